#include "ClipboardClient.h"

#include "XcbReply.h"

#include <array>
#include <cstdlib>

ClipboardClient::ClipboardClient(const QByteArray& display) {
    connection_ = xcb_connect(display.constData(), nullptr);
    if (xcb_connection_has_error(connection_) != 0) {
        return;
    }
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    const xcb_window_t window = xcb_generate_id(connection_);
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    clipboard_ = Atom("CLIPBOARD");
    utf8_ = Atom("UTF8_STRING");
    targets_ = Atom("TARGETS");
    property_ = Atom("CLIPBOARD_CLIENT_TEST");
    window_ = window;
}

ClipboardClient::~ClipboardClient() {
    xcb_disconnect(connection_);
}

unsigned int ClipboardClient::Atom(const char* name) {
    return Intern(connection_, name);
}

void ClipboardClient::Offer(const QByteArray& text) {
    offered_ = text;
    xcb_set_selection_owner(connection_, window_, clipboard_, XCB_CURRENT_TIME);
    xcb_flush(connection_);
}

void ClipboardClient::Ask() {
    xcb_convert_selection(connection_, window_, clipboard_, utf8_, property_, XCB_CURRENT_TIME);
    xcb_flush(connection_);
}

void ClipboardClient::Serve() {
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
        if (EventTypeOf(*event) == XCB_SELECTION_REQUEST) {
            const auto& request = *reinterpret_cast<xcb_selection_request_event_t*>(event);
            xcb_selection_notify_event_t reply{};
            reply.response_type = XCB_SELECTION_NOTIFY;
            reply.time = request.time;
            reply.requestor = request.requestor;
            reply.selection = request.selection;
            reply.target = request.target;
            reply.property = request.property;
            if (request.target == targets_) {
                const std::array<xcb_atom_t, 2> targets{targets_, utf8_};
                xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, request.requestor,
                                    request.property, XCB_ATOM_ATOM, 32, targets.size(),
                                    targets.data());
            } else if (request.target == utf8_) {
                xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, request.requestor,
                                    request.property, utf8_, 8,
                                    static_cast<uint32_t>(offered_.size()), offered_.constData());
                ++served_;
            } else {
                reply.property = XCB_ATOM_NONE;
            }
            xcb_send_event(connection_, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT,
                           reinterpret_cast<const char*>(&reply));
        } else if (EventTypeOf(*event) == XCB_SELECTION_NOTIFY) {
            const auto& notify = *reinterpret_cast<xcb_selection_notify_event_t*>(event);
            if (notify.property != XCB_ATOM_NONE) {
                const auto value = Await(connection_, xcb_get_property_reply,
                                         xcb_get_property(connection_, 1, window_, property_,
                                                          XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 20));
                if (value && value->type == utf8_) {
                    received_ =
                        QByteArray(static_cast<const char*>(xcb_get_property_value(value.get())),
                                   xcb_get_property_value_length(value.get()));
                }
            }
        }
        std::free(event);
    }
    xcb_flush(connection_);
}

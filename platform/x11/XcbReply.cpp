#include "XcbReply.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

void Send(xcb_connection_t* connection, xcb_window_t destination, std::uint32_t eventMask,
          xcb_window_t window, xcb_atom_t type, const ClientMessageFields& fields) {
    // Zeroed first, so the members not set below go out as 0. The size matters because
    // xcb_send_event reads exactly 32 bytes from the pointer it is given.
    xcb_client_message_event_t event{};
    static_assert(sizeof event == 32);
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = type;
    std::copy(fields.begin(), fields.end(), event.data.data32);
    Check(connection, {xcb_send_event_checked(connection, 0, destination, eventMask,
                                              reinterpret_cast<const char*>(&event))});
}

} // namespace

xcb_screen_t* ScreenOf(xcb_connection_t* connection, int number) {
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    // Stops on the last screen instead of running past it: with 2 screens and number 3, one step
    // leaves rem at 1 and the loop ends. A negative number gives the first screen.
    for (; number > 0 && screens.rem > 1; --number) {
        xcb_screen_next(&screens);
    }
    return screens.data;
}

bool Check(xcb_connection_t* connection, std::initializer_list<xcb_void_cookie_t> cookies) {
    bool succeeded = true;
    for (const xcb_void_cookie_t cookie : cookies) {
        // Runs for each cookie even after a failure, as a skipped one would leave its error
        // unread.
        xcb_generic_error_t* error = xcb_request_check(connection, cookie);
        succeeded = succeeded && error == nullptr;
        std::free(error);
    }
    return succeeded;
}

xcb_atom_t Intern(xcb_connection_t* connection, const char* name) {
    const auto atom =
        Await(connection, xcb_intern_atom_reply,
              xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name));
    return atom ? atom->atom : xcb_atom_t{XCB_ATOM_NONE};
}

void SetClass(xcb_connection_t* connection, xcb_window_t window, std::string_view name) {
    std::string value;
    // Two copies, each with its terminating NUL, which the property length counts: "ab" gives 2 *
    // 2 + 2 = 6 bytes.
    value.reserve(2 * name.size() + 2);
    value.append(name).push_back('\0');
    value.append(name).push_back('\0');
    Check(connection,
          {xcb_change_property_checked(connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS,
                                       XCB_ATOM_STRING, 8, static_cast<std::uint32_t>(value.size()),
                                       value.data())});
}

void SendClientMessage(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t type,
                       const ClientMessageFields& fields) {
    Send(connection, window, XCB_EVENT_MASK_NO_EVENT, window, type, fields);
}

void SendToWindowManager(xcb_connection_t* connection, xcb_window_t root, xcb_window_t window,
                         xcb_atom_t type, const ClientMessageFields& fields) {
    Send(connection, root,
         XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY, window, type,
         fields);
}

xcb_window_t TopLevelOf(xcb_connection_t* connection, xcb_window_t window) {
    const xcb_atom_t managed = Intern(connection, "WM_STATE");
    for (xcb_window_t current = window; current != XCB_WINDOW_NONE;) {
        const auto state = Await(connection, xcb_get_property_reply,
                                 xcb_get_property(connection, 0, current, managed, managed, 0, 0));
        if (state && state->type == managed) {
            return current;
        }
        const auto tree =
            Await(connection, xcb_query_tree_reply, xcb_query_tree(connection, current));
        if (!tree) {
            return XCB_WINDOW_NONE;
        }
        if (tree->parent == tree->root || tree->parent == XCB_WINDOW_NONE) {
            return current;
        }
        current = tree->parent;
    }
    return XCB_WINDOW_NONE;
}

std::optional<ReceivedClientMessage> ClientMessageOf(const xcb_generic_event_t& event) {
    if (EventTypeOf(event) != XCB_CLIENT_MESSAGE) {
        return std::nullopt;
    }
    const auto& client = reinterpret_cast<const xcb_client_message_event_t&>(event);
    ReceivedClientMessage message;
    message.window = client.window;
    message.type = client.type;
    message.format = client.format;
    // All 20 data bytes are copied, so for format 8 or 16 the caller has to unpack the values
    // itself.
    std::copy_n(client.data.data32, message.fields.size(), message.fields.begin());
    return message;
}

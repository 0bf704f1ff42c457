#include "X11Bridge.h"

#include "ViewerMessage.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QWidget>
#include <cstdlib>
#include <cstring>
#include <xcb/xcb.h>

namespace {

// Requests that fail when the other window has gone (or is not viewable yet) are checked here,
// so that their errors end up nowhere instead of in Qt's error log.
void Check(xcb_connection_t* connection, xcb_void_cookie_t cookie) {
    std::free(xcb_request_check(connection, cookie));
}

} // namespace

X11Bridge::X11Bridge(QWidget& window) {
    if (auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()) {
        connection_ = x11->connection();
    }
    if (connection_ == nullptr) {
        return;
    }
    window_ = static_cast<quint32>(window.winId());
    copyDataAtom_ = Intern(ViewerMessage::CopyDataAtom);
    sysCommandAtom_ = Intern(ViewerMessage::SysCommandAtom);
    QCoreApplication::instance()->installNativeEventFilter(this);
}

X11Bridge::~X11Bridge() {
    if (connection_ != nullptr) {
        QCoreApplication::instance()->removeNativeEventFilter(this);
    }
}

quint32 X11Bridge::Intern(const char* name) {
    const xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(connection_, 0, static_cast<uint16_t>(std::strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection_, cookie, nullptr);
    const quint32 atom = reply != nullptr ? reply->atom : 0;
    std::free(reply);
    return atom;
}

void X11Bridge::SetClass(const QString& className) {
    if (connection_ == nullptr) {
        return;
    }
    const QByteArray name = className.toUtf8();
    QByteArray value = name + '\0' + name + '\0';
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window_, XCB_ATOM_WM_CLASS,
                        XCB_ATOM_STRING, 8, static_cast<uint32_t>(value.size()), value.constData());
    xcb_flush(connection_);
}

void X11Bridge::SendReport(quint32 host, qint32 kind, qint32 payload) {
    if (connection_ == nullptr || host == 0) {
        return;
    }
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = host;
    event.type = copyDataAtom_;
    const std::array<quint32, 5> data = ViewerProtocol::Report(kind, window_, payload);
    std::memcpy(event.data.data32, data.data(), sizeof event.data.data32);
    Check(connection_, xcb_send_event_checked(connection_, 0, host, XCB_EVENT_MASK_NO_EVENT,
                                              reinterpret_cast<const char*>(&event)));
}

void X11Bridge::TakeFocus() {
    if (connection_ == nullptr) {
        return;
    }
    Check(connection_, xcb_set_input_focus_checked(connection_, XCB_INPUT_FOCUS_PARENT, window_,
                                                   XCB_CURRENT_TIME));
}

bool X11Bridge::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t") {
        return false;
    }
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // Events sent by another client carry the "sent" bit.
    if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE) {
        return false;
    }
    const auto* clientMessage = reinterpret_cast<const xcb_client_message_event_t*>(event);
    if (clientMessage->format != 32) {
        return false;
    }
    ViewerProtocol::ClientMessage fields;
    fields.type = clientMessage->type;
    fields.window = clientMessage->window;
    std::memcpy(fields.data.data(), clientMessage->data.data32, sizeof clientMessage->data.data32);
    const std::optional<ViewerProtocol::Message> decoded =
        ViewerProtocol::Decode(fields, window_, copyDataAtom_, sysCommandAtom_);
    if (!decoded) {
        return false;
    }
    Q_EMIT MessageReceived(*decoded);
    return true;
}

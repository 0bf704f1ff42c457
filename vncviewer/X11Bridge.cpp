#include "X11Bridge.h"

#include "ViewerMessage.h"
#include "XcbReply.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QWidget>

X11Bridge::X11Bridge(QWidget& window) {
    if (auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()) {
        connection_ = x11->connection();
    }
    if (connection_ == nullptr) {
        return;
    }
    window_ = ToX(window.winId());
    copyDataAtom_ = Intern(connection_, ViewerMessage::CopyDataAtom);
    sysCommandAtom_ = Intern(connection_, ViewerMessage::SysCommandAtom);
    QCoreApplication::instance()->installNativeEventFilter(this);
}

X11Bridge::~X11Bridge() {
    if (connection_ != nullptr) {
        QCoreApplication::instance()->removeNativeEventFilter(this);
    }
}

void X11Bridge::SetClass(const QString& className) {
    if (connection_ == nullptr) {
        return;
    }
    ::SetClass(connection_, window_, className.toStdString());
}

bool X11Bridge::EmbedInto(quint32 host) {
    if (connection_ == nullptr)
        return false;
    return Check(connection_, {xcb_reparent_window_checked(connection_, window_, host, 0, 0)});
}

void X11Bridge::SendReport(quint32 host, qint32 kind, qint32 payload) {
    if (connection_ == nullptr || host == 0) {
        return;
    }
    SendClientMessage(connection_, host, copyDataAtom_,
                      ViewerProtocol::Report(kind, window_, payload));
}

void X11Bridge::TakeFocus() {
    if (connection_ == nullptr) {
        return;
    }
    Check(connection_, {xcb_set_input_focus_checked(connection_, XCB_INPUT_FOCUS_PARENT, window_,
                                                    XCB_CURRENT_TIME)});
}

bool X11Bridge::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t") {
        return false;
    }
    const auto clientMessage = ClientMessageOf(*static_cast<const xcb_generic_event_t*>(message));
    if (!clientMessage || clientMessage->format != 32) {
        return false;
    }
    ViewerProtocol::ClientMessage fields;
    fields.type = clientMessage->type;
    fields.window = clientMessage->window;
    fields.data = clientMessage->fields;
    const std::optional<ViewerProtocol::Message> decoded =
        ViewerProtocol::Decode(fields, window_, copyDataAtom_, sysCommandAtom_);
    if (!decoded) {
        return false;
    }
    Q_EMIT MessageReceived(*decoded);
    return true;
}

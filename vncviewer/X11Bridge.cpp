#include "X11Bridge.h"

#include "ViewerMessage.h"
#include "ViewerWindow.h"
#include "XcbReply.h"

X11Bridge::X11Bridge(ViewerWindow& window)
    : connection_(window.XcbConnection())
    , window_(window.WindowId()) {
    if (connection_ == nullptr) {
        return;
    }
    copyDataAtom_ = Intern(connection_, ViewerMessage::CopyDataAtom);
    sysCommandAtom_ = Intern(connection_, ViewerMessage::SysCommandAtom);
    connect(&window, &ViewerWindow::ClientMessageReceived, this, &X11Bridge::OnClientMessage);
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

quint32 X11Bridge::TopLevelWindow() const {
    if (connection_ == nullptr) {
        return 0;
    }
    return TopLevelOf(connection_, window_);
}

void X11Bridge::OnClientMessage(const ViewerProtocol::ClientMessage& message) {
    const std::optional<ViewerProtocol::Message> decoded =
        ViewerProtocol::Decode(message, window_, copyDataAtom_, sysCommandAtom_);
    if (decoded) {
        Q_EMIT MessageReceived(*decoded);
    }
}

#include "SessionControls.h"

#include "ViewerMessage.h"
#include "ViewerWindow.h"
#include "VncConnection.h"
#include "X11Bridge.h"

#include <algorithm>

SessionControls::SessionControls(ViewerWindow& window, VncConnection& connection, X11Bridge& bridge)
    : window_(window)
    , connection_(connection)
    , bridge_(bridge) {
    settle_.setSingleShot(true);
    settle_.setInterval(SettleMs);
    connect(&settle_, &QTimer::timeout, this, [this] {
        if (scaling_ == ViewerMessage::ResizeRemoteScaling) {
            connection_.RequestDesktopSize(window_.Size());
        }
    });
    connect(&bridge_, &X11Bridge::MessageReceived, this, &SessionControls::OnMessage);
    connect(&window_, &ViewerWindow::ManagerKeyPressed, this, &SessionControls::OnManagerKey);
    connect(&window_, &ViewerWindow::ShownAreaResized, this, [this](QSize size) {
        shown_ = size;
        ReportShownSize();
    });
    connect(&window_, &ViewerWindow::Resized, this, &SessionControls::OnResized);
    connect(&connection_, &VncConnection::DesktopSizeRefused, this,
            &SessionControls::OnResizeRefused);
}

void SessionControls::OnMessage(const ViewerProtocol::Message& message) {
    if (const auto* announcement = std::get_if<ViewerProtocol::Announcement>(&message)) {
        host_ = announcement->host;
        // Only a manager that embeds the viewer takes keys from it.
        window_.Keys().SetEmbedded(true);
        ReportShownSize();
    } else if (const auto* control = std::get_if<ViewerProtocol::SessionControl>(&message)) {
        OnControl(*control);
    }
}

void SessionControls::OnControl(const ViewerProtocol::SessionControl& control) {
    switch (control.kind) {
    case ViewerMessage::KeyboardGrabKind:
        window_.SetKeyboardGrab(control.payload == 1);
        return;
    case ViewerMessage::SendKeyKind:
        if (!window_.ViewOnly()) {
            connection_.SendKey(static_cast<quint32>(control.payload), true);
            connection_.SendKey(static_cast<quint32>(control.payload), false);
        }
        return;
    case ViewerMessage::ViewOnlyKind:
        window_.SetViewOnly(control.payload == 1);
        return;
    case ViewerMessage::HostKeyKind:
        window_.Keys().SetHostKey(static_cast<quint32>(control.payload));
        return;
    case ViewerMessage::ScalingKind:
        scaling_ = control.payload;
        // The window may have the size wanted already, which no resize would tell.
        OnResized();
        return;
    default:
        return;
    }
}

void SessionControls::OnManagerKey(int key) {
    bridge_.SendReport(host_, ViewerMessage::ManagerKeyKind, key);
}

void SessionControls::ReportPicture(const DialogMessage::Picture& picture) {
    const auto& names = ViewerMessage::PictureEncodings;
    const auto known = std::find_if(names.begin(), names.end(), [&](const char* name) {
        return picture.encoding == QLatin1String(name);
    });
    if (known == names.end()) {
        return;
    }
    bridge_.SendReport(host_, ViewerMessage::PictureQualityKind,
                       ViewerMessage::EncodeQuality(static_cast<int>(known - names.begin()),
                                                    picture.jpegQuality, picture.compressLevel));
}

void SessionControls::ReportShownSize() {
    if (host_ != 0 && !shown_.isEmpty()) {
        bridge_.SendReport(host_, ViewerMessage::PictureSizeKind,
                           ViewerMessage::EncodeSize(shown_.width(), shown_.height()));
    }
}

void SessionControls::OnResized() {
    if (scaling_ == ViewerMessage::ResizeRemoteScaling) {
        settle_.start();
    } else {
        settle_.stop();
    }
}

void SessionControls::OnResizeRefused() {
    if (scaling_ != ViewerMessage::ResizeRemoteScaling) {
        return;
    }
    scaling_ = ViewerMessage::FitScaling;
    settle_.stop();
    bridge_.SendReport(host_, ViewerMessage::ResizeRefusedKind, 0);
}

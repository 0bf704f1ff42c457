#include "MyPanel.h"

#include "ViewerMessage.h"

#include <QEvent>

MyPanel::MyPanel(QWidget* parent)
    : QWidget(parent) {
    // The viewer is told this window's id and re-parented into it, so it must be a real window of
    // its own rather than an area of its top-level window.
    setAttribute(Qt::WA_NativeWindow);
    setAttribute(Qt::WA_DontCreateNativeAncestors);
    QPalette red = palette();
    red.setColor(QPalette::Window, Qt::red);
    setPalette(red);
    setAutoFillBackground(true);
    Register();
}

MyPanel::~MyPanel() {
    WindowSystem::Instance().RemoveCopyDataReceiver(handle_);
}

void MyPanel::Register() {
    WindowSystem::Instance().RemoveCopyDataReceiver(handle_);
    handle_ = winId();
    WindowSystem::Instance().SetCopyDataReceiver(
        handle_, [this](int kind, qint32 payload) { CopyDataReceived(kind, payload); });
}

bool MyPanel::event(QEvent* event) {
    // Qt replaces the native window when the panel moves to another native parent; the new one
    // must take the reports.
    if (event->type() == QEvent::WinIdChange)
        Register();
    return QWidget::event(event);
}

void MyPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    Q_EMIT Resized();
}

void MyPanel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    Q_EMIT Shown();
}

void MyPanel::CopyDataReceived(int kind, qint32 payload) {
    if (kind == ViewerMessage::RatioKind && payload > 0) {
        AspectRatio = payload / 100.0;
        Q_EMIT AspectRatioChanged();
    } else if (kind == ViewerMessage::ScreenCountKind && payload >= 0) {
        MonitorCount = payload;
        Q_EMIT MonitorCountChanged();
    } else {
        KeyboardAndScreenReceived(kind, payload);
    }
}

void MyPanel::KeyboardAndScreenReceived(int kind, qint32 payload) {
    switch (kind) {
    case ViewerMessage::ManagerKeyKind:
        if (payload >= ViewerMessage::HostKeyPressed && payload <= ViewerMessage::PreviousTabKey)
            Q_EMIT ManagerKeyPressed(payload);
        return;
    case ViewerMessage::PictureSizeKind: {
        const QSize size((static_cast<quint32>(payload) >> 16) & 0xffff,
                         static_cast<quint32>(payload) & 0xffff);
        if (!size.isEmpty() && size != PictureSize) {
            PictureSize = size;
            Q_EMIT PictureSizeChanged();
        }
        return;
    }
    case ViewerMessage::ResizeRefusedKind:
        Q_EMIT ResizeRefused();
        return;
    case ViewerMessage::PictureQualityKind: {
        const auto encoding = static_cast<std::size_t>(payload >> 8);
        const int jpegQuality = (payload >> 4) & 0xf;
        const int compressLevel = payload & 0xf;
        if (payload >= 0 && encoding < ViewerMessage::PictureEncodings.size() && jpegQuality <= 9 &&
            compressLevel <= 9)
            Q_EMIT PictureQualityChosen(
                QString::fromLatin1(ViewerMessage::PictureEncodings[encoding]), jpegQuality,
                compressLevel);
        return;
    }
    default:
        return;
    }
}

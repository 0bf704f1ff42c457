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
    }
}

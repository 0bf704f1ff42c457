#include "FullScreenWindow.h"

#include <QScreen>
#include <QWindow>

FullScreenWindow::FullScreenWindow(QScreen* screen)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
    , monitor_(screen) {
    setObjectName(QStringLiteral("FullScreenWindow"));
    setAttribute(Qt::WA_NativeWindow);
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);
    setAutoFillBackground(true);
    handle_ = winId();
    windowHandle()->setScreen(screen);
    // The geometry covers the monitor also where no window manager takes the full-screen state.
    setGeometry(screen->geometry());
    showFullScreen();
}

void FullScreenWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    Q_EMIT Resized();
}

#pragma once

#include "WindowSystem.h"

#include <QWidget>

class QScreen;

// A borderless window of the manager's over one whole monitor, black, in which a session's viewer
// window is shown while the session is in full screen. It has a native window of its own for the
// viewer's window to live in; the session detaches that window before this one goes.
// UI thread only.
class FullScreenWindow : public QWidget {
    Q_OBJECT

public:
    explicit FullScreenWindow(QScreen* screen);

    NativeWindow Handle() const { return handle_; }
    QScreen* Monitor() const { return monitor_; }

Q_SIGNALS:
    void Resized();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QScreen* monitor_;
    NativeWindow handle_ = 0;
};

#pragma once

#include <QList>
#include <QPoint>
#include <QSize>
#include <QtGlobal>

struct xcb_connection_t;

// A tiny X client on the VNC server's display: one window over the whole screen in a colour the
// test knows, holding the keyboard focus and recording the keys pressed in it.
class RemoteScreen {
public:
    // Connects to display :number and shows the window in colour (0xRRGGBB).
    RemoteScreen(int display, quint32 colour);
    ~RemoteScreen();
    RemoteScreen(const RemoteScreen&) = delete;
    RemoteScreen& operator=(const RemoteScreen&) = delete;

    bool Ready() const { return window_ != 0; }

    // Gives the root window of display :number, and so every window that names no cursor of its
    // own, a solid cursor of size with its hot spot at hotSpot.
    static bool SetRootCursor(int display, QSize size, QPoint hotSpot);

    // The keysyms (unshifted) of every key pressed so far, in order.
    QList<quint32> PressedKeysyms();

private:
    xcb_connection_t* connection_ = nullptr;
    quint32 window_ = 0;
    QList<quint8> keycodes_;
};

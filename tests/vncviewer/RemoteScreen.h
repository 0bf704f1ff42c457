#pragma once

#include <QColor>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QtGlobal>
#include <utility>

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
    // The keysyms of the keys pressed and not released since.
    QList<quint32> HeldKeysyms();

    // Fills the window with Pattern, so that every pixel of the remote picture differs from its
    // neighbours.
    void DrawPattern();
    // Fills area of the window with colour (0xRRGGBB): a change of that area alone, as a cursor
    // blinking or a small window being redrawn makes.
    void Fill(const QRect& area, quint32 colour);
    static QRgb Pattern(int x, int y);
    // The size of the display's screen, as its X server has it now.
    QSize ScreenSize();

private:
    // Reads the events that came, and the keysym of each keycode.
    void Take();
    quint32 KeysymOf(quint8 keycode);

    xcb_connection_t* connection_ = nullptr;
    quint32 window_ = 0;
    // Every key event in order: its keycode, and whether it was a press.
    QList<std::pair<quint8, bool>> keys_;
};

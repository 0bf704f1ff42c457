#pragma once

#include "WindowSystem.h"

#include <QObject>
#include <functional>
#include <xcb/xcb.h>

class QSocketNotifier;

// The X11 backend's watch on the windows inside one window. It speaks on an X connection of its
// own, read from the UI thread's event loop: event masks belong to a connection, so selecting
// SubstructureNotify here leaves the masks of Qt's own windows, and what Qt reads about them,
// exactly as Qt made them; and closing the connection ends every selection at once.
//
// It reports windows created, mapped or re-parented inside parent, and a WM_CLASS set on any of
// them later (it follows their properties from the moment it hears of them). UI thread only.
class X11ChildWatch final : public QObject, public WindowWatch {
public:
    // The selection on parent is in force on return. Without a connection, or when parent has
    // gone, it reports nothing.
    X11ChildWatch(xcb_window_t parent, std::function<void()> changed);
    ~X11ChildWatch() override;

private:
    void ReadEvents();
    // True when the event may tell of a window of the wanted class inside parent.
    bool Handle(const xcb_generic_event_t& event);
    void FollowProperties(xcb_window_t window);

    xcb_connection_t* connection_ = nullptr;
    QSocketNotifier* notifier_ = nullptr;
    std::function<void()> changed_;
};

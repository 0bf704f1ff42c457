#include "X11ChildWatch.h"

#include "XcbReply.h"

#include <QSocketNotifier>
#include <memory>

X11ChildWatch::X11ChildWatch(xcb_window_t parent, std::function<void()> changed)
    : changed_(std::move(changed)) {
    // The display that Qt opened too: both follow DISPLAY.
    connection_ = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection_) != 0)
        return;
    const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    // Checked: once the server has answered, no window made inside parent can go unseen.
    if (!Check(connection_, {xcb_change_window_attributes_checked(connection_, parent,
                                                                  XCB_CW_EVENT_MASK, &mask)}))
        return;
    notifier_ =
        new QSocketNotifier(xcb_get_file_descriptor(connection_), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &X11ChildWatch::ReadEvents);
    // The answer may have brought events along, which the socket no longer shows.
    ReadEvents();
}

X11ChildWatch::~X11ChildWatch() {
    delete notifier_;
    xcb_disconnect(connection_);
}

void X11ChildWatch::ReadEvents() {
    bool changed = false;
    while (const std::unique_ptr<xcb_generic_event_t, FreeReply> event{
        xcb_poll_for_event(connection_)})
        changed = Handle(*event) || changed;
    xcb_flush(connection_);
    if (xcb_connection_has_error(connection_) != 0)
        notifier_->setEnabled(false);
    // Later, from the event loop: the receiver may end the watch, which must not happen while
    // this notifier is still reporting.
    if (changed)
        QMetaObject::invokeMethod(
            this, [this] { changed_(); }, Qt::QueuedConnection);
}

bool X11ChildWatch::Handle(const xcb_generic_event_t& event) {
    // Errors (a window that went before its properties could be followed) tell of nothing.
    switch (EventTypeOf(event)) {
    case XCB_CREATE_NOTIFY:
        FollowProperties(reinterpret_cast<const xcb_create_notify_event_t&>(event).window);
        return true;
    case XCB_REPARENT_NOTIFY:
        // Into parent, or, for a top-level window, into a window manager's frame.
        FollowProperties(reinterpret_cast<const xcb_reparent_notify_event_t&>(event).window);
        return true;
    case XCB_MAP_NOTIFY:
        return true;
    case XCB_PROPERTY_NOTIFY:
        return reinterpret_cast<const xcb_property_notify_event_t&>(event).atom ==
               XCB_ATOM_WM_CLASS;
    default:
        return false;
    }
}

void X11ChildWatch::FollowProperties(xcb_window_t window) {
    // A window's class may come after the window itself. Only this connection's mask on the
    // window changes; its owner's selections are its own. Checked, so that the class is either
    // there for the look that this event brings about or reported when it comes.
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    Check(connection_,
          {xcb_change_window_attributes_checked(connection_, window, XCB_CW_EVENT_MASK, &mask)});
}

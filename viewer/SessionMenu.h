#pragma once

#include <QObject>
#include <QPointer>

class QMenu;
class QScreen;
class SessionTab;

// The session's menu: what the host key opens in the session's tab (or over its full-screen
// window), and what the tab's glyph menu offers beneath its own items. Every item is reachable by
// the arrow keys and Enter; Escape closes the menu.
//
// Items (object names in brackets): "Full screen" [actFullScreen], with one item per monitor
// where there are several [actFullScreenOn]; "Keyboard grab" [actKeyboardGrab]; "Scaling" with
// "Fit", "1:1" and "Resize remote" [actFit, actOneToOne, actResizeRemote]; "View only"
// [actViewOnly]; "Send Ctrl-Alt-Del" [actSendCtrlAltDel]; "Send F8" (the host key's name)
// [actSendHostKey]; "Next tab" [actNextTab]; "Dashboard" [actDashboard]; "Close session"
// [actCloseSession].
//
// The items act on the tab given to Fill; those of the main window go out as signals. UI thread
// only.
class SessionMenu : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // Adds the items for tab to menu, as the tab's state is now; the monitor the main window is on
    // is the one "Full screen" covers.
    void Fill(QMenu* menu, SessionTab* tab, QScreen* home);

Q_SIGNALS:
    void NextTabChosen();
    void DashboardChosen();
};

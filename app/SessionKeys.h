#pragma once

#include <QObject>
#include <functional>

class QMenu;
class QTabWidget;
class QWidget;
class SessionMenu;
class SessionTab;
struct SessionRecord;

// The keyboard's ways through the open sessions: the keys that a session's viewer hands to the
// manager (the host key opens the session's menu over it; Ctrl+W closes the tab; Ctrl+Tab,
// Ctrl+PgDn and the like go to the next or the previous tab), the same menu beneath the tab
// glyph's items, and the switching of tabs, which counts visible tabs only and goes round.
//
// store is called with a tab whose keyboard grab, scaling or picture quality the user changed,
// and with the change to make to its stored session. UI thread only; the page control and the
// dashboard page outlive it.
class SessionKeys : public QObject {
    Q_OBJECT

public:
    using Store = std::function<void(SessionTab*, const std::function<void(SessionRecord&)>&)>;
    SessionKeys(QTabWidget* pageControl, QWidget* dashboard, Store store);

    // Takes the keys a newly opened tab's viewer hands over.
    void Attach(SessionTab* tab);
    // Adds the session's items to menu (the glyph menu), after a separator; nothing for no tab.
    void AddItems(QMenu* menu, SessionTab* tab);
    // Opens the session's menu over the tab (or its full-screen window), its first item chosen.
    void OpenMenu(SessionTab* tab);
    // Makes the visible tab step places on current, going round.
    void SwitchTab(int step);

private:
    void OnManagerKey(SessionTab* tab, int key);

    QTabWidget* pageControl_;
    QWidget* dashboard_;
    Store store_;
    SessionMenu* menu_;
    QMenu* hostKeyMenu_ = nullptr;
};

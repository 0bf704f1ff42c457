#pragma once

#include <QTabWidget>

class SessionTabBar;

// The main window's page control: the dashboard page and one page per open session, on a tab strip
// that draws the session tabs' menu glyph.
class TPageControl : public QTabWidget {
    Q_OBJECT

public:
    explicit TPageControl(QWidget* parent = nullptr);

    SessionTabBar* SessionTabs() const;
};

/*
 * Swaps in a custom tab strip at construction and returns it typed.
 */
#include "TPageControl.h"

#include "SessionTabBar.h"

TPageControl::TPageControl(QWidget* parent)
    : QTabWidget(parent) {
    setTabBar(new SessionTabBar(this));
}

SessionTabBar* TPageControl::SessionTabs() const {
    // The unchecked cast relies on the bar the constructor installed.
    return static_cast<SessionTabBar*>(tabBar());
}

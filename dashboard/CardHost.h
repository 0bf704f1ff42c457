#pragma once

#include <QString>

class QWidget;

// What a session card and the session editor need of the window that shows them. The main window
// implements it; keeping it an interface lets the dashboard be built and tested without the rest
// of the application. Called on the UI thread only.
class CardHost {
public:
    virtual ~CardHost() = default;

    // Opens the named session in a tab of its own, or makes its tab current when it is open
    // already.
    virtual void OpenSession(const QString& sessionName) = 0;
    // The master password in force at this moment; empty when none is set.
    virtual QString MasterPassword() const = 0;
    // The window that dialogs opened from a card are centred on and owned by.
    virtual QWidget* DialogParent() = 0;
    // The card's server answers again after it did not: an open session waiting to connect
    // again tries at once.
    virtual void ServerReachable(const QString& sessionName) = 0;

protected:
    CardHost() = default;
    CardHost(const CardHost&) = default;
    CardHost& operator=(const CardHost&) = default;
};

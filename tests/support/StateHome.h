#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

// Points XDG_STATE_HOME at folder while it lives, and back afterwards: the looks a test leaves (the
// collapsed groups, the live wall) stay in the test's own folder, never reaching the user's.
class StateHome {
public:
    explicit StateHome(const QString& folder)
        : saved_(qgetenv("XDG_STATE_HOME")) {
        qputenv("XDG_STATE_HOME", QFile::encodeName(folder));
    }
    ~StateHome() { qputenv("XDG_STATE_HOME", saved_); }
    StateHome(const StateHome&) = delete;
    StateHome& operator=(const StateHome&) = delete;

private:
    QByteArray saved_;
};

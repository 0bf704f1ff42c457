#pragma once

#include "VncConnection.h"

#include <QList>
#include <QObject>
#include <QStringList>
#include <chrono>

// A VncConnection in the test's own process whose states are recorded as they reach the test's
// thread, for tests that look at the connection without a viewer window.
class RecordedConnection {
public:
    explicit RecordedConnection(const VncConnection::Settings& settings);

    // Waits until the connection has reached state; false when the time-out passed first.
    bool Reached(VncConnection::State state,
                 std::chrono::milliseconds timeout = std::chrono::seconds(15));
    // The detail that came with state, or empty when it has not been reached.
    QString DetailOf(VncConnection::State state) const;
    const QList<VncConnection::State>& States() const { return states_; }
    VncConnection& Connection() { return connection_; }

private:
    QObject context_;
    QList<VncConnection::State> states_;
    QStringList details_;
    // Last, so that it stops before what its signals reach goes.
    VncConnection connection_;
};

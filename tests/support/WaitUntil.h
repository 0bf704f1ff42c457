#pragma once

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>
#include <chrono>

// Runs the event loop until condition() holds or the time-out passes, and tells which came first.
// A real event loop runs, as in the program, so deferred deletions (deleteLater) happen too, which
// processing events outside any loop would never do. QtTest's QTRY_ macros report to QtTest alone,
// so a GoogleTest case waits with this and asserts on the result.
template <typename Condition>
bool WaitUntil(Condition condition, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    const QDeadlineTimer deadline(timeout);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QEventLoop loop;
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

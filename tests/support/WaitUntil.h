#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTest>
#include <chrono>

// Lets the event loop run until condition() holds or the time-out passes, and tells which came
// first. QtTest's QTRY_ macros report to QtTest alone, so a GoogleTest case waits with this and
// asserts on the result.
template <typename Condition>
bool WaitUntil(Condition condition, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    const QDeadlineTimer deadline(timeout);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(10);
    }
    return true;
}

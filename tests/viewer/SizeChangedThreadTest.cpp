/*
 * Checks a repeating callback whose passes run on the UI thread, so the tests' plain counters need
 * no locking. Passes arrive only while events are processed, which is why each test waits with
 * WaitUntil or runs the event loop itself.
 */
#include "SizeChangedThread.h"

#include "WaitUntil.h"

#include <QCoreApplication>
#include <QThread>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

namespace {

using namespace std::chrono_literals;

TEST(SizeChangedThread, RunsPassesOnTheUiThreadUntilDestroyed) {
    int passes = 0;
    bool elsewhere = false;
    auto sizes = std::make_unique<SizeChangedThread>(
        [&] {
            ++passes;
            elsewhere |= QThread::currentThread() != qApp->thread();
        },
        20ms);
    EXPECT_EQ(passes, 0) << "a pass waits for the event loop";
    ASSERT_TRUE(WaitUntil([&] { return passes >= 3; }));
    EXPECT_FALSE(elsewhere);

    sizes.reset();
    const int atEnd = passes;
    // 200 ms spans ten pauses of 20 ms, long enough for a surviving pass to show itself.
    EXPECT_FALSE(WaitUntil([&] { return passes > atEnd; }, 200ms));
}

TEST(SizeChangedThread, FirstPassDoesNotWaitForThePause) {
    int passes = 0;
    const SizeChangedThread sizes([&] { ++passes; }, 1h);
    EXPECT_TRUE(WaitUntil([&] { return passes == 1; }));
}

// A UI thread that was blocked for many pauses catches up with one pass, not with a burst.
TEST(SizeChangedThread, BlockedUiThreadCatchesUpWithOnePass) {
    int passes = 0;
    const SizeChangedThread sizes([&] { ++passes; }, 20ms);
    ASSERT_TRUE(WaitUntil([&] { return passes >= 1; }));
    const int beforeBlock = passes;
    // sleep_for runs no events, so about fifteen pauses go by here before processEvents is called
    // once.
    std::this_thread::sleep_for(300ms);
    QCoreApplication::processEvents();
    EXPECT_EQ(passes - beforeBlock, 1);
}

} // namespace

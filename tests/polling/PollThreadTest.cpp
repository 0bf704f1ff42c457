#include "PollThread.h"

#include <QCoreApplication>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Short waits keep the run quick; the proportions between them are what the tests look at.
const PollThread::Timing Fast{300ms, 20ms, 10};

std::chrono::milliseconds Since(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
}

TEST(PollThread, TheFirstPassWaitsAndPassesRepeatAfterTheirPause) {
    std::mutex mutex;
    std::vector<std::chrono::milliseconds> passes;
    const auto start = Clock::now();
    {
        PollThread thread(
            [&](QObject*) {
                std::lock_guard lock(mutex);
                passes.push_back(Since(start));
            },
            [] {}, Fast);
        std::this_thread::sleep_for(900ms);
    }
    ASSERT_GE(passes.size(), 2u);
    EXPECT_GE(passes[0], Fast.firstWait);
    EXPECT_GE(passes[1] - passes[0], Fast.step * Fast.stepsBetweenPasses);
}

TEST(PollThread, ClosingDuringTheFirstWaitEndsWithoutAPass) {
    std::atomic<int> passes = 0;
    const auto start = Clock::now();
    {
        PollThread thread([&](QObject*) { ++passes; }, [] {}, Fast);
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_EQ(passes, 0);
    EXPECT_GE(Since(start), Fast.firstWait) << "the first wait is not cut short";
}

TEST(PollThread, ClosingCutsTheFirstWaitShortWhereTheTimingSaysSo) {
    PollThread::Timing timing{10s, 20ms, 10};
    timing.closingEndsFirstWait = true;
    std::atomic<int> passes = 0;
    auto thread = std::make_unique<PollThread>([&](QObject*) { ++passes; }, [] {}, timing);
    std::this_thread::sleep_for(50ms);
    const auto closing = Clock::now();
    thread.reset();
    EXPECT_LT(Since(closing), 5s) << "waited for the whole first wait";
    EXPECT_EQ(passes, 0);
}

TEST(PollThread, ClosingBetweenPassesEndsWithinAStep) {
    std::atomic<int> passes = 0;
    auto thread = std::make_unique<PollThread>([&](QObject*) { ++passes; }, [] {}, Fast);
    while (passes == 0)
        std::this_thread::sleep_for(5ms);
    std::this_thread::sleep_for(60ms);
    const auto closing = Clock::now();
    thread.reset();
    EXPECT_LT(Since(closing), Fast.step * 4);
    EXPECT_EQ(passes, 1);
}

// A new card asks for a pass: it comes within a step, not after the whole pause; one asked for
// while a pass runs follows that pass at once, since the running one may not cover the card.
TEST(PollThread, APassAskedForComesWithinAStepAndAfterOneUnderWay) {
    const PollThread::Timing slow{0ms, 20ms, 1000}; // a pause of 20 s between passes
    std::atomic<int> passes = 0;
    std::atomic<bool> holdPass = false;
    PollThread* self = nullptr;
    auto thread = std::make_unique<PollThread>(
        [&](QObject*) {
            ++passes;
            if (holdPass.exchange(false)) {
                self->PassSoon();
                std::this_thread::sleep_for(50ms);
            }
        },
        [] {}, slow);
    self = thread.get();
    while (passes == 0)
        std::this_thread::sleep_for(5ms);
    std::this_thread::sleep_for(60ms);
    EXPECT_EQ(passes, 1) << "the pause runs while nobody asks";

    holdPass = true;
    const auto asked = Clock::now();
    thread->PassSoon();
    while (passes < 3 && Since(asked) < 5s)
        std::this_thread::sleep_for(5ms);
    EXPECT_EQ(passes, 3) << "the pass asked for, then the one asked for during it";
    EXPECT_LT(Since(asked), 1s);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(passes, 3) << "then the pause again";
}

TEST(PollThread, ClosingDuringAPassStopsItAfterTheProbeInFlight) {
    std::mutex mutex;
    std::condition_variable changed;
    bool inPass = false;
    bool stopRequested = false;
    int probesAfterStop = 0;
    auto thread = std::make_unique<PollThread>(
        [&](QObject*) {
            // A pass of several slow probes that looks at the stop request after each one.
            for (int probe = 0; probe < 50; ++probe) {
                std::unique_lock lock(mutex);
                inPass = true;
                changed.notify_all();
                changed.wait_for(lock, 100ms, [&] { return stopRequested; });
                if (stopRequested) {
                    ++probesAfterStop;
                    return;
                }
            }
        },
        [&] {
            std::lock_guard lock(mutex);
            stopRequested = true;
            changed.notify_all();
        },
        Fast);
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return inPass; });
    }
    const auto closing = Clock::now();
    thread.reset();
    EXPECT_EQ(probesAfterStop, 1);
    EXPECT_LT(Since(closing), Fast.step * 4);
}

TEST(PollThread, AnswersStillQueuedWhenItIsDestroyedAreDiscarded) {
    int argc = 0;
    QCoreApplication application(argc, nullptr);
    std::atomic<int> posted = 0;
    int applied = 0;
    {
        PollThread thread(
            [&](QObject* answers) {
                QMetaObject::invokeMethod(
                    answers, [&] { ++applied; }, Qt::QueuedConnection);
                ++posted;
            },
            [] {}, Fast);
        while (posted == 0)
            std::this_thread::sleep_for(5ms);
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(posted, 1);
    EXPECT_EQ(applied, 0);
}

} // namespace

#include "SendPacer.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using Clock = SendPacer::Clock;

namespace {

const Clock::time_point Start{10s};

} // namespace

TEST(SendPacer, AFullBucketLetsOneBurstLeaveAtOnceAndThenKeepsThePace) {
    SendPacer pacer(1000, 10, Start);
    EXPECT_TRUE(pacer.Take(10, Start)) << "a small pass leaves at once";
    EXPECT_FALSE(pacer.Take(1, Start)) << "not one more in the same instant";
    EXPECT_EQ(pacer.ReadyAt(1), Start + 1ms);
    EXPECT_EQ(pacer.ReadyAt(4), Start + 4ms);
    EXPECT_FALSE(pacer.Take(1, Start + 999us));
    EXPECT_TRUE(pacer.Take(1, pacer.ReadyAt(1))) << "at the very time it gave";
}

TEST(SendPacer, ARefusedTakeTakesNothing) {
    SendPacer pacer(1000, 10, Start);
    ASSERT_TRUE(pacer.Take(8, Start));
    EXPECT_FALSE(pacer.Take(3, Start));
    EXPECT_TRUE(pacer.Take(2, Start)) << "the two left are still there";
}

TEST(SendPacer, IdleTimeNeverAddsUpToMoreThanOneBurst) {
    SendPacer pacer(1000, 10, Start);
    ASSERT_TRUE(pacer.Take(10, Start));
    EXPECT_TRUE(pacer.Take(10, Start + 10s));
    EXPECT_FALSE(pacer.Take(1, Start + 10s));
}

TEST(SendPacer, NoCountAboveTheBurstEverLeavesAtOnce) {
    struct Row {
        std::size_t burst;
        std::size_t count;
        bool allowed;
    } rows[] = {
        {10, 10, true},  // the burst itself
        {10, 11, false}, // one above it, however long the wait
        {0, 1, true},    // a burst of nothing is a burst of one
        {0, 2, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "burst " << row.burst << ", count " << row.count);
        SendPacer pacer(1000, row.burst, Start);
        EXPECT_EQ(pacer.Take(row.count, Start + 1h), row.allowed);
    }
}

// A sender that sends whenever it may, in bursts of two as a probe with its echo request: over
// any span it stays within burst + rate × span, and over a second it keeps the rate.
TEST(SendPacer, AGreedySenderKeepsTheRateAndNeverExceedsTheBucket) {
    constexpr double Rate = 50'000;
    constexpr std::size_t Burst = 50;
    SendPacer pacer(Rate, Burst, Start);
    std::vector<Clock::time_point> sent;
    Clock::time_point now = Start;
    while (now < Start + 1s) {
        if (pacer.Take(2, now)) {
            sent.push_back(now);
            sent.push_back(now);
        } else {
            // Late by an odd amount, as a real wake-up is.
            now = pacer.ReadyAt(Burst / 2) + 37us;
        }
    }
    const double total = static_cast<double>(sent.size());
    EXPECT_GE(total, 0.99 * Rate) << "the pace is kept despite late wake-ups";
    EXPECT_LE(total, Rate + Burst + 2);
    for (std::size_t first = 0; first < sent.size(); first += 97) {
        for (std::size_t last = first; last < sent.size(); last += 13) {
            const double span = std::chrono::duration<double>(sent[last] - sent[first]).count();
            ASSERT_LE(static_cast<double>(last - first + 1), Burst + Rate * span + 1e-6)
                << "from datagram " << first << " to " << last;
        }
    }
}

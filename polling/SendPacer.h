#pragma once

#include <chrono>
#include <cstddef>

// Paces the datagrams of a poll pass (a token bucket): at most `burst` datagrams leave back to
// back, and over any span of time t at most burst + rate × t leave. The bucket is full at the
// start, so a small pass leaves at once; time spent idle never adds up to more than one burst.
//
// A plain value driven by the time points it is given, so that its rule is tested without a
// clock; used by one thread.
class SendPacer {
public:
    using Clock = std::chrono::steady_clock;

    // ratePerSecond > 0; a burst below 1 is taken as 1.
    SendPacer(double ratePerSecond, std::size_t burst, Clock::time_point start);

    std::size_t Burst() const { return static_cast<std::size_t>(burst_); }
    // Takes count datagrams' worth when that many may leave at now; otherwise takes nothing and
    // gives false. A count above the burst never may.
    bool Take(std::size_t count, Clock::time_point now);
    // The earliest time at which count datagrams may leave (at most the burst).
    Clock::time_point ReadyAt(std::size_t count) const;

private:
    void Refill(Clock::time_point now);

    double ratePerSecond_;
    double burst_;
    double tokens_;
    Clock::time_point at_;
};

#include "SendPacer.h"

#include <algorithm>

SendPacer::SendPacer(double ratePerSecond, std::size_t burst, Clock::time_point start)
    : ratePerSecond_(ratePerSecond)
    , burst_(static_cast<double>(std::max<std::size_t>(burst, 1)))
    , tokens_(burst_)
    , at_(start) {}

void SendPacer::Refill(Clock::time_point now) {
    if (now <= at_) {
        return;
    }
    const double seconds = std::chrono::duration<double>(now - at_).count();
    tokens_ = std::min(burst_, tokens_ + seconds * ratePerSecond_);
    at_ = now;
}

bool SendPacer::Take(std::size_t count, Clock::time_point now) {
    Refill(now);
    const auto wanted = static_cast<double>(count);
    // A take at the very time ReadyAt gave must not fail by a rounding error.
    if (wanted > tokens_ + 1e-9) {
        return false;
    }
    tokens_ -= wanted;
    return true;
}

SendPacer::Clock::time_point SendPacer::ReadyAt(std::size_t count) const {
    const double missing = std::min(static_cast<double>(count), burst_) - tokens_;
    if (missing <= 0) {
        return at_;
    }
    // Rounded up, so that a wait until then never wakes a hair too early to send.
    return at_ + std::chrono::ceil<Clock::duration>(
                     std::chrono::duration<double>(missing / ratePerSecond_));
}

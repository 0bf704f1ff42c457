#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>

// How often the responder answers one source address: a token bucket per source, so that a
// prober (which sends one probe per pass) is always answered while a loop between two echoing
// services, started by a datagram with a forged sender, dies down to a trickle.
//
// The table is bounded: when it is full, sources whose buckets have refilled are forgotten, and a
// new source that still finds no room is not answered, so a flood of forged senders costs memory
// only up to the bound and never turns into answers. One thread uses an object.
class SourceLimiter {
public:
    struct Limits {
        // Answers a source may get at once, and how many more per second after that.
        double burst = 4;
        double perSecond = 2;
        std::size_t maxSources = 4096;
    };
    using Clock = std::chrono::steady_clock;

    explicit SourceLimiter(Limits limits);

    // Whether the source (its address bytes) may be answered now; takes one answer from its
    // bucket when it may.
    bool Allow(std::string_view source, Clock::time_point now);

private:
    struct Bucket {
        double tokens = 0;
        Clock::time_point refilled{};
    };
    void ForgetRefilled(Clock::time_point now);

    Limits limits_;
    std::unordered_map<std::string, Bucket> buckets_;
};

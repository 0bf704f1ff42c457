#include "SourceLimiter.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace {

double Refill(double tokens, SourceLimiter::Clock::duration elapsed, double perSecond,
              double burst) {
    const double seconds = std::chrono::duration<double>(elapsed).count();
    return std::min(burst, tokens + seconds * perSecond);
}

} // namespace

SourceLimiter::SourceLimiter(Limits limits)
    : limits_(limits) {}

bool SourceLimiter::Allow(std::string_view source, Clock::time_point now) {
    std::string key(source);
    auto found = buckets_.find(key);
    if (found == buckets_.end()) {
        if (buckets_.size() >= limits_.maxSources) {
            ForgetRefilled(now);
            if (buckets_.size() >= limits_.maxSources) {
                return false;
            }
        }
        found = buckets_.emplace(std::move(key), Bucket{limits_.burst, now}).first;
    }
    Bucket& bucket = found->second;
    bucket.tokens = Refill(bucket.tokens, now - bucket.refilled, limits_.perSecond, limits_.burst);
    bucket.refilled = now;
    if (bucket.tokens < 1) {
        return false;
    }
    bucket.tokens -= 1;
    return true;
}

void SourceLimiter::ForgetRefilled(Clock::time_point now) {
    std::erase_if(buckets_, [&](const auto& entry) {
        const Bucket& bucket = entry.second;
        return Refill(bucket.tokens, now - bucket.refilled, limits_.perSecond, limits_.burst) >=
               limits_.burst;
    });
}

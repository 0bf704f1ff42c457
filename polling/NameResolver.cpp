/*
 * Turns a list of hosts into addresses in the same order, reading numeric ones directly and
 * handing the rest to detached worker threads. Resolve and its workers meet in one Lookups object,
 * held by shared_ptr, so a worker that outlasts the call still writes to live memory. Resolve
 * waits until all names are finished, the deadline passes or stop() returns true, then copies out
 * what has arrived.
 */
#include "NameResolver.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <netdb.h>
#include <thread>

namespace {

using namespace std::chrono;

constexpr std::size_t MaxWorkersPerPass = 8;
// Workers of earlier passes that are still stuck in the system resolver count against this.
constexpr int MaxWorkersInProcess = 32;
// How often a wait looks at the stop request.
constexpr milliseconds StopCheckInterval{50};

std::atomic<int> workersInProcess{0};

// The mutex guards next, finished, abandoned and results. lookup and names are filled before the
// first worker starts and not changed afterwards; lookup runs without the lock, so it must stand
// being called from several workers at once.
struct Lookups {
    NameResolver::Lookup lookup;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> names;
    std::vector<std::optional<IpAddress>> results;
    std::size_t next = 0;
    std::size_t finished = 0;
    bool abandoned = false;
};

void Work(const std::shared_ptr<Lookups>& lookups) {
    std::unique_lock lock(lookups->mutex);
    while (!lookups->abandoned && lookups->next < lookups->names.size()) {
        const std::size_t index = lookups->next++;
        const std::string name = lookups->names[index];
        // Unlocked during the lookup, which may block for long: other workers can take names
        // meanwhile and Resolve can still wake at its deadline.
        lock.unlock();
        std::optional<IpAddress> address = lookups->lookup(name);
        lock.lock();
        lookups->results[index] = address;
        ++lookups->finished;
        lookups->changed.notify_all();
    }
    lock.unlock();
    --workersInProcess;
}

} // namespace

std::optional<IpAddress> NameResolver::SystemLookup(const std::string& host) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Naming one socket type keeps getaddrinfo from listing the same address once per type.
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0) {
        return std::nullopt;
    }
    std::optional<IpAddress> chosen;
    for (const addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
        std::optional<IpAddress> address =
            IpAddress::FromSocketAddress(entry->ai_addr, entry->ai_addrlen);
        // The first address is taken, and an IPv6 choice gives way once to the first IPv4 one: for
        // v6 A, v4 B, v4 C the result is B.
        if (address && (!chosen || (chosen->family != AF_INET && address->family == AF_INET))) {
            chosen = address;
        }
    }
    freeaddrinfo(found);
    return chosen;
}

NameResolver::NameResolver(Lookup lookup)
    : lookup_(std::move(lookup)) {}

std::vector<std::optional<IpAddress>> NameResolver::Resolve(const std::vector<std::string>& hosts,
                                                            milliseconds limit,
                                                            const std::function<bool()>& stop) {
    const auto deadline = steady_clock::now() + limit;
    std::vector<std::optional<IpAddress>> results(hosts.size());
    auto lookups = std::make_shared<Lookups>();
    lookups->lookup = lookup_;
    std::vector<std::size_t> slots;
    for (std::size_t index = 0; index < hosts.size(); ++index) {
        if (hosts[index].empty()) {
            continue;
        }
        results[index] = IpAddress::FromText(hosts[index]);
        if (!results[index]) {
            slots.push_back(index);
            lookups->names.push_back(hosts[index]);
        }
    }
    if (slots.empty()) {
        return results;
    }
    lookups->results.resize(slots.size());
    const std::size_t wanted = std::min(MaxWorkersPerPass, slots.size());
    for (std::size_t started = 0; started < wanted; ++started) {
        // Counts itself in before testing, so that two resolvers cannot both take the last place;
        // a count over the cap is given back.
        if (++workersInProcess > MaxWorkersInProcess) {
            --workersInProcess;
            break;
        }
        std::thread(Work, lookups).detach();
    }
    std::unique_lock lock(lookups->mutex);
    while (lookups->finished < slots.size() && !stop()) {
        const auto now = steady_clock::now();
        if (now >= deadline) {
            break;
        }
        // Wakes at least every 50 ms to ask stop(), but not past the deadline: a 120 ms limit
        // gives waits ending near 50, 100 and 120 ms. stop() is called with the mutex held.
        lookups->changed.wait_until(lock, std::min(deadline, now + StopCheckInterval));
    }
    // Set under the lock, so workers take no further names; an answer that comes later stays in
    // Lookups and does not reach the caller.
    lookups->abandoned = true;
    for (std::size_t slot = 0; slot < slots.size(); ++slot) {
        results[slots[slot]] = lookups->results[slot];
    }
    return results;
}

#pragma once

#include "IpAddress.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// Resolves the host names of a poll pass side by side, so that one slow name holds up neither the
// others nor the pass beyond a time limit.
//
// Numeric addresses are read at once, without a lookup. Names go to a few worker threads. Resolve
// returns when every name has an answer, when the time limit has passed or when stop() says so;
// a name still being looked up then has no address for this pass. Its worker is left to finish on
// its own (the system resolver cannot be interrupted) and keeps only what it shares with its
// resolver; a process-wide cap on such workers keeps a resolver that hangs from piling up threads
// pass after pass. Resolve is called from one thread at a time.
class NameResolver {
public:
    // Blocks for as long as the lookup takes; an empty result is a name that does not resolve.
    using Lookup = std::function<std::optional<IpAddress>(const std::string& host)>;

    // getaddrinfo, IPv4 preferred: a name with both kinds of address is probed over IPv4, as
    // before IPv6 was known here.
    static std::optional<IpAddress> SystemLookup(const std::string& host);

    explicit NameResolver(Lookup lookup = SystemLookup);

    std::vector<std::optional<IpAddress>> Resolve(const std::vector<std::string>& hosts,
                                                  std::chrono::milliseconds limit,
                                                  const std::function<bool()>& stop);

private:
    Lookup lookup_;
};

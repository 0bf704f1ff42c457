// The test command runs every test sealed from the network (scripts/test.sh): in a network
// namespace of its own where only loopback exists. CORVISTO_NETWORK_SEAL says what it made:
// "required" (it runs as root, as under CI, and made the namespace itself), "user" (inside a user
// namespace), "none" (it could make neither, and said so); unset when ctest runs on its own.
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <iostream>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;

// The network interfaces of this process's namespace (not /sys/class/net, which shows those of
// the namespace that mounted it).
std::vector<std::string> Interfaces() {
    std::vector<std::string> names;
    struct if_nameindex* interfaces = if_nameindex();
    for (const struct if_nameindex* interface = interfaces;
         interface != nullptr && interface->if_index != 0; ++interface)
        names.emplace_back(interface->if_name);
    if_freenameindex(interfaces);
    return names;
}

std::string Joined(const std::vector<std::string>& names) {
    std::string joined;
    for (const std::string& name : names)
        joined += (joined.empty() ? "" : " ") + name;
    return joined;
}

TEST(SealedNetwork, ALookUpOfAnOutsideNameFailsAtOnceInASealedRun) {
    const char* seal = std::getenv("CORVISTO_NETWORK_SEAL");
    const std::string made = seal != nullptr ? seal : "";
    // As root, and under CI, the test command seals the run or fails; so does one that made a
    // user namespace.
    const bool mustBeSealed = made == "required" || made == "user" || std::getenv("CI") != nullptr;
    const std::vector<std::string> interfaces = Interfaces();
    const bool sealed = interfaces == std::vector<std::string>{"lo"};
    std::cout << (sealed ? "This run is sealed from the network: its only interface is lo.\n"
                         : "This run is NOT sealed from the network: its interfaces are " +
                               Joined(interfaces) + ".\n");
    if (!sealed) {
        // Nothing is looked up here: the look-up would leave the machine.
        EXPECT_FALSE(mustBeSealed)
            << "CORVISTO_NETWORK_SEAL=" << made << ", interfaces " << Joined(interfaces);
        return;
    }

    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const auto start = std::chrono::steady_clock::now();
    const int error = getaddrinfo("deb.debian.org", "443", &hints, &found);
    const auto took = std::chrono::steady_clock::now() - start;
    if (found != nullptr)
        freeaddrinfo(found);
    EXPECT_NE(error, 0) << "an outside name was resolved";
    EXPECT_LT(took, 2s) << "the look-up waited "
                        << std::chrono::duration_cast<std::chrono::milliseconds>(took).count()
                        << " ms (" << gai_strerror(error) << ")";

    // Nor does a numeric address outside get anywhere: there is no route.
    const int probe = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(probe, 0);
    sockaddr_in outside{};
    outside.sin_family = AF_INET;
    outside.sin_port = htons(9);
    ASSERT_EQ(inet_pton(AF_INET, "192.0.2.1", &outside.sin_addr), 1);
    const int connected =
        connect(probe, reinterpret_cast<const sockaddr*>(&outside), sizeof outside);
    const int why = errno;
    close(probe);
    EXPECT_EQ(connected, -1);
    EXPECT_EQ(why, ENETUNREACH) << std::strerror(why);
}

} // namespace

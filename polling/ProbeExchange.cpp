#include "ProbeExchange.h"

#include "AliveProbe.h"
#include "SendPacer.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <linux/errqueue.h>
#include <map>
#include <netinet/icmp6.h>
#include <netinet/in.h>
#include <netinet/ip_icmp.h>
#include <optional>
#include <poll.h>
#include <random>
#include <string_view>
#include <sys/socket.h>

namespace {

using namespace std::chrono;
using Clock = steady_clock;

constexpr milliseconds StopCheckInterval{50};
// While the send buffer is full, sending is tried again this soon.
constexpr milliseconds SendRetryInterval{5};
// Datagrams read from one socket before deadlines are looked at again, so that a flood cannot
// keep an endpoint past its deadline.
constexpr int MaxReadsPerWake = 256;
constexpr std::size_t ReceiveBufferSize = 2048;
constexpr std::size_t EchoHeaderSize = 8;
constexpr std::size_t CookieSize = 8;

enum class Sent { Yes, Later, Failed };

struct Host {
    IpAddress address;
    std::uint16_t sequence = 0;
    bool echoTried = false;
    // The system allowed an echo socket and the request left.
    bool echoSent = false;
    bool echoRefused = false;
    bool up = false;
    std::vector<std::size_t> endpoints;
};

struct Entry {
    std::size_t host = 0;
    Clock::time_point deadline{};
    bool done = false;
    bool aliveSent = false;
    // The host refused the probe's port: no answer can come any more.
    bool aliveRefused = false;
};

bool Retryable(int error) {
    return error == EAGAIN || error == EWOULDBLOCK || error == ENOBUFS;
}

class Exchange {
public:
    Exchange(ProbeSockets& sockets, const ProbeExchange::Options& options,
             const std::vector<ProbeExchange::Endpoint>& endpoints,
             const ProbeExchange::Answer& answer)
        : sockets_(sockets)
        , options_(options)
        , endpoints_(endpoints)
        , answer_(answer)
        , entries_(endpoints.size()) {
        std::random_device random;
        for (std::size_t offset = 0; offset < CookieSize; offset += sizeof(unsigned)) {
            const unsigned value = random();
            std::memcpy(cookie_.data() + offset, &value,
                        std::min(sizeof(value), CookieSize - offset));
        }
        std::map<IpAddress, std::size_t> hostIndex;
        for (std::size_t index = 0; index < endpoints.size(); ++index) {
            const IpAddress& address = endpoints[index].address;
            auto [found, added] = hostIndex.try_emplace(address, hosts_.size());
            if (added) {
                Host host;
                host.address = address;
                host.sequence = static_cast<std::uint16_t>(hosts_.size());
                hosts_.push_back(host);
                usesFamily_[address.family == AF_INET6 ? 1 : 0] = true;
            }
            entries_[index].host = found->second;
            hosts_[found->second].endpoints.push_back(index);
            entryOf_[{address, endpoints[index].port}] = index;
        }
    }

    bool Run(const std::function<bool()>& stop) {
        OpenSockets();
        // A burst leaves room in the smallest receive buffer for the answers of several more, so
        // that a thread kept from reading for a moment loses none.
        const std::size_t burst = std::clamp<std::size_t>(
            sockets_.ReceiveRoom() / 4, 2, std::max<std::size_t>(options_.sendBurst, 2));
        pacer_.emplace(options_.sendRate, burst, Clock::now());
        while (answered_ < entries_.size()) {
            if (stop()) {
                return false;
            }
            const Clock::time_point sendAgain = StartMore();
            ExpireDue();
            if (answered_ == entries_.size()) {
                break;
            }
            Wait(sendAgain);
        }
        return true;
    }

private:
    void OpenSockets() {
        for (int family : {AF_INET, AF_INET6}) {
            if (usesFamily_[family == AF_INET6 ? 1 : 0]) {
                sockets_.Get(ProbeSockets::Kind::Alive, family);
                sockets_.Get(ProbeSockets::Kind::Echo, family);
            }
        }
    }

    // Starts the waiting endpoints that the pace allows; gives when to try again, the end of
    // time when every endpoint has started.
    Clock::time_point StartMore() {
        while (next_ < entries_.size()) {
            const std::size_t index = next_;
            Entry& entry = entries_[index];
            Host& host = hosts_[entry.host];
            const bool echoDue =
                !host.echoTried && sockets_.Get(ProbeSockets::Kind::Echo, host.address.family) >= 0;
            const std::size_t datagrams = echoDue ? 2 : 1;
            const auto now = Clock::now();
            if (!pacer_->Take(datagrams, now)) {
                // Woken once half a burst may leave, not for every datagram the pace lets
                // through; the other half is room for a late wake-up, which would otherwise lose
                // pace.
                const std::size_t waiting = entries_.size() - next_;
                return pacer_->ReadyAt(std::max(datagrams, std::min(pacer_->Burst() / 2, waiting)));
            }
            const Sent alive = SendAlive(index);
            if (alive == Sent::Later) {
                return now + SendRetryInterval;
            }
            ++next_;
            entry.aliveSent = alive == Sent::Yes;
            entry.deadline = now + options_.deadline;
            SendEcho(host);
            Reconsider(index);
        }
        return Clock::time_point::max();
    }

    Sent SendAlive(std::size_t index) {
        const ProbeExchange::Endpoint& endpoint = endpoints_[index];
        const int fd = sockets_.Get(ProbeSockets::Kind::Alive, endpoint.address.family);
        if (fd < 0) {
            return Sent::Failed;
        }
        socklen_t length = 0;
        const sockaddr_storage target = endpoint.address.SocketAddress(endpoint.port, length);
        // An error that an earlier datagram drew is handed to the next send once; reading the
        // error queue clears it, and the send is tried again.
        for (int attempt = 0; attempt < 2; ++attempt) {
            const ssize_t sent = sendto(fd, AliveProbe::Text.data(), AliveProbe::Text.size(), 0,
                                        reinterpret_cast<const sockaddr*>(&target), length);
            if (sent == static_cast<ssize_t>(AliveProbe::Text.size())) {
                return Sent::Yes;
            }
            if (sent < 0 && errno == EINTR) {
                continue;
            }
            if (sent < 0 && Retryable(errno)) {
                return Sent::Later;
            }
            ReadErrors(fd);
        }
        return Sent::Failed;
    }

    void SendEcho(Host& host) {
        if (host.echoTried) {
            return;
        }
        host.echoTried = true;
        const int fd = sockets_.Get(ProbeSockets::Kind::Echo, host.address.family);
        if (fd < 0) {
            host.echoRefused = true;
            return;
        }
        std::array<std::uint8_t, EchoHeaderSize + CookieSize> request{};
        // The system fills in the identifier and, for IPv6, the checksum; for IPv4 it fills in
        // the checksum too.
        request[0] = host.address.family == AF_INET ? ICMP_ECHO : ICMP6_ECHO_REQUEST;
        request[6] = static_cast<std::uint8_t>(host.sequence >> 8);
        request[7] = static_cast<std::uint8_t>(host.sequence & 0xff);
        std::memcpy(request.data() + EchoHeaderSize, cookie_.data(), CookieSize);
        socklen_t length = 0;
        const sockaddr_storage target = host.address.SocketAddress(0, length);
        ssize_t sent = -1;
        do {
            sent = sendto(fd, request.data(), request.size(), 0,
                          reinterpret_cast<const sockaddr*>(&target), length);
        } while (sent < 0 && errno == EINTR);
        host.echoSent = sent == static_cast<ssize_t>(request.size());
    }

    void ExpireDue() {
        const auto now = Clock::now();
        while (oldest_ < next_) {
            const std::size_t index = oldest_;
            if (!entries_[index].done && entries_[index].deadline > now) {
                break;
            }
            ++oldest_;
            Finish(index, Decide(index));
        }
    }

    void Wait(Clock::time_point sendAgain) {
        const auto now = Clock::now();
        Clock::time_point wake = now + StopCheckInterval;
        if (oldest_ < next_) {
            wake = std::min(wake, entries_[oldest_].deadline);
        }
        // While probes are still going out, what came is read once per burst, all of it, rather
        // than at a wake-up for every few answers; the receive buffers hold it meanwhile.
        const bool sending = sendAgain <= wake;
        wake = std::min(wake, sendAgain);

        std::array<pollfd, 4> waiters{};
        std::array<bool, 4> echo{};
        nfds_t count = 0;
        for (ProbeSockets::Kind kind : {ProbeSockets::Kind::Alive, ProbeSockets::Kind::Echo}) {
            for (int family : {AF_INET, AF_INET6}) {
                if (!usesFamily_[family == AF_INET6 ? 1 : 0]) {
                    continue;
                }
                if (const int fd = sockets_.Get(kind, family); fd >= 0) {
                    echo[count] = kind == ProbeSockets::Kind::Echo;
                    waiters[count++] = pollfd{fd, static_cast<short>(sending ? 0 : POLLIN), 0};
                }
            }
        }
        const auto timeout = std::max(ceil<nanoseconds>(wake - now), nanoseconds::zero());
        const timespec interval{static_cast<time_t>(duration_cast<seconds>(timeout).count()),
                                static_cast<long>((timeout % seconds(1)).count())};
        const int ready = ppoll(waiters.data(), count, &interval, nullptr);
        if (ready < 0 || (ready == 0 && !sending)) {
            return;
        }
        for (nfds_t index = 0; index < count; ++index) {
            const short seen = sending ? short{POLLIN | POLLERR} : waiters[index].revents;
            const int fd = waiters[index].fd;
            if (echo[index]) {
                if (seen != 0) {
                    ReadEchoReplies(fd);
                }
                continue;
            }
            if ((seen & POLLERR) != 0) {
                ReadErrors(fd);
            }
            if (seen != 0) {
                ReadAliveReplies(fd);
            }
        }
    }

    // Reads what has come, up to MaxReadsPerWake datagrams, handing each to handle with the
    // address and port it came from.
    template <typename Handle> void ReadDatagrams(int fd, bool aliveSocket, const Handle& handle) {
        std::array<char, ReceiveBufferSize> buffer{};
        for (int read = 0; read < MaxReadsPerWake; ++read) {
            sockaddr_storage sender{};
            socklen_t senderLength = sizeof(sender);
            const ssize_t received = recvfrom(fd, buffer.data(), buffer.size(), 0,
                                              reinterpret_cast<sockaddr*>(&sender), &senderLength);
            if (received < 0) {
                if (Retryable(errno)) {
                    return;
                }
                // A reported ICMP error; its details wait on the error queue.
                if (errno != EINTR && aliveSocket) {
                    ReadErrors(fd);
                }
                continue;
            }
            const std::optional<IpAddress> from =
                IpAddress::FromSocketAddress(reinterpret_cast<sockaddr*>(&sender), senderLength);
            if (from) {
                handle(std::string_view(buffer.data(), static_cast<std::size_t>(received)), *from,
                       PortOf(sender));
            }
        }
    }

    void ReadAliveReplies(int fd) {
        ReadDatagrams(fd, true,
                      [this](std::string_view payload, const IpAddress& from, std::uint16_t port) {
                          if (payload != AliveProbe::Text) {
                              return;
                          }
                          const auto found = entryOf_.find({from, port});
                          if (found != entryOf_.end() && Started(found->second)) {
                              Finish(found->second, Reachability::Online);
                          }
                      });
    }

    void ReadErrors(int fd) {
        for (int read = 0; read < MaxReadsPerWake; ++read) {
            std::array<char, 64> payload{};
            alignas(cmsghdr) std::array<char, 512> control{};
            sockaddr_storage destination{};
            iovec vector{payload.data(), payload.size()};
            msghdr message{};
            message.msg_name = &destination;
            message.msg_namelen = sizeof(destination);
            message.msg_iov = &vector;
            message.msg_iovlen = 1;
            message.msg_control = control.data();
            message.msg_controllen = control.size();
            const ssize_t received = recvmsg(fd, &message, MSG_ERRQUEUE);
            if (received < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return;
            }
            for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr;
                 header = CMSG_NXTHDR(&message, header)) {
                const bool ipv4 = header->cmsg_level == SOL_IP && header->cmsg_type == IP_RECVERR;
                const bool ipv6 =
                    header->cmsg_level == SOL_IPV6 && header->cmsg_type == IPV6_RECVERR;
                if (ipv4 || ipv6) {
                    NoteRefusal(reinterpret_cast<const sock_extended_err*>(CMSG_DATA(header)),
                                destination, message.msg_namelen);
                }
            }
        }
    }

    // Port unreachable comes only from the destination host itself; other ICMP errors (a router's
    // "host unreachable", say) prove nothing about the host and wait for the deadline.
    void NoteRefusal(const sock_extended_err* error, const sockaddr_storage& destination,
                     socklen_t destinationLength) {
        const bool portUnreachable =
            (error->ee_origin == SO_EE_ORIGIN_ICMP && error->ee_type == ICMP_DEST_UNREACH &&
             error->ee_code == ICMP_PORT_UNREACH) ||
            (error->ee_origin == SO_EE_ORIGIN_ICMP6 && error->ee_type == ICMP6_DST_UNREACH &&
             error->ee_code == ICMP6_DST_UNREACH_NOPORT);
        if (!portUnreachable) {
            return;
        }
        const std::optional<IpAddress> target = IpAddress::FromSocketAddress(
            reinterpret_cast<const sockaddr*>(&destination), destinationLength);
        const sockaddr* offender = SO_EE_OFFENDER(error);
        const std::optional<IpAddress> from = IpAddress::FromSocketAddress(
            offender, offender->sa_family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6));
        if (!target || !from || *from != *target) {
            return;
        }
        const auto found = entryOf_.find({*target, PortOf(destination)});
        if (found == entryOf_.end()) {
            return;
        }
        Entry& entry = entries_[found->second];
        if (!Started(found->second) || entry.done) {
            return;
        }
        entry.aliveRefused = true;
        MarkUp(entry.host);
    }

    void ReadEchoReplies(int fd) {
        ReadDatagrams(
            fd, false, [this](std::string_view reply, const IpAddress& from, std::uint16_t) {
                const auto byte = [&reply](std::size_t index) {
                    return static_cast<std::uint8_t>(reply[index]);
                };
                const std::uint8_t replyType =
                    from.family == AF_INET ? ICMP_ECHOREPLY : ICMP6_ECHO_REPLY;
                if (reply.size() != EchoHeaderSize + CookieSize || byte(0) != replyType ||
                    byte(1) != 0 ||
                    std::memcmp(reply.data() + EchoHeaderSize, cookie_.data(), CookieSize) != 0) {
                    return;
                }
                const std::size_t sequence = (std::size_t{byte(6)} << 8) | byte(7);
                // Sequence numbers repeat after 65536 hosts; the address tells those apart.
                for (std::size_t host = sequence; host < hosts_.size(); host += 0x10000) {
                    if (hosts_[host].address == from && hosts_[host].echoSent) {
                        MarkUp(host);
                    }
                }
            });
    }

    void MarkUp(std::size_t hostIndex) {
        Host& host = hosts_[hostIndex];
        host.up = true;
        for (std::size_t index : host.endpoints) {
            Reconsider(index);
        }
    }

    // Decides an endpoint before its deadline when nothing can change the answer any more.
    void Reconsider(std::size_t index) {
        Entry& entry = entries_[index];
        if (!Started(index) || entry.done) {
            return;
        }
        const Host& host = hosts_[entry.host];
        const bool aliveOpen = entry.aliveSent && !entry.aliveRefused;
        if (!aliveOpen && (host.up || !host.echoSent)) {
            Finish(index, Decide(index));
        }
    }

    Reachability Decide(std::size_t index) const {
        const Host& host = hosts_[entries_[index].host];
        if (host.up) {
            return Reachability::HostUp;
        }
        return host.echoRefused ? Reachability::Unknown : Reachability::Offline;
    }

    bool Started(std::size_t index) const { return index < next_; }

    void Finish(std::size_t index, Reachability reachability) {
        Entry& entry = entries_[index];
        if (entry.done) {
            return;
        }
        entry.done = true;
        ++answered_;
        answer_(index, reachability);
    }

    static std::uint16_t PortOf(const sockaddr_storage& address) {
        if (address.ss_family == AF_INET) {
            return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
        }
        return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
    }

    ProbeSockets& sockets_;
    const ProbeExchange::Options& options_;
    const std::vector<ProbeExchange::Endpoint>& endpoints_;
    const ProbeExchange::Answer& answer_;
    std::vector<Entry> entries_;
    std::vector<Host> hosts_;
    std::map<std::pair<IpAddress, std::uint16_t>, std::size_t> entryOf_;
    std::array<std::uint8_t, CookieSize> cookie_{};
    std::array<bool, 2> usesFamily_{};
    std::optional<SendPacer> pacer_;
    // Entries start in order, so those in flight are [oldest_, next_): the oldest has the first
    // deadline. answered_ of the started ones are done.
    std::size_t oldest_ = 0;
    std::size_t next_ = 0;
    std::size_t answered_ = 0;
};

} // namespace

ProbeExchange::ProbeExchange(ProbeSockets& sockets, Options options)
    : sockets_(sockets)
    , options_(options) {}

bool ProbeExchange::Run(const std::vector<Endpoint>& endpoints, const Answer& answer,
                        const std::function<bool()>& stop) {
    return Exchange(sockets_, options_, endpoints, answer).Run(stop);
}

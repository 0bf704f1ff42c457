// One poll pass over 1,000 targets on loopback, half of them answering the alive probe and half
// silent, timed against the probe's deadline: the pass probes all of them at once, so it should
// take about one deadline, not one per silent host.
#include "AliveProbe.h"
#include "TDMUdpPoll.h"

#include <array>
#include <atomic>
#include <benchmark/benchmark.h>
#include <iostream>
#include <map>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// BM_PollPass gives even indices to the responders and odd ones to the silent socket, so this
// count makes 500 of each.
constexpr int Targets = 1000;
constexpr std::chrono::milliseconds Deadline{1000};

// A UDP socket on every loopback address at once (the whole of 127/8 is local), so that 500
// targets need one descriptor.
int BindAnyLoopback() {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // The port stays zero, so the kernel picks a free one; PortOf reads it back afterwards.
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    const int on = 1;
    // IP_PKTINFO makes recvmsg report the address each datagram was sent to, which Serve needs for
    // its answers.
    if (fd < 0 || setsockopt(fd, IPPROTO_IP, IP_PKTINFO, &on, sizeof(on)) != 0 ||
        bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        throw std::runtime_error("cannot bind a UDP socket");
    }
    // The caller owns the descriptor and has to close it.
    return fd;
}

std::uint16_t PortOf(int fd) {
    sockaddr_in address{};
    socklen_t length = sizeof(address);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

// Sends every probe back from the very address it was sent to, as 500 responders on 500 hosts
// would.
class Responders {
public:
    Responders()
        : fd_(BindAnyLoopback())
        , thread_([this] { Serve(); }) {}
    // The order matters: Serve sees the cleared flag within one 50 ms poll timeout, join waits for
    // it to leave, and only then is the descriptor closed. Closing first would leave the thread
    // using a number that the process may already have given to another file.
    ~Responders() {
        running_ = false;
        thread_.join();
        close(fd_);
    }
    std::uint16_t Port() const { return PortOf(fd_); }

private:
    void Serve() {
        std::array<char, 64> payload{};
        // Aligned because the CMSG macros read cmsghdr structures in place from this buffer.
        alignas(cmsghdr) std::array<char, 256> control{};
        while (running_) {
            pollfd waiter{fd_, POLLIN, 0};
            // The timeout bounds how long a stop request can go unnoticed when no probes arrive.
            if (poll(&waiter, 1, 50) <= 0) {
                continue;
            }
            sockaddr_in sender{};
            iovec vector{payload.data(), payload.size()};
            // Built anew for each datagram, since recvmsg overwrites the name length, the control
            // length and the flags.
            msghdr message{};
            message.msg_name = &sender;
            message.msg_namelen = sizeof(sender);
            message.msg_iov = &vector;
            message.msg_iovlen = 1;
            message.msg_control = control.data();
            message.msg_controllen = control.size();
            const ssize_t received = recvmsg(fd_, &message, 0);
            if (received <= 0) {
                continue;
            }
            // Cuts the vector to what arrived, so that the echo is as long as the probe and not
            // the full 64 bytes.
            vector.iov_len = static_cast<std::size_t>(received);
            // The received packet-info names the address the probe went to; sent back with it,
            // the answer leaves from that address.
            for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr;
                 header = CMSG_NXTHDR(&message, header)) {
                if (header->cmsg_level == IPPROTO_IP && header->cmsg_type == IP_PKTINFO) {
                    auto* info = reinterpret_cast<in_pktinfo*>(CMSG_DATA(header));
                    info->ipi_spec_dst = info->ipi_addr;
                    // Index 0 leaves the choice of interface to routing.
                    info->ipi_ifindex = 0;
                }
            }
            // The message still holds the sender as its name, so it goes back without a new
            // address being filled in.
            sendmsg(fd_, &message, 0);
        }
    }

    // Members are initialised in declaration order, so the descriptor and the flag must stay above
    // the thread, which uses both as soon as it starts.
    int fd_;
    std::atomic<bool> running_{true};
    std::thread thread_;
};

// Spreads the indices over the last two octets, keeping the last one within 1 to 250. Index 499 in
// network 1 gives 499 / 250 = 1 and 499 % 250 + 1 = 250, hence 127.1.1.250.
QString Address(int network, int index, std::uint16_t port) {
    return QStringLiteral("127.%1.%2.%3:%4")
        .arg(network)
        .arg(index / 250)
        .arg(index % 250 + 1)
        .arg(port);
}

double passSeconds = 0;
double passCpuSeconds = 0;
std::map<Reachability, int> lastAnswers;

void BM_PollPass(benchmark::State& state) {
    Responders responders;
    // Bound but not read: with the port open, the kernel sends no ICMP port unreachable, and the
    // probes meet real silence.
    const int silent = BindAnyLoopback();
    std::vector<TDMUdpPoll::Target> targets;
    for (int index = 0; index < Targets; ++index) {
        targets.push_back({index % 2 == 0 ? Address(1, index / 2, responders.Port())
                                          : Address(2, index / 2, PortOf(silent)),
                           false});
    }
    TDMUdpPoll udpPoll(TDMUdpPoll::Options{Deadline});
    for (auto _ : state) {
        // The callback changes this local map without a lock, so it relies on being called by one
        // thread at a time and not after ProbeAll returns.
        std::map<Reachability, int> answers;
        udpPoll.ProbeAll(
            targets, [&](std::size_t, Reachability reachability) { ++answers[reachability]; },
            [] { return false; });
        lastAnswers = answers;
    }
    close(silent);
    state.counters["online"] = lastAnswers[Reachability::Online];
}
// Real time is what counts, as a pass spends most of its time waiting. The fixed count keeps the
// run to three passes.
BENCHMARK(BM_PollPass)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            // Failed runs and aggregates are left out, so passSeconds stays 0 if no pass
            // succeeded, which main checks.
            if (!run.error_occurred && run.run_type == Run::RT_Iteration) {
                // The accumulated time covers all iterations: 3.03 s over 3 passes gives 1.01 s.
                passSeconds = run.real_accumulated_time / static_cast<double>(run.iterations);
                passCpuSeconds = run.cpu_accumulated_time / static_cast<double>(run.iterations);
            }
        }
    }
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (passSeconds <= 0) {
        std::cout << "the pass did not run: no ratio\n";
        return 1;
    }
    std::cout << "targets = " << Targets << " (online " << lastAnswers[Reachability::Online]
              << ", host up " << lastAnswers[Reachability::HostUp] << ", offline "
              << lastAnswers[Reachability::Offline] << ", unknown "
              << lastAnswers[Reachability::Unknown] << ")\n";
    // A result near 1 shows that the waits overlap; waiting for the 500 silent targets in turn
    // would give about 500.
    std::cout << "pass time / probe deadline = "
              << passSeconds / std::chrono::duration<double>(Deadline).count() << '\n';
    std::cout << "CPU time of the pass = " << passCpuSeconds * 1000 << " ms\n";
    benchmark::Shutdown();
    return 0;
}

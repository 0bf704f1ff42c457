#include "TDMUdpPoll.h"

#include "AliveProcess.h"
#include "AliveResponder.h"
#include "LoopbackSocket.h"
#include "MirrorResponder.h"
#include "PrivateNetwork.h"

#include <algorithm>
#include <arpa/inet.h>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <netinet/ip_icmp.h>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

const std::string ProbeText = "ZOLT_alive_check";

// The probe waits 1000 ms. The bounds catch a missing or an extended deadline without timing the
// run tightly, also under the sanitizers.
constexpr auto DeadlineLowerBound = 900ms;
constexpr auto DeadlineUpperBound = 2500ms;
// How long a fake server waits for the probe to arrive.
constexpr auto ServerPatience = 3s;
constexpr auto ResponderStartTime = 10s;

// A name that no file of this machine holds. It is looked up only inside a network namespace of
// the test's own (PrivateNetwork), where no name server can be reached: the look-up fails at once
// and nothing leaves the machine.
const QString Unresolvable = u"no-such-host"_qs;

QString Loopback(std::uint16_t port) {
    return QStringLiteral("127.0.0.1:%1").arg(port);
}

// Whether this machine lets the test's user open echo sockets; on these machines it does not by
// default, and a silent host then reads as Unknown instead of the HostUp that loopback's echo
// reply would give.
bool EchoAllowed() {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (fd < 0) {
        return false;
    }
    close(fd);
    return true;
}

// What a loopback target that does not answer the alive probe reads as.
Reachability LoopbackWithoutResponder() {
    return EchoAllowed() ? Reachability::HostUp : Reachability::Unknown;
}

struct PassResult {
    bool finished = false;
    std::vector<std::optional<Reachability>> answers;
    std::vector<Clock::duration> answeredAfter;
    Clock::duration elapsed{};
    int duplicateAnswers = 0;
};

PassResult RunPass(
    TDMUdpPoll& udpPoll, const std::vector<TDMUdpPoll::Target>& targets,
    const std::function<bool()>& stop = [] { return false; }) {
    PassResult result;
    result.answers.resize(targets.size());
    result.answeredAfter.resize(targets.size());
    const auto start = Clock::now();
    result.finished = udpPoll.ProbeAll(
        targets,
        [&](std::size_t index, Reachability reachability) {
            result.duplicateAnswers += result.answers.at(index).has_value() ? 1 : 0;
            result.answers[index] = reachability;
            result.answeredAfter[index] = Clock::now() - start;
        },
        stop);
    result.elapsed = Clock::now() - start;
    return result;
}

std::vector<TDMUdpPoll::Target> Direct(const std::vector<QString>& addresses) {
    std::vector<TDMUdpPoll::Target> targets;
    for (const QString& address : addresses) {
        targets.push_back({address, false});
    }
    return targets;
}

// Waits for one request on server and sends reply back to its sender after delay. The result is
// the request, empty if none came.
std::future<std::optional<LoopbackSocket::Datagram>>
AnswerOnce(const LoopbackSocket& server, std::string reply, Clock::duration delay = 0ms) {
    return std::async(std::launch::async, [&server, reply = std::move(reply), delay] {
        std::optional<LoopbackSocket::Datagram> request = server.Receive(ServerPatience);
        if (request) {
            std::this_thread::sleep_for(delay);
            server.SendTo(request->senderPort, reply);
        }
        return request;
    });
}

int OpenDescriptors() {
    int count = 0;
    DIR* folder = opendir("/proc/self/fd");
    while (dirent* entry = readdir(folder)) {
        count += entry->d_name[0] != '.' ? 1 : 0;
    }
    closedir(folder);
    return count;
}

} // namespace

TEST(TDMUdpPollSplitAddress, SplitsAtTheFirstColonAndReadsADecimalPort) {
    struct Row {
        QString address;
        QString host;
        std::uint16_t port;
    };
    const std::vector<Row> rows = {
        {"192.168.1.20", "192.168.1.20", 5900},      // no colon: the default port
        {"192.168.1.20:5901", "192.168.1.20", 5901}, // explicit port
        {"myhost:", "myhost", 0},                    // empty port text
        {"myhost:abc", "myhost", 0},                 // port text not a number
        {"a:b:c", "a", 0},                           // only the first colon splits
        {"fe80::1", "fe80", 0},                      // an IPv6 literal is cut at its first colon
        {"host:65536", "host", 0},                   // low 16 bits of 0x10000
        {"host:70000", "host", 4464},                // low 16 bits of 0x11170
        {"host:-1", "host", 65535},                  // negative: low 16 bits of 0xffffffff
        {"host:2147483648", "host", 0},              // beyond a 32-bit int: not a number
        {"host:0x170c", "host", 0},                  // decimal only
        {"host:+5901", "host", 0},                   // no plus sign
        {"host: 5901", "host", 0},                   // no blanks
        {"host:5901x", "host", 0},                   // trailing garbage
        {":5901", "", 5901},                         // empty host
        {"", "", 5900},                              // empty address
        {QStringLiteral(u"h\u00f6st:5901"), QStringLiteral(u"h\u00f6st"), 5901}, // non-ASCII host
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.address.toStdString());
        const TDMUdpPoll::HostAndPort split = TDMUdpPoll::SplitAddress(row.address);
        EXPECT_EQ(split.host.toStdString(), row.host.toStdString());
        EXPECT_EQ(split.port, row.port);
    }
}

TEST(TDMUdpPollProbeAll, OnlyTheExactProbeTextFromTheTargetCountsForIt) {
    struct Row {
        std::string reply;
        bool online;
    };
    const std::vector<Row> rows = {
        {ProbeText, true},                                  // the text unchanged
        {ProbeText + "\n", false},                          // line end after the text
        {ProbeText + "\r\n", false},                        // Windows line end
        {ProbeText + std::string(1, '\0'), false},          // zero byte after the text
        {"zolt_alive_check", false},                        // other letter case
        {"ZOLT_ALIVE_CHECK", false},                        // other letter case
        {ProbeText.substr(0, ProbeText.size() - 1), false}, // one byte short
        {"", false},                                        // empty datagram
    };
    // All rows in one pass, each with a server of its own: every answer must land on its row.
    std::vector<std::unique_ptr<LoopbackSocket>> servers;
    std::vector<std::future<std::optional<LoopbackSocket::Datagram>>> requests;
    std::vector<QString> addresses;
    for (const Row& row : rows) {
        servers.push_back(std::make_unique<LoopbackSocket>());
        requests.push_back(AnswerOnce(*servers.back(), row.reply));
        addresses.push_back(Loopback(servers.back()->Port()));
    }
    TDMUdpPoll udpPoll;
    const PassResult pass = RunPass(udpPoll, Direct(addresses));
    EXPECT_TRUE(pass.finished);
    EXPECT_EQ(pass.duplicateAnswers, 0);
    for (std::size_t index = 0; index < rows.size(); ++index) {
        SCOPED_TRACE(testing::PrintToString(rows[index].reply));
        EXPECT_EQ(pass.answers[index],
                  rows[index].online ? Reachability::Online : LoopbackWithoutResponder());
        const std::optional<LoopbackSocket::Datagram> seen = requests[index].get();
        ASSERT_TRUE(seen.has_value());
        EXPECT_EQ(seen->payload, ProbeText) << "the request is exactly the 16 bytes";
    }
}

TEST(TDMUdpPollProbeAll, SilentHostsShareOneDeadlineAndAnsweringOnesAreDecidedAtOnce) {
    std::vector<std::unique_ptr<LoopbackSocket>> silent(20);
    std::vector<std::unique_ptr<LoopbackSocket>> answering(20);
    std::vector<std::future<std::optional<LoopbackSocket::Datagram>>> answers;
    std::vector<QString> addresses;
    for (std::size_t index = 0; index < silent.size(); ++index) {
        silent[index] = std::make_unique<LoopbackSocket>();
        answering[index] = std::make_unique<LoopbackSocket>();
        answers.push_back(AnswerOnce(*answering[index], ProbeText));
        addresses.push_back(Loopback(silent[index]->Port()));
        addresses.push_back(Loopback(answering[index]->Port()));
    }
    TDMUdpPoll udpPoll;
    const PassResult pass = RunPass(udpPoll, Direct(addresses));
    EXPECT_GE(pass.elapsed, DeadlineLowerBound);
    EXPECT_LT(pass.elapsed, DeadlineUpperBound) << "twenty silent hosts wait together";
    for (std::size_t index = 0; index < addresses.size(); ++index) {
        SCOPED_TRACE(addresses[index].toStdString());
        const bool expectOnline = index % 2 == 1;
        EXPECT_EQ(pass.answers[index],
                  expectOnline ? Reachability::Online : LoopbackWithoutResponder());
        if (expectOnline) {
            EXPECT_LT(pass.answeredAfter[index], DeadlineLowerBound / 2);
        }
    }
    for (const auto& server : silent) {
        EXPECT_TRUE(server->Receive(0ms).has_value()) << "a silent host was never probed";
    }
}

TEST(TDMUdpPollProbeAll, ASlowPaceStillProbesEveryTargetEachWithItsOwnDeadline) {
    std::vector<std::unique_ptr<LoopbackSocket>> silent(6);
    std::vector<QString> addresses;
    for (auto& server : silent) {
        server = std::make_unique<LoopbackSocket>();
        addresses.push_back(Loopback(server->Port()));
    }
    TDMUdpPoll::Options options;
    options.deadline = 200ms;
    options.sendRate = 20;
    options.sendBurst = 2;
    TDMUdpPoll udpPoll(options);
    const PassResult pass = RunPass(udpPoll, Direct(addresses));
    // One host: its echo request goes with the first probe only.
    const int datagrams = static_cast<int>(addresses.size()) + (EchoAllowed() ? 1 : 0);
    const auto sending = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>((datagrams - 2) / options.sendRate));
    EXPECT_GE(pass.elapsed, options.deadline + sending) << "two at once, then one per 50 ms";
    EXPECT_GE(pass.answeredAfter.back() - pass.answeredAfter.front(), sending * 3 / 4)
        << "the last target's deadline begins when its probe leaves";
    for (std::size_t index = 0; index < addresses.size(); ++index) {
        EXPECT_EQ(pass.answers[index], LoopbackWithoutResponder());
        EXPECT_TRUE(silent[index]->Receive(0ms).has_value());
    }
}

TEST(TDMUdpPollProbeAll, EveryFormOfAddressGetsItsOwnAnswerWithinTheDeadline) {
    const LoopbackSocket silent;
    const std::uint16_t closedPort = LoopbackSocket::FreePort();
    std::optional<LoopbackSocket> top;
    try {
        top.emplace(65535);
    } catch (const std::system_error&) {
        // Another program holds it; the row below then only checks that it is decided in time.
    }
    struct Row {
        QString address;
        std::optional<Reachability> expected;
    };
    const std::vector<Row> rows = {
        {QString(), Reachability::Offline},                                // no host at all
        {QStringLiteral(":%1").arg(silent.Port()), Reachability::Offline}, // empty host
        {u"127.0.0.1:"_qs, LoopbackWithoutResponder()},      // port 0: no probe can go
        {u"127.0.0.1:abc"_qs, LoopbackWithoutResponder()},   // port 0 as well
        {u"127.0.0.1:65536"_qs, LoopbackWithoutResponder()}, // port 0 by its low bits
        {u"127.0.0.1:65535"_qs, top ? std::optional(LoopbackWithoutResponder()) : std::nullopt},
        // The host refuses the port, which shows it up; another loopback address, since a host
        // that refuses one port is up for every card on it.
        {QStringLiteral("127.0.0.2:%1").arg(closedPort), Reachability::HostUp},
        {QStringLiteral("127.0.0.2:-%1").arg(65536 - closedPort), Reachability::HostUp}, // same
        {Loopback(silent.Port()), LoopbackWithoutResponder()},                           // silent
    };
    std::vector<QString> addresses;
    for (const Row& row : rows) {
        addresses.push_back(row.address);
    }
    TDMUdpPoll udpPoll;
    const PassResult pass = RunPass(udpPoll, Direct(addresses));
    EXPECT_TRUE(pass.finished);
    EXPECT_LT(pass.elapsed, DeadlineUpperBound);
    for (std::size_t index = 0; index < rows.size(); ++index) {
        SCOPED_TRACE(rows[index].address.toStdString());
        ASSERT_TRUE(pass.answers[index].has_value());
        if (rows[index].expected) {
            EXPECT_EQ(pass.answers[index], rows[index].expected);
        }
    }
}

TEST(TDMUdpPollProbeAll, AClosedPortShowsTheHostUpWithoutWaitingForTheDeadline) {
    const std::uint16_t closedPort = LoopbackSocket::FreePort();
    TDMUdpPoll udpPoll;
    const PassResult pass = RunPass(udpPoll, Direct({Loopback(closedPort)}));
    EXPECT_EQ(pass.answers[0], Reachability::HostUp);
    EXPECT_LT(pass.elapsed, DeadlineLowerBound / 2);
}

TEST(TDMUdpPollProbeAll, ARepeaterTargetShowsOnlyThatItsHostIsUp) {
    const std::uint16_t port = LoopbackSocket::FreePort();
    AliveProcess responder({"--port", std::to_string(port)});
    ASSERT_TRUE(responder.WaitUntilListening(ResponderStartTime)) << responder.Errors();
    const std::uint16_t closedPort = LoopbackSocket::FreePort();
    TDMUdpPoll udpPoll;
    const PassResult pass = RunPass(udpPoll, {{Loopback(port), true},
                                              {Loopback(closedPort), true},
                                              {Loopback(port), false},
                                              {QString(), true}});
    EXPECT_EQ(pass.answers[0], Reachability::HostUp) << "a repeater answering the probe";
    EXPECT_EQ(pass.answers[1], Reachability::HostUp) << "a repeater host refusing the port";
    EXPECT_EQ(pass.answers[2], Reachability::Online) << "the same address, not via a repeater";
    EXPECT_EQ(pass.answers[3], Reachability::Offline) << "a repeater without an address";
}

TEST(TDMUdpPollProbeAll, TargetsThatShareAnAddressShareOneProbe) {
    const LoopbackSocket server;
    auto request = AnswerOnce(server, ProbeText);
    TDMUdpPoll udpPoll;
    const PassResult pass =
        RunPass(udpPoll, Direct({Loopback(server.Port()), Loopback(server.Port())}));
    EXPECT_EQ(pass.answers[0], Reachability::Online);
    EXPECT_EQ(pass.answers[1], Reachability::Online);
    ASSERT_TRUE(request.get().has_value());
    EXPECT_FALSE(server.Receive(200ms).has_value()) << "a second probe went to the same address";
}

TEST(TDMUdpPollProbeAll, ALateReplyFromAnEarlierPassNeverCounts) {
    const LoopbackSocket server;
    TDMUdpPoll::Options options;
    options.deadline = 300ms;
    TDMUdpPoll udpPoll(options);
    // Answered after the first pass's deadline, while the second pass waits.
    auto late = AnswerOnce(server, ProbeText, options.deadline + 100ms);
    const PassResult first = RunPass(udpPoll, Direct({Loopback(server.Port())}));
    const auto secondStart = Clock::now();
    const PassResult second = RunPass(udpPoll, Direct({Loopback(server.Port())}));
    const std::optional<LoopbackSocket::Datagram> request = late.get();
    ASSERT_TRUE(request.has_value());
    EXPECT_NE(first.answers[0], Reachability::Online);
    EXPECT_NE(second.answers[0], Reachability::Online);
    EXPECT_LT(secondStart, Clock::now()) << "the second pass ran";
    const auto secondRequest = server.Receive(0ms);
    ASSERT_TRUE(secondRequest.has_value()) << "the second pass never probed the server";
    EXPECT_NE(secondRequest->senderPort, request->senderPort)
        << "both passes used one local port, so the late reply could reach the second";
}

TEST(TDMUdpPollProbeAll, AFloodOfStrayDatagramsNeitherCountsNorHoldsAnyTargetUp) {
    struct Row {
        const char* what;
        std::string address; // where the stray sender is bound
        bool targetPort;     // whether it uses the silent target's port
    };
    const std::vector<Row> rows = {
        {"same address, other port", "127.0.0.1", false},
        {"other address, same port", "127.0.0.2", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const LoopbackSocket target;
        const LoopbackSocket answering;
        auto answer = AnswerOnce(answering, ProbeText, 300ms);
        std::optional<LoopbackSocket> stray;
        try {
            stray.emplace(row.targetPort ? target.Port() : 0, row.address);
        } catch (const std::system_error& error) {
            ADD_FAILURE() << "cannot bind the stray sender: " << error.what();
            continue;
        }
        std::atomic<bool> passDone{false};
        auto flood = std::async(std::launch::async, [&] {
            int sent = 0;
            const auto request = target.Receive(ServerPatience);
            while (request && !passDone) {
                // The exact probe text: only the sender tells it from a true answer. A thousand a
                // second: a sender without pause would fill the socket's receive buffer, where the
                // system then drops the true answer too, before the program could see it.
                sent += stray->SendTo(request->senderPort, ProbeText) ? 1 : 0;
                std::this_thread::sleep_for(1ms);
            }
            return sent;
        });
        TDMUdpPoll udpPoll;
        const PassResult pass =
            RunPass(udpPoll, Direct({Loopback(target.Port()), Loopback(answering.Port())}));
        passDone = true;
        EXPECT_EQ(pass.answers[0], LoopbackWithoutResponder());
        EXPECT_EQ(pass.answers[1], Reachability::Online);
        EXPECT_GE(pass.elapsed, DeadlineLowerBound);
        EXPECT_LT(pass.elapsed, DeadlineUpperBound);
        EXPECT_GE(flood.get(), 100) << "too few stray datagrams came during the wait";
    }
}

TEST(TDMUdpPollProbeAll, AStopRequestEndsThePassWithinItsCheckInterval) {
    std::vector<std::unique_ptr<LoopbackSocket>> silent(10);
    std::vector<QString> addresses;
    for (auto& server : silent) {
        server = std::make_unique<LoopbackSocket>();
        addresses.push_back(Loopback(server->Port()));
    }
    std::atomic<bool> stop{false};
    auto stopper = std::async(std::launch::async, [&] {
        std::this_thread::sleep_for(200ms);
        stop = true;
        return Clock::now();
    });
    TDMUdpPoll udpPoll;
    const PassResult pass = RunPass(udpPoll, Direct(addresses), [&] { return stop.load(); });
    const auto stoppedAt = stopper.get();
    EXPECT_FALSE(pass.finished);
    EXPECT_LT(Clock::now() - stoppedAt, 400ms);
    for (const auto& answer : pass.answers) {
        EXPECT_FALSE(answer.has_value()) << "a silent host was decided before its deadline";
    }
}

TEST(TDMUdpPollProbeAll, ASlowNameHoldsUpNeitherTheOthersNorThePassBeyondItsLimit) {
    // Shared with the stuck lookup, which outlives the pass, the prober and this test's body.
    struct Gate {
        std::mutex mutex;
        std::condition_variable opened;
        bool open = false;
    };
    const auto gate = std::make_shared<Gate>();
    const LoopbackSocket answering;
    auto answer = AnswerOnce(answering, ProbeText);
    TDMUdpPoll::Options options;
    options.resolveLimit = 300ms;
    options.lookup = [gate](const std::string& host) -> std::optional<IpAddress> {
        if (host == "slow-name") {
            std::unique_lock lock(gate->mutex);
            gate->opened.wait(lock, [&] { return gate->open; });
        }
        return IpAddress::FromText("127.0.0.1");
    };
    {
        TDMUdpPoll udpPoll(options);
        const PassResult pass = RunPass(
            udpPoll,
            Direct({u"slow-name"_qs, QStringLiteral("fast-name:%1").arg(answering.Port())}));
        EXPECT_EQ(pass.answers[0], Reachability::Offline);
        EXPECT_EQ(pass.answers[1], Reachability::Online);
        EXPECT_LT(pass.elapsed, options.resolveLimit + DeadlineLowerBound);
    }
    const std::lock_guard lock(gate->mutex);
    gate->open = true;
    gate->opened.notify_all();
}

const char* Name(std::optional<Reachability> reachability) {
    if (!reachability) {
        return "no answer at all";
    }
    switch (*reachability) {
    case Reachability::Online:
        return "Online";
    case Reachability::HostUp:
        return "HostUp";
    case Reachability::Offline:
        return "Offline";
    case Reachability::Unknown:
        break;
    }
    return "Unknown";
}

// In a child in a namespace of its own: the answers against the expected ones, told in report,
// and the child's exit code.
int Compare(const std::vector<QString>& addresses, const PassResult& pass,
            const std::vector<Reachability>& expected, std::string& report) {
    int code = 0;
    for (std::size_t index = 0; index < addresses.size(); ++index) {
        report += addresses[index].toStdString() + ": " + Name(pass.answers[index]) +
                  " (expected " + Name(expected[index]) + ")\n";
        code |= pass.answers[index] == expected[index] ? 0 : 1;
    }
    return code;
}

void ExpectPassed(const PrivateNetwork::Outcome& outcome) {
    if (!outcome.exitCode) {
        GTEST_SKIP() << outcome.report;
    }
    EXPECT_EQ(outcome.exitCode, 0) << outcome.report;
}

TEST(TDMUdpPollEcho, ResponderEchoOnlyAndSilentHostsEachGetTheirOwnAnswer) {
    struct Row {
        bool echoAllowed;
        Reachability responder;
        Reachability echoOnly;
        Reachability silent;
    };
    const Row rows[] = {
        // Echo sockets allowed: a host without responder shows up by its echo reply alone.
        {true, Reachability::Online, Reachability::HostUp, Reachability::Offline},
        // Not allowed, as on this machine by default: the same host cannot be told from silence.
        {false, Reachability::Online, Reachability::Unknown, Reachability::Unknown},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.echoAllowed ? "echo allowed" : "echo not allowed");
        const PrivateNetwork::Outcome outcome = PrivateNetwork::Run(
            [&row](std::string& report) {
                if (row.echoAllowed && !PrivateNetwork::AllowEcho()) {
                    report = "cannot allow echo sockets in the namespace";
                    return 1;
                }
                AliveResponder responder(0);
                std::thread running([&] { responder.Run(); });
                // Bound, so that the host does not refuse the probe's port: only the echo can
                // show it up. The IPv6 name is looked up by the test itself, since an IPv6
                // literal cannot be written in a card's address.
                const LoopbackSocket silent4;
                const LoopbackSocket silent6(0, "::1");
                TDMUdpPoll::Options options;
                options.lookup = [](const std::string& host) {
                    return IpAddress::FromText(host == "ipv6-name" ? "::1" : host);
                };
                TDMUdpPoll udpPoll(options);
                const std::vector<QString> addresses = {
                    Loopback(responder.Port()),
                    QStringLiteral("ipv6-name:%1").arg(responder.Port()),
                    Loopback(silent4.Port()),
                    QStringLiteral("ipv6-name:%1").arg(silent6.Port()),
                    // No route leads there in the namespace.
                    u"10.99.0.1"_qs,
                };
                const std::vector<Reachability> expected = {row.responder, row.responder,
                                                            row.echoOnly, row.echoOnly, row.silent};
                const PassResult pass = RunPass(udpPoll, Direct(addresses));
                responder.Stop();
                running.join();
                return Compare(addresses, pass, expected, report);
            },
            30s);
        ExpectPassed(outcome);
    }
}

std::uint16_t Checksum(const std::uint8_t* data, std::size_t size) {
    std::uint32_t sum = 0;
    for (std::size_t index = 0; index + 1 < size; index += 2) {
        sum += static_cast<std::uint32_t>(data[index] << 8 | data[index + 1]);
    }
    if (size % 2 == 1) {
        sum += static_cast<std::uint32_t>(data[size - 1] << 8);
    }
    while (sum >> 16 != 0) {
        sum = (sum & 0xffff) + (sum >> 16);
    }
    return static_cast<std::uint16_t>(~sum);
}

// Sees the echo requests on loopback through a raw socket and answers them in the hosts' place,
// some answers altered: a payload of another probe, a sequence number of another host.
class EchoForger {
public:
    // How the answer "from" an address is made.
    enum class Answer { True, OtherPayload, OtherSequence };

    explicit EchoForger(std::map<std::string, Answer> answers)
        : answers_(std::move(answers))
        , listener_(socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP))
        , thread_([this] { Run(); }) {}
    ~EchoForger() {
        running_ = false;
        thread_.join();
        close(listener_);
    }
    bool Ready() const { return listener_ >= 0; }

private:
    void Run() {
        std::array<std::uint8_t, 1500> packet{};
        while (running_ && listener_ >= 0) {
            pollfd waiter{listener_, POLLIN, 0};
            if (poll(&waiter, 1, 50) <= 0) {
                continue;
            }
            const ssize_t size = recv(listener_, packet.data(), packet.size(), 0);
            const std::size_t header = size > 0 ? (packet[0] & 0x0f) * 4u : 0;
            if (size <= 0 || static_cast<std::size_t>(size) < header + 8 ||
                packet[header] != ICMP_ECHO) {
                continue;
            }
            in_addr from{};
            in_addr to{};
            std::memcpy(&from, packet.data() + 12, sizeof(from));
            std::memcpy(&to, packet.data() + 16, sizeof(to));
            const auto found = answers_.find(inet_ntoa(to));
            if (found == answers_.end()) {
                continue;
            }
            std::vector<std::uint8_t> reply(packet.begin() + static_cast<long>(header),
                                            packet.begin() + size);
            reply[0] = ICMP_ECHOREPLY;
            if (found->second == Answer::OtherPayload) {
                reply.back() ^= 0xff;
            } else if (found->second == Answer::OtherSequence) {
                reply[7] = static_cast<std::uint8_t>(reply[7] + 1);
            }
            reply[2] = reply[3] = 0;
            const std::uint16_t sum = Checksum(reply.data(), reply.size());
            reply[2] = static_cast<std::uint8_t>(sum >> 8);
            reply[3] = static_cast<std::uint8_t>(sum & 0xff);
            // Bound to the host's address, the raw socket sends from it.
            const int sender = socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
            sockaddr_in source{};
            source.sin_family = AF_INET;
            source.sin_addr = to;
            sockaddr_in target{};
            target.sin_family = AF_INET;
            target.sin_addr = from;
            if (sender >= 0 &&
                bind(sender, reinterpret_cast<const sockaddr*>(&source), sizeof(source)) == 0) {
                sendto(sender, reply.data(), reply.size(), 0,
                       reinterpret_cast<const sockaddr*>(&target), sizeof(target));
            }
            if (sender >= 0) {
                close(sender);
            }
        }
    }

    std::map<std::string, Answer> answers_;
    int listener_;
    std::atomic<bool> running_{true};
    std::thread thread_;
};

TEST(TDMUdpPollEcho, AnEchoReplyCountsOnlyForTheProbeAndHostItAnswers) {
    const PrivateNetwork::Outcome outcome = PrivateNetwork::Run(
        [](std::string& report) {
            // The system's own echo replies off: every reply comes from the forger.
            std::ofstream("/proc/sys/net/ipv4/icmp_echo_ignore_all") << "1";
            if (!PrivateNetwork::AllowEcho()) {
                report = "cannot allow echo sockets in the namespace";
                return 1;
            }
            EchoForger forger({{"127.0.0.2", EchoForger::Answer::OtherPayload},
                               {"127.0.0.3", EchoForger::Answer::OtherSequence},
                               {"127.0.0.4", EchoForger::Answer::True}});
            if (!forger.Ready()) {
                report = "cannot open a raw socket";
                return 1;
            }
            // On every loopback address at once, so that no host refuses the probe's port.
            const LoopbackSocket silent(0, "0.0.0.0");
            TDMUdpPoll udpPoll;
            const std::vector<QString> addresses = {
                QStringLiteral("127.0.0.2:%1").arg(silent.Port()),
                QStringLiteral("127.0.0.3:%1").arg(silent.Port()),
                QStringLiteral("127.0.0.4:%1").arg(silent.Port()),
            };
            const std::vector<Reachability> expected = {
                Reachability::Offline, // a reply with another probe's payload
                Reachability::Offline, // a reply with the sequence number of the next host
                Reachability::HostUp,  // the true reply, forged the same way
            };
            const PassResult pass = RunPass(udpPoll, Direct(addresses));
            return Compare(addresses, pass, expected, report);
        },
        30s);
    ExpectPassed(outcome);
}

// The address of host index of loopback network 127.network/16.
QString LoopbackHost(int network, int index, std::uint16_t port) {
    return QStringLiteral("127.%1.%2.%3:%4")
        .arg(network)
        .arg(index / 250)
        .arg(index % 250 + 1)
        .arg(port);
}

// More hosts than a receive buffer of the system's default size holds answers: every host that
// answers, the alive probe or only the echo, is seen answering, none lost to a buffer that
// overflowed while the probes were still going out.
TEST(TDMUdpPollSealed, EveryHostOfALargePassThatAnswersIsSeenAnswering) {
    const PrivateNetwork::Outcome outcome = PrivateNetwork::Run(
        [](std::string& report) {
            if (!PrivateNetwork::AllowEcho()) {
                report = "cannot allow echo sockets in the namespace";
                return 1;
            }
            const MirrorResponder responders;
            // On every loopback address at once, so that no host refuses the probe's port: only
            // its echo reply shows it up.
            const LoopbackSocket silent(0, "0.0.0.0");
            constexpr int HostsOfEachKind = 1000;
            std::vector<QString> addresses;
            std::vector<Reachability> expected;
            for (int index = 0; index < HostsOfEachKind; ++index) {
                addresses.push_back(LoopbackHost(1, index, responders.Port()));
                expected.push_back(Reachability::Online);
                addresses.push_back(LoopbackHost(2, index, silent.Port()));
                expected.push_back(Reachability::HostUp);
            }
            TDMUdpPoll udpPoll;
            const PassResult pass = RunPass(udpPoll, Direct(addresses));
            std::map<std::string, int> wrong;
            for (std::size_t index = 0; index < addresses.size(); ++index) {
                if (pass.answers[index] != expected[index]) {
                    ++wrong[std::string(Name(pass.answers[index])) + " instead of " +
                            Name(expected[index])];
                }
            }
            for (const auto& [what, count] : wrong) {
                report += std::to_string(count) + " hosts: " + what + "\n";
            }
            return wrong.empty() ? 0 : 1;
        },
        60s);
    ExpectPassed(outcome);
}

// Sees the datagrams that reach port on any loopback address, each with the time the system
// received it.
class ArrivalClock {
public:
    ArrivalClock()
        : socket_(0, "0.0.0.0") {
        const int on = 1;
        setsockopt(socket_.Descriptor(), SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof(on));
        const int bytes = 64 << 20;
        setsockopt(socket_.Descriptor(), SOL_SOCKET, SO_RCVBUFFORCE, &bytes, sizeof(bytes));
    }
    std::uint16_t Port() const { return socket_.Port(); }
    // The arrival times, in nanoseconds, of what has come so far.
    std::vector<long long> Arrivals() const {
        std::vector<long long> times;
        std::array<char, 64> payload{};
        alignas(cmsghdr) std::array<char, 128> control{};
        for (;;) {
            iovec vector{payload.data(), payload.size()};
            msghdr message{};
            message.msg_iov = &vector;
            message.msg_iovlen = 1;
            message.msg_control = control.data();
            message.msg_controllen = control.size();
            if (recvmsg(socket_.Descriptor(), &message, MSG_DONTWAIT) < 0) {
                return times;
            }
            for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr;
                 header = CMSG_NXTHDR(&message, header)) {
                if (header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_TIMESTAMPNS) {
                    timespec at{};
                    std::memcpy(&at, CMSG_DATA(header), sizeof(at));
                    times.push_back(at.tv_sec * 1'000'000'000LL + at.tv_nsec);
                }
            }
        }
    }

private:
    LoopbackSocket socket_;
};

// The probes of a large pass leave in bursts of at most the burst size, at the rate the pace
// allows: in any span of time t, no more than burst + rate × t of them arrive.
TEST(TDMUdpPollSealed, TheProbesOfALargePassLeaveInPacedBursts) {
    const PrivateNetwork::Outcome outcome = PrivateNetwork::Run(
        [](std::string& report) {
            const ArrivalClock arrivals;
            constexpr int Hosts = 1000;
            std::vector<QString> addresses;
            for (int index = 0; index < Hosts; ++index) {
                addresses.push_back(LoopbackHost(1, index, arrivals.Port()));
            }
            TDMUdpPoll::Options options;
            options.deadline = 100ms;
            TDMUdpPoll udpPoll(options);
            RunPass(udpPoll, Direct(addresses));
            std::vector<long long> times = arrivals.Arrivals();
            // Stamped as each datagram is handed to loopback on the sending CPU, they come out of
            // order when the sender moved to another CPU mid-way.
            std::sort(times.begin(), times.end());
            if (times.size() != addresses.size()) {
                report = std::to_string(times.size()) + " of " + std::to_string(Hosts) +
                         " probes arrived\n";
                return 1;
            }
            // A little is allowed for the time between the sender's look at its clock and the
            // stamp.
            constexpr double Slack = 200e-6;
            for (std::size_t first = 0; first < times.size(); ++first) {
                for (std::size_t last = first; last < times.size(); ++last) {
                    const double span = static_cast<double>(times[last] - times[first]) / 1e9;
                    const double allowed =
                        static_cast<double>(options.sendBurst) + options.sendRate * (span + Slack);
                    if (static_cast<double>(last - first + 1) > allowed) {
                        report = std::to_string(last - first + 1) + " probes arrived within " +
                                 std::to_string(span * 1e6) + " us\n";
                        return 1;
                    }
                }
            }
            return 0;
        },
        60s);
    ExpectPassed(outcome);
}

// Sealed, so that the system's resolver may be asked for a name that does not resolve.
TEST(TDMUdpPollSealed, ANameThatDoesNotResolveIsOfflineAndHoldsUpNoOtherTarget) {
    const PrivateNetwork::Outcome outcome = PrivateNetwork::Run(
        [](std::string& report) {
            AliveResponder responder(0);
            std::thread running([&] { responder.Run(); });
            TDMUdpPoll udpPoll;
            const std::vector<QString> addresses = {
                Unresolvable,
                Unresolvable + u":5901"_qs,
                QStringLiteral("localhost:%1").arg(responder.Port()),
                Loopback(responder.Port()),
            };
            const std::vector<Reachability> expected = {
                Reachability::Offline, // a name that does not resolve
                Reachability::Offline, // the same with a port
                Reachability::Online,  // a name this machine's files hold
                Reachability::Online,  // the responder by its address
            };
            const auto start = Clock::now();
            const PassResult pass = RunPass(udpPoll, Direct(addresses));
            const auto elapsed = Clock::now() - start;
            responder.Stop();
            running.join();
            int code = Compare(addresses, pass, expected, report);
            if (elapsed > DeadlineLowerBound) {
                report += "the pass waited for the names that do not resolve\n";
                code |= 1;
            }
            return code;
        },
        30s);
    ExpectPassed(outcome);
}

TEST(TDMUdpPollSealed, AHundredPassesLeaveNoDescriptorOpen) {
    const PrivateNetwork::Outcome outcome = PrivateNetwork::Run(
        [](std::string& report) {
            const LoopbackSocket silent;
            const LoopbackSocket answering;
            std::atomic<bool> serving{true};
            auto server = std::async(std::launch::async, [&] {
                while (serving) {
                    if (const auto request = answering.Receive(50ms)) {
                        answering.SendTo(request->senderPort, ProbeText);
                    }
                }
            });
            TDMUdpPoll::Options options;
            options.deadline = 20ms;
            TDMUdpPoll udpPoll(options);
            const auto targets =
                Direct({Loopback(silent.Port()), Loopback(answering.Port()),
                        Loopback(LoopbackSocket::FreePort()), Unresolvable, u"127.0.0.1:0"_qs});
            RunPass(udpPoll, targets);
            const int before = OpenDescriptors();
            std::map<Reachability, int> seen;
            int unanswered = 0;
            for (int pass = 0; pass < 100; ++pass) {
                for (const auto& answer : RunPass(udpPoll, targets).answers) {
                    unanswered += answer ? 0 : 1;
                    ++seen[answer.value_or(Reachability::Unknown)];
                }
            }
            serving = false;
            server.get();
            const int after = OpenDescriptors();
            report = "descriptors before " + std::to_string(before) + ", after " +
                     std::to_string(after) + "; targets unanswered " + std::to_string(unanswered) +
                     "; online answers " + std::to_string(seen[Reachability::Online]) + "\n";
            return after == before && unanswered == 0 && seen[Reachability::Online] > 0 ? 0 : 1;
        },
        60s);
    ExpectPassed(outcome);
}

TEST(TDMUdpPollInstance, IsOneObjectForEveryThread) {
    std::vector<std::future<TDMUdpPoll*>> callers;
    for (int index = 0; index < 4; ++index) {
        callers.push_back(std::async(std::launch::async, [] { return &TDMUdpPoll::Instance(); }));
    }
    TDMUdpPoll* const mine = &TDMUdpPoll::Instance();
    for (auto& caller : callers) {
        EXPECT_EQ(caller.get(), mine);
    }
}

TEST(TDMUdpPollWithResponder, ALiveResponderIsOnlineByAddressAndByName) {
    const std::uint16_t port = LoopbackSocket::FreePort();
    AliveProcess responder({"--port", std::to_string(port)});
    ASSERT_TRUE(responder.WaitUntilListening(ResponderStartTime)) << responder.Errors();
    TDMUdpPoll udpPoll;
    const PassResult pass =
        RunPass(udpPoll, Direct({Loopback(port), QStringLiteral("localhost:%1").arg(port)}));
    EXPECT_EQ(pass.answers[0], Reachability::Online);
    EXPECT_EQ(pass.answers[1], Reachability::Online);
}

TEST(TDMUdpPollDefaultPort, AddressWithoutPortReachesTheResponderOn5900) {
    try {
        const LoopbackSocket probeOfThePort(5900);
    } catch (const std::system_error& error) {
        GTEST_SKIP() << "UDP port 5900 on loopback is not free: " << error.what();
    }
    AliveProcess responder(std::vector<std::string>{});
    if (!responder.WaitUntilListening(ResponderStartTime)) {
        const std::string errors = responder.Errors();
        if (errors.find("already in use") != std::string::npos) {
            GTEST_SKIP() << "UDP port 5900 was taken meanwhile: " << errors;
        }
        FAIL() << "the responder did not start on its default port: " << errors;
    }
    TDMUdpPoll udpPoll;
    EXPECT_EQ(RunPass(udpPoll, Direct({u"127.0.0.1"_qs})).answers[0], Reachability::Online);
}

#include "TDMUdpPoll.h"

#include "AliveProcess.h"
#include "LoopbackSocket.h"

#include <atomic>
#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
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
// The previous target's answer arrives while the next probe still waits.
constexpr auto LateAnswerDelay = 1200ms;

QString Loopback(std::uint16_t port) {
    return QStringLiteral("127.0.0.1:%1").arg(port);
}

struct TimedAnswer {
    bool answer = false;
    Clock::duration elapsed{};
};

TimedAnswer TimeProbe(TDMUdpPoll& udpPoll, const QString& address) {
    const auto start = Clock::now();
    const bool answer = udpPoll.Probe(address);
    return {answer, Clock::now() - start};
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

TEST(TDMUdpPollProbe, OnlyTheExactProbeTextCountsAsAnAnswer) {
    struct Row {
        std::string reply;
        bool answer;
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
    TDMUdpPoll udpPoll;
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::PrintToString(row.reply));
        const LoopbackSocket server;
        auto request = AnswerOnce(server, row.reply);
        EXPECT_EQ(udpPoll.Probe(Loopback(server.Port())), row.answer);
        const std::optional<LoopbackSocket::Datagram> seen = request.get();
        ASSERT_TRUE(seen.has_value());
        EXPECT_EQ(seen->payload, ProbeText);
    }
}

TEST(TDMUdpPollProbe, SilentHostGivesFalseAfterTheDeadline) {
    const LoopbackSocket silent;
    TDMUdpPoll udpPoll;
    const TimedAnswer probe = TimeProbe(udpPoll, Loopback(silent.Port()));
    EXPECT_FALSE(probe.answer);
    EXPECT_GE(probe.elapsed, DeadlineLowerBound);
    EXPECT_LT(probe.elapsed, DeadlineUpperBound);
    EXPECT_TRUE(silent.Receive(0ms).has_value()) << "the probe never reached the silent host";
}

TEST(TDMUdpPollProbe, ClosedPortGivesFalse) {
    const std::uint16_t closedPort = LoopbackSocket::FreePort();
    TDMUdpPoll udpPoll;
    const TimedAnswer probe = TimeProbe(udpPoll, Loopback(closedPort));
    EXPECT_FALSE(probe.answer);
    EXPECT_LT(probe.elapsed, DeadlineUpperBound);
}

TEST(TDMUdpPollProbe, AddressesWithPortZeroGiveFalse) {
    TDMUdpPoll udpPoll;
    for (const QString address : {"127.0.0.1:", "127.0.0.1:abc", "127.0.0.1:65536"}) {
        SCOPED_TRACE(address.toStdString());
        ASSERT_EQ(TDMUdpPoll::SplitAddress(address).port, 0);
        const TimedAnswer probe = TimeProbe(udpPoll, address);
        EXPECT_FALSE(probe.answer);
        EXPECT_LT(probe.elapsed, DeadlineUpperBound);
    }
}

TEST(TDMUdpPollProbe, EmptyHostGivesFalseAtOnceWithoutSending) {
    const LoopbackSocket server;
    TDMUdpPoll udpPoll;
    for (const QString& address : {QString(), QStringLiteral(":%1").arg(server.Port())}) {
        SCOPED_TRACE(address.toStdString());
        const TimedAnswer probe = TimeProbe(udpPoll, address);
        EXPECT_FALSE(probe.answer);
        EXPECT_LT(probe.elapsed, DeadlineLowerBound / 2);
    }
    EXPECT_FALSE(server.Receive(200ms).has_value()) << "an empty host must not be probed";
}

TEST(TDMUdpPollProbe, LateReplyFromThePreviousTargetDoesNotCountForTheNext) {
    const LoopbackSocket previous;
    const LoopbackSocket next;
    TDMUdpPoll udpPoll;
    auto lateAnswer = std::async(std::launch::async, [&previous] {
        std::optional<Clock::time_point> sentAt;
        if (const auto request = previous.Receive(ServerPatience)) {
            std::this_thread::sleep_for(LateAnswerDelay);
            if (previous.SendTo(request->senderPort, ProbeText)) {
                sentAt = Clock::now();
            }
        }
        return sentAt;
    });

    EXPECT_FALSE(udpPoll.Probe(Loopback(previous.Port())));
    const auto nextStart = Clock::now();
    EXPECT_FALSE(udpPoll.Probe(Loopback(next.Port())));
    const auto nextEnd = Clock::now();

    const std::optional<Clock::time_point> sentAt = lateAnswer.get();
    ASSERT_TRUE(sentAt.has_value());
    EXPECT_GT(*sentAt, nextStart) << "the late answer came before the next probe began";
    EXPECT_LT(*sentAt, nextEnd) << "the late answer came after the next probe ended";
    EXPECT_TRUE(next.Receive(0ms).has_value()) << "the next target was never probed";
}

TEST(TDMUdpPollProbe, LateReplyDoesNotCountForTheNextProbeOfTheSameHost) {
    const LoopbackSocket server;
    TDMUdpPoll udpPoll;
    auto request = AnswerOnce(server, ProbeText, LateAnswerDelay);
    EXPECT_FALSE(udpPoll.Probe(Loopback(server.Port())));
    ASSERT_TRUE(request.get().has_value());
    // Let the late answer land in the probe's socket before the host, silent now, is probed again.
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(udpPoll.Probe(Loopback(server.Port())));
}

TEST(TDMUdpPollProbe, DatagramsFromOtherSendersNeitherCountNorExtendTheDeadline) {
    struct Row {
        const char* what;
        std::string address; // where the stray sender is bound
        bool targetPort;     // whether it uses the target's port
    };
    const std::vector<Row> rows = {
        {"same address, other port", "127.0.0.1", false},
        {"other address, same port", "127.0.0.2", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const LoopbackSocket target;
        std::optional<LoopbackSocket> straySocket;
        try {
            straySocket.emplace(row.targetPort ? target.Port() : 0, row.address);
        } catch (const std::system_error& error) {
            ADD_FAILURE() << "cannot bind the stray sender: " << error.what();
            continue;
        }
        const LoopbackSocket& stray = *straySocket;
        {
            // The stray sender's datagrams must really reach a client on 127.0.0.1.
            const LoopbackSocket witness;
            ASSERT_TRUE(stray.SendTo(witness.Port(), "reachable"));
            ASSERT_TRUE(witness.Receive(1s).has_value());
        }

        std::atomic<bool> probeDone{false};
        auto straySends = std::async(std::launch::async, [&] {
            int sent = 0;
            const auto request = target.Receive(ServerPatience);
            const auto end = Clock::now() + 3s;
            while (request && !probeDone && Clock::now() < end) {
                // The exact probe text: only the sender tells it from a true answer.
                sent += stray.SendTo(request->senderPort, ProbeText) ? 1 : 0;
                std::this_thread::sleep_for(50ms);
            }
            return sent;
        });
        TDMUdpPoll udpPoll;
        const TimedAnswer probe = TimeProbe(udpPoll, Loopback(target.Port()));
        probeDone = true;
        EXPECT_FALSE(probe.answer);
        EXPECT_GE(probe.elapsed, DeadlineLowerBound);
        EXPECT_LT(probe.elapsed, DeadlineUpperBound);
        EXPECT_GE(straySends.get(), 5) << "too few stray datagrams came during the wait";
    }
}

TEST(TDMUdpPollProbe, AllProbesLeaveFromOneLocalPort) {
    const LoopbackSocket first;
    const LoopbackSocket second;
    TDMUdpPoll& udpPoll = TDMUdpPoll::Instance();
    std::vector<std::uint16_t> sourcePorts;
    for (const LoopbackSocket* server : {&first, &second, &first}) {
        auto request = AnswerOnce(*server, ProbeText);
        EXPECT_TRUE(udpPoll.Probe(Loopback(server->Port())));
        const auto seen = request.get();
        ASSERT_TRUE(seen.has_value());
        sourcePorts.push_back(seen->senderPort);
    }
    EXPECT_EQ(sourcePorts, std::vector<std::uint16_t>(3, sourcePorts.front()));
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

class TDMUdpPollWithResponder : public testing::Test {
protected:
    void SetUp() override {
        port_ = LoopbackSocket::FreePort();
        responder_.emplace(std::vector<std::string>{"--port", std::to_string(port_)});
        ASSERT_TRUE(responder_->WaitUntilListening(ResponderStartTime)) << responder_->Errors();
    }

    std::uint16_t port_ = 0;
    std::optional<AliveProcess> responder_;
};

TEST_F(TDMUdpPollWithResponder, LiveResponderGivesTrueByAddressAndByName) {
    TDMUdpPoll udpPoll;
    for (const QString& address : {Loopback(port_), QStringLiteral("localhost:%1").arg(port_)}) {
        SCOPED_TRACE(address.toStdString());
        EXPECT_TRUE(udpPoll.Probe(address));
    }
}

TEST_F(TDMUdpPollWithResponder, UnresolvableNameGivesFalseAndTheNextTargetIsProbed) {
    // A label longer than 63 bytes cannot go into a DNS query, so the name fails in the resolver
    // itself and no query leaves the machine.
    const QString unresolvable = QString(64, u'x') + QStringLiteral(".invalid:%1").arg(port_);
    TDMUdpPoll udpPoll;
    EXPECT_FALSE(udpPoll.Probe(unresolvable));
    EXPECT_TRUE(udpPoll.Probe(Loopback(port_)));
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
    EXPECT_TRUE(udpPoll.Probe("127.0.0.1"));
}

/*
 * Tests the UDP responder from the inside out: the bare decision whether to answer, the limiter on
 * answers per source, a responder running on a second thread, and the built program as a child
 * process. In the live tests a LoopbackSocket sends the probe and expects the same text back, and
 * a short silence rules out wrong answers. The last test lets two responders answer each other in
 * a private network and measures with the kernel's datagram counter whether the exchange dies
 * down.
 */
#include "AliveResponder.h"

#include "AliveProcess.h"
#include "LoopbackSocket.h"
#include "PrivateNetwork.h"
#include "SourceLimiter.h"

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/udp.h>
#include <optional>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace std::chrono_literals;

namespace {

const std::string ProbeText = "ZOLT_alive_check";

// Generous on loopback; an answer that is due comes within microseconds.
constexpr auto AnswerPatience = 2s;
// Long enough for a wrong answer to arrive, if one were sent.
constexpr auto SilencePeriod = 200ms;
constexpr auto ResponderStartTime = 10s;
constexpr auto ExitPatience = 5s;

} // namespace

// ShouldAnswer takes the sender's port as a plain number, so a system port such as 7 needs no
// socket and no privileges here. A wrong text or a wrong port is enough for a refusal.
TEST(AliveResponderShouldAnswer, OnlyTheExactProbeFromAPortAProbeCanComeFrom) {
    constexpr std::uint16_t ownPort = 5900;
    struct Row {
        std::string datagram;
        std::uint16_t senderPort;
        bool answered;
    };
    const std::vector<Row> rows = {
        {ProbeText, 50000, true},           // a probe from an ephemeral port
        {ProbeText, 1024, true},            // the first port that is not a system port
        {ProbeText, 1023, false},           // a system port
        {ProbeText, 7, false},              // the echo service: a bouncing loop
        {ProbeText, ownPort, false},        // another responder on the same port
        {ProbeText + "\n", 50000, false},   // longer than the probe
        {"zolt_alive_check", 50000, false}, // other letter case
        {"", 50000, false},                 // empty
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::PrintToString(row.datagram) + " from port " +
                     std::to_string(row.senderPort));
        EXPECT_EQ(AliveResponder::ShouldAnswer(row.datagram, row.senderPort, ownPort),
                  row.answered);
    }
}

TEST(SourceLimiter, ASourceGetsItsBurstThenAFewAnswersASecond) {
    using Clock = SourceLimiter::Clock;
    // A burst of 3, 2 tokens back per second, and room for 4096 sources. At 100 ms source a has
    // 0.2 of a token and is refused; at 500 ms it has 1 and is allowed once. The 9.5 s up to 10000
    // ms would bring 19 tokens, but the bucket holds 3, so the fourth call there fails.
    SourceLimiter limiter({3, 2, 4096});
    const Clock::time_point start{};
    struct Row {
        std::chrono::milliseconds at;
        std::string_view source;
        bool allowed;
    };
    const std::vector<Row> rows = {
        {0ms, "a", true},      {0ms, "a", true},     {0ms, "a", true}, // the burst
        {0ms, "a", false},                                             // spent
        {0ms, "b", true},                                              // another source is apart
        {100ms, "a", false},                                           // a fifth of a token back
        {500ms, "a", true},                                            // one token back
        {500ms, "a", false},                                           // and spent
        {10000ms, "a", true},  {10000ms, "a", true}, {10000ms, "a", true}, // refilled to burst
        {10000ms, "a", false},                                             // not beyond it
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.source) + " at " + std::to_string(row.at.count()) + " ms");
        EXPECT_EQ(limiter.Allow(row.source, start + row.at), row.allowed);
    }
}

TEST(SourceLimiter, AFullTableForgetsIdleSourcesAndRefusesNewOnesWhileAllAreBusy) {
    using Clock = SourceLimiter::Clock;
    // A burst of 2, 1 token per second and room for two sources. Source a keeps 0.1 of a token
    // after its second call at 100 ms and is full again at 2 s, so by 3 s its place can go to c.
    SourceLimiter limiter({2, 1, 2});
    const Clock::time_point start{};
    EXPECT_TRUE(limiter.Allow("a", start));
    EXPECT_TRUE(limiter.Allow("b", start));
    EXPECT_FALSE(limiter.Allow("c", start)) << "both known sources are still counted";
    EXPECT_TRUE(limiter.Allow("a", start + 100ms)) << "a known source still has its bucket";
    // After two seconds every bucket is full again, so their sources can be forgotten.
    EXPECT_TRUE(limiter.Allow("c", start + 3s));
}

class AliveResponderRunning : public testing::Test {
protected:
    // Run blocks until Stop, hence the second thread. Tests use Port() without waiting for Run to
    // begin, so the port has to be bound by the constructor already; a probe sent early then waits
    // in the socket's buffer.
    void SetUp() override {
        running_ = std::async(std::launch::async, [this] { return responder_.Run(); });
    }

    void TearDown() override {
        responder_.Stop();
        ASSERT_EQ(running_.wait_for(ExitPatience), std::future_status::ready);
        EXPECT_FALSE(running_.get());
    }

    // These cases send many probes from one address within milliseconds; the limit on a source
    // has tests of its own.
    AliveResponder responder_{0, SourceLimiter::Limits{1000, 1000, 16}};
    // Declared after responder_ and so destroyed before it: a future from std::async waits for its
    // thread in the destructor, which keeps the responder alive for as long as Run uses it.
    std::future<std::error_code> running_;
};

TEST_F(AliveResponderRunning, WrongPayloadsGetNoAnswer) {
    const std::vector<std::string> wrongPayloads = {
        "",                               // empty
        "ZOLT_alive_chec",                // one byte short
        ProbeText + "\n",                 // line end after the text
        ProbeText + std::string(1, '\0'), // zero byte after the text
        "zolt_alive_check",               // other letter case
        ProbeText + ProbeText,            // the text twice
        std::string(8000, 'Z'),           // large: no amplification either way
    };
    for (const std::string& payload : wrongPayloads) {
        SCOPED_TRACE(testing::PrintToString(payload.substr(0, 40)));
        // A new socket for each payload, so that a late answer to one cannot be taken for an
        // answer to the next.
        const LoopbackSocket client;
        // A right probe after the wrong one proves the responder is alive; were the wrong one
        // answered, its answer would come first.
        ASSERT_TRUE(client.SendTo(responder_.Port(), payload));
        ASSERT_TRUE(client.SendTo(responder_.Port(), ProbeText));
        const auto answer = client.Receive(AnswerPatience);
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(answer->payload, ProbeText);
        EXPECT_EQ(answer->senderPort, responder_.Port());
        EXPECT_FALSE(client.Receive(SilencePeriod).has_value());
    }
}

class AliveResponderFamilies : public AliveResponderRunning,
                               public testing::WithParamInterface<const char*> {};

TEST_P(AliveResponderFamilies, AnswersTheSenderOnBothFamilies) {
    std::optional<LoopbackSocket> client;
    try {
        client.emplace(0, GetParam());
    } catch (const std::system_error& error) {
        GTEST_SKIP() << "no loopback for this family: " << error.what();
    }
    // A second socket on the same address, which hears something only if the answer goes astray
    // instead of to the sender's port.
    const LoopbackSocket bystander(0, GetParam());
    ASSERT_TRUE(client->SendTo(responder_.Port(), ProbeText));
    const auto answer = client->Receive(AnswerPatience);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->payload, ProbeText);
    EXPECT_FALSE(bystander.Receive(SilencePeriod).has_value());
}

INSTANTIATE_TEST_SUITE_P(Loopback, AliveResponderFamilies, testing::Values("127.0.0.1", "::1"),
                         [](const testing::TestParamInfo<const char*>& family) {
                             // Test names may hold only letters, digits and underscores, so the
                             // addresses themselves will not do. The index follows the order of
                             // Values above: 0 is 127.0.0.1.
                             return std::string(family.index == 0 ? "IPv4" : "IPv6");
                         });

TEST(AliveResponderStop, BeforeRunMakesRunReturnAtOnce) {
    AliveResponder responder(0);
    // A stop request that arrives early has to be kept; were it lost, Run would wait for another
    // one and the check below would run into its time-out.
    responder.Stop();
    auto running = std::async(std::launch::async, [&responder] { return responder.Run(); });
    ASSERT_EQ(running.wait_for(ExitPatience), std::future_status::ready);
    EXPECT_FALSE(running.get());
}

TEST(AliveResponderProgram, AnswersOnTheGivenPortAndExitsCleanlyOnStopSignals) {
    struct Row {
        int signalNumber;
        const char* portOption; // both spellings of the option
    };
    for (const Row& row : {Row{SIGTERM, "--port"}, Row{SIGINT, "--port="}}) {
        SCOPED_TRACE(strsignal(row.signalNumber));
        const std::uint16_t port = LoopbackSocket::FreePort();
        const std::string option = row.portOption;
        AliveProcess program(option.ends_with('=')
                                 ? std::vector<std::string>{option + std::to_string(port)}
                                 : std::vector<std::string>{option, std::to_string(port)});
        ASSERT_TRUE(program.WaitUntilListening(ResponderStartTime)) << program.Errors();

        const LoopbackSocket client;
        ASSERT_TRUE(client.SendTo(port, ProbeText));
        const auto answer = client.Receive(AnswerPatience);
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(answer->payload, ProbeText);

        program.Signal(row.signalNumber);
        // Exit code 0 shows that the program handled the signal: the default action of SIGTERM and
        // SIGINT would have ended it without an exit code of its own.
        EXPECT_EQ(program.WaitForExit(ExitPatience), 0) << program.Errors();
    }
}

TEST(AliveResponderProgram, TakenPortIsReportedWithItsNumber) {
    const std::uint16_t port = LoopbackSocket::FreePort();
    AliveProcess first({"--port", std::to_string(port)});
    ASSERT_TRUE(first.WaitUntilListening(ResponderStartTime)) << first.Errors();

    AliveProcess second({"--port", std::to_string(port)});
    const std::optional<int> exitCode = second.WaitForExit(ExitPatience);
    ASSERT_TRUE(exitCode.has_value()) << "the second responder did not give up";
    EXPECT_NE(*exitCode, 0);
    const std::string errors = second.Errors();
    EXPECT_NE(errors.find("port " + std::to_string(port)), std::string::npos) << errors;
    EXPECT_NE(errors.find("already in use"), std::string::npos) << errors;
}

TEST(AliveResponderProgram, BadArgumentsAreExplainedWithExitCode2) {
    const std::vector<std::vector<std::string>> rows = {
        {"--port"},          // value missing
        {"--port", "abc"},   // not a number
        {"--port", "0"},     // below the range
        {"--port", "65536"}, // above the range
        {"--port=-1"},       // negative
        {"--port", "59 00"}, // blank inside
        {"--bogus"},         // unknown option
        {"5900"},            // a bare word
    };
    for (const auto& arguments : rows) {
        SCOPED_TRACE(testing::PrintToString(arguments));
        AliveProcess program(arguments);
        // A program that accepted its arguments would go on serving and still run when the wait
        // ends, so it would fail here too.
        EXPECT_EQ(program.WaitForExit(ExitPatience), 2);
        EXPECT_NE(program.Errors().find("corvisto-alive: "), std::string::npos);
        EXPECT_EQ(program.Output(), "");
    }
}

TEST(AliveResponderProgram, HelpPrintsTheUsage) {
    AliveProcess program({"--help"});
    EXPECT_EQ(program.WaitForExit(ExitPatience), 0);
    const std::string output = program.Output();
    EXPECT_NE(output.find("Usage: corvisto-alive [--port N]"), std::string::npos) << output;
    EXPECT_EQ(program.Errors(), "");
}

namespace {

// The kernel writes this file as pairs of lines, names above values, so both are read together and
// walked in step: "Udp: InDatagrams" over "Udp: 42" gives 42. The result is -1 when the counter is
// not found.
long UdpDatagramsReceived() {
    std::ifstream snmp("/proc/net/snmp");
    std::string header;
    std::string values;
    while (std::getline(snmp, header) && std::getline(snmp, values)) {
        if (header.rfind("Udp:", 0) == 0) {
            std::istringstream names(header);
            std::istringstream numbers(values);
            std::string name;
            std::string number;
            while (names >> name && numbers >> number) {
                if (name == "InDatagrams") {
                    return std::stol(number);
                }
            }
        }
    }
    return -1;
}

// Sends the probe to port "to" with the source port "from" written by hand, as a forger would.
bool SendForged(std::uint16_t from, std::uint16_t to) {
    // A raw socket lets the sender write the UDP header itself, while the kernel still adds the IP
    // header. It needs CAP_NET_RAW; without it the function returns false.
    const int fd = socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_UDP);
    if (fd < 0) {
        return false;
    }
    // Room for the 8 header bytes comes first, then the 16 bytes of text, so the length field says
    // 24. The header is copied in last, once the length is known. Its checksum stays 0, which over
    // IPv4 means that none was computed.
    std::string packet(sizeof(udphdr), '\0');
    packet += ProbeText;
    udphdr header{};
    header.source = htons(from);
    header.dest = htons(to);
    header.len = htons(static_cast<std::uint16_t>(packet.size()));
    std::memcpy(packet.data(), &header, sizeof(header));
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool sent =
        sendto(fd, packet.data(), packet.size(), 0, reinterpret_cast<const sockaddr*>(&target),
               sizeof(target)) == static_cast<ssize_t>(packet.size());
    close(fd);
    return sent;
}

} // namespace

TEST(AliveResponderLoop, AForgedSenderStartsNoLoopThatLasts) {
    const PrivateNetwork::Outcome outcome = PrivateNetwork::Run(
        [](std::string& report) {
            // The ports of the reported case; the namespace has them free.
            AliveResponder first(25900);
            AliveResponder second(25901);
            std::thread firstRunning([&] { first.Run(); });
            std::thread secondRunning([&] { second.Run(); });
            const long before = UdpDatagramsReceived();
            // The first responder sees a probe from the second's port and answers there; the
            // second sees the exact text from port 25900, neither a system port nor its own, and
            // answers back. With one port number for both, ShouldAnswer would refuse at once.
            const bool forged = SendForged(second.Port(), first.Port());
            std::this_thread::sleep_for(1s);
            const long afterOneSecond = UdpDatagramsReceived();
            std::this_thread::sleep_for(1s);
            const long afterTwoSeconds = UdpDatagramsReceived();
            first.Stop();
            second.Stop();
            firstRunning.join();
            secondRunning.join();
            report = "forged sent: " + std::to_string(forged) +
                     ", datagrams in the first second: " + std::to_string(afterOneSecond - before) +
                     ", in the second: " + std::to_string(afterTwoSeconds - afterOneSecond);
            // Three datagrams are the forged one, the first answer and the answer to that, so
            // fewer would mean that no loop arose and the test proved nothing. In the next second
            // at most 10 may arrive, far fewer than an unlimited loop would pass.
            const bool started = afterOneSecond - before >= 3;
            const bool trickle = afterTwoSeconds - afterOneSecond <= 10;
            return forged && started && trickle ? 0 : 1;
        },
        30s);
    // Without an exit code there is no verdict to check, so the test is skipped with the report as
    // its reason.
    if (!outcome.exitCode) {
        GTEST_SKIP() << outcome.report;
    }
    EXPECT_EQ(outcome.exitCode, 0) << outcome.report;
}

#include "AliveResponder.h"

#include "AliveProcess.h"
#include "LoopbackSocket.h"

#include <chrono>
#include <csignal>
#include <future>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <system_error>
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

class AliveResponderRunning : public testing::Test {
protected:
    void SetUp() override {
        running_ = std::async(std::launch::async, [this] { return responder_.Run(); });
    }

    void TearDown() override {
        responder_.Stop();
        ASSERT_EQ(running_.wait_for(ExitPatience), std::future_status::ready);
        EXPECT_FALSE(running_.get());
    }

    AliveResponder responder_{0};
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
    const LoopbackSocket bystander(0, GetParam());
    ASSERT_TRUE(client->SendTo(responder_.Port(), ProbeText));
    const auto answer = client->Receive(AnswerPatience);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->payload, ProbeText);
    EXPECT_FALSE(bystander.Receive(SilencePeriod).has_value());
}

INSTANTIATE_TEST_SUITE_P(Loopback, AliveResponderFamilies, testing::Values("127.0.0.1", "::1"),
                         [](const testing::TestParamInfo<const char*>& family) {
                             return std::string(family.index == 0 ? "IPv4" : "IPv6");
                         });

TEST(AliveResponderStop, BeforeRunMakesRunReturnAtOnce) {
    AliveResponder responder(0);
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

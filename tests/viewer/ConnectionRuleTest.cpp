// The rule of a session that is not connected, walked step by step on a clock of the test's own.
#include "ConnectionRule.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using Action = ConnectionRule::Action;
using Phase = ConnectionRule::Phase;
using State = ConnectionRule::State;

const ConnectionRule::Clock::time_point Opened{1000s};

// Drives rule through failed attempts, each answered by failure, and returns the waits seen.
std::vector<std::chrono::seconds>
Waits(ConnectionRule& rule, ConnectionRule::Clock::time_point& now, int attempts, State failure) {
    std::vector<std::chrono::seconds> waits;
    for (int i = 0; i < attempts; ++i) {
        const std::optional<ConnectionRule::Clock::time_point> due = rule.NextAttempt();
        if (!due)
            break;
        waits.push_back(std::chrono::duration_cast<std::chrono::seconds>(*due - now));
        EXPECT_EQ(rule.Due(*due - 1ms), Action::None) << "not before its time";
        now = *due;
        EXPECT_EQ(rule.Due(now), Action::Connect);
        EXPECT_EQ(rule.Current(), Phase::Connecting);
        EXPECT_EQ(rule.Due(now), Action::None) << "one attempt at a time";
        rule.Reported(State::Connecting, now);
        now += 100ms;
        rule.Reported(failure, now);
    }
    return waits;
}

TEST(ConnectionRuleTest, ADroppedSessionTriesAgainWithGrowingWaitsForAsLongAsItIsOpen) {
    ConnectionRule rule(Opened);
    auto now = Opened;
    rule.Reported(State::Connecting, now);
    EXPECT_EQ(rule.Current(), Phase::Connecting);
    now += 2s;
    rule.Reported(State::Connected, now);
    EXPECT_EQ(rule.Current(), Phase::Connected);

    now += 10min;
    rule.Reported(State::Lost, now);
    EXPECT_EQ(rule.Current(), Phase::Waiting);
    EXPECT_EQ(rule.Attempt(), 1);
    // A server that restarts refuses until it listens again.
    const auto waits = Waits(rule, now, 9, State::Refused);
    EXPECT_EQ(waits, (std::vector<std::chrono::seconds>{1s, 2s, 4s, 8s, 16s, 30s, 30s, 30s, 30s}));
    EXPECT_EQ(rule.Current(), Phase::Waiting) << "long past the first connection's limit";
    EXPECT_EQ(rule.Attempt(), 10);

    // Back: the next drop starts from one second again.
    ASSERT_EQ(rule.Due(*rule.NextAttempt()), Action::Connect);
    rule.Reported(State::Connected, now);
    EXPECT_EQ(rule.Attempt(), 0);
    rule.Reported(State::Lost, now);
    EXPECT_EQ(*rule.NextAttempt() - now, 1s);
}

TEST(ConnectionRuleTest, AFirstConnectionThatFindsNoServerGivesUpAfterItsLimit) {
    ConnectionRule rule(Opened);
    auto now = Opened + 1s;
    rule.Reported(State::Unreachable, now);
    ASSERT_EQ(rule.Current(), Phase::Waiting);
    const auto waits = Waits(rule, now, 20, State::Unreachable);
    EXPECT_EQ(rule.Current(), Phase::Stopped);
    EXPECT_TRUE(rule.GaveUp());
    EXPECT_FALSE(rule.NextAttempt().has_value());
    EXPECT_GE(now - Opened, ConnectionRule::FirstConnectionLimit);
    EXPECT_LT(now - Opened, ConnectionRule::FirstConnectionLimit + ConnectionRule::MaxWait + 1s);
    EXPECT_EQ(rule.Due(now + 1h), Action::None);
    EXPECT_EQ(rule.ReachabilityReturned(now), Action::None) << "given up is given up";

    // The user's own try starts the count anew.
    EXPECT_EQ(rule.ReconnectRequested(now), Action::Connect);
    EXPECT_FALSE(rule.GaveUp());
    rule.Reported(State::Unreachable, now + 1s);
    EXPECT_EQ(rule.Current(), Phase::Waiting);
    EXPECT_EQ(rule.Attempt(), 1);
}

TEST(ConnectionRuleTest, AHostThatRefusesAFirstConnectionStopsAtOnce) {
    ConnectionRule rule(Opened);
    rule.Reported(State::Connecting, Opened);
    rule.Reported(State::Refused, Opened + 10ms);
    EXPECT_EQ(rule.Current(), Phase::Stopped);
    EXPECT_FALSE(rule.GaveUp()) << "refused is not given up";
    EXPECT_EQ(rule.Due(Opened + 1h), Action::None);
    EXPECT_EQ(rule.ReconnectRequested(Opened + 1min), Action::Connect);
}

TEST(ConnectionRuleTest, WhatEndsTheTriesByThemselves) {
    struct Row {
        const char* why;
        State state;
        Phase phase;
    };
    const Row rows[] = {
        // Servers lock an address out after a few failed logins: the user is asked instead.
        {"a refused password", State::AuthenticationFailed, Phase::AskingPassword},
        {"a refused certificate", State::CertificateRefused, Phase::Stopped},
        {"refused encryption", State::EncryptionRefused, Phase::Stopped},
        // A server that failed the handshake counts it against the address too.
        {"a failed handshake", State::Failed, Phase::Stopped},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        for (const bool afterDrop : {false, true}) {
            ConnectionRule rule(Opened);
            auto now = Opened;
            if (afterDrop) {
                rule.Reported(State::Connected, now);
                rule.Reported(State::Lost, now);
                ASSERT_EQ(rule.Due(now + 1s), Action::Connect);
                now += 1s;
            }
            rule.Reported(row.state, now);
            EXPECT_EQ(rule.Current(), row.phase) << afterDrop;
            EXPECT_FALSE(rule.NextAttempt().has_value());
            EXPECT_EQ(rule.Due(now + 1h), Action::None);
            EXPECT_EQ(rule.ReachabilityReturned(now), Action::None);
            // A late report of another kind does not start the tries again.
            rule.Reported(State::Unreachable, now);
            EXPECT_EQ(rule.Current(), row.phase);
        }
    }
}

TEST(ConnectionRuleTest, ARefusedPasswordIsAskedForAndTheGivenOneTriedOnce) {
    ConnectionRule rule(Opened);
    rule.Reported(State::AuthenticationFailed, Opened);
    ASSERT_EQ(rule.Current(), Phase::AskingPassword);
    EXPECT_EQ(rule.PasswordGiven(Opened + 5s), Action::Connect);
    EXPECT_EQ(rule.Current(), Phase::Connecting);
    EXPECT_EQ(rule.PasswordGiven(Opened + 5s), Action::None) << "not asked";
    rule.Reported(State::AuthenticationFailed, Opened + 6s);
    EXPECT_EQ(rule.Current(), Phase::AskingPassword) << "asked again";
    rule.PasswordCancelled();
    EXPECT_EQ(rule.Current(), Phase::Stopped);
    EXPECT_EQ(rule.Due(Opened + 1h), Action::None);
    EXPECT_EQ(rule.ReconnectRequested(Opened + 1h), Action::Connect)
        << "Reconnect tries the stored password again";
}

TEST(ConnectionRuleTest, DuringAWaitTheUserOrTheCardsReachabilityTryAtOnce) {
    for (const bool byUser : {true, false}) {
        ConnectionRule rule(Opened);
        rule.Reported(State::Connected, Opened);
        rule.Reported(State::Lost, Opened);
        EXPECT_EQ(rule.ReconnectRequested(Opened), Action::Connect) << "already connecting";
        rule.Reported(State::Unreachable, Opened + 1s);
        ASSERT_EQ(rule.Current(), Phase::Waiting);
        ASSERT_EQ(*rule.NextAttempt(), Opened + 3s);
        const Action action = byUser ? rule.ReconnectRequested(Opened + 1500ms)
                                     : rule.ReachabilityReturned(Opened + 1500ms);
        EXPECT_EQ(action, Action::Connect) << byUser;
        EXPECT_EQ(rule.Due(Opened + 3s), Action::None) << "the wait is over";
        EXPECT_EQ(rule.ReachabilityReturned(Opened + 2s), Action::None) << "while connecting";
        rule.Reported(State::Unreachable, Opened + 2s);
        EXPECT_EQ(rule.Attempt(), 3) << "the count goes on";
        EXPECT_EQ(*rule.NextAttempt(), Opened + 6s);
    }
    ConnectionRule connected(Opened);
    connected.Reported(State::Connected, Opened);
    EXPECT_EQ(connected.ReachabilityReturned(Opened), Action::None);
    EXPECT_EQ(connected.ReconnectRequested(Opened), Action::None);
}

TEST(ConnectionRuleTest, ClosingOrTheViewersEndStopsEverything) {
    for (const bool close : {true, false}) {
        ConnectionRule rule(Opened);
        rule.Reported(State::Connected, Opened);
        rule.Reported(State::Lost, Opened);
        ASSERT_EQ(rule.Current(), Phase::Waiting);
        if (close)
            rule.Close();
        else
            rule.ViewerEnded();
        const Phase phase = close ? Phase::Closed : Phase::ViewerEnded;
        EXPECT_EQ(rule.Current(), phase);
        EXPECT_EQ(rule.Due(Opened + 1h), Action::None);
        EXPECT_EQ(rule.ReachabilityReturned(Opened), Action::None);
        EXPECT_EQ(rule.ReconnectRequested(Opened), Action::None);
        // Reports still under way change nothing.
        rule.Reported(State::Connected, Opened);
        EXPECT_EQ(rule.Current(), phase);
    }
}

} // namespace

#include "ConnectionRule.h"

#include <algorithm>

ConnectionRule::ConnectionRule(Clock::time_point opened)
    : opened_(opened) {}

ConnectionRule::Action ConnectionRule::Reported(State state, Clock::time_point now) {
    // Reports still under way when the user closed, or from a viewer that is ending, change
    // nothing; nor do those of an attempt the rule did not start while it waits or asks.
    if (phase_ == Phase::Closed || phase_ == Phase::ViewerEnded)
        return Action::None;
    switch (state) {
    case State::Connecting:
        if (phase_ == Phase::Connected)
            phase_ = Phase::Connecting;
        return Action::None;
    case State::Connected:
        phase_ = Phase::Connected;
        everConnected_ = true;
        attempt_ = 0;
        gaveUp_ = false;
        return Action::None;
    case State::Lost:
    case State::Refused:
    case State::Unreachable:
        if (phase_ != Phase::Connecting && phase_ != Phase::Connected)
            return Action::None;
        // A host that refuses a first connection is up and serves nothing there: trying again
        // would change nothing. One that was connected is likely restarting its server.
        if (!everConnected_ && state == State::Refused) {
            phase_ = Phase::Stopped;
            return Action::None;
        }
        // A first connection keeps trying while the machine may still be booting.
        if (!everConnected_ && now - opened_ >= FirstConnectionLimit) {
            phase_ = Phase::Stopped;
            gaveUp_ = true;
            return Action::None;
        }
        Wait(now);
        return Action::None;
    case State::AuthenticationFailed:
        phase_ = Phase::AskingPassword;
        return Action::None;
    case State::Failed:
    case State::CertificateRefused:
    case State::EncryptionRefused:
        phase_ = Phase::Stopped;
        return Action::None;
    }
    return Action::None;
}

void ConnectionRule::Wait(Clock::time_point now) {
    ++attempt_;
    // 1, 2, 4 ... seconds before attempts 1, 2, 3 ..., never more than MaxWait.
    const int doublings = std::min(attempt_ - 1, 5);
    const auto wait = std::min<std::chrono::seconds>(std::chrono::seconds(1 << doublings), MaxWait);
    nextAttempt_ = now + wait;
    phase_ = Phase::Waiting;
}

void ConnectionRule::ViewerEnded() {
    if (phase_ != Phase::Closed)
        phase_ = Phase::ViewerEnded;
}

ConnectionRule::Action ConnectionRule::ConnectNow() {
    phase_ = Phase::Connecting;
    return Action::Connect;
}

ConnectionRule::Action ConnectionRule::ReconnectRequested(Clock::time_point now) {
    switch (phase_) {
    case Phase::Waiting:
        return ConnectNow();
    case Phase::Stopped:
    case Phase::AskingPassword:
        // A try the user asked for starts the count anew, the first connection's time limit
        // among it.
        opened_ = now;
        attempt_ = 0;
        gaveUp_ = false;
        return ConnectNow();
    default:
        return Action::None;
    }
}

ConnectionRule::Action ConnectionRule::PasswordGiven(Clock::time_point now) {
    if (phase_ != Phase::AskingPassword)
        return Action::None;
    return ReconnectRequested(now);
}

void ConnectionRule::PasswordCancelled() {
    if (phase_ == Phase::AskingPassword)
        phase_ = Phase::Stopped;
}

ConnectionRule::Action ConnectionRule::ReachabilityReturned(Clock::time_point) {
    return phase_ == Phase::Waiting ? ConnectNow() : Action::None;
}

ConnectionRule::Action ConnectionRule::Due(Clock::time_point now) {
    if (phase_ != Phase::Waiting || now < nextAttempt_)
        return Action::None;
    return ConnectNow();
}

void ConnectionRule::Close() {
    phase_ = Phase::Closed;
}

std::optional<ConnectionRule::Clock::time_point> ConnectionRule::NextAttempt() const {
    if (phase_ != Phase::Waiting)
        return std::nullopt;
    return nextAttempt_;
}

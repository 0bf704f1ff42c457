#pragma once

#include "ConnectionMessage.h"

#include <chrono>
#include <optional>

// What a session's connection does next, whatever its viewer reported and whatever the user did:
// the one rule of a session that is not connected. It holds no timer and no window: the session
// tab feeds it the viewer's reports, the user's choices, the card's reachability and the clock,
// and carries out what it answers.
//
// A session that was connected and lost its connection tries again by itself, after waits of 1,
// 2, 4 ... seconds, at most MaxWait, for as long as the tab is open; so does a first connection
// whose host did not answer, for FirstConnectionLimit from the tab's opening, after which it gives
// up, whereas one that a host refused stops at once. A refused password asks the user (it is never
// retried by itself: servers lock an address out after a few failed logins), and a handshake that
// failed, a refused certificate or refused encryption stop the tries, as does closing. The card's
// reachability coming back during a wait tries at once. Plain values only; UI thread.
class ConnectionRule {
public:
    using Clock = std::chrono::steady_clock;
    using State = ConnectionMessage::State;

    static constexpr std::chrono::seconds MaxWait{30};
    static constexpr std::chrono::seconds FirstConnectionLimit{120};

    enum class Phase {
        // An attempt runs (the first one, or attempt Attempt()).
        Connecting,
        Connected,
        // Waiting until NextAttempt() for attempt Attempt().
        Waiting,
        // The server refused the password: the user is asked for another one.
        AskingPassword,
        // No more tries by themselves: the reason stands with "Reconnect" and "Close".
        Stopped,
        // The viewer process has ended: only a new viewer can connect.
        ViewerEnded,
        Closed,
    };
    // What the caller is to do now.
    enum class Action { None, Connect };

    explicit ConnectionRule(Clock::time_point opened);

    Action Reported(State state, Clock::time_point now);
    void ViewerEnded();
    // "Reconnect" or "Reconnect now".
    Action ReconnectRequested(Clock::time_point now);
    // The user gave a password in answer to AskingPassword.
    Action PasswordGiven(Clock::time_point now);
    void PasswordCancelled();
    // The session's card shows its server reachable again.
    Action ReachabilityReturned(Clock::time_point now);
    // The time of NextAttempt() has come (or passed).
    Action Due(Clock::time_point now);
    void Close();

    Phase Current() const { return phase_; }
    // The attempt running or waited for, counted from 1 after the first connection's attempt.
    int Attempt() const { return attempt_; }
    // While Waiting, when the next attempt is due.
    std::optional<Clock::time_point> NextAttempt() const;
    // Stopped because the first connection found no server for FirstConnectionLimit.
    bool GaveUp() const { return gaveUp_; }
    bool EverConnected() const { return everConnected_; }

private:
    Action ConnectNow();
    void Wait(Clock::time_point now);

    Clock::time_point opened_;
    Phase phase_ = Phase::Connecting;
    int attempt_ = 0;
    Clock::time_point nextAttempt_{};
    bool everConnected_ = false;
    bool gaveUp_ = false;
};

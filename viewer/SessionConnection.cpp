#include "SessionConnection.h"

#include "ConnectionNotice.h"
#include "ViewerProcess.h"

#include <cmath>

namespace {

// Often enough that an attempt starts well within a second of its time.
constexpr int TickMs = 200;

} // namespace

SessionConnection::SessionConnection(ViewerProcess& viewer, ConnectionNotice& notice,
                                     QObject* parent)
    : QObject(parent)
    , viewer_(viewer)
    , notice_(notice)
    , rule_(Now()) {
    ticker_.setInterval(TickMs);
    connect(&ticker_, &QTimer::timeout, this, &SessionConnection::Tick);
    connect(&viewer_, &ViewerProcess::Reported, this, &SessionConnection::OnReport);
    connect(&notice_, &ConnectionNotice::ReconnectClicked, this, &SessionConnection::OnReconnect);
    connect(&notice_, &ConnectionNotice::CloseClicked, this, &SessionConnection::CloseRequested);
    connect(&notice_, &ConnectionNotice::PasswordEntered, this, &SessionConnection::OnPassword);
    connect(&notice_, &ConnectionNotice::PasswordCancelled, this,
            &SessionConnection::OnPasswordCancelled);
}

ConnectionRule::Clock::time_point SessionConnection::Now() {
    return ConnectionRule::Clock::now();
}

void SessionConnection::OnReport(const ConnectionMessage::StateReport& report) {
    // The tunnel's words and the viewer's reports come on separate pipes: ssh's line about this
    // attempt may be read before the viewer's word that the attempt began, so only a connection
    // made, or a new attempt of the rule's own (Carry), makes them stale.
    if (report.state == ConnectionMessage::State::Connected)
        cause_.clear();
    else if (report.state != ConnectionMessage::State::Connecting)
        reason_ = cause_.isEmpty() ? report.text : cause_;
    userAsked_ = report.userAsked;
    const bool wasConnected = rule_.Current() == ConnectionRule::Phase::Connected;
    Carry(rule_.Reported(report.state, Now()));
    const bool connected = rule_.Current() == ConnectionRule::Phase::Connected;
    if (connected != wasConnected)
        Q_EMIT ConnectedChanged(connected);
}

void SessionConnection::SetUser(const QString& user) {
    user_ = user;
}

void SessionConnection::SetPasswordSavable(bool savable) {
    passwordSavable_ = savable;
}

void SessionConnection::ViewerEnded(const QString& reason) {
    reason_ = reason;
    rule_.ViewerEnded();
    Show();
}

void SessionConnection::SetCause(const QString& cause) {
    cause_ = cause;
    const ConnectionRule::Phase phase = rule_.Current();
    if (phase == ConnectionRule::Phase::Connecting || phase == ConnectionRule::Phase::Connected)
        return;
    reason_ = cause;
    Show();
}

void SessionConnection::ReachabilityReturned() {
    Carry(rule_.ReachabilityReturned(Now()));
}

void SessionConnection::Close() {
    rule_.Close();
    Show();
}

void SessionConnection::OnReconnect() {
    if (rule_.Current() == ConnectionRule::Phase::ViewerEnded) {
        Q_EMIT RestartRequested();
        return;
    }
    Carry(rule_.ReconnectRequested(Now()));
}

void SessionConnection::OnPassword(const QString& user, const QString& password, bool save) {
    ConnectionMessage::Connect request;
    request.password = password;
    if (userAsked_) {
        request.user = user;
        user_ = user;
    }
    if (save)
        Q_EMIT PasswordToSave(user_, password);
    Carry(rule_.PasswordGiven(Now()), request);
}

void SessionConnection::OnPasswordCancelled() {
    rule_.PasswordCancelled();
    Show();
}

void SessionConnection::Carry(ConnectionRule::Action action,
                              const ConnectionMessage::Connect& request) {
    if (action == ConnectionRule::Action::Connect) {
        cause_.clear();
        Q_EMIT Attempting();
    }
    if (action == ConnectionRule::Action::Connect && !viewer_.Send(request)) {
        // A viewer that takes no request is ending; its end is reported.
        rule_.ViewerEnded();
    }
    Show();
}

void SessionConnection::Tick() {
    const ConnectionRule::Action action = rule_.Due(Now());
    if (action != ConnectionRule::Action::None)
        Carry(action);
    else
        Show();
}

void SessionConnection::Show() {
    using Phase = ConnectionRule::Phase;
    const Phase phase = rule_.Current();
    if (phase == Phase::Waiting)
        ticker_.start();
    else
        ticker_.stop();
    switch (phase) {
    case Phase::Connecting:
        // An attempt of its own keeps the box, so that "Reconnect now" and "Close" stay within
        // reach until it has connected.
        if (rule_.Attempt() == 0)
            notice_.Retract();
        else
            notice_.ShowWaiting(
                u"%1\nReconnecting (attempt %2)..."_qs.arg(reason_).arg(rule_.Attempt()));
        return;
    case Phase::Connected:
    case Phase::Closed:
        notice_.Retract();
        return;
    case Phase::Waiting: {
        const auto left = *rule_.NextAttempt() - Now();
        const auto seconds =
            static_cast<long long>(std::ceil(std::chrono::duration<double>(left).count() - 1e-3));
        notice_.ShowWaiting(u"%1\nReconnecting in %2 s (attempt %3)"_qs.arg(reason_)
                                .arg(std::max(seconds, 0LL))
                                .arg(rule_.Attempt()));
        return;
    }
    case Phase::AskingPassword:
        notice_.ShowPasswordPrompt(reason_, userAsked_, user_, passwordSavable_);
        return;
    case Phase::Stopped:
        notice_.ShowFailure(
            rule_.GaveUp()
                ? u"%1\nNo server answered for two minutes: no further attempts."_qs.arg(reason_)
                : reason_);
        return;
    case Phase::ViewerEnded:
        notice_.ShowFailure(reason_);
        return;
    }
}

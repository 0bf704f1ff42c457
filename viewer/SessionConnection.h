#pragma once

#include "ConnectionMessage.h"
#include "ConnectionRule.h"

#include <QObject>
#include <QString>
#include <QTimer>

class ConnectionNotice;
class ViewerProcess;

// Carries out ConnectionRule for one session tab: it takes the viewer's reports of its
// connection, shows the tab's notice (why, the wait before the next attempt, the password
// prompt) and asks the viewer to connect again when the rule says so. The same viewer, and so
// the same window in the same tab, connects again: nothing is started anew while the viewer runs.
//
// The viewer and the notice outlive it (they are the tab's). UI thread only.
class SessionConnection : public QObject {
    Q_OBJECT

public:
    SessionConnection(ViewerProcess& viewer, ConnectionNotice& notice, QObject* parent = nullptr);

    // The session's stored user name, which the password prompt offers again.
    void SetUser(const QString& user);
    // Whether the session has a record that can keep a password (an unsaved session has none);
    // true until said otherwise.
    void SetPasswordSavable(bool savable);

    ConnectionRule::Phase Phase() const { return rule_.Current(); }
    // The viewer has ended (or never started): reason stands with "Reconnect" and "Close".
    void ViewerEnded(const QString& reason);
    // The session's server was seen reachable again.
    void ReachabilityReturned();
    // The tab is closing: no more attempts.
    void Close();
    // The connection failed outside the viewer (the tunnel it runs through, in ssh's words): cause
    // is shown in place of the viewer's own word until the viewer connects again or another
    // attempt begins.
    void SetCause(const QString& cause);

Q_SIGNALS:
    // The notice's "Close".
    void CloseRequested();
    // "Reconnect" once the viewer has ended: a new viewer is to be started.
    void RestartRequested();
    // The user asked for the password to be stored with the session.
    void PasswordToSave(const QString& user, const QString& password);
    // The state the tab shows changed: connected or not.
    void ConnectedChanged(bool connected);
    // The viewer is about to be asked to connect again: what it connects through (a tunnel) is
    // to stand by then.
    void Attempting();

private:
    void OnReport(const ConnectionMessage::StateReport& report);
    void OnReconnect();
    void OnPassword(const QString& user, const QString& password, bool save);
    void OnPasswordCancelled();
    void Carry(ConnectionRule::Action action,
               const ConnectionMessage::Connect& request = ConnectionMessage::Connect{});
    void Tick();
    // Shows what the rule's phase calls for.
    void Show();
    static ConnectionRule::Clock::time_point Now();

    ViewerProcess& viewer_;
    ConnectionNotice& notice_;
    ConnectionRule rule_;
    QString user_;
    QString reason_;
    QString cause_;
    bool userAsked_ = false;
    bool passwordSavable_ = true;
    // Counts the wait down on the notice and starts the attempt when it is due.
    QTimer ticker_;
};

// What a session's tab says when its connection through a tunnel fails: ssh's words about the
// tunnel and the viewer's report of the same attempt come on separate pipes, in either order.
#include "SessionConnection.h"

#include "ConnectionNotice.h"
#include "ViewerProcess.h"

#include <QLabel>
#include <QWidget>
#include <functional>
#include <gtest/gtest.h>
#include <vector>

namespace {

using State = ConnectionMessage::State;

const QString SshSaid =
    QStringLiteral("channel 1: open failed: connect failed: Connection refused");
const QString ViewerSaid = QStringLiteral("VNC server closed connection");

// One session's connection, its viewer a process that never started, whose reports the test makes.
struct Session {
    QWidget panel;
    ViewerProcess viewer;
    ConnectionNotice* notice = new ConnectionNotice(&panel);
    SessionConnection connection{viewer, *notice};

    void Report(State state, const QString& text = {}) {
        Q_EMIT viewer.Reported(ConnectionMessage::StateReport{state, text, false});
    }
    void Ssh() { connection.SetCause(SshSaid); }
    QString Shown() const {
        const auto* label = notice->findChild<QLabel*>(QStringLiteral("lblViewerEnded"));
        return label != nullptr && !notice->isHidden() ? label->text() : QString();
    }
};

TEST(SessionConnectionTest, TheTunnelsWordsStandForTheAttemptTheyCameWithInWhateverOrder) {
    const struct Row {
        const char* order;
        std::function<void(Session&)> steps;
        QString shown;
    } rows[] = {
        {"ssh's line read before the viewer's report that it connects",
         [](Session& s) {
             s.Ssh();
             s.Report(State::Connecting, u"/run/ssh.sock"_qs);
             s.Report(State::Failed, ViewerSaid);
         },
         SshSaid},
        {"ssh's line between the viewer's two reports",
         [](Session& s) {
             s.Report(State::Connecting, u"/run/ssh.sock"_qs);
             s.Ssh();
             s.Report(State::Failed, ViewerSaid);
         },
         SshSaid},
        {"ssh's line after the viewer's failure",
         [](Session& s) {
             s.Report(State::Connecting, u"/run/ssh.sock"_qs);
             s.Report(State::Failed, ViewerSaid);
             s.Ssh();
         },
         SshSaid},
        {"a connection made since: the old words no longer hold",
         [](Session& s) {
             s.Ssh();
             s.Report(State::Connecting, u"/run/ssh.sock"_qs);
             s.Report(State::Connected, u"desktop"_qs);
             s.Report(State::Failed, ViewerSaid);
         },
         ViewerSaid},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.order);
        Session session;
        row.steps(session);
        EXPECT_EQ(session.Shown().toStdString(), row.shown.toStdString());
    }
}

} // namespace

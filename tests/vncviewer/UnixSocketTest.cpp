// A server named by the path of a Unix socket, as the local end of an SSH tunnel is: the
// connection reaches a real Xvnc there, and says which path it could not reach.
#include "RecordedConnection.h"
#include "XvncServer.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

VncConnection::Settings OnSocket(const QString& path, const QByteArray& password = {}) {
    VncConnection::Settings settings;
    settings.host = path;
    settings.password = QString::fromUtf8(password);
    return settings;
}

TEST(UnixSocketTest, AServersSocketIsReachedByItsPath) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString socket = folder.filePath(QStringLiteral("vnc.sock"));
    const QByteArray password = "sock pass";
    XvncServer server(folder.path(), password, QStringLiteral("VncAuth"),
                      {QStringLiteral("-rfbunixpath"), socket});
    ASSERT_TRUE(server.Start()) << server.Errors().toStdString();
    RecordedConnection connection(OnSocket(socket, password));
    ASSERT_TRUE(connection.Reached(VncConnection::State::Connected))
        << connection.DetailOf(VncConnection::State::Failed).toStdString();
    EXPECT_EQ(connection.DetailOf(VncConnection::State::Connecting), socket)
        << "a socket has no port to name";
}

TEST(UnixSocketTest, APathThatIsNoSocketOrTooLongIsNamedInTheFailure) {
    QTemporaryDir folder;
    const QString missing = folder.filePath(QStringLiteral("gone.sock"));
    RecordedConnection absent(OnSocket(missing));
    // Nothing listens there: refused, as a port where no server listens.
    ASSERT_TRUE(absent.Reached(VncConnection::State::Refused));
    EXPECT_EQ(absent.DetailOf(VncConnection::State::Refused),
              QStringLiteral("cannot reach %1 (No such file or directory)").arg(missing));

    const QString tooLong = QStringLiteral("/") + QString(200, u'x');
    RecordedConnection longPath(OnSocket(tooLong));
    ASSERT_TRUE(longPath.Reached(VncConnection::State::Unreachable));
    EXPECT_EQ(longPath.DetailOf(VncConnection::State::Unreachable),
              QStringLiteral("the socket path %1 is too long").arg(tooLong));
}

} // namespace

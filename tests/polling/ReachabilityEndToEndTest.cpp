// The manager watching a real VNC server that has no responder: the card shows that the host is
// up, and some 200 poll passes leave the server willing to let a real viewer in, because the passes
// never open a connection to it.
#include "CardList.h"
#include "SessionCard.h"
#include "SettingsManager.h"
#include "TMainForm.h"
#include "TempFiles.h"
#include "WaitUntil.h"
#include "XvncServer.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <chrono>
#include <memory>

namespace {

using namespace std::chrono_literals;

const QByteArray Password = "Pa55 word";
// A pass about every 10 ms, where the program's own timing waits 15 s between passes: the server
// sees in seconds the passes of most of an hour. Its lock-out counts failures within a span of
// time, so passes this close together would meet it all the sooner.
const PollThread::Timing Quick{200ms, 10ms, 1};
constexpr long Passes = 200;

// Datagrams that came to a UDP port where nothing listens, on the whole machine.
long UdpNoPorts() {
    QFile snmp(u"/proc/net/snmp"_qs);
    if (!snmp.open(QIODevice::ReadOnly))
        return -1;
    // Read whole: the file reports no size, so a stream over it would see its end at once.
    const QStringList lines = QString::fromLatin1(snmp.readAll()).split(u'\n');
    for (qsizetype line = 0; line + 1 < lines.size(); line += 2) {
        const QStringList names = lines[line].split(u' ');
        const qsizetype column = names.indexOf(u"NoPorts"_qs);
        if (names.value(0) == u"Udp:"_qs && column > 0)
            return lines[line + 1].split(u' ').value(column).toLong();
    }
    return -1;
}

int Count(const QString& log, const QString& line) {
    return static_cast<int>(log.count(line));
}

class ReachabilityEndToEnd : public TempFiles {
protected:
    void SetUp() override {
        if (const QString missing = XvncServer::MissingTool(); !missing.isEmpty())
            GTEST_SKIP() << missing.toStdString() << " is not installed";
        if (QStandardPaths::findExecutable(u"vncviewer"_qs).isEmpty())
            GTEST_SKIP() << "TigerVNC's vncviewer is not installed";
        server_ = std::make_unique<XvncServer>(PathOf(u""_qs), Password);
        ASSERT_TRUE(server_->Start()) << server_->Errors().toStdString();
        SettingsManager::SetDefaultFileName(PathOf(u"corvisto-manager.INI"_qs));
        TMainForm::SetPollTiming(Quick);
    }
    void TearDown() override {
        TMainForm::SetPollTiming({});
        SettingsManager::SetDefaultFileName({});
    }

    std::unique_ptr<XvncServer> server_;
};

TEST_F(ReachabilityEndToEnd, APlainVncServerShowsItsHostUpAndStaysOpenToItsUser) {
    {
        SettingsManager settings;
        settings.Session().host = QStringLiteral("127.0.0.1:%1").arg(server_->Port());
        settings.WriteSession(u"plain Xvnc"_qs, {});
    }
    // Whatever connections the server had before the passes are over and logged.
    ASSERT_TRUE(WaitUntil([&] {
        const QString log = server_->Log();
        return Count(log, u"Connections: closed"_qs) == Count(log, u"Connections: accepted"_qs);
    }));
    const qsizetype logBefore = server_->Log().size();
    const long noPortsBefore = UdpNoPorts();
    {
        TMainForm form;
        form.show();
        SessionCard* card = CardList::Instance().Get(u"plain Xvnc"_qs);
        ASSERT_NE(card, nullptr);
        const auto hostUp = [card] {
            return card->ShownReachability() == CardFace::Reachability::HostUp;
        };
        EXPECT_TRUE(WaitUntil(hostUp, 10s));
        EXPECT_EQ(card->Face().ToolTipAt(CardFace::RectOf(CardFace::Zone::Reachability).center()),
                  u"host answers, VNC state unknown: run corvisto-alive there to see it"_qs);
        // The event loop runs meanwhile, as in the program.
        EXPECT_TRUE(WaitUntil([&] { return UdpNoPorts() - noPortsBefore >= Passes; }, 60s))
            << "too few passes reached the server's host: " << UdpNoPorts() - noPortsBefore;
        EXPECT_TRUE(hostUp());
    }
    const QString duringPasses = server_->Log().mid(logBefore);
    EXPECT_FALSE(duringPasses.contains(u"Connections: accepted"_qs))
        << "a pass connected to the VNC server:\n"
        << duringPasses.toStdString();

    QProcess viewer;
    viewer.setProcessChannelMode(QProcess::MergedChannels);
    viewer.start(u"vncviewer"_qs, {u"-passwd"_qs, QDir(PathOf(u""_qs)).filePath(u"passwd"_qs),
                                   QStringLiteral("127.0.0.1::%1").arg(server_->Port())});
    ASSERT_TRUE(viewer.waitForStarted(5000));
    const bool loggedIn = WaitUntil(
        [&] { return server_->Log().mid(logBefore).contains(u"Server default pixel format"_qs); },
        20s);
    viewer.kill();
    viewer.waitForFinished(5000);
    const QString log = server_->Log().mid(logBefore);
    EXPECT_TRUE(loggedIn) << "the viewer did not log in:\n"
                          << log.toStdString()
                          << QString::fromLocal8Bit(viewer.readAll()).toStdString();
    EXPECT_FALSE(log.contains(u"blacklisted"_qs)) << log.toStdString();
}

} // namespace

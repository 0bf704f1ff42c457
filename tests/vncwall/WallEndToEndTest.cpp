#include "HostileServer.h"
#include "LoopbackSocket.h"
#include "ReaderlessPipe.h"
#include "WaitUntil.h"
#include "WallProcess.h"
#include "WallSchedule.h"
#include "XvncServer.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>
#include <memory>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

const QByteArray Password = "wall-pw1";
constexpr int Servers = 10;
constexpr int PeriodMs = 1000;
// Two update periods and the time a server takes to draw and send.
constexpr auto TwoPeriods = 2500ms;

bool Near(quint32 pixel, quint32 wanted) {
    for (int shift : {0, 8, 16}) {
        if (std::abs(static_cast<int>((pixel >> shift) & 0xff) -
                     static_cast<int>((wanted >> shift) & 0xff)) > 24) {
            return false;
        }
    }
    return true;
}

QString Id(int index) {
    return QStringLiteral("tile %1").arg(index);
}

class WallEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const QString missing = XvncServer::MissingTool(); !missing.isEmpty()) {
            GTEST_SKIP() << missing.toStdString();
        }
        ASSERT_TRUE(home_.isValid());
        ASSERT_TRUE(wall_.Start());
        wall_.Send(WallProcess::View(QSize(200, 150), PeriodMs));
    }

    // Starts count servers, each showing a colour of its own.
    void StartServers(int count) {
        for (int index = 0; index < count; ++index) {
            auto server = std::make_unique<XvncServer>(home_.path(), Password);
            ASSERT_TRUE(server->Start()) << server->Errors().toStdString();
            servers_.push_back(std::move(server));
            Paint(index, ColourOf(index));
        }
    }

    static quint32 ColourOf(int index) {
        return 0x102030u * static_cast<quint32>(index + 1) & 0xffffffu;
    }

    void Paint(int index, quint32 colour) {
        const int display = servers_.at(static_cast<std::size_t>(index))->Display();
        ASSERT_EQ(QProcess::execute(QStringLiteral("xsetroot"),
                                    {QStringLiteral("-display"), QStringLiteral(":%1").arg(display),
                                     QStringLiteral("-solid"),
                                     QStringLiteral("#%1").arg(colour, 6, 16, QLatin1Char('0'))}),
                  0);
    }

    void AddTile(int index, const QByteArray& password = Password) {
        wall_.Send(WallProcess::Tile(Id(index),
                                     servers_.at(static_cast<std::size_t>(index))->Port(),
                                     QString::fromLatin1(password)));
    }

    int Accepted(int index) {
        return static_cast<int>(servers_.at(static_cast<std::size_t>(index))
                                    ->Log()
                                    .count(QLatin1String("Connections: accepted")));
    }

    bool Shows(int index, quint32 colour, std::chrono::milliseconds within) {
        return WaitUntil([&] { return Near(wall_.Sample(Id(index)), colour); }, within);
    }

    QTemporaryDir home_;
    std::vector<std::unique_ptr<XvncServer>> servers_;
    WallProcess wall_;
};

TEST_F(WallEndToEndTest, EveryTileShowsItsServerAndFollowsItsChangesWithinTwoPeriods) {
    StartServers(Servers);
    QStringList ids;
    for (int index = 0; index < Servers; ++index) {
        AddTile(index);
        ids.append(Id(index));
    }
    wall_.Send(WallProcess::Visible(ids));
    for (int index = 0; index < Servers; ++index) {
        EXPECT_TRUE(Shows(index, ColourOf(index), 3s))
            << index << ": " << std::hex << wall_.Sample(Id(index)) << " "
            << wall_.Of(Id(index)).states.join(QLatin1Char(' ')).toStdString() << " "
            << wall_.Of(Id(index)).detail.toStdString() << "\n"
            << servers_.at(static_cast<std::size_t>(index))->Log().toStdString();
    }
    EXPECT_EQ(wall_.Of(Id(0)).size, QSize(200, 150));
    for (int index : {1, 4, 9}) {
        Paint(index, 0xf0f0f0u - ColourOf(index));
    }
    for (int index : {1, 4, 9}) {
        EXPECT_TRUE(Shows(index, 0xf0f0f0u - ColourOf(index), TwoPeriods)) << index;
    }
    // At most one picture a period: a second's worth of changes is one picture.
    const int before = wall_.Of(Id(2)).pictures;
    for (int step = 0; step < 10; ++step) {
        Paint(2, 0x010101u * static_cast<quint32>(step * 20));
        WaitUntil([] { return false; }, 100ms);
    }
    EXPECT_LE(wall_.Of(Id(2)).pictures - before, 3);
    EXPECT_EQ(wall_.Malformed(), 0);
}

// TigerVNC counts every login under way from an address as failed until it succeeds, and refuses
// the address from the fifth: twenty tiles of one server must not all log in at once.
TEST_F(WallEndToEndTest, TwentyTilesOfOneServerAllLogIn) {
    StartServers(1);
    QStringList ids;
    for (int index = 0; index < 20; ++index) {
        const QString id = QStringLiteral("same server %1").arg(index);
        wall_.Send(WallProcess::Tile(id, servers_.at(0)->Port(), QString::fromLatin1(Password)));
        ids.append(id);
    }
    wall_.Send(WallProcess::Visible(ids));
    const auto allShown = [&] {
        return std::all_of(ids.cbegin(), ids.cend(),
                           [&](const QString& id) { return Near(wall_.Sample(id), ColourOf(0)); });
    };
    EXPECT_TRUE(WaitUntil(allShown, 3s));
    EXPECT_FALSE(servers_.at(0)->Log().contains(QLatin1String("blacklisted")))
        << servers_.at(0)->Log().toStdString();
}

// A grainy picture goes as Tight's JPEG, which libvncclient decodes into its own frame buffer
// rather than through the drawing hooks: the tile must show it all the same.
TEST_F(WallEndToEndTest, APhotoLikeScreenReachesItsTile) {
    StartServers(1);
    const QString photo = home_.filePath(QStringLiteral("photo.png"));
    ASSERT_EQ(QProcess::execute(QStringLiteral("convert"),
                                {QStringLiteral("-size"), QStringLiteral("600x800"),
                                 QStringLiteral("gradient:#ff2000-#0020ff"),
                                 QStringLiteral("-rotate"), QStringLiteral("-90"),
                                 QStringLiteral("-attenuate"), QStringLiteral("0.4"),
                                 QStringLiteral("+noise"), QStringLiteral("Gaussian"),
                                 QStringLiteral("-depth"), QStringLiteral("8"), photo}),
              0);
    // display sets the root window's background and ends; its exit status says nothing more.
    QProcess::execute(QStringLiteral("display"),
                      {QStringLiteral("-display"),
                       QStringLiteral(":%1").arg(servers_.at(0)->Display()),
                       QStringLiteral("-window"), QStringLiteral("root"), photo});
    AddTile(0);
    wall_.Send(WallProcess::Visible({Id(0)}));
    const auto redLeftBlueRight = [&] {
        const WallProcess::Seen& seen = wall_.Of(Id(0));
        if (seen.size != QSize(200, 150)) {
            return false;
        }
        const auto at = [&](int x) {
            return seen.pixels.at(static_cast<std::size_t>(75 * 200 + x));
        };
        const auto red = [](quint32 pixel) { return static_cast<int>((pixel >> 16) & 0xff); };
        const auto blue = [](quint32 pixel) { return static_cast<int>(pixel & 0xff); };
        return red(at(25)) > 140 && blue(at(25)) < 120 && blue(at(175)) > 140 && red(at(175)) < 120;
    };
    EXPECT_TRUE(WaitUntil(redLeftBlueRight, 3s))
        << std::hex << wall_.Of(Id(0)).pixels.at(75 * 200 + 25) << " "
        << wall_.Of(Id(0)).pixels.at(75 * 200 + 175);
}

TEST_F(WallEndToEndTest, TilesAwayFromTheScreenGetNoUpdatesUntilTheyAreBack) {
    StartServers(2);
    AddTile(0);
    AddTile(1);
    wall_.Send(WallProcess::Visible({Id(0), Id(1)}));
    ASSERT_TRUE(Shows(0, ColourOf(0), 3s));
    ASSERT_TRUE(Shows(1, ColourOf(1), 3s));
    wall_.Send(WallProcess::Visible({Id(1)}));
    WaitUntil([] { return false; }, 200ms);
    const int away = wall_.Of(Id(0)).pictures;
    Paint(0, 0x00ff00u);
    Paint(1, 0x0000ffu);
    EXPECT_TRUE(Shows(1, 0x0000ffu, TwoPeriods));
    EXPECT_FALSE(Shows(0, 0x00ff00u, TwoPeriods));
    EXPECT_EQ(wall_.Of(Id(0)).pictures, away);
    // Back on screen, the paused connection goes on: no new login, the change shows.
    wall_.Send(WallProcess::Visible({Id(0), Id(1)}));
    EXPECT_TRUE(Shows(0, 0x00ff00u, TwoPeriods));
    EXPECT_EQ(Accepted(0), 1) << "one tile: the fixture sees the port listen without a connection";
}

TEST_F(WallEndToEndTest, AHostShownDownGetsNoConnectionUntilItComesUp) {
    StartServers(1);
    AddTile(0);
    wall_.Send(WallProcess::Reachable(Id(0), false));
    wall_.Send(WallProcess::Visible({Id(0)}));
    WaitUntil([] { return false; }, 2s);
    EXPECT_EQ(Accepted(0), 0);
    EXPECT_EQ(wall_.Of(Id(0)).pictures, 0);
    wall_.Send(WallProcess::Reachable(Id(0), true));
    EXPECT_TRUE(Shows(0, ColourOf(0), 3s));
    EXPECT_EQ(Accepted(0), 1);
}

TEST_F(WallEndToEndTest, AWrongPasswordShowsOnTheTileAndIsNotTriedAgain) {
    StartServers(1);
    AddTile(0, "wrong-pw");
    wall_.Send(WallProcess::Visible({Id(0)}));
    ASSERT_TRUE(
        WaitUntil([&] { return wall_.Of(Id(0)).states.contains(QLatin1String("refused")); }));
    EXPECT_FALSE(wall_.Of(Id(0)).detail.isEmpty());
    // Neither time nor the host being seen up again makes another attempt.
    wall_.Send(WallProcess::Reachable(Id(0), true));
    WaitUntil([] { return false; }, 3s);
    EXPECT_EQ(servers_.at(0)->Log().count(QLatin1String("AuthFailureException")), 1)
        << servers_.at(0)->Log().toStdString();
    EXPECT_EQ(wall_.Of(Id(0)).states.count(QLatin1String("connecting")), 1);
    // The session changed: it connects with the new password.
    AddTile(0);
    EXPECT_TRUE(Shows(0, ColourOf(0), 3s));
}

TEST_F(WallEndToEndTest, AHostileServerStallsOnlyItsTileAndTheMemoryStaysInBudget) {
    StartServers(2);
    // A screen of the largest size accepted, then an update whose pixels never come.
    std::vector<HostileServer::Step> huge = HostileServer::Handshake();
    qToBigEndian<quint16>(16384, huge.back().send.data());
    qToBigEndian<quint16>(16384, huge.back().send.data() + 2);
    QByteArray update(16, '\0');
    qToBigEndian<quint16>(1, update.data() + 2);
    qToBigEndian<quint16>(16384, update.data() + 8);
    qToBigEndian<quint16>(16384, update.data() + 10);
    huge.push_back({update + QByteArray(4096, '\x7f'), 0});
    HostileServer hostile(huge);
    // Thousands of updates that nobody asked for, one pixel each, all at once.
    std::vector<HostileServer::Step> flood = HostileServer::Handshake();
    QByteArray pixel(20, '\0');
    qToBigEndian<quint16>(1, pixel.data() + 2);
    qToBigEndian<quint16>(1, pixel.data() + 8);
    qToBigEndian<quint16>(1, pixel.data() + 10);
    QByteArray updates;
    for (int count = 0; count < 3000; ++count)
        updates += pixel;
    flood.push_back({updates, 0});
    HostileServer flooding(flood);
    wall_.Send(WallProcess::Tile(QStringLiteral("hostile"), hostile.Port(), QString()));
    wall_.Send(WallProcess::Tile(QStringLiteral("flooding"), flooding.Port(), QString()));
    AddTile(0);
    AddTile(1);
    wall_.Send(WallProcess::Visible(
        {QStringLiteral("hostile"), QStringLiteral("flooding"), Id(0), Id(1)}));
    ASSERT_TRUE(Shows(0, ColourOf(0), 3s));
    ASSERT_TRUE(Shows(1, ColourOf(1), 3s));
    Paint(0, 0x00ff00u);
    Paint(1, 0xff0000u);
    EXPECT_TRUE(Shows(0, 0x00ff00u, TwoPeriods));
    EXPECT_TRUE(Shows(1, 0xff0000u, TwoPeriods));
    // The flood reached the wall: its tile is connected.
    EXPECT_TRUE(wall_.Of(QStringLiteral("flooding")).states.contains(QLatin1String("connected")));
    const qint64 resident = wall_.ResidentBytes();
    EXPECT_GT(resident, 0);
    EXPECT_LT(resident, 150ll << 20) << resident;
}

// As many servers as there are login turns, each stalling after the protocol version, would hold
// every turn for the whole handshake limit: the turns run out and go to the others.
TEST_F(WallEndToEndTest, ServersThatStallTheLoginHoldTheTurnsOnlyForALoginsTime) {
    StartServers(1);
    std::vector<std::unique_ptr<HostileServer>> stalling;
    QStringList ids;
    for (int index = 0; index < WallSchedule::MaxConnecting; ++index) {
        stalling.push_back(std::make_unique<HostileServer>(
            std::vector<HostileServer::Step>{HostileServer::Handshake().front()}));
        ids.append(QStringLiteral("stalling %1").arg(index));
        wall_.Send(WallProcess::Tile(ids.back(), stalling.back()->Port(), QString()));
    }
    AddTile(0);
    ids.append(Id(0));
    wall_.Send(WallProcess::Visible(ids));
    EXPECT_TRUE(Shows(0, ColourOf(0), std::chrono::seconds(WallSchedule::LoginTurn) + 3s))
        << wall_.Of(Id(0)).states.join(QLatin1Char(' ')).toStdString();
    for (const QString& id : std::as_const(ids).first(WallSchedule::MaxConnecting)) {
        EXPECT_TRUE(wall_.Of(id).states.contains(QLatin1String("waiting"))) << id.toStdString();
        EXPECT_FALSE(wall_.Of(id).states.contains(QLatin1String("refused"))) << id.toStdString();
    }
}

TEST_F(WallEndToEndTest, TurningTheWallOffEndsEveryConnection) {
    StartServers(3);
    QStringList ids;
    for (int index = 0; index < 3; ++index) {
        AddTile(index);
        ids.append(Id(index));
    }
    wall_.Send(WallProcess::Visible(ids));
    for (int index = 0; index < 3; ++index) {
        ASSERT_TRUE(Shows(index, ColourOf(index), 3s));
    }
    wall_.CloseInput();
    ASSERT_TRUE(wall_.Process().waitForFinished(3000));
    EXPECT_EQ(wall_.Process().exitCode(), 0);
    for (int index = 0; index < 3; ++index) {
        EXPECT_TRUE(WaitUntil([&] {
            return servers_.at(static_cast<std::size_t>(index))
                       ->Log()
                       .count(QLatin1String("Connections: closed")) >= 1;
        })) << servers_.at(static_cast<std::size_t>(index))->Log().toStdString();
    }
}

// A manager that stops reading (it ended, or crashed) ends the wall: as a write that fails, which
// the wall takes as its end, not as a signal that kills it.
TEST(WallOutputTest, AWallWhoseReaderHasGoneEndsOfItsOwnAccord) {
    WallProcess wall;
    ASSERT_TRUE(wall.Start(ReaderlessPipe::Onto({STDOUT_FILENO})));
    // Nothing listens there: the tile's states are what the wall has to write.
    wall.Send(WallProcess::View(QSize(200, 150), PeriodMs));
    wall.Send(
        WallProcess::Tile(Id(0), LoopbackSocket::FreeTcpPort(), QString::fromLatin1(Password)));
    wall.Send(WallProcess::Visible({Id(0)}));
    ASSERT_TRUE(wall.Process().waitForFinished(10000));
    EXPECT_EQ(wall.Process().exitStatus(), QProcess::NormalExit)
        << "ended by signal " << wall.Process().exitCode();
    EXPECT_EQ(wall.Process().exitCode(), 0);
}

} // namespace

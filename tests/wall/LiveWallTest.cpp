#include "LiveWall.h"

#include "CardList.h"
#include "CardPanel.h"
#include "ModalWatcher.h"
#include "SessionCard.h"
#include "SettingsManager.h"
#include "StateHome.h"
#include "TMainForm.h"
#include "TempFiles.h"
#include "TfrmCard.h"
#include "WaitUntil.h"
#include "XvncServer.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <sstream>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

const QByteArray Password = "wall-pw2";
// Two update periods and the time a server takes to draw and send.
constexpr auto TwoPeriods = 2500ms;

// What /proc says of a process that is not yet reaped: its name, its state ('Z' for a zombie) and
// its parent.
struct ProcessStat {
    QByteArray name;
    char state = 0;
    qint64 parent = 0;
};
std::optional<ProcessStat> StatOf(qint64 pid) {
    QFile file(u"/proc/%1/stat"_qs.arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray line = file.readAll();
    // The name stands in parentheses and may hold anything, parentheses and spaces too.
    const qsizetype open = line.indexOf('(');
    const qsizetype close = line.lastIndexOf(')');
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    if (open < 0 || close < open || fields.size() < 2 || fields.at(0).size() != 1)
        return std::nullopt;
    return ProcessStat{line.mid(open + 1, close - open - 1), fields.at(0).at(0),
                       fields.at(1).toLongLong()};
}

// The state letter of a process, 0 once it is gone and reaped.
char StateOf(qint64 pid) {
    const std::optional<ProcessStat> stat = StatOf(pid);
    return stat ? stat->state : 0;
}

// The wall programs this test process started that are not yet reaped, zombies included.
QList<qint64> WallChildren() {
    QList<qint64> pids;
    for (const QString& entry : QDir(u"/proc"_qs).entryList(QDir::Dirs)) {
        const std::optional<ProcessStat> stat = StatOf(entry.toLongLong());
        if (stat && stat->name == "corvisto-wall" && stat->parent == ::getpid())
            pids.append(entry.toLongLong());
    }
    return pids;
}

bool Near(QRgb pixel, quint32 wanted) {
    return std::abs(qRed(pixel) - static_cast<int>((wanted >> 16) & 0xff)) < 24 &&
           std::abs(qGreen(pixel) - static_cast<int>((wanted >> 8) & 0xff)) < 24 &&
           std::abs(qBlue(pixel) - static_cast<int>(wanted & 0xff)) < 24;
}

class LiveWallTest : public TempFiles {
protected:
    void SetUp() override {
        if (const QString missing = XvncServer::MissingTool(); !missing.isEmpty())
            GTEST_SKIP() << missing.toStdString();
        for (int index = 0; index < 2; ++index) {
            auto server = std::make_unique<XvncServer>(PathOf({}), Password);
            ASSERT_TRUE(server->Start()) << server->Errors().toStdString();
            servers_.push_back(std::move(server));
        }
        Paint(0, 0x2060a0);
        Paint(1, 0xa06020);
        SettingsManager::SetDefaultFileName(PathOf(u"corvisto-manager.INI"_qs));
        SettingsManager settings(PathOf(u"corvisto-manager.INI"_qs));
        for (const auto& [name, server] :
             {std::pair{u"A1"_qs, 0}, std::pair{u"A2"_qs, 0}, std::pair{u"B"_qs, 1}}) {
            settings.Session() = SessionRecord{};
            settings.Session().host = Address(server);
            settings.Session().password = QString::fromLatin1(Password);
            settings.WriteSession(name, {});
        }
        // The manager looks for the wall's program beside itself, then along PATH.
        savedPath_ = qgetenv("PATH");
        qputenv("PATH", QByteArray(CORVISTO_WALL_DIR) + ':' + savedPath_);
    }
    void TearDown() override {
        SettingsManager::SetDefaultFileName({});
        qputenv("PATH", savedPath_);
    }

    QString Address(int server) const {
        return u"127.0.0.1:%1"_qs.arg(servers_.at(server)->Port());
    }

    // Changes a session in its editor, as the user does, and saves it.
    static void Edit(const QString& name, const std::function<void(QWidget*)>& change) {
        const ModalWatcher editor([&change](QWidget* modal) {
            change(modal);
            modal->findChild<QPushButton*>(u"Save"_qs)->click();
        });
        CardList::Instance().Get(name)->imgSettingsClick();
        EXPECT_TRUE(editor.Fired());
    }
    static void SetField(QWidget* editor, const char* field, const QString& text) {
        auto* edit = editor->findChild<QLineEdit*>(QString::fromLatin1(field));
        ASSERT_TRUE(edit) << field;
        edit->setText(text);
    }

    int Refusals(int index) {
        return static_cast<int>(
            servers_.at(index)->Log().count(QLatin1String("AuthFailureException")));
    }

    void Paint(int index, quint32 colour) {
        ASSERT_EQ(QProcess::execute(u"xsetroot"_qs,
                                    {u"-display"_qs, u":%1"_qs.arg(servers_.at(index)->Display()),
                                     u"-solid"_qs, u"#%1"_qs.arg(colour, 6, 16, QLatin1Char('0'))}),
                  0);
    }

    static bool Shows(const QString& name, quint32 colour, std::chrono::milliseconds within) {
        return WaitUntil(
            [&] {
                const SessionCard* card = CardList::Instance().Get(name);
                if (!card || card->LivePicture().isNull())
                    return false;
                const QImage& picture = card->LivePicture();
                // Away from the middle, where the server draws its pointer into the picture.
                return Near(picture.pixel(picture.width() / 4, picture.height() / 4), colour);
            },
            within);
    }

    int Closed(int index) { return LogCount(index, "Connections: closed"); }
    int Accepted(int index) { return LogCount(index, "Connections: accepted"); }
    int LogCount(int index, const char* line) {
        return static_cast<int>(servers_.at(index)->Log().count(QLatin1String(line)));
    }

    static bool Start(TMainForm& form, QSize size = {1200, 800}) {
        form.resize(size);
        form.show();
        return QTest::qWaitForWindowExposed(&form);
    }
    static QCheckBox* LiveSwitch(const TMainForm& form) {
        for (QCheckBox* box : form.findChildren<QCheckBox*>())
            if (box->text() == u"Live"_qs)
                return box;
        return nullptr;
    }

    std::vector<std::unique_ptr<XvncServer>> servers_;
    QByteArray savedPath_;
    const StateHome state_{PathOf(u"state"_qs)};
};

TEST_F(LiveWallTest, TheSwitchShowsEveryScreenFollowsTheFilterGrowsTheTilesAndEndsTheWall) {
    TMainForm form;
    ASSERT_TRUE(Start(form));
    QCheckBox* live = LiveSwitch(form);
    ASSERT_TRUE(live);
    const int closedBefore = Closed(0);
    live->click();
    EXPECT_TRUE(Shows(u"A1"_qs, 0x2060a0, 3s));
    EXPECT_TRUE(Shows(u"A2"_qs, 0x2060a0, 3s));
    EXPECT_TRUE(Shows(u"B"_qs, 0xa06020, 3s));

    // Filtered out, B gets no update; A1, on screen, follows its server.
    form.findChild<QLineEdit*>(u"edtFilter"_qs)->setText(u"A"_qs);
    WaitUntil([] { return false; }, 200ms);
    Paint(1, 0x30c030);
    Paint(0, 0xc03030);
    EXPECT_TRUE(Shows(u"A1"_qs, 0xc03030, TwoPeriods));
    EXPECT_FALSE(Shows(u"B"_qs, 0x30c030, TwoPeriods));
    form.findChild<QLineEdit*>(u"edtFilter"_qs)->clear();
    EXPECT_TRUE(Shows(u"B"_qs, 0x30c030, TwoPeriods));

    // Larger tiles: the cards grow and the pictures come at the new scale.
    QComboBox* sizes = live->parentWidget()->findChild<QComboBox*>();
    ASSERT_TRUE(sizes);
    sizes->setCurrentIndex(2);
    SessionCard* a1 = CardList::Instance().Get(u"A1"_qs);
    ASSERT_TRUE(a1->Widget());
    EXPECT_EQ(a1->Widget()->size(), CardFace::CardSize * 2);
    // The picture fills the larger face: 800 x 600 letter-boxed into twice 284 x 178.
    EXPECT_TRUE(WaitUntil([&] { return a1->LivePicture().height() == 356; }, 3s))
        << a1->LivePicture().width() << "x" << a1->LivePicture().height();

    live->click();
    EXPECT_TRUE(a1->LivePicture().isNull());
    EXPECT_EQ(a1->Widget()->size(), CardFace::CardSize);
    // Every connection of the wall's ended with its program: two tiles of the first server, each
    // connected twice (before and after the size changed).
    EXPECT_TRUE(WaitUntil([&] { return Closed(0) >= closedBefore + 4; }))
        << servers_.at(0)->Log().toStdString();
}

// The switch and the tile size are the user's look, kept for them outside the sessions' file.
TEST_F(LiveWallTest, TheSwitchAndTheTileSizeStandAsTheUserLeftThemAtTheNextStart) {
    const QByteArray stored = ReadBytes(PathOf(u"corvisto-manager.INI"_qs));
    const auto sizes = [](const TMainForm& form) {
        return LiveSwitch(form)->parentWidget()->findChild<QComboBox*>();
    };
    QSize quarter;
    // Large enough for a quarter of the dashboard to be larger than the next size down.
    const QSize Large(1270, 1010);
    {
        TMainForm form;
        ASSERT_TRUE(Start(form, Large));
        EXPECT_FALSE(LiveSwitch(form)->isChecked()) << "off at the first start";
        LiveSwitch(form)->click();
        sizes(form)->setCurrentIndex(1);
        EXPECT_TRUE(Shows(u"A1"_qs, 0x2060a0, 3s));
    }
    EXPECT_EQ(ReadBytes(PathOf(u"corvisto-manager.INI"_qs)), stored);
    {
        TMainForm form;
        ASSERT_TRUE(Start(form, Large));
        EXPECT_TRUE(LiveSwitch(form)->isChecked());
        EXPECT_EQ(sizes(form)->currentIndex(), 1);
        EXPECT_TRUE(sizes(form)->isEnabled());
        EXPECT_TRUE(Shows(u"A1"_qs, 0x2060a0, 3s)) << "the wall itself is on again";
        SessionCard* a1 = CardList::Instance().Get(u"A1"_qs);
        ASSERT_TRUE(a1->Widget());
        EXPECT_EQ(a1->Widget()->size(), (QSizeF(CardFace::CardSize) * 1.5).toSize());
        sizes(form)->setCurrentIndex(3);
        quarter = a1->Widget()->size();
        ASSERT_GT(quarter.width(), CardFace::CardSize.width() * 2);
    }
    {
        // A quarter of the dashboard as it shows, not as it was before it showed.
        TMainForm form;
        ASSERT_TRUE(Start(form, Large));
        EXPECT_TRUE(LiveSwitch(form)->isChecked());
        EXPECT_EQ(sizes(form)->currentIndex(), 3);
        SessionCard* a1 = CardList::Instance().Get(u"A1"_qs);
        EXPECT_TRUE(WaitUntil([&] { return a1->Widget() && a1->Widget()->size() == quarter; }))
            << (a1->Widget() ? a1->Widget()->width() : 0) << " against " << quarter.width();
        LiveSwitch(form)->click();
    }
    TMainForm form;
    ASSERT_TRUE(Start(form, Large));
    EXPECT_FALSE(LiveSwitch(form)->isChecked());
    EXPECT_EQ(sizes(form)->currentIndex(), 3);
    EXPECT_FALSE(sizes(form)->isEnabled());
    EXPECT_TRUE(WallChildren().isEmpty());
    SessionCard* a1 = CardList::Instance().Get(u"A1"_qs);
    ASSERT_TRUE(a1->Widget());
    EXPECT_EQ(a1->Widget()->size(), CardFace::CardSize) << "the size is the wall's alone";
    EXPECT_EQ(ReadBytes(PathOf(u"corvisto-manager.INI"_qs)), stored);
}

// The quarter tiles are a quarter of the dashboard as it is now. After the window is resized,
// larger or smaller, the "Create new session" tile and A1 stand in the first row, A2 and B in the
// second, all inside the visible band, and the tiles fill it across or down. The wall is told the
// new tile size, which makes its connections anew, once each resize settles: a drag's burst of
// sizes makes each tile connect once more, not once a step.
TEST_F(LiveWallTest, QuarterTilesFollowEachSettledResizeOfTheWindow) {
    TMainForm form;
    ASSERT_TRUE(Start(form, {1400, 1000}));
    QCheckBox* live = LiveSwitch(form);
    ASSERT_TRUE(live);
    live->click();
    live->parentWidget()->findChild<QComboBox*>()->setCurrentIndex(3);
    EXPECT_TRUE(Shows(u"A1"_qs, 0x2060a0, 3s));
    EXPECT_TRUE(Shows(u"A2"_qs, 0x2060a0, 3s));
    const CardPanel* panel = form.FlowPanel();
    const auto geometry = [](const char* name) {
        const TfrmCard* widget = CardList::Instance().Get(QString::fromLatin1(name))->Widget();
        return widget ? widget->geometry() : QRect();
    };
    // Empty while the tiles are a quarter of the band as it is now, else what they are.
    const auto misfit = [&]() -> std::string {
        const QRect band = panel->VisibleBand();
        const QRect a1 = geometry("A1");
        const QRect a2 = geometry("A2");
        const QRect b = geometry("B");
        std::ostringstream why;
        why << "band " << band.width() << "x" << band.height() << ", tile " << a2.width() << "x"
            << a2.height() << " at " << a2.x() << "," << a2.y() << ", B at " << b.x() << ","
            << b.y();
        const bool twoByTwo = a2.isValid() && a1.isValid() && b.isValid() && a2.top() == b.top() &&
                              a1.bottom() < a2.top() && band.contains(a1) &&
                              band.contains(a2.united(b));
        // At most the flow's side margins left over across, or a few pixels down.
        const bool filled =
            2 * a2.width() > band.width() - 60 || 2 * a2.height() > band.height() - 4;
        return twoByTwo && filled ? std::string() : why.str();
    };
    EXPECT_EQ(misfit(), "") << "as chosen";

    for (const QSize end : {QSize(1700, 1300), QSize(1320, 950)}) {
        const QSize from = form.size();
        const int acceptedBefore = Accepted(0);
        const QSize tileBefore = geometry("A1").size();
        // A drag: a size every 16 ms, as a window manager sends them.
        constexpr int Steps = 12;
        for (int step = 1; step <= Steps; ++step) {
            form.resize(from + (end - from) * step / Steps);
            WaitUntil([] { return false; }, 16ms);
        }
        EXPECT_TRUE(WaitUntil([&] { return misfit().empty(); }, 3s))
            << misfit() << " after a resize to " << end.width() << "x" << end.height();
        EXPECT_NE(geometry("A1").size(), tileBefore);
        // A1 and A2 are the first server's: each connects again at the new size, once.
        EXPECT_TRUE(WaitUntil([&] { return Accepted(0) >= acceptedBefore + 2; }, 3s));
        WaitUntil([] { return false; }, 1s);
        EXPECT_EQ(Accepted(0), acceptedBefore + 2)
            << "one new size for the whole drag to " << end.width() << "x" << end.height();
        EXPECT_TRUE(Shows(u"A1"_qs, 0x2060a0, 3s));
    }
}

// What is changed in the editor while the wall is on reaches the wall at once: a tile refused for
// its password tries again with the new one, a tile whose address changed shows the other server,
// and a removed session's connection ends without waiting for the grace of a tile away.
TEST_F(LiveWallTest, ASessionEditedOrRemovedWhileTheWallIsOnChangesItsTileAtOnce) {
    {
        SettingsManager settings(PathOf(u"corvisto-manager.INI"_qs));
        settings.ReadSession(u"A1"_qs, {});
        settings.Session().password = u"wrong-pw"_qs;
        settings.WriteSession(u"A1"_qs, {});
    }
    TMainForm form;
    ASSERT_TRUE(Start(form));
    LiveSwitch(form)->click();
    EXPECT_TRUE(Shows(u"A2"_qs, 0x2060a0, 3s));
    EXPECT_TRUE(Shows(u"B"_qs, 0xa06020, 3s));
    SessionCard* a1 = CardList::Instance().Get(u"A1"_qs);
    ASSERT_TRUE(WaitUntil([&] { return !a1->LiveNote().isEmpty(); })) << "refused on the tile";
    EXPECT_TRUE(a1->LivePicture().isNull());
    WaitUntil([] { return false; }, 1500ms);
    ASSERT_EQ(Refusals(0), 1) << "not tried again by itself";

    // The same session saved unchanged is not tried again: nothing the wall knows changed.
    Edit(u"A1"_qs, [](QWidget* editor) { SetField(editor, "Group", u"Lab"_qs); });
    WaitUntil([] { return false; }, 1500ms);
    EXPECT_EQ(Refusals(0), 1);
    EXPECT_FALSE(a1->LiveNote().isEmpty());

    Edit(u"A1"_qs,
         [](QWidget* editor) { SetField(editor, "Password", QString::fromLatin1(Password)); });
    EXPECT_TRUE(Shows(u"A1"_qs, 0x2060a0, 3s)) << a1->LiveNote().toStdString();
    EXPECT_TRUE(a1->LiveNote().isEmpty());
    EXPECT_EQ(Refusals(0), 1);

    const int closedOfB = Closed(1);
    Edit(u"B"_qs, [this](QWidget* editor) { SetField(editor, "HostPort", Address(0)); });
    EXPECT_TRUE(Shows(u"B"_qs, 0x2060a0, 3s));
    EXPECT_TRUE(WaitUntil([&] { return Closed(1) == closedOfB + 1; }, 2s))
        << "the old server's connection ended";

    const int closedOfA = Closed(0);
    const ModalWatcher confirm([](QWidget* box) {
        for (QPushButton* button : box->findChildren<QPushButton*>())
            if (button->text() == u"Remove"_qs)
                button->click();
    });
    CardList::Instance().Get(u"A2"_qs)->imgRemoveClick();
    ASSERT_FALSE(CardList::Instance().Exists(u"A2"_qs));
    EXPECT_TRUE(WaitUntil([&] { return Closed(0) == closedOfA + 1; }, 2s))
        << "ended at once, not once the tile had been away for a while";
}

// Each time the switch goes off, a wall is still ending as the next begins: neither may take the
// other's pictures or turn the switch off with its end, and each is reaped once it has ended.
TEST_F(LiveWallTest, QuickOffAndOnLeaveOneWallAtATimeAndTheManagersEndLeavesNone) {
    {
        TMainForm form;
        ASSERT_TRUE(Start(form));
        QCheckBox* live = LiveSwitch(form);
        ASSERT_TRUE(live);
        for (int click = 0; click < 3; ++click)
            live->click();
        ASSERT_TRUE(live->isChecked());
        EXPECT_TRUE(Shows(u"A1"_qs, 0x2060a0, 3s));
        EXPECT_TRUE(Shows(u"B"_qs, 0xa06020, 3s));
        EXPECT_TRUE(WaitUntil([] { return WallChildren().size() == 1; })) << WallChildren().size();
        EXPECT_TRUE(live->isChecked()) << "the end of the wall turned off is not this one's";

        for (int click = 0; click < 3; ++click)
            live->click();
        EXPECT_FALSE(live->isChecked());
        EXPECT_TRUE(WaitUntil([] { return WallChildren().isEmpty(); })) << WallChildren().size();
        const auto wallProcesses = [&form] {
            const QList<QProcess*> processes = form.findChildren<QProcess*>();
            return std::count_if(processes.cbegin(), processes.cend(), [](const QProcess* one) {
                return one->program().endsWith(u"/corvisto-wall"_qs);
            });
        };
        EXPECT_TRUE(WaitUntil([&] { return wallProcesses() == 0; }))
            << "each wall's process object released once it ended";

        live->click();
        EXPECT_TRUE(Shows(u"A1"_qs, 0x2060a0, 3s));
        ASSERT_EQ(WallChildren().size(), 1);
    }
    EXPECT_TRUE(WallChildren().isEmpty()) << "the manager's end waits for its wall";
}

class LiveWallEndTest : public TempFiles {
protected:
    // A wall program that does not end when its input does, started by wall; its process id.
    qint64 StartStubborn(LiveWall& wall) {
        const QString pidFile = PathOf(u"pid"_qs);
        const QString program = PathOf(u"corvisto-wall"_qs);
        QFile::remove(pidFile);
        WriteBytes(program,
                   "#!/bin/sh\necho $$ > '" + QFile::encodeName(pidFile) + "'\nexec sleep 60\n");
        QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QString error;
        EXPECT_TRUE(wall.Start(program, error)) << error.toStdString();
        EXPECT_TRUE(WaitUntil([&] { return ReadBytes(pidFile).endsWith('\n'); }));
        return ReadBytes(pidFile).trimmed().toLongLong();
    }
    static bool Runs(qint64 pid) {
        const char state = StateOf(pid);
        return state != 0 && state != 'Z';
    }
};

// The manager must neither wait for such a program nor leave it running, nor leave a zombie of it.
TEST_F(LiveWallEndTest, StopAsksTheProgramToEndWithoutWaitingAndKillsItAfterTheGrace) {
    QObject keeper;
    auto* wall = new LiveWall(&keeper);
    const qint64 pid = StartStubborn(*wall);
    ASSERT_GT(pid, 0);
    wall->Stop();
    EXPECT_FALSE(wall->Running());
    // As the switch does: the wall goes, its program's end is left to the keeper.
    delete wall;
    EXPECT_TRUE(Runs(pid)) << "Stop returned only once the program had gone";
    EXPECT_EQ(keeper.findChildren<QProcess*>().size(), 1);
    EXPECT_TRUE(WaitUntil([&] { return StateOf(pid) == 0; }, LiveWall::EndGrace + 3s))
        << "killed after the grace and reaped, state " << StateOf(pid);
    EXPECT_TRUE(WaitUntil([&] { return keeper.findChildren<QProcess*>().isEmpty(); }));
}

// The manager's end: a wall on, and one still ending, are both gone once the switch's keeper is.
TEST_F(LiveWallEndTest, TheKeepersEndLeavesNoProgramRunningOrUnreaped) {
    auto keeper = std::make_unique<QObject>();
    auto* ending = new LiveWall(keeper.get());
    const qint64 endingPid = StartStubborn(*ending);
    ending->Stop();
    delete ending;
    auto* on = new LiveWall(keeper.get());
    const qint64 onPid = StartStubborn(*on);
    ASSERT_TRUE(Runs(endingPid));
    ASSERT_TRUE(Runs(onPid));
    keeper.reset();
    EXPECT_EQ(StateOf(endingPid), 0);
    EXPECT_EQ(StateOf(onPid), 0);
}
} // namespace

// The viewer program against a real Xvnc on loopback, seen as the manager sees it: through its
// window's class, title and pixels, and the X messages of the viewer protocol.
#include "ChatPeer.h"
#include "ClipboardClient.h"
#include "CursorProbe.h"
#include "FakeHostPanel.h"
#include "HostileServer.h"
#include "KeyMapper.h"
#include "ReaderlessPipe.h"
#include "RemoteScreen.h"
#include "ResidentMemory.h"
#include "SessionRecord.h"
#include "TestRepeater.h"
#include "TestVncServer.h"
#include "ViewerCommandLine.h"
#include "ViewerMessage.h"
#include "ViewerProcess.h"
#include "WaitUntil.h"
#include "WindowSystem.h"
#include "X11Probe.h"
#include "XvncServer.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtEndian>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <unistd.h>
#include <xcb/xcb.h>

namespace {

using namespace std::chrono_literals;

constexpr auto ViewerTimeout = 15s;
constexpr quint32 Red = 0xff0000;
const QByteArray Password = "s3cret!";

// The viewer started from a Windows command line, as a user or a Windows build starts it. The
// destructor kills one that still runs.
class Viewer {
public:
    // inChild runs in the child before the program starts (async-signal-safe calls only).
    Viewer(const QString& home, const QString& commandLine,
           const QString& program = QStringLiteral(VNCVIEWER_PATH),
           const std::function<void()>& inChild = {}) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), home);
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        process_.setProcessEnvironment(environment);
        if (inChild) {
            process_.setChildProcessModifier(inChild);
        }
        process_.start(program, ViewerCommandLine::Split(commandLine).mid(1));
    }
    ~Viewer() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }

    QProcess& Process() { return process_; }
    QString Output() {
        output_ += QString::fromLocal8Bit(process_.readAllStandardOutput());
        return output_;
    }
    bool WaitForOutput(const QString& part) {
        return WaitUntil([&] { return Output().contains(part); }, ViewerTimeout);
    }

private:
    QProcess process_;
    QString output_;
};

QString ManagerCommandLine(const QString& target, const QString& password, const QString& name,
                           const QString& extra = {}) {
    return QStringLiteral("vncviewer.exe %1 -password %2 -nostatus -directx -noborder -notoolbar "
                          "-classname \"vnc_%3\" -encoding video%4")
        .arg(target, password, name, extra);
}

NativeWindow WaitForWindow(const QString& className) {
    NativeWindow window = 0;
    WaitUntil([&] { return (window = WindowSystem::Instance().FindWindowByClass(className)) != 0; },
              ViewerTimeout);
    return window;
}

void SendCommand(NativeWindow window, int command) {
    WindowSystem::Instance().SendCommand(window, command);
}

// Tells the viewer where the host panel is, as a session tab does once it has the window.
void Announce(NativeWindow viewer, NativeWindow host) {
    for (const int kind : {ViewerMessage::RatioKind, ViewerMessage::ScreenCountKind}) {
        WindowSystem::Instance().SendCopyData(viewer, host, kind, static_cast<qint32>(host));
    }
}

// The toolbar's screen buttons send 0, 1 and 3 for the first, second and third screen.
void ChooseScreen(NativeWindow viewer, qint32 payload) {
    WindowSystem::Instance().SendCopyData(viewer, viewer, ViewerMessage::ScreenChoiceKind, payload);
}

bool ContainsInOrder(const QList<quint32>& keys, const QList<quint32>& wanted) {
    qsizetype at = 0;
    for (const quint32 key : keys) {
        if (at < wanted.size() && key == wanted[at]) {
            ++at;
        }
    }
    return at == wanted.size();
}

// A home folder for the viewer, the window of the one under test, and an X client to look at it.
class ViewerTest : public ::testing::Test {
protected:
    // A viewer (the program given, else the one built) on address, connected, its window found.
    std::unique_ptr<Viewer> ConnectTo(const QString& address, const QString& password,
                                      const QString& name, const QString& extra = {},
                                      const QString& program = QStringLiteral(VNCVIEWER_PATH)) {
        auto viewer = std::make_unique<Viewer>(
            home_.path(), ManagerCommandLine(address, password, name, extra), program);
        EXPECT_TRUE(viewer->WaitForOutput(QStringLiteral("Connected to")))
            << viewer->Output().toStdString();
        window_ = WaitForWindow(QStringLiteral("vnc_") + name);
        EXPECT_NE(window_, 0u);
        return viewer;
    }

    // A copy of the viewer in a folder of its own, beside the given dialog program or none; empty
    // when it cannot be made.
    QString SeparateViewer(const QString& dialogProgram = {}) {
        const QString folder = home_.filePath(QStringLiteral("alone"));
        const QString program = folder + QStringLiteral("/vncviewer");
        const bool made =
            QDir().mkpath(folder) && QFile::copy(QStringLiteral(VNCVIEWER_PATH), program) &&
            (dialogProgram.isEmpty() ||
             QFile::link(dialogProgram, folder + QStringLiteral("/vncviewer-dialogs")));
        return made ? program : QString();
    }

    // The dialog of this title once it has the keyboard, as the viewer's dialog program gives it
    // a dialog the user asked for; 0 when it did not come.
    NativeWindow AwaitDialog(const QString& title) {
        NativeWindow dialog = 0;
        WaitUntil(
            [&] {
                dialog = probe_.FindByTitle(title);
                return dialog != 0 && probe_.InputFocus() == dialog;
            },
            ViewerTimeout);
        return dialog != 0 && probe_.InputFocus() == dialog ? dialog : 0;
    }

    std::optional<QRgb> CentrePixel() {
        const QSize size = probe_.Geometry(window_).value_or(QRect()).size();
        return probe_.PixelAt(window_, size.width() / 2, size.height() / 2);
    }

    QTemporaryDir home_;
    NativeWindow window_ = 0;
    X11Probe probe_;
};

class ViewerEndToEndTest : public ViewerTest {
protected:
    void SetUp() override {
        if (const QString missing = XvncServer::MissingTool(); !missing.isEmpty()) {
            GTEST_SKIP() << missing.toStdString()
                         << " is not installed (tigervnc-standalone-server, tigervnc-tools)";
        }
        ASSERT_TRUE(home_.isValid());
        server_ = std::make_unique<XvncServer>(home_.path(), Password);
        ASSERT_TRUE(server_->Start()) << server_->Errors().toStdString();
        remote_ = std::make_unique<RemoteScreen>(server_->Display(), Red);
        ASSERT_TRUE(remote_->Ready());
    }

    QString Address() const { return QStringLiteral("127.0.0.1:%1").arg(server_->Port()); }

    std::unique_ptr<Viewer> Connect(const QString& name, const QString& extra = {}) {
        return ConnectTo(Address(), QString::fromLatin1(Password), name, extra);
    }

    std::unique_ptr<XvncServer> server_;
    std::unique_ptr<RemoteScreen> remote_;
};

TEST_F(ViewerEndToEndTest, ShowsTheRemotePictureUnderItsClassAndAnswersTheHost) {
    const auto viewer = Connect(QStringLiteral("Lab Room"));
    ASSERT_NE(window_, 0u);

    const auto isRed = [this] {
        const std::optional<QRgb> pixel = probe_.PixelAt(window_, 200, 150);
        return pixel && qRed(*pixel) > 200 && qGreen(*pixel) < 60 && qBlue(*pixel) < 60;
    };
    EXPECT_TRUE(WaitUntil(isRed, ViewerTimeout));

    FakeHostPanel host;
    Announce(window_, host.Window());
    const std::pair<int, qint32> ratio{0, 133};
    const std::pair<int, qint32> screens{1, 1};
    EXPECT_TRUE(WaitUntil([&] {
        return host.Reports().contains(ratio) && host.Reports().contains(screens);
    })) << host.Reports().size();
}

// The manager's own road: arguments from the session, the password through a pipe. From the
// exec until the window shows, the process list never holds the password.
TEST_F(ViewerEndToEndTest, ThePasswordNeverShowsInTheProcessListOfAViewerTheManagerStarts) {
    const QByteArray savedPath = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(QFileInfo(QStringLiteral(VNCVIEWER_PATH)).absolutePath()) +
                        ':' + savedPath);
    const auto restore = qScopeGuard([&savedPath] { qputenv("PATH", savedPath); });
    SessionRecord record;
    record.host = Address();
    const QString name = QStringLiteral("Secret Keeper");
    ViewerProcess process;
    QByteArray input = Password + '\n';
    ASSERT_TRUE(process.Start(QStringLiteral("vncviewer.exe"),
                              ViewerCommandLine::Arguments(name, record), input));
    const int pid = process.ProcessId();
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
    QFile environ(QStringLiteral("/proc/%1/environ").arg(pid));
    int reads = 0;
    NativeWindow window = 0;
    const auto deadline = std::chrono::steady_clock::now() + ViewerTimeout;
    while (window == 0 && std::chrono::steady_clock::now() < deadline) {
        for (QFile* file : {&cmdline, &environ}) {
            ASSERT_TRUE(file->open(QIODevice::ReadOnly));
            const QByteArray shown = file->readAll();
            file->close();
            ASSERT_FALSE(shown.contains(Password)) << shown.toStdString();
        }
        if (++reads % 50 == 0)
            window = WindowSystem::Instance().FindWindowByClass(QStringLiteral("vnc_") + name);
    }
    EXPECT_NE(window, 0u) << "the viewer logged in with the password from the pipe";
    EXPECT_GT(reads, 100);
    ::kill(pid, SIGTERM);
    EXPECT_TRUE(WaitUntil([&] { return process.CheckEnded(); }, ViewerTimeout));
}

TEST_F(ViewerEndToEndTest, WrongPasswordShowsTheFailureInTheWindow) {
    Viewer viewer(home_.path(),
                  ManagerCommandLine(Address(), QStringLiteral("wrong"), QStringLiteral("Bad")));
    const NativeWindow window = WaitForWindow(QStringLiteral("vnc_Bad"));
    ASSERT_NE(window, 0u);
    EXPECT_TRUE(WaitUntil(
        [&] { return probe_.Title(window).startsWith(QLatin1String("Authentication failed")); },
        ViewerTimeout))
        << probe_.Title(window).toStdString();
    EXPECT_EQ(viewer.Process().state(), QProcess::Running);
}

TEST_F(ViewerEndToEndTest, AnEncryptedConnectionIsNeverReplacedByAPlainOne) {
    Viewer viewer(home_.path(), ManagerCommandLine(Address(), QString::fromLatin1(Password),
                                                   QStringLiteral("Sec"),
                                                   QStringLiteral(" -dsmplugin SecureVNCPlugin")));
    const NativeWindow window = WaitForWindow(QStringLiteral("vnc_Sec"));
    ASSERT_NE(window, 0u);
    EXPECT_TRUE(WaitUntil(
        [&] {
            return probe_.Title(window).startsWith(QLatin1String("Encrypted connection refused"));
        },
        ViewerTimeout))
        << probe_.Title(window).toStdString();
    EXPECT_FALSE(viewer.Output().contains(QLatin1String("Connected to")));
}

TEST_F(ViewerEndToEndTest, CtrlAltDelAndTypedKeysReachTheServer) {
    const auto viewer = Connect(QStringLiteral("Keys"));
    ASSERT_NE(window_, 0u);
    SendCommand(window_, ViewerMessage::CtrlAltDelCommand);
    EXPECT_TRUE(WaitUntil(
        [&] {
            return ContainsInOrder(remote_->PressedKeysyms(),
                                   {KeyMapper::ControlL, KeyMapper::AltL, KeyMapper::Delete});
        },
        ViewerTimeout));

    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) {
        GTEST_SKIP() << "xdotool is not installed: typing is not tried";
    }
    // A click gives the viewer the focus, then the key goes to whichever window has it.
    const QString id = QString::number(window_);
    ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"),
                                {"mousemove", "--window", id, "100", "100", "click", "1"}),
              0);
    ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"), {"key", "x"}), 0);
    EXPECT_TRUE(WaitUntil([&] { return remote_->PressedKeysyms().contains('x'); }, ViewerTimeout));
}

TEST_F(ViewerEndToEndTest, SettingsStartFromTheViewersValuesAndApplyAtOnce) {
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) {
        GTEST_SKIP() << "xdotool is not installed: the settings cannot be changed";
    }
    const auto viewer = Connect(QStringLiteral("Tune"), QStringLiteral(" -viewOnly"));
    ASSERT_NE(window_, 0u);
    SendCommand(window_, ViewerMessage::SettingsCommand);
    ASSERT_NE(AwaitDialog(QStringLiteral("Viewer settings")), 0u);
    // The first box, view only, has the keyboard: ticked as the viewer was started, it is
    // cleared, and keys reach the server from then on.
    ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"), {"key", "space"}), 0);
    // A click into the viewer's window, clear of the dialog that a desktop without a window
    // manager puts at its top left corner, gives the viewer the keyboard.
    const QString id = QString::number(window_);
    ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"),
                                {"mousemove", "--window", id, "400", "300", "click", "1"}),
              0);
    // The box's message and the key take different roads to the viewer: the key is pressed
    // until one arrives after the change.
    EXPECT_TRUE(WaitUntil(
        [&] {
            QProcess::execute(QStringLiteral("xdotool"), {"key", "x"});
            return remote_->PressedKeysyms().contains('x');
        },
        ViewerTimeout));

    // The viewer's end ends its dialog program too.
    WindowSystem::Instance().RequestClose(window_);
    ASSERT_TRUE(WaitUntil([&] { return viewer->Process().state() == QProcess::NotRunning; },
                          ViewerTimeout));
    EXPECT_EQ(viewer->Process().exitCode(), 0);
    EXPECT_TRUE(WaitUntil(
        [&] { return probe_.FindByTitle(QStringLiteral("Viewer settings")) == 0; }, ViewerTimeout));
}

TEST_F(ViewerEndToEndTest, ViewOnlySendsNothing) {
    const auto viewer = Connect(QStringLiteral("Watch"), QStringLiteral(" -viewOnly"));
    ASSERT_NE(window_, 0u);
    SendCommand(window_, ViewerMessage::CtrlAltDelCommand);
    if (!QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) {
        const QString id = QString::number(window_);
        QProcess::execute(QStringLiteral("xdotool"),
                          {"mousemove", "--window", id, "100", "100", "click", "1"});
        QProcess::execute(QStringLiteral("xdotool"), {"key", "x"});
    }
    // The viewer handles its messages in order: once the snapshot is reported, the
    // Ctrl-Alt-Del before it has been dealt with too.
    SendCommand(window_, ViewerMessage::SnapshotCommand);
    ASSERT_TRUE(viewer->WaitForOutput(QStringLiteral("Snapshot saved to")));
    EXPECT_FALSE(WaitUntil([&] { return !remote_->PressedKeysyms().isEmpty(); }, 1s));
}

TEST_F(ViewerEndToEndTest, SnapshotIsAPngOfTheRemoteScreensSizeInThePicturesFolder) {
    const auto viewer = Connect(QStringLiteral("Shot"));
    ASSERT_NE(window_, 0u);
    SendCommand(window_, ViewerMessage::SnapshotCommand);
    ASSERT_TRUE(viewer->WaitForOutput(QStringLiteral("Snapshot saved to")));
    const QStringList files =
        QDir(home_.filePath(QStringLiteral("Pictures"))).entryList({QStringLiteral("Shot_*.png")});
    ASSERT_EQ(files.size(), 1) << viewer->Output().toStdString();
    const QImage snapshot(home_.filePath(QStringLiteral("Pictures/")) + files.front());
    EXPECT_EQ(snapshot.size(), QSize(800, 600));
    EXPECT_EQ(snapshot.pixel(400, 300), qRgb(255, 0, 0));
}

TEST_F(ViewerEndToEndTest, AWindowOfAnotherShapeShowsThePictureScaledBetweenBlackBars) {
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) {
        GTEST_SKIP() << "xdotool is not installed: the window is not resized";
    }
    // A notice over the picture too, at the top, above the points looked at.
    const auto viewer = Connect(QStringLiteral("Bars"), QStringLiteral(" -InfoMsg Hello"));
    ASSERT_NE(window_, 0u);
    // The 800x600 picture at half its size, 400x300, in the middle of a 400x600 window.
    ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"),
                                {"windowsize", QString::number(window_), "400", "600"}),
              0);
    const auto isRed = [](std::optional<QRgb> pixel) {
        return pixel && qRed(*pixel) > 200 && qGreen(*pixel) < 60 && qBlue(*pixel) < 60;
    };
    const auto isBlack = [](std::optional<QRgb> pixel) {
        return pixel && (*pixel & 0xffffffu) == 0;
    };
    const struct {
        const char* why;
        QPoint at;
        bool red;
    } rows[] = {
        {"the bar above", {200, 75}, false},           {"the bar's last row", {200, 149}, false},
        {"the picture's first row", {200, 150}, true}, {"the picture's middle", {200, 300}, true},
        {"the picture's corner", {0, 449}, true},      {"the bar below", {399, 450}, false},
    };
    EXPECT_TRUE(WaitUntil(
        [&] { return probe_.Geometry(window_).value_or(QRect()).size() == QSize(400, 600); },
        ViewerTimeout));
    for (const auto& row : rows) {
        EXPECT_TRUE(WaitUntil(
            [&] {
                const std::optional<QRgb> pixel = probe_.PixelAt(window_, row.at.x(), row.at.y());
                return row.red ? isRed(pixel) : isBlack(pixel);
            },
            ViewerTimeout))
            << row.why;
    }
    // It ends cleanly, which under the sanitizers also says that drawing it leaked nothing.
    WindowSystem::Instance().RequestClose(window_);
    ASSERT_TRUE(WaitUntil([&] { return viewer->Process().state() == QProcess::NotRunning; },
                          ViewerTimeout));
    EXPECT_EQ(viewer->Process().exitCode(), 0)
        << viewer->Process().readAllStandardError().toStdString();
}

TEST_F(ViewerEndToEndTest, TheRemoteCursorShapeIsTheLocalMouseCursorOverTheWindow) {
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) {
        GTEST_SKIP() << "xdotool is not installed: the pointer is not moved";
    }
    // An 8x8 square with its hot spot at (3, 2) on the remote desktop, nothing like X's own
    // cursors.
    ASSERT_TRUE(RemoteScreen::SetRootCursor(server_->Display(), QSize(8, 8), QPoint(3, 2)));
    const auto viewer = Connect(QStringLiteral("Pointer"));
    ASSERT_NE(window_, 0u);
    ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"),
                                {"mousemove", "--window", QString::number(window_), "50", "50"}),
              0);
    EXPECT_TRUE(WaitUntil(
        [] {
            const std::optional<CursorProbe::Shape> shape = CursorProbe::Current();
            return shape && shape->size == QSize(8, 8) && shape->hotSpot == QPoint(3, 2);
        },
        ViewerTimeout));
}

// An application on either side copies, one on the other side pastes. RFB carries clipboard text
// as Latin-1: the texts keep to it.
TEST_F(ViewerEndToEndTest, TextCopiedOnEitherSideIsPastedOnTheOther) {
    const auto viewer = Connect(QStringLiteral("Clip"));
    ASSERT_NE(window_, 0u);
    ClipboardClient remote(":" + QByteArray::number(server_->Display()));
    ClipboardClient local(qgetenv("DISPLAY"));
    ASSERT_TRUE(remote.Ready());
    ASSERT_TRUE(local.Ready());
    // Asks until the answer is the text; the copy may take a while to reach the other side.
    const auto pasted = [](ClipboardClient& side, ClipboardClient& other, const QByteArray& text) {
        return WaitUntil(
            [&] {
                side.Serve();
                other.Serve();
                if (side.Received() == text) {
                    return true;
                }
                side.Ask();
                return false;
            },
            ViewerTimeout);
    };

    const QByteArray fromRemote = QStringLiteral("copied over there, caf\u00e9").toUtf8();
    remote.Offer(fromRemote);
    EXPECT_TRUE(pasted(local, remote, fromRemote)) << local.Received().toStdString();

    const QByteArray fromHere = QStringLiteral("copied here, gr\u00fc\u00dfe").toUtf8();
    local.Offer(fromHere);
    EXPECT_TRUE(pasted(remote, local, fromHere)) << remote.Received().toStdString();
}

TEST_F(ViewerEndToEndTest, FileTransferSaysWhenTheServerOffersNone) {
    const auto viewer = Connect(QStringLiteral("No Files"));
    ASSERT_NE(window_, 0u);
    SendCommand(window_, ViewerMessage::FileTransferCommand);
    EXPECT_TRUE(viewer->WaitForOutput(QStringLiteral("This server offers no file transfer.")))
        << viewer->Output().toStdString();
    EXPECT_EQ(viewer->Process().state(), QProcess::Running);
}

TEST_F(ViewerEndToEndTest, ANoticeKeepsItsBoxWhileThePictureChangesUnderIt) {
    const auto viewer = Connect(QStringLiteral("Boxed"));
    ASSERT_NE(window_, 0u);
    // Scaled, as in a manager's tab.
    ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"),
                                {"windowsize", QString::number(window_), "600", "450"}),
              0);
    ASSERT_TRUE(WaitUntil(
        [&] { return probe_.Geometry(window_).value_or(QRect()).size() == QSize(600, 450); }));
    const QSize size(600, 450);
    SendCommand(window_, ViewerMessage::ChatCommand);
    ASSERT_TRUE(viewer->WaitForOutput(QStringLiteral("This server offers no text chat.")));
    // In the box's padding above its text.
    const QPoint inBox(size.width() / 2, 18);
    // The box darkens what lies under it to well under half, and lets it show through.
    const auto shaded = [](std::optional<QRgb> pixel, quint32 under) {
        return pixel && qRed(*pixel) <= qRed(under) / 2 && qGreen(*pixel) <= qGreen(under) / 2 &&
               qBlue(*pixel) <= qBlue(under) / 2 &&
               qRed(*pixel) + qGreen(*pixel) + qBlue(*pixel) > 0;
    };
    EXPECT_TRUE(WaitUntil([&] {
        return shaded(probe_.PixelAt(window_, inBox.x(), inBox.y()), Red);
    })) << std::hex
        << probe_.PixelAt(window_, inBox.x(), inBox.y()).value_or(0);

    // The remote screen is 800 x 600, shown at three quarters.
    const QRect underTheBox(340, 0, 120, 100);
    struct Change {
        const char* why;
        QRect area;
        quint32 colour;
        // Where the change shows in the window, away from the box.
        QPoint seen;
    };
    const Change changes[] = {
        {"the whole screen", QRect(0, 0, 800, 600), 0x00c000, QPoint(300, 225)},
        // A blinking cursor, a small window redrawn: updates of that area alone, one after
        // another, with nothing else of the window drawn anew.
        {"a small area under the box", underTheBox, 0xff0000, QPoint(300, 65)},
        {"the same area again", underTheBox, 0x0000ff, QPoint(300, 65)},
        {"and again", underTheBox, 0xffffff, QPoint(300, 65)},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.why);
        remote_->Fill(change.area, change.colour);
        ASSERT_TRUE(WaitUntil([&] {
            const std::optional<QRgb> pixel =
                probe_.PixelAt(window_, change.seen.x(), change.seen.y());
            return pixel && (*pixel & 0xffffffu) == change.colour;
        }));
        const std::optional<QRgb> boxed = probe_.PixelAt(window_, inBox.x(), inBox.y());
        EXPECT_TRUE(shaded(boxed, change.colour))
            << "the box is whole over the new picture: " << std::hex << boxed.value_or(0);
    }
}

TEST_F(ViewerEndToEndTest, CloseRequestEndsTheProcess) {
    const auto viewer = Connect(QStringLiteral("Bye"));
    ASSERT_NE(window_, 0u);
    WindowSystem::Instance().RequestClose(window_);
    ASSERT_TRUE(WaitUntil([&] { return viewer->Process().state() == QProcess::NotRunning; },
                          ViewerTimeout));
    EXPECT_EQ(viewer->Process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(viewer->Process().exitCode(), 0)
        << viewer->Process().readAllStandardError().toStdString();
}

TEST_F(ViewerEndToEndTest, RepeaterGetsExactlyTheIdTextAndTheSessionOpens) {
    TestRepeater repeater(server_->Port());
    Viewer viewer(
        home_.path(),
        ManagerCommandLine(QStringLiteral("-proxy 127.0.0.1:%1 ID:office-7").arg(repeater.Port()),
                           QString::fromLatin1(Password), QStringLiteral("Rep")));
    EXPECT_TRUE(viewer.WaitForOutput(QStringLiteral("Connected to")))
        << viewer.Output().toStdString();
    QByteArray expected("ID:office-7");
    expected.append(250 - expected.size(), '\0');
    EXPECT_EQ(repeater.Block(), expected);
}

// What Xvnc does not offer, against the tests' own server: several remote screens, chat and file
// transfer. It asks for no password; the viewer is given one all the same, as the manager does.
class ViewerExtensionsTest : public ViewerTest {
protected:
    std::unique_ptr<Viewer> Connect(TestVncServer& server, const QString& name) {
        EXPECT_TRUE(server.Start()) << server.Output().toStdString();
        return ConnectTo(server.Address(), name);
    }

    std::unique_ptr<Viewer> ConnectTo(const QString& address, const QString& name,
                                      const QString& program = QStringLiteral(VNCVIEWER_PATH)) {
        return ViewerTest::ConnectTo(address, QStringLiteral("unused"), name, {}, program);
    }
};

TEST_F(ViewerExtensionsTest, ShowsTheChosenRemoteScreenAndReportsItsShape) {
    TestVncServer server({QStringLiteral("--size"), QStringLiteral("900x200"),
                          QStringLiteral("--screens"),
                          QStringLiteral("300x200+0+0,300x200+300+0,200x200+700+0")});
    const auto viewer = Connect(server, QStringLiteral("Three Screens"));
    ASSERT_NE(window_, 0u);
    FakeHostPanel host;
    Announce(window_, host.Window());
    const auto reported = [&](int kind, qint32 payload) {
        return WaitUntil(
            [&] {
                return host.Reports().contains(std::pair{kind, payload});
            },
            ViewerTimeout);
    };
    EXPECT_TRUE(reported(1, 3));
    EXPECT_TRUE(reported(0, 450));

    const struct {
        qint32 payload;
        qint32 ratio;
        QRgb colour;
    } choices[] = {{3, 100, qRgb(0, 0, 255)}, {1, 150, qRgb(0, 255, 0)}, {0, 150, qRgb(255, 0, 0)}};
    for (const auto& choice : choices) {
        ChooseScreen(window_, choice.payload);
        EXPECT_TRUE(WaitUntil([&] { return CentrePixel() == choice.colour; }, ViewerTimeout))
            << choice.payload;
        EXPECT_TRUE(reported(0, choice.ratio)) << choice.payload;
    }
}

TEST_F(ViewerExtensionsTest, AScreenShownAtItsOwnSizeIsTheChosenOne) {
    // The bare window opens at 800 x 600, so each screen is shown unscaled, straight from the
    // shared picture.
    TestVncServer server({QStringLiteral("--size"), QStringLiteral("1600x600"),
                          QStringLiteral("--screens"),
                          QStringLiteral("800x600+0+0,800x600+800+0")});
    const auto viewer = Connect(server, QStringLiteral("Two Screens"));
    ASSERT_NE(window_, 0u);
    ASSERT_EQ(probe_.Geometry(window_).value_or(QRect()).size(), QSize(800, 600));
    for (const auto& [payload, colour] : {std::pair{1, qRgb(0, 255, 0)}, {0, qRgb(255, 0, 0)}}) {
        ChooseScreen(window_, payload);
        for (const QPoint at : {QPoint(1, 1), QPoint(400, 300), QPoint(798, 598)}) {
            EXPECT_TRUE(WaitUntil([&] { return probe_.PixelAt(window_, at.x(), at.y()) == colour; },
                                  ViewerTimeout))
                << payload << " at " << at.x() << "," << at.y();
        }
    }
}

TEST_F(ViewerExtensionsTest, FileTransferOpensItsDialogWhereTheServerOffersIt) {
    QTemporaryDir files;
    TestVncServer server({QStringLiteral("--files"), files.path(), QStringLiteral("--screens"),
                          QStringLiteral("900x200+0+0")});
    const auto viewer = Connect(server, QStringLiteral("Files"));
    ASSERT_NE(window_, 0u);
    // What the server offers comes with its first picture.
    ASSERT_TRUE(WaitUntil([&] { return CentrePixel() == qRgb(255, 0, 0); }, ViewerTimeout));
    SendCommand(window_, ViewerMessage::FileTransferCommand);
    EXPECT_TRUE(WaitUntil(
        [&] { return probe_.FindByTitle(QStringLiteral("File transfer \u2013 Files")) != 0; },
        ViewerTimeout))
        << viewer->Output().toStdString();
}

TEST_F(ViewerExtensionsTest, TheFileTransferDialogDrivesTheViewersConversationWithTheServer) {
    QTemporaryDir files;
    QTemporaryDir local;
    const QByteArray content("remote bytes\n\0\xff", 15);
    QFile remote(files.filePath(QStringLiteral("notes.bin")));
    ASSERT_TRUE(remote.open(QIODevice::WriteOnly));
    remote.write(content);
    remote.close();
    // A viewer whose dialog program is the stand-in that fetches the first file it is shown.
    const QString program = SeparateViewer(QStringLiteral(FAKE_VIEWER_DIALOGS_PATH));
    ASSERT_FALSE(program.isEmpty());
    // libvncserver names this machine's folders as "C:\tmp\...".
    qputenv("CORVISTO_TEST_REMOTE_FOLDER",
            "C:" + QDir::toNativeSeparators(files.path()).toUtf8().replace('/', '\\'));
    qputenv("CORVISTO_TEST_FETCH_INTO", QFile::encodeName(local.path()));
    const auto restore = qScopeGuard([] {
        qunsetenv("CORVISTO_TEST_REMOTE_FOLDER");
        qunsetenv("CORVISTO_TEST_FETCH_INTO");
    });
    TestVncServer server({QStringLiteral("--files"), files.path(), QStringLiteral("--screens"),
                          QStringLiteral("900x200+0+0")});
    ASSERT_TRUE(server.Start()) << server.Output().toStdString();
    const auto viewer = ConnectTo(server.Address(), QStringLiteral("Fetch"), program);
    ASSERT_NE(window_, 0u);
    // What the server offers comes with its first picture.
    ASSERT_TRUE(WaitUntil([&] { return CentrePixel() == qRgb(255, 0, 0); }, ViewerTimeout));
    SendCommand(window_, ViewerMessage::FileTransferCommand);
    const QString fetched = local.filePath(QStringLiteral("notes.bin"));
    EXPECT_TRUE(WaitUntil(
        [&] {
            QFile file(fetched);
            return file.open(QIODevice::ReadOnly) && file.readAll() == content;
        },
        ViewerTimeout))
        << viewer->Process().readAllStandardError().toStdString();
}

TEST_F(ViewerExtensionsTest, ChatOpensFromTheToolbarAndOnTheRemoteSidesFirstWords) {
    ChatPeer peer;
    const QString address = QStringLiteral("127.0.0.1:%1").arg(peer.Port());
    const auto fromToolbar = ConnectTo(address, QStringLiteral("Talk"));
    ASSERT_NE(window_, 0u);
    // What the server offers comes with its first picture.
    ASSERT_TRUE(WaitUntil([&] { return CentrePixel() == qRgb(255, 0, 0); }, ViewerTimeout));
    SendCommand(window_, ViewerMessage::ChatCommand);
    EXPECT_TRUE(WaitUntil([&] { return peer.Received().contains("<open>"); }, ViewerTimeout));
    const NativeWindow chat = AwaitDialog(QStringLiteral("Chat \u2013 Talk"));
    ASSERT_NE(chat, 0u);
    // What the user types in the dialog's program reaches the server through the viewer.
    if (!QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) {
        const QRect area = probe_.Geometry(chat).value_or(QRect());
        ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"),
                                    {"mousemove", "--window", QString::number(chat), "100",
                                     QString::number(area.height() - 20), "click", "1"}),
                  0);
        ASSERT_EQ(
            QProcess::execute(QStringLiteral("xdotool"), {"type", "--delay", "20", "over to you"}),
            0);
        ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"), {"key", "Return"}), 0);
        EXPECT_TRUE(
            WaitUntil([&] { return peer.Received().contains("over to you"); }, ViewerTimeout))
            << peer.Received().join('|').toStdString();
    }
    fromToolbar->Process().kill();
    fromToolbar->Process().waitForFinished();

    ChatPeer remote;
    const auto fromRemote =
        ConnectTo(QStringLiteral("127.0.0.1:%1").arg(remote.Port()), QStringLiteral("Called"));
    ASSERT_TRUE(WaitUntil([&] { return CentrePixel() == qRgb(255, 0, 0); }, ViewerTimeout));
    remote.Send("Are you there?");
    EXPECT_TRUE(
        WaitUntil([&] { return probe_.FindByTitle(QStringLiteral("Chat \u2013 Called")) != 0; },
                  ViewerTimeout));
    EXPECT_FALSE(remote.Received().contains("<open>"));
}

TEST_F(ViewerExtensionsTest, AViewerWithoutItsDialogProgramSaysSoAndCarriesOn) {
    const QString program = SeparateViewer();
    ASSERT_FALSE(program.isEmpty());
    ChatPeer peer;
    const auto viewer = ConnectTo(QStringLiteral("127.0.0.1:%1").arg(peer.Port()),
                                  QStringLiteral("Alone"), program);
    ASSERT_NE(window_, 0u);
    ASSERT_TRUE(WaitUntil([&] { return CentrePixel() == qRgb(255, 0, 0); }, ViewerTimeout));
    SendCommand(window_, ViewerMessage::ChatCommand);
    EXPECT_TRUE(viewer->WaitForOutput(program + QStringLiteral("-dialogs is missing")))
        << viewer->Output().toStdString();
    EXPECT_FALSE(peer.Received().contains("<open>"));
    EXPECT_EQ(viewer->Process().state(), QProcess::Running);
}

// A server that holds the viewer inside one message, trickling its bytes, while the user's
// desktop keeps the viewer busy.
TEST_F(ViewerTest, AServerHeldInsideOneMessageKeepsTheViewersMemoryBounded) {
    // A picture update of the whole 64 x 48 screen, raw: 12,288 bytes of pixels, of which one
    // comes every tenth of a second.
    QByteArray update("\x00\x00\x00\x01", 4);
    QByteArray rectangle(12, '\0');
    qToBigEndian<quint16>(64, rectangle.data() + 4);
    qToBigEndian<quint16>(48, rectangle.data() + 6);
    update += rectangle + QByteArray(64 * 48 * 4, '\x40');
    HostileServer server(HostileServer::Handshake(), update);
    // Under AddressSanitizer freed memory waits in a quarantine of 256 MB, which would count as
    // growth here; elsewhere the variable means nothing.
    const QByteArray sanitizer = qgetenv("ASAN_OPTIONS");
    qputenv("ASAN_OPTIONS", sanitizer + ":quarantine_size_mb=1");
    const auto restore = qScopeGuard([&] { qputenv("ASAN_OPTIONS", sanitizer); });
    const auto viewer =
        ConnectTo(QStringLiteral("127.0.0.1:%1").arg(server.Port()), u"x"_qs, u"Hostile"_qs);
    ASSERT_NE(window_, 0u);
    const qint64 pid = viewer->Process().processId();
    WaitUntil([] { return false; }, 500ms);
    const qint64 before = ResidentKiB(pid);
    ASSERT_GT(before, 0);

    ClipboardClient local(qgetenv("DISPLAY"));
    ASSERT_TRUE(local.Ready());
    // Owned, so that a failed assertion below leaves no connection open.
    const std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> connection(
        xcb_connect(nullptr, nullptr), &xcb_disconnect);
    xcb_connection_t* pointer = connection.get();
    ASSERT_EQ(xcb_connection_has_error(pointer), 0);
    const QSize size = probe_.Geometry(window_).value_or(QRect(0, 0, 64, 48)).size();
    constexpr int Changes = 10000;
    for (int change = 0; change < Changes; ++change) {
        // Texts of 16 KiB each, all different: queued, they would be 160 MB.
        local.Offer(QByteArray::number(change) +
                    QByteArray(16 * 1024, static_cast<char>('a' + change % 26)));
        xcb_warp_pointer(pointer, XCB_NONE, window_, 0, 0, 0, 0,
                         static_cast<int16_t>(change * 7 % size.width()),
                         static_cast<int16_t>(change * 13 % size.height()));
        xcb_flush(pointer);
        // Until the viewer has taken the text, briefly.
        const int served = local.Served();
        const QDeadlineTimer deadline(20);
        while (local.Served() == served && !deadline.hasExpired()) {
            local.Serve();
            ::usleep(100);
        }
    }
    WaitUntil([] { return false; }, 500ms);
    const qint64 after = ResidentKiB(pid);
    EXPECT_GT(local.Served(), Changes / 10) << "the viewer took the desktop's texts";
    EXPECT_LE(after - before, 10 * 1024)
        << "resident memory grew from " << before << " KiB to " << after << " KiB";
    EXPECT_EQ(viewer->Process().state(), QProcess::Running);
}

// Tests of the viewer program as a process, which need no server.
class ViewerProgramTest : public ::testing::Test {
protected:
    QTemporaryDir home_;
};

TEST_F(ViewerProgramTest, APasswordGivenByHandLeavesTheProcessListAtOnce) {
    // Nothing listens on port 1: the viewer stays up, showing that it could not connect.
    Viewer viewer(home_.path(),
                  ManagerCommandLine(QStringLiteral("127.0.0.1:1"),
                                     QStringLiteral("Pa55word-and-more"), QStringLiteral("P")));
    ASSERT_TRUE(viewer.Process().waitForStarted());
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(viewer.Process().processId()));
    QByteArray shown;
    EXPECT_TRUE(WaitUntil(
        [&] {
            cmdline.open(QIODevice::ReadOnly);
            shown = cmdline.readAll();
            cmdline.close();
            return shown.contains("vnc_P") && !shown.contains("Pa55word");
        },
        ViewerTimeout))
        << shown.toStdString();
    EXPECT_TRUE(shown.contains("-password"));
    EXPECT_TRUE(viewer.WaitForOutput(QStringLiteral("Connection failed")));
    EXPECT_FALSE(viewer.Output().contains(QLatin1String("Pa55word")));
}

// Whoever started the viewer may have stopped reading its output (a manager that has ended, a
// terminal that closed): its lines are lost, and the viewer goes on.
TEST_F(ViewerProgramTest, AViewerWhoseOutputNobodyReadsGoesOn) {
    Viewer viewer(home_.path(),
                  ManagerCommandLine(QStringLiteral("127.0.0.1:1"), QStringLiteral("pw"),
                                     QStringLiteral("Unread")),
                  QStringLiteral(VNCVIEWER_PATH),
                  ReaderlessPipe::Onto({STDOUT_FILENO, STDERR_FILENO}));
    ASSERT_TRUE(viewer.Process().waitForStarted());
    // The window shows once the connection has failed, after the lines that said so.
    EXPECT_NE(WaitForWindow(QStringLiteral("vnc_Unread")), 0u);
    EXPECT_EQ(viewer.Process().state(), QProcess::Running)
        << "ended with status " << viewer.Process().exitStatus() << ", code or signal "
        << viewer.Process().exitCode();
}

TEST_F(ViewerProgramTest, AnUnknownOptionExitsWithCode2AndSaysWhy) {
    Viewer viewer(home_.path(), QStringLiteral("vncviewer.exe host -fullscreen -password pw"));
    ASSERT_TRUE(viewer.Process().waitForFinished(10000));
    EXPECT_EQ(viewer.Process().exitCode(), 2);
    const QString errors = QString::fromLocal8Bit(viewer.Process().readAllStandardError());
    EXPECT_TRUE(errors.contains(QLatin1String("unknown option \"-fullscreen\"")))
        << errors.toStdString();
    EXPECT_FALSE(errors.contains(QLatin1String("pw ")));
}

} // namespace

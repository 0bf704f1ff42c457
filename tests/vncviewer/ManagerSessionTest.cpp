// The manager and the real viewer together against a real VNC server: a session opened from its
// card is embedded, fitted to the server's picture, and driven from its toolbar.
#include "ConnectionNotice.h"
#include "LetterBox.h"
#include "LoopbackSocket.h"
#include "MyPanel.h"
#include "Openbox.h"
#include "RemoteScreen.h"
#include "SessionTab.h"
#include "SessionTabBar.h"
#include "SettingsManager.h"
#include "TMainForm.h"
#include "TabSheetList.h"
#include "TestVncServer.h"
#include "TfraTopPanel.h"
#include "ViewerOnPath.h"
#include "WaitUntil.h"
#include "X11Probe.h"
#include "XcbReply.h"
#include "XvncServer.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <algorithm>
#include <csignal>
#include <memory>
#include <utility>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr auto Timeout = 15s;
constexpr quint32 Green = 0x00c000;
const QByteArray Password = "Pa55 word";

// An X client of its own that notes, from its construction on, every window that showed on the
// desktop as a window of its own, however briefly: mapped on the root, or taken from the root into
// a window manager's frame (which the window manager then maps).
class DesktopWatch {
public:
    DesktopWatch() {
        int screen = 0;
        connection_ = xcb_connect(nullptr, &screen);
        root_ = ScreenOf(connection_, screen)->root;
        const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        Check(connection_,
              {xcb_change_window_attributes_checked(connection_, root_, XCB_CW_EVENT_MASK, &mask)});
    }
    ~DesktopWatch() { xcb_disconnect(connection_); }
    DesktopWatch(const DesktopWatch&) = delete;
    DesktopWatch& operator=(const DesktopWatch&) = delete;

    // How often window showed so far; a move from the root into host is no showing.
    int Shown(NativeWindow window, NativeWindow host) {
        // A round trip: every event the server had made by now has reached the connection.
        Await(connection_, xcb_get_input_focus_reply, xcb_get_input_focus(connection_));
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
            if (EventTypeOf(*event) == XCB_MAP_NOTIFY) {
                const auto* map = reinterpret_cast<const xcb_map_notify_event_t*>(event);
                if (map->event == root_)
                    shown_.push_back({map->window, root_});
            } else if (EventTypeOf(*event) == XCB_REPARENT_NOTIFY) {
                const auto* reparent = reinterpret_cast<const xcb_reparent_notify_event_t*>(event);
                if (reparent->event == root_ && reparent->parent != root_)
                    shown_.push_back({reparent->window, reparent->parent});
            }
            std::free(event);
        }
        return static_cast<int>(std::ranges::count_if(shown_, [&](const auto& entry) {
            return entry.first == window && entry.second != host;
        }));
    }

private:
    xcb_connection_t* connection_ = nullptr;
    xcb_window_t root_ = XCB_WINDOW_NONE;
    // Each window that showed, with where it went: the root itself or a frame.
    std::vector<std::pair<NativeWindow, NativeWindow>> shown_;
};

class ManagerSessionTest : public ViewerOnPath {
protected:
    void SetUp() override {
        ViewerOnPath::SetUp();
        if (const QString missing = XvncServer::MissingTool(); !missing.isEmpty())
            GTEST_SKIP() << missing.toStdString() << " is not installed";
        server_ = std::make_unique<XvncServer>(PathOf(u""_qs), Password);
        ASSERT_TRUE(server_->Start()) << server_->Errors().toStdString();
        remote_ = std::make_unique<RemoteScreen>(server_->Display(), Green);
        ASSERT_TRUE(remote_->Ready());
        // The viewer keeps its snapshots under the home folder.
        qputenv("HOME", QFile::encodeName(PathOf(u"home"_qs)));
        InstallViewer("exec \"" VNCVIEWER_PATH "\" \"$@\"\n");
        SettingsManager::SetDefaultFileName(PathOf(u"corvisto-manager.INI"_qs));
        PollThread::Timing timing;
        timing.closingEndsFirstWait = true;
        TMainForm::SetPollTiming(timing);
    }
    void TearDown() override {
        form_.reset();
        TMainForm::SetPollTiming({});
        SettingsManager::SetDefaultFileName({});
        qputenv("HOME", savedHome_);
        ViewerOnPath::TearDown();
    }

    // host: the Xvnc when empty.
    SessionTab* Open(const QString& name, const QByteArray& password, bool viewOnly = false,
                     const QString& host = {}) {
        SettingsManager settings;
        settings.Session().host =
            host.isEmpty() ? QStringLiteral("127.0.0.1:%1").arg(server_->Port()) : host;
        settings.Session().password = QString::fromUtf8(password);
        settings.Session().viewOnly = viewOnly;
        settings.WriteSession(name, {});
        if (!form_) {
            form_ = std::make_unique<TMainForm>();
            form_->resize(1000, 700);
            form_->show();
            EXPECT_TRUE(QTest::qWaitForWindowExposed(form_.get()));
        }
        form_->OpenSession(name);
        // The viewer's window joins its tab once the click has been handled.
        const QPointer<SessionTab> tab = TabSheetList::Instance().Get(name);
        if (!WaitUntil([&] { return !tab || tab->Captured(); }, Timeout))
            return nullptr;
        return tab.data();
    }

    std::optional<QRgb> CentrePixel(const SessionTab* tab, const QRect& fitted) {
        return probe_.PixelAt(tab->Window, fitted.width() / 2, fitted.height() / 2);
    }

    void Press(SessionTab* tab, const char* button) {
        tab->Toolbar->findChild<QToolButton*>(QString::fromLatin1(button))->click();
    }

    // A click through the X server, as the user's own.
    static ::testing::AssertionResult ClickAt(QPoint at, const QString& button) {
        if (QProcess::execute(u"xdotool"_qs, {u"mousemove"_qs, QString::number(at.x()),
                                              QString::number(at.y()), u"click"_qs, button}) != 0)
            return ::testing::AssertionFailure() << "xdotool failed";
        return ::testing::AssertionSuccess();
    }

    // Chooses the items named in path (object names) from the tab's menu with the mouse, the last
    // one with a click, each one before it opening its submenu.
    ::testing::AssertionResult MenuCommand(SessionTab* tab, const std::vector<const char*>& path) {
        auto* bar = form_->findChild<SessionTabBar*>();
        const int index = form_->findChild<QTabWidget*>()->indexOf(tab->Page);
        if (!ClickAt(bar->mapToGlobal(bar->GlyphZone(index).center()), u"3"_qs))
            return ::testing::AssertionFailure() << "xdotool failed";
        auto* menu = form_->findChild<QMenu*>(u"PopupMenu1"_qs);
        for (const char* name : path) {
            if (!WaitUntil([&] { return menu->isVisible(); }, Timeout))
                return ::testing::AssertionFailure() << "no menu holding " << name;
            QAction* item = menu->findChild<QAction*>(QString::fromLatin1(name));
            const QPoint at = menu->mapToGlobal(menu->actionGeometry(item).center());
            const bool opensSubmenu = item->menu() != nullptr;
            QStringList moves{u"mousemove"_qs, QString::number(at.x()), QString::number(at.y())};
            if (!opensSubmenu)
                moves << u"click"_qs << u"1"_qs;
            if (QProcess::execute(u"xdotool"_qs, moves) != 0)
                return ::testing::AssertionFailure() << "xdotool failed";
            if (opensSubmenu)
                menu = item->menu();
        }
        if (!WaitUntil([&] { return QApplication::activePopupWidget() == nullptr; }, Timeout))
            return ::testing::AssertionFailure() << "the menu stayed open";
        return ::testing::AssertionSuccess();
    }

    // What the tab's notice says, while it shows (on its page, which may be hidden).
    static QString NoticeText(const SessionTab* tab) {
        const auto* text = tab->Notice->findChild<QLabel*>(u"lblViewerEnded"_qs);
        return tab->Notice->isHidden() ? QString() : text->text();
    }
    static QPushButton* NoticeButton(const SessionTab* tab, const char* name) {
        return tab->Notice->findChild<QPushButton*>(QString::fromLatin1(name));
    }
    // How many logins the server refused so far.
    int RefusedLogins() {
        return static_cast<int>(server_->Log().count(u"AuthFailureException"_qs));
    }

    std::unique_ptr<XvncServer> server_;
    std::unique_ptr<RemoteScreen> remote_;
    std::unique_ptr<TMainForm> form_;
    X11Probe probe_;
    const QByteArray savedHome_ = qgetenv("HOME");
};

TEST_F(ManagerSessionTest, ASessionShowsTheRemotePictureFittedAndTakesTheKeyboard) {
    SessionTab* tab = Open(u"Lab Room"_qs, Password);
    ASSERT_NE(tab, nullptr);
    EXPECT_EQ(probe_.Parent(tab->Window), tab->HostPanel->Handle());
    // 800 x 600 on the server: the viewer reports 133.
    EXPECT_TRUE(WaitUntil([&] { return tab->HostPanel->AspectRatio == 1.33; }, Timeout));
    const QRect fitted = LetterBox(tab->HostPanel->size(), 1.33);
    EXPECT_TRUE(WaitUntil([&] { return probe_.Geometry(tab->Window) == fitted; }, Timeout));
    EXPECT_TRUE(WaitUntil([&] { return CentrePixel(tab, fitted) == qRgb(0, 0xc0, 0); }, Timeout))
        << "the embedded picture is the remote screen";

    Press(tab, "CtrlAltDel");
    EXPECT_TRUE(WaitUntil(
        [&] {
            const QList<quint32> keys = remote_->PressedKeysyms();
            return keys.contains(0xffe3) && keys.contains(0xffe9) && keys.contains(0xffff);
        },
        Timeout));

    if (!QStandardPaths::findExecutable(u"xdotool"_qs).isEmpty()) {
        EXPECT_TRUE(WaitUntil([&] { return probe_.InputFocus() == tab->Window; }, Timeout));
        ASSERT_EQ(QProcess::execute(u"xdotool"_qs, {u"key"_qs, u"q"_qs}), 0);
        EXPECT_TRUE(WaitUntil([&] { return remote_->PressedKeysyms().contains('q'); }, Timeout))
            << "a key typed into the tab reaches the remote display";
    }

    Press(tab, "Snapshot");
    const QDir pictures(PathOf(u"home/Pictures"_qs));
    EXPECT_TRUE(WaitUntil([&] { return !pictures.entryList({u"*.png"_qs}).isEmpty(); }, Timeout));
    const QStringList shots = pictures.entryList({u"*.png"_qs});
    if (!shots.isEmpty()) {
        EXPECT_EQ(QImage(pictures.filePath(shots.front())).size(), QSize(800, 600));
    }

    const pid_t viewer = WaitForViewer();
    Press(tab, "Close");
    EXPECT_FALSE(TabSheetList::Instance().Exists(u"Lab Room"_qs));
    EXPECT_TRUE(WaitUntil([&] { return ::kill(viewer, 0) != 0; }, Timeout))
        << "the close button ends the viewer process";
}

TEST_F(ManagerSessionTest, TheViewerWindowNeverShowsAsAWindowOfItsOwn) {
    std::unique_ptr<Openbox> openbox;
    for (const bool windowManager : {false, true}) {
        SCOPED_TRACE(windowManager ? "under a window manager" : "without a window manager");
        if (windowManager) {
            QString whyNot;
            openbox = Openbox::Start(whyNot);
            ASSERT_NE(openbox, nullptr) << whyNot.toStdString();
        }
        DesktopWatch desktop;
        SessionTab* tab = Open(windowManager ? u"managed"_qs : u"bare"_qs, Password);
        ASSERT_NE(tab, nullptr);
        EXPECT_TRUE(WaitUntil([&] { return probe_.IsViewable(tab->Window); }, Timeout));
        EXPECT_EQ(probe_.Parent(tab->Window), tab->HostPanel->Handle());
        EXPECT_EQ(desktop.Shown(tab->Window, tab->HostPanel->Handle()), 0)
            << "the viewer's window showed on the desktop before it was embedded";
    }
}

TEST_F(ManagerSessionTest, AfterAToolbarClickTheKeysGoOnToTheRemoteDesktop) {
    if (QStandardPaths::findExecutable(u"xdotool"_qs).isEmpty())
        GTEST_SKIP() << "xdotool is not installed";
    SessionTab* tab = Open(u"typing"_qs, Password);
    ASSERT_NE(tab, nullptr);
    EXPECT_TRUE(WaitUntil([&] { return probe_.InputFocus() == tab->Window; }, Timeout));
    const auto* button = tab->Toolbar->findChild<QToolButton*>(u"CtrlAltDel"_qs);
    ASSERT_TRUE(ClickAt(button->mapToGlobal(button->rect().center()), u"1"_qs));
    auto deletes = [&] { return remote_->PressedKeysyms().count(0xffff); };
    EXPECT_TRUE(WaitUntil([&] { return deletes() == 1; }, Timeout));

    ASSERT_EQ(QProcess::execute(u"xdotool"_qs, {u"type"_qs, u"abc "_qs}), 0);
    EXPECT_TRUE(WaitUntil(
        [&] {
            const QList<quint32> keys = remote_->PressedKeysyms();
            return keys.contains('a') && keys.contains('b') && keys.contains('c') &&
                   keys.contains(' ');
        },
        Timeout))
        << "the keys typed after the click reach the remote display";
    EXPECT_EQ(deletes(), 1) << "Space does not repeat the command";
}

TEST_F(ManagerSessionTest, AfterATabMenuCommandTheKeysGoOnToTheRemoteDesktop) {
    if (QStandardPaths::findExecutable(u"xdotool"_qs).isEmpty())
        GTEST_SKIP() << "xdotool is not installed";
    SessionTab* tab = Open(u"menu"_qs, Password);
    ASSERT_NE(tab, nullptr);
    EXPECT_TRUE(WaitUntil([&] { return probe_.InputFocus() == tab->Window; }, Timeout));
    struct Row {
        std::vector<const char*> path;
        const char* key;
        quint32 keysym;
    };
    const Row rows[] = {
        {{"close2"}, "x", 'x'},
        {{"addtoolbar1", "op1"}, "y", 'y'},
        {{"addtoolbar1", "Right1"}, "z", 'z'},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path.back());
        ASSERT_TRUE(MenuCommand(tab, row.path));
        EXPECT_TRUE(WaitUntil([&] { return probe_.InputFocus() == tab->Window; }, Timeout));
        ASSERT_EQ(QProcess::execute(u"xdotool"_qs, {u"key"_qs, QString::fromLatin1(row.key)}), 0);
        EXPECT_TRUE(
            WaitUntil([&] { return remote_->PressedKeysyms().contains(row.keysym); }, Timeout))
            << "the key typed after the command reaches the remote display";
    }
}

TEST_F(ManagerSessionTest, EachRemoteScreenGetsAButtonThatShowsItAlone) {
    TestVncServer server({u"--size"_qs, u"900x200"_qs, u"--screens"_qs,
                          u"300x200+0+0,300x200+300+0,200x200+700+0"_qs});
    ASSERT_TRUE(server.Start()) << server.Output().toStdString();
    SessionTab* tab = Open(u"Wall"_qs, "unused", false, server.Address());
    ASSERT_NE(tab, nullptr);
    // The viewer's answer to the announcement comes back as an X message, after the tab is built.
    for (const char* button : {"Mon1", "Mon2", "Mon3"}) {
        const auto* shown = tab->Toolbar->findChild<QToolButton*>(QString::fromLatin1(button));
        EXPECT_TRUE(WaitUntil([&] { return !shown->isHidden(); }, Timeout)) << button;
    }
    EXPECT_TRUE(WaitUntil([&] { return tab->HostPanel->AspectRatio == 4.5; }, Timeout));

    Press(tab, "Mon3");
    EXPECT_TRUE(WaitUntil([&] { return tab->HostPanel->AspectRatio == 1.0; }, Timeout));
    const QRect fitted = LetterBox(tab->HostPanel->size(), 1.0);
    EXPECT_TRUE(WaitUntil([&] { return probe_.Geometry(tab->Window) == fitted; }, Timeout))
        << "the viewer's new shape makes the tab fit it anew";
    EXPECT_TRUE(WaitUntil([&] { return CentrePixel(tab, fitted) == qRgb(0, 0, 255); }, Timeout))
        << "the third screen alone";
}

TEST_F(ManagerSessionTest, AViewOnlySessionSendsNoKeys) {
    SessionTab* tab = Open(u"watch"_qs, Password, true);
    ASSERT_NE(tab, nullptr);
    EXPECT_TRUE(WaitUntil([&] { return tab->HostPanel->AspectRatio == 1.33; }, Timeout));
    Press(tab, "CtrlAltDel");
    if (!QStandardPaths::findExecutable(u"xdotool"_qs).isEmpty())
        QProcess::execute(u"xdotool"_qs, {u"key"_qs, u"q"_qs});
    EXPECT_FALSE(WaitUntil([&] { return !remote_->PressedKeysyms().isEmpty(); }, 1500ms));
}

TEST_F(ManagerSessionTest, AWrongPasswordShowsTheFailureInTheTab) {
    SessionTab* tab = Open(u"wrong"_qs, "not it");
    ASSERT_NE(tab, nullptr) << "the window opens and says why instead of staying blank";
    EXPECT_TRUE(WaitUntil(
        [&] { return probe_.Title(tab->Window).startsWith(u"Authentication failed"_qs); }, Timeout))
        << probe_.Title(tab->Window).toStdString();
}

TEST_F(ManagerSessionTest, ARefusedPasswordIsAskedForInTheTabAndTheRightOneConnectsThere) {
    SessionTab* tab = Open(u"wrong"_qs, "not it");
    ASSERT_NE(tab, nullptr) << "the window opens and says why instead of staying blank";
    const NativeWindow window = tab->Window;
    const pid_t viewer = WaitForViewer();
    auto* password = tab->Notice->findChild<QLineEdit*>(u"edtPassword"_qs);
    ASSERT_TRUE(WaitUntil([&] { return password->isVisible(); }, Timeout))
        << "asked again: " << NoticeText(tab).toStdString();
    EXPECT_TRUE(NoticeText(tab).startsWith(u"Authentication failed"_qs))
        << NoticeText(tab).toStdString();
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(WaitUntil([&] { return QApplication::focusWidget() == password; }, Timeout))
        << "the field takes the keys";
    EXPECT_FALSE(tab->Notice->findChild<QLineEdit*>(u"edtUser"_qs)->isVisible())
        << "VNC authentication asks for no user";

    // Servers lock an address out after a few failures: nothing is tried without the user.
    QTest::qWait(3000);
    EXPECT_EQ(RefusedLogins(), 1) << server_->Log().toStdString();

    password->setText(QString::fromUtf8(Password));
    tab->Notice->findChild<QCheckBox*>(u"chkSavePassword"_qs)->setChecked(true);
    tab->Notice->findChild<QPushButton*>(u"btnConnect"_qs)->click();
    EXPECT_TRUE(password->text().isEmpty()) << "the typed password is not kept in the field";
    EXPECT_TRUE(WaitUntil([&] { return !tab->Notice->isVisible(); }, Timeout));
    const QRect fitted = LetterBox(tab->HostPanel->size(), 1.33);
    EXPECT_TRUE(WaitUntil([&] { return CentrePixel(tab, fitted) == qRgb(0, 0xc0, 0); }, Timeout))
        << "connected in the same tab";
    EXPECT_EQ(TabSheetList::Instance().Get(u"wrong"_qs), tab);
    EXPECT_EQ(tab->Window, window) << "in the same viewer window";
    EXPECT_EQ(WaitForViewer(), viewer) << "by the same viewer";
    EXPECT_EQ(ViewersStarted(), 1);
    EXPECT_EQ(RefusedLogins(), 1);

    SettingsManager settings;
    ASSERT_TRUE(settings.ReadSession(u"wrong"_qs, {}));
    EXPECT_EQ(settings.Session().password, QString::fromUtf8(Password)) << "saved as asked";
}

TEST_F(ManagerSessionTest, AHostThatRefusesIsToldWithReconnectAndCloseAndCloseEndsTheViewer) {
    const quint16 port = LoopbackSocket::FreeTcpPort();
    SessionTab* tab = Open(u"refusing"_qs, Password, false, u"127.0.0.1:%1"_qs.arg(port));
    ASSERT_NE(tab, nullptr);
    const pid_t viewer = WaitForViewer();
    ASSERT_TRUE(WaitUntil([&] { return !NoticeText(tab).isEmpty(); }, Timeout));
    EXPECT_EQ(NoticeText(tab),
              u"Connection failed: cannot reach 127.0.0.1:%1 (Connection refused)"_qs.arg(port));
    QPushButton* reconnect = NoticeButton(tab, "btnReconnect");
    QPushButton* close = NoticeButton(tab, "btnClose");
    EXPECT_TRUE(reconnect->isVisible());
    EXPECT_EQ(reconnect->text(), u"Reconnect"_qs);
    EXPECT_TRUE(close->isVisible());
    EXPECT_TRUE(WaitUntil([&] { return QApplication::focusWidget() == reconnect; }, Timeout))
        << "the keyboard reaches the buttons";
    EXPECT_TRUE(reconnect->focusPolicy() & Qt::TabFocus);
    EXPECT_TRUE(close->focusPolicy() & Qt::TabFocus);
    const QSize box = tab->Notice->size();
    EXPECT_GE(box.height(), tab->Notice->layout()->totalHeightForWidth(box.width()))
        << "the reason is whole";

    // Reconnect tries once more, in the same viewer.
    reconnect->click();
    EXPECT_TRUE(WaitUntil([&] { return !NoticeText(tab).isEmpty(); }, Timeout));
    EXPECT_EQ(ViewersStarted(), 1);

    close->click();
    EXPECT_FALSE(TabSheetList::Instance().Exists(u"refusing"_qs));
    EXPECT_TRUE(WaitUntil([&] { return ::kill(viewer, 0) != 0; }, 5s)) << "no viewer is left";
}

TEST_F(ManagerSessionTest, ADroppedSessionComesBackInTheSameTabWhenItsServerReturns) {
    SessionTab* tab = Open(u"Lab"_qs, Password);
    ASSERT_NE(tab, nullptr);
    const NativeWindow window = tab->Window;
    const pid_t viewer = WaitForViewer();
    const QRect fitted = LetterBox(tab->HostPanel->size(), 1.33);
    ASSERT_TRUE(WaitUntil([&] { return CentrePixel(tab, fitted) == qRgb(0, 0xc0, 0); }, Timeout));

    struct Round {
        const char* where;
        bool inPreview;
        quint32 colour;
    };
    for (const Round& round :
         {Round{"in its tab", false, 0x0000c0}, Round{"in its card", true, 0xc000c0}}) {
        SCOPED_TRACE(round.where);
        if (round.inPreview) {
            form_->findChild<QTabWidget*>()->setCurrentIndex(0);
            ASSERT_TRUE(WaitUntil([&] { return probe_.Parent(window) != tab->HostPanel->Handle(); },
                                  Timeout));
        }
        remote_.reset();
        server_->Kill();
        // A server that restarts at once, as after an update or a crash.
        ASSERT_TRUE(
            WaitUntil([&] { return NoticeText(tab).contains(u"Reconnecting in "_qs); }, 10s))
            << NoticeText(tab).toStdString();
        EXPECT_TRUE(NoticeText(tab).startsWith(u"Connection lost"_qs))
            << NoticeText(tab).toStdString();
        EXPECT_TRUE(NoticeText(tab).contains(u"(attempt 1)"_qs)) << NoticeText(tab).toStdString();
        EXPECT_EQ(NoticeButton(tab, "btnReconnect")->text(), u"Reconnect now"_qs);

        ASSERT_TRUE(server_->Restart()) << server_->Errors().toStdString();
        const auto listening = std::chrono::steady_clock::now();
        remote_ = std::make_unique<RemoteScreen>(server_->Display(), round.colour);
        ASSERT_TRUE(remote_->Ready());
        const QRgb expected = qRgb(qRed(round.colour), qGreen(round.colour), qBlue(round.colour));
        // Wherever the window is, its tab or its card, its middle shows the picture.
        const auto middle = [&] {
            const std::optional<QRect> shown = probe_.Geometry(window);
            return shown ? probe_.PixelAt(window, shown->width() / 2, shown->height() / 2)
                         : std::nullopt;
        };
        EXPECT_TRUE(WaitUntil([&] { return middle() == expected; }, Timeout));
        EXPECT_LE(std::chrono::steady_clock::now() - listening, 2s)
            << "back within two seconds of the server's return, with no click";
        EXPECT_TRUE(tab->Notice->isHidden());
        EXPECT_EQ(TabSheetList::Instance().Get(u"Lab"_qs), tab);
        EXPECT_EQ(tab->Window, window);
        EXPECT_EQ(WaitForViewer(), viewer);
        EXPECT_EQ(ViewersStarted(), 1);
    }

    // Close during the wait ends it all.
    form_->findChild<QTabWidget*>()->setCurrentWidget(tab->Page);
    remote_.reset();
    server_->Kill();
    ASSERT_TRUE(WaitUntil([&] { return NoticeText(tab).contains(u"Reconnecting in"_qs); }, 10s));
    NoticeButton(tab, "btnClose")->click();
    EXPECT_FALSE(TabSheetList::Instance().Exists(u"Lab"_qs));
    EXPECT_TRUE(WaitUntil([&] { return ::kill(viewer, 0) != 0; }, 5s)) << "no viewer is left";
}

TEST_F(ManagerSessionTest, AManagerThatIsEndedOrKilledTakesItsViewersWithIt) {
    {
        SettingsManager settings;
        settings.Session().host = QStringLiteral("127.0.0.1:%1").arg(server_->Port());
        settings.Session().password = QString::fromUtf8(Password);
        settings.WriteSession(u"ended"_qs, {});
    }
    int rounds = 0;
    for (const int signal : {SIGTERM, SIGINT, SIGKILL}) {
        SCOPED_TRACE(::strsignal(signal));
        QProcess manager;
        manager.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        manager.start(QStringLiteral(MANAGER_PROBE_PATH),
                      {PathOf(u"corvisto-manager.INI"_qs), u"ended"_qs});
        // The viewer prints its states on the same output.
        QByteArray opened;
        ASSERT_TRUE(WaitUntil(
            [&] {
                manager.waitForReadyRead(10);
                while (manager.canReadLine() && !opened.startsWith("opened "))
                    opened = manager.readLine().trimmed();
                return opened.startsWith("opened ");
            },
            Timeout));
        ASSERT_TRUE(opened.startsWith("opened ")) << opened.toStdString();
        const auto window = static_cast<NativeWindow>(opened.mid(7).toULong());
        ASSERT_NE(window, 0U) << "the viewer's window was embedded";
        ++rounds;
        ASSERT_TRUE(WaitUntil([&] { return ViewersStarted() == rounds; }, Timeout));
        const pid_t viewer = WaitForViewer();
        ASSERT_GT(viewer, 0);
        ASSERT_TRUE(probe_.Exists(window));

        ::kill(static_cast<pid_t>(manager.processId()), signal);
        EXPECT_TRUE(manager.waitForFinished(5000));
        EXPECT_TRUE(WaitUntil([&] { return ::kill(viewer, 0) != 0; }, 5s))
            << "no viewer process is left";
        EXPECT_TRUE(WaitUntil([&] { return !probe_.Exists(window); }, 5s))
            << "no viewer window is left on the desktop";
        if (signal != SIGKILL) {
            EXPECT_EQ(manager.exitStatus(), QProcess::NormalExit) << "it closed as its window does";
        }
    }
}

} // namespace

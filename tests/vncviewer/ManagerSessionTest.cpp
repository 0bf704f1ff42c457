// The manager and the real viewer together against a real VNC server: a session opened from its
// card is embedded, fitted to the server's picture, and driven from its toolbar.
#include "CardList.h"
#include "ConnectionNotice.h"
#include "LetterBox.h"
#include "LoopbackSocket.h"
#include "MyPanel.h"
#include "Openbox.h"
#include "RemoteScreen.h"
#include "ServerCertificates.h"
#include "SessionCard.h"
#include "SessionConnection.h"
#include "SessionTab.h"
#include "SessionTabBar.h"
#include "SettingsManager.h"
#include "StateHome.h"
#include "TMainForm.h"
#include "TabSheetList.h"
#include "TestVncServer.h"
#include "TfraTopPanel.h"
#include "TfrmCard.h"
#include "ViewerOnPath.h"
#include "WaitUntil.h"
#include "X11Probe.h"
#include "XcbReply.h"
#include "XvncServer.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <algorithm>
#include <csignal>
#include <functional>
#include <memory>
#include <optional>
#include <tuple>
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
    // host: the Xvnc when empty; adjust changes the stored record further.
    SessionTab* Open(const QString& name, const QByteArray& password, bool viewOnly = false,
                     const QString& host = {},
                     const std::function<void(SessionRecord&)>& adjust = {}) {
        SettingsManager settings;
        settings.Session() = SessionRecord{};
        settings.Session().host =
            host.isEmpty() ? QStringLiteral("127.0.0.1:%1").arg(server_->Port()) : host;
        settings.Session().password = QString::fromUtf8(password);
        settings.Session().viewOnly = viewOnly;
        if (adjust)
            adjust(settings.Session());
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
    // The window that window is kept above (WM_TRANSIENT_FOR); 0 for none.
    NativeWindow TransientFor(NativeWindow window) {
        const auto owner = probe_.Property(window, "WM_TRANSIENT_FOR");
        return owner && !owner->empty() ? owner->front() : 0;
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

// The keyboard's way out of a session and into the remote, with keys typed through the X server
// as the user types them, and the remote display's own client noting the keys it gets.
constexpr quint32 F8Key = 0xffc5;
constexpr quint32 TabKey = 0xff09;
constexpr quint32 AltKey = 0xffe9;

class SessionKeyboardTest : public ManagerSessionTest {
protected:
    static ::testing::AssertionResult Type(const QString& keys) {
        if (QProcess::execute(u"xdotool"_qs, {u"key"_qs, keys}) != 0)
            return ::testing::AssertionFailure() << "xdotool failed";
        return ::testing::AssertionSuccess();
    }

    SessionTab* OpenFocused(const QString& name, bool grab = false) {
        SessionTab* tab = Open(name, Password, false, {},
                               [grab](SessionRecord& record) { record.keyboardGrab = grab; });
        EXPECT_NE(tab, nullptr);
        if (tab) {
            EXPECT_TRUE(WaitUntil([&] { return tab->HostPanel->AspectRatio == 1.33; }, Timeout));
            EXPECT_TRUE(WaitUntil([&] { return probe_.InputFocus() == tab->Window; }, Timeout));
        }
        return tab;
    }

    static QMenu* SessionMenuShown() {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        return menu && menu->objectName() == u"SessionMenu"_qs ? menu : nullptr;
    }

    // The session's menu shows and has the keyboard: the arrow keys typed through the X server
    // move its choice (a menu that is shown takes the keyboard a moment later).
    static ::testing::AssertionResult MenuHasTheKeys() {
        if (!WaitUntil([] { return SessionMenuShown() != nullptr; }, Timeout))
            return ::testing::AssertionFailure() << "the session's menu did not open";
        QMenu* menu = SessionMenuShown();
        QAction* first = menu->activeAction();
        for (const auto& [key, back] : {std::pair{u"Down"_qs, false}, std::pair{u"Up"_qs, true}}) {
            if (!Type(key))
                return ::testing::AssertionFailure() << "xdotool failed";
            if (!WaitUntil([&] { return (menu->activeAction() == first) == back; }, Timeout))
                return ::testing::AssertionFailure()
                       << "the menu did not take " << key.toStdString();
        }
        return ::testing::AssertionSuccess();
    }

    // Chooses the item by the keyboard alone: Down from the item chosen when the menu opened,
    // then Enter.
    static ::testing::AssertionResult ChooseByKeys(QMenu* menu, const char* name) {
        return ChooseByKeys(menu, menu->findChild<QAction*>(QString::fromLatin1(name)));
    }
    static ::testing::AssertionResult ChooseByKeys(QMenu* menu, QAction* item) {
        QList<QAction*> items;
        for (QAction* each : menu->actions())
            if (!each->isSeparator() && each->isVisible() && each->isEnabled())
                items.append(each);
        const auto at = items.indexOf(item);
        const auto from = items.indexOf(menu->activeAction());
        const QString name = item ? item->text() : QString();
        if (at < 0 || from < 0)
            return ::testing::AssertionFailure()
                   << "no item " << name.toStdString() << " or none chosen";
        for (qsizetype step = from; step < at; ++step)
            if (!Type(u"Down"_qs))
                return ::testing::AssertionFailure() << "xdotool failed";
        if (!WaitUntil([&] { return menu->activeAction() == items[at]; }, Timeout))
            return ::testing::AssertionFailure()
                   << "the arrows did not reach " << name.toStdString();
        return Type(u"Return"_qs);
    }
};

TEST_F(SessionKeyboardTest, TheHostKeyOpensTheSessionMenuAndOnlySendF8SendsIt) {
    if (QStandardPaths::findExecutable(u"xdotool"_qs).isEmpty())
        GTEST_SKIP() << "xdotool is not installed";
    SessionTab* tab = OpenFocused(u"host key"_qs);
    ASSERT_NE(tab, nullptr);
    ASSERT_TRUE(Type(u"F8"_qs));
    ASSERT_TRUE(MenuHasTheKeys()) << "F8 opens the session's menu";
    QMenu* menu = SessionMenuShown();
    for (const char* item :
         {"actFullScreen", "actKeyboardGrab", "mnuScaling", "actViewOnly", "actSendCtrlAltDel",
          "actSendHostKey", "actNextTab", "actDashboard", "actCloseSession"})
        EXPECT_NE(menu->findChild<QAction*>(QString::fromLatin1(item)), nullptr) << item;
    ASSERT_TRUE(ChooseByKeys(menu, "actSendHostKey"));
    EXPECT_TRUE(WaitUntil([&] { return remote_->PressedKeysyms().count(F8Key) == 1; }, Timeout))
        << "\"Send F8\" presses F8 on the remote, and the F8 that opened the menu went nowhere";
    EXPECT_TRUE(WaitUntil([&] { return probe_.InputFocus() == tab->Window; }, Timeout))
        << "the keys go back to the remote";
    ASSERT_TRUE(Type(u"q"_qs));
    EXPECT_TRUE(WaitUntil([&] { return remote_->PressedKeysyms().contains('q'); }, Timeout));

    // Escape closes the menu and gives the keys back, sending nothing.
    ASSERT_TRUE(Type(u"F8"_qs));
    ASSERT_TRUE(MenuHasTheKeys());
    ASSERT_TRUE(Type(u"Escape"_qs));
    EXPECT_TRUE(WaitUntil([] { return QApplication::activePopupWidget() == nullptr; }, Timeout));
    EXPECT_TRUE(WaitUntil([&] { return probe_.InputFocus() == tab->Window; }, Timeout));
    ASSERT_TRUE(Type(u"r"_qs));
    EXPECT_TRUE(WaitUntil([&] { return remote_->PressedKeysyms().contains('r'); }, Timeout));
    EXPECT_EQ(remote_->PressedKeysyms().count(F8Key), 1);
    EXPECT_FALSE(remote_->PressedKeysyms().contains(0xff1b)) << "nor did Escape reach it";
}

TEST_F(SessionKeyboardTest, CtrlWAndCtrlTabAreTheManagersUnlessTheKeyboardIsGrabbed) {
    if (QStandardPaths::findExecutable(u"xdotool"_qs).isEmpty())
        GTEST_SKIP() << "xdotool is not installed";
    SessionTab* tab = OpenFocused(u"free"_qs);
    ASSERT_NE(tab, nullptr);
    auto* pages = form_->findChild<QTabWidget*>();
    ASSERT_TRUE(Type(u"ctrl+Tab"_qs));
    EXPECT_TRUE(WaitUntil([&] { return pages->currentIndex() == 0; }, Timeout))
        << "Ctrl+Tab goes round to the dashboard";
    pages->setCurrentWidget(tab->Page);
    EXPECT_TRUE(WaitUntil([&] { return probe_.InputFocus() == tab->Window; }, Timeout));
    ASSERT_TRUE(Type(u"ctrl+w"_qs));
    EXPECT_TRUE(WaitUntil([] { return !TabSheetList::Instance().Exists(u"free"_qs); }, Timeout))
        << "Ctrl+W closes the tab";
    EXPECT_FALSE(remote_->PressedKeysyms().contains('w'));
    EXPECT_FALSE(remote_->PressedKeysyms().contains(TabKey));

    SessionTab* grabbed = OpenFocused(u"grabbed"_qs, true);
    ASSERT_NE(grabbed, nullptr);
    ASSERT_TRUE(Type(u"ctrl+w"_qs));
    EXPECT_TRUE(WaitUntil([&] { return remote_->PressedKeysyms().contains('w'); }, Timeout))
        << "with the keyboard grabbed Ctrl+W is the remote's";
    ASSERT_TRUE(Type(u"ctrl+Tab"_qs));
    EXPECT_TRUE(WaitUntil([&] { return remote_->PressedKeysyms().contains(TabKey); }, Timeout));
    EXPECT_TRUE(TabSheetList::Instance().Exists(u"grabbed"_qs));
    EXPECT_EQ(pages->currentWidget(), grabbed->Page);
}

TEST_F(SessionKeyboardTest, AltTabReachesTheRemoteWithTheGrabAndNotWhileTheDashboardShows) {
    if (QStandardPaths::findExecutable(u"xdotool"_qs).isEmpty())
        GTEST_SKIP() << "xdotool is not installed";
    QString whyNot;
    const std::unique_ptr<Openbox> openbox = Openbox::Start(whyNot);
    ASSERT_NE(openbox, nullptr) << whyNot.toStdString();
    SessionTab* tab = OpenFocused(u"grab"_qs, true);
    ASSERT_NE(tab, nullptr);
    ASSERT_TRUE(Type(u"alt+Tab"_qs));
    EXPECT_TRUE(WaitUntil(
        [&] {
            const QList<quint32> keys = remote_->PressedKeysyms();
            return keys.contains(AltKey) && keys.contains(TabKey);
        },
        Timeout))
        << "the window manager did not take Alt+Tab from the session";
    const auto tabs = [&] { return remote_->PressedKeysyms().count(TabKey); };

    // The host key still opens the menu, which needs the keyboard; Escape gives it back, grabbed.
    ASSERT_TRUE(Type(u"F8"_qs));
    ASSERT_TRUE(MenuHasTheKeys());
    ASSERT_TRUE(Type(u"Escape"_qs));
    EXPECT_TRUE(WaitUntil([] { return QApplication::activePopupWidget() == nullptr; }, Timeout));
    EXPECT_TRUE(WaitUntil([&] { return probe_.InputFocus() == tab->Window; }, Timeout));
    ASSERT_TRUE(Type(u"alt+Tab"_qs));
    EXPECT_TRUE(WaitUntil([&] { return tabs() == 2; }, Timeout)) << "grabbed again";
    const qsizetype before = tabs();

    auto* pages = form_->findChild<QTabWidget*>();
    pages->setCurrentIndex(0);
    EXPECT_TRUE(WaitUntil([&] { return probe_.InputFocus() != tab->Window; }, Timeout));
    ASSERT_TRUE(Type(u"alt+Tab"_qs));
    EXPECT_FALSE(WaitUntil([&] { return tabs() > before; }, 1500ms))
        << "the grab ended with the session's focus";
}

TEST_F(SessionKeyboardTest, TheSessionMenuIsAlsoBeneathTheGlyphAndItsItemsGoWhereTheySay) {
    if (QStandardPaths::findExecutable(u"xdotool"_qs).isEmpty())
        GTEST_SKIP() << "xdotool is not installed";
    SessionTab* tab = OpenFocused(u"menu items"_qs);
    ASSERT_NE(tab, nullptr);
    auto* pages = form_->findChild<QTabWidget*>();
    // The glyph's menu holds the session's items after its own.
    ASSERT_TRUE(MenuCommand(tab, {"actDashboard"}));
    EXPECT_TRUE(WaitUntil([&] { return pages->currentIndex() == 0; }, Timeout));
    pages->setCurrentWidget(tab->Page);
    EXPECT_TRUE(WaitUntil([&] { return probe_.InputFocus() == tab->Window; }, Timeout));

    ASSERT_TRUE(Type(u"F8"_qs));
    ASSERT_TRUE(MenuHasTheKeys());
    ASSERT_TRUE(ChooseByKeys(SessionMenuShown(), "actNextTab"));
    EXPECT_TRUE(WaitUntil([&] { return pages->currentIndex() == 0; }, Timeout))
        << "the next tab after the last is the dashboard";
    pages->setCurrentWidget(tab->Page);
    EXPECT_TRUE(WaitUntil([&] { return probe_.InputFocus() == tab->Window; }, Timeout));

    ASSERT_TRUE(Type(u"F8"_qs));
    ASSERT_TRUE(MenuHasTheKeys());
    ASSERT_TRUE(ChooseByKeys(SessionMenuShown(), "actCloseSession"));
    EXPECT_TRUE(
        WaitUntil([] { return !TabSheetList::Instance().Exists(u"menu items"_qs); }, Timeout));
}

TEST_F(SessionKeyboardTest, KeysHeldWhenTheFocusLeavesAreReleasedOnTheRemote) {
    if (QStandardPaths::findExecutable(u"xdotool"_qs).isEmpty())
        GTEST_SKIP() << "xdotool is not installed";
    for (const bool grab : {false, true}) {
        SCOPED_TRACE(grab ? "keyboard grabbed" : "not grabbed");
        SessionTab* tab = OpenFocused(grab ? u"held grabbed"_qs : u"held"_qs, grab);
        ASSERT_NE(tab, nullptr);
        ASSERT_EQ(QProcess::execute(u"xdotool"_qs, {u"keydown"_qs, u"a"_qs}), 0);
        EXPECT_TRUE(WaitUntil([&] { return remote_->HeldKeysyms().contains('a'); }, Timeout));
        form_->findChild<QTabWidget*>()->setCurrentIndex(0);
        EXPECT_TRUE(WaitUntil([&] { return remote_->HeldKeysyms().isEmpty(); }, Timeout))
            << "the key is released on the remote when the dashboard takes the keys";
        ASSERT_EQ(QProcess::execute(u"xdotool"_qs, {u"keyup"_qs, u"a"_qs}), 0);
        tab->Close();
    }
}

// The session's scaling and full screen against a real Xvnc, read on its own display.
class SessionScreenTest : public SessionKeyboardTest {};

TEST_F(SessionScreenTest, ResizeRemoteGivesTheXvncScreenTheTabsSizeAndFollowsTheWindow) {
    SessionTab* tab = OpenFocused(u"resize"_qs);
    ASSERT_NE(tab, nullptr);
    ASSERT_EQ(remote_->ScreenSize(), QSize(800, 600)) << "the size Xvnc starts with";
    tab->SetScaling(PictureScaling::Mode::ResizeRemote);
    EXPECT_TRUE(WaitUntil(
        [&] { return probe_.Geometry(tab->Window)->size() == tab->HostPanel->size(); }, Timeout))
        << "the viewer's window takes the whole panel";
    // Within a second of the tab's size settling, besides the viewer's own wait for it.
    const auto prompt = std::chrono::milliseconds(1000 + 250);
    EXPECT_TRUE(WaitUntil([&] { return remote_->ScreenSize() == tab->HostPanel->size(); }, prompt))
        << remote_->ScreenSize().width() << "x" << remote_->ScreenSize().height();

    form_->resize(1150, 820);
    ASSERT_TRUE(WaitUntil([&] { return tab->HostPanel->width() > 1000; }, Timeout));
    QTest::qWait(50);
    EXPECT_TRUE(WaitUntil([&] { return remote_->ScreenSize() == tab->HostPanel->size(); }, prompt))
        << "again after the main window grew";
    EXPECT_FALSE(tab->ScalingNotice()->isVisible());
    // Stored with the session.
    SettingsManager settings;
    ASSERT_TRUE(settings.ReadSession(u"resize"_qs, {}));
    EXPECT_EQ(settings.Session().scaling, 2);
}

TEST_F(SessionScreenTest, AServerThatWillNotResizeFallsBackToFitWithAWord) {
    TestVncServer refusing({u"--size"_qs, u"640x480"_qs});
    ASSERT_TRUE(refusing.Start()) << refusing.Output().toStdString();
    SessionTab* tab = Open(u"fixed"_qs, "unused", false, refusing.Address());
    ASSERT_NE(tab, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return tab->HostPanel->AspectRatio == 1.33; }, Timeout));
    tab->SetScaling(PictureScaling::Mode::ResizeRemote);
    EXPECT_TRUE(WaitUntil([&] { return tab->ScalingNotice()->isVisible(); }, Timeout));
    EXPECT_TRUE(tab->ScalingNotice()->text().contains(u"does not change the size"_qs))
        << tab->ScalingNotice()->text().toStdString();
    EXPECT_EQ(tab->Scaling(), PictureScaling::Mode::Fit);
    const QRect fitted = LetterBox(tab->HostPanel->size(), 1.33);
    EXPECT_TRUE(WaitUntil([&] { return probe_.Geometry(tab->Window) == fitted; }, Timeout))
        << "letter-boxed again";
}

TEST_F(SessionScreenTest, OneToOneShowsTheRemotePixelsUnscaledWithScrollBarsWhenLarger) {
    remote_->DrawPattern();
    // A tab smaller than the remote's 800 x 600, and a lossless encoding.
    SessionTab* tab = Open(u"pixels"_qs, Password, false, {},
                           [](SessionRecord& record) { record.encoder = u"hextile"_qs; });
    ASSERT_NE(tab, nullptr);
    form_->resize(700, 560);
    ASSERT_TRUE(WaitUntil([&] { return tab->HostPanel->width() < 700; }, Timeout));
    tab->SetScaling(PictureScaling::Mode::OneToOne);
    ASSERT_TRUE(WaitUntil([&] { return tab->HostPanel->PictureSize == QSize(800, 600); }, Timeout));
    EXPECT_TRUE(WaitUntil(
        [&] { return tab->HorizontalBar()->isVisible() && tab->VerticalBar()->isVisible(); },
        Timeout));
    EXPECT_TRUE(WaitUntil([&] { return probe_.Geometry(tab->Window)->size() == QSize(800, 600); },
                          Timeout));

    // Every pixel the panel shows is the remote's own, at the place scrolled to.
    const auto matches = [&](QPoint scroll) {
        const std::optional<QImage> shown =
            probe_.ImageOf(tab->HostPanel->Handle(), QRect(QPoint(0, 0), tab->HostPanel->size()));
        if (!shown)
            return false;
        for (int y = 0; y < shown->height(); ++y)
            for (int x = 0; x < shown->width(); ++x)
                if ((shown->pixel(x, y) & 0xffffff) !=
                    (RemoteScreen::Pattern(x + scroll.x(), y + scroll.y()) & 0xffffff))
                    return false;
        return true;
    };
    EXPECT_TRUE(WaitUntil([&] { return matches(QPoint(0, 0)); }, Timeout));
    tab->HorizontalBar()->setValue(tab->HorizontalBar()->maximum());
    tab->VerticalBar()->setValue(tab->VerticalBar()->maximum());
    const QPoint end(tab->HorizontalBar()->maximum(), tab->VerticalBar()->maximum());
    EXPECT_EQ(end, QPoint(800 - tab->HostPanel->width(), 600 - tab->HostPanel->height()))
        << "the bars reach the remote's far edges";
    EXPECT_TRUE(WaitUntil([&] { return matches(end); }, Timeout)) << "scrolled to the far corner";

    // A tab larger than the remote shows it whole, centred, without bars.
    form_->resize(1200, 900);
    EXPECT_TRUE(WaitUntil(
        [&] { return !tab->HorizontalBar()->isVisible() && !tab->VerticalBar()->isVisible(); },
        Timeout));
    EXPECT_TRUE(WaitUntil(
        [&] {
            const QSize panel = tab->HostPanel->size();
            return probe_.Geometry(tab->Window) ==
                   QRect(QPoint((panel.width() - 800) / 2, (panel.height() - 600) / 2),
                         QSize(800, 600));
        },
        Timeout));
}

TEST_F(SessionScreenTest, APictureQualityChosenInTheViewersSettingsIsStoredWithTheSession) {
    if (QStandardPaths::findExecutable(u"xdotool"_qs).isEmpty())
        GTEST_SKIP() << "xdotool is not installed";
    SessionTab* tab = Open(u"quality"_qs, Password, false, {}, [](SessionRecord& record) {
        record.encoder = u"zrle"_qs;
        record.jpegQuality = 5;
        record.compressLevel = 2;
    });
    ASSERT_NE(tab, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return tab->HostPanel->AspectRatio == 1.33; }, Timeout));
    Press(tab, "Settings");
    NativeWindow dialog = 0;
    ASSERT_TRUE(WaitUntil([&] { return (dialog = probe_.FindByTitle(u"Viewer settings"_qs)) != 0; },
                          Timeout));
    ASSERT_TRUE(WaitUntil([&] { return probe_.InputFocus() == dialog; }, Timeout))
        << "the dialog has the keyboard";
    EXPECT_EQ(TransientFor(dialog), form_->winId())
        << "kept above the manager's window, not above the one inside it";
    // Past the three boxes and the encoding to the JPEG quality, one up; then the compression
    // level, one down.
    ASSERT_TRUE(Type(u"Tab"_qs) && Type(u"Tab"_qs) && Type(u"Tab"_qs) && Type(u"Tab"_qs));
    ASSERT_TRUE(Type(u"Up"_qs) && Type(u"Tab"_qs) && Type(u"Down"_qs));
    const auto stored = [] {
        SettingsManager settings;
        if (!settings.ReadSession(u"quality"_qs, {}))
            return std::tuple(QString(), -1, -1);
        const SessionRecord& record = settings.Session();
        return std::tuple(record.encoder, record.jpegQuality, record.compressLevel);
    };
    EXPECT_TRUE(WaitUntil([&] { return stored() == std::tuple(u"zrle"_qs, 6, 1); }, Timeout))
        << std::get<1>(stored()) << " " << std::get<2>(stored());
}

// Two monitors on the test's own display, made through RandR and taken away again: the left one
// takes the display's one output (so that its own monitor gives way), the right one has none.
// They last while a client is connected, which the test itself is.
class TwoMonitors {
public:
    TwoMonitors() {
        const QSize screen = QGuiApplication::primaryScreen()->virtualSize();
        half_ = screen.width() / 2;
        ok_ =
            Run({u"--setmonitor"_qs, u"CorvistoLeft"_qs,
                 QStringLiteral("%1/1x%2/1+0+0").arg(half_).arg(screen.height()), u"screen"_qs}) &&
            Run({u"--setmonitor"_qs, u"CorvistoRight"_qs,
                 QStringLiteral("%1/1x%2/1+%1+0").arg(half_).arg(screen.height()), u"none"_qs});
    }
    ~TwoMonitors() {
        Run({u"--delmonitor"_qs, u"CorvistoLeft"_qs});
        Run({u"--delmonitor"_qs, u"CorvistoRight"_qs});
    }
    TwoMonitors(const TwoMonitors&) = delete;
    TwoMonitors& operator=(const TwoMonitors&) = delete;

    bool Ok() const { return ok_; }
    int Half() const { return half_; }

private:
    static bool Run(const QStringList& arguments) {
        return QProcess::execute(u"xrandr"_qs, arguments) == 0;
    }

    int half_ = 0;
    bool ok_ = false;
};

TEST_F(SessionScreenTest, FullScreenCoversTheMonitorAndTheHostKeyMenuBringsItBack) {
    if (QStandardPaths::findExecutable(u"xdotool"_qs).isEmpty())
        GTEST_SKIP() << "xdotool is not installed";
    const TwoMonitors monitors;
    ASSERT_TRUE(monitors.Ok()) << "xrandr could not set the monitors";
    ASSERT_TRUE(WaitUntil([] { return QGuiApplication::screens().size() == 2; }, Timeout))
        << "Qt sees both monitors";
    SessionTab* tab = OpenFocused(u"whole"_qs);
    ASSERT_NE(tab, nullptr);
    QScreen* home = form_->screen();
    ASSERT_TRUE(Type(u"F8"_qs));
    ASSERT_TRUE(MenuHasTheKeys());
    QMenu* menu = SessionMenuShown();
    EXPECT_EQ(menu->findChildren<QAction*>(u"actFullScreenOn"_qs).size(), 2)
        << "one item per monitor";
    ASSERT_TRUE(ChooseByKeys(menu, "actFullScreen"));
    ASSERT_TRUE(WaitUntil([&] { return tab->FullScreenMonitor() == home; }, Timeout));
    auto* window = QApplication::topLevelAt(home->geometry().center());
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->objectName(), u"FullScreenWindow"_qs);
    EXPECT_TRUE(WaitUntil([&] { return window->geometry() == home->geometry(); }, Timeout))
        << "it covers the manager's monitor, and that one only";
    EXPECT_EQ(probe_.Parent(tab->Window), window->winId());
    const QRect fitted = LetterBox(home->geometry().size(), 1.33);
    EXPECT_TRUE(WaitUntil([&] { return probe_.Geometry(tab->Window) == fitted; }, Timeout))
        << "the picture fitted over the monitor";
    EXPECT_TRUE(WaitUntil([&] { return probe_.InputFocus() == tab->Window; }, Timeout));
    ASSERT_TRUE(Type(u"s"_qs));
    EXPECT_TRUE(WaitUntil([&] { return remote_->PressedKeysyms().contains('s'); }, Timeout));

    // The other monitor, by its own item.
    ASSERT_TRUE(Type(u"F8"_qs));
    ASSERT_TRUE(MenuHasTheKeys());
    menu = SessionMenuShown();
    QAction* other = nullptr;
    for (QAction* item : menu->findChildren<QAction*>(u"actFullScreenOn"_qs))
        if (QGuiApplication::screens().value(item->data().toInt()) != home)
            other = item;
    ASSERT_NE(other, nullptr);
    other->trigger();
    menu->close();
    EXPECT_TRUE(WaitUntil([&] { return tab->FullScreenMonitor() != home; }, Timeout));
    EXPECT_TRUE(WaitUntil(
        [&] {
            const QWidget* moved =
                QApplication::topLevelAt(tab->FullScreenMonitor()->geometry().center());
            return moved && moved->geometry() == tab->FullScreenMonitor()->geometry();
        },
        Timeout));

    // Back to the tab by the host key menu.
    ASSERT_TRUE(Type(u"F8"_qs));
    ASSERT_TRUE(MenuHasTheKeys());
    QAction* shown = nullptr;
    for (QAction* item : SessionMenuShown()->findChildren<QAction*>(u"actFullScreenOn"_qs))
        if (item->isChecked())
            shown = item;
    ASSERT_NE(shown, nullptr) << "the monitor the session covers is the one checked";
    ASSERT_TRUE(ChooseByKeys(SessionMenuShown(), shown));
    EXPECT_TRUE(WaitUntil([&] { return tab->FullScreenMonitor() == nullptr; }, Timeout));
    EXPECT_TRUE(
        WaitUntil([&] { return probe_.Parent(tab->Window) == tab->HostPanel->Handle(); }, Timeout))
        << "the picture is back in its tab";
    EXPECT_TRUE(WaitUntil(
        [&] { return probe_.Geometry(tab->Window) == LetterBox(tab->HostPanel->size(), 1.33); },
        Timeout));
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

// A quick connection has no record to keep a password in: its prompt asks without offering to save.
TEST_F(ManagerSessionTest, AnUnsavedSessionIsAskedForItsPasswordWithoutAnOfferToSaveIt) {
    form_ = std::make_unique<TMainForm>();
    form_->resize(1000, 700);
    form_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form_.get()));
    const QString address = u"127.0.0.1:%1"_qs.arg(server_->Port());
    auto* field = form_->findChild<QLineEdit*>(u"edtQuickConnect"_qs);
    field->setText(address);
    QTest::keyClick(field, Qt::Key_Return);
    SessionTab* tab = nullptr;
    ASSERT_TRUE(WaitUntil([&] { return (tab = TabSheetList::Instance().Get(address)); }, Timeout));
    auto* password = tab->Notice->findChild<QLineEdit*>(u"edtPassword"_qs);
    ASSERT_TRUE(WaitUntil([&] { return password->isVisible(); }, Timeout))
        << "asked, as no password came with the address: " << NoticeText(tab).toStdString();
    EXPECT_FALSE(tab->Notice->findChild<QCheckBox*>(u"chkSavePassword"_qs)->isVisible())
        << "nothing would keep it";

    password->setText(QString::fromUtf8(Password));
    tab->Notice->findChild<QPushButton*>(u"btnConnect"_qs)->click();
    const QRect fitted = LetterBox(tab->HostPanel->size(), 1.33);
    EXPECT_TRUE(WaitUntil([&] { return CentrePixel(tab, fitted) == qRgb(0, 0xc0, 0); }, Timeout))
        << "connected with the password given";
    QStringList sections;
    SettingsManager().ListSections(sections);
    EXPECT_FALSE(sections.contains(address)) << "the session stays unsaved";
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

        // Timed from the moment the server accepts connections to the viewer's word that it has
        // logged in again, which brings the server's picture: what the test does meanwhile to
        // paint the remote screen and to look at the window is no part of it.
        std::optional<std::chrono::steady_clock::time_point> connectedAt;
        const QMetaObject::Connection reconnected = QObject::connect(
            tab->Connection, &SessionConnection::ConnectedChanged, tab, [&](bool connected) {
                if (connected && !connectedAt)
                    connectedAt = std::chrono::steady_clock::now();
            });
        ASSERT_TRUE(server_->Restart()) << server_->Errors().toStdString();
        remote_ = std::make_unique<RemoteScreen>(server_->Display(), round.colour);
        ASSERT_TRUE(remote_->Ready());
        ASSERT_TRUE(WaitUntil([&] { return connectedAt.has_value(); }, Timeout));
        QObject::disconnect(reconnected);
        const auto back = *connectedAt - server_->ListeningSince();
        EXPECT_LE(back, 2s) << "back within two seconds of the server's return, with no click: "
                            << std::chrono::duration_cast<std::chrono::milliseconds>(back).count()
                            << " ms";
        EXPECT_TRUE(tab->Notice->isHidden());
        const QRgb expected = qRgb(qRed(round.colour), qGreen(round.colour), qBlue(round.colour));
        // Wherever the window is, its tab or its card, its middle shows the picture.
        const auto middle = [&] {
            const std::optional<QRect> shown = probe_.Geometry(window);
            return shown ? probe_.PixelAt(window, shown->width() / 2, shown->height() / 2)
                         : std::nullopt;
        };
        EXPECT_TRUE(WaitUntil([&] { return middle() == expected; }, Timeout));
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

// A session whose server shows a certificate no authority here vouches for, opened from its card
// with a click while the manager is the active window, as the user meets it: the viewer runs
// embedded in its tab and asks through its dialog program. With and without a window manager
// (the parameter), which decides on its own where the focus goes when a window comes or goes.
class SessionCertificateTest : public ManagerSessionTest,
                               public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        ManagerSessionTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        if (const QString missing = ServerCertificates::MissingTool(); !missing.isEmpty())
            GTEST_SKIP() << missing.toStdString() << " is not installed";
        if (QStandardPaths::findExecutable(u"xdotool"_qs).isEmpty())
            GTEST_SKIP() << "xdotool is not installed: the question cannot be answered";
        ASSERT_TRUE(QDir().mkpath(PathOf(u"certificates"_qs)));
        ServerCertificates certificates(PathOf(u"certificates"_qs));
        ASSERT_TRUE(certificates.Valid());
        ASSERT_FALSE(certificates.Issue(u"server"_qs).isEmpty());
        remote_.reset();
        server_ = std::make_unique<XvncServer>(PathOf(u""_qs), Password, u"X509Vnc"_qs,
                                               certificates.XvncArguments(u"server"_qs));
        ASSERT_TRUE(server_->Start()) << server_->Errors().toStdString();
        remote_ = std::make_unique<RemoteScreen>(server_->Display(), Green);
        ASSERT_TRUE(remote_->Ready());
        // Only the system's authorities may vouch, and what the user trusts is kept in the
        // test's folder.
        qunsetenv("CORVISTO_VIEWER_CA_FILE");
        stateHome_.emplace(PathOf(u"state"_qs));
        if (GetParam()) {
            QString whyNot;
            openbox_ = Openbox::Start(whyNot);
            ASSERT_NE(openbox_, nullptr) << whyNot.toStdString();
        }
    }
    void TearDown() override {
        ManagerSessionTest::TearDown();
        openbox_.reset();
        stateHome_.reset();
        if (savedAnchors_)
            qputenv("CORVISTO_VIEWER_CA_FILE", *savedAnchors_);
    }

    // The session opened by a click on its card, in the manager's window, which is the active one.
    SessionTab* OpenFromCard(const QString& name) {
        SettingsManager settings;
        settings.Session() = SessionRecord{};
        settings.Session().host = QStringLiteral("127.0.0.1:%1").arg(server_->Port());
        settings.Session().password = QString::fromUtf8(Password);
        settings.WriteSession(name, {});
        form_ = std::make_unique<TMainForm>();
        form_->resize(1000, 700);
        form_->show();
        form_->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(form_.get()));
        const SessionCard* session = CardList::Instance().Get(name);
        if (!session || !WaitUntil([&] { return session->Widget() != nullptr; }, Timeout))
            return nullptr;
        const TfrmCard* card = session->Widget();
        if (!ClickAt(card->mapToGlobal(card->rect().center()), u"1"_qs) ||
            !WaitUntil([&] { return TabSheetList::Instance().Get(name) != nullptr; }, Timeout))
            return nullptr;
        return TabSheetList::Instance().Get(name);
    }

    // The question's window, once it shows; 0 when it did not come.
    NativeWindow AwaitQuestion() {
        NativeWindow window = 0;
        WaitUntil(
            [&] {
                window = probe_.FindByTitle(u"Certificate not trusted"_qs);
                return window != 0 && probe_.IsViewable(window);
            },
            Timeout);
        return window;
    }

    // The question has the keys, is the window manager's active window and keeps both while the
    // viewer's window joins its tab behind it.
    ::testing::AssertionResult QuestionHasTheKeyboard(SessionTab* tab, NativeWindow question) {
        if (!WaitUntil([&] { return probe_.InputFocus() == question; }, 5s))
            return ::testing::AssertionFailure() << "the keys go to " << probe_.InputFocus()
                                                 << ", not to the question " << question;
        if (!WaitUntil([&] { return tab->Captured(); }, Timeout))
            return ::testing::AssertionFailure() << "the viewer's window did not join its tab";
        // Long enough for the manager to act on the window it embedded and on losing the focus.
        QTest::qWait(1000);
        if (probe_.InputFocus() != question)
            return ::testing::AssertionFailure()
                   << "the keys went to " << probe_.InputFocus() << " once the tab had its window";
        const auto active = probe_.Property(probe_.Root(), "_NET_ACTIVE_WINDOW");
        if (GetParam() && (!active || active->empty() || active->front() != question))
            return ::testing::AssertionFailure()
                   << "the window manager does not draw the question as the active window";
        return ::testing::AssertionSuccess();
    }

    std::unique_ptr<Openbox> openbox_;
    std::optional<StateHome> stateHome_;
    const std::optional<QByteArray> savedAnchors_ =
        qEnvironmentVariableIsSet("CORVISTO_VIEWER_CA_FILE")
            ? std::optional(qgetenv("CORVISTO_VIEWER_CA_FILE"))
            : std::nullopt;
};

TEST_P(SessionCertificateTest, TheQuestionTakesTheKeyboardFromTheManagerAndItsKeysAnswerIt) {
    SessionTab* tab = OpenFromCard(u"Signed"_qs);
    ASSERT_NE(tab, nullptr);
    const pid_t viewer = WaitForViewer();
    // Escape and Enter both refuse, Cancel being the default; the tab then says so and waits for
    // the user, who asks again.
    for (const char* key : {"Escape", "Return"}) {
        SCOPED_TRACE(key);
        const NativeWindow question = AwaitQuestion();
        ASSERT_NE(question, 0u) << "no question showed";
        EXPECT_EQ(TransientFor(question), form_->winId());
        EXPECT_TRUE(QuestionHasTheKeyboard(tab, question));
        ASSERT_EQ(QProcess::execute(u"xdotool"_qs, {u"key"_qs, QString::fromLatin1(key)}), 0);
        ASSERT_TRUE(WaitUntil([&] { return !NoticeText(tab).isEmpty(); }, Timeout));
        EXPECT_TRUE(NoticeText(tab).contains(u"is not trusted, and it was not accepted"_qs))
            << NoticeText(tab).toStdString();
        QPushButton* reconnect = NoticeButton(tab, "btnReconnect");
        EXPECT_EQ(reconnect->text(), u"Reconnect"_qs) << "a refusal is not tried again by itself";
        EXPECT_TRUE(NoticeButton(tab, "btnClose")->isVisible());
        EXPECT_TRUE(WaitUntil([&] { return QApplication::focusWidget() == reconnect; }, Timeout))
            << "the keys come back to the tab";
        EXPECT_TRUE(WaitUntil([&] { return form_->isActiveWindow(); }, Timeout));
        EXPECT_EQ(probe_.FindByTitle(u"Certificate not trusted"_qs), 0u);
        reconnect->click();
    }

    // From the default button, Cancel, the keyboard reaches "Always trust", then "Connect once".
    const NativeWindow question = AwaitQuestion();
    ASSERT_NE(question, 0u) << "no question showed";
    EXPECT_TRUE(QuestionHasTheKeyboard(tab, question));
    if (GetParam()) {
        // The user goes back to the manager's window meanwhile, which takes the keyboard: the
        // question stays in sight above it, and takes the keyboard again when chosen.
        const auto activate = [](NativeWindow window) {
            return QProcess::execute(u"xdotool"_qs,
                                     {u"windowactivate"_qs, QString::number(window)});
        };
        ASSERT_EQ(activate(form_->winId()), 0);
        EXPECT_TRUE(WaitUntil([&] { return form_->isActiveWindow(); }, Timeout));
        EXPECT_TRUE(probe_.StackedAbove(question, form_->winId()));
        EXPECT_NE(probe_.InputFocus(), question);
        ASSERT_EQ(activate(question), 0);
        EXPECT_TRUE(WaitUntil([&] { return probe_.InputFocus() == question; }, Timeout));
    }
    ASSERT_EQ(QProcess::execute(u"xdotool"_qs, {u"key"_qs, u"Tab"_qs, u"Tab"_qs, u"space"_qs}), 0);
    const QRect fitted = LetterBox(tab->HostPanel->size(), 1.33);
    EXPECT_TRUE(WaitUntil([&] { return CentrePixel(tab, fitted) == qRgb(0, 0xc0, 0); }, Timeout))
        << "connected in the same tab";
    EXPECT_TRUE(tab->Notice->isHidden());
    EXPECT_TRUE(WaitUntil([&] { return probe_.InputFocus() == tab->Window; }, Timeout))
        << "the keys go on to the session";
    ASSERT_EQ(QProcess::execute(u"xdotool"_qs, {u"key"_qs, u"q"_qs}), 0);
    EXPECT_TRUE(WaitUntil([&] { return remote_->PressedKeysyms().contains('q'); }, Timeout));
    EXPECT_EQ(WaitForViewer(), viewer) << "all in the same viewer";
    EXPECT_EQ(ViewersStarted(), 1);
}

INSTANTIATE_TEST_SUITE_P(, SessionCertificateTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& run) {
                             return run.param ? "UnderAWindowManager" : "Bare";
                         });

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

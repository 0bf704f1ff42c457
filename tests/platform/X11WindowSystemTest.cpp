#include "FakeViewerProcess.h"
#include "Openbox.h"
#include "ViewerMessage.h"
#include "WaitUntil.h"
#include "WindowSystem.h"
#include "X11Probe.h"
#include "XcbReply.h"

#include <QGuiApplication>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QProcess>
#include <QTest>
#include <QWidget>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace std::chrono_literals;

enum class Desktop { Bare, Openbox };

std::string DesktopName(const ::testing::TestParamInfo<Desktop>& info) {
    return info.param == Desktop::Bare ? "NoWindowManager" : "Openbox";
}

using Reports = std::vector<std::pair<int, qint32>>;

std::vector<std::string> Lines(const QStringList& lines) {
    std::vector<std::string> result;
    for (const QString& line : lines)
        result.push_back(line.toStdString());
    return result;
}

QString Hex(NativeWindow window) {
    return QStringLiteral("0x") + QString::number(window, 16);
}

// What Qt's xcb platform reports of X errors it receives.
std::vector<QString> xErrors;

void CollectXErrors(QtMsgType, const QMessageLogContext&, const QString& message) {
    if (message.contains(QLatin1String("XCB error")))
        xErrors.push_back(message);
}

// The manager's side in miniature: a top-level window with an edit field and, below it, a native
// host panel, on a display with or without a window manager.
class X11WindowSystemTest : public ::testing::TestWithParam<Desktop> {
protected:
    void SetUp() override {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "needs Qt's xcb platform";
        if (GetParam() == Desktop::Openbox) {
            QString whyNot;
            openbox_ = Openbox::Start(whyNot);
            if (!openbox_)
                GTEST_SKIP() << whyNot.toStdString();
        }
        manager_ = std::make_unique<QWidget>();
        manager_->setGeometry(40, 40, 800, 640);
        edit_ = new QLineEdit(manager_.get());
        edit_->setGeometry(0, 0, 200, 30);
        host_ = NativePanel(QRect(0, 40, 800, 600));
        manager_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(manager_.get()));
    }

    void TearDown() override {
        for (const auto& [window, reports] : reports_)
            windows_.RemoveCopyDataReceiver(window);
    }

    QWidget* NativePanel(const QRect& geometry) {
        auto* panel = new QWidget(manager_.get());
        panel->setAttribute(Qt::WA_NativeWindow);
        panel->setGeometry(geometry);
        panel->show();
        return panel;
    }

    NativeWindow Host() const { return host_->winId(); }

    // Takes the window into the panel as a session does, and waits until it shows there.
    ::testing::AssertionResult Embed(NativeWindow window, NativeWindow panel) {
        windows_.Reparent(window, panel);
        windows_.Show(window);
        if (!WaitUntil([&] { return probe_.Parent(window) == panel && probe_.IsViewable(window); }))
            return ::testing::AssertionFailure() << "the window did not show inside the panel";
        return ::testing::AssertionSuccess();
    }

    // Returns once Qt has handled every event that reached it before this call's own marker
    // (events from one client arrive in order) and has sent what it asked for meanwhile.
    ::testing::AssertionResult QtCaughtUp() {
        Reports& marker = ReportsTo(Host());
        marker.clear();
        probe_.SendClientMessage(Host(), ViewerMessage::CopyDataAtom,
                                 ViewerMessage::EncodeCopyData({0, 0, 1}));
        if (!WaitUntil([&] { return !marker.empty(); }))
            return ::testing::AssertionFailure() << "Qt did not handle the marker";
        return ::testing::AssertionSuccess();
    }

    // Returns once the window manager has answered what Qt asked of it so far (an activation, say)
    // and Qt has acted on the answer: a window manager hands the focus over by asking the client
    // to take it (WM_TAKE_FOCUS), and Qt does so only when it handles that message.
    ::testing::AssertionResult WindowManagerSettled() {
        if (!QtCaughtUp())
            return ::testing::AssertionFailure() << "Qt did not send its requests";
        if (openbox_ && !probe_.AwaitWindowManager())
            return ::testing::AssertionFailure() << "the window manager did not answer";
        return QtCaughtUp();
    }

    // What reaches window's receiver, which stays registered until the test ends.
    Reports& ReportsTo(NativeWindow window) {
        Reports& reports = reports_[window];
        windows_.SetCopyDataReceiver(
            window, [&reports](int kind, qint32 payload) { reports.emplace_back(kind, payload); });
        return reports;
    }

    WindowSystem& windows_ = WindowSystem::Instance();
    X11Probe probe_;
    std::unique_ptr<Openbox> openbox_;
    std::unique_ptr<QWidget> manager_;
    QLineEdit* edit_ = nullptr;
    QWidget* host_ = nullptr;
    std::map<NativeWindow, Reports> reports_;
};

class FindTest : public X11WindowSystemTest {};

TEST_P(FindTest, OnlyTheExactClassIsFound) {
    FakeViewerProcess viewer("vnc_Office PC");
    const NativeWindow window = viewer.WaitForWindow();
    ASSERT_NE(window, 0U);
    if (GetParam() == Desktop::Openbox) {
        ASSERT_TRUE(WaitUntil([&] { return probe_.Managed(window); }));
    }
    struct Row {
        const char* className;
        bool found;
    };
    const Row rows[] = {
        {"vnc_Office PC", true},
        // A prefix, another letter case, a trailing blank and the bare session name are other
        // classes.
        {"vnc_Office", false},
        {"vnc_office pc", false},
        {"vnc_Office PC ", false},
        {"Office PC", false},
        {"", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.className);
        EXPECT_EQ(windows_.FindWindowByClass(row.className), row.found ? window : 0);
    }
}

TEST_P(FindTest, AWindowCreatedInAHostIsFoundThereAndNowhereElse) {
    FakeViewerProcess viewer("vnc_inside", {"-parent", QString::number(Host())});
    NativeWindow window = 0;
    ASSERT_TRUE(
        WaitUntil([&] { return (window = windows_.FindChildByClass(Host(), "vnc_inside")) != 0; }));
    EXPECT_EQ(probe_.Parent(window), Host());
    EXPECT_EQ(windows_.FindChildByClass(Host(), "vnc_insid"), 0U);
    EXPECT_EQ(windows_.FindChildByClass(NativePanel(QRect(0, 0, 10, 10))->winId(), "vnc_inside"),
              0U)
        << "another host holds no such window";
    EXPECT_EQ(windows_.FindWindowByClass("vnc_inside"), 0U) << "not a top-level window";
    EXPECT_FALSE(probe_.Managed(window)) << "no window manager ever saw it";

    FakeViewerProcess topLevel("vnc_top");
    ASSERT_NE(topLevel.WaitForWindow(), 0U);
    EXPECT_EQ(windows_.FindChildByClass(Host(), "vnc_top"), 0U) << "a top-level window is no child";
}

// The window that a viewer's dialogs are kept above: the one the desktop has as a window of its
// own, never a window manager's frame nor a window inside it.
TEST_P(FindTest, TheTopLevelOfAWindowIsTheOneTheDesktopHasAsAWindowOfItsOwn) {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    ASSERT_EQ(xcb_connection_has_error(connection), 0);
    const NativeWindow manager = manager_->winId();
    if (GetParam() == Desktop::Openbox) {
        ASSERT_TRUE(WaitUntil([&] { return probe_.Managed(manager); }));
        ASSERT_NE(probe_.Parent(manager), probe_.Root()) << "framed";
    }
    const NativeWindow embedded = probe_.MapWindowIn(probe_.MapWindowIn(Host()));
    EXPECT_EQ(TopLevelOf(connection, ToX(embedded)), manager);
    EXPECT_EQ(TopLevelOf(connection, ToX(manager)), manager);
    FakeViewerProcess viewer("vnc_alone");
    const NativeWindow alone = viewer.WaitForWindow();
    ASSERT_NE(alone, 0U);
    if (GetParam() == Desktop::Openbox) {
        ASSERT_TRUE(WaitUntil([&] { return probe_.Managed(alone); }));
    }
    EXPECT_EQ(TopLevelOf(connection, ToX(alone)), alone);
    probe_.Destroy(embedded);
    EXPECT_EQ(TopLevelOf(connection, ToX(embedded)), XCB_WINDOW_NONE) << "gone";
    xcb_disconnect(connection);
}

INSTANTIATE_TEST_SUITE_P(, FindTest, ::testing::Values(Desktop::Bare, Desktop::Openbox),
                         DesktopName);

// A watch as a session's search uses it: each report is answered with a look, and what the look
// found is kept.
class WatchTest : public X11WindowSystemTest {
protected:
    void Watch(NativeWindow parent, const QString& className) {
        watch_ = windows_.WatchChildren(parent, [this, parent, className] {
            ++reports_;
            found_ = parent != 0 ? windows_.FindChildByClass(parent, className)
                                 : windows_.FindWindowByClass(className);
        });
        ASSERT_NE(watch_, nullptr);
    }

    std::unique_ptr<WindowWatch> watch_;
    int reports_ = 0;
    NativeWindow found_ = 0;
};

TEST_P(WatchTest, AViewerWindowThatComesInTheHostIsReportedAsItComes) {
    Watch(Host(), u"vnc_late"_qs);
    FakeViewerProcess viewer("vnc_late", {"-parent", QString::number(Host()), "--delay", "300"});
    ASSERT_TRUE(WaitUntil([&] { return found_ != 0; }));
    EXPECT_EQ(probe_.Parent(found_), Host());
}

TEST_P(WatchTest, AClassGivenAfterTheWindowCameIsReported) {
    Watch(Host(), u"vnc_named"_qs);
    const NativeWindow window = probe_.MapWindowIn(Host());
    ASSERT_TRUE(WaitUntil([&] { return reports_ > 0; })) << "the window itself is reported";
    EXPECT_EQ(found_, 0U);
    probe_.SetClass(window, u"vnc_named"_qs);
    EXPECT_TRUE(WaitUntil([&] { return found_ == window; }));
    probe_.Destroy(window);
}

TEST_P(WatchTest, ATopLevelViewerWindowIsReportedAlsoWhenAWindowManagerFramesIt) {
    Watch(0, u"vnc_top"_qs);
    FakeViewerProcess viewer("vnc_top", {"--delay", "300"});
    EXPECT_TRUE(WaitUntil([&] { return found_ != 0; }));
}

TEST_P(WatchTest, AnEndedWatchReportsNothing) {
    Watch(Host(), u"vnc_gone"_qs);
    watch_.reset();
    const NativeWindow window = probe_.MapWindowIn(Host());
    probe_.SetClass(window, u"vnc_gone"_qs);
    // As long as a report took in the cases above, several times over.
    QTest::qWait(200);
    EXPECT_EQ(reports_, 0);
    probe_.Destroy(window);
}

INSTANTIATE_TEST_SUITE_P(, WatchTest, ::testing::Values(Desktop::Bare, Desktop::Openbox),
                         DesktopName);

class FramedFindTest : public X11WindowSystemTest {};

TEST_P(FramedFindTest, AFramedWindowIsFoundAlsoWithoutTheClientList) {
    FakeViewerProcess viewer("vnc_framed");
    const NativeWindow window = viewer.WaitForWindow();
    ASSERT_NE(window, 0U);
    ASSERT_TRUE(WaitUntil(
        [&] { return probe_.Managed(window) && probe_.Parent(window) != probe_.Root(); }));
    EXPECT_EQ(windows_.FindWindowByClass("vnc_framed"), window);

    // A window manager that keeps no _NET_CLIENT_LIST: the frame on the root is looked into.
    // openbox publishes the list afresh whenever its clients change, which on a busy machine may
    // come after the window shows as managed (or a window of an earlier test may still be going),
    // and never removes it: a find counts when the list is still gone after it.
    NativeWindow found = 0;
    ASSERT_TRUE(WaitUntil([&] {
        probe_.DeleteProperty(probe_.Root(), "_NET_CLIENT_LIST");
        found = windows_.FindWindowByClass("vnc_framed");
        return !probe_.Property(probe_.Root(), "_NET_CLIENT_LIST").has_value();
    })) << "the window manager kept publishing its client list";
    EXPECT_EQ(found, window);
}

INSTANTIATE_TEST_SUITE_P(, FramedFindTest, ::testing::Values(Desktop::Openbox), DesktopName);

class EmbeddingTest : public X11WindowSystemTest {};

TEST_P(EmbeddingTest, TheViewerWindowBecomesAChildOfTheHostAndStaysThere) {
    FakeViewerProcess viewer("vnc_embedded");
    const NativeWindow window = viewer.WaitForWindow();
    ASSERT_NE(window, 0U);
    if (GetParam() == Desktop::Openbox) {
        ASSERT_TRUE(WaitUntil([&] { return probe_.Managed(window); }));
    }

    ASSERT_TRUE(Embed(window, Host()));
    // A window manager that still held the window would take it back into a frame.
    EXPECT_FALSE(WaitUntil([&] { return probe_.Parent(window) != Host(); }, 500ms));
    EXPECT_FALSE(probe_.Managed(window));
    EXPECT_EQ(windows_.Geometry(window)->topLeft(), QPoint(0, 0));
    EXPECT_EQ(windows_.FindWindowByClass("vnc_embedded"), 0U) << "no longer a top-level window";
}

TEST_P(EmbeddingTest, AWindowIsTakenAlsoWhileTheWindowManagerIsStillMappingIt) {
    // Taken as soon as it is found, maybe before the window manager has framed it.
    FakeViewerProcess viewer("vnc_early");
    const NativeWindow window = viewer.WaitForWindow();
    ASSERT_NE(window, 0U);

    ASSERT_TRUE(Embed(window, Host()));
    EXPECT_FALSE(WaitUntil([&] { return probe_.Parent(window) != Host(); }, 500ms));
}

TEST_P(EmbeddingTest, DetachingMakesItATopLevelWindowAgain) {
    FakeViewerProcess viewer("vnc_detached");
    const NativeWindow window = viewer.WaitForWindow();
    ASSERT_NE(window, 0U);
    ASSERT_TRUE(Embed(window, Host()));

    windows_.Reparent(window, 0);
    EXPECT_TRUE(WaitUntil([&] {
        return windows_.FindWindowByClass("vnc_detached") == window && probe_.IsViewable(window);
    }));
}

TEST_P(EmbeddingTest, GeometryIsSetAndReadBackRelativeToTheHost) {
    FakeViewerProcess viewer("vnc_geometry");
    const NativeWindow window = viewer.WaitForWindow();
    ASSERT_NE(window, 0U);
    ASSERT_TRUE(Embed(window, Host()));
    struct Row {
        QRect set;
        QRect read;
    };
    const Row rows[] = {
        {QRect(100, 0, 600, 600), QRect(100, 0, 600, 600)},
        {QRect(0, 37, 800, 525), QRect(0, 37, 800, 525)},
        // X has no empty windows: the smallest is one pixel.
        {QRect(5, 5, 0, 0), QRect(5, 5, 1, 1)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.set.width());
        windows_.SetGeometry(window, row.set);
        EXPECT_EQ(windows_.Geometry(window), row.read);
        EXPECT_EQ(probe_.Geometry(window), row.read);
    }
}

TEST_P(EmbeddingTest, FocusGoesToTheViewerAndBackToTheManagersWindow) {
    FakeViewerProcess viewer("vnc_focus");
    const NativeWindow window = viewer.WaitForWindow();
    ASSERT_NE(window, 0U);
    ASSERT_TRUE(Embed(window, Host()));
    manager_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(manager_.get()));
    // The window was active already, so the wait above passes before the window manager has
    // handled the activation; its answer, coming later, would take the focus back.
    ASSERT_TRUE(WindowManagerSettled());
    ASSERT_EQ(probe_.InputFocus(), manager_->winId());

    windows_.FocusWindow(window);
    ASSERT_TRUE(WaitUntil([&] { return probe_.InputFocus() == window; }));

    // What a manager does when one of its widgets takes the focus while the viewer has the keys.
    edit_->setFocus();
    windows_.FocusWindow(0);
    EXPECT_TRUE(WaitUntil([&] { return probe_.InputFocus() == manager_->winId(); }));
}

INSTANTIATE_TEST_SUITE_P(, EmbeddingTest, ::testing::Values(Desktop::Bare, Desktop::Openbox),
                         DesktopName);

class HostLifetimeTest : public X11WindowSystemTest {};

TEST_P(HostLifetimeTest, AViewerDetachedBeforeItsHostIsDestroyedLives) {
    for (const bool detachFirst : {true, false}) {
        SCOPED_TRACE(detachFirst);
        FakeViewerProcess viewer(QStringLiteral("vnc_host_%1").arg(detachFirst));
        const NativeWindow window = viewer.WaitForWindow();
        ASSERT_NE(window, 0U);
        QWidget* panel = NativePanel(QRect(0, 40, 400, 300));
        const NativeWindow panelWindow = panel->winId();
        ASSERT_TRUE(Embed(window, panelWindow));

        if (detachFirst)
            windows_.Reparent(window, 0);
        delete panel;
        ASSERT_TRUE(WaitUntil([&] { return !probe_.Exists(panelWindow); }));

        EXPECT_EQ(probe_.Exists(window), detachFirst);
        if (detachFirst) {
            EXPECT_EQ(probe_.Parent(window), probe_.Root());
            EXPECT_TRUE(viewer.Running());
        }
    }
}

TEST_P(HostLifetimeTest, AManagerThatDiesLeavesItsViewersAliveOnTheRoot) {
    FakeViewerProcess viewer("vnc_survivor");
    const NativeWindow window = viewer.WaitForWindow();
    ASSERT_NE(window, 0U);
    QProcess embedder;
    embedder.start(QStringLiteral(CORVISTO_EMBEDDER_PATH), {"vnc_survivor"});
    QByteArray said;
    ASSERT_TRUE(WaitUntil(
        [&] {
            said += embedder.readAllStandardOutput();
            return said.contains("embedded") || embedder.state() == QProcess::NotRunning;
        },
        10s));
    ASSERT_TRUE(said.contains("embedded")) << "the embedder ended: " << said.toStdString();
    const auto host = probe_.Parent(window);
    ASSERT_TRUE(host.has_value());
    ASSERT_NE(*host, probe_.Root());

    embedder.kill();
    ASSERT_TRUE(embedder.waitForFinished());

    EXPECT_TRUE(WaitUntil(
        [&] { return probe_.Parent(window) == probe_.Root() && probe_.IsViewable(window); }));
    EXPECT_FALSE(probe_.Exists(*host));
    EXPECT_TRUE(viewer.Running());
}

INSTANTIATE_TEST_SUITE_P(, HostLifetimeTest, ::testing::Values(Desktop::Bare), DesktopName);

class MessagesTest : public X11WindowSystemTest {};

TEST_P(MessagesTest, EveryMessageReachesTheViewerAsTheProtocolLaysItOut) {
    FakeViewerProcess viewer("vnc_messages", {"--ignore-close"});
    const NativeWindow window = viewer.WaitForWindow();
    ASSERT_NE(window, 0U);
    ASSERT_TRUE(Embed(window, Host()));
    const QString self = Hex(window);
    const QString host = Hex(Host());
    const auto hostId = static_cast<qint32>(Host());
    struct Row {
        std::function<void()> send;
        QString line;
    };
    const std::vector<Row> rows = {
        {[&] { windows_.SendCopyData(window, Host(), 0, hostId); },
         "copydata kind=0 handle=" + host + " payload=" + QString::number(hostId)},
        {[&] { windows_.SendCopyData(window, Host(), 1, hostId); },
         "copydata kind=1 handle=" + host + " payload=" + QString::number(hostId)},
        {[&] { windows_.SendCommand(window, 110); }, "command 110"},
        {[&] { windows_.SendCommand(window, 1007); }, "command 1007"},
        {[&] { windows_.SendCommand(window, 50112); }, "command 50112"},
        {[&] { windows_.SendCommand(window, 50100); }, "command 50100"},
        {[&] { windows_.SendCommand(window, 50110); }, "command 50110"},
        {[&] { windows_.SendCopyData(window, window, 2, 0); },
         "copydata kind=2 handle=" + self + " payload=0"},
        {[&] { windows_.SendCopyData(window, window, 2, 1); },
         "copydata kind=2 handle=" + self + " payload=1"},
        {[&] { windows_.SendCopyData(window, window, 2, 3); },
         "copydata kind=2 handle=" + self + " payload=3"},
        // A negative payload keeps its sign.
        {[&] { windows_.SendCopyData(window, window, 2, -7); },
         "copydata kind=2 handle=" + self + " payload=-7"},
        {[&] { windows_.RequestClose(window); }, "close"},
    };
    QStringList expected;
    for (const Row& row : rows) {
        row.send();
        expected << row.line;
    }
    ASSERT_TRUE(WaitUntil([&] { return viewer.Log().size() >= expected.size(); }));
    EXPECT_EQ(Lines(viewer.Log()), Lines(expected));
}

TEST_P(MessagesTest, AViewerThatObeysTheCloseRequestEnds) {
    FakeViewerProcess viewer("vnc_close");
    const NativeWindow window = viewer.WaitForWindow();
    ASSERT_NE(window, 0U);

    windows_.RequestClose(window);
    EXPECT_TRUE(viewer.WaitForCleanExit(5s));
    EXPECT_EQ(Lines(viewer.Log()), Lines({"close"}));
    EXPECT_FALSE(probe_.Exists(window));
}

TEST_P(MessagesTest, TheViewersReportsReachTheReceiverOfTheHostItWasToldOf) {
    FakeViewerProcess viewer("vnc_reports", {"--ratio", "177", "--screens", "3"});
    const NativeWindow window = viewer.WaitForWindow();
    ASSERT_NE(window, 0U);
    ASSERT_TRUE(Embed(window, Host()));
    const Reports& reports = ReportsTo(Host());

    windows_.SendCopyData(window, Host(), 0, static_cast<qint32>(Host()));
    ASSERT_TRUE(WaitUntil([&] { return reports.size() >= 2; }));
    EXPECT_EQ(reports, (Reports{{0, 177}, {1, 3}}));
}

TEST_P(MessagesTest, OnlyProtocolReportsToARegisteredWindowReachAReceiver) {
    const Reports& reports = ReportsTo(Host());
    const NativeWindow unregistered = NativePanel(QRect(0, 0, 10, 10))->winId();
    const NativeWindow removed = NativePanel(QRect(10, 0, 10, 10))->winId();
    const Reports& removedReports = ReportsTo(removed);
    windows_.RemoveCopyDataReceiver(removed);
    const auto report = [](std::int32_t kind, std::int32_t payload) {
        return ViewerMessage::EncodeCopyData({kind, 0, payload});
    };

    // Sent by another client, as a viewer does; each would reach a receiver if it were let in.
    probe_.SendClientMessage(unregistered, ViewerMessage::CopyDataAtom, report(0, 150));
    probe_.SendClientMessage(removed, ViewerMessage::CopyDataAtom, report(0, 150));
    probe_.SendClientMessage(Host(), "_CORVISTO_OTHER", report(0, 150));
    probe_.SendClientMessage(Host(), ViewerMessage::SysCommandAtom, report(0, 150));
    probe_.SendClientMessage(Host(), ViewerMessage::CopyDataAtom, {0, 0, 150, 8, 0});
    // Events from one client arrive in order: once this one is in, the others were seen.
    probe_.SendClientMessage(Host(), ViewerMessage::CopyDataAtom, report(1, 2));

    ASSERT_TRUE(WaitUntil([&] { return !reports.empty(); }));
    EXPECT_EQ(reports, (Reports{{1, 2}}));
    EXPECT_TRUE(removedReports.empty());
}

TEST_P(MessagesTest, CallsOnAWindowThatHasGoneAreHarmlessAndQuiet) {
    FakeViewerProcess viewer("vnc_gone");
    const NativeWindow window = viewer.WaitForWindow();
    ASSERT_NE(window, 0U);
    windows_.RequestClose(window);
    ASSERT_TRUE(viewer.WaitForCleanExit(5s));
    ASSERT_TRUE(WaitUntil([&] { return !probe_.Exists(window); }));
    const Reports& marker = ReportsTo(Host());
    xErrors.clear();
    // Qt reports X errors in its xcb category, which is quiet unless asked.
    QLoggingCategory::setFilterRules(QStringLiteral("qt.qpa.xcb.debug=true"));
    const QtMessageHandler previous = qInstallMessageHandler(CollectXErrors);

    windows_.Reparent(window, Host());
    windows_.Show(window);
    windows_.SetGeometry(window, QRect(0, 0, 100, 100));
    windows_.RemoveCaption(window);
    windows_.FocusWindow(window);
    windows_.SendCommand(window, 110);
    windows_.SendCopyData(window, Host(), 0, 1);
    windows_.RequestClose(window);
    windows_.Hide(window);
    windows_.Reparent(window, 0);
    const auto geometry = windows_.Geometry(window);
    const NativeWindow found = windows_.FindWindowByClass("vnc_gone");
    // Sent after all the calls above, so any error they caused is handled before it arrives.
    windows_.SendCopyData(Host(), Host(), 1, 1);
    const bool markerArrived = WaitUntil([&] { return !marker.empty(); });
    qInstallMessageHandler(previous);
    QLoggingCategory::setFilterRules(QString());

    EXPECT_EQ(geometry, std::nullopt);
    EXPECT_EQ(found, 0U);
    ASSERT_TRUE(markerArrived);
    EXPECT_TRUE(xErrors.empty()) << xErrors.front().toStdString();
}

// The fake viewer's own behaviour that the size pass of the session tabs relies on.
TEST_P(MessagesTest, TheFakeViewerResizesItselfOnceEmbedded) {
    FakeViewerProcess viewer("vnc_resizing", {"--resize", "1024x768"});
    const NativeWindow window = viewer.WaitForWindow();
    ASSERT_NE(window, 0U);
    ASSERT_EQ(windows_.Geometry(window)->size(), QSize(640, 480));

    ASSERT_TRUE(Embed(window, Host()));
    EXPECT_TRUE(WaitUntil(
        [&] { return probe_.Geometry(window).value_or(QRect()).size() == QSize(1024, 768); }));
}

INSTANTIATE_TEST_SUITE_P(, MessagesTest, ::testing::Values(Desktop::Bare), DesktopName);

} // namespace

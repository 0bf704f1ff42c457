// A session tab over a recording window layer installed for the whole program, so the search for
// the viewer's window runs without an X server and as briefly as a test wants.
#include "SessionTab.h"

#include "MyPanel.h"
#include "RecordingWindowSystem.h"
#include "TabSheetList.h"
#include "ViewerOnPath.h"
#include "ViewerProcess.h"

#include <QTabWidget>
#include <csignal>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

constexpr NativeWindow Viewer = 0x3c00005;

// Finds the viewer's window from the given round of the search on; never when that is 0.
class LateWindowSystem : public RecordingWindowSystem {
public:
    NativeWindow FindWindowByClass(const QString& className) override {
        RecordingWindowSystem::FindWindowByClass(className);
        ++searches;
        return appearsAt > 0 && searches >= appearsAt ? Viewer : 0;
    }

    int appearsAt = 0;
    int searches = 0;
};

LateWindowSystem& Windows() {
    static LateWindowSystem* const windows = [] {
        auto* installed = new LateWindowSystem;
        EXPECT_TRUE(WindowSystem::Install(*installed)) << "nothing chose a window layer before";
        return installed;
    }();
    return *windows;
}

class SessionTabSearch : public ViewerOnPath {
protected:
    void SetUp() override {
        ViewerOnPath::SetUp();
        InstallViewer("exec sleep 3\n");
        Windows().calls.clear();
        Windows().searches = 0;
    }
    void TearDown() override {
        SessionTab::SetWindowSearch({});
        // The viewer writes to the test's own standard output, which the test runner reads to its
        // end: left running, it would hold the case open for as long as it runs.
        if (viewerId_ > 0)
            ::kill(viewerId_, SIGKILL);
        ViewerOnPath::TearDown();
    }

    // A viewer that runs but shows no window of its own: the window layer above decides what the
    // search finds.
    ViewerProcess* RunningViewer() {
        auto* viewer = new ViewerProcess;
        QByteArray input;
        EXPECT_TRUE(viewer->Start(u"vncviewer.exe"_qs, {}, input))
            << viewer->Reason().toStdString();
        viewerId_ = viewer->ProcessId();
        return viewer;
    }

    QTabWidget pages_;
    int viewerId_ = 0;
};

TEST_F(SessionTabSearch, GivesUpAfterItsRoundsAndLeavesNoVisibleTab) {
    SessionTab::SetWindowSearch({4, 1ms});
    Windows().appearsAt = 0;
    auto* tab = new SessionTab(u"vnc_s"_qs, u"s"_qs, &pages_, RunningViewer());
    EXPECT_FALSE(tab->Captured());
    EXPECT_EQ(Windows().searches, 4);
    EXPECT_EQ(pages_.count(), 1);
    EXPECT_FALSE(pages_.isTabVisible(0));
    EXPECT_FALSE(TabSheetList::Instance().Exists(u"s"_qs));
}

TEST_F(SessionTabSearch, StopsAtTheRoundThatFindsTheWindowAndEmbedsIt) {
    SessionTab::SetWindowSearch({10, 1ms});
    Windows().appearsAt = 3;
    auto* tab = new SessionTab(u"vnc_s"_qs, u"s"_qs, &pages_, RunningViewer());
    EXPECT_TRUE(tab->Captured());
    EXPECT_EQ(Windows().searches, 3);
    EXPECT_EQ(pages_.currentWidget(), tab->Page);
    EXPECT_TRUE(
        Windows().calls.contains(u"Reparent(%1, %2)"_qs.arg(Viewer).arg(tab->HostPanel->Handle())));
}

TEST_F(SessionTabSearch, StartsTheViewerNamingTheHostPanelAndLooksForItsWindowThereOnly) {
    SessionTab::SetWindowSearch({2, 1ms});
    auto* viewer = new ViewerProcess;
    NativeWindow named = 0;
    auto* tab = new SessionTab(u"vnc_s"_qs, u"s"_qs, &pages_, viewer, [&](NativeWindow host) {
        named = host;
        QByteArray input;
        EXPECT_TRUE(viewer->Start(u"vncviewer.exe"_qs, {}, input));
        viewerId_ = viewer->ProcessId();
    });
    EXPECT_NE(named, 0U);
    EXPECT_EQ(named, tab->HostPanel->Handle());
    EXPECT_EQ(Windows().calls.count(u"FindChildByClass(%1, vnc_s)"_qs.arg(named)), 2);
    EXPECT_EQ(Windows().searches, 0) << "a window of the class elsewhere is not the viewer's";
}

} // namespace

// A session tab over a recording window layer installed for the whole program, so the search for
// the viewer's window runs without an X server, and the window comes exactly when a test says.
#include "SessionTab.h"

#include "ConnectionNotice.h"
#include "MyPanel.h"
#include "RecordingWindowSystem.h"
#include "TabSheetList.h"
#include "TfraTopPanel.h"
#include "ViewerOnPath.h"
#include "ViewerProcess.h"
#include "WaitUntil.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLayout>
#include <QPointer>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <csignal>
#include <gtest/gtest.h>
#include <map>
#include <ostream>
#include <utility>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr NativeWindow Viewer = 0x3c00005;

// Finds the viewer's window, wherever it is looked for, once the test has let it come.
class LateWindowSystem : public RecordingWindowSystem {
public:
    NativeWindow FindWindowByClass(const QString& className) override {
        RecordingWindowSystem::FindWindowByClass(className);
        ++looks;
        return present ? Viewer : 0;
    }
    NativeWindow FindChildByClass(NativeWindow parent, const QString& className) override {
        RecordingWindowSystem::FindChildByClass(parent, className);
        ++looks;
        return present ? Viewer : 0;
    }

    bool present = false;
    int looks = 0;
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
        InstallViewer("exec sleep \"$1\"\n");
        Windows().calls.clear();
        Windows().looks = 0;
        Windows().present = false;
    }
    void TearDown() override {
        SessionTab::SetWindowSearchLimit(SessionTab::WindowSearchLimit);
        TabSheetList::Instance().Remove(u"s"_qs);
        // The viewer writes to the test's own standard output, which the test runner reads to its
        // end: left running, it would hold the case open for as long as it runs.
        if (viewerId_ > 0)
            ::kill(viewerId_, SIGKILL);
        ViewerOnPath::TearDown();
    }

    // A viewer that runs for the given seconds but shows no window of its own: the window layer
    // above decides what the search finds.
    ViewerProcess* RunningViewer(const QString& seconds = u"10"_qs) {
        auto* viewer = new ViewerProcess;
        QByteArray input;
        EXPECT_TRUE(viewer->Start(u"vncviewer.exe"_qs, {seconds}, input))
            << viewer->Reason().toStdString();
        viewerId_ = viewer->ProcessId();
        return viewer;
    }

    // A tab registered as the main window registers it.
    SessionTab* Open(ViewerProcess* viewer) {
        auto* tab = new SessionTab(u"vnc_s"_qs, u"s"_qs, &pages_, viewer);
        TabSheetList::Instance().Add(u"s"_qs, tab);
        return tab;
    }

    // Also once the page has gone, which happens soon after the tab has been hidden.
    bool Visible(const QPointer<QWidget>& page) const {
        const int index = pages_.indexOf(page);
        return page && index >= 0 && pages_.isTabVisible(index);
    }

    QTabWidget pages_;
    int viewerId_ = 0;
};

TEST_F(SessionTabSearch, ShowsItsPageAtOnceAndTakesTheWindowWhenItIsReported) {
    SessionTab* tab = Open(RunningViewer());
    QSignalSpy embedded(tab, &SessionTab::Embedded);
    EXPECT_EQ(pages_.currentWidget(), tab->Page) << "the page does not wait for the window";
    EXPECT_FALSE(tab->Captured());
    EXPECT_EQ(Windows().looks, 1) << "one look for a window that came before the watch";
    EXPECT_EQ(Windows().Watches(), 1U);

    Windows().WindowCame();
    EXPECT_FALSE(tab->Captured()) << "a report of some other window changes nothing";
    EXPECT_EQ(Windows().Watches(), 1U);

    Windows().present = true;
    Windows().WindowCame();
    EXPECT_TRUE(tab->Captured());
    EXPECT_EQ(embedded.count(), 1);
    EXPECT_EQ(Windows().looks, 3) << "a look for each report, and nothing else";
    EXPECT_TRUE(
        Windows().calls.contains(u"Reparent(%1, %2)"_qs.arg(Viewer).arg(tab->HostPanel->Handle())));
    EXPECT_EQ(Windows().Watches(), 0U) << "the search ends with the window found";
    EXPECT_EQ(pages_.currentWidget(), tab->Page);
}

TEST_F(SessionTabSearch, TakesAWindowThatCameBeforeTheSearchAtItsFirstLook) {
    Windows().present = true;
    SessionTab* tab = Open(RunningViewer());
    EXPECT_TRUE(tab->Captured());
    EXPECT_EQ(Windows().looks, 1);
    EXPECT_EQ(Windows().Watches(), 0U);
}

TEST_F(SessionTabSearch, GivesUpAtItsLimitAndLeavesNoVisibleTab) {
    SessionTab::SetWindowSearchLimit(50ms);
    const QPointer<QWidget> page = Open(RunningViewer())->Page;
    ASSERT_TRUE(Visible(page));
    EXPECT_TRUE(WaitUntil([&] { return !TabSheetList::Instance().Exists(u"s"_qs); }));
    EXPECT_FALSE(Visible(page));
    EXPECT_EQ(Windows().Watches(), 0U);
    EXPECT_TRUE(WaitUntil([&] { return pages_.count() == 0; })) << "the page is released";
}

TEST_F(SessionTabSearch, WaitsAboutSixSecondsWithoutAWord) {
    const SessionTab* tab = Open(RunningViewer());
    const QPointer<QWidget> page = tab->Page;
    QElapsedTimer waited;
    waited.start();
    EXPECT_FALSE(WaitUntil([&] { return !TabSheetList::Instance().Exists(u"s"_qs); }, 5500ms))
        << "gave up after " << waited.elapsed() << " ms";
    ASSERT_TRUE(Visible(page));
    EXPECT_TRUE(tab->Notice->isHidden()) << "a failure that says nothing";
    EXPECT_TRUE(WaitUntil([&] { return !TabSheetList::Instance().Exists(u"s"_qs); }, 1500ms));
    EXPECT_FALSE(Visible(page));
}

TEST_F(SessionTabSearch, AViewerThatEndsWhileItsWindowIsAwaitedIsReportedAndItsTabStays) {
    SessionTab::SetWindowSearchLimit(300ms);
    SessionTab* tab = Open(RunningViewer(u"0.1"_qs));
    EXPECT_TRUE(WaitUntil([&] { return !tab->Notice->isHidden(); }));
    EXPECT_EQ(Windows().Watches(), 0U) << "nothing is looked for once the viewer has gone";
    QTest::qWait(400);
    EXPECT_TRUE(Visible(tab->Page)) << "the tab stays to say why";
    EXPECT_TRUE(TabSheetList::Instance().Exists(u"s"_qs));
    Windows().present = true;
    Windows().WindowCame();
    EXPECT_FALSE(tab->Captured());
}

TEST_F(SessionTabSearch, AClosedTabDetachesItsWindowAtOnceAndLeavesItsIdAloneWhenThePageGoes) {
    Windows().present = true;
    SessionTab* tab = Open(RunningViewer());
    ASSERT_TRUE(tab->Captured());
    const QPointer<QWidget> page = tab->Page;
    TabSheetList::Instance().Remove(u"s"_qs);
    EXPECT_TRUE(Windows().calls.contains(u"Reparent(%1, 0)"_qs.arg(Viewer)));
    Windows().calls.clear();
    EXPECT_TRUE(WaitUntil([&] { return page.isNull(); }));
    // By now the id may name the window of the next viewer to connect.
    EXPECT_EQ(Windows().calls.filter(QString::number(Viewer)).join(u' ').toStdString(), "");
}

TEST_F(SessionTabSearch, WatchesTheHostPanelBeforeTheViewerStartsAndLooksThereOnly) {
    auto* viewer = new ViewerProcess;
    QStringList before;
    NativeWindow named = 0;
    auto* tab = new SessionTab(u"vnc_s"_qs, u"s"_qs, &pages_, viewer, [&](NativeWindow host) {
        named = host;
        before = Windows().calls;
        QByteArray input;
        EXPECT_TRUE(viewer->Start(u"vncviewer.exe"_qs, {u"10"_qs}, input));
        viewerId_ = viewer->ProcessId();
    });
    EXPECT_NE(named, 0U);
    EXPECT_EQ(named, tab->HostPanel->Handle());
    EXPECT_TRUE(before.contains(u"WatchChildren(%1)"_qs.arg(named)))
        << before.join(u' ').toStdString();
    Windows().WindowCame();
    EXPECT_EQ(Windows().calls.count(u"FindChildByClass(%1, vnc_s)"_qs.arg(named)), 2);
    EXPECT_EQ(Windows().calls.filter(u"FindWindowByClass"_qs).size(), 0)
        << "a window of the class elsewhere is not the viewer's";
    delete tab->Page;
    EXPECT_EQ(Windows().Watches(), 0U) << "a tab that goes ends its search";
}

// The toolbar's holder and the host panel as laid out on a shown page; the holder's place counts
// only where it shows.
struct PageLayout {
    bool toolbarShown = false;
    QRect holder;
    QRect toolbar;
    QRect host;
    QRect page;

    bool operator==(const PageLayout&) const = default;
};

std::ostream& operator<<(std::ostream& out, const PageLayout& layout) {
    const auto rect = [](const QRect& r) {
        return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
    };
    return out << (layout.toolbarShown ? "toolbar " : "no toolbar ")
               << rect(layout.holder).toStdString() << " bar " << rect(layout.toolbar).toStdString()
               << " host " << rect(layout.host).toStdString();
}

enum class Move { Top, Left, Removed };

class SessionTabToolbar : public SessionTabSearch {
protected:
    void SetUp() override {
        SessionTabSearch::SetUp();
        Windows().present = true;
        pages_.resize(1000, 700);
        pages_.show();
    }
    void TearDown() override {
        for (const int viewer : viewers_)
            ::kill(viewer, SIGKILL);
        SessionTabSearch::TearDown();
    }

    SessionTab* FreshTab() {
        auto* tab = new SessionTab(u"vnc_s"_qs, u"s"_qs, &pages_, RunningViewer());
        viewers_.push_back(std::exchange(viewerId_, 0));
        return tab;
    }

    static void Apply(SessionTab* tab, Move move) {
        switch (move) {
        case Move::Top:
            tab->ToolbarTop();
            break;
        case Move::Left:
            tab->ToolbarLeft();
            break;
        case Move::Removed:
            tab->HideToolbar();
            break;
        }
    }

    // Lays the page out as showing it would, then reads it.
    static PageLayout Read(SessionTab* tab) {
        QCoreApplication::sendPostedEvents();
        tab->Page->layout()->activate();
        QCoreApplication::sendPostedEvents();
        PageLayout layout;
        layout.toolbarShown = tab->ToolbarHolder->isVisible();
        if (layout.toolbarShown) {
            layout.holder = tab->ToolbarHolder->geometry();
            layout.toolbar = tab->Toolbar->geometry();
        }
        layout.host = QRect(tab->HostPanel->mapTo(tab->Page, QPoint(0, 0)), tab->HostPanel->size());
        layout.page = tab->Page->rect();
        return layout;
    }

    // A tab just opened, moved once to the position unless that is where it opens.
    PageLayout FreshLayout(Move position) {
        SessionTab* tab = FreshTab();
        if (position != Move::Top)
            Apply(tab, position);
        const PageLayout layout = Read(tab);
        delete tab->Page;
        return layout;
    }

    std::vector<int> viewers_;
};

TEST_F(SessionTabToolbar, EverySequenceOfMovesEndsAsAFreshTabInThatPosition) {
    const std::map<Move, PageLayout> fresh = {
        {Move::Top, FreshLayout(Move::Top)},
        {Move::Left, FreshLayout(Move::Left)},
        {Move::Removed, FreshLayout(Move::Removed)},
    };
    EXPECT_TRUE(fresh.at(Move::Top).toolbarShown);
    EXPECT_EQ(fresh.at(Move::Top).holder.top(), 0);
    EXPECT_EQ(fresh.at(Move::Top).host.top(), fresh.at(Move::Top).holder.bottom() + 1)
        << "the picture takes the rest of the page below the toolbar";
    EXPECT_EQ(fresh.at(Move::Left).host.left(), fresh.at(Move::Left).holder.right() + 1);
    EXPECT_EQ(fresh.at(Move::Removed).host, fresh.at(Move::Removed).page);

    // Every sequence of one to three moves.
    std::vector<std::vector<Move>> sequences = {{}};
    for (int length = 1; length <= 3; ++length) {
        std::vector<std::vector<Move>> longer;
        for (const std::vector<Move>& sequence : sequences) {
            if (static_cast<int>(sequence.size()) != length - 1)
                continue;
            for (const Move move : {Move::Top, Move::Left, Move::Removed}) {
                longer.push_back(sequence);
                longer.back().push_back(move);
            }
        }
        sequences.insert(sequences.end(), longer.begin(), longer.end());
    }
    const char* const names[] = {"Top", "Left", "Removed"};
    for (const std::vector<Move>& sequence : sequences) {
        if (sequence.empty())
            continue;
        std::string trace;
        for (const Move move : sequence)
            trace += std::string(names[static_cast<int>(move)]) + " ";
        SCOPED_TRACE(trace);
        SessionTab* tab = FreshTab();
        for (const Move move : sequence) {
            Apply(tab, move);
            // Laid out between the moves, as a user's moves are.
            Read(tab);
        }
        EXPECT_EQ(Read(tab), fresh.at(sequence.back()));
        // A resize of the page after the moves keeps the toolbar at its size.
        pages_.resize(1200, 800);
        const PageLayout grown = Read(tab);
        pages_.resize(1000, 700);
        const PageLayout& expected = fresh.at(sequence.back());
        EXPECT_EQ(grown.toolbarShown, expected.toolbarShown);
        if (sequence.back() == Move::Top) {
            EXPECT_EQ(grown.holder.height(), expected.holder.height());
        }
        if (sequence.back() == Move::Left) {
            EXPECT_EQ(grown.holder.width(), expected.holder.width());
        }
        EXPECT_EQ(Read(tab), fresh.at(sequence.back()));
        delete tab->Page;
    }
}

} // namespace

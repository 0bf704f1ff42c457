// A session tab over a recording window layer installed for the whole program, so the search for
// the viewer's window runs without an X server and as briefly as a test wants.
#include "SessionTab.h"

#include "MyPanel.h"
#include "RecordingWindowSystem.h"
#include "TabSheetList.h"
#include "TfraTopPanel.h"
#include "ViewerProcess.h"

#include <QCoreApplication>
#include <QLayout>
#include <QTabWidget>
#include <csignal>
#include <gtest/gtest.h>
#include <map>
#include <ostream>
#include <utility>
#include <vector>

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

class SessionTabSearch : public ::testing::Test {
protected:
    void SetUp() override {
        Windows().calls.clear();
        Windows().searches = 0;
    }
    void TearDown() override {
        SessionTab::SetWindowSearch({});
        // The viewer writes to the test's own standard output, which the test runner reads to its
        // end: left running, it would hold the case open for as long as it runs.
        if (viewerId_ > 0)
            ::kill(viewerId_, SIGKILL);
    }

    // A viewer that runs but shows no window of its own: the window layer above decides what the
    // search finds.
    ViewerProcess* RunningViewer() {
        auto* viewer = new ViewerProcess;
        QByteArray input;
        EXPECT_TRUE(viewer->Start(u"sleep"_qs, {u"3"_qs}, input)) << viewer->Reason().toStdString();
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
        EXPECT_TRUE(viewer->Start(u"sleep"_qs, {u"3"_qs}, input));
        viewerId_ = viewer->ProcessId();
    });
    EXPECT_NE(named, 0U);
    EXPECT_EQ(named, tab->HostPanel->Handle());
    EXPECT_EQ(Windows().calls.count(u"FindChildByClass(%1, vnc_s)"_qs.arg(named)), 2);
    EXPECT_EQ(Windows().searches, 0) << "a window of the class elsewhere is not the viewer's";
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
        SessionTab::SetWindowSearch({2, 1ms});
        Windows().appearsAt = 1;
        pages_.resize(1000, 700);
        pages_.show();
    }
    void TearDown() override {
        for (const int viewer : viewers_)
            ::kill(viewer, SIGKILL);
        SessionTabSearch::TearDown();
    }

    SessionTab* FreshTab() {
        Windows().searches = 0;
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

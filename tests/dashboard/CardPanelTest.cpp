#include "CardPanel.h"

#include "CardList.h"
#include "DashboardTestSupport.h"
#include "SessionCard.h"
#include "TfrmCard.h"
#include "X11Probe.h"

#include <QHelpEvent>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolTip>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

// A dashboard as the main window has it: a line edit before it, the panel in a scroll area, a line
// edit after it, in a window of its own.
class CardPanelTest : public DashboardTest {
protected:
    void SetUp() override {
        DashboardTest::SetUp();
        auto* layout = new QVBoxLayout(&window_);
        before_ = new QLineEdit(&window_);
        scroll_ = new QScrollArea(&window_);
        after_ = new QLineEdit(&window_);
        layout->addWidget(before_);
        layout->addWidget(scroll_);
        layout->addWidget(after_);
        scroll_->setWidgetResizable(true);
        scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        panel_ = new CardPanel;
        tile_ = new QWidget(panel_);
        tile_->setFocusPolicy(Qt::StrongFocus);
        tile_->setObjectName(u"Tile"_qs);
        panel_->SetTile(tile_);
        scroll_->setWidget(panel_);
        // The order a designed form gives them.
        scroll_->setFocusPolicy(Qt::NoFocus);
        QWidget::setTabOrder(before_, tile_);
        QWidget::setTabOrder(tile_, after_);
        // Three cards to a row, a little more than two rows in view.
        window_.resize(25 + 3 * 292 + 25 + scroll_->verticalScrollBar()->sizeHint().width() + 30,
                       500);
    }

    // Sessions "PC 0" to "PC n-1" at loopback addresses, as start-up makes them.
    void AddCards(int count) {
        for (int i = 0; i < count; ++i) {
            SessionRecord record;
            record.host = QStringLiteral("127.0.%1.%2:5901").arg(1 + i / 250).arg(1 + i % 250);
            SessionCard::Create(host_, panel_, QStringLiteral("PC %1").arg(i), record);
        }
        panel_->Relayout();
    }

    void Show() {
        window_.show();
        window_.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window_));
    }

    SessionCard* CardNamed(const QString& name) const { return CardList::Instance().Get(name); }

    // The part of the panel that the scroll area shows.
    QRect InView() const { return QRect(-panel_->pos(), scroll_->viewport()->size()); }

    // Every widget in view shows the card of the row at its place, and every card in view has one.
    void ExpectTheViewShowsItsRows() {
        int inView = 0;
        for (const CardRows::Row& row : panel_->Rows().Rows()) {
            if (row.kind != CardRows::Kind::Card)
                continue;
            TfrmCard* widget = row.card->Widget();
            if (!widget) {
                continue;
            }
            EXPECT_EQ(widget->Card(), row.card);
            if (widget->isVisible() && widget->geometry().intersects(InView()))
                ++inView;
        }
        int visibleWidgets = 0;
        for (TfrmCard* widget : panel_->Widgets())
            if (widget->isVisible() && widget->geometry().intersects(InView()))
                ++visibleWidgets;
        EXPECT_EQ(inView, visibleWidgets);
        EXPECT_GT(visibleWidgets, 0);
    }

    FakeCardHost host_;
    QWidget window_;
    QLineEdit* before_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QLineEdit* after_ = nullptr;
    CardPanel* panel_ = nullptr;
    QWidget* tile_ = nullptr;
};

TEST_F(CardPanelTest, TenThousandCardsHaveAScreenfulOfWidgets) {
    AddCards(10000);
    Show();
    // Three to a row, in rows of 186 pixels, the tile first.
    EXPECT_EQ(panel_->height(), (10001 + 2) / 3 * 186);
    EXPECT_EQ(tile_->geometry(), QRect(25, 0, 292, 186));
    TfrmCard* first = CardNamed(u"PC 0"_qs)->Widget();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->geometry(), QRect(25 + 292, 0, 292, 186));
    EXPECT_EQ(CardNamed(u"PC 2"_qs)->Widget()->geometry(), QRect(25, 186, 292, 186))
        << "the fourth place starts the second row";
    const int screenful = static_cast<int>(panel_->Widgets().size());
    EXPECT_LE(screenful, 12) << "a widget for every card in view, and no more";
    ExpectTheViewShowsItsRows();

    const struct {
        const char* why;
        int value;
    } scrolls[] = {
        {"a wheel step down", 60},
        {"half way", scroll_->verticalScrollBar()->maximum() / 2},
        {"to the end", scroll_->verticalScrollBar()->maximum()},
        {"back to the top", 0},
    };
    for (const auto& step : scrolls) {
        SCOPED_TRACE(step.why);
        scroll_->verticalScrollBar()->setValue(step.value);
        ExpectTheViewShowsItsRows();
        EXPECT_LE(panel_->Widgets().size(), 16);
    }
    scroll_->verticalScrollBar()->setValue(scroll_->verticalScrollBar()->maximum());
    ASSERT_NE(CardNamed(u"PC 9999"_qs)->Widget(), nullptr) << "the last card at the end";
    EXPECT_EQ(CardNamed(u"PC 0"_qs)->Widget(), nullptr) << "the first has given its widget up";

    for (TfrmCard* widget : panel_->Widgets())
        EXPECT_EQ(widget->internalWinId(), 0u) << "the dashboard stays one native window";
}

// A widget given another card as the view scrolls paints, tells and opens that card only.
TEST_F(CardPanelTest, AWidgetGivenAnotherCardActsForIt) {
    AddCards(1000);
    Show();
    TfrmCard* first = CardNamed(u"PC 0"_qs)->Widget();
    ASSERT_NE(first, nullptr);
    CardNamed(u"PC 0"_qs)->SetReachability(Reachability::Online, u"zero answers"_qs);
    scroll_->verticalScrollBar()->setValue(scroll_->verticalScrollBar()->maximum());
    SessionCard* last = CardNamed(u"PC 999"_qs);
    last->SetReachability(Reachability::HostUp, u"the last answers"_qs);
    TfrmCard* widget = last->Widget();
    ASSERT_NE(widget, nullptr);
    EXPECT_TRUE(panel_->Widgets().contains(widget));
    EXPECT_EQ(widget->accessibleName(), u"Open session PC 999"_qs);

    const QPoint reachabilityAt = CardFace::RectOf(CardFace::Zone::Reachability).center();
    QHelpEvent help(QEvent::ToolTip, reachabilityAt, widget->mapToGlobal(reachabilityAt));
    QCoreApplication::sendEvent(widget, &help);
    EXPECT_TRUE(QTest::qWaitFor([] { return QToolTip::isVisible(); }, 5000));
    EXPECT_EQ(QToolTip::text(), u"the last answers"_qs);
    QToolTip::hideText();

    QTest::mouseClick(widget, Qt::LeftButton, {}, CardFace::RectOf(CardFace::Zone::Name).center());
    EXPECT_EQ(host_.opened, QStringList{u"PC 999"_qs});
}

TEST_F(CardPanelTest, AWiderWindowTakesMoreCardsToARow) {
    AddCards(1000);
    Show();
    EXPECT_EQ(CardNamed(u"PC 2"_qs)->Widget()->geometry().topLeft(), QPoint(25, 186));
    window_.resize(window_.width() + 292, window_.height());
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel_->width() >= 25 + 4 * 292 + 25; }, 5000));
    EXPECT_EQ(CardNamed(u"PC 2"_qs)->Widget()->geometry().topLeft(), QPoint(25 + 3 * 292, 0))
        << "four to a row";
    EXPECT_EQ(panel_->height(), (1001 + 3) / 4 * 186);
    ExpectTheViewShowsItsRows();
}

TEST_F(CardPanelTest, TheFilterShowsTheMatchesInOrderAndAllAgain) {
    AddCards(10000);
    Show();
    scroll_->verticalScrollBar()->setValue(scroll_->verticalScrollBar()->maximum());
    // "PC 123", "PC 1230" to "PC 1239": eleven of them.
    CardRows::Count count = panel_->SetFilter(u"pc 123"_qs);
    EXPECT_EQ(count.shown, 11);
    EXPECT_EQ(count.total, 10000);
    QCoreApplication::processEvents();
    EXPECT_EQ(scroll_->verticalScrollBar()->maximum(), 4 * 186 - scroll_->viewport()->height())
        << "four rows: the tile and eleven cards";
    ExpectTheViewShowsItsRows();
    scroll_->verticalScrollBar()->setValue(0);
    QStringList shown;
    for (const CardRows::Row& row : panel_->Rows().Rows())
        if (row.card)
            shown.append(row.card->Name());
    EXPECT_EQ(shown.first(), u"PC 123"_qs);
    EXPECT_EQ(shown.last(), u"PC 1239"_qs);
    ExpectTheViewShowsItsRows();
    ASSERT_NE(CardNamed(u"PC 1230"_qs)->Widget(), nullptr);
    EXPECT_EQ(CardNamed(u"PC 1230"_qs)->Widget()->geometry(), QRect(25 + 2 * 292, 0, 292, 186));
    EXPECT_EQ(CardNamed(u"PC 1"_qs)->Widget(), nullptr) << "filtered out";

    count = panel_->SetFilter({});
    EXPECT_EQ(count.shown, 10000);
    QCoreApplication::processEvents();
    EXPECT_EQ(panel_->height(), (10001 + 2) / 3 * 186);
    ExpectTheViewShowsItsRows();
}

TEST_F(CardPanelTest, TabWalksEveryCardInOrderScrollingEachIntoView) {
    AddCards(20);
    Show();
    before_->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(before_, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), tile_) << "the tile first";
    for (int i = 0; i < 20; ++i) {
        SCOPED_TRACE(i);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        auto* focused = qobject_cast<TfrmCard*>(QApplication::focusWidget());
        ASSERT_NE(focused, nullptr);
        ASSERT_EQ(focused->Card(), CardNamed(QStringLiteral("PC %1").arg(i)));
        EXPECT_TRUE(InView().contains(focused->geometry())) << "scrolled into view";
        EXPECT_EQ(focused->accessibleName(), QStringLiteral("Open session PC %1").arg(i));
        // Its icons, then on.
        QTest::keyClick(focused, Qt::Key_Tab);
        EXPECT_EQ(focused->accessibleName(), u"Remove card"_qs);
        QTest::keyClick(focused, Qt::Key_Tab);
        EXPECT_EQ(focused->accessibleName(), u"Settings"_qs);
    }
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), after_) << "the last card hands the focus on";

    // Scrolled back to the top first: the last card has no widget when Backtab comes.
    scroll_->verticalScrollBar()->setValue(0);
    QTest::keyClick(after_, Qt::Key_Backtab, Qt::ShiftModifier);
    auto* last = qobject_cast<TfrmCard*>(QApplication::focusWidget());
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->Card(), CardNamed(u"PC 19"_qs)) << "back in, on the last card";
    EXPECT_EQ(last->accessibleName(), u"Settings"_qs) << "on its last stop";
    EXPECT_TRUE(InView().contains(last->geometry()));
    for (int stop = 0; stop < 3; ++stop)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    last = qobject_cast<TfrmCard*>(QApplication::focusWidget());
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->Card(), CardNamed(u"PC 18"_qs));
    EXPECT_EQ(last->accessibleName(), u"Settings"_qs);
}

TEST_F(CardPanelTest, TheFocusedCardKeepsItsWidgetWhileTheViewScrollsAway) {
    AddCards(100);
    Show();
    TfrmCard* widget = panel_->ScrollTo(CardNamed(u"PC 1"_qs));
    ASSERT_NE(widget, nullptr);
    widget->setFocus(Qt::TabFocusReason);
    scroll_->verticalScrollBar()->setValue(scroll_->verticalScrollBar()->maximum());
    EXPECT_EQ(QApplication::focusWidget(), widget);
    EXPECT_EQ(widget->Card(), CardNamed(u"PC 1"_qs));
    QTest::keyClick(widget, Qt::Key_Tab);
    QTest::keyClick(widget, Qt::Key_Tab);
    QTest::keyClick(widget, Qt::Key_Tab);
    auto* next = qobject_cast<TfrmCard*>(QApplication::focusWidget());
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->Card(), CardNamed(u"PC 2"_qs)) << "Tab goes on from where the focus was";
    EXPECT_TRUE(InView().contains(next->geometry()));

    // Another window active meanwhile: the dashboard keeps its focus card all the same.
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    scroll_->verticalScrollBar()->setValue(scroll_->verticalScrollBar()->maximum());
    EXPECT_EQ(window_.focusWidget(), next);
    EXPECT_EQ(next->Card(), CardNamed(u"PC 2"_qs));
}

// The window of a session's viewer, previewed in its card, as a window of another X client.
class CardPanelPreviewTest : public CardPanelTest {
protected:
    NativeWindow Parking() const {
        const QWidget* parking = panel_->findChild<QWidget*>(u"PreviewParking"_qs);
        return parking ? parking->internalWinId() : 0;
    }

    X11Probe probe_;
};

TEST_F(CardPanelPreviewTest, APreviewWaitsOutOfSightWhileItsCardHasNoWidget) {
    AddCards(100);
    Show();
    const NativeWindow viewer = probe_.MapTopLevel();
    ASSERT_NE(viewer, 0u);
    SessionCard* card = CardNamed(u"PC 1"_qs);
    card->ShowPreview(viewer);
    ASSERT_NE(card->Widget(), nullptr);
    // In the widget's preview panel, whose native window the X server has where the widget is
    // drawn now.
    const auto inCard = [&] {
        if (!card->Widget())
            return false;
        QWidget* area = card->Widget()->PreviewArea();
        const QWidget* nativeParent = area->nativeParentWidget();
        return probe_.Parent(viewer) == area->internalWinId() &&
               probe_.Geometry(area->internalWinId()) ==
                   QRect(area->mapTo(nativeParent, QPoint(0, 0)), area->size());
    };
    EXPECT_TRUE(inCard());
    EXPECT_TRUE(card->Widget()->PreviewArea()->isVisible());

    const struct {
        const char* why;
        std::function<void()> away;
        std::function<void()> back;
    } rows[] = {
        {"scrolled away",
         [&] { scroll_->verticalScrollBar()->setValue(scroll_->verticalScrollBar()->maximum()); },
         [&] { scroll_->verticalScrollBar()->setValue(0); }},
        {"filtered out", [&] { panel_->SetFilter(u"PC 99"_qs); }, [&] { panel_->SetFilter({}); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        row.away();
        EXPECT_EQ(card->Widget(), nullptr);
        EXPECT_EQ(probe_.Parent(viewer), Parking()) << "kept, still running";
        EXPECT_NE(Parking(), 0u);
        for (TfrmCard* widget : panel_->Widgets()) {
            const QWidget* preview = widget->findChild<QWidget*>(u"PreviewPanel"_qs);
            EXPECT_FALSE(preview && preview->isVisibleTo(widget))
                << "a widget given another card shows no preview panel";
        }
        row.back();
        EXPECT_TRUE(inCard()) << "back in the widget that shows the card now";
        EXPECT_TRUE(card->Widget()->PreviewArea()->isVisible());
    }

    // Its session takes the window back into its tab, then the card shows its normal face.
    WindowSystem::Instance().Reparent(viewer, 0);
    card->HidePreview();
    EXPECT_FALSE(card->Widget()->PreviewArea()->isVisible());
    scroll_->verticalScrollBar()->setValue(scroll_->verticalScrollBar()->maximum());
    EXPECT_EQ(probe_.Parent(viewer), probe_.Root()) << "nothing parked once the preview is over";
    probe_.Destroy(viewer);
}

TEST_F(CardPanelPreviewTest, ACardPreviewedWhileOutOfSightGetsItsWindowWhenShown) {
    AddCards(100);
    Show();
    const NativeWindow viewer = probe_.MapTopLevel();
    SessionCard* card = CardNamed(u"PC 90"_qs);
    ASSERT_EQ(card->Widget(), nullptr);
    card->ShowPreview(viewer);
    EXPECT_EQ(probe_.Parent(viewer), Parking());
    TfrmCard* widget = panel_->ScrollTo(card);
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(probe_.Parent(viewer), widget->PreviewArea()->internalWinId());
    EXPECT_EQ(probe_.Geometry(widget->PreviewArea()->internalWinId()),
              QRect(widget->PreviewArea()->mapTo(widget->PreviewArea()->nativeParentWidget(),
                                                 QPoint(0, 0)),
                    widget->PreviewArea()->size()))
        << "where the widget is drawn";
    WindowSystem::Instance().Reparent(viewer, 0);
    card->HidePreview();
    probe_.Destroy(viewer);
}

} // namespace

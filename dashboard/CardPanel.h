#pragma once

#include "CardRows.h"
#include "FlowLayout.h"
#include "WindowSystem.h"

#include <QList>
#include <QWidget>

class QScrollArea;
class SessionCard;
class TGroupHeader;
class TfrmCard;

// The dashboard's flow panel: the rows of CardRows (the "Create new session" tile, then the cards
// the filter keeps) laid out by FlowLayout, left to right with a new row when the width is full,
// 25 pixels in from either side. It is as high as its rows and lives in a scroll area; the cards
// of the part that the scroll area shows are the only ones with a widget. Those TfrmCard widgets
// are made as they are first needed and given another card to show as the user scrolls or
// filters, so that ten thousand sessions start, filter, scroll and idle as a screenful does.
//
// Groups (CardRows): a header row stands across the panel's width; the headers in view are the
// only ones with a widget (TGroupHeader), whose click collapses or opens the group.
//
// Keyboard: Tab goes from the tile to the first card shown and through every card shown in order,
// scrolling each into view (each card walks its own icons first); Backtab goes back the same way,
// and coming from the widget after the dashboard it lands on the last card shown.
//
// Previews: a card that previews a viewer window gets that window hosted by the widget showing it.
// While the card has no widget (scrolled away or filtered out) the window waits, still running, in
// a hidden native window of the panel, and goes back into the card's widget when it is shown
// again.
//
// Ownership: the tile is the caller's child widget, placed here and never released. The cards
// are the registry's (CardList); the panel lists them, and releases those still listed when it
// goes (at program end). UI thread only.
class CardPanel : public QWidget {
    Q_OBJECT

public:
    explicit CardPanel(QWidget* parent = nullptr);
    ~CardPanel() override;
    CardPanel(const CardPanel&) = delete;
    CardPanel& operator=(const CardPanel&) = delete;

    // The tile that comes first, a child of this panel, of a card's size.
    void SetTile(QWidget* tile);
    // Lists card after the cards there. It is laid out at the next Relayout, so that a start-up
    // of many cards lays out once.
    void Append(SessionCard* card);
    // Takes card off the dashboard for good (it is being removed or destroyed) and lays out again.
    void Drop(SessionCard* card);
    // Shows only the cards whose name or address contains text (all for an empty text), lays out
    // again and says how many are shown.
    CardRows::Count SetFilter(const QString& text);
    // Lays out every row again and gives the visible cards their widgets.
    void Relayout();
    // Shows every card this many times its size (the live wall's larger tiles); 1 by default.
    void SetCardScale(qreal scale);
    qreal CardScale() const { return cardScale_; }
    // The cards that have a widget on screen now, in order.
    QList<SessionCard*> CardsInView() const;
    // The part of the panel that its scroll area shows; all of it outside one.
    QRect VisibleBand() const;
    // What the flow leaves free on either side of the cards.
    static constexpr QMargins FlowMargins{25, 0, 25, 0};
    // A card's group changed: its place is worked out at the next Relayout.
    void InvalidateRows() { rows_.Invalidate(); }
    // Collapses or opens a group, lays out again and tells CollapsedChanged.
    void SetCollapsed(const QString& path, bool collapsed);
    // The groups collapsed when the dashboard starts (CollapsedGroups); no signal.
    void SetCollapsedPaths(const QSet<QString>& paths);
    // The headers made for the groups in view, a few dozen at the most.
    const QList<TGroupHeader*>& HeaderWidgets() const { return headers_; }

Q_SIGNALS:
    // The user collapsed or opened a group; paths are every group collapsed now.
    void CollapsedChanged(const QSet<QString>& paths);

public:
    const CardRows& Rows() const { return rows_; }
    // The widgets made, showing a card or free for one: a few dozen, whatever the card count.
    const QList<TfrmCard*>& Widgets() const { return widgets_; }
    // Scrolls the card into view and returns the widget that shows it; nullptr when it is not
    // shown (filtered out, not listed).
    TfrmCard* ScrollTo(SessionCard* card);
    // Keeps the viewer window of a card without a widget out of sight, in a native window of the
    // panel's own.
    void Park(NativeWindow window);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    // The cards in view may have changed: the panel scrolled, filtered or laid out again.
    void Placed();
    // A listed card's session was stored anew (the editor, or a new session that took its name's
    // place); the card tells it.
    void SessionStored(SessionCard* card);
    // A card was taken off the dashboard for good (Drop): its session is removed or going.
    void Dropped(const QString& name);
    // The visible band changed its size: the window or the scroll area was resized (the side menu
    // opened, the window was maximised). Told for every step of a resize drag.
    void BandResized();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* event) override;

private:
    // The size of each row, in order.
    QList<QSize> Sizes() const;
    // The scroll area that shows the panel, or nullptr.
    QScrollArea* ScrollArea() const;
    // Gives the rows in the visible band their widgets and places them; frees the others.
    void Place();
    TfrmCard* FreeWidget();
    // The header widgets for the header rows among [first, end); the others hidden.
    void PlaceHeaders(int first, int end);
    TGroupHeader* FreeHeader(int index);
    void FocusHeader(const QString& path);
    // The tile's widget that takes the keyboard focus.
    QWidget* TileStop() const;
    // The row that the focus is on, or -1 when it is on none.
    int FocusedRow() const;
    // Gives row the focus, scrolling it into view.
    void FocusRow(int row, Qt::FocusReason reason);
    // Tab from the last card: the widget after the dashboard in the focus chain.
    bool LeaveForward();
    // Tells BandResized when the visible band's size is not the one last told.
    void NoteBand();

    CardRows rows_;
    FlowLayout flow_;
    int arrangedWidth_ = -1;
    qreal cardScale_ = 1;
    QWidget* tile_ = nullptr;
    QList<TfrmCard*> widgets_;
    QList<TGroupHeader*> headers_;
    QWidget* parking_ = nullptr;
    bool movingFocus_ = false;
    QSize bandSize_;
};

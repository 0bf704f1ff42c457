#include "CardPanel.h"

#include "CardFace.h"
#include "SessionCard.h"
#include "TGroupHeader.h"
#include "TfrmCard.h"

#include <QApplication>
#include <QFocusEvent>
#include <QResizeEvent>
#include <QScrollArea>
#include <QVarLengthArray>
#include <algorithm>

CardPanel::CardPanel(QWidget* parent)
    : QWidget(parent)
    , flow_(FlowMargins, 0) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    if (parent)
        parent->installEventFilter(this);
}

CardPanel::~CardPanel() {
    for (TfrmCard* widget : std::as_const(widgets_))
        widget->Show(nullptr);
    const QList<SessionCard*> cards = rows_.Cards();
    for (SessionCard* card : cards) {
        card->panel_ = nullptr;
        // The viewer's window would go down with the native window that holds it.
        if (card->PreviewWindow())
            WindowSystem::Instance().Reparent(card->PreviewWindow(), 0);
        delete card;
    }
}

void CardPanel::SetTile(QWidget* tile) {
    tile_ = tile;
    Relayout();
}

void CardPanel::Append(SessionCard* card) {
    rows_.Append(card);
    card->panel_ = this;
}

void CardPanel::Drop(SessionCard* card) {
    card->panel_ = nullptr;
    if (!rows_.Drop(card))
        return;
    Q_EMIT Dropped(card->Name());
    if (TfrmCard* widget = card->Widget(); widget && widget->parentWidget() == this) {
        // A session that is still open previews on in the panel's keeping until its tab takes its
        // window back.
        if (const NativeWindow window = widget->Show(nullptr))
            Park(window);
        widget->hide();
    }
    Relayout();
}

CardRows::Count CardPanel::SetFilter(const QString& text) {
    rows_.SetFilter(text);
    Relayout();
    return rows_.Counted();
}

QList<QSize> CardPanel::Sizes() const {
    // The tile has a card's footprint; a group's header takes a row of its own.
    const QList<CardRows::Row>& rows = rows_.Rows();
    QList<QSize> sizes(rows.size(), CardFace::CardSize);
    const QSize card = (QSizeF(CardFace::CardSize) * cardScale_).toSize();
    for (qsizetype row = 0; row < rows.size(); ++row)
        if (rows[row].kind == CardRows::Kind::Header)
            sizes[row] = QSize(FlowLayout::FullWidth, TGroupHeader::HeaderHeight);
        else if (rows[row].kind == CardRows::Kind::Card)
            sizes[row] = card;
    return sizes;
}

void CardPanel::SetCardScale(qreal scale) {
    if (scale == cardScale_)
        return;
    cardScale_ = scale;
    for (TfrmCard* widget : std::as_const(widgets_))
        widget->SetScale(scale);
    Relayout();
}

QList<SessionCard*> CardPanel::CardsInView() const {
    QList<SessionCard*> cards;
    const QRect band = VisibleBand();
    for (const TfrmCard* widget : widgets_)
        if (widget->Card() && widget->isVisible() && widget->geometry().intersects(band))
            cards.append(widget->Card());
    return cards;
}

void CardPanel::SetCollapsed(const QString& path, bool collapsed) {
    rows_.SetCollapsed(path, collapsed);
    Relayout();
    Q_EMIT CollapsedChanged(rows_.Collapsed());
}

void CardPanel::SetCollapsedPaths(const QSet<QString>& paths) {
    rows_.SetCollapsedPaths(paths);
}

void CardPanel::Relayout() {
    flow_.Arrange(width(), Sizes());
    arrangedWidth_ = width();
    updateGeometry();
    int wanted = flow_.Height();
    if (const QWidget* viewport = parentWidget(); viewport && ScrollArea())
        wanted = std::max(wanted, viewport->height());
    if (height() != wanted)
        resize(width(), wanted);
    Place();
}

int CardPanel::heightForWidth(int width) const {
    if (width == arrangedWidth_ && flow_.Count() == rows_.Rows().size())
        return flow_.Height();
    return flow_.HeightFor(width, Sizes());
}

QSize CardPanel::sizeHint() const {
    return {CardFace::CardSize.width() + FlowMargins.left() + FlowMargins.right(), flow_.Height()};
}

QSize CardPanel::minimumSizeHint() const {
    return {CardFace::CardSize.width() + FlowMargins.left() + FlowMargins.right(),
            CardFace::CardSize.height()};
}

void CardPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (width() != arrangedWidth_) {
        flow_.Arrange(width(), Sizes());
        arrangedWidth_ = width();
    }
    Place();
    NoteBand();
}

// The scroll area moves the panel to scroll it.
void CardPanel::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    Place();
}

QScrollArea* CardPanel::ScrollArea() const {
    const QWidget* viewport = parentWidget();
    return viewport ? qobject_cast<QScrollArea*>(viewport->parentWidget()) : nullptr;
}

QRect CardPanel::VisibleBand() const {
    QRect band = rect();
    if (ScrollArea())
        band &= QRect(-pos(), parentWidget()->size());
    return band;
}

void CardPanel::Place() {
    const QList<CardRows::Row>& rows = rows_.Rows();
    // Laid out at the next Relayout: cards appended since the last one have no place yet.
    if (flow_.Count() != rows.size())
        return;
    if (tile_)
        tile_->setGeometry(flow_.Geometry(0));
    const QRect band = VisibleBand();
    const auto [first, end] =
        band.isEmpty() ? std::pair(0, 0) : flow_.ItemsIn(band.top(), band.bottom());
    QVarLengthArray<SessionCard*, 64> wanted;
    for (int row = first; row < end; ++row)
        if (rows[row].kind == CardRows::Kind::Card)
            wanted.append(rows[row].card);
    // The card with the keyboard focus keeps its widget, so that the focus stays where it is while
    // the user scrolls; it is placed like the others, out of sight.
    // The window's own: it keeps its focus widget while another window is active.
    auto* focused = qobject_cast<TfrmCard*>(window()->focusWidget());
    int focusedRow = -1;
    if (focused && focused->parentWidget() == this && focused->Card() &&
        !std::count(wanted.cbegin(), wanted.cend(), focused->Card())) {
        focusedRow = rows_.RowOf(focused->Card());
        if (focusedRow < 0)
            focused = nullptr;
    }
    for (TfrmCard* widget : std::as_const(widgets_)) {
        SessionCard* card = widget->Card();
        if (!card || widget == focused || std::count(wanted.cbegin(), wanted.cend(), card))
            continue;
        if (const NativeWindow window = widget->Show(nullptr))
            Park(window);
        widget->hide();
    }
    const auto show = [this, &rows](int row) {
        SessionCard* card = rows[row].card;
        TfrmCard* widget = card->Widget();
        if (!widget || widget->parentWidget() != this) {
            widget = FreeWidget();
            widget->Show(card);
        }
        widget->setGeometry(flow_.Geometry(row));
        widget->show();
    };
    for (int row = first; row < end; ++row)
        if (rows[row].kind == CardRows::Kind::Card)
            show(row);
    if (focusedRow >= 0)
        show(focusedRow);
    PlaceHeaders(first, end);
    Q_EMIT Placed();
}

void CardPanel::PlaceHeaders(int first, int end) {
    const QList<CardRows::Row>& rows = rows_.Rows();
    int used = 0;
    for (int row = first; row < end; ++row) {
        if (rows[row].kind != CardRows::Kind::Header)
            continue;
        const GroupTree::Row& group = rows_.Headers()[static_cast<std::size_t>(rows[row].header)];
        TGroupHeader* header = FreeHeader(used++);
        header->Show(group.path, group.title, group.depth, group.count, group.collapsed);
        header->setGeometry(flow_.Geometry(row));
        header->show();
    }
    for (qsizetype unused = used; unused < headers_.size(); ++unused)
        headers_[unused]->hide();
}

TGroupHeader* CardPanel::FreeHeader(int index) {
    if (index < headers_.size())
        return headers_[index];
    auto* header = new TGroupHeader(this);
    // After the change the header may show another group: the path comes with the request.
    connect(header, &TGroupHeader::ToggleRequested, this,
            [this](const QString& path, bool collapse) {
                SetCollapsed(path, collapse);
                FocusHeader(path);
            });
    headers_.append(header);
    return header;
}

void CardPanel::FocusHeader(const QString& path) {
    for (TGroupHeader* header : std::as_const(headers_))
        if (header->isVisible() && header->Path() == path)
            header->setFocus(Qt::OtherFocusReason);
}

TfrmCard* CardPanel::FreeWidget() {
    for (TfrmCard* widget : std::as_const(widgets_))
        if (!widget->Card())
            return widget;
    auto* widget = new TfrmCard(this);
    widget->SetScale(cardScale_);
    widget->installEventFilter(this);
    // Widgets made later go to the end of the window's focus chain; they belong right after the
    // tile, so that the widget after the dashboard follows the last card.
    QWidget* before = widgets_.isEmpty() ? TileStop() : widgets_.back();
    if (before)
        QWidget::setTabOrder(before, widget);
    widgets_.append(widget);
    return widget;
}

QWidget* CardPanel::TileStop() const {
    if (!tile_)
        return nullptr;
    if (tile_->focusPolicy() & Qt::TabFocus)
        return tile_;
    for (QWidget* child : tile_->findChildren<QWidget*>())
        if (child->focusPolicy() & Qt::TabFocus)
            return child;
    return nullptr;
}

TfrmCard* CardPanel::ScrollTo(SessionCard* card) {
    const int row = rows_.RowOf(card);
    if (row < 0 || flow_.Count() != rows_.Rows().size())
        return nullptr;
    const QRect place = flow_.Geometry(row);
    // The scroll area keeps the margins around the point, less its last line: a margin of half
    // the size and one more brings the whole place into view.
    if (QScrollArea* area = ScrollArea())
        area->ensureVisible(place.center().x(), place.center().y(), place.width() / 2 + 1,
                            place.height() / 2 + 1);
    Place();
    TfrmCard* widget = card->Widget();
    if (!widget || widget->parentWidget() != this) {
        // Taller than the view: it is in view in part only, and has a widget all the same.
        widget = FreeWidget();
        widget->Show(card);
        widget->setGeometry(place);
        widget->show();
    }
    return widget;
}

void CardPanel::Park(NativeWindow window) {
    if (!parking_) {
        parking_ = new QWidget(this);
        parking_->setObjectName(QStringLiteral("PreviewParking"));
        parking_->setAttribute(Qt::WA_DontCreateNativeAncestors);
        parking_->setAttribute(Qt::WA_NativeWindow);
        parking_->setGeometry(0, 0, 1, 1);
        parking_->hide();
    }
    WindowSystem::Instance().Reparent(window, parking_->winId());
}

int CardPanel::FocusedRow() const {
    QWidget* focus = QApplication::focusWidget();
    if (!focus)
        return -1;
    if (tile_ && (focus == tile_ || tile_->isAncestorOf(focus)))
        return 0;
    if (const auto* header = qobject_cast<TGroupHeader*>(focus);
        header && header->parentWidget() == this)
        return rows_.RowOfHeader(header->Path());
    const auto* widget = qobject_cast<TfrmCard*>(focus);
    if (widget && widget->parentWidget() == this && widget->Card())
        return rows_.RowOf(widget->Card());
    return -1;
}

void CardPanel::FocusRow(int row, Qt::FocusReason reason) {
    const CardRows::Row& target = rows_.Rows()[row];
    movingFocus_ = true;
    if (target.kind == CardRows::Kind::Tile) {
        if (QWidget* stop = TileStop())
            stop->setFocus(reason);
    } else if (target.kind == CardRows::Kind::Header) {
        const QRect place = flow_.Geometry(row);
        if (QScrollArea* area = ScrollArea())
            area->ensureVisible(place.center().x(), place.center().y(), place.width() / 2 + 1,
                                place.height() / 2 + 1);
        Place();
        FocusHeader(rows_.Headers()[static_cast<std::size_t>(target.header)].path);
    } else if (TfrmCard* widget = ScrollTo(target.card)) {
        widget->setFocus(reason);
    }
    movingFocus_ = false;
}

bool CardPanel::focusNextPrevChild(bool next) {
    const int row = FocusedRow();
    if (row < 0)
        return QWidget::focusNextPrevChild(next);
    const int target = row + (next ? 1 : -1);
    if (target >= 0 && target < rows_.Rows().size()) {
        FocusRow(target, next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        return true;
    }
    if (next && LeaveForward())
        return true;
    return QWidget::focusNextPrevChild(next);
}

bool CardPanel::LeaveForward() {
    QWidget* from = QApplication::focusWidget();
    for (QWidget* widget = from->nextInFocusChain(); widget && widget != from;
         widget = widget->nextInFocusChain()) {
        if (widget == this || isAncestorOf(widget))
            continue;
        if ((widget->focusPolicy() & Qt::TabFocus) && widget->isEnabled() && widget->isVisible() &&
            widget->window() == window()) {
            widget->setFocus(Qt::TabFocusReason);
            return true;
        }
    }
    return false;
}

// The scroll area's viewport is the panel's parent: when it is resized and the panel, taller than
// it, is not, only the viewport says that the band changed.
bool CardPanel::event(QEvent* event) {
    if (event->type() == QEvent::ParentAboutToChange && parentWidget())
        parentWidget()->removeEventFilter(this);
    else if (event->type() == QEvent::ParentChange && parentWidget())
        parentWidget()->installEventFilter(this);
    return QWidget::event(event);
}

void CardPanel::NoteBand() {
    const QSize band = VisibleBand().size();
    if (band == bandSize_)
        return;
    bandSize_ = band;
    Q_EMIT BandResized();
}

bool CardPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget()) {
        if (event->type() == QEvent::Resize)
            NoteBand();
        return QWidget::eventFilter(watched, event);
    }
    // Backtab from the widget after the dashboard reaches the card widget made last, which may show
    // any card: it is the last card shown that the user is going back to.
    if (event->type() == QEvent::FocusIn && !movingFocus_ &&
        static_cast<QFocusEvent*>(event)->reason() == Qt::BacktabFocusReason) {
        const int last = static_cast<int>(rows_.Rows().size()) - 1;
        const auto* widget = static_cast<TfrmCard*>(watched);
        if (last > 0 && widget->Card() != rows_.Rows()[last].card)
            FocusRow(last, Qt::BacktabFocusReason);
    }
    return QWidget::eventFilter(watched, event);
}

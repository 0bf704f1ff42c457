#include "CardRows.h"

#include "SessionCard.h"

void CardRows::Append(SessionCard* card) {
    if (!card)
        return;
    cards_.append(card);
    Invalidate();
}

bool CardRows::Drop(const SessionCard* card) {
    const qsizetype removed = cards_.removeAll(card);
    if (removed == 0)
        return false;
    Invalidate();
    return true;
}

void CardRows::SetFilter(const QString& text) {
    if (text == filter_)
        return;
    filter_ = text;
    stale_ = true;
}

void CardRows::SetCollapsed(const QString& path, bool collapsed) {
    if (tree_.IsCollapsed(path) == collapsed)
        return;
    tree_.SetCollapsed(path, collapsed);
    stale_ = true;
}

void CardRows::SetCollapsedPaths(const QSet<QString>& paths) {
    tree_.SetCollapsedPaths(paths);
    stale_ = true;
}

const QList<CardRows::Row>& CardRows::Rows() const {
    if (stale_)
        Work();
    return rows_;
}

const std::vector<GroupTree::Row>& CardRows::Headers() const {
    if (stale_)
        Work();
    return headers_;
}

void CardRows::Work() const {
    const CardFilter filter(filter_);
    if (groupsStale_) {
        // The groups are read only when a card came, went or changed: a keystroke in the filter
        // or a group collapsed reuses the tree.
        groups_.clear();
        groups_.reserve(cards_.size());
        grouped_ = false;
        for (const SessionCard* card : cards_) {
            groups_.append(card->Group());
            grouped_ = grouped_ || !groups_.back().isEmpty();
        }
        tree_.Build(groups_);
        groupsStale_ = false;
    }
    std::vector<bool> kept(static_cast<std::size_t>(cards_.size()), true);
    kept_ = 0;
    for (qsizetype index = 0; index < cards_.size(); ++index) {
        const SessionCard* card = cards_[index];
        const bool keeps = filter.KeepsAll() ||
                           filter.Matches(card->Name(), card->Face().Address(), groups_[index]);
        kept[static_cast<std::size_t>(index)] = keeps;
        kept_ += keeps ? 1 : 0;
    }
    rows_.clear();
    headers_.clear();
    rows_.reserve(cards_.size() + 1);
    rows_.append({Kind::Tile, nullptr});
    if (!grouped_) {
        for (qsizetype index = 0; index < cards_.size(); ++index)
            if (kept[static_cast<std::size_t>(index)])
                rows_.append({Kind::Card, cards_[index]});
    } else {
        for (GroupTree::Row& row : tree_.Rows(&kept)) {
            if (row.kind == GroupTree::Row::Kind::Session) {
                rows_.append({Kind::Card, cards_[row.session]});
                continue;
            }
            rows_.append({Kind::Header, nullptr, static_cast<int>(headers_.size())});
            headers_.push_back(std::move(row));
        }
    }
    stale_ = false;
}

int CardRows::RowOfHeader(const QString& path) const {
    const QList<Row>& rows = Rows();
    for (qsizetype index = 0; index < rows.size(); ++index)
        if (rows[index].kind == Kind::Header &&
            headers_[static_cast<std::size_t>(rows[index].header)].path == path)
            return static_cast<int>(index);
    return -1;
}

CardRows::Count CardRows::Counted() const {
    Rows();
    return {kept_, static_cast<int>(cards_.size())};
}

int CardRows::RowOf(const SessionCard* card) const {
    const QList<Row>& rows = Rows();
    for (qsizetype index = 0; index < rows.size(); ++index)
        if (rows[index].kind == Kind::Card && rows[index].card == card)
            return static_cast<int>(index);
    return -1;
}

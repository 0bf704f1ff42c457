#include "CardRows.h"

#include "SessionCard.h"

void CardRows::Append(SessionCard* card) {
    if (!card)
        return;
    cards_.append(card);
    stale_ = true;
}

bool CardRows::Drop(const SessionCard* card) {
    const qsizetype removed = cards_.removeAll(card);
    if (removed == 0)
        return false;
    stale_ = true;
    return true;
}

void CardRows::SetFilter(const QString& text) {
    if (text == filter_)
        return;
    filter_ = text;
    stale_ = true;
}

const QList<CardRows::Row>& CardRows::Rows() const {
    if (!stale_)
        return rows_;
    const CardFilter filter(filter_);
    rows_.clear();
    rows_.reserve(cards_.size() + 1);
    rows_.append({Kind::Tile, nullptr});
    for (SessionCard* card : cards_)
        if (filter.KeepsAll() || filter.Matches(card->Name(), card->Face().Address()))
            rows_.append({Kind::Card, card});
    stale_ = false;
    return rows_;
}

CardRows::Count CardRows::Counted() const {
    return {static_cast<int>(Rows().size()) - 1, static_cast<int>(cards_.size())};
}

int CardRows::RowOf(const SessionCard* card) const {
    const QList<Row>& rows = Rows();
    for (qsizetype index = 0; index < rows.size(); ++index)
        if (rows[index].card == card)
            return static_cast<int>(index);
    return -1;
}

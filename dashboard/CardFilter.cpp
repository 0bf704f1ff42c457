/*
 * Walks the flow panel's direct children, tests the name and shown address of those still
 * registered, and switches visibility while counting.
 */
#include "CardFilter.h"

#include "CardList.h"
#include "TfrmCard.h"

#include <QWidget>
#include <utility>

CardFilter::CardFilter(QString text)
    : text_(std::move(text)) {}

bool CardFilter::Matches(const QString& name, const QString& address) const {
    return name.contains(text_, Qt::CaseInsensitive) ||
           address.contains(text_, Qt::CaseInsensitive);
}

CardFilter::Count CardFilter::Apply(const QWidget& flowPanel) const {
    Count count;
    const CardList& cards = CardList::Instance();
    for (TfrmCard* card : flowPanel.findChildren<TfrmCard*>(Qt::FindDirectChildrenOnly)) {
        // A removed card stays a child of the panel until its deferred deletion runs. Comparing
        // pointers skips it even when a new card has already taken its name.
        if (cards.Get(card->Name()) != card)
            continue;
        ++count.total;
        const bool match = Matches(card->Name(), card->Face().Address());
        count.shown += match ? 1 : 0;
        // Only what changes: each change of visibility asks the flow panel to lay out again.
        if (card->isHidden() == match)
            card->setVisible(match);
    }
    return count;
}

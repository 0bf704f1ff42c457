#pragma once

#include "CardFilter.h"
#include "GroupTree.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <vector>

class SessionCard;

// What the dashboard shows, row by row in its order: the "Create new session" tile first, then
// every card that the filter keeps, in the order the cards came (file order at start-up, a new
// session last). Once any card has a group, the cards stand in their groups as GroupTree orders
// them: the cards without a group first, then a header row per group (file order, nested), the
// cards of a collapsed group left out. The filter also matches the group. A plain list of
// pointers: it owns no card and knows no widget. UI thread.
class CardRows {
public:
    enum class Kind { Tile, Card, Header };
    struct Row {
        Kind kind;
        // The card of a Card row; nullptr for the tile and a header.
        SessionCard* card = nullptr;
        // A Header row's group, in Headers(); -1 for the others.
        int header = -1;

        bool operator==(const Row&) const = default;
    };
    struct Count {
        int shown = 0;
        int total = 0;
    };

    // Adds card after the cards there. Each card is appended once.
    void Append(SessionCard* card);
    // Takes card out, for good: it is being removed or destroyed. False when it was not listed.
    bool Drop(const SessionCard* card);
    // Every card listed, shown or not, in order.
    const QList<SessionCard*>& Cards() const { return cards_; }

    // From now on only the cards that a CardFilter of text keeps are shown.
    void SetFilter(const QString& text);
    // A card's session changed (its group, its address): the rows are worked out again.
    void Invalidate() { stale_ = groupsStale_ = true; }
    // Collapses or opens the group of this path.
    void SetCollapsed(const QString& path, bool collapsed);
    void SetCollapsedPaths(const QSet<QString>& paths);
    const QSet<QString>& Collapsed() const { return tree_.Collapsed(); }
    // The groups of the Header rows (path, title, depth, count, collapsed), as Rows() refers to
    // them.
    const std::vector<GroupTree::Row>& Headers() const;
    // The row of the header of this group; -1 when it is not shown.
    int RowOfHeader(const QString& path) const;
    // The rows shown, the tile first. Worked out again after a change, when asked.
    const QList<Row>& Rows() const;
    // How many cards the filter keeps (shown, or in a collapsed group), of how many listed.
    Count Counted() const;
    // The row that shows card; -1 when it is not shown.
    int RowOf(const SessionCard* card) const;

private:
    void Work() const;

    QList<SessionCard*> cards_;
    QString filter_;
    mutable QList<Row> rows_;
    mutable bool stale_ = true;
    mutable GroupTree tree_;
    mutable bool groupsStale_ = true;
    // Each card's group, as the tree was built from them.
    mutable QStringList groups_;
    mutable bool grouped_ = false;
    mutable std::vector<GroupTree::Row> headers_;
    mutable int kept_ = 0;
};

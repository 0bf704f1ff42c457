#pragma once

#include <QString>

class QWidget;

// The dashboard's filter: a card stays in view when its name or the address it shows contains the
// typed text, ignoring case; an empty text keeps every card. Nothing of it is stored. UI thread.
class CardFilter {
public:
    explicit CardFilter(QString text);

    bool Matches(const QString& name, const QString& address) const;

    struct Count {
        int shown = 0;
        int total = 0;
    };
    // Shows the cards among flowPanel's children that match and hides those that do not, leaving
    // every other child (the "Create new session" tile) alone. Cards on their way out (no longer
    // registered) stay hidden and are not counted.
    Count Apply(const QWidget& flowPanel) const;

private:
    QString text_;
};

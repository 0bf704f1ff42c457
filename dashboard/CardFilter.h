#pragma once

#include <QString>

// The dashboard's filter: a card stays in view when its name, the address it shows or its group
// contains the typed text, ignoring case; an empty text keeps every card. Nothing of it is stored.
// UI thread.
class CardFilter {
public:
    explicit CardFilter(QString text);

    bool Matches(const QString& name, const QString& address, const QString& group = {}) const;
    bool KeepsAll() const { return text_.isEmpty(); }

private:
    QString text_;
};

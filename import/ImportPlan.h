#pragma once

#include "ImportEntry.h"
#include "SessionRecord.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <vector>

// What an import will do, decided before anything is written: one item per entry found, ticked or
// not, with what happens to a name that is taken, and the entries that cannot be imported with the
// reason.
//
// A name is taken when the settings file holds a session of it, or an earlier ticked item of this
// plan brings it. For a taken name the user chooses: Skip (the default for a stored session:
// nothing changes unasked), KeepBoth (the default for a name twice in the files: the later one is
// imported as "NAME (2)", the first free number) or Replace (the stored session, or the earlier
// item, gives way). An entry is refused when its reader refused it, when its name is empty or
// reserved, when a text holds a line break the settings file cannot keep, when a text is longer
// than the settings file keeps enciphered, and, under a master password, when a text holds
// characters that Windows-1252 cannot store (the reason names the field and the characters, so
// that nothing is lost unseen). A refused item is never ticked.
//
// Plain data, no widgets, one thread.
class ImportPlan {
public:
    enum class Conflict { None, Skip, KeepBoth, Replace };

    struct Item {
        ImportEntry entry;
        bool ticked = false;
        Conflict conflict = Conflict::None; // None: the name is free
        QString finalName;                  // the section it will be written to, when ticked
    };

    ImportPlan(std::vector<ImportEntry> entries, const QStringList& storedNames,
               bool underMasterPassword);

    const std::vector<Item>& Items() const { return items_; }
    // Changes of a refused item, or a conflict choice for a free name, are ignored.
    void SetTicked(std::size_t item, bool ticked);
    void SetConflict(std::size_t item, Conflict choice);

    // The records to write, named as they will be stored, in the order of the items; a replaced
    // name written once, with the last item that replaces it.
    std::vector<SessionRecord> Records() const;
    // Names of stored sessions that Records replaces.
    QStringList Replaced() const;

    // The report: one line per refused entry ("SOURCE: NAME: REASON") and per note.
    QStringList Report() const;

private:
    QString Refusal(const SessionRecord& record) const;
    // Works out every item's conflict and final name again, in order, after any change.
    void Resolve();

    std::vector<Item> items_;
    std::vector<Conflict> chosen_; // the user's choice per item, None until one is made
    QSet<QString> stored_;
    bool underMasterPassword_;
};

#pragma once

#include "SessionRecord.h"

#include <QHash>
#include <QString>
#include <functional>
#include <optional>

// The sessions open in a tab without being saved (a link, a file, the quick connect), by the name
// their tab has, with their password, which nothing stores. A session is named after its address;
// a name that a saved session or another tab has gets a number ("127.0.0.1:5901 (2)"). The same
// address and user again is the session already open.
//
// Plain data; UI thread. Forget wipes the password it held.
class UnsavedSessions {
public:
    using Taken = std::function<bool(const QString& name)>;

    ~UnsavedSessions();

    // The name of the session open for record's address and user, when isOpen says one is.
    std::optional<QString> OpenFor(const SessionRecord& record,
                                   const std::function<bool(const QString&)>& isOpen) const;
    // Keeps record under a name that neither taken nor this list holds, and returns the name.
    QString Add(const SessionRecord& record, const Taken& taken);
    const SessionRecord* Find(const QString& name) const;
    void Forget(const QString& name);

private:
    QHash<QString, SessionRecord> sessions_;
};

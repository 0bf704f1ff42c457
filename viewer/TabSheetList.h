#pragma once

#include <QMap>
#include <QString>

class SessionTab;

// The process-wide registry of open session tabs, keyed by session name (ordinal, case-sensitive).
// It refers to the tabs without owning them. Created on first use, never destroyed; used on the UI
// thread only.
class TabSheetList {
public:
    static TabSheetList& Instance();

    // Registers the tab under the name, replacing an earlier entry of that name.
    void Add(const QString& name, SessionTab* tab);
    void Remove(const QString& name);
    bool Exists(const QString& name) const;
    // The tab registered under the name, or nullptr; never adds an entry.
    SessionTab* Get(const QString& name) const;
    // True while any session tab is registered.
    bool HasTabs() const;

private:
    TabSheetList() = default;

    QMap<QString, SessionTab*> tabs_;
};

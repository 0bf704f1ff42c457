#pragma once

#include <QMap>
#include <QString>

class SessionTab;

// The process-wide registry of open session tabs, keyed by session name (ordinal, case-sensitive),
// visited in ascending key order. It refers to the tabs without owning them: a tab goes with its
// page. Created on first use, never destroyed; used on the UI thread only (the size pass is handed
// to the UI thread), so no lock is needed.
class TabSheetList {
public:
    static TabSheetList& Instance();

    // Registers the tab under the name, replacing an earlier entry of that name.
    void Add(const QString& name, SessionTab* tab);
    // Hides the registered tab's page, which goes once the current event has been handled, and
    // drops the entry. An unregistered name changes nothing.
    void Remove(const QString& name);
    bool Exists(const QString& name) const;
    // The tab registered under the name, or nullptr; never adds an entry.
    SessionTab* Get(const QString& name) const;
    // Every registered tab, in key order.
    QList<SessionTab*> Tabs() const { return tabs_.values(); }
    // True while any session tab is registered.
    bool HasTabs() const;
    // Asks every registered viewer to close and detaches its window; the entries stay.
    void CloseAll();
    // One size pass: every registered tab re-fits a viewer window whose size has drifted.
    void SyncSizes();
    // Drops every entry that holds tab, without touching it: the tab is being destroyed.
    void Forget(const SessionTab* tab);

private:
    TabSheetList() = default;

    QMap<QString, SessionTab*> tabs_;
};

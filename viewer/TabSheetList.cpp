#include "TabSheetList.h"

#include "SessionTab.h"
#include "WindowSystem.h"

TabSheetList& TabSheetList::Instance() {
    // Deliberately never destroyed: tabs may still unregister while the process shuts down.
    static TabSheetList* const instance = new TabSheetList;
    return *instance;
}

void TabSheetList::Add(const QString& name, SessionTab* tab) {
    tabs_.insert(name, tab);
}

void TabSheetList::Remove(const QString& name) {
    if (SessionTab* tab = tabs_.take(name))
        tab->Retire();
}

bool TabSheetList::Exists(const QString& name) const {
    return tabs_.contains(name);
}

SessionTab* TabSheetList::Get(const QString& name) const {
    return tabs_.value(name, nullptr);
}

bool TabSheetList::HasTabs() const {
    return !tabs_.isEmpty();
}

void TabSheetList::CloseAll() {
    WindowSystem& windows = WindowSystem::Instance();
    for (SessionTab* tab : std::as_const(tabs_)) {
        windows.RequestClose(tab->ViewerWindow());
        windows.Reparent(tab->ViewerWindow(), 0);
    }
}

void TabSheetList::SyncSizes() {
    // A copy, since a size pass must not trip over a tab leaving the registry under it.
    const QList<SessionTab*> tabs = tabs_.values();
    for (SessionTab* tab : tabs)
        tab->CheckSize();
}

void TabSheetList::Forget(const SessionTab* tab) {
    tabs_.removeIf([tab](const auto& entry) { return entry.value() == tab; });
}

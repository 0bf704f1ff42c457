#include "PageSwitch.h"

#include "ViewerPlaces.h"

PageSwitch::PageSwitch(ViewerPlaces& places)
    : places_(places) {}

void PageSwitch::Opened(const QString& session) {
    open_.insert(session);
    inCard_.remove(session);
}

void PageSwitch::Closing(const QString& session) {
    if (inCard_.remove(session))
        places_.MoveHome(session);
    open_.remove(session);
}

void PageSwitch::Shown(const std::optional<QString>& session) {
    const std::optional<QString> left = current_;
    current_ = session;
    if (session) {
        if (inCard_.remove(*session))
            places_.MoveHome(*session);
        return;
    }
    // Only the session just left goes into its card; the others stay where they are, so several
    // cards can show their sessions at once.
    if (left && open_.contains(*left) && !inCard_.contains(*left) && places_.MoveToCard(*left))
        inCard_.insert(*left);
}

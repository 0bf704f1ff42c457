#pragma once

#include <QString>

// What PageSwitch needs of the open sessions: moving one session's viewer window between its own
// tab and its card on the dashboard. The main window implements it over the tab and card
// registries; tests implement it over a small model of tabs and cards. UI thread only.
class ViewerPlaces {
public:
    virtual ~ViewerPlaces() = default;

    // The session's viewer window goes back into its tab and is fitted there; the session's card,
    // if it has one, shows its normal face.
    virtual void MoveHome(const QString& session) = 0;
    // The session's viewer window goes into its card as a live preview. False, and nothing moves,
    // when the session has no card.
    virtual bool MoveToCard(const QString& session) = 0;

protected:
    ViewerPlaces() = default;
    ViewerPlaces(const ViewerPlaces&) = default;
    ViewerPlaces& operator=(const ViewerPlaces&) = default;
};

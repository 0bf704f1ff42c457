#pragma once

#include <QSet>
#include <QString>
#include <optional>

class ViewerPlaces;

// Where each open session's viewer window lives while the user moves between pages: in its own
// tab, or in its card as a live preview of the dashboard. It holds one rule: every open session's
// window is in exactly one of those two places, and the current session page always shows its own
// window.
//
// The main window tells it every change of the current page, whether the user or the program made
// it, and every session that opens or closes; it moves windows through ViewerPlaces. Leaving a
// session's page for the dashboard moves that session's window into its card; showing a session's
// page brings its window home. A session that closes takes its window out of its card first, so no
// card is left holding a window that is going. UI thread only; places must outlive it.
class PageSwitch {
public:
    explicit PageSwitch(ViewerPlaces& places);

    // The session's page was added; its viewer window is embedded in it, now or once it comes.
    void Opened(const QString& session);
    // The session is about to close: a window in its card comes home, and the session is
    // forgotten, so that the page switch its closing causes moves nothing of it.
    void Closing(const QString& session);
    // The page now current: a session's, or the dashboard's (no session).
    void Shown(const std::optional<QString>& session);

    bool IsOpen(const QString& session) const { return open_.contains(session); }
    bool InCard(const QString& session) const { return inCard_.contains(session); }

private:
    ViewerPlaces& places_;
    QSet<QString> open_;
    QSet<QString> inCard_;
    std::optional<QString> current_;
};

/*
 * Choose decides from the values it is handed alone, while Apply feeds it the process environment
 * and writes back only for X11.
 */
#include "DisplayPlatform.h"

const char* const DisplayPlatform::NoXServerText =
    "Corvisto Manager shows its sessions through X11, and no X server is reachable (DISPLAY is not "
    "set). Start it in an X session, or in a Wayland session that runs XWayland.";

DisplayPlatform::Choice DisplayPlatform::Choose(const Environment& environment) {
    // A prefix test, so "wayland-egl" counts too: with DISPLAY ":0" it gives X11, with DISPLAY
    // empty NoXServer.
    const bool waylandChosen = environment.qtPlatform.startsWith("wayland");
    if (!environment.qtPlatform.isEmpty() && !waylandChosen)
        return Choice::Unchanged;
    const bool wayland = waylandChosen || !environment.waylandDisplay.isEmpty() ||
                         environment.sessionType == "wayland";
    if (!wayland)
        return Choice::Unchanged;
    return environment.display.isEmpty() ? Choice::NoXServer : Choice::X11;
}

DisplayPlatform::Choice DisplayPlatform::Apply() {
    const Choice choice = Choose({qgetenv("WAYLAND_DISPLAY"), qgetenv("XDG_SESSION_TYPE"),
                                  qgetenv("DISPLAY"), qgetenv("QT_QPA_PLATFORM")});
    // NoXServer leaves the environment untouched, so the caller must act on the returned choice.
    if (choice == Choice::X11)
        qputenv("QT_QPA_PLATFORM", "xcb");
    return choice;
}

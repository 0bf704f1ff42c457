#pragma once

#include <QByteArray>

// Chooses Qt's platform for a program of ours before its application object exists.
//
// Sessions are embedded by re-parenting the viewer's X window, which a Wayland compositor does not
// allow between clients. On a Wayland desktop that also runs an X server (XWayland, announced by
// DISPLAY) the manager and the viewer therefore run as X clients; on one without, embedding cannot
// work at all and the program is told so. A platform that the user chose explicitly, other than
// Wayland, is left alone (offscreen, for example).
class DisplayPlatform {
public:
    enum class Choice {
        // Qt chooses as it always does: an X11 desktop, or the user's own choice.
        Unchanged,
        X11,
        NoXServer,
    };

    struct Environment {
        QByteArray waylandDisplay;
        QByteArray sessionType;
        QByteArray display;
        QByteArray qtPlatform;
    };

    static Choice Choose(const Environment& environment);
    // Chooses for this process and sets QT_QPA_PLATFORM to "xcb" when it runs on X11.
    static Choice Apply();

    // Says why the program cannot run, for NoXServer.
    static const char* const NoXServerText;

    DisplayPlatform() = delete;
};

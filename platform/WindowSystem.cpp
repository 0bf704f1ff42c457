#include "WindowSystem.h"

#include "NullWindowSystem.h"
#include "x11/X11WindowSystem.h"

#include <QGuiApplication>

namespace {

WindowSystem* Create() {
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        return new X11WindowSystem;
    return new NullWindowSystem;
}

} // namespace

WindowSystem& WindowSystem::Instance() {
    // Never destroyed: callers may still reach it while the application object is being torn down.
    static WindowSystem* const instance = Create();
    return *instance;
}

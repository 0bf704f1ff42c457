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

// Never destroyed: callers may still reach it while the application object is being torn down.
WindowSystem*& Chosen() {
    static WindowSystem* instance = nullptr;
    return instance;
}

} // namespace

WindowSystem& WindowSystem::Instance() {
    WindowSystem*& chosen = Chosen();
    if (chosen == nullptr)
        chosen = Create();
    return *chosen;
}

bool WindowSystem::Install(WindowSystem& windows) {
    WindowSystem*& chosen = Chosen();
    if (chosen != nullptr)
        return false;
    chosen = &windows;
    return true;
}

/*
 * Checks row by row which platform DisplayPlatform::Choose picks for an environment. Signs of
 * Wayland, or a request for it, lead to X11 when an X display is named and to NoXServer when none
 * is; an X11 desktop, an empty environment and a platform such as offscreen are left unchanged.
 */
#include "DisplayPlatform.h"

#include <gtest/gtest.h>

namespace {

using Choice = DisplayPlatform::Choice;

TEST(DisplayPlatform, RunsOnX11WheneverWaylandWouldForbidEmbedding) {
    struct Row {
        const char* why;
        // In order: Wayland display, session type, X display and the platform asked of Qt, with an
        // empty string where there is none.
        DisplayPlatform::Environment environment;
        Choice expected;
    };
    const Row rows[] = {
        {"a Wayland desktop with XWayland", {"wayland-0", "wayland", ":0", ""}, Choice::X11},
        {"WAYLAND_DISPLAY alone marks a Wayland session", {"wayland-0", "", ":1", ""}, Choice::X11},
        {"XDG_SESSION_TYPE alone marks one too", {"", "wayland", ":0", ""}, Choice::X11},
        {"a desktop that asks Qt for Wayland",
         {"wayland-0", "wayland", ":0", "wayland"},
         Choice::X11},
        {"Qt's list form that starts with Wayland", {"", "", ":0", "wayland;xcb"}, Choice::X11},
        {"Wayland with no X server", {"wayland-0", "wayland", "", ""}, Choice::NoXServer},
        {"Wayland asked for with no X server", {"", "", "", "wayland-egl"}, Choice::NoXServer},
        {"an X11 desktop", {"", "x11", ":0", ""}, Choice::Unchanged},
        {"no desktop at all is Qt's to report", {"", "", "", ""}, Choice::Unchanged},
        {"the user's own platform", {"wayland-0", "wayland", "", "offscreen"}, Choice::Unchanged},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        EXPECT_EQ(DisplayPlatform::Choose(row.environment), row.expected);
    }
}

} // namespace

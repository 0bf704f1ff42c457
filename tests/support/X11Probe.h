#pragma once

#include "WindowSystem.h"

#include <QByteArray>
#include <QImage>
#include <QRect>
#include <QRgb>
#include <QString>
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

struct xcb_connection_t;

// An X client of its own through which tests look at windows and send what a foreign client would,
// apart from Qt's connection that the window system under test uses. Each query is a round trip,
// so it sees every request that the server had handled by then.
class X11Probe {
public:
    X11Probe();
    ~X11Probe();
    X11Probe(const X11Probe&) = delete;
    X11Probe& operator=(const X11Probe&) = delete;

    NativeWindow Root() const { return root_; }
    // Empty when the window does not exist.
    std::optional<NativeWindow> Parent(NativeWindow window);
    bool Exists(NativeWindow window) { return Parent(window).has_value(); }
    // The window's children, from the bottom of the stack to its top; none when it has gone.
    std::vector<NativeWindow> Children(NativeWindow window);
    // Whether window's top-level window (its frame, under a window manager) is stacked above
    // that of other.
    bool StackedAbove(NativeWindow window, NativeWindow other);
    bool IsViewable(NativeWindow window);
    std::optional<QRect> Geometry(NativeWindow window);
    NativeWindow InputFocus();
    // _NET_WM_NAME; empty when the window has gone or has none.
    QString Title(NativeWindow window);
    // A top-level window with exactly this title, on the root or inside a window manager's frame
    // there; 0 when none.
    NativeWindow FindByTitle(const QString& title);
    // One pixel of what the window shows.
    std::optional<QRgb> PixelAt(NativeWindow window, int x, int y);
    // The pixels of area of window, which must show whole on the screen.
    std::optional<QImage> ImageOf(NativeWindow window, const QRect& area);
    // The 32-bit values of a property, or none when it is not set.
    std::optional<std::vector<std::uint32_t>> Property(NativeWindow window, const char* name);
    void DeleteProperty(NativeWindow window, const char* name);
    // A format-32 client message sent as the protocol sends it (no event mask, not propagated).
    void SendClientMessage(NativeWindow window, const char* type,
                           const std::array<std::uint32_t, 5>& fields);
    // A window manager holds the display: the root's redirection is taken and the manager's
    // check window exists.
    bool WindowManagerRuns();
    // Returns once the running window manager has handled every request that reached it before
    // this call's own, which it answers; false when no answer came in time.
    bool AwaitWindowManager();
    // WM_STATE says Normal or Iconic: a window manager has taken the window in.
    bool Managed(NativeWindow window);
    // A small window of the probe's own inside parent, mapped, with no class; a top-level one; a
    // class given later; and its end.
    NativeWindow MapWindowIn(NativeWindow parent);
    NativeWindow MapTopLevel() { return MapWindowIn(root_); }
    void SetClass(NativeWindow window, const QString& className);
    void Destroy(NativeWindow window);
    // A property change on the root, which every window manager listens to.
    void TouchRoot();

private:
    // A window with the title among parent's children, or levels further down.
    NativeWindow FindByTitleIn(NativeWindow parent, const QString& title, int levels);
    std::uint32_t Atom(const char* name);
    QByteArray BytesOf(NativeWindow window, const char* name);

    xcb_connection_t* connection_ = nullptr;
    NativeWindow root_ = 0;
    // Interned once each: tests poll properties every few milliseconds.
    std::map<std::string, std::uint32_t> atoms_;
};

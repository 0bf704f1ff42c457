#pragma once

#include "WindowSystem.h"

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <chrono>
#include <functional>
#include <unordered_map>
#include <vector>
#include <xcb/xcb.h>

// The backend for Qt's xcb platform. It speaks on Qt's own X connection and therefore only on the
// UI thread. Every request that may meet a window of another client that has gone is checked, so
// the server's error is consumed here instead of being printed by Qt's error handler.
//
// A host window that is destroyed takes every window inside it along (X destroys all inferiors):
// callers detach a viewer window (Reparent(window, 0)) before its host widget is deleted or has its
// native window recreated.
class X11WindowSystem final : public WindowSystem, private QAbstractNativeEventFilter {
public:
    X11WindowSystem();

    NativeWindow FindWindowByClass(const QString& className) override;
    NativeWindow FindChildByClass(NativeWindow parent, const QString& className) override;
    std::unique_ptr<WindowWatch> WatchChildren(NativeWindow parent,
                                               std::function<void()> changed) override;
    void Reparent(NativeWindow window, NativeWindow parent) override;
    void Show(NativeWindow window) override;
    void Hide(NativeWindow window) override;
    void SetGeometry(NativeWindow window, const QRect& geometry) override;
    std::optional<QRect> Geometry(NativeWindow window) override;
    void RemoveCaption(NativeWindow window) override;
    void FocusWindow(NativeWindow window) override;
    NativeWindow CreateInputShield(NativeWindow parent, const QSize& size) override;
    void DestroyInputShield(NativeWindow shield) override;
    void SendCommand(NativeWindow window, int command) override;
    void SendCopyData(NativeWindow window, NativeWindow handle, int kind, qint32 payload) override;
    void RequestClose(NativeWindow window) override;
    void SetCopyDataReceiver(NativeWindow window, CopyDataReceiver receiver) override;
    void RemoveCopyDataReceiver(NativeWindow window) override;

private:
    // Where a top-level window stands with the window manager.
    struct Placement {
        xcb_window_t parent = XCB_WINDOW_NONE;
        bool viewable = false;
        // WM_STATE says Normal or Iconic: a window manager has taken the window in.
        bool managed = false;
        bool iconic = false;
    };

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

    std::optional<Placement> PlacementOf(xcb_window_t window);
    std::optional<Placement> WaitForPlacement(xcb_window_t window,
                                              const std::function<bool(const Placement&)>& reached,
                                              std::chrono::milliseconds timeout);
    bool WindowManagerRuns();
    static bool IsOwnWindow(xcb_window_t window);
    void WithdrawFromWindowManager(xcb_window_t window);
    void Detach(xcb_window_t window);
    std::vector<xcb_window_t> ClientList();
    std::vector<xcb_window_t> ChildrenOf(const std::vector<xcb_window_t>& windows);
    std::vector<std::optional<QByteArray>> ClassesOf(const std::vector<xcb_window_t>& windows);
    // The first of windows whose class part is exactly wanted, or none.
    xcb_window_t FirstOfClass(const std::vector<xcb_window_t>& windows, const QByteArray& wanted);

    xcb_connection_t* connection_ = nullptr;
    xcb_window_t root_ = XCB_WINDOW_NONE;
    xcb_atom_t copyData_ = XCB_ATOM_NONE;
    xcb_atom_t sysCommand_ = XCB_ATOM_NONE;
    xcb_atom_t protocols_ = XCB_ATOM_NONE;
    xcb_atom_t deleteWindow_ = XCB_ATOM_NONE;
    xcb_atom_t wmState_ = XCB_ATOM_NONE;
    xcb_atom_t clientList_ = XCB_ATOM_NONE;
    xcb_atom_t motifHints_ = XCB_ATOM_NONE;
    std::unordered_map<xcb_window_t, CopyDataReceiver> receivers_;
};

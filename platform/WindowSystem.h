#pragma once

#include <QRect>
#include <QString>
#include <QtGlobal>
#include <functional>
#include <memory>
#include <optional>

// A window of any process, as the window system names it (an X11 window id, a Win32 HWND).
// 0 means none.
using NativeWindow = quintptr;

// A watch on the windows inside one window, kept as long as this object lives; destroying it ends
// the watch, after which its callback is never called again.
class WindowWatch {
public:
    virtual ~WindowWatch() = default;

protected:
    WindowWatch() = default;
};

// What the manager asks of the window system to capture, fit and drive a viewer program's window.
// One backend is chosen at run time (X11 under Qt's xcb platform, a do-nothing fallback elsewhere)
// so that callers never test the platform themselves.
//
// Contract for every backend:
// - All calls are made on the UI thread, after the QApplication exists.
// - A window that has gone is a normal event: calls on it do nothing, queries on it give nothing.
//   No call throws.
// - Messages to a viewer window are asynchronous: a call returns once the message is on its way,
//   and the viewer's answer (a copy-data report) reaches the receiver registered for the window it
//   was sent to whenever it arrives.
// - docs/viewer-protocol.md gives the exact form of every message, which any viewer implements.
class WindowSystem {
public:
    // Receives the viewer's copy-data reports sent to one of the manager's own windows.
    using CopyDataReceiver = std::function<void(int kind, qint32 payload)>;

    virtual ~WindowSystem() = default;

    // The backend for this process: created on first use, never destroyed.
    static WindowSystem& Instance();
    // Makes windows the backend for this process in place of the platform's, so that tests run
    // what lies above it without a window system. Only before the first Instance(), and once;
    // false, changing nothing, after that. windows must live until the process ends.
    static bool Install(WindowSystem& windows);

    // A top-level window whose class is exactly className (case-sensitive), also when a window
    // manager has framed it; 0 when there is none.
    virtual NativeWindow FindWindowByClass(const QString& className) = 0;
    // A window whose class is exactly className among the children of parent (one of this
    // process's windows, in which a viewer was told to create its window); 0 when there is none.
    virtual NativeWindow FindChildByClass(NativeWindow parent, const QString& className) = 0;
    // Calls changed whenever a window may have come into parent (0: among the top-level windows,
    // also inside a window manager's frames) or changed its class there: one was created, mapped
    // or re-parented there, or one of them got its class. The watch is in force when the call
    // returns, so a window that comes later is never missed; a look right after the call finds
    // those that came before. changed is called from the event loop, never from inside a call
    // into the window system, so it may destroy the watch. A parent that goes ends nothing: the
    // watch just sees no more. nullptr when the backend cannot watch.
    virtual std::unique_ptr<WindowWatch> WatchChildren(NativeWindow parent,
                                                       std::function<void()> changed) = 0;

    // Makes window a child of parent at (0, 0), taking it from a window manager first if one
    // manages it, and keeps it alive should this process end without detaching it. A parent of 0
    // detaches: the window becomes a top-level window of its own again. A window inside parent is
    // destroyed together with it (so X11 does), so callers detach it before its host widget is
    // deleted or has its native window recreated.
    virtual void Reparent(NativeWindow window, NativeWindow parent) = 0;
    virtual void Show(NativeWindow window) = 0;
    virtual void Hide(NativeWindow window) = 0;
    // Position relative to the parent, and size; neither raises nor activates the window.
    virtual void SetGeometry(NativeWindow window, const QRect& geometry) = 0;
    // The window's outer rectangle relative to its parent; empty when it has gone.
    virtual std::optional<QRect> Geometry(NativeWindow window) = 0;
    // Removes the title bar and border that the window asks for.
    virtual void RemoveCaption(NativeWindow window) = 0;
    // Gives window the keyboard focus, or, with 0, gives it back to this process's active window.
    virtual void FocusWindow(NativeWindow window) = 0;

    // An input-only window of this process over the area of parent from its top-left corner,
    // above the windows already inside parent: pointer input over it goes to parent instead of to
    // them, so a window inside parent can be looked at but not driven. 0 when none can be made.
    virtual NativeWindow CreateInputShield(NativeWindow parent, const QSize& size) = 0;
    // Destroys a window that CreateInputShield made.
    virtual void DestroyInputShield(NativeWindow shield) = 0;

    // A viewer command (the system-command numbers of the protocol).
    virtual void SendCommand(NativeWindow window, int command) = 0;
    // A copy-data message of one signed 32-bit payload; handle travels with it as its companion
    // window handle (the host panel's, or the viewer's own for a screen choice).
    virtual void SendCopyData(NativeWindow window, NativeWindow handle, int kind,
                              qint32 payload) = 0;
    // The standard close request; a viewer may ignore it.
    virtual void RequestClose(NativeWindow window) = 0;

    // Reports sent to window (one of this process's own windows) go to receiver until it is
    // removed; reports for any other window, or not of the protocol, are dropped.
    virtual void SetCopyDataReceiver(NativeWindow window, CopyDataReceiver receiver) = 0;
    virtual void RemoveCopyDataReceiver(NativeWindow window) = 0;

protected:
    WindowSystem() = default;
};

#pragma once

#include "WindowSystem.h"

// The backend where no window system of ours is known (Qt's offscreen or minimal platforms): every
// call does nothing and every query finds nothing, so a session simply never captures its viewer.
class NullWindowSystem final : public WindowSystem {
public:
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
};

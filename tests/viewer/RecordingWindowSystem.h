#pragma once

#include "WindowSystem.h"

#include <QStringList>

// A window layer that does nothing but write down each call it is given, one line per call in the
// order of the calls, e.g. "SendCommand(7, 110)". Queries find nothing.
class RecordingWindowSystem : public WindowSystem {
public:
    QStringList calls;

    NativeWindow FindWindowByClass(const QString& className) override;
    NativeWindow FindChildByClass(NativeWindow parent, const QString& className) override;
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
    template <typename... Values> void Record(const char* call, Values... values);
};

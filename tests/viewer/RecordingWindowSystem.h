#pragma once

#include "WindowSystem.h"

#include <QStringList>
#include <map>

// A window layer that does nothing but write down each call it is given, one line per call in the
// order of the calls, e.g. "SendCommand(7, 110)". Queries find nothing. A watch writes down its
// start, "WatchChildren(PARENT)", and its end, "EndWatch(PARENT)"; it reports only when the test
// says that a window came (WindowCame).
class RecordingWindowSystem : public WindowSystem {
public:
    QStringList calls;

    // Tells every watch still in force, as the window system would from its event loop.
    void WindowCame();
    std::size_t Watches() const { return watches_.size(); }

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
    class Watch;

    std::map<int, std::function<void()>> watches_;
    int nextWatch_ = 0;

    template <typename... Values> void Record(const char* call, Values... values);
};

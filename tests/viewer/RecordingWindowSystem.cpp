#include "RecordingWindowSystem.h"

#include <vector>

template <typename... Values>
void RecordingWindowSystem::Record(const char* call, Values... values) {
    QStringList arguments;
    (arguments.append(QString::number(values)), ...);
    calls.append(QString::fromLatin1(call) + u'(' + arguments.join(u", "_qs) + u')');
}

NativeWindow RecordingWindowSystem::FindWindowByClass(const QString& className) {
    calls.append(u"FindWindowByClass("_qs + className + u')');
    return 0;
}

NativeWindow RecordingWindowSystem::FindChildByClass(NativeWindow parent,
                                                     const QString& className) {
    calls.append(u"FindChildByClass(%1, %2)"_qs.arg(parent).arg(className));
    return 0;
}

class RecordingWindowSystem::Watch final : public WindowWatch {
public:
    Watch(RecordingWindowSystem& windows, int id, NativeWindow parent)
        : windows_(windows)
        , id_(id)
        , parent_(parent) {}
    ~Watch() override {
        windows_.watches_.erase(id_);
        windows_.Record("EndWatch", parent_);
    }

private:
    RecordingWindowSystem& windows_;
    int id_;
    NativeWindow parent_;
};

std::unique_ptr<WindowWatch> RecordingWindowSystem::WatchChildren(NativeWindow parent,
                                                                  std::function<void()> changed) {
    Record("WatchChildren", parent);
    const int id = nextWatch_++;
    watches_.emplace(id, std::move(changed));
    return std::make_unique<Watch>(*this, id, parent);
}

void RecordingWindowSystem::WindowCame() {
    // A receiver may end its own watch, or another's, while it is told.
    std::vector<int> ids;
    for (const auto& [id, changed] : watches_)
        ids.push_back(id);
    for (const int id : ids) {
        if (const auto found = watches_.find(id); found != watches_.end()) {
            const std::function<void()> changed = found->second;
            changed();
        }
    }
}

void RecordingWindowSystem::Reparent(NativeWindow window, NativeWindow parent) {
    Record("Reparent", window, parent);
}

void RecordingWindowSystem::Show(NativeWindow window) {
    Record("Show", window);
}

void RecordingWindowSystem::Hide(NativeWindow window) {
    Record("Hide", window);
}

void RecordingWindowSystem::SetGeometry(NativeWindow window, const QRect& geometry) {
    Record("SetGeometry", window, geometry.x(), geometry.y(), geometry.width(), geometry.height());
}

std::optional<QRect> RecordingWindowSystem::Geometry(NativeWindow window) {
    Record("Geometry", window);
    return std::nullopt;
}

void RecordingWindowSystem::RemoveCaption(NativeWindow window) {
    Record("RemoveCaption", window);
}

void RecordingWindowSystem::FocusWindow(NativeWindow window) {
    Record("FocusWindow", window);
}

NativeWindow RecordingWindowSystem::CreateInputShield(NativeWindow parent, const QSize& size) {
    Record("CreateInputShield", parent, size.width(), size.height());
    return 0;
}

void RecordingWindowSystem::DestroyInputShield(NativeWindow shield) {
    Record("DestroyInputShield", shield);
}

void RecordingWindowSystem::SendCommand(NativeWindow window, int command) {
    Record("SendCommand", window, command);
}

void RecordingWindowSystem::SendCopyData(NativeWindow window, NativeWindow handle, int kind,
                                         qint32 payload) {
    Record("SendCopyData", window, handle, kind, payload);
}

void RecordingWindowSystem::RequestClose(NativeWindow window) {
    Record("RequestClose", window);
}

void RecordingWindowSystem::SetCopyDataReceiver(NativeWindow window, CopyDataReceiver) {
    Record("SetCopyDataReceiver", window);
}

void RecordingWindowSystem::RemoveCopyDataReceiver(NativeWindow window) {
    Record("RemoveCopyDataReceiver", window);
}

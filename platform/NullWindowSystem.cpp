#include "NullWindowSystem.h"

NativeWindow NullWindowSystem::FindWindowByClass(const QString&) {
    return 0;
}

NativeWindow NullWindowSystem::FindChildByClass(NativeWindow, const QString&) {
    return 0;
}

std::unique_ptr<WindowWatch> NullWindowSystem::WatchChildren(NativeWindow, std::function<void()>) {
    return nullptr;
}

void NullWindowSystem::Reparent(NativeWindow, NativeWindow) {}

void NullWindowSystem::Show(NativeWindow) {}

void NullWindowSystem::Hide(NativeWindow) {}

void NullWindowSystem::SetGeometry(NativeWindow, const QRect&) {}

// No value, rather than an empty rectangle, is how the interface reports a window that has gone.
std::optional<QRect> NullWindowSystem::Geometry(NativeWindow) {
    return std::nullopt;
}

void NullWindowSystem::RemoveCaption(NativeWindow) {}

void NullWindowSystem::FocusWindow(NativeWindow) {}

NativeWindow NullWindowSystem::CreateInputShield(NativeWindow, const QSize&) {
    return 0;
}

void NullWindowSystem::DestroyInputShield(NativeWindow) {}

void NullWindowSystem::SendCommand(NativeWindow, int) {}

void NullWindowSystem::SendCopyData(NativeWindow, NativeWindow, int, qint32) {}

void NullWindowSystem::RequestClose(NativeWindow) {}

// The receiver is neither stored nor called; whatever it captured is released with the parameter.
void NullWindowSystem::SetCopyDataReceiver(NativeWindow, CopyDataReceiver) {}

void NullWindowSystem::RemoveCopyDataReceiver(NativeWindow) {}

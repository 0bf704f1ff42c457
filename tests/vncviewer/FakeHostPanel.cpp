#include "FakeHostPanel.h"

FakeHostPanel::FakeHostPanel() {
    setAttribute(Qt::WA_NativeWindow);
    window_ = winId();
    WindowSystem::Instance().SetCopyDataReceiver(window_, [this](int kind, qint32 payload) {
        reports_.append({kind, payload});
    });
}

FakeHostPanel::~FakeHostPanel() {
    WindowSystem::Instance().RemoveCopyDataReceiver(window_);
}

#include "SizeChangedThread.h"

#include <QMetaObject>

SizeChangedThread::SizeChangedThread(std::function<void()> pass, std::chrono::milliseconds pause)
    : pass_(std::move(pass))
    , pause_(pause)
    , passContext_(std::make_unique<QObject>())
    , thread_(&SizeChangedThread::Execute, this) {}

SizeChangedThread::~SizeChangedThread() {
    Running = false;
    thread_.join();
    passContext_.reset();
}

void SizeChangedThread::Execute() {
    while (Running) {
        QMetaObject::invokeMethod(passContext_.get(), pass_, Qt::QueuedConnection);
        std::this_thread::sleep_for(pause_);
    }
}

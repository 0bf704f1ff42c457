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
        // A UI thread that was blocked (waiting for a viewer's window, say) then catches up with a
        // single pass rather than with every one that fell due meanwhile.
        if (!passPending_.exchange(true)) {
            QMetaObject::invokeMethod(
                passContext_.get(),
                [this] {
                    // Cleared first, so that a size change made while the pass runs is caught by
                    // the next one.
                    passPending_ = false;
                    pass_();
                },
                Qt::QueuedConnection);
        }
        std::this_thread::sleep_for(pause_);
    }
}

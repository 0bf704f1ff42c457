#include "SizeChangedThread.h"

SizeChangedThread::SizeChangedThread(std::function<void()> pass, std::chrono::milliseconds pause)
    : pass_(std::move(pass)) {
    // The timer is the context of both, so that neither call can outlive this object.
    QObject::connect(&timer_, &QTimer::timeout, [this] { pass_(); });
    QTimer::singleShot(0, &timer_, [this] { pass_(); });
    timer_.start(pause);
}

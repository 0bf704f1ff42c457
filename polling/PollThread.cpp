#include "PollThread.h"

#include <algorithm>

PollThread::PollThread(Pass pass, std::function<void()> requestStop)
    : PollThread(std::move(pass), std::move(requestStop), Timing{}) {}

PollThread::PollThread(Pass pass, std::function<void()> requestStop, Timing timing)
    : pass_(std::move(pass))
    , requestStop_(std::move(requestStop))
    , timing_(timing)
    , answerContext_(std::make_unique<QObject>())
    , thread_(&PollThread::Execute, this) {}

PollThread::~PollThread() {
    requestStop_();
    running_ = false;
    thread_.join();
    answerContext_.reset();
}

void PollThread::Execute() {
    // Unless told otherwise, the first wait is not cut short: a window closed within it ends the
    // thread when it is over.
    if (timing_.closingEndsFirstWait) {
        const auto end = std::chrono::steady_clock::now() + timing_.firstWait;
        for (auto now = std::chrono::steady_clock::now(); running_ && now < end;
             now = std::chrono::steady_clock::now())
            std::this_thread::sleep_for(
                std::min<std::chrono::steady_clock::duration>(timing_.step, end - now));
    } else {
        std::this_thread::sleep_for(timing_.firstWait);
    }
    while (running_) {
        pass_(answerContext_.get());
        for (int step = 0; step < timing_.stepsBetweenPasses; ++step) {
            std::this_thread::sleep_for(timing_.step);
            if (!running_)
                return;
        }
    }
}

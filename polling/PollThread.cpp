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
    // Asked first, so that a pass under way can be told to end before the join waits for it. The
    // context is deleted after the join because the pass is handed a raw pointer to it.
    requestStop_();
    running_ = false;
    thread_.join();
    answerContext_.reset();
}

void PollThread::Execute() {
    // In the program the first wait is not cut short: a window closed within it ends the thread
    // when it is over.
    if (!timing_.closingEndsFirstWait) {
        std::this_thread::sleep_for(timing_.firstWait);
    } else {
        using Clock = std::chrono::steady_clock;
        const Clock::time_point end = Clock::now() + timing_.firstWait;
        while (running_ && Clock::now() < end)
            std::this_thread::sleep_for(
                std::min<Clock::duration>(timing_.step, end - Clock::now()));
    }
    while (running_) {
        // Cleared before the pass, so that a request made while it runs gets a pass of its own:
        // this one may have copied its targets before the new card came.
        passSoon_ = false;
        pass_(answerContext_.get());
        for (int step = 0; step < timing_.stepsBetweenPasses && !passSoon_; ++step) {
            std::this_thread::sleep_for(timing_.step);
            if (!running_)
                return;
        }
    }
}

void PollThread::PassSoon() {
    passSoon_ = true;
}

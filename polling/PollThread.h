#pragma once

#include <QObject>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

// The background thread that keeps the dashboard's reachability images current: after a first wait
// it runs a poll pass, waits between passes in short steps so that it stops quickly, and repeats
// until it is destroyed.
//
// The pass runs on this thread and gets the answer context, a QObject living on the UI thread: the
// pass posts each answer to the UI thread as a queued call with that context and never waits for
// it. Destroying the PollThread (on the UI thread) first calls requestStop, so that a pass under
// way ends after its probe in flight, then clears the running flag, waits for the thread to end and
// finally deletes the context, which discards every answer still queued: none is ever applied after
// the thread object is gone.
class PollThread {
public:
    struct Timing {
        std::chrono::milliseconds firstWait{2000};
        std::chrono::milliseconds step{150};
        int stepsBetweenPasses = 100;
        // The program's first wait runs to its end even when its window closes within it; tests
        // that open and close many windows let closing cut it short, a step at most later.
        bool closingEndsFirstWait = false;
    };

    using Pass = std::function<void(QObject* answerContext)>;

    // Starts the thread at once. Call on the UI thread.
    PollThread(Pass pass, std::function<void()> requestStop, Timing timing);
    PollThread(Pass pass, std::function<void()> requestStop);
    ~PollThread();
    PollThread(const PollThread&) = delete;
    PollThread& operator=(const PollThread&) = delete;

    // Starts the next pass within one step instead of at the end of the pause: new cards show
    // their host's state at once. A pass under way is followed at once by another. Any thread.
    void PassSoon();

private:
    void Execute();

    Pass pass_;
    std::function<void()> requestStop_;
    Timing timing_;
    std::unique_ptr<QObject> answerContext_;
    std::atomic<bool> running_{true};
    std::atomic<bool> passSoon_{false};
    std::thread thread_;
};

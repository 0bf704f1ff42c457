#pragma once

#include <QObject>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

// Keeps the embedded viewer windows fitted: every 500 ms it hands one size pass to the UI thread,
// the first at once, unless the one handed before has not started yet. The pass itself runs on
// the UI thread, where every other window call is made, so no two connections to the window system
// ever race to move the same window.
//
// Destroying it (on the UI thread) clears the running flag and waits for the thread, at most one
// pause; a pass still queued then is dropped.
class SizeChangedThread {
public:
    explicit SizeChangedThread(std::function<void()> pass,
                               std::chrono::milliseconds pause = std::chrono::milliseconds(500));
    ~SizeChangedThread();
    SizeChangedThread(const SizeChangedThread&) = delete;
    SizeChangedThread& operator=(const SizeChangedThread&) = delete;

private:
    void Execute();

    std::function<void()> pass_;
    std::chrono::milliseconds pause_;
    std::unique_ptr<QObject> passContext_;
    std::atomic<bool> Running{true};
    // Set by the thread when it hands a pass over, cleared on the UI thread when that pass starts.
    std::atomic<bool> passPending_{false};
    std::thread thread_;
};

#pragma once

#include <QTimer>
#include <chrono>
#include <functional>

// Keeps the embedded viewer windows fitted: runs a size pass every 500 ms, the first as soon as
// the event loop runs. The pass runs on the UI thread, where every other window call is made, so no
// two connections to the window system ever race to move the same window; a UI thread that was
// blocked (waiting for a viewer's window, say) catches up with a single pass rather than with every
// one that fell due meanwhile.
//
// Created and destroyed on the UI thread; no pass runs once it is destroyed.
class SizeChangedThread {
public:
    explicit SizeChangedThread(std::function<void()> pass,
                               std::chrono::milliseconds pause = std::chrono::milliseconds(500));
    SizeChangedThread(const SizeChangedThread&) = delete;
    SizeChangedThread& operator=(const SizeChangedThread&) = delete;

private:
    std::function<void()> pass_;
    QTimer timer_;
};

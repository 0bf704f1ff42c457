#pragma once

#include <array>
#include <functional>
#include <unistd.h>
#include <vector>

// The output of a program whose reader has gone (a manager that ended, a terminal that closed):
// a pipe whose reading end is closed before the program starts, so that its every write there
// fails with EPIPE, or raises SIGPIPE where the program has not said otherwise.
class ReaderlessPipe {
public:
    // What QProcess::setChildProcessModifier runs in the child: descriptors lead into such a
    // pipe. Only async-signal-safe calls, as the child of a process with threads allows.
    static std::function<void()> Onto(std::vector<int> descriptors) {
        return [descriptors = std::move(descriptors)] {
            std::array<int, 2> ends{};
            if (::pipe(ends.data()) != 0) {
                return;
            }
            ::close(ends[0]);
            for (const int descriptor : descriptors) {
                ::dup2(ends[1], descriptor);
            }
            ::close(ends[1]);
        };
    }
};

#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

// corvisto-alive run as a child process of the test, with its standard output and error captured
// through pipes. Every wait is bounded by its time-out, and the destructor kills (SIGKILL) and
// reaps a child that still runs, so no test leaves a responder behind.
class AliveProcess {
public:
    // Starts the program with these arguments; throws std::system_error when it cannot start.
    explicit AliveProcess(const std::vector<std::string>& arguments);
    ~AliveProcess();
    AliveProcess(const AliveProcess&) = delete;
    AliveProcess& operator=(const AliveProcess&) = delete;

    // Reads standard output until the program reports that it answers probes; false when it
    // ended or the time-out passed first.
    bool WaitUntilListening(std::chrono::milliseconds timeout);

    void Signal(int signalNumber) const;

    // The exit code, or 128 plus the signal number that ended it; empty while it still runs
    // when the time-out has passed.
    std::optional<int> WaitForExit(std::chrono::milliseconds timeout);

    // Everything the program wrote so far.
    std::string Output();
    std::string Errors();

private:
    void ReadAvailable();

    pid_t pid_ = -1;
    std::optional<int> exitCode_;
    int outputPipe_ = -1;
    int errorPipe_ = -1;
    std::string output_;
    std::string errors_;
};

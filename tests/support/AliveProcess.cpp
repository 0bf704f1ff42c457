/*
 * Runs the child with its standard output and error on two non-blocking pipes and gathers what it
 * writes into output_ and errors_. Bytes move only when a method calls Drain: the wait for the
 * listening line reads standard output alone, while the other readers empty both pipes. exitCode_
 * is set once the child has been reaped, and from then on pid_ must not be waited for again.
 */
#include "AliveProcess.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace {

constexpr std::string_view ListeningLine = "answering alive probes on UDP port";
constexpr auto ExitPollInterval = std::chrono::milliseconds(10);

// Appends what the pipe holds now; false once the writer has closed it.
bool Drain(int fd, std::string& into) {
    std::array<char, 4096> buffer{};
    for (;;) {
        const ssize_t count = read(fd, buffer.data(), buffer.size());
        if (count > 0) {
            into.append(buffer.data(), static_cast<std::size_t>(count));
            continue;
        }
        // Zero bytes means end of file. An empty but open pipe gives EAGAIN, and an interrupted
        // read counts as open too, leaving the rest for the next call.
        return count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR);
    }
}

} // namespace

AliveProcess::AliveProcess(const std::vector<std::string>& arguments) {
    std::array<int, 2> output{};
    std::array<int, 2> errors{};
    if (pipe2(output.data(), O_CLOEXEC) != 0) {
        throw std::system_error(errno, std::generic_category(), "pipe");
    }
    if (pipe2(errors.data(), O_CLOEXEC) != 0) {
        // close may overwrite errno, so the cause is saved first.
        const int error = errno;
        close(output[0]);
        close(output[1]);
        throw std::system_error(error, std::generic_category(), "pipe");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errors[1], STDERR_FILENO);

    std::vector<std::string> words{CORVISTO_ALIVE_PATH};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // argv points into the strings of words, so words must not change until the spawn is done.
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    const int spawned =
        posix_spawn(&pid_, CORVISTO_ALIVE_PATH, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its write ends; otherwise the pipes would never report end of file
    // after the child exits.
    close(output[1]);
    close(errors[1]);
    outputPipe_ = output[0];
    errorPipe_ = errors[0];
    fcntl(outputPipe_, F_SETFL, O_NONBLOCK);
    fcntl(errorPipe_, F_SETFL, O_NONBLOCK);
    // posix_spawn returns its error instead of setting errno. The destructor does not run when a
    // constructor throws, so the read ends are closed here.
    if (spawned != 0) {
        close(outputPipe_);
        close(errorPipe_);
        throw std::system_error(spawned, std::generic_category(), "spawn " CORVISTO_ALIVE_PATH);
    }
}

AliveProcess::~AliveProcess() {
    if (!exitCode_) {
        kill(pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    close(outputPipe_);
    close(errorPipe_);
}

bool AliveProcess::WaitUntilListening(std::chrono::milliseconds timeout) {
    using namespace std::chrono;
    const auto deadline = steady_clock::now() + timeout;
    while (output_.find(ListeningLine) == std::string::npos) {
        // Rounded up, so 0.4 ms left still polls for 1 ms instead of ending early.
        const auto remaining = ceil<milliseconds>(deadline - steady_clock::now());
        if (remaining <= milliseconds::zero()) {
            return false;
        }
        pollfd waiter{outputPipe_, POLLIN, 0};
        if (poll(&waiter, 1, static_cast<int>(remaining.count())) < 0 && errno != EINTR) {
            return false;
        }
        if (!Drain(outputPipe_, output_)) {
            // Drain appends the last bytes before it reports the end, so the line may have just
            // arrived.
            return output_.find(ListeningLine) != std::string::npos;
        }
    }
    return true;
}

void AliveProcess::Signal(int signalNumber) const {
    kill(pid_, signalNumber);
}

std::optional<int> AliveProcess::WaitForExit(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!exitCode_) {
        int status = 0;
        const pid_t result = waitpid(pid_, &status, WNOHANG);
        if (result == pid_) {
            // A child ended by SIGKILL (9) gives 137.
            exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            break;
        }
        if (result < 0 || std::chrono::steady_clock::now() >= deadline) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(ExitPollInterval);
    }
    // Output written before the exit stays readable in the pipes.
    ReadAvailable();
    return exitCode_;
}

std::string AliveProcess::Output() {
    ReadAvailable();
    return output_;
}

std::string AliveProcess::Errors() {
    ReadAvailable();
    return errors_;
}

void AliveProcess::ReadAvailable() {
    Drain(outputPipe_, output_);
    Drain(errorPipe_, errors_);
}

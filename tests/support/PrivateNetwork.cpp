#include "PrivateNetwork.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <net/if.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

bool WriteFile(const char* path, const std::string& text) {
    std::ofstream file(path);
    file << text;
    file.flush();
    return static_cast<bool>(file);
}

std::string EnterNamespace() {
    if (unshare(CLONE_NEWNET) == 0) {
        return {};
    }
    const uid_t user = getuid();
    const gid_t group = getgid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) {
        return std::string("cannot make a network namespace: ") + std::strerror(errno);
    }
    if (!WriteFile("/proc/self/setgroups", "deny") ||
        !WriteFile("/proc/self/uid_map", "0 " + std::to_string(user) + " 1") ||
        !WriteFile("/proc/self/gid_map", "0 " + std::to_string(group) + " 1")) {
        return "cannot map the user into the new user namespace";
    }
    return {};
}

std::string LoopbackUp() {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    const bool up = fd >= 0 && ioctl(fd, SIOCGIFFLAGS, &request) == 0 &&
                    (request.ifr_flags |= IFF_UP, ioctl(fd, SIOCSIFFLAGS, &request) == 0);
    const std::string error = up ? "" : std::string("cannot bring lo up: ") + std::strerror(errno);
    if (fd >= 0) {
        close(fd);
    }
    return error;
}

} // namespace

PrivateNetwork::Outcome PrivateNetwork::Run(const std::function<int(std::string&)>& body,
                                            std::chrono::milliseconds timeout) {
    std::array<int, 2> channel{};
    if (pipe2(channel.data(), O_CLOEXEC) != 0) {
        return {std::nullopt, "cannot make a pipe"};
    }
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        std::string report = EnterNamespace();
        // 125: the namespace itself failed, which the parent reports as a skip.
        int code = 125;
        if (report.empty()) {
            report = LoopbackUp();
            code = report.empty() ? body(report) : 1;
        }
        [[maybe_unused]] const ssize_t written = write(channel[1], report.data(), report.size());
        _exit(code);
    }
    close(channel[1]);
    if (child < 0) {
        close(channel[0]);
        return {std::nullopt, "cannot fork"};
    }
    Outcome outcome;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::array<char, 4096> buffer{};
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd waiter{channel[0], POLLIN, 0};
        if (left.count() <= 0 || poll(&waiter, 1, static_cast<int>(left.count())) == 0) {
            kill(child, SIGKILL);
            outcome.report += "\n(killed: ran past its time-out)";
            break;
        }
        const ssize_t received = read(channel[0], buffer.data(), buffer.size());
        if (received < 0 && errno == EINTR) {
            continue;
        }
        if (received <= 0) {
            break;
        }
        outcome.report.append(buffer.data(), static_cast<std::size_t>(received));
    }
    close(channel[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) != 125) {
        outcome.exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        outcome.exitCode = 128 + WTERMSIG(status);
    }
    return outcome;
}

bool PrivateNetwork::AllowEcho() {
    return WriteFile("/proc/sys/net/ipv4/ping_group_range", "0 2147483647");
}

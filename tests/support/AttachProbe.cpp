// Starts a program as another user and then tries what any other program of that user could do to
// it: attach to it with ptrace, as a debugger would to read its memory. Usage:
//   attach-probe UID READY-PATH PROGRAM [ARGUMENT...]
// Drops to UID (group UID, no supplementary groups), starts PROGRAM as its child, waits up to 60 s
// for READY-PATH to exist (something the program makes once it runs, or the test makes once it
// sees the program), then prints "attach: OK" or "attach: " and the error, and "proc-owner: " and
// the owner of /proc/PID/status, which the system gives to root for a process that is not
// dumpable. The program is killed before the probe exits 0; any failure of the probe itself
// exits 2.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <grp.h>
#include <string>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc < 4)
        return 2;
    const auto uid = static_cast<uid_t>(std::strtoul(argv[1], nullptr, 10));
    if (::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0) {
        std::perror("attach-probe: dropping to the user");
        return 2;
    }
    const pid_t child = ::fork();
    if (child < 0)
        return 2;
    if (child == 0) {
        ::execv(argv[3], argv + 3);
        std::perror("attach-probe: exec");
        ::_exit(127);
    }
    struct stat ready {};
    bool running = true;
    for (int round = 0; round < 6000 && ::stat(argv[2], &ready) != 0; ++round) {
        int status = 0;
        if (::waitpid(child, &status, WNOHANG) == child) {
            running = false;
            break;
        }
        ::usleep(10'000);
    }
    if (!running || ::stat(argv[2], &ready) != 0) {
        std::fprintf(stderr, "attach-probe: the program %s\n",
                     running ? "never got ready" : "ended");
        ::kill(child, SIGKILL);
        return 2;
    }
    if (::ptrace(PTRACE_ATTACH, child, nullptr, nullptr) == 0) {
        std::printf("attach: OK\n");
        int status = 0;
        ::waitpid(child, &status, __WALL);
        ::ptrace(PTRACE_DETACH, child, nullptr, nullptr);
    } else {
        std::printf("attach: %s\n", std::strerror(errno));
    }
    struct stat status {};
    const std::string proc = "/proc/" + std::to_string(child) + "/status";
    if (::stat(proc.c_str(), &status) != 0)
        return 2;
    std::printf("proc-owner: %u\n", static_cast<unsigned>(status.st_uid));
    std::fflush(stdout);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    return 0;
}

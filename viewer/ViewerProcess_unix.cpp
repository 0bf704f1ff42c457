#include "ViewerProcess.h"

#include <QByteArray>
#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// The descriptor on which the viewer's process reports a failed exec; it is closed by a
// successful one.
constexpr int StatusDescriptor = 3;

[[noreturn]] void Fail(int statusDescriptor) {
    const int error = errno;
    const ssize_t written = ::write(statusDescriptor, &error, sizeof error);
    static_cast<void>(written);
    ::_exit(127);
}

// Runs in the grandchild, where only async-signal-safe calls are allowed: the manager has
// threads, and another one may have held a lock at the moment of the fork.
[[noreturn]] void ExecViewer(const char* path, char* const* argv, int statusDescriptor) {
    if (statusDescriptor != StatusDescriptor &&
        ::dup3(statusDescriptor, StatusDescriptor, O_CLOEXEC) == -1)
        Fail(statusDescriptor);
    // Qt and the libraries below it do not mark every descriptor close-on-exec (the X
    // connection's, files a plug-in opened), and QProcess::startDetached passes them all on.
    ::closefrom(StatusDescriptor + 1);
    ::execve(path, argv, environ);
    Fail(StatusDescriptor);
}

} // namespace

// On Windows the command line's program word is the file's name; here the same program carries
// no ".exe".
QString ViewerProcess::ProgramFileName(const QString& programWord) {
    const QString windowsSuffix = u".exe"_qs;
    return programWord.endsWith(windowsSuffix) ? programWord.chopped(windowsSuffix.size())
                                               : programWord;
}

// Two forks, so that the viewer is not the manager's child: the middle process ends at once and
// is reaped here, and the viewer, orphaned, is reaped by the system when it ends.
bool ViewerProcess::StartDetached(const QString& program, const QStringList& arguments) {
    std::vector<QByteArray> encoded{QFile::encodeName(program)};
    for (const QString& argument : arguments)
        encoded.push_back(QFile::encodeName(argument));
    std::vector<char*> argv;
    for (QByteArray& word : encoded)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    int status[2];
    if (::pipe2(status, O_CLOEXEC) == -1)
        return false;
    const pid_t middle = ::fork();
    if (middle == 0) {
        ::setsid();
        const pid_t viewer = ::fork();
        if (viewer == 0)
            ExecViewer(argv.front(), argv.data(), status[1]);
        if (viewer == -1)
            Fail(status[1]);
        ::_exit(0);
    }
    ::close(status[1]);
    if (middle == -1) {
        ::close(status[0]);
        return false;
    }
    while (::waitpid(middle, nullptr, 0) == -1 && errno == EINTR) {
    }
    // Every write end closes when the viewer's exec succeeds; a failure arrives as its errno.
    int error = 0;
    ssize_t received = 0;
    do {
        received = ::read(status[0], &error, sizeof error);
    } while (received == -1 && errno == EINTR);
    ::close(status[0]);
    return received == 0;
}

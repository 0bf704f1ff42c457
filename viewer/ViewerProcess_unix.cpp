#include "ControlChannel.h"
#include "ViewerCommandLine.h"
#include "ViewerProcess.h"

#include <QByteArray>
#include <QFile>
#include <QSocketNotifier>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// The descriptor on which the viewer's process reports a failed exec; it is closed by a
// successful one.
constexpr int StatusDescriptor = 3;
constexpr int ControlDescriptor = ViewerCommandLine::ControlDescriptor;
static_assert(ControlDescriptor == StatusDescriptor + 1);
// A viewer's last word is one line; a longer one is cut, so that no viewer can make the manager
// hold more.
constexpr qsizetype MaxLineBytes = 1000;

[[noreturn]] void Fail(int statusDescriptor) {
    const int error = errno;
    const ssize_t written = ::write(statusDescriptor, &error, sizeof error);
    static_cast<void>(written);
    ::_exit(127);
}

// Runs in the child, where only async-signal-safe calls are allowed: the manager has threads,
// and another one may have held a lock at the moment of the fork.
[[noreturn]] void ExecViewer(const char* path, char* const* argv, int input, int errors,
                             int statusDescriptor, int control, pid_t manager) {
    // Its own session: a signal meant for the manager's terminal is not one for the viewer.
    ::setsid();
    // A manager that dies (killed, crashed) takes its viewers along rather than leaving their
    // windows on the desktop; one that died before this line leaves a child of another parent.
    if (::prctl(PR_SET_PDEATHSIG, SIGTERM) == -1 || ::getppid() != manager)
        ::_exit(127);
    // Every descriptor of ours is at 3 or above, as 0, 1 and 2 were open at the pipes' making:
    // the standard ones are set first, so that none of ours is overwritten before it is used.
    if (::dup2(input, STDIN_FILENO) == -1 || ::dup2(errors, STDERR_FILENO) == -1)
        Fail(statusDescriptor);
    // The control channel moves out of the status descriptor's way first.
    if (control == StatusDescriptor) {
        control = ::fcntl(control, F_DUPFD_CLOEXEC, ControlDescriptor + 1);
        if (control == -1)
            Fail(statusDescriptor);
    }
    if (statusDescriptor != StatusDescriptor &&
        ::dup3(statusDescriptor, StatusDescriptor, O_CLOEXEC) == -1)
        Fail(statusDescriptor);
    if (::dup2(control, ControlDescriptor) == -1)
        Fail(StatusDescriptor);
    // Qt and the libraries below it do not mark every descriptor close-on-exec (the X
    // connection's, files a plug-in opened).
    ::closefrom(ControlDescriptor + 1);
    ::execve(path, argv, environ);
    Fail(StatusDescriptor);
}

void Retire(QSocketNotifier*& notifier) {
    if (notifier != nullptr) {
        notifier->setEnabled(false);
        notifier->deleteLater();
    }
    notifier = nullptr;
}

void CloseIfOpen(int& descriptor) {
    if (descriptor >= 0)
        ::close(descriptor);
    descriptor = -1;
}

// Reads what is there without waiting; false once the pipe has ended or failed.
bool ReadAvailable(int descriptor, const std::function<void(const char*, ssize_t)>& take) {
    std::array<char, 4096> chunk{};
    for (;;) {
        const ssize_t received = ::read(descriptor, chunk.data(), chunk.size());
        if (received > 0) {
            take(chunk.data(), received);
            continue;
        }
        if (received == -1 && errno == EINTR)
            continue;
        return received == -1 && errno == EAGAIN;
    }
}

void PassOn(const char* bytes, ssize_t size) {
    while (size > 0) {
        const ssize_t written = ::write(STDERR_FILENO, bytes, static_cast<std::size_t>(size));
        if (written == -1 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        bytes += written;
        size -= written;
    }
}

QString StatusText(int status) {
    if (WIFSIGNALED(status))
        return u"The viewer was ended by signal %1 (%2)."_qs.arg(WTERMSIG(status))
            .arg(QString::fromLocal8Bit(::strsignal(WTERMSIG(status))));
    return u"The viewer ended with exit status %1."_qs.arg(WEXITSTATUS(status));
}

} // namespace

ViewerProcess::ViewerProcess(QObject* parent)
    : QObject(parent) {}

// A viewer that outlives its watcher is still passed its standard error, so that it never
// writes into a pipe nobody reads, and is reaped once it ends.
ViewerProcess::~ViewerProcess() {
    delete processNotifier_;
    delete errorNotifier_;
    if (pid_ <= 0) {
        CloseIfOpen(errorDescriptor_);
        CloseIfOpen(processDescriptor_);
        return;
    }
    std::thread([pid = pid_, process = processDescriptor_, errors = errorDescriptor_] {
        int errorsOpen = errors;
        for (;;) {
            std::array<pollfd, 2> waits{pollfd{process, POLLIN, 0}, pollfd{errorsOpen, POLLIN, 0}};
            if (::poll(waits.data(), errorsOpen >= 0 ? 2 : 1, -1) == -1 && errno != EINTR)
                break;
            if (waits[1].revents != 0 &&
                !ReadAvailable(errorsOpen,
                               [](const char* bytes, ssize_t size) { PassOn(bytes, size); })) {
                ::close(errorsOpen);
                errorsOpen = -1;
            }
            // Without a process descriptor (a kernel before pidfd_open) nothing is left to wait
            // on once standard error has closed but the process itself.
            if (waits[0].revents != 0 || (process < 0 && errorsOpen < 0))
                break;
        }
        while (::waitpid(pid, nullptr, 0) == -1 && errno == EINTR) {
        }
        if (process >= 0)
            ::close(process);
        if (errorsOpen >= 0)
            ::close(errorsOpen);
    }).detach();
}

// On Windows the command line's program word is the file's name; here the same program carries
// no ".exe".
QString ViewerProcess::ProgramFileName(const QString& programWord) {
    const QString windowsSuffix = u".exe"_qs;
    return programWord.endsWith(windowsSuffix) ? programWord.chopped(windowsSuffix.size())
                                               : programWord;
}

bool ViewerProcess::Launch(const QString& program, const QStringList& arguments,
                           const QByteArray& input) {
    std::vector<QByteArray> encoded{QFile::encodeName(program)};
    for (const QString& argument : arguments)
        encoded.push_back(QFile::encodeName(argument));
    std::vector<char*> argv;
    for (QByteArray& word : encoded)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    // Every pipe is close-on-exec: the child sets up its own copies, so a viewer started at the
    // same time from another thread cannot take them.
    std::array<int, 2> inputPipe{-1, -1};
    std::array<int, 2> errorPipe{-1, -1};
    std::array<int, 2> status{-1, -1};
    auto [managerEnd, viewerEnd] = ControlChannel::MakePair();
    const auto closeAll = [&] {
        for (int& descriptor : {std::ref(inputPipe[0]), std::ref(inputPipe[1]),
                                std::ref(errorPipe[0]), std::ref(errorPipe[1]), std::ref(status[0]),
                                std::ref(status[1]), std::ref(managerEnd), std::ref(viewerEnd)})
            CloseIfOpen(descriptor);
    };
    if (::pipe2(inputPipe.data(), O_CLOEXEC) == -1 || ::pipe2(errorPipe.data(), O_CLOEXEC) == -1 ||
        ::pipe2(status.data(), O_CLOEXEC) == -1 || managerEnd == -1) {
        reason_ = u"The viewer could not be started: %1."_qs.arg(
            QString::fromLocal8Bit(std::strerror(errno)));
        closeAll();
        return false;
    }
    // The whole input goes into the pipe before the viewer exists, so the manager never waits on
    // it; it must fit the pipe's buffer, which is far more than any password.
    ::fcntl(inputPipe[1], F_SETFL, O_NONBLOCK);
    ssize_t written = 0;
    do {
        written = ::write(inputPipe[1], input.constData(), static_cast<std::size_t>(input.size()));
    } while (written == -1 && errno == EINTR);
    if (written != input.size()) {
        reason_ = u"The viewer could not be handed its password."_qs;
        closeAll();
        return false;
    }
    CloseIfOpen(inputPipe[1]);

    const pid_t manager = ::getpid();
    const pid_t viewer = ::fork();
    if (viewer == 0)
        ExecViewer(argv.front(), argv.data(), inputPipe[0], errorPipe[1], status[1], viewerEnd,
                   manager);
    const int forkError = errno;
    CloseIfOpen(inputPipe[0]);
    CloseIfOpen(errorPipe[1]);
    CloseIfOpen(status[1]);
    CloseIfOpen(viewerEnd);
    if (viewer == -1) {
        reason_ = u"The viewer could not be started: %1."_qs.arg(
            QString::fromLocal8Bit(std::strerror(forkError)));
        closeAll();
        return false;
    }
    // Every write end closes when the viewer's exec succeeds; a failure arrives as its errno.
    int error = 0;
    ssize_t received = 0;
    do {
        received = ::read(status[0], &error, sizeof error);
    } while (received == -1 && errno == EINTR);
    CloseIfOpen(status[0]);
    if (received != 0) {
        while (::waitpid(viewer, nullptr, 0) == -1 && errno == EINTR) {
        }
        reason_ = u"The viewer %1 could not be started: %2."_qs.arg(
            program, QString::fromLocal8Bit(std::strerror(error)));
        CloseIfOpen(errorPipe[0]);
        CloseIfOpen(managerEnd);
        return false;
    }

    control_ = new ControlChannel(std::exchange(managerEnd, -1), this);
    connect(control_, &ControlChannel::Received, this,
            [this](const ConnectionMessage::Message& message) {
                if (const auto* report = std::get_if<ConnectionMessage::StateReport>(&message))
                    Q_EMIT Reported(*report);
                else if (const auto* question = std::get_if<ConnectionMessage::Question>(&message))
                    Q_EMIT QuestionChanged(question->waiting);
            });

    pid_ = viewer;
    errorDescriptor_ = errorPipe[0];
    ::fcntl(errorDescriptor_, F_SETFL, O_NONBLOCK);
    errorNotifier_ = new QSocketNotifier(errorDescriptor_, QSocketNotifier::Read, this);
    connect(errorNotifier_, &QSocketNotifier::activated, this, &ViewerProcess::ReadErrors);
    // A pidfd turns readable when the process ends: its end is noticed with no signal handler and
    // no polling. It is opened close-on-exec.
    processDescriptor_ = static_cast<int>(::syscall(SYS_pidfd_open, viewer, 0));
    if (processDescriptor_ >= 0) {
        processNotifier_ = new QSocketNotifier(processDescriptor_, QSocketNotifier::Read, this);
        connect(processNotifier_, &QSocketNotifier::activated, this, &ViewerProcess::CheckEnded);
    }
    return true;
}

bool ViewerProcess::Send(const ConnectionMessage::Message& message) {
    return pid_ > 0 && control_ != nullptr && control_->Send(message);
}

void ViewerProcess::ReadErrors() {
    const bool open = ReadAvailable(errorDescriptor_, [this](const char* bytes, ssize_t size) {
        PassOn(bytes, size);
        for (ssize_t at = 0; at < size; ++at) {
            if (bytes[at] != '\n') {
                if (partialLine_.size() < MaxLineBytes)
                    partialLine_ += bytes[at];
                continue;
            }
            if (!partialLine_.trimmed().isEmpty())
                lastLine_ = partialLine_;
            partialLine_.clear();
        }
    });
    if (!open) {
        Retire(errorNotifier_);
        CloseIfOpen(errorDescriptor_);
    }
}

bool ViewerProcess::CheckEnded() {
    if (pid_ <= 0)
        return true;
    int status = 0;
    pid_t reaped = 0;
    do {
        reaped = ::waitpid(pid_, &status, WNOHANG);
    } while (reaped == -1 && errno == EINTR);
    if (reaped == 0)
        return false;
    Reap(status);
    return true;
}

void ViewerProcess::Reap(int status) {
    pid_ = 0;
    Retire(processNotifier_);
    CloseIfOpen(processDescriptor_);
    // What the viewer wrote last is in the pipe by now, unless a child of its own still holds
    // it open; that one is not waited for.
    if (errorDescriptor_ >= 0)
        ReadErrors();
    Retire(errorNotifier_);
    CloseIfOpen(errorDescriptor_);
    if (!partialLine_.trimmed().isEmpty())
        lastLine_ = partialLine_;
    const QString lastWord = QString::fromLocal8Bit(lastLine_).trimmed();
    reason_ = lastWord.isEmpty() ? StatusText(status) : lastWord;
    Q_EMIT Ended();
}

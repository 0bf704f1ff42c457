#include "TerminationSignals.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <QWidget>
#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Written by the handler, read by the UI thread; -1 while no instance is installed.
std::array<int, 2> wakePipe{-1, -1};
constexpr std::array<int, 2> Signals{SIGTERM, SIGINT};

void Wake(int) {
    const int saved = errno;
    const char byte = 1;
    const ssize_t written = ::write(wakePipe[1], &byte, 1);
    static_cast<void>(written);
    errno = saved;
}

} // namespace

TerminationSignals::TerminationSignals(QObject* parent)
    : QObject(parent) {
    if (::pipe2(wakePipe.data(), O_CLOEXEC | O_NONBLOCK) == -1) {
        wakePipe = {-1, -1};
        return;
    }
    notifier_ = new QSocketNotifier(wakePipe[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &TerminationSignals::Read);
    struct sigaction action {};
    action.sa_handler = Wake;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int number : Signals)
        ::sigaction(number, &action, nullptr);
}

TerminationSignals::~TerminationSignals() {
    if (wakePipe[0] < 0)
        return;
    for (const int number : Signals)
        ::signal(number, SIG_DFL);
    delete notifier_;
    for (int& end : wakePipe) {
        ::close(end);
        end = -1;
    }
}

void TerminationSignals::CloseOnSignal(QWidget& mainWindow) {
    connect(this, &TerminationSignals::Received, &mainWindow,
            [window = QPointer<QWidget>(&mainWindow)] {
                // Closing runs what closing the window runs: every viewer asked to close and its
                // window detached. A modal dialog's loop ends too.
                if (window)
                    window->close();
                QCoreApplication::quit();
            });
}

void TerminationSignals::Read() {
    std::array<char, 16> bytes{};
    bool received = false;
    while (::read(wakePipe[0], bytes.data(), bytes.size()) > 0)
        received = true;
    if (received)
        Q_EMIT Received();
}

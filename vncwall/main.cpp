// corvisto-wall: the live wall's connections, one process for every tile on the dashboard. It
// reads the manager's commands on its standard input and writes states and pictures on its
// standard output (WallMessage); it ends when its input ends, that is when the manager closes
// the wall or itself ends.

#include "ProcessPrivacy.h"
#include "WallMessage.h"
#include "WallService.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

namespace {

void WriteAll(const QByteArray& bytes) {
    const char* at = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(STDOUT_FILENO, at, static_cast<std::size_t>(left));
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            // The manager has gone; its end is this program's end too.
            QCoreApplication::exit(0);
            return;
        }
        at += written;
        left -= written;
    }
}

} // namespace

int main(int argc, char** argv) {
    // It holds the sessions' passwords.
    ProcessPrivacy::CloseToOthers();
    // A manager that has gone is a write that fails (WriteAll ends the program then), not a signal
    // that kills it; connections' writes to a server that closed fail alike. Set before any
    // thread exists.
    std::signal(SIGPIPE, SIG_IGN);
    // Every connection's thread would otherwise get a heap of its own, each keeping the peak of
    // its decoding (a large JPEG's compressed bytes) for good: one heap for all reuses what each
    // gave back. The threads allocate little and rarely, so sharing it costs nothing measurable.
    mallopt(M_ARENA_MAX, 1);
    QCoreApplication application(argc, argv);
    if (argc > 1) {
        std::fputs("usage: corvisto-wall (started by Corvisto Manager, which speaks to it through "
                   "its standard input and output)\n",
                   stderr);
        return 2;
    }
    WallService service(WriteAll);

    fcntl(STDIN_FILENO, F_SETFL, fcntl(STDIN_FILENO, F_GETFL) | O_NONBLOCK);
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray pending;
    bool skipping = false;
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[65536];
        for (;;) {
            const ssize_t count = ::read(STDIN_FILENO, buffer, sizeof buffer);
            if (count < 0 && errno == EINTR) {
                continue;
            }
            if (count < 0 && errno == EAGAIN) {
                break;
            }
            if (count <= 0) {
                QCoreApplication::exit(0);
                return;
            }
            pending.append(buffer, count);
            qsizetype end = 0;
            while ((end = pending.indexOf('\n')) >= 0) {
                const QByteArray line = pending.left(end);
                pending.remove(0, end + 1);
                if (std::exchange(skipping, false)) {
                    continue;
                }
                if (const auto command = WallMessage::ParseCommand(line)) {
                    service.Handle(*command);
                } else {
                    std::fputs("corvisto-wall: a line of the manager's was refused\n", stderr);
                }
            }
            // A line that never ends is dropped up to its end rather than kept growing.
            if (pending.size() > WallMessage::MaxLine) {
                pending.clear();
                skipping = true;
                std::fputs("corvisto-wall: a line of the manager's was too long\n", stderr);
            }
        }
    });
    return QCoreApplication::exec();
}

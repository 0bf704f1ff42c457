#include "SettingsLock.h"

#include "IniFileError.h"

#include <QFile>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace {

QString Reason(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// A blocking flock is woken as soon as the holder lets go, where polling would mostly miss the
// moment between two writes of a busy writer. It cannot be given a deadline without a signal, so it
// waits on a thread of its own, which closes the descriptor itself when nobody waits any longer.
struct Waiter {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    bool abandoned = false;
    int error = 0;
};

} // namespace

SettingsLock::SettingsLock(const QString& settingsFile, std::chrono::milliseconds timeout) {
    const int fd = ::open(QFile::encodeName(LockFileFor(settingsFile)).constData(),
                          O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        throw IniFileError(settingsFile, QStringLiteral("lock"), Reason(errno));
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        fd_ = fd;
        return;
    }
    if (errno != EWOULDBLOCK) {
        const int error = errno;
        ::close(fd);
        throw IniFileError(settingsFile, QStringLiteral("lock"), Reason(error));
    }

    auto waiter = std::make_shared<Waiter>();
    std::thread([waiter, fd] {
        int result;
        do {
            result = ::flock(fd, LOCK_EX);
        } while (result != 0 && errno == EINTR);
        const std::lock_guard guard(waiter->mutex);
        waiter->done = true;
        waiter->error = result == 0 ? 0 : errno;
        if (waiter->abandoned || waiter->error != 0)
            ::close(fd);
        waiter->finished.notify_one();
    }).detach();

    std::unique_lock guard(waiter->mutex);
    if (!waiter->finished.wait_for(guard, timeout, [&] { return waiter->done; })) {
        waiter->abandoned = true;
        throw IniFileError(settingsFile, QStringLiteral("lock"),
                           QStringLiteral("another program has kept it locked for %1 seconds")
                               .arg(timeout.count() / 1000.0));
    }
    if (waiter->error != 0)
        throw IniFileError(settingsFile, QStringLiteral("lock"), Reason(waiter->error));
    fd_ = fd;
}

SettingsLock::~SettingsLock() {
    ::close(fd_);
}

QString SettingsLock::LockFileFor(const QString& settingsFile) {
    return SiblingOf(settingsFile, u".lock");
}

QString SettingsLock::SiblingOf(const QString& settingsFile, QStringView suffix) {
    const qsizetype nameStart = settingsFile.lastIndexOf(u'/') + 1;
    return settingsFile.left(nameStart) + u'.' + settingsFile.mid(nameStart) + suffix.toString();
}

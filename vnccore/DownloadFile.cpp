#include "DownloadFile.h"

#include <QFile>
#include <QRandomGenerator>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

DownloadFile::DownloadFile(QString folder)
    : folder_(std::move(folder)) {}

DownloadFile::~DownloadFile() {
    if (fd_ >= 0) {
        ::close(fd_);
        ::unlinkat(folderFd_, temporary_.constData(), 0);
    }
    if (folderFd_ >= 0)
        ::close(folderFd_);
}

void DownloadFile::Fail(int error) {
    error_ = QString::fromLocal8Bit(std::strerror(error));
    errno = error;
}

bool DownloadFile::Open() {
    // Every later step works relative to the folder opened here, so the folder cannot be swapped
    // for another under a path looked at again.
    folderFd_ = ::open(QFile::encodeName(folder_).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd_ < 0) {
        Fail(errno);
        return false;
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary_ = ".download-" +
                     QByteArray::number(QRandomGenerator::system()->generate64(), 36) + ".part";
        fd_ = ::openat(folderFd_, temporary_.constData(),
                       O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        // The mode is the umask's, as for any file the user saves.
        if (fd_ >= 0 || errno != EEXIST)
            break;
    }
    if (fd_ < 0) {
        Fail(errno);
        return false;
    }
    return true;
}

bool DownloadFile::Write(const QByteArray& bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd_, bytes.constData() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            Fail(errno);
            return false;
        }
        done += n;
    }
    return true;
}

bool DownloadFile::Commit(const QString& name) {
    if (::fsync(fd_) != 0) {
        Fail(errno);
        return false;
    }
    const QByteArray target = QFile::encodeName(name);
    int result = ::renameat2(folderFd_, temporary_.constData(), folderFd_, target.constData(),
                             RENAME_NOREPLACE);
    if (result != 0 && errno == EINVAL) {
        // A file system without the flag: a hard link fails just the same on a name taken.
        result = ::linkat(folderFd_, temporary_.constData(), folderFd_, target.constData(), 0);
        if (result == 0)
            ::unlinkat(folderFd_, temporary_.constData(), 0);
    }
    if (result != 0) {
        const int error = errno;
        Fail(error);
        return false;
    }
    ::close(fd_);
    fd_ = -1;
    return true;
}

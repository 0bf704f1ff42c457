#pragma once

#include <QByteArray>
#include <QString>

// A file that a server sends into a local folder. Its bytes go to a temporary file made
// exclusively in that folder (never through a symbolic link, whatever another user planted
// there), and it takes its final name only once whole, by a rename that replaces nothing: a name
// that anything in the folder holds, a link that points nowhere included, is never written
// through.
//
// One thread; the temporary file goes when the object does, unless it was committed.
class DownloadFile {
public:
    explicit DownloadFile(QString folder);
    ~DownloadFile();
    DownloadFile(const DownloadFile&) = delete;
    DownloadFile& operator=(const DownloadFile&) = delete;

    // False with ErrorString() set when the folder or the file cannot be made.
    bool Open();
    bool Write(const QByteArray& bytes);
    // Gives the file the name; false with errno EEXIST when the folder holds that name already,
    // when the caller may try another; false with ErrorString() set otherwise.
    bool Commit(const QString& name);
    QString ErrorString() const { return error_; }

private:
    void Fail(int error);

    QString folder_;
    int folderFd_ = -1;
    int fd_ = -1;
    QByteArray temporary_;
    QString error_;
};

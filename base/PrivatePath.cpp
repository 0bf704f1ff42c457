#include "PrivatePath.h"

#include <QFile>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

PrivatePath::Verdict PrivatePath::Check(const QString& path, mode_t kind, mode_t forbidden) {
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return errno == ENOENT ? Verdict::Missing : Verdict::Unreadable;
    if (S_ISLNK(info.st_mode))
        return Verdict::Link;
    if (info.st_uid != ::geteuid())
        return Verdict::OtherOwner;
    if ((info.st_mode & S_IFMT) != kind)
        return Verdict::WrongKind;
    if ((info.st_mode & forbidden) != 0)
        return Verdict::OpenToOthers;
    return Verdict::Own;
}

PrivatePath::Verdict PrivatePath::MakeFolder(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    if (::mkdir(name.constData(), 0700) == 0)
        return Check(path, S_IFDIR, 077);
    const Verdict verdict = Check(path, S_IFDIR, 077);
    // Only a folder that is already the user's own is closed; chmod follows no link here, since
    // Check has just seen none, and a folder of another owner refuses it anyway.
    if (verdict == Verdict::OpenToOthers && ::chmod(name.constData(), 0700) == 0)
        return Check(path, S_IFDIR, 077);
    return verdict;
}

QString PrivatePath::Describe(Verdict verdict) {
    switch (verdict) {
    case Verdict::Missing:
        return QStringLiteral("does not exist");
    case Verdict::Own:
        return QStringLiteral("is the user's own");
    case Verdict::Link:
        return QStringLiteral("is a symbolic link");
    case Verdict::OtherOwner:
        return QStringLiteral("belongs to another user");
    case Verdict::OpenToOthers:
        return QStringLiteral("is open to other users");
    case Verdict::WrongKind:
        return QStringLiteral("is not of the kind expected");
    case Verdict::Unreadable:
        break;
    }
    return QStringLiteral("cannot be examined");
}

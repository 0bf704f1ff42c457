#pragma once

#include <QString>
#include <sys/types.h>

// Whether a path that carries trust or secrets is the user's own: no symbolic link, owned by the
// effective user, of the kind expected, and without the mode bits that would let others in. What
// another user of the machine made, or may change, is never used.
class PrivatePath {
public:
    enum class Verdict {
        Missing,
        Own,
        Link,
        OtherOwner,
        OpenToOthers,
        WrongKind,
        Unreadable, // lstat failed for another reason than a missing entry
    };

    // kind is one of S_IFREG, S_IFDIR, S_IFSOCK; forbidden the mode bits that nobody but the
    // owner may have (022: written by others; 077: reached by others at all).
    static Verdict Check(const QString& path, mode_t kind, mode_t forbidden);
    // A folder for the user alone: made with mode 0700 when missing, one of the user's own closed
    // to others when it is open; Own when it can be used.
    static Verdict MakeFolder(const QString& path);
    // What is wrong, to follow the path's name in a message ("is a symbolic link").
    static QString Describe(Verdict verdict);
};

#pragma once

#include "SessionRecord.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

// A session to open that comes from outside the window: "corvisto-manager vnc://host:port" or
// "corvisto-manager FILE.vnc", as the desktop starts the manager for a link or a file. It passes
// to a manager already running on the same settings file as one line of the single-instance
// hand-over (Encode, Decode): the link, or the file's absolute path, never a password; the
// running manager reads the file itself.
class LaunchRequest {
public:
    enum class Kind { Link, File };

    // The first argument that is a vnc:// link or a file; arguments are read as given, a file
    // relative to workingFolder. Nothing when there is none; error names an argument that is
    // neither.
    static std::optional<LaunchRequest> FromArguments(const QStringList& arguments,
                                                      const QString& workingFolder, QString& error);
    static std::optional<LaunchRequest> Decode(const QByteArray& line);
    QByteArray Encode() const;

    Kind RequestKind() const { return kind_; }
    const QString& Text() const { return text_; }

    // The unsaved session it names; nothing, with the reason, when the link or file does not give
    // one. A file's obfuscated password comes along (it is the file's, not the command line's).
    std::optional<SessionRecord> Session(QString& error) const;

private:
    LaunchRequest(Kind kind, QString text);

    Kind kind_;
    QString text_;
};

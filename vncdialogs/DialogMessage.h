#pragma once

#include "CertificateTrust.h"
#include "FileTransferProtocol.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>
#include <variant>

// The messages between the viewer and its dialog program (docs/viewer-protocol.md), one JSON
// object to a line, free of any process or widget so that every rule is tested on plain values.
//
// Everything a server sends (chat text, remote file names, certificate fields) travels as a JSON
// value: it never becomes a key, an argument or markup. Remote names stay the server's bytes
// (base64 on the line). The VNC password never crosses.
class DialogMessage {
public:
    // A line carries it as "v"; a line of another version is not understood.
    static constexpr int Version = 1;
    // Longer lines are dropped whole: a folder of MaxEntries long names fits with room to spare.
    static constexpr qsizetype MaxLine = 16 * 1024 * 1024;

    // The viewer's first line to a program names the one dialog it shows.
    struct OpenCertificate {
        CertificateTrust::Certificate certificate;
        bool operator==(const OpenCertificate&) const = default;
    };
    // The picture's quality: the encoding preferred (one of the editor's names) and Tight's JPEG
    // quality and the zlib compression level, 0 to 9.
    struct Picture {
        QString encoding;
        int jpegQuality = 8;
        int compressLevel = 3;
        bool operator==(const Picture&) const = default;
    };
    struct OpenSettings {
        bool viewOnly = false;
        bool clipboardShared = false;
        bool smooth = false;
        Picture picture;
        bool operator==(const OpenSettings&) const = default;
    };
    struct OpenChat {
        QString session;
        bool operator==(const OpenChat&) const = default;
    };
    struct OpenFileTransfer {
        QString session;
        bool operator==(const OpenFileTransfer&) const = default;
    };

    // Viewer to program.
    // Bring the dialog to the front and give it the keyboard.
    struct Raise {
        bool operator==(const Raise&) const = default;
    };
    // Close the dialog, which ends the program.
    struct Close {
        bool operator==(const Close&) const = default;
    };
    struct Listed {
        QByteArray folder;
        QList<FileTransferProtocol::Entry> entries;
        bool operator==(const Listed&) const = default;
    };
    struct Progress {
        qint64 done = 0;
        qint64 total = 0;
        bool operator==(const Progress&) const = default;
    };
    struct Finished {
        bool succeeded = false;
        QString text;
        bool operator==(const Finished&) const = default;
    };

    // Program to viewer.
    struct Answer {
        CertificateTrust::Answer answer = CertificateTrust::Answer::Cancel;
        bool operator==(const Answer&) const = default;
    };
    enum class Setting { ViewOnly, ClipboardShared, Smooth };
    struct Option {
        Setting setting = Setting::ViewOnly;
        bool on = false;
        bool operator==(const Option&) const = default;
    };
    struct List {
        QByteArray folder;
        bool operator==(const List&) const = default;
    };
    struct Fetch {
        QByteArray remotePath;
        QString localFolder;
        bool operator==(const Fetch&) const = default;
    };
    struct Send {
        QString localPath;
        QByteArray remoteFolder;
        bool operator==(const Send&) const = default;
    };
    struct Cancel {
        bool operator==(const Cancel&) const = default;
    };

    // Both ways: from the viewer the remote side's words, from the program the user's.
    struct ChatText {
        QString text;
        bool operator==(const ChatText&) const = default;
    };

    using Message = std::variant<OpenCertificate, OpenSettings, OpenChat, OpenFileTransfer, Raise,
                                 Close, Listed, Progress, Finished, Answer, Option, List, Fetch,
                                 Send, Cancel, ChatText, Picture>;

    // The line of a message, ending in '\n'.
    static QByteArray Encode(const Message& message);
    // The message of a line (with or without its '\n'); nothing when it is not valid JSON, of
    // another version, of an unknown kind, lacks a field or holds one of the wrong type.
    static std::optional<Message> Decode(const QByteArray& line);

    DialogMessage() = delete;
};

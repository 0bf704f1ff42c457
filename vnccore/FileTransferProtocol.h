#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QtGlobal>
#include <optional>

// UltraVNC's file transfer, the part of it this viewer speaks: listing a remote folder, fetching
// a file and sending one. Messages only, free of any connection, so that every layout is tested
// on plain bytes.
//
// A message is the type byte 7, a content type, a content parameter, a pad byte, a size and a
// data length (both big-endian), then the data. Remote paths are byte strings in the server's
// own form ("C:\folder\file"): they go back to the server exactly as it named them.
class FileTransferProtocol {
public:
    static constexpr quint8 MessageType = 7;
    static constexpr qsizetype HeaderSize = 12;
    // Data a server message may carry; more ends the connection.
    static constexpr quint32 MaxData = 1u << 20;
    // The protocol's packet size.
    static constexpr qsizetype PacketSize = 8192;
    // The size field of a file header or acceptance that says no.
    static constexpr quint32 Refused = 0xffffffffu;
    // Sizes are 32-bit in this protocol.
    static constexpr qint64 MaxFileSize = 0xfffffffeLL;

    enum ContentType : quint8 {
        FolderRequest = 1,
        FolderPacket = 2,
        FileRequest = 3,
        FileHeader = 4,
        FilePacket = 5,
        EndOfFile = 6,
        Abort = 7,
        FileOffer = 8,
        FileAccepted = 9,
    };

    struct Message {
        quint8 contentType = 0;
        quint8 contentParam = 0;
        quint32 size = 0;
        QByteArray data;
    };

    struct Entry {
        QByteArray name;
        bool folder = false;
        quint32 size = 0;

        bool operator==(const Entry&) const = default;
    };

    // The header fields after the type byte, as the server sent them; nothing when its data
    // would be longer than MaxData.
    static std::optional<Message> ParseHeader(const char* afterType);

    static QByteArray FolderListRequest(const QByteArray& folder);
    static QByteArray FileFetchRequest(const QByteArray& path);
    // Tells the server to send the file whose header it sent.
    static QByteArray FetchGoAhead();
    static QByteArray Offer(const QByteArray& path, quint32 size, const QDateTime& modified);
    static QByteArray Packet(const QByteArray& data);
    static QByteArray EndOfFileMessage();
    static QByteArray AbortMessage();

    // One entry of a folder listing (a Windows find-data record, little-endian, with its name);
    // nothing when it is malformed or names "." or "..".
    static std::optional<Entry> ParseEntry(const QByteArray& data);

    // name inside folder, in the server's form.
    static QByteArray Child(const QByteArray& folder, const QByteArray& name);
    // The folder holding path; path itself at the top.
    static QByteArray Parent(const QByteArray& path);
    // A remote name as shown to the user: UTF-8 where it is, else Windows-1252.
    static QString Display(const QByteArray& name);
    // A remote file name made safe for a local folder: no folder part, no control characters, not
    // "." or ".."; empty when nothing usable is left.
    static QString LocalFileName(const QByteArray& remoteName);
};

#include "FileTransferProtocol.h"

#include "Windows1252.h"

#include <QStringDecoder>
#include <QtEndian>

namespace {

constexpr char Separator = '\\';

// Offsets in a folder entry: a Windows find-data record up to its name.
constexpr qsizetype AttributesAt = 0;
constexpr qsizetype SizeHighAt = 28;
constexpr qsizetype SizeLowAt = 32;
constexpr qsizetype NameAt = 44;
constexpr quint32 FolderAttribute = 0x10;

QByteArray Encode(quint8 contentType, quint32 size, const QByteArray& data,
                  const QByteArray& trailer = {}) {
    QByteArray message(FileTransferProtocol::HeaderSize, '\0');
    message[0] = static_cast<char>(FileTransferProtocol::MessageType);
    message[1] = static_cast<char>(contentType);
    qToBigEndian<quint32>(size, message.data() + 4);
    qToBigEndian<quint32>(static_cast<quint32>(data.size()), message.data() + 8);
    return message + data + trailer;
}

} // namespace

std::optional<FileTransferProtocol::Message>
FileTransferProtocol::ParseHeader(const char* afterType) {
    Message message;
    message.contentType = static_cast<quint8>(afterType[0]);
    message.contentParam = static_cast<quint8>(afterType[1]);
    message.size = qFromBigEndian<quint32>(afterType + 3);
    const auto length = qFromBigEndian<quint32>(afterType + 7);
    if (length > MaxData) {
        return std::nullopt;
    }
    message.data.resize(length);
    return message;
}

QByteArray FileTransferProtocol::FolderListRequest(const QByteArray& folder) {
    QByteArray message = Encode(FolderRequest, 0, folder);
    // The content parameter: the folder's contents, not the drive list.
    message[2] = 1;
    return message;
}

QByteArray FileTransferProtocol::FileFetchRequest(const QByteArray& path) {
    return Encode(FileRequest, 0, path);
}

QByteArray FileTransferProtocol::FetchGoAhead() {
    // Data here would be read as the next message.
    return Encode(FileHeader, 0, {});
}

QByteArray FileTransferProtocol::Offer(const QByteArray& path, quint32 size,
                                       const QDateTime& modified) {
    const QByteArray stamp =
        modified.toUTC().toString(QStringLiteral("MM/dd/yyyy hh:mm")).toLatin1();
    // The size's high word follows the data; sizes here fit in the low one.
    return Encode(FileOffer, size, path + ',' + stamp, QByteArray(4, '\0'));
}

QByteArray FileTransferProtocol::Packet(const QByteArray& data) {
    // A size other than 0 would mark the data as compressed.
    return Encode(FilePacket, 0, data);
}

QByteArray FileTransferProtocol::EndOfFileMessage() {
    return Encode(EndOfFile, 0, {});
}

QByteArray FileTransferProtocol::AbortMessage() {
    return Encode(Abort, 0, {});
}

std::optional<FileTransferProtocol::Entry>
FileTransferProtocol::ParseEntry(const QByteArray& data) {
    if (data.size() <= NameAt) {
        return std::nullopt;
    }
    const qsizetype end = data.indexOf('\0', NameAt);
    if (end < 0) {
        return std::nullopt;
    }
    Entry entry;
    entry.name = data.mid(NameAt, end - NameAt);
    if (entry.name.isEmpty() || entry.name == "." || entry.name == "..") {
        return std::nullopt;
    }
    // Byte by byte: the fields lie before the name, inside the size checked above.
    const auto littleEndian = [&data](qsizetype at) {
        quint32 value = 0;
        for (qsizetype byte = 3; byte >= 0; --byte) {
            value = (value << 8) | static_cast<uchar>(data.at(at + byte));
        }
        return value;
    };
    entry.folder = (littleEndian(AttributesAt) & FolderAttribute) != 0;
    // A size beyond 32 bits cannot be fetched through this protocol anyway.
    entry.size = littleEndian(SizeHighAt) != 0 ? Refused : littleEndian(SizeLowAt);
    return entry;
}

QByteArray FileTransferProtocol::Child(const QByteArray& folder, const QByteArray& name) {
    return folder.endsWith(Separator) ? folder + name : folder + Separator + name;
}

QByteArray FileTransferProtocol::Parent(const QByteArray& path) {
    QByteArray trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith(Separator)) {
        trimmed.chop(1);
    }
    const qsizetype last = trimmed.lastIndexOf(Separator);
    if (last < 0) {
        return path;
    }
    // The top keeps its separator: the parent of "C:\x" is "C:\".
    return trimmed.left(last == trimmed.indexOf(Separator) ? last + 1 : last);
}

QString FileTransferProtocol::Display(const QByteArray& name) {
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8(name);
    if (!utf8.hasError()) {
        return text;
    }
    return Windows1252::Decode(
        std::string_view(name.constData(), static_cast<std::size_t>(name.size())));
}

QString FileTransferProtocol::LocalFileName(const QByteArray& remoteName) {
    QString name = Display(remoteName);
    // Whatever precedes the last separator of either kind names folders, which are not ours to
    // write into.
    name = name.mid(std::max(name.lastIndexOf(u'/'), name.lastIndexOf(u'\\')) + 1);
    name.removeIf([](QChar c) { return c.category() == QChar::Other_Control; });
    name = name.trimmed();
    if (name == u"." || name == u"..") {
        return {};
    }
    return name;
}

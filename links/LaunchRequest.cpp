#include "LaunchRequest.h"

#include "ImportReader.h"
#include "VncLink.h"

#include <QDir>
#include <QFileInfo>

namespace {

const QByteArray LinkPrefix = "link ";
const QByteArray FilePrefix = "file ";

} // namespace

LaunchRequest::LaunchRequest(Kind kind, QString text)
    : kind_(kind)
    , text_(std::move(text)) {}

std::optional<LaunchRequest> LaunchRequest::FromArguments(const QStringList& arguments,
                                                          const QString& workingFolder,
                                                          QString& error) {
    for (const QString& argument : arguments) {
        if (VncLink::IsLink(argument))
            return LaunchRequest(Kind::Link, argument.trimmed());
        const QFileInfo file(QDir(workingFolder), argument);
        if (file.isFile())
            return LaunchRequest(Kind::File, file.absoluteFilePath());
        error = QStringLiteral("\"%1\" is neither a vnc:// link nor a file").arg(argument);
        return std::nullopt;
    }
    return std::nullopt;
}

QByteArray LaunchRequest::Encode() const {
    return (kind_ == Kind::Link ? LinkPrefix : FilePrefix) + text_.toUtf8().toBase64();
}

std::optional<LaunchRequest> LaunchRequest::Decode(const QByteArray& line) {
    const bool link = line.startsWith(LinkPrefix);
    if (!link && !line.startsWith(FilePrefix))
        return std::nullopt;
    const auto text = QByteArray::fromBase64Encoding(line.mid(LinkPrefix.size()).trimmed(),
                                                     QByteArray::AbortOnBase64DecodingErrors);
    if (!text)
        return std::nullopt;
    const QString decoded = QString::fromUtf8(text.decoded);
    if (link ? !VncLink::IsLink(decoded) : !QFileInfo(decoded).isAbsolute())
        return std::nullopt;
    return LaunchRequest(link ? Kind::Link : Kind::File, decoded);
}

std::optional<SessionRecord> LaunchRequest::Session(QString& error) const {
    if (kind_ == Kind::Link)
        return VncLink::Parse(text_, error);
    ImportReader::Result read = ImportReader::Read(text_);
    if (!read.batch.failure.isEmpty()) {
        error = read.batch.failure;
        return std::nullopt;
    }
    if (read.batch.entries.size() != 1 || !read.batch.entries.front().refusal.isEmpty()) {
        error =
            read.batch.entries.size() == 1
                ? read.batch.entries.front().source + u": "_qs + read.batch.entries.front().refusal
                : QStringLiteral("%1 holds more than one session: import it instead")
                      .arg(QFileInfo(text_).fileName());
        return std::nullopt;
    }
    SessionRecord record = read.batch.entries.front().record;
    // Opened, not stored: named after its address like any session of the desktop's.
    record.name = record.host;
    return record;
}

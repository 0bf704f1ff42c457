#include "ImportReader.h"

#include "CsvSessions.h"
#include "MRemoteNgFile.h"
#include "RemminaFile.h"
#include "TigerVncFile.h"
#include "VncFile.h"

#include <QFile>
#include <QFileInfo>

namespace {

enum class Format { Unknown, TigerVnc, Vnc, Remmina, MRemoteNg, Csv };

Format FormatOf(const QString& fileName, const QByteArray& bytes) {
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    if (suffix == u"tigervnc"_qs)
        return Format::TigerVnc;
    if (suffix == u"vnc"_qs)
        return Format::Vnc;
    if (suffix == u"remmina"_qs)
        return Format::Remmina;
    if (suffix == u"xml"_qs)
        return Format::MRemoteNg;
    if (suffix == u"csv"_qs)
        return Format::Csv;
    const QByteArray head = bytes.left(4096).toLower();
    if (head.trimmed().startsWith("tigervnc configuration file"))
        return Format::TigerVnc;
    if (head.contains("[remmina]"))
        return Format::Remmina;
    if (head.contains("[connection]"))
        return Format::Vnc;
    if (head.contains("<mrng:connections") || head.contains("<connections"))
        return Format::MRemoteNg;
    return Format::Unknown;
}

} // namespace

ImportReader::Result ImportReader::Read(const QString& fileName, const QString& filePassword) {
    Result result;
    QFile file(fileName);
    const QString shown = QFileInfo(fileName).fileName();
    if (!file.open(QIODevice::ReadOnly)) {
        result.batch.failure = QStringLiteral("%1: %2").arg(shown, file.errorString());
        return result;
    }
    if (file.size() > MaxFileSize) {
        result.batch.failure = QStringLiteral("%1: it is larger than %2 MiB")
                                   .arg(shown)
                                   .arg(MaxFileSize / (1024 * 1024));
        return result;
    }
    const QByteArray bytes = file.readAll();
    switch (FormatOf(fileName, bytes)) {
    case Format::TigerVnc:
        result.batch = TigerVncFile::Read(shown, bytes);
        break;
    case Format::Vnc:
        result.batch = VncFile::Read(shown, bytes);
        break;
    case Format::Remmina:
        result.batch = RemminaFile::Read(shown, bytes);
        break;
    case Format::MRemoteNg: {
        MRemoteNgFile::Result read = MRemoteNgFile::Read(shown, bytes, filePassword);
        result.batch = std::move(read.batch);
        result.needsPassword = read.needsPassword;
        break;
    }
    case Format::Csv:
        result.batch = CsvSessions::Read(shown, bytes);
        break;
    case Format::Unknown:
        result.batch.failure = QStringLiteral("not a file this import reads");
        break;
    }
    if (!result.batch.failure.isEmpty())
        result.batch.failure = shown + u": "_qs + result.batch.failure;
    return result;
}

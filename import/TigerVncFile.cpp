#include "TigerVncFile.h"

#include "ImportAddress.h"
#include "ImportFields.h"
#include "KeyValueText.h"

ImportBatch TigerVncFile::Read(const QString& fileName, const QByteArray& bytes) {
    const KeyValueText text(bytes);
    ImportBatch batch;
    if (!text.FirstLine().startsWith(u"TigerVNC Configuration file"_qs)) {
        batch.failure = QStringLiteral("not a TigerVNC configuration file");
        return batch;
    }
    ImportEntry entry;
    entry.source = fileName;
    entry.record.name = ImportFields::NameOfFile(fileName);
    const QString server = text.Value({}, u"ServerName"_qs);
    if (server.isEmpty()) {
        entry.refusal = QStringLiteral("it names no server");
    } else if (const std::optional<QString> address = ImportAddress::FromVncServerName(server)) {
        entry.record.host = *address;
    } else {
        entry.refusal = QStringLiteral("its server \"%1\" is not an address").arg(server);
    }
    ImportFields::TakeObfuscatedPassword(text.Value({}, u"Password"_qs), entry);
    entry.record.viewOnly = ImportFields::Flag(text.Value({}, u"ViewOnly"_qs));
    entry.record.encoder = ImportFields::Encoder(text.Value({}, u"PreferredEncoding"_qs));
    if (!text.Value({}, u"via"_qs).isEmpty())
        entry.notes.append(QStringLiteral("its SSH gateway (via) is not imported"));
    batch.entries.push_back(std::move(entry));
    return batch;
}

#include "VncFile.h"

#include "ImportAddress.h"
#include "ImportFields.h"
#include "KeyValueText.h"

ImportBatch VncFile::Read(const QString& fileName, const QByteArray& bytes) {
    const KeyValueText text(bytes);
    ImportBatch batch;
    if (!text.HasSection(u"connection"_qs)) {
        batch.failure = QStringLiteral("it has no [Connection] section");
        return batch;
    }
    ImportEntry entry;
    entry.source = fileName;
    entry.record.name = ImportFields::NameOfFile(fileName);
    const QString host = text.Value(u"connection"_qs, u"host"_qs);
    const QString port = text.Value(u"connection"_qs, u"port"_qs);
    const std::optional<QString> address = ImportAddress::FromVncServerName(host);
    if (host.isEmpty()) {
        entry.refusal = QStringLiteral("it names no host");
    } else if (!address) {
        entry.refusal = QStringLiteral("its host \"%1\" is not an address").arg(host);
    } else if (*address != host || port.isEmpty()) {
        entry.record.host = *address; // the host names its port, or there is no other
    } else if (const std::optional<int> number = ImportAddress::Port(port)) {
        entry.record.host = ImportAddress::Join(host, number);
    } else {
        entry.refusal = QStringLiteral("its port \"%1\" is not a port").arg(port);
    }
    entry.record.user =
        text.Value(u"connection"_qs, u"username"_qs, text.Value(u"connection"_qs, u"user"_qs));
    ImportFields::TakeObfuscatedPassword(text.Value(u"connection"_qs, u"password"_qs), entry);
    entry.record.viewOnly = ImportFields::Flag(text.AnyValue(u"viewonly"_qs));
    batch.entries.push_back(std::move(entry));
    return batch;
}

#include "RemminaFile.h"

#include "GroupTree.h"
#include "ImportAddress.h"
#include "ImportFields.h"
#include "KeyValueText.h"

ImportBatch RemminaFile::Read(const QString& fileName, const QByteArray& bytes) {
    const KeyValueText text(bytes);
    ImportBatch batch;
    if (!text.HasSection(u"remmina"_qs)) {
        batch.failure = QStringLiteral("it has no [remmina] section");
        return batch;
    }
    const auto value = [&](const char16_t* key) {
        return text.Value(u"remmina"_qs, QString::fromUtf16(key));
    };
    ImportEntry entry;
    entry.source = fileName;
    entry.record.name = value(u"name");
    if (entry.record.name.isEmpty())
        entry.record.name = ImportFields::NameOfFile(fileName);
    entry.record.group = GroupTree::Normalize(value(u"group"));
    const QString protocol = value(u"protocol");
    const QString server = value(u"server");
    if (protocol.compare(u"VNC"_qs, Qt::CaseInsensitive) != 0) {
        entry.refusal = protocol.isEmpty()
                            ? QStringLiteral("it names no protocol")
                            : QStringLiteral("it is a %1 connection, not VNC").arg(protocol);
    } else if (server.isEmpty()) {
        entry.refusal = QStringLiteral("it names no server");
    } else {
        const ImportAddress::Parts parts = ImportAddress::Split(server);
        if (parts.port.isEmpty() && server.count(u':') == 1 && !server.startsWith(u'['))
            entry.refusal = QStringLiteral("its server \"%1\" is not an address").arg(server);
        else
            entry.record.host = server;
    }
    entry.record.user = value(u"username");
    entry.record.viewOnly = ImportFields::Flag(value(u"viewonly"));
    entry.record.disableClipboard = ImportFields::Flag(value(u"disableclipboard"));
    if (!value(u"password").isEmpty())
        entry.notes.append(QStringLiteral("Remmina keeps its password to itself, so it is "
                                          "imported without one"));
    batch.entries.push_back(std::move(entry));
    return batch;
}

#include "DashboardTestSupport.h"

#include "PollTarget.h"
#include "SettingsManager.h"

#include <QApplication>

void DashboardTest::SetUp() {
    SettingsManager::SetDefaultFileName(SettingsFile());
}

void DashboardTest::TearDown() {
    SettingsManager::SetDefaultFileName(QString());
}

bool DashboardTest::ReadStored(const QString& name, const QString& password,
                               SessionRecord& record) {
    SettingsManager settings;
    // On a failed read record is left untouched, so a caller must check the result before
    // comparing it.
    if (!settings.ReadSession(name, password))
        return false;
    record = settings.Session();
    return true;
}

QStringList DashboardTest::StoredSections() {
    SettingsManager settings;
    QStringList sections;
    settings.ListSections(sections);
    return sections;
}

SessionRecord SampleRecord(const QString& name, int seed) {
    SessionRecord record;
    const QString n = QString::number(seed);
    record.name = name;
    // arg replaces both %1 marks: seed 1 gives host1.example:591.
    record.host = QStringLiteral("host%1.example:59%1").arg(n);
    record.repeater = QStringLiteral("repeater%1.example:5500").arg(n);
    record.idNumber = QStringLiteral("ID:12345%1").arg(n);
    // The flags derive from the seed by remainder. Seed 2 gives a repeater and encryption; seed 3
    // gives neither, but viewOnly and cursorType 3.
    record.useRepeater = seed % 2 == 0;
    record.encryptionPlugin = QStringLiteral("plugin%1.dsm").arg(n);
    record.useEncryption = seed % 3 != 0;
    record.user = QStringLiteral("user%1").arg(n);
    record.password = QStringLiteral("pässword%1").arg(n);
    record.encoder = QStringLiteral("Tight");
    record.viewOnly = seed % 2 == 1;
    record.cursorType = seed % 4;
    record.disableClipboard = seed % 2 == 0;
    record.alternativeKeybaord = seed % 2 == 1;
    record.notification = QStringLiteral("Hello %1").arg(n);
    return record;
}

// At most 80 characters are printed: 81 become 77 and three dots.
void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << (text.size() > 80 ? text.left(77) + QStringLiteral("...") : text).toStdString()
         << '"';
}

void PrintTo(const SessionRecord& r, std::ostream* out) {
    *out << "{name ";
    PrintTo(r.name, out);
    *out << ", host ";
    PrintTo(r.host, out);
    *out << ", repeater ";
    PrintTo(r.repeater, out);
    *out << ", idNumber ";
    PrintTo(r.idNumber, out);
    *out << ", useRepeater " << r.useRepeater << ", encryptionPlugin ";
    PrintTo(r.encryptionPlugin, out);
    *out << ", useEncryption " << r.useEncryption << ", user ";
    PrintTo(r.user, out);
    *out << ", password (" << r.password.size() << " characters), encoder ";
    PrintTo(r.encoder, out);
    *out << ", viewOnly " << r.viewOnly << ", cursorType " << r.cursorType << ", disableClipboard "
         << r.disableClipboard << ", alternativeKeybaord " << r.alternativeKeybaord
         << ", notification ";
    PrintTo(r.notification, out);
    *out << ", group ";
    PrintTo(r.group, out);
    *out << "}";
}

void PrintTo(const PollTarget& target, std::ostream* out) {
    *out << "{";
    PrintTo(target.name, out);
    *out << ", ";
    PrintTo(target.host, out);
    *out << (target.route == ProbeRoute::Repeater     ? ", via repeater}"
             : target.route == ProbeRoute::SshGateway ? ", via SSH gateway}"
                                                      : "}");
}

#include "FilledSession.h"

#include "IniFile.h"

#include <QString>
#include <utility>

void WriteFilledSession(IniFile& ini, const QString& section, int i) {
    const QString n = QString::number(i);
    const std::pair<const char*, QString> values[] = {
        {"host", QStringLiteral("127.1.%1.%2:5901").arg(i / 250).arg(i % 250 + 1)},
        {"repeater", QStringLiteral("127.0.0.1:5500")},
        {"idNumber", QStringLiteral("ID:12345%1").arg(n)},
        {"encryptionPlugin", QStringLiteral("SecureVNCPlugin.dsm")},
        {"user", QStringLiteral("administrator%1").arg(n)},
        {"password", QStringLiteral("s3cret-password-%1").arg(n)},
        {"encoder", QStringLiteral("tight")},
        {"notification", QStringLiteral("Support is connecting to your desktop now")},
        {"useEncryption", QString::number(i % 5 == 0)},
        {"viewOnly", QString::number(i % 2)},
        {"disableClipboard", QStringLiteral("0")},
        {"alternativeKeybaord", QStringLiteral("0")},
        {"useRepeater", QString::number(i % 4 == 0)},
        {"cursorType", QStringLiteral("2")},
    };
    for (const auto& [key, value] : values)
        ini.WriteString(section, QString::fromLatin1(key), value);
}

#include "ServerAddress.h"

bool ServerAddress::Parse(const QString& text, quint16 defaultPort, QString& host, quint16& port) {
    QString name;
    QString portText;
    if (text.startsWith(u'/')) {
        name = text;
    } else if (text.startsWith(u'[')) {
        const qsizetype close = text.indexOf(u']');
        if (close < 0) {
            return false;
        }
        name = text.mid(1, close - 1);
        const QString rest = text.mid(close + 1);
        if (!rest.isEmpty()) {
            if (!rest.startsWith(u':')) {
                return false;
            }
            portText = rest.mid(1);
        }
    } else if (text.count(u':') == 1) {
        name = text.section(u':', 0, 0);
        portText = text.section(u':', 1);
    } else {
        name = text;
    }
    if (name.isEmpty()) {
        return false;
    }
    quint16 number = defaultPort;
    if (!portText.isNull()) {
        bool numeric = false;
        const uint value = portText.toUInt(&numeric);
        if (!numeric || value == 0 || value > 65535) {
            return false;
        }
        number = static_cast<quint16>(value);
    }
    host = name;
    port = number;
    return true;
}

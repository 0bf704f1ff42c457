#include "ServerAddress.h"

#include "AddressText.h"

#include <optional>

bool ServerAddress::Parse(const QString& text, quint16 defaultPort, QString& host, quint16& port) {
    if (text.startsWith(u'/')) {
        host = text;
        port = defaultPort;
        return true;
    }
    const std::optional<AddressText> split = AddressText::Split(text);
    if (!split || split->host.isEmpty()) {
        return false;
    }
    quint16 number = defaultPort;
    if (!split->port.isNull()) {
        bool numeric = false;
        const uint value = split->port.toUInt(&numeric);
        if (!numeric || value == 0 || value > 65535) {
            return false;
        }
        number = static_cast<quint16>(value);
    }
    host = split->host;
    port = number;
    return true;
}

#include "SshGateway.h"

namespace {

bool HasBlankOrControl(const QString& text) {
    for (const QChar c : text) {
        if (c.unicode() <= 0x20 || c.unicode() == 0x7f || c.isSpace())
            return true;
    }
    return false;
}

std::optional<quint16> ParsePort(const QString& text) {
    bool number = false;
    const uint value = text.toUInt(&number, 10);
    // toUInt accepts a sign and surrounding blanks; a port is digits alone.
    for (const QChar c : text) {
        if (!c.isDigit())
            return std::nullopt;
    }
    if (!number || value == 0 || value > 65535)
        return std::nullopt;
    return static_cast<quint16>(value);
}

} // namespace

std::optional<SshGateway> SshGateway::Parse(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || HasBlankOrControl(trimmed))
        return std::nullopt;
    SshGateway gateway;
    // ssh splits at the last "@" too: a user name may hold one.
    const qsizetype at = trimmed.lastIndexOf(u'@');
    QString address = trimmed;
    if (at >= 0) {
        gateway.user = trimmed.left(at);
        address = trimmed.mid(at + 1);
        if (gateway.user.isEmpty() || gateway.user.startsWith(u'-'))
            return std::nullopt;
    }
    QString portText;
    if (address.startsWith(u'[')) {
        const qsizetype close = address.indexOf(u']');
        if (close < 0)
            return std::nullopt;
        gateway.host = address.mid(1, close - 1);
        const QString rest = address.mid(close + 1);
        if (!rest.isEmpty()) {
            if (!rest.startsWith(u':'))
                return std::nullopt;
            portText = rest.mid(1);
            if (portText.isEmpty())
                return std::nullopt;
        }
    } else if (address.count(u':') == 1) {
        gateway.host = address.section(u':', 0, 0);
        portText = address.section(u':', 1);
        if (portText.isEmpty())
            return std::nullopt;
    } else {
        // A bare IPv6 address has more than one colon and no port.
        gateway.host = address;
    }
    if (gateway.host.isEmpty() || gateway.host.startsWith(u'-') || gateway.host.contains(u'/'))
        return std::nullopt;
    if (!portText.isEmpty()) {
        const std::optional<quint16> port = ParsePort(portText);
        if (!port)
            return std::nullopt;
        gateway.port = *port;
    }
    return gateway;
}

QString SshGateway::ProbeAddress() const {
    if (port == 0 || host.contains(u':'))
        return host;
    return host + u':' + QString::number(port);
}

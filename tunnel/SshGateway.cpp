#include "SshGateway.h"

#include "AddressText.h"

std::optional<SshGateway> SshGateway::Parse(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || AddressText::HasBlankOrControl(trimmed))
        return std::nullopt;
    SshGateway gateway;
    // ssh splits at the last "@" too: a user name may hold one.
    const qsizetype at = trimmed.lastIndexOf(u'@');
    if (at >= 0) {
        gateway.user = trimmed.left(at);
        if (gateway.user.isEmpty() || gateway.user.startsWith(u'-'))
            return std::nullopt;
    }
    const std::optional<AddressText> address = AddressText::Split(trimmed.mid(at + 1));
    if (!address || address->host.isEmpty() || address->host.startsWith(u'-') ||
        address->host.contains(u'/'))
        return std::nullopt;
    gateway.host = address->host;
    if (!address->port.isNull()) {
        const std::optional<quint16> port = AddressText::Port(address->port);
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

#include "ImportAddress.h"

#include "AddressText.h"

QString ImportAddress::Join(const QString& host, std::optional<int> port) {
    if (!port)
        return host;
    const bool ipv6 = host.contains(u':') && !host.startsWith(u'[');
    return (ipv6 ? u'[' + host + u']' : host) + u':' + QString::number(*port);
}

std::optional<int> ImportAddress::Port(const QString& text) {
    const std::optional<quint16> port = AddressText::Port(text.trimmed());
    if (!port)
        return std::nullopt;
    return *port;
}

ImportAddress::Parts ImportAddress::Split(const QString& address) {
    const std::optional<AddressText> split = AddressText::Split(address);
    if (!split || split->port.isNull() || split->host.isEmpty())
        return {address, {}};
    const std::optional<int> number = Port(split->port);
    // Only a plain port is split off: anything else would come back in another form.
    if (!number || QString::number(*number) != split->port)
        return {address, {}};
    return {split->host, split->port};
}

std::optional<QString> ImportAddress::FromVncServerName(const QString& serverName) {
    const QString name = serverName.trimmed();
    QString host;
    QString rest;
    if (name.startsWith(u'[')) {
        const qsizetype close = name.indexOf(u']');
        if (close < 0)
            return std::nullopt;
        host = name.mid(1, close - 1);
        rest = name.mid(close + 1);
        if (!rest.isEmpty() && !rest.startsWith(u':'))
            return std::nullopt;
    } else if (name.count(u':') > 2 || (name.count(u':') == 2 && !name.contains(u"::"))) {
        host = name; // a bare IPv6 address
    } else {
        const qsizetype colon = name.indexOf(u':');
        host = colon < 0 ? name : name.left(colon);
        rest = colon < 0 ? QString() : name.mid(colon);
    }
    if (host.isEmpty())
        return std::nullopt;
    if (rest.isEmpty())
        return host;
    const bool isPort = rest.startsWith(u"::");
    const QString digits = rest.mid(isPort ? 2 : 1).trimmed();
    if (!isPort && digits == u"0"_qs)
        return Join(host, 5900);
    const std::optional<int> number = Port(digits);
    if (!number)
        return std::nullopt;
    return Join(host, isPort || *number >= 100 ? *number : 5900 + *number);
}

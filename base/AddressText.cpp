#include "AddressText.h"

std::optional<AddressText> AddressText::Split(const QString& address) {
    AddressText split;
    // Told apart from "no port" by the colon, not by the text after it, which may be empty.
    bool colon = false;
    if (address.startsWith(u'[')) {
        const qsizetype close = address.indexOf(u']');
        if (close < 0)
            return std::nullopt;
        split.host = address.mid(1, close - 1);
        const QString rest = address.mid(close + 1);
        if (!rest.isEmpty()) {
            if (!rest.startsWith(u':'))
                return std::nullopt;
            colon = true;
            split.port = rest.mid(1);
        }
    } else if (address.count(u':') == 1) {
        colon = true;
        split.host = address.section(u':', 0, 0);
        split.port = address.section(u':', 1);
    } else {
        split.host = address;
    }
    if (colon && split.port.isEmpty())
        return std::nullopt;
    return split;
}

std::optional<quint16> AddressText::Port(const QString& digits) {
    for (const QChar c : digits) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
    }
    bool number = false;
    const uint value = digits.toUInt(&number, 10);
    if (!number || value == 0 || value > 65535)
        return std::nullopt;
    return static_cast<quint16>(value);
}

bool AddressText::HasBlankOrControl(const QString& text) {
    for (const QChar c : text) {
        if (c.unicode() <= 0x20 || c.unicode() == 0x7f || c.isSpace())
            return true;
    }
    return false;
}

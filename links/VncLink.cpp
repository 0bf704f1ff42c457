#include "VncLink.h"

#include "ImportAddress.h"

#include <QRegularExpression>
#include <QUrl>

namespace {

const QString Scheme = QStringLiteral("vnc://");

} // namespace

bool VncLink::IsLink(const QString& text) {
    return text.trimmed().startsWith(Scheme, Qt::CaseInsensitive);
}

std::optional<SessionRecord> VncLink::Parse(const QString& text, QString& error) {
    QString address = text.trimmed();
    SessionRecord record;
    if (IsLink(address)) {
        address = address.mid(Scheme.size());
        // What follows the authority is not ours to read.
        const qsizetype end = address.indexOf(QRegularExpression(QStringLiteral("[/?#]")));
        if (end >= 0)
            address.truncate(end);
        const qsizetype at = address.lastIndexOf(u'@');
        if (at >= 0) {
            QString user = address.left(at);
            const qsizetype colon = user.indexOf(u':');
            if (colon >= 0)
                user.truncate(colon); // the password, dropped unread
            record.user = QUrl::fromPercentEncoding(user.toUtf8());
            address = address.mid(at + 1);
        }
        address = QUrl::fromPercentEncoding(address.toUtf8());
    }
    if (address.isEmpty() || address.contains(u' ') || address.contains(u'\n')) {
        error = QStringLiteral("\"%1\" is not a host[:port] address").arg(address);
        return std::nullopt;
    }
    const ImportAddress::Parts parts = ImportAddress::Split(address);
    const bool hasPortText =
        address.startsWith(u'[') ? address.contains(u"]:") : address.count(u':') == 1;
    if (parts.port.isEmpty() && hasPortText) {
        error = QStringLiteral("\"%1\" does not end in a port from 1 to 65535").arg(address);
        return std::nullopt;
    }
    record.host = address;
    record.name = address;
    return record;
}

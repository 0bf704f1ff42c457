#include "Encodings.h"

#include <QStringList>

namespace {

// libvncclient's names, in the order we prefer when the user has named none of them.
const QStringList Order{QStringLiteral("tight"),    QStringLiteral("zrle"),
                        QStringLiteral("zywrle"),   QStringLiteral("ultra"),
                        QStringLiteral("copyrect"), QStringLiteral("hextile"),
                        QStringLiteral("zlib"),     QStringLiteral("corre"),
                        QStringLiteral("rre"),      QStringLiteral("raw")};

// The editor offers these; its other names have no counterpart here.
const QStringList Offered{QStringLiteral("hextile"), QStringLiteral("zlib"),
                          QStringLiteral("tight"), QStringLiteral("zrle"),
                          QStringLiteral("zywrle")};

} // namespace

QByteArray Encodings::For(const QString& encoderName) {
    const QString name = encoderName.trimmed().toLower();
    if (!Offered.contains(name)) {
        return {};
    }
    QStringList order{name};
    for (const QString& other : Order) {
        if (other != name) {
            order << other;
        }
    }
    return order.join(u' ').toLatin1();
}

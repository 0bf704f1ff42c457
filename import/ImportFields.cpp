#include "ImportFields.h"

#include <QFileInfo>
#include <QStringList>

bool ImportFields::Flag(const QString& text) {
    const QString flag = text.trimmed().toLower();
    return flag == u"1"_qs || flag == u"true"_qs || flag == u"yes"_qs || flag == u"on"_qs;
}

QString ImportFields::Encoder(const QString& name) {
    static const QStringList known{u"Auto"_qs,   u"Corvisto2"_qs, u"Hextile"_qs,
                                   u"Zlib"_qs,   u"Tight"_qs,     u"Zrle"_qs,
                                   u"Zywrle"_qs, u"Xz"_qs,        u"Xzyw"_qs};
    const QString trimmed = name.trimmed();
    for (const QString& encoder : known)
        if (encoder.compare(trimmed, Qt::CaseInsensitive) == 0)
            return encoder;
    return trimmed;
}

QString ImportFields::NameOfFile(const QString& fileName) {
    return QFileInfo(fileName).completeBaseName();
}

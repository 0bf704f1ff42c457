#include "ImportFields.h"

#include "VncPasswordObfuscation.h"
#include "Windows1252.h"

#include <QFileInfo>
#include <QStringDecoder>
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

QString ImportFields::DecodeText(const QByteArray& bytes) {
    QByteArrayView view(bytes);
    if (view.startsWith("\xEF\xBB\xBF"))
        view = view.sliced(3);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8(view);
    if (utf8.hasError())
        text = Windows1252::Decode(
            std::string_view(view.data(), static_cast<std::size_t>(view.size())));
    return text;
}

void ImportFields::TakeObfuscatedPassword(const QString& stored, ImportEntry& entry) {
    if (stored.isEmpty())
        return;
    if (const std::optional<QString> revealed = VncPasswordObfuscation::Reveal(stored))
        entry.record.password = *revealed;
    else
        entry.notes.append(QStringLiteral("its password is not in a form this import reads, so it "
                                          "is imported without one"));
}

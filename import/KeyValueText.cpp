#include "KeyValueText.h"

#include "ImportFields.h"

KeyValueText::KeyValueText(const QByteArray& bytes) {
    const QString text = ImportFields::DecodeText(bytes);

    QString section;
    for (QStringView line : QStringView(text).split(u'\n')) {
        line = line.trimmed();
        if (line.isEmpty())
            continue;
        if (firstLine_.isEmpty())
            firstLine_ = line.toString();
        if (line.startsWith(u';') || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[') && line.endsWith(u']')) {
            section = line.sliced(1, line.size() - 2).trimmed().toString().toLower();
            sections_[section];
            continue;
        }
        const qsizetype equals = line.indexOf(u'=');
        if (equals <= 0)
            continue;
        const QString key = line.left(equals).trimmed().toString().toLower();
        const QString value = line.sliced(equals + 1).trimmed().toString();
        QHash<QString, QString>& keys = sections_[section];
        if (!keys.contains(key))
            keys.insert(key, value);
        if (!anySection_.contains(key))
            anySection_.insert(key, value);
    }
}

bool KeyValueText::HasSection(const QString& section) const {
    return sections_.contains(section.toLower());
}

QString KeyValueText::Value(const QString& section, const QString& key,
                            const QString& fallback) const {
    const auto found = sections_.constFind(section.toLower());
    if (found == sections_.cend())
        return fallback;
    return found->value(key.toLower(), fallback);
}

QString KeyValueText::AnyValue(const QString& key) const {
    return anySection_.value(key.toLower());
}

#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

// The "key=value" text of viewer connection files (".tigervnc", ".vnc", ".remmina"): optional
// "[section]" lines, comment lines beginning with ';' or '#', names compared without regard to
// case, the first of two equal keys in a section kept. The text is UTF-8 when it all is, else
// Windows-1252, as older Windows viewers wrote it.
class KeyValueText {
public:
    explicit KeyValueText(const QByteArray& bytes);

    // The first line that is not blank, trimmed: some formats name themselves there.
    const QString& FirstLine() const { return firstLine_; }
    bool HasSection(const QString& section) const;
    // The value, trimmed, of key in section ("" for keys before any section line); fallback when
    // there is none.
    QString Value(const QString& section, const QString& key, const QString& fallback = {}) const;
    // The value of key in whichever section holds it first.
    QString AnyValue(const QString& key) const;

private:
    QString firstLine_;
    QHash<QString, QHash<QString, QString>> sections_;
    QHash<QString, QString> anySection_;
};

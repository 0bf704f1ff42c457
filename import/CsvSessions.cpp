#include "CsvSessions.h"

#include "GroupTree.h"
#include "ImportAddress.h"
#include "ImportFields.h"

#include <QHash>
#include <QStringList>
#include <array>
#include <variant>

namespace {

using TextField = QString SessionRecord::*;
using FlagField = bool SessionRecord::*;
struct Cursor {};
struct Port {};

struct Column {
    const char* header;
    std::variant<TextField, FlagField, Cursor, Port> field;
};

const std::array<Column, 19> Columns = {{
    {"name", &SessionRecord::name},
    {"host", &SessionRecord::host},
    {"port", Port{}},
    {"user", &SessionRecord::user},
    {"password", &SessionRecord::password},
    {"group", &SessionRecord::group},
    {"view only", &SessionRecord::viewOnly},
    {"encoding", &SessionRecord::encoder},
    {"repeater", &SessionRecord::repeater},
    {"id number", &SessionRecord::idNumber},
    {"use repeater", &SessionRecord::useRepeater},
    {"encryption plugin", &SessionRecord::encryptionPlugin},
    {"use encryption", &SessionRecord::useEncryption},
    {"cursor", Cursor{}},
    {"disable clipboard", &SessionRecord::disableClipboard},
    {"alternative keyboard", &SessionRecord::alternativeKeybaord},
    {"notification", &SessionRecord::notification},
    {"through ssh", &SessionRecord::throughSsh},
    {"ssh gateway", &SessionRecord::sshGateway},
}};

// Headers compare without letter case, blanks or underscores: "View only", "view_only", "viewonly".
QString HeaderKey(QString header) {
    header = header.trimmed().toLower();
    header.remove(u' ');
    header.remove(u'_');
    return header;
}

// The rows of an RFC 4180 text; a quote that is never closed makes the text broken (nothing).
std::optional<std::vector<QStringList>> Rows(const QString& text) {
    std::vector<QStringList> rows;
    QStringList row;
    QString field;
    bool quoted = false;
    bool fieldStarted = false;
    const auto endField = [&] {
        row.append(field);
        field.clear();
        fieldStarted = false;
    };
    const auto endRow = [&] {
        endField();
        // A blank line is no row.
        if (row.size() > 1 || !row.front().isEmpty())
            rows.push_back(row);
        row.clear();
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c != u'"') {
                field += c;
            } else if (i + 1 < text.size() && text[i + 1] == u'"') {
                field += c;
                ++i;
            } else {
                quoted = false;
            }
        } else if (c == u'"' && !fieldStarted) {
            quoted = true;
            fieldStarted = true;
        } else if (c == u',') {
            endField();
        } else if (c == u'\n' || c == u'\r') {
            if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
            endRow();
        } else {
            field += c;
            fieldStarted = true;
        }
    }
    if (quoted)
        return std::nullopt;
    if (!field.isEmpty() || !row.isEmpty())
        endRow();
    return rows;
}

QString Quoted(const QString& field) {
    const bool plain = !field.contains(u',') && !field.contains(u'"') && !field.contains(u'\n') &&
                       !field.contains(u'\r') && field.trimmed() == field;
    if (plain)
        return field;
    return u'"' + QString(field).replace(u"\""_qs, u"\"\""_qs) + u'"';
}

} // namespace

ImportBatch CsvSessions::Read(const QString& fileName, const QByteArray& bytes) {
    ImportBatch batch;
    const QString text = ImportFields::DecodeText(bytes);
    const std::optional<std::vector<QStringList>> rows = Rows(text);
    if (!rows) {
        batch.failure = QStringLiteral("a quoted field is never closed");
        return batch;
    }
    if (rows->empty()) {
        batch.failure = QStringLiteral("it holds no header row");
        return batch;
    }
    QHash<QString, const Column*> known;
    for (const Column& column : Columns)
        known.insert(HeaderKey(QString::fromLatin1(column.header)), &column);
    std::vector<const Column*> columns;
    for (const QString& header : rows->front())
        columns.push_back(known.value(HeaderKey(header), nullptr));
    if (std::none_of(columns.begin(), columns.end(), [](const Column* column) {
            return column && std::holds_alternative<TextField>(column->field) &&
                   std::get<TextField>(column->field) == &SessionRecord::host;
        })) {
        batch.failure = QStringLiteral("its header row has no \"host\" column");
        return batch;
    }
    for (std::size_t line = 1; line < rows->size(); ++line) {
        const QStringList& row = (*rows)[line];
        ImportEntry entry;
        entry.source = QStringLiteral("%1, row %2").arg(fileName).arg(line + 1);
        QString port;
        for (qsizetype i = 0; i < row.size() && i < static_cast<qsizetype>(columns.size()); ++i) {
            const Column* column = columns[static_cast<std::size_t>(i)];
            if (!column)
                continue;
            const QString& value = row[i];
            std::visit(
                [&](auto field) {
                    using Field = decltype(field);
                    if constexpr (std::is_same_v<Field, TextField>)
                        entry.record.*field = value;
                    else if constexpr (std::is_same_v<Field, FlagField>)
                        entry.record.*field = ImportFields::Flag(value);
                    else if constexpr (std::is_same_v<Field, Cursor>)
                        entry.record.cursorType = value.trimmed().toInt();
                    else
                        port = value.trimmed();
                },
                column->field);
        }
        if (row.size() > static_cast<qsizetype>(columns.size()))
            entry.notes.append(QStringLiteral("it has more fields than the header names"));
        entry.record.host = entry.record.host.trimmed();
        entry.record.group = GroupTree::Normalize(entry.record.group);
        if (entry.record.name.trimmed().isEmpty())
            entry.record.name = entry.record.host;
        if (entry.record.host.isEmpty() && !entry.record.useRepeater) {
            entry.refusal = QStringLiteral("it names no host");
        } else if (!port.isEmpty()) {
            const std::optional<int> number = ImportAddress::Port(port);
            if (!number)
                entry.refusal = QStringLiteral("its port \"%1\" is not a port").arg(port);
            else if (!ImportAddress::Split(entry.record.host).port.isEmpty())
                entry.refusal = QStringLiteral("its host names a port and the port column another");
            else
                entry.record.host = ImportAddress::Join(entry.record.host, number);
        }
        batch.entries.push_back(std::move(entry));
    }
    return batch;
}

QByteArray CsvSessions::Write(const std::vector<SessionRecord>& records, bool withPasswords) {
    QStringList headers;
    for (const Column& column : Columns)
        headers.append(QString::fromLatin1(column.header));
    QString text = headers.join(u',') + u"\r\n"_qs;
    for (const SessionRecord& record : records) {
        const ImportAddress::Parts address = ImportAddress::Split(record.host);
        QStringList fields;
        for (const Column& column : Columns) {
            fields.append(std::visit(
                [&](auto field) -> QString {
                    using Field = decltype(field);
                    if constexpr (std::is_same_v<Field, TextField>) {
                        if (field == &SessionRecord::host)
                            return address.host;
                        if (field == &SessionRecord::password && !withPasswords)
                            return {};
                        return record.*field;
                    } else if constexpr (std::is_same_v<Field, FlagField>) {
                        return record.*field ? u"1"_qs : u"0"_qs;
                    } else if constexpr (std::is_same_v<Field, Cursor>) {
                        return QString::number(record.cursorType);
                    } else {
                        return address.port;
                    }
                },
                column.field));
        }
        for (QString& field : fields)
            field = Quoted(field);
        text += fields.join(u',') + u"\r\n"_qs;
    }
    return text.toUtf8();
}

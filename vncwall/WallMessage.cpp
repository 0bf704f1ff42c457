#include "WallMessage.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace WallMessage {

namespace {

constexpr int MinPeriodMs = 200;
constexpr int MaxPeriodMs = 5000;

QByteArray Line(QJsonObject object) {
    object.insert(QStringLiteral("wall"), Version);
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

std::optional<QJsonObject> Object(const QByteArray& line, QString& kind) {
    if (line.size() > MaxLine) {
        return std::nullopt;
    }
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(line, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return std::nullopt;
    }
    QJsonObject object = document.object();
    const QJsonValue version = object.value(QStringLiteral("wall"));
    const QJsonValue kindValue = object.value(QStringLiteral("kind"));
    if (!version.isDouble() || version.toDouble() != Version || !kindValue.isString()) {
        return std::nullopt;
    }
    kind = kindValue.toString();
    return object;
}

std::optional<QString> Text(const QJsonObject& object, const char* key, bool required = true) {
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined() && !required) {
        return QString();
    }
    if (!value.isString()) {
        return std::nullopt;
    }
    return value.toString();
}

std::optional<int> Number(const QJsonObject& object, const char* key, int low, int high) {
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isDouble()) {
        return std::nullopt;
    }
    const double number = value.toDouble();
    if (number != static_cast<int>(number) || number < low || number > high) {
        return std::nullopt;
    }
    return static_cast<int>(number);
}

std::optional<bool> Flag(const QJsonObject& object, const char* key) {
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isBool()) {
        return std::nullopt;
    }
    return value.toBool();
}

} // namespace

QByteArray Encode(const Command& command) {
    QJsonObject object;
    switch (command.kind) {
    case Command::Kind::Tile:
        object = {{"kind", "tile"},
                  {"id", command.tile.id},
                  {"address", command.tile.address},
                  {"repeaterId", command.tile.repeaterId},
                  {"user", command.tile.user},
                  {"password", command.tile.password},
                  {"encryptedOnly", command.tile.encryptedOnly}};
        break;
    case Command::Kind::Forget:
        object = {{"kind", "forget"}, {"id", command.ids.value(0)}};
        break;
    case Command::Kind::Visible:
        object = {{"kind", "visible"}, {"ids", QJsonArray::fromStringList(command.ids)}};
        break;
    case Command::Kind::Reachable:
        object = {{"kind", "reachable"}, {"id", command.ids.value(0)}, {"up", command.up}};
        break;
    case Command::Kind::View:
        object = {{"kind", "view"},
                  {"width", command.size.width()},
                  {"height", command.size.height()},
                  {"periodMs", command.periodMs}};
        break;
    }
    return Line(object);
}

QByteArray Encode(const Event& event) {
    QJsonObject object{{"id", event.id}};
    if (event.kind == Event::Kind::State) {
        object.insert(QStringLiteral("kind"), QStringLiteral("state"));
        object.insert(QStringLiteral("state"), event.state);
        object.insert(QStringLiteral("detail"), event.detail);
    } else {
        object.insert(QStringLiteral("kind"), QStringLiteral("picture"));
        object.insert(QStringLiteral("width"), event.size.width());
        object.insert(QStringLiteral("height"), event.size.height());
    }
    return Line(object);
}

std::optional<Command> ParseCommand(const QByteArray& line) {
    QString kind;
    const std::optional<QJsonObject> object = Object(line, kind);
    if (!object) {
        return std::nullopt;
    }
    Command command;
    if (kind == QLatin1String("tile")) {
        command.kind = Command::Kind::Tile;
        const auto id = Text(*object, "id");
        const auto address = Text(*object, "address");
        const auto repeaterId = Text(*object, "repeaterId", false);
        const auto user = Text(*object, "user", false);
        const auto password = Text(*object, "password", false);
        const auto encryptedOnly = Flag(*object, "encryptedOnly");
        if (!id || id->isEmpty() || !address || !repeaterId || !user || !password ||
            !encryptedOnly) {
            return std::nullopt;
        }
        command.tile = Tile{*id, *address, *repeaterId, *user, *password, *encryptedOnly};
        return command;
    }
    if (kind == QLatin1String("forget") || kind == QLatin1String("reachable")) {
        const auto id = Text(*object, "id");
        if (!id) {
            return std::nullopt;
        }
        command.ids = QStringList{*id};
        if (kind == QLatin1String("forget")) {
            command.kind = Command::Kind::Forget;
            return command;
        }
        const auto up = Flag(*object, "up");
        if (!up) {
            return std::nullopt;
        }
        command.kind = Command::Kind::Reachable;
        command.up = *up;
        return command;
    }
    if (kind == QLatin1String("visible")) {
        const QJsonValue ids = object->value(QStringLiteral("ids"));
        if (!ids.isArray()) {
            return std::nullopt;
        }
        command.kind = Command::Kind::Visible;
        for (const QJsonValue id : ids.toArray()) {
            if (!id.isString()) {
                return std::nullopt;
            }
            command.ids.append(id.toString());
        }
        return command;
    }
    if (kind == QLatin1String("view")) {
        const auto width = Number(*object, "width", 1, MaxSide);
        const auto height = Number(*object, "height", 1, MaxSide);
        const auto period = Number(*object, "periodMs", MinPeriodMs, MaxPeriodMs);
        if (!width || !height || !period) {
            return std::nullopt;
        }
        command.kind = Command::Kind::View;
        command.size = QSize(*width, *height);
        command.periodMs = *period;
        return command;
    }
    return std::nullopt;
}

std::optional<Event> ParseEvent(const QByteArray& line) {
    QString kind;
    const std::optional<QJsonObject> object = Object(line, kind);
    if (!object) {
        return std::nullopt;
    }
    const auto id = Text(*object, "id");
    if (!id) {
        return std::nullopt;
    }
    Event event;
    event.id = *id;
    if (kind == QLatin1String("state")) {
        const auto state = Text(*object, "state");
        const auto detail = Text(*object, "detail");
        if (!state || !detail) {
            return std::nullopt;
        }
        event.state = *state;
        event.detail = *detail;
        return event;
    }
    if (kind == QLatin1String("picture")) {
        const auto width = Number(*object, "width", 1, MaxSide);
        const auto height = Number(*object, "height", 1, MaxSide);
        if (!width || !height) {
            return std::nullopt;
        }
        event.kind = Event::Kind::Picture;
        event.size = QSize(*width, *height);
        return event;
    }
    return std::nullopt;
}

qsizetype PictureBytes(QSize size) {
    return static_cast<qsizetype>(size.width()) * size.height() * 4;
}

} // namespace WallMessage

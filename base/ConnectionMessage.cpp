#include "ConnectionMessage.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <array>
#include <utility>

namespace {

using State = ConnectionMessage::State;

constexpr std::array<std::pair<State, const char*>, 9> States{{
    {State::Connecting, "connecting"},
    {State::Connected, "connected"},
    {State::Refused, "refused"},
    {State::Unreachable, "unreachable"},
    {State::Failed, "failed"},
    {State::AuthenticationFailed, "authentication-failed"},
    {State::CertificateRefused, "certificate-refused"},
    {State::EncryptionRefused, "encryption-refused"},
    {State::Lost, "lost"},
}};

std::optional<State> StateNamed(const QString& name) {
    for (const auto& [state, text] : States) {
        if (name == QLatin1String(text))
            return state;
    }
    return std::nullopt;
}

// An optional field is either absent or a string.
bool OptionalString(const QJsonObject& object, const char* key, std::optional<QString>& value) {
    const QJsonValue field = object.value(QLatin1String(key));
    if (field.isUndefined())
        return true;
    if (!field.isString())
        return false;
    value = field.toString();
    return true;
}

} // namespace

QString ConnectionMessage::StateName(State state) {
    for (const auto& [known, text] : States) {
        if (known == state)
            return QString::fromLatin1(text);
    }
    return {};
}

QByteArray ConnectionMessage::Encode(const Message& message) {
    QJsonObject object{{u"v"_qs, Version}};
    if (const auto* report = std::get_if<StateReport>(&message)) {
        object.insert(u"kind"_qs, u"state"_qs);
        object.insert(u"state"_qs, StateName(report->state));
        object.insert(u"text"_qs, report->text);
        object.insert(u"userAsked"_qs, report->userAsked);
    } else if (const auto* question = std::get_if<Question>(&message)) {
        object.insert(u"kind"_qs, u"question"_qs);
        object.insert(u"waiting"_qs, question->waiting);
    } else if (const auto* connect = std::get_if<Connect>(&message)) {
        object.insert(u"kind"_qs, u"connect"_qs);
        if (connect->user)
            object.insert(u"user"_qs, *connect->user);
        if (connect->password)
            object.insert(u"password"_qs, *connect->password);
    }
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<ConnectionMessage::Message> ConnectionMessage::Decode(const QByteArray& packet) {
    if (packet.size() > MaxPacket)
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(packet);
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    if (object.value(u"v"_qs) != QJsonValue(Version))
        return std::nullopt;
    const QString kind = object.value(u"kind"_qs).toString();
    if (kind == u"state"_qs) {
        const std::optional<State> state = StateNamed(object.value(u"state"_qs).toString());
        const QJsonValue text = object.value(u"text"_qs);
        const QJsonValue userAsked = object.value(u"userAsked"_qs);
        if (!state || !text.isString() || !userAsked.isBool())
            return std::nullopt;
        return StateReport{*state, text.toString(), userAsked.toBool()};
    }
    if (kind == u"question"_qs) {
        const QJsonValue waiting = object.value(u"waiting"_qs);
        if (!waiting.isBool())
            return std::nullopt;
        return Question{waiting.toBool()};
    }
    if (kind == u"connect"_qs) {
        Connect connect;
        if (!OptionalString(object, "user", connect.user) ||
            !OptionalString(object, "password", connect.password))
            return std::nullopt;
        return connect;
    }
    return std::nullopt;
}

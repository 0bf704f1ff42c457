#include "DialogMessage.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <array>
#include <cmath>
#include <utility>

namespace {

using Message = DialogMessage::Message;

// By the index of each kind in Message.
constexpr std::array<const char*, std::variant_size_v<Message>> Kinds{
    "certificate", "settings", "chat",     "file-transfer", "raise",  "close",
    "listed",      "progress", "finished", "answer",        "option", "list",
    "fetch",       "send",     "cancel",   "chat-text",     "picture"};

// Integers travel as JSON numbers, exact up to 2^53.
constexpr qint64 MaxCount = qint64(1) << 53;

constexpr std::array<std::pair<CertificateTrust::Answer, const char*>, 3> Answers{{
    {CertificateTrust::Answer::Cancel, "cancel"},
    {CertificateTrust::Answer::ConnectOnce, "connect-once"},
    {CertificateTrust::Answer::AlwaysTrust, "always-trust"},
}};

constexpr std::array<std::pair<DialogMessage::Setting, const char*>, 3> Settings{{
    {DialogMessage::Setting::ViewOnly, "view-only"},
    {DialogMessage::Setting::ClipboardShared, "clipboard-shared"},
    {DialogMessage::Setting::Smooth, "smooth"},
}};

template <typename Value, std::size_t Size>
QString NameOf(const std::array<std::pair<Value, const char*>, Size>& names, Value value) {
    for (const auto& [known, name] : names) {
        if (known == value) {
            return QString::fromLatin1(name);
        }
    }
    return {};
}

QString Base64(const QByteArray& bytes) {
    return QString::fromLatin1(bytes.toBase64());
}

QString Date(const QDateTime& date) {
    return date.isValid() ? date.toString(Qt::ISODate) : QString();
}

// Reads the fields of one object; any field missing or of the wrong type spoils the message.
class Reader {
public:
    explicit Reader(const QJsonObject& object)
        : object_(object) {}

    bool Ok() const { return ok_; }

    QString String(const char* key) {
        const QJsonValue value = object_.value(QLatin1String(key));
        ok_ = ok_ && value.isString();
        return value.toString();
    }
    bool Bool(const char* key) {
        const QJsonValue value = object_.value(QLatin1String(key));
        ok_ = ok_ && value.isBool();
        return value.toBool();
    }
    qint64 Count(const char* key, qint64 max) {
        return Count(object_.value(QLatin1String(key)), max);
    }
    qint64 Count(const QJsonValue& value, qint64 max) {
        const double number = value.toDouble(-1);
        ok_ = ok_ && value.isDouble() && number >= 0 && number <= static_cast<double>(max) &&
              std::floor(number) == number;
        return ok_ ? static_cast<qint64>(number) : 0;
    }
    QByteArray Bytes(const char* key) { return Bytes(object_.value(QLatin1String(key))); }
    QByteArray Bytes(const QJsonValue& value) {
        ok_ = ok_ && value.isString();
        const QByteArray::FromBase64Result decoded = QByteArray::fromBase64Encoding(
            value.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        ok_ = ok_ && decoded.decodingStatus == QByteArray::Base64DecodingStatus::Ok;
        return decoded.decoded;
    }
    QDateTime Date(const char* key) {
        const QString text = String(key);
        const QDateTime date = QDateTime::fromString(text, Qt::ISODate);
        ok_ = ok_ && (text.isEmpty() || date.isValid());
        return date;
    }
    template <typename Value, std::size_t Size>
    Value Named(const char* key, const std::array<std::pair<Value, const char*>, Size>& names) {
        const QString text = String(key);
        for (const auto& [value, name] : names) {
            if (text == QLatin1String(name)) {
                return value;
            }
        }
        ok_ = false;
        return names.front().first;
    }
    QJsonArray Array(const char* key) {
        const QJsonValue value = object_.value(QLatin1String(key));
        ok_ = ok_ && value.isArray();
        return value.toArray();
    }
    void Fail() { ok_ = false; }

private:
    QJsonObject object_;
    bool ok_ = true;
};

void Write(QJsonObject& object, const DialogMessage::OpenCertificate& message) {
    const CertificateTrust::Certificate& certificate = message.certificate;
    object.insert(QLatin1String("host"), certificate.host);
    object.insert(QLatin1String("subject"), certificate.subject);
    object.insert(QLatin1String("issuer"), certificate.issuer);
    object.insert(QLatin1String("validFrom"), Date(certificate.validFrom));
    object.insert(QLatin1String("validUntil"), Date(certificate.validUntil));
    object.insert(QLatin1String("sha256"), certificate.sha256);
}
DialogMessage::OpenCertificate Read(Reader& reader,
                                    std::in_place_type_t<DialogMessage::OpenCertificate>) {
    DialogMessage::OpenCertificate message;
    CertificateTrust::Certificate& certificate = message.certificate;
    certificate.host = reader.String("host");
    certificate.subject = reader.String("subject");
    certificate.issuer = reader.String("issuer");
    certificate.validFrom = reader.Date("validFrom");
    certificate.validUntil = reader.Date("validUntil");
    certificate.sha256 = reader.String("sha256");
    return message;
}

void Write(QJsonObject& object, const DialogMessage::Picture& message) {
    object.insert(QLatin1String("encoding"), message.encoding);
    object.insert(QLatin1String("jpegQuality"), message.jpegQuality);
    object.insert(QLatin1String("compressLevel"), message.compressLevel);
}
DialogMessage::Picture Read(Reader& reader, std::in_place_type_t<DialogMessage::Picture>) {
    DialogMessage::Picture message;
    message.encoding = reader.String("encoding");
    message.jpegQuality = static_cast<int>(reader.Count("jpegQuality", 9));
    message.compressLevel = static_cast<int>(reader.Count("compressLevel", 9));
    return message;
}

void Write(QJsonObject& object, const DialogMessage::OpenSettings& message) {
    object.insert(QLatin1String("viewOnly"), message.viewOnly);
    object.insert(QLatin1String("clipboardShared"), message.clipboardShared);
    object.insert(QLatin1String("smooth"), message.smooth);
    Write(object, message.picture);
}
DialogMessage::OpenSettings Read(Reader& reader,
                                 std::in_place_type_t<DialogMessage::OpenSettings>) {
    DialogMessage::OpenSettings message;
    message.viewOnly = reader.Bool("viewOnly");
    message.clipboardShared = reader.Bool("clipboardShared");
    message.smooth = reader.Bool("smooth");
    message.picture = Read(reader, std::in_place_type<DialogMessage::Picture>);
    return message;
}

template <typename Session>
requires std::is_same_v<Session, DialogMessage::OpenChat> ||
    std::is_same_v<Session, DialogMessage::OpenFileTransfer>
void Write(QJsonObject& object, const Session& message) {
    object.insert(QLatin1String("session"), message.session);
}
template <typename Session>
requires std::is_same_v<Session, DialogMessage::OpenChat> ||
    std::is_same_v<Session, DialogMessage::OpenFileTransfer>
        Session Read(Reader& reader, std::in_place_type_t<Session>) {
    return Session{reader.String("session")};
}

template <typename Empty>
requires std::is_same_v<Empty, DialogMessage::Raise> ||
    std::is_same_v<Empty, DialogMessage::Close> || std::is_same_v<Empty, DialogMessage::Cancel>
void Write(QJsonObject&, const Empty&) {}
template <typename Empty>
requires std::is_same_v<Empty, DialogMessage::Raise> ||
    std::is_same_v<Empty, DialogMessage::Close> || std::is_same_v<Empty, DialogMessage::Cancel>
        Empty Read(Reader&, std::in_place_type_t<Empty>) {
    return {};
}

void Write(QJsonObject& object, const DialogMessage::Listed& message) {
    QJsonArray entries;
    for (const FileTransferProtocol::Entry& entry : message.entries) {
        entries.append(QJsonObject{{QLatin1String("name"), Base64(entry.name)},
                                   {QLatin1String("folder"), entry.folder},
                                   {QLatin1String("size"), static_cast<qint64>(entry.size)}});
    }
    object.insert(QLatin1String("folder"), Base64(message.folder));
    object.insert(QLatin1String("entries"), entries);
}
DialogMessage::Listed Read(Reader& reader, std::in_place_type_t<DialogMessage::Listed>) {
    DialogMessage::Listed message;
    message.folder = reader.Bytes("folder");
    for (const QJsonValue& value : reader.Array("entries")) {
        if (!value.isObject()) {
            reader.Fail();
            break;
        }
        Reader fields(value.toObject());
        FileTransferProtocol::Entry entry;
        entry.name = fields.Bytes("name");
        entry.folder = fields.Bool("folder");
        entry.size = static_cast<quint32>(fields.Count("size", 0xffffffffLL));
        if (!fields.Ok()) {
            reader.Fail();
            break;
        }
        message.entries.append(entry);
    }
    return message;
}

void Write(QJsonObject& object, const DialogMessage::Progress& message) {
    object.insert(QLatin1String("done"), message.done);
    object.insert(QLatin1String("total"), message.total);
}
DialogMessage::Progress Read(Reader& reader, std::in_place_type_t<DialogMessage::Progress>) {
    DialogMessage::Progress message;
    message.done = reader.Count("done", MaxCount);
    message.total = reader.Count("total", MaxCount);
    return message;
}

void Write(QJsonObject& object, const DialogMessage::Finished& message) {
    object.insert(QLatin1String("succeeded"), message.succeeded);
    object.insert(QLatin1String("text"), message.text);
}
DialogMessage::Finished Read(Reader& reader, std::in_place_type_t<DialogMessage::Finished>) {
    DialogMessage::Finished message;
    message.succeeded = reader.Bool("succeeded");
    message.text = reader.String("text");
    return message;
}

void Write(QJsonObject& object, const DialogMessage::Answer& message) {
    object.insert(QLatin1String("answer"), NameOf(Answers, message.answer));
}
DialogMessage::Answer Read(Reader& reader, std::in_place_type_t<DialogMessage::Answer>) {
    return {reader.Named("answer", Answers)};
}

void Write(QJsonObject& object, const DialogMessage::Option& message) {
    object.insert(QLatin1String("setting"), NameOf(Settings, message.setting));
    object.insert(QLatin1String("on"), message.on);
}
DialogMessage::Option Read(Reader& reader, std::in_place_type_t<DialogMessage::Option>) {
    DialogMessage::Option message;
    message.setting = reader.Named("setting", Settings);
    message.on = reader.Bool("on");
    return message;
}

void Write(QJsonObject& object, const DialogMessage::List& message) {
    object.insert(QLatin1String("folder"), Base64(message.folder));
}
DialogMessage::List Read(Reader& reader, std::in_place_type_t<DialogMessage::List>) {
    return {reader.Bytes("folder")};
}

void Write(QJsonObject& object, const DialogMessage::Fetch& message) {
    object.insert(QLatin1String("remotePath"), Base64(message.remotePath));
    object.insert(QLatin1String("localFolder"), message.localFolder);
}
DialogMessage::Fetch Read(Reader& reader, std::in_place_type_t<DialogMessage::Fetch>) {
    DialogMessage::Fetch message;
    message.remotePath = reader.Bytes("remotePath");
    message.localFolder = reader.String("localFolder");
    return message;
}

void Write(QJsonObject& object, const DialogMessage::Send& message) {
    object.insert(QLatin1String("localPath"), message.localPath);
    object.insert(QLatin1String("remoteFolder"), Base64(message.remoteFolder));
}
DialogMessage::Send Read(Reader& reader, std::in_place_type_t<DialogMessage::Send>) {
    DialogMessage::Send message;
    message.localPath = reader.String("localPath");
    message.remoteFolder = reader.Bytes("remoteFolder");
    return message;
}

void Write(QJsonObject& object, const DialogMessage::ChatText& message) {
    object.insert(QLatin1String("text"), message.text);
}
DialogMessage::ChatText Read(Reader& reader, std::in_place_type_t<DialogMessage::ChatText>) {
    return {reader.String("text")};
}

template <std::size_t... Index>
std::optional<Message> ReadKind(std::size_t kind, Reader& reader, std::index_sequence<Index...>) {
    std::optional<Message> message;
    ((Index == kind
          ? void(message =
                     Read(reader, std::in_place_type<std::variant_alternative_t<Index, Message>>))
          : void()),
     ...);
    return message;
}

} // namespace

QByteArray DialogMessage::Encode(const Message& message) {
    QJsonObject object{{QLatin1String("v"), Version},
                       {QLatin1String("kind"), QLatin1String(Kinds[message.index()])}};
    std::visit([&object](const auto& alternative) { Write(object, alternative); }, message);
    QByteArray line = QJsonDocument(object).toJson(QJsonDocument::Compact);
    line.append('\n');
    return line;
}

std::optional<DialogMessage::Message> DialogMessage::Decode(const QByteArray& line) {
    if (line.size() > MaxLine) {
        return std::nullopt;
    }
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(line, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return std::nullopt;
    }
    const QJsonObject object = document.object();
    Reader reader(object);
    if (reader.Count("v", MaxCount) != Version || !reader.Ok()) {
        return std::nullopt;
    }
    const QString kind = reader.String("kind");
    for (std::size_t index = 0; index < Kinds.size(); ++index) {
        if (kind == QLatin1String(Kinds[index])) {
            std::optional<Message> message =
                ReadKind(index, reader, std::make_index_sequence<Kinds.size()>());
            if (!reader.Ok()) {
                return std::nullopt;
            }
            return message;
        }
    }
    return std::nullopt;
}

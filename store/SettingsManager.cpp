#include "SettingsManager.h"

#include "BlowfishCipher.h"
#include "SettingsChangedError.h"
#include "SettingsLocation.h"
#include "SettingsLock.h"
#include "Windows1252.h"

#include <QHash>
#include <QRandomGenerator>
#include <QSet>
#include <algorithm>
#include <array>
#include <bitset>
#include <cstring>
#include <stdexcept>
#include <variant>

const QString SettingsManager::CheckText = QStringLiteral("CorvistoChk");
const QString SettingsManager::ThemeSection = QStringLiteral("theme");
const QString SettingsManager::CheckSection = QStringLiteral("CorvistoViewer");
const QString SettingsManager::DefaultTheme = QStringLiteral("Windows10");

namespace {

const QString ThemeKey = QStringLiteral("theme");
const QString CheckKey = QStringLiteral("e");

struct Field {
    QString key;
    std::variant<QString SessionRecord::*, bool SessionRecord::*, qint32 SessionRecord::*> member;
    QString textDefault;
    qint32 numberDefault = 0;
};

constexpr qint32 DefaultCursorType = 2;

// The keys of a session section in the order a write emits them.
const std::array<Field, 22> SessionFields = {{
    {QStringLiteral("host"), &SessionRecord::host, {}},
    {QStringLiteral("repeater"), &SessionRecord::repeater, {}},
    {QStringLiteral("idNumber"), &SessionRecord::idNumber, {}},
    {QStringLiteral("encryptionPlugin"), &SessionRecord::encryptionPlugin, {}},
    {QStringLiteral("useEncryption"), &SessionRecord::useEncryption, {}},
    {QStringLiteral("user"), &SessionRecord::user, {}},
    {QStringLiteral("password"), &SessionRecord::password, {}},
    {QStringLiteral("encoder"), &SessionRecord::encoder, QStringLiteral("video")},
    {QStringLiteral("viewOnly"), &SessionRecord::viewOnly, {}},
    {QStringLiteral("cursorType"), &SessionRecord::cursorType, {}, DefaultCursorType},
    {QStringLiteral("disableClipboard"), &SessionRecord::disableClipboard, {}},
    {QStringLiteral("alternativeKeybaord"), &SessionRecord::alternativeKeybaord, {}},
    {QStringLiteral("notification"), &SessionRecord::notification, {}},
    {QStringLiteral("useRepeater"), &SessionRecord::useRepeater, {}},
    {QStringLiteral("throughSsh"), &SessionRecord::throughSsh, {}},
    {QStringLiteral("sshGateway"), &SessionRecord::sshGateway, {}},
    {QStringLiteral("group"), &SessionRecord::group, {}},
    // The keyboard and the screen of the session, after the keys other builds read.
    {QStringLiteral("keyboardGrab"), &SessionRecord::keyboardGrab, {}},
    {QStringLiteral("scaling"), &SessionRecord::scaling, {}, 0},
    {QStringLiteral("hostKey"), &SessionRecord::hostKey, QStringLiteral("F8")},
    {QStringLiteral("jpegQuality"), &SessionRecord::jpegQuality, {}, 8},
    {QStringLiteral("compressLevel"), &SessionRecord::compressLevel, {}, 3},
}};

QStringView Unterminated(QStringView line) {
    return line.endsWith(u'\r') ? line.first(line.size() - 1) : line;
}

template <typename... Ts> struct Overloaded : Ts... { using Ts::operator()...; };
template <typename... Ts> Overloaded(Ts...) -> Overloaded<Ts...>;

bool IsHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

} // namespace

SettingsManager::SettingsManager()
    : SettingsManager(DefaultFileName()) {}

SettingsManager::SettingsManager(const QString& fileName)
    : ini_(fileName)
    , lockTimeout_(SettingsLock::DefaultTimeout) {}

SettingsManager::~SettingsManager() = default;

namespace {
QString& DefaultFileNameOverride() {
    static QString fileName;
    return fileName;
}
} // namespace

void SettingsManager::SetDefaultFileName(const QString& fileName) {
    DefaultFileNameOverride() = fileName;
}

QString SettingsManager::DefaultFileName() {
    if (!DefaultFileNameOverride().isEmpty())
        return DefaultFileNameOverride();
    return SettingsLocation::ForThisProcess();
}

QString SettingsManager::FileNameFor(const QString& executablePath) {
    const qsizetype nameStart = executablePath.lastIndexOf(u'/') + 1;
    const qsizetype dot = executablePath.lastIndexOf(u'.');
    const qsizetype end = dot > nameStart ? dot : executablePath.size();
    return executablePath.left(end) + QStringLiteral(".INI");
}

bool SettingsManager::IsReservedSection(const QString& section) {
    return section == ThemeSection || section == CheckSection;
}

QString SettingsManager::ReadTheme() {
    return ReadReserved(IniLineReader(FileName()), true, false).theme.value_or(DefaultTheme);
}

void SettingsManager::WriteTheme(const QString& themeName) {
    Change([&] { ini_.WriteString(ThemeSection, ThemeKey, themeName); });
}

bool SettingsManager::IsProtected() {
    return ReadReserved(IniLineReader(FileName()), false, true).checkEntry.value_or(CheckText) !=
           CheckText;
}

bool SettingsManager::Protected() const {
    return ini_.ReadString(CheckSection, CheckKey, CheckText) != CheckText;
}

bool SettingsManager::CheckPassword(const QString& password) {
    const IniLineReader reader(FileName());
    if (password.isEmpty())
        return false;
    return Fits(ReadReserved(reader, false, true).checkEntry.value_or(CheckText), password);
}

bool SettingsManager::Fits(const QString& checkEntry, const QString& password) {
    if (password.isEmpty())
        return false;
    return DecryptValue(checkEntry, password) == CheckText;
}

bool SettingsManager::PasswordFits(const QString& password) {
    return Fits(ini_.ReadString(CheckSection, CheckKey, CheckText), password);
}

void SettingsManager::ListSections(QStringList& list) {
    QStringList names;
    QSet<QString> seen;
    IniLineReader(FileName()).ForEachLine([&](QStringView text, bool) {
        const IniLineReader::Line line = IniLineReader::Classify(Unterminated(text));
        if (line.kind == IniLineReader::Line::Kind::Section) {
            const QString name = line.name.toString();
            if (!seen.contains(name)) {
                seen.insert(name);
                names.append(name);
            }
        }
        return true;
    });
    list = std::move(names);
}

bool SettingsManager::SessionExists(const QString& section) {
    const IniLineReader reader(FileName());
    if (IsReservedSection(section))
        return false;
    bool found = false;
    reader.ForEachLine([&](QStringView text, bool) {
        const IniLineReader::Line line = IniLineReader::Classify(Unterminated(text));
        found = line.kind == IniLineReader::Line::Kind::Section && line.name == section;
        return !found;
    });
    return found;
}

bool SettingsManager::ReadSession(const QString& section, const QString& password) {
    std::vector<SessionRecord> records;
    if (!ReadRecords(IniLineReader(FileName()), password, &section, records))
        return false;
    session_ = std::move(records.front());
    return true;
}

bool SettingsManager::ReadSessions(const QString& password, std::vector<SessionRecord>& sessions) {
    return ReadRecords(IniLineReader(FileName()), password, nullptr, sessions);
}

SettingsManager::Reserved SettingsManager::ReadReserved(const IniLineReader& reader, bool theme,
                                                        bool checkEntry) {
    Reserved found;
    const QString* section = nullptr;
    reader.ForEachLine([&](QStringView text, bool) {
        const IniLineReader::Line line = IniLineReader::Classify(Unterminated(text));
        if (line.kind == IniLineReader::Line::Kind::Section) {
            section = line.name == ThemeSection   ? &ThemeSection
                      : line.name == CheckSection ? &CheckSection
                                                  : nullptr;
        } else if (line.kind == IniLineReader::Line::Kind::Entry && section != nullptr) {
            // A section written twice reads as one, in which a key's first value counts.
            if (section == &ThemeSection && line.name == ThemeKey && !found.theme)
                found.theme = line.value.toString();
            if (section == &CheckSection && line.name == CheckKey && !found.checkEntry)
                found.checkEntry = line.value.toString();
        }
        return (theme && !found.theme) || (checkEntry && !found.checkEntry);
    });
    return found;
}

// The records are built as the file goes by: each field from the first value of its key in the
// section (a section written twice reads as one), the fields whose key never came from their
// defaults at the end. So no value is kept beyond its own line.
bool SettingsManager::ReadRecords(const IniLineReader& reader, const QString& password,
                                  const QString* only, std::vector<SessionRecord>& records) {
    std::optional<QString> checkEntry;
    const auto fits = [&] {
        const QString entry = checkEntry.value_or(CheckText);
        return password.isEmpty() ? entry == CheckText : Fits(entry, password);
    };
    // Without a password the texts are kept as they stand, which in a protected file would be
    // every enciphered value: whether the file is protected is known first. Under a password the
    // check entry is looked at where it comes, and a password that does not fit ends the pass.
    if (password.isEmpty()) {
        checkEntry = ReadReserved(reader, false, true).checkEntry;
        if (!fits())
            return false;
    }
    std::vector<SessionRecord> read;
    std::vector<std::bitset<SessionFields.size()>> seen;
    QHash<QString, std::size_t> index;
    std::optional<std::size_t> current;
    bool inCheckSection = false;
    bool refused = false;
    reader.ForEachLine([&](QStringView text, bool) {
        const IniLineReader::Line line = IniLineReader::Classify(Unterminated(text));
        if (line.kind == IniLineReader::Line::Kind::Entry && inCheckSection && !checkEntry &&
            line.name == CheckKey) {
            checkEntry = line.value.toString();
            refused = !fits();
            if (refused)
                return false;
        }
        if (line.kind == IniLineReader::Line::Kind::Section) {
            const QString name = line.name.toString();
            inCheckSection = name == CheckSection;
            current.reset();
            if (only ? name != *only : IsReservedSection(name))
                return true;
            auto found = index.constFind(name);
            if (found == index.cend()) {
                found = index.insert(name, read.size());
                read.emplace_back().name = name;
                seen.emplace_back();
            }
            current = *found;
        } else if (line.kind == IniLineReader::Line::Kind::Entry && current) {
            for (std::size_t field = 0; field < SessionFields.size(); ++field) {
                if (SessionFields[field].key == line.name) {
                    if (!seen[*current][field]) {
                        ReadField(field, line.value, password, read[*current]);
                        seen[*current][field] = true;
                    }
                    break;
                }
            }
        }
        return true;
    });
    if (refused || !fits())
        return false;
    // A section that is not there reads as a session of defaults, as its missing keys do.
    if (only && read.empty()) {
        read.emplace_back().name = *only;
        seen.emplace_back();
    }
    for (std::size_t record = 0; record < read.size(); ++record) {
        for (std::size_t field = 0; field < SessionFields.size(); ++field) {
            if (!seen[record][field])
                ReadField(field, std::nullopt, password, read[record]);
        }
    }
    records = std::move(read);
    return true;
}

bool SettingsManager::ReadRecord(const QString& section, const QString& password,
                                 SessionRecord& record) {
    if (password.isEmpty() ? Protected() : !PasswordFits(password))
        return false;
    record.name = section;
    for (std::size_t field = 0; field < SessionFields.size(); ++field)
        ReadField(field, ini_.Value(section, SessionFields[field].key), password, record);
    return true;
}

void SettingsManager::ReadField(std::size_t field, std::optional<QStringView> value,
                                const QString& password, SessionRecord& record) {
    const auto integer = [&](qint32 fallback) {
        return value ? IniLineReader::Integer(*value).value_or(fallback) : fallback;
    };
    std::visit(Overloaded{
                   [&](QString SessionRecord::*text) {
                       record.*text = ReadText(value, SessionFields[field].textDefault, password);
                   },
                   [&](bool SessionRecord::*flag) { record.*flag = integer(0) != 0; },
                   [&](qint32 SessionRecord::*number) {
                       record.*number = integer(SessionFields[field].numberDefault);
                   },
               },
               SessionFields[field].member);
}

QString SettingsManager::ReadText(std::optional<QStringView> value, const QString& fallback,
                                  const QString& password) {
    if (password.isEmpty())
        return value ? value->toString() : fallback;
    // A value the writer produced has 2048 digits, of which a reader limited to 2047 characters
    // sees all but the last. Anything else was edited by hand and would decipher to noise.
    if (!value || (value->size() != 2 * ValueBlockSize && value->size() != 2 * ValueBlockSize - 1))
        return fallback;
    return Decipher(*value, password, true).value_or(fallback);
}

void SettingsManager::WriteSession(const QString& section, const QString& password) {
    Change(password, [&] { StageSession(section, session_, password); });
}

void SettingsManager::WriteSessions(const std::vector<SessionRecord>& records,
                                    const QString& password) {
    Change(password, [&] {
        for (const SessionRecord& record : records)
            StageSession(record.name, record, password);
    });
}

void SettingsManager::StageSession(const QString& section, const SessionRecord& record,
                                   const QString& password) {
    if (!password.isEmpty() && HoldsNul(record))
        throw std::invalid_argument(NulRefusal({section}).toStdString());
    ini_.WriteString(CheckSection, CheckKey,
                     password.isEmpty() ? CheckText : EncryptValue(CheckText, password));
    for (const Field& field : SessionFields) {
        const QString value = std::visit(
            Overloaded{
                [&](QString SessionRecord::*text) {
                    return password.isEmpty() ? record.*text : EncryptValue(record.*text, password);
                },
                [&](bool SessionRecord::*flag) {
                    return record.*flag ? QStringLiteral("1") : QStringLiteral("0");
                },
                [&](qint32 SessionRecord::*number) { return QString::number(record.*number); },
            },
            field.member);
        ini_.WriteString(section, field.key, value);
    }
}

void SettingsManager::EraseSession(const QString& section) {
    Change([&] { ini_.EraseSection(section); });
}

void SettingsManager::Reencrypt(const QString& newPassword, const QString& oldPassword) {
    Change(oldPassword, [&] {
        std::vector<SessionRecord> records;
        QStringList unfit;
        QStringList withNul;
        for (const QString& section : ini_.Sections()) {
            if (IsReservedSection(section))
                continue;
            SessionRecord record;
            if (!ReadRecord(section, oldPassword, record))
                continue;
            if (!newPassword.isEmpty() && !FitsCodePage(record))
                unfit.append(section);
            if (!newPassword.isEmpty() && HoldsNul(record))
                withNul.append(section);
            records.push_back(std::move(record));
        }
        // Enciphered texts pass through the code page; what it cannot hold would turn into '?'
        // for good, a VNC password among them.
        if (!unfit.isEmpty())
            throw std::invalid_argument(
                QStringLiteral(
                    "A master password cannot be set while these sessions hold "
                    "characters that Windows-1252 cannot store: %1. Nothing was changed.")
                    .arg(unfit.join(QStringLiteral(", ")))
                    .toStdString());
        if (!withNul.isEmpty())
            throw std::invalid_argument(NulRefusal(withNul).toStdString());
        // The check entry is written even when there is no session yet, so that a file protected
        // before its first session is asked for its password at the next start.
        ini_.WriteString(CheckSection, CheckKey,
                         newPassword.isEmpty() ? CheckText : EncryptValue(CheckText, newPassword));
        for (const SessionRecord& record : records)
            StageSession(record.name, record, newPassword);
    });
}

bool SettingsManager::FitsCodePage(const SessionRecord& record) {
    return std::all_of(SessionFields.begin(), SessionFields.end(), [&](const Field& field) {
        const auto* text = std::get_if<QString SessionRecord::*>(&field.member);
        return text == nullptr || Windows1252::CanEncode(record.**text);
    });
}

bool SettingsManager::HoldsNul(const SessionRecord& record) {
    return std::any_of(SessionFields.begin(), SessionFields.end(), [&](const Field& field) {
        const auto* text = std::get_if<QString SessionRecord::*>(&field.member);
        return text != nullptr && (record.**text).contains(QChar(0));
    });
}

// An enciphered text ends at its first zero byte, so whatever follows a NUL would be lost.
QString SettingsManager::NulRefusal(const QStringList& sections) {
    return QStringLiteral("These sessions hold a NUL character, which an enciphered text cannot "
                          "hold: %1. Nothing was changed.")
        .arg(sections.join(QStringLiteral(", ")));
}

bool SettingsManager::MayWriteUnder(const QString& password) {
    const QStringList sections = ini_.Sections();
    const bool fresh = std::all_of(sections.begin(), sections.end(),
                                   [](const QString& section) { return section == ThemeSection; });
    // A file with no session and no check entry has nothing that a first password could strand.
    if (fresh)
        return true;
    return password.isEmpty() ? !Protected() : PasswordFits(password);
}

template <typename Stage> void SettingsManager::Change(Stage&& stage) {
    const SettingsLock lock(ini_.TargetPath(), lockTimeout_);
    // Read under the lock whatever the file's stamp says: the last writer may have been another
    // program a moment ago.
    ini_.Reload();
    try {
        stage();
        ini_.UpdateFile();
    } catch (...) {
        ini_.DiscardChanges();
        throw;
    }
}

template <typename Stage> void SettingsManager::Change(const QString& password, Stage&& stage) {
    Change([&] {
        if (!MayWriteUnder(password))
            throw SettingsChangedError(ini_.FileName());
        stage();
    });
}

const BlowfishCipher& SettingsManager::CipherFor(const QString& password) {
    if (!cipher_ || cipherPassword_ != password) {
        std::string key = Windows1252::Encode(password);
        auto cipher = std::make_unique<BlowfishCipher>();
        cipher->SetKey(reinterpret_cast<const std::uint8_t*>(key.data()),
                       static_cast<unsigned>(key.size()), BlowfishCipher::Block{});
        explicit_bzero(key.data(), key.size());
        cipher_ = std::move(cipher);
        cipherPassword_ = password;
    }
    return *cipher_;
}

QString SettingsManager::EncryptValue(const QString& text, const QString& password) {
    if (!Windows1252::CanEncode(text) || !Windows1252::CanEncode(password))
        throw std::invalid_argument(
            "A text or password to encipher holds characters that Windows-1252 cannot store");
    if (text.contains(QChar(0)))
        throw std::invalid_argument("A text to encipher holds a NUL character");
    std::string bytes = Windows1252::Encode(text);
    if (bytes.size() > static_cast<std::size_t>(MaxEncryptedTextBytes)) {
        explicit_bzero(bytes.data(), bytes.size());
        throw std::length_error("A text to encipher may take at most " +
                                std::to_string(MaxEncryptedTextBytes) + " bytes, not " +
                                std::to_string(bytes.size()));
    }
    // Random filler, so that neither the length of a text nor the equality of two texts shows in
    // the ciphertext.
    std::array<quint32, ValueBlockSize / 4> block;
    QRandomGenerator::system()->fillRange(block.data(), block.size());
    auto* raw = reinterpret_cast<std::uint8_t*>(block.data());
    std::memcpy(raw, bytes.data(), bytes.size());
    raw[bytes.size()] = 0;
    explicit_bzero(bytes.data(), bytes.size());

    const BlowfishCipher& cipher = CipherFor(password);
    cipher.Encrypt(raw, raw, ValueBlockSize, CipherMode::ECB);
    return QString::fromLatin1(BytesToHex(raw, ValueBlockSize));
}

QString SettingsManager::DecryptValue(QStringView hexText, const QString& password) {
    return *Decipher(hexText, password, false);
}

std::optional<QString> SettingsManager::Decipher(QStringView hexText, const QString& password,
                                                 bool strict) {
    const BlowfishCipher& cipher = CipherFor(password);
    // Only the blocks up to the one holding the terminating zero byte are deciphered: the rest is
    // filler that no reader looks at.
    constexpr std::size_t HexPerBlock = 2 * BlowfishCipher::BlockSize;
    std::string text;
    for (std::size_t block = 0; block < ValueBlockSize / BlowfishCipher::BlockSize; ++block) {
        std::array<char, HexPerBlock> hex{};
        for (std::size_t i = 0; i < HexPerBlock; ++i) {
            const auto at = static_cast<qsizetype>(block * HexPerBlock + i);
            if (at < hexText.size())
                hex[i] = Windows1252::EncodeChar(hexText[at].unicode());
        }
        // The last block of a value cut to 2047 digits lacks its final digit, which is filler.
        const bool lastOfCut = block + 1 == ValueBlockSize / BlowfishCipher::BlockSize &&
                               hexText.size() == 2 * ValueBlockSize - 1;
        if (strict && !std::all_of(hex.begin(), hex.end() - (lastOfCut ? 1 : 0), IsHexDigit))
            return std::nullopt;
        std::array<std::uint8_t, BlowfishCipher::BlockSize> bytes{};
        HexToBytes({hex.data(), hex.size()}, bytes.data(), bytes.size());
        cipher.Decrypt(bytes.data(), bytes.data(), BlowfishCipher::BlockSize, CipherMode::ECB);
        for (std::uint8_t byte : bytes) {
            if (byte == 0)
                return Windows1252::Decode(text);
            text.push_back(static_cast<char>(byte));
        }
    }
    return Windows1252::Decode(text);
}

void SettingsManager::ByteToHex(std::uint8_t byte, char* twoChars) {
    auto digit = [](int v) { return static_cast<char>(v <= 9 ? v + 48 : v + 55); };
    twoChars[0] = digit(byte >> 4);
    twoChars[1] = digit(byte & 0x0F);
}

std::uint8_t SettingsManager::HexToByte(std::string_view hex, std::size_t at) {
    unsigned value = 0;
    for (std::size_t i = at; i < at + 2 && i < hex.size() && IsHexDigit(hex[i]); ++i)
        value = value * 16 + static_cast<unsigned>(hex[i] <= '9' ? hex[i] - 48 : hex[i] - 55);
    return static_cast<std::uint8_t>(value);
}

std::string SettingsManager::BytesToHex(const std::uint8_t* bytes, std::size_t count) {
    std::string hex(2 * count, '\0');
    for (std::size_t i = 0; i < count; ++i)
        ByteToHex(bytes[i], hex.data() + 2 * i);
    return hex;
}

void SettingsManager::HexToBytes(std::string_view hex, std::uint8_t* bytes, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i)
        bytes[i] = HexToByte(hex, 2 * i);
}

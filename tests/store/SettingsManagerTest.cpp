#include "SettingsManager.h"

#include "BlowfishCipher.h"
#include "IniFileError.h"
#include "SettingsChangedError.h"
#include "SettingsLock.h"
#include "TempFiles.h"
#include "Windows1252.h"

#include <QFile>
#include <QRegularExpression>
#include <chrono>
#include <csignal>
#include <functional>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

const QString A = QStringLiteral("first Pässword");
const QString B = QStringLiteral("second");

SessionRecord FullSession(const QString& tag) {
    SessionRecord r;
    r.host = u"host-"_qs + tag + u":5901"_qs;
    r.repeater = u"repeater-"_qs + tag;
    r.idNumber = u"ID:123456789"_qs;
    r.useRepeater = true;
    r.encryptionPlugin = u"plugin.dsm"_qs;
    r.useEncryption = true;
    r.user = u"Jörg "_qs + tag;
    r.password = u" pw with blanks "_qs;
    r.encoder = u"tight"_qs;
    r.viewOnly = true;
    r.cursorType = 3;
    r.disableClipboard = true;
    r.alternativeKeybaord = true;
    r.notification = u"Hallo “Team” €"_qs;
    r.throughSsh = true;
    r.sshGateway = u"alice@gateway-"_qs + tag + u":2222"_qs;
    r.group = u"Berlin/Floor 2 ä"_qs;
    r.keyboardGrab = true;
    r.scaling = 2;
    r.hostKey = u"F9"_qs;
    r.jpegQuality = 4;
    r.compressLevel = 9;
    return r;
}

class SettingsManagerTest : public TempFiles {
protected:
    QString File() const { return PathOf(u"corvisto-manager.INI"_qs); }

    void Write(const QString& section, const SessionRecord& record, const QString& password) {
        SettingsManager m(File());
        m.Session() = record;
        m.WriteSession(section, password);
    }

    std::optional<SessionRecord> Read(const QString& section, const QString& password) {
        SettingsManager m(File());
        if (!m.ReadSession(section, password))
            return std::nullopt;
        return m.Session();
    }

    static SessionRecord Named(SessionRecord r, const QString& name) {
        r.name = name;
        return r;
    }

    // A first password is refused, naming the session that stands in its way and not the other,
    // and the file stays as it was.
    void ExpectFirstPasswordRefused(const std::string& named, const std::string& notNamed) {
        const QByteArray before = ReadBytes(File());
        try {
            SettingsManager(File()).Reencrypt(A, {});
            ADD_FAILURE() << "the file was protected";
        } catch (const std::invalid_argument& error) {
            EXPECT_NE(std::string(error.what()).find(named), std::string::npos) << error.what();
            EXPECT_EQ(std::string(error.what()).find(notNamed), std::string::npos) << error.what();
        }
        EXPECT_EQ(ReadBytes(File()), before);
    }
};

TEST(SettingsHex, ConvertsBytesAndDigitsByTheFileFormatsRules) {
    const std::pair<std::uint8_t, const char*> bytes[] = {{0x00, "00"}, {0x09, "09"}, {0x0A, "0A"},
                                                          {0x9F, "9F"}, {0xA5, "A5"}, {0xFF, "FF"}};
    for (const auto& [byte, hex] : bytes) {
        char out[2];
        SettingsManager::ByteToHex(byte, out);
        EXPECT_EQ(std::string(out, 2), hex);
        EXPECT_EQ(SettingsManager::HexToByte(hex, 0), byte);
    }
    // Decoding stops at the first character that is not 0-9 or A-F and keeps what it has.
    const std::pair<const char*, std::uint8_t> digits[] = {
        {"a1", 0x00},                                          // lowercase is no digit
        {"1a", 0x01}, {"G7", 0x00}, {"7G", 0x07}, {"F", 0x0F}, // the end counts as a non-digit
        {"", 0x00},   {"1 ", 0x01},
    };
    for (const auto& [hex, byte] : digits) {
        SCOPED_TRACE(hex);
        EXPECT_EQ(SettingsManager::HexToByte(hex, 0), byte);
    }
    const std::uint8_t block[] = {0x01, 0xAB, 0xFF};
    EXPECT_EQ(SettingsManager::BytesToHex(block, 3), "01ABFF");
    std::uint8_t back[4] = {9, 9, 9, 9};
    SettingsManager::HexToBytes("01ABF", back, 4);
    EXPECT_EQ(back[0], 0x01);
    EXPECT_EQ(back[1], 0xAB);
    EXPECT_EQ(back[2], 0x0F);
    EXPECT_EQ(back[3], 0x00);
}

TEST(SettingsFileName, ReplacesOrAppendsTheExtension) {
    EXPECT_EQ(SettingsManager::FileNameFor(u"/opt/cm/corvisto-manager"_qs),
              u"/opt/cm/corvisto-manager.INI"_qs);
    EXPECT_EQ(SettingsManager::FileNameFor(u"/opt/cm/manager.exe"_qs), u"/opt/cm/manager.INI"_qs);
    EXPECT_EQ(SettingsManager::FileNameFor(u"/opt/cm.d/manager"_qs), u"/opt/cm.d/manager.INI"_qs);
}

TEST_F(SettingsManagerTest, ANewInstallationHasDefaultsAndNoSessions) {
    SettingsManager m(File());
    EXPECT_EQ(m.ReadTheme(), u"Windows10"_qs);
    EXPECT_FALSE(m.IsProtected());
    QStringList sections{u"stale"_qs};
    m.ListSections(sections);
    EXPECT_TRUE(sections.isEmpty());
    EXPECT_EQ(m.Session(), SessionRecord{});
    EXPECT_FALSE(QFile::exists(File())) << "reading must not create the file";
}

TEST_F(SettingsManagerTest, UnprotectedSessionsRoundTripInPlainText) {
    Write(u"abc"_qs, FullSession(u"1"_qs), {});
    Write(u"ABC"_qs, SessionRecord{}, {}); // a different session: names are case-sensitive
    SettingsManager m(File());
    m.WriteTheme(u"Glossy"_qs);

    EXPECT_EQ(Read(u"abc"_qs, {}), Named(FullSession(u"1"_qs), u"abc"_qs));
    EXPECT_EQ(Read(u"ABC"_qs, {}), Named(SessionRecord{}, u"ABC"_qs));
    EXPECT_EQ(Read(u"abc"_qs, A), std::nullopt) << "a password never reads an unprotected file";
    EXPECT_EQ(m.ReadTheme(), u"Glossy"_qs);
    QStringList sections;
    m.ListSections(sections);
    EXPECT_EQ(sections, (QStringList{u"CorvistoViewer"_qs, u"abc"_qs, u"ABC"_qs, u"theme"_qs}));

    const QByteArray text = ReadBytes(File());
    EXPECT_TRUE(
        text.startsWith("[CorvistoViewer]\r\ne=CorvistoChk\r\n[abc]\r\nhost=host-1:5901\r\n"
                        "repeater=repeater-1\r\nidNumber=ID:123456789\r\n"
                        "encryptionPlugin=plugin.dsm\r\nuseEncryption=1\r\nuser=J\xF6rg 1\r\n"
                        "password=\" pw with blanks \"\r\nencoder=tight\r\nviewOnly=1\r\n"
                        "cursorType=3\r\ndisableClipboard=1\r\nalternativeKeybaord=1\r\n"
                        "notification=Hallo \x93Team\x94 \x80\r\n"
                        "useRepeater=1\r\nthroughSsh=1\r\nsshGateway=alice@gateway-1:2222\r\n"
                        "group=Berlin/Floor 2 \xE4\r\n"
                        "keyboardGrab=1\r\nscaling=2\r\nhostKey=F9\r\njpegQuality=4\r\n"
                        "compressLevel=9\r\n[ABC]\r\n"))
        << text.toStdString();
}

TEST_F(SettingsManagerTest, ReadsAHandWrittenFileOfTheWindowsBuild) {
    const QString copy = File();
    WriteBytes(copy, ReadBytes(QStringLiteral(CORVISTO_TEST_DATA "/handwritten.INI")));
    SettingsManager m(copy);
    EXPECT_EQ(m.ReadTheme(), u"Glossy"_qs);
    EXPECT_FALSE(m.IsProtected());
    QStringList sections;
    m.ListSections(sections);
    const QString name = u"Büro € PC"_qs;
    EXPECT_EQ(sections, (QStringList{u"theme"_qs, u"CorvistoViewer"_qs, name, u"Only host"_qs,
                                     u"Bad numbers"_qs}));

    SessionRecord expected;
    expected.name = name;
    expected.host = u"192.168.10.20:5901"_qs;
    expected.encryptionPlugin = u"SecureVNCPlugin.dsm"_qs;
    expected.useEncryption = true;
    expected.user = u"Jörg"_qs;
    expected.password = u"s3cret"_qs;
    expected.encoder = u"tight"_qs;
    expected.cursorType = 3;
    expected.disableClipboard = true; // stored as 2
    expected.alternativeKeybaord = true;
    expected.notification = u"Hallo “Team”"_qs;
    EXPECT_EQ(Read(name, {}), expected);

    SessionRecord onlyHost;
    onlyHost.name = u"Only host"_qs;
    onlyHost.host = u"build-server"_qs;
    onlyHost.encoder = u"video"_qs;
    onlyHost.cursorType = 2;
    EXPECT_EQ(Read(u"Only host"_qs, {}), onlyHost);

    const std::optional<SessionRecord> bad = Read(u"Bad numbers"_qs, {});
    ASSERT_TRUE(bad);
    EXPECT_EQ(bad->cursorType, 2);
    EXPECT_FALSE(bad->viewOnly);
}

TEST_F(SettingsManagerTest, ProtectedSessionsShowOnlyHexForTextsAndRoundTrip) {
    Write(u"s"_qs, FullSession(u"1"_qs), A);
    Write(u"empty"_qs, SessionRecord{}, A);

    SettingsManager m(File());
    EXPECT_TRUE(m.IsProtected());
    EXPECT_TRUE(m.CheckPassword(A));
    EXPECT_FALSE(m.CheckPassword(u"first pässword"_qs)) << "letter case matters";
    EXPECT_FALSE(m.CheckPassword({}));
    EXPECT_EQ(Read(u"s"_qs, A), Named(FullSession(u"1"_qs), u"s"_qs));
    EXPECT_EQ(Read(u"empty"_qs, A), Named(SessionRecord{}, u"empty"_qs));

    IniFile ini(File());
    ini.Refresh();
    const QRegularExpression cipherText(QStringLiteral("^[0-9A-F]{2048}$"));
    for (const QString& section : {u"s"_qs, u"empty"_qs}) {
        for (const char16_t* key :
             {u"host", u"repeater", u"idNumber", u"encryptionPlugin", u"user", u"password",
              u"encoder", u"notification", u"sshGateway", u"group"}) {
            SCOPED_TRACE(QString::fromUtf16(key).toStdString());
            EXPECT_TRUE(cipherText.match(ini.Value(section, QString::fromUtf16(key))->toString())
                            .hasMatch());
        }
    }
    EXPECT_TRUE(cipherText.match(ini.Value(u"CorvistoViewer"_qs, u"e"_qs)->toString()).hasMatch());
    EXPECT_EQ(ini.Value(u"s"_qs, u"cursorType"_qs), u"3"_qs);
    for (const char16_t* key : {u"useEncryption", u"viewOnly", u"disableClipboard",
                                u"alternativeKeybaord", u"useRepeater", u"throughSsh"})
        EXPECT_EQ(ini.Value(u"s"_qs, QString::fromUtf16(key)), u"1"_qs);
}

TEST_F(SettingsManagerTest, AWrongPasswordReadsNothingAndLeavesTheBuffer) {
    Write(u"s"_qs, FullSession(u"1"_qs), A);
    SettingsManager m(File());
    for (const QString& wrong : {QString(), B, A.toUpper()}) {
        EXPECT_FALSE(m.ReadSession(u"s"_qs, wrong));
        EXPECT_EQ(m.Session(), SessionRecord{});
    }
}

// Bytes this process has read from files so far.
long long BytesRead() {
    QFile io(u"/proc/self/io"_qs);
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : io.readAll().split('\n'))
        if (line.startsWith("rchar:"))
            return line.mid(6).trimmed().toLongLong();
    return -1;
}

// What the password prompt needs is near the file's start: the style and the check entry are read
// without reading the sessions behind them, however many megabytes those are.
TEST_F(SettingsManagerTest, TheStyleAndTheCheckEntryAreReadWithoutTheSessionsBehindThem) {
    Write(u"first"_qs, FullSession(u"1"_qs), A);
    SettingsManager(File()).WriteTheme(u"Glossy"_qs);
    QByteArray sessions;
    const QByteArray digits(2048, 'A');
    for (int i = 0; sessions.size() < 32 * 1024 * 1024; ++i)
        sessions +=
            "[s" + QByteArray::number(i) + "]\r\nhost=" + digits + "\r\nuser=" + digits + "\r\n";
    // The style after the first session, as a style chosen later is written.
    const QByteArray head = ReadBytes(File());
    WriteBytes(File(), head + sessions);
    SettingsManager m(File());
    struct Row {
        const char* what;
        std::function<bool()> read;
    } rows[] = {
        {"the style", [&] { return m.ReadTheme() == u"Glossy"_qs; }},
        {"whether a password protects the file", [&] { return m.IsProtected(); }},
        {"whether a password fits", [&] { return m.CheckPassword(A); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const long long before = BytesRead();
        EXPECT_TRUE(row.read());
        EXPECT_LT(BytesRead() - before, 4 * 1024 * 1024) << "of a file of " << sessions.size();
    }
}

// The sessions are read in one pass over the file, each as ReadSession reads it: a section
// written twice is one, in which a key's first value counts; a value's quotes and blanks, a
// number's notation and a missing key read as they do there.
TEST_F(SettingsManagerTest, AllSessionsReadInOnePassAsEachReadsAlone) {
    const QByteArray plain = "; a comment before any section\r\n"
                             "host=not in any section\r\n"
                             "[one]\r\n"
                             "host=first\r\n"
                             "user=u1\r\n"
                             "[theme]\r\n"
                             "theme=Glossy\r\n"
                             "[two]\r\n"
                             "host=two\r\n"
                             "[one]\r\n"
                             "host=second block\r\n"
                             "password=from the second block\r\n"
                             "[CorvistoViewer]\r\n"
                             "e=CorvistoChk\r\n"
                             "[ three ]\r\n"
                             "viewOnly = 1\r\n"
                             "cursorType=0x3\r\n"
                             "encoder=\" tight \"\r\n"
                             "useEncryption=99999999999\r\n";
    WriteBytes(File(), plain);
    SettingsManager m(File());
    std::vector<SessionRecord> sessions;
    ASSERT_TRUE(m.ReadSessions({}, sessions));
    ASSERT_EQ(sessions.size(), 3u);
    EXPECT_EQ(sessions[0].name, u"one"_qs);
    EXPECT_EQ(sessions[0].host, u"first"_qs);
    EXPECT_EQ(sessions[0].password, u"from the second block"_qs);
    EXPECT_EQ(sessions[1].name, u"two"_qs);
    EXPECT_EQ(sessions[2].name, u"three"_qs);
    EXPECT_TRUE(sessions[2].viewOnly);
    EXPECT_EQ(sessions[2].cursorType, 3);
    EXPECT_EQ(sessions[2].encoder, u" tight "_qs);
    EXPECT_FALSE(sessions[2].useEncryption) << "a number beyond 32 bits reads as the default";
    EXPECT_EQ(sessions[1].encoder, u"video"_qs) << "a missing key's default";
    EXPECT_EQ(sessions[1].cursorType, 2);
    for (const SessionRecord& session : sessions)
        EXPECT_EQ(Read(session.name, {}), session) << session.name.toStdString();

    // Under a password, with a block added by hand after the check entry, whose values come too
    // late to count, as a file protected by another program may have it.
    m.Reencrypt(A, {});
    WriteBytes(File(), ReadBytes(File()) +
                           "[two]\r\nuser=" + m.EncryptValue(u"late"_qs, A).toLatin1() + "\r\n");
    std::vector<SessionRecord> protectedSessions;
    ASSERT_TRUE(m.ReadSessions(A, protectedSessions));
    EXPECT_EQ(protectedSessions, sessions) << "every value survives the cipher";
    for (const SessionRecord& session : protectedSessions)
        EXPECT_EQ(Read(session.name, A), session) << session.name.toStdString();

    const std::vector<SessionRecord> before = protectedSessions;
    for (const QString& wrong : {QString(), B}) {
        EXPECT_FALSE(m.ReadSessions(wrong, protectedSessions));
        EXPECT_EQ(protectedSessions, before) << "a refused read leaves the list alone";
    }
}

TEST_F(SettingsManagerTest, EnciphersUpTo1015BytesWithRandomFiller) {
    SettingsManager m(File());
    const QString longest = QString(1014, u'x') + u'€'; // 1015 bytes in the code page
    EXPECT_EQ(m.DecryptValue(m.EncryptValue(longest, A), A), longest);
    EXPECT_EQ(m.DecryptValue(m.EncryptValue({}, A), A), QString());
    EXPECT_THROW(m.EncryptValue(longest + u'x', A), std::length_error);
    EXPECT_NE(m.EncryptValue(u"same"_qs, A), m.EncryptValue(u"same"_qs, A));

    // A reader limited to 2047 characters drops the last digit; a 1015-byte text survives that.
    const QString cut = m.EncryptValue(longest, A).chopped(1);
    EXPECT_EQ(m.DecryptValue(cut, A), longest);

    // Written in full, the longest text also reads back through the file.
    SessionRecord r;
    r.notification = longest;
    Write(u"long"_qs, r, A);
    EXPECT_EQ(Read(u"long"_qs, A)->notification, longest);
}

TEST_F(SettingsManagerTest, DecipheringTreatsLowercaseLettersAsNonDigits) {
    SettingsManager m(File());
    const QString upper = m.EncryptValue(u"Hello"_qs, A);
    const std::string lower = upper.toLower().toStdString();

    // What the lowercase text decodes to by the rules, deciphered with the cipher directly.
    std::uint8_t block[1024];
    for (std::size_t i = 0; i < 1024; ++i) {
        const char hi = lower[2 * i];
        const char lo = lower[2 * i + 1];
        const bool hiDigit = hi >= '0' && hi <= '9';
        const bool loDigit = lo >= '0' && lo <= '9';
        block[i] = static_cast<std::uint8_t>(!hiDigit  ? 0
                                             : loDigit ? (hi - '0') * 16 + (lo - '0')
                                                       : hi - '0');
    }
    BlowfishCipher cipher;
    const std::string key = Windows1252::Encode(A);
    cipher.SetKey(reinterpret_cast<const std::uint8_t*>(key.data()),
                  static_cast<unsigned>(key.size()), {});
    cipher.Decrypt(block, block, 1024, CipherMode::ECB);
    const std::string plain(reinterpret_cast<const char*>(block),
                            strnlen(reinterpret_cast<const char*>(block), 1024));
    EXPECT_EQ(m.DecryptValue(QString::fromStdString(lower), A), Windows1252::Decode(plain));
    EXPECT_NE(m.DecryptValue(QString::fromStdString(lower), A), u"Hello"_qs);
}

TEST_F(SettingsManagerTest, MalformedProtectedTextsReadAsTheirDefaults) {
    Write(u"s"_qs, FullSession(u"1"_qs), A);
    {
        SettingsManager m(File());
        IniFile ini(File());
        ini.Refresh();
        const QString host = ini.Value(u"s"_qs, u"host"_qs)->toString();
        ini.WriteString(u"s"_qs, u"host"_qs, host.left(100));      // cut short by hand
        ini.WriteString(u"s"_qs, u"user"_qs, u"plain text"_qs);    // not hex at all
        ini.WriteString(u"s"_qs, u"encoder"_qs, host.toLower());   // lowercase digits
        ini.WriteString(u"s"_qs, u"password"_qs, host.chopped(1)); // what a 2047-limit reader sees
        ini.WriteString(u"partial"_qs, u"host"_qs, m.EncryptValue(u"only"_qs, A));
        ini.UpdateFile();
    }
    const std::optional<SessionRecord> r = Read(u"s"_qs, A);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->host, QString());
    EXPECT_EQ(r->user, QString());
    EXPECT_EQ(r->encoder, u"video"_qs);
    EXPECT_EQ(r->password, u"host-1:5901"_qs);
    EXPECT_EQ(r->repeater, u"repeater-1"_qs);

    SessionRecord partial;
    partial.name = u"partial"_qs;
    partial.host = u"only"_qs;
    partial.encoder = u"video"_qs;
    partial.cursorType = 2;
    EXPECT_EQ(Read(u"partial"_qs, A), partial);
}

TEST_F(SettingsManagerTest, ReencryptCarriesEverySessionFromNoneToAToB) {
    Write(u"one"_qs, FullSession(u"1"_qs), {});
    Write(u"two"_qs, SessionRecord{}, {});
    SettingsManager(File()).WriteTheme(u"Tablet Light"_qs);

    SettingsManager(File()).Reencrypt(A, {});
    {
        SettingsManager m(File());
        EXPECT_TRUE(m.IsProtected());
        EXPECT_EQ(m.ReadTheme(), u"Tablet Light"_qs);
    }
    EXPECT_EQ(Read(u"one"_qs, A), Named(FullSession(u"1"_qs), u"one"_qs));
    EXPECT_EQ(Read(u"two"_qs, A), Named(SessionRecord{}, u"two"_qs));
    EXPECT_EQ(Read(u"one"_qs, {}), std::nullopt);

    SettingsManager(File()).Reencrypt(B, A);
    {
        SettingsManager m(File());
        EXPECT_FALSE(m.CheckPassword(A));
        EXPECT_TRUE(m.CheckPassword(B));
        EXPECT_EQ(m.ReadTheme(), u"Tablet Light"_qs);
    }
    EXPECT_EQ(Read(u"one"_qs, B), Named(FullSession(u"1"_qs), u"one"_qs));
    EXPECT_EQ(Read(u"two"_qs, B), Named(SessionRecord{}, u"two"_qs));

    SettingsManager(File()).Reencrypt(B, B); // the same password again is allowed
    EXPECT_EQ(Read(u"one"_qs, B), Named(FullSession(u"1"_qs), u"one"_qs));
}

TEST_F(SettingsManagerTest, ReencryptWithAWrongOldPasswordChangesNoByte) {
    Write(u"one"_qs, FullSession(u"1"_qs), A);
    const QByteArray before = ReadBytes(File());
    for (const QString& wrong : {QString(), B}) {
        EXPECT_THROW(SettingsManager(File()).Reencrypt(u"new"_qs, wrong), SettingsChangedError);
        EXPECT_EQ(ReadBytes(File()), before);
    }
}

TEST_F(SettingsManagerTest, APasswordSetBeforeTheFirstSessionProtectsTheFile) {
    SettingsManager(File()).WriteTheme(u"Glossy"_qs);
    SettingsManager(File()).Reencrypt(A, {});
    SettingsManager m(File());
    EXPECT_TRUE(m.IsProtected());
    EXPECT_TRUE(m.CheckPassword(A));
    EXPECT_EQ(m.ReadTheme(), u"Glossy"_qs);
}

TEST_F(SettingsManagerTest, EraseSessionKeepsTheReservedSections) {
    Write(u"only"_qs, FullSession(u"1"_qs), {});
    SettingsManager m(File());
    m.WriteTheme(u"Glossy"_qs);
    m.EraseSession(u"only"_qs);
    QStringList sections;
    m.ListSections(sections);
    EXPECT_EQ(sections, (QStringList{u"CorvistoViewer"_qs, u"theme"_qs}));
}

TEST_F(SettingsManagerTest, ManagersSeeEachOthersWritesAtOnce) {
    SettingsManager reader(File());
    EXPECT_EQ(reader.ReadTheme(), u"Windows10"_qs);
    SettingsManager(File()).WriteTheme(u"Glossy"_qs);
    EXPECT_EQ(reader.ReadTheme(), u"Glossy"_qs);
    Write(u"s"_qs, FullSession(u"1"_qs), {});
    EXPECT_TRUE(reader.ReadSession(u"s"_qs, {}));
    EXPECT_EQ(reader.Session().host, u"host-1:5901"_qs);
}

TEST_F(SettingsManagerTest, ASessionThatCannotBeStoredLeavesTheFileAsItWas) {
    Write(u"s"_qs, FullSession(u"1"_qs), A);
    const QByteArray before = ReadBytes(File());
    SettingsManager m(File());
    m.Session() = FullSession(u"2"_qs);
    EXPECT_THROW(m.WriteSession(u"bad\nname"_qs, A), std::invalid_argument);
    m.Session().notification = QString(1016, u'x');
    EXPECT_THROW(m.WriteSession(u"s"_qs, A), std::length_error);
    EXPECT_EQ(ReadBytes(File()), before);
    EXPECT_TRUE(m.ReadSession(u"s"_qs, A)) << "the manager still sees the file as it is";
    EXPECT_EQ(m.Session(), Named(FullSession(u"1"_qs), u"s"_qs));
}

// Many sessions at once (an import) are one replacement of the file: all of them or none.
TEST_F(SettingsManagerTest, ManySessionsAreWrittenTogetherOrNotAtAll) {
    Write(u"kept"_qs, FullSession(u"0"_qs), A);
    std::vector<SessionRecord> records;
    for (const QString& name : {u"one"_qs, u"kept"_qs, u"two"_qs})
        records.push_back(Named(FullSession(name), name));
    records.back().notification = QString(1016, u'x'); // beyond what a block holds
    const QByteArray before = ReadBytes(File());
    SettingsManager m(File());
    EXPECT_THROW(m.WriteSessions(records, A), std::length_error);
    EXPECT_EQ(ReadBytes(File()), before) << "the records before the bad one are not written";

    records.back().notification = u"fine"_qs;
    m.WriteSessions(records, A);
    QStringList sections;
    m.ListSections(sections);
    EXPECT_EQ(sections, (QStringList{u"CorvistoViewer"_qs, u"kept"_qs, u"one"_qs, u"two"_qs}))
        << "a name that exists keeps its place in the file";
    for (const SessionRecord& record : records)
        EXPECT_EQ(Read(record.name, A), record);
    EXPECT_THROW(m.WriteSessions(records, B), SettingsChangedError);
}

TEST_F(SettingsManagerTest, AStrayByteInTheFileChangesNoOtherText) {
    SessionRecord office;
    office.password = u"Pä$$wörd€"_qs;
    Write(u"Büro € PC"_qs, office, {});
    QFile file(File());
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write("; caf\xE9\r\n");
    file.close();

    auto expectWhole = [&](const QStringList& sectionsExpected) {
        SettingsManager m(File());
        QStringList sections;
        m.ListSections(sections);
        EXPECT_EQ(sections, sectionsExpected);
        ASSERT_TRUE(m.ReadSession(u"Büro € PC"_qs, {}));
        EXPECT_EQ(m.Session().password, u"Pä$$wörd€"_qs);
    };
    expectWhole({u"CorvistoViewer"_qs, u"Büro € PC"_qs});
    SettingsManager(File()).WriteTheme(u"Glossy"_qs); // a write must not make a misreading stick
    expectWhole({u"CorvistoViewer"_qs, u"Büro € PC"_qs, u"theme"_qs});
}

// "Ã©" in Windows-1252 is the UTF-8 of "é": choosing a style must not change a stored password.
TEST_F(SettingsManagerTest, APasswordThatLooksLikeUtf8SurvivesTheNextWrite) {
    SessionRecord record;
    record.password = u"Ã©"_qs;
    Write(u"s"_qs, record, {});
    SettingsManager(File()).WriteTheme(u"Glossy"_qs);
    ASSERT_TRUE(Read(u"s"_qs, {}));
    EXPECT_EQ(Read(u"s"_qs, {})->password, u"Ã©"_qs);
}

// The value block ends at its first zero byte: a NUL that a hand edit put into a plain value would
// cut the text there for good once it is enciphered.
TEST_F(SettingsManagerTest, ANulInATextToEncipherIsRefusedNamingTheSession) {
    WriteBytes(File(), "[CorvistoViewer]\r\ne=CorvistoChk\r\n[Office]\r\nhost=h\r\n"
                       "password=secret\r" +
                           QByteArray(1, '\0') + "x\r\n[plain]\r\nhost=h2\r\n");
    ASSERT_EQ(Read(u"Office"_qs, {})->password, u"secret\r"_qs + QChar(0) + u"x"_qs);
    ExpectFirstPasswordRefused("Office", "plain");

    SettingsManager(File()).EraseSession(u"Office"_qs);
    SettingsManager(File()).Reencrypt(A, {});
    const QByteArray protectedBefore = ReadBytes(File());
    SessionRecord record;
    record.user = u"a"_qs + QChar(0) + u"b"_qs;
    SettingsManager m(File());
    m.Session() = record;
    try {
        m.WriteSession(u"New one"_qs, A);
        ADD_FAILURE() << "the session was written";
    } catch (const std::invalid_argument& error) {
        EXPECT_NE(std::string(error.what()).find("New one"), std::string::npos) << error.what();
    }
    EXPECT_EQ(ReadBytes(File()), protectedBefore);
}

TEST_F(SettingsManagerTest, TwoProcessesWritingAtOnceLoseNoSession) {
    constexpr int PerProcess = 150;
    SettingsManager(File()).Reencrypt(A, {});
    int start[2];
    ASSERT_EQ(pipe(start), 0);
    pid_t children[2];
    for (int c = 0; c < 2; ++c) {
        children[c] = fork();
        ASSERT_GE(children[c], 0);
        if (children[c] == 0) {
            ::close(start[1]);
            char go;
            (void)!::read(start[0], &go, 1); // both begin when the parent closes the pipe
            try {
                for (int i = 0; i < PerProcess; ++i) {
                    SettingsManager m(File());
                    m.Session() = FullSession(QString::number(i));
                    m.WriteSession(u"writer %1 session %2"_qs.arg(c).arg(i), A);
                }
            } catch (const std::exception&) {
                _exit(1);
            }
            _exit(0);
        }
    }
    ::close(start[0]);
    ::close(start[1]);
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

    SettingsManager m(File());
    EXPECT_TRUE(m.CheckPassword(A));
    QStringList sections;
    m.ListSections(sections);
    EXPECT_EQ(sections.size(), 2 * PerProcess + 1);
    for (int c = 0; c < 2; ++c) {
        for (int i = 0; i < PerProcess; ++i) {
            const QString name = u"writer %1 session %2"_qs.arg(c).arg(i);
            ASSERT_TRUE(m.ReadSession(name, A)) << name.toStdString();
            ASSERT_EQ(m.Session(), Named(FullSession(QString::number(i)), name));
        }
    }
}

// Copy "mine" started under one password; another copy of the program then changed the protection
// of the file. Whatever mine writes under its old password would strand the other's sessions.
TEST_F(SettingsManagerTest, AWriteUnderAPasswordThatNoLongerFitsIsRefused) {
    struct Row {
        const char* why;
        QString mine;   // the password mine started with
        QString theirs; // the password the other copy set
    };
    const Row rows[] = {
        {"the other copy set a first password", {}, A},
        {"the other copy changed the password", A, B},
        {"the other copy removed the password", A, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        QFile::remove(File());
        Write(u"older"_qs, FullSession(u"1"_qs), row.mine);
        SettingsManager(File()).Reencrypt(row.theirs, row.mine);
        const QByteArray before = ReadBytes(File());

        SettingsManager mine(File());
        mine.Session() = FullSession(u"2"_qs);
        try {
            mine.WriteSession(u"newer"_qs, row.mine);
            ADD_FAILURE() << "the write went through";
        } catch (const SettingsChangedError& error) {
            EXPECT_STREQ(error.what(), "The settings file was protected or its master password "
                                       "changed by another program; restart to use it");
        }
        EXPECT_THROW(mine.Reencrypt(u"third"_qs, row.mine), SettingsChangedError);
        EXPECT_EQ(ReadBytes(File()), before);
        EXPECT_EQ(Read(u"older"_qs, row.theirs), Named(FullSession(u"1"_qs), u"older"_qs));
    }
}

TEST_F(SettingsManagerTest, AWriterThatCannotGetTheLockChangesNothingAndNamesTheFile) {
    Write(u"s"_qs, FullSession(u"1"_qs), {});
    const QByteArray before = ReadBytes(File());
    int held[2];
    int release[2];
    ASSERT_EQ(pipe(held), 0);
    ASSERT_EQ(pipe(release), 0);
    const pid_t holder = fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        ::close(release[1]);
        const SettingsLock lock(File());
        (void)!::write(held[1], "y", 1);
        char ignored;
        (void)!::read(release[0], &ignored, 1);
        _exit(0);
    }
    ::close(release[0]);
    char ignored;
    ASSERT_EQ(::read(held[0], &ignored, 1), 1);

    SettingsManager m(File());
    // The holder keeps the lock until it is told to let go, so a longer wait would end the same.
    m.SetLockTimeout(std::chrono::milliseconds(300));
    m.Session() = FullSession(u"2"_qs);
    try {
        m.WriteSession(u"s"_qs, {});
        ADD_FAILURE() << "the write went through";
    } catch (const IniFileError& error) {
        EXPECT_NE(std::string(error.what()).find(File().toStdString()), std::string::npos)
            << error.what();
    }
    EXPECT_EQ(ReadBytes(File()), before);

    ::close(release[1]);
    ASSERT_EQ(waitpid(holder, nullptr, 0), holder);
    m.WriteSession(u"s"_qs, {}); // the lock of a writer that went is free again
    EXPECT_EQ(Read(u"s"_qs, {}), Named(FullSession(u"2"_qs), u"s"_qs));
}

// Enciphered texts pass through Windows-1252: what it cannot hold would come back as '?', and a
// password would become a different key.
TEST_F(SettingsManagerTest, TextsWindows1252CannotHoldAreRefusedUnderAPassword) {
    SessionRecord polish;
    polish.user = u"Łukasz"_qs;
    polish.password = u"пароль"_qs;
    Write(u"Kraków"_qs, polish, {}); // without a password every text is stored as it is
    Write(u"plain"_qs, FullSession(u"1"_qs), {});
    EXPECT_EQ(Read(u"Kraków"_qs, {}), Named(polish, u"Kraków"_qs));
    const QByteArray before = ReadBytes(File());
    ExpectFirstPasswordRefused("Kraków", "plain");

    SettingsManager m(File());
    EXPECT_THROW(m.Reencrypt(u"пароль"_qs, {}), std::invalid_argument);
    EXPECT_EQ(ReadBytes(File()), before);
    m.EraseSession(u"Kraków"_qs);
    m.Reencrypt(A, {});
    const QByteArray protectedBefore = ReadBytes(File());
    m.Session() = polish;
    EXPECT_THROW(m.WriteSession(u"Kraków"_qs, A), std::invalid_argument);
    EXPECT_EQ(ReadBytes(File()), protectedBefore);
}

// Re-enciphering is where a half-written file would cost the most: some sessions under one password
// and some under the other could never all be read again.
class ReencryptFailureTest : public SettingsManagerTest {
protected:
    static constexpr int Sessions = 300;

    void SetUp() override {
        SettingsManager m(File());
        for (int i = 0; i < Sessions; ++i) {
            m.Session() = FullSession(QString::number(i));
            m.WriteSession(u"session "_qs + QString::number(i), {});
        }
        m.Reencrypt(A, {});
    }

    // Every session reads whole under exactly one of the two passwords.
    void ExpectWholeUnderOneOf(const QString& first, const QString& second) {
        SettingsManager m(File());
        const bool underFirst = m.CheckPassword(first);
        ASSERT_NE(underFirst, m.CheckPassword(second));
        const QString password = underFirst ? first : second;
        for (int i = 0; i < Sessions; ++i) {
            const QString name = u"session "_qs + QString::number(i);
            ASSERT_TRUE(m.ReadSession(name, password));
            ASSERT_EQ(m.Session(), Named(FullSession(QString::number(i)), name));
        }
    }
};

TEST_F(ReencryptFailureTest, AFullDiskLeavesTheOldFileAndReportsTheFile) {
    const QByteArray before = ReadBytes(File());
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{static_cast<rlim_t>(before.size() / 2),
                           static_cast<rlim_t>(before.size() / 2)};
        setrlimit(RLIMIT_FSIZE, &limit);
        try {
            SettingsManager(File()).Reencrypt(B, A);
        } catch (const IniFileError& error) {
            _exit(std::string(error.what()).find(File().toStdString()) != std::string::npos ? 0
                                                                                            : 3);
        }
        _exit(4);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "3: the error does not name the file, 4: no error";
    EXPECT_EQ(ReadBytes(File()), before);
    EXPECT_EQ(Entries(),
              (QStringList{u".corvisto-manager.INI.lock"_qs, u"corvisto-manager.INI"_qs}));
}

TEST_F(ReencryptFailureTest, KillingTheProcessMidWayLeavesOnePasswordForAll) {
    // The child re-enciphers back and forth until it is killed at a moment that varies per round.
    // A round may end under either password, so each change starts from the one in force.
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            try {
                for (;;) {
                    SettingsManager m(File());
                    const bool underA = m.CheckPassword(A);
                    m.Reencrypt(underA ? B : A, underA ? A : B);
                }
            } catch (const std::exception&) {
                _exit(1);
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(40 + 37 * round));
        kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status)) << "the child failed before it was killed";
        ExpectWholeUnderOneOf(A, B);
    }
}

} // namespace

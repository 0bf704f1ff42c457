#include "CsvSessions.h"
#include "ImportFiles.h"
#include "ImportReader.h"
#include "MRemoteNgCipher.h"
#include "TempFiles.h"

#include <QDir>
#include <gtest/gtest.h>

namespace {

// What one entry should read as; fields left out are the record's defaults.
struct Expected {
    QString name{};
    QString host{};
    QString user{};
    QString password{};
    QString group{};
    bool viewOnly = false;
    QString encoder{};
    QString refusal{};      // empty: importable
    QString noteContains{}; // empty: no note
};

struct FileCase {
    const char* why = "";
    QString fileName{};
    QByteArray bytes{};
    std::vector<Expected> entries{};
    QString failure{}; // contained in the batch's failure; empty: none
};

class ImportFormatsTest : public TempFiles {
protected:
    ImportReader::Result ReadFile(const QString& fileName, const QByteArray& bytes,
                                  const QString& password = {}) {
        WriteBytes(PathOf(fileName), bytes);
        return ImportReader::Read(PathOf(fileName), password);
    }

    void Check(const FileCase& c, const QString& password = {}) {
        SCOPED_TRACE(c.why);
        const ImportReader::Result result = ReadFile(c.fileName, c.bytes, password);
        if (c.failure.isEmpty())
            EXPECT_EQ(result.batch.failure.toStdString(), "");
        else
            EXPECT_TRUE(result.batch.failure.contains(c.failure))
                << result.batch.failure.toStdString();
        ASSERT_EQ(result.batch.entries.size(), c.entries.size());
        for (std::size_t i = 0; i < c.entries.size(); ++i) {
            const Expected& want = c.entries[i];
            const ImportEntry& got = result.batch.entries[i];
            SCOPED_TRACE(want.name.toStdString());
            EXPECT_EQ(got.record.name.toStdString(), want.name.toStdString());
            EXPECT_EQ(got.record.host.toStdString(), want.host.toStdString());
            EXPECT_EQ(got.record.user.toStdString(), want.user.toStdString());
            EXPECT_EQ(got.record.password.toStdString(), want.password.toStdString());
            EXPECT_EQ(got.record.group.toStdString(), want.group.toStdString());
            EXPECT_EQ(got.record.viewOnly, want.viewOnly);
            EXPECT_EQ(got.record.encoder.toStdString(), want.encoder.toStdString());
            EXPECT_EQ(got.refusal.toStdString(), want.refusal.toStdString());
            if (want.noteContains.isEmpty())
                EXPECT_TRUE(got.notes.isEmpty()) << got.notes.join(u'|').toStdString();
            else
                EXPECT_TRUE(got.notes.join(u'|').contains(want.noteContains))
                    << got.notes.join(u'|').toStdString();
            EXPECT_TRUE(got.source.contains(c.fileName)) << got.source.toStdString();
        }
    }
};

QByteArray Utf8(const QString& text) {
    return text.toUtf8();
}

TEST_F(ImportFormatsTest, TigerVncFiles) {
    const QString secret = ImportFiles::VncObfuscated(u"s3cr€t"_qs);
    const QString header = u"TigerVNC Configuration file Version 1.0\n"_qs;
    const FileCase cases[] = {
        {"every field, a display number, a name that is not ASCII",
         u"Büro PC.tigervnc"_qs,
         Utf8(header + u"\nServerName=127.0.0.1:1\nPassword="_qs + secret +
              u"\nViewOnly=1\nPreferredEncoding=ZRLE\n"_qs),
         {{u"Büro PC"_qs, u"127.0.0.1:5901"_qs, {}, u"s3cr€t"_qs, {}, true, u"Zrle"_qs}}},
        {"a port after two colons",
         u"a.tigervnc"_qs,
         Utf8(header + u"ServerName=127.0.0.1::5999\r\n"_qs),
         {{u"a"_qs, u"127.0.0.1:5999"_qs}}},
        {"an IPv6 address with a port",
         u"b.tigervnc"_qs,
         Utf8(header + u"ServerName=[::1]::5910\n"_qs),
         {{u"b"_qs, u"[::1]:5910"_qs}}},
        {"a number of 100 or more is the port itself",
         u"c.tigervnc"_qs,
         Utf8(header + u"ServerName=pc:150\n"_qs),
         {{u"c"_qs, u"pc:150"_qs}}},
        {"display 0",
         u"d.tigervnc"_qs,
         Utf8(header + u"ServerName=pc:0\n"_qs),
         {{u"d"_qs, u"pc:5900"_qs}}},
        {"no server at all",
         u"none.tigervnc"_qs,
         Utf8(header + u"ViewOnly=0\n"_qs),
         {{u"none"_qs, {}, {}, {}, {}, false, {}, u"it names no server"_qs}}},
        {"a port that is none",
         u"bad.tigervnc"_qs,
         Utf8(header + u"ServerName=pc::70000\n"_qs),
         {{u"bad"_qs,
           {},
           {},
           {},
           {},
           false,
           {},
           u"its server \"pc::70000\" is not an address"_qs}}},
        {"a password in another form is left out, and said",
         u"pw.tigervnc"_qs,
         Utf8(header + u"ServerName=127.0.0.1\nPassword=not hex\n"_qs),
         {{u"pw"_qs, u"127.0.0.1"_qs, {}, {}, {}, false, {}, {}, u"imported without one"_qs}}},
        {"not a TigerVNC file",
         u"broken.tigervnc"_qs,
         "ServerName=127.0.0.1\n",
         {},
         u"broken.tigervnc: not a TigerVNC configuration file"_qs},
    };
    for (const FileCase& c : cases)
        Check(c);
}

TEST_F(ImportFormatsTest, VncConnectionFiles) {
    const QString secret = ImportFiles::VncObfuscated(u"pässwd"_qs);
    const FileCase cases[] = {
        {"UltraVNC: host and port apart, two more digits after the password, options elsewhere",
         u"127.0.0.1-5902.vnc"_qs,
         Utf8(u"[connection]\nhost=127.0.0.1\nport=5902\npassword="_qs + secret +
              u"00\nproxyhost=\n[options]\nviewonly=1\n"_qs),
         {{u"127.0.0.1-5902"_qs, u"127.0.0.1:5902"_qs, {}, u"pässwd"_qs, {}, true}}},
        {"RealVNC: a display in the host, a user, keys in other letter cases",
         u"Lager.vnc"_qs,
         Utf8(u"[Connection]\r\nHost=127.0.0.1:3\r\nUserName=jörg\r\nPassword="_qs + secret +
              u"\r\n"_qs),
         {{u"Lager"_qs, u"127.0.0.1:5903"_qs, u"jörg"_qs, u"pässwd"_qs}}},
        {"a file in Windows-1252",
         u"ansi.vnc"_qs,
         "[Connection]\nHost=127.0.0.1\nUserName=J\xF6rg\n",
         {{u"ansi"_qs, u"127.0.0.1"_qs, u"Jörg"_qs}}},
        {"no host",
         u"nohost.vnc"_qs,
         "[connection]\nport=5900\n",
         {{u"nohost"_qs, {}, {}, {}, {}, false, {}, u"it names no host"_qs}}},
        {"a port that is none",
         u"badport.vnc"_qs,
         "[connection]\nhost=127.0.0.1\nport=abc\n",
         {{u"badport"_qs, {}, {}, {}, {}, false, {}, u"its port \"abc\" is not a port"_qs}}},
        {"no connection section",
         u"broken.vnc"_qs,
         "host=127.0.0.1\n",
         {},
         u"it has no [Connection] section"_qs},
    };
    for (const FileCase& c : cases)
        Check(c);
}

TEST_F(ImportFormatsTest, RemminaProfiles) {
    const FileCase cases[] = {
        {"a VNC profile in a nested group; its password stays with Remmina",
         u"group_vnc_lager.remmina"_qs,
         Utf8(u"[remmina]\nname=Lager ü\ngroup=Berlin / Floor 2\nprotocol=VNC\n"
              "server=127.0.0.1:5905\nusername=admin\npassword=q1w2e3r4t5==\nviewonly=1\n"_qs),
         {{u"Lager ü"_qs,
           u"127.0.0.1:5905"_qs,
           u"admin"_qs,
           {},
           u"Berlin/Floor 2"_qs,
           true,
           {},
           {},
           u"Remmina keeps its password"_qs}}},
        {"no name: the file's; no port; no password, no note",
         u"plain.remmina"_qs,
         "[remmina]\nprotocol=vnc\nserver=127.0.0.1\n",
         {{u"plain"_qs, u"127.0.0.1"_qs}}},
        {"another protocol",
         u"rdp.remmina"_qs,
         "[remmina]\nname=Desk\nprotocol=RDP\nserver=127.0.0.1\n",
         {{u"Desk"_qs, {}, {}, {}, {}, false, {}, u"it is a RDP connection, not VNC"_qs}}},
        {"no server",
         u"noserver.remmina"_qs,
         "[remmina]\nname=X\nprotocol=VNC\n",
         {{u"X"_qs, {}, {}, {}, {}, false, {}, u"it names no server"_qs}}},
        {"not a profile",
         u"broken.remmina"_qs,
         "\x01\x02garbage",
         {},
         u"it has no [remmina] section"_qs},
    };
    for (const FileCase& c : cases)
        Check(c);
}

QByteArray MRemoteNg(const QString& protectedProof, const QString& nodes, bool fullFile = false) {
    return Utf8(u"<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                "<mrng:Connections xmlns:mrng=\"http://mremoteng.org\" Name=\"Connections\" "
                "Export=\"false\" EncryptionEngine=\"AES\" BlockCipherMode=\"GCM\" "
                "KdfIterations=\"1000\" FullFileEncryption=\""_qs +
                (fullFile ? u"true"_qs : u"false"_qs) + u"\" Protected=\""_qs + protectedProof +
                u"\" ConfVersion=\"2.6\">"_qs + nodes + u"</mrng:Connections>\n"_qs);
}

QString Connection(const QString& name, const QString& protocol, const QString& host,
                   const QString& port, const QString& user = {}, const QString& password = {},
                   bool viewOnly = false) {
    return QStringLiteral("<Node Name=\"%1\" Type=\"Connection\" Descr=\"\" Username=\"%2\" "
                          "Domain=\"\" Password=\"%3\" Hostname=\"%4\" Protocol=\"%5\" "
                          "Port=\"%6\" VNCViewOnly=\"%7\" />")
        .arg(name, user, password, host, protocol, port, viewOnly ? u"true"_qs : u"false"_qs);
}

QString Folder(const QString& name, const QString& inner) {
    return QStringLiteral("<Node Name=\"%1\" Type=\"Container\" Expanded=\"true\">%2</Node>")
        .arg(name, inner);
}

TEST_F(ImportFormatsTest, MRemoteNgUnderTheDefaultPassword) {
    const QString fileDefault = MRemoteNgCipher::DefaultPassword;
    const QString proof = ImportFiles::MRemoteNgProtected("ThisIsNotProtected", fileDefault);
    const QString nodes =
        Connection(u"Top"_qs, u"VNC"_qs, u"127.0.0.1"_qs, u"5900"_qs) +
        Folder(u"Berlin"_qs,
               Folder(u"Floor 2"_qs,
                      Connection(u"Till ä"_qs, u"VNC"_qs, u"127.0.0.2"_qs, u"5907"_qs, u"kasse"_qs,
                                 ImportFiles::MRemoteNgProtected("geh\xE2\x82\xAC"
                                                                 "im",
                                                                 fileDefault),
                                 true) +
                          Connection(u"Till ä"_qs, u"VNC"_qs, u"::1"_qs, u"5908"_qs)) +
                   Connection(u"Server"_qs, u"RDP"_qs, u"127.0.0.3"_qs, u"3389"_qs)) +
        Connection(u"Odd port"_qs, u"VNC"_qs, u"127.0.0.4"_qs, u"x"_qs) +
        Connection(u"No host"_qs, u"VNC"_qs, {}, u"5900"_qs) +
        Connection(u"Bad password"_qs, u"VNC"_qs, u"127.0.0.5"_qs, {}, {}, u"bm9wZQ=="_qs);
    Check({"folders are groups, other protocols refused, ports and passwords in their forms",
           u"confCons.xml"_qs,
           MRemoteNg(proof, nodes),
           {{u"Top"_qs, u"127.0.0.1:5900"_qs},
            {u"Till ä"_qs, u"127.0.0.2:5907"_qs, u"kasse"_qs, u"geh€im"_qs, u"Berlin/Floor 2"_qs,
             true},
            {u"Till ä"_qs, u"[::1]:5908"_qs, {}, {}, u"Berlin/Floor 2"_qs},
            {u"Server"_qs,
             {},
             {},
             {},
             u"Berlin"_qs,
             false,
             {},
             u"it is a RDP connection, not VNC"_qs},
            {u"Odd port"_qs, {}, {}, {}, {}, false, {}, u"its port \"x\" is not a port"_qs},
            {u"No host"_qs, {}, {}, {}, {}, false, {}, u"it names no host"_qs},
            {u"Bad password"_qs,
             u"127.0.0.5"_qs,
             {},
             {},
             {},
             false,
             {},
             {},
             u"could not be deciphered"_qs}}});
    Check({"a broken file",
           u"broken.xml"_qs,
           MRemoteNg(proof, nodes).left(400),
           {},
           u"its XML is broken"_qs});
    Check({"not mRemoteNG's",
           u"other.xml"_qs,
           "<html></html>",
           {},
           u"not an mRemoteNG connection file"_qs});
}

TEST_F(ImportFormatsTest, MRemoteNgUnderAPasswordOfItsOwnAndWhollyEnciphered) {
    const QString own = u"Fl0ppy ß"_qs;
    const QString connection = Connection(u"Desk"_qs, u"VNC"_qs, u"127.0.0.1"_qs, u"5901"_qs, {},
                                          ImportFiles::MRemoteNgProtected("pw", own));
    for (const bool fullFile : {false, true}) {
        SCOPED_TRACE(fullFile ? "the whole list enciphered" : "passwords enciphered");
        const QByteArray file = MRemoteNg(
            ImportFiles::MRemoteNgProtected("ThisIsProtected", own),
            fullFile ? ImportFiles::MRemoteNgProtected(connection.toUtf8(), own) : connection,
            fullFile);
        for (const QString& wrong : {QString(), u"fl0ppy ß"_qs}) {
            const ImportReader::Result refused = ReadFile(u"own.xml"_qs, file, wrong);
            EXPECT_TRUE(refused.needsPassword);
            EXPECT_TRUE(refused.batch.entries.empty());
            EXPECT_FALSE(refused.batch.failure.isEmpty());
        }
        Check({"the file's own password",
               u"own.xml"_qs,
               file,
               {{u"Desk"_qs, u"127.0.0.1:5901"_qs, {}, u"pw"_qs}}},
              own);
    }
}

// A value that mRemoteNG itself wrote, as published: the proof of a file under its default
// password.
TEST_F(ImportFormatsTest, MRemoteNgsOwnProofOpensUnderItsDefaultPassword) {
    const QString published = u"ZSvKI7j224Gf/twXpaP5G2QFZMLr1iO1f5JKdtIKL6eUg+eWkL5tKO886au0ofFPW0"
                              "oop8R8ddXKAx4KK7sAk6AA"_qs;
    const std::optional<QByteArray> proof =
        MRemoteNgCipher(MRemoteNgCipher::DefaultPassword, 1000).Decrypt(published);
    ASSERT_TRUE(proof);
    EXPECT_EQ(*proof, "ThisIsNotProtected");
    EXPECT_FALSE(MRemoteNgCipher(u"mr3m"_qs, 1000).Decrypt(published)) << "letter case matters";
}

TEST_F(ImportFormatsTest, CsvWithAHeaderRow) {
    const FileCase cases[] = {
        {"columns in any order and letter case; quotes, commas and line breaks in fields",
         u"sessions.csv"_qs,
         Utf8(u"\xFEFF"
              "Group,NAME,host,Port,user,Password,View only,encoding,unknown\r\n"
              "\"Berlin/Floor 2\",\"Till, 1\",127.0.0.1,5901,kasse,\"say \"\"hi\"\"\",1,tight,x\r\n"
              "Paris,Büro ü,::1,5902,,,no,,\r\n"
              ",,127.0.0.3,,,,,,\r\n"
              "\r\n"
              ",\"Two\nlines\",127.0.0.4,,,,,,\r\n"
              ",No host,,5900,,,,,\r\n"
              ",Bad port,127.0.0.5,0,,,,,\r\n"
              ",Two ports,127.0.0.6:5901,5902,,,,,\r\n"_qs),
         {{u"Till, 1"_qs, u"127.0.0.1:5901"_qs, u"kasse"_qs, u"say \"hi\""_qs, u"Berlin/Floor 2"_qs,
           true, u"tight"_qs}, // as written: an export must come back as it was
          {u"Büro ü"_qs, u"[::1]:5902"_qs, {}, {}, u"Paris"_qs},
          {u"127.0.0.3"_qs, u"127.0.0.3"_qs},  // no name: the host's
          {u"Two\nlines"_qs, u"127.0.0.4"_qs}, // the plan refuses it, the reader keeps it
          {u"No host"_qs, {}, {}, {}, {}, false, {}, u"it names no host"_qs},
          {u"Bad port"_qs,
           u"127.0.0.5"_qs,
           {},
           {},
           {},
           false,
           {},
           u"its port \"0\" is not a port"_qs},
          {u"Two ports"_qs,
           u"127.0.0.6:5901"_qs,
           {},
           {},
           {},
           false,
           {},
           u"its host names a port and the port column another"_qs}}},
        {"the host alone, in Windows-1252",
         u"ansi.csv"_qs,
         "host,name\n127.0.0.1,B\xFCro\n",
         {{u"Büro"_qs, u"127.0.0.1"_qs}}},
        {"no host column",
         u"nohost.csv"_qs,
         "name,port\nA,5900\n",
         {},
         u"its header row has no \"host\" column"_qs},
        {"a quote never closed",
         u"broken.csv"_qs,
         "name,host\n\"A,127.0.0.1\n",
         {},
         u"a quoted field is never closed"_qs},
        {"empty", u"empty.csv"_qs, "", {}, u"it holds no header row"_qs},
    };
    for (const FileCase& c : cases)
        Check(c);
}

TEST_F(ImportFormatsTest, AFileOfNoKnownFormatOrNoneAtAllIsNamed) {
    Check({"unknown", u"notes.txt"_qs, "hello", {}, u"notes.txt: not a file this import reads"_qs});
    Check({"known by its first bytes",
           u"saved"_qs,
           "TigerVNC Configuration file Version 1.0\nServerName=127.0.0.1\n",
           {{u"saved"_qs, u"127.0.0.1"_qs}}});
    const ImportReader::Result missing = ImportReader::Read(PathOf(u"missing.csv"_qs));
    EXPECT_TRUE(missing.batch.failure.startsWith(u"missing.csv: "_qs))
        << missing.batch.failure.toStdString();
}

// An export read back gives the sessions it was made of, field by field.
TEST(CsvSessionsTest, AnExportReadBackGivesTheSameSessions) {
    std::vector<SessionRecord> records(4);
    records[0].name = u"Till, 1 \"front\""_qs;
    records[0].host = u"127.0.0.1:5901"_qs;
    records[0].user = u"kasse"_qs;
    records[0].password = u" geh€im, "_qs;
    records[0].group = u"Berlin/Floor 2"_qs;
    records[0].viewOnly = true;
    records[0].encoder = u"Tight"_qs;
    records[0].cursorType = 3;
    records[0].notification = u"Hallo “Team”"_qs;
    records[0].throughSsh = true;
    records[0].sshGateway = u"alice@127.0.0.1:2222"_qs;
    records[1].name = u"Repeater ü"_qs;
    records[1].host = u"[::1]:5902"_qs;
    records[1].repeater = u"127.0.0.2:5500"_qs;
    records[1].idNumber = u"ID:123456789"_qs;
    records[1].useRepeater = true;
    records[1].encryptionPlugin = u"SecureVNCPlugin.dsm"_qs;
    records[1].useEncryption = true;
    records[1].disableClipboard = true;
    records[1].alternativeKeybaord = true;
    records[1].cursorType = 2;
    records[2].name = u"Odd"_qs;
    records[2].host = u"127.0.0.3:-1"_qs; // not a plain port: kept whole in the host column
    records[3].name = u"Bare"_qs;
    records[3].host = u"::1"_qs;

    const QByteArray csv = CsvSessions::Write(records, true);
    const ImportBatch back = CsvSessions::Read(u"export.csv"_qs, csv);
    ASSERT_EQ(back.failure.toStdString(), "");
    ASSERT_EQ(back.entries.size(), records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        EXPECT_TRUE(back.entries[i].record == records[i]) << i;
        EXPECT_EQ(back.entries[i].refusal.toStdString(), "");
    }

    const QByteArray withoutPasswords = CsvSessions::Write(records, false);
    EXPECT_FALSE(withoutPasswords.contains("geh")) << "no password unless asked for";
    EXPECT_TRUE(
        withoutPasswords.startsWith("name,host,port,user,password,group,view only,encoding"));
    EXPECT_EQ(CsvSessions::Read(u"e.csv"_qs, withoutPasswords).entries[0].record.password,
              QString());
}

} // namespace

#include "IniFile.h"

#include "IniFileError.h"
#include "TempFiles.h"

#include <QDir>
#include <QFile>
#include <csignal>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

class IniFileTest : public TempFiles {
protected:
    IniFile Load(const QByteArray& bytes) {
        WriteBytes(PathOf(QStringLiteral("s.INI")), bytes);
        IniFile ini(PathOf(QStringLiteral("s.INI")));
        ini.Refresh();
        return ini;
    }
};

TEST_F(IniFileTest, ReadsTheLayoutsOfHandWrittenFiles) {
    IniFile ini = Load("; a comment before any section\r\n"
                       "\r\n"
                       "  [ first ]  \r\n"
                       "host = 10.0.0.1:5901 \r\n"
                       "; password=not a key\r\n"
                       "empty=\r\n"
                       "quoted=\"  padded  \"\r\n"
                       "no equals sign here\r\n"
                       "=no key\r\n"
                       "[Second]\r\n"
                       "host=a=b\r\n"
                       "[second]\r\n"
                       "host=lower\r\n"
                       "[first]\r\n"
                       "host=ignored duplicate\r\n"
                       "user=from the second header\r\n");
    EXPECT_EQ(ini.Sections(), (QStringList{u"first"_qs, u"Second"_qs, u"second"_qs}));
    struct Row {
        const char16_t* section;
        const char16_t* key;
        std::optional<QString> value;
    };
    const Row rows[] = {
        {u"first", u"host", u"10.0.0.1:5901"_qs},          // blanks around names and values go
        {u"first", u"empty", u""_qs},                      // present but empty is not missing
        {u"first", u"quoted", u"  padded  "_qs},           // quotes keep the blanks
        {u"first", u"password", std::nullopt},             // commented out
        {u"first", u"user", u"from the second header"_qs}, // a repeated section merges
        {u"Second", u"host", u"a=b"_qs},                   // only the first '=' splits
        {u"second", u"host", u"lower"_qs},                 // names are case-sensitive
        {u"Second", u"HOST", std::nullopt},
        {u"third", u"host", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(QString::fromUtf16(row.section).toStdString() + "/" +
                     QString::fromUtf16(row.key).toStdString());
        EXPECT_EQ(ini.Value(QString::fromUtf16(row.section), QString::fromUtf16(row.key)),
                  row.value);
    }
}

TEST_F(IniFileTest, DetectsTheEncodingOfTheFile) {
    const QString name = QStringLiteral("Büro €");
    struct Row {
        const char* why;
        QByteArray bytes;
    };
    const QByteArray utf16le =
        QByteArray("\xFF\xFE") +
        QByteArray(reinterpret_cast<const char*>((u"["_qs + name + u"]\r\nk=v\r\n"_qs).utf16()),
                   2 * (name.size() + 9));
    QByteArray utf16be;
    for (qsizetype i = 0; i < utf16le.size(); i += 2)
        utf16be.append(utf16le[i + 1]).append(utf16le[i]);
    const Row rows[] = {
        {"UTF-8", "[B\xC3\xBCro \xE2\x82\xAC]\nk=v\n"},
        {"UTF-8 with a byte-order mark", "\xEF\xBB\xBF[B\xC3\xBCro \xE2\x82\xAC]\nk=v\n"},
        {"Windows-1252 from the Windows build", "[B\xFCro \x80]\r\nk=v\r\n"},
        {"UTF-16LE with a byte-order mark", utf16le},
        {"UTF-16BE with a byte-order mark", utf16be},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        IniFile ini = Load(row.bytes);
        EXPECT_EQ(ini.Sections(), QStringList{name});
        EXPECT_EQ(ini.ReadString(name, u"k"_qs, {}), u"v"_qs);
    }
}

TEST_F(IniFileTest, WritesKeysInPlaceAndNewOnesAtTheEnd) {
    IniFile ini = Load("; kept\r\n[a]\r\nx=1\r\ny=2\r\n; trailing comment\r\n\r\n[b]\r\nz=3\r\n");
    ini.WriteString(u"a"_qs, u"y"_qs, u"two"_qs);
    ini.WriteString(u"a"_qs, u"new"_qs, u"n"_qs);
    ini.WriteString(u"c"_qs, u"k"_qs, u" v "_qs);
    ini.WriteString(u"c"_qs, u"q"_qs, u"\"quoted\""_qs);
    ini.UpdateFile();
    EXPECT_EQ(ReadBytes(PathOf(u"s.INI"_qs)),
              "; kept\r\n[a]\r\nx=1\r\ny=two\r\nnew=n\r\n; trailing comment\r\n\r\n[b]\r\nz=3\r\n"
              "[c]\r\nk=\" v \"\r\nq=\"\"quoted\"\"\r\n");

    IniFile again(PathOf(u"s.INI"_qs));
    again.Refresh();
    EXPECT_EQ(again.ReadString(u"c"_qs, u"k"_qs, {}), u" v "_qs);
    EXPECT_EQ(again.ReadString(u"c"_qs, u"q"_qs, {}), u"\"quoted\""_qs);
}

TEST_F(IniFileTest, WritesANewFileInUtf8ForItsOwnerOnly) {
    IniFile ini(PathOf(u"new.INI"_qs));
    ini.Refresh();
    EXPECT_TRUE(ini.Sections().isEmpty());
    ini.WriteString(u"Büro"_qs, u"k"_qs, u"€"_qs);
    ini.UpdateFile();
    EXPECT_EQ(ReadBytes(PathOf(u"new.INI"_qs)), "[B\xC3\xBCro]\nk=\xE2\x82\xAC\n");
    struct stat info {};
    ASSERT_EQ(stat(QFile::encodeName(PathOf(u"new.INI"_qs)).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(IniFileTest, RefusesNamesAndValuesThatWouldNotReadBack) {
    IniFile ini = Load("[a]\nk=v\n");
    const std::pair<QString, QString> badNames[] = {
        {u"x\n[injected]"_qs, u"k"_qs},
        {u""_qs, u"k"_qs},
        {u" padded"_qs, u"k"_qs},
        {u"a"_qs, u"k=v"_qs},
        {u"a"_qs, u";k"_qs},
        {u"a"_qs, u"[k]"_qs},
        {u"a"_qs, u""_qs},
        {u"a"_qs, u"k\r"_qs},
    };
    for (const auto& [section, key] : badNames) {
        SCOPED_TRACE(section.toStdString() + "/" + key.toStdString());
        EXPECT_THROW(ini.WriteString(section, key, u"v"_qs), std::invalid_argument);
    }
    EXPECT_THROW(ini.WriteString(u"a"_qs, u"k"_qs, u"two\nlines"_qs), std::invalid_argument);
    EXPECT_FALSE(ini.HasPendingChanges());
}

TEST_F(IniFileTest, ReadsNumbersAndFlagsLikeThePlatform) {
    IniFile ini = Load("[n]\na=12\nb=-5\nc=0x1F\nd=$1f\ne=abc\nf=12abc\ng=\nh=99999999999\n"
                       "i=2\nj=0\nk=-2147483648\n");
    const std::pair<const char16_t*, qint32> integers[] = {
        {u"a", 12},      {u"b", -5}, {u"c", 31},
        {u"d", 31},      {u"e", 7},  {u"f", 7},
        {u"g", 7},       {u"h", 7},  {u"k", -2147483647 - 1},
        {u"missing", 7},
    };
    for (const auto& [key, expected] : integers) {
        SCOPED_TRACE(QString::fromUtf16(key).toStdString());
        EXPECT_EQ(ini.ReadInteger(u"n"_qs, QString::fromUtf16(key), 7), expected);
    }
    EXPECT_TRUE(ini.ReadBool(u"n"_qs, u"i"_qs, false)); // any number but 0 is true
    EXPECT_FALSE(ini.ReadBool(u"n"_qs, u"j"_qs, true));
    EXPECT_TRUE(ini.ReadBool(u"n"_qs, u"e"_qs, true)); // not a number: the default
}

TEST_F(IniFileTest, SeesWhatAnotherWriterReplacedAndKeepsItsOwnPendingChanges) {
    IniFile mine = Load("[a]\nk=1\n");
    IniFile theirs(PathOf(u"s.INI"_qs));
    theirs.WriteString(u"a"_qs, u"k"_qs, u"2"_qs);
    theirs.UpdateFile();
    mine.Refresh();
    EXPECT_EQ(mine.ReadString(u"a"_qs, u"k"_qs, {}), u"2"_qs);

    mine.WriteString(u"a"_qs, u"k"_qs, u"3"_qs);
    theirs.WriteString(u"b"_qs, u"k"_qs, u"4"_qs);
    theirs.UpdateFile();
    mine.Refresh();
    EXPECT_EQ(mine.ReadString(u"a"_qs, u"k"_qs, {}), u"3"_qs);
}

TEST_F(IniFileTest, EraseSectionRemovesItsKeysAndKeepsTheRest) {
    IniFile ini = Load("[a]\nk=1\n[b]\nk=2\n[c]\nk=3\n");
    ini.EraseSection(u"b"_qs);
    ini.EraseSection(u"absent"_qs);
    ini.WriteString(u"c"_qs, u"k"_qs, u"33"_qs);
    ini.UpdateFile();
    EXPECT_EQ(ReadBytes(PathOf(u"s.INI"_qs)), "[a]\nk=1\n[c]\nk=33\n");
}

TEST_F(IniFileTest, AFileThatCannotBeReadIsAnErrorNamingIt) {
    const QString folder = PathOf(u"folder.INI"_qs);
    ASSERT_TRUE(QDir().mkdir(folder));
    IniFile ini(folder);
    try {
        ini.Refresh();
        FAIL() << "reading a folder succeeded";
    } catch (const IniFileError& error) {
        EXPECT_NE(std::string(error.what()).find(folder.toStdString()), std::string::npos);
    }
}

TEST_F(IniFileTest, AFailedWriteLeavesTheOldFileWholeAndNoTemporaryFile) {
    const QByteArray original = "[a]\nk=" + QByteArray(4000, 'x') + "\n";
    IniFile ini = Load(original);
    ini.WriteString(u"a"_qs, u"k"_qs, QString(20000, u'y'));

    // A full disk, made real by a file-size limit in a child process.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{8192, 8192};
        setrlimit(RLIMIT_FSIZE, &limit);
        try {
            ini.UpdateFile();
        } catch (const IniFileError& error) {
            _exit(std::string(error.what()).find("s.INI") != std::string::npos ? 0 : 3);
        }
        _exit(4);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "3: the error does not name the file, 4: no error";
    EXPECT_EQ(ReadBytes(PathOf(u"s.INI"_qs)), original);
    EXPECT_EQ(Entries(), QStringList{u"s.INI"_qs});
}

} // namespace

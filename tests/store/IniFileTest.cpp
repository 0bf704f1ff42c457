#include "IniFile.h"

#include "IniFileError.h"
#include "TempFiles.h"

#include <QDir>
#include <QFile>
#include <csignal>
#include <fcntl.h>
#include <stdexcept>
#include <sys/file.h>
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
                       "single='in single quotes'\r\n"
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
        {u"first", u"single", u"in single quotes"_qs},     // Windows drops single quotes too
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

TEST_F(IniFileTest, WritesANewFileWithCrlfForItsOwnerOnly) {
    IniFile ini(PathOf(u"new.INI"_qs));
    ini.Refresh();
    EXPECT_TRUE(ini.Sections().isEmpty());
    ini.WriteString(u"Büro"_qs, u"k"_qs, u"€"_qs);
    ini.UpdateFile();
    EXPECT_EQ(ReadBytes(PathOf(u"new.INI"_qs)), "[B\xFCro]\r\nk=\x80\r\n");
    struct stat info {};
    ASSERT_EQ(stat(QFile::encodeName(PathOf(u"new.INI"_qs)).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

QByteArray Utf16LeWithBom(const QString& text) {
    QByteArray bytes("\xFF\xFE");
    for (QChar c : text)
        bytes.append(static_cast<char>(c.unicode() & 0xFF))
            .append(static_cast<char>(c.unicode() >> 8));
    return bytes;
}

// Whatever a file came in, it leaves in what the Windows profile functions read: Windows-1252
// when every character fits, else UTF-16LE with a byte-order mark; its line ends stay.
TEST_F(IniFileTest, WritesWindows1252OrUtf16WhateverTheFileCameIn) {
    const QByteArray manyBlocks(200'000, 'A');
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80").repeated(50'000);
    struct Row {
        const char* why;
        QByteArray before;
        QString value; // written to key "added" of section "s"
        QByteArray after;
    };
    const Row rows[] = {
        {"Windows-1252 with CRLF stays so", "[B\xFCro \x80 PC]\r\nuser=J\xF6rg\r\n[s]\r\n",
         u"Zoë"_qs, "[B\xFCro \x80 PC]\r\nuser=J\xF6rg\r\n[s]\r\nadded=Zo\xEB\r\n"},
        {"UTF-16LE with text beyond the code page stays so",
         Utf16LeWithBom(u"[s]\r\nuser=Łukasz\r\n"_qs), u"Zoë"_qs,
         Utf16LeWithBom(u"[s]\r\nuser=Łukasz\r\nadded=Zoë\r\n"_qs)},
        {"UTF-16LE whose text fits goes to Windows-1252",
         Utf16LeWithBom(u"[s]\r\nuser=Jörg\r\n"_qs), u"x"_qs, "[s]\r\nuser=J\xF6rg\r\nadded=x\r\n"},
        {"UTF-8 goes to Windows-1252 and keeps LF", "[B\xC3\xBCro \xE2\x82\xAC]\n[s]\n",
         u"“quoted”"_qs, "[B\xFCro \x80]\n[s]\nadded=\x93quoted\x94\n"},
        {"UTF-8 beyond the code page goes to UTF-16LE", "[s]\nuser=\xD0\xBF\xD0\xB0\n", u"Zoë"_qs,
         Utf16LeWithBom(u"[s]\nuser=па\nadded=Zoë\n"_qs)},
        {"a value beyond the code page makes the file UTF-16LE", "[s]\r\nuser=x\r\n", u"пароль"_qs,
         Utf16LeWithBom(u"[s]\r\nuser=x\r\nadded=пароль\r\n"_qs)},
        {"UTF-8 with one Windows-1252 line", "[B\xC3\xBCro \xE2\x82\xAC]\r\n; caf\xE9\r\n[s]\r\n",
         u"é"_qs, "[B\xFCro \x80]\r\n; caf\xE9\r\n[s]\r\nadded=\xE9\r\n"},
        {"ASCII only", "[s]\nk=v\n", u"w"_qs, "[s]\nk=v\nadded=w\n"},
        // Larger files are written a block at a time.
        {"a file of many blocks stays Windows-1252", "[s]\r\nuser=" + manyBlocks + "\r\n", u"é"_qs,
         "[s]\r\nuser=" + manyBlocks + "\r\nadded=\xE9\r\n"},
        {"a character beyond the code page after many blocks makes all of it UTF-16LE",
         "[s]\r\nuser=" + manyBlocks + "\r\n", u"Ж"_qs,
         Utf16LeWithBom(u"[s]\r\nuser="_qs + QString::fromLatin1(manyBlocks) +
                        u"\r\nadded=Ж\r\n"_qs)},
        {"pairs of surrogates stay whole across blocks", "[s]\r\nuser=x\r\n", emoji,
         Utf16LeWithBom(u"[s]\r\nuser=x\r\nadded="_qs + emoji + u"\r\n"_qs)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        IniFile ini = Load(row.before);
        const QStringList sections = ini.Sections();
        QList<QString> values;
        for (const QString& section : sections)
            values.append(ini.ReadString(section, u"user"_qs, {}));
        ini.WriteString(u"s"_qs, u"added"_qs, row.value);
        ini.UpdateFile();
        EXPECT_EQ(ReadBytes(PathOf(u"s.INI"_qs)), row.after);

        IniFile again(PathOf(u"s.INI"_qs));
        again.Refresh();
        EXPECT_EQ(again.Sections(), sections);
        for (qsizetype i = 0; i < sections.size(); ++i)
            EXPECT_EQ(again.ReadString(sections[i], u"user"_qs, {}), values[i]);
        EXPECT_EQ(again.ReadString(u"s"_qs, u"added"_qs, {}), row.value);
    }
}

// The reader takes a file, or each line of it, for UTF-8 where it is valid UTF-8; bytes written in
// Windows-1252 that happen to be valid UTF-8 would read back as other texts. Each text must read
// back as it was written, and still after a later write of something else.
TEST_F(IniFileTest, EveryTextReadsBackAsWrittenAfterAnyLaterWrite) {
    struct Row {
        const char* why;
        QByteArray before;
        QString section;
        QString value; // written to key "password" of the section
        bool utf16;    // the encoding the file must be written in
    };
    const Row rows[] = {
        {"\"Ã©\" in Windows-1252 is \"é\" in UTF-8", "[s]\r\n", u"s"_qs, u"Ã©"_qs, true},
        {"\"â‚¬\" in Windows-1252 is \"€\" in UTF-8", "[s]\r\n", u"s"_qs, u"â‚¬"_qs, true},
        {"a plain \"é\" is no UTF-8 and stays in the code page", "[s]\r\n", u"s"_qs, u"é"_qs,
         false},
        {"a section name holding a UTF-8 byte-order mark's bytes, beside a line that is not UTF-8",
         "[s]\r\nk=caf\xE9\r\n", u"tï»¿heme"_qs, u"x"_qs, true},
        {"\"Ã©\" into a UTF-8 file holding one Windows-1252 line",
         "[B\xC3\xBCro]\r\nk=\xC3\xA9\r\n; caf\xE9\r\n", u"s"_qs, u"Ã©"_qs, true},
        {"a UTF-8 file holding one Windows-1252 line, and a text that fits the code page",
         "[B\xC3\xBCro]\r\nk=\xC3\xA9\r\n; caf\xE9\r\n", u"s"_qs, u"Zoë"_qs, false},
        {"a UTF-8 file opening with \"ÿþ\", which in Windows-1252 is a UTF-16 byte-order mark",
         "\xC3\xBF\xC3\xBE comment\r\n[s]\r\n", u"s"_qs, u"x"_qs, true},
        {"a hand-written file ending in the first byte of a UTF-8 sequence, with no line end",
         "[s]\r\nk=\xC3", u"s"_qs, u"x"_qs, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        IniFile ini = Load(row.before);
        QList<std::pair<QString, QString>> kept;
        for (const QString& section : ini.Sections())
            kept.append({section, ini.ReadString(section, u"k"_qs, {})});
        ini.WriteString(row.section, u"password"_qs, row.value);
        ini.UpdateFile();
        EXPECT_EQ(ReadBytes(PathOf(u"s.INI"_qs)).startsWith("\xFF\xFE"), row.utf16);

        IniFile other(PathOf(u"s.INI"_qs));
        other.WriteString(u"theme"_qs, u"theme"_qs, u"Glossy"_qs);
        other.UpdateFile();

        IniFile again(PathOf(u"s.INI"_qs));
        again.Refresh();
        EXPECT_EQ(again.ReadString(row.section, u"password"_qs, {}), row.value);
        QStringList sections = ini.Sections();
        sections.append(u"theme"_qs);
        EXPECT_EQ(again.Sections(), sections) << "a section renamed by the read makes another";
        for (const auto& [section, value] : kept)
            EXPECT_EQ(again.ReadString(section, u"k"_qs, {}), value) << section.toStdString();
    }
}

// One line in another encoding must not change how every other line reads: the file as a whole
// then fails to be UTF-8, and a reader that gives up on it misreads each UTF-8 line.
TEST_F(IniFileTest, ALineInAnotherEncodingLeavesTheOtherLinesAlone) {
    struct Row {
        const char* why;
        QByteArray bytes;
    };
    const Row rows[] = {
        {"a Windows-1252 comment added to a UTF-8 file",
         "[B\xC3\xBCro \xE2\x82\xAC PC]\r\npassword=P\xC3\xA4$$w\xC3\xB6rd\xE2\x82\xAC\r\n"
         "; caf\xE9\r\n"},
        {"a Windows-1252 section added to a UTF-8 file",
         "[B\xC3\xBCro \xE2\x82\xAC PC]\r\npassword=P\xC3\xA4$$w\xC3\xB6rd\xE2\x82\xAC\r\n"
         "[K\xFC"
         "che]\r\npassword=x\r\n"},
        {"a UTF-8 line added to a Windows-1252 file",
         "[B\xFCro \x80 PC]\r\npassword=P\xE4$$w\xF6rd\x80\r\n[K\xC3\xBC"
         "che]\r\npassword=x\r\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        IniFile ini = Load(row.bytes);
        EXPECT_EQ(ini.Sections().first(), u"Büro € PC"_qs);
        EXPECT_EQ(ini.ReadString(u"Büro € PC"_qs, u"password"_qs, {}), u"Pä$$wörd€"_qs);
        if (ini.Sections().size() > 1) {
            EXPECT_EQ(ini.Sections()[1], u"Küche"_qs);
        }
    }
}

TEST_F(IniFileTest, QuotesTheValuesThatReadersWouldOtherwiseChange) {
    IniFile ini = Load("[q]\r\n");
    struct Row {
        QString value;
        QByteArray line;
    };
    const Row rows[] = {
        {u" lead"_qs, "a=\" lead\""},
        {u"trail\t"_qs, "a=\"trail\t\""},
        {u"'single'"_qs, "a=\"'single'\""}, // Windows strips either kind of pair
        {u"\"double\""_qs, "a=\"\"double\"\""},
        {u"ends in CR\r"_qs, "a=\"ends in CR\r\""},
        {u"'mixed\""_qs, "a='mixed\""}, // not a pair: read as it is
        {u"'"_qs, "a='"},
        {u"in 'the' middle"_qs, "a=in 'the' middle"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.line.toStdString());
        ini.WriteString(u"q"_qs, u"a"_qs, row.value);
        ini.UpdateFile();
        EXPECT_EQ(ReadBytes(PathOf(u"s.INI"_qs)), "[q]\r\n" + row.line + "\r\n");
        IniFile again(PathOf(u"s.INI"_qs));
        again.Refresh();
        EXPECT_EQ(again.ReadString(u"q"_qs, u"a"_qs, {}), row.value);
    }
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
    for (const QString& value : {u"two\nlines"_qs, u"two\rlines"_qs, u"cr\r\n"_qs, u"nul\0"_qs})
        EXPECT_THROW(ini.WriteString(u"a"_qs, u"k"_qs, value), std::invalid_argument);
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

// A process that holds a flock on a file until told to let go, as a writer of the file would.
class FileHolder {
public:
    explicit FileHolder(const QString& path) {
        int ready[2];
        if (pipe(ready) != 0 || pipe(release_) != 0)
            throw std::runtime_error("pipe");
        pid_ = fork();
        if (pid_ == 0) {
            ::close(release_[1]);
            const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT, 0600);
            const char held = fd >= 0 && flock(fd, LOCK_EX) == 0 ? 'y' : 'n';
            (void)!::write(ready[1], &held, 1);
            char ignored;
            (void)!::read(release_[0], &ignored, 1); // returns at the parent's close
            _exit(0);
        }
        ::close(ready[1]);
        ::close(release_[0]);
        char held = 'n';
        (void)!::read(ready[0], &held, 1);
        ::close(ready[0]);
        if (held != 'y')
            throw std::runtime_error("the holder could not lock " + path.toStdString());
    }
    ~FileHolder() { Release(); }
    void Release() {
        if (pid_ <= 0)
            return;
        ::close(release_[1]);
        waitpid(pid_, nullptr, 0);
        pid_ = 0;
    }

private:
    pid_t pid_ = 0;
    int release_[2] = {-1, -1};
};

TEST_F(IniFileTest, AWriterKilledMidWayLeavesNoTemporaryFileAfterTheNextWrite) {
    IniFile ini = Load("[a]\r\npassword=plain secret\r\n");
    ini.WriteString(u"a"_qs, u"k"_qs, QString(20000, u'y'));
    // Killed by the kernel in the middle of writing its temporary file (SIGXFSZ at a size limit).
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const rlimit limit{8192, 8192};
        setrlimit(RLIMIT_FSIZE, &limit);
        ini.UpdateFile();
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ);
    ASSERT_EQ(Entries().size(), 2) << Entries().join(u' ').toStdString();

    // Names that only look like a leftover, and a temporary file that a live writer holds.
    const QStringList kept = {u".s.INI.lock"_qs,   u".s.INI.abcdefg"_qs, u".s.INI.abc-ef"_qs,
                              u".t.INI.abcdef"_qs, u"s.INI.abcdef"_qs,   u".s.INI.Held01"_qs};
    for (const QString& name : kept)
        WriteBytes(PathOf(name), "x");
    FileHolder holder(PathOf(u".s.INI.Held01"_qs));

    IniFile next(PathOf(u"s.INI"_qs));
    next.WriteString(u"a"_qs, u"k"_qs, u"v"_qs);
    next.UpdateFile();
    QStringList expected = kept;
    expected.append(u"s.INI"_qs);
    expected.sort();
    auto sortedEntries = [this] {
        QStringList names = Entries();
        names.sort();
        return names;
    };
    EXPECT_EQ(sortedEntries(), expected);

    holder.Release();
    next.WriteString(u"a"_qs, u"k"_qs, u"w"_qs);
    next.UpdateFile();
    expected.removeOne(u".s.INI.Held01"_qs);
    EXPECT_EQ(sortedEntries(), expected);
}

} // namespace

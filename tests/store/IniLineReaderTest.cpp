#include "IniLineReader.h"

#include "IniFileError.h"
#include "TempFiles.h"
#include "Windows1252.h"

#include <QDir>
#include <QFile>
#include <QStringDecoder>
#include <QStringEncoder>
#include <cstdio>
#include <gtest/gtest.h>
#include <random>
#include <utility>
#include <vector>

namespace {

using Lines = std::vector<std::pair<QString, bool>>;

class IniLineReaderTest : public TempFiles {
protected:
    QString File() const { return PathOf(u"s.INI"_qs); }

    Lines Read(const QByteArray& bytes) {
        WriteBytes(File(), bytes);
        Lines lines;
        IniLineReader(File()).ForEachLine([&](QStringView text, bool terminated) {
            lines.emplace_back(text.toString(), terminated);
            return true;
        });
        return lines;
    }
};

QByteArray Encoded(const QString& text, QStringConverter::Encoding encoding, bool mark) {
    QStringEncoder encoder(encoding, mark ? QStringConverter::Flag::WriteBom
                                          : QStringConverter::Flag::Default);
    return encoder.encode(text);
}

} // namespace

// A character of several bytes may straddle two blocks of the read, in every encoding: it is read
// whole, and the lines are those of the file read at once.
TEST_F(IniLineReaderTest, ACharacterAcrossTwoBlocksIsReadWhole) {
    const QString tail = u"\U0001F600€ü\r\n[Büro €]\r\nk=\u00e4\r\nlast"_qs;
    struct Row {
        const char* why;
        QStringConverter::Encoding encoding;
        bool mark;
        qsizetype unitBytes;
    } rows[] = {
        {"UTF-8", QStringConverter::Utf8, false, 1},
        {"UTF-8 with a byte-order mark", QStringConverter::Utf8, true, 1},
        {"UTF-16LE", QStringConverter::Utf16LE, true, 2},
        {"UTF-16BE", QStringConverter::Utf16BE, true, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        const qsizetype mark = row.mark ? (row.unitBytes == 2 ? 2 : 3) : 0;
        // The emoji's first byte (UTF-8) or first unit (UTF-16: half of a surrogate pair) is the
        // block's last.
        const qsizetype start = IniLineReader::BlockSize - row.unitBytes;
        const qsizetype filler = (start - mark) / row.unitBytes;
        const QString first = u";"_qs + QString(filler - 1, u'x');
        const QByteArray bytes = Encoded(first + tail, row.encoding, row.mark);
        const Lines lines = Read(bytes);
        ASSERT_EQ(bytes.indexOf(Encoded(u"\U0001F600"_qs, row.encoding, false)), start);
        const Lines expected = {{first + u"\U0001F600€ü\r"_qs, true},
                                {u"[Büro €]\r"_qs, true},
                                {u"k=\u00e4\r"_qs, true},
                                {u"last"_qs, false}};
        EXPECT_EQ(lines, expected);
    }
}

TEST_F(IniLineReaderTest, EachLineOfAFileWithoutAMarkIsUtf8OrWindows1252OnItsOwn) {
    // A Windows-1252 line across the block's edge, between two UTF-8 lines.
    const QByteArray first = ";" + QByteArray(IniLineReader::BlockSize - 3, 'x') + "\xE9\xFC\n";
    const Lines lines = Read(first + "[B\xC3\xBCro]\nk=caf\xE9\n");
    const Lines expected = {
        {u";"_qs + QString(IniLineReader::BlockSize - 3, u'x') + u"éü"_qs, true},
        {u"[Büro]"_qs, true},
        {u"k=café"_qs, true}};
    EXPECT_EQ(lines, expected);
}

// What lies after the byte-order mark is text, a U+FEFF too, whether the file is read as a whole
// or, where a line is not UTF-8, line by line; a sequence cut short by the file's end makes its
// line Windows-1252, or, after a mark, a replacement character.
TEST_F(IniLineReaderTest, AMarkAfterTheFirstAndACutSequenceAreText) {
    const QByteArray marked = "[s]\n\xEF\xBB\xBFk=v\n";
    EXPECT_EQ(Read(marked + "x=1\n")[1].first, u"\uFEFFk=v"_qs);
    EXPECT_EQ(Read(marked + "x=caf\xE9\n")[1].first, u"\uFEFFk=v"_qs);
    EXPECT_EQ(Read("\xEF\xBB\xBF\xEF\xBB\xBF[s]")[0].first, u"\uFEFF[s]"_qs);
    EXPECT_EQ(Read("[s]\nk=\xC3").back(), std::make_pair(u"k=\u00C3"_qs, false));
    EXPECT_EQ(Read("\xEF\xBB\xBF[s]\nk=\xC3").back(), std::make_pair(u"k=\uFFFD"_qs, false));
}

// The rules as they read a file at once: its byte-order mark's encoding, else UTF-8 when all of
// it is, else each line as UTF-8 or Windows-1252.
QString ReadAtOnce(const QByteArray& bytes) {
    constexpr auto Flags =
        QStringConverter::Flag::ConvertInitialBom | QStringConverter::Flag::Stateless;
    const auto whole = [&](QStringConverter::Encoding encoding, qsizetype skip) {
        return QString(QStringDecoder(encoding, Flags).decode(QByteArrayView(bytes).sliced(skip)));
    };
    if (bytes.startsWith("\xFF\xFE"))
        return whole(QStringConverter::Utf16LE, 2);
    if (bytes.startsWith("\xFE\xFF"))
        return whole(QStringConverter::Utf16BE, 2);
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return whole(QStringConverter::Utf8, 3);
    QStringDecoder utf8(QStringConverter::Utf8, Flags);
    const QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return text;
    QString lines;
    for (const QByteArray& line : bytes.split('\n')) {
        QStringDecoder lineDecoder(QStringConverter::Utf8, Flags);
        const QString decoded = lineDecoder.decode(line);
        lines += lineDecoder.hasError()
                     ? Windows1252::Decode({line.data(), static_cast<std::size_t>(line.size())})
                     : decoded;
        lines += u'\n';
    }
    lines.chop(1);
    return lines;
}

// Files of bytes picked to make every encoding's edge cases meet: marks, halves of characters and
// of surrogate pairs, line ends of either width.
TEST_F(IniLineReaderTest, ReadsEveryFileAsTheRulesReadItAtOnce) {
    const char alphabet[] = {'\n',   '\r',   'a',    '\0',   '\xC3', '\xA9', '\xE9', '\xEF',
                             '\xBB', '\xBF', '\xFF', '\xFE', '\xD8', '\xDC', '\xF0', '\x9F'};
    const QByteArray starts[] = {"", "\xFF\xFE", "\xFE\xFF", "\xEF\xBB\xBF"};
    std::mt19937 random(21);
    for (int file = 0; file < 3000; ++file) {
        QByteArray bytes = starts[file % 4];
        const int length = static_cast<int>(random() % 24);
        for (int i = 0; i < length; ++i)
            bytes += alphabet[random() % sizeof(alphabet)];
        SCOPED_TRACE(bytes.toHex().toStdString());
        QString joined;
        for (const auto& [text, terminated] : Read(bytes))
            joined += text + (terminated ? u"\n"_qs : QString());
        ASSERT_EQ(joined, ReadAtOnce(bytes));
    }
}

TEST_F(IniLineReaderTest, KeepsCarriageReturnsAndTellsALastLineWithoutALineFeed) {
    EXPECT_EQ(Read("a\r\nb"), (Lines{{u"a\r"_qs, true}, {u"b"_qs, false}}));
    EXPECT_EQ(Read("a\n"), (Lines{{u"a"_qs, true}}));
    EXPECT_EQ(Read("\n\n"), (Lines{{QString(), true}, {QString(), true}}));
    EXPECT_EQ(Read(""), Lines{});
}

TEST_F(IniLineReaderTest, StopsWhereItIsToldAndReadsTheFileItOpenedAgain) {
    WriteBytes(File(), "a\nb\nc\n");
    const IniLineReader reader(File());
    // Another writer replaces the file, as every writer here does.
    WriteBytes(PathOf(u"new.INI"_qs), "new\n");
    ASSERT_EQ(std::rename(QFile::encodeName(PathOf(u"new.INI"_qs)).constData(),
                          QFile::encodeName(File()).constData()),
              0);
    QStringList seen;
    reader.ForEachLine([&](QStringView text, bool) {
        seen.append(text.toString());
        return seen.size() < 2;
    });
    EXPECT_EQ(seen, (QStringList{u"a"_qs, u"b"_qs}));
    seen.clear();
    reader.ForEachLine([&](QStringView text, bool) {
        seen.append(text.toString());
        return true;
    });
    EXPECT_EQ(seen, (QStringList{u"a"_qs, u"b"_qs, u"c"_qs}));
}

TEST_F(IniLineReaderTest, AMissingFileIsEmptyAndAFolderIsAnErrorNamingIt) {
    const IniLineReader missing(PathOf(u"none.INI"_qs));
    EXPECT_FALSE(missing.Exists());
    bool called = false;
    missing.ForEachLine([&](QStringView, bool) { return called = true; });
    EXPECT_FALSE(called);
    QDir(PathOf({})).mkdir(u"folder.INI"_qs);
    try {
        IniLineReader folder(PathOf(u"folder.INI"_qs));
        FAIL() << "a folder was read";
    } catch (const IniFileError& error) {
        EXPECT_EQ(error.FileName(), PathOf(u"folder.INI"_qs));
    }
}

TEST(IniLineReaderClassify, ReadsALineAsTheProfileFunctionsDo) {
    using Kind = IniLineReader::Line::Kind;
    struct Row {
        QString line;
        Kind kind;
        QString name;
        QString value;
    } rows[] = {
        {u"[ Büro ]"_qs, Kind::Section, u"Büro"_qs, {}},        // blanks around the name
        {u"  [a]b] "_qs, Kind::Section, u"a]b"_qs, {}},         // up to the last bracket
        {u"[open"_qs, Kind::Section, u"open"_qs, {}},           // no closing bracket
        {u" key = v w "_qs, Kind::Entry, u"key"_qs, u"v w"_qs}, // blanks around both
        {u"k=\" v \""_qs, Kind::Entry, u"k"_qs, u" v "_qs},     // quotes keep the blanks
        {u"k='x'"_qs, Kind::Entry, u"k"_qs, u"x"_qs},           // single quotes too
        {u"k=\"x'"_qs, Kind::Entry, u"k"_qs, u"\"x'"_qs},       // no pair, no unquoting
        {u"k=a=b"_qs, Kind::Entry, u"k"_qs, u"a=b"_qs},         // the first '=' splits
        {u"=v"_qs, Kind::Other, {}, {}},                        // no key
        {u" \t=v"_qs, Kind::Other, {}, {}},                     // a key of blanks
        {u";k=v"_qs, Kind::Other, {}, {}},                      // a comment
        {u"just text"_qs, Kind::Other, {}, {}},
        {QString(), Kind::Other, {}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.line.toStdString());
        const IniLineReader::Line line = IniLineReader::Classify(row.line);
        EXPECT_EQ(line.kind, row.kind);
        EXPECT_EQ(line.name.toString(), row.name);
        EXPECT_EQ(line.value.toString(), row.value);
    }
}

#include "Utf8LineCheck.h"

#include <QStringDecoder>
#include <algorithm>
#include <gtest/gtest.h>
#include <string>

namespace {

// What the settings file's reader does with one line that holds no '\n'.
bool ReaderTakesForUtf8(const std::string& line) {
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom |
                                                       QStringConverter::Flag::Stateless);
    // Decoding happens only when the result becomes a string.
    const QString text = decoder.decode(QByteArrayView(line.data(), qsizetype(line.size())));
    return !decoder.hasError() &&
           std::any_of(line.begin(), line.end(), [](char c) { return (c & 0x80) != 0; });
}

bool CheckSays(const std::string& bytes) {
    Utf8LineCheck check;
    check.Feed(bytes);
    return check.Misread();
}

// Every sequence of up to three bytes that could open a multi-byte character, and every four-byte
// sequence led by F0 to F4 with continuation-range bytes, agree with Qt's own decoder: the check
// and the reader must never differ, or a file would be written in the encoding the reader misreads.
TEST(Utf8LineCheckTest, AgreesWithTheReadersDecoderOnEveryShortSequence) {
    int disagreements = 0;
    auto compare = [&](const std::string& bytes) {
        // "x" before the bytes keeps them from looking like a byte-order mark at the file's start.
        const std::string line = "x" + bytes;
        if (CheckSays(line) != ReaderTakesForUtf8(line) && ++disagreements < 10)
            ADD_FAILURE() << "bytes " << QByteArray::fromStdString(bytes).toHex().toStdString();
    };
    for (int a = 0x80; a < 0x100; ++a) {
        compare(std::string(1, char(a)));
        for (int b = 0; b < 0x100; ++b) {
            if (b == '\n')
                continue;
            compare({char(a), char(b)});
            if (a < 0xC0)
                continue;
            for (int c = 0; c < 0x100; ++c) {
                if (c != '\n')
                    compare({char(a), char(b), char(c)});
            }
        }
    }
    for (int a = 0xF0; a <= 0xF4; ++a)
        for (int b = 0x80; b < 0xC0; ++b)
            for (int c = 0x7F; c < 0xC1; ++c)
                for (int d : {0x41, 0x7F, 0x80, 0xBF, 0xC0})
                    compare({char(a), char(b), char(c), char(d)});
    EXPECT_EQ(disagreements, 0);
}

TEST(Utf8LineCheckTest, DecidesLineByLineWhateverThePiecesAreFed) {
    struct Row {
        const char* why;
        std::string bytes;
        bool misread;
    };
    const Row rows[] = {
        {"ASCII only", std::string(100, 'a') + "\r\n" + std::string(70, 'b'), false},
        {"\"Ã©\" is \"é\" in UTF-8", "[s]\r\npassword=\xC3\xA9\r\n", true},
        {"\"é\" alone is no UTF-8", "[s]\r\npassword=\xE9\r\n", false},
        {"valid UTF-8 on the last line, with no line end", "[s]\r\nk=\xE2\x82\xAC", true},
        {"a sequence cut by the line end", "k=\xE2\x82\nl=\xAC\n", false},
        {"one invalid byte spoils its own line only", "k=\xE9\xC3\xA9\nl=\xC3\xA9\n", true},
        {"a UTF-16LE byte-order mark at the start", "\xFF\xFE; x\r\n", true},
        {"a UTF-16BE byte-order mark at the start", "\xFE\xFF; x\r\n", true},
        {"the same bytes later are no mark", "; x\xFF\xFE\r\n", false},
        {"a UTF-8 byte-order mark inside a name", "[t\xEF\xBB\xBFheme]\r\n", true},
        {"ASCII after a run of it long enough for the fast path",
         std::string(64, 'a') + "\xE9" + std::string(64, 'b') + "\n" + std::string(64, 'c'), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        EXPECT_EQ(CheckSays(row.bytes), row.misread);
        Utf8LineCheck byteByByte;
        for (char c : row.bytes)
            byteByByte.Feed({&c, 1});
        EXPECT_EQ(byteByByte.Misread(), row.misread);
    }
}

} // namespace

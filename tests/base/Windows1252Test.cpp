#include "Windows1252.h"

#include <gtest/gtest.h>

TEST(Windows1252, MapsTheWholeHighControlRange) {
    struct Row {
        unsigned char byte;
        char16_t unit;
    };
    // A sample of 0x80-0x9F, where the code page departs from Latin-1, and the bytes around it.
    const Row rows[] = {
        {0x41, u'A'},
        {0x7F, 0x007F},
        {0x80, u'€'},
        {0x82, u'‚'},
        {0x83, u'ƒ'},
        {0x8A, u'Š'},
        {0x8C, u'Œ'},
        {0x8E, u'Ž'},
        {0x91, u'‘'},
        {0x92, u'’'},
        {0x93, u'“'},
        {0x94, u'”'},
        {0x96, u'–'},
        {0x97, u'—'},
        {0x99, u'™'},
        {0x9C, u'œ'},
        {0x9F, u'Ÿ'},
        {0xA0, 0x00A0},
        {0xC4, u'Ä'},
        {0xFC, u'ü'},
        {0xFF, u'ÿ'},
        // The five bytes the code page leaves undefined keep their C1 control.
        {0x81, 0x0081},
        {0x8D, 0x008D},
        {0x8F, 0x008F},
        {0x90, 0x0090},
        {0x9D, 0x009D},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.byte));
        const std::string bytes(1, static_cast<char>(row.byte));
        EXPECT_EQ(Windows1252::Decode(bytes), QString(QChar(row.unit)));
        EXPECT_EQ(Windows1252::Encode(QString(QChar(row.unit))), bytes);
    }
}

TEST(Windows1252, EveryByteSequenceSurvivesDecodeAndEncode) {
    std::string all;
    for (int b = 0; b < 256; ++b)
        all.push_back(static_cast<char>(b));
    EXPECT_EQ(Windows1252::Encode(Windows1252::Decode(all)), all);
}

TEST(Windows1252, UnrepresentableCharactersBecomeOneQuestionMarkPerCodeUnit) {
    // Latin-1 controls that the code page replaced (U+0080 is '€'s byte, not the control),
    // Cyrillic, and a character outside the BMP, whose two surrogates each give one '?'.
    EXPECT_EQ(Windows1252::Encode(u"a\u0080b"), "a?b");
    EXPECT_EQ(Windows1252::Encode(u"Жx"), "?x");
    EXPECT_EQ(Windows1252::Encode(QString::fromUtf8("\xF0\x9F\x98\x80")), "??");
}

// Encoding into a buffer takes runs of ASCII a block at a time; whatever the position of a
// character outside ASCII, within or between blocks, the bytes are those of Encode.
TEST(Windows1252, EncodingIntoABufferEqualsEncodeWhereverTheOtherCharactersStand) {
    struct Row {
        const char* why;
        qsizetype at; // where the character goes in 100 ASCII characters
        char16_t unit;
        bool fits;
    };
    const Row rows[] = {
        {"first of a block", 0, u'é', true},
        {"last of the first block", 31, u'€', true},
        {"first of the second block", 32, u'ÿ', true},
        {"in the short tail after the blocks", 99, u'Ÿ', true},
        {"a question mark is a character of its own", 40, u'?', true},
        {"beyond the code page in a block", 5, u'Ж', false},
        {"beyond the code page in the tail", 98, 0xD83D, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        QString text(100, u'x');
        text[row.at] = QChar(row.unit);
        std::string out(static_cast<std::size_t>(text.size()), '\0');
        EXPECT_EQ(Windows1252::EncodeInto(text, out.data()), row.fits);
        const std::string expected = Windows1252::Encode(text);
        if (row.fits)
            EXPECT_EQ(out, expected);
        else
            EXPECT_EQ(out.substr(0, row.at), expected.substr(0, row.at));
    }
}

// The small pure parts of the viewer: keysyms, encodings, the repeater block, the frame buffer
// and snapshot names.
#include "Encodings.h"
#include "FrameBuffer.h"
#include "KeyMapper.h"
#include "RepeaterBlock.h"
#include "SnapshotWriter.h"

#include <QDir>
#include <QTemporaryDir>
#include <Qt>
#include <gtest/gtest.h>

namespace {

struct KeyRow {
    const char* why;
    int key;
    QString text;
    quint32 native;
    quint32 keysym;
};

class KeyMapperTest : public ::testing::TestWithParam<KeyRow> {};

TEST_P(KeyMapperTest, GivesTheKeysym) {
    const KeyRow& row = GetParam();
    EXPECT_EQ(KeyMapper::Keysym(row.key, row.text, row.native), row.keysym) << row.why;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, KeyMapperTest,
    ::testing::Values(
        KeyRow{"the platform's keysym wins", Qt::Key_A, QStringLiteral("a"), 0xfe03, 0xfe03},
        KeyRow{"a letter from its text", Qt::Key_A, QStringLiteral("a"), 0, 'a'},
        KeyRow{"shifted: the text tells the case", Qt::Key_A, QStringLiteral("A"), 0, 'A'},
        KeyRow{"with Control there is no text: the unshifted letter", Qt::Key_C, QString(), 0, 'c'},
        KeyRow{"Latin-1 beyond ASCII maps to itself", Qt::Key_Adiaeresis, QStringLiteral("\u00e4"),
               0, 0xe4},
        KeyRow{"other Unicode goes to the 0x01000000 plane", Qt::Key_unknown,
               QStringLiteral("\u20ac"), 0, 0x010020ac},
        KeyRow{"Return", Qt::Key_Return, QStringLiteral("\r"), 0, 0xff0d},
        KeyRow{"Delete", Qt::Key_Delete, QString(), 0, 0xffff},
        KeyRow{"F12", Qt::Key_F12, QString(), 0, 0xffc9},
        KeyRow{"Control", Qt::Key_Control, QString(), 0, 0xffe3},
        KeyRow{"a Japanese key", Qt::Key_Henkan, QString(), 0, 0xff23},
        KeyRow{"nothing known", Qt::Key_unknown, QString(), 0, 0}));

TEST(EncodingsTest, TheNamedEncodingComesFirstAndTheOthersFollow) {
    EXPECT_EQ(Encodings::For(QStringLiteral("Hextile")),
              "hextile tight zrle zywrle ultra copyrect zlib corre rre raw");
    EXPECT_TRUE(Encodings::For(QStringLiteral("zrle")).startsWith("zrle tight "));
}

TEST(EncodingsTest, NamesLibvncclientDoesNotKnowKeepItsDefault) {
    for (const char* name : {"video", "Auto", "Corvisto2", "Xz", "Xzyw", "", "raw; rm"}) {
        EXPECT_TRUE(Encodings::For(QString::fromLatin1(name)).isEmpty()) << name;
    }
}

TEST(RepeaterBlockTest, IsTheIdTextPaddedWithZerosTo250Bytes) {
    const std::optional<QByteArray> block = RepeaterBlock::For(QStringLiteral("ID:123456789"));
    ASSERT_TRUE(block.has_value());
    EXPECT_EQ(block->size(), 250);
    EXPECT_EQ(block->left(12), "ID:123456789");
    EXPECT_EQ(block->mid(12), QByteArray(238, '\0'));
    EXPECT_EQ(RepeaterBlock::For(QStringLiteral("office-pc"))->left(10),
              QByteArray("office-pc\0", 10));
}

TEST(RepeaterBlockTest, RefusesWhatDoesNotFit) {
    EXPECT_FALSE(RepeaterBlock::For(QString()).has_value());
    EXPECT_FALSE(RepeaterBlock::For(QString(250, u'9')).has_value());
    EXPECT_TRUE(RepeaterBlock::For(QString(249, u'9')).has_value());
}

TEST(FrameBufferTest, CopiesChangedAreasAndReportsTheFirstChangeOfABatch) {
    FrameBuffer frame;
    frame.Reset(QSize(4, 2));
    std::vector<quint32> source(8, 0xff0000);
    const auto* bytes = reinterpret_cast<const uchar*>(source.data());
    EXPECT_TRUE(frame.Update(bytes, 16, QRect(1, 0, 2, 1)));
    EXPECT_FALSE(frame.Update(bytes, 16, QRect(0, 1, 1, 1)));
    // Areas beyond the picture, from a confused server, are clipped.
    EXPECT_FALSE(frame.Update(bytes, 16, QRect(3, 1, 100, 100)));
    EXPECT_EQ(frame.TakeChanges(), QRect(0, 0, 4, 2));
    EXPECT_TRUE(frame.TakeChanges().isNull());
    const QImage copy = frame.Copy(QRect(0, 0, 4, 2));
    EXPECT_EQ(copy.pixel(1, 0), qRgb(255, 0, 0));
    EXPECT_EQ(copy.pixel(0, 0), qRgb(0, 0, 0));
    EXPECT_EQ(copy.pixel(0, 1), qRgb(255, 0, 0));
}

TEST(SnapshotWriterTest, NamesTheFileAfterSessionAndTimeWithinTheFolder) {
    const QDateTime time(QDate(2026, 3, 4), QTime(5, 6, 7));
    EXPECT_EQ(SnapshotWriter::FileName(QStringLiteral("Lab"), time), "Lab_2026-03-04_05-06-07.png");
    EXPECT_EQ(SnapshotWriter::FileName(QStringLiteral("../../etc/x"), time),
              "_.._.._etc_x_2026-03-04_05-06-07.png");
}

TEST(SnapshotWriterTest, SavesAPngAndNeverOverwrites) {
    const QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("Pictures"));
    QImage image(8, 6, QImage::Format_RGB32);
    image.fill(Qt::red);
    const QDateTime time(QDate(2026, 3, 4), QTime(5, 6, 7));
    const QString first = SnapshotWriter::Save(image, folder, QStringLiteral("Lab"), time);
    const QString second = SnapshotWriter::Save(image, folder, QStringLiteral("Lab"), time);
    ASSERT_FALSE(first.isEmpty());
    ASSERT_FALSE(second.isEmpty());
    EXPECT_NE(first, second);
    EXPECT_EQ(QFileInfo(first).dir().absolutePath(), QDir(folder).absolutePath());
    EXPECT_EQ(QImage(second).size(), QSize(8, 6));
}

} // namespace

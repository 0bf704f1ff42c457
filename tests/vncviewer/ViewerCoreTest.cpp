// The small pure parts of the viewer: keysyms, encodings, the repeater block, the screen layout,
// file-transfer messages and names, the frame buffer and snapshot names.
#include "Encodings.h"
#include "FileTransferProtocol.h"
#include "FileTransferSession.h"
#include "FrameBuffer.h"
#include "RepeaterBlock.h"
#include "ScreenLayoutReader.h"
#include "SnapshotWriter.h"
#include "TextWrap.h"

#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <QTimeZone>
#include <Qt>
#include <QtEndian>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/shm.h>
#include <vector>

namespace {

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
    const struct {
        const char* why;
        QString id;
        bool fits;
    } rows[] = {
        {"nothing to send", QString(), false},
        {"no room left for the terminating zero", QString(250, u'9'), false},
        {"the longest that fits", QString(249, u'9'), true},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(RepeaterBlock::For(row.id).has_value(), row.fits) << row.why;
    }
}

// The reads through which the library takes in an ExtendedDesktopSize rectangle.
QByteArray ExtendedDesktopSizeHeader() {
    return QByteArray::fromHex("0000000003840"
                               "0c8fffffecc");
}

QByteArray ScreenCount(int count) {
    return QByteArray::fromHex("00000000").replace(0, 1, QByteArray(1, static_cast<char>(count)));
}

QByteArray Screen(quint32 id, int x, int y, int width, int height) {
    QByteArray bytes;
    for (const quint32 value :
         {id >> 16, id & 0xffff, quint32(x), quint32(y), quint32(width), quint32(height), 0u, 0u}) {
        bytes.append(static_cast<char>(value >> 8)).append(static_cast<char>(value));
    }
    return bytes;
}

struct LayoutRow {
    const char* why;
    QList<QByteArray> reads;
    QList<QList<QRect>> layouts;
};

class ScreenLayoutReaderTest : public ::testing::TestWithParam<LayoutRow> {};

TEST_P(ScreenLayoutReaderTest, SeesTheLayoutsInTheReads) {
    QList<QList<QRect>> layouts;
    ScreenLayoutReader reader([&](const QList<QRect>& screens) { layouts.append(screens); });
    for (const QByteArray& read : GetParam().reads) {
        reader.Feed(read.constData(), static_cast<std::size_t>(read.size()));
    }
    EXPECT_EQ(layouts, GetParam().layouts);
}

const QByteArray Header = ExtendedDesktopSizeHeader();
const QRect Left(0, 0, 300, 200);
const QRect Middle(300, 0, 300, 200);
const QRect Right(600, 0, 300, 200);

QList<QByteArray> ManyScreens(int count) {
    QList<QByteArray> reads{Header, ScreenCount(count)};
    for (int i = 0; i < count; ++i) {
        reads.append(Screen(static_cast<quint32>(i), i * 10, 0, 10, 10));
    }
    return reads;
}

QList<QRect> ManyRects(int count) {
    QList<QRect> rects;
    for (int i = 0; i < count; ++i) {
        rects.append(QRect(i * 10, 0, 10, 10));
    }
    return rects;
}

INSTANTIATE_TEST_SUITE_P(
    Reads, ScreenLayoutReaderTest,
    ::testing::Values(
        LayoutRow{"three screens, ids and flags aside",
                  {Header, ScreenCount(3), Screen(1, 0, 0, 300, 200),
                   Screen(0x01020304, 300, 0, 300, 200), Screen(3, 600, 0, 300, 200)},
                  {{Left, Middle, Right}}},
        LayoutRow{"a layout among other reads, and a later one",
                  {QByteArray(1, '\0'), QByteArray(3, '\0'), Header, ScreenCount(1),
                   Screen(1, 0, 0, 300, 200), QByteArray(12, '\0'), Header, ScreenCount(2),
                   Screen(1, 0, 0, 300, 200), Screen(2, 600, 0, 300, 200)},
                  {{Left}, {Left, Right}}},
        LayoutRow{"no screens named", {Header, ScreenCount(0)}, {{}}},
        LayoutRow{"screens without a size are left out",
                  {Header, ScreenCount(2), Screen(1, 0, 0, 0, 200), Screen(2, 300, 0, 300, 200)},
                  {{Middle}}},
        LayoutRow{"a list that breaks off is no layout",
                  {Header, ScreenCount(2), Screen(1, 0, 0, 300, 200), QByteArray(1, '\0'),
                   Screen(2, 300, 0, 300, 200)},
                  {}},
        LayoutRow{"another encoding's header",
                  {QByteArray::fromHex("000000000384"
                                       "00c8ffffff21"),
                   ScreenCount(1), Screen(1, 0, 0, 300, 200)},
                  {}},
        LayoutRow{"more screens than kept",
                  ManyScreens(40),
                  {ManyRects(static_cast<int>(ScreenLayoutReader::MaxScreens))}}));

TEST(FileTransferProtocolTest, MessagesHaveTheLayoutsTheServerReads) {
    using P = FileTransferProtocol;
    EXPECT_EQ(P::FolderListRequest("C:\\x").toHex(' '),
              "07 01 01 00 00 00 00 00 00 00 00 04 43 3a 5c 78");
    // The go-ahead carries no data: the server would read it as the next message.
    EXPECT_EQ(P::FetchGoAhead().toHex(' '), "07 04 00 00 00 00 00 00 00 00 00 00");
    // The size's high word follows the path and date.
    const QByteArray offer =
        P::Offer("C:\\a", 20000, QDateTime(QDate(2026, 12, 16), QTime(2, 58), QTimeZone::utc()));
    EXPECT_EQ(offer.left(12).toHex(' '), "07 08 00 00 00 00 4e 20 00 00 00 15");
    EXPECT_EQ(offer.mid(12), QByteArray("C:\\a,12/16/2026 02:58\0\0\0\0", 25));
    EXPECT_EQ(P::Packet("xy").toHex(' '), "07 05 00 00 00 00 00 00 00 00 00 02 78 79");

    const QByteArray header = QByteArray::fromHex("0400ff12345678"
                                                  "00100000");
    const std::optional<P::Message> parsed = P::ParseHeader(header.constData());
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->contentType, P::FileHeader);
    EXPECT_EQ(parsed->size, 0x12345678u);
    EXPECT_EQ(parsed->data.size(), FileTransferProtocol::MaxData);
    EXPECT_FALSE(P::ParseHeader(QByteArray::fromHex("0400ff12345678"
                                                    "00100001")
                                    .constData()));
}

TEST(FileTransferProtocolTest, FolderEntriesAreReadWithoutTrustingThem) {
    const auto entry = [](quint32 attributes, quint32 sizeHigh, quint32 sizeLow,
                          const QByteArray& name) {
        QByteArray data(44, '\0');
        qToLittleEndian(attributes, data.data());
        qToLittleEndian(sizeHigh, data.data() + 28);
        qToLittleEndian(sizeLow, data.data() + 32);
        return data + name;
    };
    const auto file =
        FileTransferProtocol::ParseEntry(entry(0x80, 0, 6, QByteArray("a.txt\0\0", 7)));
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(file->name, "a.txt");
    EXPECT_FALSE(file->folder);
    EXPECT_EQ(file->size, 6u);
    EXPECT_TRUE(
        FileTransferProtocol::ParseEntry(entry(0x11, 0, 4096, QByteArray("d\0", 2)))->folder);
    EXPECT_EQ(FileTransferProtocol::ParseEntry(entry(0x80, 1, 0, QByteArray("big\0", 4)))->size,
              FileTransferProtocol::Refused);
    for (const QByteArray& bad :
         {entry(0x10, 0, 0, QByteArray("..\0", 3)), entry(0x80, 0, 0, "no-end"),
          entry(0x80, 0, 0, QByteArray(1, '\0')), QByteArray(44, '\0')}) {
        EXPECT_FALSE(FileTransferProtocol::ParseEntry(bad).has_value())
            << bad.toHex().toStdString();
    }
}

TEST(FileTransferProtocolTest, RemotePathsGoUpAndDownInTheServersForm) {
    const struct {
        const char* why;
        QByteArray path;
        QByteArray child;
        QByteArray parent;
    } rows[] = {
        {"a drive's root ends in its separator already", "C:\\", "C:\\x", "C:\\"},
        {"a folder on the drive", "C:\\x", "C:\\x\\x", "C:\\"},
        {"a trailing separator is no extra level", "C:\\x\\y\\", "C:\\x\\y\\x", "C:\\x"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(FileTransferProtocol::Child(row.path, "x"), row.child) << row.why;
        EXPECT_EQ(FileTransferProtocol::Parent(row.path), row.parent) << row.why;
    }
}

TEST(FileTransferProtocolTest, RemoteNamesNeverLeaveTheLocalFolder) {
    const std::pair<QByteArray, QString> rows[] = {
        {"report.pdf", QStringLiteral("report.pdf")},
        {"../../.bashrc", QStringLiteral(".bashrc")},
        {"C:\\Windows\\evil.exe", QStringLiteral("evil.exe")},
        {"a/b\\..", QString()},
        {"..", QString()},
        {"bell\x07\ttab", QStringLiteral("belltab")},
        {"caf\xc3\xa9", QStringLiteral("caf\u00e9")},
        {"\x80uro", QStringLiteral("\u20acuro")},
    };
    for (const auto& [remote, local] : rows) {
        EXPECT_EQ(FileTransferProtocol::LocalFileName(remote), local) << remote.toStdString();
    }

    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QDir dir(folder.path());
    EXPECT_EQ(FileTransferSession::LocalTarget(folder.path(), "../x.tar.gz"),
              dir.filePath("x.tar.gz"));
    for (const char* taken : {"x.tar.gz", "x.tar (2).gz", "README", "%2 %1.txt"}) {
        QFile(dir.filePath(QString::fromLatin1(taken))).open(QIODevice::WriteOnly);
    }
    const struct {
        const char* why;
        QByteArray remote;
        QString localPath;
    } taken[] = {
        {"the number goes before the whole suffix, past a number taken", "x.tar.gz",
         dir.filePath(QStringLiteral("x.tar (3).gz"))},
        {"a name without a suffix", "README", dir.filePath(QStringLiteral("README (2)"))},
        {"a name that looks like a format string", "%2 %1.txt",
         dir.filePath(QStringLiteral("%2 %1 (2).txt"))},
        {"nothing usable left", "..", QString()},
    };
    for (const auto& row : taken) {
        EXPECT_EQ(FileTransferSession::LocalTarget(folder.path(), row.remote), row.localPath)
            << row.why;
    }
}

// The copy as an image, to read its pixels the way a snapshot's reader sees them.
QImage ImageOf(const FrameBuffer::Picture& picture) {
    return QImage(reinterpret_cast<const uchar*>(picture.pixels.data()), picture.size.width(),
                  picture.size.height(), QImage::Format_RGB32)
        .copy();
}

TEST(FrameBufferTest, ReportsTheFirstChangeOfABatchAndClipsChangesToThePicture) {
    FrameBuffer frame;
    frame.Reset(QSize(4, 2));
    EXPECT_TRUE(frame.MarkChanged(QRect(1, 0, 2, 1)));
    EXPECT_FALSE(frame.MarkChanged(QRect(0, 1, 1, 1)));
    // Areas beyond the picture, from a confused server, are clipped.
    EXPECT_FALSE(frame.MarkChanged(QRect(3, 1, 100, 100)));
    EXPECT_EQ(frame.TakeChanges(), QRect(0, 0, 4, 2));
    EXPECT_TRUE(frame.TakeChanges().isNull());
    EXPECT_FALSE(frame.MarkChanged(QRect(4, 0, 5, 5)));
    EXPECT_TRUE(frame.TakeChanges().isNull());
}

TEST(FrameBufferTest, ResetGivesABlackPictureWhosePixelsTheDecoderMayWrite) {
    FrameBuffer frame;
    uchar* pixels = frame.Reset(QSize(3, 2));
    EXPECT_EQ(frame.Size(), QSize(3, 2));
    EXPECT_EQ(ImageOf(frame.Copy(QRect(0, 0, 3, 2))).pixel(2, 1), qRgb(0, 0, 0));
    // Rows without padding: the last pixel is the sixth.
    const quint32 green = 0x00ff00;
    std::memcpy(pixels + 5 * 4, &green, 4);
    EXPECT_EQ(ImageOf(frame.Copy(QRect(0, 0, 3, 2))).pixel(2, 1), qRgb(0, 255, 0));
}

TEST(FrameBufferTest, PixelsAreSharedMemoryThatAnotherAttachmentStillSees) {
    FrameBuffer frame;
    uchar* pixels = frame.Reset(QSize(3, 2));
    int segment = -1;
    const uchar* shared = nullptr;
    frame.WithPixels([&](int id, const uchar* bytes, QSize size) {
        segment = id;
        shared = bytes;
        EXPECT_EQ(size, QSize(3, 2));
    });
    ASSERT_NE(segment, -1);
    EXPECT_EQ(shared, pixels);
    // Attaching as the X server would, after the segment was marked for removal.
    void* other = shmat(segment, nullptr, SHM_RDONLY);
    ASSERT_NE(other, reinterpret_cast<void*>(-1));
    const quint32 blue = 0x0000ff;
    std::memcpy(pixels + 4 * 4, &blue, 4);
    quint32 seen = 0;
    std::memcpy(&seen, static_cast<const uchar*>(other) + 4 * 4, 4);
    EXPECT_EQ(seen, blue);
    shmdt(other);
}

TEST(FrameBufferTest, FillsAndWritesOnlyThePictureAndOnlyTheArea) {
    FrameBuffer frame;
    frame.Reset(QSize(4, 3));
    frame.Fill(QRect(1, 1, 2, 2), 0xff0000);
    // Beyond the picture nothing is written, and the part inside still is.
    frame.Fill(QRect(3, -5, 10, 6), 0x0000ff);
    const std::vector<quint32> source{0x010203, 0x040506, 0x070809, 0x0a0b0c};
    const auto* bytes = reinterpret_cast<const uchar*>(source.data());
    // Two columns, two rows, the first row hanging out to the left.
    frame.Write(bytes, 8, QRect(-1, 1, 2, 2));
    const QImage copy = ImageOf(frame.Copy(QRect(0, 0, 4, 3)));
    const struct {
        const char* why;
        QPoint pixel;
        QRgb colour;
    } rows[] = {
        {"touched by nothing", {0, 0}, qRgb(0, 0, 0)},
        {"the part of the clipped fill inside the picture", {3, 0}, qRgb(0, 0, 255)},
        {"below the clipped fill", {3, 1}, qRgb(0, 0, 0)},
        {"the fill's first corner", {1, 1}, qRgb(255, 0, 0)},
        {"the fill's last corner", {2, 2}, qRgb(255, 0, 0)},
        {"the write's first row, from its second source pixel", {0, 1}, qRgb(4, 5, 6)},
        {"the write's second row, a stride further on", {0, 2}, qRgb(10, 11, 12)},
        {"beside the write, the fill stays", {1, 2}, qRgb(255, 0, 0)},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(copy.pixel(row.pixel), row.colour) << row.why;
    }
}

TEST(FrameBufferTest, MovesOverlappingAreasInEitherDirection) {
    FrameBuffer frame;
    frame.Reset(QSize(3, 4));
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 3; ++x) {
            frame.Fill(QRect(x, y, 1, 1), static_cast<quint32>(y * 16 + x));
        }
    }
    const auto value = [&frame](int x, int y) {
        return ImageOf(frame.Copy(QRect(0, 0, 3, 4))).pixel(x, y) & 0xffffffu;
    };
    struct Pixel {
        int x;
        int y;
        quint32 value;
    };
    const struct {
        const char* why;
        QRect from;
        QPoint to;
        std::vector<Pixel> after;
    } steps[] = {
        {"down and right by one, overlapping: every pixel comes from before the move",
         QRect(0, 0, 2, 3),
         QPoint(1, 1),
         {{1, 1, 0x00}, {2, 2, 0x11}, {2, 3, 0x21}, {0, 0, 0x00}}},
        {"up and left by one, overlapping the other way",
         QRect(1, 1, 2, 3),
         QPoint(0, 0),
         {{0, 1, 0x10}, {1, 1, 0x11}, {0, 2, 0x20}, {1, 2, 0x21}, {2, 2, 0x11}}},
        {"the part that would leave the picture is clipped away",
         QRect(0, 0, 3, 1),
         QPoint(2, 3),
         {{2, 3, 0x00}, {1, 3, 0x20}}},
    };
    for (const auto& step : steps) {
        frame.Move(step.from, step.to);
        for (const Pixel& pixel : step.after) {
            EXPECT_EQ(value(pixel.x, pixel.y), pixel.value)
                << step.why << " at " << pixel.x << "," << pixel.y;
        }
    }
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
    const FrameBuffer::Picture image{QSize(8, 6), std::vector<quint32>(8 * 6, 0xff0000)};
    const QDateTime time(QDate(2026, 3, 4), QTime(5, 6, 7));
    const QString first = SnapshotWriter::Save(image, folder, QStringLiteral("Lab"), time);
    const QString second = SnapshotWriter::Save(image, folder, QStringLiteral("Lab"), time);
    ASSERT_FALSE(first.isEmpty());
    ASSERT_FALSE(second.isEmpty());
    EXPECT_NE(first, second);
    EXPECT_EQ(QFileInfo(first).dir().absolutePath(), QDir(folder).absolutePath());
    const QImage saved(second);
    EXPECT_EQ(saved.size(), QSize(8, 6));
    // The filler byte is no alpha: the picture is opaque whatever the decoder left there.
    EXPECT_EQ(saved.pixel(7, 5), qRgb(255, 0, 0));
}

// Every character is 10 wide, so that the box's width counts characters.
TEST(TextWrapTest, BreaksAtSpacesInsideLongWordsAndAtLineBreaks) {
    const auto widthOf = [](const QString& line) { return static_cast<int>(line.size()) * 10; };
    const struct {
        const char* why;
        QString text;
        QStringList lines;
    } rows[] = {
        {"what fits stays one line", QStringLiteral("short text"), {QStringLiteral("short text")}},
        {"a line ends at the last space that fits",
         QStringLiteral("aaa bbb ccc dd"),
         {QStringLiteral("aaa bbb"), QStringLiteral("ccc dd")}},
        {"a word wider than the box is broken where the box ends, also before other words",
         QStringLiteral("abcdefghijkl xy"),
         {QStringLiteral("abcdefghij"), QStringLiteral("kl"), QStringLiteral("xy")}},
        {"a line break of the text ends the line",
         QStringLiteral("one\ntwo"),
         {QStringLiteral("one"), QStringLiteral("two")}},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(TextWrap::Lines(row.text, 100, widthOf), row.lines) << row.why;
    }
}

} // namespace

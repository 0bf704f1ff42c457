#include "FrameBuffer.h"
#include "ReducedJpeg.h"

#include <QFile>
#include <cstdio>
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <vector>

namespace {

quint32 At(const FrameBuffer& frame, int x, int y) {
    return frame.Copy(QRect(x, y, 1, 1)).pixels.at(0);
}

qint64 ResidentBytes() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) {
        return -1;
    }
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.value(1).toLongLong() * 4096;
}

TEST(ReducedPictureTest, TheReductionIsTheLargestThatKeepsTheWantedSize) {
    struct Case {
        QSize remote;
        QSize wanted;
        int reduction;
    };
    const Case cases[] = {
        {{1920, 1080}, {240, 135}, 8}, // exactly an eighth
        {{1920, 1080}, {241, 135}, 4}, // a pixel more than an eighth gives
        {{1920, 1080}, {480, 270}, 4},
        {{1920, 1080}, {1000, 600}, 1},  // less than half: kept whole
        {{16384, 16384}, {240, 135}, 8}, // never more than an eighth
        {{1920, 1080}, {}, 1},           // no thumbnail wanted
        {{100, 50}, {240, 135}, 1},      // a screen smaller than the tile
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FrameBuffer::ReductionFor(c.remote, c.wanted), c.reduction)
            << c.remote.width() << "x" << c.remote.height() << " for " << c.wanted.width() << "x"
            << c.wanted.height();
    }
}

TEST(ReducedPictureTest, DrawingInRemoteCoordinatesLandsOnTheSampledPixels) {
    FrameBuffer frame;
    uchar* library = frame.Reset(QSize(10, 6), 2);
    ASSERT_NE(library, nullptr);
    EXPECT_EQ(frame.Size(), QSize(5, 3));
    // Pixels (2..5, 2..3) hold the sample points (2,2) and (4,2): reduced (1,1) and (2,1).
    frame.Fill(QRect(2, 2, 4, 2), 0x00ff0000u);
    EXPECT_EQ(At(frame, 1, 1), 0x00ff0000u);
    EXPECT_EQ(At(frame, 2, 1), 0x00ff0000u);
    EXPECT_EQ(At(frame, 0, 1), 0xff000000u);
    EXPECT_EQ(At(frame, 1, 2), 0xff000000u);
    // A one-pixel update between sample points still changes the pixel it falls in.
    frame.Fill(QRect(9, 5, 1, 1), 0x000000ffu);
    EXPECT_EQ(At(frame, 4, 2), 0x000000ffu);
    EXPECT_EQ(frame.TakeChanges(), QRect());
    EXPECT_TRUE(frame.MarkChanged(QRect(2, 2, 4, 2)));
    EXPECT_EQ(frame.TakeChanges(), QRect(1, 1, 2, 1));

    // A bitmap: each kept pixel takes the remote pixel at its top left corner.
    std::vector<quint32> bitmap(4 * 4);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            bitmap[y * 4 + x] = static_cast<quint32>(y * 16 + x);
        }
    }
    frame.Write(reinterpret_cast<const uchar*>(bitmap.data()), 16, QRect(0, 0, 4, 4));
    EXPECT_EQ(At(frame, 0, 0), 0u);
    EXPECT_EQ(At(frame, 1, 0), 2u);
    EXPECT_EQ(At(frame, 1, 1), 34u);
    // A copy of an area moves what the picture holds of it.
    frame.Move(QRect(0, 0, 4, 2), QPoint(6, 4));
    EXPECT_EQ(At(frame, 3, 2), 0u);
    EXPECT_EQ(At(frame, 4, 2), 2u);
    // What the library would write to its own frame buffer does not reach the picture.
    library[0] = 0x55;
    EXPECT_EQ(At(frame, 0, 0), 0u);
}

TEST(ReducedPictureTest, AHugeRemoteScreenCostsOnlyItsThumbnail) {
    const qint64 before = ResidentBytes();
    FrameBuffer frame;
    // 16384 x 16384 x 4 bytes is 1 GiB; its eighth is 16 MiB.
    ASSERT_NE(frame.Reset(QSize(16384, 16384), 8), nullptr);
    frame.Fill(QRect(0, 0, 16384, 16384), 0x00123456u);
    const qint64 grown = ResidentBytes() - before;
    EXPECT_LT(grown, 24ll << 20) << grown;
    EXPECT_EQ(frame.Size(), QSize(2048, 2048));
}

QByteArray Jpeg(QSize size, quint32 left, quint32 right) {
    jpeg_compress_struct info{};
    jpeg_error_mgr error{};
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char* out = nullptr;
    unsigned long length = 0;
    jpeg_mem_dest(&info, &out, &length);
    info.image_width = static_cast<JDIMENSION>(size.width());
    info.image_height = static_cast<JDIMENSION>(size.height());
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 90, TRUE);
    jpeg_start_compress(&info, TRUE);
    std::vector<unsigned char> row(static_cast<std::size_t>(size.width()) * 3);
    for (int x = 0; x < size.width(); ++x) {
        const quint32 pixel = x < size.width() / 2 ? left : right;
        row[x * 3] = static_cast<unsigned char>(pixel >> 16);
        row[x * 3 + 1] = static_cast<unsigned char>(pixel >> 8);
        row[x * 3 + 2] = static_cast<unsigned char>(pixel);
    }
    while (info.next_scanline < info.image_height) {
        JSAMPROW line = row.data();
        jpeg_write_scanlines(&info, &line, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    QByteArray bytes(reinterpret_cast<const char*>(out), static_cast<qsizetype>(length));
    std::free(out);
    return bytes;
}

bool Near(quint32 pixel, quint32 wanted) {
    for (int shift : {0, 8, 16}) {
        if (std::abs(static_cast<int>((pixel >> shift) & 0xff) -
                     static_cast<int>((wanted >> shift) & 0xff)) > 24) {
            return false;
        }
    }
    return true;
}

TEST(ReducedPictureTest, JpegIsDecodedAtTheReducedScale) {
    const QByteArray jpeg = Jpeg(QSize(128, 64), 0xff0000u, 0x0000ffu);
    const auto* data = reinterpret_cast<const std::uint8_t*>(jpeg.constData());
    const auto picture =
        ReducedJpeg::Decode(data, static_cast<std::size_t>(jpeg.size()), 8, QSize(128, 64));
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->size, QSize(16, 8));
    EXPECT_TRUE(Near(picture->pixels.at(2), 0xff0000u)) << std::hex << picture->pixels.at(2);
    EXPECT_TRUE(Near(picture->pixels.at(13), 0x0000ffu)) << std::hex << picture->pixels.at(13);

    // A stream of another size than the update's rectangle, a damaged one or a reduction the
    // decoder does not have is refused.
    EXPECT_FALSE(
        ReducedJpeg::Decode(data, static_cast<std::size_t>(jpeg.size()), 8, QSize(64, 64)));
    EXPECT_FALSE(
        ReducedJpeg::Decode(data, static_cast<std::size_t>(jpeg.size()), 3, QSize(128, 64)));
    const QByteArray garbage(200, '\x5a');
    EXPECT_FALSE(ReducedJpeg::Decode(reinterpret_cast<const std::uint8_t*>(garbage.constData()),
                                     static_cast<std::size_t>(garbage.size()), 2, QSize(128, 64)));
    // Cut short, libjpeg makes up the missing rows; what matters is that nothing breaks.
    ReducedJpeg::Decode(data, static_cast<std::size_t>(jpeg.size()) / 2, 2, QSize(128, 64));
}

} // namespace

#include "FrameBuffer.h"

#include <QFile>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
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

TEST(ReducedPictureTest, EachRectangleIsSampledIntoThePictureOnceItIsComplete) {
    FrameBuffer frame;
    uchar* library = frame.Reset(QSize(10, 6), 2);
    ASSERT_NE(library, nullptr);
    EXPECT_EQ(frame.Size(), QSize(5, 3));
    // Pixels (2..5, 2..3) hold the sample points (2,2) and (4,2): reduced (1,1) and (2,1).
    frame.Fill(QRect(2, 2, 4, 2), 0x00ff0000u);
    EXPECT_EQ(At(frame, 1, 1), 0xff000000u) << "not before the rectangle is complete";
    frame.Settle(QRect(2, 2, 4, 2));
    EXPECT_EQ(At(frame, 1, 1), 0x00ff0000u);
    EXPECT_EQ(At(frame, 2, 1), 0x00ff0000u);
    EXPECT_EQ(At(frame, 0, 1), 0xff000000u);
    EXPECT_EQ(At(frame, 1, 2), 0xff000000u);
    // A one-pixel update between sample points still changes the pixel it falls in.
    frame.Fill(QRect(9, 5, 1, 1), 0x000000ffu);
    frame.Settle(QRect(9, 5, 1, 1));
    EXPECT_EQ(At(frame, 4, 2), 0x000000ffu);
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
    frame.Settle(QRect(0, 0, 4, 4));
    EXPECT_EQ(At(frame, 0, 0), 0u);
    EXPECT_EQ(At(frame, 1, 0), 2u);
    EXPECT_EQ(At(frame, 1, 1), 34u);
    // A copy of an area moves what the picture holds of it: the remote pixels are gone.
    frame.Move(QRect(0, 0, 4, 2), QPoint(6, 4));
    frame.Settle(QRect(6, 4, 4, 2));
    EXPECT_EQ(At(frame, 3, 2), 0u);
    EXPECT_EQ(At(frame, 4, 2), 2u);
    // What a decoder of the library's writes straight into its frame buffer reaches the picture
    // when its rectangle is complete.
    const quint32 direct = 0x00abcdefu;
    std::memcpy(library + (2 * 10 + 4) * 4, &direct, 4);
    frame.Settle(QRect(4, 2, 2, 2));
    EXPECT_EQ(At(frame, 2, 1), direct);
}

TEST(ReducedPictureTest, AHugeRemoteScreenCostsOnlyItsThumbnail) {
    const qint64 before = ResidentBytes();
    FrameBuffer frame;
    // 16384 x 16384 x 4 bytes is 1 GiB; its eighth is 16 MiB.
    uchar* library = frame.Reset(QSize(16384, 16384), 8);
    ASSERT_NE(library, nullptr);
    EXPECT_EQ(frame.Size(), QSize(2048, 2048));
    // The whole screen, a band of rows at a time as updates come, half of it written straight
    // into the library's frame buffer as its own decoders do.
    for (int top = 0; top < 16384; top += 64) {
        const QRect band(0, top, 16384, 64);
        if (top % 128 == 0) {
            frame.Fill(band, 0x00123456u);
        } else {
            std::memset(library + static_cast<std::size_t>(top) * 16384 * 4, 0x42,
                        static_cast<std::size_t>(64) * 16384 * 4);
        }
        frame.Settle(band);
    }
    const qint64 grown = ResidentBytes() - before;
    EXPECT_LT(grown, 24ll << 20) << grown;
    EXPECT_EQ(At(frame, 0, 0), 0x00123456u);
    EXPECT_EQ(At(frame, 0, 8), 0x42424242u);
}

} // namespace

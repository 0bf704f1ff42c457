#include "ViewerMessage.h"

#include <gtest/gtest.h>
#include <limits>

namespace {

TEST(ViewerMessage, CopyDataIsLaidOutAsTheProtocolSaysAndReadsBack) {
    struct Row {
        ViewerMessage::CopyData block;
        ViewerMessage::Fields fields;
    };
    const Row rows[] = {
        // The host panel's announcement: its window id as handle and as payload.
        {{0, 0x1a00005, 0x1a00005}, {0, 0x1a00005, 0x1a00005, 4, 0}},
        // "screen3" asks for the remote screen with index 3.
        {{2, 0x2c0000a, 3}, {2, 0x2c0000a, 3, 4, 0}},
        // A negative payload travels as its two's complement.
        {{0, 0, -1}, {0, 0, 0xffffffff, 4, 0}},
        {{1, 0, std::numeric_limits<std::int32_t>::min()}, {1, 0, 0x80000000, 4, 0}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.block.payload);
        EXPECT_EQ(ViewerMessage::EncodeCopyData(row.block), row.fields);
        EXPECT_EQ(ViewerMessage::DecodeCopyData(row.fields), row.block);
    }
}

TEST(ViewerMessage, CopyDataOfAnotherByteCountIsNotOneOfOurs) {
    for (const std::uint32_t byteCount : {0U, 1U, 8U}) {
        SCOPED_TRACE(byteCount);
        EXPECT_EQ(ViewerMessage::DecodeCopyData({0, 0, 150, byteCount, 0}), std::nullopt);
    }
}

TEST(ViewerMessage, CommandsAndTheCloseRequestCarryOneValue) {
    EXPECT_EQ(ViewerMessage::EncodeSysCommand(50112), (ViewerMessage::Fields{50112, 0, 0, 0, 0}));
    EXPECT_EQ(ViewerMessage::DecodeSysCommand({1007, 0, 0, 0, 0}), 1007U);
    const ViewerMessage::Fields close = ViewerMessage::EncodeDeleteWindow(321);
    EXPECT_EQ(close, (ViewerMessage::Fields{321, 0, 0, 0, 0}));
    EXPECT_TRUE(ViewerMessage::IsDeleteWindow(close, 321));
    // Another protocol of WM_PROTOCOLS, such as WM_TAKE_FOCUS, is not a close request.
    EXPECT_FALSE(ViewerMessage::IsDeleteWindow(close, 322));
}

} // namespace

#include "ViewerProtocol.h"

#include <gtest/gtest.h>

namespace {

constexpr quint32 Viewer = 0x200006;
constexpr quint32 Host = 0x400010;
constexpr quint32 CopyData = 301;
constexpr quint32 SysCommand = 302;

ViewerProtocol::ClientMessage Message(quint32 type, std::array<quint32, 5> data,
                                      quint32 window = Viewer) {
    return {type, window, data};
}

std::optional<ViewerProtocol::Message> Decode(const ViewerProtocol::ClientMessage& message) {
    return ViewerProtocol::Decode(message, Viewer, CopyData, SysCommand);
}

TEST(ViewerProtocolTest, AnnouncementsOfBothKindsNameTheHostFromThePayload) {
    for (const quint32 kind : {0u, 1u}) {
        const auto decoded = Decode(Message(CopyData, {kind, Host, Host, 4, 0}));
        ASSERT_TRUE(decoded.has_value()) << kind;
        EXPECT_EQ(std::get<ViewerProtocol::Announcement>(*decoded).host, Host);
    }
}

TEST(ViewerProtocolTest, ScreenChoicesMapPayloadsZeroOneAndThree) {
    const std::array<std::pair<quint32, int>, 3> rows{{{0, 0}, {1, 1}, {3, 2}}};
    for (const auto& [payload, index] : rows) {
        const auto decoded = Decode(Message(CopyData, {2, Viewer, payload, 4, 0}));
        ASSERT_TRUE(decoded.has_value()) << payload;
        EXPECT_EQ(std::get<ViewerProtocol::ScreenSelection>(*decoded).index, index);
    }
}

TEST(ViewerProtocolTest, CommandsAreTheViewersNumbers) {
    using Command = ViewerProtocol::Command;
    for (const Command command : {Command::CtrlAltDel, Command::Settings, Command::FileTransfer,
                                  Command::Snapshot, Command::Chat}) {
        const auto decoded =
            Decode(Message(SysCommand, {static_cast<quint32>(command), 0, 0, 0, 0}));
        ASSERT_TRUE(decoded.has_value());
        EXPECT_EQ(std::get<Command>(*decoded), command);
    }
}

TEST(ViewerProtocolTest, SessionControlsCarryTheirKindAndPayload) {
    const std::pair<quint32, quint32> rows[] = {
        {16, 0},      {16, 1},          // keyboard grab off and on
        {17, 0xffc5},                   // send F8
        {18, 0},      {18, 1}, {18, 2}, // fit, 1:1, resize remote
        {19, 0xffc6},                   // F9 as the host key
        {20, 0},      {20, 1},          // view only off and on
    };
    for (const auto& [kind, payload] : rows) {
        const auto decoded = Decode(Message(CopyData, {kind, Host, payload, 4, 0}));
        ASSERT_TRUE(decoded.has_value()) << kind << " " << payload;
        const auto& control = std::get<ViewerProtocol::SessionControl>(*decoded);
        EXPECT_EQ(control.kind, static_cast<qint32>(kind));
        EXPECT_EQ(control.payload, static_cast<qint32>(payload));
    }
}

struct IgnoredRow {
    const char* why;
    ViewerProtocol::ClientMessage message;
};

class IgnoredTest : public ::testing::TestWithParam<IgnoredRow> {};

TEST_P(IgnoredTest, IsIgnored) {
    EXPECT_FALSE(Decode(GetParam().message).has_value()) << GetParam().why;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, IgnoredTest,
    ::testing::Values(
        IgnoredRow{"another atom", Message(999, {0, Host, Host, 4, 0})},
        IgnoredRow{"another target window", Message(CopyData, {0, Host, Host, 4, 0}, Host)},
        IgnoredRow{"a payload of other than 4 bytes", Message(CopyData, {0, Host, Host, 8, 0})},
        IgnoredRow{"an announcement of no window", Message(CopyData, {0, Host, 0, 4, 0})},
        IgnoredRow{"an unknown kind", Message(CopyData, {7, Host, Host, 4, 0})},
        IgnoredRow{"screen payload 2 is not the toolbar's",
                   Message(CopyData, {2, Viewer, 2, 4, 0})},
        IgnoredRow{"a negative screen payload", Message(CopyData, {2, Viewer, 0xffffffff, 4, 0})},
        IgnoredRow{"an unknown command", Message(SysCommand, {111, 0, 0, 0, 0})},
        IgnoredRow{"a grab that is neither on nor off", Message(CopyData, {16, Host, 2, 4, 0})},
        IgnoredRow{"no key to send", Message(CopyData, {17, Host, 0, 4, 0})},
        IgnoredRow{"a key beyond the keysyms", Message(CopyData, {17, Host, 1U << 29, 4, 0})},
        IgnoredRow{"an unknown scaling", Message(CopyData, {18, Host, 3, 4, 0})},
        IgnoredRow{"a negative host key", Message(CopyData, {19, Host, 0xffffffff, 4, 0})},
        IgnoredRow{"a report of the viewer's own kinds", Message(CopyData, {24, Host, 1, 4, 0})}));

TEST(ViewerProtocolTest, ReportCarriesKindWindowPayloadAndByteCount) {
    const std::array<quint32, 5> expected{1, Viewer, 0xfffffffe, 4, 0};
    EXPECT_EQ(ViewerProtocol::Report(1, Viewer, -2), expected);
}

TEST(ViewerProtocolTest, AspectRatioIsRoundedAndAtLeastOne) {
    EXPECT_EQ(ViewerProtocol::AspectRatio(QSize(800, 600)), 133);
    EXPECT_EQ(ViewerProtocol::AspectRatio(QSize(1920, 1080)), 178);
    EXPECT_EQ(ViewerProtocol::AspectRatio(QSize(1, 1000)), 1);
    EXPECT_EQ(ViewerProtocol::AspectRatio(QSize(0, 0)), 1);
}

} // namespace

#include "WallMessage.h"

#include <gtest/gtest.h>

namespace {

using WallMessage::Command;
using WallMessage::Event;

TEST(WallMessageTest, CommandsAndEventsRoundTrip) {
    Command tile;
    tile.tile = {QStringLiteral("Büro \"1\"\n"), QStringLiteral("[::1]:5901"),
                 QStringLiteral("ID:42"),        QStringLiteral("ana"),
                 QStringLiteral("pässwörd"),     true};
    const auto parsedTile = WallMessage::ParseCommand(WallMessage::Encode(tile).chopped(1));
    ASSERT_TRUE(parsedTile);
    EXPECT_EQ(parsedTile->kind, Command::Kind::Tile);
    EXPECT_EQ(parsedTile->tile.id, tile.tile.id);
    EXPECT_EQ(parsedTile->tile.address, tile.tile.address);
    EXPECT_EQ(parsedTile->tile.repeaterId, tile.tile.repeaterId);
    EXPECT_EQ(parsedTile->tile.user, tile.tile.user);
    EXPECT_EQ(parsedTile->tile.password, tile.tile.password);
    EXPECT_TRUE(parsedTile->tile.encryptedOnly);

    Command visible;
    visible.kind = Command::Kind::Visible;
    visible.ids = {QStringLiteral("a"), QStringLiteral("b")};
    EXPECT_EQ(WallMessage::ParseCommand(WallMessage::Encode(visible).chopped(1))->ids, visible.ids);
    Command reachable;
    reachable.kind = Command::Kind::Reachable;
    reachable.ids = {QStringLiteral("a")};
    reachable.up = true;
    const auto parsedReach = WallMessage::ParseCommand(WallMessage::Encode(reachable).chopped(1));
    EXPECT_EQ(parsedReach->kind, Command::Kind::Reachable);
    EXPECT_TRUE(parsedReach->up);
    Command view{Command::Kind::View, {}, {}, false, QSize(320, 180), 200};
    const auto parsedView = WallMessage::ParseCommand(WallMessage::Encode(view).chopped(1));
    EXPECT_EQ(parsedView->size, QSize(320, 180));
    EXPECT_EQ(parsedView->periodMs, 200);

    Event picture{Event::Kind::Picture, QStringLiteral("a"), {}, {}, QSize(240, 135)};
    const auto parsedPicture = WallMessage::ParseEvent(WallMessage::Encode(picture).chopped(1));
    EXPECT_EQ(parsedPicture->kind, Event::Kind::Picture);
    EXPECT_EQ(parsedPicture->size, QSize(240, 135));
    EXPECT_EQ(WallMessage::PictureBytes(parsedPicture->size), 240 * 135 * 4);
    Event state;
    state.id = QStringLiteral("a");
    state.state = QStringLiteral("refused");
    state.detail = QStringLiteral("Authentication failure");
    const auto parsedState = WallMessage::ParseEvent(WallMessage::Encode(state).chopped(1));
    EXPECT_EQ(parsedState->state, state.state);
    EXPECT_EQ(parsedState->detail, state.detail);
}

TEST(WallMessageTest, MalformedLinesAreRefusedWhole) {
    const char* const lines[] = {
        "",                                         // nothing
        "not json",                                 // no JSON at all
        "[1,2]",                                    // not an object
        R"({"kind":"visible","ids":[]})",           // no version
        R"({"wall":2,"kind":"visible","ids":[]})",  // another version
        R"({"wall":1,"kind":"explode"})",           // unknown kind
        R"({"wall":1,"kind":"visible","ids":"a"})", // ids not a list
        R"({"wall":1,"kind":"visible","ids":[1]})", // an id not a text
        R"({"wall":1,"kind":"tile","id":"","address":"h","encryptedOnly":false})",   // no id
        R"({"wall":1,"kind":"tile","id":"a","address":5900,"encryptedOnly":false})", // a number
        R"({"wall":1,"kind":"tile","id":"a","encryptedOnly":false})",                // no address
        R"({"wall":1,"kind":"tile","id":"a","address":"h"})",                        // flag missing
        R"({"wall":1,"kind":"reachable","id":"a","up":"yes"})",                 // flag not a flag
        R"({"wall":1,"kind":"view","width":0,"height":10,"periodMs":1000})",    // empty tile
        R"({"wall":1,"kind":"view","width":10,"height":10,"periodMs":100})",    // period too short
        R"({"wall":1,"kind":"view","width":10,"height":10,"periodMs":6000})",   // period too long
        R"({"wall":1,"kind":"view","width":5000,"height":10,"periodMs":1000})", // tile too large
    };
    for (const char* line : lines) {
        EXPECT_FALSE(WallMessage::ParseCommand(line)) << line;
    }
    EXPECT_FALSE(WallMessage::ParseCommand(QByteArray(R"({"wall":1,"kind":"forget","id":")") +
                                           QByteArray(WallMessage::MaxLine, 'x') + "\"}"));
    EXPECT_FALSE(
        WallMessage::ParseEvent(R"({"wall":1,"kind":"picture","id":"a","width":0,"height":1})"));
    EXPECT_FALSE(WallMessage::ParseEvent(R"({"wall":1,"kind":"state","id":"a"})"));
}

} // namespace

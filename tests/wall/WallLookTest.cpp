#include "WallLook.h"

#include "StateHome.h"
#include "TempFiles.h"

#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

class WallLookTest : public TempFiles {
    const StateHome state_{PathOf(u"state"_qs)};
};

TEST_F(WallLookTest, KeptPerSettingsFileForTheUserAloneAndReadBackAsSaved) {
    const WallLook office(PathOf(u"office/corvisto-manager.INI"_qs));
    const WallLook home(PathOf(u"home/corvisto-manager.INI"_qs));
    EXPECT_EQ(office.Load(), WallLook::Choice{}) << "no file yet: off, the smallest tiles";
    EXPECT_TRUE(office.FileName().startsWith(PathOf(u"state/corvisto-manager/live-wall-"_qs)));
    EXPECT_NE(office.FileName(), home.FileName());
    for (const WallLook::Choice choice :
         {WallLook::Choice{true, 3}, WallLook::Choice{false, 2}, WallLook::Choice{true, 0}}) {
        ASSERT_TRUE(office.Save(choice));
        EXPECT_EQ(office.Load(), choice) << choice.on << " " << choice.size;
    }
    EXPECT_EQ(home.Load(), WallLook::Choice{});
    EXPECT_EQ(QFileInfo(office.FileName()).permissions() & 0x0077, QFile::Permissions{})
        << "neither the group nor others may read it";
    EXPECT_EQ(ReadBytes(office.FileName()), "live=on\ntiles=small\n");
}

TEST_F(WallLookTest, WhatTheFileDoesNotSayOrSaysWronglyIsTheWallOffInSmallTiles) {
    const WallLook look(PathOf(u"corvisto-manager.INI"_qs));
    ASSERT_TRUE(look.Save({}));
    const struct {
        QByteArray file;
        WallLook::Choice choice;
    } rows[] = {
        {"live=on\ntiles=large\n", {true, 2}},
        // Written by hand, without a final line feed, in another order.
        {"tiles=quarter\nlive=on", {true, 3}},
        {"live=on\n", {true, 0}},
        {"tiles=medium\n", {false, 1}},
        // A size this version does not offer, a switch neither on nor off.
        {"live=maybe\ntiles=huge\n", {false, 0}},
        {"live=ON\ntiles=Large\n", {false, 0}},
        {"", {false, 0}},
        {"\xff\xfe garbage\n", {false, 0}},
    };
    for (const auto& row : rows) {
        WriteBytes(look.FileName(), row.file);
        EXPECT_EQ(look.Load(), row.choice) << row.file.toStdString();
    }
}

TEST_F(WallLookTest, AStateFolderThatCannotBeMadeLosesTheLookQuietly) {
    WriteBytes(PathOf(u"state"_qs), "a file where the folder would be");
    const WallLook look(PathOf(u"corvisto-manager.INI"_qs));
    EXPECT_FALSE(look.Save({true, 1}));
    EXPECT_EQ(look.Load(), WallLook::Choice{});
}

} // namespace

#include "CollapsedGroups.h"

#include "StateHome.h"
#include "TempFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

class CollapsedGroupsTest : public TempFiles {
    const StateHome state_{PathOf(u"state"_qs)};
};

TEST_F(CollapsedGroupsTest, KeptPerSettingsFileUnderTheStateFolderForTheUserAlone) {
    const CollapsedGroups office(PathOf(u"office/corvisto-manager.INI"_qs));
    const CollapsedGroups home(PathOf(u"home/corvisto-manager.INI"_qs));
    EXPECT_TRUE(office.Load().isEmpty()) << "no file yet";
    EXPECT_TRUE(office.FileName().startsWith(PathOf(u"state/corvisto-manager/"_qs)));
    EXPECT_NE(office.FileName(), home.FileName());

    const QSet<QString> paths{u"Berlin/Floor 2"_qs, u"Büro €"_qs, u"Paris"_qs};
    ASSERT_TRUE(office.Save(paths));
    EXPECT_EQ(office.Load(), paths);
    EXPECT_TRUE(home.Load().isEmpty());
    EXPECT_EQ(QFileInfo(office.FileName()).permissions() & 0x0077, QFile::Permissions{})
        << "neither the group nor others may read it";
    ASSERT_TRUE(office.Save({}));
    EXPECT_TRUE(office.Load().isEmpty());
}

TEST_F(CollapsedGroupsTest, AStateFolderThatCannotBeMadeLosesTheLookQuietly) {
    WriteBytes(PathOf(u"state"_qs), "a file where the folder would be");
    const CollapsedGroups groups(PathOf(u"corvisto-manager.INI"_qs));
    EXPECT_FALSE(groups.Save({u"A"_qs}));
    EXPECT_TRUE(groups.Load().isEmpty());
}

} // namespace

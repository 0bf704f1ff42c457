/*
 * Checks which settings file belongs to an executable and with what permissions its folders are
 * created. The table test lays out a small tree of files per row, asks FileFor with given values
 * for the two environment folders, and clears the tree again. The other tests go on to
 * MakeFolderFor, which has to run before a SettingsManager can save into a folder that does not
 * exist yet.
 */
#include "SettingsLocation.h"

#include "SettingsManager.h"
#include "TempFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <sys/stat.h>

namespace {

class SettingsLocationTest : public TempFiles {
protected:
    // Paths in the table are relative to the test's folder; "{T}" stands for that folder.
    QString Resolved(const QString& text) const {
        // The file x need not exist, since absolutePath merely cuts off the last name. "{T}/home"
        // becomes an absolute path, while "config" stays relative and an empty text stays empty,
        // as some rows need.
        QString path = text;
        path.replace(u"{T}"_qs, QFileInfo(PathOf(u"x"_qs)).absolutePath());
        return path;
    }

    // A name ending in a slash becomes a folder, another name an empty file with its parent
    // folders. A failed ASSERT leaves this helper but not the test that called it.
    void Lay(const QStringList& files) {
        for (const QString& file : files) {
            const QString path = PathOf(file);
            if (file.endsWith(u'/')) {
                ASSERT_TRUE(QDir().mkpath(path));
                continue;
            }
            ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
            WriteBytes(path, "");
        }
    }

    static unsigned ModeOf(const QString& path) {
        struct stat info {};
        // A path that cannot be examined gives 0, which equals none of the modes expected below,
        // so a missing file shows up as a mismatch.
        if (stat(QFile::encodeName(path).constData(), &info) != 0)
            return 0;
        return info.st_mode & 0777;
    }
};

TEST_F(SettingsLocationTest, ChoosesTheFileByLayoutAndEnvironment) {
    const QString installed = u"usr/bin/corvisto-manager"_qs;
    // What makes an installation is the private folder in lib next to bin. The row with a copied
    // bin has no such folder and is treated as portable.
    const QStringList installation = {installed, u"usr/lib/corvisto-manager/"_qs};
    const QString perUser = u"corvisto-manager/corvisto-manager.INI"_qs;
    struct Row {
        const char* why;
        QString executable;
        QStringList files;
        QString configHome;
        QString home;
        QString expected;
    };
    // The rows also fix which rule wins. A file already beside the executable comes before the
    // user's folder, an absolute XDG_CONFIG_HOME comes before ~/.config, and with neither known
    // the path falls back to the executable's folder.
    const Row rows[] = {
        {"a build folder is no installation",
         u"build/app/corvisto-manager"_qs,
         {u"build/app/corvisto-manager"_qs, u"build/app/vncviewer"_qs},
         u"{T}/config"_qs,
         u"{T}/home"_qs,
         u"{T}/build/app/corvisto-manager.INI"_qs},
        {"a copied folder named bin lacks the private folder",
         u"copy/bin/corvisto-manager"_qs,
         {u"copy/bin/corvisto-manager"_qs, u"copy/bin/vncviewer"_qs},
         {},
         u"{T}/home"_qs,
         u"{T}/copy/bin/corvisto-manager.INI"_qs},
        {"installed: the user's configuration folder", installed, installation, u"{T}/config"_qs,
         u"{T}/home"_qs, u"{T}/config/"_qs + perUser},
        {"installed without XDG_CONFIG_HOME: ~/.config",
         installed,
         installation,
         {},
         u"{T}/home"_qs,
         u"{T}/home/.config/"_qs + perUser},
        {"a relative XDG_CONFIG_HOME counts as unset", installed, installation, u"config"_qs,
         u"{T}/home"_qs, u"{T}/home/.config/"_qs + perUser},
        {"a portable file beside an installed program keeps working", installed,
         installation + QStringList{u"usr/bin/corvisto-manager.INI"_qs}, u"{T}/config"_qs,
         u"{T}/home"_qs, u"{T}/usr/bin/corvisto-manager.INI"_qs},
        {"installed with no home folder known: beside the executable",
         installed,
         installation,
         {},
         {},
         u"{T}/usr/bin/corvisto-manager.INI"_qs},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        Lay(row.files);
        EXPECT_EQ(SettingsLocation::FileFor(PathOf(row.executable),
                                            {Resolved(row.configHome), Resolved(row.home)})
                      .toStdString(),
                  Resolved(row.expected).toStdString());
        // The tree must go before the next row. The portable .INI of one row would otherwise still
        // be there for the last one, which expects the same path for another reason and would then
        // prove nothing.
        for (const QString& entry : Entries())
            ASSERT_TRUE(QFileInfo(PathOf(entry)).isDir() ? QDir(PathOf(entry)).removeRecursively()
                                                         : QFile::remove(PathOf(entry)));
    }
}

TEST_F(SettingsLocationTest, AFirstSaveLeavesAFileAndFoldersForTheOwnerOnly) {
    Lay({u"usr/bin/corvisto-manager"_qs, u"usr/lib/corvisto-manager/"_qs});
    // Neither home nor anything below it exists yet, so MakeFolderFor has to create three levels,
    // and each is checked for 0700.
    const QString file =
        SettingsLocation::FileFor(PathOf(u"usr/bin/corvisto-manager"_qs), {{}, PathOf(u"home"_qs)});
    ASSERT_TRUE(SettingsLocation::MakeFolderFor(file));
    {
        SettingsManager manager(file);
        manager.Session().host = u"lab.example:5901"_qs;
        manager.WriteSession(u"Lab"_qs, {});
    }
    EXPECT_EQ(ModeOf(PathOf(u"home"_qs)), 0700u);
    EXPECT_EQ(ModeOf(PathOf(u"home/.config"_qs)), 0700u);
    EXPECT_EQ(ModeOf(PathOf(u"home/.config/corvisto-manager"_qs)), 0700u);
    EXPECT_EQ(ModeOf(file), 0600u);
    SettingsManager again(file);
    ASSERT_TRUE(again.ReadSession(u"Lab"_qs, {}));
    EXPECT_EQ(again.Session().host, u"lab.example:5901"_qs);
}

TEST_F(SettingsLocationTest, LeavesFoldersThatExistAsTheyAre) {
    Lay({u"shared/"_qs});
    // Set explicitly so that the umask has no say in it. 0755 differs from the 0700 of new
    // folders, so tightening an existing folder would be noticed.
    ASSERT_EQ(chmod(QFile::encodeName(PathOf(u"shared"_qs)).constData(), 0755), 0);
    EXPECT_TRUE(SettingsLocation::MakeFolderFor(PathOf(u"shared/mine/corvisto-manager.INI"_qs)));
    EXPECT_EQ(ModeOf(PathOf(u"shared"_qs)), 0755u);
    EXPECT_EQ(ModeOf(PathOf(u"shared/mine"_qs)), 0700u);
}

TEST_F(SettingsLocationTest, ReportsAFolderThatCannotBeMade) {
    Lay({u"plain-file"_qs});
    EXPECT_FALSE(
        SettingsLocation::MakeFolderFor(PathOf(u"plain-file/sub/corvisto-manager.INI"_qs)));
    // Here the parent path does exist, but as a file. Finding something under that name is not
    // enough; it has to be a folder.
    EXPECT_FALSE(SettingsLocation::MakeFolderFor(PathOf(u"plain-file/corvisto-manager.INI"_qs)));
}

} // namespace

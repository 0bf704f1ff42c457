#include "RememberedPassword.h"

#include <QMap>
#include <gtest/gtest.h>

namespace {

// A keyring in memory that records what it is asked, and can be made to refuse or be absent.
class RecordingStore : public SecretStore {
public:
    bool available = true;
    bool refusesStore = false;
    QMap<QString, QString> entries;
    QStringList calls;

    Lookup Find(const QString& key) override {
        calls.append(u"find "_qs + key);
        return Look(key, true);
    }
    Lookup Holds(const QString& key) override {
        calls.append(u"holds "_qs + key);
        return Look(key, false);
    }
    bool Store(const QString& key, const QString& label, const QString& secret) override {
        calls.append(u"store "_qs + key);
        EXPECT_TRUE(label.contains(key)) << "the entry's label names the file";
        if (!available || refusesStore)
            return false;
        entries[key] = secret;
        return true;
    }
    bool Remove(const QString& key) override {
        calls.append(u"remove "_qs + key);
        entries.remove(key);
        return available;
    }

private:
    Lookup Look(const QString& key, bool withSecret) const {
        if (!available)
            return {Status::Unavailable, {}};
        if (!entries.contains(key))
            return {Status::Missing, {}};
        return {Status::Found, withSecret ? entries[key] : QString()};
    }
};

const QString File = u"/home/u/.config/corvisto-manager/corvisto-manager.INI"_qs;

TEST(RememberedPasswordTest, AtStartUpARememberedPasswordIsUsedOnlyWhileItOpensTheFile) {
    const struct {
        const char* why;
        bool available;
        std::optional<QString> stored;
        bool offered;
        std::optional<QString> used;
        bool noted;
        std::optional<QString> left; // what the keyring holds afterwards
    } rows[] = {
        {"no keyring answers: nothing is offered", false, std::nullopt, false, std::nullopt, false,
         std::nullopt},
        {"nothing remembered yet: the tick is offered", true, std::nullopt, true, std::nullopt,
         false, std::nullopt},
        {"a password that opens the file", true, u"right"_qs, true, u"right"_qs, false,
         u"right"_qs},
        {"a password another program made stale is forgotten, with a word why", true, u"stale"_qs,
         true, std::nullopt, true, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        RecordingStore store;
        store.available = row.available;
        if (row.stored)
            store.entries[File] = *row.stored;
        RememberedPassword remembered(store, File);
        const RememberedPassword::Recall recall =
            remembered.AtStartup([](const QString& password) { return password == u"right"_qs; });
        EXPECT_EQ(remembered.Offered(), row.offered);
        EXPECT_EQ(recall.password, row.used);
        EXPECT_EQ(recall.note, row.noted ? RememberedPassword::StaleNote : QString());
        EXPECT_EQ(store.entries.contains(File) ? std::optional(store.entries[File]) : std::nullopt,
                  row.left);
    }
}

TEST(RememberedPasswordTest, ChangesFollowTheMasterPasswordOnlyWhereOneIsRemembered) {
    RecordingStore store;
    RememberedPassword remembered(store, File);
    remembered.PasswordChanged(u"new"_qs);
    EXPECT_TRUE(store.entries.isEmpty()) << "a change never adds an entry the user did not ask for";

    ASSERT_TRUE(remembered.Remember(u"old"_qs));
    EXPECT_TRUE(remembered.Remembered());
    remembered.PasswordChanged(u"new"_qs);
    EXPECT_EQ(store.entries.value(File), u"new"_qs);

    store.refusesStore = true;
    remembered.PasswordChanged(u"newer"_qs);
    EXPECT_FALSE(store.entries.contains(File))
        << "an entry that could not follow is not left stale";

    store.refusesStore = false;
    ASSERT_TRUE(remembered.Remember(u"newer"_qs));
    remembered.PasswordChanged({});
    EXPECT_FALSE(store.entries.contains(File)) << "protection removed, nothing is remembered";
    EXPECT_FALSE(remembered.Remembered());

    ASSERT_TRUE(remembered.Remember(u"again"_qs));
    EXPECT_TRUE(remembered.Forget());
    EXPECT_FALSE(remembered.Remembered());
}

TEST(RememberedPasswordTest, WithoutAKeyringNothingIsKeptOrOffered) {
    RecordingStore store;
    store.available = false;
    RememberedPassword remembered(store, File);
    EXPECT_FALSE(remembered.Remembered());
    EXPECT_FALSE(remembered.Offered());
    EXPECT_FALSE(remembered.Remember(u"x"_qs));
    remembered.PasswordChanged(u"y"_qs);
    EXPECT_TRUE(store.entries.isEmpty());
}

} // namespace

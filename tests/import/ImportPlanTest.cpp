#include "ImportPlan.h"

#include <gtest/gtest.h>

namespace {

using Conflict = ImportPlan::Conflict;

ImportEntry Entry(const QString& name, const QString& host = u"127.0.0.1"_qs) {
    ImportEntry entry;
    entry.source = u"sessions.csv"_qs;
    entry.record.name = name;
    entry.record.host = host;
    return entry;
}

std::vector<QString> Names(const std::vector<SessionRecord>& records) {
    std::vector<QString> names;
    for (const SessionRecord& record : records)
        names.push_back(record.name + u'=' + record.host);
    return names;
}

TEST(ImportPlanTest, TakenNamesAreSkippedUnaskedAndTwiceFoundOnesKeptBoth) {
    ImportPlan plan({Entry(u"Office"_qs, u"127.0.0.1"_qs), Entry(u"New"_qs, u"127.0.0.2"_qs),
                     Entry(u"New"_qs, u"127.0.0.3"_qs), Entry(u"  Office  "_qs, u"127.0.0.4"_qs)},
                    {u"Office"_qs, u"New (2)"_qs}, false);
    const auto& items = plan.Items();
    EXPECT_EQ(items[0].conflict, Conflict::Skip) << "a stored session changes only when asked";
    EXPECT_EQ(items[1].conflict, Conflict::None);
    EXPECT_EQ(items[2].conflict, Conflict::KeepBoth) << "twice in the files";
    EXPECT_EQ(items[2].finalName, u"New (3)"_qs) << "the first free number";
    EXPECT_EQ(items[3].entry.record.name, u"Office"_qs) << "names are normalised as typed ones";
    EXPECT_EQ(Names(plan.Records()),
              (std::vector<QString>{u"New=127.0.0.2"_qs, u"New (3)=127.0.0.3"_qs}));
    EXPECT_TRUE(plan.Replaced().isEmpty());
}

struct ChoiceCase {
    const char* why;
    Conflict first;
    Conflict second;
    std::vector<QString> written;
    QStringList replaced;
};

TEST(ImportPlanTest, EachChoiceForATakenName) {
    const ChoiceCase cases[] = {
        {"skip both", Conflict::Skip, Conflict::Skip, {}, {}},
        {"keep both twice",
         Conflict::KeepBoth,
         Conflict::KeepBoth,
         {u"A (2)=127.0.0.1"_qs, u"A (3)=127.0.0.2"_qs},
         {}},
        {"replace with the first",
         Conflict::Replace,
         Conflict::Skip,
         {u"A=127.0.0.1"_qs},
         {u"A"_qs}},
        {"the later replace wins, written once",
         Conflict::Replace,
         Conflict::Replace,
         {u"A=127.0.0.2"_qs},
         {u"A"_qs}},
        {"replace, then keep the second beside it",
         Conflict::Replace,
         Conflict::KeepBoth,
         {u"A=127.0.0.1"_qs, u"A (2)=127.0.0.2"_qs},
         {u"A"_qs}},
    };
    for (const ChoiceCase& c : cases) {
        SCOPED_TRACE(c.why);
        ImportPlan plan({Entry(u"A"_qs, u"127.0.0.1"_qs), Entry(u"A"_qs, u"127.0.0.2"_qs)},
                        {u"A"_qs}, false);
        plan.SetConflict(0, c.first);
        plan.SetConflict(1, c.second);
        EXPECT_EQ(Names(plan.Records()), c.written);
        EXPECT_EQ(plan.Replaced(), c.replaced);
    }
}

TEST(ImportPlanTest, UntickingFreesTheNameForTheNextOne) {
    ImportPlan plan({Entry(u"A"_qs, u"127.0.0.1"_qs), Entry(u"A"_qs, u"127.0.0.2"_qs)}, {}, false);
    EXPECT_EQ(plan.Items()[1].finalName, u"A (2)"_qs);
    plan.SetTicked(0, false);
    EXPECT_EQ(plan.Items()[1].conflict, Conflict::None);
    EXPECT_EQ(Names(plan.Records()), (std::vector<QString>{u"A=127.0.0.2"_qs}));
    plan.SetConflict(1, Conflict::Replace); // no conflict: nothing to choose
    EXPECT_EQ(plan.Items()[1].conflict, Conflict::None);
}

struct RefusalCase {
    const char* why;
    bool underMasterPassword;
    ImportEntry entry;
    QString refusal; // empty: importable
};

TEST(ImportPlanTest, WhatCannotBeStoredIsRefusedWithTheReasonAndListed) {
    ImportEntry fromReader = Entry(u"Desk"_qs);
    fromReader.refusal = u"it is a RDP connection, not VNC"_qs;
    ImportEntry lineBreak = Entry(u"Two\nlines"_qs);
    ImportEntry greek = Entry(u"Αθήνα"_qs);
    greek.record.password = u"pässwörd ω"_qs;
    ImportEntry groupGreek = Entry(u"Fine"_qs);
    groupGreek.record.group = u"Αθήνα/Floor 1"_qs;
    ImportEntry tooLong = Entry(u"Long"_qs);
    tooLong.record.notification = QString(1016, u'x');
    ImportEntry noted = Entry(u"Remmina"_qs);
    noted.notes = {u"Remmina keeps its password to itself, so it is imported without one"_qs};
    const RefusalCase cases[] = {
        {"the reader's own reason", false, fromReader, u"it is a RDP connection, not VNC"_qs},
        {"a name of blanks only", false, Entry(u"   "_qs), u"it has no name"_qs},
        {"a reserved name", false, Entry(u"theme"_qs),
         u"its name is reserved for the settings file's own use"_qs},
        {"a line break", false, lineBreak, u"its name holds a line break"_qs},
        {"longer than a block holds", false, tooLong,
         u"its notification is longer than 1015 characters"_qs},
        {"Greek without a master password is stored as it is", false, greek, {}},
        {"Greek under a master password: the field and the characters", true, greek,
         u"its password holds characters that cannot be stored under a master password: ω"_qs},
        {"the group is a text like the others", true, groupGreek,
         u"its group holds characters that cannot be stored under a master password: Αθήνα"_qs},
        {"a name is never enciphered", true, Entry(u"Αθήνα"_qs), {}},
        {"a note refuses nothing", true, noted, {}},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.why);
        ImportPlan plan({c.entry}, {}, c.underMasterPassword);
        const ImportPlan::Item& item = plan.Items().front();
        EXPECT_EQ(item.entry.refusal.toStdString(), c.refusal.toStdString());
        EXPECT_EQ(item.ticked, c.refusal.isEmpty());
        EXPECT_EQ(plan.Records().size(), c.refusal.isEmpty() ? 1u : 0u);
        plan.SetTicked(0, true);
        EXPECT_EQ(plan.Records().size(), c.refusal.isEmpty() ? 1u : 0u) << "never ticked";
        const QString report = plan.Report().join(u'\n');
        if (!c.refusal.isEmpty()) {
            EXPECT_TRUE(report.contains(u"sessions.csv: "_qs) &&
                        report.contains(u"not imported: "_qs + c.refusal))
                << report.toStdString();
        }
        for (const QString& note : c.entry.notes)
            EXPECT_TRUE(report.contains(note)) << report.toStdString();
    }
}

} // namespace

#include "TabSheetList.h"

#include <cstdint>
#include <gtest/gtest.h>

namespace {

// Only the registry's bookkeeping is looked at: the entries that stay are never dereferenced, and
// the ones removed hold no tab, so Remove has no page to retire.
SessionTab* FakeTab(std::uintptr_t n) {
    return reinterpret_cast<SessionTab*>(n * 16);
}

TEST(TabSheetList, RegistersTabsByExactName) {
    TabSheetList& list = TabSheetList::Instance();
    EXPECT_EQ(&list, &TabSheetList::Instance());
    EXPECT_FALSE(list.HasTabs());
    EXPECT_EQ(list.Get(u"abc"_qs), nullptr);
    EXPECT_FALSE(list.Exists(u"abc"_qs)) << "Get adds no entry";

    list.Add(u"abc"_qs, FakeTab(1));
    list.Add(u"ABC"_qs, nullptr);
    EXPECT_TRUE(list.HasTabs());
    EXPECT_EQ(list.Get(u"abc"_qs), FakeTab(1));
    EXPECT_TRUE(list.Exists(u"ABC"_qs));
    EXPECT_FALSE(list.Exists(u"abc "_qs));

    list.Add(u"abc"_qs, nullptr);
    EXPECT_EQ(list.Get(u"abc"_qs), nullptr) << "adding a name again replaces its tab";

    list.Remove(u"abc"_qs);
    list.Remove(u"never added"_qs);
    EXPECT_TRUE(list.HasTabs());
    list.Remove(u"ABC"_qs);
    EXPECT_FALSE(list.HasTabs());
}

} // namespace

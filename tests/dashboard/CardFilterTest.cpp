#include "CardFilter.h"

#include "DashboardTestSupport.h"

#include <gtest/gtest.h>

namespace {

TEST(CardFilterTest, MatchesNameOrAddressIgnoringCase) {
    const struct {
        const char* text;
        const char* name;
        const char* address;
        bool matches;
    } rows[] = {
        {"", "Office PC", "10.0.0.5", true},       // no text keeps every card
        {"office", "Office PC", "10.0.0.5", true}, // case does not count
        {"PC", "Office pc", "", true},
        {"fice P", "Office PC", "", true},               // inside the name, blank included
        {"10.0.0", "Office PC", "10.0.0.5:5901", true},  // the address
        {"0.0.1:55", "Till 3", "127.0.0.1:5500", true},  // across the address's colon
        {"localhost", "Till 3", "LOCALHOST:5500", true}, // case does not count in the address
        {"5901", "Office PC", "10.0.0.5", false},
        {"Office PC ", "Office PC", "", false}, // a trailing blank is typed text too
        {"ä", "Bäckerei", "", true},            // beyond ASCII
        {"Ä", "Bäckerei", "", true},
        {"x", "", "", false},
    };
    for (const auto& row : rows)
        EXPECT_EQ(CardFilter(QString::fromUtf8(row.text))
                      .Matches(QString::fromUtf8(row.name), QString::fromUtf8(row.address)),
                  row.matches)
            << '"' << row.text << "\" against " << row.name << " / " << row.address;
}

} // namespace

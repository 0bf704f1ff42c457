#include "SessionNameRule.h"

#include <gtest/gtest.h>
#include <ostream>

namespace {

struct NameCase {
    const char16_t* typed;
    const char16_t* expected;
};

void PrintTo(const NameCase& c, std::ostream* out) {
    *out << '"';
    for (const char16_t* p = c.typed; *p; ++p) {
        if (*p < 32 || *p > 126)
            *out << "\\u" << std::hex << static_cast<unsigned>(*p) << std::dec;
        else
            *out << static_cast<char>(*p);
    }
    *out << '"';
}

class SessionNameRuleTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(SessionNameRuleTest, Normalize) {
    const NameCase& c = GetParam();
    EXPECT_EQ(SessionNameRule::Normalize(QString::fromUtf16(c.typed)),
              QString::fromUtf16(c.expected));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SessionNameRuleTest,
    ::testing::Values(NameCase{u"Office", u"Office"},       // nothing to remove
                      NameCase{u"Office PC", u"Office PC"}, // blanks inside are part of the name
                      NameCase{u"Office   ",
                               u"Office"}, // the tab strip's key drops trailing blanks
                      NameCase{u"Office\t\r\n", u"Office"},   // and every other code up to 32
                      NameCase{u"Office\x01\x1f", u"Office"}, // control characters included
                      NameCase{u"  Office", u"Office"},  // the INI file cannot keep a leading blank
                      NameCase{u"\tOffice ", u"Office"}, // both ends at once
                      NameCase{u"Office\u00a0", u"Office\u00a0"}, // code 160 is above 32: kept
                      NameCase{u"   ", u""},                      // only blanks: no name at all
                      NameCase{u" \t\x01 ", u""},                 // only codes up to 32
                      NameCase{u"", u""}));                       // empty stays empty

} // namespace

// Splitting design-unit names into library, primary and secondary unit.
#include <gtest/gtest.h>

#include <string>

#include "types/du_name_split.h"

namespace {

// Checks how a design-unit name is cut up: the first '.' outside the parentheses ends the library,
// and a closing "(...)" gives the secondary unit. Missing parts come back as null, which this
// helper turns into a marker so that they differ from empty ones.
std::string part(const char* p) { return p ? p : "<null>"; }

TEST(DuNameSplit, PartsOfTheForms)
{
    struct Case {
        const char* name;
        const char* library;
        const char* primary;
        const char* secondary;
    } cases[] = {
        {"work.top(rtl)", "work", "top", "rtl"},   {"work.top", "work", "top", "<null>"},
        {"top", "<null>", "top", "<null>"},        {"top(rtl)", "<null>", "top", "rtl"},
        {"top(a.b)", "<null>", "top", "a.b"},       // the dot inside the parentheses
        {"lib.top(rtl)x", "lib", "top", "<null>"},  // text after ')' gives no secondary
        {"lib.a.b", "lib", "a.b", "<null>"},       {"", "<null>", "", "<null>"},
    };
    for (const Case& c : cases) {
        // A non-null preset shows that the function also writes the null parts.
        char* l = reinterpret_cast<char*>(1);
        char* p = reinterpret_cast<char*>(1);
        char* s = reinterpret_cast<char*>(1);
        split_du_name(c.name, &l, &p, &s);
        EXPECT_EQ(part(l), c.library) << c.name;
        EXPECT_EQ(part(p), c.primary) << c.name;
        EXPECT_EQ(part(s), c.secondary) << c.name;
    }
    char* l = reinterpret_cast<char*>(1);
    // A null name clears the output, and unwanted outputs may be null.
    split_du_name(nullptr, &l, nullptr, nullptr);
    EXPECT_EQ(l, nullptr);
}

}  // namespace

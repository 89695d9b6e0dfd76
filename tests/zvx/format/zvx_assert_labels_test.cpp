// Assertion-state labels, the shared state types and the description texts.
#include "base/dstr.h"
#include "types/type_desc.h"
#include "zvx/format/zvx_assert_state.h"

#include <gtest/gtest.h>

#include <string>
#include <tcl.h>

namespace {

// With flag 1 the result words outrank the rest, then ANTCDENT, then START, so
// "ANTCDENT_START_ACTIVE_PASS" gives PASS. With flag 0 the rows yield just INACTIVE or ACTIVE,
// whatever result the text names, and a null text counts as ACTIVE.
TEST(AssertLabels, ByFlag)
{
    struct Row {
        int flag;
        const char* text;
        const char* label;
    } rows[] = {
        {1, "ACTIVE_PASS", "PASS"},
        {1, "ACTIVE_PASS_FAIL", "PASS/FAIL"},
        {1, "START_INACTIVE_FAIL", "FAIL"},
        {1, "ANTCDENT_START_ACTIVE", "ANTCDENT"},
        {1, "START_ACTIVE", "START"},
        {1, "ANTCDENT_START_ACTIVE_PASS", "PASS"},
        {0, "ANTCDENT_START_INACTIVE_PASS", "INACTIVE"},
        {0, "START_ACTIVE_FAIL", "ACTIVE"},
        {0, nullptr, "ACTIVE"},
    };
    for (const Row& r : rows)
        EXPECT_STREQ(zvxAssertStateLabel(r.flag, r.text), r.label)
            << r.flag << " " << (r.text ? r.text : "NULL");
    const char* own = "INACTIVE";
    // EXPECT_EQ on two char pointers compares addresses, so the very pointer passed in must come
    // back, not an equal string.
    EXPECT_EQ(zvxAssertStateLabel(1, own), own) << "the text itself when nothing decides";
}

TEST(AssertLabels, DisplayFallsBack)
{
    EXPECT_STREQ(zvxAssertStateDisplayLabel("ACTIVE_PASS"), "PASS");
    EXPECT_STREQ(zvxAssertStateDisplayLabel("INACTIVE"), "INACTIVE");
    EXPECT_STREQ(zvxAssertStateDisplayLabel("ACTIVE"), "ACTIVE");
    // Unknown text ends as ACTIVE here; it is not handed back.
    EXPECT_STREQ(zvxAssertStateDisplayLabel("something"), "ACTIVE");
}

TEST(AssertLabels, LabelSet)
{
    for (const char* yes : {"ACTIVE", "ANTCDENT", "FAIL", "INACTIVE", "PASS", "PASS/FAIL", "START"})
        EXPECT_TRUE(zvxIsAssertStateLabel(yes)) << yes;
    // The match is exact and case-sensitive: the label is spelled with a slash, and full state
    // names such as "ACTIVE_PASS" are not labels.
    for (const char* no : {"PASS_FAIL", "active", "", "ACTIVE_PASS"})
        EXPECT_FALSE(zvxIsAssertStateLabel(no)) << no;
    EXPECT_FALSE(zvxIsAssertStateLabel(nullptr));
}

TEST(AssertTypes, StateEnumAndCountRecord)
{
    type_desc* e = zvxAssertStateEnumType();
    ASSERT_NE(e, nullptr);
    EXPECT_TRUE(zvxIsAssertStateEnum(e));
    EXPECT_EQ(e->size, 1);
    EXPECT_STREQ(e->u.literals[31], "ANTCDENT_START_ACTIVE_PASS_FAIL");
    // Repeated calls return the same object, so a change made through one pointer shows up for
    // every holder.
    EXPECT_EQ(zvxAssertStateEnumType(), e) << "one shared type";

    EXPECT_EQ(zvxAssertCountRecordType(-1), nullptr);
    type_desc* r = zvxAssertCountRecordType(3);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->kind, TD_RECORD);
    // A count of 3 gives 3 + 1 members, "count" first and then the indices as names. ASSERT stops
    // the test before the loop could index past a shorter record.
    ASSERT_EQ(td_member_count(r), 4u);
    const char* names[] = {"count", "0", "1", "2"};
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_STREQ(r->u.members[i].name, names[i]);
        EXPECT_EQ(r->u.members[i].type, e);
    }
    // Zero is a valid count and leaves "count" alone; a negative one gives null.
    r = zvxAssertCountRecordType(0);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(td_member_count(r), 1u);
}

TEST(AssertTexts, Description)
{
    // The list splits by Tcl rules and its first element is skipped, so "{x y} /top/s" leaves
    // /top/s. The unbalanced "a {b" yields no signal block, while kind 1100 has no type text but
    // still lists its signals.
    struct Row {
        int kind;
        const char* list;
        const char* text;
    } rows[] = {
        {1600, "a", "Assertion type"},
        {1601, "a b c", "Cover type, Relevant signals\n{\n  b\n  c\n}\n"},
        {1602, "{x y} /top/s", "Endpoint type, Relevant signals\n{\n  /top/s\n}\n"},
        {1615, "", "Immediate assertion type"},
        {1625, nullptr, "Immediate cover type"},
        {1100, "a b", ", Relevant signals\n{\n  b\n}\n"},
        {1600, "a {b", "Assertion type"},
    };
    for (const Row& r : rows) {
        dstr s;
        dstrInit(&s);
        dstrAppend(&s, "");
        zvxDescribeAssertionType(nullptr, r.list, r.kind, &s);
        // EXPECT lets a failing row go on to dstrFree; ASSERT would return before it.
        EXPECT_EQ(std::string(dstrValue(&s)), r.text) << r.kind;
        dstrFree(&s);
    }
}

TEST(AssertTexts, ThreadMonitorSuffix)
{
    // A name ending in a backslash keeps it, and another one closes the result after the suffix.
    struct Row {
        const char* name;
        const char* result;
    } rows[] = {
        {"cpu", "cpu_THREAD_MONITOR"},
        {"\\cpu+1\\", "\\cpu+1\\_THREAD_MONITOR\\"},
        {"", "_THREAD_MONITOR"},
    };
    for (const Row& r : rows) {
        dstr s;
        dstrInit(&s);
        dstrAppend(&s, r.name);
        zvxAppendThreadMonitorSuffix(&s);
        EXPECT_STREQ(dstrValue(&s), r.result);
        dstrFree(&s);
    }
}

}  // namespace

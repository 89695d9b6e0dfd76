// Logic-value literal spellings and the alias table.
#include <gtest/gtest.h>

#include <string>

#include "base/pool.h"
#include "hdlvalue/logic_alias.h"
#include "types/type_desc.h"

namespace {

// The words of an alias list joined by '|' (empty words kept).
std::string words(const char* list)
{
    std::string out;
    // The length counts the zero byte that ends each word, so those inner zeros are reached and
    // shown as '|' instead of cutting the text short.
    for (int32_t i = 0, n = logic_alias_length(list); i < n; ++i)
        out += list[i] ? list[i] : '|';
    return out;
}

// The alias table is global, so it is reset on both sides of a test: a list set by one test must
// not reach the next.
class LogicAliasTest : public ::testing::Test {
protected:
    void SetUp() override { logic_alias_reset(); }
    void TearDown() override { logic_alias_reset(); }
};

TEST(LogicCharFromLiteral, Images)
{
    // Bare letters and the words true and false match in either case, but quoted literals are
    // case-sensitive: "z" gives Z while "'z'" gives X. Unmatched spellings, the empty text and
    // null give X.
    const std::pair<const char*, char> cases[] = {
        {"", 'X'},      {nullptr, 'X'},  {"h", '1'},   {"H", '1'},   {"l", '0'},     {"0", '0'},
        {"1", '1'},     {"u", 'U'},      {"z", 'Z'},   {"w", 'X'},   {"-", 'X'},     {"'U'", 'U'},
        {"'X'", 'X'},   {"'0'", '0'},    {"'1'", '1'}, {"'Z'", 'Z'}, {"'z'", 'X'},   {"'W'", 'X'},
        {"'L'", '0'},   {"'H'", '1'},    {"'h'", 'X'}, {"'-'", 'X'}, {"TRUE", '1'},  {"true", '1'},
        {"FaLsE", '0'}, {"false ", 'X'}, {"yes", 'X'}, {"0'", 'X'},  {"\"1\"", 'X'},
    };
    for (auto [image, want] : cases)
        EXPECT_EQ(logic_char_from_literal(image), want) << (image ? image : "(null)");
}

TEST(LogicCharMap, FilledFromTheLiteralImages)
{
    const char* literals[] = {"'U'", "'X'", "'0'", "'1'", "'Z'", "'W'", "'L'", "'H'", "'-'"};
    type_desc td{};
    td_init_enum(&td, TDF_VALID, 1, 0, 8, 1, literals);
    logic_char_map* map = logic_char_map_new(&td);
    ASSERT_NE(map, nullptr);
    ASSERT_EQ(map->size, 9);
    logic_char_map_fill(map, logic_char_from_literal);
    // The table holds nine characters, one per literal, so the length is passed explicitly and no
    // terminator is expected.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(map->table), 9), "UX01ZX01X");
    logic_char_map_free(map);
    // A descriptor that is not an enumeration gets no map.
    type_desc reg{};
    reg.kind = TD_REG;
    EXPECT_EQ(logic_char_map_new(&reg), nullptr);
}

TEST_F(LogicAliasTest, BuiltInTable)
{
    const char* want[] = {"'0'|FALSE|", "'1'|TRUE|", "'X'|'x'|", "'Z'|'z'|", "'U'|",
                          "'W'|",       "'H'|",      "'L'|",     "'-'|"};
    for (int i = 0; i < LOGIC_ALIAS_COUNT; ++i)
        EXPECT_EQ(words(logic_alias_list(i)), want[i]);
    // Three characters of '0', five of FALSE and one end byte for each word make 10.
    EXPECT_EQ(logic_alias_length(logic_alias_list(0)), 10);
    EXPECT_EQ(logic_alias_length(nullptr), 0);
    EXPECT_EQ(logic_alias_list(-1), nullptr);
    EXPECT_EQ(logic_alias_list(9), nullptr);
}

TEST_F(LogicAliasTest, ParseTurnsEveryBlankIntoAWordEnd)
{
    const std::pair<const char*, const char*> cases[] = {
        {"on yes", "on|yes|"}, {"a  b", "a||b|"}, {"a\tb\nc\vd\fe\rf", "a|b|c|d|e|f|"},
        {"x\xa0y", "x|y|"},    {"", "|"},         {nullptr, "|"},
    };
    for (auto [text, want] : cases) {
        char* list = logic_alias_parse(text);
        EXPECT_EQ(words(list), want) << (text ? text : "(null)");
        // Zero bytes follow the counted part: for "on yes" the length is 7, so this reads index 8,
        // the second byte past the last word end.
        EXPECT_EQ(list[logic_alias_length(list) + 1], '\0');
        SessionPoolFree(list);
    }
}

TEST_F(LogicAliasTest, SetReplacesOneListOnly)
{
    // Kept for its address alone; the text behind it is not read after the replacement.
    const char* old1 = logic_alias_list(1);
    char* list = logic_alias_set("on yes", 1);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(logic_alias_list(1), list);
    EXPECT_NE(list, old1);
    EXPECT_EQ(words(logic_alias_list(1)), "on|yes|");
    EXPECT_EQ(words(logic_alias_list(0)), "'0'|FALSE|");
    EXPECT_NE(logic_alias_list(0), nullptr);
    EXPECT_EQ(words(logic_alias_list(8)), "'-'|");
    // A second replacement of the same slot; an index outside 0-8 changes nothing.
    logic_alias_set("hi", 1);
    EXPECT_EQ(words(logic_alias_list(1)), "hi|");
    EXPECT_EQ(logic_alias_set("nope", 9), nullptr);
    EXPECT_EQ(logic_alias_set("nope", -1), nullptr);
    // Slots 2 to 8 must still hold their lists after the replacements in slot 1 and the two
    // rejected indexes.
    for (int i = 2; i < LOGIC_ALIAS_COUNT; ++i)
        EXPECT_EQ(logic_alias_length(logic_alias_list(i)) > 0, true);
    logic_alias_reset();
    EXPECT_EQ(words(logic_alias_list(1)), "'1'|TRUE|");
}

}  // namespace

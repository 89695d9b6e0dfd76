// Type texts: long and one-line descriptions, bounds and value names, keyword and
// declaration texts, array and C texts, the bounded summary, ACC names, object names.
#include "base/dstr.h"
#include "types/acc_names.h"
#include "types/td_ctypes.h"
#include "types/obj_names.h"
#include "types/td_text.h"
#include "types/time_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Owns a dstr for one scope, so a failed check cannot leak it. Copying is disabled because two
// owners would free the same string.
struct Text {
    dstr d;
    Text() { dstrInit(&d); }
    ~Text() { dstrFree(&d); }
    Text(const Text&) = delete;
    Text& operator=(const Text&) = delete;
    // Lets a test write &t where a dstr* is expected. The address of the Text object itself is
    // then available only through std::addressof.
    dstr* operator&() { return &d; }
    std::string str() { return dstrValue(&d); }
};

// Direction, high, low and width are derived from the two bounds: reg(7, 0, f) gives dir -1, high
// 7, low 0 and width 8. Equal bounds count as descending. The size is a constant 8 and does not
// follow the width.
type_desc reg(int32_t left, int32_t right, uint32_t flags)
{
    type_desc t{};
    t.kind = TD_REG;
    t.flags = flags;
    t.left.i = left;
    t.right.i = right;
    t.dir = left >= right ? -1 : 1;
    t.high.i = std::max(left, right);
    t.low.i = std::min(left, right);
    t.width = static_cast<uint32_t>(t.high.i - t.low.i + 1);
    t.size = 8;
    return t;
}

// The range is [width-1:0]; right and low keep the zero from the initialiser. A width of 32 gives
// left 31, and the width must be at least 1 for the bounds to make sense.
type_desc bitv(uint32_t width, uint32_t flags)
{
    type_desc t{};
    t.kind = TD_BIT;
    t.flags = flags;
    t.width = width;
    t.left.i = static_cast<int32_t>(width) - 1;
    t.high.i = t.left.i;
    t.dir = -1;
    t.size = 4;
    return t;
}

// A record whose members and names live with it.
struct Rec {
    type_desc td{};
    // A deque, because push_back leaves its existing elements in place. The members keep c_str()
    // pointers into these strings, and a growing vector would move the strings and invalidate
    // them.
    std::deque<std::string> names;
    std::vector<td_member> members;
    // The last statics entries of ms become the static members: the second count word holds the
    // total and the first the total less statics. Five members with statics 1 give 5 and 4. A
    // value above the number of members would wrap around, as the counts are unsigned.
    explicit Rec(std::vector<std::pair<std::string, const type_desc*>> ms, uint32_t statics = 0)
    {
        for (auto& [n, t] : ms) {
            names.push_back(n);
            members.push_back(td_member{names.back().c_str(), 0, const_cast<type_desc*>(t), 0, 0});
        }
        td.kind = TD_RECORD;
        td.dir = 1;
        td.left.w[1] = static_cast<uint32_t>(ms.size());
        td.left.w[0] = td.left.w[1] - statics;
        // Must follow the loop, since adding members may move the vector's storage.
        td.u.members = members.data();
    }
};

// Bounds are positions in lits, so left 2, right 0 and dir -1 run from the third literal down to
// the first.
type_desc enum_of(const char** lits, int32_t left, int32_t right, int dir)
{
    type_desc t{};
    td_init_enum(&t, 0, 1, left, right, dir, lits);
    return t;
}

// Position display, log services and index types are state shared by the text functions. Tests
// install service tables and index types that are local to them, so teardown removes these again,
// also after a test that stopped at a fatal failure.
class TypeText : public ::testing::Test {
protected:
    void SetUp() override
    {
        td_text_reset();
        td_set_log_services(nullptr);
        td_clear_index_types();
    }
    void TearDown() override
    {
        td_set_log_services(nullptr);
        td_clear_index_types();
    }
};

// ---------------------------------------------------------------------------------------
// Long descriptions
// ---------------------------------------------------------------------------------------
TEST_F(TypeText, DescribeStandardTypesAndScalars)
{
    type_desc scalar{};
    // Direction 1 with left 1 and right 0 holds no values, which the text must mark as a null
    // range; bad_real does the same for floating point.
    td_init_scalar(&scalar, 0, 4, 1, 0, 1);
    type_desc real{};
    td_init_float(&real, 0, 8, 0.5, 2.0, 1);
    type_desc bad_real{};
    td_init_float(&bad_real, 0, 8, 3.0, 2.0, 1);
    // A null descriptor is valid input here and reads as an event.
    struct Case {
        const type_desc* td;
        const char* want;
    } cases[] = {
        {nullptr, "Event\n"},
        {td_builtin_integer(), "VHDL standard type INTEGER\n"},
        {td_builtin_boolean(), "VHDL standard type BOOLEAN\n"},
        {td_builtin_bool(), "VHDL standard type BOOLEAN\n"},
        {td_builtin_bit(), "VHDL standard type BIT\n"},
        {td_builtin_character(), "VHDL standard type CHARACTER\n"},
        {td_builtin_std_ulogic(), "VHDL standard type STD_ULOGIC\n"},
        {td_builtin_std_logic(), "VHDL standard subtype STD_LOGIC\n"},
        {td_builtin_real(), "VHDL standard type REAL\n"},
        {&scalar, "VHDL Integer type (1 to 0) (null range)\n"},
        {&real, "Floating point type (0.5 to 2)\n"},
        {&bad_real, "Floating point type (3 to 2) (null range)\n"},
    };
    for (const Case& c : cases) {
        Text t;
        td_describe(c.td, &t);
        EXPECT_EQ(t.str(), c.want);
        // A level left above 0 would indent the descriptions that follow, so it has to be back at
        // 0 after each case.
        EXPECT_EQ(td_text_level(), 0);
    }
}

TEST_F(TypeText, DescribeVerilogKinds)
{
    type_desc r8 = reg(7, 0, 0x40009), rs = reg(31, 0, 0xB), rs8 = reg(7, 0, 0x4000B),
              net = reg(3, 0, 0x60009), l = bitv(64, 0x4029), b = bitv(8, 0x40029);
    // The mode can override what the type says: r8 is a register in mode 0 and a net in mode 25,
    // the code that acc_type_name calls accNet. In mode 0 the flags decide, which is why net, with
    // 0x20000 added, reads as a net without help.
    struct Case {
        const type_desc* td;
        int mode;
        const char* want;
    } cases[] = {
        {&r8, 0, "Register [7:0]\n"}, {&rs, 0, "Integer\n"},    {&rs8, 0, "Signed Register [7:0]\n"},
        {&net, 0, "Net [3:0]\n"},     {&r8, 25, "Net [7:0]\n"}, {&l, 0, "long\n"},
        {&b, 0, "bit [7:0]\n"},
    };
    for (const Case& c : cases) {
        Text t;
        td_describe_at(c.td, &t, c.mode);
        EXPECT_EQ(t.str(), c.want);
    }
}

TEST_F(TypeText, RecordOrdinalsAndPlurals)
{
    type_desc i{};
    td_init_scalar(&i, 0, 4, 0, 3, 1);
    auto members = [&](int n) {
        std::vector<std::pair<std::string, const type_desc*>> v;
        for (int k = 0; k < n; ++k)
            v.push_back({"m" + std::to_string(k + 1), &i});
        return v;
    };
    {
        Rec one(members(1));
        Text t;
        td_describe(&one.td, &t);
        EXPECT_EQ(t.str(), "Record [1 element]\n  Element #1 \"m1\" =>\n    VHDL Integer type (0 to 3)\n");
    }
    {
        Rec none(members(0));
        Text t;
        td_describe(&none.td, &t);
        EXPECT_EQ(t.str(), "Record [0 elements]\n");
    }
    for (int n : {9, 12, 100}) {
        Rec r(members(n));
        Text t;
        td_describe(&r.td, &t);
        const std::string s = t.str();
        // Ordinals are padded to two digits only for 10 to 99 members. With 9 they need no
        // padding, and with 100 they are written unpadded, so the first is #1 and not #001.
        const bool two = n >= 10 && n <= 99;
        EXPECT_NE(s.find(two ? "Element #01 \"m1\"" : "Element #1 \"m1\""), std::string::npos) << n;
        EXPECT_NE(s.find(two ? "Element #12 \"m12\"" : "Element #9 \"m9\""), std::string::npos) << n;
    }
    // Hidden members are neither counted nor numbered.
    Rec hidden(members(3));
    // Hiding the middle one of three leaves a count of 2, and m3 moves up to ordinal 2.
    hidden.members[1].flags = TD_MEMBER_HIDDEN;
    Text t;
    td_describe(&hidden.td, &t);
    EXPECT_EQ(t.str().substr(0, 20), "Record [2 elements]\n");
    EXPECT_NE(t.str().find("Element #2 \"m3\""), std::string::npos);
}

TEST_F(TypeText, EnumerationWrapsPastColumnSixty)
{
    std::vector<std::string> store;
    for (int k = 0; k < 30; ++k)
        store.push_back("LITERAL_NUMBER_" + std::to_string(k));
    std::vector<const char*> lits;
    // The pointers are collected in a second pass, once store has stopped growing; taken earlier,
    // they could dangle after a reallocation.
    for (auto& s : store)
        lits.push_back(s.c_str());
    type_desc e = enum_of(lits.data(), 0, 29, 1);
    Text t;
    td_describe(&e, &t);
    std::istringstream in(t.str());
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "Enumeration type (LITERAL_NUMBER_0 to LITERAL_NUMBER_29) [30 enumeration literals]");
    // The literal list starts on the second line with its opening parenthesis, so the loop below
    // sees just the continuation lines.
    std::getline(in, line);
    EXPECT_EQ(line.substr(0, 3), "  (");
    int lines = 0;
    while (std::getline(in, line)) {
        ++lines;
        EXPECT_EQ(line.substr(0, 4), "    ") << line;  // one level deeper
        EXPECT_NE(line[4], ' ');
    }
    EXPECT_GT(lines, 5);
    EXPECT_EQ(t.str().back(), '\n');
    EXPECT_EQ(t.str().substr(t.str().size() - 4), "29)\n");

    // 3 to 2 in ascending direction is empty, so neither a literal count nor a list is printed,
    // though the bounds are still named.
    type_desc null_range = enum_of(lits.data(), 3, 2, 1);
    Text n;
    td_describe(&null_range, &n);
    EXPECT_EQ(n.str(), "Enumeration type (LITERAL_NUMBER_3 to LITERAL_NUMBER_2) (null range)\n");
    // A descending type lists its literals from the left bound to the right one, so position 2
    // comes first.
    type_desc down = enum_of(lits.data(), 2, 0, -1);
    Text d;
    td_describe(&down, &d);
    EXPECT_EQ(d.str(),
              "Enumeration type (LITERAL_NUMBER_2 downto LITERAL_NUMBER_0) [3 enumeration literals]\n"
              "  (LITERAL_NUMBER_2,LITERAL_NUMBER_1,LITERAL_NUMBER_0)\n");
}

TEST_F(TypeText, TimeAndMappedEnumAndFile)
{
    type_desc tm{};
    td_init_time(&tm, 0, 8, 0, 1000000, 1);
    Text t;
    td_describe(&tm, &t);
    // Two buffers, since both formatted times are used in the same expression and a shared one
    // would hold just one of them.
    char a[TIME_TEXT_SIZE], b[TIME_TEXT_SIZE];
    EXPECT_EQ(t.str(), std::string("TIME (") + time_format_default(0, 0, a, sizeof a) + " to " +
                           time_format_default(1000000, 0, b, sizeof b) + ")\n");

    // Built from the tail, so that a node can point at the one declared before it; the list runs
    // n1, n2, n3. The printed mask is the complement of the stored one: 0xF0 appears as
    // ffffffffffffff0f. With a stored mask of all ones the complement is 0 and no mask is shown,
    // and the node with mask 0 and a key of all ones reads as the default.
    td_map_node n3{nullptr, 5, 0xF0, 1}, n2{&n3, 3, ~uint64_t{0}, 0}, n1{&n2, ~uint64_t{0}, 0, 1};
    td_map_table map{&n1, td_builtin_bit(), 0, 3};
    type_desc me{};
    me.kind = TD_MAPPED_ENUM;
    me.u.p = &map;
    Text m;
    td_describe(&me, &m);
    // The table text ends in a blank and not in a newline, unlike the descriptions of other types.
    EXPECT_EQ(m.str(),
              "Mapped Enum: #mappings=3; default='0'; table:\n"
              "default --> '1'\n3 --> '0'\n5 mask ffffffffffffff0f --> '1' ");

    type_desc f{};
    td_init_file(&f, td_builtin_integer());
    Text ft;
    td_describe(&f, &ft);
    EXPECT_EQ(ft.str(), "File of\n    VHDL standard type INTEGER\n");
}

TEST_F(TypeText, TransactionFiberSkipsPrivateAttributes)
{
    type_desc i = bitv(32, 0x4029);
    Rec a_val({{"#t", &i}, {"v", &i}});
    a_val.td.kind = TD_TR_ATTR;
    Rec prv({{"#t", &i}, {"v", &i}});
    prv.td.kind = TD_TR_ATTR_PRV;
    // The private attribute sits in the middle on purpose: it must drop out of the count and must
    // not use up an ordinal, so b becomes number 2. The #t member inside an attribute is not shown
    // either; what appears is the type of v.
    Rec fiber({{"a", &a_val.td}, {"tag", &prv.td}, {"b", &a_val.td}});
    fiber.td.kind = TD_TR_FIBER;
    Text t;
    td_describe(&fiber.td, &t);
    EXPECT_EQ(t.str(),
              "Sub-stream [2 attributes, 0 sub-streams]\n"
              "  Attribute #1 \"a\" =>\n    int\n"
              "  Attribute #2 \"b\" =>\n    int\n");
}

TEST_F(TypeText, ArraysLongAndShort)
{
    type_desc arr{};
    td_init_array(&arr, 0, 7, 0, -1, td_builtin_std_ulogic());
    Text t;
    td_describe(&arr, &t);
    EXPECT_EQ(t.str(), "Array(7 downto 0) [length 8] of\n  VHDL standard type STD_ULOGIC\n");

    type_desc null_arr{};
    td_init_array(&null_arr, 0, 1, 0, 1, td_builtin_bit());
    Text n;
    // Called directly, the array text puts its element at the current level, without the two
    // blanks that td_describe adds in the case above.
    td_describe_array(&null_arr, &n, 1, 0, 0);
    EXPECT_EQ(n.str(), "Array(1 to 0) (null array) of\nVHDL standard type BIT\n");

    // An index enumeration names the bounds it holds and shows the others as ?(n).
    type_desc index{};
    // The index type holds positions 0 to 8 while the array runs from 2 to 12. Position 2 is the
    // literal '0'; 12 has no literal and is shown as ?(12) instead of reading past the table.
    td_init_enum(&index, 0, 1, 0, 8, 1, const_cast<const char**>(td_builtin_std_ulogic()->u.literals));
    type_desc by_enum{};
    td_init_array(&by_enum, 0, 2, 12, 1, td_builtin_bit());
    td_set_index_type(&by_enum, &index);
    Text e;
    td_describe_array(&by_enum, &e, 1, 0, 0);
    EXPECT_EQ(e.str().substr(0, 26), "Array('0' to ?(12)) [lengt");

    type_desc unc{};
    td_init_array(&unc, 0, 0, 0, 0, td_builtin_bit());
    // Direction 0 is what marks the array as unconstrained. The bounds of 0 and 0 still yield a
    // length of 1 in the long text, whereas the short text drops both index subtype and length.
    unc.dir = 0;
    td_set_index_type(&unc, td_builtin_std_logic());
    Text u;
    td_describe_array(&unc, &u, 1, 0, 0);
    EXPECT_EQ(u.str(),
              "Unconstrained Array [index subtype STD_ULOGIC] [length 1] of\nVHDL standard type BIT\n");
    Text us;
    td_describe_short(&unc, &us, 0);
    EXPECT_EQ(us.str(),
              "Unconstrained Array Enumeration type ('0' to '1') [2 enumeration literals]('0','1')");
}

// Descriptions of particular values: containers count the elements a value holds (through
// the reader's measure, else the type's range); access values say what they designate.
TEST_F(TypeText, ValueDescriptions)
{
    type_desc dyn{};
    td_init_array(&dyn, 0, 0, 0, 1, td_builtin_bit());
    dyn.flags |= TDF_VALID | TDF_DYNAMIC;
    int64_t held = 4;
    const int words[2] = {0, 0};
    // The content of the value does not matter here: the element count comes from the type's range
    // at first and from the installed measure later.
    td_typed_value v{&dyn, words};

    Text bit_text;
    td_describe_short(td_builtin_bit(), &bit_text, 0);
    // The element's own short text is reused in the expectations, so they test the container part
    // and do not repeat the enumeration text.
    const std::string bit = bit_text.str();
    Text range;  // no reader measure: the type's range (one element)
    td_describe_value(&v, &range, 0, 0);
    EXPECT_EQ(range.str(), "Dynamic Array(0 to 0) [length 1]" + bit);

    td_log_services services{};
    // A lambda turned into a plain function pointer cannot capture, so it reaches held through a
    // static. The pointer is assigned in a separate statement because a static initialiser runs
    // once, while held is a new local on each run of the test.
    static int64_t* measured;
    measured = &held;
    services.value_length = [](const type_desc*, const void*) { return *measured; };
    td_set_log_services(&services);
    Text four;
    td_describe_value(&v, &four, 1, 0);
    EXPECT_EQ(four.str(), "Dynamic Array(0 to 3) [length 4] of\nVHDL standard type BIT\n");
    // The count is measured anew for each description. The right bound is the count less one, so 4
    // elements give 0 to 3 and none gives 0 to -1.
    held = 0;
    Text empty;
    td_describe_value(&v, &empty, 0, 0);
    EXPECT_EQ(empty.str(), "Dynamic Array(0 to -1) [length 0]" + bit);

    type_desc queue = dyn;
    queue.kind = TD_QUEUE;
    // With direction 0 no range or length is printed, even though a measure is installed.
    queue.dir = 0;
    Text q;
    v.type = &queue;
    td_describe_value(&v, &q, 0, 0);
    EXPECT_EQ(q.str(), "Unconstrained Queue Array" + bit);

    // Without a value, or for a fixed array, the type's own text.
    type_desc fixed{};
    // The measure still reports 0 at this point, so equal texts show that a fixed array keeps its
    // declared range of 8.
    td_init_array(&fixed, 0, 7, 0, -1, td_builtin_std_ulogic());
    td_typed_value f{&fixed, words};
    Text ft, fa;
    td_describe_value(&f, &ft, 1, 0);
    td_describe_array(&fixed, &fa, 1, 0, 0);
    EXPECT_EQ(ft.str(), fa.str());

    // Access values: to a constrained array, and a null access (the type itself).
    type_desc acc{};
    acc.kind = TD_ACCESS;
    acc.flags = TDF_VALID;
    acc.u.elem = &fixed;
    // The value of an access type is itself a pointer, so the typed value holds the address of
    // target. Passing words directly would make the reader take the array's content for a pointer.
    const void* target = words;
    td_typed_value a{&acc, &target};
    Text al, as;
    td_describe_value(&a, &al, 1, 0);
    EXPECT_EQ(al.str().substr(0, 39), "Access type (to constrained array)=>\n  ");
    td_describe_access_value(&a, &as, 0, 0);
    EXPECT_EQ(as.str().substr(0, 38), "Access type (to constrained array)=> A");
    // A null access designates nothing that could be described, so the text falls back on that of
    // the access type.
    const void* null_target = nullptr;
    td_typed_value n{&acc, &null_target};
    Text nl, tl;
    td_describe_access_value(&n, &nl, 1, 0);
    td_describe(&acc, &tl);
    EXPECT_EQ(nl.str(), tl.str());
}

// ---------------------------------------------------------------------------------------
// Value names, bounds, kind words
// ---------------------------------------------------------------------------------------
TEST_F(TypeText, ValueNamesAndRotation)
{
    EXPECT_STREQ(value_to_type_string(2, td_builtin_std_ulogic()), "'0' (2)");
    EXPECT_STREQ(value_to_type_string(1, td_builtin_boolean()), "\"TRUE\" (1)");
    // Positions 0 to 8 have literals. One past the end and a negative value both give the question
    // mark form with the number, so the literal table is not indexed with them.
    EXPECT_STREQ(value_to_type_string(9, td_builtin_std_ulogic()), "?(9)");
    EXPECT_STREQ(value_to_type_string(-1, td_builtin_std_ulogic()), "?(-1)");
    // The setting is global to the text functions and has to be switched back before the later
    // checks, which expect the position after the literal. Switching it off also drops the double
    // quotes around TRUE.
    td_set_show_positions(0);
    EXPECT_STREQ(value_to_type_string(2, td_builtin_std_ulogic()), "'0'");
    EXPECT_STREQ(value_to_type_string(1, td_builtin_boolean()), "TRUE");
    td_set_show_positions(1);
    EXPECT_STREQ(value_to_type_string(-5, td_builtin_integer()), "-5");
    type_desc rec{};
    rec.kind = TD_RECORD;
    // A kind that has no values gives a message as the returned text, so a caller cannot tell
    // failure by a null pointer.
    EXPECT_STREQ(value_to_type_string(1, &rec), "Unexpected TD_KIND TD_RECORD in value_to_type_string()\n");

    // Results live in two buffers used in turn. The second call leaves the first result intact and
    // the third overwrites it, so a caller may hold two results at once, but must copy one that is
    // to last longer. The copy in kept is what makes the overwriting visible.
    const char* first = value_to_type_string(3, td_builtin_std_ulogic());
    const std::string kept = first;
    const char* second = value_to_type_string(4, td_builtin_std_ulogic());
    EXPECT_STREQ(first, kept.c_str());  // one call later it still holds
    value_to_type_string(5, td_builtin_std_ulogic());
    EXPECT_STRNE(first, kept.c_str());  // two calls later it is overwritten
    EXPECT_STREQ(second, "'Z' (4)");
}

TEST_F(TypeText, BoundsTexts)
{
    type_desc down{}, null_up{}, unc{};
    td_init_array(&down, 0, 7, 0, -1, td_builtin_bit());
    td_init_array(&null_up, 0, 1, 0, 1, td_builtin_bit());
    td_init_array(&unc, 0, 0, 0, 0, td_builtin_bit());
    // Direction 0 takes precedence over the bounds, so no numbers are printed for this array.
    unc.dir = 0;
    type_desc fl{};
    td_init_float(&fl, 0, 8, 1.5, -1.5, -1);
    type_desc rec{};
    rec.kind = TD_RECORD;
    struct Case {
        const type_desc* td;
        const char* want;
    } cases[] = {
        {&unc, "UNCONSTRAINED ARRAY"},
        {&down, "7 downto 0"},
        {&null_up, "1 to 0 (null array)"},
        {td_builtin_std_ulogic(), "'U' (0) to '-' (8)"},
        {td_builtin_integer(), "-2147483648 to 2147483647"},
        {&fl, "1.5 downto -1.5"},
        {&rec, "Unexpected TD_KIND TD_RECORD in type_desc_bounds_to_string()\n"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(type_desc_bounds_to_string(c.td), c.want);
}

TEST_F(TypeText, ObjectKindNames)
{
    type_desc integer = reg(31, 0, 0x400B), time = reg(63, 0, 0x4009), sv_int = bitv(32, 0x4029);
    type_desc packed_struct{};
    packed_struct.kind = TD_RECORD;
    packed_struct.flags = 0x9;
    type_desc tagged{};
    tagged.kind = TD_RECORD;
    // The same value makes a tagged union in the layout tests, where 0x01 gives a plain one. With
    // flags left at 0 the kind name also says Unpacked.
    tagged.sub_flags = 0x03;
    EXPECT_STREQ(td_object_kind_name(nullptr), "<NULL>");
    EXPECT_STREQ(td_object_kind_name(&sv_int), "Int");
    EXPECT_STREQ(td_object_kind_name(&integer), "Integer");
    EXPECT_STREQ(td_object_kind_name(&time), "Time");
    EXPECT_STREQ(td_object_kind_name(&packed_struct), "Packed Struct");
    EXPECT_STREQ(td_object_kind_name(&tagged), "Unpacked Tagged Union");
}

// ---------------------------------------------------------------------------------------
// SystemVerilog keyword and declaration texts
// ---------------------------------------------------------------------------------------
TEST_F(TypeText, KeywordTexts)
{
    // Several of these differ in their flags and not in their shape: l8 and pl8 are both [7:0],
    // and 0x40000 alone adds the word packed. The net prints just wire, without its [3:0] range.
    type_desc l1 = reg(0, 0, 0x9), l8 = reg(7, 0, 0x9), pl8 = reg(7, 0, 0x40009),
              integer = reg(31, 0, 0x400B), time = reg(63, 0, 0x4009), wire = reg(3, 0, 0x20009),
              b1 = bitv(1, 0x29), lng = bitv(64, 0x4029), sh = bitv(16, 0x4029);
    b1.left.i = 0;
    b1.right.i = 0;
    type_desc arr{};
    // The array's range goes after the complete element text, which gives logic[7:0] [3:0].
    td_init_array(&arr, 0, 3, 0, -1, &l8);
    type_desc str{};
    str.kind = TD_STRING_LIT;
    // The length is taken from size, 12, although high is the matching last bit, 12 * 8 - 1 = 95.
    // The next string keeps that high with size 0 and must print string[0], which separates the
    // two sources.
    str.size = 12;
    str.high.i = 95;
    type_desc empty_str{};
    empty_str.kind = TD_STRING_LIT;
    empty_str.high.i = 95;
    type_desc unknown{};
    unknown.kind = 62;
    type_desc sreal{};
    sreal.kind = TD_REAL;
    sreal.flags = 0x4001;
    struct Case {
        const type_desc* td;
        const char* want;
    } cases[] = {
        {&l1, "logic"},
        {&l8, "logic[7:0]"},
        {&pl8, "packed logic[7:0]"},
        {&integer, "integer"},
        {&time, "time"},
        {&wire, "wire"},
        {&b1, "bit"},
        {&lng, "long"},
        {&sh, "shortint"},
        {&arr, "logic[7:0] [3:0]"},
        {&str, "string[12]"},
        {&empty_str, "string[0]"},
        {&unknown, "** unknown type **"},
        {&sreal, "shortreal"},
        {nullptr, ""},
    };
    for (const Case& c : cases) {
        Text t;
        // For a null type nothing is written and the text stays empty.
        td_verilog_decl_text(&t, c.td);
        EXPECT_EQ(t.str(), c.want);
    }
}

TEST_F(TypeText, StructAndUnionDeclarations)
{
    type_desc l8 = reg(7, 0, 0x9), i = bitv(32, 0x4029);
    Rec inner({{"x", &i}});
    inner.td.flags = 0x401;
    inner.td.sub_flags = 0x01;
    // Two kinds of member are left out of the declaration: one whose name starts with #, and h,
    // which gets flag 0x40000 below. The nested union closes with a brace and a blank of its own,
    // hence the two blanks before u in the expected text.
    Rec s({{"a", &l8}, {"#hidden", &i}, {"u", &inner.td}, {"h", &i}});
    s.members[3].flags = 0x40000;
    s.td.flags = 0x409;
    Text t;
    td_sv_decl_text(&t, &s.td, nullptr, 0, 0);
    EXPECT_EQ(t.str(), "packed struct {\n  logic[7:0] a;\n  union {\n    int x;\n  }  u;\n} ");
    EXPECT_EQ(td_text_level(), 0);
}

// The reader's symbols as the type texts see them.
struct FakeSym {
    std::string name;
    FakeSym* parent = nullptr;
    int kind = 0;
    uint32_t flags = 0;
    FakeSym* child = nullptr;
    FakeSym* next = nullptr;
    const type_desc* type = nullptr;
    int verilog = 1;
};

// Recurses to the root before writing anything of its own, so the outermost name comes first: sig
// under top gives top/d(1). Parent links must not form a cycle, or the recursion would not end.
void fake_path(td_symbol* s, dstr* out)
{
    auto* f = static_cast<FakeSym*>(s);
    if (f->parent) {
        fake_path(f->parent, out);
        dstrAppendChar(out, '/');
    }
    dstrAppend(out, f->name.c_str());
}

td_log_services fake_services()
{
    // Entries that are not assigned stay null. The lambdas capture nothing, which lets them
    // convert to the function pointers of the table.
    td_log_services s{};
    // The returned text belongs to the symbol and is valid as long as its name is neither changed
    // nor destroyed.
    s.obj_name = [](td_symbol* x) { return static_cast<FakeSym*>(x)->name.c_str(); };
    s.obj_parent = [](td_symbol* x) -> td_symbol* { return static_cast<FakeSym*>(x)->parent; };
    s.obj_kind = [](td_symbol* x) { return static_cast<FakeSym*>(x)->kind; };
    s.obj_flags = [](td_symbol* x) { return static_cast<FakeSym*>(x)->flags; };
    s.obj_first_child = [](td_symbol* x) -> td_symbol* { return static_cast<FakeSym*>(x)->child; };
    s.obj_next_sibling = [](td_symbol* x) -> td_symbol* { return static_cast<FakeSym*>(x)->next; };
    s.obj_get_path = fake_path;
    // The extra int argument is ignored, so both path services give the same text.
    s.obj_path_checked = [](td_symbol* x, dstr* out, int) { fake_path(x, out); };
    s.obj_local_path = [](td_symbol* x, dstr* out) {
        dstrAppend(out, static_cast<FakeSym*>(x)->name.c_str());
    };
    s.obj_get_type_desc = [](td_symbol* x) { return static_cast<FakeSym*>(x)->type; };
    s.obj_is_verilog = [](td_symbol* x) { return static_cast<FakeSym*>(x)->verilog; };
    return s;
}

TEST_F(TypeText, ClassDeclarationsOnFakeSymbols)
{
    const td_log_services services = fake_services();
    td_set_log_services(&services);
    type_desc i = bitv(32, 0x4029), l8 = reg(7, 0, 0x9);
    FakeSym pkg{"work.pkg"};
    FakeSym base_sym{"base", &pkg}, cls{"packet", &pkg};
    // Kind 504 prints as a task and 2104 as a function, with 0x20000 making it static. The other
    // two must not appear: kind 30 is no method, and the name of the last starts with #.
    FakeSym t1{"send", &cls, 504}, f1{"size", &cls, 2104, 0x20000}, other{"x", &cls, 30},
        hidden{"#new", &cls, 506};
    // The links are set after construction, because the children already need the address of cls
    // as their parent.
    cls.child = &t1;
    t1.next = &f1;
    f1.next = &other;
    other.next = &hidden;
    // The base class has three members; the derived record repeats them first.
    Rec base({{"a", &i}, {"b", &i}, {"c", &i}});
    base.td.high.p = &base_sym;
    // Members that repeat those of the base are skipped by count: the base has three, so printing
    // starts with len. The trailing one is static and comes out ahead of the ordinary members.
    Rec derived({{"a", &i}, {"b", &i}, {"c", &i}, {"len", &l8}, {"count", &i}}, 1);
    derived.td.high.p = &cls;
    // The low bound of a class record leads to the record of its base class and the high bound to
    // its symbol. This pair is what produces the extends clause.
    derived.td.low.p = &base.td;
    type_desc ref{};
    ref.kind = TD_REF;
    ref.high.p = &cls;
    ref.u.rec_td = &derived.td;

    Text c;
    td_sv_class_decl_text(&c, &ref, nullptr, 0, 0);
    EXPECT_EQ(c.str(),
              "class work.pkg::packet extends work.pkg::base\n"
              "static int count;\n"
              "logic[7:0] len;\n"
              "task send;\n"
              "static function size;\n"
              "endclass\n");
    Text d;
    // This text has an indented body and no methods, in contrast to the one above. With the last
    // argument at 1, as for a member, it shrinks to the path of the class and a blank.
    td_sv_decl_text(&d, &ref, nullptr, 0, 0);
    EXPECT_EQ(d.str(),
              "class work.pkg::packet extends work.pkg::base\n"
              "  static int count;\n"
              "  logic[7:0] len;\n"
              "endclass\n");
    Text member;
    td_sv_decl_text(&member, &ref, nullptr, 0, 1);
    EXPECT_EQ(member.str(), "work.pkg/packet ");
    Text kind;
    EXPECT_STREQ(td_object_kind_name(&ref), "SVClass");
    // Set after the kind name has been checked, because it turns the same reference into a
    // covergroup, for which just that word is printed.
    ref.sub_flags = 0x01;
    td_sv_class_decl_text(&kind, &ref, nullptr, 0, 0);
    EXPECT_EQ(kind.str(), "covergroup");
    EXPECT_EQ(td_text_level(), 0);
}

// ---------------------------------------------------------------------------------------
// C texts and the bounded summary
// ---------------------------------------------------------------------------------------
TEST_F(TypeText, CEnumerationsAndIntegers)
{
    td_pair red[] = {{"RED", 0}};
    type_desc e{};
    // With a single value the bounds are the same, so one name is shown without a "to" part.
    td_init_c_enum(&e, 0x100, red, 1);
    Text one;
    td_describe_c_enum(&e, &one, 0);
    EXPECT_EQ(one.str(), "C/C++ Enum: (RED) [1 enumeration values]{RED=0}");

    std::vector<std::string> names;
    for (int k = 0; k < 20; ++k)
        names.push_back("COLOUR_VALUE_" + std::to_string(k));
    std::vector<td_pair> pairs;
    // The pairs point into names, so that vector has to be complete before this loop starts.
    for (int k = 0; k < 20; ++k)
        pairs.push_back({names[k].c_str(), k});
    td_init_c_enum(&e, 0x100, pairs.data(), 20);
    Text wrapped;
    td_describe_c_enum(&e, &wrapped, 1);
    std::istringstream in(wrapped.str());
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "C/C++ Enum: (COLOUR_VALUE_0 to COLOUR_VALUE_19) [20 enumeration values]");
    std::getline(in, line);
    EXPECT_EQ(line.substr(0, 16), "{COLOUR_VALUE_0=");
    // Lines break after a comma, so a full line ends in one and the next line begins with the
    // indentation and a new name.
    std::getline(in, line);
    EXPECT_EQ(line.back(), ',');
    std::getline(in, line);
    EXPECT_EQ(line.substr(0, 15), "  COLOUR_VALUE_");  // continuation one level deeper

    type_desc none{};
    // A null pair table is accepted together with count 0; bounds and braces are then left out.
    td_init_c_enum(&none, 0x100, nullptr, 0);
    Text empty;
    td_describe_c_enum(&none, &empty, 1);
    EXPECT_EQ(empty.str(), "C/C++ Enum: [0 enumeration values]\n");

    type_desc us{};
    us.kind = TD_INTEGER;
    us.flags = 0x181;
    us.size = 2;
    Text u;
    td_describe(&us, &u);
    EXPECT_EQ(u.str(), "unsigned short\n");
}

TEST_F(TypeText, ShortSummary)
{
    char buf[256];
    // The result is the length of the text without its terminator, so NULL gives 4.
    EXPECT_EQ(td_short_text(nullptr, buf, sizeof buf), 4);
    EXPECT_STREQ(buf, "NULL");
    EXPECT_EQ(td_short_text(td_builtin_integer(), buf, sizeof buf), 15);
    EXPECT_STREQ(buf, "TD_SCALAR (L:R)");
    type_desc time = reg(63, 0, 0x4009);
    td_short_text(&time, buf, sizeof buf);
    EXPECT_STREQ(buf, "time");
    type_desc arr{};
    td_init_array(&arr, 0, 3, 0, -1, td_builtin_integer());
    // The return value is the length of the complete text, 32 here, even when the buffer is
    // smaller. A caller can therefore ask with size 0 and then allocate that length plus one.
    const int full = td_short_text(&arr, buf, sizeof buf);
    EXPECT_STREQ(buf, "TD_ARRAY [3:0] <TD_SCALAR (L:R)>");
    EXPECT_EQ(full, static_cast<int>(std::strlen(buf)));
    // Filled beforehand, so that a write with size 0 would show.
    char small[8] = "xxxxxxx";
    EXPECT_EQ(td_short_text(&arr, small, 0), full);  // size 0 writes nothing
    EXPECT_STREQ(small, "xxxxxxx");
    EXPECT_EQ(td_short_text(&arr, small, sizeof small), full);
    // Of the 8 bytes 7 hold text and the last one the terminator, so a truncated result is still a
    // proper string.
    EXPECT_STREQ(small, "TD_ARRA");

    type_desc i = bitv(32, 0x4029);
    Rec r({{"alpha", &i}, {"beta", &i}, {"gamma", &i}}, 1);
    // The flag shows up as /q after the name, and the last member is marked static because the
    // record was built with one static entry.
    r.members[1].flags = TD_MEMBER_WORD_BEFORE;
    td_short_text(&r.td, buf, sizeof buf);
    EXPECT_STREQ(buf, "TD_RECORD{alpha, beta/q, static gamma}");
    char tight[20];
    td_short_text(&r.td, tight, sizeof tight);
    EXPECT_STREQ(tight, "TD_RECORD, ...");  // the first member does not fit: no braces
}

// ---------------------------------------------------------------------------------------
// ACC names and object names
// ---------------------------------------------------------------------------------------
TEST_F(TypeText, AccNames)
{
    // Counting over a range that starts below 0 checks two things at once: codes outside the table
    // give null, and the number of named codes is unchanged. Adding or removing a name means
    // adjusting the total.
    int named = 0;
    for (int code = -1; code <= 4000; ++code)
        named += acc_type_name(code) != nullptr;
    EXPECT_EQ(named, 396);
    EXPECT_STREQ(acc_type_name(25), "accNet");
    // Two codes may share a plain name, so it cannot be turned back into a code. The extended
    // lookup separates 216 from 25 and falls back on the plain name where it has no special one.
    EXPECT_STREQ(acc_type_name(216), "accNet");
    EXPECT_STREQ(acc_type_name_ext(216), "accNetBit");
    EXPECT_STREQ(acc_type_name_ext(1611), "accEndpointObj");
    EXPECT_STREQ(acc_type_name_ext(25), "accNet");
    for (int code : {0, 19, 23, 24, 3062}) {
        // Plain and short lookups return null for a code without a name, so callers must check
        // before printing; the extended one returns a printable text.
        EXPECT_EQ(acc_type_name(code), nullptr) << code;
        EXPECT_STREQ(acc_type_name_ext(code), "<unknown>") << code;
        EXPECT_EQ(acc_type_short_name(code), nullptr) << code;
    }
    EXPECT_STREQ(acc_type_short_name(20), "Module");
    EXPECT_STREQ(acc_type_name(3061), "accSpiceInstance");
}

TEST_F(TypeText, ObjectNames)
{
    Text t;
    // With dir 0 the direction follows from the bounds, 7 and 0 giving downto and 0 and 7 giving
    // to. An explicit dir wins even where it contradicts them, and in brackets such a range is
    // spelled with the word: [7 to 0].
    struct Range {
        int brackets, left, right, dir;
        const char* want;
    } ranges[] = {
        {0, 7, 0, 0, "(7 downto 0)"}, {1, 7, 0, 0, "[7:0]"},         {0, 0, 7, 0, "(0 to 7)"},
        {1, 7, 0, 1, "[7 to 0]"},     {0, 1, 2, -1, "(1 downto 2)"},
    };
    for (const Range& r : ranges)
        EXPECT_STREQ(td_format_range(&t, r.brackets, r.left, r.right, r.dir), r.want);
    EXPECT_STREQ(td_format_index(&t, 1, 3), "[3]");
    EXPECT_STREQ(td_format_index_text(&t, 0, "idle"), "(idle)");

    Text s;
    int had = 0;
    td_name_sanitize(&s, "a.b(3)", &had);
    EXPECT_EQ(s.str(), "a_b_3_");
    EXPECT_EQ(had, 0);
    Text s2;
    // The enclosing backslashes are removed and reported through had. The separators inside become
    // underscores one for one, so the bracket and colon after the 1 give two.
    td_name_sanitize(&s2, "\\x[1]:y/z\\", &had);
    EXPECT_EQ(s2.str(), "x_1__y_z");
    EXPECT_EQ(had, 1);

    const int32_t idx[] = {1, 2};
    // The last argument selects the notation. At 0 the indices share one pair of parentheses and a
    // backslash closes the name; at 1 each index has its own brackets and a blank ends the name,
    // as Verilog requires for an escaped identifier.
    EXPECT_STREQ(td_format_name_range(&t, "top.sig", idx, 2, 0), "\\top_sig(1, 2)\\");
    EXPECT_STREQ(td_format_name_range(&t, "mem", idx, 2, 1), "\\mem[1][2] ");
    EXPECT_STREQ(td_format_name_range(&t, "", idx, 1, 1), "\\[1] ");

    const td_log_services services = fake_services();
    td_set_log_services(&services);
    type_desc arr{};
    td_init_array(&arr, 0, 7, 0, -1, td_builtin_bit());
    FakeSym top{"top"};
    FakeSym sig{"d(1)", &top};
    sig.type = &arr;
    // The symbol's language decides between parentheses and brackets, so 0 is needed for the texts
    // expected below.
    sig.verilog = 0;
    // The escaped form cleans up the symbol's own name, d(1) becoming d_1_, and has no path. The
    // object forms below keep the name as it is, with the path in front.
    EXPECT_STREQ(td_format_escaped_slice(&t, &sig, 3, 0, -1), "\\d_1_(3 downto 0)\\");
    EXPECT_STREQ(td_format_obj_range(&t, &sig, 3, 0), "top/d(1)(3 downto 0)");
    EXPECT_STREQ(td_format_obj_index_text(&t, &sig, "2"), "top/d(1)(2)");
    Text ind;
    td_format_obj_indices(&ind, &sig, idx, 2);
    EXPECT_EQ(ind.str(), "top/d(1)(1, 2)");
    FakeSym plain{"p", &top};
    plain.type = td_builtin_integer();
    Text untouched;
    // An object whose type is no array has no range to show. The formatter then leaves the buffer
    // as it found it, so a caller may get earlier text back and should clear it first if that
    // matters.
    dstrAppend(&untouched, "keep");
    EXPECT_STREQ(td_format_obj_range(&untouched, &plain, 1, 0), "keep");
}

}  // namespace

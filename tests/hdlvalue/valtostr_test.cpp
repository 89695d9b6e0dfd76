// Value text through the operations table filled by the value arithmetic: scalar,
// vector, net, logic-array and aggregate texts in every radix, the VHDL literal form,
// parsing, logic value names and packed add and subtract.
#include "types/valtostr.h"

#include <gtest/gtest.h>
#include <tcl.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "base/nopool.h"
#include "hdlvalue/hdlvalue_ops.h"
#include "hdlvalue/logic_alias.h"
#include "hv_test_support.h"
#include "types/hdl_value_ops.h"
#include "types/logic_names.h"
#include "types/strtoval.h"
#include "types/td_ctypes.h"
#include "types/tr_types.h"
#include "types/type_desc.h"
#include "types/vec_addsub.h"
#include "types/zvx_alloc.h"

namespace {

using hvtest::four;

class ValueText : public ::testing::Test {
protected:
    void SetUp() override
    {
        hdlvalue_register_ops();
        valtostr_reset_state();
        logic_names_reset();
        logic_alias_reset();
        strtoval_reset_error_count();
    }
    void TearDown() override
    {
        valtostr_reset_state();
        logic_names_reset();
        logic_alias_reset();
    }
};

type_desc int_subtype(int32_t left, int32_t right)
{
    type_desc t{};
    td_init_scalar(&t, 0, 4, left, right, left <= right ? 1 : -1);
    return t;
}

std::string fmt(const type_desc& t, const void* v, uint32_t word, int width = 0)
{
    return valtostr_default(&t, v, word, width);
}

// ---------------------------------------------------------------------------------------
// Radix codes and small texts
// ---------------------------------------------------------------------------------------
TEST_F(ValueText, RadixCodes)
{
    struct Row {
        uint32_t code;
        int base, letter, normal;
    };
    const Row rows[] = {
        {0, 0, 0, 1},       {1, 0, 0, -1},
        {2, 2, 'b', 2},     {8, 8, 'o', 8},
        {10, 10, 'd', 10},  {16, 16, 'h', 16},
        {99, 0, 0, -1},     {100, 0, 'a', -1},
        {101, 0, 't', -1},  {110, 10, 'd', -1},
        {111, 10, 'd', -1}, {112, 10, 'd', -1},
        {116, 16, 'H', -1}, {0x04000010, 16, 'h', -1},
        {0x102, 0, 0, -1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.code);
        EXPECT_EQ(radix_base(r.code), r.base);
        EXPECT_EQ(radix_letter(r.code), r.letter);
        EXPECT_EQ(radix_normalize(r.code), r.normal);
    }
}

TEST_F(ValueText, ByteSizeText)
{
    EXPECT_STREQ(byte_size_text(0), "0B");
    EXPECT_STREQ(byte_size_text(1024), "1024B");
    EXPECT_STREQ(byte_size_text(1025), "1.0K");
    EXPECT_STREQ(byte_size_text(1536), "1.5K");
    EXPECT_STREQ(byte_size_text(3ll << 30), "3.0G");
    EXPECT_STREQ(byte_size_text(-1), "<neg>");
    EXPECT_STREQ(byte_size_text(INT64_MAX), "<ovf>");
}

// ---------------------------------------------------------------------------------------
// VHDL integers and enumerations
// ---------------------------------------------------------------------------------------
TEST_F(ValueText, IntegerTexts)
{
    const type_desc byte_range = int_subtype(0, 255);
    const type_desc signed_range = int_subtype(-128, 127);
    const int32_t hundred = 100, minus5 = -5, big = 300;
    struct Row {
        const type_desc* t;
        const int32_t* v;
        uint32_t word;
        int width;
        const char* text;
    };
    const Row rows[] = {
        {&byte_range, &hundred, 16, 0, "64"},
        {&byte_range, &hundred, 8, 0, "144"},
        {&byte_range, &hundred, 16 | VT_SIZED_PREFIX, 0, "8'h64"},
        {&byte_range, &hundred, 8 | VT_SIZED_PREFIX, 0, "8'o144"},
        {&byte_range, &hundred, 2, 0, "00000000000000000000000001100100"},
        {&byte_range, &hundred, 2, 8, "01100100"},
        {&byte_range, &hundred, 10, 2, "**"},
        {&byte_range, &hundred, 0, 0, "00000000000000000000000001100100"},
        {&byte_range, &hundred, 1, 0, "100"},
        {&byte_range, &hundred, 100, 0, "d"},
        {&signed_range, &hundred, 16 | VT_SIZED_PREFIX, 0, "9'h064"},
        {&signed_range, &minus5, 16, 0, "FFB"},
        {td_builtin_integer(), &minus5, 10 | VT_SIZED_PREFIX, 0, "-32'd5"},
        {td_builtin_integer(), &minus5, 110, 0, "4294967291"},
        {td_builtin_integer(), &minus5, 16, 0, "FFFFFFFB"},
        {&byte_range, &big, 10, 0, "?(300)"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text);
        EXPECT_EQ(fmt(*r.t, r.v, r.word, r.width), r.text);
    }
    const int32_t min = INT32_MIN;
    EXPECT_EQ(fmt(*td_builtin_integer(), &min, 10 | VT_SIZED_PREFIX), "-32'd2147483648");
}

TEST_F(ValueText, DefaultWordReplacesRadixZero)
{
    const type_desc t = int_subtype(0, 255);
    const int32_t v = 100;
    valtostr_set_default_format(16 | VT_SIZED_PREFIX);
    EXPECT_EQ(fmt(t, &v, 0), "8'h64");
    EXPECT_EQ(fmt(t, &v, 10), "100");
}

TEST_F(ValueText, EnumerationTexts)
{
    const uint8_t x = 1, three = 3, bad = 12;
    EXPECT_EQ(fmt(*td_builtin_std_logic(), &x, 1), "X");
    EXPECT_EQ(fmt(*td_builtin_std_logic(), &three, 1), "1");
    EXPECT_EQ(fmt(*td_builtin_std_logic(), &bad, 1), "?(12)");
    const uint8_t t = 1;
    EXPECT_EQ(fmt(*td_builtin_boolean(), &t, 1), "TRUE");
    EXPECT_EQ(fmt(*td_builtin_boolean(), &t, 2 | VT_ENUM_AS_NUMBER), "00000001");
    EXPECT_EQ(valtostr_vhdl_literal(td_builtin_std_logic(), &three), std::string("'1'"));
}

// A position outside the type's range names its literal only where the table has one: the
// table holds max(left, right) + 1 names (as a log's enumeration does), and a wider width
// must not lead the lookup past it.
TEST_F(ValueText, EnumerationOutsideRangeStaysInsideTable)
{
    std::vector<const char*> three = {"RED", "GREEN", "BLUE"};
    type_desc colour{};
    td_init_enum(&colour, 0, 1, 0, 2, 1, three.data());
    colour.width = 8;
    std::vector<const char*> four = {"IDLE", "RUN", nullptr, "STOP"};
    type_desc sub{};
    td_init_enum(&sub, 0, 1, 3, 1, -1, four.data());  // 3 downto 1 of a four-name table
    sub.width = 8;
    type_desc narrow = sub;
    narrow.width = 0;
    std::vector<const char*> gap = {nullptr, "A", "B"};
    type_desc gapped{};
    td_init_enum(&gapped, 0, 1, 1, 2, 1, gap.data());
    gapped.width = 8;
    struct Row {
        const type_desc* t;
        uint8_t v;
        const char* text;
    };
    const Row rows[] = {
        {&colour, 1, "GREEN"}, {&colour, 3, "?(3)"},  // past the table, within the width
        {&colour, 5, "?(5)"},  {&colour, 8, "?(8)"}, {&colour, 9, "?(9)"},  // past the width too
        {&sub, 0, "?(IDLE)"},                         // outside the range, inside the table
        {&sub, 2, ""},                                // inside the range, a literal without a name
        {&sub, 4, "?(4)"},     {&narrow, 0, "?(0)"},  // no width: the number
        {&gapped, 0, "?(0)"},                         // outside the range, no name at that position
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text);
        EXPECT_EQ(fmt(*r.t, &r.v, 1), r.text);
    }
}

TEST_F(ValueText, NullValuesEventsAndHooks)
{
    type_desc access{};
    td_init_access(&access, td_builtin_integer());
    EXPECT_STREQ(valtostr_default(&access, nullptr, 1, 0), "cannot dereference a NULL access value");
    EXPECT_STREQ(valtostr_default(td_builtin_integer(), nullptr, 1, 0), "null");
    type_desc event{};
    event.kind = TD_EVENT;
    event.size = 8;
    const uint32_t never[2] = {0, 0x80000000u};
    EXPECT_STREQ(valtostr_default(&event, never, 1, 0), "<no-events>");
    type_desc v{};
    v.kind = TD_VOID;
    const int32_t zero = 0;
    EXPECT_STREQ(valtostr_default(&v, &zero, 1, 0), "void");
    auto user = [](const char*, uint32_t, uint32_t*, int*) -> const char* { return "u"; };
    auto builtin = [](uint32_t) { return 0; };
    EXPECT_EQ(valtostr_set_hooks(user, nullptr, valtostr_default_access_text), -1);
    EXPECT_EQ(valtostr_set_hooks(nullptr, builtin, valtostr_default_access_text), -1);
    EXPECT_EQ(valtostr_set_hooks(nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(valtostr_set_hooks(user, builtin, valtostr_default_access_text), 0);
    const type_desc t = int_subtype(0, 255);
    const int32_t hundred = 100;
    EXPECT_EQ(fmt(t, &hundred, 0x102), "u");
    EXPECT_EQ(fmt(t, &hundred, 16), "64");
}

// ---------------------------------------------------------------------------------------
// Vectors and nets
// ---------------------------------------------------------------------------------------
TEST_F(ValueText, VectorLettersAndPrefix)
{
    type_desc u8{}, s8{};
    td_init_vector(&u8, TD_REG, 0, 7, 0);
    td_init_vector(&s8, TD_REG, 1, 7, 0);
    const auto ab = four("10101011");
    const auto m5 = four("11111011");
    const auto mixed = four("zzzz1x0z");
    const auto unknown = four("xxxxz0z0");
    struct Row {
        const type_desc* t;
        const std::vector<uint32_t>* v;
        uint32_t word;
        const char* text;
    };
    const Row rows[] = {
        {&u8, &ab, 16, "ab"},
        {&u8, &ab, 116, "AB"},
        {&u8, &ab, 110, "171"},
        {&u8, &ab, 10, "-85"},
        {&u8, &ab, 99, "171"},
        {&u8, &ab, 2, "10101011"},
        {&u8, &ab, 8, "253"},
        {&u8, &ab, 0, "10101011"},
        {&u8, &ab, 16 | VT_SIZED_PREFIX, "8'hab"},
        {&s8, &m5, 10 | VT_SIZED_PREFIX, "-8'd5"},
        {&s8, &m5, 1, "-5"},
        {&s8, &m5, 0, "-5"},
        {&u8, &mixed, 16, "zX"},
        {&u8, &unknown, 16, "xZ"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text);
        EXPECT_EQ(fmt(*r.t, r.v->data(), r.word), r.text);
    }
}

TEST_F(ValueText, OneBitNetStrengthAndVector)
{
    type_desc net{};
    td_init_vector(&net, TD_NET, 0, 0, 0);
    net.width = 1;
    const uint8_t st0 = 216;
    EXPECT_EQ(fmt(net, &st0, 0), "St0");
    EXPECT_EQ(fmt(net, &st0, 2), "0");
    type_desc wide{};
    td_init_vector(&wide, TD_NET, 0, 3, 0);
    const uint8_t bytes[4] = {217, 216, 2, 219};  // 1 0 z x, first byte most significant
    EXPECT_EQ(fmt(wide, bytes, 2), "10zx");
}

std::vector<uint8_t> std_logic_bytes(const char* chars)
{
    std::vector<uint8_t> b;
    for (const char* p = chars; *p; ++p)
        b.push_back(static_cast<uint8_t>(std::strchr("UX01ZWLH-", *p) - "UX01ZWLH-"));
    return b;
}

TEST_F(ValueText, LogicArraysAsNumbers)
{
    struct Row {
        std::string chars;
        uint32_t word;
        const char* text;
    };
    const Row rows[] = {
        {"10Z1", 16, "X"},
        {"ZZZZ", 16, "Z"},
        {std::string(100, '0'), 10, "0"},
        {std::string(100, '0'), 110, "0"},
        {"101010101010", 16, "AAA"},
        {"1010101010", 16, "2AA"},
        {std::string(40, '1'), 10, "-1"},
        {std::string(40, '1'), 110, "1099511627775"},
        {"1011", 10, "-5"},
        {"1011", 10 | VT_SIZED_PREFIX, "-4'd5"},
        {"HL01", 2, "1001"},
        {"01000001", 100, "A"},
        {"1" + std::string(69, '0'), 110, "590295810358705651712"},
        {"1" + std::string(69, '0'), 10, "-590295810358705651712"},
        {std::string(70, '1'), 10, "-1"},
        {"0" + std::string(69, '1'), 10, "590295810358705651711"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.chars + " " + std::to_string(r.word));
        type_desc* vec = td_new_std_ulogic_vector(static_cast<int32_t>(r.chars.size()));
        const auto bytes = std_logic_bytes(r.chars.c_str());
        EXPECT_EQ(fmt(*vec, bytes.data(), r.word), r.text);
        EXPECT_EQ(valtostr_vhdl_literal(vec, bytes.data()), "\"" + r.chars + "\"");
        td_free(vec);
    }
}

TEST_F(ValueText, VhdlFixedPoint)
{
    struct Row {
        int32_t left, right;
        const char* chars;
        uint32_t word;
        const char* text;
    };
    const Row rows[] = {
        {3, -2, "111110", 111, "-0.5"}, {3, -2, "111110", 112, "15.5"}, {3, -2, "0001H0", 111, "1.5"},
        {3, -2, "00Z100", 111, "X"},    {3, -2, "ZZZZZZ", 112, "Z"},    {-3, -5, "101", 111, "-0.09375"},
        {4, 2, "101", 112, "20"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.chars);
        type_desc* t = td_new_array_of(td_builtin_std_ulogic(), r.left, r.right);
        ASSERT_NE(t, nullptr);
        ASSERT_TRUE(td_is_logic_vector(t));
        const auto bytes = std_logic_bytes(r.chars);
        EXPECT_EQ(fmt(*t, bytes.data(), r.word), r.text);
        td_free(t);
    }
}

TEST_F(ValueText, CIntegers)
{
    type_desc u64{};
    u64.kind = TD_INTEGER;
    u64.size = 8;
    u64.flags = TDF_VALID | TDF_C_TYPE | TDF_C_UNSIGNED;
    const uint64_t big = 0x100000000ull;
    EXPECT_EQ(fmt(u64, &big, 16), "100000000");
    EXPECT_EQ(fmt(u64, &big, 10), "4294967296");
    EXPECT_EQ(fmt(u64, &big, 102), "4.0G");
    type_desc s32 = u64;
    s32.size = 4;
    s32.flags = TDF_VALID | TDF_C_TYPE | TDF_C_SIGNED;
    const int32_t m7 = -7;
    EXPECT_EQ(fmt(s32, &m7, 10), "-7");
    EXPECT_EQ(fmt(s32, &m7, 10 | VT_SIZED_PREFIX), "-32'd7");
    EXPECT_EQ(fmt(s32, &m7, 16), "FFFFFFF9");
    EXPECT_EQ(fmt(s32, &m7, 100), "?(-7)");
}

// ---------------------------------------------------------------------------------------
// Aggregates
// ---------------------------------------------------------------------------------------
struct TwoInts {
    type_desc* rec;
    TwoInts()
    {
        rec = td_new_record(2);
        td_member* m = rec->u.members;
        m[0].name = nopool_strdup("a");
        m[0].type = td_builtin_integer();
        m[1].name = nopool_strdup("b");
        m[1].type = td_builtin_integer();
        td_layout_vhdl_record(rec);
    }
    ~TwoInts() { td_free(rec); }
};

TEST_F(ValueText, RecordNotations)
{
    TwoInts r;
    const int32_t v[2] = {1, 2};
    EXPECT_STREQ(valtostr_default(r.rec, v, 1, 0), "1 2");
    EXPECT_STREQ(valtostr_braced(r.rec, v, 1, 0), "{1 2}");
    EXPECT_STREQ(valtostr_default(r.rec, v, 99, 0), "'{a:1, b:2}");
    EXPECT_STREQ(valtostr_vhdl_literal(r.rec, v), "(1, 2)");
}

TEST_F(ValueText, RecordWithArrayMemberIsBraced)
{
    type_desc* arr = td_new_array_of(td_builtin_integer(), 0, 2);
    type_desc* rec = td_new_record(2);
    rec->u.members[0].name = nopool_strdup("a");
    rec->u.members[0].type = td_builtin_integer();
    rec->u.members[1].name = nopool_strdup("b");
    rec->u.members[1].type = arr;
    td_layout_vhdl_record(rec);
    std::vector<uint8_t> value(static_cast<size_t>(rec->size), 0);
    const int32_t a = 1, elems[3] = {0, 1, 1};
    std::memcpy(value.data(), &a, 4);
    std::memcpy(value.data() + rec->u.members[1].offset, elems, 12);
    EXPECT_STREQ(valtostr_default(rec, value.data(), 1, 0), "1 {0 1 1}");
    EXPECT_STREQ(valtostr_vhdl_literal(arr, elems), "(0, 1, 1)");
    td_free(rec);
    td_free(arr);
}

TEST_F(ValueText, TextLimitCutsEveryLevel)
{
    type_desc* arr = td_new_array_of(td_builtin_integer(), 0, 39999);
    std::vector<int32_t> values(40000, 7);
    std::string text = valtostr_default(arr, values.data(), 1, 0);
    EXPECT_GE(text.size(), 30000u);
    EXPECT_LT(text.size(), 30010u);
    EXPECT_EQ(text.substr(text.size() - 4), " ...");
    // The output shrinks back only after more than 10 calls.
    const int32_t one = 1;
    for (int i = 0; i < 12; ++i)
        valtostr_default(td_builtin_integer(), &one, 1, 0);
    EXPECT_STREQ(valtostr_default(td_builtin_integer(), &one, 1, 0), "1");
    valtostr_set_text_limit(10);
    text = valtostr_default(arr, values.data(), 1, 0);
    EXPECT_EQ(text, "7 7 7 7 7 7 ...");
    td_free(arr);
}

TEST_F(ValueText, CharacterArraysAndStrings)
{
    type_desc* str = td_new_array_of(td_builtin_character(), 1, 3);
    const uint8_t abc[3] = {'a', 'b', 'c'};
    EXPECT_STREQ(valtostr_default(str, abc, 1, 0), "abc");
    EXPECT_STREQ(valtostr_vhdl_literal(str, abc), "\"abc\"");
    td_free(str);
    type_desc empty{};
    td_init_array(&empty, 0, 1, 0, 1, td_builtin_character());  // 1 to 0: a null range
    EXPECT_STREQ(valtostr_vhdl_literal(&empty, abc), "\"\"");
    EXPECT_STREQ(valtostr_default(&empty, abc, 1, 0), "");
}

TEST_F(ValueText, FixedStringInAsciiRadixIsOneCharacterPerElement)
{
    type_desc byte{};
    td_init_vector(&byte, TD_BIT, 0, 7, 0);
    byte.flags |= TDF_TWO_STATE;
    type_desc str{};
    td_init_array(&str, 0, 0, 2, 1, &byte);
    str.kind = TD_STRING;
    const size_t stride = byte.size > 0 ? static_cast<size_t>(byte.size) : 1;
    std::vector<uint8_t> value(3 * stride, 0);
    value[0] = 'h';
    value[stride] = 'i';
    value[2 * stride] = '!';
    EXPECT_STREQ(valtostr_default(&str, value.data(), RADIX_ASCII, 0), "hi!");
}

TEST_F(ValueText, TransactionEnumerationFromText)
{
    td_pair pairs[] = {{"IDLE", 0}, {"BUSY", 5}, {"DONE", int64_t{0x100000007}}};
    type_desc t{};
    td_init_tr_enum(&t, pairs, 3);
    struct Row {
        const char* token;
        int radix;
        int ok;
        uint32_t value;
    };
    const Row rows[] = {
        {"BUSY", 1, 1, 5}, {"busy", 1, 0, 0},                   // names are case-sensitive
        {"5", 10, 1, 5},   {"101", 2, 1, 5},  {"7", 16, 1, 7},  // DONE by its low 32 bits
        {"4", 10, 0, 0},   {"12x", 10, 0, 0}, {"", 10, 0, 0},
        {"5", 0, 0, 0},    {"5", 37, 0, 0},   {"99999999999999999999", 10, 0, 0},
    };
    for (const Row& r : rows) {
        uint32_t value = 0xdeadbeef;
        EXPECT_EQ(tr_enum_from_text(r.token, &value, &t, r.radix), r.ok) << r.token << " radix " << r.radix;
        EXPECT_EQ(value, r.ok ? r.value : 0xdeadbeefu) << r.token;
    }
    uint32_t busy = 0;
    ASSERT_EQ(tr_enum_from_text("BUSY", &busy, &t, 1), 1);
    EXPECT_STREQ(valtostr_default(&t, &busy, 1, 0), "BUSY");
}

TEST_F(ValueText, VhdlLiteralScalars)
{
    const double half = 0.5;
    EXPECT_STREQ(valtostr_vhdl_literal(td_builtin_real(), &half), "5.000000e-01");
    td_unit fs{"fs", 1, nullptr};
    type_desc phys{};
    td_init_phys(&phys, 0, 4, 0, 1000, 1);
    phys.u.p = &fs;
    const int32_t five = 5;
    EXPECT_STREQ(valtostr_vhdl_literal(&phys, &five), "5 fs");
    EXPECT_STREQ(valtostr_default(&phys, &five, 1, 0), "5 fs");
    EXPECT_STREQ(valtostr_braced(&phys, &five, 1, 0), "{5 fs}");
    type_desc v{};
    v.kind = TD_VOID;
    EXPECT_STREQ(valtostr_vhdl_literal(&v, &five), "???");
    TwoInts rec;
    type_desc* pair = td_new_record(2);
    pair->u.members[0].name = nopool_strdup("a");
    pair->u.members[0].type = td_builtin_integer();
    pair->u.members[1].name = nopool_strdup("b");
    pair->u.members[1].type = td_builtin_character();
    td_layout_vhdl_record(pair);
    std::vector<uint8_t> value(static_cast<size_t>(pair->size), 0);
    std::memcpy(value.data(), &five, 4);
    value[static_cast<size_t>(pair->u.members[1].offset)] = 'x';
    EXPECT_STREQ(valtostr_vhdl_literal(pair, value.data()), "(5, 'x')");
    td_free(pair);
}

TEST_F(ValueText, LegalIdentifiers)
{
    EXPECT_EQ(is_legal_identifier(2, "a__b"), 0);
    EXPECT_NE(is_legal_identifier(2, "a_b"), 0);
    EXPECT_NE(is_legal_identifier(1, "a$b"), 0);
    EXPECT_EQ(is_legal_identifier(2, "a$b"), 0);
    EXPECT_NE(is_legal_identifier(2, "\\a b\\"), 0);
    EXPECT_NE(is_legal_identifier(4, "\\a+b "), 0);
    EXPECT_EQ(is_legal_identifier(3, "a$b"), 0);
}

// ---------------------------------------------------------------------------------------
// Parsing
// ---------------------------------------------------------------------------------------
struct Parsed {
    std::vector<uint8_t> bytes;
    bool ok = false;
    std::string err;
};

Parsed parse(const char* text, const type_desc* t, size_t n)
{
    Parsed p;
    const char* cursor = text;
    testing::internal::CaptureStderr();
    void* v = strtoval(&cursor, t);
    p.err = testing::internal::GetCapturedStderr();
    if (v) {
        p.ok = true;
        p.bytes.assign(static_cast<uint8_t*>(v), static_cast<uint8_t*>(v) + n);
        zvxFree(v);
    }
    return p;
}

TEST_F(ValueText, ParseVectorLiterals)
{
    type_desc r8{};
    td_init_vector(&r8, TD_REG, 0, 7, 0);
    const auto a5 = four("10100101");
    for (const char* text : {"8'hA5", "'hA5", "X\"A5\"", "16#A5#", "10100101", "8'b1010_0101", "4'hA5"}) {
        SCOPED_TRACE(text);
        Parsed p = parse(text, &r8, 8);
        ASSERT_TRUE(p.ok) << p.err;
        EXPECT_EQ(hvtest::text4(reinterpret_cast<const uint32_t*>(p.bytes.data()), 8), "10100101");
        EXPECT_EQ(p.err, "");
    }
    Parsed xz = parse("8'hxz", &r8, 8);
    ASSERT_TRUE(xz.ok);
    EXPECT_EQ(hvtest::text4(reinterpret_cast<const uint32_t*>(xz.bytes.data()), 8), "xxxxzzzz");
    type_desc r4{};
    td_init_vector(&r4, TD_REG, 0, 3, 0);
    Parsed m1 = parse("-1", &r4, 8);
    ASSERT_TRUE(m1.ok);
    EXPECT_EQ(hvtest::text4(reinterpret_cast<const uint32_t*>(m1.bytes.data()), 4), "1111");
    (void)a5;
}

TEST_F(ValueText, ParseErrorsNameTheProblem)
{
    type_desc r8{};
    td_init_vector(&r8, TD_REG, 0, 7, 0);
    struct Row {
        const char* text;
        const char* message;
    };
    const Row rows[] = {
        {"0'h1", "Invalid (0-size) sized constant.\n"},
        {"8'q1", "Invalid radix for based number: q.\n"},
        {"7#12#", "Invalid radix for based number: 7.\n"},
        {"102", "Invalid binary digit: 2.\n"},
        {"8'o9", "Invalid octal digit: 9.\n"},
        {"8'hG", "Invalid hexadecimal digit: G.\n"},
        {"'a'", "Invalid binary digit: '.\n"},
        {"", "Expected a value.\n"},
        {"\"a\tb\"", "Invalid (non-graphic) string character: 0x09.\n\n"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text);
        strtoval_reset_error_count();
        Parsed p = parse(r.text, &r8, 8);
        EXPECT_FALSE(p.ok);
        EXPECT_EQ(p.err, r.message);
        EXPECT_EQ(strtoval_error_count(), 1);
    }
    Parsed lone = parse("-", &r8, 8);
    EXPECT_FALSE(lone.ok);
    EXPECT_EQ(lone.err, "");
}

TEST_F(ValueText, ParseEnumerationsAndLogicVectors)
{
    Parsed x = parse("x", td_builtin_std_logic(), 1);
    ASSERT_TRUE(x.ok);
    EXPECT_EQ(x.bytes[0], 1);
    Parsed one = parse("1", td_builtin_std_logic(), 1);
    ASSERT_TRUE(one.ok);
    EXPECT_EQ(one.bytes[0], 3);
    Parsed t = parse("true", td_builtin_boolean(), 1);
    ASSERT_TRUE(t.ok);
    EXPECT_EQ(t.bytes[0], 1);
    Parsed bad = parse("maybe", td_builtin_boolean(), 1);
    EXPECT_FALSE(bad.ok);
    EXPECT_NE(bad.err.find("does not represent a literal of the enumeration type"), std::string::npos)
        << bad.err;
    type_desc* slv = td_new_std_ulogic_vector(4);
    Parsed v = parse("01XZ", slv, 4);
    ASSERT_TRUE(v.ok) << v.err;
    EXPECT_EQ(v.bytes, (std::vector<uint8_t>{2, 3, 1, 4}));
    Parsed shortv = parse("010", slv, 4);
    EXPECT_FALSE(shortv.ok);
    EXPECT_EQ(shortv.err, "Value length (3) does not equal array index length (4).\n\n");
    Parsed based = parse("4'b1x0z", slv, 4);
    ASSERT_TRUE(based.ok) << based.err;
    EXPECT_EQ(based.bytes, (std::vector<uint8_t>{3, 1, 2, 4}));
    td_free(slv);
}

TEST_F(ValueText, ParseNetsAccessRecordsAndIntegers)
{
    type_desc net{};
    td_init_vector(&net, TD_NET, 0, 0, 0);
    net.width = 1;
    struct Row {
        const char* text;
        uint8_t byte;
    };
    for (const Row& r : {Row{"We1", 109}, Row{"q", 219}, Row{"St0", 216}, Row{"hiz", 2}, Row{"Pu0", 180},
                         Row{"1", 217}, Row{"z", 2}, Row{"abcd", 219}}) {
        SCOPED_TRACE(r.text);
        Parsed p = parse(r.text, &net, 1);
        ASSERT_TRUE(p.ok);
        EXPECT_EQ(p.bytes[0], r.byte);
    }
    type_desc access{};
    td_init_access(&access, td_builtin_integer());
    EXPECT_TRUE(parse("NULL", &access, 4).ok);
    Parsed zero = parse("0", &access, 4);
    EXPECT_FALSE(zero.ok);
    EXPECT_EQ(zero.err, "Variable of access type can be changed only to NULL.\n");
    TwoInts r;
    Parsed rec = parse("{1 2}", r.rec, 8);
    ASSERT_TRUE(rec.ok) << rec.err;
    int32_t v[2];
    std::memcpy(v, rec.bytes.data(), 8);
    EXPECT_EQ(v[0], 1);
    EXPECT_EQ(v[1], 2);
    Parsed n = parse("42", td_builtin_integer(), 4);
    ASSERT_TRUE(n.ok);
    std::memcpy(v, n.bytes.data(), 4);
    EXPECT_EQ(v[0], 42);
    const double d = 0;
    (void)d;
    Parsed real = parse("2.5", td_builtin_real(), 8);
    ASSERT_TRUE(real.ok);
    double got;
    std::memcpy(&got, real.bytes.data(), 8);
    EXPECT_EQ(got, 2.5);
}

// ---------------------------------------------------------------------------------------
// Logic value names
// ---------------------------------------------------------------------------------------
TEST_F(ValueText, LogicNameIs)
{
    struct Row {
        int c;
        const char* name;
        int is;
    };
    const Row rows[] = {
        {'X', "'x'", 1}, {'U', "'u'", 0}, {'0', "false", 1}, {'1', "true", 1}, {'0', "'L'", 0},
        {'x', "'x'", 0}, {'X', "", 0},    {'Z', "'z'", 1},   {'-', "'-'", 1},  {'H', "'H'", 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(logicNameIs(r.c, r.name), r.is);
    }
    EXPECT_EQ(logicNamesList(9), nullptr);
    EXPECT_EQ(logicNamesList(-1), nullptr);
    EXPECT_EQ(logicNameInList(logicNamesList(0), "FALSE"), 1);
}

TEST_F(ValueText, LogicEnumMaps)
{
    const uint8_t* m = logicEnumMap(td_builtin_std_ulogic());
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(m), 9), "UX01ZX01X");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(logicEnumMap(td_builtin_boolean())), 2), "01");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(logicEnumMap(td_builtin_bit())), 2), "01");
    logicSetEnumHooks(nullptr, [](const char*) { return int{'Z'}; });
    EXPECT_EQ(logicEnumMap(td_builtin_std_ulogic()), m);  // kept for the same descriptor
    static int runs = 0;
    runs = 0;
    logic_names_reset();
    logicSetEnumHooks([] { ++runs; }, nullptr);
    logicEnumMap(td_builtin_bit());
    logicEnumMap(td_builtin_boolean());
    EXPECT_EQ(runs, 1);
}

TEST_F(ValueText, LogicNamesReplaceAndText)
{
    EXPECT_STREQ(logicNamesText('0'), "'0' FALSE ");
    logicSetNames('0', "zero  nil");
    EXPECT_EQ(logicNameIs('0', "FALSE"), 0);
    EXPECT_EQ(logicNameIs('0', "NIL"), 1);
    EXPECT_EQ(logicNameIs('1', "TRUE"), 1);
    EXPECT_STREQ(logicNamesText('0'), "zero  nil ");
    EXPECT_STREQ(logicNamesText('q'), "");
    logicSetNames('q', "x");
    EXPECT_EQ(logicNameIs('X', "'x'"), 1);
}

// ---------------------------------------------------------------------------------------
// Packed add and subtract
// ---------------------------------------------------------------------------------------
type_desc packed(int bits, bool four_state)
{
    type_desc t{};
    t.kind = TD_ARRAY;
    t.size = bits;
    t.sub_flags = four_state ? 0x02 : 0x01;
    return t;
}

TEST_F(ValueText, AddExtendSignAndLength)
{
    const type_desc t4 = packed(4, false), t8 = packed(8, false);
    const uint32_t minus1[1] = {0xF}, one[1] = {1};
    uint32_t r[1] = {0xDEAD};
    vec_add_extend(&t8, r, &t4, minus1, &t8, one, 1, 0);
    EXPECT_EQ(r[0], 0u);
    vec_add_extend(&t8, r, &t4, minus1, &t8, one, 0, 0);
    EXPECT_EQ(r[0], 16u);
    vec_sub_extend(&t8, r, &t8, one, &t4, minus1, 0, 1);
    EXPECT_EQ(r[0], 2u);
    vec_sub_extend(&t4, r, &t4, one, &t4, minus1, 0, 0);  // 1 - 15 in 4 bits
    EXPECT_EQ(r[0], 2u);
}

TEST_F(ValueText, AddExtendWideAndFourState)
{
    const type_desc t40 = packed(40, false);
    const uint32_t a[2] = {0xFFFFFFFFu, 0xFF}, b[2] = {1, 0};
    uint32_t r[2] = {7, 7};
    vec_add_extend(&t40, r, &t40, a, &t40, b, 0, 0);
    EXPECT_EQ(r[0], 0u);
    EXPECT_EQ(r[1], 0u);  // the carry into bit 40 is cut off
    const uint32_t c[2] = {0xFFFFFFFFu, 0x7F};
    vec_add_extend(&t40, r, &t40, c, &t40, b, 0, 0);
    EXPECT_EQ(r[0], 0u);
    EXPECT_EQ(r[1], 0x80u);
    const type_desc f40 = packed(40, true);
    const uint32_t fa[4] = {5, 0, 0, 0}, fb[4] = {3, 0, 0, 0};
    uint32_t fr[4] = {9, 9, 9, 9};
    vec_add_extend(&f40, fr, &f40, fa, &f40, fb, 0, 0);
    EXPECT_EQ(fr[0], 8u);
    EXPECT_EQ(fr[1], 0u);
    // Any unknown word gives the arithmetic's unknown result.
    const uint32_t fx[4] = {5, 1, 0, 0};
    std::vector<uint32_t> expected(4, 0), got(4, 0);
    hdl_value_ops_get()->numstd_fill_x(&f40, expected.data());
    vec_add_extend(&f40, got.data(), &f40, fx, &f40, fb, 0, 0);
    EXPECT_EQ(got, expected);
    vec_sub_extend(&f40, got.data(), &f40, fb, &f40, fx, 0, 0);
    EXPECT_EQ(got, expected);
}

TEST_F(ValueText, OneWordFastPaths)
{
    const type_desc t32 = packed(32, false), f32 = packed(32, true);
    const uint32_t five[1] = {5}, three[1] = {3};
    uint32_t out[2] = {0, 0};
    numstd_add_abs_int(&t32, five, -3, &t32, out);
    EXPECT_EQ(out[0], 8u);
    numstd_int_add_abs(-3, &t32, five, &t32, out);
    EXPECT_EQ(out[0], 8u);
    numstd_add_int(&t32, five, -3, &t32, out);
    EXPECT_EQ(out[0], 2u);
    numstd_int_add(-3, &t32, five, &t32, out);
    EXPECT_EQ(out[0], 2u);
    numstd_add_words(&t32, five, &t32, three, &t32, out);
    EXPECT_EQ(out[0], 8u);
    numstd_sub_words(&t32, three, &t32, five, &t32, out);
    EXPECT_EQ(out[0], 0xFFFFFFFEu);
    const uint32_t unknown[2] = {5, 1};
    std::vector<uint32_t> expected(2, 0);
    hdl_value_ops_get()->numstd_int_unknown(&f32, expected.data());
    uint32_t got[2] = {0, 0};
    numstd_add_words(&f32, unknown, &t32, three, &f32, got);
    EXPECT_EQ(std::vector<uint32_t>(got, got + 2), expected);
}

// VHDL file values: no object, a closed one, and open files as a Tcl list of name,
// {stdin stdout descriptor PIPE}, mode and position.
TEST_F(ValueText, VhdlFileObjects)
{
    type_desc file{};
    file.kind = TD_FILE;
    file.size = sizeof(void*);
    FILE* tmp = std::tmpfile();
    ASSERT_NE(tmp, nullptr);
    std::fputs("abcdef", tmp);
    vhdl_file_object closed{"out.txt", 0, 3, nullptr, 1, 0, 0};
    vhdl_file_object stream{"log.txt", 0, 7, tmp, 4, 0, 1};
    vhdl_file_object recorded{"in.txt", 0x04, 9, nullptr, 3, 42, 1};
    vhdl_file_object console{"STD_OUTPUT", 0x02, 1, nullptr, 9, 0, 1};
    vhdl_file_object spaced{"my file", 0x01, 0, nullptr, 2, 0, 1};
    struct Row {
        const vhdl_file_object* object;
        const char* text;
    };
    const Row rows[] = {
        {nullptr, "Not Loggable"},
        {&closed, "CLOSED"},
        {&stream, "log.txt {7 NOTPIPE} WRITE_MODE 6"},
        {&recorded, "in.txt {-1 PIPE} READ_MODE 42"},
        {&console, "STD_OUTPUT {stdout -1 NOTPIPE} ?? N/A"},
        {&spaced, "{my file} {stdin -1 NOTPIPE} APPEND_MODE N/A"},
    };
    for (const Row& r : rows) {
        const void* value = r.object;
        EXPECT_STREQ(valtostr_default(&file, &value, 1, 0), r.text);
    }
    std::fclose(tmp);
}

// A tagged union prints the member its tag picks; a tag naming no member is uninitialized.
TEST_F(ValueText, TaggedUnionByTag)
{
    type_desc* i32 = td_builtin_integer();
    td_member members[3] = {{"a", 0, i32, 0, 0}, {"b", 0, i32, 0, 0}, {"_TAG_", 0, i32, 0, 0}};
    type_desc u{};
    td_init_vhdl_record(&u, 0, 3, members);
    u.sub_flags |= 0x03;
    struct Row {
        int32_t tag;
        const char* text;
    };
    const Row rows[] = {{0, "tagged a:7"},
                        {1, "tagged b:9"},
                        {2, "uninitialized tag"},
                        {-1, "uninitialized tag"},
                        {99, "uninitialized tag"}};
    for (const Row& r : rows) {
        std::vector<unsigned char> v(static_cast<size_t>(u.size), 0);
        const int32_t a = 7, b = 9;
        std::memcpy(v.data() + members[0].offset, &a, 4);
        std::memcpy(v.data() + members[1].offset, &b, 4);
        std::memcpy(v.data() + members[2].offset, &r.tag, 4);
        EXPECT_EQ(fmt(u, v.data(), 10), r.text) << r.tag;
    }
}

// Interface instances: the items of the listed kinds in list order (a net by its driving
// value, others by their current value), "?" for an item without a value, and "?" for an
// instance without items; the implementation stands for the instance.
TEST_F(ValueText, InterfaceInstanceItems)
{
    type_desc* i32 = td_builtin_integer();
    type_desc iface{};
    iface.kind = TD_INTERFACE;
    iface.size = sizeof(void*);
    const int32_t cur = 5, drive = 1, param = 7, other = 9;
    sv_interface_item typeParam{nullptr, 220, 0x40, "T", i32, &other, nullptr};
    sv_interface_item noValue{&typeParam, 30, 0, "r", i32, nullptr, nullptr};
    sv_interface_item width{&noValue, 220, 0, "W", i32, &param, nullptr};
    sv_interface_item unlisted{&width, 1100, 0, "u", i32, &other, nullptr};
    sv_interface_item var{&unlisted, 30, 0, "v", i32, &cur, nullptr};
    sv_interface_item net{&var, 25, 0, "n", i32, &other, &drive};
    sv_interface_instance impl{nullptr, &net};
    sv_interface_instance outer{&impl, nullptr};
    sv_interface_instance empty{nullptr, nullptr};
    struct Row {
        const sv_interface_instance* inst;
        uint32_t format;
        const char* text;
    };
    const Row rows[] = {
        {&impl, 10, "1 5 7 ?"}, {&outer, 10, "1 5 7 ?"}, {&impl, 99, "'{n:1 v:5 W:7 r:?}"},
        {&empty, 10, "?"},      {nullptr, 10, "?"},
    };
    for (const Row& r : rows) {
        const void* value = r.inst;
        EXPECT_STREQ(valtostr_default(&iface, &value, r.format, 0), r.text) << r.format;
    }
    const void* value = &impl;
    EXPECT_STREQ(valtostr_braced(&iface, &value, 10, 0), "{1 5 7 ?}");
}

TEST_F(ValueText, SystemCEventStates)
{
    const std::vector<std::pair<int, const char*>> rows = {
        {0, "INACTIVE"}, {2, "INACTIVE"}, {3, "SCHEDULED"}, {5, "SCHEDULED"}, {6, ""}, {-1, ""}};
    for (const auto& [state, text] : rows)
        EXPECT_STREQ(sc_event_state_text(state), text) << state;
}

// Arrays into a Tcl list: list elements (braced when they hold blanks), SystemC logic
// values joined without separators.
TEST_F(ValueText, ArrayIntoTclList)
{
    struct Row {
        const char* what;
        type_desc* elem;
        std::vector<unsigned char> bytes;
        int count;
        const char* text;
    };
    type_desc i32rec{};
    td_member m[2] = {{"a", 0, td_builtin_integer(), 0, 0}, {"b", 0, td_builtin_integer(), 0, 0}};
    td_init_vhdl_record(&i32rec, 0, 2, m);
    const Row rows[] = {
        {"integers", td_builtin_integer(), {1, 0, 0, 0, 2, 0, 0, 0}, 2, "1 2"},
        {"records braced", &i32rec, {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0}, 2, "{1 2} {3 4}"},
        {"sc_logic joined", td_sc_enum_type(31), {1, 0, 3}, 3, nullptr},
        {"nothing", td_builtin_integer(), {}, 0, ""},
    };
    for (const Row& r : rows) {
        type_desc arr{};
        td_init_array(&arr, 0, 0, r.count > 0 ? r.count - 1 : 0, 1, r.elem);
        Tcl_DString out;
        Tcl_DStringInit(&out);
        valtostr_append_array(&out, r.count, r.bytes.empty() ? nullptr : r.bytes.data(), &arr, 1, 0);
        if (r.text) {
            EXPECT_STREQ(Tcl_DStringValue(&out), r.text) << r.what;
        } else {
            // Joined: the element texts one after another, no blanks.
            std::string joined;
            for (int i = 0; i < r.count; ++i)
                joined += valtostr_default(r.elem, &r.bytes[static_cast<size_t>(i)], 1, 0);
            EXPECT_EQ(Tcl_DStringValue(&out), joined) << r.what;
            EXPECT_EQ(std::string(Tcl_DStringValue(&out)).find(' '), std::string::npos) << r.what;
        }
        Tcl_DStringFree(&out);
    }
}

// The status of the user-radix hook reaches the caller; other entry points keep their state.
TEST_F(ValueText, StatusBudgetAndCharacterLiterals)
{
    auto user = [](const char*, uint32_t, uint32_t*, int* status) -> const char* {
        *status = 3;
        return "u";
    };
    auto builtin = [](uint32_t) { return 0; };
    ASSERT_EQ(valtostr_set_hooks(user, builtin, valtostr_default_access_text), 0);
    const type_desc t = int_subtype(0, 255);
    const int32_t v = 5;
    int status = 0;
    EXPECT_STREQ(valtostr_with_status(&t, &v, 0x102, 0, &status), "u");
    EXPECT_EQ(status, 3);
    status = 0;
    EXPECT_STREQ(valtostr_with_status(&t, &v, 10, 0, &status), "5");
    EXPECT_EQ(status, 0) << "no status: the out parameter is left alone";
    EXPECT_EQ(valtostr_set_element_budget(40), 0);
    EXPECT_EQ(valtostr_get_element_budget(), 40);
    EXPECT_EQ(valtostr_set_element_budget(0), 40);
    EXPECT_EQ(enum_pos_is_char_literal(2, td_builtin_std_logic()), 1);  // '0'
    EXPECT_EQ(enum_pos_is_char_literal(9, td_builtin_std_logic()), 0);
    EXPECT_EQ(enum_pos_is_char_literal(0, td_builtin_boolean()), 0);
    EXPECT_EQ(enum_pos_is_char_literal(0, td_builtin_integer()), 0);
}

// Reals read as printf's "%.6g" gives them, in the C locale: random bit patterns (NaNs of
// both signs, denormals, infinities), decimal fractions that round at the sixth digit,
// and shortreals widened.
TEST_F(ValueText, RealTextIsPrintfG6)
{
    type_desc real{};
    td_init_vector(&real, TD_REAL, 0, 0, 0);
    type_desc shortreal{};
    td_init_float(&shortreal, 0, 4, -1e38, 1e38, 1);
    std::mt19937_64 rng(5);
    char want[64];
    auto check = [&](double x) {
        std::snprintf(want, sizeof want, "%.6g", x);
        ASSERT_EQ(fmt(real, &x, 1), want);
        const float f = static_cast<float>(x);
        std::snprintf(want, sizeof want, "%.6g", static_cast<double>(f));
        ASSERT_EQ(fmt(shortreal, &f, 1), want);
    };
    for (double x : {0.0, -0.0, 0.5e-4, 1e-4, 999999.5, 9999995.0, 123456.5, 2.5, 1e300, 5e-324,
                     std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::quiet_NaN()})
        check(x);
    for (int i = 0; i < 20000; ++i) {
        const uint64_t bits = rng();
        check(std::bit_cast<double>(bits));
        check(static_cast<double>(static_cast<int64_t>(bits % 20000001) - 10000000) /
              std::pow(10.0, static_cast<double>(bits >> 59)));
    }
}

}  // namespace

// Type descriptor record: kind names, property table, constructors and built-in types.
#include "base/nopool.h"
#include "types/td_ctypes.h"
#include "types/type_desc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Empty braces start plain fields such as flags, sub_flags and size at zero. The tests compare
// whole flag words, so a constructor that only ORs bits in would give random results on an
// uninitialised descriptor.
type_desc blank() { return type_desc{}; }

// The rows mix known codes with gaps inside the numbering (13, 49, 55, 56) and codes beyond either
// end (-1, 290). An index check on the range alone is therefore not enough: holes need the unknown
// name too.
TEST(TdKindNames, CodesAndUnknowns)
{
    struct Row {
        int code;
        const char* name;
    };
    const Row rows[] = {
        {0, "TD_SCALAR"},           {1, "TD_ARRAY"},        {19, "TD_VL_ENUM"},
        {45, "TD_TR_STREAM_ARRAY"}, {49, "<unknown type>"}, {54, "TD_IREF(INTERFACE CLASS)"},
        {55, "<unknown type>"},     {56, "<unknown type>"}, {13, "<unknown type>"},
        {62, "TD_LASTVALUE"},       {264, "TD_SC_ENUM"},    {267, "TD_C_STRING"},
        {289, "TD_SC_EVENT"},       {-1, "<unknown type>"}, {290, "<unknown type>"},
    };
    for (const Row& r : rows)
        EXPECT_STREQ(td_kind_code_name(r.code), r.name) << r.code;
}

// A reference's name depends on its own sub_flags and, for some values, on the sub_flags of the
// record it points to, so the plain kind code cannot give it.
TEST(TdKindNames, ReferenceVariants)
{
    EXPECT_STREQ(td_kind_name(nullptr), "<null type>");
    type_desc item = blank();
    item.kind = TD_RECORD;
    type_desc ref = blank();
    ref.kind = TD_REF;
    struct Row {
        uint8_t ref_sub;
        uint8_t item_sub;
        bool with_item;
        const char* name;
    };
    // Bit 0x01 on the reference beats the target's marks. With 0x04 alone the target decides: 0x10
    // gives coverpoint, 0x20 cross, and 0x04 on the target overrides 0x10. A missing target falls
    // back to the item name instead of being dereferenced.
    const Row rows[] = {
        {0x00, 0, true, "TD_REF(CLASS)"},
        {0x05, 0x10, true, "TD_REF(COVERGROUP)"},  // covergroup bit wins
        {0x04, 0x10, true, "TD_REF(COVERPOINT)"},
        {0x04, 0x30, true, "TD_REF(COVERPOINT)"},  // both marks: coverpoint first
        {0x04, 0x20, true, "TD_REF(CROSS)"},
        {0x04, 0x14, true, "TD_REF(COVERGROUPITEM)"},
        {0x04, 0x00, true, "TD_REF(COVERGROUPITEM)"},
        {0x04, 0x10, false, "TD_REF(COVERGROUPITEM)"},
    };
    for (const Row& r : rows) {
        // Both descriptors are reused between rows, so each row must set all three inputs or it
        // would inherit the previous row's target or marks.
        ref.sub_flags = r.ref_sub;
        item.sub_flags = r.item_sub;
        ref.u.rec_td = r.with_item ? &item : nullptr;
        EXPECT_STREQ(td_kind_name(&ref), r.name);
        EXPECT_STREQ(td_kind_name_of(&ref), r.name);
    }
    type_desc arr = blank();
    arr.kind = TD_ARRAY;
    EXPECT_STREQ(td_kind_name(&arr), "TD_ARRAY");
}

// Properties are a bit mask, so kinds can share a bit without being equal: 1 has 0x06 while 23 has
// just 0x02. Kinds outside the numbering, such as -5 and 296, must yield zero rather than an
// out-of-bounds read.
TEST(TdKindProps, Table)
{
    struct Row {
        int kind;
        uint8_t props;
    };
    const Row rows[] = {{10, 0x01},  {53, 0x01},  {1, 0x06},   {23, 0x02},  {27, 0x06},
                        {28, 0x06},  {45, 0x06},  {52, 0x06},  {270, 0x06}, {282, 0x06},
                        {288, 0x06}, {6, 0x08},   {15, 0x08},  {46, 0x08},  {2, 0x00},
                        {289, 0x00}, {290, 0x00}, {295, 0x00}, {296, 0x00}, {-5, 0x00}};
    for (const Row& r : rows)
        EXPECT_EQ(td_kind_props(r.kind), r.props) << r.kind;
}

// A range 0 to 7 counts 7 - 0 + 1 = 8 elements, but a zero size takes precedence over the bounds.
// Code that needs the element count must not derive it from high and low alone.
TEST(TdRange, SizeZeroCountsNoElements)
{
    type_desc td = blank();
    td_init_array(&td, 0, 0, 7, 1, td_builtin_bit());
    EXPECT_EQ(td_range_count(&td), 8);
    td.size = 0;  // high >= low, yet empty
    EXPECT_EQ(td_range_count(&td), 0);
}

// Direction decides which bound becomes high: the right one when ascending, the left one when
// descending. Null ranges thus keep high below low, as in 7 ascending to 0, which stores high 0
// and low 7.
TEST(TdArray, RangesAndSizes)
{
    struct Row {
        int32_t left, right;
        int dir;
        int32_t size, high, low;
    };
    const Row rows[] = {
        {0, 7, 1, 32, 7, 0},   // ascending, 8 × INTEGER
        {7, 0, -1, 32, 7, 0},  // descending
        {7, 0, 1, 0, 0, 7},    // ascending with right < left: null
        {0, 7, -1, 0, 0, 7},   // descending with left < right: null
        {0, 7, 0, 0, 7, 0},    // no direction: always empty
    };
    for (const Row& r : rows) {
        type_desc td = blank();
        // A null range is a valid result, so the call still returns 0; a nonzero return is kept
        // for a size that does not fit.
        EXPECT_EQ(td_init_array(&td, 0, r.left, r.right, r.dir, td_builtin_integer()), 0);
        EXPECT_EQ(td.size, r.size) << r.left << " " << r.right << " " << r.dir;
        EXPECT_EQ(td.high.i, r.high);
        EXPECT_EQ(td.low.i, r.low);
        EXPECT_EQ(td.kind, TD_ARRAY);
    }
}

// The range holds 0x10001 elements of 0x10000 bytes, a product of 0x100010000 that needs 33 bits.
// The plain constructor reports this with 1 and a size of -1.
TEST(TdArray, OverflowAndDynamic)
{
    type_desc big = blank();
    big.size = 0x10000;
    type_desc td = blank();
    EXPECT_EQ(td_init_array(&td, 0, 0, 0x10000, 1, &big), 1);
    EXPECT_EQ(td.size, -1);
    // The byte variant returns the same overflow code but does not store -1, so its callers must
    // test the return value and not the size.
    type_desc bytes = blank();
    EXPECT_EQ(td_init_array_bytes(&bytes, 0, 0, 0x10000, 1, &big), 1);
    EXPECT_NE(bytes.size, -1);  // the product stays
    // A dynamic array's size is that of its fixed control record, so the element product plays no
    // part and the same huge range succeeds.
    type_desc dyn = blank();
    EXPECT_EQ(td_init_array(&dyn, 0x5, 0, 0x10000, 1, &big), 0);
    EXPECT_EQ(dyn.size, TD_DYN_BUFFER_SIZE);  // the dynamic buffer record that holds the value
    type_desc cdyn = blank();
    EXPECT_EQ(td_init_array(&cdyn, 0x10101, 0, 0x10000, 1, &big), 0);
    EXPECT_EQ(cdyn.size, TD_C_DYNAMIC_SIZE);  // a C container's handle
}

// The 0x08 mark is set for a descending range of more than one element. An ascending range and the
// single element 3 downto 3 both stay unmarked.
TEST(TdArray, LogicVectorMark)
{
    type_desc down = blank(), up = blank(), one = blank();
    td_init_array(&down, 0, 7, 0, -1, td_builtin_std_ulogic());
    td_init_array(&up, 0, 0, 7, 1, td_builtin_std_ulogic());
    td_init_array(&one, 0, 3, 3, -1, td_builtin_std_ulogic());
    EXPECT_EQ(down.sub_flags & 0x08, 0x08);
    EXPECT_EQ(up.sub_flags & 0x08, 0);
    EXPECT_EQ(one.sub_flags & 0x08, 0);
    EXPECT_TRUE(td_is_logic_vector(&down));
    EXPECT_FALSE(td_is_logic_vector(&up));
    EXPECT_FALSE(td_is_logic_vector(&one));
    // Setting the bit by hand flips the answer although the range is unchanged: the predicate
    // reads the stored mark and does not work it out again.
    one.sub_flags |= 0x08;
    EXPECT_TRUE(td_is_logic_vector(&one));
}

// The 0x10 mark starts at an array over a packed vector and climbs one level per constructor call.
// Inner arrays must be initialised before outer ones, since outer takes the mark from arr as it
// stands at that moment.
TEST(TdArray, PackedMarkInherited)
{
    type_desc elem = blank();
    td_init_vector(&elem, TD_REG, 0, 7, 0);
    type_desc arr = blank();
    td_init_array(&arr, 0, 0, 3, 1, &elem);
    EXPECT_EQ(arr.sub_flags & 0x10, 0x10);
    type_desc outer = blank();
    td_init_array(&outer, 0, 0, 1, 1, &arr);
    EXPECT_EQ(outer.sub_flags & 0x10, 0x10);
    type_desc packed = blank();
    td_init_array(&packed, 0x9, 0, 3, 1, &elem);  // packed itself: no mark
    EXPECT_EQ(packed.sub_flags & 0x10, 0);
}

// Compact storage rounds the width up to 8, 16, 32 or 64 bits, and TD_REG needs that twice. Four
// bits therefore take 1 byte and eight take 2, while 17 bits jump to 2 * 4 = 8. TD_BIT needs half
// as much.
TEST(TdVector, VerilogCompactSizes)
{
    struct Row {
        int kind;
        int32_t left;
        int32_t size;
    };
    // The TD_NET row shows that compaction does not apply to that kind: four bits still take two
    // full words, 8 bytes.
    const Row rows[] = {{TD_REG, 3, 1},  {TD_REG, 7, 2},  {TD_REG, 15, 4},  {TD_REG, 16, 8}, {TD_BIT, 7, 1},
                        {TD_BIT, 15, 2}, {TD_BIT, 16, 4}, {TD_REG, 63, 16}, {TD_NET, 3, 8}};
    for (const Row& r : rows) {
        type_desc td = blank();
        td_init_verilog_vector(&td, r.kind, 0, r.left, 0);
        EXPECT_EQ(td.size, r.size) << r.kind << " [" << r.left << ":0]";
        EXPECT_EQ(td.width, static_cast<uint32_t>(r.left + 1));
    }
}

// The flags are sums of independent bits. A signed TD_REG over 7:0 gives 0x40000 + 0x8 + 0x2 + 0x1
// = 0x4000B, where 0x2 is the sign. TD_BIT adds 0x20 and needs one word instead of two, hence size
// 4.
TEST(TdVector, FlagsByKind)
{
    struct Row {
        int kind;
        int is_signed;
        int32_t left, right;
        uint32_t flags;
        int32_t size;
    };
    const Row rows[] = {
        {TD_REG, 0, 0, 0, 0x9, 8},      // one bit at 0: no packed range
        {TD_REG, 0, 1, 1, 0x40009, 8},  // nonzero left index
        {TD_REG, 1, 7, 0, 0x4000B, 8},  {TD_BIT, 0, 7, 0, 0x40029, 4},
        {TD_NET, 0, 3, 0, 0x48009, 8},  {TD_EVENT, 0, 0, 0, 0x21, 4},
        {TD_CHANDLE, 0, 0, 0, 0x21, 4}, {TD_UNSIZED_VECTOR, 0, 0, 0, 0x40001, 8},
        {TD_KIND48, 0, 0, 0, 0x1, 8},   {TD_STRING_LIT, 0, 7, 0, 0x40001, 8},
    };
    for (const Row& r : rows) {
        type_desc td = blank();
        td_init_vector(&td, r.kind, r.is_signed, r.left, r.right);
        EXPECT_EQ(td.flags, r.flags) << r.kind << " [" << r.left << ":" << r.right << "]";
        EXPECT_EQ(td.size, r.size) << r.kind;
    }
}

// For TD_REAL the two index arguments do not form a range. Passing 1, 1 selects the full limits of
// a double and 0, 0 the narrower 1e308, matching td_builtin_real_full and td_builtin_real.
TEST(TdVector, RealBounds)
{
    type_desc a = blank(), b = blank();
    td_init_vector(&a, TD_REAL, 0, 1, 1);
    td_init_vector(&b, TD_REAL, 0, 0, 0);
    EXPECT_EQ(a.right.d, 1.7976931348623157e308);
    EXPECT_EQ(a.left.d, -1.7976931348623157e308);
    EXPECT_EQ(b.right.d, 1e308);
    EXPECT_EQ(a.flags, 0u);
    EXPECT_EQ(a.size, 8);
}

TEST(TdVector, LikeAndN)
{
    type_desc src = blank();
    td_init_vector_packed(&src, TD_BIT, 1, 1, 15, 0);
    type_desc like = blank();
    td_init_vector_like(&like, &src);
    EXPECT_EQ(like.kind, TD_BIT);
    EXPECT_EQ(like.width, 16u);
    EXPECT_TRUE(td_flag(&like, TDF_SIGNED));
    // Only the kind is checked against the source here. The range comes from the count, so 4 gives
    // 3 downto 0 whatever bounds the source has.
    type_desc n = blank();
    td_init_vector_n(&n, &src, 4);
    EXPECT_EQ(n.kind, TD_BIT);
    EXPECT_EQ(n.left.i, 3);
    EXPECT_EQ(n.right.i, 0);
}

// Length n becomes n-1 downto 0 with one byte per element. Length 0 is a null range of size 0, not
// an error, and is still a heap descriptor to release.
TEST(TdCtors, StdUlogicVectorAndWordVectors)
{
    type_desc* v0 = td_new_std_ulogic_vector(0);
    EXPECT_EQ(v0->size, 0);
    EXPECT_LT(v0->high.i, v0->low.i);
    type_desc* v8 = td_new_std_ulogic_vector(8);
    EXPECT_EQ(v8->size, 8);
    EXPECT_EQ(v8->left.i, 7);
    td_free(v0);
    td_free(v8);

    // Elements are grouped in 32-bit words: 40 elements need 2 words, and std_ulogic stores two
    // words for each, so 2 * 2 * 4 = 16 bytes.
    type_desc w = blank();
    td_init_word_vector(&w, 0, 39, 0, -1, td_builtin_std_ulogic(), 0);
    EXPECT_EQ(w.width, 2u);
    EXPECT_EQ(w.size, 16);
    EXPECT_EQ(w.sub_flags, 0x82);
    // The same descriptor is initialised again on purpose. Expecting exactly 0x81 proves that the
    // 0x02 left by the first call is overwritten.
    td_init_word_vector(&w, 0, 0, 31, 1, td_builtin_bit(), 1);
    EXPECT_EQ(w.width, 1u);
    EXPECT_EQ(w.size, 4);
    EXPECT_EQ(w.sub_flags, 0x81);
    type_desc p = blank();
    td_init_packed_vector(&p, 0, 63, 0, -1, td_builtin_bit(), 1);
    EXPECT_EQ(p.width, 2u);
    EXPECT_EQ(p.sub_flags, 0x01);
}

TEST(TdCtors, QueueSparseAccessFile)
{
    // A queue starts empty, so right is -1, while high carries the upper limit given by the
    // caller. The two fields must not be read as one range.
    type_desc q = blank();
    td_init_queue(&q, td_builtin_integer(), 100);
    EXPECT_EQ(q.size, TD_DYN_BUFFER_SIZE);
    EXPECT_EQ(q.flags, 0x5u);
    EXPECT_EQ(q.right.i, -1);
    EXPECT_EQ(q.high.i, 100);

    type_desc s = blank();
    // The last argument is a shift that groups indexes into blocks: 1023 >> 4 is 63, and 63 * 4 +
    // 20 gives 272 bytes.
    td_init_sparse_array(&s, 0, 0, 1023, td_builtin_reg_scalar(), 4);
    EXPECT_EQ(s.flags, 0x401u);
    EXPECT_EQ(s.dir, 1);
    EXPECT_EQ(s.size, (1023 >> 4) * 4 + 20);
    // The element is fetched through td_element_type because u.p of a sparse array points to an
    // allocated block, not to the element. That block must be freed before s is initialised again,
    // or it leaks.
    EXPECT_EQ(td_element_type(&s), td_builtin_reg_scalar());
    nopool_free(s.u.p);
    // A shift of 33 acts as 1, so the size is 5 * 4 + 20 = 40. The constructor takes no direction
    // and derives -1 from left being above right.
    td_init_sparse_array(&s, 0, 10, 0, td_builtin_reg_scalar(), 33);  // shift taken modulo 32
    EXPECT_EQ(s.dir, -1);
    EXPECT_EQ(s.size, (10 >> 1) * 4 + 20);
    nopool_free(s.u.p);

    type_desc a;
    // Filling the record with 0xAB instead of zeroes exposes any checked field that td_init_access
    // forgets to write, which a blank descriptor would hide.
    std::memset(&a, 0xAB, sizeof a);
    td_init_access(&a, td_builtin_integer());
    EXPECT_EQ(a.kind, TD_ACCESS);
    EXPECT_EQ(a.size, 4);
    EXPECT_EQ(a.sub_flags, 0x20);
    EXPECT_EQ(a.flags, 0u);
    EXPECT_EQ(a.left.p, nullptr);

    type_desc f = blank();
    td_init_file(&f, td_builtin_character());
    EXPECT_EQ(f.kind, TD_FILE);
    EXPECT_EQ(f.size, 4);
}

// Length 0 cannot use n-1 downto 0 without a negative left bound, so the null range is written as
// 0 downto 1.
TEST(TdCtors, DowntoLength)
{
    type_desc td = blank();
    td_set_downto_length(&td, 0);
    EXPECT_EQ(td.left.i, 0);
    EXPECT_EQ(td.right.i, 1);
    td_set_downto_length(&td, 5);
    EXPECT_EQ(td.left.i, 4);
    EXPECT_EQ(td.right.i, 0);
    EXPECT_EQ(td.size, 5);
}

// Bounds alone set the direction: 0, 3 ascends and 3, 0 descends.
TEST(TdCtors, NewArrayOf)
{
    type_desc* a = td_new_array_of(td_builtin_integer(), 0, 3);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->dir, 1);
    EXPECT_EQ(a->size, 16);
    type_desc* d = td_new_array_of(td_builtin_integer(), 3, 0);
    EXPECT_EQ(d->dir, -1);
    // Scalar reg elements do not form an array but collapse into one TD_NET vector. Forty bits
    // need two 32-bit groups of 8 bytes each, giving 16.
    type_desc* n = td_new_array_of(td_builtin_reg_scalar(), 39, 0);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->kind, TD_NET);
    EXPECT_EQ(n->flags, 0x48009u);
    EXPECT_EQ(n->size, 16);
    // Elements that are already multi-bit vectors or records are refused with null, so callers
    // must check the result before using it.
    type_desc wide = blank();
    td_init_vector(&wide, TD_REG, 0, 3, 0);
    EXPECT_EQ(td_new_array_of(&wide, 0, 3), nullptr);
    type_desc rec = blank();
    rec.kind = TD_RECORD;
    EXPECT_EQ(td_new_array_of(&rec, 0, 3), nullptr);
    td_free(a);
    td_free(d);
    td_free(n);
}

// Packing counts bits across the whole array: 10 * 12 = 120 bits round up to 4 words, 16 bytes.
// One word per element would take 40. The flags must also gain 0x20, which marks the TD_BIT
// element.
TEST(TdCtors, PackedSizeUpdate)
{
    type_desc elem = blank();
    td_init_vector(&elem, TD_BIT, 0, 11, 0);
    type_desc arr = blank();
    td_init_array(&arr, 0x1, 0, 9, 1, &elem);
    td_update_packed_size(&arr);
    EXPECT_EQ(arr.flags & 0x21, 0x21u);
    EXPECT_EQ(arr.size, 4 * ((10 * 12 + 31) / 32));
}

// Built-in types are shared objects: repeated calls return the same address, and std_logic and
// std_ulogic stay distinct. Callers may compare pointers but must not alter the contents.
TEST(TdBuiltins, Contents)
{
    EXPECT_EQ(td_builtin_integer(), td_builtin_integer());
    EXPECT_EQ(td_builtin_integer()->left.i, INT32_MIN);
    EXPECT_EQ(td_builtin_integer()->right.i, INT32_MAX);
    EXPECT_EQ(td_builtin_time()->left.i64, -INT64_MAX);
    EXPECT_EQ(td_builtin_real()->right.d, 1e308);
    EXPECT_EQ(td_builtin_real_full()->right.d, 1.7976931348623157e308);
    EXPECT_EQ(td_builtin_sv_int()->flags, 0x4002Bu);
    EXPECT_EQ(td_builtin_sv_int()->dir, -1);
    EXPECT_EQ(td_builtin_verilog_bit()->flags, 0x8009u);
    EXPECT_EQ(td_builtin_bit_scalar_3()->flags, 0x29u);
    EXPECT_EQ(td_builtin_reg_scalar_4()->size, 8);
    EXPECT_NE(td_builtin_std_logic(), td_builtin_std_ulogic());
    EXPECT_EQ(td_builtin_std_logic()->right.i, 8);
    EXPECT_EQ(td_builtin_character7()->right.i, 127);
    EXPECT_EQ(td_builtin_nature()->kind, TD_NATURE);
    EXPECT_EQ(td_builtin_nature()->flags, 0x20001u);
    EXPECT_STREQ(static_cast<const char*>(td_builtin_nature()->u.words[8]), "SPICE_REF");
    EXPECT_EQ(td_builtin_nature()->u.words[7], td_builtin_real());
    // Slots 0 to 20 are filled and 21 is the first index past them, which returns null.
    for (int i = 0; i < 21; ++i)
        EXPECT_TRUE(td_is_builtin(td_builtin_slot(i)));
    EXPECT_EQ(td_builtin_slot(21), nullptr);
    type_desc other = blank();
    EXPECT_FALSE(td_is_builtin(&other));
}

// Codes 0 to 31 and 127 have control names, 128 to 159 are C followed by the number, and the
// remaining codes are the character itself in quotes.
TEST(TdBuiltins, CharacterLiterals)
{
    const char* const* lit = td_character_literals();
    struct Row {
        int code;
        std::string name;
    };
    const Row rows[] = {{0, "NUL"},
                        {27, "ESC"},
                        {28, "FSP"},
                        {31, "USP"},
                        {32, "' '"},
                        {65, "'A'"},
                        {126, "'~'"},
                        {127, "DEL"},
                        {128, "C128"},
                        {159, "C159"},
                        {160, std::string("'") + '\xA0' + "'"},
                        {255, std::string("'") + '\xFF' + "'"}};
    for (const Row& r : rows)
        EXPECT_EQ(lit[r.code], r.name) << r.code;
    // Lookup must respect case inside quotes: folding it would make 'a' and 'A' return the same
    // index.
    EXPECT_EQ(td_enum_literal_index(td_builtin_character(), "'a'"), 'a');
    EXPECT_EQ(td_enum_literal_index(td_builtin_character(), "'A'"), 'A');
}

// Index types live in a registry outside the descriptor, keyed by its address. Entries outlast the
// array unless removed, so a local descriptor has to be forgotten before its address is reused.
TEST(TdIndexTypes, Registry)
{
    type_desc arr = blank(), idx = blank(), other = blank();
    td_init_enum(&idx, 0, 1, 0, 1, 1, nullptr);
    td_init_scalar(&other, 0, 4, 0, 9, 1);
    td_set_index_type(&arr, &other);  // only enumerations are recorded
    EXPECT_EQ(td_index_type(&arr), nullptr);
    td_set_index_type(&arr, &idx);
    EXPECT_EQ(td_index_type(&arr), &idx);
    // The copy has equal contents but another address, so the next check shows that a second
    // registration replaces the stored pointer.
    type_desc idx2 = idx;
    td_set_index_type(&arr, &idx2);
    EXPECT_EQ(td_index_type(&arr), &idx2);
    td_forget_index_type(&arr);
    EXPECT_EQ(td_index_type(&arr), nullptr);
    td_set_index_type(&arr, &idx);
    td_clear_index_types();
    EXPECT_EQ(td_index_type(&arr), nullptr);
    // Entries are ordered by address. One past arr may be compared but not read, so the comparison
    // must not look inside its arguments.
    EXPECT_EQ(td_index_entry_compare(&arr, &arr), 0);
    EXPECT_EQ(td_index_entry_compare(&arr, &arr + 1), -1);
}

// A node matches when value & mask equals its pattern. For 0x21, masking with 0xF gives 1 and
// selects literal 1; for 0x12 the low digit fails but 0xF0 gives 0x10 and selects 2.
TEST(TdMappedEnum, LookupAndFree)
{
    const char* lits[] = {"A", "B", "C"};
    type_desc base = blank();
    td_init_enum(&base, 0, 1, 0, 2, 1, lits);
    td_map_node* n2 = td_new_mapped_enum_node(0x10, 0xF0, 2);
    td_map_node* n1 = td_new_mapped_enum_node(0x1, 0xF, 1);
    n1->next = n2;
    type_desc m = blank();
    td_init_mapped_enum(&m, 2, 0, n1, &base);
    type_desc* got_base = nullptr;
    EXPECT_EQ(td_mapped_enum_value(&m, 0x21, &got_base), 1);
    EXPECT_EQ(got_base, &base);
    EXPECT_EQ(td_mapped_enum_value(&m, 0x12, nullptr), 2);
    EXPECT_EQ(td_mapped_enum_value(&m, 0x02, nullptr), 0);  // default literal
    // A default of -1 means there is none, so an unmatched value is reported as -1 instead of a
    // literal.
    static_cast<td_map_table*>(m.u.p)->default_literal = -1;
    EXPECT_EQ(td_mapped_enum_value(&m, 0x02, nullptr), -1);
    // The walk has to stop at the null link as well as at the count; otherwise a count of 3 over
    // two nodes would dereference null.
    static_cast<td_map_table*>(m.u.p)->count = 3;  // list shorter than its count
    EXPECT_EQ(td_mapped_enum_value(&m, 0x02, nullptr), -1);
    EXPECT_EQ(td_mapped_enum_value(&base, 0x02, nullptr), -1);
    // Free the nodes only (the base is not a heap enum here): detach it first.
    static_cast<td_map_table*>(m.u.p)->base = nullptr;
    // With 0 as the second argument the nodes go and first is cleared, but the table stays
    // allocated and is freed separately below.
    td_free_mapped_enum(&m, 0, nopool_free);
    EXPECT_EQ(static_cast<td_map_table*>(m.u.p)->first, nullptr);
    nopool_free(m.u.p);

    // Releasing the descriptor as well takes the heap base enumeration and the table.
    type_desc* heap = static_cast<type_desc*>(nopool_malloc(sizeof(type_desc)));
    // The full release passes the base, its literal array and its strings to the deallocator, so
    // each of them must come from the nopool allocator. Stack objects or string constants would
    // not do here.
    type_desc* hbase = static_cast<type_desc*>(nopool_malloc(sizeof(type_desc)));
    auto** hl = static_cast<const char**>(nopool_malloc(2 * sizeof(char*)));
    hl[0] = nopool_strdup("X");
    hl[1] = nopool_strdup("Y");
    td_init_enum(hbase, 0, 1, 0, 2, 1, hl);  // literals 0 to right-1 are the base's own
    td_init_mapped_enum(heap, 1, 0, td_new_mapped_enum_node(1, 1, 1), hbase);
    td_free_mapped_enum(heap, 1, nopool_free);
}

}  // namespace

// Packed UX01 logic vectors.
#include <functional>

#include "base/pool.h"
#include "types/zvx_alloc.h"
#include "hdlvalue/numstd/numstd.h"
#include "hdlvalue/hdlvalue_ops.h"
#include "hdlvalue/ux01v.h"
#include "types/hdl_value_ops.h"
#include "numstd_test_support.h"

using nstest::code;
using nstest::Vec;

namespace {

// Adds a reset of the packed-vector state to the base fixture, set up after it and torn down
// before it. The arena test counts used bytes from 0, so it relies on starting from a reset arena.
class Ux01v : public nstest::Fixture {
protected:
    void SetUp() override
    {
        nstest::Fixture::SetUp();
        ux01v_reset();
    }
    void TearDown() override
    {
        ux01v_reset();
        nstest::Fixture::TearDown();
    }
    // A packed vector from digits (leftmost first).
    ux01v_val pack(const std::string& digits, int dflt = 2)
    {
        // The element vector dies on return, so the packed result must not refer to it. It lives
        // in the arena and is good until its level is released or reset. The default of 2 is the
        // code of '0'.
        Vec e(digits);
        return ux01v_from_codes(&e.td, e.bytes.data(), dflt);
    }
    std::string show(ux01v_val v)
    {
        int32_t n = ux01v_length(v.td);
        // Filled with '-' first, so an element the unpacking skipped shows up in the text instead
        // of passing for a valid digit.
        Vec e(std::string(static_cast<size_t>(n), '-'));
        ux01v_to_codes(v.td, v.data, &e.td, e.bytes.data());
        return nstest::text(e.v()).substr(0, static_cast<size_t>(n));
    }
    static char digit(int c) { return nstest::kDigits[c]; }
};

}  // namespace

TEST_F(Ux01v, PackingLayout)
{
    ux01v_val v = pack("10UX");
    // Elements are packed into pairs of 32-bit words, the rightmost in bit 0. The second word
    // marks U and X, the first tells them apart: '0' is 0/0, '1' is 1/0, U is 0/1 and X is 1/1. So
    // "10UX" gives 1001 and 0011.
    EXPECT_EQ(v.data[0], 0b1001u);
    EXPECT_EQ(v.data[1], 0b0011u);
    EXPECT_EQ(v.td->sub_flags, 0x82);
    EXPECT_EQ(v.td->width, 1u);
    // One pair of words is 8 bytes. The range is numbered 1 to 4 from the left, whatever range the
    // element vector had.
    EXPECT_EQ(v.td->size, 8);
    EXPECT_EQ(v.td->left.i, 1);
    EXPECT_EQ(v.td->right.i, 4);
    EXPECT_EQ(ux01v_length(v.td), 4);
    // Equal ranges share one descriptor; an invalid range becomes 1 to 0.
    EXPECT_EQ(ux01v_type(1, 4, 1), v.td);
    // 5 to 1 cannot be an ascending range, so the descriptor is that of an empty vector.
    type_desc* bad = ux01v_type(5, 1, 1);
    EXPECT_EQ(bad, ux01v_type(1, 0, 1));
    EXPECT_EQ(ux01v_length(bad), 0);

    // The lengths 6, 32, 70, 36 and 64 cover part of a pair, full pairs and a partly used top
    // pair.
    for (const std::string& s : {std::string("01UX10"), std::string(31, '1') + "U", std::string(70, 'X'),
                                 std::string("1") + std::string(32, '0') + "U0X", std::string(64, '1')}) {
        EXPECT_EQ(show(pack(s)), s);
    }
    EXPECT_EQ(show(pack("1Z0HL")), "10000");  // codes above 3 take the default '0'
    // With X as the default, the codes of Z, H and L become X. This conversion replaces them
    // without a report, unlike the strict one.
    EXPECT_EQ(show(pack("1Z0HL", 1)), "1X0XX");
    EXPECT_TRUE(rec.numbers.empty());
}

TEST_F(Ux01v, StrictConversionReports4026)
{
    // Groups of four are taken from the right, so 7 elements are one group and three singles. A
    // bad single turns only itself into '0', giving "1101101", while a bad code in a group costs
    // the whole group.
    Vec e("11Z1101");  // the group of the last four is clean, "11Z" are single elements
    ux01v_val v = ux01v_from_codes_strict(&e.td, e.bytes.data());
    EXPECT_EQ(show(v), "1101101");
    EXPECT_EQ(rec.numbers, std::vector<int>{4026});
    rec.numbers.clear();
    Vec g("1Z111");  // "Z111" is one group: all four positions stay '0'
    EXPECT_EQ(show(ux01v_from_codes_strict(&g.td, g.bytes.data())), "10000");
    EXPECT_EQ(rec.numbers, std::vector<int>{4026});
}

TEST_F(Ux01v, LogicTables)
{
    // Rows and columns U X 0 1.
    const char* and_table[4] = {"UX0U", "XX0X", "0000", "UX01"};
    const char* or_table[4] = {"UXU1", "XXX1", "UX01", "1111"};
    const char* xor_table[4] = {"UX0X", "XXXX", "0X01", "XX10"};
    const char* order = "UX01";
    // The 16 operand pairs are joined into two long vectors, row by row, so one call checks a
    // whole table and each result digit lines up with its table entry.
    std::string xs, ys, want_and, want_or, want_xor;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            xs += order[i];
            ys += order[j];
            want_and += and_table[i][j];
            want_or += or_table[i][j];
            want_xor += xor_table[i][j];
        }
    ux01v_val x = pack(xs), y = pack(ys);
    EXPECT_EQ(show(ux01v_and(x, y)), want_and);
    EXPECT_EQ(show(ux01v_or(x, y)), want_or);
    EXPECT_EQ(show(ux01v_xor(x, y)), want_xor);
    EXPECT_EQ(show(ux01v_not(pack("UX01"))), "UX10");
    // The inverted forms are checked against the plain ones, whose tables have just been verified.
    EXPECT_EQ(show(ux01v_nand(x, y)), show(ux01v_not(ux01v_and(x, y))));
    EXPECT_EQ(show(ux01v_xnor(x, y)), show(ux01v_not(ux01v_xor(x, y))));
    // The element forms use the same table; a code above 3 counts as '0'.
    EXPECT_EQ(show(ux01v_and_elem(pack("UX01"), code('1'))), "UX01");
    EXPECT_EQ(show(ux01v_elem_or(code('0'), pack("UX01"))), "UX01");
    EXPECT_EQ(show(ux01v_xor_elem(pack("UX01"), code('Z'))), "0X01");
    // A '1' decides the or even against U and X, so its inverse is '0' in each position.
    EXPECT_EQ(show(ux01v_nor_elem(pack("UX01"), code('1'))), "0000");
    // Different lengths give all '0'.
    EXPECT_EQ(show(ux01v_and(pack("111"), pack("11"))), "000");
    // A 40-element operand: the top pair stays within the length.
    ux01v_val w = ux01v_not(pack(std::string(40, '0')));
    // Elements 32 to 39 are the low 8 bits of the second pair. An inversion without a mask would
    // set the other 24 bits too, and word-wise operations would then see elements that do not
    // exist.
    EXPECT_EQ(w.data[2], 0xFFu);
    EXPECT_EQ(w.data[3], 0u);
}

TEST_F(Ux01v, Reductions)
{
    // A deciding value wins over unknowns: '0' for and, '1' for or. Otherwise U wins over X
    // wherever it stands. An empty vector gives the neutral value, '1' for and and '0' for or,
    // which nand and nor invert.
    struct Case {
        std::function<int(ux01v_val)> fn;
        const char* x;
        char want;
    } cases[] = {
        {ux01v_reduce_and, "0U", '0'},  {ux01v_reduce_and, "1XU", 'U'}, {ux01v_reduce_and, "", '1'},
        {ux01v_reduce_and, "1X1", 'X'}, {ux01v_reduce_or, "0U1", '1'},  {ux01v_reduce_or, "0XU", 'U'},
        {ux01v_reduce_or, "", '0'},     {ux01v_reduce_xor, "111", '1'}, {ux01v_reduce_xor, "1XU", 'U'},
        {ux01v_reduce_xor, "1X1", 'X'}, {ux01v_reduce_nand, "", '0'},   {ux01v_reduce_xnor, "11", '1'},
        {ux01v_reduce_nor, "00", '1'},
    };
    // Reductions return an element code, which digit() turns back into a character.
    for (const Case& c : cases)
        EXPECT_EQ(digit(c.fn(pack(c.x))), c.want) << c.x;
}

TEST_F(Ux01v, ConcatShiftRotate)
{
    ux01v_val c = ux01v_concat(pack("1U0"), pack("X1"));
    EXPECT_EQ(show(c), "1U0X1");
    // The result gets a range of its own, 1 to 5 for 3 + 2 elements, not one taken from an
    // operand.
    EXPECT_EQ(c.td->left.i, 1);
    EXPECT_EQ(c.td->right.i, 5);
    // 31 + 1 elements fill the first pair exactly, the edge at which a second pair is not yet
    // needed.
    ux01v_val e = ux01v_concat_elem(pack(std::string(31, '0')), code('1'));
    EXPECT_EQ(ux01v_length(e.td), 32);
    EXPECT_EQ(e.data[0], 1u);
    EXPECT_EQ(e.data[1], 0u);
    EXPECT_EQ(show(ux01v_concat_elem_first(code('X'), pack("01"))), "X01");
    // W has a code above 3 and counts as '0', as in the element forms of the logic operations.
    EXPECT_EQ(show(ux01v_concat_elems(code('U'), code('W'))), "U0");

    ux01v_val x = pack("1U0X101");
    EXPECT_EQ(show(ux01v_shift_left(x, 2)), "0X10100");
    EXPECT_EQ(show(ux01v_shift_right(x, 2)), "001U0X1");
    // A negative count shifts the other way. Counts of the length or more, 7 and 100 below, leave
    // nothing but '0'.
    EXPECT_EQ(show(ux01v_shift_left(x, -2)), "001U0X1");
    EXPECT_EQ(show(ux01v_shift_left(x, 7)), "0000000");
    EXPECT_EQ(show(ux01v_shift_right(x, 100)), "0000000");
    EXPECT_EQ(show(ux01v_rotate_left(x, 3)), "X1011U0");
    EXPECT_EQ(show(ux01v_rotate_left(x, -3)), show(ux01v_rotate_right(x, 3)));
    EXPECT_EQ(show(ux01v_rotate_right(x, 3)), "1011U0X");
    EXPECT_EQ(show(ux01v_rotate_left(x, 7)), "1U0X101");
    // Rotation counts wrap at the length: 10 modulo 7 is 3, so the result matches the rotation by
    // 3.
    EXPECT_EQ(show(ux01v_rotate_left(x, 10)), "X1011U0");
    // 39 elements use two pairs, so the rotation has to carry elements across the word boundary
    // and from the partly used top pair back to the bottom.
    std::string wide = "1U" + std::string(35, '0') + "X1";
    EXPECT_EQ(show(ux01v_rotate_left(pack(wide), 2)), std::string(35, '0') + "X11U");
    // Equality compares codes position by position, so U equals U and X equals X. Vectors of
    // different lengths are unequal.
    EXPECT_TRUE(ux01v_equal(x, pack("1U0X101")));
    EXPECT_FALSE(ux01v_equal(x, pack("1U0X100")));
    EXPECT_TRUE(ux01v_not_equal(x, pack("1U0X10")));
}

TEST_F(Ux01v, IntegersAndFill)
{
    // The value is sign-extended past 32 bits, so the 8 elements in the second pair are '1' as
    // well.
    ux01v_val v = ux01v_from_int(-2, 40);
    EXPECT_EQ(show(v), std::string(39, '1') + "0");
    ux01v_val four = pack("1110");
    EXPECT_EQ(ux01v_to_signed(four.td, four.data), -2);
    EXPECT_EQ(ux01v_to_unsigned(four.td, four.data), 14u);
    ux01v_val ux = pack("1X10");
    // A single U or X makes the whole number unknown, and the conversion answers 0. A caller
    // cannot tell that from a real 0 by the result.
    EXPECT_EQ(ux01v_to_unsigned(ux.td, ux.data), 0u);
    EXPECT_EQ(ux01v_to_unsigned(v.td, v.data), 0u);  // a nonzero pair above the lowest
    // A length of 0 takes no storage, so the data pointer is null.
    EXPECT_EQ(ux01v_from_int(5, 0).data, nullptr);

    ux01v_val f = pack(std::string(64, '0'));
    ux01v_fill(f.td, f.data, code('X'));
    EXPECT_EQ(f.data[0], 0xFFFFFFFFu);
    EXPECT_EQ(f.data[3], 0xFFFFFFFFu);
    ux01v_val g = pack("0000");
    ux01v_fill(g.td, g.data, code('U'));
    EXPECT_EQ(show(g), "UUUU");
    // H is no UX01 code: the vector is filled with '0' and 4026 is reported, the one report this
    // test expects.
    ux01v_fill(g.td, g.data, code('H'));
    EXPECT_EQ(show(g), "0000");
    EXPECT_EQ(rec.numbers, std::vector<int>{4026});
}

TEST_F(Ux01v, SlicesAndAssignment)
{
    type_desc* src_td = ux01v_type(63, 0, -1);
    ux01v_val src = ux01v_make(63, 0, -1);
    // The first word of the second pair, which holds elements 32 to 63.
    src.data[2] = 0xABCD1234u;
    // Element 32 starts a pair, so the slice can point into the source without copying. Such a
    // slice stays tied to the source's storage.
    ux01v_val s = ux01v_slice(src_td, src.data, ux01v_type(39, 32, -1));
    EXPECT_EQ(s.data, src.data + 2);  // shares the second pair
    EXPECT_EQ(ux01v_to_unsigned(s.td, s.data), 0x34u);
    EXPECT_EQ(ux01v_reduce_or(s), 3);
    // Element 36 is bit 4 of its pair, so the bits must be shifted into new storage. Bits 4 to 11
    // of 0x1234 are 0x23.
    ux01v_val t = ux01v_slice(src_td, src.data, ux01v_type(43, 36, -1));
    EXPECT_NE(t.data, src.data + 2);
    EXPECT_EQ(ux01v_to_unsigned(t.td, t.data), 0x23u);

    EXPECT_TRUE(rec.numbers.empty());
    // A direction that differs from the source and a range outside it are each reported, and the
    // caller still gets a vector that reads as 0.
    ux01v_val wrong = ux01v_slice(src_td, src.data, ux01v_type(32, 39, 1));
    ux01v_val outside = ux01v_slice(src_td, src.data, ux01v_type(70, 60, -1));
    EXPECT_EQ(rec.numbers, (std::vector<int>{191, 191}));
    EXPECT_EQ(ux01v_to_unsigned(wrong.td, wrong.data), 0u);
    EXPECT_EQ(ux01v_to_unsigned(outside.td, outside.data), 0u);

    ux01v_val d = pack("000000");
    // The position is that of the slice's rightmost element, counted from the right: "1X" at 3
    // fills positions 4 and 3. Calling pack twice is fine because equal ranges share one
    // descriptor.
    ux01v_assign_slice(pack("1X").td, pack("1X").data, 3, d.td, d.data);
    EXPECT_EQ(show(d), "01X000");
    ux01v_assign_elem(code('U'), 0, d.td, d.data);
    ux01v_assign_elem(code('Z'), 1, d.td, d.data);
    EXPECT_EQ(show(d), "01X00U");
    rec.numbers.clear();
    // Two elements at position 5 would reach position 6 of a 6-element vector, and the single
    // element below aims at 6 directly. Both are reported and nothing is written.
    ux01v_assign_slice(pack("11").td, pack("11").data, 5, d.td, d.data);
    ux01v_assign_elem(code('1'), 6, d.td, d.data);
    EXPECT_EQ(rec.numbers, (std::vector<int>{191, 191}));
    EXPECT_EQ(show(d), "01X00U");

    // Extract and insert across a pair boundary.
    uint32_t from[4] = {0xF0000000u, 0x80000000u, 0x3u, 0x1u}, to[2] = {0, 0};
    // Elements 28 to 31 come from the first pair and 32 to 33 from the second. The first words
    // give 1111 and 11, together 0x3F. In the second words element 31 lands on bit 3 and element
    // 32 on bit 4, which is 0x18.
    ux01v_extract(from, 28, 33, to);
    EXPECT_EQ(to[0], 0x3Fu);
    EXPECT_EQ(to[1], 0x18u);
    uint32_t back[4] = {0, 0, 0, 0};
    ux01v_insert(to, 28, 33, back);
    EXPECT_EQ(back[0], 0xF0000000u);
    EXPECT_EQ(back[2], 0x3u);
    EXPECT_EQ(back[3], 0x1u);
}

TEST_F(Ux01v, ToCodesAndElements)
{
    ux01v_val v = pack("01UX");
    // Three elements for a vector of four: the mismatch is reported and the destination keeps its
    // '-' digits, with no partial copy.
    Vec wrong("---");
    ux01v_to_codes(v.td, v.data, &wrong.td, wrong.bytes.data());
    EXPECT_EQ(rec.numbers, std::vector<int>{191});
    EXPECT_EQ(nstest::text(wrong.v()), "---");
    Vec dst("----");
    // The low byte of the result tells whether the vector was free of U and X, so only that byte
    // is checked: 0 here, 1 for the 34 clean elements below.
    EXPECT_EQ(ux01v_to_codes_fast(v.td, v.data, &dst.td, dst.bytes.data()) & 0xFF, 0);
    ux01v_val clean = pack(std::string(33, '1') + "0");
    Vec dst34(std::string(34, '-'));
    EXPECT_EQ(ux01v_to_codes_fast(clean.td, clean.data, &dst34.td, dst34.bytes.data()) & 0xFF, 1);
    EXPECT_EQ(nstest::text(dst34.v()), std::string(33, '1') + "0");

    // A packed vector is unpacked into a newly allocated element vector numbered from 1, which has
    // to be freed with numstd_free_result.
    ux01v_elems e = ux01v_to_elements(v.td, v.data);
    EXPECT_EQ(e.td->left.i, 1);
    EXPECT_EQ(e.td->right.i, 4);
    EXPECT_EQ(nstest::text({e.td, static_cast<uint8_t*>(e.data)}), "01UX");
    numstd_free_result({e.td, static_cast<uint8_t*>(e.data)});
    Vec plain("01");
    // A vector that is already unpacked comes back with its own descriptor. It is the operand
    // itself, so there is nothing to free.
    EXPECT_EQ(ux01v_to_elements(&plain.td, plain.bytes.data()).td, &plain.td);
}

TEST_F(Ux01v, ArenaLevelsAndOverflow)
{
    EXPECT_EQ(ux01v_arena_alloc(1), nullptr);  // depth 0 is outside 1-9
    // Results go to the level one above ux01v_alloc_depth, so packing works at depth 0 although a
    // direct allocation there gives null.
    ux01v_val a = pack("01");
    ux01v_val b = pack("10");
    // One pair is two words, so the two one-pair vectors lie 8 bytes apart and use 16 bytes
    // together.
    EXPECT_EQ(b.data, a.data + 2);  // the level's pointer moved past a
    EXPECT_EQ(ux01v_arena_used(), 16);
    ux01v_alloc_depth = 1;  // results now at level 2, after level 1's blocks
    ux01v_val c = pack("1");
    EXPECT_EQ(c.data, b.data + 2);
    ux01v_arena_release_above();  // level 2 was the last used: it starts again
    ux01v_val d = pack("1");
    EXPECT_EQ(d.data, c.data);
    ux01v_alloc_depth = 0;
    ux01v_arena_release_above();  // every level above 0 is cleared
    // The storage of a is handed out again here, so a, b, c and d must not be read from this point
    // on.
    EXPECT_EQ(pack("1").data, a.data);
    ux01v_arena_reset();

    // Past the end of the 4,000 bytes the expression allocator takes over.
    size_t expr = 0;
    // The allocator hook takes a lambda without captures, so the count is reached through a static
    // pointer.
    static size_t* counter = nullptr;
    counter = &expr;
    numstd_set_result_alloc([](size_t n) {
        ++*counter;
        return zvxAlloc(n);
    });
    // 499 pairs of 8 bytes. The next pair would end exactly at 4,000, and the arena already
    // refuses that.
    ux01v_val big = pack(std::string(32 * 499, '1'));  // 3,992 bytes: fits
    EXPECT_EQ(expr, 0u);
    ux01v_val more = pack("1");  // 3,992 + 8 reaches the end
    EXPECT_EQ(expr, 1u);
    EXPECT_EQ(show(more), "1");
    // The large vector is still intact after the fallback allocation, as 3 is the code of '1'.
    EXPECT_EQ(ux01v_reduce_and(big), 3);
    // This block came from zvxAlloc and not from the arena, so an arena reset would not free it.
    zvxFree(more.data);
}

TEST_F(Ux01v, ValueOperationSlots)
{
    hdlvalue_register_ops();
    const hdl_value_ops* ops = hdl_value_ops_get();

    // Unpacking, given the element vector or only its element type.
    ux01v_val v = pack("01UX");
    // 9 lies outside the nine digits and prints as '?', so an element that was not written cannot
    // pass.
    uint8_t out[4] = {9, 9, 9, 9};
    ops->ux01_unpack(v.td, v.data, td_builtin_std_ulogic(), out);
    Vec shape("----");
    EXPECT_EQ(nstest::text({&shape.td, out}), "01UX");
    Vec e("----");
    ops->ux01_unpack(v.td, v.data, &e.td, e.bytes.data());
    EXPECT_EQ(nstest::text(e.v()), "01UX");

    // A two-state result of 40 bits is two words: the unknown fill stays inside them.
    type_desc two{};
    // The last argument selects two-state storage, one word for each 32 bits, where four-state
    // storage takes a pair.
    td_init_packed_vector(&two, 0, 39, 0, -1, td_builtin_std_ulogic(), 1);
    // The last two words guard the end of the result; they must keep their pattern.
    uint32_t words[4] = {0, 0, 0x5A5A5A5Au, 0x5A5A5A5Au};
    ops->numstd_fill_x(&two, words);
    EXPECT_EQ(words[0], 0xFFFFFFFFu);
    EXPECT_EQ(words[1], 0xFFu);
    EXPECT_EQ(words[2], 0x5A5A5A5Au);
    ops->numstd_int_unknown(&two, words);
    // The second word is left with bit 7 alone, which is bit 39 of the value, its sign bit.
    EXPECT_EQ(words[1], 0x80u);
    EXPECT_EQ(words[2], 0x5A5A5A5Au);
    type_desc four{};
    td_init_packed_vector(&four, 0, 39, 0, -1, td_builtin_std_ulogic(), 0);
    ops->numstd_fill_x(&four, words);
    // The four-state form uses the words in pairs, so elements 32 to 39 are now in words 2 and 3.
    // Both hold 0xFF, which is X in each position.
    EXPECT_EQ(words[2], 0xFFu);
    EXPECT_EQ(words[3], 0xFFu);

    // A temporary of 40 two-state bits receives a sign-extended 4-bit four-state -3.
    const type_desc* tt = nullptr;
    auto* t = static_cast<uint32_t*>(ops->numstd_temp_result(2, 40, 1, &tt));
    ASSERT_NE(tt, nullptr);
    EXPECT_EQ(tt->sub_flags, 0x01);
    type_desc src{};
    td_init_packed_vector(&src, 0, 3, 0, -1, td_builtin_std_ulogic(), 0);
    // 0xD is 1101, or -3 in 4 bits, and the zero second word means that no bit is unknown.
    // Extended to 40 bits, the sign fills the rest of the first word and 8 bits of the second.
    uint32_t s[2] = {0xD, 0};
    ops->numstd_packed_resize(&src, s, t, 40, 1, 1);
    EXPECT_EQ(t[0], 0xFFFFFFFDu);
    EXPECT_EQ(t[1], 0xFFu);
    EXPECT_TRUE(rec.numbers.empty());
    // The table goes back to its reporting defaults, so code that needs the operations has to
    // register them itself.
    hdl_value_ops_install(nullptr);
}

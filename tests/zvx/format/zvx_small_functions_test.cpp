// Value-class codes, archive kinds, the path-expression switch, list cells, bit helpers
// and id texts.
#include "zvx/format/zvx_bits.h"
#include "zvx/format/zvx_idtext.h"
#include "zvx/format/zvx_list.h"
#include "zvx/format/zvx_pools.h"
#include "zvx/format/zvx_value_class.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Checks small conversion, list, bit and id functions against fixed expected values, mostly at the
// edges of their ranges. Most of them work on their arguments alone, but the path-expression
// answer and the issued ids persist in the process, so those tests reset them before and after.
// The list tests share helpers that store plain numbers as data pointers and give cells back to
// the allocator they came from. Where a bad argument is reported, stderr is captured around the
// call and the text compared.
TEST(ValueClass, CodesBothWays)
{
    struct Row {
        // Index, code and rank are three separate orders: format 9 has index 3 but rank 1. Formats
        // 6 and 11, on either side of 7 to 10, show the fallback 0, 2, 4.
        int format, index, code, rank;
    } rows[] = {
        {7, 1, 216, 2}, {8, 2, 217, 3}, {9, 3, 219, 1}, {10, 4, 2, 4}, {6, 0, 2, 4}, {11, 0, 2, 4},
    };
    for (auto r : rows) {
        EXPECT_EQ(zvxiValueClassIndex(r.format), r.index) << r.format;
        EXPECT_EQ(zvxiValueClassCode(r.format), r.code) << r.format;
        EXPECT_EQ(zvxiValueClassRank(r.format), r.rank) << r.format;
    }
    EXPECT_EQ(zvxiValueClassOfCode(216), 7);
    EXPECT_EQ(zvxiValueClassOfCode(217), 8);
    EXPECT_EQ(zvxiValueClassOfCode(219), 9);
    // Code 2 is shared by formats 6, 10 and 11 and turns back into 10, so going there and back
    // does not restore 6 or 11.
    EXPECT_EQ(zvxiValueClassOfCode(2), 10);
    // 218 lies between two known codes and belongs to neither; the answer is 11.
    EXPECT_EQ(zvxiValueClassOfCode(218), 11);
    EXPECT_EQ(zvxiFormatScanKind(0), 1);
    EXPECT_EQ(zvxiFormatScanKind(4), 5);
    EXPECT_EQ(zvxiFormatScanKind(5), 0);
    EXPECT_EQ(zvxiFormatScanKind(-1), 0);
    // The characters sit at the range edges: Y (89) and ^ (94) are both in range 1, _ (95) starts
    // the next, and X and q lie just outside.
    EXPECT_EQ(zvxiOpcodeRange('Y'), 1);
    EXPECT_EQ(zvxiOpcodeRange('^'), 1);
    EXPECT_EQ(zvxiOpcodeRange('_'), 2);
    EXPECT_EQ(zvxiOpcodeRange('j'), 3);
    EXPECT_EQ(zvxiOpcodeRange('p'), 4);
    EXPECT_EQ(zvxiOpcodeRange('q'), 0);
    EXPECT_EQ(zvxiOpcodeRange('X'), 0);
}

TEST(ArchKinds, TableRowsAndRange)
{
    EXPECT_STREQ(zvxArchKindName(3), "ZVX_ARCH_KIND_VAL32");
    EXPECT_STREQ(zvxArchKindShortName(3), "Val32");
    EXPECT_STREQ(zvxArchKindShortName(17), "Float64");
    EXPECT_STREQ(zvxArchKindShortName(13), "Uint8");
    EXPECT_STREQ(zvxArchKindName(0), "ZVX_ARCH_KIND_INVALID");
    EXPECT_STREQ(zvxArchKindShortName(23), "Invalid");
    EXPECT_EQ(zvxArchKindPlaneSize(18), -1);
    EXPECT_EQ(zvxArchKindSize(19), 8);
    EXPECT_EQ(zvxArchKindPlaneSize(19), 4);
    EXPECT_EQ(zvxArchKindValueFormat(19), 4);
    EXPECT_EQ(zvxArchKindNumberClass(21), 11);
    EXPECT_EQ(zvxArchKindIsVariable(20), 1);
    EXPECT_EQ(zvxArchKindScanKind(18), 7);
    EXPECT_EQ(zvxArchKindNumberClass(12), 6);
    testing::internal::CaptureStderr();
    EXPECT_EQ(zvxArchKindSize(23), 0);
    EXPECT_EQ(zvxArchKindScanKind(-1), 0);
    // One line for two bad calls: the size lookup reports kind 23, while the scan-kind lookup
    // answers 0 for -1 in silence.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Kind is out of range: 23\n");
}

TEST(PathExpr, FirstAnswerIsKept)
{
    // Code that ran earlier in this process may already have fixed the answer.
    zvxPathExprReset();
    unsetenv("QZT_PATHEXPR_DISABLE");
    EXPECT_EQ(zvxPathExprEnabled(), 1);
    setenv("QZT_PATHEXPR_DISABLE", "", 1);
    // Still 1, because the first answer was stored and the environment is not asked again before a
    // reset.
    EXPECT_EQ(zvxPathExprEnabled(), 1);
    zvxPathExprReset();
    EXPECT_EQ(zvxPathExprEnabled(), 0);
    unsetenv("QZT_PATHEXPR_DISABLE");
    EXPECT_EQ(zvxPathExprEnabled(), 0);
    // Leaves no stored answer behind for later tests.
    zvxPathExprReset();
}

// Reads the data pointers back as numbers from head to tail; a null head gives an empty vector.
std::vector<long> values(ZvxListCell* head)
{
    std::vector<long> v;
    for (; head; head = head->next)
        v.push_back(reinterpret_cast<long>(head->data));
    return v;
}

void* D(long v) { return reinterpret_cast<void*>(v); }

// Cells must go back to the allocator that made them, so this fits lists built with the general
// allocator.
void freeCell(void* c) { zvxDynGeneralAllocator()->free(c); }

TEST(ListCells, PushKeepsTheHeadCell)
{
    const ZvxAllocator* a = zvxDynGeneralAllocator();
    ZvxListCell* head = zvxListAppend(nullptr, D(1), a);
    ZvxListCell* tail = zvxListAppend(head, D(2), a);
    zvxListAppend(tail, D(3), a);
    // The head cell itself now holds 0 and the old value 1 sits in another cell. Callers may keep
    // their head pointer, but not assume that a cell keeps its value.
    ZvxListCell* same = zvxListPush(head, D(0), a);
    EXPECT_EQ(same, head);
    EXPECT_EQ(values(head), (std::vector<long>{0, 1, 2, 3}));

    // Removing a middle cell moves its successor in; removing the last unlinks it.
    head = zvxListRemove(head, head->next, freeCell);
    EXPECT_EQ(values(head), (std::vector<long>{0, 2, 3}));
    // Fetched anew through the list: the removal may have freed the successor's cell, so cell
    // pointers taken before it must not be used.
    ZvxListCell* last = head->next->next;
    EXPECT_EQ(zvxListFindPrev(head, last), head->next);
    EXPECT_EQ(zvxListFindPrev(head, head), nullptr);
    head = zvxListRemove(head, last, freeCell);
    EXPECT_EQ(values(head), (std::vector<long>{0, 2}));

    head = zvxListReverse(head);
    EXPECT_EQ(values(head), (std::vector<long>{2, 0}));
    zvxListFreeAll(head, freeCell, nullptr);

    ZvxListCell* one = zvxListAppend(nullptr, D(9), a);
    // Removing the sole cell returns null, the empty list, so nothing is left to free.
    EXPECT_EQ(zvxListRemove(one, one, freeCell), nullptr);
    EXPECT_EQ(zvxListAppend(nullptr, D(1), zvxDynNullAllocator()), nullptr);
}

TEST(ListCells, FindByName)
{
    struct Rec {
        // The search gets records as untyped pointers, so the name has to come first in them.
        const char* name;
        int v;
    } r1{"a", 1}, r2{"b", 2}, key{"b", 0};
    const ZvxAllocator* a = zvxDynGeneralAllocator();
    ZvxListCell* head = zvxListAppend(nullptr, &r1, a);
    zvxListAppend(head, &r2, a);
    ZvxListCell* hit = zvxListFindByName(head, &key);
    ASSERT_NE(hit, nullptr);
    // The value 2 shows that the stored record was found, since the key carries 0.
    EXPECT_EQ(static_cast<Rec*>(hit->data)->v, 2);
    Rec miss{"c", 0};
    EXPECT_EQ(zvxListFindByName(head, &miss), nullptr);
    zvxListFreeAll(head, freeCell, nullptr);
}

TEST(Bits, HighestLowestSmear)
{
    uint32_t w[2] = {0, 0};
    EXPECT_EQ(zvxBitsHighest(w, 40), -1);
    // With no bit set, the lowest is 64: 40 bits occupy two words of 32.
    EXPECT_EQ(zvxBitsLowest(w, 40), 64);
    w[0] = 0x10;
    w[1] = 0x4;
    // 0x4 in word 1 is bit 32 + 2 = 34; 0x10 in word 0 is bit 4.
    EXPECT_EQ(zvxBitsHighest(w, 40), 34);
    EXPECT_EQ(zvxBitsLowest(w, 40), 4);
    // Filling starts at the highest set bit, 34, and not at the lowest, so word 0 keeps its 0x10.
    zvxBitsSmearUp(w, 40);
    EXPECT_EQ(w[0], 0x10u);
    EXPECT_EQ(w[1], 0xfffffffcu);
    uint32_t s[1] = {0x4};
    zvxBitsSmearUp(s, 8);
    EXPECT_EQ(s[0], 0xfcu);
}

TEST(Bits, ShiftRightTakesZerosPastTheLastWord)
{
    uint32_t w[2] = {0xF0000000u, 0xFFFFFFFFu};
    // Word 0 is the low one: 0xF0000000 becomes 0x0F000000, and the low four bits of word 1 move
    // in on top, giving 0xFF000000.
    ASSERT_EQ(zvxBitsShiftRight(w, 64, 4), w);
    EXPECT_EQ(w[0], 0xFF000000u);
    EXPECT_EQ(w[1], 0x0FFFFFFFu);
    // A shift by 0 returns null instead of the buffer.
    EXPECT_EQ(zvxBitsShiftRight(w, 64, 0), nullptr);
}

TEST(Bits, SetOnesClearWordsExtend)
{
    uint32_t w[3] = {0, 0, 0x55};
    // 40 bits are word 0 and the low 8 of word 1; the 0x55 behind them shows whether a write goes
    // too far.
    vl_set_ones(w, 40);
    EXPECT_EQ(w[0], 0xFFFFFFFFu);
    EXPECT_EQ(w[1], 0xFFu);
    EXPECT_EQ(w[2], 0x55u);
    // Clears whole words: 33 bits round up to two, so bits 33 to 39 go as well.
    vl_clear_words(w, 33);
    EXPECT_EQ(w[0], 0u);
    EXPECT_EQ(w[1], 0u);
    EXPECT_EQ(w[2], 0x55u);

    uint32_t v[1] = {0x4};  // bit 2 set; descending range 7 downto 0, index 2
    zvxBitsExtendFrom(v, 8, -1, 0, 2);
    EXPECT_EQ(v[0], 0xFCu);
    uint32_t z[1] = {0xF3};  // bit 2 clear: bits above it cleared
    zvxBitsExtendFrom(z, 8, -1, 0, 2);
    EXPECT_EQ(z[0], 0x03u);
}

TEST(Bits, ClearFrom)
{
    uint32_t w[2] = {0xFFFFFFFFu, 0xFFFFFFFFu};
    // Keeps bits 0 to 3 and clears from bit 4 on, across the word boundary.
    zvxBitsClearFrom(w, 40, 4);
    EXPECT_EQ(w[0], 0xFu);
    EXPECT_EQ(w[1], 0u);
    uint32_t v[1] = {0xFF};
    zvxBitsClearFrom(v, 0, 0);  // reported, nothing changed
    EXPECT_EQ(v[0], 0xFFu);
}

// Issued handles persist in the process, and the expected texts such as s1 hold only if counting
// starts afresh.
struct IdTexts : testing::Test {
    void SetUp() override { zvxIdReset(); }
    void TearDown() override { zvxIdReset(); }
};

// Digits are base 64, lowest first, and the top bit of the last digit is the sign. So 31 fits in
// U, but 32 needs a closing 0, and a lone z is -1 where 63 is z0. For -65, zy is 63 + 62 * 64 =
// 4031, less 4096.
TEST_F(IdTexts, DigitCodec)
{
    struct Row {
        int32_t v;
        const char* text;
    } rows[] = {
        {0, "0"},
        {63, "z0"},
        {-1, "z"},
        {1, "1"},
        {31, "U"},
        {32, "V0"},
        {-64, "0z"},
        {64, "01"},
        {-65, "zy"},
        {INT32_MAX, "zzzzz1"},
        {INT32_MIN, "00000y"},
    };
    for (auto r : rows) {
        char buf[ZVX_ID_TEXT_SIZE];
        EXPECT_STREQ(zvxIdEncode(r.v, buf), r.text) << r.v;
        // A preset that is no row's value, so a decode that writes nothing is noticed.
        int32_t back = 12345;
        zvxIdDecode(r.text, &back);
        EXPECT_EQ(back, r.v) << r.text;
    }
}

TEST_F(IdTexts, HandlesNotAddresses)
{
    int a = 0, b = 0;
    char ta[ZVX_ID_TEXT_SIZE], tb[ZVX_ID_TEXT_SIZE], tas[ZVX_ID_TEXT_SIZE];
    EXPECT_STREQ(zvxIdText(&a, 's', ta), "s1");
    EXPECT_STREQ(zvxIdText(&b, 's', tb), "s2");
    EXPECT_STREQ(zvxIdText(&a, 's', ta), "s1");  // one handle per object and letter
    // One counter serves all letters, so the same object under r gets 3 and not 1.
    EXPECT_STREQ(zvxIdText(&a, 'r', tas), "r3");
    EXPECT_STREQ(zvxIdText(nullptr, 's', tas), "0");
    EXPECT_EQ(IdToPtr("s1", 's'), &a);
    // A star as the expected letter accepts an id issued under s.
    EXPECT_EQ(IdToPtr("s2", '*'), &b);
    EXPECT_EQ(IdToPtr("r3", 'r'), &a);

    testing::internal::CaptureStderr();
    EXPECT_EQ(IdToPtr("0", 's'), nullptr);  // quietly
    std::string quiet = testing::internal::GetCapturedStderr();
    EXPECT_EQ(quiet, "");

    struct Bad {
        const char* text;
        char letter;
    } bad[] = {
        {"r1", 's'},    // another letter
        {"s3", 's'},    // handle issued for 'r'
        {"s9", 's'},    // never issued: a forged id
        {"sz", 's'},    // -1
        {"s1x!", 's'},  // trailing junk
        {"", 's'},     {"1", 's'},
    };
    for (auto r : bad) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(IdToPtr(r.text, r.letter), nullptr) << r.text;
        // The expected letter is fixed in this text, so a new row has to use s too.
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  std::string("IdToPtr: invalid id \"") + r.text + "\", expected 's'\n");
    }
}

TEST_F(IdTexts, ReleasedObjectsNoLongerResolve)
{
    int a = 0;
    char t[ZVX_ID_TEXT_SIZE];
    zvxIdText(&a, 'x', t);
    zvxIdRelease(&a);
    testing::internal::CaptureStderr();
    EXPECT_EQ(IdToPtr(t, 'x'), nullptr);
    EXPECT_NE(testing::internal::GetCapturedStderr(), "");
    // A new text of the same object is a new handle.
    char t2[ZVX_ID_TEXT_SIZE];
    zvxIdText(&a, 'x', t2);
    // The old text must stay dead even when the same address is registered again, hence a fresh
    // handle.
    EXPECT_STRNE(t, t2);
    EXPECT_EQ(IdToPtr(t2, 'x'), &a);
}

}  // namespace

// Archive set-up walks over type descriptors, the value-buffer readers and leaf offsets.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "types/type_desc.h"
#include "zvx/format/zvx_value_class.h"
#include "zvx/writer/zvx_tdarch.h"

namespace {

// Runs zvxTdWalk over type descriptors built by hand and compares the slots and groups it reports
// with expected lists. Types builds and owns the descriptors, walk passes onSlot and onGroup to
// the walker, and both append to the Walk handed through the user pointer. Descriptors point into
// storage held by Types, so a test's Types must outlive its walks. The last tests call the item
// sizes, value readers and byte offsets directly.
struct Slot {
    int kind;
    int32_t slot;
    uint64_t value;
    uint32_t flags;
    bool operator==(const Slot& o) const
    {
        return kind == o.kind && slot == o.slot && value == o.value && flags == o.flags;
    }
};

// Lets gtest print slots when a comparison fails; it is found through Slot's namespace, so it must
// stay beside it.
std::ostream& operator<<(std::ostream& os, const Slot& s)
{
    return os << "{" << zvxArchKindShortName(s.kind) << " @" << s.slot << " =" << s.value << " f" << s.flags
              << "}";
}

struct Group {
    int32_t slot, count;
    bool operator==(const Group& o) const { return slot == o.slot && count == o.count; }
};

struct Walk {
    std::vector<Slot> slots;
    std::vector<Group> groups;
    int32_t setup = 0;
};

// Reads eight bytes whatever the kind, so the expected values are the widened ones, such as 0xbeef
// for a 16-bit vector. memcpy asks no alignment of value.
int32_t onSlot(int kind, int32_t slot, const void* value, void* user, uint32_t flags)
{
    uint64_t v;
    std::memcpy(&v, value, 8);
    static_cast<Walk*>(user)->slots.push_back({kind, slot, v, flags});
    return 1;
}

int32_t onGroup(int32_t slot, int32_t count, void* user)
{
    static_cast<Walk*>(user)->groups.push_back({slot, count});
    return 1;
}

Walk walk(const type_desc* t, const void* buffer, int mode = 0)
{
    Walk w;
    w.setup = zvxTdWalk(mode, t, buffer, onSlot, onGroup, &w);
    return w;
}

// Descriptors built by hand, kept alive for a test.
struct Types {
    // Deques, because descriptors keep pointers to earlier elements: appending to a deque leaves
    // those in place, while a growing vector would move them and leave the pointers dangling.
    std::deque<type_desc> all;
    std::deque<std::vector<td_member>> members;
    std::deque<std::vector<const char*>> literals;

    type_desc* make(int kind, int32_t size, uint32_t flags = 0)
    {
        all.emplace_back();
        type_desc* t = &all.back();
        t->kind = static_cast<int16_t>(kind);
        t->size = size;
        t->flags = flags;
        return t;
    }
    type_desc* integer(int32_t size = 4) { return make(TD_INTEGER, size, 1); }
    type_desc* enumeration(int high, const char* last = nullptr)
    {
        // high is inclusive: a bound of 255 still fits one byte, 256 takes four, and the literal
        // table gets high + 1 entries.
        type_desc* t = make(TD_ENUM, high >= 256 ? 4 : 1, 1);
        literals.emplace_back(static_cast<size_t>(high + 1), "lit");
        // Stores the pointer, not the text, so the caller's string must live as long as the
        // descriptor is used.
        if (last)
            literals.back().back() = last;
        t->u.literals = literals.back().data();
        t->left.i = t->low.i = 0;
        t->right.i = t->high.i = high;
        return t;
    }
    type_desc* record(std::vector<std::pair<int32_t, type_desc*>> ms, int32_t size, int kind = TD_RECORD,
                      uint8_t sub = 0)
    {
        type_desc* t = make(kind, size, 1);
        t->sub_flags = sub;
        members.emplace_back();
        for (auto& [off, type] : ms)
            members.back().push_back(td_member{"m", off, type, 0, 0});
        // Taken once all members are in, since push_back may move the vector's storage.
        t->u.members = members.back().data();
        t->left.w[0] = static_cast<uint32_t>(members.back().size());
        return t;
    }
    type_desc* array(type_desc* elem, int32_t low, int32_t high)
    {
        // Computed in 64 bits so that wide bounds cannot overflow. Bounds 1 and 3 give n = 3, and
        // 0 and -1 give n = 0, an empty array of size 0.
        const int64_t n = int64_t{high} - low + 1;
        type_desc* t = make(TD_ARRAY, n > 0 ? static_cast<int32_t>(n * elem->size) : 0, 1);
        t->u.elem = elem;
        t->low.i = t->left.i = low;
        t->high.i = t->right.i = high;
        t->dir = 1;
        return t;
    }
};

constexpr int K_EVENT = ZVX_ARCH_KIND_EVENT, K_VAL8 = ZVX_ARCH_KIND_VAL8, K_VAL32 = ZVX_ARCH_KIND_VAL32,
              K_VAL64 = ZVX_ARCH_KIND_VAL64, K_ENUM4 = ZVX_ARCH_KIND_ENUM4, K_ENUM8 = ZVX_ARCH_KIND_ENUM8,
              K_INT32 = ZVX_ARCH_KIND_INT32, K_INT64 = ZVX_ARCH_KIND_INT64, K_UINT32 = ZVX_ARCH_KIND_UINT32,
              K_MEM8 = ZVX_ARCH_KIND_MEM8, K_NET = ZVX_ARCH_KIND_NET, K_REG32 = ZVX_ARCH_KIND_REG32,
              K_UINT8 = ZVX_ARCH_KIND_UINT8, K_INT8 = ZVX_ARCH_KIND_INT8;

TEST(ZvxTdArch, EnumerationsChooseTheirKindByHighBound)
{
    Types ty;
    struct Case {
        int high;
        int kind;
    };
    // The pairs 15/16 and 255/256 stand on each side of the two limits where the kind changes.
    for (const Case& c : {Case{15, K_ENUM4}, Case{16, K_ENUM8}, Case{255, K_ENUM8}, Case{256, K_UINT32}}) {
        const Walk w = walk(ty.enumeration(c.high), nullptr);
        ASSERT_EQ(w.slots.size(), 1u) << c.high;
        EXPECT_EQ(w.slots[0].kind, c.kind) << c.high;
    }
}

TEST(ZvxTdArch, MarkerLiteralsAddTheirSlots)
{
    Types ty;
    // The writer's enumerations hold copies of the marker texts: compared by text.
    const std::string assertion = td_reserved_assertion_literal;
    const std::string coverage = td_reserved_func_cov_literal;
    const Walk a = walk(ty.enumeration(3, assertion.c_str()), nullptr);
    EXPECT_EQ(a.slots, (std::vector<Slot>{{K_ENUM4, 0, 0, 0}, {K_VAL32, 1, 0, 0}, {K_VAL64, 2, 0, 0}}));
    const Walk c = walk(ty.enumeration(3, coverage.c_str()), nullptr);
    EXPECT_EQ(c.slots, (std::vector<Slot>{{K_ENUM4, 0, 0, 0}, {K_INT32, 1, 0, 0}}));

    type_desc* rep = ty.enumeration(40, td_reserved_replicator_literal);
    // Edits the table rep already points to; back() is rep's only because it was the last
    // enumeration made. The text has three top-level words, {b c} being one, and four VAL32 slots
    // are expected after the enumeration's own. With an unbalanced brace the count is 0.
    ty.literals.back()[33] = "a {b c} d";
    const Walk r = walk(rep, nullptr);
    ASSERT_EQ(r.slots.size(), 5u);
    EXPECT_EQ(r.slots[0].kind, K_ENUM8);
    for (size_t i = 1; i < 5; ++i)
        EXPECT_EQ(r.slots[i].kind, K_VAL32);
    ty.literals.back()[33] = "{unbalanced";
    EXPECT_EQ(zvxTdReplicatorCount(rep), 0);
}

TEST(ZvxTdArch, VectorsAndValuesComeFromTheBuffer)
{
    Types ty;
    type_desc* reg2 = ty.make(TD_REG, 2, 1);
    reg2->width = 16;
    const uint16_t v16 = 0xbeef;
    EXPECT_EQ(walk(reg2, &v16).slots, (std::vector<Slot>{{K_UINT32, 0, 0xbeef, 0}}));

    // 40 bits need two pairs of 32-bit words, 16 bytes in all, which is why the integer lies at
    // offset 16. The expected pair values, such as 0x0000000200000001 for the words 1 and 2,
    // assume a little-endian host.
    type_desc* reg40 = ty.make(TD_REG, 16, 1);
    reg40->width = 40;
    const uint32_t words[5] = {1, 2, 3, 4, 0x77};
    type_desc* rec = ty.record({{0, reg40}, {16, ty.integer()}}, 20);
    const Walk w = walk(rec, words);
    // Two REG32 slots (a then b word each), then the integer after 16 bytes.
    EXPECT_EQ(w.slots, (std::vector<Slot>{{K_REG32, 0, 0x0000000200000001, 0},
                                          {K_REG32, 1, 0x0000000400000003, 0},
                                          {K_INT32, 2, 0x77, 0}}));
    // Without a buffer every value is 0.
    for (const Slot& s : walk(rec, nullptr).slots)
        EXPECT_EQ(s.value, 0u);
}

TEST(ZvxTdArch, CScalarsBySize)
{
    Types ty;
    struct Case {
        int32_t size;
        uint32_t flags;
        int kind;
        uint64_t value;
    };
    const unsigned char bytes[8] = {0xfe, 0xff, 0xff, 0xff, 0, 0, 0, 0};
    // All cases read the same bytes. Two signed bytes fe ff widen to 32 bits as 0xfffffffe, and
    // with 0x80 added to the flags they stay 0xfffe. One signed byte stays 0xfe, and eight bytes
    // give 0xfffffffe because the upper four are zero.
    for (const Case& c : {Case{1, 0x101, K_INT8, 0xfe}, Case{1, 0x181, K_UINT8, 0xfe},
                          Case{2, 0x101, K_INT32, 0xfffffffe}, Case{2, 0x181, K_UINT32, 0xfffe},
                          Case{8, 0x101, K_INT64, 0xfffffffe}, Case{4, 0x1, K_INT32, 0xfffffffe}}) {
        type_desc* t = ty.make(TD_INTEGER, c.size, c.flags);
        const Walk w = walk(t, bytes);
        ASSERT_EQ(w.slots.size(), 1u) << c.size << " " << c.flags;
        EXPECT_EQ(w.slots[0].kind, c.kind) << c.size << " " << c.flags;
        EXPECT_EQ(w.slots[0].value, c.value) << c.size << " " << c.flags;
    }
    // An odd size of a C integer takes no slot.
    EXPECT_TRUE(walk(ty.make(TD_INTEGER, 3, 0x101), bytes).slots.empty());
}

TEST(ZvxTdArch, UntaggedUnionMembersShareTheFirstSlot)
{
    Types ty;
    type_desc* times = ty.record(
        {{0, ty.make(TD_TIME, 8, 1)}, {8, ty.make(TD_TIME, 8, 1)}, {16, ty.make(TD_TIME, 8, 1)}}, 24);
    // Both members start at slot 0: the integer takes slot 0, the three times take 0 to 2. The
    // integer after the union therefore gets slot 3, and its flags are 0 where the union's slots
    // carry 4.
    type_desc* u = ty.record({{0, ty.integer()}, {0, times}}, 24, TD_RECORD, 0x1);
    type_desc* outer = ty.record({{0, u}, {24, ty.integer()}}, 28);
    const Walk w = walk(outer, nullptr);
    EXPECT_EQ(w.setup, 4);  // the union counts as its largest member
    EXPECT_EQ(w.slots, (std::vector<Slot>{{K_INT32, 0, 0, 4},
                                          {K_INT64, 0, 0, 4},
                                          {K_INT64, 1, 0, 4},
                                          {K_INT64, 2, 0, 4},
                                          {K_INT32, 3, 0, 0}}));
}

TEST(ZvxTdArch, TaggedUnionWalksItsTagMember)
{
    Types ty;
    type_desc* u =
        ty.record({{0, ty.integer()}, {0, ty.integer()}, {4, ty.make(TD_TIME, 8, 1)}}, 12, TD_RECORD, 0x3);
    u->left.w[0] = 2;  // two listed members; the tag follows them in the table
    const Walk w = walk(u, nullptr);
    ASSERT_EQ(w.slots.size(), 3u);
    // Only the third table entry is a time, so an INT64 here shows that the walk went past the
    // listed count of 2.
    EXPECT_EQ(w.slots[2].kind, K_INT64);
}

TEST(ZvxTdArch, FileTakesNoSlotUnlistedKindsLeaveTheirAnUnused)
{
    Types ty;
    type_desc* rec = ty.record(
        {{0, ty.make(TD_FILE, 8, 1)}, {8, ty.make(TD_MAPPED_ENUM, 1, 1)}, {9, ty.make(TD_NET, 1, 1)}}, 10);
    const Walk w = walk(rec, nullptr);
    // The file uses no number, the mapped enumeration uses up 0 without a callback, and the net
    // gets 1. The returned count leaves the skipped number out.
    EXPECT_EQ(w.slots, (std::vector<Slot>{{K_NET, 1, 0, 0}}));
    EXPECT_EQ(w.setup, 1);
}

TEST(ZvxTdArch, EmptyArraysTakeAnEventSlotExceptInMode2)
{
    Types ty;
    type_desc* ints = ty.array(ty.integer(), 0, -1);
    EXPECT_EQ(walk(ints, nullptr, 0).slots, (std::vector<Slot>{{K_EVENT, 0, 0, 0}}));
    EXPECT_TRUE(walk(ints, nullptr, 2).slots.empty());
    // An empty array of these packed vectors gives no slot even in mode 0, unlike the empty
    // integer array above.
    type_desc* packed = ty.make(TD_REG, 1, 0x9);
    packed->width = 4;
    type_desc* vecs = ty.array(packed, 0, -1);
    EXPECT_TRUE(walk(vecs, nullptr, 0).slots.empty());
    // Elements follow one another in the buffer.
    type_desc* three = ty.array(ty.integer(), 1, 3);
    const int32_t vals[3] = {7, 8, 9};
    const Walk w = walk(three, vals);
    EXPECT_EQ(w.slots, (std::vector<Slot>{{K_INT32, 0, 7, 0}, {K_INT32, 1, 8, 0}, {K_INT32, 2, 9, 0}}));
}

TEST(ZvxTdArch, TransactionRecordsGeneraliseBySizeAndMakeOneGroup)
{
    Types ty;
    type_desc* inner = ty.record({{0, ty.make(TD_NET, 1, 1)}}, 1, TD_TR_ATTR);
    type_desc* reg = ty.make(TD_REG, 16, 1);
    reg->width = 40;
    // The kinds follow the sizes: the 8-byte event becomes VAL64 and the 1-byte net VAL8, while
    // the 40-bit vector keeps two REG32 slots. The nested record adds its slot to the outer group
    // and makes none of its own.
    type_desc* tr = ty.record({{0, ty.make(TD_EVENT, 8, 1)}, {8, inner}, {16, reg}}, 32, TD_TR_ATTR);
    const Walk w = walk(tr, nullptr);
    EXPECT_EQ(w.slots, (std::vector<Slot>{
                           {K_VAL64, 0, 0, 2}, {K_VAL8, 1, 0, 2}, {K_REG32, 2, 0, 2}, {K_REG32, 3, 0, 2}}));
    EXPECT_EQ(w.groups, (std::vector<Group>{{0, 4}}));
    EXPECT_EQ(count_archive_slots(tr), 4);
}

TEST(ZvxTdArch, SystemCItemSizes)
{
    const unsigned char items[][8] = {{0, 1}, {0, 2}, {0, 3}, {2, 3}, {0, 4}, {0, 0xff}};
    // Runs parallel to items. The third and fourth items share their second byte but expect 8 and
    // 2, so both bytes matter.
    const int sizes[] = {1, 4, 8, 2, 0, 0};
    for (size_t i = 0; i < 6; ++i)
        EXPECT_EQ(zvxScItemSize(items[i]), sizes[i]) << i;
}

TEST(ZvxTdArch, ValueReadersAdvanceTheOffset)
{
    const unsigned char b[16] = {1, 0, 0, 0, 0x78, 0x56, 0x34, 0x12, 9, 9, 9, 9, 9, 9, 9, 9};
    int32_t off = 4;
    // The bytes 78 56 34 12 are read least significant first, the reverse of the record stream.
    // The span read next is a pointer into b, not a copy.
    EXPECT_EQ(zvxValueReadU32(b, &off), 0x12345678u);
    EXPECT_EQ(off, 8);
    const unsigned char* span = zvxValueReadSpan8(b, &off);
    EXPECT_EQ(span, b + 8);
    EXPECT_EQ(off, 16);
    off = 0;
    EXPECT_EQ(zvxValueReadS8(b, &off), 1);
    EXPECT_EQ(off, 1);
}

TEST(ZvxTdArch, LeafByteOffsets)
{
    Types ty;
    type_desc* four = ty.array(ty.integer(), 0, 3);
    EXPECT_EQ(zvxiGetByteOffset(four, 3, nullptr), 12);
    type_desc* rec = ty.record({{0, ty.integer()}, {8, ty.make(TD_TIME, 8, 1)}}, 16);
    EXPECT_EQ(zvxiGetByteOffset(rec, 1, nullptr), 8);
    // A descending array of packed elements counts from the other end.
    type_desc* packed = ty.make(TD_REG, 1, 0x9);
    packed->width = 4;
    type_desc* down = ty.array(packed, 0, 3);
    // Changed after array() has set 1. The four elements take one byte each, so leaf 0 lies at
    // byte 3.
    down->dir = -1;
    EXPECT_EQ(zvxiGetByteOffset(down, 0, nullptr), 3);
}

}  // namespace

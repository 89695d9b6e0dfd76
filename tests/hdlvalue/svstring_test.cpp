// String values: buffers and their sizes, copy-on-write, comparison, appends,
// concatenation, replication, and the type library's operations through the table.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "base/pool.h"
#include "base/pool_named.h"
#include "hdlvalue/hdlvalue_ops.h"
#include "hdlvalue/svstring.h"
#include "hv_test_support.h"
#include "types/hdl_value_ops.h"
#include "types/type_desc.h"

namespace {

using hvtest::Recorder;

// Counts the sim pool's blocks and answers its usable size as the size asked for, so
// capacities follow the rules exactly.
class CountingSimPool {
public:
    // The hooks are plain functions in the global PoolOps table and find their object through
    // self(), so just one counter may live at a time. A second one would take over the pointer,
    // and its destructor would clear it while the first one's hooks are back in the table.
    CountingSimPool()
    {
        self() = this;
        // The whole table is saved, because the hooks forward to it and the destructor puts it
        // back in one piece.
        saved_ = PoolOps;
        sim_ = SimPoolGet();
        PoolOps.alloc = &alloc;
        PoolOps.realloc = &realloc;
        PoolOps.free = &free;
        PoolOps.query = &query;
    }
    ~CountingSimPool()
    {
        // The table goes back before the pointer is cleared: a hook that ran with a null self()
        // would crash.
        PoolOps = saved_;
        self() = nullptr;
    }
    int allocs = 0, reallocs = 0, frees = 0;
    std::vector<size_t> sizes;  // every size asked for, in order
    // Blocks still held, with the size asked for. Tests release their values and then expect this
    // map to be empty, which is their leak check.
    std::map<void*, size_t> live;

private:
    static CountingSimPool*& self()
    {
        static CountingSimPool* p = nullptr;
        return p;
    }
    static void* alloc(Pool pool, size_t size)
    {
        auto* s = self();
        // The real allocator does the work for each pool, so a block stays valid after the hooks
        // are gone. Only calls for the sim pool are counted.
        void* b = s->saved_.alloc(pool, size);
        if (pool == s->sim_) {
            ++s->allocs;
            s->sizes.push_back(size);
            s->live[b] = size;
        }
        return b;
    }
    static void* realloc(Pool pool, void* block, size_t size)
    {
        auto* s = self();
        void* b = s->saved_.realloc(pool, block, size);
        if (pool == s->sim_) {
            ++s->reallocs;
            s->sizes.push_back(size);
            // The old address is erased before the new one is stored. If the block did not move,
            // this just replaces its size; if it moved, no stale entry remains to spoil the leak
            // check.
            s->live.erase(block);
            s->live[b] = size;
        }
        return b;
    }
    static void free(Pool pool, void* block)
    {
        auto* s = self();
        if (pool == s->sim_) {
            ++s->frees;
            s->live.erase(block);
        }
        // Blocks of other pools are passed through uncounted, and a sim block leaves the map
        // before its memory is handed back.
        s->saved_.free(pool, block);
    }
    static uint64_t query(Pool pool, void* block, int what)
    {
        auto* s = self();
        // Code 2 asks for the usable size. The count() test comes first because operator[] would
        // insert an entry for an unknown block, and live would then never become empty.
        if (pool == s->sim_ && what == 2 && s->live.count(block))
            return s->live[block];
        return s->saved_.query(pool, block, what);
    }
    PoolOpsTable saved_;
    Pool sim_ = nullptr;
};

std::string text(const SvString& v)
{
    // Built from the stored length, not from the terminator, so embedded NULs survive. A null
    // value reads as an empty string.
    return v ? std::string(svstring_chars(v), static_cast<size_t>(v->length)) : std::string();
}

// The other fields stay zero, which is enough for the string kinds: their text is found through
// the operand's data pointer, not through bounds or sizes.
type_desc kind_td(int kind)
{
    type_desc td{};
    td.kind = static_cast<int16_t>(kind);
    return td;
}

// Three values that a test may fill, share or leave null. TearDown releases each of them, also
// after a test has released it itself, so a release must leave the handle fit for another one.
class SvStringTest : public ::testing::Test {
protected:
    void SetUp() override { hdlvalue_register_ops(); }
    void TearDown() override
    {
        for (SvString* v : {&a, &b, &c})
            svstring_release(v);
    }
    SvString a = nullptr, b = nullptr, c = nullptr;
};

// --- buffers and sizes -----------------------------------------------------------------

TEST_F(SvStringTest, BufferSizesFollowTheGrowthAndShrinkRules)
{
    // Declared before the first string call so that each block of the test is seen. It dies at the
    // end of the body, ahead of TearDown, so the values are released by hand before the leak
    // check.
    CountingSimPool pool;
    SvStringBuf* buf = svstring_alloc(&a, 10);
    ASSERT_NE(buf, nullptr);
    EXPECT_EQ(pool.sizes.back(), 22u);  // n + 12
    // The capacity is the usable block size less 12: 22 - 12 = 10 here, and 57 - 12 = 45 after the
    // growth below.
    EXPECT_EQ(svstring_capacity(&a), 10);
    EXPECT_EQ(buf->count, 1);
    svstring_fill_buffer(buf, "0123456789", 10);
    // Growth adds one eighth of slack: 40 + 12 + 41 / 8.
    svstring_append_bytes(&a, "abcdefghijklmnopqrstuvwxyz0123", 30);
    EXPECT_EQ(pool.sizes.back(), 57u);
    EXPECT_EQ(svstring_capacity(&a), 45);
    EXPECT_EQ(text(a), "0123456789abcdefghijklmnopqrstuvwxyz0123");
    // Shrink only below half of the capacity: 22 + 1 < 46 / 2 is false, 21 + 1 < 23 true.
    int reallocs = pool.reallocs;
    svstring_set_length(&a, 22);
    EXPECT_EQ(pool.reallocs, reallocs);
    svstring_set_length(&a, 21);
    EXPECT_EQ(pool.reallocs, reallocs + 1);
    // A shrink asks for the exact size, 21 + 12 = 33, without the slack that growth adds.
    EXPECT_EQ(pool.sizes.back(), 33u);
    EXPECT_EQ(text(a), "0123456789abcdefghijk");
    // Small buffers never shrink (capacity + 1 must exceed 8).
    svstring_alloc(&b, 7);
    int before = pool.reallocs;
    // 1 + 1 is below half of 7 + 1, so the halving rule alone would shrink here; the minimum size
    // is what prevents it.
    svstring_set_length(&b, 1);
    EXPECT_EQ(pool.reallocs, before);
    svstring_release(&a);
    svstring_release(&b);
    EXPECT_TRUE(pool.live.empty());
}

TEST_F(SvStringTest, AccountingAndSmallOperations)
{
    CountingSimPool pool;
    // A null value has no block, and the size queries answer 0 for it instead of reading a header.
    EXPECT_EQ(svstring_block_usable(&a), 0);
    EXPECT_EQ(svstring_block_gross(&a), 0);
    EXPECT_EQ(svstring_capacity(&a), 0);
    svstring_assign(&a, "abc");
    EXPECT_EQ(svstring_block_usable(&a), 15);  // 3 + 12, as the pool reports it
    EXPECT_GE(svstring_block_gross(&a), 15);
    // Unlike an assignment of "", this gives a real buffer with length 0 and a terminator. Filling
    // it then sets the length along with the characters.
    SvStringBuf* buf = svstring_alloc_empty(&b, 6);
    EXPECT_EQ(buf->length, 0);
    EXPECT_EQ(svstring_chars(buf)[0], '\0');
    svstring_fill_buffer(buf, "xyz", 3);
    EXPECT_EQ(text(b), "xyz");
    svstring_fill_buffer(nullptr, "xyz", 3);  // ignored
    // svstring_alloc keeps a private buffer (length cut to n) and drops a shared one.
    EXPECT_EQ(svstring_alloc(&b, 2), buf);
    EXPECT_EQ(b->length, 2);
    svstring_copy(&c, &a);
    SvStringBuf* shared = a;
    // The buffer is shared with a, so c gives up its reference and gets a new block. The count
    // falls from 2 to 1 and a keeps its text.
    EXPECT_NE(svstring_alloc(&c, 5), shared);
    EXPECT_EQ(shared->count, 1);
    EXPECT_EQ(text(a), "abc");
    // A request for 0 characters releases the value and leaves it null, so callers must expect a
    // null result that is not a failure.
    EXPECT_EQ(svstring_alloc(&c, 0), nullptr);
    EXPECT_EQ(c, nullptr);
    // make_unique with a capacity below the length keeps that many characters.
    svstring_copy(&c, &a);
    // c shares a's buffer again at this point, so the cut to two characters has to happen in a
    // copy.
    SvStringBuf* unique = svstring_make_unique(&c, 2);
    EXPECT_EQ(unique->length, 2);
    EXPECT_EQ(text(c), "ab");
    EXPECT_EQ(text(a), "abc");
    svstring_nop();
    for (SvString* v : {&a, &b, &c})
        svstring_release(v);
    EXPECT_TRUE(pool.live.empty());
}

// Covers the reference count: a copy only raises it, and the first change through one handle
// splits the buffer. What is left in a, b and c is released by TearDown through the restored pool
// table, which works because the hooks took their blocks from the real pool.
TEST_F(SvStringTest, AssignmentSharesAndChangesCopy)
{
    CountingSimPool pool;
    svstring_assign(&a, "hello");
    svstring_copy(&b, &a);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->count, 2);
    // One allocation serves both values until one of them changes.
    EXPECT_EQ(pool.allocs, 1);
    // The writer moves to its own copy and gives back its reference, so both counts end at 1.
    svstring_set_char(&b, 0, 'j');
    EXPECT_EQ(text(a), "hello");
    EXPECT_EQ(text(b), "jello");
    EXPECT_EQ(a->count, 1);
    EXPECT_EQ(b->count, 1);
    // Self-assignment keeps text and count.
    svstring_copy(&a, &a);
    EXPECT_EQ(text(a), "hello");
    EXPECT_EQ(a->count, 1);
    // Assigning a value that already shares the buffer keeps both.
    svstring_copy(&c, &a);
    svstring_copy(&c, &a);
    // The second copy must not count the same holder twice: a and c make 2, not 3.
    EXPECT_EQ(a->count, 2);
    // An empty source (no buffer, or an empty text) empties the target.
    SvString empty = nullptr;
    // c drops its reference and becomes null, so the count of a returns to 1.
    svstring_copy(&c, &empty);
    EXPECT_EQ(c, nullptr);
    EXPECT_EQ(a->count, 1);
}

TEST_F(SvStringTest, UnsharedSourceIsCopiedNotShared)
{
    svstring_assign(&a, "abc");
    // Marks the buffer as belonging to this value alone. The count field then holds a marker
    // instead of a number of holders, so a copy has to duplicate the text.
    svstring_make_private(&a);
    EXPECT_EQ(a->count, SVSTRING_UNSHARED);
    svstring_copy(&b, &a);
    EXPECT_NE(a, b);
    svstring_set_char(&b, 1, 'X');
    EXPECT_EQ(text(a), "abc");
    EXPECT_EQ(text(b), "aXc");
}

TEST_F(SvStringTest, StaticBufferIsNeverCountedOrFreed)
{
    // Room for the header plus "abc" and its terminator, aligned because the bytes are used as an
    // SvStringBuf.
    alignas(8) char storage[sizeof(SvStringBuf) + 8] = {};
    auto* fixed = reinterpret_cast<SvStringBuf*>(storage);
    fixed->count = SVSTRING_STATIC;
    fixed->length = 3;
    std::memcpy(svstring_chars(fixed), "abc", 4);
    a = fixed;
    svstring_copy(&b, &a);
    // The pointer is shared but the marker in count stays as it is, since a static buffer has no
    // number of holders to keep.
    EXPECT_EQ(b, fixed);
    EXPECT_EQ(fixed->count, SVSTRING_STATIC);
    // No pool block lies behind this buffer, so its length is its capacity, even though the
    // storage has spare bytes.
    EXPECT_EQ(svstring_capacity(&a), 3);
    svstring_resize(&b, 0);
    EXPECT_EQ(b, nullptr);
    svstring_append_bytes(&a, "d", 1);  // a change copies first
    // After this step neither a nor b points at the local storage. That matters because TearDown
    // releases both after the storage has gone out of scope.
    EXPECT_NE(a, fixed);
    EXPECT_EQ(text(a), "abcd");
    EXPECT_EQ(fixed->count, SVSTRING_STATIC);
    EXPECT_STREQ(svstring_chars(fixed), "abc");
}

TEST_F(SvStringTest, CheckReportsInconsistentBuffersAndGoesOn)
{
    svstring_assign(&a, "x");
    // Counts of 1, -1 and -2 pass while 0 and -3 are reported. A length of 0 also needs a NUL as
    // the first character, so {1, 0, 'x'} is bad although its count is fine.
    struct Case {
        int32_t count, length;
        char first;
        bool bad;
    };
    const Case cases[] = {
        {1, 1, 'x', false}, {-1, 1, 'x', false}, {-2, 1, 'x', false}, {1, 0, '\0', false},
        {0, 1, 'x', true},  {-3, 1, 'x', true},  {1, 0, 'x', true},
    };
    for (const Case& k : cases) {
        // A new recorder for each case keeps the reports of one case out of the next.
        Recorder rec;
        a->count = k.count;
        a->length = k.length;
        svstring_chars(a)[0] = k.first;
        svstring_check(&a);
        EXPECT_EQ(rec.numbers, k.bad ? std::vector<int>{191} : std::vector<int>{})
            << k.count << " " << k.length;
    }
    // The last case leaves length 0 in front of an 'x'. The header is made consistent again before
    // TearDown releases the buffer.
    a->count = 1;
    a->length = 1;
    svstring_chars(a)[0] = 'x';
}

// --- comparisons -----------------------------------------------------------------------

TEST_F(SvStringTest, Comparisons)
{
    // An empty text with a buffer and a null value must compare equal in both directions, although
    // only one of them has characters to read.
    SvString empty_text = nullptr;
    svstring_alloc_empty(&empty_text, 4);
    svstring_assign(&a, "a");
    svstring_assign(&b, "ab");
    SvString none = nullptr;
    EXPECT_EQ(svstring_compare(&none, &empty_text), 0);
    EXPECT_EQ(svstring_compare(&empty_text, &none), 0);
    EXPECT_EQ(svstring_compare(&none, &a), -1);
    EXPECT_EQ(svstring_compare(&a, &none), 1);
    EXPECT_EQ(svstring_compare(&a, &b), -1);
    EXPECT_EQ(svstring_compare(&b, &a), 1);
    EXPECT_EQ(svstring_compare(&a, &a), 0);
    svstring_assign(&c, "\xff");
    // As a signed char 0xff would be -1 and sort before 'a'; compared as unsigned it is 255 and
    // sorts after it.
    EXPECT_EQ(svstring_compare(&c, &b), 1);  // unsigned bytes

    // Each case is compared with b, which holds "ab". Equal leading bytes leave the decision to
    // the length, so "abc" gives -1 and "a" gives 1. A null pointer counts as empty whatever n
    // says, hence 1 for {nullptr, 5}.
    struct Case {
        const char* bytes;
        int32_t n;
        int want;
    };
    const Case cases[] = {
        {"abc", 3, -1}, {"a", 1, 1},     {"ab", 2, 0},    {"ac", 2, -1},
        {"", 0, 1},     {"ab\0", 3, -1}, {nullptr, 5, 1},
    };
    for (const Case& k : cases)
        EXPECT_EQ(svstring_compare_bytes(&b, k.bytes, k.n), k.want) << k.n;
    EXPECT_EQ(svstring_compare_bytes(&none, "", 0), 0);
    EXPECT_EQ(svstring_compare_bytes(&none, "a", 1), -1);
    // Embedded NULs take part in the comparison.
    svstring_assign_n(&c, "ab", 4);
    // The value was padded to four characters with NULs. The next check differs only in the fourth
    // byte, which a comparison that stopped at the first NUL would miss.
    EXPECT_EQ(svstring_compare_bytes(&c, "ab\0\0", 4), 0);
    EXPECT_EQ(svstring_compare_bytes(&c, "ab\0\1", 4), -1);
    EXPECT_EQ(svstring_compare_text(&b, "ab"), 0);
    EXPECT_EQ(svstring_compare_text(&b, nullptr), 1);
    // A local value, so TearDown does not release it.
    svstring_release(&empty_text);
}

// --- appends ---------------------------------------------------------------------------

TEST_F(SvStringTest, SelfAppendReadsFromTheMovedBuffer)
{
    // Six doublings take 8 characters to 512, so the buffer has to grow while it is also the
    // source. A source address taken before the growth would point into the old block.
    svstring_assign(&a, "abcdefgh");
    for (int i = 0; i < 6; ++i)
        svstring_append(&a, &a);
    std::string want = "abcdefgh";
    for (int i = 0; i < 6; ++i)
        want += want;
    EXPECT_EQ(text(a), want);
    // From the middle of its own text, also when shared (the copy moves).
    svstring_assign(&b, "xyz");
    svstring_copy(&c, &b);
    // The source is "yz" inside the target's own text, and the buffer is shared with c, so the
    // append both copies and reads from itself.
    svstring_append_bytes(&b, svstring_chars(b) + 1, 2);
    EXPECT_EQ(text(b), "xyzyz");
    EXPECT_EQ(text(c), "xyz");
    svstring_append_prefix(&c, &b, 2);
    EXPECT_EQ(text(c), "xyzxy");
    // A count beyond the source's length is cut to it: b holds 5 characters, so "xyzyz" is added
    // and not 100 bytes.
    svstring_append_prefix(&c, &b, 100);
    EXPECT_EQ(text(c), "xyzxyxyzyz");
}

TEST_F(SvStringTest, AppendBeyondInt32LeavesTheTargetAlone)
{
    Recorder rec;
    svstring_assign(&a, "ab");
    svstring_append_bytes(&a, "abc", 3);
    EXPECT_EQ(text(a), "ababc");
    SvStringBuf* real = a;
    int32_t saved = real->length;
    // Only the length field is faked, so no huge block is needed: INT32_MAX - 1 plus 2 is one more
    // than an int32 holds. The true length must be back before the text is read or the buffer
    // released.
    real->length = INT32_MAX - 1;
    svstring_append_bytes(&a, "xy", 2);
    real->length = saved;
    // The same pointer shows that the overflow was found before any reallocation.
    EXPECT_EQ(a, real);
    EXPECT_EQ(text(a), "ababc");
    EXPECT_EQ(rec.numbers, std::vector<int>{191});
}

// --- concatenation ---------------------------------------------------------------------

TEST_F(SvStringTest, ConcatenationOfOperandKinds)
{
    // The descriptor tells how the operand's data is read: a pointer to a value for TD_STRING, the
    // characters themselves for TD_STRING_LIT. The TD_KIND41 operand has null data and adds
    // nothing.
    type_desc str = kind_td(TD_STRING), lit = kind_td(TD_STRING_LIT), k41 = kind_td(TD_KIND41);
    type_desc w32 = hvtest::bit(32);
    w32.flags |= TDF_PACKED;
    uint32_t word = 0x00410042;  // bytes from the top: 0, 'A', 0, 'B'
    type_desc r16 = hvtest::reg(16);
    r16.flags |= TDF_PACKED;
    // The low byte 0x44 has all its bits marked in the second word. They count as 0, and a zero
    // byte writes no character.
    uint32_t xz[2] = {0x4344, 0x00FF};  // low byte unknown: only 'C'
    svstring_assign(&b, "<");
    const svstring_operand ops[] = {
        {&str, &b}, {&lit, "-"}, {&k41, nullptr}, {&w32, &word}, {&r16, xz}, {&lit, ""},
    };
    // The result tells whether the target changed. The text is "<", "-", nothing, "AB", "C" and
    // nothing, in operand order.
    EXPECT_EQ(svstring_concat(&a, 6, ops), 1);
    EXPECT_EQ(text(a), "<-ABC");
    // An empty target and operands that write nothing: unchanged, no buffer.
    svstring_release(&a);
    const svstring_operand nothing[] = {{&lit, ""}, {&k41, nullptr}};
    EXPECT_EQ(svstring_concat(&a, 2, nothing), 0);
    EXPECT_EQ(a, nullptr);
    // A non-empty target emptied by a total of 0: changed, no buffer, no write.
    svstring_assign(&a, "old");
    EXPECT_EQ(svstring_concat(&a, 2, nothing), 1);
    EXPECT_EQ(a, nullptr);
}

TEST_F(SvStringTest, ConcatenationWithTheTargetAsOperand)
{
    type_desc str = kind_td(TD_STRING), lit = kind_td(TD_STRING_LIT);
    svstring_assign(&a, "ab");
    svstring_copy(&c, &a);  // shared: the target's change must not show through c
    // The target as first operand keeps its text and the rest is appended. Its second mention must
    // still mean the original "ab".
    const svstring_operand twice[] = {{&str, &a}, {&str, &a}};
    EXPECT_EQ(svstring_concat(&a, 2, twice), 1);
    EXPECT_EQ(text(a), "abab");
    EXPECT_EQ(text(c), "ab");
    // The last operand has to give the four characters a held at the start, not the "abab-" built
    // so far.
    const svstring_operand thrice[] = {{&str, &a}, {&lit, "-"}, {&str, &a}};
    svstring_concat(&a, 3, thrice);
    EXPECT_EQ(text(a), "abab-abab");
    // The target only as a later operand: message 191 and nothing for it.
    Recorder rec;
    svstring_assign(&b, "q");
    const svstring_operand later[] = {{&lit, "z"}, {&str, &b}};
    EXPECT_EQ(svstring_concat(&b, 2, later), 1);
    EXPECT_EQ(text(b), "z");
    EXPECT_EQ(rec.numbers, std::vector<int>{191});
}

TEST_F(SvStringTest, ConcatenationOfByteArrays)
{
    type_desc elem = hvtest::compact(TD_BIT, 8);
    // The array operands below are read as one byte per element, so the rest of the test makes
    // sense only for a one-byte element type.
    ASSERT_EQ(elem.size, 1);
    type_desc fixed{};
    fixed.kind = TD_ARRAY;
    fixed.flags = TDF_VALID;
    fixed.size = 3;
    fixed.dir = -1;
    fixed.high.i = 2;
    fixed.low.i = 0;
    fixed.u.elem = &elem;
    const uint8_t bytes[3] = {'x', 'y', 'z'};
    type_desc dyn = fixed;
    dyn.flags = TDF_VALID | TDF_DYNAMIC;
    // The handle's length of 2 decides for a dynamic array, not the bounds copied from fixed, so
    // it gives "xy".
    vl_dyn_handle handle{const_cast<uint8_t*>(bytes), 2};
    type_desc packed = fixed;
    packed.flags = TDF_VALID | TDF_PACKED;
    svstring_assign(&a, "old");
    const svstring_operand ops[] = {{&fixed, bytes}, {&dyn, &handle}, {&packed, bytes}};
    // Arrays alone leave the changed flag where the target put it (non-empty: 1).
    EXPECT_EQ(svstring_concat(&a, 3, ops), 1);
    // "xyz" from the fixed array and "xy" from the dynamic one. The packed array has operand
    // length 0 and adds nothing.
    EXPECT_EQ(text(a), "xyzxy");
    fixed.sub_flags = 0x10;  // descending and numbered from the low bound: last first
    svstring_release(&a);
    // The operand refers to fixed by address, so the changed flag is seen here. The result is 0
    // although text was written, because the target started empty.
    EXPECT_EQ(svstring_concat(&a, 1, ops), 0);
    EXPECT_EQ(text(a), "zyx");
    EXPECT_EQ(svstring_operand_length(bytes, &packed), 0);
}

TEST_F(SvStringTest, IntegralOperandsToCharacters)
{
    // Digits run from the top bit down. The first case splits into the bytes 0, 'A', 0, 'B', and
    // zero bytes are skipped. Seven digits form a partial top byte, 1000001 = 0x41 = 'A'.
    struct Case {
        const char* digits;
        int kind;
        const char* want;
    };
    const Case cases[] = {
        {"00000000010000010000000001000010", TD_BIT, "AB"},
        {"0100000101000010", TD_REG, "AB"},
        {"01000001x1000010", TD_REG, "AB"},  // the X bit counts 0
        {"0100000101zzzzzz", TD_REG, "A@"},  // Z bits give 0
        {"1000001", TD_REG, "A"},
        {"000000000", TD_BIT, ""},
    };
    for (const Case& k : cases) {
        uint32_t n = static_cast<uint32_t>(std::strlen(k.digits));
        type_desc td = k.kind == TD_BIT ? hvtest::bit(n) : hvtest::reg(n);
        td.flags |= TDF_PACKED;
        std::vector<uint32_t> v = k.kind == TD_BIT ? hvtest::two(k.digits) : hvtest::four(k.digits);
        char out[64];
        int32_t got = svstring_append_integral(out, v.data(), &td);
        EXPECT_EQ(std::string(out, static_cast<size_t>(got)), k.want) << k.digits;
        // The terminator follows the last character written, also when there is none, so the
        // caller's buffer needs one byte more than the characters.
        EXPECT_EQ(out[got], '\0');
    }
    // A one-byte two-state value writes its byte unless it is 0.
    type_desc byte = hvtest::compact(TD_BIT, 8);
    uint8_t one = 'Q', zero = 0;
    char out[4];
    EXPECT_EQ(svstring_append_integral(out, &one, &byte), 1);
    EXPECT_EQ(out[0], 'Q');
    EXPECT_EQ(svstring_append_integral(out, &zero, &byte), 0);
    // No packed bit: message 191, then converted anyway.
    Recorder rec;
    type_desc plain = hvtest::bit(16);
    // Cleared by hand so that the case does not depend on what the helper sets. The value 0x4142
    // still gives 'A' and 'B'.
    plain.flags &= ~uint32_t{TDF_PACKED};
    uint32_t w = 0x4142;
    EXPECT_EQ(svstring_append_integral(out, &w, &plain), 2);
    EXPECT_EQ(rec.numbers, std::vector<int>{191});
}

// --- replication -----------------------------------------------------------------------

TEST_F(SvStringTest, Replication)
{
    type_desc str = kind_td(TD_STRING), lit = kind_td(TD_STRING_LIT), reg = hvtest::reg(8);
    // The result is the new length, 5 * 2 = 10 in the first case. A count of 0 or an empty source
    // empties the target and gives 0, while a negative count gives -1 and changes nothing.
    struct Case {
        int32_t n;
        const char* source;
        int32_t result;
        const char* want;
    };
    const Case cases[] = {
        {5, "ab", 10, "ababababab"},
        {0, "ab", 0, ""},
        {-1, "ab", -1, "keep"},
        {7, "x", 7, "xxxxxxx"},
        {3, "", 0, ""},
        {1, "abc", 3, "abc"},
        {6, "abc", 18, "abcabcabcabcabcabc"},
    };
    for (const Case& k : cases) {
        // Starting from "keep" each time tells a target left alone apart from one that was
        // emptied.
        svstring_assign(&a, "keep");
        EXPECT_EQ(svstring_replicate(&a, k.n, k.source, &lit), k.result) << k.n << k.source;
        EXPECT_EQ(text(a), k.want);
    }
    svstring_assign(&a, "keep");
    // A missing type or one that is no string kind is refused with -1, and the target stays "keep"
    // for the step after.
    EXPECT_EQ(svstring_replicate(&a, 2, "ab", nullptr), -1);
    EXPECT_EQ(svstring_replicate(&a, 2, "ab", &reg), -1);
    // Itself, shared with another value.
    svstring_copy(&b, &a);
    // The source is the target itself, so its four characters must still be readable while 3 * 4 =
    // 12 are written. Sharing with b forces a new buffer as well.
    EXPECT_EQ(svstring_replicate(&a, 3, &a, &str), 12);
    EXPECT_EQ(text(a), "keepkeepkeep");
    EXPECT_EQ(text(b), "keep");
    // A total no int32 holds leaves the target unchanged (it used to wrap to 4).
    svstring_assign(&a, "keep");
    // 1073741825 * 4 is 4,294,967,300, which is 4 more than 2^32, so the total has to be checked
    // in a wider type or before multiplying.
    EXPECT_EQ(svstring_replicate(&a, 1073741825, "abcd", &lit), -1);
    EXPECT_EQ(text(a), "keep");
}

TEST_F(SvStringTest, LogicCharCodes)
{
    // The mapping depends on case: 'z' gives 2 but 'Z' gives 3, the same as 'x', 'X' and a NUL.
    const std::pair<int, int> cases[] = {{'0', 0}, {'1', 1}, {'z', 2}, {'Z', 3}, {'x', 3}, {'X', 3}, {0, 3}};
    for (auto [ch, code] : cases)
        EXPECT_EQ(svstring_logic_char_code(ch), code) << ch;
}

// --- the type library's operations through the table -------------------------------------

TEST_F(SvStringTest, TypeLibraryAssignAndResize)
{
    // Assigning an empty or a null text gives a null value, not a buffer of length 0.
    svstring_assign(&a, "");
    EXPECT_EQ(a, nullptr);
    svstring_assign(&a, nullptr);
    EXPECT_EQ(a, nullptr);
    // The count sets the length: the text ends after 3 characters and the other 2 become NUL. The
    // comparison of 6 bytes includes the terminator.
    svstring_assign_n(&a, "abc", 5);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->length, 5);
    EXPECT_EQ(std::memcmp(svstring_chars(a), "abc\0\0\0", 6), 0);
    svstring_assign_bytes(&a, "hello", 2);
    EXPECT_EQ(text(a), "he");
    // Resize to 0 of a shared value: the other keeps its text and a count of 1.
    svstring_assign(&a, "shared");
    svstring_copy(&b, &a);
    EXPECT_EQ(svstring_resize(&a, 0), nullptr);
    EXPECT_EQ(a, nullptr);
    EXPECT_EQ(text(b), "shared");
    EXPECT_EQ(b->count, 1);
    // Longer: the text kept, the new bytes zeroed, the length n.
    svstring_copy(&a, &b);
    SvStringBuf* buf = svstring_resize(&a, 9);
    EXPECT_NE(buf, b);
    EXPECT_EQ(buf->length, 9);
    // Ten bytes: 6 of text, 3 zeroed and the terminator.
    EXPECT_EQ(std::memcmp(svstring_chars(buf), "shared\0\0\0\0", 10), 0);
    EXPECT_EQ(text(b), "shared");
    // A negative length is ignored and the current buffer comes back.
    EXPECT_EQ(svstring_resize(&a, -1)->length, 9);
    svstring_resize(&a, 3);
    EXPECT_EQ(text(a), "sha");
    // Assigning the value's own text to it.
    svstring_assign(&a, svstring_chars(a) + 1);
    EXPECT_EQ(text(a), "ha");
    // The handle itself is allocated here, not just its text, so it must be given back with
    // svstring_free_handle rather than released like a, b and c.
    SvString* handle = svstring_new_text("made");
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(text(*handle), "made");
    svstring_free_handle(handle);
}

TEST_F(SvStringTest, TypeLibraryPutAndSetChar)
{
    svstring_assign(&a, "ab");
    svstring_copy(&b, &a);
    // Writing 2 characters at position 5 makes the length 7, with positions 2 to 4 as the gap. The
    // buffer is shared with b, so the change goes to a copy.
    svstring_put(&a, "XYZ", 5, 2);  // past the text: the gap is zeroed
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->length, 7);
    EXPECT_EQ(std::memcmp(svstring_chars(a), "ab\0\0\0XY\0", 8), 0);
    EXPECT_EQ(text(b), "ab");
    svstring_put(&a, "q", 1, 3);  // strncpy rules inside the text
    EXPECT_EQ(std::memcmp(svstring_chars(a), "aq\0\0", 5), 0);
    // The write covers positions 1 to 3 and the text now ends there, 1 + 3 = 4, so the old tail up
    // to 7 is cut off.
    EXPECT_EQ(a->length, 4);
    {
        Recorder rec;
        // INT32_MAX + 1 does not fit in an int32, and the next call has a negative position. Both
        // are reported and leave the text alone.
        svstring_put(&a, "x", INT32_MAX, 1);
        svstring_put(&a, "x", -1, 1);
        EXPECT_EQ(rec.numbers, (std::vector<int>{191, 191}));
        EXPECT_EQ(a->length, 4);
    }
    svstring_set_char(&b, 1, 'c');
    svstring_set_char(&b, 9, 'c');  // outside the text: ignored
    EXPECT_EQ(text(b), "ac");
}

TEST(HdlValueOps, EmptySlotsReport191)
{
    // Installing null fills the table with defaults that report 191 and return a neutral result,
    // such as null or 'X', instead of leaving null function pointers to be called.
    hdl_value_ops_install(nullptr);
    {
        Recorder rec;
        SvString v = nullptr;
        EXPECT_EQ(svstring_resize(&v, 4), nullptr);
        EXPECT_EQ(hdl_value_ops_get()->logicClassifyLiteral("'1'"), 'X');
        EXPECT_EQ(rec.numbers.size(), 4u);  // check, make_unique, set_length, classify
        for (int n : rec.numbers)
            EXPECT_EQ(n, 191);
    }
    // The table is global, so the real operations go back in before other tests run.
    hdlvalue_register_ops();
    EXPECT_EQ(hdl_value_ops_get()->svstring_alloc, &svstring_alloc);
    EXPECT_STREQ(hdl_value_ops_get()->vl_strength_text(0xd8), "St0");
}

}  // namespace

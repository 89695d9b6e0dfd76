// Dynamic values: buffer capacities, wrapped buffers, nested buffers, flat bytes per
// kind, associative key orders and deleted entries, deep copies, and a random round trip.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "hdlvalue/hdlvalue_ops.h"
#include "hdlvalue/svstring.h"
#include "types/tr_list.h"
#include "types/type_desc.h"
#include "zvx/reader/zvx_dynval.h"
#include "zvx/reader/zvx_sym_seams.h"
#include "types/td_services.h"

namespace {

// Builds dynamic values by hand (byte buffers, nested buffers, strings, associative arrays) and
// checks how the reader sizes, copies, walks, flattens and parses them. The fixture supplies type
// descriptors that point at one another. Its flat helper measures a value, writes it and returns
// the bytes as hex, so most format checks compare against a literal, while the random test parses
// that hex back and flattens the result again. Buffers count their length in bytes, not in
// elements. The values own heap blocks, so a test ends by releasing what it built, with the type
// deciding how deep the release goes.
std::string hexOf(const std::vector<unsigned char>& b, int64_t n)
{
    static const char* d = "0123456789abcdef";
    std::string s;
    for (int64_t i = 0; i < n; ++i) {
        s += d[b[static_cast<size_t>(i)] >> 4];
        s += d[b[static_cast<size_t>(i)] & 15];
    }
    return s;
}

// The descriptors refer to one another by address: qq to q32, aa32 to pair, qstr to str. They must
// therefore stay in place for the whole test. In a pair record elem is the type of the stored
// element and second the type of the key, so aastr has string keys and int elements.
struct DynTypes : ::testing::Test {
    type_desc q32{}, str{}, aa32{}, qstr{}, qq{}, reg64{}, reg4{}, qreg64{}, qreg4{}, aastr{};
    td_pair_rec pair{}, pairStr{};

    void SetUp() override
    {
        hdlvalue_register_ops();
        td_init_queue(&q32, td_builtin_sv_int(), -1);
        str.kind = TD_STRING;
        str.flags = TDF_VALID | TDF_DYNAMIC;
        str.size = 4;
        pair.elem = td_builtin_sv_int();
        pair.second = td_builtin_sv_int();
        aa32.kind = TD_ASSOC;
        aa32.flags = TDF_VALID | TDF_DYNAMIC;
        aa32.u.p = &pair;
        td_init_queue(&qstr, &str, -1);
        td_init_queue(&qq, &q32, -1);
        td_init_vector(&reg64, TD_REG, 0, 63, 0);
        td_init_verilog_vector(&reg4, TD_REG, 0, 3, 0);
        td_init_queue(&qreg64, &reg64, -1);
        td_init_queue(&qreg4, &reg4, -1);
        pairStr.elem = td_builtin_sv_int();
        pairStr.second = &str;
        // Copying aa32 also copies its pointer to pair, so u.p is replaced right after; without
        // that aastr would keep int keys.
        aastr = aa32;
        aastr.u.p = &pairStr;
    }

    // Measures first, then writes, and requires the write cursor to stop exactly at the measured
    // size, so each call also checks that the two passes agree. It uses EXPECT because the fatal
    // ASSERT forms need a function that returns void.
    std::string flat(const type_desc* t, void* v, int64_t* measured = nullptr)
    {
        const int64_t size = zvxDynFlatSize(t, v);
        if (measured)
            *measured = size;
        // The sixteen spare bytes keep the vector non-empty for a value that flattens to nothing,
        // and let a writer that runs slightly too far show up as a cursor mismatch.
        std::vector<unsigned char> out(static_cast<size_t>(size) + 16, 0xEE);
        int64_t cur = 0;
        EXPECT_EQ(zvxDynConvert(t, v, out.data(), &cur, ZVX_FLAT_WRITE), 0);
        EXPECT_EQ(cur, size);
        return hexOf(out, cur);
    }
};

// Starts from a fresh Init, so the caller passes a buffer that owns no block yet. The length
// handed on is in bytes: {1, 2, 3} gives 12. A failing ASSERT leaves this helper but not the test
// that called it.
void setInts(ZvxDynBuffer* b, std::vector<int32_t> v)
{
    zvxDynInit(b, 0, nullptr);
    ASSERT_EQ(zvxDynAssign(b, v.data(), static_cast<int32_t>(v.size() * 4)), 0);
}

std::vector<int32_t> ints(const ZvxDynBuffer* b)
{
    // A buffer without a block reads as an empty list, and the copy is skipped then because both
    // pointers may be null.
    std::vector<int32_t> v(b->data ? static_cast<size_t>(b->length / 4) : 0);
    if (!v.empty())
        std::memcpy(v.data(), b->data, v.size() * 4);
    return v;
}

TEST(ZvxDynBufferTest, CapacityRules)
{
    // The steps run on one shared buffer, so each expectation depends on the rows before it.
    // Length 20 gives 21 x 1.2 = 25.2, hence 25; length 25 still fits that block; 26 gives 27 x
    // 1.2 = 32.4, hence 32. After the Init with 0 there is no block, so length 4 counts as a first
    // allocation and gets 5.
    struct Step {
        bool init;
        int32_t length;
        int32_t wantLength;
        int32_t wantCapacity;
    };
    // First allocation n + 1, later ones (n + 1) x 1.2 truncated, shrinking keeps the block.
    const Step steps[] = {{true, 10, 10, 11},  {false, 20, 20, 25}, {false, 3, 3, 25}, {false, 25, 25, 25},
                          {false, 26, 26, 32}, {true, 0, 0, 0},     {false, 4, 4, 5}};
    ZvxDynBuffer b{};
    for (const Step& s : steps) {
        if (s.init) {
            zvxDynFree(&b);
            ASSERT_EQ(zvxDynInit(&b, s.length, nullptr), 0);
        } else {
            ASSERT_EQ(zvxDynResize(&b, s.length, 1), 0);
        }
        EXPECT_EQ(b.length, s.wantLength) << s.length;
        EXPECT_EQ(b.capacity, s.wantCapacity) << s.length;
    }
    zvxDynFree(&b);
    EXPECT_EQ(b.data, nullptr);
    EXPECT_EQ(b.capacity, 0);
}

TEST(ZvxDynBufferTest, KeepCopiesOldBytesAndShrinkKeepsBlock)
{
    ZvxDynBuffer b{};
    zvxDynInit(&b, 4, nullptr);
    std::memcpy(b.data, "wxyz", 4);
    void* block = b.data;
    // Shrinking to 2 first means that the later growth has two live bytes to carry over, which is
    // why the comparison covers "wx" and not the original four.
    ASSERT_EQ(zvxDynResize(&b, 2, 1), 0);
    EXPECT_EQ(b.data, block);
    ASSERT_EQ(zvxDynResize(&b, 100, 1), 0);
    EXPECT_NE(b.data, block);
    EXPECT_EQ(std::memcmp(b.data, "wx", 2), 0);
    // A negative length is refused with 1 and the buffer keeps its previous length.
    EXPECT_EQ(zvxDynResize(&b, -1, 1), 1);
    EXPECT_EQ(b.length, 100);
    zvxDynFree(&b);
}

TEST(ZvxDynBufferTest, WrappedBlockIsNeverFreedNorReplaced)
{
    char block[8] = "abcdefg";
    ZvxDynBuffer b{};
    // A wrapped buffer takes the caller's size as its capacity, with no spare byte added: 8 and 8,
    // where an Init with 8 would get 9.
    zvxDynWrap(&b, 8, block);
    EXPECT_EQ(b.length, 8);
    EXPECT_EQ(b.capacity, 8);
    EXPECT_EQ(zvxDynResize(&b, 4, 0), 0);
    EXPECT_EQ(b.data, block);
    // Growing needs a block the borrowing allocator never gives: the call fails and the
    // buffer still names the caller's block.
    EXPECT_EQ(zvxDynResize(&b, 64, 0), 1);
    EXPECT_EQ(b.data, block);
    EXPECT_EQ(b.length, 4);
    // The block is an array on the stack, so Free must let go of it without handing it to an
    // allocator; the text is still intact afterwards.
    zvxDynFree(&b);
    EXPECT_STREQ(block, "abcdefg");
}

TEST(ZvxDynBufferTest, AssignWriteAtEqualAndText)
{
    ZvxDynBuffer a{}, b{};
    zvxDynInit(&a, 0, nullptr);
    zvxDynInit(&b, 0, nullptr);
    EXPECT_EQ(zvxDynLength(&a), 0);
    EXPECT_STREQ(static_cast<const char*>(zvxDynData(&a)), "");
    EXPECT_EQ(zvxDynEqual(&a, &b, 0), 1);
    ASSERT_EQ(zvxDynAssign(&a, "hello", 5), 0);
    // Writing at offset 2 of an empty buffer extends it to 5 bytes and leaves the first two to the
    // next write. The pieces arrive back to front and still add up to "hello".
    ASSERT_EQ(zvxDynWriteAt(&b, "llo", 2, 3), 0);
    ASSERT_EQ(zvxDynWriteAt(&b, "he", 0, 2), 0);
    EXPECT_EQ(zvxDynEqual(&a, &b, 0), 1);
    // With 1 as the third argument the same two buffers compare unequal, although their bytes
    // match.
    EXPECT_EQ(zvxDynEqual(&a, &b, 1), 0);
    // The source is ignored at length 0: the first byte becomes a terminator, not 'x', so the data
    // still reads as an empty C string.
    ASSERT_EQ(zvxDynAssign(&a, "x", 0), 0);
    EXPECT_EQ(a.length, 0);
    EXPECT_EQ(static_cast<char*>(a.data)[0], 0);
    char out[16];
    // The limit of 3 counts characters of the value; a newline follows, which makes 4. The text
    // for a null buffer is 14 characters and has no newline.
    EXPECT_EQ(zvxDynDebugText(out, 3, &b), 4);
    EXPECT_EQ(std::string(out, 4), "hel\n");
    EXPECT_EQ(zvxDynDebugText(out, 15, nullptr), 14);
    EXPECT_EQ(std::string(out, 14), "null dyn value");
    zvxDynFree(&a);
    zvxDynFree(&b);
    // The buffer object itself comes from the heap here, so it goes back through Destroy and not
    // Free. Its capacity follows the first-allocation rule, 7 + 1.
    ZvxDynBuffer* c = zvxDynCreate(7);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->length, 7);
    EXPECT_EQ(c->capacity, 8);
    zvxDynDestroy(c);
}

// Here depth is the number of buffer levels below b. The children go first, because their
// descriptors lie inside the block that the final Free releases. At depth 0 the data is plain
// bytes; too large a depth would take those bytes for descriptors.
void releaseTree(ZvxDynBuffer* b, int depth)
{
    if (depth > 0 && b->data) {
        auto* subs = static_cast<ZvxDynBuffer*>(b->data);
        for (int32_t i = 0; i < b->length / static_cast<int32_t>(sizeof(ZvxDynBuffer)); ++i)
            releaseTree(&subs[i], depth - 1);
    }
    zvxDynFree(b);
}

TEST(ZvxDynBufferTest, AssignAtAndForEachWalkLevels)
{
    ZvxDynBuffer top{};
    zvxDynInit(&top, 0, nullptr);
    const int32_t at12[2] = {1, 2};
    const int32_t at00[2] = {0, 0};
    // Index {1, 2} makes the missing levels on the way: the top gets two sub-buffers and the
    // second of them three, of which the last holds "abc". The ones passed over stay empty.
    ASSERT_EQ(zvxDynAssignAt(&top, "abc", 3, 2, at12), 0);
    ASSERT_EQ(zvxDynAssignAt(&top, "z", 1, 2, at00), 0);
    std::vector<std::string> seen;
    const int32_t calls = zvxDynForEachElement(
        &top, 2,
        [](ZvxDynBuffer* b, int32_t depth, const int32_t* idx, void* user) {
            std::string s = std::to_string(depth) + ":";
            for (int32_t i = 0; i < depth; ++i)
                s += std::to_string(idx[i]);
            s += "=" + std::string(static_cast<const char*>(zvxDynData(b)), static_cast<size_t>(b->length));
            static_cast<std::vector<std::string>*>(user)->push_back(s);
        },
        &seen);
    // The callback runs for the buffers at the requested depth, empty ones included, and not for
    // the levels above: one under index 0 and three under index 1.
    EXPECT_EQ(calls, 4);
    EXPECT_EQ(seen, (std::vector<std::string>{"2:00=z", "2:10=", "2:11=", "2:12=abc"}));
    // Seventeen levels are more than either function accepts: the assignment returns 1 and the
    // walk makes no calls.
    const int32_t deep[17] = {};
    EXPECT_EQ(zvxDynAssignAt(&top, "a", 1, 17, deep), 1);
    const int32_t negative[1] = {-1};
    EXPECT_EQ(zvxDynAssignAt(&top, "a", 1, 1, negative), 1);
    EXPECT_EQ(zvxDynForEachElement(
                  &top, 17, [](ZvxDynBuffer*, int32_t, const int32_t*, void*) {}, nullptr),
              0);
    releaseTree(&top, 2);
}

TEST(ZvxDynBufferTest, AssignDeepGivesFreshSubBuffers)
{
    type_desc inner{}, outer{};
    td_init_vector(&inner, TD_BIT, 0, 7, 0);
    inner.flags = 0x10001;  // a packed C dimension
    outer.kind = TD_ARRAY;
    outer.flags = TDF_VALID | TDF_DYNAMIC;
    outer.u.elem = &inner;
    ZvxDynBuffer src{}, dst{};
    zvxDynInit(&src, 0, nullptr);
    zvxDynInit(&dst, 0, nullptr);
    const int32_t at1[1] = {1};
    ASSERT_EQ(zvxDynAssignAt(&src, "pq", 2, 1, at1), 0);
    // The source holds two sub-buffers, an empty one and "pq". A copy of the outer block alone
    // would leave both trees pointing at the same "pq", and the two releases at the end would free
    // it twice.
    ASSERT_EQ(zvxDynAssignDeep(&outer, &dst, &src), 0);
    auto* s = static_cast<ZvxDynBuffer*>(src.data);
    auto* d = static_cast<ZvxDynBuffer*>(dst.data);
    EXPECT_NE(d[1].data, s[1].data);
    EXPECT_EQ(std::string(static_cast<char*>(d[1].data), 2), "pq");
    ASSERT_EQ(zvxDynAppendDeep(&outer, &dst, &src, dst.length), 0);
    EXPECT_EQ(dst.length, 4 * static_cast<int32_t>(sizeof(ZvxDynBuffer)));
    // The append grows the block from two descriptors to four and may move it, so d has to be
    // fetched again. Source element 1 lands at index 2 + 1 = 3.
    d = static_cast<ZvxDynBuffer*>(dst.data);
    EXPECT_NE(d[3].data, s[1].data);
    EXPECT_EQ(std::string(static_cast<char*>(d[3].data), 2), "pq");
    releaseTree(&src, 1);
    releaseTree(&dst, 1);
}

TEST_F(DynTypes, FlatBytesPerKind)
{
    ZvxDynBuffer q{};
    setInts(&q, {1, 2, 3});
    int64_t size = 0;
    // A queue is a four-byte element count followed by the elements, big-endian: 4 + 3 x 4 = 16
    // bytes.
    EXPECT_EQ(flat(&q32, &q, &size), "00000003000000010000000200000003");
    EXPECT_EQ(size, 16);
    zvxDynFree(&q);

    SvString s = nullptr;
    svstring_assign(&s, "abc");
    // A string carries its length in bytes and then the characters, without a terminator.
    EXPECT_EQ(flat(&str, &s), "00000003616263");
    svstring_release(&s);

    // A 4-state 64-bit element: its whole value size, word by word big-endian.
    ZvxDynBuffer q64{};
    const uint32_t words[4] = {0x11223344, 0x0000000F, 0x55667788, 0};
    zvxDynInit(&q64, 0, nullptr);
    ASSERT_EQ(reg64.size, 16);
    zvxDynAssign(&q64, words, 16);
    EXPECT_EQ(flat(&qreg64, &q64), "00000001112233440000000f5566778800000000");
    // A compact 4-bit 4-state element: its single raw byte.
    ZvxDynBuffer q4{};
    zvxDynInit(&q4, 0, nullptr);
    ASSERT_EQ(reg4.size, 1);
    // The element size is 1, so two bytes are two elements and the count in front is 2.
    const unsigned char nib[2] = {0x5A, 0x03};
    zvxDynAssign(&q4, nib, 2);
    EXPECT_EQ(flat(&qreg4, &q4), "000000025a03");
    zvxDynFree(&q64);
    zvxDynFree(&q4);

    // Scalars by size, events by 8, kinds without a flat form by nothing.
    type_desc real{}, event{}, file{}, odd{};
    td_init_float(&real, 0, 8, -1, 1, 1);
    event.kind = TD_EVENT;
    file.kind = TD_FILE;
    td_init_scalar(&odd, 0, 3, 0, 100, 1);
    double x = 1.5;
    EXPECT_EQ(flat(&real, &x), "3ff8000000000000");
    char e8[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // The event and the three-byte scalar come out as zeros of their size, whatever the value
    // holds; e8 is filled with non-zero bytes to make that visible.
    EXPECT_EQ(flat(&event, e8), "0000000000000000");
    EXPECT_EQ(flat(&file, e8), "");
    EXPECT_EQ(flat(&odd, e8), "000000");
}

// The type texts measure dynamic values through the reader's service.
TEST_F(DynTypes, ValueLengthServiceCountsElements)
{
    zvxSymbolRegisterServices();
    auto length = td_get_log_services()->value_length;
    ASSERT_NE(length, nullptr);
    ZvxDynBuffer q{};
    setInts(&q, {1, 2, 3});
    EXPECT_EQ(length(&q32, &q), 3);
    zvxDynFree(&q);
    EXPECT_EQ(length(&q32, &q), 0);
    SvString s = nullptr;
    EXPECT_EQ(length(&str, &s), 0);
    svstring_assign(&s, "abcde");
    EXPECT_EQ(length(&str, &s), 5);
    svstring_release(&s);
    AssocContainer* aa = nullptr;
    EXPECT_EQ(length(&aa32, &aa), 0);
    EXPECT_EQ(length(&reg64, &q), -1);  // not a container: the type's range counts
    // The services were registered for the whole process, so they are taken out again before other
    // tests run.
    td_set_log_services(nullptr);
}

TEST_F(DynTypes, ListModeAppendsFourWordsPerElement)
{
    ZvxDynBuffer q{};
    setInts(&q, {7, 8});
    TrList* list = trListCreate(0, nullptr, nullptr, __FILE__, __LINE__);
    int64_t cur = 0;
    // No output buffer is passed, since list mode delivers its result through the list. The fourth
    // word of a group is the address of an element inside q's own block, so q must outlive any use
    // of the list.
    ASSERT_EQ(zvxDynConvertFull(&q32, &q, nullptr, &cur, ZVX_FLAT_LIST, list), 0);
    ASSERT_EQ(trListCount(list), 8);
    std::vector<uintptr_t> w;
    trListForEach(
        list, 0,
        [](void* d, void* user) {
            static_cast<std::vector<uintptr_t>*>(user)->push_back(reinterpret_cast<uintptr_t>(d));
        },
        &w);
    ASSERT_EQ(w.size(), 8u);
    EXPECT_EQ(w[0], 0u);
    EXPECT_EQ(w[1], 0u);
    // The third word is the element size in bytes. The second group begins at w[4], and its
    // address in w[7] lies 4 bytes after the first.
    EXPECT_EQ(w[2], 4u);
    EXPECT_EQ(w[3], reinterpret_cast<uintptr_t>(q.data));
    EXPECT_EQ(w[7], reinterpret_cast<uintptr_t>(static_cast<char*>(q.data) + 4));
    trListDestroy(list);
    zvxDynFree(&q);
}

TEST_F(DynTypes, ReadChecksEveryBoundAndLeavesValueUnchanged)
{
    struct Case {
        const char* what;
        std::vector<unsigned char> bytes;
        bool ok;
    };
    // The refused rows each break a different bound: the third int has 2 of its 4 bytes, the count
    // promises far more than the 4 bytes left, and the count itself has 2 of 4 bytes. A count of 0
    // is valid and needs nothing after it.
    const Case cases[] = {
        {"three ints", {0, 0, 0, 3, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3}, true},
        {"cut element", {0, 0, 0, 3, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0}, false},
        {"huge count", {0x7f, 0xff, 0xff, 0xff, 0, 0, 0, 1}, false},
        {"cut count", {0, 0}, false},
        {"empty", {0, 0, 0, 0}, true},
    };
    for (const Case& c : cases) {
        ZvxDynBuffer q{};
        // The old content {9} lets a refused read prove that it did not touch the value.
        setInts(&q, {9});
        int64_t cur = 0;
        const int rc =
            zvxDynConvertBounded(&q32, &q, c.bytes.data(), &cur, static_cast<int64_t>(c.bytes.size()));
        EXPECT_EQ(rc == 0, c.ok) << c.what;
        if (!c.ok) {
            EXPECT_EQ(ints(&q), std::vector<int32_t>{9}) << c.what;
        } else {
            EXPECT_EQ(cur, static_cast<int64_t>(c.bytes.size())) << c.what;
        }
        zvxDynFree(&q);
    }
    // A queue of strings whose second string runs past the end.
    const std::vector<unsigned char> bad = {0, 0, 0, 2, 0, 0, 0, 1, 'a', 0, 0, 0, 9, 'b'};
    ZvxDynBuffer qs{};
    zvxDynInit(&qs, 0, nullptr);
    int64_t cur = 0;
    // The first string "a" is read in full before the second asks for 9 bytes with one left. The
    // queue must still end up empty, not with one element.
    EXPECT_EQ(zvxDynConvertBounded(&qstr, &qs, bad.data(), &cur, static_cast<int64_t>(bad.size())), -1);
    EXPECT_EQ(qs.length, 0);
    zvxDynReleaseValue(&qstr, &qs);
}

TEST_F(DynTypes, AssocKeyOrderDeletedEntriesAndLiveCount)
{
    AssocContainer* c = nullptr;
    for (int32_t k : {5, 2, -7, INT32_MAX, INT32_MIN}) {
        // The last argument 1 inserts a missing key, and the first insertion also creates the
        // container, which is why its pointer is passed by address. The returned key pointer is
        // the handle for reaching the element and the deletion mark.
        void* key = zvxAssocFindEntry(&c, &aa32, &k, 4, 1);
        ASSERT_NE(key, nullptr);
        const int32_t e = k / 2;
        std::memcpy(zvxAssocElement(c, key), &e, 4);
    }
    // Signed order, also at the extremes a difference would overflow at.
    std::vector<int32_t> order;
    TRBiter it;
    TRBiterInit(&it, static_cast<TRBtree*>(c->backend));
    // The iterator returns pointers to the stored key bytes, in tree order.
    while (void* k = TRBiterNext(&it)) {
        int32_t v;
        std::memcpy(&v, k, 4);
        order.push_back(v);
    }
    EXPECT_EQ(order, (std::vector<int32_t>{INT32_MIN, -7, 2, 5, INT32_MAX}));
    EXPECT_EQ(zvxAssocLiveCount(c), 5);

    AssocContainer* two = nullptr;
    for (int32_t k : {5, 2}) {
        void* key = zvxAssocFindEntry(&two, &aa32, &k, 4, 1);
        std::memcpy(zvxAssocElement(two, key), &k, 4);
    }
    // Key 5 was inserted first but 2 is written first: the writer follows key order, with the
    // count in front and each key followed by its element.
    EXPECT_EQ(flat(&aa32, &two),
              "00000002"
              "00000002"
              "00000002"
              "00000005"
              "00000005");

    // A deleted entry is skipped by the count and by the writer; measure agrees.
    const int32_t five = 5;
    *zvxAssocMark(zvxAssocFindEntry(&two, &aa32, &five, 4, 0)) = 1;
    EXPECT_EQ(zvxAssocLiveCount(two), 1);
    int64_t size = 0;
    EXPECT_EQ(flat(&aa32, &two, &size),
              "00000001"
              "00000002"
              "00000002");
    EXPECT_EQ(size, 12);

    // Reading a deleted entry for a missing key consumes the key only and adds nothing.
    const unsigned char nine[8] = {0, 0, 0, 9, 0, 0, 0, 1};
    // Eight bytes are available, but the deleted flag means that no element follows, so 4 are
    // consumed. The tree count of 2 also shows that a marked entry stays in the tree.
    EXPECT_EQ(zvxAssocReadEntry(&two, &aa32, nine, 1, 8), 4);
    EXPECT_EQ(TRBcount(static_cast<TRBtree*>(two->backend)), 2);
    // With the flag for a present key: marked, key bytes only.
    const unsigned char two4[4] = {0, 0, 0, 2};
    EXPECT_EQ(zvxAssocReadEntry(&two, &aa32, two4, 1, 4), 4);
    EXPECT_EQ(zvxAssocLiveCount(two), 0);
    // A normal read revives the entry and sets its element.
    const unsigned char five8[8] = {0, 0, 0, 5, 0, 0, 0, 0x33};
    // Key 5 is the entry marked earlier, so it is reused; key 2 stays marked, which leaves one
    // live entry.
    EXPECT_EQ(zvxAssocReadEntry(&two, &aa32, five8, 0, 8), 8);
    EXPECT_EQ(zvxAssocLiveCount(two), 1);
    // A key that overruns the record is refused.
    EXPECT_EQ(zvxAssocReadEntry(&two, &aa32, five8, 0, 3), -1);
    EXPECT_EQ(zvxAssocReadEntry(&two, &aa32, five8, 0, 6), -1);
    zvxAssocMarkAllDeleted(two);
    EXPECT_EQ(zvxAssocLiveCount(two), 0);
    EXPECT_EQ(zvxAssocLiveCount(nullptr), 0);
    zvxAssocDestroy(&c);
    zvxAssocDestroy(&two);
    EXPECT_EQ(two, nullptr);
}

TEST_F(DynTypes, KeyCompareTable)
{
    struct Case {
        const char* what;
        type_desc type;
        uint64_t a, b;
        int want;
    };
    type_desc u32{}, s16{}, u8{}, u40{}, s40{}, r4s{}, r64u{};
    td_init_vector(&u32, TD_BIT, 0, 31, 0);
    td_init_verilog_vector(&s16, TD_BIT, 1, 15, 0);
    td_init_verilog_vector(&u8, TD_BIT, 0, 7, 0);
    td_init_vector(&u40, TD_BIT, 0, 39, 0);
    td_init_vector(&s40, TD_BIT, 1, 39, 0);
    td_init_verilog_vector(&r4s, TD_REG, 1, 3, 0);
    td_init_vector(&r64u, TD_REG, 0, 31, 0);
    // The values are chosen so that a wrong reading flips the result. 0xFFFFFFFF would be -1 if
    // taken as signed, 0xFFFF is -1 in sixteen signed bits, and the low words alone of the u40 row
    // would order the keys the other way. In the compact row the high nibble 8 is -8 in four
    // signed bits, below 1.
    const Case cases[] = {
        {"u32 big", u32, 0xFFFFFFFFu, 1, 1},
        {"s16 negative", s16, 0xFFFF, 1, -1},
        {"u8", u8, 0x80, 0x7F, 1},
        {"u40 high word", u40, 0x100000000ull, 0xFFFFFFFFull, 1},
        {"s40 negative", s40, 0x8000000000ull, 1, -1},
        {"4-state compact signed (a bits high nibble)", r4s, 0x80, 0x10, -1},
        {"4-state 32 unsigned", r64u, 0x80000000u, 1, 1},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(td_flag(&c.type, TDF_PACKED)) << c.what;
        td_pair_rec p{td_builtin_sv_int(), const_cast<type_desc*>(&c.type)};
        type_desc aa = aa32;
        aa.u.p = &p;
        // A comparator receives two bare key pointers, so the array type is made current before
        // one is requested and used. It is set anew in each round because p and aa live for one
        // round.
        zvxAssocSetCurrentType(&aa);
        ZvxKeyCompare cmp = zvxAssocKeyCompare(&c.type);
        unsigned char a[16] = {}, b[16] = {};
        std::memcpy(a, &c.a, 8);
        std::memcpy(b, &c.b, 8);
        EXPECT_EQ(cmp(a, b), c.want) << c.what;
        // Swapping the arguments must negate the result, as an ordered tree depends on a
        // consistent order.
        EXPECT_EQ(cmp(b, a), -c.want) << c.what;
        EXPECT_EQ(cmp(a, a), 0) << c.what;
    }
    zvxAssocSetCurrentType(&aastr);
    ZvxKeyCompare cs = zvxAssocKeyCompare(&str);
    EXPECT_LT(cs("abc", "abd"), 0);
    // The first differing character decides, not the length.
    EXPECT_GT(cs("b", "abc"), 0);
}

TEST_F(DynTypes, StringKeysAndDeepCopy)
{
    AssocContainer* a = nullptr;
    for (const char* k : {"zeta", "alpha", "mid"}) {
        // The length passed for a string key includes the terminator, yet the flat form below
        // leaves it out: "alpha" is written with length 5.
        void* key = zvxAssocFindEntry(&a, &aastr, k, static_cast<int32_t>(std::strlen(k) + 1), 1);
        ASSERT_NE(key, nullptr);
        const int32_t e = static_cast<int32_t>(std::strlen(k));
        std::memcpy(zvxAssocElement(a, key), &e, 4);
    }
    EXPECT_EQ(flat(&aastr, &a),
              "00000003"
              "00000005616c706861"
              "00000005"
              "000000036d6964"
              "00000003"
              "000000047a657461"
              "00000004");
    AssocContainer* copy = nullptr;
    zvxDynCopyValue(&aastr, nullptr, &copy, &a);
    EXPECT_EQ(flat(&aastr, &copy), flat(&aastr, &a));
    zvxAssocDestroy(&a);
    zvxAssocDestroy(&copy);

    // A queue of strings: the copy shares nothing that the release of one would break.
    ZvxDynBuffer qs{}, qc{};
    zvxDynInit(&qs, 0, nullptr);
    std::vector<unsigned char> bytes = {0, 0, 0, 2, 0, 0, 0, 1, 'a', 0, 0, 0, 2, 'b', 'c'};
    int64_t cur = 0;
    ASSERT_EQ(zvxDynConvertBounded(&qstr, &qs, bytes.data(), &cur, static_cast<int64_t>(bytes.size())), 0);
    zvxDynCopyValue(&qstr, nullptr, &qc, &qs);
    // The source is released before the copy is flattened, so storage shared between the two would
    // show up as damaged bytes.
    zvxDynReleaseValue(&qstr, &qs);
    EXPECT_EQ(flat(&qstr, &qc),
              "00000002"
              "0000000161"
              "000000026263");
    zvxDynReleaseValue(&qstr, &qc);
}

TEST_F(DynTypes, RandomRoundTrip)
{
    // A fixed seed makes every run use the same values, so a failure can be repeated.
    std::mt19937 rng(46);
    for (int round = 0; round < 200; ++round) {
        // A queue of queues of ints, a queue of strings and an associative array.
        ZvxDynBuffer outer{};
        zvxDynInit(&outer, 0, nullptr);
        const int n = static_cast<int>(rng() % 5);
        // Resize does not keep old content here and the new descriptors are undefined until the
        // memset below gives them an empty state. With n at 0 there may be no block, so the memset
        // is skipped.
        zvxDynResize(&outer, n * static_cast<int32_t>(sizeof(ZvxDynBuffer)), 0);
        if (n)
            std::memset(outer.data, 0, static_cast<size_t>(outer.length));
        for (int i = 0; i < n; ++i) {
            std::vector<int32_t> v(rng() % 6);
            for (auto& x : v)
                x = static_cast<int32_t>(rng());
            setInts(static_cast<ZvxDynBuffer*>(outer.data) + i, v);
        }
        ZvxDynBuffer strings{};
        zvxDynInit(&strings, 0, nullptr);
        const int m = static_cast<int>(rng() % 4);
        // A string handle is one pointer, taken as 8 bytes here. The handles are zeroed before use
        // because assigning to a handle has to find null or a valid string in it.
        zvxDynResize(&strings, m * 8, 0);
        if (m)
            std::memset(strings.data, 0, static_cast<size_t>(strings.length));
        for (int i = 0; i < m; ++i) {
            std::string t(rng() % 300, 'a');
            for (auto& ch : t)
                ch = static_cast<char>('a' + rng() % 26);
            svstring_assign_bytes(static_cast<SvString*>(strings.data) + i, t.data(),
                                  static_cast<int32_t>(t.size()));
        }
        AssocContainer* aa = nullptr;
        // Between none and seven insertions: with none, aa stays null and the null container goes
        // through the round trip too. A repeated key finds its existing entry and overwrites the
        // element.
        for (int i = static_cast<int>(rng() % 8); i > 0; --i) {
            const auto k = static_cast<int32_t>(rng());
            void* key = zvxAssocFindEntry(&aa, &aa32, &k, 4, 1);
            const auto e = static_cast<int32_t>(rng());
            std::memcpy(zvxAssocElement(aa, key), &e, 4);
        }
        struct Item {
            const type_desc* t;
            void* v;
        } items[] = {{&qq, &outer}, {&qstr, &strings}, {&aa32, &aa}};
        for (const Item& item : items) {
            const std::string written = flat(item.t, item.v);
            std::vector<unsigned char> bytes(written.size() / 2);
            for (size_t i = 0; i < bytes.size(); ++i)
                bytes[i] = static_cast<unsigned char>(std::stoi(written.substr(2 * i, 2), nullptr, 16));
            // One zeroed, aligned area serves for a buffer header as well as for a container
            // pointer, since zeros stand for an empty value of either.
            alignas(8) unsigned char back[32] = {};
            int64_t cur = 0;
            ASSERT_EQ(
                zvxDynConvertBounded(item.t, back, bytes.data(), &cur, static_cast<int64_t>(bytes.size())),
                0);
            EXPECT_EQ(cur, static_cast<int64_t>(bytes.size()));
            // Equality is checked by flattening the value that was read and comparing the text,
            // which avoids a separate deep comparison for each kind.
            EXPECT_EQ(flat(item.t, back), written);
            zvxDynReleaseValue(item.t, back);
        }
        zvxDynReleaseValue(&qq, &outer);
        zvxDynReleaseValue(&qstr, &strings);
        zvxDynReleaseValue(&aa32, &aa);
    }
}

}  // namespace

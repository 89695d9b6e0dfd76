// Type definitions of the table of contents: every type token in the versions that change
// its layout, round trips against the type library's constructors, the clean-up steps
// (bound order, flags upgrade, unions, assertion-state tables) and corrupt operands.
#include "types/td_ctypes.h"
#include "types/time_text.h"
#include "types/type_desc.h"
#include "zvx/format/zvx_assert_state.h"
#include "zvx/format/zvx_define_type.h"
#include "zvx/format/zvx_error.h"
#include "zvx/format/zvx_file.h"
#include "zvx/format/zvx_hooks.h"
#include "zvx/format/zvx_toc.h"

#include "zvx_toc_fixture.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace zvxfix;

namespace {

// A queue's or SystemVerilog dynamic array's value in a read file: the reader's dynamic
// buffer record (pointer, length, capacity, allocator pointer).
constexpr int32_t kDynBufferSize = static_cast<int32_t>(2 * sizeof(void*) + 8);

// Fixture for the tests that go through a real load: a test writes type tokens into a Stream,
// load() wraps them in a file image and opens it, and the test then reads the descriptors through
// slot(). The fixture owns the open file, so a slot pointer is good only until the next load() or
// destroy.
class ZvxTypes : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    // Order matters: the file is destroyed while the hooks and settings it was opened under are
    // still in place, and reset() clears them afterwards.
    void TearDown() override
    {
        if (file_)
            zvxiFileDestroy(file_);
        file_ = nullptr;
        reset();
    }
    // Puts process-wide state back to its defaults. It runs both before and after a test, so a
    // hook installed by one test, as AccessTypesByVersion does, cannot reach the next one even if
    // that test stopped at a failed assertion.
    static void reset()
    {
        zvxiFileReset();
        zvxClearError();
        time_text_reset();
        zvxiReaderHooksReset();
        *zvxiLoaderHooks() = ZvxLoaderHooks{};
        zvxiSetMemoryCeiling(0);
    }
    std::string path()
    {
        // The process id and test name keep test processes running in parallel from writing the
        // same file. Several loads within one test share the path, which works because load()
        // removes the file each time.
        return ::testing::TempDir() + "zvxtypes_" + std::to_string(getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".zvx";
    }
    // Opens a file whose TOC holds toc (end token added); 0 or the open's result.
    int load(int version, const Bytes& toc, int32_t types = 60)
    {
        // Loops call load() many times in one test, so the previous file is released here.
        // Clearing file_ as well means that a failed open does not leave a stale pointer for
        // TearDown to destroy again.
        if (file_)
            zvxiFileDestroy(file_);
        file_ = nullptr;
        zvxClearError();
        Stream t;
        // Callers pass bare type tokens and must not write the end token themselves. The types
        // argument sizes the slot table; with the default of 60, the corrupt rows use slot numbers
        // such as 61, 70 and 99 as out of range.
        t.raw(toc).u8(28);
        tocImage(version, t.b, types).save(path());
        const int r = zvxiFileOpen(path().c_str(), "types", &file_, 2, 0, nullptr);
        // Removed whatever the result was, so a failing assertion in the caller leaves no file
        // behind. The tests look at slots after this point, so they depend on the open having
        // already built the descriptors in memory.
        std::remove(path().c_str());
        return r;
    }
    // Does no range or null check: call it after a load that returned 0, which is why the tests
    // use ASSERT_EQ on load() and not EXPECT_EQ.
    type_desc* slot(int i) { return &file_->types[i]; }
    std::string error() const { return zvxLastErrorText(); }
    ZvxFile* file_ = nullptr;
};

// ---- bound order and flags upgrade ----

TEST(ZvxTypeRules, BoundOrderTreatsEqualBoundsOppositely)
{
    struct Row {
        int64_t left, right;
        int dir32, dir64;
    };
    // The first row is the one that separates the two functions: for bounds 5 and 5 the 32-bit
    // form gives direction -1 and the 64-bit form gives 1. Unequal bounds agree, for example 9 and
    // 1 give direction -1, low 1 and high 9 in both.
    const Row rows[] = {{5, 5, -1, 1}, {1, 9, 1, 1}, {9, 1, -1, -1}, {-3, 2, 1, 1}};
    for (const Row& r : rows) {
        type_desc a{}, b{};
        a.left.i = static_cast<int32_t>(r.left);
        a.right.i = static_cast<int32_t>(r.right);
        zvxTdOrderBounds32(&a);
        EXPECT_EQ(a.dir, r.dir32);
        EXPECT_EQ(a.low.i, std::min(a.left.i, a.right.i));
        EXPECT_EQ(a.high.i, std::max(a.left.i, a.right.i));
        b.left.i64 = r.left;
        b.right.i64 = r.right;
        zvxTdOrderBounds64(&b);
        EXPECT_EQ(b.dir, r.dir64);
        EXPECT_EQ(b.low.i64, std::min(r.left, r.right));
        EXPECT_EQ(b.high.i64, std::max(r.left, r.right));
    }
}

TEST(ZvxTypeRules, FlagsUpgradeBelowVersion160)
{
    struct Row {
        int version;
        uint32_t in, out;
    };
    // Below 160, a value with bit 0 set gains 0x40000, so 0x41 becomes 0x40041, unless it already
    // carries 0x20000000 or 0x80000. A value with 0x40 but not bit 0 gains bit 0 instead, so 0x40
    // becomes 0x41. Zero stays zero, and the rows at 160 and 172 come back unchanged.
    const Row rows[] = {
        {150, 0x41, 0x40041}, {160, 0x41, 0x41}, {150, 0x20000041, 0x20000041}, {40, 0x20000041, 0x20000041},
        {150, 0, 0},          {150, 0x40, 0x41}, {159, 0x1, 0x40001},           {150, 0x80001, 0x80001},
        {172, 0x40, 0x40},
    };
    for (const Row& r : rows)
        EXPECT_EQ(zvxTdUpgradeFlags(r.version, r.in), r.out) << r.version << " " << r.in;
}

TEST(ZvxTypeRules, AssertStateNamesAndTests)
{
    EXPECT_STREQ(zvxAssertStateName(0), "INACTIVE");
    EXPECT_STREQ(zvxAssertStateName(1), "INACTIVE_PASS");
    EXPECT_STREQ(zvxAssertStateName(4), "ACTIVE");
    EXPECT_STREQ(zvxAssertStateName(11), "START_INACTIVE_PASS_FAIL");
    EXPECT_STREQ(zvxAssertStateName(31), "ANTCDENT_START_ACTIVE_PASS_FAIL");
    EXPECT_STREQ(zvxAssertStateName(32), "<UNKNOWN>");
    EXPECT_STREQ(zvxAssertStateName(-1), "<UNKNOWN>");
    // The literals are taken from zvxAssertStateName itself, so the recognisers are tested against
    // the same names that the first half of this test spells out.
    std::vector<const char*> lits;
    for (int i = 0; i < 32; ++i)
        lits.push_back(zvxAssertStateName(i));
    type_desc e{};
    td_init_enum(&e, 0, 1, 0, 31, 1, lits.data());
    EXPECT_TRUE(zvxIsAssertStateEnum(&e));
    EXPECT_TRUE(zvxIsShortAssertStateEnum(&e));  // its first 16 are the short form
    // Just the right bound is moved from here on while the literals stay the same, so the bound
    // decides: 31 satisfies both tests, 15 and 7 the short one alone, and 6 neither, because fewer
    // than eight states remain.
    e.right.i = 15;
    EXPECT_FALSE(zvxIsAssertStateEnum(&e));
    EXPECT_TRUE(zvxIsShortAssertStateEnum(&e));
    e.right.i = 7;
    EXPECT_TRUE(zvxIsShortAssertStateEnum(&e));
    e.right.i = 6;
    EXPECT_FALSE(zvxIsShortAssertStateEnum(&e));
    const char* ep[] = {"FALSE", "TRUE", "SVA_ENDPOINT_UNIQUE_KEY", "x"};
    type_desc p{};
    td_init_enum(&p, 0, 1, 0, 3, 1, ep);
    EXPECT_TRUE(zvxIsEndpointEnum(&p));
    // The descriptor is not rebuilt after this change. The checks below depend on p reading the ep
    // array in place, so ep must outlive p and a copy of the literals would make the last change
    // invisible.
    ep[2] = "ENDPOINT_UNIQUE_KEY";
    EXPECT_TRUE(zvxIsEndpointEnum(&p));
    ep[2] = "KEY";
    EXPECT_FALSE(zvxIsEndpointEnum(&p));
    EXPECT_FALSE(zvxIsEndpointEnum(nullptr));
}

// ---- round trips: descriptors from the type library, tokens written by the test ----

struct Trip {
    // One round trip. The build function gives the expected descriptor without any file, and write
    // turns its bounds, flags and sizes into token bytes, so the expected values and the stored
    // operands cannot drift apart.
    const char* what;
    std::function<void(type_desc*)> build;                 // expected descriptor (slot 5)
    std::function<void(Stream&, const type_desc&)> write;  // token bytes from it
};

// Leaves out the u member, because a library descriptor and a loaded slot cannot share element
// pointers. RoundTripPerKind checks the element of arrays and queues separately, by address.
void expectSameFields(const type_desc& want, const type_desc& got)
{
    EXPECT_EQ(got.kind, want.kind);
    EXPECT_EQ(got.size, want.size);
    EXPECT_EQ(got.width, want.width);
    EXPECT_EQ(got.flags, want.flags);
    EXPECT_EQ(got.sub_flags, want.sub_flags);
    EXPECT_EQ(got.dir, want.dir);
    EXPECT_EQ(got.left.i64, want.left.i64);
    EXPECT_EQ(got.right.i64, want.right.i64);
    EXPECT_EQ(got.high.i64, want.high.i64);
    EXPECT_EQ(got.low.i64, want.low.i64);
}

TEST_F(ZvxTypes, RoundTripPerKind)
{
    // Slot 1 is an element type every container below refers to: a 4-byte integer.
    Stream base;
    // Operands of token 3 in version 172, in order: slot, left, right, flags, size. Older versions
    // drop the last one or two.
    base.u8(3).i32(1).i32(0).i32(255).i32(0).i32(4);
    const Trip trips[] = {
        {"integer", [](type_desc* t) { td_init_scalar(t, 0, 4, -10, 10, 1); },
         [](Stream& s, const type_desc& t) {
             s.u8(3).i32(5).i32(t.left.i).i32(t.right.i).i32(t.flags).i32(t.size);
         }},
        {"integer of 8 bytes",
         [](type_desc* t) {
             td_init_scalar(t, 0, 8, 9, 0, -1);
             // An 8-byte integer token loads as TD_INTEGER, so the kind set by td_init_scalar has
             // to be replaced in the expected descriptor. The same rule is checked for version 41
             // in IntegerLayoutsByVersion.
             t->kind = TD_INTEGER;
         },
         [](Stream& s, const type_desc& t) {
             s.u8(3).i32(5).i32(t.left.i).i32(t.right.i).i32(t.flags).i32(t.size);
         }},
        {"real",
         [](type_desc* t) {
             td_init_float(t, 0, 8, -1.5, 2.5, 1);
             // Token 4 and token 75 have the same operand layout and differ in the kind they load
             // as: TD_REAL here, and the kind that td_init_float sets for token 75.
             t->kind = TD_REAL;
         },
         [](Stream& s, const type_desc& t) {
             s.u8(4).i32(5).i64(t.left.i64).i64(t.right.i64).i32(t.flags).i32(t.size);
         }},
        {"float", [](type_desc* t) { td_init_float(t, 0, 8, 3.0, -3.0, -1); },
         [](Stream& s, const type_desc& t) {
             s.u8(75).i32(5).i64(t.left.i64).i64(t.right.i64).i32(t.flags).i32(t.size);
         }},
        {"time", [](type_desc* t) { td_init_time(t, 0, 8, 0, INT64_MAX, 1); },
         [](Stream& s, const type_desc& t) { s.u8(17).i32(5).i64(t.left.i64).i64(t.right.i64); }},
        {"array",
         [](type_desc* t) {
             type_desc e{};
             td_init_scalar(&e, 0, 4, 0, 255, 1);
             td_init_array(t, 0, 0, 7, 1, &e);
             // The local element is needed just while td_init_array works out the size. It dies
             // when this function returns, so the pointer is cleared rather than left dangling.
             t->u.elem = nullptr;
         },
         [](Stream& s, const type_desc& t) {
             // Operands in version 172: slot, left, right, direction byte, element slot, index
             // slot with -1 for none, sub-flags, flags. No size is stored; the loader has to
             // derive it, here 8 elements of 4 bytes.
             s.u8(6)
                 .i32(5)
                 .i32(t.left.i)
                 .i32(t.right.i)
                 .u8(static_cast<uint8_t>(t.dir))
                 .i32(1)
                 .i32(-1)
                 .u8(t.sub_flags)
                 .i32(t.flags);
         }},
        {"descending array",
         [](type_desc* t) {
             type_desc e{};
             td_init_scalar(&e, 0, 4, 0, 255, 1);
             td_init_array(t, 0, 15, 0, -1, &e);
             t->u.elem = nullptr;
         },
         [](Stream& s, const type_desc& t) {
             // The direction -1 travels as the byte 255 and has to come back as -1, so this trip
             // also covers the sign of the direction byte.
             s.u8(6)
                 .i32(5)
                 .i32(t.left.i)
                 .i32(t.right.i)
                 .u8(static_cast<uint8_t>(t.dir))
                 .i32(1)
                 .i32(-1)
                 .u8(t.sub_flags)
                 .i32(t.flags);
         }},
        {"queue",
         [](type_desc* t) {
             td_init_queue(t, nullptr, 0);
             t->width = 0;
             t->sub_flags = 0;
             t->size = kDynBufferSize;  // read types hold the reader's dynamic buffer record
         },
         [](Stream& s, const type_desc& t) {
             // Same order as the array token but without an index slot, so code that shares the
             // two readers must not consume the extra word here.
             s.u8(74)
                 .i32(5)
                 .i32(t.left.i)
                 .i32(t.right.i)
                 .u8(static_cast<uint8_t>(t.dir))
                 .i32(1)
                 .u8(t.sub_flags)
                 .i32(t.flags);
         }},
        {"verilog vector 18", [](type_desc* t) { td_init_vector(t, TD_REG, 1, 31, 0); },
         [](Stream& s, const type_desc& t) { s.u8(18).i32(5).i32(t.left.i).i32(t.right.i).i32(0x2); }},
        {"verilog vector 32 two-state", [](type_desc* t) { td_init_verilog_vector(t, TD_BIT, 0, 7, 0); },
         [](Stream& s, const type_desc& t) { s.u8(32).i32(5).i32(t.left.i).i32(t.right.i).i32(0x20); }},
        {"verilog reg 19", [](type_desc* t) { td_init_vector(t, TD_REG, 1, 0, 63); },
         [](Stream& s, const type_desc& t) { s.u8(19).i32(5).i32(t.left.i).i32(t.right.i); }},
        {"net 20 packed", [](type_desc* t) { td_init_vector_packed(t, TD_NET, 0, 1, 3, 0); },
         [](Stream& s, const type_desc& t) { s.u8(20).i32(5).i32(t.left.i).i32(t.right.i).i32(0x40000); }},
        {"variable 21",
         [](type_desc* t) {
             td_init_vector_packed(t, TD_BIT, 1, 0, 15, 0);
             // The flags 0x11 are added on top of what the constructor sets and are not a copy of
             // the stored word, which is 0x22 for token 21. Token 22 stores no flags at all, yet
             // its descriptor needs the same two bits.
             t->flags |= 0x11;
         },
         [](Stream& s, const type_desc& t) { s.u8(21).i32(5).i32(t.left.i).i32(t.right.i).i32(0x22); }},
        {"integer-like 22",
         [](type_desc* t) {
             td_init_vector(t, TD_REG, 1, 31, 0);
             t->flags |= 0x11;
             // Size of a four-state value, rounded down to an even number of bytes. For bounds 31
             // to 0 the width is 32, so (32 + 7) >> 2 is 9, and clearing the low bit gives 8.
             t->size = static_cast<int32_t>(((t->width + 7) >> 2) & ~1u);
         },
         [](Stream& s, const type_desc& t) { s.u8(22).i32(5).i32(t.left.i).i32(t.right.i); }},
        {"event",
         [](type_desc* t) {
             *t = *td_builtin_event();
             // The built-in event supplies the other fields, while flags come from the token. A
             // value is set here so that a loader which ignored the stored flags would fail the
             // comparison.
             t->flags = 0x5;
         },
         [](Stream& s, const type_desc& t) { s.u8(59).i32(5).u8(t.sub_flags).i32(t.flags); }},
    };
    for (const Trip& trip : trips) {
        SCOPED_TRACE(trip.what);
        type_desc want{};
        trip.build(&want);
        // The expected width is what td_bit_width reports for the built descriptor, whichever
        // constructor made it. This must precede write() and the comparison.
        want.width = td_bit_width(&want);
        Stream s;
        // The element type goes first, so slot 1 is already defined when a container token refers
        // to it. The trip's own type is written to slot 5.
        s.raw(base.b);
        trip.write(s, want);
        ASSERT_EQ(load(172, s.b), 0) << error();
        type_desc got = *slot(5);
        expectSameFields(want, got);
        // The element must be the loaded slot itself and not an equal copy, so the addresses are
        // compared.
        if (got.kind == TD_ARRAY || got.kind == TD_QUEUE) {
            EXPECT_EQ(got.u.elem, slot(1));
        }
    }
}

// ---- edge cases of the tokens ----

TEST_F(ZvxTypes, IntegerAndTimeBounds)
{
    // Equal bounds again, this time through the tokens: the integer 5 to 5 takes direction -1 and
    // the time 7 to 7 takes direction 1, as the 32-bit and 64-bit ordering rules say.
    Stream s;
    s.u8(3).i32(2).i32(5).i32(5).i32(0).i32(4);
    s.u8(17).i32(3).i64(7).i64(7);
    ASSERT_EQ(load(172, s.b), 0) << error();
    EXPECT_EQ(slot(2)->dir, -1);
    EXPECT_EQ(slot(2)->low.i, 5);
    EXPECT_EQ(slot(2)->high.i, 5);
    EXPECT_EQ(slot(3)->kind, TD_TIME);
    EXPECT_EQ(slot(3)->dir, 1);
    EXPECT_EQ(slot(3)->size, 8);
}

TEST_F(ZvxTypes, IntegerLayoutsByVersion)
{
    struct Row {
        int version;
        uint32_t flags;
        int32_t size;
        int kind;
        int32_t wantSize;
        uint32_t wantFlags;
    };
    // Size is 4 when the file stores none. The stored size 4 is overridden by 1 for flags 0x341
    // and 0x381. In version 150 the flags 0x101 are upgraded to 0x40101 before the kind is chosen,
    // which is why that row stays TD_SCALAR while the same flags in version 172 give TD_INTEGER.
    const Row rows[] = {
        {39, 0, 0, TD_SCALAR, 4, 0},
        {40, 0x1, 0, TD_SCALAR, 4, 0x40001},
        {41, 0, 8, TD_INTEGER, 8, 0},
        {172, 0x101, 4, TD_INTEGER, 4, 0x101},  // C type
        {172, 0x341, 4, TD_INTEGER, 1, 0x341},  // C char
        {172, 0x381, 4, TD_INTEGER, 1, 0x381},
        {150, 0x101, 4, TD_SCALAR, 4, 0x40101},  // upgraded: no longer a C type
        {172, 0x2, 2, TD_SCALAR, 2, 0x2},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.version << " 0x" << std::hex << r.flags);
        Stream s;
        s.u8(3).i32(1).i32(0).i32(9);
        // Flags exist from version 40 and the size from version 41. Writing an operand too early
        // or too late would shift the rest of the stream, and the end token would be read as data.
        if (r.version >= 40)
            s.i32(r.flags);
        if (r.version >= 41)
            s.i32(r.size);
        ASSERT_EQ(load(r.version, s.b), 0) << error();
        EXPECT_EQ(slot(1)->kind, r.kind);
        EXPECT_EQ(slot(1)->size, r.wantSize);
        EXPECT_EQ(slot(1)->flags, r.wantFlags);
    }
}

TEST_F(ZvxTypes, RealLayoutsByVersion)
{
    for (int v : {40, 41, 172}) {
        SCOPED_TRACE(v);
        Stream s;
        // The bounds are plain 64-bit integers and not bit patterns of doubles. Direction -1 and
        // high 10 are what integer order gives, so the test pins down that the bounds are ordered
        // as integers.
        s.u8(4).i32(1).i64(10).i64(-10);
        if (v >= 41)
            s.i32(0).i32(8);
        ASSERT_EQ(load(v, s.b), 0) << error();
        EXPECT_EQ(slot(1)->kind, TD_REAL);
        EXPECT_EQ(slot(1)->size, 8);
        EXPECT_EQ(slot(1)->dir, -1);
        EXPECT_EQ(slot(1)->high.i64, 10);
    }
}

// Writes one enumeration token in the layout of the given version. Before 81 there is no left
// bound or direction: left and dir are ignored, a literal count of right + 1 is stored, and flags
// appear from version 41. The caller must supply exactly as many literals as the bounds imply,
// since the count is not taken from lits.
Stream& enumToken(Stream& s, int version, int32_t slotNo, int32_t left, int32_t right, int dir,
                  uint32_t flags, const std::vector<std::string>& lits)
{
    s.u8(5).i32(slotNo);
    if (version < 81) {
        if (version >= 41)
            s.i32(flags);
        s.i32(right + 1);
    } else {
        s.i32(left).i32(right).u8(static_cast<uint32_t>(dir)).i32(flags);
    }
    for (const std::string& l : lits)
        s.text(l);
    return s;
}

// Literal i is the prefix followed by i, so a test can tell from the text alone whether literals
// kept their positions.
std::vector<std::string> names(int n, const char* prefix = "L")
{
    std::vector<std::string> v;
    for (int i = 0; i < n; ++i)
        v.push_back(prefix + std::to_string(i));
    return v;
}

TEST_F(ZvxTypes, EnumerationsBySizeAndVersion)
{
    struct Row {
        int version;
        int32_t right;
        int dir;
        int32_t wantSize;
        int wantDir;
    };
    // The size steps from 1 to 4 bytes when the right bound passes 255. Version 80 stores no
    // direction, so it is derived: 0 to 0 gives -1 and 0 to 3 gives 1. From 81 the stored byte is
    // taken as it is, so 0 stays 0 and 255 reads as -1.
    const Row rows[] = {
        {172, 255, 1, 1, 1}, {172, 256, 1, 4, 1}, {80, 0, 0, 1, -1},   {80, 3, 0, 1, 1},
        {40, 2, 0, 1, 1},    {81, 2, 0, 1, 0},    {81, 2, 255, 1, -1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.version << " right " << r.right);
        Stream s;
        enumToken(s, r.version, 2, 0, r.right, r.dir, 0, names(r.right + 1));
        ASSERT_EQ(load(r.version, s.b), 0) << error();
        const type_desc* t = slot(2);
        EXPECT_EQ(t->kind, TD_ENUM);
        EXPECT_EQ(t->size, r.wantSize);
        EXPECT_EQ(t->dir, r.wantDir);
        EXPECT_STREQ(t->u.literals[r.right], ("L" + std::to_string(r.right)).c_str());
    }
}

TEST_F(ZvxTypes, ShortAssertionEnumerationsAreRebuilt)
{
    struct Row {
        int count;
        std::vector<int> at;
    };  // table entries 32..35 from T[i] (-1 empty)
    // The number of extra literals decides where they go. One fills entry 32, two fill 32 and 34,
    // three fill 32, 34 and 35, and four fill 32 to 35; entry 33 is therefore the last to be used.
    // With no extras, as in the row of 8, all four stay empty.
    const Row rows[] = {
        {9, {8, -1, -1, -1}},   {10, {8, -1, 9, -1}},   {11, {8, -1, 9, 10}},  {12, {8, 9, 10, 11}},
        {19, {16, -1, 17, 18}}, {20, {16, 17, 18, 19}}, {8, {-1, -1, -1, -1}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.count);
        std::vector<std::string> lits;
        // The state names must come first and be a complete set of 8 or 16, because that is how
        // the short form is recognised. From 16 literals up, the 16-state form is built; the rest
        // are made-up extras.
        const int states = r.count >= 16 ? 16 : 8;
        for (int i = 0; i < states; ++i)
            lits.push_back(zvxAssertStateName(i));
        for (int i = states; i < r.count; ++i)
            lits.push_back("X" + std::to_string(i));
        Stream s;
        enumToken(s, 172, 4, 0, r.count - 1, 1, 0, lits);
        ASSERT_EQ(load(172, s.b), 0) << error();
        const type_desc* t = slot(4);
        // Whatever the number of literals in the file, the result has 36 entries: the 32 state
        // names and four more. That is why both right and high become 35.
        EXPECT_EQ(t->right.i, 35);
        EXPECT_EQ(t->high.i, 35);
        EXPECT_TRUE(zvxIsAssertStateEnum(t));
        for (int i = 0; i < 32; ++i)
            EXPECT_STREQ(t->u.literals[i], zvxAssertStateName(i));
        for (int k = 0; k < 4; ++k) {
            // For the row with 10 literals, T[8] must be in entry 32 and T[9] in entry 34, while
            // entries 33 and 35 are empty strings and not null.
            const int from = r.at[static_cast<size_t>(k)];
            EXPECT_EQ(std::string(t->u.literals[32 + k]), from < 0 ? "" : lits[static_cast<size_t>(from)]);
        }
    }
}

TEST_F(ZvxTypes, MarkerLiteralsBecomeTheSharedTexts)
{
    // An 8-state enumeration with 11 literals whose last is the functional-coverage
    // marker: 36 entries, entry 33 empty, the marker at 35 by identity.
    std::vector<std::string> lits;
    for (int i = 0; i < 8; ++i)
        lits.push_back(zvxAssertStateName(i));
    lits.push_back("a");
    lits.push_back(td_reserved_vhdl_assert_literal);
    lits.push_back(td_reserved_func_cov_literal);
    Stream s;
    enumToken(s, 172, 4, 0, 10, 1, 0, lits);
    // The 32-state form keeps its size; markers still become the shared texts.
    std::vector<std::string> full;
    for (int i = 0; i < 32; ++i)
        full.push_back(zvxAssertStateName(i));
    full.push_back(td_reserved_svassertion_literal);
    full.push_back(td_reserved_immed_cover_literal);
    // Here right is 33 for 34 literals. The first 32 already form the full set of states, so
    // nothing is moved and the two extras stay in entries 32 and 33.
    enumToken(s, 172, 5, 0, 33, 1, 0, full);
    ASSERT_EQ(load(172, s.b), 0) << error();
    const type_desc* t = slot(4);
    EXPECT_STREQ(t->u.literals[32], "a");
    EXPECT_STREQ(t->u.literals[33], "");
    // EXPECT_EQ on these pointers compares addresses, unlike EXPECT_STREQ above. A loaded copy
    // with the same characters would fail, because the loader has to substitute the library's own
    // string.
    EXPECT_EQ(t->u.literals[34], td_reserved_vhdl_assert_literal);
    EXPECT_EQ(t->u.literals[35], td_reserved_func_cov_literal);
    const type_desc* u = slot(5);
    EXPECT_EQ(u->right.i, 33);
    EXPECT_EQ(u->u.literals[32], td_reserved_svassertion_literal);
    EXPECT_EQ(u->u.literals[33], td_reserved_immed_cover_literal);
}

TEST_F(ZvxTypes, ArraysSizesAndVersions)
{
    struct Row {
        const char* what;
        int version;
        int32_t left, right;
        int dir;
        uint32_t flags;
        int32_t size;
        int wantDir;
    };
    // Eight elements of 4 bytes give 32. Bounds 7 and 0 with direction 1 describe an empty range
    // of size 0, while the byte 255 makes the same bounds a descending array of 32 bytes. The
    // flags 0x10101 give 16 bytes for 0 to 99 and not 100 times 4, and flags 0x5 give the dynamic
    // buffer record whatever the bounds are.
    const Row rows[] = {
        {"0 to 7 of 4 bytes", 172, 0, 7, 1, 0, 32, 1},
        {"right < left, direction 1", 172, 7, 0, 1, 0, 0, 1},
        {"7 downto 0", 172, 7, 0, 255, 0, 32, -1},
        {"packed dimension", 172, 0, 99, 1, 0x10101, 16, 1},
        {"dynamic", 172, 0, -1, 1, 0x5, kDynBufferSize, 1},
        {"old order 3 to 3", 80, 3, 3, 0, 0, 4, -1},
        {"version 41 no index", 41, 0, 1, 0, 0, 8, 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Stream s;
        s.u8(3).i32(1).i32(0).i32(255);
        if (r.version >= 40)
            s.i32(0);
        if (r.version >= 41)
            s.i32(4);
        // The element slot is present in all versions of this table. Around it the direction byte
        // appears from 81, the index slot from 50, the sub-flags from 70 and the flags from 40.
        // Without a stored direction the bounds decide it, so 3 to 3 in version 80 gives -1.
        s.u8(6).i32(2).i32(r.left).i32(r.right);
        if (r.version >= 81)
            s.u8(static_cast<uint32_t>(r.dir));
        s.i32(1);
        if (r.version >= 50)
            s.i32(-1);
        if (r.version >= 70)
            s.u8(0);
        if (r.version >= 40)
            s.i32(r.flags);
        ASSERT_EQ(load(r.version, s.b), 0) << error();
        EXPECT_EQ(slot(2)->size, r.size);
        EXPECT_EQ(slot(2)->dir, r.wantDir);
        EXPECT_EQ(slot(2)->u.elem, slot(1));
    }
}

TEST_F(ZvxTypes, ArrayIndexedByAnEnumerationIsRegistered)
{
    Stream s;
    enumToken(s, 172, 1, 0, 2, 1, 0, names(3));
    // Slot 1 serves as both element and index type here. The element is reached through u.elem,
    // but the index is found through td_index_type.
    s.u8(6).i32(2).i32(0).i32(2).u8(1).i32(1).i32(1).u8(0).i32(0);
    ASSERT_EQ(load(172, s.b), 0) << error();
    EXPECT_EQ(td_index_type(slot(2)), slot(1));
    zvxiFileDestroy(file_);
    // Cleared after the explicit destroy, or TearDown would destroy the same file a second time.
    file_ = nullptr;
    EXPECT_EQ(td_index_type(nullptr), nullptr);
}

TEST_F(ZvxTypes, RecordsUnionsAndTaggedUnions)
{
    Stream s;
    s.u8(3).i32(1).i32(0).i32(9).i32(0).i32(4);
    // Token 34, version 172, union sub-flag with bit 6: tagged; three listed members.
    s.u8(34).i32(2).u8(0x41).i32(0).i32(3);
    // Each listed member is a name followed by the slot of its type.
    for (const char* m : {"a", "b", "tag"})
        s.text(m).i32(1);
    // Token 7, a plain record of two members; bit 1 of its sub-flags is cleared.
    s.u8(7).i32(3).u8(0x02).i32(0).i32(2).text("x").i32(1).text("y").i32(1);
    // Token 49: N = 5, V = 3, based on slot 3.
    s.u8(49).i32(4).i32(3).i32(5).i32(3);
    for (int i = 0; i < 5; ++i)
        s.text("m" + std::to_string(i)).i32(1);
    // In token 49 the flags follow the member list, whereas tokens 34 and 7 store them before the
    // count in this version.
    s.i32(0x401);
    ASSERT_EQ(load(172, s.b), 0) << error();
    const type_desc* u = slot(2);
    // The stored 0x41 loads as 0x03: bit 6 is dropped, bit 1 is set in its place and bit 0 stays.
    // Two of the three listed members are counted, and the last remains at index 2 with its name
    // changed from "tag" to "_TAG_".
    EXPECT_EQ(u->sub_flags, 0x03);
    EXPECT_EQ(td_member_count(u), 2u);
    EXPECT_EQ(td_owned_count(u), 1u);
    EXPECT_STREQ(u->u.members[2].name, "_TAG_");
    const type_desc* r = slot(3);
    EXPECT_EQ(r->sub_flags, 0);
    EXPECT_EQ(td_member_count(r), 2u);
    // Two members of 4 bytes give a size of 8 with the second at offset 4. Neither number is in
    // the file.
    EXPECT_EQ(r->size, 8);
    EXPECT_EQ(r->u.members[1].offset, 4);
    const type_desc* b = slot(4);
    EXPECT_EQ(td_member_count(b), 3u);
    EXPECT_EQ(td_owned_count(b), 5u);
    EXPECT_EQ(b->low.p, slot(3));
    // With N = 5 and V = 3, the member count is 3 but five entries exist. All five carry 0x8000,
    // and bit 0 marks those from index V on, here 3 and 4. Code that walks by the member count
    // does not see the marked ones.
    for (int i = 0; i < 5; ++i) {
        EXPECT_TRUE(b->u.members[i].flags & 0x8000) << i;
        EXPECT_EQ((b->u.members[i].flags & 1) != 0, i >= 3) << i;
    }
}

TEST_F(ZvxTypes, OldRecordLayouts)
{
    struct Row {
        int version;
        int token;
        uint8_t wantSub;
    };
    // Tokens 7 and 34 have no sub-flags in these versions: the rows at 50 and 89 load as 1 and the
    // row at 40 as 0. Token 36 in version 80 keeps its stored 0x10, and token 37 in version 79,
    // one version too early for that byte, gets 0.
    const Row rows[] = {{40, 7, 0}, {50, 7, 1}, {89, 34, 1}, {80, 36, 0x10}, {79, 37, 0}};
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.version << " token " << r.token);
        Stream s;
        s.u8(3).i32(1).i32(0).i32(9);
        if (r.version >= 40)
            s.i32(0);
        if (r.version >= 41)
            s.i32(4);
        // In these layouts the count comes straight after the slot, and sub-flags and flags follow
        // the members. Version 90 moves them in front, as versionedTypes shows.
        s.u8(static_cast<uint32_t>(r.token)).i32(2).i32(1).text("a").i32(1);
        if ((r.token == 36 || r.token == 37) && r.version >= 80)
            s.u8(0x10);
        if (r.version >= 41)
            s.i32(0);
        ASSERT_EQ(load(r.version, s.b), 0) << error();
        EXPECT_EQ(slot(2)->sub_flags, r.wantSub);
        EXPECT_EQ(td_member_count(slot(2)), 1u);
        EXPECT_EQ(slot(2)->u.members[0].type, slot(1));
    }
}

TEST_F(ZvxTypes, SystemVerilogEnumerations)
{
    Stream s;
    // Two-state, 0..5, three literals of one word each, base none.
    s.u8(31).i32(1).i32(5).i32(0).i32(0x21).i32(0).i32(3);
    // Each literal is a name and its value, one word here because the type is two-state and
    // narrow. The values 0, 2 and 4 differ from the positions, so a loader that stored the index
    // instead would be caught.
    for (int i = 0; i < 3; ++i)
        s.text("E" + std::to_string(i)).i32(i * 2);
    // Four-state 40 bits: two words of value and unknown plane pairs.
    s.u8(31).i32(2).i32(39).i32(0).i32(0x1).i32(1).i32(1).text("W").i32(1).i32(2).i32(3).i32(4);
    // Exactly 0x40168: a SystemC enumeration with four ignored bytes after each value.
    s.u8(31).i32(3).i32(0).i32(1).i32(0x40168).i32(2).text("A").i32(7).i32(-1).text("B").i32(9).i32(-1);
    ASSERT_EQ(load(172, s.b), 0) << error();
    const type_desc* e = slot(1);
    EXPECT_EQ(e->kind, TD_VL_ENUM);
    EXPECT_EQ(e->dir, -1);
    EXPECT_EQ(e->size, 4);
    auto* info = static_cast<const td_vl_enum_info*>(e->u.p);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->count, 3);
    EXPECT_EQ(info->info, e);
    EXPECT_STREQ(info->literals[2].name, "E2");
    EXPECT_EQ(*static_cast<const uint32_t*>(info->literals[2].value), 4u);
    // The list ends with an entry whose name is null, in addition to the count, so code may walk
    // it either way. The SystemC pairs below end in the same manner.
    EXPECT_EQ(info->literals[3].name, nullptr);
    const type_desc* w = slot(2);
    // Forty bits need two 32-bit words per plane, and a four-state value has two planes, so each
    // literal takes four words, or 16 bytes. The words stay in file order, which the checks on
    // words[0] and words[3] confirm.
    EXPECT_EQ(w->size, 16);
    auto* winfo = static_cast<const td_vl_enum_info*>(w->u.p);
    EXPECT_EQ(winfo->base, slot(1));
    const auto* words = static_cast<const uint32_t*>(winfo->literals[0].value);
    EXPECT_EQ(words[0], 1u);
    EXPECT_EQ(words[3], 4u);
    const type_desc* sc = slot(3);
    EXPECT_EQ(sc->kind, TD_SC_ENUM);
    // The word 0x40168 selects the SystemC form and is not kept: the loaded descriptor has flags
    // 0. The value 9 of "B" shows that the -1 after "A" was skipped and not taken as data.
    EXPECT_EQ(sc->flags, 0u);
    auto* pairs = static_cast<const td_pair*>(sc->u.p);
    EXPECT_STREQ(pairs[1].name, "B");
    EXPECT_EQ(pairs[1].value, 9);
    EXPECT_EQ(pairs[2].name, nullptr);
}

TEST_F(ZvxTypes, PairTypesAndHandles)
{
    Stream s;
    // Operands: slot, left, right, number of pairs, then the pairs of name and value. The number
    // of pairs must not be below right; CorruptTypeTokensFailTheLoad has the row with 2 pairs for
    // a right bound of 5.
    s.u8(42).i32(1).i32(0).i32(2).i32(2).text("s0").i32(10).text("s1").i32(11);
    s.u8(43).i32(2).i32(0).i32(1).i32(1).text("only").i32(3);
    s.u8(47).i32(3).i32(0).i32(1).i32(0).i32(1).text("one").i32(1);
    s.u8(48).i32(4).i32(0x1);
    s.u8(73).i32(5).text("ifc").i32(0);
    s.u8(52).i32(6).i32(7).i32(0x1);
    s.u8(78).i32(8);
    s.u8(79).i32(9).i32(12).i32(0).i32(0);
    s.u8(76).i32(10).i32(0).i32(0).u8(1).i32(4).i32(1).u8(0).i32(0);
    ASSERT_EQ(load(172, s.b), 0) << error();
    EXPECT_EQ(slot(1)->kind, TD_TR_ENUM);
    EXPECT_STREQ(static_cast<const td_pair*>(slot(1)->u.p)[1].name, "s1");
    EXPECT_EQ(slot(2)->kind, TD_TR_STATE);
    EXPECT_EQ(slot(2)->size, 1);
    EXPECT_EQ(slot(3)->kind, TD_SC_ENUM);
    const type_desc* str = slot(4);
    EXPECT_EQ(str->kind, TD_STRING);
    EXPECT_EQ(str->size, static_cast<int32_t>(sizeof(void*)));  // a string handle in memory
    // The stored flags were 0x1; the loader adds 0x4004. Bounds are not stored in token 48 either,
    // and right -1 is supplied for it.
    EXPECT_EQ(str->flags, 0x4005u);
    EXPECT_EQ(str->right.i, -1);
    EXPECT_EQ(str->u.elem, zvxTdSharedByte());
    EXPECT_EQ(zvxTdSharedByte()->kind, TD_BIT);
    EXPECT_EQ(zvxTdSharedByte()->width, 8u);
    EXPECT_STREQ(static_cast<const char*>(slot(5)->u.p), "ifc");
    EXPECT_EQ(slot(5)->kind, TD_VINTERFACE);
    EXPECT_EQ(slot(6)->kind, TD_REF);
    // A reference is a pointer to the slot, so it may name a slot that no token defines. Slot 7
    // stays empty here and the load still succeeds.
    EXPECT_EQ(slot(6)->u.rec_td, slot(7));
    EXPECT_TRUE(zvxTdSlotIsEmpty(slot(7)));
    EXPECT_EQ(slot(8)->kind, TD_ACCESS);
    // Token 78 stores nothing but its slot and gets size 8, while token 79 brings its own size, 12
    // in this case.
    EXPECT_EQ(slot(8)->size, 8);
    EXPECT_EQ(slot(9)->size, 12);
    EXPECT_EQ(slot(10)->kind, TD_ASSOC);
    EXPECT_EQ(slot(10)->size, 24);
    // The token names slot 4 before slot 1, but the element is slot 1 and slot 4 goes to second.
    // Swapping the two operands would still load, so both are checked.
    auto* pair = static_cast<const td_pair_rec*>(slot(10)->u.p);
    EXPECT_EQ(pair->elem, slot(1));
    EXPECT_EQ(pair->second, slot(4));
}

// Counts calls of the hook below. The hook captures nothing, so its counter has to live outside
// the test body; it is set to 0 before the load.
int g_registered = 0;
TEST_F(ZvxTypes, AccessTypesByVersion)
{
    zvxiReaderHooks()->registerResolvedType = [](ZvxFile*, type_desc*, int32_t id, const char* name) {
        EXPECT_EQ(id, 77);
        EXPECT_STREQ(name, "acc_t");
        ++g_registered;
    };
    g_registered = 0;
    Stream s;
    // After the flags word come the target slot 2, which becomes u.elem, and slot 1, which becomes
    // left.p. Then follow the name kept in right.p, a second text, the id 77 handed to the hook
    // and a last text.
    s.u8(30).i32(1).i32(0).i32(2).i32(1).text("acc_t").text("drop").i32(77).text("");
    ASSERT_EQ(load(172, s.b), 0) << error();
    EXPECT_EQ(g_registered, 1);
    EXPECT_EQ(slot(1)->sub_flags, 0x20);
    EXPECT_EQ(slot(1)->u.elem, slot(2));
    EXPECT_EQ(slot(1)->left.p, slot(1));
    EXPECT_STREQ(static_cast<const char*>(slot(1)->right.p), "acc_t");
    Stream old;
    // Before version 142 the token has one more word after the slot and ends at the target, so
    // there is no name, id or slot for left. The loader then points left at the descriptor itself.
    old.u8(30).i32(1).i32(0).i32(0).i32(2);
    ASSERT_EQ(load(141, old.b), 0) << error();
    EXPECT_EQ(slot(1)->left.p, slot(1));
    EXPECT_EQ(slot(1)->size, 8);
}

// One writer per token for any version (the gates of the layout), run over the versions
// where layouts change.
Bytes versionedTypes(int v)
{
    // Builds six types that lean on each other: an integer, an enumeration, an array of the
    // integer indexed by the enumeration, a record holding the integer and the array, an access
    // type to the record, and a real. A gate that is wrong by one version misplaces the bytes
    // after it, so the later types act as a check on the earlier ones.
    Stream s;
    s.u8(3).i32(1).i32(0).i32(15);
    if (v >= 40)
        s.i32(0x1);
    if (v >= 41)
        s.i32(2);
    s.u8(5).i32(2);
    // The old form stores the literal count 2 where the new one stores the bounds 0 and 1 with a
    // direction. Both must load with right bound 1 and direction 1.
    if (v < 81) {
        if (v >= 41)
            s.i32(0x1);
        s.i32(2);
    } else {
        s.i32(0).i32(1).u8(1).i32(0x1);
    }
    s.text("no").text("yes");
    s.u8(6).i32(3).i32(0).i32(3);
    if (v >= 81)
        s.u8(1);
    s.i32(1);
    if (v >= 50)
        s.i32(2);
    if (v >= 70)
        s.u8(0);
    if (v >= 40)
        s.i32(0x1);
    s.u8(7).i32(4);
    // From version 90 sub-flags and flags come before the member count. Earlier versions start
    // with the count and put the flags, present from 41, after the members.
    if (v >= 90)
        s.u8(0).i32(0x1).i32(2);
    else
        s.i32(2);
    s.text("f").i32(1).text("g").i32(3);
    if (v < 90 && v >= 41)
        s.i32(0x1);
    s.u8(30).i32(5);
    // The extra word exists only below version 142; from 142 the slot, texts and id at the end of
    // the token take over.
    if (v < 142)
        s.i32(0);
    if (v >= 41)
        s.i32(0);
    s.i32(4);
    if (v >= 142)
        s.i32(5).text("acc").text("").i32(0).text("");
    s.u8(4).i32(6).i64(0).i64(0);
    if (v >= 41)
        s.i32(0).i32(8);
    return s.b;
}

TEST_F(ZvxTypes, LayoutsAcrossVersions)
{
    // Some of these versions are refused by default (beta formats); the layouts still count.
    setenv("QZT_ZVX_ALLOW_UNSUPPORTED_VERSIONS", "1", 1);
    // Its destructor removes the variable on each way out of the test, including the early return
    // of a failed ASSERT, so later tests see the default version check.
    struct Unset {
        ~Unset() { unsetenv("QZT_ZVX_ALLOW_UNSUPPORTED_VERSIONS"); }
    } unset;
    for (int v : {40, 41, 80, 81, 89, 90, 141, 142, 150, 160, 172}) {
        SCOPED_TRACE(v);
        ASSERT_EQ(load(v, versionedTypes(v)), 0) << error();
        // The stored flags are 0x1, and the upgrade below version 160 adds 0x40000. Integers carry
        // flags from version 40 but enumerations from 41, so in version 40 slot 1 has the upgraded
        // value and slot 2 has 0.
        const uint32_t upgraded = v < 160 ? 0x40001u : 0x1u;
        EXPECT_EQ(slot(1)->flags, v >= 40 ? upgraded : 0u);
        EXPECT_EQ(slot(1)->size, v >= 41 ? 2 : 4);
        EXPECT_EQ(slot(2)->flags, v >= 41 ? upgraded : 0u);
        EXPECT_EQ(slot(2)->right.i, 1);
        EXPECT_EQ(slot(2)->dir, 1);
        EXPECT_STREQ(slot(2)->u.literals[1], "yes");
        EXPECT_EQ(slot(3)->size, v >= 41 ? 8 : 16);  // four elements of the integer's size
        EXPECT_EQ(td_index_type(slot(3)), v >= 50 ? slot(2) : nullptr);
        const type_desc* r = slot(4);
        EXPECT_EQ(td_member_count(r), 2u);
        EXPECT_EQ(r->u.members[1].type, slot(3));
        EXPECT_EQ(r->sub_flags, (v >= 50 && v <= 89) ? 1 : 0);  // old records are unions
        EXPECT_EQ(slot(5)->u.elem, slot(4));
        EXPECT_EQ(slot(5)->left.p, slot(5));
        EXPECT_EQ(slot(6)->dir, 1);  // equal 64-bit bounds ascend
        zvxiFileDestroy(file_);
        file_ = nullptr;
    }
}

// ---- corrupt operands ----

TEST_F(ZvxTypes, CorruptTypeTokensFailTheLoad)
{
    struct Row {
        const char* what;
        Bytes toc;
        // A part of the expected message and not the whole of it, so a row stays valid when the
        // surrounding text of the error changes.
        const char* text;
    };
    auto bytes = [](const std::function<void(Stream&)>& f) {
        Stream s;
        f(s);
        return s.b;
    };
    const std::string archnum = "Internal assertion: archnum < (fp->type_array_size)";
    // Rows sit close to the legal values where possible. An index slot of -1 means none and is
    // accepted elsewhere, so -2 is tried here, while -1 is already an error for an element. Token
    // 49 stores N before V, so its row asks for 2 of 1 member, and the tagged union has no member
    // left beside its tag.
    const Row rows[] = {
        {"slot beyond the table", bytes([](Stream& s) { s.u8(3).i32(61).i32(0).i32(1).i32(0).i32(4); }),
         "Internal assertion: num < fp->type_array_size"},
        {"negative slot", bytes([](Stream& s) { s.u8(3).i32(-1).i32(0).i32(1).i32(0).i32(4); }),
         "Internal assertion: num < fp->type_array_size"},
        {"element beyond the table",
         bytes([](Stream& s) { s.u8(6).i32(2).i32(0).i32(1).u8(1).i32(61).i32(-1).u8(0).i32(0); }),
         "zvxDefineType("},
        {"negative element",
         bytes([](Stream& s) { s.u8(6).i32(2).i32(0).i32(1).u8(1).i32(-1).i32(-1).u8(0).i32(0); }),
         "Internal assertion: archnum"},
        {"index -2", bytes([](Stream& s) { s.u8(6).i32(2).i32(0).i32(1).u8(1).i32(1).i32(-2).u8(0).i32(0); }),
         "Internal assertion: archnum"},
        {"negative enumeration bound",
         bytes([](Stream& s) { s.u8(5).i32(2).i32(-1).i32(1).u8(1).i32(0).text("a").text("b"); }),
         "data is corrupt."},
        {"negative old literal count", bytes([](Stream& s) { s.u8(5).i32(2).i32(0).i32(-4); }),
         "data is corrupt."},
        {"negative member count", bytes([](Stream& s) { s.u8(7).i32(2).u8(0).i32(0).i32(-1); }),
         "data is corrupt."},
        {"member type beyond", bytes([](Stream& s) { s.u8(7).i32(2).u8(0).i32(0).i32(1).text("a").i32(99); }),
         "Internal assertion: archnum"},
        {"token 49 V above N",
         bytes([](Stream& s) { s.u8(49).i32(2).i32(0).i32(1).i32(2).text("a").i32(1).i32(0); }),
         "data is corrupt."},
        {"token 49 base beyond", bytes([](Stream& s) { s.u8(49).i32(2).i32(70).i32(0).i32(0).i32(0); }),
         "Internal assertion: tdnum < (fp->type_array_size)"},
        {"tagged union of one member",
         bytes([](Stream& s) { s.u8(34).i32(2).u8(0x41).i32(0).i32(1).text("t").i32(1); }),
         "data is corrupt."},
        {"SystemC path count below right",
         bytes([](Stream& s) { s.u8(31).i32(2).i32(0).i32(3).i32(0x40168).i32(1).text("a").i32(0).i32(0); }),
         "data is corrupt."},
        {"transaction enumeration count below right",
         bytes([](Stream& s) { s.u8(42).i32(2).i32(0).i32(5).i32(2).text("a").i32(0).text("b").i32(1); }),
         "data is corrupt."},
        {"vl enum base beyond", bytes([](Stream& s) { s.u8(31).i32(2).i32(0).i32(3).i32(0).i32(61).i32(0); }),
         "Internal assertion: basetd_idx < (fp->type_array_size)"},
        {"vl enum negative count",
         bytes([](Stream& s) { s.u8(31).i32(2).i32(0).i32(3).i32(0).i32(0).i32(-1); }), "data is corrupt."},
        {"array of itself",
         bytes([](Stream& s) { s.u8(6).i32(2).i32(0).i32(1).u8(1).i32(2).i32(-1).u8(0).i32(0); }),
         "data is corrupt."},
        {"stream ends inside a type", bytes([](Stream& s) { s.u8(6).i32(2).i32(0); }), "data is corrupt."},
        {"class reference beyond", bytes([](Stream& s) { s.u8(52).i32(2).i32(61).i32(0); }),
         "Internal assertion: tdnum"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_NE(load(172, r.toc), 0);
        // A failed open must leave the caller's pointer null, so that no partly built type table
        // can be reached through it.
        EXPECT_EQ(file_, nullptr);
        EXPECT_EQ(zvxLastErrorCode(), ZVX_ERR_FILE);
        const std::string text = error();
        EXPECT_NE(text.find(r.text), std::string::npos) << text;
        // The specific cause comes first and this general line follows on a line of its own. Both
        // are needed, since the cause alone does not say which part of the file was being read.
        EXPECT_NE(text.find("\nZVX Error: File table of contents is corrupt."), std::string::npos) << text;
    }
}

TEST_F(ZvxTypes, TypeChainsMustEndAndStayShallow)
{
    // 1,000 levels of arrays load; 1,001 do not.
    for (int levels : {1000, 1001}) {
        SCOPED_TRACE(levels);
        Stream s;
        s.u8(3).i32(1).i32(0).i32(1).i32(0).i32(4);
        // Slot i is an array of slot i - 1 down to the integer in slot 1, which counts as a level
        // too, so 1000 levels are 999 arrays over an integer. The table has 1100 slots to keep the
        // longer chain from failing on a slot number instead of its depth.
        for (int i = 2; i <= levels; ++i)
            s.u8(6).i32(i).i32(0).i32(0).u8(1).i32(i - 1).i32(-1).u8(0).i32(0);
        const int r = load(172, s.b, 1100);
        if (levels == 1000) {
            ASSERT_EQ(r, 0) << error();
            // Each array has the single element 0 to 0, so the size is still the integer's 4 bytes
            // after all the levels.
            EXPECT_EQ(slot(1000)->size, 4);
        } else {
            EXPECT_NE(r, 0);
            EXPECT_NE(error().find("data is corrupt."), std::string::npos) << error();
        }
    }
    // A loop closed through a forward reference is found at the end of the load even when
    // each definition alone looked finite.
    Stream loop;
    loop.u8(6).i32(1).i32(0).i32(0).u8(1).i32(2).i32(-1).u8(0).i32(0);  // 1 -> 2 (undefined)
    loop.u8(7).i32(2).u8(0).i32(0).i32(1).text("m").i32(3);             // 2 -> 3 (undefined)
    loop.u8(6).i32(3).i32(0).i32(0).u8(1).i32(1).i32(-1).u8(0).i32(0);  // 3 -> 1: a loop
    EXPECT_NE(load(172, loop.b), 0);
    EXPECT_NE(error().find("data is corrupt."), std::string::npos) << error();
    // A redefinition that closes a loop through the slot redefined.
    Stream redo;
    redo.u8(3).i32(1).i32(0).i32(1).i32(0).i32(4);
    redo.u8(6).i32(2).i32(0).i32(0).u8(1).i32(1).i32(-1).u8(0).i32(0);  // 2 -> 1
    // Slot 1 was a finished integer when slot 2 took it as element. Slot 2 holds a pointer to that
    // slot and not a copy, so the new definition changes it as well, and the check has to follow
    // the slots as they are now.
    redo.u8(6).i32(1).i32(0).i32(0).u8(1).i32(2).i32(-1).u8(0).i32(0);  // 1 -> 2: a loop
    EXPECT_NE(load(172, redo.b), 0);
    // Access types and class references may refer back to themselves.
    Stream self;
    // Slot 1 refers to the record in slot 2, whose member is slot 1 again, and the access type in
    // slot 3 points to itself. Neither kind contains its target, so sizes and depth stay finite
    // and the loop check must stop at them.
    self.u8(52).i32(1).i32(2).i32(0);
    self.u8(7).i32(2).u8(0).i32(0).i32(1).text("next").i32(1);
    self.u8(30).i32(3).i32(0).i32(3).i32(3).text("p").text("").i32(0).text("");
    ASSERT_EQ(load(172, self.b), 0) << error();
}

TEST_F(ZvxTypes, SharedEmptySlot)
{
    type_desc t{};
    EXPECT_TRUE(zvxTdSlotIsEmpty(&t));
    // One field that is not zero is enough to make a slot count as defined, even with the kind
    // still 0.
    t.size = 1;
    EXPECT_FALSE(zvxTdSlotIsEmpty(&t));
    EXPECT_TRUE(zvxTdSlotIsEmpty(zvxTdSharedEmpty()));
}

}  // namespace

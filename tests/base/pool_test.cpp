// Pool interface, schemes and the list of all pools.
#include <cstring>
#include <string>

#include "base/osmem.h"
#include "base/pool_impl.h"
#include "pool_test_support.h"

using pooltest::FakeOs;
using pooltest::PoolFixture;

namespace {

// Checks the pool layer through its public calls: what handles answer, the order of the pool list,
// how a scheme or an environment variable changes behaviour, and which trace hooks run. Every test
// starts and ends with the fixture's fresh(), which clears the environment variables and resets
// the pool, nopool and report layers, so no scheme or pool carries over. A test that wants the
// alternate implementation must set its variable before the first PoolSetScheme, because the
// choice is then fixed until the next reset. The traced tests share g_trace, which fresh() does
// not touch.
class PoolInterface : public PoolFixture {};

TEST_F(PoolInterface, NamesOfHandles)
{
    EXPECT_STREQ(PoolName(nullptr), "Invalid Pool ID");
    EXPECT_STREQ(PoolName(PoolDisabledHandle()), "Pools disabled in this application");
    Pool p = PoolCreate("mine", 7);
    EXPECT_STREQ(PoolName(p), "mine");
    EXPECT_EQ(PoolKind(p), 7);
    EXPECT_EQ(PoolKind(nullptr), 0);
    EXPECT_EQ(PoolKind(PoolDisabledHandle()), 0);
    EXPECT_EQ(PoolBytesHeld(PoolDisabledHandle()), 0u);
    // The fixture has just reset the layer, so the first pool made gets serial 1.
    EXPECT_EQ(p->serial, 1u);
    PoolDestroy(&p);
    EXPECT_EQ(p, nullptr);
}

TEST_F(PoolInterface, LongNamesAreCutAt39)
{
    std::string name45(45, 'n');
    // Index 39 is the first character past the limit, so a cut made one place too late would let
    // the X into the name.
    name45[39] = 'X';
    Pool p = PoolCreate(name45.c_str(), 1);
    EXPECT_EQ(std::strlen(PoolName(p)), 39u);
    // The lookup does not shorten its argument: the full 45 characters match nothing, while the
    // first 39 find the pool.
    EXPECT_EQ(PoolFind(name45.c_str()), nullptr);
    EXPECT_EQ(PoolFind(name45.substr(0, 39).c_str()), p);
    PoolDestroy(&p);
}

TEST_F(PoolInterface, FindGivesTheNewestOfOneName)
{
    Pool a = PoolCreate("same", 1);
    Pool b = PoolCreate("same", 2);
    // Destroying the newer pool uncovers the older one of the same name; neither replaces the
    // other in the list.
    EXPECT_EQ(PoolFind("same"), b);
    EXPECT_EQ(PoolFind("Same"), nullptr);
    PoolDestroy(&b);
    EXPECT_EQ(PoolFind("same"), a);
    PoolDestroy(&a);
    EXPECT_EQ(PoolFind("same"), nullptr);
}

TEST_F(PoolInterface, CompanionGoesAheadOfItsPool)
{
    Pool x = PoolCreateWithSpare("x", 5);
    ASSERT_TRUE(PoolIsReal(x));
    // The cursor is a slot holding the current pool. PoolListNext changes that slot in place, so a
    // handle needed later must be copied out of *cur before stepping.
    Pool* cur = PoolListBegin();
    ASSERT_NE(cur, nullptr);
    EXPECT_STREQ(PoolName(*cur), "x(spareblocks)");
    EXPECT_EQ(PoolKind(*cur), kPoolKindSpare);
    PoolListNext(cur);
    EXPECT_EQ(*cur, x);
    PoolListNext(cur);
    EXPECT_EQ(*cur, nullptr);
    // Stepping again at the end must be harmless and leave the slot null.
    PoolListNext(cur);
    EXPECT_EQ(*cur, nullptr);
    PoolListEnd(cur);
    EXPECT_EQ(x->owner, x);
    EXPECT_EQ(x->spare->owner, x);

    // Only x is destroyed, yet the list ends up empty: the companion goes with its pool and must
    // not be destroyed separately.
    PoolDestroy(&x);
    EXPECT_EQ(x, nullptr);
    EXPECT_EQ(PoolListHead(), nullptr);
    // A real handle is set to null by PoolDestroy, but the disabled handle stays as it is, so
    // callers can go on passing it.
    Pool one = PoolDisabledHandle();
    PoolDestroy(&one);
    EXPECT_EQ(one, PoolDisabledHandle());
}

TEST_F(PoolInterface, CompanionNameIsCutToo)
{
    std::string name50(50, 'c');
    // The pool's own name already fills all 39 places, so nothing of the companion's suffix
    // survives the cut.
    Pool x = PoolCreateWithSpare(name50.c_str(), 5);
    EXPECT_EQ(std::string(x->name), name50.substr(0, 39));
    EXPECT_EQ(std::string(x->spare->name), std::string(39, 'c'));
    // These 25 characters and the 13 of "(spareblocks)" make 38, which still fits under the limit
    // of 39.
    Pool y = PoolCreateWithSpare("twenty-six characters....", 5);
    EXPECT_STREQ(y->spare->name, "twenty-six characters....(spareblocks)");
    PoolDestroy(&y);
    PoolDestroy(&x);
}

TEST_F(PoolInterface, NopoolSchemeDisablesPools)
{
    PoolSetScheme(NOPOOL_POOLMEM_SCHEME, nullptr, nullptr, nullptr, nullptr);
    Pool x = PoolCreateWithSpare("x", 5);
    EXPECT_EQ(x, PoolDisabledHandle());
    EXPECT_EQ(PoolListHead(), nullptr);
    // The disabled handle is still good for allocation: requests go to the nopool interface and
    // come back zeroed.
    auto* p = static_cast<unsigned char*>(PoolAlloc(x, 32));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(p[i], 0);
    std::memset(p, 0xAB, 32);
    p = static_cast<unsigned char*>(PoolRealloc(x, p, 64));
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(p[i], 0xAB);
    // The block is given back by hand because destroying the disabled handle frees no blocks.
    PoolFree(x, p);
    PoolDestroy(&x);
    EXPECT_EQ(x, PoolDisabledHandle());
}

TEST_F(PoolInterface, SchemeInfoTable)
{
    struct Row {
        int scheme;
        const char* name;
        const char* text;
    };
    const Row rows[] = {
        {0, "SESSION_POOLMEM_SCHEME", "Pools are enabled.\ncommon_* function pointers use session pool.\n"},
        {1, "NOSESSION_POOLMEM_SCHEME",
         "Pools are enabled.\ncommon_* function pointers use nopool interface.\n"},
        {2, "NOPOOL_POOLMEM_SCHEME",
         "Pools are disabled (with the exception of the IDL pool).\nPooled requests are "
         "fulfilled by the nopool interface.\nWhole pool frees are not honored and will leak "
         "memory.\n"},
        {3, "invalid poolmem scheme", "The sarn current_scheme variable is set to an unrecognized value.\n"},
    };
    const char* name = nullptr;
    const char* text = nullptr;
    int dbg = -1;
    // Before any PoolSetScheme call the layer already reports scheme 1, with the debug value 0.
    EXPECT_EQ(PoolSchemeInfo(&name, &text, &dbg), 1);
    EXPECT_EQ(dbg, 0);
    for (const Row& r : rows) {
        PoolSetScheme(r.scheme, nullptr, nullptr, nullptr, nullptr);
        // The debug pointer may be null. An unrecognised scheme is returned under its own number,
        // here 3, with the fallback texts.
        EXPECT_EQ(PoolSchemeInfo(&name, &text, nullptr), r.scheme);
        EXPECT_STREQ(name, r.name);
        EXPECT_STREQ(text, r.text);
    }
}

TEST_F(PoolInterface, UnknownSchemeKeepsTheSlotsOfThePreviousOne)
{
    // Starting from the nopool scheme makes the kept slots visible: after the unknown number,
    // PoolCreate still yields the disabled handle.
    PoolSetScheme(NOPOOL_POOLMEM_SCHEME, nullptr, nullptr, nullptr, nullptr);
    PoolSetScheme(3, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(PoolCreate("p", 1), PoolDisabledHandle());
    void* b = PoolAlloc(PoolDisabledHandle(), 8);
    EXPECT_NE(b, nullptr);
    PoolFree(PoolDisabledHandle(), b);
}

TEST_F(PoolInterface, ImplementationChoice)
{
    struct Row {
        const char* value;
        int id;
    };
    const Row rows[] = {{"primary", 0}, {"FAST", 0}, {"", 0}, {"PRIMARY", 0}, {"ALTERNATE", 1}};
    for (const Row& r : rows) {
        // The implementation is chosen once, so each row needs a reset before its value can take
        // effect.
        fresh();
        setenv("QZT_POOLMEM_IMPLEMENTATION", r.value, 1);
        PoolSetScheme(1, nullptr, nullptr, nullptr, nullptr);
        EXPECT_EQ(PoolImplementationId(), r.id) << r.value;
    }
    // Only the first call reads the variable.
    fresh();
    PoolSetScheme(1, nullptr, nullptr, nullptr, nullptr);
    setenv("QZT_POOLMEM_IMPLEMENTATION", "ALTERNATE", 1);
    PoolSetScheme(1, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(PoolImplementationId(), 0);
}

TEST_F(PoolInterface, AlternateHasNoSnapshot)
{
    setenv("QZT_POOLMEM_IMPLEMENTATION", "ALTERNATE", 1);
    PoolSetScheme(1, nullptr, nullptr, nullptr, nullptr);
    Pool p = PoolCreate("heap", 1);
    PoolAlloc(p, 10);
    // The table address and the count are marker values; finding them unchanged shows that the
    // alternate implementation writes no output.
    PoolBlockMapEntry* table = reinterpret_cast<PoolBlockMapEntry*>(uintptr_t{0x10});
    int count = 77, reserved = 78;
    PoolBlockMap(&table, &count, &reserved);
    EXPECT_EQ(table, reinterpret_cast<PoolBlockMapEntry*>(uintptr_t{0x10}));
    EXPECT_EQ(count, 77);
    // Refusal is reported as a pointer of value -1, so a test for null would not notice it.
    EXPECT_EQ(PoolReserveAt(nullptr, 0, 0, -1, 0, 0), reinterpret_cast<void*>(intptr_t{-1}));
    PoolListUnlink(p);
    Pool keep = p;
    PoolListLink(keep);
    EXPECT_EQ(PoolReleaseAll(), 0);
    EXPECT_EQ(PoolListHead(), nullptr);
    PoolDestroy(&keep);  // heap pools outlive the list; give it back by hand
}

TEST_F(PoolInterface, CheckAllocReportsOnlyNonZeroSizes)
{
    // With the recorder in place a failed check returns to the test instead of ending the process.
    record_reports();
    // A null result for a request of 0 bytes does not count as a failure. Only the later null with
    // 123 bytes adds a report.
    EXPECT_EQ(PoolCheckAlloc(nullptr, 0), nullptr);
    EXPECT_TRUE(FakeOs::reports.empty());
    int x;
    EXPECT_EQ(PoolCheckAlloc(&x, 5), &x);
    EXPECT_EQ(PoolCheckAlloc(nullptr, 123), nullptr);
    ASSERT_EQ(FakeOs::reports.size(), 1u);
    EXPECT_EQ(FakeOs::reports[0].number, 4);
    EXPECT_EQ(FakeOs::reports[0].exitStatus, 9);
    EXPECT_EQ(FakeOs::reports[0].text, "Memory allocation of 123 bytes failed\n");
}

TEST_F(PoolInterface, RefusedAllocationEndsTheProcessWithStatus9)
{
    // The statement runs in a child process. If PoolCheckAlloc returned, exit(0) would give status
    // 0 and the expected 9 would not be met.
    EXPECT_EXIT(
        {
            PoolCheckAlloc(nullptr, 42);
            std::exit(0);
        },
        ::testing::ExitedWithCode(9), "Error 4: Memory allocation of 42 bytes failed");
}

TEST_F(PoolInterface, TestBadMapAnswersForAnEmptyValue)
{
    // A no is not remembered: the variable is looked up again on the next call, which then answers
    // 1.
    EXPECT_EQ(PoolTestBadMap(), 0);
    setenv("TEST_BADMAP", "", 1);
    EXPECT_EQ(PoolTestBadMap(), 1);
    unsetenv("TEST_BADMAP");
    EXPECT_EQ(PoolTestBadMap(), 1);  // a yes is remembered
}

TEST_F(PoolInterface, CommonHooksFollowTheScheme)
{
    EXPECT_EQ(common_malloc, &nopool_malloc);
    PoolSetScheme(SESSION_POOLMEM_SCHEME, "app", nullptr, nullptr, nullptr);
    EXPECT_STREQ(PoolApplicationName(), "app");
    auto* p = static_cast<unsigned char*>(common_malloc(40));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(p[i], 0);
    Pool session = PoolFind("session pool");
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(PoolKind(session), 2);
    EXPECT_EQ(SessionPoolGet(), session);
    // Filling the old 40 bytes with 7 marks the boundary: after growth byte 39 keeps its 7, and
    // bytes 40 and 99 must be zero.
    std::memset(p, 7, 40);
    p = static_cast<unsigned char*>(common_realloc(p, 100));
    EXPECT_EQ(p[39], 7);
    EXPECT_EQ(p[40], 0);
    EXPECT_EQ(p[99], 0);
    char* s = common_strdup("text");
    EXPECT_STREQ(s, "text");
    EXPECT_EQ(common_strdup(nullptr), nullptr);
    // Both blocks are freed before the scheme changes, because afterwards common_free is
    // nopool_free and no longer belongs to the session pool.
    common_free(s);
    common_free(p);
    PoolSetScheme(NOSESSION_POOLMEM_SCHEME, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(common_free, &nopool_free);
}

// Hooks are called with what the traced entries see.
std::vector<std::string> g_trace;
// A null pool means the call came through a nopool entry; it is written as "-" so that it differs
// from a pool's name.
void trace_alloc(void*, size_t n, Pool p)
{
    g_trace.push_back("alloc " + std::to_string(n) + " " + (p ? PoolName(p) : "-"));
}
void trace_free(void*, Pool p) { g_trace.push_back(std::string("free ") + (p ? PoolName(p) : "-")); }
void trace_destroy(Pool p) { g_trace.push_back(std::string("destroy ") + PoolName(p)); }

TEST_F(PoolInterface, TracedEntries)
{
    g_trace.clear();
    PoolSetScheme(NOSESSION_POOLMEM_SCHEME, nullptr, trace_alloc, trace_free, trace_destroy);
    Pool p = PoolCreate("t", 1);
    void* b = PoolAlloc(p, 10);
    // Growing the block is traced as a new allocation of 20 followed by the free of the old one,
    // not as a single event.
    b = PoolRealloc(p, b, 20);
    // The copy counts its terminator, hence "alloc 4 t". It is not freed singly and so leaves no
    // free entry.
    PoolOps.strdup(p, "abc");
    PoolFree(p, b);
    // Reset and destroy both reach the destroy hook, which is why "destroy t" is expected twice.
    PoolOps.reset(p);
    PoolDestroy(&p);
    void* n = PoolOps.nopool_malloc(3);
    PoolOps.nopool_free(n);
    // The first entry is the block layer's record of the stretch it reserved.
    const std::vector<std::string> want = {"alloc " + std::to_string(sizeof(mem_block)) + " -",
                                           "alloc 10 t",
                                           "alloc 20 t",
                                           "free t",
                                           "alloc 4 t",
                                           "free t",
                                           "destroy t",
                                           "destroy t",
                                           "alloc 3 -",
                                           "free -"};
    EXPECT_EQ(g_trace, want);
}

TEST_F(PoolInterface, AlternateHooksComeOnlyThroughTheListener)
{
    g_trace.clear();
    setenv("QZT_POOLMEM_IMPLEMENTATION", "ALTERNATE", 1);
    PoolSetScheme(NOSESSION_POOLMEM_SCHEME, nullptr, trace_alloc, nullptr, nullptr);
    Pool p = PoolCreate("h", 1);
    PoolAlloc(p, 10);
    EXPECT_TRUE(g_trace.empty());
    // The listener must be in place before PoolSetScheme runs again, since that call passes the
    // hooks on. The pool made earlier is then traced too.
    PoolSchemeListener = HeapPoolAttachHooks;
    PoolSetScheme(NOSESSION_POOLMEM_SCHEME, nullptr, trace_alloc, nullptr, nullptr);
    PoolAlloc(p, 10);
    EXPECT_EQ(g_trace, std::vector<std::string>{"alloc 10 h"});
    PoolDestroy(&p);
}

}  // namespace

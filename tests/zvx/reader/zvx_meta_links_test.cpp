// Link records of a file: refused entries, pending entries resolved when their symbols
// exist, the dirty bit, the marks, the inherited mapping; the debug trace and the
// property-list accessors.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "types/tr_list.h"
#include "zvx/reader/zvx_meta_links.h"
#include "zvx_reader_fixture.h"

namespace {

class Links : public SymTree {
protected:
    ZvxObj* top = nullptr;
    ZvxObj* s = nullptr;  // array signal, elements (0) to (3)
    ZvxObj* x = nullptr;  // array signal of the same shape
    ZvxObj* y = nullptr;  // scalar
    void SetUp() override
    {
        SymTree::SetUp();
        top = region(root, "top", 1010);
        type_desc& arr = newType();
        td_init_array(&arr, 0, 3, 1, -1, td_builtin_std_logic());
        s = signal(top, "s", &arr);
        x = signal(top, "x", &arr);
        y = signal(top, "y", td_builtin_std_logic());
    }
    void TearDown() override
    {
        zvxMetaLookupRelease(file);
        SymTree::TearDown();
    }
    int32_t pendingCount()
    {
        ZvxMetaLookup* l = zvxMetaLookupOf(file);
        return l ? trListCount(l->pending) : -1;
    }
    static std::string parentSlashName(ZvxObj* sym)
    {
        if (!sym)
            return "NULL";
        return std::string(ObjGetName(sym->parent)) + "/" + ObjGetName(sym);
    }
};

TEST_F(Links, EntriesNeedKindOneOrTwoAndTheirPaths)
{
    const struct {
        int kind;
        const char *source, *target, *qualifier;
        int result;
    } cases[] = {
        {1, "/top/s", "/top/x", "/top/y", 0},
        {1, "/top/s", "/top/x", nullptr, 1},  // kind 1 needs its qualifier
        {2, "/top/s", "/top/x", nullptr, 0},
        {2, "/top/s", nullptr, nullptr, 1},
        {2, nullptr, "/top/x", nullptr, 1},
        {3, "/top/s", "/top/x", "/top/y", 1},
        {0, "/top/s", "/top/x", "/top/y", 1},
    };
    int expected = 0;
    for (const auto& c : cases) {
        EXPECT_EQ(zvxTrAddPendingLink(file, c.kind, "n", c.source, c.target, c.qualifier), c.result)
            << c.kind;
        expected += c.result == 0;
    }
    EXPECT_EQ(pendingCount(), expected);
    EXPECT_EQ(zvxMetaLinkEntryTryResolve(file, nullptr), 1);
}

TEST_F(Links, PendingEntriesResolveOnceTheirSymbolsExistAndMarkThem)
{
    ASSERT_EQ(zvxTrAddPendingLink(file, 2, "a", "/top/s", "/top/late", nullptr), 0);
    ASSERT_EQ(zvxTrAddPendingLink(file, 2, "b", "/top/y", "/top/x", nullptr), 0);
    ZvxMetaLookup* lookup = zvxMetaLookupOf(file);
    ASSERT_NE(lookup, nullptr);

    // A clear dirty bit leaves the list alone even though "b" could resolve.
    lookup->flags &= ~ZVX_META_DIRTY;
    zvxTrResolvePending(file);
    EXPECT_EQ(pendingCount(), 2);
    EXPECT_EQ(zvxMetaLookupFind2(lookup, y), nullptr);

    lookup->flags |= ZVX_META_DIRTY;
    zvxTrResolvePending(file);
    EXPECT_EQ(pendingCount(), 1);  // "a" waits for /top/late
    EXPECT_EQ(lookup->flags & ZVX_META_DIRTY, 0);
    ZvxMetaLinkEntry* b = zvxMetaLookupFind2(lookup, y);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->pending & 1, 0);
    EXPECT_EQ(b->targetSym, x);
    EXPECT_TRUE(y->extraFlags & ZVX_XOBJ_LINK_SOURCE);
    EXPECT_TRUE(x->flags & ZVX_OBJ_LINK_TARGET);
    EXPECT_TRUE(x->extraFlags & ZVX_XOBJ_LINK_TARGET);

    // The source resolved already; the target turns up later.
    auto* a = static_cast<ZvxMetaLinkEntry*>(trListFirst(lookup->pending));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->sourceSym, s);
    EXPECT_EQ(a->targetSym, nullptr);
    // Entries are tried again only once the list has changed since the last pass.
    ZvxObj* late = signal(top, "late", td_builtin_std_logic());
    EXPECT_EQ(zvxTrMapSymbol2(s), nullptr);
    ASSERT_EQ(zvxTrAddPendingLink(file, 2, "c", "/top/nowhere", "/top/x", nullptr), 0);
    EXPECT_EQ(zvxTrMapSymbol2(s), late);  // mapping resolves first
    EXPECT_EQ(pendingCount(), 1);         // "c" still waits
}

TEST_F(Links, InheritedMappingFollowsTheParentsLink)
{
    ASSERT_EQ(zvxTrAddPendingLink(file, 2, "arr", "/top/s", "/top/x", nullptr), 0);
    ASSERT_EQ(zvxTrAddPendingLink(file, 2, "scl", "/top/x", "/top/y", nullptr), 0);
    ASSERT_EQ(zvxTrAddPendingLink(file, 2, "reg", "/top", "/top/y", nullptr), 0);
    ASSERT_EQ(zvxTrAddPendingLink(file, 1, "q", "/top/y", "/top/s", "/top/x"), 0);
    ZvxObj* s2 = ObjFindChild(s, "(2)");
    ZvxObj* x2 = ObjFindChild(x, "(2)");
    ASSERT_NE(s2, nullptr);
    ASSERT_NE(x2, nullptr);
    const struct {
        ZvxObj* sym;
        const char* mapped;
    } cases[] = {
        {s, "top/x"},      {s2, "x/(2)"},  // the target's child of the same name
        {x2, "top/y"},                     // a target without children stands for its elements
        {top, "NULL"},                     // regions map to nothing even when an entry names them
        {nullptr, "NULL"}, {y, "NULL"},    // kind 1 entries are not kind 2 mappings
    };
    for (const auto& c : cases)
        EXPECT_EQ(parentSlashName(zvxTrMapSymbol2(c.sym)), c.mapped);
    EXPECT_EQ(zvxTrMapSymbol(y, x), s);
    EXPECT_EQ(zvxTrMapSymbol(y, s), nullptr);
    EXPECT_STREQ(zvxTrDatasetPath(file, "/top/s"), "sym:/top/s");
}

TEST(ZvxDebugTrace, LevelsIndentAndAFileThatCannotOpenSwitchesItOff)
{
    zvxDebugTraceReset();
    EXPECT_EQ(zvxDebugTrace(0, "off\n"), 0);
    char path[] = "/tmp/zvxdebug_XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    zvxDebugTraceSetPath(path);
    zvxDebugTraceSetEnabled(1);
    zvxDebugTrace(1, "a\n");
    zvxDebugTrace(1, "b\n");
    zvxDebugTrace(0, "c\n");
    zvxDebugTrace(3, "d\n");
    zvxDebugTrace(2, "e\n");
    zvxDebugTrace(2, "f\n");
    zvxDebugTrace(2, "g\n");  // never below level 0
    zvxDebugTraceType(nullptr);
    zvxDebugTraceReset();
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "a\n   b\n      c\nd\n   e\nf\ng\n\n(NULL td)\n");
    std::remove(path);

    testing::internal::CaptureStderr();
    zvxDebugTraceSetPath("/nonexistent-dir/zvxdebug.out");
    zvxDebugTraceSetEnabled(1);
    EXPECT_EQ(zvxDebugTrace(0, "x\n"), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Cannot open ZVX debug file: /nonexistent-dir/zvxdebug.out\n");
    EXPECT_EQ(zvxDebugTraceEnabled(), 0);
    zvxDebugTraceReset();
}

TEST_F(SymTree, PropertyListAccessorsGiveValuesOfNumberKindsOnly)
{
    ZvxPropertyEntry entries[] = {{0, 11}, {2, 22}, {6, 66}, {7, 77}, {3, 33}};
    file->properties = entries;
    file->propertyCount = 5;
    const struct {
        int32_t index, kind;
        intptr_t value;
    } cases[] = {{0, 0, 11}, {1, 2, 22}, {2, 6, 0}, {3, 7, 77}, {4, 3, 0}, {5, 0, 0}, {-1, 0, 0}};
    EXPECT_EQ(zvxFileEntryCount(file), 5);
    for (const auto& c : cases) {
        EXPECT_EQ(zvxFileEntryKind(file, c.index), c.kind) << c.index;
        EXPECT_EQ(zvxFileEntryValue(file, c.index), c.value) << c.index;
    }
    file->properties = nullptr;
    file->propertyCount = 0;
    EXPECT_EQ(zvxFileEntryCount(nullptr), 0);
}

}  // namespace

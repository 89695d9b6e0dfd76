// The symbol loader over byte-exact table-of-contents fixtures: regions and their kinds,
// merging, units, processes, imports; signals, aliases, nets, variables, events, drivers;
// the corrupt-file checks and the elaboration callbacks.
#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "../format/zvx_load_fixture.h"
#include "types/time_text.h"
#include "types/type_desc.h"
#include "zvx/format/zvx_define_type.h"
#include "zvx/format/zvx_error.h"
#include "zvx/format/zvx_file.h"
#include "zvx/format/zvx_hooks.h"
#include "zvx/format/zvx_serial.h"
#include "zvx/format/zvx_toc_tokens.h"
#include "zvx/reader/zvx_load_helpers.h"
#include "zvx/reader/zvx_value_desc.h"
#include "types/valtostr.h"
#include "base/dstr.h"
#include <cstring>
#include <tcl.h>
#include "zvx/format/zvx_toc.h"
#include "zvx/reader/zvx_construct.h"
#include "zvx/reader/zvx_dataset.h"
#include "zvx/reader/zvx_load.h"
#include "zvx/reader/zvx_lookup.h"
#include "zvx/reader/zvx_meta.h"
#include "zvx/reader/zvx_path.h"
#include "zvx/reader/zvx_sym_seams.h"
#include "zvx/reader/zvx_symbol.h"
#include "zvx/reader/zvx_trprop.h"
#include "zvx/reader/zvx_values.h"

using namespace zvxfix;

namespace {

// Runs the symbol loader end to end: a test builds a table-of-contents byte stream, saves it as a
// file image in a temporary directory, opens it with zvxiFileOpen and inspects the resulting
// symbols, value descriptors, drivers, messages or callback log. The ZvxLoad fixture holds the one
// open file, and ZvxLoadMeta adds a meta channel to the image. Hooks, token handlers, error state
// and loader marks live outside the file, so resetAll runs before and after each fixture test, and
// the loader is registered after the first reset. Fake registries stand in for the class and
// property databases, reached through those same hooks. A few plain tests call the helper
// functions directly.
void resetAll()
{
    zvxiFileReset();
    zvxClearError();
    time_text_reset();
    zvxiReaderHooksReset();
    *zvxiLoaderHooks() = ZvxLoaderHooks{};
    // Handlers are looked up by token number, one slot for each value a token byte can have.
    // Emptying the whole table keeps a handler registered by one test from serving the next.
    for (int t = 0; t < 256; ++t)
        zvxiTocSetHandler(t, nullptr);
    // HugeLeafCountsHitTheMemoryCeiling lowers this limit, and it must not carry over into later
    // loads.
    zvxiSetMemoryCeiling(0);
    zvxSymbolLoaderReset();
    zvxLanguageMarksReset();
    zvxSymbolSeamsReset();
    zvxDatasetStateReset();
    zvxLookupStateReset();
    zvxMetaStateReset();
    zvxTrPropOpsReset();
    unsetenv("QZT_DISABLE_REGION_OPT");
}

// Fixture for tests that open a file. It owns the temporary directory and at most one open
// ZvxFile, and its helpers search the loaded tree by name. Tests that hand symbols to a registry
// of their own must release them before the file goes.
class ZvxLoad : public ::testing::Test {
protected:
    ZvxFile* file = nullptr;
    std::string dir;

    void SetUp() override
    {
        // The reset comes first because it empties the handler table and the loader hooks;
        // registering the loader before it would be undone at once.
        resetAll();
        setenv("QZT_ZVX_ALLOW_UNSUPPORTED_VERSIONS", "1", 1);
        // mkdtemp replaces the six X characters in place, so the template has to be a writable
        // array and not a pointer to a literal.
        char tmpl[] = "/tmp/zvxload_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        zvxSymbolLoaderRegister();
    }
    void TearDown() override
    {
        // The file is destroyed while the hooks and handlers it was loaded with are still
        // installed. Only then is the shared state reset and the directory removed.
        close();
        resetAll();
        unsetenv("QZT_ZVX_ALLOW_UNSUPPORTED_VERSIONS");
        std::system(("rm -rf " + dir).c_str());
    }
    // May be called repeatedly: the pointer is cleared after the destroy, so the call in TearDown
    // does nothing when the test has closed the file itself.
    void close()
    {
        if (file)
            zvxiFileDestroy(file);
        file = nullptr;
    }
    // Saves the image and opens it, returning the status of zvxiFileOpen, where 0 is success. The
    // previous file is closed first because each image is written to the same path, f.zvx, and
    // file can hold just one handle.
    int open(const Image& img, elab_cb* elab = nullptr, int mode = 2)
    {
        close();
        const std::string path = dir + "/f.zvx";
        img.save(path);
        return zvxiFileOpen(path.c_str(), "load", &file, mode, 0, elab);
    }
    // Finishes the stream and opens it. The end-of-stream mark is appended from version 20 on, and
    // it goes into the caller's Toc, so a Toc should be passed here once. Tests that call open
    // directly with their own stream add the mark themselves.
    int openToc(Toc& t, LoadHeader h = {}, elab_cb* elab = nullptr)
    {
        if (t.v >= 20)
            t.eos();
        return open(loadImage(t.v, t.s.b, h), elab);
    }
    // Null when no file is open, and also after a load with elaboration callbacks, which builds no
    // tree.
    ZvxObj* top() { return file ? static_cast<ZvxObj*>(file->topRegion) : nullptr; }
    // Finds the first direct child with exactly this name, or null. ZVX_UNEXPANDED is a marker
    // value in the child list and not a symbol, so the loop compares against it before it reads
    // the name.
    ZvxObj* child(ZvxObj* parent, const char* name)
    {
        for (ZvxObj* c = ObjFirstChildRaw(parent); c && c != ZVX_UNEXPANDED; c = c->next)
            if (c->name && std::string(c->name) == name)
                return c;
        return nullptr;
    }
    // Counts direct children, or just those with the given name. Merging tests depend on this,
    // because child stops at the first of several regions with equal names.
    int childCount(ZvxObj* parent, const char* name = nullptr)
    {
        int n = 0;
        for (ZvxObj* c = ObjFirstChildRaw(parent); c && c != ZVX_UNEXPANDED; c = c->next)
            if (!name || (c->name && std::string(c->name) == name))
                ++n;
        return n;
    }
    // First archive number of a symbol, or 0 when it has no descriptor, no list or no slots. Tests
    // therefore read 0 as "without a number".
    static uint32_t an0(ZvxObj* s)
    {
        ZvxValueDesc* vd = ObjGetValueDesc(s);
        return vd && vd->an && vd->slots > 0 ? vd->an[0] : 0;
    }
};

// Versions on both sides of layout changes. For example, 51 and 60 enclose the start of region
// line numbers, 62 and 99 enclose version 80 with its transaction variables, 99 and 100 the driver
// declaration counts, and 170 and 171 the line information of later region kinds.
const int kVersions[] = {19, 20, 50, 51, 60, 61, 62, 99, 100, 101, 111, 113, 119, 120, 170, 171, 172};

// ---- regions and objects over every version ------------------------------------------------

TEST_F(ZvxLoad, DesignLoadsInEveryVersionLayout)
{
    for (int v : kVersions) {
        SCOPED_TRACE(v);
        Toc t(v);
        // Type numbers are slots of the file's type table: 1 is an integer and 2 a vector from 7
        // to 0. Later tokens refer to types by these numbers.
        t.module("top", 5).integerType(1).regType(2, 7, 0);
        t.signal("a", 1, 1, 1, 10, 6);
        t.signal("v", 2, 2, 1, 64);
        t.region("blk", 4, 7).line(21, 22);
        t.variable("x", 1, 3, 1);
        t.end();
        t.alias("al", 1, 1);
        t.event("ev", 4);
        t.end();
        ASSERT_EQ(openToc(t), 0) << zvxLastErrorText();
        ZvxObj* root = top();
        ASSERT_NE(root, nullptr);
        EXPECT_STREQ(root->name, "top");
        EXPECT_EQ(root->kind, 20);
        ASSERT_NE(ObjGetRegionInfo(root), nullptr);
        EXPECT_STREQ(ObjGetRegionInfo(root)->primary, "top");
        EXPECT_EQ(file->langVerilog, 1);
        ZvxObj* a = child(root, "a");
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->kind, 1100);
        EXPECT_EQ(an0(a), 1u);
        // The items table leads from an archive number to its symbol, which is how the alias
        // further down finds signal "a" through number 1.
        EXPECT_EQ(file->items[1], a);
        ZvxObj* vec = child(root, "v");
        ASSERT_NE(vec, nullptr);
        EXPECT_EQ(an0(vec), 2u);
        ZvxObj* blk = child(root, "blk");
        ASSERT_NE(blk, nullptr);
        EXPECT_EQ(blk->kind, 1020);
        EXPECT_EQ(ObjGetRegionInfo(blk), ObjGetRegionInfo(root));  // the enclosing unit
        // Of the two line operands, 21 and 22, the second becomes the line of the symbol. Before
        // version 60 it stays 0.
        EXPECT_EQ(blk->line, v >= 60 ? 22 : 0);
        ZvxObj* x = child(blk, "x");
        ASSERT_NE(x, nullptr);
        EXPECT_EQ(x->kind, 1110);
        EXPECT_EQ(an0(x), 3u);
        ZvxObj* al = child(root, "al");
        ASSERT_NE(al, nullptr);
        // aliasSource is not declared as a ZvxObj pointer, hence the cast before the comparison
        // with the symbol itself.
        EXPECT_EQ(reinterpret_cast<ZvxObj*>(ObjAsValue(al)->aliasSource), a);
        ZvxObj* ev = child(root, "ev");
        ASSERT_NE(ev, nullptr);
        EXPECT_EQ(ev->kind, 280);
        EXPECT_EQ(an0(ev), 4u);
        // Slot 0 of the type table holds the event type, which is why the types defined by these
        // streams are numbered from 1.
        EXPECT_EQ(file->types[0].kind, TD_EVENT);
        close();
    }
}

TEST_F(ZvxLoad, WholeDesignLoadsInEveryVersionLayout)
{
    for (int v : kVersions) {
        SCOPED_TRACE(v);
        ASSERT_EQ(open(loadImage(v, designToc(v))), 0) << zvxLastErrorText();
        ZvxObj* t = child(top(), "top");
        ASSERT_NE(t, nullptr);
        for (const char* name :
             {"a", "v", "arr", "al", "fwd", "ev", "x", "n", "vv", "blk", "g", "obj", "late"})
            EXPECT_NE(child(t, name), nullptr) << name;
        EXPECT_EQ(childCount(child(t, "arr")), 4);
        // "fwd" is an alias whose signal "late" is defined after it, so the link can be made no
        // sooner than when "late" has been read.
        EXPECT_EQ(reinterpret_cast<ZvxObj*>(ObjAsValue(child(t, "fwd"))->aliasSource), child(t, "late"));
        EXPECT_EQ(childCount(child(child(t, "g"), "imp")), 1);
        EXPECT_EQ(an0(child(t, "n")), 9u);
        EXPECT_EQ(an0(child(child(t, "blk"), "chk")), 12u);
        EXPECT_EQ(zvxiFileDriver(file, 1) != nullptr, v >= 100);  // declaration counts from 100
        // Transaction variables exist from version 80.
        EXPECT_EQ(child(t, "tv") != nullptr, v >= 80);
        close();
    }
}

// Two top-level regions with the same name give one root. It has two children, "a" from the first
// and "b" from the second, and no second "top" beside it.
TEST_F(ZvxLoad, SecondTopLevelRegionMergesIntoTheFirst)
{
    Toc t(172);
    t.module("top").integerType(1).signal("a", 1, 1, 1).end();
    t.module("top").signal("b", 1, 2, 1).end();
    ASSERT_EQ(openToc(t), 0) << zvxLastErrorText();
    EXPECT_EQ(childCount(top()), 2);
    EXPECT_NE(child(top(), "a"), nullptr);
    EXPECT_NE(child(top(), "b"), nullptr);
}

// The same stream, with two regions named "b" under the root, gives two symbols or one. They stay
// apart just when the writer is the kernel, the switch is unset and there is no second root
// region; changing one of the three makes the second "b" merge into the first.
TEST_F(ZvxLoad, RegionMergingFollowsTheWriterAndTheSwitch)
{
    struct Case {
        const char* what;
        bool kernel;
        bool env;
        bool secondRoot;
        int expected;  // regions named "b" under the root
    };
    const Case cases[] = {
        {"kernel file lists each region once", true, false, false, 2},
        {"switch set", true, true, false, 1},
        {"second root region", true, false, true, 1},
        {"not written by the kernel", false, false, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.env)
            setenv("QZT_DISABLE_REGION_OPT", "", 1);
        else
            unsetenv("QZT_DISABLE_REGION_OPT");
        Toc t(172);
        // Token 61 carries a byte and the name of the writer. The name "ostrelk" is what makes the
        // loader treat the file as written by the kernel.
        t.s.u8(61).u8(0).text(c.kernel ? "ostrelk" : "other");
        t.region("root", 11).integerType(1);
        if (c.secondRoot)
            t.region("r2", 11).end();
        t.region("b", 15).line171().signal("s1", 1, 1, 1).end();
        // Only the second "b" carries flag 0x4. As child returns the first one, the mark 0x2000 is
        // seen there if the two were merged, and is missing if the second became a symbol of its
        // own.
        t.region("b", 15, 0, 0x4).line171().signal("s2", 1, 2, 1).end();
        t.end();
        ASSERT_EQ(openToc(t), 0) << zvxLastErrorText();
        EXPECT_EQ(childCount(top(), "b"), c.expected);
        ZvxObj* b = child(top(), "b");
        ASSERT_NE(b, nullptr);
        // Region flag 0x04 marks the region it lands in, a merged one included.
        EXPECT_EQ((b->extraFlags & 0x2000) != 0, c.expected == 1);
        close();
    }
}

// Each case opens a file with a single region and checks the kind and subKind of its symbol. The
// operands function writes what follows the region header, which differs by kind: up to three
// names, source data, line data from version 171, or nothing.
TEST_F(ZvxLoad, RegionKindsBuildTheirSymbols)
{
    struct Case {
        int kind;
        int flags;
        std::function<void(Toc&)> operands;
        int objKind;
        int subKind;
    };
    // Different file kinds can share an object kind and differ in subKind: 6 and 20 both give 20,
    // with subKinds 83 and 20, while 16 and 29 both give 3000, with subKinds 3000 and 3008.
    const Case cases[] = {
        {1, 0,
         [](Toc& t) {
             t.texts({"lib", "ent", "arch"}).source({1});
         },
         1010, 1010},
        {2, 0,
         [](Toc& t) {
             t.texts({"lib", "pkg"}).source();
         },
         1040, 1040},
        {5, 0, [](Toc& t) { t.source(); }, 1090, 1090},
        {6, 0x8,
         [](Toc& t) {
             t.texts({"lib", "m"}).source();
         },
         20, 83},
        {20, 0x8,
         [](Toc& t) {
             t.texts({"lib", "m"}).source();
         },
         20, 20},
        {9, 0, [](Toc& t) { t.line171(); }, 564, 564},
        {10, 0, [](Toc& t) { t.line171(); }, 508, 508},
        {11, 0, [](Toc&) {}, 1000, 1000},
        {14, 0,
         [](Toc& t) {
             t.texts({"lib", "m"});
         },
         20, 20},
        {16, 0,
         [](Toc& t) {
             t.texts({"lib", "sc"}).source();
         },
         3000, 3000},
        {29, 0,
         [](Toc& t) {
             t.texts({"lib", "sc"}).source();
         },
         3000, 3008},
        {17, 0,
         [](Toc& t) {
             t.texts({"lib", "ifc"}).source();
         },
         56, 56},
        {18, 0,
         [](Toc& t) {
             t.texts({"lib", "cfg"}).source();
         },
         718, 718},
        {19, 0, [](Toc& t) { t.line171(); }, 717, 717},
        {24, 0,
         [](Toc& t) {
             t.texts({"lib", "pkg"}).source();
         },
         720, 720},
        {26, 0, [](Toc& t) { t.source(); }, 22, 22},
        {31, 0,
         [](Toc& t) {
             t.s.i32(1);
             t.line171();
         },
         1039, 1039},
        {32, 0, [](Toc& t) { t.line171(); }, 57, 57},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        Toc t(172);
        t.integerType(1).region("r", c.kind, 0, c.flags);
        c.operands(t);
        t.end();
        ASSERT_EQ(openToc(t), 0) << zvxLastErrorText();
        ASSERT_NE(top(), nullptr);
        EXPECT_EQ(top()->kind, c.objKind);
        EXPECT_EQ(top()->subKind, c.subKind);
        if (c.kind == 1) {
            ZvxRegionInfo* u = ObjGetRegionInfo(top());
            ASSERT_NE(u, nullptr);
            EXPECT_STREQ(u->secondary, "arch");
            EXPECT_EQ(u->fileCount, 1);
            EXPECT_EQ(u->duValue1, 0u);
            EXPECT_EQ(u->duValue4, 3u);
            EXPECT_EQ(u->duValue5, 5u);
            // The unit is also entered under its three names, and the lookup must give the same
            // record the symbol refers to, not an equal copy.
            EXPECT_EQ(zvxRegionInfoLookup(file, "lib", "ent", "arch"), u);
            EXPECT_EQ(file->langVhdl, 1);
        }
        // The stream gives no library name for kind 26, so this text is supplied by the loader.
        if (c.kind == 26) {
            EXPECT_STREQ(ObjGetRegionInfo(top())->library, "vcdstim");
        }
        if (c.kind == 16 || c.kind == 29) {
            EXPECT_EQ(file->langSystemC, 1);
        }
        close();
    }
}

// These kinds carry no unit names of their own and point to the region info of the enclosing
// module. The pointers are compared, so a separate record with equal names would fail. Region
// flags 0x3 on the task become the declared and static flags of its symbol.
TEST_F(ZvxLoad, EnclosedKindsTakeTheUnitAndFlagsOfTasks)
{
    Toc t(172);
    t.module("m").region("t", 7, 0, 0x3).line().end().region("f", 8).line().end();
    t.region("g", 3).line().end().region("c", 27).line().end().region("p", 30).line().end();
    t.region("a", 25).end().region("k", 34).end().end();
    ASSERT_EQ(openToc(t), 0) << zvxLastErrorText();
    const std::pair<const char*, int> kinds[] = {{"t", 504}, {"f", 506}, {"g", 1030}, {"c", 82},
                                                 {"p", 76},  {"a", 723}, {"k", 731}};
    for (const auto& k : kinds) {
        ZvxObj* s = child(top(), k.first);
        ASSERT_NE(s, nullptr) << k.first;
        EXPECT_EQ(s->kind, k.second);
        EXPECT_EQ(ObjGetRegionInfo(s), ObjGetRegionInfo(top()));
    }
    EXPECT_EQ(child(top(), "t")->flags & (ZVX_OBJ_DECLARED | ZVX_OBJ_STATIC),
              ZVX_OBJ_DECLARED | ZVX_OBJ_STATIC);
}

// A region of kind 11 has no unit, so the kind 4 region inside it has nothing to inherit. The load
// fails, and the error text holds both the failed condition and the general message about a
// corrupt table of contents.
TEST_F(ZvxLoad, EnclosedKindWithoutUnitIsCorrupt)
{
    Toc t(172);
    t.region("root", 11).region("blk", 4).line().end().end();
    EXPECT_NE(openToc(t), 0);
    EXPECT_NE(std::string(zvxLastErrorText()).find("Internal assertion: du"), std::string::npos)
        << zvxLastErrorText();
    EXPECT_NE(std::string(zvxLastErrorText()).find("File table of contents is corrupt"), std::string::npos);
}

TEST_F(ZvxLoad, CapacityMarkNeedsTheExactName)
{
    // The second name is the first with one more character, so a comparison of the prefix alone
    // would wrongly set the mark.
    for (const char* name : {"#ostrel_capacity#", "#ostrel_capacity#x"}) {
        Toc t(172);
        t.module("top").region(name, 5).source().end().end();
        ASSERT_EQ(openToc(t), 0) << zvxLastErrorText();
        EXPECT_EQ(zvxiLoaderMarks()->capacityRegionSeen, std::string(name) == "#ostrel_capacity#");
        close();
    }
}

TEST_F(ZvxLoad, LineInformationOfLaterKindsOnlyFrom171)
{
    for (int v : {170, 171}) {
        Toc t(v);
        // A reader that expected line operands in version 170 would take the bytes of the
        // following type and signal for them. Finding "s" inside the region therefore shows that
        // the reader stayed in step with the stream.
        t.module("top").region("fork", 9).line171(5, 6).integerType(1).signal("s", 1, 1, 1).end().end();
        ASSERT_EQ(openToc(t), 0) << v << zvxLastErrorText();
        ZvxObj* fork = child(top(), "fork");
        ASSERT_NE(fork, nullptr);
        EXPECT_EQ(fork->line, v >= 171 ? 6 : 0);
        EXPECT_NE(child(fork, "s"), nullptr);
        close();
    }
}

// A process is not listed among the children of its region but hangs on firstProcess, and its
// variables hang on its own firstChild. Reading "after" once the process has ended shows that the
// enclosing region is current again.
TEST_F(ZvxLoad, ProcessRegionsTakeVariablesOnly)
{
    Toc t(172);
    t.module("top").integerType(1);
    t.region("proc", 12).variable("pv", 1, 1, 1).signal("lost", 1, 2, 1).end();
    t.signal("after", 1, 3, 1).end();
    ASSERT_EQ(openToc(t), 0) << zvxLastErrorText();
    auto* r = ObjAsRegion(top());
    ASSERT_NE(r->firstProcess, nullptr);
    ZvxObj* proc = r->firstProcess;
    EXPECT_EQ(proc->kind, 1070);
    // A process loaded from the file refers to itself as its process information, stored as an
    // integer.
    EXPECT_EQ(ObjAsProcess(proc)->processInfo, reinterpret_cast<intptr_t>(proc));
    ASSERT_NE(ObjAsProcess(proc)->firstChild, nullptr);
    EXPECT_STREQ(ObjAsProcess(proc)->firstChild->name, "pv");
    EXPECT_EQ(child(top(), "lost"), nullptr);  // kept by the file, not in the tree
    EXPECT_NE(child(top(), "after"), nullptr);
}

// Neither problem fails the load. The contents of an unhandled region are read and dropped up to
// its end, so "orphan" does not land in "top", and an illegal token costs a single byte, after
// which "kept" is read normally.
TEST_F(ZvxLoad, UnhandledKindsAndIllegalTokensAreReportedAndPassedOver)
{
    Toc t(172);
    t.module("top").integerType(1);
    t.region("odd", 22).signal("orphan", 1, 1, 1).end();
    t.s.u8(57);  // accepted nowhere
    t.signal("kept", 1, 2, 1).end();
    testing::internal::CaptureStderr();
    ASSERT_EQ(openToc(t), 0) << zvxLastErrorText();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("unhandled case in define_region\n"), std::string::npos);
    EXPECT_NE(err.find("ZVX Error: Illegal TOC token within region: 0x39 (57)\n"), std::string::npos);
    EXPECT_EQ(child(top(), "odd"), nullptr);
    EXPECT_EQ(child(top(), "orphan"), nullptr);
    EXPECT_NE(child(top(), "kept"), nullptr);
}

// The limit itself is still allowed: 1000 nested regions load and 1001 do not.
TEST_F(ZvxLoad, NestingBeyondTheLimitIsCorrupt)
{
    for (int depth : {1000, 1001}) {
        Toc t(172);
        for (int i = 0; i < depth; ++i)
            t.region("r" + std::to_string(i), 15).line171();
        for (int i = 0; i < depth; ++i)
            t.end();
        EXPECT_EQ(openToc(t) == 0, depth == 1000) << depth;
        close();
    }
}

TEST_F(ZvxLoad, ImportRegionLinksTheFilteredChildrenOfItsPath)
{
    Toc t(172);
    // The unnamed outer region serves as the root, so that the module becomes the first part of
    // the path "/top/pkg" used by the import and by the reference.
    t.region("", 11).module("top").integerType(1);
    t.region("pkg", 24).texts({"work", "pkg"}).source();
    t.signal("p1", 1, 1, 1).signal("p2", 1, 2, 1).signal("p3", 1, 3, 1).end();
    t.region("user", 15).line171().importRegion("imp", "/top/pkg").packageRef("ref", "/top/pkg").end();
    t.end().end();
    ASSERT_EQ(openToc(t), 0) << zvxLastErrorText();
    ZvxObj* root = top();
    file->topRegion = child(root, "top");  // the checks below start at the module
    ZvxObj* user = child(top(), "user");
    ASSERT_NE(user, nullptr);
    ZvxObj* imp = child(user, "imp");
    ASSERT_NE(imp, nullptr);
    EXPECT_EQ(imp->kind, 56);
    EXPECT_EQ(imp->subKind, 226);
    EXPECT_EQ(childCount(imp), 3);
    ZvxObj* link = child(imp, "p2");
    ASSERT_NE(link, nullptr);
    // The children of an import region are link symbols with the names of the originals.
    // ObjResolveLink leads from the link to the symbol in the package, which stays where it was
    // declared.
    EXPECT_EQ(ObjResolveLink(link), child(child(top(), "pkg"), "p2"));
    // The import takes the unit of the package it names and not that of the region it stands in.
    EXPECT_EQ(ObjGetRegionInfo(imp), ObjGetRegionInfo(child(top(), "pkg")));
    ZvxObj* ref = child(user, "ref");
    ASSERT_NE(ref, nullptr);
    EXPECT_EQ(ref->kind, 60);
    EXPECT_EQ(ref->line, 11);
    // Both keep the path they were declared with (freed with the symbol).
    ASSERT_NE(ObjAsRegion(imp), nullptr);
    ASSERT_NE(ObjAsRegion(imp)->importPath, nullptr);
    EXPECT_STREQ(ObjAsRegion(imp)->importPath, "/top/pkg");
    ASSERT_NE(ObjAsLink(ref), nullptr);
    ASSERT_NE(ObjAsLink(ref)->targetPath, nullptr);
    EXPECT_STREQ(ObjAsLink(ref)->targetPath, "/top/pkg");
    EXPECT_EQ(ObjAsRegion(user)->importPath, nullptr);
    // The loader's root goes back before TearDown destroys the file; with the module left here,
    // the outer region would no longer be reachable from it.
    file->topRegion = root;
}

// ---- language marks ---------------------------------------------------------------------------

TEST_F(ZvxLoad, LanguageMarksFollowTheOrderOfFirstSight)
{
    // A Verilog region after a VHDL one in the same file gets mark 2, the first stays 1.
    Toc t(172);
    t.region("top", 11).region("e", 1).texts({"l", "e", "a"}).source().end();
    t.module("m").end().end();
    ASSERT_EQ(openToc(t), 0) << zvxLastErrorText();
    EXPECT_EQ(file->langVhdl, 1);
    EXPECT_EQ(file->langVerilog, 2);
    // Closing the file does not reset the language marks, as zvxLanguageMarksReset is called in
    // resetAll alone. The next open thus starts with both languages already seen.
    close();
    // A file of one language has mark 1 whatever was seen before.
    Toc u(172);
    u.region("top", 11).module("m").end().end();
    ASSERT_EQ(openToc(u), 0);
    EXPECT_EQ(file->langVhdl, 0);
    EXPECT_EQ(file->langVerilog, 1);
}

// ---- elaboration callbacks -------------------------------------------------------------------

struct ElabLog {
    // One line of text for each callback in the order of the calls, so a single vector comparison
    // checks arguments, nesting and order together.
    std::vector<std::string> lines;
    // The callbacks are static because the loader takes plain function pointers; the log comes
    // back through the first argument. A missing name is written as "-", which keeps it apart from
    // an empty one.
    static void region(void* u, const char* name, const char* a, const char* b, const char* c, int kind)
    {
        static_cast<ElabLog*>(u)->lines.push_back("region " + std::to_string(kind) + " " + name + " " +
                                                  (a ? a : "-") + " " + (b ? b : "-") + " " + (c ? c : "-"));
    }
    static void end(void* u, int kind)
    {
        static_cast<ElabLog*>(u)->lines.push_back("end " + std::to_string(kind));
    }
    // Writes the first archive number, or "-" when the object comes without a value or a number
    // list.
    static void object(void* u, const char* name, const ZvxElabValue* v, int kind, type_desc*, int mode)
    {
        static_cast<ElabLog*>(u)->lines.push_back("object " + std::to_string(kind) + " " + name + " mode " +
                                                  std::to_string(mode) + " an " +
                                                  (v && v->an ? std::to_string(v->an[0]) : std::string("-")));
    }
};

TEST_F(ZvxLoad, ElaborationCallbacksReportInsteadOfBuilding)
{
    Toc t(172);
    t.module("top").integerType(1);
    t.signal("a", 1, 5, 1, 10, 0, 2);
    t.event("ev", 6);  // has no callback kind: read over, neither reported nor made
    t.region("blk", 4).line().variable("x", 1, 7, 1).end();
    t.driver(1, "drv", 1, 8);
    t.end();
    ElabLog log;
    // The members are given by position: the pointer handed back to the callbacks, then region,
    // end and object. Both cb and log have to live until the open returns.
    elab_cb cb{&log, ElabLog::region, ElabLog::end, ElabLog::object};
    ASSERT_EQ(openToc(t, {}, &cb), 0) << zvxLastErrorText();
    // Begin and end calls are paired by nesting, so "end 1020" comes before "end 20". Neither the
    // event nor the driver leaves a line here.
    const std::vector<std::string> expected = {"region 20 top work top -",
                                               "object 1100 a mode 2 an 5",
                                               "region 1020 blk - - -",
                                               "object 1110 x mode 0 an 7",
                                               "end 1020",
                                               "end 20"};
    EXPECT_EQ(log.lines, expected);
    EXPECT_EQ(top(), nullptr);
    // Drivers are made all the same.
    ZvxDriver* d = zvxiFileDriver(file, 1);
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(d->name, "drv");
    // The driver has a symbol of its own with number 8 although the region tree was not built.
    ASSERT_NE(d->symbol, nullptr);
    EXPECT_EQ(an0(d->symbol), 8u);
}

// Here the open fails where a region cannot be reported. Kind 14 loads normally without callbacks,
// as RegionKindsBuildTheirSymbols shows, but with them it stops at the "acc_type" condition. Kind
// 2 in version 50 stops at "!elab_cb", so the presence of callbacks is itself refused there.
TEST_F(ZvxLoad, ElaborationCallbacksRefuseKindsWithoutCallbackKind)
{
    struct Case {
        int version;
        int kind;
        std::function<void(Toc&)> operands;
        const char* condition;
    };
    const Case cases[] = {
        {172, 14,
         [](Toc& t) {
             t.texts({"l", "m"});
         },
         "acc_type"},
        {172, 40, [](Toc&) {}, "acc_type"},
        {50, 2, [](Toc& t) { t.source(); }, "!elab_cb"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        Toc t(c.version);
        t.region("r", c.kind);
        c.operands(t);
        t.end();
        ElabLog log;
        elab_cb cb{&log, ElabLog::region, ElabLog::end, ElabLog::object};
        EXPECT_NE(openToc(t, {}, &cb), 0);
        EXPECT_NE(std::string(zvxLastErrorText()).find(std::string("Internal assertion: ") + c.condition),
                  std::string::npos)
            << zvxLastErrorText();
        EXPECT_EQ(zvxLastErrorCode(), ZVX_ERR_FILE);
        close();
    }
}

// ---- signals ---------------------------------------------------------------------------------

TEST_F(ZvxLoad, ExplicitListsAndTheSecondForm)
{
    Toc t(100);
    // The array runs from 0 to 2 over integers, so a signal of this type needs three archive
    // numbers.
    t.module("top").regType(1, 2, 0).integerType(3).arrayType(2, 0, 2, 3);
    // With a count of 0 the numbers come from the explicit list, and their order is kept: element
    // 0 has 9, element 1 has 4 and element 2 has 7.
    t.signal("listed", 2, 0, 0, 10, 0, 0, 0, {9, 4, 7});
    // Token 65 is the second form: start number 20 with the list 1, 1, 1 gives 20, 21 and 22. It
    // also leads to kind 1130 in place of 1100.
    t.signal("second", 2, 20, 0, 65, 0, 0, 0, {1, 1, 1});
    t.end();
    ASSERT_EQ(openToc(t), 0) << zvxLastErrorText();
    ZvxValueDesc* vd = ObjGetValueDesc(child(top(), "listed"));
    ASSERT_NE(vd, nullptr);
    ASSERT_EQ(vd->slots, 3);
    EXPECT_EQ(std::vector<uint32_t>(vd->an, vd->an + 3), (std::vector<uint32_t>{9, 4, 7}));
    ZvxObj* second = child(top(), "second");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->kind, 1130);
    EXPECT_EQ(second->subKind, 1131);
    vd = ObjGetValueDesc(second);
    ASSERT_EQ(vd->slots, 3);
    EXPECT_EQ(std::vector<uint32_t>(vd->an, vd->an + 3), (std::vector<uint32_t>{20, 21, 22}));
    // The six distinct numbers are 4, 7 and 9 from the first signal and 20, 21 and 22 from the
    // second.
    EXPECT_EQ(file->anReferenced, 6);
}

// Signals "a" and "b" share number 3 and "c" has 4, so three signals reference two numbers. The
// counter must rise only when a flag is set for the first time.
TEST_F(ZvxLoad, ArchiveNumbersAreMarkedOnce)
{
    Toc t(172);
    t.module("top").integerType(1).signal("a", 1, 3, 1).signal("b", 1, 3, 1).signal("c", 1, 4, 1).end();
    ASSERT_EQ(open(loadImage(172, t.eos().s.b), nullptr, 8), 0) << zvxLastErrorText();
    EXPECT_EQ(file->anReferenced, 2);
    ASSERT_NE(file->anFlags, nullptr);  // kept in monitor mode
    EXPECT_EQ(file->anFlags[3], 1);
    EXPECT_EQ(file->anFlags[5], 0);
}

// A signal that brings no numbers changes the type it names. The array from 0 to 3 gets size 0,
// direction -1, high 0 and low 3, and a high bound below the low one leaves no elements. The
// change is made in the shared table entry, so other symbols of that type see it too.
TEST_F(ZvxLoad, SignalWithoutNumbersMakesItsArrayTypeANullArray)
{
    Toc t(172);
    t.module("top").integerType(1).arrayType(2, 0, 3, 1);
    t.signal("empty", 2, 0, 0).signal("other", 2, 0, 0).end();
    ASSERT_EQ(openToc(t), 0) << zvxLastErrorText();
    const type_desc& a = file->types[2];
    EXPECT_EQ(a.size, 0);
    EXPECT_EQ(a.dir, -1);
    EXPECT_EQ(a.high.i, 0);
    EXPECT_EQ(a.low.i, 3);
    EXPECT_EQ(ObjGetTypeDesc(child(top(), "other")), &file->types[2]);
}

// The suffix _THREAD_MONITOR at the end of a signal name overrides the usual kind 1100 with 1612,
// also for the elements of an array. One more character after the suffix leaves the signal
// ordinary.
TEST_F(ZvxLoad, ThreadMonitorNamesAndRealTypes)
{
    Toc t(172);
    t.module("top").integerType(1).realType(2).arrayType(3, 0, 1, 1);
    t.signal("cpu_THREAD_MONITOR", 3, 1, 2);
    t.signal("cpu_THREAD_MONITORx", 1, 3, 1);
    t.signal("r", 2, 4, 1).end();
    ASSERT_EQ(openToc(t), 0) << zvxLastErrorText();
    ZvxObj* mon = child(top(), "cpu_THREAD_MONITOR");
    ASSERT_NE(mon, nullptr);
    EXPECT_EQ(mon->kind, 1612);
    EXPECT_TRUE(mon->flags & ZVX_OBJ_DECLARED);
    ASSERT_NE(ObjFirstChildRaw(mon), nullptr);
    for (ZvxObj* c = ObjFirstChildRaw(mon); c; c = c->next)
        EXPECT_EQ(c->kind, 1612);
    EXPECT_EQ(child(top(), "cpu_THREAD_MONITORx")->kind, 1100);
    EXPECT_EQ(ObjGetTypeDesc(child(top(), "r"))->kind, TD_FLOAT);
}

// A type number of -1 means that the type is missing: the definition is dropped and the load
// succeeds. This differs from a number beyond the type table, which CorruptNumbersFailTheOpen
// expects to fail.
TEST_F(ZvxLoad, MissingTypesDropTheDefinitionAndTheLoadGoesOn)
{
    Toc t(172);
    t.module("top").integerType(1).signal("nosig", -1, 1, 1);
    t.variable("novar", -1, 2, 1).alias("noalias", -1, 1).signal("kept", 1, 3, 1).end();
    ASSERT_EQ(openToc(t), 0) << zvxLastErrorText();
    EXPECT_EQ(child(top(), "nosig"), nullptr);
    EXPECT_EQ(child(top(), "novar"), nullptr);
    EXPECT_EQ(child(top(), "noalias"), nullptr);
    EXPECT_NE(child(top(), "kept"), nullptr);
}

// ---- aliases ---------------------------------------------------------------------------------

TEST_F(ZvxLoad, PendingAliasesResolveAtTheEndOrAreDropped)
{
    Toc t(172);
    t.module("top").integerType(1);
    t.alias("early", 1, 5);       // its signal comes later
    t.alias("untyped", 9, 6);     // slot 9 is never defined: message A
    t.alias("nothing", 1, -255);  // a plain signal without numbers
    t.alias("own", 1, 7);         // no signal at 7: becomes a signal of its own
    t.alias("zero", 1, 0);        // number 0 finds nothing: message C
    t.signal("late", 1, 5, 1).end();
    ASSERT_EQ(openToc(t), 0) << zvxLastErrorText();
    ZvxObj* early = child(top(), "early");
    ASSERT_NE(early, nullptr);
    EXPECT_EQ(reinterpret_cast<ZvxObj*>(ObjAsValue(early)->aliasSource), child(top(), "late"));
    // A resolved alias shares the value descriptor of its signal and does not hold a copy with
    // equal numbers.
    EXPECT_EQ(ObjGetValueDesc(early), ObjGetValueDesc(child(top(), "late")));
    EXPECT_EQ(child(top(), "untyped"), nullptr);
    EXPECT_EQ(child(top(), "zero"), nullptr);
    ZvxObj* nothing = child(top(), "nothing");
    ASSERT_NE(nothing, nullptr);
    EXPECT_EQ(an0(nothing), 0u);
    ZvxObj* own = child(top(), "own");
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(an0(own), 7u);
    // An alias that became a signal is also entered in the items table, so its number now leads to
    // it as to any declared signal.
    EXPECT_EQ(file->items[7], own);
}

TEST_F(ZvxLoad, AliasMessagesNameThePathAndNumber)
{
    Toc t(172);
    // The unnamed outer region gives the paths in the messages their leading "/top". The number
    // after # is the archive number of the alias, 6 or 0, and not its type slot.
    t.region("", 11).module("top").integerType(1).alias("untyped", 9, 6).alias("zero", 1, 0).end().end();
    testing::internal::CaptureStdout();
    ASSERT_EQ(openToc(t), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("ZVX Error: Missing type descriptor for signal alias \"/top/untyped\" (#6). "
                       "Ignoring signal.\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("ZVX Warning: No declared signal found for signal alias \"/top/zero\" (#0). "
                       "Ignoring signal.\n"),
              std::string::npos)
        << out;
}

// ---- nets, variables, drivers ------------------------------------------------------------

TEST_F(ZvxLoad, VerilogNetsAndVariables)
{
    Toc t(172);
    t.module("top").regType(1, 3, 0).integerType(2);
    // Written by hand: token 20 defines type slot 3, a vector from 1 to 0. It has two bits, so net
    // "n" of that type is given two entries, 11 and 12.
    t.s.u8(20).i32(3).i32(1).i32(0).i32(0);  // net vector [1:0]
    t.net("n", 3, {{11}, {12}});
    // The flag 0x10 is what sets this net apart; it shows up as subKind 271.
    t.net("pv", 1, {{30, 1, 1}}, 0x10);
    t.verilogVar("vr", 1, 40);
    // Token 72 is another form of the variable token and must make a symbol just as the default
    // one does.
    t.verilogVar("vr2", 1, 41, 72);
    t.end();
    ASSERT_EQ(openToc(t), 0) << zvxLastErrorText();
    ZvxObj* n = child(top(), "n");
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->kind, 25);
    EXPECT_EQ(an0(n), 11u);
    ZvxObj* pv = child(top(), "pv");
    ASSERT_NE(pv, nullptr);
    EXPECT_EQ(pv->subKind, 271);
    EXPECT_EQ(an0(pv), 30u);
    ZvxObj* vr = child(top(), "vr");
    ASSERT_NE(vr, nullptr);
    EXPECT_EQ(vr->kind, 30);
    EXPECT_EQ(an0(vr), 40u);
    EXPECT_NE(child(top(), "vr2"), nullptr);
}

// Numbers 0, -3 and 5 are refused with this header while 2 is accepted. The operands of a refused
// driver still have to be read, or the signal "next" behind it would be lost.
TEST_F(ZvxLoad, IllegalDriverNumbersAreReportedAndPassedOver)
{
    for (int32_t number : {0, -3, 5}) {
        SCOPED_TRACE(number);
        Toc t(172);
        t.module("top").integerType(1).driver(number, "d", 1, 2).signal("next", 1, 3, 1);
        t.driver(2, "ok", 1, 4).end();
        ASSERT_EQ(openToc(t, LoadHeader{20, 100, 4, 3}), 0) << zvxLastErrorText();
        EXPECT_NE(child(top(), "next"), nullptr);
        EXPECT_EQ(zvxiFileDriver(file, number), nullptr);
        ZvxDriver* ok = zvxiFileDriver(file, 2);
        ASSERT_NE(ok, nullptr);
        // The driver's symbol names the region as its parent, although the region does not list it
        // as a child. Code that walks the children will therefore not meet drivers.
        EXPECT_EQ(ok->symbol->parent, top());
        EXPECT_EQ(child(top(), "ok"), nullptr);  // drivers are not in the region
        close();
    }
}

// ---- corrupt files ---------------------------------------------------------------------------

TEST_F(ZvxLoad, CorruptNumbersFailTheOpen)
{
    struct Case {
        const char* what;
        std::function<void(Toc&)> body;
        const char* text;
    };
    const Case cases[] = {
        {"type number beyond the table", [](Toc& t) { t.signal("s", 21, 1, 1); },
         "tdnum < fp->type_array_size"},
        {"run past numSigs", [](Toc& t) { t.signal("s", 1, 99, 3); }, "an <= fp->numSigs"},
        {"listed number past numSigs", [](Toc& t) { t.signal("s", 1, 0, 0, 10, 0, 0, 0, {101}); },
         "an_array[i] <= fp->numSigs"},
        {"alias number past the items", [](Toc& t) { t.alias("a", 1, 101); }, "an < fp->item_array_size"},
        {"negative net type", [](Toc& t) { t.net("n", -1, {{1}}); }, "data is corrupt"},
        {"list count INT_MIN",
         [](Toc& t) { t.s.u8(10).text("s").i32(0).i32(1).i32(1).u8(0).u8(0).i32(0).i32(0).i32(INT_MIN); },
         "data is corrupt"},
        {"stream ends inside a token", [](Toc& t) { t.s.u8(10).text("s"); }, "data is corrupt"},
        {"unit file number out of range",
         [](Toc& t) {
             t.region("u", 6).texts({"l", "m"}).source({4}).end();
         },
         "data is corrupt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Toc t(172);
        t.module("top").integerType(1);
        c.body(t);
        // In the case that stops inside a token, the bytes added from here on are taken as its
        // operands and run out before the token is complete.
        t.end();
        EXPECT_NE(openToc(t), 0);
        EXPECT_NE(std::string(zvxLastErrorText()).find(c.text), std::string::npos) << zvxLastErrorText();
        // A failed open leaves the handle null, so there is nothing for close to destroy.
        EXPECT_EQ(file, nullptr);
        close();
    }
}

TEST_F(ZvxLoad, HugeLeafCountsHitTheMemoryCeiling)
{
    zvxiSetMemoryCeiling(1u << 20);
    Toc t(172);
    // The array from 0 to 1 << 20 has 1,048,577 elements, so even one byte for each would pass the
    // ceiling of 1,048,576 bytes. The load must end with the allocation error.
    t.module("top").integerType(1).arrayType(2, 0, 1 << 20, 1).signal("big", 2, 1, 1).end();
    EXPECT_NE(openToc(t), 0);
    EXPECT_EQ(zvxLastErrorCode(), ZVX_ERR_ALLOC) << zvxLastErrorText();
}

// ---- assertions, transaction variables, class objects, access objects ----------------------

// A class and access registry kept by the test: it owns the symbols handed to it.
struct FakeRegistry {
    // The hooks are plain function pointers, so the lambdas cannot capture the registry and reach
    // it through this pointer. One registry can be installed at a time.
    static FakeRegistry* current;
    std::map<uint64_t, ZvxObj*> classes;
    std::map<uint64_t, std::pair<int32_t, ZvxObj*>> access;
    // Read when the hook is called, so a test can switch it between two opens without installing
    // the registry again.
    bool debug = true;
    // Object ids that the registry reports as managed already.
    std::vector<uint64_t> known;

    // Puts the registry behind the reader hooks and symbol seams. The entries stay in place until
    // resetAll clears them, so the registry must outlive the loads that use them.
    void install()
    {
        current = this;
        ZvxReaderHooks* h = zvxiReaderHooks();
        h->rdbEnabled = [](ZvxFile*) { return 1; };
        h->rdbCreate = [](const char*, int) -> void* { return current; };
        h->rdbAccessDebugEnabled = [](ZvxFile*) { return current->debug ? 1 : 0; };
        // Stores the symbol together with the index the loader worked out. From here on the
        // registry owns the symbol.
        h->rdbManageAccessObject = [](ZvxFile*, uint64_t id, int32_t typeIndex, void* sym) {
            current->access[id] = {typeIndex, static_cast<ZvxObj*>(sym)};
            return 0;
        };
        ZvxSymbolSeams* s = zvxSymbolSeams();
        s->rdbGetClassObject = [](ZvxFile*, uint64_t id) -> ZvxObj* {
            auto it = current->classes.find(id);
            return it == current->classes.end() ? nullptr : it->second;
        };
        s->rdbAddClassObject = [](ZvxFile*, uint64_t id, ZvxObj* sym) {
            current->classes[id] = sym;
            return 0;
        };
        s->rdbFindAccessObject = [](ZvxFile*, uint64_t id) -> ZvxObj* {
            for (uint64_t k : current->known)
                if (k == id)
                    return reinterpret_cast<ZvxObj*>(current);
            return nullptr;
        };
        s->rdbDoidToString = [](ZvxFile*, uint64_t id, dstr* out) -> const char* {
            dstrPrintf(out, "@T@%llu", static_cast<unsigned long long>(id & 0xFFFF));
            return dstrValue(out);
        };
    }
    // The symbols go before their file.
    void release()
    {
        // Each symbol handed over is released once, and the maps are cleared afterwards so that a
        // second call finds nothing.
        for (auto& c : classes)
            ObjRelease(c.second);
        for (auto& a : access)
            ObjRelease(a.second.second);
        classes.clear();
        access.clear();
    }
};
FakeRegistry* FakeRegistry::current = nullptr;

// A class item names a base, and its numbers start one above it: base 10 with three slots gives
// 11, 12 and 13. The flags confirm this, with 10 unmarked and 13 marked.
TEST_F(ZvxLoad, ClassItemsTakeNumbersAboveTheBaseAndTheirIds)
{
    for (int v : {119, 172}) {
        SCOPED_TRACE(v);
        FakeRegistry reg;
        reg.install();
        Toc t(v);
        t.s.raw(Toc(v).integerType(1).s.b);
        t.classItem(10, -2, 1, 3);
        // Mode 8 keeps the archive number flags after the load, which the checks on anFlags below
        // need.
        ASSERT_EQ(open(loadImage(v, t.eos().s.b), nullptr, 8), 0) << zvxLastErrorText();
        const uint64_t id = static_cast<uint64_t>(int64_t{-2});
        ASSERT_EQ(reg.classes.count(id), 1u);  // high word all ones in both layouts
        ZvxValueDesc* vd = ObjGetValueDesc(reg.classes[id]);
        ASSERT_NE(vd, nullptr);
        ASSERT_EQ(vd->slots, 3);
        EXPECT_EQ(std::vector<uint32_t>(vd->an, vd->an + 3), (std::vector<uint32_t>{11, 12, 13}));
        EXPECT_EQ(file->anFlags[10], 0);
        EXPECT_EQ(file->anFlags[13], 1);
        reg.release();
        close();
    }
}

// For signals a type of -1 drops the definition, but for class items and access objects it fails
// the open. The message gives the number from the token, 5 or 10.
TEST_F(ZvxLoad, NegativeTypesOfClassItemsAndAccessObjectsFailTheScan)
{
    FakeRegistry reg;
    reg.install();
    for (bool access : {false, true}) {
        Toc t(172);
        if (access)
            t.accessObject(5, 1, 1, -1);
        else
            t.classItem(10, 1, -1, 1);
        EXPECT_NE(openToc(t), 0);
        EXPECT_NE(std::string(zvxLastErrorText())
                      .find(access ? "Missing type descriptor for access object AN[5]."
                                   : "Missing type descriptor for class item FAN[10]."),
                  std::string::npos)
            << zvxLastErrorText();
        close();
    }
}

TEST_F(ZvxLoad, AccessObjectsNeedDebugModeAndANewId)
{
    FakeRegistry reg;
    reg.install();
    reg.known = {0x22};
    Toc t(172);
    t.integerType(1);
    // The top bit of this id is set and its low 16 bits are 0x11. The index becomes 0x11 | 0x10000
    // = 0x10011, and the fake prints the low 16 bits in decimal, which gives the name "@T@17".
    t.accessObject(5, 0x8000000000000011LL, 1, 1);
    t.accessObject(6, 0x22, 1, 1);  // managed already
    t.module("top").end();
    ASSERT_EQ(openToc(t), 0) << zvxLastErrorText();
    ASSERT_EQ(reg.access.size(), 1u);
    auto& entry = reg.access.begin()->second;
    EXPECT_EQ(entry.first, 0x10011);  // low 16 bits and the id's top bit as bit 16
    EXPECT_STREQ(entry.second->name, "@T@17");
    EXPECT_EQ(ObjGetValueDesc(entry.second)->objectId, 0x8000000000000011ULL);
    EXPECT_EQ(an0(entry.second), 5u);
    // The symbols must be released before their file is destroyed, hence the order of these two
    // calls.
    reg.release();
    close();
    // Without debug mode every access object is passed over, its operands read.
    reg.debug = false;
    Toc u(172);
    // The type is -1, which would fail the load in debug mode. Here it passes, because the token
    // is read over before its type matters, and the module after it is still found.
    u.integerType(1).accessObject(5, 3, 1, -1).module("top").end();
    ASSERT_EQ(openToc(u), 0) << zvxLastErrorText();
    EXPECT_TRUE(reg.access.empty());
    EXPECT_NE(top(), nullptr);
}

// An integer type gives the ordinary directive kind 1600, while the name suffix _THREAD_MONITOR
// gives 1612, the same rule as for signals. The class reference at the end becomes kind 62.
TEST_F(ZvxLoad, DirectivesTakeTheirKindFromTheType)
{
    Toc t(172);
    t.module("top").integerType(1);
    t.directive("chk", 1, 5, 1, "assert property (a)");
    t.directive("wd_THREAD_MONITOR", 1, 6, 1);
    t.classRef("obj", 1, 7);
    t.end();
    ASSERT_EQ(openToc(t), 0) << zvxLastErrorText();
    ZvxObj* chk = child(top(), "chk");
    ASSERT_NE(chk, nullptr);
    EXPECT_EQ(chk->kind, 1600);
    // ObjAssertText returns the address of the text pointer, so null means that the symbol has no
    // place for a text, and the text itself takes one more dereference.
    ASSERT_NE(ObjAssertText(chk), nullptr);
    EXPECT_STREQ(*ObjAssertText(chk), "assert property (a)");
    EXPECT_EQ(an0(chk), 5u);
    EXPECT_EQ(child(top(), "wd_THREAD_MONITOR")->kind, 1612);
    ZvxObj* obj = child(top(), "obj");
    ASSERT_NE(obj, nullptr);
    EXPECT_EQ(obj->kind, 62);
}

// Two variables named "tv" are defined in one region and the second replaces the first, so one
// child with number 9 remains. The kind follows the cover flag, 1616 or 1605. The mode selects the
// attribute bits within 0x70: modes 0 and 1 give 0x10, mode 2 gives 0x60, mode 3 gives 0x20 and
// mode 4 none.
TEST_F(ZvxLoad, TransactionVariablesTakeModesKindsAndReplaceTheirNamesake)
{
    struct Case {
        bool cover;
        int32_t mode;
        int32_t kind;
        uint32_t attribute;
        int subKind;
    };
    const Case cases[] = {
        {true, 0, 1605, 0x10, 1616},  {false, 1, 1605, 0x10, 1605}, {false, 2, 1605, 0x60, 1605},
        {false, 3, 1700, 0x20, 1700}, {true, 4, 1616, 0x0, 1616},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        Toc t(172);
        t.module("top").integerType(1);
        t.assertionVar("tv", 1, {8}, c.cover, 1, 1605);
        t.assertionVar("tv", 1, {9}, c.cover, c.mode, c.kind);
        t.end();
        ASSERT_EQ(openToc(t), 0) << zvxLastErrorText();
        EXPECT_EQ(childCount(top(), "tv"), 1);
        ZvxObj* tv = child(top(), "tv");
        ASSERT_NE(tv, nullptr);
        EXPECT_EQ(tv->kind, c.cover ? 1616 : 1605);
        EXPECT_EQ(tv->subKind, c.subKind);
        EXPECT_EQ(tv->extraFlags & 0x70, c.attribute);
        EXPECT_EQ(an0(tv), 9u);
        // The description and the recording mode stay with the replacing symbol.
        ZvxValueObj* value = ObjAsValue(tv);
        ASSERT_NE(value, nullptr);
        ASSERT_NE(value->description, nullptr);
        EXPECT_STREQ(value->description, "description");
        ASSERT_NE(value->recordingMode, nullptr);
        EXPECT_EQ(*value->recordingMode, c.mode);
        EXPECT_EQ(file->trVariableSeen, 1);
        close();
    }
}

// Version 79 is the last one before transaction variables are supported. Both variables are
// skipped and the load succeeds, but the warning must be printed once and not for each variable.
TEST_F(ZvxLoad, OldTransactionVariablesAreWarnedAboutOnce)
{
    Toc t(79);
    t.module("top").integerType(1).assertionVar("a", 1, {1}).assertionVar("b", 1, {2}).end();
    testing::internal::CaptureStdout();
    ASSERT_EQ(openToc(t), 0) << zvxLastErrorText();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(child(top(), "a"), nullptr);
    EXPECT_EQ(file->trVariableSeen, 0);
    const std::string warning = "TR streams from a version prior to 6.4 were found";
    ASSERT_NE(out.find(warning), std::string::npos) << out;
    // Searches again from one character past the first match; finding nothing proves that the
    // warning appears a single time.
    EXPECT_EQ(out.find(warning, out.find(warning) + 1), std::string::npos);
}

TEST_F(ZvxLoad, SlotCountMustMatchTheType)
{
    Toc t(172);
    // An integer takes one slot, but the variable brings two numbers.
    t.module("top").integerType(1).assertionVar("a", 1, {1, 2}).end();
    EXPECT_NE(openToc(t), 0);
    EXPECT_NE(std::string(zvxLastErrorText()).find("slots == count_archive_slots(td)"), std::string::npos);
}

// ---- the meta channel ------------------------------------------------------------------------

class ZvxLoadMeta : public ZvxLoad {
protected:
    // A file with signals s1 (serial 11) and s2 (serial 12) and a meta channel.
    int openWithMeta(const Bytes& meta)
    {
        Toc t(172);
        // The last number of each signal is its serial number, 11 or 12, by which the meta channel
        // refers to it.
        t.module("top", 10).integerType(1).signal("s1", 1, 1, 1, 10, 11).signal("s2", 1, 2, 1, 10, 12).end();
        t.eos();
        return open(loadImage(172, t.s.b, {}, {TocChannel{2, 9, meta}}));
    }
    // Asking for the data is what reads the channel. Opening the file succeeds even if the channel
    // is faulty, and the messages appear during this call.
    ZvxMetaData* db() { return zvxFileGetMetaData(file); }
};

TEST_F(ZvxLoadMeta, RecordsFieldsAndLinksNameSignals)
{
    Meta m;
    m.name("rec", 1)
        .name("width", 2)
        .name("sig", 3)
        .name("when", 4)
        .name("wide", 5)
        .name("tag", 6)
        .name("lnk", 7);
    // Announces five fields, so the five field tokens that follow belong to this record. Names are
    // given by the numbers defined just before: the record is 1, "rec", and its fields are 2 to 6.
    m.record(1, 5);
    m.field(1, 2, 2);
    m.s.i32(8).i32(-9);
    // A field of kind 5 holds serial numbers. The reader turns 12 into a pointer to signal "s2",
    // which is what the value check below expects.
    m.field(5, 3, 1);
    m.s.i32(12);
    m.field(6, 4, 1);
    m.s.i64(0x0000000100000002LL);
    m.field(2, 5, 1);
    m.s.i64(0x0000000100000002LL);
    m.field(4, 6, 1);
    m.s.text("hello");
    m.link(1, 7, 1, 1, 0, 0, {{11, 0}, {0, 0}, {12, 0}});
    m.end();
    ASSERT_EQ(openWithMeta(m.s.b), 0) << zvxLastErrorText();
    // The serial numbers must still be known here, after the open and before the channel is read,
    // because fields and links are resolved through them.
    EXPECT_EQ(zvxSerialLookup(file, 11), child(top(), "s1"));
    ZvxMetaData* d = db();
    ASSERT_NE(d, nullptr);
    ZvxMetaRecord* rec = zvxMetaRecordById(d, 1);
    ASSERT_NE(rec, nullptr);
    EXPECT_STREQ(zvxMetaRecordName(rec), "rec");
    ZvxMetaList* fields = zvxMetaRecordFields(rec);
    ASSERT_EQ(zvxMetaListCount(fields), 5);
    auto* f1 = static_cast<ZvxMetaField*>(zvxMetaListFirst(fields));
    EXPECT_EQ(zvxMetaFieldCount(f1), 2);
    EXPECT_EQ(static_cast<const int32_t*>(zvxMetaFieldValues(f1))[1], -9);
    auto* f2 = static_cast<ZvxMetaField*>(zvxMetaListNext(fields));
    EXPECT_EQ(*static_cast<ZvxObj* const*>(zvxMetaFieldValues(f2)), child(top(), "s2"));
    auto* f3 = static_cast<ZvxMetaField*>(zvxMetaListNext(fields));
    auto* f4 = static_cast<ZvxMetaField*>(zvxMetaListNext(fields));
    // The same 64-bit number in a time field and in a real field.
    EXPECT_EQ(std::memcmp(zvxMetaFieldValues(f3), zvxMetaFieldValues(f4), 8), 0);
    EXPECT_EQ(*static_cast<const int64_t*>(zvxMetaFieldValues(f3)), 0x0000000100000002LL);
    auto* f5 = static_cast<ZvxMetaField*>(zvxMetaListNext(fields));
    EXPECT_STREQ(*static_cast<const char* const*>(zvxMetaFieldValues(f5)), "hello");
    // The caller owns the list it was given and destroys it when done, as with the list of links
    // below.
    zvxMetaListDestroy(fields);
    ZvxMetaList* links = zvxMetaLinks(d);
    ASSERT_EQ(zvxMetaListCount(links), 1);
    auto* link = static_cast<ZvxMetaLink*>(zvxMetaListFirst(links));
    EXPECT_EQ(zvxMetaLinkTargetCount(link), 2);  // serial 0 is no target
    // Targets are packed: of the serials 11, 0 and 12 the middle one is dropped, so "s2" moves
    // from position 2 to position 1.
    EXPECT_EQ(zvxMetaSymbolRefObject(zvxMetaLinkTargets(link)[1]), child(top(), "s2"));
    zvxMetaListDestroy(links);
    // The serial numbers are forgotten once the channel is read.
    EXPECT_EQ(zvxSerialLookup(file, 11), nullptr);
}

// A fault in the channel ends the reading with its own text and a general one, yet the caller
// still gets a database. It holds what was made before the fault: a record announced with 0 fields
// already exists, while the other cases leave no record.
TEST_F(ZvxLoadMeta, FailuresStopTheReaderWithTheirText)
{
    struct Case {
        const char* what;
        std::function<void(Meta&)> body;
        const char* text;
        bool recordMade;
    };
    const Case cases[] = {
        {"record without fields", [](Meta& m) { m.name("r", 1).record(1, 0); },
         "Field count <= zero for meta record: 0", true},
        {"link of kind 3",
         [](Meta& m) {
             m.name("r", 1).link(3, 1, 1, 0, 0, 0, {{11, 0}});
         },
         "Link kind is unknown: 3\n", false},
        {"unknown source record",
         [](Meta& m) {
             m.name("l", 1).link(1, 1, 1, 9, 0, 0, {{11, 0}});
         },
         "Falied to locate link source record,  SN 9\n", false},
        {"unknown record name", [](Meta& m) { m.record(4, 1); }, "Failed to read meta record name.", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Meta m;
        c.body(m);
        m.end();
        ASSERT_EQ(openWithMeta(m.s.b), 0) << zvxLastErrorText();
        // Capturing starts after the open, so the text can come only from reading the channel.
        testing::internal::CaptureStdout();
        ZvxMetaData* d = db();
        const std::string out = testing::internal::GetCapturedStdout();
        ASSERT_NE(d, nullptr);
        EXPECT_NE(out.find(c.text), std::string::npos) << out;
        EXPECT_NE(out.find("ZVX Error: Failure while reading meta channel.\n"), std::string::npos) << out;
        EXPECT_EQ(zvxMetaRecordById(d, 1) != nullptr, c.recordMade);
        close();
    }
}

// Both targets have serial 0, so no link is made, and this is not a failure. The name "later"
// behind the illegal token 99 shows that reading went on past both.
TEST_F(ZvxLoadMeta, LinkWithoutResolvedTargetsIsNotMadeAndReadingGoesOn)
{
    Meta m;
    m.name("l", 1).name("r", 2).record(2, 1).field(1, 2, 1);
    m.s.i32(5);
    m.link(2, 1, 1, 0, 11, 0, {{0, 0}, {0, 0}});
    m.s.u8(99);  // an illegal token is reported and passed over
    m.name("later", 3).end();
    ASSERT_EQ(openWithMeta(m.s.b), 0) << zvxLastErrorText();
    ZvxMetaData* d = db();
    ASSERT_NE(d, nullptr);
    ZvxMetaList* links = zvxMetaLinks(d);
    EXPECT_EQ(zvxMetaListCount(links), 0);
    zvxMetaListDestroy(links);
    EXPECT_STREQ(zvxMetaNameOfId(d, 3), "later");
}

// ---- helpers ---------------------------------------------------------------------------------

TEST(ZvxLoadHelpers, PaddedTextAndSlotIndex)
{
    // Three integers of an array.
    type_desc integer{};
    integer.kind = TD_INTEGER;
    integer.size = 4;
    integer.flags = 0x1;
    integer.left.i = integer.low.i = INT32_MIN;
    integer.right.i = integer.high.i = INT32_MAX;
    type_desc word{};
    word.kind = TD_ARRAY;
    word.u.elem = &integer;
    int32_t value[3] = {12345, 6, 789};
    Tcl_DString out;
    Tcl_DStringInit(&out);
    zvxValueToDString(&out, 3, &word, value, 0, 0);
    const std::string text = Tcl_DStringValue(&out);
    Tcl_DStringFree(&out);
    ASSERT_NE(text.find(' '), std::string::npos);  // three elements
    Tcl_DStringInit(&out);
    // The width is one character too small, so the result is a row of asterisks as wide as the
    // field and not a cut-off value.
    zvxValueToPaddedDString(&out, 3, &word, value, 0, static_cast<int>(text.size()) - 1);
    EXPECT_EQ(std::string(Tcl_DStringValue(&out)), std::string(text.size() - 1, '*'));
    Tcl_DStringFree(&out);
    Tcl_DStringInit(&out);
    // Five extra characters: two go to the braces around a value that contains spaces, and the
    // remaining three become padding on the right.
    zvxValueToPaddedDString(&out, 3, &word, value, 0, static_cast<int>(text.size()) + 5);
    EXPECT_EQ(std::string(Tcl_DStringValue(&out)), "{" + text + "}   ");
    Tcl_DStringFree(&out);

    // A SystemC array of 4 elements in 8 slots from archive number 100.
    type_desc elem{};
    elem.kind = TD_INTEGER;
    elem.size = 4;
    elem.flags = 0x2101;
    type_desc arr{};
    arr.kind = TD_ARRAY;
    arr.flags = 0x2101;
    arr.low.i = 0;
    arr.high.i = 3;
    arr.right.i = 3;
    arr.dir = 1;
    arr.u.elem = &elem;
    arr.size = 16;
    uint32_t an[8] = {100, 101, 102, 103, 104, 105, 106, 107};
    ZvxValueDesc vd{};
    vd.td = &arr;
    vd.slots = 8;
    vd.an = an;
    alignas(8) unsigned char data[64] = {};
    // The archive number lies behind the value, at the value size rounded up to a multiple of 4.
    // Dividing first and multiplying afterwards does the rounding.
    const int off = (zvxTdValueSize(&arr) + 3) / 4 * 4;
    for (uint32_t x : {105u, 300u}) {
        std::memcpy(data + off, &x, 4);
        // Eight slots for four elements make two slots for each. Number 105 is slot 5, and 5 / 2
        // gives element 2. Number 300 is not in the list, and the answer is then the element
        // count, 4, which is one past the last index.
        EXPECT_EQ(zvxValueSlotIndex(&vd, data), x == 105 ? 2 : 4);
    }
    EXPECT_EQ(zvxAlign4(5), 8);
    // An offset of 8 is already aligned, so just the one word of 4 bytes is added.
    EXPECT_EQ(zvxAlignPlusWord(8), 12);
}

TEST(ZvxLoadHelpers, KindClasses)
{
    EXPECT_FALSE(ObjIsTrKind(1800));
    EXPECT_TRUE(ObjIsTrKind(1828));
    EXPECT_TRUE(zvxTrKindIsClass2(1820));
    EXPECT_FALSE(zvxTrKindIsClass2(1821));
    for (int k : {1807, 1808, 1809, 1828})
        EXPECT_TRUE(zvxTrKindIsClass1(k));
    EXPECT_FALSE(zvxTrKindIsClass1(1810));
    // The tested pairs sit on the borders of the ranges, such as 1806 and 1807 here, so a shifted
    // comparison would show up.
    EXPECT_FALSE(zvxIsNotSimpleTrKind(1806));
    EXPECT_TRUE(zvxIsNotSimpleTrKind(1807));
    EXPECT_TRUE(zvxIsTrRecordKind(28));
    EXPECT_FALSE(zvxIsTrRecordKind(0));
    type_desc e{};
    e.kind = TD_ENUM;
    e.right.i = 5;
    e.high.i = 5;
    // The positions 0 to 5 are six, but five literals are expected, so one of them does not count
    // as the user's.
    EXPECT_EQ(zvxEnumUserLiteralCount(&e), 5);
}

TEST_F(ZvxLoad, SourceFileNamesByNumber)
{
    Toc t(172);
    // Token 35 gives source file number 2 its name. Number 1 is within the table but has no name,
    // so it yields null.
    t.s.u8(35).i32(2).text("b.v").i32(0);
    t.module("top").end();
    ASSERT_EQ(openToc(t), 0) << zvxLastErrorText();
    EXPECT_STREQ(zvxiSourceFileName(file, 2), "b.v");
    EXPECT_EQ(zvxiSourceFileName(file, 1), nullptr);
    // Cleared so that the error code checked below must come from number 4, which lies outside the
    // table.
    zvxClearError();
    EXPECT_EQ(zvxiSourceFileName(file, 4), nullptr);
    EXPECT_EQ(zvxLastErrorCode(), ZVX_ERR_ILLEGAL_ARG);
    EXPECT_EQ(zvxiSourceFileName(file, -1), nullptr);
}

// ---- transaction property access -----------------------------------------------------------

struct FakePropDb {
    // As in FakeRegistry, the operations are function pointers without captures and find the fake
    // through this pointer.
    static FakePropDb* current;
    int created = 0;
    std::vector<std::string> calls;
    // Colour schemes of single transactions, keyed by file and transaction id together, since an
    // id alone could occur in two files.
    std::map<std::pair<ZvxFile*, int64_t>, void*> keySchemes;
    void install()
    {
        current = this;
        ZvxTrPropOps* o = zvxTrPropOps();
        // Counts the databases made and returns the fake itself as the handle, so tests can
        // compare the handle with the address of db.
        o->create = [](void*) -> void* {
            ++current->created;
            return current;
        };
        o->addStream = [](void*, ZvxObj* s) {
            current->calls.push_back(std::string("add ") + s->name);
            return 0;
        };
        o->removeStream = [](void*, ZvxObj* s) {
            current->calls.push_back(std::string("remove ") + s->name);
            return 0;
        };
        o->fiberColors = [](void*, ZvxObj*) -> void* { return nullptr; };
        o->setFiberColors = [](void*, ZvxObj* s, void*, int all) {
            current->calls.push_back(std::string("colors ") + s->name + " " + std::to_string(all));
            return 0;
        };
        o->setTxColors = [](void*, ZvxFile* f, int64_t id, void* scheme) {
            current->keySchemes[{f, id}] = scheme;
            return 0;
        };
        o->txColors = [](void*, ZvxFile* f, int64_t id) -> void* {
            auto it = current->keySchemes.find({f, id});
            return it == current->keySchemes.end() ? nullptr : it->second;
        };
        o->lookup = [](void*, int32_t key) -> ZvxObj* {
            // Key 7 yields a non-null marker that is compared but not used as a symbol.
            return key == 7 ? reinterpret_cast<ZvxObj*>(current) : nullptr;
        };
    }
};
FakePropDb* FakePropDb::current = nullptr;

// Walks through the property calls in an order that matters, because the database is made on first
// need. Lookups and refused calls leave the file without one, the first getter creates it, and
// later calls reuse it. A status of 1 means refused and 0 accepted.
TEST_F(ZvxLoad, TransactionPropertiesByKindOfSymbol)
{
    FakePropDb db;
    db.install();
    Toc t(172);
    t.module("top").end();
    ASSERT_EQ(openToc(t), 0) << zvxLastErrorText();
    // Without a database the lookups answer NULL and make none.
    EXPECT_EQ(trFilePropLookup(file, 7), nullptr);
    EXPECT_EQ(trFilePropDB(file), nullptr);
    EXPECT_EQ(zvxTrPropRemove(top()), 1);
    type_desc stream{}, fiber{}, array{};
    stream.kind = TD_TR_STREAM;
    fiber.kind = TD_TR_FIBER;
    array.kind = TD_TR_STREAM_ARRAY;
    ZvxObj* s = ObjCreateVerilogVar(file, 0, "s", nullptr, 1605, &stream, 0);
    ZvxObj* f = ObjCreateVerilogVar(file, 0, "f", nullptr, 1605, &fiber, 0);
    ZvxObj* a = ObjCreateVerilogVar(file, 0, "a", nullptr, 1605, &array, 0);
    ObjAppendChild(top(), s);
    ObjAppendChild(top(), f);
    ObjAppendChild(top(), a);
    // Adding takes streams and stream arrays but no fibers, while setting colours takes a fiber
    // and refuses the array. The refusal comes before a database is made.
    EXPECT_EQ(zvxTrPropAdd(f), 1);  // a fiber is refused
    EXPECT_EQ(trFilePropDB(file), nullptr);
    EXPECT_EQ(zvxTrColorSchemeSet(a, nullptr), 1);  // a stream array is refused
    // A getter makes the database and answers NULL.
    EXPECT_EQ(zvxTrColorSchemeGet(s), nullptr);
    EXPECT_EQ(trFilePropDB(file), &db);
    EXPECT_EQ(db.created, 1);
    EXPECT_EQ(zvxTrPropAdd(s), 0);
    EXPECT_EQ(zvxTrPropAdd(a), 0);
    EXPECT_EQ(zvxTrColorSchemeSet(f, nullptr), 0);
    EXPECT_EQ(zvxTrPropRemove(s), 0);
    // Refused calls leave no entry, so the log holds just the four accepted ones.
    const std::vector<std::string> calls = {"add s", "add a", "colors f 0", "remove s"};
    EXPECT_EQ(db.calls, calls);
    EXPECT_EQ(trFilePropLookup(file, 7), reinterpret_cast<ZvxObj*>(&db));
    int first = 1, second = 2;
    EXPECT_EQ(trFileColorSchemeSet({file, 5}, &first), 0);
    EXPECT_EQ(trFileColorSchemeSet({file, 5}, &second), 0);
    // Setting a scheme for the same file and id again replaces the earlier one.
    EXPECT_EQ(trFileColorSchemeGet({file, 5}), &second);
    EXPECT_EQ(trFileColorSchemeSet({nullptr, 5}, &first), 1);
    // A symbol whose file left the open files is served through the file it names.
    zvxiFileUnregister(file);
    EXPECT_EQ(zvxTrPropDB(s), &db);
    // Registered again before TearDown, so that close destroys the file in the state the open left
    // it in.
    zvxiFileRegister(file);
    // The handle points to the local db, which is gone when TearDown closes the file. Clearing it
    // keeps the destroy from reaching a dead object.
    file->trPropDB = nullptr;
}

}  // namespace

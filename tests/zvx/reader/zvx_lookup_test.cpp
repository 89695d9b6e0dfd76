// Child walks, lookup by name and path lookup.
#include <string>

#include <tcl.h>

#include "types/type_desc.h"
#include "zvx/reader/zvx_kind_class.h"
#include "zvx/reader/zvx_name_table.h"
#include "zvx_reader_fixture.h"

namespace {

// Small symbol trees are built under the fixture's root region, then searched by child walk, by
// name, by path and through a Tcl command, with results compared as object pointers so that a hit
// must be the very node that was linked. Region kind decides name matching: names under a 1010
// region match in any case, while names under a 20 region must match exactly. Path lookup applies
// the same rule at each component, and dataset prefixes such as "sym:" are split off before the
// path is walked. The tests share only the fixture's root, file and helpers, and each adds its own
// regions and signals.
TEST_F(SymTree, NameCaseFollowsTheRegionLanguage)
{
    ZvxObj* arch = region(root, "rtl", 1010);
    ZvxObj* mod = region(root, "m", 20);
    ZvxObj* clk = signal(arch, "clk", td_builtin_std_logic());
    ZvxObj* vclk = signal(mod, "clk", td_builtin_reg_scalar());
    ZvxObj* ext = signal(arch, "\\Ext\\", td_builtin_std_logic());
    struct Case {
        ZvxObj* parent;
        const char* name;
        ZvxObj* found;
    } cases[] = {
        {arch, "CLK", clk},     {arch, "clk", clk},         {mod, "CLK", nullptr},      {mod, "clk", vclk},
        {arch, "\\Ext\\", ext}, {arch, "\\EXT\\", nullptr}, {arch, "missing", nullptr},
    };
    // Twice: the first pass walks the children, the second uses the name table.
    for (int pass = 0; pass < 2; ++pass)
        for (const auto& c : cases)
            EXPECT_EQ(ObjFindChild(c.parent, c.name), c.found) << c.name << pass;
    EXPECT_EQ(zvxNameTableCount(static_cast<ZvxRegionObj*>(arch)->nameTable), 2);

    // A child linked after the table exists is entered at once.
    ZvxObj* late = signal(arch, "Late", td_builtin_std_logic());
    EXPECT_EQ(ObjFindChild(arch, "LATE"), late);

    // The escaped-name retry finds the plain name.
    ZvxObj* plain = signal(mod, "abc", td_builtin_reg_scalar());
    // The text is a backslash, abc and a closing space. No child has that name, so the hit on
    // plain abc depends on the retry, and with the retry switched off the same lookup returns
    // null.
    EXPECT_EQ(ObjFindChild(mod, "\\abc "), plain);
    zvxSetEscapedNameRetry(0);
    EXPECT_EQ(ObjFindChild(mod, "\\abc "), nullptr);
}

// The process is linked between signals a and b, yet the walk must give a, b, p. Code that relies
// on link order across signals and processes would therefore go wrong.
TEST_F(SymTree, ProcessesAreWalkedAfterChildren)
{
    ZvxObj* arch = region(root, "rtl", 1010);
    ZvxObj* a = signal(arch, "a", td_builtin_std_logic());
    ZvxObj* p = ObjNewProcess(file, "line__12", 0);
    ObjAppendChild(arch, p);
    ZvxObj* b = signal(arch, "b", td_builtin_std_logic());
    uint64_t m = zvxKindMaskFromAnyName("AllSignalsVars") | zvxKindMaskFromAnyName("AllProcesses");
    // The walkers take the 64-bit kind mask as two 32-bit halves, low half first.
    uint32_t lo = static_cast<uint32_t>(m), hi = static_cast<uint32_t>(m >> 32);
    EXPECT_EQ(ObjNextOfKind(arch, nullptr, lo, hi), a);
    EXPECT_EQ(ObjNextOfKind(arch, a, lo, hi), b);
    EXPECT_EQ(ObjNextOfKind(arch, b, lo, hi), p);
    EXPECT_EQ(ObjNextOfKind(arch, p, lo, hi), nullptr);
    EXPECT_EQ(ObjNextOfKind(arch, b, 0x100, 0), nullptr);  // no process class asked
    // Positions count from 1, so 2 gives b and 0 gives null rather than the first child.
    EXPECT_EQ(ObjNthChildOfKind(arch, 2, lo, hi), b);
    EXPECT_EQ(ObjNthChildOfKind(arch, 0, lo, hi), nullptr);
    EXPECT_EQ(ObjFindChild(arch, "LINE__12"), p);  // processes by name without case
    // From root the walk goes down to its first child; from a, which has no children, it moves on
    // to the next sibling.
    EXPECT_EQ(ObjNextInTree(root, 0xffffffff, 0xffffffff), arch);
    EXPECT_EQ(ObjNextInTree(a, 0xffffffff, 0xffffffff), b);
}

TEST_F(SymTree, PathComponentsAndPaths)
{
    ZvxObj* top = region(root, "top", 1010);
    ZvxObj* blk = region(top, "blk", 1020);
    ZvxObj* s = signal(blk, "s", td_builtin_std_logic());
    ZvxObj* mod = region(root, "vtop", 20);

    EXPECT_EQ(zvxResolvePathComponent(top, "..", 0), root);
    EXPECT_EQ(zvxResolvePathComponent(top, "/", 0), top);
    EXPECT_EQ(zvxResolvePathComponent(root, "TOP", 0), top);
    // The same upper-case spelling that found "top" fails here, because vtop is a 20 region and
    // its name is matched with case.
    EXPECT_EQ(zvxResolvePathComponent(root, "VTOP", 0), nullptr);
    EXPECT_EQ(zvxResolvePathComponent(nullptr, "vtop", 0), mod);
    // Upward search only accepts scopes found above the context.
    EXPECT_EQ(zvxResolvePathComponent(blk, "vtop", 1), mod);
    // The parent of s is blk, and "top" lies above it. With the last argument 0 there is no upward
    // search, so the name is not found.
    EXPECT_EQ(zvxResolvePathComponent(s->parent, "top", 0), nullptr);

    struct Case {
        const char* text;
        ZvxObj* found;
        const char* rest;
    } cases[] = {
        {"/", root, ""},       {"/top/blk/s", s, ""},          {"/TOP/BLK/S", s, ""},
        {"top/blk", blk, ""},  {"/top/blk/s/x", nullptr, "x"}, {"/top/nothing", nullptr, "nothing"},
        {"sym:/top", top, ""}, {"/top/../vtop", mod, ""},
    };
    for (const auto& c : cases) {
        // The lookup moves the cursor past what it resolved. A full match leaves it at the end of
        // the text, while /top/blk/s/x stops with "x" still to read, which tells a caller which
        // component failed.
        const char* cursor = c.text;
        EXPECT_EQ(zvxLookupDatasetPath(root, &cursor, nullptr), c.found) << c.text;
        EXPECT_STREQ(cursor, c.rest) << c.text;
    }
    const char* cursor = "nosuch:/top";
    EXPECT_EQ(zvxLookupDatasetPath(root, &cursor, nullptr), nullptr);
    EXPECT_EQ(zvxLastErrorCode(), 19);
    EXPECT_STREQ(zvxLastErrorText(), "Dataset not found: nosuch");

    // Not strict: the last symbol reached; the root not allowed: the design-unit scope.
    cursor = "/top/blk/s/x";
    // The fourth argument selects strictness and the fifth allows the root as an answer. The same
    // path returned null from the dataset lookup above, but here gives s, the deepest symbol
    // reached.
    EXPECT_EQ(zvxResolvePath(root, &cursor, nullptr, 0, 1), s);
    cursor = "/";
    EXPECT_EQ(zvxResolvePath(top, &cursor, nullptr, 1, 0), top);

    file->mode = 1;
    ZvxObj* saved = static_cast<ZvxObj*>(file->topRegion);
    file->topRegion = nullptr;
    cursor = "/top";
    // The failed dataset lookup above set an error text, so it is cleared to make sure the message
    // checked next comes from this call.
    zvxClearError();
    EXPECT_EQ(zvxLookupPathInFile(file, &cursor, nullptr), nullptr);
    EXPECT_STREQ(zvxLastErrorText(), "No design is loaded");
    file->topRegion = saved;
    file->mode = 2;
}

// A return of 1 means only that the text has a well-formed prefix; whether that dataset exists is
// reported separately through the missing flag. A colon after a slash, as in /P::K, does not make
// a prefix, and neither does a name holding a hyphen.
TEST_F(SymTree, DatasetPrefixes)
{
    struct Case {
        const char* text;
        int result, missing;
        const char* name;
    } cases[] = {
        {"sym:/top", 1, 0, "sym"}, {"other:/top", 1, 1, "other"}, {"/P::K", 0, 0, ""}, {"a-b:/x", 0, 0, ""},
        {"/top", 0, 0, ""},        {nullptr, 0, 0, ""},
    };
    for (const auto& c : cases) {
        ZvxFile* f = nullptr;
        // The outputs start with values no case expects, -1 and "junk", so the checks prove that
        // both are written even when there is no prefix or the text is null.
        int missing = -1;
        char name[256] = "junk";
        EXPECT_EQ(zvxSplitDatasetPrefix(c.text, &f, &missing, name), c.result) << (c.text ? c.text : "NULL");
        EXPECT_EQ(missing, c.missing);
        EXPECT_STREQ(name, c.name);
        EXPECT_EQ(f, c.result && !c.missing ? file : nullptr);
    }
    std::string longName(300, 'n');
    char name[256];
    // A 300-character name is cut to 255 so that it fits the 256-byte buffer with its terminator.
    // The file and missing outputs may be null.
    EXPECT_EQ(zvxSplitDatasetPrefix((longName + ":/x").c_str(), nullptr, nullptr, name), 1);
    EXPECT_EQ(std::string(name).size(), 255u);
    int missing = 0;
    EXPECT_STREQ(zvxStripDatasetPrefix("sym:/top", &missing), "/top");
    // An unknown prefix is left in place and the whole text comes back, with missing set to 1.
    EXPECT_STREQ(zvxStripDatasetPrefix("x:/top", &missing), "x:/top");
    EXPECT_EQ(missing, 1);
    dstr d;
    dstrInit(&d);
    const char* path = "sym:/top/blk/s";
    EXPECT_STREQ(dstrValue(zvxPathParent(&d, &path)), "sym:/top/blk");
    path = "/a/\"x/y\"/b";
    // The slash inside quotes does not split the component. The result is a Tcl list, so the
    // quoted part is braced, and the leading slash is an element of its own. It replaces what the
    // previous call left in the same string.
    EXPECT_STREQ(zvxPathComponents(&d, &path, 0), "/ a {\"x/y\"} b");
    path = "/a/b";
    // With the last argument 1 only the final component is returned.
    EXPECT_STREQ(zvxPathComponents(&d, &path, 1), "b");
    dstrFree(&d);
}

}  // namespace

namespace {

TEST_F(SymTree, ChildrenShownAndElementIndexes)
{
    ZvxObj* arch = region(root, "rtl", 1010);
    type_desc& down = newType();
    // The array runs from 5 down to 2, giving the four elements 5, 4, 3 and 2 that the width check
    // expects.
    td_init_array(&down, 0, 5, 2, -1, td_builtin_std_logic());
    ZvxObj* s = signal(arch, "s", &down);
    ZvxObj* scalar = signal(arch, "b", td_builtin_std_logic());
    EXPECT_TRUE(ObjHasChildren(s));
    EXPECT_FALSE(ObjHasChildren(scalar));
    EXPECT_FALSE(ObjHasChildren(nullptr));
    ZvxObj* third = ObjFindChild(s, "(3)");
    ASSERT_NE(third, nullptr);
    int32_t index = 0;
    EXPECT_EQ(ObjElementIndex(third, &index), 1);
    EXPECT_EQ(index, 3);
    EXPECT_EQ(ObjElementIndex(scalar, &index), 0);
    EXPECT_EQ(ObjDeclaredWidth(s), 4);

    int32_t pos = -1;
    // Offsets count from the left bound, so index 3 lies at 5 - 3 = 2. Index 6 is outside 5 down
    // to 2 and is refused with 0.
    EXPECT_EQ(exprIndexToOffset(&down, 3, 3, &pos), 1);
    EXPECT_EQ(pos, 2);
    EXPECT_EQ(exprIndexToOffset(&down, 6, 6, &pos), 0);
    // The path holds declared indexes, not offsets: 2 means element (2), the last one, and must
    // give the same object as the lookup by name. Index 9 is out of range and gives null.
    int32_t path[] = {2};
    EXPECT_EQ(ObjIndexPath(s, path, 1), ObjFindChild(s, "(2)"));
    int32_t bad[] = {9};
    EXPECT_EQ(ObjIndexPath(s, bad, 1), nullptr);

    // Parameters show no children even with a composite type.
    ZvxObj* param = ObjCreateSignal(file, 0, "p", 0, nullptr, nullptr, &down, nullptr, 220, 0);
    EXPECT_FALSE(ObjHasChildren(param));
    // The test never appends this object to a region, so it releases it itself.
    ObjRelease(param);
}

}  // namespace

namespace {

// The result has one tag for each level from the object up to the root: /top/s gives S for the
// signal, then C for top and C for the root.
TEST_F(SymTree, GetHOIDFromPathAnswersTheObjectTags)
{
    ZvxObj* top = region(root, "top", 1010);
    signal(top, "s", td_builtin_std_logic());
    Tcl_Interp* interp = Tcl_CreateInterp();
    Tcl_CreateObjCommand(interp, "GetHOIDFromPath", zvxGetHOIDFromPathCmd, nullptr, nullptr);
    struct Case {
        const char* script;
        int code;
        const char* result;
    } cases[] = {
        {"GetHOIDFromPath /top/s", TCL_OK, "S C C"},
        {"GetHOIDFromPath sym:/top", TCL_OK, "C C"},
        {"GetHOIDFromPath", TCL_ERROR, "Usage: GetHOIDFromPath <path>\n"},
        {"GetHOIDFromPath nosuch:/top", TCL_ERROR, "Dataset not found: nosuch"},
        {"GetHOIDFromPath /top/zz", TCL_ERROR, "Context not found: /top/zz"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Tcl_Eval(interp, c.script), c.code) << c.script;
        // The result string belongs to the interpreter, so it is read before the next script runs
        // and before the interpreter is deleted.
        EXPECT_STREQ(Tcl_GetStringResult(interp), c.result) << c.script;
    }
    Tcl_DeleteInterp(interp);
}

}  // namespace

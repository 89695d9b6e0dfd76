// Object search by pattern over hand-built symbol trees, and the child walks.
#include <string>
#include <vector>

#include "../zvx/reader/zvx_reader_fixture.h"
#include "types/cmd_tokens.h"
#include "types/td_text.h"
#include "wavexpr/pathexpr_search.h"
#include "zvx/reader/zvxreader_install.h"
#include "zvx/format/zvx_hooks.h"
#include "zvx/format/zvx_list.h"
#include "zvx/reader/zvx_kind_class.h"

namespace {

// The kind filter is a 64-bit mask passed as two words, and all bits set in both means that no
// kind is filtered out.
constexpr uint32_t kAll = 0xFFFFFFFFu;

// Default arguments for a search: patterns on, no extra depth, all port modes and kinds. A test
// changes just the field it is about.
struct Options {
    // Number of further region levels to search below the one the pattern names; 0 stays on that
    // level and -1 has no limit.
    int depth = 0;
    int flags = ZVX_SEARCH_PATTERN;
    // A mask of the mode bits 1, 2, 4 and 8, so 15 lets all of them through.
    uint32_t port = 15;
    uint32_t low = kAll;
    uint32_t high = kAll;
    // With 1 the case of letters counts even in regions whose language ignores it.
    int caseFlag = 0;
};

class Search : public SymTree {
protected:
    void SetUp() override
    {
        SymTree::SetUp();
        zvxreaderInstall();  // as opening a file does
    }
    void TearDown() override
    {
        // The tree goes first, while the reader hooks are still in place, which is the reverse of
        // the order in SetUp.
        SymTree::TearDown();
        zvxiReaderHooksReset();
        *zvxFindObjectsSeam() = nullptr;
        // These resets, like the ones above, keep state from one test out of the next.
        td_text_reset();
        cmd_tokens_reset();
    }

    // The paths found, blank-separated; "-" when the search answered 0.
    std::string find(ZvxObj* context, const std::string& pattern, Options o)
    {
        ZvxSearchList list{};
        // The search moves this cursor through the text. After a hit it must stand on the
        // terminating zero, which is checked below; after a miss its position is left open.
        const char* cursor = pattern.c_str();
        const int ok = pathexpr_find_objects(&list, context, &cursor, nullptr, o.depth, o.flags, o.port,
                                             o.low, o.high, o.caseFlag);
        std::string out;
        int n = 0;
        // Cells are counted by walking the list, so the stored count and the return value can both
        // be checked against what is really linked.
        for (ZvxListCell* c = list.first; c; c = c->next, ++n) {
            if (!out.empty())
                out += ' ';
            out += ObjGetPath(static_cast<ZvxObj*>(c->data), 0);
        }
        EXPECT_EQ(n, list.count) << pattern;
        EXPECT_EQ(ok, n > 0 ? 1 : 0) << pattern;
        if (ok) {
            EXPECT_EQ(*cursor, '\0') << pattern;
        }
        // The list head lives on the stack and only its cells are released. The objects found
        // belong to the tree and stay.
        pathexpr_search_list_clear(&list);
        return ok ? out : "-";
    }
    std::string find(ZvxObj* context, const std::string& pattern)
    {
        return find(context, pattern, Options{});
    }

    // Returns the objects instead of their paths, for the cases where two objects print the same
    // path or where identity matters.
    std::vector<ZvxObj*> syms(ZvxObj* context, const std::string& pattern, Options o = Options{})
    {
        ZvxSearchList list{};
        const char* cursor = pattern.c_str();
        pathexpr_find_objects(&list, context, &cursor, nullptr, o.depth, o.flags, o.port, o.low, o.high,
                              o.caseFlag);
        std::vector<ZvxObj*> out;
        for (ZvxListCell* c = list.first; c; c = c->next)
            out.push_back(static_cast<ZvxObj*>(c->data));
        pathexpr_search_list_clear(&list);
        return out;
    }

    // A Verilog register (kind 30).
    ZvxObj* reg(ZvxObj* parent, const char* name)
    {
        ZvxObj* s = signal(parent, name, td_builtin_reg_scalar());
        // The kind is set by hand after creation, because kind filters and the rules for letter
        // case go by it.
        s->kind = 30;
        return s;
    }

    ZvxObj* port(ZvxObj* parent, const char* name, int mode)
    {
        ZvxObj* s = reg(parent, name);
        ObjSetPortMode(s, mode);
        return s;
    }
};

TEST_F(Search, PatternsQuotesAndDepth)
{
    ZvxObj* top = region(root, "top", 20);
    reg(top, "s1");
    reg(top, "s10");
    reg(top, "t");
    ZvxObj* u1 = region(top, "u1", 20);
    reg(u1, "s1a");
    ZvxObj* u2 = region(u1, "u2", 20);
    reg(u2, "s1b");
    // The extra depth starts from the region the pattern names: top/s1* at depth 1 adds
    // /top/u1/s1a, and /top/u1/u2/s1b appears only at -1. Braces and double quotes around the
    // pattern are removed. A signal has no children, so top/s1/x* ends without a hit.
    struct Case {
        const char* pattern;
        int depth;
        const char* expected;
    } cases[] = {
        {"top/s1*", 0, "/top/s1 /top/s10"},
        {"/top/s1*", 0, "/top/s1 /top/s10"},
        {"{top/u1/*}", 0, "/top/u1/s1a /top/u1/u2"},
        {"\"top/u1/*\"", 0, "/top/u1/s1a /top/u1/u2"},
        {"top/u1/*", 0, "/top/u1/s1a /top/u1/u2"},
        {"top/s1*", 1, "/top/s1 /top/s10 /top/u1/s1a"},
        {"top/s1*", -1, "/top/s1 /top/s10 /top/u1/s1a /top/u1/u2/s1b"},
        {"top/?", 0, "/top/t"},
        {"top/u*/s*", 0, "/top/u1/s1a"},
        {"top/u1", 0, "/top/u1"},
        {"top", 0, "/top"},
        {"/*", 0, "/top"},
        {"*", 0, "/top"},
        {"top/none*", 0, "-"},
        {"nothing/x*", 0, "-"},
        {"top/s1/x*", 0, "-"},
    };
    for (const auto& c : cases) {
        Options o;
        o.depth = c.depth;
        EXPECT_EQ(find(root, c.pattern, o), c.expected) << c.pattern << " depth " << c.depth;
    }
    // Relative to a context.
    EXPECT_EQ(find(u1, "s*"), "/top/u1/s1a");
    EXPECT_EQ(find(u1, "u2/*"), "/top/u1/u2/s1b");
    // Without pattern search the rest is one literal name.
    Options literal;
    literal.flags = 0;
    EXPECT_EQ(find(root, "top/s1*", literal), "-");
    EXPECT_EQ(find(root, "top/t", literal), "/top/t");
}

TEST_F(Search, PortModesAndKindFilter)
{
    ZvxObj* top = region(root, "top", 20);
    port(top, "pin", 1);
    port(top, "pout", 2);
    port(top, "pio", 4);
    port(top, "pint", 8);
    port(top, "pnone", 0);
    // An object passes when its mode shares a bit with the mask, so 3 lets modes 1 and 2 through.
    // Mode 0 means no port at all and passes even a mask of 0, which is why pnone is in each
    // answer.
    struct Case {
        uint32_t mask;
        const char* expected;
    } cases[] = {
        {15, "/top/pin /top/pout /top/pio /top/pint /top/pnone"},
        {1, "/top/pin /top/pnone"},
        {2, "/top/pout /top/pnone"},
        {4, "/top/pio /top/pnone"},
        {8, "/top/pint /top/pnone"},
        {3, "/top/pin /top/pout /top/pnone"},
        {0, "/top/pnone"},
    };
    for (const auto& c : cases) {
        Options o;
        o.port = c.mask;
        EXPECT_EQ(find(root, "top/p*", o), c.expected) << c.mask;
    }
    // A kind filter without the signals' class finds none of them, but still the region.
    Options regions;
    // The 64-bit kind bit has to be split the way the search takes it, lower half first.
    regions.low = static_cast<uint32_t>(ObjKindBit(20));
    regions.high = static_cast<uint32_t>(ObjKindBit(20) >> 32);
    EXPECT_EQ(find(root, "top/p*", regions), "-");
    EXPECT_EQ(find(root, "t*", regions), "/top");
}

TEST_F(Search, NameCaseFollowsTheLanguage)
{
    // Kind 1010 is a VHDL region, where names match in either case, and that goes for the region's
    // own name in ARCH/DATA too. Kind 20 is a Verilog module and needs the exact spelling.
    ZvxObj* arch = region(root, "arch", 1010);
    signal(arch, "DATA", td_builtin_std_logic());
    ZvxObj* mod = region(root, "mod", 20);
    reg(mod, "Data");
    // An escaped identifier keeps its backslash and its closing blank as part of the name, so the
    // pattern must contain both.
    reg(mod, "\\Esc ");
    // A dot at the start of a name may be left out of the pattern, so do* finds this one.
    reg(mod, ".dot");
    struct Case {
        const char* pattern;
        int caseFlag;
        const char* expected;
    } cases[] = {
        {"arch/data", 0, "/arch/DATA"}, {"arch/d*", 0, "/arch/DATA"},     {"ARCH/DATA", 0, "/arch/DATA"},
        {"arch/dat?", 1, "-"},          {"mod/Data", 0, "/mod/Data"},     {"mod/data*", 0, "-"},
        {"mod/D*", 0, "/mod/Data"},     {"mod/\\Esc ", 0, "/mod/\\Esc "}, {"mod/\\esc ", 0, "-"},
        {"mod/do*", 0, "/mod/.dot"},
    };
    for (const auto& c : cases) {
        Options o;
        o.caseFlag = c.caseFlag;
        EXPECT_EQ(find(root, c.pattern, o), c.expected) << c.pattern;
    }
}

TEST_F(Search, DatasetPrefixes)
{
    ZvxObj* top = region(root, "top", 20);
    reg(top, "a");
    // Without a context object the prefix picks the file, and the slash after the colon is
    // optional.
    EXPECT_EQ(find(nullptr, "sym:/top/*"), "/top/a");
    EXPECT_EQ(find(nullptr, "sym:top/*"), "/top/a");
    zvxClearError();
    EXPECT_EQ(find(root, "nosuch:/top/*"), "-");
    EXPECT_EQ(zvxErrorNumber(), 19);
    EXPECT_STREQ(zvxErrorMessage(), "Dataset not found: nosuch");
}

TEST_F(Search, ElementsOfAGenerateArray)
{
    ZvxObj* top = region(root, "top", 1010);
    // The generate array is a container whose elements are named by index alone. Their paths join
    // without a separator, as in /top/gen(0), so one pattern component has to cover two levels of
    // the tree.
    ZvxObj* gen = region(top, "gen", 1039);
    region(gen, "(0)", 1010);
    region(gen, "(1)", 1010);
    region(top, "genx", 1010);
    EXPECT_EQ(find(root, "top/gen(*)"), "/top/gen(0) /top/gen(1)");
    // The container itself is of no kind class: only its elements are found.
    EXPECT_EQ(find(root, "top/gen*"), "/top/genx");
}

TEST_F(Search, UpwardThroughTaskScopes)
{
    ZvxObj* mod = region(root, "m", 20);
    reg(mod, "x");
    reg(mod, "xy");
    // Kinds 504 and 508 are scopes inside a module that an upward search may leave, whereas the
    // instance of kind 20 below stops it.
    ZvxObj* task = region(mod, "t", 504);
    reg(task, "local");
    ZvxObj* inner = region(task, "blk", 508);
    ZvxObj* inst = region(mod, "u", 20);
    Options up;
    // The flag is added to the pattern flag and does not replace it, otherwise x* would be taken
    // as a literal name.
    up.flags |= ZVX_SEARCH_UPWARD;
    EXPECT_EQ(find(task, "x"), "-");
    EXPECT_EQ(find(task, "x", up), "/m/x");
    // From blk the search passes through the task and reaches the module, two levels up.
    EXPECT_EQ(find(inner, "x", up), "/m/x");
    EXPECT_EQ(find(task, "local", up), "/m/t/local");
    // Patterns go on upward; a module instance does not lead further up.
    EXPECT_EQ(find(task, "x*", up), "/m/x /m/xy");
    EXPECT_EQ(find(inst, "x", up), "-");
    // Only relative patterns at depth 0.
    EXPECT_EQ(find(task, "/m/t/x", up), "-");
    Options deep = up;
    deep.depth = 1;
    EXPECT_EQ(find(task, "x", deep), "-");
}

TEST_F(Search, AssertionScopesAndClassRegions)
{
    ZvxObj* top = region(root, "top", 20);
    // The scope and the assertion in it share the name a1, so the paths cannot tell them apart and
    // the checks compare objects.
    ZvxObj* scope = region(top, "a1", 723);
    ZvxObj* a = reg(scope, "a1");
    a->kind = 1600;
    // Without high kind bit 29 the assertion scope's assertion stands for it (both show
    // the path /top/a1).
    Options assertions;
    // Bit 29 of the high word stands for the assertion scopes themselves. With it cleared, a scope
    // that matches is replaced by its assertion.
    assertions.high &= ~(1u << 29);
    EXPECT_EQ(syms(root, "top/a1", assertions), std::vector<ZvxObj*>{a});
    EXPECT_EQ(syms(root, "top/a*", assertions), std::vector<ZvxObj*>{a});
    EXPECT_EQ(syms(root, "top/a1/a1", assertions), std::vector<ZvxObj*>{a});
    EXPECT_EQ(syms(root, "top/a1", Options{}), std::vector<ZvxObj*>{scope});
    // With both allowed, the wildcard lists the assertion ahead of the scope that contains it,
    // while the literal name above gives the scope alone.
    EXPECT_EQ(syms(root, "top/a*", Options{}), (std::vector<ZvxObj*>{a, scope}));

    ZvxObj* cls = region(top, "c", 66);
    reg(cls, "m1");
    // The search enters a class region only when this flag is set. The members then print with ::
    // in place of the slash.
    cls->flags &= ~0x20000u;
    EXPECT_EQ(find(root, "top/c/m*"), "-");
    cls->flags |= 0x20000;
    EXPECT_EQ(find(root, "top/c/m*"), "/top/c::m1");
}

TEST_F(Search, BadPatternsEndInAResult)
{
    ZvxObj* top = region(root, "top", 20);
    reg(top, "a");
    const std::string longText(100000, 'x');
    const std::string longWild = "top/" + std::string(50000, '*');
    // Unclosed quotes and brackets, empty components and lone separators have no fixed answer
    // here. They just have to end, and find still checks that count, return value and cursor
    // agree.
    const char* texts[] = {"",     "/",     "@",     "{",         "}",         "\"",     "\"\"",   "{}",
                           "[",    "top/[", "top/(", "top/\"and", "top/\\esc", "::",     "top//a", "top/a/",
                           "ds1:", ":",     "/@",    "top/[1:",   "top/*[",    "top/\"*"};
    for (const char* t : texts)
        find(root, t);
    EXPECT_EQ(find(root, longText), "-");
    // A run of stars matches like a single one, so 50000 of them still find a.
    EXPECT_EQ(find(root, longWild), "/top/a");
    // Many stars (the matcher recurses per star) end in an answer, never a deep recursion.
    std::string manyStars = "top/";
    // The letter between the stars keeps them from being merged into one, which makes this the
    // costly form: 60000 characters tried against short names.
    for (int i = 0; i < 30000; ++i)
        manyStars += "*b";
    EXPECT_EQ(find(root, manyStars), "-");
    EXPECT_EQ(find(root, "top/" + std::string(100, '*') + "a" + std::string(100, '*')), "/top/a");
    std::string manyLevels = "top";
    // The pattern asks for 20000 levels in a tree with two, so the walk has to stop where the tree
    // ends.
    for (int i = 0; i < 20000; ++i)
        manyLevels += "/*";
    EXPECT_EQ(find(root, manyLevels), "-");
    Options literal;
    literal.flags = 0;
    EXPECT_EQ(find(root, manyStars, literal), "-");
    EXPECT_EQ(find(root, "/"), "/");
    ZvxSearchList list{};
    // A null cursor is answered with 0 and no work, and so is a null list in the next call.
    EXPECT_EQ(pathexpr_find_objects(&list, root, nullptr, nullptr, 0, 1, 15, kAll, kAll, 0), 0);
    EXPECT_EQ(pathexpr_find_objects(nullptr, root, nullptr, nullptr, 0, 1, 15, kAll, kAll, 0), 0);
}

TEST_F(Search, ListsAndMatches)
{
    ZvxObj* top = region(root, "top", 20);
    ZvxObj* a = reg(top, "a");
    ZvxObj* u = region(top, "u", 20);
    ZvxObj* b = reg(u, "b");
    const char* cursor = "top/*";
    // This form allocates the list and hands it to the caller, who must free it. It returns null
    // when nothing is found, so there is no empty list to release.
    ZvxSearchList* list = pathexpr_find_objects_list(root, &cursor, nullptr, -1, 15, kAll, kAll);
    ASSERT_NE(list, nullptr);
    // Depth -1 makes the star take in a and u directly below top and also b inside u.
    EXPECT_EQ(list->count, 3);
    pathexpr_search_list_free(list);
    cursor = "top/zz*";
    EXPECT_EQ(pathexpr_find_objects_list(root, &cursor, nullptr, 0, 15, kAll, kAll), nullptr);

    struct Case {
        ZvxObj* sym;
        const char* pattern;
        int recursive;
        int expected;
    } cases[] = {
        {a, "/top/a", 0, 1},     {a, "/top/*", 0, 1},   {a, "/top/b*", 0, 0}, {b, "/top/*", 0, 0},
        {b, "/top/*", 1, 1},     {b, "/top/u/b", 0, 1}, {b, "top/u/?", 0, 1}, {b, "/nothing/b", 1, 0},
        {b, "{/top/u/b}", 0, 1}, {a, "", 0, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pathexpr_object_matches(c.sym, c.pattern, root, kAll, 15, c.recursive), c.expected)
            << c.pattern << " " << c.recursive;
}

TEST_F(Search, ChildWalks)
{
    ZvxObj* top = region(root, "top", 20);
    ZvxObj* a = reg(top, "a");
    ZvxObj* p = port(top, "p", 1);
    ZvxObj* u = region(top, "u", 20);
    EXPECT_EQ(pathexpr_count_children(top, kAll, kAll, 15), 3);
    // The register a, whose mode was never set, is counted under mask 15 but not under mask 1. It
    // therefore differs from a signal given mode 0, which passes any mask.
    EXPECT_EQ(pathexpr_count_children(top, kAll, kAll, 1), 2);  // p, and u has mode 15
    // The second argument is the child to continue after, and null starts at the front. Passing
    // the last result back in walks through the children of one kind until null.
    EXPECT_EQ(pathexpr_child_of_kind(top, nullptr, 20), u);
    EXPECT_EQ(pathexpr_child_of_kind(top, u, 20), nullptr);
    EXPECT_EQ(pathexpr_child_of_kind(top, nullptr, a->kind), a);
    EXPECT_EQ(pathexpr_child_of_kind(top, a, a->kind), p);
    // Only compound values have element children.
    EXPECT_EQ(pathexpr_first_child(top, nullptr, kAll, kAll), nullptr);
    EXPECT_EQ(pathexpr_next_child(a, nullptr), nullptr);
}

}  // namespace

namespace {

TEST_F(Search, WholeRestFirstThenComponents)
{
    ZvxObj* top = region(root, "top", 20);
    ZvxObj* flat = reg(top, "a/b");  // a flattened name holding the separator
    ZvxObj* ab = region(top, "ab", 20);
    ZvxObj* b = reg(ab, "b");
    EXPECT_EQ(syms(root, "top/a*/b"), (std::vector<ZvxObj*>{flat, b}));
    // One component: no whole-rest pass, no repeats.
    EXPECT_EQ(syms(root, "top/a*"), (std::vector<ZvxObj*>{flat, ab}));
}

TEST_F(Search, AccessObjectsAndHiddenScopes)
{
    ZvxObj* arch = region(root, "arch", 1010);
    ZvxObj* hidden = region(arch, "h", 1020);
    // The scope's displayed kind is 1020, but the search looks at this second kind when deciding
    // whether to enter it.
    hidden->subKind = 1621;
    ZvxObj* acc = reg(hidden, "acc");
    acc->kind = 1110;
    // This scope differs from h only in the # at the start of its name, and that keeps even its
    // access object out of the results.
    ZvxObj* skipped = region(arch, "#tmp", 1020);
    skipped->subKind = 1621;
    reg(skipped, "acc2")->kind = 1110;
    Options deep;
    deep.depth = -1;
    // Scopes of original kind 1621 are not entered, but their access objects are found.
    EXPECT_EQ(syms(root, "arch/acc*", deep), std::vector<ZvxObj*>{acc});
    // At depth 0 the search does not look below arch, so the hidden scope's object stays out as
    // well.
    EXPECT_EQ(syms(root, "arch/acc*"), std::vector<ZvxObj*>{});
    Options noAccess = deep;
    // Bit 0x200 of the low word admits access objects. Clearing it removes the one hit of the deep
    // search.
    noAccess.low &= ~0x200u;
    EXPECT_EQ(syms(root, "arch/acc*", noAccess), std::vector<ZvxObj*>{});
}

TEST_F(Search, InternalSignalsOfHiddenUnits)
{
    ZvxRegionInfo* info = ObjCreateRegionInfo(file, "work", "u", nullptr);
    ASSERT_NE(info, nullptr);
    // Bit 0x2 marks the unit as one whose internal signals are to be hidden. It takes effect only
    // together with a cleared filter bit 20: either one alone hides nothing, as the last two
    // checks show.
    info->duValue5 = 0x2;
    ZvxObj* unit = ObjNewRegionForKind(file, "u", 20, info);
    info->owner = unit;  // released with the region
    ObjAppendChild(root, unit);
    ZvxObj* in = port(unit, "pin", 1);
    ZvxObj* internal = port(unit, "pint", 8);
    Options hiding;
    hiding.high &= ~(1u << 20);
    EXPECT_EQ(syms(root, "u/p*", hiding), std::vector<ZvxObj*>{in});
    // High kind bit 20 shows them.
    EXPECT_EQ(syms(root, "u/p*"), (std::vector<ZvxObj*>{in, internal}));
    info->duValue5 = 0;
    EXPECT_EQ(syms(root, "u/p*", hiding), (std::vector<ZvxObj*>{in, internal}));
}

TEST_F(Search, DottedTablesArePerFile)
{
    // The dot is part of the region's name and not a separator. Finding such a name uses a lookup
    // table that belongs to the file.
    ZvxObj* core = region(root, "a.b", 20);
    ZvxObj* sig = reg(core, "s");
    ZvxFile* other = zvxiFileCreate("other", 2);
    ASSERT_NE(other, nullptr);
    // Registering makes the file reachable by name, which the search with the other: prefix
    // depends on.
    zvxiFileRegister(other);
    ZvxObj* root2 = ObjNewRootRegion(other, "");
    other->topRegion = root2;
    other->currentContext = root2;
    ZvxObj* core2 = ObjNewModuleRegion(other, "a.b", nullptr);
    ObjAppendChild(root2, core2);
    ZvxObj* sig2 =
        ObjCreateSignal(other, 0, "s", 0, nullptr, nullptr, td_builtin_reg_scalar(), nullptr, 0, 1);
    ObjAppendChild(core2, sig2);

    EXPECT_EQ(syms(root, "/a.b/s"), std::vector<ZvxObj*>{sig});
    // Both files hold the same path, so a table shared between them would return the first file's
    // signal here.
    EXPECT_EQ(syms(root2, "/a.b/s"), std::vector<ZvxObj*>{sig2});
    EXPECT_EQ(syms(nullptr, "other:/a.b/s"), std::vector<ZvxObj*>{sig2});
    EXPECT_NE(other->pathexprData, nullptr);
    EXPECT_NE(other->pathexprData, file->pathexprData);
    // Destroying one file releases its table; the other keeps answering.
    ObjDestroyTree(root2);
    zvxiFileDestroy(other);
    EXPECT_EQ(syms(root, "/a.b/s"), std::vector<ZvxObj*>{sig});
}

}  // namespace

namespace {

TEST_F(Search, ReaderCallsGoThroughTheSearch)
{
    ZvxObj* top = region(root, "top", 20);
    ZvxObj* a = reg(top, "a");
    ZvxObj* b = reg(top, "b");
    // The reader's own calls reach this search through the hooks that SetUp installed. The
    // iterator belongs to the caller and is destroyed below, and a pattern without hits gives null
    // instead of an empty iterator.
    ZvxIterator* it = zvxIteratorCreateByPattern("top/*", root, kAll, kAll, 15, 0);
    ASSERT_NE(it, nullptr);
    EXPECT_EQ(zvxIteratorCount(it), 2);
    EXPECT_EQ(zvxIterate(it), a);
    EXPECT_EQ(zvxIterate(it), b);
    zvxIteratorDestroy(it);
    EXPECT_EQ(zvxIteratorCreateByPattern("top/zz*", root, kAll, kAll, 15, 0), nullptr);
    EXPECT_EQ(zvxLookupPath(file, nullptr, "top/b", nullptr), b);
    // A null file is allowed when a context object is given, and the path is then resolved from
    // that object.
    EXPECT_EQ(zvxLookupPath(nullptr, top, "a", nullptr), a);
    EXPECT_EQ(zvxLookupPath(file, nullptr, "/top/nothing", nullptr), nullptr);
}

}  // namespace

namespace {

TEST_F(Search, VhdlProcessesShowTheirAccessObjects)
{
    ZvxObj* arch = region(root, "arch", 1010);
    ZvxObj* proc = ObjNewProcess(file, "p", 0);
    ObjAppendChild(arch, proc);
    ZvxObj* v = ObjCreateVariable(file, 0, "acc", nullptr, 1110, td_builtin_std_logic());
    ASSERT_NE(v, nullptr);
    ObjAppendChild(proc, v);
    // The checks below depend on the variable really hanging under the process, so a failed append
    // ends the test here.
    ASSERT_EQ(v->parent, proc);
    // A filter without the access class still finds them inside a VHDL process.
    Options noAccess;
    noAccess.low &= ~0x200u;
    EXPECT_EQ(syms(proc, "a*", noAccess), std::vector<ZvxObj*>{v});
    // Seen from the architecture, the variable lies one level down and depth 0 does not reach it.
    EXPECT_EQ(syms(arch, "a*", noAccess), std::vector<ZvxObj*>{});
}

}  // namespace

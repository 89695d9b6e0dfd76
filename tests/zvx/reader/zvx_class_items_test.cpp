// Class objects: the children a class item gets (super member, links to static members,
// hidden and internal members), the debug trace of the class builders, and the pattern
// entry that installs a compiled pattern expression.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/nopool.h"
#include "types/td_ctypes.h"
#include "zvx/reader/zvx_api.h"
#include "zvx/reader/zvx_meta_links.h"
#include "zvx/reader/zvx_virtual.h"
#include "zvx_reader_fixture.h"

namespace {

// Collects the names of the direct children in list order, so tests can check content and order
// with one comparison. A null name becomes "<null>", because a std::string must not be built from
// a null pointer.
std::vector<std::string> childNames(ZvxObj* sym)
{
    std::vector<std::string> v;
    for (ZvxObj* c = ObjFirstChildRaw(sym); c; c = c->next)
        v.push_back(c->name ? c->name : "<null>");
    return v;
}

// Returns the whole file as one string. A file that does not exist gives "", since the stream
// never opens and nothing is copied; the trace-off check relies on that.
std::string slurp(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Formats an address with %p, so that expected trace text spells pointers, the null pointer
// included, the way printf does on this platform.
std::string ptr(const void* p)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%p", p);
    return buf;
}

// A class "derived" with the base class "base" { b }, and own members "#vptr" (internal),
// "a" and the static "s"; its declaration symbol holds the static member "s".
class ClassItems : public SymTree {
protected:
    type_desc* base = td_new_record(1);
    type_desc* rec = td_new_record(4);
    type_desc ref{};
    ZvxObj* baseDecl = nullptr;
    ZvxObj* decl = nullptr;
    // One file per process: ctest runs these tests side by side.
    std::string tracePath = ::testing::TempDir() + "zvx_class_trace." + std::to_string(getpid()) + ".out";

    // Wires types and symbols to each other: rec->low.p leads to the base record, and each
    // record's high.p leads to its declaration symbol. The old trace file is removed last, so a
    // test starts without trace text.
    void SetUp() override
    {
        SymTree::SetUp();
        type_desc* i32 = td_builtin_integer();
        base->u.members[0] = {"b", 0, i32, 0, 0};
        td_init_vhdl_record(base, 0, 1, base->u.members);
        base->left.w[1] = 0;  // literal names: td_free must not release them
        rec->u.members[0] = {"b", 0, i32, 0, 0};
        rec->u.members[1] = {"#vptr", 0, i32, 0, 0};
        rec->u.members[2] = {"a", 0, i32, 0, 0};
        rec->u.members[3] = {"s", 0, i32, TD_MEMBER_STATIC, 0};
        td_init_vhdl_record(rec, 0, 4, rec->u.members);
        rec->left.w[1] = 0;
        rec->low.p = base;
        // This symbol is never appended under root, so TearDown has to destroy it separately; the
        // declaration of "derived" goes with the root tree.
        baseDecl = ObjCreate(nullptr, const_cast<char*>("base"), 83, 0, ZVX_CLASS_COMPOUND_SIGNAL);
        base->high.p = baseDecl;
        decl = ObjCreate(nullptr, const_cast<char*>("derived"), 83, 0, ZVX_CLASS_COMPOUND_SIGNAL);
        ObjAppendChild(root, decl);
        ObjGetValueDesc(decl)->td = rec;
        ZvxObj* st = ObjCreate(nullptr, const_cast<char*>("s"), 30, 0, ZVX_CLASS_SCALAR_SIGNAL);
        // The flag marks "s" as static on the symbol side, matching TD_MEMBER_STATIC on the record
        // side. A class item is expected to link to this symbol rather than hold a member of its
        // own.
        st->flags |= ZVX_OBJ_STATIC;
        ObjAppendChild(decl, st);
        rec->high.p = decl;
        ref.kind = TD_REF;
        ref.u.rec_td = rec;
        std::remove(tracePath.c_str());
    }

    // Symbols go before the types, because their value descriptors point at the records. root is
    // nulled so that SymTree::TearDown() is not left with a pointer to the destroyed tree.
    void TearDown() override
    {
        zvxDebugTraceReset();
        ObjDestroyTree(root);
        root = nullptr;
        ObjDestroyTree(baseDecl);
        td_free(rec);
        td_free(base);
        std::remove(tracePath.c_str());
        SymTree::TearDown();
    }

    // Makes a class item that hangs under no parent, so the calling test owns it and must end it
    // with ObjDestroyTree() or ObjRelease().
    ZvxObj* classItem(const char* name)
    {
        ZvxObj* item = ObjCreate(nullptr, const_cast<char*>(name), 83, 0, ZVX_CLASS_COMPOUND_SIGNAL);
        item->file = file;
        // The class record itself: under a class reference type the tree would leave the
        // children to the class object's owner.
        ObjGetValueDesc(item)->td = rec;
        return item;
    }

    // The path is set before the switch is turned on, so no line can be traced while another
    // destination is in force.
    void traceOn()
    {
        zvxDebugTraceSetPath(tracePath.c_str());
        zvxDebugTraceSetEnabled(1);
    }
};

// The record has four members but the item gets three children: "super" comes first, "a" is an own
// member and "s" a link. "b" belongs to the base class and "#vptr" is internal, so neither is
// listed.
TEST_F(ClassItems, ChildrenAreSuperOwnMembersAndStaticLinks)
{
    ZvxObj* item = classItem("@1");
    ZvxObj* first = BuildClassItemChildren(item, "@1");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(childNames(item), (std::vector<std::string>{"super", "a", "s"}));
    ZvxObj* super = ObjFindChild(item, "super");
    ASSERT_NE(super, nullptr);
    EXPECT_EQ(super->kind, 83);
    EXPECT_EQ(super->subKind, 83);
    ZvxObj* a = ObjFindChild(item, "a");
    EXPECT_EQ(a->kind, 30);
    ZvxObj* s = ObjFindChild(item, "s");
    // This check must stop the test on failure, because the cast to ZvxLinkObj below is valid only
    // for a link object.
    ASSERT_EQ(s->cls, ZVX_CLASS_LINK);
    EXPECT_TRUE(s->flags & ZVX_OBJ_STATIC);
    EXPECT_EQ(static_cast<ZvxLinkObj*>(s)->target, ObjFindChild(decl, "s"));
    // A second call hands back the children made the first time.
    EXPECT_EQ(BuildClassItemChildren(item, nullptr), first);
    EXPECT_EQ(childNames(item).size(), 3u);
    ObjDestroyTree(item);
}

// Blocks of the symbol library's heap that are still held, while installed.
struct LiveBlocks {
    // The hook lambdas capture nothing, so they cannot carry a pointer to an instance. The set is
    // therefore a static reached through this function, and every instance shares it.
    static std::set<void*>& held()
    {
        static std::set<void*> blocks;
        return blocks;
    }
    // Starts from an empty set, so only blocks allocated after this point are counted. Freeing an
    // older block does no harm to the count, since erasing an address that is not in the set
    // changes nothing.
    LiveBlocks()
    {
        held().clear();
        zvxSetAllocHooks([](size_t n) { return keep(nopool_malloc(n)); },
                         [](const char* t) { return static_cast<char*>(keep(nopool_strdup(t))); },
                         [](void* b) {
                             held().erase(b);
                             nopool_free(b);
                         });
        // The old address leaves the set before the call because the block may move; whatever
        // address comes back is then recorded as the live one.
        zvxSetReallocHook([](void* b, size_t n) {
            held().erase(b);
            return keep(nopool_realloc(b, n));
        });
    }
    ~LiveBlocks()
    {
        zvxSetAllocHooks(nullptr, nullptr, nullptr);
        zvxSetReallocHook(nullptr);
    }
    // Records a block and passes it through, so it can wrap an allocation in a return statement.
    // Null is not recorded, as a failed allocation holds nothing.
    static void* keep(void* b)
    {
        if (b)
            held().insert(b);
        return b;
    }
};

// A class item keeps whatever type the file gives it, the class record or a reference to
// it; either way the children built for it belong to it and go when the registry releases
// the item.
TEST_F(ClassItems, ReleasingAClassItemReleasesTheChildrenBuiltForIt)
{
    for (bool byReference : {false, true}) {
        SCOPED_TRACE(byReference ? "reference type" : "record type");
        ZvxObj* staticMember = ObjFindChild(decl, "s");
        ASSERT_NE(staticMember, nullptr);
        // Taken before the item exists, so the comparison at the end shows whether the link
        // returned exactly what it took.
        const int staticRefs = staticMember->refCount;
        // Installed after the fixture has built its symbols and before the item is made, so the
        // set covers the item and what is built for it, and not the declaration tree.
        LiveBlocks blocks;
        ZvxObj* item = classItem("@4");
        if (byReference)
            ObjGetValueDesc(item)->td = &ref;
        ASSERT_NE(BuildClassItemChildren(item, nullptr), nullptr);
        EXPECT_EQ(childNames(item), (std::vector<std::string>{"super", "a", "s"}));
        // "super" with its own children, built as a viewer would expand it.
        ZvxObj* super = ObjFindChild(item, "super");
        ASSERT_NE(super, nullptr);
        ASSERT_NE(BuildClassItemChildren(super, nullptr), nullptr);
        // The item and its three children already make four objects, so more than four blocks must
        // be held. Without this check the later zero would also pass if the hooks were never
        // called.
        EXPECT_GT(blocks.held().size(), 4u);
        // Nobody else holds the item, so a single release must end it. The count is read while the
        // hooks are still installed; they come out when the loop body ends.
        EXPECT_EQ(ObjRelease(item), 0);
        EXPECT_EQ(blocks.held().size(), 0u);
        // The link to the static member gave back the reference it took.
        EXPECT_EQ(staticMember->refCount, staticRefs);
    }
}

// Runs the builders first with the trace off and then with it on, and compares the whole file, so
// a missing, extra or reordered line fails the test.
TEST_F(ClassItems, BuildersTraceWhenTheTraceIsOn)
{
    // Off: nothing is written.
    ZvxObj* quiet = classItem("@0");
    BuildClassItemChildren(quiet, nullptr);
    EXPECT_EQ(BuildClassDecl(&ref), decl);
    EXPECT_EQ(slurp(tracePath), "");
    ObjDestroyTree(quiet);
    // The trace prints flags in hexadecimal. The value is read from the live symbol rather than
    // written out, so the expected text holds whatever other bits the library sets on it.
    char staticFlags[16];
    std::snprintf(staticFlags, sizeof staticFlags, "%x", ObjFirstChildRaw(decl)->flags);

    traceOn();
    ZvxObj* item = classItem("@2");
    ZvxObj* first = BuildClassItemChildren(item, nullptr);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(BuildClassDecl(&ref), decl);
    // A null item yields null but is still traced, with both the entry and the return line. The
    // expected text shows it as a null address followed by (<NULLOBJ>).
    EXPECT_EQ(BuildClassItemChildren(nullptr, "@9"), nullptr);
    const std::string expect = "BuildClassItemChildren(1) class_item=" + ptr(item) +
                               "(@2), ref=<NULL> )\n"
                               "BuildClassItemChildren(1) return first_child=" +
                               ptr(first) +
                               "(super)\n"
                               "BuildClassDecl( td=" +
                               ptr(&ref) +
                               " );\n"
                               "   Completed building [" +
                               ptr(decl) +
                               "(derived)];\n"
                               "   ClassObj parent   = " +
                               ptr(root) +
                               "\n"
                               "   ClassObj children = {\n"
                               "      s flags=" +
                               staticFlags +
                               "\n"
                               "   }\n"
                               "BuildClassDecl() return [classObj=" +
                               ptr(decl) +
                               "(derived)]\n"
                               "BuildClassItemChildren(1) class_item=" +
                               ptr(nullptr) +
                               "(<NULLOBJ>), ref=@9 )\n"
                               "BuildClassItemChildren(1) return first_child=" +
                               ptr(nullptr) + "(<NULLOBJ>)\n";
    EXPECT_EQ(slurp(tracePath), expect);
    ObjDestroyTree(item);
}

// A declaration whose children have not been expanded has no list to walk. The builder must still
// return it, and the trace must say "not completed" instead of opening a child list. The reference
// here is a TD_IREF, where the fixture uses TD_REF.
TEST_F(ClassItems, DeclarationWithUnexpandedChildrenIsNotCompleted)
{
    ZvxObj* lazy = ObjCreate(nullptr, const_cast<char*>("lazy"), 83, 0, ZVX_CLASS_COMPOUND_SIGNAL);
    ObjAsCompound(lazy)->firstChild = ZVX_UNEXPANDED;
    type_desc* other = td_new_record(0);
    other->high.p = lazy;
    type_desc r{};
    r.kind = TD_IREF;
    r.u.rec_td = other;
    traceOn();
    EXPECT_EQ(BuildClassDecl(&r), lazy);
    const std::string text = slurp(tracePath);
    EXPECT_NE(text.find("   ClassObj children = { not completed }\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("ClassObj children = {\n"), std::string::npos) << text;
    // The marker is not a real child, so it is replaced by an empty list before the tree is
    // destroyed. The type is freed after the symbol that its high.p points to.
    ObjAsCompound(lazy)->firstChild = nullptr;
    ObjDestroyTree(lazy);
    td_free(other);
}

// With file mode 3 the builder refuses: it returns null, leaves the item without children and
// writes a message to the trace. The mode is set back to 2 before the item is destroyed.
TEST_F(ClassItems, SimulationModeSymbolGetsNoChildren)
{
    file->mode = 3;
    ZvxObj* item = classItem("@3");
    traceOn();
    EXPECT_EQ(BuildClassItemChildren(item, nullptr), nullptr);
    EXPECT_EQ(ObjFirstChildRaw(item), nullptr);
    EXPECT_NE(slurp(tracePath).find(
                  "   Illegal call to BuildClassItemChildren() in ZVX library with sim-mode symbol.\n"),
              std::string::npos);
    file->mode = 2;
    ObjDestroyTree(item);
}

// ---- The pattern entry ----------------------------------------------------------------------
struct FakeExpr {
    ZvxObj* scope;
    std::string text;
};
int g_destroyed = 0;

// Stands in for the pattern compiler. A "(" in the text makes it fail with error 13 and null,
// which gives the test a compile failure on demand; other text yields an object that remembers its
// scope and pattern.
void* fakeCreate(ZvxObj* scope, const char* text)
{
    if (std::string(text).find('(') != std::string::npos) {
        zvxReportError(13, "bad pattern");
        return nullptr;
    }
    return new FakeExpr{scope, text};
}

// Counts the call and casts back to FakeExpr before deleting, since deleting through void* would
// not run the string's destructor.
void fakeDestroy(void* expr)
{
    ++g_destroyed;
    delete static_cast<FakeExpr*>(expr);
}

TEST_F(SymTree, PatternEntryInstallsOneCompiledPattern)
{
    ZvxVirtualExprSeams* seams = zvxVirtualExprSeams();
    // The seams are one table shared by the process, so a copy is kept here and written back at
    // the end for the tests that follow.
    const ZvxVirtualExprSeams saved = *seams;
    zvxPathPatternReset();

    // Without the expression layer nothing is installed.
    seams->createExpr = nullptr;
    EXPECT_EQ(zvxPathPatternInstall(root, "top/*"), 0);
    EXPECT_EQ(zvxPathPatternInstalled(), nullptr);

    seams->createExpr = fakeCreate;
    seams->destroyExpr = fakeDestroy;
    g_destroyed = 0;
    struct Row {
        ZvxObj* context;
        const char* pattern;
        int result;
        int code;
        const char* text;
    };
    // The order of the rows matters. "top/a*" is installed, "top/(" fails and must leave it in
    // place, and "top/b*" then replaces it, which gives exactly one destroy call by the end of the
    // loop.
    const Row rows[] = {
        {nullptr, "a*", 0, 3, "zvxPathPatternInstall: NULL argument: contxt"},
        {root, nullptr, 0, 3, "zvxPathPatternInstall: NULL argument: pattern"},
        {root, "top/a*", 1, 0, ""},
        {root, "top/(", 0, 13, "bad pattern"},  // the installed one stays
        {root, "top/b*", 1, 0, ""},
    };
    for (const Row& r : rows) {
        // Clears the error left by the row before, so that a successful row can be checked for
        // code 0 and empty text.
        zvxClearError();
        EXPECT_EQ(zvxPathPatternInstall(r.context, r.pattern), r.result) << (r.pattern ? r.pattern : "NULL");
        EXPECT_EQ(zvxLastErrorCode(), r.code);
        EXPECT_STREQ(zvxLastErrorText(), r.text);
    }
    auto* installed = static_cast<FakeExpr*>(zvxPathPatternInstalled());
    ASSERT_NE(installed, nullptr);
    EXPECT_EQ(installed->text, "top/b*");
    EXPECT_EQ(installed->scope, root);
    EXPECT_EQ(g_destroyed, 1);  // "top/a*" made way for "top/b*"
    // Must run while the fake seams are in place, because the installed object is a FakeExpr and
    // only fakeDestroy can delete it. This brings the count to two.
    zvxPathPatternReset();
    EXPECT_EQ(zvxPathPatternInstalled(), nullptr);
    EXPECT_EQ(g_destroyed, 2);
    *seams = saved;
    EXPECT_EQ(zvxIterReserved1() + zvxIterReserved2() + zvxIterReserved3(), 0);
}

}  // namespace

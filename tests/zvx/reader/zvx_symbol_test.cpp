// Symbol records: variants, the generic constructor, linking children, references, paths
// and attributes.
#include <string>

#include "types/td_ctypes.h"
#include "types/type_desc.h"
#include "zvx_reader_fixture.h"

namespace {

// Asks for class and variant pairs and checks what the record really became, since the variant can
// override the class that was asked for.
TEST(ZvxSymAlloc, VariantsAndClasses)
{
    struct Case {
        int cls, variant;
        bool made;
        int realClass;
        bool extended;
    };
    const Case cases[] = {
        {16, 2, true, 16, true},  // class-16 record with the path-expression words
        {4, 2, true, 4, true},    // plain class-4 record, still marked extended
        {3, 0, false, 0, false},  // no such class
        {32, 1, true, 16, true},  // variant 1 is always the class-16 record
        {0, 3, true, 1, true},    // variant 3 fixes the class itself (kind-60 link)
        {8192, 0, true, 8192, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.cls << "/" << c.variant);
        ZvxObj* o = ObjAlloc(c.cls, c.variant);
        // A refused pair has to give null; the remaining checks are then skipped because there is
        // no record to look at.
        ASSERT_EQ(o != nullptr, c.made);
        if (!o)
            continue;
        EXPECT_EQ(o->cls, c.realClass);
        EXPECT_EQ((o->flags & ZVX_OBJ_EXTENDED) != 0, c.extended);
        // A plain record reports variant 0, whatever was requested.
        EXPECT_EQ(o->variant, c.extended ? c.variant : 0);
        // Being marked extended is not enough: the class-4 record of variant 2 has the mark but no
        // path-expression words.
        EXPECT_EQ(ObjPathExprExt(o) != nullptr, c.variant == 2 && c.realClass == 16);
        EXPECT_EQ(ObjAssertText(o) != nullptr, c.variant == 1);
        ObjClear(o);
        ObjFree(o);
    }
    EXPECT_STREQ(ObjClassName(3), "unknown class -- update zvxSymbol");
    EXPECT_STREQ(ObjClassName(4096), "classSVClass");
}

TEST_F(SymTree, CreateChoosesVariantAndDescriptor)
{
    char name[] = "a1";
    // Kind 1600 with class 16 selects variant 1, the one with room for the assertion text. Naming
    // root as parent does not link the record; the append further down does, and from then on the
    // tree owns it.
    ZvxObj* assertion = ObjCreate(root, name, 1600, 0, 16);
    ASSERT_NE(assertion, nullptr);
    EXPECT_EQ(assertion->variant, 1);
    ASSERT_NE(ObjAssertText(assertion), nullptr);
    *ObjAssertText(assertion) = zvxStrdup("a |-> b");
    EXPECT_NE(ObjGetValueDesc(assertion), nullptr);
    EXPECT_EQ(assertion->file, file);
    EXPECT_EQ(ObjGetPortMode(assertion), 8);
    ObjAppendChild(root, assertion);

    char vname[] = "v";
    // This kind and class get a record without a value descriptor, so code reading the field
    // directly must expect null. It is not linked, so the test releases it.
    ZvxObj* virt = ObjCreate(nullptr, vname, 2001, 1, 64);
    ASSERT_NE(virt, nullptr);
    EXPECT_EQ(static_cast<ZvxValueObj*>(virt)->valueDesc, nullptr);
    EXPECT_EQ(ObjGetPortMode(virt), 1);
    ObjRelease(virt);

    char link[] = "e";
    // Class 2 is asked for, but kind 60 leads to variant 3, which sets the link class itself.
    ZvxObj* ref = ObjCreate(root, link, 60, 0, 2);
    ASSERT_NE(ref, nullptr);
    EXPECT_EQ(ref->cls, ZVX_CLASS_LINK);
    EXPECT_EQ(ref->variant, 3);
    ObjRelease(ref);
}

TEST_F(SymTree, BackslashNamesTrimmedOnlyOutsideVerilog)
{
    ZvxObj* arch = region(root, "rtl", 1010);
    ZvxObj* mod = region(root, "m", 20);
    char vhdl[] = "\\a b\\   ";
    char vlog[] = "\\a b   ";
    // The region's kind decides: under 1010 the three trailing spaces shrink to the one that ends
    // the escaped name, while under 20 they are all kept. The name arrays are writable because
    // trimming changes them.
    ZvxObj* s1 = ObjCreate(arch, vhdl, 1100, 0, 16);
    ZvxObj* s2 = ObjCreate(mod, vlog, 25, 0, 16);
    EXPECT_STREQ(s1->name, "\\a b\\ ");
    EXPECT_STREQ(vhdl, "\\a b\\ ");  // the caller's text is trimmed in place
    EXPECT_STREQ(s2->name, "\\a b   ");
    ObjRelease(s1);
    ObjRelease(s2);
    EXPECT_TRUE(zvxSawVhdlRegion());
    EXPECT_TRUE(zvxSawVerilogRegion());
    EXPECT_TRUE(zvxNameNeedsEscapeCheck("\\x"));
    EXPECT_FALSE(zvxNameNeedsEscapeCheck("x"));
}

TEST(ZvxSymTrim, TrimNameRules)
{
    // A backslash anywhere in the text saves the first trailing blank, whatever character it is:
    // the newline stays and the carriage return goes in the fourth case. Without a backslash the
    // whole tail is cut.
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"abc  \t", "abc"}, {"\\abc \t ", "\\abc "}, {"\\abc", "\\abc"}, {"a\\b\n\r", "a\\b\n"}, {"", ""},
    };
    for (const auto& c : cases) {
        std::string s = c.in;
        ObjTrimName(s.data());
        EXPECT_STREQ(s.c_str(), c.out) << c.in;
    }
    // This function makes no exception for backslashes. It cuts the space, tab and newline and
    // answers the new length: x, space and backslash make 3.
    char t[] = "x \\ \t\n";
    EXPECT_EQ(zvxTrimTrailingSpace(t), 3u);
}

TEST_F(SymTree, AppendMisuseLeavesTreeUnchanged)
{
    ZvxObj* arch = region(root, "rtl", 1010);
    ZvxObj* proc = ObjNewProcess(file, "p", 0);
    ObjAppendChild(arch, proc);
    EXPECT_EQ(ObjFirstChildRaw(arch), nullptr);  // processes have a list of their own
    EXPECT_EQ(ObjFirstProcess(arch), proc);

    ZvxObj* blk = ObjNewBlockRegion(file, "b", nullptr);
    // The refusal is reported through the last error alone, as the append returns nothing that is
    // checked. The block keeps a null parent, so the test still owns it and releases it at the
    // end.
    ObjAppendChild(proc, blk);
    EXPECT_EQ(zvxLastErrorCode(), 14);
    EXPECT_STREQ(zvxLastErrorText(),
                 "Internal error in ObjAppendChild: appending non-variable to process parent");
    EXPECT_EQ(ObjFirstChild(proc), nullptr);
    EXPECT_EQ(blk->parent, nullptr);
    ObjInsertChild(proc, blk);
    EXPECT_STREQ(zvxLastErrorText(),
                 "Internal error in ObjInsertChild: inserting non-variable into process parent");

    type_desc& arr = newType();
    td_init_array(&arr, 0, 0, 1, 1, td_builtin_std_logic());
    ZvxObj* vec = signal(arch, "v", &arr);
    ASSERT_NE(vec, nullptr);
    // Clearing here makes sure the next text comes from the append to the vector and not from the
    // insert before it.
    zvxClearError();
    ObjAppendChild(vec, blk);
    EXPECT_STREQ(zvxLastErrorText(),
                 "Internal error in ObjAppendChild: appending illegal object to signal/variable parent");
    ObjAppendChild(arch, nullptr);  // nothing happens
    ObjRelease(blk);
    ObjDestroyTree(root);
    root = nullptr;
}

TEST_F(SymTree, AppendToUnexpandedListAndInsertFirst)
{
    ZvxObj* arch = region(root, "rtl", 1010);
    // The marker stands for a child list not built yet and is no record. The append has to replace
    // it: linking behind it would follow a pointer to nothing.
    static_cast<ZvxRegionObj*>(arch)->firstChild = ZVX_UNEXPANDED;
    ZvxObj* a = signal(arch, "a", td_builtin_std_logic());
    EXPECT_EQ(ObjFirstChildRaw(arch), a);
    EXPECT_EQ(a->next, nullptr);
    ZvxObj* b = ObjCreateSignal(file, 0, "b", 0, nullptr, nullptr, td_builtin_std_logic(), nullptr, 0, 1);
    ObjInsertChild(arch, b);
    EXPECT_EQ(ObjFirstChildRaw(arch), b);
    EXPECT_EQ(b->next, a);
    // Inserting at the front must leave the end of the list alone, or the next append would lose a
    // child.
    EXPECT_EQ(static_cast<ZvxRegionObj*>(arch)->lastChild, a);
    // Both children are signals and share one bit, so the mask does not tell how many there are.
    EXPECT_EQ(static_cast<ZvxRegionObj*>(arch)->childKindMask, 0x100u);
}

TEST_F(SymTree, DetachKeepsAChildHeldTwice)
{
    ZvxObj* arch = region(root, "rtl", 1010);
    ZvxObj* a = signal(arch, "a", td_builtin_std_logic());
    ZvxObj* b = signal(arch, "b", td_builtin_std_logic());
    ObjRetain(a);
    ObjRetain(a);
    // The lookup comes before the detach on purpose: once the name table exists, detaching has to
    // keep it in step, or the lookup of b at the end would find a record that is gone.
    EXPECT_EQ(ObjFindChild(arch, "a"), a);  // builds the name table
    EXPECT_EQ(ObjDetachChild(a), 1);
    EXPECT_EQ(ObjFirstChildRaw(arch), b);
    // Of the two references taken above, the detach used up one, so the record is still valid
    // here.
    EXPECT_EQ(a->refCount, 1);
    EXPECT_EQ(ObjRelease(a), 0);  // the second release frees it
    EXPECT_EQ(ObjDetachChild(b), 1);
    EXPECT_EQ(ObjFirstChildRaw(arch), nullptr);
    EXPECT_EQ(static_cast<ZvxRegionObj*>(arch)->lastChild, nullptr);
    EXPECT_EQ(ObjFindChild(arch, "b"), nullptr);
}

TEST_F(SymTree, PathsByParentKind)
{
    ZvxObj* top = region(root, "top", 20);
    ZvxObj* pkg = region(root, "P", 720);
    ZvxObj* cls = ObjNewClassRegion(file, "K", nullptr, nullptr);
    ObjAppendChild(pkg, cls);
    ZvxObj* m = ObjCreateSignal(file, 0, "m", 0, nullptr, nullptr, td_builtin_integer(), nullptr, 0, 1);
    ObjAppendChild(cls, m);

    type_desc* rec = td_new_record(2);
    rec->u.members[0] = {"f", 0, td_builtin_std_logic(), 0, 0};
    rec->u.members[1] = {"g", 0, td_builtin_std_logic(), 0, 0};
    td_init_vhdl_record(rec, 0, 2, rec->u.members);
    rec->left.w[1] = 0;  // literal names stay with the test
    ZvxObj* arch = region(root, "a", 1010);
    ZvxObj* s = signal(arch, "s", rec);
    ZvxObj* f = ObjFindChild(s, "f");
    ASSERT_NE(f, nullptr);

    type_desc& arr = newType();
    td_init_array(&arr, 0, 0, 3, 1, td_builtin_std_logic());
    ZvxObj* va = signal(arch, "x", &arr);
    // Records are named before they are linked, so the element type decides the brackets.
    type_desc& regs = newType();
    td_init_array(&regs, 0, 0, 3, 1, td_builtin_reg_scalar());
    ZvxObj* vlog = signal(top, "y", &regs);

    // What joins a name to its parent depends on the parent: a slash below a region, two colons
    // below a package or class, a dot before a record field, nothing before an array index. The
    // index takes round brackets for std_logic elements and square ones for reg elements.
    struct Case {
        ZvxObj* sym;
        const char* path;
    } cases[] = {
        {root, "/"},
        {top, "/top"},
        {m, "/P::K::m"},
        {f, "/a/s.f"},
        {ObjFindChild(va, "(3)"), "/a/x(3)"},
        {ObjFindChild(vlog, "[3]"), "/top/y[3]"},
        {nullptr, "<Null Object>"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(ObjGetPath(c.sym, 0), c.path);
    EXPECT_STREQ(ObjGetPath(top, 1), "sym:/top");
    EXPECT_STREQ(ObjGetPath(m, 1), "sym:/P::K::m");

    // An empty name gives two slashes, and the parent's name top does not appear.
    ZvxObj* unnamed = region(top, "", 20);
    EXPECT_STREQ(ObjGetPath(unnamed, 0), "//");
    EXPECT_STREQ(ObjGetPath(unnamed, 1), "sym://");

    dstr rel;
    dstrInit(&rel);
    // The answer is 1 when the second record lies above the first; f is below a and not below top,
    // so the later call answers 0.
    EXPECT_EQ(ObjPathRelative(f, arch, &rel, 0), 1);
    EXPECT_STREQ(dstrValue(&rel), "s.f");
    dstrClear(&rel);
    EXPECT_EQ(ObjPathRelative(f, top, &rel, 0), 0);
    // The path starts at the signal, without regions or a leading slash. The text is not cleared
    // after the failed call before it, so any leftover would show up here.
    ObjPathInValue(ObjFindChild(va, "(2)"), &rel);
    EXPECT_STREQ(dstrValue(&rel), "x(2)");
    dstrFree(&rel);
    EXPECT_EQ(ObjCommonAncestor(f, va), arch);
    EXPECT_EQ(ObjCommonAncestor(m, f), root);

    // The tree goes before the record type, because the signal s still refers to it.
    ObjDestroyTree(root);
    root = nullptr;
    td_free(rec);
}

TEST_F(SymTree, ParentlessRecordNamesItself)
{
    // Created but not appended, so there is no parent to start a path from: the record's own name
    // is the answer, and error 4 is recorded.
    ZvxObj* orphan =
        ObjCreateSignal(file, 0, "lost", 0, nullptr, nullptr, td_builtin_std_logic(), nullptr, 0, 0);
    EXPECT_STREQ(ObjGetPath(orphan, 0), "lost");
    EXPECT_EQ(zvxLastErrorCode(), 4);
    ZvxObj* item = ObjCreate(nullptr, nullptr, 83, 0, 32);
    // Without a parent the file is set by hand; the sym prefix is the file's name. As the item has
    // no name either, the prefix is all that remains.
    item->file = file;
    EXPECT_STREQ(ObjGetPath(item, 1), "sym:");
    ObjRelease(orphan);
    ObjRelease(item);
}

TEST_F(SymTree, Attributes)
{
    // The three names come back below as string attributes 2, 3 and 4 of the architecture.
    ZvxRegionInfo* info = ObjCreateRegionInfo(file, "work", "top", "rtl");
    ZvxObj* arch = ObjNewArchitectureRegion(file, "top", info);
    info->owner = arch;
    ObjAppendChild(root, arch);
    ZvxObj* s = signal(arch, "clk", td_builtin_std_logic(), 7);

    // The signal answers attribute 2 from the region it lies in, but has no value for attribute 3.
    EXPECT_EQ(zvxSymbolStringAttribute(s, 3), nullptr);
    EXPECT_STREQ(zvxSymbolStringAttribute(s, 2), "work");
    EXPECT_STREQ(zvxSymbolStringAttribute(arch, 3), "top");
    EXPECT_STREQ(zvxSymbolStringAttribute(arch, 4), "rtl");
    EXPECT_STREQ(zvxSymbolStringAttribute(s, 0), "clk");
    // Attributes 1 and 16 both give the path; 1 puts the file name in front.
    EXPECT_STREQ(zvxSymbolStringAttribute(s, 1), "sym:/top/clk");
    EXPECT_STREQ(zvxSymbolStringAttribute(s, 16), "/top/clk");
    EXPECT_STREQ(zvxSymbolStringAttribute(s, 15), "sym");
    EXPECT_EQ(zvxSymbolStringAttribute(s, 99), nullptr);
    EXPECT_EQ(zvxSymbolIntAttribute(nullptr, 17), -1);
    EXPECT_EQ(zvxSymbolIntAttribute(s, 17), 1100);
    EXPECT_EQ(zvxSymbolIntAttribute(s, 11), 7);
    EXPECT_EQ(zvxSymbolSetIntAttribute(s, 20, 42), 0);
    EXPECT_EQ(zvxSymbolIntAttribute(s, 20), 42);
    // Attribute 17 can be read but not set: the call answers -1, where the settable attribute 20
    // answered 0.
    EXPECT_EQ(zvxSymbolSetIntAttribute(s, 17, 1), -1);
    EXPECT_EQ(zvxSymbolPortAttribute(arch, 8), 15);
    EXPECT_EQ(zvxSymbolPortAttribute(s, 8), 8);
    EXPECT_EQ(zvxSymbolSymbolAttribute(s, 9), arch);
    EXPECT_EQ(zvxSymbolSymbolAttribute(s, 10), arch);
    EXPECT_EQ(zvxSymbolTypeAttribute64(s, 7), 0x100u);
    EXPECT_EQ(zvxSymbolPtrAttribute(s, 12), td_builtin_std_logic());

    // The full path would have 3005 characters, 5 for the prefix and 3000 for the name. It is cut
    // at the end to 2047, so the beginning survives.
    std::string longName(3000, 'n');
    ZvxObj* big = signal(arch, longName.c_str(), td_builtin_std_logic());
    const char* text = zvxSymbolStringAttribute(big, 16);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::string(text).size(), 2047u);
    EXPECT_EQ(std::string(text).substr(0, 5), "/top/");
}

TEST_F(SymTree, PortModes)
{
    // Codes and modes are numbered differently: code 3 is mode 4 and back. An unknown code such as
    // 9 becomes mode 8, and mode 8 turns into code 0, so that trip does not return to the start.
    EXPECT_EQ(ObjPortModeFromDirCode(3), 4);
    EXPECT_EQ(ObjPortModeFromDirCode(9), 8);
    EXPECT_EQ(ObjPortDirCode(4), 3);
    EXPECT_EQ(ObjPortDirCode(8), 0);
    dstr d;
    dstrInit(&d);
    // With all five low bits set, one summary option replaces the separate ones. The mask 0x5
    // holds bits 0x1 and 0x4 and lists two.
    ObjPortModeOptions(0x1f, &d);
    EXPECT_STREQ(dstrValue(&d), "-optcells");
    dstrClear(&d);
    ObjPortModeOptions(0x5, &d);
    EXPECT_STREQ(dstrValue(&d), "-in -inout");
    dstrFree(&d);
}

TEST_F(SymTree, SymbolGetFileAndFindByName)
{
    ZvxObj* s = signal(root, "a", td_builtin_std_logic());
    EXPECT_EQ(zvxSymGetFile(s), file);
    EXPECT_EQ(zvxSymGetFile(nullptr), nullptr);
    EXPECT_STREQ(zvxLastErrorText(), "zvxSymGetFile: NULL argument: symId");
    // A bare record has no file to answer. Unlike the null argument, which records a text about
    // symId, this case is told apart by code 21.
    ZvxObj* orphan = ObjAlloc(16, 0);
    EXPECT_EQ(zvxSymGetFile(orphan), nullptr);
    EXPECT_EQ(zvxLastErrorCode(), 21);
    ObjFree(orphan);
    EXPECT_EQ(zvxFileFindByName("sym"), file);
    EXPECT_EQ(zvxFileFindByName("other"), nullptr);
    // Passing null answers null and leaves the fixture's file as the active dataset, as the next
    // check shows.
    EXPECT_EQ(zvxSetActiveDataset(nullptr), nullptr);
    EXPECT_EQ(zvxGetActiveDataset(), file);
    EXPECT_EQ(zvxGetCurrentContext(nullptr), root);
}

}  // namespace

// Writer symbols made from symbols of a file being read: regions with their unit
// information and source files, processes, SV class regions and their refusals, library
// names, source locations and assertion texts; and a copied design read back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "types/type_desc.h"
#include "types/zvx_alloc.h"
#include "zvx/format/zvx_error.h"
#include "zvx/format/zvx_file.h"
#include "zvx/reader/zvx_api.h"
#include "zvx/reader/zvx_construct.h"
#include "zvx/reader/zvx_lookup.h"
#include "zvx/reader/zvx_symbol.h"
#include "zvx/writer/zvx_logger.h"
#include "zvx/writer/zvx_wcopy.h"
#include "zvx/writer/zvx_write.h"

namespace {

// A read file record built by hand: two source files (values 11 and 22) and a tree of
// source symbols under its root.
struct ZvxWCopy : testing::Test {
    std::string dir, path;
    // TearDown closes wf and destroys srcRoot when they are non-null, so a test that releases
    // either one early has to set it back to nullptr.
    ZvxFile* rf = nullptr;
    ZvxObj* srcRoot = nullptr;
    ZvxWrtFile* wf = nullptr;
    ZvxObj* root = nullptr;

    void SetUp() override
    {
        char tmpl[] = "/tmp/zvxwcopy.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        path = dir + "/c.zvx";
        // Cleared before the writer is created, so that a value inherited from the shell cannot
        // turn tracing on. TraceLines sets the variable itself around its own create call.
        unsetenv("ZVX_TRACE");
        rf = zvxiFileCreate("src", 2);
        ASSERT_NE(rf, nullptr);
        // Source file indexes start at 1: slot 0 is an empty placeholder, which is why two files
        // need three records. A symbol with fileIndex 2, for example, belongs to src/pkg.vhd.
        rf->numFiles = 2;
        rf->sourceFiles = static_cast<ZvxSourceFile*>(zvxAlloc(sizeof(ZvxSourceFile) * 3));
        rf->sourceFiles[0] = {nullptr, 0};
        rf->sourceFiles[1] = {zvxStrdup("src/alu.vhd"), 11};
        rf->sourceFiles[2] = {zvxStrdup("src/pkg.vhd"), 22};
        srcRoot = ObjNewRootRegion(rf, "");
        wf = zvxWrtFileCreate(path.c_str(), 9, 0);
        ASSERT_NE(wf, nullptr);
        root = zvxWrtGetRoot(wf);
    }
    // The source tree goes before rf because the file lists of its regions point at names held in
    // rf->sourceFiles.
    void TearDown() override
    {
        if (wf)
            zvxWrtFileClose(wf, 0);
        if (srcRoot)
            ObjDestroyTree(srcRoot);
        zvxiFileDestroy(rf);
        const std::string cmd = "rm -rf " + dir;
        EXPECT_EQ(std::system(cmd.c_str()), 0);
    }
    // A VHDL instance region (kind 1010) with its own unit information.
    ZvxObj* instance(ZvxObj* parent, const char* name, int line, bool withUnknownFile = false)
    {
        ZvxRegionInfo* info = ObjCreateRegionInfo(rf, "work", "alu", "rtl");
        // The region is created from the unit record, so the link back to its owner can be set
        // only afterwards.
        ZvxObj* r = ObjNewArchitectureRegion(rf, name, info);
        info->owner = r;
        // The list below always has three slots filled; this count decides whether the third one,
        // the name rf has no entry for, is seen.
        info->fileCount = withUnknownFile ? 3 : 2;
        info->files = static_cast<char**>(zvxAlloc(sizeof(char*) * 3));
        // These two entries borrow the very pointers held by rf, which lets a test tell a copied
        // name from a shared one by comparing addresses.
        info->files[0] = rf->sourceFiles[1].name;
        info->files[1] = rf->sourceFiles[2].name;
        info->files[2] = const_cast<char*>("gen/unknown.vhd");
        // Four different values, so that a copy that swaps two fields shows up. 0xdeadbeef is
        // above the signed 32-bit maximum and so also shows up a value damaged by a signed
        // conversion.
        info->duValue1 = 1;
        info->duValue2 = 0xdeadbeef;
        info->duValue3 = 3;
        info->duValue4 = 4;
        r->fileIndex = 1;
        r->line = line;
        ObjAppendChild(parent, r);
        return r;
    }
};

// Copies an instance, then a process and a block beneath it. Each call takes a source symbol and a
// parent in the written tree, so the instance has to be copied first: its copy is the parent for
// the other two.
TEST_F(ZvxWCopy, KindsOfSourceSymbols)
{
    ZvxObj* inst = instance(srcRoot, "u_alu", 40);
    ZvxObj* proc = ObjNewProcess(rf, "p_clk", 0);
    // Overrides the kind chosen by ObjNewProcess, so the check on the copy shows that the kind is
    // taken from the source symbol.
    proc->kind = 1070;
    proc->fileIndex = 2;
    proc->line = 77;
    ObjAppendChild(inst, proc);
    ZvxObj* block = ObjNewBlockRegion(rf, "b", nullptr);  // takes the parent's unit
    ObjAppendChild(inst, block);

    // Baseline for the logger's list of source files. The checks below compare against it instead
    // of expecting an absolute count.
    const int sourcesBefore = zvxLoggerSourceFileCount();
    ZvxObj* a = zvxWrtCreateSymbolFromSymbol(root, inst);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->kind, 1010);
    EXPECT_STREQ(a->name, "u_alu");
    EXPECT_EQ(a->parent, root);
    EXPECT_EQ(a->fileIndex, 1);
    EXPECT_EQ(a->line, 40);
    ZvxRegionInfo* du = ObjGetRegionInfo(a);
    ASSERT_NE(du, nullptr);
    // The written region gets a unit record of its own with equal contents, not a pointer to the
    // source's record.
    EXPECT_NE(du, ObjGetRegionInfo(inst));
    EXPECT_STREQ(du->library, "work");
    EXPECT_STREQ(du->primary, "alu");
    EXPECT_STREQ(du->secondary, "rtl");
    EXPECT_EQ(du->duValue1, 1u);
    EXPECT_EQ(du->duValue2, 0xdeadbeefu);
    EXPECT_EQ(du->duValue3, 3u);
    EXPECT_EQ(du->duValue4, 4u);
    ASSERT_EQ(du->fileCount, 2);
    EXPECT_STREQ(du->files[0], "src/alu.vhd");
    EXPECT_STREQ(du->files[1], "src/pkg.vhd");
    EXPECT_NE(du->files[0], rf->sourceFiles[1].name);  // copies, not the read file's
    EXPECT_EQ(zvxLoggerSourceFileCount(), sourcesBefore + 2);
    // The lookup returns 0 for a name that was not entered, as the check on gen/unknown.vhd
    // further down relies on.
    EXPECT_NE(zvxiSourceFileIdLookup("src/alu.vhd"), 0);

    ZvxObj* p = zvxWrtCreateSymbolFromSymbol(a, proc);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->kind, 1070);
    EXPECT_EQ(p->cls, ZVX_CLASS_PROCESS);
    EXPECT_STREQ(p->name, "p_clk");
    EXPECT_EQ(p->fileIndex, 2);
    EXPECT_EQ(p->line, 77);
    // A process carries no unit information, even though the region it sits in does.
    EXPECT_EQ(ObjGetRegionInfo(p), nullptr);

    ZvxObj* b = zvxWrtCreateSymbolFromSymbol(a, block);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->kind, 1020);
    EXPECT_EQ(ObjGetRegionInfo(b), du);  // shares its parent's

    // A second instance of the same unit enters no source file again; a name the read file
    // does not know is copied but not entered.
    ZvxObj* inst2 = instance(srcRoot, "u_alu2", 41, true);
    ZvxObj* a2 = zvxWrtCreateSymbolFromSymbol(root, inst2);
    ASSERT_NE(a2, nullptr);
    ASSERT_EQ(ObjGetRegionInfo(a2)->fileCount, 3);
    EXPECT_STREQ(ObjGetRegionInfo(a2)->files[2], "gen/unknown.vhd");
    EXPECT_EQ(zvxLoggerSourceFileCount(), sourcesBefore + 2);
    EXPECT_EQ(zvxiSourceFileIdLookup("gen/unknown.vhd"), 0);

    // A kind zvxWrtCreateRegion refuses gives no symbol.
    ZvxObj* odd = ObjNewKindRegion(rf, "odd", 1181, nullptr, nullptr);
    ObjAppendChild(srcRoot, odd);
    // The refusal is reported on stderr, so the capture has to start before the call and be
    // collected after it.
    testing::internal::CaptureStderr();
    EXPECT_EQ(zvxWrtCreateSymbolFromSymbol(root, odd), nullptr);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Ignoring unsupported region"), std::string::npos);
}

TEST_F(ZvxWCopy, ClassRegions)
{
    ZvxObj* inst = instance(srcRoot, "top", 1);
    // The class type is a chain of locals: cls is a reference to rec, and rec is a record with the
    // one member x. Symbols will point at these locals, which is why this test releases both trees
    // itself before it returns.
    td_member member{"x", 0, nullptr, 0, 0};
    type_desc rec{};
    rec.kind = TD_RECORD;
    rec.u.members = &member;
    type_desc cls{};
    cls.kind = TD_REF;
    cls.u.rec_td = &rec;
    ZvxObj* c = ObjNewClassRegion(rf, "C", ObjGetRegionInfo(inst), &cls);
    static_cast<ZvxClassObj*>(c)->typeId = 17;
    static_cast<ZvxClassObj*>(c)->typeText = zvxStrdup("C#(8)");
    ObjAppendChild(inst, c);
    ZvxObj* pc = ObjNewParamClassRegion(rf, "P", ObjGetRegionInfo(inst));
    ObjAppendChild(inst, pc);

    // The enclosing instance is copied first because a class region takes its unit information
    // from its new parent and is refused without it.
    ZvxObj* top = zvxWrtCreateSymbolFromSymbol(root, inst);
    ASSERT_NE(top, nullptr);
    ZvxObj* made = zvxWrtCreateSymbolFromSymbol(top, c);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->kind, 66);
    EXPECT_EQ(made->cls, ZVX_CLASS_SV_CLASS);
    EXPECT_EQ(made->parent, top);
    EXPECT_EQ(ObjGetRegionInfo(made), ObjGetRegionInfo(top));
    // The type is shared, not copied: the new symbol points at the same descriptor as the source.
    EXPECT_EQ(ObjGetTypeDesc(made), &cls);
    // Copying also writes to the shared type. The record's high.p now refers to the new symbol.
    EXPECT_EQ(rec.high.p, made);
    EXPECT_EQ(static_cast<ZvxClassObj*>(made)->typeId, 17);
    EXPECT_STREQ(static_cast<ZvxClassObj*>(made)->typeText, "C#(8)");
    // Unlike the type descriptor, the type text is duplicated, so each symbol has its own string.
    EXPECT_NE(static_cast<ZvxClassObj*>(made)->typeText, static_cast<ZvxClassObj*>(c)->typeText);

    ZvxObj* pmade = zvxWrtCreateSymbolFromSymbol(top, pc);
    ASSERT_NE(pmade, nullptr);
    EXPECT_EQ(pmade->kind, 76);
    EXPECT_EQ(ObjGetRegionInfo(pmade), ObjGetRegionInfo(top));

    // Refusals instead of the internal assertions: the parent without unit information,
    // and a class type whose record type is not a record.
    ZvxObj* bare = zvxWrtCreateRegion(root, 508, "stmt", nullptr, nullptr, nullptr);
    ASSERT_NE(bare, nullptr);
    for (ZvxObj* s : {c, pc}) {
        EXPECT_EQ(zvxWrtCreateSymbolFromSymbol(bare, s), nullptr);
        EXPECT_EQ(zvxLastErrorCode(), 4);
        EXPECT_NE(std::string(zvxLastErrorText()).find("Internal assertion: du"), std::string::npos);
    }
    // Changes the record that cls refers to in place. The parent is valid this time, so only the
    // check on the type can refuse the copy.
    rec.kind = TD_ARRAY;
    EXPECT_EQ(zvxWrtCreateSymbolFromSymbol(top, c), nullptr);
    EXPECT_EQ(zvxLastErrorCode(), 4);
    EXPECT_NE(std::string(zvxLastErrorText()).find("Internal assertion: TD_KIND(td->u.rec_td) == TD_RECORD"),
              std::string::npos);
    // Drops the link from the record to the written symbol before the trees are released.
    rec.high.p = nullptr;
    // The source tree is released before its types go out of scope.
    ObjDestroyTree(srcRoot);
    srcRoot = nullptr;
    // The writer is closed here as well, because its class symbol still refers to the local cls.
    // TearDown would run after the locals are gone.
    zvxWrtFileClose(wf, 0);
    wf = nullptr;
}

TEST_F(ZvxWCopy, NullArgumentsAndTexts)
{
    ZvxObj* inst = instance(srcRoot, "u", 1);
    const struct {
        const char* call;
        int which;  // 0 parent, 1 dst, 2 src
        const char* text;
    } table[] = {
        {"sym", 0, "zvxWrtCreateSymbolFromSymbol: NULL argument: parent"},
        {"sym", 2, "zvxWrtCreateSymbolFromSymbol: NULL argument: src"},
        {"du", 0, "zvxWrtCopyDu: NULL argument: parent"},
        {"du", 1, "zvxWrtCopyDu: NULL argument: dst"},
        {"du", 2, "zvxWrtCopyDu: NULL argument: src"},
        {"fi", 0, "zvxWrtCopyFileInfo: NULL argument: parent"},
        {"fi", 1, "zvxWrtCopyFileInfo: NULL argument: dst"},
        {"fi", 2, "zvxWrtCopyFileInfo: NULL argument: src"},
        {"lib", 1, "zvxWrtRegionSetLib: NULL argument: obj"},
    };
    // Has unit information but no source files, so its file count of 0 shows whether a refused
    // call copied anything; the source instance has 2.
    ZvxObj* dst = zvxWrtCreateRegion(root, 20, "m", "lib", "m", nullptr);
    // Each row makes one argument null and keeps the others valid. The expected texts all differ,
    // so an error left over from the previous row cannot satisfy the next one.
    for (const auto& row : table) {
        SCOPED_TRACE(row.text);
        ZvxObj* p = row.which == 0 ? nullptr : root;
        ZvxObj* d = row.which == 1 ? nullptr : dst;
        ZvxObj* s = row.which == 2 ? nullptr : inst;
        const int lineBefore = dst->line;
        if (std::strcmp(row.call, "sym") == 0)
            EXPECT_EQ(zvxWrtCreateSymbolFromSymbol(p, s), nullptr);
        else if (std::strcmp(row.call, "du") == 0)
            zvxWrtCopyDu(p, d, s);
        else if (std::strcmp(row.call, "fi") == 0)
            zvxWrtCopyFileInfo(p, d, s);
        else
            EXPECT_EQ(zvxWrtRegionSetLib(nullptr, "a", "b", "c"), nullptr);
        // Null arguments give code 3, whereas the internal assertions checked in ClassRegions give
        // code 4.
        EXPECT_EQ(zvxLastErrorCode(), 3);
        EXPECT_STREQ(zvxLastErrorText(), row.text);
        EXPECT_EQ(dst->line, lineBefore);
        EXPECT_EQ(ObjGetRegionInfo(dst)->fileCount, 0);
    }
}

TEST_F(ZvxWCopy, RegionSetLibAndAssertionTexts)
{
    ZvxObj* m = zvxWrtCreateRegion(root, 20, "m", "lib", "m", nullptr);
    char lib[] = "mylib";
    EXPECT_EQ(zvxWrtRegionSetLib(m, lib, "ent", nullptr), m);
    // Overwriting the caller's buffer after the call shows that the region holds its own copy of
    // the name.
    lib[0] = 'X';
    EXPECT_STREQ(ObjGetRegionInfo(m)->library, "mylib");
    EXPECT_STREQ(ObjGetRegionInfo(m)->primary, "ent");
    // A null name leaves the field null; it does not become an empty string.
    EXPECT_EQ(ObjGetRegionInfo(m)->secondary, nullptr);
    ZvxObj* s = zvxWrtCreateRegion(root, 508, "s", nullptr, nullptr, nullptr);
    ASSERT_EQ(ObjGetRegionInfo(s), nullptr);
    // Setting the names on a region without unit information creates the record, as the checks
    // before and after this call show.
    zvxWrtRegionSetLib(s, "l", "p", "q");
    ASSERT_NE(ObjGetRegionInfo(s), nullptr);
    EXPECT_STREQ(ObjGetRegionInfo(s)->secondary, "q");

    // Assertion texts move only between symbols of one assertion kind.
    ZvxObj* a1 = zvxWrtCreateAssertion(m, "a1", "assert property (p)");
    ZvxObj* a2 = zvxWrtCreateAssertion(m, "a2", nullptr);
    ASSERT_NE(a1, nullptr);
    ASSERT_NE(a2, nullptr);
    const int kinds[] = {1600, 1601, 1602, 1615, 1625};
    for (int k : kinds) {
        SCOPED_TRACE(k);
        a1->kind = a2->kind = static_cast<int16_t>(k);
        // The target text is released and cleared in every round, so a text copied for the
        // previous kind cannot make this one pass.
        zvxFree(*ObjAssertText(a2));
        *ObjAssertText(a2) = nullptr;
        zvxWrtCopyAssertionText(a1, a2);
        ASSERT_NE(*ObjAssertText(a2), nullptr);
        EXPECT_STREQ(*ObjAssertText(a2), "assert property (p)");
        EXPECT_NE(*ObjAssertText(a2), *ObjAssertText(a1));
    }
    zvxFree(*ObjAssertText(a2));
    *ObjAssertText(a2) = nullptr;
    // Both kinds were accepted in the loop above, but as a pair they differ, so nothing is copied.
    a1->kind = 1600;
    a2->kind = 1601;
    zvxWrtCopyAssertionText(a1, a2);
    EXPECT_EQ(*ObjAssertText(a2), nullptr);
    // The kinds are made equal again so that the null argument is the only reason left for not
    // copying. Null on either side is ignored.
    a1->kind = a2->kind = 1600;
    zvxWrtCopyAssertionText(nullptr, a2);
    zvxWrtCopyAssertionText(a1, nullptr);
    EXPECT_EQ(*ObjAssertText(a2), nullptr);
}

TEST_F(ZvxWCopy, TraceLines)
{
    // The fixture's writer was created with tracing off, so it is closed and a new one is created
    // on the same path.
    zvxWrtFileClose(wf, 0);
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    const std::string cwd = here;
    // The trace file is created in the current directory, so the test moves into its temporary
    // directory, which TearDown removes. The output path is absolute and is not affected.
    ASSERT_EQ(chdir(dir.c_str()), 0);
    // The variable is set just around the create call. The traced calls come after it is cleared,
    // so the setting has to be picked up when the writer is created.
    setenv("ZVX_TRACE", "1", 1);
    wf = zvxWrtFileCreate(path.c_str(), 9, 0);
    unsetenv("ZVX_TRACE");
    ASSERT_NE(wf, nullptr);
    root = zvxWrtGetRoot(wf);
    ZvxObj* inst = instance(srcRoot, "u", 1);
    ZvxObj* a = zvxWrtCreateSymbolFromSymbol(root, inst);
    zvxWrtRegionSetLib(a, "w", nullptr, nullptr);
    // Closed before the trace is read, so that the lines written so far are in the file.
    zvxWrtFileClose(wf, 0);
    wf = nullptr;
    FILE* t = std::fopen((dir + "/zvxwrt_trace.out").c_str(), "r");
    ASSERT_NE(t, nullptr);
    std::string text;
    char buf[256];
    while (std::fgets(buf, sizeof buf, t))
        text += buf;
    std::fclose(t);
    // Goes back before TearDown deletes the directory, and so that later tests do not run inside
    // it.
    EXPECT_EQ(chdir(cwd.c_str()), 0);
    // Matched as one unbroken piece, so the order counts and no other line may come between. A
    // single symbol copy traces itself, then the region creation, the unit copy and the file copy
    // it is made of. The root appears as / and a null name as (null).
    EXPECT_NE(text.find("zvxWrtCreateSymbolFromSymbol(/, u)\n"
                        "zvxWrtCreateRegion(/, 1010, u, work, alu)\n"
                        "zvxWrtCopyDu(/, u, u)\n"
                        "zvxWrtCopyFileInfo(/, u, u)\n"
                        "zvxWrtRegionSetLib(u, w, (null), (null))\n"),
              std::string::npos)
        << text;
}

// Takes a copied instance through the whole path: source record, written symbol, file on disk and
// read-back.
TEST_F(ZvxWCopy, CopiedDesignReadsBack)
{
    ZvxObj* inst = instance(srcRoot, "u_alu", 40);
    ZvxObj* a = zvxWrtCreateSymbolFromSymbol(root, inst);
    ASSERT_NE(a, nullptr);
    ZvxObj* s = zvxWrtCreateSignal(a, "q", zvxWrtTypeReg(wf, 3, 0), 0, nullptr);
    ASSERT_NE(s, nullptr);
    // The file has to be closed successfully before it can be opened for reading. Clearing wf
    // afterwards keeps TearDown from closing it again.
    ASSERT_EQ(zvxWrtFileClose(wf, 10), 0);
    wf = nullptr;

    ZvxFile* back = zvxFileOpen(path.c_str(), "back");
    ASSERT_NE(back, nullptr) << zvxErrorMessage();
    // The lookup takes the address of the path pointer, so the path needs a variable of its own.
    const char* cursor = "/u_alu";
    ZvxObj* r = zvxLookupDatasetPath(zvxFileGetTopRegion(back), &cursor, nullptr);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->kind, 1010);
    ZvxRegionInfo* du = ObjGetRegionInfo(r);
    ASSERT_NE(du, nullptr);
    EXPECT_STREQ(du->library, "work");
    EXPECT_STREQ(du->primary, "alu");
    EXPECT_STREQ(du->secondary, "rtl");
    EXPECT_EQ(du->duValue2, 0xdeadbeefu);
    ASSERT_EQ(du->fileCount, 2);
    EXPECT_STREQ(du->files[0], "src/alu.vhd");
    EXPECT_STREQ(du->files[1], "src/pkg.vhd");
    ZvxSourceFile* e1 = zvxiFindSourceFile(back, "src/alu.vhd");
    ZvxSourceFile* e2 = zvxiFindSourceFile(back, "src/pkg.vhd");
    ASSERT_NE(e1, nullptr);
    ASSERT_NE(e2, nullptr);
    // The values 11 and 22 were set on the source record in SetUp, so finding them here shows that
    // they were written to the file along with the names.
    EXPECT_EQ(e1->value, 11);
    EXPECT_EQ(e2->value, 22);
    EXPECT_EQ(zvxiFindSourceFile(back, "nowhere.vhd"), nullptr);
    zvxFileClose(back);
}

}  // namespace

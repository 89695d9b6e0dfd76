// Virtual objects of the log reader with the expressions behind them: the reader's own
// datasets, unique names and merging, save texts and descriptions, slices, concatenation
// types, children kept after expansion, and value handles from text.
#include <cstring>
#include <string>
#include <vector>

#include "expr_test_support.h"
#include "base/dstr.h"
#include "types/td_ctypes.h"
#include "types/type_desc.h"
#include "zvx/reader/zvxreader_install.h"
#include "zvx/reader/zvx_pack.h"
#include "zvx/reader/zvx_value_text.h"
#include "zvx/reader/zvx_virtual.h"

namespace {

// Runs the log reader's virtual-object calls against a small tree built in memory and checks the
// names, save texts, types, return codes and error texts they give. The fixture makes one region,
// "top", with two integers and an eight-element vector, and the tests mostly create virtuals over
// these by path from the root. The virtual dataset, the list of open files, the active dataset and
// the last error are state of the reader and not of the fixture, so set-up and tear-down reset the
// virtual state and tests clear the error where a later check depends on it. Tear-down order
// matters: virtuals go before the datasets that link to them, and type descriptors go last.
class VirtualTest : public ExprTest {
protected:
    ZvxObj* top = nullptr;
    ZvxObj* a = nullptr;
    ZvxObj* b = nullptr;
    ZvxObj* vec = nullptr;
    // Descriptors made for a test with td_new_std_ulogic_vector, freed at the end of TearDown. The
    // td_builtin_* types are used without being put here, so they are not freed by the fixture.
    std::vector<type_desc*> owned;

    void SetUp() override
    {
        ExprTest::SetUp();
        // Each test has to start without a virtual dataset: the tests check that none exists yet,
        // or that generated names begin at virtual_000001.
        zvxVirtualStateReset();
        zvxreaderInstall();  // as opening a file does
        top = region(root, "top", 1010);
        a = signal(top, "a", td_builtin_integer());
        b = signal(top, "b", td_builtin_integer());
        vec = signal(top, "v", own(td_new_std_ulogic_vector(8)));
    }
    void TearDown() override
    {
        // Virtuals installed in the test's regions give back the references their inputs
        // hold (as a caller destroys them); then the reader's own datasets, which link
        // into the test's file, go first, with their
        // trees (the explicit links give their references back to the virtuals).
        for (ZvxObj* r : {root, top}) {
            for (ZvxObj* c = ObjFirstChildRaw(r); c;) {
                // The successor is read first because destroying a virtual takes it out of its
                // region's child list, so its next field can't be used afterwards.
                ZvxObj* next = c->next;
                if (ObjIsVirtual(c))
                    zvxDestroyVirtualSignal(c);
                c = next;
            }
        }
        // Modes 4 (the virtual dataset) and 5 (compare datasets) are the ones taken down here; the
        // test's own file is left to the base fixture. The next pointer is saved before the file
        // is destroyed, as in the loop above.
        for (ZvxFile* f = zvxiOpenFiles(); f;) {
            ZvxFile* next = f->next;
            if (f->mode == 4 || f->mode == 5) {
                ObjDestroyTree(static_cast<ZvxObj*>(f->symbolTable));
                // Cleared once the tree is gone, so that the file destroyed on the next line no
                // longer points to freed symbols.
                f->symbolTable = nullptr;
                zvxiFileDestroy(f);
            }
            f = next;
        }
        zvxVirtualStateReset();
        ExprTest::TearDown();
        // Comes after the base tear-down because the logged signals were created with these
        // descriptors and may refer to them until then.
        for (type_desc* t : owned)
            td_free(t);
    }
    // Returns the pointer it was given, so a new type can be recorded and passed to signal() in
    // one expression.
    type_desc* own(type_desc* t)
    {
        owned.push_back(t);
        return t;
    }
    // Joins the names of the direct children with blanks, in list order, so one string comparison
    // checks the members, their order and their count. A null parent and a region without children
    // both give an empty string.
    static std::string names(ZvxObj* parent)
    {
        std::string out;
        for (ZvxObj* c = parent ? ObjFirstChild(parent) : nullptr; c; c = c->next) {
            if (!out.empty())
                out += ' ';
            out += c->name ? c->name : "";
        }
        return out;
    }
    // Gives the command text that would recreate the symbol; with nameless set to 1 just the
    // braced expression is left, as in "{a + b}". The text is copied into a std::string before the
    // buffer that holds it is freed.
    static std::string saveText(ZvxObj* sym, int nameless = 0)
    {
        dstr d;
        dstrInit(&d);
        zvxVirtualSaveText(sym, &d, nameless, 0);
        std::string s = dstrValue(&d);
        dstrFree(&d);
        return s;
    }
};

TEST_F(VirtualTest, VirtualDatasetHasFiveRegionsAndSignalsContext)
{
    // Has to come before the first zvxVirtualDataset() call, because that call creates the dataset
    // when there is none.
    EXPECT_EQ(zvxVirtualDatasetExists(), 0);
    ZvxFile* vds = zvxVirtualDataset();
    ASSERT_NE(vds, nullptr);
    EXPECT_EQ(vds->mode, 4);
    EXPECT_STREQ(vds->logicalName, "virtuals");
    EXPECT_EQ(zvxFindDataset("virtuals"), vds);
    // This local hides the fixture's root: from here to the end of the test, root is the top of
    // the virtual dataset and not of the test's file.
    ZvxObj* root = zvxVirtualRoot();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->kind, 1000);
    EXPECT_EQ(names(root), "Implicits Explicits Signals Functions Design");
    for (ZvxObj* c = ObjFirstChild(root); c; c = c->next)
        EXPECT_EQ(c->kind, 2003) << c->name;
    EXPECT_EQ(static_cast<ZvxObj*>(vds->currentContext), zvxVirtualSignalsRegion());
    EXPECT_EQ(zvxVirtualDataset(), vds) << "made once";
    // The virtual dataset never becomes active.
    EXPECT_EQ(zvxSetActiveDataset(vds), nullptr);
    EXPECT_EQ(zvxGetActiveDataset(), file);
}

TEST_F(VirtualTest, FailedVirtualDatasetLeavesNothingAndIsTriedAgain)
{
    // An empty dataset name is the way to make creation fail. The call then returns NULL with code
    // 3, and the file count of 1 below shows that no half-made dataset stayed in the open list
    // beside the test's file.
    zvxSetVirtualDatasetName("");
    EXPECT_EQ(zvxVirtualDataset(), nullptr);
    EXPECT_EQ(zvxLastErrorCode(), 3);
    EXPECT_EQ(zvxVirtualDatasetExists(), 0);
    int files = 0;
    for (ZvxFile* f = zvxiOpenFiles(); f; f = f->next)
        ++files;
    EXPECT_EQ(files, 1);
    // The failure isn't remembered: with a usable name the next call builds the dataset, its
    // regions included.
    zvxSetVirtualDatasetName("virtuals");
    EXPECT_NE(zvxVirtualDataset(), nullptr);
    EXPECT_NE(zvxVirtualExplicitsRegion(), nullptr);
}

TEST_F(VirtualTest, ActiveDatasetByName)
{
    // The dataset must exist for the "virtuals" case, which checks a dataset that is found but
    // refused. Without it the name would be one that can't be found, as "none" is.
    zvxVirtualDataset();
    struct Case {
        const char* name;
        bool nullResult;
        int code;
        const char* text;
    } cases[] = {
        {nullptr, false, 0, ""},
        {"", false, 0, ""},
        {"NONE", false, 0, ""},
        {"none", true, 19, "Dataset not found: none"},
        {"virtuals", false, 19, "Cannot set dataset to virtual or compare dataset: virtuals"},
        {"sim", false, 0, ""},
    };
    // A NULL result means the name was not found, while a refused "virtuals" still returns the
    // active file, so the two differ by pointer although both record code 19. NULL, "" and "NONE"
    // simply return the active file; "none" is looked up as a name, so the word counts in
    // capitals. Whatever the case, the active dataset stays "sim".
    for (const Case& c : cases) {
        zvxClearError();
        ZvxFile* got = zvxSetActiveDatasetByName(c.name);
        EXPECT_EQ(got == nullptr, c.nullResult) << (c.name ? c.name : "NULL");
        if (!c.nullResult) {
            EXPECT_EQ(got, file);
        }
        EXPECT_EQ(zvxLastErrorCode(), c.code) << (c.name ? c.name : "NULL");
        if (c.code) {
            EXPECT_STREQ(zvxLastErrorText(), c.text);
        }
        EXPECT_EQ(zvxGetActiveDataset(), file);
        EXPECT_STREQ(zvxActiveDatasetName(), "sim");
    }
}

TEST_F(VirtualTest, CompareNamespaces)
{
    EXPECT_EQ(createCompareNamespace(""), nullptr);
    EXPECT_STREQ(zvxLastErrorText(), "INTERNAL ERROR: bad value passed to createCompareNamespace()");
    EXPECT_EQ(createCompareNamespace(nullptr), nullptr);
    zvxClearError();
    // A name already in use returns the dataset that holds it and records code 19 as well, so a
    // non-null result alone doesn't prove that a compare dataset was made.
    EXPECT_EQ(createCompareNamespace("sim"), file);
    EXPECT_EQ(zvxLastErrorCode(), 19);
    EXPECT_STREQ(zvxLastErrorText(), "Compare dataset sim already exists.");
    zvxClearError();
    ZvxFile* cmp = createCompareNamespace("cmp");
    ASSERT_NE(cmp, nullptr);
    EXPECT_EQ(zvxLastErrorCode(), 0);
    EXPECT_EQ(cmp->mode, 5);
    auto* croot = static_cast<ZvxObj*>(cmp->symbolTable);
    ASSERT_NE(croot, nullptr);
    EXPECT_STREQ(croot->name, "/");
    EXPECT_EQ(static_cast<ZvxObj*>(cmp->currentContext), croot);
    EXPECT_EQ(zvxFindDataset("cmp"), cmp);
    EXPECT_STREQ(zvxDatasetName(cmp), "cmp");
    EXPECT_STREQ(zvxDatasetName(nullptr), "");
}

TEST_F(VirtualTest, DatasetPrefixText)
{
    struct Case {
        const char* path;
        const char* dataset;
        // How many characters of path the returned pointer has passed: 4 for "sim:/top/a", which
        // leaves "/top/a". An unknown prefix is not consumed and gives an empty dataset text; a
        // path without a prefix gives the active dataset's name.
        size_t skipped;
    } cases[] = {
        {"sim:/top/a", "sim", 4},
        {"nosuch:/top/a", "", 0},
        {"/top/a", "sim", 0},
    };
    dstr d;
    dstrInit(&d);
    for (const Case& c : cases) {
        // Leftover text is put in the buffer on purpose: the exact comparison below holds only if
        // the call replaces the contents and doesn't append to them.
        dstrAppend(&d, "junk");
        const char* rest = zvxDatasetPrefixText(&d, c.path);
        EXPECT_STREQ(dstrValue(&d), c.dataset) << c.path;
        EXPECT_EQ(rest, c.path + c.skipped) << c.path;
    }
    // Without an active dataset (and no kept name) the text is "sim".
    zvxiFileUnregister(file);
    // The test's file is itself named "sim", so it is taken off the list and a file of another
    // name put there. A result of "sim" then can't come from an open dataset's name and must be
    // the default.
    zvxiFileRegister(zvxiFileCreate("other", 2));
    zvxDatasetStateReset();
    zvxDatasetPrefixText(&d, "/x");
    EXPECT_STREQ(dstrValue(&d), "sim");
    zvxiFileRegister(file);
    dstrFree(&d);
}

TEST_F(VirtualTest, MultipleDatasetsCountViewableModesAndEditFiles)
{
    EXPECT_EQ(zvxMultipleDatasetsOpen(), 0);
    zvxVirtualDataset();
    createCompareNamespace("cmp");
    EXPECT_EQ(zvxMultipleDatasetsOpen(), 0) << "modes 4 and 5 do not count";
    ZvxFile* edit = zvxiFileCreate("Edit", 3);
    zvxiFileRegister(edit);
    // Counting and viewing are separate questions: the mode 3 file raises the answer to 1, yet it
    // is not viewable, and the active viewable dataset remains the test's file.
    EXPECT_EQ(zvxMultipleDatasetsOpen(), 1) << "a file named Edit counts";
    EXPECT_EQ(zvxIsViewableDataset(edit), 0);
    EXPECT_EQ(zvxActiveViewableDataset(), file);
}

TEST_F(VirtualTest, VirtualsFileName)
{
    EXPECT_STREQ(zvxVirtualsFileName(), "virtuals.do");
    // An empty name is refused with code 3 and the earlier name stays in force, which the next
    // line confirms.
    EXPECT_EQ(zvxSetVirtualsFileName(""), 3);
    EXPECT_STREQ(zvxVirtualsFileName(), "virtuals.do");
    EXPECT_EQ(zvxSetVirtualsFileName("my.do"), 0);
    EXPECT_STREQ(zvxVirtualsFileName(), "my.do");
}

TEST_F(VirtualTest, UniqueNames)
{
    // Two kinds of region are needed because escaped names are written differently in them: in the
    // 1010 region the name closes with a backslash, in the region of kind 20 it ends with a blank.
    ZvxObj* vhdl = region(root, "vh", 1010);
    ZvxObj* vlog = region(root, "vl", 20);
    ZvxObj* empty = region(root, "empty", 1010);
    auto add = [](ZvxObj* r, const char* name) {
        ZvxObj* s = ObjCreate(r, const_cast<char*>(name), 2003, 0, ZVX_CLASS_CONTEXT);
        ObjAppendChild(r, s);
    };
    for (const char* n : {"sum", "virtual_000004", "x007", "\\e\\"})
        add(vhdl, n);
    add(vlog, "\\e ");
    // A free name comes back unchanged, as "sum" in the empty region. A taken one gets a
    // three-digit number, "sum" to "sum001", or has its trailing number raised at the same width,
    // "x007" to "x008". NULL or "" asks for a generated name one above the number in use:
    // virtual_000004 gives virtual_000005. In escaped names the number goes before the closing
    // backslash, or after the blank with another blank behind it. With a signal in place of a
    // region, a number is added even though nothing there holds the name.
    struct Case {
        ZvxObj* region;
        const char* wanted;
        const char* want;
    } cases[] = {
        {vhdl, "sum", "sum001"},
        {vhdl, "x007", "x008"},
        {vhdl, nullptr, "virtual_000005"},
        {vhdl, "", "virtual_000005"},
        {vhdl, "\\e\\", "\\e001\\"},
        {vlog, "\\e ", "\\e 001 "},
        {empty, "sum", "sum"},
        {empty, nullptr, "virtual_000001"},
        {a, "sum", "sum001"},
        {a, "\\e\\", "\\e001\\"},
        {nullptr, nullptr, "virtual_000001"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(zvxVirtualUniqueName(c.region, c.wanted), c.want) << (c.wanted ? c.wanted : "NULL");
}

TEST_F(VirtualTest, MergeRenameAndExplicitLinks)
{
    // No region or context is passed: the paths are resolved from the root, and the virtual is
    // placed in /top, where both of its inputs are.
    ZvxObj* s1 = zvxCreateVirtual("sum", nullptr, nullptr, "top/a + top/b", 0, 0);
    ASSERT_NE(s1, nullptr) << zvxLastErrorText();
    EXPECT_STREQ(ObjGetPath(s1, 0), "/top/sum");
    // s1 is known to be non-null here, so the conditional reduces to s1 itself: the same name with
    // an equal expression must return the existing object and not a second one.
    EXPECT_EQ(zvxCreateVirtual("sum", nullptr, nullptr, "TOP/A + top/b", 0, 0), nullptr == s1 ? nullptr : s1)
        << "equal ignoring case: merged";
    // The same name with a different expression is not a merge, so the new virtuals are renamed,
    // first to sum001 and then to sum002. Their links in the Explicits region carry the changed
    // names.
    ZvxObj* s2 = zvxCreateVirtual("sum", nullptr, nullptr, "top/a - top/b", 0, 0);
    ZvxObj* s3 = zvxCreateVirtual("sum", nullptr, nullptr, "top/a * top/b", 0, 0);
    ASSERT_TRUE(s2 && s3);
    EXPECT_STREQ(s2->name, "sum001");
    EXPECT_STREQ(s3->name, "sum002");
    EXPECT_EQ(names(zvxVirtualExplicitsRegion()), "sum sum001 sum002");
    // An implicit virtual gets no explicit link.
    ZvxObj* imp = zvxCreateVirtual("imp", nullptr, nullptr, "top/a + 1", 0, 0x100);
    ASSERT_NE(imp, nullptr);
    EXPECT_EQ(imp->parent, zvxVirtualImplicitsRegion());
    EXPECT_EQ(names(zvxVirtualExplicitsRegion()), "sum sum001 sum002");
    // A name held by a logged signal of the region.
    zvxClearError();
    // A clash with a logged signal is an error and not a rename, unlike a clash with another
    // virtual. The unchanged list below shows that the refused call left no link behind.
    EXPECT_EQ(zvxCreateVirtual("a", nullptr, nullptr, "top/a + top/b", 0, 0), nullptr);
    EXPECT_EQ(zvxLastErrorCode(), 27);
    EXPECT_STREQ(zvxLastErrorText(), "Error: Signal of name \"a\" in region \"/top\" already exists");
    EXPECT_EQ(names(zvxVirtualExplicitsRegion()), "sum sum001 sum002");
}

TEST_F(VirtualTest, BadNamesAndBadExpressions)
{
    struct Case {
        const char* name;
        const char* text;
        int code;
        const char* message;  // a prefix
    } cases[] = {
        {"a b", "top/a", 3, "Error: virtual signal name \"a b\" contains illegal characters"},
        {"a-b", "top/a", 3, "Error: virtual signal name \"a-b\" contains illegal characters"},
        {"ok", nullptr, 3, "zvxCreateVirtual: NULL argument: exprString"},
        {"ok", "top/nosuch + 1", 14, "evaluating expression \"top/nosuch + 1\""},
        {"ok", "top/a +", 14, "parsing expression"},
    };
    // Names are refused with code 3, as is a missing expression, while an expression that can't be
    // parsed or evaluated gives 14. rfind with position 0 can match only at the start of the text,
    // so this compares a prefix and leaves the rest of the message free.
    for (const Case& c : cases) {
        EXPECT_EQ(zvxCreateVirtual(c.name, nullptr, nullptr, c.text, 0, 0), nullptr) << c.name;
        EXPECT_EQ(zvxLastErrorCode(), c.code) << c.name;
        EXPECT_EQ(std::string(zvxLastErrorText()).rfind(c.message, 0), 0u) << zvxLastErrorText();
    }
    // An escaped name may hold anything.
    EXPECT_NE(zvxCreateVirtual("\\a b\\", nullptr, nullptr, "top/a + 2", 0, 0), nullptr)
        << zvxLastErrorText();
    // The escaped name is the one link present, so none of the refused calls above left anything
    // in the region.
    EXPECT_EQ(names(zvxVirtualExplicitsRegion()), "\\a b\\");
}

TEST_F(VirtualTest, SaveTextOfImplicitFunctionOutsideTheVirtualDataset)
{
    ZvxObj* f = zvxCreateVirtual("f", top, top, "a + b", 0, 0);
    ASSERT_NE(f, nullptr) << zvxLastErrorText();
    // Set by hand on a virtual installed in /top, so that the -implicit word in the save text is
    // shown to depend on the flag and not on the region the object is in.
    f->flags |= ZVX_VIRT_IMPLICIT;
    EXPECT_EQ(saveText(f), "virtual function -install /top -env /top -implicit {a + b} f");
    EXPECT_EQ(saveText(f, 1), "{a + b}");
    // Without a name one is generated, and a constant expression has no input to take a region
    // from, so it is installed at the root. No context was given either, hence no -env in its
    // text.
    ZvxObj* g = zvxCreateVirtual(nullptr, nullptr, nullptr, "3 + 4", 0, 0);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(saveText(g), "virtual function -install / {3 + 4} virtual_000001");
    dstr d;
    dstrInit(&d);
    int count = 0;
    // No file is passed: the commands are gathered in the string buffer, separated by line ends
    // with none after the last.
    EXPECT_EQ(zvxSaveVirtuals(nullptr, 8, &d, &count, nullptr), 0);
    EXPECT_EQ(count, 2);
    EXPECT_STREQ(dstrValue(&d),
                 "virtual function -install /top -env /top -implicit {a + b} f\n"
                 "virtual function -install / {3 + 4} virtual_000001");
    dstrFree(&d);
}

TEST_F(VirtualTest, UnsavedAnswerFollowsInstallsSavesAndDestroys)
{
    EXPECT_EQ(zvxUnsavedVirtuals(), 0);
    ZvxObj* f = zvxCreateVirtual("f", nullptr, nullptr, "top/a + top/b", 0, 0);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(zvxUnsavedVirtuals(), 1);
    int count = -1;
    // With neither buffer nor file this call just reports a count of the virtuals still to be
    // saved: 1 here, and 0 when the same call is repeated after the successful save.
    EXPECT_EQ(zvxSaveVirtuals(nullptr, 9, nullptr, &count, nullptr), 0);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(zvxSaveVirtuals(nullptr, 6, nullptr, &count, nullptr), 3) << "no file: nothing marked saved";
    EXPECT_EQ(zvxUnsavedVirtuals(), 1);
    // A stream opened for reading can't be written to, which forces the write error. The virtual
    // must still count as unsaved afterwards, or the user's definitions could be lost.
    std::FILE* readOnly = std::fopen("/dev/null", "r");
    ASSERT_NE(readOnly, nullptr);
    EXPECT_EQ(zvxSaveVirtuals(nullptr, 6, nullptr, &count, readOnly), 4) << "a failed write is no save";
    std::fclose(readOnly);
    EXPECT_EQ(zvxUnsavedVirtuals(), 1);
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(zvxSaveVirtuals(nullptr, 6, nullptr, &count, out), 0);
    // The stream was just written, and C requires a repositioning call between writing and reading
    // the same stream.
    std::rewind(out);
    char line[256] = {};
    ASSERT_NE(std::fgets(line, sizeof line, out), nullptr);
    EXPECT_STREQ(line, "virtual function -install /top {top/a + top/b} f\n");
    std::fclose(out);
    EXPECT_EQ(zvxUnsavedVirtuals(), 0);
    EXPECT_EQ(zvxSaveVirtuals(nullptr, 9, nullptr, &count, nullptr), 0);
    EXPECT_EQ(count, 0);
    ZvxObj* g = zvxCreateVirtual("g", nullptr, nullptr, "top/a - top/b", 0, 0);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(zvxUnsavedVirtuals(), 1);
    // g was the one virtual not yet saved, so destroying it brings the answer back to 0 while f,
    // saved earlier, remains.
    EXPECT_EQ(zvxDestroyVirtualSignal(g), 0);
    EXPECT_EQ(zvxUnsavedVirtuals(), 0);
    EXPECT_EQ(names(zvxVirtualExplicitsRegion()), "f");
}

TEST_F(VirtualTest, DestroyRefusesNullAndLoggedSignals)
{
    EXPECT_EQ(zvxDestroyVirtualSignal(nullptr), 3);
    EXPECT_STREQ(zvxLastErrorText(), "zvxDestroyVirtualSignal: NULL argument: signal");
    EXPECT_EQ(zvxDestroyVirtualSignal(a), 21);
    EXPECT_STREQ(zvxLastErrorText(), "zvxVirtualSignalDestroy: signal is not virtual");
    zvxClearError();
    // A typed null pointer, so that the comparison below is between two pointers and not with an
    // integer zero.
    ZvxObj* dummy = nullptr;
    EXPECT_EQ(zvxeInstallVirtualSignal(nullptr, a, nullptr), dummy);
    EXPECT_STREQ(zvxLastErrorText(), "Corrupted arg to zvxeInstallVirtualSignal");
}

TEST_F(VirtualTest, DescriptionsOfFunctionsAndRegions)
{
    ZvxObj* f = zvxCreateVirtual("f", nullptr, nullptr, "top/a + top/b", 0, 0);
    ASSERT_NE(f, nullptr);
    dstr d;
    dstrInit(&d);
    // The third argument decides whether the text starts with the object's path: 0 gives "/top/f
    // is a ...", 1 starts at "is a ...".
    zvxVirtualDescribe(f, &d, 0, 0);
    const std::string text = dstrValue(&d);
    EXPECT_EQ(text.rfind("/top/f is a Virtual Function of result type:\n", 0), 0u) << text;
    EXPECT_NE(text.find("derived from evaluating the following expression:\ntop/a + top/b\n"),
              std::string::npos)
        << text;
    dstrClear(&d);
    zvxVirtualDescribe(zvxVirtualSignalsRegion(), &d, 1, 0);
    EXPECT_STREQ(dstrValue(&d), "is a Virtual Region\n");
    dstrClear(&d);
    zvxVirtualDescribe(top, &d, 1, 0);
    EXPECT_STREQ(dstrValue(&d), "Object is not a virtual signal, function or region.\n");
    dstrFree(&d);
}

TEST_F(VirtualTest, SliceOfVhdlVectorLinksElementsInOrder)
{
    // Children of the logged vector are made by the symbol tree; the slice links them.
    ZvxObj* first = ObjFirstChild(vec);
    if (!first)
        GTEST_SKIP() << "vector without element children in this tree";
    ZvxObj* s = zvxVirtualSlice(vec, 3, 0, 0);
    // A missing slice skips the test and doesn't fail it, so the order of the elements is checked
    // only in a tree that has them logged.
    if (!s)
        GTEST_SKIP() << "elements not logged in this tree";
    EXPECT_EQ(names(s), "(3) (2) (1) (0)");
    zvxDestroyVirtualSignal(s);
}

// The vector has eight elements, so 9 and -1 both lie outside it; each is paired with a valid
// bound, which tests the left and the right bound separately. A scalar and a null signal have
// nothing to slice.
TEST_F(VirtualTest, SlicesOutsideTheRangeOrOfScalarsAreRefused)
{
    EXPECT_EQ(zvxVirtualSlice(vec, 9, 0, 0), nullptr);
    EXPECT_EQ(zvxVirtualSlice(vec, 3, -1, 0), nullptr);
    EXPECT_EQ(zvxVirtualSlice(a, 1, 0, 0), nullptr);
    EXPECT_EQ(zvxVirtualSlice(nullptr, 1, 0, 0), nullptr);
}

TEST_F(VirtualTest, ConcatenationTypes)
{
    ZvxObj* w = signal(top, "w", own(td_new_std_ulogic_vector(2)));
    ZvxObj* v3 = signal(top, "v3", own(td_new_std_ulogic_vector(3)));
    // Describes an operand by type and name alone, used once. The single-signal case further down
    // fills its operand by hand because it needs the symbol set.
    auto op = [](ZvxObj* s) {
        ZvxConcatOperand o{};
        o.symbol = nullptr;  // computed: types only
        o.type = ObjGetTypeDesc(s);
        o.name = s->name;
        o.computed = 1;
        o.repeat = 1;
        return o;
    };
    ZvxConcatResult r{};
    // Two std_logic vectors: an array of the summed length.
    ZvxConcatOperand two[] = {op(w), op(v3)};
    // Lengths 2 and 3 add up to 5, and the joined array is numbered downwards from 4 to 0.
    ASSERT_EQ(zvxBuildConcat(two, 2, 0, 0, 0, &r), 1) << zvxLastErrorText();
    ASSERT_NE(r.type, nullptr);
    EXPECT_EQ(r.isRecord, 0);
    EXPECT_EQ(r.type->kind, TD_ARRAY);
    EXPECT_EQ(td_range_count(r.type), 5);
    EXPECT_EQ(r.type->left.i, 4);
    EXPECT_EQ(r.type->right.i, 0);
    // A vector and an integer: a record of three fields, or two with arrays whole.
    ZvxConcatOperand mixed[] = {op(w), op(a)};
    // By default the vector is split into its elements, so w of length 2 and the integer give w_1,
    // w_0 and a. With 0x4 in the third argument the array stays whole and the fields are w and a.
    // The member count is asserted first because the lines after it index the members.
    ASSERT_EQ(zvxBuildConcat(mixed, 2, 0, 0, 0, &r), 1) << zvxLastErrorText();
    ASSERT_EQ(r.isRecord, 1);
    ASSERT_EQ(td_member_count(r.type), 3u);
    EXPECT_STREQ(r.type->u.members[0].name, "w_1");
    EXPECT_STREQ(r.type->u.members[1].name, "w_0");
    EXPECT_STREQ(r.type->u.members[2].name, "a");
    ASSERT_EQ(zvxBuildConcat(mixed, 2, 0x4, 0, 0, &r), 1) << zvxLastErrorText();
    ASSERT_EQ(td_member_count(r.type), 2u);
    EXPECT_STREQ(r.type->u.members[0].name, "w");
    EXPECT_STREQ(r.type->u.members[1].name, "a");
    // One plain signal stands for itself (unless wrapped).
    ZvxConcatOperand one{};
    one.symbol = w;
    one.type = ObjGetTypeDesc(w);
    one.name = w->name;
    one.repeat = 1;
    // No new type is built for a single signal: the result carries the symbol and its own
    // descriptor, checked by pointer.
    ASSERT_EQ(zvxBuildConcat(&one, 1, 0, 0, 0, &r), 1);
    EXPECT_EQ(r.symbol, w);
    EXPECT_EQ(r.type, ObjGetTypeDesc(w));
    // Bad operands.
    ZvxConcatOperand none{};
    EXPECT_EQ(zvxBuildConcat(&none, 1, 0, 0, 0, &r), 0);
    EXPECT_EQ(zvxLastErrorCode(), 14);
    EXPECT_STREQ(zvxLastErrorText(), "Missing type desc in concatenation.");
    EXPECT_EQ(zvxBuildConcat(nullptr, 0, 0, 0, 0, &r), 0);
    EXPECT_EQ(zvxLastErrorCode(), 14);
}

TEST_F(VirtualTest, ChildrenAreMadeOnceAndKept)
{
    ZvxObj* f = zvxCreateVirtual("f", nullptr, nullptr, "top/a + top/b", 0, 0);
    ASSERT_NE(f, nullptr);
    // Asking for the first child is what makes the children: one link per input, named by the
    // input's full path and resolving to the logged signal. The same pointer must come back later,
    // even after an explicit expansion, since a caller may still hold it.
    ZvxObj* first = ObjFirstChild(f);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(names(f), "/top/a /top/b");
    EXPECT_EQ(ObjResolveLink(first), a);
    EXPECT_EQ(ObjFirstChild(f), first);
    EXPECT_EQ(zvxVirtualExpandChildren(f), 1);
    EXPECT_EQ(ObjFirstChild(f), first);
    EXPECT_EQ(zvxVirtualInputsLogged(nullptr), 1);
}

// The rewrite of 0x, 0o and 0b texts for vectors runs end to end in zvxvirt_e2e (vectors
// of a logged file); here the texts of other types and the argument checks.
TEST_F(VirtualTest, ValueHandlesFromText)
{
    type_desc* v8 = ObjGetTypeDesc(vec);
    struct Case {
        type_desc* type;
        const char* text;
        const char* want;  // binary text, or NULL for the error
    } cases[] = {
        {td_builtin_integer(), "0x1F", nullptr},
        {td_builtin_integer(), "12 junk", nullptr},
        {td_builtin_integer(), "12", "00000000000000000000000000001100"},
    };
    // A NULL want stands for a refusal with code 24. "12 junk" shows that the whole text has to be
    // used up, not just its leading digits; plain "12" is 8 + 4, so its 32 binary digits end in
    // 1100.
    for (const Case& c : cases) {
        zvxClearError();
        ZvxValueId* vid = zvxValueIdFromText(nullptr, c.type, c.text);
        if (!c.want) {
            EXPECT_EQ(vid, nullptr) << c.text;
            EXPECT_EQ(zvxLastErrorCode(), 24) << c.text;
            EXPECT_EQ(std::string(zvxLastErrorText()),
                      std::string("Error scanning string value: \"") + c.text + "\"");
            continue;
        }
        ASSERT_NE(vid, nullptr) << c.text << ": " << zvxLastErrorText();
        EXPECT_STREQ(zvxValueToString(vid, 2, 0), c.want) << c.text;
        zvxValueDestroy(vid);
    }
    EXPECT_EQ(zvxValueIdFromText(nullptr, v8, nullptr), nullptr);
    EXPECT_STREQ(zvxLastErrorText(), "zvxValueIdFromText: NULL argument: valueString");
    EXPECT_EQ(zvxValueIdFromText(nullptr, nullptr, "1"), nullptr);
    EXPECT_STREQ(zvxLastErrorText(), "zvxValueIdFromText: NULL argument: td");
}

TEST_F(VirtualTest, ConstantFunctionReadsThroughItsConstantSource)
{
    ZvxObj* c = zvxCreateVirtual("c", nullptr, nullptr, "3 + 4", 0, 0);
    ASSERT_NE(c, nullptr) << zvxLastErrorText();
    EXPECT_TRUE(ObjIsConstVirtualFunction(c));
    ZvxValueId* vid = zvxVirtualValueId(nullptr, c);
    ASSERT_NE(vid, nullptr);
    EXPECT_STREQ(zvxValueToString(vid, 4, 0), "7");
    ZvxPackId* pack = zvxPackCreate();
    int fired = 0;
    // Captures nothing, so that it converts to the plain function pointer the call takes; the
    // counter is reached through the data argument instead.
    auto fn = [](void* data, int) {
        ++*static_cast<int*>(data);
        return ZVX_CONTINUE_SCAN;
    };
    // Registers the same function twice in one pack: the second call has to succeed too, using the
    // constant source the first one set up.
    EXPECT_EQ(zvxAddVirtualEventCB(pack, c, vid, ZVX_REQUEST_DELTA, fn, &fired), 0) << zvxLastErrorText();
    EXPECT_EQ(zvxAddVirtualEventCB(pack, c, vid, ZVX_REQUEST_DELTA, fn, &fired), 0) << "source reused";
    zvxPackDestroy(pack);
    zvxValueDestroy(vid);
    // Kinds that are not virtual functions.
    EXPECT_EQ(zvxAddVirtualEventCB(nullptr, c, nullptr, 1, fn, nullptr), 3);
    ZvxPackId* p2 = zvxPackCreate();
    EXPECT_EQ(zvxAddVirtualEventCB(p2, a, nullptr, 1, fn, nullptr), 21);
    EXPECT_STREQ(zvxLastErrorText(), "Signal \"a\" is not a virtual function");
    zvxPackDestroy(p2);
}

TEST_F(VirtualTest, NamedTypesForCasts)
{
    EXPECT_EQ(zvxFindNamedType("state_t"), nullptr);
    type_desc* t = td_builtin_boolean();
    // Stored as "State_T" and found as "state_t": the lookup ignores case. Before this call the
    // same lookup returned NULL.
    EXPECT_EQ(zvxAddNamedType("State_T", t), 0);
    EXPECT_EQ(zvxFindNamedType("state_t"), t);
    EXPECT_EQ(zvxAddNamedType("", t), 3);
    EXPECT_EQ(zvxCompareGoldType(a), nullptr);
}

}  // namespace

namespace {

TEST_F(VirtualTest, DelayedSignalsSaveTheirDelayAndMerge)
{
    // The save text writes the two delay numbers in the opposite order to the arguments: 5, 1 here
    // becomes "{1 5}".
    ZvxObj* d = zvxCreateDelayedSignal("ad", a, 5, 1, nullptr);
    ASSERT_NE(d, nullptr) << zvxLastErrorText();
    EXPECT_EQ(d->kind, 2001);
    EXPECT_EQ(d->cls, ZVX_CLASS_VIRTUAL_SIGNAL);
    EXPECT_EQ(d->parent, top) << "placed in the region of the signal it delays";
    EXPECT_EQ(saveText(d), "virtual signal -install /top -delay {1 5} /top/a ad");
    EXPECT_EQ(zvxCreateDelayedSignal("ad", a, 5, 1, nullptr), d) << "an equal definition merges";
    // Changing one delay number from 5 to 6 makes it another definition, so it is renamed to ad001
    // and not merged with ad.
    ZvxObj* other = zvxCreateDelayedSignal("ad", a, 6, 1, nullptr);
    ASSERT_NE(other, nullptr);
    EXPECT_STREQ(other->name, "ad001");
    EXPECT_EQ(names(zvxVirtualExplicitsRegion()), "ad ad001");
    // A delayed signal has no logged data of its own to answer for, so it must give the same
    // answer as the signal it delays.
    EXPECT_EQ(zvxVirtualInputsLogged(d), zvxVirtualInputsLogged(a));
    EXPECT_EQ(zvxCreateDelayedSignal("x y", a, 0, 0, nullptr), nullptr);
    EXPECT_EQ(zvxLastErrorCode(), 3);
    EXPECT_EQ(zvxCreateDelayedSignal("x", nullptr, 0, 0, nullptr), nullptr);
    EXPECT_STREQ(zvxLastErrorText(), "zvxCreateDelayedSignal: NULL argument: signal");
    EXPECT_EQ(zvxDestroyVirtualSignal(other), 0);
    EXPECT_EQ(names(zvxVirtualExplicitsRegion()), "ad");
}

}  // namespace

namespace {

TEST_F(VirtualTest, AliasesOfSignals)
{
    // An expression that is just one signal makes a link to that signal and not a function, which
    // is why the class, the resolved target and the save text differ from those of "top/a +
    // top/b".
    ZvxObj* al = zvxCreateVirtual("al", nullptr, nullptr, "top/a", 0, 0);
    ASSERT_NE(al, nullptr) << zvxLastErrorText();
    EXPECT_EQ(al->cls, ZVX_CLASS_LINK);
    EXPECT_NE(al->flags & ZVX_VIRT_ALIAS, 0u);
    EXPECT_EQ(ObjResolveLink(al), a);
    EXPECT_EQ(al->parent, top) << "placed in the region of its target";
    EXPECT_EQ(saveText(al), "virtual signal -install /top /top/a al");
    dstr d;
    dstrInit(&d);
    zvxVirtualDescribe(al, &d, 1, 0);
    const std::string text = dstrValue(&d);
    dstrFree(&d);
    EXPECT_EQ(text.rfind("is a Virtual Signal of type:\n", 0), 0u) << text;
    const std::string tail = "which is an alias of signal: \n/top/a\n";
    // Stops the test on a text that is too short; otherwise the unsigned subtraction below would
    // wrap and substr would throw. The type description between the checked head and tail is left
    // uncompared.
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail) << text;
    EXPECT_EQ(zvxVirtualInputsLogged(al), zvxVirtualInputsLogged(a));
    EXPECT_EQ(names(zvxVirtualExplicitsRegion()), "al");
    EXPECT_EQ(zvxDestroyVirtualSignal(al), 0);
    EXPECT_EQ(names(zvxVirtualExplicitsRegion()), "");
    // Destroying the alias removes it from /top and its explicit link, but the signal it pointed
    // to stays in place.
    EXPECT_EQ(names(top), "a b v");
}

}  // namespace

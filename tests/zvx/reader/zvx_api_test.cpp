// The reader calls without a file on disk: separators, errors, modes, descriptions and
// the iterators over a hand-built tree. Files written by the writer calls are read back in
// the zvxrt end-to-end test.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "types/td_ctypes.h"
#include "types/valtostr.h"
#include "zvx/reader/zvx_api.h"
#include "zvx/reader/zvx_pack.h"
#include "zvx/reader/zvx_wave_calls.h"
#include "zvx/reader/zvx_value_text.h"
#include "zvx/reader/zvx_values.h"
#include "zvx/reader/zvx_kind_class.h"
#include "zvx/format/zvx_list.h"
#include "zvx/format/zvx_pools.h"
#include "zvx_reader_fixture.h"

namespace {

// Types made with the constructors are released after the tree that refers to them.
class Api : public SymTree {
protected:
    // Filled by the tests with what td_new_array_of and td_new_slice_type return. Builtin types
    // and those from newType() must stay out of it, because TearDown calls td_free on each entry.
    std::vector<type_desc*> owned;
    void TearDown() override
    {
        SymTree::TearDown();
        for (type_desc* t : owned)
            td_free(t);
    }
};

// Both refusals return NULL and leave the separator alone: two characters give code 15, an empty
// string gives code 3. The check after "::" still reads ":".
TEST_F(Api, DatasetSeparatorTakesOneCharacterOnly)
{
    EXPECT_STREQ(zvxGetDatasetSeparator(), ":");
    EXPECT_EQ(zvxSetDatasetSeparator("::"), nullptr);
    EXPECT_EQ(zvxErrorNumber(), 15);
    EXPECT_STREQ(zvxErrorMessage(), "zvxFileHeader: Dataset separator must be exactly one character.\n");
    EXPECT_STREQ(zvxGetDatasetSeparator(), ":");
    EXPECT_EQ(zvxSetDatasetSeparator(""), nullptr);
    EXPECT_EQ(zvxErrorNumber(), 3);
    EXPECT_STREQ(zvxErrorMessage(), "zvxFileHeader: NULL or empty string argument: divider");
    // The second setter writes the same state, which is why the getter answers "@" next. The path
    // separator is separate and stays "/".
    EXPECT_STREQ(zvxSetDatasetDivider("@"), "@");
    EXPECT_STREQ(zvxGetDatasetSeparator(), "@");
    EXPECT_STREQ(zvxPathSeparator(), "/");
}

// An error is recorded first so that the clear has something to remove, and text starts as "junk"
// so that an untouched buffer would show. After the clear, code and text must both be written, as
// 0 and "".
TEST_F(Api, LastErrorAfterAClear)
{
    zvxReportError(21, "something");
    zvxClearError();
    EXPECT_EQ(zvxErrorNumber(), 0);
    EXPECT_STREQ(zvxErrorMessage(), "");
    int code = -1;
    char text[64] = "junk";
    EXPECT_EQ(zvxGetLastError(&code, text), 0);
    EXPECT_EQ(code, 0);
    EXPECT_STREQ(text, "");
    // A NULL output is itself an error: the call returns 3 and records it, so the message read
    // next names the missing argument.
    EXPECT_EQ(zvxGetLastError(nullptr, text), 3);
    EXPECT_STREQ(zvxErrorMessage(), "zvxReadDataAtInstant: NULL argument: errorNum");
    EXPECT_EQ(zvxGetLastError(&code, nullptr), 3);
    EXPECT_STREQ(zvxErrorMessage(), "zvxReadDataAtInstant: NULL argument: errorMsg");
}

// The path does not exist, so each code in the table shows a refusal made before the file is
// looked at. The fixture's own file already holds the name "sym", which the rows for a name in use
// depend on.
TEST_F(Api, OpenModeChecks)
{
    struct Case {
        const char* name;
        int mode;
        int code;
        const char* text;
    };
    const Case cases[] = {
        {"fresh", 3, 16, "zvxFileOpen: Illegal file mode 3\n"},
        {"fresh", 5, 16, "zvxFileOpen: Illegal file mode 5\n"},
        // Mode 1 lets a name in use pass the name check, and then fails on the mode.
        {"sym", 1, 16, "zvxFileOpen: Illegal file mode 1\n"},
        {"sym", 2, 19, "zvxFileOpen: Logical name sym already in use by <NULL>\n"},
        {"", 2, 3, "zvxFileOpen: NULL or empty string argument: logical_name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " mode " + std::to_string(c.mode));
        EXPECT_EQ(zvxFileOpenMode3("/nonexistent.zvx", c.name, c.mode), nullptr);
        EXPECT_EQ(zvxErrorNumber(), c.code);
        EXPECT_STREQ(zvxErrorMessage(), c.text);
    }
    EXPECT_EQ(zvxFileOpen(nullptr, "x"), nullptr);
    EXPECT_STREQ(zvxErrorMessage(), "zvxPackReset: NULL or empty string argument: filename");
    EXPECT_EQ(zvxFileOpen("/nonexistent.zvx", "sym"), nullptr);
    EXPECT_EQ(zvxErrorNumber(), 19);
    // A refused open leaves the list as it was.
    EXPECT_EQ(zvxViewableFileCount(), 1);
    // "other" is free, so the name check passes and the missing file is what fails: code 4 instead
    // of 19. The count staying at 1 shows that a failed open leaves no record in the list.
    EXPECT_EQ(zvxFileOpen("/nonexistent.zvx", "other"), nullptr);
    EXPECT_EQ(zvxErrorNumber(), 4);
    EXPECT_EQ(zvxViewableFileCount(), 1);
}

TEST_F(Api, FileNamesAndModes)
{
    EXPECT_EQ(zvxFileIsOpen(file), 1);
    EXPECT_EQ(zvxFileGetMode(file), 2);
    EXPECT_STREQ(zvxFileGetLogicalName(file), "sym");
    // Renaming has a side effect: the name "edit" goes with the ZVX_FILE_EDIT flag. Lookup follows
    // the rename at once, so "edit" finds the file and "sym" no longer does.
    EXPECT_STREQ(zvxFileSetLogicalName(file, "edit"), "edit");
    EXPECT_TRUE(file->flags & ZVX_FILE_EDIT);
    EXPECT_EQ(zvxFileFindByName("edit"), file);
    EXPECT_EQ(zvxFileFindByName("sym"), nullptr);
    EXPECT_EQ(zvxFileSetLogicalName(file, ""), nullptr);
    EXPECT_EQ(zvxErrorNumber(), 3);
    EXPECT_EQ(zvxFileGetPath(nullptr), nullptr);
    EXPECT_STREQ(zvxErrorMessage(), "zvxFileHeader: NULL argument: fileId");
    EXPECT_EQ(zvxFileIsMode2(file), 1);
    // The symbol calls answer for the file the symbol belongs to, so root reports mode 2 just as
    // the file does.
    EXPECT_EQ(zvxSymIsMode2(root), 1);
    EXPECT_EQ(zvxSymIsMode8(root), 0);
    EXPECT_EQ(zvxSymFileMode(root), 2);

    // A record that is not open is left alone by the close.
    ZvxFile* loose = zvxiFileCreate("loose", 2);
    // The record is created with mode 2 but reports mode 0, since the mode counts only while a
    // file is open. The close returns 0 without freeing the record, so its name can still be read
    // and zvxiFileDestroy has to release it.
    ASSERT_NE(loose, nullptr);
    EXPECT_EQ(zvxFileIsOpen(loose), 0);
    EXPECT_EQ(zvxFileGetMode(loose), 0);
    EXPECT_EQ(zvxFileClose(loose), 0);
    EXPECT_STREQ(loose->logicalName, "loose");
    zvxiFileDestroy(loose);
    EXPECT_EQ(zvxFileClose(nullptr), 3);
    EXPECT_STREQ(zvxErrorMessage(), "zvxFileClose: NULL argument: fileId");
}

TEST_F(Api, DescriptionTexts)
{
    EXPECT_STREQ(zvxFileFormatVersionText(172), "17.20");
    EXPECT_STREQ(zvxPlatformName(5), "Win32");
    EXPECT_STREQ(zvxPlatformName(6), "Linux");
    // The low seven bits of 0x85 are 5, a known platform. "Unknown" shows that the whole number is
    // compared and the high bit is not masked off.
    EXPECT_STREQ(zvxPlatformName(0x85), "Unknown");
    EXPECT_STREQ(zvxPlatformName(-1), "Unknown");
    EXPECT_STREQ(zvxProductText(7, nullptr), "");
    const std::string p75 = zvxProductText(75, nullptr);
    // rfind with position 0 can match only at the start, so this is a prefix test and leaves the
    // rest of the text open.
    EXPECT_EQ(p75.rfind("Tessarin ", 0), 0u);
    EXPECT_EQ(std::string(zvxProductText(75, "x")), p75 + " x");
    char buf[32];
    // INT64_MIN has no positive counterpart in 64 bits, so a conversion that simply negates the
    // number would overflow. The text takes 20 characters and a terminator, which fits buf.
    EXPECT_STREQ(zvxInt64ToText(buf, INT64_MIN), "-9223372036854775808");

    // A version-10 record: no version texts, release and platform unknown.
    file->version = 10;
    // Product, platform and marker are set once and stay the same for both zvxFileInfo calls. Only
    // the version changes, from 10 to 172, so it alone decides whether the texts are filled in.
    file->product = 100;
    file->platform = 5;
    file->marker = 0x1076;
    ZvxFileInfo info;
    ASSERT_EQ(zvxFileInfo(file, &info), 0);
    EXPECT_STREQ(info.apiVersion, "1.10");
    EXPECT_STREQ(info.formatVersion, "");
    EXPECT_STREQ(info.productText, "");
    EXPECT_STREQ(info.releaseText, "unknown");
    EXPECT_STREQ(info.platform, "unknown");
    EXPECT_EQ(info.indexed, 0);
    EXPECT_EQ(info.headerMagic, 0x1076);
    file->version = 172;
    ASSERT_EQ(zvxFileInfo(file, &info), 0);
    EXPECT_STREQ(info.formatVersion, "17.20");
    EXPECT_STREQ(info.platform, "Win32");
    EXPECT_EQ(std::string(info.productText).rfind("Tessarin ", 0), 0u);
    EXPECT_EQ(zvxFileInfo(file, nullptr), 3);
    EXPECT_STREQ(zvxErrorMessage(), "zvxFileInfo: NULL argument: buf");

    // Puts the diagnostic counter back to its start, so that the first text begins with "DIAG 1|"
    // whatever ran earlier in the same process.
    zvxApiStateReset();
    file->version = 40;
    std::string diag = zvxFileDiagText(file);
    EXPECT_EQ(diag.rfind("DIAG 1|", 0), 0u);
    diag = zvxFileDiagText(file);
    EXPECT_NE(diag.find("DIAG 4|"), std::string::npos);  // the counter is never reset
}

TEST_F(Api, IteratorsRewindAfterTheirEnd)
{
    ZvxObj* top = region(root, "top", 1010);
    ZvxObj* a = signal(top, "a", td_builtin_std_logic());
    ZvxObj* b = signal(top, "b", td_builtin_std_logic());
    // The process is made on its own and becomes a child of top only through ObjAppendChild. Being
    // appended last, it is also the last one the iterator gives.
    ZvxObj* p = ObjNewProcess(file, "p", 0);
    ObjAppendChild(top, p);
    // Filters combine by OR into one 64-bit mask, which the calls take as two 32-bit halves, low
    // half first.
    const uint64_t mask = zvxKindMaskFromAnyName("AllSignalsVars") | zvxKindMaskFromAnyName("AllProcesses");
    ZvxIterator* it = zvxSymChildren64(top, static_cast<uint32_t>(mask), static_cast<uint32_t>(mask >> 32));
    ASSERT_NE(it, nullptr);
    EXPECT_EQ(zvxIteratorCount(it), 3);
    EXPECT_EQ(zvxIterate(it), a);  // counting did not move the cursor
    EXPECT_EQ(zvxIterate(it), b);
    EXPECT_EQ(zvxIterate(it), p);
    EXPECT_EQ(zvxIterate(it), nullptr);
    // The NULL is given once and also rewinds, so the next call starts over at a. A loop must
    // therefore stop at the first NULL; calling on would go round the children again.
    EXPECT_EQ(zvxIterate(it), a);
    // The cursor stands after a here, so without the reset the next call would give b.
    EXPECT_EQ(zvxIteratorReset(it), 0);
    EXPECT_EQ(zvxIterate(it), a);
    zvxIteratorDestroy(it);

    // Signals only: no process.
    const uint64_t sigs = zvxKindMaskFromAnyName("AllSignalsVars");
    it = zvxSymChildren64(top, static_cast<uint32_t>(sigs), static_cast<uint32_t>(sigs >> 32));
    ASSERT_NE(it, nullptr);
    EXPECT_EQ(zvxIteratorCount(it), 2);
    zvxIteratorDestroy(it);

    it = zvxSymProcesses(top);
    ASSERT_NE(it, nullptr);
    EXPECT_EQ(zvxIterate(it), p);
    EXPECT_EQ(zvxIterate(it), nullptr);
    zvxIteratorDestroy(it);

    // The walk starts at the symbol passed in and goes forward: b itself is given, a lies before
    // it and is left out, and p is dropped by the mask.
    it = zvxSymSiblings(b, static_cast<uint32_t>(sigs), static_cast<uint32_t>(sigs >> 32));
    ASSERT_NE(it, nullptr);
    EXPECT_EQ(zvxIterate(it), b);
    EXPECT_EQ(zvxIterate(it), nullptr);
    zvxIteratorDestroy(it);

    // No child in the filter, a value symbol without elements, NULL: no iterator.
    EXPECT_EQ(zvxSymChildren64(top, 0, 0), nullptr);
    EXPECT_EQ(zvxSymChildren64(a, 0xffffffffu, 0xffffffffu), nullptr);
    // root has only the region top as its child. The process one level down is not found, so the
    // search does not descend.
    EXPECT_EQ(zvxSymProcesses(root), nullptr);
    EXPECT_EQ(zvxIteratorReset(nullptr), 3);
    EXPECT_STREQ(zvxErrorMessage(), "zvxIteratorReset: NULL argument: iterId");
    // The 3 is the error code for a NULL argument, not a count of three.
    EXPECT_EQ(zvxIteratorCount(nullptr), 3);
}

// A search that answers every symbol named like the pattern under the context.
int findByName(ZvxSearchList* list, ZvxObj* context, const char** cursor, const char*, int, int, uint32_t,
               uint32_t, uint32_t, int)
{
    // The list may already hold hits when the call comes, so the result tells whether this call
    // added any, not whether the list is non-empty.
    const int before = list->count;
    for (ZvxObj* c = ObjFirstChild(context); c; c = c->next) {
        if (std::strcmp(c->name, *cursor) != 0)
            continue;
        // The append takes the current tail and returns the new cell, which becomes the tail. The
        // head is set only on the first hit, so the cells keep the order of the children.
        list->last = zvxListAppend(list->last, c, nullptr);
        if (!list->first)
            list->first = list->last;
        ++list->count;
    }
    *cursor += std::strlen(*cursor);
    return list->count > before ? 1 : 0;
}

TEST_F(Api, PatternIteratorsGoThroughTheSearch)
{
    ZvxObj* top = region(root, "top", 1010);
    ZvxObj* a = signal(top, "a", td_builtin_std_logic());
    signal(top, "b", td_builtin_std_logic());
    // Without a search nothing matches.
    EXPECT_EQ(zvxIteratorCreateByPattern("a", top, ~0u, ~0u, 15, 0), nullptr);
    EXPECT_EQ(zvxLookupPath(file, top, "a", nullptr), nullptr);

    *zvxFindObjectsSeam() = findByName;
    ZvxIterator* it = zvxIteratorCreateByPattern("a  ", top, ~0u, ~0u, 15, 0);
    ASSERT_NE(it, nullptr);
    EXPECT_EQ(zvxIteratorCount(it), 1);
    EXPECT_EQ(zvxIterate(it), a);
    EXPECT_EQ(zvxIterate(it), nullptr);
    EXPECT_EQ(zvxIterate(it), a);
    zvxIteratorDestroy(it);
    EXPECT_EQ(zvxFindByPath("a", top, file), a);

    // The untyped search entry trims the name before it searches.
    ZvxSearchList hits{};
    // The list must start zeroed, since findByName reads its count, first and last. The caller
    // owns the cells afterwards and frees them; the symbols they point to belong to the tree,
    // hence no free function for the contents.
    EXPECT_EQ(zvxSearchPaths(&hits, top, "a   ", nullptr, -1, 0, 15, ~0u, ~0u, 0), 1);
    EXPECT_EQ(hits.count, 1);
    zvxListFreeAll(
        hits.first, [](void* c) { zvxDynDefaultAllocator()->free(c); }, nullptr);
    EXPECT_EQ(zvxSearchPaths(nullptr, top, "a", nullptr, -1, 0, 15, ~0u, ~0u, 0), 0);

    // A virtual interface finds its instance by the path its type keeps, once.
    type_desc& vi = newType();
    vi.kind = TD_VINTERFACE;
    vi.size = 4;
    vi.u.p = const_cast<char*>("b");
    ZvxObj* v = signal(top, "vif", &vi);
    void* savedContext = file->currentContext;
    // The type keeps only the relative path "b", which is resolved from the file's current
    // context. The old context is saved and put back, because it is state of the whole file.
    file->currentContext = top;
    ZvxObj* b = ObjFindChild(top, "b");
    EXPECT_EQ(ObjVirtualInterfaceRegion(v), b);
    vi.u.p = const_cast<char*>("nothing");
    EXPECT_EQ(ObjVirtualInterfaceRegion(v), b);  // kept in the type
    EXPECT_EQ(ObjVirtualInterfaceRegion(a), nullptr);
    file->currentContext = savedContext;

    const char* patterns[] = {"a", "b"};
    int found = 0;
    ZvxListCell* list = zvxFindSymbolsByPatterns(top, 2, patterns, 0, 15, ~0u, ~0u, &found);
    EXPECT_EQ(found, 2);
    zvxListFreeAll(
        list, [](void* c) { zvxDynDefaultAllocator()->free(c); }, nullptr);
    // One pattern without a match makes the whole call return NULL, even though "a" alone would be
    // found.
    const char* missing[] = {"a", "zz"};
    EXPECT_EQ(zvxFindSymbolsByPatterns(top, 2, missing, 0, 15, ~0u, ~0u, &found), nullptr);
    *zvxFindObjectsSeam() = nullptr;
}

}  // namespace

namespace {

TEST_F(Api, ValueTextSpecialCasesAndRadixMap)
{
    ZvxValueDesc vd{};
    ZvxValueId vid{};
    // The checks come in stages: no handle or no descriptor gives NULL, a descriptor without a
    // buffer gives "<null-value>", and a buffer whose descriptor has no type yet gives
    // "<no-events>".
    EXPECT_EQ(zvxiValueToString(nullptr, 0, 0), nullptr);
    EXPECT_EQ(zvxiValueToString(&vid, 0, 0), nullptr);  // no descriptor
    vid.valueDesc = &vd;
    EXPECT_STREQ(zvxiValueToString(&vid, 0, 0), "<null-value>");
    int32_t word = 0;
    vid.buffer = &word;
    EXPECT_STREQ(zvxiValueToString(&vid, 0, 0), "<no-events>");

    vd.td = td_builtin_integer();
    word = -5;
    EXPECT_STREQ(zvxValueToString(&vid, 4, 0), "-5");
    word = 10;
    // zvxValueToString has its own radix numbers and maps them to the RADIX_ constants: 4 gives
    // decimal, 5 hexadecimal and 2 binary.
    EXPECT_STREQ(zvxValueToString(&vid, 5, 0), zvxiValueToString(&vid, RADIX_HEX, 0));
    EXPECT_STREQ(zvxValueToString(&vid, 2, 0), zvxiValueToString(&vid, RADIX_BINARY, 0));

    // The text search compares the whole default-radix text; handles of several values
    // cannot be compared.
    // the descriptor's radix (the default in force when it was made)
    EXPECT_EQ(zvxValueIdTextEquals(&vid, zvxiValueToString(&vid, RADIX_DEFAULT, 0)), 1);
    // With the radix set to decimal the value's text is "10". The next check passes "1" to show
    // that a prefix does not count as equal.
    vd.radix = RADIX_DECIMAL;
    EXPECT_EQ(zvxValueIdTextEquals(&vid, "10"), 1);
    EXPECT_EQ(zvxValueIdTextEquals(&vid, "1"), 0);
    EXPECT_EQ(zvxValueIdTextEquals(&vid, nullptr), 0);
    vid.valueCount = 2;
    // The result has three states. As -1 is also nonzero, a caller has to test for 1 and not just
    // for true.
    EXPECT_EQ(zvxValueIdTextEquals(&vid, "10"), -1);
    vid.valueCount = 0;
    vd.radix = 0;

    // A 2-byte C integer is read unsigned from its two bytes.
    type_desc& c16 = newType();
    // Works on a copy, because the builtin descriptor is shared and must not be changed.
    c16 = *td_builtin_integer();
    c16.kind = TD_INTEGER;
    c16.size = 2;
    c16.flags = TDF_VALID | TDF_C_TYPE;
    vd.td = &c16;
    // Read as two unsigned bytes, 0xff 0xff is 65535; a signed read would give -1. The 0x12 and
    // 0x34 behind them would change the number if four bytes were read.
    unsigned char bytes[4] = {0xff, 0xff, 0x12, 0x34};
    vid.buffer = bytes;
    EXPECT_STREQ(zvxiValueToString(&vid, RADIX_DECIMAL, 0), "65535");

    char buf[16];
    EXPECT_STREQ(zvxEvalErrorText(buf, 14), "EvalError");
    EXPECT_STREQ(zvxEvalErrorText(buf, 3), "Error-3");
    EXPECT_EQ(zvxValueTextLimit(), 2147483647);
    // The option lowers the limit from 2147483647 to 30025 for the whole process, so the state is
    // reset afterwards for the tests that follow.
    zvxSetValueTextLimitOption(1);
    EXPECT_EQ(zvxValueTextLimit(), 30025);
    zvxValueTextStateReset();
}

TEST_F(Api, DescendingSliceReadsItsElementsInReverse)
{
    type_desc* arr = td_new_array_of(td_builtin_integer(), 0, 9);
    ASSERT_NE(arr, nullptr);
    owned.push_back(arr);
    ZvxObj* a = signal(root, "a", arr);
    ASSERT_NE(a, nullptr);
    int32_t values[10];
    // Each value is 100 plus its index, so the position of "105" or "102" in a text tells where
    // that element was printed.
    for (int i = 0; i < 10; ++i)
        values[i] = 100 + i;
    type_desc* up = td_new_slice_type(arr, 2, 5, 0);
    ASSERT_NE(up, nullptr);
    owned.push_back(up);
    type_desc* down = &newType();
    *down = *up;
    // down starts as a shallow copy of the slice 2 to 5. Only the direction and the left and right
    // bounds are turned round; low and high stay 2 and 5. The expected order is 105, 104, 103,
    // 102.
    down->dir = -1;
    down->left.i = 5;
    down->right.i = 2;
    const char* dt = zvxArraySliceText(a, values, down, RADIX_DECIMAL, 0);
    ASSERT_NE(dt, nullptr);
    const std::string d = dt;
    EXPECT_NE(d.find("105"), std::string::npos);
    EXPECT_LT(d.find("105"), d.find("104"));
    EXPECT_LT(d.find("103"), d.find("102"));
    const std::string u = zvxArraySliceText(a, values, up, RADIX_DECIMAL, 0);
    EXPECT_LT(u.find("102"), u.find("105"));
    type_desc* outside = &newType();
    *outside = *up;
    // Elements 8 to 12 run past the array's last index, 9. The call refuses the whole slice and
    // does not print the part that exists.
    outside->left.i = outside->low.i = 8;
    outside->right.i = outside->high.i = 12;
    EXPECT_EQ(zvxArraySliceText(a, values, outside, RADIX_DECIMAL, 0), nullptr);
    EXPECT_EQ(zvxArraySliceText(nullptr, values, up, RADIX_DECIMAL, 0), nullptr);
}

}  // namespace

namespace {

TEST_F(Api, PackArgumentChecks)
{
    // Destroying NULL is accepted silently and records no error, whereas resetting NULL is refused
    // with code 3.
    EXPECT_EQ(zvxPackDestroy(nullptr), 0);
    EXPECT_EQ(zvxErrorNumber(), 0);
    EXPECT_EQ(zvxPackReset(nullptr), 3);
    EXPECT_STREQ(zvxErrorMessage(), "zvxPackReset: NULL argument: packId");
    ZvxPackId* pack = zvxPackCreate();
    ASSERT_NE(pack, nullptr);
    EXPECT_EQ(pack->magic, ZVX_PACK_MAGIC);
    int calls = 0;
    // The lambda captures nothing, so it can be passed as a plain function pointer; the counter
    // travels through the data argument instead.
    auto count = [](void* d, uint32_t, uint32_t, int32_t) -> int {
        ++*static_cast<int*>(d);
        return 0;
    };
    // A start after the end is refused before anything is read.
    EXPECT_EQ(zvxReadOverRange64(pack, 20, 0, 10, 0, count, nullptr, &calls), 22);
    EXPECT_STREQ(zvxErrorMessage(), "zvxReadDataOverRange: time range is negative or null.\n");
    EXPECT_EQ(calls, 0);
    int64_t t = -1;
    EXPECT_EQ(zvxPackGetTime(pack, nullptr), 3);
    EXPECT_STREQ(zvxErrorMessage(), "zvxReadDataAtInstant: NULL argument: zvx_time");
    EXPECT_EQ(zvxPackGetTime(pack, &t), 0);
    EXPECT_EQ(zvxPackReadsSummary(pack), 0);
    EXPECT_EQ(zvxPackReset(pack), 0);
    EXPECT_EQ(pack->timeList.head, nullptr);  // registrations go with a reset

    ZvxObj* a = signal(root, "a", td_builtin_std_logic());
    EXPECT_EQ(zvxAddSignalEventCB(nullptr, a, nullptr, 0, nullptr, nullptr), 3);
    // The plain signal call reports its NULL pack under the name of the delayed one, so the
    // message does not name the function that was called.
    EXPECT_STREQ(zvxErrorMessage(), "zvxAddDelayedSignalEventCB: NULL argument: packId");
    EXPECT_EQ(zvxPackDestroy(pack), 0);
}

TEST_F(Api, NamesAndTimeComparison)
{
    EXPECT_STREQ(zvxScanReasonName(8), "ZVX_UNKNOWN");
    EXPECT_STREQ(zvxScanReasonName(10), "ZVX_DNE");
    EXPECT_STREQ(zvxScanResultName(2), "ZVX_ABORT_SCAN");
    EXPECT_STREQ(zvxRequestName(4), "ZVX_REQUEST_CONDITIONAL");
    struct Case {
        int64_t t1;
        int32_t d1;
        int64_t t2;
        int32_t d2;
        int want;
    };
    // The result is the sign of the second instant minus the first, the reverse of strcmp: 5
    // against 6 gives 1. Deltas count only at equal times, and 0x7fffffff as the second delta
    // matches the first one's 3. In the last row a comparison that lost the high word would see 1
    // against 2^33 and give -1.
    const Case cases[] = {
        {5, 0, 6, 0, 1},
        {6, 0, 5, 0, -1},
        {5, 3, 5, 3, 0},
        {5, 3, 5, 0x7fffffff, 0},
        {5, 3, 5, 1, -1},
        {5, 3, 5, 4, 1},
        {int64_t{1} << 33, 0, (int64_t{1} << 33) + 1, 0, 1},
    };
    for (const Case& c : cases) {
        const auto u = static_cast<uint64_t>(c.t2);
        EXPECT_EQ(zvxTimeCompare(c.t1, c.d1, static_cast<uint32_t>(u), static_cast<uint32_t>(u >> 32), c.d2),
                  c.want)
            << c.t1 << ":" << c.d1 << " vs " << c.t2 << ":" << c.d2;
    }
}

}  // namespace

namespace {

// Passed to onWave as its data pointer. The pack and the value handle are borrowed from the test,
// which destroys them after the read.
struct WaveSeen {
    ZvxPackId* pack;
    ZvxValueId* vid;
    std::vector<std::string> lines;
};

int onWave(void* data, int reason)
{
    auto* w = static_cast<WaveSeen*>(data);
    int64_t t = 0;
    zvxPackGetTime(w->pack, &t);
    int32_t v = 0;
    // Copies the value as a 32-bit integer, which fits because the handle was made for the builtin
    // integer type. Each line reads reason@time=value.
    std::memcpy(&v, w->vid->buffer, sizeof v);
    w->lines.push_back(std::to_string(reason) + "@" + std::to_string(t) + "=" + std::to_string(v));
    return ZVX_CONTINUE_SCAN;
}

TEST_F(Api, WaveStreamsDeliverTheirEvents)
{
    EXPECT_EQ(zvxWaveIsValid(nullptr), 3);
    EXPECT_EQ(zvxWaveAppendInt(nullptr, 0, 0, 1, 0, nullptr), 3);
    EXPECT_STREQ(zvxErrorMessage(), "zvxReadDataAtInstant: NULL argument: wave");
    ZvxStream* stream = zvxStreamCreate();
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(zvxStreamAddWave(stream, nullptr), nullptr);
    ZvxWave* wave = zvxStreamAddWave(stream, td_builtin_integer());
    ASSERT_NE(wave, nullptr);
    EXPECT_EQ(zvxWaveIsValid(wave), 0);
    EXPECT_EQ(zvxWaveAppendInt(wave, 0, 0, 7, 0, nullptr), 0);
    EXPECT_EQ(zvxWaveAppendInt(wave, 5, 0, 8, 0, nullptr), 0);
    EXPECT_EQ(zvxWaveAppendInt(wave, 10, 0, 9, 0, nullptr), 0);
    // Events must be appended in time order. Time 4 after time 10 is refused with code 24, and the
    // wave keeps its three events, as the expected lines show.
    EXPECT_EQ(zvxWaveAppendInt(wave, 4, 0, 1, 0, nullptr), 24);  // out of order: refused

    ZvxPackId* pack = zvxPackCreate();
    ZvxValueId* vid = zvxValueTypedCreate(td_builtin_integer());
    ASSERT_TRUE(pack && vid);
    WaveSeen seen{pack, vid, {}};
    // Request 5 is refused with code 13 and registers nothing; otherwise each event would show up
    // twice in the lines.
    EXPECT_EQ(zvxAppendDelayedWaveEventCB(pack, wave, vid, 5, onWave, &seen, nullptr, 0), 13);
    ZvxCallback* cb = nullptr;
    ASSERT_EQ(zvxAppendDelayedWaveEventCB(pack, wave, vid, ZVX_REQUEST_IMMEDIATE, onWave, &seen, &cb, 0), 0);
    EXPECT_EQ(zvxReadOverRange64(pack, 3, 0, 20, 0, nullptr, nullptr, nullptr), 0);
    // The range 3 to 20 starts between events, so the first call comes at 3 with reason 1 and the
    // value 7 set at time 0. The changes at 5 and 10 come with reason 3, and the end at 20 comes
    // with reason 2 and repeats the last value, 9.
    const std::vector<std::string> want = {"1@3=7", "3@5=8", "3@10=9", "2@20=9"};
    EXPECT_EQ(seen.lines, want);
    EXPECT_EQ(zvxPackReleaseStreams(pack), 0);
    zvxPackDestroy(pack);
    zvxValueDestroy(vid);
    EXPECT_EQ(zvxStreamRelease(nullptr), 3);
    EXPECT_EQ(zvxStreamRelease(stream), 0);  // the creator's reference
}

}  // namespace

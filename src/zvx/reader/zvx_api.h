// The public calls of the waveform-log reader: opening, closing and describing log files,
// the library's last error, and iteration over a dataset's symbols.
//
// A reader calls zvxInit once, zvxFileOpen per file, walks the symbols (iterators, path
// lookup), reads values over time through a pack, and closes the file with zvxFileClose.
// Calls that return a status answer 0 or the recorded error code; calls that return a
// handle or a text answer NULL and record the code (zvx/format/zvx_error.h).
#pragma once

#include <cstdint>

#include "zvx/format/zvx_file_format.h"  // ZVX_FILEMODE_*

struct ZvxFile;
struct ZvxObj;
struct ZvxListCell;
struct elab_cb;
struct dstr;

/// The information block of an open file. Fields keep the widths and the order of the
/// block that programs exchange (no padding between them).
#pragma pack(push, 2)
struct ZvxFileInfo {
    int64_t endTime;
    int32_t endDelta;
    int32_t archiveCount;
    int32_t resolution;
    char apiVersion[16];
    char formatVersion[16];
    char productText[128];
    int32_t creationTime;
    int32_t compressed;
    char releaseText[16];
    char platform[16];
    int64_t startTime;
    int32_t startDelta;
    int32_t indexed;
    uint16_t headerMagic;
};
#pragma pack(pop)
static_assert(sizeof(ZvxFileInfo) == 238, "information block layout");

/// Iterator over symbols (kinds 1 to 6: pattern matches, children, children by port mode,
/// elements, siblings, processes).
struct ZvxIterator {
    uint8_t kind;
    void* cursor;  // next item: a symbol, or for kind 1 a list cell
    ZvxObj* start;
    uint32_t portMask;  // kind 3; 15 means any port mode
    uint32_t filterLow;
    uint32_t filterHigh;
    ZvxListCell* results;  // kind 1, owned
    int32_t count;         // -1 until known
};

extern "C" {

// ---- Opening and closing ---------------------------------------------------------------

ZvxFile* zvxFileOpen(const char* path, const char* logicalName);
ZvxFile* zvxFileOpenView(const char* path, const char* logicalName, int mode, elab_cb* options);
ZvxFile* zvxFileOpenMode(const char* path, const char* logicalName, int mode, elab_cb* options);
ZvxFile* zvxFileOpenMode3(const char* path, const char* logicalName, int mode);
ZvxFile* zvxFileOpenLite(const char* path, const char* logicalName, elab_cb* options);
ZvxFile* zvxFileOpenMonitor(const char* path, const char* logicalName, int flags);
int zvxFileClose(ZvxFile* file);

// ---- Datasets and names ----------------------------------------------------------------

int zvxFileIsOpen(ZvxFile* file);
int zvxFileGetMode(ZvxFile* file);
const char* zvxFileGetPath(ZvxFile* file);
const char* zvxFileGetLogicalName(ZvxFile* file);
const char* zvxFileSetLogicalName(ZvxFile* file, const char* name);
int zvxViewableFileCount();
const char* zvxGetDatasetSeparator();
const char* zvxSetDatasetSeparator(const char* text);
const char* zvxSetDatasetDivider(const char* text);
const char* zvxPathSeparator();
const char* zvxHierarchySeparator();

// ---- Attributes ------------------------------------------------------------------------

int zvxFileResolution(ZvxFile* file, int* out);
int zvxFileNumArchives(ZvxFile* file, int* out);
int zvxFileNumTypes(ZvxFile* file, int* out);
int zvxFileNumSourceFiles(ZvxFile* file, int* out);
int zvxFileEndTime(ZvxFile* file, int64_t* out);
int zvxFileEndDelta(ZvxFile* file, int* out);
int zvxFileVersion(ZvxFile* file);
intptr_t zvxFileGetTopContext(ZvxFile* file);
ZvxObj* zvxFileGetTopRegion(ZvxFile* file);
ZvxObj* zvxFileGetCurrentContext(ZvxFile* file);
ZvxObj* zvxFileSetCurrentContext(ZvxObj* symbol);

// ---- Descriptions ----------------------------------------------------------------------

int zvxFileInfo(ZvxFile* file, ZvxFileInfo* out);
int zvxFileInfoByPath(const char* path, ZvxFileInfo* out);
const char* zvxFileDiagText(ZvxFile* file);
const char* zvxFileFormatVersionText(int version);
const char* zvxProductText(int productNumber, const char* extra);
const char* zvxPlatformName(int code);
char* zvxInt64ToText(char* buffer, int64_t value);
int zvxFileSetCacheSize(ZvxFile* file, int megabytes);

// ---- Symbols and files -----------------------------------------------------------------

int zvxSymFileMode(ZvxObj* symbol);
int zvxIsReaderFile(ZvxFile* file);
int zvxFileInMode(ZvxFile* file, int mode);
int zvxFileIsMode1(ZvxFile* file);
int zvxFileIsMode2(ZvxFile* file);
int zvxSymInMode(ZvxObj* symbol, int mode);
int zvxSymIsMode1(ZvxObj* symbol);
int zvxSymIsMode2(ZvxObj* symbol);
int zvxSymIsMode4(ZvxObj* symbol);
int zvxSymIsMode8(ZvxObj* symbol);

// ---- Errors ----------------------------------------------------------------------------

int zvxErrorNumber();
const char* zvxErrorMessage();
int zvxGetLastError(int* code, char* text);

// ---- Iteration -------------------------------------------------------------------------

ZvxIterator* zvxSymChildren64(ZvxObj* symbol, uint32_t filterLow, uint32_t filterHigh);
ZvxIterator* zvxSymChildren(ZvxObj* symbol, uint32_t filterLow);
ZvxIterator* zvxSymChildrenByPort(ZvxObj* region, uint32_t filterLow, uint32_t filterHigh, uint32_t portMask);
ZvxIterator* zvxSymChildrenByPort32(ZvxObj* region, uint32_t filterLow, uint32_t portMask);
ZvxIterator* zvxSymElements(ZvxObj* symbol);
ZvxIterator* zvxSymElementsByKind(ZvxObj* symbol, uint32_t filterLow, uint32_t filterHigh);
ZvxIterator* zvxSymSiblings(ZvxObj* symbol, uint32_t filterLow, uint32_t filterHigh);
ZvxIterator* zvxSymSiblings32(ZvxObj* symbol, uint32_t filterLow);
ZvxIterator* zvxSymProcesses(ZvxObj* region);
ZvxIterator* zvxIteratorCreateByPattern(const char* pattern, ZvxObj* context, uint32_t filterLow,
                                        uint32_t filterHigh, uint32_t portMask, int rootAllowed);
ZvxIterator* zvxIteratorCreateByPattern32(const char* pattern, ZvxObj* context, uint32_t filterLow,
                                          uint32_t portMask, int rootAllowed);
ZvxIterator* zvxIteratorCreateByPatternEx(const char* pattern, ZvxObj* context, uint32_t filterLow,
                                          uint32_t filterHigh, uint32_t portMask, int rootAllowed,
                                          int option);
ZvxObj* zvxIterate(ZvxIterator* iterator);
int zvxIteratorReset(ZvxIterator* iterator);
int zvxIteratorCount(ZvxIterator* iterator);
int zvxIteratorDestroy(ZvxIterator* iterator);
ZvxListCell* zvxFindSymbolsByPatterns(ZvxObj* context, int count, const char* const* patterns,
                                      int rootAllowed, uint32_t portMask, uint32_t filterLow,
                                      uint32_t filterHigh, int* found);

// ---- Path lookup -----------------------------------------------------------------------

ZvxObj* zvxLookupPath(ZvxFile* file, ZvxObj* context, const char* path, const char* architecture);
ZvxObj* zvxFindByPath(const char* path, ZvxObj* context, ZvxFile* file);

}  // extern "C"

/// The result of an object search: cells of zvx_list.h (data = symbol) made with
/// zvxListAppend and the list library's default allocator, first to last, and their count.
struct ZvxSearchList {
    ZvxListCell* first;
    ZvxListCell* last;
    int32_t count;
};

/// Search flags: bit 0 pattern search (wildcards in the last components), bit 1 the root
/// itself may be the resolved scope.
inline constexpr int ZVX_SEARCH_PATTERN = 0x1;
inline constexpr int ZVX_SEARCH_ROOT_ALLOWED = 0x2;

/// The object search behind the pattern iterators and zvxLookupPath (filled by the
/// waveform expressions): appends the symbols that the pattern at *cursor names under
/// context to list (designUnit: the design-unit text of the path parser or NULL; depth:
/// 0 the scope only, n levels, negative all; portMask: 1 in, 2 out, 4 inout, 8 internal,
/// 15 any; the kind filter's low and high words; caseFlag for the name match) and answers
/// 1 when at least one symbol was added, else 0; the cursor is left after what was
/// consumed. Filled by wavexpr's install call, wavexprRegister; empty, the pattern calls
/// find nothing.
using ZvxFindObjectsFn = int (*)(ZvxSearchList* list, ZvxObj* context, const char** cursor,
                                 const char* designUnit, int depth, int flags, uint32_t portMask,
                                 uint32_t filterLow, uint32_t filterHigh, int caseFlag);
ZvxFindObjectsFn* zvxFindObjectsSeam();
/// The search behind the seam for a name with its trailing blanks trimmed: 1 when a symbol
/// was added to the list, 0 when none was or no search is installed.
int zvxSearchPaths(ZvxSearchList* list, ZvxObj* context, const char* name, const char* designUnit, int depth,
                   int flags, uint32_t portMask, uint32_t filterLow, uint32_t filterHigh, int caseFlag);

/// Compiles a path pattern as a waveform expression in the context's scope and installs it
/// as the current pattern expression (the previous one is destroyed): 1 when installed; 0
/// when the expression layer is absent or the pattern does not compile (the compiler's
/// error stays recorded); a NULL context or pattern records code 3 and answers 0.
int zvxPathPatternInstall(ZvxObj* context, const char* pattern);
/// The installed pattern expression (NULL when none).
void* zvxPathPatternInstalled();
/// Destroys the installed pattern expression (tests, and before the expression layer goes).
void zvxPathPatternReset();
/// Reserved entries of the call table: each answers 0.
int zvxIterReserved1();
int zvxIterReserved2();
int zvxIterReserved3();

/// Forgets the diagnostic line counter (tests).
void zvxApiStateReset();

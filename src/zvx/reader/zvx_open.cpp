// Opening, closing and describing log files, and the last error as readers see it.
#include "zvx/reader/zvx_api.h"
#include "zvx/reader/zvx_msg.h"
#include "zvx/reader/zvx_meta_links.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "base/dstr.h"
#include "hdlvalue/hdlvalue_ops.h"
#include "types/zvx_alloc.h"
#include "zvx/format/zvx_error.h"
#include "zvx/format/zvx_file.h"
#include "zvx/format/zvx_parcel.h"
#include "zvx/reader/zvx_dataset.h"
#include "zvx/reader/zvx_load.h"
#include "zvx/reader/zvx_live.h"
#include "zvx/reader/zvx_meta.h"
#include "zvx/reader/zvx_obj.h"
#include "zvx/reader/zvx_value_at.h"
#include "zvx/reader/zvxreader_install.h"

namespace {

// The reader's own version, copied into ZvxFileInfo::apiVersion whatever the format version of the
// file is.
constexpr const char* kApiVersion = "1.10";
constexpr const char* kAssertPath = "../../src/tkgui/zvx";

// Edition words of the product text, by product number.
struct Edition {
    int product;
    const char* word;
};
// zvxProductText searches this list by number, and a number that is not in it gives an empty text.
constexpr Edition kEditions[] = {{50, "Basic"}, {75, "Standard"}, {100, "Complete"}};

// Number of the last DIAG line written. It runs on across calls and files, in step with the text
// in diagText(), and zvxApiStateReset sets both back together.
int g_diagLine = 0;

// Returns one shared buffer, set up on first use. Since ready stays true from then on, whoever
// frees the buffer must run dstrInit on it again, as zvxApiStateReset does.
dstr& diagText()
{
    static dstr text;
    static bool ready = false;
    if (!ready) {
        dstrInit(&text);
        ready = true;
    }
    return text;
}

// Callers go on to use the pointer they tested with no return in between, so this must not come
// back.
[[noreturn]] void assertFail(int line, const char* condition) { zvxAssertFail(kAssertPath, line, condition); }

// Looks the address up in the list of open files and does not read through file, so a handle whose
// record has already been destroyed can still be asked about. Callers that need a field test this
// first and read afterwards.
bool isOpen(const ZvxFile* file)
{
    for (ZvxFile* f = zvxiOpenFiles(); f; f = f->next)
        if (f == file)
            return true;
    return false;
}

bool empty(const char* text) { return !text || !*text; }

// Copies at most size - 1 characters and always ends the text.
void copyCut(char* out, size_t size, const char* text) { std::snprintf(out, size, "%s", text ? text : ""); }

// The logical-name checks shared by the checked opens (their "zvxFileOpen:" texts).
bool nameUsable(const char* logicalName, bool allowInUse)
{
    // An empty name is refused even when allowInUse is set; the flag lifts just the duplicate test
    // below.
    if (empty(logicalName)) {
        zvxReportError(3, "zvxFileOpen: NULL or empty string argument: logical_name");
        return false;
    }
    if (!allowInUse) {
        if (ZvxFile* other = zvxFileFindByName(logicalName)) {
            // A null pointer must not reach %s, so a file without a path gets a literal text
            // instead.
            zvxReportError(19, "zvxFileOpen: Logical name %s already in use by %s\n", logicalName,
                           other->path ? other->path : "<NULL>");
            return false;
        }
    }
    return true;
}

// Links of the file whose paths name symbols of a file opened since get their chance.
void resolvePending(ZvxFile* file) { zvxTrResolvePending(file); }

// The order of the tests matters: the record is read after it has been found in the open list.
// Modes are compared for equality, not as bits, so mode 3 does not match a file in mode 1 or 2.
bool modePredicate(ZvxFile* file, int mode) { return file && isOpen(file) && file->mode == mode; }

}  // namespace

extern "C" {

// The common path of the functions that hand an open file to the caller: check the arguments,
// install the reader, let zvxiFileOpen build the record, then register it and settle the active
// dataset and pending links. A wrong mode ends in the assertion, whereas an unusable name or a
// failed open returns null. A caller with an unchecked mode can use zvxFileOpenMode, which tests
// it first.
ZvxFile* zvxFileOpenView(const char* path, const char* logicalName, int mode, elab_cb* options)
{
    if (mode != ZVX_FILEMODE_VIEW && mode != ZVX_FILEMODE_VIEW_LITE && mode != ZVX_FILEMODE_MONITOR)
        assertFail(__LINE__,
                   "(mode == ZVX_FILEMODE_VIEW) || (mode == ZVX_FILEMODE_VIEW_LITE) || "
                   "(mode == ZVX_FILEMODE_MONITOR)");
    // Drops the error of an earlier call, so that a code found afterwards dates from this one.
    zvxClearError();
    if (empty(path)) {
        zvxReportError(3, "zvxPackReset: NULL or empty string argument: filename");
        return nullptr;
    }
    if (empty(logicalName)) {
        zvxReportError(3, "zvxPackReset: NULL or empty string argument: logical_name");
        return nullptr;
    }
    if (ZvxFile* other = zvxFileFindByName(logicalName)) {
        zvxReportError(19, "zvxPackReset: Logical name %s already in use by %s\n", logicalName,
                       other->path ? other->path : "<NULL>");
        return nullptr;
    }
    // The reader's slots must be filled before the table of contents is read.
    zvxreaderInstall();
    // Value texts of vectors go through the value arithmetic's table.
    hdlvalue_register_ops();
    ZvxFile* file = nullptr;
    const int rc = zvxiFileOpen(path, logicalName, &file, mode, 0, options);
    // A file that is not indexed can still be used, so this code counts as success; other non-zero
    // codes give null.
    if (rc != 0 && rc != ZVX_ERR_NOT_INDEXED)
        return nullptr;
    if (!file)
        return nullptr;
    // From here on isOpen finds the file, which zvxFileGetMode, zvxFileGetPath and the mode
    // predicates depend on.
    zvxiFileRegister(file);
    // Counted after registering: an open that brings the count to two or more leaves the current
    // active dataset alone.
    if (zvxViewableFileCount() == 1)
        zvxSetActiveDataset(file);
    resolvePending(file);
    return file;
}

ZvxFile* zvxFileOpen(const char* path, const char* logicalName)
{
    return zvxFileOpenView(path, logicalName, ZVX_FILEMODE_VIEW, nullptr);
}

ZvxFile* zvxFileOpenMode(const char* path, const char* logicalName, int mode, elab_cb* options)
{
    zvxClearError();
    if (!nameUsable(logicalName, mode == ZVX_FILEMODE_REOPEN))
        return nullptr;
    // Tested here so that a bad mode gives error 16 and null; passed on, it would hit the
    // assertion in zvxFileOpenView.
    if (mode != ZVX_FILEMODE_VIEW && mode != ZVX_FILEMODE_VIEW_LITE && mode != ZVX_FILEMODE_MONITOR) {
        zvxReportError(16, "zvxFileOpen: Illegal file mode %d\n", mode);
        return nullptr;
    }
    ZvxFile* file = zvxFileOpenView(path, logicalName, mode, options);
    if (file)
        resolvePending(file);
    return file;
}

ZvxFile* zvxFileOpenMode3(const char* path, const char* logicalName, int mode)
{
    return zvxFileOpenMode(path, logicalName, mode, nullptr);
}

ZvxFile* zvxFileOpenLite(const char* path, const char* logicalName, elab_cb* options)
{
    zvxClearError();
    if (!nameUsable(logicalName, false))
        return nullptr;
    ZvxFile* file = zvxFileOpenView(path, logicalName, ZVX_FILEMODE_VIEW_LITE, options);
    if (file)
        resolvePending(file);
    return file;
}

ZvxFile* zvxFileOpenMonitor(const char* path, const char* logicalName, int flags)
{
    // Bit 0 alone picks the mode: flags 3 opens in monitor mode, flags 2 in view mode.
    return zvxFileOpenView(path, logicalName, (flags & 1) ? ZVX_FILEMODE_MONITOR : ZVX_FILEMODE_VIEW,
                           nullptr);
}

// Null is error 3, but a handle no longer in the open list gives 0 and nothing is touched, so a
// second close has no effect.
int zvxFileClose(ZvxFile* file)
{
    if (!file)
        return zvxReportError(3, "zvxFileClose: NULL argument: fileId");
    if (!isOpen(file))
        return 0;
    // The file leaves the list before its record goes, so that a walk such as the one in isOpen
    // does not step onto a destroyed entry.
    zvxiFileUnregister(file);
    zvxiFileDestroy(file);
    // Nothing may keep using a closed record as the active dataset.
    zvxGetActiveDataset();
    return 0;
}

// ---- Datasets and names ----------------------------------------------------------------

int zvxFileIsOpen(ZvxFile* file) { return file && isOpen(file) ? 1 : 0; }

int zvxFileGetMode(ZvxFile* file) { return file && isOpen(file) ? file->mode : 0; }

// Null is reported as error 3, while a file that is no longer open gives null with no new error.
// The pointer is the record's own, not a copy.
const char* zvxFileGetPath(ZvxFile* file)
{
    if (!file) {
        zvxReportError(3, "zvxFileHeader: NULL argument: fileId");
        return nullptr;
    }
    return isOpen(file) ? file->path : nullptr;
}

// Hands out the record's own string, which zvxFileSetLogicalName frees, so the pointer must not be
// kept across a rename.
const char* zvxFileGetLogicalName(ZvxFile* file)
{
    if (!file) {
        zvxReportError(3, "zvxFileHeader: NULL argument: fileId");
        return nullptr;
    }
    return isOpen(file) ? file->logicalName : nullptr;
}

// Gives the file its own copy of name and returns the caller's pointer, not the copy. A null
// result means that the old name still stands.
const char* zvxFileSetLogicalName(ZvxFile* file, const char* name)
{
    if (!file) {
        zvxReportError(3, "zvxFileHeader: NULL argument: fileId");
        return nullptr;
    }
    if (empty(name)) {
        zvxReportError(3, "zvxFileHeader: NULL or empty string argument: logical_name");
        return nullptr;
    }
    if (!isOpen(file))
        return nullptr;
    const size_t n = std::strlen(name) + 1;
    // The copy is made before the old name is freed, so a failed allocation leaves the file with a
    // valid name.
    auto* copy = static_cast<char*>(zvxAlloc(n));
    if (!copy) {
        zvxReportError(10, "Memory allocation of %lu bytes failed", static_cast<unsigned long>(n));
        return nullptr;
    }
    std::memcpy(copy, name, n);
    zvxFree(file->logicalName);
    file->logicalName = copy;
    // Two names carry a meaning, in whatever case: edit and EDIT both set ZVX_FILE_EDIT. The bits
    // are added here, and a rename to some other name leaves them as they are.
    if (strcasecmp(name, "Edit") == 0)
        file->flags |= ZVX_FILE_EDIT;
    else if (strcasecmp(name, "NewSig") == 0)
        file->flags |= ZVX_FILE_NEWSIG;
    return name;
}

int zvxViewableFileCount() { return zvxOpenViewCount(); }

const char* zvxGetDatasetSeparator() { return zvxDatasetSeparator(); }

const char* zvxSetDatasetSeparator(const char* text)
{
    if (empty(text)) {
        zvxReportError(3, "zvxFileHeader: NULL or empty string argument: divider");
        return nullptr;
    }
    // strlen counts bytes, so a single character that takes two bytes in UTF-8 is refused as well.
    if (std::strlen(text) != 1) {
        zvxReportError(15, "zvxFileHeader: Dataset separator must be exactly one character.\n");
        return nullptr;
    }
    // The character itself is passed on, so text need not outlive the call.
    zvxiDatasetSeparatorStore(text[0]);
    return text;
}

const char* zvxSetDatasetDivider(const char* text) { return zvxSetDatasetSeparator(text); }
const char* zvxPathSeparator() { return "/"; }
const char* zvxHierarchySeparator() { return "/"; }

// ---- Attributes ------------------------------------------------------------------------

int zvxFileResolution(ZvxFile* file, int* out)
{
    // The four getters from here to zvxFileNumSourceFiles assert on a null argument, unlike
    // zvxFileEndTime and zvxFileEndDelta, which return an error. None of the six looks the file up
    // in the open list, so the caller must pass a live record.
    if (!file)
        assertFail(__LINE__, "fp!=NULL");
    if (!out)
        assertFail(__LINE__, "resolution!=NULL");
    *out = file->resolution;
    return 0;
}

int zvxFileNumArchives(ZvxFile* file, int* out)
{
    if (!file)
        assertFail(__LINE__, "fp!=NULL");
    if (!out)
        assertFail(__LINE__, "num!=NULL");
    *out = file->numSigs;
    return 0;
}

int zvxFileNumTypes(ZvxFile* file, int* out)
{
    if (!file)
        assertFail(__LINE__, "fp!=NULL");
    if (!out)
        assertFail(__LINE__, "num!=NULL");
    *out = file->typeCount;
    return 0;
}

int zvxFileNumSourceFiles(ZvxFile* file, int* out)
{
    if (!file)
        assertFail(__LINE__, "fp!=NULL");
    if (!out)
        assertFail(__LINE__, "num!=NULL");
    *out = file->numFiles;
    return 0;
}

int zvxFileEndTime(ZvxFile* file, int64_t* out)
{
    if (!file)
        return zvxReportError(3, "zvxFileEndTime: NULL argument: fileId");
    if (!out)
        return zvxReportError(3, "zvxFileEndTime: NULL argument: zvx_time");
    *out = file->endTime;
    return 0;
}

int zvxFileEndDelta(ZvxFile* file, int* out)
{
    if (!file)
        return zvxReportError(3, "zvxFileEndDelta: NULL argument: fileId");
    if (!out)
        return zvxReportError(3, "zvxFileEndDelta: NULL argument: delta");
    *out = file->endDelta;
    return 0;
}

int zvxFileVersion(ZvxFile* file) { return file ? file->version : 0; }

ZvxObj* zvxFileGetTopRegion(ZvxFile* file)
{
    if (!file) {
        zvxReportError(3, "zvxFileGetTopRegion: NULL argument: fileId");
        return nullptr;
    }
    return static_cast<ZvxObj*>(file->topRegion);
}

// The same region as an integer handle, where 0 stands for null.
intptr_t zvxFileGetTopContext(ZvxFile* file) { return reinterpret_cast<intptr_t>(zvxFileGetTopRegion(file)); }

ZvxObj* zvxFileGetCurrentContext(ZvxFile* file)
{
    if (!file) {
        zvxReportError(3, "zvxFileGetCurrentContext: NULL argument: fileId");
        return nullptr;
    }
    return static_cast<ZvxObj*>(file->currentContext);
}

// The file is taken from the symbol, so each file keeps its own context. A symbol with no file
// gives null without an error, and passing null does not clear a context.
ZvxObj* zvxFileSetCurrentContext(ZvxObj* symbol)
{
    if (!symbol) {
        zvxReportError(3, "zvxFileSetCurrentContext: NULL argument: fileId");
        return nullptr;
    }
    if (!symbol->file)
        return nullptr;
    symbol->file->currentContext = symbol;
    return symbol;
}

// ---- Descriptions ----------------------------------------------------------------------

const char* zvxPlatformName(int code)
{
    // The low eight bits decide: 262 is 0x106, which narrows to 6 and gives Linux.
    switch (static_cast<int8_t>(code)) {
    case 1: return "HP700";
    case 2: return "Sun4";
    case 3: return "Solaris";
    case 4: return "RS6000";
    case 5: return "Win32";
    case 6: return "Linux";
    default: return "Unknown";
    }
}

// The result sits in a static buffer that the next call overwrites, so a caller that keeps it must
// copy it, as zvxFileInfo does. A null extra adds nothing, but an empty one still adds the
// separating space.
const char* zvxProductText(int productNumber, const char* extra)
{
    static char text[160];
    for (const Edition& e : kEditions) {
        if (e.product != productNumber)
            continue;
        std::snprintf(text, sizeof text, "Tessarin %s%s%s", e.word, extra ? " " : "", extra ? extra : "");
        return text;
    }
    text[0] = '\0';
    return text;
}

// The version is held as ten times its printed value: 32 becomes 3.20 and 105 becomes 10.50. The
// static buffer is reused by the next call.
const char* zvxFileFormatVersionText(int version)
{
    static char text[32];
    std::snprintf(text, sizeof text, "%.2f", version / 10.0);
    return text;
}

// The buffer needs 21 bytes for the longest value: a sign, 19 digits and the ending zero.
char* zvxInt64ToText(char* buffer, int64_t value)
{
    std::sprintf(buffer, "%" PRId64, value);
    return buffer;
}

int zvxFileInfo(ZvxFile* file, ZvxFileInfo* out)
{
    if (!file)
        return zvxReportError(3, "zvxFileInfo: NULL argument: fileId");
    if (!out)
        return zvxReportError(3, "zvxFileInfo: NULL argument: buf");
    // Clearing first gives a defined value to the fields that the version tests below pass over: a
    // version 20 file keeps zeros for its creation and start times.
    std::memset(out, 0, sizeof *out);
    out->endTime = file->endTime;
    out->endDelta = file->endDelta;
    out->archiveCount = file->numSigs;
    out->resolution = file->resolution;
    copyCut(out->apiVersion, sizeof out->apiVersion, kApiVersion);
    if (file->version > 10) {
        copyCut(out->formatVersion, sizeof out->formatVersion, zvxFileFormatVersionText(file->version));
        copyCut(out->productText, sizeof out->productText, zvxProductText(file->product, nullptr));
    }
    if (file->version < 30) {
        copyCut(out->releaseText, sizeof out->releaseText, "unknown");
        copyCut(out->platform, sizeof out->platform, "unknown");
    } else {
        out->creationTime = static_cast<int32_t>(file->creationTime);
        out->compressed = file->decompressor ? 1 : 0;
        copyCut(out->releaseText, sizeof out->releaseText, file->release);
        copyCut(out->platform, sizeof out->platform, zvxPlatformName(file->platform));
    }
    if (file->version >= 32) {
        if (ZvxCheckpt* first = zvxiFileEarliestCheckpoint(file)) {
            // With a time of -1 the checkpoint gives no start, and the zeros from the memset stay.
            if (first->time != -1) {
                out->startTime = first->time;
                out->startDelta = first->delta;
            }
        }
    }
    if (file->version >= 50) {
        out->indexed = 1;
        // The first channel of kind 1 decides for the whole file, hence the break; without one,
        // indexed stays 1. Channel numbers run from 1 to channelCount inclusive, and an entry may
        // be null.
        for (int i = 1; i <= file->channelCount; ++i) {
            ZvxChannel* ch = file->channels ? file->channels[i] : nullptr;
            if (!ch || ch->kind != 1)
                continue;
            // The mask covers bits 13 to 16, and one of them set is enough to keep indexed at 1.
            if (!(ch->flags & 0x1e000))
                out->indexed = 0;
            break;
        }
    }
    out->headerMagic = file->marker;
    return 0;
}

// Opens the file for as long as it takes to fill out, then unregisters and destroys it, without
// calling zvxSetActiveDataset. Returns 1 if the open fails. With a null out it merely tells
// whether the file opens.
int zvxFileInfoByPath(const char* path, ZvxFileInfo* out)
{
    zvxreaderInstall();
    ZvxFile* file = nullptr;
    const int rc = zvxiFileOpen(path, "zvxman", &file, ZVX_FILEMODE_VIEW, 1, nullptr);
    if ((rc != 0 && rc != ZVX_ERR_NOT_INDEXED) || !file)
        return 1;
    zvxiFileRegister(file);
    if (out)
        zvxFileInfo(file, out);
    zvxiFileUnregister(file);
    zvxiFileDestroy(file);
    return 0;
}

const char* zvxFileDiagText(ZvxFile* file)
{
    if (!file)
        assertFail(__LINE__, "fp!=NULL");
    dstr& text = diagText();
    dstrAppendPrintf(&text, "DIAG %d|%s\n", ++g_diagLine, file->path ? file->path : "");
    dstrAppendPrintf(&text, "DIAG %d|%d %d %d %d %d %d %d\n", ++g_diagLine, static_cast<int>(file->flags),
                     file->channelCount, file->dataChannelCount, file->messageCapacity, file->typeCount,
                     file->indexed, file->scaleOptimized);
    if (file->version >= 50) {
        for (int i = 1; i <= file->channelCount; ++i) {
            ZvxChannel* ch = file->channels ? file->channels[i] : nullptr;
            if (!ch)
                continue;
            char interval[32];
            dstrAppendPrintf(&text, "DIAG %d|%d %d %d %s\n", ++g_diagLine, ch->number, ch->kind,
                             ch->counters[0], zvxInt64ToText(interval, ch->interval));
        }
    }
    return dstrValue(&text);
}

int zvxFileSetCacheSize(ZvxFile* file, int megabytes)
{
    // Zero asks for 1000, so a cache size of zero is not passed on from here.
    return zvxiFileSetBlockCache(file, megabytes == 0 ? 1000 : megabytes);
}

// ---- Symbols and files -----------------------------------------------------------------

int zvxSymFileMode(ZvxObj* symbol)
{
    return symbol && symbol->file && isOpen(symbol->file) ? symbol->file->mode : 0;
}

// Tests the tag alone and does not search the open list, so file must still be a live record.
int zvxIsReaderFile(ZvxFile* file) { return file && file->tag == 3 ? 1 : 0; }
int zvxFileInMode(ZvxFile* file, int mode) { return modePredicate(file, mode); }
int zvxFileIsMode1(ZvxFile* file) { return modePredicate(file, 1); }
int zvxFileIsMode2(ZvxFile* file) { return modePredicate(file, 2); }
// Reads the file pointer through symbol, so the symbol must still be live even though the file is
// then looked up by address.
int zvxSymInMode(ZvxObj* symbol, int mode) { return symbol && modePredicate(symbol->file, mode); }
int zvxSymIsMode1(ZvxObj* symbol) { return zvxSymInMode(symbol, 1); }
int zvxSymIsMode2(ZvxObj* symbol) { return zvxSymInMode(symbol, 2); }
int zvxSymIsMode4(ZvxObj* symbol) { return zvxSymInMode(symbol, 4); }
int zvxSymIsMode8(ZvxObj* symbol) { return zvxSymInMode(symbol, 8); }

// ---- Errors ----------------------------------------------------------------------------

int zvxErrorNumber() { return zvxLastErrorCode(); }

const char* zvxErrorMessage() { return zvxLastErrorText(); }

// Copies the code and text without clearing them. No size is passed, so the caller's buffer must
// hold the whole text and its ending zero. A null argument itself becomes the new last error.
int zvxGetLastError(int* code, char* text)
{
    if (!code)
        return zvxReportError(3, "zvxReadDataAtInstant: NULL argument: errorNum");
    if (!text)
        return zvxReportError(3, "zvxReadDataAtInstant: NULL argument: errorMsg");
    *code = zvxLastErrorCode();
    const char* t = zvxLastErrorText();
    std::strcpy(text, t ? t : "");
    return 0;
}

}  // extern "C"

void zvxApiStateReset()
{
    g_diagLine = 0;
    // diagText() does its set-up once, so the freed buffer has to be initialised again here before
    // the next append.
    dstrFree(&diagText());
    dstrInit(&diagText());
}

// Writer calls: creating, flushing and closing a file, advancing time, regions,
// processes and value symbols with their archive numbers, value storage and
// registration, and the archive-number getters.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <tcl.h>

#include "base/strformat.h"
#include "msg/msg_format.h"
#include "types/time_text.h"
#include "types/zvx_alloc.h"
#include "zvx/format/zvx_assert_state.h"
#include "zvx/format/zvx_error.h"
#include "zvx/reader/zvx_path.h"
#include "zvx/reader/zvx_symbol.h"
#include "zvx/reader/zvx_value_desc.h"
#include "zvx/writer/zvx_dynlog.h"
#include "zvx/writer/zvx_encode.h"
#include "zvx/writer/zvx_logger.h"
#include "zvx/writer/zvx_logvalue.h"
#include "zvx/writer/zvx_meta_write.h"
#include "zvx/writer/zvx_tdarch.h"
#include "zvx/writer/zvx_wcalls.h"
#include "zvx/writer/zvx_windex.h"
#include "zvx/writer/zvx_write.h"
#include "zvx/writer/zvx_wsignals.h"
#include "zvx/writer/zvx_wstate.h"

namespace {

// The name is relative, so the trace lands in the process's working directory, and
// zvxWrtFileCreate opens it with "w", which starts it empty.
constexpr const char* kTraceFile = "zvxwrt_trace.out";
// Shared by the whole process, not kept per file. It counts down in zvxTimeAdvance: the tenth
// warning brings it to 0 and prints the closing note, and later backward steps are then refused
// silently.
int g_backwardsBudget = 10;

// Passing a null pointer to %s is undefined, so the trace calls put their text arguments through
// here.
const char* orNull(const char* s) { return s ? s : "(null)"; }

const char* pathOf(ZvxObj* obj) { return obj ? ObjGetPath(obj, 0) : "<null>"; }

bool isRegionLike(const ZvxObj* o) { return o && (o->cls & ZVX_CLASSES_REGION); }

// Returns the parent's own record, not a copy, and null when the parent is not region-like. A
// child given this pointer must not change the record's owner.
ZvxRegionInfo* parentUnit(ZvxObj* parent)
{
    return isRegionLike(parent) ? ObjGetRegionInfo(parent) : nullptr;
}

void warnUnsupported(const char* what, ZvxObj* parent, const char* name, int kind)
{
    std::string path = parent ? pathOf(parent) : "<null>";
    msg_fprintf(MSG_F_WARNING, stderr, "Ignoring unsupported %s: %s/%s  (type=%d)\n", what, path.c_str(),
                name ? name : "<null>", kind);
}

// The walk starts at o->parent, so an object that is itself of kind 1070 but has no such object
// above it gives false. A null object gives false too.
bool hasKind1070Ancestor(ZvxObj* o)
{
    for (ZvxObj* p = o ? o->parent : nullptr; p; p = p->parent)
        if (p->kind == 1070)
            return true;
    return false;
}

}  // namespace

// Goes up in zvxWrtGetArchiveNumberArray and zvxWrtSetArchiveNumber, through which numbers can
// change after a symbol is made. Code that has cached numbers can compare this with the value it
// saw then; new code here that changes a finished symbol's numbers has to raise it too.
uint32_t g_zvxArchiveNumberGeneration = 0;

// Undoes the cast in zvxiMakeWriterRoot, which stores the writer file in a field typed for the
// reader's file. It therefore holds only for objects of a writer's tree.
ZvxWrtFile* zvxiFileOfObj(ZvxObj* obj) { return obj ? reinterpret_cast<ZvxWrtFile*>(obj->file) : nullptr; }

// Needs both the flag and the open stream. zvxWrtFileClose clears the two together, so a call made
// later during the close returns here instead of writing to a closed stream. The arguments are
// evaluated by the caller even when no trace is on.
void zvxiTrace(ZvxWrtFile* fp, const char* fmt, ...)
{
    if (!fp || !(fp->flags & ZVXF_API_TRACE) || !fp->apiTrace)
        return;
    va_list ap;
    va_start(ap, fmt);
    std::vfprintf(fp->apiTrace, fmt, ap);
    va_end(ap);
}

// Gives zeroed storage that belongs to the file's call state, so callers keep the raw pointer and
// must not free it. The pointer stays good as the list grows, since the vector moves its
// unique_ptr elements and not the bytes they own. It is null when the file has no call state.
void* zvxiOwnBuffer(ZvxWrtFile* fp, size_t size)
{
    ZvxWrtCallState* st = zvxiCallState(fp);
    if (!st)
        return nullptr;
    // Size 0 still gets one byte, so a caller always has a real address to register for an empty
    // value.
    auto b = std::make_unique<unsigned char[]>(size ? size : 1);
    std::memset(b.get(), 0, size ? size : 1);
    // Taken before the move on the next line, which leaves b null.
    void* raw = b.get();
    st->buffers.push_back(std::move(b));
    return raw;
}

// Reserves n consecutive numbers and returns the first. With archiveHigh at 10 and n = 3 it
// returns 11 and leaves archiveHigh at 13, so the caller owns 11, 12 and 13. With n = 0 it returns
// 11 but reserves nothing. A null file gives 0, the value that stands for "no number" in a
// symbol's array.
int32_t zvxiAllocArchiveNumbers(ZvxWrtFile* fp, int32_t n)
{
    if (!fp)
        return 0;
    const int32_t first = fp->sender.archiveHigh + 1;
    fp->sender.archiveHigh += n;
    // A marker other than -1 means zvxiPushArchiveCounter has put a temporary counter in place.
    // The header's count must not follow it, or it would keep a value that the pop takes back.
    if (fp->sender.marker == -1)
        zvxiSyncArchiveCounter(fp);
    return first;
}

int32_t zvxiAllocChannelArchiveNumbers(ZvxWrtChannel* ch, int32_t n)
{
    return ch ? zvxiAllocArchiveNumbers(ch->file, n) : 0;
}

// The last number handed out, not the next free one.
int32_t zvxiArchiveCounter(ZvxWrtFile* fp) { return fp ? fp->sender.archiveHigh : 0; }

// Sets the sender's counter and the header's count together and does not look at the marker,
// unlike zvxiAllocArchiveNumbers: during a push the header changes as well.
void zvxiSetArchiveCounter(ZvxWrtFile* fp, int32_t n)
{
    if (!fp)
        return;
    fp->sender.archiveHigh = n;
    zvxiSetHeaderArchiveCount(fp, n);
}

void zvxiSyncArchiveCounter(ZvxWrtFile* fp)
{
    if (fp)
        zvxiSetHeaderArchiveCount(fp, fp->sender.archiveHigh);
}

// Reads the receiver's copy of the count. zvxiReceiver first brings the receiver up to date, so
// with a writing thread running this can wait for the buffers handed over. zvxiArchiveCounter
// reads the sender's own counter without that wait.
int32_t zvxiHeaderArchiveCount(ZvxWrtFile* fp)
{
    ZvxWrtFile* r = zvxiReceiver(fp);
    return r && r->ps ? r->ps->archiveHigh : 0;
}

// Crosses to the receiver as zvxiHeaderArchiveCount does. Without a receiver or its state nothing
// is stored, and the sender's counter and the header's count may then differ.
void zvxiSetHeaderArchiveCount(ZvxWrtFile* fp, int32_t n)
{
    ZvxWrtFile* r = zvxiReceiver(fp);
    if (r && r->ps)
        r->ps->archiveHigh = n;
}

// Swaps in a temporary counter. With archiveHigh at 50, a push of 1000 keeps 50 in marker, and the
// next number handed out is 1001, while the header's count stays as it was. There is room for one
// saved value only, so a push has to be popped before the next one.
void zvxiPushArchiveCounter(ZvxWrtChannel* ch, int32_t n)
{
    if (!ch || !ch->file)
        return;
    ch->file->sender.marker = ch->file->sender.archiveHigh;
    ch->file->sender.archiveHigh = n;
}

// Puts the saved counter back and forgets how far the temporary one went: after the push of 1000
// over 50, the next number is 51 again. Without a push before it (marker is -1) this does nothing,
// so an extra pop does no harm.
void zvxiPopArchiveCounter(ZvxWrtChannel* ch)
{
    if (!ch || !ch->file || ch->file->sender.marker == -1)
        return;
    ch->file->sender.archiveHigh = ch->file->sender.marker;
    ch->file->sender.marker = -1;
}

// Makes the type table and the root of the file's object tree. The call state and the file point
// at the same root object, which zvxWrtFileClose releases once, through the call state.
ZvxObj* zvxiMakeWriterRoot(ZvxWrtFile* fp)
{
    ZvxWrtCallState* st = zvxiCallState(fp);
    if (!st)
        return nullptr;
    td_table_create(&st->types);
    // A writable array, because ObjCreate takes its name as a non-const char pointer, to which a
    // literal does not convert.
    char rootName[] = "/";
    ZvxObj* root = ObjCreate(nullptr, rootName, 1000, 0, ZVX_CLASS_CONTEXT);
    // The calls that take a parent object find their file through this field (zvxiFileOfObj), so
    // it has to be set before the first child is made.
    if (root)
        root->file = reinterpret_cast<ZvxFile*>(fp);
    st->root = root;
    fp->root = root;
    return root;
}

extern "C" {

// ---------------------------------------------------------------------------------------
// Files and time
// ---------------------------------------------------------------------------------------
ZvxWrtFile* zvxWrtFileCreate(const char* filename, int resolution, int flags)
{
    if (!filename || !*filename) {
        zvxReportError(3, "zvxWrtFileCreate: NULL or empty string argument: filename");
        return nullptr;
    }
    // The cast lets one comparison refuse negative values too: -1 becomes 4294967295, which is
    // above 17. Values 0 to 17 pass.
    if (static_cast<unsigned>(resolution) > 17) {
        msg_fprintf(MSG_F_ERROR, stderr, "Unsupported resolution %d in zvxWrtFileCreate().\n", resolution);
        return nullptr;
    }
    time_set_resolution(resolution, 0);
    // Translates the caller's bits 1, 2, 4 and 8 into the file's own flags. For example 5 asks for
    // ZVXC_COMPRESS and ZVXC_INDEXED. Other bits are ignored.
    uint32_t wflags = 0;
    if (flags & 1)
        wflags |= ZVXC_COMPRESS;
    if (flags & 2)
        wflags |= ZVXC_SUMMARIES;
    if (flags & 4)
        wflags |= ZVXC_INDEXED;
    if (flags & 8)
        wflags |= ZVXF_EXACT_PATH;
    zvxLoggerInstall();
    zvxDynLogRegister();
    if (flags & 4)
        zvxIndexInstall();
    ZvxWrtFile* fp = zvxiWrtFileNew(filename, resolution, wflags);
    if (!fp)
        return nullptr;
    wflags &= ~ZVXF_EXACT_PATH;  // a creation flag only
    // The file exists by now, so a failure has to close it again. Its root is not made yet, so
    // there is no tree to release on this path.
    if (!zvxiCreateDataChannel(fp, wflags)) {
        zvxiWrtFileClose(fp);
        return nullptr;
    }
    // Only the presence of the variable counts: an empty value or "0" turns the trace on as well.
    if (std::getenv("ZVX_TRACE")) {
        fp->flags |= ZVXF_API_TRACE;
        fp->apiTrace = std::fopen(kTraceFile, "w");
        // A trace that cannot be opened does not fail the call: the error is reported, the flag is
        // cleared again and the caller still gets a working file.
        if (!fp->apiTrace) {
            zvxReportError(3, "zvxWrtFileCreate: NULL argument: FileId->zvxWrtTraceFile");
            fp->flags &= ~ZVXF_API_TRACE;
        } else {
            zvxiTrace(fp, "zvxWrtFileCreate(%s, %d, %d)\n", filename, resolution, flags);
        }
    }
    zvxiMakeWriterRoot(fp);
    return fp;
}

int zvxWrtFileFlush(ZvxWrtFile* fp)
{
    if (!fp) {
        zvxReportError(3, "zvxWrtFileFlush: NULL argument: fp");
        return 0;
    }
    zvxiTrace(fp, "zvxWrtFileFlush()\n");
    // At no-op levels 1 to 3 nothing is flushed, and the call returns 0, the same value as for a
    // null file.
    if (fp->noOpLevel >= 1 && fp->noOpLevel <= 3)
        return 0;
    return zvxiFlushChannels(fp);
}

// Takes the file apart in a fixed order: trace, logger cache, file layer, signal table, object
// tree and last the call state, whose storage the earlier parts refer to. The end time goes into
// the trace line only. A null file gives 1, so a result other than 0 stands for a failure.
int zvxWrtFileClose(ZvxWrtFile* fp, int64_t endTime)
{
    if (!fp) {
        zvxReportError(3, "zvxWrtFileClose: NULL argument: fp");
        return 1;
    }
    if ((fp->flags & ZVXF_API_TRACE) && fp->apiTrace) {
        // The 64-bit time is printed as two signed 32-bit halves, the high one first: 5000000000
        // appears as "1 705032704". Going through an unsigned type keeps the shift free of sign
        // bits for a negative time.
        const auto t = static_cast<uint64_t>(endTime);
        zvxiTrace(fp, "zvxWrtFileClose(%d %d)\n", static_cast<int>(static_cast<uint32_t>(t >> 32)),
                  static_cast<int>(static_cast<uint32_t>(t)));
        zvxiTrace(fp, "Closing %s.\n", kTraceFile);
        std::fclose(fp->apiTrace);
        fp->apiTrace = nullptr;
        fp->flags &= ~ZVXF_API_TRACE;
    }
    if (zvxLoggerOn())
        zvxLoggerClearCache(fp);
    // The root is fetched now, while the call state is still there, and released only after the
    // file layer has closed.
    ZvxWrtCallState* st = zvxiCallState(fp);
    ZvxObj* root = st->root;
    // The file layer's close reports a file that lost writes; a caller must learn it.
    const int result = zvxiWrtFileClose(fp);
    // The registered entries refer to value storage that the call state can own, so the table is
    // emptied before that state is dropped.
    zvxiSignalTableClear();
    if (root)
        ObjRelease(root);
    // Comes last because symbols under the root hold valueBuffer pointers into the buffers this
    // state owns.
    zvxiCallStateDrop(fp);
    return result;
}

// Returns 0 on every path, so a caller cannot tell from the result that a step was refused. A
// refused step leaves the channel's time as it was, and values logged afterwards keep the earlier
// time.
int zvxTimeAdvance(ZvxWrtFile* fp, int64_t time, uint32_t delta)
{
    if (!fp) {
        zvxReportError(3, "zvxTimeAdvance: NULL argument: fp");
        return 0;
    }
    ZvxWrtChannel* ch = fp->data;
    if (!ch)
        return 0;
    // Time and delta are compared as a pair, time first. From 100+2, a step to 100+1 or 99+7 is
    // backwards, while 100+2 again, 100+3 and 101+0 are accepted.
    const bool backwards = time < ch->lastEncTime || (time == ch->lastEncTime && delta < ch->lastEncDelta);
    if (backwards) {
        if (g_backwardsBudget > 0) {
            char from[TIME_TEXT_SIZE], to[TIME_TEXT_SIZE];
            time_format_default(ch->lastEncTime, 0, from, sizeof from);
            time_format_default(time, 0, to, sizeof to);
            msg_fprintf(MSG_F_WARNING, stderr, "zvxTimeAdvance: time moved backwards from %s+%d to %s+%d\n",
                        from, static_cast<int>(ch->lastEncDelta), to, static_cast<int>(delta));
            // Counted down after the warning is printed, so the note follows directly on the tenth
            // warning and appears once.
            if (--g_backwardsBudget == 0)
                std::fputs("Note: Further time moved backwards warnings will be suppressed.\n", stderr);
        }
        return 0;
    }
    zvxiChannelSetTime(ch, time, delta);
    // The second data channel has to carry the same time as the first. Only the first is tested
    // for backward steps, which is enough while both are set together here.
    if (fp->data2)
        zvxiChannelSetTime(fp->data2, time, delta);
    return 0;
}

ZvxObj* zvxWrtGetRoot(ZvxWrtFile* fp)
{
    if (!fp) {
        zvxReportError(3, "zvxWrtGetRoot: NULL argument: fp");
        return nullptr;
    }
    return zvxiCallState(fp)->root;
}

ZvxWrtChannel* zvxWrtGetChannelId(ZvxWrtFile* fp)
{
    if (!fp) {
        zvxReportError(3, "zvxWrtGetChannelId: NULL argument: fp");
        return nullptr;
    }
    return fp->data;
}

ZvxWrtFile* zvxWrtGetFileId(ZvxObj* obj)
{
    if (!obj) {
        zvxReportError(3, "zvxWrtGetFileId: NULL argument: obj");
        return nullptr;
    }
    return zvxiFileOfObj(obj);
}

// Gives the numeric kind passed to ObjCreate, such as 1100 or 30, and not the kind of the type
// descriptor.
int zvxWrtGetType(ZvxObj* obj)
{
    if (!obj) {
        zvxReportError(3, "zvxWrtGetType: NULL argument: obj");
        return 0;
    }
    return obj->kind;
}

const char* zvxWrtGetName(ZvxObj* obj)
{
    if (!obj) {
        zvxReportError(3, "zvxWrtGetName: NULL argument: obj");
        return nullptr;
    }
    return obj->name;
}

const char* zvxWrtGetFullName(ZvxObj* obj)
{
    if (!obj) {
        zvxReportError(3, "zvxWrtGetFullName: NULL argument: obj");
        return nullptr;
    }
    return ObjGetPath(obj, 0);
}

// ---------------------------------------------------------------------------------------
// Regions and processes
// ---------------------------------------------------------------------------------------
ZvxObj* zvxWrtCreateRegion(ZvxObj* parent, int kind, const char* name, const char* library,
                           const char* primary, const char* secondary)
{
    if (!parent) {
        zvxReportError(3, "zvxWrtCreateRegion: NULL argument: parent");
        return nullptr;
    }
    ZvxWrtFile* fp = zvxiFileOfObj(parent);
    zvxiTrace(fp, "zvxWrtCreateRegion(%s, %d, %s, %s, %s)\n", orNull(parent->name), kind, orNull(name),
              orNull(library), orNull(primary));
    // Each kind accepted below is a context except 1060, which changes this to the subprogram
    // class.
    int cls = ZVX_CLASS_CONTEXT;
    // Says where the new region's record comes from: made with library and primary (kNew2), with
    // the library alone (kNewLib), with all three names (kNew3), shared with the parent (kParent),
    // or not set here (kNone).
    enum { kNew2, kNewLib, kNew3, kParent, kNone } unit;
    // A new region kind has to be added to this list: one that is not in it gets a warning and no
    // object, so nothing can be created below it.
    switch (kind) {
    case 20:
    case 22:
    case 56:
    case 560:
    case 565:
    case 1090:
    case 1608:
    case 2100:
    case 3000: unit = kNew2; break;
    case 720:
    case 1040: unit = kNewLib; break;
    case 1010: unit = kNew3; break;
    case 82:
    case 504:
    case 2105:
    case 506:
    case 2104:
    case 723:
    case 730:
    case 731:
    case 1020:
    case 1030: unit = kParent; break;
    case 1060:
        unit = kParent;
        cls = ZVX_CLASS_SUBPROGRAM;
        break;
    case 508:
    case 564:
    case 716: unit = kNone; break;
    default: warnUnsupported("region", parent, name, kind); return nullptr;
    }
    // A local copy, because ObjCreate takes a non-const name. A null name becomes an empty one.
    std::string nm = name ? name : "";
    ZvxObj* r = ObjCreate(parent, nm.data(), kind, 0, cls);
    if (!r)
        return nullptr;
    ZvxRegionObj* region = ObjAsRegion(r);
    if (region) {
        ZvxFile* file = reinterpret_cast<ZvxFile*>(fp);
        switch (unit) {
        case kNew2: region->regionInfo = ObjCreateRegionInfo(file, library, primary, nullptr); break;
        case kNewLib: region->regionInfo = ObjCreateRegionInfo(file, library, nullptr, nullptr); break;
        case kNew3: region->regionInfo = ObjCreateRegionInfo(file, library, primary, secondary); break;
        // The child points at the parent's record, so both show the same library and names. It
        // stays null when the parent is not region-like.
        case kParent: region->regionInfo = parentUnit(parent); break;
        case kNone: break;
        }
        // Only a record made just above gets this region as its owner. Writing the owner of a
        // shared record would take it away from the region it was made for.
        if (region->regionInfo && unit != kParent)
            region->regionInfo->owner = r;
    }
    ObjAppendChild(parent, r);
    return r;
}

// Unlike zvxWrtCreateRegion this does not check the kind: whatever number is given goes into an
// object of the process class.
ZvxObj* zvxWrtCreateProcess(ZvxObj* parent, int kind, const char* name)
{
    if (!parent) {
        zvxReportError(3, "zvxWrtCreateProcess: NULL argument: parent");
        return nullptr;
    }
    zvxiTrace(zvxiFileOfObj(parent), "zvxWrtCreateProcess(%s, %d, %s)\n", orNull(parent->name), kind,
              orNull(name));
    std::string nm = name ? name : "";
    ZvxObj* p = ObjCreate(parent, nm.data(), kind, 0, ZVX_CLASS_PROCESS);
    if (p)
        ObjAppendChild(parent, p);
    return p;
}

}  // extern "C"

// ---------------------------------------------------------------------------------------
// Value symbols
// ---------------------------------------------------------------------------------------
namespace {

// What chooseKind decides for a type: the object kind, its class and n, the count of slots, each
// of which takes one archive number. The default of one slot serves the scalar kinds, which do not
// set it.
struct Choice {
    int kind = 0;
    int cls = 0;
    int64_t n = 1;
    bool ok = false;
};

// The upper bound is used as an index into the literals, so an enumeration of 35 literals has its
// last one at 34. Null comes back for a type that is not an enumeration or has no literals.
const char* lastLiteralOf(const type_desc* td)
{
    if (!td || td->kind != TD_ENUM || !td->u.literals || td->high.i < 0)
        return nullptr;
    return td->u.literals[td->high.i];
}

// The null test matters because lastLiteralOf can return null.
bool litIs(const char* a, const char* b) { return a && std::strcmp(a, b) == 0; }

// Maps a type to the kind, class and slot count of its object. isVar is honoured in only some
// branches: a TD_REG variable leaves here with kind 30 and a signal's class, and zvxWrtCreateObj
// then changes the class. The order of the tests inside a branch decides when a type meets more
// than one.
Choice chooseKind(const type_desc* type, int isVar)
{
    Choice c;
    c.ok = true;
    switch (type->kind) {
    case TD_SCALAR:
    case TD_ENUM:
    case TD_INTEGER:
    case TD_PHYS:
    case TD_FLOAT:
    case TD_ACCESS:
    case TD_TIME:
        if (isVar) {
            c.kind = 1110;
            c.cls = ZVX_CLASS_SCALAR_VARIABLE;
            return c;
        }
        c.cls = ZVX_CLASS_SCALAR_SIGNAL;
        if (td_flag(type, TDF_SV_AGGREGATE)) {
            c.kind = 30;
        } else if (zvxIsAssertStateEnum(type)) {
            // Assertion enumerations are told apart by their last literal alone. The list in
            // zvxWrtCreateAssertion ends in "Reserved for Assertion directives, don't use it",
            // which equals none of the texts tested here, so it falls through to 1600.
            const char* last = lastLiteralOf(type);
            if (litIs(last, "Reserved for Functional Coverage, don't use it") ||
                litIs(last, "Reserved for SVA Functional Coverage, don't use it"))
                c.kind = 1601;
            else if (litIs(last, "Reserved for Immed Assertion directives, don't use it"))
                c.kind = 1615;
            else if (litIs(last, "Reserved for Immed Cover directives, don't use it"))
                c.kind = 1625;
            else
                c.kind = 1600;
        } else if (zvxIsEndpointEnum(type)) {
            c.kind = 1602;
        } else {
            c.kind = 1100;
        }
        return c;
    case TD_ARRAY:
    case TD_VL_SPARSE_ARRAY:
    case TD_STRING: {
        c.n = td_leaf_count(type);
        c.cls = ZVX_CLASS_COMPOUND_SIGNAL;
        const type_desc* inner = td_innermost_element(type);
        // -1 stands for "no element type" and matches neither kind tested below.
        const int ik = inner ? td_storage_kind(inner) : -1;
        // The element is tested before the array itself, so an array of nets becomes 25 even where
        // td_is_verilog_type would also accept it.
        if (ik == TD_REAL)
            c.kind = 282;
        else if (ik == TD_NET)
            c.kind = 25;
        else if (type->kind == TD_STRING)
            c.kind = 38;
        else if (td_is_verilog_type(type))
            c.kind = 30;
        else
            c.kind = isVar ? 1110 : 1100;
        return c;
    }
    case TD_RECORD:
    case TD_REF:
    case TD_IREF: {
        // A reference is described by the record it refers to. Without one there are no slots, and
        // the object is made with an empty number list.
        const type_desc* rec = type->kind == TD_RECORD ? type : type->u.rec_td;
        c.n = rec ? td_leaf_count(rec) : 0;
        if (isVar) {
            c.kind = 1110;
            c.cls = ZVX_CLASS_COMPOUND_VARIABLE;
            return c;
        }
        c.cls = ZVX_CLASS_COMPOUND_SIGNAL;
        if (!rec || !td_flag(rec, TDF_SV_AGGREGATE))
            c.kind = 1100;
        else if (td_flag(rec, TDF_SCALARED))
            c.kind = 25;
        else
            c.kind = 30;
        return c;
    }
    case TD_REG:
    case TD_BIT:
    case TD_VL_ENUM:
    case TD_NET:
    case TD_CELL_NET:
        c.n = td_leaf_count(type);
        c.kind = (type->kind == TD_NET || type->kind == TD_CELL_NET) ? 25 : 30;
        // The class depends on the packed range and not on the width: a net without that flag is a
        // scalar signal even when it has several slots.
        c.cls = td_flag(type, TDF_PACKED_RANGE) ? ZVX_CLASS_COMPOUND_SIGNAL : ZVX_CLASS_SCALAR_SIGNAL;
        return c;
    case TD_REAL:
        c.kind = 282;
        c.cls = ZVX_CLASS_SCALAR_SIGNAL;
        return c;
    case TD_EVENT:
        c.kind = 280;
        c.cls = ZVX_CLASS_NAMED_EVENT;
        return c;
    case TD_TR_ENUM:
    case TD_TR_STATE:
    case TD_TR_ATTR:
    case TD_TR_ATTR_PRV:
    case TD_TR_FIBER:
        c.n = td_leaf_count(type);
        c.kind = 1606;
        c.cls = ZVX_CLASS_SCALAR_SIGNAL;
        return c;
    case TD_TR_STREAM:
        c.n = td_leaf_count(type);
        c.kind = 1605;
        c.cls = ZVX_CLASS_COMPOUND_SIGNAL;
        return c;
    case TD_TR_STREAM_ARRAY:
        c.n = td_leaf_count(type);
        c.kind = 1616;
        c.cls = ZVX_CLASS_COMPOUND_SIGNAL;
        return c;
    default: c.ok = false; return c;
    }
}

// The innermost element kinds whose arrays keep a previous image.
bool arrayKeepsPrevious(const type_desc* type)
{
    // Looks through nested arrays to the innermost element, so an array of arrays of TD_REG counts
    // like a plain array of TD_REG. A record element is recognised by its own kind and needs the
    // aggregate flag.
    const type_desc* inner = td_innermost_element(type);
    if (!inner)
        return false;
    const int k = td_storage_kind(inner);
    return k == TD_REG || k == TD_BIT || k == TD_REAL || k == TD_VL_ENUM ||
           (inner->kind == TD_RECORD && td_flag(inner, TDF_SV_AGGREGATE));
}

// Value storage by storage kind; the value the signal table registers.
void* makeStorage(ZvxWrtFile* fp, ZvxValueObj* v, const type_desc* type)
{
    // Makes the zeroed storage for a symbol whose caller gave none, and sets valueBuffer. The
    // result is what the signal table gets: a pair for composites, registers, bits and TD_VL_ENUM,
    // and the buffer itself for the rest. Callers must register the result and not valueBuffer,
    // which differs from it for pairs.
    const int sk = td_storage_kind(type);
    // A negative size turned into size_t would ask for an enormous buffer, so it counts as 0, for
    // which zvxiOwnBuffer gives one byte.
    const size_t size = type->size > 0 ? static_cast<size_t>(type->size) : 0;
    switch (sk) {
    case TD_ARRAY:
    case TD_STRING:
    case TD_VL_SPARSE_ARRAY:
    case TD_RECORD:
    case TD_TR_ATTR:
    case TD_TR_ATTR_PRV: {
        // Composite values are handed to the encoders as a pair {current, previous}.
        void* cur = zvxiOwnBuffer(fp, size);
        // A record keeps a previous image only when it is an aggregate that is not scalared; an
        // array goes by its innermost element.
        const bool prev = sk == TD_RECORD ? td_flag(type, TDF_SV_AGGREGATE) && !td_flag(type, TDF_SCALARED)
                                          : arrayKeepsPrevious(type);
        auto* pair = static_cast<ZvxValuePair*>(zvxiOwnBuffer(fp, sizeof(ZvxValuePair)));
        pair->cur = cur;
        pair->prev = prev ? zvxiOwnBuffer(fp, size) : nullptr;
        v->valueBuffer = cur;
        return pair;
    }
    case TD_REG:
    case TD_BIT:
    case TD_VL_ENUM: {
        void* prev = zvxiOwnBuffer(fp, size);
        auto* pair = static_cast<ZvxValuePair*>(zvxiOwnBuffer(fp, sizeof(ZvxValuePair)));
        pair->cur = zvxiOwnBuffer(fp, size);
        pair->prev = prev;
        // Here valueBuffer is the previous image, while the composites above use the current one.
        // zvxWrtCreateVerilogSignal makes the same distinction, so the two places have to be
        // changed together.
        v->valueBuffer = prev;
        return pair;
    }
    // Sized by the width and not by the type's size: one byte for each bit of the net.
    case TD_NET: v->valueBuffer = zvxiOwnBuffer(fp, type->width); return v->valueBuffer;
    case TD_EVENT: v->valueBuffer = zvxiOwnBuffer(fp, 8); return v->valueBuffer;
    default: v->valueBuffer = zvxiOwnBuffer(fp, size); return v->valueBuffer;
    }
}

// Makes a finished symbol known to the logger, if that is on, and in either case to the metadata.
// The process form is for symbols below an object of kind 1070.
void announce(ZvxWrtFile* fp, ZvxObj* sym, bool process)
{
    if (zvxLoggerOn()) {
        if (process)
            zvxLoggerAddFileProcessObject(fp, sym);
        else
            zvxLoggerAddFileObject(fp, sym);
    }
    zvxMetaRegisterWriterSymbol(fp, sym);
}

// Room for one bit per slot, rounded up to whole bytes: 8 slots take 1 byte, 9 take 2, and a
// symbol without slots still gets 1.
void allocMask(ZvxWrtFile* fp, ZvxValueObj* v, int64_t n)
{
    v->logMask = zvxiOwnBuffer(fp, static_cast<size_t>(n > 0 ? (n + 7) / 8 : 1));
}

// For failures before ObjAppendChild, while the symbol is not yet in its parent's list and would
// not be released with the tree.
void dropSymbol(ZvxObj* sym)
{
    if (sym)
        ObjRelease(sym);
}

}  // namespace

extern "C" {

// The common path behind the signal, variable, don't-care and assertion calls. A negative count
// asks for fresh archive numbers, one per leaf of the type; otherwise the caller supplies count
// numbers in ans, counted from base. The symbol joins the tree only after its descriptor and
// storage are complete, so a failure before that leaves the tree unchanged. The type is referred
// to, not copied.
ZvxObj* zvxWrtCreateObj(ZvxObj* parent, const char* name, type_desc* type, int portMode, int isVar,
                        void** valuePtrs, int count, const uint32_t* ans, uint32_t base)
{
    if (!parent) {
        zvxReportError(3, "zvxWrtCreateObj: NULL argument: parent");
        return nullptr;
    }
    if (!name) {
        zvxReportError(3, "zvxWrtCreateObj: NULL argument: name");
        return nullptr;
    }
    if (!type) {
        zvxReportError(3, "zvxWrtCreateObj: NULL argument: type");
        return nullptr;
    }
    ZvxWrtFile* fp = zvxiFileOfObj(parent);
    zvxiTrace(fp, "zvxWrtCreateObj(%s, %s)\n", orNull(parent->name), name);
    Choice c = chooseKind(type, isVar);
    // A variable has a variable's class whatever its type: a process takes no other child
    // (a vector variable of a task would be left out of the tree and never released).
    if (isVar && c.cls == ZVX_CLASS_SCALAR_SIGNAL)
        c.cls = ZVX_CLASS_SCALAR_VARIABLE;
    else if (isVar && c.cls == ZVX_CLASS_COMPOUND_SIGNAL)
        c.cls = ZVX_CLASS_COMPOUND_VARIABLE;
    // Kinds outside 0 to 61 are reported as unknown, the others as known but unsupported.
    if (!c.ok) {
        msg_fprintf(MSG_F_WARNING, stderr,
                    type->kind < 0 || type->kind > 61 ? "Cannot create object: %s (unknown type: %d)\n"
                                                      : "Cannot create object: %s (unsupported type=%d)\n",
                    name, type->kind);
        return nullptr;
    }
    // A count of 0 needs no array: the symbol is then made without slots.
    if (count >= 0 && count > 0 && !ans)
        return nullptr;
    std::string nm = name;
    ZvxObj* sym = ObjCreate(parent, nm.data(), c.kind, portMode, c.cls);
    ZvxValueObj* v = sym ? ObjAsValue(sym) : nullptr;
    ZvxValueDesc* vd = v ? v->valueDesc : nullptr;
    if (!vd) {
        dropSymbol(sym);
        return nullptr;
    }
    const bool isNet = type->kind == TD_NET || type->kind == TD_CELL_NET;
    if (count < 0) {
        // slots is a 32-bit field, so a type with more leaves than it can hold is refused before
        // memory or archive numbers are taken for it.
        if (c.n > INT32_MAX) {
            dropSymbol(sym);
            return nullptr;
        }
        vd->slots = static_cast<int32_t>(c.n);
        // Room for at least one number, so that an is allocated even for a symbol without slots.
        vd->an = static_cast<uint32_t*>(zvxAlloc(sizeof(uint32_t) * static_cast<size_t>(c.n > 0 ? c.n : 1)));
        // The numbers form a rising run: with the counter at 20 and four leaves the array holds
        // 21, 22, 23 and 24.
        for (int64_t i = 0; i < c.n; ++i)
            vd->an[i] = static_cast<uint32_t>(zvxiAllocArchiveNumbers(fp, 1));
    } else {
        vd->slots = count;
        vd->an =
            static_cast<uint32_t*>(zvxAlloc(sizeof(uint32_t) * static_cast<size_t>(count > 0 ? count : 1)));
        uint32_t high = 0;
        for (int i = 0; i < count; ++i) {
            // The numbers of a net are stored in reverse. With base 100 and ans 1, 2, 3, 4 a net
            // gets 104, 103, 102, 101, while another type gets 101, 102, 103, 104.
            const uint32_t g = isNet ? ans[count - 1 - i] : ans[i];
            // 0 marks a slot without a number, so the base is not added to it: with base 100 it
            // stays 0 and does not become 100.
            vd->an[i] = g ? base + g : 0;
            high = vd->an[i] > high ? vd->an[i] : high;
        }
        // Numbers chosen by the caller may lie above the file's counter. Raising it to the highest
        // of them keeps zvxiAllocArchiveNumbers from handing the same ones out again. As there,
        // the header's count follows only when no push is in force.
        if (fp && static_cast<int32_t>(high) > fp->sender.archiveHigh) {
            fp->sender.archiveHigh = static_cast<int32_t>(high);
            if (fp->sender.marker == -1)
                zvxiSyncArchiveCounter(fp);
        }
    }
    vd->td = type;
    // Objects of kinds 1605 and 1616, which chooseKind gives to the stream types, log to the
    // second data channel when the file has one. The time of both channels is kept equal by
    // zvxTimeAdvance.
    ZvxWrtChannel* data = (c.kind == 1605 || c.kind == 1616) && fp->data2 ? fp->data2 : fp->data;
    // The field is typed for the reader's channel; zvxWrtGetChannelNumber casts it back.
    vd->u.zvx_channel = reinterpret_cast<ZvxChannel*>(data);
    void* value = nullptr;
    // The caller's storage is registered exactly as given. It is not copied and no {current,
    // previous} pair is built around it, so it has to stay valid for as long as values are logged
    // from it.
    if (valuePtrs && *valuePtrs) {
        v->valueBuffer = *valuePtrs;
        value = *valuePtrs;
    } else {
        value = makeStorage(fp, v, type);
    }
    ObjAppendChild(parent, sym);
    const std::string path = ObjGetPath(sym, 0);
    // Objects below kind 1070 are not put into the signal table. They are set up in the index
    // instead, if that is on, and announced as process objects.
    if (hasKind1070Ancestor(sym)) {
        if (zvxIndexOn() && fp->data) {
            // The next line uses the receiver's channel directly through peer, without the wait
            // that zvxiReceiver makes. If a writing thread still had buffers in hand, both threads
            // would use the receiver at once.
            zvxiWriteBehindSettle(fp);
            zvxiIndexArchInitObject(fp->data->peer, sym);
        }
        announce(fp, sym, true);
    } else {
        // Children of a 1616 object and strings stay out of the signal table, but they keep their
        // archive numbers and are announced below like the others.
        if (parent->kind != 1616 && type->kind != TD_STRING)
            zvxiRegisterSignal(data, type, 0, vd->an, vd->slots, value, path.c_str());
        announce(fp, sym, false);
    }
    allocMask(fp, v, vd->slots);
    return sym;
}

namespace {
// Adds a warning with the parent's path when the creation failed although the arguments were
// there. A missing parent, name or type has already been reported by zvxWrtCreateObj. A type that
// cannot be used therefore gives two messages.
ZvxObj* createForward(const char* call, const char* what, ZvxObj* parent, const char* name, type_desc* type,
                      int portMode, int isVar, void** valuePtrs, int count, const uint32_t* ans,
                      uint32_t base)
{
    (void)call;
    ZvxObj* sym = zvxWrtCreateObj(parent, name, type, portMode, isVar, valuePtrs, count, ans, base);
    if (!sym && parent && name && type)
        warnUnsupported(what, parent, name, type->kind);
    return sym;
}
}  // namespace

ZvxObj* zvxWrtCreateSignal(ZvxObj* parent, const char* name, type_desc* type, int portMode, void** valuePtrs)
{
    // The trace line reads parent->name, so it is skipped without a parent; zvxWrtCreateObj then
    // reports the missing argument.
    if (parent)
        zvxiTrace(zvxiFileOfObj(parent), "zvxWrtCreateSignal(%s, %s, %p, %d, %p)\n", orNull(parent->name),
                  orNull(name), static_cast<void*>(type), portMode, static_cast<void*>(valuePtrs));
    return createForward("zvxWrtCreateSignal", "signal", parent, name, type, portMode, 0, valuePtrs, -1,
                         nullptr, 0);
}

ZvxObj* zvxWrtCreateVariable(ZvxObj* parent, const char* name, type_desc* type, int portMode,
                             void** valuePtrs)
{
    if (parent)
        zvxiTrace(zvxiFileOfObj(parent), "zvxWrtCreateVariable(%s, %s, %p, %d, %p)\n", orNull(parent->name),
                  orNull(name), static_cast<void*>(type), portMode, static_cast<void*>(valuePtrs));
    return createForward("zvxWrtCreateVariable", "variable", parent, name, type, portMode, 1, valuePtrs, -1,
                         nullptr, 0);
}

// Takes no value pointer, so the storage is always made by the writer and found through the
// symbol.
ZvxObj* zvxWrtCreateSVSignal(ZvxObj* parent, const char* name, type_desc* type, int portMode)
{
    if (parent)
        zvxiTrace(zvxiFileOfObj(parent), "zvxWrtCreateSignal(%s, %s, %p, %d)\n", orNull(parent->name),
                  orNull(name), static_cast<void*>(type), portMode);
    return createForward("zvxWrtCreateSVSignal", "signal", parent, name, type, portMode, 0, nullptr, -1,
                         nullptr, 0);
}

// The caller decides the numbers: slot i gets base + ans[i], in reverse order for nets, and a 0 in
// ans leaves its slot without a number. A negative count ignores ans and takes fresh numbers as
// zvxWrtCreateSignal does.
ZvxObj* zvxWrtCreateSignalWithArchiveNumbers(ZvxObj* parent, const char* name, type_desc* type, int portMode,
                                             void** valuePtrs, int count, const uint32_t* ans, uint32_t base)
{
    if (parent)
        zvxiTrace(zvxiFileOfObj(parent), "zvxWrtCreateSignalWithArchiveNumbers(%s, %s, %p, %d, %p)\n",
                  orNull(parent->name), orNull(name), static_cast<void*>(type), portMode,
                  static_cast<void*>(valuePtrs));
    return createForward("zvxWrtCreateSignalWithArchiveNumbers", "signal", parent, name, type, portMode, 0,
                         valuePtrs, count, ans, base);
}

ZvxObj* zvxWrtCreateVariableWithArchiveNumbers(ZvxObj* parent, const char* name, type_desc* type,
                                               int portMode, void** valuePtrs, int count, const uint32_t* ans,
                                               uint32_t base)
{
    if (parent)
        zvxiTrace(zvxiFileOfObj(parent), "zvxWrtCreateSignalWithArchiveNumbers(%s, %s, %p, %d, %p)\n",
                  orNull(parent->name), orNull(name), static_cast<void*>(type), portMode,
                  static_cast<void*>(valuePtrs));
    return createForward("zvxWrtCreateVariableWithArchiveNumbers", "variable", parent, name, type, portMode,
                         1, valuePtrs, count, ans, base);
}

// Chooses kinds and slot counts by rules of its own and not through chooseKind: here TD_REG is
// kind 25 with one number per 32 bits, where zvxWrtCreateObj gives it kind 30 and one number per
// leaf. A null type is accepted and makes a named event.
ZvxObj* zvxWrtCreateVerilogSignal(ZvxObj* parent, const char* name, type_desc* type, void** valuePtrs)
{
    if (!parent) {
        zvxReportError(3, "zvxWrtCreateVerilogSignal: NULL argument: parent");
        return nullptr;
    }
    ZvxWrtFile* fp = zvxiFileOfObj(parent);
    zvxiTrace(fp, "zvxWrtCreateVerilogSignal(%s, %s)\n", orNull(parent->name), orNull(name));
    int kind = 0, cls = 0;
    int64_t count = 1;
    if (!type) {
        kind = 280;
        cls = ZVX_CLASS_NAMED_EVENT;
    } else {
        const bool svLogic = td_flag(type, TDF_PACKED_RANGE);
        switch (type->kind) {
        case TD_ARRAY:
            kind = 30;
            cls = ZVX_CLASS_COMPOUND_SIGNAL;
            count = type->size;
            break;
        case TD_INTEGER:
            kind = 30;
            cls = ZVX_CLASS_SCALAR_SIGNAL;
            break;
        case TD_REG:
            kind = 25;
            cls = svLogic ? ZVX_CLASS_COMPOUND_SIGNAL : ZVX_CLASS_SCALAR_SIGNAL;
            // One number for each 32 bits, rounded up: widths 1 to 32 take one, 33 takes two. The
            // width is widened to 64 bits first, so adding 31 cannot overflow.
            count = (int64_t{type->width} + 31) / 32;
            break;
        case TD_NET:
            kind = 25;
            cls = svLogic ? ZVX_CLASS_COMPOUND_SIGNAL : ZVX_CLASS_SCALAR_SIGNAL;
            // A net takes one number per bit, so a width of 8 gives 8 slots.
            count = type->width;
            break;
        case TD_REAL:
            kind = 282;
            cls = ZVX_CLASS_SCALAR_SIGNAL;
            break;
        default: warnUnsupported("signal", parent, name, type->kind); return nullptr;
        }
    }
    // Tested before the count is narrowed to 32 bits for slots and for the allocation of numbers.
    if (count < 0 || count > INT32_MAX)
        return nullptr;
    std::string nm = name ? name : "";
    ZvxObj* sym = ObjCreate(parent, nm.data(), kind, 0, cls);
    ZvxValueObj* v = sym ? ObjAsValue(sym) : nullptr;
    ZvxValueDesc* vd = v ? v->valueDesc : nullptr;
    if (!vd) {
        dropSymbol(sym);
        return nullptr;
    }
    vd->td = type;
    vd->slots = static_cast<int32_t>(count);
    vd->an = static_cast<uint32_t*>(zvxAlloc(sizeof(uint32_t) * static_cast<size_t>(count > 0 ? count : 1)));
    // The whole run is reserved by one call, which crosses to the receiver at most once however
    // many slots there are.
    const int32_t first = zvxiAllocArchiveNumbers(fp, static_cast<int32_t>(count));
    for (int64_t i = 0; i < count; ++i)
        vd->an[i] = static_cast<uint32_t>(first + i);
    vd->u.zvx_channel = reinterpret_cast<ZvxChannel*>(fp->data);
    void* value = nullptr;
    if (valuePtrs && *valuePtrs) {
        v->valueBuffer = *valuePtrs;
        value = *valuePtrs;
    } else if (!type) {
        value = v->valueBuffer = zvxiOwnBuffer(fp, 8);
    } else if (type->kind == TD_ARRAY) {
        const type_desc* e = type->u.elem;
        if (e && e->kind == TD_REG) {
            auto* pair = static_cast<ZvxValuePair*>(zvxiOwnBuffer(fp, sizeof(ZvxValuePair)));
            pair->cur = zvxiOwnBuffer(fp, static_cast<size_t>(type->size));
            pair->prev = zvxiOwnBuffer(fp, static_cast<size_t>(type->size));
            v->valueBuffer = pair->cur;
            value = pair;
        }
    } else if (type->kind == TD_REG) {
        // As in makeStorage, a register's valueBuffer is the previous image, while the pair is
        // what gets registered. The array branch above uses the current image.
        auto* pair = static_cast<ZvxValuePair*>(zvxiOwnBuffer(fp, sizeof(ZvxValuePair)));
        pair->prev = zvxiOwnBuffer(fp, static_cast<size_t>(type->size));
        pair->cur = zvxiOwnBuffer(fp, static_cast<size_t>(type->size));
        v->valueBuffer = pair->prev;
        value = pair;
    } else if (type->kind == TD_NET) {
        value = v->valueBuffer = zvxiOwnBuffer(fp, type->width);
    } else {
        value = v->valueBuffer = zvxiOwnBuffer(fp, static_cast<size_t>(type->size > 0 ? type->size : 0));
    }
    ObjAppendChild(parent, sym);
    const std::string path = ObjGetPath(sym, 0);
    zvxiRegisterSignal(fp->data, type, 1, vd->an, vd->slots, value, path.c_str());
    announce(fp, sym, false);
    allocMask(fp, v, type ? count : 1);
    return sym;
}

// ---------------------------------------------------------------------------------------
// Archive numbers
// ---------------------------------------------------------------------------------------
int zvxWrtGetSlotCount(ZvxObj* obj)
{
    if (!obj) {
        zvxReportError(3, "zvxWrtGetSlotCount: NULL argument: obj");
        return 0;
    }
    ZvxValueDesc* vd = ObjGetValueDesc(obj);
    return vd ? vd->slots : 0;
}

// Hands out the symbol's own array, not a copy; it belongs to the descriptor and must not be freed
// by the caller. zvxWrtGetSlotCount gives its length.
uint32_t* zvxWrtGetArchiveNumberArray(ZvxObj* obj)
{
    if (!obj) {
        zvxReportError(3, "zvxWrtGetArchiveNumberArray: NULL argument: obj");
        return nullptr;
    }
    ZvxValueDesc* vd = ObjGetValueDesc(obj);
    if (!vd) {
        zvxReportError(3, "zvxWrtGetArchiveNumberArray: NULL argument: vd");
        return nullptr;
    }
    // The caller may write the array: net handles made before no longer take their
    // numbers as a run.
    ++g_zvxArchiveNumberGeneration;
    return vd->an;
}

uint32_t zvxWrtGetArchiveNumber(ZvxObj* obj, int index)
{
    if (!obj) {
        zvxReportError(3, "zvxWrtGetArchiveNumber: NULL argument: obj");
        return 0;
    }
    ZvxValueDesc* vd = ObjGetValueDesc(obj);
    if (!vd || vd->slots <= 0 || !vd->an)
        return 0;
    // -1 asks for the start of the range and compares only the two ends, which is enough for a run
    // in either direction: a net holding 104, 103, 102, 101 gives 101. For numbers in no order it
    // need not be the smallest.
    if (index == -1) {
        const uint32_t a = vd->an[0], b = vd->an[vd->slots - 1];
        return a < b ? a : b;
    }
    if (index < 0 || index >= vd->slots)
        return 0;
    return vd->an[index];
}

// Returns 0 when the number is stored and 1 when the object has no number array or the index is
// outside it. The file's counter is not changed.
int zvxWrtSetArchiveNumber(ZvxObj* obj, int index, uint32_t value)
{
    if (!obj) {
        zvxReportError(3, "zvxWrtSetArchiveNumber: NULL argument: obj");
        return 1;
    }
    ZvxValueDesc* vd = ObjGetValueDesc(obj);
    if (!vd || !vd->an || index < 0 || index >= vd->slots)
        return 1;
    vd->an[index] = value;
    ++g_zvxArchiveNumberGeneration;
    return 0;
}

// A symbol logged to a single channel counts as 1 whatever its slots. With a channel per slot the
// count is the number of slots, and other descriptors give 0.
int zvxWrtGetChannelNumberCount(ZvxObj* obj)
{
    if (!obj) {
        zvxReportError(3, "zvxWrtGetChannelNumberCount: NULL argument: obj");
        return 0;
    }
    ZvxValueDesc* vd = ObjGetValueDesc(obj);
    if (!vd)
        return 0;
    return vd->kind == SINGLE_LOG ? 1 : vd->kind == ZVX_VD_PER_SLOT ? vd->slots : 0;
}

int zvxWrtGetChannelNumber(ZvxObj* obj, int index)
{
    if (!obj) {
        zvxReportError(3, "zvxWrtGetChannelNumber: NULL argument: obj");
        return 0;
    }
    ZvxValueDesc* vd = ObjGetValueDesc(obj);
    if (!vd)
        return 0;
    // Undoes the cast made when the channel was stored in the descriptor. A slot without a channel
    // counts as 0.
    auto number = [](ZvxChannel* c) {
        return c ? static_cast<int>(reinterpret_cast<ZvxWrtChannel*>(c)->number) : 0;
    };
    // With one channel for the whole symbol only the indexes 0 and -1 have an answer; others give
    // 0 even when the symbol has that many slots.
    if (vd->kind == SINGLE_LOG)
        return index == -1 || index == 0 ? number(vd->u.zvx_channel) : 0;
    if (vd->kind == ZVX_VD_PER_SLOT && vd->u.zvx_channels && vd->slots > 0) {
        // Here -1 gives the larger of the two end numbers, whereas zvxWrtGetArchiveNumber gives
        // the smaller.
        if (index == -1) {
            const int a = number(vd->u.zvx_channels[0]), b = number(vd->u.zvx_channels[vd->slots - 1]);
            return a > b ? a : b;
        }
        if (index >= 0 && index < vd->slots)
            return number(vd->u.zvx_channels[index]);
    }
    return 0;
}

}  // extern "C"

// ---------------------------------------------------------------------------------------
// Don't-care objects and their association record
// ---------------------------------------------------------------------------------------
void zvxiPutAssociation(ZvxWrtFile* fp, int kind, const char* text, const char* owner, const char* object,
                        const char* third)
{
    // Writes one record to the toc channel: the byte 66, the kind, then the strings text, owner
    // and object. Only kind 1 is followed by a further string, so a reader has to use the kind
    // byte to know where the record ends. No-op levels 1 and 2 write nothing.
    ZvxWrtChannel* toc = fp ? fp->toc : nullptr;
    if (!toc || (fp->noOpLevel >= 1 && fp->noOpLevel <= 2))
        return;
    *toc->cursor++ = 66;
    *toc->cursor++ = static_cast<unsigned char>(kind);
    toc->flags |= ZVXC_DIRTY;
    zvxiPutString(toc, text);
    zvxiPutString(toc, owner);
    zvxiPutString(toc, object);
    if (kind == 1)
        zvxiPutString(toc, third);
}

namespace {

// Makes a signal with the owner's type but with storage and archive numbers of its own. Without a
// parent or a type nothing is created, and the warning then shows type 0 or the type's kind.
ZvxObj* makeDontCare(ZvxObj* owner, ZvxObj* parent, const std::string& name)
{
    ZvxValueDesc* vd = ObjGetValueDesc(owner);
    type_desc* type = vd ? vd->td : nullptr;
    ZvxObj* made =
        parent && type ? zvxWrtCreateObj(parent, name.c_str(), type, 0, 0, nullptr, -1, nullptr, 0) : nullptr;
    if (!made)
        warnUnsupported("signal", parent, name.c_str(), type ? type->kind : 0);
    return made;
}

}  // namespace

extern "C" {

ZvxObj* zvxWrtCreateDontCare(ZvxObj* sym)
{
    if (!sym) {
        zvxReportError(3, "zvxWrtCreateDontCare: NULL argument: symbol");
        return nullptr;
    }
    ZvxWrtFile* fp = zvxiFileOfObj(sym);
    zvxiTrace(fp, "zvxWrtCreateDontCare(%p)\n", static_cast<void*>(sym));
    // The new signal becomes a sibling of the original: for "sig" it is "sig_MetaGlobalDontCare"
    // under the same parent. The association record is what ties the two together in the file.
    ZvxObj* made =
        makeDontCare(sym, sym->parent, std::string(sym->name ? sym->name : "") + "_MetaGlobalDontCare");
    if (made) {
        const std::string owner = ObjGetPath(sym, 0);
        const std::string object = ObjGetPath(made, 0);
        zvxiPutAssociation(fp, 2, "Don't Care", owner.c_str(), object.c_str(), nullptr);
    }
    return made;
}

ZvxObj* zvxWrtCreateAssertionDontCare(ZvxObj* assertion, ZvxObj* sym)
{
    if (!assertion || !sym) {
        zvxReportError(3, "zvxWrtCreateAssertionDontCare: NULL argument: %s",
                       assertion ? "symbol" : "assertion");
        return nullptr;
    }
    ZvxWrtFile* fp = zvxiFileOfObj(assertion);
    zvxiTrace(fp, "zvxWrtCreateAssertionDontCare(%p, %p)\n", static_cast<void*>(assertion),
              static_cast<void*>(sym));
    char** text = ObjAssertText(assertion);
    if (!text || !*text)
        return nullptr;
    int argc = 0;
    const char** argv = nullptr;
    // The assertion's text is read as a Tcl list. The null interpreter means that no error message
    // is kept, and text that is not a proper list ends the call with null.
    if (Tcl_SplitList(nullptr, *text, &argc, &argv) != TCL_OK)
        return nullptr;
    const std::string symPath = ObjGetPath(sym, 0);
    int n = 0;
    // Element 0 is not compared, which leaves n == 0 free to mean "not found". The signal has to
    // appear in the list under its full path; the first match counts.
    for (int i = 1; argc >= 2 && i < argc; ++i) {
        if (symPath == argv[i]) {
            n = static_cast<int>(i);
            break;
        }
    }
    // Tcl_SplitList returns the pointers and the strings in one block, so a single free releases
    // both. Only the index n is used after this.
    Tcl_Free(reinterpret_cast<char*>(argv));
    if (n == 0)
        return nullptr;
    char suffix[16];
    // The position is padded to four digits: a signal at index 3 of the list gives
    // "_MetaAssertionDontCare_0003". This keeps the names for different signals of one assertion
    // apart.
    std::snprintf(suffix, sizeof suffix, "%04d", n);
    const std::string name =
        std::string(assertion->name ? assertion->name : "") + "_MetaAssertionDontCare_" + suffix;
    ZvxObj* made = makeDontCare(sym, assertion->parent, name);
    if (made) {
        const std::string object = ObjGetPath(made, 0);
        const std::string owner = symPath;
        const std::string third = ObjGetPath(assertion, 0);
        // Kind 1 also names the assertion, since the owner here is the signal;
        // zvxWrtCreateDontCare writes kind 2 without it.
        zvxiPutAssociation(fp, 1, "Don't Care", owner.c_str(), object.c_str(), third.c_str());
    }
    return made;
}

}  // extern "C"

// ---------------------------------------------------------------------------------------
// Aliases and assertions
// ---------------------------------------------------------------------------------------
extern "C" {

// Makes a second name for an existing symbol. It takes no archive numbers, makes no storage and
// registers nothing in the signal table, since values are logged through the actual symbol. The
// type given here only decides between the scalar and the compound class; the descriptor keeps the
// actual symbol's type.
ZvxObj* zvxWrtCreateSignalAlias(ZvxObj* parent, ZvxObj* actual, const char* name, type_desc* type)
{
    if (!parent) {
        zvxReportError(3, "zvxWrtCreateSignalAlias: NULL argument: parent");
        return nullptr;
    }
    if (!actual) {
        zvxReportError(3, "zvxWrtCreateSignalAlias: NULL argument: actual_obj");
        return nullptr;
    }
    ZvxWrtFile* fp = zvxiFileOfObj(parent);
    if (!fp)
        return nullptr;
    zvxiTrace(fp, "zvxWrtCreateSignalAlias(%s, %s)\n", orNull(parent->name), orNull(name));
    ZvxValueObj* real = ObjAsValue(actual);
    if (!real || !real->valueDesc)
        return nullptr;
    std::string nm = name ? name : "";
    const int cls = type && td_is_composite(type) ? ZVX_CLASS_COMPOUND_SIGNAL : ZVX_CLASS_SCALAR_SIGNAL;
    ZvxObj* sym = ObjCreate(parent, nm.data(), 1100, 0, cls);
    ZvxValueObj* v = sym ? ObjAsValue(sym) : nullptr;
    if (!v) {
        dropSymbol(sym);
        return nullptr;
    }
    // The alias shares the actual symbol's descriptor instead of its own.
    if (v->valueDesc)
        ObjValueDescRelease(&v->valueDesc);
    v->valueDesc = real->valueDesc;
    // Each of the two symbols must hold its own reference, because each gives one back on release.
    // Without this the descriptor would go with the first of them.
    ObjValueDescRetain(v->valueDesc);
    v->valueBuffer = real->valueBuffer;
    // The actual symbol is remembered by address only, without a reference of its own, so it has
    // to stay alive for as long as this field is used.
    v->aliasSource = reinterpret_cast<intptr_t>(actual);
    sym->flags |= ZVX_OBJ_PENDING_ALIAS;
    ObjAppendChild(parent, sym);
    announce(fp, sym, false);
    return sym;
}

// Creates a signal over a fixed enumeration of assertion states and attaches the text. It needs
// both the type and a name; when either is missing or the creation fails, a warning is printed and
// null returned.
ZvxObj* zvxWrtCreateAssertion(ZvxObj* parent, const char* name, const char* text)
{
    if (!parent) {
        zvxReportError(3, "zvxWrtCreateAssertion: NULL argument: parent");
        return nullptr;
    }
    ZvxWrtFile* fp = zvxiFileOfObj(parent);
    zvxiTrace(fp, "zvxWrtCreateAssertion(%s, %s, %s)\n", orNull(parent->name), orNull(name), orNull(text));
    // The order is part of the meaning. The first 32 names follow the bits of their index: 1 adds
    // PASS, 2 FAIL, 4 turns INACTIVE into ACTIVE, 8 adds START and 16 ANTCDENT, so 22 = 16 + 4 + 2
    // is ANTCDENT_ACTIVE_FAIL. The last literal is what chooseKind compares to tell kinds of
    // assertion apart, so it must stay last.
    static const char* const kStates[35] = {"INACTIVE",
                                            "INACTIVE_PASS",
                                            "INACTIVE_FAIL",
                                            "INACTIVE_PASS_FAIL",
                                            "ACTIVE",
                                            "ACTIVE_PASS",
                                            "ACTIVE_FAIL",
                                            "ACTIVE_PASS_FAIL",
                                            "START_INACTIVE",
                                            "START_INACTIVE_PASS",
                                            "START_INACTIVE_FAIL",
                                            "START_INACTIVE_PASS_FAIL",
                                            "START_ACTIVE",
                                            "START_ACTIVE_PASS",
                                            "START_ACTIVE_FAIL",
                                            "START_ACTIVE_PASS_FAIL",
                                            "ANTCDENT_INACTIVE",
                                            "ANTCDENT_INACTIVE_PASS",
                                            "ANTCDENT_INACTIVE_FAIL",
                                            "ANTCDENT_INACTIVE_PASS_FAIL",
                                            "ANTCDENT_ACTIVE",
                                            "ANTCDENT_ACTIVE_PASS",
                                            "ANTCDENT_ACTIVE_FAIL",
                                            "ANTCDENT_ACTIVE_PASS_FAIL",
                                            "ANTCDENT_START_INACTIVE",
                                            "ANTCDENT_START_INACTIVE_PASS",
                                            "ANTCDENT_START_INACTIVE_FAIL",
                                            "ANTCDENT_START_INACTIVE_PASS_FAIL",
                                            "ANTCDENT_START_ACTIVE",
                                            "ANTCDENT_START_ACTIVE_PASS",
                                            "ANTCDENT_START_ACTIVE_FAIL",
                                            "ANTCDENT_START_ACTIVE_PASS_FAIL",
                                            "",
                                            "",
                                            "Reserved for Assertion directives, don't use it"};
    type_desc* type = zvxWrtTypeEnum(fp, 35, const_cast<const char**>(kStates));
    ZvxObj* sym = type && name ? zvxWrtCreateObj(parent, name, type, 0, 0, nullptr, -1, nullptr, 0) : nullptr;
    if (!sym) {
        warnUnsupported("signal", parent, name, type ? type->kind : 0);
        return nullptr;
    }
    // The symbol gets a copy, so the caller may free its text. zvxWrtCreateAssertionDontCare later
    // splits this copy as a Tcl list and looks for signal paths from element 1 on.
    if (char** slot = ObjAssertText(sym))
        *slot = text ? zvxStrdup(text) : nullptr;
    return sym;
}

}  // extern "C"

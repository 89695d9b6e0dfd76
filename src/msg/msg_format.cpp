// Formatting a report into its text and record.
#include "msg/msg_format.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/nopool.h"
#include "msg/msg_catalog.h"
#include "msg/msg_dispatch.h"
#include "msg/msg_severity.h"
#include "msg/msg_tools.h"
#include "platform/errno_text.h"

namespace {

// Turns a message number, call flags and arguments into finished text plus a disposition saying
// what became of the report. msgFormatRecord does the main work: it looks up the entry, settles
// the level, classifies the record, then writes header, body and errno tail in that order.
// msgVFormatText wraps it for callers that want a string, while msgGetRawText and msgGetLevelText
// read the catalog without formatting arguments. The id tag, the last returned text and the errno
// digits live in static storage, so a later call overwrites or releases what an earlier one
// returned.
dstr g_tag;
// Tells whether g_tag has been initialised. msgIdTag sets it on first use and msgFormatReset
// clears it.
bool g_tagReady = false;
// Owned here: the pointer msgVFormatText last returned, released by its next call or by
// msgFormatReset.
char* g_lastText = nullptr;
char g_errnoBuffer[16];

// The hooks must be in place before the first append, because a store has to be released by the
// allocator that made it. msgVFormatText depends on this when it releases a detached text with
// nopool_free.
void initNoPool(dstr* s)
{
    dstrInit(s);
    s->alloc = nopool_malloc;
    s->realloc = nopool_realloc;
    s->free = nopool_free;
}

// The lowest level wins when several override bits are set: MSG_F_NOTE with MSG_F_ERROR gives 1.
// Zero means no override, so the caller falls back on the entry's own level.
int overrideLevel(uint32_t flags)
{
    if (flags & MSG_F_NOTE)
        return 1;
    if (flags & MSG_F_WARNING)
        return 2;
    if (flags & MSG_F_ERROR)
        return 3;
    if (flags & MSG_F_FATAL)
        return 4;
    return 0;
}

// The catalog formats come from a 32-bit Windows runtime: "%I64d" is its 64-bit
// conversion, which the C library here reads as a flag and a width. Such formats get a
// copy with "I64" turned into "ll"; everything else is used as it is.
std::string runtimeFormat(const char* format)
{
    // For "%-8I64d" the loop copies "%", then the flags and width "-8", then writes "ll" for
    // "I64", and the next round copies "d", giving "%-8lld".
    std::string out;
    for (const char* p = format; *p; ++p) {
        out += *p;
        if (*p != '%')
            continue;
        const char* q = p + 1;
        // Both characters of "%%" are consumed together, so the second one is not taken for the
        // start of a conversion.
        if (*q == '%') {
            out += '%';
            p = q;
            continue;
        }
        while (*q && std::strchr("-+ #0123456789.*", *q))
            out += *q++;
        if (q[0] == 'I' && q[1] == '6' && q[2] == '4') {
            out += "ll";
            q += 3;
        }
        // Steps back one because the loop's own ++p follows; the conversion letter is then copied
        // as plain text. For a lone "%" at the end this leaves p where it was, so the loop stops
        // at the terminator.
        p = q - 1;
    }
    return out;
}

// Builds the part before the catalog text. Level 2 with the downgraded mark and both parts shown
// gives "** Warning (downgraded): " followed by the tag; with MSG_F_NO_HEADER the tag stands
// alone.
void writeHeader(dstr* out, const MsgCatalogEntry* entry, uint32_t flags, int level, bool suppressible,
                 bool downgraded, bool reset)
{
    bool showHeader = !(flags & MSG_F_NO_HEADER);
    bool showTag = !(flags & MSG_F_NO_TAG);
    if (!showHeader && !showTag)
        return;
    // MSG_F_UI covers three bits, and one of them is enough to replace the level name with
    // "UI-Msg".
    const char* name = showHeader ? ((flags & MSG_F_UI) ? "UI-Msg" : msgLevelName(level)) : "";
    const char* tag = showTag ? msgIdTag(entry) : "";
    if (reset)
        dstrClear(out);
    dstrAppendPrintf(out, "%s%s%s%s%s%s", showHeader ? "** " : "", name,
                     suppressible ? " (suppressible)" : "", downgraded ? " (downgraded)" : "",
                     showHeader ? ": " : "", tag);
}

void appendErrnoTail(dstr* out, int error)
{
    // Only errno is consulted: the system's last-error code has no counterpart here.
    if (error == 0)
        return;
    std::string text = plat_errno_text(error);
    dstrAppendPrintf(out, "%s. (errno = %s)\n", text.c_str(), msgErrnoName(error));
}

void finishText(dstr* out, uint32_t flags)
{
    // Trimming takes precedence over MSG_F_STRIP_NEWLINE, which otherwise removes a single final
    // newline and leaves earlier ones.
    if (flags & MSG_F_TRIM) {
        dstrTrim(out, 2);
    } else if ((flags & MSG_F_STRIP_NEWLINE) && out->length > 0 && out->text[out->length - 1] == '\n') {
        out->text[--out->length] = '\0';
    }
}

}  // namespace

const char* msgLevelName(int level)
{
    switch (level) {
    case 1: return "Note";
    case 2: return "Warning";
    case 3: return "Error";
    case 4: return "Fatal";
    default: return "<UNKNOWN level>";
    }
}

// Each dash is written only when the part before it calls for one: an empty tool name drops the
// first, group 0 drops the second. Tool "abc", a group named "XY" and id 7 give "(abc-XY-7) ". The
// result lives in g_tag, so copy it before asking for another tag.
const char* msgIdTag(const MsgCatalogEntry* entry)
{
    if (!g_tagReady) {
        initNoPool(&g_tag);
        g_tagReady = true;
    }
    if (msgIsInitialized() && entry) {
        const char* tool = msgToolName();
        dstrPrintf(&g_tag, "(%s%s%s%s%d) ", tool, *tool ? "-" : "", msgGroupName(entry->group),
                   entry->group != 0 ? "-" : "", entry->id);
    } else {
        dstrPrintf(&g_tag, "(Message index %d) ", 0);
    }
    return dstrValue(&g_tag);
}

const char* msgIdTagOf(int number)
{
    // The catalog is consulted only once the system is initialised; before that the number takes
    // the unknown form.
    MsgCatalogEntry* entry = msgIsInitialized() ? msgCatalogGet(number) : nullptr;
    if (entry)
        return msgIdTag(entry);
    // Called for its side effect of initialising g_tag; the text it writes is replaced on the next
    // line.
    msgIdTag(nullptr);
    dstrPrintf(&g_tag, "(Message index %d) ", number);
    return dstrValue(&g_tag);
}

const char* msgErrnoName(int error)
{
    // By constant, so the names follow this system's numbering.
    switch (error) {
    case EPERM: return "EPERM";
    case ENOENT: return "ENOENT";
    case ESRCH: return "ESRCH";
    case EINTR: return "EINTR";
    case EIO: return "EIO";
    case ENXIO: return "ENXIO";
    case E2BIG: return "E2BIG";
    case ENOEXEC: return "ENOEXEC";
    case EBADF: return "EBADF";
    case ECHILD: return "ECHILD";
    case EAGAIN: return "EAGAIN";
    case ENOMEM: return "ENOMEM";
    case EACCES: return "EACCES";
    case EFAULT: return "EFAULT";
    case EBUSY: return "EBUSY";
    case EEXIST: return "EEXIST";
    case EXDEV: return "EXDEV";
    case ENODEV: return "ENODEV";
    case ENOTDIR: return "ENOTDIR";
    case EISDIR: return "EISDIR";
    case EINVAL: return "EINVAL";
    case ENFILE: return "ENFILE";
    case EMFILE: return "EMFILE";
    case ENOTTY: return "ENOTTY";
    case EFBIG: return "EFBIG";
    case ENOSPC: return "ENOSPC";
    case ESPIPE: return "ESPIPE";
    case EROFS: return "EROFS";
    case EMLINK: return "EMLINK";
    case EPIPE: return "EPIPE";
    case EDOM: return "EDOM";
    case ERANGE: return "ERANGE";
    case EDEADLK: return "EDEADLK";
    case ENAMETOOLONG: return "ENAMETOOLONG";
    // The longest int, "-2147483648", needs 12 bytes with its terminator, so it fits. The next
    // unnamed value overwrites the buffer.
    default: std::snprintf(g_errnoBuffer, sizeof g_errnoBuffer, "%d", error); return g_errnoBuffer;
    }
}

// Edits the catalog's own text, so the change lasts beyond this report. Running it again on a
// converted conversion changes nothing, since "%s" and "%d" match neither test. "%I64d" is left
// for runtimeFormat to translate.
void msgFixConversions(MsgCatalogEntry* entry)
{
    if (!entry || !entry->src)
        return;
    for (char* p = entry->src; *p; ++p) {
        if (*p != '%')
            continue;
        char c = p[1];
        if (c == 'F' || (c == 'I' && !(p[2] == '6' && p[3] == '4')))
            p[1] = 's';
        else if (c == 'L')
            p[1] = 'd';
    }
}

// Replaces each conversion without reading an argument. The scan runs from "%" to the first
// character in kEnds, so "size %-5ld bytes" becomes "size <protected> bytes". "%%" counts as a
// conversion too, and a null format gives an empty text.
char* msgProtectFormat(const char* format, int freeText)
{
    static constexpr const char* kEnds = "%ABCEFGIKLNSVXYZacdefgimnopsux";
    const char* marker = freeText ? "in protected region\n" : "<protected>";
    std::string out;
    for (const char* p = format ? format : ""; *p;) {
        if (*p != '%') {
            out += *p++;
            continue;
        }
        const char* q = p + 1;
        while (*q && !std::strchr(kEnds, *q))
            ++q;
        out += marker;
        // A conversion cut off by the end of the text still yields a marker; p then stays on the
        // terminator so the loop ends.
        p = *q ? q + 1 : q;
    }
    return nopool_strdup(out.c_str());
}

// Expects a record that owns nothing yet, since both texts are overwritten without being released.
// The origin and args fields are not set here. Classification comes last because it reads the
// entry, level and protect fields.
void msgRecordInit(MsgRecord* record, MsgCatalogEntry* entry, uint32_t flags, int protect, int level)
{
    initNoPool(&record->text);
    initNoPool(&record->header);
    record->entry = entry;
    record->flags = flags;
    record->protect = protect;
    record->level = level;
    record->depth = 0;
    record->counted = 0;
    record->hasArgs = false;
    msgRecordClassify(record);
}

// The order of the tests sets the priority: a missing entry, then level 0 or hidden, then
// suppressed, and only then the level itself. A hidden entry that is also suppressed is therefore
// discarded.
void msgRecordClassify(MsgRecord* record)
{
    const MsgCatalogEntry* entry = record->entry;
    int disposition;
    if (!entry)
        disposition = MSG_DISP_UNKNOWN;
    else if (record->level == 0 || (entry->flags & MSGC_HIDDEN))
        disposition = MSG_DISP_DISCARDED;
    else if (entry->flags & MSGC_SUPPRESSED)
        disposition = MSG_DISP_SUPPRESSED;
    else if (record->level <= 2)
        disposition = MSG_DISP_SHOWN;
    else if (record->level == 3)
        disposition = MSG_DISP_ERROR;
    else
        disposition = MSG_DISP_FATAL;
    // Overrides the choice above, so a protected Note is discarded even when its entry is marked
    // suppressed.
    if (entry && record->protect && record->level == 1)
        disposition = MSG_DISP_DISCARDED;
    record->disposition = disposition;
}

// Leaves two empty texts and hasArgs false, so va_end runs once per stored argument copy even if
// the record is freed again.
void msgRecordFree(MsgRecord* record)
{
    dstrFree(&record->text);
    dstrFree(&record->header);
    initNoPool(&record->text);
    initNoPool(&record->header);
    if (record->hasArgs) {
        va_end(record->args);
        record->hasArgs = false;
    }
}

int msgRecordIsSilent(const MsgRecord* record)
{
    return record->disposition == MSG_DISP_DISCARDED || record->disposition == MSG_DISP_SUPPRESSED;
}

void msgFormatRecord(MsgRecord* record, int number, uint32_t flags, int forcedSeverity, va_list args)
{
    // Saved before any other call, because lookups and formatting may change errno and both the
    // tail and the caller need the original value.
    int savedErrno = errno;
    record->origin = nullptr;
    if (!msgIsInitialized()) {
        // No entry makes the disposition MSG_DISP_UNKNOWN, although the record still carries an
        // explanatory text here.
        msgRecordInit(record, nullptr, flags, 0, 1);
        dstrPrintf(&record->text, "Cannot get message for index %d. (Message system not initialized.)\n",
                   number);
        errno = savedErrno;
        return;
    }
    MsgCatalogEntry* entry = msgCatalogGet(number);
    if (!entry) {
        msgRecordInit(record, nullptr, flags, 0, 1);
        errno = savedErrno;
        return;
    }
    int level = 0;
    int invalid = msgEntryLevel(entry, flags, &level);
    msgCheckLimit(number);
    // Without MSG_F_FORCE a silent report ends here with empty texts. With it the group mask is
    // skipped, but msgRecordInit still classifies by the entry's flags, so a suppressed entry is
    // formatted in full and keeps MSG_DISP_SUPPRESSED.
    if (!(flags & MSG_F_FORCE)) {
        msgApplyGroupMask(entry);
        if ((entry->flags & (MSGC_SUPPRESSED | MSGC_HIDDEN)) || level == 0) {
            msgRecordInit(record, entry, flags, 0, level);
            errno = savedErrno;
            return;
        }
    }
    int protect = (flags & MSG_F_PROTECT) && !(flags & MSG_F_NO_PROTECT) && invalid == 0;
    // Done before msgRecordInit so that the record's own flags also show that header and tag are
    // off.
    if (entry->group == 12)
        flags |= MSG_F_NO_HEADER | MSG_F_NO_TAG;
    // Maps 0-3 onto levels 1-4, so 2 becomes level 3, Error. Values outside that range leave the
    // level alone.
    if (forcedSeverity >= 0 && forcedSeverity <= 3)
        level = forcedSeverity + 1;
    msgRecordInit(record, entry, flags, protect, level);
    if (record->disposition == MSG_DISP_DISCARDED) {
        errno = savedErrno;
        return;
    }

    bool showHeader = !(flags & MSG_F_NO_HEADER);
    bool showTag = !(flags & MSG_F_NO_TAG);
    bool suppressible = showHeader && showTag && level == 3 && msgIsSuppressible(entry);
    bool downgraded = showHeader && level < 3 && msgIsDowngradedEntry(entry);
    writeHeader(&record->text, entry, flags, level, suppressible, downgraded, true);
    // Copied while the text holds nothing but header and tag; after the body is appended the two
    // could no longer be told apart.
    dstrAppend(&record->header, dstrValue(&record->text));

    // Must precede both branches, since each reads entry->src.
    msgFixConversions(entry);
    if (protect) {
        char* format = msgProtectFormat(entry->src, number == 190);
        dstrAppend(&record->text, format);
        nopool_free(format);
    } else {
        std::string format = runtimeFormat(entry->src);
        // Formatting consumes a va_list, so a copy is used and the caller's args stay usable
        // afterwards.
        va_list copy;
        va_copy(copy, args);
        dstrVAppendPrintf(&record->text, format.c_str(), copy);
        va_end(copy);
    }
    if (record->flags & MSG_F_ERRNO)
        appendErrnoTail(&record->text, savedErrno);
    finishText(&record->text, record->flags);
    errno = savedErrno;
}

// The previous result is released before formatting starts, so it must not be passed in as an
// argument of the new report. For an unknown number *level is left untouched; suppressed and
// discarded reports are still accounted and set it, yet return NULL.
char* msgVFormatText(int number, int* level, uint32_t flags, int forcedSeverity, va_list args)
{
    if (g_lastText) {
        nopool_free(g_lastText);
        g_lastText = nullptr;
    }
    MsgRecord record;
    msgFormatRecord(&record, number, flags, forcedSeverity, args);
    if (record.disposition != MSG_DISP_UNKNOWN) {
        if (level)
            *level = record.level;
        msgAccount(&record, 1);
    }
    if (record.disposition != MSG_DISP_UNKNOWN && !msgRecordIsSilent(&record)) {
        // dstrDetach hands over a heap copy made with the record's (no-pool) hooks.
        g_lastText = dstrDetach(&record.text);
    }
    msgRecordFree(&record);
    return g_lastText;
}

char* msgFormatText(int number, uint32_t flags, ...)
{
    va_list args;
    va_start(args, flags);
    int level = 0;
    char* text = msgVFormatText(number, &level, flags, -1, args);
    va_end(args);
    return text;
}

int msgGetRawText(int number, uint32_t flags, dstr* out)
{
    if (!msgIsInitialized()) {
        dstrPrintf(out, "Cannot get message for index %d. (Message system not initialized.)\n", number);
        return 1;
    }
    // Refused numbers return 1 without touching `out`.
    if (number > 18999)
        return 1;
    MsgCatalogEntry* entry = msgCatalogGet(number);
    if (!entry || entry->id < 0)
        return 1;
    int savedErrno = errno;
    if (entry->group == 12)
        flags |= MSG_F_NO_HEADER | MSG_F_NO_TAG;
    // The level comes from the call flags or the entry itself; msgEntryLevel is not consulted
    // here, unlike in msgFormatRecord.
    int level = overrideLevel(flags);
    if (level == 0)
        level = entry->level;
    bool showHeader = !(flags & MSG_F_NO_HEADER);
    bool suppressible = showHeader && level == 3 && msgIsSuppressible(entry);
    bool downgraded = showHeader && entry->level < 3 && msgIsDowngradedEntry(entry);
    writeHeader(out, entry, flags, level, suppressible, downgraded, true);
    // Appended as plain text, so conversions such as "%d" remain visible in the result.
    dstrAppend(out, entry->src);
    if (flags & MSG_F_ERRNO)
        appendErrnoTail(out, savedErrno);
    finishText(out, flags);
    errno = savedErrno;
    return 0;
}

int msgGetLevelText(int number, uint32_t flags, dstr* out)
{
    if (!msgIsInitialized()) {
        dstrPrintf(out, "Cannot get message for index %d. (Message system not initialized.)\n", number);
        return 1;
    }
    if (number > 18999)
        return 1;
    MsgCatalogEntry* entry = msgCatalogGet(number);
    if (!entry || entry->id < 0)
        return 1;
    // With the header switched off there is no level to name: the result is an empty text and
    // still counts as success.
    if (flags & MSG_F_NO_HEADER) {
        dstrClear(out);
        return 0;
    }
    int level = overrideLevel(flags);
    dstrPrintf(out, "%s", msgLevelName(level ? level : entry->level));
    return 0;
}

// Pointers returned earlier by msgIdTag, msgIdTagOf or msgVFormatText are invalid afterwards.
// Clearing g_tagReady makes the next tag initialise its buffer again.
void msgFormatReset()
{
    if (g_lastText) {
        nopool_free(g_lastText);
        g_lastText = nullptr;
    }
    if (g_tagReady) {
        dstrFree(&g_tag);
        g_tagReady = false;
    }
}

// Message formats, message records and message callbacks (see zvx_msg.h).
#include "zvx/reader/zvx_msg.h"

#include "base/strformat.h"
#include "types/zvx_alloc.h"
#include "zvx/format/zvx_error.h"
#include "zvx/format/zvx_file.h"
#include "zvx/format/zvx_hooks.h"
#include "zvx/format/zvx_toc_tokens.h"
#include "zvx/reader/zvx_ipack.h"
#include "zvx/reader/zvx_pack.h"
#include "zvx/reader/zvx_sym_seams.h"

#include <tcl.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace {

// A new table starts with this many entries and grows in steps of it. Index 300 in a new table
// gives 256, then 512 entries.
constexpr int32_t kTableStep = 256;
// zvxAddMsgCB adds nothing for files with a lower version and still returns 0.
constexpr int kMsgFormatVersion = 60;
constexpr uint32_t kErrorLevel = 0x40000;

// Builds the number byte by byte, so p needs no alignment and the host byte order does not matter.
// Widening to uint32_t before the shift keeps a first byte of 128 or more out of the sign bit of
// int. The bytes 0, 0, 1, 2 give 258.
uint32_t be32(const unsigned char* p)
{
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// A null text becomes an owned empty string, so a null result can only mean that memory ran out;
// zvxMsgRead relies on that in its check.
char* copyText(const char* text)
{
    const size_t n = text ? std::strlen(text) : 0;
    auto* out = static_cast<char*>(zvxAlloc(n + 1));
    if (!out)
        return nullptr;
    if (n)
        std::memcpy(out, text, n);
    out[n] = '\0';
    return out;
}

// These tests take the type letters that the file's conversion map yields, not the letters written
// in the message text. In a record a text has a length prefix, a word takes four bytes and 'c'
// takes one.
bool isTextType(int t) { return t == 'F' || t == 'I' || t == 's'; }
bool isWordType(int t) { return t == 'L' || t == 'd' || t == 'i'; }
bool isSupported(int t) { return isTextType(t) || isWordType(t) || t == 'c' || t == 'h' || t == 'l'; }

// Frees the texts held by text slots and zeroes those slots. Slots and types advance together, and
// the loop ends at whichever runs out first, because the count given in the definition need not
// match the number of conversions.
void freeSlots(ZvxMsgFormat* m)
{
    if (!m->args)
        return;
    for (int32_t i = 0, slot = 0; i < m->typeCount && slot < m->count; ++i, ++slot)
        if (isTextType(m->types[i])) {
            zvxFree(reinterpret_cast<char*>(m->args[slot]));
            m->args[slot] = 0;
        }
}

void freeFormat(ZvxMsgFormat* m)
{
    if (!m)
        return;
    // Must come first: freeSlots reads both types and args to find the texts to free.
    freeSlots(m);
    zvxFree(m->args);
    zvxFree(m->format);
    zvxFree(m->text);
    zvxFree(m->types);
    zvxFree(m);
}

ZvxMsgTable* tableOf(ZvxFile* f) { return f ? static_cast<ZvxMsgTable*>(f->messages) : nullptr; }

// Frees the formats and the entry array but keeps the emptied ZvxMsgTable attached to the file.
// With capacity 0 each lookup finds nothing, and ensureCapacity can fill the table again.
void releaseTable(ZvxFile* f)
{
    ZvxMsgTable* t = tableOf(f);
    if (!t)
        return;
    for (int32_t i = 0; i < t->capacity; ++i)
        freeFormat(t->entries[i]);
    zvxFree(t->entries);
    t->entries = nullptr;
    t->capacity = 0;
    t->defined = 0;
}

// Makes the table hold index; false when memory runs out or the index cannot be held.
bool ensureCapacity(ZvxFile* f, int32_t index, int32_t wanted)
{
    ZvxMsgTable* t = tableOf(f);
    if (!t) {
        t = static_cast<ZvxMsgTable*>(zvxAlloc(sizeof(ZvxMsgTable)));
        if (!t)
            return false;
        f->messages = t;
    }
    // Counting in 64 bits lets the loop below step past INT32_MAX without overflow; the check
    // after it then refuses the size.
    int64_t capacity = t->capacity > 0 ? t->capacity : kTableStep;
    // wanted is only a minimum: it can raise the size but never shrinks a table that is already
    // larger.
    if (wanted > capacity)
        capacity = wanted;
    while (index >= capacity)
        capacity += kTableStep;
    if (capacity > INT32_MAX)
        return false;
    if (capacity == t->capacity)
        return true;
    auto* entries = static_cast<ZvxMsgFormat**>(
        zvxRealloc(t->entries, static_cast<size_t>(capacity) * sizeof(ZvxMsgFormat*)));
    if (!entries)
        return false;
    // The added entries must be null, since zvxMsgFormatAt hands out a null entry as undefined and
    // releaseTable passes each entry to freeFormat.
    for (int64_t i = t->capacity; i < capacity; ++i)
        entries[i] = nullptr;
    t->entries = entries;
    t->capacity = static_cast<int32_t>(capacity);
    return true;
}

// The argument type letters of the conversions of one text, appended at out[n].
void appendTypes(ZvxFile* f, const char* text, char* out, int32_t* n)
{
    for (const char* p = text; p && *p; ++p) {
        if (*p != '%')
            continue;
        // A lone '%' at the end of the text is no conversion and adds no type.
        if (p[1] == '\0')
            break;
        // Stepping onto the letter consumes both characters, so the second '%' of "%%" cannot
        // start a conversion of its own. "5%% of %d" yields one type.
        ++p;
        if (*p == '%')
            continue;
        const int type = zvxMsgArgType(f, static_cast<unsigned char>(*p));
        if (!isSupported(type)) {
            msg_fprintf(kErrorLevel, stderr, "ERROR(zvxMsgRead): unsupported message format type: %c\n",
                        type ? type : '?');
            // The unsupported conversion still gets an entry, so the conversions after it keep
            // their positions and thus their slots.
            out[(*n)++] = 0;
        } else {
            out[(*n)++] = static_cast<char>(type);
        }
    }
}

// Sizes the table from the file's messageCapacity before defining the format, which avoids
// repeated growth when that number covers the indexes to come. A null file passes through and is
// reported by zvxMsgRead.
int msgReadHook(ZvxFile* f, int32_t index, int32_t value, int32_t count, const char* format,
                const char* letters)
{
    if (f && !ensureCapacity(f, index, f->messageCapacity))
        return zvxReportError(ZVX_ERR_ALLOC, "zvxMsgRead: Couldn't allocate message table");
    return zvxMsgRead(f, nullptr, index, value, count, format, letters);
}

// Takes the file from the cursor's channel when there is one, otherwise from the channel held in
// the source's word. Null when neither is set.
ZvxFile* sourceFile(ZvxSource* s)
{
    if (!s)
        return nullptr;
    if (s->cursor && s->cursor->channel)
        return s->cursor->channel->file;
    auto* ch = static_cast<ZvxChannel*>(s->word);
    return ch ? ch->file : nullptr;
}

// One pass over a record: its length after the opcode, or -1 when it is corrupt.
int64_t walkRecord(ZvxSource* s, const unsigned char* record, const unsigned char* end, bool store)
{
    if (!record || !end || end - record < 4)
        return -1;
    // An index of 0x80000000 or more turns negative here, and zvxMsgFormatAt answers null for it
    // as it does for an index past the table.
    const auto index = static_cast<int32_t>(be32(record));
    ZvxMsgFormat* m = zvxMsgFormatAt(sourceFile(s), index);
    if (!m)
        return -1;
    const unsigned char* p = record + 4;
    int32_t slot = 0;
    for (int32_t i = 0; i < m->typeCount; ++i) {
        const int type = static_cast<unsigned char>(m->types[i]);
        if (isTextType(type)) {
            if (end - p < 1)
                return -1;
            int64_t length = *p++;
            // A length byte of 255 announces the long form: the real length follows in four
            // big-endian bytes. A text of 3 characters thus takes 4 bytes, one of 300 takes 305.
            if (length == 255) {
                if (end - p < 4)
                    return -1;
                length = be32(p);
                p += 4;
            }
            // length is 64 bits wide, so even a stored 0xffffffff stays positive and is compared
            // correctly with the bytes left. This must precede the allocation and the copy.
            if (end - p < length || slot >= m->count)
                return -1;
            if (store) {
                auto* text = static_cast<char*>(zvxAlloc(static_cast<size_t>(length) + 1));
                if (!text)
                    return -1;
                std::memcpy(text, p, static_cast<size_t>(length));
                text[length] = '\0';
                // The slot still owns the text of the previous record of this format. A callback
                // that wants to keep a text must therefore copy it.
                zvxFree(reinterpret_cast<char*>(m->args[slot]));
                m->args[slot] = reinterpret_cast<ZvxMsgArg>(text);
            }
            p += length;
        } else if (isWordType(type)) {
            if (end - p < 4 || slot >= m->count)
                return -1;
            // The cast to int32_t keeps the sign when the value widens to the slot: the bytes ff
            // ff ff ff are stored as -1.
            if (store)
                m->args[slot] = static_cast<int32_t>(be32(p));
            p += 4;
        } else if (type == 'c') {
            if (end - p < 1 || slot >= m->count)
                return -1;
            // The byte is stored unsigned, as 0 to 255.
            if (store)
                m->args[slot] = *p;
            p += 1;
        }
        // Every conversion uses up a slot, also one of a type not handled above, which takes no
        // bytes from the record. Slot and conversion numbers stay equal, as freeSlots expects.
        ++slot;
    }
    // The triggers run only after the whole record has been read, so none is called for a record
    // that turns out corrupt.
    if (store) {
        // The unsigned copy makes the split into low and high 32-bit halves well defined for
        // negative times too.
        const auto t = static_cast<uint64_t>(s->packTime);
        for (ZvxMsgTrigger* tr = s->msgTriggers; tr; tr = tr->next)
            if (tr->fn)
                tr->fn(static_cast<uint32_t>(t), static_cast<uint32_t>(t >> 32), s->delta, m->value, m->index,
                       m->format, m->text, m->args, tr->data);
    }
    return p - record;
}

// A record that cannot be read is a file that cannot be read: code 4 (the scanner then
// marks the file and names the block). A file already corrupt keeps the message of its
// first fault.
int64_t refusedAsCorrupt(ZvxSource* s, int64_t length)
{
    const ZvxFile* f = sourceFile(s);
    if (length < 0 && !(f && (f->flags & ZVX_FILE_CORRUPT)))
        zvxReportError(ZVX_ERR_FILE, "corrupt message record");
    return length;
}

// Null when no simulation hook is installed or when the hook has no dataset; the callers treat
// both as nothing to do.
ZvxFile* simDataset()
{
    ZvxSymbolSeams* seams = zvxSymbolSeams();
    return seams->simDataset ? seams->simDataset() : nullptr;
}

// Accepts the whole text or nothing: "12x" and "0x10" fail because strtoll stops early, and
// 2147483648 fails the range check. out is written only on success.
bool parseDecimal(const char* text, int32_t* out)
{
    if (!text || !*text)
        return false;
    char* stop = nullptr;
    // strtoll sets errno on overflow but does not clear it, so an older error would otherwise
    // reject a good number.
    errno = 0;
    const long long v = std::strtoll(text, &stop, 10);
    if (*stop || errno || v < INT32_MIN || v > INT32_MAX)
        return false;
    *out = static_cast<int32_t>(v);
    return true;
}

}  // namespace

void zvxMsgRegisterServices()
{
    ZvxReaderHooks* h = zvxiReaderHooks();
    h->msgRead = msgReadHook;
    h->msgRelease = releaseTable;
    h->scanMessage = zvxMsgDecode;
    h->skipMessage = zvxMsgSkip;
}

ZvxMsgFormat* zvxMsgFormatAt(ZvxFile* file, int32_t index)
{
    ZvxMsgTable* t = tableOf(file);
    if (!t || index < 0 || index >= t->capacity)
        return nullptr;
    return t->entries[index];
}

int zvxMsgArgType(ZvxFile* file, int letter)
{
    // The map has 200 entries; letters beyond it have none.
    if (!file || letter < 0 || letter >= static_cast<int>(sizeof file->formatMap))
        return 0;
    return file->formatMap[letter];
}

// Shares walkRecord with zvxMsgSkip, so that reading and skipping agree on the length of a record.
int64_t zvxMsgDecode(ZvxSource* source, const unsigned char* record, const unsigned char* end)
{
    return refusedAsCorrupt(source, walkRecord(source, record, end, true));
}

int64_t zvxMsgSkip(ZvxSource* source, const unsigned char* record, const unsigned char* end)
{
    return refusedAsCorrupt(source, walkRecord(source, record, end, false));
}

extern "C" {

// Builds the new format completely before touching the entry, so a failure leaves an earlier
// definition of the index in place.
int zvxMsgRead(ZvxFile* file, void*, int32_t index, int32_t value, int32_t count, const char* format,
               const char* text)
{
    if (!file)
        return zvxReportError(ZVX_ERR_ARG, "zvxMsgRead: NULL argument: zvx_file");
    if (index < 0 || count < 0)
        return zvxReportError(ZVX_ERR_ILLEGAL_ARG, "zvxMsgRead: bad message definition");
    if (!ensureCapacity(file, index, 0))
        return zvxReportError(ZVX_ERR_ALLOC, "zvxMsgRead: Couldn't allocate message table");
    auto* m = static_cast<ZvxMsgFormat*>(zvxAlloc(sizeof(ZvxMsgFormat)));
    // A conversion takes at least two characters, so half the combined length bounds the number of
    // types. "%d%s" has 4 characters and at most 2 types.
    const size_t letters = (format ? std::strlen(format) : 0) + (text ? std::strlen(text) : 0);
    if (m) {
        m->value = value;
        m->index = index;
        m->count = count;
        m->format = copyText(format);
        m->text = copyText(text);
        m->types = static_cast<char*>(zvxAlloc(letters / 2 + 1));
        m->args = count ? static_cast<ZvxMsgArg*>(zvxAlloc(sizeof(ZvxMsgArg) * static_cast<size_t>(count)))
                        : nullptr;
    }
    // A count of 0 needs no slots, so null args is an error only for a positive count.
    if (!m || !m->format || !m->text || !m->types || (count && !m->args)) {
        freeFormat(m);
        return zvxReportError(ZVX_ERR_ALLOC, "zvxMsgRead: Couldn't allocate message format");
    }
    // format goes before text: this order fixes which slot each argument of a record lands in, and
    // zvxMsgConversionNumber counts the same way.
    appendTypes(file, format, m->types, &m->typeCount);
    appendTypes(file, text, m->types, &m->typeCount);
    // Redefining an index frees the old format with its texts, so pointers from zvxMsgFormatAt do
    // not outlive it. defined grows only for an index that was empty.
    ZvxMsgTable* t = tableOf(file);
    if (t->entries[index])
        freeFormat(t->entries[index]);
    else
        t->defined++;
    t->entries[index] = m;
    return 0;
}

// A list such as {5 100 1 {Value %d} {}} defines index 5 with value 100 and one slot. Without a
// simulation dataset the argument is not even looked at.
int zvxMsgDefineFromList(Tcl_Interp* interp, int argc, const char** argv)
{
    ZvxFile* sim = simDataset();
    if (!sim)
        return TCL_OK;
    int n = 0;
    const char** items = nullptr;
    int32_t index = 0, value = 0, count = 0;
    // The && chain matters: items is read only once the split has succeeded and given exactly five
    // elements.
    bool ok = argc == 2 && argv && argv[1] && Tcl_SplitList(interp, argv[1], &n, &items) == TCL_OK;
    ok = ok && n == 5 && parseDecimal(items[0], &index) && parseDecimal(items[1], &value) &&
         parseDecimal(items[2], &count) && index >= 0 && count >= 0;
    int rc = TCL_ERROR;
    if (ok) {
        if (!sim->messages && !ensureCapacity(sim, 0, kTableStep))
            ok = false;
        else
            rc = zvxMsgRead(sim, nullptr, index, value, count, items[3], items[4]) == 0 ? TCL_OK : TCL_ERROR;
    }
    // Tcl_SplitList returns the array and its strings as one block, so one call frees both. It
    // must wait until zvxMsgRead has copied the texts.
    if (items)
        Tcl_Free(reinterpret_cast<char*>(items));
    if (rc != TCL_OK && interp)
        Tcl_SetResult(interp, const_cast<char*>("bad message definition"), TCL_STATIC);
    return rc;
}

void zvxMsgSetSimConversions(const char* from, const char* to)
{
    if (ZvxFile* sim = simDataset())
        zvxMsgSetConversions(sim, nullptr, from, to);
}

// releaseTable leaves the table record itself, so it is freed here and the pointer cleared; a
// later definition then makes a new table.
void zvxMsgFreeFormats()
{
    ZvxFile* sim = simDataset();
    if (!sim || !sim->messages)
        return;
    releaseTable(sim);
    zvxFree(sim->messages);
    sim->messages = nullptr;
}

// Walks the texts by the same rules as appendTypes, so the result less one is the slot of the
// conversion. For 'd' with format "%s %d" the answer is 2, whatever text holds.
int zvxMsgConversionNumber(int letter, const char* format, const char* text)
{
    int number = 0;
    for (const char* s : {format, text}) {
        for (const char* p = s; p && *p; ++p) {
            if (*p != '%')
                continue;
            if (p[1] == '\0')
                break;
            ++p;
            if (*p == '%')
                continue;
            ++number;
            if (static_cast<unsigned char>(*p) == static_cast<unsigned char>(letter))
                return number;
        }
    }
    return 0;
}

int zvxAddMsgCB(ZvxPackId* pack, ZvxFile* file, ZvxMsgFn fn, void* data)
{
    if (!pack)
        return zvxReportError(ZVX_ERR_ARG, "zvxAddMsgCB: NULL argument: packId");
    if (pack->magic != ZVX_PACK_MAGIC)
        return zvxReportError(12, "ZvxPackId does not point to a valid ZVX Pack.");
    if (!fn) {
        const int rc = zvxReportError(ZVX_ERR_ARG, "zvxAddMsgCB: NULL argument: messageCB");
        if (rc)
            return rc;
        return zvxReportError(ZVX_ERR_ARG, "zvxAddMsgCB: missing argument: messageCB\n");
    }
    if (!file)
        return zvxReportError(ZVX_ERR_ARG, "zvxAddMsgCB: missing argument: zvx_file\n");
    if (file->version < kMsgFormatVersion)
        return 0;
    ZvxChannel* ch = zvxiChannelFindByType(file, ZVX_MSG_CHANNEL);
    if (!ch)
        return 0;
    // The trigger belongs to the message channel's source in this pack, and its memory comes from
    // the pack, so nothing here frees it.
    ZvxSource* s = zvxiPackGetChannelSource(pack->myipack, ch, 0);
    auto* tr = s ? static_cast<ZvxMsgTrigger*>(zvxiPackAlloc(pack->myipack, sizeof(ZvxMsgTrigger))) : nullptr;
    if (!tr)
        return zvxReportError(ZVX_ERR_ALLOC, "zvxAddMsgCB: Couldn't allocate ZvxMsgTrigger");
    tr->source = s;
    tr->fn = fn;
    tr->data = data;
    // Appending at the tail makes walkRecord call the callbacks in the order they were added.
    ZvxMsgTrigger** link = &s->msgTriggers;
    while (*link)
        link = &(*link)->next;
    *link = tr;
    return 0;
}

int zvxReadMsgs(ZvxPackId* pack, ZvxMsgTimeFn timeFn, ZvxMsgTimeFn deltaEndFn)
{
    if (!pack)
        return zvxReportError(ZVX_ERR_ARG, "zvxReadMsgs: NULL argument: packId");
    if (pack->magic != ZVX_PACK_MAGIC)
        return zvxReportError(12, "ZvxPackId does not point to a valid ZVX Pack.");
    // From time 0 to the last representable time, without start and end notices.
    return zvxReadDataOverRangeQuiet(pack, 0, 0, 0, 0xffffffffu, 0x7fffffffu, INT32_MAX, timeFn, deltaEndFn,
                                     nullptr);
}

int zvxReadMsgsOverRange(ZvxPackId* pack, int64_t start, int32_t startDelta, int64_t end, int32_t endDelta,
                         ZvxMsgTimeFn timeFn, ZvxMsgTimeFn deltaEndFn)
{
    if (!pack)
        return zvxReportError(ZVX_ERR_ARG, "zvxReadMsgsOverRange: NULL argument: packId");
    if (pack->magic != ZVX_PACK_MAGIC)
        return zvxReportError(12, "ZvxPackId does not point to a valid ZVX Pack.");
    // Times travel as two 32-bit halves: 0x100000002 becomes low 2 and high 1. Going through
    // uint64_t keeps the bit pattern of a negative time.
    const auto s = static_cast<uint64_t>(start);
    const auto e = static_cast<uint64_t>(end);
    return zvxReadDataOverRangeQuiet(pack, static_cast<uint32_t>(s), static_cast<uint32_t>(s >> 32),
                                     startDelta, static_cast<uint32_t>(e), static_cast<uint32_t>(e >> 32),
                                     endDelta, timeFn, deltaEndFn, pack);
}

}  // extern "C"

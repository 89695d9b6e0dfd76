// Opcode tables of the scanner, the scan hook words, the value stores, and the
// corrupt-data exit shared by the scanner and the seek.
#include "zvx/reader/zvx_scan_internal.h"

#include "types/type_desc.h"
#include "zvx/format/zvx_hooks.h"
#include "zvx/format/zvx_value_class.h"

#include <algorithm>
#include <cstring>

namespace zvxscan {
namespace {
// opTable() and netStepTable() hand out these arrays as they stand, without building them, so
// ensureTables() has to run before a reader relies on their contents.
OpInfo g_ops[256];
uint16_t g_netStep[256];
}  // namespace
const OpInfo* opTable() { return g_ops; }
const uint16_t* netStepTable() { return g_netStep; }
}  // namespace zvxscan

using namespace zvxscan;

namespace {

// Nonzero means the tables must be built before use. zvxiScanInitTables() clears it as its last
// step, and zvxiScanStateReset() sets it again so that the next lookup rebuilds everything.
int g_tablesPending = 1;
uint8_t g_typeCode[256];
uint8_t g_width[3][256];

// Fills the opcode table by family. The const_cast is sound because opTable() returns g_ops, which
// is itself not const.
void fillOps()
{
    OpInfo* t = const_cast<OpInfo*>(opTable());
    // Every opcode starts as F_INVALID, so a byte that no later assignment claims is recognised as
    // invalid instead of keeping an older entry.
    for (int i = 0; i < 256; ++i)
        t[i] = OpInfo{F_INVALID, 0, 0, 0, 0, 0, 0};
    // Covers twelve consecutive opcodes per base: four formats for each of three archive number
    // widths, with the format varying fastest. Format 2 at width code 1 lands on base + 2 + 4 =
    // base + 6.
    auto value = [&](int base, bool relative, bool start) {
        for (int w = 0; w < 3; ++w)
            for (int fmt = 0; fmt < 4; ++fmt)
                t[base + fmt + 4 * w] = OpInfo{F_VALUE,
                                               static_cast<uint8_t>(fmt),
                                               static_cast<uint8_t>(zvxArchiveWidthBytes(w)),
                                               relative,
                                               start,
                                               0,
                                               0};
    };
    value(ZVX_OP_CHANGE_FIRST, false, false);
    value(ZVX_OP_FULL_FIRST, false, true);
    value(ZVX_OP_CHANGE, true, false);
    value(ZVX_OP_FULL, true, true);
    // Covers three consecutive opcodes, one per width code, for families whose format is fixed by
    // the family and not by the opcode.
    auto triple = [&](int base, Family fam, uint8_t fmt, bool relative, bool start) {
        for (int w = 0; w < 3; ++w)
            t[base + w] =
                OpInfo{fam, fmt, static_cast<uint8_t>(zvxArchiveWidthBytes(w)), relative, start, 0, 0};
    };
    triple(ZVX_OP_REG32_CHANGE_FIRST, F_REG32, 4, false, false);
    triple(ZVX_OP_REG32_FULL_FIRST, F_REG32, 4, false, true);
    triple(ZVX_OP_REG32_CHANGE, F_REG32, 4, true, false);
    triple(ZVX_OP_REG32_FULL, F_REG32, 4, true, true);
    triple(ZVX_OP_TAG_CHANGE_FIRST, F_TAG, 0, false, false);
    triple(ZVX_OP_TAG_FULL_FIRST, F_TAG, 0, false, true);
    triple(ZVX_OP_TAG_CHANGE, F_TAG, 0, true, false);
    triple(ZVX_OP_TAG_FULL, F_TAG, 0, true, true);
    // Formats 7 to 10 put their value in the opcode itself, held here as netByte. The third
    // argument of zvxNetOpcode is the inverse of the relative field, so rel 0 asks for the
    // non-relative opcode.
    for (int fmt = 7; fmt <= 10; ++fmt)
        for (int rel = 0; rel < 2; ++rel)
            for (int w = 0; w < 3; ++w)
                t[zvxNetOpcode(fmt, w, rel == 0)] = OpInfo{F_NET,
                                                           static_cast<uint8_t>(fmt),
                                                           static_cast<uint8_t>(zvxArchiveWidthBytes(w)),
                                                           static_cast<uint8_t>(rel),
                                                           0,
                                                           0,
                                                           zvxNetFormatByte(fmt)};
    t[ZVX_OP_ENDLOG] = OpInfo{F_ENDLOG, 0, 0, 0, 0, 4, 0};
    t[ZVX_OP_END_BLOCK_OLD] = OpInfo{F_BLOCK_END, 0, 0, 0, 0, 0, 0};
    t[ZVX_OP_END_BLOCK] = OpInfo{F_BLOCK_END, 0, 0, 0, 0, 0, 0};
    t[ZVX_OP_END_DATA] = OpInfo{F_DATA_END, 0, 0, 0, 0, 0, 0};
    t[ZVX_OP_TIME_STEP8] = OpInfo{F_STEP, 0, 0, 0, 0, 1, 0};
    t[ZVX_OP_TIME_STEP16] = OpInfo{F_STEP, 0, 0, 0, 0, 2, 0};
    t[ZVX_OP_TIME_STEP32] = OpInfo{F_STEP, 0, 0, 0, 0, 4, 0};
    t[ZVX_OP_TIME_ABS] = OpInfo{F_TIME, 0, 0, 0, 0, 8, 0};
    t[ZVX_OP_DELTA8] = OpInfo{F_DELTA, 0, 0, 0, 0, 1, 0};
    t[ZVX_OP_DELTA32] = OpInfo{F_DELTA, 0, 0, 0, 0, 4, 0};
    t[ZVX_OP_NEXT_CHECKPOINT] = OpInfo{F_NEXT_CHECKPOINT, 0, 0, 0, 0, 0, 0};
    t[ZVX_OP_MESSAGE] = OpInfo{F_MESSAGE, 0, 0, 0, 0, 0, 0};
    t[ZVX_OP_CHECKPOINT_START] = OpInfo{F_CP_START, 0, 0, 0, 0, 0, 0};
    t[ZVX_OP_CHECKPOINT_END] = OpInfo{F_CP_END, 0, 0, 0, 0, 0, 0};
    t[ZVX_OP_SET_ARCHIVE] = OpInfo{F_SET_AN, 0, 0, 0, 0, 4, 0};
    t[ZVX_OP_TIME_MARK] = OpInfo{F_NOP, 0, 0, 0, 0, 0, 0};
    t[ZVX_OP_PREFIX] = OpInfo{F_PREFIX, 0, 0, 0, 0, 1, 0};
}

// The installed hook and the bounds of its buffer. The fill position is not kept here: the caller
// of hookAdd() owns it and passes it by reference, and a null position means the start of the
// buffer.
struct Hook {
    ZvxScanHookFn fn = nullptr;
    void* arg = nullptr;
    int* flushFlag = nullptr;
    ZvxScanHookEntry* buffer = nullptr;
    ZvxScanHookEntry* end = nullptr;
} g_hook;

}  // namespace

// Builds all tables from scratch. The opcode table comes first because the net step table is
// derived from it.
void zvxiScanInitTables()
{
    fillOps();
    for (int op = 0; op < 256; ++op) {
        const OpInfo& o = opTable()[op];
        // A nonzero step marks a relative net change with a one-byte archive number, so one lookup
        // both classifies the opcode and gives its value. Bit 0x100 keeps a net byte of 0 distinct
        // from "not such an opcode": net byte 5 gives 0x105, net byte 0 gives 0x100.
        g_netStep[op] = o.family == F_NET && !o.startlog && o.relative && o.anBytes == 1
                            ? static_cast<uint16_t>(0x100 | o.netByte)
                            : 0;
    }
    for (int op = 0; op < 256; ++op) {
        g_typeCode[op] = 0;
        for (auto& w : g_width)
            w[op] = 0;
    }
    // Net opcodes come in groups of six per format, starting with format 7. Offset 10 is group 1,
    // so format 8, and place 4 in the group. Places 3 to 5 set the mark for width codes 0 to 2, so
    // this one marks width code 1.
    for (int op = ZVX_OP_NET; op <= ZVX_OP_NET_LAST; ++op) {
        const int group = (op - ZVX_OP_NET) / 6;
        g_typeCode[op] = static_cast<uint8_t>(zvxiScanFormatCode(7 + group));
        const int inGroup = (op - ZVX_OP_NET) % 6;
        if (inGroup >= 3)
            g_width[inGroup - 3][op] = 1;
    }
    g_tablesPending = 0;
}

namespace zvxscan {
void ensureTables()
{
    if (g_tablesPending)
        zvxiScanInitTables();
}
}  // namespace zvxscan

// Gives 0 both for numbers outside 0 to 255 and for opcodes that are not net opcodes, so a caller
// cannot tell the two apart.
uint8_t zvxiScanOpcodeTypeCode(int opcode)
{
    zvxscan::ensureTables();
    return opcode >= 0 && opcode < 256 ? g_typeCode[opcode] : 0;
}

int zvxiScanOpcodeWidthMark(int opcode, int widthCode)
{
    zvxscan::ensureTables();
    if (opcode < 0 || opcode > 255 || widthCode < 0 || widthCode > 2)
        return 0;
    return g_width[widthCode][opcode];
}

int zvxiScanFormatCode(int format) { return format == 7 ? 216 : format == 8 ? 217 : format == 9 ? 219 : 2; }

// A kind of 0 asks for the kind to be derived from the format; any other kind passes through
// unchanged. The result is also written to out when given, cut to its low eight bits.
int zvxiScanSeekKind(uint8_t* out, int kind, int format)
{
    if (kind == 0)
        kind = zvxiFormatScanKind(format);
    if (out)
        *out = static_cast<uint8_t>(kind);
    return kind;
}

void zvxiScanSetHook(ZvxScanHookFn fn, void* arg, int* flushFlag, ZvxScanHookEntry* buffer,
                     ZvxScanHookEntry* bufferEnd)
{
    g_hook = Hook{fn, arg, flushFlag, buffer, bufferEnd};
    // The hook is on only when the buffer has room for at least one entry. hookAdd() relies on
    // this, since it writes an entry before it checks for a full buffer. The function pointer may
    // be null; entries are then collected and dropped.
    zvxscan::g_hookOn = buffer != nullptr && bufferEnd > buffer;
}

void zvxiScanSetNetRuns(int on) { zvxscan::g_netRuns = on != 0; }

namespace zvxscan {
bool g_hookOn = false;
bool g_netRuns = true;
ZvxScanHookEntry* hookBuffer() { return g_hook.buffer; }

// Adds one entry; nonzero is the hook's answer that ends the scan.
int hookAdd(ZvxScanHookEntry*& pos, int32_t an, const Value& v)
{
    if (!pos)
        pos = g_hook.buffer;
    // A raised flush flag delivers the collected entries before the new one is stored. The flag is
    // only read here, so while it stays raised each added entry triggers another delivery. If the
    // hook ends the scan, the new entry is not stored.
    if (g_hook.flushFlag && *g_hook.flushFlag) {
        const int count = static_cast<int>(pos - g_hook.buffer);
        // An entry numbered -1 marks the end of a partly filled buffer; it is not included in the
        // count.
        if (pos < g_hook.end)
            pos->archiveNum = -1;
        const int r = g_hook.fn ? g_hook.fn(g_hook.arg, g_hook.buffer, count, 1) : 0;
        pos = g_hook.buffer;
        if (r)
            return r;
    }
    pos->archiveNum = an;
    pos->format = v.format;
    std::memcpy(pos->value, v.bytes, 8);
    ++pos;
    // A full buffer is delivered at once, so the position points at a free slot on the next call.
    // It is rewound before the hook runs and therefore stays valid even when the hook ends the
    // scan.
    if (pos >= g_hook.end) {
        const int count = static_cast<int>(pos - g_hook.buffer);
        pos = g_hook.buffer;
        if (g_hook.fn)
            return g_hook.fn(g_hook.arg, g_hook.buffer, count, 0);
    }
    return 0;
}

// Delivers what is left and rewinds the position. The hook is called even when no entries were
// collected, with a count of 0.
int hookFlush(ZvxScanHookEntry*& pos)
{
    if (!pos)
        pos = g_hook.buffer;
    const int count = static_cast<int>(pos - g_hook.buffer);
    pos = g_hook.buffer;
    return g_hook.fn ? g_hook.fn(g_hook.arg, g_hook.buffer, count, 0) : 0;
}

// Ends a source on corrupt data. The file is marked and reported only once, however many of its
// sources fail, but each failing source still gives its end notice and is exhausted.
void corruptSource(ZvxSource* s, int code)
{
    ZvxChannel* c = s->cursor ? s->cursor->channel : nullptr;
    if (c && c->file && !(c->file->flags & ZVX_FILE_CORRUPT)) {
        ZvxFile* f = c->file;
        zvxiFileMarkCorrupt(f);
        zvxReportError(code,
                       "Corrupt ZVX block at %lld\nZVX file is corrupt and will no longer be "
                       "read: %s\n",
                       static_cast<long long>(s->cursor->blockPosition), f->path ? f->path : "");
    }
    // The notice goes out before the source is exhausted, so the receiver sees the source in its
    // state at the failure.
    if (auto fn = zvxiReaderHooks()->packSourceEnded)
        fn(zvxiPackNoticeOwner(s->pack), s);
    zvxiSourceExhaust(s);
}

// Returns true after reporting a cursor whose data broke off. Sources without a cursor or with
// memFlag set are never reported.
bool brokeOff(ZvxSource* s)
{
    ZvxParcelCursor* c = s->cursor;
    if (!c || s->memFlag || !zvxiCursorBrokeOff(c))
        return false;
    zvxiCursorReportBrokenOff(c, static_cast<int>(ZVX_ERR_CORRUPT));
    return true;
}

// Highest valid literal position of the trigger's enumeration type, or -1 when there is nothing to
// check against. A limit of 0 is a real one: the type has a single literal.
int64_t literalLimit(const ZvxTrigger* t)
{
    const auto* type = static_cast<const type_desc*>(t->data2);
    if (!type || type->kind != TD_ENUM || !type->u.literals)
        return -1;
    // The range may be declared in either direction, so the larger bound is the last position:
    // both 0 to 3 and 3 to 0 give 3.
    const int32_t last = std::max(type->left.i, type->right.i);
    if (last < 0)
        return -1;
    // The reserved enumerations carry counts and states beside their literals.
    const char* text = type->u.literals[last];
    if (text && std::strncmp(text, "Reserved for ", 13) == 0)
        return -1;
    return last;
}

void reportPastType(ZvxSource* s, int32_t an, uint32_t position, int64_t lastLiteral)
{
    ZvxChannel* c = s->cursor ? s->cursor->channel : nullptr;
    ZvxFile* f = c ? c->file : nullptr;
    if (!f || (f->flags & ZVX_FILE_CORRUPT))
        return;
    zvxiFileMarkCorrupt(f);
    zvxReportError(static_cast<int>(ZVX_ERR_CORRUPT),
                   "ZVX value of signal number %d lies past its type: enumeration position %u "
                   "of %lld literals (block at %lld)\nZVX file is corrupt and will no longer be "
                   "read: %s\n",
                   an, position, static_cast<long long>(lastLiteral + 1),
                   static_cast<long long>(s->cursor->blockPosition), f->path ? f->path : "");
}

// Tests one value against each trigger on the signal, since their types can differ, and stops at
// the first it exceeds. With a last literal of 3, position 3 passes and position 4 is reported as
// lying past 4 literals. The result is true even if the file was already marked corrupt and no new
// message appears.
bool valuePastType(ZvxSource* s, const ZvxTriggerHead* h, int32_t an, const Value& v)
{
    uint32_t position;
    if (!literalPosition(v, position))
        return false;
    for (const ZvxTrigger* t = h->first; t; t = t->next) {
        const int64_t last = literalLimit(t);
        if (last < 0 || position <= last)
            continue;
        reportPastType(s, an, position, last);
        return true;
    }
    return false;
}

// Flag bits can override the declared kind: 0x29 gives TD_BIT, 0x9 gives TD_REG, and 0x8009 falls
// back to type->kind. A null type gives -1.
int waveKind(const type_desc* type)
{
    if (!type)
        return -1;
    const uint32_t fl = type->flags;
    if ((fl & 0x1) && (fl & 0x8) && !(fl & 0x8000))
        return (fl & 0x20) ? TD_BIT : TD_REG;
    return type->kind;
}
}  // namespace zvxscan

void zvxiScanStoreByte(ZvxValueTarget* t, const unsigned char* source)
{
    if (!t || !t->valptr || t->room < 1)
        return;
    std::memcpy(t->valptr, source, 1);
}

void zvxiScanStoreWord(ZvxValueTarget* t, const uint32_t* source)
{
    if (!t || !t->valptr)
        return;
    // The value is narrowed through a 16-bit variable and not by copying two bytes of the source,
    // so the low half is stored whatever the byte order of the machine.
    if (t->flags & 0x2) {
        const uint16_t low = static_cast<uint16_t>(*source);
        // The copy is cut to the room in the target: room 1 stores one byte, and a negative room
        // counts as 0 instead of turning into a huge size_t.
        std::memcpy(t->valptr, &low, t->room < 2 ? static_cast<size_t>(t->room < 0 ? 0 : t->room) : 2);
    } else {
        std::memcpy(t->valptr, source, t->room < 4 ? static_cast<size_t>(t->room < 0 ? 0 : t->room) : 4);
    }
}

void zvxiScanStoreDouble(ZvxValueTarget* t, const uint32_t* source)
{
    if (!t || !t->valptr)
        return;
    std::memcpy(t->valptr, source, t->room < 8 ? static_cast<size_t>(t->room < 0 ? 0 : t->room) : 8);
}

// Joins two separate words into eight contiguous bytes first, so that a single bounded copy serves
// when the target has room for only part of them.
void zvxiScanStorePair(ZvxValueTarget* t, const uint32_t* first, const uint32_t* second)
{
    if (!t || !t->valptr)
        return;
    unsigned char tmp[8];
    std::memcpy(tmp, first, 4);
    std::memcpy(tmp + 4, second, 4);
    std::memcpy(t->valptr, tmp, t->room < 8 ? static_cast<size_t>(t->room < 0 ? 0 : t->room) : 8);
}

// Drops the hook, turns net runs back on and marks the tables as pending. The type codes and width
// marks are cleared here; the opcode and net step tables keep their contents until the rebuild
// overwrites them.
void zvxiScanStateReset()
{
    g_hook = Hook{};
    zvxscan::g_hookOn = false;
    zvxscan::g_netRuns = true;
    g_tablesPending = 1;
    for (int op = 0; op < 256; ++op) {
        g_typeCode[op] = 0;
        for (auto& w : g_width)
            w[op] = 0;
    }
}

void zvxiReadEngineReset()
{
    zvxiScanStateReset();
    zvxiPackStateReset();
    zvxiTriggerStateReset();
}

void zvxiReadEngineRegister()
{
    ZvxReaderHooks* h = zvxiReaderHooks();
    // An already installed function is kept, so calling this again, or after another module has
    // registered, changes nothing.
    if (!h->packResolution)
        h->packResolution = [](void* pack) -> int64_t {
            return pack ? static_cast<ZvxIPack*>(pack)->resolution : 0;
        };
}

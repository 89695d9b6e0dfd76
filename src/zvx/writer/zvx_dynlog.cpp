// Logging calls for dynamic values.
#include "zvx/writer/zvx_dynlog.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "base/strformat.h"
#include "hdlvalue/svstring.h"
#include "msg/msg_format.h"
#include "types/tr_list.h"
#include "zvx/format/zvx_dyn.h"
#include "zvx/format/zvx_opcodes.h"
#include "zvx/format/zvx_pools.h"
#include "zvx/reader/zvx_dynreplay.h"
#include "zvx/reader/zvx_dynval.h"
#include "zvx/writer/zvx_encode.h"
#include "zvx/writer/zvx_tdarch.h"
#include "zvx/writer/zvx_warchive.h"
#include "zvx/writer/zvx_wcalls.h"

/// The value a log symbol keeps: the memory form of its type (an associative array is
/// kept by reference to the caller's value).
struct ZvxValueHolder {
    // Read according to type: an SvString for strings and virtual interfaces, a ZvxDynBuffer for
    // buffer types, the caller's pointer for an associative array, and 8 bytes for a class
    // reference.
    alignas(8) unsigned char value[32];
    const type_desc* type;
};

struct ZvxArrayLog {
    // Null in the bare log that zvxSymbolCreate makes when given no arguments at all; the calls
    // below test for it before they use the log.
    const type_desc* type;
    // May be null or ZVX_NO_CHANNEL; realChannel must agree before it is followed.
    ZvxWrtChannel* channel;
    // Owned by the log and freed with it; null for record types, whose values are not kept.
    ZvxValueHolder* holder;
    // The archive number the records are written under: 0 when there was no real channel with a
    // file, -1 in the bare log.
    int32_t an;
    // Number of symbols sharing this log; the last one destroyed frees it.
    int32_t refs;
    uint8_t state;
    uint8_t holderKind;
};

namespace {

constexpr uint8_t kEnabled = 0x1;
// Makes a string event write the whole text, where otherwise only the part after the common prefix
// goes out.
constexpr uint8_t kAlwaysFull = 0x2;
constexpr uint8_t kHolderDyn = 5;
constexpr uint8_t kHolderClass = 3;
constexpr uint8_t kHolderStruct = 6;

void illegalNull(const char* call, const char* arg)
{
    msg_fprintf(MSG_F_ERROR, stderr, "[%s] Illegal NULL value passed to \"%s\" argument.\n", call, arg);
}

// ZVX_NO_CHANNEL is a marker that is not null, so a plain null test would let it through to be
// followed as a pointer.
bool realChannel(const ZvxWrtChannel* ch) { return ch && ch != ZVX_NO_CHANNEL; }

// A virtual interface is kept and written exactly as a string.
bool isString(const type_desc* t) { return t && (t->kind == TD_STRING || t->kind == TD_VINTERFACE); }

bool isClassRef(const type_desc* t) { return t && (t->kind == TD_REF || t->kind == TD_IREF); }

bool isDynContainer(const type_desc* t) { return t && (zvxDynIsBufferType(t) || t->kind == TD_ASSOC); }

// Zeroed memory is part of the contract: a new log starts with no references, no state bits and no
// holder, and a new holder starts as a null string or null reference.
void* take(size_t n)
{
    void* p = zvxiMalloc(n, __FILE__, __LINE__);
    if (p)
        std::memset(p, 0, n);
    return p;
}

ZvxArrayLog* newLog(ZvxWrtChannel* ch, const type_desc* type, uint8_t holderKind)
{
    auto* log = static_cast<ZvxArrayLog*>(take(sizeof(ZvxArrayLog)));
    if (!log)
        return nullptr;
    log->type = type;
    log->channel = ch;
    log->holderKind = holderKind;
    log->an = realChannel(ch) && ch->file ? zvxiAllocArchiveNumbers(ch->file, 1) : 0;
    // Buffer types need zvxDynInit on top of the zeroed memory; for the other kinds the zeros
    // already are the empty value.
    if (holderKind != kHolderStruct) {
        log->holder = static_cast<ZvxValueHolder*>(take(sizeof(ZvxValueHolder)));
        if (!log->holder) {
            zvxiFree(log, __FILE__, __LINE__);
            return nullptr;
        }
        log->holder->type = type;
        if (zvxDynIsBufferType(type))
            zvxDynInit(reinterpret_cast<ZvxDynBuffer*>(log->holder->value), 0, nullptr);
    }
    return log;
}

// Does not look at refs: callers must have found that no symbol uses the log any more.
void freeLog(ZvxArrayLog* log)
{
    if (log->holder) {
        // An associative array is the caller's: only the reference goes.
        if (log->type && log->type->kind != TD_ASSOC)
            zvxDynReleaseValue(log->type, log->holder->value);
        zvxiFree(log->holder, __FILE__, __LINE__);
    }
    zvxiFree(log, __FILE__, __LINE__);
}

// The dynamic value an operation record or a plain value names.
const void* dynValueOf(const ZvxArrayLog* log, const void* value, bool opRecord)
{
    // Events on containers pass a ZvxDynOp record whose value field names the container after the
    // operation. Other types pass the value itself, which goes through unchanged, as does null.
    if (!value || !opRecord || !isDynContainer(log->type))
        return value;
    return static_cast<const ZvxDynOp*>(value)->value;
}

// Copies a value into the holder by type; false for a holder type it cannot keep.
bool holdValue(ZvxArrayLog* log, const void* value)
{
    ZvxValueHolder* h = log->holder;
    const type_desc* t = log->type;
    // A record log has no holder; there is nothing to keep and that counts as success.
    if (!h)
        return true;
    // For strings and buffers a null value empties the holder instead of leaving the previous
    // value in it.
    if (isString(t)) {
        auto* s = reinterpret_cast<SvString*>(h->value);
        if (value)
            svstring_copy(s, static_cast<const SvString*>(value));
        else
            svstring_release(s);
        return true;
    }
    if (zvxDynIsBufferType(t)) {
        if (value)
            zvxDynCopyValue(t, nullptr, h->value, value);
        else
            zvxDynReleaseValue(t, h->value);
        return true;
    }
    if (t->kind == TD_ASSOC) {
        // Only the pointer is kept, so later reads see the caller's container as it is at that
        // time, and it must stay alive while the log may read it.
        const void* ref = value;
        std::memcpy(h->value, &ref, sizeof ref);
        return true;
    }
    if (isClassRef(t)) {
        // value points to the reference, not to the object; the 8 bytes of the reference are
        // copied.
        if (value)
            std::memcpy(h->value, value, 8);
        else
            std::memset(h->value, 0, 8);
        return true;
    }
    msg_fprintf(MSG_F_ERROR, stderr, "Unsupported ZVX value type: %d\n", t->kind);
    return false;
}

// The value the holder keeps, in the memory form of the type.
void* heldValue(ZvxArrayLog* log)
{
    if (!log->holder)
        return nullptr;
    // For an associative array the result is the caller's own pointer, which is null when none was
    // given; for other types it is the holder's storage and never null here.
    if (log->type->kind == TD_ASSOC) {
        void* ref;
        std::memcpy(&ref, log->holder->value, sizeof ref);
        return ref;
    }
    return log->holder->value;
}

void writeString(ZvxArrayLog* log, const SvString* s, int32_t offset, int full)
{
    const int32_t n = svstring_length(s);
    const char* text = n ? svstring_chars(*s) : "";
    // Writes the text from offset to the end, so offset must not exceed the length. When the new
    // text is only a shorter prefix of the old one, offset equals the length and the range has
    // zero bytes.
    zvxiLogByteRange(log->channel, log->an, ZVX_PAY_STRING, offset, n - offset, text + offset, full, 1);
}

void writeValue(ZvxArrayLog* log, int full)
{
    ZvxWrtChannel* ch = log->channel;
    const type_desc* t = log->type;
    void* v = heldValue(log);
    // Must come before the container test: a C dynamic array can be a buffer type too and would
    // otherwise be written serialised instead of as raw array data.
    if (t->kind == TD_ARRAY && td_is_c_dynamic(t)) {
        if (zvxDynIsMdaHandle(v)) {
            // The same type can hold either a handle to a multi-dimensional array or a flat
            // buffer, and only the value itself tells which.
            zvxiLogDynMda(ch, log->an, zvxDynMdaOfHandle(static_cast<ZvxDynHandle*>(v)), full);
        } else if (zvxDynIsBufferType(t)) {
            auto* b = static_cast<ZvxDynBuffer*>(v);
            zvxiLogDynArray(ch, log->an, 0, b->length, b->data, full, t);
        }
        return;
    }
    if (isDynContainer(t)) {
        zvxDynLogSerialised(ch, log->an, v, t, full);
        return;
    }
    if (isClassRef(t)) {
        log_item_value(ch, log->an, ZVX_FMT_DWORD, v, nullptr, full);
        return;
    }
    if (isString(t)) {
        writeString(log, static_cast<SvString*>(v), 0, full);
        return;
    }
    if (t->kind == TD_ARRAY) {
        std::fprintf(stderr, "zvxiWriteValue: other types of arrays are not supported.\n");
        return;
    }
    std::fprintf(stderr, "zvxiWriteValue: bad td->kind: %d\n", t->kind);
}

std::vector<unsigned char>& reusable()
{
    // One buffer for the whole process: its contents last only until the next serialise call. It
    // never shrinks, so its size says nothing about the length of the value in it; use the length
    // serialise returns.
    static std::vector<unsigned char> buf;
    return buf;
}

// Serialises one typed value into the reusable buffer (two passes); its length or -1.
int64_t serialise(const type_desc* t, const void* v)
{
    // The first pass only measures, so the buffer can be sized before the second pass writes. The
    // upper limit matters because callers pass the length on as int32_t.
    const int64_t size = zvxDynFlatSize(t, v);
    if (size < 0 || size > INT32_MAX - 16)
        return -1;
    auto& buf = reusable();
    if (buf.size() < static_cast<size_t>(size) + 8)
        buf.resize(static_cast<size_t>(size) + 8);
    int64_t cur = 0;
    // A non-zero result of the conversion counts as failure, and whatever it left in the buffer is
    // not used.
    if (zvxDynConvert(t, const_cast<void*>(v), buf.data(), &cur, ZVX_FLAT_WRITE))
        return -1;
    return cur;
}

// Appends a key and an element (or a 32-bit index and an element) to out.
void appendFlat(std::vector<unsigned char>& out, const type_desc* t, const void* v)
{
    const int64_t n = serialise(t, v);
    // The bytes are copied out at once because the next key or element overwrites the shared
    // buffer. A failed or empty conversion appends nothing.
    if (n > 0)
        out.insert(out.end(), reusable().begin(), reusable().begin() + n);
}

void appendBe32(std::vector<unsigned char>& out, uint32_t v)
{
    // Most significant byte first: 258 becomes 00 00 01 02.
    const unsigned char b[4] = {static_cast<unsigned char>(v >> 24), static_cast<unsigned char>(v >> 16),
                                static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)};
    out.insert(out.end(), b, b + 4);
}

// The key bytes of an associative operation in memory form (string keys: the text).
void appendKey(std::vector<unsigned char>& out, const type_desc* keyType, const void* key)
{
    if (!key)
        return;
    if (isString(keyType)) {
        const auto* text = static_cast<const char*>(key);
        // The key arrives as zero-terminated text, not as an SvString, and is written as length
        // and characters without the terminator: "abc" gives 00 00 00 03 61 62 63.
        const auto n = static_cast<uint32_t>(std::strlen(text));
        appendBe32(out, n);
        out.insert(out.end(), text, text + n);
        return;
    }
    appendFlat(out, keyType, key);
}

// The payload of an operation on a held value; false when none can be made.
bool operationBytes(ZvxArrayLog* log, const ZvxDynOp& op, std::vector<unsigned char>& out)
{
    const type_desc* t = log->type;
    const type_desc* elem = zvxDynElemType(t);
    // The payload is read from the held value, so holdValue must run first with the operation's
    // container; elements are then taken as they stand after the operation.
    void* v = heldValue(log);
    const bool assoc = t->kind == TD_ASSOC;
    const int64_t es = zvxDynMemSize(elem);
    auto* b = assoc ? nullptr : static_cast<ZvxDynBuffer*>(v);
    // length counts bytes: 12 bytes of 4-byte elements are 3 elements. Without data or with no
    // element size the count is 0 and elemAt gives null for every index.
    const int64_t count = b && b->data && es > 0 ? b->length / es : 0;
    auto elemAt = [&](int64_t i) -> const void* {
        return i >= 0 && i < count ? static_cast<const char*>(b->data) + i * es : nullptr;
    };
    switch (op.code) {
    case 31: appendFlat(out, t, v); return true;
    case 32:
    case 33:
        if (assoc)
            return true;
        // Code 32 takes the first element and 33 the last. On an empty array both indexes are out
        // of range (0 and -1), and the payload stays empty.
        if (const void* e = elemAt(op.code == 32 ? 0 : count - 1))
            appendFlat(out, elem, e);
        return true;
    case 36:
    case 38:
        if (assoc) {
            const type_desc* keyType = zvxDynKeyType(t);
            // For an associative array op.a carries a pointer to the key; for the other containers
            // it is the index itself.
            appendKey(out, keyType, reinterpret_cast<const void*>(op.a));
            const void* e = op.b;
            // When the operation does not bring the element along, it is looked up by key in the
            // held container. If it is not found there, the payload ends after the key.
            if (!e && v && op.a) {
                const int32_t keyLen =
                    isString(keyType)
                        ? static_cast<int32_t>(std::strlen(reinterpret_cast<const char*>(op.a)) + 1)
                        : zvxDynMemSize(keyType);
                auto** slot = static_cast<AssocContainer**>(v);
                void* k = zvxAssocFindEntry(slot, t, reinterpret_cast<const void*>(op.a), keyLen, 0);
                e = k ? zvxAssocElement(*slot, k) : nullptr;
            }
            if (e)
                appendFlat(out, elem, e);
            return true;
        }
        // The index is written even when it lies outside the array; then no element follows it.
        appendBe32(out, static_cast<uint32_t>(op.a));
        if (const void* e = elemAt(op.a))
            appendFlat(out, elem, e);
        return true;
    case 37:
        if (assoc)
            appendKey(out, zvxDynKeyType(t), reinterpret_cast<const void*>(op.a));
        else
            appendBe32(out, static_cast<uint32_t>(op.a));
        return true;
    case 40:
        // The count, then the element every slot holds after the fill: what the replay
        // copies into each of the count elements.
        appendBe32(out, static_cast<uint32_t>(op.a));
        if (!assoc)
            if (const void* e = elemAt(0))
                appendFlat(out, elem, e);
        return true;
    // Other codes carry no payload; the event is still written and its code alone tells the
    // operation.
    default: return true;
    }
}

void replayContents(ZvxArrayLog* log, ZvxDynReplayFn callback, void* context)
{
    if (!callback)
        return;
    const type_desc* t = log->type;
    void* v = heldValue(log);
    if (!v)
        return;
    if (t->kind != TD_ASSOC) {
        auto* b = static_cast<ZvxDynBuffer*>(v);
        const int64_t es = zvxDynMemSize(zvxDynElemType(t));
        if (!b->data || es <= 0 || b->length / es == 0) {
            // An empty container still gets one call, with code 31 and index -1, so the receiver
            // learns of it although there is no element to report.
            callback(context, 0, 0, 31, zvxDynFlatSize(t, v) - 4, zvxDynData(b), -1, 0, nullptr);
            return;
        }
    }
    TrList* list = trListCreate(0, nullptr, nullptr, __FILE__, __LINE__);
    if (!list)
        return;
    int64_t cur = 0;
    // The conversion gives four list entries per element, used below as key length, key address,
    // element size and element address. Three elements make 12 entries and so three calls, with
    // indexes 0 to 2.
    zvxDynConvertFull(t, v, nullptr, &cur, ZVX_FLAT_LIST, list);
    std::vector<uintptr_t> words;
    trListForEach(
        list, 0,
        [](void* d, void* user) {
            static_cast<std::vector<uintptr_t>*>(user)->push_back(reinterpret_cast<uintptr_t>(d));
        },
        &words);
    trListDestroy(list);
    const bool stringKey = t->kind == TD_ASSOC && isString(zvxDynKeyType(t));
    // The bound admits complete groups of four only, so a leftover of fewer entries is never read.
    for (size_t i = 0; i + 4 <= words.size(); i += 4) {
        const auto index = static_cast<int32_t>(i / 4);
        if (t->kind != TD_ASSOC) {
            // Elements without a key are told apart by their index; key length and key are passed
            // as 0 and null.
            callback(context, 0, 0, 38, static_cast<int64_t>(words[i + 2]),
                     reinterpret_cast<const void*>(words[i + 3]), index, 0, nullptr);
            continue;
        }
        const auto* key = reinterpret_cast<const void*>(words[i + 1]);
        if (stringKey) {
            SvString s = nullptr;
            svstring_assign_bytes(&s, static_cast<const char*>(key), static_cast<int32_t>(words[i]));
            callback(context, 0, 0, 38, static_cast<int64_t>(words[i + 2]),
                     reinterpret_cast<const void*>(words[i + 3]), index, static_cast<int64_t>(words[i]), &s);
            // The string exists for the one call only; a callback that wants the key later has to
            // copy it.
            svstring_release(&s);
        } else {
            callback(context, 0, 0, 38, static_cast<int64_t>(words[i + 2]),
                     reinterpret_cast<const void*>(words[i + 3]), index, static_cast<int64_t>(words[i]), key);
        }
    }
}

struct WalkState {
    ZvxWrtChannel* ch;
    int32_t an;
    int full;
    int32_t elemSize;
};

void logLeaf(ZvxDynBuffer* b, int32_t depth, const int32_t* idx, void* user)
{
    auto* st = static_cast<WalkState*>(user);
    // Converts the leaf's byte length to elements: 12 bytes with an element size of 4 are 3. A
    // leaf without data is logged with 0 elements.
    const int32_t n = b->data && st->elemSize > 0 ? b->length / st->elemSize : 0;
    zvxiLogElementSet(st->ch, st->an, depth, idx, n, b->data, st->elemSize, st->full);
}

}  // namespace

ZvxArrayLog* zvxiCreateArrayLog(ZvxWrtChannel* channel, const type_desc* type, ZvxLogSymbol* existing)
{
    // Sharing: the symbol that asks gets the other symbol's log with its type, channel and number.
    // The reference is counted in zvxSymbolCreate, not here.
    if (existing && existing->log)
        return existing->log;
    ZvxArrayLog* log = newLog(channel, type, kHolderDyn);
    if (!log)
        return nullptr;
    if (realChannel(channel) && channel->peer) {
        const void* value = log->holder ? log->holder->value : nullptr;
        // The peer is given the address of the holder's storage, which later events update in
        // place.
        zvxrAddVariable(channel->peer, log->an, type, value);
    }
    return log;
}

extern "C" {

ZvxLogSymbol* zvxSymbolCreate(const char* name, ZvxWrtChannel* channel, int32_t userValue,
                              const type_desc* type, ZvxLogSymbol* existing)
{
    ZvxArrayLog* log = nullptr;
    // With no arguments at all the result is a placeholder symbol: its log has no type, so
    // enabling it does nothing, and its number is -1.
    if (!name && !channel && !userValue && !type && !existing) {
        log = static_cast<ZvxArrayLog*>(take(sizeof(ZvxArrayLog)));
        if (!log)
            return nullptr;
        log->an = -1;
    } else {
        bool missing = false;
        if (!name) {
            illegalNull("zvxSymbolCreate", "name");
            missing = true;
        }
        if (!channel) {
            illegalNull("zvxSymbolCreate", "channel");
            missing = true;
        }
        if (!type) {
            illegalNull("zvxSymbolCreate", "type");
            // Name and channel are both reported before giving up, but a missing type returns at
            // once because the switch below reads it.
            return nullptr;
        }
        if (missing)
            return nullptr;
        switch (type->kind) {
        case TD_ARRAY:
            if (!td_flag(type, TDF_DYNAMIC) && !td_is_c_dynamic(type)) {
                std::fprintf(stderr,
                             "zvxiCreateArrayLog() doesn't support non-string arrays at the moment.\n");
                return nullptr;
            }
            log = zvxiCreateArrayLog(channel, type, existing);
            break;
        case TD_ASSOC:
        case TD_QUEUE:
        case TD_VINTERFACE:
        // Only these kinds and dynamic arrays can share the log of an existing symbol; records and
        // references below get a log of their own each time.
        case TD_STRING: log = zvxiCreateArrayLog(channel, type, existing); break;
        case TD_RECORD:
            if (!td_flag(type, TDF_SV_AGGREGATE) || type->right.i == 0) {
                std::fprintf(stderr, "zvxCreateSymbol doesn't support this record format.\n");
                return nullptr;
            }
            log = newLog(channel, type, kHolderStruct);
            if (log && realChannel(channel) && channel->peer)
                zvxrAddLogSignal(channel->peer, log->an, 1, type, nullptr);
            break;
        case TD_REF:
        case TD_IREF:
            log = newLog(channel, type, kHolderClass);
            if (log && realChannel(channel) && channel->peer)
                zvxrAddLogSignal(channel->peer, log->an, 1, type, log->holder->value);
            break;
        default:
            std::fprintf(stderr, "zvxCreateSymbol doesn't support this type: %d\n", type->kind);
            return nullptr;
        }
        if (!log)
            return nullptr;
    }
    auto* sym = static_cast<ZvxLogSymbol*>(take(sizeof(ZvxLogSymbol)));
    if (!sym) {
        // No references means the log was made in this call; a log shared with an existing symbol
        // has at least one and must survive.
        if (log->refs == 0)
            freeLog(log);
        return nullptr;
    }
    ++log->refs;
    sym->name = name ? zvxiStrdup(name) : nullptr;
    sym->userValue = userValue;
    sym->log = log;
    return sym;
}

int zvxSymbolDestroy(ZvxLogSymbol* sym)
{
    if (!sym)
        return 0;
    if (ZvxArrayLog* log = sym->log) {
        if (--log->refs <= 0) {
            // The peer drops what is pending for this number before the log and its holder are
            // freed. Numbers 0 and -1 stand for no archive number and are left out.
            if (realChannel(log->channel) && log->channel->peer && log->an > 0)
                zvxrClearPending(log->channel->peer, log->an);
            freeLog(log);
        }
    }
    if (sym->name)
        zvxiFree(sym->name, __FILE__, __LINE__);
    zvxiFree(sym, __FILE__, __LINE__);
    return 0;
}

int zvxLogEnable(ZvxLogSymbol* sym, const void* value)
{
    if (!sym) {
        illegalNull("zvxLogEnable", "sym");
        return 1;
    }
    ZvxArrayLog* log = sym->log;
    // Enabling twice, or enabling the placeholder symbol, succeeds without writing anything.
    if (!log || (log->state & kEnabled) || !log->type)
        return 0;
    const bool channel = realChannel(log->channel);
    // The time goes out before the value so that the record belongs to the current time; the
    // event, disable and class calls keep the same order.
    if (channel)
        zvxiWritePendingTime(log->channel);
    log->state |= kEnabled;
    // Here value is the plain value also for containers, whereas zvxLogSymbolEvent expects a
    // ZvxDynOp record for them.
    if (log->holder && !holdValue(log, value))
        return 0;
    // The whole value is written first because later string and container events write only what
    // changed and need this as their base.
    if (channel)
        writeValue(log, ZVX_FULL);
    return 0;
}

int zvxLogSymbolEvent(ZvxLogSymbol* sym, const void* value)
{
    if (!sym || !sym->log || !(sym->log->state & kEnabled)) {
        std::fprintf(stderr, "Symbol has not been enabled - no event logged.\n");
        return 1;
    }
    ZvxArrayLog* log = sym->log;
    const type_desc* t = log->type;
    const bool channel = realChannel(log->channel);
    if (channel)
        zvxiWritePendingTime(log->channel);
    if (isDynContainer(t)) {
        // The held value is replaced before the payload is built, since operationBytes reads it. A
        // null record empties the holder and writes nothing.
        if (!holdValue(log, dynValueOf(log, value, true)))
            return 0;
        if (!channel || !value)
            return 0;
        const auto& op = *static_cast<const ZvxDynOp*>(value);
        std::vector<unsigned char> bytes;
        operationBytes(log, op, bytes);
        // The low byte of the operation code serves as the kind of the record.
        zvxiLogBytes(log->channel, log->an, static_cast<uint8_t>(op.code & 0xFF),
                     static_cast<int32_t>(bytes.size()), bytes.data(), 0);
        return 0;
    }
    if (isClassRef(t)) {
        holdValue(log, value);
        if (channel)
            log_item_value(log->channel, log->an, ZVX_FMT_DWORD, log->holder->value, nullptr, 0);
        return 0;
    }
    if (isString(t)) {
        const auto* s = static_cast<const SvString*>(value);
        auto* held = reinterpret_cast<SvString*>(log->holder->value);
        // A null or empty text has no prefix to compare, so it is kept and written from offset 0;
        // the always-full state takes the same way even for unchanged text.
        if ((log->state & kAlwaysFull) || !s || svstring_length(s) == 0) {
            holdValue(log, value);
            if (channel)
                writeString(log, held, 0, 0);
            return 0;
        }
        const int32_t oldLen = svstring_length(held);
        const int32_t newLen = svstring_length(s);
        const char* a = oldLen ? svstring_chars(*held) : "";
        const char* b = svstring_chars(*s);
        int32_t p = 0;
        // Finds the common prefix so that only the tail is written: from "count=10" to "count=12"
        // it is 7 characters, and the single byte "2" goes out at offset 7.
        while (p < oldLen && p < newLen && a[p] == b[p])
            ++p;
        // Both ends must be reached for the texts to be equal. From "count=10" to "count" only the
        // new one ends, and a range of zero bytes at offset 5 is written.
        if (p == oldLen && p == newLen)
            return 0;
        // The holder may change only after the comparison, because a points into the old text it
        // keeps.
        holdValue(log, value);
        if (channel)
            writeString(log, held, p, 0);
        return 0;
    }
    return 0;
}

int zvxLogDisable(ZvxLogSymbol* sym)
{
    if (!sym) {
        illegalNull("zvxLogDisable", "sym");
        return 1;
    }
    ZvxArrayLog* log = sym->log;
    if (!log || !(log->state & kEnabled))
        return 0;
    log->state &= static_cast<uint8_t>(~kEnabled);
    if (realChannel(log->channel)) {
        zvxiWritePendingTime(log->channel);
        // Marks the signal as having no value from this time on. The held value stays, and the
        // next enable replaces it and writes it in full.
        zvxiLogNoValueMark(log->channel, log->an);
    }
    return 0;
}

int zvxLogClassOp(ZvxLogSymbol* sym, int op)
{
    if (!sym) {
        illegalNull("zvxLogClassOp", "sym");
        return 1;
    }
    uint8_t kind = 0;
    switch (op) {
    case 0: kind = 200; break;
    case 1: kind = 201; break;
    case 3: kind = 202; break;
    // Operation 2 and numbers outside 0 to 3 have no record kind and are refused before the
    // symbol's log is looked at.
    default: return 1;
    }
    ZvxArrayLog* log = sym->log;
    if (!log || !realChannel(log->channel))
        return 0;
    zvxiWritePendingTime(log->channel);
    zvxiLogTagKind(log->channel, log->an, kind, ZVX_FULL);
    return 0;
}

int zvxLogDynOp(ZvxLogSymbol* sym, const ZvxDynOp* op, ZvxDynReplayFn callback, void* context)
{
    if (!sym || !sym->log || !op || !isDynContainer(sym->log->type))
        return 0;
    ZvxArrayLog* log = sym->log;
    // Updates the held value and reports to the callback only; unlike zvxLogSymbolEvent it writes
    // nothing to the channel and does not ask whether the symbol is enabled.
    holdValue(log, op->value);
    if (op->code == 31) {
        replayContents(log, callback, context);
    } else {
        std::vector<unsigned char> bytes;
        operationBytes(log, *op, bytes);
    }
    return 0;
}

int zvxLogDynReplay(ZvxLogSymbol* sym, const ZvxDynOp* op, ZvxDynReplayFn callback, void* context)
{
    if (!sym || !sym->log || !op || !isDynContainer(sym->log->type))
        return 0;
    // Replays the whole contents whatever the operation code, where zvxLogDynOp does so for code
    // 31 only.
    holdValue(sym->log, op->value);
    replayContents(sym->log, callback, context);
    return 0;
}

int32_t zvxSymbolArchiveNumberOf(ZvxLogSymbol* sym)
{
    if (!sym) {
        illegalNull("zvxSymbolArchiveNumberOf", "sym");
        return 0;
    }
    // 0 also stands for a symbol without a real channel, and the placeholder symbol gives -1, so
    // only positive results are archive numbers.
    return sym->log ? sym->log->an : 0;
}

int32_t zvxSymbolChannelNumberOf(ZvxLogSymbol* sym)
{
    if (!sym) {
        illegalNull("zvxSymbolChannelNumberOf", "sym");
        return 0;
    }
    return sym->log && realChannel(sym->log->channel) ? static_cast<int32_t>(sym->log->channel->number) : 0;
}

int zvxSymbolIsEnabled(ZvxLogSymbol* sym) { return sym && sym->log ? (sym->log->state & kEnabled) : 0; }

}  // extern "C"

void zvxDynLogSerialised(ZvxWrtChannel* ch, int32_t an, const void* value, const type_desc* type, int full)
{
    const int64_t n = serialise(type, value);
    if (n < 0)
        return;
    // The data lies in the shared buffer, so nothing may serialise another value between the call
    // above and this one.
    zvxiLogBytes(ch, an, ZVX_PAY_DYN_CONTENTS, static_cast<int32_t>(n), reusable().data(), full);
}

void zvxDynLogElementWalk(ZvxWrtChannel* ch, int32_t an, const void* data, int32_t length,
                          const type_desc* arrayType, int full)
{
    // Counts the array levels carrying flag 0x10000 below the outermost one, starting from -1. One
    // such level gives 0, two give 1, and base ends as the innermost element type. With none, dims
    // stays -1 and nothing is logged.
    int32_t dims = -1;
    const type_desc* base = arrayType;
    for (const type_desc* t = arrayType ? arrayType->u.elem : nullptr;
         t && t->kind == TD_ARRAY && td_flag(t, 0x10000); t = t->u.elem) {
        ++dims;
        base = t->u.elem;
    }
    if (dims < 0)
        return;
    ZvxDynBuffer top{};
    zvxDynWrap(&top, length, const_cast<void*>(data));
    WalkState st{ch, an, full, base ? zvxDynMemSize(base) : 1};
    // logLeaf gets each leaf with its position and writes it under the one archive number; the
    // element size in st is that of the innermost type, not of the outer levels.
    zvxDynForEachElement(&top, dims, logLeaf, &st);
}

void zvxDynLogRegister()
{
    zvxiSetScanApplyDynOps(true);
    zvxDynReplayReadTarget();
}

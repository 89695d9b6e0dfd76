// Dynamic-value operation replay.
#include "zvx/reader/zvx_dynreplay.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "hdlvalue/svstring.h"
#include "zvx/format/zvx_error.h"
#include "zvx/format/zvx_file.h"
#include "zvx/format/zvx_parcel.h"
#include "zvx/reader/zvx_dynval.h"
#include "zvx/reader/zvx_ipack.h"
#include "zvx/reader/zvx_trigger.h"

namespace {

// Zero turns the debug print off; any other value selects the arch whose op 4 records printTarget
// writes to stderr.
int32_t g_target = 0;

// An index may reach this far past the current end of a level in one record; a larger
// jump is taken for damage rather than allocated.
constexpr int64_t kMaxIndexGap = 65536;
// A fill carries one element and a count; it may grow a value by this many bytes at most.
constexpr int64_t kMaxFillGrowth = int64_t{1} << 28;

// Bounds-checked cursor over the operand bytes of one record. Integers are big-endian. A failed
// read may already have consumed a length byte, so callers give up on the record instead of
// retrying.
struct Reader {
    const unsigned char* p;
    int64_t left;

    bool u8(uint32_t* v)
    {
        if (left < 1)
            return false;
        *v = *p++;
        --left;
        return true;
    }
    bool u32(uint32_t* v)
    {
        if (left < 4)
            return false;
        *v = uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
        p += 4;
        left -= 4;
        return true;
    }
    // A length field (one byte, or 255 then four bytes) and that many bytes.
    bool bytes(const unsigned char** data, int64_t* n)
    {
        // A length of 255 or more needs the long form: 255, 0, 0, 1, 44 announces 300 bytes. The
        // result points into the record itself and is not a copy, so it lasts only as long as the
        // record buffer.
        uint32_t len = 0;
        if (!u8(&len))
            return false;
        if (len == 255 && !u32(&len))
            return false;
        if (static_cast<int64_t>(len) > left)
            return false;
        *data = p;
        *n = len;
        p += len;
        left -= len;
        return true;
    }
};

// Values of both kinds are accessed as an SvString by zvxDynApplyWrite.
bool isStringType(const type_desc* t) { return t && (t->kind == TD_STRING || t->kind == TD_VINTERFACE); }

// A value of the multi-dimensional form: a handle holding (or ready to hold) an array.
bool mdaForm(const void* value, const type_desc* type)
{
    if (zvxDynIsMdaHandle(value))
        return true;
    auto* h = static_cast<const ZvxDynHandle*>(value);
    // A zero tag marks a handle not yet set up. It is accepted only when the declared type says
    // the area really is such a handle.
    return h->tag == 0 && type && td_is_c_dynamic(type);
}

void printTarget(int32_t an, uint32_t n, const int32_t* idx, const unsigned char* data, int64_t len)
{
    // The payload is shown as 32-bit words in host byte order, twelve to a line; up to three
    // trailing bytes are left out. The memcpy is needed because the data may sit at any alignment
    // inside the record.
    std::fprintf(stderr, "arch %d set element [", an);
    for (uint32_t i = 0; i < n; ++i)
        std::fprintf(stderr, i ? ", %d" : "%d", idx[i]);
    std::fprintf(stderr, "] = [");
    for (int64_t i = 0; i + 4 <= len; i += 4) {
        int32_t w;
        std::memcpy(&w, data + i, 4);
        std::fprintf(stderr, "%4d ", w);
        if ((i / 4 + 1) % 12 == 0)
            std::fprintf(stderr, "\n");
    }
    std::fprintf(stderr, "]\n");
}

// Element storage helpers of a buffer value.
char* elemAt(ZvxDynBuffer* b, int64_t i, int64_t s) { return static_cast<char*>(b->data) + i * s; }

// Converts one element from flat bytes into fresh memory; empty on failure.
bool readElement(const type_desc* elem, const unsigned char* data, int64_t len,
                 std::vector<unsigned char>& out)
{
    // The zero fill keeps the conversion from seeing leftover bytes. After success, out owns
    // whatever the element refers to: the caller must either copy the bytes into a value, which
    // hands ownership over, or release them with zvxDynReleaseValue.
    out.assign(static_cast<size_t>(zvxDynMemSize(elem)) + 8, 0);
    int64_t cur = 0;
    return zvxDynConvertBounded(elem, out.data(), data, &cur, len) == 0;
}

// Applies a list op to an associative array. Ops 37 and 38 differ only in the flag given to
// zvxAssocReadEntry; ops without a case here are ignored and count as success.
int listOnAssoc(AssocContainer** slot, int op, const unsigned char* data, int64_t len, const type_desc* type)
{
    switch (op) {
    case 31: {
        // The replacement is built completely before the old container is destroyed, so a payload
        // that fails to convert leaves the current value in place. An empty payload stores a null
        // container.
        AssocContainer* fresh = nullptr;
        if (len > 0) {
            int64_t cur = 0;
            if (zvxDynConvertBounded(type, &fresh, data, &cur, len)) {
                zvxAssocDestroy(&fresh);
                return 1;
            }
        }
        zvxAssocDestroy(slot);
        *slot = fresh;
        return 0;
    }
    case 37: return zvxAssocReadEntry(slot, type, data, 1, len) < 0 ? 1 : 0;
    case 38: return zvxAssocReadEntry(slot, type, data, 0, len) < 0 ? 1 : 0;
    case 39: zvxAssocDestroy(slot); return 0;
    default: return 0;
    }
}

// The caller must have checked that four bytes are there.
uint32_t be32(const unsigned char* p)
{
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

// Applies a list op to a queue or dynamic array. Elements are shifted as raw bytes, which moves
// ownership with them, so each removed or overwritten element must be released once and a shifted
// one not at all. Returns 1 for a bad record or failed growth, 0 when applied or ignored.
int listOnBuffer(ZvxDynBuffer* b, int op, const unsigned char* data, int64_t len, const type_desc* type)
{
    const type_desc* elem = type->u.elem;
    const int64_t s = zvxDynMemSize(elem);
    // Guards the division below; an element type without a size has nothing to edit.
    if (s <= 0)
        return 0;
    // Buffer lengths are in bytes, list indexes in elements: 12 bytes of 4-byte elements give a
    // count of 3. A buffer without data counts as empty whatever its length field says.
    const int64_t n = b->data ? b->length : 0;
    const int64_t count = n / s;
    std::vector<unsigned char> e;
    switch (op) {
    case 31: {
        // The new contents are converted into a separate buffer with the same allocator, so a
        // failure releases only that one and the old value survives.
        ZvxDynBuffer fresh{};
        zvxDynInit(&fresh, 0, b->allocator);
        if (len >= 1) {
            int64_t cur = 0;
            if (zvxDynConvertBounded(type, &fresh, data, &cur, len)) {
                zvxDynReleaseValue(type, &fresh);
                return 1;
            }
        }
        zvxDynReleaseValue(type, b);
        *b = fresh;
        return 0;
    }
    case 32:
    case 33: {
        if (!readElement(elem, data, len, e))
            return 1;
        // The sum is taken in 64 bits and checked before the cast, since buffer lengths are
        // 32-bit. On failure the decoded element has no owner yet and must be released here.
        if (n + s > INT32_MAX - 1 || zvxDynResize(b, static_cast<int32_t>(n + s), 1)) {
            zvxDynReleaseValue(elem, e.data());
            return 1;
        }
        if (op == 32) {
            // With 4-byte elements and n = 12, the buffer is now 16 bytes: bytes 0 to 11 move to 4
            // to 15 and the new element takes bytes 0 to 3. elemAt reads b->data afresh, which
            // matters because the resize may have moved it.
            std::memmove(elemAt(b, 1, s), b->data, static_cast<size_t>(n));
            std::memcpy(b->data, e.data(), static_cast<size_t>(s));
        } else {
            std::memcpy(elemAt(b, count, s), e.data(), static_cast<size_t>(s));
        }
        return 0;
    }
    case 34:
        if (count > 0) {
            // The release has to come before the memmove, which overwrites the first element's
            // bytes. Only the length shrinks; the storage is kept.
            zvxDynReleaseValue(elem, b->data);
            std::memmove(b->data, elemAt(b, 1, s), static_cast<size_t>(n - s));
            b->length = static_cast<int32_t>(n - s);
        }
        return 0;
    case 35:
        if (count > 0) {
            zvxDynReleaseValue(elem, elemAt(b, count - 1, s));
            b->length = static_cast<int32_t>(n - s);
        }
        return 0;
    case 36:
    case 38: {
        if (len < 4)
            return 1;
        // Both ops start with a four-byte element index, followed by the flat form of the element.
        // Held in 64 bits, the index cannot turn negative.
        const int64_t i = be32(data);
        if (!readElement(elem, data + 4, len - 4, e))
            return 1;
        if (op == 36) {
            if (i > count) {
                // An insert beyond the end leaves the value as it was.
                zvxDynReleaseValue(elem, e.data());
                return 0;
            }
            if (n + s > INT32_MAX - 1 || zvxDynResize(b, static_cast<int32_t>(n + s), 1)) {
                zvxDynReleaseValue(elem, e.data());
                return 1;
            }
            // For i = 1 with 4-byte elements and n = 12, the 8 bytes at 4 move to 8, opening a gap
            // for the new element. For i equal to count nothing moves and the insert is an append.
            std::memmove(elemAt(b, i + 1, s), elemAt(b, i, s), static_cast<size_t>(n - i * s));
            std::memcpy(elemAt(b, i, s), e.data(), static_cast<size_t>(s));
            return 0;
        }
        // A set reaches at most one past the end (the writer sets nothing further out).
        if (i > count) {
            zvxDynReleaseValue(elem, e.data());
            return 1;
        }
        // Setting the index just past the end appends. A set inside the value must first release
        // the element it replaces.
        if (i == count) {
            if ((i + 1) * s > INT32_MAX - 1 || zvxDynResize(b, static_cast<int32_t>((i + 1) * s), 1)) {
                zvxDynReleaseValue(elem, e.data());
                return 1;
            }
        } else {
            zvxDynReleaseValue(elem, elemAt(b, i, s));
        }
        std::memcpy(elemAt(b, i, s), e.data(), static_cast<size_t>(s));
        return 0;
    }
    case 37: {
        if (len < 4)
            return 1;
        const int64_t i = be32(data);
        // A delete outside the value is ignored and not treated as damage.
        if (count == 0 || i >= count)
            return 0;
        zvxDynReleaseValue(elem, elemAt(b, i, s));
        std::memmove(elemAt(b, i, s), elemAt(b, i + 1, s), static_cast<size_t>(n - (i + 1) * s));
        b->length = static_cast<int32_t>(n - s);
        return 0;
    }
    case 39: zvxDynReleaseValue(type, b); return 0;
    case 40: {
        if (len < 4)
            return 1;
        const int64_t c = be32(data);
        // The count comes straight from the record, so it is bounded before anything is allocated.
        // The limit is relative to the current size: an empty value can grow to 256 MiB in one
        // fill.
        if (c * s > INT32_MAX - 1 || c * s > n + kMaxFillGrowth)
            return 1;
        if (c == 0)
            return 0;
        if (!readElement(elem, data + 4, len - 4, e))
            return 1;
        // A fill never shortens the value: with 5 elements and c = 3, elements 3 and 4 stay as
        // they are.
        if (c * s > n) {
            if (zvxDynResize(b, static_cast<int32_t>(c * s), 1)) {
                zvxDynReleaseValue(elem, e.data());
                return 1;
            }
            // The release loop below walks all c elements, including the ones just added, so the
            // new bytes must be zero and not random pointers.
            std::memset(elemAt(b, count, s), 0, static_cast<size_t>(c * s - n));
        }
        for (int64_t i = 0; i < c; ++i)
            zvxDynReleaseValue(elem, elemAt(b, i, s));
        // Element 0 takes over the decoded element; the others are made from it with
        // zvxDynCopyValue, because plain byte copies would share whatever it owns.
        std::memcpy(b->data, e.data(), static_cast<size_t>(s));
        for (int64_t i = 1; i < c; ++i) {
            std::memset(elemAt(b, i, s), 0, static_cast<size_t>(s));
            zvxDynCopyValue(elem, nullptr, elemAt(b, i, s), b->data);
        }
        return 0;
    }
    default: return 0;
    }
}

void markCorrupt(ZvxTrigger* t)
{
    // Any link from trigger to file may be null; then there is no file to mark and nothing is
    // reported.
    ZvxSource* s = t ? t->source : nullptr;
    ZvxChannel* c = s && s->cursor ? s->cursor->channel : nullptr;
    if (!c || !c->file)
        return;
    ZvxFile* f = c->file;
    zvxiFileMarkCorrupt(f);
    zvxReportError(static_cast<int>(ZVX_ERR_CORRUPT),
                   "Corrupt ZVX block at %lld\nZVX file is corrupt and will no longer be read: %s\n",
                   static_cast<long long>(s->cursor->blockPosition), f->path ? f->path : "");
}

}  // namespace

void zvxDynSetDebugTarget(int32_t an) { g_target = an; }

void zvxDynReplayReadTarget()
{
    g_target = 0;
    // The first variable that is set and not empty wins, even if its text is no number and yields
    // 0. With neither set, printing stays off.
    for (const char* name : {"QZT_ZVX_TARGET_SIGNO", "QZT_ZVX_SUMMARY_TARGET"}) {
        const char* v = std::getenv(name);
        if (v && *v) {
            g_target = static_cast<int32_t>(std::strtol(v, nullptr, 10));
            return;
        }
    }
}

// Applies one op to a multi-dimensional array. Returns 1 when the operands are malformed or a
// write fails, 0 when the op was applied or does not concern this array.
int zvxDynMdaApplyOp(ZvxDynMda* mda, int32_t an, int op, const unsigned char* operands, int64_t length)
{
    if (!zvxDynIsMda(mda))
        return 0;
    Reader r{operands, length};
    const int32_t s = mda->elemSize > 0 ? mda->elemSize : 1;
    switch (op) {
    case 1:
    case 2:
    case 3: {
        uint32_t offset = 0;
        const unsigned char* data = nullptr;
        int64_t n = 0;
        if (!r.u32(&offset) || !r.bytes(&data, &n))
            return 1;
        // Only an array without levels holds elements at its top.
        if (mda->dims != 0)
            return 0;
        const int64_t before = zvxDynArrByteSize(&mda->top);
        if (offset > before)
            return 1;
        zvxDynArrClear(&mda->top);
        // zvxDynArrWrite returning 0 means failure, so a payload of less than one element skips
        // the call instead of being reported as an error.
        if (n / s > 0 && zvxDynArrWrite(&mda->top, static_cast<int32_t>(offset / s), data,
                                        static_cast<int32_t>(n / s)) == 0)
            return 1;
        return 0;
    }
    case 4: {
        uint32_t count = 0;
        if (!r.u8(&count))
            return 1;
        if (count > static_cast<uint32_t>(mda->dims) || count > 16)
            return 1;
        int32_t idx[17] = {};
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t v = 0;
            if (!r.u32(&v))
                return 1;
            // Each level may grow by a bounded gap only.
            const int32_t have = zvxDynMdaLevelLength(mda, static_cast<int32_t>(i), idx);
            // The level length is looked up with the indexes read so far, so they must be filled
            // in order. A level of length 10 accepts indexes up to 65546.
            if (v > INT32_MAX || static_cast<int64_t>(v) > int64_t{have} + kMaxIndexGap)
                return 1;
            idx[i] = static_cast<int32_t>(v);
        }
        const unsigned char* data = nullptr;
        int64_t n = 0;
        if (!r.bytes(&data, &n))
            return 1;
        // An element array is reached only with one index per level; a shorter path is an error.
        if (count != static_cast<uint32_t>(mda->dims))
            return 1;
        if (an != 0 && an == g_target)
            printTarget(an, count, idx, data, n);
        ZvxDynArr* a = zvxDynMdaArrayAt(mda, static_cast<int32_t>(count), idx);
        if (!a)
            return 1;
        // The record carries the whole array, so clearing first keeps no tail of a longer earlier
        // one.
        zvxDynArrClear(a);
        if (n / s > 0 && zvxDynArrWrite(a, 0, data, static_cast<int32_t>(n / s)) == 0)
            return 1;
        return 0;
    }
    case 5: {
        uint32_t dims = 0;
        // The limit of 16 levels matches the index array used by op 4.
        if (!r.u32(&dims) || dims > 16)
            return 1;
        zvxDynMdaReset(mda, static_cast<int32_t>(dims), mda->elemType, mda->elemSize);
        return 0;
    }
    case 6: zvxDynMdaReset(mda, mda->dims, mda->elemType, mda->elemSize); return 0;
    default: return 0;
    }
}

int zvxDynArrApplyWrite(ZvxDynArr* arr, int32_t, int op, const unsigned char* operands, int64_t length)
{
    if (!zvxDynIsArr(arr) || op < 1 || op > 3)
        return 0;
    Reader r{operands, length};
    uint32_t offset = 0;
    const unsigned char* data = nullptr;
    int64_t n = 0;
    if (!r.u32(&offset) || !r.bytes(&data, &n))
        return 1;
    const int32_t s = arr->elemSize > 0 ? arr->elemSize : 1;
    // An offset equal to the current size appends; a larger one would leave a gap. Offsets are in
    // bytes and divided down to elements: with 4-byte elements, offset 8 and 12 bytes write three
    // elements from element 2 on.
    if (offset > zvxDynArrByteSize(arr))
        return 1;
    if (n / s > 0 &&
        zvxDynArrWrite(arr, static_cast<int32_t>(offset / s), data, static_cast<int32_t>(n / s)) == 0)
        return 1;
    return 0;
}

int zvxDynApplyWrite(void* value, int32_t, int op, const unsigned char* operands, int64_t length,
                     const type_desc* type)
{
    if (!value || !type || (op != 1 && op != 3))
        return 0;
    Reader r{operands, length};
    uint32_t offset = 0;
    const unsigned char* data = nullptr;
    int64_t n = 0;
    if (!r.u32(&offset) || !r.bytes(&data, &n))
        return 1;
    if (n > INT32_MAX - 16)
        return 1;
    if (isStringType(type)) {
        auto* s = static_cast<SvString*>(value);
        // The writer only writes from the common prefix on.
        if (offset > static_cast<uint32_t>(svstring_length(s)))
            return 1;
        // Offset 0 replaces the whole string. Otherwise the string is changed in place, so it must
        // be unshared first or other holders of the same storage would change too.
        if (offset == 0) {
            svstring_assign_bytes(s, reinterpret_cast<const char*>(data), static_cast<int32_t>(n));
        } else {
            svstring_unshare(s);
            svstring_put(s, reinterpret_cast<const char*>(data), static_cast<int32_t>(offset),
                         static_cast<int32_t>(n));
        }
        return 0;
    }
    // Queues, dynamic arrays and C strings hold a dynamic buffer record; any other value
    // is not one to write into.
    if (!zvxDynIsBufferType(type) && type->kind != TD_C_STRING)
        return 0;
    auto* b = static_cast<ZvxDynBuffer*>(value);
    if (offset > static_cast<uint32_t>(b->data ? b->length : 0))
        return 1;
    if (offset == 0)
        return zvxDynAssign(b, data, static_cast<int32_t>(n)) ? 1 : 0;
    return zvxDynWriteAt(b, data, static_cast<int32_t>(offset), static_cast<int32_t>(n)) ? 1 : 0;
}

// Handles ops 31 to 40, whose operands are one length-prefixed payload. For an associative array,
// value points to the container pointer, because the op may replace the container.
int zvxDynApplyListOp(void* value, int32_t, int op, const unsigned char* operands, int64_t length,
                      const type_desc* type)
{
    if (!value || !type || op < 31 || op > 40)
        return 0;
    Reader r{operands, length};
    const unsigned char* data = nullptr;
    int64_t n = 0;
    if (!r.bytes(&data, &n))
        return 1;
    if (type->kind == TD_ASSOC)
        return listOnAssoc(static_cast<AssocContainer**>(value), op, data, n, type);
    if (!zvxDynIsBufferType(type))
        return 0;
    return listOnBuffer(static_cast<ZvxDynBuffer*>(value), op, data, n, type);
}

// Splits a record into its op byte and operands and picks the handler by op range and value form.
// Unknown ops and ops that do not fit the value return 0; 1 means the record could not be applied.
int zvxDynApplyRecord(const unsigned char* record, int64_t length, int32_t an, void* value,
                      const type_desc* type)
{
    if (!record || length < 1 || !value)
        return 0;
    const int op = record[0];
    const unsigned char* operands = record + 1;
    const int64_t left = length - 1;
    if (op >= 1 && op <= 3) {
        if ((!type || td_is_c_dynamic(type)) && zvxDynIsMdaHandle(value)) {
            ZvxDynMda* mda = zvxDynMdaOfHandle(static_cast<ZvxDynHandle*>(value));
            return mda ? zvxDynMdaApplyOp(mda, an, op, operands, left) : 0;
        }
        return zvxDynApplyWrite(value, an, op, operands, left, type);
    }
    if (op >= 4 && op <= 6) {
        if (!mdaForm(value, type))
            return 0;
        auto* h = static_cast<ZvxDynHandle*>(value);
        ZvxDynMda* mda = zvxDynMdaOfHandle(h);
        if (!mda) {
            // The first such op creates the array, with no levels and an element size of 1. Until
            // op 5 sets the level count, op 4 can only carry zero indexes.
            mda = zvxDynMdaCreate(0, nullptr, 1, zvxDynDefaultAllocator());
            if (!mda)
                return 1;
            zvxDynMdaHandleInit(h, mda);
        }
        return zvxDynMdaApplyOp(mda, an, op, operands, left);
    }
    if (op >= 31 && op <= 40)
        return zvxDynApplyListOp(value, an, op, operands, left, type);
    // The op code itself is stored as the value's first byte.
    if (op >= 200 && op <= 202) {
        // The state byte of a class reference; values that hold pointers keep them.
        if (type && (zvxDynIsBufferType(type) || type->kind == TD_ASSOC || isStringType(type) ||
                     td_is_c_dynamic(type)))
            return 0;
        *static_cast<unsigned char*>(value) = static_cast<unsigned char>(op);
        return 0;
    }
    return 0;
}

// Applies a record to the trigger's value area and then runs its callback. A failed record is not
// returned to the caller: it marks the file corrupt, and the callback still runs. The return value
// is the callback's, or 0 without one.
int zvxScanApplyDynOp(const unsigned char* record, int64_t length, int32_t an, ZvxTrigger* t, int notify,
                      int reason)
{
    if (!t)
        return 0;
    const auto* type = static_cast<const type_desc*>(t->data2);
    // The value area must hold the memory form (a state byte needs one byte only).
    int64_t need = type ? zvxDynMemSize(type) : 0;
    if (type && td_is_c_dynamic(type))
        need = static_cast<int64_t>(sizeof(ZvxDynHandle));
    if (length >= 1 && record[0] >= 200)
        need = 1;
    // A need of 0, as with no type and an op below 200, skips the record, as does an area too
    // small for the memory form.
    if (t->valptr && need > 0 && t->room >= need && zvxDynApplyRecord(record, length, an, t->valptr, type))
        markCorrupt(t);
    // A seek-only pass still updates the value above; only the callback is held back.
    if (notify && reason != ZVX_SEEKONLY && t->callback)
        return t->callback(t->client, reason);
    return 0;
}

// Applies a record to a bare array object instead of a typed value. The kind must agree with what
// the object proves to be, otherwise nothing happens. Passing 0 as the arch number keeps the debug
// print silent.
int zvxDynArchApplyOp(void* value, int kind, const unsigned char* record, int32_t size)
{
    if (!value || !record || size < 1)
        return 0;
    if (kind == 20 && zvxDynIsArr(value))
        return zvxDynArrApplyWrite(static_cast<ZvxDynArr*>(value), 0, record[0], record + 1, size - 1);
    if (kind == 21 && zvxDynIsMda(value))
        return zvxDynMdaApplyOp(static_cast<ZvxDynMda*>(value), 0, record[0], record + 1, size - 1);
    return 0;
}

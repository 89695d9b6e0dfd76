// Archive set-up from type descriptors, value-buffer field readers, receiver entries and
// leaf byte offsets.
#include "zvx/writer/zvx_tdarch.h"

#include <tcl.h>

#include <cstdio>
#include <cstring>

#include "types/type_desc.h"
#include "zvx/format/zvx_debug_log.h"
#include "zvx/format/zvx_dyn.h"
#include "zvx/format/zvx_pools.h"
#include "zvx/format/zvx_value_class.h"
#include "zvx/reader/zvx_obj.h"
#include "zvx/reader/zvx_symbol.h"
#include "zvx/writer/zvx_encode.h"
#include "zvx/writer/zvx_warchive.h"
#include "zvx/writer/zvx_winternal.h"
#include "zvx/writer/zvx_wsignals.h"

using namespace zvxw;

// ---------------------------------------------------------------------------------------
// Field readers.
// ---------------------------------------------------------------------------------------
namespace {

// A null buffer yields zero but still moves the offset, which lets a type be walked without a
// value. The memcpy allows fields at unaligned offsets.
template <typename T>
T readField(const unsigned char* b, int32_t* off)
{
    T v{};
    if (b)
        std::memcpy(&v, b + *off, sizeof v);
    *off += static_cast<int32_t>(sizeof v);
    return v;
}

}  // namespace

uint8_t zvxValueReadU8(const unsigned char* b, int32_t* o) { return readField<uint8_t>(b, o); }
int8_t zvxValueReadS8(const unsigned char* b, int32_t* o) { return readField<int8_t>(b, o); }
uint16_t zvxValueReadU16(const unsigned char* b, int32_t* o) { return readField<uint16_t>(b, o); }
int16_t zvxValueReadS16(const unsigned char* b, int32_t* o) { return readField<int16_t>(b, o); }
uint32_t zvxValueReadU32(const unsigned char* b, int32_t* o) { return readField<uint32_t>(b, o); }
int32_t zvxValueReadS32(const unsigned char* b, int32_t* o) { return readField<int32_t>(b, o); }
uint64_t zvxValueReadU64(const unsigned char* b, int32_t* o) { return readField<uint64_t>(b, o); }
int64_t zvxValueReadS64(const unsigned char* b, int32_t* o) { return readField<int64_t>(b, o); }
float zvxValueReadFloat(const unsigned char* b, int32_t* o) { return readField<float>(b, o); }
double zvxValueReadDouble(const unsigned char* b, int32_t* o) { return readField<double>(b, o); }

// Returns a pointer into the caller's buffer, not a copy, so it lives only as long as that buffer.
// With a null buffer the result is null and the offset moves all the same.
const unsigned char* zvxValueReadSpan(const unsigned char* b, int32_t* o, int32_t count)
{
    const unsigned char* at = b ? b + *o : nullptr;
    *o += count;
    return at;
}

const unsigned char* zvxValueReadSpan8(const unsigned char* b, int32_t* o)
{
    return zvxValueReadSpan(b, o, 8);
}
const unsigned char* zvxValueReadSpan16(const unsigned char* b, int32_t* o)
{
    return zvxValueReadSpan(b, o, 16);
}
const unsigned char* zvxValueReadSpan16b(const unsigned char* b, int32_t* o)
{
    return zvxValueReadSpan(b, o, 16);
}

// ---------------------------------------------------------------------------------------
// The walk.
// ---------------------------------------------------------------------------------------
namespace {

// Set below a sparse array: zvxTdWalkSlots then puts the offset back to 0 before each type it
// visits.
constexpr uint32_t kDeferred = 0x1;
// Set inside a transaction type. It stops nested transaction types from reporting a group of their
// own and makes zvxTdVisitSlot turn fixed-size kinds into plain value kinds.
constexpr uint32_t kTransaction = 0x2;
// Set while the members of an untagged union are walked. The walk itself never tests it; it
// reaches the slot function through the flags argument.
constexpr uint32_t kAnySize = 0x4;

bool isCType(const type_desc* t) { return t->kind == TD_SC_ENUM || td_is_c_type(t); }

bool isUnsignedCType(const type_desc* t)
{
    return (t->flags & 0x181) == 0x181 && !(t->flags & TDF_NOT_C_MASK);
}

bool isPackedArrayDim(const type_desc* t)
{
    return (t->flags & 0x10001) == 0x10001 && !(t->flags & TDF_NOT_C_MASK);
}

// All eight bytes are written, so a narrow value leaves nothing of the slot before it in the upper
// bytes.
void putValue(ZvxTdWalkState* st, uint64_t v) { std::memcpy(st->value, &v, 8); }

void takeU8(ZvxTdWalkState* st) { putValue(st, zvxValueReadU8(st->buffer, &st->offset)); }
void takeU32(ZvxTdWalkState* st) { putValue(st, zvxValueReadU32(st->buffer, &st->offset)); }
void takeU64(ZvxTdWalkState* st) { putValue(st, zvxValueReadU64(st->buffer, &st->offset)); }

// Integer-like scalar kinds: TD_SCALAR, TD_INTEGER, TD_PHYS.
void walkInteger(const type_desc* t, ZvxTdWalkState* st)
{
    const int32_t size = t->size;
    // A type that is not a C type has just two layouts here: eight bytes when its size is 8, and
    // four bytes for any other size.
    if (!isCType(t)) {
        if (size == 8) {
            takeU64(st);
            zvxTdVisitSlot(st, ZVX_ARCH_KIND_INT64);
        } else {
            takeU32(st);
            zvxTdVisitSlot(st, ZVX_ARCH_KIND_INT32);
        }
        return;
    }
    const bool uns = isUnsignedCType(t);
    const bool narrow16 = size == 2 && (t->kind == TD_INTEGER || t->kind == TD_SCALAR);
    switch (size) {
    case 1:
        takeU8(st);
        zvxTdVisitSlot(st, uns ? ZVX_ARCH_KIND_UINT8 : ZVX_ARCH_KIND_INT8);
        return;
    case 2:
    case 4:
        if (narrow16) {
            if (uns) {
                putValue(st, zvxValueReadU16(st->buffer, &st->offset));
            } else {
                // Widened through a signed 32-bit value so that the sign survives: the bytes of -2
                // as 0xFFFE become 0xFFFFFFFE in the low 32 bits, and the upper 32 stay zero.
                const int32_t v = zvxValueReadS16(st->buffer, &st->offset);
                putValue(st, static_cast<uint32_t>(v));
            }
        } else {
            takeU32(st);
        }
        // Two-byte values share the 32-bit kinds with four-byte ones, which is why they are
        // widened above.
        zvxTdVisitSlot(st, uns ? ZVX_ARCH_KIND_UINT32 : ZVX_ARCH_KIND_INT32);
        return;
    case 8:
        takeU64(st);
        zvxTdVisitSlot(st, uns ? ZVX_ARCH_KIND_UINT64 : ZVX_ARCH_KIND_INT64);
        return;
    default: return;
    }
}

// Adds slots behind an enumeration's own slot when its last literal is one of the reserved texts.
// They start at zero and read nothing from the buffer, so the offset does not move.
void markerSlots(const type_desc* t, ZvxTdWalkState* st)
{
    if (!t->u.literals || t->right.i < 0)
        return;
    const char* last = t->u.literals[t->right.i];
    if (!last)
        return;
    // The writer's own enumerations hold copies of the marker texts: compare the text.
    if (!std::strcmp(last, td_reserved_func_cov_literal) ||
        !std::strcmp(last, td_reserved_sva_func_cov_literal)) {
        putValue(st, 0);
        zvxTdVisitSlot(st, ZVX_ARCH_KIND_INT32);
    } else if (!std::strcmp(last, td_reserved_assertion_literal)) {
        putValue(st, 0);
        zvxTdVisitSlot(st, ZVX_ARCH_KIND_VAL32);
        putValue(st, 0);
        zvxTdVisitSlot(st, ZVX_ARCH_KIND_VAL64);
    } else if (!std::strcmp(last, td_reserved_replicator_literal)) {
        const int32_t n = zvxTdReplicatorCount(t);
        // One slot more than the list has items: a list of 3 gives 4 slots.
        for (int32_t i = 0; i < n + 1; ++i) {
            putValue(st, 0);
            zvxTdVisitSlot(st, ZVX_ARCH_KIND_VAL32);
        }
    }
}

void walkVector(const type_desc* t, int ownKind, ZvxTdWalkState* st)
{
    // ownKind is the type's own kind, not the one zvxTdWalkSlots mapped it to. A small packed
    // record therefore misses this branch and is read as word pairs, while a real register below 8
    // bytes is read as one plain integer.
    if (ownKind == TD_REG && t->size < 8) {
        if (t->size == 1) {
            takeU8(st);
            zvxTdVisitSlot(st, ZVX_ARCH_KIND_MEM8);
        } else if (t->size == 2) {
            putValue(st, zvxValueReadU16(st->buffer, &st->offset));
            zvxTdVisitSlot(st, ZVX_ARCH_KIND_UINT32);
        } else {
            takeU32(st);
            zvxTdVisitSlot(st, ZVX_ARCH_KIND_UINT32);
        }
        return;
    }
    const uint32_t width = t->width;
    // Rounded up to whole 32-bit words in 64-bit arithmetic, so a width near the 32-bit limit
    // cannot wrap. A width of 40 gives 2 slots and takes 16 bytes, since each slot is a pair of
    // words.
    const int64_t slots = (int64_t{width} + 31) / 32;
    for (int64_t i = 0; i < slots; ++i) {
        const uint32_t a = zvxValueReadU32(st->buffer, &st->offset);
        const uint32_t b = zvxValueReadU32(st->buffer, &st->offset);
        std::memcpy(st->value, &a, 4);
        std::memcpy(st->value + 4, &b, 4);
        zvxTdVisitSlot(st, ZVX_ARCH_KIND_REG32);
    }
}

void walkBit(const type_desc* t, ZvxTdWalkState* st)
{
    // Tests the type's own kind, so a packed composite that was mapped to TD_BIT goes through the
    // word loop below even when its size is 1.
    if (t->kind == TD_BIT && t->size == 1) {
        takeU8(st);
        zvxTdVisitSlot(st, ZVX_ARCH_KIND_MEM8);
        return;
    }
    const int64_t slots = (int64_t{td_bit_width(t)} + 31) / 32;
    for (int64_t i = 0; i < slots; ++i) {
        takeU32(st);
        zvxTdVisitSlot(st, ZVX_ARCH_KIND_MEM32);
    }
}

void walkRecord(const type_desc* t, ZvxTdWalkState* st)
{
    // Such an aggregate is a single slot read from one byte; its members are not walked.
    if (td_flag(t, TDF_SV_AGGREGATE) && t->high.p) {
        takeU8(st);
        zvxTdVisitSlot(st, ZVX_ARCH_KIND_CLASS);
        return;
    }
    const int32_t O = st->offset;
    const int32_t S = st->slot;
    const int32_t T = st->setupCount;
    const uint32_t savedFlags = st->flags;
    const bool untagged = td_is_untagged_union(t) != 0;
    // The members of an untagged union share their slots. Each one is walked from slot S with a
    // fresh set-up count, and the largest count wins: members that set up 2 and 5 slots leave the
    // slot at S + 5 and the count at T + 5.
    if (untagged) {
        st->flags |= kAnySize;
        st->setupCount = 0;
    }
    uint32_t members = td_member_count(t);
    // For a tagged union one entry more than td_member_count reports is walked from the member
    // table.
    const bool tagged = (t->sub_flags & 0x2) && td_is_union(t) && !td_flag(t, TDF_PACKED);
    if (tagged && !untagged)
        ++members;
    int32_t M = 0;
    for (uint32_t i = 0; i < members && t->u.members; ++i) {
        const td_member& m = t->u.members[i];
        if (!td_member_is_visible(&m))
            continue;
        // Taken from the record's start and not from where the last member ended, so padding
        // between members and overlapping union members both come out right: with O at 16 and a
        // member offset of 8, reading starts at 24.
        st->offset = O + m.offset;
        zvxTdWalkSlots(m.type, st);
        if (untagged) {
            M = st->setupCount > M ? st->setupCount : M;
            st->setupCount = 0;
            st->slot = S;
        }
    }
    if (untagged) {
        st->setupCount = T + M;
        st->slot = S + M;
    }
    // Moves past any tail padding, so that the next element of an enclosing array starts at the
    // right byte. Restoring the flags keeps kAnySize from leaking to the siblings of a union.
    st->offset = O + t->size;
    st->flags = savedFlags;
}

// Counts the packed dimensions from the outside in and leaves the first type that is not one in
// base, which is null if the chain ends first.
int32_t packedDims(const type_desc* t, const type_desc** base)
{
    int32_t dims = 0;
    const type_desc* e = t;
    while (e && isPackedArrayDim(e) && (e->kind == TD_ARRAY || e->kind == TD_VL_SPARSE_ARRAY)) {
        ++dims;
        e = e->u.elem;
    }
    *base = e;
    return dims;
}

void walkArray(const type_desc* t, ZvxTdWalkState* st)
{
    const bool sparse = t->kind == TD_VL_SPARSE_ARRAY;
    const unsigned char* savedBuffer = st->buffer;
    const uint32_t savedFlags = st->flags;
    static const unsigned char zeroArea[8] = {};
    if (sparse) {
        // The elements of a sparse array are not read from the caller's buffer; the walk looks at
        // a zero area instead.
        st->flags |= kDeferred;
        st->buffer = zeroArea;
    }
    // Run on each way out. Otherwise the members after a sparse array would be read from the zero
    // area.
    auto done = [&] {
        st->buffer = savedBuffer;
        st->flags = savedFlags;
    };
    if (td_is_dynamic_array(t)) {
        putValue(st, 0);
        zvxTdVisitSlot(st, ZVX_ARCH_KIND_STRING);
        done();
        return;
    }
    if (isPackedArrayDim(t)) {
        const type_desc* base = nullptr;
        const int32_t dims = packedDims(t, &base);
        // The slot function receives only a pointer to the value area, so the new object travels
        // as the bytes of its own pointer. A function that ignores the value, such as countSlot,
        // leaves the pointer there and the object is destroyed below.
        ZvxDynMda* mda = zvxDynMdaCreate(dims - 1, base, base ? base->size : 0, zvxDynDefaultAllocator());
        std::memcpy(st->value, &mda, sizeof mda);
        zvxTdVisitSlot(st, ZVX_ARCH_KIND_DYN);
        // The archive took the value over (and cleared the area); otherwise nobody did.
        void* left = nullptr;
        std::memcpy(&left, st->value, sizeof left);
        if (left)
            zvxDynMdaDestroy(static_cast<ZvxDynMda*>(left));
        // Wipes the pointer so that no later slot can see an object that has been handed over or
        // destroyed.
        putValue(st, 0);
        done();
        return;
    }
    // A sparse array keeps its element type in the first word of u.words, other arrays in u.elem.
    const type_desc* elem =
        sparse ? (t->u.words ? static_cast<const type_desc*>(t->u.words[0]) : nullptr) : t->u.elem;
    // Bounds 3 to 7 give 5 elements, and a size of 0 gives none whatever the bounds say. The
    // 64-bit arithmetic keeps extreme bounds from overflowing.
    const int64_t L = t->size != 0 ? int64_t{t->high.i} - t->low.i + 1 : 0;
    const bool packedElem = elem && td_flag(elem, TDF_PACKED) && !(elem->flags & TDF_SCALARED);
    // An empty array still takes one event slot, because a null type is walked as an event. Arrays
    // of packed elements and walks in mode 2, used by zvxrAddObjSignal, go without it.
    if (!packedElem && L == 0 && st->mode != 2)
        zvxTdWalkSlots(nullptr, st);
    for (int64_t i = 0; i < L; ++i)
        zvxTdWalkSlots(elem, st);
    done();
}

void walkTransaction(const type_desc* t, ZvxTdWalkState* st)
{
    const int32_t O = st->offset;
    const uint32_t savedFlags = st->flags;
    // Only the outermost transaction type reports a group, and it does so before its members are
    // walked, while st->slot is still the group's first slot. count_archive_slots starts with this
    // flag set, so it does not come back through here.
    if (!(st->flags & kTransaction)) {
        st->flags |= kTransaction;
        zvxTdVisitGroup(st, count_archive_slots(t));
    }
    for (uint32_t i = 0; i < td_member_count(t) && t->u.members; ++i) {
        const td_member& m = t->u.members[i];
        st->offset = O + m.offset;
        zvxTdWalkSlots(m.type, st);
    }
    st->offset = O + t->size;
    st->flags = savedFlags;
}

// Returning 0 marks the slot as not set up. The slot number advances regardless, and that is what
// count_archive_slots reads.
int32_t countSlot(int, int32_t, const void*, void*, uint32_t) { return 0; }

int32_t countGroup(int32_t, int32_t, void*) { return 0; }

}  // namespace

void zvxTdVisitSlot(ZvxTdWalkState* st, int kind)
{
    // Inside a transaction a fixed-size kind is replaced by the value kind of the same byte size,
    // so a four-byte kind becomes ZVX_ARCH_KIND_VAL32. Variable-size kinds and ZVX_ARCH_KIND_REG32
    // keep theirs.
    if ((st->flags & kTransaction) && !zvxArchKindIsVariable(kind) && kind != ZVX_ARCH_KIND_REG32) {
        switch (zvxArchKindSize(kind)) {
        case 1: kind = ZVX_ARCH_KIND_VAL8; break;
        case 4: kind = ZVX_ARCH_KIND_VAL32; break;
        case 8: kind = ZVX_ARCH_KIND_VAL64; break;
        default: break;
        }
    }
    const int32_t r = st->slotFn ? st->slotFn(kind, st->slot, st->value, st->user, st->flags) : 0;
    // The slot advances even when the function declines it, so the slots that follow keep their
    // numbers. Only accepted slots enter setupCount.
    ++st->slot;
    if (r)
        ++st->setupCount;
}

void zvxTdVisitGroup(ZvxTdWalkState* st, int32_t count)
{
    if (st->groupFn && st->groupFn(st->slot, count, st->user))
        ++st->groupCount;
}

// The number of items in the literal at index 33, read as a Tcl list: "a b {c d}" gives 3. A
// shorter enumeration, a null text or a malformed list gives 0.
int32_t zvxTdReplicatorCount(const type_desc* t)
{
    if (!t || !t->u.literals || t->right.i < 33)
        return 0;
    const char* text = t->u.literals[33];
    if (!text)
        return 0;
    int argc = 0;
    const char** argv = nullptr;
    if (Tcl_SplitList(nullptr, text, &argc, &argv) != TCL_OK)
        return 0;
    // Tcl_SplitList returns the pointer array and its strings in one block, so this one call
    // releases both.
    Tcl_Free(reinterpret_cast<char*>(argv));
    return argc;
}

// Bit 0x2 of the first byte decides before the size code in the second byte is looked at. A result
// of 0 means that the size is unknown, and zvxTdCopyScInfo then sets nothing up for the item.
int zvxScItemSize(const unsigned char* item)
{
    if (!item)
        return 0;
    if (item[0] & 0x2)
        return 2;
    switch (static_cast<int8_t>(item[1])) {
    case 1: return 1;
    case 2: return 4;
    case 3: return 8;
    default: return 0;
    }
}

// Visits the archive slots of a type in order, reading each value at st->offset and moving the
// offset on. Arrays, records and transaction types come back here for their elements, so the state
// has to be consistent on each return.
void zvxTdWalkSlots(const type_desc* t, ZvxTdWalkState* st)
{
    int k = t ? TD_KIND(t) : TD_EVENT;
    // A packed composite is stored as one flat vector, so it is walked as bits when two-state and
    // as a register otherwise, and not element by element.
    if (t && (t->flags & TDF_VALID) && (t->flags & (TDF_PACKED | TDF_SV_PACKED)) &&
        (k == TD_ARRAY || k == TD_RECORD || k == TD_VL_ENUM || k == TD_VL_SPARSE_ARRAY))
        k = (t->flags & TDF_TWO_STATE) ? TD_BIT : TD_REG;
    if (st->flags & kDeferred)
        st->offset = 0;
    switch (k) {
    case TD_SCALAR:
    case TD_INTEGER:
    case TD_PHYS: walkInteger(t, st); return;
    case TD_TIME:
        takeU64(st);
        zvxTdVisitSlot(st, ZVX_ARCH_KIND_INT64);
        return;
    case TD_ENUM: {
        const int64_t high = t->high.i;
        // The highest index picks both storage and kind: up to 15 is ENUM4 and 16 to 255 is ENUM8,
        // both read from one byte, while 256 and above take four bytes.
        if (high >= 256) {
            takeU32(st);
            zvxTdVisitSlot(st, ZVX_ARCH_KIND_UINT32);
        } else {
            takeU8(st);
            zvxTdVisitSlot(st, high >= 16 ? ZVX_ARCH_KIND_ENUM8 : ZVX_ARCH_KIND_ENUM4);
        }
        markerSlots(t, st);
        return;
    }
    case TD_FLOAT:
    case TD_REAL: {
        double d;
        if (isCType(t) && t->size == 4) {
            // A four-byte float is widened, so the value area holds a double even though the kind
            // says FLOAT32. A slot function has to read eight bytes in both cases.
            d = zvxValueReadFloat(st->buffer, &st->offset);
            std::memcpy(st->value, &d, 8);
            zvxTdVisitSlot(st, ZVX_ARCH_KIND_FLOAT32);
        } else {
            d = zvxValueReadDouble(st->buffer, &st->offset);
            std::memcpy(st->value, &d, 8);
            zvxTdVisitSlot(st, ZVX_ARCH_KIND_FLOAT64);
        }
        return;
    }
    case TD_ACCESS:
        if (isCType(t)) {
            if (t->size == 4) {
                takeU32(st);
                zvxTdVisitSlot(st, ZVX_ARCH_KIND_VAL32);
            } else {
                takeU64(st);
                zvxTdVisitSlot(st, ZVX_ARCH_KIND_VAL64);
            }
            return;
        }
        takeU64(st);
        zvxTdVisitSlot(st, ZVX_ARCH_KIND_MEM64);
        return;
    case TD_REF:
        takeU64(st);
        zvxTdVisitSlot(st, ZVX_ARCH_KIND_MEM64);
        return;
    // Takes neither a slot nor any bytes.
    case TD_FILE: return;
    case TD_NET:
    case TD_CELL_NET:
        takeU8(st);
        zvxTdVisitSlot(st, ZVX_ARCH_KIND_NET);
        return;
    case TD_BIT: walkBit(t, st); return;
    case TD_REG:
    case 290: walkVector(t, t ? TD_KIND(t) : TD_REG, st); return;
    case TD_VL_ENUM:
        if (t->size == 1) {
            takeU8(st);
            zvxTdVisitSlot(st, ZVX_ARCH_KIND_MEM8);
        } else if (t->size == 4) {
            takeU32(st);
            zvxTdVisitSlot(st, ZVX_ARCH_KIND_UINT32);
        }
        return;
    case TD_EVENT: zvxTdVisitSlot(st, ZVX_ARCH_KIND_EVENT); return;
    case TD_ASSOC:
    case TD_QUEUE:
    case TD_VINTERFACE:
    case TD_STRING:
    case TD_C_STRING:
        // No buffer bytes are read and the offset stays put. Within a record the next member is
        // still found, as it starts from its own offset.
        putValue(st, 0);
        zvxTdVisitSlot(st, ZVX_ARCH_KIND_STRING);
        return;
    case TD_TR_ENUM:
    case TD_SC_ENUM:
        takeU32(st);
        zvxTdVisitSlot(st, ZVX_ARCH_KIND_VAL32);
        return;
    case TD_TR_STATE:
        takeU8(st);
        zvxTdVisitSlot(st, ZVX_ARCH_KIND_VAL8);
        return;
    case TD_SC_EVENT:
        putValue(st, 0);
        zvxTdVisitSlot(st, ZVX_ARCH_KIND_INT32);
        return;
    case TD_ARRAY:
    case TD_VL_SPARSE_ARRAY: walkArray(t, st); return;
    case TD_RECORD: walkRecord(t, st); return;
    case TD_TR_ATTR:
    case TD_TR_ATTR_PRV:
    case TD_TR_FIBER:
    case TD_TR_STREAM: walkTransaction(t, st); return;
    // An unhandled kind keeps its slot number without a call, so the archive numbers after it do
    // not shift.
    default: ++st->slot; return;
    }
}

// Returns how many slots the slot function accepted, which may be fewer than the walk passed. The
// value area is local, so a slot function must not keep the pointer it is given.
int32_t zvxTdWalk(int mode, const type_desc* type, const void* buffer, ZvxTdSlotFn slotFn,
                  ZvxTdGroupFn groupFn, void* user)
{
    unsigned char area[8] = {};
    ZvxTdWalkState st{};
    st.buffer = static_cast<const unsigned char*>(buffer);
    st.value = area;
    st.slotFn = slotFn;
    st.groupFn = groupFn;
    st.user = user;
    st.mode = mode;
    zvxTdWalkSlots(type, &st);
    return st.setupCount;
}

int32_t count_archive_slots(const type_desc* type)
{
    unsigned char area[8] = {};
    ZvxTdWalkState st{};
    st.value = area;
    st.slotFn = countSlot;
    st.groupFn = countGroup;
    st.flags = kTransaction;  // nested records make no group of their own
    // Count without value bytes: the walk only needs the type.
    zvxTdWalkSlots(type, &st);
    // The slot number and not setupCount, which stays 0 because countSlot accepts nothing.
    return st.slot;
}

// ---------------------------------------------------------------------------------------
// Binding to the archive writer.
// ---------------------------------------------------------------------------------------
namespace {

// Carries the channel and the first archive number through the walk as its user pointer. It lives
// on the stack of zvxTdArchInitData, for the length of one walk.
struct SetupRecord {
    int32_t privateMark;
    ZvxWrtChannel* channel;
    int32_t base;
    const void* buffer;
};

int32_t setupSlot(int kind, int32_t slot, const void* value, void* user, uint32_t flags)
{
    auto* rec = static_cast<SetupRecord*>(user);
    // Slots count from 0 within the type, archive numbers from the base: base 100 and slot 3 set
    // up number 103.
    zvxArchSetupAN(rec->channel, rec->base + slot, kind, value, static_cast<int>(flags));
    // The nonzero result matters beyond the count: walkRecord measures the members of an untagged
    // union by it.
    return 1;
}

int32_t setupGroup(int32_t slot, int32_t count, void* user)
{
    auto* rec = static_cast<SetupRecord*>(user);
    zvxiArchGroupCreate(rec->channel, rec->base + slot, count, rec->privateMark);
    return 1;
}

// The archive number to trace. It only selects log lines, and a value of 0 or below turns them
// off.
int32_t targetAN() { return targets().archive; }

}  // namespace

// count serves the trace line alone; how many numbers are set up follows from the type. The result
// is the number of slots set up, or 0 without a channel.
int32_t zvxTdArchInitData(int mode, ZvxWrtChannel* ch, const type_desc* type, int32_t base, int32_t count,
                          const void* buffer)
{
    const int32_t target = targetAN();
    if (target > 0 && target >= base && target < base + count)
        zvxiLogMessage("zvxTdArchInitData: ch %d init arch range %d->%d, target %d\n",
                       ch ? static_cast<int>(ch->number) : -1, base, base + count - 1, target);
    SetupRecord rec{type && type->kind == TD_TR_ATTR_PRV && (type->sub_flags & 0x2) ? 1 : 0, ch, base,
                    buffer};
    if (!ch)
        return 0;
    return zvxTdWalk(mode, type, buffer, setupSlot, setupGroup, &rec);
}

void zvxTdCopyScInfo(ZvxWrtChannel* ch, int32_t base, int32_t count, const unsigned char* items, int extra)
{
    const int32_t target = targetAN();
    if (target > 0 && target >= base && target < base + count)
        zvxiLogMessage("zvxTdCopyScInfo: init arch range %d->%d, target %d\n", base, base + count, target);
    if (!ch || !(ch->flags & ZVXC_INDEXED))
        return;
    static const unsigned char zero[8] = {};
    for (int32_t i = 0; i < count && items; ++i) {
        // Items are eight bytes apart, so item 2 starts at byte 16.
        const int size = zvxScItemSize(items + 8 * i);
        int kind = 0;
        if (size == 1)
            kind = ZVX_ARCH_KIND_MEM8;
        else if (size == 2 || size == 4)
            kind = ZVX_ARCH_KIND_MEM32;
        else if (size == 8)
            kind = ZVX_ARCH_KIND_MEM64;
        // An item of unknown size is passed over, but its archive number stays reserved because
        // the number comes from the index.
        if (kind)
            zvxArchSetupAN(ch, base + i, kind, zero, 0);
    }
    // The extra entry sits right behind the range: base 50 with 4 items puts it at 54. It is made
    // even when items is null.
    if (extra)
        zvxArchSetupAN(ch, base + count, ZVX_ARCH_KIND_INT32, zero, 0);
}

namespace {

// Common path of the zvxrAdd calls, which differ in the mode they pass. The channel's init count
// goes up once per call, however many slots the type has.
void initWith(int mode, ZvxWrtChannel* ch, int32_t first, int32_t count, const type_desc* type,
              const void* value)
{
    if (!ch)
        return;
    ++zvxiArchChannelOf(ch)->archInitCount;
    zvxTdArchInitData(mode, ch, type, first, count, value);
}

}  // namespace

void zvxrAddLogSignal(ZvxWrtChannel* ch, int32_t first, int32_t count, const type_desc* type,
                      const void* value)
{
    const int32_t target = targetAN();
    if (target > 0 && target >= first && target < first + count)
        zvxiLogMessage("zvxrAddLogSignal: init for range %d->%d\n", first, first + count - 1);
    initWith(0, ch, first, count, type, value);
}

void zvxrAddLogSignalMode1(ZvxWrtChannel* ch, int32_t first, int32_t count, const type_desc* type,
                           const void* value)
{
    initWith(1, ch, first, count, type, value);
}

void zvxrAddObjSignal(ZvxWrtChannel* ch, int32_t first, int32_t count, const type_desc* type,
                      const void* value)
{
    initWith(2, ch, first, count, type, value);
}

void zvxrAddVariable(ZvxWrtChannel* ch, int32_t an, const type_desc* type, const void* value)
{
    // The 1 limits only the trace line. A composite type still sets up one archive number after
    // another from an upward.
    initWith(4, ch, an, 1, type, value);
}

void zvxrAddVariableMode5(ZvxWrtChannel* ch, int32_t an, const type_desc* type, const void* value)
{
    initWith(5, ch, an, 1, type, value);
}

void zvxrAddEventSignal(ZvxWrtChannel* ch, int32_t an, const type_desc* type)
{
    // Without a value the readers yield zeros, so any slot that reads one starts at zero.
    initWith(3, ch, an, 1, type, nullptr);
}

void zvxrCopyScInfo(ZvxWrtChannel* ch, int32_t first, int32_t count, const unsigned char* items,
                    const type_desc* type)
{
    // Both bits of 0x2100 must be set on a valid C type. A null type gives no extra entry.
    const int extra = type && (type->flags & TDF_VALID) && !(type->flags & TDF_NOT_C_MASK) &&
                      (type->flags & 0x2100) == 0x2100;
    zvxTdCopyScInfo(ch, first, count, items, extra);
}

void zvxrClearPendingRange(ZvxWrtChannel* ch, int32_t first, int32_t count)
{
    for (int32_t i = 0; i < count; ++i)
        zvxiArchClearPending(ch, first + i);
}

void zvxrClearPending(ZvxWrtChannel* ch, int32_t an) { zvxiArchClearPending(ch, an); }

void zvxrSummaryReset(ZvxWrtChannel* ch)
{
    // Without pending bits there is nothing to clear; otherwise the bit set and the archive's own
    // pending state are reset together, so that they keep agreeing.
    if (ch && ch->pendingBits) {
        bitSetReset(static_cast<BitSet*>(ch->pendingBits));
        zvxiArchPendingReset(ch);
    }
}

namespace {

// Registered values of composite storage travel as a value pair; the walk wants the bytes.
const void* valueBytes(const type_desc* type, const void* value)
{
    // For the storage kinds below, value must point to a ZvxValuePair. Handing in raw bytes would
    // make the walk follow a pointer read out of the value itself.
    if (!type || !value)
        return value;
    switch (td_storage_kind(type)) {
    case TD_REG:
    case TD_BIT:
    case TD_VL_ENUM:
    case TD_ARRAY:
    case TD_STRING:
    case TD_VL_SPARSE_ARRAY:
    case TD_RECORD: return static_cast<const ZvxValuePair*>(value)->cur;
    default: return value;
    }
}

}  // namespace

void zvxiIndexAddLogSignal(ZvxWrtChannel* receiver, ZvxSignalEntry* e)
{
    // A first number of 0 or below means that the signal has no archive number, so there is
    // nothing to set up.
    if (!receiver || !e || !(receiver->flags & ZVXC_INDEXED) || e->first <= 0)
        return;
    const type_desc* type = e->type;
    if (type && td_storage_kind(type) == TD_NET) {
        // Each bit of a net is its own entry with a one-byte cell.
        ++zvxiArchChannelOf(receiver)->archInitCount;
        zvxArchSetupAN(receiver, e->first, ZVX_ARCH_KIND_NET, e->value, 0);
        return;
    }
    zvxrAddLogSignal(receiver, e->first, e->count, type, valueBytes(type, e->value));
}

void zvxiIndexArchInitObject(ZvxWrtChannel* receiver, ZvxObj* obj)
{
    if (!receiver || !obj || !(receiver->flags & ZVXC_INDEXED))
        return;
    ZvxValueDesc* vd = ObjGetValueDesc(obj);
    // A first archive number of 0 counts as none. Only that first number is used; the walk of the
    // type finds the numbers after it.
    if (!vd || !vd->an || vd->slots <= 0 || vd->an[0] == 0)
        return;
    const void* value = static_cast<ZvxValueObj*>(obj)->valueBuffer;
    zvxrAddVariable(receiver, static_cast<int32_t>(vd->an[0]), vd->td, valueBytes(vd->td, value));
}

// ---------------------------------------------------------------------------------------
// Leaf byte offsets.
// ---------------------------------------------------------------------------------------

int32_t zvxiSummaryValueSize(const type_desc* t)
{
    if (!t)
        return 0;
    // A reference counts as eight bytes whatever size its type gives, in step with arrayOffset.
    if (t->kind == TD_REF)
        return 8;
    if (t->kind == TD_ARRAY) {
        const type_desc* e = t;
        while (e && e->kind == TD_ARRAY && e->u.elem)
            e = e->u.elem;
        // Four-byte references inside arrays also count as eight, so the total doubles: 5 of them
        // make 20 bytes by type and 40 here.
        if (e && e->kind == TD_REF && e->size == 4)
            return 2 * t->size;
    }
    return t->size;
}

namespace {

int32_t vectorBitOffset(int64_t i, bool twoState)
{
    // Bit i lives in word i / 32: four-state vectors keep (a, b) pairs of words.
    const int64_t word = i / 32;
    // Bit 40 lies in word 1, which starts at byte 4 in a two-state vector and at byte 8 in a
    // four-state one.
    return static_cast<int32_t>(twoState ? word * 4 : word * 8);
}

int32_t offsetOf(const type_desc* t, int64_t i, const type_desc** out);

int32_t arrayOffset(const type_desc* t, int64_t i, const type_desc** out)
{
    const type_desc* e = t->u.elem;
    if (!e)
        return 0;
    const int64_t leaves = td_leaf_count(e);
    if (leaves <= 0)
        return 0;
    // The leaf index splits into an element and a leaf within it: with 3 leaves per element, leaf
    // 7 is leaf 1 of element 2.
    int64_t n = i / leaves;
    const int64_t inner = i % leaves;
    int64_t esize = e->size;
    // The bits of a net take one byte each, so the width gives its size.
    if (e->kind == TD_NET)
        esize = e->width;
    else if (e->kind == TD_REF)
        esize = 8;
    // In a descending array of packed elements the order is reversed: with 4 elements, element 0
    // is found at position 3.
    if (t->dir == -1 && td_flag(e, TDF_PACKED) && !td_flag(t, TDF_PACKED)) {
        const int64_t len = int64_t{t->high.i} - t->low.i + 1;
        n = len - n - 1;
    }
    // Only a negative index gets here, since the remainder of a non-negative one is always within
    // range.
    if (inner < 0 || inner >= leaves) {
        zvxiLogMessage("zvxiGetByteOffset: anOffset is out of range!\n");
        return static_cast<int32_t>(n * esize);
    }
    return static_cast<int32_t>(n * esize + offsetOf(e, inner, out));
}

int32_t offsetOf(const type_desc* t, int64_t i, const type_desc** out)
{
    if (!t)
        return 0;
    // Written at each level of the descent, so the caller ends up with the innermost type that was
    // reached.
    if (out)
        *out = t;
    const int k = t->kind;
    if ((t->flags & TDF_VALID) && (t->flags & (TDF_PACKED | TDF_SV_PACKED)) &&
        (k == TD_ARRAY || k == TD_RECORD || k == TD_VL_ENUM || k == TD_VL_SPARSE_ARRAY))
        return vectorBitOffset(i, td_flag(t, TDF_TWO_STATE));
    switch (k) {
    case TD_REG:
    case TD_VL_ENUM: return vectorBitOffset(i, false);
    case TD_BIT: return vectorBitOffset(i, true);
    case TD_NET: return 0;
    case TD_ARRAY:
    case TD_STRING:
        if (!isPackedArrayDim(t))
            return arrayOffset(t, i, out);
        return 0;
    case TD_RECORD:
    case TD_TR_ATTR:
    case TD_TR_ATTR_PRV:
    case TD_TR_FIBER:
    case TD_TR_STREAM: {
        // at is the number of leaves before the current member. With members of 2 and 4 leaves,
        // leaf 3 is leaf 1 of the second member. Unlike the walk, this counts invisible members
        // too.
        int64_t at = 0;
        for (uint32_t m = 0; m < td_member_count(t) && t->u.members; ++m) {
            const td_member& mem = t->u.members[m];
            const int64_t leaves = td_leaf_count(mem.type);
            if (i < at + leaves)
                return mem.offset + offsetOf(mem.type, i - at, out);
            at += leaves;
        }
        return 0;
    }
    case TD_C_STRING: return 0;
    case TD_SCALAR:
    case TD_INTEGER:
    case TD_PHYS:
    case TD_ENUM:
    case TD_FLOAT:
    case TD_REAL:
    case TD_TIME:
    case TD_ACCESS:
    case TD_REF:
    // A scalar has one leaf, at 0. Any other index gives the offset just past the value.
    case TD_EVENT: return i == 0 ? 0 : t->size;
    default:
        if (i != 0)
            zvxiLogMessage("zvxiSummaryRecordBufEvent, unexpected record type in zvxiGetByteOffset: %d\n", k);
        return 0;
    }
}

}  // namespace

int32_t zvxiGetByteOffset(const type_desc* type, int64_t i, const type_desc** outType)
{
    const int32_t off = offsetOf(type, i, outType);
    // An offset equal to the size passes; only a larger one is logged and turned into 0. outType
    // has been written by then, so it can name a type that does not belong to the returned 0.
    if (type && off > zvxiSummaryValueSize(type)) {
        zvxiLogMessage("zvxiSummaryRecordBufEvent: boffset is out of range!\n");
        return 0;
    }
    return off;
}

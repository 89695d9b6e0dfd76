// Typed value operations and value-cell addresses.
#include "txn/tr_values.h"

#include <cstring>

#include "hdlvalue/svstring.h"
#include "types/hdl_value_ops.h"
#include "types/type_desc.h"
#include "zvx/format/zvx_dyn.h"
#include "zvx/reader/zvx_dynval.h"

namespace {

// Walks values in memory by their type descriptors, to initialise, clear, release, visit or copy
// them, and finds the bookkeeping fields kept beside them. valueOp and copyValue recurse through
// record members and hand dynamic arrays, held through a handle, to the array library. A plain
// value sits in a cell: its bytes, two more bytes, padding to 8, then a 20-byte trailer. Fibers
// and streams keep those fields in their members instead, so trValueFieldAddr chooses between the
// two layouts by kind. A value must be initialised before it is cleared, copied into or released.
bool isRecordLike(int kind)
{
    return kind == TD_RECORD || kind == TD_TR_ATTR || kind == TD_TR_ATTR_PRV || kind == TD_TR_FIBER ||
           kind == TD_TR_STREAM || kind == TD_TR_STREAM_ARRAY;
}

bool isAggregateOnly(int kind)
{
    return kind == TD_TR_FIBER || kind == TD_TR_STREAM || kind == TD_TR_STREAM_ARRAY;
}

// A C dynamic multi-dimensional array held through a handle.
bool isDynamicMda(const type_desc* t)
{
    return (t->kind == TD_ARRAY || t->kind == TD_STRING) && td_is_c_dynamic(t);
}

// The packed dimensions above the element type, and that element type.
int32_t packedDims(const type_desc* t, const type_desc** base)
{
    // A dynamic array of dynamic arrays of a plain element gives 2 and the element type. A type
    // that is not dynamic gives 0 and is its own base.
    int32_t dims = 0;
    const type_desc* e = t;
    while (e && isDynamicMda(e) && e->u.elem) {
        ++dims;
        e = e->u.elem;
    }
    *base = e;
    return dims;
}

ZvxDynMda* mdaOf(const void* value) { return zvxDynMdaOfHandle(static_cast<const ZvxDynHandle*>(value)); }

size_t valueSize(const type_desc* t) { return t->size > 0 ? static_cast<size_t>(t->size) : 0; }

void mdaOp(const type_desc* t, void* value, int op, TrValueVisitor visitor, void* user)
{
    auto* h = static_cast<ZvxDynHandle*>(value);
    const type_desc* base = nullptr;
    // The innermost dimension is the run of elements stored at each index, so it is not counted:
    // two nested dynamic arrays give 1. The result can be -1 when no element type was found, hence
    // the clamps to 0 below.
    const int32_t dims = packedDims(t, &base) - 1;
    const int32_t elemSize = base ? zvxDynMemSize(base) : 0;
    switch (op) {
    case TR_VALUE_INIT:
        // The handle is zeroed first, so a failed creation leaves no stray pointer in it. An array
        // the handle already held would be lost, not destroyed.
        std::memset(h, 0, sizeof *h);
        if (ZvxDynMda* m = zvxDynMdaCreate(dims < 0 ? 0 : dims, base, elemSize, zvxDynDefaultAllocator()))
            zvxDynMdaHandleInit(h, m);
        return;
    case TR_VALUE_CLEAR:
        // Clearing keeps the array and its handle and resets the contents in place.
        if (ZvxDynMda* m = mdaOf(h))
            zvxDynMdaReset(m, dims < 0 ? 0 : dims, base, elemSize);
        return;
    case TR_VALUE_RELEASE:
        if (ZvxDynMda* m = mdaOf(h))
            zvxDynMdaDestroy(m);
        // Wiping the handle keeps it from pointing at the destroyed array.
        std::memset(h, 0, sizeof *h);
        return;
    case TR_VALUE_VISIT:
        // The visitor gets the whole array once; its elements are not walked here.
        if (visitor && mdaOf(h))
            visitor(t, value, user);
        return;
    default: return;
    }
}

void valueOp(const type_desc* t, void* value, int op, TrValueVisitor visitor, void* user)
{
    if (!t || !value)
        return;
    // This test must come before the switch, because a TD_STRING can also be a dynamic array and
    // would then be treated as an SvString.
    if (isDynamicMda(t)) {
        mdaOp(t, value, op, visitor, user);
        return;
    }
    switch (t->kind) {
    case TD_STRING: {
        auto* s = static_cast<SvString*>(value);
        if (op == TR_VALUE_INIT)
            svstring_init(s);
        else if (op == TR_VALUE_CLEAR)
            svstring_assign_n(s, "", 0);
        else if (op == TR_VALUE_RELEASE)
            svstring_release(s);
        else if (op == TR_VALUE_VISIT && visitor)
            visitor(t, value, user);
        return;
    }
    case TD_C_STRING: {
        auto* b = static_cast<ZvxDynBuffer*>(value);
        if (op == TR_VALUE_INIT)
            zvxDynInit(b, 0, nullptr);
        else if (op == TR_VALUE_CLEAR)
            zvxDynAssign(b, nullptr, 0);
        else if (op == TR_VALUE_RELEASE)
            zvxDynFree(b);
        else if (op == TR_VALUE_VISIT && visitor)
            visitor(t, value, user);
        return;
    }
    case TD_TR_ENUM: {
        const int32_t zero = 0;
        std::memcpy(value, &zero, sizeof zero);
        return;
    }
    case TD_TR_STATE: *static_cast<unsigned char*>(value) = 2; return;
    default: break;
    }
    if (isRecordLike(t->kind)) {
        // Static members are included, through the absolute address trMemberAddr gives, whereas
        // copyValue skips them. A member without a type is stopped by the null check at the top of
        // the recursive call.
        for (uint32_t i = 0; i < td_member_count(t); ++i)
            valueOp(t->u.members[i].type, trMemberAddr(t, i, value), op, visitor, user);
    }
}

// Copies deeply where the type owns storage and bytewise otherwise. The destination must already
// be initialised, since its strings, buffers and handles are assigned over rather than built.
void copyValue(const type_desc* t, const void* src, void* dst)
{
    if (!t || !src || !dst || src == dst)
        return;
    if (isDynamicMda(t)) {
        ZvxDynMda* from = mdaOf(src);
        ZvxDynMda* to = mdaOf(dst);
        if (from) {
            if (!to) {
                // The new array takes its shape, element type and allocator from the source. If it
                // cannot be made, the destination stays as it was.
                to = zvxDynMdaCreate(zvxDynMdaNumDims(from), zvxDynMdaElemType(from), zvxDynMdaElemSize(from),
                                     zvxDynMdaAllocator(from));
                if (!to)
                    return;
                zvxDynMdaHandleInit(static_cast<ZvxDynHandle*>(dst), to);
            }
            zvxDynMdaCopy(to, from);
            return;
        }
        if (to) {
            // The source is still in its buffer form: write it into the held array.
            auto* buf = static_cast<ZvxDynBuffer*>(const_cast<void*>(src));
            const int32_t dims = zvxDynMdaNumDims(to);
            // An element size of 0 or less becomes 1, which keeps the divisions below valid. A
            // 12-byte buffer with 4-byte elements is written as 3 elements.
            const int32_t es = zvxDynMdaElemSize(to) > 0 ? zvxDynMdaElemSize(to) : 1;
            if (dims > 0) {
                struct Ctx {
                    ZvxDynMda* to;
                    int32_t dims;
                    int32_t es;
                } ctx{to, dims, es};
                zvxDynForEachElement(
                    buf, dims,
                    [](ZvxDynBuffer* b, int32_t, const int32_t* idx, void* u) {
                        auto* c = static_cast<Ctx*>(u);
                        // Clearing before writing removes the old tail when the new run is shorter
                        // than the one it replaces.
                        zvxDynMdaClearAt(c->to, c->dims, idx);
                        zvxDynMdaWriteAt(c->to, c->dims, idx, 0, zvxDynData(b), zvxDynLength(b) / c->es);
                    },
                    &ctx);
            } else {
                zvxDynMdaClearAt(to, 0, nullptr);
                zvxDynMdaWriteAt(to, 0, nullptr, 0, zvxDynData(buf), zvxDynLength(buf) / es);
            }
            return;
        }
        auto* b = static_cast<const ZvxDynBuffer*>(src);
        // Neither side holds an array, so both are treated as buffers. A source without data is
        // copied as empty, whatever its length field says.
        zvxDynAssign(static_cast<ZvxDynBuffer*>(dst), b->data, b->data ? b->length : 0);
        return;
    }
    switch (t->kind) {
    case TD_STRING: svstring_copy(static_cast<SvString*>(dst), static_cast<const SvString*>(src)); return;
    case TD_C_STRING: {
        auto* b = static_cast<const ZvxDynBuffer*>(src);
        zvxDynAssign(static_cast<ZvxDynBuffer*>(dst), b->data, b->data ? b->length : 0);
        return;
    }
    default: break;
    }
    if (isRecordLike(t->kind)) {
        // Both flag bits must be set for a record to be copied as one block. Fibers, streams and
        // stream arrays go member by member even then.
        const bool packed = (t->flags & 0x9) == 0x9 && !isAggregateOnly(t->kind);
        if (!packed) {
            for (uint32_t i = 0; i < td_member_count(t); ++i) {
                const td_member& m = t->u.members[i];
                const bool absolute = m.flags & TD_MEMBER_STATIC;
                if (absolute)
                    continue;  // a static member lives outside the value: nothing to copy
                copyValue(m.type, static_cast<const unsigned char*>(src) + m.offset,
                          static_cast<unsigned char*>(dst) + m.offset);
            }
            return;
        }
    }
    // Reached by scalars, enumerations, other plain kinds and packed records. A size of 0 or less
    // copies nothing.
    std::memmove(dst, src, valueSize(t));
}

// Offset of the trailer: the value size plus two bytes, rounded up to 8. Sizes 4 and 6 both give
// 8, while 7 gives 16.
int32_t cellA(const type_desc* t)
{
    const int32_t s = t->size > 0 ? t->size : 0;
    return (s + 2 + 7) & ~7;
}

// Finds one field of one fiber and always returns 1, so each fiber takes exactly one slot of out.
// When the field has no matching member, the slot is left unwritten, so the caller should set the
// slots beforehand to tell this apart.
int32_t fiberFieldAddr(int field, const type_desc* fiber, void* base, void** out)
{
    static const char* const kNamed[8] = {nullptr,      nullptr,        nullptr,        "_main_state",
                                          "_sub_state", "_label_state", "_trace_state", "_TQ_id"};
    // Fields 0 and 2 go by position, members 0 and 1, and fields 3 to 7 by the name at the same
    // index in kNamed. Other fields keep -1 and find nothing.
    int32_t member = -1;
    if (field == 0)
        member = 0;
    else if (field == 2)
        member = 1;
    else if (field >= 3 && field <= 7)
        member = trMemberIndex(fiber, kNamed[field]);
    if (member < 0 || static_cast<uint32_t>(member) >= td_member_count(fiber))
        return 1;
    void* attr = trMemberAddr(fiber, static_cast<uint32_t>(member), base);
    // Field 0 is the address of the first attribute itself, not of its value.
    if (field == 0) {
        out[0] = attr;
        return 1;
    }
    const type_desc* at = fiber->u.members[member].type;
    if (!at || td_member_count(at) < 2)
        return 1;
    // Member 1 of an attribute is its value, following the state, as trMakeAttrType lays it out.
    out[0] = trMemberAddr(at, 1, attr);
    return 1;
}

// Gathers the field from every fiber below, in member order, and returns the slots used. out has
// no bound here, so it needs a slot per fiber: two streams of three fibers each take 6.
int32_t streamFieldAddr(int field, const type_desc* t, void* base, void** out)
{
    int32_t n = 0;
    for (uint32_t i = 0; i < td_member_count(t); ++i) {
        const type_desc* mt = t->u.members[i].type;
        void* mb = trMemberAddr(t, i, base);
        if (!mt)
            continue;
        if (mt->kind == TD_TR_FIBER)
            n += fiberFieldAddr(field, mt, mb, out + n);
        else if (mt->kind == TD_TR_STREAM || mt->kind == TD_TR_STREAM_ARRAY)
            n += streamFieldAddr(field, mt, mb, out + n);
    }
    return n;
}

}  // namespace

void* trMemberAddr(const type_desc* type, uint32_t member, void* base)
{
    const td_member& m = type->u.members[member];
    // A static member's offset is an absolute address and base is ignored. Going through uint32_t
    // stops a high address from being sign-extended on a 64-bit host.
    if (m.flags & TD_MEMBER_STATIC)
        return reinterpret_cast<void*>(static_cast<uintptr_t>(static_cast<uint32_t>(m.offset)));
    return static_cast<unsigned char*>(base) + m.offset;
}

extern "C" {

void zvxDynValueOp(const type_desc* type, void* value, int operation, TrValueVisitor visitor, void* user)
{
    valueOp(type, value, operation, visitor, user);
}

void zvxDynValueInit(const type_desc* type, void* value)
{
    valueOp(type, value, TR_VALUE_INIT, nullptr, nullptr);
}
void zvxDynValueClear(const type_desc* type, void* value)
{
    valueOp(type, value, TR_VALUE_CLEAR, nullptr, nullptr);
}
void zvxDynValueRelease(const type_desc* type, void* value)
{
    valueOp(type, value, TR_VALUE_RELEASE, nullptr, nullptr);
}

// The visitor is reached only for strings, C strings and dynamic arrays that exist, including
// those nested in records. Contents of a fixed array are not walked.
void zvxDynValueVisit(const type_desc* type, void* value, TrValueVisitor visitor, void* user)
{
    if (!type || !value)
        return;
    if (type->kind == TD_ARRAY && !isDynamicMda(type))
        return;
    if (isDynamicMda(type) && !mdaOf(value))
        return;
    valueOp(type, value, TR_VALUE_VISIT, visitor, user);
}

void trValueCopy(const type_desc* type, const void* source, void* destination)
{
    copyValue(type, source, destination);
}

// A 4-byte value has its trailer at 8, so its cell takes 28 bytes.
int32_t trValueCellSize(const type_desc* type) { return type ? cellA(type) + 20 : 0; }

void* trValueCellTrailer(const type_desc* type, void* base)
{
    return type && base ? static_cast<unsigned char*>(base) + cellA(type) : nullptr;
}

void trValueCellCopy(TrValueCopyFn copy, const type_desc* type, const void* source, void* destination)
{
    if (!type || !source || !destination)
        return;
    // The callback copies only the value; without one, just the bytes after the value are
    // transferred.
    if (copy)
        copy(type, source, destination);
    // These kinds keep their fields inside their members, so there is no trailer to copy.
    if (isAggregateOnly(type->kind))
        return;
    const int32_t s = type->size > 0 ? type->size : 0;
    // For a 4-byte value this moves the 24 bytes from offset 4 to 28: the two bytes after the
    // value, the padding and the trailer.
    std::memmove(static_cast<unsigned char*>(destination) + s, static_cast<const unsigned char*>(source) + s,
                 static_cast<size_t>(cellA(type) + 20 - s));
}

// Returns how many slots of out the field takes: 0 or 1 for a plain cell, one per fiber for a
// stream. A TD_TR_ATTR_PRV has none.
int32_t trValueFieldAddr(int field, const type_desc* type, void* base, void** out)
{
    if (!type || !out)
        return 0;
    auto* b = static_cast<unsigned char*>(base);
    const int32_t s = type->size > 0 ? type->size : 0;
    const int32_t a = cellA(type);
    switch (type->kind) {
    case TD_TR_ATTR_PRV: return 0;
    case TD_TR_FIBER: return fiberFieldAddr(field, type, base, out);
    case TD_TR_STREAM:
    case TD_TR_STREAM_ARRAY: return streamFieldAddr(field, type, base, out);
    default: break;
    }
    switch (field) {
    case 0: out[0] = b + s + 1; return 1;
    case 1: out[0] = b + s; return 1;
    case 2: out[0] = b + a; return 1;
    case 3: out[0] = b + a + 8; return 1;
    case 4: out[0] = b + a + 12; return 1;
    // In a plain cell, fields 3 and 5 share this address, so writing one overwrites the other; in
    // a fiber they are separate attributes. Field 7 exists only in fibers.
    case 5: out[0] = b + a + 8; return 1;
    case 6: out[0] = b + a + 16; return 1;
    default: return 0;
    }
}

int32_t trAddrTagState(const type_desc* t, void* b, void** o) { return trValueFieldAddr(0, t, b, o); }
int32_t trAddrCellByte(const type_desc* t, void* b, void** o) { return trValueFieldAddr(1, t, b, o); }
int32_t trAddrSerial(const type_desc* t, void* b, void** o) { return trValueFieldAddr(2, t, b, o); }
int32_t trAddrMainState(const type_desc* t, void* b, void** o) { return trValueFieldAddr(3, t, b, o); }
int32_t trAddrSubState(const type_desc* t, void* b, void** o) { return trValueFieldAddr(4, t, b, o); }
int32_t trAddrLabelState(const type_desc* t, void* b, void** o) { return trValueFieldAddr(5, t, b, o); }
int32_t trAddrTraceState(const type_desc* t, void* b, void** o) { return trValueFieldAddr(6, t, b, o); }
int32_t trAddrTqId(const type_desc* t, void* b, void** o) { return trValueFieldAddr(7, t, b, o); }

// The match is exact and the first of any duplicate names wins. Members without a name are passed
// over, and -1 means not found or not a record-like type.
int32_t trMemberIndex(const type_desc* type, const char* name)
{
    if (!type || !name || !td_kind_is_record_like(type->kind))
        return -1;
    for (uint32_t i = 0; i < td_member_count(type); ++i)
        if (type->u.members[i].name && std::strcmp(type->u.members[i].name, name) == 0)
            return static_cast<int32_t>(i);
    return -1;
}

}  // extern "C"

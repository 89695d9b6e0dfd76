// Value handles and event callbacks: the buffer a handle holds, the registration that ties
// every archive slot of a value to a trigger of the pack's internal pack, and the time
// comparison of the reader calls.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "types/type_desc.h"
#include "types/zvx_alloc.h"
#include "zvx/format/zvx_error.h"
#include "zvx/format/zvx_dyn.h"
#include "zvx/format/zvx_file.h"
#include "zvx/reader/zvx_dynval.h"
#include "zvx/reader/zvx_ipack.h"
#include "zvx/reader/zvx_lookup.h"
#include "zvx/reader/zvx_obj.h"
#include "zvx/reader/zvx_pack.h"
#include "zvx/reader/zvx_sym_seams.h"
#include "zvx/reader/zvx_text_cb.h"
#include "zvx/reader/zvx_symbol.h"
#include "zvx/reader/zvx_trigger.h"
#include "zvx/reader/zvx_value_desc.h"
#include "zvx/reader/zvx_virtual.h"

namespace {

// A handle of the plain constructor holds no reference on its descriptor.
constexpr uint32_t kPlainHandle = 0x10000;

// These three texts are compared with the last literal of an enumeration. The first two give a
// value of kind 1600 or 2122 an 8-byte buffer; the third gives an enumeration a second slot four
// bytes after the first.
constexpr const char* kReservedAssert = "Reserved for Assertion directives, don't use it";
constexpr const char* kReservedFor = "Reserved for For-Replicators, don't use it";
constexpr const char* kReservedCoverage = "Reserved for Functional Coverage, don't use it";

// The upper bound of an enumeration doubles as the index of its last literal, so a negative bound
// means there is none. Other kinds and an enumeration without a literal table also give NULL.
const char* lastLiteral(const type_desc* td)
{
    if (!td || td->kind != TD_ENUM || !td->u.literals || td->high.i < 0)
        return nullptr;
    return td->u.literals[td->high.i];
}

bool literalIs(const type_desc* td, const char* text)
{
    // The table entry itself may be NULL, so it is tested before the comparison.
    const char* last = lastLiteral(td);
    return last && std::strcmp(last, text) == 0;
}

// Dynamic values (queues, dynamic arrays, associative arrays, strings) are replayed into
// their memory form: a buffer record, a container handle or a string handle, which can be
// larger than the value size the file's type gives. A handle's own value of such a type
// gets room for the memory form.
bool heldInMemoryForm(const type_desc* td)
{
    switch (td->kind) {
    case TD_QUEUE:
    case TD_ASSOC:
    case TD_STRING:
    case TD_VINTERFACE:
    case TD_C_STRING: return true;
    // A fixed-size array keeps its elements in place; an array with one of the dynamic flags is
    // held in a buffer record.
    case TD_ARRAY: return td_any_flag(td, TDF_DYNAMIC | TDF_C_DYNAMIC);
    default: return false;
    }
}

// A C string value is the dynamic buffer record that holds its text: a fresh one gets
// the default allocator and no text.
void initCString(const type_desc* td, void* buffer, int size)
{
    // The size test keeps the initialisation from writing past a buffer that is smaller than the
    // record, and other types pass through untouched.
    if (td && td->kind == TD_C_STRING && buffer && size >= static_cast<int>(sizeof(ZvxDynBuffer)))
        zvxDynInit(static_cast<ZvxDynBuffer*>(buffer), 0, nullptr);
}

// The result is the larger of the room asked for and the room of the memory form, so it can grow a
// room but not shrink it. With a memory form of 24 bytes, a room of 8 becomes 24 and a room of 32
// stays 32.
int memoryFormRoom(const type_desc* td, int room)
{
    int need = zvxDynMemSize(td);
    // Dynamic C types must also have space for a ZvxDynHandle, even where their memory size is
    // smaller.
    if (td_is_c_dynamic(td) && need < static_cast<int>(sizeof(ZvxDynHandle)))
        need = static_cast<int>(sizeof(ZvxDynHandle));
    return need > room ? need : room;
}

// One registration: the pack, the handle, the running slot index, the trigger handler and
// its record, and the delay.
struct Registration {
    ZvxPackId* pack;
    // The buffer address, pendingSlots and lastTime of this handle are passed by address with
    // every slot, so the handle must not move while it is being registered.
    ZvxValueId* vid;
    // Index into the descriptor's archive numbers and, with per-slot channels, into its channels.
    // It advances with each slot taken, so the walk has to visit leaves in the order in which the
    // descriptor numbers them.
    int32_t slot;
    // NULL, like the record, for ZVX_REQUEST_NONE: the slots are then registered without a
    // callback.
    ZvxTriggerFn handler;
    ZvxCallback* record;
    int64_t delay;
};

// Takes the next slot index and registers the bytes at offset in the handle's buffer for it. Type
// and descriptor must agree: a walk that finds more leaves than the descriptor has slots ends here
// with error 25 rather than reading past the archive numbers.
bool registerSlot(Registration& r, int64_t offset, int32_t room, const type_desc* type)
{
    ZvxValueDesc* vd = r.vid->valueDesc;
    const int i = r.slot++;
    if (!vd || i >= vd->slots || !vd->an) {
        zvxReportError(25, "checkArgs: ZvxValueId corrupted -- NULL value or type descriptor.\n");
        return false;
    }
    // A per-slot descriptor has a channel for each slot; other descriptors share one channel among
    // all slots. A missing channel array is passed on as a NULL channel.
    ZvxChannel* channel = vd->kind == ZVX_VD_PER_SLOT ? (vd->u.zvx_channels ? vd->u.zvx_channels[i] : nullptr)
                                                      : vd->u.zvx_channel;
    auto* value = static_cast<unsigned char*>(r.vid->buffer) + offset;
    // A slot of two bytes keeps the engine's 4-byte values as 16 bits.
    const int fast = room == 2 ? 1 : 0;
    // The engine call answers 0 on success, which is turned into true here, so callers can stop at
    // the first false.
    return zvxiAddSignalEventCallbackMerged(r.pack->myipack, channel, static_cast<int32_t>(vd->an[i]),
                                            r.handler, r.record, value, &r.vid->pendingSlots, r.delay,
                                            &r.vid->lastTime, const_cast<type_desc*>(type), fast, room) == 0;
}

// A packed array or record that is not flagged as scalared is logged as one vector, so it is
// reported as TD_BIT or TD_REG and the walk splits it into words instead of visiting its elements
// or members.
int effectiveKind(const type_desc* td)
{
    const bool packed = td_any_flag(td, TDF_PACKED | TDF_SV_PACKED);
    if (packed && !td_flag(td, TDF_SCALARED) && (td->kind == TD_ARRAY || td->kind == TD_RECORD))
        return td_is_two_state(td) ? TD_BIT : TD_REG;
    return td->kind;
}

int64_t elementCount(const type_desc* td)
{
    // Bounds 0 to 7 give 8, and bounds 0 to -1 give an empty array. The subtraction runs in 64
    // bits because the distance between two 32-bit bounds may not fit in 32.
    return td->high.i >= td->low.i ? int64_t{td->high.i} - td->low.i + 1 : 0;
}

// Declared ahead because walk and walkMembers call each other. A single-slot type leaves the
// offset where it was, so callers compute the place of each child themselves and pass a copy of
// it.
bool walk(Registration& r, const type_desc* td, int64_t* offset, bool top);

// Visits the members in declaration order, each at the record's base plus its own offset, so
// padding between members needs no handling. Afterwards the offset stands at the end of the
// record, whatever the members did to their copies.
bool walkMembers(Registration& r, const type_desc* td, int64_t* offset)
{
    const int64_t base = *offset;
    const uint32_t count = td_member_count(td);
    for (uint32_t m = 0; td->u.members && m < count; ++m) {
        const td_member& mem = td->u.members[m];
        // Such members take no slot index either, so the next member gets the slot that would have
        // followed.
        if (!mem.type || (mem.name && mem.name[0] == '#'))
            continue;
        int64_t at = base + mem.offset;
        if (!walk(r, mem.type, &at, false))
            return false;
    }
    *offset = base + td->size;
    return true;
}

// Registers a vector as one slot for each 32 bits, rounded up: a width of 33 takes two slots. A
// two-state word occupies 4 bytes and a four-state word 8, so the four-state vector of that width
// fills 16 bytes.
bool walkWords(Registration& r, const type_desc* td, int64_t* offset, bool twoState)
{
    const int64_t words = (int64_t{td->width} + 31) / 32;
    int64_t step = twoState ? 4 : 8;
    // A type stored in fewer bytes than a full word shrinks the step to its size, which keeps the
    // slot inside the value. A two-state type of size 2 gets a step of 2, and registerSlot then
    // selects the 16-bit form.
    if (td->size > 0 && td->size < step)
        step = td->size;
    for (int64_t w = 0; w < words; ++w) {
        if (!registerSlot(r, *offset, static_cast<int32_t>(step), td))
            return false;
        *offset += step;
    }
    return true;
}

// Registers one slot per byte. Four-state values need twice as many bytes, and the slots run
// through the first half of them and then the second, while memory interleaves the halves in
// groups of four.
bool walkMemoryBytes(Registration& r, const type_desc* td, int64_t* offset, bool twoState)
{
    int64_t nw = (int64_t{td->width} + 7) / 8;
    if (!twoState)
        nw *= 2;
    for (int64_t i = 0; i < nw; ++i) {
        int64_t pos = i;
        if (!twoState) {
            const int64_t half = nw / 2;
            // With a width of 64 there are 16 slots and half is 8. Slots 0 to 3 go to bytes 0 to
            // 3, slots 4 to 7 to bytes 8 to 11, slots 8 to 11 to bytes 4 to 7, and slots 12 to 15
            // to bytes 12 to 15.
            pos = i < half ? (i / 4) * 8 + i % 4 : ((i - half) / 4) * 8 + 4 + (i - half) % 4;
        }
        if (!registerSlot(r, *offset + pos, 1, td))
            return false;
    }
    *offset += nw;
    return true;
}

// The extra slots of a transaction-attribute value (attribute, fiber, serial number and
// the owning stream's state attributes), from the transaction layer.
bool registerAttributeSlots(Registration& r)
{
    // Without an installed function, or for a handle that has no symbol, there is nothing to add
    // and the registration carries on as a success.
    ZvxTrAttrSlotsFn fn = *zvxTrAttrSlotsSeam();
    if (!fn || !r.vid->symbol)
        return true;
    ZvxTrSlot slots[8] = {};
    const int n = fn(r.vid->symbol, slots, 8);
    // The second bound guards the fixed array should the function report more slots than it was
    // given room for.
    for (int i = 0; i < n && i < 8; ++i) {
        if (slots[i].archive <= 0)
            zvxAssertFail("../../src/tkgui/zvx", __LINE__, "an > 0");
        auto* value = static_cast<unsigned char*>(r.vid->buffer) + slots[i].offset;
        // These slots bring their own channel and archive number, so the running index of the
        // descriptor's slots does not move. They carry no type, and their rooms come from the
        // function.
        if (zvxiAddSignalEventCallbackMerged(r.pack->myipack, slots[i].channel, slots[i].archive, r.handler,
                                             r.record, value, &r.vid->pendingSlots, r.delay, &r.vid->lastTime,
                                             nullptr, 0, slots[i].room) != 0)
            return false;
        // Each extra slot counts as one more slot without a value until it gets one.
        ++r.vid->pendingSlots;
    }
    return true;
}

// Recursion over the type that ends in registerSlot for each logged leaf. The flag top marks the
// handle's own value, which has a buffer of its own size; a nested value has to stay within the
// space its parent's layout gives it. The first failing slot ends the whole walk.
bool walk(Registration& r, const type_desc* td, int64_t* offset, bool top)
{
    if (top && zvxIsPrimitiveChannelType(td)) {
        // The whole value, on the channel's first archive number.
        return registerSlot(r, *offset, zvxTdValueSize(td), td);
    }
    // Tested at the top level so that the extra slots are registered once, not again for each
    // nested member.
    if (top && (r.vid->flags & ZVX_VID_TR_ATTRIBUTE) && !registerAttributeSlots(r))
        return false;
    // Packed aggregates are dispatched as vectors, so the array and record cases below see those
    // whose parts are logged separately.
    const int kind = effectiveKind(td);
    switch (kind) {
    case TD_SCALAR:
    case TD_INTEGER:
    case TD_PHYS:
    case TD_FLOAT:
    case TD_TIME:
    case TD_REAL:
    case TD_CELL_NET:
    case TD_TR_ENUM:
    case TD_EVENT:
    case TD_ASSOC:
    case TD_QUEUE:
    case TD_REF:
    case TD_IREF:
    case TD_VINTERFACE:
    case TD_WHEN_SUBTYPE:
    case TD_STRING:
    // A C string is one value like an SV string; its text is replayed into the dynamic
    // buffer record the value holds.
    case TD_C_STRING:
    case TD_ACCESS: {
        // Below the top level the room stays at the type's value size, since the bytes after it
        // may belong to the next member.
        const int room = zvxTdValueSize(td);
        return registerSlot(r, *offset, top && heldInMemoryForm(td) ? memoryFormRoom(td, room) : room, td);
    }
    case TD_ENUM:
        if (!registerSlot(r, *offset, zvxTdValueSize(td), td))
            return false;
        // This enumeration takes two slot indexes: the first for the value itself, the second for
        // a 4-byte word directly behind it.
        if (literalIs(td, kReservedCoverage))
            return registerSlot(r, *offset + 4, 4, td);
        return true;
    case TD_ARRAY: {
        // A member gets the room its type's value size gives it in the record, which
        // holds the memory form of read types (the replay refuses a smaller room).
        if (td_any_flag(td, TDF_DYNAMIC | TDF_C_DYNAMIC)) {
            // The room asked for is at least 8. Given a memory form of 24 bytes, the top value
            // gets 24, a member with a value size of 24 also gets 24, and a member with a value
            // size of 4 gets 8.
            const int room = memoryFormRoom(td, 8);
            return registerSlot(r, *offset, top ? room : std::min(room, std::max(8, zvxTdValueSize(td))), td);
        }
        const type_desc* elem = td->u.elem;
        // An array without an element type or without storage has no slots and counts as done.
        if (!elem || td->size == 0)
            return true;
        const int64_t count = elementCount(td);
        const int64_t esize = zvxTdValueSize(elem);
        // In these arrays the first element in slot order lies at the highest address. With 4
        // elements of 8 bytes, element 0 goes to base + 24 and element 3 to base.
        const bool fromTop =
            td_flag(td, TDF_SCALARED) && td_any_flag(td, TDF_PACKED | TDF_SV_PACKED | TDF_CONV_UNPACKED);
        const int64_t base = *offset;
        for (int64_t i = 0; i < count; ++i) {
            int64_t at = fromTop ? base + (count - 1 - i) * esize : base + i * esize;
            // The element works on a copy of its position, so its own advance cannot disturb the
            // place of the next one.
            if (!walk(r, elem, &at, false))
                return false;
        }
        *offset = base + count * esize;
        return true;
    }
    case TD_RECORD:
    case TD_TR_ATTR:
    case TD_TR_ATTR_PRV:
    case TD_TR_FIBER:
    case TD_TR_STREAM:
    case TD_TR_STREAM_ARRAY: return walkMembers(r, td, offset);
    // These kinds are accepted without taking a slot, so an aggregate that contains one can still
    // be registered.
    case TD_FILE:
    case TD_MAPPED_ENUM:
    case TD_VOID:
    case TD_CHANDLE:
    case 30:
    case TD_INTERFACE: return true;
    case TD_REG:
    case TD_BIT:
    case TD_TR_STATE: {
        // A packed aggregate arrives here with its original descriptor, so either the derived kind
        // or the type itself can say that the value is two-state.
        const bool twoState = kind == TD_BIT || td_is_two_state(td);
        // The flag selects the layout with a slot for each byte instead of a slot for each word.
        if (td_flag(td, TDF_MARK10))
            return walkMemoryBytes(r, td, offset, twoState);
        return walkWords(r, td, offset, twoState);
    }
    // Each bit of a net has its own archive slot and one byte in the value, so a width of 4 takes
    // 4 slots and 4 bytes.
    case TD_NET:
        for (uint32_t b = 0; b < td->width; ++b) {
            if (!registerSlot(r, *offset, 1, td))
                return false;
            *offset += 1;
        }
        return true;
    case TD_VL_ENUM:
        // A packed enumeration is laid out like a net, one byte and one slot per bit; otherwise it
        // is stored in words like a vector.
        if (td_any_flag(td, TDF_PACKED | TDF_SV_PACKED)) {
            for (uint32_t b = 0; b < td->width; ++b) {
                if (!registerSlot(r, *offset, 1, td))
                    return false;
                *offset += 1;
            }
            return true;
        }
        return walkWords(r, td, offset, td_is_two_state(td));
    case TD_VL_SPARSE_ARRAY: {
        const type_desc* elem = td->u.elem;
        if (!elem)
            return true;
        const int64_t esize = zvxTdValueSize(elem);
        // Both bounds are included, and the 64-bit index lets the loop end even when the upper
        // bound is the largest 32-bit value.
        for (int64_t i = td->low.i; i <= td->high.i; ++i) {
            int64_t at = *offset;
            if (!walk(r, elem, &at, false))
                return false;
            *offset += esize;
        }
        return true;
    }
    default:
        // Kinds in these two ranges are single values with one slot of the type's size. Any other
        // kind is refused with a message, which makes the registration fail instead of leaving
        // part of a value unread.
        if ((kind >= 256 && kind <= 266) || (kind >= 280 && kind <= 289))
            return registerSlot(r, *offset, zvxTdValueSize(td), td);
        std::fprintf(stderr, "unsupported type encountered in zvxAddRecursiveCB: kind=%d\n", kind);
        return false;
    }
}

// The wave walk of a path-expression object: arrays by their element children, records
// by member name, nets of two or more bits by their bit children, scalars on the object's
// own wave (the offset moves by one per wave).
bool walkWaveObj(ZvxPackId* pack, ZvxObj* obj, ZvxValueId* vid, ZvxTriggerFn handler, ZvxCallback* record,
                 int64_t* offset)
{
    // A NULL object or one without a type fails the walk, unlike a kind without slots in the type
    // walk, which is passed over.
    const type_desc* td = obj ? ObjGetTypeDesc(obj) : nullptr;
    if (!td)
        return false;
    const int kind = effectiveKind(td);
    // Captures by reference, so each wave registered moves the offset shared with the caller. An
    // object without a wave fails, which ends the walk.
    auto registerWave = [&](ZvxObj* o) {
        ZvxPathExprExt* ext = ObjPathExprExt(o);
        if (!ext || !ext->wave)
            return false;
        auto* value = static_cast<unsigned char*>(vid->buffer) + *offset;
        const int rc = zvxiAddWaveEventCallback(pack->myipack, static_cast<ZvxWave*>(ext->wave), handler,
                                                record, value, &vid->pendingSlots, 0, &vid->lastTime);
        // One value outstanding per wave until the read delivers it.
        if (rc == 0)
            ++vid->pendingSlots;
        *offset += 1;
        return rc == 0;
    };
    switch (kind) {
    case TD_ARRAY: {
        // The loop ends at the element count or at the last child, whichever comes first, so
        // surplus children are ignored and a short list is not an error.
        const int64_t count = elementCount(td);
        ZvxObj* child = ObjFirstChild(obj);
        for (int64_t i = 0; i < count && child; ++i, child = child->next)
            if (!walkWaveObj(pack, child, vid, handler, record, offset))
                return false;
        return true;
    }
    case TD_RECORD: {
        const int64_t base = *offset;
        const uint32_t members = td_member_count(td);
        // Children are matched to members by name because their order need not be that of the
        // type. The matching member supplies the offset, and a child without a match is passed
        // over.
        for (ZvxObj* child = ObjFirstChild(obj); child; child = child->next) {
            for (uint32_t m = 0; td->u.members && m < members; ++m) {
                const td_member& mem = td->u.members[m];
                if (!mem.name || !child->name || std::strcmp(mem.name, child->name) != 0)
                    continue;
                int64_t at = base + mem.offset;
                if (!walkWaveObj(pack, child, vid, handler, record, &at))
                    return false;
                break;
            }
        }
        return true;
    }
    case TD_NET:
        // A net of one bit has its wave on the object itself, so the bit children are used from a
        // width of 2 upwards.
        if (td->width >= 2) {
            for (ZvxObj* bit = ObjFirstChild(obj); bit; bit = bit->next)
                if (!registerWave(bit))
                    return false;
            return true;
        }
        return registerWave(obj);
    // Integers take a wave like the other scalars (kind 4 is missing from the older
    // list, which made every integer element fail).
    case TD_SCALAR:
    case TD_ENUM:
    case TD_INTEGER:
    case TD_PHYS:
    case TD_FLOAT:
    case TD_ACCESS:
    case TD_TIME:
    case TD_REG:
    case TD_BIT:
    case TD_REAL:
    case TD_VL_ENUM:
    case TD_EVENT:
    case TD_REF:
    case TD_VINTERFACE:
    case TD_STRING: return registerWave(obj);
    default:
        std::fprintf(stderr, "Unsupported type in zvxAddRecursiveWaveObjEventCB: %d\n", kind);
        return false;
    }
}

// Whether a value symbol whose descriptor has no slots is still registered: a record with
// members, or a value under a design-unit boundary, class item or access object, is not.
bool slotlessIsSkipped(ZvxObj* sym)
{
    const type_desc* td = ObjGetTypeDesc(sym);
    // The members of such a record are symbols in their own right, so there is nothing to register
    // for the record as a whole.
    if (td && td->kind == TD_RECORD && td_member_count(td) > 0)
        return true;
    for (ZvxObj* p = sym; p; p = p->parent) {
        if (p->kind == 83 || p->kind == 1170)
            return true;
        if (!ObjIsValueSymbol(p))
            break;
        ZvxValueDesc* vd = ObjGetValueDesc(p);
        if (!vd || vd->slots == 0)
            return true;
    }
    return false;
}

// A virtual signal whose descriptor carries archive numbers (made from its children).
bool virtualHasLog(ZvxObj* sym)
{
    // The class is checked before the cast below, which is valid for virtual signal objects.
    if (!sym || sym->cls != ZVX_CLASS_VIRTUAL_SIGNAL)
        return false;
    ZvxValueDesc* vd = static_cast<ZvxValueObj*>(sym)->valueDesc;
    // A zero first archive number counts as no log, even if the descriptor has slots.
    return vd && vd->an && vd->slots > 0 && vd->an[0] != 0;
}

// The logged signal behind a delayed virtual signal (delays of delayed signals followed,
// their sum in *total), or NULL for a symbol that delays nothing.
ZvxObj* delayedBase(ZvxObj* sym, int64_t* total)
{
    // Follows the chain one delayed signal at a time and adds up the delays: a signal delayed by 5
    // behind one delayed by 3 gives a total of 8. The caller's total is written only when a base
    // is found.
    int64_t sum = 0;
    ZvxObj* s = sym;
    // The limit of 64 steps ends the search should the signals delay each other in a circle.
    for (int depth = 0; depth < 64; ++depth) {
        int64_t own = 0;
        ZvxObj* orig = zvxDelayedSignalOriginal(s, &own);
        if (!orig)
            break;
        sum += own;
        s = ObjResolveLink(orig);
        if (!s)
            return nullptr;
    }
    if (s == sym)
        return nullptr;
    if (total)
        *total = sum;
    return s;
}

// Checks that symbol and handle belong together, makes a handle when none is given, and sets its
// count of outstanding slots. The handle reaches the caller through out only on success.
int checkArgs(ZvxPackId* pack, ZvxObj* sym, ZvxValueId* given, ZvxValueId** out)
{
    if (!sym)
        return zvxReportError(3, "checkArgs: NULL argument: symId");
    if (!out)
        return zvxReportError(3, "checkArgs: NULL argument: valueIdPtr");
    if (!ObjIsValueSymbol(sym))
        return zvxReportError(21, "ZvxSymbolId does not point to a signal type symbol.");
    ZvxValueId* vid = given ? given : zvxuCreateValueId(pack, sym);
    // Creation can refuse a symbol without reporting an error, so 21 stands in when no code has
    // been set.
    if (!vid)
        return zvxLastErrorCode() ? zvxLastErrorCode() : 21;
    // Kind 2004 may come without a descriptor or type.
    if ((!vid->valueDesc || !vid->valueDesc->td) && sym->kind != 2004)
        return zvxReportError(25, "checkArgs: ZvxValueId corrupted -- NULL value or type descriptor.\n");
    ZvxValueDesc* vd = vid->valueDesc;
    const type_desc* td = vd ? vd->td : nullptr;
    const bool access = td && td->kind == TD_ACCESS && !td_is_c_type(td);
    // A type without storage, an access value that is not a C type and a symbol flagged
    // ZVX_OBJ_NO_REFS may lack log data. Everything else needs a channel and a non-zero first
    // archive number before it can be registered.
    if (td && !access && zvxTdValueSize(td) != 0 && !(sym->flags & ZVX_OBJ_NO_REFS)) {
        const bool channel =
            vd->kind == ZVX_VD_PER_SLOT ? vd->u.zvx_channels != nullptr : vd->u.zvx_channel != nullptr;
        if (!vd->an || !vd->an[0] || !channel)
            return zvxReportError(25,
                                  "checkArgs: ZvxValueId for %s has no logfile info. "
                                  "(an=%p, channel=%p)\n",
                                  sym->name ? sym->name : "", static_cast<void*>(vd->an),
                                  static_cast<void*>(vd->u.zvx_channel));
    }
    // A handle made for a delayed signal keeps that signal as its symbol, while the registration
    // arrives here with the signal behind it. The handle's symbol is therefore followed to its
    // base before the two are compared.
    ZvxObj* own = vid->symbol ? ObjResolveLink(vid->symbol) : nullptr;
    if (ZvxObj* base = delayedBase(own, nullptr))
        own = base;
    // For these kinds the handle may name another object than the symbol. A handle made from a
    // type alone has no symbol and passes as well.
    const bool assertion = (sym->kind >= 1600 && sym->kind <= 1602) || sym->kind == 2122;
    if (own && own != sym && !assertion)
        return zvxReportError(25,
                              "checkArgs: ZvxValueId and ZvxSymbolId do not refer to the same "
                              "object.\n");
    // Set before the walk, because registerAttributeSlots adds its own slots on top and each
    // registration receives the address of this counter.
    vid->pendingSlots = vd ? vd->slots : 1;
    *out = vid;
    return 0;
}

}  // namespace

ZvxTrAttrSlotsFn* zvxTrAttrSlotsSeam()
{
    // The static pointer lives as long as the program, so a function stored through the returned
    // address is seen by later registrations.
    static ZvxTrAttrSlotsFn fn = nullptr;
    return &fn;
}

bool zvxIsPrimitiveChannelType(const type_desc* td)
{
    // Both bits of the mask must be set; one alone does not make a primitive channel.
    return td && td_is_c_type(td) && (td->flags & 0x2100) == 0x2100;
}

uint32_t trAttrAncestorFlag(ZvxObj* sym)
{
    // The search starts at the symbol itself and climbs while the classes belong to the set, so a
    // member nested inside an attribute is found too. The result selects both the larger buffer
    // and the extra slots, which therefore have to agree.
    for (ZvxObj* p = sym; p && (p->cls & ZVX_CLASSES_PORT); p = p->parent) {
        const type_desc* td = ObjGetTypeDesc(p);
        if (td && td->kind == TD_TR_ATTR)
            return ZVX_VID_TR_ATTRIBUTE;
    }
    return 0;
}

// The first matching case decides. A primitive channel of value size 5 gets 12 bytes: 5 rounded up
// to 8, plus 4. A transaction attribute of value size 4 gets 28: 4 and the two state bytes are
// rounded up to 8, then 20 follow.
int zvxuValueBufferSize(ZvxObj* sym, const type_desc* td)
{
    if (!td)
        return 0;
    // A primitive channel's value is followed by the word that names its selected slot.
    if (zvxIsPrimitiveChannelType(td))
        return (zvxTdValueSize(td) + 3) / 4 * 4 + 4;
    // A transaction attribute's value cell: the value, two state bytes, an 8-byte slot on
    // an 8-byte boundary and three 4-byte slots.
    if (sym && trAttrAncestorFlag(sym))
        return (zvxTdValueSize(td) + 2 + 7) / 8 * 8 + 20;
    // Without a symbol the kind is 0, which none of the tests on it match, so the type alone
    // decides.
    const int kind = sym ? sym->kind : 0;
    if (td->kind == TD_EVENT || kind == 1601)
        return 8;
    if ((kind == 1600 || kind == 2122) && (literalIs(td, kReservedAssert) || literalIs(td, kReservedFor)))
        return 8;
    // These values consist of several leaves, so the buffer is the sum of their sizes. The list of
    // leaf types ends with a NULL entry.
    if (sym && (sym->subKind == 271 || sym->subKind == 272)) {
        ZvxValueDesc* vd = ObjGetValueDesc(sym);
        if (vd && vd->leafTypes) {
            int total = 0;
            for (int i = 0; vd->leafTypes[i]; ++i)
                total += zvxTdValueSize(vd->leafTypes[i]);
            return total;
        }
    }
    // The walk gives a top-level value of these types the room of its memory form, so the buffer
    // has to be made by the same rule.
    if (heldInMemoryForm(td))
        return memoryFormRoom(td, zvxTdValueSize(td));
    return zvxTdValueSize(td);
}

// Makes a handle that owns a zeroed buffer and holds a reference on the descriptor it reads
// through. NULL means a symbol that cannot be read, without an error report, or a failed
// allocation, which is reported.
ZvxValueId* zvxuCreateValueId(ZvxPackId*, ZvxObj* sym)
{
    if (!sym)
        return nullptr;
    ZvxObj* s = sym;
    ZvxObj* delayed = nullptr;
    // Symbols of files opened for editing or for new signals are used as they are, without
    // following links or asking for logged data.
    if (!(s->file && (s->file->flags & (ZVX_FILE_EDIT | ZVX_FILE_NEWSIG)))) {
        s = ObjResolveLink(s);
        if (!s)
            return nullptr;
        // A delayed signal reads the values of the signal it delays, which must be logged.
        delayed = delayedBase(s, nullptr);
        // From here on the checks concern the signal whose data will be read, while s remains the
        // symbol the handle was asked for.
        ZvxObj* read = delayed ? delayed : s;
        // Virtual functions and events belong to the virtual layer.
        const bool loggedVirtual = ObjIsVirtual(read) && virtualHasLog(read);
        if (ObjIsVirtual(read) && read->kind != 2005 && !loggedVirtual)
            return nullptr;
        if (read->kind != 2005 && !loggedVirtual && !ObjHasLoggedData(read))
            return nullptr;
    }
    auto* vid = static_cast<ZvxValueId*>(zvxAlloc(sizeof(ZvxValueId)));
    if (!vid) {
        zvxReportError(ZVX_ERR_ALLOC, "zvxuCreateValueId: Couldn't allocate ZvxValueId");
        return nullptr;
    }
    std::memset(vid, 0, sizeof *vid);
    // Starts at -1 rather than 0, since 0 is itself a possible time.
    vid->lastTime = -1;
    const type_desc* td = ObjGetTypeDesc(s);
    const int size = zvxuValueBufferSize(s, td);
    // A type without storage leaves the buffer NULL, and the handle is still made.
    if (size > 0) {
        vid->buffer = zvxAlloc(static_cast<size_t>(size));
        if (!vid->buffer) {
            zvxFree(vid);
            zvxReportError(ZVX_ERR_ALLOC, "Memory allocation of %d bytes failed", size);
            return nullptr;
        }
        // Zeroing comes first, because initCString then fills in the allocator of a C string
        // record.
        std::memset(vid->buffer, 0, static_cast<size_t>(size));
        initCString(td, vid->buffer, size);
    }
    // This bit marks a handle that zvxValueDestroy may free; without it the call leaves the handle
    // alone.
    vid->flags = 1;
    if (zvxIsPrimitiveChannelType(td))
        vid->flags |= ZVX_VID_PRIMITIVE_CHANNEL;
    vid->flags |= trAttrAncestorFlag(s);
    // For a delayed signal the type and buffer come from the signal itself, but the archive
    // numbers come from the signal behind it.
    ZvxValueDesc* vd = ObjGetValueDesc(delayed ? delayed : s);
    if (vd) {
        vid->symbol = s;
        vid->valueDesc = vd;
        vid->pendingSlots = vd->slots;
        // The matching ObjValueDescUnref is in zvxValueDestroy.
        ObjValueDescRetain(vd);
    } else {
        vid->pendingSlots = 1;
    }
    return vid;
}

// The lighter form of zvxuCreateValueId: it does not ask for logged data, sizes the buffer by the
// plain value size and borrows the descriptor. The symbol's descriptor must therefore outlive the
// handle.
ZvxValueId* zvxuCreateValueIdPlain(ZvxPackId*, ZvxObj* sym)
{
    if (!sym)
        return nullptr;
    ZvxObj* s = ObjResolveLink(sym);
    if (!s)
        return nullptr;
    // Virtual functions, events and delayed signals belong to the virtual layer.
    if (ObjIsVirtual(s) && s->kind != 2005)
        return nullptr;
    auto* vid = static_cast<ZvxValueId*>(zvxAlloc(sizeof(ZvxValueId)));
    if (!vid) {
        zvxReportError(ZVX_ERR_ALLOC, "zvxuCreateValueId: Couldn't allocate ZvxValueId");
        return nullptr;
    }
    std::memset(vid, 0, sizeof *vid);
    vid->lastTime = -1;
    const int size = zvxTdValueSize(ObjGetTypeDesc(s));
    if (size > 0) {
        vid->buffer = zvxAlloc(static_cast<size_t>(size));
        if (!vid->buffer) {
            zvxFree(vid);
            zvxReportError(ZVX_ERR_ALLOC, "Memory allocation of %d bytes failed", size);
            return nullptr;
        }
        std::memset(vid->buffer, 0, static_cast<size_t>(size));
    }
    vid->flags = 1;
    ZvxValueDesc* vd = ObjGetValueDesc(s);
    vid->pendingSlots = vd ? vd->slots : 1;
    if (vd) {
        // No reference is taken: the handle is released with the plain form below.
        vid->symbol = s;
        vid->valueDesc = vd;
        // Tells zvxValueDestroy neither to give back a reference nor to release dynamic contents.
        vid->flags |= kPlainHandle;
    }
    return vid;
}

extern "C" {

ZvxValueId* zvxValueCreate(ZvxObj* symbol)
{
    if (!symbol || !ObjIsValueSymbol(ObjResolveLink(symbol))) {
        zvxReportError(21, "zvxValueCreate: Invalid or NULL symbol argument.\n");
        return nullptr;
    }
    return zvxuCreateValueId(nullptr, symbol);
}

// Makes a handle for a type without a symbol. The symbol field stays NULL, and that is how
// zvxValueDestroy recognises that the descriptor belongs to the handle.
ZvxValueId* zvxValueTypedCreate(type_desc* type)
{
    if (!type) {
        zvxReportError(21, "zvxValueTypedCreate: Invalid or NULL type_desc argument.\n");
        return nullptr;
    }
    auto* vid = static_cast<ZvxValueId*>(zvxAlloc(sizeof(ZvxValueId)));
    ZvxValueDesc* vd = ObjValueDescCreate();
    const int size = zvxTdValueSize(type);
    void* buffer = size > 0 ? zvxAlloc(static_cast<size_t>(size)) : nullptr;
    // The three allocations are checked together, so this one path gives back whichever of them
    // succeeded. A NULL buffer counts as a failure only when the type needs storage.
    if (!vid || !vd || (size > 0 && !buffer)) {
        zvxFree(vid);
        zvxFree(buffer);
        ObjValueDescRelease(&vd);
        zvxReportError(ZVX_ERR_ALLOC, "zvxValueTypedCreate: Couldn't allocate ZvxValueId");
        return nullptr;
    }
    std::memset(vid, 0, sizeof *vid);
    if (buffer)
        std::memset(buffer, 0, static_cast<size_t>(size));
    initCString(type, buffer, size);
    // The descriptor refers to the caller's type and makes no copy, so the type must stay valid
    // while the handle is in use.
    vd->td = type;
    vid->valueDesc = vd;
    vid->buffer = buffer;
    vid->flags = 1;
    vid->lastTime = -1;
    return vid;
}

int zvxValueDestroy(ZvxValueId* handle)
{
    if (!handle)
        return 0;
    if (handle->flags & 1) {
        // A symbol's handle of a dynamic type, or of a record with dynamic members, owns
        // what the replay put into its value.
        const type_desc* td = handle->valueDesc ? handle->valueDesc->td : nullptr;
        // What the value owns is reached through the buffer, so it has to be released before the
        // buffer is freed.
        if (handle->buffer && handle->symbol && !(handle->flags & kPlainHandle) && td &&
            (heldInMemoryForm(td) || td->kind == TD_RECORD))
            zvxDynReleaseValue(td, handle->buffer);
        zvxFree(handle->buffer);
        handle->buffer = nullptr;
        // A handle made from a type alone owns its fresh descriptor; a symbol's handle
        // gives back the reference it took.
        if (!handle->symbol)
            ObjValueDescRelease(&handle->valueDesc);
        else if (handle->valueDesc && !(handle->flags & kPlainHandle))
            ObjValueDescUnref(handle->valueDesc);
        zvxFree(handle);
    }
    return 0;
}

int zvxValueCopy(ZvxValueId* to, ZvxValueId* from)
{
    if (!to || !from)
        return zvxReportError(21, "zvxValueCopy: NULL valueId argument.\n");
    // Handles without a type are refused, because the type supplies both the compatibility test
    // and the number of bytes.
    if (!to->valueDesc || !to->valueDesc->td || !from->valueDesc || !from->valueDesc->td)
        return zvxReportError(21, "zvxValueCopy: Invalid symbolId within valueId argument.\n");
    const type_desc* a = to->valueDesc->td;
    const type_desc* b = from->valueDesc->td;
    // The same type object needs no comparison; otherwise the two types must be equal by
    // structure.
    if (a != b && !td_equal(a, b, 0))
        return zvxReportError(21, "zvxValueCopy: Incompatible types.  Cannot copy value.\n");
    const int size = zvxTdValueSize(a);
    // A type without storage or a missing buffer on either side copies nothing and still returns
    // 0.
    if (size > 0 && to->buffer && from->buffer)
        std::memcpy(to->buffer, from->buffer, static_cast<size_t>(size));
    return 0;
}

int zvxValueCopyToSymbol(ZvxValueId* from, ZvxObj* symbol)
{
    if (!from || !symbol)
        return zvxReportError(21, "zvxValueCopyToSymbol: NULL argument.\n");
    // The source must be a symbol's handle; one made from a type alone is refused here, although
    // zvxValueCopy accepts it.
    if (!from->symbol || !from->valueDesc || !from->valueDesc->td)
        return zvxReportError(21, "zvxValueCopyToSymbol: Invalid value within \"valueFrom\" argument.\n");
    // The value goes to the object behind a link, and that object must already have a value
    // buffer, since none is made here.
    ZvxObj* s = ObjResolveLink(symbol);
    auto* v = s && ObjIsValueSymbol(s) ? static_cast<ZvxValueObj*>(s) : nullptr;
    if (!v || !v->valueDesc || !v->valueDesc->td || !v->valueBuffer)
        return zvxReportError(21, "zvxValueCopyToSymbol: Invalid value within \"symbolTo\" argument.\n");
    const type_desc* a = v->valueDesc->td;
    const type_desc* b = from->valueDesc->td;
    if (a != b && !td_equal(a, b, 0))
        return zvxReportError(21, "zvxValueCopyToSymbol: Incompatible types.  Cannot copy value.\n");
    const int size = zvxTdValueSize(a);
    if (size > 0 && from->buffer)
        std::memcpy(v->valueBuffer, from->buffer, static_cast<size_t>(size));
    return 0;
}

void* zvxValueGetBuffer(ZvxValueId* handle) { return handle ? handle->buffer : nullptr; }

// The sign describes the second time relative to the first: 1 when it is later, -1 when it is
// earlier. Comparing 5 with 9 gives 1.
int zvxTimeCompare(int64_t time1, int32_t delta1, uint32_t time2Low, uint32_t time2High, int32_t delta2)
{
    // The halves are joined as unsigned numbers so that the low half is not sign-extended: low 1
    // and high 1 give 4294967297.
    const auto time2 = static_cast<int64_t>((static_cast<uint64_t>(time2High) << 32) | time2Low);
    if (time1 < time2)
        return 1;
    if (time1 > time2)
        return -1;
    // A second delta of 0x7fffffff stands for the whole time step and matches every first delta.
    if (delta1 == delta2 || delta2 == 0x7fffffff)
        return 0;
    return delta2 < delta1 ? -1 : 1;
}

// Resolves the symbol to what is really logged, checks the handle and then walks the type to
// register each slot. For a delayed signal the call starts again on its base: a delay of 0 on a
// signal delayed by 5 becomes -5 there.
int zvxAppendDelayedSignalEventCB(ZvxPackId* pack, ZvxObj* symbol, ZvxValueId* valueId, int request,
                                  ZvxEventFn fn, void* data, ZvxCallback** cbPtr, int64_t delay)
{
    if (!pack)
        return zvxReportError(3, "zvxAppendDelayedSignalEventCB: NULL argument: packId");
    if (!symbol)
        return zvxReportError(3, "zvxAppendDelayedSignalEventCB: NULL argument: symId");
    if (!cbPtr)
        return zvxReportError(3, "zvxAppendDelayedSignalEventCB: NULL argument: cbPtr");
    if (pack->magic != ZVX_PACK_MAGIC)
        return zvxReportError(12, "ZvxPackId does not point to a valid ZVX Pack.");
    ZvxObj* sym = ObjResolveLink(symbol);
    if (!sym)
        return 0;
    // Symbols of a file in this mode are accepted without registering anything, as is a link that
    // leads nowhere.
    if (sym->file && sym->file->mode == 6)
        return 0;
    // A delayed signal: the signal it delays, its changes later by the delay (the engine
    // moves a source's changes earlier by the offset it is given).
    if (int64_t own = 0; ZvxObj* base = delayedBase(sym, &own))
        return zvxAppendDelayedSignalEventCB(pack, base, valueId, request, fn, data, cbPtr, delay - own);
    // Virtual functions and events are served by the virtual layer; a virtual signal
    // with archive numbers of its own (a slice, a concatenation) reads like a logged one.
    const bool loggedVirtual = ObjIsVirtual(sym) && virtualHasLog(sym);
    if (ObjIsVirtual(sym) && !loggedVirtual) {
        auto fn2 = zvxValueTextSeams()->virtualEventCB;
        // Only these two kinds are handed to the virtual layer, and only if it has installed its
        // function. Other virtual objects without log data return 0 with nothing registered.
        if ((sym->kind == 2002 || sym->kind == 2004) && fn2) {
            // Such an object delivers a single value, whatever its type.
            if (valueId)
                valueId->pendingSlots = 1;
            return fn2(pack, sym, valueId, request, fn, data, delay);
        }
        return 0;
    }
    if (!loggedVirtual && !ObjHasLoggedData(sym))
        return zvxReportError(32, "Symbol %s is not logged.\n", sym->name ? sym->name : "");
    if (ObjIsValueSymbol(sym)) {
        ZvxValueDesc* vd = ObjGetValueDesc(sym);
        // A slotless symbol that is skipped counts as success, so a caller can pass records
        // without handling them specially.
        if (vd && vd->slots == 0 && slotlessIsSkipped(sym))
            return 0;
    }
    ZvxValueId* vid = nullptr;
    if (checkArgs(pack, sym, valueId, &vid) != 0)
        return zvxLastErrorCode();
    if (request < 0 || request > 4)
        return zvxReportError(13, "zvxAppendDelayedSignalEventCB: Illegal callback request type %d.\n",
                              request);
    // The slot index starts at 0 for each call, matching the descriptor's numbering from its first
    // slot.
    Registration r{pack, vid, 0, nullptr, nullptr, delay};
    if (request != ZVX_REQUEST_NONE) {
        // A record passed in through cbPtr is shared, so several signals can report to one
        // callback. It must have been made with the same request, function and data, as the record
        // has space for one set of them.
        ZvxCallback* cb = *cbPtr;
        if (!cb) {
            cb = zvxuCreateCB(pack);
            if (!cb)
                return zvxLastErrorCode();
            cb->fn = reinterpret_cast<void*>(fn);
            cb->data = data;
            cb->request = request;
            *cbPtr = cb;
        } else if (cb->request != request || cb->fn != reinterpret_cast<void*>(fn) || cb->data != data) {
            zvxAssertFail("../../src/tkgui/zvx", __LINE__,
                          "request == cb->request && cb_func == cb->u.evfn && cb_data == cb->data");
        }
        r.handler = zvxuEventHandler;
        r.record = cb;
        // Counted once for each call that registers a signal, also when the record is reused.
        if (request == ZVX_REQUEST_DELTA)
            pack->deltaCount++;
        if (request == ZVX_REQUEST_POSTPONED)
            pack->postponedCount++;
    }
    int64_t offset = 0;
    const type_desc* td = vid->valueDesc ? vid->valueDesc->td : nullptr;
    // checkArgs lets kind 2004 through without a type, and there are no slots to walk for it.
    if (!td)
        return 0;
    // The result is 1 as soon as one slot fails; slots registered before it are not taken back
    // here.
    return walk(r, td, &offset, true) ? 0 : 1;
}

int zvxAddDelayedSignalEventCB(ZvxPackId* pack, ZvxObj* symbol, ZvxValueId* valueId, int request,
                               ZvxEventFn fn, void* data, int64_t delay)
{
    if (!pack)
        return zvxReportError(3, "zvxAddDelayedSignalEventCB: NULL argument: packId");
    if (!symbol)
        return zvxReportError(3, "zvxAddDelayedSignalEventCB: NULL argument: symId");
    // Starting from NULL makes each call create its own callback record. Callers who want to share
    // one use the append form.
    ZvxCallback* cb = nullptr;
    return zvxAppendDelayedSignalEventCB(pack, symbol, valueId, request, fn, data, &cb, delay);
}

int zvxAddSignalEventCB(ZvxPackId* pack, ZvxObj* symbol, ZvxValueId* valueId, int request, ZvxEventFn fn,
                        void* data)
{
    // Cleared first because failure paths further down return the last error code, which must not
    // be one left by an earlier call.
    zvxClearError();
    return zvxAddDelayedSignalEventCB(pack, symbol, valueId, request, fn, data, 0);
}

int zvxAppendSignalEventCB(ZvxPackId* pack, ZvxObj* symbol, ZvxValueId* valueId, int request, ZvxEventFn fn,
                           void* data, ZvxCallback** cbPtr)
{
    // As in zvxAddSignalEventCB, an old error code must not be returned as the result of this
    // call.
    zvxClearError();
    return zvxAppendDelayedSignalEventCB(pack, symbol, valueId, request, fn, data, cbPtr, 0);
}

// Registers a single wave directly, without a walk over the type. Unlike the signal form it
// accepts a NULL cbPtr, in which case a new record is made and not handed back.
int zvxAppendDelayedWaveEventCB(ZvxPackId* pack, ZvxWave* wave, ZvxValueId* valueId, int request,
                                ZvxEventFn fn, void* data, ZvxCallback** cbPtr, int64_t delay)
{
    if (!pack)
        return zvxReportError(3, "zvxAppendDelayedWaveEventCB: NULL argument: packId");
    if (!wave)
        return zvxReportError(3, "zvxAppendDelayedWaveEventCB: NULL argument: wave");
    if (!valueId)
        return zvxReportError(3, "zvxAppendDelayedWaveEventCB: NULL argument: valueId");
    if (!valueId->valueDesc || !valueId->valueDesc->td)
        return zvxReportError(25,
                              "zvxAppendDelayedWaveEventCB: Wave ZvxValueId corrupted -- NULL "
                              "value or type descriptor.\n");
    // One wave delivers one value, so one is outstanding, and the time is reset so that the handle
    // starts as if new.
    valueId->pendingSlots = 1;
    valueId->lastTime = -1;
    if (request < 0 || request > 4)
        return zvxReportError(13, "zvxAppendDelayedWaveEventCB: Illegal callback request type %d.\n",
                              request);
    ZvxTriggerFn handler = nullptr;
    ZvxCallback* cb = cbPtr ? *cbPtr : nullptr;
    if (request != ZVX_REQUEST_NONE) {
        if (!cb) {
            cb = zvxuCreateCB(pack);
            if (!cb)
                return zvxLastErrorCode();
            cb->fn = reinterpret_cast<void*>(fn);
            cb->data = data;
            cb->request = request;
            if (cbPtr)
                *cbPtr = cb;
        } else if (cb->request != request || cb->fn != reinterpret_cast<void*>(fn) || cb->data != data) {
            zvxAssertFail("../../src/tkgui/zvx", __LINE__,
                          "request == cb->request && cb_func == cb->u.evfn && cb_data == cb->data");
        }
        handler = zvxuEventHandler;
        if (request == ZVX_REQUEST_DELTA)
            pack->deltaCount++;
        if (request == ZVX_REQUEST_POSTPONED)
            pack->postponedCount++;
    }
    // The wave writes at the start of the handle's buffer.
    return zvxiAddWaveEventCallback(pack->myipack, wave, handler, cb, valueId->buffer, &valueId->pendingSlots,
                                    delay, &valueId->lastTime);
}

int zvxAppendWaveEventCB(ZvxPackId* pack, ZvxObj* object, ZvxValueId* valueId, int request, ZvxEventFn fn,
                         void* data)
{
    if (!pack)
        return zvxReportError(3, "zvxAppendWaveEventCB: NULL argument: packId");
    if (!object)
        return zvxReportError(3, "zvxAppendWaveEventCB: NULL argument: obj");
    if (!valueId)
        return zvxReportError(3, "zvxAppendWaveEventCB: NULL argument: valueId");
    if (!valueId->valueDesc || !valueId->valueDesc->td)
        return zvxReportError(25,
                              "zvxAppendWaveEventCB: Wave ZvxValueId corrupted -- NULL value "
                              "or type descriptor.\n");
    if (request < 0 || request > 4)
        return zvxReportError(13, "zvxAppendWaveEventCB: Illegal callback request type %d.\n", request);
    // A path-expression element's wave is derived on demand, before it is read.
    if (ObjIsPathExpr(object) && zvxSymbolSeams()->pathExprRefresh)
        zvxSymbolSeams()->pathExprRefresh(object);
    ZvxTriggerFn handler = nullptr;
    ZvxCallback* cb = nullptr;
    if (request != ZVX_REQUEST_NONE) {
        // There is no record to pass in, so each call makes one, which all waves below the object
        // then share.
        cb = zvxuCreateCB(pack);
        if (!cb)
            return zvxLastErrorCode();
        cb->fn = reinterpret_cast<void*>(fn);
        cb->data = data;
        cb->request = request;
        handler = zvxuEventHandler;
        if (request == ZVX_REQUEST_DELTA)
            pack->deltaCount++;
        if (request == ZVX_REQUEST_POSTPONED)
            pack->postponedCount++;
    }
    // The NULL offset makes the walk start at the beginning of the value and count its waves from
    // zero.
    return zvxAddRecursiveWaveObjEventCB(pack, object, valueId, handler, cb, nullptr);
}

}  // extern "C"

// Runs the wave walk and turns its answer into 0 or 1. A caller that passes its own offset
// continues an earlier registration: the count of outstanding values keeps growing and the offset
// is left where the walk ended.
int zvxAddRecursiveWaveObjEventCB(ZvxPackId* pack, ZvxObj* object, ZvxValueId* valueId, ZvxTriggerFn handler,
                                  void* record, int64_t* offset)
{
    if (!pack || !object || !valueId)
        return 1;
    int64_t start = 0;
    if (!offset) {
        // A new registration from the start of the value: its waves are counted afresh.
        offset = &start;
        // The walk adds one for each wave, so the count must begin at 0 and not at the number of
        // slots that a new handle carries.
        valueId->pendingSlots = 0;
        valueId->lastTime = -1;
    }
    return walkWaveObj(pack, object, valueId, handler, static_cast<ZvxCallback*>(record), offset) ? 0 : 1;
}

extern "C" {

// Asks whether the symbol changes at exactly this time, using a temporary pack and handle. The
// answer is 0 both when there is no event and when the symbol cannot be read or registered.
int zvxuSymbolHasEventAt(ZvxObj* symbol, uint32_t timeLow, uint32_t timeHigh)
{
    int result = 0;
    ZvxPackId* pack = zvxPackCreate();
    if (!pack)
        return 0;
    // Captures nothing, so it converts to the plain function pointer the call expects; the result
    // travels through the data pointer. Calls with another reason let the scan go on, and the
    // first one with reason 3 settles the answer and stops it.
    auto onEvent = [](void* data, int reason) -> int {
        if (reason != 3)
            return ZVX_CONTINUE_SCAN;
        *static_cast<int*>(data) = 1;
        return ZVX_STOP_SCAN;
    };
    ZvxValueId* vid = zvxValueCreate(symbol);
    // The range begins and ends at the same time, and its deltas run from 0 to 0x7fffffff, so the
    // whole time step is covered.
    if (vid && zvxAddSignalEventCB(pack, symbol, vid, ZVX_REQUEST_IMMEDIATE, onEvent, &result) == 0)
        zvxReadDataOverRange(pack, timeLow, timeHigh, 0, timeLow, timeHigh, 0x7fffffff, nullptr, nullptr,
                             nullptr);
    // The pack goes first, because its registrations were given addresses inside the handle.
    zvxPackDestroy(pack);
    zvxValueDestroy(vid);
    return result;
}

}  // extern "C"

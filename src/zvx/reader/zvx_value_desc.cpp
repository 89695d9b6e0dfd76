// Value descriptors: construction, reference counts, distribution and gathering.
#include "zvx/reader/zvx_value_desc.h"

#include <cstring>

#include "types/type_desc.h"
#include "types/zvx_alloc.h"
#include "zvx/format/zvx_error.h"
#include "zvx/format/zvx_file.h"
#include "zvx/reader/zvx_slab.h"
#include "zvx/reader/zvx_symbol.h"

namespace {

// Gives a new descriptor its starting state, whichever allocator the block came from; a failed
// allocation passes through as NULL. The one reference belongs to the creator and is given back
// with ObjValueDescRelease. Later the archive numbers in `an` move between levels of the symbol
// tree: distributeValueDesc copies slices of a parent's numbers down to its children, and
// zvxValueDescGather builds a parent's numbers from those of its children.
ZvxValueDesc* fresh(void* block)
{
    auto* vd = static_cast<ZvxValueDesc*>(block);
    if (!vd)
        return nullptr;
    vd->kind = SINGLE_LOG;
    vd->refCount = 1;
    vd->index = -1;
    return vd;
}

}  // namespace

ZvxValueDesc* ObjValueDescCreate() { return fresh(zvxAlloc(sizeof(ZvxValueDesc))); }

ZvxValueDesc* ObjValueDescCreateCarved()
{
    void* block = zvxSlabAlloc(sizeof(ZvxValueDesc));
    // When the slab gives no block the heap is used. No mark is kept of which it was, because the
    // release asks zvxSlabOwns.
    return fresh(block ? block : zvxAlloc(sizeof(ZvxValueDesc)));
}

uint32_t* zvxCopyAnArray(const uint32_t* src, int32_t count)
{
    // NULL stands both for nothing to copy and for no memory, so a caller that must tell them
    // apart has to look at its own count.
    if (!src || count <= 0)
        return nullptr;
    auto* an = static_cast<uint32_t*>(zvxAlloc(sizeof(uint32_t) * static_cast<size_t>(count)));
    if (an)
        std::memcpy(an, src, sizeof(uint32_t) * static_cast<size_t>(count));
    return an;
}

uint32_t* zvxCopyAnArrayCarved(const uint32_t* src, int32_t count)
{
    if (!src || count <= 0)
        return nullptr;
    const size_t bytes = sizeof(uint32_t) * static_cast<size_t>(count);
    auto* an = static_cast<uint32_t*>(zvxSlabAlloc(bytes));
    // Falls back to the heap copy, so the result may come from either allocator and has to be
    // freed with zvxFreeAnArray.
    if (!an)
        return zvxCopyAnArray(src, count);
    std::memcpy(an, src, bytes);
    return an;
}

void zvxFreeAnArray(uint32_t* an)
{
    if (zvxSlabOwns(an))
        zvxSlabFree(an, 0);
    else
        zvxFree(an);
}

type_desc** zvxCopyLeafTypes(type_desc* const* src, int32_t count)
{
    if (!src || count <= 0)
        return nullptr;
    // Room is made for one entry more than count; the copy fills only the first count entries.
    auto* lt = static_cast<type_desc**>(zvxAlloc(sizeof(type_desc*) * (static_cast<size_t>(count) + 1)));
    if (lt)
        std::memcpy(lt, src, sizeof(type_desc*) * static_cast<size_t>(count));
    return lt;
}

void ObjValueDescRetain(ZvxValueDesc* vd)
{
    // A count of -1 marks a descriptor that is not counted. Retain, unref and release all leave it
    // alone.
    if (vd && vd->refCount != -1)
        ++vd->refCount;
}

int ObjValueDescUnref(ZvxValueDesc* vd)
{
    if (!vd)
        return 0;
    if (vd->refCount != -1)
        --vd->refCount;
    // The caller gets the count that is left and does the freeing itself. An uncounted descriptor
    // gives -1, so it is never taken for one whose last reference went.
    return vd->refCount;
}

void ObjValueDescFreeContents(ZvxValueDesc* vd)
{
    if (!vd)
        return;
    // Frees what the descriptor owns but not the descriptor. Each pointer is cleared after its
    // free, so the contents can be released again or refilled.
    zvxFreeAnArray(vd->an);
    vd->an = nullptr;
    zvxFree(vd->leafTypes);
    vd->leafTypes = nullptr;
    // The kind decides how u is read: only the per-slot form owns an array of channels, while the
    // single form just points at a channel that belongs to someone else.
    if (vd->kind == ZVX_VD_PER_SLOT) {
        zvxFree(vd->u.zvx_channels);
        vd->u.zvx_channels = nullptr;
    }
}

void ObjValueDescRelease(ZvxValueDesc** holder)
{
    if (!holder || !*holder)
        return;
    ZvxValueDesc* vd = *holder;
    if (vd->refCount == -1)
        return;
    // The holder is cleared only when the last reference goes. With a count of 2, the first
    // release lowers it to 1 and leaves *holder set; the second frees the descriptor and clears
    // the holder it was given.
    if (ObjValueDescUnref(vd) == 0) {
        ObjValueDescFreeContents(vd);
        // ObjValueDescCreateCarved may have used either allocator, so the owner is asked before
        // freeing.
        if (zvxSlabOwns(vd))
            zvxSlabFree(vd, sizeof(ZvxValueDesc));
        else
            zvxFree(vd);
        *holder = nullptr;
    }
}

int zvxTdValueSize(const type_desc* td)
{
    if (!td)
        return 0;
    switch (td->kind) {
    case TD_ARRAY:
    case TD_RECORD:
        // Scalared types are measured by their bit width, the others by their stored size. The
        // result is therefore not in one unit for all types.
        if (td_flag(td, TDF_SCALARED))
            return static_cast<int>(td_bit_width(td));
        return td->size;
    case TD_VL_SPARSE_ARRAY: return static_cast<int>(td_bit_width(td));
    case TD_NET: return static_cast<int>(td->width);
    case TD_VL_ENUM: {
        if (td_flag(td, TDF_SCALARED))
            return static_cast<int>(td_bit_width(td));
        auto* info = static_cast<const td_vl_enum_info*>(td->u.p);
        // An enum that is not scalared takes the size of its base type, and its own size only when
        // it has no base.
        if (info && info->base)
            return info->base->size;
        return td->size;
    }
    default: return td->size;
    }
}

// ---- Distribution -------------------------------------------------------------------------
namespace {

bool isTransactionKind(int kind)
{
    return kind == TD_TR_ATTR || kind == TD_TR_ATTR_PRV || kind == TD_TR_FIBER || kind == TD_TR_STREAM ||
           kind == TD_TR_STREAM_ARRAY;
}

bool packedLayout(const type_desc* td)
{
    // Needs the scalared flag and at least one of the other bits. Distribution then hands out the
    // numbers from the end of the array towards its start.
    return td_flag(td, TDF_SCALARED) && (td->flags & (TDF_PACKED | 0x10400000));
}

int32_t leafCount(const type_desc* td)
{
    int64_t n = td ? td_leaf_count(td) : 0;
    // Clamped to 0 to INT32_MAX so that the count fits the 32-bit slot fields; a null type counts
    // as 0.
    return n < 0 ? 0 : (n > INT32_MAX ? INT32_MAX : static_cast<int32_t>(n));
}

int distributeError(ZvxObj* sym, int code)
{
    // Code 1 is a child without a descriptor, 2 an array, net or access overrun, 3 a record
    // overrun and 4 an untagged union member that is too large. The result is still 1, and
    // children served before the failure keep their slices.
    zvxReportError(4, "Internal error %d in distributeValueDesc for symbol %s", code,
                   sym->name ? sym->name : "<unnamed>");
    return 1;
}

// Gives a child `count` numbers starting at `pos` of the parent's descriptor.
void assignSlice(ZvxValueDesc* pvd, ZvxValueDesc* cvd, int64_t pos, int32_t count)
{
    // A child is served once: repeating the distribution does not replace numbers it already has.
    if (cvd->vdFlags & ZVX_VD_ASSIGNED)
        return;
    zvxFreeAnArray(cvd->an);
    // A slice that leaves the parent's range gives no numbers and 0 slots. With 8 parent slots,
    // position 6 and count 2 are copied, while position 7 and count 2 are not.
    cvd->an =
        count > 0 && pos >= 0 && pos + count <= pvd->slots ? zvxCopyAnArray(pvd->an + pos, count) : nullptr;
    cvd->slots = cvd->an ? count : 0;
    // The owned channel array has to be freed before kind and u are overwritten, since afterwards
    // nothing would tell that it existed.
    if (cvd->kind == ZVX_VD_PER_SLOT)
        zvxFree(cvd->u.zvx_channels);
    cvd->kind = SINGLE_LOG;
    cvd->u.zvx_channel = pvd->u.zvx_channel;
    cvd->vdFlags |= ZVX_VD_ASSIGNED;
}

void distributeFurther(ZvxObj* child)
{
    ZvxValueDesc* vd = ObjAsValue(child) ? static_cast<ZvxValueObj*>(child)->valueDesc : nullptr;
    // Goes down only where the child has a composite type and children of its own; this and
    // distributeValueDesc call each other until the leaves are reached.
    if (vd && vd->td && td_is_composite(vd->td) && ObjFirstChildRaw(child))
        distributeValueDesc(child);
}

bool distributable(const ZvxObj* sym, const type_desc* td)
{
    switch (td->kind) {
    case TD_ARRAY:
    case TD_RECORD:
    case TD_INTERFACE:
    case TD_REF:
    case TD_VL_SPARSE_ARRAY:
    case TD_IREF: break;
    case TD_NET:
        // A net is divided only when it carries a packed range.
        if (!td_flag(td, TDF_PACKED_RANGE))
            return false;
        break;
    case TD_ACCESS:
        if (td_is_c_type(td))
            return false;
        break;
    default:
        if (!isTransactionKind(td->kind))
            return false;
    }
    // Symbols of these kinds are divided only when their type is an array.
    if ((sym->kind == 62 || sym->kind == 2106 || sym->kind == 2108) && td->kind != TD_ARRAY)
        return false;
    return true;
}

}  // namespace

int distributeValueDesc(ZvxObj* sym)
{
    auto* c = ObjAsCompound(sym);
    if (!c || ObjIsVirtual(sym))
        return 0;
    ZvxValueDesc* vd = c->valueDesc;
    if (!vd || !vd->td)
        return 0;
    // Word children take the place of ordinary ones: each gets one number, in word order, and the
    // function returns without looking at the child list.
    if (c->wordChildren) {
        type_desc* td = vd->td;
        // Rounds up to whole 32-bit words: 70 bits give (70 + 31) / 32 = 3.
        uint32_t words = (td_bit_width(td) + 31) / 32;
        for (uint32_t w = 0; w < words; ++w) {
            ZvxObj* wc = c->wordChildren[w];
            ZvxValueDesc* wvd = wc ? static_cast<ZvxValueObj*>(wc)->valueDesc : nullptr;
            if (!wvd)
                continue;
            if (!(wvd->vdFlags & ZVX_VD_ASSIGNED))
                assignSlice(vd, wvd, w, 1);
            // The word's own type list is replaced by the single parent entry that belongs to it.
            // The slot test keeps the index inside the parent's list.
            if (wvd->leafTypes && vd->leafTypes && static_cast<int32_t>(w) < vd->slots) {
                zvxFree(wvd->leafTypes);
                type_desc* lt[1] = {vd->leafTypes[w]};
                wvd->leafTypes = zvxCopyLeafTypes(lt, 1);
            }
        }
        return 1;
    }
    ZvxObj* first = ObjFirstChildRaw(sym);
    if (!first)
        return 0;
    type_desc* td = vd->td;
    bool aggregate = td->kind == TD_ARRAY || td->kind == TD_RECORD || td->kind == TD_VL_SPARSE_ARRAY ||
                     isTransactionKind(td->kind);
    if (aggregate && VL_IS_PACKED_VREG(td) && !packedLayout(td))
        return 0;
    // Without numbers of its own the parent has nothing to hand down.
    if (!vd->an)
        return 0;
    if (!distributable(sym, td))
        return 0;
    // assignSlice hands down one common channel, which a per-slot parent does not have.
    if (vd->kind == ZVX_VD_PER_SLOT)
        return 0;

    switch (td->kind) {
    case TD_ARRAY: {
        // The elements of a dynamic array come and go during the run, so they have no fixed places
        // among the numbers.
        if (td_is_dynamic_array(td))
            return 0;
        type_desc* elem = td->u.elem;
        int32_t per = leafCount(elem);
        bool downward = packedLayout(td) && (td_kind_props(td->kind) & TDP_ELEMENT);
        int64_t count = td_range_count(td);
        // With four elements of one number each, the downward order starts at (4 - 1) * 1 = 3 and
        // ends at 0; the upward order runs from 0 to 3.
        int64_t pos = downward ? (count - 1) * per : 0;
        int64_t used = 0;
        int64_t i = 0;
        for (ZvxObj* ch = first; ch; ch = ch->next, ++i) {
            ZvxValueDesc* cvd = ObjAsValue(ch) ? static_cast<ZvxValueObj*>(ch)->valueDesc : nullptr;
            if (!cvd)
                return distributeError(sym, 1);
            type_desc* et = elem;
            // Here the elements may differ in type, so the child takes the type found at its own
            // position. This must come before the count below, which uses the child's type.
            if (sym->subKind == 271 && vd->leafTypes && elem && !(td_kind_props(elem->kind) & TDP_ELEMENT) &&
                pos >= 0 && pos < vd->slots && vd->leafTypes[pos]) {
                et = vd->leafTypes[pos];
                cvd->td = et;
            }
            int32_t n = leafCount(cvd->td ? cvd->td : et);
            // The total is checked instead of the position, because pos falls in the downward
            // order and would not show an overrun at the end.
            used += n;
            if (used > vd->slots)
                return distributeError(sym, 2);
            assignSlice(vd, cvd, pos, n);
            distributeFurther(ch);
            pos += downward ? -n : n;
        }
        return 1;
    }
    case TD_NET:
    case TD_VL_SPARSE_ARRAY: {
        if (td_is_dynamic_array(td))
            return 0;
        ZvxValueDesc* fvd = ObjAsValue(first) ? static_cast<ZvxValueObj*>(first)->valueDesc : nullptr;
        // All children take the count of the first one, unlike the array case, where each is
        // counted by its own type.
        int32_t per = fvd ? leafCount(fvd->td) : 1;
        bool downward = packedLayout(td);
        int64_t pos = 0;
        // With high 7, low 0 and one number per child the start is 7. A type of size zero starts
        // at -per, which the range test below refuses at the first child.
        if (downward)
            pos = zvxTdValueSize(td) == 0 ? -per : (int64_t{td->high.i} - td->low.i) * per;
        for (ZvxObj* ch = first; ch; ch = ch->next) {
            ZvxValueDesc* cvd = ObjAsValue(ch) ? static_cast<ZvxValueObj*>(ch)->valueDesc : nullptr;
            if (!cvd)
                return distributeError(sym, 1);
            if (pos < 0 || pos + per > vd->slots)
                return distributeError(sym, 2);
            assignSlice(vd, cvd, pos, per);
            distributeFurther(ch);
            pos += downward ? -per : per;
        }
        return 1;
    }
    case TD_ACCESS: {
        // Only the first child, the object pointed to, is served, and its slice begins at 0. If
        // its type is none of those tested below, nothing is assigned and the result is still 1.
        ZvxValueDesc* cvd = ObjAsValue(first) ? static_cast<ZvxValueObj*>(first)->valueDesc : nullptr;
        type_desc* ct = cvd ? cvd->td : nullptr;
        if (ct &&
            ((ct->kind == TD_ACCESS && !td_is_c_type(ct)) || ct->kind == TD_ARRAY || ct->kind == TD_RECORD)) {
            int32_t n = leafCount(ct);
            if (n > vd->slots)
                return distributeError(sym, 2);
            assignSlice(vd, cvd, 0, n);
            distributeFurther(first);
        }
        return 1;
    }
    default: {
        // Members of an untagged union share their storage, so each starts at 0. Members with 2
        // and 3 numbers lie at 0 and 2 in a record, which needs 5 slots; in an untagged union both
        // lie at 0 and 3 slots are enough.
        bool untagged = td_is_untagged_union(td) != 0;
        int64_t pos = 0;
        for (ZvxObj* ch = first; ch; ch = ch->next) {
            // Skipped children do not move the position, so the next member follows the last one
            // served.
            if (ch->flags & 0x820000)
                continue;
            ZvxValueDesc* cvd = ObjAsValue(ch) ? static_cast<ZvxValueObj*>(ch)->valueDesc : nullptr;
            if (!cvd)
                return distributeError(sym, 1);
            int32_t n = leafCount(cvd->td);
            int64_t at = untagged ? 0 : pos;
            if (at + n > vd->slots)
                return distributeError(sym, untagged ? 4 : 3);
            assignSlice(vd, cvd, at, n);
            distributeFurther(ch);
            if (!untagged)
                pos += n;
        }
        return 1;
    }
    }
}

// ---- Gathering ------------------------------------------------------------------------------
int zvxChildChannelsCheck(ZvxObj* sym, int requireLogged, int* missing, int* mixed)
{
    // Holds the channel of the last child that had a single one. The missing and mixed results are
    // only ever set to 1 here, so the caller has to clear them first.
    ZvxChannel* seen = nullptr;
    bool any = false;
    for (ZvxObj* ch = ObjFirstChildRaw(sym); ch; ch = ch->next) {
        ZvxObj* real = ObjResolveLink(ch);
        ZvxValueDesc* cvd = ObjGetValueDesc(real);
        if (!cvd)
            return 0;
        // A per-slot child makes the parent mixed at once; its separate channels are not looked
        // at.
        if (cvd->kind == ZVX_VD_PER_SLOT) {
            if (mixed)
                *mixed = 1;
            continue;
        }
        if (!cvd->u.zvx_channel) {
            // Without requireLogged a child with no channel is only noted. With it, the check
            // fails when the child is virtual or its file has mode 3, and otherwise passes over
            // the child.
            if (!requireLogged) {
                if (missing)
                    *missing = 1;
            } else if (ObjIsVirtual(real) || (ObjReaderFile(real) && ObjReaderFile(real)->mode == 3)) {
                return 0;
            }
            continue;
        }
        // Channels A, A, B set mixed at the third child. The `any` flag keeps the first channel
        // from being compared with the null start value.
        if (any && cvd->u.zvx_channel != seen && mixed)
            *mixed = 1;
        seen = cvd->u.zvx_channel;
        any = true;
    }
    return 1;
}

int zvxValueDescGather(ZvxObj* sym, int requireLogged)
{
    auto* c = ObjAsCompound(sym);
    ZvxValueDesc* vd = c ? c->valueDesc : nullptr;
    ZvxObj* first = ObjFirstChildRaw(sym);
    if (!vd || !vd->td || !first)
        return 0;
    switch (vd->td->kind) {
    case TD_ARRAY:
    case TD_RECORD:
    case TD_NET:
    case TD_INTERFACE:
    case TD_REF:
    case TD_VL_SPARSE_ARRAY:
    case TD_IREF: break;
    default:
        if (!isTransactionKind(vd->td->kind))
            return 0;
    }
    // Numbers that are already there are kept, so gathering twice does no work.
    if (vd->an)
        return 1;
    int missing = 0, mixed = 0;
    if (!zvxChildChannelsCheck(sym, requireLogged, &missing, &mixed))
        return 0;
    // Success without numbers: `an` stays null, so a later call can gather once the children have
    // their channels.
    if (missing)
        return 1;
    // The room comes from the parent's type, not from the sum over the children; the loop below
    // checks that they fit.
    int32_t total = leafCount(vd->td);
    if (total <= 0)
        return 1;
    vd->an = static_cast<uint32_t*>(zvxAlloc(sizeof(uint32_t) * static_cast<size_t>(total)));
    if (!vd->an)
        return 0;
    vd->slots = total;
    // Children on different channels need one channel per number; otherwise one channel serves the
    // whole descriptor.
    if (mixed) {
        vd->kind = ZVX_VD_PER_SLOT;
        vd->u.zvx_channels =
            static_cast<ZvxChannel**>(zvxAlloc(sizeof(ZvxChannel*) * static_cast<size_t>(total)));
        if (!vd->u.zvx_channels)
            return 0;
    } else {
        vd->kind = SINGLE_LOG;
        vd->u.zvx_channel = nullptr;
    }
    int32_t at = 0;
    bool firstChild = true;
    for (ZvxObj* ch = first; ch; ch = ch->next) {
        ZvxObj* real = ObjResolveLink(ch);
        ZvxValueDesc* cvd = ObjGetValueDesc(real);
        if (!cvd) {
            zvxReportError(4, "%s(%d) Internal assertion: childvd != NULL", __FILE__, __LINE__);
            return 0;
        }
        // A child without slots still takes the places its type needs, so that the children after
        // it keep their positions.
        int32_t n = cvd->slots ? cvd->slots : leafCount(cvd->td);
        if (at + n > vd->slots)
            return 0;
        // Missing numbers become 0: a child with no numbers and a type of two leaves adds two
        // zeros.
        for (int32_t k = 0; k < n; ++k)
            vd->an[at + k] = cvd->an && k < cvd->slots ? cvd->an[k] : 0;
        if (vd->kind == SINGLE_LOG) {
            if (firstChild) {
                // A per-slot child would have set mixed, so this only guards the agreement with
                // zvxChildChannelsCheck.
                if (cvd->kind != SINGLE_LOG) {
                    zvxReportError(4, "%s(%d) Internal assertion: childvd->kind == SINGLE_LOG", __FILE__,
                                   __LINE__);
                    return 0;
                }
                vd->u.zvx_channel = cvd->u.zvx_channel;
            }
        } else {
            // A child with one channel repeats it for each of its numbers, and a per-slot child is
            // copied entry by entry, with null past its slots. Two numbers on channel A followed
            // by one on B give A, A, B.
            for (int32_t k = 0; k < n; ++k)
                vd->u.zvx_channels[at + k] =
                    cvd->kind == ZVX_VD_PER_SLOT
                        ? (cvd->u.zvx_channels && k < cvd->slots ? cvd->u.zvx_channels[k] : nullptr)
                        : cvd->u.zvx_channel;
        }
        firstChild = false;
        at += n;
    }
    return 1;
}

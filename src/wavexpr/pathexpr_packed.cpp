// Packed children of a path-expression element: the bits or members of a packed value,
// made on first use and filled from the parent's events.
#include <cinttypes>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "base/dstr.h"
#include "types/type_desc.h"
#include "types/zvx_alloc.h"
#include "wavexpr/pathexpr_model.h"
#include "wavexpr/pathexpr_trace.h"
#include "wavexpr/pathexpr_wave_internal.h"
#include "zvx/format/zvx_error.h"
#include "zvx/format/zvx_file.h"
#include "zvx/reader/zvx_api.h"
#include "zvx/reader/zvx_pack.h"
#include "zvx/reader/zvx_lookup.h"
#include "zvx/reader/zvx_path.h"
#include "zvx/reader/zvx_stream.h"
#include "zvx/reader/zvx_sym_seams.h"
#include "zvx/reader/zvx_symbol.h"
#include "zvx/reader/zvx_value_desc.h"

using namespace pathexpr_wave_detail;

// ---- Packed children ----------------------------------------------------------------------------
namespace {

// Mutually recursive with updatePackedOneEvent: the slice cut for this child becomes the whole
// value from which its own children are cut, so member offsets stay relative to the direct parent
// at every level.
void appendPacked(ZvxObj* child, int64_t time, int32_t delta, const uint32_t* bits, int32_t bytes,
                  uint32_t flags, int depth)
{
    ZvxWave* w = pathexpr_wave(child);
    // A child without a wave ends the descent here, so nothing below it is filled either.
    if (!w)
        return;
    // Null bits are written with a byte count of 0, which still records an event at this time. A
    // failed write is reported and skips this child's subtree, but the caller's loop goes on with
    // the siblings.
    if (putBytes(w, time, delta, bits, bits ? bytes : 0, flags, nullptr) != 0) {
        printLibraryError();
        return;
    }
    // The raw child list is read so that filling never expands anything. A child opened later
    // catches up by replaying its own wave in pathexpr_packed_children_of.
    if (ObjFirstChildRaw(child))
        updatePackedOneEvent(child, time, delta, bits, flags, depth + 1);
}

}  // namespace

namespace pathexpr_wave_detail {

void updatePackedOneEvent(ZvxObj* element, int64_t time, int32_t delta, const void* value, uint32_t flags,
                          int depth)
{
    const type_desc* type = ObjGetTypeDesc(element);
    // The depth limit bounds the recursion through nested packed types.
    if (!type || depth > 64)
        return;
    if (type->kind == TD_ARRAY || type->kind == TD_VL_ENUM)
        return;
    const bool fourState = !td_is_two_state(type);
    const uint32_t width = packedWidth(type);
    const auto* v = static_cast<const uint32_t*>(value);
    if (type->kind == TD_RECORD) {
        const uint32_t n = td_member_count(type);
        for (ZvxObj* c = ObjFirstChildRaw(element); c; c = c->next) {
            // The member's position comes from the type, by name.
            const td_member* m = nullptr;
            // Children cannot be matched to members by position, because hidden, unnamed and
            // untyped members get no child. The first member with the same name wins.
            for (uint32_t i = 0; type->u.members && i < n && !m; ++i)
                if (type->u.members[i].name && c->name && std::strcmp(type->u.members[i].name, c->name) == 0)
                    m = &type->u.members[i];
            if (!m)
                continue;
            const uint32_t cw = packedWidth(m->type);
            const uint32_t words = (cw + 31) / 32;
            // Four-state values need twice the words: a 40-bit member takes 2 words, so 4 words
            // (16 bytes) here, against 8 bytes when two-state. A zero width still gets one word,
            // which keeps the buffer non-empty.
            std::vector<uint32_t> buf((fourState ? 2 : 1) * static_cast<size_t>(words ? words : 1));
            const uint32_t offset = m->offset < 0 ? 0 : static_cast<uint32_t>(m->offset);
            if (v)
                cutBits(v, width, offset, cw, fourState, buf.data());
            appendPacked(c, time, delta, v ? buf.data() : nullptr, static_cast<int32_t>(buf.size() * 4),
                         flags, depth);
        }
        return;
    }
    if (type->kind == TD_REG || type->kind == TD_BIT || pathexpr_is_packed_aggregate(type)) {
        // Children are linked leftmost index first, so the offset counts down from width - 1. For
        // [7:0], child [7] is cut at offset 7 and child [0] at offset 0.
        uint32_t bit = width;
        for (ZvxObj* c = ObjFirstChildRaw(element); c && bit > 0; c = c->next) {
            --bit;
            uint32_t one[2] = {0, 0};
            if (v)
                cutBits(v, width, bit, 1, fourState, one);
            appendPacked(c, time, delta, v ? one : nullptr, fourState ? 8 : 4, flags, depth);
        }
        return;
    }
    pathexpr_trace("Unhandled type in pathexpr_update_packed_children_one_event(): parent=%s, kind=%d\n",
                   pathOf(element).c_str(), type->kind);
}

}  // namespace pathexpr_wave_detail

ZvxObj* pathexpr_packed_children_of(ZvxObj* element)
{
    PathexprData* d = pathexpr_data(element);
    if (!d)
        return nullptr;
    // Children already linked are returned as they are, without another replay.
    if (ZvxObj* first = ObjFirstChildRaw(element))
        return first;
    if (d->packedBuilt)
        return nullptr;
    // Set before the type check, so an element that cannot be expanded is tried and traced once,
    // and later calls return NULL early.
    d->packedBuilt = true;
    pathexpr_trace("Expanding Packed Item: %s\n", pathOf(element).c_str());
    type_desc* type = ObjGetTypeDesc(element);
    if (!pathexpr_is_packed_aggregate(type)) {
        pathexpr_trace("pathexpr_packed_children_of() called with unpacked parent: %s\n",
                       pathOf(element).c_str());
        return nullptr;
    }
    ZvxStream* stream = pathexpr_stream_of(element);
    auto make = [&](const char* name, type_desc* ct, int32_t bitOffset) {
        ZvxObj* c = pathexpr_new_element(element, nullptr, name, ct);
        if (!c)
            return;
        // The child's wave joins the head's stream. With no stream it stays null, and appendPacked
        // then skips the child.
        ObjPathExprExt(c)->wave = stream ? zvxiStreamAddWave(stream, ct) : nullptr;
        if (ZvxValueDesc* vd = ObjGetValueDesc(c))
            vd->bitOffset = bitOffset;
        pathexpr_link_child(element, c);
    };
    if (type->kind == TD_ARRAY) {
        pathexpr_trace("  Object is an array [%d:%d] of (kind=%d).\n", type->left.i, type->right.i,
                       type->u.elem ? type->u.elem->kind : -1);
    } else if (type->kind == TD_RECORD) {
        const uint32_t n = td_member_count(type);
        pathexpr_trace("  Object is a record with %d fields.\n", static_cast<int>(n));
        for (uint32_t i = 0; type->u.members && i < n; ++i) {
            const td_member& m = type->u.members[i];
            if (td_member_is_visible(&m) && m.name && m.type)
                make(m.name, m.type, m.offset);
        }
    } else if (type->kind == TD_REG || type->kind == TD_BIT) {
        pathexpr_trace("  Object is a REG/BIT type object (kind=%d).\n", type->kind);
        // The bit type keeps the parent's two-state or four-state nature, matching the 4 or 8
        // bytes written per bit.
        type_desc* bitType = td_is_two_state(type) ? td_builtin_bit_scalar() : td_builtin_reg_scalar();
        const uint32_t width = packedWidth(type);
        const int step = type->dir < 0 ? -1 : 1;
        int64_t index = type->left.i;
        // With left 7, width 4 and a negative dir, the names run [7], [6], [5], [4] with bit
        // offsets 3, 2, 1, 0.
        for (uint32_t i = 0; i < width; ++i, index += step) {
            const std::string name = "[" + std::to_string(index) + "]";
            make(name.c_str(), bitType, static_cast<int32_t>(width - 1 - i));
        }
    } else {
        pathexpr_trace("Unhandled case in pathexpr_packed_children_of(): %d\n", type->kind);
        return nullptr;
    }
    // Replays the parent's past events into the new children, which must be linked by now because
    // the fill walks the child list.
    if (ZvxWave* w = pathexpr_wave(element)) {
        for (const ZvxStreamEvent* e = w->stream->events; e; e = e->next) {
            // The stream is shared by the elements under the head, so events of other waves,
            // including those just written for the children, are passed over.
            if (e->wave != w->number)
                continue;
            // Only an owned event is read through its pointer; any other reaches the children as
            // an event without a value.
            const void* value = (e->flags & ZVX_EV_OWNED) ? e->value.p : nullptr;
            updatePackedOneEvent(element, e->time, e->delta, value, e->flags & ZVX_EV_KEPT, 0);
        }
    }
    return ObjFirstChildRaw(element);
}

// Change tracking, lazy refresh and the older encodings.
#include "coverage/covrex_changes.h"

#include <cstring>
#include <vector>

#include "coverage/covrex_attr.h"
#include "coverage/covrex_db.h"
#include "coverage/covrex_items.h"
#include "coverage/covrex_mem.h"
#include "coverage/covrex_ops.h"
#include "coverage/covrex_scope.h"
#include "coverage/covrex_summary.h"
#include "coverage/covrex_typecov.h"
#include "coverage/covrex_util.h"

namespace {

/// Adding "#TAINTED#" is itself a change: while it is added, marking returns at once.
bool gTainting = false;
/// Change tracking, off until a program switches it on (it changes file bytes: the
/// modified-since-simulation mark and the refreshed summary).
bool gTracking = false;

int maskBits(const covrexTestMask* m) { return m->bitcount >= 0 ? m->bitcount : m->bytecount * 8; }

// A null mask stands for no filter, so it differs only while a non-empty mask is saved. With
// nothing saved, a mask that is given differs even if it holds no bits.
bool maskDiffers(const covrexChangeState* st, const covrexTestMask* mask)
{
    if (!mask)
        return st->savedMaskBits > 0;
    int bits = maskBits(mask);
    if (st->savedMaskBits <= 0 && !st->savedMask)
        return true;
    if (bits != st->savedMaskBits)
        return true;
    // Rounds up to whole bytes, so 12 bits compare 2 bytes. The unused high bits of the last byte
    // take part too; a stray bit there costs only an extra invalidation.
    size_t bytes = static_cast<size_t>((bits + 7) / 8);
    return bytes && (!mask->bytes || !st->savedMask || std::memcmp(mask->bytes, st->savedMask, bytes) != 0);
}

void invalidate(covrexScope* s)
{
    // An explicit work list replaces recursion, so a deeply nested scope tree cannot exhaust the
    // call stack. Visiting order does not matter, since each scope is simply stamped.
    std::vector<covrexScope*> work{s};
    while (!work.empty()) {
        covrexScope* cur = work.back();
        work.pop_back();
        // Scopes without the full record have no cache to stamp, but their children are still
        // walked.
        if (covrexFullScope* f = covrexi_full(cur))
            f->cachedCoverage = -2.0;
        covrexi_for_each_child(
            cur,
            [](covrexScope* child, void* data) {
                static_cast<std::vector<covrexScope*>*>(data)->push_back(child);
            },
            &work);
    }
}

}  // namespace

covrexChangeState* covrexi_change_state(covrexT db)
{
    // No field is set here, so the starting values are those covrexi_alloc delivers; the code
    // using the state reads zero as clean and nothing saved.
    if (!db->changeState)
        db->changeState = covrexi_alloc(db, sizeof(covrexChangeState));
    return static_cast<covrexChangeState*>(db->changeState);
}

namespace {

/// Files the name of the covergroup that scope lies in (if any) in the handle's index of
/// changed covergroups.
void noteChangedCovergroup(covrexT db, covrexChangeState* st, covrexScope* scope)
{
    // The walk starts at the scope itself, so a changed covergroup files its own name.
    covrexScope* cg = scope;
    while (cg && cg->type != COVREX_COVERGROUP)
        cg = cg->parent;
    if (!cg || cg == st->lastChangedCovergroup || !cg->name)
        return;
    st->lastChangedCovergroup = cg;
    if (!db->changedCovergroups)
        db->changedCovergroups = covrexi_name_table_new(64);
    // Entries are keyed by name, so covergroups sharing a name share one entry. The copy serves as
    // key and value and keeps the index independent of the scope's own string.
    if (!covrexi_name_table_find(db->changedCovergroups, cg->name)) {
        char* copy = covrexi_strdup(db, cg->name);
        covrexi_name_table_add(db->changedCovergroups, copy, copy);
    }
}

}  // namespace

int covrexi_mark_modified(covrexT db, covrexObjT obj, int level)
{
    if (gTainting || !covrexi_handle_ok(db))
        return 0;
    if (db->mode == COVREX_MODE_IN_MEMORY && !db->loaded)
        covrexi_ensure_loaded(db);
    covrexChangeState* st = covrexi_change_state(db);
    if (!db->suppressModified) {
        db->summaryOutOfDate = 1;
        st->scopeCacheDirty = 1;
        // Level 0 stores 2 and any other level stores 1. A stored 2 is not lowered again until a
        // refresh clears it: levels 1, 0, 1 in turn leave 1, 2, 2.
        if (st->typeCoverageDirty == 0 || st->typeCoverageDirty == 1)
            st->typeCoverageDirty = level ? 1 : 2;
    }
    // Tainting does not depend on suppressModified, so a suppressed change still marks its design
    // unit. It needs a scope object and a database that has a path.
    if (obj && db->path && !st->noTaint && covrex_ObjKind(db, obj) == 2) {
        auto* scope = static_cast<covrexScope*>(obj);
        if (!covrexi_is_du_type(scope->type)) {
            if (covrexScope* du = covrexi_scope_design_unit(db, scope)) {
                // Saved rather than assumed to be 0, because the caller may already be
                // suppressing; the taint attribute must not count as a modification of its own.
                uint8_t savedSuppress = db->suppressModified;
                db->suppressModified = 1;
                gTainting = true;
                covrexi_attr_set_int(db, du, -1, "#TAINTED#", 1);
                gTainting = false;
                db->suppressModified = savedSuppress;
            }
        }
    }
    if (obj && covrex_ObjKind(db, obj) == 2)
        noteChangedCovergroup(db, st, static_cast<covrexScope*>(obj));
    if (!db->suppressModified) {
        db->isModified = 1;
        db->modifiedSinceSim = 1;
    }
    return 0;
}

void covrexi_set_modified(covrexT db)
{
    if (covrexi_handle_ok(db))
        covrexi_change_state(db)->scopeCacheDirty = 1;
}

int covrexi_refresh_summary(covrexT db, const covrexTestMask* mask, int what)
{
    if (!covrexi_handle_ok(db))
        return -1;
    covrexChangeState* st = covrexi_change_state(db);
    bool summaryDue = (what & 1) && db->summaryOutOfDate;
    // A due summary also brings stale type coverage up to date, and does so first. Outside
    // in-memory mode the type coverage is not recomputed and its level stays set.
    if (summaryDue || ((what & 2) && st->typeCoverageDirty)) {
        if (db->mode == COVREX_MODE_IN_MEMORY) {
            if (st->typeCoverageDirty)
                covrexi_recompute_type_coverage(db);
            st->typeCoverageDirty = 0;
        }
        if (summaryDue) {
            int rc = covrexi_compute_db_summary(db);
            // On failure summaryOutOfDate stays set, so the next call tries again; the per-scope
            // step below is skipped for this call.
            if (rc != 0)
                return rc;
            db->summaryOutOfDate = 0;
        }
    }
    if (what & 4) {
        bool differs = maskDiffers(st, mask);
        // Cached values hold for one mask only, so a different mask discards them even when no
        // data changed.
        if (st->scopeCacheDirty || differs) {
            covrexi_invalidate_scope_cache(db, nullptr);
            st->scopeCacheDirty = 0;
        }
        if (differs) {
            // The size is derived from savedMaskBits, so the block must be freed before that count
            // is reset or replaced.
            if (st->savedMask)
                covrexi_free_sized(db, st->savedMask, static_cast<size_t>((st->savedMaskBits + 7) / 8));
            st->savedMask = nullptr;
            st->savedMaskBits = 0;
            if (mask) {
                int bits = maskBits(mask);
                size_t bytes = static_cast<size_t>(bits > 0 ? (bits + 7) / 8 : 0);
                st->savedMaskBits = bits > 0 ? bits : 0;
                if (bytes && mask->bytes) {
                    st->savedMask = static_cast<uint8_t*>(covrexi_alloc(db, bytes));
                    std::memcpy(st->savedMask, mask->bytes, bytes);
                }
            }
            st->indexReset = -1;
        }
    }
    return 0;
}

void covrexi_invalidate_scope_cache(covrexT db, covrexScope* scope)
{
    if (!covrexi_handle_ok(db))
        return;
    if (scope) {
        invalidate(scope);
        return;
    }
    for (covrexScope* s = db->firstTop; s; s = s->next)
        invalidate(s);
}

void covrexi_ensure_vector(covrexT db, void** slot, int32_t length)
{
    // This test must precede any read through *slot, because a key there would be taken for a
    // pointer to a length.
    if (!slot || length <= 0 || (db->hasPerTestData && db->outputForm != 2))
        return;
    int32_t have = 0;
    if (*slot)
        std::memcpy(&have, *slot, sizeof have);
    if (*slot && have >= length)
        return;
    // Growing a 4-byte store to 10 allocates 14 bytes: the length 10, the 4 old bytes, then 6
    // bytes as covrexi_alloc delivers them.
    auto* block = static_cast<uint8_t*>(covrexi_alloc(db, sizeof(int32_t) + static_cast<size_t>(length)));
    std::memcpy(block, &length, sizeof length);
    if (*slot && have > 0)
        std::memcpy(block + sizeof(int32_t), static_cast<uint8_t*>(*slot) + sizeof(int32_t),
                    static_cast<size_t>(have));
    *slot = block;  // the old store stays in the pool
}

uint64_t covrexi_map_old_scope_type(uint64_t type)
{
    if (type == 0x80000000u)
        return COVREX_GROUP;
    // The constant is built in 64 bits because shifting a 32-bit one by 32 is undefined.
    if (type == (uint64_t{1} << 32))
        return COVREX_TRANSITION;
    return type;
}

uint32_t covrexi_map_old_scope_flags(uint64_t type, uint32_t flags)
{
    return covrexi_scope_flags_from_old(type, flags);
}

void covrexi_convert_old_cover_flags(uint32_t* flags, uint32_t typeLow, uint32_t typeHigh)
{
    // The high word is widened before the shift, so high 1 and low 0 give 0x100000000. A null
    // flags pointer is ignored.
    if (flags)
        *flags = covrexi_cover_flags_from_old((uint64_t{typeHigh} << 32) | typeLow, *flags);
}

uint64_t covrexi_cvg_bin_kind_to_type(uint32_t kind) { return covrexi_map_old_cover_flags(kind); }

uint32_t covrexi_cover_type_to_cvg_bin_kind(uint64_t type)
{
    // The bits combine: CVGBIN with IGNOREBIN gives 1 | 4 = 5. Other type bits are dropped, so a
    // type with none of the four gives 0.
    return (type & COVREX_CVGBIN ? 1u : 0u) | (type & COVREX_ILLEGALBIN ? 2u : 0u) |
           (type & COVREX_IGNOREBIN ? 4u : 0u) | (type & COVREX_DEFAULTBIN ? 8u : 0u);
}

// Only stores the switch. The marking and refreshing functions above do not consult it, so a
// caller that depends on it must ask covrexi_change_tracking_on.
void covrexi_change_tracking_install() { gTracking = true; }

void covrexi_change_tracking_uninstall() { gTracking = false; }

bool covrexi_change_tracking_on() { return gTracking; }

// Change tracking and lazy refresh of what is derived from a database: every change
// marks the summary, the covergroup type coverage and the per-scope cached coverage stale
// and taints the design unit a changed scope belongs to ("#TAINTED#" = 1, never written
// to a file); every report refreshes what it needs first. Also the conversions of the
// older scope-type, scope-flag, cover-flag and covergroup-bin-kind encodings.
//
// Tracking is a switch of the library, off unless a program turns it on: while it is off
// a change only marks the database modified and every report recomputes its figures.
#pragma once

#include <cstdint>

#include "coverage/covrex.h"

struct covrexScope;

/// Per-handle tracking state (made on first use).
struct covrexChangeState {
    int32_t typeCoverageDirty;  ///< 0 clean, 1 or 2 stale (the level)
    uint8_t scopeCacheDirty;
    uint8_t noTaint;                     ///< changes add no "#TAINTED#"
    uint8_t* savedMask;                  ///< test mask the cached values were computed for
    int32_t savedMaskBits;               ///< 0: none
    int32_t indexReset;                  ///< -1 after the saved mask changed
    covrexScope* lastChangedCovergroup;  ///< the covergroup noted last (repeats skip the table)
};
covrexChangeState* covrexi_change_state(covrexT db);

/// Records a change of the database or of one object (level flag: 1 for a change of the
/// lowest level). Returns 0.
int covrexi_mark_modified(covrexT db, covrexObjT obj, int level);
/// Marks only the per-scope cached values stale.
void covrexi_set_modified(covrexT db);
/// Brings derived data up to date: what bit 1 the summary, 2 the type coverage, 4 the
/// per-scope cached values for mask (its bit count; a negative one lets the byte count
/// govern). 0, or the failure of the summary computation.
int covrexi_refresh_summary(covrexT db, const covrexTestMask* mask, int what);
/// Sets the cached coverage of scope and everything below to -2.0 (NULL: every scope);
/// toggles and groups have none.
void covrexi_invalidate_scope_cache(covrexT db, covrexScope* scope);
/// Makes the bit-vector store in *slot (a 32-bit length, then the bytes) at least length
/// bytes long; a shorter store is abandoned to the pool. While the database carries
/// lossless merge data the slot holds a key and counts as length 0 (nothing is done).
void covrexi_ensure_vector(covrexT db, void** slot, int32_t length);

// --- the older encodings ---
uint64_t covrexi_map_old_scope_type(uint64_t type);
uint32_t covrexi_map_old_scope_flags(uint64_t type, uint32_t flags);
void covrexi_convert_old_cover_flags(uint32_t* flags, uint32_t typeLow, uint32_t typeHigh);
/// Bit 0 CVGBIN, bit 1 ILLEGALBIN, bit 2 IGNOREBIN, bit 3 DEFAULTBIN; and back.
uint64_t covrexi_cvg_bin_kind_to_type(uint32_t kind);
uint32_t covrexi_cover_type_to_cvg_bin_kind(uint64_t type);

/// Switches change tracking on for the process: from then on the core marks what each
/// change makes stale and refreshes only that.
void covrexi_change_tracking_install();
/// Switches it off again (the library's reset does too).
void covrexi_change_tracking_uninstall();
/// Whether change tracking is on.
bool covrexi_change_tracking_on();

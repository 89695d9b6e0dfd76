// Compaction of flat libraries: in the block format a rewritten or deleted block leaves
// dead space behind, so when the counted block deletions outweigh the insertions beyond
// the library's thresholds, every live block is copied into fresh aux stores of the next
// generation and the old generation's files are removed.
#pragma once

#include "libstore/flat_db.h"

/// Run right after a new writable main record is opened: compacts (keeping the old files
/// until shutdown) when p <= 100, D > t and D * 100 > I * p. The compaction's result, or
/// 0 when nothing is done.
int flat_compact_check(dbinfo* m);
/// Copies every live block into generation G + 1 and switches to it: 0, or -1 (the
/// generation and the old stores stay as they were). The old files are removed unless
/// keepOld is set.
int flat_compact(dbinfo* m, int keepOld);
/// Deletes every "_lib<A>_<g>.*" file of generation g from the library directory (a
/// writable record only).
void flat_compact_remove_old(dbinfo* m, int generation);

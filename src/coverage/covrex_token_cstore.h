// The two records only coverstore data files carry: the bin block (kind 8), which holds
// the bins of one coverpoint that share a type, a source position, a flag word and a goal,
// and the cross bin (kind 9), which names a bin of a sparse cross by its combination
// number. Both sides follow the covergroups of the file with a cross-bin enumerator
// context, so that a combination number written can be turned back into its name.
//
// The writer opens a block at the first covergroup bin of a coverpoint that can go into
// one and keeps it open while the following bins fit; any other record closes it.
#pragma once

#include <cstdint>

#include "coverage/covrex.h"

struct covrexScope;
struct covrexCvgBin;
struct covrexSideRecord;
struct covrexItemTemplate;
struct covrexCrossBinCtx;
struct covrexXbinCross;

/// Calls a coverstore merge makes on the reader of a data file it streams; an empty
/// slot leaves the record to the reader.
struct CovrexCstoreReadHooks {
    void* userdata = nullptr;
    /// A cross bin stored by combination number, read into item (its name not yet set):
    /// 1 when taken (the reader then does not deliver it), 0 to let the reader name it
    /// and deliver it.
    int (*crossNumber)(void* userdata, covrexT db, covrexScope* cross, int64_t number,
                       const covrexItemTemplate* item, const covrexSideRecord* side) = nullptr;
    /// An entry of a bin block, read into item with its name: 1 when taken, 0 to let the
    /// reader deliver it.
    int (*blockEntry)(void* userdata, covrexT db, covrexScope* coverpoint, const covrexItemTemplate* item,
                      const covrexSideRecord* side) = nullptr;
};

/// The hooks of db's reader (made on first use).
CovrexCstoreReadHooks* covrexi_token_cstore_hooks(covrexT db);

/// Releases the coverstore record state of db (contexts, open block).
void covrexi_token_cstore_free(covrexT db);

// --- the enumerator contexts that follow the covergroups of a data file ---

/// A scope record was written (write 1) or read (write 0): a cover instance starts a
/// context, a covergroup starts one or drops it, a coverpoint is added. Nothing outside
/// data files.
void covrexi_cstore_follow_scope(covrexT db, covrexScope* scope, int write);
/// A cross record: adds the cross to the context and returns its number of combinations
/// (0 without a context or when it cannot be enumerated).
int64_t covrexi_cstore_follow_cross(covrexT db, covrexScope* cross, int write);
/// A covergroup bin of a coverpoint: CVGBIN bins are added to the context.
void covrexi_cstore_follow_bin(covrexT db, covrexScope* scope, uint64_t type, const char* name,
                               const char* valueText, int write);
/// The cross of the read side's context (NULL without one).
covrexXbinCross* covrexi_cstore_read_cross(covrexT db);
/// The number of combinations the last cross record read gave (data files).
int64_t covrexi_token_cross_combinations(covrexT db);
void covrexi_token_set_cross_combinations(covrexT db, int64_t count);

// --- writers (form 2) ---

/// Writes a covergroup bin as a block entry or a cross bin when it can go as one: true
/// when written. Closes an open block that the bin does not fit.
bool covrexi_cstore_put_cvg(covrexT db, covrexScope* scope, uint64_t type, covrexCvgBin* bin,
                            covrexSideRecord* side, int variant);
/// The head of a block for bins named "<prefix>[...]" like bin; opens it on the handle.
void covrexi_open_bin_block(covrexT db, const char* prefix, covrexCvgBin* bin, uint64_t type, int variant,
                            int omitValues);
/// One entry of the open block.
void covrexi_put_block_bin(covrexT db, covrexCvgBin* bin, covrexSideRecord* side);
/// Ends an open block (byte 0x80); nothing when none is open.
void covrexi_close_bin_block(covrexT db);
/// A cross bin (kind 9): by combination number when the context knows its name.
void covrexi_put_cross_bin(covrexT db, covrexScope* cross, covrexCvgBin* bin, covrexSideRecord* side);
/// 1 while a block is open.
int covrexi_bin_block_open(covrexT db);

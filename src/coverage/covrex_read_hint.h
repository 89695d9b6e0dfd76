// What a merge's hint word (covrexi_set_merge_hint) changes in the read of the database
// it is merging: one rule shared by the text-form and the token-form tree readers.
#pragma once

#include <cstdint>

#include "coverage/covrex.h"

struct covrexToggleScope;

/// A reader level marked so: its scope is left out whole (not announced, nor its bins,
/// nor its end).
inline constexpr int32_t COVREX_LEVEL_DROPPED = 2;

/// What a two- or six-bin toggle record holds besides its counts, as a reader met it.
struct covrexFixedToggleRead {
    const covrexToggleScope* toggle;  ///< the toggle's template (name, kind, attributes, tags)
    const int32_t* counts;            ///< one per bin of the kind
    uint32_t binWord;                 ///< the bins' packed flag word or extra value (0: none)
    bool binExtras;                   ///< a bin carries vectors, keys, attributes, tags or notes
};

/// 1 when hint bit 0x40 is set on db and the toggle holds nothing a merge could take
/// from it: every count 0, no packed flag bits, no per-bin data, no attributes or tags
/// of its own. Such a toggle is left out of the rest of the read.
int covrexi_hint_drops_fixed_toggle(covrexT db, const covrexFixedToggleRead& toggle);

// The hint word rule of the tree readers (see covrex_read_hint.h).
#include "coverage/covrex_read_hint.h"

#include "coverage/covrex_attr.h"
#include "coverage/covrex_db.h"
#include "coverage/covrex_items.h"
#include "coverage/covrex_scope.h"

// Lets a merge's read skip a toggle that holds nothing; a missing pointer, a kind without fixed
// bins or one nonzero value gives 0 and keeps it.
int covrexi_hint_drops_fixed_toggle(covrexT db, const covrexFixedToggleRead& read)
{
    if (!(covrexi_get_merge_hint(db) & COVREX_HINT_DROP_ZERO_TOGGLES) || !read.toggle || !read.counts)
        return 0;
    const covrexToggleScope* t = read.toggle;
    const int bins = covrexi_toggle_fixed_bins(t->toggleKind);
    if (bins == 0 || read.binWord != 0 || read.binExtras)
        return 0;
    for (int i = 0; i < bins; ++i)
        if (read.counts[i] != 0)
            return 0;
    const auto* attrs = static_cast<const covrexAttrListHeader*>(t->attrs);
    // An attribute header without entries and an empty tag text both count as nothing.
    if ((attrs && attrs->first) || (t->tags && *static_cast<const char*>(t->tags)))
        return 0;
    return 1;
}

// Removing cover items: from the kind's list, a covergroup bin from its indexes, and the
// bins a cross makes again.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/dstr.h"
#include "base/rbtree.h"
#include "coverage/covrex.h"
#include "coverage/covrex_db.h"
#include "coverage/covrex_error.h"
#include "coverage/covrex_mem.h"
#include "coverage/covrex_ops.h"
#include "coverage/covrex_scope.h"
#include "coverage/covrex_sparse.h"
#include "coverage/covrex_stream_write.h"
#include "coverage/covrex_tags.h"
#include "coverage/covrex_typecov.h"
#include "coverage/covrex_util.h"
#include "msg/msg_catalog.h"
#include "coverage/covrex_cover_parts.h"

using namespace covrex_cover_parts;

namespace {

// ---------------------------------------------------------------------------------------
// removing items
// ---------------------------------------------------------------------------------------

/// Unlinks item from a singly linked list; 1 when it was there.
bool unlink(void*& first, void** last, void* item)
{
    // prev stays null until the walk passes the first item. That is how a removal at the head,
    // where first itself must move, is told from one further in.
    void* prev = nullptr;
    for (void* at = first; at; prev = at, at = static_cast<covrexItemHead*>(at)->next) {
        if (at != item)
            continue;
        void* next = static_cast<covrexItemHead*>(at)->next;
        if (prev)
            static_cast<covrexItemHead*>(prev)->next = next;
        else
            first = next;
        // When the tail goes, last steps back to the predecessor. That is null if item was the
        // only entry, so first and last become empty together.
        if (last && *last == item)
            *last = prev;
        return true;
    }
    return false;
}

// Takes a bin out of the linked list, the index tree and the name index, then renumbers the bins
// after it. The bin's own index and name serve as the search keys, so they must still be unchanged
// when the entries are deleted. The bin record is not freed here.
bool removeCvgBin(covrexT db, covrexScope* s, covrexCvgBin* bin)
{
    covrexBinList* list = binList(s);
    auto current = covrexi_current_db_guard(db);
    // The predecessor is the bin one index lower.
    int32_t before = bin->itemIndex - 1;
    void* prev = before >= 0 ? RBfind(list->indexTree, &before) : nullptr;
    // The tree's answer counts only if it links directly to bin. Otherwise the head test or the
    // full walk in unlink decides.
    if (prev && static_cast<covrexItemHead*>(prev)->next != bin)
        prev = nullptr;
    if (prev || list->first == bin) {
        void* next = bin->next;
        if (prev)
            static_cast<covrexItemHead*>(prev)->next = next;
        else
            list->first = next;
        if (list->last == bin)
            list->last = prev;
    } else if (!unlink(list->first, &list->last, bin)) {
        return false;
    }
    // This must precede the renumbering. With bins 0 to 3 and bin 1 removed, key 1 deletes the
    // right entry and bins 2 and 3 then become 1 and 2. Renumbering first would leave two bins
    // with index 1 during the search.
    RBdelete(list->indexTree, &bin->itemIndex);
    // The name entry goes only if it leads to this very bin, so another bin indexed under the same
    // name stays findable.
    if (bin->name && RBfind(list->nameIndex, bin->name) == bin)
        RBdelete(list->nameIndex, bin->name);
    // Later bins move down by one; the index tree keeps its order.
    for (void* at = bin->next; at; at = static_cast<covrexItemHead*>(at)->next)
        --static_cast<covrexCvgBin*>(at)->itemIndex;
    --list->nextIndex;
    // Both cursors could still point at the unlinked bin, so they are dropped.
    list->lastVisited = nullptr;
    list->lastMatched = nullptr;
    if (s->type == COVREX_CROSS) {
        auto* cross = static_cast<covrexCrossScope*>(s);
        // A cross counts its bins in two ways: kinds other than 1 are in specialBins, while a kind
        // 1 bin is counted only when it is excluded.
        if (bin->kind != 1)
            --cross->specialBins;
        else if (bin->flags & COVREX_FLAG_EXCLUDED)
            --cross->excludedPlainBins;
    }
    return true;
}

// Locates the item, unlinks it with the code for its holder's list type, then repairs cursors and
// counts. Returns 0 on success and -1 on a refused call or an item that was not found in its list.
int removeCover(covrexT db, covrexScope* s, int index)
{
    if (!itemCallOk(db, s, index, "covrex_RemoveCover"))
        return -1;
    if (db->mode != COVREX_MODE_IN_MEMORY) {
        COVREX_REPORT(6810, "covrex_RemoveCover");
        return -1;
    }
    covrexi_ensure_loaded(db);
    covrexi_mark_db_modified(db, s, 0);
    if (fixedBins(s)) {
        COVREX_REPORT(6831, "COVREX_TOGGLE");
        return -1;
    }
    if (!inBound(db, s, index))
        return -1;
    uint64_t type = 0;
    covrexScope* holder = s;
    void* item = covrexi_locate_item(db, s, index, &type, &holder);
    if (!item)
        return -1;
    // The item may be held by a scope other than the one passed in. From here on, the list, the
    // counts and the coverage refresh are those of the holder.
    s = holder;
    bool removed = false;
    if (binList(s)) {
        removed = removeCvgBin(db, s, static_cast<covrexCvgBin*>(item));
    } else if (covrexi_is_bingroup_type(s->type) || s->type == COVREX_FSM_STATES ||
               s->type == COVREX_FSM_TRANS) {
        auto* g = static_cast<covrexBinGroupScope*>(s);
        removed = unlink(g->first, &g->last, item);
    } else if (s->type == COVREX_COVER) {
        auto* c = static_cast<covrexCoverScope*>(s);
        removed = c->bin == item;
        c->bin = nullptr;
    } else if (s->type == COVREX_ASSERT) {
        auto* a = static_cast<covrexAssertScope*>(s);
        removed = unlink(a->first, &a->last, item);
        // The cursor pairs a record with its index. A removal can invalidate either one, so both
        // are reset.
        a->lastVisited = nullptr;
        a->lastVisitedIndex = 0;
    } else if (s->type == COVREX_BRANCH) {
        auto* b = static_cast<covrexBranchScope*>(s);
        removed = unlink(b->first, &b->last, item);
        b->lastVisited = nullptr;
        b->lastVisitedIndex = 0;
    } else if (s->type == COVREX_GENERIC) {
        auto* g = static_cast<covrexGenericScope*>(s);
        removed = unlink(g->firstItem, &g->lastItem, item);
    } else if (s->type == COVREX_EXPR || s->type == COVREX_COND) {
        if (covrexi_is_expr_table(s)) {
            auto* e = static_cast<covrexExprTableScope*>(s);
            removed = unlink(e->firstRow, &e->lastRow, item);
        }
    } else if (s->type == COVREX_TOGGLE) {
        auto* tg = static_cast<covrexToggleScope*>(s);
        removed = unlink(tg->bins, &tg->lastBin, item);
        // The cached integer toggle scope is forgotten once its bin list changes.
        if (db->intToggleCacheScope == s)
            db->intToggleCacheScope = nullptr;
    } else if (type == COVREX_STMTBIN) {
        // Statement bins hang off the scope's kind lists with their own count, which is why
        // coverCount is left alone for them below.
        covrexKindLists* k = covrexi_children_of(s)->kinds;
        removed = k && unlink(k->firstStmt, &k->lastStmt, item);
        if (removed) {
            --k->stmtCount;
            k->stmtCursor = nullptr;
            k->stmtCursorIndex = 0;
        }
    }
    if (!removed)
        return -1;
    db->currentItem = nullptr;
    if (covrexFullScope* full = covrexi_full(s); full && type != COVREX_STMTBIN && full->coverCount > 0)
        --full->coverCount;
    if (covrexi_is_covergroup_family(s->type))
        covrexi_refresh_type_coverage(db, s);
    return 0;
}
}  // namespace

extern "C" {

int covrex_RemoveCover(covrexT db, covrexScopeT parent, int coverindex)
{
    return removeCover(db, parent, coverindex);
}
}  // extern "C"

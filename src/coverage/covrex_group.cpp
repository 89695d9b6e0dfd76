// Group scopes and the ordered range lists of their element numbers.
//
// An ordered group numbers its elements: each element is a child whose name is its decimal
// number, and the group keeps the numbers as a short list of (first, last) pairs in which a
// range may run downwards. After every update the ranges are ascending by lower end, do not
// overlap and are not adjacent.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <cstring>
#include <vector>

#include "coverage/covrex.h"
#include "coverage/covrex_db.h"
#include "coverage/covrex_error.h"
#include "coverage/covrex_mem.h"
#include "coverage/covrex_ops.h"
#include "coverage/covrex_scope.h"
#include "coverage/covrex_stream_write.h"

namespace {

/// The one build running (process-wide: a build may call back into the info query).
bool gBuilding = false;

// Matches whole values, not single bits: 1, 2, 3 and 5 pass while 4 alone is refused. The largest
// accepted value, 12292, fits the 16-bit groupFlags field that covrex_CreateGroupScope stores it
// in and stays positive when covrex_GetGroupInfo reads it back as int16_t.
bool kindAccepted(int kind)
{
    switch (kind) {
    case 1:
    case 2:
    case 3:
    case 5:
    case 4098:
    case 4099:
    case 8196:
    case 12292: return true;
    default: return false;
    }
}

bool isGroup(const covrexScope* s) { return s && s->type == COVREX_GROUP; }

// Casts without looking at the type, so callers must have passed isGroup first; the || chains
// below depend on that order.
bool isOrdered(const covrexScope* s)
{
    return (static_cast<const covrexGroupScope*>(s)->groupFlags & COVREX_GROUP_ORDERED) != 0;
}

/// A range read as {lower, upper, descending}; a one-element range counts as descending.
struct Range {
    int32_t lower, upper;
    bool descending;
};

// Equal ends fall through to the second return, so (5, 5) becomes {5, 5, descending} and (7, 3)
// becomes {3, 7, descending}. That lets a single element join a downward range without turning it
// round.
Range normalise(int32_t first, int32_t last)
{
    if (first < last)
        return {first, last, false};
    return {last, first, true};
}

// Must run before strtoull, which would also take leading blanks, a sign, or the 12 of "12abc". An
// empty name is refused too.
bool digitsOnly(const char* name)
{
    if (!name || !*name)
        return false;
    for (const char* p = name; *p; ++p)
        if (*p < '0' || *p > '9')
            return false;
    return true;
}

// Visitor for covrexi_build_group_ranges; data points to the (db, group) pair. Children with type
// 0 or a name that is not a plain number add nothing to the list.
void addChildNumber(covrexScope* child, void* data)
{
    if (!child->type || !digitsOnly(child->name))
        return;
    auto* ctx = static_cast<std::pair<covrexT, covrexScope*>*>(data);
    unsigned long long n = std::strtoull(child->name, nullptr, 10);
    covrex_AddToOrderedGroupRangeList(ctx->first, ctx->second, static_cast<int32_t>(n));
}

/// The shared refusal of the range-list calls: 1 when the group may be used.
bool rangeCallOk(covrexT db, covrexScope* g, const char* callName)
{
    if (!covrexi_check_db(db))
        return false;
    if (!isGroup(g) || !isOrdered(g)) {
        COVREX_REPORT(6825, 2, callName);
        return false;
    }
    return true;
}

}  // namespace

// Derives the list from the child names when none is stored, and only in memory mode. A group
// without numbered children keeps an empty list, so each later call scans it again.
void covrexi_build_group_ranges(covrexT db, covrexScope* group)
{
    if (!db || db->mode != COVREX_MODE_IN_MEMORY || !isGroup(group) || !isOrdered(group))
        return;
    auto* g = static_cast<covrexGroupScope*>(group);
    // The second number added goes through covrex_ExpandOrderedGroupRangeList, which calls back
    // here. Without this test that nested call could start another walk over the same children.
    if ((g->ranges && g->rangeCount > 0) || gBuilding)
        return;
    gBuilding = true;
    std::pair<covrexT, covrexScope*> ctx{db, group};
    covrexi_for_each_child(group, addChildNumber, &ctx);
    gBuilding = false;
}

extern "C" {

covrexScopeT covrex_CreateGroupScope(covrexT db, covrexScopeT parent, int kind, const char* name,
                                     uint32_t flags, int count, const int32_t* ranges)
{
    if (!covrexi_check_db(db))
        return nullptr;
    if (!kindAccepted(kind)) {
        COVREX_REPORT(6825, 3, "covrex_CreateGroupScope");
        return nullptr;
    }
    // Comes after the kind check, so a refused kind leaves the stream untouched, whereas an empty
    // name is refused only after the flush.
    if (covrexi_is_write_streaming(db))
        covrexi_stream_flush_scope(db);
    if (!name || !*name) {
        COVREX_REPORT(6825, 4, "covrex_CreateGroupScope");
        return nullptr;
    }
    if (covrexi_old_client(db))
        flags = covrexi_scope_flags_from_old(COVREX_GROUP, flags);
    if (db->mode == COVREX_MODE_IN_MEMORY)
        covrexi_ensure_loaded(db);
    covrexTemplates* tm = covrexi_templates(db);
    auto* t = static_cast<covrexGroupScope*>(covrexi_scope_template(db, COVREX_TMPL_GROUP));
    t->type = COVREX_GROUP;
    t->groupFlags = static_cast<uint16_t>(kind);
    t->flags = flags;
    t->parent = parent;
    // Both named modes keep the caller's pointer here. In COVREX_MODE_WRITE_STREAM the record t
    // becomes the current scope, so the string must stay valid for as long as that scope is in
    // use.
    t->name = db->mode == COVREX_MODE_WRITE_STREAM ? const_cast<char*>(name)
              : db->mode == COVREX_MODE_IN_MEMORY  ? const_cast<char*>(name)
                                                   : covrexi_strdup(db, name);
    // count is a number of pairs: 3 ranges are 6 integers, hence the factor 2 in the sizes below.
    // An unordered kind ignores both arguments.
    if ((kind & COVREX_GROUP_ORDERED) && count > 0 && ranges) {
        t->rangeCount = count;
        if (db->mode == COVREX_MODE_WRITE_STREAM) {
            // The buffer is kept in the templates and grows only when too small, with its capacity
            // counted in pairs. The next ordered group created with ranges overwrites it, so
            // t->ranges holds only until then.
            if (tm->streamRangeCapacity < count) {
                tm->streamRanges = static_cast<int32_t*>(covrexi_alloc(db, sizeof(int32_t) * 2 * count));
                tm->streamRangeCapacity = count;
            }
            std::memcpy(tm->streamRanges, ranges, sizeof(int32_t) * 2 * count);
            t->ranges = tm->streamRanges;
        } else {
            // In memory the builder copies the pairs into the pool.
            t->ranges = const_cast<int32_t*>(ranges);
        }
    }
    covrexScope* effective = covrexi_effective_parent(db, parent);
    // Without an effective parent neither the leaf test nor the child name test is made.
    if (effective && (covrexi_is_leaf_type(effective->type) || !covrexi_child_name_ok(name))) {
        COVREX_REPORT(6850, name, "COVREX_GROUP", effective->name ? effective->name : "",
                      covrexi_scope_type_name(effective->type));
        return nullptr;
    }
    if (covrexi_is_write_streaming(db)) {
        if (!parent)
            t->parent = effective;
        // The other write-streaming modes still point at the caller's array here. As t outlives
        // this call as the current scope, it needs its own copy.
        if (db->mode != COVREX_MODE_WRITE_STREAM && t->ranges == ranges && ranges) {
            auto* copy = static_cast<int32_t*>(covrexi_alloc(db, sizeof(int32_t) * 2 * count));
            std::memcpy(copy, ranges, sizeof(int32_t) * 2 * count);
            t->ranges = copy;
        }
        // While write streaming, the handle returned is the filled template record itself, not a
        // newly built one.
        db->currentScope = t;
        return t;
    }
    // Set before the record is built, so the current scope has moved to parent even when the build
    // fails and null is returned.
    db->currentScope = parent;
    covrexScope* rec = covrexi_build_scope_record(db, t);
    if (!rec)
        return nullptr;
    covrexi_mark_db_modified(db, rec, 0);
    return rec;
}

int covrex_GetGroupInfo(covrexT db, covrexScopeT group, int* kind, const char** name, int* count,
                        const int32_t** ranges)
{
    if (!covrexi_check_db(db))
        return -1;
    if (!isGroup(group)) {
        COVREX_REPORT(6825, 2, "covrex_GetGroupInfo");
        return -1;
    }
    auto* g = static_cast<covrexGroupScope*>(group);
    if (kind)
        *kind = static_cast<int16_t>(g->groupFlags);
    if (name)
        *name = g->name;
    if (isOrdered(group)) {
        // Must precede the reads of rangeCount and ranges, since it may fill both; a query can
        // therefore change the group.
        covrexi_build_group_ranges(db, group);
        if (count)
            *count = g->rangeCount;
        // Hands out the group's own array, not a copy. A later addition may rewrite it in place or
        // replace it.
        if (ranges)
            *ranges = g->ranges;
    } else {
        if (count)
            *count = 0;
        if (ranges)
            *ranges = nullptr;
    }
    return 0;
}

int covrex_AddToOrderedGroupRangeList(covrexT db, covrexScopeT group, int element)
{
    if (!rangeCallOk(db, group, "covrex_AddToOrderedGroupRangeList"))
        return -1;
    auto* g = static_cast<covrexGroupScope*>(group);
    if (g->ranges && g->rangeCount > 0) {
        int32_t pair[2] = {element, element};
        return covrex_ExpandOrderedGroupRangeList(db, group, 1, pair);
    }
    // The first number has nothing to merge with and is stored directly as the pair (element,
    // element).
    g->ranges = static_cast<int32_t*>(covrexi_alloc(db, sizeof(int32_t) * 2));
    g->ranges[0] = g->ranges[1] = element;
    g->rangeCount = 1;
    return 0;
}

int covrex_ExpandOrderedGroupRangeList(covrexT db, covrexScopeT group, int count, const int32_t* ranges)
{
    if (!rangeCallOk(db, group, "covrex_ExpandOrderedGroupRangeList"))
        return -1;
    covrexi_build_group_ranges(db, group);
    auto* g = static_cast<covrexGroupScope*>(group);
    int n = g->ranges ? g->rangeCount : 0;
    int m = ranges && count > 0 ? count : 0;
    // Taken before the merge because the output may overwrite g->ranges in place; the element
    // table step needs the old bounds.
    Range oldFirst = n > 0 ? normalise(g->ranges[0], g->ranges[1]) : Range{0, -1, false};

    // Merge the stored list L and the new list M by lower end, L first on ties.
    std::vector<Range> merged;
    merged.reserve(static_cast<size_t>(n + m));
    int i = 0, j = 0;
    bool havePending = false;
    Range pending{};
    // Joins r to the pending range when they overlap or touch, and otherwise closes the pending
    // one. A joined range stays descending only if both parts were: singles 1 and 2 give (2, 1),
    // while (1, 3) and 4 give (1, 4). The 64-bit sum avoids overflow when upper is the largest
    // int32_t.
    auto take = [&](const Range& r) {
        if (!havePending) {
            pending = r;
            havePending = true;
        } else if (static_cast<int64_t>(pending.upper) + 1 < r.lower) {
            merged.push_back(pending);
            pending = r;
        } else if (r.upper > pending.upper) {
            pending.upper = r.upper;
            pending.descending = pending.descending && r.descending;
        }
    };
    // Only the heads of the two lists are compared, so the caller's ranges must already ascend by
    // lower end. Stored (5, 3), (10, 12) with new (6, 8) gives (3, 8), (10, 12): 6 touches 5, but
    // 10 lies beyond 8 + 1.
    while (i < n || j < m) {
        Range l = i < n ? normalise(g->ranges[2 * i], g->ranges[2 * i + 1]) : Range{};
        Range r = j < m ? normalise(ranges[2 * j], ranges[2 * j + 1]) : Range{};
        if (i < n && (j >= m || r.lower >= l.lower)) {
            take(l);
            ++i;
        } else {
            take(r);
            ++j;
        }
    }
    if (havePending)
        merged.push_back(pending);

    int k = static_cast<int>(merged.size());
    int32_t* out = g->ranges;
    // The old array is reused when the result has no more pairs than before; this is possible
    // because merged already holds the complete result.
    if (!out || n < k)
        out = static_cast<int32_t*>(covrexi_alloc(db, sizeof(int32_t) * 2 * (k > 0 ? k : 1)));
    for (int x = 0; x < k; ++x) {
        const Range& r = merged[x];
        out[2 * x] = r.descending ? r.upper : r.lower;
        out[2 * x + 1] = r.descending ? r.lower : r.upper;
    }
    g->ranges = out;
    g->rangeCount = k;

    // The table is indexed from the lower end of the first range, so it must be rebuilt when that
    // range grows.
    if (db->elementTables && g->elements && k > 0 && n > 0) {
        Range newFirst = normalise(out[0], out[1]);
        int64_t oldSize = static_cast<int64_t>(oldFirst.upper) - oldFirst.lower + 1;
        int64_t newSize = static_cast<int64_t>(newFirst.upper) - newFirst.lower + 1;
        // The cap keeps the new table below 2 GiB, which is 268435456 entries with 8-byte
        // pointers.
        if (newSize > oldSize && newSize < (int64_t{1} << 31) / static_cast<int64_t>(sizeof(void*))) {
            auto* table = static_cast<covrexScope**>(
                covrexi_alloc(db, sizeof(covrexScope*) * static_cast<size_t>(newSize)));
            for (int64_t e = 0; e < oldSize; ++e) {
                // Shifts each entry by the change in lower end: when 5..7 grows to 3..7, element 5
                // moves from slot 0 to slot 2.
                int64_t at = oldFirst.lower + e - newFirst.lower;
                if (at >= 0 && at < newSize)
                    table[at] = g->elements[e];
            }
            covrexi_free_sized(db, g->elements, sizeof(covrexScope*) * static_cast<size_t>(oldSize));
            g->elements = table;
        }
    }
    return 0;
}

// Finds the element by its path, the group's path plus separator and decimal number, without
// consulting the range list or the element table.
covrexScopeT covrex_GetOrderedGroupElementByIndex(covrexT db, covrexScopeT group, int element)
{
    if (!rangeCallOk(db, group, "covrex_GetOrderedGroupElementByIndex"))
        return nullptr;
    std::string path = covrexi_scope_path(db, group);
    // Room for the separator, the 11 characters of the longest int32_t and the terminator.
    char tail[32];
    std::snprintf(tail, sizeof tail, "%c%d", db->separator, element);
    path += tail;
    return covrex_MatchScopeByPath(db, path.c_str());
}

}  // extern "C"

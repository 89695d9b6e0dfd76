// Trend samples, clearing scopes, toggle information, path prefixes, type-class names
// and the handle settings of the file and merge layers.
#include "coverage/covrex_trend.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "base/rbtree.h"
#include "coverage/covrex_changes.h"
#include "coverage/covrex_db.h"
#include "coverage/covrex_error.h"
#include "coverage/covrex_items.h"
#include "coverage/covrex_mem.h"
#include "coverage/covrex_ops.h"
#include "coverage/covrex_scope.h"
#include "coverage/covrex_attr.h"
#include "coverage/covrex_nav.h"
#include "coverage/covrex_tags.h"
#include "coverage/covrex_util.h"

// --- trend samples ---

int covrexi_is_trend_db(covrexT db)
{
    if (!covrexi_check_db(db))
        return 0;
    // A positive count settles it; the attribute is consulted only without samples, and only a
    // successful read of exactly 1 counts.
    if (db->trendSampleCount > 0)
        return 1;
    int64_t value = 0;
    return covrexi_obj_attr_int(db, nullptr, "COVREXI_TREND_DB", &value) == 0 && value == 1 ? 1 : 0;
}

void covrexi_set_trend_sample_count(covrexT db, int32_t count)
{
    if (!covrexi_check_db(db))
        return;
    // The old table stays in the pool; only the handle forgets it.
    db->trendSampleCount = count;
    // The name table is sized for the count in force when it was made. Keeping it under a larger
    // count would let the index checks accept slots past its end.
    db->trendSampleNames = nullptr;
}

int32_t covrexi_trend_sample_count(covrexT db)
{
    if (!covrexi_check_db(db))
        return 0;
    return db->trendSampleCount;
}

int covrexi_set_trend_sample_name(covrexT db, int32_t index, const char* name)
{
    if (!covrexi_check_db(db) || db->trendSampleCount <= 0)
        return -1;
    // An index outside the table would write past the block.
    if (index < 0 || index >= db->trendSampleCount)
        return -1;
    // The table is made with the first name, for all samples at once, so the count has to be set
    // before the names.
    if (!db->trendSampleNames) {
        db->trendSampleNames =
            static_cast<char**>(covrexi_alloc(db, sizeof(char*) * static_cast<size_t>(db->trendSampleCount)));
        if (!db->trendSampleNames)
            return -1;
    }
    db->trendSampleNames[index] = covrexi_strdup(db, name);
    return 0;
}

const char* covrexi_trend_sample_name(covrexT db, int32_t index)
{
    if (!covrexi_check_db(db) || !db->trendSampleNames || index < 0 || index >= db->trendSampleCount)
        return nullptr;
    // NULL can also mean a valid index whose name is unset, not just a bad index. After a sort the
    // index is the sorted position, not the one the name was set under.
    return db->trendSampleNames[index];
}

void covrexi_sort_trend_samples(covrexT db)
{
    if (!covrexi_check_db(db) || !db->trendSampleNames || db->trendSampleCount <= 1)
        return;
    char** first = db->trendSampleNames;
    // For "b", NULL, "a" the result is "a", "b", NULL. A null on the left never sorts before
    // anything, not even another null, which keeps the ordering strict as std::stable_sort
    // requires.
    std::stable_sort(first, first + db->trendSampleCount, [](const char* a, const char* b) {
        if (!a || !b)
            return a && !b;
        return std::strcmp(a, b) < 0;
    });
}

// --- scope utilities ---

int covrex_ClearScope(covrexT db, covrexScopeT scope)
{
    if (!covrexi_check_db(db))
        return -1;
    if (db->mode != COVREX_MODE_IN_MEMORY) {
        COVREX_REPORT(6810, "covrex_ClearScope");
        return -1;
    }
    if (!covrexi_scope_ok(scope)) {
        COVREX_REPORT(6800);
        return -1;
    }
    covrexi_ensure_loaded(db);
    if (scope->type == COVREX_TOGGLE) {
        // Fixed bins cannot be removed one by one; the storage goes as a whole.
        auto* tg = static_cast<covrexToggleScope*>(scope);
        // Only toggles without a fixed set of bins go through the item calls. Both sorts then lose
        // their bin pointers below.
        if (!covrexi_toggle_fixed_bins(tg->toggleKind)) {
            for (int i = covrexi_item_count(db, scope) - 1; i >= 0; --i)
                covrex_RemoveCover(db, scope, i);
        }
        tg->bins = nullptr;
        tg->lastBin = nullptr;
        // The fixed-bin path makes no covrex_RemoveCover call, so the change has to be recorded
        // here.
        covrexi_mark_db_modified(db, scope, 0);
    } else {
        // Runs from the last index down, so that a removal cannot shift the indexes still to be
        // removed.
        for (int i = covrexi_item_count(db, scope) - 1; i >= 0; --i)
            covrex_RemoveCover(db, scope, i);
    }
    // The cache may point at an item that has just gone; a later lookup through it would use a
    // dead pointer.
    if (db->intToggleCacheScope == scope) {
        db->intToggleCacheScope = nullptr;
        db->intToggleCacheItem = nullptr;
    }
    // The cached figure was worked out with the removed items, so it is overwritten. Scopes for
    // which covrexi_full gives null have no such field to reset.
    if (covrexFullScope* full = covrexi_full(scope))
        full->cachedCoverage = -2.0;
    return 0;
}

int covrexi_set_toggle_info(covrexT db, covrexScopeT toggle, const void* nameRecord, const uint8_t* kind)
{
    if (!covrexi_check_db(db))
        return -1;
    if (!toggle || toggle->type != COVREX_TOGGLE) {
        COVREX_REPORT(6825, 2, "covrexi_set_toggle_info");
        return -1;
    }
    auto* tg = static_cast<covrexToggleScope*>(toggle);
    // Kind and name are independent: a null argument leaves that field as it was.
    if (kind)
        tg->toggleKind = *kind;
    if (nameRecord) {
        const char* name = nullptr;
        // The record is untyped, so its first word is copied out bytewise rather than read through
        // a cast pointer, which would assume alignment and type.
        std::memcpy(&name, nameRecord, sizeof name);
        // Setting the same name again makes no further pool copy.
        if (name && (!tg->canonName || std::strcmp(tg->canonName, name) != 0))
            tg->canonName = covrexi_strdup(db, name);
    }
    return 0;
}

int covrexi_next_cover_of_type(covrexT db, covrexScopeT scope, int index, int32_t mask)
{
    if (!covrexi_check_db_scope(db, scope))
        return -1;
    // Going through uint32_t stops a negative mask from sign-extending into the high half. Mask -1
    // becomes 0xffffffff here, and types with high bits are taken by the separate test below.
    uint64_t want = static_cast<uint32_t>(mask);
    // The search starts just after index: 4 starts at 5, while -1 or anything lower starts at 0.
    // There is no upper bound, as the failing covrexi_locate_item ends the loop.
    for (int i = index < -1 ? 0 : index + 1;; ++i) {
        uint64_t type = 0;
        covrexScope* holder = nullptr;
        if (!covrexi_locate_item(db, scope, i, &type, &holder))
            return -1;
        if ((type & want) != 0 || (mask < 0 && (type >> 32) != 0))
            return i;
    }
}

namespace {

bool isSep(char c) { return c == '/' || c == '\\'; }

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

void covrexi_split_path_prefix(const char* prefix, const char* path, const char** outPrefix,
                               const char** rest)
{
    // The whole path is the answer unless the loop below reaches the end of prefix. With prefix
    // "/work/src" and path "\work\src\a.v" nine characters agree and the rest is "a.v"; a path
    // equal to the prefix leaves "".
    const char* tail = path;
    if (prefix && path) {
        size_t n = 0;
        while (prefix[n] && path[n] && (prefix[n] == path[n] || (isSep(prefix[n]) && isSep(path[n]))))
            ++n;
        // The separator after the prefix is skipped, but never the terminator.
        if (!prefix[n])
            tail = path[n] ? path + n + 1 : path + n;
    }
    // Tests what is left after the split, not the path as given. A single leading '/' does not
    // count as absolute. The second character is read only when the first one matched, so an empty
    // rest is not read past its terminator.
    bool absolute = tail && ((isLetter(tail[0]) && tail[1] == ':') || (tail[0] == '/' && tail[1] == '/') ||
                             tail[0] == '\\');
    // Never null: a null prefix comes out as "". *rest, in contrast, is null when path is null.
    if (outPrefix)
        *outPrefix = absolute || !prefix ? "" : prefix;
    if (rest)
        *rest = tail;
}

const char* covrexi_sv_type_class_name(int32_t typeClass)
{
    // A packed form has the code of its unpacked form plus 0x1000: 2 and 0x1002, 3 and 0x1003,
    // 0x2004 and 0x3004. The results are string literals and must not be freed.
    switch (typeClass) {
    case 1: return "BASIC";
    case 2: return "UNPACKED_STRUCT";
    case 3: return "UNPACKED_UNION";
    case 5: return "ASSOC_ARRAY";
    case 0x1002: return "PACKED_STRUCT";
    case 0x1003: return "PACKED_UNION";
    case 0x2004: return "UNPACKED_ARRAY";
    case 0x3004: return "PACKED_ARRAY";
    default: return "UNKNOWN";
    }
}

// --- handle settings ---

void covrexi_allow_du_code_coverage(covrexT db, uint8_t allow)
{
    if (covrexi_check_db(db))
        db->codeUnderDu = allow;
}

void covrexi_set_element_tables(covrexT db)
{
    if (covrexi_check_db(db))
        db->elementTables = 1;
}

void covrexi_set_text_form(covrexT db, int flag)
{
    if (covrexi_check_db(db))
        db->textForm = flag ? 1 : 0;
}

void covrexi_set_no_coverage_cache(covrexT db, uint8_t value)
{
    if (covrexi_check_db(db))
        db->noCoverageCache = value;
}

int covrexi_du_index_size(covrexT db)
{
    if (!covrexi_check_db(db) || !db->duIndex)
        return 0;
    return RBcount(db->duIndex);
}

// --- objects ---

int covrexi_set_object_type(covrexT db, covrexObjT obj, uint64_t type)
{
    if (!covrexi_check_db(db))
        return -1;
    auto* s = static_cast<covrexScope*>(obj);
    // The history test has to come before s->type: a history node is not a covrexScope, so the
    // cast pointer may be read only once that is ruled out.
    if (!s || covrexi_history_kind_of(obj, nullptr) || s->type == 0) {
        COVREX_REPORT(6800);
        return -1;
    }
    s->type = type;
    covrexi_mark_db_modified(db, s, 0);
    return 0;
}

covrexScopeT covrexi_scope_du(covrexT db, covrexScopeT scope)
{
    if (!covrexi_check_db(db) || !scope || covrexi_is_write_streaming(db))
        return nullptr;
    // Begins with scope itself, so a design unit is its own answer.
    for (covrexScope* s = scope; s; s = s->parent) {
        if (covrexi_is_du_type(s->type))
            return s;
        // The nearest instance decides. If its du is null or not of a design-unit type the answer
        // is null, and scopes further out are not tried. The type test also guards the cast to
        // covrexInstanceScope.
        if (covrexi_type_high(s->type) == 0 && (covrexi_type_low(s->type) & COVREX_MASK_INSTANCE)) {
            covrexScope* du = static_cast<covrexInstanceScope*>(s)->du;
            return du && covrexi_is_du_type(du->type) ? du : nullptr;
        }
    }
    return nullptr;
}

const char* covrexi_object_text(covrexT db, covrexObjT obj)
{
    if (!covrexi_check_db(db))
        return nullptr;
    auto* s = static_cast<covrexScope*>(obj);
    int32_t kind = 0;
    const bool history = obj && covrexi_history_kind_of(obj, &kind);
    if (!obj || (!history && s->type == 0)) {
        COVREX_REPORT(6800);
        return nullptr;
    }
    // One buffer for all databases and objects. A caller that needs two texts at once must copy
    // the first, and calls from several threads would overwrite each other.
    static std::string text;
    const char* t = history ? covrexi_get_obj_name(db, obj) : covrexi_scope_path(db, s);
    // An object without a name or path gives "", which keeps NULL for the error cases.
    text = t ? t : "";
    return text.c_str();
}

namespace {

/// Copies the stored attributes and the exclusion comment of object (item index) of one
/// database onto another's.
void copyAttrsAndComment(covrexT to, covrexObjT toObj, int toIndex, covrexT from, covrexObjT fromObj,
                         int fromIndex)
{
    covrexi_copy_attrs(to, toObj, toIndex, from, fromObj, fromIndex);
    // A source without a comment leaves the target's comment in place.
    if (const char* comment = covrex_GetComment(from, fromObj, fromIndex))
        covrex_SetComment(to, toObj, toIndex, comment);
}

}  // namespace

// Works in the order scope data, flags, bins. The kind checks come before the first change, so
// that an answer of 1 leaves the target as it was.
int covrexi_merge_toggle_scope(covrexT target, covrexScopeT targetToggle, covrexT source,
                               covrexScopeT sourceToggle, int andFlag)
{
    if (!covrexi_check_db(target) || !covrexi_check_db(source))
        return -1;
    if (!targetToggle || !sourceToggle || targetToggle->type != COVREX_TOGGLE ||
        sourceToggle->type != COVREX_TOGGLE)
        return 1;
    auto* to = static_cast<covrexToggleScope*>(targetToggle);
    auto* from = static_cast<covrexToggleScope*>(sourceToggle);
    // The bin count also picks the record layout: 2 for covrexToggle2, otherwise covrexToggle6.
    // The kinds are required to be equal, so one number serves both sides.
    const int bins = covrexi_toggle_fixed_bins(to->toggleKind);
    if (to->toggleKind != from->toggleKind || bins == 0)
        return 1;
    // Index -1 addresses the scope itself; the bins follow below with their own indexes.
    copyAttrsAndComment(target, targetToggle, -1, source, sourceToggle, -1);
    const char* tag = nullptr;
    for (int i = 0, n = covrex_GetObjNumTags(source, sourceToggle); i < n; ++i)
        if (covrex_GetObjIthTag(source, sourceToggle, i, &tag) == 0 && tag)
            covrex_AddObjTag(target, targetToggle, tag);
    // Once set on either side, this bit stays set in the target.
    to->flags |= from->flags & 0x10000;
    if (bins == 6) {
        // These two bits are replaced by the source's, not combined, and at most one is set
        // afterwards, with 0x200000 winning. A target with 0x100000 merged from a source with
        // 0x200000 ends with 0x200000 alone.
        to->flags &= ~(0x100000u | 0x200000u);
        if (from->flags & 0x200000)
            to->flags |= 0x200000;
        else if (from->flags & 0x100000)
            to->flags |= 0x100000;
    }
    if (from->bins) {
        if (!to->bins) {
            // The target's record is made by creating its bins; counts start empty.
            for (int b = 0; b < bins; ++b) {
                covrexCoverDataT d{};
                d.type = COVREX_TOGGLEBIN;
                d.flags = to->countWidth == 2 ? 0x2 : 0x1;
                covrex_CreateNextCover(target, targetToggle, covrexi_toggle_bin_name(to->toggleKind, b), &d,
                                       nullptr);
            }
        }
        int32_t* tc = bins == 2 ? static_cast<covrexToggle2*>(to->bins)->counts
                                : static_cast<covrexToggle6*>(to->bins)->counts;
        const int32_t* fc = bins == 2 ? static_cast<covrexToggle2*>(from->bins)->counts
                                      : static_cast<covrexToggle6*>(from->bins)->counts;
        for (int b = 0; b < bins; ++b) {
            if (fc[b] < 0)
                continue;  // a bin the source never made
            // A negative count in the target also means a bin not made yet, so it is replaced
            // instead of added to: -1 and 5 give 5, not 4.
            tc[b] = tc[b] < 0 ? fc[b] : covrexi_add_count(tc[b], fc[b]);
        }
        if (bins == 2) {
            uint16_t codes = static_cast<covrexToggle2*>(from->bins)->codes;
            uint16_t& mine = static_cast<covrexToggle2*>(to->bins)->codes;
            // A source code word of 0 is left out, as ANDing it would wipe the target's. With the
            // target at 3, a source of 1 gives 1 under AND, while a source of 0 leaves 3.
            if (codes)
                mine = andFlag ? mine & codes : mine | codes;
        } else {
            uint32_t codes = static_cast<covrexToggle6*>(from->bins)->codes;
            uint32_t& mine = static_cast<covrexToggle6*>(to->bins)->codes;
            if (codes)
                mine = andFlag ? mine & codes : mine | codes;
        }
        // Placed after the creation step, so that the target's bins are there to receive
        // attributes, comments and tags.
        for (int b = 0; b < bins; ++b) {
            copyAttrsAndComment(target, targetToggle, b, source, sourceToggle, b);
            for (int i = 0, n = covrexi_get_cover_num_tags(source, sourceToggle, b); i < n; ++i)
                if (covrexi_get_cover_ith_tag(source, sourceToggle, b, i, &tag) == 0 && tag)
                    covrexi_add_cover_tag(target, targetToggle, b, tag);
        }
    }
    covrexi_mark_db_modified(target, targetToggle, 0);
    return 0;
}

// --- more handle settings and queries ---

void covrexi_set_tag_replay(covrexT db, int32_t value)
{
    if (covrexi_check_db(db))
        db->tagReplay = value;
}

void covrexi_clear_tag_replay(covrexT db) { covrexi_set_tag_replay(db, 0); }

int32_t covrexi_tag_replay(covrexT db) { return covrexi_check_db(db) ? db->tagReplay : 0; }

void covrexi_set_cover_type_selection(covrexT db, uint32_t low, uint32_t high)
{
    if (!covrexi_check_db(db))
        return;
    // high is widened before the shift, since shifting a 32-bit value by 32 is undefined. High 1
    // with low 0x20 gives 0x100000020.
    db->coverTypeSelection = static_cast<int64_t>((static_cast<uint64_t>(high) << 32) | low);
    // Looks at the low word only, so a selection made purely of high bits gives 1. The mask has a
    // gap at 0x400: low 0x400 gives 1, low 0x420 gives 0.
    db->selectionHasNoCode = (low & 0xbe0) == 0 ? 1 : 0;
}

void covrexi_set_merge_option_a(covrexT db, uint8_t value)
{
    if (covrexi_check_db(db))
        db->mergeOptions[0] = value;
}

void covrexi_set_derive_test_vectors(covrexT db, uint8_t value)
{
    if (covrexi_check_db(db))
        db->mergeOptions[1] = value;
}

int covrexi_derive_test_vectors(covrexT db) { return covrexi_check_db(db) ? db->mergeOptions[1] : 0; }

int covrexi_merge_option_c(covrexT db) { return covrexi_check_db(db) ? db->mergeOptions[2] : 0; }

// A bad handle gives 0 here, the same answer as any other mode.
int covrexi_merge_mode_is_2(covrexT db) { return covrexi_check_db(db) && db->mergeMode == 2 ? 1 : 0; }

int covrexi_merge_mode_is_1(covrexT db) { return covrexi_check_db(db) && db->mergeMode == 1 ? 1 : 0; }

int covrexi_per_test_data_flag(covrexT db) { return covrexi_check_db(db) ? db->hasPerTestData : 0; }

int32_t covrexi_merge_word(covrexT db) { return covrexi_check_db(db) ? db->mergeWord : 0; }

void covrexi_set_merge_word(covrexT db, int32_t value)
{
    if (covrexi_check_db(db))
        db->mergeWord = value;
}

int covrexi_is_changed_covergroup(covrexT db, const char* name)
{
    // A missing table means no changed covergroup has been filed, so the answer is 0 and not an
    // error.
    if (!covrexi_check_db(db) || !name || !db->changedCovergroups)
        return 0;
    return covrexi_name_table_find(db->changedCovergroups, name) ? 1 : 0;
}

const char* covrexi_find_interned_name(covrexT db, const char* text)
{
    if (!covrexi_check_db(db) || !text || !db->canonNames)
        return nullptr;
    return static_cast<const char*>(covrexi_name_table_find(db->canonNames, text));
}

int covrexi_refresh_summary_now(covrexT db)
{
    if (!covrexi_check_db(db))
        return -1;
    // With change tracking off nothing is refreshed and the result is still 0, so 0 does not prove
    // that a refresh took place.
    if (covrexi_change_tracking_on())
        covrexi_refresh_summary(db, nullptr, 1 | 2);
    return 0;
}

covrexT covrexi_open_for_summary(const char* path)
{
    if (!path) {
        COVREX_REPORT(6809);
        return nullptr;
    }
    covrexT db = covrexi_open_in_memory(path, COVREX_MODE_IN_MEMORY, COVREX_API_VERSION);
    // Versions 1 to 6049999 keep the loaded state the open call left; 0 and 6050000 are both
    // marked as loaded. A failed open skips this and returns null.
    if (db && (db->dbVersion <= 0 || db->dbVersion > 6049999))
        db->loaded = 1;
    return db;
}

// Trend samples, clearing scopes, toggle information, path prefixes, type-class names
// and the handle settings of the file and merge layers.
#include "coverage/covrex_trend.h"

#include <algorithm>
#include <cstring>

#include "base/rbtree.h"
#include "coverage/covrex_db.h"
#include "coverage/covrex_error.h"
#include "coverage/covrex_items.h"
#include "coverage/covrex_mem.h"
#include "coverage/covrex_ops.h"
#include "coverage/covrex_scope.h"
#include "coverage/covrex_seams.h"

// --- trend samples ---

int covrexi_is_trend_db(covrexT db)
{
    if (!covrexi_check_db(db))
        return 0;
    if (db->trendSampleCount > 0)
        return 1;
    CovrexPartHooks* h = covrexi_part_hooks();
    int64_t value = 0;
    return h->attr_int && h->attr_int(db, nullptr, "COVREXI_TREND_DB", &value) == 0 &&
                   value == 1
               ? 1
               : 0;
}

void covrexi_set_trend_sample_count(covrexT db, int32_t count)
{
    if (!covrexi_check_db(db))
        return;
    // The old table stays in the pool; only the handle forgets it.
    db->trendSampleCount = count;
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
    if (!db->trendSampleNames) {
        db->trendSampleNames = static_cast<char**>(
            covrexi_alloc(db, sizeof(char*) * static_cast<size_t>(db->trendSampleCount)));
        if (!db->trendSampleNames)
            return -1;
    }
    db->trendSampleNames[index] = covrexi_strdup(db, name);
    return 0;
}

const char* covrexi_trend_sample_name(covrexT db, int32_t index)
{
    if (!covrexi_check_db(db) || !db->trendSampleNames || index < 0 ||
        index >= db->trendSampleCount)
        return nullptr;
    return db->trendSampleNames[index];
}

void covrexi_sort_trend_samples(covrexT db)
{
    if (!covrexi_check_db(db) || !db->trendSampleNames || db->trendSampleCount <= 1)
        return;
    char** first = db->trendSampleNames;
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
        if (!covrexi_toggle_fixed_bins(tg->toggleKind)) {
            for (int i = covrexi_item_count(db, scope) - 1; i >= 0; --i)
                covrex_RemoveCover(db, scope, i);
        }
        tg->bins = nullptr;
        tg->lastBin = nullptr;
        covrexi_mark_db_modified(db, scope, 0);
    } else {
        for (int i = covrexi_item_count(db, scope) - 1; i >= 0; --i)
            covrex_RemoveCover(db, scope, i);
    }
    if (db->intToggleCacheScope == scope) {
        db->intToggleCacheScope = nullptr;
        db->intToggleCacheItem = nullptr;
    }
    if (covrexFullScope* full = covrexi_full(scope))
        full->cachedCoverage = -2.0;
    return 0;
}

int covrexi_set_toggle_info(covrexT db, covrexScopeT toggle, const void* nameRecord,
                            const uint8_t* kind)
{
    if (!covrexi_check_db(db))
        return -1;
    if (!toggle || toggle->type != COVREX_TOGGLE) {
        COVREX_REPORT(6825, 2, "covrexi_set_toggle_info");
        return -1;
    }
    auto* tg = static_cast<covrexToggleScope*>(toggle);
    if (kind)
        tg->toggleKind = *kind;
    if (nameRecord) {
        const char* name = nullptr;
        std::memcpy(&name, nameRecord, sizeof name);
        if (name && (!tg->canonName || std::strcmp(tg->canonName, name) != 0))
            tg->canonName = covrexi_strdup(db, name);
    }
    return 0;
}

int covrexi_next_cover_of_type(covrexT db, covrexScopeT scope, int index, int32_t mask)
{
    if (!covrexi_check_db_scope(db, scope))
        return -1;
    uint64_t want = static_cast<uint32_t>(mask);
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

} // namespace

void covrexi_split_path_prefix(const char* prefix, const char* path, const char** outPrefix,
                               const char** rest)
{
    const char* tail = path;
    if (prefix && path) {
        size_t n = 0;
        while (prefix[n] && path[n] &&
               (prefix[n] == path[n] || (isSep(prefix[n]) && isSep(path[n]))))
            ++n;
        // The separator after the prefix is skipped, but never the terminator.
        if (!prefix[n])
            tail = path[n] ? path + n + 1 : path + n;
    }
    bool absolute = tail && ((isLetter(tail[0]) && tail[1] == ':') ||
                             (tail[0] == '/' && tail[1] == '/') || tail[0] == '\\');
    if (outPrefix)
        *outPrefix = absolute || !prefix ? "" : prefix;
    if (rest)
        *rest = tail;
}

const char* covrexi_sv_type_class_name(int32_t typeClass)
{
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

namespace {

int hookIsTrendDb(covrexT db) { return covrexi_is_trend_db(db); }

} // namespace

void covrexi_trend_install(CovrexPartHooks* hooks)
{
    hooks->is_trend_db = hookIsTrendDb;
}

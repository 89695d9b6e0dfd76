// Cover-item creation and access: creating the next item of a scope, reading, adding to,
// replacing and flagging items, removing them, counting a scope's items, and the toggle
// and branch questions.
//
// In memory the items are stored (coverage/covrex_items.h); in the streaming modes the
// item is described to the stream writer through the handle's item template and its
// current cover-item descriptor, and every item call works on that one item.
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
#include "coverage/covrex_seams.h"
#include "coverage/covrex_sparse.h"
#include "coverage/covrex_stream_write.h"
#include "coverage/covrex_tags.h"
#include "coverage/covrex_typecov.h"
#include "coverage/covrex_util.h"
#include "msg/msg_catalog.h"

namespace {

constexpr int32_t kVersionGoalStored = 6060036;  // below: covergroup goals not stored
constexpr int32_t kVersionFsmItemPos = 6060034;  // below: FSM bins use the scope's position

const char* const kSixNames[6] = {"toggle_h_l", "toggle_l_h", "toggle_l_z",
                                  "toggle_z_l", "toggle_h_z", "toggle_z_h"};

struct CurrentDb {
    covrexT previous;
    explicit CurrentDb(covrexT db) : previous(covrexi_set_current_db(db)) {}
    ~CurrentDb() { covrexi_set_current_db(previous); }
    CurrentDb(const CurrentDb&) = delete;
    CurrentDb& operator=(const CurrentDb&) = delete;
};

bool isAssertBin(uint64_t t)
{
    return t == COVREX_ASSERTBIN || t == COVREX_PASSBIN || t == COVREX_VACUOUSBIN ||
           t == COVREX_DISABLEDBIN || t == COVREX_ATTEMPTBIN || t == COVREX_ACTIVEBIN ||
           t == COVREX_PEAKACTIVEBIN;
}

bool isCvgType(uint64_t t)
{
    if (covrexi_type_high(t) != 0)
        return true;
    constexpr uint64_t family = COVREX_CVGBIN | COVREX_IGNOREBIN | COVREX_ILLEGALBIN;
    return (t & family) != 0 && (t & ~(family | COVREX_DEFAULTBIN)) == 0;
}

bool isCvgHolder(const covrexScope* s)
{
    return s->type == COVREX_COVERPOINT || s->type == COVREX_CROSS || s->type == COVREX_TRANSITION ||
           covrexi_is_bingroup_type(s->type);
}

bool isToggle(const covrexScope* s) { return s && s->type == COVREX_TOGGLE; }

int fixedBins(const covrexScope* s)
{
    return isToggle(s) ? covrexi_toggle_fixed_bins(static_cast<const covrexToggleScope*>(s)->toggleKind) : 0;
}

covrexBinList* binList(covrexScope* s)
{
    switch (s->type) {
    case COVREX_COVERPOINT: return &static_cast<covrexCoverpointScope*>(s)->bins;
    case COVREX_CROSS: return &static_cast<covrexCrossScope*>(s)->bins;
    case COVREX_TRANSITION: return &static_cast<covrexTransitionScope*>(s)->bins;
    default: return nullptr;
    }
}

bool crossUnstored(const covrexScope* s)
{
    return s->type == COVREX_CROSS && (s->flags & COVREX_SCOPE_CROSS_UNSTORED);
}

/// The at-least option of a covergroup bin holder (old databases read goals from it).
int32_t atLeastOption(covrexScope* s)
{
    if (s->type == COVREX_COVERPOINT)
        return static_cast<covrexCoverpointScope*>(s)->options[1];
    if (s->type == COVREX_CROSS)
        return static_cast<covrexCrossScope*>(s)->options[0];
    return 0;
}

bool oldGoals(covrexT db) { return db->dbVersion > 0 && db->dbVersion < kVersionGoalStored; }

const char* text(covrexT db, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
const char* text(covrexT db, const char* fmt, ...)
{
    dstr* out = covrexi_templates(db)->text;
    va_list args;
    va_start(args, fmt);
    dstrVPrintf(out, fmt, args);
    va_end(args);
    return dstrValue(out);
}

// ---------------------------------------------------------------------------------------
// the item count
// ---------------------------------------------------------------------------------------

int itemCount(covrexT db, covrexScope* s)
{
    if (db->mode != COVREX_MODE_IN_MEMORY || s->type == COVREX_GROUP)
        return 0;
    if (s->type == COVREX_ASSERT) {
        int n = 0;
        for (void* p = static_cast<covrexAssertScope*>(s)->first; p;
             p = static_cast<covrexItemHead*>(p)->next)
            ++n;
        return n;
    }
    if (s->type == COVREX_TOGGLE) {
        int fixed = fixedBins(s);
        if (fixed)
            return fixed;
        return covrexi_scope_item_count(db, s);
    }
    if (crossUnstored(s)) {
        auto* c = static_cast<covrexCrossScope*>(s);
        int64_t plain = 0;
        covrexi_attr_int(db, s, -1, "#CROSSNUMBINS#", &plain);
        return c->specialBins + c->excludedPlainBins + static_cast<int>(plain);
    }
    if (s->type == COVREX_COVER) {
        int stored = static_cast<covrexFullScope*>(s)->coverCount;
        return stored > 0 ? stored : covrexi_scope_item_count(db, s);
    }
    return covrexi_scope_item_count(db, s);
}

/// The bound check of the set and remove calls: 1 when index may be used.
bool inBound(covrexT db, covrexScope* s, int index)
{
    if (crossUnstored(s))
        return true;
    if (s->type == COVREX_TOGGLE || s->type == COVREX_GROUP)
        return index < itemCount(db, s);
    int n = itemCount(db, s);
    if (index >= n) {
        COVREX_REPORT(6802, index, n);
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------
// creating items
// ---------------------------------------------------------------------------------------

uint16_t branchBitsOf(const char* name)
{
    if (!name)
        return 1;
    if (std::strcmp(name, "true_branch") == 0)
        return 1;
    if (std::strcmp(name, "if_branch") == 0)
        return 16;
    if (std::strcmp(name, "false_branch") == 0)
        return 2;
    if (std::strcmp(name, "else_branch") == 0)
        return 4;
    if (std::strcmp(name, "all_false_branch") == 0)
        return 8;
    return 0;
}

int sixIndex(const char* name)
{
    for (int i = 0; i < 6; ++i)
        if (name && std::strcmp(name, kSixNames[i]) == 0)
            return i;
    return -1;
}

/// The bin of a six-bin record a name selects: the six names, and the two-bin names for
/// bins 0 and 1 (a record that grew from two bins is still addressed by them).
int sixBinOf(const char* name)
{
    if (name && std::strcmp(name, "toggle_low") == 0)
        return 0;
    if (name && std::strcmp(name, "toggle_high") == 0)
        return 1;
    return sixIndex(name);
}

bool parseInt(const char* name, int32_t* value) { return name && std::sscanf(name, "%d", value) == 1; }

/// The index of an item named name in scope, or -1.
int findCoverByName(covrexT db, covrexScope* scope, const char* name)
{
    if (covrexBinList* list = binList(scope)) {
        auto* bin = static_cast<covrexCvgBin*>(RBfind(list->nameIndex, name));
        return bin ? bin->itemIndex : -1;
    }
    covrexItemCursor c;
    covrexi_item_cursor_init(&c, scope);
    while (covrexi_next_cover_item(db, &c)) {
        const char* n = covrexi_cover_item_name(db, scope, c.index);
        if (n && std::strcmp(n, name) == 0)
            return c.index;
    }
    return -1;
}

/// Fills the fixed toggle record for a named bin (in memory): the index, or -1.
int addFixedToggleBin(covrexT db, covrexToggleScope* tg, const char* name, int32_t count, uint32_t flags)
{
    uint32_t code = covrexi_toggle_code(flags);
    uint8_t kind = tg->toggleKind;
    if (kind == COVREX_TOGGLE_REG_SCALAR || kind == COVREX_TOGGLE_SCALAR) {
        auto* r = static_cast<covrexToggle2*>(tg->bins);
        if (!r) {
            r = static_cast<covrexToggle2*>(covrexi_alloc(db, sizeof(covrexToggle2)));
            r->counts[0] = count;
            r->counts[1] = -1;
            r->codes = static_cast<uint16_t>(code);
            tg->bins = r;
            return 0;
        }
        if (r->counts[1] == -1) {
            r->counts[1] = count;
            r->codes = static_cast<uint16_t>((r->codes & 0x1f) | (code << 5));
            return 1;
        }
        int z = sixIndex(name);
        if (z < 2) {
            COVREX_REPORT(6813, name);
            return -1;
        }
        // A Z transition turns the two-bin record into the six-bin record of the kind
        // with Z transitions; bins 0 and 1 keep their counts, codes and test data.
        auto* six = static_cast<covrexToggle6*>(covrexi_alloc(db, sizeof(covrexToggle6)));
        six->extras = r->extras;
        six->testData[0] = r->testData[0];
        six->testData[1] = r->testData[1];
        six->codes = r->codes & 0x3ff;
        six->counts[0] = r->counts[0];
        six->counts[1] = r->counts[1];
        for (int i = 2; i < 6; ++i)
            six->counts[i] = -1;
        six->counts[z] = count;
        six->codes |= code << (5 * z);
        tg->bins = six;
        tg->toggleKind =
            kind == COVREX_TOGGLE_REG_SCALAR ? COVREX_TOGGLE_REG_SCALAR_EXT : COVREX_TOGGLE_SCALAR_EXT;
        covrexi_free_sized(db, r, sizeof(covrexToggle2));
        return z;
    }
    auto* r = static_cast<covrexToggle6*>(tg->bins);
    if (!r) {
        r = static_cast<covrexToggle6*>(covrexi_alloc(db, sizeof(covrexToggle6)));
        r->counts[0] = count;
        for (int i = 1; i < 6; ++i)
            r->counts[i] = -1;
        r->codes = code;
        tg->bins = r;
        return 0;
    }
    int bin = sixBinOf(name);
    if (bin < 0) {
        COVREX_REPORT(6814, name ? name : "", "COVREX_TOGGLE");
        return -1;
    }
    if (r->counts[bin] != -1) {
        COVREX_REPORT(6813, name);
        return -1;
    }
    r->counts[bin] = count;
    r->codes = (r->codes & ~(0x1fu << (5 * bin))) | (code << (5 * bin));
    return bin;
}

/// The goal a new covergroup bin gets.
int32_t cvgGoal(covrexT db, covrexScope* s, const covrexCoverDataT* d, bool checkVersion)
{
    if (checkVersion && oldGoals(db))
        return 0;
    if (s->type == COVREX_CROSS)
        return static_cast<covrexCrossScope*>(s)->options[0];
    if (s->type == COVREX_TRANSITION)
        return static_cast<covrexTransitionScope*>(s)->fileValue2;
    return d->goal;
}

/// 6868 when a toggle bin's position differs from the toggle's own.
void checkToggleSource(covrexT, covrexScope* s, const covrexSourceInfoT* p, int result)
{
    if (!isToggle(s) || !p)
        return;
    const covrexSourceInfoT* own = static_cast<covrexToggleScope*>(s)->src;
    if (!own || p->filehandle.tableid < 0 || own->filehandle.tableid < 0 || p->filehandle.fileindex < 0 ||
        own->filehandle.fileindex < 0)
        return;
    if (p->filehandle.tableid != own->filehandle.tableid ||
        p->filehandle.fileindex != own->filehandle.fileindex || p->line != own->line)
        COVREX_REPORT(6868, "toggle", s->name ? s->name : "", result);
}

int createInMemory(covrexT db, covrexScope* s, const char* name, const covrexCoverDataT* d,
                   const covrexSourceInfoT* p)
{
    covrexi_ensure_loaded(db);
    uint64_t type = d->type;
    if (covrexi_bin_type_check(db, s, type) != 0)
        return -1;
    bool exempt = covrexi_type_high(type) == 0 && (type == COVREX_STMTBIN || type == COVREX_BRANCHBIN ||
                                                   type == COVREX_EXPRBIN || type == COVREX_CONDBIN);
    if (db->duplicateCheck && name && !exempt && findCoverByName(db, s, name) >= 0) {
        MsgCatalogEntry* entry = msgCatalogGet(6813);
        if (!(entry && (entry->flags & 1))) {
            COVREX_REPORT(6813, name);
            return -1;
        }
    }
    int32_t count = covrexi_store_count(d);
    CurrentDb current(db);
    db->currentScope = s;
    covrexItemTemplate t{};
    t.data = *d;
    t.name = name;
    t.src = p ? *p : covrexSourceInfoT{{-1, -1}, 0, 0};
    auto* full = covrexi_full(s);
    int result = -1;
    if (type == COVREX_COVERBIN) {
        if (!covrexi_build_cover_item(db, &t))
            return -1;
        ++full->coverCount;
        result = 0;
    } else if (isAssertBin(type) || type == COVREX_ZINBIN || type == COVREX_USERBIN ||
               type == COVREX_FSMBIN) {
        if (!covrexi_build_cover_item(db, &t))
            return -1;
        result = itemCount(db, s) - 1;
    } else if (type == COVREX_STMTBIN) {
        void* bin = covrexi_build_cover_item(db, &t);
        if (!bin)
            return -1;
        covrexKindLists* k = covrexi_children_of(s)->kinds;
        if (k->lastStmt == bin) {
            result = k->stmtCount - 1;
        } else {
            result = 0;
            for (void* at = k->firstStmt; at && at != bin; at = static_cast<covrexItemHead*>(at)->next)
                ++result;
        }
    } else if (type == COVREX_BRANCHBIN) {
        t.branchBits = branchBitsOf(name);
        if (!covrexi_build_cover_item(db, &t))
            return -1;
        result = itemCount(db, s) - 1;
    } else if (type == COVREX_EXPRBIN || type == COVREX_CONDBIN) {
        if (s->type != COVREX_EXPR && s->type != COVREX_COND) {
            COVREX_REPORT(6814, covrexi_cover_type_name(type), covrexi_scope_type_name(s->type));
            return -1;
        }
        if (!covrexi_build_cover_item(db, &t))
            ++full->coverCount;  // kept, but only "UDP"/"FEC" scopes find rows again
        result = full->coverCount - 1;
    } else if (type == COVREX_TOGGLEBIN) {
        if (!name) {
            COVREX_REPORT(6814, covrexi_cover_type_name(type), covrexi_scope_type_name(s->type));
            return -1;
        }
        auto* tg = static_cast<covrexToggleScope*>(s);
        tg->countWidth = (d->flags & COVREX_FLAG_IS_64BIT) ? 2 : 1;
        if (covrexi_toggle_fixed_bins(tg->toggleKind)) {
            result = addFixedToggleBin(db, tg, name, count, d->flags);
            if (result < 0)
                return -1;
            if (d->flags & 0x8000)
                covrexi_attr_set_int(db, s, result, "qzt_tgl_binattrs", 0x8000);
        } else {
            if (tg->toggleKind == COVREX_TOGGLE_INT && !parseInt(name, &t.intValue))
                return -1;
            if (tg->toggleKind == COVREX_TOGGLE_REAL)
                t.realValue = std::strtod(name, nullptr);
            if (!covrexi_build_cover_item(db, &t))
                return -1;
            result = covrexi_scope_item_count(db, s) - 1;
        }
    } else if (isCvgType(type)) {
        if (!isCvgHolder(s))
            return -1;
        t.data.goal = cvgGoal(db, s, d, true);
        if (!covrexi_build_cover_item(db, &t))
            return -1;
        result = itemCount(db, s) - 1;
    } else {
        return -1;
    }
    checkToggleSource(db, s, p, result);
    covrexi_mark_db_modified(db, s, 0);
    return result;
}

int createStreaming(covrexT db, covrexScope* s, const char* name, const covrexCoverDataT* d,
                    const covrexSourceInfoT* p)
{
    if (covrexi_is_write_streaming(db))
        covrexi_stream_flush_scope(db);
    // The item's scope: the pending template (the writer's object once written).
    covrexScope* scope = db->currentScope ? db->currentScope : s;
    uint64_t type = d->type;
    if (covrexi_bin_type_check(db, scope, type) != 0)
        return -1;
    covrexScope* holder = db->writerObject ? db->writerObject : scope;
    covrexTemplates* tm = covrexi_templates(db);
    CovrexItemTemplateKind kind;
    if (type == COVREX_COVERBIN)
        kind = COVREX_ITMPL_COVER;
    else if (isAssertBin(type))
        kind = COVREX_ITMPL_ASSERT;
    else if (type == COVREX_ZINBIN || type == COVREX_USERBIN)
        kind = COVREX_ITMPL_GENERIC;
    else if (type == COVREX_STMTBIN)
        kind = COVREX_ITMPL_STMT;
    else if (type == COVREX_BRANCHBIN)
        kind = COVREX_ITMPL_BRANCH;
    else if (type == COVREX_EXPRBIN || type == COVREX_CONDBIN)
        kind = COVREX_ITMPL_ROW;
    else if (type == COVREX_TOGGLEBIN)
        kind = COVREX_ITMPL_TOGGLE;
    else if (type == COVREX_FSMBIN)
        kind = COVREX_ITMPL_FSM;
    else if (isCvgType(type))
        kind = COVREX_ITMPL_CVG;
    else
        return -1;
    covrexItemTemplate& t = tm->items[kind];
    t = covrexItemTemplate{};
    t.data = *d;
    t.data.data.int64 = static_cast<uint32_t>(covrexi_store_count(d));
    t.name = name;
    t.src = p ? *p : covrexSourceInfoT{{-1, -1}, 0, 0};
    covrexFullScope* full = covrexi_full(scope);
    int index = -1;
    if ((kind == COVREX_ITMPL_ROW && holder->type != COVREX_EXPR && holder->type != COVREX_COND) ||
        (kind == COVREX_ITMPL_FSM && holder->type != COVREX_FSM_STATES && holder->type != COVREX_FSM_TRANS) ||
        (kind == COVREX_ITMPL_TOGGLE && holder->type != COVREX_TOGGLE)) {
        COVREX_REPORT(6814, covrexi_cover_type_name(type), covrexi_scope_type_name(holder->type));
        return -1;
    }
    if (kind == COVREX_ITMPL_TOGGLE) {
        auto* tg = static_cast<covrexToggleScope*>(scope);
        tg->countWidth = (d->flags & COVREX_FLAG_IS_64BIT) ? 2 : 1;
        int fixed = covrexi_toggle_fixed_bins(tg->toggleKind);
        if (!fixed) {
            if (tg->toggleKind == COVREX_TOGGLE_INT && !parseInt(name, &t.intValue))
                return -1;
            if (tg->toggleKind == COVREX_TOGGLE_REAL && name)
                t.realValue = std::strtod(name, nullptr);
            index = tm->toggleBinCounter++;
        } else {
            int bin;
            if (fixed == 2) {
                bin = name && std::strcmp(name, "toggle_low") == 0 ? 0 : 1;
            } else if (name &&
                       (std::strcmp(name, "toggle_h_l") == 0 || std::strcmp(name, "toggle_low") == 0)) {
                bin = 0;
            } else if (name &&
                       (std::strcmp(name, "toggle_l_h") == 0 || std::strcmp(name, "toggle_high") == 0)) {
                bin = 1;
            } else {
                bin = sixIndex(name);
                if (bin < 2) {
                    COVREX_REPORT(6814, name ? name : "", "COVREX_TOGGLE");
                    return -1;
                }
            }
            covrexToggle6& r = tm->toggleRecord;
            r.counts[bin] = static_cast<int32_t>(t.data.data.int64);
            r.codes = (r.codes & ~(0x1fu << (5 * bin))) | (covrexi_toggle_code(d->flags) << (5 * bin));
            t.name = covrexi_toggle_bin_name(tg->toggleKind, bin);
            t.intValue = bin;
            index = bin;
            if (d->flags & 0x8000)
                covrexi_attr_set_int(db, scope, bin, "qzt_tgl_binattrs", 0x8000);
        }
    } else {
        if (kind == COVREX_ITMPL_BRANCH)
            t.branchBits = branchBitsOf(name);
        if (kind == COVREX_ITMPL_CVG && full)
            t.data.goal = cvgGoal(db, scope, d, false);
        if (kind == COVREX_ITMPL_ASSERT) {
            if (scope->type == COVREX_ASSERT)
                static_cast<covrexAssertScope*>(scope)->binTypes |= type;
            if (!(d->flags & COVREX_FLAG_HAS_LIMIT))
                t.data.limit = 0;
        }
        if (full)
            index = full->coverCount++;
        else
            index = 0;
        if (kind == COVREX_ITMPL_COVER)
            index = 0;
    }
    tm->descriptor = covrexCurrentItem{type, &t, index, scope};
    db->currentItem = &tm->descriptor;
    checkToggleSource(db, scope, p, index);
    return index;
}

int createNextCover(covrexT db, covrexScope* s, const char* name, const covrexCoverDataT* d,
                    const covrexSourceInfoT* p, const char* callName)
{
    if (!covrexi_check_db(db))
        return -1;
    if (db->mode == COVREX_MODE_IN_MEMORY || covrexi_is_read_streaming(db)) {
        if (!covrexi_scope_ok(s)) {
            COVREX_REPORT(6800);
            return -1;
        }
    }
    if (!d) {
        COVREX_REPORT(6825, 4, callName);
        return -1;
    }
    if (covrexi_is_write_streaming(db))
        return createStreaming(db, s, name, d, p);
    return createInMemory(db, s, name, d, p);
}

// ---------------------------------------------------------------------------------------
// reading items
// ---------------------------------------------------------------------------------------

const char* branchName(const covrexBranchScope* b, uint16_t bits)
{
    if (b->branchKind != 0)
        return (bits & 8) ? "all_false_branch" : "true_branch";
    if (bits == 0 || (bits & 1))
        return "true_branch";
    if (bits & 16)
        return "if_branch";
    if (bits & 2)
        return "false_branch";
    if (bits & 4)
        return "else_branch";
    return "all_false_branch";
}

void scopePosition(covrexScope* s, covrexSourceInfoT* src)
{
    if (covrexFullScope* f = covrexi_full(s)) {
        src->filehandle = {f->fileTableId, f->fileIndex};
        src->line = covrexi_scope_line(f);
        src->token = f->token;
    }
}

void itemPosition(const covrexItemSrc& in, covrexSourceInfoT* src)
{
    src->filehandle = {in.fileTableId, in.fileIndex};
    src->line = in.line & 0xffffff;
    src->token = in.token;
}

/// Flags of a toggle bin as the getters report them (without the scope-level bits).
uint32_t toggleBinFlags(covrexT db, covrexToggleScope* tg, void* item, int index)
{
    switch (tg->toggleKind) {
    case COVREX_TOGGLE_ENUM: return static_cast<covrexToggleEnumBin*>(item)->flags;
    case COVREX_TOGGLE_INT: return static_cast<covrexToggleIntBin*>(item)->flags;
    case COVREX_TOGGLE_REAL: return static_cast<covrexToggleRealBin*>(item)->flags;
    default: break;
    }
    uint32_t codes = covrexi_toggle_fixed_bins(tg->toggleKind) == 2
                         ? static_cast<covrexToggle2*>(item)->codes
                         : static_cast<covrexToggle6*>(item)->codes;
    uint32_t flags = (tg->countWidth == 2 ? COVREX_FLAG_IS_64BIT : COVREX_FLAG_IS_32BIT) |
                     covrexi_toggle_code_flags((codes >> (5 * index)) & 0x1f);
    int64_t extra = 0;
    if (covrexi_attr_int(db, tg, index, "qzt_tgl_binattrs", &extra))
        flags |= static_cast<uint32_t>(extra);
    return flags;
}

int32_t* toggleCountSlot(covrexToggleScope* tg, void* item, int index)
{
    switch (tg->toggleKind) {
    case COVREX_TOGGLE_ENUM: return &static_cast<covrexToggleEnumBin*>(item)->count;
    case COVREX_TOGGLE_INT: return &static_cast<covrexToggleIntBin*>(item)->count;
    case COVREX_TOGGLE_REAL: return &static_cast<covrexToggleRealBin*>(item)->count;
    default: break;
    }
    int n = covrexi_toggle_fixed_bins(tg->toggleKind);
    if (index < 0 || index >= n)
        return nullptr;
    return n == 2 ? &static_cast<covrexToggle2*>(item)->counts[index]
                  : &static_cast<covrexToggle6*>(item)->counts[index];
}

/// The count field of an item (NULL for a vector count or an unknown kind).
int32_t* countSlot(covrexScope* s, void* item, uint64_t type, int index)
{
    if (type == COVREX_COVERBIN)
        return &static_cast<covrexCoverBin*>(item)->count;
    if (isAssertBin(type))
        return &static_cast<covrexAssertBin*>(item)->count;
    if (type == COVREX_ZINBIN || type == COVREX_USERBIN) {
        auto* g = static_cast<covrexGenericItem*>(item);
        return (g->flags & COVREX_FLAG_IS_VECTOR) ? nullptr : &g->count;
    }
    if (type == COVREX_STMTBIN)
        return &static_cast<covrexStmtBin*>(item)->count;
    if (type == COVREX_BRANCHBIN)
        return &static_cast<covrexBranchBin*>(item)->count;
    if (type == COVREX_EXPRBIN || type == COVREX_CONDBIN)
        return &static_cast<covrexExprRow*>(item)->count;
    if (type == COVREX_TOGGLEBIN)
        return toggleCountSlot(static_cast<covrexToggleScope*>(s), item, index);
    if (type == COVREX_FSMBIN)
        return &static_cast<covrexFsmBin*>(item)->count;
    if (isCvgHolder(s))
        return &static_cast<covrexCvgBin*>(item)->count;
    return nullptr;
}

uint32_t* flagsSlot(covrexScope* s, void* item, uint64_t type)
{
    if (type == COVREX_COVERBIN)
        return &static_cast<covrexCoverBin*>(item)->flags;
    if (isAssertBin(type))
        return &static_cast<covrexAssertBin*>(item)->flags;
    if (type == COVREX_ZINBIN || type == COVREX_USERBIN)
        return &static_cast<covrexGenericItem*>(item)->flags;
    if (type == COVREX_STMTBIN)
        return &static_cast<covrexStmtBin*>(item)->flags;
    if (type == COVREX_BRANCHBIN)
        return &static_cast<covrexBranchBin*>(item)->flags;
    if (type == COVREX_EXPRBIN || type == COVREX_CONDBIN)
        return &static_cast<covrexExprRow*>(item)->flags;
    if (type == COVREX_FSMBIN)
        return &static_cast<covrexFsmBin*>(item)->flags;
    if (type == COVREX_TOGGLEBIN) {
        auto* tg = static_cast<covrexToggleScope*>(s);
        switch (tg->toggleKind) {
        case COVREX_TOGGLE_ENUM: return &static_cast<covrexToggleEnumBin*>(item)->flags;
        case COVREX_TOGGLE_INT: return &static_cast<covrexToggleIntBin*>(item)->flags;
        case COVREX_TOGGLE_REAL: return &static_cast<covrexToggleRealBin*>(item)->flags;
        default: return nullptr;
        }
    }
    if (isCvgHolder(s))
        return &static_cast<covrexCvgBin*>(item)->flags;
    return nullptr;
}

/// Reads an in-memory item into the out-parameters (each may be NULL).
int readItem(covrexT db, covrexScope* s, void* item, uint64_t type, int index, const char** name,
             covrexCoverDataT* data, covrexSourceInfoT* src)
{
    covrexCoverDataT d{};
    d.type = type;
    d.goal = 100;
    d.weight = 1;
    covrexSourceInfoT pos{{-1, -1}, 0, 0};
    const char* n = nullptr;
    int64_t count = 0;
    covrexFullScope* full = covrexi_full(s);
    if (type == COVREX_COVERBIN) {
        auto* b = static_cast<covrexCoverBin*>(item);
        d.flags = b->flags | COVREX_FLAG_HAS_GOAL | COVREX_FLAG_HAS_WEIGHT | COVREX_FLAG_HAS_LIMIT;
        n = s->name;
        count = b->count;
        d.goal = b->goal;
        d.weight = full->weight;
        d.limit = b->limit;
        scopePosition(s, &pos);
    } else if (isAssertBin(type)) {
        auto* b = static_cast<covrexAssertBin*>(item);
        d.flags = b->flags;
        n = b->name;
        count = b->count;
        d.goal = 0;
        d.weight = full->weight;
        d.limit = b->limit;
        scopePosition(s, &pos);
    } else if (type == COVREX_ZINBIN || type == COVREX_USERBIN) {
        auto* g = static_cast<covrexGenericItem*>(item);
        d.flags = g->flags;
        n = g->name;
        d.goal = g->goal;
        d.weight = g->weight;
        d.limit = g->limit;
        d.bitlen = g->bitLength;
        itemPosition(g->src, &pos);
        if (g->flags & COVREX_FLAG_IS_VECTOR)
            d.data.bytevector = g->vector;
        else
            count = g->count;
    } else if (type == COVREX_STMTBIN) {
        auto* b = static_cast<covrexStmtBin*>(item);
        d.flags = b->flags;
        n = text(db, "#stmt#%d#%d#", b->src.line, b->stmtNumber);
        count = b->count;
        d.limit = 0;
        itemPosition(b->src, &pos);
    } else if (type == COVREX_BRANCHBIN) {
        auto* b = static_cast<covrexBranchBin*>(item);
        d.flags = b->flags;
        n = branchName(static_cast<covrexBranchScope*>(s), b->kindBits);
        count = b->count;
        itemPosition(b->src, &pos);
    } else if (type == COVREX_EXPRBIN || type == COVREX_CONDBIN) {
        auto* r = static_cast<covrexExprRow*>(item);
        d.flags = r->flags;
        n = r->name;
        count = r->count;
        scopePosition(s, &pos);
    } else if (type == COVREX_TOGGLEBIN) {
        auto* tg = static_cast<covrexToggleScope*>(s);
        int32_t* c = toggleCountSlot(tg, item, index);
        if (!c || *c == -1)
            return -1;  // a fixed bin not yet created
        count = *c;
        d.flags = toggleBinFlags(db, tg, item, index);
        switch (tg->toggleKind) {
        case COVREX_TOGGLE_ENUM: n = static_cast<covrexToggleEnumBin*>(item)->name; break;
        case COVREX_TOGGLE_INT: n = text(db, "%d", static_cast<covrexToggleIntBin*>(item)->value); break;
        case COVREX_TOGGLE_REAL: n = text(db, "%.15g", static_cast<covrexToggleRealBin*>(item)->value); break;
        default: n = covrexi_toggle_bin_name(tg->toggleKind, index); break;
        }
    } else if (type == COVREX_FSMBIN) {
        auto* b = static_cast<covrexFsmBin*>(item);
        d.flags = b->flags | (b->transition ? COVREX_FLAG_FSM_TRANSITION : 0);
        n = b->name;
        count = b->count;
        if (db->dbVersion > 0 && db->dbVersion < kVersionFsmItemPos)
            scopePosition(s, &pos);
        else
            itemPosition(b->src, &pos);
    } else if (isCvgHolder(s)) {
        auto* b = static_cast<covrexCvgBin*>(item);
        d.flags = b->flags | COVREX_FLAG_HAS_GOAL | COVREX_FLAG_HAS_WEIGHT;
        n = b->name;
        count = b->count;
        d.goal = s->type == COVREX_COVERPOINT && oldGoals(db) ? atLeastOption(s) : b->goal;
        d.weight = full->weight;
        d.limit = 0;
        if (s->type == COVREX_COVERPOINT)
            itemPosition(b->src, &pos);
        else
            scopePosition(s, &pos);
    } else {
        return -1;
    }
    // The stored 32-bit count widened with a zero high word.
    if (!(d.flags & COVREX_FLAG_IS_VECTOR) || type == COVREX_TOGGLEBIN)
        d.data.int64 = static_cast<uint32_t>(count);
    if (name)
        *name = n;
    if (data)
        *data = d;
    if (src)
        *src = pos;
    return 0;
}

/// Reads an implied bin of a sparse cross as a stored covergroup bin of the cross reads:
/// 0x18 added to its flags, the cross's weight; -1 when index names none.
int readImplied(covrexT db, covrexScope* s, int index, const char** name, covrexCoverDataT* data,
                covrexSourceInfoT* src)
{
    const covrexImpliedBin* implied = covrexi_implied_bin_at(db, s, index);
    if (!implied)
        return -1;
    if (name)
        *name = implied->name;
    if (data) {
        *data = implied->data;
        data->flags |= COVREX_FLAG_HAS_GOAL | COVREX_FLAG_HAS_WEIGHT;
        data->weight = covrexi_full(s)->weight;
    }
    if (src)
        *src = implied->source;
    return 0;
}

/// Reads the item described by the streaming descriptor.
int readTemplate(covrexT db, const char** name, covrexCoverDataT* data, covrexSourceInfoT* src)
{
    covrexCurrentItem* d = db->currentItem;
    if (!d || !d->item)
        return -1;
    auto* t = static_cast<const covrexItemTemplate*>(d->item);
    if (name) {
        *name = t->name;
        // A statement bin has no stored name: it is named from its line and statement
        // number, as a stored one is.
        if (d->type == COVREX_STMTBIN && !t->name)
            *name = text(db, "#stmt#%d#%d#", t->src.line, t->stmtNumber);
    }
    if (data) {
        *data = t->data;
        data->type = d->type;
    }
    if (src)
        *src = t->src;
    return 0;
}

/// Shared head of the item calls: handle, scope, index. 1 when the call may go on.
bool itemCallOk(covrexT db, covrexScope* s, int index, const char* callName)
{
    if (!covrexi_check_db(db))
        return false;
    if (!covrexi_scope_ok(s)) {
        COVREX_REPORT(6800);
        return false;
    }
    if (index < 0) {
        COVREX_REPORT(6825, 3, callName);
        return false;
    }
    return true;
}

int getCoverData(covrexT db, covrexScope* s, int index, const char** name, covrexCoverDataT* data,
                 covrexSourceInfoT* src, const char* callName)
{
    if (!itemCallOk(db, s, index, callName))
        return -1;
    if (db->mode != COVREX_MODE_IN_MEMORY)
        return readTemplate(db, name, data, src);
    uint64_t type = 0;
    covrexScope* holder = s;
    void* item = covrexi_locate_item(db, s, index, &type, &holder);
    if (!item)
        return readImplied(db, s, index, name, data, src);
    return readItem(db, holder, item, type, index, name, data, src);
}

// ---------------------------------------------------------------------------------------
// changing items
// ---------------------------------------------------------------------------------------

enum class Field { All, Count, Goal, Limit, Weight };

int setCore(covrexT db, covrexScope* s, int index, Field field, const covrexCoverDataT* d, int64_t value,
            const char* callName)
{
    if (!itemCallOk(db, s, index, callName))
        return -1;
    uint64_t type = 0;
    covrexScope* holder = s;
    void* item;
    if (db->mode != COVREX_MODE_IN_MEMORY) {
        covrexCurrentItem* cur = db->currentItem;
        if (!cur || !cur->item)
            return -1;
        auto* t = static_cast<covrexItemTemplate*>(cur->item);
        covrexCoverDataT& td = t->data;
        if (field == Field::All) {
            td.data = d->data;
            td.goal = d->goal;
            td.limit = d->limit;
            td.weight = d->weight;
        } else if (field == Field::Count) {
            td.data.int64 = static_cast<uint64_t>(value);
        } else if (field == Field::Goal) {
            td.goal = static_cast<int32_t>(value);
        } else if (field == Field::Limit) {
            td.limit = static_cast<int32_t>(value);
        } else {
            td.weight = static_cast<int32_t>(value);
        }
        return 0;
    }
    covrexi_ensure_loaded(db);
    if (!inBound(db, s, index))
        return -1;
    item = covrexi_locate_item(db, s, index, &type, &holder);
    if (!item)
        return -1;
    s = holder;
    bool all = field == Field::All;
    bool setCount = all || field == Field::Count;
    bool setGoal = all || field == Field::Goal;
    bool setLimit = all || field == Field::Limit;
    bool setWeight = all || field == Field::Weight;
    int32_t goal = all ? d->goal : static_cast<int32_t>(value);
    int32_t limit = all ? d->limit : static_cast<int32_t>(value);
    int32_t weight = all ? d->weight : static_cast<int32_t>(value);
    int32_t count;
    if (all) {
        count = covrexi_store_count(d);
    } else {
        uint32_t* f = flagsSlot(s, item, type);
        covrexCoverDataT tmp{};
        tmp.flags = f ? *f & (COVREX_FLAG_IS_32BIT | COVREX_FLAG_IS_64BIT) : COVREX_FLAG_IS_64BIT;
        tmp.data.int64 = static_cast<uint64_t>(value);
        count = covrexi_store_count(&tmp);
    }
    covrexFullScope* full = covrexi_full(s);
    if (type == COVREX_ZINBIN || type == COVREX_USERBIN) {
        auto* g = static_cast<covrexGenericItem*>(item);
        if (setCount) {
            if (all && (g->flags & COVREX_FLAG_IS_VECTOR)) {
                int32_t bytes = d->bitlen > 0 ? d->bitlen / 8 + 1 : 0;
                int32_t had = g->bitLength > 0 ? g->bitLength / 8 + 1 : 0;
                if (bytes > had)
                    g->vector = static_cast<uint8_t*>(covrexi_alloc(db, bytes));
                if (bytes > 0 && d->data.bytevector)
                    std::memcpy(g->vector, d->data.bytevector, bytes);
                g->bitLength = d->bitlen;
            } else {
                g->count = count;
            }
        }
        if (setGoal)
            g->goal = goal;
        if (setLimit)
            g->limit = limit;
        if (setWeight)
            g->weight = weight;
    } else if (type == COVREX_COVERBIN) {
        auto* b = static_cast<covrexCoverBin*>(item);
        if (setCount)
            b->count = count;
        if (setGoal)
            b->goal = goal;
        if (setLimit)
            b->limit = limit;
        if (setWeight)
            full->weight = weight;
    } else if (isAssertBin(type)) {
        auto* b = static_cast<covrexAssertBin*>(item);
        if (setCount)
            b->count = count;
        if (setLimit)
            b->limit = limit;
        if (setWeight)
            full->weight = weight;
    } else if (isCvgHolder(s) && !(type == COVREX_STMTBIN)) {
        auto* b = static_cast<covrexCvgBin*>(item);
        if (setCount)
            b->count = count;
        if (setGoal)
            b->goal = oldGoals(db) ? atLeastOption(s) : goal;
        if (setWeight)
            full->weight = weight;
    } else if (setCount) {
        int32_t* c = countSlot(s, item, type, index);
        if (!c || (*c == -1 && type == COVREX_TOGGLEBIN))
            return -1;
        *c = count;
    }
    covrexi_mark_db_modified(db, s, 0);
    return 0;
}

/// Adds the low word of an increment to the count of a located in-memory item (saturating).
int addToCount(covrexT db, covrexScope* holder, void* item, uint64_t type, int index, uint32_t low)
{
    int32_t* c = countSlot(holder, item, type, index);
    if (!c)
        return -1;
    if (*c == -1 && (isCvgHolder(holder) || type == COVREX_TOGGLEBIN))
        return type == COVREX_TOGGLEBIN ? -1 : 0;  // no count: left as it is
    covrexi_mark_db_modified(db, holder, 0);
    int32_t old = *c;
    int32_t sum = static_cast<int32_t>(static_cast<uint32_t>(old) + low);
    *c = sum < old || sum < 0 ? COVREX_COUNT_MAX : sum;
    return 0;
}

int increment(covrexT db, covrexScope* s, int index, int64_t amount, const char* callName)
{
    if (!itemCallOk(db, s, index, callName))
        return -1;
    uint32_t low = static_cast<uint32_t>(amount);
    if (db->mode != COVREX_MODE_IN_MEMORY) {
        covrexCurrentItem* cur = db->currentItem;
        if (!cur || !cur->item)
            return -1;
        auto* t = static_cast<covrexItemTemplate*>(cur->item);
        int32_t old = static_cast<int32_t>(t->data.data.int64);
        int32_t sum = static_cast<int32_t>(static_cast<uint32_t>(old) + low);
        t->data.data.int64 = static_cast<uint32_t>(sum < old || sum < 0 ? COVREX_COUNT_MAX : sum);
        return 0;
    }
    uint64_t type = 0;
    covrexScope* holder = s;
    void* item = covrexi_locate_item(db, s, index, &type, &holder);
    if (!item)
        return -1;
    return addToCount(db, holder, item, type, index, low);
}

uint32_t getFlags(covrexT db, covrexScope* s, int index, bool* ok, uint64_t* coverType)
{
    *ok = false;
    uint64_t type = 0;
    covrexScope* holder = s;
    uint32_t flags = 0;
    if (db->mode != COVREX_MODE_IN_MEMORY) {
        covrexCurrentItem* cur = db->currentItem;
        if (!cur || !cur->item)
            return 0;
        type = cur->type;
        flags = static_cast<covrexItemTemplate*>(cur->item)->data.flags;
        holder = cur->scope ? cur->scope : s;
    } else {
        void* item = covrexi_locate_item(db, s, index, &type, &holder);
        if (!item) {
            const covrexImpliedBin* implied = covrexi_implied_bin_at(db, s, index);
            if (!implied)
                return 0;
            type = implied->data.type;
            flags = implied->data.flags;
        } else if (type == COVREX_TOGGLEBIN) {
            auto* tg = static_cast<covrexToggleScope*>(holder);
            flags = toggleBinFlags(db, tg, item, index);
        } else if (uint32_t* f = flagsSlot(holder, item, type)) {
            flags = *f;
        }
    }
    if (isToggle(holder)) {
        if (holder->flags & 0x4)
            flags |= 0x08000000;
        flags |= ((holder->flags >> 12) & 0xf) << 28;
    }
    *ok = true;
    if (coverType)
        *coverType = type;
    return flags;
}

void setFlag(covrexT db, covrexScope* s, int index, uint32_t mask, int set)
{
    uint64_t type = 0;
    covrexScope* holder = s;
    void* item;
    if (db->mode != COVREX_MODE_IN_MEMORY) {
        covrexCurrentItem* cur = db->currentItem;
        if (!cur || !cur->item)
            return;
        auto* t = static_cast<covrexItemTemplate*>(cur->item);
        t->data.flags = set ? t->data.flags | mask : t->data.flags & ~mask;
        return;
    }
    item = covrexi_locate_item(db, s, index, &type, &holder);
    if (!item)
        return;
    s = holder;
    int fixed = fixedBins(s);
    if (fixed) {
        // Scope-level bits of the toggle first.
        uint32_t& tf = s->flags;
        if (mask & 0x08000000)
            tf = set ? tf | 0x4 : tf & ~0x4u;
        if (mask & 0x1)
            tf = set ? tf & ~0x2u : tf | 0x2;
        if (mask & 0x2)
            tf = set ? tf | 0x2 : tf & ~0x2u;
        if (mask >= 0x10000000) {
            uint32_t bits = ((mask >> 28) & 0xf) << 12;
            tf = set ? tf | bits : tf & ~bits;
        }
        if (mask & 0x8000) {
            int64_t old = 0;
            covrexi_attr_int(db, s, index, "qzt_tgl_binattrs", &old);
            int64_t now = set ? (old | mask) : (old & ~static_cast<int64_t>(mask));
            if (now)
                covrexi_attr_set_int(db, s, index, "qzt_tgl_binattrs", now);
            else
                covrexi_attr_remove(db, s, index, "qzt_tgl_binattrs");
        } else {
            uint32_t code = covrexi_toggle_code(mask) << (5 * index);
            if (fixed == 2) {
                auto* r = static_cast<covrexToggle2*>(item);
                r->codes = static_cast<uint16_t>(set ? r->codes | code : r->codes & ~code);
            } else {
                auto* r = static_cast<covrexToggle6*>(item);
                r->codes = set ? r->codes | code : r->codes & ~code;
            }
        }
    } else if (uint32_t* f = flagsSlot(s, item, type)) {
        uint32_t before = *f;
        *f = set ? before | mask : before & ~mask;
        if (s->type == COVREX_CROSS && type == COVREX_CVGBIN) {
            bool was = (before & COVREX_FLAG_EXCLUDED) != 0;
            bool now = (*f & COVREX_FLAG_EXCLUDED) != 0;
            if (was != now) {
                auto* cross = static_cast<covrexCrossScope*>(s);
                cross->excludedPlainBins += now ? 1 : -1;
                int64_t plain = 0;
                if (covrexi_attr_int(db, s, -1, "#CROSSNUMBINS#", &plain))
                    covrexi_attr_set_int(db, s, -1, "#CROSSNUMBINS#", plain + (now ? -1 : 1));
            }
        }
    }
    covrexi_mark_db_modified(db, s, (mask & COVREX_FLAG_EXCLUDED) ? 1 : 0);
}

// ---------------------------------------------------------------------------------------
// removing items
// ---------------------------------------------------------------------------------------

/// Unlinks item from a singly linked list; 1 when it was there.
bool unlink(void*& first, void** last, void* item)
{
    void* prev = nullptr;
    for (void* at = first; at; prev = at, at = static_cast<covrexItemHead*>(at)->next) {
        if (at != item)
            continue;
        void* next = static_cast<covrexItemHead*>(at)->next;
        if (prev)
            static_cast<covrexItemHead*>(prev)->next = next;
        else
            first = next;
        if (last && *last == item)
            *last = prev;
        return true;
    }
    return false;
}

bool removeCvgBin(covrexT db, covrexScope* s, covrexCvgBin* bin)
{
    covrexBinList* list = binList(s);
    CurrentDb current(db);
    // The predecessor is the bin one index lower.
    int32_t before = bin->itemIndex - 1;
    void* prev = before >= 0 ? RBfind(list->indexTree, &before) : nullptr;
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
    RBdelete(list->indexTree, &bin->itemIndex);
    if (bin->name && RBfind(list->nameIndex, bin->name) == bin)
        RBdelete(list->nameIndex, bin->name);
    // Later bins move down by one; the index tree keeps its order.
    for (void* at = bin->next; at; at = static_cast<covrexItemHead*>(at)->next)
        --static_cast<covrexCvgBin*>(at)->itemIndex;
    --list->nextIndex;
    list->lastVisited = nullptr;
    list->lastMatched = nullptr;
    if (s->type == COVREX_CROSS) {
        auto* cross = static_cast<covrexCrossScope*>(s);
        if (bin->kind != 1)
            --cross->specialBins;
        else if (bin->flags & COVREX_FLAG_EXCLUDED)
            --cross->excludedPlainBins;
    }
    return true;
}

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
        if (db->intToggleCacheScope == s)
            db->intToggleCacheScope = nullptr;
    } else if (type == COVREX_STMTBIN) {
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

// ---------------------------------------------------------------------------------------
// the calls
// ---------------------------------------------------------------------------------------

extern "C" {

int ucis_CreateNextCover(covrexT db, covrexScopeT parent, const char* name, const covrexCoverDataT* data,
                         const ucisSourceInfoT* src)
{
    covrexSourceInfoT pos;
    const covrexSourceInfoT* p = nullptr;
    if (src) {
        pos.filehandle = src->filehandle ? *src->filehandle : covrexFileHandleT{-1, -1};
        pos.line = src->line;
        pos.token = src->token;
        p = &pos;
    }
    return createNextCover(db, parent, name, data, p, "ucis_CreateNextCover");
}

int covrex_CreateNextCover(covrexT db, covrexScopeT parent, const char* name, const covrexCoverDataT* data,
                           const covrexSourceInfoT* src)
{
    if (!covrexi_check_db(db))
        return -1;
    if (!data) {
        COVREX_REPORT(6825, 4, "covrex_CreateNextCover");
        return -1;
    }
    covrexCoverDataT d = *data;
    if (covrexi_old_client(db))
        d.flags = covrexi_cover_flags_from_old(d.type, d.flags);
    return createNextCover(db, parent, name, &d, src, "covrex_CreateNextCover");
}

int ucis_GetCoverData(covrexT db, covrexScopeT parent, int coverindex, char** name, covrexCoverDataT* data,
                      ucisSourceInfoT* src)
{
    const char* n = nullptr;
    covrexSourceInfoT pos;
    if (getCoverData(db, parent, coverindex, &n, data, &pos, "ucis_GetCoverData") != 0)
        return -1;
    if (name)
        *name = const_cast<char*>(n);
    if (src) {
        covrexFileHandleT& fh = covrexi_templates(db)->ucisFileHandle;
        fh = pos.filehandle;
        src->filehandle = &fh;
        src->line = pos.line;
        src->token = pos.token;
    }
    return 0;
}

int covrex_GetCoverData(covrexT db, covrexScopeT parent, int coverindex, char** name, covrexCoverDataT* data,
                        covrexSourceInfoT* src)
{
    const char* n = nullptr;
    if (getCoverData(db, parent, coverindex, &n, data, src, "covrex_GetCoverData") != 0)
        return -1;
    if (name)
        *name = const_cast<char*>(n);
    if (data && covrexi_old_client(db))
        data->flags = covrexi_cover_flags_to_old(data->type, data->flags);
    return 0;
}

uint64_t covrex_GetCoverType(covrexT db, covrexScopeT parent, int coverindex)
{
    if (!itemCallOk(db, parent, coverindex, "covrex_GetCoverType"))
        return 0;
    if (db->mode != COVREX_MODE_IN_MEMORY)
        return db->currentItem ? db->currentItem->type : 0;
    uint64_t type = 0;
    if (covrexi_locate_item(db, parent, coverindex, &type, nullptr))
        return type;
    const covrexImpliedBin* implied = covrexi_implied_bin_at(db, parent, coverindex);
    return implied ? implied->data.type : 0;
}

uint32_t ucis_GetCoverFlags(covrexT db, covrexScopeT parent, int coverindex)
{
    if (!itemCallOk(db, parent, coverindex, "ucis_GetCoverFlags"))
        return 0;
    bool ok;
    return getFlags(db, parent, coverindex, &ok, nullptr);
}

uint32_t covrex_GetCoverFlags(covrexT db, covrexScopeT parent, int coverindex)
{
    if (!itemCallOk(db, parent, coverindex, "covrex_GetCoverFlags"))
        return 0;
    bool ok;
    uint64_t type = 0;
    uint32_t flags = getFlags(db, parent, coverindex, &ok, &type);
    if (ok && covrexi_old_client(db))
        flags = covrexi_cover_flags_to_old(type, flags);
    return flags;
}

int ucis_GetCoverFlag(covrexT db, covrexScopeT parent, int coverindex, uint32_t mask)
{
    if (!itemCallOk(db, parent, coverindex, "ucis_GetCoverFlag"))
        return -1;
    bool ok;
    uint32_t flags = getFlags(db, parent, coverindex, &ok, nullptr);
    if (!ok)
        return -1;
    return (flags & mask) ? 1 : 0;
}

int covrex_GetCoverFlag(covrexT db, covrexScopeT parent, int coverindex, uint32_t mask)
{
    if (!itemCallOk(db, parent, coverindex, "covrex_GetCoverFlag"))
        return -1;
    if (covrexi_old_client(db)) {
        uint64_t type = covrex_GetCoverType(db, parent, coverindex);
        mask = covrexi_cover_flags_from_old(type, mask);
    }
    return ucis_GetCoverFlag(db, parent, coverindex, mask);
}

void covrex_SetCoverFlag(covrexT db, covrexScopeT parent, int coverindex, uint32_t mask, int set)
{
    if (!itemCallOk(db, parent, coverindex, "covrex_SetCoverFlag"))
        return;
    if (covrexi_old_client(db)) {
        uint64_t type = covrex_GetCoverType(db, parent, coverindex);
        mask = covrexi_cover_flags_from_old(type, mask);
    }
    setFlag(db, parent, coverindex, mask, set);
}

int ucis_IncrementCover(covrexT db, covrexScopeT parent, int coverindex, int64_t increment_)
{
    return increment(db, parent, coverindex, increment_, "ucis_IncrementCover");
}

int covrex_IncrementCover(covrexT db, covrexScopeT parent, int coverindex, int64_t increment_)
{
    return increment(db, parent, coverindex, increment_, "covrex_IncrementCover");
}

int ucis_SetCoverData(covrexT db, covrexScopeT parent, int coverindex, covrexCoverDataT* data)
{
    if (!data) {
        if (covrexi_check_db(db))
            COVREX_REPORT(6825, 4, "ucis_SetCoverData");
        return -1;
    }
    return setCore(db, parent, coverindex, Field::All, data, 0, "ucis_SetCoverData");
}

int covrex_SetCoverData(covrexT db, covrexScopeT parent, int coverindex, covrexCoverDataT* data)
{
    if (!data) {
        if (covrexi_check_db(db))
            COVREX_REPORT(6825, 4, "covrex_SetCoverData");
        return -1;
    }
    if (covrexi_handle_ok(db) && covrexi_old_client(db))
        data->flags = covrexi_cover_flags_from_old(data->type, data->flags);
    return setCore(db, parent, coverindex, Field::All, data, 0, "covrex_SetCoverData");
}

int covrex_SetCoverCount(covrexT db, covrexScopeT parent, int coverindex, int64_t count)
{
    return setCore(db, parent, coverindex, Field::Count, nullptr, count, "covrex_SetCoverCount");
}

int covrex_SetCoverGoal(covrexT db, covrexScopeT parent, int coverindex, int32_t goal)
{
    return setCore(db, parent, coverindex, Field::Goal, nullptr, goal, "covrex_SetCoverGoal");
}

int covrex_SetCoverLimit(covrexT db, covrexScopeT parent, int coverindex, int32_t limit)
{
    return setCore(db, parent, coverindex, Field::Limit, nullptr, limit, "covrex_SetCoverLimit");
}

int covrex_SetCoverWeight(covrexT db, covrexScopeT parent, int coverindex, int32_t weight)
{
    return setCore(db, parent, coverindex, Field::Weight, nullptr, weight, "covrex_SetCoverWeight");
}

int covrex_RemoveCover(covrexT db, covrexScopeT parent, int coverindex)
{
    return removeCover(db, parent, coverindex);
}

int covrex_GetScopeNumCovers(covrexT db, covrexScopeT parent)
{
    if (!covrexi_check_db(db))
        return 0;
    if (covrexi_is_read_streaming(db)) {
        COVREX_REPORT(6810, "covrex_GetScopeNumCovers");
        return 0;
    }
    if (!covrexi_scope_ok(parent)) {
        COVREX_REPORT(6800);
        return 0;
    }
    if (db->mode == COVREX_MODE_IN_MEMORY)
        covrexi_ensure_loaded(db);
    return itemCount(db, parent);
}

int covrex_GetToggleInfo(covrexT db, covrexScopeT toggle, const char** canonicalName, int* toggleKind,
                         int* direction)
{
    if (!covrexi_check_db(db))
        return -1;
    if (!isToggle(toggle)) {
        COVREX_REPORT(6825, 2, "covrex_GetToggleInfo");
        return -1;
    }
    auto* tg = static_cast<covrexToggleScope*>(toggle);
    if (canonicalName) {
        if (toggle->flags & COVREX_SCOPE_TOGGLE_CANON_DERIVED) {
            const char* path = covrexi_scope_path(db, toggle);
            if (db->mode == COVREX_MODE_IN_MEMORY) {
                if (!tg->canonName)
                    tg->canonName = covrexi_intern_canon_name(db, path);
                *canonicalName = tg->canonName;
            } else {
                *canonicalName = path;
            }
        } else {
            *canonicalName = tg->canonName;
        }
    }
    if (toggleKind)
        *toggleKind = tg->toggleKind;
    if (direction) {
        uint32_t f = toggle->flags & 0x30000000;
        *direction = f == 0 ? 0 : f == 0x20000000 ? 1 : f == 0x10000000 ? 2 : 3;
    }
    return 0;
}

int covrex_GetToggleCovered(covrexT db, covrexScopeT toggle)
{
    if (!covrexi_check_db(db))
        return -1;
    if (db->mode != COVREX_MODE_IN_MEMORY) {
        COVREX_REPORT(6810, "covrex_GetToggleCovered");
        return -1;
    }
    if (!isToggle(toggle)) {
        COVREX_REPORT(6825, 2, "covrex_GetToggleCovered");
        return -1;
    }
    covrexi_ensure_loaded(db);
    auto* tg = static_cast<covrexToggleScope*>(toggle);
    switch (tg->toggleKind) {
    case COVREX_TOGGLE_ENUM:
        for (void* p = tg->bins; p; p = static_cast<covrexItemHead*>(p)->next) {
            if (static_cast<covrexToggleEnumBin*>(p)->count == 0)
                return 0;
        }
        return 1;
    case COVREX_TOGGLE_INT:
    case COVREX_TOGGLE_REAL: return tg->bins ? 1 : 0;
    default: break;
    }
    int n = covrexi_toggle_fixed_bins(tg->toggleKind);
    if (!tg->bins || n == 0)
        return 0;
    auto nonzero = [](int32_t c) { return c != 0 && c != -1; };
    if (n == 2) {
        auto* r = static_cast<covrexToggle2*>(tg->bins);
        return nonzero(r->counts[0]) && nonzero(r->counts[1]) ? 1 : 0;
    }
    auto* r = static_cast<covrexToggle6*>(tg->bins);
    bool zIdle = true;
    for (int i = 2; i < 6; ++i)
        if (nonzero(r->counts[i]))
            zIdle = false;
    if (zIdle)
        return nonzero(r->counts[0]) && nonzero(r->counts[1]) ? 1 : 0;
    for (int i = 0; i < 6; ++i)
        if (!nonzero(r->counts[i]))
            return 0;
    return 1;
}

int covrex_GetBCoverInfo(covrexT db, covrexScopeT scope, int* hasElse, int* branchKind, int* numBranches)
{
    if (!covrexi_check_db(db))
        return 1;
    if (!scope || scope->type != COVREX_BRANCH)
        return 1;
    auto* b = static_cast<covrexBranchScope*>(scope);
    if (hasElse)
        *hasElse = b->hasElse;
    if (branchKind)
        *branchKind = b->branchKind;
    if (numBranches)
        *numBranches = itemCount(db, scope);
    return 0;
}

}  // extern "C"

// ---------------------------------------------------------------------------------------
// per-kind helpers of the file layer and the merge
// ---------------------------------------------------------------------------------------

int covrexi_item_count(covrexT db, covrexScope* scope) { return scope ? itemCount(db, scope) : 0; }

// ---------------------------------------------------------------------------------------
// cloning items, transitions, per-kind questions
// ---------------------------------------------------------------------------------------

namespace {

/// An item template that rebuilds a stored item (texts still the source's).
bool itemTemplate(covrexT db, covrexScope* s, void* item, uint64_t type, int index, covrexItemTemplate* t)
{
    *t = covrexItemTemplate{};
    const char* name = nullptr;
    covrexCoverDataT data{};
    covrexSourceInfoT src{};
    if (readItem(db, s, item, type, index, &name, &data, &src) != 0)
        return false;
    t->data = data;
    t->data.data.int64 = data.data.int64;
    t->name = name;
    t->src = src;
    if (type == COVREX_STMTBIN) {
        auto* b = static_cast<covrexStmtBin*>(item);
        t->stmtNumber = b->stmtNumber;
        t->extra = b->src.extra;
        t->name = nullptr;
    } else if (type == COVREX_BRANCHBIN) {
        auto* b = static_cast<covrexBranchBin*>(item);
        t->branchBits = b->kindBits;
        t->branchValue = b->value;
        t->extra = b->src.extra;
    } else if (type == COVREX_TOGGLEBIN) {
        auto* tg = static_cast<covrexToggleScope*>(s);
        if (tg->toggleKind == COVREX_TOGGLE_INT)
            t->intValue = static_cast<covrexToggleIntBin*>(item)->value;
        else if (tg->toggleKind == COVREX_TOGGLE_REAL)
            t->realValue = static_cast<covrexToggleRealBin*>(item)->value;
        else if (covrexi_toggle_fixed_bins(tg->toggleKind))
            t->intValue = index;
        // Stored flags without the reported width bits of fixed records.
        if (covrexi_toggle_fixed_bins(tg->toggleKind))
            t->data.flags &= ~(COVREX_FLAG_IS_32BIT | COVREX_FLAG_IS_64BIT);
    } else if (type == COVREX_FSMBIN) {
        t->text = static_cast<covrexFsmBin*>(item)->text;
    } else if (isCvgHolder(s)) {
        auto* b = static_cast<covrexCvgBin*>(item);
        t->text = b->text2;
        t->data.flags = b->flags;
        t->data.goal = b->goal;
        std::memcpy(t->fileValues, b->fileValues, sizeof t->fileValues);
        itemPosition(b->src, &t->src);
    } else if (type == COVREX_COVERBIN) {
        t->data.flags = static_cast<covrexCoverBin*>(item)->flags;
    }
    if (type != COVREX_TOGGLEBIN ||
        !covrexi_toggle_fixed_bins(static_cast<covrexToggleScope*>(s)->toggleKind))
        t->testData = static_cast<covrexItemHead*>(item)->testData;
    return true;
}

/// The fixed toggle record of the item calls (streaming: the described one).
void* fixedRecord(covrexT db, covrexScope* s, int index, int* bins)
{
    if (!isToggle(s))
        return nullptr;
    *bins = fixedBins(s);
    if (!*bins)
        return nullptr;
    if (db->mode != COVREX_MODE_IN_MEMORY)
        return &covrexi_templates(db)->toggleRecord;
    return covrexi_locate_item(db, s, index, nullptr, nullptr);
}

}  // namespace

int covrexi_toggle2_counts(covrexT db, covrexScope* s, int index, int* c0, int* c1)
{
    if (!covrexi_check_db_scope(db, s))
        return -1;
    int bins = 0;
    void* rec = fixedRecord(db, s, index, &bins);
    if (!rec || bins != 2)
        return -1;
    const int32_t* counts = db->mode != COVREX_MODE_IN_MEMORY ? static_cast<covrexToggle6*>(rec)->counts
                                                              : static_cast<covrexToggle2*>(rec)->counts;
    if (c0)
        *c0 = counts[0];
    if (c1)
        *c1 = counts[1];
    return 0;
}

int covrexi_toggle6_counts(covrexT db, covrexScope* s, int index, int counts[6])
{
    if (!covrexi_check_db_scope(db, s))
        return -1;
    int bins = 0;
    void* rec = fixedRecord(db, s, index, &bins);
    if (!rec || bins != 6)
        return -1;
    const int32_t* c = static_cast<covrexToggle6*>(rec)->counts;
    static const int kOrder[6] = {0, 1, 4, 5, 2, 3};
    for (int i = 0; i < 6; ++i)
        counts[i] = c[kOrder[i]];
    return 0;
}

int covrexi_toggle_set_flag_all_bins(covrexT db, covrexScope* s, uint32_t mask, int set)
{
    if (!covrexi_check_db_scope(db, s) || !isToggle(s))
        return 0;
    int bins = fixedBins(s);
    auto* tg = static_cast<covrexToggleScope*>(s);
    if (!bins || !tg->bins)
        return 0;
    if (!(mask & 0x40))
        return 1;
    uint32_t word = bins == 2 ? 0x42u : 0x4210842u;
    if (bins == 2) {
        auto* r = static_cast<covrexToggle2*>(tg->bins);
        uint32_t before = r->codes;
        r->codes = static_cast<uint16_t>(set ? before | word : before & ~word);
        return set || before != 0 ? 1 : 0;
    }
    auto* r = static_cast<covrexToggle6*>(tg->bins);
    uint32_t before = r->codes;
    r->codes = set ? before | word : before & ~word;
    return set || before != 0 ? 1 : 0;
}

int covrexi_get_cover_info(covrexT db, covrexScope* s, int index, const char** name, uint64_t* coverType,
                           uint32_t* flags, int64_t* count, int* file, int* line, int* token, void*,
                           int* goal)
{
    const char* n = nullptr;
    covrexCoverDataT d{};
    covrexSourceInfoT src{};
    int result = getCoverData(db, s, index, &n, &d, &src, "covrex_GetCoverData");
    if (result != 0)
        return result;
    if (name)
        *name = n;
    if (coverType)
        *coverType = d.type;
    if (flags)
        *flags = d.flags;
    if (count)
        *count = static_cast<int64_t>(d.data.int64);
    if (file)
        *file = src.filehandle.fileindex;
    if (line)
        *line = src.line;
    if (token)
        *token = src.token;
    if (goal)
        *goal = d.goal;
    return 0;
}

int covrexi_get_cover_data(covrexT db, covrexScopeT scope, int coverindex, const char** name,
                           covrexCoverDataT* data, covrexSourceInfoT* src, int32_t* bitLength)
{
    const char* n = nullptr;
    covrexCoverDataT d{};
    covrexSourceInfoT pos{};
    int result = getCoverData(db, scope, coverindex, &n, &d, &pos, "covrex_GetCoverData");
    if (result != 0)
        return result;
    if (name)
        *name = n;
    if (data)
        *data = d;
    if (src)
        *src = pos;
    if (bitLength)
        *bitLength = d.bitlen;
    return 0;
}

int covrexi_set_cvg_bin_type(covrexT db, covrexScopeT scope, int coverindex, uint64_t coverType, int32_t)
{
    constexpr uint64_t kCvgBins = COVREX_CVGBIN | COVREX_IGNOREBIN | COVREX_ILLEGALBIN | COVREX_DEFAULTBIN;
    if (!covrexi_check_db(db) || db->mode != COVREX_MODE_IN_MEMORY || !covrexi_scope_ok(scope) ||
        coverindex < 0 || !(coverType & kCvgBins) || (coverType & ~kCvgBins))
        return -1;
    uint64_t type = 0;
    covrexScope* holder = scope;
    void* item = covrexi_locate_item(db, scope, coverindex, &type, &holder);
    if (!item || !isCvgHolder(holder) || !(type & kCvgBins))
        return -1;
    auto* bin = static_cast<covrexCvgBin*>(item);
    const uint8_t kind = covrexi_cvg_kind_code(coverType);
    if (holder->type == COVREX_CROSS && (bin->kind != 1) != (kind != 1)) {
        // The cross counts its special bins and its excluded plain bins apart.
        auto* cross = static_cast<covrexCrossScope*>(holder);
        const bool excluded = (bin->flags & COVREX_FLAG_EXCLUDED) != 0;
        if (kind != 1) {
            ++cross->specialBins;
            if (excluded)
                --cross->excludedPlainBins;
        } else {
            --cross->specialBins;
            if (excluded)
                ++cross->excludedPlainBins;
        }
    }
    bin->kind = kind;
    covrexi_mark_db_modified(db, holder, 0);
    return 0;
}

int covrexi_item_template(covrexT db, covrexScopeT scope, int coverindex, covrexItemTemplate* t)
{
    if (!db || db->mode != COVREX_MODE_IN_MEMORY || !covrexi_scope_ok(scope) || coverindex < 0)
        return -1;
    uint64_t type = 0;
    covrexScope* holder = scope;
    void* item = covrexi_locate_item(db, scope, coverindex, &type, &holder);
    if (!item || !itemTemplate(db, holder, item, type, coverindex, t))
        return -1;
    t->data.type = type;
    return 0;
}

extern "C" {

int covrex_CloneCover(covrexT target, covrexScopeT targetScope, covrexT source, covrexScopeT sourceScope,
                      int coverindex, int cloneFlags)
{
    if (!covrexi_check_db(target) || !covrexi_check_db(source))
        return -1;
    if (!covrexi_scope_ok(targetScope) || !covrexi_scope_ok(sourceScope)) {
        COVREX_REPORT(6800);
        return -1;
    }
    if (target->mode != COVREX_MODE_IN_MEMORY) {
        COVREX_REPORT(6810, "covrex_CloneCover");
        return -1;
    }
    covrexi_ensure_loaded(target);
    covrexItemTemplate t;
    uint64_t type = 0;
    if (source->mode == COVREX_MODE_IN_MEMORY) {
        covrexi_ensure_loaded(source);
        int n = itemCount(source, sourceScope);
        if (coverindex < 0 || coverindex >= n) {
            COVREX_REPORT(6802, coverindex, n);
            return -1;
        }
        covrexScope* holder = sourceScope;
        void* item = covrexi_locate_item(source, sourceScope, coverindex, &type, &holder);
        if (!item || !itemTemplate(source, holder, item, type, coverindex, &t)) {
            COVREX_REPORT(6830, "Coveritem");
            return -1;
        }
    } else {
        covrexCurrentItem* cur = source->currentItem;
        if (!cur || !cur->item) {
            COVREX_REPORT(6830, "Coveritem");
            return -1;
        }
        type = cur->type;
        t = *static_cast<const covrexItemTemplate*>(cur->item);
    }
    t.data.type = type;
    if (covrexi_bin_type_check(target, targetScope, type) != 0)
        return -1;
    covrexCurrentItem slot{type, &t, coverindex, targetScope};
    int index = covrexi_copy_cover_item(target, targetScope, &slot);
    if (index < 0)
        return -1;
    if (covrexFullScope* f = covrexi_full(targetScope); f && type == COVREX_COVERBIN)
        f->coverCount = f->coverCount > 0 ? f->coverCount : 1;
    target->currentScope = targetScope;
    if (cloneFlags & 3)
        covrexi_copy_extras(target, targetScope, index, source, sourceScope, coverindex, cloneFlags & 3);
    covrexi_mark_db_modified(target, targetScope, 0);
    return index;
}

int covrex_GetECCoverNumHeaders(covrexT db, covrexScopeT scope)
{
    if (!covrexi_check_db_scope(db, scope))
        return -1;
    if (!covrexi_is_expr_table(scope))
        return 0;
    return static_cast<covrexExprTableScope*>(scope)->headerCount;
}

int covrex_GetECCoverHeader(covrexT db, covrexScopeT scope, int index, const char** header)
{
    if (!covrexi_check_db_scope(db, scope))
        return 1;
    if (!header) {
        COVREX_REPORT(6825, 4, "covrex_GetECCoverHeader");
        return 1;
    }
    if (scope->type != COVREX_EXPR && scope->type != COVREX_COND)
        return 1;
    int n = covrexi_is_expr_table(scope) ? static_cast<covrexExprTableScope*>(scope)->headerCount : 0;
    if (index < 0 || index >= n) {
        COVREX_REPORT(6825, 3, "covrex_GetECCoverHeader");
        return 1;
    }
    *header = static_cast<covrexExprTableScope*>(scope)->headers[index];
    return 0;
}

int covrex_GetToggleKind(covrexT db, covrexScopeT scope, int* kind)
{
    if (!covrexi_check_db_scope(db, scope))
        return -1;
    if (!kind) {
        COVREX_REPORT(6825, 3, "covrex_GetToggleKind");
        return -1;
    }
    if (!isToggle(scope))
        return -1;
    *kind = static_cast<covrexToggleScope*>(scope)->toggleKind;
    // A real toggle is stored as an integer toggle marked by its "TKIND" attribute.
    int64_t recorded = 0;
    if (*kind == COVREX_TOGGLE_INT && covrexi_attr_int(db, scope, -1, "TKIND", &recorded) &&
        recorded == COVREX_TOGGLE_REAL)
        *kind = COVREX_TOGGLE_REAL;
    return 0;
}

}  // extern "C"

int covrexi_increment_found_item(covrexT db, covrexScope* scope, int coverindex, void* item, uint64_t type,
                                 int64_t amount)
{
    if (!item || db->mode != COVREX_MODE_IN_MEMORY || coverindex < 0 || covrexi_is_du_type(scope->type))
        return increment(db, scope, coverindex, amount, "covrex_IncrementCover");
    // What the lookup would have left behind: the item is the handle's current one.
    covrexTemplates* t = covrexi_templates(db);
    t->lookup = covrexCurrentItem{type, item, coverindex, scope};
    db->currentItem = &t->lookup;
    return addToCount(db, scope, item, type, coverindex, static_cast<uint32_t>(amount));
}

int covrexi_stream_item_data(covrexT db, covrexCoverDataT* data, covrexSourceInfoT* src)
{
    if (!db || db->mode == COVREX_MODE_IN_MEMORY || readTemplate(db, nullptr, data, src) != 0)
        return -1;
    if (data && covrexi_old_client(db))
        data->flags = covrexi_cover_flags_to_old(data->type, data->flags);
    return 0;
}

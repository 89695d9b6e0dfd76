// Cover-item creation: the next item of a scope, in memory and in the streaming modes,
// and the helpers every cover-item part shares (covrex_cover_parts.h).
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
#include "coverage/covrex_sparse.h"
#include "coverage/covrex_stream_write.h"
#include "coverage/covrex_tags.h"
#include "coverage/covrex_typecov.h"
#include "coverage/covrex_util.h"
#include "msg/msg_catalog.h"
#include "coverage/covrex_cover_parts.h"

using namespace covrex_cover_parts;

namespace {

constexpr int32_t kVersionGoalStored = 6060036;  // below: covergroup goals not stored

// The position in this table is the bin number of a six-bin toggle record, so the order must stay
// as it is. "toggle_l_z" is bin 2: its count is counts[2] and its five-bit code sits in bits 10 to
// 14 of codes.
const char* const kSixNames[6] = {"toggle_h_l", "toggle_l_h", "toggle_l_z",
                                  "toggle_z_l", "toggle_h_z", "toggle_z_h"};
}  // namespace

namespace covrex_cover_parts {

// Both creation paths, and the readers and setters of item data, use this one test to decide that
// an item is a covrexAssertBin. A type added here is handled as that struct wherever the test is
// used.
bool isAssertBin(uint64_t t)
{
    return t == COVREX_ASSERTBIN || t == COVREX_PASSBIN || t == COVREX_VACUOUSBIN ||
           t == COVREX_DISABLEDBIN || t == COVREX_ATTEMPTBIN || t == COVREX_ACTIVEBIN ||
           t == COVREX_PEAKACTIVEBIN;
}
}  // namespace covrex_cover_parts

namespace {

bool isCvgType(uint64_t t)
{
    // A type with a non-zero high part is accepted at once. Otherwise at least one bit of the
    // family must be set, and COVREX_DEFAULTBIN is tolerated beside it but does not qualify alone.
    if (covrexi_type_high(t) != 0)
        return true;
    constexpr uint64_t family = COVREX_CVGBIN | COVREX_IGNOREBIN | COVREX_ILLEGALBIN;
    return (t & family) != 0 && (t & ~(family | COVREX_DEFAULTBIN)) == 0;
}
}  // namespace

namespace covrex_cover_parts {

// Wider than binList: a bin-group scope counts as a holder here, while binList returns null for
// it, so a true result does not promise a bin list.
bool isCvgHolder(const covrexScope* s)
{
    return s->type == COVREX_COVERPOINT || s->type == COVREX_CROSS || s->type == COVREX_TRANSITION ||
           covrexi_is_bingroup_type(s->type);
}

bool isToggle(const covrexScope* s) { return s && s->type == COVREX_TOGGLE; }

// Zero means either that the scope is no toggle or that its kind stores bins one by one, so
// callers can use the result directly as a test for the fixed record.
int fixedBins(const covrexScope* s)
{
    return isToggle(s) ? covrexi_toggle_fixed_bins(static_cast<const covrexToggleScope*>(s)->toggleKind) : 0;
}

// The null result is a normal answer, on which findCoverByName falls back to walking the items.
covrexBinList* binList(covrexScope* s)
{
    switch (s->type) {
    case COVREX_COVERPOINT: return &static_cast<covrexCoverpointScope*>(s)->bins;
    case COVREX_CROSS: return &static_cast<covrexCrossScope*>(s)->bins;
    case COVREX_TRANSITION: return &static_cast<covrexTransitionScope*>(s)->bins;
    default: return nullptr;
    }
}
}  // namespace covrex_cover_parts

namespace {

// Such a cross counts bins that have no stored item, which is why itemCount adds up counters for
// it and inBound does not limit its index.
bool crossUnstored(const covrexScope* s)
{
    return s->type == COVREX_CROSS && (s->flags & COVREX_SCOPE_CROSS_UNSTORED);
}
}  // namespace

namespace covrex_cover_parts {

// The option sits at a different place in the two scope types: options[1] of a coverpoint,
// options[0] of a cross. Other scopes give 0. Databases without stored goals report this value as
// the goal of a coverpoint bin.
int32_t atLeastOption(covrexScope* s)
{
    if (s->type == COVREX_COVERPOINT)
        return static_cast<covrexCoverpointScope*>(s)->options[1];
    if (s->type == COVREX_CROSS)
        return static_cast<covrexCrossScope*>(s)->options[0];
    return 0;
}

// Version 0 does not count as old. With the limit at 6060036, a database of version 6060035 is old
// and one of version 6060036 is not.
bool oldGoals(covrexT db) { return db->dbVersion > 0 && db->dbVersion < kVersionGoalStored; }
// The result points into a string kept with the handle's templates, not into storage of the
// caller. The next call on the same handle writes to that string again, so a caller that needs the
// text longer must copy it first.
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
    // Zero here does not mean that an item is missing: in the streaming modes there is just the
    // current item, which is reached through db->currentItem and not by count.
    if (db->mode != COVREX_MODE_IN_MEMORY || s->type == COVREX_GROUP)
        return 0;
    if (s->type == COVREX_ASSERT) {
        int n = 0;
        // The assertion's bins are counted by following the list, so the cost grows with their
        // number. Each bin must be readable as a covrexItemHead for the next pointer to be found.
        for (void* p = static_cast<covrexAssertScope*>(s)->first; p;
             p = static_cast<covrexItemHead*>(p)->next)
            ++n;
        return n;
    }
    if (s->type == COVREX_TOGGLE) {
        // A fixed record counts its whole set of bins, created or not. An index below this count
        // can therefore still name a bin whose count is -1, which readItem refuses.
        int fixed = fixedBins(s);
        if (fixed)
            return fixed;
        return covrexi_scope_item_count(db, s);
    }
    // Three counters make up the total: with 2 special bins, 1 excluded plain bin and an attribute
    // of 97 the cross has 100 items. setFlag moves a bin between the last two, so excluding one
    // leaves the sum unchanged.
    if (crossUnstored(s)) {
        auto* c = static_cast<covrexCrossScope*>(s);
        int64_t plain = 0;
        covrexi_attr_int(db, s, -1, "#CROSSNUMBINS#", &plain);
        return c->specialBins + c->excludedPlainBins + static_cast<int>(plain);
    }
    if (s->type == COVREX_COVER) {
        // A stored count that is zero or negative is not relied on; the items are counted instead.
        int stored = static_cast<covrexFullScope*>(s)->coverCount;
        return stored > 0 ? stored : covrexi_scope_item_count(db, s);
    }
    return covrexi_scope_item_count(db, s);
}

bool inBound(covrexT db, covrexScope* s, int index)
{
    // The index is left for the item lookup to judge, because bins of this cross may exist without
    // being stored.
    if (crossUnstored(s))
        return true;
    // Toggles and groups fail silently, while the other scopes report 6802. A group has an item
    // count of 0, so no index from 0 upwards is in bound. Negative indexes are not caught here and
    // must be refused earlier, as itemCallOk does.
    if (s->type == COVREX_TOGGLE || s->type == COVREX_GROUP)
        return index < itemCount(db, s);
    int n = itemCount(db, s);
    if (index >= n) {
        COVREX_REPORT(6802, index, n);
        return false;
    }
    return true;
}
}  // namespace covrex_cover_parts

namespace {

// ---------------------------------------------------------------------------------------
// creating items
// ---------------------------------------------------------------------------------------

uint16_t branchBitsOf(const char* name)
{
    // The name is reduced to one bit because branchName later rebuilds the name from these bits;
    // the two tables must be changed together. A missing name counts as the true branch, and an
    // unknown name gives 0.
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

// A null name or one outside the table gives -1, which callers rely on when they compare the
// result with 2 or with 0.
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

// False for a null name or one that does not start with a decimal number, and the callers then
// refuse the bin.
bool parseInt(const char* name, int32_t* value) { return name && std::sscanf(name, "%d", value) == 1; }

/// The index of an item named name in scope, or -1.
int findCoverByName(covrexT db, covrexScope* scope, const char* name)
{
    // Covergroup scopes with a bin list keep a tree ordered by name, so the lookup avoids a walk.
    // The bin found carries its own item index.
    if (covrexBinList* list = binList(scope)) {
        auto* bin = static_cast<covrexCvgBin*>(RBfind(list->nameIndex, name));
        return bin ? bin->itemIndex : -1;
    }
    // Other scopes are searched in item order and the first match wins. The caller must pass a
    // non-null name, since it goes straight to strcmp; the names of the items may be null and are
    // skipped.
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
    // Throughout the fixed records a count of -1 marks a bin that has not been created, which is
    // different from a created bin with count 0.
    uint32_t code = covrexi_toggle_code(flags);
    uint8_t kind = tg->toggleKind;
    if (kind == COVREX_TOGGLE_REG_SCALAR || kind == COVREX_TOGGLE_SCALAR) {
        // In the two-bin record the bins are filled by order of arrival: the first call takes bin
        // 0 and the second takes bin 1. The name matters from the third call on.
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
            // Codes are packed five bits to a bin. With code 3 in bin 0 and code 4 arriving for
            // bin 1, codes becomes 3 | (4 << 5) = 131.
            r->codes = static_cast<uint16_t>((r->codes & 0x1f) | (code << 5));
            return 1;
        }
        int z = sixIndex(name);
        // Both bins are taken, so only a name with a Z transition, index 2 to 5, has room in a
        // larger record. Index 0 or 1, or the -1 of an unknown name, is reported as a duplicate.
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
        // The mask 0x3ff keeps the ten bits of the first two codes and leaves the other four codes
        // at zero, ready to be or-ed in below.
        six->codes = r->codes & 0x3ff;
        six->counts[0] = r->counts[0];
        six->counts[1] = r->counts[1];
        for (int i = 2; i < 6; ++i)
            six->counts[i] = -1;
        six->counts[z] = count;
        six->codes |= code << (5 * z);
        tg->bins = six;
        // The kind has to change together with the record, because toggleCountSlot and
        // toggleBinFlags choose between covrexToggle2 and covrexToggle6 by the kind alone.
        tg->toggleKind =
            kind == COVREX_TOGGLE_REG_SCALAR ? COVREX_TOGGLE_REG_SCALAR_EXT : COVREX_TOGGLE_SCALAR_EXT;
        // The old record can go now that its counts, codes, extras and test data are in the new
        // one and tg->bins no longer points to it.
        covrexi_free_sized(db, r, sizeof(covrexToggle2));
        return z;
    }
    auto* r = static_cast<covrexToggle6*>(tg->bins);
    // The first bin of a six-bin record goes to bin 0 and the other five are marked as not
    // created. Later bins are placed by name.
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
    // The five bits of this bin are cleared before the new code goes in, so the neighbouring codes
    // stay. For bin 3 the shift is 15 and bits 15 to 19 change.
    r->codes = (r->codes & ~(0x1fu << (5 * bin))) | (code << (5 * bin));
    return bin;
}

/// The goal a new covergroup bin gets.
int32_t cvgGoal(covrexT db, covrexScope* s, const covrexCoverDataT* d, bool checkVersion)
{
    // The version test is left to the caller: the in-memory path asks for it and stores 0 in an
    // old database, the streaming path does not.
    if (checkVersion && oldGoals(db))
        return 0;
    // For crosses and transitions the goal comes from the scope and the goal in the caller's data
    // is ignored. For the remaining holders the caller's goal is used.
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
    // The comparison needs a real file on both sides, and a negative table id or file index means
    // there is none. Token numbers are not compared. The message does not undo the bin, which has
    // been created by then.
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
    // Statement, branch, expression and condition bins may share a name within a scope, so they
    // skip the duplicate check below.
    bool exempt = covrexi_type_high(type) == 0 && (type == COVREX_STMTBIN || type == COVREX_BRANCHBIN ||
                                                   type == COVREX_EXPRBIN || type == COVREX_CONDBIN);
    if (db->duplicateCheck && name && !exempt && findCoverByName(db, s, name) >= 0) {
        // Bit 0 of the catalog entry for 6813 switches the refusal off as well as the message:
        // when it is set, creation goes on with the duplicate name.
        MsgCatalogEntry* entry = msgCatalogGet(6813);
        if (!(entry && (entry->flags & 1))) {
            COVREX_REPORT(6813, name);
            return -1;
        }
    }
    int32_t count = covrexi_store_count(d);
    auto current = covrexi_current_db_guard(db);
    // covrexi_build_cover_item receives the handle and the template but no scope, so the scope has
    // to be set on the handle before the first build call.
    db->currentScope = s;
    covrexItemTemplate t{};
    t.data = *d;
    t.name = name;
    // Without a position the file handle becomes {-1, -1}, the value that checkToggleSource and
    // the readers' defaults use for no file.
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
        // The index is taken from the count after the build, so the new item is the last one.
        result = itemCount(db, s) - 1;
    } else if (type == COVREX_STMTBIN) {
        void* bin = covrexi_build_cover_item(db, &t);
        if (!bin)
            return -1;
        covrexKindLists* k = covrexi_children_of(s)->kinds;
        // A statement usually can be found at once as the last in the list. Otherwise its index is
        // the number of statements before it, counted from the first.
        if (k->lastStmt == bin) {
            result = k->stmtCount - 1;
        } else {
            result = 0;
            for (void* at = k->firstStmt; at && at != bin; at = static_cast<covrexItemHead*>(at)->next)
                ++result;
        }
    } else if (type == COVREX_BRANCHBIN) {
        // The bits must be in the template before the build, since readItem derives a branch bin's
        // name from them.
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
        // The width belongs to the toggle and not to the bin, so the bin created last decides what
        // toggleBinFlags reports for the whole fixed record.
        tg->countWidth = (d->flags & COVREX_FLAG_IS_64BIT) ? 2 : 1;
        if (covrexi_toggle_fixed_bins(tg->toggleKind)) {
            result = addFixedToggleBin(db, tg, name, count, d->flags);
            if (result < 0)
                return -1;
            // Flag 0x8000 is kept as an attribute on the bin's index, apart from the five-bit
            // code; toggleBinFlags adds it back when the flags are read.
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
        // The goal must be replaced before the build, because the template is what the item is
        // made from.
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
    // The flush comes before db->currentScope and db->writerObject are read, so the item is set up
    // against the state that the flush leaves.
    if (covrexi_is_write_streaming(db))
        covrexi_stream_flush_scope(db);
    // The item's scope: the pending template (the writer's object once written).
    covrexScope* scope = db->currentScope ? db->currentScope : s;
    uint64_t type = d->type;
    if (covrexi_bin_type_check(db, scope, type) != 0)
        return -1;
    // The holder serves the type checks below, while counters, widths and attributes are written
    // to scope. The two differ once the writer has an object of its own.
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
    // There is one template per kind and it is used again for the next item of that kind.
    // Resetting it keeps branch bits or toggle values of the previous item from showing up in this
    // one.
    covrexItemTemplate& t = tm->items[kind];
    t = covrexItemTemplate{};
    t.data = *d;
    // The 32-bit count is widened through an unsigned type so that the high word is zero: a stored
    // -1 becomes 0x00000000FFFFFFFF, not a 64-bit -1.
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
            // Toggles without a fixed record have no bin position to go by, so a running counter
            // kept with the templates numbers them.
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
                // The names of bins 0 and 1 were handled above, so a valid result here is 2 to 5
                // and the test catches the -1 of an unknown or null name.
                if (bin < 2) {
                    COVREX_REPORT(6814, name ? name : "", "COVREX_TOGGLE");
                    return -1;
                }
            }
            // The record gathers the bins of the toggle over several calls, while the template
            // describes just the bin of this call.
            covrexToggle6& r = tm->toggleRecord;
            r.counts[bin] = static_cast<int32_t>(t.data.data.int64);
            r.codes = (r.codes & ~(0x1fu << (5 * bin))) | (covrexi_toggle_code(d->flags) << (5 * bin));
            // The caller's name is replaced by the one that belongs to the kind and bin, so an
            // alias such as "toggle_low" on a six-bin toggle is passed on under the bin's regular
            // name.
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
            // The assertion scope collects the types of its bins as a bit set; a second bin of the
            // same type changes nothing.
            if (scope->type == COVREX_ASSERT)
                static_cast<covrexAssertScope*>(scope)->binTypes |= type;
            // A limit without its flag is not meant as a value, so it is cleared before the item
            // is described.
            if (!(d->flags & COVREX_FLAG_HAS_LIMIT))
                t.data.limit = 0;
        }
        // The scope's counter supplies the index and moves on for each item. A cover bin still
        // advances it but is addressed as 0.
        if (full)
            index = full->coverCount++;
        else
            index = 0;
        if (kind == COVREX_ITMPL_COVER)
            index = 0;
    }
    // From here on the item calls reach this item through the descriptor, which points into the
    // template. The next successful creation overwrites the descriptor, so this item must be
    // finished with by then.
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
        // Write streaming skips this check because createStreaming takes its scope from
        // db->currentScope when there is one, and uses the parent as a fallback.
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
}  // namespace

extern "C" {

// ---------------------------------------------------------------------------------------
// the calls
// ---------------------------------------------------------------------------------------

int ucis_CreateNextCover(covrexT db, covrexScopeT parent, const char* name, const covrexCoverDataT* data,
                         const ucisSourceInfoT* src)
{
    covrexSourceInfoT pos;
    const covrexSourceInfoT* p = nullptr;
    if (src) {
        // This interface passes the file handle by pointer and a null one stands for no file. The
        // converted position lives on the stack, so p is good for the duration of the call below.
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
    // The handle and data are checked here as well as in createNextCover, because both are used
    // before that call.
    if (!covrexi_check_db(db))
        return -1;
    if (!data) {
        COVREX_REPORT(6825, 4, "covrex_CreateNextCover");
        return -1;
    }
    // The flags are converted in a copy, so a caller that uses the same struct for several items
    // does not get them converted twice.
    covrexCoverDataT d = *data;
    if (covrexi_old_client(db))
        d.flags = covrexi_cover_flags_from_old(d.type, d.flags);
    return createNextCover(db, parent, name, &d, src, "covrex_CreateNextCover");
}
}  // extern "C"

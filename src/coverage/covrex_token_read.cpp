// Token-form reader loop of segment 2: records back into scope and cover-item templates.
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/locmap.h"
#include "coverage/covrex_attr.h"
#include "coverage/covrex_db.h"
#include "coverage/covrex_file.h"
#include "coverage/covrex_files.h"
#include "coverage/covrex_item_fields.h"
#include "coverage/covrex_items.h"
#include "coverage/covrex_kind_fields.h"
#include "coverage/covrex_mem.h"
#include "coverage/covrex_names.h"
#include "coverage/covrex_ops.h"
#include "coverage/covrex_read_hint.h"
#include "coverage/covrex_projstream.h"
#include "coverage/covrex_scope.h"
#include "coverage/covrex_tags.h"
#include "coverage/covrex_text_io.h"
#include "coverage/covrex_token.h"
#include "coverage/covrex_token_expr.h"
#include "coverage/covrex_token_records.h"
#include "coverage/covrex_token_side.h"
#include "coverage/covrex_token_state.h"
#include "coverage/covrex_cstore.h"
#include "coverage/covrex_token_cstore.h"
#include "coverage/covrex_xbin.h"

namespace {

// Set from bit 0x04 of a toggle's first byte. It says that the canonical name follows from the
// toggle's own place and name, so readToggle reads no level count and no text for it.
constexpr uint32_t TOGGLE_DERIVED = 0x10000;
constexpr uint32_t TOGGLE_FLAG_A = 0x20000000;
constexpr uint32_t TOGGLE_FLAG_B = 0x10000000;
// Cleared from the flags of a group's first toggle before they are kept as the pattern for the
// toggles rebuilt in that group; the first toggle itself keeps them.
constexpr uint32_t TOGGLE_NO_STEP = 0x2000000 | 0x800 | 0x400 | 0x200;
/// Toggles a group's end may produce at most: more is a damaged range, not a vector.
constexpr int64_t MAX_REBUILT_TOGGLES = int64_t{1} << 24;

/// Room for the template of any scope kind.
constexpr size_t TEMPLATE_SIZE =
    std::max({sizeof(covrexToggleScope), sizeof(covrexGroupScope), sizeof(covrexInstanceScope),
              sizeof(covrexDuScope), sizeof(covrexGenericScope), sizeof(covrexExprScope),
              sizeof(covrexExprTableScope), sizeof(covrexCovergroupScope), sizeof(covrexCoverinstanceScope),
              sizeof(covrexFsmScope), sizeof(covrexCoverpointScope), sizeof(covrexCrossScope),
              sizeof(covrexTransitionScope), sizeof(covrexBinGroupScope), sizeof(covrexCoverScope),
              sizeof(covrexAssertScope), sizeof(covrexBranchScope), sizeof(covrexContainerScope)});

// The state of one covrexi_read_tree call. st belongs to the database and carries the level stack,
// the scratch item and the skip depth. cb and ud are handed by address to the projection check in
// deliver and may differ afterwards from what the caller passed in, so records must go out through
// deliver and not through a saved copy.
struct Reader {
    covrexT db;
    covrexTokenState* st;
    covrexCBFuncT cb;
    void* ud;
    uint8_t projecting = 0;  ///< the covergroup projection layer stands in front of cb
};

// A database without a stream counts as damaged too, so the loops that test this end instead of
// reading on.
bool damaged(covrexT db)
{
    covrexFileStream* s = covrexi_db_stream(db);
    return !s || covrexi_file_damaged(s);
}

// Marks the stream as well as returning -1. The mark stays with the stream, so a caller that tests
// damaged() sees the failure even if it ignored the return code.
int fail(covrexT db)
{
    if (covrexFileStream* s = covrexi_db_stream(db))
        covrexi_file_set_damaged(s);
    return -1;
}

/// A string that must be there (an index outside the table is damage).
const char* getString(covrexT db, bool* ok)
{
    // ok is cleared here but never set. A record can therefore read several strings with one flag,
    // started as true, and test it once after the last of them.
    const char* s = covrexi_get_string(db);
    if (!s)
        *ok = false;
    return s;
}

bool skipping(const Reader& r) { return r.st->skipDepth > 0; }

/// Hands one record to the callback (nothing while a subtree is skipped).
void deliver(Reader& r, int reason, covrexObjT obj, int index)
{
    // The check comes before the delivery because it may put another callback into r.cb and r.ud,
    // and this very record has to reach that one. Inside a skipped subtree it is left out, so a
    // pruned record cannot switch the projection on.
    if (r.st->skipDepth == 0)
        covrexi_projection_reader_check(r.db, reason, obj, &r.cb, &r.ud, &r.projecting);
    covrexi_read_deliver(r.st, r.cb, r.ud, r.db, reason, obj, index);
}

covrexReadLevel* pushLevel(Reader& r, covrexScope* tmpl)
{
    // Records TEMPLATE_SIZE as the size of the template block, the same size newTemplate
    // allocates, because readScopeEnd frees the block with the size stored in the level.
    return covrexi_read_push_level(r.db, r.st, tmpl, TEMPLATE_SIZE);
}

covrexScope* newTemplate(Reader& r, uint64_t type)
{
    // Every template gets the same block size whatever its kind, so it can be cast to the scope
    // struct of its type and freed without knowing that type. Weight 1 and language 1 are what a
    // record means when its presence byte leaves these fields out. Toggles and groups are not
    // covrexFullScope and lack the fields, hence the test.
    auto* t = static_cast<covrexScope*>(covrexi_alloc(r.db, TEMPLATE_SIZE));
    t->type = type;
    if (type != COVREX_TOGGLE && type != COVREX_GROUP) {
        auto* f = static_cast<covrexFullScope*>(t);
        f->weight = 1;
        f->language = 1;
        f->fileTableId = 0;
    }
    return t;
}

void noteKeys(covrexT db, const covrexAttrListHeader* list)
{
    // Keys are registered only while a whole database is built in memory; a streaming read leaves
    // the key register alone.
    if (db->mode != COVREX_MODE_IN_MEMORY || !list)
        return;
    for (const covrexAttrEntry* e = list->first; e; e = e->next)
        covrexi_note_attr_key(db, e->key);
}

int readSideByte(Reader& r, covrexScope* t)
{
    // Bit 0 announces an attribute list and bit 1 the tags, in that order in the data. The result
    // tells only whether the stream is still intact after both.
    int b = covrexi_get_byte(r.db);
    if (b & 1) {
        auto* list = covrexi_get_attributes(r.db);
        noteKeys(r.db, list);
        t->attrs = list;
    }
    if (b & 2)
        t->tags = const_cast<char*>(covrexi_get_tags(r.db));
    return damaged(r.db) ? -1 : 0;
}

covrexFileEntry* appendEntry(covrexT db, covrexFileTable* t, const char* name, const char* wd, const char* ts,
                             const char* alt)
{
    // The entry's index is the count before it is raised, so the first entry gets 0 and the list
    // order always equals the index order by which scopes refer to their files.
    auto* e = static_cast<covrexFileEntry*>(covrexi_alloc(db, sizeof(covrexFileEntry)));
    covrexi_init_file_entry(db, e, name, wd, ts, alt, t->count);
    if (t->last)
        t->last->next = e;
    else
        t->first = e;
    t->last = e;
    ++t->count;
    return e;
}

/// A file table: count, number, entries. *out gets the table (NULL for count 0); the
/// database's own table when forDatabase.
int readFileTable(Reader& r, bool forDatabase, covrexFileTable** out)
{
    covrexT db = r.db;
    // Both numbers are consumed before the count is judged, because an empty table still carries
    // its number. Returning after the first would leave the reader in the middle of the record.
    int32_t count = covrexi_get_int(db);
    int32_t number = covrexi_get_int(db);
    if (out)
        *out = nullptr;
    if (count < 0 || damaged(db))
        return fail(db);
    if (count == 0)
        return 0;
    covrexFileTable* table = nullptr;
    if (forDatabase) {
        // An existing database table is reused and the new entries are appended to it. A new table
        // asks for the file's number unless a table already has that number; then -1 is passed,
        // and the entries below go by table->id instead of the number read.
        table = static_cast<covrexFileTable*>(db->fileTable);
        if (!table) {
            table = covrexi_new_file_table(db, covrexi_file_table_lookup(db, number) ? -1 : number);
            db->fileTable = table;
        }
    } else {
        table = covrexi_new_file_table(db, covrexi_file_table_lookup(db, number) ? -1 : number);
    }
    // covrexi_get_file_entry finds the table by its id and appends to it, so nothing is added to
    // table here directly. A false count ends at the first entry that fails.
    for (int32_t i = 0; i < count; ++i)
        if (covrexi_get_file_entry(db, nullptr, table->id) != 0)
            return -1;
    if (out)
        *out = table;
    return 0;
}

void resetCache(Reader& r)
{
    // readCvg carries the file, line, name index and prefix from one bin to the next. With
    // nameIndex at -1, a first relative index of 1 means string 0. Without the reset, the first
    // bin of a new coverpoint would continue from the last bin of the previous one.
    covrexCvgCache& c = r.st->readCache;
    c.fileIndex = -1;
    c.line = -1;
    c.nameIndex = -1;
    c.prefix = nullptr;
}

// --- scope records ------------------------------------------------------------------------

int readHead(Reader& r, covrexFullScope* s)
{
    // The presence byte says which optional fields follow, but the order of its bits is not the
    // order of the fields. For p = 0x42 the data holds the file index, line word, flags, weight,
    // language and name; table id, reserved2, token, side byte and file table are absent and keep
    // the template's values.
    covrexT db = r.db;
    int p = covrexi_get_byte(db);
    if (p & 0x01)
        s->fileTableId = covrexi_get_int(db);
    s->fileIndex = covrexi_get_int(db);
    s->lineWord = static_cast<uint32_t>(covrexi_get_int(db));
    if (p & 0x08)
        s->reserved2 = static_cast<uint16_t>(covrexi_get_int(db));
    if (p & 0x10)
        s->token = static_cast<uint16_t>(covrexi_get_int(db));
    s->flags = static_cast<uint32_t>(covrexi_get_int(db));
    if (p & 0x02)
        s->weight = covrexi_get_int(db);
    if (p & 0x40)
        s->language = covrexi_get_int(db);
    bool ok = true;
    s->name = const_cast<char*>(getString(db, &ok));
    if (!ok)
        return fail(db);
    if ((p & 0x20) && readSideByte(r, s) != 0)
        return -1;
    if (p & 0x04) {
        covrexFileTable* table = nullptr;
        if (readFileTable(r, false, &table) != 0)
            return -1;
        s->ownFileTable = table;
    }
    return damaged(db) ? -1 : 0;
}

/// The fields of the kind after the head (covrex_kind_fields.h): the presence byte, the
/// numbers, the texts, the name lists, the specials.
int readTail(Reader& r, covrexScope* s)
{
    // Driven by the field table of the scope's kind, in four passes that match the order in the
    // file: all numbers, all texts, the name lists, then the specials. The passes cannot be
    // merged, since the length of a name list arrives among the numbers and its names only after
    // the texts.
    covrexT db = r.db;
    bool ok = true;
    const CovrexKindLayout& layout = covrexi_scope_layout(s->type, covrexi_is_expr_table(s));
    int byte = 0;
    // Older files lack the byte. The minor version is the last four digits: with byteSinceMinor
    // 52, version 20190051 has no byte and 20190052 has one. A version of 0 or less is treated as
    // current. Without the byte all bits count as clear, so optional numbers take their defaults.
    if (layout.presenceByte &&
        (layout.byteSinceMinor == 0 || db->dbVersion <= 0 || db->dbVersion % 10000 >= layout.byteSinceMinor))
        byte = covrexi_get_byte(db);
    std::vector<std::pair<const CovrexKindField*, int32_t>> counts;
    for (const CovrexKindField& f : layout.fields) {
        if (!covrexi_field_is_number(f))
            continue;
        // A field whose bit is clear is still stored, with its default, so the template never
        // keeps an undefined number.
        int32_t v = f.dflt;
        switch (f.presence) {
        case CovrexPresence::Always: v = covrexi_get_int(db); break;
        case CovrexPresence::UnlessDefault:
        case CovrexPresence::WhenOne:
            if (byte & f.bit)
                v = covrexi_get_int(db);
            break;
        case CovrexPresence::BitOnly: v = (byte & f.bit) ? 1 : 0; break;
        // The value has to be consumed to stay in step with the data, but it is dropped and the
        // default is stored in its place.
        case CovrexPresence::Never:
            if (byte & f.bit)
                (void)covrexi_get_int(db);
            break;
        default: continue;
        }
        // For a name list the number is its length. It is put aside with its field until the texts
        // have been read; a negative length is damage.
        if (f.type == CovrexFieldType::Names) {
            if (v < 0)
                return fail(db);
            counts.emplace_back(&f, v);
        } else {
            covrexi_field_set_number(s, f, v);
        }
    }
    for (const CovrexKindField& f : layout.fields) {
        if (f.type != CovrexFieldType::Text)
            continue;
        // The string is read whatever the presence byte says, since it is in the data either way.
        // A clear bit, or for other fields a text equal to the field's nullText, turns it into a
        // null pointer.
        const char* text = getString(db, &ok);
        if (f.presence == CovrexPresence::WhenNotNull)
            text = (byte & f.bit) ? text : nullptr;
        else if (text && std::strcmp(text, f.nullText) == 0)
            text = nullptr;
        *covrexi_field_text(s, f) = const_cast<char*>(text);
    }
    for (const auto& [f, n] : counts) {
        // Names are collected as they arrive; a false count runs into the end of the data.
        std::vector<char*> names;
        for (int32_t i = 0; i < n && ok && !damaged(db); ++i)
            names.push_back(const_cast<char*>(getString(db, &ok)));
        if (!ok || damaged(db))
            return fail(db);
        covrexi_field_set_names(db, s, *f, names);
    }
    for (const CovrexKindField& f : layout.fields) {
        switch (f.special) {
        case CovrexSpecial::DuName: {
            // An empty name becomes null, so readScope takes the instance as having no design unit
            // to bind.
            const char* du = getString(db, &ok);
            static_cast<covrexInstanceScope*>(s)->duName = du && *du ? du : nullptr;
            break;
        }
        case CovrexSpecial::AltDuName:
            if (s->flags & COVREX_SCOPE_ALT_DU)
                (void)getString(db, &ok);  // the second design unit is bound by its own call
            break;
        case CovrexSpecial::FsmTable: {
            // A count above 0 is followed by a byte length and a packed block. The block is read
            // only to move past it; a count of 0 or a length of 0 ends the field early.
            int32_t count = covrexi_get_int(db);
            if (count < 0)
                return fail(db);
            if (count > 0) {
                int32_t n = covrexi_get_int(db);
                if (n < 0)
                    return fail(db);
                if (n > 0 && !covrexi_get_raw_block(db, n))  // the core keeps no packed table
                    return fail(db);
            }
            break;
        }
        case CovrexSpecial::CrossExpr:
            // The expression follows only a byte of 1. The number of combinations after it exists
            // in the data form alone, so outputForm must be settled before the tree is read.
            if (covrexi_get_byte(db) == 1) {
                covrexExprT expr = nullptr;
                if (covrexi_get_expr(db, &expr) != 0)
                    return fail(db);
                static_cast<covrexCrossScope*>(s)->expr = expr;
            }
            if (db->outputForm == COVREX_FORM_DATA) {
                int32_t combinations = covrexi_get_int(db);
                if (combinations < 0)
                    return fail(db);
                covrexi_token_set_cross_combinations(db, combinations);
            }
            break;
        case CovrexSpecial::None: break;
        }
    }
    // A coverpoint or a cross starts the run of its bins afresh.
    if (s->type == COVREX_COVERPOINT || s->type == COVREX_CROSS)
        resetCache(r);
    // ok reflects the strings only, while damaged() covers the numbers and blocks, so both are
    // needed before the scope may be delivered.
    return ok && !damaged(db) ? 0 : fail(db);
}

}  // namespace

namespace {

// --- delivering toggles ---------------------------------------------------------------------

/// Delivers the bins of a fixed toggle as items (reason 4) of the current level.
void deliverToggleBins(Reader& r, uint8_t kind, uint32_t width, const int32_t* counts)
{
    // level->itemCount supplies the item index and goes up by one per bin. A width of 0 falls back
    // to the 32-bit flag, and a negative count is delivered as 0. db->currentItem points into the
    // reader state, so it is set just for the callback and cleared straight after.
    int bins = covrexi_toggle_fixed_bins(kind);
    covrexReadLevel* level = r.st->top;
    for (int i = 0; i < bins; ++i) {
        covrexItemTemplate& it = r.st->item;
        it = covrexItemTemplate{};
        it.data.type = COVREX_TOGGLEBIN;
        it.data.flags = width ? width : COVREX_FLAG_IS_32BIT;
        it.data.data.int64 = static_cast<uint64_t>(counts[i] < 0 ? 0 : counts[i]);
        it.data.goal = 1;
        it.data.weight = 1;
        it.name = covrexi_toggle_bin_name(kind, i);
        it.intValue = i;
        it.src = covrexSourceInfoT{{-1, -1}, 0, -1};
        r.st->slot = covrexCurrentItem{COVREX_TOGGLEBIN, &it, level->itemCount, level->tmpl};
        r.db->currentItem = &r.st->slot;
        deliver(r, COVREX_REASON_CVBIN, level->tmpl, level->itemCount);
        r.db->currentItem = nullptr;
        ++level->itemCount;
    }
}

/// A toggle the file does not hold (a step or a group's end): named by its index, with
/// the kind and flags of the group's first toggle, delivered whole with its end.
void deliverRebuiltToggle(Reader& r, covrexReadLevel* group, int32_t index, int32_t low, int32_t high)
{
    // Builds, delivers and pops a complete level, because the file has neither a scope record nor
    // an end record for this toggle. The name lives in a local buffer, which is enough since the
    // template is freed before the function returns; 16 bytes hold the longest int32 text, 11
    // characters with the sign.
    auto* t = static_cast<covrexToggleScope*>(newTemplate(r, COVREX_TOGGLE));
    char name[16];
    std::snprintf(name, sizeof name, "%d", index);
    t->name = name;
    t->toggleKind = group->firstKind;
    t->flags = group->firstFlags;
    t->countWidth = 1;
    // Six slots are filled, not two, because the group's first toggle may be of a kind with six
    // fixed bins; the bins beyond low and high count 0.
    int32_t counts[6] = {low, high, 0, 0, 0, 0};
    // Under the merge hint an empty one is left out, as a full record would be.
    if (covrexi_hint_drops_fixed_toggle(r.db, covrexFixedToggleRead{t, counts, 0, false})) {
        covrexi_free_sized(r.db, t, TEMPLATE_SIZE);
        return;
    }
    covrexReadLevel* level = pushLevel(r, t);
    deliver(r, COVREX_REASON_SCOPE, t, -1);
    deliverToggleBins(r, t->toggleKind, 1, counts);
    deliver(r, COVREX_REASON_ENDSCOPE, t, -1);
    // The same steps as at the end of readScopeEnd. The top level must be the group again before
    // the next toggle is rebuilt or the next record is read.
    r.st->top = level->below;
    --r.st->depth;
    covrexi_free_sized(r.db, level->tmpl, level->tmplSize);
    covrexi_free_sized(r.db, level, sizeof(covrexReadLevel));
}

// When this is false nothing is delivered, yet readStep still moves lastIndex, so later steps in
// the group are counted from the right place.
bool producesToggles(const Reader& r) { return r.db->outputForm != 1 && !skipping(r); }

covrexReadLevel* vectorGroup(Reader& r)
{
    // Looks at the top level only. readToggle therefore has to call it before pushing its own
    // level; afterwards the toggle, not the group, would be on top.
    covrexReadLevel* l = r.st->top;
    if (!l || !l->tmpl || l->tmpl->type != COVREX_GROUP || !l->hasRange)
        return nullptr;
    return l;
}

// Accepts an optional minus and digits, nothing else: "12" and "-3" pass, while "", "-", "+5" and
// "7a" do not. Values outside int32 are refused; a text too long for strtoll is clamped by it to
// the long long limits and fails the same range test.
bool decimalName(const char* name, int32_t* value)
{
    if (!name || !*name)
        return false;
    const char* p = name + (*name == '-' ? 1 : 0);
    if (!*p)
        return false;
    for (const char* q = p; *q; ++q)
        if (*q < '0' || *q > '9')
            return false;
    long long v = std::strtoll(name, nullptr, 10);
    if (v < INT32_MIN || v > INT32_MAX)
        return false;
    *value = static_cast<int32_t>(v);
    return true;
}

int finishItem(Reader& r, covrexReadLevel* level, uint64_t type);

// Two leading bytes steer the record. The low four bits of t2 are the toggle kind; the other bits
// of both announce optional fields, supply flags or stand for common counts. Nothing is pushed or
// delivered until the whole record has been read and checked, so a damaged toggle never reaches
// the callback.
int readToggle(Reader& r)
{
    covrexT db = r.db;
    bool ok = true;
    auto* t = static_cast<covrexToggleScope*>(newTemplate(r, COVREX_TOGGLE));
    int t1 = covrexi_get_byte(db);
    int t2 = covrexi_get_byte(db);
    uint8_t kind = static_cast<uint8_t>(t2 & 0x0f);
    // Kinds 2, 3 and 9 to 15 are refused. For example t2 = 0x25 is kind 5 with its width bit set,
    // while t2 = 0x23 is kind 3 and damages the file.
    if (!(kind <= 1 || (kind >= 4 && kind <= 8))) {
        covrexi_free_sized(db, t, TEMPLATE_SIZE);
        return fail(db);
    }
    t->toggleKind = kind;
    uint32_t flags = (t2 & 0x80) ? static_cast<uint32_t>(covrexi_get_int(db)) : 0;
    if (t1 & 0x04)
        flags |= TOGGLE_DERIVED;
    if (t1 & 0x08)
        flags |= TOGGLE_FLAG_A;
    if (t1 & 0x10)
        flags |= TOGGLE_FLAG_B;
    t->flags = flags;
    t->name = const_cast<char*>(getString(db, &ok));
    if (t1 & 0x01) {
        auto* src = static_cast<covrexSourceInfoT*>(covrexi_alloc(db, sizeof(covrexSourceInfoT)));
        src->filehandle.tableid = (t2 & 0x10) ? covrexi_get_int(db) : 0;
        src->filehandle.fileindex = covrexi_get_int(db);
        src->line = covrexi_get_int(db);
        src->token = 0;
        t->src = src;
    }
    // -1 means that no canonical name was stored. It must differ from 0, which is a real level
    // count: the name starts at the container itself.
    int levels = -1;
    const char* canonText = nullptr;
    if ((t1 & 0x02) && !(flags & TOGGLE_DERIVED)) {
        levels = covrexi_get_int(db);
        canonText = getString(db, &ok);
        if (levels < 0)
            ok = false;
    }
    // Exactly one of the low bits 1 and 2 is added to the optional word. The bins get the full
    // word in their flags, while the scope's countWidth keeps only its low eight bits.
    uint32_t width = (t1 & 0x20) ? static_cast<uint32_t>(covrexi_get_int(db)) : 0;
    width |= (t2 & 0x20) ? 2u : 1u;
    t->countWidth = static_cast<uint8_t>(width);
    int32_t counts[6] = {0, 0, 0, 0, 0, 0};
    // These two kinds have a short form with their counts steered by t1 and t2. All other kinds
    // carry a side byte instead, and the two extended kinds add six bins after it.
    bool two = kind == COVREX_TOGGLE_REG_SCALAR || kind == COVREX_TOGGLE_SCALAR;
    covrexSideRecord binSides[6] = {};
    uint32_t binWord = 0;    // the bins' flag codes, five bits per bin
    bool binExtras = false;  // vectors, attributes or tags of single bins
    if (!two) {
        if (readSideByte(r, t) != 0)
            return -1;
        if (kind == COVREX_TOGGLE_REG_SCALAR_EXT || kind == COVREX_TOGGLE_SCALAR_EXT) {
            int e1 = covrexi_get_byte(db);
            int e2 = covrexi_get_byte(db);
            int e3 = covrexi_get_byte(db);
            // Two bits per bin: four bins in e2 and two in e3. Code 2 means that a count follows,
            // 1 is a count of 1, anything else 0. With e2 = 0x09 and e3 = 0, bin 0 counts 1, bin 1
            // reads its count and the rest are 0. All vectors come before the first count, so the
            // two loops must stay separate.
            int codes[6] = {e2 & 3, (e2 >> 2) & 3, (e2 >> 4) & 3, (e2 >> 6) & 3, e3 & 3, (e3 >> 2) & 3};
            for (int i = 0; i < 6; ++i)
                if ((e1 & (1 << i)) && covrexi_get_bitvector(db, &binSides[i].extra) != 0)
                    return fail(db);
            for (int i = 0; i < 6; ++i)
                counts[i] = codes[i] == 2 ? covrexi_get_int(db) : codes[i] == 1 ? 1 : 0;
            if (e1 & 0x80)
                binWord = static_cast<uint32_t>(covrexi_get_int(db));
            int32_t subs = covrexi_get_int(db);
            if (subs < 0)
                return fail(db);
            binExtras = (e1 & 0x3f) != 0 || subs > 0;
            // Each entry names its bin and then holds attributes and tags. Both are read even when
            // the bin number is outside 0 to 5, to stay in step with the data; only their use is
            // skipped.
            for (int32_t i = 0; i < subs && !damaged(db); ++i) {
                int bin = covrexi_get_byte(db);
                covrexAttrListHeader* list = covrexi_get_attributes(db);
                const char* tags = covrexi_get_tags(db);
                if (bin >= 0 && bin < 6) {
                    binSides[bin].attrs = list;
                    binSides[bin].tagText = tags;
                }
            }
        }
    } else {
        // Two bits of t1 cover the frequent cases of both bins at 0 and both bins at 1 without
        // storing a count. Only when both bits are clear do two numbers follow.
        if (t1 & 0x40) {
            counts[0] = counts[1] = 0;
        } else if (t1 & 0x80) {
            counts[0] = counts[1] = 1;
        } else {
            counts[0] = covrexi_get_int(db);
            counts[1] = covrexi_get_int(db);
        }
        // A further byte announces the rarer parts in bit order: attributes and tags of the
        // toggle, the flag codes of the bins, then attributes, tags and vectors of single bins.
        // Only the last three (0x38) count as binExtras; the others reach the drop test through
        // the template and binWord.
        if (t2 & 0x40) {
            int x = covrexi_get_byte(db);
            if (x & 1) {
                t->attrs = covrexi_get_attributes(db);
                noteKeys(db, static_cast<covrexAttrListHeader*>(t->attrs));
            }
            if (x & 2)
                t->tags = const_cast<char*>(covrexi_get_tags(db));
            if (x & 4)
                binWord = static_cast<uint32_t>(covrexi_get_int(db));
            binExtras = (x & 0x38) != 0;
            if (x & 8) {
                int bits = covrexi_get_byte(db);
                for (int i = 0; i < 2; ++i)
                    if (bits & (1 << i))
                        binSides[i].attrs = covrexi_get_attributes(db);
            }
            if (x & 0x10) {
                int bits = covrexi_get_byte(db);
                for (int i = 0; i < 2; ++i)
                    if (bits & (1 << i))
                        binSides[i].tagText = covrexi_get_tags(db);
            }
            if (x & 0x20) {
                if (covrexi_get_bitvector(db, &binSides[0].extra) != 0 ||
                    covrexi_get_bitvector(db, &binSides[1].extra) != 0)
                    return fail(db);
            }
        }
    }
    if (!ok || damaged(db))
        return fail(db);
    // A derived name has no stored text, so "-" and 0 levels are passed in its place. The
    // container is looked up from the reader's stack or the current scope, so this has to happen
    // before the toggle's own level is pushed.
    if (levels >= 0 || (flags & TOGGLE_DERIVED))
        t->canonName = covrexi_read_canonical_name(db, r.st, t->name, levels >= 0 ? canonText : "-",
                                                   levels < 0 ? 0 : levels, (flags & TOGGLE_DERIVED) != 0);
    // A full toggle inside a vector group fixes what later steps rebuild.
    if (covrexReadLevel* g = vectorGroup(r)) {
        int32_t index = 0;
        bool numbered = decimalName(t->name, &index);
        // The first toggle settles the direction, from the end where it stands towards the other.
        // In a range 7 to 0, a first toggle "7" matches rangeFrom and the group descends; a first
        // toggle "0" does not, and the group ascends. Its kind and flags become the pattern for
        // the rebuilt toggles.
        if (!g->haveFirst) {
            g->haveFirst = 1;
            g->firstKind = kind;
            g->firstFlags = flags & ~TOGGLE_NO_STEP;
            // A step record holds no canonical name, so toggles rebuilt after a scalar kind are
            // marked as having a derived one.
            if (kind == COVREX_TOGGLE_SCALAR || kind == COVREX_TOGGLE_SCALAR_EXT)
                g->firstFlags |= TOGGLE_DERIVED;
            if (numbered && index == g->rangeFrom)
                g->ascending = g->rangeTo >= g->rangeFrom;
            else
                g->ascending = g->rangeTo < g->rangeFrom;
        }
        // Each full toggle restarts the count for the steps after it. A name that is not a number
        // leaves INT32_MIN, with which readStep reports damage and readScopeEnd fills nothing up.
        g->lastIndex = numbered ? index : INT32_MIN;
    }
    // The level is pushed even for a toggle that is dropped just below, because its end record
    // still comes and readScopeEnd needs a level to pop.
    covrexReadLevel* level = pushLevel(r, t);
    if (covrexi_toggle_fixed_bins(kind) > 0 &&
        covrexi_hint_drops_fixed_toggle(db, covrexFixedToggleRead{t, counts, binWord, binExtras})) {
        // Left out whole: nothing of it is delivered, its end record is swallowed.
        level->skipping = COVREX_LEVEL_DROPPED;
        return 0;
    }
    deliver(r, COVREX_REASON_SCOPE, t, -1);
    // Kinds with a fixed number of bins carry them inside this record, so they are delivered here.
    // For the other kinds the count is 0 and the bins arrive as records of their own through
    // readCover.
    if (covrexi_toggle_fixed_bins(kind) > 0) {
        int bins = covrexi_toggle_fixed_bins(kind);
        for (int i = 0; i < bins; ++i) {
            // Set for every bin, also with an empty record, so that attributes, tags or vectors of
            // the previous bin do not stick to this one. finishItem takes the vector from here,
            // and covrexi_token_copy_item_extras the rest.
            r.st->pendingSide = binSides[i];
            r.st->pendingValid = 1;
            int32_t one[6] = {};
            (void)one;
            covrexItemTemplate& it = r.st->item;
            it = covrexItemTemplate{};
            it.data.type = COVREX_TOGGLEBIN;
            // Five bits per bin: the code of bin 0 is in bits 0 to 4, that of bin 2 in bits 10 to
            // 14. The code is turned into flag bits and joined with the toggle's width word.
            it.data.flags = width | covrexi_toggle_code_flags((binWord >> (5 * i)) & 0x1f);
            it.data.data.int64 = static_cast<uint64_t>(counts[i] < 0 ? 0 : counts[i]);
            it.data.goal = 1;
            it.data.weight = 1;
            it.name = covrexi_toggle_bin_name(kind, i);
            it.intValue = i;
            it.src = covrexSourceInfoT{{-1, -1}, 0, -1};
            // Each bin's test-hit vector travels with its template as for other items.
            if (finishItem(r, level, COVREX_TOGGLEBIN) != 0)
                return -1;
        }
    }
    return 0;
}

// The leading byte announces a source position, its table id, a range count and a side byte.
// Ranges exist only for an ordered group; without a stored count there is exactly one.
int readGroup(Reader& r)
{
    covrexT db = r.db;
    bool ok = true;
    auto* g = static_cast<covrexGroupScope*>(newTemplate(r, COVREX_GROUP));
    int gb = covrexi_get_byte(db);
    g->flags = static_cast<uint32_t>(covrexi_get_int(db));
    g->name = const_cast<char*>(getString(db, &ok));
    g->groupFlags = static_cast<uint16_t>(covrexi_get_int(db));
    if (gb & 0x01) {
        auto* src = static_cast<covrexSourceInfoT*>(covrexi_alloc(db, sizeof(covrexSourceInfoT)));
        src->filehandle.tableid = (gb & 0x02) ? covrexi_get_int(db) : 0;
        src->filehandle.fileindex = covrexi_get_int(db);
        src->line = covrexi_get_int(db);
        g->src = src;
    }
    // The pairs are collected as they arrive and copied to a block of the right size afterwards,
    // so a false count runs into the end of the data instead of asking for a huge allocation.
    std::vector<int32_t> ranges;
    if (g->groupFlags & COVREX_GROUP_ORDERED) {
        int32_t n = (gb & 0x04) ? covrexi_get_int(db) : 1;
        if (n < 0)
            return fail(db);
        for (int32_t i = 0; i < n && !damaged(db); ++i) {
            ranges.push_back(covrexi_get_int(db));
            ranges.push_back(covrexi_get_int(db));
        }
    }
    if ((gb & 0x08) && readSideByte(r, g) != 0)
        return -1;
    if (!ok || damaged(db))
        return fail(db);
    g->rangeCount = static_cast<int32_t>(ranges.size() / 2);
    if (!ranges.empty()) {
        g->ranges = static_cast<int32_t*>(covrexi_alloc(db, sizeof(int32_t) * ranges.size()));
        std::copy(ranges.begin(), ranges.end(), g->ranges);
    }
    covrexReadLevel* level = pushLevel(r, g);
    level->groupKind = g->groupFlags;
    // Only the first range drives the steps and the filling up at the group's end; further ranges
    // are just kept in the template. A group without a range has hasRange unset, and a step record
    // inside it is damage.
    if (!ranges.empty()) {
        level->hasRange = 1;
        level->rangeFrom = ranges[0];
        level->rangeTo = ranges[1];
    }
    deliver(r, COVREX_REASON_SCOPE, g, -1);
    return 0;
}

// One byte moves forward inside a vector group. Its top two bits give the counts of the next
// stored toggle, its low six bits the distance to it. In an ascending group at index 4, 0x83 means
// distance 3 with only the high bin hit: 5 and 6 are delivered with zero counts, 7 with low 0 and
// high 1.
int readStep(Reader& r)
{
    covrexT db = r.db;
    covrexReadLevel* g = vectorGroup(r);
    int s = covrexi_get_byte(db);
    int32_t low = 0, high = 0;
    switch (s & 0xC0) {
    case 0x40: low = 1; break;
    case 0x80: high = 1; break;
    case 0xC0: low = high = 1; break;
    default:
        low = covrexi_get_int(db);
        high = covrexi_get_int(db);
        break;
    }
    // A distance of 0 cannot occur, so it marks a distance above 63 stored as a full number. That
    // number comes after the explicit counts, which is why the switch has to run first.
    int32_t k = s & 0x3f;
    if (k == 0)
        k = covrexi_get_int(db);
    if (damaged(db) || !g || !g->haveFirst || g->lastIndex == INT32_MIN || k < 1)
        return fail(db);
    int64_t lo = std::min(g->rangeFrom, g->rangeTo), hi = std::max(g->rangeFrom, g->rangeTo);
    // Computed in 64 bits, since an index near the int32 limit plus the distance could overflow.
    // The range test that follows also bounds the loop that fills the gap.
    int64_t target = int64_t{g->lastIndex} + (g->ascending ? k : -int64_t{k});
    if (target < lo || target > hi)
        return fail(db);
    if (producesToggles(r)) {
        int dir = g->ascending ? 1 : -1;
        for (int32_t i = 1; i < k; ++i)
            deliverRebuiltToggle(r, g, g->lastIndex + dir * i, 0, 0);
        deliverRebuiltToggle(r, g, static_cast<int32_t>(target), low, high);
    }
    // Moved on even when nothing was delivered; otherwise the next step would start from the wrong
    // index.
    g->lastIndex = static_cast<int32_t>(target);
    return 0;
}

int readScopeEnd(Reader& r)
{
    covrexReadLevel* level = r.st->top;
    if (!level)
        return fail(r.db);
    if (level->tmpl && level->tmpl->type == COVREX_GROUP && level->hasRange && level->haveFirst &&
        level->lastIndex != INT32_MIN && producesToggles(r)) {
        int64_t end = level->ascending ? std::max(level->rangeFrom, level->rangeTo)
                                       : std::min(level->rangeFrom, level->rangeTo);
        int64_t dir = level->ascending ? 1 : -1;
        int64_t todo = (end - level->lastIndex) * dir;
        // lastIndex may come from a toggle's name and the ends from the file, so the distance can
        // be enormous. It is checked before the first delivery, not during the loop.
        if (todo > MAX_REBUILT_TOGGLES)
            return fail(r.db);
        for (int64_t i = 1; i <= todo; ++i)
            deliverRebuiltToggle(r, level, static_cast<int32_t>(level->lastIndex + dir * i), 0, 0);
    }
    // The pruned scope itself was delivered: its end is too (a dropped one's is not).
    if (r.st->skipDepth == r.st->depth)
        r.st->skipDepth = 0;
    // skipDepth has to be reset before this call, since deliver acts on it, and the depth is
    // lowered only afterwards, since the comparison needs the depth of the level that is ending.
    if (level->skipping != COVREX_LEVEL_DROPPED)
        deliver(r, COVREX_REASON_ENDSCOPE, level->tmpl, -1);
    // The template was the object handed to the callback for this scope. It is freed here, so a
    // pointer to it must not be used after the scope's end has been delivered.
    r.st->top = level->below;
    --r.st->depth;
    if (level->tmpl)
        covrexi_free_sized(r.db, level->tmpl, level->tmplSize);
    covrexi_free_sized(r.db, level, sizeof(covrexReadLevel));
    return 0;
}

// Toggles and groups have record formats of their own; every other kind shares readHead and
// readTail. On a failure before the push the template is freed here, since no level owns it yet.
int readScope(Reader& r, uint64_t type)
{
    if (type == COVREX_TOGGLE)
        return readToggle(r);
    if (type == COVREX_GROUP)
        return readGroup(r);
    if (type == 0 || !covrexi_is_scope_type(type))
        return fail(r.db);
    covrexScope* t = newTemplate(r, type);
    if (readHead(r, static_cast<covrexFullScope*>(t)) != 0 || readTail(r, t) != 0) {
        covrexi_free_sized(r.db, t, TEMPLATE_SIZE);
        return -1;
    }
    // A data file's cross-bin context follows its covergroups as they are read.
    covrexi_cstore_follow_scope(r.db, t, 0);
    if (type == COVREX_CROSS)
        (void)covrexi_cstore_follow_cross(r.db, t, 0);
    // Pushed before the delivery, so that during the callback the new scope is already the top
    // level and depth includes it. The scope's end is found by its own record later.
    pushLevel(r, t);
    covrexScope* before = r.db->currentScope;
    deliver(r, covrexi_is_du_type(type) ? COVREX_REASON_DU : COVREX_REASON_SCOPE, t, -1);
    // A whole-database read binds an instance built from the template to its design unit
    // (by name; the placeholder design unit for a name the database does not hold).
    covrexScope* built = r.db->currentScope;
    // A callback that built the scope has changed currentScope to one of the same type; if it is
    // unchanged the record was not built and there is nothing to bind. The name is taken from the
    // template because the built scope's duName is cleared first, and an instance that already has
    // a design unit keeps it.
    if (r.db->mode == COVREX_MODE_IN_MEMORY && built && built != before && built->type == type &&
        (type == COVREX_INSTANCE || type == COVREX_PROGRAM || type == COVREX_PACKAGE ||
         type == COVREX_INTERFACE)) {
        auto* inst = static_cast<covrexInstanceScope*>(built);
        const char* duName = static_cast<covrexInstanceScope*>(t)->duName;
        inst->duName = nullptr;
        if (!inst->du && duName) {
            covrexScope* du = covrexi_lookup_du(r.db, duName);
            covrexi_bind_instance(r.db, built, du ? du : covrexi_dummy_du(r.db));
        }
    }
    return 0;
}

// --- cover-item records -----------------------------------------------------------------

int readPresence(Reader& r, bool present)
{
    // Cleared even when no side record follows, so the attributes, tags and vector of an earlier
    // item cannot be attached to this one.
    r.st->pendingSide = covrexSideRecord{};
    if (!present)
        return 0;
    if (covrexi_get_presence(r.db, &r.st->pendingSide) != 0)
        return fail(r.db);
    return 0;
}

// The two-bit count code shared by the item records: 1 is a count of 1 without further data, 2
// reads a number, 0 and 3 give 0.
int32_t readCount(covrexT db, int code) { return code == 2 ? covrexi_get_int(db) : code == 1 ? 1 : 0; }

// Always sets one of the two lowest bits: 1 when low is true, otherwise 2. With present and low
// both false the result is 2.
uint32_t impliedFlags(covrexT db, bool present, bool low)
{
    uint32_t f = present ? static_cast<uint32_t>(covrexi_get_int(db)) : 0;
    return f | (low ? 1u : 2u);
}

// Unlike impliedFlags, the two lowest bits are independent here: both false adds nothing, and both
// true adds 3.
uint32_t explicitFlags(covrexT db, bool present, bool bit0, bool bit1)
{
    uint32_t f = present ? static_cast<uint32_t>(covrexi_get_int(db)) : 0;
    if (bit0)
        f |= 1;
    if (bit1)
        f |= 2;
    return f;
}

// Reads a covergroup bin relative to the one before it. The second byte exists only when bit 0x80
// of the first is set; otherwise all its options are off. The type is passed by pointer because a
// bit may add COVREX_DEFAULTBIN, and readCover must hand the changed type to finishItem.
int readCvg(Reader& r, covrexItemTemplate& it, uint64_t* type, covrexScope* scope)
{
    covrexT db = r.db;
    covrexCvgCache& c = r.st->readCache;
    bool ok = true;
    int f1 = covrexi_get_byte(db);
    int f2 = (f1 & 0x80) ? covrexi_get_byte(db) : 0;
    if (f2 & 0x01)
        *type |= COVREX_DEFAULTBIN;
    it.src.filehandle.tableid = (f2 & 0x02) ? covrexi_get_int(db) : 0;
    // File index and line are stored only when they change, so the cached values are used for
    // every bin. Bins must therefore be read in file order, with none left out.
    if (f2 & 0x40)
        c.fileIndex = covrexi_get_int(db);
    if (f2 & 0x80)
        c.line = covrexi_get_int(db);
    it.src.filehandle.fileindex = c.fileIndex;
    it.src.line = c.line;
    it.data.data.int64 = static_cast<uint64_t>(static_cast<int64_t>(readCount(db, f1 & 3)));
    it.data.flags = static_cast<uint32_t>(covrexi_get_int(db));
    it.data.goal = (f2 & 0x04) ? covrexi_get_int(db) : 1;
    if (f1 & 0x08)
        c.prefix = getString(db, &ok);
    // With bit 0x40 the number is a distance from the previous name index: after index 41, a
    // stored 1 means string 42. The sum is cached and checked against the string table before use.
    int32_t n = covrexi_get_int(db);
    if (f1 & 0x40)
        n += c.nameIndex;
    c.nameIndex = n;
    const covrexStringTable* table = covrexi_string_table(db);
    if (!ok || n < 0 || n >= table->count)
        return fail(db);
    const char* part = table->strings[n];
    std::string name = part ? part : "";
    // Bins of one array share a prefix: prefix "b" and string "3" give "b[3]". The prefix is
    // stored only when it changes and otherwise comes from the cache.
    if (f1 & 0x04)
        name = std::string(c.prefix ? c.prefix : "") + "[" + name + "]";
    it.name = covrexi_strdup(db, name.c_str());
    if (f1 & 0x20)
        it.text = getString(db, &ok);
    else if (f1 & 0x10)
        it.text = part;
    else
        it.text = "-";
    it.fileValues[0] = (f2 & 0x08) ? covrexi_get_int(db) : 0;
    // One 64-bit number is kept as two 32-bit halves, the low one first: 0x100000002 is stored as
    // 2 and 1.
    int64_t v = (f2 & 0x10) ? covrexi_get_int64(db) : 0;
    it.fileValues[1] = static_cast<int32_t>(v & 0xffffffff);
    it.fileValues[2] = static_cast<int32_t>(v >> 32);
    if (!ok)
        return fail(db);
    // Called for every bin, also inside a skipped subtree, because the cross context that
    // readCrossBin uses for its numbers is built up from the bins as they pass.
    covrexi_cstore_follow_bin(db, scope, *type, it.name, it.text, 0);
    return readPresence(r, (f2 & 0x20) != 0);
}

// The scratch template is shared by all items of a read, so a field that a record does not mention
// would otherwise keep the previous item's value.
void freshItem(Reader& r)
{
    covrexItemTemplate& it = r.st->item;
    it = covrexItemTemplate{};
    it.data.goal = 1;
    it.data.weight = 1;
    it.data.limit = -1;
    it.src = covrexSourceInfoT{{0, -1}, 0, 0};
    r.st->pendingSide = covrexSideRecord{};
}

/// Delivers the item read into the scratch template as the next item of level's scope.
int finishItem(Reader& r, covrexReadLevel* level, uint64_t type)
{
    covrexT db = r.db;
    covrexItemTemplate& it = r.st->item;
    if (damaged(db))
        return fail(db);
    it.data.type = type;
    // The per-test block travels with the template (a 32-bit length, then the bytes).
    const covrexTokenBlock& extra = r.st->pendingSide.extra;
    // In this form testData holds no pointer to a block: the bytes of the key are copied into the
    // field itself. Code that takes the item must know the form before it follows testData.
    if (covrexi_token_lossless(db)) {
        // The key is the position of the item's record in the per-test data block.
        std::memcpy(&it.testData, &extra.key, sizeof extra.key);
    } else if (extra.data && extra.length > 0) {
        // A vector of 3 bytes becomes a block of 7: four for the length, then the data. Without a
        // vector testData stays as the reset left it.
        auto* block =
            static_cast<uint8_t*>(covrexi_alloc(db, sizeof(int32_t) + static_cast<size_t>(extra.length)));
        std::memcpy(block, &extra.length, sizeof(int32_t));
        std::memcpy(block + sizeof(int32_t), extra.data, static_cast<size_t>(extra.length));
        it.testData = block;
    }
    // pendingValid and currentItem are set for the callback only. During it,
    // covrexi_token_copy_item_extras may fetch the side record; clearing the flag afterwards keeps
    // that record from reaching another item.
    r.st->pendingValid = 1;
    r.st->slot = covrexCurrentItem{type, &it, level->itemCount, level->tmpl};
    db->currentItem = &r.st->slot;
    deliver(r, COVREX_REASON_CVBIN, level->tmpl, level->itemCount);
    db->currentItem = nullptr;
    r.st->pendingValid = 0;
    // Counted whether or not the item was delivered, so indexes stay equal to positions in the
    // file.
    ++level->itemCount;
    return 0;
}

/// A coverstore bin block (kind 8): the bins of one coverpoint with a shared head.
int readBinBlock(Reader& r)
{
    covrexT db = r.db;
    covrexReadLevel* level = r.st->top;
    if (!level || !level->tmpl)
        return fail(db);
    uint64_t type = covrexi_cover_type_of_code(covrexi_get_byte(db));
    int32_t tableId = covrexi_get_int(db);
    int32_t fileIndex = covrexi_get_int(db);
    int32_t line = covrexi_get_int(db);
    uint32_t flags = static_cast<uint32_t>(covrexi_get_int(db));
    int32_t goal = covrexi_get_int(db);
    int form = covrexi_get_byte(db);
    bool ok = true;
    const char* prefix = getString(db, &ok);
    // Everything in the shared head is checked before the first entry: the type must be one of the
    // bin types in the mask, and form may use its two low bits only.
    if (!ok || damaged(db) || !(type & 0x380001) || (form & ~3))
        return fail(db);
    if (form & 1)
        type |= COVREX_DEFAULTBIN;
    const covrexStringTable* table = covrexi_string_table(db);
    int32_t last = -1;
    for (;;) {
        // Bits 0 and 1 are the count code, 2 to 4 flags, 5 a side record, 6 the next name index.
        // Bit 7 alone ends the block; together with any other bit it is damage.
        int e = covrexi_get_byte(db);
        if (damaged(db))
            return fail(db);
        if (e == 0x80)
            return 0;
        if (e & 0x80)
            return fail(db);
        freshItem(r);
        covrexItemTemplate& it = r.st->item;
        it.data.data.int64 = static_cast<uint64_t>(static_cast<int64_t>(readCount(db, e & 3)));
        // Bit 0x40 means one after the previous index: after 12 it is 13, with no number stored.
        // In the first entry there is no previous index, so the result is -1 and the block is
        // refused.
        int32_t index = (e & 0x40) ? (last < 0 ? -1 : last + 1) : covrexi_get_int(db);
        if (index < 0 || index >= table->count)
            return fail(db);
        last = index;
        const char* part = table->strings[index] ? table->strings[index] : "";
        // With bit 2 of form the text equals the name's part and is not stored; otherwise each
        // entry carries its own string.
        const char* text = (form & 2) ? part : getString(db, &ok);
        if (!ok || readPresence(r, (e & 0x20) != 0) != 0)
            return fail(db);
        std::string name = std::string(prefix) + "[" + part + "]";
        it.name = covrexi_strdup(db, name.c_str());
        it.text = text;
        it.src = covrexSourceInfoT{{tableId, fileIndex}, line, 0};
        it.data.goal = goal;
        // The three flag bits of the entry move up four places: 0x04, 0x08 and 0x10 become 0x40,
        // 0x80 and 0x100, on top of the flags shared by the block.
        it.data.flags =
            flags | ((e & 0x04) ? 0x40u : 0u) | ((e & 0x08) ? 0x80u : 0u) | ((e & 0x10) ? 0x100u : 0u);
        covrexi_cstore_follow_bin(db, level->tmpl, type, it.name, it.text, 0);
        it.data.type = type;
        CovrexCstoreReadHooks* hooks = covrexi_token_cstore_hooks(db);
        // A hook that returns 1 has taken the entry, and it is not delivered. The item count still
        // goes up, so the following bins keep their indexes.
        if (hooks->blockEntry &&
            hooks->blockEntry(hooks->userdata, db, level->tmpl, &it, &r.st->pendingSide) == 1) {
            ++level->itemCount;
            continue;
        }
        if (finishItem(r, level, type) != 0)
            return -1;
        // The main loop tests for a stop only between records, so a long block has to test it
        // after each bin. Returning 0 lets covrexi_read_tree end normally.
        if (r.st->cbResult == COVREX_SCAN_STOP)
            return 0;
    }
}

/// A coverstore cross bin (kind 9), named by its string or by its combination number.
int readCrossBin(Reader& r)
{
    // The single byte steers the whole record. The count, flags, goal, values and side record come
    // first, the name or number last, so the item is complete before a hook sees it.
    covrexT db = r.db;
    covrexReadLevel* level = r.st->top;
    if (!level || !level->tmpl)
        return fail(db);
    freshItem(r);
    covrexItemTemplate& it = r.st->item;
    int e = covrexi_get_byte(db);
    it.data.data.int64 = static_cast<uint64_t>(static_cast<int64_t>(readCount(db, e & 3)));
    uint32_t rest = (e & 0x04) ? static_cast<uint32_t>(covrexi_get_int(db)) : 0;
    it.data.goal = (e & 0x08) ? covrexi_get_int(db) : 1;
    it.fileValues[0] = (e & 0x10) ? covrexi_get_int(db) : 0;
    int32_t low = (e & 0x20) ? covrexi_get_int(db) : 0;
    // The stored number is 32 bits wide and is extended to two halves with its sign: -5 gives -5
    // and -1, 5 gives 5 and 0.
    it.fileValues[1] = low;
    it.fileValues[2] = low < 0 ? -1 : 0;
    if (readPresence(r, (e & 0x80) != 0) != 0)
        return fail(db);
    it.data.flags = 0x40000u | rest | COVREX_FLAG_IS_32BIT;
    it.text = "-";
    // The record has no source position, so the bin takes that of its cross. Toggles and groups
    // are not covrexFullScope, and the cast would be wrong for them.
    if (level->tmpl->type != COVREX_TOGGLE && level->tmpl->type != COVREX_GROUP) {
        auto* s = static_cast<covrexFullScope*>(level->tmpl);
        it.src = covrexSourceInfoT{{s->fileTableId, s->fileIndex}, covrexi_scope_line(s), 0};
    }
    bool ok = true;
    if (e & 0x40) {
        it.name = getString(db, &ok);
        if (!ok || damaged(db))
            return fail(db);
    } else {
        int32_t number = covrexi_get_int(db);
        if (damaged(db) || number < 0)
            return fail(db);
        CovrexCstoreReadHooks* hooks = covrexi_token_cstore_hooks(db);
        if (hooks->crossNumber &&
            hooks->crossNumber(hooks->userdata, db, level->tmpl, number, &it, &r.st->pendingSide) == 1) {
            ++level->itemCount;
            return 0;
        }
        // The number is turned into a name through the cross context gathered by the
        // covrexi_cstore_follow calls. It therefore works only after the cross and its coverpoints
        // have been read from the same file.
        const char* name = covrexi_xbin_name(db, covrexi_cstore_read_cross(db), number);
        if (!name)
            return fail(db);  // a number the file's own coverpoints cannot name
        it.name = covrexi_strdup(db, name);
    }
    return finishItem(r, level, COVREX_CVGBIN);
}

/// A user item's count, or its vector: the bit length, then the bytes.
int readUserCount(Reader& r, covrexItemTemplate& it)
{
    // The form depends on the item's flags, so these must already be stored in it.
    covrexT db = r.db;
    if (!(it.data.flags & COVREX_FLAG_IS_VECTOR)) {
        it.data.data.int64 = static_cast<uint64_t>(static_cast<int64_t>(covrexi_get_int(db)));
        return 0;
    }
    int32_t bits = covrexi_get_int(db);
    if (bits < 0)
        return fail(db);
    it.data.bitlen = bits;
    // The block is bits / 8 + 1 bytes long: 1 byte for 7 bits, 2 for 8, and still 1 for 0 bits.
    // The length must match the writer's, or the rest of the file is read out of step.
    it.data.data.bytevector = covrexi_get_raw_block(db, bits / 8 + 1);
    return it.data.data.bytevector ? 0 : fail(db);
}

/// An item of a described kind: the presence byte, the fields, the side record.
int readFields(Reader& r, uint64_t type, covrexItemTemplate& it)
{
    // Reads the fields in the order of the layout table into two arrays indexed like it, then
    // stores them all at once. A kind whose layout is not written has no bytes at all, not even a
    // presence byte or a side record.
    covrexT db = r.db;
    const CovrexItemLayout* layout = covrexi_item_layout(type);
    if (!layout)
        return fail(db);
    if (!layout->written)
        return 0;  // a record without payload
    int p = layout->presenceByte ? covrexi_get_byte(db) : 0;
    int64_t values[COVREX_ITEM_MAX_FIELDS] = {};
    const char* texts[COVREX_ITEM_MAX_FIELDS] = {};
    bool ok = true;
    bool special = false;
    for (size_t i = 0; i < layout->fields.size(); ++i) {
        const CovrexItemField& f = layout->fields[i];
        switch (f.type) {
        case CovrexItemFieldType::Count: values[i] = readCount(db, p & 3); continue;
        case CovrexItemFieldType::Text: texts[i] = getString(db, &ok); continue;
        // Only noted here. The count is read after the loop, once covrexi_item_store has filled in
        // the item, because readUserCount looks at its flags to tell a number from a vector.
        case CovrexItemFieldType::Special: special = true; continue;
        case CovrexItemFieldType::Int:
        case CovrexItemFieldType::Flags: break;
        }
        switch (f.presence) {
        case CovrexItemPresence::Always: values[i] = covrexi_get_int(db); break;
        case CovrexItemPresence::UnlessDefault: values[i] = (p & f.bit) ? covrexi_get_int(db) : f.dflt; break;
        case CovrexItemPresence::BitOnly: values[i] = (p & f.bit) ? 1 : 0; break;
        case CovrexItemPresence::Byte: values[i] = covrexi_get_byte(db); break;
        case CovrexItemPresence::ShortFlags:
            values[i] = f.highBit
                            ? explicitFlags(db, (p & f.bit) != 0, (p & f.lowBit) != 0, (p & f.highBit) != 0)
                            : impliedFlags(db, (p & f.bit) != 0, (p & f.lowBit) != 0);
            break;
        }
    }
    covrexi_item_store(*layout, values, texts, ~0u, it);
    if (special && readUserCount(r, it) != 0)
        return -1;
    if (!ok)
        return fail(db);
    // A layout without a presence byte has no bit to say so, and a side record is then always
    // read.
    return readPresence(r, !layout->presenceByte || (p & layout->sideBit) != 0);
}

int readCover(Reader& r, uint64_t type)
{
    // An item needs an open scope. The defaults are set before the type is examined, and whatever
    // the branches read ends in one finishItem call, which gives the item its index in that scope.
    covrexT db = r.db;
    covrexReadLevel* level = r.st->top;
    if (!level || !level->tmpl)
        return fail(db);
    covrexScope* scope = level->tmpl;
    bool ok = true;
    covrexItemTemplate& it = r.st->item;
    it = covrexItemTemplate{};
    it.data.goal = 1;
    it.data.weight = 1;
    it.data.limit = -1;
    it.src = covrexSourceInfoT{{0, -1}, 0, 0};
    r.st->pendingSide = covrexSideRecord{};
    int rc = 0;
    switch (type) {
    case COVREX_CVGBIN:
    case COVREX_IGNOREBIN:
    case COVREX_ILLEGALBIN:
    case COVREX_DEFAULTBIN: rc = readCvg(r, it, &type, scope); break;
    // Only enum, integer and real toggles have bin records; the bins of fixed kinds come with the
    // toggle itself, so one found here is damage. The order of the fields differs by kind: the
    // integer stands before its count, and the real value is a string turned into a number.
    case COVREX_TOGGLEBIN: {
        if (scope->type != COVREX_TOGGLE)
            return fail(db);
        auto* t = static_cast<covrexToggleScope*>(scope);
        int p = covrexi_get_byte(db);
        if (t->toggleKind == COVREX_TOGGLE_ENUM) {
            it.data.data.int64 = static_cast<uint64_t>(static_cast<int64_t>(readCount(db, p & 3)));
            it.data.flags = static_cast<uint32_t>(covrexi_get_int(db));
            it.name = getString(db, &ok);
        } else if (t->toggleKind == COVREX_TOGGLE_INT) {
            it.intValue = covrexi_get_int(db);
            it.data.data.int64 = static_cast<uint64_t>(static_cast<int64_t>(readCount(db, p & 3)));
            it.data.flags = static_cast<uint32_t>(covrexi_get_int(db));
        } else if (t->toggleKind == COVREX_TOGGLE_REAL) {
            const char* text = getString(db, &ok);
            it.realValue = text ? std::strtod(text, nullptr) : 0.0;
            it.data.data.int64 = static_cast<uint64_t>(static_cast<int64_t>(readCount(db, p & 3)));
            it.data.flags = static_cast<uint32_t>(covrexi_get_int(db));
        } else {
            return fail(db);
        }
        rc = ok ? readPresence(r, (p & 0x04) != 0) : fail(db);
        break;
    }
    default: rc = readFields(r, type, it); break;
    }
    if (rc != 0 || damaged(db))
        return fail(db);
    return finishItem(r, level, type);
}

// --- database records -------------------------------------------------------------------

int readDatabase(Reader& r)
{
    // A whole-database load replaces the attribute list even by none, while a streaming read keeps
    // the old list when the record has none. The separator must be read before any toggle, since
    // canonical names are joined with it.
    covrexT db = r.db;
    covrexAttrListHeader* list = covrexi_get_attributes(db);
    noteKeys(db, list);
    if (list || db->mode == COVREX_MODE_IN_MEMORY)
        db->attrList = list;
    db->separator = static_cast<char>(covrexi_get_byte(db));
    db->modifiedSinceSim = covrexi_get_byte(db);
    if (readFileTable(r, true, nullptr) != 0 || damaged(db))
        return fail(db);
    deliver(r, COVREX_REASON_DB_START, nullptr, -1);
    // The history nodes follow the database record unless it stopped the read.
    if (r.cb && r.st->cbResult == COVREX_SCAN_CONTINUE &&
        covrexi_stream_tests(db, r.cb, r.ud) == COVREX_SCAN_STOP)
        r.st->cbResult = COVREX_SCAN_STOP;
    return 0;
}

int readDbAttribute(Reader& r)
{
    // Adds the attribute at the tail, so the list keeps the order of the records. The list is
    // created on the first one if the database record brought none.
    covrexT db = r.db;
    const char* key = covrexi_get_string(db);
    auto* value = static_cast<covrexAttrValueT*>(covrexi_alloc(db, sizeof(covrexAttrValueT)));
    if (!key || covrexi_get_attr_value(db, value) != 0)
        return fail(db);
    auto* list = static_cast<covrexAttrListHeader*>(db->attrList);
    if (!list) {
        list = static_cast<covrexAttrListHeader*>(covrexi_alloc(db, sizeof(covrexAttrListHeader)));
        db->attrList = list;
    }
    auto* e = static_cast<covrexAttrEntry*>(covrexi_alloc(db, sizeof(covrexAttrEntry)));
    e->key = const_cast<char*>(key);
    e->value = value;
    covrexAttrEntry** tail = &list->first;
    while (*tail)
        tail = &(*tail)->next;
    *tail = e;
    covrexi_note_attr_key(db, key);
    return 0;
}

}  // namespace

// Used for the tables inside records and for single file-entry records. An unknown table id
// creates the table, which also becomes the database's own if there is none yet. owner is ignored.
int covrexi_get_file_entry(covrexT db, covrexScope* owner, int32_t tableId)
{
    (void)owner;
    bool ok = true;
    const char* name = getString(db, &ok);
    const char* wd = getString(db, &ok);
    const char* ts = getString(db, &ok);
    const char* alt = nullptr;
    int32_t v = db->dbVersion;
    // Year and minor version are tested separately: 20190052 has the fourth string, but 20200010
    // has not, since 10 is below 52. A version of 0 or less is treated as current. A wrong choice
    // here would shift every later read by one string.
    if (v <= 0 || (v / 10000 >= 2019 && v % 10000 >= 52))
        alt = getString(db, &ok);
    if (!ok || damaged(db))
        return fail(db);
    if (alt && std::strcmp(alt, "-") == 0)
        alt = nullptr;
    // Soft names of the location map and environment references back to paths.
    dstr expandedName, expandedDir;
    // Only strings with a '$' are expanded. The result is copied into the database's memory
    // because the work buffers are freed before the entry is made.
    dstrInit(&expandedName);
    dstrInit(&expandedDir);
    locmap_load();
    if (name && std::strchr(name, '$')) {
        dstrClear(&expandedName);
        dstrAppend(&expandedName, name);
        locmap_expand_dstr(&expandedName);
        name = covrexi_strdup(db, dstrValue(&expandedName));
    }
    if (wd && std::strchr(wd, '$')) {
        dstrClear(&expandedDir);
        dstrAppend(&expandedDir, wd);
        locmap_expand_dstr(&expandedDir);
        wd = covrexi_strdup(db, dstrValue(&expandedDir));
    }
    dstrFree(&expandedName);
    dstrFree(&expandedDir);
    covrexFileTable* table = covrexi_file_table_lookup(db, tableId);
    if (!table) {
        table = covrexi_new_file_table(db, tableId);
        if (!db->fileTable)
            db->fileTable = table;
    }
    appendEntry(db, table, name, wd && *wd ? wd : nullptr, ts, alt);
    return 0;
}

// Reads one kind byte per record and hands it on: bit 0x80 marks a scope with its type code in the
// low seven bits, bit 0x40 a cover item, anything else a plain record. Returns 0 at the end of the
// tree or when the callback stops the read, and -1 for damage. The caller must have placed the
// stream at the tree.
int covrexi_read_tree(covrexT db, covrexCBFuncT cb, void* userdata, int continueFlag)
{
    Reader r{db, covrexi_token_state(db), cb, userdata};
    // Holds pointers to the fields of r, so it must be declared after r in order to be destroyed
    // before it.
    CovrexProjectionReadEnd projectionEnd{&r.cb, &r.ud};
    r.st->cbResult = COVREX_SCAN_CONTINUE;
    bool scopeRead = false;
    for (;;) {
        if (damaged(db))
            return -1;
        // In output form 2 the read ends with -1 once one scope record has been read, unless
        // continueFlag is set.
        if (db->outputForm == 2 && scopeRead && !continueFlag)
            return -1;
        int kind = covrexi_get_byte(db);
        // Tested again before the byte is interpreted, because a byte obtained past the end of the
        // data is no record kind.
        if (damaged(db))
            return -1;
        int rc = 0;
        if (kind & 0x80) {
            rc = readScope(r, covrexi_scope_type_of_code(kind & 0x7f));
            scopeRead = true;
        } else if (kind & 0x40) {
            uint64_t type = covrexi_cover_type_of_code(kind & ~0x40);
            rc = type ? readCover(r, type) : fail(db);
        } else {
            switch (kind) {
            case COVREX_REC_DATABASE: rc = readDatabase(r); break;
            case COVREX_REC_TREE_END:
                // The end of the database goes straight to the callback the caller passed in, not
                // through deliver, so neither the skip depth nor a callback put into r.cb affects
                // it.
                if (cb) {
                    covrexCBDataT data{COVREX_REASON_DB_END, db, nullptr, -1};
                    cb(userdata, &data);
                }
                return 0;
            case COVREX_REC_SCOPE_END: rc = readScopeEnd(r); break;
            case COVREX_REC_DB_ATTRIBUTE: rc = readDbAttribute(r); break;
            case COVREX_REC_FILE_ENTRY: {
                covrexFileTable* t = static_cast<covrexFileTable*>(db->fileTable);
                if (!t) {
                    t = covrexi_new_file_table(db, -1);
                    db->fileTable = t;
                }
                rc = covrexi_get_file_entry(db, nullptr, t->id);
                break;
            }
            case COVREX_REC_TOGGLE_STEP: rc = readStep(r); break;
            case COVREX_REC_BIN_BLOCK: rc = readBinBlock(r); break;
            case COVREX_REC_CROSS_BIN: rc = readCrossBin(r); break;
            default: rc = fail(db); break;
            }
        }
        if (rc != 0)
            return -1;
        if (r.st->cbResult == COVREX_SCAN_STOP)
            return 0;
    }
}

// Moves the attributes and tags of the item being delivered to the item just built from it. It
// works only during the callback and once per item: the record is copied out and pendingValid
// cleared before anything is stored, so a second call does nothing.
void covrexi_token_copy_item_extras(covrexT db, covrexScopeT scopeHandle, int coverindex)
{
    if (!db || !db->tokenState || coverindex < 0)
        return;
    auto* st = static_cast<covrexTokenState*>(db->tokenState);
    if (!st->pendingValid)
        return;
    auto* scope = static_cast<covrexScope*>(scopeHandle);
    covrexSideRecord side = st->pendingSide;
    st->pendingValid = 0;
    if (side.attrs && side.attrs->first) {
        noteKeys(db, side.attrs);
        covrexItemExtras* x = covrexi_item_extras(db, scope, coverindex, 1);
        if (x) {
            // The bins of a fixed toggle share one extras list, so each entry carries its bin
            // number. Other items have extras of their own and use index 0. The attribute list is
            // linked in, not copied.
            bool shared = scope->type == COVREX_TOGGLE &&
                          covrexi_toggle_fixed_bins(static_cast<covrexToggleScope*>(scope)->toggleKind) > 0;
            auto* e = static_cast<covrexAttrIndexEntry*>(covrexi_alloc(db, sizeof(covrexAttrIndexEntry)));
            e->index = shared ? coverindex : 0;
            e->list = side.attrs;
            covrexAttrIndexEntry** tail = &x->attrs;
            while (*tail)
                tail = &(*tail)->next;
            *tail = e;
        }
    }
    for (const std::string& tag : covrexi_tags_in_adding_order(side.tagText))
        covrexi_add_cover_tag(db, scope, coverindex, tag.c_str());
}

// Builds the name from the path of a scope above the toggle, the separator and the text. With the
// container three scopes below the root's child "top" and levels 3, text "clk" gives the path of
// "top" followed by the separator and "clk". A text of "-" stands for the toggle's own name.
const char* covrexi_rebuild_canonical_name(covrexT db, covrexScope* container, const char* toggleName,
                                           const char* text, int levels, int derived)
{
    if (!text)
        return nullptr;
    // Files up to minor version 24 store the whole name, so it is returned as it is, and "-" means
    // there is none.
    if (db->dbVersion > 0 && db->dbVersion % 10000 <= 24)
        return std::strcmp(text, "-") == 0 ? nullptr : text;
    if (!*text)
        return nullptr;
    std::string out;
    covrexScope* at = container;
    // A derived name starts at the container itself whatever levels says. If the levels lead past
    // the root, no path is left and the name is the text alone.
    if (!(derived && std::strcmp(text, "-") == 0)) {
        for (int i = 0; i < levels && at; ++i)
            at = at->parent;
    }
    if (at)
        out = covrexi_scope_path(db, at);
    if (!out.empty())
        out += db->separator;
    out += std::strcmp(text, "-") == 0 ? (toggleName ? toggleName : "") : text;
    return covrexi_strdup(db, out.c_str());
}

// Opens a level for tmpl, which may be null. Outside a whole-database load the template also gets
// its parent, since no built tree exists from which a callback could learn it.
covrexReadLevel* covrexi_read_push_level(covrexT db, covrexTokenState* st, covrexScope* tmpl, size_t tmplSize)
{
    if (tmpl && db->mode != COVREX_MODE_IN_MEMORY) {
        // Has to be asked before the new level goes on the stack; afterwards the template would be
        // found as its own parent.
        covrexScope* parent = covrexi_read_container(db, st);
        tmpl->parent = parent;
        if (covrexi_is_du_type(tmpl->type)) {
            tmpl->flags |= COVREX_SCOPE_UNDER_DU;
            // A design unit keeps its tags as a list in every mode: the block read from
            // the file becomes one, in the file's order.
            if (tmpl->tags) {
                covrexTagNode* list = nullptr;
                for (const std::string& tag :
                     covrexi_tags_in_adding_order(static_cast<const char*>(tmpl->tags))) {
                    auto* n = static_cast<covrexTagNode*>(covrexi_alloc(db, sizeof(covrexTagNode)));
                    n->text = covrexi_strdup(db, tag.c_str());
                    // Each tag is put in front of the list, so the finished list runs opposite to
                    // the adding order.
                    n->next = list;
                    list = n;
                }
                tmpl->tags = list;
            }
        } else
            tmpl->flags =
                (tmpl->flags & ~COVREX_SCOPE_UNDER_DU) | (parent ? parent->flags & COVREX_SCOPE_UNDER_DU : 0);
    }
    auto* l = static_cast<covrexReadLevel*>(covrexi_alloc(db, sizeof(covrexReadLevel)));
    l->tmpl = tmpl;
    l->tmplSize = tmplSize;
    // INT32_MIN stands for no numbered toggle so far. Until readToggle sets another value, a step
    // in this group is refused.
    l->lastIndex = INT32_MIN;
    l->below = st->top;
    st->top = l;
    // Too deep a nesting marks the stream damaged but still returns a level, so callers need no
    // null test. The read ends at the next check of the stream.
    if (++st->depth > COVREX_SCOPE_DEPTH_MAX)
        covrexi_file_set_damaged(covrexi_db_stream(db));
    return l;
}

// In a whole-database load the container is the scope being built; otherwise it is the nearest
// level that has a template. Null means that the record stands at the top of the tree.
covrexScope* covrexi_read_container(covrexT db, const covrexTokenState* st)
{
    if (db->mode == COVREX_MODE_IN_MEMORY)
        return db->currentScope;
    for (const covrexReadLevel* l = st->top; l; l = l->below)
        if (l->tmpl)
            return l->tmpl;
    return nullptr;
}

const char* covrexi_read_canonical_name(covrexT db, const covrexTokenState* st, const char* toggleName,
                                        const char* text, int levels, bool derived)
{
    // A streaming reader answers a derived name from the toggle's path when asked.
    if (db->mode != COVREX_MODE_IN_MEMORY && derived && text && std::strcmp(text, "-") == 0)
        return nullptr;
    const char* canon =
        covrexi_rebuild_canonical_name(db, covrexi_read_container(db, st), toggleName, text, levels, derived);
    // Only a whole-database load interns the name, giving toggles with the same canonical name a
    // common entry; a streaming read returns the text or the fresh copy directly.
    if (!canon || db->mode != COVREX_MODE_IN_MEMORY)
        return canon;
    return covrexi_intern_canon_name(db, canon);
}

// Token-form record writers of segment 2.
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
#include "coverage/covrex_error.h"
#include "coverage/covrex_file.h"
#include "coverage/covrex_files.h"
#include "coverage/covrex_item_fields.h"
#include "coverage/covrex_items.h"
#include "coverage/covrex_kind_fields.h"
#include "coverage/covrex_mem.h"
#include "coverage/covrex_scope.h"
#include "coverage/covrex_tags.h"
#include "coverage/covrex_token.h"
#include "coverage/covrex_token_expr.h"
#include "coverage/covrex_token_records.h"
#include "coverage/covrex_cstore.h"
#include "coverage/covrex_token_side.h"
#include "coverage/covrex_token_state.h"
#include "coverage/covrex_token_cstore.h"

namespace {

// Marks a canonical name that follows from the toggle's path. putFullToggle then sends presence
// bits alone and no name text, and a scalar toggle must carry it to be written as a step.
constexpr uint32_t TOGGLE_DERIVED = 0x10000;
// Flags A and B have presence bits of their own in a full toggle record (0x08 and 0x10 of the
// first byte), so they are masked out of the flag word that may follow.
constexpr uint32_t TOGGLE_FLAG_A = 0x20000000;
constexpr uint32_t TOGGLE_FLAG_B = 0x10000000;
// A toggle with one of these flags is written as a full record. They are also stripped from the
// flags remembered for a group's first toggle, so later toggles without them can still match it.
constexpr uint32_t TOGGLE_NO_STEP = 0x2000000 | 0x800 | 0x400 | 0x200;

// Puts a covergroup-bin cache in its "no previous bin" state. The negative name index makes the
// next bin write its name index as an absolute number, and the null prefix makes the next split
// name write its prefix. Zero would not do, since it could pass for a real index.
void resetCache(covrexCvgCache& c)
{
    c.fileIndex = -1;
    c.line = -1;
    c.nameIndex = -1;
    c.prefix = nullptr;
}

// Tells whether a list holds something to write: a list whose entries all have the key "#TAINTED#"
// counts as empty, while an entry without a key counts as an attribute.
bool hasAttrs(const void* list)
{
    auto* l = static_cast<const covrexAttrListHeader*>(list);
    if (!l)
        return false;
    for (const covrexAttrEntry* e = l->first; e; e = e->next)
        if (!e->key || std::strcmp(e->key, "#TAINTED#") != 0)
            return true;
    return false;
}

/// The tag list of a scope as the writer takes it.
const covrexTagNode* scopeTags(const covrexScope* s) { return static_cast<const covrexTagNode*>(s->tags); }

/// The count as the count code keeps it: 0, 1, or the count itself (code 2).
int32_t reducedCount(covrexT db, int32_t count, uint64_t family)
{
    // Toggle records test for counts 0 and 1 to leave numbers out, so they must test the value the
    // code stands for and not the raw count. Under code 1 the result is 1 whatever the stored
    // count was.
    int code = covrexi_presence_code(db, count, covrexi_type_low(family), covrexi_type_high(family));
    return code == 0 ? 0 : code == 1 ? 1 : count;
}

// The result is two bits wide and goes into a presence byte. The same code must later be handed to
// putCount, or the number written would not match what the byte announces.
int countCode(covrexT db, int32_t count, uint64_t family)
{
    return covrexi_presence_code(db, count, covrexi_type_low(family), covrexi_type_high(family));
}

// Codes 0 and 1 already give the count in the presence byte, so a number follows for code 2 alone.
void putCount(covrexT db, int code, int32_t count)
{
    if (code == 2)
        covrexi_put_int(db, count);
}

// Writes the byte even when it is 0. Callers either announce the block with a presence bit taken
// from writesSide or, for toggles that are not two-bin, write it unconditionally.
void putSideByte(covrexT db, covrexScope* s)
{
    int b = (hasAttrs(s->attrs) ? 1 : 0) | (s->tags ? 2 : 0);
    covrexi_put_byte(db, b);
    if (b & 1)
        covrexi_put_attributes(db, static_cast<covrexAttrListHeader*>(s->attrs));
    if (b & 2)
        covrexi_put_tags(db, scopeTags(s));
}

// Uses the same two tests as putSideByte, so that a presence bit set from it matches a side byte
// with content. Change both together.
bool writesSide(const covrexScope* s) { return hasAttrs(s->attrs) || s->tags; }

/// Number of ancestors of the toggle that the canonical name does not pass through, and
/// the rest of the name after the ones it does.
int canonLevels(covrexT db, const covrexScope* toggle, const char* canon, std::string* rest)
{
    // Ancestors are put outermost first, because the canonical name is matched from its left end.
    std::vector<const covrexScope*> chain;
    for (const covrexScope* s = toggle->parent; s; s = s->parent)
        chain.insert(chain.begin(), s);
    std::string text = canon;
    size_t pos = 0;
    int notConsumed = 0;
    // An ancestor uses up a component when the names are equal and a separator follows; otherwise
    // it is counted and the same component is tried on the next ancestor. With separator '/',
    // ancestors top, u1, grp and the name "top/u1/sig", top and u1 are used up, grp is counted,
    // and the result is 1 with rest "sig". The last component has no separator after it, so it
    // stays in the rest.
    for (const covrexScope* a : chain) {
        size_t end = text.find(db->separator, pos);
        std::string component = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        if (end != std::string::npos && a->name && component == a->name)
            pos = end + 1;
        else
            ++notConsumed;
    }
    *rest = text.substr(pos);
    return notConsumed;
}

/// A toggle name that is the decimal text of an index.
bool decimalName(const char* name, int32_t* value)
{
    // Accepts an optional minus sign followed by digits alone; null, empty and "-" are refused.
    // The value is stored on success only, so callers must look at the result before using it.
    if (!name || !*name)
        return false;
    const char* p = name;
    if (*p == '-')
        ++p;
    if (!*p)
        return false;
    for (const char* q = p; *q; ++q)
        if (*q < '0' || *q > '9')
            return false;
    // A digit string too long for long long saturates in strtoll, so the range test below refuses
    // it as well.
    long long v = std::strtoll(name, nullptr, 10);
    if (v < INT32_MIN || v > INT32_MAX)
        return false;
    *value = static_cast<int32_t>(v);
    return true;
}

}  // namespace

// Stores the new block in db->tokenState before calling the reset; the reset would otherwise find
// none and call back here without end. The reset looks at st->top before it clears the state, so
// the block has to come zeroed from covrexi_alloc.
covrexTokenState* covrexi_token_state(covrexT db)
{
    if (!db->tokenState) {
        db->tokenState = covrexi_alloc(db, sizeof(covrexTokenState));
        covrexi_token_state_reset(db);
    }
    return static_cast<covrexTokenState*>(db->tokenState);
}

void covrexi_read_deliver(covrexTokenState* st, covrexCBFuncT cb, void* ud, covrexT db, int reason,
                          covrexObjT obj, int index)
{
    // Nothing is delivered past the depth bound or inside a pruned subtree. In these cases
    // cbResult keeps the answer of the last record that was delivered.
    if (!cb || st->skipDepth > 0 || st->depth > COVREX_SCOPE_DEPTH_MAX)
        return;
    covrexCBDataT data{reason, db, obj, index};
    int answer = cb(ud, &data);
    st->cbResult = answer;
    // Remembers the depth at which the prune was answered. Pruning at depth 3 sets skipDepth to 3,
    // and the test at the top then holds back further records for as long as it stays above 0. A
    // prune answer to another reason sets nothing here.
    if (answer == COVREX_SCAN_PRUNE && (reason == COVREX_REASON_SCOPE || reason == COVREX_REASON_DU))
        st->skipDepth = st->depth;
}

// Brings the state to its starting values and frees what an unfinished read left behind. Without a
// state it creates one, and that path comes back here to do the initialising.
void covrexi_token_state_reset(covrexT db)
{
    if (!db->tokenState) {
        covrexi_token_state(db);
        return;
    }
    // Must come before the state is overwritten below, which would lose the cstore pointer.
    covrexi_token_cstore_free(db);
    auto* st = static_cast<covrexTokenState*>(db->tokenState);
    // Levels still open belong to a read that did not run to its end. Each level owns its
    // template, so both blocks go back, with the sizes they were allocated with.
    while (st->top) {
        covrexReadLevel* l = st->top;
        st->top = l->below;
        if (l->tmpl)
            covrexi_free_sized(db, l->tmpl, l->tmplSize);
        covrexi_free_sized(db, l, sizeof(covrexReadLevel));
    }
    *st = covrexTokenState{};
    // Value initialisation leaves zeros, and 0 is a possible file, line or name index; the caches
    // need their explicit "none" values.
    resetCache(st->writeCache);
    resetCache(st->readCache);
    // Index 0 is a real toggle name, so INT32_MIN stands for "no toggle yet".
    st->lastToggleIndex = INT32_MIN;
}

// --- shared blocks ------------------------------------------------------------------------

void covrexi_put_file_entry(covrexT db, const covrexFileEntry* e)
{
    // Names under a hard path of the location map go out as its soft name ('$' doubled,
    // so that expanding them on reading gives the name back).
    locmap_load();
    covrexi_put_string(db, e->name ? locmap_map_path_escaped(e->name) : "");
    covrexi_put_string(db, e->workDir ? locmap_map_path_escaped(e->workDir) : "");
    covrexi_put_string(db, e->timeStamp && *e->timeStamp ? e->timeStamp : "0");
    const char* alt = e->altName;
    // A null, empty or "0" alternative name all go out as "-", so they can not be told apart after
    // reading.
    covrexi_put_string(db, !alt || !*alt || std::strcmp(alt, "0") == 0 ? "-" : alt);
}

// Writes the number of entries, the table id and the entries. A null or empty table becomes count
// 0 and id 0, even if an empty table has an id of its own.
void covrexi_put_file_table(covrexT db, const covrexFileTable* table)
{
    // The list keeps no length, and the count stands before the entries in the record, so the list
    // is walked once to count and again to write.
    int32_t count = 0;
    for (const covrexFileEntry* e = table ? table->first : nullptr; e; e = e->next)
        ++count;
    covrexi_put_int(db, count);
    covrexi_put_int(db, table && count ? table->id : 0);
    for (const covrexFileEntry* e = table ? table->first : nullptr; e; e = e->next)
        covrexi_put_file_entry(db, e);
}

// --- database records -------------------------------------------------------------------

int covrexi_write_db_record(covrexT db)
{
    covrexi_put_byte(db, COVREX_REC_DATABASE);
    covrexi_put_attributes(db, static_cast<covrexAttrListHeader*>(db->attrList));
    covrexi_put_byte(db, db->separator);
    covrexi_put_byte(db, db->modifiedSinceSim & 0xff);
    // In the streaming write mode the table goes out empty whatever db->fileTable holds;
    // covrexi_write_file_entry is the record that carries a single entry.
    if (db->mode == COVREX_MODE_WRITE_STREAM)
        covrexi_put_file_table(db, nullptr);
    else
        covrexi_put_file_table(db, static_cast<covrexFileTable*>(db->fileTable));
    return 0;
}

void covrexi_write_db_attribute(covrexT db, const char* key, const covrexAttrValueT* value)
{
    // A data file may have a bin block open. It has to be closed before the first byte of another
    // record, which would otherwise land inside the block; the other record writers here do the
    // same.
    covrexi_close_bin_block(db);
    covrexi_put_byte(db, COVREX_REC_DB_ATTRIBUTE);
    covrexi_put_string(db, key);
    // A null value is replaced by a zero-initialised one, so the key is still followed by a value
    // in the record.
    covrexAttrValueT none{};
    covrexi_put_attr_value(db, value ? value : &none);
}

void covrexi_write_file_entry(covrexT db, const covrexFileEntry* entry)
{
    covrexi_close_bin_block(db);
    covrexi_put_byte(db, COVREX_REC_FILE_ENTRY);
    covrexi_put_file_entry(db, entry);
}

void covrexi_write_tree_end(covrexT db)
{
    // The bin block and the finishing step of the hit data come before the end byte, so that
    // nothing of the tree follows its end mark.
    covrexi_close_bin_block(db);
    covrexi_hit_finish_bits(db);
    covrexi_put_byte(db, COVREX_REC_TREE_END);
}

void covrexi_write_scope_end(covrexT db)
{
    // In the coverstore forms db->currentScope must be the scope being closed, because its written
    // mark decides whether an end record goes out. covrexi_write_scope_subtree sets it for this
    // call. With no current scope the end record is written.
    covrexi_close_bin_block(db);
    // A coverstore file closes only the scopes it holds.
    if ((db->outputForm == COVREX_FORM_TOC || db->outputForm == COVREX_FORM_DATA) && db->currentScope &&
        !(db->currentScope->flags & COVREX_SCOPE_WRITTEN))
        return;
    covrexi_put_byte(db, COVREX_REC_SCOPE_END);
}

// --- scope records ------------------------------------------------------------------------

namespace {

// Writes the fields shared by the kinds that are neither groups nor toggles; writeScopeRecord
// handles those two before it gets here. The presence byte names the fields that differ from their
// defaults (table id 0, weight 1, language 1, and so on), and those alone are written.
void putHead(covrexT db, covrexFullScope* s)
{
    auto* table = static_cast<covrexFileTable*>(s->ownFileTable);
    // A table without entries counts as absent, so its id is not written either.
    bool ownTable = table && table->first;
    int p = 0;
    if (s->fileTableId != 0)
        p |= 0x01;
    if (s->weight != 1)
        p |= 0x02;
    if (ownTable)
        p |= 0x04;
    if (s->reserved2 != 0)
        p |= 0x08;
    if (s->token != 0)
        p |= 0x10;
    if (writesSide(s))
        p |= 0x20;
    if (s->language != 1)
        p |= 0x40;
    // The presence byte has to precede the optional fields, since nothing else tells which of them
    // are there. From here on the order of the calls is the file layout; moving one shifts all
    // that follows it.
    covrexi_put_byte(db, p);
    if (p & 0x01)
        covrexi_put_int(db, s->fileTableId);
    covrexi_put_int(db, s->fileIndex);
    covrexi_put_int(db, static_cast<int32_t>(s->lineWord));
    if (p & 0x08)
        covrexi_put_int(db, s->reserved2);
    if (p & 0x10)
        covrexi_put_int(db, s->token);
    covrexi_put_int(db, static_cast<int32_t>(s->flags));
    if (p & 0x02)
        covrexi_put_int(db, s->weight);
    if (p & 0x40)
        covrexi_put_int(db, s->language);
    covrexi_put_string(db, s->name);
    if (p & 0x20)
        putSideByte(db, s);
    if (p & 0x04)
        covrexi_put_file_table(db, table);
}

/// The fields of the kind after the head (covrex_kind_fields.h): the presence byte, the
/// numbers, the texts, the name lists, the specials.
void putTail(covrexT db, covrexScope* s)
{
    // The layout table decides which fields go out. The fields are walked for the numbers, then
    // the texts are written, then the fields are walked again for the specials, so the order in
    // the file is by group and not simply by table row.
    const CovrexKindLayout& layout = covrexi_scope_layout(s->type, covrexi_is_expr_table(s));
    int byte = 0;
    if (layout.presenceByte) {
        // Fields marked UnlessDefault or WhenOne are written when their bit is set in this byte.
        // In a layout without a presence byte it stays 0 and such fields are left out.
        byte = covrexi_field_presence_byte(s, layout);
        covrexi_put_byte(db, byte);
    }
    for (const CovrexKindField& f : layout.fields) {
        if (!covrexi_field_is_number(f))
            continue;
        switch (f.presence) {
        case CovrexPresence::Always: covrexi_put_int(db, covrexi_field_number(s, f)); break;
        case CovrexPresence::UnlessDefault:
        case CovrexPresence::WhenOne:
            if (byte & f.bit)
                covrexi_put_int(db, covrexi_field_number(s, f));
            break;
        default: break;
        }
    }
    covrexi_field_put_texts(db, s, layout, covrexi_put_string);
    for (const CovrexKindField& f : layout.fields) {
        switch (f.special) {
        case CovrexSpecial::FsmTable: covrexi_put_int(db, 0); break;  // the core keeps no packed FSM table
        case CovrexSpecial::CrossExpr: {
            auto* c = static_cast<covrexCrossScope*>(s);
            // A leading 0 or 1 tells whether an expression follows, so a cross whose expression is
            // missing or can not be written still gives a complete record.
            const bool withExpr = covrexi_expr_writable(static_cast<covrexExprT>(c->expr));
            covrexi_put_byte(db, withExpr ? 1 : 0);
            if (withExpr)
                covrexi_put_expr(db, static_cast<covrexExprT>(c->expr));
            // A data file numbers the cross's combinations for its cross-bin records.
            if (db->outputForm == COVREX_FORM_DATA)
                covrexi_put_int(db, static_cast<int32_t>(covrexi_cstore_follow_cross(db, s, 1)));
            break;
        }
        case CovrexSpecial::DuName:  // with the texts
        case CovrexSpecial::AltDuName:
        case CovrexSpecial::None: break;
        }
    }
}

// Returns the parent when it is an ordered group, else null. Step records depend on it: toggles
// elsewhere have no index sequence to follow.
covrexGroupScope* vectorGroupOf(covrexScope* toggle)
{
    covrexScope* p = toggle->parent;
    if (!p || p->type != COVREX_GROUP)
        return nullptr;
    auto* g = static_cast<covrexGroupScope*>(p);
    return (g->groupFlags & COVREX_GROUP_ORDERED) ? g : nullptr;
}

/// Counts of a fixed two-bin toggle record (-1 for a bin not made counts as 0).
void twoCounts(covrexToggleScope* t, int32_t* low, int32_t* high)
{
    // The bins must be a two-bin record, so callers check the toggle kind first. A toggle without
    // bins reads as 0 and 0.
    auto* r = static_cast<covrexToggle2*>(t->bins);
    *low = r && r->counts[0] > 0 ? r->counts[0] : 0;
    *high = r && r->counts[1] > 0 ? r->counts[1] : 0;
}

// Looks at what hangs on the bins, not on the toggle itself; for that there is writesSide. An
// attribute list counts as soon as it has an entry, without the key test of hasAttrs.
bool binHasSide(covrexT db, covrexScope* t, int bins)
{
    for (int i = 0; i < bins; ++i) {
        covrexSideRecord side{};
        covrexi_item_side(db, t, i, &side);
        if ((side.attrs && side.attrs->first) || side.tags || side.extra.length > 0)
            return true;
    }
    return false;
}

/// The packed flag codes of a fixed toggle's bins (five bits per bin, bin 0 lowest).
uint32_t binCodes(const covrexToggleScope* t)
{
    if (!t->bins)
        return 0;
    if (covrexi_toggle_fixed_bins(t->toggleKind) == 2)
        return static_cast<const covrexToggle2*>(t->bins)->codes;
    return static_cast<const covrexToggle6*>(t->bins)->codes;
}

// A step record holds two counts and a distance, so the rest must be what can be rebuilt from the
// group's first toggle: the same kind, flags and count width, a name equal to the expected index
// within the first range, and no source, flag codes, attributes, tags or vectors. A step also
// needs a full toggle before it, which is what toggleSkip >= 0 and a known last index ensure. A
// field added to toggles needs a test here, or steps would drop it silently.
bool stepQualifies(covrexT db, covrexToggleScope* t, int32_t expected)
{
    covrexTokenState* st = covrexi_token_state(db);
    int32_t index = 0;
    return st->toggleSkip >= 0 && vectorGroupOf(t) &&
           (t->toggleKind == COVREX_TOGGLE_REG_SCALAR ||
            (t->toggleKind == COVREX_TOGGLE_SCALAR && (t->flags & TOGGLE_DERIVED))) &&
           !t->src && (!t->canonName || (t->flags & TOGGLE_DERIVED)) && !(t->flags & TOGGLE_NO_STEP) &&
           (t->countWidth == 1 || t->countWidth == 2) && !writesSide(t) && !binHasSide(db, t, 2) &&
           binCodes(t) == 0 && !covrexi_token_lossless(db) && db->outputForm != 1 &&
           st->lastToggleIndex != INT32_MIN && decimalName(t->name, &index) && index == expected &&
           index >= st->rangeLo && index <= st->rangeHi && t->toggleKind == st->firstKind &&
           t->flags == st->firstFlags && t->countWidth == st->firstWidth;
}

// Writes a toggle with its fixed bins in one record: kind byte, two presence bytes, optional
// fields, then the bins. Two-bin kinds put their counts straight after the fields and side data in
// an extras block; six-bin kinds use a longer form. Bins of the remaining kinds follow as cover
// items through putToggleValue.
void putFullToggle(covrexT db, covrexToggleScope* t)
{
    covrexTokenState* st = covrexi_token_state(db);
    int kind = t->toggleKind;
    bool two = kind == COVREX_TOGGLE_REG_SCALAR || kind == COVREX_TOGGLE_SCALAR;
    int32_t low = 0, high = 0;
    if (two) {
        twoCounts(t, &low, &high);
        low = reducedCount(db, low, COVREX_TOGGLEBIN);
        high = reducedCount(db, high, COVREX_TOGGLEBIN);
    }
    uint32_t flagWord = t->countWidth;
    // Flags without a presence bit of their own. Flags 0x10200 split into 0x10000, sent as bit
    // 0x04 of the first byte, and the rest 0x200, which sets 0x80 in the second byte and is
    // written as a number.
    uint32_t rest = t->flags & ~(TOGGLE_DERIVED | TOGGLE_FLAG_A | TOGGLE_FLAG_B);
    // The bins' flag codes travel as the toggle's extra value.
    const uint32_t codes = binCodes(t);
    // With lossless merge data every bin carries its key (the block's vectors).
    bool extras = two && (writesSide(t) || binHasSide(db, t, 2) || codes != 0 || covrexi_token_lossless(db));
    int t1 = 0;
    if (t->src)
        t1 |= 0x01;
    if (t->canonName)
        t1 |= 0x02;
    if (t->flags & TOGGLE_DERIVED)
        t1 |= 0x04;
    if (t->flags & TOGGLE_FLAG_A)
        t1 |= 0x08;
    if (t->flags & TOGGLE_FLAG_B)
        t1 |= 0x10;
    if (flagWord > 3)
        t1 |= 0x20;
    // Bits 0x40 and 0x80 stand for the count pairs 0,0 and 1,1, which then need no numbers.
    if (two && low == 0 && high == 0)
        t1 |= 0x40;
    if (two && low == 1 && high == 1)
        t1 |= 0x80;
    int t2 = kind & 0x0f;
    if (t->src && t->src->filehandle.tableid != 0)
        t2 |= 0x10;
    if (flagWord & 2)
        t2 |= 0x20;
    if (extras)
        t2 |= 0x40;
    if (rest)
        t2 |= 0x80;
    // Both presence bytes are complete before the first of them is written, because the optional
    // fields after them are announced in either one.
    covrexi_put_byte(db, covrexi_scope_kind_byte(COVREX_TOGGLE));
    covrexi_put_byte(db, t1);
    covrexi_put_byte(db, t2);
    if (t2 & 0x80)
        covrexi_put_int(db, static_cast<int32_t>(rest));
    covrexi_put_string(db, t->name);
    if (t1 & 0x01) {
        if (t2 & 0x10)
            covrexi_put_int(db, t->src->filehandle.tableid);
        covrexi_put_int(db, t->src->filehandle.fileindex);
        covrexi_put_int(db, t->src->line);
    }
    // A derived canonical name is announced by its bits alone. Otherwise the number of ancestors
    // it does not pass through is written, then the rest of the name.
    if ((t1 & 0x02) && !(t->flags & TOGGLE_DERIVED)) {
        std::string rest2;
        int levels = canonLevels(db, t, t->canonName, &rest2);
        covrexi_put_int(db, levels);
        // "-" means that the rest is the toggle's own name: toggle "sig" with the rest "sig" sends
        // "-", the rest "bus" is sent as it is.
        covrexi_put_string(db, rest2 == (t->name ? t->name : "") ? "-" : rest2.c_str());
    }
    if (t1 & 0x20)
        covrexi_put_int(db, static_cast<int32_t>(flagWord));
    // These kinds have no extras bit, so the toggle's own side byte is written each time, even as
    // 0.
    if (!two) {
        putSideByte(db, t);
        if (kind == COVREX_TOGGLE_REG_SCALAR_EXT || kind == COVREX_TOGGLE_SCALAR_EXT) {
            auto* r = static_cast<covrexToggle6*>(t->bins);
            int countCodes[6];
            int32_t counts[6];
            // Bits 0 to 5 name the bins that have a vector, and 0x80 says that the flag codes
            // follow. With lossless merge data the low six bits are all set.
            int e1 = codes != 0 ? 0x80 : 0;
            covrexSideRecord sides[6];
            for (int i = 0; i < 6; ++i) {
                counts[i] = r && r->counts[i] > 0 ? r->counts[i] : 0;
                countCodes[i] = countCode(db, counts[i], COVREX_TOGGLEBIN);
                covrexi_item_side(db, t, i, &sides[i]);
                if (covrexi_token_lossless(db) || sides[i].extra.length > 0)
                    e1 |= 1 << i;
            }
            covrexi_put_byte(db, e1);
            // Six two-bit count codes fill two bytes, bin 0 lowest. Codes 0, 1, 2, 0 for the first
            // four bins give 0 + 4 + 32 + 0 = 0x24, and of these only bin 2 has its count written
            // as a number further down.
            covrexi_put_byte(db,
                             countCodes[0] | countCodes[1] << 2 | countCodes[2] << 4 | countCodes[3] << 6);
            covrexi_put_byte(db, countCodes[4] | countCodes[5] << 2);
            for (int i = 0; i < 6; ++i)
                if (e1 & (1 << i))
                    covrexi_put_bitvector(db, &sides[i].extra);
            for (int i = 0; i < 6; ++i)
                putCount(db, countCodes[i], counts[i]);
            if (e1 & 0x80)
                covrexi_put_int(db, static_cast<int32_t>(codes));
            // The number of bins with attributes or tags comes before their records. This test and
            // the one in the loop below must stay the same, or the number would not match what
            // follows.
            int subs = 0;
            for (int i = 0; i < 6; ++i)
                if ((sides[i].attrs && sides[i].attrs->first) || sides[i].tags)
                    ++subs;
            covrexi_put_int(db, subs);
            for (int i = 0; i < 6; ++i) {
                if (!((sides[i].attrs && sides[i].attrs->first) || sides[i].tags))
                    continue;
                // The bin index does not tell which of the two the bin has, so attributes and tags
                // are both written for it, the missing one as an empty block.
                covrexi_put_byte(db, i);
                covrexi_put_attributes(db, sides[i].attrs);
                covrexi_put_tags(db, sides[i].tags);
            }
        }
    } else {
        // Counts 1 and 0, for instance, match neither short form, so both numbers are written.
        if (!(t1 & 0xC0)) {
            covrexi_put_int(db, low);
            covrexi_put_int(db, high);
        }
        if (extras) {
            covrexSideRecord bins[2];
            covrexi_item_side(db, t, 0, &bins[0]);
            covrexi_item_side(db, t, 1, &bins[1]);
            int x = (hasAttrs(t->attrs) ? 1 : 0) | (t->tags ? 2 : 0);
            int attrBits = (bins[0].attrs && bins[0].attrs->first ? 1 : 0) |
                           (bins[1].attrs && bins[1].attrs->first ? 2 : 0);
            int tagBits = (bins[0].tags ? 1 : 0) | (bins[1].tags ? 2 : 0);
            bool vectors = covrexi_token_lossless(db) || bins[0].extra.length > 0 || bins[1].extra.length > 0;
            // The extras byte: the toggle's own attributes and tags (1, 2), flag codes (4), bin
            // attributes (8), bin tags (0x10) and vectors (0x20). The parts follow in the same
            // order, lowest bit first.
            x |= (codes ? 0x04 : 0) | (attrBits ? 0x08 : 0) | (tagBits ? 0x10 : 0) | (vectors ? 0x20 : 0);
            covrexi_put_byte(db, x);
            if (x & 1)
                covrexi_put_attributes(db, static_cast<covrexAttrListHeader*>(t->attrs));
            if (x & 2)
                covrexi_put_tags(db, scopeTags(t));
            if (x & 4)
                covrexi_put_int(db, static_cast<int32_t>(codes));
            if (x & 0x08) {
                covrexi_put_byte(db, attrBits);
                for (int i = 0; i < 2; ++i)
                    if (attrBits & (1 << i))
                        covrexi_put_attributes(db, bins[i].attrs);
            }
            if (x & 0x10) {
                covrexi_put_byte(db, tagBits);
                for (int i = 0; i < 2; ++i)
                    if (tagBits & (1 << i))
                        covrexi_put_tags(db, bins[i].tags);
            }
            if (x & 0x20) {
                // One bit covers both vectors, so both are written even when just one bin has
                // data.
                covrexi_put_bitvector(db, &bins[0].extra);
                covrexi_put_bitvector(db, &bins[1].extra);
            }
        }
    }
    // The toggle just written is the new starting point for distances. This also ends the -1 state
    // that putGroup sets, so the next toggle of the group may be a step.
    st->toggleSkip = 0;
}

/// 0 when written as a full record (its end follows), 2 when written as a step or not
/// at all (the step stands for the whole toggle).
int writeToggle(covrexT db, covrexToggleScope* t)
{
    covrexTokenState* st = covrexi_token_state(db);
    // The index this toggle must have to continue the sequence. In a descending group with 7
    // written last and two toggles skipped since, it is 7 - (2 + 1) = 4. Without a last index it
    // stays INT32_MIN and the toggle is written in full.
    int32_t expected = st->lastToggleIndex;
    if (expected != INT32_MIN)
        expected += (st->groupAscending ? 1 : -1) * (st->toggleSkip + 1);
    int32_t index = 0;
    if (!stepQualifies(db, t, expected)) {
        // Holds for the first toggle after a group record only. It has to be tested before
        // putFullToggle, which sets toggleSkip to 0.
        if (st->toggleSkip == -1) {
            // What the reader gives the toggles it rebuilds: kind and flags of the first.
            st->firstKind = t->toggleKind;
            st->firstFlags = t->flags & ~TOGGLE_NO_STEP;
            if (t->toggleKind == COVREX_TOGGLE_SCALAR || t->toggleKind == COVREX_TOGGLE_SCALAR_EXT)
                st->firstFlags |= TOGGLE_DERIVED;
            st->firstWidth = t->countWidth;
        }
        putFullToggle(db, t);
        // After a toggle that is outside an ordered group, or whose name is not a number, there is
        // no position to count from. Full records follow until one with a numeric name is written.
        st->lastToggleIndex = vectorGroupOf(t) && decimalName(t->name, &index) ? index : INT32_MIN;
        return 0;
    }
    int32_t low = 0, high = 0;
    twoCounts(t, &low, &high);
    low = reducedCount(db, low, COVREX_TOGGLEBIN);
    high = reducedCount(db, high, COVREX_TOGGLEBIN);
    // A toggle with no hits costs no bytes: it just lengthens the distance that the next step
    // reports. lastToggleIndex stays at the last toggle really written, which is what the expected
    // index is worked out from.
    if (low == 0 && high == 0) {
        ++st->toggleSkip;
        return 2;
    }
    // Distance from the last written toggle, at least 1. That leaves 0 free in the low six bits to
    // say that the distance follows as a number.
    int k = st->toggleSkip + 1;
    int s = 0;
    if (low == 1 && high == 0)
        s = 0x40;
    else if (low == 0 && high == 1)
        s = 0x80;
    else if (low == 1 && high == 1)
        s = 0xC0;
    // The top two bits give the count pair, the low six the distance. Counts 1 and 0 at distance 3
    // make the single byte 0x43. Counts 5 and 0 at distance 3 make 0x03 followed by 5 and 0.
    // Counts 1 and 1 at distance 70 make 0xC0 followed by 70.
    if (k <= 63)
        s |= k;
    covrexi_put_byte(db, COVREX_REC_TOGGLE_STEP);
    covrexi_put_byte(db, s);
    if (s < 64) {
        covrexi_put_int(db, low);
        covrexi_put_int(db, high);
    }
    if ((s & 0x3f) == 0)
        covrexi_put_int(db, k);
    st->toggleSkip = 0;
    st->lastToggleIndex = expected;
    return 2;
}

// Writes the group record and sets up the step state for the toggles that follow, so the group
// must be written before them.
void putGroup(covrexT db, covrexGroupScope* g)
{
    covrexTokenState* st = covrexi_token_state(db);
    bool ordered = (g->groupFlags & COVREX_GROUP_ORDERED) != 0;
    int gb = 0;
    if (g->src)
        gb |= 0x01;
    if (g->src && g->src->filehandle.tableid != 0)
        gb |= 0x02;
    // One range is the usual case and needs no count; another number of ranges is announced by
    // this bit and written.
    if (ordered && g->rangeCount != 1)
        gb |= 0x04;
    if (writesSide(g))
        gb |= 0x08;
    covrexi_put_byte(db, covrexi_scope_kind_byte(COVREX_GROUP));
    covrexi_put_byte(db, gb);
    covrexi_put_int(db, static_cast<int32_t>(g->flags));
    covrexi_put_string(db, g->name);
    covrexi_put_int(db, g->groupFlags);
    if (gb & 0x01) {
        if (gb & 0x02)
            covrexi_put_int(db, g->src->filehandle.tableid);
        covrexi_put_int(db, g->src->filehandle.fileindex);
        covrexi_put_int(db, g->src->line);
    }
    if (ordered) {
        int n = g->ranges ? g->rangeCount : 0;
        if (gb & 0x04)
            covrexi_put_int(db, n);
        // Without the count bit exactly one pair is written, as 0 and 0 if the group has no range
        // array. With the bit set, n pairs follow, which may be none.
        for (int i = 0; i < (gb & 0x04 ? n : 1); ++i) {
            covrexi_put_int(db, i < n ? g->ranges[2 * i] : 0);
            covrexi_put_int(db, i < n ? g->ranges[2 * i + 1] : 0);
        }
    }
    if (gb & 0x08)
        putSideByte(db, g);
    // Makes the next toggle the first of the group: it is written in full, and its kind, flags and
    // width become the pattern for steps.
    st->toggleSkip = -1;
    st->lastToggleIndex = INT32_MIN;
    st->groupHasRange = ordered && g->ranges && g->rangeCount > 0;
    st->groupAscending = 1;
    // Low 1 and high 0 form an empty interval that no index fits, so in a group without a range
    // stepQualifies refuses every toggle.
    st->rangeLo = 1;
    st->rangeHi = 0;
    if (st->groupHasRange) {
        st->groupAscending = -1;  // fixed by the first toggle written
        // Ranges may run either way (7 to 0 or 0 to 7), hence the ordering. Only the first range
        // is used, so toggles of further ranges outside it go out in full.
        st->rangeLo = std::min(g->ranges[0], g->ranges[1]);
        st->rangeHi = std::max(g->ranges[0], g->ranges[1]);
    }
}

// A negative coverindex means the scope itself. For an item the index is appended to the scope
// path, as in "#3".
void reportSkipped(covrexT db, covrexScope* s, int coverindex)
{
    std::string what = covrexi_scope_path(db, s);
    if (coverindex >= 0)
        what += "#" + std::to_string(coverindex);
    std::string text = (coverindex >= 0 ? "cover item '" : "scope '") + what +
                       "' has a type without a token-form record and is not written";
    COVREX_REPORT(6860, text.c_str());
}

}  // namespace

namespace {

// Returns 0 for a record that needs an end record later, 1 when the type has no record (reported),
// and 2 for a toggle covered by a step.
int writeScopeRecord(covrexT db, covrexScope* scope)
{
    covrexTokenState* st = covrexi_token_state(db);
    covrexi_close_bin_block(db);
    if (scope->type == COVREX_GROUP) {
        putGroup(db, static_cast<covrexGroupScope*>(scope));
        return 0;
    }
    if (scope->type == COVREX_TOGGLE) {
        auto* t = static_cast<covrexToggleScope*>(scope);
        covrexGroupScope* g = vectorGroupOf(t);
        // -1 comes from putGroup for a group with a range and means that the direction is still
        // open; the first toggle settles it, before writeToggle needs it.
        if (g && st->groupAscending == -1) {
            // The direction the reader will derive from the first toggle of the group.
            int32_t index = 0;
            int32_t from = g->ranges[0], to = g->ranges[1];
            // If the first toggle is the range's start, the order runs from start to end,
            // otherwise the other way. For the range 7 to 0, a first toggle "7" gives descending
            // and a first toggle "0" ascending. A name that is not a number takes the second
            // branch.
            if (decimalName(t->name, &index) && index == from)
                st->groupAscending = to >= from;
            else
                st->groupAscending = to < from;
        }
        return writeToggle(db, t);
    }
    if (covrexi_scope_type_code(scope->type) == 0) {
        reportSkipped(db, scope, -1);
        return 1;
    }
    covrexi_put_byte(db, covrexi_scope_kind_byte(scope->type));
    putHead(db, static_cast<covrexFullScope*>(scope));
    putTail(db, scope);
    covrexi_cstore_follow_scope(db, scope, 1);
    // Bins under a new cross or coverpoint start without a previous bin, so the first one writes
    // its name index as an absolute number. Bin records depend on this cache, so moving the reset
    // changes what they contain.
    if (scope->type == COVREX_CROSS || scope->type == COVREX_COVERPOINT)
        resetCache(st->writeCache);
    return 0;
}

bool coverstoreForm(covrexT db)
{
    return db->outputForm == COVREX_FORM_TOC || db->outputForm == COVREX_FORM_DATA;
}

/// The record of a scope of a coverstore file, with its written mark.
int writeMarked(covrexT db, covrexScope* scope)
{
    int rc = writeScopeRecord(db, scope);
    // The mark is read by covrexi_write_scope_end, which writes an end for marked scopes only, and
    // by writeChain, which stops at it. A toggle step (result 2) needs no end and gets no mark.
    if (rc == 0)
        scope->flags |= COVREX_SCOPE_WRITTEN;
    return rc;
}

/// The ancestors of a data scope not yet written into this data file, outermost first.
void writeChain(covrexT db, covrexScope* scope)
{
    // Stops at the first ancestor already marked, since that one was written after its own
    // ancestors. A null scope, the parent of a top-level one, gives an empty chain.
    std::vector<covrexScope*> chain;
    for (covrexScope* s = scope; s && !(s->flags & COVREX_SCOPE_WRITTEN); s = s->parent)
        chain.push_back(s);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        writeMarked(db, *it);
}

}  // namespace

// Returns 0 when a record was written and an end is due, 1 when the scope and its subtree are left
// out, 2 for a toggle step, and 3 when the scope has no record yet but its children must still be
// visited. A null scope gives 0.
int covrexi_write_scope(covrexT db, covrexScope* scope)
{
    if (!scope)
        return 0;
    if (!coverstoreForm(db))
        return writeScopeRecord(db, scope);
    // Runs before the action is chosen, so it also gets the scopes that are then skipped or passed
    // through.
    covrexi_sig_scope(db, scope);
    switch (covrexi_cstore_scope_action(db, scope)) {
    case CstoreScopeAction::SkipSubtree: return 1;
    case CstoreScopeAction::PassThrough: return 3;
    case CstoreScopeAction::Write: break;
    }
    // Ancestors passed through earlier (result 3) are written now that a data scope below them
    // needs them. They get their marks here, so their ends are written too when the walk closes
    // them.
    if (db->outputForm == COVREX_FORM_DATA && covrexi_is_data_scope(db, scope))
        writeChain(db, scope->parent);
    return writeMarked(db, scope);
}

// --- cover items --------------------------------------------------------------------------

namespace {

void putSide(covrexT db, covrexSideRecord* side) { covrexi_put_presence(db, side); }

/// A user item's count, or its vector: the bit length, then the bytes.
void putUserCount(covrexT db, const covrexGenericItem* g)
{
    if (g->flags & COVREX_FLAG_IS_VECTOR) {
        int32_t bits = g->bitLength > 0 ? g->bitLength : 0;
        covrexi_put_int(db, bits);
        // The byte count is bits / 8 + 1, so 7 bits take 1 byte and 8 bits take 2. The item's
        // vector must be at least that long, since n bytes are copied from it; without a vector
        // zeros are written.
        size_t n = static_cast<size_t>(bits / 8 + 1);
        std::string bytes(n, '\0');
        if (g->vector)
            std::memcpy(bytes.data(), g->vector, n);
        if (covrexFileStream* s = covrexi_db_stream(db))
            covrexi_file_write(bytes.data(), 1, n, s);
    } else {
        covrexi_put_int(db, g->count);
    }
}

/// The presence byte's bits of a field (the count's code aside).
int fieldBits(const CovrexItemField& f, const void* item)
{
    // Works out the presence bits that putItem ORs together. The conditions must match those under
    // which putItem writes the field, or the byte would announce something else than what follows.
    int32_t v = f.get ? f.get(item) : 0;
    switch (f.presence) {
    case CovrexItemPresence::UnlessDefault: return v != f.dflt ? f.bit : 0;
    case CovrexItemPresence::BitOnly: return v != 0 ? f.bit : 0;
    case CovrexItemPresence::ShortFlags:
        // Values 0 to 3 fit in the two small bits and need no number: 2 sets highBit alone. The
        // value 5 sets the large bit and lowBit, and putItem then writes 5 in full.
        return (static_cast<uint32_t>(v) > 3 ? f.bit : 0) | ((v & 1) ? f.lowBit : 0) |
               ((v & 2) ? f.highBit : 0);
    case CovrexItemPresence::Always:
    case CovrexItemPresence::Byte: return 0;
    }
    return 0;
}

/// An item of a described kind: the kind byte, the presence byte, the fields, the side record.
void putItem(covrexT db, uint64_t type, const CovrexItemLayout& layout, const void* item,
             covrexSideRecord* side)
{
    // The count's code is part of the presence byte, which precedes the fields, so the count row
    // has to be looked up first.
    const CovrexItemField* countRow = nullptr;
    for (const CovrexItemField& f : layout.fields)
        if (f.type == CovrexItemFieldType::Count)
            countRow = &f;
    int32_t count = countRow ? countRow->get(item) : 0;
    int code = countRow ? countCode(db, count, layout.countFamily) : 0;
    // A kind without a presence byte has no bit to say that the side block is missing, so for such
    // a kind the block is written each time.
    bool pres = !layout.presenceByte || covrexi_presence_needed(db, side);
    covrexi_put_byte(db, covrexi_cover_kind_byte(type));
    if (layout.presenceByte) {
        int p = code | (pres ? layout.sideBit : 0);
        for (const CovrexItemField& f : layout.fields)
            p |= fieldBits(f, item);
        covrexi_put_byte(db, p);
    }
    for (const CovrexItemField& f : layout.fields) {
        int32_t v = f.get ? f.get(item) : 0;
        switch (f.type) {
        case CovrexItemFieldType::Count: putCount(db, code, v); continue;
        case CovrexItemFieldType::Text: covrexi_put_string(db, f.getText(item)); continue;
        case CovrexItemFieldType::Special:
            putUserCount(db, static_cast<const covrexGenericItem*>(item));
            continue;
        case CovrexItemFieldType::Int:
        case CovrexItemFieldType::Flags: break;
        }
        switch (f.presence) {
        case CovrexItemPresence::Always: covrexi_put_int(db, v); break;
        case CovrexItemPresence::UnlessDefault:
            if (v != f.dflt)
                covrexi_put_int(db, v);
            break;
        // The presence bit already says everything about such a field.
        case CovrexItemPresence::BitOnly: break;
        case CovrexItemPresence::Byte: covrexi_put_byte(db, v & 0xff); break;
        case CovrexItemPresence::ShortFlags:
            if (static_cast<uint32_t>(v) > 3)
                covrexi_put_int(db, v);
            break;
        }
    }
    if (pres)
        putSide(db, side);
}

// Writes one bin of an enum, int or real toggle. The default case takes the item as a real bin, so
// callers must pass no other kinds; writeItem checks this.
void putToggleValue(covrexT db, covrexToggleScope* t, void* item, covrexSideRecord* side)
{
    bool pres = covrexi_presence_needed(db, side);
    int32_t count = 0;
    uint32_t flags = 0;
    switch (t->toggleKind) {
    case COVREX_TOGGLE_ENUM: {
        auto* b = static_cast<covrexToggleEnumBin*>(item);
        count = b->count;
        flags = b->flags;
        break;
    }
    case COVREX_TOGGLE_INT: {
        auto* b = static_cast<covrexToggleIntBin*>(item);
        count = b->count;
        flags = b->flags;
        break;
    }
    default: {
        auto* b = static_cast<covrexToggleRealBin*>(item);
        count = b->count;
        flags = b->flags;
        break;
    }
    }
    int code = countCode(db, count, COVREX_TOGGLEBIN);
    covrexi_put_byte(db, covrexi_cover_kind_byte(COVREX_TOGGLEBIN));
    covrexi_put_byte(db, code | (pres ? 0x04 : 0));
    if (t->toggleKind == COVREX_TOGGLE_ENUM) {
        putCount(db, code, count);
        covrexi_put_int(db, static_cast<int32_t>(flags));
        covrexi_put_string(db, static_cast<covrexToggleEnumBin*>(item)->name);
    } else if (t->toggleKind == COVREX_TOGGLE_INT) {
        // The order depends on the kind: an int or real bin has its value before the count and
        // flags, an enum bin has its name after them.
        covrexi_put_int(db, static_cast<covrexToggleIntBin*>(item)->value);
        putCount(db, code, count);
        covrexi_put_int(db, static_cast<int32_t>(flags));
    } else {
        char text[64];
        // Real values travel as text with 15 decimals: 0.25 becomes "0.25" followed by 13 zeros.
        std::snprintf(text, sizeof text, "%.15f", static_cast<covrexToggleRealBin*>(item)->value);
        covrexi_put_string(db, text);
        putCount(db, code, count);
        covrexi_put_int(db, static_cast<int32_t>(flags));
    }
    if (pres)
        putSide(db, side);
}

/// The name split of a covergroup bin: prefix and bracketed part, when it splits.
bool splitName(const covrexScope* scope, const char* name, std::string* prefix, std::string* part)
{
    // Splits names of scopes with language 2 only, and not those that begin with '<' or end with
    // ')'. The outputs are set on success alone.
    if (!name || covrexi_scope_language(scope) != 2 || name[0] == '<')
        return false;
    size_t len = std::strlen(name);
    const char* open = std::strchr(name, '[');
    if (!open || (len > 0 && name[len - 1] == ')'))
        return false;
    const char* close = std::strrchr(name, ']');
    if (!close || close < open)
        return false;
    // The cut is at the first '[' and the last ']': "auto[3]" gives "auto" and "3", and "b[1][2]"
    // gives "b" and "1][2".
    prefix->assign(name, static_cast<size_t>(open - name));
    part->assign(open + 1, static_cast<size_t>(close - open - 1));
    return true;
}

void putCvg(covrexT db, covrexScope* scope, uint64_t type, covrexCvgBin* b, covrexSideRecord* side,
            int variant)
{
    covrexTokenState* st = covrexi_token_state(db);
    covrexCvgCache& c = st->writeCache;
    // With variant set, the type is a default bin combined with another bin type. The kind byte
    // names the other type, and bit 0x01 of the second byte restores the default-bin part.
    uint64_t written = variant ? type & ~COVREX_DEFAULTBIN : type;
    int code = countCode(db, b->count, COVREX_CVGBIN);
    bool pres = covrexi_presence_needed(db, side);
    std::string prefix, part;
    bool split = splitName(scope, b->name, &prefix, &part);
    const char* key = split ? part.c_str() : (b->name ? b->name : "");
    // The prefix goes into the file before the name: it takes its index first, so that
    // consecutive bins get consecutive name indexes.
    if (split)
        (void)covrexi_string_index(db, prefix.c_str());
    int32_t nameIndex = covrexi_string_index(db, key);
    // The low half goes through uint32_t so that its sign does not spread into the high half:
    // halves -1 and 0 give 0xFFFFFFFF and not -1.
    int64_t value64 = static_cast<int64_t>(static_cast<uint32_t>(b->fileValues[1])) |
                      (static_cast<int64_t>(b->fileValues[2]) << 32);
    int f1 = code;
    int f2 = 0;
    if (split) {
        f1 |= 0x04;
        // The prefix is written when it differs from the last one written. Bins with unsplit names
        // in between leave the cached prefix alone.
        if (!c.prefix || prefix != c.prefix)
            f1 |= 0x08;
    }
    // A second text equal to the name as written costs one bit; a different one is written as a
    // string, and a null one sets neither bit.
    if (b->text2 && std::strcmp(b->text2, key) == 0)
        f1 |= 0x10;
    else if (b->text2)
        f1 |= 0x20;
    // Name indexes are sent as a difference when it is not negative. After index 40, index 41 goes
    // out as 1 with bit 0x40, while index 12 goes out as 12 without it.
    bool relative = c.nameIndex >= 0 && c.nameIndex <= nameIndex;
    if (relative)
        f1 |= 0x40;
    if (variant)
        f2 |= 0x01;
    if (b->src.fileTableId != 0)
        f2 |= 0x02;
    if (b->goal != 1)
        f2 |= 0x04;
    if (b->fileValues[0] != 0)
        f2 |= 0x08;
    if (value64 != 0)
        f2 |= 0x10;
    if (pres)
        f2 |= 0x20;
    if (b->src.fileIndex != c.fileIndex)
        f2 |= 0x40;
    if (b->src.line != c.line)
        f2 |= 0x80;
    // The second byte is left out when it would be 0, as for a bin with the same file and line as
    // the previous one and nothing unusual about it.
    if (f2)
        f1 |= 0x80;
    covrexi_put_byte(db, covrexi_cover_kind_byte(written));
    covrexi_put_byte(db, f1);
    if (f1 & 0x80)
        covrexi_put_byte(db, f2);
    if (f2 & 0x02)
        covrexi_put_int(db, b->src.fileTableId);
    if (f2 & 0x40)
        covrexi_put_int(db, b->src.fileIndex);
    if (f2 & 0x80)
        covrexi_put_int(db, b->src.line);
    putCount(db, code, b->count);
    covrexi_put_int(db, static_cast<int32_t>(b->flags));
    if (f2 & 0x04)
        covrexi_put_int(db, b->goal);
    if (f1 & 0x08) {
        covrexi_put_string(db, prefix.c_str());
        const covrexStringTable* t = covrexi_string_table(db);
        // The cache outlives this call and the local string does not, so it points to the text in
        // the string table.
        c.prefix = t->strings[covrexi_string_index(db, prefix.c_str())];
    }
    covrexi_put_int(db, relative ? nameIndex - c.nameIndex : nameIndex);
    if (f1 & 0x20)
        covrexi_put_string(db, b->text2);
    if (f2 & 0x08)
        covrexi_put_int(db, b->fileValues[0]);
    if (f2 & 0x10)
        covrexi_put_int64(db, value64);
    if (pres)
        putSide(db, side);
    // Updated for each bin written here, after the bits above were worked out against the previous
    // bin's values.
    c.fileIndex = b->src.fileIndex;
    c.line = b->src.line;
    c.nameIndex = nameIndex;
}

}  // namespace

namespace {

void writeItem(covrexT db, covrexScope* scope, int index, void* item, uint64_t type)
{
    if (coverstoreForm(db)) {
        // Runs before the test below, so it also gets the items that are then not written to this
        // file.
        covrexi_cstore_sig_item(db, scope, item, type);
        if (!covrexi_cstore_items_belong(db, scope))
            return;
    }
    if (covrexi_type_high(type) != 0 || type == 0)
        return;
    covrexSideRecord side{};
    covrexi_item_side(db, scope, index, &side);
    bool oneBit = (type & (type - 1)) == 0 && type <= 0x400000;
    // Covergroup bins leave an open bin block alone, because covrexi_cstore_put_cvg may take them.
    // Items of other types close it first.
    bool cvg = (type & 0x380001) != 0;
    if (!cvg)
        covrexi_close_bin_block(db);
    // Combined types have a record only for covergroup bins. The default-bin bit is taken off, and
    // what remains must be a type with a code; otherwise the item is reported and left out.
    if (!oneBit) {
        if (!cvg)
            return;
        uint64_t rest = type & ~COVREX_DEFAULTBIN;
        if (covrexi_cover_type_code(rest, 0) == 0) {
            covrexi_close_bin_block(db);
            reportSkipped(db, scope, index);
            return;
        }
        auto* bin = static_cast<covrexCvgBin*>(item);
        if (!covrexi_cstore_put_cvg(db, scope, type, bin, &side, 1))
            putCvg(db, scope, type, bin, &side, 1);
        return;
    }
    switch (type) {
    case COVREX_CVGBIN:
    case COVREX_IGNOREBIN:
    case COVREX_ILLEGALBIN:
    case COVREX_DEFAULTBIN: {
        auto* bin = static_cast<covrexCvgBin*>(item);
        // A result of 0 means that the bin was not taken there, so it gets an ordinary record.
        if (!covrexi_cstore_put_cvg(db, scope, type, bin, &side, 0))
            putCvg(db, scope, type, bin, &side, 0);
        break;
    }
    case COVREX_TOGGLEBIN:
        // The bins of fixed two-bin and six-bin toggles are already in the toggle's own record, so
        // they get no record here.
        if (scope->type == COVREX_TOGGLE) {
            auto* t = static_cast<covrexToggleScope*>(scope);
            if (t->toggleKind == COVREX_TOGGLE_ENUM || t->toggleKind == COVREX_TOGGLE_INT ||
                t->toggleKind == COVREX_TOGGLE_REAL)
                putToggleValue(db, t, item, &side);
        }
        break;
    default:
        // SCBIN, COUNT, FAILBIN: no record.
        if (const CovrexItemLayout* layout = covrexi_item_layout(type); layout && layout->written)
            putItem(db, type, *layout, item, &side);
        break;
    }
}

}  // namespace

// Writes a single item by its index; an index with no item writes nothing.
void covrexi_write_cover(covrexT db, covrexScope* scope, int coverindex)
{
    uint64_t type = 0;
    void* item = covrexi_find_cover_item(db, scope, coverindex, &type);
    if (item)
        writeItem(db, scope, coverindex, item, type);
}

// Writes a scope's items in cursor order. The cursor's index is what writeItem uses to find the
// side record, so it must go along with the item.
void covrexi_write_covers(covrexT db, covrexScope* scope)
{
    covrexItemCursor cursor;
    covrexi_item_cursor_init(&cursor, scope);
    while (covrexi_next_cover_item(db, &cursor))
        writeItem(db, scope, cursor.index, cursor.item, cursor.coverType);
}

namespace {

void collectChild(covrexScope* child, void* data)
{
    static_cast<std::vector<covrexScope*>*>(data)->push_back(child);
}

}  // namespace

// Writes each scope's record, then its items, then its children, then its end. Callers that write
// scope by scope need the same order, because toggle steps and bin caches depend on the record
// before.
int covrexi_write_scope_subtree(covrexT db, covrexScope* scope)
{
    // Depth-first without recursion: a deep tree cannot exhaust the stack.
    struct Frame {
        covrexScope* scope;
        std::vector<covrexScope*> children;
        size_t next;
    };
    std::vector<Frame> stack;
    auto open = [&](covrexScope* s) {
        int rc = covrexi_write_scope(db, s);
        // No frame is pushed for these results, so the scope gets neither children nor an end
        // record. Result 3 goes on: such a scope has no record yet, but scopes below it may.
        if (rc == 1 || rc == 2)
            return;  // not written, or written whole as a toggle step
        covrexi_write_covers(db, s);
        Frame f{s, {}, 0};
        covrexi_for_each_child(s, collectChild, &f.children);
        stack.push_back(std::move(f));
    };
    open(scope);
    while (!stack.empty()) {
        Frame& f = stack.back();
        if (f.next < f.children.size()) {
            // The child is taken and the position advanced before open is called, since open may
            // grow the stack and leave f dangling.
            covrexScope* child = f.children[f.next++];
            open(child);
            continue;
        }
        // The scope and its type are read before pop_back destroys the frame that f refers to.
        bool group = f.scope->type == COVREX_GROUP;
        covrexScope* savedCurrent = db->currentScope;
        // covrexi_write_scope_end looks at the written mark of db->currentScope, so it is pointed
        // at the closing scope for that call and restored afterwards.
        db->currentScope = f.scope;
        stack.pop_back();
        covrexi_write_scope_end(db);
        db->currentScope = savedCurrent;
        if (group) {
            covrexTokenState* st = covrexi_token_state(db);
            // Toggles after the group must not continue its sequence. The skip count is set to 0
            // and not -1, since -1 would make the next toggle pass for the first of a group.
            st->toggleSkip = 0;
            st->lastToggleIndex = INT32_MIN;
        }
    }
    return 0;
}

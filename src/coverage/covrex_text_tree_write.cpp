// Segment 2 of a text-form database file: the record writers.
//
// Records start with a code line (covrex_text_tree.h). A scope record is followed by the
// records of its cover items and its children, and closed by "-8"; the tags and
// attributes of an object go out before it.
#include <algorithm>
#include <cinttypes>
#include <climits>
#include <cstdarg>
#include <cstring>
#include <string>
#include <vector>

#include "base/dstr.h"
#include "base/locmap.h"
#include "coverage/covrex_attr.h"
#include "coverage/covrex_attr_text.h"
#include "coverage/covrex_db.h"
#include "coverage/covrex_error.h"
#include "coverage/covrex_file.h"
#include "coverage/covrex_files.h"
#include "coverage/covrex_item_fields.h"
#include "coverage/covrex_items.h"
#include "coverage/covrex_kind_fields.h"
#include "coverage/covrex_scope.h"
#include "coverage/covrex_tags.h"
#include "coverage/covrex_text_io.h"
#include "coverage/covrex_text_tree.h"
#include "coverage/covrex_token.h"
#include "coverage/covrex_token_side.h"
#include "coverage/covrex_token_state.h"

namespace {

using namespace covrex_text_tree;

// Writes a coverage database as lines of text, one value or a short row of numbers per line, in an
// order a reader must follow exactly. The helpers build records from shared pieces: code lines and
// attribute values reach the stream through putRaw, while names and other texts go through
// covrexi_write_text_line. The exported functions write single records or combine them into a
// whole tree: database record, design units, top scopes, end line. A write failure stops nothing
// on the spot. It stays as a mark on the stream, and the functions that report success ask for it
// once at their end.
covrexFileStream* streamOf(covrexT db) { return covrexi_db_stream(db); }

void putRaw(covrexT db, const void* bytes, size_t n)
{
    covrexFileStream* s = streamOf(db);
    // An already damaged stream still gets the write attempt, but error 6827 is reported only on
    // the failure that first sets the mark, so one full disk does not produce a report per line.
    if (s && n > 0 && covrexi_file_write(bytes, 1, n, s) != 0 && !covrexi_file_damaged(s)) {
        COVREX_REPORT(6827, covrexi_file_path(s));
        covrexi_file_set_damaged(s);
    }
}

// Declared apart from its definition because GCC does not accept the attribute on a definition in
// this position. With it the compiler checks the arguments against the format string.
void line(covrexT db, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The formatted text and its newline are joined first, so a line reaches the stream as a single
// write.
void line(covrexT db, const char* format, ...)
{
    dstr text;
    dstrInit(&text);
    va_list args;
    va_start(args, format);
    dstrVPrintf(&text, format, args);
    va_end(args);
    dstrAppendChar(&text, '\n');
    putRaw(db, dstrValue(&text), dstrLength(&text));
    dstrFree(&text);
}

void text(covrexT db, const char* t) { covrexi_write_text_line(db, t); }

void putAttrValue(covrexT db, const covrexAttrValueT* value)
{
    dstr out;
    dstrInit(&out);
    // Stands in for a missing value, so the key that follows still has a value before it and the
    // record keeps its shape.
    covrexAttrValueT none{};
    covrexi_write_attr_value_text(db, &out, value ? value : &none);
    putRaw(db, dstrValue(&out), dstrLength(&out));
    dstrFree(&out);
}

// Each attribute becomes a record of its own: code line, value, key. The value comes before the
// key, and no count is written, unlike the item block of putItemBlocks.
void putAttributes(covrexT db, int code, const void* list)
{
    auto* l = static_cast<const covrexAttrListHeader*>(list);
    for (const covrexAttrEntry* e = l ? l->first : nullptr; e; e = e->next) {
        // Entries without a key and the taint marker are left out of the file.
        if (!e->key || std::strcmp(e->key, TAINT_KEY) == 0)
            continue;
        line(db, "%d", code);
        putAttrValue(db, e->value);
        text(db, e->key);
    }
}

void putTags(covrexT db, const covrexTagNode* tags)
{
    // Kept newest first; written oldest first so that adding them again keeps the order.
    std::vector<const char*> all;
    for (const covrexTagNode* n = tags; n; n = n->next)
        all.push_back(n->text);
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
        line(db, "%d", REC_NOTE);
        text(db, *it);
    }
}

// The list is walked twice because the count stands ahead of the entries. A table with id 3 and
// two files gives "2 3" and then six lines, three per file.
void putFileTable(covrexT db, const covrexFileTable* table)
{
    int count = 0;
    for (const covrexFileEntry* e = table ? table->first : nullptr; e; e = e->next)
        ++count;
    // A null table and an empty one give the same line, "0 0", so the id of an empty table is not
    // kept.
    line(db, "%d %d", count, table && count ? table->id : 0);
    locmap_load();
    for (const covrexFileEntry* e = table ? table->first : nullptr; e; e = e->next) {
        text(db, e->name ? locmap_map_path_escaped(e->name) : "");
        text(db, e->workDir ? locmap_map_path_escaped(e->workDir) : "");
        // A missing or empty time stamp is written as "0", never as a blank line.
        text(db, e->timeStamp && *e->timeStamp ? e->timeStamp : "0");
    }
}

// Writes the extra data of one item as a length line followed by that many raw bytes. No newline
// is added after the bytes, so the next line begins right behind the last one and a reader has to
// take exactly the stated length.
void putVector(covrexT db, covrexScope* scope, int index)
{
    covrexSideRecord side{};
    covrexi_item_side(db, scope, index, &side);
    // In lossless mode the length is a fixed 0 and the next line holds a 64-bit key in place of
    // the bytes. A reader must know the mode, since a plain empty vector also starts with 0 but
    // has no key line.
    if (covrexi_token_lossless(db)) {
        line(db, "%d", 0);
        line(db, "%" PRIu64, side.extra.key);
        return;
    }
    line(db, "%d", side.extra.length > 0 ? side.extra.length : 0);
    if (side.extra.length > 0)
        putRaw(db, side.extra.data, static_cast<size_t>(side.extra.length));
}

/// The pending blocks of an item: its tags as note lines, then its attributes as a "-5"
/// block (also when it has only tags).
void putItemBlocks(covrexT db, covrexScope* scope, int index)
{
    covrexSideRecord side{};
    covrexItemExtras* x = covrexi_item_extras(db, scope, index, 0);
    if (!x)
        return;
    covrexi_item_side(db, scope, index, &side);
    putTags(db, side.tags);
    // The count goes on the line before the attributes, so this loop and the writing loop below
    // must skip the same entries. If the two tests drift apart, the block no longer matches its
    // count.
    int count = 0;
    for (const covrexAttrEntry* e = side.attrs ? side.attrs->first : nullptr; e; e = e->next)
        if (e->key && std::strcmp(e->key, TAINT_KEY) != 0)
            ++count;
    // An item whose only attribute is the taint marker writes nothing. One with tags alone still
    // gets the block, as "index 0".
    if (count == 0 && !side.tags)
        return;
    line(db, "%d", REC_COVER_ATTRS);
    line(db, "%d %d", index, count);
    for (const covrexAttrEntry* e = side.attrs ? side.attrs->first : nullptr; e; e = e->next) {
        if (!e->key || std::strcmp(e->key, TAINT_KEY) == 0)
            continue;
        putAttrValue(db, e->value);
        text(db, e->key);
    }
}

/// Ancestors of the toggle that its canonical name does not pass through, and the rest of
/// the name after the ones it does.
int canonLevels(covrexT db, const covrexScope* toggle, const char* canon, std::string* rest)
{
    // Built by inserting at the front while walking up the parents, so the outermost ancestor
    // comes first, as in the name.
    std::vector<const covrexScope*> chain;
    for (const covrexScope* s = toggle->parent; s; s = s->parent)
        chain.insert(chain.begin(), s);
    std::string all = canon;
    size_t pos = 0;
    int notConsumed = 0;
    // An ancestor that does not match leaves pos where it is, so the next one is tried against the
    // same component. With ancestors top, mid, leaf and the name "top/leaf/x" under separator '/',
    // top and leaf match, mid is counted, the result is 1 and the rest is "x".
    for (const covrexScope* a : chain) {
        size_t end = all.find(db->separator, pos);
        std::string component = all.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        // A component counts as an ancestor only when a separator follows it, so the last
        // component always stays in the rest.
        if (end != std::string::npos && a->name && component == a->name)
            pos = end + 1;
        else
            ++notConsumed;
    }
    *rest = all.substr(pos);
    return notConsumed;
}

/// Head of a toggle or group scope: type, "%d %d" (source given, flags), the source
/// position when given, the name.
void putCompactHead(covrexT db, covrexScope* scope, const covrexSourceInfoT* src)
{
    // Tags and attributes go out ahead of the scope's code line, the order putScope keeps too.
    putTags(db, static_cast<const covrexTagNode*>(scope->tags));
    putAttributes(db, REC_ATTR, scope->attrs);
    line(db, "%d", REC_SCOPE);
    line(db, "%" PRIu64, scope->type);
    line(db, "%d %d", src ? 1 : 0, static_cast<int>(scope->flags));
    // The position line exists only when the line before it began with 1. Of the token only the
    // low 16 bits are written.
    if (src)
        line(db, "%d %d %d %d", src->filehandle.tableid, src->filehandle.fileindex, src->line,
             src->token & 0xffff);
    text(db, scope->name);
}

// The text after the kind line has three forms, and the level line follows just one of them. A
// derived toggle gives "-" alone, a toggle with a canonical name gives a text and a level line,
// and one without gives an empty text alone. A reader therefore needs the flags to tell the first
// two apart.
void putToggle(covrexT db, covrexToggleScope* t)
{
    putCompactHead(db, t, t->src);
    line(db, "%d %d", t->toggleKind, static_cast<int>(t->flags));
    if (t->flags & TOGGLE_DERIVED) {
        text(db, "-");
    } else if (t->canonName) {
        std::string rest;
        int levels = canonLevels(db, t, t->canonName, &rest);
        // A rest equal to the toggle's own name is shortened to "-". For toggle clk under top with
        // canonical name "top/clk" the rest is "clk", so "-" and level 0 are written.
        text(db, rest == (t->name ? t->name : "") ? "-" : rest.c_str());
        line(db, "%d", levels);
    } else {
        text(db, "");
    }
}

void putGroup(covrexT db, covrexGroupScope* g)
{
    putCompactHead(db, g, g->src);
    line(db, "%d %d", g->groupFlags, static_cast<int>(g->flags));
    if (g->groupFlags & COVREX_GROUP_ORDERED) {
        // An ordered group without a range array is written with count 0, so the count line is
        // there whenever the flag is set.
        int n = g->ranges ? g->rangeCount : 0;
        line(db, "%d", n);
        // The array holds pairs: rangeCount 2 reads elements 0 to 3 and gives two lines.
        for (int i = 0; i < n; ++i)
            line(db, "%d %d", g->ranges[2 * i], g->ranges[2 * i + 1]);
    }
}

/// The bins of a fixed toggle (kinds 4 to 7) as one toggle-bin record.
void putFixedBins(covrexT db, covrexToggleScope* t)
{
    int bins = covrexi_toggle_fixed_bins(t->toggleKind);
    // The tags and attributes of the bins are records of their own, so they must be out before the
    // first line of the shared bin record.
    for (int i = 0; i < bins; ++i)
        putItemBlocks(db, t, i);
    line(db, "%d", t->countWidth);
    // Vectors are written for all the bins or for none. Lossless mode or a single bin with extra
    // data is enough to write them all, and bins without data then give length 0.
    bool vectors = covrexi_token_lossless(db);
    for (int i = 0; i < bins && !vectors; ++i) {
        covrexSideRecord side{};
        covrexi_item_side(db, t, i, &side);
        vectors = side.extra.length > 0;
    }
    line(db, "%d", vectors ? bins : 0);
    if (vectors)
        for (int i = 0; i < bins; ++i)
            putVector(db, t, i);
    // Stays zero when the toggle has no bins allocated, so such a toggle still gives a complete
    // record.
    int32_t counts[6] = {0, 0, 0, 0, 0, 0};
    uint32_t codes = 0;
    // Two-bin kinds keep a covrexToggle2 behind the bins pointer and the others a covrexToggle6,
    // so the bin count decides which cast is valid.
    if (bins == 2) {
        if (auto* r = static_cast<covrexToggle2*>(t->bins)) {
            counts[0] = r->counts[0];
            counts[1] = r->counts[1];
            codes = r->codes;
        }
        // A negative count is raised to 0 before the unsigned cast, as it would otherwise appear
        // as a huge number.
        line(db, "%lu", static_cast<unsigned long>(static_cast<uint32_t>(std::max(counts[0], 0))));
        line(db, "%lu", static_cast<unsigned long>(static_cast<uint32_t>(std::max(counts[1], 0))));
    } else {
        if (auto* r = static_cast<covrexToggle6*>(t->bins)) {
            for (int i = 0; i < 6; ++i)
                counts[i] = r->counts[i];
            codes = r->codes;
        }
        for (int32_t& c : counts)
            c = std::max(c, 0);
        // The first count has a line to itself and the other five share the next one.
        line(db, "%ld", static_cast<long>(counts[0]));
        line(db, "%ld %ld %ld %ld %ld", static_cast<long>(counts[1]), static_cast<long>(counts[2]),
             static_cast<long>(counts[3]), static_cast<long>(counts[4]), static_cast<long>(counts[5]));
    }
    line(db, "%d", static_cast<int>(codes));
}

/// One value bin of a toggle of kind 0, 1 or 8.
void putValueBin(covrexT db, covrexToggleScope* t, int index, void* item)
{
    // Has to come first, because the lines below form one record that the item's tags and
    // attributes may not interrupt.
    putItemBlocks(db, t, index);
    line(db, "%d", t->countWidth);
    putVector(db, t, index);
    // The kind decides what the untyped item pointer is cast to, so item must come from this same
    // toggle. An integer bin writes its value before the count, an enum bin its name after the
    // flags.
    switch (t->toggleKind) {
    case COVREX_TOGGLE_ENUM: {
        auto* b = static_cast<covrexToggleEnumBin*>(item);
        line(db, "%ld", static_cast<long>(b->count));
        line(db, "%d", static_cast<int>(b->flags));
        text(db, b->name);
        break;
    }
    case COVREX_TOGGLE_INT: {
        auto* b = static_cast<covrexToggleIntBin*>(item);
        line(db, "%d", b->value);
        line(db, "%ld", static_cast<long>(b->count));
        line(db, "%d", static_cast<int>(b->flags));
        break;
    }
    default: {
        auto* b = static_cast<covrexToggleRealBin*>(item);
        line(db, "%.15f", b->value);
        line(db, "%ld", static_cast<long>(b->count));
        line(db, "%d", static_cast<int>(b->flags));
        break;
    }
    }
}

/// The fields of the kind after the head: the numbers on one line, the texts, the name
/// lists, the specials.
void putTail(covrexT db, covrexScope* scope, const CovrexKindLayout& layout)
{
    const std::vector<const CovrexKindField*> numbers = covrexi_field_text_line(layout);
    // A kind without numeric fields gets no line at all, not a blank one.
    if (!numbers.empty()) {
        std::string joined;
        for (const CovrexKindField* f : numbers) {
            if (!joined.empty())
                joined += ' ';
            joined += std::to_string(covrexi_field_number(scope, *f));
        }
        text(db, joined.c_str());
    }
    // The local text function is handed over as the writer, so these lines go out the same way as
    // the names.
    covrexi_field_put_texts(db, scope, layout, text);
    for (const CovrexKindField& f : layout.fields) {
        switch (f.special) {
        case CovrexSpecial::FsmTable:   // the core keeps no packed state table
        case CovrexSpecial::CrossExpr:  // no expression tree is kept with a cross here
            line(db, "%d", 0);
            break;
        case CovrexSpecial::DuName:  // with the texts
        case CovrexSpecial::AltDuName:
        case CovrexSpecial::None: break;
        }
    }
}

// Writes only the scope's own record, without items, children or end line. Toggles and groups are
// sent off first because they are different structures, and the cast to covrexFullScope below
// would be wrong for them.
void putScope(covrexT db, covrexScope* scope)
{
    if (scope->type == COVREX_TOGGLE) {
        putToggle(db, static_cast<covrexToggleScope*>(scope));
        return;
    }
    if (scope->type == COVREX_GROUP) {
        putGroup(db, static_cast<covrexGroupScope*>(scope));
        return;
    }
    auto* s = static_cast<covrexFullScope*>(scope);
    putTags(db, static_cast<const covrexTagNode*>(scope->tags));
    putAttributes(db, REC_ATTR, scope->attrs);
    uint64_t type = scope->type;
    // Design units and other scopes share the same lines and differ in the code alone.
    line(db, "%d", covrexi_is_du_type(type) ? REC_DU : REC_SCOPE);
    line(db, "%" PRIu64, type);
    line(db, "%d %d %d %d %d %d %d", s->fileTableId, s->fileIndex, static_cast<int>(s->lineWord), s->token,
         static_cast<int>(s->flags), s->weight, s->language);
    line(db, "%d", s->reserved2);
    text(db, s->name);
    putFileTable(db, static_cast<const covrexFileTable*>(s->ownFileTable));
    // The type by itself does not settle the fields of the tail, as an expression table selects
    // its own layout.
    putTail(db, scope, covrexi_scope_layout(type, covrexi_is_expr_table(scope)));
}

/// A user item's count, or its vector: the bit length, then the bytes.
void putUserCount(covrexT db, const covrexGenericItem* g)
{
    if (g->flags & COVREX_FLAG_IS_VECTOR) {
        int32_t bits = g->bitLength > 0 ? g->bitLength : 0;
        line(db, "%d", bits);
        // The size is bits / 8 + 1, so 7 bits give one byte, 8 bits give two and 0 bits still give
        // one. A vector that is present must hold that many bytes, because the copy below reads
        // them all.
        std::string bytes(static_cast<size_t>(bits / 8 + 1), '\0');
        // Without a vector the zero bytes go out, so the data still fit the bit length.
        if (g->vector)
            std::memcpy(bytes.data(), g->vector, bytes.size());
        putRaw(db, bytes.data(), bytes.size());
    } else {
        line(db, "%ld", static_cast<long>(g->count));
    }
}

// Covergroup bins have a fixed set of lines written out here. The other kinds follow their layout,
// which says what stands on each line.
void putCover(covrexT db, covrexScope* scope, int index, void* item, uint64_t type)
{
    bool cvg = (type & (COVREX_CVGBIN | COVREX_IGNOREBIN | COVREX_ILLEGALBIN | COVREX_DEFAULTBIN)) != 0;
    // A kind without a layout of its own is kept as an assertion bin.
    const CovrexItemLayout* layout = covrexi_item_layout(type);
    if (!layout)
        layout = covrexi_item_layout(COVREX_ASSERTBIN);
    // Tested before anything goes out, so a kind that is not written leaves no stray tag or
    // attribute block behind. Covergroup bins are not subject to this test.
    if (!cvg && !layout->written)
        return;
    putItemBlocks(db, scope, index);
    line(db, "%d", REC_COVER);
    if (cvg) {
        auto* b = static_cast<covrexCvgBin*>(item);
        // Covergroup bins are identified by a kind code, whereas the other kinds write the type
        // value itself.
        line(db, "%d", covrexi_cvg_kind_code(type));
        putVector(db, scope, index);
        text(db, b->name);
        text(db, b->text2 ? b->text2 : "-");
        line(db, "%d %d %d %d %ld %d", static_cast<int>(b->flags), b->src.fileTableId, b->src.fileIndex,
             b->src.line, static_cast<long>(b->count), b->goal);
        // Joins the low half in fileValues[1] and the high half in fileValues[2]. The low half
        // passes through uint32_t so that its sign does not fill the upper bits: low -1 with high
        // 0 gives 4294967295, not -1.
        int64_t value64 = static_cast<int64_t>(static_cast<uint32_t>(b->fileValues[1])) |
                          (static_cast<int64_t>(b->fileValues[2]) << 32);
        line(db, "%d %" PRId64, b->fileValues[0], value64);
        return;
    }
    line(db, "%" PRIu64, type);
    putVector(db, scope, index);
    for (int n = 0, lines = covrexi_item_text_lines(*layout); n < lines; ++n) {
        const CovrexItemField* rows[COVREX_ITEM_MAX_FIELDS];
        int count = covrexi_item_text_line(*layout, n, rows, COVREX_ITEM_MAX_FIELDS);
        if (count == 0)
            continue;
        // The first field decides the form of the line. A text or special line uses that field
        // only, while numeric fields share a line.
        if (rows[0]->type == CovrexItemFieldType::Text) {
            text(db, rows[0]->getText(item));
        } else if (rows[0]->type == CovrexItemFieldType::Special) {
            putUserCount(db, static_cast<covrexGenericItem*>(item));
        } else {
            std::string numbers;
            for (int i = 0; i < count; ++i) {
                // A field without a getter writes 0, so the numbers after it keep their column.
                int32_t v = rows[i]->get ? rows[i]->get(item) : 0;
                if (i)
                    numbers += ' ';
                // The same 32 bits print differently by field: -1 becomes 4294967295 where the
                // layout asks for unsigned.
                numbers +=
                    rows[i]->textUnsigned ? std::to_string(static_cast<uint32_t>(v)) : std::to_string(v);
            }
            line(db, "%s", numbers.c_str());
        }
    }
}

// Callback for covrexi_for_each_child. The data pointer must be a vector of scope pointers, which
// serves as work list in unwritable and as child list in putSubtree.
void collectChild(covrexScope* child, void* data)
{
    static_cast<std::vector<covrexScope*>*>(data)->push_back(child);
}

/// The first scope of the subtree that has no text record here, or NULL.
covrexScope* unwritable(covrexScope* root)
{
    // A list of pending scopes takes the place of recursion, so a deep tree does not use up the
    // call stack. Scopes are taken from the back, so the last child is looked at first.
    std::vector<covrexScope*> work{root};
    while (!work.empty()) {
        covrexScope* s = work.back();
        work.pop_back();
        if (!hasTextRecord(s->type))
            return s;
        covrexi_for_each_child(s, collectChild, &work);
    }
    return nullptr;
}

/// true (after 6860 naming it) when a scope of the subtree has no text record.
bool refusedSubtree(covrexScope* root)
{
    covrexScope* bad = unwritable(root);
    if (!bad)
        return false;
    std::string what = std::string("text form of scope '") + (bad->name ? bad->name : "") + "'";
    COVREX_REPORT(6860, what.c_str());
    return true;
}

// Walks the subtree depth first with a stack of its own. A root with children A and B gives root,
// A, end, B, end, end. Callers check the subtree with refusedSubtree beforehand, since nothing is
// refused here.
void putSubtree(covrexT db, covrexScope* root)
{
    struct Frame {
        covrexScope* scope;
        std::vector<covrexScope*> children;
        size_t next;
    };
    std::vector<Frame> stack;
    // Writes the scope record and its items, then pushes a frame with the children still to do.
    // The end line is left to the loop, which writes it once the children are done.
    auto open = [&](covrexScope* s) {
        putScope(db, s);
        auto* t = s->type == COVREX_TOGGLE ? static_cast<covrexToggleScope*>(s) : nullptr;
        if (t && covrexi_toggle_fixed_bins(t->toggleKind) > 0) {
            putFixedBins(db, t);
        } else {
            covrexItemCursor cursor;
            covrexi_item_cursor_init(&cursor, s);
            while (covrexi_next_cover_item(db, &cursor)) {
                if (t)
                    putValueBin(db, t, cursor.index, cursor.item);
                else
                    putCover(db, s, cursor.index, cursor.item, cursor.coverType);
            }
        }
        Frame f{s, {}, 0};
        covrexi_for_each_child(s, collectChild, &f.children);
        stack.push_back(std::move(f));
    };
    open(root);
    while (!stack.empty()) {
        Frame& f = stack.back();
        if (f.next < f.children.size()) {
            // The child is taken and next advanced before open runs. open pushes onto the stack,
            // which may move the frames and leave f dangling, so f must not be used after the
            // call.
            covrexScope* child = f.children[f.next++];
            open(child);
            continue;
        }
        stack.pop_back();
        line(db, "%d", REC_SCOPE_END);
    }
}

}  // namespace

// Writes the scope record alone, so the caller adds items, children and the end line. The result
// is 1 only for a type without a text record. A write failure does not change the 0 and remains
// marked on the stream.
int covrexi_write_scope_record_text(covrexT db, covrexScopeT scope)
{
    auto* s = static_cast<covrexScope*>(scope);
    if (!hasTextRecord(s->type)) {
        std::string what = std::string("text form of scope '") + (s->name ? s->name : "") + "'";
        COVREX_REPORT(6860, what.c_str());
        return 1;
    }
    putScope(db, s);
    return 0;
}

void covrexi_write_cover_record_text(covrexT db, covrexScopeT scope, int coverindex)
{
    auto* s = static_cast<covrexScope*>(scope);
    if (s->type == COVREX_TOGGLE) {
        auto* t = static_cast<covrexToggleScope*>(s);
        // For a fixed toggle index 0 writes the record of all bins and other indexes write
        // nothing, so a caller that leaves out index 0 loses the toggle's counts.
        if (covrexi_toggle_fixed_bins(t->toggleKind) > 0) {
            // One record carries every bin: written with the first.
            if (coverindex == 0)
                putFixedBins(db, t);
            return;
        }
        uint64_t type = 0;
        if (void* item = covrexi_find_cover_item(db, s, coverindex, &type))
            putValueBin(db, t, coverindex, item);
        return;
    }
    uint64_t type = 0;
    // An index with no item behind it writes nothing.
    if (void* item = covrexi_find_cover_item(db, s, coverindex, &type))
        putCover(db, s, coverindex, item, type);
}

void covrexi_write_scope_end_text(covrexT db) { line(db, "%d", REC_SCOPE_END); }

int covrexi_write_db_record_text(covrexT db)
{
    putAttributes(db, REC_ATTR, db->attrList);
    line(db, "%d", REC_DATABASE);
    // A database with no separator set is written with '/', because "%c" would otherwise put a
    // zero byte on the line.
    line(db, "%c", db->separator ? db->separator : '/');
    line(db, "%d", db->modifiedSinceSim);
    // In stream mode the table goes out as "0 0" whatever the database holds.
    putFileTable(
        db, db->mode == COVREX_MODE_WRITE_STREAM ? nullptr : static_cast<covrexFileTable*>(db->fileTable));
    return covrexi_text_write_failed(db) ? -1 : 0;
}

int covrexi_write_design_units_text(covrexT db)
{
    // A design unit goes out with what it holds (code coverage of a roll-up, the subtrees
    // of a trend database), as in the token form: a bare record would lose them.
    for (covrexScope* du = db->firstDu; du; du = du->next)
        if (refusedSubtree(du))
            return -1;
    // Starts only after the loop above has passed every design unit, so a refusal leaves no design
    // unit half written.
    for (covrexScope* du = db->firstDu; du; du = du->next)
        putSubtree(db, du);
    return covrexi_text_write_failed(db) ? -1 : 0;
}

// Returns -1 both for a refused subtree, with nothing written, and for a failed write, where part
// of the subtree may already be in the file.
int covrexi_write_subtree_text(covrexT db, covrexScopeT scope)
{
    auto* s = static_cast<covrexScope*>(scope);
    if (refusedSubtree(s))
        return -1;
    putSubtree(db, s);
    return covrexi_text_write_failed(db) ? -1 : 0;
}

// Same order as an attribute record, code, value, key, but under its own code. A null key or the
// taint marker writes nothing.
void covrexi_write_db_attr_text(covrexT db, const char* key, const covrexAttrValueT* value)
{
    if (!key || std::strcmp(key, TAINT_KEY) == 0)
        return;
    line(db, "%d", REC_DB_ATTR);
    putAttrValue(db, value);
    text(db, key);
}

// After the code line come the same three lines that putFileTable writes for one entry, with the
// same path mapping and the same "0" for a missing time stamp.
void covrexi_write_file_entry_text(covrexT db, const char* name, const char* workDir, const char* timeStamp)
{
    line(db, "%d", REC_FILE_ENTRY);
    locmap_load();
    text(db, name ? locmap_map_path_escaped(name) : "");
    text(db, workDir ? locmap_map_path_escaped(workDir) : "");
    text(db, timeStamp && *timeStamp ? timeStamp : "0");
}

int covrexi_write_tree_end_text(covrexT db)
{
    line(db, "%d", REC_TREE_END);
    return covrexi_text_write_failed(db) ? -1 : 0;
}

int covrexi_write_tree_text(covrexT db)
{
    // Checked first: a tree the text form cannot hold is refused before anything is written.
    for (covrexScope* roots : {db->firstDu, db->firstTop})
        for (covrexScope* s = roots; s; s = s->next)
            if (refusedSubtree(s))
                return -1;
    // The design units are checked a second time inside this call, because that function can also
    // be used on its own.
    if (covrexi_write_db_record_text(db) != 0 || covrexi_write_design_units_text(db) != 0)
        return -1;
    for (covrexScope* s = db->firstTop; s; s = s->next)
        putSubtree(db, s);
    return covrexi_write_tree_end_text(db);
}

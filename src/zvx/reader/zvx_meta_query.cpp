// Queries of the meta-data database (new lists), and the symbol-match rule that decides
// whether a reference to (part of) a signal meets a reference held by a link.
#include <cctype>
#include <climits>
#include <cstring>
#include <string_view>

#include "zvx/reader/zvx_meta.h"
#include "zvx/reader/zvx_meta_internal.h"

namespace {

using zvxmeta::checked;
using zvxmeta::fail;

// Reads the name id from the field of the concrete type, so the kind tag has to agree with the
// cast. Kinds without a name give 0, the same value that select takes as "no name filter".
int32_t objectNameId(const ZvxMetaObj* o)
{
    switch (o->kind) {
    case ZVX_META_KIND_RECORD: return static_cast<const ZvxMetaRecord*>(o)->nameId;
    case ZVX_META_KIND_LINK: return static_cast<const ZvxMetaLink*>(o)->nameId;
    case ZVX_META_KIND_FIELD: return static_cast<const ZvxMetaField*>(o)->nameId;
    default: return 0;
    }
}

/// Objects of one kind (and name id, when not 0) from the database's object list.
ZvxMetaList* select(ZvxMetaData* db, int kind, int32_t id)
{
    // A query without hits gives an empty list, not NULL; NULL means that the list could not be
    // made. Matches keep the order of db->objects.
    ZvxMetaList* list = zvxmeta::makeList(db, db, __LINE__);
    if (!list)
        return nullptr;
    for (ZvxMetaObj* o : db->objects)
        if (o->kind == kind && (!id || objectNameId(o) == id))
            list->items.push_back(o);
    return list;
}

/// The name id of a query by name; 0 with BAD_NAME or NOT_FOUND recorded.
int32_t queryName(ZvxMetaData* db, const char* name)
{
    // A NULL name is BAD_NAME, but an empty one goes on to the lookup like other text. Callers
    // must stop on 0: passed on to select it would drop the name test and return every object of
    // the kind.
    if (!name) {
        fail(ZVX_META_BAD_NAME, __LINE__);
        return 0;
    }
    int32_t id = zvxmeta::nameId(db, name);
    if (!id)
        fail(ZVX_META_NOT_FOUND, __LINE__);
    return id;
}

/// Keeps, in order, the by-name list's elements that pass the test. An element of
/// another kind or name stops the filtering, and the unfiltered list is the answer.
template <class Test>
ZvxMetaList* filter(ZvxMetaData* db, ZvxMetaList* byName, int kind, int32_t id, Test test)
{
    // Takes over byName: it is either handed back as the answer or released once the filtered list
    // is complete, so the caller must not touch it after the call. The result is never NULL when
    // byName is not.
    ZvxMetaList* out = zvxmeta::makeList(db, db, __LINE__);
    if (!out)
        return byName;
    for (ZvxMetaObj* o : byName->items) {
        // The kind is tested before the name and before the test runs, because the tests cast the
        // object to the concrete type without looking at its kind.
        if (o->kind != kind) {
            fail(ZVX_META_WRONG_OBJECT, __LINE__);
            // The partial list is dropped, so a caller gets either the complete filtered list or
            // the unfiltered one, never a mix. The recorded error tells the two apart.
            zvxmeta::releaseObject(out);
            return byName;
        }
        if (objectNameId(o) != id) {
            fail(ZVX_META_INTERNAL_ERROR, __LINE__);
            zvxmeta::releaseObject(out);
            return byName;
        }
        if (test(o))
            out->items.push_back(o);
    }
    zvxmeta::releaseObject(byName);
    return out;
}

// ---- Sub-path elements ---------------------------------------------------------------------

/// One element of a sub-path text.
struct Element {
    enum Shape { Square, Paren, Field } shape;
    // Bounds as written, not sorted: "[7:0]" gives 7 and 0. A single index stores its number in
    // both, so "[3]" is treated as the range 3 to 3.
    long first;
    long second;
    // A view into the scanned text, valid only as long as that text.
    std::string_view name;  // fields
};

/// A bounded reader over a sub-path text with the scanning rules the element forms use:
/// blanks are skipped before every token, numbers take an optional sign.
struct Scanner {
    std::string_view text;
    size_t pos = 0;

    bool atEnd() const { return pos >= text.size(); }
    void skipBlanks()
    {
        while (!atEnd() && std::isspace(static_cast<unsigned char>(text[pos])))
            ++pos;
    }
    // A failed token may still have moved pos past blanks, and a form that fails halfway has
    // consumed its earlier tokens. Going back to the start is left to nextElement.
    bool literal(char c)
    {
        skipBlanks();
        if (atEnd() || text[pos] != c)
            return false;
        ++pos;
        return true;
    }
    bool number(long* out)
    {
        skipBlanks();
        size_t p = pos;
        bool negative = false;
        if (p < text.size() && (text[p] == '+' || text[p] == '-'))
            negative = text[p++] == '-';
        // No blanks are skipped between sign and digits, so "-3" is a number and "- 3" is not.
        size_t digits = p;
        long value = 0;
        while (p < text.size() && std::isdigit(static_cast<unsigned char>(text[p]))) {
            int d = text[p] - '0';
            // Out of the int range: the element fails rather than wrapping.
            if (value > (static_cast<long>(INT_MAX) + 1 - d) / 10)
                return false;
            // The check above lets the magnitude reach 2147483648, one more than INT_MAX, so that
            // -2147483648 can be read. With 214748364 read so far, a next digit 8 passes and a 9
            // fails.
            value = value * 10 + d;
            ++p;
        }
        if (p == digits)
            return false;
        value = negative ? -value : value;
        // Rejects the one magnitude that is in range only with a minus sign: +2147483648.
        if (value > INT_MAX)
            return false;
        *out = value;
        pos = p;
        return true;
    }
    /// A word of non-blank characters of at most `limit` characters; a longer word fails.
    bool word(std::string_view* out, size_t limit)
    {
        skipBlanks();
        size_t p = pos;
        // Only a blank ends a word, brackets and digits do not. In "(7 downto 0)" the blank after
        // the direction is therefore required, while "(7downto 0)" also reads, since the number
        // stops at the first non-digit.
        while (p < text.size() && !std::isspace(static_cast<unsigned char>(text[p])))
            ++p;
        if (p == pos || p - pos > limit)
            return false;
        *out = text.substr(pos, p - pos);
        pos = p;
        return true;
    }
};

// Only the first argument is folded, so b has to be given in lower case. Comparing the lengths
// first keeps "down" from passing as "downto".
bool equalsNoCase(std::string_view a, const char* b)
{
    size_t n = std::strlen(b);
    if (a.size() != n)
        return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != b[i])
            return false;
    return true;
}

// The direction word is read into a small buffer; a longer word fails the element.
constexpr size_t kWordLimit = 15;

bool squareRange(Scanner& s, Element* e)
{
    return s.literal('[') && s.number(&e->first) && s.literal(':') && s.number(&e->second) && s.literal(']');
}

// A plain index such as "(3)" fails here, because the word read after 3 is ")", which is no
// direction; nextElement then tries it as an index.
bool parenRange(Scanner& s, Element* e)
{
    std::string_view dir;
    return s.literal('(') && s.number(&e->first) && s.word(&dir, kWordLimit) &&
           (equalsNoCase(dir, "to") || equalsNoCase(dir, "downto")) && s.number(&e->second) && s.literal(')');
}

bool index(Scanner& s, Element* e, char open, char close)
{
    if (!(s.literal(open) && s.number(&e->first) && s.literal(close)))
        return false;
    e->second = e->first;
    return true;
}

// Reads a dot and the name after it: ".ab[3]" gives "ab" and leaves pos at the bracket. A dot at
// the end of the text fails. Blanks may precede the dot but are not skipped after it.
bool field(Scanner& s, Element* e)
{
    if (!s.literal('.') || s.atEnd())
        return false;
    size_t start = s.pos;
    bool escaped = false;
    for (size_t p = start; p < s.text.size(); ++p) {
        char c = s.text[p];
        bool blank = std::isspace(static_cast<unsigned char>(c)) != 0;
        if (p == start) {
            // The first character after the dot always belongs to the name.
            escaped = c == '\\';
            continue;
        }
        if (escaped) {
            // From a backslash on, only a blank ends the name, so dots and brackets belong to it:
            // ".\a[0] [1]" gives the name "\a[0]" and then the index 1. The backslash stays part
            // of the name.
            if (blank) {
                s.pos = p;
                e->name = s.text.substr(start, p - start);
                return true;
            }
            continue;
        }
        if (c == '\\') {
            escaped = true;
            continue;
        }
        if (blank || c == '(' || c == '.' || c == '[') {
            s.pos = p;
            e->name = s.text.substr(start, p - start);
            return true;
        }
    }
    e->name = s.text.substr(start);
    s.pos = s.text.size();
    return true;
}

/// The next element, trying the forms in their order; false when none fits.
bool nextElement(Scanner& s, Element* e)
{
    // Each form starts again from this position, since a failed one may have consumed tokens:
    // "[3]" is read up to the missing colon as a range, then once more as an index. Ranges and
    // indexes share a shape, which lets agree compare "[3]" with "[7:0]".
    const size_t at = s.pos;
    e->shape = Element::Square;
    if (squareRange(s, e))
        return true;
    s.pos = at;
    e->shape = Element::Paren;
    if (parenRange(s, e))
        return true;
    s.pos = at;
    e->shape = Element::Square;
    if (index(s, e, '[', ']'))
        return true;
    s.pos = at;
    e->shape = Element::Paren;
    if (index(s, e, '(', ')'))
        return true;
    s.pos = at;
    e->shape = Element::Field;
    if (field(s, e))
        return true;
    s.pos = at;
    return false;
}

// Not symmetric: the query's first bound must lie within the link's range, whichever way that
// range runs, and the query's second bound is not looked at. Query "[3]" agrees with link "[7:0]",
// but query "[7:0]" does not agree with link "[3]", as 7 is outside 3 to 3. Square and round forms
// never agree, and field names compare case-sensitively.
bool agree(const Element& q, const Element& l)
{
    if (q.shape != l.shape)
        return false;
    if (q.shape == Element::Field)
        return q.name == l.name;
    long lo = l.first < l.second ? l.first : l.second;
    long hi = l.first < l.second ? l.second : l.first;
    return q.first >= lo && q.first <= hi;
}

}  // namespace

extern "C" {

int zvxMetaSubPathMatches(const char* q, size_t qLength, const char* l, size_t lLength)
{
    // A NULL text counts as empty whatever its length argument says, and two empty texts match.
    Scanner sq{std::string_view(q ? q : "", q ? qLength : 0)};
    Scanner sl{std::string_view(l ? l : "", l ? lLength : 0)};
    for (;;) {
        sq.skipBlanks();
        sl.skipBlanks();
        // Both texts must end together: "[3].a" matches "[7:0].a", but "[3]" does not. The loop
        // ends because each element read consumes at least one character.
        if (sq.atEnd() || sl.atEnd())
            return sq.atEnd() && sl.atEnd();
        Element eq{}, el{};
        // Text that fits no form is a mismatch, even when both sides hold the same characters.
        if (!nextElement(sq, &eq) || !nextElement(sl, &el))
            return 0;
        if (!agree(eq, el))
            return 0;
    }
}

int zvxMetaSymbolRefMatches(ZvxMetaSymbolRef* q, ZvxMetaSymbolRef* l)
{
    if (!q || !l)
        return 0;
    if (q == l)
        return 1;
    if (q->symbol != l->symbol)
        return 0;
    // Covers two references without a sub-path, both ids being 0, and saves parsing when the ids
    // are equal.
    if (q->subPathId == l->subPathId)
        return 1;
    // A reference with a sub-path does not match one without, even on the same symbol.
    if (!q->subPathId || !l->subPathId)
        return 0;
    // Each id is turned into text through the database of its own reference. The query side has to
    // stay first, because the sub-path match is not symmetric.
    ZvxMetaData* dq = zvxmeta::databaseOf(q);
    ZvxMetaData* dl = zvxmeta::databaseOf(l);
    const char* tq = dq ? zvxmeta::nameText(dq, q->subPathId) : nullptr;
    const char* tl = dl ? zvxmeta::nameText(dl, l->subPathId) : nullptr;
    if (!tq || !tl)
        return 0;
    return zvxMetaSubPathMatches(tq, std::strlen(tq), tl, std::strlen(tl));
}

ZvxMetaList* zvxMetaRecords(ZvxMetaData* db)
{
    if (!checked<ZvxMetaData>(db, ZVX_META_KIND_DATABASE, __LINE__))
        return nullptr;
    return select(db, ZVX_META_KIND_RECORD, 0);
}

ZvxMetaList* zvxMetaRecordsByName(ZvxMetaData* db, const char* name)
{
    if (!checked<ZvxMetaData>(db, ZVX_META_KIND_DATABASE, __LINE__))
        return nullptr;
    int32_t id = queryName(db, name);
    // NULL stands for an unknown name, with the error recorded by queryName. A name that is known
    // but carried by no record gives an empty list.
    return id ? select(db, ZVX_META_KIND_RECORD, id) : nullptr;
}

ZvxMetaList* zvxMetaLinks(ZvxMetaData* db)
{
    if (!checked<ZvxMetaData>(db, ZVX_META_KIND_DATABASE, __LINE__))
        return nullptr;
    return select(db, ZVX_META_KIND_LINK, 0);
}

ZvxMetaList* zvxMetaLinksByName(ZvxMetaData* db, const char* name)
{
    if (!checked<ZvxMetaData>(db, ZVX_META_KIND_DATABASE, __LINE__))
        return nullptr;
    int32_t id = queryName(db, name);
    return id ? select(db, ZVX_META_KIND_LINK, id) : nullptr;
}

ZvxMetaRecord* zvxMetaRecordById(ZvxMetaData* db, int32_t serial)
{
    if (!checked<ZvxMetaData>(db, ZVX_META_KIND_DATABASE, __LINE__))
        return nullptr;
    // Serials start at 1; zero and negative ones are refused before the lookup.
    if (serial <= 0) {
        fail(ZVX_META_BAD_SN, __LINE__);
        return nullptr;
    }
    return static_cast<ZvxMetaRecord*>(zvxmeta::objectBySerial(db, ZVX_META_KIND_RECORD, serial));
}

ZvxMetaLink* zvxMetaLinkById(ZvxMetaData* db, int32_t serial)
{
    if (!checked<ZvxMetaData>(db, ZVX_META_KIND_DATABASE, __LINE__))
        return nullptr;
    if (serial <= 0) {
        fail(ZVX_META_BAD_SN, __LINE__);
        return nullptr;
    }
    return static_cast<ZvxMetaLink*>(zvxmeta::objectBySerial(db, ZVX_META_KIND_LINK, serial));
}

ZvxMetaList* zvxMetaRecordFields(ZvxMetaRecord* record)
{
    if (!checked<ZvxMetaRecord>(record, ZVX_META_KIND_RECORD, __LINE__))
        return nullptr;
    ZvxMetaData* db = zvxmeta::databaseOf(record);
    if (!db) {
        fail(ZVX_META_INTERNAL_ERROR, __LINE__);
        return nullptr;
    }
    ZvxMetaList* list = zvxmeta::makeList(db, record, __LINE__);
    // Copies the pointers in the record's order; the field objects themselves are shared with the
    // record.
    if (list)
        list->items.assign(record->fields.begin(), record->fields.end());
    return list;
}

ZvxMetaList* zvxMetaRecordFieldList(ZvxMetaRecord* record) { return zvxMetaRecordFields(record); }

ZvxMetaList* zvxMetaRecordFieldsByName(ZvxMetaRecord* record, const char* name)
{
    if (!checked<ZvxMetaRecord>(record, ZVX_META_KIND_RECORD, __LINE__))
        return nullptr;
    // Unlike the queries that go through queryName, an empty name is refused here as BAD_NAME.
    if (!name || !*name) {
        fail(ZVX_META_BAD_NAME, __LINE__);
        return nullptr;
    }
    ZvxMetaData* db = zvxmeta::databaseOf(record);
    if (!db) {
        fail(ZVX_META_INTERNAL_ERROR, __LINE__);
        return nullptr;
    }
    int32_t id = zvxmeta::nameId(db, name);
    // An unknown name gives NULL without an error recorded here, while a known name that this
    // record does not use gives an empty list.
    if (!id)
        return nullptr;
    ZvxMetaList* list = zvxmeta::makeList(db, record, __LINE__);
    if (!list)
        return nullptr;
    for (ZvxMetaField* f : record->fields)
        if (f->nameId == id)
            list->items.push_back(f);
    return list;
}

ZvxMetaList* zvxMetaRecordsBySymbolValue(ZvxMetaData* db, const char* name, ZvxObj* sym)
{
    if (!checked<ZvxMetaData>(db, ZVX_META_KIND_DATABASE, __LINE__))
        return nullptr;
    int32_t id = queryName(db, name);
    if (!id)
        return nullptr;
    ZvxMetaList* byName = select(db, ZVX_META_KIND_RECORD, id);
    if (!byName)
        return nullptr;
    // The name selects the records, not the fields: a record stays when one of its symbol fields,
    // whatever that field is called, holds sym. It returns at the first hit, so a record is listed
    // once.
    return filter(db, byName, ZVX_META_KIND_RECORD, id, [sym](ZvxMetaObj* o) {
        for (ZvxMetaField* f : static_cast<ZvxMetaRecord*>(o)->fields) {
            // Must come before the cast below, as values holds symbol pointers only for this value
            // kind.
            if (f->valueKind != ZVX_META_VALUE_KIND_SYMBOL)
                continue;
            auto* syms = static_cast<ZvxObj* const*>(f->values);
            for (int32_t i = 0; i < f->count; ++i)
                if (syms[i] == sym)
                    return true;
        }
        return false;
    });
}

ZvxMetaList* zvxMetaLinksByRef(ZvxMetaData* db, const char* name, ZvxMetaSymbolRef* ref)
{
    if (!checked<ZvxMetaData>(db, ZVX_META_KIND_DATABASE, __LINE__))
        return nullptr;
    int32_t id = queryName(db, name);
    if (!id)
        return nullptr;
    ZvxMetaList* byName = select(db, ZVX_META_KIND_LINK, id);
    if (!byName)
        return nullptr;
    // Compares references by identity, so another reference to the same symbol and sub-path is not
    // found; zvxMetaLinksBySymbol applies the match rule instead.
    return filter(db, byName, ZVX_META_KIND_LINK, id, [ref](ZvxMetaObj* o) {
        auto* link = static_cast<ZvxMetaLink*>(o);
        // The source is consulted only for this link kind; the targets are searched for all kinds.
        if (link->linkKind == ZVX_META_LINK_SYMBOL_TO_SYMBOLS && link->source == ref)
            return true;
        for (int32_t i = 0; i < link->targetCount; ++i)
            if (link->targets[i] == ref)
                return true;
        return false;
    });
}

ZvxMetaList* zvxMetaLinksBySymbol(const char* name, ZvxMetaSymbolRef* ref)
{
    if (!ref) {
        fail(ZVX_META_BAD_SYMBOL, __LINE__);
        return nullptr;
    }
    // Has to precede databaseOf, so that an unregistered reference is turned away before its
    // database is asked for.
    if (!zvxmeta::isRegistered(ref)) {
        fail(ZVX_META_BAD_SYMBOL, __LINE__);
        return nullptr;
    }
    ZvxMetaData* db = zvxmeta::databaseOf(ref);
    if (!db) {
        fail(ZVX_META_NO_DATABASE, __LINE__);
        return nullptr;
    }
    int32_t id = queryName(db, name);
    if (!id)
        return nullptr;
    ZvxMetaList* byName = select(db, ZVX_META_KIND_LINK, id);
    if (!byName)
        return nullptr;
    // The caller's reference is the query side of the match: a ref to "[3]" finds a link whose
    // target is "[7:0]" of the same symbol, but a ref to "[7:0]" does not find one whose target is
    // "[3]".
    return filter(db, byName, ZVX_META_KIND_LINK, id, [ref](ZvxMetaObj* o) {
        auto* link = static_cast<ZvxMetaLink*>(o);
        if (link->linkKind == ZVX_META_LINK_SYMBOL_TO_SYMBOLS && zvxMetaSymbolRefMatches(ref, link->source))
            return true;
        for (int32_t i = 0; i < link->targetCount; ++i)
            if (zvxMetaSymbolRefMatches(ref, link->targets[i]))
                return true;
        return false;
    });
}

}  // extern "C"

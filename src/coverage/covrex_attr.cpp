// Attributes: the per-object store, the predefined keys served from record fields, the
// key forms of old clients, deep copies between databases and printing.
#include "coverage/covrex_attr.h"

#include <cinttypes>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/dstr.h"
#include "base/rbtree.h"
#include "coverage/covrex_attr_text.h"
#include "coverage/covrex_db.h"
#include "coverage/covrex_error.h"
#include "coverage/covrex_history.h"
#include "coverage/covrex_items.h"
#include "coverage/covrex_mem.h"
#include "coverage/covrex_nav.h"
#include "coverage/covrex_ops.h"
#include "coverage/covrex_scope.h"
#include "coverage/covrex_stream_write.h"

namespace {

/// Scope flag of a record already written by the streaming writer.
constexpr uint32_t SCOPE_STREAM_WRITTEN = 0x40000000u;

// ---------------------------------------------------------------------------------------
// predefined keys
// ---------------------------------------------------------------------------------------

struct PredefKey {
    const char* key;
    // Switch value used by the field access code. It is not the row number, so tableIndexOfCode
    // leads from a code back to its place in the iteration order.
    int code;
};

/// In the order iteration reports them; "#" last.
constexpr PredefKey kPredef[] = {
    {"SIMTIME", 52},      {"TIMEUNIT", 13},      {"CPUTIME", 82},        {"DATE", 34},
    {"OSTRELARGS", 28},   {"USERNAME", 38},      {"TESTSTATUS", 30},     {"TESTNAME", 48},
    {"ORIGFILENAME", 37}, {"SEED", 14},          {"TESTCMD", 57},        {"TESTCOMMENT", 36},
    {"COMPULSORY", 40},   {"#SINDEX#", 18},      {"#BCOUNT#", 58},       {"#BTYPE#", 67},
    {"#BHASELSE#", 70},   {"#EHEADER#", 54},     {"#SLINENO#", 19},      {"#STOKNO#", 8},
    {"TKIND", 5},         {"#GOAL#", 51},        {"ATLEAST", 17},        {"BINRHS", 11},
    {"COMMENT", 22},      {"AUTOBINMAX", 25},    {"DETECTOVERLAP", 33},  {"PRINTMISSING", 72},
    {"STROBE", 26},       {"SRCFILES", 43},      {"#ACTION#", 53},       {"#FSMID#", 62},
    {"#FSMCOND#", 44},    {"#NFSMPROCS#", 46},   {"#FSMPROCS#", 50},     {"#CLOCK#", 7},
    {"#FSTATEVAL#", 41},  {"TRANSRC", 47},       {"#CROSSERR#", 10},     {"CROSSSBINIDX", 32},
    {"CROSSUBINIDX", 42}, {"#DUSIGNATURE#", 63}, {"MERGEINSTANCES", 29}, {"MERGEINST_ISAUTO", 31},
    {"PERINSTANCE", 21},  {"GETINSTCOV", 20},    {"SEVERITY", 23},       {"#", 1},
};
constexpr int kPredefCount = sizeof kPredef / sizeof kPredef[0];
static_assert(kPredefCount == 48);

/// The shared text of covrex_GetLastPredefAttrKey.
const char kLastPredefKey[] = "#";

// Codes that the access functions below can serve from a record field; the values must equal those
// in kPredef. A table key without a constant here, such as "#GOAL#" with 51, is recognised as
// predefined but finds no field and ends up in the attribute list.
enum : int {
    K_SIMTIME = 52,
    K_TIMEUNIT = 13,
    K_CPUTIME = 82,
    K_DATE = 34,
    K_OSTRELARGS = 28,
    K_USERNAME = 38,
    K_TESTSTATUS = 30,
    K_TESTNAME = 48,
    K_ORIGFILENAME = 37,
    K_SEED = 14,
    K_TESTCMD = 57,
    K_TESTCOMMENT = 36,
    K_COMPULSORY = 40,
    K_SINDEX = 18,
    K_BCOUNT = 58,
    K_BTYPE = 67,
    K_BHASELSE = 70,
    K_EHEADER = 54,
    K_SLINENO = 19,
    K_STOKNO = 8,
    K_TKIND = 5,
    K_ATLEAST = 17,
    K_BINRHS = 11,
    K_FSMCOND = 44,
    K_FSTATEVAL = 41,
    K_TESTBITS = 1,
    K_DUSIGNATURE = 63,
};

// Returns -1 for an unknown code. No row uses code 0, which is why 0 can mean "not a predefined
// key" throughout.
int tableIndexOfCode(int code)
{
    for (int i = 0; i < kPredefCount; ++i)
        if (kPredef[i].code == code)
            return i;
    return -1;
}

// ---------------------------------------------------------------------------------------
// static records of the calls
// ---------------------------------------------------------------------------------------

covrexAttrValueT gMatchValue;
// Kept apart from gMatchValue so that a match made during an iteration does not overwrite the
// value the iteration just handed out. The next iteration step that yields a predefined key does
// overwrite it.
covrexAttrValueT gNextValue;
// Room for a 32-bit index in decimal: the longest, "-2147483648", takes 11 characters and the end
// mark.
char gIndexKey[16];
// Holds the result of covrexi_attr_value_text, so that pointer is good until the next call that
// produces a text.
std::string gValueText;

// ---------------------------------------------------------------------------------------
// objects
// ---------------------------------------------------------------------------------------

bool isHistoryObject(const void* obj, int32_t* kind) { return covrexi_history_kind_of(obj, kind); }

/// Per-handle extras of the item being described in the streaming modes.
struct StreamItemExtras {
    covrexScope* scope;
    int32_t index;
    covrexItemExtras extras;
};

// A streaming handle has one extras block, tagged with the scope and index it belongs to. When the
// current item has moved on, a read finds nothing and a create resets the same block for the new
// item, which drops the previous item's attribute chain. Without a current item the result is NULL
// in both cases.
covrexItemExtras* streamExtras(covrexT db, int create)
{
    covrexCurrentItem* d = db->currentItem;
    if (!d || !d->item)
        return nullptr;
    auto* s = static_cast<StreamItemExtras*>(db->streamItemExtras);
    if (s && s->scope == d->scope && s->index == d->coverindex)
        return &s->extras;
    if (!create)
        return nullptr;
    if (!s) {
        s = static_cast<StreamItemExtras*>(covrexi_alloc(db, sizeof(StreamItemExtras)));
        db->streamItemExtras = s;
    }
    *s = StreamItemExtras{d->scope, d->coverindex, {nullptr, nullptr}};
    return &s->extras;
}

// True for toggle scopes whose kind has a fixed number of bins. Their bins share one record, so
// code that reaches per-bin data must also use the cover index inside that record.
bool isSharedToggle(const covrexScope* scope)
{
    return scope && scope->type == COVREX_TOGGLE &&
           covrexi_toggle_fixed_bins(static_cast<const covrexToggleScope*>(scope)->toggleKind) > 0;
}

/// The chain entry of index in *chain (made when create is set).
covrexAttrIndexEntry* chainEntry(covrexT db, covrexAttrIndexEntry** chain, int index, int create)
{
    // The chain is kept in order of creation, not of index, and last remembers the tail so that a
    // new entry can be linked without a second walk.
    covrexAttrIndexEntry* last = nullptr;
    for (covrexAttrIndexEntry* e = *chain; e; e = e->next) {
        if (e->index == index)
            return e;
        last = e;
    }
    if (!create)
        return nullptr;
    auto* e = static_cast<covrexAttrIndexEntry*>(covrexi_alloc(db, sizeof(covrexAttrIndexEntry)));
    e->index = index;
    if (last)
        last->next = e;
    else
        *chain = e;
    return e;
}

/// The anchor word of (obj, coverindex): where its list header pointer lives. NULL when
/// the object has no list place (an indexed list with a negative index, no current item).
void** attrAnchor(covrexT db, covrexObjT obj, int coverindex, int create)
{
    if (!obj) {
        // While write streaming, a NULL object with an index of 0 or more means the item being
        // described. In the remaining cases a NULL object means the database's own attributes.
        if (covrexi_is_write_streaming(db) && coverindex >= 0) {
            covrexItemExtras* x = streamExtras(db, create);
            if (!x)
                return nullptr;
            covrexAttrIndexEntry* e = chainEntry(db, &x->attrs, 0, create);
            return e ? reinterpret_cast<void**>(&e->list) : nullptr;
        }
        return &db->attrList;
    }
    int32_t kind = 0;
    // List objects and history nodes are told apart from scopes before any cast. A keyed list has
    // one anchor, an indexed list has a chain with one header per index, and the remaining kinds
    // use the node's own attribute word.
    if (isHistoryObject(obj, &kind)) {
        if (kind == COVREX_ATTR_LIST_KEYED)
            return &static_cast<covrexAttrListObject*>(obj)->anchor;
        if (kind == COVREX_ATTR_LIST_INDEXED) {
            if (coverindex < 0)
                return nullptr;
            auto* l = static_cast<covrexAttrListObject*>(obj);
            covrexAttrIndexEntry* e =
                chainEntry(db, reinterpret_cast<covrexAttrIndexEntry**>(&l->anchor), coverindex, create);
            return e ? reinterpret_cast<void**>(&e->list) : nullptr;
        }
        return &static_cast<covrexHistoryNode*>(obj)->attrs;
    }
    auto* scope = static_cast<covrexScope*>(obj);
    if (coverindex < 0)
        return &scope->attrs;
    covrexItemExtras* x = covrexi_item_extras(db, scope, coverindex, create);
    if (!x)
        return nullptr;
    // Ordinary items keep their attributes under chain entry 0. In memory, the bins of a shared
    // toggle lead to the same record, so the cover index picks the entry: bins 0 and 1 get
    // separate lists there instead of mixing their keys.
    int binIndex = 0;
    if (db->mode == COVREX_MODE_IN_MEMORY && isSharedToggle(db->currentItem ? db->currentItem->scope : scope))
        binIndex = coverindex;
    covrexAttrIndexEntry* e = chainEntry(db, &x->attrs, binIndex, create);
    return e ? reinterpret_cast<void**>(&e->list) : nullptr;
}

// With create unset, a missing header stays missing and the result is NULL, so lookups leave the
// object as it was. With create set, NULL still comes back when the object has no list place.
covrexAttrListHeader* attrList(covrexT db, covrexObjT obj, int coverindex, int create)
{
    void** anchor = attrAnchor(db, obj, coverindex, create);
    if (!anchor)
        return nullptr;
    if (!*anchor && create)
        *anchor = covrexi_alloc(db, sizeof(covrexAttrListHeader));
    return static_cast<covrexAttrListHeader*>(*anchor);
}

// The cursor remembers the last entry found or stepped to, which makes a repeated lookup or an
// iteration step cheap. It must point into this list or be NULL, so code that unlinks an entry has
// to reset it.
covrexAttrEntry* listFind(covrexAttrListHeader* list, const char* key)
{
    if (!list)
        return nullptr;
    if (list->cursor && std::strcmp(list->cursor->key, key) == 0)
        return list->cursor;
    for (covrexAttrEntry* e = list->first; e; e = e->next) {
        if (std::strcmp(e->key, key) == 0) {
            list->cursor = e;
            return e;
        }
    }
    return nullptr;
}

// ---------------------------------------------------------------------------------------
// key forms of old clients
// ---------------------------------------------------------------------------------------

/// The interface version of the client, or 0 when it is a current one.
int32_t oldKeyVersion(covrexT db)
{
    // Versions 1 to 17 count as old. A version of 0 or below, or 18 and up, gives 0 and switches
    // the key mapping off.
    int32_t v = db->clientApiVersion;
    return v > 0 && v < 18 ? v : 0;
}

/// Applies the old-client forms. For add and match (lookup set) "#" + key + "#" is tried
/// as a predefined key first: *code receives its code when it is one. The result is the
/// key to use (a static text for a mapped key).
const char* mapOldKey(covrexT db, const char* key, bool lookup, int* code)
{
    // Shared by calls, but it holds just the probe text; the returned pointer is the caller's key
    // or a constant, not this buffer.
    static std::string buffer;
    int32_t v = oldKeyVersion(db);
    if (v == 0)
        return key;
    if (lookup) {
        // An old client may leave out the hash signs: "SINDEX" becomes "#SINDEX#", which is
        // predefined with code 18, so the value goes to the record field and not into the list.
        buffer = std::string("#") + key + "#";
        int c = covrexi_predef_key_code(buffer.c_str(), static_cast<int>(buffer.size()));
        if (c) {
            *code = c;
            return covrexi_predef_key_text(c);
        }
    }
    // Below version 15 the listed short names are translated, for example "SAMPLES" to
    // "#SAMPLES#". Versions 15 to 17 get one different translation, in which "#MERGELEVEL#" loses
    // its hash signs.
    if (v < 15) {
        static const char* const pairs[][2] = {{"T", "#"},
                                               {"SAMPLES", "#SAMPLES#"},
                                               {"SECTION", "#SECTION#"},
                                               {"COV", "#COV#"},
                                               {"FECSTR", "#FECSTR#"}};
        for (const auto& p : pairs)
            if (std::strcmp(key, p[0]) == 0)
                return p[1];
        return key;
    }
    if (std::strcmp(key, "#MERGELEVEL#") == 0)
        return "MERGELEVEL";
    return key;
}

// ---------------------------------------------------------------------------------------
// predefined access
// ---------------------------------------------------------------------------------------

enum PredefResult { CARRIED = 0, NOT_CARRIED = -1, REFUSED = -2 };

// The union is wider than an int, so the whole word is cleared first; otherwise its other bytes
// would keep what was there before.
void setInt(covrexAttrValueT* v, int32_t x)
{
    v->type = COVREX_ATTR_INT;
    v->u.i64value = 0;
    v->u.ivalue = x;
}

void setText(covrexAttrValueT* v, const char* s)
{
    v->type = COVREX_ATTR_STRING;
    v->u.i64value = 0;
    v->u.svalue = s;
}

void setDouble(covrexAttrValueT* v, double d)
{
    v->type = COVREX_ATTR_DOUBLE;
    v->u.dvalue = d;
}

/// Text fields accept a text value only; the text is a pool copy in memory and the
/// caller's pointer in the streaming modes.
int writeText(covrexT db, const char* key, const covrexAttrValueT* v, char** field)
{
    if (v->type != COVREX_ATTR_STRING) {
        COVREX_REPORT(6832, key);
        return REFUSED;
    }
    if (db->mode == COVREX_MODE_IN_MEMORY)
        *field = covrexi_strdup(db, v->u.svalue);
    else
        *field = const_cast<char*>(v->u.svalue);
    return CARRIED;
}

// A read is CARRIED even when the field is NULL, so the key then appears with a NULL text instead
// of being looked up in the list.
int textField(covrexT db, const char* key, bool write, covrexAttrValueT* v, char** field)
{
    if (write)
        return writeText(db, key, v, field);
    setText(v, *field);
    return CARRIED;
}

// The field may be narrower than 32 bits; a write converts to its type and a read widens it back
// to an integer value.
template <class T>
int intField(bool write, covrexAttrValueT* v, T* field)
{
    if (write)
        *field = static_cast<T>(v->u.ivalue);
    else
        setInt(v, static_cast<int32_t>(*field));
    return CARRIED;
}

int doubleField(bool write, covrexAttrValueT* v, double* field)
{
    if (write)
        *field = v->u.dvalue;
    else
        setDouble(v, *field);
    return CARRIED;
}

/// The statement line kept relative to the source line in the top 8 bits of the word.
int lineField(bool write, covrexAttrValueT* v, uint32_t* word)
{
    int32_t source = static_cast<int32_t>(*word & 0xffffff);
    if (!write) {
        auto distance = static_cast<int8_t>(*word >> 24);
        setInt(v, source - distance);
        return CARRIED;
    }
    int32_t distance = source - v->u.ivalue;
    if (distance > 127)
        *word &= 0xffffff;  // farther than 8 bits can say: the source line stands for it
    else if (distance > 0)
        *word = (*word & 0xffffff) | (static_cast<uint32_t>(distance) << 24);
    return CARRIED;
}

// Splits the text at line breaks into one pool copy per header. A text without a line break leaves
// the table without headers.
void setHeaders(covrexT db, covrexExprTableScope* t, const char* text)
{
    t->headerCount = 0;
    t->headers = nullptr;
    if (!text || !std::strchr(text, '\n'))
        return;
    // One more header than there are line breaks: "a\nb\nc" has two breaks and gives three
    // pointers. The loop below must cut at the same places, or it would write past this array.
    int lines = 1;
    for (const char* p = text; *p; ++p)
        lines += *p == '\n';
    t->headers = static_cast<char**>(covrexi_alloc(db, sizeof(char*) * lines));
    const char* start = text;
    int n = 0;
    // The end mark closes the last piece like a line break does, so the loop tests it inside the
    // body and not in its condition. A trailing line break therefore yields an empty last header.
    for (const char* p = text;; ++p) {
        if (*p == '\n' || *p == '\0') {
            std::string line(start, static_cast<size_t>(p - start));
            t->headers[n++] = covrexi_strdup(db, line.c_str());
            if (*p == '\0')
                break;
            start = p + 1;
        }
    }
    t->headerCount = n;
}

// Maps a code to a field of the test record; each helper either copies the field out or stores
// into it, depending on write. A code without a case is NOT_CARRIED, and the caller goes on to the
// node's attribute list.
int testRecordAccess(covrexT db, covrexTestRecord* t, int code, const char* key, bool write,
                     covrexAttrValueT* v)
{
    switch (code) {
    case K_SIMTIME: return doubleField(write, v, &t->simTime);
    case K_CPUTIME: return doubleField(write, v, &t->cpuTime);
    case K_TIMEUNIT: return textField(db, key, write, v, &t->timeUnit);
    case K_DATE: return textField(db, key, write, v, &t->date);
    case K_OSTRELARGS: return textField(db, key, write, v, &t->simArgs);
    case K_USERNAME: return textField(db, key, write, v, &t->user);
    case K_ORIGFILENAME: return textField(db, key, write, v, &t->physicalName);
    case K_SEED: return textField(db, key, write, v, &t->seed);
    case K_TESTCMD: return textField(db, key, write, v, &t->command);
    case K_TESTCOMMENT: return textField(db, key, write, v, &t->comment);
    case K_TESTSTATUS: return intField(write, v, &t->status);
    case K_COMPULSORY: return intField(write, v, &t->compulsory);
    // The name is stored through covrexi_set_logical_name and not by textField, so the type check
    // that writeText would make is repeated here.
    case K_TESTNAME:
        if (!write) {
            setText(v, t->logicalName);
            return CARRIED;
        }
        if (v->type != COVREX_ATTR_STRING) {
            COVREX_REPORT(6832, key);
            return REFUSED;
        }
        covrexi_set_logical_name(db, t, v->u.svalue);
        return CARRIED;
    default: return NOT_CARRIED;
    }
}

// The scope type decides which record the pointer is cast to, so the type must be tested before a
// field is touched. The same key can live in different records: the "#SLINENO#" of a branch and of
// an expression are separate words.
int scopeAccess(covrexT db, covrexScope* s, int code, const char* key, bool write, covrexAttrValueT* v)
{
    switch (s->type) {
    case COVREX_BRANCH: {
        auto* b = static_cast<covrexBranchScope*>(s);
        switch (code) {
        case K_BCOUNT: return intField(write, v, &b->branchCount);
        case K_BTYPE: return intField(write, v, &b->branchKind);
        case K_BHASELSE: return intField(write, v, &b->hasElse);
        case K_SLINENO: return lineField(write, v, &b->lineWord);
        case K_STOKNO: return intField(write, v, &b->token);
        default: return NOT_CARRIED;
        }
    }
    case COVREX_EXPR:
    case COVREX_COND: {
        // A scope with this name is treated as having no fields, so its keys go through the
        // attribute list.
        if (s->name && std::strcmp(s->name, "dummy_coverage_scope") == 0)
            return NOT_CARRIED;
        if (covrexi_is_expr_table(s)) {
            // Written into the record and also kept in the list, which reads come from.
            if (write && code == K_EHEADER) {
                if (v->type != COVREX_ATTR_STRING) {
                    COVREX_REPORT(6832, key);
                    return REFUSED;
                }
                setHeaders(db, static_cast<covrexExprTableScope*>(s), v->u.svalue);
            }
            // NOT_CARRIED after the write makes covrexi_attr_add go on and store the header text
            // in the list as well. Reads get the original text from there, since the split headers
            // are not joined again.
            return NOT_CARRIED;
        }
        // Past the table check, an expression or condition is taken as a full scope, which holds
        // the line word and the token.
        auto* f = static_cast<covrexFullScope*>(s);
        switch (code) {
        case K_SLINENO: return lineField(write, v, &f->lineWord);
        case K_STOKNO: return intField(write, v, &f->token);
        default: return NOT_CARRIED;
        }
    }
    case COVREX_TOGGLE:
        if (code == K_TKIND)
            return intField(write, v, &static_cast<covrexToggleScope*>(s)->toggleKind);
        return NOT_CARRIED;
    // ATLEAST sits at a different option position in each record: 1 in a coverpoint and 0 in a
    // cross.
    case COVREX_COVERPOINT:
        if (code == K_ATLEAST)
            return intField(write, v, &static_cast<covrexCoverpointScope*>(s)->options[1]);
        return NOT_CARRIED;
    case COVREX_CROSS:
        if (code == K_ATLEAST)
            return intField(write, v, &static_cast<covrexCrossScope*>(s)->options[0]);
        return NOT_CARRIED;
    default:
        if (code == K_DUSIGNATURE && covrexi_is_du_type(s->type))
            return textField(db, key, write, v, &static_cast<covrexDuScope*>(s)->text);
        return NOT_CARRIED;
    }
}

int itemAccess(covrexT db, covrexScope* scope, int coverindex, int code, const char* key, bool write,
               covrexAttrValueT* v)
{
    // Test bits have an accessor of their own, whose single error result is split here. Writing a
    // value that is not a memory block is REFUSED, since that was reported. Another failure is
    // NOT_CARRIED, which lets the caller fall back to the list.
    if (code == K_TESTBITS)
        return covrexi_cover_test_bits_attr(db, scope, coverindex, write ? 1 : 0, v) == 0
                   ? CARRIED
                   : (write && v->type != COVREX_ATTR_MEMBLK ? REFUSED : NOT_CARRIED);
    uint64_t type = 0;
    void* item = nullptr;
    // Fields can be reached in memory only, where the index leads to a real record. In the
    // streaming modes the keys are left to the item's attribute list.
    if (db->mode == COVREX_MODE_IN_MEMORY) {
        item = covrexi_locate_item(db, scope, coverindex, &type, nullptr);
    } else if (db->currentItem) {
        item = db->currentItem->item;  // a template: its fields are not the record's
        return NOT_CARRIED;
    }
    if (!item)
        return NOT_CARRIED;
    if (type == COVREX_STMTBIN) {
        auto* b = static_cast<covrexStmtBin*>(item);
        switch (code) {
        case K_STOKNO: return intField(write, v, &b->src.token);
        case K_SINDEX: return intField(write, v, &b->stmtNumber);
        // The line is handed over as an unsigned word because lineField packs a distance into its
        // top byte.
        case K_SLINENO: return lineField(write, v, reinterpret_cast<uint32_t*>(&b->src.line));
        default: return NOT_CARRIED;
        }
    }
    if (type == COVREX_BRANCHBIN) {
        auto* b = static_cast<covrexBranchBin*>(item);
        switch (code) {
        case K_STOKNO: return intField(write, v, &b->src.token);
        case K_SINDEX: return intField(write, v, &b->src.extra);
        case K_SLINENO: return lineField(write, v, reinterpret_cast<uint32_t*>(&b->src.line));
        default: return NOT_CARRIED;
        }
    }
    if (type == COVREX_FSMBIN) {
        auto* b = static_cast<covrexFsmBin*>(item);
        // One text field serves two keys: a state bin answers to "#FSTATEVAL#" and a transition
        // bin to "#FSMCOND#". The key that does not fit the bin is NOT_CARRIED, so it cannot
        // overwrite the other meaning.
        if ((code == K_FSTATEVAL && !b->transition) || (code == K_FSMCOND && b->transition))
            return textField(db, key, write, v, &b->text);
        return NOT_CARRIED;
    }
    // The type is tested as a bit mask here because the four bin kinds use the same record layout.
    if (type & (COVREX_CVGBIN | COVREX_IGNOREBIN | COVREX_ILLEGALBIN | COVREX_DEFAULTBIN)) {
        if (code == K_BINRHS)
            return textField(db, key, write, v, &static_cast<covrexCvgBin*>(item)->text2);
        return NOT_CARRIED;
    }
    return NOT_CARRIED;
}

/// Reads (write unset) or writes a predefined key in the field that holds it: CARRIED,
/// NOT_CARRIED when the object kind has no field for it, REFUSED for a value of the
/// wrong kind (reported).
int predefAccess(covrexT db, covrexObjT obj, int coverindex, int code, bool write, covrexAttrValueT* v)
{
    if (db->mode == COVREX_MODE_IN_MEMORY)
        covrexi_ensure_loaded(db);
    const char* key = covrexi_predef_key_text(code);
    int32_t kind = 0;
    bool history = isHistoryObject(obj, &kind);
    // While write streaming, predefined keys apply to the scope being written whatever object the
    // caller passed. Test records are the exception and keep their own fields.
    if (covrexi_is_write_streaming(db) && !(history && kind == COVREX_HISTORY_TEST)) {
        obj = db->currentScope;
        history = false;
    }
    if (!obj)
        return NOT_CARRIED;
    if (history) {
        // List objects and history nodes other than tests have no predefined fields. A keyed list
        // can therefore hold a key such as "SEED" as an ordinary entry.
        if (kind != COVREX_HISTORY_TEST)
            return NOT_CARRIED;
        return testRecordAccess(db, static_cast<covrexTestRecord*>(obj), code, key, write, v);
    }
    auto* scope = static_cast<covrexScope*>(obj);
    if (coverindex < 0)
        return scopeAccess(db, scope, code, key, write, v);
    return itemAccess(db, scope, coverindex, code, key, write, v);
}

// Tries a read into a scratch value, which tells whether the object has a field for the code
// without touching the static result records.
bool carries(covrexT db, covrexObjT obj, int coverindex, int code)
{
    covrexAttrValueT scratch{};
    return predefAccess(db, obj, coverindex, code, false, &scratch) == CARRIED;
}

/// An object the attribute calls accept: NULL, a non-scope object or a scope record.
bool objectOk(covrexObjT obj)
{
    if (!obj || isHistoryObject(obj, nullptr))
        return true;
    return static_cast<covrexScope*>(obj)->type != 0;
}

// type is the kind that attrAnchor branches on, so it must be one of the two list kinds and set
// before the object is used.
covrexAttrListObject* newListObject(covrexT db, int32_t type)
{
    auto* l = static_cast<covrexAttrListObject*>(covrexi_alloc(db, sizeof(covrexAttrListObject)));
    l->marker = COVREX_OBJECT_MARKER;
    l->type = type;
    return l;
}

// Applies to write streaming only. A scope that has already been written can take no more
// attributes, and an item attribute needs an item that is being described at the moment.
int checkAttrTarget(covrexT db, covrexObjT obj, int coverindex)
{
    if (db->mode != COVREX_MODE_WRITE_STREAM)
        return 0;
    if (coverindex < 0) {
        if (obj && !isHistoryObject(obj, nullptr) &&
            (static_cast<covrexScope*>(obj)->flags & SCOPE_STREAM_WRITTEN)) {
            COVREX_REPORT(6851, static_cast<covrexScope*>(obj)->name);
            return -1;
        }
        return 0;
    }
    if (!db->currentItem || !db->currentItem->item) {
        COVREX_REPORT(6802, coverindex, 0);
        return -1;
    }
    return 0;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// keys
// ---------------------------------------------------------------------------------------

int covrexi_predef_key_code(const char* key, int length)
{
    // The longest key in the table, "MERGEINST_ISAUTO", has 16 characters, so a longer text is
    // turned away before the search. A longer key added to the table would need this bound raised.
    if (!key || length < 1 || length > 16)
        return 0;
    // The length is compared along with the bytes, so key does not have to end at length and a
    // mere prefix such as "TEST" does not match "TESTNAME".
    for (const PredefKey& p : kPredef)
        if (p.key[0] == key[0] && static_cast<int>(std::strlen(p.key)) == length &&
            std::memcmp(p.key, key, static_cast<size_t>(length)) == 0)
            return p.code;
    return 0;
}

const char* covrexi_predef_key_text(int code)
{
    int i = tableIndexOfCode(code);
    return i < 0 ? nullptr : kPredef[i].key;
}

static int keyCode(const char* key)
{
    return covrexi_predef_key_code(key, static_cast<int>(std::strlen(key)));
}

// ---------------------------------------------------------------------------------------
// values
// ---------------------------------------------------------------------------------------

void covrexi_attr_value_assign(covrexT db, covrexAttrValueT* dst, const covrexAttrValueT* src)
{
    // Assigning a value to itself has to stop here, because the code below overwrites dst before
    // it has finished reading src.
    if (!dst || !src || dst == src)
        return;
    // Taken before the type changes: the old text counts as reusable room only if the old value
    // was a string.
    const char* oldText = dst->type == COVREX_ATTR_STRING ? dst->u.svalue : nullptr;
    dst->type = src->type;
    switch (src->type) {
    case COVREX_ATTR_DOUBLE:
    // Both types fill the same 64 bits of the union, so the integer copy carries a double over
    // unchanged.
    case COVREX_ATTR_INT64: dst->u.i64value = src->u.i64value; break;
    case COVREX_ATTR_STRING:
        if (!src->u.svalue) {
            dst->u.svalue = nullptr;
        } else if (db->mode == COVREX_MODE_WRITE_STREAM) {
            // The streaming writer keeps the caller's pointer, so that text must stay alive for as
            // long as the attribute is in use.
            dst->u.svalue = src->u.svalue;
        } else if (oldText && std::strlen(oldText) >= std::strlen(src->u.svalue) &&
                   db->mode == COVREX_MODE_IN_MEMORY) {
            // The old text is a pool copy of this database: reuse its room.
            char* room = const_cast<char*>(oldText);
            // Moves the text with its end mark. memmove is needed because the new text may lie
            // inside the old one, for example when a value is replaced by its own tail.
            std::memmove(room, src->u.svalue, std::strlen(src->u.svalue) + 1);
            dst->u.svalue = room;
        } else {
            dst->u.svalue = covrexi_strdup(db, src->u.svalue);
        }
        break;
    case COVREX_ATTR_MEMBLK:
        // Clears the union first, so an empty block ends up with size 0 and a NULL pointer. A
        // non-empty one gets a block of its own in db.
        dst->u.i64value = 0;
        dst->u.mvalue.size = src->u.mvalue.size;
        if (src->u.mvalue.size > 0) {
            auto* block = static_cast<uint8_t*>(covrexi_alloc(db, static_cast<size_t>(src->u.mvalue.size)));
            if (src->u.mvalue.value)
                std::memcpy(block, src->u.mvalue.value, static_cast<size_t>(src->u.mvalue.size));
            dst->u.mvalue.value = block;
        }
        break;
    case COVREX_ATTR_INT:
    case COVREX_ATTR_FLOAT:
        // An int and a float share the 32-bit member, so copying it as an integer keeps the bits
        // of a float. The remaining bytes of the union become 0.
        dst->u.i64value = 0;
        dst->u.ivalue = src->u.ivalue;
        break;
    case COVREX_ATTR_KEYED_LIST:
    case COVREX_ATTR_INDEXED_LIST:
        dst->u.list = src->u.list;  // lists are shared, not duplicated
        break;
    default: break;
    }
}

// Gives NULL for memory blocks and lists, which have no single-line text, and an empty string for
// a string value whose pointer is NULL.
const char* covrexi_attr_value_text(const covrexAttrValueT* v)
{
    if (!v)
        return nullptr;
    char buffer[64];
    switch (v->type) {
    case COVREX_ATTR_INT: std::snprintf(buffer, sizeof buffer, "%d", v->u.ivalue); break;
    case COVREX_ATTR_FLOAT:
        std::snprintf(buffer, sizeof buffer, "%f", static_cast<double>(v->u.fvalue));
        break;
    case COVREX_ATTR_DOUBLE: std::snprintf(buffer, sizeof buffer, "%lf", v->u.dvalue); break;
    case COVREX_ATTR_STRING: gValueText = v->u.svalue ? v->u.svalue : ""; return gValueText.c_str();
    case COVREX_ATTR_INT64: std::snprintf(buffer, sizeof buffer, "%" PRId64, v->u.i64value); break;
    default: return nullptr;
    }
    gValueText = buffer;
    return gValueText.c_str();
}

// ---------------------------------------------------------------------------------------
// cover items
// ---------------------------------------------------------------------------------------

covrexItemExtras* covrexi_item_extras(covrexT db, covrexScope* scope, int coverindex, int create)
{
    // In the streaming modes scope and coverindex are ignored: the extras belong to the item being
    // described.
    if (db->mode != COVREX_MODE_IN_MEMORY)
        return streamExtras(db, create);
    if (!scope || coverindex < 0)
        return nullptr;
    uint64_t type = 0;
    void* item = covrexi_locate_item(db, scope, coverindex, &type, nullptr);
    if (!item)
        return nullptr;
    auto** extras = static_cast<covrexItemExtras**>(item);  // every record begins with it
    // Extras are allocated on the first write, so an item without attributes costs one NULL
    // pointer.
    if (!*extras && create)
        *extras = static_cast<covrexItemExtras*>(covrexi_alloc(db, sizeof(covrexItemExtras)));
    return *extras;
}

/// The per-test block word of a cover item (a 32-bit length, then the bytes).
static void** testDataSlot(covrexT db, covrexScope* scope, int coverindex, covrexScope** holder)
{
    // A streaming item keeps its block pointer in the template, and the holder becomes the scope
    // of that item rather than the one passed in.
    if (db->mode != COVREX_MODE_IN_MEMORY) {
        covrexCurrentItem* d = db->currentItem;
        if (!d || !d->item)
            return nullptr;
        *holder = d->scope;
        return const_cast<void**>(&static_cast<covrexItemTemplate*>(d->item)->testData);
    }
    uint64_t type = 0;
    void* item = covrexi_locate_item(db, scope, coverindex, &type, holder);
    if (!item)
        return nullptr;
    // A shared toggle record has one block pointer per bin, so the index must lie below the bin
    // count of its kind. A two-bin toggle uses the smaller record and the remaining fixed kinds
    // the larger one; the cast has to match the kind.
    if (isSharedToggle(*holder)) {
        int bins = covrexi_toggle_fixed_bins(static_cast<covrexToggleScope*>(*holder)->toggleKind);
        if (coverindex >= bins)
            return nullptr;
        if (bins == 2)
            return &static_cast<covrexToggle2*>(item)->testData[coverindex];
        return &static_cast<covrexToggle6*>(item)->testData[coverindex];
    }
    return &static_cast<covrexItemHead*>(item)->testData;
}

/// The test bits held in a per-test block word (read side of the attribute).
static int readTestBits(covrexT db, covrexScope* holder, void** slot, covrexAttrValueT* value)
{
    value->type = COVREX_ATTR_MEMBLK;
    value->u.i64value = 0;
    if (!slot || !*slot)
        return -1;
    // In a database with per-test data the bits count only when the holding scope has flag 0x100;
    // without the flag the block is treated as absent.
    if (db->hasPerTestData && holder && !(holder->flags & 0x100))
        return -1;
    // The length is copied out bytewise, so the block need not be aligned for an int32_t.
    int32_t size = 0;
    std::memcpy(&size, *slot, sizeof size);
    if (size <= 0)
        return -1;
    value->u.mvalue.size = size;
    // Points into the stored block behind its length and is not a copy, so it must not be used
    // after the block is replaced.
    value->u.mvalue.value = static_cast<uint8_t*>(*slot) + sizeof size;
    return 0;
}

int covrexi_cover_test_bits_attr(covrexT db, covrexScope* scope, int coverindex, int write,
                                 covrexAttrValueT* value)
{
    covrexScope* holder = scope;
    void** slot = testDataSlot(db, scope, coverindex, &holder);
    if (write) {
        if (!value || value->type != COVREX_ATTR_MEMBLK) {
            COVREX_REPORT(6832, "#");
            return -1;
        }
        if (!slot)
            return -1;
        // Writing an empty block removes the test bits and counts as success. A later read then
        // returns -1, as for an item that had none.
        if (value->u.mvalue.size <= 0) {
            *slot = nullptr;
            return 0;
        }
        // Builds the stored form with the length in front: 3 bytes of test bits take a block of 7,
        // four for the length and three for the data. readTestBits relies on this layout.
        int32_t size = value->u.mvalue.size;
        auto* block = static_cast<uint8_t*>(covrexi_alloc(db, sizeof size + static_cast<size_t>(size)));
        std::memcpy(block, &size, sizeof size);
        if (value->u.mvalue.value)
            std::memcpy(block + sizeof size, value->u.mvalue.value, static_cast<size_t>(size));
        *slot = block;
        return 0;
    }
    return readTestBits(db, holder, slot, value);
}

// For a caller that already holds the item record: it skips the search by index. The record must
// begin with the common item head, and a NULL item reads as having no bits.
int covrexi_found_item_test_bits(covrexT db, covrexScope* scope, void* item, covrexAttrValueT* value)
{
    return readTestBits(db, scope, item ? &static_cast<covrexItemHead*>(item)->testData : nullptr, value);
}

// ---------------------------------------------------------------------------------------
// the cores
// ---------------------------------------------------------------------------------------

void covrexi_note_attr_key(covrexT db, const char* key)
{
    // Collects the distinct attribute names of an in-memory database for covrex_NextAttrName.
    // Names of values stored in record fields do not come here, because covrexi_attr_add returns
    // before this call for them.
    if (db->mode != COVREX_MODE_IN_MEMORY || db->attrNameIndexOff || !key)
        return;
    covrexT previous = covrexi_set_current_db(db);
    if (!db->attrNameIndex)
        db->attrNameIndex = RBcreate(
            [](const void* k, const void* item) -> int32_t {
                return std::strcmp(static_cast<const char*>(k), static_cast<const char*>(item));
            },
            covrexi_tree_alloc, covrexi_tree_free_noop);
    // The search comes first so that a name used on many objects is copied once. The copy is both
    // key and item, which is why the comparison above takes the item as a plain text.
    if (!RBfind(db->attrNameIndex, key)) {
        char* copy = covrexi_strdup(db, key);
        RBinsert(db->attrNameIndex, copy, copy);
    }
    covrexi_set_current_db(previous);
}

// Stops further names from being added; an index built before stays as it is. A NULL db is handed
// back unchanged.
covrexT covrexi_disable_attr_name_index(covrexT db)
{
    if (db)
        db->attrNameIndexOff = 1;
    return db;
}

int covrexi_attr_add(covrexT db, covrexObjT obj, int coverindex, const char* key, covrexAttrValueT* value)
{
    if (!value) {
        COVREX_REPORT(6816, "source_value");
        return -1;
    }
    int32_t objKind = 0;
    // An element of an indexed list may be added without a key. It is then stored under its index
    // in decimal, so index 7 gets the key "7".
    bool indexedList = isHistoryObject(obj, &objKind) && objKind == COVREX_ATTR_LIST_INDEXED;
    if (indexedList && !key) {
        std::snprintf(gIndexKey, sizeof gIndexKey, "%d", coverindex);
        key = gIndexKey;
    }
    if (checkAttrTarget(db, obj, coverindex) != 0)
        return -1;
    if (!key) {
        COVREX_REPORT(6816, "key");
        return -1;
    }
    if (db->mode == COVREX_MODE_IN_MEMORY && !covrexi_ensure_loaded(db))
        return -1;
    // The key is tried as it stands first, so a current predefined key wins over the old-client
    // forms. Mapping may replace key and set code.
    int code = keyCode(key);
    if (!code)
        key = mapOldKey(db, key, true, &code);
    covrexi_mark_db_modified(db, obj, 0);
    // An empty list value gets a new list object, written into the caller's own value. The stored
    // attribute shares that pointer, so the caller can go on filling the list through
    // value->u.list after this call.
    if ((value->type == COVREX_ATTR_KEYED_LIST || value->type == COVREX_ATTR_INDEXED_LIST) && !value->u.list)
        value->u.list = newListObject(
            db, value->type == COVREX_ATTR_KEYED_LIST ? COVREX_ATTR_LIST_KEYED : COVREX_ATTR_LIST_INDEXED);
    if (code) {
        // A predefined key goes to its record field when the object has one. REFUSED ends the
        // call, while NOT_CARRIED falls through and stores the key like an ordinary attribute.
        int r = predefAccess(db, obj, coverindex, code, true, value);
        if (r == CARRIED)
            return 0;
        if (r == REFUSED)
            return -1;
    }
    covrexAttrListHeader* list = attrList(db, obj, coverindex, 1);
    if (!list) {
        // In memory, a missing list place for a scope item is reported with the index asked for
        // and the number of items the scope has.
        if (coverindex >= 0 && obj && !isHistoryObject(obj, nullptr) && db->mode == COVREX_MODE_IN_MEMORY)
            COVREX_REPORT(6802, coverindex, covrexi_scope_item_count(db, static_cast<covrexScope*>(obj)));
        return -1;
    }
    // An existing key keeps its place in the list and gets the new value, so keys stay unique and
    // the order does not change.
    if (covrexAttrEntry* e = listFind(list, key)) {
        covrexi_attr_value_assign(db, e->value, value);
        return 0;
    }
    auto* e = static_cast<covrexAttrEntry*>(covrexi_alloc(db, sizeof(covrexAttrEntry)));
    e->key = covrexi_strdup(db, key);
    e->value = static_cast<covrexAttrValueT*>(covrexi_alloc(db, sizeof(covrexAttrValueT)));
    covrexi_attr_value_assign(db, e->value, value);
    covrexi_note_attr_key(db, key);
    // New entries go to the tail, so iteration returns attributes in the order they were first
    // added. Working on the link itself covers the empty list without a special case.
    covrexAttrEntry** tail = &list->first;
    while (*tail)
        tail = &(*tail)->next;
    *tail = e;
    if (!obj && coverindex < 0) {
        // A new database attribute is written out at once while streaming.
        if (db->mode == COVREX_MODE_WRITE_STREAM) {
            covrexi_stream_write_db_attr(db, e->key, e->value);
        } else if (db->mode == COVREX_MODE_IN_MEMORY && std::strcmp(key, "#QZTCOVREX#") == 0) {
            // Adding this key to an in-memory database turns its duplicate check off.
            db->duplicateCheck = 0;
        }
    }
    return 0;
}

covrexAttrValueT* covrexi_attr_match(covrexT db, covrexObjT obj, int coverindex, const char* key)
{
    if (!key) {
        COVREX_REPORT(6816, "key");
        return nullptr;
    }
    // A predefined key is looked for in the record field first and in the list afterwards, the
    // same order the add uses, so a value is found where it was stored.
    int code = keyCode(key);
    if (code) {
        covrexAttrValueT v{};
        if (predefAccess(db, obj, coverindex, code, false, &v) == CARRIED) {
            // Field values are returned through a static record, so the pointer holds until the
            // next match of a predefined key, and changing it does not change the field. A list
            // match below returns the stored value itself.
            gMatchValue = v;
            return &gMatchValue;
        }
    } else {
        key = mapOldKey(db, key, true, &code);
        if (code) {
            covrexAttrValueT v{};
            if (predefAccess(db, obj, coverindex, code, false, &v) == CARRIED) {
                gMatchValue = v;
                return &gMatchValue;
            }
        }
    }
    covrexAttrListHeader* list = attrList(db, obj, coverindex, 0);
    covrexAttrEntry* e = listFind(list, key);
    return e ? e->value : nullptr;
}

const char* covrexi_attr_next(covrexT db, covrexObjT obj, int coverindex, const char* key,
                              covrexAttrValueT** value)
{
    if (!value) {
        COVREX_REPORT(6816, "value");
        return nullptr;
    }
    *value = nullptr;
    // Finds the first predefined key from a table row on that this object carries. For a statement
    // bin that gives "#SINDEX#", "#SLINENO#" and "#STOKNO#" in turn, then "#" if it has test bits.
    auto predefFrom = [&](int start) -> const char* {
        for (int i = start; i < kPredefCount; ++i) {
            covrexAttrValueT v{};
            if (predefAccess(db, obj, coverindex, kPredef[i].code, false, &v) == CARRIED) {
                gNextValue = v;
                *value = &gNextValue;
                return kPredef[i].key;
            }
        }
        return nullptr;
    };
    // Moves on to the stored attributes, which follow after the predefined ones.
    auto fromStart = [&]() -> const char* {
        covrexAttrListHeader* list = attrList(db, obj, coverindex, 0);
        if (!list || !list->first)
            return nullptr;
        *value = list->first->value;
        return list->first->key;
    };
    if (!key) {
        if (const char* k = predefFrom(0))
            return k;
        return fromStart();
    }
    // Compares the pointer, not the text: passing the result of covrex_GetLastPredefAttrKey skips
    // the predefined keys and starts with the stored attributes.
    if (key == kLastPredefKey)
        return fromStart();
    int code = keyCode(key);
    if (code) {
        int i = tableIndexOfCode(code);
        // The previous key came from a field, so the search goes on with the next table row and
        // then with the list. A predefined key that is not carried may be a list entry and is
        // looked up below instead.
        if (carries(db, obj, coverindex, code)) {
            if (const char* k = predefFrom(i + 1))
                return k;
            return fromStart();
        }
        // "#" is the last table row, so nothing predefined can follow it, even when the object has
        // no test bits.
        if (code == K_TESTBITS)
            return fromStart();
    }
    covrexAttrListHeader* list = attrList(db, obj, coverindex, 0);
    if (!list)
        return nullptr;
    covrexAttrEntry* e = nullptr;
    // During an ordinary iteration the cursor already stands on the previous key, which avoids a
    // walk from the start at each step.
    if (list->cursor && std::strcmp(list->cursor->key, key) == 0) {
        e = list->cursor;
    } else {
        for (e = list->first; e && std::strcmp(e->key, key) != 0; e = e->next) {}
    }
    // A key that is no longer in the list ends the iteration, so a caller that removes attributes
    // while iterating must fetch the next key before removing the current one.
    if (!e || !e->next)
        return nullptr;
    list->cursor = e->next;
    *value = e->next->value;
    return e->next->key;
}

// Takes an entry out of the attribute list. Returns 0 when it was removed, 1 when the key is not
// in the list and -1 on failure; values kept in record fields are not touched.
int covrexi_attr_remove_key(covrexT db, covrexObjT obj, int coverindex, const char* key)
{
    if (!key) {
        COVREX_REPORT(6816, "key");
        return -1;
    }
    if (db->mode == COVREX_MODE_IN_MEMORY && !covrexi_ensure_loaded(db))
        return -1;
    int unused = 0;
    // The predefined lookup is left off because a value held in a field has no list entry to
    // remove; the renamed keys of old clients are still translated.
    key = mapOldKey(db, key, false, &unused);
    covrexAttrListHeader* list = attrList(db, obj, coverindex, 0);
    if (!list)
        return 1;
    // Walks the links instead of the entries, so removing the first entry needs no special case.
    for (covrexAttrEntry** link = &list->first; *link; link = &(*link)->next) {
        covrexAttrEntry* e = *link;
        if (std::strcmp(e->key, key) != 0)
            continue;
        *link = e->next;
        // listFind trusts the cursor without searching, so a cursor left on this entry would make
        // the removed key be found again.
        if (list->cursor == e)
            list->cursor = nullptr;
        e->next = nullptr;
        covrexi_mark_db_modified(db, obj, 0);
        return 0;
    }
    return 1;
}

// ---------------------------------------------------------------------------------------
// the calls
// ---------------------------------------------------------------------------------------

extern "C" {

int covrex_AttrAdd(covrexT db, covrexObjT obj, int coverindex, const char* key, covrexAttrValueT* value)
{
    if (!covrexi_check_db(db))
        return -1;
    if (!objectOk(obj)) {
        COVREX_REPORT(6800);
        return -1;
    }
    return covrexi_attr_add(db, obj, coverindex, key, value);
}

covrexAttrValueT* covrex_AttrMatch(covrexT db, covrexObjT obj, int coverindex, const char* key)
{
    if (!covrexi_check_db(db))
        return nullptr;
    if (!objectOk(obj)) {
        COVREX_REPORT(6800);
        return nullptr;
    }
    return covrexi_attr_match(db, obj, coverindex, key);
}

int covrex_AttrGet(covrexT db, covrexObjT obj, int coverindex, const char* key, covrexAttrValueT* value)
{
    // Cleared before the checks, so a failing call leaves a zeroed value behind. The result is 1
    // for found and 0 otherwise, not the 0 and -1 of the add.
    if (value)
        *value = covrexAttrValueT{};
    if (!covrexi_check_db(db))
        return 0;
    if (!value) {
        COVREX_REPORT(6816, "value");
        return 0;
    }
    if (!objectOk(obj)) {
        COVREX_REPORT(6800);
        return 0;
    }
    int32_t kind = 0;
    // Without a key, an element of an indexed list gives its first attribute, which is where an
    // element added without a key is normally found.
    if (!key && isHistoryObject(obj, &kind) && kind == COVREX_ATTR_LIST_INDEXED) {
        covrexAttrListHeader* list = attrList(db, obj, coverindex, 0);
        if (!list || !list->first)
            return 0;
        *value = *list->first->value;
        return 1;
    }
    const covrexAttrValueT* found = covrexi_attr_match(db, obj, coverindex, key);
    if (!found)
        return 0;
    *value = *found;
    return 1;
}

const char* covrex_AttrNext(covrexT db, covrexObjT obj, int coverindex, const char* key,
                            covrexAttrValueT** value)
{
    if (!covrexi_check_db(db))
        return nullptr;
    if (!objectOk(obj)) {
        COVREX_REPORT(6800);
        return nullptr;
    }
    return covrexi_attr_next(db, obj, coverindex, key, value);
}

const char* covrex_AttrGetNext(covrexT db, covrexObjT obj, int coverindex, const char* key,
                               covrexAttrValueT* value)
{
    if (value)
        *value = covrexAttrValueT{};
    if (!value) {
        if (covrexi_check_db(db))
            COVREX_REPORT(6816, "value");
        return nullptr;
    }
    covrexAttrValueT* found = nullptr;
    const char* k = covrex_AttrNext(db, obj, coverindex, key, &found);
    // Copies the value record, but a string, block or list inside it still points to the stored
    // data.
    if (k && found)
        *value = *found;
    return k;
}

int covrex_AttrRemove(covrexT db, covrexObjT obj, int coverindex, const char* key)
{
    if (!covrexi_check_db(db))
        return -1;
    if (!objectOk(obj)) {
        COVREX_REPORT(6800);
        return -1;
    }
    return covrexi_attr_remove_key(db, obj, coverindex, key);
}

// Returns the highest index in use plus one, not the number of elements: with indexes 0 and 4 the
// result is 5. Callers must therefore skip indexes that have no list. Objects other than an
// indexed list give -1.
int covrex_AttrArraySize(covrexT db, covrexObjT list)
{
    if (!covrexi_check_db(db))
        return -1;
    int32_t kind = 0;
    if (!list || !isHistoryObject(list, &kind) || kind != COVREX_ATTR_LIST_INDEXED)
        return -1;
    int highest = 0;
    // The chain is in order of creation, so the last entry need not have the highest index and the
    // whole chain is searched.
    for (auto* e = static_cast<covrexAttrIndexEntry*>(static_cast<covrexAttrListObject*>(list)->anchor); e;
         e = e->next)
        if (e->index > highest)
            highest = e->index;
    return highest + 1;
}

const char* covrex_GetLastPredefAttrKey(void) { return kLastPredefKey; }

// NULL as previous starts with the first name; later calls continue after the given one in strcmp
// order. Removing an attribute does not take its name out of the index, so a name may come back
// that no object uses now.
const char* covrex_NextAttrName(covrexT db, const char* previous)
{
    if (!covrexi_need_full_tree(db, "covrex_NextAttrName"))
        return nullptr;
    if (!db->attrNameIndex)
        return nullptr;
    void* item = previous ? RBfind_next(db->attrNameIndex, previous) : RBfirst(db->attrNameIndex);
    return static_cast<const char*>(item);
}

}  // extern "C"

// ---------------------------------------------------------------------------------------
// copies and printing
// ---------------------------------------------------------------------------------------

void covrexi_copy_attr_value(covrexT dstDb, covrexAttrValueT* dst, covrexT srcDb, const covrexAttrValueT* src)
{
    if (!dst || !src || dst == src)
        return;
    *dst = covrexAttrValueT{};
    dst->type = src->type;
    // Relies on the plain types forming one unbroken range from COVREX_ATTR_INT to
    // COVREX_ATTR_INT64, with the two list types outside it.
    if (src->type >= COVREX_ATTR_INT && src->type <= COVREX_ATTR_INT64) {
        covrexAttrValueT fresh{};  // a fresh record: no text room to reuse
        covrexi_attr_value_assign(dstDb, &fresh, src);
        *dst = fresh;
        return;
    }
    if (src->type == COVREX_ATTR_KEYED_LIST) {
        // A list gets a new object in the target database, because assigning the value would share
        // the source's list. An empty source list still yields an empty target list.
        covrexAttrListObject* target = newListObject(dstDb, COVREX_ATTR_LIST_KEYED);
        dst->u.list = target;
        if (!src->u.list)
            return;
        covrexAttrValueT* v = nullptr;
        for (const char* k = covrexi_attr_next(srcDb, src->u.list, -1, nullptr, &v); k;
             k = covrexi_attr_next(srcDb, src->u.list, -1, k, &v)) {
            // The recursion copies nested lists to full depth before the element is added to the
            // new list.
            covrexAttrValueT copy{};
            covrexi_copy_attr_value(dstDb, &copy, srcDb, v);
            covrexi_attr_add(dstDb, target, -1, k, &copy);
        }
        return;
    }
    if (src->type == COVREX_ATTR_INDEXED_LIST) {
        covrexAttrListObject* target = newListObject(dstDb, COVREX_ATTR_LIST_INDEXED);
        dst->u.list = target;
        if (!src->u.list)
            return;
        int size = covrex_AttrArraySize(srcDb, src->u.list);
        // The size counts holes too, so indexes without a list are skipped and the elements keep
        // their index in the copy.
        for (int i = 0; i < size; ++i) {
            covrexAttrListHeader* list = attrList(srcDb, src->u.list, i, 0);
            if (!list || !list->first)
                continue;
            covrexAttrValueT copy{};
            covrexi_copy_attr_value(dstDb, &copy, srcDb, list->first->value);
            covrexi_attr_add(dstDb, target, i, list->first->key, &copy);
        }
    }
}

void covrexi_copy_attrs(covrexT dst, covrexObjT dstObj, int dstIndex, covrexT src, covrexObjT srcObj,
                        int srcIndex)
{
    // Reads the stored list only, so values in the source's record fields are not copied here. The
    // add on the target side may still place a predefined key in a field if the target object has
    // one.
    covrexAttrListHeader* list = attrList(src, srcObj, srcIndex, 0);
    if (!list)
        return;
    for (covrexAttrEntry* e = list->first; e; e = e->next) {
        covrexAttrValueT copy{};
        covrexi_copy_attr_value(dst, &copy, src, e->value);
        covrexi_attr_add(dst, dstObj, dstIndex, e->key, &copy);
    }
}

// The name and the value go out as two writes on one line. The caller prints the indentation of
// that line; indent is used for the lines of nested lists, two columns deeper per level.
int covrexi_print_attr(FILE* out, covrexT db, int indent, const char* key, const covrexAttrValueT* v)
{
    int n = std::fprintf(out, "Attribute: name = %s ", key ? key : "(null)");
    if (!v)
        return n;
    switch (v->type) {
    case COVREX_ATTR_INT: n = std::fprintf(out, "int = %d\n", v->u.ivalue); break;
    case COVREX_ATTR_FLOAT: n = std::fprintf(out, "float = %f\n", static_cast<double>(v->u.fvalue)); break;
    case COVREX_ATTR_DOUBLE: n = std::fprintf(out, "double = %f\n", v->u.dvalue); break;
    case COVREX_ATTR_STRING:
        n = std::fprintf(out, "string = \"%s\"\n", v->u.svalue ? v->u.svalue : "(null)");
        break;
    case COVREX_ATTR_MEMBLK:
        n = std::fprintf(out, "mem_block size = %d ", v->u.mvalue.size);
        if (v->u.mvalue.size > 0 && v->u.mvalue.value) {
            n = std::fprintf(out, "/ ");
            for (int i = 0; i < v->u.mvalue.size; ++i)
                n = std::fprintf(out, "%02x ", v->u.mvalue.value[i]);
        }
        n = std::fprintf(out, "\n");
        break;
    case COVREX_ATTR_INT64: n = std::fprintf(out, "int64 = %" PRId64 "\n", v->u.i64value); break;
    case COVREX_ATTR_KEYED_LIST: {
        covrexAttrListHeader* list = v->u.list ? attrList(db, v->u.list, -1, 0) : nullptr;
        if (!list || !list->first) {
            n = std::fprintf(out, "handle = NULL\n");
            break;
        }
        n = std::fprintf(out, "handle =\n");
        for (covrexAttrEntry* e = list->first; e; e = e->next) {
            std::fprintf(out, "%*s", indent + 2, "");
            n = covrexi_print_attr(out, db, indent + 2, e->key, e->value);
        }
        break;
    }
    case COVREX_ATTR_INDEXED_LIST: {
        int size = v->u.list ? covrex_AttrArraySize(db, v->u.list) : 0;
        if (size <= 0) {
            n = std::fprintf(out, "array = NULL\n");
            break;
        }
        n = std::fprintf(out, "array =\n");
        for (int i = 0; i < size; ++i) {
            covrexAttrListHeader* list = attrList(db, v->u.list, i, 0);
            // A hole in the array is printed as an entry with NULL, so the indexes shown run
            // without gaps up to the highest one.
            if (!list || !list->first) {
                std::fprintf(out, "%*s[index=%d] ", indent + 2, "", i);
                n = std::fprintf(out, "= NULL\n");
                continue;
            }
            for (covrexAttrEntry* e = list->first; e; e = e->next) {
                std::fprintf(out, "%*s[index=%d] ", indent + 2, "", i);
                n = covrexi_print_attr(out, db, indent + 2, e->key, e->value);
            }
        }
        break;
    }
    default: break;
    }
    return n;
}

// ---------------------------------------------------------------------------------------
// the hooks other parts call
// ---------------------------------------------------------------------------------------

int covrexi_obj_attr_int(covrexT db, covrexObjT obj, const char* key, int64_t* value)
{
    const covrexAttrValueT* v = covrexi_attr_match(db, obj, -1, key);
    if (!v)
        return -1;
    // Both integer types are accepted and widened to 64 bits. A missing key or another type gives
    // -1 and leaves *value as it was.
    if (v->type == COVREX_ATTR_INT) {
        *value = v->u.ivalue;
        return 0;
    }
    if (v->type == COVREX_ATTR_INT64) {
        *value = v->u.i64value;
        return 0;
    }
    return -1;
}

const char* covrexi_obj_attr_string(covrexT db, covrexObjT obj, const char* key)
{
    const covrexAttrValueT* v = covrexi_attr_match(db, obj, -1, key);
    // A NULL result means that the key is missing, has another type or holds a NULL text. The text
    // belongs to the database or record, not to the caller.
    return v && v->type == COVREX_ATTR_STRING ? v->u.svalue : nullptr;
}

int covrexi_attr_get_int_at(covrexT db, covrexObjT obj, int coverindex, const char* key, int64_t* value)
{
    const covrexAttrValueT* v = covrexi_attr_match(db, obj, coverindex, key);
    if (!v)
        return -1;
    if (v->type == COVREX_ATTR_INT) {
        *value = v->u.ivalue;
        return 0;
    }
    if (v->type == COVREX_ATTR_INT64) {
        *value = v->u.i64value;
        return 0;
    }
    return -1;
}

int covrexi_attr_store_int(covrexT db, covrexObjT obj, int coverindex, const char* key, int64_t value)
{
    covrexAttrValueT v{};
    v.type = COVREX_ATTR_INT;
    // The attribute is stored as a 32-bit integer, so value has to fit an int32_t.
    v.u.ivalue = static_cast<int32_t>(value);
    return covrexi_attr_add(db, obj, coverindex, key, &v);
}

int covrexi_attr_store_float(covrexT db, covrexObjT obj, int coverindex, const char* key, float value)
{
    covrexAttrValueT v{};
    v.type = COVREX_ATTR_FLOAT;
    v.u.fvalue = value;
    return covrexi_attr_add(db, obj, coverindex, key, &v);
}

namespace {

// --- the text form of the two list kinds ---

int writeList(covrexT db, dstr* out, const covrexAttrValueT* v)
{
    // A keyed list is written as its length on one line, then for each entry the value followed by
    // the quoted key. readList expects this order.
    if (v->type == COVREX_ATTR_KEYED_LIST) {
        covrexAttrListHeader* list = attrList(db, v->u.list, -1, 0);
        int n = 0;
        // The count stands before the entries, so the list is walked once to count and once to
        // write.
        for (covrexAttrEntry* e = list ? list->first : nullptr; e; e = e->next)
            ++n;
        dstrAppendPrintf(out, "%d\n", n);
        for (covrexAttrEntry* e = list ? list->first : nullptr; e; e = e->next) {
            if (covrexi_write_attr_value_text(db, out, e->value) != 0)
                return -1;
            covrexi_write_quoted_text(out, e->key);
        }
        return 0;
    }
    int size = covrex_AttrArraySize(db, v->u.list);
    // Counts the indexes that have attributes, which must match the elements written below. With
    // entries at 0 and 4 the size is 5 but the count is 2.
    int n = 0;
    for (int i = 0; i < size; ++i)
        if (covrexAttrListHeader* l = attrList(db, v->u.list, i, 0); l && l->first)
            ++n;
    dstrAppendPrintf(out, "%d\n", n);
    // Each element as a whole per-cover block: "-5", its index and attribute count, then
    // every attribute's value and key (a key on a line of its own).
    for (int i = 0; i < size; ++i) {
        covrexAttrListHeader* l = attrList(db, v->u.list, i, 0);
        if (!l || !l->first)
            continue;
        int count = 0;
        for (covrexAttrEntry* e = l->first; e; e = e->next)
            ++count;
        dstrAppendPrintf(out, "-5\n%d %d\n", i, count);
        for (covrexAttrEntry* e = l->first; e; e = e->next) {
            if (covrexi_write_attr_value_text(db, out, e->value) != 0)
                return -1;
            dstrAppend(out, e->key ? e->key : "");
            dstrAppendChar(out, '\n');
        }
    }
    return 0;
}

// Copies the line into a std::string so that the dstr can be freed on success and failure alike;
// *text is changed on success only.
bool readLine(CovrexTextSource* src, std::string* text)
{
    dstr line;
    dstrInit(&line);
    bool ok = src->read_line(src->ctx, &line) == 1;
    if (ok)
        *text = dstrValue(&line);
    dstrFree(&line);
    return ok;
}

// The line must be a number from start to end: "12" is accepted, while "12a" and an empty line are
// refused.
bool readNumber(CovrexTextSource* src, long* value)
{
    std::string text;
    if (!readLine(src, &text) || text.empty())
        return false;
    char* end = nullptr;
    *value = std::strtol(text.c_str(), &end, 10);
    return end && *end == '\0';
}

// Reads back what writeList produces, element by element, and stores it through covrexi_attr_add.
// On -1 the value may already hold a partly filled list, so it is usable only after a result of 0.
int readList(covrexT db, CovrexTextSource* src, int kind, covrexAttrValueT* v)
{
    long count = 0;
    if (!readNumber(src, &count) || count < 0 || count > INT32_MAX)
        return -1;
    // Each element takes at least two lines: a count beyond what is left is false.
    if (int64_t left = src->remaining ? src->remaining(src->ctx) : -1; left >= 0 && count > left / 2)
        return -1;
    // The list object exists before its elements are read, because the adds below need it as their
    // target.
    covrexAttrListObject* list =
        newListObject(db, kind == COVREX_ATTR_KEYED_LIST ? COVREX_ATTR_LIST_KEYED : COVREX_ATTR_LIST_INDEXED);
    v->type = kind;
    v->u.list = list;
    for (long i = 0; i < count; ++i) {
        if (kind == COVREX_ATTR_KEYED_LIST) {
            covrexAttrValueT element{};
            if (covrexi_read_attr_value_text(db, src, &element) != 0)
                return -1;
            std::string key;
            const char* k = covrexi_read_quoted_text(db, src);
            if (!k)
                return -1;
            key = k;
            if (covrexi_attr_add(db, list, -1, key.c_str(), &element) != 0)
                return -1;
            continue;
        }
        // Each element of an indexed list starts with a line holding -5, which catches a reader
        // that has lost its place in the text.
        long marker = 0;
        std::string head;
        if (!readNumber(src, &marker) || marker != -5 || !readLine(src, &head))
            return -1;
        // "index count" (a whole block); a lone index is the one-value form written before.
        char* end = nullptr;
        // From "3 2" this takes index 3 and leaves end at the space; the next number, 2, is the
        // attribute count. A line that does not begin with a number, or a negative index, is
        // refused.
        long index = std::strtol(head.c_str(), &end, 10);
        if (end == head.c_str() || index < 0 || index > INT32_MAX)
            return -1;
        while (*end == ' ')
            ++end;
        // A lone index is followed by a single value. The NULL key makes covrexi_attr_add store it
        // under the index text, "3" for index 3.
        if (*end == '\0') {
            covrexAttrValueT element{};
            if (covrexi_read_attr_value_text(db, src, &element) != 0 ||
                covrexi_attr_add(db, list, static_cast<int>(index), nullptr, &element) != 0)
                return -1;
            continue;
        }
        char* rest = nullptr;
        long n = std::strtol(end, &rest, 10);
        // At least one digit must follow and nothing after it, so "3 x" and "3 2 1" both fail.
        if (rest == end || *rest != '\0' || n < 0 || n > INT32_MAX)
            return -1;
        // The same bound as for the outer count, since an attribute takes a value and a key line:
        // with 9 left, a count of 5 is refused and 4 passes. A source that cannot tell what is
        // left skips the test.
        if (int64_t left = src->remaining ? src->remaining(src->ctx) : -1; left >= 0 && n > left / 2)
            return -1;
        for (long k = 0; k < n; ++k) {
            covrexAttrValueT element{};
            std::string key;
            // An element's own value has no key: an empty key line.
            if (covrexi_read_attr_value_text(db, src, &element) != 0 || !readLine(src, &key) ||
                covrexi_attr_add(db, list, static_cast<int>(index), key.empty() ? nullptr : key.c_str(),
                                 &element) != 0)
                return -1;
        }
    }
    return 0;
}

}  // namespace

int covrexi_attr_write_list_text(covrexT db, dstr* out, const covrexAttrValueT* value)
{
    return writeList(db, out, value);
}

int covrexi_attr_read_list_text(covrexT db, CovrexTextSource* src, int kind, covrexAttrValueT* value)
{
    return readList(db, src, kind, value);
}

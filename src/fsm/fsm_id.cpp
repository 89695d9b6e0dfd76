// Object identifiers and the connection key.
#include "fsm/fsm_id.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "fsm/fsm_arena.h"
#include "fsm/fsm_core.h"
#include "fsm/fsm_dbg.h"
#include "fsm/fsm_gaplist.h"
#include "fsm/fsm_host.h"
#include "fsm/fsm_module.h"
#include "fsm/fsm_number.h"
#include "fsm/fsm_pageview.h"
#include "fsm/fsm_tcllist.h"
#include "fsm/fsm_trap.h"
#include "fsm/fsm_txtbuf.h"

namespace {

// Turns words into object ids and ids back into text, orders and hashes them, and drops them from
// the selection and highlight lists. Parsing looks states and connections up in the module's
// tables and leaves its error text in the core's result buffer. An attribute id wraps the id of
// its owner, so parsing, printing, comparing and hashing each handle the outer part and then run
// again on the inner one. Ids point at live objects, so an object's ids have to be forgotten
// before it is freed.
struct TypeRow {
    const char* name;
    int32_t code;
    bool loadable;
};
// A row's index must equal its code, which IdSetType checks as it walks. The two last rows are
// exempt because they are further names for code 2, so a new type belongs before them at its own
// index.
constexpr TypeRow type_rows[] = {
    {"", 0, false},        {"pin", 1, false},    {"segm", 2, false},      {"segm1io", 3, false},
    {"segm0io", 4, false}, {"state", 5, true},   {"connection", 6, true}, {"symbol", 7, true},
    {"attr", 8, false},    {"segm1h", 2, false}, {"segm0h", 2, false},
};

// Addresses are compared as integers because < on pointers to unrelated objects has no specified
// result. The resulting order holds within one run of the program, not from one run to the next.
uintptr_t ident(const void* p) { return reinterpret_cast<uintptr_t>(p); }

int cmp_ptr(const void* a, const void* b)
{
    if (ident(a) < ident(b))
        return -1;
    return ident(a) > ident(b) ? 1 : 0;
}

const char* net_name(const void* net)
{
    return net != nullptr ? static_cast<const Net*>(net)->name : nullptr;
}

// Compare of the object part of an id of a given type.
int compare_object(int32_t type, const ID* a, const ID* b)
{
    switch (type) {
    case id_Pin: {
        const int c = cmp_ptr(a->obj, b->obj);
        return c != 0 ? c : a->index - b->index;
    }
    case id_Segm:
    case id_Segm1io:
    case id_Segm0io: {
        int c = cmp_ptr(a->obj, b->obj);
        if (c == 0)
            c = a->index - b->index;
        if (c == 0)
            c = cmp_ptr(a->obj2, b->obj2);
        if (c == 0)
            c = a->index2 - b->index2;
        return c;
    }
    case id_State:
    case id_Symbol: return cmp_ptr(a->obj, b->obj);
    // Names are compared by address, not by text, so two Net records that share one name string
    // count as the same connection. hash_object uses the same address, which keeps equal ids at
    // equal hashes.
    case id_Connection: return cmp_ptr(net_name(a->obj), net_name(b->obj));
    default: return 0;
    }
}

// Mixes exactly the fields that compare_object looks at for the type. If one of the two functions
// gains a field, the other has to follow, or equal ids could hash differently.
uint32_t hash_object(int32_t type, const ID* id)
{
    const uint32_t t = static_cast<uint32_t>(type) << 28;
    const auto o = static_cast<uint32_t>(ident(id->obj));
    switch (type) {
    case id_Pin: return t ^ ((static_cast<uint32_t>(id->index) + o) ^ 0xFFFFFFF0u);
    case id_Segm:
    case id_Segm1io:
    case id_Segm0io:
        return (static_cast<uint32_t>(id->index2) + static_cast<uint32_t>(ident(id->obj2))) ^
               (static_cast<uint32_t>(id->index) + o) ^ t;
    case id_State:
    case id_Symbol: return t ^ o;
    case id_Connection: return t ^ static_cast<uint32_t>(ident(net_name(id->obj)));
    default: return t;
    }
}

// Carries over only type, object and index; obj2 and index2 stay zero, so a segment could not be
// wrapped without loss.
ID inner_of(const ID* id)
{
    ID in{};
    in.type = id->innerType;
    in.obj = id->obj;
    in.index = id->index;
    return in;
}

// Attribute text entries of a list as "-attr name value" elements.

bool directed(const Module* module) { return ModuleSettings(module)->directed != 0; }

// A missing label matches only a missing label; it differs from an empty one.
bool same_label(const char* a, const char* b)
{
    if (a == nullptr || b == nullptr)
        return a == b;
    return std::strcmp(a, b) == 0;
}

// Whether the net joins source and target (in either order when undirected) with the label.
bool net_matches(const Net* n, const char* source, const char* target, const char* label, bool dir)
{
    const Comp* s = ConnSourceState(n);
    const Comp* t = ConnTargetState(n);
    if (s == nullptr || t == nullptr || !same_label(n->dupLabel, label))
        return false;
    if (std::strcmp(s->name, source) == 0 && std::strcmp(t->name, target) == 0)
        return true;
    return !dir && std::strcmp(s->name, target) == 0 && std::strcmp(t->name, source) == 0;
}

bool parse_words(Module* module, ID* id, int argc, const char** words, bool lenient);

// Forgetting an object also drops what depends on it: a state takes its pins and the segments
// touching it along, a pin id takes the segments that name its object at either end. Attribute
// entries are judged by their owner as well, so "attr x state S1" goes when S1 does.
bool remove_matching(Module* module, GapList* list, const ID* id)
{
    bool removed = false;
    // i moves on only past a kept entry, because a removal shifts the next one into its place.
    for (int i = 0; i < list->count;) {
        auto* node = static_cast<IdNode*>(GapListGet(list, i));
        const ID* e = &node->id;
        bool drop = false;
        auto test = [&](const ID* entry) {
            if (IdEqual(entry, id))
                return true;
            if (id->type == id_State && (entry->type == id_Pin || entry->type == id_State) &&
                entry->obj == id->obj)
                return true;
            // This range test relies on the three segment types having consecutive codes.
            if ((id->type == id_Pin || id->type == id_State) && entry->type >= id_Segm &&
                entry->type <= id_Segm0io && (entry->obj == id->obj || entry->obj2 == id->obj))
                return true;
            return false;
        };
        if (test(e))
            drop = true;
        else if (e->type == id_Attr) {
            const ID in = inner_of(e);
            drop = test(&in);
        }
        if (!drop) {
            ++i;
            continue;
        }
        // The selected flag belongs to the object itself, so it is cleared only for an exact
        // match, not when a dependent entry goes. It is written through the entry's pointer, so
        // the object must still exist.
        if (IdEqual(e, id)) {
            if (e->type == id_State)
                static_cast<Comp*>(e->obj)->flags &= ~comp_Selected;
            if (e->type == id_Connection)
                static_cast<Net*>(e->obj)->flags &= ~net_Selected;
        }
        GapListRemove(list, i);
        FsmMemFree(node);
        removed = true;
    }
    (void)module;
    return removed;
}

}  // namespace

void ConnectionKey(const char* source, const char* target, const char* dupLabel, bool dir, char* out)
{
    const char* first = source;
    const char* second = target;
    // Without direction the names are put in order, so B to A and A to B both give the key of A,
    // B.
    if (!dir && std::strcmp(source, target) > 0) {
        first = target;
        second = source;
    }
    FsmTxtBuf joined;
    // The separator keeps the name pairs "ab", "c" and "a", "bc" from joining into the same text.
    FsmTxtBufAppend(&joined, first, "\x7f", second, nullptr);
    if (dupLabel != nullptr)
        FsmTxtBufAppend(&joined, "\x7f_", dupLabel, nullptr);
    // out must have room for 16 bytes; the decimal form of a 32-bit hash needs at most ten digits
    // and the terminator.
    std::snprintf(out, 16, "%u", FsmTxtHash(FsmTxtBufText(&joined)));
}

// The key is only a hash, so a table hit is confirmed by net_matches before it is returned. The
// walk ends at the first name that is not in the table, which means key#3 is reached only while
// key and key#2 are both present.
Net* ConnectionFind(Module* module, const char* source, const char* target, const char* dupLabel)
{
    char key[16];
    const bool dir = directed(module);
    ConnectionKey(source, target, dupLabel, dir, key);
    // A connection whose key another connection already held is named key#2, key#3 ...
    char name[32];
    std::snprintf(name, sizeof name, "%s", key);
    for (int n = 2;; ++n) {
        void* v = nullptr;
        if (!StrHashLookup(&module->connections, name, &v))
            return nullptr;
        auto* net = static_cast<Net*>(v);
        if (net_matches(net, source, target, dupLabel, dir))
            return net;
        std::snprintf(name, sizeof name, "%s#%d", key, n);
    }
}

// Changes only the type of the id. With loadable set, words such as "pin" or "attr" are refused
// like unknown ones. A failure leaves id_None and, if result is given, a message there.
bool IdSetType(ID* id, const char* word, bool loadable, FsmTxtBuf* result)
{
    for (std::size_t i = 0; i < sizeof type_rows / sizeof type_rows[0]; ++i) {
        const TypeRow& r = type_rows[i];
        if (r.code != static_cast<int32_t>(i) && r.code != id_Segm)
            FsmLog_fatal("ID::set_type(): internal tab error");
        // Row 0 is the empty name of id_None and is skipped, so an empty word is an error and not
        // a valid type.
        if (i == 0 || std::strcmp(r.name, word) != 0)
            continue;
        if (loadable && !r.loadable)
            continue;
        id->type = r.code;
        return true;
    }
    id->type = id_None;
    if (result != nullptr)
        FsmTxtBufSetElements(result, "unknown object type \"", word, "\", must be one of: state connection",
                             nullptr);
    return false;
}

namespace {

bool parse_words(Module* module, ID* id, int argc, const char** words, bool lenient)
{
    FsmCore* core = module->core;
    FsmTxtBuf* result = &core->result;
    *id = ID{};
    if (argc < 2) {
        FsmTxtBufSetElements(result, "bad object id: ", nullptr);
        return false;
    }
    // The lenient form skips two leading words when the first is not a type. "cmd -x 10 state S1"
    // has argc 5; the command is copied over "10" and the view moves on by two, leaving "cmd state
    // S1" with argc 3. At least four words are needed so that a type can follow.
    if (!IdSetType(id, words[1], false, result)) {
        if (!lenient || argc < 4)
            return false;
        FsmTxtBufReset(result);
        words[2] = words[0];
        words += 2;
        argc -= 2;
        if (!IdSetType(id, words[1], false, result))
            return false;
    }
    switch (id->type) {
    case id_State: {
        if (!checkArgCount(core, argc, words, 2, -1, "state name"))
            return false;
        void* v = nullptr;
        if (StrHashLookup(&module->states, words[2], &v)) {
            id->obj = v;
            return true;
        }
        break;
    }
    case id_Connection: {
        if (!checkArgCount(core, argc, words, 3, 4, "connection start_state end_state ? duplicate_no ?"))
            return false;
        // Both states are checked before the lookup, so the message can name the one that is
        // missing.
        for (int k = 2; k <= 3; ++k) {
            void* v = nullptr;
            if (!StrHashLookup(&module->states, words[k], &v)) {
                FsmTxtBufSetElements(result, "Can't find state ", words[k], nullptr);
                return false;
            }
        }
        const char* label = nullptr;
        if (argc == 5) {
            // An empty label is refused because same_label tells it apart from no label at all.
            if (*words[4] == 0) {
                FsmTxtBufSet(result, "duplicate_no can't be empty string");
                return false;
            }
            label = words[4];
        }
        if (Net* n = ConnectionFind(module, words[2], words[3], label)) {
            id->obj = n;
            return true;
        }
        break;
    }
    case id_Attr: {
        if (!checkArgCount(core, argc, words, 4, -1, "attr name <obj>"))
            return false;
        ID inner{};
        // The inner id starts two words on, so the attribute name fills the slot where the command
        // usually stands. "cmd attr @name state S1" is read again as "@name state S1" with argc 3,
        // never leniently.
        if (!parse_words(module, &inner, argc - 2, words + 2, false)) {
            // The inner message sits in the same buffer that is about to be rewritten, so it is
            // copied out first.
            FsmTxtBuf nested;
            FsmTxtBufInitCopy(&nested, result);
            FsmTxtBufSetElements(result, words[0], " ", words[1], ": ", FsmTxtBufText(&nested), nullptr);
            *id = ID{};
            return false;
        }
        if (inner.type != id_Pin && inner.type != id_State && inner.type != id_Connection) {
            FsmTxtBufSetElements(result, "Attribute on ", words[3], " not supported", nullptr);
            *id = ID{};
            return false;
        }
        id->type = id_Attr;
        id->innerType = inner.type;
        id->obj = inner.obj;
        id->index = inner.index;
        // The words may be freed as soon as parsing ends, as IdParseText does, so the name is
        // copied and lives as long as the current arena.
        id->attrName = StrArenaDup(StrArenaCurrent(), words[2]);
        return true;
    }
    default: break;
    }
    // Reached by names that were not found and also by types without a case above, such as pin or
    // symbol. The id is reset so that no half-filled one is left behind.
    FsmTxtBufSetElements(result, "Cannot find ", words[1], nullptr);
    for (int i = 2; i < argc; ++i)
        FsmTxtBufAppend(result, " ", words[i], nullptr);
    id->type = id_None;
    id->obj = nullptr;
    return false;
}

}  // namespace

bool IdParseWords(Module* module, ID* id, int argc, const char** words, bool lenient)
{
    // The lenient form rewrites the words; work on a copy of the pointer array.
    const char* stack[16];
    const char** copy = argc <= 16 ? stack : static_cast<const char**>(FsmMemAlloc(sizeof(char*) * argc));
    for (int i = 0; i < argc; ++i)
        copy[i] = words[i];
    const bool ok = parse_words(module, id, argc, copy, lenient);
    if (copy != stack)
        FsmMemFree(copy);
    return ok;
}

bool IdParseText(Module* module, ID* id, const char* command, const char* text, bool lenient)
{
    int n = 0;
    char** words = FsmListSplit(text, &n);
    if (words == nullptr || n < 2) {
        if (words != nullptr)
            FsmListSplitFree(words);
        FsmTxtBufSetElements(&module->core->result, "bad object id: ", text, nullptr);
        *id = ID{};
        return false;
    }
    // parse_words expects the type at index 1, so the command is put in front: "state S1" becomes
    // command, "state", "S1".
    const char** all = static_cast<const char**>(FsmMemAlloc(sizeof(char*) * (n + 1)));
    all[0] = command;
    for (int i = 0; i < n; ++i)
        all[i + 1] = words[i];
    const bool ok = parse_words(module, id, n + 1, all, lenient);
    FsmMemFree(all);
    FsmListSplitFree(words);
    return ok;
}

// Returns true in every case; a type without a text form simply adds nothing to out. An attribute
// id writes its own name and then calls itself for the owner.
bool IdText(Module* module, const ID* id, bool longForm, bool positions, FsmTxtBuf* out)
{
    const PropertyBlock* s = ModuleSettings(module);
    if ((s->debugWords[dbg_group_draw] & dbg_printlongfm) != 0)
        longForm = true;
    switch (id->type) {
    case id_State: {
        const auto* c = static_cast<const Comp*>(id->obj);
        FsmTxtBufAppendElement(out, "state", c->name, nullptr);
        if (longForm)
            IdAttrElements(out, c->attrs);
        // The position is added only for a state on a page that exists and has been generated.
        if (positions && c->pageNumber != 0 && ModulePageCount(module) > 0) {
            const PageView* v = ModulePage(module, c->pageNumber);
            if (v != nullptr && PageViewGenerated(v)) {
                char text[64];
                std::snprintf(text, sizeof text, " -x %ld -y %ld", static_cast<long>(c->x),
                              static_cast<long>(c->y));
                FsmTxtBufAppend(out, text, nullptr);
            }
        }
        return true;
    }
    case id_Connection: {
        const auto* n = static_cast<const Net*>(id->obj);
        const Comp* src = ConnSourceState(n);
        const Comp* dst = ConnTargetState(n);
        // A missing end is written as an empty element, so the words after it keep their places.
        FsmTxtBufAppendElement(out, "connection", src != nullptr ? src->name : "",
                               dst != nullptr ? dst->name : "", nullptr);
        if (s->enableduplicateconnection != 0 && n->dupLabel != nullptr)
            FsmTxtBufAppendElement(out, n->dupLabel, nullptr);
        if (longForm)
            IdAttrElements(out, n->attrs);
        return true;
    }
    case id_Attr: {
        FsmTxtBufAppendElement(out, "attr", id->attrName != nullptr ? id->attrName : "", nullptr);
        FsmTxtBufAppend(out, " ", nullptr);
        const ID in = inner_of(id);
        return IdText(module, &in, longForm, positions, out);
    }
    default: return true;
    }
}

void IdListText(Module* module, const GapList* list, bool longForm)
{
    FsmTxtBuf* result = &module->core->result;
    FsmTxtBufReset(result);
    for (int i = 0; i < list->count; ++i) {
        const auto* node = static_cast<const IdNode*>(GapListGet(list, i));
        // Each id is built in a buffer of its own so that its several words become one element of
        // the result. Ids without text are left out.
        FsmTxtBuf one;
        IdText(module, &node->id, longForm, false, &one);
        if (FsmTxtBufLength(&one) > 0)
            FsmTxtBufAppendElement(result, FsmTxtBufText(&one), nullptr);
    }
}

// Orders by type first, then by the object; attribute ids go by their owner and then by name, with
// a null name equal to an empty one.
int IdCompare(const ID* a, const ID* b)
{
    if (a->type != b->type)
        return a->type - b->type;
    if (a->type == id_Attr) {
        const ID ia = inner_of(a), ib = inner_of(b);
        const int c = IdCompare(&ia, &ib);
        if (c != 0)
            return c;
        return std::strcmp(a->attrName != nullptr ? a->attrName : "",
                           b->attrName != nullptr ? b->attrName : "");
    }
    return compare_object(a->type, a, b);
}

// The same object with another color or width counts as a different entry.
bool IdNodeEqual(const IdNode* a, const IdNode* b)
{
    return IdEqual(&a->id, &b->id) && a->color == b->color && a->width == b->width;
}

uint32_t IdHash(const ID* id)
{
    if (id->type == id_Attr) {
        const ID in = inner_of(id);
        // Only the length of the name enters the hash. Equal names still hash alike, but names of
        // equal length on one object collide, so a lookup needs IdCompare to tell them apart.
        const auto len = static_cast<uint32_t>(id->attrName != nullptr ? std::strlen(id->attrName) : 0);
        return len ^ IdHash(&in) ^ (static_cast<uint32_t>(id_Attr) << 28);
    }
    return hash_object(id->type, id);
}

// Must run while the object is alive, since the matching reads its fields. The selection notice is
// posted only if an entry really went; changes to the highlights post nothing.
void IdForget(Module* module, const ID* id)
{
    if (remove_matching(module, &module->selection, id))
        FsmCorePostSelection(module->core);
    remove_matching(module, &module->highlights, id);
}

void IdAttrElements(FsmTxtBuf* out, List attrs)
{
    for (int i = 0; i < ListCount(attrs); ++i) {
        const char* e = static_cast<const char*>(ListPtrs(attrs)[i]);
        const char* eq = std::strchr(e, '=');
        // An entry without '=' has no value to split off, so it is written whole with "?" as its
        // name.
        if (eq == nullptr) {
            FsmTxtBufAppendElement(out, "-attr", "?", e, nullptr);
            continue;
        }
        // The name ends at the first '=' or '(', the value starts after the first '='. "a(2)=f(x)"
        // gives the name "a" and the value "f(x)". The cut at 256 leaves the last byte of the
        // buffer for the terminator.
        std::size_t n = std::strcspn(e, "=(");
        if (n > 256)
            n = 256;
        char name[257];
        std::memcpy(name, e, n);
        name[n] = 0;
        FsmTxtBufAppendElement(out, "-attr", name, eq + 1, nullptr);
    }
}

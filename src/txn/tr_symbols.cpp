// Predicates, walks, lookups and attribute name lists over transaction symbols.
#include "txn/tr_symbols.h"

#include <cstring>
#include <string>
#include <vector>

#include "txn/tr_streams.h"
#include "types/cmd_tokens.h"
#include "types/tr_types.h"
#include "types/type_desc.h"
#include "types/zvx_alloc.h"
#include "zvx/reader/zvx_api.h"
#include "zvx/reader/zvx_load_helpers.h"
#include "zvx/reader/zvx_lookup.h"
#include "zvx/reader/zvx_symbol.h"
#include "zvx/reader/zvx_trprop.h"

namespace {

// Classifies transaction symbols by symbol class, symbol kind and type kind, finds the streams,
// regions and fibers around a symbol, and builds lists of attribute names. For the lists,
// firstFiber reduces a stream or array to the one fiber whose attributes are read. A name list
// owns two string arrays, plain and marked; the building functions gather borrowed pointers, copy
// them at the end, and leave the result to be released with trAttrNamesFree.
// trSymbolHelpersRegister installs the predicates and the owner lookup in the reader's table.
constexpr int kStream = 1605;
constexpr int kStreamArray = 1616;

const type_desc* typeOf(ZvxObj* sym) { return sym ? ObjGetTypeDesc(sym) : nullptr; }

bool isSignal(ZvxObj* sym) { return sym && sym->cls == ZVX_CLASS_COMPOUND_SIGNAL; }

int typeKind(ZvxObj* sym)
{
    const type_desc* t = typeOf(sym);
    return t ? t->kind : -1;
}

bool streamKind(ZvxObj* sym) { return sym && (sym->kind == kStream || sym->kind == kStreamArray); }

// Returns the result of the last callback; no result stops the walk. Fibers are not descended
// into, so those nested in a fiber met here are not visited. The called flag tells a branch
// without fibers from a callback that returned 0: if the first stream's fiber gave 3 and the
// second stream is empty, the result stays 3.
int forEachFiber(ZvxObj* sym, int (*fn)(ZvxObj*, void*), void* user, int depth, bool* called)
{
    int last = 0;
    if (depth > 64)
        return last;
    for (ZvxObj* c = ObjFirstChild(sym); c; c = c->next) {
        const int k = typeKind(c);
        if (k == TD_TR_FIBER) {
            last = fn(c, user);
            *called = true;
        } else if (k == TD_TR_STREAM || k == TD_TR_STREAM_ARRAY) {
            bool inner = false;
            const int r = forEachFiber(c, fn, user, depth + 1, &inner);
            if (inner) {
                last = r;
                *called = true;
            }
        }
    }
    return last;
}

// The enumeration type of the "id" member of a fiber's relation attribute.
const type_desc* relationIdType(ZvxObj* fiber)
{
    if (!trIsFiber(fiber))
        return nullptr;
    for (ZvxObj* c = ObjFirstChild(fiber); c; c = c->next) {
        if (!c->name || std::strcmp(c->name, "relation") != 0)
            continue;
        const type_desc* attr = typeOf(c);
        if (!attr || td_member_count(attr) < 2)
            return nullptr;
        // Member 1 of the attribute type is its value record, and member 0 of that record is the
        // id; the count tests keep both indices in range. The first child named "relation" settles
        // the answer, so a wrong shape gives NULL without looking further.
        const type_desc* value = attr->u.members[1].type;
        if (!value || td_member_count(value) < 1 || !td_kind_is_record_like(value->kind))
            return nullptr;
        const type_desc* id = value->u.members[0].type;
        return id && id->kind == TD_TR_ENUM ? id : nullptr;
    }
    return nullptr;
}

// Makes an owned array of owned strings for trStrArrayFree. No names and a failed allocation both
// give NULL, which is why callers set the count to 0 when the array is NULL.
char** copyNames(const std::vector<const char*>& names)
{
    if (names.empty())
        return nullptr;
    auto** a = static_cast<char**>(zvxAlloc(sizeof(char*) * names.size()));
    if (!a)
        return nullptr;
    for (size_t i = 0; i < names.size(); ++i)
        a[i] = trStrDup(names[i]);
    return a;
}

// Private attributes have another type kind and are left out. The collected pointers are borrowed
// from the symbols, so they must be copied for a lasting list.
void namesOfFiber(ZvxObj* fiber, std::vector<const char*>& plain, std::vector<const char*>& marked)
{
    for (ZvxObj* c = ObjFirstChild(fiber); c; c = c->next) {
        const type_desc* t = typeOf(c);
        if (!t || t->kind != TD_TR_ATTR)
            continue;
        const char* n = c->name ? c->name : "<NULL>";
        (t->sub_flags & 1 ? marked : plain).push_back(n);
    }
}

ZvxObj* firstFiber(ZvxObj* sym)
{
    if (trIsFiber(sym))
        return sym;
    ZvxObj* found = nullptr;
    // The walk cannot be cut short, so the callback sees each fiber and keeps the first.
    trForEachFiber(
        sym,
        [](ZvxObj* f, void* u) {
            auto** out = static_cast<ZvxObj**>(u);
            if (!*out)
                *out = f;
            return 0;
        },
        &found);
    return found;
}

ZvxObj* childNamed(ZvxObj* parent, const char* name)
{
    for (ZvxObj* c = ObjFirstChild(parent); c; c = c->next)
        if (c->name && std::strcmp(c->name, name) == 0)
            return c;
    return nullptr;
}

bool propIsStream(ZvxObj* s) { return trIsStream(s) != 0; }
bool propIsStreamArray(ZvxObj* s) { return trIsStreamArray(s) != 0; }
bool propIsFiber(ZvxObj* s) { return trIsFiber(s) != 0; }
bool propIsSubFiber(ZvxObj* s) { return trIsSubFiber(s) != 0; }

}  // namespace

extern "C" {

int trIsStream(ZvxObj* sym) { return isSignal(sym) && sym->kind == kStream && typeKind(sym) == TD_TR_STREAM; }

int trIsStreamArray(ZvxObj* sym)
{
    return isSignal(sym) && sym->kind == kStreamArray && typeKind(sym) == TD_TR_STREAM_ARRAY;
}

int trIsFiber(ZvxObj* sym) { return isSignal(sym) && streamKind(sym) && typeKind(sym) == TD_TR_FIBER; }

int trIsSubFiber(ZvxObj* sym) { return trIsFiber(sym) && trIsFiber(sym->parent); }

int trIsAttribute(ZvxObj* sym)
{
    return isSignal(sym) && sym->kind == kStream && typeKind(sym) == TD_TR_ATTR;
}

int trIsAttributeOfGroup(ZvxObj* sym, int marked)
{
    if (!trIsAttribute(sym))
        return 0;
    const bool bit = typeOf(sym)->sub_flags & 1;
    return marked ? bit : !bit;
}

int trIsVirtualFunction(ZvxObj* sym)
{
    return sym && sym->cls == ZVX_CLASS_VIRTUAL_EXPR && sym->kind == 2002;
}

int trStreamIsTrKind(ZvxObj* sym)
{
    ZvxObj* s = trNearestStream(sym);
    return s && ObjIsTrKind(s->subKind);
}

// A fiber directly inside another fiber counts as the owner: an attribute of such a nested fiber
// gives that fiber, an attribute of a top fiber gives the stream. A symbol without type ends the
// search, whereas trNearestStream climbs past it.
ZvxObj* trFindOwningStream(ZvxObj* sym)
{
    for (ZvxObj* s = sym; s; s = s->parent) {
        const type_desc* t = typeOf(s);
        if (!t)
            return nullptr;
        if (t->kind == TD_TR_STREAM)
            return s;
        if (t->kind == TD_TR_FIBER && typeKind(s->parent) == TD_TR_FIBER)
            return s;
    }
    return nullptr;
}

ZvxObj* trNearestStream(ZvxObj* sym)
{
    for (ZvxObj* s = sym; s; s = s->parent)
        if (typeKind(s) == TD_TR_STREAM)
            return s;
    return nullptr;
}

ZvxObj* trLastStreamOfRun(ZvxObj* sym)
{
    if (!sym)
        return nullptr;
    ZvxObj* last = sym;
    while (last->next && streamKind(last->next))
        last = last->next;
    // The run is followed by symbol kind, which fibers and attributes share with streams, so the
    // type kind of the last symbol is checked too; a run ending in a fiber gives NULL.
    const int k = typeKind(last);
    return k == TD_TR_STREAM || k == TD_TR_STREAM_ARRAY ? last : nullptr;
}

ZvxObj* trNearestRegion(ZvxObj* sym)
{
    for (ZvxObj* s = sym; s; s = s->parent)
        if (s->cls & ZVX_CLASSES_REGION)
            return s;
    return nullptr;
}

int trAttrAncestorFlag(ZvxObj* sym)
{
    for (ZvxObj* s = sym; s && (s->cls & ZVX_CLASSES_PORT); s = s->parent)
        if (typeKind(s) == TD_TR_ATTR)
            return 4;
    return 0;
}

// Counts from the type alone: an array of 3 streams with 2 fibers each gives 3 * 2 = 6. A fiber
// counts 1 and its members are not inspected, so nested fibers add nothing.
int32_t trFiberCount(const type_desc* type)
{
    if (!type)
        return 0;
    if (type->kind == TD_TR_FIBER)
        return 1;
    if (type->kind != TD_TR_STREAM && type->kind != TD_TR_STREAM_ARRAY)
        return 0;
    int32_t n = 0;
    for (uint32_t i = 0; i < td_member_count(type); ++i)
        n += trFiberCount(type->u.members[i].type);
    return n;
}

// Each index is a 0-based child position one level further down: {1, 0} picks the second child,
// then its first child. Bounds come from the type's member count; a symbol with fewer children
// than members runs out in the inner loop and gives NULL. With count 0 the symbol itself is
// returned.
ZvxObj* trElementByIndices(ZvxObj* sym, int32_t count, const int32_t* indices)
{
    ZvxObj* at = sym;
    for (int32_t level = 0; at && level < count; ++level) {
        const type_desc* t = typeOf(at);
        const int32_t n = t ? static_cast<int32_t>(td_member_count(t)) : 0;
        if (!indices || indices[level] < 0 || indices[level] >= n)
            return nullptr;
        ZvxObj* c = ObjFirstChild(at);
        for (int32_t i = 0; c && i < indices[level]; ++i)
            c = c->next;
        at = c;
    }
    return at;
}

void trPropagateSubkind(ZvxObj* sym)
{
    if (!streamKind(sym))
        return;
    // The work list replaces recursion, so deep nesting does not use up the call stack.
    // Descendants of whatever kind get the starting symbol's value.
    std::vector<ZvxObj*> work{sym};
    while (!work.empty()) {
        ZvxObj* s = work.back();
        work.pop_back();
        for (ZvxObj* c = ObjFirstChild(s); c; c = c->next) {
            c->subKind = sym->subKind;
            work.push_back(c);
        }
    }
}

// Given a fiber, the walk starts at its children and does not call fn for the fiber itself. A
// result of 0 can also mean that no fiber was found.
int trForEachFiber(ZvxObj* sym, int (*fn)(ZvxObj* fiber, void* user), void* user)
{
    const int k = typeKind(sym);
    if (!fn || (k != TD_TR_FIBER && k != TD_TR_STREAM && k != TD_TR_STREAM_ARRAY))
        return 0;
    bool called = false;
    return forEachFiber(sym, fn, user, 0, &called);
}

const char* trFiberRelationName(ZvxObj* fiber, int32_t id)
{
    const type_desc* e = relationIdType(fiber);
    const auto* pairs = e ? static_cast<const td_pair*>(e->u.p) : nullptr;
    for (int32_t i = 0; pairs && i < e->right.i; ++i)
        if (pairs[i].value == id)
            return pairs[i].name;
    return nullptr;
}

int32_t trFiberRelationId(ZvxObj* fiber, const char* name)
{
    const type_desc* e = relationIdType(fiber);
    const auto* pairs = e ? static_cast<const td_pair*>(e->u.p) : nullptr;
    for (int32_t i = 0; pairs && name && i < e->right.i; ++i)
        if (pairs[i].name && std::strcmp(pairs[i].name, name) == 0)
            return static_cast<int32_t>(pairs[i].value);
    // A pair can have the value 0 too, so this result alone does not tell whether the name exists.
    return 0;
}

ZvxObj* trFindByPathOrRootChild(const char* path, ZvxObj* context)
{
    if (!path)
        return nullptr;
    if (ZvxObj* s = zvxFindByPath(path, nullptr, nullptr))
        return s;
    if (context) {
        if (ZvxObj* s = zvxFindByPath(path, context, nullptr))
            return s;
        if (context->kind == 1000)
            return childNamed(context, path);
    }
    return nullptr;
}

// When the full path is unknown, resolves the part before the last element by the same rule and
// looks for the leaf below it. If the leaf is missing, the symbol found for the head is returned:
// with "top/s" known and no child "x", "top/s/x" gives s. A caller that needs an exact hit must
// check the result's name.
ZvxObj* trFindByPathOrChild(const char* path)
{
    if (!path)
        return nullptr;
    if (ZvxObj* s = zvxFindByPath(path, nullptr, nullptr))
        return s;
    std::string copy = path;
    const char* tail = path_last_element(copy.c_str());
    if (!tail || tail == copy.c_str())
        return nullptr;
    const size_t at = static_cast<size_t>(tail - copy.c_str());
    std::string head = copy.substr(0, at);
    const std::string leaf = copy.substr(at);
    // Dropping the separators shortens the path for each recursion; an empty head, as from "/x",
    // ends it with NULL.
    while (!head.empty() && head.back() == '/')
        head.pop_back();
    if (head.empty())
        return nullptr;
    ZvxObj* h = trFindByPathOrChild(head.c_str());
    if (!h)
        return nullptr;
    ZvxObj* c = childNamed(h, leaf.c_str());
    return c ? c : h;
}

char* trStrDup(const char* text) { return text ? zvxStrdup(text) : nullptr; }

// The count must be the one the array was built with. Clearing the caller's pointer makes a second
// call do nothing.
void trStrArrayFree(int32_t count, char*** array)
{
    if (!array || !*array)
        return;
    for (int32_t i = 0; i < count; ++i)
        zvxFree((*array)[i]);
    zvxFree(*array);
    *array = nullptr;
}

TrAttrNameList* trAttrNamesNew()
{
    void* p = zvxAlloc(sizeof(TrAttrNameList));
    // Zeroed counts and pointers make a fresh list a valid empty one, which the builders return
    // when there is nothing to list.
    if (p)
        std::memset(p, 0, sizeof(TrAttrNameList));
    return static_cast<TrAttrNameList*>(p);
}

void trAttrNamesFree(TrAttrNameList** list)
{
    if (!list || !*list)
        return;
    trStrArrayFree((*list)->plainCount, &(*list)->plain);
    trStrArrayFree((*list)->markedCount, &(*list)->marked);
    zvxFree(*list);
    *list = nullptr;
}

TrAttrNameList* trAttrNamesOfFiber(ZvxObj* sym)
{
    TrAttrNameList* l = trAttrNamesNew();
    ZvxObj* f = firstFiber(sym);
    if (!l || !f)
        return l;
    std::vector<const char*> plain, marked;
    namesOfFiber(f, plain, marked);
    l->plain = copyNames(plain);
    l->plainCount = l->plain ? static_cast<int32_t>(plain.size()) : 0;
    l->marked = copyNames(marked);
    l->markedCount = l->marked ? static_cast<int32_t>(marked.size()) : 0;
    return l;
}

// Regroups as well as sorts: names found in order become plain, in that order; the others become
// marked, old plain names first. With order {c, a}, plain {a, b} and marked {c}, the result is
// plain {c, a} and marked {b}. The input is only read.
TrAttrNameList* trAttrNamesOrdered(int32_t orderCount, const char* const* order, const TrAttrNameList* lists)
{
    TrAttrNameList* l = trAttrNamesNew();
    if (!l || !lists)
        return l;
    std::vector<const char*> all;
    for (int32_t i = 0; i < lists->plainCount; ++i)
        all.push_back(lists->plain[i]);
    for (int32_t i = 0; i < lists->markedCount; ++i)
        all.push_back(lists->marked[i]);
    auto inOrder = [&](const char* n) {
        for (int32_t i = 0; i < orderCount; ++i)
            if (order && order[i] && n && std::strcmp(order[i], n) == 0)
                return i;
        return -1;
    };
    std::vector<const char*> first, rest;
    for (const char* n : all)
        (inOrder(n) >= 0 ? first : rest).push_back(n);
    std::vector<const char*> sorted;
    for (int32_t i = 0; i < orderCount; ++i)
        for (const char* n : first)
            if (order && order[i] && n && std::strcmp(order[i], n) == 0) {
                sorted.push_back(n);
                // One match per order entry: a name held twice in the input appears once for that
                // entry, and its second copy lands in neither group.
                break;
            }
    l->plain = copyNames(sorted);
    l->plainCount = l->plain ? static_cast<int32_t>(sorted.size()) : 0;
    l->marked = copyNames(rest);
    l->markedCount = l->marked ? static_cast<int32_t>(rest.size()) : 0;
    return l;
}

// Old names keep their group and position; names new to both groups are appended to the group the
// fiber gives them. With old plain {a}, marked {b} and fiber plain {b, c}, the result is plain {a,
// c} and marked {b}. The old list remains the caller's to free.
TrAttrNameList* trAttrNamesMerge(ZvxObj* sym, const TrAttrNameList* old)
{
    TrAttrNameList* l = trAttrNamesNew();
    if (!l)
        return l;
    std::vector<const char*> plain, marked, fp, fm;
    if (old) {
        for (int32_t i = 0; i < old->plainCount; ++i)
            plain.push_back(old->plain[i]);
        for (int32_t i = 0; i < old->markedCount; ++i)
            marked.push_back(old->marked[i]);
    }
    if (ZvxObj* f = firstFiber(sym))
        namesOfFiber(f, fp, fm);
    // Looks at the vectors as they grow, so a name repeated within the fiber is added once.
    auto known = [&](const char* n) {
        for (const char* p : plain)
            if (p && std::strcmp(p, n) == 0)
                return true;
        for (const char* m : marked)
            if (m && std::strcmp(m, n) == 0)
                return true;
        return false;
    };
    for (const char* n : fp)
        if (!known(n))
            plain.push_back(n);
    for (const char* n : fm)
        if (!known(n))
            marked.push_back(n);
    l->plain = copyNames(plain);
    l->plainCount = l->plain ? static_cast<int32_t>(plain.size()) : 0;
    l->marked = copyNames(marked);
    l->markedCount = l->marked ? static_cast<int32_t>(marked.size()) : 0;
    return l;
}

TrAttrNameList* trAttrNamesCopy(const TrAttrNameList* list)
{
    if (!list)
        return nullptr;
    TrAttrNameList* l = trAttrNamesNew();
    if (!l)
        return l;
    std::vector<const char*> plain(list->plain, list->plain + list->plainCount);
    std::vector<const char*> marked(list->marked, list->marked + list->markedCount);
    l->plain = copyNames(plain);
    l->plainCount = l->plain ? list->plainCount : 0;
    l->marked = copyNames(marked);
    l->markedCount = l->marked ? list->markedCount : 0;
    return l;
}

int32_t trAttrNamesIndex(const TrAttrNameList* list, int first, const char* name)
{
    if (!list || !name)
        return -1;
    char** a = first ? list->plain : list->marked;
    const int32_t n = first ? list->plainCount : list->markedCount;
    for (int32_t i = 0; i < n; ++i)
        if (a[i] && std::strcmp(a[i], name) == 0)
            return i;
    return -1;
}

// The string stays the list's own, valid until the list is freed or trAttrNamesSet replaces its
// group.
const char* trAttrNamesAt(const TrAttrNameList* list, int first, int32_t index)
{
    if (!list || index < 0 || index >= trAttrNamesCount(list, first))
        return nullptr;
    return first ? list->plain[index] : list->marked[index];
}

int32_t trAttrNamesCount(const TrAttrNameList* list, int first)
{
    return !list ? 0 : first ? list->plainCount : list->markedCount;
}

// Takes over names, which must come from zvxAlloc and zvxStrdup because trStrArrayFree later
// releases array and strings with zvxFree. The old group is freed first, so names must not be the
// array already in the list.
void trAttrNamesSet(TrAttrNameList* list, int first, int32_t count, char** names)
{
    if (!list)
        return;
    if (first) {
        trStrArrayFree(list->plainCount, &list->plain);
        list->plain = names;
        list->plainCount = names ? count : 0;
    } else {
        trStrArrayFree(list->markedCount, &list->marked);
        list->marked = names;
        list->markedCount = names ? count : 0;
    }
}

int32_t trAncestorAttrArchive(ZvxObj* sym) { return trAncestorArchiveOfKind(sym, TD_TR_ATTR); }

int32_t trAncestorFiberArchive(ZvxObj* sym) { return trAncestorArchiveOfKind(sym, TD_TR_FIBER); }

counted_map* trStreamChildren(ZvxObj* region)
{
    if (!region || region->cls != ZVX_CLASS_CONTEXT)
        return nullptr;
    // Keys and items are the symbols themselves: order key first, then the address, so
    // symbols sharing an order key are all kept.
    auto compare = [](const void* key, const void* item) -> int32_t {
        auto* a = static_cast<ZvxObj*>(const_cast<void*>(key));
        auto* b = static_cast<ZvxObj*>(const_cast<void*>(item));
        const uint32_t ka = ObjOrderKey(a), kb = ObjOrderKey(b);
        // Compared and not subtracted: for keys 0 and 4000000000 the 32-bit difference wraps to
        // 294967296, a positive number that would order them the wrong way.
        if (ka != kb)
            return ka < kb ? -1 : 1;
        const auto pa = reinterpret_cast<uintptr_t>(a), pb = reinterpret_cast<uintptr_t>(b);
        return pa < pb ? -1 : pa > pb ? 1 : 0;
    };
    counted_map* map = counted_map_create(compare, nullptr, nullptr);
    if (!map)
        return nullptr;
    for (ZvxObj* c = ObjFirstChild(region); c && c != ZVX_UNEXPANDED; c = c->next)
        if (streamKind(c))
            counted_map_insert(map, c, c);
    return map;
}

void trStreamChildrenFree(counted_map* map)
{
    if (!map)
        return;
    counted_map_clear(map, nullptr, nullptr);
    counted_map_destroy(map);
}

// The table takes functions returning bool while the trIs predicates return int, hence the prop
// wrappers. The table has these entries only once this has run.
void trSymbolHelpersRegister()
{
    ZvxTrPropOps* ops = zvxTrPropOps();
    ops->isStream = propIsStream;
    ops->isStreamArray = propIsStreamArray;
    ops->isFiber = propIsFiber;
    ops->isSubFiber = propIsSubFiber;
    ops->findOwningStream = trFindOwningStream;
}

}  // extern "C"

// Archive map: a red-black tree of (archive number, channel) pairs with an insertion list.
#include "zvx/format/zvx_archive_map.h"

#include "base/rbtree.h"
#include "zvx/format/zvx_pools.h"

#include <tcl.h>

#include <cstdio>
#include <vector>

namespace {

// Maps archive numbers to channels with one set of Pair objects held in two structures: a tree
// ordered by archive number and a list in order of entry. Insert puts a pair in both, while
// lookups, counts and walks use the tree. A report takes pairs off the list but leaves them in the
// tree, so destruction frees them from the tree. Head, tail and listed describe the same list and
// must change together.
constexpr const char* kSource = "src/ostrel/zvxArchiveMap";
constexpr int kReportMax = 1000;

struct Pair {
    int32_t channel;
    // The comparator orders stored pairs by this field, so it must not change while the pair is in
    // the tree.
    int32_t archiveNumber;
    Pair* next;  // insertion list
};

void* mapAlloc(size_t size) { return zvxiMalloc(size, kSource, __LINE__); }
void mapFree(void* block) { zvxiFree(block, kSource, __LINE__); }

}  // namespace

struct ZvxArchiveMap {
    RBtree* tree;
    Pair* head;  // oldest pair not yet reported
    Pair* tail;
    // Counts the pairs still in the list, so after a report it is lower than the tree's count.
    int32_t listed;
};

int32_t zvxArchiveMapCompare(const void* key, const void* pair)
{
    // The search key is a bare number while the stored item is a Pair, so the two arguments are
    // read differently. Comparing avoids the overflow a subtraction could give.
    const int32_t k = *static_cast<const int32_t*>(key);
    const int32_t a = static_cast<const Pair*>(pair)->archiveNumber;
    return k > a ? 1 : k < a ? -1 : 0;
}

ZvxArchiveMap* zvxArchiveMapCreate()
{
    auto* map = static_cast<ZvxArchiveMap*>(mapAlloc(sizeof(ZvxArchiveMap)));
    if (!map)
        return nullptr;
    map->tree = RBcreate(zvxArchiveMapCompare, mapAlloc, mapFree);
    map->head = map->tail = nullptr;
    map->listed = 0;
    if (!map->tree) {
        mapFree(map);
        return nullptr;
    }
    return map;
}

ZvxArchiveMap* zvxArchiveMapGet(void** owner)
{
    if (!owner)
        return nullptr;
    // A failed creation leaves the field null, so the next call tries again.
    if (!*owner)
        *owner = zvxArchiveMapCreate();
    return static_cast<ZvxArchiveMap*>(*owner);
}

void zvxArchiveMapInsert(void** owner, int32_t an, int32_t channel, ZvxArchiveMapFn callback, void* data)
{
    if (!owner || an <= 0 || channel <= 0)
        return;
    ZvxArchiveMap* map = zvxArchiveMapGet(owner);
    // A repeated number returns before the callback: entering (5, 2) and then (5, 3) keeps channel
    // 2 and calls back once.
    if (!map || RBfind(map->tree, &an))
        return;
    auto* p = static_cast<Pair*>(mapAlloc(sizeof(Pair)));
    if (!p)
        return;
    p->channel = channel;
    // Must be set before RBinsert: its address is the search key, and later comparisons read it
    // from the stored pair.
    p->archiveNumber = an;
    p->next = nullptr;
    if (RBinsert(map->tree, &p->archiveNumber, p)) {  // present after all
        mapFree(p);
        return;
    }
    // A null tail means the list is empty, perhaps drained by a report, so the new pair becomes
    // the head as well.
    if (map->tail)
        map->tail->next = p;
    else
        map->head = p;
    map->tail = p;
    ++map->listed;
    // Runs last, when the pair is already in both structures and can be looked up.
    if (callback)
        callback(an, channel, data);
}

int32_t zvxArchiveMapLookup(void** owner, int32_t an)
{
    if (!owner || an <= 0)
        return -1;
    // Even a lookup can create the empty map and so change the owner's field.
    ZvxArchiveMap* map = zvxArchiveMapGet(owner);
    if (!map)
        return -1;
    auto* p = static_cast<Pair*>(RBfind(map->tree, &an));
    return p ? p->channel : -1;
}

int zvxArchiveMapContains(void** owner, int32_t an)
{
    return an > 0 && zvxArchiveMapLookup(owner, an) > 0 ? 1 : 0;
}

void zvxArchiveMapForEach(void** owner, ZvxArchiveMapFn fn, void* data)
{
    if (!owner || !*owner || !fn)
        return;
    auto* map = static_cast<ZvxArchiveMap*>(*owner);
    // The step to the next pair reads the key from p after fn returns, so fn must not destroy the
    // map.
    for (auto* p = static_cast<Pair*>(RBfirst(map->tree)); p;
         p = static_cast<Pair*>(RBfind_next(map->tree, &p->archiveNumber)))
        fn(p->archiveNumber, p->channel, data);
}

int zvxArchiveMapReport(void** owner, Tcl_DString* text)
{
    if (!owner || !text)
        return 0;
    ZvxArchiveMap* map = zvxArchiveMapGet(owner);
    if (!map)
        return 0;
    const int total = map->listed;
    // The rest stays listed for a later call: with 1,500 pairs waiting, one report gives 1500 and
    // 1000, and the next gives 500 and 500 if nothing is entered between.
    const int reported = total < kReportMax ? total : kReportMax;
    char buf[48];
    std::snprintf(buf, sizeof buf, "%d", total);
    Tcl_DStringAppendElement(text, buf);
    std::snprintf(buf, sizeof buf, "%d", reported);
    Tcl_DStringAppendElement(text, buf);
    for (int i = 0; i < reported && map->head; ++i) {
        Pair* p = map->head;
        std::snprintf(buf, sizeof buf, "%d %d", p->archiveNumber, p->channel);
        Tcl_DStringAppendElement(text, buf);
        map->head = p->next;
        // Without this, the next insert would link its pair behind one already reported, and head
        // would stay null.
        if (!map->head)
            map->tail = nullptr;
        p->next = nullptr;
        --map->listed;
    }
    return reported;
}

int32_t zvxArchiveMapCount(void** owner)
{
    if (!owner || !*owner)
        return 0;
    return static_cast<ZvxArchiveMap*>(*owner)->tree->count;
}

void zvxArchiveMapDestroy(ZvxArchiveMap* map)
{
    if (!map)
        return;
    map->head = map->tail = nullptr;
    // Pairs are gathered first and freed after the tree is gone, so the tree does not hold freed
    // items while it is taken down. Reserving its count spares the callback from growing the
    // vector.
    std::vector<Pair*> pairs;
    pairs.reserve(static_cast<size_t>(map->tree->count));
    RBclear_with(
        map->tree,
        [](void* item, void* d) { static_cast<std::vector<Pair*>*>(d)->push_back(static_cast<Pair*>(item)); },
        &pairs);
    RBdestroy(map->tree);
    for (Pair* p : pairs) {
        *p = Pair{};
        mapFree(p);
    }
    mapFree(map);
}

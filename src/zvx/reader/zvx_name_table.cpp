// Child-name table of a region: an open-addressing hash table of child records.
#include "zvx/reader/zvx_name_table.h"

#include <cstring>
#include <strings.h>

#include "base/htab.h"
#include "types/zvx_alloc.h"
#include "zvx/reader/zvx_symbol.h"

// Holds pointers to the children, not copies. nocase is set once from the region at creation, and
// hashing and comparing must both follow it.
struct ZvxNameTable {
    htab table;
    bool nocase;
};

namespace {

// Under nocase "Clk" and "clk" hash alike. Backslash names are folded too, although namesEqual
// tells them apart by case; they merely share a hash. Only A to Z are folded.
uint32_t hashName(const char* s, bool nocase)
{
    // FNV-1a; folding case makes names that compare equal without case land together.
    uint32_t h = 2166136261u;
    for (; s && *s; ++s) {
        unsigned char c = static_cast<unsigned char>(*s);
        if (nocase && c >= 'A' && c <= 'Z')
            c = static_cast<unsigned char>(c + 32);
        h = (h ^ c) * 16777619u;
    }
    return h;
}

bool namesEqual(const char* a, const char* b, bool nocase)
{
    if (!a || !b)
        return false;
    // Only when both names start with a backslash does case count here; a single such name is
    // still compared without case.
    if (nocase && !(a[0] == '\\' && b[0] == '\\'))
        return strcasecmp(a, b) == 0;
    return std::strcmp(a, b) == 0;
}

uint32_t hashItem(void* user, const void* item)
{
    auto* t = static_cast<ZvxNameTable*>(user);
    return hashName(static_cast<const ZvxObj*>(item)->name, t->nocase);
}

int equalItem(void* user, const void* stored, const void* other)
{
    auto* t = static_cast<ZvxNameTable*>(user);
    return namesEqual(static_cast<const ZvxObj*>(stored)->name, static_cast<const ZvxObj*>(other)->name,
                      t->nocase);
}

void* tableAlloc(void*, size_t size) { return zvxAlloc(size); }
void tableFree(void*, void* block) { zvxFree(block); }

}  // namespace

bool zvxNamesIgnoreCase(const ZvxObj* parent) { return ObjIsVhdlRegion(parent); }

// A null name or an unnamed child counts as the empty string, so unlike namesEqual this always
// gives an order.
int zvxNameCompare(const char* name, const ZvxObj* child)
{
    const char* other = child && child->name ? child->name : "";
    if (!name)
        name = "";
    bool nocase = child && zvxNamesIgnoreCase(child->parent);
    if (nocase && !(name[0] == '\\' && other[0] == '\\'))
        return strcasecmp(name, other);
    return std::strcmp(name, other);
}

ZvxNameTable* zvxNameTableCreate(ZvxObj* region)
{
    auto* t = static_cast<ZvxNameTable*>(zvxAlloc(sizeof(ZvxNameTable)));
    if (!t)
        return nullptr;
    t->nocase = zvxNamesIgnoreCase(region);
    // t goes in as the user pointer, through which hashItem and equalItem reach nocase. The table
    // therefore has to stay at this address.
    htab_init_small(&t->table, nullptr, nullptr, tableAlloc, tableFree, nullptr, t, 0);
    t->table.hash_user = hashItem;
    t->table.equal_user = equalItem;
    t->table.with_user = 1;
    return t;
}

void zvxNameTableDestroy(ZvxNameTable* table)
{
    if (!table)
        return;
    htab_destroy(&table->table);
    zvxFree(table);
}

void zvxNameTableEnter(ZvxNameTable* table, ZvxObj* child)
{
    if (!table || !child || !child->name)
        return;
    htab_find_or_insert(&table->table, child);
}

// A free name gets the child, a name held by another child is taken over, and a child already
// entered is left alone.
void zvxNameTableReplace(ZvxNameTable* table, ZvxObj* child)
{
    if (!table || !child || !child->name)
        return;
    void* stored = htab_find(&table->table, child);
    if (!stored)
        htab_insert(&table->table, child);
    else if (stored != child)
        htab_replace(&table->table, stored, child);
}

void zvxNameTableRemove(ZvxNameTable* table, ZvxObj* child)
{
    if (!table || !child || !child->name)
        return;
    // A sibling of the same name may hold the entry and must keep it. The lookup uses the child's
    // current name, so remove a child before renaming it.
    if (htab_find(&table->table, child) == child)
        htab_remove(&table->table, child);
}

ZvxObj* zvxNameTableFind(const ZvxNameTable* table, const char* name)
{
    if (!table || !name)
        return nullptr;
    // hashItem and equalItem read nothing but the name, so a zeroed record on the stack serves as
    // the key.
    ZvxObj probe{};
    probe.name = const_cast<char*>(name);
    return static_cast<ZvxObj*>(htab_find(&table->table, &probe));
}

int zvxNameTableCount(const ZvxNameTable* table)
{
    if (!table)
        return 0;
    int n = 0;
    // Walks all slots, so the cost follows the table's size rather than its entries. Slots marked
    // deleted are not counted.
    for (int32_t i = 0; i < table->table.size; ++i) {
        void* item = table->table.slots[i].item;
        if (item && item != HTAB_DELETED)
            ++n;
    }
    return n;
}

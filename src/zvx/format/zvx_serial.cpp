// Serial-number tables of writer and read files.
#include "zvx/format/zvx_serial.h"

#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <new>

// Each file record has one table with two independent maps: numbers handed out go into the
// by-object map, numbers read from a file go into the by-number map. Neither side fills the other,
// so a number from zvxSerialAssign can be looked up only after zvxSerialRegister has entered it.
// Calls that assign, register, query or enable go through tableOf, which makes a missing table;
// unregistering, clearing and destroying work only on a table that exists.
struct ZvxSerialTable {
    int32_t lookupsEnabled = 0;
    int32_t next = 1;
    // Addresses are ordered with std::less: a difference of two 64-bit addresses does not
    // fit a comparison's int and would misorder the map.
    std::map<const void*, int32_t, std::less<const void*>> byObject;
    // By-number order is unsigned.
    std::map<uint32_t, void*> byNumber;
};

namespace {

// The pointer is untyped, so kind is read through the common head first; a record must begin with
// ZvxSerialFileHead for this to work.
ZvxSerialTable** slotOf(void* file)
{
    if (!file)
        return nullptr;
    auto* head = static_cast<ZvxSerialFileHead*>(file);
    if (head->kind < 1 || head->kind > 3)
        return nullptr;
    return &head->serialTable;
}

ZvxSerialTable* tableOf(void* file)
{
    ZvxSerialTable** slot = slotOf(file);
    if (!slot)
        return nullptr;
    // A failed creation leaves the slot null, so the next call tries again.
    if (!*slot)
        *slot = zvxSerialTableCreate();
    return *slot;
}

}  // namespace

ZvxSerialTable* zvxSerialTableCreate()
{
    try {
        auto t = std::make_unique<ZvxSerialTable>();
        t->lookupsEnabled = std::getenv("ZVX_SN_LOOKUP") ? 1 : 0;
        return t.release();  // owned by the file record until zvxSerialTableDestroy
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

ZvxSerialTable* zvxSerialTableOf(void* file)
{
    ZvxSerialTable** slot = slotOf(file);
    return slot ? *slot : nullptr;
}

ZvxSerialTable* zvxSerialTableGet(void* file) { return tableOf(file); }

void zvxSerialTableDestroy(void* file)
{
    ZvxSerialTable** slot = slotOf(file);
    if (!slot || !*slot)
        return;
    // Ownership moves to a local that deletes the table on return, after the slot has been
    // cleared.
    std::unique_ptr<ZvxSerialTable> owned(*slot);
    *slot = nullptr;
}

bool zvxSerialTableEnabled(const ZvxSerialTable* table) { return table && table->lookupsEnabled; }

int32_t zvxSerialTableNumberOf(const ZvxSerialTable* table, const void* object)
{
    if (!table || !object)
        return 0;
    auto it = table->byObject.find(object);
    return it == table->byObject.end() ? 0 : it->second;
}

void* zvxSerialTableObjectOf(const ZvxSerialTable* table, int32_t number)
{
    if (!table || number == 0)
        return nullptr;
    // Keys are the unsigned form of the number, so -1 is found under 4294967295.
    auto it = table->byNumber.find(static_cast<uint32_t>(number));
    return it == table->byNumber.end() ? nullptr : it->second;
}

void zvxSerialTableClear(ZvxSerialTable* table)
{
    if (!table)
        return;
    // lookupsEnabled survives a clear, so an enabled table goes on numbering from 1.
    table->byObject.clear();
    table->byNumber.clear();
    table->next = 1;
}

int32_t zvxSerialAssign(void* file, const void* object)
{
    if (!object)
        return 0;
    ZvxSerialTable* t = tableOf(file);
    if (!t || !t->lookupsEnabled)
        return 0;
    try {
        // The counter advances only for a new object: with next at 1, the first object gets 1 and
        // next becomes 2; asking again returns 1 and leaves next at 2.
        auto [it, fresh] = t->byObject.try_emplace(object, t->next);
        if (fresh)
            ++t->next;
        return it->second;
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

int32_t zvxSerialOf(void* file, const void* object)
{
    if (!object)
        return 0;
    return zvxSerialTableNumberOf(tableOf(file), object);
}

int32_t zvxSerialRegister(void* file, void* object, int32_t number)
{
    if (!object || number == 0)
        return 0;
    ZvxSerialTable* t = tableOf(file);
    if (!t)
        return 0;
    try {
        return t->byNumber.try_emplace(static_cast<uint32_t>(number), object).second ? number : 0;
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

void* zvxSerialLookup(void* file, int32_t number)
{
    if (number == 0)
        return nullptr;
    return zvxSerialTableObjectOf(tableOf(file), number);
}

void zvxSerialUnregister(void* file, const void* object, int32_t number)
{
    if (!object || number == 0)
        return;
    ZvxSerialTable* t = zvxSerialTableOf(file);
    if (!t)
        return;
    auto it = t->byNumber.find(static_cast<uint32_t>(number));
    // An object that was refused a taken number must not remove the holder: after A registers 5
    // and B is refused, unregistering B with 5 leaves A in place.
    if (it != t->byNumber.end() && it->second == object)
        t->byNumber.erase(it);
}

void zvxSerialClear(void* file) { zvxSerialTableClear(zvxSerialTableOf(file)); }

void zvxSerialEnable(void* file)
{
    if (ZvxSerialTable* t = tableOf(file))
        t->lookupsEnabled = 1;
}

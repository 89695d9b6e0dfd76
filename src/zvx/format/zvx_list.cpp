// Singly linked list cells.
#include "zvx/format/zvx_list.h"

#include <cstring>

#include "zvx/format/zvx_pools.h"

namespace {

// Builds and edits singly linked lists that callers hold by their head cell, taking cells from the
// given allocator, or from the default one when none is given. Cells go back through a callback
// supplied by the caller; without one they are only unlinked. Push and remove may copy contents
// between cells to keep the head in place, so a cell's address does not stay tied to one data
// word.
ZvxListCell* newCell(const ZvxAllocator* alloc)
{
    if (!alloc)
        alloc = zvxDynDefaultAllocator();
    return static_cast<ZvxListCell*>(alloc->alloc(sizeof(ZvxListCell)));
}

}  // namespace

ZvxListCell* zvxListAppend(ZvxListCell* tail, void* data, const ZvxAllocator* alloc)
{
    ZvxListCell* c = newCell(alloc);
    if (!c)
        return nullptr;
    c->data = data;
    c->next = nullptr;
    // The given cell need not be the last one: whatever followed it is kept behind the new cell.
    if (tail) {
        c->next = tail->next;
        tail->next = c;
    }
    return c;
}

ZvxListCell* zvxListPush(ZvxListCell* head, void* data, const ZvxAllocator* alloc)
{
    if (!head)
        return zvxListAppend(nullptr, data, alloc);
    ZvxListCell* c = newCell(alloc);
    // The head is not touched until the new cell exists, so a failed allocation leaves the list as
    // it was.
    if (!c)
        return head;
    c->data = head->data;
    c->next = head->next;
    head->data = data;
    head->next = c;
    return head;
}

ZvxListCell* zvxListRemove(ZvxListCell* head, ZvxListCell* cell, void (*freeCell)(void*))
{
    if (!head || !cell)
        return head;
    // Copying the successor avoids a search for the predecessor. In A, B, C, removing B puts C's
    // contents into B's cell and frees C's old cell, so pointers to that old cell go stale.
    if (cell->next) {
        ZvxListCell* succ = cell->next;
        cell->data = succ->data;
        cell->next = succ->next;
        if (freeCell)
            freeCell(succ);
        return head;
    }
    if (cell == head) {
        if (freeCell)
            freeCell(cell);
        return nullptr;
    }
    // Only a cell without a successor gets here. One that is not in this list is neither unlinked
    // nor freed.
    ZvxListCell* prev = zvxListFindPrev(head, cell);
    if (!prev)
        return head;
    prev->next = nullptr;
    if (freeCell)
        freeCell(cell);
    return head;
}

ZvxListCell* zvxListFindPrev(ZvxListCell* head, ZvxListCell* cell)
{
    for (ZvxListCell* p = head; p && p->next; p = p->next)
        if (p->next == cell)
            return p;
    return nullptr;
}

void zvxListFreeAll(ZvxListCell* head, void (*cellFree)(void*), void (*dataFree)(void*))
{
    while (head) {
        // The link is read first because cellFree may release the cell that holds it.
        ZvxListCell* next = head->next;
        if (dataFree)
            dataFree(head->data);
        if (cellFree)
            cellFree(head);
        head = next;
    }
}

ZvxListCell* zvxListReverse(ZvxListCell* head)
{
    ZvxListCell* prev = nullptr;
    while (head) {
        ZvxListCell* next = head->next;
        head->next = prev;
        prev = head;
        head = next;
    }
    return prev;
}

ZvxListCell* zvxListFindByName(ZvxListCell* head, const void* key)
{
    if (!key)
        return nullptr;
    // The key is a record too, so its first word is the name pointer. Records without data or
    // without a name never match.
    const char* keyName = *static_cast<const char* const*>(key);
    for (ZvxListCell* p = head; p; p = p->next) {
        if (!p->data)
            continue;
        const char* name = *static_cast<const char* const*>(p->data);
        if (name && keyName && std::strcmp(name, keyName) == 0)
            return p;
    }
    return nullptr;
}

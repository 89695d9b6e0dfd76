// The widget's memory blocks, size ladders and the growable one-block List.
#include "fsm/fsm_list.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "fsm/fsm_trap.h"

// Wraps the C allocator so that callers need no null checks, turns requested counts into ladder
// sizes, and keeps growable arrays in one heap block, a header with the items right behind it. A
// List is the block's own address, so functions that may move or free the block take a List* and
// write the address back, while the others take the List itself. Growth runs from ListInsert
// through ListAlloc and ListBlockBytes to realloc. The item size is not stored in the block, so
// callers must pass the same one throughout a list's life.
const uint32_t AllocLadder[alloc_ladder_entries] = {
    48,     112,    240,    496,     1008,    2032,    4080,    8176,     16368,    32752,   65520,
    131056, 262128, 524272, 1048560, 2097136, 4194288, 8388592, 16777200, 33554416, 67108848};

namespace {

const uint32_t kHashLadder[28] = {9,        19,       37,       79,        157,       317,       631,
                                  1279,     2557,     5119,     10223,     20479,     40949,     81919,
                                  163819,   327673,   655351,   1310719,   2621603,   5243207,   10486417,
                                  20972839, 41945689, 83891383, 167782799, 335565611, 671131259, 1342262563};

[[noreturn]] void out_of_memory() { std::abort(); }

}  // namespace

const uint32_t StrHashSizes[str_hash_size_entries] = {
    9,     19,    37,     79,     157,    317,     631,     1279,    2557,     5119,     10223,    20479,
    40949, 81919, 163819, 327673, 655351, 1310719, 2621603, 5243207, 10486417, 20972839, 41945689, 83891383};

void* FsmMemAlloc(std::size_t n)
{
    // malloc(0) may return null, so asking for one byte keeps null as a sure sign of failure.
    void* p = std::malloc(n != 0 ? n : 1);
    if (p == nullptr)
        out_of_memory();
    return p;
}

void* FsmMemCalloc(std::size_t n)
{
    void* p = std::calloc(n != 0 ? n : 1, 1);
    if (p == nullptr)
        out_of_memory();
    return p;
}

void* FsmMemRealloc(void* p, std::size_t n)
{
    void* q = std::realloc(p, n != 0 ? n : 1);
    if (q == nullptr)
        out_of_memory();
    return q;
}

void FsmMemFree(void* p) { std::free(p); }

void* FsmObjAlloc(std::size_t n) { return FsmMemCalloc(n < 2 ? 1 : n); }

// The product is formed in 64 bits so that it cannot overflow, and a negative n counts as 0. The
// comparison is strict: 6 items of 8 bytes make 48, which is not below 48, so the entry 112 is
// taken and gives 14 items. s must be above zero, since it divides.
int AllocLadderCount(int n, int s)
{
    const uint64_t bytes = static_cast<uint64_t>(n < 0 ? 0 : n) * static_cast<uint64_t>(s);
    for (uint32_t entry : AllocLadder)
        if (bytes < entry)
            return static_cast<int>(entry / static_cast<uint32_t>(s));
    return n;
}

void* AllocLadderArray(int n, int s, int* capacity)
{
    const int cap = AllocLadderCount(n, s);
    if (capacity != nullptr)
        *capacity = cap;
    return FsmMemAlloc(static_cast<std::size_t>(cap) * static_cast<std::size_t>(s));
}

uint32_t StrHashSizeFor(uint32_t n)
{
    for (uint32_t entry : StrHashSizes)
        if (entry >= n)
            return entry;
    return StrHashSizes[str_hash_size_entries - 1];
}

// A request of 20 gives 37. Unlike StrHashSizeFor, which stays at its last entry, this reports a
// request that is too large with 0, so a caller must test for it before using the size.
uint32_t FsmHashSize(uint32_t n)
{
    for (uint32_t entry : kHashLadder)
        if (entry >= n)
            return entry;
    return 0;
}

std::size_t ListBlockBytes(int n, int itemSize)
{
    // The 16 covers the 8-byte header and the 8 bytes taken off again on return. For 5 pointers of
    // 8 bytes need is 56, b climbs to 96, smaller is 64 and still fits, so 56 bytes are returned
    // and ListAlloc gets a capacity of 6.
    const uint64_t need = static_cast<uint64_t>(n) * static_cast<uint64_t>(itemSize) + 16;
    uint64_t b = 48;
    while (b < need)
        b *= 2;
    // (b * 2) & b is the power of two just below b (b is 3 * 2^k): the 32, 64, 128 ...
    // members of the sequence between the 48, 96, 192 ... ones.
    const uint64_t smaller = (b * 2) & b;
    if (smaller >= need)
        b = smaller;
    return static_cast<std::size_t>(b - 8);
}

List ListAlloc(List* list, int n, int itemSize)
{
    if (*list != nullptr && (*list)->capacity >= n)
        return *list;
    if (n < 0)
        n = 0;
    // Checked before the realloc, while the old block is still untouched.
    const uint64_t bytes = static_cast<uint64_t>(n) * static_cast<uint64_t>(itemSize);
    if (bytes > list_max_bytes)
        FsmLog_fatal("ListAlloc(%dx%u): List is too large.", itemSize, static_cast<unsigned>(n));
    const std::size_t block = ListBlockBytes(n, itemSize);
    // realloc does not clear memory, so a first block needs its count set, while a grown one must
    // keep the count it has.
    const bool fresh = *list == nullptr;
    // The block may move here, so other copies of the old List value are stale after a growth.
    auto* b = static_cast<ListBlock*>(FsmMemRealloc(*list, block));
    if (fresh)
        b->count = 0;
    // The header takes 8 of the block's bytes; the block is 8 below the sequence size.
    b->capacity = static_cast<int32_t>((block - 8) / static_cast<std::size_t>(itemSize));
    *list = b;
    return b;
}

// Passes the address of the parameter, so the pointer itself becomes the stored item, not what it
// points to.
void ListAppend(List* list, void* item) { ListInsert(list, INT_MAX, &item, sizeof item); }

void ListInsert(List* list, int index, const void* item, int itemSize)
{
    const int count = ListCount(*list);
    if (*list == nullptr || (*list)->capacity < count + 1)
        ListAlloc(list, count + 1, itemSize);
    List l = *list;
    // A negative index also appends.
    if (index < 0 || index > count)
        index = count;
    // The ranges overlap by all but one item, which memmove allows and memcpy does not. When
    // appending, the length is 0.
    std::memmove(ListItem(l, index + 1, itemSize), ListItem(l, index, itemSize),
                 static_cast<std::size_t>(count - index) * itemSize);
    std::memcpy(ListItem(l, index, itemSize), item, static_cast<std::size_t>(itemSize));
    l->count = count + 1;
}

void ListDelete(List list, int index, int itemSize)
{
    if (list == nullptr || index < 0 || index >= list->count)
        return;
    std::memmove(ListItem(list, index, itemSize), ListItem(list, index + 1, itemSize),
                 static_cast<std::size_t>(list->count - index - 1) * itemSize);
    list->count -= 1;
}

// The copy is sized from the count, not from the source's capacity, so spare room is not carried
// over.
List ListCopy(List list, int itemSize)
{
    List copy = nullptr;
    const int count = ListCount(list);
    ListAlloc(&copy, count, itemSize);
    if (count != 0)
        std::memcpy(ListItem(copy, 0, itemSize), ListItem(list, 0, itemSize),
                    static_cast<std::size_t>(count) * itemSize);
    copy->count = count;
    return copy;
}

// Compares addresses, not contents, and is meant for lists whose items are pointers.
int ListIndexOf(List list, const void* item)
{
    const int count = ListCount(list);
    void** items = count != 0 ? ListPtrs(list) : nullptr;
    for (int i = 0; i < count; ++i)
        if (items[i] == item)
            return i;
    return -1;
}

void ListFree(List* list)
{
    FsmMemFree(*list);
    *list = nullptr;
}

// Operating-system memory layer: stretches, carving, the physical-memory check and the
// table of stretches that can be re-created at the same addresses.
#include "base/osmem.h"

#include <cerrno>
#include <cstdlib>

#include "base/pool_impl.h"
#include "base/report.h"
#include "platform/fd_io.h"
#include "platform/file_ops.h"
#include "platform/vmem.h"

namespace {

// Hands out memory from large system stretches, each described by a record in one address-ordered
// list. osmem_alloc first carves from the owner's latest stretch, then reserves a new one, and as
// a last resort searches older stretches for room. The state g holds the list, the two carving
// cursors, the requested totals and the file descriptor, so functions that drop records must also
// clear cursors pointing at them. osmem_block_map turns the list into a table, and
// osmem_reserve_at rebuilds list and mappings from such a table.
struct OsmemState {
    mem_block* head = nullptr;
    int count = 0;
    mem_block* shared = nullptr;  // latest ownerless stretch
    mem_block* owned = nullptr;   // latest stretch of any owner
    // Counts whole reserved stretches, not the sizes callers asked for.
    uint64_t requested = 0;
    uint64_t peak = 0;
    bool warned = false;
    int file = -1;  // copy of the descriptor behind mapped views
    uint64_t physical = 0;
};

OsmemState g;

constexpr uint64_t kFlagFileView = 1;
constexpr uint64_t kFlagClosed = 2;

// The sum wraps for n close to SIZE_MAX; osmem_alloc turns such sizes away before calling.
// Example: 20 rounded to 16 is (20 + 15) / 16 * 16 = 32.
size_t round_up(size_t n, size_t to) { return (n + to - 1) / to * to; }

// Bytes past nextFree were never handed out; in a reserved stretch they are still the
// system's zero fill, in a file view they are whatever the file holds.
void* take(mem_block* r, size_t b, bool* zeroed)
{
    char* p = r->nextFree;
    r->nextFree += b;
    r->unused -= b;
    *zeroed = !(r->flags & kFlagFileView);
    return p;
}

// Without fallback a full cursor gives NULL at once, which makes the caller reserve a new stretch
// instead of walking the list. The list is searched when fallback is set or when the owner has no
// cursor, for instance because another pool reserved the latest owned stretch.
void* carve(size_t b, bool fallback, Pool owner, bool* zeroed)
{
    mem_block* cursor = nullptr;
    if (owner == nullptr)
        cursor = g.shared;
    else if (g.owned && g.owned->owner == owner)
        cursor = g.owned;
    if (cursor && !fallback)
        return cursor->unused >= b ? take(cursor, b, zeroed) : nullptr;
    for (mem_block* r = g.head; r; r = r->next)
        if (r->unused >= b && !(r->flags & kFlagClosed) && r->owner == owner)
            return take(r, b, zeroed);
    return nullptr;
}

mem_block* new_record()
{
    // The zero fill matters: add_block leaves flags unset, and osmem_reserve_at relies on a NULL
    // next to end its list.
    auto* r = static_cast<mem_block*>(PoolCheckAlloc(calloc(1, sizeof(mem_block)), sizeof(mem_block)));
    if (r && PoolAllocHook)
        PoolAllocHook(r, sizeof(mem_block), nullptr);
    return r;
}

void free_record(mem_block* r)
{
    // The hook runs first, while the record is still valid memory.
    if (PoolFreeHook)
        PoolFreeHook(r, nullptr);
    free(r);
}

void add_block(char* address, size_t size, size_t taken, Pool owner)
{
    mem_block* r = new_record();
    if (!r)
        return;  // the report did not end the process; the stretch stays unrecorded
    r->address = address;
    r->size = size;
    r->unused = size - taken;
    r->nextFree = address + taken;
    r->owner = owner;
    mem_block** link = &g.head;
    // Keeps the list ascending by address; osmem_block_map finds adjacent stretches by comparing
    // neighbours in it.
    while (*link && (*link)->address < address)
        link = &(*link)->next;
    r->next = *link;
    *link = r;
    ++g.count;
    if (owner == nullptr)
        g.shared = r;
    else
        g.owned = r;
}

void note_request(size_t n)
{
    g.requested += n;
    if (g.requested > g.peak)
        g.peak = g.requested;
    if (g.warned)
        return;
    // A physical size of 0 means unknown and gives no warning. With 8000 MB the limit is 12000 MB,
    // so the message appears from 12001 MB on.
    uint64_t p = osmem_physical_mbytes_cached();
    uint64_t mb = g.requested >> 20;
    if (p != 0 && mb > p + p / 2) {
        report_failure(3391, 0, -1,
                       "Requested memory %lu Mbytes exceeds physical memory %lu Mbytes.\n"
                       "The simulator may cause significant paging to disk to occur during "
                       "a run.\n",
                       static_cast<unsigned long>(mb), static_cast<unsigned long>(p));
        g.warned = true;
    }
}

void report_syscall(const char* call) { report_failure(3, 2, -1, "System call %s failed.\n", call); }

// Every stretch is released by munmap; a file view and a reserved stretch differ only
// in which call the report names.
int release_stretch(mem_block* r) { return plat_vmem_release(r->address, r->size); }

void close_file()
{
    if (g.file != -1) {
        plat_close(g.file);
        g.file = -1;
    }
}

}  // namespace

size_t osmem_chunk_size(size_t n)
{
    // Small requests share a 16 MiB stretch. Above 8 MiB and up to 16 MiB the stretch is 32 MiB,
    // which leaves room for more pieces; beyond that, 17 MiB becomes 20 MiB.
    if (n <= kOsmemBase / 2)
        return kOsmemBase;
    if (n <= kOsmemBase)
        return 2 * kOsmemBase;
    return round_up(n, kOsmemRound);
}

void* osmem_alloc(size_t size, Pool owner, bool* zeroed)
{
    bool zeroFill = false;
    if (!zeroed)
        zeroed = &zeroFill;
    *zeroed = false;
    if (size > SIZE_MAX - kOsmemRound)
        return nullptr;
    // Sizes in multiples of 16 keep nextFree aligned for the piece that follows.
    const size_t b = round_up(size, kOsmemAlign);
    if (void* p = carve(b, false, owner, zeroed))
        return p;
    size_t n = osmem_chunk_size(size);
    for (;;) {
        // Cleared so that the test below sees the error of this call and not an older one.
        errno = 0;
        auto* p = static_cast<char*>(plat_vmem_reserve(n));
        if (p) {
            note_request(n);
            add_block(p, n, b, owner);
            *zeroed = true;
            return p;
        }
        // Only ENOMEM is worth a retry with a smaller stretch; another error is reported and ends
        // the attempts, though older stretches are still tried below.
        if (errno != ENOMEM) {
            errno = 0;
            report_syscall("mmap()");
            break;
        }
        // Halves until the stretch could not hold the piece or would be under a page. For a 5 MiB
        // request the sizes tried are 16 and 8 MiB; 4 MiB is too small.
        n /= 2;
        if (n < b || n < PoolPageSize())
            break;
    }
    return carve(b, true, owner, zeroed);
}

int osmem_free_owner(Pool owner)
{
    // Cleared before any record is freed, so the cursor cannot be left pointing at one. If a
    // release then fails, carve finds the remaining stretches through the list.
    if (g.owned && g.owned->owner == owner)
        g.owned = nullptr;
    mem_block** link = &g.head;
    while (*link) {
        mem_block* r = *link;
        if (r->owner != owner) {
            link = &r->next;
            continue;
        }
        // Released before unlinking, so a stretch the system refused to take back keeps its
        // record.
        if (release_stretch(r) != 0)
            return (r->flags & kFlagFileView) ? -2 : -1;
        // Only stretches reserved by osmem_alloc were counted as requested.
        if (!(r->flags & kFlagFileView) && g.requested >= r->size)
            g.requested -= r->size;
        *link = r->next;
        // Matters when owner is NULL, which frees the shared stretches.
        if (g.shared == r)
            g.shared = nullptr;
        --g.count;
        free_record(r);
    }
    return 0;
}

int osmem_release_all()
{
    int result = 0;
    for (mem_block* r = g.head; r;) {
        // Read before the record is freed.
        mem_block* next = r->next;
        if (release_stretch(r) != 0) {
            report_syscall("munmap()");
            result = -1;
            break;
        }
        free_record(r);
        r = next;
    }
    g.requested = 0;
    g.head = nullptr;
    g.count = 0;
    g.shared = g.owned = nullptr;
    PoolRecordSlabsForget();
    close_file();
    return result;
}

void osmem_block_map(PoolBlockMapEntry** table, int* count, int* reserved)
{
    if (g.head == nullptr) {
        *table = nullptr;
        *count = 0;
        if (reserved)
            *reserved = 0;
        return;
    }
    // Sized for the case where nothing joins, one entry per record.
    const size_t bytes = sizeof(PoolBlockMapEntry) * static_cast<size_t>(g.count);
    auto* t = static_cast<PoolBlockMapEntry*>(PoolCheckAlloc(calloc(1, bytes), bytes));
    if (!t)
        return;
    if (PoolAllocHook)
        PoolAllocHook(t, bytes, nullptr);
    // A joined entry takes these fields from its last stretch, because free room can be described
    // only at the end of an entry.
    auto set_tail = [](PoolBlockMapEntry& e, const mem_block* r) {
        e.unused = r->unused;
        e.flags = r->flags;
        e.owner = reinterpret_cast<uintptr_t>(r->owner);
    };
    int n = 0;
    const mem_block* q = nullptr;
    for (const mem_block* r = g.head; r; q = r, r = r->next) {
        // Joining gives up the room left in q, so it is done only when that is under 131072 bytes.
        // Two adjacent 16 MiB stretches of one owner, the first nearly full, become one 32 MiB
        // entry with the second's unused count.
        bool join = q && r->address == q->address + q->size && t[n - 1].size + r->size <= kOsmemMergeLimit &&
                    q->unused < kOsmemMergeRoom && !(q->flags & kFlagClosed) && q->owner == r->owner;
        if (join) {
            t[n - 1].size += r->size;
        } else {
            t[n].address = reinterpret_cast<uintptr_t>(r->address);
            t[n].size = r->size;
            ++n;
        }
        set_tail(t[n - 1], r);
    }
    *table = t;
    *count = n;
    if (reserved)
        *reserved = 0;
}

void* osmem_reserve_at(PoolBlockMapEntry* table, int count, int /*reserved*/, int fd, uint32_t offsetLow,
                       uint32_t offsetHigh)
{
    if (count <= 0)
        return nullptr;
    // The list of records first, in table order.
    mem_block** link = &g.head;
    mem_block* best = nullptr;
    for (int i = 0; i < count; ++i) {
        mem_block* r = new_record();
        if (!r)
            return &table[i];
        const PoolBlockMapEntry& e = table[i];
        r->address = reinterpret_cast<char*>(static_cast<uintptr_t>(e.address));
        r->size = e.size;
        r->unused = e.unused;
        // The flag follows how the stretch is created now, not how it was when the table was made.
        r->flags = fd != -1 ? (e.flags | kFlagFileView) : (e.flags & ~kFlagFileView);
        r->owner = reinterpret_cast<Pool>(static_cast<uintptr_t>(e.owner));
        // Used bytes come first: 32 MiB with 1 MiB unused continues 31 MiB into the stretch.
        r->nextFree = r->address + r->size - r->unused;
        *link = r;
        link = &r->next;
        ++g.count;
        // Picks the open shared stretch with the most room as the cursor; on a tie the later entry
        // wins. No cursor is set for owned stretches, so carve reaches those through the list.
        if (r->owner == nullptr && !(r->flags & kFlagClosed) && r->unused > 0 &&
            (!best || r->unused >= best->unused))
            best = r;
    }
    g.shared = best;

    if (fd == -1) {
        for (int i = 0; i < count; ++i) {
            void* want = reinterpret_cast<void*>(static_cast<uintptr_t>(table[i].address));
            // Recorded addresses must stay valid, so memory at another place counts as failure.
            if (plat_vmem_reserve_at(want, table[i].size) != want) {
                errno = 0;
                return &table[i];
            }
        }
        return nullptr;
    }
    // The layer keeps its own descriptor, independent of the caller closing fd.
    int copy = plat_dup(fd);
    if (copy < 0)
        return &table[0];
    close_file();
    g.file = copy;
    // High word 1 and low word 0x1000 give 0x100001000.
    uint64_t offset = (static_cast<uint64_t>(offsetHigh) << 32) | offsetLow;
    for (int i = 0; i < count; ++i) {
        void* want = reinterpret_cast<void*>(static_cast<uintptr_t>(table[i].address));
        if (plat_vmem_map_file_at(g.file, offset, want, table[i].size) != want) {
            close_file();
            errno = ENOMEM;
            return &table[i];
        }
        // The file holds the stretches back to back in table order, without gaps.
        offset += table[i].size;
    }
    return nullptr;
}

mem_block* osmem_blocks_head() { return g.head; }

int osmem_blocks_count() { return g.count; }

void osmem_totals(uint64_t* size, uint64_t* unused, uint64_t* peak)
{
    uint64_t s = 0, u = 0;
    for (const mem_block* r = g.head; r; r = r->next) {
        s += r->size;
        u += r->unused;
    }
    if (size)
        *size = s;
    if (unused)
        *unused = u;
    if (peak)
        *peak = g.peak;
}

uint64_t osmem_requested() { return g.requested; }

int osmem_contains(const void* address)
{
    auto* a = static_cast<const char*>(address);
    // The end is exclusive, and bytes not yet handed out count as inside.
    for (const mem_block* r = g.head; r; r = r->next)
        if (r->address <= a && a < r->address + r->size)
            return 1;
    return 0;
}

uint64_t osmem_physical_mbytes()
{
    uint64_t bytes = plat_vmem_physical_bytes();
    // Adding half a MiB before the shift rounds to nearest: 1.5 MiB becomes 2.
    return (bytes + (uint64_t{1} << 19)) >> 20;
}

uint64_t osmem_physical_mbytes_cached()
{
    if (g.physical == 0)
        g.physical = osmem_physical_mbytes();
    return g.physical;
}

void osmem_reset_for_tests()
{
    for (mem_block* r = g.head; r;) {
        mem_block* next = r->next;
        // Frees the record directly, so PoolFreeHook is not called here.
        free(r);
        r = next;
    }
    close_file();
    g = OsmemState{};
    PoolRecordSlabsForget();
}

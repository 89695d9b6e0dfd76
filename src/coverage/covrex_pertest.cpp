// Per-test counts: the tests limit, the segment store with its write window, the block
// cache over a database file's per-test data section, and the calls that associate and
// read one test's count of one cover item. Positions are 64-bit throughout, so stores
// and file sections beyond 4 GiB address every record.
#include "coverage/covrex_pertest.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/dstr.h"
#include "base/temp_file.h"
#include "coverage/covrex_lossless.h"
#include "coverage/covrex_db.h"
#include "coverage/covrex_error.h"
#include "coverage/covrex_history.h"
#include "coverage/covrex_items.h"
#include "coverage/covrex_mem.h"
#include "coverage/covrex_ops.h"
#include "coverage/covrex_scope.h"

namespace {

// Checked before each append and new record, so it decides when a further temp file is started. A
// variable rather than the constant so that covrexi_set_store_segment_limit can change it for the
// whole process, across handles.
int64_t gSegmentLimit = COVREX_STORE_SEGMENT_LIMIT;

covrexPerTest* state(covrexT db) { return static_cast<covrexPerTest*>(db->perTest); }

// The slot is declared as a pointer but carries a 64-bit store position, copied bytewise so that
// it is never treated as an address. Zero means that the item has no record yet.
int64_t slotValue(void* const* slot)
{
    int64_t v = 0;
    std::memcpy(&v, slot, sizeof v);
    return v;
}

void setSlot(void** slot, int64_t v) { std::memcpy(slot, &v, sizeof v); }

bool seekTo(FILE* f, int64_t offset) { return fseeko(f, static_cast<off_t>(offset), SEEK_SET) == 0; }

/// The store's segments, oldest first.
covrexStoreSegment* oldest(covrexPerTest* p)
{
    covrexStoreSegment* s = p->newest;
    while (s && s->older)
        s = s->older;
    return s;
}

}  // namespace

// Reverses the four bytes, so a marker 7 written in the other byte order, read as 0x07000000,
// becomes 0x00000007 again.
uint32_t covrexi_swap32(uint32_t v)
{
    return ((v & 0xffu) << 24) | ((v & 0xff00u) << 8) | ((v >> 8) & 0xff00u) | (v >> 24);
}

// Zero or a negative value restores the default limit.
void covrexi_set_store_segment_limit(int64_t bytes)
{
    gSegmentLimit = bytes > 0 ? bytes : COVREX_STORE_SEGMENT_LIMIT;
}

// Creates the state on first use, so even a plain query allocates it. The later null and zero
// tests on the other fields rely on the allocation arriving zeroed.
covrexPerTest* covrexi_per_test(covrexT db)
{
    if (!covrexi_handle_ok(db))
        return nullptr;
    if (!db->perTest) {
        auto* p = static_cast<covrexPerTest*>(covrexi_alloc(db, sizeof(covrexPerTest)));
        // -1 means the byte order is not yet known; covrexi_per_test_count settles it to 0 (as is)
        // or 1 (swap) when it first looks at the marker.
        p->swap = -1;
        db->perTest = p;
    }
    return state(db);
}

int covrexi_num_tests_limit(covrexT db)
{
    covrexPerTest* p = covrexi_per_test(db);
    return p ? p->limit : -1;
}

// Returns the address of the slot inside the item's own record, so a caller can read the position
// or store a new one through it. NULL means there is no such item.
void** covrexi_per_test_slot(covrexT db, covrexScope* scope, int coverindex)
{
    if (coverindex < 0)
        return nullptr;
    // Outside in-memory mode only the item currently being processed has a slot; a NULL scope
    // stands for its scope, and a different scope is refused.
    if (db->mode != COVREX_MODE_IN_MEMORY) {
        covrexCurrentItem* d = db->currentItem;
        if (!d || !d->item || (scope && scope != d->scope))
            return nullptr;
        return const_cast<void**>(&static_cast<covrexItemTemplate*>(d->item)->testData);
    }
    if (!covrexi_scope_ok(scope))
        return nullptr;
    uint64_t type = 0;
    covrexScope* holder = scope;
    void* item = covrexi_locate_item(db, scope, coverindex, &type, &holder);
    if (!item)
        return nullptr;
    // Toggles with a fixed number of bins keep one record for all of them, with one slot per bin,
    // so the cover index selects within testData instead of selecting the item.
    if (holder && holder->type == COVREX_TOGGLE) {
        int bins = covrexi_toggle_fixed_bins(static_cast<covrexToggleScope*>(holder)->toggleKind);
        if (bins > 0) {
            if (coverindex >= bins)
                return nullptr;
            // Two statements: one conditional over both records is folded to the first
            // record's type, whose array is the shorter.
            if (bins == 2)
                return &static_cast<covrexToggle2*>(item)->testData[coverindex];
            return &static_cast<covrexToggle6*>(item)->testData[coverindex];
        }
    }
    return &static_cast<covrexItemHead*>(item)->testData;
}

// ---------------------------------------------------------------------------------------
// the store
// ---------------------------------------------------------------------------------------

covrexStoreSegment* covrexi_store_new_segment(covrexT db)
{
    covrexPerTest* p = covrexi_per_test(db);
    dstr name;
    dstrInit(&name);
    FILE* f = temp_file_fopen(nullptr, "covrexpt", &name, "w+b");
    if (!f) {
        dstrFree(&name);
        return nullptr;
    }
    auto* s = static_cast<covrexStoreSegment*>(covrexi_alloc(db, sizeof(covrexStoreSegment)));
    s->file = f;
    // The name is copied into handle memory because the dstr is freed next, while
    // covrexi_store_release needs the name to delete the file.
    s->name = covrexi_strdup(db, dstrValue(&name));
    dstrFree(&name);
    if (covrexStoreSegment* n = p->newest) {
        // Positions run on across segments: after a segment with base 0 and length 4000 the next
        // one starts at 4000. The older segment's length must therefore be final before this
        // point.
        s->base = n->base + n->length;
        n->newer = s;
        s->older = n;
    }
    p->newest = s;
    return s;
}

int covrexi_store_append(covrexT db, const void* bytes, int64_t n)
{
    covrexPerTest* p = covrexi_per_test(db);
    covrexStoreSegment* s = p->newest;
    // A piece is never split over two segments. If it would pass the limit a new segment is
    // started, and a piece larger than the limit still goes whole into a segment of its own.
    if (!s || s->length + n > gSegmentLimit)
        s = covrexi_store_new_segment(db);
    if (!s || !seekTo(s->file, s->length))
        return -1;
    if (n > 0 && std::fwrite(bytes, 1, static_cast<size_t>(n), s->file) != static_cast<size_t>(n))
        return -1;
    s->length += n;
    return 0;
}

// Appends one record of p->limit 32-bit counts, all -1 except the one for testIndex, and returns
// its store position or -1. With a limit of 3 a record takes 12 bytes, so a record at position 4
// is followed by one at 16.
int64_t covrexi_store_new_record(covrexT db, int32_t testIndex, int32_t count)
{
    covrexPerTest* p = covrexi_per_test(db);
    int64_t n = p->limit;
    // The template is built once and reused, sized by the limit at that time;
    // covrex_SetNumTestsLimit refuses changes while a store exists, which keeps the two in step.
    if (!p->templ) {
        p->templ = static_cast<int32_t*>(std::malloc(static_cast<size_t>(n) * sizeof(int32_t)));
        if (!p->templ)
            return -1;
        for (int64_t i = 0; i < n; ++i)
            p->templ[i] = -1;
    }
    // The first segment must already exist; covrex_AssocCoverDataTest makes it by appending the
    // marker.
    covrexStoreSegment* s = p->newest;
    if (!s)
        return -1;
    std::fflush(s->file);
    if (fseeko(s->file, 0, SEEK_END) != 0)
        return -1;
    int64_t offset = ftello(s->file);
    if (offset < 0)
        return -1;
    if (offset + 4 * n > gSegmentLimit) {
        // The length is set to the real end of the file first, because the new segment's base is
        // computed from it.
        s->length = offset;
        s = covrexi_store_new_segment(db);
        if (!s)
            return -1;
        offset = 0;
    }
    bool inRange = testIndex >= 0 && testIndex < n;
    if (inRange)
        p->templ[testIndex] = count;
    size_t written = std::fwrite(p->templ, sizeof(int32_t), static_cast<size_t>(n), s->file);
    // Puts the template back to all -1 before the write is checked, so a failed write cannot leak
    // this count into the next record.
    if (inRange)
        p->templ[testIndex] = -1;
    if (written != static_cast<size_t>(n))
        return -1;
    s->length = offset + 4 * n;
    return s->base + offset;
}

covrexStoreSegment* covrexi_store_find(covrexT db, int64_t position)
{
    covrexPerTest* p = state(db);
    // Searches from the newest segment backwards. The end is exclusive, so a position on a
    // boundary belongs to the segment that starts there.
    for (covrexStoreSegment* s = p ? p->newest : nullptr; s; s = s->older)
        if (position >= s->base && position < s->base + s->length)
            return s;
    return nullptr;
}

// The result is always 0; callers judge success by windowValid, which stays 0 when the position
// lies in no segment or the seek fails. Whatever the window held is dropped, so pending counts
// must be flushed first.
int covrexi_store_load_window(covrexT db, int64_t position)
{
    covrexPerTest* p = state(db);
    p->windowStart = position;
    p->windowValid = 0;
    covrexStoreSegment* s = covrexi_store_find(db, position);
    if (!s || !seekTo(s->file, position - s->base))
        return 0;
    // The window stops at the end of its segment, so writing it back touches a single file.
    int64_t want = std::min<int64_t>(COVREX_STORE_WINDOW, s->base + s->length - position);
    size_t got = std::fread(p->window, 1, static_cast<size_t>(want), s->file);
    p->windowValid = static_cast<int64_t>(got);
    return 0;
}

// Writes the whole valid part back, changed or not, as no dirty mark is kept. The window stays
// valid afterwards, and an empty one counts as success.
int covrexi_store_flush_window(covrexT db)
{
    covrexPerTest* p = state(db);
    if (!p || !p->window || p->windowValid == 0)
        return 0;
    covrexStoreSegment* s = covrexi_store_find(db, p->windowStart);
    if (!s || !seekTo(s->file, p->windowStart - s->base))
        return -1;
    if (std::fwrite(p->window, 1, static_cast<size_t>(p->windowValid), s->file) !=
        static_cast<size_t>(p->windowValid))
        return -1;
    std::fflush(s->file);
    return 0;
}

int covrexi_store_put(covrexT db, int64_t position, int32_t testIndex, int32_t count)
{
    covrexPerTest* p = state(db);
    int64_t target = position + 4 * static_cast<int64_t>(testIndex);
    // The count must lie wholly inside the valid part. A hit changes memory only and reaches the
    // file at the next flush.
    if (p->window && target >= p->windowStart && target + 4 <= p->windowStart + p->windowValid) {
        std::memcpy(p->window + (target - p->windowStart), &count, 4);
        return 0;
    }
    if (p->window) {
        // The old window may hold counts that exist nowhere else, so a failed flush stops here
        // before the reload overwrites them.
        if (covrexi_store_flush_window(db) != 0)
            return -1;
    } else {
        p->window = static_cast<uint8_t*>(std::malloc(COVREX_STORE_WINDOW));
        if (!p->window)
            return -1;
    }
    covrexi_store_load_window(db, target);
    // The window was loaded to start at the target, so the count belongs in its first four bytes.
    std::memcpy(p->window, &count, 4);
    if (p->windowValid < 4) {
        // Nothing (or less than a count) was there to load: the count must still reach the
        // store when the window is written back.
        covrexStoreSegment* s = covrexi_store_find(db, target);
        if (!s)
            s = p->newest;
        // A target before the segment's base cannot be expressed as an offset into it, so the
        // window is emptied and the count is rejected.
        if (!s || target < s->base) {
            p->windowValid = 0;
            return -1;
        }
        p->windowValid = 4;
        // Extends the segment to cover the new count; otherwise covrexi_store_find would not
        // locate it when the window is flushed.
        if (target + 4 > s->base + s->length)
            s->length = target + 4 - s->base;
    }
    return 0;
}

// Returns the raw stored value without byte swapping. -1 stands both for a test without a count
// and for a failed read.
int32_t covrexi_store_get(covrexT db, int64_t position, int32_t testIndex)
{
    covrexPerTest* p = state(db);
    int64_t target = position + 4 * static_cast<int64_t>(testIndex);
    int32_t count = -1;
    if (p->window && target >= p->windowStart && target + 4 <= p->windowStart + p->windowValid) {
        std::memcpy(&count, p->window + (target - p->windowStart), 4);
        return count;
    }
    // Reads go through the window too: reading every item of one test walks the store in
    // order, one window load per window's worth of records instead of a seek per count.
    bool windowed = p->window ? covrexi_store_flush_window(db) == 0 : false;
    if (!p->window) {
        p->window = static_cast<uint8_t*>(std::malloc(COVREX_STORE_WINDOW));
        windowed = p->window != nullptr;
    }
    if (windowed) {
        covrexi_store_load_window(db, target);
        if (p->windowValid >= 4) {
            std::memcpy(&count, p->window, 4);
            return count;
        }
        p->windowValid = 0;
    }
    covrexStoreSegment* s = covrexi_store_find(db, target);
    if (!s || !seekTo(s->file, target - s->base) || std::fread(&count, 4, 1, s->file) != 1)
        return -1;
    return count;
}

// Returns the number of bytes read, which is less than n at the end of the data. With spill set,
// reading goes on at the start of each newer segment. It reads the files and not the window, so
// pending counts show up only after covrexi_store_flush_window.
int64_t covrexi_store_read(covrexT db, int64_t position, void* buffer, int64_t n, int spill)
{
    covrexStoreSegment* s = covrexi_store_find(db, position);
    if (!s || !seekTo(s->file, position - s->base))
        return 0;
    auto* out = static_cast<uint8_t*>(buffer);
    int64_t total = static_cast<int64_t>(std::fread(out, 1, static_cast<size_t>(n), s->file));
    while (total < n && spill && s->newer) {
        s = s->newer;
        if (!seekTo(s->file, 0))
            break;
        size_t got = std::fread(out + total, 1, static_cast<size_t>(n - total), s->file);
        if (got == 0)
            break;
        total += static_cast<int64_t>(got);
    }
    return total;
}

int64_t covrexi_store_size(covrexT db)
{
    covrexPerTest* p = covrexi_handle_ok(db) ? state(db) : nullptr;
    if (!p || !p->newest)
        return 0;
    // Bases are cumulative, so the end of the newest segment is the size of the whole store.
    return p->newest->base + p->newest->length;
}

// Closes and deletes the temp files. Counts still in the window are discarded, and the segment
// records themselves are not freed here, which lets the loop go on through newer.
void covrexi_store_release(covrexT db)
{
    covrexPerTest* p = state(db);
    if (!p)
        return;
    for (covrexStoreSegment* s = oldest(p); s; s = s->newer) {
        if (s->file)
            std::fclose(s->file);
        s->file = nullptr;
        if (s->name)
            std::remove(s->name);
    }
    p->newest = nullptr;
    std::free(p->window);
    p->window = nullptr;
    p->windowValid = 0;
}

// ---------------------------------------------------------------------------------------
// blocks of a database file
// ---------------------------------------------------------------------------------------

void* covrexi_file_block(covrexT db, int64_t n, int64_t* length)
{
    covrexPerTest* p = covrexi_per_test(db);
    auto load = [&](covrexPerTest::Block& b) -> void* {
        int64_t got = 0;
        b.number = n;
        auto source = p->blockSource ? p->blockSource : covrexi_load_file_block;
        if (source(db, n, &b.data, &got) != 0 || !b.data) {
            // A failed load frees the entry, so the block is not taken for a cached one next time.
            b.number = 0;
            return nullptr;
        }
        b.length = got;
        if (length)
            *length = got;
        return b.data;
    };
    if (!p->cacheMade) {
        p->cacheMade = 1;
        p->cache[0].age = 0;
        return load(p->cache[0]);
    }
    for (covrexPerTest::Block& b : p->cache) {
        if (b.number == n) {
            // Everyone ages by one and the block just used returns to 0, so the highest age marks
            // the least recently used entry.
            for (covrexPerTest::Block& o : p->cache)
                ++o.age;
            b.age = 0;
            if (length)
                *length = b.length;
            return b.data;
        }
    }
    int victim = -1;
    for (int i = 0; i < 10; ++i)
        if (p->cache[i].number == 0)
            victim = i;
    // Only when no entry is free is the least recently used one given up.
    if (victim < 0) {
        victim = 0;
        for (int i = 1; i < 10; ++i)
            if (p->cache[i].age > p->cache[victim].age)
                victim = i;
    }
    for (covrexPerTest::Block& o : p->cache)
        ++o.age;
    p->cache[victim].age = 0;
    return load(p->cache[victim]);
}

// ---------------------------------------------------------------------------------------
// the calls
// ---------------------------------------------------------------------------------------

void covrex_SetNumTestsLimit(covrexT db, int limit)
{
    if (!covrexi_check_db(db))
        return;
    if (db->mode == COVREX_MODE_READ_STREAM) {
        COVREX_REPORT(6882, "covrex_SetNumTestsLimit");
        return;
    }
    covrexPerTest* p = covrexi_per_test(db);
    // The limit fixes the record size, so changing it once records exist would make their
    // positions and test indexes point at the wrong counts.
    if (p->newest) {
        COVREX_REPORT(6883);
        return;
    }
    p->limit = limit;
}

// Stores one test's count for one cover item, returning 0 on success and -1 otherwise. The limit
// must have been set above zero first.
int covrex_AssocCoverDataTest(covrexT db, covrexObjT test, covrexScopeT scope, int coverindex,
                              const covrexCoverDataT* data)
{
    if (!covrexi_check_db(db))
        return -1;
    if (db->mode == COVREX_MODE_READ_STREAM) {
        COVREX_REPORT(6882, "covrex_AssocCoverDataTest");
        return -1;
    }
    covrexPerTest* p = covrexi_per_test(db);
    if (p->limit <= 0) {
        COVREX_REPORT(6884);
        return -1;
    }
    if (!covrexi_is_test_record(test)) {
        COVREX_REPORT(6803);
        return -1;
    }
    if (coverindex < 0) {
        COVREX_REPORT(6825, 4, "covrex_AssocCoverDataTest");
        return -1;
    }
    int32_t testIndex = static_cast<covrexTestRecord*>(test)->testIndex;
    if (testIndex < 0 || testIndex >= p->limit)
        return -1;  // no slot of the record belongs to it
    void** slot = covrexi_per_test_slot(db, scope, coverindex);
    if (!slot)
        return -1;
    // The first four bytes hold the marker 7. It records the byte order, and it also keeps
    // position 0 from ever being a record, so 0 in a slot can mean "none".
    if (!p->newest) {
        int32_t marker = 7;
        if (covrexi_store_append(db, &marker, 4) != 0)
            return -1;
    }
    // Without data, or with neither of the two low flag bits set, -1 is stored, which reads back
    // as no count. Otherwise the low 32 bits of the value are kept.
    int32_t count = -1;
    if (data && (data->flags & 0x3))
        count = static_cast<int32_t>(static_cast<uint32_t>(data->data.int64));
    int64_t position = slotValue(slot);
    // The first count of an item creates its record, and the slot is set only once that has
    // succeeded. Later tests fill their own place in the same record.
    if (position == 0) {
        position = covrexi_store_new_record(db, testIndex, count);
        if (position < 0)
            return -1;
        setSlot(slot, position);
    } else if (covrexi_store_put(db, position, testIndex, count) != 0) {
        return -1;
    }
    p->hasData = 1;
    db->hasPerTestData = 1;
    return 0;
}

// Returns 1 when the test has a count for the item and 0 for everything else, including failed
// reads.
int covrexi_per_test_count(covrexT db, covrexScope* scope, int coverindex, int32_t testIndex, int32_t* count)
{
    covrexPerTest* p = covrexi_per_test(db);
    void** slot = covrexi_per_test_slot(db, scope, coverindex);
    if (!slot)
        return 0;
    int64_t position = slotValue(slot);
    if (position == 0)
        return 0;
    // With a limit of 3 and a record at position 4, index 3 would give 4 + 12 = 16, the start of
    // the next record.
    if (testIndex < 0 || (p->limit > 0 && testIndex >= p->limit))
        return 0;  // past the record: another item's counts
    uint32_t raw = 0;
    // Once a store exists it is read in place of the database file.
    if (p->newest) {
        if (p->swap < 0) {
            int32_t marker = covrexi_store_get(db, 0, 0);
            p->swap = marker == 7 ? 0 : 1;
        }
        raw = static_cast<uint32_t>(covrexi_store_get(db, position, testIndex));
    } else {
        // The first block supplies both the byte order, from its marker, and the block size, which
        // is its length and is then assumed for all the blocks that follow.
        if (p->blockSize == 0 || p->swap < 0) {
            int64_t length = 0;
            void* first = covrexi_file_block(db, 1, &length);
            if (!first || length < 4)
                return 0;
            int32_t marker = 0;
            std::memcpy(&marker, first, 4);
            p->swap = marker == 7 ? 0 : 1;
            if (p->blockSize == 0)
                p->blockSize = length;
        }
        int64_t d = position + 4 * static_cast<int64_t>(testIndex);
        int64_t c = p->blockSize;
        // With 4096-byte blocks, position 4 and test 1023 give d = 4096, hence block 2 at offset
        // 0.
        int64_t block = d / c + 1;
        int64_t offset = d % c;
        uint8_t bytes[4];
        int64_t length = 0;
        auto* b = static_cast<const uint8_t*>(covrexi_file_block(db, block, &length));
        // A block can be shorter than the block size, so the offset is checked against its real
        // length.
        if (!b || offset >= length)
            return 0;
        int64_t here = std::min<int64_t>(4, length - offset);
        std::memcpy(bytes, b + offset, static_cast<size_t>(here));
        // A count can straddle two blocks. With a block size of 10 and d = 8, two bytes come from
        // block 1 and two from block 2; the first two are copied before the cache is asked again.
        if (here < 4) {
            auto* next = static_cast<const uint8_t*>(covrexi_file_block(db, block + 1, &length));
            if (!next || length < 4 - here)
                return 0;
            std::memcpy(bytes + here, next, static_cast<size_t>(4 - here));
        }
        raw = static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
              (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
    }
    if (p->swap == 1 && raw != 0)
        raw = covrexi_swap32(raw);
    *count = static_cast<int32_t>(raw);
    // -1 has the same bytes in either order, so this test holds whether or not the value was
    // swapped.
    return *count == -1 ? 0 : 1;
}

covrexCoverDataT* covrex_GetCoverDataTest(covrexT db, covrexObjT test, covrexScopeT scope, int coverindex,
                                          covrexCoverDataT* data)
{
    if (!covrexi_check_db(db))
        return nullptr;
    if (!covrexi_is_test_record(test)) {
        COVREX_REPORT(6803);
        return nullptr;
    }
    if (coverindex < 0) {
        COVREX_REPORT(6825, 4, "covrex_GetCoverDataTest");
        return nullptr;
    }
    if (!data) {
        COVREX_REPORT(6825, 5, "covrex_GetCoverDataTest");
        return nullptr;
    }
    int32_t testIndex = static_cast<covrexTestRecord*>(test)->testIndex;
    int32_t count = 0;
    // NULL therefore also means that this test has no count for the item, and data is left
    // untouched.
    if (covrexi_per_test_count(db, static_cast<covrexScope*>(scope), coverindex, testIndex, &count) != 1)
        return nullptr;
    data->flags = covrex_GetCoverFlags(db, scope, coverindex);
    // The item's own flags are kept except the three lowest bits, which always end up as 001.
    data->flags = (data->flags & ~0x6u) | 0x1u;
    // Widened as unsigned, so a stored 0x80000000 is returned as 2147483648 and not as a negative
    // number.
    data->data.int64 = static_cast<uint32_t>(count);
    return data;
}

int covrex_SetTestplanCoverage(covrexT db, double percentage)
{
    if (!covrexi_check_db(db))
        return -1;
    // Written as a negated range test so that NaN, which fails both comparisons, is rejected too.
    if (!(percentage >= 0.0 && percentage <= 100.0)) {
        COVREX_REPORT(6825, 2, "covrex_SetTestplanCoverage");
        return -1;
    }
    covrexPerTest* p = covrexi_per_test(db);
    p->testplanCoverage = percentage;
    p->testplanWeight = 1.0;
    return 0;
}

void covrexi_per_test_template_free(covrexT db)
{
    covrexPerTest* p = state(db);
    if (!p)
        return;
    covrexi_store_release(db);
    std::free(p->templ);
    // Cleared so that a later store builds a new template; with the store gone the limit may
    // change, and the old size would no longer fit.
    p->templ = nullptr;
}

// The answer turns to 0 as soon as the first segment exists, and returns to 1 after a release if
// hasPerTestData is still set.
int covrexi_per_test_data_only_in_file(covrexT db)
{
    covrexPerTest* p = state(db);
    // Counts read from the file and not yet copied into a store of their own.
    return db->hasPerTestData && (!p || !p->newest) ? 1 : 0;
}

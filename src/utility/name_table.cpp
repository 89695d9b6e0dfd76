// The process-wide table of interned texts (see name_table.h).
#include "utility/name_table.h"

#include <cstdarg>
#include <cstring>
#include <vector>

#include "base/dstr.h"
#include "base/lex_scan.h"
#include "base/pool.h"
#include "utility/hash/crc32c.h"

namespace {

// Keeps one copy of each distinct text, so that equal texts interned here share an address and can
// be compared by pointer. A lookup hashes the text, picks a bucket from the hash's top bits and
// walks that chain; a miss in nameIntern carves a new entry from a chunked arena. Entries are
// relinked but not moved when the bucket array grows, so returned pointers last until
// nameTableReset. The format and case variants prepare their text in one shared scratch string and
// then take the same path.
constexpr size_t kChunk = 128 * 1024;
// Bucket counts are powers of two, from 4096 in fourfold steps up to 2^24.
constexpr int kFirstBits = 12;
constexpr int kMaxBits = 24;

// A text's position is the index namePredefined takes ("$error" is 12), so inserting or reordering
// changes what later numbers return.
const char* const kPredefined[kNamePredefinedCount] = {".*",
                                                       ";",
                                                       "$asserton",
                                                       "$assertoff",
                                                       "$assertkill",
                                                       "$assertpasson",
                                                       "$assertpassoff",
                                                       "$assertfailon",
                                                       "$assertfailoff",
                                                       "$assertvacuousoff",
                                                       "$assertnonvacuouson",
                                                       "$assertcontrol",
                                                       "$error",
                                                       "$info",
                                                       "$warning",
                                                       "$fatal",
                                                       "$display",
                                                       "$displayb",
                                                       "$displayo",
                                                       "$displayh",
                                                       "$write",
                                                       "$writeb",
                                                       "$writeo",
                                                       "$writeh",
                                                       "$swrite",
                                                       "$swriteb",
                                                       "$swriteo",
                                                       "$swriteh",
                                                       "$strobe",
                                                       "$strobeb",
                                                       "$strobeo",
                                                       "$strobeh",
                                                       "$monitor",
                                                       "$monitorb",
                                                       "$monitoro",
                                                       "$monitorh",
                                                       "$fdisplay",
                                                       "$fdisplayb",
                                                       "$fdisplayo",
                                                       "$fdisplayh",
                                                       "$fwrite",
                                                       "$fwriteb",
                                                       "$fwriteo",
                                                       "$fwriteh",
                                                       "$fstrobe",
                                                       "$fstrobeb",
                                                       "$fstrobeo",
                                                       "$fstrobeh",
                                                       "$fmonitor",
                                                       "$fmonitorb",
                                                       "$fmonitoro",
                                                       "$fmonitorh",
                                                       "$cast",
                                                       "$stop",
                                                       "$signed",
                                                       "$unsigned"};

struct Table {
    NameEntry** buckets = nullptr;
    int bits = 0;
    uint64_t count = 0;
    char* arenaNext = nullptr;
    size_t arenaLeft = 0;
    std::vector<void*> raw;  // every block taken from the common allocator
    const char* predefined[kNamePredefinedCount] = {};
    // Tells whether scratch has been initialised and therefore needs freeing at reset.
    bool scratchReady = false;
    dstr scratch;
};

Table& tab()
{
    static Table t;
    return t;
}

size_t round16(size_t n) { return (n + 15) & ~size_t{15}; }

// Takes the top bits: with 12 bits, hash 0xABCDEF01 falls in bucket 0xABC. bits must be at least
// 1, since a shift by 32 is undefined.
uint32_t bucketOf(uint32_t hash, int bits) { return hash >> (32 - bits); }

// Quadruples the bucket count and relinks the entries by their stored hashes, so no text is hashed
// again. The bucket array must already exist.
void grow(Table& t)
{
    const int bits = t.bits + 2;
    const size_t n = size_t{1} << bits;
    auto* fresh = static_cast<NameEntry**>(common_malloc(n * sizeof(NameEntry*)));
    std::memset(fresh, 0, n * sizeof(NameEntry*));
    const size_t old = size_t{1} << t.bits;
    for (size_t b = 0; b < old; ++b) {
        for (NameEntry* e = t.buckets[b]; e;) {
            // Read before e->next is overwritten with the new chain's link.
            NameEntry* next = e->next;
            NameEntry** head = &fresh[bucketOf(e->hash, bits)];
            e->next = *head;
            *head = e;
            e = next;
        }
    }
    common_free(t.buckets);
    t.buckets = fresh;
    t.bits = bits;
}

// The stored hash is compared first, so strcmp runs just for entries whose full 32 bits match.
NameEntry* find(Table& t, const char* text, uint32_t hash)
{
    if (!t.buckets)
        return nullptr;
    for (NameEntry* e = t.buckets[bucketOf(hash, t.bits)]; e; e = e->next)
        if (e->hash == hash && std::strcmp(e->text, text) == 0)
            return e;
    return nullptr;
}

// Each call empties the same string, so its contents last until the next call; the callers here
// intern them or look them up at once.
dstr* scratch()
{
    Table& t = tab();
    if (!t.scratchReady) {
        dstrInit(&t.scratch);
        t.scratchReady = true;
    }
    dstrClear(&t.scratch);
    return &t.scratch;
}

char* upper(char* s)
{
    for (char* p = s; *p; ++p)
        if (*p >= 'a' && *p <= 'z')
            *p = static_cast<char>(*p - 'a' + 'A');
    return s;
}

}  // namespace

// alignment must be a power of two. The aligned address may differ from the one common_malloc
// returned, so the raw pointer is recorded for freeing at reset. With alignment 16, a raw address
// ending in 0x8 moves up to the next one ending in 0x0; the move is at most 15 bytes, which ask
// allows for.
void* nameAlignedAlloc(size_t size, size_t alignment)
{
    const size_t ask = size + alignment - 1;
    auto* raw = static_cast<char*>(common_malloc(ask));
    if (!raw)
        return nullptr;
    std::memset(raw, 0, ask);
    tab().raw.push_back(raw);
    const uintptr_t a = (reinterpret_cast<uintptr_t>(raw) + alignment - 1) & ~(uintptr_t{alignment} - 1);
    return reinterpret_cast<void*>(a);
}

// Hands out zeroed space in multiples of 16 bytes, which keeps results 16-aligned; single pieces
// cannot be freed. A request above kChunk gets a chunk of its own size.
void* nameArenaAlloc(size_t size)
{
    Table& t = tab();
    size = round16(size);
    if (size > t.arenaLeft) {
        // The remainder of the current chunk is abandoned.
        const size_t chunk = size > kChunk ? size : kChunk;
        t.arenaNext = static_cast<char*>(nameAlignedAlloc(chunk + 16, 16));
        t.arenaLeft = chunk;
    }
    void* p = t.arenaNext;
    t.arenaNext += size;
    t.arenaLeft -= size;
    return p;
}

NameEntry* nameIntern(const char* text)
{
    Table& t = tab();
    size_t length = 0;
    const uint32_t hash = crc32cString(text, &length);
    if (t.buckets) {
        if (NameEntry* e = find(t, text, hash))
            return e;
        // Growth waits for an average of two entries per bucket: 4096 buckets become 16384 when
        // the 8193rd text arrives. It happens before the new entry is linked, because head must be
        // computed from the final bits.
        if (t.count >= 2 * (uint64_t{1} << t.bits) && t.bits < kMaxBits)
            grow(t);
    } else {
        t.bits = kFirstBits;
        const size_t n = size_t{1} << t.bits;
        t.buckets = static_cast<NameEntry**>(common_malloc(n * sizeof(NameEntry*)));
        std::memset(t.buckets, 0, n * sizeof(NameEntry*));
    }
    ++t.count;
    auto* e = static_cast<NameEntry*>(nameArenaAlloc(offsetof(NameEntry, text) + length + 1));
    NameEntry** head = &t.buckets[bucketOf(hash, t.bits)];
    e->next = *head;
    *head = e;
    e->hash = hash;
    // The terminating NUL is not copied; it is already there because arena memory is zeroed.
    std::memcpy(e->text, text, length);
    return e;
}

// Adds no entry: NULL means the text is not in the table.
const char* nameLookup(const char* text)
{
    const uint32_t hash = crc32cString(text, nullptr);
    NameEntry* e = find(tab(), text, hash);
    return e ? e->text : nullptr;
}

const char* nameInternFormat(const char* format, ...)
{
    dstr* s = scratch();
    va_list args;
    va_start(args, format);
    dstrVPrintf(s, format, args);
    va_end(args);
    // The result points into the table entry, not into the scratch string, so later calls do not
    // change it.
    return nameIntern(dstrValue(s))->text;
}

const char* nameInternUpper(const char* text)
{
    dstr* s = scratch();
    dstrAppend(s, text);
    return nameIntern(upper(dstrValue(s)))->text;
}

const char* nameLookupUpper(const char* text)
{
    dstr* s = scratch();
    dstrAppend(s, text);
    return nameLookup(upper(dstrValue(s)));
}

const char* nameInternLower(const char* text)
{
    dstr* s = scratch();
    dstrAppend(s, text);
    // Works on the scratch copy, so the caller's text stays as it was.
    lex_identifier_to_lower(dstrValue(s));
    return nameIntern(dstrValue(s))->text;
}

void nameInternPredefined()
{
    Table& t = tab();
    // Filled slots are skipped, so a repeated call interns nothing again.
    for (int i = 0; i < kNamePredefinedCount; ++i)
        if (!t.predefined[i])
            t.predefined[i] = nameIntern(kPredefined[i])->text;
}

// NULL for an index out of range, and for a valid one until nameInternPredefined has run.
const char* namePredefined(int i)
{
    return i >= 0 && i < kNamePredefinedCount ? tab().predefined[i] : nullptr;
}

uint64_t nameCount() { return tab().count; }

uint64_t nameBucketCount()
{
    Table& t = tab();
    return t.buckets ? uint64_t{1} << t.bits : 0;
}

// Frees the chunks and with them the entries, so pointers returned earlier become invalid. The
// table is then back in its start state, and the next nameIntern builds it anew.
void nameTableReset()
{
    Table& t = tab();
    for (void* p : t.raw)
        common_free(p);
    if (t.buckets)
        common_free(t.buckets);
    if (t.scratchReady)
        dstrFree(&t.scratch);
    t.raw.clear();
    t.buckets = nullptr;
    t.bits = 0;
    t.count = 0;
    t.arenaNext = nullptr;
    t.arenaLeft = 0;
    t.scratchReady = false;
    for (const char*& p : t.predefined)
        p = nullptr;
}

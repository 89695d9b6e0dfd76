// Open-addressing hash table with a fixed probe step and a fixed list of sizes.
#include "base/htab.h"

#include <climits>
#include <cstring>

#include "base/nopool.h"

namespace {

constexpr uint32_t kProbeStep = 17;

// Each size is prime except 915634; none is a multiple of the probe step, so a probe
// sequence visits every slot.
constexpr int32_t kSizes[16] = {23,    47,     97,     431,    1733,   7151,    14303,   28607,
                                57221, 114451, 228911, 457817, 915634, 1831273, 3662537, 4999999};

// Tables set up without hooks use the no-pool heap, which reports running out of memory.
void* default_alloc(void*, size_t size) { return nopool_malloc(size); }
void default_free(void*, void* block) { nopool_free(block); }

inline bool is_live(const void* item) { return item != nullptr && item != HTAB_DELETED; }

inline uint32_t hash_of(const htab* t, const void* item)
{
    return t->with_user ? t->hash_user(t->user, item) : t->hash(item);
}

inline bool equal_of(const htab* t, const void* stored, const void* other)
{
    if (t->with_user)
        return t->equal_user(t->user, stored, other) != 0;
    // The string callbacks are the common case; calling strcmp directly saves an indirect
    // call per probe and gives the same answer.
    if (t->equal == &str_equal) {
        return std::strcmp(static_cast<const char*>(stored), static_cast<const char*>(other)) == 0;
    }
    return t->equal(stored, other) != 0;
}

inline uint32_t next_index(uint32_t i, uint32_t size)
{
    i += kProbeStep;
    return i >= size ? i - size : i;
}

htab_slot* new_slots(htab* t, int32_t size)
{
    const size_t bytes = static_cast<size_t>(size) * sizeof(htab_slot);
    auto* slots = static_cast<htab_slot*>(t->alloc(t->user, bytes));
    std::memset(slots, 0, bytes);
    return slots;
}

void set_up(htab* t, htab_hash_fn hash, htab_equal_fn equal, htab_alloc_fn alloc, htab_free_fn free,
            htab_item_free_fn item_free, void* user, int32_t size)
{
    t->size = size;
    t->count = 0;
    t->hash = hash;
    t->equal = equal;
    t->alloc = alloc != nullptr ? alloc : &default_alloc;
    t->free = free != nullptr ? free : &default_free;
    t->item_free = item_free;
    t->user = user;
    t->with_user = 0;
    t->slots = size > 0 ? new_slots(t, size) : nullptr;
}

inline bool over_three_quarters(int32_t count, int32_t size) { return count > size - size / 4; }

// With our own string hash and equality, texts with different hashes can never be equal,
// so the stored hash answers most mismatches without touching the stored text. Other
// callbacks are always asked.
inline bool string_callbacks(const htab* t)
{
    return !t->with_user && t->hash == &htab_string_hash && t->equal == &str_equal;
}

// Probes for the stored item equal to key; returns its slot or nullptr.
htab_slot* find_slot(const htab* t, const void* key)
{
    if (t->size <= 0)
        return nullptr;
    const auto size = static_cast<uint32_t>(t->size);
    const uint32_t h = hash_of(t, key);
    uint32_t i = h % size;
    if (string_callbacks(t)) {
        const char* text = static_cast<const char*>(key);
        for (;;) {
            htab_slot* s = &t->slots[i];
            void* item = s->item;
            if (item == nullptr)
                return nullptr;
            if (s->hash == h && item != HTAB_DELETED &&
                std::strcmp(static_cast<const char*>(item), text) == 0) {
                return s;
            }
            i = next_index(i, size);
        }
    }
    for (;;) {
        htab_slot* s = &t->slots[i];
        void* item = s->item;
        if (item == nullptr)
            return nullptr;
        if (item != HTAB_DELETED && equal_of(t, item, key))
            return s;
        i = next_index(i, size);
    }
}

}  // namespace

void htab_init(htab* t, htab_hash_fn hash, htab_equal_fn equal, htab_alloc_fn alloc, htab_free_fn free,
               htab_item_free_fn item_free, void* user, int32_t wanted)
{
    set_up(t, hash, equal, alloc, free, item_free, user, wanted < 431 ? 431 : htab_next_size(wanted));
}

void htab_init_small(htab* t, htab_hash_fn hash, htab_equal_fn equal, htab_alloc_fn alloc, htab_free_fn free,
                     htab_item_free_fn item_free, void* user, int32_t wanted)
{
    set_up(t, hash, equal, alloc, free, item_free, user, wanted < 23 ? 23 : htab_next_size(wanted));
}

void htab_init_keep_size(htab* t, htab_hash_fn hash, htab_equal_fn equal, htab_alloc_fn alloc,
                         htab_free_fn free, htab_item_free_fn item_free, void* user)
{
    set_up(t, hash, equal, alloc, free, item_free, user, t->size);
}

void htab_destroy(htab* t)
{
    if (t == nullptr)
        return;
    if (t->slots != nullptr) {
        if (t->item_free != nullptr) {
            for (int32_t i = 0; i < t->size; ++i) {
                if (is_live(t->slots[i].item))
                    t->item_free(t->user, t->slots[i].item);
            }
        }
        t->free(t->user, t->slots);
    }
    t->size = 0;
    t->slots = nullptr;
}

int32_t htab_next_size(int32_t n)
{
    for (int32_t s : kSizes) {
        if (s > n)
            return s;
    }
    // Beyond the list: 2n-1, kept off multiples of the probe step so probing still reaches
    // every slot, and clamped to the largest signed 32-bit size.
    if (n >= INT32_MAX / 2)
        return INT32_MAX;
    int32_t s = 2 * n - 1;
    while (s % static_cast<int32_t>(kProbeStep) == 0)
        s += 2;
    return s;
}

void htab_grow(htab* t)
{
    const int32_t n = htab_next_size(t->size);
    htab_slot* slots = new_slots(t, n);
    const auto size = static_cast<uint32_t>(n);
    for (int32_t i = 0; i < t->size; ++i) {
        const htab_slot& old = t->slots[i];
        if (!is_live(old.item))
            continue;
        uint32_t j = old.hash % size;
        while (slots[j].item != nullptr)
            j = next_index(j, size);
        slots[j] = old;
    }
    if (t->slots != nullptr)
        t->free(t->user, t->slots);
    t->slots = slots;
    t->size = n;
}

void* htab_insert(htab* t, void* item)
{
    ++t->count;
    if (over_three_quarters(t->count, t->size))
        htab_grow(t);
    const uint32_t h = hash_of(t, item);
    const auto size = static_cast<uint32_t>(t->size);
    uint32_t i = h % size;
    while (is_live(t->slots[i].item))
        i = next_index(i, size);
    t->slots[i].hash = h;
    t->slots[i].item = item;
    return item;
}

void* htab_find_or_insert(htab* t, void* item)
{
    // A destroyed table (size 0) grows back whatever its count says.
    if (t->size <= 0 || over_three_quarters(t->count, t->size))
        htab_grow(t);
    const uint32_t h = hash_of(t, item);
    const auto size = static_cast<uint32_t>(t->size);
    uint32_t i = h % size;
    htab_slot* reuse = nullptr;
    const bool by_hash = string_callbacks(t);
    for (;;) {
        htab_slot* s = &t->slots[i];
        if (s->item == nullptr)
            break;
        if (s->item == HTAB_DELETED) {
            if (reuse == nullptr)
                reuse = s;
        } else if ((!by_hash || s->hash == h) && equal_of(t, s->item, item)) {
            return s->item;
        }
        i = next_index(i, size);
    }
    htab_slot* s = reuse != nullptr ? reuse : &t->slots[i];
    ++t->count;
    s->hash = h;
    s->item = item;
    return item;
}

void* htab_replace(htab* t, void* old_item, void* new_item)
{
    if (hash_of(t, old_item) != hash_of(t, new_item) || !equal_of(t, old_item, new_item)) {
        return new_item;
    }
    htab_slot* s = find_slot(t, old_item);
    if (s == nullptr)
        return nullptr;
    void* was = s->item;
    s->item = new_item;
    return was;
}

void* htab_remove(htab* t, const void* key)
{
    htab_slot* s = find_slot(t, key);
    if (s == nullptr)
        return nullptr;
    void* was = s->item;
    s->item = HTAB_DELETED;
    return was;
}

void* htab_find(const htab* t, const void* key)
{
    htab_slot* s = find_slot(t, key);
    return s != nullptr ? s->item : nullptr;
}

void htab_iterate(const htab* t, void (*fn)(void* item))
{
    for (int32_t i = 0; i < t->size; ++i) {
        if (is_live(t->slots[i].item))
            fn(t->slots[i].item);
    }
}

void htab_iterate2(const htab* t, void (*fn)(void* item, void* data), void* data)
{
    for (int32_t i = 0; i < t->size; ++i) {
        if (is_live(t->slots[i].item))
            fn(t->slots[i].item, data);
    }
}

void htab_iterate_slots(htab* t, void (*fn)(htab_slot* slot, int one, void* data), void* data)
{
    for (int32_t i = 0; i < t->size; ++i) {
        if (is_live(t->slots[i].item))
            fn(&t->slots[i], 1, data);
    }
}

void* htab_slot_item(const htab_slot* slot) { return slot != nullptr ? slot->item : nullptr; }

void* htab_next(const htab* t, int32_t* position)
{
    if (t == nullptr || position == nullptr)
        return nullptr;
    for (int32_t i = *position < 0 ? 0 : *position; i < t->size; ++i) {
        if (is_live(t->slots[i].item)) {
            *position = i + 1;
            return t->slots[i].item;
        }
    }
    return nullptr;
}

namespace {

// One step of the ELF hash. Bytes count as signed, so 0x80..0xFF subtract; unsigned
// arithmetic keeps the wrap defined. Folding with g == 0 changes nothing, so the step has
// no branch (the fold's condition is close to random once the top bits fill up).
inline uint32_t pjw_step(uint32_t hash, char c)
{
    hash = (hash << 4) + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c)));
    const uint32_t g = hash & 0xF0000000u;
    return hash ^ g ^ (g >> 24);
}

}  // namespace

uint32_t pjw_hash_step(uint32_t hash, char c) { return pjw_step(hash, c); }

uint32_t pjw_hash_continue(uint32_t hash, const char* string)
{
    const char* p = string;
    if (*p == '\0')
        return hash;
    // The same recurrence with the fold deferred: a step only ever uses (h << 4), and
    // shifting drops the top nibble that the fold would clear, so carrying the unfolded
    // value x and xoring in the folded bits (x >> 24 & 0xF0, shifted by 4) gives the same
    // (h << 4). This takes one operation off the per-character dependency chain.
    // The length is found first (word at a time) so the loop below runs on a count.
    auto byte = [](char c) {
        return static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c)));
    };
    auto step = [](uint32_t v, uint32_t c) { return ((v << 4) ^ ((v >> 20) & 0xF00u)) + c; };
    const size_t n = std::strlen(p);
    uint32_t x = ((hash & 0x0FFFFFFFu) << 4) + byte(p[0]);
    size_t i = 1;
    for (; i + 4 <= n; i += 4) {
        x = step(x, byte(p[i]));
        x = step(x, byte(p[i + 1]));
        x = step(x, byte(p[i + 2]));
        x = step(x, byte(p[i + 3]));
    }
    for (; i < n; ++i)
        x = step(x, byte(p[i]));
    return (x & 0x0FFFFFFFu) ^ ((x >> 24) & 0xF0u);
}

uint32_t htab_string_hash(const void* string)
{
    return pjw_hash_continue(0, static_cast<const char*>(string));
}

int str_equal(const void* a, const void* b)
{
    return std::strcmp(static_cast<const char*>(a), static_cast<const char*>(b)) == 0 ? 1 : 0;
}

// Registry operations, handle table, identifier checks, the attribute type check and the
// colour-scheme copy.
#include "types/tr_common.h"

#include "types/tr_list.h"

#include <cctype>
#include <cstring>

namespace {

// ---------------------------------------------------------------------------------------
// Registry helpers
// ---------------------------------------------------------------------------------------
bool usable(const TrRegistry* reg) { return reg && reg->by_name && reg->by_id; }

// The number itself is stored in the pointer, which must not be dereferenced;
// tr_registry_compare_id turns it back into an integer.
void* id_key(int32_t id) { return reinterpret_cast<void*>(static_cast<intptr_t>(id)); }

TrRegistryEntry* by_name(TrRegistry* reg, const char* name)
{
    return static_cast<TrRegistryEntry*>(counted_map_find(reg->by_name, name));
}

TrRegistryEntry* by_id(TrRegistry* reg, int32_t id)
{
    return static_cast<TrRegistryEntry*>(counted_map_find(reg->by_id, id_key(id)));
}

// Builds an entry that is in neither map yet; the caller inserts it. The entry comes from the
// alloc hook and its name from the copy hook, so each has its own way back in tr_registry_clear.
TrRegistryEntry* new_entry(TrRegistry* reg, const char* name, int32_t id)
{
    auto* e = static_cast<TrRegistryEntry*>(
        tr_mem_alloc(nullptr, sizeof(TrRegistryEntry), __FILE__, __LINE__, reg->alloc));
    if (!e)
        return nullptr;
    std::memset(e, 0, sizeof *e);
    e->name = tr_mem_strdup(nullptr, name, __FILE__, __LINE__, reg->copy);
    if (!e->name) {
        // Without a name the entry could not be a key in by_name, so the half-built block is
        // returned at once and the registry stays as it was.
        tr_mem_free(e, __FILE__, __LINE__, reg->free);
        return nullptr;
    }
    e->id = id;
    return e;
}

// The name copy goes back through the release hook; a copy this module made with the
// default allocator and no hook to take it back is freed here so it does not leak.
void release_name(TrRegistry* reg, char* name)
{
    if (!name)
        return;
    if (reg->release)
        reg->release(name);
    else if (!reg->copy)
        tr_mem_free(name, __FILE__, __LINE__, nullptr);
}

// ---------------------------------------------------------------------------------------
// Handle table helpers
// ---------------------------------------------------------------------------------------
void* alloc_block(size_t size, tr_alloc_hook hook)
{
    void* p = tr_mem_alloc(nullptr, size, __FILE__, __LINE__, hook);
    // The zero fill is relied on elsewhere: unused handle slots read as NULL data, and a partly
    // built table has null pointers where a block is missing.
    if (p)
        std::memset(p, 0, size);
    return p;
}

void free_block(void* p, tr_free_hook hook) { tr_mem_free(p, __FILE__, __LINE__, hook); }

// Handle 0 is the reserved pair and is refused. The upper bound is the capacity, not the count, so
// a handle not given out yet passes and finds the zero-filled pair.
bool valid_handle(const TrHandleTable* t, int32_t handle)
{
    return t && t->entries && handle >= 1 && handle < t->entries->capacity;
}

// Queues a released handle for reuse, doubling the ring when it is full. A false result means the
// limit or an allocation failure was met; the ring is then unchanged and the handle is not queued.
bool ring_push(TrHandleRing* ring, int32_t handle, tr_alloc_hook alloc, tr_free_hook free)
{
    if (ring->free_count >= ring->capacity) {
        // The limit keeps the doubled capacity within int32_t: the largest value let through,
        // 0x3ffffffe, doubles to 0x7ffffffc.
        if (ring->capacity >= 0x3fffffff)
            return false;
        int32_t cap = ring->capacity * 2;
        auto* items = static_cast<int32_t*>(alloc_block(sizeof(int32_t) * static_cast<size_t>(cap), alloc));
        if (!items)
            return false;
        // A full ring has no free slots, so a straight copy takes over each queued handle wherever
        // read_pos stood. Reading then restarts at 0 and writing goes on at the old capacity, the
        // first new slot.
        std::memcpy(items, ring->items, sizeof(int32_t) * static_cast<size_t>(ring->capacity));
        free_block(ring->items, free);
        ring->items = items;
        ring->write_pos = ring->capacity;
        ring->read_pos = 0;
        ring->capacity = cap;
    }
    ring->items[ring->write_pos] = handle;
    ring->write_pos = ring->write_pos + 1 >= ring->capacity ? 0 : ring->write_pos + 1;
    ++ring->free_count;
    return true;
}

// ---------------------------------------------------------------------------------------
// Attribute types
// ---------------------------------------------------------------------------------------
bool is_tr_aggregate(int kind)
{
    return kind == TD_TR_ATTR || kind == TD_TR_ATTR_PRV || kind == TD_TR_FIBER || kind == TD_TR_STREAM ||
           kind == TD_TR_STREAM_ARRAY;
}

// The general test: nothing inside may be a file, void or unset type or one of the
// built-in semaphore, process and mailbox classes. C handles are left to the kind step,
// which names them.
bool generally_loggable(const type_desc* td, int level)
{
    if (!td)
        return false;
    // Bounds the recursion for types that contain themselves; what lies deeper than 64 levels
    // counts as loggable here.
    if (level > 64)
        return true;
    if (td_refers_to_class(td, "semaphore", 0) || td_refers_to_class(td, "process", 0) ||
        td_refers_to_class(td, "mailbox", 0))
        return false;
    switch (td->kind) {
    case TD_FILE:
    case TD_VOID:
    case TD_UNSET_TYPE: return false;
    // An array without an element type passes here, but the kind step in tr_type_unloggable_reason
    // then meets the null element and refuses it with reason 1. Null member types below are
    // treated the same way.
    case TD_ARRAY: return !td->u.elem || generally_loggable(td->u.elem, level + 1);
    default: break;
    }
    if ((td->kind == TD_RECORD || is_tr_aggregate(td->kind)) && td->u.members) {
        for (uint32_t i = 0; i < td_member_count(td); ++i) {
            const type_desc* m = td->u.members[i].type;
            if (m && !generally_loggable(m, level + 1))
                return false;
        }
    }
    return true;
}

// Returns 0 so that a caller can report and refuse in one return statement. The embedded wording
// is chosen as soon as the type sits inside another one, at depth 1 or more.
int unsupported(int depth, int* reason, const char** text, const char* top, const char* embedded)
{
    if (reason)
        *reason = 2;
    if (text)
        *text = depth > 0 ? embedded : top;
    return 0;
}

// Takes an unsigned char because std::isalpha is undefined for negative values, which a plain char
// above 127 may have.
bool id_start(unsigned char c) { return std::isalpha(c) || c == '_'; }

}  // namespace

// ---------------------------------------------------------------------------------------
// Registry
// ---------------------------------------------------------------------------------------
int32_t tr_registry_compare_name(const void* key, const void* item)
{
    const char* name = static_cast<const TrRegistryEntry*>(item)->name;
    int c = std::strcmp(static_cast<const char*>(key), name ? name : "");
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

int32_t tr_registry_compare_id(const void* key, const void* item)
{
    // The difference is taken in 64 bits because ids far apart would overflow 32. Key 5 against id
    // 7 gives -2, which is returned as -1.
    int64_t d =
        static_cast<int64_t>(reinterpret_cast<intptr_t>(key)) - static_cast<const TrRegistryEntry*>(item)->id;
    return d < 0 ? -1 : d > 0 ? 1 : 0;
}

// Finds the entry for name or creates it. An existing entry is returned as it is, even when
// numbered is set and its id is still 0. Unnumbered entries get id 0 and go into by_name only,
// which is why id 0 can stand for "no id" throughout the registry.
TrRegistryEntry* tr_registry_intern(TrRegistry* reg, const char* name, int numbered, int* created)
{
    if (created)
        *created = 0;
    if (!usable(reg) || !name)
        return nullptr;
    if (TrRegistryEntry* e = by_name(reg, name))
        return e;
    // Ids given out by add_with_id are skipped so each id stays with one entry.
    while (numbered && reg->next_id > 0 && reg->next_id < 2147483647 &&
           by_id(reg, static_cast<int32_t>(reg->next_id)))
        ++reg->next_id;
    // Reached after the skipping loop, which may itself have run up to the limit. The counter must
    // be positive for unnumbered entries too, and 2147483647 is not given out, so the increment
    // below stays within int32_t range.
    if (reg->next_id <= 0 || reg->next_id >= 2147483647)
        return nullptr;
    TrRegistryEntry* e = new_entry(reg, name, numbered ? static_cast<int32_t>(reg->next_id) : 0);
    if (!e)
        return nullptr;
    // The key is the entry's own copy of the name, so the map does not depend on the caller's text
    // staying alive.
    counted_map_insert(reg->by_name, e->name, e);
    if (numbered) {
        counted_map_insert(reg->by_id, id_key(e->id), e);
        // Advanced only after a numbered entry was stored, so a failed allocation uses up no id.
        // With ids 1 and 2 already taken by tr_registry_add_with_id, the first numbered name steps
        // from 1 to 3, takes 3 and leaves 4.
        ++reg->next_id;
    }
    if (created)
        *created = 1;
    return e;
}

int32_t tr_registry_id_of(TrRegistry* reg, const char* name, int numbered)
{
    TrRegistryEntry* e = tr_registry_intern(reg, name, numbered, nullptr);
    return e ? e->id : 0;
}

int32_t tr_registry_add_with_id(TrRegistry* reg, const char* name, int32_t id)
{
    if (!usable(reg) || !name)
        return 0;
    // Chosen ids are taken only while the counter is at its start value 1, before automatic
    // numbering begins. Later calls store nothing and return the id passed in. The counter is not
    // moved here, so several ids can be added in a row.
    if (reg->next_id != 1)
        return id;
    if (id <= 0 || by_id(reg, id) || by_name(reg, name))
        return 0;
    TrRegistryEntry* e = new_entry(reg, name, id);
    if (!e)
        return 0;
    counted_map_insert(reg->by_name, e->name, e);
    counted_map_insert(reg->by_id, id_key(id), e);
    return id;
}

// Gives an id to an entry that was interned without one. The name must already exist with id 0 and
// the id must be unused; an id once set is not replaced.
int32_t tr_registry_set_id(TrRegistry* reg, const char* name, int32_t id)
{
    if (!usable(reg) || !name)
        return 0;
    if (reg->next_id != 1)
        return id;
    if (id <= 0 || by_id(reg, id))
        return 0;
    TrRegistryEntry* e = by_name(reg, name);
    if (!e || e->id != 0)
        return 0;
    e->id = id;
    counted_map_insert(reg->by_id, id_key(id), e);
    return id;
}

// Looks up without creating, unlike tr_registry_id_of. A result of 0 covers both an unknown name
// and an entry that has no id.
int32_t tr_registry_find_id(TrRegistry* reg, const char* name)
{
    if (!usable(reg) || !name)
        return 0;
    TrRegistryEntry* e = by_name(reg, name);
    return e ? e->id : 0;
}

// The text returned belongs to the entry, so it must not be used after tr_registry_clear.
const char* tr_registry_name_of(TrRegistry* reg, int32_t id)
{
    if (!usable(reg))
        return nullptr;
    TrRegistryEntry* e = by_id(reg, id);
    return e ? e->name : nullptr;
}

int32_t tr_registry_count(TrRegistry* reg) { return usable(reg) ? counted_map_count(reg->by_name) : 0; }

const char* tr_registry_seek(TrRegistry* reg, const char* name)
{
    if (!usable(reg) || !name)
        return nullptr;
    TrRegistryEntry* e = by_name(reg, name);
    if (!e)
        return nullptr;
    // The cursor is set to the entry's name, not the caller's text, so a later tr_registry_next
    // can still read it. A failed search leaves the cursor where it was.
    reg->current = e->name;
    return e->name;
}

const char* tr_registry_seek_ge(TrRegistry* reg, const char* name)
{
    if (!usable(reg) || !name)
        return nullptr;
    auto* e = static_cast<TrRegistryEntry*>(counted_map_find_ge(reg->by_name, name));
    if (!e)
        return nullptr;
    reg->current = e->name;
    return e->name;
}

TrRegistryEntry* tr_registry_first(TrRegistry* reg)
{
    if (!usable(reg))
        return nullptr;
    auto* e = static_cast<TrRegistryEntry*>(counted_map_first(reg->by_name));
    if (e)
        reg->current = e->name;
    return e;
}

// Steps on from the name the cursor holds, so one of the seek functions or tr_registry_first must
// have found something before. At the end the cursor stays on the last name.
TrRegistryEntry* tr_registry_next(TrRegistry* reg)
{
    if (!usable(reg) || !reg->current)
        return nullptr;
    auto* e = static_cast<TrRegistryEntry*>(counted_map_next(reg->by_name, reg->current));
    if (e)
        reg->current = e->name;
    return e;
}

const char* tr_registry_next_name(TrRegistry* reg)
{
    TrRegistryEntry* e = tr_registry_next(reg);
    return e ? e->name : nullptr;
}

void tr_registry_clear(TrRegistry* reg)
{
    if (!reg)
        return;
    // Entries are gathered in a list first because the maps use the entries' names as keys; the
    // maps go before the names are freed. Walking by_name alone is enough, since numbered and
    // unnumbered entries are both in it, and by_id would list the numbered ones a second time.
    TrList* list = nullptr;
    if (reg->by_name) {
        list = trListCreate(0, reg->alloc, reg->free, __FILE__, __LINE__);
        if (list)
            counted_map_foreach(
                reg->by_name,
                [](void* item, void* data) {
                    trListAppend(static_cast<TrList*>(data), item, nullptr, __FILE__, __LINE__);
                },
                list);
        counted_map_clear(reg->by_name, nullptr, nullptr);
        counted_map_destroy(reg->by_name);
    }
    if (reg->by_id) {
        counted_map_clear(reg->by_id, nullptr, nullptr);
        counted_map_destroy(reg->by_id);
    }
    while (trListCount(list) > 0) {
        auto* e = static_cast<TrRegistryEntry*>(trListPopFront(list));
        if (!e)
            continue;
        release_name(reg, e->name);
        tr_mem_free(e, __FILE__, __LINE__, reg->free);
    }
    trListDestroy(list);
    // This also wipes the hooks, the counter and the cursor, so the registry must be set up again
    // before use; until then usable rejects it.
    std::memset(reg, 0, sizeof *reg);
}

// ---------------------------------------------------------------------------------------
// Handle table
// ---------------------------------------------------------------------------------------
TrHandleTable* tr_handle_table_create(tr_alloc_hook alloc, tr_free_hook free)
{
    auto* t = static_cast<TrHandleTable*>(alloc_block(sizeof(TrHandleTable), alloc));
    if (!t)
        return nullptr;
    t->entries = static_cast<TrHandleArray*>(alloc_block(sizeof(TrHandleArray), alloc));
    t->ring = static_cast<TrHandleRing*>(alloc_block(sizeof(TrHandleRing), alloc));
    if (t->entries) {
        t->entries->items =
            static_cast<TrHandlePair*>(alloc_block(sizeof(TrHandlePair) * TR_HANDLE_INITIAL, alloc));
        t->entries->capacity = TR_HANDLE_INITIAL;
    }
    if (t->ring) {
        t->ring->items = static_cast<int32_t*>(alloc_block(sizeof(int32_t) * TR_HANDLE_INITIAL, alloc));
        t->ring->capacity = TR_HANDLE_INITIAL;
    }
    // Checked once after the four inner allocations; tr_handle_table_destroy then takes back
    // whichever blocks were obtained.
    if (!t->entries || !t->ring || !t->entries->items || !t->ring->items) {
        tr_handle_table_destroy(t, free);
        return nullptr;
    }
    t->entries->count = 1;  // the reserved pair {0, NULL}
    return t;
}

// Uses fresh slots first, then released handles, and grows only when both run out. With capacity 4
// the first handles are 1, 2 and 3; after 2 is released the next add returns 2, and the one after
// that doubles the array to 8 and returns 4. A result of 0 means failure, as that slot is
// reserved.
int32_t tr_handle_table_add(TrHandleTable* table, void* data, uintptr_t value, tr_alloc_hook alloc,
                            tr_free_hook free)
{
    if (!table || !table->entries || !table->ring)
        return 0;
    TrHandleArray* a = table->entries;
    TrHandleRing* r = table->ring;
    if (a->count >= a->capacity) {
        if (r->free_count > 0) {
            int32_t h = r->items[r->read_pos];
            r->items[r->read_pos] = 0;
            r->read_pos = r->read_pos + 1 >= r->capacity ? 0 : r->read_pos + 1;
            --r->free_count;
            a->items[h] = {value, data};
            return h;
        }
        if (a->capacity >= 0x3fffffff)
            return 0;
        int32_t cap = a->capacity * 2;
        auto* items =
            static_cast<TrHandlePair*>(alloc_block(sizeof(TrHandlePair) * static_cast<size_t>(cap), alloc));
        if (!items)
            return 0;
        // Pairs keep their index, so handles already given out stay valid, but a pointer to a pair
        // does not survive the growth.
        std::memcpy(items, a->items, sizeof(TrHandlePair) * static_cast<size_t>(a->capacity));
        free_block(a->items, free);
        a->items = items;
        a->capacity = cap;
    }
    int32_t h = a->count++;
    a->items[h] = {value, data};
    return h;
}

// NULL comes back for a handle out of range, released or cleared, and also for one stored with
// NULL data, so the result alone does not tell these apart.
void* tr_handle_table_get(const TrHandleTable* table, int32_t handle)
{
    return valid_handle(table, handle) ? table->entries->items[handle].data : nullptr;
}

void* tr_handle_table_data(const TrHandleTable* table, int32_t handle)
{
    return tr_handle_table_get(table, handle);
}

void tr_handle_table_release(TrHandleTable* table, int32_t handle, tr_alloc_hook alloc, tr_free_hook free)
{
    // Only handles given out may be queued: a handle at or above the count would be
    // handed out once by the count and once more from the ring.
    if (!valid_handle(table, handle) || !table->ring || handle >= table->entries->count)
        return;
    table->entries->items[handle].data = nullptr;
    ring_push(table->ring, handle, alloc, free);
}

// Drops the data but does not queue the handle, so unlike after tr_handle_table_release its number
// is not given out again.
void tr_handle_table_clear(TrHandleTable* table, int32_t handle)
{
    if (valid_handle(table, handle))
        table->entries->items[handle].data = nullptr;
}

// Frees the inner arrays before the structs that point to them. The data pointers stored by
// callers are not freed.
void tr_handle_table_destroy(TrHandleTable* table, tr_free_hook free)
{
    if (!table)
        return;
    if (table->entries) {
        free_block(table->entries->items, free);
        free_block(table->entries, free);
    }
    if (table->ring) {
        free_block(table->ring->items, free);
        free_block(table->ring, free);
    }
    free_block(table, free);
}

// ---------------------------------------------------------------------------------------
// Identifiers
// ---------------------------------------------------------------------------------------
int tr_is_c_identifier(const char* text)
{
    if (!text || !id_start(static_cast<unsigned char>(*text)))
        return 0;
    for (const char* p = text + 1; *p; ++p)
        if (!std::isalnum(static_cast<unsigned char>(*p)) && *p != '_')
            return 0;
    return 1;
}

int tr_is_verilog_identifier(const char* text)
{
    if (!text || !id_start(static_cast<unsigned char>(*text)))
        return 0;
    // A '$' is accepted from the second character on: "a$1" passes and "$a" fails at the
    // first-character test.
    for (const char* p = text + 1; *p; ++p)
        if (!std::isalnum(static_cast<unsigned char>(*p)) && *p != '_' && *p != '$')
            return 0;
    return 1;
}

int tr_is_verilog_escaped_identifier(const char* text)
{
    if (!text || *text != '\\')
        return 0;
    for (const char* p = text + 1; *p; ++p)
        if (std::isspace(static_cast<unsigned char>(*p)))
            return p[1] == '\0';
    return 0;
}

int tr_is_vhdl_identifier(const char* text)
{
    if (!text || !std::isalpha(static_cast<unsigned char>(*text)))
        return 0;
    char prev = *text;
    // Tracking the previous character refuses double underscores, as in "a__b", and the final test
    // refuses one at the end, as in "a_".
    for (const char* p = text + 1; *p; ++p) {
        if (*p == '_') {
            if (prev == '_')
                return 0;
        } else if (!std::isalnum(static_cast<unsigned char>(*p))) {
            return 0;
        }
        prev = *p;
    }
    return prev != '_';
}

int tr_is_vhdl_extended_identifier(const char* text)
{
    if (!text || *text != '\\')
        return 0;
    size_t n = std::strlen(text);
    // The length test stops a lone backslash from counting as its own closing one.
    if (n < 2 || text[n - 1] != '\\')
        return 0;
    for (size_t i = 1; i + 1 < n; ++i) {
        if (text[i] != '\\')
            continue;
        // A backslash inside must be doubled, and the closing one may not serve as the second
        // half. In "\a\\b\" the pair at 2 and 3 is skipped together and the name passes; in "\a\\"
        // the pair would need the last character, so it fails.
        if (i + 2 >= n || text[i + 1] != '\\')
            return 0;
        ++i;
    }
    return 1;
}

int tr_is_identifier(int language, const char* text)
{
    switch (language) {
    case 1:
    case 4:
    case 5: return tr_is_verilog_identifier(text) || tr_is_verilog_escaped_identifier(text);
    case 2: return tr_is_vhdl_identifier(text) || tr_is_vhdl_extended_identifier(text);
    default: return tr_is_c_identifier(text);
    }
}

// ---------------------------------------------------------------------------------------
// Attribute types
// ---------------------------------------------------------------------------------------
int tr_type_unloggable_reason(const type_desc* td, int depth, int* reason, const char** text)
{
    if (!td || td_is_queue_or_dynamic_array(td) || td->kind == TD_ASSOC ||
        (depth == 0 && !generally_loggable(td, 0))) {
        if (reason)
            *reason = 1;
        return 0;
    }
    // Must come before the member walk, which would accept a union whose members are loggable.
    if (td_is_union(td))
        return unsupported(depth, reason, text, "Verilog union", "embedded Verilog union");
    if (td->kind == TD_RECORD || is_tr_aggregate(td->kind)) {
        // The first refused member ends the walk, so reason and text describe that one. An
        // aggregate without a member table is accepted.
        for (uint32_t i = 0; i < td_member_count(td) && td->u.members; ++i)
            if (!tr_type_unloggable_reason(td->u.members[i].type, depth + 1, reason, text))
                return 0;
        return 1;
    }
    switch (td->kind) {
    case TD_STRING: return 1;
    case TD_ARRAY: return tr_type_unloggable_reason(td->u.elem, depth + 1, reason, text);
    case TD_NET: return unsupported(depth, reason, text, "net", "embedded net");
    case TD_REF: return unsupported(depth, reason, text, "class reference", "embedded class reference");
    case TD_CHANDLE: return unsupported(depth, reason, text, "C handle", "embedded C handle");
    case TD_WHEN_SUBTYPE: return unsupported(depth, reason, text, "when subtype", "embedded when subtype");
    case TD_IREF:
        return unsupported(depth, reason, text, "interface class reference",
                           "embedded interface class reference");
    case 265: return unsupported(depth, reason, text, "C pointer", "embedded C pointer");
    default: return 1;
    }
}

// ---------------------------------------------------------------------------------------
// Colour schemes
// ---------------------------------------------------------------------------------------
void tr_color_scheme_copy(const tr_color_scheme* source, tr_color_scheme* destination)
{
    // Source and destination must differ because the loop may grow a destination text while the
    // source text is still to be read.
    if (!source || !destination || source == destination)
        return;
    // Slots 1 to 6 are copied and slot 0 keeps its content. The destination slots must already be
    // valid strings, as their capacity is read and their buffers are reused.
    for (int i = 1; i <= 6; ++i) {
        const char* t = source->slot[i].text ? source->slot[i].text : "";
        size_t n = std::strlen(t);
        dstr* d = &destination->slot[i];
        // The terminator needs a byte too, so a capacity equal to the length is not enough: 8
        // characters need 9 bytes.
        if (n >= d->capacity)
            dstrIncreaseSpace2x(d, static_cast<unsigned>(n));
        std::memcpy(d->text, t, n + 1);
        d->length = static_cast<uint32_t>(n);
    }
}

// Takes an untyped source, which must really point to a tr_color_scheme because the cast checks
// nothing.
void tr_color_scheme_copy_settings(const void* source, tr_color_scheme* destination)
{
    tr_color_scheme_copy(static_cast<const tr_color_scheme*>(source), destination);
}

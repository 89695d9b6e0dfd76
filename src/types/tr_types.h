// Transaction types, counted maps, the name/id registry, colour schemes and the
// subscript parsing of transaction object names.
//
// The registry orders, the loggability check and the colour-scheme copy these calls use
// are those of types/tr_common.h.
#pragma once

#include "base/dstr.h"
#include "base/rbtree.h"
#include "types/type_desc.h"

using tr_alloc_hook = void* (*)(void* context, size_t size);
using tr_strdup_hook = char* (*)(void* context, const char* text);
using tr_free_hook = void (*)(void* block);

struct TrRegistry;
struct tr_color_scheme;

void* tr_mem_alloc(void* context, size_t size, const char* file, int line, tr_alloc_hook hook);
char* tr_mem_strdup(void* context, const char* text, const char* file, int line, tr_strdup_hook hook);
void tr_mem_free(void* block, const char* file, int line, tr_free_hook hook);

type_desc* td_new_tr_aggregate(int kind, uint32_t count, td_member* members, const char* file, int line,
                               tr_alloc_hook hook);
void td_init_tr_aggregate(type_desc* td, int kind, uint32_t count, td_member* members);
void td_init_tr_enum(type_desc* td, td_pair* pairs, int32_t count);
type_desc* td_builtin_tr_state();
const char* tr_state_name(int index);
type_desc* td_builtin_time64();
type_desc* td_builtin_integer32();
type_desc* td_copy_tr_type(const type_desc* td, tr_alloc_hook alloc, tr_strdup_hook strdup_hook);
int tr_type_check_loggable(const type_desc* td, int* reason, const char** text);

/// An ordered tree with an entry count.
struct counted_map {
    int32_t count;
    RBtree* tree;
    tr_free_hook release;
};
counted_map* counted_map_create(RBcompare_fn compare, tr_alloc_hook alloc, tr_free_hook release);
void counted_map_destroy(counted_map* map);
void* counted_map_find(counted_map* map, const void* key);
void* counted_map_find_ge(counted_map* map, const void* key);
void* counted_map_first(counted_map* map);
void* counted_map_next(counted_map* map, const void* key);
/// NULL when inserted, else the slot of the existing entry.
void** counted_map_insert(counted_map* map, const void* key, void* item);
void* counted_map_remove(counted_map* map, const void* key);
void counted_map_foreach(counted_map* map, void (*visitor)(void* item, void* data), void* data);
void counted_map_clear(counted_map* map, void (*visitor)(void* item, void* data), void* data);
int32_t counted_map_count(const counted_map* map);

/// A name/id registry; its operations are in types/tr_common.h.
struct TrRegistry {
    const char* current;          // name of the entry found last by seek and walk
    intptr_t next_id;             // the id of the next automatically numbered name
    counted_map* by_name;         // entries by name (byte-wise)
    counted_map* by_id;           // numbered entries by id
    tr_alloc_hook alloc;          // allocates entries
    tr_strdup_hook copy;          // makes the registry's copy of a name
    tr_free_hook free;            // frees entries
    void (*release)(void* name);  // called with each stored name when cleared
};
/// A registry with next id 1 and both maps empty; NULL (nothing left allocated) when a
/// map cannot be made.
TrRegistry* tr_registry_create(tr_alloc_hook alloc, tr_strdup_hook copy, tr_free_hook free,
                               void (*release)(void* name));

struct tr_color_scheme {
    dstr slot[7];  // slots 1 to 6 hold colours
};
tr_color_scheme* tr_color_scheme_default();
tr_color_scheme* tr_color_scheme_new_default();
tr_color_scheme* tr_color_scheme_new(const void* settings);
void tr_color_scheme_free(tr_color_scheme* scheme);
const char* tr_color_scheme_get(tr_color_scheme* scheme, int slot);
void tr_color_scheme_set(tr_color_scheme* scheme, int slot, const char* text);
int tr_color_is_default(int slot, const char* text);

/// "%lld" of the value in a shared string.
const char* int64_text(int64_t value);
/// New copy of the text before the first '['; NULL without '[' or when it starts with it.
char* name_base_before_index(const char* name);
/// 1 with a new array (zvxFree it) of 1 to 4 indices and the rest after the last ']'; else 0.
int name_parse_indices(const char* name, int* count, int32_t** indices, const char** rest);
int name_parse_indices_exact(const char* name, int* count, int32_t** indices);
/// Shared string: name then "[%d]" per nested stream-array level.
const char* tr_stream_array_name(const char* name, const type_desc* td);

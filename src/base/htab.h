// Unordered set of opaque items: an open-addressing hash table.
//
// Items are found through the caller's hash and equality callbacks, probing in steps of 17
// slots through a table whose size comes from a fixed list of 16 sizes (23 ... 4999999).
// The table grows before more than three quarters of it would be in use. Removal leaves a
// deleted mark, so every probe sequence still ends at an empty slot. The table owns its
// slot array, never the items; items must never be the pointer values 0 or 1.
#pragma once

#include <cstddef>
#include <cstdint>

using htab_hash_fn = uint32_t (*)(const void* item);
using htab_hash_user_fn = uint32_t (*)(void* user, const void* item);
/// Non-zero when the stored item and the other item are equal.
using htab_equal_fn = int (*)(const void* stored, const void* other);
using htab_equal_user_fn = int (*)(void* user, const void* stored, const void* other);
using htab_alloc_fn = void* (*)(void* user, size_t size);
using htab_free_fn = void (*)(void* user, void* block);
using htab_item_free_fn = void (*)(void* user, void* item);

struct htab_slot {
    uint32_t hash;  // the item's hash, kept for re-placing on growth
    void* item;     // 0 empty, HTAB_DELETED deleted, else a live item
};

/// The item value that marks a deleted slot.
#define HTAB_DELETED (reinterpret_cast<void*>(uintptr_t{1}))

struct htab {
    int32_t size;   // number of slots (0 after htab_destroy)
    int32_t count;  // insertions since set-up; removals do not lower it
    union {
        htab_hash_fn hash;            // used when with_user is 0
        htab_hash_user_fn hash_user;  // used when with_user is set
    };
    union {
        htab_equal_fn equal;
        htab_equal_user_fn equal_user;
    };
    htab_alloc_fn alloc;          // source of the slot array (the no-pool heap when NULL)
    htab_free_fn free;            // releases a slot array
    htab_item_free_fn item_free;  // releases items on destroy; may be NULL
    void* user;                   // passed to the hooks, and to hash/equal when with_user
    htab_slot* slots;             // `size` slots
    uint8_t with_user;            // set by the caller to pass `user` to hash_user/equal_user
};

// --- setting up and releasing ---
/// Sets every field, count 0; size 431 below a wanted size of 431, else htab_next_size(wanted).
void htab_init(htab* t, htab_hash_fn hash, htab_equal_fn equal, htab_alloc_fn alloc, htab_free_fn free,
               htab_item_free_fn item_free, void* user, int32_t wanted);
/// As htab_init with 23 in place of 431.
void htab_init_small(htab* t, htab_hash_fn hash, htab_equal_fn equal, htab_alloc_fn alloc, htab_free_fn free,
                     htab_item_free_fn item_free, void* user, int32_t wanted);
/// As htab_init, keeping the size already in the record.
void htab_init_keep_size(htab* t, htab_hash_fn hash, htab_equal_fn equal, htab_alloc_fn alloc,
                         htab_free_fn free, htab_item_free_fn item_free, void* user);
/// Hands every live item to item_free (when set), releases the slots; size 0, count kept.
void htab_destroy(htab* t);

// --- changing ---
/// Adds item without looking for an equal one; returns item.
void* htab_insert(htab* t, void* item);
/// Returns the stored item equal to item, else adds item and returns it.
void* htab_find_or_insert(htab* t, void* item);
/// Puts new_item in the slot of the stored item equal to old_item and returns that stored
/// item; NULL when none is stored; new_item (nothing changed) when old and new differ.
void* htab_replace(htab* t, void* old_item, void* new_item);
/// Marks the slot of the stored item equal to key deleted and returns that item; NULL when absent.
void* htab_remove(htab* t, const void* key);
/// Moves to the next size now, re-placing items by their stored hashes.
void htab_grow(htab* t);

// --- reading ---
/// The stored item equal to key, or NULL.
void* htab_find(const htab* t, const void* key);
/// Calls fn for every live item in slot order.
void htab_iterate(const htab* t, void (*fn)(void* item));
void htab_iterate2(const htab* t, void (*fn)(void* item, void* data), void* data);
/// Calls fn with the address of every live slot (second argument 1).
void htab_iterate_slots(htab* t, void (*fn)(htab_slot* slot, int one, void* data), void* data);
/// A slot's item; 0 for a NULL slot.
void* htab_slot_item(const htab_slot* slot);
/// The next live item from slot *position on; *position becomes its index + 1. 0 at the end
/// or for a NULL table or position. Start with *position 0.
void* htab_next(const htab* t, int32_t* position);
/// The first listed size above n; 2n-1 when n is at least 4999999.
int32_t htab_next_size(int32_t n);

// --- callbacks for NUL-terminated strings ---
/// ELF (PJW) hash of the string, from 0; bytes count as signed.
uint32_t htab_string_hash(const void* string);
/// The same hash continued over further characters.
uint32_t pjw_hash_continue(uint32_t hash, const char* string);
/// One step of the hash.
uint32_t pjw_hash_step(uint32_t hash, char c);
/// 1 when the two strings are equal, else 0.
int str_equal(const void* a, const void* b);

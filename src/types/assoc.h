// Associative containers: the storage of SystemVerilog associative arrays held in dynamic
// values, behind a table of operations per back end.
//
// An entry is one item: the key (padded for the element), then the element. The key
// size of a container is fixed (the index type's value size, optionally padded), -1 for
// string indices (inline NUL-terminated text) or -2 for wildcard indices (a bit-vector
// record: bit count b, then (b + 31) / 32 words). The threaded ordered map (base/trb.h)
// is the general back end; B+ trees and the compact containers (base/bptree.h) serve
// integer indices, whose keys the iterators present as wildcard records
// {bit count, low word, high word}.
//
// Iterators are caller records; a descending walk over an ordered map owns a stack that
// is freed when the walk ends (assocIterEnd frees it for a walk left early).
#pragma once

#include "base/bptree.h"
#include "base/trb.h"
#include "types/type_desc.h"

#include <cstdint>

struct AssocContainer;
struct AssocIter;

/// The 13 slots, in this order.
struct AssocOps {
    void* (*find)(AssocContainer* c, const void* key);
    int32_t (*fetch_range)(AssocContainer* c, void** out, uint64_t key, int32_t count);
    void** (*insert)(AssocContainer* c, void* entry);
    void* unused4;
    void* unused5;
    void* unused6;
    int32_t (*key_size)(const AssocContainer* c);
    int (*predicate)(const AssocContainer* c);
    void* (*first)(AssocContainer* c);
    void* (*last)(AssocContainer* c);
    void* (*next)(AssocContainer* c, const void* key);
    void* (*prev)(AssocContainer* c, const void* key);
    /// mode 0 ascending, 1 descending, 2 the back end's alternative order.
    void (*iter_start)(AssocIter* it, AssocContainer* c, int mode);
};

/// Back end kinds of the tables below.
enum AssocBackend : int32_t {
    ASSOC_TRB = 0,
    ASSOC_BPTREE = 1,
    ASSOC_BPSMALL = 2,
    ASSOC_BPWINDOW = 3,
    ASSOC_BPSEGARRAY = 4,
};

struct AssocContainer {
    void* backend;          // TRBtree*, bptree*, bpsmall*, bpwindow* or bpsegarray*
    int32_t key_size;       // bytes, -1 string, -2 wildcard
    const type_desc* type;  // the TD_ASSOC type
    const AssocOps* ops;
};

/// Ordered-map back end: every slot filled as the tree operations.
extern const AssocOps assoc_trb_ops;
/// B+ tree and compact back ends: key size, predicate, first, last and iterator start.
extern const AssocOps assoc_bptree_ops;
extern const AssocOps assoc_bpsmall_ops;
extern const AssocOps assoc_bpwindow_ops;
extern const AssocOps assoc_bpsegarray_ops;

struct AssocIter {
    void* backend;
    TRBiter trb;           // ordered-map state
    bptree_cursor cursor;  // B+ tree and compact state
    int32_t started;
    int32_t key_size;
    const type_desc* type;
    int (*step)(AssocIter* it, void** entry, int32_t* key_length, void** element);
};

void assocIterBegin(AssocIter* it, AssocContainer* c, const type_desc* array_type);
void assocIterBeginReverse(AssocIter* it, AssocContainer* c, const type_desc* array_type);
void assocIterBeginAlt(AssocIter* it, AssocContainer* c, const type_desc* array_type);
/// 1 with the next entry (key pointer), its key length and element; 0 at the end.
int assocIterNext(AssocIter* it, void** entry, int32_t* key_length, void** element);
/// Frees what a walk left early still holds.
void assocIterEnd(AssocIter* it);

/// Sets the container's key size from the array type (pad: round by element size).
void assocSetKeySize(AssocContainer* c, const type_desc* array_type, int pad);
/// Key length of one entry of a string (-1) or wildcard (-2) keyed array, padded.
int32_t assocEntryKeySize(const type_desc* array_type, const void* entry);
void assocEntryParts(void* entry, const AssocContainer* c, void** out_entry, int32_t* key_length,
                     void** element);
/// The wildcard record of a 64-bit value in a process-wide buffer (until the next call).
const uint32_t* assocWildKey(uint64_t value);
/// Index type and element type of a TD_ASSOC (NULL when absent).
const type_desc* assoc_index_type(const type_desc* array_type);
const type_desc* assoc_element_type(const type_desc* array_type);

// Small list and number helpers of the coverage commands: a circular doubly linked list of
// nodes that each carry one value, a test that a value is absent from an int array, and
// the walk over the numbers of an integer-vector argument ("1,4 -2 7").
#pragma once

#include <cstddef>
#include <cstdint>

/// One node of a circular list; a list is named by any of its nodes (its head).
struct OptRingNode {
    void* value;
    OptRingNode* prev;
    OptRingNode* next;
};

/// A list of one node holding value (linked to itself).
OptRingNode* covrexi_ring_make(void* value);
/// Releases every node of the list ring (NULL is allowed); the values are the caller's.
void covrexi_ring_free(OptRingNode* ring);
/// Appends a node holding value at the end of ring (before its head); the head of the
/// list, which is the new node when ring is NULL.
OptRingNode* covrexi_ring_insert(OptRingNode* ring, void* value);
/// Joins the list other after the last node of ring, as one list; the head (ring, or
/// other when ring is NULL). Both must be distinct lists.
OptRingNode* covrexi_ring_link(OptRingNode* ring, OptRingNode* other);
/// Puts value into node; the value it held.
void* covrexi_ring_replace(OptRingNode* node, void* value);
/// 1 when a node of ring holds value.
int covrexi_ring_contains(const OptRingNode* ring, const void* value);
/// The number of nodes of ring.
size_t covrexi_ring_size(const OptRingNode* ring);

/// 1 when value is none of the count ints of array.
int covrexi_int_absent(const int* array, int count, int value);
/// The next number of an integer-vector argument from *pos on: numbers (an optional '-'
/// and decimal digits) separated by commas, blanks or tabs. 1 with *value and *pos past
/// it, 0 at the end, -1 for a malformed or out-of-range number (*pos is left on it).
int covrexi_opt_next_int(const char* text, size_t* pos, int64_t* value);

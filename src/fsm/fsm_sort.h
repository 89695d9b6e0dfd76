// The widget's own sort and binary search.
//
// The layout's output depends on where equal keys land, so the sort is a fixed
// algorithm (a Bentley-McIlroy quicksort) rather than the platform's qsort.
#pragma once

#include <cstddef>

using FsmCmpFn = int (*)(const void* a, const void* b);

/// Sorts n elements of size bytes in place; not stable, but deterministic.
void FsmQSort(void* base, std::size_t n, std::size_t size, FsmCmpFn cmp);
/// The element e of the sorted array with cmp(key, e) == 0, or null. The probe is the
/// middle of the remaining range.
void* FsmBSearch(const void* key, const void* base, std::size_t n, std::size_t size, FsmCmpFn cmp);

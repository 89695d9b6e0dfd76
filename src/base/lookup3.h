// The lookup3 hash function (its little-endian byte form), bit for bit.
#pragma once

#include <cstddef>
#include <cstdint>

/// Hash of length bytes at key with the initial value initval; the same for any
/// alignment. lookup3_hash("", 0, 0) is 0xDEADBEEF.
uint32_t lookup3_hash(const void* key, size_t length, uint32_t initval);

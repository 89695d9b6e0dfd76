// The shared named pools: one global handle each, created on first use.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/pool.h"

/// The "gbe pool" (kind 32, with a companion), made by the implementation itself so
/// that it is a real pool under every scheme.
Pool GbePoolGet();
/// Bytes the gbe pool holds.
uint64_t GbePoolBytesHeld();
/// Releases the gbe pool and its companion.
void GbePoolRelease();

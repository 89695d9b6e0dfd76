// The shared named pools: one global handle each, created on first use.
//
// Scheme pools (du, sim code, elab code, elab, cg, capstats, sim, ui) go through the
// PoolOps slots and follow the scheme: under NOPOOL_POOLMEM_SCHEME their handle is 1
// and requests go to the no-pool allocator. Implementation pools (IDL, DFA, OPA, PA,
// gbe) are made and served by the implementation's own entries and stay real pools
// under every scheme. The sim, ui, OPA, PA and gbe families are also reached through
// slot sets of function pointers, initially set to the functions named here.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/pool.h"

/// Option bytes of the elab and elab code pools (1 at start): bit 2 or 3 (mask 0xC)
/// makes the pool with a spare-blocks companion.
extern uint8_t ElabPoolOptions;
extern uint8_t ElabCodePoolOptions;

/// The pool in *handle; creates it through the create slot (flags 0) when *handle is 0,
/// linking a real pool at the head of the list of all pools.
Pool PoolGetOrCreate(Pool* handle, const char* name, int kind);
/// Trims the spare-blocks pool, releases the ui, sim, cg, elab and capstats pools and
/// sets total_arch_data to 0.
void PoolReleaseSimPools();

// --- "du pool" (kind 6) ---
Pool DuPoolGet();
void* DuPoolAllocZeroed(size_t size);
char* DuPoolStrdupZeroed(const char* text);
void* DuPoolAllocCleared(size_t size);
void* DuPoolReallocZeroed(void* block, size_t size);
void DuPoolFree(void* block);
void DuPoolRelease();

// --- "sim code pool" (kind 5) and "elab code pool" (kind 4) ---
void* SimCodePoolAllocZeroed(size_t size);
void SimCodePoolRelease();
void* ElabCodePoolAllocZeroed(size_t size);
void ElabCodePoolRelease();

// --- "elab pool" and "cg pool" (kind 3) ---
Pool ElabPoolGet();
/// count × size cleared bytes; a product that overflows is a failed allocation.
void* ElabPoolCalloc(size_t count, size_t size);
void* ElabPoolAlloc(size_t size);
void* ElabPoolRealloc(void* block, size_t size);
void* ElabPoolAllocZeroed(size_t size);
void ElabPoolFree(void* block);
void ElabPoolRelease();
Pool CgPoolGet();
void* CgPoolCalloc(size_t count, size_t size);
void* CgPoolAlloc(size_t size);
void* CgPoolRealloc(void* block, size_t size);
void CgPoolFree(void* block);
void CgPoolRelease();

// --- "capstats pool" (kind 26) ---
Pool CapstatsPoolGet();
void* CapstatsPoolAlloc(size_t size);
void* CapstatsPoolRealloc(void* block, size_t size);
char* CapstatsPoolStrdup(const char* text);
void CapstatsPoolFree(void* block);
void CapstatsPoolRelease();

// --- "sim pool" (kind 1) ---
Pool SimPoolGet();
void* SimPoolAllocCleared(size_t size);
void* SimPoolAlloc(size_t size);
void SimPoolFree(void* block);
void* SimPoolReallocZeroed(void* block, size_t size);
void* SimPoolRealloc(void* block, size_t size);
void* SimPoolAllocZeroed(size_t size);
char* SimPoolStrdup(const char* text);
char* SimPoolStrdupZeroed(const char* text);
/// Query codes 2, 3 and 4 on the handle as it stands; 0 for a NULL block.
uint64_t SimPoolSizeOf(void* block);
uint64_t SimPoolBlockSize(void* block);
uint64_t SimPoolBlockCapacity(void* block);
/// Points the sim slot set at the functions above.
void SimPoolInstall();

struct SimPoolSlotSet {
    void* (*allocCleared)(size_t size);
    void* (*alloc)(size_t size);
    void (*free)(void* block);
    void* (*reallocZeroed)(void* block, size_t size);
    void* (*realloc)(void* block, size_t size);
    void* (*allocZeroed)(size_t size);
};
extern SimPoolSlotSet SimPoolSlots;

// --- "ui pool" (kind 1) ---
Pool UiPoolGet();
void* UiPoolAllocCleared(size_t size);
void UiPoolFree(void* block);
void* UiPoolReallocZeroed(void* block, size_t size);
void* UiPoolAllocZeroed(size_t size);
/// UiPoolAllocZeroed with PoolAllocHook set aside for the call.
void* UiPoolAllocZeroedUntraced(size_t size);
char* UiPoolStrdup(const char* text);
char* UiPoolStrdupZeroed(const char* text);
uint64_t UiPoolSizeOf(void* block);
uint64_t UiPoolBlockSize(void* block);
uint64_t UiPoolBlockCapacity(void* block);
/// Points the first four ui slots at the functions above.
void UiPoolInstall();

struct UiPoolSlotSet {
    void* (*allocCleared)(size_t size);
    void (*free)(void* block);
    void* (*reallocZeroed)(void* block, size_t size);
    void* (*allocZeroed)(size_t size);
    void* (*allocZeroedUntraced)(size_t size);
};
extern UiPoolSlotSet UiPoolSlots;

// --- "IDL pool" (kind 31; flags 3 under NOPOOL_POOLMEM_SCHEME, else 1) ---
Pool IdlPoolGet();
void* IdlPoolAllocZeroed(size_t size);
void* IdlPoolAllocZeroedTraced(size_t size);
/// The IDL allocation entry: IdlPoolAllocZeroed, or the traced form while the scheme
/// was set with an allocation hook.
extern void* (*IdlPoolAllocEntry)(size_t size);
char* IdlPoolStrdup(const char* text);
/// Resets the IDL pool when it exists (plain or traced, as the entry is).
void IdlPoolReset();
/// Query code 1 of the IDL pool as it stands (0 before it exists; not created).
uint64_t IdlPoolTotal();
/// Releases the IDL pool, then the OPA pool, as implementation pools.
void IdlOpaPoolRelease();

// --- "DFA pool" (kind 21) ---
Pool DfaPoolGet();
void* DfaPoolAllocZeroed(size_t size);
char* DfaPoolStrdupZeroed(const char* text);
uint64_t DfaPoolBytesHeld();
void DfaPoolRelease();

// --- "OPA pool" (kind 21): a scheme interface and a direct one ---
Pool OpaPoolGet();
void* OpaPoolAlloc(size_t size);
void* OpaPoolAllocZeroed(size_t size);
void OpaPoolFree(void* block);
void* OpaPoolRealloc(void* block, size_t size);
char* OpaPoolStrdup(const char* text);
char* OpaPoolStrdupZeroed(const char* text);
void OpaPoolRelease();
Pool OpaPoolGetDirect();
void* OpaPoolAllocDirect(size_t size);
void* OpaPoolAllocZeroedDirect(size_t size);
void OpaPoolFreeDirect(void* block);
void* OpaPoolReallocDirect(void* block, size_t size);
char* OpaPoolStrdupDirect(const char* text);
char* OpaPoolStrdupZeroedDirect(const char* text);
void OpaPoolReleaseDirect();
/// n − 2; n = 2 points the OPA slot set at the direct interface, any other n at the
/// scheme interface.
int OpaPoolSelect(int n);

struct OpaPoolSlotSet {
    Pool (*get)();
    void* (*alloc)(size_t size);
    void (*free)(void* block);
    void* (*realloc)(void* block, size_t size);
    void* (*allocZeroed)(size_t size);
    char* (*strdupZeroed)(const char* text);
    char* (*strdup)(const char* text);
    void (*release)();
};
extern OpaPoolSlotSet OpaPoolSlots;

// --- "PA pool" (kind 21) ---
Pool PaPoolGet();
void* PaPoolAlloc(size_t size);
void* PaPoolAllocZeroed(size_t size);
void PaPoolFree(void* block);
void* PaPoolRealloc(void* block, size_t size);
char* PaPoolStrdup(const char* text);
char* PaPoolStrdupZeroed(const char* text);
uint64_t PaPoolBytesHeld();
void PaPoolRelease();

struct PaPoolSlotSet {
    Pool (*get)();
    void* (*alloc)(size_t size);
    void (*free)(void* block);
    void* (*realloc)(void* block, size_t size);
    void* (*allocZeroed)(size_t size);
    char* (*strdupZeroed)(const char* text);
    char* (*strdup)(const char* text);
    uint64_t (*bytesHeld)();
    void (*release)();
};
extern PaPoolSlotSet PaPoolSlots;

// --- "gbe pool" (kind 32, with a companion) ---
Pool GbePoolGet();
void* GbePoolAllocCleared(size_t size);
void GbePoolFree(void* block);
/// Resizes, then clears the whole block up to size, old contents included.
void* GbePoolReallocCleared(void* block, size_t size);
char* GbePoolStrdup(const char* text);
/// Bytes the gbe pool holds.
uint64_t GbePoolBytesHeld();
/// Releases the gbe pool and its companion.
void GbePoolRelease();

struct GbePoolSlotSet {
    Pool (*get)();
    void* (*allocCleared)(size_t size);
    void (*free)(void* block);
    void* (*reallocCleared)(void* block, size_t size);
    char* (*strdup)(const char* text);
    uint64_t (*bytesHeld)();
    void (*release)();
};
extern GbePoolSlotSet GbePoolSlots;

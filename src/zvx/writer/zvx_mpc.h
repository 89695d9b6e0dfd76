// The shared arena, buffer pools and FIFOs that would let the writer's sender and
// receiver halves run apart. The halves run in one thread, so each channel only
// initialises its FIFO handle; the rest serves a producer/consumer pair that nothing
// here creates (the two spin loops of such a pair, waiting for a slot and the consumer
// loop, are left out: no second thread exists to end them).
#pragma once

#include <cstddef>
#include <cstdint>

/// A FIFO handle: {record, slot index}; empty is {NULL, -1}.
struct ZvxFifoHandle {
    void* record;
    int32_t index;
};

/// Initialises a handle to {NULL, -1}.
void mpcHandleInit(ZvxFifoHandle* h);
/// True when the handle's index is not -1.
bool mpcHandleIsSet(const ZvxFifoHandle* h);

/// Arena kinds: 100 heap arena (blocks from a pool), anything else an offset arena
/// carved from one region of `regionSize` bytes.
inline constexpr int MPC_HEAP_ARENA = 100;

struct MpcArena;
/// Makes an arena; a region of regionSize bytes backs an offset arena. NULL on failure.
MpcArena* mpcArenaCreate(int kind, size_t regionSize);
/// Frees an arena and its region.
void mpcArenaDestroy(MpcArena* arena);
/// A block of size bytes: heap arena from its pool (traced as "mpcAlloc"), offset arena
/// at base + used (used grows by the size rounded up to 8; the first 8 bytes stay unused,
/// so no block has offset 0). NULL when the region is full.
void* mpcAlloc(MpcArena* arena, size_t size);
/// Offset of a pointer from the arena base, and the pointer of an offset.
int64_t mpcOffset(const MpcArena* arena, const void* p);
void* mpcPointer(const MpcArena* arena, int64_t offset);
/// Bytes used so far (the first word of the arena's state block).
int64_t mpcUsed(const MpcArena* arena);

/// A buffer pool with an owner per buffer.
struct MpcBufferPool;
struct MpcBufferHandle {
    MpcBufferPool* pool;
    int32_t index;
};
/// A pool of buffers of bufferSize bytes, 16 entries to start (free stack 15 ... 0).
MpcBufferPool* mpcBufferPoolCreate(MpcArena* arena, int32_t bufferSize, int32_t ownerId);
/// Takes an entry (doubling the table when none is free); the in-use count.
int32_t mpcBufferTake(MpcBufferPool* pool, MpcBufferHandle* h);
/// The buffer of a handle, carving one from the arena when the entry has none.
void* mpcBufferAddress(MpcBufferHandle* h);
/// Releases a handle's entry (owner -1, state 2 or 3); the handle becomes empty.
/// False when the entry's owner is not the expected one.
bool mpcBufferRelease(MpcBufferHandle* h, int32_t expectedOwner);
/// Entries, in use, free count; state and owner of an entry.
int32_t mpcBufferPoolEntries(const MpcBufferPool* pool);
int32_t mpcBufferPoolInUse(const MpcBufferPool* pool);
int32_t mpcBufferPoolFree(const MpcBufferPool* pool);
int32_t mpcBufferEntryState(const MpcBufferPool* pool, int32_t index);
int32_t mpcBufferEntryOwner(const MpcBufferPool* pool, int32_t index);
/// Calls fn for each free entry with a buffer, then frees the pool handle.
void mpcBufferPoolWalkFree(MpcBufferPool* pool, void (*fn)(void* buffer));

/// FIFO mode bits.
inline constexpr uint32_t MPC_THREADS_DISABLED = 0x1;
inline constexpr uint32_t MPC_IMM_SYNC = 0x2;

struct MpcFifo;
/// Makes a FIFO of `capacity` slots in the arena. The environment is read every time:
/// QZT_THREAD_DISABLE (default 1) sets bit 0x1 when nonzero; QZT_MP_IMM_SYNC (default:
/// bit 0x2 of mode) sets bit 0x2 when nonzero; QZT_THREAD_ACT_DELAY (default 0) is the
/// activation delay.
MpcFifo* mpcFifoCreate(MpcArena* arena, int32_t capacity, uint32_t mode, int (*consume)(ZvxFifoHandle* slot));
void mpcFifoDestroy(MpcFifo* fifo);
uint32_t mpcFifoMode(const MpcFifo* fifo);
int32_t mpcFifoActDelay(const MpcFifo* fifo);
/// Publishes a slot (the producer side the single-thread writer never runs); false
/// when the ring is full.
bool mpcFifoPut(MpcFifo* fifo, ZvxFifoHandle slot);
/// Resets the three counters and the ring.
void mpcFifoReset(MpcFifo* fifo);
/// Hands every published slot to the consume function; the slots drained.
int32_t mpcFifoDrain(MpcFifo* fifo);
/// True when nothing is waiting.
bool mpcFifoEmpty(const MpcFifo* fifo);
/// With the check flag set and the watched positions different, prints
/// "thread fifo check failed!\n" on standard error; false then.
bool mpcFifoCheck(MpcFifo* fifo);
/// Sets the check flag and the two watched positions (tests).
void mpcFifoSetCheck(MpcFifo* fifo, int on, int64_t first, int64_t second);

// Bump-carved memory for the many small records a symbol load makes (the bits of wide
// nets and their value descriptors) and for the pack's trigger arena.
//
// Memory comes in stretches of 2 MiB aligned on their size, taken straight from the
// system in large pages where it has them, so a big design costs a few page faults
// instead of one for every 4 KiB of records. Pieces are carved in
// order and given back one by one; a stretch goes back to the system when its last
// piece does. Whether a pointer is a piece is decided by its address alone, so a record
// may be freed through the usual calls whichever way it was made.
//
// Pieces are handed out only while the log library's default allocation hooks serve
// and memory debugging is off (otherwise callers get NULL and use zvxAlloc, so
// allocation failures and counts stay what the hooks make of them). Process-wide state
// of the reading thread; not for worker threads.
#pragma once

#include <cstddef>

/// A cleared piece of size bytes (at most zvxSlabLargest) aligned on align (8 or 16:
/// records of pointers need no more than 8, which keeps small pieces small), or NULL when
/// pieces are not handed out now or the system has no memory (the caller then uses
/// zvxAlloc).
void* zvxSlabAlloc(size_t size, size_t align = 8);
/// True when p lies in a stretch of pieces (NULL is not).
bool zvxSlabOwns(const void* p);
/// Gives back a piece of size bytes (as asked of zvxSlabAlloc; 0 when not known, which
/// only keeps the memory checker from marking the piece).
void zvxSlabFree(void* p, size_t size);
/// A copy of text (with its NUL) carved where possible, else from zvxStrdup; NULL for NULL.
char* zvxSlabStrdup(const char* text);
/// Frees text from zvxSlabStrdup or zvxStrdup.
void zvxSlabFreeText(char* text);
/// The largest piece handed out.
inline constexpr size_t zvxSlabLargest = 256 * 1024;
/// Switches the carving on or off (on by default) for tests that compare both ways;
/// pieces already handed out stay valid.
void zvxSlabSetEnabled(bool on);
/// Back to the defaults: carving on, stretches with no live piece given back. Stretches
/// with live pieces are kept (their pieces stay valid).
void zvxSlabReset();
/// Stretches held now (for tests).
int zvxSlabStretchCount();

// CRC-32C (Castagnoli) hashing of texts and buffers.
//
// The name table hashes every text it interns with the string form, so the routine is
// chosen once (the processor's CRC32 instruction when it has SSE4.2, otherwise
// slicing-by-8 tables) and installed in a hook that later calls jump straight to.
#pragma once

#include <cstddef>
#include <cstdint>

/// Hash of a NUL-terminated text: register started at 0, result inverted. Not the
/// standard check value of the text (that starts at all ones). When `length` is non-null
/// it receives the text's length without the NUL.
uint32_t crc32cString(const char* text, size_t* length);

/// Continues a CRC-32C over `length` bytes; `previous` is 0 for a new computation or the
/// result of the previous call (so 0 gives the standard CRC-32C at once).
uint32_t crc32cBuffer(const void* data, size_t length, uint32_t previous);

/// The table routines; always available.
uint32_t crc32cStringSoft(const char* text, size_t* length);
uint32_t crc32cBufferSoft(const void* data, size_t length, uint32_t previous);

/// The instruction routines; call only where `cpuHasSse42()` is true.
uint32_t crc32cStringHard(const char* text, size_t* length);
uint32_t crc32cBufferHard(const void* data, size_t length, uint32_t previous);

/// Builds the eight slicing tables (once; later calls do nothing).
void crc32cInitTables();

/// True when the processor has the SSE4.2 CRC32 instruction (CPUID asked once).
bool cpuHasSse42();

/// Forces the hooks to choose the table routine on their next choice, whatever the
/// processor has, so both paths are tested and measured anywhere. Takes effect after
/// `crc32cReset()`.
void crc32cForceSoft(bool force);

/// Puts both hooks back to their choosing routine and forgets the cached processor word
/// (tests only; not safe while another thread hashes).
void crc32cReset();

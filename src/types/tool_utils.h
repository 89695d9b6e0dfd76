// Small routines shared by the waveform-log library and the programs on it: library
// start-up, ordinal and number texts, digit tests, the time of day, random numbers with
// an opt-out for reproducible runs, the processor count and integers read from memory.
//
// The random source (system or trivial) is decided once, from QZT_USE_TRIVIAL_RAND_FUNC
// (trivial when set to a non-empty text); the trivial generator is a 32-bit linear
// congruential one seeded from the process id and the time. State is process-wide;
// tool_utils_reset puts it back for tests.
#pragma once

#include <cstdint>

/// Sets the message system's tool kind to 0, starts the message system and marks the
/// library initialised; 0.
int zvxInit();
/// The counterpart a reader calls at its end: it releases nothing (open files are closed
/// one by one) and returns 0.
int zvxCleanup();
/// 1 once zvxInit has run.
int zvx_initialized();
/// "%d%s" of n with its English suffix ("1st", "12th", "22nd", "111th"), in a shared
/// buffer that the next call overwrites.
const char* ordinal_text(int n);
/// 1 when every character is a decimal digit (the empty text qualifies); 0 for NULL.
int text_is_digits(const char* text);
/// 1 when every character is a decimal digit or '.'; 0 for NULL.
int text_is_version(const char* text);
/// The current time in seconds: whole seconds plus milliseconds / 1000.
double now_seconds();
/// A random value: from the system's generator (getrandom), or, when that fails or the
/// trivial source is chosen, trivial_random().
uint32_t random_int();
/// (r1 << 15) XOR r2 with two successive values of the trivial generator.
uint32_t trivial_random();
/// 1 when the trivial source is chosen (decided at the first call), else 0.
int use_trivial_random();
/// The next value of the trivial generator, 0 to 0x7FFF (seeded at first use).
uint32_t lcg_next();
/// The seed: process id XOR (milliseconds << 21) XOR (seconds << 5).
uint32_t random_seed();
/// Tests only: seeds the trivial generator.
void lcg_seed(uint32_t seed);
/// After leading white space, a 64-bit decimal integer: its value, with *end (when
/// given) after the digits that follow the white space (a sign is not passed over).
/// Text that does not start with an integer gives 0 with errno EINVAL and *end unset.
int64_t int64_parse(const char* text, const char** end);
/// Stores the number of online processors when not stored yet.
void processor_count_init();
/// The number of online processors (at least 1).
int processor_count();
/// The integer at address: 1 byte unsigned, 2 bytes signed, 4 bytes; 0 for other widths.
int64_t mem_read_int(const void* address, int width);
/// 1, 2 and 4 bytes sign-extended; 0 for other widths.
int64_t mem_read_signed(const void* address, int width);
/// 1, 2 and 4 bytes zero-extended; 0 for other widths.
uint64_t mem_read_unsigned(const void* address, int width);
/// Ends the process with status.
[[noreturn]] void do_exit(int status);
/// Releases, through zvxFree, the block whose address *slot holds, and clears the slot.
void release_slot(void** slot);
/// Tests only: forgets the random source, the generator state, the processor count and
/// the initialised mark.
void tool_utils_reset();

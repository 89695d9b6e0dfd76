// Simulation time text: the process-wide time resolution and times to and from text.
//
// A simulation time is a signed 64-bit count of ticks; resolution index i (0 to 17) makes
// one tick 10^i fs. Times are read from texts such as "10 ns", "{1.5 us}" or "-3ps" and
// printed in the resolution's display unit, an explicit unit, the best unit, with commas,
// or as the frequency whose period they are. The resolution, its lock mode and the time
// display flags are process-wide and unlocked (the tools run on one thread);
// time_text_reset puts them back to their start values for tests.
#pragma once

#include <cstddef>
#include <cstdint>

// Print flags (bits of the flags argument of the printers and of the display flags).
inline constexpr int TIME_FLAG_BESTUNITS = 0x1;   // drop "000" groups, coarser unit, up to sec
inline constexpr int TIME_FLAG_COMMAS = 0x2;      // ',' between digit groups
inline constexpr int TIME_FLAG_NODEFUNIT = 0x8;   // no suffix when digits are ticks
inline constexpr int TIME_FLAG_FREQUENCY = 0x10;  // print the frequency of the period
inline constexpr int TIME_FLAG_UNIT = 0x20;       // print in the unit argument

// Unit indexes: 0 fs, 1 ps, 2 ns, 3 us, 4 ms, 5 sec, 6 min, 7 hr.
inline constexpr int TIME_UNIT_COUNT = 8;
inline constexpr int TIME_RESOLUTION_COUNT = 18;
/// The unit of numbers written without one, and of time_parse_units' counts (ns).
inline constexpr int TIME_DEFAULT_UNIT = 2;
/// A buffer of this size holds every text of time_format and time_format_default.
inline constexpr size_t TIME_TEXT_SIZE = 64;

// --- the resolution ---
/// Sets the resolution under the lock mode in force (negative index: 6). Returns 0 when
/// stored, or when refused but the index equals the current one; 1 when refused with
/// another index. Mode 0 always overrides unless locked, 1 only refines, 2 is the
/// waveform-file mode, 3 and more lock once accepted. Indexes above 17 are refused.
int time_set_resolution(int index, int mode);
/// The current resolution index (0 to 17).
int time_resolution();
/// The current resolution factor: femtoseconds per tick (10^index).
double time_resolution_factor();
/// The current lock mode.
int time_resolution_lock_mode();
/// The display unit of a resolution index (index / 3); scale gets 10^(index mod 3) and
/// unit the display unit, each when given.
int time_resolution_unit(int index, double* scale, int* unit);
/// The resolution index named by text ("1ns", "10 ps", "ns", "100sec"), or -1.
int time_parse_resolution(const char* text);
/// The resolution's name ("1fs" ... "100sec"); an empty text outside 0 to 17.
const char* time_resolution_name(int index);

// --- units ---
/// The unit index of a unit name compared without case ("fs" ... "hr"), or -1.
int time_unit_index(const char* text);
/// The unit name; an empty text for indexes outside 0 to 7.
const char* time_unit_name(int unit);
/// The unit's factor in femtoseconds; 0 outside 0 to 7.
double time_unit_factor(int unit);

// --- display flags and the spare word ---
/// The time display flags, OR-ed into every printer's flags.
int time_display_flags();
/// Replaces the time display flags.
void time_set_display_flags(int flags);
/// The spare setting word (initially -1); nothing here reads it.
int time_aux_word();
void time_set_aux_word(int value);
/// Tests only: resolution 6, lock mode 0, display flags 0, spare word -1.
void time_text_reset();

// --- parsing (0 failure with the output untouched, 1 result >= 0, -1 result < 0) ---
/// time_parse_ex with no zero flag and the current resolution.
int time_parse(const char* text, int64_t* out);
/// Reads a time into ticks. zero (when given) gets 1 when a nonzero time came out as 0
/// ticks; factor (when given) is the femtoseconds per tick to use instead of the current
/// resolution's.
int time_parse_ex(const char* text, int64_t* out, int* zero, const double* factor);
/// Reads a time into a count of the default unit (ns), skipping characters outside its
/// grammar; only lower-case unit letters count.
int time_parse_units(const char* text, int64_t* out);
/// Reads a time with a real mantissa at *text ("5 ns", "{1.5 us}", "2.5"): the number
/// and, when the next word starts like a unit, that unit (it must be one) and a '}'
/// after it; *text moves past what was read (a bare number leaves the text after it).
int time_scan(const char** text, int64_t* out);
/// Ticks of a real count of a unit given by its factor in fs, rounded half away from zero;
/// a positive overflow (or NaN) saturates at INT64_MAX, a negative one at INT64_MIN.
int64_t time_from_real(double value, double factor);

// --- printing ---
/// Prints ticks t into buf (size bytes; the text is cut to fit and always terminated),
/// in unit when flags has TIME_FLAG_UNIT, else in the display unit. Returns buf.
char* time_format(int64_t t, int flags, char* buf, size_t size, int unit);
/// time_format in the display unit of the current resolution; returns buf.
char* time_format_default(int64_t t, int flags, char* buf, size_t size);
/// Prints a count of the default unit; the text lives in a shared buffer that the next
/// call overwrites.
const char* time_format_units(int64_t count, int flags);

// VCD to ZVX conversion: the VCD reader's client that turns declarations into ZVX
// regions and signals and value changes into logged values, and the report forms that
// the conversion program and the converter share.
//
// A program fills the settings, registers vcdConvCallback with the reader, reads the
// file and then asks vcdConvExitCode: a fatal report, a file that cannot be opened or
// ends early, or a ZVX file that cannot be created stops the reader and leaves the exit
// code there (the converter itself never ends the process). Otherwise, and for a file
// that ends early (vcdConvEndedEarly), the program closes the ZVX file with
// vcdConvClose. State is process-wide; vcdConvReset puts it back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "vcd/vcdr.h"

struct ZvxWrtFile;

/// What the command line decides.
struct VcdConvSettings {
    std::string input;           // the input argument ("-" for standard input)
    bool readStdin = false;      // read standard input
    std::string output;          // the ZVX file to create
    bool splitPorts = false;     // each variable becomes an input and an output component
    std::string inExt;           // suffix of the input component's name
    std::string outExt = "__o";  // suffix of the output component's name
    bool keepRepeats = false;    // keep repeated declarations of one code and name
    bool noCase = false;         // identifiers lower-cased by the reader
    bool writeBeside = false;    // write a temporary beside output, renamed into place by
                                 // the program (vcd/vcd_conv_output.h); the writer opens
                                 // that path only, never an alternate file
};

/// The settings the converter reads; filled before reading.
VcdConvSettings& vcdConvSettings();

/// The reader callback: 0 to go on, 2 for an error that stops the current section, 3
/// when a pending exit stops the reader.
int vcdConvCallback(int kind, VcdrCbData* data, void* clientData);

/// Frees every record, forgets the ZVX file without closing it and restores the
/// settings' defaults. Tests and programs that convert more than once call it between
/// runs (after vcdConvClose or vcdConvDiscard).
void vcdConvReset();

/// The exit code a report asked for, or -1 when none is pending.
int vcdConvExitCode();
/// 1 when a value callback stopped the value section with an error of its own.
int vcdConvValueError();
/// 1 when the input ended inside a construct (exit code 7 pending): what was converted
/// is whole up to the last time and the file can be closed.
int vcdConvEndedEarly();
/// The ZVX file, or NULL before the timescale.
ZvxWrtFile* vcdConvFile();
/// The 64-bit time of the last time change.
int64_t vcdConvLastTime();
/// Closes the ZVX file (when there is one) with the last time as its end time: 0 when
/// the whole file was written (or there was none), non-zero when the writer failed.
int vcdConvClose();
/// Closes the ZVX file and removes it (for a run that ended in a fatal report): the path
/// written, the temporary of writeBeside (the target then stays as it was).
void vcdConvDiscard();
/// The line that says a file closed after an error holds only the changes up to the
/// latest time: the warning form with the text ZVX file "<output>" holds the changes up
/// to time <latest time> only (or: holds no changes, when the values had no time).
void vcdConvReportPartial();

// ---- report forms (all to standard error) ----

/// "%s(%d): %s\n" with the VCD file name ("-" for standard input), the current VCD line
/// and the text, at level Error or Warning through the message system.
void vcdConvError(const char* text);
void vcdConvWarning(const char* text);
/// "FATAL: %s(%d): %s\n" written directly; exit code 11 pending.
void vcdConvFatal(const char* text);
/// "errorExit(%s)\n" written directly, then "%s - %d - %s\n" with the ZVX library's last
/// error number and text at level Error; the error number pending as exit code (255
/// when it is not within 1 to 255).
void vcdConvErrorExit(const char* name);
/// The exit code for a ZVX library error number: the number within 1 to 255, else 255.
int vcdConvExitForError(int64_t number);

// ---- pieces the converter is made of (exposed for tests) ----

/// True unless the name is a letter or '_' followed by letters, digits, '_' or '$'
/// (NULL counts as plain).
bool vcdConvNeedsEscape(const char* name);
/// The net value byte of a scalar character (upper or lower case) and its one-letter
/// value text; -1 for an illegal character.
int vcdConvScalarCode(char c, char* text);
/// Fills `words` ((n + 31) / 32 pairs of a/b words, least significant first) from a
/// binary value text right-aligned on n bits; a short text extends with 0 after 0 or 1
/// and with its first letter otherwise. U, W, D and '-' read as x, L as 0, H as 1.
/// Returns the number of characters that were no digit (each read as 0).
int vcdConvBinaryToVector(const char* text, int n, uint32_t* words);
/// Reads a real value text as strtod reads it (the leading number; false when there is
/// none). `text` need not end in NUL.
bool vcdConvRealText(const char* text, size_t len, double* value);
/// Decodes one extended-VCD port state with its strength digits into the main and, for
/// split ports, the output net byte. Returns false for an illegal state or strength.
bool vcdConvPortByte(char state, int s0, int s1, bool multiBit, bool split, uint8_t* main, uint8_t* out);

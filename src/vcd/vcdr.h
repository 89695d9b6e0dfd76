// VCD reader: reads one VCD or extended VCD file sequentially and hands every
// declaration, time and value change to one registered client callback.
//
// The reader works on one process-wide file state: one file is read at a time, and every
// callback comes on the thread that called vcdrFileRead. The value section of a large
// file is tokenised on a reader thread of its own (vcdr_thread.cpp, vcdrSetReadThread);
// the callbacks, their order, lines and errors are the same as when it is read in line.
// It reports nothing through the message system; a client learns of errors through the
// VCDR_CB_ERROR callback and the error queries below, and the debug trace goes to a
// stream of its own (VCDR_TRACE, VCDR_TRACE_FILE, VCDR_TRACE_FILE_APPEND,
// VCDR_TRACE_ERRORS).
#pragma once

#include <cstddef>
#include <cstdint>

// Token kinds returned by the token and command readers.
enum {
    TOK_ERROR = 256,
    TOK_COMMENT = 257,
    TOK_DATE = 258,
    TOK_ENDDEFINITIONS = 259,
    TOK_SCOPE = 260,
    TOK_TIMESCALE = 261,
    TOK_UPSCOPE = 262,
    TOK_VAR = 263,
    TOK_VERSION = 264,
    TOK_DUMPALL = 265,
    TOK_DUMPON = 266,
    TOK_DUMPOFF = 267,
    TOK_DUMPVARS = 268,
    TOK_END = 269,
    TOK_IDENT = 271,
    TOK_NUMBER = 272,
    TOK_TIME = 273,
    TOK_DUMPPORTS = 274,
    TOK_VCDCLOSE = 275,
    TOK_PORT = 276,
    TOK_SYNC = 277,
    TOK_DUMPPORTSALL = 278,
    TOK_DUMPPORTSOFF = 279,
    TOK_DUMPPORTSON = 280,
    // Attribute blocks that waveform tools write into the definitions: skipped.
    TOK_ATTRBEGIN = 281,
    TOK_ATTREND = 282,
};

// End of input and "stop" results of the readers, beside the token kinds.
enum { VCDR_TOK_EOF = -1, VCDR_TOK_STOP = 255 };

// Error codes; the first error set wins until it is cleared.
enum {
    VCDR_OK = 0,
    VCDR_UNKNOWN_CALLBACK = 1,
    VCDR_NULL_POINTER = 2,
    VCDR_INVALID_QUERY = 3,
    VCDR_ALLOCATION_ERROR = 4,
    VCDR_FILE_OPEN_ERROR = 5,
    VCDR_FILE_IS_OPEN_ERROR = 6,
    VCDR_MULTIPLE_TIMESCALES = 7,
    VCDR_SCOPE_WITHOUT_TIMESCALE = 8,
    VCDR_MULTI_EVENT_ERROR = 9,
    VCDR_PHASE_ERROR = 10,
    VCDR_UNEXPECTED_EOF = 11,
    VCDR_SYNTAX_ERROR = 12,
    VCDR_SYNTAX_NUMBER = 13,
    VCDR_SYNTAX_UNIT = 14,
    VCDR_SCOPE_KIND_ERROR = 15,
    VCDR_TS_NUMBER_ERROR = 16,
    VCDR_TS_UNIT_ERROR = 17,
    VCDR_ARRAY_BOUNDS_ERROR = 18,
    VCDR_CLIENT_ERROR = 19,
    VCDR_INTERNAL_ERROR = 20,
    VCDR_NOT_IMPLEMENTED = 21,
    VCDR_UNKNOWN_ERROR = 22,
};

// Callback kinds; also the reader's event kinds.
enum {
    VCDR_CB_NONE = 0,
    VCDR_CB_CLOSE = 1,
    VCDR_CB_COMMENT = 2,
    VCDR_CB_DATE = 3,
    VCDR_CB_DUMP_ALL = 4,
    VCDR_CB_DUMP_OFF = 5,
    VCDR_CB_DUMP_ON = 6,
    VCDR_CB_DUMP_PORTS = 7,
    VCDR_CB_DUMP_PORTS_ALL = 8,
    VCDR_CB_DUMP_PORTS_OFF = 9,
    VCDR_CB_DUMP_PORTS_ON = 10,
    VCDR_CB_DUMP_VARS = 11,
    VCDR_CB_END_COMMAND = 12,
    VCDR_CB_END_DEFS = 13,
    VCDR_CB_SCOPE = 14,
    VCDR_CB_SHUTDOWN = 15,
    VCDR_CB_SYMBOL = 16,
    VCDR_CB_TIME = 17,
    VCDR_CB_TIME_SCALE = 18,
    VCDR_CB_UP_SCOPE = 19,
    VCDR_CB_VAR = 20,
    VCDR_CB_VERSION = 21,
    VCDR_CB_SCALAR = 22,
    VCDR_CB_VECTOR = 23,
    VCDR_CB_PORT = 24,
    VCDR_CB_ERROR = 25,
    VCDR_CB_SKIP = 26,
    VCDR_CB_LAST = 27,
};

// File kinds: decided by the first $var.
enum { VR_FK_UNKNOWN = 0, VR_FK_ORIGINAL = 1, VR_FK_DUMPPORTS = 2 };

// Var kinds beyond the standard words 0 ("event") to 22 ("realtime").
enum { VCDR_VAR_STRING = 23 };

// Character classes of vcdrCharClass.
enum {
    VCDR_CC_UPPER = 0x01,
    VCDR_CC_LOWER = 0x02,
    VCDR_CC_DIGIT = 0x04,
    VCDR_CC_CTRL_SPACE = 0x08,
    VCDR_CC_PUNCT1 = 0x10,
    VCDR_CC_PUNCT2 = 0x20,
    VCDR_CC_BLANK = 0x40,
    VCDR_CC_HEX = 0x80,
};

// Variable record: the payload of VCDR_CB_VAR.
struct VcdrVarRecord {
    intptr_t kind;     // var kind index (vcdrVarKindName)
    const char* code;  // identifier code, never lower-cased
    const char* name;  // reference name, the range split off
    intptr_t size;     // bit count, at most 2^31 - 1
    intptr_t line;     // VCD line on which the $var began
    intptr_t flags;    // bit 0 left given, bit 1 right given, bit 2 further ranges followed
    intptr_t left;     // left index
    intptr_t right;    // right index
};

// Payload of every callback: eight words, zeroed before each use; texts are valid only
// during the callback. Read the view that belongs to the callback kind.
union VcdrCbData {
    intptr_t word[8];
    struct {
        intptr_t count;  // number of words
        char** words;    // the words of the command
    } text;              // COMMENT, DATE, VERSION
    struct {
        intptr_t kind;     // scope kind 0 (unknown) to 5
        const char* name;  // scope name
        intptr_t flag;     // bit 0: the name is not a valid identifier
    } scope;               // SCOPE
    struct {
        intptr_t high;  // high 32 bits of the 64-bit time
        intptr_t low;   // low 32 bits
    } time;             // TIME
    struct {
        intptr_t multiplier;  // 1, 10 or 100
        intptr_t unit;        // 0 fs to 5 s
    } timescale;              // TIME_SCALE
    VcdrVarRecord var;        // VAR
    struct {
        const char* code;     // identifier code
        intptr_t value;       // low byte: the upper-cased value character
        intptr_t codeLength;  // length of code, or 0 when not counted
        intptr_t slot;        // the code resolver's answer + 1, or 0 when it was not asked
    } scalar;                 // SCALAR
    struct {
        const char* code;      // identifier code
        const char* value;     // value text with its leading letter
        intptr_t codeLength;   // length of code, or 0 when not counted
        intptr_t valueLength;  // length of value, or 0 when not counted
        intptr_t slot;         // the code resolver's answer + 1, or 0 when it was not asked
        // Read ahead by the reader thread: bit 0 set when `real` holds the number of a
        // plain decimal text after 'r' (std::from_chars over the whole text); the bits
        // from 8 up the count of the value preparer's bytes at `prepared` (0: none).
        intptr_t readAhead;
        double real;
        const void* prepared;
    } vector;  // VECTOR
    struct {
        const char* code;       // identifier code
        const char* value;      // value text with its leading 'p'
        const char* strength0;  // strength0 text
        const char* strength1;  // strength1 text
    } port;                     // PORT
    struct {
        intptr_t kind;  // callback kind of the command that ended
    } endCommand;       // END_COMMAND
};

// The client callback: returns 0 or 1 to go on, 3 to stop reading, anything else is an
// error (reading ends; in the definitions with VCDR_CLIENT_ERROR if no code is set).
using VcdrCallback = int (*)(int kind, VcdrCbData* data, void* clientData);

// ---- reading ----

/// Reads one file (NULL: standard input; a name ending in ".gz" through zlib). no-case
/// lower-cases identifiers; lenient turns unknown scope kinds into kind 0. Returns the
/// error code, 0 on success. VCDR_CB_SHUTDOWN is always the last callback.
int vcdrFileRead(const char* path, int noCase, int lenient);
/// Clears the error code and text and registers the one callback and its client data.
void vcdrRegisterCB(VcdrCallback cbFunc, void* cbData);
VcdrCallback vcdrGetCallback();
void vcdrSetCallback(VcdrCallback cbFunc);
void* vcdrGetClientData();
void vcdrSetClientData(void* cbData);
/// A client's lookup of identifier codes for the reader thread: called there for each
/// change, ahead of the callback, it must be a pure function of its arguments and of data
/// that does not change while the value section is read. Its answer (>= 0) reaches the
/// callback as slot + 1.
using VcdrCodeResolver = intptr_t (*)(const void* context, const char* code, size_t length);
/// A client's preparation of a vector change for the reader thread, under the same rules:
/// given the resolver's answer and the value text (with its letter), writes at most
/// `room` bytes to `out` (aligned to 8) and returns their count, or 0 for nothing. They
/// reach the callback with the change (VcdrCbData::vector.prepared).
using VcdrValuePreparer = size_t (*)(const void* context, intptr_t slot, const char* value, size_t length,
                                     void* out, size_t room);
/// Codes of one or two characters from '!' to '~' (nearly every code of a small design)
/// have a place in a table of kVcdrShortCodeSlots: the codes of one character first, then
/// those of two in order. The place of such a code, or -1 for any other.
inline constexpr size_t kVcdrShortCodeSlots = 94 + 94 * 94;
inline int vcdrShortCodeSlot(const char* code, size_t length)
{
    if (length < 1 || length > 2)
        return -1;
    const unsigned c0 = static_cast<unsigned char>(code[0]) - 33u;
    if (c0 >= 94)
        return -1;
    if (length == 1)
        return static_cast<int>(c0);
    const unsigned c1 = static_cast<unsigned char>(code[1]) - 33u;
    if (c1 >= 94)
        return -1;
    return static_cast<int>(94 + c0 * 94 + c1);
}
/// Sets (or with NULL clears) the resolver and the preparer (which may be NULL);
/// vcdrRegisterCB and vcdrResetState clear them. `shortAnswers` (NULL for none) holds the
/// resolver's answers for the codes of vcdrShortCodeSlot, at their places, so that the
/// reader thread needs no call for them; it must not change while the section is read.
void vcdrSetCodeResolver(VcdrCodeResolver resolver, const void* context, VcdrValuePreparer preparer = nullptr,
                         const uint32_t* shortAnswers = nullptr);
/// The resolver set (NULL when none), its context, the preparer and the short answers.
VcdrCodeResolver vcdrGetCodeResolver(const void** context, VcdrValuePreparer* preparer = nullptr,
                                     const uint32_t** shortAnswers = nullptr);
/// A client's direct calls for the plain changes the reader thread replays: each takes
/// what the callback would find in VcdrCbData for that kind (time: the 64-bit time;
/// scalar: code, value, codeLength, slot; vector: code, value, codeLength, valueLength,
/// slot, the read-ahead real or NULL, the prepared bytes or NULL) and returns what the
/// callback would. They stand in for the callback only while `callback` is the one
/// registered and no call trace is on; vcdrRegisterCB and vcdrResetState clear them.
/// `ahead` (NULL for none), called before each record the reader thread replays with the
/// slots of the records four and two further on (0 for none, or for a record that is no
/// change): a hint to fetch what their changes will read; it changes nothing.
struct VcdrValueHandlers {
    VcdrCallback callback;
    int (*time)(int64_t time);
    int (*scalar)(const char* code, int value, intptr_t codeLength, intptr_t slot);
    int (*vector)(const char* code, const char* value, intptr_t codeLength, intptr_t valueLength,
                  intptr_t slot, const double* real, const void* prepared);
    void (*ahead)(intptr_t later, intptr_t soon);
};
/// Sets (or with NULL clears) the direct calls; the record must outlive the reading.
void vcdrSetValueHandlers(const VcdrValueHandlers* handlers);
/// Calls the callback; returns token on results 0 and 1, 255 on 3, TOK_ERROR otherwise;
/// without a callback returns token.
int vcdrDispatch(int kind, int token, VcdrCbData* payload);
/// Stimulus from a VCD file: not provided; traces and returns 0.
int vcd_stimulate();

/// The value section's reader thread: 0 never, 1 for inputs of 1 MiB and more or of
/// unknown size (compressed files, standard input), 2 always. Any other value goes back to
/// the default: VCDR_READ_THREAD from the environment ("0", "1" or "2"), else 1. Traces,
/// -nocase reading and extended VCDs always read sequentially; the results are the same
/// either way (callbacks, lines, errors and their order).
void vcdrSetReadThread(int mode);
int vcdrGetReadThread();

/// Resets all reader-wide state (event marks, file kind, open command, dumpports flag,
/// token list, error, callback, trace and reader-thread settings read again from the
/// environment). Tests and programs that read more than one file in a process call it
/// between files.
void vcdrResetState();

// ---- queries ----

/// File kind of the last file read: VR_FK_UNKNOWN, VR_FK_ORIGINAL or VR_FK_DUMPPORTS.
int vcdrGetFileKind();
/// The open file's name, or NULL when no file is open (also for standard input).
const char* vcdrGetFileName();
/// The current VCD line, or the last line of the file closed last.
int vcdrGetLine();

// ---- error state ----
int vcdrGetErrorCode();
/// The error text, or NULL when none is set.
const char* vcdrGetErrorText();
/// 0 clears; 1-21 are taken only while no code is set; other values are ignored.
void vcdrSetErrorCode(int code);
/// Replaces the error text with a copy (NULL clears it).
void vcdrSetErrorText(const char* text);
/// Replaces the error text with printf-style text (at most 4,095 characters).
void vcdrFormatErrorText(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void vcdrClearError();

// ---- names ----
/// "VCDR_UNKNOWN_ERROR" for codes outside 0-22.
const char* vcdrErrorName(int code);
/// The token kind's name, else the number as text (valid until the next call).
const char* vcdrTokenName(int token);
/// The callback kind's name, else the number as text (valid until the next call).
const char* vcdrCallbackKindName(int kind);
/// Scope kinds 1-5, time units 0-5, var kinds 0-23; "<UNKNOWN>" outside.
const char* vcdrScopeKindName(int kind);
const char* vcdrTimeUnitName(int unit);
const char* vcdrVarKindName(int kind);
/// table[index] when low <= index <= high, else "<UNKNOWN>".
const char* vcdrTableName(int index, int low, int high, const char* const* table);

// ---- characters, tokens, identifiers ----
/// 257 class words indexed by the unsigned character; entry 256 is 0.
const uint32_t* vcdrCharClass();
/// The current token text, and that text read as a decimal int (0 when it is not one;
/// saturated to the int range).
const char* vcdrGetTokenText();
int vcdrGetTokenInt();
/// The words of the last word-list command ($comment, $date, $version).
void vcdrAddToken(const char* word);
void vcdrClearTokens();
int vcdrTokenCount();
char** vcdrTokenList();
/// Verilog simple identifier: a letter or '_', then letters, digits, '_' and '$'.
bool vcdrIsSimpleIdentifier(const char* name);
/// A backslash followed by one or more printable non-blank characters.
bool vcdrIsEscapedIdentifier(const char* name);

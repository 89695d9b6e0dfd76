// Messages of a log file: the message format table, the decoding of message records in the
// message channel, message callbacks on a pack and the reads that deliver them.
//
// A format (one per format index) has a number, a format text and a second text whose
// printf-like conversions ("%" and one letter other than "%") give the arguments of a
// record in order; the file's conversion map (ZvxFile::formatMap) turns each conversion
// letter into an argument type letter. A record in the message channel is the 32-bit
// big-endian format index followed by the arguments. Everything read from the file is
// checked against the bytes left in its block: a record that does not fit is corrupt data.
#pragma once

#include <cstdint>

struct ZvxFile;
struct ZvxSource;
struct ZvxPackId;
struct Tcl_Interp;

/// One argument slot: a 32-bit number, a character, or an owned text (char*).
using ZvxMsgArg = intptr_t;

/// Message callback: (time low, time high, delta, message value, format index, format
/// text, second text, argument slots, data) -> scan answer.
using ZvxMsgFn = int (*)(uint32_t timeLow, uint32_t timeHigh, int32_t delta, int32_t value, int32_t index,
                         const char* format, const char* text, ZvxMsgArg* args, void* data);

/// One defined format.
struct ZvxMsgFormat {
    int32_t value;  // message number
    int32_t index;  // format index
    int32_t count;  // argument slots
    char* format;   // owned
    char* text;     // second text, owned
    char* types;    // one argument type letter per conversion (0: unsupported), owned
    int32_t typeCount;
    ZvxMsgArg* args;  // count slots; text slots own their text
};

/// The file's table (ZvxFile::messages).
struct ZvxMsgTable {
    int32_t capacity;
    int32_t defined;  // formats counted
    ZvxMsgFormat** entries;
};

/// A message callback on a message source (from the pack's arena).
struct ZvxMsgTrigger {
    ZvxMsgTrigger* next;
    ZvxSource* source;
    ZvxMsgFn fn;
    void* data;
};

/// Fills the format layer's message entries (token 39, the table's release) and the
/// reading engine's message entries (decode, skip). Repeating it is harmless.
void zvxMsgRegisterServices();

/// The defined format of an index, or NULL.
ZvxMsgFormat* zvxMsgFormatAt(ZvxFile* file, int32_t index);
/// The argument type letter of a conversion letter through the file's map (0: none).
int zvxMsgArgType(ZvxFile* file, int letter);

/// The message source's handler: reads one record (record: its format index; end: end of
/// the block), fills the format's slots and calls every trigger of the source. The bytes
/// consumed, or -1 when the record is corrupt (index outside the table or undefined, an
/// argument past the end, more readers than slots).
int64_t zvxMsgDecode(ZvxSource* source, const unsigned char* record, const unsigned char* end);
/// The same walk without storing or calling: the bytes consumed, or -1.
int64_t zvxMsgSkip(ZvxSource* source, const unsigned char* record, const unsigned char* end);

extern "C" {

/// Defines the format of an index (0; 3 for a NULL file, 11 for a negative index or count,
/// 10 when memory runs out). The table grows by 256 entries until the index fits.
int zvxMsgRead(ZvxFile* file, void* unused, int32_t index, int32_t value, int32_t count, const char* format,
               const char* text);
/// Tcl form for the simulation dataset: argv[1] is {index value count format text}.
/// TCL_OK (also when there is no simulation dataset), TCL_ERROR with "bad message
/// definition" for another form, a number that is not decimal, or a negative index or count.
int zvxMsgDefineFromList(Tcl_Interp* interp, int argc, const char** argv);
/// zvxMsgSetConversions for the simulation dataset (nothing when there is none).
void zvxMsgSetSimConversions(const char* from, const char* to);
/// Frees the simulation dataset's formats and table.
void zvxMsgFreeFormats();
/// The 1-based number of the first conversion with that letter in text, the conversions of
/// format counted first ("%%" excluded); 0 when none.
int zvxMsgConversionNumber(int letter, const char* format, const char* text);

/// A message callback for the file's first message channel on the pack: 0 (also for a
/// file before format 60 or without a message channel, where nothing is added), 3 for a
/// missing argument, 12 for a bad pack, 10 when memory runs out.
int zvxAddMsgCB(ZvxPackId* pack, ZvxFile* file, ZvxMsgFn fn, void* data);
/// Reads all data of the pack from time 0 to the end, without start and end notices.
using ZvxMsgTimeFn = int (*)(void* data, uint32_t timeLow, uint32_t timeHigh, int32_t delta);
int zvxReadMsgs(ZvxPackId* pack, ZvxMsgTimeFn timeFn, ZvxMsgTimeFn deltaEndFn);
/// As zvxReadMsgs over a range; the functions get the pack as their data.
int zvxReadMsgsOverRange(ZvxPackId* pack, int64_t start, int32_t startDelta, int64_t end, int32_t endDelta,
                         ZvxMsgTimeFn timeFn, ZvxMsgTimeFn deltaEndFn);

}  // extern "C"

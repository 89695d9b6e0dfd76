// The scanner and the scan seek: decoding the record stream of a pack's sources in time
// order and delivering each value change to the triggers of its archive number.
//
// zvxiScan walks the sources of a pack until the stop marker reaches the head of the list
// or a callback asks to stop; zvxiScanSeek moves one source forward to a target without
// callbacks, leaving every trigger's value slot holding the value at the target. Both
// check every operand against the block end: a record that does not fit, an opcode above
// 112 or a checkpoint end in the wrong place marks the file corrupt and ends the source.
//
// Process-wide: the opcode tables (filled on first use), the scan hook and the net-run
// switch (zvxiScanStateReset for tests).
#pragma once

#include "zvx/reader/zvx_ipack.h"

#include <cstdint>

/// Runs a scan over the pack's sources. 0 when it ended or was stopped, 1 when a callback
/// answered ZVX_ABORT_SCAN.
int zvxiScan(ZvxIPack* pack, ZvxTimeFn timeFn, ZvxTimeFn deltaFn, void* client);
/// The same for the positioning's replay: stores values and marks, calls nothing and
/// leaves every counter as it is.
int zvxiScanReplay(ZvxIPack* pack);
/// Moves a source to (time, delta) in its own time; 1 when it stopped at the target, 0
/// when its data ended first (or the data was corrupt, or a block could not be read).
int zvxiScanSeek(ZvxSource* source, int64_t time, int32_t delta);
/// Releases a channel source's seek scratch (ZvxSource::seekFold); NULL does nothing.
void zvxiSeekFoldRelease(struct ZvxSeekFold* fold);

// ---- opcode tables ----

/// Fills the opcode tables (also done on the first scan or seek).
void zvxiScanInitTables();
/// Value type code of opcodes 89..112 (216, 217, 219, 2), 0 elsewhere.
uint8_t zvxiScanOpcodeTypeCode(int opcode);
/// Relative net opcodes with a 1-, 2- or 4-byte operand (width code 0, 1, 2).
int zvxiScanOpcodeWidthMark(int opcode, int widthCode);
/// 216 for format 7, 217 for 8, 219 for 9, 2 otherwise.
int zvxiScanFormatCode(int format);
/// A kind of 0 becomes the scan kind of the format; stored through out, returned.
int zvxiScanSeekKind(uint8_t* out, int kind, int format);

// ---- scan hook ----

/// One entry of the hook's buffer.
struct ZvxScanHookEntry {
    int32_t archiveNum;  // -1 closes a flushed list
    int32_t format;      // 0..4 (net records 1)
    unsigned char value[8];
};
/// (argument, entries, entry count, flag) -> nonzero ends the scan.
using ZvxScanHookFn = int (*)(void* arg, ZvxScanHookEntry* entries, int count, int flag);
/// Installs the hook; a NULL buffer leaves trigger delivery as it is.
void zvxiScanSetHook(ZvxScanHookFn fn, void* arg, int* flushFlag, ZvxScanHookEntry* buffer,
                     ZvxScanHookEntry* bufferEnd);

// ---- value stores ----

/// A caller's record receiving decoded values; flag 0x2 asks for 16-bit word stores.
struct ZvxValueTarget {
    void* valptr;
    uint32_t flags;
    int32_t room;  // bytes writable at valptr
};
void zvxiScanStoreByte(ZvxValueTarget* target, const unsigned char* source);
void zvxiScanStoreWord(ZvxValueTarget* target, const uint32_t* source);
void zvxiScanStoreDouble(ZvxValueTarget* target, const uint32_t* source);
void zvxiScanStorePair(ZvxValueTarget* target, const uint32_t* first, const uint32_t* second);

// ---- net-record runs ----

/// On (the default): after a net record whose event needs no call, the net records right
/// after it on numbers of the same delivery record (the further bits of a vector) are
/// stored in one tight loop. Off: every record takes the scanner's general road. The two
/// deliver the same; tests compare them. zvxiScanStateReset turns it on again.
void zvxiScanSetNetRuns(int on);

/// Empties the scan hook and refills the tables on next use (tests).
void zvxiScanStateReset();
/// Every reset of the reading engine: current pack, saved source, tables, hook (tests).
void zvxiReadEngineReset();

/// Fills the reader hook the engine answers itself when it is empty: the pack resolution
/// of channel choice (the pack handed to zvxiChannelResolve is the internal pack).
void zvxiReadEngineRegister();

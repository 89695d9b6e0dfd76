// Triggers: who is called back for the value changes of an archive number or the events
// of a wave, how a pack's triggers are installed for a read, and the passes at the start
// and end of logs and instants.
//
// Per pack and per file (or stream) a red-black tree of trigger heads keyed by archive
// number (or wave number), each with its chain of triggers. Making a pack current installs
// its heads into the per-file trigger tables and watched-signal filters (and the streams'
// wave tables), where the scanner finds them in constant time.
#pragma once

#include "zvx/reader/zvx_ipack.h"

#include <cstdint>

struct ZvxWave;

/// Trigger flag bits.
inline constexpr uint16_t ZVX_TRIG_ACTIVE = 0x1;  // inside a logged period
inline constexpr uint16_t ZVX_TRIG_FAST = 0x2;    // 4-byte values stored as 16 bits

/// One registered callback; the fields the scanner reads for every value come first.
struct ZvxTrigger {
    ZvxTrigger* next;
    ZvxSource* source;  // signal triggers: the source registered on
    void* valptr;       // where values are stored (part of the duplicate key)
    ZvxTriggerFn callback;
    void* client;
    int64_t* buffer;      // receives the pack time of the last delivered event
    int32_t room;         // bytes that may be written at valptr
    uint16_t flags;       // ZVX_TRIG_*
    int32_t* invalidPtr;  // counter of values not yet valid
    void* data2;
};

/// Head flag bits (wave heads: active and absent); the tree colour sits in the top bit.
inline constexpr uint16_t ZVX_HEAD_ACTIVE = 0x1;
inline constexpr uint16_t ZVX_HEAD_ABSENT = 0x4;
inline constexpr uint16_t ZVX_HEAD_RED = 0x8000;

/// One archive number's (or wave's) triggers; the fields the scanner reads for every value
/// come first.
struct ZvxTriggerHead {
    ZvxTrigger* first;
    int32_t key;
    uint16_t flags;
    uint8_t scanKind;       // set by STARTLOG records
    ZvxTriggerHead* left;   // smaller keys
    ZvxTriggerHead* right;  // larger keys
    ZvxTrigger* last;
    ZvxChannel* valueRef;  // merged channels: the last channel that delivered
    int64_t lastTime;
    int32_t lastDelta;
    ZvxStream* stream;  // wave heads
    ZvxWave* wave;
};

/// One pack entry per file (channel sources) or stream (wave sources).
struct ZvxPackEntry {
    ZvxTriggerHead* root;
    ZvxSource* source;  // the source that created it
    ZvxPackEntry* next;
    // The heads in walk order (descending key), kept for the passes of every read: made
    // again after heads were added, in the pack's arena like the heads.
    int32_t headCount;   // heads in the tree
    int32_t orderCount;  // heads in `order` (stale when not headCount)
    int32_t orderRoom;
    ZvxTriggerHead** order;
};

/// The shared empty node of every tree.
ZvxTriggerHead* zvxiTriggerSentinel();

// ---- registration ----

/// 0 or an error code (11 illegal number, 10 no memory). Archive number 0 does nothing.
/// room: bytes writable at value (a store writes at most that many).
int zvxiAddSignalEventCallback(ZvxIPack* pack, ZvxChannel* channel, int32_t archiveNum, ZvxTriggerFn callback,
                               void* client, void* value, int32_t* counter, int64_t offset, int64_t* buffer,
                               void* data2, int fast, int32_t room);
/// Also registers on the merge members of a merged channel. 0 or an error code.
int zvxiAddSignalEventCallbackMerged(ZvxIPack* pack, ZvxChannel* channel, int32_t archiveNum,
                                     ZvxTriggerFn callback, void* client, void* value, int32_t* counter,
                                     int64_t offset, int64_t* buffer, void* data2, int fast, int32_t room);
/// The fast flag set and no second data word.
int zvxiAddSignalEventCallbackSimple(ZvxIPack* pack, ZvxChannel* channel, int32_t archiveNum,
                                     ZvxTriggerFn callback, void* client, void* value, int32_t* counter,
                                     int64_t offset, int64_t* buffer, int32_t room);
/// 0 or 10.
int zvxiAddWaveEventCallback(ZvxIPack* pack, ZvxWave* wave, ZvxTriggerFn callback, void* client, void* value,
                             int32_t* counter, int64_t offset, int64_t* buffer);

ZvxPackEntry* zvxiPackEntryGet(ZvxSource* source);
ZvxTriggerHead* zvxiSignalHeadCreate(ZvxSource* source, int32_t archiveNum);
ZvxTriggerHead* zvxiWaveHeadCreate(ZvxSource* source, ZvxStream* stream, int32_t waveNum);
ZvxTriggerHead* zvxiTriggerHeadFind(ZvxTriggerHead** root, int32_t key);
void zvxiTriggerTreeInsert(ZvxTriggerHead** root, ZvxTriggerHead* head);

using ZvxHeadFn = void (*)(ZvxTriggerHead* head);
using ZvxHeadDataFn = void (*)(ZvxTriggerHead* head, void* data);
/// Walks in descending key order.
void zvxiTriggerTreeWalk(ZvxTriggerHead* node, ZvxHeadFn fn);
void zvxiTriggerTreeWalkData(ZvxTriggerHead* node, ZvxHeadDataFn fn, void* data);
void zvxiTriggerRootWalk(ZvxTriggerHead** root, ZvxHeadFn fn);
void zvxiTriggerRootWalkData(ZvxTriggerHead** root, ZvxHeadDataFn fn, void* data);
/// Sets or clears a trigger flag bit on every trigger of the tree.
void zvxiTriggerTreeMark(ZvxTriggerHead* node, uint16_t bit, int set);

// ---- passes ----

void zvxiTriggersStartLog(ZvxTriggerHead* head);
void zvxiTriggersStartInstant(ZvxTriggerHead* head);
void zvxiTriggersEndInstant(ZvxTriggerHead* head);
void zvxiTriggersEndLog(ZvxTriggerHead* head);
void zvxiWaveTriggersStartLog(ZvxTriggerHead* head);
void zvxiWaveTriggersStartInstant(ZvxTriggerHead* head);
void zvxiWaveTriggersEndInstant(ZvxTriggerHead* head);
void zvxiWaveTriggersEndLog(ZvxTriggerHead* head);
/// End of data of the current source (zvxiSourceFireEnd): without a datum only the marks
/// are cleared; with one the counters go up and ENDLOG is called.
void zvxiTriggerEndLog(ZvxTriggerHead* head);
void zvxiSourceFireEnd(ZvxSource* source, void* datum);
/// Runs a pass over every entry of the pack (signal or wave form by the entry's source).
enum ZvxPass { ZVX_PASS_START_LOG, ZVX_PASS_START_INSTANT, ZVX_PASS_END_INSTANT, ZVX_PASS_END_LOG };
void zvxiPackRunPass(ZvxIPack* pack, ZvxPass pass);

void zvxiInstallSignalHead(ZvxTriggerHead* head);
void zvxiInstallWaveHead(ZvxTriggerHead* head);
/// Clears every table of the pack's files and streams and installs the pack's heads;
/// nothing when the tables are as the pack's last installation left them.
void zvxiPackInstallTriggers(ZvxIPack* pack);
/// Counts a change of trigger tables made outside the installation.
void zvxiTriggerTablesChanged();
/// The trigger epoch: moves with every change of a file's trigger table and every trigger
/// added to a chain; tables made from the trigger tables (zvx_delivery.h) note it. Never
/// reset: a table must not meet its epoch again.
namespace zvxtrig {
extern uint64_t g_epoch;
}
inline uint64_t zvxiTriggerEpoch() { return zvxtrig::g_epoch; }
/// Grows the trigger table of every file read whose highest archive number is -1.
int zvxiPackPrepareTriggers(ZvxIPack* pack);
/// Grows a file's trigger table to its highest archive number + 1; 0 or 10.
int zvxiFileReallocTriggers(ZvxFile* file);

/// Forgets the saved end-of-data source (tests).
void zvxiTriggerStateReset();

// ---- watched-signal filter ----

void wsfReset(ZvxWatchFilter* filter);
void wsfSet(ZvxWatchFilter* filter, int32_t archiveNum);
int wsfTest(ZvxWatchFilter* filter, int32_t archiveNum);
inline int wsfBit(int32_t archiveNum) { return (archiveNum >> 7) & 63; }

// ---- pack flags of a public pack's internal pack (the owner's first word) ----

int zvxiPackGetSkipExisting(ZvxIPack* pack);
void zvxiPackSetSkipExisting(ZvxIPack* pack);
void zvxiPackClearSkipExisting(ZvxIPack* pack);
int zvxiPackGetSkipOption(ZvxIPack* pack);
void zvxiPackSetSkipOption(ZvxIPack* pack);
void zvxiPackClearSkipOption(ZvxIPack* pack);

// Internal packs and their sources: the reading engine's records and the calls that
// position a pack's sources and read values at an instant or over a range.
//
// A public pack of the reader calls owns one internal pack. Its sources (channels of open
// files, waves of streams, wakeups, the stop marker of a running read) are kept sorted by
// their next instant; its trigger trees (zvx_trigger.h) say who is called back for which
// archive number or wave. A read positions every source at a checkpoint, seeks it to the
// target (zvx_scan.h) and then lets the scanner walk the sources in time order.
//
// Everything runs on the caller's thread. The current pack, its nesting count and the
// saved source of zvxiSourceFireEnd are process-wide (zvxiPackStateReset for tests).
#pragma once

#include "zvx/format/zvx_file.h"

#include <cstddef>
#include <cstdint>

struct ZvxIPack;
struct ZvxSource;
struct ZvxTrigger;
struct ZvxTriggerHead;
struct ZvxPackEntry;
struct ZvxStream;
struct ZvxStreamEvent;
struct ZvxMemReader;

// ---- callback reasons and answers ----
inline constexpr int ZVX_STARTLOG = 1;
inline constexpr int ZVX_ENDLOG = 2;
inline constexpr int ZVX_EVENT = 3;
inline constexpr int ZVX_WAKEUP = 4;
inline constexpr int ZVX_STARTINSTANT = 5;
inline constexpr int ZVX_NOTIFYINSTANT = 6;
inline constexpr int ZVX_ENDINSTANT = 7;
inline constexpr int ZVX_SEEKONLY = 9;
inline constexpr int ZVX_DNE = 10;

inline constexpr int ZVX_CONTINUE_SCAN = 0;
inline constexpr int ZVX_STOP_SCAN = 1;
inline constexpr int ZVX_ABORT_SCAN = 2;

// ---- source kinds and ranks ----
inline constexpr int ZVX_SOURCE_CHANNEL = 1;
inline constexpr int ZVX_SOURCE_WAKEUP = 2;
inline constexpr int ZVX_SOURCE_WAVE = 3;
inline constexpr int ZVX_SOURCE_STOP = 4;

inline constexpr int ZVX_RANK_CHANNEL = 0;
inline constexpr int ZVX_RANK_ROTATED = 1;
inline constexpr int ZVX_RANK_WAVE = 2;
inline constexpr int ZVX_RANK_WAKEUP = 3;
inline constexpr int ZVX_RANK_STOP = 4;
inline constexpr int ZVX_RANK_EXHAUSTED = 5;

/// Next instant and delta of a source that has no more data.
inline constexpr int64_t ZVX_TIME_MAX = INT64_MAX;
inline constexpr int32_t ZVX_DELTA_MAX = INT32_MAX;

/// Trigger callback: (client datum, reason) -> a callback answer.
using ZvxTriggerFn = int (*)(void* client, int reason);
/// Time and delta callbacks of a scan: (client, time low word, time high word, delta).
using ZvxTimeFn = int (*)(void* client, uint32_t timeLow, uint32_t timeHigh, int32_t delta);
/// Wakeup function: (client datum) -> a callback answer.
using ZvxWakeupFn = int (*)(void* client);
/// Function of a read at an instant, called between the start and end passes.
using ZvxInstantFn = void (*)(void* client);

/// The internal pack.
struct ZvxIPack {
    void* word0;         // NULL at creation
    void* owner;         // the public pack (any record supplying the pack's pool)
    ZvxSource* sources;  // sorted (zvxiSourceListInsert)
    ZvxPackEntry* entries;
    int64_t time;
    int32_t delta;
    int32_t word1;
    int64_t resolution;    // resolution units per display unit; 0 when not set
    int32_t skipExisting;  // registrations on an existing head do nothing
    int32_t skipOption;
    int32_t triggerCount;       // triggers added; cleared when a scan starts
    int32_t appendNoCheck;      // new triggers skip the duplicate test
    void* arena;                // entries, heads and triggers; freed with the pack
    int32_t marksClear;         // no trigger holds an active mark (an instant read's last
                                // pass cleared them, and no scan has run since)
    uint64_t installedAt;       // the table change of the pack's last installation
    int64_t installedHeads;     // and the heads it installed
    int32_t ownerTakesNotices;  // the owner is a public pack, which takes the notifications
                                // (the reader's pack hooks); any other owner is left alone
};

/// One source of a pack.
struct ZvxSource {
    ZvxIPack* pack;
    ZvxSource* next;
    ZvxPackEntry* entry;  // trigger tree of the source's file or stream (wakeups: none)
    void* word;
    int64_t offset;    // source time = pack time + offset
    int64_t packTime;  // next instant in pack time
    int64_t srcTime;   // next instant in the source's time
    int32_t delta;     // next delta
    int32_t kind;      // ZVX_SOURCE_*
    int32_t rank;      // ZVX_RANK_*
    int32_t visited;   // trigger callbacks are made only for visited sources
    // wakeup
    ZvxWakeupFn fn;
    void* client;
    // wave
    ZvxStream* stream;
    ZvxStreamEvent* event;  // current event
    // channel: the cursor's window [blockPos, blockEnd) is the committed position, its
    // channel the channel being read, its checkpoint the current checkpoint node
    ZvxParcelCursor* cursor;
    int32_t prevAn;             // previous archive number at the committed position
    int32_t atCheckpointBlock;  // the block read last is the checkpoint block of the
                                // positioning (an end of checkpoint may jump only then)
    ZvxMemReader* memReader;    // memory channel
    int32_t memFlag;
    // message channel: the message triggers (zvx_msg.h), in the pack's arena
    struct ZvxMsgTrigger* msgTriggers;
    // channel: the seek's per-number scratch (zvx_scan.h), made on the first seek
    struct ZvxSeekFold* seekFold;
};

// ---- packs ----

/// A new internal pack of a public pack; NULL (code 10 recorded) when memory runs out.
ZvxIPack* zvxiPackCreate(void* publicPack);
/// The owner that takes pack's notifications through the reader's pack hooks: the public
/// pack that made it (zvxiPackTakeNotices), else NULL. The hooks are process-wide, set
/// when the first public pack is made, while an internal pack may belong to any record.
void* zvxiPackNoticeOwner(const ZvxIPack* pack);
/// Marks pack as the internal pack of its owner, a public pack.
void zvxiPackTakeNotices(ZvxIPack* pack);
/// Releases every source (closing files waiting for a deferred close) and the pack. 0.
int zvxiPackDestroy(ZvxIPack* pack);
int zvxiPackGetTime(ZvxIPack* pack, int64_t* time);
int zvxiPackGetDelta(ZvxIPack* pack, int32_t* delta);
int zvxiPackSetResolution(ZvxIPack* pack, int64_t resolution);
/// Makes pack current and installs its triggers. With `previous` it stores the previous
/// current pack there and counts one nesting level; with NULL it counts one level less.
void zvxiPackSetCurrent(ZvxIPack* pack, ZvxIPack** previous);
ZvxIPack* zvxiPackCurrent();
int zvxiPackNesting();
/// Installs the pack's triggers and restores the current pack. 0.
int zvxiPackResetTriggers(ZvxIPack* pack);
/// Asserts a pack (fatal for NULL). 0.
int zvxiPackCheck(ZvxIPack* pack);
/// Memory from the pack's arena (zeroed); lives until the pack is destroyed.
void* zvxiPackAlloc(ZvxIPack* pack, size_t size);

// ---- sources ----

/// The pack's source of the channel's family at that offset, created when missing;
/// NULL when memory runs out.
ZvxSource* zvxiPackGetChannelSource(ZvxIPack* pack, ZvxChannel* channel, int64_t offset);
/// The pack's source of the stream at that offset, created when missing.
ZvxSource* zvxiPackGetWaveSource(ZvxIPack* pack, ZvxStream* stream, int64_t offset);
/// General constructor: channel (channel), wave (stream), wakeup/stop (time). Not inserted.
ZvxSource* zvxiSourceCreate(ZvxIPack* pack, int kind, int rank, void* channelOrStream, int64_t timeOrOffset);
/// Inserts a source in order; returns the new list head.
ZvxSource* zvxiSourceListInsert(ZvxSource* list, ZvxSource* source);
/// Takes a source out of its pack's list (nothing when it is not there).
void zvxiSourceListRemove(ZvxIPack* pack, ZvxSource* source);
void zvxiSourceRelease(ZvxSource* source);
/// Marks a source as having no more data (times and delta at the maximum, rank 5).
void zvxiSourceExhaust(ZvxSource* source);
/// 0, 7 for a duplicate (same function, client and time), 10 when memory runs out.
int zvxiAddWakeupCallback(ZvxIPack* pack, int64_t time, ZvxWakeupFn fn, void* client);
int zvxiPackRemoveWakeups(ZvxIPack* pack);
int zvxiPackRemoveWaveSources(ZvxIPack* pack);

// ---- reads ----

/// Positions every source at (time, delta) (+1 when inclusive); 0 or the error of the
/// most recent failed checkpoint search.
int zvxiPackScan(ZvxIPack* pack, int64_t time, int32_t delta, int inclusive, void* client, int keepMarks);
/// Reads the values at one instant; 0 or an error; 1 when a file read turned out corrupt.
int zvxiPackReadAtInstant(ZvxIPack* pack, int64_t time, int32_t delta, ZvxInstantFn fn, void* client);
/// Reads over [start, end); 0 or an error (0 also for an aborted read); 1 when a file
/// read turned out corrupt.
int zvxiPackReadRange(ZvxIPack* pack, int64_t start, int32_t startDelta, int64_t end, int32_t endDelta,
                      ZvxTimeFn timeFn, ZvxTimeFn deltaFn, void* client, int quiet);
/// Latest end (time, then delta) over the files and streams read; 0, or 2 when the source
/// list changed while being walked.
int zvxiPackGetEndTime(ZvxIPack* pack, int64_t* time, int32_t* delta);
/// Scanner helpers: a channel source ran out of data; equal-instant rotation (1 rotated).
void zvxiSourceEndOld(ZvxIPack* pack, ZvxSource* source, void* client);
int zvxiSourceRotateEqual(ZvxIPack* pack, ZvxSource** slot);

/// Forgets the current pack, its nesting and the saved source (tests).
void zvxiPackStateReset();

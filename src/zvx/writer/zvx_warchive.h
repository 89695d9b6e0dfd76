// The writer's archives: per archive number (AN) its archive kind and current value, and
// per summary level what the value did in the current summary interval. From them the
// writer produces checkpoint blocks (every archived AN's value, so a reader can start in
// the middle of a channel) and summaries (one snapshot per interval of what changed),
// without reading the file back.
//
// State lives with the receiver half: one ZvxArchChannel per receiver data or summary
// channel (made on first use), one ZvxArchFile per receiver file (zvxiArchFileOf). Both
// are freed by zvxiArchFileRelease at close.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zvx/writer/zvx_bitset.h"
#include "zvx/writer/zvx_wfile.h"

struct type_desc;

/// Archive entry flags.
inline constexpr int8_t ZVX_ARCH_DEFERRED = 0x1;       // cell made at the first event
inline constexpr int8_t ZVX_ARCH_NO_CHECKPOINT = 0x2;  // not in the archived set
inline constexpr int8_t ZVX_ARCH_ANY_SIZE = 0x4;       // events of any size accepted

/// A stamp: a pending epoch (ZvxArchChannel::pendingEpoch), which never exceeds
/// ZVX_ARCH_EPOCH_LAST; its low ZVX_ARCH_EPOCH_LOW_BITS bits are the first summary's half,
/// the others the high half. Two bytes, so that the stamps of a net run's records
/// (about 2 bytes per net bit) leave the cells and the record buffers more of the cache
/// than four-byte stamps do; the halves then run out sooner (every 255 resets of the
/// first summary the high half moves on, every 255 of those every stamp is cleared),
/// which costs next to nothing at the rate summaries are reset.
using ZvxArchStamp = uint16_t;
inline constexpr uint32_t ZVX_ARCH_EPOCH_LOW_BITS = 4 * sizeof(ZvxArchStamp);
inline constexpr uint32_t ZVX_ARCH_EPOCH_LAST = (1u << (8 * sizeof(ZvxArchStamp) - 1) << 1) - 1;

/// One AN's archive entry. Its stamp (the channel's pending epoch when the AN was last
/// put into every summary's pending set, 0: none) is kept apart, in a table of its own
/// beside the entries (zvxiArchStamp), so that the recording of a net run, which reads
/// the stamp of every record, touches two bytes for it rather than the whole entry.
struct ZvxArchEntry {
    int8_t kind;
    int8_t flags;
    int16_t channel;  // first channel that used the entry (0: none yet)
    int32_t cell;     // index in the kind's cell array; -1: no cell
};

/// A group of ANs (a transaction record): checkpointed together at the time of their
/// last change.
struct ZvxArchGroup {
    int64_t value;
    int64_t time;
    uint32_t delta;
    int32_t first;
    int32_t count;
};

/// Per-AN statistics (statistics level above 1).
struct ZvxArchAnCount {
    int64_t count, bytes, totalCount, totalBytes;
};

/// The archive state of the file.
struct ZvxArchFile {
    int32_t levels;     // summary levels (3)
    int32_t statLevel;  // 0 off; >1 per-AN counts; >2 checkpoint report; >3 rows
    int32_t highestAN;
    int32_t kindCount[23];
    int64_t kindEvents[23];
    int64_t kindBytes[23];
    PagedArray* entries;   // shared entry table
    PagedArray* stamps;    // a stamp (ZvxArchStamp) per AN beside it
    PagedArray* anCounts;  // ZvxArchAnCount per AN, statistics level above 1
};

/// One page of an entry table as the recording of net runs sees it: the longest stretch
/// of the page's ANs whose entries are net entries of the channel with their cells
/// numbered in step (cell = AN + offset), found at entry generation gen (a stretch never
/// looked for has count 0).
struct ZvxArchStretch {
    int32_t first, count, offset;
    uint32_t gen;
};

/// The archive state of one receiver channel (data or summary).
struct ZvxArchChannel {
    ZvxWrtChannel* channel;
    int32_t levels;  // summary levels of a data channel
    int32_t level;   // a summary channel's own level
    BitSet* archived;
    PagedArray* cells[23];
    int32_t nextCell[23];
    PagedArray* entries;        // merged channels only
    PagedArray* stamps;         // beside entries
    ZvxArchStretch* stretches;  // per page of stretchTable (data channels; net runs)
    int64_t stretchPages;
    const PagedArray* stretchTable;
    PagedArray* groupOf;  // int32 group number per AN
    int32_t nextGroup;
    BitSet* pendingGroups;
    ZvxArchGroup* groups;  // [nextGroup], index 0 unused
    int32_t groupCapacity;
    int64_t lastCkptTime;
    uint32_t counters[6];  // events, event bytes, time recs, time bytes, delta recs, bytes
    uint64_t totals[6];
    int32_t archInitCount;
    int64_t anCount;  // ANs set up on this channel

    // Write scan state.
    int32_t curAN;
    int32_t recording;  // archive recording on
    int32_t fullMark;
    int32_t skipMode, skipSeen;
    int32_t pendingMode;
    int64_t pendingTime;
    uint32_t pendingDelta;
    int32_t prefixOperand;  // -1: none
    int64_t prevTime;       // -1 until the first time
    int32_t hasTime;        // a time record was applied
    uint32_t prevDelta;
    int64_t targetLastTime;  // for the "passed target time" line
    int32_t targetPassed;
    int32_t summaryClearing;
    int64_t byteCount;  // bytes scanned (data channel size)
    // Pending epoch of a data channel: moves on whenever one of its summaries' pending
    // sets may lose members (a reset) or a summary is added, so an entry stamped with the
    // current epoch is still in every pending set. The low half (ZVX_ARCH_EPOCH_LOW_BITS)
    // counts the resets of the first summary, the high half everything else: an entry
    // stamped with the current high half is still in every set but the first summary's.
    // Neither half is 0; the epoch fits a stamp (ZvxArchStamp).
    uint32_t pendingEpoch;
    int32_t epochSummaries;  // summaries the epoch was taken with

    // Summary state (summary channels).
    int64_t nextTime;
    int64_t accountStart;
    int32_t strobes;
    double baseAtLast;
    double sumBaseGrowth, sumBaseGrowth2, sumRate, sumRate2, sumOwn, sumOwn2, sumCount, sumCount2;
    double baseGrowthTotal;
    double uncompTotal, compTotal;

    // Checkpoint control (data and summary channels).
    double Bd, Pd, Bn;
    int32_t fixedBn;
    int32_t threshold;
    int32_t ckptPending;
    int32_t started;  // summaries started (data) / interval set (summary)
    double totalBuffers;
    double bufferBase;  // summary: data buffers at its start
    int32_t rateCount;
    double rateSum, rateSum2;
    int32_t reportedCkpts;  // summary checkpoints at the last report
    double reportedBuffers;
    double ckptBuffers, ckptParcels;  // index buffers and parcels of its checkpoints
};

/// The file's archive state, made on first use; NULL for NULL.
ZvxArchFile* zvxiArchFileOf(ZvxWrtFile* receiver);
/// The channel's archive state, made on first use (cell arrays sized by the channel's
/// summary levels); NULL for NULL.
ZvxArchChannel* zvxiArchChannelOf(ZvxWrtChannel* ch);
/// Frees every archive state of the receiver file (at close).
void zvxiArchFileRelease(ZvxWrtFile* receiver);

void zvxiArchFileInit(ZvxArchFile* stats);
void zvxiArchChannelInit(ZvxWrtChannel* ch);
/// Cell size in bytes of a kind for L summary levels; 0 outside 2..22.
int zvxArchCellSize(int kind, int levels);

/// The stamp of an AN's entry (0: none, or no entry).
uint32_t zvxiArchStamp(ZvxWrtChannel* ch, int32_t an);

/// Sets an AN up: kind, initial value (8 bytes, host order: 4-byte kinds the first word,
/// REG32 the a word then the b word, FLOAT kinds a double), flags.
void zvxArchSetupAN(ZvxWrtChannel* ch, int32_t an, int kind, const void* value, int flags);
void zvxiArchSetupAN(ZvxWrtChannel* ch, int32_t an, int kind, const void* value, int flags);
int32_t archInitData(ZvxWrtChannel* ch, int32_t an, int kind, const void* value, int flags);
/// A summary's pending set lost members (reset): stamps of its data channel's entries
/// taken before no longer say the AN is pending.
void zvxiArchPendingReset(ZvxWrtChannel* summary);

/// One buffered value change: size 1, 4, 8 or -1 (a net record's format code 7..10).
void zvxiArchRecordBufEvent(ZvxWrtChannel* ch, int32_t an, const void* value, int size, int summarised,
                            int bytes);
/// What a value run may take besides change records: time records (time steps and
/// absolute times) as the write scan takes them while no summary is due, for a channel
/// past its first time with no time mark, skip, debug time or statistics pending: a time
/// at or past nextStrobe (the earliest summary time due) ends the run; base is the start
/// of the scan, whose offset the last time record keeps.
struct ZvxArchRunTimes {
    int64_t nextStrobe;
    const unsigned char* base;
};
/// The change records of formats 1 to 4 that are not full, from p on (up to end) of a
/// data channel's buffer, each taken as the write scan takes it (its AN, then
/// zvxiArchRecordBufEvent with the value in host order, not summarised), for a channel
/// that is recording, has no full mark pending and no debug target; net records among
/// them through zvxiArchRecordNetRun, and with times time records too. Stops before the
/// first other record or one cut by end. Entries are stamped as net changes stamp them.
/// The end of the records taken.
const unsigned char* zvxiArchRecordValueRun(ZvxWrtChannel* data, ZvxArchChannel* a, ZvxArchFile* file,
                                            const unsigned char* p, const unsigned char* end,
                                            const ZvxArchRunTimes* times = nullptr);
/// zvxiArchRecordBufEvent(data, an, &format, -1, 0, bytes) for a net record (format 7 to
/// 10) of a data channel whose archive state `a` and file state the caller holds.
void zvxiArchRecordNetChange(ZvxWrtChannel* data, ZvxArchChannel* a, ZvxArchFile* file, int32_t an,
                             int format, int bytes);
/// The net records from p on (up to end) of a data channel's buffer, each taken as the
/// write scan takes it (its AN, then zvxiArchRecordNetChange), for a channel that is
/// recording, has no full mark pending and no debug target; stops before the first other
/// record or one cut by end. The end of the records taken.
const unsigned char* zvxiArchRecordNetRun(ZvxWrtChannel* data, ZvxArchChannel* a, ZvxArchFile* file,
                                          const unsigned char* p, const unsigned char* end);
/// One operation on a STRING, DYN or CLASS value (op: the payload, opSize its bytes).
void zvxiArchFuncRecordBufEvent(ZvxWrtChannel* ch, int32_t an, const unsigned char* op, int32_t opSize,
                                int bytes);
/// Starts a new interval for level l, or for levels 0..count-1 when l is -count.
void zvxiArchResetLevels(ZvxWrtChannel* ch, int level, int kind, int32_t cell);
/// Removes the AN from the channel's archived set.
void zvxiArchClearPending(ZvxWrtChannel* ch, int32_t an);
void zvxiArchClearPending2(ZvxWrtChannel* ch, int32_t an);
/// Adds an AN to a summary channel's pending set directly.
void zvxiArchAddPending(ZvxWrtChannel* summary, int32_t an);

int32_t zvxiArchGroupCreate(ZvxWrtChannel* ch, int32_t first, int32_t count, int64_t value);
int32_t zvxiArchGroupOf(ZvxWrtChannel* ch, int32_t an);
ZvxArchGroup* zvxiArchGroupRecord(ZvxWrtChannel* ch, int32_t group);
void zvxiArchSetGroupOf(ZvxWrtChannel* ch, int32_t an, int32_t group);

/// The entry of an AN (from the channel's or the file's table), its channel stamped;
/// NULL when the table cannot be made.
ZvxArchEntry* zvxiArchEntry(ZvxWrtChannel* ch, int32_t an);
/// The entry without stamping or making anything; NULL when none.
ZvxArchEntry* zvxiArchEntryPeek(ZvxWrtChannel* ch, int32_t an);
/// The cell of an entry; NULL without a cell.
unsigned char* zvxiArchCell(ZvxWrtChannel* ch, const ZvxArchEntry* e);

/// Per pending AN of a summary channel: write its summary / write and start a new
/// interval / only start a new interval; the last two empty the pending set. The number
/// of ANs.
int zvxiArchSummaryWrite(ZvxWrtChannel* summary);
int zvxiArchSummaryStrobe(ZvxWrtChannel* summary);
int zvxiArchSummaryClear(ZvxWrtChannel* summary);
/// The summary records of one AN at the summary channel's level.
void summaryLog(ZvxWrtChannel* summary, int32_t an, int kind, int32_t cell);

/// Writes the checkpoint content of a channel into the index-data channel (a summary
/// channel writes its data channel's archive); the number of ANs written.
int zvxiArchLogCheckpoint(ZvxWrtChannel* ch);
void checkpointLog(ZvxWrtChannel* ch, int32_t an);

/// The allocator pair of STRING cells' dynamic values.
void* zvxArchAlloc(size_t size);
void zvxArchFree(void* block);

/// The summary channels of a data channel (its own for a summary channel's base).
int zvxiSummaryCount(ZvxWrtChannel* data);
ZvxWrtChannel* zvxiSummaryAt(ZvxWrtChannel* data, int i);
/// The data channel of a data or summary channel.
ZvxWrtChannel* zvxiArchDataChannel(ZvxWrtChannel* ch);

/// Switches the operation replay of dynamic values (STRING and DYN cells, through
/// zvxDynArchApplyOp) on for the process: the dynamic value layer does at start-up; while
/// it is off, those cells keep their set-up value.
void zvxiSetScanApplyDynOps(bool on);

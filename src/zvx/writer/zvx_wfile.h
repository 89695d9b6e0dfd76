// The file layer under the ZVX writer calls: writer files, channels, parcels and blocks.
//
// A writer file has two halves that run in the caller's thread: the sender half, filled
// by the writer calls and the event encoder, and the receiver half, which owns the
// descriptor, the parcels, checkpoints and the header. Each half has a `ZvxWrtFile` and
// one `ZvxWrtChannel` per channel; every sender record points at its receiver peer and
// every request crosses a thin forwarding layer of plain calls. Channel buffers become
// blocks (compressed when that is shorter), blocks are cut into pieces that fill the
// 8,192-byte parcels of the channel's chain, and the header is rewritten whenever the
// table of contents is synced. Messages go to standard output through msg_fprintf.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "base/dstr.h"
#include "zvx/writer/zvx_mpc.h"
#include "zvx/writer/zvx_wlayout.h"

struct ZvxBlockWorker;
struct ZvxWriteOut;
struct ZvxCompressor;
struct ZvxWrtFile;
struct ZvxWrtChannel;

/// Channel flags.
inline constexpr uint32_t ZVXC_DIRTY = 0x1;
inline constexpr uint32_t ZVXC_OPEN = 0x2;
inline constexpr uint32_t ZVXC_CKPT_DUE = 0x4;
inline constexpr uint32_t ZVXC_NO_SUMMARY = 0x8;
inline constexpr uint32_t ZVXC_REESTIMATE = 0x10;
inline constexpr uint32_t ZVXC_RELEASABLE = 0x20;
inline constexpr uint32_t ZVXC_TIME_PENDING = 0x40;
inline constexpr uint32_t ZVXC_REDEFINE = 0x100;
inline constexpr uint32_t ZVXC_COMPRESS = 0x1000;
inline constexpr uint32_t ZVXC_SUMMARIES = 0x2000;
inline constexpr uint32_t ZVXC_SECONDARY = 0x4000;
inline constexpr uint32_t ZVXC_NOT_PRIMARY = 0x8000;
inline constexpr uint32_t ZVXC_IN_MEMORY = 0x10000;
inline constexpr uint32_t ZVXC_INDEXED = 0x20000;

/// File flags.
inline constexpr uint32_t ZVXF_FIRST_PARCEL = 0x40000;
inline constexpr uint32_t ZVXF_API_TRACE = 0x80000;
inline constexpr uint32_t ZVXF_NO_CHECKPOINTS = 0x100000;
inline constexpr uint32_t ZVXF_KEEP_200000 = 0x200000;
inline constexpr uint32_t ZVXF_LOCK_CHECK = 0x400000;
/// Creation only: the file is opened at the path given or not at all (no alternate file,
/// nothing printed, errno kept for the caller), for a caller that reports on its own.
inline constexpr uint32_t ZVXF_EXACT_PATH = 0x800000;

/// The "no delta" marker of a channel's last delta.
inline constexpr uint32_t ZVX_DELTA_MARKER = 0x7fffffff;

/// A parcel of the file as the receiver holds it.
struct ZvxParcelNode {
    ZvxParcelNode* next;  // next parcel of the chain (or of the free list)
    int64_t pos;          // file position, a multiple of 8,192
};

/// One checkpoint of a receiver channel.
struct ZvxWrtCheckpt {
    int64_t time;          // -1 for the initial checkpoint
    int64_t indexDataPos;  // where its index-data record starts
    int64_t channelPos;    // where the channel's next block starts
    ZvxWrtCheckpt* next;   // newer checkpoint
    ZvxParcelNode* startParcel;
    ZvxWrtChannel* channel;
    int32_t id;
};

/// A full buffer kept by an in-memory channel.
struct ZvxMemBuffer {
    ZvxMemBuffer* next;
    unsigned char* bytes;
    int32_t capacity;
    int32_t length;
};

/// The receiver part of a channel: parcels, sequences, checkpoints, statistics.
struct ZvxRecvPart {
    int32_t tocOffset;      // offset of the definition record in the TOC buffer, -1
    int32_t tocGeneration;  // TOC full blocks written when that offset was taken
    int32_t buffersSinceCkpt;
    uint32_t bufferSize;
    int32_t ordinal;
    int32_t summaryCount;
    ZvxWrtChannel* summaries[8];
    int64_t interval;  // summary channels
    unsigned char partialImage[ZVXW_PARCEL_SIZE];
    int32_t partialLen;        // used bytes of the current parcel; 0: none
    ZvxParcelNode* current;    // parcel where the next block starts
    ZvxParcelNode* extParcel;  // parcel of the last piece of an extendable block
    unsigned char extImage[ZVXW_PARCEL_SIZE];
    int32_t extLen;  // bytes of extImage before the last piece's header
    int16_t extTag;  // -1 or -7; 0: nothing to extend
    int32_t extOffset;
    int32_t extConsumed;  // buffer bytes written before the last piece
    int32_t buffersWritten;
    int32_t highestSeqInParcel;
    int32_t seqBase;
    int32_t bsq;  // block sequence
    int32_t psq;  // piece sequence
    int32_t parcelsEver;
    int32_t parcelsHeld;
    ZvxParcelNode* chainHead;
    ZvxParcelNode* chainTail;
    int64_t lastTime;  // -1 until data arrives
    uint32_t lastDelta;
    int64_t firstTime;      // -1 until set
    int32_t alreadySent;    // bytes of the buffer received as partial sends
    int32_t partialWrites;  // partial blocks written for the current buffer
    ZvxWrtCheckpt* firstCkpt;
    ZvxWrtCheckpt* lastCkpt;
    int32_t nextCkptId;
    int32_t ckptCount;
    int64_t lastCkptTime;
    // Statistics.
    double parcelsWritten;  // parcel writes, rewrites included
    double fillBuffers;     // fill total in buffers
    double fillParcels;     // fill total in parcels
    int32_t compBufCount, uncompBufCount;
    double compIn, compOut, uncompParcels;  // parcels given to / made by the compressor,
                                            // parcels written uncompressed
};

/// A channel of one half.
struct ZvxWrtChannel {
    uint32_t number;
    uint32_t kind;
    ZvxFifoHandle fifo;  // {NULL, -1}; never used further
    unsigned char* start;
    unsigned char* cursor;
    unsigned char* limit;              // start + buffer size - 29
    void (*flush)(ZvxWrtChannel* ch);  // runs when the cursor passes the limit
    int64_t curTime;                   // pending time
    int64_t lastEncTime;               // last written time, -1 after a reset
    uint32_t curDelta;
    uint32_t lastEncDelta;
    ZvxWrtFile* file;
    ZvxWrtChannel* base;
    ZvxWrtChannel* next;
    // The link to the other half.
    ZvxWrtChannel* peer;
    void* pendingBits;         // pending set, while indexing is on
    unsigned char* sentStart;  // start of the part already sent
    int32_t sentLen;
    int32_t prevArchive;    // previous archive number in the block
    ZvxMemBuffer* memHead;  // in-memory channels
    ZvxMemBuffer* memTail;
    ZvxRecvPart* recv;  // receiver channels only
    uint32_t flags;
};

/// Sender counters and switches.
struct ZvxSenderState {
    int32_t archiveHigh;
    int32_t marker;      // -1
    double startWall;    // seconds, when the sender started
    float liveInterval;  // 10.0
    int32_t liveOn;
    double lastFlush;  // seconds since start
    int32_t bufferStats, parcelStats, dumpStats;
    int32_t totBufCount, totBufParcels, dataBufCount, dataBufParcels;
    int32_t partBufCount, partBufParcels, partDataBufCount, partDataBufParcels;
    ZvxWrtFile* receiver;
};

/// Receiver parcel state.
struct ZvxParcelState {
    unsigned char header[ZVXW_PARCEL_SIZE];
    int32_t headerLen;
    unsigned char headerCopy[ZVXW_PARCEL_SIZE];
    int32_t dataChannelCount;
    int32_t notesDone;
    int64_t nextFree;
    int64_t knownPos;  // -1: unknown
    int fd;
    uint8_t corrupt;
    uint64_t headerSeq;
    int32_t archiveHigh;
    int32_t parcelCount;
    ZvxParcelNode* freeList;
    dstr text;  // carries text back to the sender
    dstr scratch;
    int32_t pid;
    ZvxCompressor* comp;
    int32_t fastExtend, dumpStats, parcelStats, channelStats, eventStats, archiveStats;
    int32_t tocGeneration;   // full TOC blocks written
    ZvxBlockWorker* worker;  // compression thread, made on first use; NULL: none
    ZvxWriteOut* out;        // write-out thread, made once the file needs one; NULL: none
    uint8_t outState;        // 0: not yet decided; 1: `out` (if any) decided
    int32_t directWrites;    // writes made here before `out` was decided
    int32_t blockPending;    // a full block is being compressed by the worker
    // Statistics.
    double totalParcels;
    double headerParcels, headerParcels2;
    int32_t compBufCount, uncompBufCount, dataCompBufCount, dataUncompBufCount;
    double compIn, compOut, uncompParcels, dataCompIn, dataCompOut, dataUncompParcels;
    double startWall;
};

/// A writer file record (both halves).
struct ZvxWrtFile {
    int32_t kind;  // 2
    void* metaDb;
    void* serialTable;
    void* archiveMap;
    char* path;
    char release[16];
    int64_t timeLimit;
    uint32_t sizeLimit;
    int32_t resolution;
    uint32_t flags;
    int32_t encodeEnable;
    int32_t noOpLevel;
    int32_t bufferSize;
    void* root;
    void* lastLoggerEntry;
    char* userText;
    FILE* apiTrace;
    int32_t copyMark, copyCount, copyRename;
    ZvxWrtChannel* chain;
    ZvxWrtChannel* toc;
    ZvxWrtChannel* context;
    ZvxWrtChannel* index;
    ZvxWrtChannel* indexData;
    ZvxWrtChannel* msg;
    ZvxWrtChannel* data;
    ZvxWrtChannel* data2;
    ZvxWrtChannel* tr;
    ZvxWrtChannel* map;
    ZvxWrtChannel* meta;
    uint32_t nextChannelNumber;
    int32_t msgChannelNumber;
    ZvxSenderState sender;  // sender half only
    ZvxParcelState* ps;     // receiver half only
    void* loggerFirst;
    void* loggerLast;
    void* logger;
};

// ---------------------------------------------------------------------------------------
// Descriptor calls: the writer opens, writes, reads, commits, truncates and closes its
// file through the platform layer (platform/fd_io.h, file_map.h, file_ops.h), whose one
// fault table (platform/fault.h) is how tests make a call fail or fall short. A
// positioned write that stores nothing fails with ENOSPC: the disk is full.
// ---------------------------------------------------------------------------------------
/// Reads up to size bytes at offset (until end of file): the count (what came before a
/// failed read, when anything did), or -1.
long zvxiReadAll(int fd, void* bytes, size_t size, int64_t offset);

// Write-out (zvx_wout.cpp): a receiver file's positioned writes made on a thread of its
// own, in order, the caller going on at once.
/// Writes bytes at offset of receiver r's file: handed to its write-out thread when it
/// can take them, else made here once everything handed over is made. 0, or -1 with
/// errno when this write failed or one handed over before it did (not yet reported).
int zvxiFileWrite(ZvxWrtFile* r, const void* bytes, size_t size, int64_t offset);
/// Waits until every write handed over is made; a failure among them is reported here
/// (writeFailed). For reads, commits, truncation.
void zvxiFileSettle(ZvxWrtFile* r);
/// Settles, then ends r's write-out thread: later writes are made by their callers.
void zvxiFileWriteOutStop(ZvxWrtFile* r);
/// The process-wide switch and its reset: by default a file's first writes are made by
/// their callers and the thread starts once the file has made a few batches of them (a
/// small log is written sooner without it); on (zvxiSetWriteOut(1), ZVX_WRITE_OUT=1) it
/// starts on the first write; ZVX_WRITE_OUT=0 turns it off.
void zvxiSetWriteOut(int on);
int zvxiWriteOut();
void zvxiWriteOutReset();
/// For tests: the writes handed over to a write-out thread since the reset.
uint64_t zvxiWriteOutHanded();

/// The current process-wide time resolution index the header carries (the reader keeps
/// its own zvxiCurrentResolution).
int zvxiWriterResolution();

// ---------------------------------------------------------------------------------------
// Writer file (sender and receiver halves).
// ---------------------------------------------------------------------------------------

/// Makes a writer file at path: the sender half, the receiver half (which opens the file
/// or an alternate), the TOC group and the first parcel. NULL on failure.
ZvxWrtFile* zvxiWrtFileNew(const char* path, int resolution, uint32_t flags);
/// The receiver half; NULL when no file can be opened.
ZvxWrtFile* zvxrWrtFileNew(ZvxWrtFile* sender, const char* path, int resolution, uint32_t flags, int32_t pid);
/// Opens the log file or an alternate; the descriptor (the path used through outPath,
/// a copy from the general pool) or -1 after "All attempts to open a ZVX file failed.".
/// With `exact` only the path itself is tried, silently: -1 with errno set when it fails.
int zvxiOpenLogFile(const char* path, char** outPath, int lock, bool exact = false);
/// Flushes every channel, then the TOC; 1 when anything was written.
int zvxiFlushChannels(ZvxWrtFile* file);
/// Flushes, writes the closed marker, closes and frees the file. 0 when everything
/// reached the disk; non-zero when the file became corrupt, or the marker's write or the
/// descriptor's close failed.
int zvxiWrtFileClose(ZvxWrtFile* file);
/// Builds the header image of the receiver and writes it when it changed.
void zvxiWriteHeader(ZvxWrtFile* receiver);
/// Writes the closed marker into the file at path; the result of the close, or -1.
int zvxiMarkClosed(const char* path);
/// Commits the receiver's descriptor; 0 or -1 (reported).
int zvxiCommit(ZvxWrtFile* sender);
/// Flush, and commit when anything was written; the flush result.
int zvxiFlushAndCommit(ZvxWrtFile* sender);
/// The receiver of a sender file.
ZvxWrtFile* zvxiReceiver(ZvxWrtFile* sender);

// ---------------------------------------------------------------------------------------
// Channels.
// ---------------------------------------------------------------------------------------
ZvxWrtChannel* zvxiChannelCreate(uint32_t kind, ZvxWrtFile* file, uint32_t flags);
ZvxWrtChannel* zvxrChannelOpen(ZvxWrtFile* receiver, uint32_t kind, uint32_t flags, ZvxWrtChannel* base,
                               int64_t interval);
ZvxWrtChannel* zvxiCreateDataChannel(ZvxWrtFile* file, uint32_t flags);
ZvxWrtChannel* zvxiCreateMessageChannel(ZvxWrtFile* file, uint32_t flags);
ZvxWrtChannel* zvxiCreateTransactionChannel(ZvxWrtFile* file, uint32_t flags);
ZvxWrtChannel* zvxiCreateMapChannel(ZvxWrtFile* file, uint32_t flags);
ZvxWrtChannel* zvxiCreateMetaChannel(ZvxWrtFile* file, uint32_t flags);
ZvxWrtChannel* zvxiTransactionChannel(ZvxWrtFile* file);
ZvxWrtChannel* zvxiMapChannel(ZvxWrtFile* file);
ZvxWrtChannel* zvxiMetaChannel(ZvxWrtFile* file);
/// The receiver's number for a channel of this kind.
uint32_t zvxrChannelNumber(ZvxWrtFile* receiver, uint32_t kind);
/// Writes a length-prefixed text, flushing piecewise when it does not fit.
void zvxiPutString(ZvxWrtChannel* ch, const char* text);
/// The encoder's form: the same prefix and bytes, no piecewise flush; nothing at no-op
/// levels 1 and 2.
void zvxiPutStringNoFlush(ZvxWrtChannel* ch, const char* text);
/// Syncs a receiver channel towards the file.
void zvxrChannelSync(ZvxWrtChannel* ch);
/// Flushes one sender channel; 1 when it sent something.
int zvxiFlushChannel(ZvxWrtChannel* ch);
/// Writes (or rewrites) a receiver channel's definition record in the TOC.
void zvxrPutChannelDefinition(ZvxWrtChannel* ch);
/// True for the kinds whose buffers hold byte tokens ending in 28.
bool zvxiIsTocLike(uint32_t kind);
/// Stores the pending time of a data or message channel (see the encoder).
void zvxiChannelSetTime(ZvxWrtChannel* ch, int64_t time, uint32_t delta);
/// Writes the time and delta records that move the stream to (time, delta).
void zvxiWriteTime(ZvxWrtChannel* ch, int64_t time, uint32_t delta, int forced);

// ---------------------------------------------------------------------------------------
// Sending and receiving buffers; blocks and parcels.
// ---------------------------------------------------------------------------------------
/// The flush function of data and message channels: sends the full buffer.
void zvxiSendFullBuffer(ZvxWrtChannel* ch);
/// The flush function of in-memory data channels: keeps a copy of the full buffer.
void zvxiKeepFullBuffer(ZvxWrtChannel* ch);
/// The flush function of sender TOC-like channels: sends the bytes to the receiver.
void zvxiSendTocBuffer(ZvxWrtChannel* ch);
/// Sends the unsent part of a dirty data channel's buffer as a partial block.
void zvxiSendPartialBuffer(ZvxWrtChannel* ch);
/// Receiver: a full buffer, a partial buffer, TOC-like bytes.
void zvxrReceiveFullBuffer(ZvxWrtChannel* ch, const unsigned char* bytes, int size, int64_t time,
                           uint32_t delta);
void zvxrReceivePartialBuffer(ZvxWrtChannel* ch, int mode, const unsigned char* bytes, int size, int closing,
                              int64_t time, uint32_t delta);
void zvxrReceiveTocBytes(ZvxWrtChannel* ch, const unsigned char* bytes, int size);
/// Writes the receiver channel's pending bytes as a partial block.
void zvxrWritePartialBlock(ZvxWrtChannel* ch);
/// Writes the receiver channel's buffer as a full block (with its end token).
void zvxrWriteFullBlock(ZvxWrtChannel* ch);
/// The same through zvxrWriteBlockDeferred: the block may be coded on the file's worker.
void zvxrWriteFullBlockDeferred(ZvxWrtChannel* ch, double* addBuffers, double* addParcels);
/// The block writers; state 1 full, 2 new partial block, 3 extension of the last one.
void writeBufferCompress(ZvxWrtChannel* ch, const unsigned char* bytes, int size, int state);
void writeBufferNoCompress(ZvxWrtChannel* ch, const unsigned char* bytes, int size, int state);
void writeBufferToParcels(ZvxWrtChannel* ch, const unsigned char* bytes, int size, int state, int compressed);
/// Writes a full block like writeBufferCompress(ch, bytes, size, 1) and adds the change
/// of the channel's written buffers and parcels to *addBuffers and *addParcels (either
/// may be NULL). The block may be compressed on the file's worker thread: its parcels,
/// statistics and sums are then brought in by the next zvxrCompleteBlock of the file.
/// The bytes may be reused as soon as it returns.
void zvxrWriteBlockDeferred(ZvxWrtChannel* ch, const unsigned char* bytes, int size, double* addBuffers,
                            double* addParcels);
/// Copies a block that will be handed to zvxrWriteBlockDeferred later, unchanged and from
/// the same bytes, so that the file's worker codes it in the meantime. Nothing of the file
/// changes: the block is written only once it is handed over, in its place; a copy whose
/// bytes are not the ones handed over next is dropped. True when the copy was made.
/// lent: the bytes stay as they are until zvxrSettleLentBlocks, which a coder may copy
/// them in meanwhile (the writing thread then does not copy them itself).
bool zvxrWriteBlockEarly(ZvxWrtChannel* ch, const unsigned char* bytes, int size, bool lent = false);
/// Makes sure no coder reads the bytes lent to the file's worker any longer (copying them
/// in where no coder has yet): call it before they change.
void zvxrSettleLentBlocks(ZvxWrtFile* receiver);
/// zvxrWriteBlockEarly for the block zvxrWriteFullBlock would write of the channel's
/// buffer now (with its end token); true when the copy was made.
bool zvxrWriteFullBlockEarly(ZvxWrtChannel* ch);
/// Brings the receiver up to date: waits for a block the worker is compressing and writes
/// it as the sequential writer would have. Every entry into the parcel layer, and every
/// reader of the receiver's parcel state, calls it first. A no-op when nothing is pending.
void zvxrCompleteBlockSlow(ZvxWrtFile* receiver);

// The receiver on a writing thread of its own (zvx_wbehind.cpp).
// zvxiWriteBehindStart is one of the writer calls (zvx_write.h).
/// Hands ch's full buffer (bytes, size) to the writing thread and gives ch its second
/// buffer; false (nothing done) when ch is not the data channel of the file that has it.
bool zvxiWriteBehindSend(ZvxWrtChannel* ch, const unsigned char* bytes, int size);
/// Waits until the receiver has taken in the buffer in hand and sends what it printed:
/// every crossing from the sender calls it first. A no-op on the writing thread.
void zvxiWriteBehindSettle(ZvxWrtFile* sender);
void zvxrWriteBehindSettle(ZvxWrtFile* receiver);
/// Settles and joins the writing thread of sender (before its close).
void zvxiWriteBehindStop(ZvxWrtFile* sender);
bool zvxiWriteBehindOn(const ZvxWrtFile* sender);
/// Whether the calling thread is a receiver's writing thread.
bool zvxiOnWriteBehindThread();
/// The process-wide switch (default on; ZVX_WRITE_BEHIND=0 turns it off).
void zvxiSetWriteBehind(int on);
int zvxiWriteBehind();
void zvxiWriteBehindReset();
/// Whether any file's receiver has a writing thread now (changed only while none runs).
extern bool g_zvxWriteBehindActive;

inline void zvxrCompleteBlock(ZvxWrtFile* receiver)
{
    if (g_zvxWriteBehindActive)
        zvxrWriteBehindSettle(receiver);
    if (receiver && receiver->ps && receiver->ps->blockPending)
        zvxrCompleteBlockSlow(receiver);
}
/// Completes a pending block and joins the file's worker (close, abort, release).
void zvxrBlockWorkerStop(ZvxWrtFile* receiver);
/// For tests: the blocks of channels of `kind` handed to the file's worker so far (0 once
/// it is stopped), and those of them not yet written.
uint64_t zvxrBlocksDeferred(ZvxWrtFile* receiver, uint32_t kind);
int zvxrBlocksPending(ZvxWrtFile* receiver, uint32_t kind);
/// Writes every block handed to a worker, of every file, in hand-over order.
void zvxrCompletePending();
/// Completes every pending block, then holds (true) or gives back (false) the message
/// fence that completes them: held while a receiver runs on a thread of its own.
void zvxrHoldFence(bool held);
/// For tests: the blocks handed to the file's worker that it had coded from an early copy.
uint64_t zvxrBlocksEarly(ZvxWrtFile* receiver);
/// The process-wide switch of the compression worker (default on); the reset call turns
/// it back on. Off, every block is compressed on the writing thread.
void zvxiSetBlockWorker(int on);
int zvxiBlockWorker();
void zvxiBlockWorkerReset();

/// A parcel for the channel (its trailer written at once), appended to its chain.
ZvxParcelNode* zvxrParcelAllocate(ZvxWrtChannel* ch);
/// Writes a parcel image; 0, or -1 when it failed (the file is then corrupt).
int zvxrParcelWrite(ZvxWrtChannel* ch, ZvxParcelNode* parcel, const unsigned char* image);
/// Writes a fresh trailer (owner, sequence, next 0); 0 or -1.
int zvxrParcelWriteTrailer(ZvxWrtFile* receiver, ZvxParcelNode* parcel, int32_t channel, int32_t sequence);
/// Reads a parcel image back; the bytes read.
int zvxrParcelRead(ZvxWrtFile* receiver, ZvxParcelNode* parcel, unsigned char* image);

// ---------------------------------------------------------------------------------------
// Checkpoints and summaries (the parts this layer needs).
// ---------------------------------------------------------------------------------------
/// Appends a checkpoint at time to a receiver channel.
ZvxWrtCheckpt* zvxrCheckpointNew(ZvxWrtChannel* ch, int64_t time);
/// Opens the initial checkpoint (time -1) with the channel's first parcel.
ZvxWrtCheckpt* zvxrInitialCheckpoint(ZvxWrtChannel* ch);
/// Writes token 15 for a checkpoint into the index channel.
void zvxrPutCheckpointRecord(ZvxWrtChannel* index, ZvxWrtCheckpt* ckpt);
/// Creates the summary channels of a receiver data channel.
void sumctl(ZvxWrtFile* receiver, ZvxWrtChannel* data, uint32_t flags);

// The reader's records of an open ZVX file: file, channel, checkpoint and parcel cursor,
// and the calls that open a file and read its header.
//
// A file is opened by `zvxiFileOpen`: the header is checked, the table of contents and the
// further TOC-like channels are loaded (zvx_toc.h), and the channels with their
// checkpoints are kept in the record. Any channel is then read as one stream of expanded
// blocks through a parcel cursor (zvx_parcel.h). Errors are recorded as the library's last
// error (zvx_error.h). Calls upward into the reader interface and the transaction layer go
// through the hook table of zvx_hooks.h.
#pragma once

#include "zvx/format/zvx_file_format.h"

#include <cstddef>
#include <cstdint>

struct ZvxFile;
struct ZvxChannel;
struct ZvxDecompressor;
struct ZvxMemList;
struct type_desc;
struct Tcl_Interp;
struct Tcl_Obj;

/// A recorded file position from which a channel can be read.
struct ZvxCheckpt {
    int64_t position;   // where the channel's data starts
    int64_t position2;  // second position (index data)
    int64_t time;
    int32_t delta;
    int32_t ordinal;  // parcel sequence number at the position; orders the list
    ZvxCheckpt* older;
    ZvxCheckpt* newer;
};

/// One channel of a file.
struct ZvxChannel {
    int32_t number;
    int32_t kind;  // ZvxChannelKind
    ZvxFile* file;
    int64_t startPos;      // where the data starts (-1 when none)
    int64_t restartPos;    // resume point of a TOC-like stream: block position
    int32_t resumeOffset;  //   and offset in that block's data
    ZvxCheckpt* oldest;
    ZvxCheckpt* current;  // where the last search ended
    ZvxCheckpt* newest;
    int32_t readerCount;  // pack sources reading the channel
    uint32_t flags;       // ZVX_CHANNEL_*
    int32_t baseChannel;  // data: itself; summary: its data channel, -1 detached
    int64_t interval;     // summary interval (0 for data channels)
    int32_t ordinal;      // among data channels, or among a base's summaries
    int32_t summaryCount;
    int64_t firstValue;  // declared first value (first checkpoint time known)
    int64_t secondValue;
    int32_t word;          // set to -1 by a channel definition with time values
    int32_t counters[4];   // the four declared counters
    int64_t seenCounter1;  // live update: last seen counters and resume position
    int32_t seenCounter2;
    int64_t resumePos;
    int32_t activeScanCount;  // scans running over a memory channel
    ZvxMemList* memList;      // current buffer list of a memory channel
    ZvxMemList* pendingList;  // list installed while scans were active
};

/// Reading state over one channel's chain of parcels.
struct ZvxParcelCursor {
    unsigned char* blockBuf;  // block-buffer size bytes, owned by the cursor's creator
    unsigned char* blockPos;  // readable part of the current expanded block
    unsigned char* blockEnd;
    unsigned char* rawPos;  // within the current parcel's data area; NULL: ended
    unsigned char* rawEnd;
    unsigned char parcel[ZVX_PARCEL_SIZE];
    int64_t parcelPos;       // file position of the parcel in the buffer (-1: none)
    ZvxCheckpt* checkpoint;  // the checkpoint the cursor started from
    int64_t nextPos;         // where the next parcel or block is read
    int32_t sequence;        // last parcel sequence number seen (below 110)
    int32_t blockId;
    int32_t blockId2;
    ZvxChannel* channel;
    ZvxChannel* nextChannel;  // pending channel switch (scanner)
    int64_t switchTime;
    int64_t blockPosition;               // file position of the block being read
    int64_t links;                       // trailer links followed: bounds a looping chain
    int64_t scanWords[4];                // words of the scanner
    uint8_t tokenCorrupt;                // the token stream read through it failed a check:
                                         // every later token read fails (zvx_toc.h)
    struct ZvxReadAheadLane* readAhead;  // blocks read ahead by the file's worker
                                         // (zvx_readahead.h); NULL: none
    uint8_t aheadRun;                    // blocks continued since the last position (up to 2)
    const char* endWhy;                  // why the stream ended (a fixed text), NULL while it
                                         // runs; set by the first failure since the last position
    int64_t endAt;                       // the file position that failure was met at
};

/// Block cache of a file (off until enabled).
struct ZvxBlockCacheEntry;
struct ZvxBlockCache {
    ZvxBlockCacheEntry** buckets;  // 4,096 chains by the low 12 bits of the position
    ZvxBlockCacheEntry* head;      // oldest
    ZvxBlockCacheEntry* tail;      // newest
    int64_t bytes;
    int64_t limit;
    int64_t entries, hits, misses, largest, smallest, insertions, evictions;
};

/// One (kind, value) pair of the property list; kinds 0, 2, 6, 7 own a text or record.
struct ZvxPropertyEntry {
    int32_t kind;
    intptr_t value;
};

/// One entry of the source-file table.
struct ZvxSourceFile {
    char* name;
    int32_t value;
};

/// Elaboration callbacks of the symbol loader (filled by the symbol-loader issues).
struct elab_cb;

/// Watched-signal filter of a file (reading engine): bit (n >> 7) & 63 is set when some
/// archive number n of that group of 128 has a trigger installed.
struct ZvxWatchFilter {
    uint64_t bits;
    int32_t sets;  // set operations since the last reset
    double tests;  // tests and hits counted for the statistics line
    double hits;
    int32_t statistics;  // print the hit rate at reset
};

/// One opened log file.
struct ZvxFile {
    int32_t tag;        // always 3
    void* metaData;     // metadata database (reader interface)
    void* serialTable;  // serial-number table (zvx_serial.h); third word
    void* archiveMap;   // archive map
    char* path;
    char* logicalName;
    int fd;          // -1 when not open
    int32_t mode;    // ZvxFileMode
    uint32_t flags;  // ZVX_FILE_*
    int32_t typeCount;
    type_desc* types;  // typeCount + 1 entries from the symbol pool
    int32_t typeCapacity;
    int32_t numSigs;  // highest archive number
    void** triggers;
    int32_t triggerCapacity;  // -1 before the first allocation
    int32_t* wordArrays[2];
    int32_t wordCapacity;
    int32_t numFiles;
    ZvxSourceFile* sourceFiles;  // numFiles + 1 entries
    int32_t sourceCapacity;
    int32_t declCount;
    void** decls;  // declCount + 1 entries (the driver table)
    int32_t declCapacity;
    int32_t resolution;  // -1 until the header is read
    int32_t version;
    int32_t product;
    int32_t indexed;
    int32_t scaleOptimized;
    uint16_t marker;
    int64_t headerLength;  // where the table of contents begins
    char* release;
    int64_t creationTime;
    char* userText;
    int64_t endTime;
    int32_t endDelta;
    int32_t updateInProgress;
    uint64_t writeSequence;
    ZvxParcelCursor* updateCursor;  // kept cursor of live update
    uint8_t deferredClose;
    uint8_t platform;
    uint8_t traceFlags;        // bit 0 channel choices, bit 2 resolutions and switches
    unsigned char* gatherBuf;  // blockBufSize bytes
    int32_t blockBufSize;
    int32_t curBlockSize;  // signed size of the block being read
    int64_t curBlockPos;
    void* symbolTable;              // root region
    void* objectChain;              // reference-counted symbol objects
    ZvxDecompressor* decompressor;  // NULL when not compressed
    void* pool;                     // the file's memory pool (Pool)
    int32_t channelCount;
    ZvxChannel** channels;  // entries 0 to channelCount
    int32_t dataChannelCount;
    int32_t forcedCount;  // channels whose choice is forced
    int32_t forcedLevel;  // 0: by resolution; n: the n-th of each family
    ZvxBlockCache cache;
    void* messages;  // message-definition table
    unsigned char formatMap[200];
    int32_t propertyCapacity;
    int32_t propertyCount;
    ZvxPropertyEntry* properties;
    int32_t updateTest;
    ZvxFile* twin;
    void* trHooks[2];
    void* trLocations;
    void* trPropDB;
    void* rdb;
    void* tclHash;
    int64_t parcelCount;    // parcels in the file when last measured (loop bound)
    ZvxChannel tocChannel;  // channel 0 as the header and TOC cursors read it; keeps
                            // the TOC's resume point
    // Loading state (zvx_toc.h).
    void* symPool;  // Pool of the loader
    int32_t typeArraySize;
    int32_t itemArraySize;
    void** items;      // numSigs + 1 symbol pointers
    int32_t* anFlags;  // numSigs + 1 words
    int32_t anReferenced;
    void* topRegion;
    void* designUnitScope;
    uint8_t langVhdl, langVerilog, langSystemC;
    uint8_t loadInterrupted;
    uint8_t trVariableSeen;      // a transaction variable was defined (loader)
    ZvxParcelCursor* curCursor;  // set only while a stream is read
    void* typeCheck;             // depth-check state of the type table (symbol pool)
    int32_t messageCapacity;     // entries the message table must hold (token 39)
    ZvxFile* next;               // open-file list
    // Reader interface (zvx/reader): further dataset names (cells holding owned texts,
    // zvx_list.h) and the current context symbol.
    struct ZvxListCell* aliases;
    void* currentContext;
    // Symbol loader (zvx/reader/zvx_load.h): its per-file records (units, drivers,
    // symbols without a parent), freed with the loader's data.
    void* loaderData;
    // Waveform expressions: their per-file data (the dotted top-level name table), released
    // through ZvxReaderHooks::pathexprRelease.
    void* pathexprData;
    // Reading engine (zvx/reader/zvx_trigger.h): the watched-signal filter, and the
    // delivery table made from the trigger table (zvx_delivery.h; one block).
    ZvxWatchFilter watchFilter;
    void* delivery;
    // The worker reading blocks ahead of the file's cursors (zvx_readahead.h); NULL until
    // a cursor first qualifies.
    struct ZvxReadAhead* readAhead;
};

/// File flags.
inline constexpr uint32_t ZVX_FILE_LOAD_INTERRUPTED = 0x4;
inline constexpr uint32_t ZVX_FILE_EDIT = 0x8;
inline constexpr uint32_t ZVX_FILE_NEWSIG = 0x10;
inline constexpr uint32_t ZVX_FILE_CORRUPT = 0x80000000u;

// ---- Files ---------------------------------------------------------------------------------

/// A new record (not opened); NULL with code 3 for a NULL or empty logical name.
ZvxFile* zvxiFileCreate(const char* logicalName, int mode);
/// Opens (or, mode 1, reopens) a file: header, table of contents, channels. flags bit 0:
/// header only. Returns 0 or an error code (35 "not indexed" still returns 0); on failure a
/// record created here is destroyed and *file cleared. loaderOptions is the `elab_cb`.
int zvxiFileOpen(const char* path, const char* logicalName, ZvxFile** file, int mode, int flags,
                 elab_cb* loaderOptions);
/// Reads and checks the header; 0 or non-zero with the error recorded.
int zvxiReadFileHeader(ZvxFile* file, int flags, int reread);
/// Destroys a record (deferred while a channel has readers); returns 0.
int zvxiFileDestroy(ZvxFile* file);
/// 1 when already in the open-file list, else adds it at the front and returns 0.
int zvxiFileRegister(ZvxFile* file);
void zvxiFileUnregister(ZvxFile* file);
/// The newest record of the open-file list (NULL when none).
ZvxFile* zvxiOpenFiles();
/// Number of open files of mode 1, 2 or 8.
int zvxOpenViewCount();
/// The process-wide current resolution index (-1 until a file set it).
int zvxiCurrentResolution();
/// Tests only: forgets the current resolution and empties the open-file list (records
/// still listed are destroyed).
void zvxiFileReset();

int zvxiFileGetEndTime(ZvxFile* file, int64_t* time);
int zvxiFileGetEndDelta(ZvxFile* file, int32_t* delta);
int zvxiFileStartTime(ZvxFile* file, int64_t* time);
int zvxiFileStartDelta(ZvxFile* file, int32_t* delta);
/// Earliest first checkpoint over the channels of kinds other than 0, 5, 6, 7, 9, 10;
/// channels without checkpoints are passed over. NULL when none.
ZvxCheckpt* zvxiFileEarliestCheckpoint(ZvxFile* file);

/// Appends a (kind, value) pair; text kinds (0, 2, 6, 7) take ownership of value.
void zvxiFileAddProperty(ZvxFile* file, int kind, intptr_t value);
/// Value of property index for kinds 1, 4, 5 (else -1).
intptr_t zvxiFilePropertyInt(ZvxFile* file, int index);
/// Text of property index for kind 6, else 0.
intptr_t zvxiFilePropertyText(ZvxFile* file, int index);
/// Copies name into entry index of the source-file table (grown as needed); 0, or code 11
/// for an index below 0 or above the table.
int zvxiFileSetSourceFile(ZvxFile* file, int index, const char* name, int value);
/// Tcl command: "<cmd> index name value" declares a source file of the current file.
int zvxiCreateSimFileDecl(void* clientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
/// Creates the class/access registry when the reader interface enables it for the file.
void zvxiFileCreateRdb(ZvxFile* file);

void* zvxiFilePoolAlloc(ZvxFile* file, size_t size);
/// Channel of that number, NULL outside 0..count or for an empty slot.
ZvxChannel* zvxiFileChannel(ZvxFile* file, int number);
ZvxChannel* zvxiFileKind9Channel(ZvxFile* file);
/// The last channel of a kind in number order (1 upward), NULL when none.
ZvxChannel* zvxiChannelFindByType(ZvxFile* file, int kind);
/// 1 when no channel has readers, else sets the deferred-close flag and returns 0.
int zvxiFileCheckIdle(ZvxFile* file);
void zvxiFileResetArchiveCount(ZvxFile* file);
/// Frees what *slot points to and clears it.
void zvxiFreeSlot(void** slot);

/// Appends a process name, expanding the "#X#" forms; returns the text.
struct dstr;
const char* zvxiAppendProcessName(dstr* text, const char* name);

/// Memory ceiling of the loader's tables (half the physical memory by default); a test or
/// a fuzz target lowers it. 0 restores the default.
void zvxiSetMemoryCeiling(uint64_t bytes);
uint64_t zvxiMemoryCeiling();

// Calls from the format layer up into the reader interface and the transaction layer.
//
// The format library sits below both, so the few calls it makes upward go through this
// table, filled by the install call of each library above. An empty entry does nothing,
// or answers 0 (NULL) where a value is asked for.
//   liveUpdate, updateTwin, twinDestroy, metaDataDestroy, symbolTableDestroy,
//     findDesignUnitScope, msgRead, msgRelease, trAddPendingLink, linksRelease,
//     packResolution, packFlushNotifications, packSourceEnded, scanMessage,
//     skipMessage, scanApplyDynOp -> zvxreader, zvxreaderInstall (zvxFileOpen calls it)
//   virtualsRelease (the reader's virtual objects), pathexprRelease,
//     pathexprFileRelease -> wavexpr, wavexprRegister
//   rdb*, registerResolvedType, trLocationAdd, fileLocationRelease
//     -> txn, trReadSideRegister
//   fileCreated, currentFile, reopen, objectChainRelease, resolveNotify*
//     -> nobody in this suite (empty)
#pragma once

#include <cstdint>

struct ZvxFile;
struct ZvxChannel;
struct type_desc;
struct ZvxSource;
struct ZvxTrigger;

struct ZvxReaderHooks {
    /// A new file record was made (announce it to the reader interface).
    void (*fileCreated)(ZvxFile* file);
    /// The current log file of the reader interface (source-file declarations).
    ZvxFile* (*currentFile)();
    /// Reopens a closed file in mode 1 (the checkpoint search); the result is not used.
    void (*reopen)(ZvxFile* file);
    /// Live update of a file open in monitor mode before a checkpoint search, when the
    /// live-update switch is on (the hook checks the switch).
    void (*liveUpdate)(ZvxFile* file);
    /// Update of a file's update-test twin, touching the file's channels.
    void (*updateTwin)(ZvxFile* file);
    /// Destroys a file's update-test twin (the file is being destroyed).
    void (*twinDestroy)(ZvxFile* twin);
    /// Releases a file's metadata database.
    void (*metaDataDestroy)(void* metaData);
    /// Releases a file's symbol table (its root region) and its chain of symbol objects.
    int (*symbolTableDestroy)(void* root);
    int (*objectChainRelease)(void* chain);
    /// The two channel-choice notification points: (pack, channel asked, channel chosen).
    void (*resolveNotify)(void* pack, ZvxChannel* channel, ZvxChannel* choice);
    void (*resolveNotifyDone)(void* pack, ZvxChannel* channel, ZvxChannel* choice);
    /// A pack's resolution in resolution units per display unit (0: read data channels).
    int64_t (*packResolution)(void* pack);
    /// Whether the reader interface wants a class/access registry for the file, and
    /// whether registry tracing is on.
    int (*rdbEnabled)(ZvxFile* file);
    int (*rdbTracing)();
    /// The transaction layer's registry constructor (name, flags).
    void* (*rdbCreate)(const char* name, int flags);
    /// Releases a file's registry (ZvxFile::rdb) and the symbols it holds.
    void (*rdbDestroy)(void* registry);
    /// Releases a file's waveform-expression data (ZvxFile::pathexprData).
    void (*pathexprRelease)(void* data);
    /// Releases the path-expression symbols made for the file (before its symbol table).
    void (*pathexprFileRelease)(ZvxFile* file);
    /// Releases the file's transaction location data.
    void (*fileLocationRelease)(ZvxFile* file);
    /// The design-unit scope of a symbol (the loader's completion).
    void* (*findDesignUnitScope)(void* symbol);
    /// Token 39: one message definition for the file's message table (the reader's
    /// message decoder). The loader has checked the index against the table's capacity,
    /// file->messageCapacity (256 on first use, grown by 256), and the argument count
    /// against the conversions of the two texts; the hook keeps a table of that capacity
    /// in file->messages (zvxAlloc memory) and copies the texts it keeps. 0 or a code.
    int (*msgRead)(ZvxFile* file, int32_t index, int32_t value, int32_t count, const char* format,
                   const char* letters);
    /// Releases what the message table of file->messages owns (the table block itself is
    /// freed by the file layer afterwards).
    void (*msgRelease)(ZvxFile* file);
    /// Token 54 (top level and transaction channel): a transaction location record
    /// (serial number, fiber key, begin time, begin delta); not called with elab_cb.
    void (*trLocationAdd)(ZvxFile* file, int64_t serial, int32_t fiberKey, int64_t time, int32_t delta);
    /// Token 66: a meta-data definition (kind 1 or 2; d is NULL for kind 2); the texts
    /// are the loader's and go after the call (copy what is kept).
    void (*trAddPendingLink)(ZvxFile* file, int kind, const char* a, const char* b, const char* c,
                             const char* d);
    /// Releases the file's link records (ZvxFile::trHooks[0]).
    void (*linksRelease)(ZvxFile* file);
    /// Takes away the virtual objects that read the file or live in its tree (before its
    /// symbols go).
    void (*virtualsRelease)(ZvxFile* file);
    /// Token 30 (version 142+): registers a resolved access type under a type id with its
    /// registered name in the file's class and access registry.
    void (*registerResolvedType)(ZvxFile* file, type_desc* type, int32_t typeId, const char* name);

    // ---- The symbol loader's calls upward (zvx/reader/zvx_load.h) ----
    /// The class and access registry: access-object debug mode (0 without the entry: every
    /// access object is skipped), and handing it an access-object symbol with the registry
    /// type index of its object id (the registry keeps the symbol; 0 done).
    int (*rdbAccessDebugEnabled)(ZvxFile* file);
    int (*rdbManageAccessObject)(ZvxFile* file, uint64_t objectId, int32_t typeIndex, void* symbol);

    // ---- The reading engine's calls upward (zvx/reader/zvx_scan.h) ----
    /// Delivers a public pack's pending notification queues selected by mask.
    void (*packFlushNotifications)(void* publicPack, int mask);
    /// A channel source of a public pack reached the end of its data.
    void (*packSourceEnded)(void* publicPack, ZvxSource* source);
    /// A message record: `record` points at its 4-byte message number, `end` at the end of
    /// the block. scanMessage reads it and calls the pack's message callbacks, skipMessage
    /// only reads it; both return the record's length after the opcode (4 and the argument
    /// bytes), or a negative number for a record that does not fit (corrupt data).
    int64_t (*scanMessage)(ZvxSource* source, const unsigned char* record, const unsigned char* end);
    int64_t (*skipMessage)(ZvxSource* source, const unsigned char* record, const unsigned char* end);
    /// Applies one dynamic-value operation (payload of `length` bytes) to the trigger's
    /// value; with notify set and a reason other than 9 it calls the trigger's callback
    /// and returns its answer, else 0.
    int (*scanApplyDynOp)(const unsigned char* payload, int64_t length, int32_t archiveNum,
                          ZvxTrigger* trigger, int notify, int reason);
};

/// The process-wide table; fill its entries at start-up.
ZvxReaderHooks* zvxiReaderHooks();
/// Empties every entry (tests).
void zvxiReaderHooksReset();

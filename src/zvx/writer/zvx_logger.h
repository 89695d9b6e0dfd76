// The logger: turns the writer's symbol tree into the records of the table of contents.
//
// Writer calls register each logged object as they create it; the logger only remembers
// it, in a per-file tree of entries that mirrors the region hierarchy. When the TOC
// channel is flushed the tree is written in one pass (region record, the records of its
// objects, its child regions, end of region) and dropped, so a region that receives new
// objects later is written again with only those. Each type an object uses is written
// once as a type record under a program-wide type id, each source file a design unit
// names once as a source-file record under a program-wide file id. The record layouts are
// the reader's.
//
// State: the type and source-file maps, their counters, the current data channel and the
// two-state strip flag are process-wide (single thread); the trees are per writer file.
#pragma once

#include <cstdint>

struct ZvxObj;
struct ZvxWrtChannel;
struct ZvxWrtFile;
struct type_desc;

/// Registers an object in the entry of its parent region. Does nothing for a channel that
/// is not a data channel, or an object without a parent.
void zvxLoggerAddObject(ZvxWrtChannel* ch, ZvxObj* obj);
/// The same, but an object already in that entry is not added again.
void zvxLoggerAddObjectOnce(ZvxWrtChannel* ch, ZvxObj* obj);
/// Registers an object whose parent is a process: the parent becomes a process entry
/// (written as region type 12, its objects as variable records) under the entry of the
/// process's parent.
void zvxLoggerAddProcessObject(ZvxWrtChannel* ch, ZvxObj* obj);
/// Writes the pending tree of the TOC channel's file and drops it.
void zvxLoggerFlush(ZvxWrtChannel* toc);
/// Drops the pending tree of the channel's file without writing it.
void zvxLoggerReset(ZvxWrtChannel* data);
/// Writes the end-of-region token 9 into the current file's TOC.
void zvxLoggerEndRegion();

/// The record an access type that designates itself keeps in its `high` slot: the type
/// id and name under which a reader registers it as a class or access type (an empty
/// name means the type's own name).
struct ZvxAccessTypeRecord {
    int32_t typeId;
    const char* name;
};

/// Writes the type record on first use (into the current file's TOC) and returns the
/// type's id; 0 for NULL.
int32_t zvxiLogType(const type_desc* type);
/// The id of a source file, entering it with value when new (its record is written with
/// the next region that names it).
int32_t zvxiSourceFileId(ZvxWrtFile* fp, const char* name, int32_t value);
/// The id of a known source file; 0 when unknown.
int32_t zvxiSourceFileIdLookup(const char* name);
/// The order of the type map: 0 for one type, else negative or positive.
int zvxTypeCompare(const type_desc* a, const type_desc* b);

/// The header's counts: the last type id handed out and the source files entered.
int32_t zvxLoggerTypeCount();
int32_t zvxLoggerSourceFileCount();
/// Forgets the type and source-file maps (a file's close); the counters go on.
void zvxLoggerForgetMaps();
/// Tests: forgets the maps and every tree and starts the counters again.
void zvxLoggerStateReset();

/// The channel whose file is being logged (NULL when none).
ZvxWrtChannel* zvxLoggerCurrentChannel();
void zvxLoggerSetCurrentChannel(ZvxWrtChannel* ch);

/// The transaction writer's stream getters that stream records (kinds 1605, 1616) need;
/// while `type` is empty, streams write no record. Fill them by explicit calls.
struct ZvxLoggerStreamHooks {
    int32_t (*interest)(ZvxObj* stream);
    const char* (*kindText)(ZvxObj* stream);
    const type_desc* (*type)(ZvxObj* stream);  // fetched (and refreshed) first
    int32_t (*numANs)(ZvxObj* stream);
    const uint32_t* (*ans)(ZvxObj* stream);
};
ZvxLoggerStreamHooks* zvxLoggerStreamHooks();

/// Switches the logger on for the process: from then on the file layer and the writer
/// calls make the calls below. zvxWrtFileCreate calls it, so every file carries its
/// symbols in its table of contents.
void zvxLoggerInstall();
/// Switches it off again (until the next zvxWrtFileCreate).
void zvxLoggerUninstall();
/// Whether the logger is on.
bool zvxLoggerOn();

// What the file layer and the writer calls ask of the logger while it is on.
/// Writes the sender file's pending trees into its table of contents.
void zvxLoggerFlushFile(ZvxWrtFile* sender);
/// A sender channel is going: it stops being the current channel.
void zvxLoggerReleaseChannel(ZvxWrtChannel* ch);
/// At close: drops the file's tree, the type and source-file maps and its serial table.
void zvxLoggerReleaseFile(ZvxWrtFile* sender);
/// Records a new symbol (and its type) of the file for its table of contents.
void zvxLoggerAddFileObject(ZvxWrtFile* fp, ZvxObj* obj);
void zvxLoggerAddFileProcessObject(ZvxWrtFile* fp, ZvxObj* obj);
/// Clears the logger's cached entry of the file (its close).
void zvxLoggerClearCache(ZvxWrtFile* fp);

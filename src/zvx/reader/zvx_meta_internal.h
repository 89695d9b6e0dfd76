// The records behind the meta-data database's handles, shared by the database's source
// files, the meta-channel writer and the tests. Callers of the database use zvx_meta.h.
//
// Every object is one block from the database's alloc hook, zeroed, with the common head
// first; the containers inside are standard ones (ids in order of first use, creation
// order everywhere), so a block is constructed in place and destroyed before its free
// hook runs.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "zvx/reader/zvx_meta.h"

/// Source texts recorded with errors.
inline constexpr const char* kZvxMetaDataSource = "../../src/ostrel/zvxMetaData";
inline constexpr const char* kZvxMetaWriteSource = "../../src/ostrel/zvxMetaWrite";

/// The common head of every object.
struct ZvxMetaObj {
    int32_t kind;
    ZvxMetaObj* owner;        // none for a database
    ZvxMetaFreeHook release;  // the database's free hook
    int32_t filePending;      // 1 until written to the meta channel
    int32_t exportPending;    // 1 until exported as Tcl text
};

/// A (text, id) entry of the pending-name queues; the text is the name table's copy.
struct ZvxMetaNameEntry {
    const char* text;
    int32_t id;
};

struct ZvxMetaData : ZvxMetaObj {
    void* file;
    ZvxMetaAllocHook allocHook;
    ZvxMetaCopyHook copyHook;
    // Name table: texts (copies from the copy hook) by id - 1, ids by text.
    std::vector<char*> names;
    std::unordered_map<std::string_view, int32_t> nameIds;
    int32_t nextNameId;
    int32_t firstNameId;  // id of names[0] (1; tests start the table elsewhere)
    // Kept empty: nothing of this system enters addresses into it.
    std::map<const void*, void*> addressMap;
    std::map<std::pair<const ZvxObj*, int32_t>, ZvxMetaSymbolRef*> refs;
    int32_t nextSerial;
    std::vector<ZvxMetaObj*> objects;  // records and links in creation order
    std::deque<ZvxMetaNameEntry> namesForFile;
    std::deque<ZvxMetaNameEntry> namesForExport;
    std::deque<ZvxMetaObj*> exportObjects;
    int32_t flags;
};

struct ZvxMetaRecord : ZvxMetaObj {
    int32_t nameId;
    int32_t serial;
    std::vector<ZvxMetaField*> fields;
};

struct ZvxMetaField : ZvxMetaObj {
    int32_t nameId;
    int32_t valueKind;
    int32_t count;
    void* values;  // owned; texts of kinds 3 and 4 owned too
};

struct ZvxMetaList : ZvxMetaObj {
    std::vector<ZvxMetaObj*> items;  // shared, not owned
    size_t cursor;
};

struct ZvxMetaLink : ZvxMetaObj {
    int32_t nameId;
    int32_t serial;
    int32_t linkKind;
    ZvxMetaRecord* record;     // kind 1
    ZvxMetaSymbolRef* source;  // kind 2
    int32_t targetCount;
    ZvxMetaSymbolRef** targets;  // owned array; the references are the database's
};

struct ZvxMetaSymbolRef : ZvxMetaObj {
    ZvxObj* symbol;
    int32_t subPathId;
};

namespace zvxmeta {

/// Records the error with the database module's source text.
int fail(int code, int line);
/// 1 for kinds 1..8.
inline bool validKind(int32_t kind) { return kind >= 1 && kind <= 8; }
/// Checks a handle of one kind: NULL_HANDLE, UNKNOWN_OBJECT or WRONG_OBJECT recorded
/// (with the caller's line) when it is not; the handle otherwise.
template <class T>
T* checked(void* object, int kind, int line)
{
    if (!object) {
        fail(ZVX_META_NULL_HANDLE, line);
        return nullptr;
    }
    int32_t k = static_cast<ZvxMetaObj*>(object)->kind;
    if (!validKind(k)) {
        fail(ZVX_META_UNKNOWN_OBJECT, line);
        return nullptr;
    }
    if (k != kind) {
        fail(ZVX_META_WRONG_OBJECT, line);
        return nullptr;
    }
    return static_cast<T*>(object);
}

/// The database of a record, link, list or reference (its owner; a list may hang on a
/// record); NULL when the chain does not end in a database.
ZvxMetaData* databaseOf(ZvxMetaObj* object);
/// Id of a name, interning it (queued for the file and for export); 0 when the table is
/// full or the copy failed.
int32_t intern(ZvxMetaData* db, const char* text);
/// Id of an existing name, 0 when unknown.
int32_t nameId(const ZvxMetaData* db, std::string_view text);
/// Text of a name id, NULL for 0 or unknown.
const char* nameText(const ZvxMetaData* db, int32_t id);
/// 1 when ref is a registered reference (of any database).
bool isRegistered(const void* ref);
/// Tests: the id the next name gets (only while the table is empty).
void setNextNameId(ZvxMetaData* db, int32_t id);
/// The meta-data word of a file record (reader kinds 1 and 3, writer kind 2), else NULL.
void** metaWordOf(void* file);
/// Releases an object through its release hook (its containers destroyed first).
void releaseObject(ZvxMetaObj* object);
/// A new empty list owned by a database or record; NULL with the error recorded.
ZvxMetaList* makeList(ZvxMetaData* db, ZvxMetaObj* owner, int line);
/// The record or link of a serial (no error when none).
ZvxMetaObj* objectBySerial(ZvxMetaData* db, int kind, int32_t serial);

}  // namespace zvxmeta

// The meta-data database of a log file: named records with typed fields, named links from
// a record or a signal to a set of signals, and references to (parts of) signals.
//
// Every log file, written or read, can carry one database; it lives in the meta-data word
// of the file record (right after the file kind, shared by the reader's and the writer's
// file records). The writer saves it into the file's meta channel at close
// (zvx/writer/zvx_meta_write.h); a reader rebuilds it from that channel on the first
// zvxFileGetMetaData. Callers query it by name, serial number and symbol, and export it
// chunk by chunk as Tcl list text.
//
// Misuse never aborts: a failing call records the last error (code, source text, line;
// zvxMetaErrorCode ...) and returns NULL, 0 or the code. Successful calls leave the last
// error as it was. Lists returned by queries are new objects the caller destroys with
// zvxMetaListDestroy; they must not outlive their database.
#pragma once

#include <cstddef>
#include <cstdint>

struct ZvxObj;
struct ZvxFile;
struct Tcl_DString;

struct ZvxMetaObj;
struct ZvxMetaData;
struct ZvxMetaRecord;
struct ZvxMetaField;
struct ZvxMetaList;
struct ZvxMetaLink;
struct ZvxMetaSymbolRef;

/// Object kinds (7 and 8 are valid kind numbers that nothing makes).
enum {
    ZVX_META_KIND_DATABASE = 1,
    ZVX_META_KIND_RECORD = 2,
    ZVX_META_KIND_FIELD = 3,
    ZVX_META_KIND_LIST = 4,
    ZVX_META_KIND_LINK = 5,
    ZVX_META_KIND_SYMBOL_REF = 6,
};

/// Value kinds of fields.
enum {
    ZVX_META_VALUE_KIND_NONE = 0,
    ZVX_META_VALUE_KIND_INTEGER = 1,  // int32_t per value
    ZVX_META_VALUE_KIND_REAL = 2,     // double per value
    ZVX_META_VALUE_KIND_PATH = 3,     // const char* per value (copied)
    ZVX_META_VALUE_KIND_STRING = 4,   // const char* per value (copied)
    ZVX_META_VALUE_KIND_SYMBOL = 5,   // ZvxObj* per value
    ZVX_META_VALUE_KIND_TIME = 6,     // int64_t per value
    ZVX_META_VALUE_KIND_LAST = 7,
};

/// Link kinds.
enum {
    ZVX_META_LINK_NONE = 0,
    ZVX_META_LINK_RECORD_TO_SYMBOLS = 1,
    ZVX_META_LINK_SYMBOL_TO_SYMBOLS = 2,
    ZVX_META_LINK_LAST = 3,
};

/// Error codes.
enum {
    ZVX_META_OK = 0,
    ZVX_META_UNKNOWN_ERROR = 1,
    ZVX_META_INTERNAL_ERROR = 2,
    ZVX_META_ALLOCATION_ERROR = 3,
    ZVX_META_NO_LOG_FILE = 4,
    ZVX_META_NO_DATABASE = 5,
    ZVX_META_UNKNOWN_FILE_KIND = 6,
    ZVX_META_WRONG_FILE_KIND = 7,
    ZVX_META_NULL_HANDLE = 8,
    ZVX_META_UNKNOWN_OBJECT = 9,
    ZVX_META_WRONG_OBJECT = 10,
    ZVX_META_NULL_ALLOCATOR = 11,
    ZVX_META_BAD_NAME = 12,
    ZVX_META_UNKNOWN_VALUE_KIND = 13,
    ZVX_META_UNKNOWN_LINK_KIND = 14,
    ZVX_META_BAD_COUNT = 15,
    ZVX_META_NULL_VALUE_POINTER = 16,
    ZVX_META_BAD_SYMBOL = 17,
    ZVX_META_MIXED_LOG_FILES = 18,
    ZVX_META_NOT_FOUND = 19,
    ZVX_META_BAD_SN = 20,
    ZVX_META_FILE_OPEN_FAILURE = 21,
    ZVX_META_FILE_READ_FAILURE = 22,
    ZVX_META_UNEXPECTED_RECORD = 23,
    ZVX_META_UNEXPECTED_FIELD = 24,
    ZVX_META_UNEXPECTED_END = 25,
    ZVX_META_UNEXPECTED_LINK = 26,
    ZVX_META_UNEXPECTED_TOKEN = 27,
    ZVX_META_UNKNOWN_TOKEN = 28,
    ZVX_META_RECORD_COUNT_MISMATCH = 29,
    ZVX_META_RECORD_NAME_MISMATCH = 30,
    ZVX_META_FIELD_COUNT_MISMATCH = 31,
    ZVX_META_FIELD_NAME_MISMATCH = 32,
    ZVX_META_VALUE_KIND_MISMATCH = 33,
    ZVX_META_VALUE_MISMATCH = 34,
    ZVX_META_VALUE_NUMBER_MISMATCH = 35,
    ZVX_META_LINK_NAME_MISMATCH = 36,
    ZVX_META_LAST_ERROR = 37,
};

/// Flag bits of a database.
inline constexpr int32_t ZVX_META_FLAG_MODIFIED = 0x1;
inline constexpr int32_t ZVX_META_FLAG_EXPORT_RESET = 0x8;
inline constexpr int32_t ZVX_META_FLAG_EXPORT_NAMES = 0x10;
inline constexpr int32_t ZVX_META_FLAG_EXPORT_OBJECTS = 0x20;

/// The database's memory hooks.
typedef void* (*ZvxMetaAllocHook)(size_t size);
typedef char* (*ZvxMetaCopyHook)(const char* text);
typedef void (*ZvxMetaFreeHook)(void* block);

/// Calls out of the database to the serial-number table of a file. Empty: the meta-channel
/// writer asks the file's own serial-number table (zvxSerialOf); no library fills it, only
/// tests and drivers put their own numbering here.
struct ZvxMetaSeams {
    /// The symbol's serial number in the file's table, 0 when it has none.
    int32_t (*serialOf)(void* file, ZvxObj* sym);
};
ZvxMetaSeams* zvxMetaSeams();

extern "C" {

// ---- Errors and constant names ------------------------------------------------------------
/// Stores the last error; a code outside 0..36 is stored (and returned) as 1.
int zvxMetaSetError(int code, const char* sourceFile, int line);
int zvxMetaErrorCode(void);
const char* zvxMetaErrorFile(void);
int zvxMetaErrorLine(void);
/// Clears the last error (tests).
void zvxMetaErrorReset(void);
/// The error's name; "ZVX_META_UNKNOWN_ERROR" for codes outside 0..37. Two entry points.
const char* zvxMetaErrorName(int code);
const char* zvxMetaErrorCodeName(int code);
/// Names of value kinds 1..6 and link kinds 1..2; others record the error and give NULL.
const char* zvxMetaValueKindName(int kind);
const char* zvxMetaLinkKindName(int kind);

// ---- Database -----------------------------------------------------------------------------
/// A new database for file (the reader's or the writer's file record). NULL with
/// NO_LOG_FILE, NULL_ALLOCATOR or ALLOCATION_ERROR.
ZvxMetaData* zvxMetaDataCreate(void* file, ZvxMetaAllocHook allocHook, ZvxMetaCopyHook copyHook,
                               ZvxMetaFreeHook freeHook);
/// The file's database, made with the log pools' hooks and stored in the file when it has
/// none. NULL when that fails (NO_LOG_FILE for a NULL file).
ZvxMetaData* zvxMetaDataGet(void* file);
/// Reader form: zvxMetaDataGet, and when that made the database for a file open for
/// reading in a mode other than 1, fills it from the file's meta channel. NULL for NULL.
ZvxMetaData* zvxFileGetMetaData(ZvxFile* file);
/// Frees the database with everything it owns and clears the file's meta-data word when
/// it holds this database. 0 or the code.
int zvxMetaDataDestroy(ZvxMetaData* db);
void* zvxMetaDataFile(ZvxMetaData* db);
ZvxMetaAllocHook zvxMetaDataAllocHook(ZvxMetaData* db);
ZvxMetaFreeHook zvxMetaDataFreeHook(ZvxMetaData* db);
ZvxMetaCopyHook zvxMetaDataCopyHook(ZvxMetaData* db);
int zvxMetaDataIsModified(ZvxMetaData* db);
void zvxMetaDataSetModified(ZvxMetaData* db, int flag);
ZvxMetaData* zvxMetaDataClearModified(ZvxMetaData* db);
/// 1 once a record or link was made.
int zvxMetaDataHasObjects(ZvxMetaData* db);
/// Bits 1 and 2 both set (never) / clears bit 2.
int zvxMetaDataLocalNames(ZvxMetaData* db);
void zvxMetaDataClearLocalMark(ZvxMetaData* db);

// ---- Any object ---------------------------------------------------------------------------
/// The owner word, unchecked.
void* zvxMetaOwner(void* object);
/// The database at the top of the object's owners.
ZvxMetaData* zvxMetaDatabaseOf(void* object);
/// Kind 1..8, else 0 (UNKNOWN_OBJECT; NULL_HANDLE for NULL).
int zvxMetaKind(void* object);
/// 1 when the object has that kind (a NULL object has kind 0); records nothing.
int zvxMetaIsKind(void* object, int kind);

// ---- Names --------------------------------------------------------------------------------
/// The name with that id, or NULL.
const char* zvxMetaNameOfId(ZvxMetaData* db, int32_t id);
/// Enters a name read from a file: it must be new and get exactly the given id. 0 or the
/// code (INTERNAL_ERROR).
int zvxMetaDefineName(ZvxMetaData* db, const char* text, int32_t id);

// ---- Records and fields -------------------------------------------------------------------
ZvxMetaRecord* zvxMetaRecordCreate(ZvxMetaData* db, const char* name);
/// values: count entries of the kind's C type (see the value kinds). Checks name, kind,
/// count, values in that order; nothing is made on failure.
ZvxMetaField* zvxMetaFieldCreate(ZvxMetaRecord* record, const char* name, int valueKind, int count,
                                 const void* values);
int32_t zvxMetaRecordId(ZvxMetaRecord* record);
const char* zvxMetaRecordName(ZvxMetaRecord* record);
const char* zvxMetaFieldName(ZvxMetaField* field);
int zvxMetaFieldKind(ZvxMetaField* field);
int zvxMetaFieldCount(ZvxMetaField* field);
/// The field's values array (layout by value kind).
const void* zvxMetaFieldValues(ZvxMetaField* field);
/// The record's fields in creation order (two entry points).
ZvxMetaList* zvxMetaRecordFields(ZvxMetaRecord* record);
ZvxMetaList* zvxMetaRecordFieldList(ZvxMetaRecord* record);
/// The record's fields of that name; NULL for an unknown name.
ZvxMetaList* zvxMetaRecordFieldsByName(ZvxMetaRecord* record, const char* name);
/// Checks the handle's kind; 0 or the code.
int zvxMetaRecordCheck(ZvxMetaRecord* record);

// ---- Links --------------------------------------------------------------------------------
/// A record-to-symbols link in the record's database (db is not used; reserved not read).
ZvxMetaLink* zvxMetaLinkCreateFromRecord(ZvxMetaData* db, const char* name, int reserved,
                                         ZvxMetaRecord* record, int count, ZvxMetaSymbolRef* const* targets);
/// A symbol-to-symbols link; source and targets must be registered in db.
ZvxMetaLink* zvxMetaLinkCreateFromSymbol(ZvxMetaData* db, const char* name, int reserved,
                                         ZvxMetaSymbolRef* source, int count,
                                         ZvxMetaSymbolRef* const* targets);
/// Checks as the creators and finds the record of that serial (NOT_FOUND when absent),
/// but makes no link: always NULL.
ZvxMetaLink* zvxMetaLinkCreateFromRecordId(ZvxMetaData* db, const char* name, int reserved,
                                           int32_t recordSerial, int count, ZvxMetaSymbolRef* const* targets);
int zvxMetaLinkKind(ZvxMetaLink* link);
const char* zvxMetaLinkName(ZvxMetaLink* link);
int32_t zvxMetaLinkId(ZvxMetaLink* link);
ZvxMetaRecord* zvxMetaLinkRecord(ZvxMetaLink* link);
ZvxMetaSymbolRef* zvxMetaLinkSource(ZvxMetaLink* link);
int zvxMetaLinkTargetCount(ZvxMetaLink* link);
ZvxMetaSymbolRef* const* zvxMetaLinkTargets(ZvxMetaLink* link);

// ---- Symbol references --------------------------------------------------------------------
/// The registered reference of (symbol, sub-path) in the database of the symbol's file
/// (made on first use); an empty sub-path is none. NULL with BAD_SYMBOL, NO_LOG_FILE or
/// NO_DATABASE.
ZvxMetaSymbolRef* zvxMetaSymbolRef(ZvxObj* sym, const char* subPath);
/// As zvxMetaSymbolRef but never registers (nor enters the sub-path as a name): NULL when
/// no such reference exists.
ZvxMetaSymbolRef* zvxMetaSymbolRefFind(ZvxObj* sym, const char* subPath);
/// Fields of a registered reference (BAD_SYMBOL otherwise); the sub-path is NULL for id 0.
ZvxObj* zvxMetaSymbolRefObject(ZvxMetaSymbolRef* ref);
const char* zvxMetaSymbolRefSubPath(ZvxMetaSymbolRef* ref);
int32_t zvxMetaSymbolRefSubPathId(ZvxMetaSymbolRef* ref);
/// The symbol of a registered reference, else the handle itself.
ZvxObj* zvxMetaSymbolRefResolve(void* handle);

// ---- Queries (new lists) ------------------------------------------------------------------
ZvxMetaList* zvxMetaRecords(ZvxMetaData* db);
ZvxMetaList* zvxMetaRecordsByName(ZvxMetaData* db, const char* name);
ZvxMetaList* zvxMetaLinks(ZvxMetaData* db);
ZvxMetaList* zvxMetaLinksByName(ZvxMetaData* db, const char* name);
/// The record or link of that serial; NULL without error when none (BAD_SN for <= 0).
ZvxMetaRecord* zvxMetaRecordById(ZvxMetaData* db, int32_t serial);
ZvxMetaLink* zvxMetaLinkById(ZvxMetaData* db, int32_t serial);
ZvxMetaList* zvxMetaRecordsBySymbolValue(ZvxMetaData* db, const char* name, ZvxObj* sym);
ZvxMetaList* zvxMetaLinksByRef(ZvxMetaData* db, const char* name, ZvxMetaSymbolRef* ref);
ZvxMetaList* zvxMetaLinksBySymbol(const char* name, ZvxMetaSymbolRef* ref);
/// 1 when the query reference q matches the link's reference l by the symbol-match rule.
int zvxMetaSymbolRefMatches(ZvxMetaSymbolRef* q, ZvxMetaSymbolRef* l);
/// The sub-path comparison of that rule on two texts (q the query's): 1 when they match.
int zvxMetaSubPathMatches(const char* q, size_t qLength, const char* l, size_t lLength);

// ---- Lists --------------------------------------------------------------------------------
/// Rewinds; the first object or NULL.
void* zvxMetaListFirst(ZvxMetaList* list);
void* zvxMetaListNext(ZvxMetaList* list);
int zvxMetaListCount(ZvxMetaList* list);
/// Frees the list, not the objects in it.
int zvxMetaListDestroy(ZvxMetaList* list);

// ---- Export -------------------------------------------------------------------------------
/// Appends the next chunk ("1 " more follows / "0 " done, then elements). 0 or the code.
int zvxMetaDataExport(ZvxMetaData* db, Tcl_DString* out);
/// The next chunk starts over with the reset element and the complete content.
int zvxMetaDataExportRestart(ZvxMetaData* db);

// ---- Files --------------------------------------------------------------------------------
/// Reads a reader file's meta channel into its database; nothing for a file being
/// written. 0 or the code (NO_LOG_FILE, INTERNAL_ERROR).
int zvxMetaReadChannel(void* file);
/// The text of a symbol: a reader symbol's full path with the dataset prefix; a writer
/// symbol's names below the root joined with "/". Shared buffer; "" when unknown.
const char* zvxMetaSymbolText(void* file, ZvxObj* sym);

}  // extern "C"

// ---- Writer symbols and registration ------------------------------------------------------
/// The writer registers each symbol it declares with its file (the file record of the
/// writer); the database finds a writer symbol's file here.
void zvxMetaRegisterWriterSymbol(void* writerFile, ZvxObj* sym);
/// Forgets every symbol of a writer file (at its close).
void zvxMetaForgetWriterFile(void* writerFile);
/// The writer file of a registered symbol, or NULL.
void* zvxMetaWriterSymbolFile(const ZvxObj* sym);
/// The file of a symbol: its reader file, else its registered writer file, else NULL.
void* zvxMetaFileOfSymbol(ZvxObj* sym);

/// Fills the reader hook that destroys a file's database with the file and the symbol
/// tree's meta-data seam (ObjFileMetaData). zvxSymbolRegisterServices calls it.
void zvxMetaRegisterServices();
/// Forgets the writer symbol table, the seams and the last error (tests).
void zvxMetaStateReset();

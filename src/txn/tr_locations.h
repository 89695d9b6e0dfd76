// Where and when each recorded transaction lives, per log file: the location database
// (serial number -> fiber key, begin and end time) that the table-of-contents loader
// fills, and the property database (fiber key -> fiber symbol, with display settings per
// fiber and per transaction).
//
// Both live in the file record (ZvxFile::trLocations, ZvxFile::trPropDB), made on first
// use and freed with the file (trLocationsRegister fills the release hook). Unknown
// serials, keys and symbols answer NULL, 0, 1 or the unknown time {-1, 0}; nothing is
// printed except the two fiber-handover lines of the transaction debug log.
#pragma once

#include <cstdint>

struct ZvxFile;
struct ZvxObj;
struct TrList;
struct TrAttrNameList;
struct tr_color_scheme;

/// A time and delta.
struct TrTimeRecord {
    int64_t time;
    int32_t delta;
};
inline constexpr TrTimeRecord TR_TIME_UNKNOWN{-1, 0};
inline constexpr TrTimeRecord TR_TIME_MAX{INT64_MAX, INT32_MAX};

/// A transaction key: file, a spare word (0 here) and the serial number.
struct TrTxKey {
    ZvxFile* file;
    int32_t word;
    int64_t serial;
};

/// What trLocationFind reports, in this order.
struct TrLocation {
    ZvxObj* fiber;  // NULL when the fiber key is not registered
    void* spare;    // left as the caller set it
    TrTimeRecord begin;
    TrTimeRecord end;
    int64_t serial;
};

struct TrPropDB;

extern "C" {

// ---- location database ---------------------------------------------------------------------

/// Records (or overwrites, the end back to unknown) the location of a serial number.
void trLocationAdd(ZvxFile* file, int64_t serial, int32_t fiberKey, int64_t time, int32_t delta);
/// 1 when the serial is not known; else fills out (the end computed once by the end-time
/// scan and kept) and gives 0.
int trLocationFind(ZvxFile* file, int32_t word, int64_t serial, TrLocation* out);
TrTimeRecord trLocationBegin(ZvxFile* file, int32_t word, int64_t serial);
TrTimeRecord trLocationEnd(ZvxFile* file, int32_t word, int64_t serial);
ZvxObj* trLocationFiber(ZvxFile* file, int32_t word, int64_t serial);
int trLocationKnown(ZvxFile* file, int32_t word, int64_t serial);
void trLocationDestroy(ZvxFile* file);

// ---- property database -----------------------------------------------------------------------

TrPropDB* trPropDBCreate(void* owner);
void trPropDBDestroy(TrPropDB* db);
ZvxObj* trPropDBLookup(TrPropDB* db, int32_t fiberKey);
/// The newer fiber registered under the key (NULL when none).
ZvxObj* trPropDBLookupSecond(TrPropDB* db, int32_t fiberKey);
int trPropDBAddStream(TrPropDB* db, ZvxObj* stream);
int trPropDBRemoveStream(TrPropDB* db, ZvxObj* stream);
int trPropDBRedeclare(TrPropDB* db, ZvxObj* stream, ZvxObj* old);
/// Attribute selections (the db keeps its own copies).
int trPropDBSetSelection(TrPropDB* db, ZvxObj* sym, const TrAttrNameList* names, int all);
TrAttrNameList* trPropDBSelection(TrPropDB* db, ZvxObj* sym);
int trPropDBHasSelection(TrPropDB* db, ZvxObj* sym);
int trPropDBClearSelection(TrPropDB* db, ZvxObj* sym, int all);
/// Colour schemes made from the given settings (tr_color_scheme_new), old ones freed.
int trPropDBSetFiberColors(TrPropDB* db, ZvxObj* sym, const void* spec, int all);
tr_color_scheme* trPropDBFiberColors(TrPropDB* db, ZvxObj* sym);
void trPropDBClearFiberColors(TrPropDB* db, ZvxObj* sym, int all);
int trPropDBSetTxColors(TrPropDB* db, ZvxFile* file, int32_t word, int64_t serial, const void* spec);
tr_color_scheme* trPropDBTxColors(TrPropDB* db, ZvxFile* file, int32_t word, int64_t serial);
void trPropDBClearTxColors(TrPropDB* db, ZvxFile* file, int32_t word, int64_t serial);
int32_t trPropDBTxMark(TrPropDB* db, ZvxFile* file, int32_t word, int64_t serial);
void trPropDBClearMarks(TrPropDB* db);
int32_t trPropDBCountMarked(TrPropDB* db, int checkKinds);
/// A new list of TrTxKey blocks (the caller frees them with the list).
TrList* trPropDBMarkedList(TrPropDB* db);

/// Fills the reader's transaction hooks: location records of the table of contents, the
/// property-database operations and the release of both with the file.
void trLocationsRegister();

}  // extern "C"

// Serial numbers of logged regions and objects: small positive numbers, unique within one
// file, that TOC records carry so that later records (the meta data) can name objects.
//
// Each file record (a writer half of kind 2, or a read file of kind 1 or 3) owns one
// table, made on first use and hung in the third word of the record. The writer hands
// numbers out (zvxSerialAssign, into the by-object map); the reader enters the numbers it
// reads (zvxSerialRegister, into the by-number map). Numbers are handed out only while
// lookups are enabled: when the environment variable ZVX_SN_LOOKUP exists as the table
// is made (any value), or after zvxSerialEnable.
//
// Every call taking a file answers 0 (or NULL, or does nothing) for a NULL file, a file
// kind outside 1 to 3, a NULL object or a zero number, and when memory runs out.
#pragma once

#include <cstdint>

struct ZvxSerialTable;

/// The head every file record starts with, as far as the serial table is concerned.
struct ZvxSerialFileHead {
    int32_t kind;  // 1 and 3 read files, 2 a writer half
    void* word1;
    ZvxSerialTable* serialTable;
};

/// The object's number, giving it the next one when it has none; 0 while lookups are off.
int32_t zvxSerialAssign(void* file, const void* object);
/// The object's number from the by-object map; 0 when it has none.
int32_t zvxSerialOf(void* file, const void* object);
/// Enters (number, object) into the by-number map; the number, or 0 when the number is
/// already taken (the first object keeps it).
int32_t zvxSerialRegister(void* file, void* object, int32_t number);
/// The object registered under number; NULL when none.
void* zvxSerialLookup(void* file, int32_t number);
/// Removes the by-number entry of number when it holds exactly this object.
void zvxSerialUnregister(void* file, const void* object, int32_t number);
/// Empties both maps; the next number handed out is 1 again.
void zvxSerialClear(void* file);
/// Enables lookups for the file (making its table when missing).
void zvxSerialEnable(void* file);

/// A new table: lookups enabled when ZVX_SN_LOOKUP exists; NULL when memory runs out.
ZvxSerialTable* zvxSerialTableCreate();
/// The file's table or NULL, without making it.
ZvxSerialTable* zvxSerialTableOf(void* file);
/// The file's table, made when missing; NULL for a file without tables.
ZvxSerialTable* zvxSerialTableGet(void* file);
/// The map lookups and the clear on a table directly (0 / NULL for a NULL table).
int32_t zvxSerialTableNumberOf(const ZvxSerialTable* table, const void* object);
void* zvxSerialTableObjectOf(const ZvxSerialTable* table, int32_t number);
void zvxSerialTableClear(ZvxSerialTable* table);
/// Frees the file's table and clears its word (the file's destruction calls it).
void zvxSerialTableDestroy(void* file);
/// Whether the table hands numbers out.
bool zvxSerialTableEnabled(const ZvxSerialTable* table);

// Id texts: the words that stand for log-library objects in Tcl scripts.
//
// An id text is a kind letter followed by a number in radix 64 (digits
// "0123456789.ABCDEFGHIJKLMNOPQRSTUVWXYZ_abcdefghijklmnopqrstuvwxyz", least significant
// first); "0" stands for no object. The number is a handle, not an address: a script
// can type any text, so `IdToPtr` only answers handles this process issued, for the
// letter they were issued with. `zvxIdText` enters the object in a process-wide table
// (one handle per object and letter, counting from 1); owners release the entries with
// their objects (`zvxIdRelease`).
#pragma once

#include <cstdint>

struct Tcl_Obj;

/// Bytes a buffer for an id text needs.
inline constexpr int ZVX_ID_TEXT_SIZE = 16;

/// Writes the id text of `object` for `letter` into `buffer` (ZVX_ID_TEXT_SIZE bytes):
/// the letter and the handle's digits, or "0" for NULL. Returns buffer.
char* zvxIdText(const void* object, char letter, char* buffer);
/// The same as a new Tcl string object (reference count 0).
Tcl_Obj* zvxIdTextObj(const void* object, char letter);

/// The object of an id text issued for `letter` ('*': any letter). "0" gives NULL
/// quietly; anything else that is not such an id prints
/// "IdToPtr: invalid id \"%s\", expected '%c'\n" on standard error and gives NULL.
void* IdToPtr(const char* text, char letter);
/// The letter (through `letter`, may be NULL) and object of an id text in a Tcl object.
void* zvxIdFromObj(Tcl_Obj* obj, char* letter);

/// Forgets every handle issued for `object`; later texts of it no longer resolve.
void zvxIdRelease(const void* object);
/// Forgets every handle; for tests.
void zvxIdReset();

/// The digit codec: writes the digits of v (no letter) into buffer and terminates it.
char* zvxIdEncode(int32_t v, char* buffer);
/// Decodes the digits at text (stopping at a non-digit); sign-extends as the codec
/// says. Returns the number of digits read.
int zvxIdDecode(const char* text, int32_t* v);

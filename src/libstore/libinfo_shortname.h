// File names of design units inside a library directory.
//
// A unit's name becomes the name of its directory when the library's maximum name length
// allows it as it is; in the usual libraries (maximum 255) case and characters that file
// systems mishandle are escaped with '@'; names that cannot be used are replaced by a
// hash of the name that no unit of the library uses yet.
#pragma once

#include <cstdint>

#include "libstore/libinfo_types.h"

/// Size of the buffer libinfoShortName fills.
inline constexpr int LIBINFO_SHORT_NAME_SIZE = 256;

/// Result of libinfoShortName.
inline constexpr int LIBINFO_SHORT_AS_IS = 0;    ///< the name itself serves (buffer untouched)
inline constexpr int LIBINFO_SHORT_HASHED = 1;   ///< a hashed name is in the buffer
inline constexpr int LIBINFO_SHORT_ESCAPED = 2;  ///< the escaped name is in the buffer

/// The unit file name of name in the library (maximum name length of lib, 255 without
/// one); out holds at least LIBINFO_SHORT_NAME_SIZE bytes.
int libinfoShortName(LibInfo* lib, const char* name, char* out);
/// The same with the maximum length given.
int libinfoShortNameMax(LibInfo* lib, int maxLength, const char* name, char* out);
/// The hashed name ("%x" of the hash, raised by one while lib interns a LIB_SHORT_NAME of
/// that text) into out; returns out.
char* libinfoUniqueShortName(LibInfo* lib, const char* name, char* out);
/// The ELF hash of name, bytes taken as signed.
uint32_t libinfoElfHash(const char* name);
/// "%x" of libinfoElfHash into out (at least 9 bytes); returns out.
char* libinfoNameHash(const char* name, char* out);
/// True for a device name: aux, nul, prn, con, com1-com9, lpt1-lpt9, alone or before '.'
/// (lower case only).
bool libinfoIsReservedName(const char* name);

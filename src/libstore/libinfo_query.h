// Questions about design units: language family, display name and kind word, where the
// source is and where the unit starts, compile options, protection, dependencies
// (LIB_DEPENDS values in their two forms) and the version texts of the store.
//
// Queries answer NULL, false or 0 for absent units, libraries and properties, and
// report nothing.
#pragma once

#include <cstdint>

#include "libstore/libinfo_types.h"

struct dstr;

// --- kind predicates (false for no unit) ---------------------------------------------------

bool libinfoIsVerilogUnit(const LibUnit* unit);
bool libinfoIsVhdlUnit(const LibUnit* unit);
bool libinfoIsSystemCUnit(const LibUnit* unit);
bool libinfoIsSecondaryKind(const LibUnit* unit);
bool libinfoIsEntity(const LibUnit* unit);
bool libinfoIsAmsNextgenUnit(const LibUnit* unit);
bool libinfoIsVhdlAmsKind(int kind);
bool libinfoIsVhdlAmsUnit(const LibUnit* unit);
bool libinfoIsVhdlAmsArch(const LibUnit* unit);
bool libinfoIsVerilogAmsKind(int kind);
bool libinfoIsVerilogAmsUnit(const LibUnit* unit);
bool libinfoIsSpiceKind(int kind);
bool libinfoIsCsSpiceKind(int kind);
/// Kind '?', or '&'/'A' whose LIB_FOREIGN_DESIGN_UNIT_KIND is exactly "S".
bool libinfoIsSpiceUnit(const LibUnit* unit);
/// Kind '_', or '&'/'A' whose LIB_FOREIGN_DESIGN_UNIT_KIND is exactly "C".
bool libinfoIsCsSpiceUnit(const LibUnit* unit);
/// A Verilog-AMS or VHDL-AMS kind, or a SPICE or CS-SPICE unit.
bool libinfoIsAnalogUnit(const LibUnit* unit);
/// An entity ('E' or '%') whose first secondary of instance 0 (else its first secondary)
/// is analog.
bool libinfoEntityIsAnalog(const LibUnit* unit);
/// A non-zero LIB_PROTECTED_DU (LIB_PARTIALLY_PROTECTED_DU) on the unit, or on its
/// primary for the optimised secondary kinds.
bool libinfoUnitIsProtected(const LibUnit* unit);
bool libinfoUnitIsPartiallyProtected(const LibUnit* unit);

// --- names -----------------------------------------------------------------------------------

/// The unit's name; for a protected unit its LIB_SHORT_NAME ("" / NULL when it has none,
/// and for no unit).
const char* libinfoUnitDisplayName(const LibUnit* unit);
const char* libinfoUnitDisplayNameOrNull(const LibUnit* unit);
/// The display word of a kind character ("Entity", "Module" ...), or NULL.
const char* libinfoUnitKindName(int kind);

// --- dependencies ----------------------------------------------------------------------------

/// The kind a LIB_DEPENDS value starts with: its first byte, or c + 128 for "^c"; 0 for
/// none.
int libinfoDependencyKind(const LibProperty* property);
/// Interns a dependency value in the unit's library (counted form from format 3 on, else
/// blank-separated) and prepends it to the unit's list. secondary and version may be NULL.
void libinfoUnitAddDependency(LibUnit* unit, int kind, const char* library, const char* primary,
                              const char* secondary, const char* version);
/// The dependency value text libinfoUnitAddDependency interns, into out.
const char* libinfoFormatDependency(dstr* out, int format, int kind, const char* library, const char* primary,
                                    const char* secondary, const char* version);
/// Parses a LIB_DEPENDS property. True when it parses: each out (when given) gets a new
/// common_malloc copy, or NULL for an absent field. False leaves every out NULL.
/// vhdl: escaped identifiers of the blank-separated form end at a backslash (else at a
/// blank, which stays in the word).
bool libinfoParseDependency(const LibProperty* property, char** library, char** primary, char** secondary,
                            char** version, int vhdl);
/// The same on a value text (the part after the property code).
bool libinfoParseDependencyValue(const char* value, char** library, char** primary, char** secondary,
                                 char** version, int vhdl);
/// The counted form, at the text after "x".
bool libinfoParseDependencyX(const char* text, char** library, char** primary, char** secondary,
                             char** version);
/// One counted field at *cursor ("<length> <bytes>"), which is advanced; *field gets a
/// copy, or NULL for length 0. False for no number, a negative length, a missing blank
/// or a length beyond the end.
bool libinfoParseCountedField(const char** cursor, char** field);
/// The blank-separated form, at the text after the kind.
bool libinfoParseDependencyOld(const char* text, char** library, char** primary, char** secondary,
                               char** version, int vhdl);
/// One word at *cursor (blanks skipped first), which is advanced; NULL at the end.
char* libinfoParseWord(const char** cursor, int vhdl);
/// True when one of the unit's LIB_DEPENDS values names the library, primary and
/// secondary (NULL equals absent). A dependency's library "work" stands for the
/// physical path of the logical library work unless library is "work" itself.
bool libinfoUnitDependsOn(const LibUnit* unit, const char* library, const char* primary,
                          const char* secondary);

// --- source, lines and options ---------------------------------------------------------------

/// The numbers of LIB_LINE: Verilog kinds "source index, line, third"; other kinds one
/// number, the line, into *second. Every out (when given) is 0 first.
void libinfoUnitLines(const LibUnit* unit, int* first, int* second, int* third);
/// *path gets the LIB_SOURCE value that the first number of LIB_LINE selects (NULL when
/// there is none: false), *line and *third the other two numbers.
bool libinfoUnitLineSourceFile(const LibUnit* unit, const char** path, int* line, int* third);
/// The source file path of a unit of a library directory into buffer, NULL when unknown;
/// *line (when given) gets the starting line. A Verilog secondary without LIB_SOURCE
/// takes its primary's when secondary names it.
const char* libinfoUnitSourcePath(dstr* buffer, const char* libraryDirectory, const char* unit,
                                  const char* secondary, int* line);
/// The newest modification time of the unit's and its primary's LIB_SOURCE files; 0 when
/// none can be examined.
int64_t libinfoUnitSourceTime(const LibUnit* unit);
/// LIB_EXT_OPTIONS, else LIB_OPTIONS, else "" into buffer; NULL when the library or the
/// unit is not found.
const char* libinfoUnitCompileOptions(dstr* buffer, const char* libraryDirectory, const char* unit,
                                      const char* secondary);

// --- version texts -------------------------------------------------------------------------

/// "V;<character>;<release>;71" into buffer.
const char* libinfoVersionStamp(int character, dstr* buffer);
/// "<tool> <release> <full release>, <build date>" in one process-wide buffer.
const char* libinfoVersionBanner(const char* tool);
/// The build-time texts the two use.
const char* libinfoReleaseId();
const char* libinfoFullRelease();
const char* libinfoBuildDate();

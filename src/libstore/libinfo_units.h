// Design-unit lookup and editing in library information records: names with the case
// and escaped-name rules of the HDLs, optimised secondaries made on demand, numbered
// instance copies, copies between libraries, registration and removal.
//
// Lookups never report; they leave the lookup status (libinfoLookupStatus).
#pragma once

#include "libstore/libinfo_types.h"

/// Lookup status of the last primary lookup.
inline constexpr int LIBINFO_FOUND = 0;
inline constexpr int LIBINFO_NOT_EXACT = 1;
inline constexpr int LIBINFO_NOT_FOUND = 2;
inline constexpr int LIBINFO_WRONG_KIND = 3;
inline constexpr int LIBINFO_NO_LIBRARY = 4;

/// Acceptance function of libinfoFindPrimary: (unit, name, last in chain, argument).
using LibUnitAcceptFn = bool (*)(const LibUnit* unit, const char* name, bool last, void* arg);

/// Name order of the unit trees: byte by byte when both begin with '\', else without case.
int libinfoNameCompare(const char* a, const char* b);
int libinfoUnitNameCompare(const void* key, const void* item);
/// The standard acceptance: the unit's name equals name byte for byte.
bool libinfoUnitNameEquals(const LibUnit* unit, const char* name, bool last, void* arg);

LibUnit* libinfoFindUnit(LibInfo* lib, const char* name, const char* secondary);
LibUnit* libinfoLookupUnit(LibInfo* lib, const char* name, const char* secondary);
LibUnit* libinfoFindUnitExact(LibInfo* lib, const char* name, const char* secondary);
LibUnit* libinfoFindUnitStrict(LibInfo* lib, const char* name, const char* secondary);
LibUnit* libinfoFindPrimary(LibInfo* lib, const char* name, int exact, LibUnitAcceptFn accept, void* arg);
/// The secondary, the primary itself (no name; Verilog "verilog"; optimised designs) or NULL.
LibUnit* libinfoFindSecondary(LibUnit* primary, const char* secondary);
LibUnit* libinfoFindSecondaryExact(LibUnit* primary, const char* name);
LibUnit* libinfoFindInstance(LibInfo* lib, const char* name, const char* secondary, int instance, int exact);
int libinfoLookupStatus();

/// A new unit; the name points into raw's text when it is that very text, else is copied.
LibUnit* libinfoNewUnit(const char* name, int kind, LibProperty* raw);
LibUnit* libinfoCreateUnit(const char* name, int kind);
/// New units at the insertion point of the current library.
LibUnit* libinfoNewPrimaryAfter(int kind, const char* name);
LibUnit* libinfoNewSecondaryAfter(int kind, const char* name);
/// Enters a primary in its tree (an equal name: the new unit in front of the chain).
void libinfoRegisterUnit(LibInfo* lib, LibUnit* unit);
void libinfoReregisterUnit(LibUnit* unit);
void libinfoAttachSecondary(LibUnit* primary, LibUnit* secondary);
void libinfoMoveSecondaryFirst(LibUnit* secondary);
void libinfoDeleteUnit(LibUnit* unit);
void libinfoDeleteSecondaries(LibUnit* primary);
void libinfoCopyUnit(LibInfo* target, LibUnit* unit);
/// True when an optimised secondary of that name was made.
bool libinfoCreateOptimizedSecondary(LibUnit* primary, const char* name);
void libinfoSetAutoOptimizedSecondaries(int on);
int libinfoAutoOptimizedSecondaries();

/// The insertion point: current library, last primary, last secondary.
void libinfoSetInsertionPoint(LibInfo* lib, LibUnit* lastPrimary, LibUnit* lastSecondary);
/// The property list that the last instance copy shares.
LibPropertyCell* libinfoLastSharedList();
/// Resets the lookup status, the insertion point, the hook and the auto-create switch.
void libinfoUnitsReset();
/// True when the kind code keeps its units in the library's spice tree.
bool libinfoIsSpiceTreeKind(int kind);
/// Forgets the insertion point when it lies in lib (before lib is freed).
void libinfoUnitsForget(const LibInfo* lib);

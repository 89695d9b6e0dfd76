// Optimized designs: the dependency file ("_deps") that the optimiser writes beside an
// optimized design, read into a design handle (libraries, objects, signatures, the
// design units it was built from), checked against the design's LIB_VERSION digest.
//
// The file is a short prefix and key area, then records of a 4-byte little-endian length
// and that many bytes of text, both scrambled by the codec below (optdesignScramble and
// optdesignDescramble are its two directions; optdesignEncodeDepsFile builds whole files).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct LibUnit;
struct OptDesign;

/// One proxy record of a design's proxy-unit map.
struct OptProxy {
    std::string words[4];
    long number;
};

/// A new, cleared design handle; free it with optdesignFreeHandle.
OptDesign* optdesignNewHandle();
void optdesignFreeHandle(OptDesign* handle);
/// Opens the design's dependency file into the handle: 1, or 0 after message 56 (or 3)
/// with the handle closed. check: compare the file's digest with LIB_VERSION.
int optdesignOpen(OptDesign* handle, LibUnit* unit, int check);
int optdesignOpenChecked(OptDesign* handle, LibUnit* unit);
void optdesignClose(OptDesign* handle);
/// 1 while the handle holds an open design.
int optdesignIsOpen(const OptDesign* handle);

int optdesignDependencyCount(const OptDesign* handle);
/// The i-th dependency (texts live in the handle; secondary NULL when absent).
void optdesignDependency(const OptDesign* handle, int i, const char** display, const char** library,
                         const char** primary, const char** secondary);
/// Header values, library mappings and object table of an open handle.
int optdesignVersion(const OptDesign* handle);
int optdesignMappingCount(const OptDesign* handle);
const char* optdesignMappingPath(const OptDesign* handle, const char* logical);
int optdesignObjectCount(const OptDesign* handle);
/// Signature ('S') entries: their count, and the object file of entry i (its file path with
/// "(min)", "(typ)" or "(max)" by selector, as optdesignObjectFilePath), NULL when none.
int optdesignSignatureCount(const OptDesign* handle);
const char* optdesignSignatureObjectPath(const OptDesign* handle, int i);

/// Override directory (NULL: none); also turns the digest check off.
void optdesignSetOverrideDirectory(const char* directory);
/// Simulator mode (NULL: off): the dependency file is "_ostreldeps" in directory and must
/// exist there; object numbers are not registered and object files are the simulator's
/// ("ostrel" names) in that directory.
void optdesignSetSimulatorMode(const char* directory);
/// Fallback open: when a design's "_deps" does not open, "_deps" of the same design below
/// the library's last path component taken from the working directory is tried.
void optdesignSetFallbackOpen(int on);
/// Clears the override directory, simulator and fallback modes, the hooks and the current
/// design, for tests.
void optdesignResetModes();

/// Receives each 'G'/'g' record: the final text, the n+1 texts, n+1, whether the letter
/// was 'G', whether the first number is 8192, and the first number. The texts live only
/// during the call.
using OptGroupHook = void (*)(const char* finalText, const char* const* texts, int count, int upper,
                              int is8192, long first);
/// The process-wide group hook (NULL: records are read and dropped).
void optdesignSetGroupHook(OptGroupHook hook);
/// optdesignOpenChecked with hook receiving the design's group records.
int optdesignOpenWithGroupHook(OptDesign* handle, LibUnit* unit, OptGroupHook hook);

/// Called by optdesignClose with the handle's two saved values (NULL: no hook).
using OptReleaseHook = void (*)(void* first, void* second);
void optdesignSetReleaseHook(OptReleaseHook hook);
/// The two values a caller keeps with a handle (kept across opens; cleared by close).
void optdesignSetSavedValues(OptDesign* handle, void* first, void* second);
void* optdesignSavedValue(const OptDesign* handle, int which);

/// Numbered entries of an open design: the recorded path of the object with that number
/// (NULL when none), the position of the '2' entry with that number (-1 when none).
const char* optdesignObjectByNumber(const OptDesign* handle, uint32_t number);
int optdesignUnitByNumber(const OptDesign* handle, uint32_t number);

/// The process-wide current design (NULL: none). Designs opened in the partial-design mode
/// look their own group up in its proxy-unit map. Closing the current design clears it;
/// while the library store reads library records it is NULL (restored afterwards).
void optdesignSetCurrent(OptDesign* handle);
OptDesign* optdesignCurrent();
/// Loading a proxy unit of the partial design pdu switches the current design to top and
/// back; with QZT_GIA_DEBUG set each switch is printed with both design directories.
void optdesignBeginProxyLoad(OptDesign* pdu, OptDesign* top);
void optdesignEndProxyLoad(OptDesign* top, OptDesign* pdu);
/// 1 when the partial design's group was found in the current design's map at open.
int optdesignOwnProxiesFound(const OptDesign* handle);
/// A proxy record (library, unit) of that group, or NULL.
const OptProxy* optdesignOwnProxy(const OptDesign* handle, const char* library, const char* unit);

/// The slot of index (below -256; the slot array grows to fit), or NULL after message 191
/// for any other index.
void** optdesignSlot(OptDesign* handle, int index);
/// True when the design's LIB_OPTIONS hold the word "-pdu" or "-bbox".
bool optdesignHasPartialOption(const LibUnit* unit);
/// A recorded path with "__kestrow/" replaced by the install directory.
std::string optdesignMapInstallPath(const char* path);

// --- codec --------------------------------------------------------------------------------

/// Running state of the (de)scrambler.
struct OptCodecState {
    uint64_t state;
};
/// Descrambles in place: each byte XORed with the state's low byte, the state then
/// updated with the byte as read.
void optdesignDescramble(OptCodecState* codec, unsigned char* bytes, size_t length);
/// The writer's direction: the state is updated with the byte as written.
void optdesignScramble(OptCodecState* codec, unsigned char* bytes, size_t length);
/// Prefix and key-area layout: the key-area length from the prefix (at least 9).
size_t optdesignKeyAreaLength(const unsigned char prefix[8]);

/// A whole dependency file of these record texts (format bits 1, the given seed).
std::string optdesignEncodeDepsFile(const std::vector<std::string>& records, uint32_t seed);
/// The 22-character digest text of the record texts (what LIB_VERSION must hold).
std::string optdesignRecordsDigest(const std::vector<std::string>& records);

// --- queries --------------------------------------------------------------------------------

/// Checks the design's LIB_OBJECT_VERSION values: 1, or 0 with the reason text (and for
/// a 64-bit-only design the 'L' value's text as extra).
int optdesignCheckVersion(const LibUnit* unit, std::string* reason, std::string* extra);
/// The release number LIB_OBJECT_VERSION values must carry.
inline constexpr int OPTDESIGN_OBJECT_RELEASE = 71;
/// "<tool>" followed by six characters, the next 5 bits of number each (least significant
/// first), from "0123456789abcdefghijkmnqrstvwxyz".
std::string optdesignObjectFileName(const char* tool, uint32_t number);
/// The object file of a recorded object path: the design directory, '/', the name made
/// from its object number ("sintow" prefix; in simulator mode the simulator's directory and
/// "ostrel" names); "" with errno ENOENT when not recorded. identity (when given) gets the
/// library's file-access identity for opening the file, or 0.
std::string optdesignObjectFilePath(const OptDesign* handle, const char* recordedPath,
                                    int* identity = nullptr);
/// Lock file of a design directory ("%s__lock"): created through the library locks for
/// owner (the locked path; NULL: the directory), and removed again; 1 created, 0 held by
/// another, 2 failed, as libdirCreateLock.
int optdesignCreateLock(const char* directory, const char* owner = nullptr);
void optdesignRemoveLock();
/// The lock "%s/%s__lock" (library path, design name) must be writable; else messages 20
/// and 1964 and 0.
int optdesignCheckAccessLock(const LibUnit* unit);
/// Appends the power-aware optimiser arguments; kind 2 partial design, 1 top design.
void optdesignAddPowerAwareArgs(std::vector<std::string>* args, const char* library, int kind,
                                const char* name);
/// Each dependency's recorded version against its unit's (messages 11, 58, 59 when
/// reporting): 1 when all are current.
int optdesignCheckDependencyVersions(const OptDesign* handle, int report);
bool optdesignGiaEnabled();
bool optdesignGiaDebug();

/// Loads "_proxy_du_map" of the open design when it exists: 1 loaded or absent, 0 after
/// message 8 (damaged file; nothing kept).
int optdesignLoadProxyMap(OptDesign* handle);
/// The proxy record for (library, unit) in the group of (libraryPath, unitName); NULL when
/// there is none.
const OptProxy* optdesignProxyMapFind(const OptDesign* handle, const char* libraryPath, const char* unitName,
                                      const char* library, const char* unit);
int optdesignProxyGroupCount(const OptDesign* handle);

// --- design queries ---------------------------------------------------------------------------

/// Resolves the library, looks the unit up (primary, no secondary) and opens it checked
/// into a new handle; NULL (handle freed) on any failure.
OptDesign* optdesignOpenByName(const char* library, const char* unit);
/// optdesignClose, then frees the handle.
void optdesignFree(OptDesign* handle);
/// Opens when not open; 1 when every dependency is current and a recorded SystemC library
/// still has its digest.
int optdesignIsUpToDate(OptDesign* handle, LibUnit* unit, int report);
/// Opens when not open; 1 when the recorded library mappings register, every examinable
/// signature file keeps its size and time, and every 'P' unit exists with its version.
int optdesignCheckObjects(OptDesign* handle, LibUnit* unit);

/// One entry of a unit list: library, unit, optional architecture ("" none), and the flag
/// that leaves it out of the count of real entries.
struct OptUnitRequest {
    std::string library, unit, architecture;
    bool flag = false;
};
/// A resolved entry: library path, unit name, whether names compare case-blind (VHDL),
/// and the architecture text.
struct OptResolvedUnit {
    std::string libraryPath, unit, architecture;
    bool caseBlind = false;
    bool flag = false;
};
/// Resolves every entry: 1 with the array and the count of unflagged entries, or 0 with
/// the first unresolvable (library, unit) pair and an empty array.
int optdesignResolveUnits(const std::vector<OptUnitRequest>& list, std::vector<OptResolvedUnit>* out,
                          int* count, std::string* badLibrary, std::string* badUnit);
/// 1 when the design's LIB_OPT_TOP_LEVEL values name exactly the list's real entries
/// (message 8344 for a recorded library that does not map).
int optdesignCheckTopLevels(const LibUnit* unit, const std::vector<OptUnitRequest>& list);
/// Parses a LIB_OPT_TOP_LEVEL value: three lengths, library, primary, secondary (absent
/// at length 0), a number. False when the lengths do not fit the text.
bool optdesignParseTopLevel(const char* value, std::string* library, std::string* primary,
                            std::string* secondary);
/// Subtracts the sizes of the design's ".psm" object files from *limit and *total, setting
/// the flags when one goes below 0. Returns the number of files counted.
int optdesignObjectSizes(const OptDesign* handle, int64_t* limit, int* limitPassed, int64_t* total,
                         int* totalPassed);

/// Directory below a library that holds SystemC shared libraries per platform.
inline constexpr const char OPTDESIGN_SYSTEMC_DIR[] = "_sc";
/// The 22-character digest text of a whole file; "" after message 7 when it cannot be read.
std::string optdesignFileDigest(const char* path);
/// The platform directory name of the C interface in force.
const char* optdesignPlatformName();
/// 1 when the design's 'Y' record names the current platform and
/// "<libraryPath>/_sc/<platform>/systemc.so" still has the recorded digest.
int optdesignSystemCLibraryCurrent(const OptDesign* handle, const char* libraryPath);
/// "<program directory>/win32pe" (bits 32) or ".../win64pe" (else); the program directory
/// from the running program's path, else programName searched along PATH. *exists tells
/// whether it is a directory. "" when no program directory is known.
std::string optdesignPlatformDir(int bits, const char* programName, bool* exists);
/// A 12-byte marker record: a fixed word when flag is set, else zeros.
const unsigned char* optdesignMarker(int flag);

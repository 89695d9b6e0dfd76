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
void optdesignDependency(const OptDesign* handle, int i, const char** display,
                         const char** library, const char** primary, const char** secondary);
/// Header values, library mappings and object table of an open handle.
int optdesignVersion(const OptDesign* handle);
int optdesignMappingCount(const OptDesign* handle);
const char* optdesignMappingPath(const OptDesign* handle, const char* logical);
int optdesignObjectCount(const OptDesign* handle);

/// Override directory (NULL: none); also turns the digest check off.
void optdesignSetOverrideDirectory(const char* directory);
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
/// from its object number ("sintow" prefix); "" with errno ENOENT when not recorded.
std::string optdesignObjectFilePath(const OptDesign* handle, const char* recordedPath);
/// Lock file of a design directory ("%s__lock"): created through the library locks, and
/// removed again; 1 created, 0 or 2 as libdirCreateLock.
int optdesignCreateLock(const char* directory);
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

/// One proxy record of a design's proxy-unit map.
struct OptProxy {
    std::string words[4];
    long number;
};
/// Loads "_proxy_du_map" of the open design when it exists: 1 loaded or absent, 0 after
/// message 8 (damaged file; nothing kept).
int optdesignLoadProxyMap(OptDesign* handle);
/// The proxy record for (library, unit) in the group of (libraryPath, unitName); NULL when
/// there is none.
const OptProxy* optdesignProxyMapFind(const OptDesign* handle, const char* libraryPath,
                                      const char* unitName, const char* library,
                                      const char* unit);
int optdesignProxyGroupCount(const OptDesign* handle);

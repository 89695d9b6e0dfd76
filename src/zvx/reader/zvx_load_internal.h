// Shared parts of the symbol loader's files: bounded operand reads, the checks on type
// and archive numbers, archive-number arrays, the process-wide loader state and the
// per-file records.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "zvx/format/zvx_file.h"
#include "zvx/format/zvx_toc.h"
#include "zvx/reader/zvx_load.h"
#include "zvx/reader/zvx_obj.h"

namespace zvxload {

/// A text read from the stream, given back to the loader's pool unless kept.
struct Text {
    char* p = nullptr;
    Text() = default;
    Text(const Text&) = delete;
    Text& operator=(const Text&) = delete;
    Text(Text&& other) noexcept : p(other.p) { other.p = nullptr; }
    ~Text() { zvxiLoaderFree(p); }
    const char* c_str() const { return p ? p : ""; }
    /// Hands the text over (it then lives in the loader's pool with the file).
    char* keep()
    {
        char* t = p;
        p = nullptr;
        return t;
    }
};

inline bool rd8(ZvxFile* f, uint8_t& v) { return zvxiTocByte(f, &v); }
inline bool rd32(ZvxFile* f, int32_t& v) { return zvxiTocI32(f, &v); }
inline bool rd64(ZvxFile* f, int64_t& v) { return zvxiTocI64(f, &v); }
inline bool rdText(ZvxFile* f, Text& t)
{
    zvxiLoaderFree(t.p);
    t.p = nullptr;
    return zvxiTocText(f, &t.p);
}
/// The code to return after a failed read or check (never 0).
int failed();
/// A failed "Internal assertion" on file data: code 4, the stream made corrupt.
int assertFail(ZvxFile* f, int line, const char* condition);
/// A failed check without a text of its own.
int corrupt(ZvxFile* f);
/// An array above the memory ceiling (code 10), the stream made corrupt.
int tooLarge(ZvxFile* f, uint64_t bytes);

/// Reads the channel-and-archive header of the version (channel, first archive number).
bool readChannelHeader(ZvxFile* f, int32_t& channel, int32_t& first);
/// Source position: two int32.
bool readPosition(ZvxFile* f, int32_t& first, int32_t& second);
/// The extra list: count K and K values (versions 101 and later only; the caller checks).
bool readExtraList(ZvxFile* f, std::vector<int32_t>& values);
/// Gives a symbol its extra list (entries 1 to K).
void applyExtraList(ZvxObj* sym, const std::vector<int32_t>& values);

enum class TypeCheck { ok, negative, bad };
/// A type number: not below the table size fails the assertion (bad); negative numbers
/// are left to the caller.
TypeCheck checkType(ZvxFile* f, int32_t number, int line, type_desc** type);
/// The slot count of a type, held to the memory ceiling; false (stream corrupt) above it.
bool leafCountOf(ZvxFile* f, const type_desc* type, int64_t* count);
/// A consecutive run of count numbers from first must end at or below numSigs
/// (first <= 0 is not logged and checks nothing).
bool checkRun(ZvxFile* f, int64_t first, int64_t count, int line, const char* condition);
/// An explicit archive number: above numSigs fails the assertion.
bool checkNumber(ZvxFile* f, int64_t number, int line, const char* condition);
/// An array of `length` numbers: count consecutive from first (0 when first <= 0), then
/// zeros up to length.
bool consecutive(ZvxFile* f, int64_t first, int64_t count, int64_t length, std::vector<uint32_t>& out);
/// Pads an array with zeros to length (held to the memory ceiling).
bool padTo(ZvxFile* f, std::vector<uint32_t>& an, int64_t length);
/// Marks an archive number as referenced (numbers <= 0 are not logged).
void markNumber(ZvxFile* f, int64_t number);
void markNumbers(ZvxFile* f, const uint32_t* an, int64_t count);

/// Symbol flags from an object-flags byte.
void applyObjectFlags(ZvxObj* sym, uint8_t objectFlags);
/// Source position of a symbol.
void applyPosition(ZvxObj* sym, int32_t first, int32_t second);
/// Appends to the parent (a symbol without one is kept for release) and registers the
/// serial number when the file has a meta channel.
void attach(ZvxFile* f, ZvxObj* parent, ZvxObj* sym, int32_t serial);
/// Keeps a symbol that no region holds until the file's loader data is released.
void keepOrphan(ZvxFile* f, ZvxObj* sym);
void registerSerial(ZvxFile* f, ZvxObj* sym, int32_t serial);
/// A TD_ARRAY of non-zero size whose object carries no archive numbers becomes a null
/// array (shared slot).
void makeNullArray(type_desc* type);
/// SystemC value types: SystemC enumerations, C/SystemC flags, or arrays of them.
bool isSystemCType(const type_desc* type);
/// Names ending in the thread-monitor suffix (a trailing backslash ignored).
bool isThreadMonitorName(const char* name);
/// Kind 1612 and the declared flag for the symbol and everything below it.
void markThreadMonitor(ZvxObj* sym);
/// The assertion kind of an assertion-state or endpoint type (0 for other types).
int assertionKind(const type_desc* type);

/// Reports an object to the elaboration callbacks.
void reportObject(const char* name, const uint32_t* an, int64_t count, int kind, type_desc* type, int mode);

/// Process-wide state of the load in progress.
struct ImportEntry {
    ZvxObj* region;
    std::string path;
};
struct LoaderState {
    std::vector<ZvxObj*> pendingAliases;
    std::vector<ImportEntry> imports;
    int depth = 0;
    bool languageSeen = false;
};
LoaderState& state();

/// Per-file records.
struct FileData {
    std::vector<ZvxObj*> orphans;
    std::unordered_map<std::string, ZvxRegionInfo*> units;
    std::vector<ZvxDriver*> drivers;
    // Import regions that received links: they borrow their child list (the tree does not
    // release it), so the links are freed here before the tree goes.
    std::vector<ZvxObj*> importRegions;
    // Serial numbers of transaction variables (withdrawn when one is replaced).
    std::unordered_map<ZvxObj*, int32_t> serials;
};
/// Frees the links of the file's import regions (before its tree is destroyed).
void releaseImportLinks(ZvxFile* f);
FileData* fileData(ZvxFile* f);
void releaseFileData(ZvxFile* f);

inline constexpr int kRegionDepthLimit = 1000;

}  // namespace zvxload

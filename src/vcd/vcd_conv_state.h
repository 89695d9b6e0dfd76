// The converter's process-wide state, shared by its declaration and value halves.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "vcd/vcd_conv.h"
#include "zvx/writer/zvx_write.h"

struct ZvxObj;
struct VcdBitGroup;

// VcdVar::fastKind.
enum : uint8_t { VCD_FAST_NONE = 0, VCD_FAST_NET = 1, VCD_FAST_REG = 2, VCD_FAST_REAL = 3 };

// Var kinds as the reader numbers them.
enum : int {
    VK_EVENT = 0,
    VK_INTEGER = 1,
    VK_PARAMETER = 2,
    VK_REAL = 3,
    VK_REG = 4,
    VK_TIME = 7,
    VK_WREAL = 21,
    VK_REALTIME = 22,
};

// One accepted $var. What every change reads comes first, within two cache lines of
// its own: kind, size, the signals, the group, the alias chain, the flags and the net
// handle; the declaration's texts and range follow.
struct alignas(64) VcdVar {
    int kind = 0;
    int size = 0;
    bool logged = false;
    bool skip = false;
    bool handleTried = false;  // the writer handle was asked for (at the first change after the first value)
    bool indexed = false;
    // The direct calls' first test: a variable alone under its code, past its first
    // value with its writer handle made, that handleChange took as a vector net, a
    // register-like variable or a real (VCD_FAST_*). Set by its steps once the full test
    // held, which stays true while the symbol table stands; skip is tested apart.
    uint8_t fastKind = 0;
    int bits = 0;  // bits the value buffer needs (size or type width, the larger)
    ZvxObj* signal = nullptr;
    ZvxObj* signal2 = nullptr;
    VcdBitGroup* group = nullptr;
    VcdVar* next = nullptr;  // after the symbol table: next alias of another kind
    // The writer handle of the kind's change call (its sym NULL: none): a vector net's,
    // a register-like variable's or a real's.
    union {
        ZvxNetHandle netHandle{};
        ZvxRegHandle regHandle;
        ZvxRealHandle realHandle;
    };
    std::string code;
    std::string name;  // cleared when its section is flushed
    int line = 0;
    int left = 0;
    int right = 0;
    int index = 0;  // bit index of a single-bit select; -1 for a declared range
};

// Single-bit selects of one name in one section, joined into one vector signal.
struct VcdBitGroup {
    std::string name;
    int kind = 0;
    bool seen = false;
    int low = -1;
    int high = -1;
    int direction = -1;  // 1 grew downward first, 0 upward first, -1 one index so far
    ZvxObj* signal = nullptr;
    ZvxObj* signal2 = nullptr;
};

// One open $scope: the region that was current before it and how many regions it made.
struct VcdScopeFrame {
    ZvxObj* before;
    int count;
};

// What the value preparer makes of a table position's vector changes: nothing, the words
// of a register-like variable or the bytes of a vector net (those of a net of at least
// sixteen bits only for a text shorter or longer than the net: the writer takes the
// digits of one as long as the net as they are), and the variable's size. A table of its
// own, apart from the variables, whose first lines the logging writes.
enum : int32_t {
    VCD_PREPARE_NONE = 0,
    VCD_PREPARE_WORDS = 1,
    VCD_PREPARE_NET_BYTES = 2,
    VCD_PREPARE_NET_DIGITS = 3,
};
/// The size from which a vector net's text of its own length goes to the writer as digits.
inline constexpr int kVcdConvNetDigitsFrom = 16;
struct VcdConvPrepareForm {
    int32_t form = VCD_PREPARE_NONE;
    int32_t size = 0;
};

struct VcdConvState {
    VcdConvSettings settings;
    ZvxWrtFile* file = nullptr;
    int resolution = 0;
    ZvxObj* root = nullptr;
    ZvxObj* current = nullptr;
    int depth = -99;  // -99: no $scope yet
    std::vector<VcdScopeFrame> scopes;
    bool timescaleSeen = false;

    std::deque<VcdVar> vars;  // every accepted declaration, in declaration order
    std::vector<VcdVar*> section;
    std::unordered_set<std::string> sectionKeys;  // code '\n' name of the section
    std::deque<VcdBitGroup> groups;
    std::vector<VcdBitGroup*> sectionGroups;
    std::unordered_map<std::string, VcdBitGroup*> groupByName;

    std::vector<VcdVar*> table;      // sorted by code, kind, line
    std::vector<std::string> codes;  // the table's codes side by side, for the lookups
    std::vector<uint64_t> codeKeys;  // their first 8 bytes, big-endian: same order, one compare
    // Codes of one or two characters from '!' to '~' (what dumps use for their first 8,930
    // variables): the table position of the code's run, or the table's size; empty until
    // the table is built.
    std::vector<uint32_t> shortCodes;
    // What the reader thread's preparer makes of each table position's changes (made
    // with the table).
    std::vector<VcdConvPrepareForm> prepareForms;
    bool tableBuilt = false;

    int exitCode = -1;
    bool valueError = false;
    bool endedEarly = false;  // the input ended inside a construct
    int64_t lastTime = 0;
    int64_t latestTime = 0;  // the largest time of the value section
    bool timeSeen = false;   // whether it had a time

    // Current value: its text (the reader's, or scalarText; valid during one callback),
    // the port strengths and the net bytes.
    std::string_view valueText;
    char scalarText[2] = {};
    std::string strength0;
    std::string strength1;
    uint8_t mainByte = 0;
    uint8_t outByte = 0;
    bool portChange = false;
    // The number of the current real text when the reader read it ahead: valid while
    // valueText.data() is preReadText.
    const char* preReadText = nullptr;
    double preReadReal = 0;
    // The reader thread's preparation of the current vector change (vcdConvPrepareValue)
    // for preparedVar, valid while valueText.data() is preparedText.
    const void* prepared = nullptr;
    const VcdVar* preparedVar = nullptr;
    const char* preparedText = nullptr;
    std::vector<uint32_t> words;    // reused vector buffer
    std::vector<uint8_t> netBytes;  // reused net bytes, one per bit position
};

// What code lookups read, the reader thread's resolver and preparer included: the sorted
// table's arrays as fixed at $enddefinitions (all empty before). Kept apart from the
// state the logging writes, so that the two threads share no written cache line.
struct alignas(64) VcdConvLookup {
    VcdVar* const* table = nullptr;
    const std::string* codes = nullptr;
    const uint64_t* codeKeys = nullptr;
    const uint32_t* shortCodes = nullptr;              // NULL until the table is built
    const VcdConvPrepareForm* prepareForms = nullptr;  // NULL: the preparer reads the variables
    size_t count = 0;
    bool splitPorts = false;
};
extern VcdConvLookup g_vcdConvLookup;

// The one converter state (vcd_conv.cpp); reached inline, as every change asks for it.
extern VcdConvState g_vcdConvState;
inline VcdConvState& vcdConvState() { return g_vcdConvState; }

/// The slot of a one- or two-character code in VcdConvState::shortCodes, or -1 for any
/// other code.
inline int vcdConvShortCodeSlot(const char* code, size_t length) { return vcdrShortCodeSlot(code, length); }
inline int vcdConvShortCodeSlot(const char* code)
{
    const size_t length = code[0] == 0 ? 0 : code[1] == 0 ? 1 : code[2] == 0 ? 2 : 3;
    return vcdConvShortCodeSlot(code, length);
}
inline constexpr size_t kVcdConvShortCodeSlots = kVcdrShortCodeSlots;

/// A code's first 8 bytes big-endian, zero-padded: keys order as the codes do (a code
/// holds no NUL), and codes of up to 8 bytes are equal exactly when their keys are.
inline uint64_t vcdConvCodeKey(const char* code, size_t length)
{
    unsigned char bytes[8] = {};
    std::memcpy(bytes, code, length < 8 ? length : 8);
    uint64_t key;
    std::memcpy(&key, bytes, sizeof key);
    if constexpr (std::endian::native == std::endian::little)
        key = __builtin_bswap64(key);
    return key;
}

// Declarations (vcd_conv.cpp).
int vcdConvOnTimescale(int multiplier, int unit);
int vcdConvOnScope(int kind, const char* name);
int vcdConvOnUpscope();
int vcdConvOnVar(const VcdrVarRecord& rec);
int vcdConvEndDefinitions();
// Values (vcd_conv_values.cpp).
int vcdConvOnTime(intptr_t high, intptr_t low);
int vcdConvOnScalar(const char* code, int value, intptr_t codeLength = 0, intptr_t slot = 0);
/// valueLength, codeLength: 0 when not counted; slot: the resolver's answer + 1, or 0;
/// real: the number of the text after 'r' when read ahead, else NULL.
int vcdConvOnVector(const char* code, const char* value, intptr_t codeLength = 0, intptr_t valueLength = 0,
                    intptr_t slot = 0, const double* real = nullptr, const void* prepared = nullptr);
/// vcdConvOnVector behind the callback's guard (no step once an exit is pending, an
/// allocation failure reported as fatal): the reader thread's direct call for vectors.
int vcdConvDirectVector(const char* code, const char* value, intptr_t codeLength, intptr_t valueLength,
                        intptr_t slot, const double* real, const void* prepared);
/// Asks for what a change of v reads first beyond v itself (a vector net's value), when
/// v has a net handle (a hint: it changes nothing, so the kinds without one need no test:
/// their handle stays empty).
inline void vcdConvPrefetchChange(const VcdVar& v)
{
    if (v.netHandle.sym)
        zvxWrtNetHandlePrefetch(&v.netHandle);
}
/// The code resolver handed to the reader (context: g_vcdConvLookup): the table position
/// of a code's run, or the table's size. Reads only the tables built at $enddefinitions.
intptr_t vcdConvResolveCode(const void* context, const char* code, size_t length);
/// The value preparer handed with it: the words of a register-like or the bytes of a
/// vector net first variable, converted from the text as the logging would; 0 for any
/// other. Reads only fields that stay unchanged while values are logged.
size_t vcdConvPrepareValue(const void* context, intptr_t slot, const char* value, size_t length, void* out,
                           size_t room);
/// The preparer's form for a variable (splitPorts: the converter's setting).
VcdConvPrepareForm vcdConvPrepareFormOf(const VcdVar& v, bool splitPorts);
/// A vector net's bytes from its value text as the logging makes them (see
/// netVectorBytes); `path` picks the way: 0 one character at a time, 1 up to eight at a
/// time, 2 up to sixteen at a time where the build has the vector instructions (else as
/// 1), 3 up to 32 at a time where the processor has the wider ones (else as 2).
int vcdConvNetBytes(std::string_view text, int size, uint8_t* bytes, int path = 2);
/// Whether path 3 of vcdConvNetBytes (the preparer's way) has the wider instructions here.
bool vcdConvNetBytesWide();
int vcdConvOnPort(const char* code, const char* value, const char* s0, const char* s1);
int vcdConvOnError();

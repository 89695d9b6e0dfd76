// VCD to ZVX conversion, declaration side: the timescale that creates the ZVX file,
// the scope stack of regions, variables with their types, bit groups joined into
// vectors, and the symbol table of identifier codes with the aliases that share storage.
// Also the report forms and the callback that routes every reader event.
#include "vcd/vcd_conv.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "base/strformat.h"
#include "msg/msg_format.h"
#include "vcd/vcd_conv_output.h"
#include "vcd/vcd_conv_state.h"
#include "zvx/format/zvx_error.h"
#include "zvx/writer/zvx_write.h"

namespace {

// A declared width, range or bit-group span beyond this would size writer memory (one
// byte and one archive number per net bit) from a number in the input.
constexpr int64_t kMaxWidth = int64_t{1} << 24;

// The reader's own file name comes first, then "-" for standard input or for an empty input
// setting. The result can point into the settings' string, so use it before the settings change.
const char* fileNameForReport()
{
    const char* name = vcdrGetFileName();
    if (name)
        return name;
    const VcdConvSettings& s = vcdConvState().settings;
    if (s.readStdin)
        return "-";
    return s.input.empty() ? "-" : s.input.c_str();
}

bool isIdentStart(unsigned char c)
{
    return (vcdrCharClass()[c] & (VCDR_CC_UPPER | VCDR_CC_LOWER)) != 0 || c == '_';
}

bool isIdentChar(unsigned char c)
{
    return isIdentStart(c) || (vcdrCharClass()[c] & VCDR_CC_DIGIT) != 0 || c == '$';
}

// The length test keeps a lone backslash from counting as both the opening and the closing one.
bool isBackslashed(const std::string& s) { return s.size() >= 2 && s.front() == '\\' && s.back() == '\\'; }

// The name a region or signal gets: non-identifiers written between backslashes (one
// that already starts with a backslash only gets the closing one).
std::string escapedName(const char* name)
{
    // A null name becomes an empty string and is returned as such, since vcdConvNeedsEscape
    // answers false for null.
    std::string s = name ? name : "";
    if (!vcdConvNeedsEscape(name) || isBackslashed(s))
        return s;
    if (!s.empty() && s.front() == '\\')
        return s + '\\';
    return '\\' + s + '\\';
}

// A component's name with a suffix; for an escaped name the suffix goes inside the
// closing backslash, so that the result stays one escaped name.
std::string withSuffix(const std::string& name, const std::string& ext)
{
    if (isBackslashed(name))
        return name.substr(0, name.size() - 1) + ext + '\\';
    return name + ext;
}

bool isRealKind(int kind) { return kind == VK_REAL || kind == VK_WREAL; }

// The type of a variable by its kind; NULL for events (which need none) and for kinds
// that get no signal (`known` false).
type_desc* typeFor(VcdConvState& st, const VcdVar& v, bool* known)
{
    *known = true;
    // The null returned for an event is a valid type, so the caller must test `known` and not the
    // pointer to recognise a kind without a signal.
    switch (v.kind) {
    case VK_EVENT: return nullptr;
    case VK_INTEGER:
    case VK_PARAMETER: return zvxWrtTypeSignedReg(st.file, v.left, v.right);
    case VK_REG:
    case VK_TIME: return zvxWrtTypeReg(st.file, v.left, v.right);
    case VK_REAL: return zvxWrtTypeVerilogReal(st.file);
    case VK_WREAL: return zvxWrtTypeReal(st.file);
    default:
        // The kinds without a case of their own, from 0 up to VK_WREAL, are treated as nets; only
        // values outside that range are unknown.
        if (v.kind > VK_WREAL || v.kind < 0) {
            *known = false;
            return nullptr;
        }
        return zvxWrtTypeNet(st.file, v.left, v.right, 0);
    }
}

// With split ports one variable becomes two signals, told apart by the in and out suffixes.
// Otherwise *signal2 is left untouched, and copyNumber skips it when it is null.
void createSignals(VcdConvState& st, const std::string& name, type_desc* type, ZvxObj** signal,
                   ZvxObj** signal2)
{
    if (st.settings.splitPorts) {
        *signal =
            zvxWrtCreateVerilogSignal(st.current, withSuffix(name, st.settings.inExt).c_str(), type, nullptr);
        *signal2 = zvxWrtCreateVerilogSignal(st.current, withSuffix(name, st.settings.outExt).c_str(), type,
                                             nullptr);
    } else {
        *signal = zvxWrtCreateVerilogSignal(st.current, name.c_str(), type, nullptr);
    }
}

// Ends a declaration section: makes one signal for each bit group collected since the last flush,
// then hands that signal and the full range to the members. The signals go into st.current, so
// callers must flush before they change the current region.
void flushBitGroups(VcdConvState& st)
{
    for (VcdBitGroup* g : st.sectionGroups) {
        // A group passed over here for its real kind or for want of a file leaves its members
        // without a signal, and shareStorage then ignores them.
        if (g->signal || isRealKind(g->kind) || !st.file)
            continue;
        // Bits declared 3, 2, 1, 0 give the range 3:0, and bits 0, 1, 2 give 0:2. A group that saw
        // one index only has equal ends, so its undecided direction makes no difference.
        const bool down = g->direction != 0;
        const int left = down ? g->high : g->low;
        const int right = down ? g->low : g->high;
        // Each index of an integer group is a whole 32-bit word, not one bit, hence an array of
        // registers instead of a net vector.
        type_desc* type = g->kind == VK_INTEGER
                              ? zvxWrtTypeArray(st.file, left, right, zvxWrtTypeReg(st.file, 0, 31))
                              : zvxWrtTypeNet(st.file, left, right, 1);
        createSignals(st, g->name, type, &g->signal, &g->signal2);
    }
    // Names are needed only to create signals, and the swap gives their memory back while the
    // variables live on in st.vars. Members get high and low as left and right whatever the
    // direction; bitPosition makes up for that through the group's direction.
    for (VcdVar* v : st.section) {
        std::string().swap(v->name);
        if (VcdBitGroup* g = v->group) {
            v->left = g->high;
            v->right = g->low;
            v->size = g->high - g->low + 1;
            v->bits = v->size;
            v->signal = g->signal;
            v->signal2 = g->signal2;
        }
    }
    // Only the section's lookups are emptied. The groups stay in st.groups because variables keep
    // pointing to them, and a same-named bit in the next section starts a new group.
    st.section.clear();
    st.sectionKeys.clear();
    st.sectionGroups.clear();
    st.groupByName.clear();
}

// The bit position of a variable inside its signal.
int bitPosition(const VcdVar& v)
{
    if (v.left == v.right)
        return 0;
    // In a group spanning 0 to 7, bit 2 sits at position 2 when the group is ascending (2 - 0) and
    // at position 5 when it is descending (7 - 2), so positions count from the declared left end.
    if (v.right < v.left) {
        if (!v.group || v.group->direction != 0)
            return v.index - v.right;
        return v.left - v.index;
    }
    return v.index - v.left;
}

void copyNumber(ZvxObj* from, int fromPos, ZvxObj* to, int toPos)
{
    // The second signal is null unless ports are split, so callers may pass signal2 without
    // asking.
    if (!from || !to)
        return;
    zvxWrtSetArchiveNumber(to, toPos, zvxWrtGetArchiveNumber(from, fromPos));
}

// b takes a's storage: a whole variable's every slot, a bit-group member's one bit.
void shareStorage(const VcdVar& a, const VcdVar& b)
{
    // A variable may have no signal, for instance one of an unknown kind; it then neither gives
    // nor takes storage.
    if (!a.signal || !b.signal)
        return;
    // Two variables under one code may be declared with different widths, so the copy stops at the
    // shorter signal's last slot.
    if (!a.group && !b.group) {
        const int n = std::min(zvxWrtGetSlotCount(a.signal), zvxWrtGetSlotCount(b.signal));
        for (int k = 0; k < n; ++k) {
            copyNumber(a.signal, k, b.signal, k);
            copyNumber(a.signal2, k, b.signal2, k);
        }
        return;
    }
    // When only one side belongs to a group, the other side takes part with its position 0 alone.
    const int pa = a.group ? bitPosition(a) : 0;
    const int pb = b.group ? bitPosition(b) : 0;
    copyNumber(a.signal, pa, b.signal, pb);
    copyNumber(a.signal2, pa, b.signal2, pb);
}

void reportForm(uint32_t flags, const char* text)
{
    msg_fprintf(flags, stderr, "%s(%d): %s\n", fileNameForReport(), vcdrGetLine(), text);
}

// The format must take exactly one string. A text longer than 511 characters is cut, and the
// returned 3 lets a declaration step report and leave in one statement.
int fatalf(const char* fmt, const char* arg)
{
    char buf[512];
    std::snprintf(buf, sizeof buf, fmt, arg);
    vcdConvFatal(buf);
    return 3;
}

}  // namespace

VcdConvState g_vcdConvState;
VcdConvLookup g_vcdConvLookup;

VcdConvSettings& vcdConvSettings() { return vcdConvState().settings; }

// ---- report forms ----

void vcdConvError(const char* text) { reportForm(MSG_F_ERROR, text); }

void vcdConvWarning(const char* text) { reportForm(MSG_F_WARNING, text); }

// Sets the exit code only while it is negative, so the first failure decides it. From then on
// guardedStep refuses every further step.
void vcdConvFatal(const char* text)
{
    msg_fprintf_run_fence();  // a pending block's write-failure texts come first
    std::fprintf(stderr, "FATAL: %s(%d): %s\n", fileNameForReport(), vcdrGetLine(), text);
    std::fflush(stderr);
    VcdConvState& st = vcdConvState();
    if (st.exitCode < 0)
        st.exitCode = 11;
}

// A process exit status keeps only its low eight bits on POSIX systems, so 256 would come out as 0
// and look like success. Numbers from 1 to 255 pass unchanged; 0, negative and larger ones become
// 255.
int vcdConvExitForError(int64_t number)
{
    return number >= 1 && number <= 255 ? static_cast<int>(number) : 255;
}

void vcdConvErrorExit(const char* name)
{
    msg_fprintf_run_fence();  // a pending block's write-failure texts come first
    std::fprintf(stderr, "errorExit(%s)\n", name);
    std::fflush(stderr);
    const int code = zvxLastErrorCode();
    msg_fprintf(MSG_F_ERROR, stderr, "%s - %d - %s\n", name, code, zvxLastErrorText());
    VcdConvState& st = vcdConvState();
    if (st.exitCode < 0)
        st.exitCode = vcdConvExitForError(static_cast<uint32_t>(code));
}

// ---- queries and lifecycle ----

int vcdConvExitCode() { return vcdConvState().exitCode; }

int vcdConvValueError() { return vcdConvState().valueError ? 1 : 0; }

int vcdConvEndedEarly() { return vcdConvState().endedEarly ? 1 : 0; }

ZvxWrtFile* vcdConvFile() { return vcdConvState().file; }

int64_t vcdConvLastTime() { return vcdConvState().lastTime; }

// The state's pointers are cleared before the close, so a second call finds no file and returns 0.
// The last time is handed to the writer as the file is closed.
int vcdConvClose()
{
    VcdConvState& st = vcdConvState();
    if (!st.file)
        return 0;
    ZvxWrtFile* f = st.file;
    st.file = nullptr;
    st.root = st.current = nullptr;
    return zvxWrtFileClose(f, st.lastTime);
}

void vcdConvDiscard()
{
    VcdConvState& st = vcdConvState();
    // Must be read before vcdConvClose clears st.file. It keeps an existing file at the output
    // path from being deleted when this run never created one.
    const bool had = st.file != nullptr;
    vcdConvClose();
    if (st.settings.writeBeside)
        vcdOutputAbandon();
    else if (had && !st.settings.output.empty())
        std::remove(st.settings.output.c_str());
}

void vcdConvReportPartial()
{
    const VcdConvState& st = vcdConvState();
    std::string text = "ZVX file \"" + st.settings.output + "\" holds ";
    text += st.timeSeen ? "the changes up to time " + std::to_string(st.latestTime) + " only" : "no changes";
    vcdConvWarning(text.c_str());
}

void vcdConvReset()
{
    VcdConvState& st = vcdConvState();
    // The resolver's context points to tables owned by the state, so it is unhooked before they
    // are destroyed. The comparison leaves a resolver installed by someone else in place.
    const void* context = nullptr;
    if (vcdrGetCodeResolver(&context) == vcdConvResolveCode) {
        vcdrSetCodeResolver(nullptr, nullptr);
        vcdrSetValueHandlers(nullptr);
    }
    // Destroying and rebuilding in place returns every member to its initial value at the same
    // address, so references to the state object itself stay usable.
    st.~VcdConvState();
    new (&st) VcdConvState();
    g_vcdConvLookup = VcdConvLookup{};
}

bool vcdConvNeedsEscape(const char* name)
{
    if (!name)
        return false;
    const auto* p = reinterpret_cast<const unsigned char*>(name);
    // A digit or a dollar sign is allowed after the first character only, so a$1 passes and 1a
    // needs escaping. A leading backslash also counts as needing it.
    if (!isIdentStart(*p))
        return true;
    for (++p; *p; ++p)
        if (!isIdentChar(*p))
            return true;
    return false;
}

// ---- declarations ----

int vcdConvOnTimescale(int multiplier, int unit)
{
    VcdConvState& st = vcdConvState();
    // Set before the values are checked, so it proves only that a timescale was met. The scope and
    // variable steps therefore test st.file as well.
    st.timescaleSeen = true;
    int step;
    switch (multiplier) {
    case 1: step = 0; break;
    case 10: step = 1; break;
    case 100: step = 2; break;
    // Across these steps, 2 goes with an error that leaves the exit code alone, and 3 with one
    // after which an exit is pending.
    default: vcdConvError("bad timescale, expected 1, 10, or 100"); return 2;
    }
    if (unit < 0 || unit > 5) {
        vcdConvError("bad timescale, expected fs, ps, ns, us, ms, or s");
        return 2;
    }
    if (st.file)
        return 0;  // the reader refuses a second timescale; the file stays as made
    // The power of ten in femtoseconds: 10 ns has step 1 and unit 2, giving 1 + 3 * 2 = 7, that is
    // 10^7 fs.
    st.resolution = step + 3 * unit;
    const char* path = st.settings.output.c_str();
    int flags = 7;
    if (st.settings.writeBeside) {
        std::string reason;
        if (vcdOutputBegin(st.settings.output, st.settings.readStdin ? nullptr : st.settings.input.c_str(),
                           &reason) != 0) {
            msg_fprintf(MSG_F_ERROR, stderr, "failed to create ZVX file \"%s\": %s\n", path, reason.c_str());
            st.exitCode = 11;
            return 3;
        }
        path = vcdOutputWritePath();
        flags |= 8;  // that path or none
    }
    st.file = zvxWrtFileCreate(path, st.resolution, flags);
    if (!st.file) {
        vcdConvErrorExit("zvxFileCreate");
        return 3;
    }
    st.root = st.current = zvxWrtGetRoot(st.file);
    return 0;
}

int vcdConvOnScope(int kind, const char* name)
{
    VcdConvState& st = vcdConvState();
    if (!st.timescaleSeen || !st.file) {
        vcdConvFatal("scope encountered but timescale has not been set");
        return 3;
    }
    // Pending groups belong to the enclosing region, so their signals are created before the new
    // regions become current.
    flushBitGroups(st);
    int region;
    switch (kind) {
    case 1:
    case 2: region = 560; break;
    case 3: region = 506; break;
    case 4: region = 20; break;
    case 5: region = 504; break;
    default:
        vcdConvError("Error reading scope.  Defaulting to scope type module.");
        region = 20;
        break;
    }
    // A depth of -99 counts as the top level here and as 0 in the sum below, but
    // vcdConvEndDefinitions sees it as nonzero and warns.
    if ((st.depth == 0 || st.depth == -99) && kind == 1)
        region = 720;
    // Remembers the region to return to and how many regions this one scope opened, which is all
    // vcdConvOnUpscope needs to undo it.
    VcdScopeFrame frame{st.current, 0};
    const std::string full = name ? name : "";
    size_t pos = 0;
    // A dotted name opens nested regions: top.u1.u2 makes three, and a single $upscope leaves all
    // of them. Empty parts are skipped, so a..b makes two.
    while (pos <= full.size()) {
        size_t dot = full.find('.', pos);
        if (dot == std::string::npos)
            dot = full.size();
        if (dot > pos) {
            const std::string part = full.substr(pos, dot - pos);
            ZvxObj* r = zvxWrtCreateRegion(st.current, region, escapedName(part.c_str()).c_str(), "work", "",
                                           nullptr);
            // If a region cannot be created, the parts after it land in the region reached so far,
            // and the count stays true to what was opened.
            if (r) {
                st.current = r;
                ++frame.count;
            }
        }
        pos = dot + 1;
    }
    // Pushed even when no region was made, as for an empty name, so that the matching $upscope
    // still finds its frame.
    st.scopes.push_back(frame);
    st.depth = (st.depth == -99 ? 0 : st.depth) + frame.count;
    return 0;
}

int vcdConvOnUpscope()
{
    VcdConvState& st = vcdConvState();
    if (st.scopes.empty()) {
        vcdConvFatal("Unbalanced $scope/$upscope.  Too many $upscope declarations.");
        return 3;
    }
    const VcdScopeFrame frame = st.scopes.back();
    st.scopes.pop_back();
    st.depth -= frame.count;
    // Has to run while st.current is still the scope being left, or the bit groups would appear in
    // its parent.
    flushBitGroups(st);
    st.current = frame.before;
    return 0;
}

int vcdConvOnVar(const VcdrVarRecord& rec)
{
    VcdConvState& st = vcdConvState();
    if (!st.timescaleSeen || !st.file) {
        vcdConvFatal("variable encountered but timescale has not been set");
        return 3;
    }
    const char* rawName = rec.name ? rec.name : "";
    // Worked out in 64 bits, as the distance between two extreme int bounds would overflow 32. For
    // [7:0] it gives 8; without a range it is 0 and the check below rests on the size.
    const int64_t span = (rec.flags & 2) ? std::llabs(int64_t{rec.left} - int64_t{rec.right}) + 1 : 0;
    if (rec.size > kMaxWidth || span > kMaxWidth)
        return fatalf("variable %s is too wide", rawName);

    VcdVar v;
    v.kind = rec.kind == VK_REALTIME ? VK_REAL : static_cast<int>(rec.kind);
    v.line = vcdrGetLine();
    v.size = static_cast<int>(rec.size);
    v.code = rec.code ? rec.code : "";
    v.name = escapedName(rec.name);

    VcdBitGroup* group = nullptr;
    // Bit 0 of the flags says that an index or range follows the name, and bit 1 that it has a
    // right bound too. An index alone makes the variable a member of a bit group.
    if (rec.flags & 1) {
        v.indexed = true;
        if (isRealKind(v.kind))
            v.skip = true;
        v.left = v.index = static_cast<int>(rec.left);
        if (rec.flags & 2) {
            v.right = static_cast<int>(rec.right);
            // An index of -1 marks a variable that covers its whole range and is not a single bit.
            v.index = -1;
        } else {
            auto it = st.groupByName.find(v.name);
            if (it != st.groupByName.end()) {
                group = it->second;
            } else {
                // The map, the section list and the variables keep pointers to this element, so
                // the container must not move its elements as it grows.
                VcdBitGroup& g = st.groups.emplace_back();
                g.name = v.name;
                g.kind = v.kind;
                group = &g;
                st.groupByName.emplace(v.name, group);
                st.sectionGroups.push_back(group);
            }
            const int idx = v.index;
            // The first index that differs from the starting one settles the direction for good: 3
            // then 2 means descending, 0 then 1 ascending. A repeated index changes nothing.
            if (!group->seen) {
                group->seen = true;
                group->low = group->high = idx;
            } else if (idx < group->low) {
                group->low = idx;
                if (group->direction < 0)
                    group->direction = 1;
            } else if (idx > group->high) {
                group->high = idx;
                if (group->direction < 0)
                    group->direction = 0;
            }
            // Single bits can lie far apart, and the signal covers the gaps too: indices 0 and 5
            // alone make it six wide. Hence the limit is checked again as the group grows.
            if (int64_t{group->high} - group->low + 1 > kMaxWidth)
                return fatalf("variable %s is too wide", rawName);
            v.group = group;
        }
    }
    // A vector declared by size alone gets a descending range, so size 8 becomes [7:0].
    if (v.size > 1 && v.left == 0 && v.right == 0)
        v.left = v.size - 1;

    // The newline keeps code and name apart, so that code a with name bc differs from code ab with
    // name c.
    std::string key = v.code;
    key += '\n';
    key += v.name;
    // The same code and name again in one section adds nothing and is dropped. Group members are
    // exempt, since the bits of one vector share a name.
    if (!group && !st.settings.keepRepeats && st.sectionKeys.count(key))
        return 0;
    st.sectionKeys.insert(std::move(key));

    // Pointers to this element go into st.section and later into the sorted table, so st.vars must
    // keep its elements where they are.
    VcdVar& kept = st.vars.emplace_back(std::move(v));
    st.section.push_back(&kept);
    // A member's signal comes from flushBitGroups, once the full span of the group is known.
    if (group)
        return 0;

    // A parameter declared with size 0 is taken as a real number; this must precede typeFor, which
    // would otherwise give it a signed register type.
    if (kept.kind == VK_PARAMETER && kept.size == 0)
        kept.kind = VK_REAL;
    bool known = true;
    type_desc* type = typeFor(st, kept, &known);
    if (!known) {
        vcdConvWarning("Unknown VCD type encountered");
        return 0;
    }
    const int64_t width = std::llabs(int64_t{kept.left} - int64_t{kept.right}) + 1;
    // The larger of the declared size and the range counts: size 1 with [7:0] gives 8 bits, and
    // size 8 with [3:0] also gives 8.
    kept.bits = static_cast<int>(std::max<int64_t>(kept.size, width));
    createSignals(st, kept.name, type, &kept.signal, &kept.signal2);
    return 0;
}

namespace {

// What the callback does around each step: nothing once an exit is pending, an allocation
// failure reported as a fatal error.
template <class Step>
int guardedStep(Step step)
{
    if (vcdConvState().exitCode >= 0)
        return 3;
    try {
        return step();
    } catch (const std::bad_alloc&) {
        vcdConvFatal("Out of memory - try logging fewer VCD variables");
        return 3;
    }
}

// The callback's steps for the plain changes the reader thread hands over directly.
int directTime(int64_t time)
{
    return guardedStep([time] {
        // vcdConvOnTime takes the time as two 32-bit halves; 0x100000002 is passed as 1 and 2. The
        // unsigned copy keeps the shift from spreading a sign bit.
        const auto u = static_cast<uint64_t>(time);
        return vcdConvOnTime(static_cast<intptr_t>(u >> 32), static_cast<intptr_t>(u & 0xFFFFFFFFu));
    });
}

int directScalar(const char* code, int value, intptr_t codeLength, intptr_t slot)
{
    // The mask turns a character that arrived as a negative int back into its byte value, as
    // vcdConvCallback does for the same change.
    return guardedStep([=] { return vcdConvOnScalar(code, value & 0xff, codeLength, slot); });
}

// The reader thread's hint: the variables of the changes four records on, and the value
// of the vector net changed two records on (what their steps read first).
void directAhead(intptr_t later, intptr_t soon)
{
    // Slot 0 (no change) wraps to the largest size_t and fails the bound, as does a
    // slot past the table.
    const VcdConvState& st = vcdConvState();
    const size_t n = st.table.size();
    if (static_cast<size_t>(later - 1) < n) {
        // Slots count from 1, so slot k is table entry k - 1. The two prefetches cover the first
        // 128 bytes of the variable and have no effect on results.
        const auto* v = reinterpret_cast<const char*>(st.table[static_cast<size_t>(later - 1)]);
        __builtin_prefetch(v);
        __builtin_prefetch(v + 64);
    }
    if (static_cast<size_t>(soon - 1) < n)
        vcdConvPrefetchChange(*st.table[static_cast<size_t>(soon - 1)]);
}

const VcdrValueHandlers kDirectCalls = {vcdConvCallback, directTime, directScalar, vcdConvDirectVector,
                                        nullptr};
const VcdrValueHandlers kDirectCallsWithHint = {vcdConvCallback, directTime, directScalar,
                                                vcdConvDirectVector, directAhead};
// Variables from which on the hint pays: their lines, about three each (the variable's
// two and a net's value), no longer stay in the converting thread's cache between one
// change and the next of the same variable. With fewer the hint is work for nothing.
constexpr size_t kHintFromVariables = 512;

}  // namespace

// Freezes the declarations: it sorts the variables by code, links aliases, builds the lookup
// arrays and only then connects them to the reader. The order matters because the reader thread
// may use the arrays as soon as they are registered.
int vcdConvEndDefinitions()
{
    VcdConvState& st = vcdConvState();
    if (st.depth != 0)
        vcdConvWarning("Unbalanced or missing $scope/$upscope declaration");
    // Declarations after the last $upscope still need their bit groups' signals.
    flushBitGroups(st);

    st.table.clear();
    st.table.reserve(st.vars.size() + 1);
    for (VcdVar& v : st.vars) {
        v.next = nullptr;
        v.fastKind = VCD_FAST_NONE;
        st.table.push_back(&v);
    }
    // Sorting puts equal codes side by side and, within a code, equal kinds, which the alias loop
    // below depends on. Variables declared on the same line keep their declaration order.
    std::stable_sort(st.table.begin(), st.table.end(), [](const VcdVar* a, const VcdVar* b) {
        const int c = std::strcmp(a->code.c_str(), b->code.c_str());
        if (c != 0)
            return c < 0;
        if (a->kind != b->kind)
            return a->kind < b->kind;
        return a->line < b->line;
    });
    st.codes.clear();
    st.codes.reserve(st.table.size());
    st.codeKeys.clear();
    st.codeKeys.reserve(st.table.size());
    // Codes and keys are held in arrays parallel to the table, so one index fits all of them.
    for (const VcdVar* v : st.table) {
        st.codes.push_back(v->code);
        st.codeKeys.push_back(vcdConvCodeKey(v->code.data(), v->code.size()));
    }
    // The table's size serves as "no such code", because it is one past the last valid index.
    st.shortCodes.assign(kVcdConvShortCodeSlots, static_cast<uint32_t>(st.table.size()));
    // Going backwards lets the lowest index be stored last, so a short code shared by several
    // variables leads to the first of its run.
    for (size_t i = st.table.size(); i-- > 0;)
        if (const int slot = vcdConvShortCodeSlot(st.codes[i].c_str()); slot >= 0)
            st.shortCodes[static_cast<size_t>(slot)] = static_cast<uint32_t>(i);
    VcdVar* chainTail = nullptr;
    for (size_t i = 0; i < st.table.size(); ++i) {
        VcdVar* b = st.table[i];
        VcdVar* a = i > 0 ? st.table[i - 1] : nullptr;
        if (!a || a->code != b->code) {
            chainTail = b;
            continue;
        }
        // Variables of one kind share storage, so a value written to the first shows in the rest;
        // other kinds are chained through next. For one code with kinds A, A, B, the second A
        // copies the first one's numbers and B hangs on the first A.
        if (a->kind == b->kind) {
            shareStorage(*a, *b);
        } else {
            chainTail->next = b;
            chainTail = b;
        }
    }
    st.prepareForms.clear();
    st.prepareForms.reserve(st.table.size());
    // Worked out after the alias loop, when each variable's signals, storage and links are final.
    for (const VcdVar* v : st.table)
        st.prepareForms.push_back(vcdConvPrepareFormOf(*v, st.settings.splitPorts));
    st.tableBuilt = true;
    // The tables stay as they are from here on: the reader thread may look codes up.
    g_vcdConvLookup.table = st.table.data();
    // These are raw pointers into the state's vectors, so any later growth of those vectors would
    // leave the reader with dangling addresses.
    g_vcdConvLookup.codes = st.codes.data();
    g_vcdConvLookup.codeKeys = st.codeKeys.data();
    g_vcdConvLookup.shortCodes = st.shortCodes.data();
    g_vcdConvLookup.prepareForms = st.prepareForms.data();
    g_vcdConvLookup.count = st.table.size();
    g_vcdConvLookup.splitPorts = st.settings.splitPorts;
    vcdrSetCodeResolver(vcdConvResolveCode, &g_vcdConvLookup, vcdConvPrepareValue, st.shortCodes.data());
    // The two sets differ only in the look-ahead entry, which is null in the smaller case.
    vcdrSetValueHandlers(st.table.size() >= kHintFromVariables ? &kDirectCallsWithHint : &kDirectCalls);
    // Only values follow: the file's receiver can take in full buffers beside the
    // conversion.
    if (st.file)
        zvxiWriteBehindStart(st.file);
    return 0;
}

// ---- the callback ----

int vcdConvCallback(int kind, VcdrCbData* data, void* /*clientData*/)
{
    return guardedStep([kind, data] {
        switch (kind) {
        case VCDR_CB_TIME_SCALE:
            return vcdConvOnTimescale(static_cast<int>(data->timescale.multiplier),
                                      static_cast<int>(data->timescale.unit));
        case VCDR_CB_SCOPE: return vcdConvOnScope(static_cast<int>(data->scope.kind), data->scope.name);
        case VCDR_CB_UP_SCOPE: return vcdConvOnUpscope();
        case VCDR_CB_VAR: return vcdConvOnVar(data->var);
        case VCDR_CB_END_DEFS: return vcdConvEndDefinitions();
        case VCDR_CB_TIME: return vcdConvOnTime(data->time.high, data->time.low);
        case VCDR_CB_SCALAR:
            return vcdConvOnScalar(data->scalar.code, static_cast<int>(data->scalar.value & 0xff),
                                   data->scalar.codeLength, data->scalar.slot);
        case VCDR_CB_VECTOR:
            // Bit 0 of readAhead says that a real value was already read, and any bit from 8 up
            // that a prepared form exists. Without them null is passed, so the step does not take
            // up unset fields.
            return vcdConvOnVector(data->vector.code, data->vector.value, data->vector.codeLength,
                                   data->vector.valueLength, data->vector.slot,
                                   (data->vector.readAhead & 1) ? &data->vector.real : nullptr,
                                   (data->vector.readAhead >> 8) ? data->vector.prepared : nullptr);
        case VCDR_CB_PORT:
            return vcdConvOnPort(data->port.code, data->port.value, data->port.strength0,
                                 data->port.strength1);
        case VCDR_CB_ERROR: return vcdConvOnError();
        default: return 0;
        }
    });
}

int vcdConvOnError()
{
    VcdConvState& st = vcdConvState();
    // Opening failures and an early end of file set exit code 7 even over an earlier one, whereas
    // the fatal report keeps the code that came first.
    const int code = vcdrGetErrorCode();
    switch (code) {
    case VCDR_FILE_OPEN_ERROR:
        msg_fprintf(MSG_F_ERROR, stderr, "failed to open VCD file \"%s\" for reading\n",
                    st.settings.readStdin ? "-" : st.settings.input.c_str());
        st.exitCode = 7;
        return 3;
    case VCDR_SCOPE_WITHOUT_TIMESCALE:
        vcdConvFatal("scope encountered but timescale has not been set");
        return 3;
    case VCDR_UNEXPECTED_EOF:
        vcdConvError("unexpected end of file");
        st.exitCode = 7;
        // Kept apart from the exit code so that vcdConvEndedEarly can tell a truncated input from
        // other failures.
        st.endedEarly = true;
        return 3;
    default:
        msg_fprintf_run_fence();  // a pending block's write-failure texts come first
        std::fprintf(stderr, "VCD-Read error %s at line %d\n", vcdrErrorName(code), vcdrGetLine());
        std::fflush(stderr);
        // No exit code is set here, so guardedStep still lets later events through.
        return 2;
    }
}

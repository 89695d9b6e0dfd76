// Kind classes, their names and groups.
#include "zvx/reader/zvx_kind_class.h"

#include <cstring>
#include <strings.h>
#include <tcl.h>

#include "base/dstr.h"
#include "zvx/reader/zvx_obj.h"
#include "zvx/reader/zvx_symbol.h"

namespace {

// One row per class. The position in kClasses is the class's bit number, so the row itself stores
// no mask.
struct ClassRow {
    const char* name;
    // The text that zvxKindMaskFromName matches and the list functions print; name is only handed
    // out by zvxKindClassAccName.
    const char* display;
    // A single kind standing for the class, or 0 where none is given, even if ObjKindBit maps
    // kinds to that bit.
    int kind;
    // 1 or 0, tested against a caller's valueFilter by meets().
    int value;
};

// Row order is fixed: row i belongs to bit i of every mask, and the constants in ObjKindBit and
// kGroups are written against it. Signal is row 8, so its bit is 0x100. Inserting, removing or
// swapping a row shifts the meaning of every later bit; a change here must be made in those two
// places as well.
const ClassRow kClasses[64] = {
    {"ACC_ROOT", "Root", 1000, 0},
    {"ACC_ARCHITECTURE", "Architecture", 1010, 0},
    {"ACC_BLOCK", "Block", 1020, 0},
    {"ACC_GENERATE", "Generate", 1030, 0},
    {"ACC_PACKAGE", "Package", 1040, 0},
    {"ACC_FOREIGN", "Foreign", 1090, 0},
    {"ACC_PROCESS", "Process", 1070, 0},
    {"ACC_VLGENERATEBLOCK", "vlGenerateBlock", 0, 0},
    {"ACC_SIGNAL", "Signal", 1100, 1},
    {"ACC_VARIABLE", "Variable", 1110, 1},
    {"ACC_CONSTANT", "Constant", 600, 1},
    {"ACC_GENERIC", "Generic", 1120, 1},
    {"ACC_ALIAS", "Alias", 1130, 1},
    {"ACC_PORT", "Port", 35, 0},
    {"ACC_COMPARE", "Compare", 0, 1},
    {"ACC_MODULE", "Module", 20, 0},
    {"ACC_PRIMITIVE", "Primitive", 210, 0},
    {"ACC_TASK", "Task", 504, 0},
    {"ACC_FUNCTION", "Function", 506, 0},
    {"ACC_STATEMENT", "Statement", 508, 0},
    {"ACC_VIRTUALREGION", "VirtualRegion", 0, 0},
    {"ACC_NET", "Net", 25, 1},
    {"ACC_PARAMETER", "Parameter", 220, 1},
    {"ACC_REG", "Reg", 30, 1},
    {"ACC_INTEGER", "Integer", 281, 1},
    {"ACC_TIME", "Time", 283, 1},
    {"ACC_REAL", "Real", 282, 1},
    {"ACC_SPECPARAM", "SpecParam", 222, 1},
    {"ACC_MEMORY", "Memory", 38, 1},
    {"ACC_NAMEDEVENT", "NamedEvent", 0, 1},
    {"ACC_VIRTUALSIGNAL", "VirtualSignal", 0, 1},
    {"ACC_VIRTUALEXPR", "VirtualExpr", 0, 1},
    {"ACC_SCMODULE", "ScModule", 3000, 0},
    {"ACC_SCPRIMCHANNEL", "ScPrimChannel", 3001, 0},
    {"ACC_ASSERTION", "Assertion", 0, 1},
    {"ACC_VLCONFIG", "Configuration", 718, 0},
    {"ACC_COVER", "Cover", 0, 1},
    {"ACC_ENDPOINT", "Endpoint", 0, 1},
    {"ACC_SCVARIABLE", "ScVariable", 3002, 1},
    {"ACC_SCPORT", "ScPort", 3003, 0},
    {"ACC_SCMETHOD", "ScMethod", 3004, 0},
    {"ACC_SCTHREAD", "ScThread", 3005, 0},
    {"ACC_CLASS", "Class", 66, 1},
    {"ACC_CROSS", "Cross", 71, 1},
    {"ACC_COVERGROUP", "Covergroup", 69, 1},
    {"ACC_COVERPOINT", "Coverpoint", 70, 1},
    {"ACC_TRANSACTION", "Transaction", 1605, 1},
    {"ACC_SCEXPORT", "ScExport", 3007, 0},
    {"ACC_VLPACKAGE", "vlPackage", 720, 0},
    {"ACC_VLPROGRAM", "vlProgram", 1608, 0},
    {"ACC_VLTYPEDEF", "vlTypedef", 719, 0},
    {"ACC_PARAM_CLASS", "ParamClass", 76, 0},
    {"ACC_CELLINTERNAL", "CellInternal", 0, 1},
    {"ACC_CLOCKING_BLOCK", "ClockingBlock", 82, 0},
    {"ACC_PROPERTY", "Property", 0, 0},
    {"ACC_SEQUENCE", "Sequence", 0, 0},
    {"ACC_TA_THREAD_MON", "TaThreadMon", 1612, 0},
    {"ACC_INTERFACE", "Interface", 56, 0},
    {"ACC_SCHIERCHANNEL", "ScHierChannel", 3008, 0},
    {"ACC_CLASS_REF", "ClassReference", 0, 1},
    {"ACC_IMMEDIATEASSERT", "ImmediateAssert", 0, 1},
    {"ACC_ASSERTIONSCOPE", "AssertionScope", 0, 1},
    {"ACC_SUBPROGRAM", "Subprogram", 1060, 0},
    {"ACC_VHDLFILE", "VHDLFile", 1150, 1},
};

// A named set of classes. low holds the bits of rows 0 to 31 of kClasses, high those of rows 32 to
// 63.
struct GroupRow {
    const char* name;
    const char* display;
    int value;
    uint32_t low;
    uint32_t high;
};

// For example, AllVHDLScopes has low 0x3e, which is rows 1 to 5 (Architecture, Block, Generate,
// Package, Foreign), and high 0x40000000, which is bit 62, Subprogram. Groups may overlap or
// contain one another. Row order matters only when two groups of equal size fit a mask in
// zvxKindMaskGroupNames: the earlier one wins.
const GroupRow kGroups[] = {
    {"ACC_VHDL_SCOPES", "AllVHDLScopes", 0, 0x3e, 0x40000000},
    {"ACC_VHDL", "AllVHDL", 1, 0x1f7e, 0xc0000000},
    {"ACC_PEMBRY_SCOPES", "AllVerilogScopes", 0, 0xe8084, 0x202d3c00},
    {"ACC_PEMBRY_VARS", "AllVerilogVars", 1, 0x3fc00000, 0x8000000},
    {"ACC_PEMBRY", "AllVerilog", 1, 0x3fef8084, 0x282d3c00},
    {"ACC_VIRTUAL_SIGNALS", "VirtualSignals", 1, 0xc0000000, 0},
    {"ACC_VIRTUAL", "Virtual", 0, 0xc0100000, 0},
    {"ACC_SYSTEMC_SIGNALS", "SystemCSignals", 0, 0, 0x8082},
    {"ACC_SYSTEMC_PROCESS", "SystemCProcess", 0, 0, 0x300},
    {"ACC_SYSTEMC", "SystemC", 1, 0, 0x40083c3},
    {"ACC_HDL_SCOPES", "AllHDLScopes", 0, 0xe80be, 0x602d3c00},
    {"ACC_HDL_SIGNALS", "AllHDLSignals", 1, 0x3fe00100, 0x8000000},
    {"ACC_HDL_VARS", "AllVariables", 1, 0x3fc01e00, 0x8000000},
    {"ACC_HDL_SIGNALSVARS", "AllHDLSignalsVars", 1, 0x3fe01f00, 0x8000000},
    {"ACC_HDL_ALL", "AllHDL", 0, 0xffee83be, 0x682d3c00},
    {"ACC_ALL_SCOPES", "AllScopes", 0, 0x1e80be, 0x602d3c01},
    {"ACC_ALL_SIGNALS", "AllSignals", 1, 0xffe00100, 0x800c0a2},
    {"ACC_ALL_SIGNALSVARS", "AllSignalsVars", 1, 0xffe01f00, 0x800c0e2},
    {"ACC_ALL_CONSTANTS", "AllConstants", 1, 0x8400c00, 0},
    {"ACC_ALL_PROCESSES", "AllProcesses", 0, 0x40, 0x300},
    {"ACC_ALL_ALL", "AllAll", 0, 0xffff9ffe, 0xec2dffc3},
    {"ACC_DEFAULT_FILTER", "Default", 1, 0x18400e00, 0x90100074},
    {"ACC_NONE", "none", 1, 0, 0},
    {"ACC_EPACKAGE", "EPackage", 0, 0x80, 0},
    {"ACC_AMS_ARCHITECTURE", "AMSArchitecture", 0, 0x2, 0},
    {"ACC_AMS_PACKAGE", "AMSPackage", 0, 0x10, 0},
};

// high is widened before the shift, because shifting a 32-bit value by 32 is undefined. join(0x3e,
// 0x40000000) gives 0x400000000000003e.
uint64_t join(uint32_t low, uint32_t high) { return (uint64_t{high} << 32) | low; }

// The bits of the classes whose value flag is set.
uint64_t valueClassBits()
{
    uint64_t bits = 0;
    // The shifted 1 has to be 64 bits wide, since i runs up to 63.
    for (int i = 0; i < 64; ++i)
        if (kClasses[i].value)
            bits |= uint64_t{1} << i;
    return bits;
}

// Adds one element to a Tcl list held in out, after whatever out already contains. Tcl does the
// quoting in a scratch string, so a name with a space such as TB Component arrives as {TB
// Component} and the list still splits correctly.
void appendElement(dstr* out, const char* text)
{
    Tcl_DString ds;
    Tcl_DStringInit(&ds);
    Tcl_DStringAppendElement(&ds, text);
    // The scratch string starts empty, so Tcl puts no separator in front; the space between
    // elements has to be added here.
    if (dstrLength(out))
        dstrAppendChar(out, ' ');
    dstrAppend(out, Tcl_DStringValue(&ds));
    Tcl_DStringFree(&ds);
}

// Filter 0 lets every row through. Otherwise the flag must share a bit with the filter: filter 1
// passes the rows flagged 1, and filter 2 passes none, as the tables hold only 0 and 1.
bool meets(int value, int filter) { return filter == 0 || (value & filter); }

}  // namespace

// Each constant is 1 shifted by the row number in kClasses, and a kind gets one bit at most. The
// mapping is not the inverse of the kind column there: 1608 stands in the vlProgram row, bit 49,
// but maps to 0x8000, the Module bit; likewise 56 maps to Block and 35 to Net. Do not expect
// zvxKindClassKind followed by this function to return the same bit.
uint64_t ObjKindBit(int kind)
{
    switch (kind) {
    case 1000: return 0x1;
    case 1010:
    case 1018:
    case 1019:
    case 1181: return 0x2;
    case 56:
    case 302:
    case 560:
    case 564:
    case 565:
    case 1020: return 0x4;
    case 1030: return 0x8;
    case 1040:
    case 1184: return 0x10;
    case 1090: return 0x20;
    case 1070: return 0x40;
    case 716:
    case 722:
    case 726:
    case 730:
    case 731: return 0x80;
    case 1100:
    case 1160:
    case 1182:
    case 1183:
    case 3069: return 0x100;
    case 62:
    case 63:
    case 64:
    case 65:
    case 74:
    case 83:
    case 1080:
    case 1110:
    case 1170: return 0x200;
    case 600:
    case 1140: return 0x400;
    case 1120: return 0x800;
    case 1130:
    case 1131:
    case 1136: return 0x1000;
    case 20:
    case 22:
    case 1608:
    case 3061: return 0x8000;
    case 210: return 0x10000;
    case 504: return 0x20000;
    case 506: return 0x40000;
    case 508: return 0x80000;
    case 2003: return 0x100000;
    case 25:
    case 35:
    case 216:
    case 260:
    case 261:
    case 262: return 0x200000;
    case 220: return 0x400000;
    case 30: return 0x800000;
    case 281: return 0x1000000;
    case 283: return 0x2000000;
    case 282: return 0x4000000;
    case 222: return 0x8000000;
    case 38:
    case 58: return 0x10000000;
    case 280: return 0x20000000;
    case 2001:
    case 2005: return 0x40000000;
    case 2000:
    case 2002:
    // This hex literal is unsigned, so it widens to 64 bits without setting the upper half.
    case 2004: return 0x80000000;
    case 3000: return 0x100000000ull;
    case 3001: return 0x200000000ull;
    case 1600: return 0x400000000ull;
    case 718: return 0x800000000ull;
    case 1601: return 0x1000000000ull;
    case 1602: return 0x2000000000ull;
    case 3002: return 0x4000000000ull;
    case 3003: return 0x8000000000ull;
    case 3004: return 0x10000000000ull;
    case 3005: return 0x20000000000ull;
    case 66: return 0x40000000000ull;
    case 71: return 0x80000000000ull;
    case 69:
    case 1714: return 0x100000000000ull;
    case 70: return 0x200000000000ull;
    case 1605:
    case 1616: return 0x400000000000ull;
    case 3007: return 0x800000000000ull;
    case 720: return 0x1000000000000ull;
    case 719: return 0x4000000000000ull;
    case 76: return 0x8000000000000ull;
    case 82: return 0x20000000000000ull;
    case 1609: return 0x40000000000000ull;
    case 1610: return 0x80000000000000ull;
    case 1612: return 0x100000000000000ull;
    case 3008: return 0x400000000000000ull;
    case 1615:
    case 1625:
    case 1629: return 0x1000000000000000ull;
    case 723: return 0x2000000000000000ull;
    case 1060: return 0x4000000000000000ull;
    case 1150: return 0x8000000000000000ull;
    default: return 0;
    }
}

bool ObjKindInMask(uint32_t low, uint32_t high, int kind)
{
    // A kind without a class has bit 0 and so fails against every mask, even one with all bits
    // set.
    return (ObjKindBit(kind) & join(low, high)) != 0;
}

bool ObjKindMatchesFilter(uint32_t low, uint32_t high, int kind) { return ObjKindInMask(low, high, kind); }

// The high word is passed as 0, so a symbol of classes 32 to 63 can never match: kind 3000 has bit
// 32 and needs zvxSymbolKindInMask64. A null symbol gives false.
bool zvxSymbolKindInMask(const ZvxObj* sym, uint32_t mask32)
{
    return sym && ObjKindInMask(mask32, 0, sym->kind);
}

bool zvxSymbolKindInMask64(const ZvxObj* sym, uint32_t low, uint32_t high)
{
    return sym && ObjKindInMask(low, high, sym->kind);
}

bool zvxSymbolPortInMask(const ZvxObj* sym, uint32_t mask)
{
    if (!ObjIsValueSymbol(sym) || !ObjClassIn(sym, ZVX_CLASSES_VALUE))
        return false;
    // Takes bits 24 to 31 of the flags; the 0xff drops the higher bits of the mask. With flags
    // 0x02000000 and mask 0x3 the result is 2 & 3, so true.
    return ((sym->flags >> 24) & mask & 0xff) != 0;
}

int zvxKindClassIndex(uint32_t low, uint32_t high)
{
    uint64_t m = join(low, high);
    // __builtin_ctzll is undefined for 0, so the empty mask has to be caught first. For low 0 and
    // high 0x8082 the lowest set bit is 1 in the high word, which gives 33.
    if (!m)
        return -1;
    return __builtin_ctzll(m);
}

// A mask with several bits is named after its lowest one only: the AllVHDLScopes mask gives
// Architecture. zvxKindMaskNames lists them all. The result points at constant text and must not
// be freed.
const char* zvxKindClassName(uint32_t low, uint32_t high)
{
    int i = zvxKindClassIndex(low, high);
    return i < 0 ? "None" : kClasses[i].display;
}

const char* zvxKindClassAccName(uint32_t low, uint32_t high)
{
    int i = zvxKindClassIndex(low, high);
    return i < 0 ? "ACC_NONE" : kClasses[i].name;
}

// 0 does not prove that the mask was empty, because rows such as Compare hold kind 0 too.
int zvxKindClassKind(uint32_t low, uint32_t high)
{
    int i = zvxKindClassIndex(low, high);
    return i < 0 ? 0 : kClasses[i].kind;
}

// Appends in ascending bit order. A list started in an empty out can be read back with
// zvxKindMaskFromList and filter 0, including None, since names are compared without case.
void zvxKindMaskNames(uint32_t low, uint32_t high, dstr* out)
{
    if (!out)
        return;
    uint64_t m = join(low, high);
    if (!m) {
        appendElement(out, "None");
        return;
    }
    for (int i = 0; i < 64; ++i)
        if (m & (uint64_t{1} << i))
            appendElement(out, kClasses[i].display);
}

void zvxKindMaskGroupNames(uint32_t low, uint32_t high, dstr* out)
{
    if (!out)
        return;
    uint64_t m = join(low, high);
    // Greedy cover: each pass picks the group with the most bits that lies wholly inside what is
    // left, prints it and removes its bits, so no class is covered twice. For low 0x3f and high
    // 0x40000000 the first pass takes AllVHDLScopes, bit 0 remains, and the output is
    // AllVHDLScopes Root. A picked group has at least one bit, so m shrinks each time and the loop
    // ends.
    for (;;) {
        int best = -1;
        int bestBits = 0;
        for (size_t g = 0; g < sizeof kGroups / sizeof kGroups[0]; ++g) {
            uint64_t gm = join(kGroups[g].low, kGroups[g].high);
            // gm & ~m is nonzero when the group has a class that is not in the remaining mask;
            // such a group would claim too much.
            if (!gm || (gm & ~m))
                continue;
            int bits = __builtin_popcountll(gm);
            // Strictly greater, so the earlier row wins a tie. One-bit groups count as well: a
            // mask of 0x10 alone prints AMSPackage, not Package.
            if (bits > bestBits) {
                best = static_cast<int>(g);
                bestBits = bits;
            }
        }
        if (best < 0)
            break;
        appendElement(out, kGroups[best].display);
        m &= ~join(kGroups[best].low, kGroups[best].high);
    }
    // Classes that no group could take are named one by one. An empty mask reaches this point with
    // nothing to print, so out stays as it was, unlike in zvxKindMaskNames.
    for (int i = 0; i < 64; ++i)
        if (m & (uint64_t{1} << i))
            appendElement(out, kClasses[i].display);
}

void zvxKindClassNames(dstr* out, int valueFilter)
{
    if (!out)
        return;
    for (const auto& row : kClasses)
        if (row.display[0] && meets(row.value, valueFilter))
            appendElement(out, row.display);
}

void zvxKindGroupNames(dstr* out, int valueFilter)
{
    if (!out)
        return;
    for (const auto& row : kGroups)
        if (row.display[0] && meets(row.value, valueFilter))
            appendElement(out, row.display);
}

// Classes are searched before groups. A result of 0 has several causes: an unknown name, a row the
// filter rejects (Module with filter 1), or the group none, whose mask is empty. Callers that must
// tell these apart have to check the name themselves, as zvxKindMaskFromList does.
uint64_t zvxKindMaskFromName(const char* name, int valueFilter)
{
    if (!name || std::strlen(name) < 2)
        return 0;
    for (int i = 0; i < 64; ++i)
        if (meets(kClasses[i].value, valueFilter) && strcasecmp(kClasses[i].display, name) == 0)
            return uint64_t{1} << i;
    for (const auto& row : kGroups) {
        if (!meets(row.value, valueFilter) || strcasecmp(row.display, name) != 0)
            continue;
        uint64_t m = join(row.low, row.high);
        // A group flagged 1 may still contain classes flagged 0, and these are cut out for filter
        // 1. AllVHDL then shrinks from low 0x1f7e, high 0xc0000000 to low 0x1f00, high 0x80000000:
        // Signal, Variable, Constant, Generic, Alias and VHDLFile.
        if (valueFilter == 1)
            m &= valueClassBits();
        return m;
    }
    return 0;
}

uint64_t zvxKindMaskFromAnyName(const char* name) { return zvxKindMaskFromName(name, 0); }

// The mask is written only on success, so after a 0 the caller's value is unchanged. "Signal Net"
// gives 0x100 | 0x200000 = 0x200100. A null or empty list has no elements and succeeds with mask
// 0.
int zvxKindMaskFromList(const char* list, uint64_t* mask, dstr* errorText, int valueFilter)
{
    uint64_t result = 0;
    int count = 0;
    const char** elems = nullptr;
    // Fails for text that is not a Tcl list, such as one with an unmatched brace. No interpreter
    // is passed to take a message, so the whole text goes to errorText instead.
    if (Tcl_SplitList(nullptr, list ? list : "", &count, &elems) != TCL_OK) {
        if (errorText) {
            dstrClear(errorText);
            dstrAppend(errorText, list ? list : "");
        }
        return 0;
    }
    int ok = 1;
    // Needed because zvxKindMaskFromName returns 0 for none, which the loop would treat as
    // unknown. That is what happens beside other names: "none Signal" fails with none in
    // errorText.
    if (count == 1 && strcasecmp(elems[0], "none") == 0) {
        result = 0;
    } else {
        for (int i = 0; i < count; ++i) {
            const char* n = elems[i];
            uint64_t m = zvxKindMaskFromName(n, valueFilter);
            if (m) {
                result |= m;
                continue;
            }
            // These four have no class bit but are accepted, so a list made only of them succeeds
            // with mask 0.
            if (strcasecmp(n, "Terminal") == 0 || strcasecmp(n, "Quantity") == 0 ||
                strcasecmp(n, "Branch") == 0 || strcasecmp(n, "ImplicitBranch") == 0)
                continue;
            if (errorText) {
                dstrClear(errorText);
                dstrAppend(errorText, n);
            }
            ok = 0;
            // Leaves the loop instead of returning, so that the list is still freed below.
            break;
        }
    }
    // Tcl_SplitList puts the pointers and the strings in one block, so one free releases both; n
    // must not be used after this.
    Tcl_Free(reinterpret_cast<char*>(elems));
    if (!ok)
        return 0;
    if (mask)
        *mask = result;
    return 1;
}

// ---- Design-unit categories -------------------------------------------------------------
namespace {
// The index is the category number used by zvxKindCategory and in the order arrays. Slot 0 is the
// name for no category.
const char* const kCategoryNames[6] = {"-",       "Statistics",   "Vcdstim",
                                       "Package", "TB Component", "DU Instance"};
}

// Returns 0 for a kind that no rule covers; no kind gives 1, Statistics.
int zvxKindCategory(int kind)
{
    // Only the even kinds of this range count: 150 gives 5, while 151 falls through to 0.
    if (kind >= 140 && kind <= 194 && kind % 2 == 0)
        return 5;
    if ((kind >= 1001 && kind <= 1004) || (kind >= 1010 && kind <= 1016) || (kind >= 1801 && kind <= 1803))
        return 5;
    switch (kind) {
    case 20:
    case 21:
    case 56:
    case 197:
    case 198:
    case 210:
    case 224:
    case 226:
    case 228:
    case 1006:
    case 1018:
    case 1019:
    case 1021:
    case 1022:
    case 1181:
    case 1608:
    case 3000:
    case 3061: return 5;
    case 22: return 2;
    case 83:
    case 1804: return 4;
    case 720:
    case 1040:
    case 1184: return 3;
    default: return 0;
    }
}

// A null or unknown name gives 0, the same as "-", so the caller cannot see a misspelling.
int zvxCategoryFromName(const char* name)
{
    for (int i = 0; i < 6; ++i)
        if (name && strcasecmp(name, kCategoryNames[i]) == 0)
            return i;
    return 0;
}

// Fills from the top slot down, so the first name gets the highest position. With Package and
// Vcdstim, order[5] becomes 3 and order[4] becomes 2. Slots 3 to 0 keep their old contents, so the
// caller must set them beforehand when passing fewer than six names; names after the sixth are
// ignored.
void zvxCategoryOrderParse(int order[6], int count, const char* const* names)
{
    for (int i = 0; i < count && i < 6; ++i)
        order[5 - i] = zvxCategoryFromName(names[i]);
}

void zvxCategoryOrderText(const int order[6], dstr* out)
{
    if (!out)
        return;
    // Walks down from slot 5 to undo the reversal in zvxCategoryOrderParse, so names come out in
    // the order they were given. A slot outside 0 to 5 prints as "-".
    for (int p = 5; p >= 0; --p) {
        int c = order[p];
        appendElement(out, c >= 0 && c < 6 ? kCategoryNames[c] : "-");
    }
}

// If a category fills several slots, the lowest one counts.
int zvxCategoryPosition(const int order[6], int category)
{
    for (int p = 0; p < 6; ++p)
        if (order[p] == category)
            return p;
    return -1;
}

// Compares slot numbers, so the category listed first ranks greatest: with Package in slot 5 and
// Vcdstim in slot 4, comparing Package to Vcdstim gives 1. A category missing from the order has
// position -1 and ranks below all that are present; two missing ones are equal.
int zvxCategoryCompare(const int order[6], const char* nameA, const char* nameB)
{
    int a = zvxCategoryPosition(order, zvxCategoryFromName(nameA));
    int b = zvxCategoryPosition(order, zvxCategoryFromName(nameB));
    return a < b ? -1 : (a > b ? 1 : 0);
}

// Value-class codes, the archive kind table and the path-expression switch.
#include "zvx/format/zvx_value_class.h"

#include <cstdio>
#include <cstdlib>

namespace {

struct ArchKindRow {
    const char* name;
    const char* shortName;
    int size, planeSize, variable, valueFormat, numberClass, scanKind;
};

// Indexed directly by kind, so rows must stay in the order of the kind numbers, with the invalid
// row at 0. A forgotten last row would still compile and leave a null name and zeros.
const ArchKindRow kKinds[ZVX_ARCH_KIND_COUNT + 1] = {
    {"ZVX_ARCH_KIND_INVALID", "Invalid", 0, 0, 0, 0, 0, 0},
    {"ZVX_ARCH_KIND_EVENT", "Event", 8, 0, 0, 0, 0, 1},
    {"ZVX_ARCH_KIND_VAL8", "Val8", 1, 0, 0, 1, 1, 2},
    {"ZVX_ARCH_KIND_VAL32", "Val32", 4, 0, 0, 2, 2, 3},
    {"ZVX_ARCH_KIND_VAL64", "Val64", 8, 0, 0, 3, 3, 4},
    {"ZVX_ARCH_KIND_ENUM4", "Enum4", 1, 0, 0, 1, 1, 2},
    {"ZVX_ARCH_KIND_ENUM8", "Enum8", 1, 0, 0, 1, 1, 2},
    {"ZVX_ARCH_KIND_MEM8", "Mem8", 1, 0, 0, 1, 1, 2},
    {"ZVX_ARCH_KIND_MEM32", "Mem32", 4, 0, 0, 2, 2, 3},
    {"ZVX_ARCH_KIND_MEM64", "Mem64", 8, 0, 0, 3, 3, 4},
    {"ZVX_ARCH_KIND_INT8", "Int8", 1, 0, 0, 1, 4, 2},
    {"ZVX_ARCH_KIND_INT32", "Int32", 4, 0, 0, 2, 5, 3},
    {"ZVX_ARCH_KIND_INT64", "Int64", 8, 0, 0, 3, 6, 4},
    {"ZVX_ARCH_KIND_UINT8", "Uint8", 1, 0, 0, 1, 1, 2},
    {"ZVX_ARCH_KIND_UINT32", "Uint32", 4, 0, 0, 2, 2, 3},
    {"ZVX_ARCH_KIND_UINT64", "Uint64", 8, 0, 0, 3, 3, 4},
    {"ZVX_ARCH_KIND_FLOAT32", "Float32", 4, 0, 0, 2, 7, 3},
    {"ZVX_ARCH_KIND_FLOAT64", "Float64", 8, 0, 0, 3, 8, 4},
    {"ZVX_ARCH_KIND_NET", "Net", 1, -1, 0, 1, 1, 7},
    {"ZVX_ARCH_KIND_REG32", "Reg32", 8, 4, 0, 4, 9, 5},
    {"ZVX_ARCH_KIND_STRING", "String", 0, 0, 1, 6, 10, 6},
    {"ZVX_ARCH_KIND_DYN", "Dyn", 0, 0, 1, 6, 11, 6},
    {"ZVX_ARCH_KIND_CLASS", "Class", 1, 0, 0, 6, 1, 2},
};

// Maps 0, negative and too large kinds to the invalid row, so the accessors below need no range
// check and return "Invalid" or 0 for them.
const ArchKindRow& row(int kind)
{
    return (kind >= 1 && kind <= ZVX_ARCH_KIND_COUNT) ? kKinds[kind] : kKinds[0];
}

// -1 means not asked yet; 0 and 1 are the cached answer.
int g_pathExpr = -1;

}  // namespace

// Formats 0 to 4 become 1 to 5, the rest 0. This agrees with the table's scanKind for rows with
// those value formats, except the invalid row (0) and Net (7).
int zvxiFormatScanKind(int format) { return (format >= 0 && format <= 4) ? format + 1 : 0; }

int zvxiValueClassIndex(int format) { return (format >= 7 && format <= 10) ? format - 6 : 0; }

// Format 10 shares code 2 with every format not listed. zvxiValueClassOfCode therefore restores 7
// to 10 exactly, but format 3 goes to 2 and comes back as 10.
int zvxiValueClassCode(int format)
{
    switch (format) {
    case 7: return 216;
    case 8: return 217;
    case 9: return 219;
    default: return 2;
    }
}

int zvxiValueClassOfCode(int code)
{
    switch (code) {
    case 216: return 7;
    case 217: return 8;
    case 219: return 9;
    case 2: return 10;
    default: return 11;
    }
}

// The order differs from zvxiValueClassIndex: 9 ranks first, then 7, then 8.
int zvxiValueClassRank(int format)
{
    switch (format) {
    case 7: return 2;
    case 8: return 3;
    case 9: return 1;
    default: return 4;
    }
}

// Four adjoining ranges of six ASCII characters each: 'b' gives 2, while 'X' and 'q', just
// outside, give 0.
int zvxiOpcodeRange(int ch)
{
    if (ch >= 'Y' && ch <= '^')
        return 1;
    if (ch >= '_' && ch <= 'd')
        return 2;
    if (ch >= 'e' && ch <= 'j')
        return 3;
    if (ch >= 'k' && ch <= 'p')
        return 4;
    return 0;
}

const char* zvxArchKindName(int kind) { return row(kind).name; }
const char* zvxArchKindShortName(int kind) { return row(kind).shortName; }
int zvxArchKindSize(int kind)
{
    // Only this accessor reports a bad kind; it still returns 0. String and Dyn also have size 0,
    // so check zvxArchKindIsVariable before taking 0 as invalid.
    if (kind < 1 || kind > ZVX_ARCH_KIND_COUNT)
        std::fprintf(stderr, "Kind is out of range: %d\n", kind);
    return row(kind).size;
}
int zvxArchKindPlaneSize(int kind) { return row(kind).planeSize; }
int zvxArchKindIsVariable(int kind) { return row(kind).variable; }
int zvxArchKindValueFormat(int kind) { return row(kind).valueFormat; }
int zvxArchKindNumberClass(int kind) { return row(kind).numberClass; }
int zvxArchKindScanKind(int kind) { return row(kind).scanKind; }

int zvxPathExprEnabled()
{
    if (g_pathExpr < 0) {
        // QZT_PATHEXPR_ENABLE has never changed the answer; only the disable switch does.
        g_pathExpr = std::getenv("QZT_PATHEXPR_DISABLE") ? 0 : 1;
    }
    return g_pathExpr;
}

void zvxPathExprReset() { g_pathExpr = -1; }

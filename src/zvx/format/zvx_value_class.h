// Value-class codes of net values, the table of archive kinds, and the path-expression
// switch: small mappings that the writer, the write scan and the reader share.
#pragma once

/// Archive value format 0-4 -> scan kind 1-5; 0 for anything else.
int zvxiFormatScanKind(int format);
/// Value format 7-10 -> 1-4; 0 for anything else.
int zvxiValueClassIndex(int format);
/// Value format -> net value byte: 7 -> 216, 8 -> 217, 9 -> 219, anything else 2.
int zvxiValueClassCode(int format);
/// Net value byte -> value format: 216 -> 7, 217 -> 8, 219 -> 9, 2 -> 10, else 11.
int zvxiValueClassOfCode(int code);
/// Value format -> rank: 7 -> 2, 8 -> 3, 9 -> 1, anything else 4.
int zvxiValueClassRank(int format);
/// 'Y'..'^' 1, '_'..'d' 2, 'e'..'j' 3, 'k'..'p' 4, else 0.
int zvxiOpcodeRange(int ch);

/// Archive kinds 1..22.
enum ZvxArchKind {
    ZVX_ARCH_KIND_INVALID = 0,
    ZVX_ARCH_KIND_EVENT = 1,
    ZVX_ARCH_KIND_VAL8,
    ZVX_ARCH_KIND_VAL32,
    ZVX_ARCH_KIND_VAL64,
    ZVX_ARCH_KIND_ENUM4,
    ZVX_ARCH_KIND_ENUM8,
    ZVX_ARCH_KIND_MEM8,
    ZVX_ARCH_KIND_MEM32,
    ZVX_ARCH_KIND_MEM64,
    ZVX_ARCH_KIND_INT8,
    ZVX_ARCH_KIND_INT32,
    ZVX_ARCH_KIND_INT64,
    ZVX_ARCH_KIND_UINT8,
    ZVX_ARCH_KIND_UINT32,
    ZVX_ARCH_KIND_UINT64,
    ZVX_ARCH_KIND_FLOAT32,
    ZVX_ARCH_KIND_FLOAT64,
    ZVX_ARCH_KIND_NET,
    ZVX_ARCH_KIND_REG32,
    ZVX_ARCH_KIND_STRING,
    ZVX_ARCH_KIND_DYN,
    ZVX_ARCH_KIND_CLASS,
};
inline constexpr int ZVX_ARCH_KIND_COUNT = 22;

/// Columns of the archive kind table; 0 (or "ZVX_ARCH_KIND_INVALID" / "Invalid") for a
/// kind outside 1..22. zvxArchKindSize also prints "Kind is out of range: %d\n" on
/// standard error for such a kind.
const char* zvxArchKindName(int kind);
const char* zvxArchKindShortName(int kind);
int zvxArchKindSize(int kind);
int zvxArchKindPlaneSize(int kind);
int zvxArchKindIsVariable(int kind);
int zvxArchKindValueFormat(int kind);
int zvxArchKindNumberClass(int kind);
int zvxArchKindScanKind(int kind);

/// 0 when QZT_PATHEXPR_DISABLE exists in the environment, else 1; decided at the first
/// call and kept.
int zvxPathExprEnabled();
/// Forgets the decision; for tests.
void zvxPathExprReset();

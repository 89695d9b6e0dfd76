// Comparing values of a type, unknown detection, rising and falling edges, and turning raw
// values into nine-value logic codes (0 'U', 1 'X', 2 '0', 3 '1', 4 'Z', 5 'W', 6 'L',
// 7 'H', 8 '-').
//
// Values are in the in-memory layout of their type descriptor; short Verilog vectors may
// be compact (widened before any work). Unknown type kinds record code 23 and answer 0
// (1 for edges).
#pragma once

#include <cstddef>
#include <cstdint>

struct type_desc;
struct ZvxValueId;

/// The default enumeration table (81 entries, [codeA * 9 + codeB]), its unknown-matches-all
/// variant, the identity net table (16 entries, [valueA * 4 + valueB]) and its variant.
const uint8_t* zvxDefaultEnumTable();
const uint8_t* zvxUnknownMatchesEnumTable();
const uint8_t* zvxDefaultNetTable();
const uint8_t* zvxUnknownMatchesNetTable();
/// The tables chosen by the comparison switches (defaults unless a switch is set).
const uint8_t* zvxCompareEnumTable();
const uint8_t* zvxCompareNetTable();
void zvxSetUnknownMatchesAll(int enums, int netsAndVectors);
/// Clears the switches (tests).
void zvxCompareSettingsReset();

/// |(a - b) / a| < 1e-12, or |b| < 1e-12 for a = 0.
bool zvxRealsClose(double a, double b);
/// 1 when equal (NULL tables: the chosen ones).
int zvxValuesEqual(const type_desc* typeA, const type_desc* typeB, const void* valueA, const void* valueB,
                   const uint8_t* enumTable, const uint8_t* netTable);
/// As zvxValuesEqual, with net strengths ignored when asked.
int zvxValuesEqualEx(const type_desc* typeA, const type_desc* typeB, const void* valueA, const void* valueB,
                     const uint8_t* enumTable, const uint8_t* netTable, int ignoreStrength);
/// 1 when the value holds an unknown ('Z' is not one).
int zvxValueHasX(const type_desc* type, const void* value);
/// Whether a change from previous to current is a rising (falling 0) or falling edge: the
/// flag in the low 32 bits, the storage kind in the high 32 bits for the table cases.
int64_t zvxValueEdge(const type_desc* type, const void* previous, const void* current, int falling);

// Value-handle forms (-1 where a handle holds several values).
int zvxValueIdMatches(ZvxValueId* valueId, ZvxValueId* pattern);
int zvxValueIdEnumContains(ZvxValueId* valueId, const char* pattern);
/// 1 when the value's text in the default radix equals the pattern text.
int zvxValueIdTextEquals(ZvxValueId* valueId, const char* pattern);
int zvxValueIdDiffers(ZvxValueId* valueId, const void* value);
int zvxValueIdsEqual(ZvxValueId* a, ZvxValueId* b);
int zvxValueIdsDiffer(ZvxValueId* a, ZvxValueId* b, const uint8_t* enumTable, const uint8_t* netTable,
                      int ignoreStrength);
int zvxValueIdsBitEqual(ZvxValueId* a, ZvxValueId* b, uint32_t bit);
int zvxValueIdHasX(ZvxValueId* valueId);
int64_t zvxValueIdEdge(ZvxValueId* valueId, const void* previous, int falling);

// ---- Logic codes (one byte per bit, most significant first; 0 bits write one 0 byte) -------
uint8_t zvxNetByteCode(uint8_t netByte);
void zvxVregToCodes(const uint32_t* pairs, uint32_t bits, uint8_t* out);
void zvxWordsToCodes(const uint32_t* words, uint32_t bits, uint8_t* out);
void zvxCompactVregToCodes(const void* value, uint32_t bits, uint8_t* out);
void zvxCompactBitsToCodes(const void* value, uint32_t bits, uint8_t* out);
void zvxNetBytesToCodes(const uint8_t* bytes, size_t count, uint8_t* out);
void zvxBitBytesToCodes(const uint8_t* bytes, size_t count, uint8_t* out);
void zvxLogicBytesToCodes(const uint8_t* bytes, size_t count, uint8_t* out);
void zvxIntToCodes(uint32_t value, uint32_t bits, uint8_t* out);
/// The letter of a code ("UX01ZWLH-"; '?' outside).
char zvxCodeLetter(uint8_t code);

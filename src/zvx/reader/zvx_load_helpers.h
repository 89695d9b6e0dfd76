// Small operations beside the symbol loader: enumeration literal counts, source-file
// names, value text into Tcl dynamic strings, SystemC channel owners, archive slots of
// sampled values, alignment and transaction kind classes. None keeps state.
#pragma once

#include <cstdint>

struct ZvxFile;
struct ZvxObj;
struct ZvxValueDesc;
struct type_desc;
struct Tcl_DString;

/// The literals a user sees of an enumeration (markers and reserved states left out).
int32_t zvxEnumUserLiteralCount(const type_desc* type);
/// Path of a source-file entry; NULL without a table, and NULL with code 11 recorded for a
/// number outside 0..numFiles.
const char* zvxiSourceFileName(ZvxFile* file, int32_t number);
/// Elements from a start index to the high bound (the start divided by the element size
/// first for arrays of arrays).
int64_t zvxTdCountFrom(int64_t start, const type_desc* type);
/// Replaces the string with the text of count values.
void zvxValueToDString(Tcl_DString* out, int count, const type_desc* type, const void* value, uint32_t format,
                       int width);
/// Appends the text as one list element, then pads with blanks to width, or replaces a
/// longer result with width stars.
void zvxValueToPaddedDString(Tcl_DString* out, int count, const type_desc* type, const void* value,
                             uint32_t format, int width);
/// Whether a parent up the chain has a SystemC compound type.
bool ObjInsideScAggregate(ZvxObj* sym);
/// The SystemC value symbol that owns a symbol's channel (the symbol itself outside
/// SystemC compounds); NULL when there is none.
ZvxObj* ObjGetScChannelOwner(ZvxObj* sym);
type_desc* ObjGetScChannelOwnerType(ZvxObj* sym);
/// The archive slot a sampled value falls in (the word after the value data names it).
int32_t zvxValueSlotIndex(const ZvxValueDesc* vd, const void* data);
int64_t zvxAlignPlusWord(int64_t size);
int64_t zvxAlign4(int64_t size);
/// Transaction kinds.
bool zvxIsNotSimpleTrKind(int trKind);
bool zvxIsTrRecordKind(int code);
bool ObjIsTrKind(int kind);
bool zvxTrKindIsClass2(int kind);
bool zvxTrKindIsClass1(int kind);
/// The access type name of an object type code.
const char* zvxAccTypeName(int code);

// Kind classes: the 64 classes that object kinds fall in, their names and groups, and
// the masks built from names. A kind filter is a 64-bit mask of classes (low and high
// 32-bit words at the public calls).
#pragma once

#include <cstdint>

struct dstr;
struct ZvxObj;

/// The class bit of a kind (0 for kinds of no class).
uint64_t ObjKindBit(int kind);
bool ObjKindInMask(uint32_t low, uint32_t high, int kind);
bool ObjKindMatchesFilter(uint32_t low, uint32_t high, int kind);
bool zvxSymbolKindInMask(const ZvxObj* sym, uint32_t mask32);
bool zvxSymbolKindInMask64(const ZvxObj* sym, uint32_t low, uint32_t high);
/// A value symbol whose port-mode byte meets the low 8 bits of the mask.
bool zvxSymbolPortInMask(const ZvxObj* sym, uint32_t mask);

/// Bit number of the lowest set bit (0 to 63), -1 for an empty mask.
int zvxKindClassIndex(uint32_t low, uint32_t high);
/// Display name of that bit ("None" when empty).
const char* zvxKindClassName(uint32_t low, uint32_t high);
/// Its name ("ACC_NONE" when empty).
const char* zvxKindClassAccName(uint32_t low, uint32_t high);
/// Its representative kind (0 when empty).
int zvxKindClassKind(uint32_t low, uint32_t high);
/// Display names of every set bit as list elements ("None" for an empty mask).
void zvxKindMaskNames(uint32_t low, uint32_t high, dstr* out);
/// Largest groups inside the mask first (a group needs at least one bit), then the rest.
void zvxKindMaskGroupNames(uint32_t low, uint32_t high, dstr* out);
/// Every non-empty display name of the class or group table whose value flag meets the
/// filter (0: all).
void zvxKindClassNames(dstr* out, int valueFilter);
void zvxKindGroupNames(dstr* out, int valueFilter);
/// Mask of a class or group display name (without case); 0 when unknown or shorter than 2.
uint64_t zvxKindMaskFromName(const char* name, int valueFilter);
uint64_t zvxKindMaskFromAnyName(const char* name);
/// OR of the masks of a Tcl list of names; "none" alone gives 0; the analog names add
/// nothing; an unknown name goes to errorText (the caller's buffer, may be NULL) and
/// gives 0. 1 on success.
int zvxKindMaskFromList(const char* list, uint64_t* mask, dstr* errorText, int valueFilter);

/// Design-unit category of a kind (0 to 5).
int zvxKindCategory(int kind);
/// Category orders: six slots, order[5 - i] is the category named by names[i].
int zvxCategoryFromName(const char* name);
void zvxCategoryOrderParse(int order[6], int count, const char* const* names);
void zvxCategoryOrderText(const int order[6], dstr* out);
int zvxCategoryPosition(const int order[6], int category);
int zvxCategoryCompare(const int order[6], const char* nameA, const char* nameB);

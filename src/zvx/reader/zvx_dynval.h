// Dynamic values (SV strings, queues, dynamic and associative arrays): the growable
// buffer that holds them, their deep copy, the associative entries and key orders, and
// the conversion between the memory form and the big-endian flat form written to logs.
//
// Memory forms (this machine's sizes; the type library's value sizes for these kinds are
// file-format sizes and are not used for memory layout here, see zvxDynMemSize):
//  - queue and dynamic array: a ZvxDynBuffer whose data holds the elements back to back;
//  - associative array: a pointer to an AssocContainer over a TRB tree whose items point
//    at the key bytes of entries {deleted mark, key, element} (string keys are the text
//    and its NUL);
//  - string and virtual interface: an SvString;
//  - unsized vector: a vl_unsized {bits, width};
//  - event: 8 bytes without data.
//
// Everything that reads the flat form takes a limit and checks every count, length and
// offset against the bytes left before anything is resized, so data from a file can
// neither overrun nor make the reader allocate from a count alone.
#pragma once

#include <cstddef>
#include <cstdint>

#include "types/assoc.h"
#include "types/type_desc.h"
#include "zvx/format/zvx_pools.h"

struct TrList;

/// A growable byte block paired with the allocator that made it.
struct ZvxDynBuffer {
    void* data;
    int32_t length;
    int32_t capacity;
    const ZvxAllocator* allocator;
};
// Queue, dynamic-array and C-string types (read and written) take this as value size.
static_assert(sizeof(ZvxDynBuffer) == TD_DYN_BUFFER_SIZE);

// ---- buffers ----
/// Sets the allocator (the default when NULL); a non-zero length resizes without keeping,
/// a zero length empties the record. 0, or 1 when the allocation failed.
int zvxDynInit(ZvxDynBuffer* buf, int32_t length, const ZvxAllocator* allocator);
/// Capacity rules: n + 1 on a first allocation, (n + 1) x 1.2 (truncated) afterwards when
/// the allocator grows; a length within the capacity keeps the block. 0, or 1 (nothing
/// changed) for a negative length or a failed allocation.
int zvxDynResize(ZvxDynBuffer* buf, int32_t length, int keep);
/// Borrows a caller's block: never freed, never grown by the borrowing allocator.
void zvxDynWrap(ZvxDynBuffer* buf, int32_t size, void* block);
/// Resizes when the length differs (or data is missing) and copies; a length of 0 or less
/// leaves a single zero byte when data exists. 0, or 1 on failure.
int zvxDynAssign(ZvxDynBuffer* buf, const void* bytes, int32_t length);
/// A new record from the log pool with the default allocator, resized to length.
ZvxDynBuffer* zvxDynCreate(int32_t length);
/// Frees the data through the allocator; data, length and capacity become 0.
void zvxDynFree(ZvxDynBuffer* buf);
/// zvxDynFree, then the record of zvxDynCreate itself.
void zvxDynDestroy(ZvxDynBuffer* buf);
/// Grows to offset + length keeping the contents and copies the bytes at offset.
int zvxDynWriteAt(ZvxDynBuffer* buf, const void* bytes, int32_t offset, int32_t length);
int32_t zvxDynLength(const ZvxDynBuffer* buf);
/// The data; a shared empty text when the length is 0.
const void* zvxDynData(const ZvxDynBuffer* buf);
/// 1 when differ is 0 and both hold the same bytes.
int zvxDynEqual(const ZvxDynBuffer* a, const ZvxDynBuffer* b, int differ);
/// Up to max bytes then a newline (no terminating zero); "null dyn value" for NULL.
/// Returns the bytes written.
int zvxDynDebugText(char* out, int max, const ZvxDynBuffer* buf);

// ---- nested buffers (values whose elements are buffers) ----
/// Copies src into dst; when the type holds packed C dimensions every sub-buffer is
/// copied into a fresh one of dst.
int zvxDynAssignDeep(const type_desc* type, ZvxDynBuffer* dst, const ZvxDynBuffer* src);
/// The same, appending src's bytes at the byte offset.
int zvxDynAppendDeep(const type_desc* type, ZvxDynBuffer* dst, const ZvxDynBuffer* src, int32_t offset);
/// Walks count levels along the indices (growing each level) and sets the innermost
/// buffer to a copy of the bytes. 0, or 1 for bad arguments (count above 16, a negative
/// index) or a failed allocation.
int zvxDynAssignAt(ZvxDynBuffer* buf, const void* bytes, int32_t length, int32_t count,
                   const int32_t* indices);
using ZvxDynVisit = void (*)(ZvxDynBuffer* buffer, int32_t depth, const int32_t* indices, void* user);
/// Calls visit for every buffer depth levels below mda (depth 0: mda itself) with its
/// index vector, indices increasing; at most 16 levels. The number of calls.
int32_t zvxDynForEachElement(ZvxDynBuffer* mda, int32_t depth, ZvxDynVisit visit, void* user);

// ---- types ----
/// Bytes a value of the type takes in memory (see above); 0 for NULL.
int32_t zvxDynMemSize(const type_desc* type);
/// 1 for queues and dynamic arrays (values held in a ZvxDynBuffer).
int zvxDynIsBufferType(const type_desc* type);
/// The element type of a queue, dynamic array or associative array.
const type_desc* zvxDynElemType(const type_desc* type);
/// The key type of an associative array.
const type_desc* zvxDynKeyType(const type_desc* type);

// ---- copies and release ----
/// Deep copy of a typed value; dst NULL: allocated from the log pool. The destination.
void* zvxDynCopyValue(const type_desc* type, const type_desc* const* leafTypes, void* dst, const void* src);
/// Releases what a typed value owns (buffers, entries, string references) and clears it.
void zvxDynReleaseValue(const type_desc* type, void* value);

// ---- flat form ----
enum : int {
    ZVX_FLAT_READ = 0,
    ZVX_FLAT_WRITE = 1,
    ZVX_FLAT_MEASURE = 2,
    ZVX_FLAT_LIST = 3,
};
/// Converts at base + *cursor and advances the cursor. List mode appends four words per
/// element (see the .cpp) to list, top level only. 0, or -1 for flat data that does not
/// hold together (read mode) or a failed allocation; the value is then unchanged as far
/// as the failing level goes.
int zvxDynConvertFull(const type_desc* type, void* value, unsigned char* base, int64_t* cursor, int mode,
                      TrList* list);
int zvxDynConvert(const type_desc* type, void* value, unsigned char* base, int64_t* cursor, int mode);
/// Read mode bounded by the limit (bytes from base that may be read).
int zvxDynConvertBounded(const type_desc* type, void* value, const unsigned char* base, int64_t* cursor,
                         int64_t limit);
/// The flat size of a value (measure mode from 0).
int64_t zvxDynFlatSize(const type_desc* type, const void* value);

// ---- associative arrays ----
/// The associative type whose keys are being compared; set before every search.
void zvxAssocSetCurrentType(const type_desc* type);
const type_desc* zvxAssocCurrentType();
using ZvxKeyCompare = int (*)(const void* a, const void* b);
/// The comparison of keys of this type (reads widths through the current type).
ZvxKeyCompare zvxAssocKeyCompare(const type_desc* keyType);
/// A new empty container for the associative type.
AssocContainer* zvxAssocCreate(const type_desc* type);
/// Frees entries, tree and container; *slot becomes NULL.
void zvxAssocDestroy(AssocContainer** slot);
/// Bytes of the key at a key address (string keys: text and NUL).
int32_t zvxAssocKeyLength(const AssocContainer* c, const void* key);
/// The element of the entry whose key is at key.
void* zvxAssocElement(const AssocContainer* c, void* key);
/// The deleted mark of the entry whose key is at key.
inline uint8_t* zvxAssocMark(void* key) { return static_cast<uint8_t*>(key) - 1; }
/// The entry with this key, made (mark clear, element zero) when missing and create is
/// set; the key address or NULL.
void* zvxAssocFindEntry(AssocContainer** slot, const type_desc* type, const void* key, int32_t keyLength,
                        int create);
/// Reads one entry from the flat form (limit: bytes that may be read); the bytes
/// consumed, or -1 for a key or element that overruns the limit.
int64_t zvxAssocReadEntry(AssocContainer** slot, const type_desc* type, const unsigned char* flat,
                          int deleted, int64_t limit);
void zvxAssocMarkAllDeleted(AssocContainer* c);
int32_t zvxAssocLiveCount(const AssocContainer* c);

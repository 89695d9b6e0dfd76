// Dynamic containers shared by the log writer and reader: the value representation of
// dynamic arrays, queues and multi-dimensional dynamic arrays, and the handles that
// stand for an integer or a multi-dimensional array inside a value slot.
//
// Every container record starts with a tag word; each call checks it and gives 0, NULL
// or nothing for a record of another tag or a NULL record. Storage goes through the
// container's allocator record (the default allocator when none is given). Sizes are
// computed in 64 bits: a request whose byte size does not fit 32 bits, or whose
// allocation fails, leaves the container as it was and reports failure (0 or NULL), so a
// reader replaying sizes from a file cannot make it overrun.
#pragma once

#include <cstddef>
#include <cstdint>

#include "types/type_desc.h"
#include "zvx/format/zvx_pools.h"

inline constexpr uint32_t ZVX_DYN_ARR_TAG = 0x100000;
inline constexpr uint32_t ZVX_DYN_MDA_TAG = 0x200000;
inline constexpr uint32_t ZVX_DYN_INT_HANDLE_TAG = 0x400000;
inline constexpr uint32_t ZVX_DYN_MDA_HANDLE_TAG = 0x800000;
/// Index vectors of the walk hold this many entries: the deepest array it visits.
inline constexpr int ZVX_DYN_MAX_DIMS = 17;

/// A dynamic array (also each level of a multi-dimensional array, whose elements are
/// ZvxDynArr records; a record with tag 0 is an unused slot).
struct ZvxDynArr {
    uint32_t tag;
    int32_t id;
    const type_desc* elemType;
    int32_t elemSize;
    int32_t length;  // elements in use
    void* data;
    uint32_t capacity;  // bytes allocated
    ZvxAllocator alloc;
    int32_t userWord;
};

/// A multi-dimensional dynamic array: dims levels of ZvxDynArr records, then the
/// innermost arrays of the element type.
struct ZvxDynMda {
    uint32_t tag;
    int32_t id;
    ZvxDynArr top;
    int32_t dims;
    const type_desc* elemType;
    int32_t elemSize;
    ZvxAllocator alloc;
};

/// A handle inside a value: an integer or a multi-dimensional array. All zero is empty.
struct ZvxDynHandle {
    uint32_t tag;
    int32_t id;
    union {
        int64_t value;
        ZvxDynMda* mda;
    } u;
};

// --- dynamic arrays ---
ZvxDynArr* zvxDynArrCreate(const type_desc* elemType, int32_t elemSize, const ZvxAllocator* alloc);
void zvxDynArrInit(ZvxDynArr* arr, const type_desc* elemType, int32_t elemSize, const ZvxAllocator* alloc);
void zvxDynArrDestroy(ZvxDynArr* arr);
void zvxDynArrRelease(ZvxDynArr* arr);
bool zvxDynIsArr(const void* record);
int32_t zvxDynArrLength(const ZvxDynArr* arr);
const type_desc* zvxDynArrElemType(const ZvxDynArr* arr);
int32_t zvxDynArrElemSize(const ZvxDynArr* arr);
const ZvxAllocator* zvxDynArrAllocator(const ZvxDynArr* arr);
int32_t zvxDynArrUserWord(const ZvxDynArr* arr);
/// length x element size (64-bit).
int64_t zvxDynArrByteSize(const ZvxDynArr* arr);
void zvxDynArrClear(ZvxDynArr* arr);
void zvxDynArrSetLength(ZvxDynArr* arr, int32_t length);
/// Room for n elements (keeping the contents when keep is set); the length becomes
/// max(length, n). 1, or 0 with the array unchanged.
int zvxDynArrGrow(ZvxDynArr* arr, int32_t n, int keep);
/// Grows to start + count keeping the contents and copies count elements in; count, or
/// 0 when nothing was written.
int32_t zvxDynArrWrite(ZvxDynArr* arr, int32_t start, const void* src, int32_t count);
/// Copies min(capacity, count, length - start) elements out; the number copied.
int32_t zvxDynArrCopyOut(void* dst, int32_t capacity, const ZvxDynArr* arr, int32_t start, int32_t count);
/// Copies the whole source when element type and size agree; the length, else 0.
int32_t zvxDynArrCopy(ZvxDynArr* dst, const ZvxDynArr* src);
/// Address of element index, growing the array; an unused record (tag 0) first becomes
/// an array of ZvxDynArr records when create is set (else NULL).
void* zvxDynArrSlot(ZvxDynArr* arr, int32_t index, int create);

// --- multi-dimensional arrays ---
ZvxDynMda* zvxDynMdaCreate(int32_t dims, const type_desc* elemType, int32_t elemSize,
                           const ZvxAllocator* alloc);
void zvxDynMdaDestroy(ZvxDynMda* mda);
int32_t zvxDynMdaReset(ZvxDynMda* mda, int32_t dims, const type_desc* elemType, int32_t elemSize);
bool zvxDynIsMda(const void* record);
int32_t zvxDynMdaNumDims(const ZvxDynMda* mda);
const type_desc* zvxDynMdaElemType(const ZvxDynMda* mda);
int32_t zvxDynMdaElemSize(const ZvxDynMda* mda);
const ZvxAllocator* zvxDynMdaAllocator(const ZvxDynMda* mda);
/// The innermost array at the index vector (dims indices), creating every level.
ZvxDynArr* zvxDynMdaArrayAt(ZvxDynMda* mda, int32_t dims, const int32_t* idx);
int32_t zvxDynMdaLengthAt(ZvxDynMda* mda, int32_t dims, const int32_t* idx);
int64_t zvxDynMdaByteSizeAt(ZvxDynMda* mda, int32_t dims, const int32_t* idx);
void zvxDynMdaClearAt(ZvxDynMda* mda, int32_t dims, const int32_t* idx);
void zvxDynMdaFreeAt(ZvxDynMda* mda, int32_t dims, const int32_t* idx);
int32_t zvxDynMdaWriteAt(ZvxDynMda* mda, int32_t dims, const int32_t* idx, int32_t start, const void* src,
                         int32_t count);
int32_t zvxDynMdaReadAt(void* dst, int32_t capacity, ZvxDynMda* mda, int32_t dims, const int32_t* idx,
                        int32_t start, int32_t count);
/// Walks depth levels along the partial index vector (creating them) and returns the
/// length of the array reached; 0 when a level is not an array.
int32_t zvxDynMdaLevelLength(ZvxDynMda* mda, int32_t depth, const int32_t* idx);
using ZvxDynMdaVisitor = void (*)(ZvxDynArr* arr, int32_t dims, const int32_t* idx, void* user);
/// Calls visit for every non-empty innermost array, indices increasing, depth first;
/// the number of calls.
int32_t zvxDynMdaForEach(ZvxDynMda* mda, ZvxDynMdaVisitor visit, void* user);
/// Replaces, in dst, each innermost array that is non-empty in src by a copy of it; the
/// number of arrays copied.
int32_t zvxDynMdaCopy(ZvxDynMda* dst, ZvxDynMda* src);

// --- handles ---
bool zvxDynIsIntHandle(const void* record);
void zvxDynIntHandleInit(ZvxDynHandle* h, int64_t value);
int64_t zvxDynIntHandleValue(const ZvxDynHandle* h);
bool zvxDynIsMdaHandle(const void* record);
void zvxDynMdaHandleInit(ZvxDynHandle* h, ZvxDynMda* mda);
ZvxDynMda* zvxDynMdaOfHandle(const ZvxDynHandle* h);
bool zvxDynHandleIsEmpty(const ZvxDynHandle* h);

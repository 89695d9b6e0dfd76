// Dynamic containers: growth with the allocator's 1.2 factor, the level walk of
// multi-dimensional arrays, their release and chunked copy, and the value handles.
#include "zvx/format/zvx_dyn.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Stores arrays and trees of arrays as tagged records whose data block comes from an allocator
// copied into the record. A multi-dimensional array is a tree: each level is a ZvxDynArr whose
// elements are ZvxDynArr records, and the records at the last level hold the real elements. Index
// calls go through walk and stepLevel, which create missing levels, and growth ends in
// zvxDynArrGrow, which may move a block and so makes earlier element and record pointers stale.
// Tag 0 marks an unused record, so fresh blocks must be zeroed before a level is read.
int32_t g_arrayIds = 0;
// Both counters are raised before use, so the first id is 1 and 0 stays free for an emptied
// record; handles draw from g_arrayIds too.
int32_t g_mdaIds = 0;

constexpr int32_t kLevelSize = static_cast<int32_t>(sizeof(ZvxDynArr));
constexpr size_t kCopyChunk = 1048576;

ZvxAllocator allocatorOf(const ZvxAllocator* a) { return a ? *a : *zvxDynDefaultAllocator(); }

bool isArr(const ZvxDynArr* a) { return a && a->tag == ZVX_DYN_ARR_TAG; }

bool isMda(const ZvxDynMda* m) { return m && m->tag == ZVX_DYN_MDA_TAG; }

void initArr(ZvxDynArr* arr, const type_desc* type, int32_t size, const ZvxAllocator& alloc)
{
    // The old data pointer is wiped, not freed, so a record that owns a block must be released
    // first.
    std::memset(arr, 0, sizeof(*arr));
    arr->tag = ZVX_DYN_ARR_TAG;
    arr->id = ++g_arrayIds;
    arr->elemType = type;
    arr->elemSize = type ? type->size : size;
    arr->alloc = alloc;
}

// An unused record becomes an array of level records.
void initLevel(ZvxDynArr* arr, const ZvxAllocator& alloc) { initArr(arr, nullptr, kLevelSize, alloc); }

void freeData(ZvxDynArr* arr)
{
    if (arr->data && arr->alloc.free)
        arr->alloc.free(arr->data);
    arr->data = nullptr;
    arr->capacity = 0;
}

// Frees an array of depth d (d > 1: its elements are levels of depth d - 1).
void freeLevels(ZvxDynArr* arr, int32_t depth)
{
    if (!isArr(arr))
        return;
    // For dims = 2 the top is entered with depth 3, its rows with 2 and the innermost arrays with
    // 1, whose elements are plain data and not followed. Children go first because their records
    // live inside this block.
    if (depth > 1 && arr->data) {
        auto* elems = static_cast<ZvxDynArr*>(arr->data);
        for (int32_t i = 0; i < arr->length; ++i)
            freeLevels(&elems[i], depth - 1);
    }
    freeData(arr);
    arr->length = 0;
    arr->elemType = nullptr;
    arr->elemSize = 0;
    arr->tag = 0;
    arr->id = 0;
}

// Makes sure rec is an array of levels and holds index; the element record, or NULL.
ZvxDynArr* stepLevel(ZvxDynArr* rec, int32_t index, const ZvxAllocator& alloc)
{
    // INT32_MAX is refused because index + 1 below would overflow.
    if (index < 0 || index == INT32_MAX)
        return nullptr;
    if (rec->tag == 0)
        initLevel(rec, alloc);
    else if (!isArr(rec))
        return nullptr;
    if (index >= rec->length && !zvxDynArrGrow(rec, index + 1, 1))
        return nullptr;
    return static_cast<ZvxDynArr*>(rec->data) + index;
}

// The record reached after depth steps along idx (levels created), or NULL.
ZvxDynArr* walk(ZvxDynMda* mda, int32_t depth, const int32_t* idx)
{
    ZvxDynArr* rec = &mda->top;
    for (int32_t i = 0; i < depth; ++i) {
        rec = stepLevel(rec, idx[i], mda->alloc);
        if (!rec)
            return nullptr;
    }
    return rec;
}

// Shared entry of the per-index calls. It ends in zvxDynMdaArrayAt, so even asking for a length
// creates an empty array at an index not used before.
ZvxDynArr* existingAt(ZvxDynMda* mda, int32_t dims, const int32_t* idx)
{
    if (!isMda(mda) || dims != mda->dims || (dims > 0 && !idx))
        return nullptr;
    return zvxDynMdaArrayAt(mda, dims, idx);
}

struct ForEachState {
    ZvxDynMdaVisitor visit;
    void* user;
    int32_t dims;
    // One index vector serves the whole walk and is overwritten as it goes on, so a visitor must
    // copy indices it wants to keep.
    int32_t idx[ZVX_DYN_MAX_DIMS];
    int32_t calls;
};

void forEachLevel(ZvxDynArr* rec, int32_t depth, ForEachState& st)
{
    if (!isArr(rec))
        return;
    if (depth == st.dims) {
        if (rec->length > 0) {
            st.visit(rec, st.dims, st.idx, st.user);
            ++st.calls;
        }
        return;
    }
    // This pointer is held across the visits, so a visitor must not grow a level of the array
    // being walked.
    auto* elems = static_cast<ZvxDynArr*>(rec->data);
    for (int32_t i = 0; i < rec->length; ++i) {
        st.idx[depth] = i;
        forEachLevel(&elems[i], depth + 1, st);
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Dynamic arrays
// ---------------------------------------------------------------------------------------
ZvxDynArr* zvxDynArrCreate(const type_desc* elemType, int32_t elemSize, const ZvxAllocator* alloc)
{
    ZvxAllocator a = allocatorOf(alloc);
    if (!a.alloc)
        return nullptr;
    auto* arr = static_cast<ZvxDynArr*>(a.alloc(sizeof(ZvxDynArr)));
    if (!arr)
        return nullptr;
    initArr(arr, elemType, elemSize, a);
    return arr;
}

void zvxDynArrInit(ZvxDynArr* arr, const type_desc* elemType, int32_t elemSize, const ZvxAllocator* alloc)
{
    if (arr)
        initArr(arr, elemType, elemSize, allocatorOf(alloc));
}

// Meant for records from zvxDynArrCreate, since the record itself goes back to the allocator; an
// embedded one is emptied with zvxDynArrRelease. Elements that are arrays themselves are not
// followed.
void zvxDynArrDestroy(ZvxDynArr* arr)
{
    if (!isArr(arr))
        return;
    freeData(arr);
    arr->tag = 0;
    arr->id = 0;
    if (arr->alloc.free)
        arr->alloc.free(arr);
}

// Keeps the tag, id and allocator, so the record still passes as an array, but with element size 0
// until zvxDynArrInit gives it a shape again.
void zvxDynArrRelease(ZvxDynArr* arr)
{
    if (!isArr(arr))
        return;
    freeData(arr);
    arr->elemType = nullptr;
    arr->elemSize = 0;
    arr->length = 0;
}

bool zvxDynIsArr(const void* record)
{
    return record && *static_cast<const uint32_t*>(record) == ZVX_DYN_ARR_TAG;
}

int32_t zvxDynArrLength(const ZvxDynArr* arr) { return isArr(arr) ? arr->length : 0; }

const type_desc* zvxDynArrElemType(const ZvxDynArr* arr) { return isArr(arr) ? arr->elemType : nullptr; }

int32_t zvxDynArrElemSize(const ZvxDynArr* arr) { return isArr(arr) ? arr->elemSize : 0; }

const ZvxAllocator* zvxDynArrAllocator(const ZvxDynArr* arr) { return isArr(arr) ? &arr->alloc : nullptr; }

int32_t zvxDynArrUserWord(const ZvxDynArr* arr) { return isArr(arr) ? arr->userWord : 0; }

int64_t zvxDynArrByteSize(const ZvxDynArr* arr)
{
    // Widened before multiplying: 600000 elements of 4096 bytes are 2457600000, which is beyond
    // int32_t but within the 32-bit capacity.
    return isArr(arr) ? int64_t{arr->length} * arr->elemSize : 0;
}

void zvxDynArrClear(ZvxDynArr* arr)
{
    if (isArr(arr))
        arr->length = 0;
}

void zvxDynArrSetLength(ZvxDynArr* arr, int32_t length)
{
    // Never allocates: a length whose bytes exceed the capacity is silently ignored. Raising it
    // exposes whatever bytes the block holds.
    if (isArr(arr) && length >= 0 && int64_t{length} * arr->elemSize <= arr->capacity)
        arr->length = length;
}

// Builds the new block completely before letting go of the old one, which is how a failed
// allocation leaves the array untouched. Only a new block is cleared; a grow within the capacity
// changes nothing but the length.
int zvxDynArrGrow(ZvxDynArr* arr, int32_t n, int keep)
{
    if (!isArr(arr) || n < 0 || arr->elemSize < 0)
        return 0;
    const uint64_t needed = uint64_t{static_cast<uint32_t>(arr->elemSize)} * static_cast<uint32_t>(n);
    if (needed > UINT32_MAX)
        return 0;
    if (needed > arr->capacity || !arr->data) {
        uint64_t cap = needed;
        // The first block is exact and later ones get spare room. With 4-byte elements, 10 need 40
        // bytes and get 40; an 11th needs 44 and gets 52, so 12 and 13 fit without another move.
        if (arr->alloc.grow && arr->capacity != 0)
            cap = static_cast<uint64_t>(static_cast<double>(needed) * 1.2);
        // Near the 32-bit limit the spare room is dropped rather than the request.
        if (cap > UINT32_MAX)
            cap = needed;
        if (cap == 0)
            cap = 1;
        if (!arr->alloc.alloc)
            return 0;
        auto* fresh = static_cast<unsigned char*>(arr->alloc.alloc(static_cast<size_t>(cap)));
        if (!fresh)
            return 0;
        size_t kept = 0;
        if (keep && arr->data && arr->length > 0) {
            kept = std::min<size_t>(static_cast<size_t>(arr->length) * static_cast<size_t>(arr->elemSize),
                                    static_cast<size_t>(cap));
            std::memcpy(fresh, arr->data, kept);
        }
        // Unused level records must read as tag 0; element bytes are cleared as well, so
        // no uninitialised memory ever reaches a log file.
        std::memset(fresh + kept, 0, static_cast<size_t>(cap) - kept);
        freeData(arr);
        arr->data = fresh;
        arr->capacity = static_cast<uint32_t>(cap);
    }
    if (n > arr->length)
        arr->length = n;
    return 1;
}

// src must not point into the array's own block, which the grow may free before the copy. A start
// past the length is allowed and leaves a gap of elements not written here.
int32_t zvxDynArrWrite(ZvxDynArr* arr, int32_t start, const void* src, int32_t count)
{
    if (!isArr(arr) || count <= 0 || start < 0 || !src)
        return 0;
    if (int64_t{start} + count > INT32_MAX)
        return 0;
    if (!zvxDynArrGrow(arr, start + count, 1))
        return 0;
    std::memcpy(static_cast<unsigned char*>(arr->data) + size_t(start) * size_t(arr->elemSize), src,
                size_t(count) * size_t(arr->elemSize));
    return count;
}

int32_t zvxDynArrCopyOut(void* dst, int32_t capacity, const ZvxDynArr* arr, int32_t start, int32_t count)
{
    if (!isArr(arr) || !dst || start < 0 || start > arr->length)
        return 0;
    // With capacity 8, count 10, length 12 and start 7 this is min(8, 10, 5) = 5; a start equal to
    // the length gives 0.
    int32_t n = std::min({capacity, count, arr->length - start});
    if (n <= 0)
        return 0;
    std::memcpy(dst, static_cast<const unsigned char*>(arr->data) + size_t(start) * size_t(arr->elemSize),
                size_t(n) * size_t(arr->elemSize));
    return n;
}

// Zero is also the result of copying an empty source, so it does not tell failure from success.
int32_t zvxDynArrCopy(ZvxDynArr* dst, const ZvxDynArr* src)
{
    if (!isArr(dst) || !isArr(src) || dst->elemType != src->elemType || dst->elemSize != src->elemSize)
        return 0;
    if (!zvxDynArrGrow(dst, src->length, 0))
        return 0;
    // The grow leaves max(old, new): a destination of 9 taking 4 elements would stay at 9 without
    // this.
    dst->length = src->length;
    if (src->length > 0)
        std::memcpy(dst->data, src->data, size_t(src->length) * size_t(src->elemSize));
    return src->length;
}

// create matters just for an unused record; an existing array grows to reach index either way. The
// address holds until the next grow that moves the block.
void* zvxDynArrSlot(ZvxDynArr* arr, int32_t index, int create)
{
    if (!arr || index < 0 || index == INT32_MAX)
        return nullptr;
    if (arr->tag == 0) {
        if (!create)
            return nullptr;
        initLevel(arr, *zvxDynDefaultAllocator());
    }
    if (!isArr(arr))
        return nullptr;
    if (index >= arr->length && !zvxDynArrGrow(arr, index + 1, 1))
        return nullptr;
    return static_cast<unsigned char*>(arr->data) + size_t(index) * size_t(arr->elemSize);
}

// ---------------------------------------------------------------------------------------
// Multi-dimensional arrays
// ---------------------------------------------------------------------------------------
ZvxDynMda* zvxDynMdaCreate(int32_t dims, const type_desc* elemType, int32_t elemSize,
                           const ZvxAllocator* alloc)
{
    ZvxAllocator a = allocatorOf(alloc);
    if (!a.alloc || dims < 0)
        return nullptr;
    auto* mda = static_cast<ZvxDynMda*>(a.alloc(sizeof(ZvxDynMda)));
    if (!mda)
        return nullptr;
    std::memset(mda, 0, sizeof(*mda));
    mda->tag = ZVX_DYN_MDA_TAG;
    mda->id = ++g_mdaIds;
    mda->dims = dims;
    mda->elemType = elemType;
    mda->elemSize = elemType ? elemType->size : elemSize;
    mda->alloc = a;
    // With dims = 0 there are no levels and top is the element array itself.
    if (dims > 0)
        initLevel(&mda->top, a);
    else
        initArr(&mda->top, elemType, elemSize, a);
    return mda;
}

void zvxDynMdaDestroy(ZvxDynMda* mda)
{
    if (!isMda(mda))
        return;
    freeLevels(&mda->top, mda->dims + 1);
    mda->tag = 0;
    mda->id = 0;
    if (mda->alloc.free)
        mda->alloc.free(mda);
}

// Drops the contents and reshapes in place, keeping id and allocator. The result is the new
// element size, so 0 can mean a refused call or a zero-sized element.
int32_t zvxDynMdaReset(ZvxDynMda* mda, int32_t dims, const type_desc* elemType, int32_t elemSize)
{
    if (!isMda(mda) || dims < 0)
        return 0;
    freeLevels(&mda->top, mda->dims + 1);
    mda->dims = dims;
    mda->elemType = elemType;
    mda->elemSize = elemType ? elemType->size : elemSize;
    if (dims > 0)
        initLevel(&mda->top, mda->alloc);
    else
        initArr(&mda->top, elemType, elemSize, mda->alloc);
    return mda->elemSize;
}

bool zvxDynIsMda(const void* record)
{
    return record && *static_cast<const uint32_t*>(record) == ZVX_DYN_MDA_TAG;
}

int32_t zvxDynMdaNumDims(const ZvxDynMda* mda) { return isMda(mda) ? mda->dims : 0; }

const type_desc* zvxDynMdaElemType(const ZvxDynMda* mda) { return isMda(mda) ? mda->elemType : nullptr; }

int32_t zvxDynMdaElemSize(const ZvxDynMda* mda) { return isMda(mda) ? mda->elemSize : 0; }

const ZvxAllocator* zvxDynMdaAllocator(const ZvxDynMda* mda) { return isMda(mda) ? &mda->alloc : nullptr; }

ZvxDynArr* zvxDynMdaArrayAt(ZvxDynMda* mda, int32_t dims, const int32_t* idx)
{
    if (!isMda(mda) || dims != mda->dims || (dims > 0 && !idx))
        return nullptr;
    ZvxDynArr* rec = walk(mda, dims, idx);
    if (!rec)
        return nullptr;
    // walk leaves an innermost record at tag 0 on its first use; here it gets the element shape
    // rather than the level shape.
    if (rec->tag == 0)
        initArr(rec, mda->elemType, mda->elemSize, mda->alloc);
    return isArr(rec) ? rec : nullptr;
}

int32_t zvxDynMdaLengthAt(ZvxDynMda* mda, int32_t dims, const int32_t* idx)
{
    ZvxDynArr* a = existingAt(mda, dims, idx);
    return a ? a->length : 0;
}

int64_t zvxDynMdaByteSizeAt(ZvxDynMda* mda, int32_t dims, const int32_t* idx)
{
    ZvxDynArr* a = existingAt(mda, dims, idx);
    return a ? zvxDynArrByteSize(a) : 0;
}

void zvxDynMdaClearAt(ZvxDynMda* mda, int32_t dims, const int32_t* idx)
{
    if (ZvxDynArr* a = existingAt(mda, dims, idx))
        a->length = 0;
}

// Unlike a clear, this returns the block. The tag stays, so zvxDynMdaArrayAt will not shape the
// record again; zvxDynMdaWriteAt and copyOne restore the type and size.
void zvxDynMdaFreeAt(ZvxDynMda* mda, int32_t dims, const int32_t* idx)
{
    if (ZvxDynArr* a = existingAt(mda, dims, idx)) {
        freeData(a);
        a->elemType = nullptr;
        a->elemSize = 0;
        a->length = 0;
    }
}

int32_t zvxDynMdaWriteAt(ZvxDynMda* mda, int32_t dims, const int32_t* idx, int32_t start, const void* src,
                         int32_t count)
{
    ZvxDynArr* a = existingAt(mda, dims, idx);
    if (a && a->elemSize == 0 && a->elemType == nullptr) {
        // An array emptied by zvxDynMdaFreeAt takes the element shape back.
        a->elemType = mda->elemType;
        a->elemSize = mda->elemSize;
    }
    return a ? zvxDynArrWrite(a, start, src, count) : 0;
}

int32_t zvxDynMdaReadAt(void* dst, int32_t capacity, ZvxDynMda* mda, int32_t dims, const int32_t* idx,
                        int32_t start, int32_t count)
{
    ZvxDynArr* a = existingAt(mda, dims, idx);
    return a ? zvxDynArrCopyOut(dst, capacity, a, start, count) : 0;
}

int32_t zvxDynMdaLevelLength(ZvxDynMda* mda, int32_t depth, const int32_t* idx)
{
    if (!isMda(mda) || depth < 0 || depth > mda->dims || (depth > 0 && !idx))
        return 0;
    ZvxDynArr* rec = walk(mda, depth, idx);
    return isArr(rec) ? rec->length : 0;
}

int32_t zvxDynMdaForEach(ZvxDynMda* mda, ZvxDynMdaVisitor visit, void* user)
{
    // Deeper arrays are refused since ForEachState::idx has a fixed number of entries.
    if (!isMda(mda) || !visit || mda->dims > ZVX_DYN_MAX_DIMS)
        return 0;
    ForEachState st{};
    st.visit = visit;
    st.user = user;
    st.dims = mda->dims;
    forEachLevel(&mda->top, 0, st);
    return st.calls;
}

namespace {

struct CopyState {
    ZvxDynMda* dst;
    std::vector<unsigned char>* bounce;
    int32_t copied;
};

void copyOne(ZvxDynArr* src, int32_t dims, const int32_t* idx, void* user)
{
    auto* st = static_cast<CopyState*>(user);
    ZvxDynArr* d = zvxDynMdaArrayAt(st->dst, dims, idx);
    if (!d || src->elemSize <= 0)
        return;
    // Emptied before the size check, so a destination of another element size ends up empty and
    // uncounted.
    d->length = 0;
    if (d->elemSize == 0 && d->elemType == nullptr) {
        d->elemType = st->dst->elemType;
        d->elemSize = st->dst->elemSize;
    }
    if (d->elemSize != src->elemSize)
        return;
    // Elements of 24 bytes go 43690 at a time; an element larger than the chunk makes the quotient
    // 0, and max turns it into 1 so the loop advances.
    const int32_t per = std::max<int32_t>(1, static_cast<int32_t>(kCopyChunk / size_t(src->elemSize)));
    st->bounce->resize(size_t(per) * size_t(src->elemSize));
    for (int32_t at = 0; at < src->length;) {
        int32_t n = zvxDynArrCopyOut(st->bounce->data(), per, src, at, src->length - at);
        // A failure midway keeps the chunks already written but leaves the array out of the count.
        if (n <= 0 || zvxDynArrWrite(d, at, st->bounce->data(), n) != n)
            return;
        at += n;
    }
    ++st->copied;
}

}  // namespace

int32_t zvxDynMdaCopy(ZvxDynMda* dst, ZvxDynMda* src)
{
    if (!isMda(dst) || !isMda(src) || dst->dims != src->dims)
        return 0;
    std::vector<unsigned char> bounce;
    CopyState st{dst, &bounce, 0};
    zvxDynMdaForEach(src, copyOne, &st);
    return st.copied;
}

// ---------------------------------------------------------------------------------------
// Handles
// ---------------------------------------------------------------------------------------
bool zvxDynIsIntHandle(const void* record)
{
    return record && *static_cast<const uint32_t*>(record) == ZVX_DYN_INT_HANDLE_TAG;
}

void zvxDynIntHandleInit(ZvxDynHandle* h, int64_t value)
{
    if (!h)
        return;
    h->tag = ZVX_DYN_INT_HANDLE_TAG;
    h->id = ++g_arrayIds;
    h->u.value = value;
}

int64_t zvxDynIntHandleValue(const ZvxDynHandle* h) { return zvxDynIsIntHandle(h) ? h->u.value : 0; }

bool zvxDynIsMdaHandle(const void* record)
{
    return record && *static_cast<const uint32_t*>(record) == ZVX_DYN_MDA_HANDLE_TAG;
}

// Stores the pointer without taking ownership: no handle call destroys the array, which must
// outlive the handle's use.
void zvxDynMdaHandleInit(ZvxDynHandle* h, ZvxDynMda* mda)
{
    if (!h)
        return;
    h->tag = ZVX_DYN_MDA_HANDLE_TAG;
    h->id = ++g_arrayIds;
    h->u.mda = mda;
}

ZvxDynMda* zvxDynMdaOfHandle(const ZvxDynHandle* h) { return zvxDynIsMdaHandle(h) ? h->u.mda : nullptr; }

// An integer handle holding 0 is not empty, because its tag is set; a NULL handle gives false as
// well.
bool zvxDynHandleIsEmpty(const ZvxDynHandle* h) { return h && h->tag == 0 && h->id == 0 && h->u.value == 0; }

// The dynamic-value buffer and the buffers nested in it.
#include <cstring>

#include "zvx/format/zvx_pools.h"
#include "zvx/reader/zvx_dynval.h"

namespace {

// Manages a growable byte block whose bytes may themselves be an array of further buffer records,
// one level for each nested dimension. Growth goes through zvxDynResize, which uses the allocator
// named in the buffer, and the assigning and writing functions are built on it. The plain
// functions treat the content as bytes, so copying nested records that way leaves two owners of
// one block; the deep variants follow with freshenSubBuffers to separate them. A zero-filled
// record is a valid empty buffer, which the nested levels rely on.
constexpr int kMaxLevels = 16;
constexpr int64_t kSubSize = static_cast<int64_t>(sizeof(ZvxDynBuffer));

const char kEmpty[1] = {0};

// Fills in the default allocator on first use, so that records made by zeroing memory work without
// zvxDynInit.
const ZvxAllocator* allocatorOf(ZvxDynBuffer* buf)
{
    if (!buf->allocator)
        buf->allocator = zvxDynDefaultAllocator();
    return buf->allocator;
}

// A packed dimension of the C-type family anywhere along the array levels.
bool hasCDims(const type_desc* t)
{
    for (int depth = 0; t && depth < 64; ++depth) {
        if (td_is_c_dynamic(t))
            return true;
        if (t->kind != TD_ARRAY && t->kind != TD_QUEUE)
            return false;
        t = t->u.elem;
    }
    return false;
}

const type_desc* below(const type_desc* t)
{
    return t && (t->kind == TD_ARRAY || t->kind == TD_QUEUE) ? t->u.elem : nullptr;
}

// Views the block as an array of buffer records. Bytes after the last whole record are not
// counted.
ZvxDynBuffer* subBuffers(ZvxDynBuffer* buf, int64_t* count)
{
    *count = buf && buf->data ? buf->length / kSubSize : 0;
    return buf ? static_cast<ZvxDynBuffer*>(buf->data) : nullptr;
}

// Gives each of the sub-buffers from `first` on a fresh copy of the block it names, so
// that dst no longer shares blocks with the source it was copied from.
int freshenSubBuffers(const type_desc* type, ZvxDynBuffer* dst, int64_t first)
{
    int64_t count = 0;
    ZvxDynBuffer* subs = subBuffers(dst, &count);
    int rc = 0;
    for (int64_t i = first; i < count; ++i) {
        // The record still names the source's block, so it is replaced without freeing that block.
        const ZvxDynBuffer source = subs[i];
        ZvxDynBuffer fresh{};
        zvxDynInit(&fresh, 0, dst->allocator);
        if (source.data && source.length > 0) {
            if (zvxDynAssignDeep(below(type), &fresh, &source))
                rc = 1;
        }
        subs[i] = fresh;
    }
    return rc;
}

// Goes down to the given depth and returns the number of calls made. The index array is shared by
// the whole walk, so a callback that needs the path later must copy it.
int32_t visitLevel(ZvxDynBuffer* buf, int32_t level, int32_t depth, int32_t* idx, ZvxDynVisit visit,
                   void* user)
{
    if (level == depth) {
        visit(buf, depth, idx, user);
        return 1;
    }
    int64_t count = 0;
    ZvxDynBuffer* subs = subBuffers(buf, &count);
    int32_t calls = 0;
    for (int64_t i = 0; i < count; ++i) {
        idx[level] = static_cast<int32_t>(i);
        calls += visitLevel(&subs[i], level + 1, depth, idx, visit, user);
    }
    return calls;
}

}  // namespace

// Overwrites the record without freeing a block it may hold, so it is meant for fresh records. A
// length of 0 allocates nothing.
int zvxDynInit(ZvxDynBuffer* buf, int32_t length, const ZvxAllocator* allocator)
{
    if (!buf)
        return 1;
    buf->allocator = allocator ? allocator : zvxDynDefaultAllocator();
    buf->data = nullptr;
    buf->length = 0;
    buf->capacity = 0;
    return length != 0 ? zvxDynResize(buf, length, 0) : 0;
}

// Never shrinks the block. While the length fits the capacity, only the length changes and the
// bytes stay, even with keep 0. New bytes are not cleared; callers that need zeros set them.
int zvxDynResize(ZvxDynBuffer* buf, int32_t length, int keep)
{
    if (!buf || length < 0)
        return 1;
    if (length <= buf->capacity && buf->data) {
        buf->length = length;
        return 0;
    }
    const ZvxAllocator* a = allocatorOf(buf);
    // One byte beyond the length is reserved. A grown buffer of length 100 gets 101 * 6 / 5 = 121
    // bytes, while a first allocation gets exactly 101.
    int64_t capacity = int64_t{length} + 1;
    // Exact 1.2 with truncation, in 64 bits.
    if (a->grow && buf->capacity != 0)
        capacity = capacity * 6 / 5;
    if (capacity > INT32_MAX)
        capacity = INT32_MAX;
    // Reached at a length of INT32_MAX, where the spare byte no longer fits.
    if (capacity <= length)
        return 1;
    void* block = a->alloc ? a->alloc(static_cast<size_t>(capacity)) : nullptr;
    // A failed allocation (the borrowing allocator always fails) leaves the buffer as it
    // was rather than holding a null block with the new length.
    if (!block)
        return 1;
    void* old = buf->data;
    const int32_t oldLength = buf->length;
    if (keep && old && oldLength > 0)
        std::memcpy(block, old, static_cast<size_t>(oldLength < length ? oldLength : length));
    if (old && a->free)
        a->free(old);
    buf->data = block;
    buf->capacity = static_cast<int32_t>(capacity);
    buf->length = length;
    return 0;
}

// Borrows a block of the caller. Writes within size go into that block, and a block held before is
// not freed.
void zvxDynWrap(ZvxDynBuffer* buf, int32_t size, void* block)
{
    if (!buf)
        return;
    buf->data = block;
    buf->length = size;
    buf->capacity = size;
    buf->allocator = zvxDynNullAllocator();
}

int zvxDynAssign(ZvxDynBuffer* buf, const void* bytes, int32_t length)
{
    if (!buf)
        return 1;
    // Emptying keeps the block for reuse and zeroes its first byte, so that it reads as an empty
    // text.
    if (length <= 0) {
        if (buf->data && buf->capacity > 0) {
            buf->length = 0;
            static_cast<char*>(buf->data)[0] = 0;
        } else {
            buf->length = 0;
        }
        return 0;
    }
    if (length != buf->length || !buf->data) {
        if (zvxDynResize(buf, length, 0))
            return 1;
    }
    // With null bytes the buffer gets the length but its content is left unset. Passing the
    // buffer's own data is allowed and copies nothing.
    if (bytes && bytes != buf->data)
        std::memmove(buf->data, bytes, static_cast<size_t>(length));
    return 0;
}

ZvxDynBuffer* zvxDynCreate(int32_t length)
{
    auto* buf = static_cast<ZvxDynBuffer*>(zvxiMalloc(sizeof(ZvxDynBuffer), __FILE__, __LINE__));
    if (!buf)
        return nullptr;
    if (zvxDynInit(buf, length > 0 ? length : 0, nullptr)) {
        zvxiFree(buf, __FILE__, __LINE__);
        return nullptr;
    }
    return buf;
}

// Frees this block only; memory owned by elements inside it must be released first, as
// zvxDynReleaseValue does. The allocator stays set, so the buffer can be used again.
void zvxDynFree(ZvxDynBuffer* buf)
{
    if (!buf || buf->capacity == 0)
        return;
    const ZvxAllocator* a = allocatorOf(buf);
    if (buf->data && a->free)
        a->free(buf->data);
    buf->data = nullptr;
    buf->length = 0;
    buf->capacity = 0;
}

// Also frees the record itself, so it fits buffers from zvxDynCreate and not records embedded in a
// value.
void zvxDynDestroy(ZvxDynBuffer* buf)
{
    if (!buf)
        return;
    zvxDynFree(buf);
    zvxiFree(buf, __FILE__, __LINE__);
}

// Writing inside the current length does not shorten the buffer. At length 4, writing 2 bytes at
// offset 10 gives length 12 with bytes 4 to 9 zeroed.
int zvxDynWriteAt(ZvxDynBuffer* buf, const void* bytes, int32_t offset, int32_t length)
{
    if (!buf || offset < 0 || length < 0)
        return 1;
    const int64_t end = int64_t{offset} + length;
    if (end > INT32_MAX - 1)
        return 1;
    if (end > buf->length || !buf->data) {
        const int32_t old = buf->length;
        if (zvxDynResize(buf, static_cast<int32_t>(end), 1))
            return 1;
        // Bytes between the old end and the offset must not carry a previous block's
        // leftovers into a log.
        if (offset > old)
            std::memset(static_cast<char*>(buf->data) + old, 0, static_cast<size_t>(offset - old));
    }
    if (length > 0 && bytes)
        std::memmove(static_cast<char*>(buf->data) + offset, bytes, static_cast<size_t>(length));
    return 0;
}

int32_t zvxDynLength(const ZvxDynBuffer* buf) { return buf ? buf->length : 0; }

// Gives a readable one-byte empty text in place of null, so callers need no test.
const void* zvxDynData(const ZvxDynBuffer* buf)
{
    if (!buf || buf->length == 0 || !buf->data)
        return kEmpty;
    return buf->data;
}

// A nonzero differ forces the answer 0, and so does a null buffer. Nested records are compared as
// raw bytes, meaning by block address and not by content.
int zvxDynEqual(const ZvxDynBuffer* a, const ZvxDynBuffer* b, int differ)
{
    if (differ || !a || !b || a->length != b->length)
        return 0;
    if (a->length == 0)
        return 1;
    if (!a->data || !b->data)
        return 0;
    return std::memcmp(a->data, b->data, static_cast<size_t>(a->length)) == 0 ? 1 : 0;
}

int zvxDynDebugText(char* out, int max, const ZvxDynBuffer* buf)
{
    if (!out || max < 0)
        return 0;
    if (!buf) {
        static const char kNull[] = "null dyn value";
        const int n = static_cast<int>(sizeof kNull - 1) < max ? static_cast<int>(sizeof kNull - 1) : max;
        std::memcpy(out, kNull, static_cast<size_t>(n));
        return n;
    }
    int n = buf->length < max ? buf->length : max;
    if (n < 0 || !buf->data)
        n = 0;
    if (n)
        std::memcpy(out, buf->data, static_cast<size_t>(n));
    out[n] = '\n';
    return n + 1;
}

int zvxDynAssignDeep(const type_desc* type, ZvxDynBuffer* dst, const ZvxDynBuffer* src)
{
    if (!dst || !src)
        return 1;
    if (dst == src)
        return 0;
    if (zvxDynAssign(dst, src->data, src->length))
        return 1;
    return hasCDims(type) ? freshenSubBuffers(type, dst, 0) : 0;
}

int zvxDynAppendDeep(const type_desc* type, ZvxDynBuffer* dst, const ZvxDynBuffer* src, int32_t offset)
{
    if (!dst || !src || dst == src)
        return 1;
    if (zvxDynWriteAt(dst, src->data, offset, src->length))
        return 1;
    // Rounds the offset up to a whole record. An offset of exactly two records starts at record 2,
    // and one byte more starts at 3; earlier records already belong to dst and keep their blocks.
    return hasCDims(type) ? freshenSubBuffers(type, dst, (offset + kSubSize - 1) / kSubSize) : 0;
}

// Follows one index per level and stores the bytes in the buffer reached. With indices {2, 0} the
// outer buffer grows to at least 3 records, record 2 to at least 1, and that one takes the bytes.
// Levels grown before a failure stay grown.
int zvxDynAssignAt(ZvxDynBuffer* buf, const void* bytes, int32_t length, int32_t count,
                   const int32_t* indices)
{
    if (!buf || count < 0 || count > kMaxLevels || (count > 0 && !indices))
        return 1;
    ZvxDynBuffer* cur = buf;
    for (int32_t level = 0; level < count; ++level) {
        const int32_t i = indices[level];
        if (i < 0)
            return 1;
        const int64_t need = (int64_t{i} + 1) * kSubSize;
        if (need > INT32_MAX - 1)
            return 1;
        if (cur->length < need || !cur->data) {
            const int32_t old = cur->data ? cur->length : 0;
            if (zvxDynResize(cur, static_cast<int32_t>(need), 1))
                return 1;
            // The zeros turn the new records into empty buffers; without them the next level would
            // follow stray pointers.
            std::memset(static_cast<char*>(cur->data) + old, 0, static_cast<size_t>(need - old));
        }
        cur = static_cast<ZvxDynBuffer*>(cur->data) + i;
    }
    return zvxDynAssign(cur, bytes, length);
}

int32_t zvxDynForEachElement(ZvxDynBuffer* mda, int32_t depth, ZvxDynVisit visit, void* user)
{
    if (!mda || !visit || depth < 0 || depth > kMaxLevels)
        return 0;
    // With depth 0 the visitor is called once, for mda itself.
    int32_t idx[kMaxLevels + 1] = {};
    return visitLevel(mda, 0, depth, idx, visit, user);
}

// Dynamic values: memory sizes, deep copy and release, and the flat form.
//
// The flat form is big-endian. Reading first walks the flat bytes without touching
// memory (check pass), so that a record that does not hold together leaves the value
// unchanged; the read pass then checks every bound again, so it never overruns either.
#include <climits>
#include <cstring>
#include <vector>

#include "hdlvalue/svstring.h"
#include "hdlvalue/vreg.h"
#include "types/tr_list.h"
#include "zvx/format/zvx_dyn.h"
#include "zvx/format/zvx_pools.h"
#include "zvx/reader/zvx_dynval.h"
#include "zvx/reader/zvx_value_desc.h"

namespace {

// Walks a value along its type description and does one of several jobs with it. One recursive
// function, conv, serves writing, reading, measuring, listing and checking; the mode in Flat
// decides whether bytes move or only the cursor does, so that the modes agree on the layout.
// Copying and releasing have walks of their own, copyRec and releaseRec, which share the helpers
// that tell which types own memory. Arrays with keys are handed to the associative functions,
// which call back into the conversion here for keys and elements. That exchange depends on the
// shared current type kept in g_current.
constexpr int kMaxDepth = 64;
// Internal mode: walks the flat bytes only.
constexpr int kCheck = 4;

uint32_t getBe32(const unsigned char* p)
{
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

void putBe32(unsigned char* p, uint32_t v)
{
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
}

// Copies n bytes reversing their order (memory is little-endian, the flat form big).
void swapCopy(unsigned char* to, const unsigned char* from, int n)
{
    for (int i = 0; i < n; ++i)
        to[i] = from[n - 1 - i];
}

// Queues and dynamic arrays are held as a ZvxDynBuffer record, while other arrays lie inline in
// the value.
bool isBufferKind(const type_desc* t)
{
    return t && (t->kind == TD_QUEUE || (t->kind == TD_ARRAY && td_flag(t, TDF_DYNAMIC)));
}

bool isScalarKind(int k)
{
    return k == TD_SCALAR || k == TD_INTEGER || k == TD_PHYS || k == TD_FLOAT || k == TD_ACCESS ||
           k == TD_REAL;
}

bool isStringKind(const type_desc* t) { return t && (t->kind == TD_STRING || t->kind == TD_VINTERFACE); }

int32_t valueSize(const type_desc* t)
{
    // Negative sizes become 0, so that sums and loops over sizes cannot run backwards.
    const int32_t n = zvxTdValueSize(t);
    return n > 0 ? n : 0;
}

int64_t fixedCount(const type_desc* t)
{
    // Bounds 7 and 0 give 8 elements; a high bound below the low one gives an empty array.
    return t->high.i >= t->low.i ? int64_t{t->high.i} - t->low.i + 1 : 0;
}

// A C string is held in a dynamic buffer record of its own (its text block), but it has no
// flat form: it only ever takes a logged text.
bool isCString(const type_desc* t) { return t && t->kind == TD_C_STRING; }

// Tells whether a value holds memory that must be released and copied deeply. It looks through
// fixed arrays and records, since one string member makes the whole record an owner. The depth
// limit ends the walk on types that nest too far.
bool ownsMemory(const type_desc* t, int depth = 0)
{
    if (!t || depth > kMaxDepth)
        return false;
    if (isBufferKind(t) || t->kind == TD_ASSOC || isStringKind(t) || isCString(t))
        return true;
    if (t->kind == TD_ARRAY)
        return ownsMemory(t->u.elem, depth + 1);
    if (t->kind == TD_RECORD) {
        const uint32_t n = td_member_count(t);
        for (uint32_t m = 0; t->u.members && m < n; ++m)
            if (ownsMemory(t->u.members[m].type, depth + 1))
                return true;
    }
    return false;
}

// Wider than ownsMemory: an unsized vector points at bits it does not own, so it needs no release,
// yet its size in memory is that of its record and not of its bits.
bool containsDynamic(const type_desc* t, int depth = 0)
{
    if (!t || depth > kMaxDepth)
        return false;
    if (ownsMemory(t, depth) || t->kind == TD_UNSIZED_VECTOR)
        return true;
    if (t->kind == TD_ARRAY)
        return containsDynamic(t->u.elem, depth + 1);
    if (t->kind == TD_RECORD) {
        const uint32_t n = td_member_count(t);
        for (uint32_t m = 0; t->u.members && m < n; ++m)
            if (containsDynamic(t->u.members[m].type, depth + 1))
                return true;
    }
    return false;
}

void* memberAddress(const td_member& m, void* record)
{
    // A static member lives at the absolute address in aux, outside the record, so its offset is
    // not used.
    if ((m.flags & TD_MEMBER_STATIC) && m.aux)
        return reinterpret_cast<void*>(m.aux);
    return static_cast<char*>(record) + m.offset;
}

bool compactVector(const type_desc* t)
{
    if (t->kind == TD_VL_ENUM) {
        // An enum takes the storage form of its base type; without a base it is handled as words.
        auto* info = static_cast<const td_vl_enum_info*>(t->u.p);
        return info && info->base && vl_is_compact(info->base);
    }
    return vl_is_compact(t);
}

// The fewest flat bytes a value of the type takes; 1 at least where the form may be
// empty, so that a count from a file is always bounded by the bytes that remain.
int64_t minFlat(const type_desc* t, int depth = 0)
{
    if (!t || depth > kMaxDepth)
        return 0;
    const int k = t->kind;
    if (isScalarKind(k) || k == TD_REG || k == TD_BIT || k == TD_VL_ENUM)
        return valueSize(t);
    if (k == TD_EVENT)
        return 8;
    if (isBufferKind(t) || k == TD_ASSOC || isStringKind(t))
        return 4;
    if (k == TD_ARRAY) {
        const int64_t n = fixedCount(t);
        const int64_t e = minFlat(t->u.elem, depth + 1);
        // Saturates instead of overflowing, and a huge minimum then makes any nonzero count fail
        // in readCount.
        return n > 0 && e > INT64_MAX / n ? INT64_MAX : n * e;
    }
    if (k == TD_RECORD) {
        int64_t sum = 0;
        const uint32_t n = td_member_count(t);
        // A record of a 4-byte integer and a string needs at least 4 + 4 = 8 bytes, as an empty
        // string still has its length.
        for (uint32_t m = 0; t->u.members && m < n; ++m)
            sum += minFlat(t->u.members[m].type, depth + 1);
        return sum;
    }
    return 0;
}

// The state of one conversion. It is passed by const reference; the cursor travels separately
// because each step advances it.
struct Flat {
    unsigned char* base;
    // Counted from base and not from the cursor; the first offset that may not be touched.
    int64_t limit;
    int mode;
    // Takes four words per element in list mode, and is null in every other mode.
    TrList* list;
};

// One variable for all arrays, so any call that may handle a nested array can leave another type
// here.
const type_desc* g_current = nullptr;

bool room(const Flat& f, int64_t cursor, int64_t n)
{
    // Compares by subtraction, because cursor + n could overflow when the limit is INT64_MAX.
    return n >= 0 && cursor >= 0 && cursor <= f.limit && f.limit - cursor >= n;
}

void appendWord(TrList* list, uintptr_t word)
{
    if (list)
        trListAppend(list, reinterpret_cast<void*>(word), nullptr, __FILE__, __LINE__);
}

bool conv(const Flat& f, const type_desc* t, void* v, int64_t& cur, int depth);

int64_t measure(const type_desc* t, const void* v)
{
    // Measuring touches no flat bytes, which is why a null base and the const_cast are allowed.
    Flat m{nullptr, INT64_MAX, ZVX_FLAT_MEASURE, nullptr};
    int64_t c = 0;
    conv(m, t, const_cast<void*>(v), c, 0);
    return c;
}

// Handles a value of n bytes, reversed when swap is set and copied as it lies otherwise, as
// compact vectors need. In check mode only the bounds test and the cursor step take effect, so v
// may be null.
bool convScalarBytes(const Flat& f, void* v, int64_t& cur, int n, bool swap)
{
    if (f.mode != ZVX_FLAT_MEASURE && f.mode != ZVX_FLAT_LIST && !room(f, cur, n))
        return false;
    auto* mem = static_cast<unsigned char*>(v);
    if (f.mode == ZVX_FLAT_WRITE) {
        unsigned char* p = f.base + cur;
        if (n == 1 || !swap)
            std::memcpy(p, mem, static_cast<size_t>(n));
        else if (n == 2 || n == 4 || n == 8)
            swapCopy(p, mem, n);
        else
            std::memset(p, 0, static_cast<size_t>(n));
    } else if (f.mode == ZVX_FLAT_READ) {
        const unsigned char* p = f.base + cur;
        if (n == 1 || !swap)
            std::memcpy(mem, p, static_cast<size_t>(n));
        else if (n == 2 || n == 4 || n == 8)
            swapCopy(mem, p, n);
    }
    cur += n;
    return true;
}

// Swaps the bytes inside each 32-bit word and keeps the order of the words. A value of 6 bytes has
// bytes 0 to 3 reversed and bytes 4 and 5 copied as they are.
bool convWords(const Flat& f, void* v, int64_t& cur, int32_t n)
{
    if (f.mode != ZVX_FLAT_MEASURE && f.mode != ZVX_FLAT_LIST && !room(f, cur, n))
        return false;
    auto* mem = static_cast<unsigned char*>(v);
    if (f.mode == ZVX_FLAT_WRITE || f.mode == ZVX_FLAT_READ) {
        int32_t i = 0;
        for (; i + 4 <= n; i += 4) {
            if (f.mode == ZVX_FLAT_WRITE)
                swapCopy(f.base + cur + i, mem + i, 4);
            else
                swapCopy(mem + i, f.base + cur + i, 4);
        }
        if (i < n) {
            if (f.mode == ZVX_FLAT_WRITE)
                std::memcpy(f.base + cur + i, mem + i, static_cast<size_t>(n - i));
            else
                std::memcpy(mem + i, f.base + cur + i, static_cast<size_t>(n - i));
        }
    }
    cur += n;
    return true;
}

// Reads a 32-bit count and checks that count elements of at least `each` flat bytes fit
// in what remains.
bool readCount(const Flat& f, int64_t& cur, int64_t each, uint32_t* count)
{
    if (!room(f, cur, 4))
        return false;
    *count = getBe32(f.base + cur);
    cur += 4;
    if (each < 1)
        each = 1;
    const int64_t left = f.limit - cur;
    // Dividing avoids an overflow of count * each. With 100 bytes left and elements of at least 8,
    // a count of 12 passes and 13 fails before anything is allocated.
    return static_cast<int64_t>(*count) <= left / each;
}

// The flat form is a 32-bit count followed by the elements.
bool convBuffer(const Flat& f, const type_desc* t, ZvxDynBuffer* buf, int64_t& cur, int depth)
{
    const type_desc* elem = t->u.elem;
    const int64_t es = zvxDynMemSize(elem);
    if (es <= 0) {
        // Elements without size: the count only.
        if (f.mode == ZVX_FLAT_READ || f.mode == kCheck) {
            uint32_t n = 0;
            return readCount(f, cur, 1, &n);
        }
        if (f.mode == ZVX_FLAT_WRITE)
            putBe32(f.base + cur, 0);
        cur += 4;
        return true;
    }
    if (f.mode == kCheck) {
        uint32_t n = 0;
        if (!readCount(f, cur, minFlat(elem), &n))
            return false;
        // The size in memory needs its own bound, since an element can be larger in memory than in
        // its flat form.
        if (int64_t{n} * es > INT32_MAX - 1)
            return false;
        for (uint32_t i = 0; i < n; ++i)
            if (!conv(f, elem, nullptr, cur, depth + 1))
                return false;
        return true;
    }
    if (f.mode == ZVX_FLAT_READ) {
        uint32_t n = 0;
        if (!readCount(f, cur, minFlat(elem), &n))
            return false;
        const int64_t bytes = int64_t{n} * es;
        if (bytes > INT32_MAX - 1)
            return false;
        // Elements that own memory must be released before the block is reused; plain ones are
        // simply overwritten.
        const bool owns = ownsMemory(elem);
        if (owns)
            zvxDynReleaseValue(t, buf);
        if (zvxDynResize(buf, static_cast<int32_t>(bytes), 0))
            return false;
        // Strings, buffers and arrays inside the elements must start out empty, because reading
        // them first treats what is there as an existing value.
        if (bytes)
            std::memset(buf->data, 0, static_cast<size_t>(bytes));
        for (uint32_t i = 0; i < n; ++i)
            if (!conv(f, elem, static_cast<char*>(buf->data) + i * es, cur, depth + 1))
                return false;
        return true;
    }
    // A missing buffer counts as empty and is written as a count of 0.
    const int64_t n = buf && buf->data ? buf->length / es : 0;
    if (f.mode == ZVX_FLAT_WRITE)
        putBe32(f.base + cur, static_cast<uint32_t>(n));
    cur += 4;
    for (int64_t i = 0; i < n; ++i) {
        char* e = static_cast<char*>(buf->data) + i * es;
        // Only the elements of the outermost value are listed: two zero words in the place of a
        // key, then the flat size and the address of the element.
        if (f.mode == ZVX_FLAT_LIST && depth == 0) {
            appendWord(f.list, 0);
            appendWord(f.list, 0);
            appendWord(f.list, static_cast<uintptr_t>(measure(elem, e)));
            appendWord(f.list, reinterpret_cast<uintptr_t>(e));
        }
        if (!conv(f, elem, e, cur, depth + 1))
            return false;
    }
    return true;
}

// "abc" takes 7 bytes: the length 00 00 00 03 and then the three characters, without a NUL.
bool convStringBytes(const Flat& f, const char* text, int32_t n, int64_t& cur)
{
    if (f.mode == ZVX_FLAT_WRITE) {
        putBe32(f.base + cur, static_cast<uint32_t>(n));
        if (n)
            std::memcpy(f.base + cur + 4, text, static_cast<size_t>(n));
    }
    cur += 4 + int64_t{n};
    return true;
}

// A flat string: its length and text after checking the bounds.
bool readString(const Flat& f, int64_t& cur, const char** text, int32_t* n)
{
    if (!room(f, cur, 4))
        return false;
    const uint32_t len = getBe32(f.base + cur);
    if (len > INT32_MAX - 16 || !room(f, cur + 4, len))
        return false;
    *text = reinterpret_cast<const char*>(f.base + cur + 4);
    *n = static_cast<int32_t>(len);
    cur += 4 + int64_t{len};
    return true;
}

// The flat form is a count of live entries followed by key and element pairs. Text keys are stored
// as plain characters in the entry and not as an SvString, so they bypass conv.
bool convAssoc(const Flat& f, const type_desc* t, AssocContainer** slot, int64_t& cur, int depth)
{
    const type_desc* key = zvxDynKeyType(t);
    const type_desc* elem = zvxDynElemType(t);
    if (f.mode == kCheck) {
        uint32_t n = 0;
        const int64_t each = (isStringKind(key) ? 4 : minFlat(key)) + minFlat(elem);
        if (!readCount(f, cur, each, &n))
            return false;
        for (uint32_t i = 0; i < n; ++i) {
            if (isStringKind(key)) {
                const char* text;
                int32_t len;
                if (!readString(f, cur, &text, &len))
                    return false;
            } else if (!conv(f, key, nullptr, cur, depth + 1)) {
                return false;
            }
            if (!conv(f, elem, nullptr, cur, depth + 1))
                return false;
        }
        return true;
    }
    if (f.mode == ZVX_FLAT_READ) {
        uint32_t n = 0;
        const int64_t each = (isStringKind(key) ? 4 : minFlat(key)) + minFlat(elem);
        if (!readCount(f, cur, each, &n))
            return false;
        for (uint32_t i = 0; i < n; ++i) {
            // Each entry gets only the bytes that remain and reports how many it used. It is added
            // or overwritten by its key.
            const int64_t used = zvxAssocReadEntry(slot, t, f.base + cur, 0, f.limit - cur);
            if (used < 0)
                return false;
            cur += used;
        }
        return true;
    }
    AssocContainer* c = *slot;
    // Entries marked deleted are left out of the count and skipped in the loop below; the two must
    // agree, or a reader would lose its place.
    const int32_t live = zvxAssocLiveCount(c);
    if (f.mode == ZVX_FLAT_WRITE)
        putBe32(f.base + cur, static_cast<uint32_t>(live));
    cur += 4;
    if (!c || !c->backend)
        return true;
    zvxAssocSetCurrentType(t);
    TRBiter it;
    TRBiterInit(&it, static_cast<TRBtree*>(c->backend));
    int64_t position = 0;
    while (void* k = TRBiterNext(&it)) {
        if (*zvxAssocMark(k))
            continue;
        void* e = zvxAssocElement(c, k);
        if (f.mode == ZVX_FLAT_LIST && depth == 0) {
            const bool str = isStringKind(key);
            // For a text key the listed length leaves out the NUL; other keys list their flat
            // size.
            appendWord(f.list, str ? std::strlen(static_cast<const char*>(k))
                                   : static_cast<uintptr_t>(measure(key, k)));
            appendWord(f.list, reinterpret_cast<uintptr_t>(k));
            appendWord(f.list, static_cast<uintptr_t>(measure(elem, e)));
            appendWord(f.list, reinterpret_cast<uintptr_t>(e));
        }
        if (isStringKind(key)) {
            const char* text = static_cast<const char*>(k);
            convStringBytes(f, text, static_cast<int32_t>(std::strlen(text)), cur);
        } else if (!conv(f, key, k, cur, depth + 1)) {
            return false;
        }
        if (!conv(f, elem, e, cur, depth + 1))
            return false;
        ++position;
    }
    return true;
}

bool convString(const Flat& f, SvString* s, int64_t& cur)
{
    // Checking has no string object, so s is touched only when reading.
    if (f.mode == kCheck || f.mode == ZVX_FLAT_READ) {
        const char* text;
        int32_t n;
        if (!readString(f, cur, &text, &n))
            return false;
        if (f.mode == ZVX_FLAT_READ)
            svstring_assign_bytes(s, text, n);
        return true;
    }
    const int32_t n = svstring_length(s);
    return convStringBytes(f, n ? svstring_chars(*s) : "", n, cur);
}

// The flat bytes carry no width, so the value in memory must already have its width and bits set
// when it is read.
bool convUnsized(const Flat& f, const type_desc* t, void* v, int64_t& cur, int depth)
{
    if (f.mode == kCheck || !v)
        return true;  // the width lives in memory only
    auto* u = static_cast<vl_unsized*>(v);
    if (!u->bits || u->width == 0 || u->width > INT32_MAX)
        return true;
    // A temporary vector type of the actual width lets the ordinary vector code do the conversion.
    type_desc vec{};
    td_init_vector_n(&vec, t, static_cast<int32_t>(u->width));
    return conv(f, &vec, const_cast<uint32_t*>(u->bits), cur, depth + 1);
}

// Dispatches on the kind and returns false only when flat bytes run out or a nested step fails. A
// null type, a kind without a flat form and nesting beyond kMaxDepth succeed and take no bytes. In
// check mode v is null all the way down.
bool conv(const Flat& f, const type_desc* t, void* v, int64_t& cur, int depth)
{
    if (!t || depth > kMaxDepth)
        return true;
    const int k = t->kind;
    if (isScalarKind(k))
        return convScalarBytes(f, v, cur, valueSize(t), true);
    if (k == TD_REG || k == TD_BIT || k == TD_VL_ENUM) {
        const int32_t n = valueSize(t);
        return compactVector(t) ? convScalarBytes(f, v, cur, n, false) : convWords(f, v, cur, n);
    }
    if (k == TD_EVENT) {
        // An event takes 8 bytes that carry nothing: zeros when written, skipped when read, with
        // the value left as it was.
        if ((f.mode == ZVX_FLAT_READ || f.mode == kCheck) && !room(f, cur, 8))
            return false;
        if (f.mode == ZVX_FLAT_WRITE)
            std::memset(f.base + cur, 0, 8);
        cur += 8;
        return true;
    }
    if (isBufferKind(t))
        return convBuffer(f, t, static_cast<ZvxDynBuffer*>(v), cur, depth);
    if (k == TD_ARRAY) {
        const int64_t n = fixedCount(t);
        const int64_t es = zvxDynMemSize(t->u.elem);
        // Dropping the list keeps fixed arrays and records from adding words for the buffers
        // nested in them.
        Flat inner = f;
        inner.list = nullptr;
        for (int64_t i = 0; i < n; ++i)
            if (!conv(inner, t->u.elem, v ? static_cast<char*>(v) + i * es : nullptr, cur, depth + 1))
                return false;
        return true;
    }
    if (k == TD_RECORD) {
        const uint32_t n = td_member_count(t);
        Flat inner = f;
        inner.list = nullptr;
        for (uint32_t m = 0; t->u.members && m < n; ++m) {
            const td_member& mem = t->u.members[m];
            // Static members are converted here through their own address, whereas copying and
            // releasing leave them out.
            if (!conv(inner, mem.type, v ? memberAddress(mem, v) : nullptr, cur, depth + 1))
                return false;
        }
        return true;
    }
    if (k == TD_ASSOC)
        return convAssoc(f, t, static_cast<AssocContainer**>(v), cur, depth);
    if (isStringKind(t))
        return convString(f, static_cast<SvString*>(v), cur);
    if (k == TD_UNSIZED_VECTOR)
        return convUnsized(f, t, v, cur, depth);
    return true;
}

// Releases from the inside out: elements first, then the block that holds them. Kinds that own
// nothing fall through untouched.
void releaseRec(const type_desc* t, void* v, int depth)
{
    if (!t || !v || depth > kMaxDepth)
        return;
    // Tested before the buffer kinds, because such a value holds a handle and not a buffer record;
    // the zeroed handle then no longer refers to the destroyed array.
    if (td_is_c_dynamic(t) && zvxDynIsMdaHandle(v)) {
        auto* h = static_cast<ZvxDynHandle*>(v);
        zvxDynMdaDestroy(zvxDynMdaOfHandle(h));
        std::memset(h, 0, sizeof *h);
        return;
    }
    if (isBufferKind(t)) {
        auto* buf = static_cast<ZvxDynBuffer*>(v);
        const type_desc* elem = t->u.elem;
        const int64_t es = zvxDynMemSize(elem);
        if (es > 0 && buf->data && ownsMemory(elem)) {
            const int64_t n = buf->length / es;
            for (int64_t i = 0; i < n; ++i)
                releaseRec(elem, static_cast<char*>(buf->data) + i * es, depth + 1);
        }
        zvxDynFree(buf);
    } else if (t->kind == TD_ASSOC) {
        zvxAssocDestroy(static_cast<AssocContainer**>(v));
    } else if (isStringKind(t)) {
        svstring_release(static_cast<SvString*>(v));
    } else if (isCString(t)) {
        zvxDynFree(static_cast<ZvxDynBuffer*>(v));
    } else if (t->kind == TD_ARRAY) {
        if (!ownsMemory(t->u.elem))
            return;
        const int64_t n = fixedCount(t);
        const int64_t es = zvxDynMemSize(t->u.elem);
        for (int64_t i = 0; i < n; ++i)
            releaseRec(t->u.elem, static_cast<char*>(v) + i * es, depth + 1);
    } else if (t->kind == TD_RECORD) {
        const uint32_t n = td_member_count(t);
        for (uint32_t m = 0; t->u.members && m < n; ++m) {
            const td_member& mem = t->u.members[m];
            // A static member is not part of this record, and other values may still use it.
            if (!(mem.flags & TD_MEMBER_STATIC))
                releaseRec(mem.type, memberAddress(mem, v), depth + 1);
        }
    }
}

void copyRec(const type_desc* t, void* dst, const void* src, int depth);

// Copies entry by entry, marks included, so deleted entries stay deleted in the copy. The
// destination is passed as a slot because the first entry may have to create its container. An
// empty source leaves the destination as it is.
void copyAssoc(const type_desc* t, AssocContainer** dst, AssocContainer* const* src, int depth)
{
    AssocContainer* s = *src;
    if (!s || !s->backend || TRBcount(static_cast<TRBtree*>(s->backend)) == 0)
        return;
    zvxAssocSetCurrentType(t);
    const type_desc* elem = zvxDynElemType(t);
    TRBiter it;
    TRBiterInit(&it, static_cast<TRBtree*>(s->backend));
    while (void* k = TRBiterNext(&it)) {
        void* d = zvxAssocFindEntry(dst, t, k, zvxAssocKeyLength(s, k), 1);
        if (!d)
            return;
        *zvxAssocMark(d) = *zvxAssocMark(k);
        copyRec(elem, zvxAssocElement(*dst, d), zvxAssocElement(s, k), depth + 1);
        // Copying a nested array changes the current type, so it is set again before the walk goes
        // on.
        zvxAssocSetCurrentType(t);
    }
}

// Makes dst independent of src wherever a type owns memory, and moves plain bytes elsewhere. The
// early test matters for speed and for REF kinds, which are copied as handles without following
// them.
void copyRec(const type_desc* t, void* dst, const void* src, int depth)
{
    if (!t || !dst || !src || dst == src || depth > kMaxDepth)
        return;
    const int k = t->kind;
    if (!containsDynamic(t) || k == TD_REF || k == TD_IREF) {
        const int32_t n = zvxDynMemSize(t);
        if (n > 0)
            std::memmove(dst, src, static_cast<size_t>(n));
        return;
    }
    if (isCString(t)) {
        const auto* s = static_cast<const ZvxDynBuffer*>(src);
        zvxDynAssign(static_cast<ZvxDynBuffer*>(dst), s->data, s->data ? s->length : 0);
        return;
    }
    if (isBufferKind(t)) {
        auto* d = static_cast<ZvxDynBuffer*>(dst);
        const auto* s = static_cast<const ZvxDynBuffer*>(src);
        const type_desc* elem = t->u.elem;
        // Elements without owned memory can be copied as one block, which also reuses the block
        // dst already has.
        if (!ownsMemory(elem) && elem && elem->kind != TD_UNSIZED_VECTOR) {
            zvxDynAssign(d, s->data, s->data ? s->length : 0);
            return;
        }
        const int64_t es = zvxDynMemSize(elem);
        // Old elements go before the resize, and the new block is zeroed, so that each nested copy
        // starts from an empty value.
        releaseRec(t, d, depth);
        const int32_t len = s->data ? s->length : 0;
        if (zvxDynResize(d, len, 0))
            return;
        if (len)
            std::memset(d->data, 0, static_cast<size_t>(len));
        for (int64_t i = 0; es > 0 && i < len / es; ++i)
            copyRec(elem, static_cast<char*>(d->data) + i * es, static_cast<const char*>(s->data) + i * es,
                    depth + 1);
        return;
    }
    if (k == TD_ARRAY) {
        const int64_t n = fixedCount(t);
        const int64_t es = zvxDynMemSize(t->u.elem);
        for (int64_t i = 0; i < n; ++i)
            copyRec(t->u.elem, static_cast<char*>(dst) + i * es, static_cast<const char*>(src) + i * es,
                    depth + 1);
        return;
    }
    if (k == TD_RECORD) {
        const uint32_t n = td_member_count(t);
        for (uint32_t m = 0; t->u.members && m < n; ++m) {
            const td_member& mem = t->u.members[m];
            if (mem.flags & TD_MEMBER_STATIC)
                continue;
            // Uses the offset directly, since static members have been passed over.
            copyRec(mem.type, static_cast<char*>(dst) + mem.offset,
                    static_cast<const char*>(src) + mem.offset, depth + 1);
        }
        return;
    }
    if (k == TD_ASSOC) {
        copyAssoc(t, static_cast<AssocContainer**>(dst), static_cast<AssocContainer* const*>(src), depth);
        return;
    }
    if (isStringKind(t)) {
        svstring_copy(static_cast<SvString*>(dst), static_cast<const SvString*>(src));
        return;
    }
    // Copies the width and the pointer, so both values then refer to the same bits.
    if (k == TD_UNSIZED_VECTOR)
        std::memmove(dst, src, sizeof(vl_unsized));
}

}  // namespace

// ---- types ----

int32_t zvxDynMemSize(const type_desc* t)
{
    if (!t)
        return 0;
    if (isBufferKind(t) || isCString(t))
        return static_cast<int32_t>(sizeof(ZvxDynBuffer));
    switch (t->kind) {
    case TD_ASSOC: return static_cast<int32_t>(sizeof(AssocContainer*));
    case TD_STRING:
    case TD_VINTERFACE: return static_cast<int32_t>(sizeof(SvString));
    case TD_EVENT: return 8;
    case TD_UNSIZED_VECTOR: return static_cast<int32_t>(sizeof(vl_unsized));
    case TD_ARRAY:
        if (containsDynamic(t->u.elem)) {
            const int64_t n = fixedCount(t) * zvxDynMemSize(t->u.elem);
            return n > INT32_MAX ? INT32_MAX : static_cast<int32_t>(n);
        }
        return valueSize(t);
    case TD_RECORD: {
        int64_t n = valueSize(t);
        if (containsDynamic(t)) {
            const uint32_t count = td_member_count(t);
            for (uint32_t m = 0; t->u.members && m < count; ++m) {
                const td_member& mem = t->u.members[m];
                if (mem.flags & TD_MEMBER_STATIC)
                    continue;
                // The record reaches to the end of its farthest member: with a value size of 16
                // and an 8-byte member at offset 16, the result is 24.
                const int64_t end = int64_t{mem.offset} + zvxDynMemSize(mem.type);
                if (end > n)
                    n = end;
            }
        }
        return n > INT32_MAX ? INT32_MAX : static_cast<int32_t>(n);
    }
    default: return valueSize(t);
    }
}

int zvxDynIsBufferType(const type_desc* t) { return isBufferKind(t) ? 1 : 0; }

const type_desc* zvxDynElemType(const type_desc* t)
{
    if (!t)
        return nullptr;
    if (t->kind == TD_ASSOC)
        return assoc_element_type(t);
    if (t->kind == TD_ARRAY || t->kind == TD_QUEUE)
        return t->u.elem;
    return nullptr;
}

const type_desc* zvxDynKeyType(const type_desc* t)
{
    return t && t->kind == TD_ASSOC ? assoc_index_type(t) : nullptr;
}

// ---- copies ----

void* zvxDynCopyValue(const type_desc* type, const type_desc* const* leafTypes, void* dst, const void* src)
{
    if (!type)
        return dst;
    int64_t length = 0;
    if (leafTypes) {
        for (int i = 0; leafTypes[i]; ++i)
            length += valueSize(leafTypes[i]);
    } else {
        length = zvxDynMemSize(type);
    }
    if (length > INT32_MAX)
        return dst;
    if (!dst) {
        // At least one byte is requested, so that a type without size still yields a block.
        dst = zvxiMalloc(static_cast<size_t>(length > 0 ? length : 1), __FILE__, __LINE__);
        if (!dst)
            return nullptr;
    }
    if (!src)
        return dst;
    if (leafTypes) {
        if (length > 0 && dst != src)
            std::memmove(dst, src, static_cast<size_t>(length));
        return dst;
    }
    if (type->kind == TD_ACCESS && td_is_c_type(type))
        return dst;
    copyRec(type, dst, src, 0);
    return dst;
}

void zvxDynReleaseValue(const type_desc* type, void* value) { releaseRec(type, value, 0); }

// ---- flat form ----

int zvxDynConvertFull(const type_desc* type, void* value, unsigned char* base, int64_t* cursor, int mode,
                      TrList* list)
{
    if (!cursor)
        return -1;
    if (mode == ZVX_FLAT_READ)
        return zvxDynConvertBounded(type, value, base, cursor, INT64_MAX);
    if (mode != ZVX_FLAT_WRITE && mode != ZVX_FLAT_MEASURE && mode != ZVX_FLAT_LIST)
        return -1;
    if (mode == ZVX_FLAT_WRITE && !base)
        return -1;
    Flat f{base, INT64_MAX, mode, mode == ZVX_FLAT_LIST ? list : nullptr};
    return conv(f, type, value, *cursor, 0) ? 0 : -1;
}

int zvxDynConvert(const type_desc* type, void* value, unsigned char* base, int64_t* cursor, int mode)
{
    return zvxDynConvertFull(type, value, base, cursor, mode, nullptr);
}

// Returns 0 with the cursor after the value, or -1. The check pass runs on a copy of the cursor,
// so a record refused there leaves both the value and the cursor as they were.
int zvxDynConvertBounded(const type_desc* type, void* value, const unsigned char* base, int64_t* cursor,
                         int64_t limit)
{
    if (!cursor || !base || !value)
        return -1;
    Flat check{const_cast<unsigned char*>(base), limit, kCheck, nullptr};
    int64_t c = *cursor;
    if (!conv(check, type, nullptr, c, 0))
        return -1;
    Flat read{const_cast<unsigned char*>(base), limit, ZVX_FLAT_READ, nullptr};
    return conv(read, type, value, *cursor, 0) ? 0 : -1;
}

int64_t zvxDynFlatSize(const type_desc* type, const void* value) { return measure(type, value); }

// ---- the current associative type ----

void zvxAssocSetCurrentType(const type_desc* type) { g_current = type; }

const type_desc* zvxAssocCurrentType() { return g_current; }

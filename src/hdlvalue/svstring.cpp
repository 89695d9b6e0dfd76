// SystemVerilog string values: buffers, copy-on-write, comparison, appends, concatenation
// and replication.
#include "hdlvalue/svstring.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <vector>

#include "base/pool_named.h"
#include "hdlvalue/vreg.h"
#include "hdlvalue/vreg_slice.h"
#include "types/type_desc.h"

namespace {

// The position the consistency and operand messages name.
constexpr const char* kFile = "src/pembry/svstring";

void internal_error(int line) { vl_internal_error(kFile, line); }

// The characters sit directly behind the SvStringBuf header in the same block, so a reallocation
// moves header and text together and earlier text pointers go stale.
char* text_of(SvStringBuf* b) { return svstring_chars(b); }
const char* text_of(const SvStringBuf* b) { return reinterpret_cast<const char*>(b + 1); }

// The byte count must already include SVSTRING_OVERHEAD on top of the characters wanted. The
// result has one reference and an empty, terminated text, so it passes svstring_check at once.
SvStringBuf* new_buffer(int64_t bytes)
{
    auto* b = static_cast<SvStringBuf*>(SimPoolAlloc(static_cast<size_t>(bytes)));
    b->count = 1;
    b->length = 0;
    text_of(b)[0] = '\0';
    return b;
}

// Capacity is derived from the pool's block size, not from a stored field, so slack added by
// set_capacity counts as room.
int32_t capacity_of(SvStringBuf* b)
{
    if (!b)
        return 0;
    if (b->count == SVSTRING_STATIC)
        return b->length;
    uint64_t usable = SimPoolSizeOf(b);
    if (usable < SVSTRING_OVERHEAD)
        return 0;
    // The pool size is 64-bit while capacities are int32, hence the clamp.
    return static_cast<int32_t>(std::min<uint64_t>(usable - SVSTRING_OVERHEAD, INT32_MAX));
}

// Drops one reference to a buffer (a static one is never counted).
void drop(SvStringBuf* b)
{
    if (!b)
        return;
    // With other holders left only the count falls; the block goes back to the pool when this was
    // the sole holder.
    if (b->count > 1) {
        --b->count;
    } else if (b->count == 1 || b->count == SVSTRING_UNSHARED) {
        SimPoolFree(b);
    }
    // A static buffer, or one whose count the check has already reported, stays.
}

// A private buffer may be written or reallocated in place. NULL is not private, so callers test
// for the empty value separately.
bool is_private(const SvStringBuf* b) { return b && (b->count == 1 || b->count == SVSTRING_UNSHARED); }

// Grows or shrinks a private buffer to capacity n; the length becomes min(old, n).
void set_capacity(SvString* value, int32_t n)
{
    SvStringBuf* b = *value;
    // A text already n long needs no more room, and any slack behind it is left alone.
    if (b && n == b->length)
        return;
    if (!b && n == 0)
        return;
    if (n == 0) {
        svstring_release(value);
        return;
    }
    if (!b) {
        *value = new_buffer(int64_t{n} + SVSTRING_OVERHEAD);
        return;
    }
    int32_t c = capacity_of(b);
    if (n > c) {
        // Growth adds an eighth of slack so that a run of appends does not reallocate each time: n
        // = 100 asks for 100 + 101 / 8 = 112 characters plus the overhead.
        int64_t bytes = int64_t{n} + SVSTRING_OVERHEAD + (int64_t{n} + 1) / 8;
        b = static_cast<SvStringBuf*>(SimPoolRealloc(b, static_cast<size_t>(bytes)));
    } else if (n + 1 < (c + 1) / 2 && c + 1 > 8) {
        // Shrinking waits until less than half the block is needed, so small length changes leave
        // it in place. With c = 31, n = 14 gets here (15 < 16) but n = 15 does not.
        b = static_cast<SvStringBuf*>(SimPoolRealloc(b, static_cast<size_t>(int64_t{n} + SVSTRING_OVERHEAD)));
    }
    *value = b;
    // The header survives the reallocation, so length still holds the old value and can exceed the
    // new block until it is cut here.
    if (n < b->length) {
        b->length = n;
        text_of(b)[n] = '\0';
    }
}

// A private buffer with room for n characters, the text kept up to n (the caller writes
// the rest and the length). n = 0 releases.
SvStringBuf* resize_keep(SvString* value, int32_t n)
{
    if (n == 0) {
        svstring_release(value);
        return nullptr;
    }
    // Uniqueness comes first because set_capacity reallocates in place, which must not happen to a
    // buffer other values hold. An empty value passes through and gets its buffer from
    // set_capacity.
    svstring_make_unique(value, n);
    set_capacity(value, n);
    return *value;
}

// Callers add or multiply lengths in 64 bits and test here before they narrow the result or touch
// the target.
bool fits_int32(int64_t n) { return n >= 0 && n <= INT32_MAX; }

// The characters of a TD_ARRAY operand: its element bytes, their count and order.
struct ArrayChars {
    const uint8_t* data = nullptr;
    int64_t count = 0;
    bool backwards = false;
};

bool is_byte_element(const type_desc* elem) { return elem && TD_KIND(elem) == TD_BIT && elem->size == 1; }

bool counted_by_handle(const type_desc* td)
{
    // Such a value is a vl_dyn_handle with its own data pointer and count, so the descriptor's
    // bounds are not used to count its elements.
    return td_flag(td, TDF_DYNAMIC) || (td_flag(td, TDF_C_DYNAMIC) && !(td->flags & TDF_NOT_C_MASK));
}

ArrayChars array_chars(const void* value, const type_desc* td)
{
    // Packed arrays, elements other than single bytes and NULL values return this empty result, so
    // they contribute no characters.
    ArrayChars r;
    if (td_is_packed(td) || !is_byte_element(td->u.elem) || !value)
        return r;
    if (counted_by_handle(td)) {
        const auto* h = static_cast<const vl_dyn_handle*>(value);
        r.data = static_cast<const uint8_t*>(h->data);
        r.count = h->data && h->count > 0 ? h->count : 0;
    } else if (td->size != 0) {
        r.data = static_cast<const uint8_t*>(value);
        // The bounds are subtracted in 64 bits, so extreme int32 bounds cannot overflow; low 0 and
        // high 3 give 4 characters.
        r.count = std::max<int64_t>(0, int64_t{td->high.i} - td->low.i + 1);
    }
    // The order is only recorded here; svstring_concat applies it by reading from the last byte to
    // the first.
    r.backwards = td->dir == -1 && (td->sub_flags & 0x10);
    return r;
}

bool is_integral_kind(int kind)
{
    switch (kind) {
    case TD_REG:
    case TD_NET:
    case TD_BIT:
    case TD_CELL_NET:
    case TD_VL_ENUM:
    case VL_KIND_PACKED_WRAP: return true;
    default: return false;
    }
}

bool is_packed_integral(const type_desc* td) { return is_integral_kind(TD_KIND(td)) && td_is_packed(td); }

}  // namespace

// ---------------------------------------------------------------------------------------
// Buffers
// ---------------------------------------------------------------------------------------
void svstring_check(SvString* value)
{
    if (!value || !*value)
        return;
    // A NULL value counts as consistent and returned above. The two marks are accepted as counts
    // although they are not ordinary reference counts.
    const SvStringBuf* b = *value;
    bool bad_count = b->count <= 0 && b->count != SVSTRING_UNSHARED && b->count != SVSTRING_STATIC;
    bool bad_text = b->length < 0 || (b->length == 0 && text_of(b)[0] != '\0');
    if (bad_count || bad_text)
        internal_error(__LINE__);
}

void svstring_release(SvString* value)
{
    if (!value)
        return;
    drop(*value);
    *value = nullptr;
}

int32_t svstring_capacity(const SvString* value) { return value ? capacity_of(*value) : 0; }

SvStringBuf* svstring_make_unique(SvString* value, int32_t capacity)
{
    // An empty value stays NULL and a private buffer comes back as it is, whatever the capacity
    // asked for. Callers that need room must follow with set_capacity, as resize_keep does.
    SvStringBuf* old = *value;
    if (!old || is_private(old))
        return old;
    int32_t k = capacity < 0 ? old->length : capacity;
    // A smaller capacity truncates: a shared text of length 5 with capacity 3 becomes a private
    // copy of its first 3 characters.
    int32_t kept = std::min(old->length, k);
    SvStringBuf* b = new_buffer(int64_t{k} + SVSTRING_OVERHEAD);
    std::memcpy(text_of(b), text_of(old), static_cast<size_t>(kept));
    text_of(b)[kept] = '\0';
    b->length = kept;
    // The old buffer is dropped only after its text has been copied, since this may have been the
    // reference that kept it alive.
    drop(old);
    *value = b;
    return b;
}

SvStringBuf* svstring_alloc(SvString* value, int32_t n)
{
    svstring_check(value);
    // A shared or static buffer is someone else's text: drop it rather than copy it.
    if (*value && !is_private(*value))
        svstring_release(value);
    if (n <= 0) {
        svstring_release(value);
        return nullptr;
    }
    set_capacity(value, n);
    return *value;
}

SvStringBuf* svstring_alloc_empty(SvString* value, int32_t n)
{
    // A reused private buffer still carries its old text and length, which are cleared here so
    // that the caller starts from the empty text.
    SvStringBuf* b = svstring_alloc(value, n);
    if (b) {
        b->length = 0;
        text_of(b)[0] = '\0';
    }
    return b;
}

char* svstring_set_length(SvString* value, int32_t n)
{
    svstring_check(value);
    if (n <= 0) {
        svstring_release(value);
        return nullptr;
    }
    SvStringBuf* b = resize_keep(value, n);
    // Stale pool memory between the old text and the new length never reaches a value.
    std::memset(text_of(b) + b->length, 0, static_cast<size_t>(n - b->length) + 1);
    // The fill above ran from the old length through position n, so the terminator is already in
    // place.
    b->length = n;
    return text_of(b);
}

// No capacity is checked here: the buffer must have room for n characters and the NUL. The move
// tolerates characters that overlap the buffer, and a negative n is taken as 0.
void svstring_fill_buffer(SvStringBuf* buffer, const char* chars, int32_t n)
{
    if (!buffer)
        return;
    if (n < 0)
        n = 0;
    if (n)
        std::memmove(text_of(buffer), chars, static_cast<size_t>(n));
    text_of(buffer)[n] = '\0';
    buffer->length = n;
}

int64_t svstring_block_usable(const SvString* value)
{
    if (!value || !*value)
        return 0;
    if ((*value)->count == SVSTRING_STATIC)
        return (*value)->length;
    // This is the whole usable block including SVSTRING_OVERHEAD, unlike svstring_capacity, which
    // subtracts it.
    return static_cast<int64_t>(SimPoolSizeOf(*value));
}

int64_t svstring_block_gross(const SvString* value)
{
    if (!value || !*value)
        return 0;
    if ((*value)->count == SVSTRING_STATIC)
        return (*value)->length;
    return static_cast<int64_t>(SimPoolBlockSize(*value));
}

int svstring_logic_char_code(int ch)
{
    switch (ch) {
    case '0': return 0;
    case '1': return 1;
    case 'z': return 2;
    default: return 3;
    }
}

void svstring_nop() {}

// ---------------------------------------------------------------------------------------
// Assignment and comparison
// ---------------------------------------------------------------------------------------
SvString* svstring_copy(SvString* target, const SvString* source)
{
    svstring_check(target);
    SvStringBuf* s = *source;
    // Empty text is normalised to a NULL target. The first character decides, so a text beginning
    // with NUL is assigned as empty whatever its length.
    if (!s || text_of(s)[0] == '\0') {
        svstring_release(target);
        return target;
    }
    // An SVSTRING_UNSHARED buffer must not gain a second holder, so its text is copied, terminator
    // included. Assigning such a value to itself would gain nothing and returns early.
    if (s->count == SVSTRING_UNSHARED) {
        if (target == source)
            return target;
        int32_t n = s->length;
        SvStringBuf* b = svstring_alloc(target, n);
        std::memcpy(text_of(b), text_of(s), static_cast<size_t>(n) + 1);
        b->length = n;
        return target;
    }
    // Take the source's reference before dropping the target's: the two may be the same.
    if (s->count > 0)
        ++s->count;
    drop(*target);
    *target = s;
    return target;
}

int svstring_compare(const SvString* a, const SvString* b)
{
    const SvStringBuf* x = a ? *a : nullptr;
    const SvStringBuf* y = b ? *b : nullptr;
    // Identical pointers cover two empty values as well as two values that share one buffer,
    // without reading the text.
    if (x == y)
        return 0;
    // NULL and a buffer holding the empty text compare equal, so the first character decides.
    if (!x)
        return text_of(y)[0] ? -1 : 0;
    if (!y)
        return text_of(x)[0] ? 1 : 0;
    int r = std::strcmp(text_of(x), text_of(y));
    return (r > 0) - (r < 0);
}

int svstring_compare_bytes(const SvString* value, const char* bytes, int32_t n)
{
    const SvStringBuf* x = value ? *value : nullptr;
    int32_t len = x ? x->length : 0;
    if (!bytes || n < 0)
        n = 0;
    if (len && n) {
        int r = std::memcmp(text_of(x), bytes, static_cast<size_t>(std::min(len, n)));
        if (r)
            return r < 0 ? -1 : 1;
    }
    // The common prefix matched, so the shorter text sorts first: "ab" against "abc" gives -1.
    return (len > n) - (len < n);
}

int svstring_compare_text(const SvString* value, const char* text)
{
    if (!text)
        text = "";
    // The length is capped at INT32_MAX so that the cast cannot go negative.
    return svstring_compare_bytes(value, text, static_cast<int32_t>(strnlen(text, INT32_MAX)));
}

// ---------------------------------------------------------------------------------------
// Appends
// ---------------------------------------------------------------------------------------
SvString* svstring_append_bytes(SvString* target, const char* bytes, int32_t n)
{
    svstring_check(target);
    if (n <= 0 || !bytes)
        return target;
    int32_t len = svstring_length(target);
    // The sum is formed in 64 bits and tested before the buffer is touched, so an overlong result
    // leaves the target as it was.
    int64_t total = int64_t{len} + n;
    if (!fits_int32(total)) {
        internal_error(__LINE__);
        return target;
    }
    // Bytes from the target's own text move with its buffer.
    int64_t own = -1;
    if (*target) {
        const char* t = text_of(*target);
        if (bytes >= t && bytes <= t + len)
            own = bytes - t;
    }
    // This may move or copy the buffer, after which the old pointer is stale; the saved offset
    // locates the same bytes again. Appending "abc" to itself gives own = 0 and total = 6, hence
    // "abcabc".
    SvStringBuf* b = resize_keep(target, static_cast<int32_t>(total));
    if (own >= 0)
        bytes = text_of(b) + own;
    std::memmove(text_of(b) + len, bytes, static_cast<size_t>(n));
    text_of(b)[total] = '\0';
    b->length = static_cast<int32_t>(total);
    return target;
}

SvString* svstring_append(SvString* target, const SvString* source)
{
    svstring_check(const_cast<SvString*>(source));
    if (!source || !*source)
        return target;
    // Source and target may be the same value: svstring_append_bytes recognises the pointer as its
    // own text.
    return svstring_append_bytes(target, text_of(*source), (*source)->length);
}

SvString* svstring_append_prefix(SvString* target, const SvString* source, int32_t n)
{
    if (!source || !*source || n <= 0)
        return target;
    return svstring_append_bytes(target, text_of(*source), std::min(n, (*source)->length));
}

// ---------------------------------------------------------------------------------------
// Operands, concatenation and replication
// ---------------------------------------------------------------------------------------
int32_t svstring_append_integral(char* dst, const void* value, const type_desc* type)
{
    int32_t written = 0;
    // A single-byte value is read directly. A zero byte adds no character, leaving just the
    // terminator.
    if (TD_KIND(type) == TD_BIT && type->size == 1) {
        uint8_t byte = *static_cast<const uint8_t*>(value);
        if (byte)
            dst[written++] = static_cast<char>(byte);
        dst[written] = '\0';
        return written;
    }
    if (!td_is_packed(type))
        internal_error(__LINE__);
    uint32_t w = type->width;
    if (w == 0) {
        dst[0] = '\0';
        return 0;
    }
    // The value is unpacked into word pairs; up to eight pairs fit the stack array and wider
    // values use the heap.
    size_t words = vl_words(w);
    uint32_t stack[16];
    std::vector<uint32_t> heap;
    uint32_t* pairs = stack;
    if (2 * words > std::size(stack)) {
        heap.resize(2 * words);
        pairs = heap.data();
    }
    vl_copy_value_slice(pairs, 0, value, type, 0, w);
    for (size_t i = words; i-- > 0;) {
        // A bit whose second word is set reads as 0, so unknown bits cannot produce characters of
        // their own.
        uint32_t bits = pairs[2 * i] & ~pairs[2 * i + 1];
        if (i == words - 1)
            bits &= vl_top_mask(w);
        // Bytes leave from the highest down and zero bytes are skipped anywhere, not just in
        // front: 0x41004200 gives "AB".
        for (int shift = 24; shift >= 0; shift -= 8) {
            auto byte = static_cast<uint8_t>(bits >> shift);
            if (byte)
                dst[written++] = static_cast<char>(byte);
        }
    }
    dst[written] = '\0';
    return written;
}

int64_t svstring_operand_length(const void* value, const type_desc* type)
{
    if (!type)
        return 0;
    switch (TD_KIND(type)) {
    case TD_STRING: return value ? svstring_length(static_cast<const SvString*>(value)) : 0;
    case TD_STRING_LIT: return value ? static_cast<int64_t>(std::strlen(static_cast<const char*>(value))) : 0;
    case TD_KIND41: return 0;
    case TD_ARRAY: return array_chars(value, type).count;
    default:
        // For integral operands this is an upper bound: 12 bits count as 2 characters, but zero
        // bytes are dropped when written. Callers must take the final length from what was
        // written.
        if (is_packed_integral(type))
            return (int64_t{type->width} + 7) / 8;
        return 0;
    }
}

int svstring_concat(SvString* target, int count, const svstring_operand* operands)
{
    svstring_check(target);
    if (count <= 0 || !operands)
        return 0;
    bool first_is_target =
        operands[0].value == target && operands[0].type && TD_KIND(operands[0].type) == TD_STRING;
    // All lengths are summed before the target changes, so a result that does not fit leaves it
    // intact.
    int64_t total = 0;
    for (int i = 0; i < count; ++i)
        total += svstring_operand_length(operands[i].value, operands[i].type);
    if (!fits_int32(total)) {
        internal_error(__LINE__);
        return 0;
    }
    // The old length is saved now because resizing or releasing the target may change or free its
    // header.
    int32_t old_length = svstring_length(target);
    int changed = 0;
    int64_t pos = 0;
    int start = 0;
    SvStringBuf* b;
    if (first_is_target) {
        // The target's own text already stands at the front, so writing starts behind it and
        // operand 0 is skipped.
        b = resize_keep(target, static_cast<int32_t>(total));
        pos = old_length;
        start = 1;
    } else {
        // This must be settled before svstring_alloc discards the old text. Another operand
        // sharing the target's buffer keeps its own reference, so its characters stay readable.
        changed = old_length > 0 || (*target && text_of(*target)[0]) ? 1 : 0;
        b = svstring_alloc(target, static_cast<int32_t>(total));
    }
    if (!b)
        return changed;  // nothing to write: the target stays empty
    char* out = text_of(b);
    for (int i = start; i < count; ++i) {
        const type_desc* td = operands[i].type;
        const void* v = operands[i].value;
        if (!td)
            continue;
        switch (TD_KIND(td)) {
        case TD_STRING: {
            const auto* sv = static_cast<const SvString*>(v);
            if (sv == target) {
                // Without the target as operand 0 its old text is already gone, so there is
                // nothing left to copy.
                if (!first_is_target) {
                    internal_error(__LINE__);
                    break;
                }
                // The old text still occupies the first old_length characters and pos is never
                // below that. With s = "ab", {s, "-", s} copies out[0..2) to position 3 and gives
                // "ab-ab".
                std::memcpy(out + pos, out, static_cast<size_t>(old_length));
                pos += old_length;
                if (old_length)
                    changed = 1;
            } else if (sv && *sv && (*sv)->length) {
                std::memcpy(out + pos, text_of(*sv), static_cast<size_t>((*sv)->length));
                pos += (*sv)->length;
                changed = 1;
            }
            break;
        }
        case TD_STRING_LIT: {
            if (!v)
                break;
            size_t n = std::strlen(static_cast<const char*>(v));
            std::memcpy(out + pos, v, n);
            pos += static_cast<int64_t>(n);
            if (n)
                changed = 1;
            break;
        }
        case TD_ARRAY: {
            // Zero bytes of an array are copied like any others, unlike those of an integral
            // operand.
            ArrayChars a = array_chars(v, td);
            for (int64_t k = 0; k < a.count; ++k)
                out[pos++] = static_cast<char>(a.data[a.backwards ? a.count - 1 - k : k]);
            break;
        }
        case TD_KIND41: break;
        default:
            if (is_packed_integral(td) && v) {
                // The NUL written behind these characters is overwritten by the next operand or by
                // the final terminator.
                int32_t n = svstring_append_integral(out + pos, v, td);
                pos += n;
                if (n)
                    changed = 1;
            }
            break;
        }
    }
    out[pos] = '\0';
    // The length is what was written, which can be below the total reserved when integral operands
    // held zero bytes.
    b->length = static_cast<int32_t>(pos);
    return changed;
}

int32_t svstring_replicate(SvString* target, int32_t n, const void* source, const type_desc* source_type)
{
    svstring_check(target);
    if (n < 0 || !source_type)
        return -1;
    const char* text;
    int32_t len;
    bool self = false;
    if (TD_KIND(source_type) == TD_STRING) {
        const auto* sv = static_cast<const SvString*>(source);
        self = sv == target;
        len = svstring_length(sv);
        text = sv && *sv ? text_of(*sv) : "";
    } else if (TD_KIND(source_type) == TD_STRING_LIT) {
        text = source ? static_cast<const char*>(source) : "";
        len = static_cast<int32_t>(strnlen(text, INT32_MAX));
    } else {
        return -1;
    }
    // The product is checked before the target changes; a zero product, from n = 0 or an empty
    // source, releases it.
    int64_t total = int64_t{n} * len;
    if (!fits_int32(total))
        return -1;
    if (total == 0) {
        svstring_release(target);
        return 0;
    }
    // A literal inside the target's own buffer is read before the buffer may move.
    std::vector<char> copy;
    // This also catches a different string value that shares the target's buffer, not just a
    // literal.
    if (!self && *target && text >= text_of(*target) && text <= text_of(*target) + (*target)->length) {
        copy.assign(text, text + len);
        text = copy.data();
    }
    // When the source is the target itself, its text survives the resize as the first copy,
    // because total is at least len.
    SvStringBuf* b = resize_keep(target, static_cast<int32_t>(total));
    char* out = text_of(b);
    if (!self)
        std::memcpy(out, text, static_cast<size_t>(len));
    if (len == 1) {
        std::memset(out + 1, out[0], static_cast<size_t>(n) - 1);
    } else {
        // The finished part doubles on each pass, so few copies are needed and source and
        // destination never overlap. With n = 5, have runs 1, 2, 4, 5, the last pass taking only
        // one copy.
        int64_t have = 1;
        while (have < n) {
            int64_t take = std::min(have, int64_t{n} - have);
            std::memcpy(out + have * len, out, static_cast<size_t>(take * len));
            have += take;
        }
    }
    out[total] = '\0';
    b->length = static_cast<int32_t>(total);
    return static_cast<int32_t>(total);
}

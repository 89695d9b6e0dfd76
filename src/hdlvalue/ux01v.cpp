// Packed UX01 logic vectors.
#include "hdlvalue/ux01v.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string>

#include "base/htab.h"
#include "base/pool_named.h"
#include "base/report.h"
#include "hdlvalue/numstd/numstd.h"
#include "hdlvalue/vreg.h"
#include "msg/msg_origin.h"
#include "msg/msg_report.h"
#include "types/type_desc.h"
#include "types/vec_report.h"

// Current nesting depth of the arena's users. ux01v_alloc_data places its block one level deeper,
// and ux01v_arena_release_above frees the levels beyond this value.
uint16_t ux01v_alloc_depth = 0;

namespace {

constexpr const char* kSource = "src/ostrel/qzt_ux01v_logic";
constexpr int32_t kArenaBytes = 4000;
constexpr int kLevels = 9;

// A stack of scratch space divided by nesting depth. Each level entry holds the offset where that
// level's blocks end, and last is the depth of the latest allocation.
struct Arena {
    alignas(8) unsigned char bytes[kArenaBytes];
    int32_t level[kLevels + 1];  // offsets; -1 none (index 0 unused)
    int last = 0;
    Arena() { std::fill(std::begin(level), std::end(level), -1); }
};

Arena& arena()
{
    static Arena a;
    return a;
}

// The flag made separates a built table from the zeroed struct, so ux01v_reset never destroys a
// table that was not set up.
struct Cache {
    htab table{};
    bool made = false;
};

Cache& cache()
{
    static Cache c;
    return c;
}

void internal_error(int line) { vl_internal_error(kSource, line); }

// One pair of 32-bit words, a then b, holds up to 32 elements: 32 elements need 1 pair and 33 need
// 2.
inline int32_t pairs_of(int32_t n) { return n > 0 ? (n + 31) / 32 : 0; }
inline uint32_t top_mask(int32_t n)
{
    // Mask of the elements used in the last pair: n = 35 gives 7. A full last pair gives all ones,
    // which also avoids a shift by 32.
    int r = n % 32;
    return r ? (uint32_t{1} << r) - 1 : ~uint32_t{0};
}
inline int32_t len(ux01v_val v) { return ux01v_length(v.td); }

const char* literal_image(int code)
{
    static const char* const kImages[9] = {"'U'", "'X'", "'0'", "'1'", "'Z'", "'W'", "'L'", "'H'", "'-'"};
    return code >= 0 && code < 9 ? kImages[code] : "'?'";
}

// Message 4026 at Fatal for a code without a packed form.
void report_literal(int code)
{
    // The report can be suppressed at either severity test, and it returns unless stopping is
    // configured. Callers therefore have to supply a substitute element afterwards.
    if (vec_severity_entry(4, nullptr) == 1)
        return;
    uint32_t flags = 0;
    if (vec_severity_flags(4, 4026, &flags) != 0)
        return;
    MsgOrigin origin;
    msgOriginInit(&origin, MSG_ORIGIN_NONE);
    msgReport(origin, 4026, flags, literal_image(code));
    if (vec_stop_on_fatal())
        msgExit(90);
}

uint32_t hash_desc(const void* item)
{
    const auto* td = static_cast<const type_desc*>(item);
    // The sum is formed in 64 bits so that extreme bounds cannot overflow. Different ranges may
    // collide, for example 1 to 4 and 2 to 3; equal_desc tells them apart.
    int64_t h = int64_t{td->dir} + td->right.i + td->left.i;
    return static_cast<uint32_t>(h < 0 ? -h : h);
}

int equal_desc(const void* stored, const void* other)
{
    const auto* a = static_cast<const type_desc*>(stored);
    const auto* b = static_cast<const type_desc*>(other);
    // These three fields are the whole key, which is why ux01v_type can look up with a descriptor
    // that has nothing else filled in.
    return a->left.i == b->left.i && a->right.i == b->right.i && a->dir == b->dir;
}

void* sim_alloc(void*, size_t size) { return SimPoolAllocCleared(size); }
void sim_free(void*, void* block) { SimPoolFree(block); }
// Items are left alone by the table, so destroying it does not free the descriptors it held.
void no_item_free(void*, void*) {}

// 256 four-element groups: a nibble and b nibble per index c0*64 + c1*16 + c2*4 + c3.
const std::array<uint8_t, 512>& quad_table()
{
    static const std::array<uint8_t, 512> table = [] {
        std::array<uint8_t, 512> t{};
        // Codes 3, 2, 1, 0 form index 228 and give a = 1010 and b = 0011 in binary, the leftmost
        // code landing in the highest bit.
        for (int i = 0; i < 256; ++i) {
            uint8_t a = 0, b = 0;
            for (int k = 0; k < 4; ++k) {
                int c = (i >> (2 * k)) & 3;  // k = 0 is c3, the rightmost element
                if (c == 1 || c == 3)
                    a |= static_cast<uint8_t>(1u << k);
                if (c == 0 || c == 1)
                    b |= static_cast<uint8_t>(1u << k);
            }
            t[2 * i] = a;
            t[2 * i + 1] = b;
        }
        return t;
    }();
    return table;
}

// 65536 rows of 16 codes, most significant bit first: 2 for a 0 bit, 3 for a 1 bit.
const uint8_t* code_table()
{
    // Built on first use, this takes 1 MiB and turns 16 known elements into codes with one copy.
    // The row for v = 5 ends in 2, 3, 2, 3.
    static const std::unique_ptr<uint8_t[]> table = [] {
        auto t = std::make_unique<uint8_t[]>(65536 * 16);
        for (uint32_t v = 0; v < 65536; ++v)
            for (int j = 0; j < 16; ++j)
                t[v * 16 + j] = static_cast<uint8_t>(2 + ((v >> (15 - j)) & 1));
        return t;
    }();
    return table.get();
}

// Position k counts from the rightmost element, which is bit 0 of pair 0. The bits (a, b) decode
// as (0,1) U, (1,1) X, (0,0) '0' and (1,0) '1'.
inline int code_at(const uint32_t* d, int32_t k)
{
    uint32_t a = (d[2 * (k / 32)] >> (k % 32)) & 1, b = (d[2 * (k / 32) + 1] >> (k % 32)) & 1;
    return a ? (b ? 1 : 3) : (b ? 0 : 2);
}

// --- bit copies over both words ------------------------------------------------------------
inline uint32_t get_bits(const uint32_t* src, int word, int32_t pos, int cnt)
{
    // Here word selects a (0) or b (1), and cnt must be 1 to 32.
    int32_t w = pos / 32;
    int s = pos % 32;
    uint32_t v = src[2 * w + word] >> s;
    // The next pair is read only when the run crosses into it, so a run ending in the last pair
    // reads nothing beyond it. Testing s also avoids a shift by 32.
    if (s && s + cnt > 32)
        v |= src[2 * (w + 1) + word] << (32 - s);
    return cnt == 32 ? v : v & ((uint32_t{1} << cnt) - 1);
}

inline void put_bits(uint32_t* dst, int word, int32_t pos, int cnt, uint32_t v)
{
    int32_t w = pos / 32;
    int s = pos % 32;
    uint32_t mask = cnt == 32 ? ~uint32_t{0} : (uint32_t{1} << cnt) - 1;
    v &= mask;
    // Only the cnt target bits change; neighbouring elements in the same word are kept, which
    // ux01v_insert and ux01v_assign_elem depend on.
    dst[2 * w + word] = (dst[2 * w + word] & ~(mask << s)) | (v << s);
    // With pos = 30 and cnt = 4, two bits go to positions 30 and 31 of this word and the other two
    // to bits 0 and 1 of the next pair.
    if (s && s + cnt > 32) {
        uint32_t& hi = dst[2 * (w + 1) + word];
        hi = (hi & ~(mask >> (32 - s))) | (v >> (32 - s));
    }
}

void copy_bits(uint32_t* dst, int32_t dpos, const uint32_t* src, int32_t spos, int32_t n)
{
    // Chunks run from low positions to high, both words each time. With dpos above spos an
    // overlapping source would be overwritten before it is read, so the two ranges must be
    // separate.
    for (int32_t off = 0; off < n; off += 32) {
        int cnt = static_cast<int>(std::min<int32_t>(32, n - off));
        for (int word = 0; word < 2; ++word)
            put_bits(dst, word, dpos + off, cnt, get_bits(src, word, spos + off, cnt));
    }
}

// Clears the unused bits above the length in the last pair. Operators that invert words would
// otherwise leave ones there.
void mask_top(ux01v_val v)
{
    int32_t n = len(v);
    if (n <= 0 || !v.data)
        return;
    int32_t t = pairs_of(n) - 1;
    v.data[2 * t] &= top_mask(n);
    v.data[2 * t + 1] &= top_mask(n);
}

// Results get the range 1 to n whatever the operand's range was. For n = 0, ux01v_type turns this
// into the null range and the data is NULL.
ux01v_val new_vector(int32_t n) { return ux01v_make(1, n, 1); }

}  // namespace

// ---------------------------------------------------------------------------------------
// Descriptors, storage, arena
// ---------------------------------------------------------------------------------------
int ux01v_code_masks(int code, uint32_t* a, uint32_t* b)
{
    // A code outside 0 to 3 leaves both outputs unwritten, so callers must choose their own masks
    // when this returns -1.
    if (code < 0 || code > 3)
        return -1;
    *a = (code == 1 || code == 3) ? ~uint32_t{0} : 0;
    *b = (code == 0 || code == 1) ? ~uint32_t{0} : 0;
    return 0;
}

int ux01v_is_packed(const type_desc* td)
{
    // The 0x82 that ux01v_type stores satisfies both flag tests.
    return td && td->kind == TD_ARRAY && (td->sub_flags & 0x80) && (td->sub_flags & 0x03);
}

int32_t ux01v_length(const type_desc* td)
{
    if (!td || td->size == 0)
        return 0;
    // The bounds are subtracted in 64 bits, and a null or reversed range counts as empty.
    int64_t n = int64_t{td->high.i} - td->low.i + 1;
    return n > 0 ? static_cast<int32_t>(n) : 0;
}

type_desc* ux01v_type(int32_t left, int32_t right, int dir)
{
    int d = dir == 1 ? 1 : -1;
    bool valid = d == 1 ? left <= right : left >= right;
    // Ranges running against their direction are all folded into 1 to 0, so every null vector
    // shares one descriptor.
    if (!valid) {
        left = 1;
        right = 0;
        d = 1;
    }
    Cache& c = cache();
    // The table is built on first use and again after ux01v_reset has destroyed it.
    if (!c.made || c.table.size == 0) {
        htab_init_small(&c.table, hash_desc, equal_desc, sim_alloc, sim_free, no_item_free, nullptr, 100);
        c.made = true;
    }
    type_desc key{};
    key.left.i = left;
    key.right.i = right;
    key.dir = static_cast<int8_t>(d);
    // Equal ranges get the same descriptor, so a caller that modified one would change every
    // vector of that range.
    if (auto* found = static_cast<type_desc*>(htab_find(&c.table, &key)))
        return found;
    auto* td = static_cast<type_desc*>(SimPoolAllocCleared(sizeof(type_desc)));
    td_init_array(td, 0, left, right, d, td_builtin_std_ulogic());
    int64_t n = d == 1 ? int64_t{right} - left + 1 : int64_t{left} - right + 1;
    int32_t pairs = n > 0 ? static_cast<int32_t>((n + 31) / 32) : 0;
    // For packed vectors width counts word pairs, not elements, and size is their bytes: 40
    // elements give width 2 and size 16. ux01v_alloc_data relies on this.
    td->width = static_cast<uint32_t>(pairs);
    td->sub_flags = 0x82;
    td->size = pairs * 8;
    htab_insert(&c.table, td);
    return td;
}

uint32_t* ux01v_arena_alloc(int32_t n)
{
    int depth = ux01v_alloc_depth;
    if (n <= 0 || depth < 1 || depth > kLevels)
        return nullptr;
    Arena& a = arena();
    int32_t start = -1;
    // The new block starts where the nearest level at or below this depth ends. Deeper levels are
    // ignored, so an allocation here may reuse the space their blocks occupied.
    for (int l = depth; l >= 1 && start < 0; --l)
        start = a.level[l];
    if (start < 0) {
        start = 0;
        a.level[1] = 0;
    }
    int64_t bytes = int64_t{n} * 8;
    // The comparison refuses even an exact fit: 499 pairs (3992 bytes) fit an empty arena, 500 do
    // not. A refusal is normal, and ux01v_alloc_data then falls back to the result allocator.
    if (start + bytes >= kArenaBytes)
        return nullptr;
    a.level[depth] = static_cast<int32_t>(start + bytes);
    a.last = depth;
    unsigned char* block = a.bytes + start;
    // Arena space is reused, so it is cleared to keep an earlier vector's bits out of the new one.
    std::memset(block, 0, static_cast<size_t>(bytes));
    return reinterpret_cast<uint32_t*>(block);
}

uint32_t* ux01v_alloc_data(const type_desc* td)
{
    int32_t pairs = td ? static_cast<int32_t>(td->width) : 0;
    if (pairs <= 0)
        return nullptr;
    // The depth is raised only for the allocation itself. The block therefore belongs to the level
    // above the caller's, and a release at the caller's own depth frees it.
    ++ux01v_alloc_depth;
    uint32_t* p = ux01v_arena_alloc(pairs);
    if (!p)
        p = static_cast<uint32_t*>(numstd_result_alloc(static_cast<size_t>(pairs) * 8));
    --ux01v_alloc_depth;
    return p;
}

ux01v_val ux01v_make(int32_t left, int32_t right, int dir)
{
    type_desc* td = ux01v_type(left, right, dir);
    return {td, ux01v_alloc_data(td)};
}

void ux01v_arena_release_above()
{
    Arena& a = arena();
    int depth = ux01v_alloc_depth;
    // When the latest allocation was made at or below the current depth, the call ends here
    // without touching the levels.
    if (a.last <= depth)
        return;
    // Only the offsets are dropped, not the bytes, but vectors from those levels are invalid from
    // here on because the next allocation may overwrite them. At depth 0 every level goes.
    for (int l = std::max(depth + 1, 1); l <= kLevels; ++l)
        a.level[l] = -1;
    a.last = depth;
}

void ux01v_arena_reset()
{
    Arena& a = arena();
    std::fill(std::begin(a.level), std::end(a.level), -1);
    a.last = 0;
}

// Returns the arena, the depth and the descriptor table to their starting state. Arena vectors
// must not be used afterwards, and ux01v_type makes new descriptors for ranges it had cached.
void ux01v_reset()
{
    ux01v_arena_reset();
    ux01v_alloc_depth = 0;
    Cache& c = cache();
    if (c.made)
        htab_destroy(&c.table);
    c.made = false;
}

int32_t ux01v_arena_used()
{
    int32_t used = 0;
    // Offsets count from the start of the arena, so the largest one is the high end in use. Unused
    // levels hold -1 and cannot win against 0.
    for (int l = 1; l <= kLevels; ++l)
        used = std::max(used, arena().level[l]);
    return used;
}

// ---------------------------------------------------------------------------------------
// Conversion
// ---------------------------------------------------------------------------------------
void ux01v_pack_codes(const type_desc* elem_td, const uint8_t* codes, int dflt, uint32_t* dst)
{
    // The element descriptor's size serves as the element count, one byte per code.
    int32_t n = elem_td ? std::max(elem_td->size, 0) : 0;
    if (n == 0 || !dst)
        return;
    // A default outside 0 to 3 selects strict mode, in which codes above 3 are reported instead of
    // replaced by the default.
    bool strict = dflt < 0 || dflt > 3;
    uint32_t da = 0, db = 0;
    if (!strict)
        ux01v_code_masks(dflt, &da, &db);
    const auto& quad = quad_table();
    uint32_t a = 0, b = 0;
    int32_t groups = n / 4;
    for (int32_t g = 0; g < groups; ++g) {
        // Groups are taken from the right end. With n = 10, group 0 is codes[6..9], group 1 is
        // codes[2..5], and the loop after this one handles codes[1] and codes[0].
        const uint8_t* c = codes + (n - 4 - 4 * g);
        uint32_t na, nb;
        // An OR of at most 3 means that no code has a higher bit set, so one test clears all four
        // for the table lookup.
        if ((c[0] | c[1] | c[2] | c[3]) <= 3) {
            int idx = c[0] * 64 + c[1] * 16 + c[2] * 4 + c[3];
            na = quad[2 * idx];
            nb = quad[2 * idx + 1];
        } else if (strict) {
            int first = 0;
            // The scan needs no bound because the failed test above guarantees a code above 3 in
            // the group.
            while (c[first] <= 3)
                ++first;
            report_literal(c[first]);
            na = nb = 0;
        } else {
            na = nb = 0;
            for (int k = 0; k < 4; ++k) {
                uint32_t ea, eb;
                // Codes are read right to left so that bit k matches the nibble layout of the
                // table.
                if (ux01v_code_masks(c[3 - k], &ea, &eb) != 0) {
                    ea = da;
                    eb = db;
                }
                na |= (ea & 1u) << k;
                nb |= (eb & 1u) << k;
            }
        }
        int shift = (4 * g) % 32;
        a |= na << shift;
        b |= nb << shift;
        // The eighth group completes a pair, which is stored before the accumulators start on the
        // next.
        if (shift == 28) {
            int32_t p = (4 * g) / 32;
            dst[2 * p] = a;
            dst[2 * p + 1] = b;
            a = b = 0;
        }
    }
    for (int32_t k = 4 * groups; k < n; ++k) {
        uint8_t c = codes[n - 1 - k];
        uint32_t ea, eb;
        if (ux01v_code_masks(c, &ea, &eb) != 0) {
            if (strict) {
                report_literal(c);
                ea = eb = 0;
            } else {
                ea = da;
                eb = db;
            }
        }
        a |= (ea & 1u) << (k % 32);
        b |= (eb & 1u) << (k % 32);
        if (k % 32 == 31) {
            dst[2 * (k / 32)] = a;
            dst[2 * (k / 32) + 1] = b;
            a = b = 0;
        }
    }
    // A partly filled last pair has not been stored yet. Its bits above the length are zero
    // because the accumulators started from zero.
    if (n % 32) {
        int32_t p = n / 32;
        dst[2 * p] = a;
        dst[2 * p + 1] = b;
    }
}

ux01v_val ux01v_from_codes(const type_desc* elem_td, const uint8_t* codes, int dflt)
{
    int32_t n = elem_td ? std::max(elem_td->size, 0) : 0;
    ux01v_val r = new_vector(n);
    ux01v_pack_codes(elem_td, codes, dflt, r.data);
    return r;
}

ux01v_val ux01v_from_codes_strict(const type_desc* elem_td, const uint8_t* codes)
{
    // The 4 lies outside the packed codes and so selects strict mode.
    return ux01v_from_codes(elem_td, codes, 4);
}

int ux01v_to_codes_fast(const type_desc* td, const uint32_t* data, const type_desc*, uint8_t* dst)
{
    int32_t n = ux01v_length(td);
    const uint8_t* rows = code_table();
    int32_t full = n / 32;
    for (int32_t p = 0; p < full; ++p) {
        // Any U or X ends the fast path. Codes of earlier pairs may already be written, so on 0
        // the caller has to produce the whole result again.
        if (data[2 * p + 1])
            return 0;
        uint32_t a = data[2 * p];
        // Pair p holds the 32 codes that end here, low half rightmost. With n = 40, pair 0 fills
        // dst[8..40) and the remaining 8 elements fill dst[0..8).
        uint8_t* end = dst + (n - 32 * p);
        std::memcpy(end - 16, rows + (a & 0xFFFF) * 16, 16);
        std::memcpy(end - 32, rows + (a >> 16) * 16, 16);
    }
    int r = n % 32;
    if (r) {
        // Bits above the length are masked because a slice can share its last pair with other
        // elements of its source.
        uint32_t mask = top_mask(n);
        if (data[2 * full + 1] & mask)
            return 0;
        uint32_t a = data[2 * full];
        for (int k = 0; k < r; ++k)
            dst[r - 1 - k] = static_cast<uint8_t>(2 + ((a >> k) & 1));
    }
    return 1;
}

void ux01v_to_codes(const type_desc* td, const uint32_t* data, const type_desc* elem_td, uint8_t* dst)
{
    int32_t n = ux01v_length(td);
    // The destination must have exactly as many elements as the vector; on a mismatch nothing is
    // written.
    if (!elem_td || elem_td->size != n) {
        internal_error(__LINE__);
        return;
    }
    if (n == 0)
        return;
    if (ux01v_to_codes_fast(td, data, elem_td, dst) & 0xFF)
        return;
    // Reached when some element is U or X; every position is rewritten, including those the fast
    // path filled.
    for (int32_t k = 0; k < n; ++k)
        dst[n - 1 - k] = static_cast<uint8_t>(code_at(data, k));
}

ux01v_elems ux01v_to_elements(type_desc* td, void* data)
{
    // A value that is not packed is handed back as it is, so callers can pass either form.
    if (!ux01v_is_packed(td))
        return {td, data};
    int32_t n = ux01v_length(td);
    auto* etd = static_cast<type_desc*>(numstd_result_alloc(sizeof(type_desc)));
    if (!etd)
        return {td, data};
    // The element form is numbered 1 to n from the left, not with the packed vector's own bounds.
    td_init_array(etd, 0, 1, n, 1, td_builtin_std_ulogic());
    auto* bytes = static_cast<uint8_t*>(n > 0 ? numstd_result_alloc(static_cast<size_t>(n)) : nullptr);
    if (bytes)
        ux01v_to_codes(td, static_cast<const uint32_t*>(data), etd, bytes);
    return {etd, bytes};
}

uint32_t ux01v_to_unsigned(const type_desc* td, const uint32_t* data)
{
    int32_t n = ux01v_length(td);
    if (n <= 0 || !data)
        return 0;
    int32_t pairs = pairs_of(n);
    for (int32_t p = 0; p < pairs; ++p) {
        uint32_t m = p == pairs - 1 ? top_mask(n) : ~uint32_t{0};
        // Any U or X makes the result 0, as does a '1' beyond the low 32 elements, so 0 does not
        // prove that the vector is zero.
        if (data[2 * p + 1] & m)
            return 0;
        if (p > 0 && (data[2 * p] & m))
            return 0;
    }
    return data[0] & (pairs == 1 ? top_mask(n) : ~uint32_t{0});
}

int32_t ux01v_to_signed(const type_desc* td, const uint32_t* data)
{
    uint32_t v = ux01v_to_unsigned(td, data);
    int32_t n = ux01v_length(td);
    // Sign extension for short vectors: "1010" reads as 10, its bit 3 is set, and filling the bits
    // above gives -6. At n = 32 the word already has the right sign.
    if (n > 0 && n < 32 && ((v >> (n - 1)) & 1))
        v |= ~top_mask(n);
    return static_cast<int32_t>(v);
}

ux01v_val ux01v_from_int(int32_t value, int32_t n)
{
    ux01v_val r = new_vector(std::max(n, 0));
    if (n <= 0 || !r.data)
        return r;
    auto v = static_cast<uint32_t>(value);
    uint32_t ext = value < 0 ? ~uint32_t{0} : 0;
    int32_t pairs = pairs_of(n);
    r.data[0] = v;
    // Words beyond the first repeat the sign, so -1 in 40 elements is all '1'.
    for (int32_t p = 1; p < pairs; ++p)
        r.data[2 * p] = ext;
    r.data[2 * (pairs - 1)] &= top_mask(n);
    return r;
}

void ux01v_fill(const type_desc* td, uint32_t* data, int code)
{
    if (!ux01v_is_packed(td))
        internal_error(__LINE__);
    int32_t n = ux01v_length(td);
    if (n <= 0 || !data)
        return;
    uint32_t a, b;
    if (ux01v_code_masks(code, &a, &b) != 0) {
        report_literal(code);
        // If reporting does not end the run, the vector is filled with '0'.
        a = b = 0;
    }
    int32_t pairs = pairs_of(n);
    // Code 2 is all zeros and code 1 all ones in both words, so one byte value fills the pairs.
    // This holds only for whole pairs, since the call also writes the bits above the length.
    if (n % 32 == 0 && (code == 2 || code == 1)) {
        std::memset(data, code == 1 ? 0xFF : 0, static_cast<size_t>(pairs) * 8);
        return;
    }
    for (int32_t p = 0; p + 1 < pairs; ++p) {
        data[2 * p] = a;
        data[2 * p + 1] = b;
    }
    // The top pair keeps what lies above the length: a slice may share its source's pair.
    uint32_t m = top_mask(n);
    // With n = 35, the mask is 7 and only the low three bits of the second pair change.
    uint32_t* top = data + 2 * (pairs - 1);
    top[0] = (top[0] & ~m) | (a & m);
    top[1] = (top[1] & ~m) | (b & m);
}

// ---------------------------------------------------------------------------------------
// Selection and assignment
// ---------------------------------------------------------------------------------------
void ux01v_extract(const uint32_t* src, int32_t a, int32_t b, uint32_t* dst)
{
    // Both a and b are inclusive positions counted from the right end, not the bounds of a
    // descriptor.
    int32_t n = b - a + 1;
    if (n <= 0)
        return;
    int32_t pairs = pairs_of(n);
    // Whole pairs are cleared first so that bits above the slice end up zero. This would wipe a
    // source that overlaps dst, so the two must be separate.
    for (int32_t p = 0; p < pairs; ++p)
        dst[2 * p] = dst[2 * p + 1] = 0;
    copy_bits(dst, 0, src, a, n);
}

void ux01v_insert(const uint32_t* src, int32_t a, int32_t b, uint32_t* dst)
{
    int32_t n = b - a + 1;
    if (n <= 0)
        return;
    // Elements outside positions a to b keep their values.
    copy_bits(dst, a, src, 0, n);
}

ux01v_val ux01v_slice(const type_desc* src_td, uint32_t* src, type_desc* slice_td)
{
    int32_t n = ux01v_length(src_td), m = ux01v_length(slice_td);
    if (!src_td || !slice_td || slice_td->dir != src_td->dir) {
        internal_error(__LINE__);
        return {slice_td, ux01v_alloc_data(slice_td)};
    }
    int64_t d, e;
    // Both directions are converted to positions from the right, d for the right end and e for the
    // left. Slice 5 downto 2 of 7 downto 0 gives d = 2 and e = 5, as does 2 to 5 of 0 to 7.
    if (src_td->dir == 1) {
        d = int64_t{src_td->right.i} - slice_td->right.i;
        e = int64_t{src_td->right.i} - slice_td->left.i;
    } else {
        d = int64_t{slice_td->right.i} - src_td->right.i;
        e = int64_t{slice_td->left.i} - src_td->right.i;
    }
    if (m == 0)
        return {slice_td, nullptr};
    if (d < 0 || e >= n || e - d + 1 != m) {
        internal_error(__LINE__);
        return {slice_td, ux01v_alloc_data(slice_td)};
    }
    // A slice that starts on a pair boundary is not copied: the result points into the source, so
    // writes through it reach the source. Bits above its length may belong to other elements,
    // which is why readers mask the top pair.
    if (d % 32 == 0)
        return {slice_td, src + 2 * (d / 32)};
    ux01v_val r{slice_td, ux01v_alloc_data(slice_td)};
    if (r.data)
        ux01v_extract(src, static_cast<int32_t>(d), static_cast<int32_t>(e), r.data);
    return r;
}

void ux01v_assign_slice(const type_desc* src_td, const uint32_t* src, int32_t pos, const type_desc* dst_td,
                        uint32_t* dst)
{
    int32_t m = ux01v_length(src_td), n = ux01v_length(dst_td);
    // The position counts from the right end, and the sum is formed in 64 bits so that it cannot
    // wrap.
    if (pos < 0 || int64_t{pos} + m > n) {
        internal_error(__LINE__);
        return;
    }
    if (m > 0)
        ux01v_insert(src, pos, pos + m - 1, dst);
}

void ux01v_assign_elem(int code, int32_t pos, const type_desc* dst_td, uint32_t* dst)
{
    int32_t n = ux01v_length(dst_td);
    if (pos < 0 || pos >= n) {
        internal_error(__LINE__);
        return;
    }
    uint32_t a, b;
    // A code without a packed form leaves the element unchanged and is not reported.
    if (ux01v_code_masks(code, &a, &b) != 0)
        return;
    put_bits(dst, 0, pos, 1, a);
    put_bits(dst, 1, pos, 1, b);
}

// ---------------------------------------------------------------------------------------
// Operators
// ---------------------------------------------------------------------------------------
namespace {

enum class Logic { and_, or_, xor_ };

inline void combine(Logic op, uint32_t xa, uint32_t xb, uint32_t ya, uint32_t yb, uint32_t* ra, uint32_t* rb)
{
    switch (op) {
    case Logic::and_: {
        uint32_t x0 = ~xa & ~xb, y0 = ~ya & ~yb;
        // Marks the positions where neither operand is '0'. Elsewhere both result words are zero,
        // so '0' wins even against U or X.
        uint32_t l = ~(x0 | y0);
        uint32_t m = l & ((xa & xb) | (ya & yb));
        *ra = (xa & ya & ~xb & ~yb) | m;
        *rb = m | (l & ((~xa & xb) | (~ya & yb)));
        break;
    }
    case Logic::or_:
        *ra = xa | ya;
        *rb = (xb & ~(ya & ~yb)) | (yb & ~xa);
        break;
    case Logic::xor_: {
        uint32_t h = (xb | yb) & (xa | ya);
        *ra = ((xa ^ ya) & ~xb & ~yb) | h;
        *rb = (xb & yb & ~xa & ~ya) | h;
        break;
    }
    }
}

// Where b is 0 this flips '0' and '1'. Where b is 1 the two inversions cancel, so U and X survive
// a NOT and the b word needs no change.
inline void invert(uint32_t* a, uint32_t b) { *a = ~*a ^ b; }

ux01v_val logic_vv(Logic op, bool negate, ux01v_val x, ux01v_val y)
{
    int32_t n = len(x);
    ux01v_val r = new_vector(n);
    // Operands of different lengths are not combined; the new vector is returned without any
    // operand elements in it.
    if (n <= 0 || !r.data || len(y) != n)
        return r;
    for (int32_t p = 0; p < pairs_of(n); ++p) {
        uint32_t a, b;
        combine(op, x.data[2 * p], x.data[2 * p + 1], y.data[2 * p], y.data[2 * p + 1], &a, &b);
        if (negate)
            invert(&a, b);
        r.data[2 * p] = a;
        r.data[2 * p + 1] = b;
    }
    // A negated result has ones where unused bits were zero, and a slice operand may bring in
    // foreign elements, so the top pair is cut to the length.
    mask_top(r);
    return r;
}

ux01v_val logic_ve(Logic op, bool negate, ux01v_val x, int c)
{
    int32_t n = len(x);
    ux01v_val r = new_vector(n);
    if (n <= 0 || !r.data)
        return r;
    uint32_t ya, yb;
    // The masks cover all 32 positions, so the one element acts on a whole word at a time. An
    // invalid code acts as '0'.
    if (ux01v_code_masks(c, &ya, &yb) != 0)
        ya = yb = 0;
    for (int32_t p = 0; p < pairs_of(n); ++p) {
        uint32_t a, b;
        combine(op, x.data[2 * p], x.data[2 * p + 1], ya, yb, &a, &b);
        if (negate)
            invert(&a, b);
        r.data[2 * p] = a;
        r.data[2 * p + 1] = b;
    }
    mask_top(r);
    return r;
}

// Masks of which elements are '0', '1', U and X, pair p, top pair masked.
struct Kinds {
    uint32_t zero, one, u, x;
};

Kinds kinds(ux01v_val v, int32_t p)
{
    int32_t n = len(v);
    uint32_t m = p == pairs_of(n) - 1 ? top_mask(n) : ~uint32_t{0};
    uint32_t a = v.data[2 * p], b = v.data[2 * p + 1];
    // The four masks are disjoint and together cover the elements of the pair; masking keeps
    // elements beyond the length out of the reductions.
    return {~a & ~b & m, a & ~b & m, ~a & b & m, a & b & m};
}

// U and X have no opposite and pass through unchanged.
inline int swap01(int c) { return c == 2 ? 3 : c == 3 ? 2 : c; }

}  // namespace

ux01v_val ux01v_and(ux01v_val x, ux01v_val y) { return logic_vv(Logic::and_, false, x, y); }
ux01v_val ux01v_or(ux01v_val x, ux01v_val y) { return logic_vv(Logic::or_, false, x, y); }
ux01v_val ux01v_xor(ux01v_val x, ux01v_val y) { return logic_vv(Logic::xor_, false, x, y); }
ux01v_val ux01v_nand(ux01v_val x, ux01v_val y) { return logic_vv(Logic::and_, true, x, y); }
ux01v_val ux01v_nor(ux01v_val x, ux01v_val y) { return logic_vv(Logic::or_, true, x, y); }
ux01v_val ux01v_xnor(ux01v_val x, ux01v_val y) { return logic_vv(Logic::xor_, true, x, y); }
ux01v_val ux01v_and_elem(ux01v_val x, int c) { return logic_ve(Logic::and_, false, x, c); }
ux01v_val ux01v_or_elem(ux01v_val x, int c) { return logic_ve(Logic::or_, false, x, c); }
ux01v_val ux01v_xor_elem(ux01v_val x, int c) { return logic_ve(Logic::xor_, false, x, c); }
ux01v_val ux01v_nand_elem(ux01v_val x, int c) { return logic_ve(Logic::and_, true, x, c); }
ux01v_val ux01v_nor_elem(ux01v_val x, int c) { return logic_ve(Logic::or_, true, x, c); }
ux01v_val ux01v_xnor_elem(ux01v_val x, int c) { return logic_ve(Logic::xor_, true, x, c); }
// The formulas in combine give the same result with the operands exchanged, so the element-first
// forms reuse the vector-first ones.
ux01v_val ux01v_elem_and(int c, ux01v_val x) { return ux01v_and_elem(x, c); }
ux01v_val ux01v_elem_or(int c, ux01v_val x) { return ux01v_or_elem(x, c); }
ux01v_val ux01v_elem_xor(int c, ux01v_val x) { return ux01v_xor_elem(x, c); }
ux01v_val ux01v_elem_nand(int c, ux01v_val x) { return ux01v_nand_elem(x, c); }
ux01v_val ux01v_elem_nor(int c, ux01v_val x) { return ux01v_nor_elem(x, c); }
ux01v_val ux01v_elem_xnor(int c, ux01v_val x) { return ux01v_xnor_elem(x, c); }

ux01v_val ux01v_not(ux01v_val x)
{
    int32_t n = len(x);
    ux01v_val r = new_vector(n);
    if (n <= 0 || !r.data)
        return r;
    for (int32_t p = 0; p < pairs_of(n); ++p) {
        uint32_t a = x.data[2 * p], b = x.data[2 * p + 1];
        invert(&a, b);
        r.data[2 * p] = a;
        r.data[2 * p + 1] = b;
    }
    mask_top(r);
    return r;
}

int ux01v_reduce_and(ux01v_val x)
{
    int32_t n = len(x);
    // A null vector gives '1', the value that leaves an AND unchanged.
    if (n <= 0)
        return 3;
    uint32_t u = 0, xx = 0;
    for (int32_t p = 0; p < pairs_of(n); ++p) {
        Kinds k = kinds(x, p);
        // A '0' decides the result even if earlier pairs held U or X, so those are only collected
        // until the scan ends.
        if (k.zero)
            return 2;
        u |= k.u;
        xx |= k.x;
    }
    return u ? 0 : xx ? 1 : 3;
}

int ux01v_reduce_or(ux01v_val x)
{
    int32_t n = len(x);
    if (n <= 0)
        return 2;
    uint32_t u = 0, xx = 0;
    for (int32_t p = 0; p < pairs_of(n); ++p) {
        Kinds k = kinds(x, p);
        // A '1' decides an OR outright; otherwise U takes precedence over X, and X over '0'.
        if (k.one)
            return 3;
        u |= k.u;
        xx |= k.x;
    }
    return u ? 0 : xx ? 1 : 2;
}

int ux01v_reduce_xor(ux01v_val x)
{
    int32_t n = len(x);
    if (n <= 0)
        return 2;
    uint32_t xx = 0, parity = 0;
    for (int32_t p = 0; p < pairs_of(n); ++p) {
        Kinds k = kinds(x, p);
        // No element value can decide an XOR, so any U gives U at once, even after an X was seen.
        if (k.u)
            return 0;
        xx |= k.x;
        // Only the parity of the '1' elements matters, so one bit per pair is enough: three ones
        // in all give '1'.
        parity ^= static_cast<uint32_t>(__builtin_popcount(k.one)) & 1u;
    }
    return xx ? 1 : parity ? 3 : 2;
}

// The negation is applied to the reduced code, so a null vector gives '0' here because the AND
// gave '1'.
int ux01v_reduce_nand(ux01v_val x) { return swap01(ux01v_reduce_and(x)); }
int ux01v_reduce_nor(ux01v_val x) { return swap01(ux01v_reduce_or(x)); }
int ux01v_reduce_xnor(ux01v_val x) { return swap01(ux01v_reduce_xor(x)); }

int ux01v_equal(ux01v_val x, ux01v_val y)
{
    int32_t n = len(x);
    if (n != len(y))
        return 0;
    int32_t pairs = pairs_of(n);
    for (int32_t p = 0; p < pairs; ++p) {
        // The comparison is by stored code: U equals U, and X differs from '1'. Bounds and
        // direction are ignored, and two null vectors are equal.
        uint32_t m = p == pairs - 1 ? top_mask(n) : ~uint32_t{0};
        if ((x.data[2 * p] ^ y.data[2 * p]) & m)
            return 0;
        if ((x.data[2 * p + 1] ^ y.data[2 * p + 1]) & m)
            return 0;
    }
    return 1;
}

int ux01v_not_equal(ux01v_val x, ux01v_val y) { return !ux01v_equal(x, y); }

ux01v_val ux01v_concat(ux01v_val x, ux01v_val y)
{
    int32_t m = len(x), n = len(y);
    ux01v_val r = new_vector(m + n);
    if (!r.data)
        return r;
    // The right operand takes the low positions and x follows above it: "10" and "011" put y at 0
    // to 2 and x at 3 and 4, giving "10011".
    if (n > 0)
        copy_bits(r.data, 0, y.data, 0, n);
    if (m > 0)
        copy_bits(r.data, n, x.data, 0, m);
    return r;
}

ux01v_val ux01v_concat_elem(ux01v_val x, int c)
{
    int32_t m = len(x);
    ux01v_val r = new_vector(m + 1);
    if (m > 0)
        copy_bits(r.data, 1, x.data, 0, m);
    // The new element is rightmost, so it takes position 0 and x has moved up by one.
    ux01v_assign_elem(c, 0, r.td, r.data);
    return r;
}

ux01v_val ux01v_concat_elem_first(int c, ux01v_val x)
{
    int32_t m = len(x);
    ux01v_val r = new_vector(m + 1);
    if (m > 0)
        copy_bits(r.data, 0, x.data, 0, m);
    // The leftmost element is the highest position, m, so x keeps its positions.
    ux01v_assign_elem(c, m, r.td, r.data);
    return r;
}

ux01v_val ux01v_concat_elems(int c1, int c2)
{
    ux01v_val r = new_vector(2);
    ux01v_assign_elem(c2, 0, r.td, r.data);
    ux01v_assign_elem(c1, 1, r.td, r.data);
    return r;
}

ux01v_val ux01v_shift_left(ux01v_val x, int32_t k)
{
    // A negative count shifts the other way. INT32_MIN cannot be negated, and its distance exceeds
    // any length, so no element is carried over.
    if (k < 0)
        return k == INT32_MIN ? new_vector(len(x)) : ux01v_shift_right(x, -k);
    int32_t n = len(x);
    ux01v_val r = new_vector(n);
    // Elements 0 to n - k - 1 move up to k and above; with k at or beyond the length nothing is
    // copied.
    if (n > 0 && k < n && r.data)
        copy_bits(r.data, k, x.data, 0, n - k);
    return r;
}

ux01v_val ux01v_shift_right(ux01v_val x, int32_t k)
{
    if (k < 0)
        return k == INT32_MIN ? new_vector(len(x)) : ux01v_shift_left(x, -k);
    int32_t n = len(x);
    ux01v_val r = new_vector(n);
    // The lowest k elements fall off at the right and the rest move down to position 0.
    if (n > 0 && k < n && r.data)
        copy_bits(r.data, 0, x.data, k, n - k);
    return r;
}

ux01v_val ux01v_rotate_left(ux01v_val x, int32_t k)
{
    int32_t n = len(x);
    ux01v_val r = new_vector(n);
    if (n <= 0 || !r.data)
        return r;
    int64_t kk = int64_t{k} % n;
    if (kk < 0)
        kk += n;  // a negative rotation left is a rotation right
    auto s = static_cast<int32_t>(kk);
    // The lower n - s elements move up by s, then the top s wrap round to the bottom. With n = 4
    // and k = -1, s is 3, which equals a rotation right by one.
    copy_bits(r.data, s, x.data, 0, n - s);
    if (s > 0)
        copy_bits(r.data, 0, x.data, n - s, s);
    return r;
}

ux01v_val ux01v_rotate_right(ux01v_val x, int32_t k)
{
    int32_t n = len(x);
    if (n <= 0)
        return new_vector(n);
    int64_t kk = int64_t{k} % n;
    // Rotating right by k is rotating left by n - k: with n = 4, k = 1 becomes 3. A negative k
    // gives a value above n, for example 5 for -1, which ux01v_rotate_left reduces to 1.
    return ux01v_rotate_left(x, static_cast<int32_t>(kk == 0 ? 0 : n - kk));
}

// Value comparison, unknown detection, edges and logic codes.
#include "zvx/reader/zvx_values.h"

#include <cmath>
#include <cstring>

#include "hdlvalue/svstring.h"
#include "hdlvalue/vreg.h"
#include "hdlvalue/vreg_text.h"
#include "types/type_desc.h"
#include "types/valtostr.h"
#include "zvx/format/zvx_error.h"
#include "zvx/reader/zvx_obj.h"
#include "zvx/reader/zvx_value_desc.h"
#include "zvx/reader/zvx_value_text.h"

namespace {

// Rows codeA, columns codeB, in code order U X 0 1 Z W L H -.
const uint8_t kEnumDefault[81] = {
    1, 1, 0, 0, 0, 0, 0, 0, 1, 1, 1, 0, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 1, 0, 1,
    0, 0, 0, 1, 0, 0, 0, 1, 1, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 1,
    0, 0, 1, 0, 0, 0, 1, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
};
// Laid out like kEnumDefault, so both are read as [codeA * 9 + codeB] and can be swapped without
// changing equalRec.
const uint8_t kEnumUnknownMatches[81] = {
    1, 1, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 1, 1, 0, 0, 0, 1, 0, 1,
    0, 1, 0, 1, 0, 0, 0, 1, 1, 0, 1, 0, 0, 1, 0, 0, 0, 1, 0, 1, 0, 0, 0, 1, 0, 0, 1,
    0, 1, 1, 0, 0, 0, 1, 0, 1, 0, 1, 0, 1, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
};
// Rows valueA 0, 1, Z, X; columns valueB.
const uint8_t kNetDefault[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
// Same 4 by 4 layout as kNetDefault, read as [(a & 3) * 4 + (b & 3)]; the strength bits of a net
// byte never reach it.
const uint8_t kNetUnknownMatches[16] = {1, 0, 0, 1, 0, 1, 0, 1, 0, 0, 1, 1, 1, 1, 1, 1};

// Edge tables: rows previous code, columns new code.
const uint8_t kRising[81] = {
    0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0, 1, 1, 1, 0, 1, 1,
    0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0,
    1, 1, 0, 1, 1, 1, 0, 1, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0,
};
const uint8_t kFalling[81] = {
    0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0,
    1, 1, 1, 0, 1, 1, 1, 0, 1, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0,
    0, 0, 1, 0, 0, 0, 1, 0, 0, 1, 1, 1, 0, 1, 1, 1, 0, 1, 0, 0, 1, 0, 0, 0, 1, 0, 0,
};

// Process-wide settings. They decide a comparison just when the caller passes a null table; an
// explicit table overrides them.
bool g_enumUnknownMatches = false;
bool g_netUnknownMatches = false;

// Nesting bound for equalRec and hasXRec, which start at depth 0. Past it, equalRec answers "not
// equal" and hasXRec answers "no X", so a type that refers to itself cannot recurse without end.
constexpr int kDepthLimit = 1000;

// Kinds whose values are walked member by member exactly like a TD_RECORD, by both equalRec and
// hasXRec.
bool isTransactionKind(int kind)
{
    return kind == TD_TR_ATTR || kind == TD_TR_ATTR_PRV || kind == TD_TR_FIBER || kind == TD_TR_STREAM ||
           kind == TD_TR_STREAM_ARRAY;
}

bool packedLayout(const type_desc* td) { return td_flag(td, TDF_SCALARED); }

int32_t valueSize(const type_desc* td) { return zvxTdValueSize(td); }

// The size must match how the value is stored. Sizes 1, 2 and 8 are read as such and everything
// else as four bytes, so the buffer must hold four bytes for an odd size. memcpy keeps unaligned
// values legal.
int64_t readSigned(const void* v, int size)
{
    const auto* p = static_cast<const uint8_t*>(v);
    switch (size) {
    case 1: return static_cast<int8_t>(p[0]);
    case 2: {
        int16_t x;
        std::memcpy(&x, p, 2);
        return x;
    }
    case 8: {
        int64_t x;
        std::memcpy(&x, p, 8);
        return x;
    }
    default: {
        int32_t x;
        std::memcpy(&x, p, 4);
        return x;
    }
    }
}

// A 4-byte real is read as a float and widened; any other size is read as an 8-byte double. Vector
// kinds flagged TDP_REAL come through here as well.
double readReal(const type_desc* td, const void* v)
{
    if (valueSize(td) == 4) {
        float f;
        std::memcpy(&f, v, 4);
        return f;
    }
    double d;
    std::memcpy(&d, v, 8);
    return d;
}

// Folds raw bytes of 9 and above into X. This keeps the 9 by 9 table lookups in range: the largest
// index is 8 * 9 + 8 = 80.
uint8_t logicCode(uint8_t raw) { return raw >= 9 ? 1 : raw; }

// Gives the distance in bytes between two elements. In a scalared array each bit takes one byte,
// so an 8-bit element advances 8 bytes; otherwise the element's value size is used. It is the
// array's flag that decides, not the element's.
bool elementAdvance(const type_desc* array, const type_desc* elem, int64_t* step)
{
    if (!elem)
        return false;
    *step = packedLayout(array) ? static_cast<int64_t>(td_bit_width(elem)) : valueSize(elem);
    return true;
}

// A vector value as a sequence of 32-bit words (two-state) or pairs, widened from the
// compact forms. Returns a pointer to words (into the value or into `buf`).
const uint32_t* widen(const type_desc* td, const void* value, uint32_t buf[2])
{
    // The compact test is limited to TD_REG and TD_BIT; other kinds are taken to be stored as full
    // words already.
    if ((td->kind == TD_REG || td->kind == TD_BIT) && vl_is_compact(td)) {
        vl_pair p{};
        vl_unpack_compact(value, td, &p);
        buf[0] = p.a;
        // A two-state value has no second plane, so b is forced to 0 and later code may read both
        // words of buf.
        buf[1] = td->kind == TD_BIT ? 0 : p.b;
        return buf;
    }
    // The result points into the value itself and buf stays unset, so it lives no longer than the
    // value does.
    return static_cast<const uint32_t*>(value);
}

bool isTwoState(const type_desc* td) { return td->kind == TD_BIT || td_is_two_state(td); }

int equalRec(const type_desc* ta, const type_desc* tb, const void* va, const void* vb,
             const uint8_t* enumTable, const uint8_t* netTable, int ignoreStrength, int depth);

// Compares two vectors bit for bit without a match table. The width comes from tb, so ta must hold
// at least as many bits. Whole words are compared with no mask, so the unused high bits of the
// last word take part too.
int compareVectors(const type_desc* ta, const type_desc* tb, const void* va, const void* vb)
{
    // Real-valued kinds must leave before widen, since their bytes are a float or double and not
    // bit planes.
    if (td_kind_props(ta->kind) & TDP_REAL)
        return zvxRealsClose(readReal(ta, va), readReal(tb, vb));
    uint32_t bufA[2];
    uint32_t bufB[2];
    const uint32_t* a = widen(ta, va, bufA);
    const uint32_t* b = widen(tb, vb, bufB);
    uint32_t width = td_bit_width(tb);
    // Rounds up to whole words, so 33 bits give 2. The 64-bit sum keeps a width near the 32-bit
    // maximum from wrapping to 0.
    uint64_t words = (uint64_t{width} + 31) / 32;
    bool compactA = (ta->kind == TD_REG || ta->kind == TD_BIT) && vl_is_compact(ta);
    bool compactB = (tb->kind == TD_REG || tb->kind == TD_BIT) && vl_is_compact(tb);
    // A compact value was widened into a single word or pair, so there is nothing to compare after
    // the first round.
    if (compactA || compactB)
        words = 1;
    if (isTwoState(ta) || td_is_two_state(tb)) {
        // A widened two-state value keeps its word in the a plane.
        for (uint64_t w = 0; w < words; ++w) {
            // The index step is 1 word for a two-state side and 2 for a four-state side, which
            // walks the a plane and skips the b plane. For w = 3 that reads word 3 or word 6.
            uint32_t x = compactA ? a[0] : a[w * (isTwoState(ta) ? 1 : 2)];
            uint32_t y = compactB ? b[0] : b[w * (isTwoState(tb) ? 1 : 2)];
            if (x != y)
                return 0;
        }
        return 1;
    }
    // Both sides are four-state pairs here, and both planes must agree, so X equals X but not 0, 1
    // or Z.
    for (uint64_t w = 0; w < words; ++w) {
        uint32_t aa = compactA ? a[0] : a[2 * w];
        uint32_t ab = compactA ? a[1] : a[2 * w + 1];
        uint32_t ba = compactB ? b[0] : b[2 * w];
        uint32_t bb = compactB ? b[1] : b[2 * w + 1];
        if (aa != ba || ab != bb)
            return 0;
    }
    return 1;
}

// Compares two records, or transaction values, member by member and stops at the first difference.
// It calls back into equalRec one level deeper for each member.
int compareMembers(const type_desc* ta, const type_desc* tb, const void* va, const void* vb,
                   const uint8_t* enumTable, const uint8_t* netTable, int ignoreStrength, int depth)
{
    if (td_flag(ta, TDF_PACKED | TDF_SCALARED)) {
        // Packed-layout records hold one byte per bit: compare the bytes themselves.
        int32_t n = valueSize(ta);
        // A record without size has no bytes that could differ and counts as equal.
        return n <= 0 || std::memcmp(va, vb, static_cast<size_t>(n)) == 0;
    }
    uint32_t n = td_member_count(ta);
    uint32_t nb = td_member_count(tb);
    // Without member tables on both sides there are no values to look at, so the member counts
    // alone decide.
    if (!ta->u.members || !tb->u.members)
        return n == nb;
    // The walk stops at the shorter member list; members beyond it do not affect the result.
    for (uint32_t i = 0; i < n && i < nb; ++i) {
        const td_member& ma = ta->u.members[i];
        const td_member& mb = tb->u.members[i];
        // A static member's value is not inside the record's value.
        if ((ma.flags & TD_MEMBER_STATIC) || (mb.flags & TD_MEMBER_STATIC))
            continue;
        if (!ma.type || !mb.type)
            continue;
        // Each side uses its own member's offset, so the two records may place the same member
        // differently.
        const auto* pa = static_cast<const uint8_t*>(va) + ma.offset;
        const auto* pb = static_cast<const uint8_t*>(vb) + mb.offset;
        if (!equalRec(ma.type, mb.type, pa, pb, enumTable, netTable, ignoreStrength, depth + 1))
            return 0;
    }
    return 1;
}

// Recursive core of the comparisons. The storage kind of ta picks the branch and, in most
// branches, the size and count too, so tb and vb must describe a value of the same shape. A
// missing type or value on either side gives "not equal", even when both are missing.
int equalRec(const type_desc* ta, const type_desc* tb, const void* va, const void* vb,
             const uint8_t* enumTable, const uint8_t* netTable, int ignoreStrength, int depth)
{
    if (!ta || !tb || !va || !vb)
        return 0;
    if (depth > kDepthLimit)
        return 0;
    int kind = td_storage_kind(ta);
    switch (kind) {
    case TD_SCALAR:
    case TD_INTEGER:
    case TD_PHYS: {
        int32_t size = valueSize(ta);
        // Sizes other than 1, 2 and 8 compare four bytes, the same rule as in readSigned.
        size_t n = (size == 1 || size == 2 || size == 8) ? static_cast<size_t>(size) : 4;
        return std::memcmp(va, vb, n) == 0;
    }
    case TD_ARRAY: {
        // An array without storage equals whatever it is compared with; this is settled before
        // tb's element type is looked at.
        if (valueSize(ta) == 0)
            return 1;
        const type_desc* ea = ta->u.elem;
        // When tb is no array or lacks an element type, its elements are read with ta's element
        // type.
        const type_desc* eb = tb->kind == TD_ARRAY && tb->u.elem ? tb->u.elem : ea;
        int64_t sa = 0, sb = 0;
        if (!elementAdvance(ta, ea, &sa) || !elementAdvance(tb, eb, &sb))
            return 0;
        // The count is ta's alone: with 4 elements in ta and 8 in tb, the first 4 are compared. vb
        // must hold at least as many elements as va.
        int64_t count = td_range_count(ta);
        const auto* pa = static_cast<const uint8_t*>(va);
        const auto* pb = static_cast<const uint8_t*>(vb);
        for (int64_t i = 0; i < count; ++i, pa += sa, pb += sb)
            if (!equalRec(ea, eb, pa, pb, enumTable, netTable, ignoreStrength, depth + 1))
                return 0;
        return 1;
    }
    case TD_ENUM:
    case TD_SC_ENUM: {
        int32_t size = valueSize(ta);
        // The match table applies to one-byte std_ulogic values alone. Other enumerations are
        // compared by their stored bytes, whatever table was passed.
        if (size == 1 && td_is_std_ulogic(ta)) {
            uint8_t a = logicCode(*static_cast<const uint8_t*>(va));
            uint8_t b = logicCode(*static_cast<const uint8_t*>(vb));
            return enumTable[a * 9 + b];
        }
        if (size == 1)
            return *static_cast<const uint8_t*>(va) == *static_cast<const uint8_t*>(vb);
        if (size == 4)
            return std::memcmp(va, vb, 4) == 0;
        return size <= 0 || std::memcmp(va, vb, static_cast<size_t>(size)) == 0;
    }
    case TD_FLOAT:
    case TD_REAL: return zvxRealsClose(readReal(ta, va), readReal(ta, vb));
    case TD_ACCESS: {
        // Access values are pointer-sized here: compare the whole value.
        int32_t size = valueSize(ta);
        size_t n = size > 0 ? static_cast<size_t>(size) : sizeof(void*);
        return std::memcmp(va, vb, n) == 0;
    }
    // File values are never equal, not even a value compared with itself.
    case TD_FILE: return 0;
    case TD_TIME: return std::memcmp(va, vb, 8) == 0;
    case TD_REG:
    case TD_BIT:
    case TD_VL_ENUM: return compareVectors(ta, tb, va, vb);
    // A net value holds one byte per bit, with the logic value in the low two bits and the
    // strength in the upper six. Bytes 5 and 9 both carry value 1 but strengths 1 and 2, so they
    // are equal just when ignoreStrength is set.
    case TD_NET: {
        const auto* a = static_cast<const uint8_t*>(va);
        const auto* b = static_cast<const uint8_t*>(vb);
        uint32_t width = ta->width;
        for (uint32_t i = 0; i < width; ++i) {
            if (!netTable[(a[i] & 3) * 4 + (b[i] & 3)])
                return 0;
            if (!ignoreStrength && (a[i] >> 2) != (b[i] >> 2))
                return 0;
        }
        return 1;
    }
    // The value pointers are handed on unchanged with the referenced type; no pointer is followed
    // here. Without a referenced type, pointer-sized raw bytes are compared instead.
    case TD_REF:
    case TD_IREF: {
        const type_desc* ra = ta->u.rec_td;
        const type_desc* rb = tb->u.rec_td ? tb->u.rec_td : ra;
        if (!ra)
            return std::memcmp(va, vb, sizeof(void*)) == 0;
        return equalRec(ra, rb, va, vb, enumTable, netTable, ignoreStrength, depth + 1);
    }
    // The element type of ta, found through its pair record, is used for both sides, and the step
    // is its value size with no scalared variant. Without an element type the values count as
    // equal.
    case TD_VL_SPARSE_ARRAY: {
        auto* pr = static_cast<const td_pair_rec*>(ta->u.p);
        const type_desc* elem = pr ? pr->elem : nullptr;
        if (!elem)
            return 1;
        int64_t step = valueSize(elem);
        int64_t count = td_range_count(ta);
        const auto* pa = static_cast<const uint8_t*>(va);
        const auto* pb = static_cast<const uint8_t*>(vb);
        for (int64_t i = 0; i < count; ++i, pa += step, pb += step)
            if (!equalRec(elem, elem, pa, pb, enumTable, netTable, ignoreStrength, depth + 1))
                return 0;
        return 1;
    }
    // Strings go through svstring_compare because the value is an SvString object, whose raw bytes
    // need not match for equal text.
    case TD_STRING:
        return svstring_compare(static_cast<const SvString*>(va), static_cast<const SvString*>(vb)) == 0;
    default:
        if (kind == TD_RECORD || isTransactionKind(kind))
            return compareMembers(ta, tb, va, vb, enumTable, netTable, ignoreStrength, depth);
        // An unknown kind is reported and then counts as "not equal", so the caller still gets a
        // plain answer.
        zvxReportError(23, "zvxValuesEqual: Unknown type descriptor kind %d.", kind);
        return 0;
    }
}

// Walks the value the way equalRec does and stops at the first X. A missing type or value counts
// as having no X. The compare settings play no part in it.
int hasXRec(const type_desc* td, const void* value, int depth)
{
    if (!td || !value || depth > kDepthLimit)
        return 0;
    int kind = td_storage_kind(td);
    switch (kind) {
    case TD_ARRAY: {
        const type_desc* elem = td->u.elem;
        int64_t step = 0;
        if (!elementAdvance(td, elem, &step))
            return 0;
        int64_t count = td_range_count(td);
        const auto* p = static_cast<const uint8_t*>(value);
        for (int64_t i = 0; i < count; ++i, p += step)
            if (hasXRec(elem, p, depth + 1))
                return 1;
        return 0;
    }
    // These kinds are answered without reading the value. References belong here too: unlike
    // equalRec, this walk does not go on to the referenced type.
    case TD_SCALAR:
    case TD_INTEGER:
    case TD_PHYS:
    case TD_FLOAT:
    case TD_ACCESS:
    case TD_FILE:
    case TD_TIME:
    case TD_BIT:
    case TD_REAL:
    case TD_REF:
    case TD_IREF: return 0;
    case TD_ENUM: {
        if (valueSize(td) != 1 || !td_is_std_ulogic(td))
            return 0;
        uint8_t code = logicCode(*static_cast<const uint8_t*>(value));
        // Looks up the X column (code 1) of the default table, so a code counts as unknown when
        // that table matches it with X. Using kEnumDefault directly keeps the answer independent
        // of zvxSetUnknownMatchesAll.
        return kEnumDefault[code * 9 + 1];
    }
    case TD_REG: {
        if (td_kind_props(td->kind) & TDP_REAL)
            return 0;
        uint32_t buf[2];
        const uint32_t* w = widen(td, value, buf);
        bool compact = vl_is_compact(td) && td->kind == TD_REG;
        uint32_t width = td_bit_width(td);
        uint64_t words = compact ? 1 : (uint64_t{width} + 31) / 32;
        for (uint64_t i = 0; i < words; ++i) {
            uint32_t a = w[2 * i];
            uint32_t b = w[2 * i + 1];
            // The last word may be partly used. For width 40, word 0 has bits = 40 and gets the
            // full mask; word 1 has bits = 8 and gets 0xff. The test for 32 and more is needed
            // because shifting a 32-bit one by 32 is undefined.
            uint32_t bits = width - static_cast<uint32_t>(i * 32);
            uint32_t mask = bits >= 32 ? 0xffffffffu : ((1u << bits) - 1);
            // A bit is X when both planes are set. Z has the b plane alone, so it does not count.
            if (a & b & mask)
                return 1;
        }
        return 0;
    }
    case TD_NET: {
        // Value 3 in the low two bits is X. Strength is not considered, so a byte that
        // zvxNetByteCode turns into X because of its strengths is not found here.
        const auto* p = static_cast<const uint8_t*>(value);
        for (uint32_t i = 0; i < td->width; ++i)
            if ((p[i] & 3) == 3)
                return 1;
        return 0;
    }
    default:
        if (kind == TD_RECORD || isTransactionKind(kind)) {
            if (!td->u.members)
                return 0;
            for (uint32_t i = 0; i < td_member_count(td); ++i) {
                const td_member& m = td->u.members[i];
                if ((m.flags & TD_MEMBER_STATIC) || !m.type)
                    continue;
                if (hasXRec(m.type, static_cast<const uint8_t*>(value) + m.offset, depth + 1))
                    return 1;
            }
            return 0;
        }
        zvxReportError(23, "zvxValueHasX: Unknown type descriptor kind %d.", kind);
        return 0;
    }
}

// Reduces a vector to the logic code of its bit 0: the lowest pair becomes a net byte through
// vl_scalar_strength, and zvxNetByteCode turns that into a code.
uint8_t lowBitCode(const type_desc* td, const void* value)
{
    uint32_t buf[2];
    const uint32_t* w = widen(td, value, buf);
    // A two-state value has no b plane; w[1] would be its next 32 data bits, or lie past the end
    // of the value.
    uint32_t pair[2] = {w[0], isTwoState(td) ? 0u : w[1]};
    return zvxNetByteCode(vl_scalar_strength(pair));
}

// Packs the type kind into the upper 32 bits and the edge flag into the lower 32. The result can
// therefore be nonzero without an edge: kind 5 with no edge gives 0x500000000. Read the low half
// for the flag.
int64_t tableEdge(int kind, uint8_t prev, uint8_t cur, int falling)
{
    const uint8_t* t = falling ? kFalling : kRising;
    int64_t flag = t[logicCode(prev) * 9 + logicCode(cur)];
    return (int64_t{kind} << 32) | flag;
}

// Enumerations whose edges are plain steps between the positions 0 and 1, with no table needed.
bool isTwoLiteralEdgeEnum(const type_desc* td)
{
    return td_is_boolean(td) || td_is_bit(td) || td == td_builtin_bool();
}

}  // namespace

// The four getters below return static tables, which callers may keep but must not free. These
// name a fixed table; zvxCompareEnumTable and zvxCompareNetTable follow the current settings.
const uint8_t* zvxDefaultEnumTable() { return kEnumDefault; }
const uint8_t* zvxUnknownMatchesEnumTable() { return kEnumUnknownMatches; }
const uint8_t* zvxDefaultNetTable() { return kNetDefault; }
const uint8_t* zvxUnknownMatchesNetTable() { return kNetUnknownMatches; }
const uint8_t* zvxCompareEnumTable() { return g_enumUnknownMatches ? kEnumUnknownMatches : kEnumDefault; }
const uint8_t* zvxCompareNetTable() { return g_netUnknownMatches ? kNetUnknownMatches : kNetDefault; }

// The two settings are independent and take effect from the next comparison that passes a null
// table.
void zvxSetUnknownMatchesAll(int enums, int netsAndVectors)
{
    g_enumUnknownMatches = enums != 0;
    g_netUnknownMatches = netsAndVectors != 0;
}

void zvxCompareSettingsReset()
{
    g_enumUnknownMatches = false;
    g_netUnknownMatches = false;
}

// The tolerance is relative to a, and absolute when a is 0, so the order of arguments matters: a =
// 0 and b = 1e-15 are close, but swapped they give a ratio of 1 and are not. A NaN is close to
// nothing, itself included, because the comparison is false.
bool zvxRealsClose(double a, double b)
{
    if (a != 0.0)
        return std::fabs((a - b) / a) < 1e-12;
    return std::fabs(b) < 1e-12;
}

// Common entry of the comparisons. A null table is replaced by the one currently set; a caller's
// own tables need 81 and 16 entries in the layouts above.
int zvxValuesEqualEx(const type_desc* typeA, const type_desc* typeB, const void* valueA, const void* valueB,
                     const uint8_t* enumTable, const uint8_t* netTable, int ignoreStrength)
{
    if (!enumTable)
        enumTable = zvxCompareEnumTable();
    if (!netTable)
        netTable = zvxCompareNetTable();
    return equalRec(typeA, typeB, valueA, valueB, enumTable, netTable, ignoreStrength, 0) ? 1 : 0;
}

// Strict form: net strengths must match as well. The value-handle forms below mostly pass
// ignoreStrength as 1.
int zvxValuesEqual(const type_desc* typeA, const type_desc* typeB, const void* valueA, const void* valueB,
                   const uint8_t* enumTable, const uint8_t* netTable)
{
    return zvxValuesEqualEx(typeA, typeB, valueA, valueB, enumTable, netTable, 0);
}

int zvxValueHasX(const type_desc* type, const void* value) { return hasXRec(type, value, 0); }

// Tells whether the step from previous to current is a rising edge, or a falling one when falling
// is set. Numeric kinds answer 0 or 1, while logic kinds go through tableEdge, with the kind in
// the upper half. Missing arguments give 0.
int64_t zvxValueEdge(const type_desc* td, const void* previous, const void* current, int falling)
{
    if (!td || !previous || !current)
        return 0;
    int kind = td_storage_kind(td);
    switch (kind) {
    case TD_SCALAR:
    case TD_INTEGER: {
        int64_t p = readSigned(previous, valueSize(td));
        int64_t c = readSigned(current, valueSize(td));
        // Any numeric change in the right direction is an edge, so 3 to 7 rises just as 0 to 1
        // does.
        return falling ? c < p : c > p;
    }
    case TD_FLOAT:
    case TD_REAL: {
        double p = readReal(td, previous);
        double c = readReal(td, current);
        return falling ? c < p : c > p;
    }
    case TD_ENUM: {
        uint8_t p = *static_cast<const uint8_t*>(previous);
        uint8_t c = *static_cast<const uint8_t*>(current);
        if (td_is_std_ulogic(td))
            return tableEdge(kind, p, c, falling);
        if (isTwoLiteralEdgeEnum(td))
            return falling ? (p == 1 && c == 0) : (p == 0 && c == 1);
        // An unsupported type is reported and still answers 1, so the caller sees an edge.
        zvxReportError(23, "Unsupported enumerated type for rising/falling edge.");
        return 1;
    }
    case TD_TIME: {
        // From 0 to 5 answers as falling and from 5 to 0 as rising; 3 to 5 is neither, since one
        // side has to be 0.
        int64_t p = readSigned(previous, 8);
        int64_t c = readSigned(current, 8);
        // Time values have edges in the opposite sense to scalars.
        return falling ? (c > 0 && p == 0) : (c == 0 && p > 0);
    }
    case TD_REG:
    // Bit 0 alone decides, so a change confined to the higher bits is looked up as no change.
    case TD_BIT: return tableEdge(kind, lowBitCode(td, previous), lowBitCode(td, current), falling);
    case TD_NET:
        // The first byte of the net stands for the whole net.
        return tableEdge(kind, zvxNetByteCode(*static_cast<const uint8_t*>(previous)),
                         zvxNetByteCode(*static_cast<const uint8_t*>(current)), falling);
    default: zvxReportError(23, "Unsupported enumerated type for rising/falling edge."); return 1;
    }
}

// ---- Value-handle forms ---------------------------------------------------------------------
namespace {
// Handles with more than one value have no single value to match, and the matching functions
// answer -1 for them.
bool several(const ZvxValueId* v) { return v && v->valueCount > 1; }
// Yields null for a handle without a descriptor, which equalRec, hasXRec and zvxValueEdge all
// accept and answer with 0.
const type_desc* typeOf(const ZvxValueId* v) { return v && v->valueDesc ? v->valueDesc->td : nullptr; }
}  // namespace

// Three-way result: 1 for a match, 0 for none, -1 when either handle holds several values. Because
// -1 is also true in a condition, compare with 1. Net strengths are ignored.
int zvxValueIdMatches(ZvxValueId* valueId, ZvxValueId* pattern)
{
    if (several(valueId) || several(pattern))
        return -1;
    if (!valueId || !pattern)
        return 0;
    return zvxValuesEqualEx(typeOf(valueId), typeOf(pattern), valueId->buffer, pattern->buffer, nullptr,
                            nullptr, 1);
}

// Tests whether the name of the current enumeration literal contains the pattern, case included.
// The answers are 1, 0 and -1 as in zvxValueIdMatches.
int zvxValueIdEnumContains(ZvxValueId* valueId, const char* pattern)
{
    if (several(valueId))
        return -1;
    const type_desc* td = typeOf(valueId);
    if (!td || !valueId->buffer || !pattern || td->kind != TD_ENUM || !td->u.literals)
        return 0;
    int32_t size = valueSize(td);
    // One-byte codes are read unsigned, so 200 stays 200; through readSigned it would become -56
    // and be rejected below.
    int64_t v = size == 1 ? *static_cast<const uint8_t*>(valueId->buffer)
                          : readSigned(valueId->buffer, size == 2 ? 2 : 4);
    // The literal table is indexed by the code itself, so the upper bound is low plus the count:
    // low 0 and count 4 accept the codes 0 to 3.
    if (v < 0 || v >= td_range_count(td) + td->low.i)
        return 0;
    const char* lit = td->u.literals[v];
    return lit && std::strstr(lit, pattern) ? 1 : 0;
}

int zvxValueIdTextEquals(ZvxValueId* valueId, const char* pattern)
{
    if (several(valueId))
        return -1;
    if (!valueId || !pattern)
        return 0;
    // The radix the descriptor was made with (the default in force then).
    const ZvxValueDesc* vd = valueId->valueDesc;
    // A radix of 0 or less means the descriptor carries none, and the default is used.
    const uint32_t radix = vd && vd->radix > 0 ? static_cast<uint32_t>(vd->radix) : RADIX_DEFAULT;
    // The text lives in shared output and is valid until the next call, so it is compared at once
    // and not kept.
    const char* text = zvxiValueToString(valueId, radix, 0);
    return text && std::strcmp(text, pattern) == 0 ? 1 : 0;
}

// The raw value is read with the handle's own type and must be laid out like its buffer. A missing
// handle, type, buffer or value all count as different.
int zvxValueIdDiffers(ZvxValueId* valueId, const void* value)
{
    if (!valueId)
        return 1;
    return !zvxValuesEqualEx(typeOf(valueId), typeOf(valueId), valueId->buffer, value, nullptr, nullptr, 1);
}

int zvxValueIdsEqual(ZvxValueId* a, ZvxValueId* b)
{
    if (!a || !b)
        return 0;
    return zvxValuesEqualEx(typeOf(a), typeOf(b), a->buffer, b->buffer, nullptr, nullptr, 1);
}

// Not a plain negation for callers to derive from zvxValueIdsEqual: tables and strength handling
// are the caller's choice here. Missing handles count as different.
int zvxValueIdsDiffer(ZvxValueId* a, ZvxValueId* b, const uint8_t* enumTable, const uint8_t* netTable,
                      int ignoreStrength)
{
    if (!a || !b)
        return 1;
    return !zvxValuesEqualEx(typeOf(a), typeOf(b), a->buffer, b->buffer, enumTable, netTable, ignoreStrength);
}

// Compares one bit, counted from the low end. The number is not checked against the widths, so it
// must lie below both. Bit 37 is found in word 1 with the mask 1 << 5.
int zvxValueIdsBitEqual(ZvxValueId* a, ZvxValueId* b, uint32_t bit)
{
    const type_desc* ta = typeOf(a);
    const type_desc* tb = typeOf(b);
    if (!ta || !tb || !a->buffer || !b->buffer)
        return 0;
    uint32_t bufA[2];
    uint32_t bufB[2];
    const uint32_t* wa = widen(ta, a->buffer, bufA);
    const uint32_t* wb = widen(tb, b->buffer, bufB);
    bool ca = vl_is_compact(ta);
    bool cb = vl_is_compact(tb);
    uint32_t word = bit / 32;
    uint32_t mask = 1u << (bit % 32);
    if (isTwoState(ta) && isTwoState(tb)) {
        // A compact value was widened into one word, so the word index does not apply to it.
        uint32_t x = ca ? wa[0] : wa[word];
        uint32_t y = cb ? wb[0] : wb[word];
        return (x & mask) == (y & mask);
    }
    // Reads one plane of one word, whatever the storage: p = 0 is the a plane and p = 1 the b
    // plane, which reads as 0 for a two-state value. A two-state 1 therefore equals a four-state 1
    // but not X.
    auto plane = [](const uint32_t* w, bool compact, bool two, uint32_t wd, int p) -> uint32_t {
        if (compact)
            return p ? (two ? 0 : w[1]) : w[0];
        if (two)
            return p ? 0 : w[wd];
        return w[2 * wd + p];
    };
    for (int p = 0; p < 2; ++p)
        if ((plane(wa, ca, isTwoState(ta), word, p) & mask) !=
            (plane(wb, cb, isTwoState(tb), word, p) & mask))
            return 0;
    return 1;
}

int zvxValueIdHasX(ZvxValueId* valueId)
{
    if (!valueId)
        return 0;
    return zvxValueHasX(typeOf(valueId), valueId->buffer);
}

// The handle's buffer is the current value; the caller must have saved the previous one in the
// same layout.
int64_t zvxValueIdEdge(ZvxValueId* valueId, const void* previous, int falling)
{
    if (!valueId)
        return 0;
    return zvxValueEdge(typeOf(valueId), previous, valueId->buffer, falling);
}

// ---- Logic codes ------------------------------------------------------------------------------
uint8_t zvxNetByteCode(uint8_t b)
{
    // The byte holds the value in bits 0-1 and two strengths in bits 2-4 and 5-7. 0xD9 has value 1
    // and strengths 6 and 6, giving code 3 (1); 0x6D has value 1 and strengths 3 and 3, giving
    // code 7 (H).
    unsigned value = b & 3;
    unsigned s0 = (b >> 2) & 7;
    unsigned s1 = (b >> 5) & 7;
    // Z is decided before the strengths are looked at, so they cannot change it.
    if (value == 2)
        return 4;
    // One strength of 6 or more selects the strong codes X, 0 and 1. A value of 0 or 1 holds up
    // only if both strengths agree: 0x79, with 6 and 3, gives X.
    if (s0 >= 6 || s1 >= 6)
        return (value <= 1 && s0 == s1) ? static_cast<uint8_t>(2 + value) : 1;
    // With both strengths below 6 the weak codes apply: L or H when they agree, otherwise W.
    return (value <= 1 && s0 == s1) ? static_cast<uint8_t>(6 + value) : 5;
}

// Writes one code per bit, highest bit first, with no terminator. The output needs room for that
// many bytes, and for one byte when bits is 0, since a single U code is written then.
void zvxVregToCodes(const uint32_t* pairs, uint32_t bits, uint8_t* out)
{
    if (!out)
        return;
    if (bits == 0) {
        out[0] = 0;
        return;
    }
    uint32_t o = 0;
    // The index is signed and 64 bits wide so that it can pass below 0 and end the loop.
    for (int64_t bit = int64_t{bits} - 1; bit >= 0;) {
        uint32_t w = static_cast<uint32_t>(bit / 32);
        uint32_t a = pairs[2 * w];
        uint32_t b = pairs[2 * w + 1];
        // Whole words of one plain value are filled at once.
        if (bit % 32 == 31 && b == 0 && (a == 0 || a == 0xffffffffu)) {
            // Reached just when the index stands on a word's top bit. With 40 bits, bits 39 to 32
            // go one by one and word 0 can then be filled in one step.
            std::memset(out + o, a ? 3 : 2, 32);
            o += 32;
            bit -= 32;
            continue;
        }
        uint32_t m = 1u << (bit % 32);
        bool av = a & m;
        bool bv = b & m;
        // Planes (a, b) map as (0,0) to 0, (1,0) to 1, (1,1) to X and (0,1) to Z, which are the
        // codes 2, 3, 1 and 4.
        out[o++] = !bv ? (av ? 3 : 2) : (av ? 1 : 4);
        --bit;
    }
}

// The two-state counterpart of zvxVregToCodes, with the same order and the same single U code for
// zero bits.
void zvxWordsToCodes(const uint32_t* words, uint32_t bits, uint8_t* out)
{
    if (!out)
        return;
    if (bits == 0) {
        out[0] = 0;
        return;
    }
    uint32_t o = 0;
    for (int64_t bit = int64_t{bits} - 1; bit >= 0; --bit)
        out[o++] = (words[bit / 32] >> (bit % 32)) & 1 ? 3 : 2;
}

void zvxCompactVregToCodes(const void* value, uint32_t bits, uint8_t* out)
{
    if (!out)
        return;
    if (bits == 0) {
        out[0] = 0;
        return;
    }
    // The compact forms end at 16 bits. Wider requests get all 0 codes and the value is not read.
    if (bits > 16) {
        std::memset(out, 2, bits);
        return;
    }
    const auto* p = static_cast<const uint8_t*>(value);
    uint32_t pair[2];
    if (bits <= 4) {
        // Up to 4 bits share one byte, the a plane in the high half and the b plane in the low
        // half. 0x53 with 4 bits gives a = 0101 and b = 0011, which comes out as 0, 1, Z, X.
        pair[0] = p[0] >> 4;
        pair[1] = p[0] & 0xf;
    } else if (bits <= 8) {
        // From 5 to 8 bits each plane has a byte of its own, a first; above that, each has a
        // 16-bit word in the same order.
        pair[0] = p[0];
        pair[1] = p[1];
    } else {
        uint16_t a, b;
        std::memcpy(&a, p, 2);
        std::memcpy(&b, p + 2, 2);
        pair[0] = a;
        pair[1] = b;
    }
    zvxVregToCodes(pair, bits, out);
}

void zvxCompactBitsToCodes(const void* value, uint32_t bits, uint8_t* out)
{
    if (!out)
        return;
    uint32_t word = 0;
    // Up to 8 bits are stored in one byte and more in two. For zero bits the value is not read at
    // all, and zvxWordsToCodes writes its single U code.
    if (bits > 8) {
        uint16_t w;
        std::memcpy(&w, value, 2);
        word = w;
    } else if (bits > 0) {
        word = *static_cast<const uint8_t*>(value);
    }
    // The cap at 32 keeps the bit index inside the one local word.
    zvxWordsToCodes(&word, bits > 32 ? 32 : bits, out);
}

void zvxNetBytesToCodes(const uint8_t* bytes, size_t count, uint8_t* out)
{
    if (!out)
        return;
    if (count == 0) {
        out[0] = 0;
        return;
    }
    // Keeps the order of the bytes: the first byte gives the first code, with no reversal as in
    // the word forms.
    for (size_t i = 0; i < count; ++i)
        out[i] = zvxNetByteCode(bytes[i]);
}

void zvxBitBytesToCodes(const uint8_t* bytes, size_t count, uint8_t* out)
{
    if (!out)
        return;
    if (count == 0) {
        out[0] = 0;
        return;
    }
    // Any nonzero byte counts as 1, not just the value 1.
    for (size_t i = 0; i < count; ++i)
        out[i] = bytes[i] ? 3 : 2;
}

void zvxLogicBytesToCodes(const uint8_t* bytes, size_t count, uint8_t* out)
{
    if (!out)
        return;
    if (count == 0) {
        out[0] = 0;
        return;
    }
    // Indexed by the low two bits in the order 0, 1, Z, X. The upper bits are dropped, so 0x6D
    // gives 1 here, where zvxNetByteCode gives H.
    static const uint8_t map[4] = {2, 3, 4, 1};
    for (size_t i = 0; i < count; ++i)
        out[i] = map[bytes[i] & 3];
}

void zvxIntToCodes(uint32_t value, uint32_t bits, uint8_t* out)
{
    if (!out)
        return;
    if (bits == 0) {
        out[0] = 0;
        return;
    }
    // Other widths leave the output untouched, so the caller must not read it afterwards.
    if (bits != 8 && bits != 32)
        return;
    zvxWordsToCodes(&value, bits, out);
}

// Turns a code into its letter, for example 3 into '1'. Codes of 9 and above give '?' rather than
// reading past the string.
char zvxCodeLetter(uint8_t code) { return code < 9 ? "UX01ZWLH-"[code] : '?'; }

// Kind names, the per-kind property table, the constructors and the built-in types.
#include "types/type_desc.h"

#include "base/nopool.h"
#include "base/rbtree.h"

#include <array>
#include <cstdio>
#include <cstring>

namespace {

// The table covers codes 0 to 295. The highest index written by make_props is 288. A new kind past
// the end has to raise this count, and td_kind_props answers 0 for codes outside it.
constexpr int kPropCount = 296;

// Runs at compile time, so an index beyond the array stops the build. Entries start at zero and
// bits are ORed in, so a kind named in several lists collects them all: kind 1 ends up with
// TDP_ELEMENT and TDP_INHERIT_PACKED, while kind 23 gets TDP_ELEMENT alone.
constexpr std::array<uint8_t, kPropCount> make_props()
{
    std::array<uint8_t, kPropCount> p{};
    for (int k : {10, 11, 12, 13, 14, 16, 17, 53})
        p[k] |= TDP_VECTOR;
    for (int k : {1, 23, 27, 28, 45, 52, 270})
        p[k] |= TDP_ELEMENT;
    for (int k = 282; k <= 288; ++k)
        p[k] |= TDP_ELEMENT | TDP_INHERIT_PACKED;
    for (int k : {1, 27, 28, 45, 52, 270})
        p[k] |= TDP_INHERIT_PACKED;
    for (int k : {6, 15, 46})
        p[k] |= TDP_REAL;
    return p;
}
constexpr std::array<uint8_t, kPropCount> kProps = make_props();

struct KindName {
    int code;
    const char* name;
};
// Searched linearly by td_kind_code_name, so order does not matter and gaps are allowed. A code
// without an entry, such as 16, prints as "<unknown type>" even though it may have properties in
// kProps.
constexpr KindName kKindNames[] = {
    {0, "TD_SCALAR"},
    {1, "TD_ARRAY"},
    {2, "TD_RECORD"},
    {3, "TD_ENUM"},
    {4, "TD_INTEGER"},
    {5, "TD_PHYS"},
    {6, "TD_FLOAT"},
    {7, "TD_ACCESS"},
    {8, "TD_FILE"},
    {9, "TD_TIME"},
    {10, "TD_REG"},
    {11, "TD_NET"},
    {12, "TD_BIT"},
    {15, "TD_REAL"},
    {17, "TD_CELL_NET"},
    {18, "TD_MAPPED_ENUM"},
    {19, "TD_VL_ENUM"},
    {20, "TD_INTERFACE"},
    {21, "TD_EVENT"},
    {22, "TD_VOID"},
    {23, "TD_ASSOC"},
    {24, "TD_REF"},
    {25, "TD_CHANDLE"},
    {27, "TD_VL_SPARSE_ARRAY"},
    {28, "TD_QUEUE"},
    {29, "TD_VINTERFACE"},
    {32, "TD_TR_ENUM"},
    {33, "TD_TR_STATE"},
    {34, "TD_TR_ATTR"},
    {35, "TD_TR_ATTR_PRV"},
    {36, "TD_TR_FIBER"},
    {37, "TD_TR_STREAM"},
    {38, "TD_SV_DEFERRED_RECORD"},
    {39, "TD_SV_INPROGRESS_RECORD"},
    {40, "TD_SV_ACCESS"},
    {44, "TD_TR_STREAM_REF"},
    {45, "TD_TR_STREAM_ARRAY"},
    {50, "TD_UNSET_TYPE"},
    {51, "TD_STRING_LIT"},
    {52, "TD_STRING"},
    {54, "TD_IREF(INTERFACE CLASS)"},
    {57, "TD_INVALID"},
    {61, "TD_UNSIZED_VECTOR"},
    {62, "TD_LASTVALUE"},
    {264, "TD_SC_ENUM"},
    {267, "TD_C_STRING"},
    {289, "TD_SC_EVENT"},
};

// Range setting shared by the range constructors: no check of bounds against direction.
template <typename T>
void set_range(type_desc* td, T left, T right, int dir, T td_slot::*field)
{
    // The member pointer picks which view of the slot is written: i for 32-bit, i64 for time, d
    // for floating bounds. Readers must use the same view. Any dir other than 1 is treated as
    // descending, so left becomes high. A null range stays visible: left 1, right 0, dir 1 gives
    // low 1 and high 0, which td_range_count turns into 0.
    td->left.*field = left;
    td->right.*field = right;
    if (dir == 1) {
        td->low.*field = left;
        td->high.*field = right;
    } else {
        td->high.*field = left;
        td->low.*field = right;
    }
    td->dir = static_cast<int8_t>(dir);
    td->sub_flags = 0;
}

void set_range32(type_desc* td, int32_t left, int32_t right, int dir)
{
    set_range<int32_t>(td, left, right, dir, &td_slot::i);
}

// Tells whether an array over this element should carry the 0x10 mark. An element counts if it is
// packed itself or already carries the mark, which is how the mark climbs through nested arrays.
bool elem_is_packed_for_mark(const type_desc* elem)
{
    if (!elem)
        return false;
    if (td_is_packed(elem))
        return true;
    // The property test must go with the bit test, because 0x10 has another meaning on other
    // kinds: td_kind_name reads it on a TD_RECORD as a coverpoint.
    return (td_kind_props(elem->kind) & TDP_INHERIT_PACKED) && (elem->sub_flags & 0x10);
}

// ---- built-in block ----
constexpr int kBuiltinCount = 21;
// The built-ins live in one contiguous block, allocated on first use. td_is_builtin depends on
// that, since it recognises a built-in purely by its address falling inside the block.
type_desc* g_builtins = nullptr;
// One flag per slot, so each descriptor is filled on its first request and its address and
// contents are then shared by later callers.
bool g_filled[kBuiltinCount] = {};

const char* const kBooleanUpper[] = {"FALSE", "TRUE"};
const char* const kBooleanLower[] = {"false", "true"};
const char* const kBitLiterals[] = {"'0'", "'1'"};
const char* const kStdUlogicLiterals[] = {"'U'", "'X'", "'0'", "'1'", "'Z'", "'W'", "'L'", "'H'", "'-'"};

// Literal names for the 256 character codes. The names pointers refer to this object's own store,
// so a copy would still point into the original; use it by reference through character_table.
struct CharacterTable {
    char store[256][8];
    const char* names[256];
    CharacterTable()
    {
        // Codes 28 to 31 are spelled FSP, GSP, RSP and USP, and these strings become the literals
        // of the character types. The longest generated names, such as "C159", need five bytes
        // with the terminator and fit the eight-byte cells.
        static const char* const ctrl[32] = {"NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL",
                                             "BS",  "HT",  "LF",  "VT",  "FF",  "CR",  "SO",  "SI",
                                             "DLE", "DC1", "DC2", "DC3", "DC4", "NAK", "SYN", "ETB",
                                             "CAN", "EM",  "SUB", "ESC", "FSP", "GSP", "RSP", "USP"};
        for (int c = 0; c < 256; ++c) {
            if (c < 32)
                std::snprintf(store[c], sizeof store[c], "%s", ctrl[c]);
            else if (c == 127)
                std::snprintf(store[c], sizeof store[c], "DEL");
            else if (c >= 128 && c < 160)
                std::snprintf(store[c], sizeof store[c], "C%d", c);
            else {
                // Latin-1 characters are kept as their single byte.
                store[c][0] = '\'';
                store[c][1] = static_cast<char>(c);
                store[c][2] = '\'';
                store[c][3] = 0;
            }
            names[c] = store[c];
        }
    }
};
const CharacterTable& character_table()
{
    // Built on the first call and kept until program exit, so literal pointers handed to
    // descriptors stay valid.
    static const CharacterTable table;
    return table;
}

type_desc* builtin_block()
{
    if (!g_builtins)
        g_builtins = static_cast<type_desc*>(nopool_malloc(sizeof(type_desc) * kBuiltinCount));
    return g_builtins;
}

// Writes the fixed contents of one slot. Slot numbers are tied to the td_builtin_* accessors at
// the end of the file, so renumbering a case means changing its accessor, and a new slot needs a
// larger kBuiltinCount.
void fill_builtin(int slot, type_desc* td)
{
    // Removes const only to match the type of the literals field. The tables are const arrays, so
    // nothing may write to or release them through a descriptor.
    auto lits = [](const char* const* l) { return const_cast<const char**>(l); };
    switch (slot) {
    case 0: td_init_enum(td, 0, 1, 0, 1, 1, lits(kBooleanUpper)); break;
    case 1: td_init_enum(td, 0, 1, 0, 1, 1, lits(kBooleanLower)); break;
    case 2: td_init_enum(td, 0, 1, 0, 255, 1, lits(character_table().names)); break;
    // Shares the 256-entry table with the full character type; the upper bound of 127 limits it to
    // the first half.
    case 3: td_init_enum(td, 0, 1, 0, 127, 1, lits(character_table().names)); break;
    case 4: td_init_enum(td, 0, 1, 0, 1, 1, lits(kBitLiterals)); break;
    case 5: td_init_scalar(td, 0, 4, INT32_MIN, INT32_MAX, 1); break;
    case 6: td_init_float(td, 0, 8, -1e308, 1e308, 1); break;
    case 7: td_init_float(td, 0, 8, -1.7976931348623157e308, 1.7976931348623157e308, 1); break;
    case 8: td_init_time(td, 0, 8, -INT64_MAX, INT64_MAX, 1); break;
    case 9:
    // Two slots with identical contents but different addresses, so std_ulogic and std_logic
    // remain distinct to code that compares descriptor pointers.
    case 10: td_init_enum(td, 0, 1, 0, 8, 1, lits(kStdUlogicLiterals)); break;
    case 11:
    case 16:
    case 17:
    case 18:
        td->kind = TD_REG;
        td->width = 1;
        td->flags = 0x9;
        td->size = 8;
        td->dir = 1;
        break;
    case 12:
    case 19:
    case 20:
        td->kind = TD_BIT;
        td->width = 1;
        // The same flags td_init_vector_coded reaches for a one-bit unsigned TD_BIT at index 0:
        // 0x1, then 0x9, then 0x21 give 0x29.
        td->flags = 0x29;
        td->size = 4;
        td->dir = 1;
        break;
    case 13:
        td->kind = TD_NET;
        td->width = 1;
        td->flags = 0x8009;
        td->size = 8;
        td->dir = 1;
        break;
    case 14:
        td->kind = TD_BIT;
        td->width = 32;
        // Matches what td_init_vector_coded builds for a signed TD_BIT with bounds 31 and 0:
        // 0x40001 for the range, 0x9 for the variable, 0x3 for signed and 0x21 for two-state
        // combine to 0x4002B.
        td->flags = 0x4002B;
        td->size = 4;
        td->dir = -1;
        td->left.i = 31;
        td->high.i = 31;
        td->right.i = 0;
        td->low.i = 0;
        break;
    case 15: td_init_nature(td, 0x20001, 8, 0, 0, 1); break;
    default: break;
    }
}

type_desc* builtin(int slot)
{
    type_desc* td = builtin_block() + slot;
    if (!g_filled[slot]) {
        // The flag is set before filling because fill_builtin can come back here: filling the
        // nature slot calls td_builtin_real, which requests slot 6.
        g_filled[slot] = true;
        fill_builtin(slot, td);
    }
    return td;
}

// ---- index-type registry ----
struct IndexEntry {
    const type_desc* array;
    type_desc* index;
};
RBtree* g_index_map = nullptr;

// Adapts the tree's key-against-item comparison: the key is an array descriptor pointer, the item
// an IndexEntry.
int32_t index_compare(const void* key, const void* item)
{
    return td_index_entry_compare(key, static_cast<const IndexEntry*>(item)->array);
}

}  // namespace

// ---------------------------------------------------------------------------------------
uint8_t td_kind_props(int kind)
{
    // The range check comes before the cast, so a negative kind cannot turn into a huge index.
    return (kind >= 0 && kind < kPropCount) ? kProps[static_cast<size_t>(kind)] : 0;
}

bool td_kind_is_record_like(int kind)
{
    switch (kind) {
    case TD_RECORD:
    case TD_TR_ATTR:
    case TD_TR_ATTR_PRV:
    case TD_TR_FIBER:
    case TD_TR_STREAM:
    case TD_TR_STREAM_ARRAY: return true;
    default: return false;
    }
}

const char* td_kind_code_name(int code)
{
    for (const KindName& k : kKindNames)
        if (k.code == code)
            return k.name;
    return "<unknown type>";
}

const char* td_kind_name(const type_desc* td)
{
    if (!td)
        return "<null type>";
    // TD_REF covers several source constructs, so its name is worked out from sub_flags. Bit 0x01
    // is a covergroup, and without 0x04 it is a class. With 0x04 the referenced record decides
    // between coverpoint and cross, and a null item, another kind or neither bit falls back to the
    // general item name.
    if (td->kind != TD_REF)
        return td_kind_code_name(td->kind);
    if (td->sub_flags & 0x01)
        return "TD_REF(COVERGROUP)";
    if (!(td->sub_flags & 0x04))
        return "TD_REF(CLASS)";
    const type_desc* item = td->u.rec_td;
    if (item && item->kind == TD_RECORD && !(item->sub_flags & 0x04)) {
        if (item->sub_flags & 0x10)
            return "TD_REF(COVERPOINT)";
        if (item->sub_flags & 0x20)
            return "TD_REF(CROSS)";
    }
    return "TD_REF(COVERGROUPITEM)";
}

const char* td_kind_name_of(const type_desc* td) { return td_kind_name(td); }

int td_kind_inherits_packed(const type_desc* td)
{
    return td ? (td_kind_props(td->kind) & TDP_INHERIT_PACKED) : 0;
}

int64_t td_range_count(const type_desc* td)
{
    // A size of 0 means no elements, whatever the bounds say. Callers that are still computing a
    // size must therefore not start from 0.
    if (!td || td->size == 0)
        return 0;
    // Widened to 64 bits because a full 32-bit range has 4294967296 values. Low and high are used
    // instead of left and right, so direction does not matter: both 7 downto 0 and 0 to 7 give 8.
    // Only meaningful for kinds whose bounds are stored as 32-bit integers.
    int64_t n = int64_t{td->high.i} - td->low.i + 1;
    return n > 0 ? n : 0;
}

// ---------------------------------------------------------------------------------------
// Range constructors
// ---------------------------------------------------------------------------------------
void td_init_scalar(type_desc* td, uint32_t flags, int32_t size, int32_t left, int32_t right, int dir)
{
    td->kind = TD_SCALAR;
    td->flags = flags;
    td->size = size;
    set_range32(td, left, right, dir);
}

void td_init_enum(type_desc* td, uint32_t flags, int32_t size, int32_t left, int32_t right, int dir,
                  const char** literals)
{
    td->kind = TD_ENUM;
    td->flags = flags;
    td->size = size;
    set_range32(td, left, right, dir);
    td->u.literals = literals;
}

void td_init_float(type_desc* td, uint32_t flags, int32_t size, double left, double right, int dir)
{
    td->kind = TD_FLOAT;
    td->flags = flags;
    td->size = size;
    set_range<double>(td, left, right, dir, &td_slot::d);
}

void td_init_time(type_desc* td, uint32_t flags, int32_t size, int64_t left, int64_t right, int dir)
{
    td->kind = TD_TIME;
    td->flags = flags;
    td->size = size;
    set_range<int64_t>(td, left, right, dir, &td_slot::i64);
}

void td_init_phys(type_desc* td, uint32_t flags, int32_t size, int32_t left, int32_t right, int dir)
{
    td->kind = TD_PHYS;
    td->flags = flags;
    td->size = size;
    set_range32(td, left, right, dir);
    td->u.p = nullptr;
}

// Besides the range, this builds a nine-pointer table holding the across name, through name and
// reference name with their types. Both type entries are the shared built-in real, so they must
// not be freed with the table. If the allocation fails, u.words is null.
void td_init_nature(type_desc* td, uint32_t flags, int32_t size, int32_t left, int32_t right, int dir)
{
    td->kind = TD_NATURE;
    td->flags = flags;
    td->size = size;
    set_range32(td, left, right, dir);
    auto** rec = static_cast<void**>(nopool_malloc(9 * sizeof(void*)));
    if (rec) {
        type_desc* real = td_builtin_real();
        rec[0] = const_cast<char*>("SPICE_ACROSS_NAME");
        rec[1] = real;
        rec[4] = const_cast<char*>("SPICE_THROUGH_NAME");
        rec[7] = real;
        rec[8] = const_cast<char*>("SPICE_REF");
    }
    td->u.words = rec;
}

// Uses a table supplied by the caller instead of allocating the default one, and leaves the bounds
// untouched.
void td_init_nature_with(type_desc* td, int32_t size, void** nature)
{
    td->kind = TD_NATURE;
    td->dir = 1;
    td->flags = 0x20001;
    td->size = size;
    td->u.words = nature;
}

void td_init_wreal(type_desc* td)
{
    td->kind = TD_REAL;
    td->dir = 1;
    td->width = 0;
    td->size = 8;
    td->flags = 0xC0A0001;
    td->sub_flags = 0;
    td->left.d = td->low.d = -1.7976931348623157e308;
    td->right.d = td->high.d = 1.7976931348623157e308;
}

// ---------------------------------------------------------------------------------------
// Arrays
// ---------------------------------------------------------------------------------------
namespace {
// Shared body of td_init_array and td_init_array_bytes. It stores the bounds, derives size and
// width, sets the marks, and returns 1 only when the byte size does not fit in 32 bits. With
// bytes_width, width holds the byte product instead of the result of td_bit_width.
int init_array_common(type_desc* td, uint32_t flags, int32_t left, int32_t right, int dir, type_desc* elem,
                      bool bytes_width)
{
    td->kind = TD_ARRAY;
    td->flags = flags;
    td->sub_flags = 0;
    td->dir = static_cast<int8_t>(dir);
    td->left.i = left;
    td->right.i = right;
    td->u.elem = elem;
    // Stays 0 for a null range and for dir 0, which makes the size 0. For 3 downto 0 it becomes 4.
    uint32_t count = 0;
    if (dir == -1) {
        td->high.i = left;
        td->low.i = right;
        if (left >= right)
            count = static_cast<uint32_t>(int64_t{left} - right + 1);
    } else if (dir == 1) {
        td->low.i = left;
        td->high.i = right;
        if (right >= left)
            count = static_cast<uint32_t>(int64_t{right} - left + 1);
    } else if (dir == 0) {
        td->low.i = left;
        td->high.i = right;
    }
    uint32_t esize = elem ? static_cast<uint32_t>(elem->size) : 0;
    uint32_t product = count * esize;  // 32-bit unsigned product, checked below
    td->size = static_cast<int32_t>(product);
    td->width = bytes_width ? product : td_bit_width(td);
    // The mark is inherited only when the array has no packing or scalared flag of its own, the
    // same rule td_inherit_packed_mark applies.
    if ((td_kind_props(TD_ARRAY) & TDP_INHERIT_PACKED) &&
        !td_any_flag(td, TDF_PACKED | TDF_SV_PACKED | TDF_SCALARED) && elem_is_packed_for_mark(elem))
        td->sub_flags |= 0x10;
    bool want_vec = bytes_width || td->u.elem;
    // Bit 0x08 marks a descending array of std_ulogic with more than one element: 7 downto 0 gets
    // it, while 0 downto 0 and ascending ranges do not.
    if (want_vec && ((td->sub_flags & 0x08) || (dir == -1 && right < left && elem && td_is_std_ulogic(elem))))
        td->sub_flags |= 0x08;
    // Dynamic arrays replace the computed size with a fixed one and return before the overflow
    // test, so their bounds cannot cause a failure. The C-dynamic case is tested first and wins if
    // both apply.
    if (td_is_c_dynamic(td)) {
        td->size = TD_C_DYNAMIC_SIZE;
        return 0;
    }
    if (td_flag(td, TDF_DYNAMIC)) {
        td->size = TD_DYN_BUFFER_SIZE;
        return 0;
    }
    // Two factors of at most 0xFFFF cannot overflow, since their product is at most 0xFFFE0001, so
    // the division is skipped for them. Otherwise dividing back exposes a wrap: 65536 elements of
    // 65536 bytes give product 0, and 0 / 65536 is not 65536.
    if ((count > 0xFFFF || esize > 0xFFFF) && count != 0 && product / count != esize) {
        // The plain form also records the overflow as size -1. The bytes form leaves the wrapped
        // product in size and width, so its callers have only the return value to go by.
        if (!bytes_width)
            td->size = -1;
        return 1;
    }
    return 0;
}
}  // namespace

int td_init_array(type_desc* td, uint32_t flags, int32_t left, int32_t right, int dir, type_desc* elem)
{
    return init_array_common(td, flags, left, right, dir, elem, false);
}

int td_init_array_bytes(type_desc* td, uint32_t flags, int32_t left, int32_t right, int dir, type_desc* elem)
{
    return init_array_common(td, flags, left, right, dir, elem, true);
}

int td_init_packed_vector(type_desc* td, uint32_t flags, int32_t left, int32_t right, int dir,
                          type_desc* elem, int two_state)
{
    td_init_array(td, flags, left, right, dir, elem);
    // Width becomes a count of 32-bit words, taken from the byte size computed by td_init_array.
    // With one-byte elements, 40 elements give (40 + 31) / 32 = 2 words.
    td->width = (static_cast<uint32_t>(td->size) + 31) / 32;
    // Assigned, not ORed, so marks set by td_init_array are dropped. 0x01 stands for two-state and
    // 0x02 for four-state storage.
    td->sub_flags = two_state ? 0x01 : 0x02;
    return 0;
}

int td_init_word_vector(type_desc* td, uint32_t flags, int32_t left, int32_t right, int dir, type_desc* elem,
                        int two_state)
{
    td_init_array(td, flags, left, right, dir, elem);
    // The distance between the bounds, one less than the element count, which is why 32 and not 31
    // is added below. For 31 downto 0, (31 + 32) / 32 is 1 word; for 32 downto 0 it is 2.
    int64_t n = dir <= 0 ? int64_t{left} - right : int64_t{right} - left;
    auto words = static_cast<int32_t>((n + 32) / 32);
    td->width = static_cast<uint32_t>(words);
    if (two_state) {
        // Unlike td_init_packed_vector, size is replaced too: one 32-bit word per 32 elements for
        // two-state data, and two words for four-state data.
        td->size = words * 4;
        td->sub_flags = 0x81;
    } else {
        td->size = words * 8;
        td->sub_flags = 0x82;
    }
    return 0;
}

int td_init_packed_vector_indexed(type_desc* td, uint32_t flags, int32_t left, int32_t right, int dir,
                                  type_desc* elem, type_desc* index, int two_state)
{
    td_init_packed_vector(td, flags, left, right, dir, elem, two_state);
    // The index type is kept in the side registry under the address of td, not in the descriptor,
    // so a byte copy of the descriptor does not carry it.
    td_set_index_type(td, index);
    return 0;
}

int td_init_word_vector_indexed(type_desc* td, uint32_t flags, int32_t left, int32_t right, int dir,
                                type_desc* elem, type_desc* index, int two_state)
{
    td_init_word_vector(td, flags, left, right, dir, elem, two_state);
    td_set_index_type(td, index);
    return 0;
}

type_desc* td_new_std_ulogic_vector(int32_t n)
{
    auto* td = static_cast<type_desc*>(nopool_malloc(sizeof(type_desc)));
    if (!td)
        return nullptr;
    // Length 0 is written as 0 downto 1, a null range. Using n - 1 would give -1 downto 0, with a
    // negative left bound.
    if (n == 0)
        td_init_array(td, 0, 0, 1, -1, td_builtin_std_ulogic());
    else
        td_init_array(td, 0, n - 1, 0, -1, td_builtin_std_ulogic());
    return td;
}

// Wraps an element in a new array: scalar kinds become a TD_ARRAY, one-bit Verilog kinds become a
// net vector. Returns null for any other kind, for a wider Verilog element or when allocation
// fails, so callers must check.
type_desc* td_new_array_of(type_desc* elem, int32_t left, int32_t right)
{
    if (!elem)
        return nullptr;
    switch (elem->kind) {
    case TD_SCALAR:
    case TD_ENUM:
    case TD_INTEGER:
    case TD_PHYS:
    case TD_FLOAT:
    case TD_TIME:
    case TD_REAL: {
        auto* td = static_cast<type_desc*>(nopool_malloc(sizeof(type_desc)));
        // Direction is inferred from the bounds, and equal bounds count as descending.
        // td_init_vector_coded makes the opposite choice for equal bounds.
        if (td)
            td_init_array(td, 0, left, right, left < right ? 1 : -1, elem);
        return td;
    }
    case TD_REG:
    case TD_NET:
    case TD_CELL_NET: {
        if (elem->width != 1)
            return nullptr;
        auto* td = static_cast<type_desc*>(nopool_malloc(sizeof(type_desc)));
        if (!td)
            return nullptr;
        td_init_vector_coded(td, TD_NET, 0, left, right, -1);
        // Forces the vector flags even for the range 0 to 0, where td_init_vector_coded would
        // leave the scalar value 0x8009.
        td->flags = 0x48009;
        // Eight bytes for each started group of 32 bits, so 32 bits take 8 bytes and 33 bits take
        // 16.
        td->size = static_cast<int32_t>(8 * ((uint64_t{td->width} + 31) / 32));
        return td;
    }
    default: return nullptr;
    }
}

void td_init_queue(type_desc* td, type_desc* elem, int32_t max)
{
    td->kind = TD_QUEUE;
    td->dir = 1;
    td->flags = 0x5;
    td->sub_flags = 0;
    // Left 0 and right -1 describe an empty queue, while high carries the maximum index.
    // Left/right and low/high therefore differ on purpose and must not be normalised.
    td->left.i = 0;
    td->right.i = -1;
    td->low.i = 0;
    td->high.i = max;
    td->u.elem = elem;
    td->size = TD_DYN_BUFFER_SIZE;
    td->width = td_bit_width(td);
    td_inherit_packed_mark(td, elem);
}

// Accepts bounds in either order and derives the direction from them. Element and shift are kept
// in a separately allocated pair, so u holds a pointer to that pair and not to the element as in
// other arrays.
void td_init_sparse_array(type_desc* td, uint32_t flags, int32_t start, int32_t end, type_desc* elem,
                          int shift)
{
    td->kind = TD_VL_SPARSE_ARRAY;
    td->flags = flags | 0x401;
    td->sub_flags = 0;
    td->left.i = start;
    td->right.i = end;
    uint32_t n;
    if (end < start) {
        td->dir = -1;
        td->high.i = start;
        td->low.i = end;
        n = static_cast<uint32_t>(int64_t{start} - end);
    } else {
        td->dir = 1;
        td->low.i = start;
        td->high.i = end;
        n = static_cast<uint32_t>(int64_t{end} - start);
    }
    auto* pair = static_cast<td_pair_rec*>(nopool_malloc(sizeof(td_pair_rec)));
    if (pair) {
        pair->elem = elem;
        // The shift is an integer stored in a pointer field; it must never be dereferenced or
        // released.
        pair->second = reinterpret_cast<void*>(static_cast<intptr_t>(shift));
    }
    td->u.p = pair;
    // n is the distance between the bounds, not the count. For 0 to 1023 with shift 4, 1023 >> 4
    // is 63, giving 63 * 4 + 20 = 272 bytes. The mask keeps the shift within 0 to 31, because
    // shifting a 32-bit value by more is undefined.
    td->size = static_cast<int32_t>((n >> (static_cast<unsigned>(shift) & 31u)) * 4u + 20u);
    td->width = td_bit_width(td);
    td_inherit_packed_mark(td, elem);
}

void td_init_access(type_desc* td, type_desc* designated)
{
    // Clears the whole descriptor first, so this must stay ahead of the assignments. Width, flags
    // and bounds end up as 0.
    std::memset(td, 0, sizeof *td);
    td->kind = TD_ACCESS;
    td->dir = 0;
    td->sub_flags = 0x20;
    td->size = 4;
    td->u.elem = designated;
}

void td_init_file(type_desc* td, type_desc* elem)
{
    td->kind = TD_FILE;
    td->size = 4;
    td->left.i64 = td->right.i64 = td->high.i64 = td->low.i64 = 0;
    td->u.elem = elem;
}

void td_init_vhdl_record(type_desc* td, uint32_t flags, uint32_t count, td_member* members)
{
    td->kind = TD_RECORD;
    td->flags = flags;
    td->dir = 1;
    td->sub_flags = 0;
    // For records both words of left hold the member count instead of a bound.
    td->left.w[0] = count;
    td->left.w[1] = count;
    td->u.members = members;
    // Runs last, once the count and the member array are in place.
    td_layout_vhdl_record(td);
}

type_desc* td_new_record(uint32_t n)
{
    auto* td = static_cast<type_desc*>(nopool_malloc(sizeof(type_desc)));
    if (!td)
        return nullptr;
    td->kind = TD_RECORD;
    td->left.w[0] = n;
    td->left.w[1] = n;
    td->low.i64 = 0;
    if (n)
        td->u.members = static_cast<td_member*>(nopool_malloc(sizeof(td_member) * n));
    return td;
}

// Sets a descending range of n one-byte elements, so size equals the length. Length 0 becomes 0
// downto 1, as in td_new_std_ulogic_vector; length 8 becomes 7 downto 0.
void td_set_downto_length(type_desc* td, int32_t n)
{
    td->size = n;
    td->dir = -1;
    td->left.i = td->high.i = n == 0 ? 0 : n - 1;
    td->right.i = td->low.i = n == 0 ? 1 : 0;
}

void td_update_packed_size(type_desc* td)
{
    // A sparse array keeps its element inside the pair record, so reading u.elem directly would
    // treat the pair as a descriptor.
    const type_desc* elem = td->kind == TD_VL_SPARSE_ARRAY
                                ? (td->u.p ? static_cast<td_pair_rec*>(td->u.p)->elem : nullptr)
                                : td->u.elem;
    if (!elem)
        return;
    // td_range_count returns 0 while size is 0, so the descriptor needs a nonzero size before this
    // call or the new size is 0 as well.
    uint64_t count = static_cast<uint64_t>(td_range_count(td));
    bool two = td_is_two_state(elem);
    if (two)
        td->flags |= 0x21;
    // Rounds the total bits up to 32-bit words, at 4 bytes each for two-state and 8 for
    // four-state. Ten elements of 4 bits are 40 bits, or 2 words, hence 8 or 16 bytes.
    td->size = static_cast<int32_t>((two ? 4 : 8) * ((count * elem->width + 31) / 32));
}

void td_inherit_packed_mark(type_desc* td, const type_desc* elem)
{
    if ((td_kind_props(td->kind) & TDP_INHERIT_PACKED) &&
        !td_any_flag(td, TDF_PACKED | TDF_SV_PACKED | TDF_SCALARED) && elem_is_packed_for_mark(elem))
        td->sub_flags |= 0x10;
}

// ---------------------------------------------------------------------------------------
// Verilog vectors
// ---------------------------------------------------------------------------------------
void td_init_vector_coded(type_desc* td, int kind, int is_signed, int32_t left, int32_t right,
                          int32_t size_code)
{
    td->sub_flags = 0;
    td->kind = static_cast<int16_t>(kind);
    td->flags = 0x1;
    if (kind == TD_REAL) {
        // For reals the bounds only select a range: 1 and 1 asks for the full double range,
        // anything else for 1e308. Flags are cleared, and size_code and is_signed have no effect.
        double big = (left == 1 && right == 1) ? 1.7976931348623157e308 : 1e308;
        td->left.d = td->low.d = -big;
        td->right.d = td->high.d = big;
        td->dir = 1;
        td->width = 0;
        td->size = 8;
        td->flags = 0;
        return;
    }
    td->left.i = left;
    td->right.i = right;
    if (left > right) {
        td->dir = -1;
        td->high.i = left;
        td->low.i = right;
    } else {
        td->dir = 1;
        td->high.i = right;
        td->low.i = left;
    }
    td->width = static_cast<uint32_t>(int64_t{td->high.i} - td->low.i + 1);
    // One bit at index 0 counts as a scalar and keeps 0x1. Any other range, including a single bit
    // such as [3:3], is flagged as a vector.
    if (td->width > 1 || left != 0)
        td->flags = 0x40001;
    if (kind == TD_NET)
        td->flags |= 0x8009;
    else if (kind != TD_STRING_LIT)
        td->flags |= 0x9;
    if (is_signed)
        td->flags |= 0x3;
    bool handle = false;
    switch (kind) {
    case TD_BIT: td->flags |= 0x21; break;
    case TD_EVENT:
    case TD_CHANDLE:
    case TD_KIND41:
        // Handle-like kinds lose bit 0x8 that was set just above, so this must come after the kind
        // flags. They take 4 bytes unless the caller passes a size.
        td->flags = (td->flags & ~0x8u) | 0x21;
        handle = true;
        break;
    case TD_UNSIZED_VECTOR: td->flags = (td->flags | 0x40001) & ~0x8u; break;
    case TD_KIND48: td->flags &= ~0x8u; break;
    default: break;
    }
    if (size_code >= 0)
        td->size = size_code;
    else if (handle)
        td->size = 4;
    else if (kind == TD_KIND48)
        td->size = 8;
    else
        td->size = td_packed_bytes(td->width, td_is_two_state(td));
}

void td_init_vector(type_desc* td, int kind, int is_signed, int32_t left, int32_t right)
{
    td_init_vector_coded(td, kind, is_signed, left, right, -1);
}

// Gives short vectors a compact size. TD_BIT takes 1 byte up to 8 bits and 2 up to 16; TD_REG
// needs two bits of storage per bit, so 1 byte up to 4 bits, 2 up to 8 and 4 up to 16. For reg
// [7:0], n is 8 and the size is 2. Longer vectors and other kinds get the derived size.
void td_init_verilog_vector(type_desc* td, int kind, int is_signed, int32_t left, int32_t right)
{
    int64_t d = int64_t{left} - right;
    int64_t n = (d < 0 ? -d : d) + 1;
    int32_t code = -1;
    if (kind == TD_BIT)
        code = n <= 8 ? 1 : n <= 16 ? 2 : -1;
    else if (kind == TD_REG)
        code = n <= 4 ? 1 : n <= 8 ? 2 : n <= 16 ? 4 : -1;
    td_init_vector_coded(td, kind, is_signed, left, right, code);
}

void td_init_vector_packed(type_desc* td, int kind, int is_signed, int sv_packed, int32_t left, int32_t right)
{
    td_init_vector(td, kind, is_signed, left, right);
    // Adds the vector bit even for a [0:0] range, which would otherwise look like a scalar. Reals
    // are excluded because they carry no bit range.
    if (sv_packed && !(td_kind_props(kind) & TDP_REAL))
        td->flags |= 0x40009;
}

void td_init_vector_packed_sized(type_desc* td, int kind, int is_signed, int sv_packed, int32_t left,
                                 int32_t right, int plain)
{
    if (plain)
        td_init_vector(td, kind, is_signed, left, right);
    else
        td_init_verilog_vector(td, kind, is_signed, left, right);
    if (sv_packed && !(td_kind_props(kind) & TDP_REAL))
        td->flags |= 0x40009;
}

// Rebuilds the type from the kind, sign and bounds of the other descriptor. The size is derived
// afresh, so a compact size from td_init_verilog_vector is not carried over.
type_desc* td_init_vector_like(type_desc* td, const type_desc* other)
{
    td_init_vector(td, other->kind, td_flag(other, TDF_SIGNED), other->left.i, other->right.i);
    if (td_flag(other, TDF_PACKED_RANGE) && !(td_kind_props(other->kind) & TDP_REAL))
        td->flags |= 0x40009;
    return td;
}

// Takes only state and sign from the model; the result is a TD_BIT or TD_REG whatever the model's
// kind. n counts bits from 1 up: 8 gives [7:0], and 1 gives a scalar at index 0.
type_desc* td_init_vector_n(type_desc* td, const type_desc* model, int32_t n)
{
    td_init_vector(td, td_is_two_state(model) ? TD_BIT : TD_REG, td_flag(model, TDF_SIGNED), n - 1, 0);
    return td;
}

// ---------------------------------------------------------------------------------------
// Mapped enumerations
// ---------------------------------------------------------------------------------------
td_map_node* td_new_mapped_enum_node(uint64_t value, uint64_t mask, int32_t literal)
{
    auto* n = static_cast<td_map_node*>(nopool_malloc(sizeof(td_map_node)));
    if (n) {
        n->value = value;
        n->mask = mask;
        n->literal = literal;
    }
    return n;
}

// Hands the node list and the base type to the table, and td_free_mapped_enum later releases the
// nodes along with a TD_ENUM base. Do not share either with another descriptor that will be freed
// that way. If the table cannot be allocated, u.p is null.
void td_init_mapped_enum(type_desc* td, int32_t count, int32_t default_literal, td_map_node* nodes,
                         type_desc* base)
{
    td->kind = TD_MAPPED_ENUM;
    td->flags = 0;
    td->size = 4;
    td->left.i64 = td->right.i64 = td->high.i64 = td->low.i64 = 0;
    auto* t = static_cast<td_map_table*>(nopool_malloc(sizeof(td_map_table)));
    if (t) {
        t->first = nodes;
        t->base = base;
        t->default_literal = default_literal;
        t->count = count;
    }
    td->u.p = t;
}

void td_free_mapped_enum(type_desc* td, int free_self, td_release_fn release)
{
    if (!td || td->kind != TD_MAPPED_ENUM || !release)
        return;
    auto* t = static_cast<td_map_table*>(td->u.p);
    if (t) {
        for (td_map_node* n = t->first; n;) {
            // The link has to be read before the node is released.
            td_map_node* next = n->next;
            release(n);
            n = next;
        }
        type_desc* base = t->base;
        if (base && base->kind == TD_ENUM) {
            td_free_literals(base->u.literals, base->right.i, release);
            td_contains_dynamic_forget(base);
            release(base);
        }
        // Without free_self the table stays attached, so its pointers are cleared and a second
        // call finds nothing to release twice.
        t->first = nullptr;
        t->base = nullptr;
    }
    if (free_self) {
        // With the descriptor gone nothing can reach the emptied table: release it too.
        release(t);
        td_contains_dynamic_forget(td);
        release(td);
    }
}

// Releases each non-null string, then the array, which must go last because the strings are read
// from it. Only for tables allocated to suit the given release function; the literals of built-in
// enumerations are static arrays.
void td_free_literals(const char** table, int32_t count, td_release_fn release)
{
    if (!table || !release)
        return;
    for (int32_t i = 0; i < count; ++i)
        if (table[i])
            release(const_cast<char*>(table[i]));
    release(table);
}

// ---------------------------------------------------------------------------------------
// Index types
// ---------------------------------------------------------------------------------------
int td_index_entry_compare(const void* a, const void* b)
{
    // Orders by address, converted to integers because relational comparison of unrelated pointers
    // has no guaranteed result. Two descriptors with equal contents are therefore separate keys.
    auto x = reinterpret_cast<uintptr_t>(a), y = reinterpret_cast<uintptr_t>(b);
    return x == y ? 0 : x < y ? -1 : 1;
}

// Registers or replaces the index type of an array. A null argument or an index that is not a
// TD_ENUM is ignored without notice, and so is an allocation failure, so td_index_type may still
// return null afterwards.
void td_set_index_type(type_desc* array, type_desc* index)
{
    if (!array || !index || index->kind != TD_ENUM)
        return;
    if (!g_index_map)
        g_index_map = RBcreate(index_compare, nopool_malloc, nopool_free);
    if (!g_index_map)
        return;
    // Updating the existing entry keeps one entry per array address.
    if (auto* old = static_cast<IndexEntry*>(RBfind(g_index_map, array))) {
        old->index = index;
        return;
    }
    auto* e = static_cast<IndexEntry*>(nopool_malloc(sizeof(IndexEntry)));
    if (!e)
        return;
    e->array = array;
    e->index = index;
    RBinsert(g_index_map, array, e);
}

type_desc* td_index_type(const type_desc* array)
{
    if (!g_index_map || !array)
        return nullptr;
    auto* e = static_cast<IndexEntry*>(RBfind(g_index_map, array));
    return e ? e->index : nullptr;
}

// Call this before an array descriptor's memory is reused. Entries are keyed by address, so a new
// descriptor at the same place would otherwise pick up the old index type.
void td_forget_index_type(const type_desc* array)
{
    if (!g_index_map || !array)
        return;
    nopool_free(RBdelete(g_index_map, array));
}

void td_clear_index_types()
{
    if (g_index_map) {
        RBdestroy_with(
            g_index_map, [](void* item, void*) { nopool_free(item); }, nullptr);
        // Resetting the pointer lets td_set_index_type create a new tree later. Only the entries
        // are freed; the array and index descriptors stay with their owners.
        g_index_map = nullptr;
    }
    td_contains_dynamic_forget(nullptr);
}

// ---------------------------------------------------------------------------------------
// Built-ins
// ---------------------------------------------------------------------------------------
type_desc* td_builtin_boolean() { return builtin(0); }
type_desc* td_builtin_bool() { return builtin(1); }
type_desc* td_builtin_character() { return builtin(2); }
type_desc* td_builtin_character7() { return builtin(3); }
type_desc* td_builtin_bit() { return builtin(4); }
type_desc* td_builtin_integer() { return builtin(5); }
type_desc* td_builtin_real() { return builtin(6); }
type_desc* td_builtin_real_full() { return builtin(7); }
type_desc* td_builtin_time() { return builtin(8); }
type_desc* td_builtin_std_ulogic() { return builtin(9); }
type_desc* td_builtin_std_logic() { return builtin(10); }
type_desc* td_builtin_reg_scalar() { return builtin(11); }
type_desc* td_builtin_bit_scalar() { return builtin(12); }
type_desc* td_builtin_verilog_bit() { return builtin(13); }
type_desc* td_builtin_sv_int() { return builtin(14); }
type_desc* td_builtin_nature() { return builtin(15); }
type_desc* td_builtin_reg_scalar_2() { return builtin(16); }
type_desc* td_builtin_reg_scalar_3() { return builtin(17); }
type_desc* td_builtin_reg_scalar_4() { return builtin(18); }
type_desc* td_builtin_bit_scalar_2() { return builtin(19); }
type_desc* td_builtin_bit_scalar_3() { return builtin(20); }

// Gives the address of a slot without filling it. The contents are written only when the matching
// td_builtin_* accessor is first called.
type_desc* td_builtin_slot(int i)
{
    if (i < 0 || i >= kBuiltinCount)
        return nullptr;
    type_desc* b = builtin_block();
    return b ? b + i : nullptr;
}

int td_is_builtin(const type_desc* td)
{
    const type_desc* b = builtin_block();
    return b && td >= b && td < b + kBuiltinCount;
}

// The same shared 256-entry table the character types use as literals, indexed by character code;
// callers must not free it.
const char* const* td_character_literals() { return character_table().names; }

// Types read from their Tcl list form, and their release.
//
// The lists come from Tcl scripts, so every element is checked before it is used: counts
// against the elements present, numbers as whole integers of their width, enumeration
// bounds against the literal list, kinds against the kind table. Id texts become objects
// only through the writer's id table (td_log_services::id_to_ptr), never by reading the
// digits as an address.
#include "types/td_intern.h"

#include <tcl.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "types/td_services.h"
#include "types/tr_types.h"
#include "types/zvx_alloc.h"

namespace {

// --- shared placeholder literals ---
// The marker texts exist once (type_desc.h): the log reader's tables hold these pointers.
const char* const kNextToLast[] = {
    td_reserved_svassertion_literal,
    td_reserved_vhdl_assert_literal,
    td_reserved_cy_assert_literal,
    "Reserved for VHDL-AMS assert directives, don't use it",
    "Reserved for SPICE assert directives, don't use it",
};
const char* const kFunctionalCoverage = td_reserved_func_cov_literal;
const char* const kSvaCoverage = td_reserved_sva_func_cov_literal;
const char* const kImmedAssertion = td_reserved_immed_assert_literal;

// The two lookup functions at the end of the code loop over this table with a fixed count of 5, so
// a text added or removed here must change both loops too.
const char* const* last_texts()
{
    static const char* const texts[] = {kFunctionalCoverage, kSvaCoverage, td_reserved_assertion_literal,
                                        kImmedAssertion, td_reserved_replicator_literal};
    return texts;
}

// --- reader state ---
int g_class_depth = 0;                      // class references being read
bool g_convert = false;                     // 2-state members become 4-state
std::vector<type_desc*> g_pending_refs;     // class references waiting for their declaration
std::vector<type_desc*> g_pending_records;  // records whose base class was not complete

// Split elements of a list, released with the object.
struct Split {
    int argc = 0;
    // Tcl_SplitList puts the pointer array and the element strings in one block, so a single
    // Tcl_Free releases them all. Element texts die with the Split, which is why names that
    // outlive it are copied with zvxStrdup.
    const char** argv = nullptr;
    ~Split()
    {
        if (argv)
            Tcl_Free(reinterpret_cast<char*>(argv));
    }
    // The interpreter's state is kept across a successful split; a failed one leaves its
    // error message as the result.
    bool read(Tcl_Interp* interp, const char* text)
    {
        if (!text)
            return false;
        // A null interp is accepted; there is then no state to save and no error message to leave.
        Tcl_InterpState saved = interp ? Tcl_SaveInterpState(interp, TCL_OK) : nullptr;
        if (Tcl_SplitList(interp, text, &argc, &argv) != TCL_OK) {
            if (saved)
                Tcl_DiscardInterpState(saved);
            argv = nullptr;
            return false;
        }
        if (saved)
            (void)Tcl_RestoreInterpState(interp, saved);
        return true;
    }
};

// Parses a decimal integer that must fill the whole text apart from surrounding blanks, tabs and
// newlines, and lie in lo..hi inclusive. " 42 " gives 42, "010" gives 10, and "0x10" fails because
// parsing stops at the x. *out is written only on success.
bool whole_int(const char* text, int64_t lo, int64_t hi, int64_t* out)
{
    if (!text)
        return false;
    while (*text == ' ' || *text == '\t' || *text == '\n')
        ++text;
    if (!*text)
        return false;
    // strtoll reports overflow only through errno and does not clear it on success, so a stale
    // ERANGE from an earlier call would reject a good number.
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(text, &end, 10);
    if (errno == ERANGE || end == text)
        return false;
    while (*end == ' ' || *end == '\t' || *end == '\n')
        ++end;
    if (*end || v < lo || v > hi)
        return false;
    *out = v;
    return true;
}

bool get_i32(const char* text, int32_t* out)
{
    int64_t v;
    if (!whole_int(text, INT32_MIN, INT32_MAX, &v))
        return false;
    *out = static_cast<int32_t>(v);
    return true;
}

// A 32-bit word written either signed or unsigned.
bool get_word(const char* text, uint32_t* out)
{
    // Negative input keeps its bit pattern: -1 and 4294967295 both store 0xFFFFFFFF.
    int64_t v;
    if (!whole_int(text, INT32_MIN, UINT32_MAX, &v))
        return false;
    *out = static_cast<uint32_t>(v);
    return true;
}

bool get_u32(const char* text, uint32_t* out)
{
    int64_t v;
    if (!whole_int(text, 0, UINT32_MAX, &v))
        return false;
    *out = static_cast<uint32_t>(v);
    return true;
}

bool get_real(const char* text, double* out)
{
    if (!text || !*text)
        return false;
    char* end = nullptr;
    const double v = std::strtod(text, &end);
    if (end == text)
        return false;
    while (*end == ' ' || *end == '\t' || *end == '\n')
        ++end;
    // NaN is refused because it compares false with every bound, which would leave a range without
    // a usable order.
    if (*end || std::isnan(v))
        return false;
    *out = v;
    return true;
}

// A 64-bit value text: {high low}, or a one-element list holding such a list.
bool get_time(Tcl_Interp* interp, const char* text, int64_t* out)
{
    Split s;
    if (!s.read(interp, text))
        return false;
    if (s.argc == 1)
        return get_time(interp, s.argv[0], out);
    if (s.argc != 2)
        return false;
    int64_t hi;
    uint32_t lo;
    // The high half may be written signed or unsigned, the low half only unsigned. {1 5} gives
    // 4294967301, and {-1 4294967295} gives -1, the same as {4294967295 4294967295}.
    if (!whole_int(s.argv[0], INT32_MIN, UINT32_MAX, &hi) || !get_u32(s.argv[1], &lo))
        return false;
    *out = static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(hi)) << 32) | lo);
    return true;
}

// Derives low and high from left and right by the declared direction, not by comparing values.
// Whole bound values are copied, so the same code serves integer, real and time bounds. Direction
// 1 makes left the low end; 0 and -1 make it the high end. Left 7, right 0 with direction 1
// therefore gives low 7 and high 0, which read_array counts as an empty range.
void bounds_by_direction(type_desc* td)
{
    if (td->dir == 1) {
        td->low = td->left;
        td->high = td->right;
    } else {
        td->high = td->left;
        td->low = td->right;
    }
}

// For kinds whose list carries no direction. Equal bounds count as descending: 0 and 0 give
// direction -1 with low and high both 0. Only integer bounds may be passed, since the comparison
// reads the .i field.
void bounds_by_order(type_desc* td)
{
    td->dir = td->left.i < td->right.i ? 1 : -1;
    bounds_by_direction(td);
}

bool valid_dir(int32_t dir) { return dir >= -1 && dir <= 1; }

// Declared ahead because the readers for arrays, members, records and class references call back
// into read_type for their nested types.
type_desc* read_type(Tcl_Interp* interp, const char* text);

// Restores the conversion mode whatever way a read ends.
struct ConvertScope {
    // The mode is captured when the object is created, so the scope must be declared before
    // g_convert is changed.
    bool saved = g_convert;
    ~ConvertScope() { g_convert = saved; }
};

// --- kinds ---
bool read_range_scalar(type_desc* td, const Split& s)
{
    int32_t dir;
    // Expected list: kind, size, left, right, flags, direction. Elements 0 and 1 were already
    // consumed by read_type, here and in the other readers.
    if (s.argc < 6 || !get_i32(s.argv[2], &td->left.i) || !get_i32(s.argv[3], &td->right.i) ||
        !get_u32(s.argv[4], &td->flags) || !get_i32(s.argv[5], &dir) || !valid_dir(dir))
        return false;
    td->dir = static_cast<int8_t>(dir);
    bounds_by_direction(td);
    return true;
}

// Tells whether a VHDL element is an access type or a record with a marked field. The 0x20 bit is
// the one read_access sets for its ten-element form. read_array uses the answer to keep such
// arrays out of the intern table and to recompute their size.
bool element_has_access(const type_desc* e)
{
    if (!e || !td_is_vhdl_type(e))
        return false;
    return e->kind == TD_RECORD ? td_record_has_marked_field(e) != 0 : (e->sub_flags & 0x20) != 0;
}

// Expected list: kind, size, left, right, direction, flags, sub-flags, element type, and
// optionally a second type. An empty element text leaves the element type null. The second type
// becomes the pair's second entry for TD_ASSOC and the index type for the other kinds.
bool read_array(Tcl_Interp* interp, type_desc* td, const Split& s, bool* intern)
{
    int32_t dir, sub;
    if (s.argc < 8 || !get_i32(s.argv[2], &td->left.i) || !get_i32(s.argv[3], &td->right.i) ||
        !get_i32(s.argv[4], &dir) || !valid_dir(dir) || !get_u32(s.argv[5], &td->flags) ||
        !get_i32(s.argv[6], &sub) || sub < 0 || sub > 255)
        return false;
    td->dir = static_cast<int8_t>(dir);
    td->sub_flags = static_cast<uint8_t>(sub);
    bounds_by_direction(td);
    type_desc* elem = s.argv[7][0] ? read_type(interp, s.argv[7]) : nullptr;
    type_desc* second = s.argc > 8 && s.argv[8][0] ? read_type(interp, s.argv[8]) : nullptr;
    if (td->kind == TD_ASSOC || td->kind == TD_VL_SPARSE_ARRAY) {
        auto* pair = static_cast<td_pair_rec*>(zvxAlloc(sizeof(td_pair_rec)));
        if (!pair)
            return false;
        pair->elem = elem;
        // Only TD_ASSOC keeps a type in this slot. For TD_VL_SPARSE_ARRAY it holds the plain
        // number 10, so it must not be dereferenced or freed; free_owned_tree checks the kind for
        // that reason.
        pair->second =
            td->kind == TD_ASSOC ? static_cast<void*>(second) : reinterpret_cast<void*>(uintptr_t{10});
        td->u.p = pair;
    } else {
        td->u.elem = elem;
    }
    const bool access_elem = element_has_access(elem);
    if (access_elem)
        *intern = false;
    if (td->kind != TD_ASSOC && second)
        td_set_index_type(td, second);
    if (td->kind == TD_ARRAY && td_is_logic_vector(td))
        td->sub_flags |= 0x08;
    td_inherit_packed_mark(td, elem);
    // The size given in the list is replaced for non-VHDL arrays that are neither packed nor
    // dynamic, and for VHDL arrays whose element has access content. Other arrays keep the listed
    // size.
    if (td->kind == TD_ARRAY && ((!td_any_flag(td, TDF_PACKED | TDF_SV_PACKED) && !td_flag(td, TDF_DYNAMIC) &&
                                  !td_is_vhdl_type(td)) ||
                                 (td_is_vhdl_type(td) && access_elem))) {
        // Counted in 64 bits so that wide bounds cannot overflow before the INT32_MAX check.
        // Bounds 7 down to 0 with a 4-byte element give 8 * 4 = 32; high below low gives 0.
        const int64_t count = td->high.i < td->low.i ? 0 : int64_t{td->high.i} - td->low.i + 1;
        const int64_t size = count * (elem ? td_value_size(elem) : 0);
        if (size > INT32_MAX)
            return false;
        td->size = static_cast<int32_t>(size);
    }
    return true;
}

// Expected list: name, offset, type, flags. The numbers are checked before the name is copied, so
// a bad number leaves nothing allocated in the member. An empty type text gives a null type, and
// that is still a success.
bool read_member(Tcl_Interp* interp, const char* text, td_member* m)
{
    Split s;
    if (!s.read(interp, text) || s.argc < 4)
        return false;
    if (!get_i32(s.argv[1], &m->offset) || !get_u32(s.argv[3], &m->flags))
        return false;
    m->name = zvxStrdup(s.argv[0]);
    m->type = s.argv[2][0] ? read_type(interp, s.argv[2]) : nullptr;
    return m->name != nullptr;
}

bool read_record(Tcl_Interp* interp, type_desc* td, const Split& s)
{
    uint32_t owned, count;
    int32_t sub;
    const bool is_record = td->kind == TD_RECORD;
    // Only TD_RECORD has a base class text, at element 6, which pushes its first member to element
    // 7.
    const int first = is_record ? 7 : 6;
    if (s.argc < first || !get_u32(s.argv[2], &owned) || !get_u32(s.argv[3], &count) ||
        !get_u32(s.argv[4], &td->flags) || !get_i32(s.argv[5], &sub) || sub < 0 || sub > 255)
        return false;
    // owned is the number of member elements in the list and count may not exceed it. Checking
    // both against argc before the allocation stops a made-up count from causing a huge table or a
    // read past the list.
    if (count > owned || int64_t{s.argc} - first < int64_t{owned})
        return false;
    td->sub_flags = static_cast<uint8_t>(sub);
    // Sub-flag 0x02 asks for one more table entry than there are members to read. The loops below
    // do not fill it, so it stays as zvxAlloc delivered it.
    const uint32_t entries = owned + ((td->sub_flags & 0x02) ? 1 : 0);
    if (entries) {
        td->u.members = static_cast<td_member*>(zvxAlloc(sizeof(td_member) * entries));
        if (!td->u.members)
            return false;
    }
    td->left.w[0] = 0;  // counts are set once the members are in
    td->left.w[1] = 0;
    {
        ConvertScope keep;
        // A packed record that is not two-state switches conversion on for its members. The mode
        // is only ever added to here, so records nested inside a converting one keep converting,
        // and keep restores the caller's mode at the end of the block.
        g_convert = g_convert || (td_flag(td, TDF_PACKED) && !td_is_two_state(td));
        for (uint32_t i = 0; i < owned; ++i) {
            td->left.w[1] = i + 1;  // owned names read so far are released on failure
            if (!read_member(interp, s.argv[first + i], &td->u.members[i]))
                return false;
        }
    }
    td->left.w[0] = count;
    td->left.w[1] = owned;
    // A first member named with the #vtbl# prefix marks the whole record: each member whose name
    // does not start with '#' gets the flag. It is done before the layout calls, which receive the
    // same members.
    if (owned && td->u.members[0].name && std::strncmp(td->u.members[0].name, "#vtbl#", 6) == 0)
        for (uint32_t i = 0; i < owned; ++i)
            if (td->u.members[i].name[0] != '#')
                td->u.members[i].flags |= TD_MEMBER_WORD_BEFORE;
    td->dir = 1;
    if (td_flag(td, TDF_SV_AGGREGATE) && !td_flag(td, TDF_PACKED)) {
        if (td_is_union(td)) {
            td_layout_union(td);
        } else {
            // The struct layout runs with count temporarily raised to owned, so the members beyond
            // count are included. The real count must be put back right after.
            td->left.w[0] = owned;
            td_layout_struct(td);
            td->left.w[0] = count;
        }
    } else if (is_record && !td_is_c_type(td)) {
        td_layout_vhdl_record(td);
    }
    // An empty text, or one that starts with '0', means there is no base class. For records, low
    // holds the base pointer instead of a bound, just as left holds the two counts.
    if (is_record && s.argv[6][0] && s.argv[6][0] != '0') {
        type_desc* base = read_type(interp, s.argv[6]);
        // A base reference without a body yet is stored as it is and queued; resolve_pending later
        // swaps it for the body record. When the body is already there, low.p gets the record
        // directly.
        if (base && !base->u.p) {
            td->low.p = base;
            g_pending_records.push_back(td);
        } else if (base && base->u.rec_td && base->u.rec_td->kind == TD_RECORD) {
            td->low.p = base->u.rec_td;
        }
    }
    return true;
}

// Expected list: kind, size, literal list, flags, left, right, direction. The bounds are literal
// indexes, so with 3 literals each must be 0, 1 or 2; an empty literal list is refused.
bool read_enum(Tcl_Interp* interp, type_desc* td, const Split& s)
{
    Split lits;
    int32_t dir;
    if (s.argc < 7 || !lits.read(interp, s.argv[2]) || lits.argc < 1)
        return false;
    if (!get_u32(s.argv[3], &td->flags) || !get_i32(s.argv[4], &td->left.i) ||
        !get_i32(s.argv[5], &td->right.i) || !get_i32(s.argv[6], &dir) || !valid_dir(dir))
        return false;
    const int32_t n = lits.argc;
    if (td->left.i < 0 || td->left.i >= n || td->right.i < 0 || td->right.i >= n)
        return false;
    // The additional entry is the NULL that ends the table. It is not written here, so zvxAlloc
    // has to return zeroed memory; td_free_list_type also depends on that when a read stops
    // halfway.
    auto** table = static_cast<const char**>(zvxAlloc(sizeof(char*) * (static_cast<size_t>(n) + 1)));
    if (!table)
        return false;
    td->u.literals = table;
    td->dir = static_cast<int8_t>(dir);
    bounds_by_direction(td);
    for (int32_t i = 0; i < n; ++i) {
        // Marker texts are recognised only in the last two positions: with 4 literals, index 3 is
        // tried as last and index 2 as next to last. A match stores the shared pointer instead of
        // a copy, because td_is_placeholder_literal compares addresses.
        const char* shared = i == n - 1   ? td_placeholder_literal(lits.argv[i], 1)
                             : i == n - 2 ? td_placeholder_literal(lits.argv[i], 0)
                                          : nullptr;
        table[i] = shared ? shared : zvxStrdup(lits.argv[i]);
        if (!table[i])
            return false;
    }
    return true;
}

bool read_phys(type_desc* td, const Split& s)
{
    int32_t dir;
    // After the five fixed elements come name and scale pairs, so the rest must be even. With 9
    // elements there are 2 units, the second with its name at element 7 and its scale at element
    // 8.
    if (s.argc < 5 || (s.argc - 5) % 2 != 0 || !get_i32(s.argv[2], &td->left.i) ||
        !get_i32(s.argv[3], &td->right.i) || !get_i32(s.argv[4], &dir) || !valid_dir(dir))
        return false;
    td->dir = static_cast<int8_t>(dir);
    bounds_by_direction(td);
    const int units = (s.argc - 5) / 2;
    if (!units)
        return true;
    // All units sit in one block and are also chained through next. Release follows the chain for
    // the names but frees the block once, so a single node must never be freed.
    auto* nodes = static_cast<td_unit*>(zvxAlloc(sizeof(td_unit) * static_cast<size_t>(units)));
    if (!nodes)
        return false;
    td->u.p = nodes;
    for (int i = 0; i < units; ++i) {
        if (!get_i32(s.argv[6 + 2 * i], &nodes[i].scale))
            return false;
        nodes[i].name = zvxStrdup(s.argv[5 + 2 * i]);
        nodes[i].next = i + 1 < units ? &nodes[i + 1] : nullptr;
    }
    return true;
}

bool read_float(type_desc* td, const Split& s)
{
    int32_t dir;
    if (s.argc < 5 || !get_real(s.argv[2], &td->left.d) || !get_real(s.argv[3], &td->right.d) ||
        !get_i32(s.argv[4], &dir) || !valid_dir(dir))
        return false;
    td->dir = static_cast<int8_t>(dir);
    bounds_by_direction(td);
    return true;
}

bool read_time(Tcl_Interp* interp, type_desc* td, const Split& s)
{
    int32_t dir;
    if (s.argc < 5 || !get_time(interp, s.argv[2], &td->left.i64) ||
        !get_time(interp, s.argv[3], &td->right.i64) || !get_i32(s.argv[4], &dir) || !valid_dir(dir))
        return false;
    td->dir = static_cast<int8_t>(dir);
    bounds_by_direction(td);
    return true;
}

// Needs td->width to be set already, since the new size comes from it: 8 bytes for each started
// group of 32 bits. Width 8 gives 8 bytes and width 33 gives 16. Does nothing outside conversion
// mode or for a type that is already four-state.
void convert_to_four_state(type_desc* td)
{
    if (!g_convert || !td_is_two_state(td))
        return;
    if (td->kind == TD_BIT)
        td->kind = TD_REG;
    td->size = static_cast<int32_t>(8 * ((uint64_t{td->width} + 31) / 32));
    td->flags &= ~TDF_TWO_STATE;
}

bool read_vector(type_desc* td, const Split& s)
{
    if (s.argc < 5 || !get_i32(s.argv[2], &td->left.i) || !get_i32(s.argv[3], &td->right.i) ||
        !get_u32(s.argv[4], &td->flags))
        return false;
    bounds_by_order(td);
    // Bounds 7 and 0 give 8. The subtraction is done in 64 bits because the difference of two
    // 32-bit bounds may not fit in 32.
    td->width = static_cast<uint32_t>(int64_t{td->high.i} - td->low.i + 1);
    convert_to_four_state(td);
    return true;
}

bool read_access(Tcl_Interp* interp, type_desc* td, const Split& s, bool* intern)
{
    // Two forms exist: three elements carry just the flags, ten carry the full description. Other
    // lengths fail.
    if (s.argc == 3)
        return get_u32(s.argv[2], &td->flags);
    if (s.argc != 10)
        return false;
    uint32_t type_id;
    if (!get_u32(s.argv[6], &type_id))
        return false;
    td->sub_flags |= 0x20;
    td->size = 8;
    td->flags = 0;
    *intern = false;
    // An empty designated type makes the descriptor point at itself. Code that walks u.elem must
    // check for this, as free_owned_tree does, or it would recurse without end.
    type_desc* des = s.argv[3][0] ? read_type(interp, s.argv[3]) : td;
    td->left.p = des;
    td->u.elem = des;
    if (s.argv[4][0])
        td->right.p = zvxStrdup(s.argv[4]);
    const td_log_services* svc = td_get_log_services();
    void* dataset = svc->active_dataset ? svc->active_dataset() : nullptr;
    // Without a path, an active dataset or the lookup service, low.p is left unset and the read
    // still succeeds.
    if (s.argv[5][0] && dataset && svc->resolve_path)
        td->low.p = svc->resolve_path(dataset, s.argv[5]);
    return true;
}

bool read_vl_enum(Tcl_Interp* interp, type_desc* td, const Split& s)
{
    if (s.argc < 6 || !get_i32(s.argv[2], &td->left.i) || !get_i32(s.argv[3], &td->right.i) ||
        !get_u32(s.argv[4], &td->flags))
        return false;
    bounds_by_order(td);
    td->width = static_cast<uint32_t>(int64_t{td->high.i} - td->low.i + 1);
    // Must be taken before convert_to_four_state, which clears the two-state flag; the layout of
    // the listed numbers depends on the original state.
    const bool two_state = td_is_two_state(td);
    const bool converting = g_convert && two_state;
    convert_to_four_state(td);
    const int32_t count = s.argc - 6;
    const uint64_t bits = td->size == 0 ? 0 : td->width;
    const uint64_t words = (bits + 31) / 32;
    // The list and the stored table can differ. At width 40 there are 2 words: a two-state literal
    // lists 2 numbers, a four-state one 4. When converting, 2 are read and 4 are stored.
    const int per_word_read = two_state ? 1 : 2;                 // numbers in the list per word
    const int per_word_kept = two_state && !converting ? 1 : 2;  // words stored per word
    auto* info = static_cast<td_vl_enum_info*>(zvxAlloc(sizeof(td_vl_enum_info)));
    if (!info)
        return false;
    td->u.p = info;
    info->literals =
        static_cast<td_vl_literal*>(zvxAlloc(sizeof(td_vl_literal) * (static_cast<size_t>(count) + 1)));
    if (!info->literals)
        return false;
    // The entry after the last literal has a constant as its name, which must not reach zvxFree.
    // The release loop stops at info->count and so does not touch it.
    info->literals[count].name = "";
    info->info = td;
    info->count = count;
    info->base = s.argv[5][0] ? read_type(interp, s.argv[5]) : nullptr;
    for (int32_t i = 0; i < count; ++i) {
        Split lit;
        // The number count is checked before lit.argv is indexed. Surplus numbers are accepted and
        // ignored.
        if (!lit.read(interp, s.argv[6 + i]) || lit.argc < 1 ||
            uint64_t(lit.argc - 1) < words * static_cast<uint64_t>(per_word_read))
            return false;
        info->literals[i].name = zvxStrdup(lit.argv[0]);
        auto* value = static_cast<uint32_t*>(zvxAlloc(sizeof(uint32_t) * (words * per_word_kept + 1)));
        if (!info->literals[i].name || !value) {
            // value is not attached to the literal yet, so it is freed here; what is already
            // attached goes with td when read_type handles the failure.
            zvxFree(value);
            return false;
        }
        info->literals[i].value = value;
        for (uint64_t w = 0; w < words * per_word_read; ++w) {
            uint32_t v;
            if (!get_word(lit.argv[1 + w], &v))
                return false;
            // When converting, words a and b land in slots 0 and 2. Slots 1 and 3 are not written
            // and count on zeroed memory from zvxAlloc.
            if (converting)
                value[2 * w] = v;  // (value, 0) pairs
            else
                value[w] = v;
        }
    }
    return true;
}

bool read_pairs(Tcl_Interp* interp, type_desc* td, const Split& s)
{
    if (s.argc < 5 || !get_i32(s.argv[2], &td->left.i) || !get_i32(s.argv[3], &td->right.i) ||
        !get_u32(s.argv[4], &td->flags))
        return false;
    bounds_by_order(td);
    const int32_t count = s.argc - 5;
    // The pair count bounds every later walk of the table, so the bounds must lie in it.
    if (td->left.i < 0 || td->left.i > count || td->right.i < 0 || td->right.i > count)
        return false;
    if (!count)
        return true;
    // The additional entry stays unwritten and its null name ends the table for td_free_list_type,
    // so it too needs zeroed memory.
    auto* pairs = static_cast<td_pair*>(zvxAlloc(sizeof(td_pair) * (static_cast<size_t>(count) + 1)));
    if (!pairs)
        return false;
    td->u.p = pairs;
    for (int32_t i = 0; i < count; ++i) {
        Split p;
        if (!p.read(interp, s.argv[5 + i]) || p.argc < 2)
            return false;
        int64_t v;
        if (!whole_int(p.argv[1], INT64_MIN, INT64_MAX, &v))
            return false;
        pairs[i].name = zvxStrdup(p.argv[0]);
        pairs[i].value = v;
    }
    return true;
}

// Finishes what had to wait until the outermost class reference was read. Base links are settled
// first, so build_class_decl is called on records that already point at their base's body. Both
// lists end up empty.
void resolve_pending()
{
    for (type_desc* rec : g_pending_records) {
        // low.p may hold a class reference or, by now, something else; only a reference is
        // replaced by its body, which is null if none was read.
        auto* base = static_cast<type_desc*>(rec->low.p);
        if (base && (base->kind == TD_REF || base->kind == TD_IREF))
            rec->low.p = base->u.rec_td;
    }
    const td_log_services* svc = td_get_log_services();
    for (type_desc* ref : g_pending_refs) {
        td_symbol* decl = svc->build_class_decl ? svc->build_class_decl(ref) : nullptr;
        // The declaration goes to the reference and to its body record, and is null for both when
        // the service is not installed.
        ref->high.p = decl;
        if (ref->u.rec_td)
            ref->u.rec_td->high.p = decl;
    }
    g_pending_records.clear();
    g_pending_refs.clear();
}

// Expected list: kind, size, sub-flags, two id texts, and optionally the class body. The listed
// size is replaced by 8. The ids become pointers only through id_to_ptr and are null without that
// service.
bool read_class_ref(Tcl_Interp* interp, type_desc* td, const Split& s)
{
    int32_t sub;
    if (s.argc < 5 || !get_i32(s.argv[2], &sub) || sub < 0 || sub > 255)
        return false;
    const int kind = td->kind;
    td_init_vector(td, kind, 0, 0, 0);
    td->size = 8;
    td->flags = 0x21;
    td->sub_flags = static_cast<uint8_t>(sub);
    const td_log_services* svc = td_get_log_services();
    td->left.p = svc->id_to_ptr ? svc->id_to_ptr(s.argv[3], 'C') : nullptr;
    td->right.p = svc->id_to_ptr ? svc->id_to_ptr(s.argv[4], 'T') : nullptr;
    // Leaving here, before the depth rises and the reference is queued, means that no declaration
    // is built for it and a body element in the list is ignored.
    if (td->sub_flags & 0x05)
        return true;  // covergroups and their items have no class body
    // While the depth is above 0, read_type does not intern, so the types in the body belong to
    // this class alone and free_owned_tree can release them.
    ++g_class_depth;
    g_pending_refs.push_back(td);
    if (s.argc > 5 && s.argv[5][0]) {
        type_desc* rec = read_type(interp, s.argv[5]);
        if (rec && rec->kind == TD_RECORD)
            td->u.rec_td = rec;
        else
            td_free_list_type(rec);
    }
    // Only the outermost reference resolves, because only then have all nested bodies been read.
    // The test must come before the decrement.
    if (g_class_depth == 1)
        resolve_pending();
    --g_class_depth;
    return true;
}

// Forgets a descriptor that a failed read leaves behind in the pending lists.
void drop_pending(const type_desc* td)
{
    std::erase(g_pending_refs, td);
    std::erase(g_pending_records, td);
}

// Reads one type and recurses for nested ones; null means malformed text or failed allocation. The
// first two elements are kind and size, and the kind picks the reader for the rest. The result can
// be a descriptor that already existed, so a caller must not treat it as a fresh object of its
// own.
type_desc* read_type(Tcl_Interp* interp, const char* text)
{
    Split s;
    if (!s.read(interp, text) || s.argc < 2)
        return nullptr;
    int32_t kind, size;
    if (!get_i32(s.argv[0], &kind) || kind < 0 || kind > 295 || !get_i32(s.argv[1], &size))
        return nullptr;
    bool intern = g_class_depth == 0;
    auto* td = static_cast<type_desc*>(zvxAlloc(sizeof(type_desc)));
    if (!td)
        return nullptr;
    td->kind = static_cast<int16_t>(kind);
    td->size = size;
    // width_set marks kinds whose width is not to be computed by td_bit_width at the end. Kinds
    // without a case keep just their kind and size and succeed.
    bool ok = true, width_set = false;
    switch (kind) {
    case TD_SCALAR:
    case TD_INTEGER: ok = read_range_scalar(td, s); break;
    case TD_ARRAY:
    case TD_ASSOC:
    case TD_VL_SPARSE_ARRAY:
    case TD_QUEUE:
    case TD_STRING: ok = read_array(interp, td, s, &intern); break;
    case TD_RECORD:
    case TD_INTERFACE:
    case TD_TR_ATTR:
    case TD_TR_ATTR_PRV:
    case TD_TR_FIBER:
    case TD_TR_STREAM:
    case TD_TR_STREAM_ARRAY:
        intern = false;
        ok = read_record(interp, td, s);
        break;
    case TD_ENUM: ok = read_enum(interp, td, s); break;
    case TD_PHYS: ok = read_phys(td, s); break;
    case TD_FLOAT: ok = read_float(td, s); break;
    case TD_ACCESS: ok = read_access(interp, td, s, &intern); break;
    case TD_FILE:
        ok = s.argc >= 3;
        if (ok && s.argv[2][0])
            td->u.elem = read_type(interp, s.argv[2]);
        break;
    case TD_TIME: ok = read_time(interp, td, s); break;
    case TD_REG:
    case TD_NET:
    case TD_BIT:
    case TD_CELL_NET:
    case TD_UNSIZED_VECTOR:
        ok = read_vector(td, s);
        width_set = true;
        break;
    case TD_REAL: {
        uint32_t flags;
        ok = s.argc >= 3 && get_u32(s.argv[2], &flags);
        if (!ok)
            break;
        if ((flags & 0x101) == 0x101 && !(flags & TDF_NOT_C_MASK)) {
            td->flags = flags;
        } else {
            td_init_vector(td, TD_REAL, 0, 0, 0);
            // Written after td_init_vector so that the flags of the list are the ones that remain.
            td->flags = flags;
        }
        break;
    }
    case TD_VL_ENUM:
        ok = read_vl_enum(interp, td, s);
        width_set = true;
        break;
    case TD_REF:
    case TD_IREF:
        intern = false;
        ok = read_class_ref(interp, td, s);
        break;
    case TD_CHANDLE:
        td_init_vector(td, TD_CHANDLE, 0, 0, 32);
        td->flags |= 0x21;
        break;
    case TD_VINTERFACE: {
        uint32_t flags;
        ok = s.argc >= 4 && get_u32(s.argv[2], &flags);
        if (!ok)
            break;
        td->flags = flags | 0x5;
        td->u.p = zvxStrdup(s.argv[3]);
        td->size = 4;
        break;
    }
    case TD_TR_ENUM:
    case TD_TR_STATE:
    case TD_SC_ENUM:
    case TD_SC_EVENT: ok = read_pairs(interp, td, s); break;
    default: width_set = true; break;
    }
    if (!ok) {
        // The queues must forget td before it is freed, or resolve_pending would follow a dangling
        // pointer.
        drop_pending(td);
        td_free_list_type(td);
        return nullptr;
    }
    if (!width_set)
        td->width = td_bit_width(td);
    if (intern && td->kind != TD_REF && td->kind != TD_IREF) {
        type_desc* shared = td_intern_lookup(td);
        // An equal type is already in the table: the new descriptor is dropped and the shared one
        // returned. The release does not follow element or member types, which may be shared
        // themselves.
        if (shared != td) {
            td_free_list_type(td);
            return shared;
        }
    }
    return td;
}

// Types read inside a class reference are never interned, so the class record owns its
// whole tree: each nested type belongs to the one list element it was read from.
void free_owned_tree(type_desc* td)
{
    if (!td || td_is_builtin(td))
        return;
    switch (td->kind) {
    case TD_ARRAY:
    case TD_QUEUE:
    case TD_STRING:
        // Children go first, since releasing td drops its links to them, including the index type.
        free_owned_tree(td_index_type(td));
        free_owned_tree(td->u.elem);
        break;
    case TD_FILE: free_owned_tree(td->u.elem); break;
    case TD_ACCESS:
        if (td->u.elem != td)
            free_owned_tree(td->u.elem);
        break;
    case TD_ASSOC:
    case TD_VL_SPARSE_ARRAY:
        if (auto* pair = static_cast<td_pair_rec*>(td->u.p)) {
            free_owned_tree(pair->elem);
            if (td->kind == TD_ASSOC)
                free_owned_tree(static_cast<type_desc*>(pair->second));
        }
        break;
    case TD_VL_ENUM:
        if (auto* info = static_cast<td_vl_enum_info*>(td->u.p))
            free_owned_tree(info->base);
        break;
    default:
        // A nested class reference needs no case here: td_free_list_type below releases its body
        // through this function again.
        if (td_kind_is_record_like(td->kind))
            for (uint32_t i = 0; td->u.members && i < td_owned_count(td); ++i)
                free_owned_tree(td->u.members[i].type);
        break;
    }
    td_free_list_type(td);
}

}  // namespace

// Maps a text to the shared marker with the same characters, or null. last selects the table, so a
// last-position marker is not found among the next-to-last ones.
const char* td_placeholder_literal(const char* text, int last)
{
    if (!text)
        return nullptr;
    if (!last) {
        for (const char* p : kNextToLast)
            if (std::strcmp(p, text) == 0)
                return p;
        return nullptr;
    }
    for (int i = 0; i < 5; ++i)
        if (std::strcmp(last_texts()[i], text) == 0)
            return last_texts()[i];
    return nullptr;
}

// Compares addresses, not characters. A marker text that read_enum met at another position was
// copied, so it gives 0 here and is freed like an ordinary literal.
int td_is_placeholder_literal(const char* p)
{
    if (!p)
        return 0;
    for (const char* q : kNextToLast)
        if (p == q)
            return 1;
    for (int i = 0; i < 5; ++i)
        if (p == last_texts()[i])
            return 1;
    return 0;
}

type_desc* td_from_tcl_list(Tcl_Interp* interp, const char* list)
{
    ConvertScope keep;  // the conversion mode is saved and restored around every read
    return read_type(interp, list);
}

// Releases one descriptor with the names and tables it holds, but not its nested types, except for
// a class reference, whose body tree goes too. Null and built-in types are ignored. It must also
// cope with half-filled descriptors, because read_type calls it after a failed read.
void td_free_list_type(type_desc* td)
{
    if (!td || td_is_builtin(td))
        return;
    switch (td->kind) {
    case TD_ARRAY:
    case TD_VL_SPARSE_ARRAY:
    case TD_STRING: td_forget_index_type(td); break;
    case TD_ENUM: {
        // Tables read from a list end with a NULL entry (the bounds may not reach the end).
        for (size_t i = 0; td->u.literals && td->u.literals[i]; ++i)
            if (!td_is_placeholder_literal(td->u.literals[i]))
                zvxFree(const_cast<char*>(td->u.literals[i]));
        zvxFree(td->u.literals);
        break;
    }
    case TD_PHYS: {
        auto* nodes = static_cast<td_unit*>(td->u.p);
        for (td_unit* u = nodes; u; u = u->next)
            zvxFree(const_cast<char*>(u->name));
        zvxFree(nodes);
        break;
    }
    case TD_MAPPED_ENUM: break;
    case TD_REF:
    case TD_IREF: free_owned_tree(td->u.rec_td); break;
    case TD_ACCESS: zvxFree(td->right.p); break;
    case TD_VINTERFACE: zvxFree(td->u.p); break;
    case TD_VL_ENUM: {
        auto* info = static_cast<td_vl_enum_info*>(td->u.p);
        if (info) {
            for (int32_t i = 0; info->literals && i < info->count; ++i) {
                zvxFree(const_cast<char*>(info->literals[i].name));
                zvxFree(const_cast<void*>(info->literals[i].value));
            }
            zvxFree(info->literals);
            zvxFree(info);
        }
        break;
    }
    case TD_TR_ENUM:
    case TD_TR_STATE:
    case TD_SC_ENUM:
    case TD_SC_EVENT: {
        auto* pairs = static_cast<td_pair*>(td->u.p);
        for (size_t i = 0; pairs && pairs[i].name; ++i)
            zvxFree(const_cast<char*>(pairs[i].name));
        zvxFree(pairs);
        break;
    }
    default: break;
    }
    if (td_kind_is_record_like(td->kind) && td->u.members) {
        // Only the names are freed. The loop uses the owned count, which read_record raises member
        // by member so that a failed read releases just the entries it reached.
        for (uint32_t i = 0; i < td_owned_count(td); ++i)
            zvxFree(const_cast<char*>(td->u.members[i].name));
        zvxFree(td->u.members);
    }
    if ((td->kind == TD_ASSOC || td->kind == TD_VL_SPARSE_ARRAY) && td->u.p)
        zvxFree(td->u.p);
    td_contains_dynamic_forget(td);
    zvxFree(td);
}

// Drops the queued pointers without freeing the types. It must not run during a read: a depth of 0
// inside a class body would let its types be interned and later freed as if the class owned them.
void td_list_reader_reset()
{
    g_class_depth = 0;
    g_convert = false;
    g_pending_refs.clear();
    g_pending_records.clear();
}

// Leaf layouts of types and the paths that name parts of a value.
#include "types/td_path.h"

#include <tcl.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>

#include "base/dstr.h"

namespace {

// Keys: a descriptor's address with bit 0 set for its top-level layout, its address for
// nested layouts, or a member entry's address. Node-based, so records keep their address.
std::unordered_map<uintptr_t, td_leaf_record>& leaf_table()
{
    // Records are found by address, not by content. Descriptors that are released must not leave
    // entries behind, or a new one at the same address would get the old layout;
    // td_leaf_table_clear drops all entries, and with them every record pointer handed out.
    static std::unordered_map<uintptr_t, td_leaf_record> table;
    return table;
}

// Holds the rest of the path at which td_path_resolve or td_split_slice_path stopped. It is shared
// by all calls and not emptied on success, so it has a meaning only right after a failure.
std::string g_error_text;

// Using bit 0 as the mark works because descriptors are aligned to more than one byte, so a real
// address has that bit clear and the two layouts of a type can't collide.
uintptr_t type_key(const type_desc* td, int top) { return reinterpret_cast<uintptr_t>(td) | (top ? 1u : 0u); }

// The first record entered for a key wins, so laying out a type again advances the counter but
// doesn't alter what earlier callers point to.
const td_leaf_record* enter(uintptr_t key, td_leaf_record rec)
{
    auto [it, added] = leaf_table().emplace(key, rec);
    (void)added;  // an existing entry keeps its record
    return &it->second;
}

bool is_vector_kind(const type_desc* td)
{
    return td->kind == TD_REG || td->kind == TD_NET || td->kind == TD_BIT;
}

bool is_array_kind(const type_desc* td)
{
    return td->kind == TD_ARRAY || td->kind == TD_VL_SPARSE_ARRAY || td->kind == TD_QUEUE;
}

// HLS C types, fixed-point vectors and custom-debug strings have no leaves here.
bool is_c_special(const type_desc* td)
{
    if (!td_is_c_type(td))
        return false;
    if (td->sub_flags & 0x01)
        return true;
    return td->kind == TD_ARRAY &&
           ((td->flags & 0x240) == 0x240 || (td->flags & 0x280) == 0x280 || (td->flags & 0x1100) == 0x1100);
}

// Sparse arrays reach their element through the pair record; the other kinds keep it in u.elem.
// Every other type gives NULL, so callers can use the result as the test for having elements.
const type_desc* element_of(const type_desc* td)
{
    if (td->kind == TD_VL_SPARSE_ARRAY) {
        const auto* pair = static_cast<const td_pair_rec*>(td->u.p);
        return pair ? pair->elem : nullptr;
    }
    return is_array_kind(td) || td->kind == TD_ACCESS || td->kind == TD_FILE ? td->u.elem : nullptr;
}

int64_t element_count(const type_desc* td)
{
    // A size of 0 or crossed bounds mean no elements. The difference is taken in 64 bits, since
    // bounds near both ends of the 32-bit range would overflow an int32_t.
    if (td->size == 0 || td->high.i < td->low.i)
        return 0;
    return int64_t{td->high.i} - td->low.i + 1;
}

const td_leaf_record* layout_array(const type_desc* td, int64_t* counter, int top)
{
    // A dynamic array counts as one leaf because its length isn't known from the type. Otherwise
    // the leaves of one element are counted from 0 and multiplied: 4 elements of 8 leaves give 32.
    int64_t leaves = 1;
    if (!td_flag(td, TDF_DYNAMIC)) {
        int64_t inner = 0;
        if (const type_desc* e = element_of(td))
            td_leaf_layout(e, &inner, 0);
        leaves = inner * element_count(td);
    }
    *counter += leaves;
    return enter(type_key(td, top), {0, leaves});
}

// Gives every visible member a start relative to the record, so that the member's entry holds
// wherever the record is nested. Invisible members take no leaves and get no entry.
const td_leaf_record* layout_record(const type_desc* td, int64_t* counter, int top)
{
    const int64_t first = *counter;
    const uint32_t n = td_member_count(td);
    const bool sv = td_flag(td, TDF_SV_AGGREGATE);
    const bool is_union = td_is_union(td);
    int64_t end = first;
    for (uint32_t k = 0; td->u.members && k < n; ++k) {
        // Members of an SV aggregate are numbered from the last to the first, so the last one
        // holds the lowest leaves: with an 8-leaf a followed by a 4-leaf b, b starts at 0 and a at
        // 4.
        const td_member& m = td->u.members[sv ? n - 1 - k : k];
        if (!td_member_is_visible(&m))
            continue;
        // Union members all start at the record's first leaf and leave the counter alone; end
        // collects the furthest one, and the counter moves there after the loop.
        int64_t at = is_union ? first : *counter;
        // The count of a member entry stays 0 because only its start is used; the number of leaves
        // is found through the member's type.
        enter(reinterpret_cast<uintptr_t>(&m), {at - first, 0});
        td_leaf_layout(m.type, &at, 0);
        if (!is_union)
            *counter = at;
        end = std::max(end, at);
    }
    *counter = std::max(*counter, end);
    // For a top-level layout the count field holds the counter after the last leaf, not the number
    // of leaves. That is why callers subtract first from it for a top-level record.
    return enter(type_key(td, top), {first, top ? *counter : *counter - first});
}

// Verilog bit-vector kinds: each bit is an element of one leaf.
const td_leaf_record* layout_vector(const type_desc* td, int64_t* counter, int top)
{
    const int64_t first = *counter;
    *counter += td->width;
    return enter(type_key(td, top), {first, td->width});
}

// Invisible members are skipped even when the name fits, so a path can't reach them, and among
// equal names the first one wins.
const td_member* visible_member(const type_desc* td, const std::string& name)
{
    for (uint32_t i = 0; td->u.members && i < td_member_count(td); ++i) {
        const td_member& m = td->u.members[i];
        if (td_member_is_visible(&m) && name == m.name)
            return &m;
    }
    return nullptr;
}

void set_result(Tcl_Interp* interp, const char* format, const std::string& text)
{
    if (!interp)
        return;
    // The format contains one %s, so its length plus that of the text and the terminator is
    // enough. TCL_DYNAMIC hands the buffer to Tcl, which frees it, so it has to come from
    // Tcl_Alloc.
    char* buf = Tcl_Alloc(static_cast<unsigned>(std::strlen(format) + text.size() + 1));
    std::sprintf(buf, format, text.c_str());
    Tcl_SetResult(interp, buf, TCL_DYNAMIC);
}

// One "[...]" at the start of p: an index (1, *a), a range (2, *a, *b), or 0; *len gets
// the characters read.
int scan_bracket(const char* p, int32_t* a, int32_t* b, int* len)
{
    // sscanf counts its numbers before it reaches the closing bracket, so the return value alone
    // would accept "[3". %n is stored only once the "]" has matched; n staying 0 shows that it is
    // missing.
    int n = 0;
    if (std::sscanf(p, " [ %d : %d ]%n", a, b, &n) == 2 && n > 0)
        return *len = n, 2;
    n = 0;
    if (std::sscanf(p, " [ %d ]%n", a, &n) == 1 && n > 0)
        return *len = n, 1;
    return 0;
}

// The leaves of a type laid out on its own, without creating a record for it.
int64_t own_leaves(const type_desc* td)
{
    // Starts from 0, so the final counter is the leaf total. td_path_leaf_range needs it for types
    // that get no record, such as an integer with its single leaf.
    int64_t c = 0;
    td_leaf_layout(td, &c, 1);
    return c;
}

// Turns the outcome of td_path_resolve into a first leaf and a leaf count, and puts the message
// for a bad index or field into the interpreter. It returns 1 on failure and then leaves *first
// unset.
int resolve_no_range(Tcl_Interp* interp, const type_desc* td, const char* path, int64_t* first,
                     int64_t* count)
{
    int64_t offset = 0, per = 0;
    const td_leaf_record* rec = nullptr;
    const int r = td_path_resolve(interp, td, path, &offset, &per, 1, &rec);
    switch (r) {
    case TD_PATH_OK: *count = 1; break;
    // The path ended on something with more than a single leaf. If a record was reached it
    // supplies the count, with first subtracted for the whole top-level record; otherwise the
    // leaves per element from the last index are used, at least 1.
    case TD_PATH_STOPPED:
        if (rec)
            *count = rec == td_leaf_layout_of(td, 1) && td->kind == TD_RECORD ? rec->count - rec->first
                                                                              : rec->count;
        else
            *count = std::max<int64_t>(per, 1);
        break;
    case TD_PATH_OUT_OF_RANGE:
        set_result(interp, "portion of array reference starting at '%s' is out of range", g_error_text);
        return 1;
    case TD_PATH_NO_FIELD: set_result(interp, "field reference '%s' is not found", g_error_text); return 1;
    default: return 1;
    }
    *first = offset;
    return 0;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Leaf layouts
// ---------------------------------------------------------------------------------------
const td_leaf_record* td_leaf_layout(const type_desc* td, int64_t* counter, int top)
{
    if (!td)
        return nullptr;
    if (is_c_special(td))
        return nullptr;
    switch (td->kind) {
    case TD_SCALAR: *counter += 32; return nullptr;
    case TD_ENUM:
        if (td->high.i >= td->low.i)
            *counter += 1;
        return nullptr;
    case TD_INTEGER:
    case TD_FLOAT:
    case TD_TIME:
    case TD_REAL:
    case TD_STRING: *counter += 1; return nullptr;
    case TD_ARRAY:
    case TD_VL_SPARSE_ARRAY:
    case TD_QUEUE: return layout_array(td, counter, top);
    case TD_RECORD: return layout_record(td, counter, top);
    case TD_ACCESS:
        // An access type is followed only at the top level. Below that it adds no leaves, which
        // also ends the recursion for a record that holds an access to its own type.
        if (td_is_c_type(td) || !top)
            return nullptr;
        if (td->dir)
            return layout_array(td, counter, top);
        [[fallthrough]];
    case TD_FILE:
        // An element type that points back to the descriptor itself is skipped, since following it
        // would never end.
        if (td->u.elem && td->u.elem != td)
            td_leaf_layout(td->u.elem, counter, 0);
        return nullptr;
    case TD_REG:
        // A signed register contributes its full width but gets no record, so a path can't index
        // into its bits. An unsigned one is handled like a net.
        if (td_flag(td, TDF_SIGNED)) {
            *counter += td->width;
            return nullptr;
        }
        [[fallthrough]];
    case TD_NET:
        // With a packed range each bit becomes a leaf; without one the whole net is a single leaf.
        if (td_flag(td, TDF_PACKED_RANGE))
            return layout_vector(td, counter, top);
        *counter += 1;
        return nullptr;
    case TD_BIT: return layout_vector(td, counter, top);
    case TD_VL_ENUM: *counter += td->width; return nullptr;
    case TD_MAPPED_ENUM: return nullptr;
    case TD_TR_ATTR:
        // Only the second member carries leaves, so a descriptor owning fewer than two members is
        // passed over.
        if (td->u.members && td_owned_count(td) >= 2)
            td_leaf_layout(td->u.members[1].type, counter, 0);
        return nullptr;
    case TD_TR_FIBER:
    case TD_TR_STREAM:
    case TD_TR_STREAM_ARRAY:
        for (uint32_t i = 0; td->u.members && i < td_member_count(td); ++i) {
            const type_desc* t = td->u.members[i].type;
            if (t && t->kind != TD_TR_ATTR_PRV)
                td_leaf_layout(t, counter, 0);
        }
        return nullptr;
    default: return nullptr;
    }
}

// Returns the stored layout or creates it with a counter starting at 0. Types without a record
// aren't remembered and are worked out again on each call. The pointer stays valid until
// td_leaf_table_clear.
const td_leaf_record* td_leaf_layout_of(const type_desc* td, int top)
{
    if (!td)
        return nullptr;
    auto it = leaf_table().find(type_key(td, top));
    if (it != leaf_table().end())
        return &it->second;
    int64_t counter = 0;
    return td_leaf_layout(td, &counter, top);
}

// The entry exists only after the enclosing record has been laid out, and only for visible
// members; in other cases the result is NULL.
const td_leaf_record* td_leaf_member_record(const td_member* member)
{
    auto it = leaf_table().find(reinterpret_cast<uintptr_t>(member));
    return it == leaf_table().end() ? nullptr : &it->second;
}

void td_leaf_table_clear() { leaf_table().clear(); }

const char* td_path_error_text() { return g_error_text.c_str(); }

// ---------------------------------------------------------------------------------------
// Paths to leaves
// ---------------------------------------------------------------------------------------
int td_path_resolve(Tcl_Interp* interp, const type_desc* td, const char* path, int64_t* offset,
                    int64_t* per_element, int top, const td_leaf_record** record)
{
    // *offset is added to at each level and never reset, so the caller must set it to 0 before the
    // outermost call.
    if (!td)
        return path && *path ? TD_PATH_STOPPED : TD_PATH_OK;
    if (!path)
        path = "";
    const bool ranged = td_flag(td, TDF_PACKED_RANGE);
    if (!ranged && (td->kind == TD_SCALAR || td->kind == TD_ENUM || td->kind == TD_REG || td->kind == TD_NET))
        return TD_PATH_OK;
    // The layout has to be fetched before the path is followed: for a record this is what creates
    // the member entries read further down.
    const td_leaf_record* rec = td_leaf_layout_of(td, top);
    if (!rec)
        return TD_PATH_STOPPED;
    // Ends on a whole array, vector or record and hands its record to the caller, who takes the
    // number of leaves from it.
    auto stop = [&] {
        if (record)
            *record = rec;
        return TD_PATH_STOPPED;
    };
    if (is_array_kind(td) || is_vector_kind(td)) {
        if (path[0] != '[' || !std::strchr(path, ']'))
            return stop();
        int32_t a = 0, b = 0;
        int len = 0;
        const int what = scan_bracket(path, &a, &b, &len);
        const type_desc* elem = is_vector_kind(td) ? nullptr : element_of(td);
        const int64_t count = is_vector_kind(td) ? int64_t{td->width} : element_count(td);
        const char* rest = path + len;
        if (what == 1) {
            // An array without elements has no index in range (and no leaves to divide).
            if (count == 0 || a < td->low.i || a > td->high.i) {
                g_error_text = path;
                return TD_PATH_OUT_OF_RANGE;
            }
            // Every element has the same number of leaves, so the total divides evenly for a
            // static array; count was tested for 0 above.
            const int64_t per = rec->count / count;
            if (per_element)
                *per_element = per;
            // The rightmost element holds the lowest leaves, whatever the direction. For [7:0]
            // index 3 gives (0 - 3) * -1 = 3 elements, and for [0:3] index 1 gives (3 - 1) * 1 =
            // 2.
            if (offset)
                *offset += (int64_t{td->right.i} - a) * td->dir * per;
            // When the caller wants a record, the element is resolved even with nothing left in
            // the path. That is how a path ending on an array element delivers the element's own
            // record and its leaf count.
            if (*rest || record)
                return elem ? td_path_resolve(interp, elem, rest, offset, per_element, 0, record)
                            : (*rest ? TD_PATH_STOPPED : TD_PATH_OK);
            return TD_PATH_OK;
        }
        // Only a range over the full dimension is accepted, in either order, and it adds no
        // offset. Partial slices must be divided by td_split_slice_path beforehand.
        if (what == 2 && ((a == td->left.i && b == td->right.i) || (a == td->right.i && b == td->left.i))) {
            if (!*rest)
                return stop();
            return elem ? td_path_resolve(interp, elem, rest, offset, per_element, 0, record)
                        : TD_PATH_STOPPED;
        }
        g_error_text = path;
        return TD_PATH_STOPPED;
    }
    if (td->kind == TD_RECORD) {
        // Saved before the name is looked up, so that the message for an unknown field can quote
        // the path from its dot on.
        g_error_text = path;
        if (path[0] != '.')
            return stop();
        // The name runs to the next dot, bar or bracket: ".hdr[3]" gives n = 3, the name "hdr" and
        // the rest "[3]", which goes to the member's type.
        const size_t n = std::strcspn(path + 1, ".|[");
        if (n == 0)
            return stop();
        const std::string name(path + 1, n);
        const td_member* m = visible_member(td, name);
        if (!m)
            return TD_PATH_NO_FIELD;
        if (const td_leaf_record* mr = td_leaf_member_record(m); mr && offset)
            *offset += mr->first;
        return td_path_resolve(interp, m->type, path + 1 + n, offset, per_element, 0, record);
    }
    return TD_PATH_OK;
}

int td_path_fails(Tcl_Interp* interp, const type_desc* td, const char* path, int64_t* offset)
{
    // A path that stops on a whole record or vector counts as failed too. With no record asked
    // for, a path ending on an array element is accepted.
    return td_path_resolve(interp, td, path, offset, nullptr, 1, nullptr) != TD_PATH_OK;
}

// Turns a path with one range into two paths without any: ".mem[7:4]" gives ".mem[7]" in low and
// ".mem[4]" in high. low gets the left number as written, even if it is the larger one. The
// strings are appended to, so the caller must initialise them.
int td_split_slice_path(const char* path, dstr* low, dstr* high, dstr* rest)
{
    if (!path)
        return TD_SLICE_NONE;
    const char* open = std::strchr(path, '[');
    if (!open || !std::strchr(path, ':'))
        return TD_SLICE_NONE;
    dstrAppendN(low, path, static_cast<size_t>(open - path));
    dstrAppendN(high, path, static_cast<size_t>(open - path));
    bool had_range = false;
    const char* p = open;
    while (*p) {
        // Text between brackets, such as a field name, goes unchanged into both paths.
        if (*p != '[' && *p != ' ') {
            const char* next = std::strchr(p, '[');
            const size_t n = next ? static_cast<size_t>(next - p) : std::strlen(p);
            dstrAppendN(low, p, n);
            dstrAppendN(high, p, n);
            p += n;
            continue;
        }
        int32_t a, b;
        int len = 0;
        const int what = scan_bracket(p, &a, &b, &len);
        if (what == 0) {
            g_error_text = p;
            return TD_SLICE_BAD_SYNTAX;
        }
        if (what == 2) {
            // A second range can't be expressed by two end points, so splitting ends here and rest
            // receives the path from that bracket on.
            if (had_range) {
                dstrAppend(rest, p);
                return TD_SLICE_TWO_RANGES;
            }
            had_range = true;
            dstrAppendPrintf(low, "[%d]", a);
            dstrAppendPrintf(high, "[%d]", b);
        } else {
            // An index behind a range would pick separated pieces, one from each element, which
            // isn't one run of leaves.
            if (had_range) {
                g_error_text = p;
                return TD_SLICE_DISJOINT;
            }
            dstrAppendPrintf(low, "[%d]", a);
            dstrAppendPrintf(high, "[%d]", a);
        }
        p += len;
    }
    return TD_SLICE_OK;
}

// Gives the inclusive first and last leaf of the part named by path; an empty path means the whole
// type. On failure it returns 1 and writes neither result.
int td_path_leaf_range(Tcl_Interp* interp, const type_desc* td, const char* path, int64_t* first,
                       int64_t* last)
{
    int64_t f = 0, count = 0;
    if (!path || !*path) {
        const td_leaf_record* rec = td_leaf_layout_of(td, 1);
        if (rec) {
            f = rec->first;
            // A top-level record's count is an end position, so its start is taken off; arrays and
            // vectors store the plain number.
            count = td && td->kind == TD_RECORD ? rec->count - rec->first : rec->count;
        } else {
            count = own_leaves(td);
            if (count == 0)
                return 1;
        }
    } else {
        dstr lo, hi, rest;
        dstrInit(&lo);
        dstrInit(&hi);
        dstrInit(&rest);
        const int split = td_split_slice_path(path, &lo, &hi, &rest);
        int r = 0;
        switch (split) {
        case TD_SLICE_NONE: r = resolve_no_range(interp, td, path, &f, &count); break;
        case TD_SLICE_OK: {
            int64_t f1 = 0, c1 = 0, f2 = 0, c2 = 0;
            r = resolve_no_range(interp, td, dstrValue(&lo), &f1, &c1);
            if (!r)
                r = resolve_no_range(interp, td, dstrValue(&hi), &f2, &c2);
            if (!r) {
                // The ends may come in either order, so the range is built from the lower start
                // and the higher end. For "[3:1]" on a [7:0] vector the ends are leaves 3 and 1,
                // count is 4 - 1 = 3, and the result is 1 to 3.
                f = std::min(f1, f2);
                count = std::max(f1 + c1, f2 + c2) - f;
            }
            break;
        }
        case TD_SLICE_TWO_RANGES: {
            dstr probe;
            dstrInit(&probe);
            dstrPrintf(&probe, "%s%s", dstrValue(&lo), dstrValue(&rest));
            if (td_path_fails(interp, td, dstrValue(&probe), nullptr))
                g_error_text = dstrValue(&rest);
            else
                g_error_text = dstrValue(&rest);
            dstrFree(&probe);
            set_result(interp, "portion of array reference starting at '%s' specifies disjoint range",
                       g_error_text);
            r = 1;
            break;
        }
        case TD_SLICE_DISJOINT:
            set_result(interp, "portion of array reference starting at '%s' specifies disjoint range",
                       g_error_text);
            r = 1;
            break;
        default:
            set_result(interp, "bad syntax in array reference starting at '%s'", g_error_text);
            r = 1;
            break;
        }
        // Freed ahead of the test on r, so the failing cases release the strings as well.
        dstrFree(&lo);
        dstrFree(&hi);
        dstrFree(&rest);
        if (r)
            return 1;
    }
    *first = f;
    *last = f + count - 1;
    return 0;
}

// ---------------------------------------------------------------------------------------
// Leaves to paths
// ---------------------------------------------------------------------------------------
int td_leaf_range_to_path(Tcl_Interp* interp, const type_desc* td, int64_t first, int64_t last,
                          Tcl_DString* path, int exact)
{
    // Leaf numbers are relative to td and start at 0, and each recursive call passes them relative
    // to the part it goes into.
    if (!td || first < 0 || last < first)
        return 1;
    // The nested layout is used, not the top-level one, because its count is the plain number of
    // leaves for records too.
    const td_leaf_record* rec = td_leaf_layout_of(td, 0);
    if (rec && (is_array_kind(td) || is_vector_kind(td))) {
        const int64_t count = is_vector_kind(td) ? int64_t{td->width} : element_count(td);
        if (count == 0)
            return 1;  // no element to name
        // Leaves per element, at least 1 so that the divisions below are valid.
        const int64_t g = std::max<int64_t>(rec->count / count, 1);
        const int64_t step = td->dir == -1 ? 1 : -1;
        // The reverse of the offset formula in td_path_resolve, counting from the right bound:
        // leaf 2 of single-leaf elements is index 2 in [7:0] and index 1 in [0:3].
        const int64_t i1 = td->right.i + step * (first / g), i2 = td->right.i + step * (last / g);
        if (i1 < td->low.i || i1 > td->high.i || i2 < td->low.i || i2 > td->high.i)
            return 1;
        char buf[48];
        if (i1 == i2) {
            std::snprintf(buf, sizeof buf, "[%lld]", static_cast<long long>(i1));
            Tcl_DStringAppend(path, buf, -1);
            const type_desc* elem = is_vector_kind(td) ? nullptr : element_of(td);
            // The path may end at this element if it is covered in full. With exact set the
            // descent goes on, so that a part inside the element is named where there is one.
            if (!elem || g == 1 || (first % g == 0 && last % g == g - 1 && !exact))
                return 0;
            return td_leaf_range_to_path(interp, elem, first % g, last % g, path, exact);
        }
        // Several elements can be written as one slice only if the leaves start and end on element
        // borders. With 8 leaves per element, 8 to 23 is accepted and 4 to 23 is not.
        if (first % g != 0 || last % g != g - 1) {
            if (interp)
                Tcl_SetResult(interp, const_cast<char*>("offset range spans irregular slice"), TCL_STATIC);
            return 1;
        }
        // The element with the higher leaves is written first, which matches the declared
        // direction: leaves 1 to 3 of [7:0] give "[3:1]", leaves 0 to 1 of [0:3] give "[2:3]".
        std::snprintf(buf, sizeof buf, "[%lld:%lld]", static_cast<long long>(i2), static_cast<long long>(i1));
        Tcl_DStringAppend(path, buf, -1);
        return 0;
    }
    if (td->kind == TD_RECORD && rec) {
        const int64_t leaves = rec->count;
        if (last >= leaves)
            return 1;
        uint32_t visible = 0;
        for (uint32_t i = 0; td->u.members && i < td_member_count(td); ++i)
            visible += td_member_is_visible(&td->u.members[i]);
        // A fully covered record needs no further path. With exact set and a single visible member
        // the search goes on, since that member covers the same leaves and is the more precise
        // name.
        if (first == 0 && last == leaves - 1 && (!exact || visible > 1))
            return 0;
        const uint32_t n = td_member_count(td);
        const bool sv = td_flag(td, TDF_SV_AGGREGATE);
        const int saved = Tcl_DStringLength(path);
        for (uint32_t k = 0; td->u.members && k < n; ++k) {
            // The opposite order to layout_record, so members come from the highest start to the
            // lowest. The first one starting at or below the wanted leaf is therefore the one that
            // contains it.
            const td_member& m = td->u.members[sv ? k : n - 1 - k];
            const td_leaf_record* mr = td_leaf_member_record(&m);
            if (!td_member_is_visible(&m) || !mr)
                continue;
            if (td_is_union(td)) {
                // An earlier attempt may have added text before it failed, so the path is cut back
                // before each union member is tried.
                Tcl_DStringSetLength(path, saved);
                Tcl_DStringAppend(path, ".", 1);
                Tcl_DStringAppend(path, m.name, -1);
                if (td_leaf_range_to_path(interp, m.type, first, last, path, exact) == 0)
                    return 0;
                continue;
            }
            if (mr->first > first)
                continue;
            Tcl_DStringAppend(path, ".", 1);
            Tcl_DStringAppend(path, m.name, -1);
            // The leaves are made relative to the member's start: with a at 4 and b at 0, leaf 6
            // goes to a as leaf 2.
            return td_leaf_range_to_path(interp, m.type, first - mr->first, last - mr->first, path, exact);
        }
        Tcl_DStringSetLength(path, saved);
        return 1;
    }
    // Types without a record have no parts to name, so the path built so far already stands for
    // them.
    return 0;
}

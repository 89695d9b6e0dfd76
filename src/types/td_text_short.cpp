// Short type texts: value names, bounds, one-line descriptions, kind words, widths, dumps.
#include "types/td_text.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "base/dstr.h"
#include "types/int64_text.h"
#include "types/time_text.h"

// Turns type descriptors into short texts: names of values, bounds, one-line descriptions, kind
// words, widths and a debug dump. Routines that take a dstr append to the caller's string, while
// most of those returning const char* hand out a static buffer that later calls reuse, or a string
// literal. td_describe_short is the centre of the one-line form: it picks the wording by kind and
// calls itself through the helpers for records, accesses, files and attributes. File-level
// counters carry the nesting through that recursion, so td_text_reset belongs between
// descriptions, not inside one.
void td_sv_dimensions(const type_desc* td, dstr* text, int with_keyword, int packed_after);
void td_describe_record_dims(const type_desc* td, dstr* text);

namespace {

// td_describe_short raises it for each nested type, compares it with max_depth and writes a
// leading space when it is above zero. Two wrappers that should read as their content lower it for
// the duration of one call.
int g_depth = 0;   // nesting of the one-line descriptions
// Ends descriptions of types that point back to themselves. A record whose member next is an
// access to the same record gives Record, next, Access type, Record, next, Access type, and stops
// there because the second access finds this counter at 1.
int g_access = 0;  // access types being described, one-line form
// When nonzero, value_to_type_string adds the numeric position after an enumeration literal.
int g_show_positions = 1;

// Raises a counter for the lifetime of a scope and puts back the value found at entry, so each
// early return or break in the describing routines leaves the count balanced. Copying is disabled
// because a copy would restore the counter a second time.
struct DepthUp {
    int& counter;
    int saved;
    explicit DepthUp(int& c) : counter(c), saved(c) { ++counter; }
    ~DepthUp() { counter = saved; }
    DepthUp(const DepthUp&) = delete;
    DepthUp& operator=(const DepthUp&) = delete;
};

// Two dynamic strings per routine, used in turn; set up in place (a dstr points into
// itself) on first use.
struct Rotating {
    // With two buffers, two results of the same routine can appear in one printf call. A third
    // call overwrites the first result, so a caller that needs a text for longer must copy it.
    dstr buf[2];
    int next = 0;
    bool ready = false;
    dstr* take()
    {
        // The setup waits for the first take(), when the object has its final address; moving a
        // dstr after dstrInit would leave its internal pointer aimed at the old place.
        if (!ready) {
            for (dstr& d : buf) {
                dstrInit(&d);
                dstrIncreaseSpace2x(&d, 100);
            }
            ready = true;
        }
        dstr* d = &buf[next];
        // Flips between 0 and 1, so consecutive calls get buffer 0, 1, 0 and so on.
        next ^= 1;
        dstrClear(d);
        return d;
    }
};
// Separate pairs keep value texts and bounds texts from overwriting each other. The messages built
// by unexpected() also come from the bounds pair and use up a turn there.
Rotating g_value_bufs, g_bounds_bufs;

// Prepares a routine's own static string: initialised once, then emptied on each call. The text
// returned by the previous call of that routine is therefore gone as soon as the next one starts,
// even if that call ends up returning null.
dstr* shared_dstr(dstr& d, bool& ready)
{
    if (!ready) {
        dstrInit(&d);
        ready = true;
    }
    dstrClear(&d);
    return &d;
}

// Gives a printable string in each case, so callers can pass the result straight to %s. Negative
// positions, a missing table and an empty slot all read as "?". The upper end is not checked here,
// so the caller has to keep i within the literal table.
const char* literal_at(const type_desc* td, int64_t i)
{
    if (!td || !td->u.literals || i < 0)
        return "?";
    const char* l = td->u.literals[i];
    return l ? l : "?";
}

// Finds the unit in which the stored numbers of a physical type count. The list is read as td_unit
// nodes, so call it for TD_PHYS alone; null means that no unit has scale 1 and the number has to
// stand without a name.
const td_unit* unit_of_scale_one(const type_desc* td)
{
    for (const auto* u = static_cast<const td_unit*>(td->u.p); u; u = u->next)
        if (u->scale == 1)
            return u;
    return nullptr;
}

// The complaint becomes the returned text itself, trailing newline included, so callers of the
// bounds routine get a string to print and not a null pointer.
const char* unexpected(const type_desc* td, const char* routine)
{
    dstr* d = g_bounds_bufs.take();
    dstrPrintf(d, "Unexpected TD_KIND %s in %s()\n", td_kind_name(td), routine);
    return dstrValue(d);
}

// The array bounds with an enumeration index subtype named by literal.
void array_bounds(dstr* d, const type_desc* td, const type_desc* index)
{
    if (index && index->kind == TD_ENUM)
        dstrPrintf(d, "%s (%d) %s %s (%d)", literal_at(index, td->left.i), td->left.i, td_dir_word(td->dir),
                   literal_at(index, td->right.i), td->right.i);
    else
        dstrPrintf(d, "%d %s %d", td->left.i, td_dir_word(td->dir), td->right.i);
    // left and right hold the bounds as written, in either direction, so emptiness is judged by
    // low and high: high below low means no elements.
    if (td->high.i < td->low.i)
        dstrAppend(d, " (null array)");
}

// For the kinds that keep a table of pairs, right.i is the number of entries, not a bound. Unnamed
// entries are skipped, and a missing table gives 0.
int64_t longest_pair_name(const type_desc* td)
{
    int64_t best = 0;
    const auto* p = static_cast<const td_pair*>(td->u.p);
    for (int32_t i = 0; p && i < td->right.i; ++i)
        if (p[i].name)
            best = std::max<int64_t>(best, static_cast<int64_t>(std::strlen(p[i].name)));
    return best;
}

void short_record(const type_desc* td, dstr* text, int max_depth)
{
    // The caller, td_describe_short, has already counted the stream. Taking that level back lets
    // the single member be described under max_depth 1, where it would otherwise be cut off, and
    // keeps an outermost stream from starting with a space.
    if (td->kind == TD_TR_STREAM && td_member_count(td) == 1 && td->u.members) {
        --g_depth;  // the stream reads as its one member, at the same depth
        td_describe_short(td->u.members[0].type, text, max_depth);
        ++g_depth;
        return;
    }
    // Both bits of 0x180 have to be set for a union; one alone still reads as Class/Structure.
    if (td_is_c_type(td))
        dstrAppend(text, (td->flags & 0x180) == 0x180 ? "Union" : "Class/Structure");
    else
        dstrAppend(text, "Record");
    // Stops after the heading word at the depth limit. Going on would list member names with no
    // types, since td_describe_short writes nothing once the limit is reached.
    if (max_depth && g_depth >= max_depth)
        return;
    dstrAppendChar(text, ' ');
    // A set high.p switches the loop from the full member count to the owned count.
    const uint32_t n = td->high.p ? td_owned_count(td) : td_member_count(td);
    bool first = true;
    for (uint32_t i = 0; td->u.members && i < n; ++i) {
        const td_member& m = td->u.members[i];
        if (!td_member_is_visible(&m))
            continue;
        if (m.type && m.type->kind == TD_TR_ATTR_PRV && std::strcmp(m.name, "tag") == 0)
            continue;
        // The flag is cleared after the first member that gets printed, so skipped members leave
        // no doubled spaces. The space between name and type comes from td_describe_short, giving
        // for example "Record a Integer b Integer".
        if (!first)
            dstrAppendChar(text, ' ');
        first = false;
        dstrAppend(text, m.name);
        td_describe_short(m.type, text, max_depth);
    }
}

// Writes the access itself, then a note on how far the designated array or record is constrained,
// then the designated type. The note comes before the nesting test, so an inner access still shows
// it although its target is not expanded.
void short_access(const type_desc* td, dstr* text, int max_depth)
{
    dstrAppend(text, "Access type");
    const type_desc* d = td->u.elem;
    if (!d)
        dstrAppend(text, " not-defined");
    if (d && d->kind == TD_ARRAY) {
        // With this bit set the constraint state has three values and is asked of the td_is_fully_
        // helpers. Without it a nonzero dir is enough to tell constrained from unconstrained.
        if (d->sub_flags & 0x04)
            dstrAppend(text, td_is_fully_constrained(d)     ? " (to fully constrained array)"
                             : td_is_fully_unconstrained(d) ? " (to unconstrained array)"
                                                            : " (to partially constrained array)");
        else
            dstrAppend(text, d->dir ? " (to constrained array)" : " (to unconstrained array)");
    } else if (d && d->kind == TD_RECORD && (d->sub_flags & 0x08)) {
        dstrAppend(text, td_record_fully_unconstrained(d) ? " (to unconstrained record)"
                         : td_record_fully_constrained(d) ? " (to fully constrained record)"
                                                          : " (to partially constrained record)");
    }
    if (g_access > 0)
        return;
    DepthUp access(g_access);
    // A zero dir means the access carries no bounds of its own, so the designated type is
    // described, unless it is the access itself. Otherwise the access descriptor is handed to
    // td_describe_array in the role of the array. The depth test is made here for that branch
    // because td_describe_short, which normally makes it, is bypassed.
    if (!td->dir) {
        if (d && d != td)
            td_describe_short(d, text, max_depth);
    } else if (!max_depth || g_depth < max_depth) {
        // g_depth is already 1 for an outermost access, so above 1 means a nested one, which needs
        // the separator that td_describe_short would have written.
        if (g_depth > 1)
            dstrAppendChar(text, ' ');
        td_describe_array(td, text, 0, max_depth, 0);
    }
}

void short_mapped_enum(const type_desc* td, dstr* text)
{
    const auto* map = static_cast<const td_map_table*>(td->u.p);
    // Covers both a missing map and a map without a base enumeration, so the printing below needs
    // no tests of its own.
    auto lit = [&](int32_t i) { return map && map->base ? literal_at(map->base, i) : "?"; };
    dstrAppendPrintf(text, "Mapped Enum: #mappings=%d; default=%s; table: ", map ? map->count : 0,
                     lit(map ? map->default_literal : -1));
    if (!map)
        return;
    // Two buffers are needed because value and mask are formatted inside the same printf call;
    // sharing one would print the same digits twice.
    char v[24], k[24];
    int32_t i = 0;
    // The walk ends at the list's end or after count nodes, whichever comes first.
    for (const td_map_node* n = map->first; n && i < map->count; n = n->next, ++i) {
        // A value with all 64 bits set marks the default row, so it is tested before the mask. A
        // mask of all ones means the whole value is compared and is not printed. Any other mask is
        // shown complemented: 0xFFFFFFFFFFFFFFF0 comes out as the hex form of 0xF.
        if (n->value == ~uint64_t{0})
            dstrAppendPrintf(text, "default --> %s ", lit(n->literal));
        else if (n->mask == ~uint64_t{0})
            dstrAppendPrintf(text, "%s --> %s ", int64_to_hex(static_cast<int64_t>(n->value), v, sizeof v),
                             lit(n->literal));
        else
            dstrAppendPrintf(text, "%s mask %s --> %s ",
                             int64_to_hex(static_cast<int64_t>(n->value), v, sizeof v),
                             int64_to_hex(static_cast<int64_t>(~n->mask), k, sizeof k), lit(n->literal));
    }
}

void short_vl_enum(const type_desc* td, dstr* text)
{
    dstrAppendPrintf(text, "Verilog enum: (%d %s %d)", td->left.i, td_dir_word(td->dir), td->right.i);
    const auto* info = static_cast<const td_vl_enum_info*>(td->u.p);
    int count = 0;
    if (info && info->literals)
        while (info->literals[count].name && info->literals[count].name[0])
            ++count;
    dstrAppendPrintf(text, " [%d enumeration values]", count);
    dstrAppendChar(text, '(');
    for (int k = 0; k < count; ++k) {
        int32_t v = 0;
        // Copies the first four bytes of the stored value, which works for any alignment. An entry
        // without a value pointer prints as 0.
        if (info->literals[k].value)
            std::memcpy(&v, info->literals[k].value, sizeof v);
        dstrAppendPrintf(text, "%s%s=%d", k ? "," : "", info->literals[k].name, v);
    }
    dstrAppendChar(text, ')');
}

}  // namespace

// Returns the former setting so that a caller can switch positions off for one text and then pass
// the old value back in.
int td_set_show_positions(int on)
{
    int old = g_show_positions;
    g_show_positions = on;
    return old;
}

// Brings the file's counters and the text level back to their starting values. A leftover g_depth
// would put a space before the next description and use up part of its max_depth. Do not call it
// while a description is running, because an active DepthUp writes its saved count back on exit.
void td_text_reset()
{
    td_text_set_level(0);
    g_depth = 0;
    g_access = 0;
    g_show_positions = 1;
}

// ---------------------------------------------------------------------------------------
// Value names and bounds
// ---------------------------------------------------------------------------------------
const char* value_to_type_string(int32_t value, const type_desc* td)
{
    if (!td) {
        dstr* d = g_value_bufs.take();
        dstrPrintf(d, "%d", value);
        return dstrValue(d);
    }
    switch (td->kind) {
    case TD_ARRAY:
    case TD_STRING: {
        const type_desc* index = td_index_type(td);
        // For an array the value is taken as an index and named by the index type. The comparison
        // with td prevents endless recursion when the index type is the array's own descriptor.
        if (index && index != td)
            return value_to_type_string(value, index);
        break;
    }
    case TD_ENUM: {
        dstr* d = g_value_bufs.take();
        // A value outside a subtype's bounds is still named if it does not exceed width. With low
        // 1, high 2 and width 3, the value 3 passes the second test. The cast turns -1 into
        // 4294967295, so negative numbers do not slip through that comparison against a small
        // width.
        const bool in_range =
            (value >= td->low.i && value <= td->high.i) || static_cast<uint32_t>(value) <= td->width;
        if (!in_range || !td->u.literals) {
            dstrPrintf(d, "?(%d)", value);
        } else {
            const char* l = literal_at(td, value);
            if (!g_show_positions)
                dstrPrintf(d, "%s", l);
            else if (l[0] == '\'')
                dstrPrintf(d, "%s (%d)", l, value);
            else
                dstrPrintf(d, "\"%s\" (%d)", l, value);
        }
        return dstrValue(d);
    }
    case TD_PHYS: {
        dstr* d = g_value_bufs.take();
        if (const td_unit* u = unit_of_scale_one(td))
            dstrPrintf(d, "%d %s", value, u->name ? u->name : "");
        else
            dstrPrintf(d, "%d", value);
        return dstrValue(d);
    }
    case TD_RECORD:
    case TD_INTEGER:
    case TD_FLOAT:
    case TD_ACCESS:
    case TD_FILE:
    case TD_TIME: {
        dstr* d = g_value_bufs.take();
        // These kinds have no value names, so the returned text is a diagnostic.
        dstrPrintf(d, "Unexpected TD_KIND %s in value_to_type_string()\n", td_kind_name(td));
        return dstrValue(d);
    }
    default: break;
    }
    // Reached by kinds without a case above and by arrays with no usable index type.
    dstr* d = g_value_bufs.take();
    dstrPrintf(d, "%d", value);
    return dstrValue(d);
}

// Gives the range of a type as text, using names where the type has them. Dynamic results come
// from the rotating bounds pair, so at most two of them can be in use at once.
const char* type_desc_bounds_to_string(const type_desc* td)
{
    if (!td)
        return unexpected(td, "type_desc_bounds_to_string");
    // One buffer for each end, because the TD_TIME case formats both within one call.
    char a[TIME_TEXT_SIZE], b[TIME_TEXT_SIZE];
    switch (td->kind) {
    case TD_ARRAY:
    case TD_STRING: {
        // A zero dir marks an array without bounds; left and right are not read then.
        if (!td->dir)
            return "UNCONSTRAINED ARRAY";
        dstr* d = g_bounds_bufs.take();
        array_bounds(d, td, td_index_type(td));
        return dstrValue(d);
    }
    case TD_ENUM: {
        dstr* d = g_bounds_bufs.take();
        dstrPrintf(d, "%s (%d) %s %s (%d)", literal_at(td, td->left.i), td->left.i, td_dir_word(td->dir),
                   literal_at(td, td->right.i), td->right.i);
        return dstrValue(d);
    }
    case TD_PHYS:
        if (const td_unit* u = unit_of_scale_one(td)) {
            dstr* d = g_bounds_bufs.take();
            const char* n = u->name ? u->name : "";
            dstrPrintf(d, "%d %s %s %d %s", td->left.i, n, td_dir_word(td->dir), td->right.i, n);
            return dstrValue(d);
        }
        // A physical type with no unit of scale 1 leaves the switch and gets the plain numeric
        // range at the end.
        break;
    case TD_FLOAT: {
        dstr* d = g_bounds_bufs.take();
        dstrPrintf(d, "%g %s %g", td->left.d, td_dir_word(td->dir), td->right.d);
        if (td->high.d < td->low.d)
            dstrAppend(d, " (null range)");
        return dstrValue(d);
    }
    case TD_ACCESS: {
        const type_desc* des = td->u.elem;
        // An access with its own bounds prints those, borrowing literal names from the designated
        // array's index type. Without them the bounds of a constrained designated array are used,
        // and anything else yields the diagnostic text.
        if (td->dir) {
            dstr* d = g_bounds_bufs.take();
            array_bounds(d, td, des ? td_index_type(des) : nullptr);
            return dstrValue(d);
        }
        if (des && des->kind == TD_ARRAY && des->dir)
            return type_desc_bounds_to_string(des);
        return unexpected(td, "type_desc_bounds_to_string");
    }
    case TD_TIME: {
        dstr* d = g_bounds_bufs.take();
        dstrPrintf(d, "%s %s %s", time_format_default(td->left.i64, 0, a, sizeof a), td_dir_word(td->dir),
                   time_format_default(td->right.i64, 0, b, sizeof b));
        if (td->high.i64 < td->low.i64)
            dstrAppend(d, " (null range)");
        return dstrValue(d);
    }
    case TD_RECORD:
    case TD_INTEGER:
    case TD_FILE: return unexpected(td, "type_desc_bounds_to_string");
    default: break;
    }
    dstr* d = g_bounds_bufs.take();
    dstrPrintf(d, "%d %s %d", td->left.i, td_dir_word(td->dir), td->right.i);
    if (td->low.i > td->high.i)
        dstrAppend(d, " (null range)");
    return dstrValue(d);
}

// ---------------------------------------------------------------------------------------
// One-line descriptions
// ---------------------------------------------------------------------------------------
void td_describe_short(const type_desc* td, dstr* text, int max_depth)
{
    // Tested before the separator, so a type beyond the limit leaves no trace in the text.
    if (max_depth && g_depth >= max_depth)
        return;
    if (g_depth > 0)
        dstrAppendChar(text, ' ');
    // A null type stands for an event and is legal input here; the return comes before anything
    // reads td.
    if (!td)
        return (void)dstrAppend(text, "Event");
    // From here on nested calls see a depth one higher and write their own leading space, which is
    // why texts such as "File of" end without one.
    DepthUp depth(g_depth);
    const bool ranged = td_flag(td, TDF_PACKED_RANGE);
    switch (td->kind) {
    case TD_SCALAR:
        dstrAppendPrintf(text, "Integer type (%d %s %d)", td->left.i, td_dir_word(td->dir), td->right.i);
        if (td->high.i < td->low.i)
            dstrAppend(text, " (null range)");
        break;
    case TD_ARRAY:
    case TD_VL_SPARSE_ARRAY:
    case TD_QUEUE: td_describe_array(td, text, 0, max_depth, 0); break;
    case TD_ENUM:
        dstrAppendPrintf(text, "Enumeration type (%s %s %s)", literal_at(td, td->left.i),
                         td_dir_word(td->dir), literal_at(td, td->right.i));
        if (td->high.i < td->low.i) {
            dstrAppend(text, " (null range)");
        } else {
            // Widened to 64 bits before subtracting, since the distance between two 32-bit bounds
            // can exceed 32 bits.
            const int64_t n = int64_t{td->high.i} - td->low.i + 1;
            // Literals are listed from left to right as the range was declared: left 0 and right 2
            // with dir 1 gives positions 0, 1, 2, whereas left 2 and right 0 in the other
            // direction gives 2, 1, 0.
            const int step = td->dir == 1 ? 1 : -1;
            dstrAppendPrintf(text, " [%" PRId64 " enumeration literals](", n);
            for (int64_t k = 0; k < n; ++k)
                dstrAppendPrintf(text, "%s%s", k ? "," : "", literal_at(td, td->left.i + step * k));
            dstrAppendChar(text, ')');
        }
        break;
    case TD_INTEGER:
        if (td_is_c_type(td))
            td_describe_c_integer(td, text);
        else
            dstrAppend(text, "Integer");
        break;
    case TD_PHYS: dstrAppend(text, "Physical type"); break;
    case TD_FLOAT:
    case TD_REAL:
        if (td_flag(td, TDF_WREAL))
            dstrAppend(text, "Wreal\n");
        else if (td_is_c_type(td))
            dstrAppend(text, td->size == 4    ? "float\n"
                             : td->size == 8  ? "double\n"
                             : td->size == 16 ? "long double\n"
                                              : "");
        else
            dstrAppend(text, "Floating point type");
        break;
    case TD_ACCESS: short_access(td, text, max_depth); break;
    case TD_FILE:
        dstrAppend(text, "File of");
        td_describe_short(td->u.elem, text, max_depth);
        break;
    case TD_TIME: dstrAppend(text, "TIME"); break;
    case TD_REG:
        // The net test comes before the signed test, so a signed net reads as Net. TDF_CHAIN_END
        // cancels it and sends the type on to the register wordings.
        if (td_flag(td, TDF_NET_DECLARED | TDF_PACKED) && !td_flag(td, TDF_CHAIN_END)) {
            if (ranged)
                dstrAppendPrintf(text, "Net [%d:%d]\n", td->left.i, td->right.i);
            else
                dstrAppend(text, "Net\n");
        } else if (td_flag(td, TDF_SIGNED)) {
            if (ranged)
                dstrAppendPrintf(text, "Signed Register [%d:%d]", td->left.i, td->right.i);
            else if (td->width == 32 && td->right.i == 0)
                dstrAppend(text, "Integer");
            else
                dstrAppend(text, "Signed Register");
        } else if (ranged) {
            dstrAppendPrintf(text, "Register [%d:%d]", td->left.i, td->right.i);
        } else {
            dstrAppend(text, "Register");
        }
        break;
    case TD_NET:
        if (ranged)
            dstrAppendPrintf(text, "Net [%d:%d]", td->left.i, td->right.i);
        else
            dstrAppend(text, "Net");
        break;
    case TD_BIT:
        // For the integer-like types the name follows from the width: 8, 16 and 64 have their own
        // words and everything else becomes Int.
        if (!td_flag(td, TDF_INT_LIKE))
            dstrAppendPrintf(text, "bit [%d:%d]", td->left.i, td->right.i);
        else
            dstrAppend(text, td->width == 8    ? "Byte"
                             : td->width == 16 ? "Shortint"
                             : td->width == 64 ? "Longint"
                                               : "Int");
        break;
    case TD_MAPPED_ENUM: short_mapped_enum(td, text); break;
    case TD_VL_ENUM: short_vl_enum(td, text); break;
    case TD_TR_STATE: break;
    case TD_TR_ATTR:
        // The second member holds the value type, so at least two owned members are required
        // before it is read; with fewer, no type text is added. Lowering g_depth keeps the
        // attribute from costing a level.
        if (td->u.members && td_owned_count(td) >= 2) {
            --g_depth;  // the attribute reads as its value type
            td_describe_short(td->u.members[1].type, text, max_depth);
            ++g_depth;
        }
        break;
    case TD_RECORD:
    case TD_TR_FIBER:
    case TD_TR_STREAM:
    case TD_TR_STREAM_ARRAY: short_record(td, text, max_depth); break;
    case TD_STRING_LIT:
    case TD_STRING: td_verilog_decl_text(text, td); break;
    case TD_UNSIZED_VECTOR:
        dstrAppend(text, "Dynamic ");
        if (td_flag(td, TDF_SIGNED))
            dstrAppend(text, "Signed ");
        dstrAppend(text, td_is_two_state(td) ? "bit[]" : "reg[]");
        break;
    case TD_SC_ENUM: td_describe_c_enum(td, text, 0); break;
    case TD_SC_EVENT: dstrAppend(text, "SystemC Event(sc_event)"); break;
    default: td_sv_decl_text(text, td, nullptr, 0, 0); break;
    }
}

// ---------------------------------------------------------------------------------------
// Kind words, range texts, widths
// ---------------------------------------------------------------------------------------
const char* td_ref_kind_word(const type_desc* td)
{
    if (!td || (td->kind != TD_REF && td->kind != TD_IREF))
        return nullptr;
    if (td->sub_flags & 0x01)
        return "covergroup";
    if (td->sub_flags & 0x04) {
        // The item record is the class declaration symbol: its kind tells the item.
        const td_log_services* s = td_get_log_services();
        // The obj_kind callback is optional; without it, or without an item record, the kind stays
        // unknown.
        if (!td->high.p || !s->obj_kind)
            return nullptr;
        const int k = s->obj_kind(td->high.p);
        if (k == 65 || k == 70)
            return "coverpoint";
        if (k == 67 || k == 71)
            return "cross";
        return nullptr;
    }
    return td->kind == TD_IREF ? "interface class" : "class";
}

// All results are string literals: they need no buffer, stay valid for the whole run and must not
// be freed.
const char* td_object_kind_name(const type_desc* td)
{
    if (!td)
        return "<NULL>";
    const bool packed = td_flag(td, TDF_PACKED);
    const bool int_like = td_flag(td, TDF_INT_LIKE);
    const bool ranged = td_flag(td, TDF_PACKED_RANGE);
    switch (td->kind) {
    case TD_SCALAR: return "Int";
    case TD_STRING_LIT:
    case TD_STRING: return "String";
    case TD_ARRAY:
        if (td_flag(td, TDF_DYNAMIC))
            return "Dynamic Array";
        return packed ? "Packed Array" : "Fixed-size Array";
    case TD_RECORD:
        // The two-bit test has to come first, because a tagged union also has bit 0x01 set and
        // would otherwise be named a plain union. Bit 0x02 alone still counts as a struct.
        if ((td->sub_flags & 0x03) == 0x03)
            return packed ? "Packed Tagged Union" : "Unpacked Tagged Union";
        if (td->sub_flags & 0x01)
            return packed ? "Packed Union" : "Unpacked Union";
        return packed ? "Packed Struct" : "Unpacked Struct";
    case TD_VL_ENUM: return "Enum";
    case TD_BIT:
        if (int_like)
            return td->width == 8    ? "Byte"
                   : td->width == 16 ? "Shortint"
                   : td->width == 64 ? "Longint"
                                     : "Int";
        return ranged ? "Packed Array" : "Bit";
    case TD_FLOAT:
    case TD_REAL:
        if (td_flag(td, TDF_WREAL))
            return "Wreal";
        // On the real kinds TDF_INT_LIKE tells the short form from the ordinary one and says
        // nothing about integers.
        return td_flag(td, TDF_INT_LIKE) ? "Shortreal" : "Real";
    case TD_REG:
        if (td_flag(td, TDF_NET_DECLARED | TDF_PACKED) && !td_flag(td, TDF_CHAIN_END))
            return "Net";
        // Integer-like registers are split by shape: 32 bits with right bound 0 is Integer, any
        // other is Time.
        if (int_like)
            return td->width == 32 && td->right.i == 0 ? "Integer" : "Time";
        return ranged ? "Packed Array" : "Register";
    case TD_UNSIZED_VECTOR: return "Unsized Vector";
    case TD_NET: return "Net";
    case TD_CELL_NET: return "CellNet";
    case TD_VOID: return "Function";
    case TD_CHANDLE: return "Chandle";
    case TD_IREF: return "SVInterfaceClass";
    case TD_REF: {
        if (td->sub_flags & 0x01)
            return "SVCovergroup";
        // Without an item record the name is an empty string, not null. With one, a kind that
        // td_ref_kind_word cannot tell falls back to SVDataAccess.
        if (td->sub_flags & 0x04) {
            if (!td->high.p)
                return "";
            const char* w = td_ref_kind_word(td);
            if (w && std::strcmp(w, "coverpoint") == 0)
                return "SVCoverpoint";
            if (w && std::strcmp(w, "cross") == 0)
                return "SVCross";
            return "SVDataAccess";
        }
        // The built-in classes are recognised before the general answer, which would fit them as
        // well.
        if (td_is_mailbox_class(td))
            return "SVMailbox";
        if (td_refers_to_class(td, "process", 0))
            return "SVProcess";
        if (td_refers_to_class(td, "semaphore", 0))
            return "SVSemaphore";
        return "SVClass";
    }
    case TD_SV_ACCESS: return "SVDataAccess";
    case TD_VL_SPARSE_ARRAY: return "Sparse Memory";
    case TD_ASSOC: return "Associative Array";
    case TD_QUEUE: return "Queue";
    case TD_VINTERFACE: return "Virtual Interface";
    default: return "Variable";
    }
}

// Null means no type or a single bit; an empty string means a type without a range. The text lives
// in this routine's own static string until its next call.
const char* td_range_text(const type_desc* td)
{
    static dstr d;
    static bool ready = false;
    dstr* s = shared_dstr(d, ready);
    if (!td || td_is_bit(td))
        return nullptr;
    if (td->kind != TD_ARRAY && !td_flag(td, TDF_PACKED_RANGE))
        return dstrValue(s);
    const type_desc* t = td;
    // Collects one bracket pair per array level and stops at the first type that is neither array
    // nor string. That type adds its packed range last, so an array 3:0 of registers 7:0 gives
    // "[3:0][7:0]".
    for (; t && (t->kind == TD_ARRAY || t->kind == TD_STRING); t = t->u.elem)
        dstrAppendPrintf(s, "[%d:%d]", t->left.i, t->right.i);
    if (t && td_flag(t, TDF_PACKED_RANGE))
        dstrAppendPrintf(s, "[%d:%d]", t->left.i, t->right.i);
    return dstrValue(s);
}

// Same lifetime and null results as td_range_text, but a type for which no dimensions were written
// gives "0" instead of an empty string.
const char* td_sv_dims_text(const type_desc* td)
{
    static dstr d;
    static bool ready = false;
    dstr* s = shared_dstr(d, ready);
    if (!td || td_is_bit(td))
        return nullptr;
    if (td->kind == TD_ARRAY || td->kind == TD_STRING || td_flag(td, TDF_PACKED_RANGE))
        td_sv_dimensions(td, s, 0, 0);
    else if (td->kind == TD_RECORD)
        td_describe_record_dims(td, s);
    if (dstrLength(s) == 0)
        dstrAppend(s, "0");
    return dstrValue(s);
}

// The measure depends on the kind: a fixed 32 for the basic types, the stored width for registers
// and nets, and the longest name for enumerations. Containers build their figure recursively from
// their elements, and a null type counts 0.
int64_t td_text_width(const type_desc* td)
{
    if (!td)
        return 0;
    switch (td->kind) {
    case TD_SCALAR:
    case TD_INTEGER:
    case TD_PHYS:
    case TD_FLOAT:
    case TD_ACCESS:
    case TD_FILE:
    case TD_TIME:
    case TD_REAL: return 32;
    case TD_ARRAY: return td_range_count(td) * td_text_width(td->u.elem);
    case TD_ENUM: {
        if (td_is_std_ulogic(td) || td_is_bit(td))
            return 1;
        int64_t best = 0;
        // The counter is 64 bits wide so that the loop also ends when high is the largest 32-bit
        // value.
        for (int64_t i = td->low.i; td->u.literals && i <= td->high.i; ++i)
            if (td->u.literals[i])
                best = std::max<int64_t>(best, static_cast<int64_t>(std::strlen(td->u.literals[i])));
        return best;
    }
    case TD_REG:
    case TD_BIT:
    case TD_VOID:
    case TD_NET:
    case TD_CELL_NET: return td->width;
    case TD_MAPPED_ENUM: return 64;
    case TD_VL_ENUM: {
        int64_t best = 0;
        const auto* info = static_cast<const td_vl_enum_info*>(td->u.p);
        for (int i = 0; info && info->literals && info->literals[i].name; ++i)
            best = std::max<int64_t>(best, static_cast<int64_t>(std::strlen(info->literals[i].name)));
        return best;
    }
    case TD_VL_SPARSE_ARRAY: {
        const auto* pair = static_cast<const td_pair_rec*>(td->u.p);
        return td_range_count(td) * td_text_width(pair ? pair->elem : nullptr);
    }
    case TD_TR_STATE:
    case TD_SC_ENUM:
    // right.i is the number of pairs here, so zero or less means there is no table to search.
    case TD_SC_EVENT: return td->right.i > 0 ? longest_pair_name(td) : 0;
    default: break;
    }
    if (td_kind_is_record_like(td->kind)) {
        // Starts with 2 for the whole and adds 3 per member on top of its width. Members of width
        // 32 and 1 give 2 + 35 + 4 = 41.
        int64_t w = 2;
        for (uint32_t i = 0; td->u.members && i < td_member_count(td); ++i)
            w += td_text_width(td->u.members[i].type) + 3;
        return w;
    }
    return td->size;
}

// ---------------------------------------------------------------------------------------
// Dump and class words
// ---------------------------------------------------------------------------------------
void td_dump(const type_desc* td)
{
    std::fprintf(stderr, "{%s ", td_kind_name(td));
    if (td) {
        switch (td->kind) {
        case TD_SCALAR:
        case TD_INTEGER: std::fprintf(stderr, "%d %d", td->left.i, td->right.i); break;
        case TD_ARRAY:
            std::fprintf(stderr, "%d %d ", td->left.i, td->right.i);
            td_dump(td->u.elem);
            break;
        case TD_ENUM:
            std::fputc('{', stderr);
            for (int64_t i = 0; td->u.literals && i <= td->right.i; ++i)
                std::fprintf(stderr, "%s ", literal_at(td, i));
            std::fputc('}', stderr);
            break;
        case TD_PHYS:
            std::fprintf(stderr, "%d %d {", td->left.i, td->right.i);
            for (const auto* u = static_cast<const td_unit*>(td->u.p); u; u = u->next)
                std::fprintf(stderr, " %s %ld", u->name ? u->name : "", static_cast<long>(u->scale));
            std::fputs(" }", stderr);
            break;
        case TD_FLOAT:
        case TD_REAL: std::fprintf(stderr, "%g %g", td->left.d, td->right.d); break;
        case TD_TIME:
            // Prints each 64-bit time as a signed upper and an unsigned lower half: 5000000000
            // appears as {1 705032704}, being 1 * 4294967296 + 705032704.
            std::fprintf(stderr, "{%d %u} {%d %u} ", static_cast<int32_t>(td->left.i64 >> 32),
                         static_cast<uint32_t>(td->left.i64), static_cast<int32_t>(td->right.i64 >> 32),
                         static_cast<uint32_t>(td->right.i64));
            break;
        case TD_REG:
        case TD_NET:
        case TD_BIT:
        case TD_CELL_NET: std::fprintf(stderr, "%u %d %d ", td->width, td->left.i, td->right.i); break;
        case TD_MAPPED_ENUM: {
            const auto* map = static_cast<const td_map_table*>(td->u.p);
            auto lit = [&](int32_t i) { return map && map->base ? literal_at(map->base, i) : "?"; };
            std::fprintf(stderr, "Mapped Enum: #=%d; default=%s;\n{", map ? map->count : 0,
                         lit(map ? map->default_literal : -1));
            char v[24];
            int32_t i = 0;
            for (const td_map_node* n = map ? map->first : nullptr; n && i < map->count; n = n->next, ++i)
                std::fprintf(stderr, "{%s %s} ", int64_to_hex(static_cast<int64_t>(n->value), v, sizeof v),
                             lit(n->literal));
            std::fputs("}\n", stderr);
            break;
        }
        case TD_VL_SPARSE_ARRAY: {
            std::fprintf(stderr, "%d %d ", td->left.i, td->right.i);
            const auto* pair = static_cast<const td_pair_rec*>(td->u.p);
            td_dump(pair ? pair->elem : nullptr);
            break;
        }
        case TD_QUEUE:
            std::fputs("queue ", stderr);
            td_dump(td->u.elem);
            break;
        // The range counts bits at eight per character, so a literal of 40 bits is shown as 5.
        case TD_STRING_LIT: std::fprintf(stderr, "%ld", static_cast<long>(td_range_count(td) / 8)); break;
        default:
            if (td_kind_is_record_like(td->kind)) {
                std::fprintf(stderr, "%u ", td_owned_count(td));
                for (uint32_t i = 0; td->u.members && i < td_owned_count(td); ++i) {
                    std::fprintf(stderr, "%s ", td->u.members[i].name ? td->u.members[i].name : "");
                    td_dump(td->u.members[i].type);
                }
            }
            break;
        }
    }
    std::fputc('}', stderr);
}

// Appends a coarse class word instead of the full description; kinds without a word of their own
// end up as Simple.
void td_describe_class(const type_desc* td, dstr* text)
{
    if (!td)
        return (void)dstrAppend(text, "Simple");
    // Taken out ahead of the switch, because TD_INTEGER has no case there and a C integer would
    // otherwise read as Simple.
    if (td_is_c_type(td) && td->kind == TD_INTEGER)
        return td_describe_c_integer(td, text);
    switch (td->kind) {
    case TD_ARRAY:
        if (td_is_c_type(td) && (td->flags & 0x1000))
            return (void)dstrAppendPrintf(text, "SystemC custom debug(string length %ld)",
                                          static_cast<long>(td->size));
        if (td_flag(td, TDF_DYNAMIC))
            return (void)dstrAppend(text, "Dynamic");
        return (void)dstrAppendPrintf(text, "Array %d %s %d", td->left.i, td_dir_word(td->dir), td->right.i);
    case TD_ACCESS:
        dstrAppend(text, "Access");
        if (td->right.p)
            dstrAppendPrintf(text, " subtype(%s)", static_cast<const char*>(td->right.p));
        return;
    case TD_ASSOC: return (void)dstrAppend(text, "AssocArray");
    case TD_QUEUE:
    case TD_UNSIZED_VECTOR: return (void)dstrAppend(text, "Dynamic");
    case TD_STRING_LIT:
        return (void)dstrAppendPrintf(text, "String[%ld]", static_cast<long>(td_range_count(td) / 8));
    case TD_STRING: return (void)dstrAppend(text, "String");
    case TD_SC_EVENT: return (void)dstrAppend(text, "SystemC Event(sc_event)");
    case TD_SC_ENUM: return td_describe_c_enum(td, text, 0);
    case TD_REF:
    case TD_IREF: {
        const td_log_services* s = td_get_log_services();
        // The class is named by its path, written by the service callback. If the declaration
        // record or the callback is absent, nothing is appended.
        if (td->high.p && s->obj_get_path)
            s->obj_get_path(td->high.p, text);
        return;
    }
    default: break;
    }
    if (td_kind_is_record_like(td->kind))
        return (void)dstrAppend(text, "Record");
    dstrAppend(text, "Simple");
}

// Describes the element type in the same words; a null type is passed on as null and therefore
// reads as Simple.
void td_describe_element_class(const type_desc* td, dstr* text)
{
    td_describe_class(td ? td_element_type(td) : nullptr, text);
}

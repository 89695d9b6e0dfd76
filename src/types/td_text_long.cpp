// Long type descriptions and the nesting state shared by every type text.
#include "types/td_text.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/dstr.h"
#include "base/transcript.h"
#include "types/int64_text.h"
#include "types/time_text.h"

namespace {

// Builds the multi-line description of a type by walking its descriptors and appending to a dstr.
// td_describe_at indents a line, raises the level and picks a helper by kind; the helpers write
// headings and call it again for members, elements and designated types. This level is plain
// shared state, also reached through td_text_level and td_text_set_level, so two threads must not
// describe types at once, and a text starts flush left just when the level is 0 on entry.
// td_print_description runs the whole path into a static buffer and sends the result to the
// transcript.
int g_level = 0;  // nesting level of the long descriptions and declarations

// Raises the level for one scope and restores it, whatever path the scope leaves by.
struct LevelUp {
    int saved;
    // Keeps the old level instead of subtracting on exit, so the scope ends right even if code
    // inside it set the level directly.
    explicit LevelUp(int by = 1) : saved(g_level) { g_level += by; }
    ~LevelUp() { g_level = saved; }
    LevelUp(const LevelUp&) = delete;
    LevelUp& operator=(const LevelUp&) = delete;
};

const char* plural(int64_t n) { return n == 1 ? "" : "s"; }

// "#%d" below 10 and above 99, "#%02d" for counts 10 to 99.
std::string ordinal_line(const char* word, int64_t count, int64_t n, const char* name)
{
    char buf[64];
    // The padding follows the total and not the running number, so the quotes line up: a list of
    // 12 runs from #01 to #12.
    if (count >= 10 && count <= 99)
        std::snprintf(buf, sizeof buf, "%s #%02" PRId64 " \"", word, n);
    else
        std::snprintf(buf, sizeof buf, "%s #%" PRId64 " \"", word, n);
    std::string s = buf;
    s += name ? name : "";
    s += "\" =>\n";
    return s;
}

// Gives "?" for a missing table, a negative index or an empty entry. The upper end is not checked,
// so i must lie within the literal table.
const char* literal_at(const type_desc* td, int64_t i)
{
    if (!td->u.literals || i < 0)
        return "?";
    const char* l = td->u.literals[i];
    return l ? l : "?";
}

bool is_builtin_slot(const type_desc* td, int slot) { return td == td_builtin_slot(slot); }

// Appends items separated by ",", wrapping past column 60 one level deeper. `extra` is what
// each item adds to the column beyond its own text (the long form of Verilog enums counts
// the name plus 5, whatever the value's digits).
template <typename Item>
void wrapped_list(dstr* text, int64_t count, Item item)
{
    // Starts after the indentation and the bracket the caller has already written: level 1 gives
    // 3.
    int64_t column = int64_t{g_level} * 2 + 1;
    for (int64_t k = 0; k < count; ++k) {
        std::string s;
        int64_t add = 0;
        // The item reports its text and its column cost separately, so the cost may differ from
        // the length of the text.
        item(k, s, add);
        if (k > 0) {
            dstrAppendChar(text, ',');
            column += 1;
        }
        // Checked before the item is added, so a line can run past 60 by one item; at column 60 an
        // item still goes on the same line.
        if (column > 60) {
            dstrAppendChar(text, '\n');
            // Lasts for this block, so the new column is worked out with the raised level, while
            // the next wrap starts again from the old one and lands at the same depth.
            LevelUp next;
            td_text_indent(text);
            column = int64_t{g_level} * 2 + add;
        } else {
            column += add;
        }
        dstrAppend(text, s.c_str());
    }
}

void describe_record(const type_desc* td, dstr* text, int mode)
{
    const uint32_t n = td_member_count(td);
    const td_member* m = td->u.members;
    if (td_is_c_type(td)) {
        // Both bits of a mask must be set, and base class is tested first: flags 0x380 satisfy
        // both masks and print as "Base class".
        const char* head = (td->flags & 0x300) == 0x300   ? "Base class"
                           : (td->flags & 0x180) == 0x180 ? "Union"
                                                          : "Class/Structure";
        dstrAppendPrintf(text, "%s [%u member%s]\n", head, n, plural(n));
        for (uint32_t i = 0; m && i < n; ++i) {
            td_text_indent(text);
            dstrAppend(text, ordinal_line("Member", n, i + 1, m[i].name).c_str());
            // The member's type goes one level below its heading, and the level drops back before
            // the next member.
            LevelUp deeper;
            td_describe_at(m[i].type, text, mode);
        }
        return;
    }
    // Class records leave here before members are counted, since td_sv_decl_text writes the whole
    // text. The name hook may be unset; the declaration then gets a null name.
    if (td->high.p) {  // a class record: the class declaration symbol is in `high`
        const td_log_services* s = td_get_log_services();
        const char* name = s->obj_name ? s->obj_name(td->high.p) : nullptr;
        td_sv_decl_text(text, td, name, 0, 0);
        return;
    }
    // Visible members are counted in a pass of their own, because the heading needs the total and
    // ordinal_line picks its padding from it.
    int64_t count = 0;
    for (uint32_t i = 0; m && i < n; ++i)
        if (td_member_is_visible(&m[i]))
            ++count;
    const char* word = "Element";
    // 0x04 means a protected type just while both 0x30 bits are clear; otherwise the record falls
    // through to the forms below.
    if ((td->sub_flags & 0x04) && !(td->sub_flags & 0x30)) {
        dstrAppendPrintf(text, "Protected Type [%" PRId64 " object%s]\n", count, plural(count));
        word = "Object";
    } else if (td->sub_flags & 0x08) {
        const char* c = td_record_fully_unconstrained(td) ? "unconstrained"
                        : td_record_fully_constrained(td) ? "fully constrained"
                                                          : "partially constrained";
        dstrAppendPrintf(text, "Record [%" PRId64 " element%s] (%s)\n", count, plural(count), c);
    } else {
        dstrAppendPrintf(text, "%s [%" PRId64 " element%s]\n", td_is_union(td) ? "Union" : "Record", count,
                         plural(count));
    }
    int64_t k = 0;
    for (uint32_t i = 0; m && i < n; ++i) {
        if (!td_member_is_visible(&m[i]))
            continue;
        td_text_indent(text);
        // k advances for visible members only, so hidden ones leave no gap: with the second of
        // three hidden, the lines read #1 and #2.
        dstrAppend(text, ordinal_line(word, count, ++k, m[i].name).c_str());
        LevelUp deeper;
        td_describe_at(m[i].type, text, mode);
    }
}

void describe_enum(const type_desc* td, dstr* text)
{
    // Built-in types are known by their slot address and print a fixed line; a user enum with the
    // same literals still gets its full list.
    if (is_builtin_slot(td, 0) || is_builtin_slot(td, 1))
        return (void)dstrAppend(text, "VHDL standard type BOOLEAN\n");
    if (is_builtin_slot(td, 4))
        return (void)dstrAppend(text, "VHDL standard type BIT\n");
    if (is_builtin_slot(td, 2) || is_builtin_slot(td, 3))
        return (void)dstrAppend(text, "VHDL standard type CHARACTER\n");
    if (is_builtin_slot(td, 9))
        return (void)dstrAppend(text, "VHDL standard type STD_ULOGIC\n");
    if (is_builtin_slot(td, 10))
        return (void)dstrAppend(text, "VHDL standard subtype STD_LOGIC\n");
    dstrAppendPrintf(text, "Enumeration type (%s %s %s)", literal_at(td, td->left.i), td_dir_word(td->dir),
                     literal_at(td, td->right.i));
    // Stops before the count, which would come out as 0 or less for an empty range.
    if (td->high.i < td->low.i)
        return (void)dstrAppend(text, " (null range)\n");
    const int64_t count = int64_t{td->high.i} - td->low.i + 1;
    dstrAppendPrintf(text, " [%" PRId64 " enumeration literals]\n", count);
    td_text_indent(text);
    dstrAppendChar(text, '(');
    // Literals are listed from left to right in declared order. For 3 downto 0 the step is -1, so
    // k = 0, 1, 2, 3 picks literals 3, 2, 1, 0.
    const int step = td->dir == 1 ? 1 : -1;
    wrapped_list(text, count, [&](int64_t k, std::string& s, int64_t& add) {
        s = literal_at(td, td->left.i + step * k);
        add = static_cast<int64_t>(s.size());
    });
    dstrAppend(text, ")\n");
}

void describe_vl_enum(const type_desc* td, dstr* text)
{
    dstrAppendPrintf(text, "Verilog enum: (%d %s %d)", td->left.i, td_dir_word(td->dir), td->right.i);
    const auto* info = static_cast<const td_vl_enum_info*>(td->u.p);
    int64_t count = 0;
    // The table has no stored length here: it ends at the first entry whose name is null or empty,
    // so that end mark must be present.
    if (info && info->literals)
        while (info->literals[count].name && info->literals[count].name[0])
            ++count;
    dstrAppendPrintf(text, " [%" PRId64 " enumeration values]\n", count);
    td_text_indent(text);
    dstrAppendChar(text, '(');
    wrapped_list(text, count, [&](int64_t k, std::string& s, int64_t& add) {
        const td_vl_literal& l = info->literals[k];
        int32_t v = 0;
        // A literal without a value prints as 0. The copy takes the first four bytes and needs no
        // alignment; value must point to at least that many.
        if (l.value)
            std::memcpy(&v, l.value, sizeof v);
        char buf[32];
        std::snprintf(buf, sizeof buf, "=%d", v);
        s = std::string(l.name) + buf;
        // For RED=0 this counts 3 + 5 = 8 columns although the text has 5, so lines wrap a little
        // earlier than their real width asks for.
        add = static_cast<int64_t>(std::strlen(l.name)) + 5;
    });
    dstrAppend(text, ")\n");
}

void describe_mapped_enum(const type_desc* td, dstr* text)
{
    const auto* map = static_cast<const td_map_table*>(td->u.p);
    if (!map)
        return (void)dstrAppend(text, "Mapped Enum: #mappings=0; default=?; table:\n");
    // A missing base enum, a missing table or a negative index all come out as "?", so a map
    // without a default literal can still be printed.
    auto lit = [&](int32_t i) -> const char* {
        return map->base && map->base->u.literals && i >= 0 ? literal_at(map->base, i) : "?";
    };
    dstrAppendPrintf(text, "Mapped Enum: #mappings=%d; default=%s; table:\n", map->count,
                     lit(map->default_literal));
    char v[24], k[24];
    int32_t i = 0;
    // Both limits matter: the walk ends at the end of the chain or after count entries, whichever
    // comes first.
    for (const td_map_node* n = map->first; n && i < map->count; n = n->next, ++i) {
        // An all-ones value marks the default entry and is tested before the mask, so its mask
        // plays no part. An all-ones mask then means an exact match, printed without the mask.
        if (n->value == ~uint64_t{0}) {
            dstrAppendPrintf(text, "default --> %s\n", lit(n->literal));
        } else if (n->mask == ~uint64_t{0}) {
            dstrAppendPrintf(text, "%s --> %s\n", int64_to_hex(static_cast<int64_t>(n->value), v, sizeof v),
                             lit(n->literal));
        } else {
            dstrAppendPrintf(text, "%s mask %s --> %s ",
                             int64_to_hex(static_cast<int64_t>(n->value), v, sizeof v),
                             int64_to_hex(static_cast<int64_t>(~n->mask), k, sizeof k), lit(n->literal));
        }
    }
}

void describe_access(const type_desc* td, dstr* text, int mode)
{
    if (td_is_c_type(td))
        return (void)dstrAppend(text, "SystemC pointer type\n");
    dstrAppend(text, "Access type");
    // For an access type right.p holds the type's name, not a bound.
    if (td->right.p)
        dstrAppendPrintf(text, " %s", static_cast<const char*>(td->right.p));
    else
        dstrAppend(text, " <NO NAME>");
    const type_desc* d = td->u.elem;
    if (!d)
        return (void)dstrAppendChar(text, '\n');
    if (d->kind == TD_ARRAY) {
        // Bit 0x04 of the designated array asks for the finer three-way wording; without it the
        // array's direction alone decides, 0 meaning unconstrained.
        if (d->sub_flags & 0x04)
            dstrAppend(text, td_is_fully_constrained(d)     ? " (to fully constrained array)"
                             : td_is_fully_unconstrained(d) ? " (to unconstrained array)"
                                                            : " (to partially constrained array)");
        else
            dstrAppend(text, d->dir ? " (to constrained array)" : " (to unconstrained array)");
    } else if (d->kind == TD_RECORD && (d->sub_flags & 0x08)) {
        dstrAppend(text, td_record_fully_unconstrained(d) ? " (to unconstrained record)"
                         : td_record_fully_constrained(d) ? " (to fully constrained record)"
                                                          : " (to partially constrained record)");
    }
    dstrAppendChar(text, '\n');
    // td_describe_at has already raised the level, so an outermost access type stands at 1 and
    // goes on, while one met further down stands at 2 or more and stops. This ends the walk for a
    // record that holds an access to its own type.
    if (g_level > 1)
        return;
    // With a range of its own the access type is printed as an array. td_describe_array does not
    // indent its first line, hence the call before it.
    if (td->dir) {
        LevelUp deeper;
        td_text_indent(text);
        td_describe_array(td, text, 1, 0, mode);
    } else if (d != td) {  // an access type that designates itself stops here
        LevelUp deeper;
        td_describe_at(d, text, mode);
    }
}

void describe_tr_aggregate(const type_desc* td, dstr* text, int mode)
{
    const uint32_t n = td_member_count(td);
    const td_member* m = td->u.members;
    // Counted beforehand because the totals appear in the heading and also set the padding of the
    // numbers. Members without a type are left out.
    int64_t a = 0, s = 0;
    for (uint32_t i = 0; m && i < n; ++i) {
        const type_desc* t = m[i].type;
        if (!t)
            continue;
        if (t->kind == TD_TR_ATTR)
            ++a;
        if (t->kind == TD_TR_FIBER)
            ++s;
    }
    if (td->kind == TD_TR_STREAM)
        dstrAppendPrintf(text, "Stream [%u sub-stream%s]\n", n, n < 2 ? "" : "s");
    else if (td->kind == TD_TR_STREAM_ARRAY)
        dstrAppendPrintf(text, "Array [%u]\n", n);
    else
        dstrAppendPrintf(text, "%s [%" PRId64 " attribute%s, %" PRId64 " sub-stream%s]\n", "Sub-stream", a,
                         plural(a), s, plural(s));
    int64_t k = 0;
    for (uint32_t i = 0; m && i < n; ++i) {
        const type_desc* t = m[i].type;
        // -1 stands for a member without a type: it gets no heading, and td_describe_at prints it
        // as "Event".
        const int kind = t ? t->kind : -1;
        // Skipped before k moves on, so these members take no number.
        if (kind == TD_TR_ATTR_PRV)
            continue;
        if (kind == TD_TR_ATTR) {
            td_text_indent(text);
            dstrAppend(text, ordinal_line("Attribute", a, k + 1, m[i].name).c_str());
        } else if (kind == TD_TR_FIBER) {
            td_text_indent(text);
            dstrAppend(text, ordinal_line("Sub-stream", s, k + 1, m[i].name).c_str());
        } else if (kind == TD_TR_STREAM || kind == TD_TR_STREAM_ARRAY) {
            td_text_indent(text);
            dstrAppendPrintf(text, "element \"%s\" \n", m[i].name ? m[i].name : "");
        }
        LevelUp deeper;
        td_describe_at(t, text, mode);
        ++k;
    }
}

void describe_reg(const type_desc* td, dstr* text, int mode)
{
    const bool ranged = td_flag(td, TDF_PACKED_RANGE);
    // Mode 25 wins over the flags and is handed down through records and arrays, so a register
    // nested in them prints as a net too, even when signed.
    const bool net =
        (td_flag(td, TDF_NET_DECLARED | TDF_PACKED) && !td_flag(td, TDF_CHAIN_END)) || mode == 25;
    if (net) {
        if (ranged)
            return (void)dstrAppendPrintf(text, "Net [%d:%d]\n", td->left.i, td->right.i);
        return (void)dstrAppend(text, "Net\n");
    }
    if (!td_flag(td, TDF_SIGNED)) {
        if (ranged)
            return (void)dstrAppendPrintf(text, "Register [%d:%d]\n", td->left.i, td->right.i);
        return (void)dstrAppend(text, "Register\n");
    }
    // Tested before the range, so a signed [31:0] reads "Integer" and not "Signed Register
    // [31:0]".
    if (td->width == 32 && td->right.i == 0)
        return (void)dstrAppend(text, "Integer\n");
    if (ranged)
        return (void)dstrAppendPrintf(text, "Signed Register [%d:%d]\n", td->left.i, td->right.i);
    dstrAppend(text, "Signed Register\n");
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Shared state
// ---------------------------------------------------------------------------------------
const char* td_dir_word(int dir) { return dir == 1 ? "to" : dir == -1 ? "downto" : "<UNCONSTRAINED>"; }

void td_text_indent(dstr* text)
{
    for (int i = 0; i < g_level; ++i)
        dstrAppend(text, "  ");
}

int td_text_level() { return g_level; }
void td_text_set_level(int level) { g_level = level; }

// ---------------------------------------------------------------------------------------
// Long descriptions
// ---------------------------------------------------------------------------------------
void td_describe(const type_desc* td, dstr* text) { td_describe_at(td, text, 0); }

// mode is passed on unchanged to nested types. td may be null, which prints as an event, so
// callers need not check members or elements first.
void td_describe_at(const type_desc* td, dstr* text, int mode)
{
    if (!td) {
        td_text_indent(text);
        dstrAppend(text, "Event\n");
        return;
    }
    // Handled before the indentation and the raised level, since the nested call does both itself;
    // doing them here too would indent twice. The value type is the second member, hence the check
    // for at least two.
    if (td->kind == TD_TR_ATTR) {  // described at its own level, as its value type
        const td_member* m = td->u.members;
        if (m && td_owned_count(td) >= 2)
            td_describe_at(m[1].type, text, mode);
        return;
    }
    // Indents first and raises afterwards. For a record at level 0 the heading stands flush left,
    // its "Element #1" lines are written at level 1 with two blanks, and the element's type at
    // level 2 with four.
    td_text_indent(text);
    LevelUp level;
    char a[TIME_TEXT_SIZE], b[TIME_TEXT_SIZE];
    switch (td->kind) {
    case TD_SCALAR:
        // The slot is tested first because the built-in type would otherwise print as a range like
        // any other scalar.
        if (td == td_builtin_slot(5)) {
            dstrAppend(text, "VHDL standard type INTEGER\n");
            break;
        }
        dstrAppendPrintf(text, "VHDL Integer type (%d %s %d)", td->left.i, td_dir_word(td->dir), td->right.i);
        if (td->high.i < td->low.i)
            dstrAppend(text, " (null range)");
        dstrAppendChar(text, '\n');
        break;
    case TD_ARRAY:
    case TD_VL_SPARSE_ARRAY:
    case TD_QUEUE: td_describe_array(td, text, 1, 0, mode); break;
    case TD_RECORD: describe_record(td, text, mode); break;
    case TD_ENUM: describe_enum(td, text); break;
    case TD_INTEGER:
        if (td_is_c_type(td))
            td_describe_c_integer(td, text);
        else
            dstrAppend(text, "Integer\n");
        break;
    case TD_PHYS: {
        const auto* unit = static_cast<const td_unit*>(td->u.p);
        const char* name = unit && unit->name ? unit->name : "";
        dstrAppendPrintf(text, "Physical type (%d %s %s %d %s)", td->left.i, name, td_dir_word(td->dir),
                         td->right.i, name);
        if (td->high.i < td->low.i)
            dstrAppend(text, " (null range)");
        dstrAppendChar(text, '\n');
        break;
    }
    case TD_FLOAT:
    case TD_REAL:
        // The wreal flag is looked at first, then C types by their size, then the built-in REAL;
        // what remains prints its bounds.
        if (td_flag(td, TDF_WREAL)) {
            dstrAppend(text, "Wreal\n");
        } else if (td_is_c_type(td)) {
            if (td->size == 4)
                dstrAppend(text, "float\n");
            else if (td->size == 8)
                dstrAppend(text, "double\n");
            else if (td->size == 16)
                dstrAppend(text, "long double\n");
        } else if (td == td_builtin_slot(6)) {
            dstrAppend(text, "VHDL standard type REAL\n");
        } else {
            dstrAppendPrintf(text, "Floating point type (%g %s %g)", td->left.d, td_dir_word(td->dir),
                             td->right.d);
            // Compares the double bounds directly, by direction: 1.0 to 0.0 is empty, and so is
            // 0.0 downto 1.0.
            if ((td->dir == 1 && td->right.d < td->left.d) || (td->dir != 1 && td->left.d < td->right.d))
                dstrAppend(text, " (null range)");
            dstrAppendChar(text, '\n');
        }
        break;
    case TD_ACCESS: describe_access(td, text, mode); break;
    case TD_FILE: {
        dstrAppend(text, "File of\n");
        LevelUp deeper;
        td_describe_at(td->u.elem, text, mode);
        break;
    }
    case TD_TIME:
        // Two buffers are needed because both bounds are formatted before the one print call uses
        // them.
        dstrAppendPrintf(text, "TIME (%s %s %s)", time_format_default(td->left.i64, 0, a, sizeof a),
                         td_dir_word(td->dir), time_format_default(td->right.i64, 0, b, sizeof b));
        // Time bounds are 64 bits wide, so the i64 fields are compared here and not the i fields
        // used for integers.
        if (td->high.i64 < td->low.i64)
            dstrAppend(text, " (null range)");
        dstrAppendChar(text, '\n');
        break;
    case TD_REG: describe_reg(td, text, mode); break;
    case TD_NET:
        if (td_flag(td, TDF_PACKED_RANGE))
            dstrAppendPrintf(text, "Net [%d:%d]\n", td->left.i, td->right.i);
        else
            dstrAppend(text, "Net\n");
        break;
    case TD_BIT:
        // Without the int-like flag the range is printed. With it the width picks the word, and
        // any width other than 8, 16 or 64 reads "int".
        if (!td_flag(td, TDF_INT_LIKE))
            dstrAppendPrintf(text, "bit [%d:%d]\n", td->left.i, td->right.i);
        else if (td->width == 8)
            dstrAppend(text, "byte\n");
        else if (td->width == 16)
            dstrAppend(text, "shortint\n");
        else if (td->width == 64)
            dstrAppend(text, "long\n");
        else
            dstrAppend(text, "int\n");
        break;
    case TD_MAPPED_ENUM: describe_mapped_enum(td, text); break;
    case TD_VL_ENUM: describe_vl_enum(td, text); break;
    case TD_EVENT: dstrAppend(text, "Event\n"); break;
    case TD_TR_STATE: break;
    case TD_TR_FIBER:
    case TD_TR_STREAM:
    case TD_TR_STREAM_ARRAY: describe_tr_aggregate(td, text, mode); break;
    case TD_STRING_LIT:
    case TD_STRING: td_verilog_decl_text(text, td); break;
    case TD_PAIR: dstrAppend(text, "TD_PAIR\n"); break;
    case TD_UNSIZED_VECTOR:
        dstrAppend(text, "Dynamic ");
        if (td_flag(td, TDF_SIGNED))
            dstrAppend(text, "Signed ");
        dstrAppend(text, td_is_two_state(td) ? "bit" : "reg");
        dstrAppend(text, "[]");
        break;
    case TD_SC_ENUM: td_describe_c_enum(td, text, 1); break;
    case TD_C_STRING: dstrAppend(text, "C/C++ string.\n"); break;
    case TD_SC_EVENT: td_describe_sc_event(td, text, 1); break;
    // Kinds without a case here get their declaration text, with no class name and from the first
    // member on.
    default: td_sv_class_decl_text(text, td, nullptr, 0, 0); break;
    }
}

void td_print_description(const type_desc* td)
{
    // A dstr points into its own inline store, so it is set up in place, never copied.
    static dstr shared;
    static bool ready = false;
    // Set up once, on the first call; the buffer then lives as long as the program. Being shared,
    // it must not be used by two calls at the same time.
    if (!ready) {
        dstrInit(&shared);
        dstrIncreaseSpace2x(&shared, 2048);
        ready = true;
    }
    td_describe(td, &shared);
    // The text goes in as an argument and not as the format, so a percent sign in a type or member
    // name is printed as it is.
    msgTranscriptPrintf("%s\n", dstrValue(&shared));
    // Emptied after printing, because td_describe appends and the next call would otherwise repeat
    // this text.
    dstrClear(&shared);
}

// SystemVerilog keyword and declaration texts of types, structs, unions and classes.
#include "types/td_text.h"

#include <cstdio>
#include <cstring>

#include "base/dstr.h"

namespace {

// Turns type descriptors into SystemVerilog-like text, appended to a string the caller owns. decl
// picks by kind: leaf kinds go to td_verilog_decl_text, records to record_body and references to
// class_decl. Bodies come back to decl for their members' types, so nested types expand by
// recursion. The with_methods flag, set by the two public entry points, travels down that
// recursion and changes how classes are written. The indentation level lives outside the string;
// code that changes it must put it back before returning.
const td_log_services* svc() { return td_get_log_services(); }

// Gives null both for a null symbol and when the obj_name service is not installed, so callers
// have to test the result.
const char* symbol_name(td_symbol* s) { return s && svc()->obj_name ? svc()->obj_name(s) : nullptr; }

void symbol_path(td_symbol* s, dstr* text)
{
    if (s && svc()->obj_get_path)
        svc()->obj_get_path(s, text);
}

bool member_shown(const td_member& m) { return td_member_is_visible(&m); }

void decl(dstr* text, const type_desc* td, const char* class_name, uint32_t first, int depth,
          bool with_methods);

// Members of a struct, union or class body: statics first, then the ordinary ones.
void record_body(dstr* text, const type_desc* td, const char* class_name, uint32_t first, int depth,
                 bool with_methods)
{
    const bool is_union = td->sub_flags & 0x01;
    const bool packed = td_flag(td, TDF_PACKED);
    // A class body gets no opening line, because class_decl has already written its header. A
    // union gets one even with a class name, and the closing brace below follows the same rule.
    if (is_union)
        dstrAppend(text, packed ? "packed union {\n" : "union {\n");
    else if (!class_name)
        dstrAppend(text, packed ? "packed struct {\n" : "struct {\n");
    const int saved = td_text_level();
    td_text_set_level(saved + 1);
    // Indexes from n up to owned are the statics, and those below n are ordinary members. With n =
    // 3 and owned = 5, members 3 and 4 come out first, marked static, followed by first to 2.
    const uint32_t n = td_member_count(td), owned = td_owned_count(td);
    auto write = [&](uint32_t i, bool is_static) {
        const td_member& m = td->u.members[i];
        if (!member_shown(m))
            return;
        td_text_indent(text);
        if (is_static)
            dstrAppend(text, "static ");
        // The null class name makes a nested struct print its own braces. The raised depth makes a
        // class handle print as a bare path instead of a full declaration.
        decl(text, m.type, nullptr, 0, depth + 1, with_methods);
        dstrAppendPrintf(text, " %s;\n", m.name);
    };
    if (td->u.members) {
        for (uint32_t i = n; i < owned; ++i)
            write(i, true);
        for (uint32_t i = first; i < n; ++i)
            write(i, false);
    }
    // The level goes back before the brace is written, so the brace lines up with the enclosing
    // text. It ends in a space, not a newline, because the caller may put a member name after it.
    td_text_set_level(saved);
    if (is_union || !class_name) {
        td_text_indent(text);
        dstrAppend(text, "} ");
    }
}

void class_decl(dstr* text, const type_desc* td, int depth, bool with_methods)
{
    // This comes before the depth test, so with methods on, such a reference yields its kind word
    // alone, or nothing, at any depth. Without methods it goes on to the full form below.
    if (with_methods && (td->sub_flags & 0x05)) {
        if (const char* w = td_ref_kind_word(td))
            dstrAppend(text, w);
        return;
    }
    const type_desc* rec = td->u.rec_td;
    // The reference's own symbol wins; the record's symbol is the fallback. When neither gives a
    // name, nothing at all is written.
    td_symbol* decl_sym = td->high.p ? td->high.p : rec ? rec->high.p : nullptr;
    const char* name = symbol_name(decl_sym);
    if (!decl_sym || !name)
        return;
    // Only the outermost class is expanded. Without this stop, a class holding a handle to itself
    // would recurse without end.
    if (depth > 0) {
        symbol_path(decl_sym, text);
        dstrAppendChar(text, ' ');
        return;
    }
    const char* word = td_ref_kind_word(td);
    dstrAppendPrintf(text, "%s ", word ? word : "class");
    symbol_path(svc()->obj_parent ? svc()->obj_parent(decl_sym) : nullptr, text);
    dstrAppendPrintf(text, "::%s", name);
    // The record's low.p leads to the base class's record, whose high.p is that class's symbol.
    // Without that symbol the extends clause is dropped.
    const type_desc* base = rec ? static_cast<const type_desc*>(rec->low.p) : nullptr;
    if (base && base->high.p) {
        td_symbol* bs = base->high.p;
        dstrAppend(text, " extends ");
        symbol_path(svc()->obj_parent ? svc()->obj_parent(bs) : nullptr, text);
        dstrAppendPrintf(text, "::%s", symbol_name(bs) ? symbol_name(bs) : "");
    }
    dstrAppendChar(text, '\n');
    if (!rec) {
        if (!with_methods)
            dstrAppend(text, "endclass\n");
        return;
    }
    // Inherited members sit at the front of the record, so the base's member count is where this
    // class's own begin: with 4 base members, the body starts at index 4. Statics are not affected
    // by this start.
    const uint32_t first = base && td_kind_is_record_like(base->kind) ? td_member_count(base) : 0;
    const int saved = td_text_level();
    // record_body adds one level, so lowering it first puts members at the entry level. Entered at
    // level 2, members and methods print at 2 and endclass at 1.
    if (with_methods)
        td_text_set_level(saved - 1);
    record_body(text, rec, name, first, 1, with_methods);
    td_text_set_level(saved);
    if (!with_methods) {
        dstrAppend(text, "endclass\n");
        return;
    }
    const td_log_services* s = svc();
    if (s->obj_first_child && s->obj_next_sibling) {
        for (td_symbol* c = s->obj_first_child(decl_sym); c; c = s->obj_next_sibling(c)) {
            const char* cn = symbol_name(c);
            if (!td_name_is_visible(cn))
                continue;
            // Without the obj_kind service k stays 0, which matches neither pair below, so no
            // methods are listed.
            const int k = s->obj_kind ? s->obj_kind(c) : 0;
            const char* what = (k == 504 || k == 2105)   ? "task "
                               : (k == 506 || k == 2104) ? "function "
                                                         : nullptr;
            if (!what)
                continue;
            td_text_indent(text);
            if (s->obj_flags && (s->obj_flags(c) & 0x20000))
                dstrAppend(text, "static ");
            dstrAppendPrintf(text, "%s%s;\n", what, cn);
        }
    }
    td_text_set_level(saved - 1);
    td_text_indent(text);
    dstrAppend(text, "endclass\n");
    td_text_set_level(saved);
}

void decl(dstr* text, const type_desc* td, const char* class_name, uint32_t first, int depth,
          bool with_methods)
{
    if (!td)
        return;
    switch (td->kind) {
    case TD_SCALAR:
    case TD_FLOAT:
    case TD_REG:
    case TD_NET:
    case TD_BIT:
    case TD_REAL:
    case TD_CELL_NET:
    case TD_VL_ENUM:
    case TD_EVENT:
    case TD_VOID:
    case TD_ASSOC:
    case TD_CHANDLE:
    case TD_VL_SPARSE_ARRAY:
    case TD_QUEUE:
    case TD_VINTERFACE:
    case TD_SV_ACCESS:
    case TD_UNSET_TYPE:
    case TD_STRING_LIT:
    case TD_STRING:
    case TD_UNSIZED_VECTOR: td_verilog_decl_text(text, td); return;
    case TD_ARRAY:
        if (td_flag(td, TDF_DYNAMIC))
            return (void)dstrAppend(text, "dynamic array");
        // The element is written before this level's range, so the outermost range ends up last:
        // [0:3] of [0:7] of a one-bit TD_REG gives "logic [0:7] [0:3]".
        decl(text, td->u.elem, nullptr, 0, depth + 1, with_methods);
        dstrAppendPrintf(text, " [%d:%d]", td->left.i, td->right.i);
        return;
    case TD_RECORD: record_body(text, td, class_name, first, depth, with_methods); return;
    case TD_REF:
    case TD_IREF: class_decl(text, td, depth, with_methods); return;
    default: return;
    }
}

}  // namespace

void td_verilog_decl_text(dstr* text, const type_desc* td)
{
    // Unlike decl, this gives a record as a keyword without its members, and references as no text
    // at all.
    if (!td)
        return;
    auto range = [&] { dstrAppendPrintf(text, "[%d:%d]", td->left.i, td->right.i); };
    switch (td->kind) {
    case TD_SCALAR:
    case TD_VOID:
    case TD_REF:
    case TD_SV_ACCESS:
    case TD_UNSET_TYPE:
    case TD_IREF: return;
    case TD_ARRAY:
        if (td_flag(td, TDF_DYNAMIC))
            return td_describe_array(td, text, 0, 1, 0);
        td_verilog_decl_text(text, td->u.elem);
        dstrAppendPrintf(text, " [%d:%d]", td->left.i, td->right.i);
        return;
    case TD_RECORD:
        if (td_flag(td, TDF_SV_AGGREGATE))
            dstrAppend(text, (td->sub_flags & 0x01) ? "union" : "struct");
        else
            dstrAppend(text, "record");
        return;
    case TD_FLOAT:
    case TD_REAL: dstrAppend(text, td_flag(td, TDF_INT_LIKE) ? "shortreal" : "real"); return;
    case TD_REG:
        // The integer-like test must stay first, since the later branches would print such a type
        // as a vector. Width 32 with right bound 0 is "integer"; any other integer-like register
        // is "time".
        if (td_flag(td, TDF_INT_LIKE))
            dstrAppend(text, td->width == 32 && td->right.i == 0 ? "integer" : "time");
        else if (td_flag(td, TDF_NET_DECLARED | TDF_PACKED) && !td_flag(td, TDF_CHAIN_END))
            dstrAppend(text, "wire");
        else if (td_flag(td, TDF_PACKED_RANGE))
            dstrAppend(text, "packed logic"), range();
        else {
            dstrAppend(text, "logic");
            // Equal bounds mean a single bit, so the range is left out; the packed form above
            // prints it regardless.
            if (td->left.i != td->right.i)
                range();
        }
        return;
    case TD_NET:
    case TD_CELL_NET: dstrAppend(text, "wire"); return;
    case TD_BIT:
        if (td_flag(td, TDF_INT_LIKE))
            dstrAppend(text, td->width == 8    ? "byte"
                             : td->width == 16 ? "shortint"
                             : td->width == 64 ? "long"
                                               : "int");
        else if (td_flag(td, TDF_PACKED_RANGE))
            dstrAppend(text, "packed bit"), range();
        else {
            dstrAppend(text, "bit");
            if (td->left.i != td->right.i)
                range();
        }
        return;
    case TD_VL_ENUM: dstrAppend(text, "enum"); return;
    case TD_EVENT: dstrAppend(text, "event"); return;
    case TD_ASSOC: dstrAppend(text, "associative array"); return;
    case TD_CHANDLE: dstrAppend(text, "chandle"); return;
    case TD_VL_SPARSE_ARRAY: dstrAppend(text, "sparse memory"); return;
    case TD_QUEUE: dstrAppend(text, "queue"); return;
    case TD_VINTERFACE: dstrAppend(text, "virtual interface"); return;
    case TD_STRING_LIT:
        // The range counts bits, eight to a character, so a range of 40 gives string[5].
        dstrAppendPrintf(text, "string[%ld]", static_cast<long>(td_range_count(td) / 8));
        return;
    case TD_STRING: dstrAppend(text, "string"); return;
    case TD_UNSIZED_VECTOR: dstrAppend(text, "unsized vector"); return;
    default: dstrAppend(text, "** unknown type **"); return;
    }
}

void td_sv_decl_text(dstr* text, const type_desc* td, const char* class_name, uint32_t first_member,
                     int depth)
{
    // Without methods, a class ends in an unindented "endclass" and its tasks and functions are
    // not listed.
    decl(text, td, class_name, first_member, depth, false);
}

void td_sv_class_decl_text(dstr* text, const type_desc* td, const char* class_name, uint32_t first_member,
                           int depth)
{
    decl(text, td, class_name, first_member, depth, true);
}

int td_dump_packed_predicates(const type_desc* td)
{
    const int scalared = VL_IS_SCALARED_NET(td) ? 1 : 0;
    const int range = VL_IS_PACKED_RANGE(td) ? 1 : 0;
    const int vreg = VL_IS_PACKED_VREG(td) ? 1 : 0;
    const int conv = VL_IS_CONV_UNPACKED(td) ? 1 : 0;
    std::fprintf(stderr, "(VL_IS_SCALARED_NET(td)=%d && \\\n", scalared);
    std::fprintf(stderr, "VL_IS_PACKED_RANGE(td)=%d && \\\n", range);
    std::fprintf(stderr, "VL_IS_PACKED_RANGE(td)=\n");
    std::fprintf(stderr, "  (VL_IS_PACKED_VREG(td)=%d || VL_IS_CONV_UNPACKED(td)=%d)=%d\n", vreg, conv,
                 vreg || conv);
    // Only the first two predicates decide the result; vreg and conv are printed to explain the
    // range value.
    return scalared && range;
}

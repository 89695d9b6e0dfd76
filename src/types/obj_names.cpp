// Names of array elements and slices of logged objects.
#include "types/obj_names.h"

#include <cstring>

#include "base/dstr.h"
#include "types/type_desc.h"

namespace {

// Builds the text of indices, ranges and escaped slice names in either VHDL or Verilog form. The
// language, type and path of a symbol come from the log services, whose function pointers are
// tested before each use; an absent service reads as "not Verilog", no type or no path. The public
// functions share append_range, td_format_indices and td_name_sanitize, which only append, so
// callers that want a fresh string reset it first.
const td_log_services* svc() { return td_get_log_services(); }

bool is_verilog(td_symbol* s) { return s && svc()->obj_is_verilog && svc()->obj_is_verilog(s); }

const type_desc* type_of(td_symbol* s)
{
    return s && svc()->obj_get_type_desc ? svc()->obj_get_type_desc(s) : nullptr;
}

void path_of(td_symbol* s, dstr* text)
{
    if (s && svc()->obj_path_checked)
        svc()->obj_path_checked(s, text, 0);
}

// An explicit direction wins over the bracket style, and the order of the bounds counts only for
// dir 0 with parentheses: 7 and 0 give "(7 downto 0)", while equal bounds give " to ".
void append_range(dstr* text, int brackets, int32_t left, int32_t right, int dir)
{
    const char* sep = dir == 1        ? " to "
                      : dir != 0      ? " downto "
                      : brackets      ? ":"
                      : left <= right ? " to "
                                      : " downto ";
    dstrAppendPrintf(text, "%c%d%s%d%c", brackets ? '[' : '(', left, sep, right, brackets ? ']' : ')');
}

}  // namespace

const char* td_format_index(dstr* text, int brackets, int32_t n)
{
    return dstrPrintf(text, "%c%d%c", brackets ? '[' : '(', n, brackets ? ']' : ')');
}

const char* td_format_index_text(dstr* text, int brackets, const char* index)
{
    return dstrPrintf(text, "%c%s%c", brackets ? '[' : '(', index ? index : "", brackets ? ']' : ')');
}

const char* td_format_range(dstr* text, int brackets, int32_t left, int32_t right, int dir)
{
    dstrClear(text);
    append_range(text, brackets, left, right, dir);
    return dstrValue(text);
}

// Appends without clearing, so the leading backslash set by callers survives. For example,
// "a\b[3].c" becomes "ab_3__c".
void td_name_sanitize(dstr* text, const char* name, int* had_backslash)
{
    int seen = 0;
    for (const char* p = name ? name : ""; *p; ++p) {
        if (*p == '\\') {
            seen = 1;
            continue;
        }
        dstrAppendChar(text, std::strchr("()[]:./", *p) ? '_' : *p);
    }
    if (had_backslash)
        *had_backslash = seen;
}

// Indices 1 and 2 give "[1][2]" or "(1, 2)". NULL indices or a count of zero or less add nothing,
// not even a closing parenthesis.
void td_format_indices(dstr* text, const int32_t* indices, int count, int verilog)
{
    for (int i = 0; indices && i < count; ++i) {
        if (verilog)
            dstrAppendPrintf(text, "[%d]", indices[i]);
        else
            dstrAppendPrintf(text, i == 0 ? "(%d" : ", %d", indices[i]);
    }
    if (!verilog && indices && count > 0)
        dstrAppendChar(text, ')');
}

const char* td_format_name_range(dstr* text, const char* name, const int32_t* indices, int count, int verilog)
{
    // The text is reset before name is read, so name must not point into it.
    dstrPrintf(text, "\\");
    if (name && name[0])
        td_name_sanitize(text, name, nullptr);
    td_format_indices(text, indices, count, verilog);
    // A Verilog escaped identifier ends at white space, so the trailing space is part of the
    // name's syntax.
    dstrAppend(text, verilog ? " " : "\\");
    return dstrValue(text);
}

void td_format_obj_indices(dstr* text, td_symbol* symbol, const int32_t* indices, int count)
{
    path_of(symbol, text);
    td_format_indices(text, indices, count, is_verilog(symbol));
}

// A symbol that is not array-composite leaves the text as it was. The language is taken from the
// type here, not from the symbol.
const char* td_format_escaped_slice(dstr* text, td_symbol* symbol, int32_t left, int32_t right, int dir)
{
    const type_desc* td = type_of(symbol);
    if (!td || !td_is_array_composite(td))
        return dstrValue(text);
    const bool verilog = td_is_verilog_type(td);
    dstr local;
    dstrInit(&local);
    if (svc()->obj_local_path)
        svc()->obj_local_path(symbol, &local);
    dstrPrintf(text, "\\");
    // Only the path is sanitized; the range is appended afterwards so that its brackets and colon
    // survive.
    td_name_sanitize(text, dstrValue(&local), nullptr);
    dstrFree(&local);
    append_range(text, verilog, left, right, dir);
    dstrAppend(text, verilog ? " " : "\\");
    return dstrValue(text);
}

const char* td_format_obj_range(dstr* text, td_symbol* symbol, int32_t left, int32_t right)
{
    const type_desc* td = type_of(symbol);
    if (!td || !td_is_array_composite(td))
        return dstrValue(text);
    dstrClear(text);
    path_of(symbol, text);
    append_range(text, is_verilog(symbol), left, right, 0);
    return dstrValue(text);
}

const char* td_format_obj_index_text(dstr* text, td_symbol* symbol, const char* index)
{
    // Tested before the clear, so a NULL argument leaves the earlier text in place.
    if (!symbol || !index)
        return dstrValue(text);
    dstrClear(text);
    path_of(symbol, text);
    dstrAppendPrintf(text, "%c%s%c", is_verilog(symbol) ? '[' : '(', index, is_verilog(symbol) ? ']' : ')');
    return dstrValue(text);
}

// The user type declaration file and SystemVerilog dimension texts.
#include "types/td_user_type.h"

#include <cstdio>
#include <string>
#include <unordered_set>

#include "base/dstr.h"

namespace {

// Writes C-style struct typedefs for record types to the declaration file, and builds the
// dimension and keyword text they need. td_user_type_name drives it: the first time it meets a
// record it gathers one line per member from member_line and appends the finished typedef in a
// single write. member_line calls back into it for nested records, which is what puts inner
// typedefs ahead of outer ones. The set returned here remembers the records already handled and is
// the only state kept in memory between calls.
std::unordered_set<const type_desc*>& written()
{
    static std::unordered_set<const type_desc*> set;
    return set;
}

bool packed_range(const type_desc* td) { return td_flag(td, TDF_PACKED_RANGE); }

// The descriptor's address keeps two records with the same member name apart. buf holds just that
// address part, so a long name cannot be cut short.
std::string typedef_name(const type_desc* record, const char* name)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "_%p", static_cast<const void*>(record));
    return name && name[0] ? std::string(name) + buf : std::string("rec_type") + buf;
}

// One member line, or an empty text for kinds a struct member cannot declare.
std::string member_line(const td_member& m)
{
    const type_desc* t = m.type;
    dstr d;
    dstrInit(&d);
    // The name goes in first and the rest is built around it: keyword and packed ranges in front,
    // unpacked ranges behind. A reg "data" with packed range [7:0] becomes "reg [7:0]data".
    dstrAppend(&d, m.name);
    std::string line;
    switch (t ? t->kind : -1) {
    case TD_SCALAR:
    case TD_ENUM:
    case TD_INTEGER:
    case TD_REG:
    case TD_NET:
    case TD_BIT:
        td_sv_keyword_prefix(t, &d);
        line = dstrValue(&d);
        break;
    case TD_ARRAY:
    case TD_STRING:
        td_sv_dimensions(t, &d, 1, 0);
        line = dstrValue(&d);
        break;
    case TD_RECORD: {
        dstr nested;
        dstrInit(&nested);
        // This may write the nested typedef to the file right now, while the outer body is still
        // in memory. It replaces its text argument, hence the separate string.
        td_user_type_name(t, &nested, m.name);
        line = std::string(dstrValue(&nested)) + " " + m.name;
        dstrFree(&nested);
        break;
    }
    case TD_ACCESS: line = std::string(m.name) + " Access"; break;
    default: break;
    }
    dstrFree(&d);
    return line;
}

}  // namespace

int user_type_file_append(dstr* text)
{
    FILE* f = std::fopen(TD_USER_TYPE_FILE, "a");
    if (!f)
        return 0;
    std::fputs(dstrValue(text), f);
    // fclose gives 0 on success, so a non-zero result comes only from a failed close.
    return std::fclose(f);
}

void td_user_type_name(const type_desc* record, dstr* text, const char* name)
{
    const std::string tname = typedef_name(record, name);
    // The record is marked before its body is built, so meeting it again further down yields just
    // the name and the recursion ends.
    if (record && written().insert(record).second) {
        dstr body;
        dstrInit(&body);
        dstrAppend(&body, "typedef struct \n{ \n");
        const uint32_t n = td_owned_count(record);
        for (uint32_t i = 0; record->u.members && i < n; ++i) {
            const td_member& m = record->u.members[i];
            if (!td_member_is_visible(&m))
                continue;
            // Kinds without a member form would leave a lone ";", which no SystemVerilog
            // tool reads: such members are left out.
            const std::string line = member_line(m);
            if (line.empty())
                continue;
            dstrAppend(&body, line.c_str());
            dstrAppend(&body, ";\n");
        }
        dstrAppendPrintf(&body, "} %s;\n \n", tname.c_str());
        user_type_file_append(&body);
        dstrFree(&body);
    }
    dstrPrintf(text, "%s", tname.c_str());
}

void td_packed_range_text(const type_desc* td, dstr* text, int append)
{
    if (!td || !packed_range(td))
        return;
    if (append)
        dstrAppendPrintf(text, "[%d:%d]", td->left.i, td->right.i);
    else
        dstrPrependPrintf(text, "[%d:%d]", td->left.i, td->right.i);
}

void td_sv_keyword_prefix(const type_desc* td, dstr* text)
{
    if (!td)
        return;
    // Both steps put text in front, so the range must go first for the keyword to end up leftmost.
    td_packed_range_text(td, text, 0);
    switch (td->kind) {
    case TD_SCALAR:
    case TD_ENUM:
    case TD_NET:
    case TD_BIT: dstrPrependPrintf(text, "logic "); break;
    case TD_INTEGER: dstrPrependPrintf(text, "integer "); break;
    case TD_REG: dstrPrependPrintf(text, "reg "); break;
    default: break;
    }
}

void td_sv_dimensions(const type_desc* td, dstr* text, int with_keyword, int packed_after)
{
    // Packed dimensions that go in front keep their declaration order (outermost first,
    // the innermost type's own range last), so the text declares the same shape; putting
    // each level in front in turn would reverse them.
    std::string front;
    char buf[48];
    const type_desc* t = td;
    for (; t && (t->kind == TD_ARRAY || t->kind == TD_STRING); t = t->u.elem) {
        std::snprintf(buf, sizeof buf, "[%d:%d]", t->left.i, t->right.i);
        // For "m" as [0:3] of packed [1:0] of a reg with packed range [7:0], text grows to
        // "m[0:3]" and front to "[1:0][7:0]". With the keyword the result is "reg
        // [1:0][7:0]m[0:3]".
        if (td_flag(t, TDF_PACKED) && !packed_after)
            front += buf;
        else
            dstrAppend(text, buf);
    }
    if (t && packed_range(t)) {
        std::snprintf(buf, sizeof buf, "[%d:%d]", t->left.i, t->right.i);
        // With a keyword the innermost range stays in front even if packed_after is set, because
        // it belongs right after the keyword.
        if (packed_after && !with_keyword)
            dstrAppend(text, buf);
        else
            front += buf;
    }
    dstrPrependPrintf(text, "%s", front.c_str());
    if (!t || !with_keyword)
        return;
    switch (t->kind) {
    case TD_SCALAR:
    case TD_ENUM:
    case TD_NET:
    case TD_BIT: dstrPrependPrintf(text, "logic "); break;
    case TD_INTEGER: dstrPrependPrintf(text, "integer "); break;
    case TD_REG: dstrPrependPrintf(text, "reg "); break;
    default: break;
    }
}

void td_describe_record_dims(const type_desc* td, dstr* text)
{
    for (uint32_t i = 0; td && td->u.members && i < td_member_count(td); ++i) {
        const td_member& m = td->u.members[i];
        if (!td_member_is_visible(&m) || !m.type)
            continue;
        if (m.type->kind == TD_ARRAY || m.type->kind == TD_STRING || packed_range(m.type))
            td_sv_dimensions(m.type, text, 0, 0);
    }
}

// Records seen earlier will be appended to the file again when next named.
void td_user_type_reset() { written().clear(); }

// HDL name forms: escaped names, cross-language comparison, equivalent names, keywords.
#include "types/hdl_names.h"

#include "base/chartab.h"
#include "base/dstr.h"
#include "base/lex_scan.h"
#include "base/strutil.h"
#include "platform/dir_walk.h"
#include "platform/file_ops.h"
#include "types/cmd_tokens.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

namespace {

// --- keyword tables (sorted; searched with the key lower-cased) ---

constexpr const char* kSvKeywords[] = {
    "alias",
    "always",
    "always_comb",
    "always_ff",
    "always_latch",
    "and",
    "assert",
    "assign",
    "assume",
    "automatic",
    "before",
    "begin",
    "bind",
    "bins",
    "binsof",
    "break",
    "buf",
    "bufif0",
    "bufif1",
    "case",
    "casex",
    "casez",
    "cell",
    "class",
    "clocking",
    "cmos",
    "config",
    "const",
    "constraint",
    "context",
    "continue",
    "cover",
    "covergroup",
    "coverpoint",
    "cross",
    "deassign",
    "default",
    "defparam",
    "design",
    "disable",
    "dist",
    "do",
    "edge",
    "else",
    "end",
    "endcase",
    "endclass",
    "endclocking",
    "endconfig",
    "endfunction",
    "endgenerate",
    "endgroup",
    "endinterface",
    "endmodule",
    "endpackage",
    "endprimitive",
    "endprogram",
    "endproperty",
    "endsequence",
    "endspecify",
    "endtable",
    "endtask",
    "enum",
    "event",
    "expect",
    "export",
    "extends",
    "extern",
    "final",
    "first_match",
    "for",
    "force",
    "foreach",
    "forever",
    "fork",
    "forkjoin",
    "function",
    "generate",
    "genvar",
    "global",
    "highz0",
    "highz1",
    "if",
    "iff",
    "ifnone",
    "ignore_bins",
    "illegal_bins",
    "import",
    "incdir",
    "include",
    "initial",
    "inout",
    "input",
    "inside",
    "instance",
    "interface",
    "intersect",
    "join",
    "join_any",
    "join_none",
    "large",
    "liblist",
    "library",
    "local",
    "localparam",
    "macromodule",
    "matches",
    "medium",
    "modport",
    "module",
    "nand",
    "negedge",
    "new",
    "nmos",
    "nor",
    "noshowcancelled",
    "not",
    "notif0",
    "notif1",
    "null",
    "or",
    "output",
    "package",
    "packed",
    "parameter",
    "pmos",
    "posedge",
    "primitive",
    "priority",
    "program",
    "property",
    "protected",
    "pull0",
    "pull1",
    "pulldown",
    "pullup",
    "pulsestyle_ondetect",
    "pulsestyle_onevent",
    "pure",
    "rand",
    "randc",
    "randcase",
    "randsequence",
    "rcmos",
    "ref",
    "release",
    "repeat",
    "return",
    "rnmos",
    "rpmos",
    "rtran",
    "rtranif0",
    "rtranif1",
    "scalared",
    "sequence",
    "showcancelled",
    "signed",
    "small",
    "solve",
    "specify",
    "specparam",
    "static",
    "strong0",
    "strong1",
    "struct",
    "super",
    "supply0",
    "supply1",
    "table",
    "tagged",
    "task",
    "this",
    "throughout",
    "timeprecision",
    "timeunit",
    "tran",
    "tranif0",
    "tranif1",
    "tri",
    "tri0",
    "tri1",
    "triand",
    "trior",
    "trireg",
    "type",
    "typedef",
    "union",
    "unique",
    "unsigned",
    "use",
    "uwire",
    "var",
    "vectored",
    "virtual",
    "void",
    "wait",
    "wait_order",
    "wand",
    "weak0",
    "weak1",
    "while",
    "wildcard",
    "wire",
    "with",
    "within",
    "wor",
    "xnor",
    "xor",
};

// Entries of several words match only when the name has exactly one blank between them. The blank
// sorts before letters, which is why "int signed" stands ahead of "integer".
constexpr const char* kSvTypeNames[] = {
    "bit",
    "byte",
    "byte signed",
    "byte unsigned",
    "chandle",
    "int",
    "int signed",
    "int unsigned",
    "integer",
    "integer signed",
    "integer unsigned",
    "logic",
    "long int",
    "long int signed",
    "long int unsigned",
    "real",
    "realtime",
    "reg",
    "shortint",
    "shortint signed",
    "shortint unsigned",
    "shortreal",
    "string",
    "time",
};

constexpr const char* kVhdlTypeNames[] = {
    "bit",
    "bit_vector",
    "boolean",
    "character",
    "integer",
    "natural",
    "positive",
    "real",
    "signed",
    "std_logic",
    "std_logic_vector",
    "std_logic_vector93",
    "std_ulogic",
    "std_ulogic_vector",
    "std_ulogic_vector93",
    "string",
    "time",
    "unresolved_signed",
    "unresolved_unsigned",
    "unsigned",
    "ux01",
    "ux01z",
    "vl_logic",
    "vl_logic_vector",
    "vl_ulogic",
    "vl_ulogic_vector",
    "x01",
    "x01z",
};

constexpr const char* kVhdlReserved[] = {
    "abs",          "access",     "after",      "alias",     "all",       "and",
    "architecture", "array",      "assert",     "attribute", "begin",     "block",
    "body",         "buffer",     "bus",        "case",      "component", "configuration",
    "constant",     "disconnect", "downto",     "else",      "elsif",     "end",
    "entity",       "exit",       "file",       "for",       "function",  "generate",
    "generic",      "group",      "guarded",    "if",        "impure",    "in",
    "inertial",     "inout",      "is",         "label",     "library",   "linkage",
    "literal",      "loop",       "map",        "mod",       "nand",      "new",
    "next",         "nor",        "not",        "null",      "of",        "on",
    "open",         "or",         "others",     "out",       "package",   "port",
    "postponed",    "procedure",  "process",    "pure",      "range",     "record",
    "register",     "reject",     "rem",        "report",    "return",    "rol",
    "ror",          "select",     "severity",   "shared",    "signal",    "sla",
    "sll",          "sra",        "srl",        "subtype",   "then",      "to",
    "transport",    "type",       "unaffected", "units",     "until",     "use",
    "variable",     "wait",       "when",       "while",     "with",      "xnor",
    "xor",
};

// These counts make an entry added or lost by mistake fail the build. The order is not checked, so
// a new word must be put in its sorted place by hand or the binary search may miss it and its
// neighbours.
static_assert(std::size(kSvKeywords) == 208);
static_assert(std::size(kSvTypeNames) == 24);
static_assert(std::size(kVhdlTypeNames) == 28);
static_assert(std::size(kVhdlReserved) == 97);

// Lower-cases a copy of the name and binary-searches the table, so entries must be lower case and
// in strcmp order. Only A to Z is folded, which is enough because the words are plain ASCII. NULL
// is in no table.
template <size_t N>
bool table_has(const char* const (&table)[N], const char* name)
{
    if (!name)
        return false;
    std::string key(name);
    for (char& c : key)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + 32);
    auto it = std::lower_bound(
        std::begin(table), std::end(table), key,
        [](const char* entry, const std::string& k) { return std::strcmp(entry, k.c_str()) < 0; });
    // lower_bound stops at the first entry not less than the key, so a missing word lands on its
    // successor: "inta" stops at "integer" among the type names and has to be rejected here.
    return it != std::end(table) && key == *it;
}

// The cast keeps bytes above 127 from becoming negative indexes where char is signed.
uint32_t cls(char c) { return char_class[static_cast<unsigned char>(c)]; }
bool is_letter(char c) { return (cls(c) & (CC_UPPER | CC_LOWER)) != 0; }
bool is_alnum(char c) { return (cls(c) & (CC_UPPER | CC_LOWER | CC_DIGIT)) != 0; }
bool is_blank(char c) { return c == ' ' || c == '\t'; }

bool ends_with(const std::string& s, const char* suffix)
{
    const size_t n = std::strlen(suffix);
    return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

// Tests the spelling alone: keywords such as "wire" pass too, so callers that care must test for
// them separately.
bool is_verilog_plain(const std::string& s)
{
    if (s.empty() || !(is_letter(s[0]) || s[0] == '_'))
        return false;
    for (char c : s)
        if (!(is_alnum(c) || c == '_' || c == '$'))
            return false;
    return true;
}

// Wants a letter first, then letters, digits and single underscores, with none at the end: "a_b1"
// passes, while "_a", "a__b" and "a_" fail. Reserved words pass; vhdl_is_basic_identifier is the
// test that excludes them.
bool is_vhdl_basic(const std::string& s)
{
    if (s.empty() || !is_letter(s[0]) || s.back() == '_')
        return false;
    for (size_t i = 1; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '_') {
            if (s[i - 1] == '_')
                return false;
        } else if (!is_alnum(c)) {
            return false;
        }
    }
    return true;
}

// The inside of an escaped name: without the leading backslash and the last character
// (its blank or backslash terminator).
std::string escaped_inside(const char* name)
{
    const size_t n = std::strlen(name);
    // The last character is dropped without a look, so the name must carry its terminator. The
    // length test keeps n - 2 from wrapping around for a lone backslash, which gives an empty
    // inside.
    return n >= 2 ? std::string(name + 1, n - 2) : std::string();
}

// Clears s before appending. Because text is a std::string, a caller may pass s's own characters:
// they are copied into a temporary before the clear.
void dstr_set(dstr* s, const std::string& text)
{
    dstrClear(s);
    dstrAppendN(s, text.data(), text.size());
}

// Accepts one bracketed run of decimal digits that also ends the text: "[12]" passes, while "[]",
// "[3:0]" and "[1][2]" fail.
bool index_suffix(const char* text)
{
    if (text[0] != '[')
        return false;
    const char* p = text + 1;
    if (*p < '0' || *p > '9')
        return false;
    while (*p >= '0' && *p <= '9')
        ++p;
    return p[0] == ']' && p[1] == '\0';
}

// Holds the result of verilog_escaped_name_text, and the next one that of vhdl_extended_name_text.
// hdl_name_equal calls both converters, so a mere comparison can also overwrite a text that a
// caller still holds.
std::string g_verilog_to_vhdl;
std::string g_vhdl_to_verilog;

// Removes the suffix from the end of a plain name, or from just before the one-character
// terminator of an escaped one. A name without the suffix comes back unchanged.
std::string strip_sv_suffix(const char* name)
{
    std::string s(name);
    const size_t n = std::strlen(HDL_SV_EQUIV_SUFFIX);
    if (name[0] == '\\') {
        // Needs more than n + 1 characters so that at least the leading backslash is left after
        // the cut. Whatever the old terminator was, the shortened name is closed with a backslash.
        if (s.size() > n + 1 && s.compare(s.size() - n - 1, n, HDL_SV_EQUIV_SUFFIX) == 0) {
            s.resize(s.size() - n - 1);
            s += '\\';
        }
    } else if (ends_with(s, HDL_SV_EQUIV_SUFFIX)) {
        s.resize(s.size() - n);
    }
    return s;
}

// Builds the Verilog spelling: an escape is dropped where the inside can stand alone, and added
// where a plain name would read as a keyword or type name. Bit 1 of flags turns off that keyword
// protection, bit 2 turns off the lower-casing.
std::string verilog_form(const char* name, int flags)
{
    const bool keep_keywords = (flags & 1) != 0;
    auto reserved = [](const std::string& s) {
        return sv_is_keyword(s.c_str()) || sv_is_type_name(s.c_str());
    };
    if (name[0] == '\\') {
        const std::string inside = escaped_inside(name);
        // A VHDL basic identifier is also spelled correctly for Verilog, so only a clash with a
        // reserved word keeps the escape: "\top\" gives "top", but "\wire\" gives "\wire ".
        if (vhdl_is_identifier_text(name)) {
            if (reserved(inside) && !keep_keywords)
                return "\\" + inside + " ";
            return inside;
        }
        // Catches what Verilog allows and the VHDL test refuses, such as "\a__b\" or "\_x ". No
        // keyword test is needed: the one-word entries of both tables have already passed the VHDL
        // test above, and those with blanks are not plain.
        if (is_verilog_plain(inside))
            return inside;
        // The escape has to stay, so just the terminator is exchanged: "\a+b\" becomes "\a+b ".
        const size_t n = std::strlen(name);
        return std::string(name, n ? n - 1 : 0) + " ";
    }
    std::string out = name;
    // The lookup ignores case, so "Wire" is escaped as well as "wire".
    if (reserved(out) && !keep_keywords)
        out = "\\" + out + " ";
    // Reached only by names that came in unescaped; escaped ones have returned above with their
    // case intact. The backslash skipped here is the one just added for a keyword.
    if (!(flags & 2)) {
        if (out[0] == '\\')
            lex_identifier_to_lower(out.data() + 1);
        else
            lex_identifier_to_lower(out.data());
    }
    return out;
}

// Drops the SV suffix first, then escapes what VHDL could not take as a basic identifier: "top"
// stays, "signal" becomes "\signal\", and "Top" becomes "\Top\" when case_flag is set, since plain
// VHDL names do not distinguish case.
std::string vhdl_form(const char* name, int case_flag)
{
    const std::string base = strip_sv_suffix(name);
    if (base.empty())
        return base;
    if (base[0] != '\\') {
        if (!is_vhdl_basic(base) || vhdl_is_reserved_word(base.c_str()) ||
            (case_flag && name_has_upper(base.c_str())))
            return "\\" + base + "\\";
        return base;
    }
    std::string out = "\\";
    // Copies what lies between the leading backslash and the last character, doubling backslashes
    // on the way, and closes with a backslash: "\a\b " becomes "\a\\b\".
    for (size_t i = 1; i + 1 < base.size(); ++i) {
        out += base[i];
        if (base[i] == '\\')
            out += '\\';
    }
    out += '\\';
    return out;
}

// Works depth first, because a directory can be removed only when it is empty. A failure is
// remembered in ok but does not stop the walk, so as much as possible is deleted before 0 is
// returned.
int remove_tree(const std::string& path)
{
    PlatDir dir;
    const int rc = dir.open(path.c_str());
    // A directory that is already gone counts as removed; this also covers one that disappears
    // between being listed and being opened.
    if (rc == ENOENT)
        return 1;
    if (rc != 0)
        return 0;
    int ok = 1;
    PlatDirEntry e;
    while (dir.next(&e)) {
        // Without this test the recursion would enter the same directory again and climb into its
        // parent.
        if (e.name == "." || e.name == "..")
            continue;
        const std::string child = path + "/" + e.name;
        // Not following symbolic links rests on is_dir being clear for them: a link reported as a
        // directory would be entered and its target emptied.
        if (e.is_dir) {
            if (!remove_tree(child))
                ok = 0;
        } else if (plat_unlink(child.c_str()) != 0 && errno != ENOENT) {
            ok = 0;
        }
    }
    // Closed before the removal, since not every platform can remove a directory that is still
    // held open.
    dir.close();
    if (plat_rmdir(path.c_str()) != 0 && errno != ENOENT)
        ok = 0;
    return ok;
}

}  // namespace

const char* verilog_escaped_name_text(const char* name)
{
    if (!name || !*name)
        return name;
    std::string& out = g_verilog_to_vhdl;
    const char* bs = std::strchr(name, '\\');
    if (!bs) {
        out = name;
        return out.c_str();
    }
    // Text ahead of the backslash is kept, so a path such as "top.\a+b " becomes "top.\a+b\".
    out.assign(name, bs);
    out += '\\';
    for (const char* p = bs + 1;; ++p) {
        const char c = *p;
        // The blank, or the end of the text when the blank is absent, becomes the closing
        // backslash. Anything after the blank is dropped.
        if (c == '\0' || is_blank(c)) {
            out += '\\';
            break;
        }
        if (c == '\\') {
            out += '\\';
            // A final backslash means that the name was already closed in the VHDL way; it has
            // just been written, so nothing is added.
            if (p[1] == '\0')
                break;
            // A backslash followed by an index is a closing one too: "\a\[3]" keeps its "[3]"
            // outside the escape and comes back unchanged.
            if (index_suffix(p + 1)) {
                out += p + 1;
                break;
            }
            // Any other backslash is part of the name and is written twice in VHDL: "\a\b "
            // becomes "\a\\b\".
            out += '\\';
            continue;
        }
        out += c;
    }
    return out.c_str();
}

const char* vhdl_extended_name_text(const char* name)
{
    if (!name || !*name)
        return name;
    std::string& out = g_vhdl_to_verilog;
    out.clear();
    if (name[0] != '\\')
        return out.c_str();
    out += '\\';
    for (const char* p = name + 1; *p; ++p) {
        if (*p == '\\') {
            // The final backslash is the VHDL terminator; the blank added after the loop takes its
            // place.
            if (p[1] == '\0')
                break;
            // A doubled backslash stands for one character, so the second is skipped: "\a\\b\"
            // becomes "\a\b ". A single inner one is copied as it is.
            if (p[1] == '\\') {
                out += '\\';
                ++p;
                continue;
            }
            out += '\\';
            continue;
        }
        out += *p;
    }
    out += ' ';
    return out.c_str();
}

char* dstr_escape_extended_name(dstr* s)
{
    if (!s)
        return nullptr;
    // Works on a copy because dstr_set clears the buffer that s->text points to.
    const std::string text = s->text;
    if (!name_ends_escaped(text.c_str()))
        return s->text;
    const size_t first = text.find('\\');
    std::string out = text.substr(0, first + 1);
    for (size_t i = first + 1; i < text.size(); ++i) {
        out += text[i];
        // Doubles each backslash without regard to its neighbours, so the call must be made once
        // per name: "\a\b\" becomes "\a\\b\", and a second call would leave four in the middle.
        if (text[i] == '\\' && i + 1 < text.size())
            out += '\\';
    }
    dstr_set(s, out);
    return s->text;
}

const char* vhdl_extended_name_quoted(const char* name, dstr* s)
{
    if (!name)
        return "<NULL>";
    const size_t n = std::strlen(name);
    // The length test keeps a lone backslash from counting as both the opening and the closing
    // one. Without s there is nowhere to build the escaped text, so the name is returned as it
    // stands.
    if (n >= 2 && name[0] == '\\' && name[n - 1] == '\\' && s) {
        dstr_set(s, name);
        return dstr_escape_extended_name(s);
    }
    return name;
}

// Compares the names as written first, and only when that fails and a is escaped converts a to the
// other language's form. So "\a+b " equals "\a+b\", although their last characters differ.
int hdl_name_equal(const char* a, const char* b, int exact)
{
    // Two NULLs are equal, and a NULL sorts before any name.
    if (!a || !b)
        return a == b ? 0 : (a ? 1 : -1);
    const bool a_escaped = a[0] == '\\';
    const int result =
        (a_escaped && b[0] == '\\') || exact ? natural_compare(a, b) : natural_compare_nocase(a, b);
    if (result == 0 || !a_escaped)
        return result;
    const size_t n = std::strlen(a);
    // The last character tells the language of a: a blank ends a Verilog escaped name, anything
    // else is taken as VHDL. Indexing n - 1 is valid because a begins with a backslash and so is
    // not empty.
    const char* other = is_blank(a[n - 1]) ? verilog_escaped_name_text(a) : vhdl_extended_name_text(a);
    // The converted text must match exactly, case included. Otherwise the result of the first
    // comparison is returned, which keeps its sign.
    return other && std::strcmp(other, b) == 0 ? 0 : result;
}

const char* escaped_name_plain(const char* name, dstr* s, int kind)
{
    if (!s)
        return nullptr;
    if (!name)
        return s->text;
    // The copy is taken before s grows, so name may point into s itself. At most one character is
    // removed from each end.
    std::string t = name[0] == '\\' ? name + 1 : name;
    if (!t.empty()) {
        const char last = t.back();
        if ((kind == 1 && is_blank(last)) || (kind == 2 && last == '\\') ||
            (kind != 1 && kind != 2 && (is_blank(last) || last == '\\')))
            t.pop_back();
    }
    dstrAppendN(s, t.data(), t.size());
    return s->text;
}

int verilog_is_identifier(const char* name)
{
    if (!name)
        return 0;
    if (name[0] == '\\') {
        const size_t n = std::strlen(name);
        // A two-character name has an empty inside, which is_verilog_plain would refuse, so it is
        // accepted here.
        if (n == 2 && (is_blank(name[1]) || name[1] == '\\'))
            return 1;
        return is_verilog_plain(escaped_inside(name)) ? 1 : 0;
    }
    return is_verilog_plain(name) ? 1 : 0;
}

int vhdl_is_identifier_text(const char* name)
{
    if (!name)
        return 0;
    if (name[0] == '\\')
        return is_vhdl_basic(escaped_inside(name)) ? 1 : 0;
    return is_vhdl_basic(name) ? 1 : 0;
}

// Escaped names fail as well, since a backslash is not a letter; vhdl_needs_extended builds on
// this test.
int vhdl_is_basic_identifier(const char* name)
{
    return name && is_vhdl_basic(name) && !vhdl_is_reserved_word(name) ? 1 : 0;
}

int sv_is_keyword(const char* name) { return table_has(kSvKeywords, name) ? 1 : 0; }
int sv_is_type_name(const char* name) { return table_has(kSvTypeNames, name) ? 1 : 0; }
int vhdl_is_type_name(const char* name) { return table_has(kVhdlTypeNames, name) ? 1 : 0; }
int vhdl_is_reserved_word(const char* name) { return table_has(kVhdlReserved, name) ? 1 : 0; }

const char* const* hdl_keyword_table(int table, int* count)
{
    const char* const* words = nullptr;
    int n = 0;
    switch (table) {
    case 0:
        words = kSvKeywords;
        n = static_cast<int>(std::size(kSvKeywords));
        break;
    case 1:
        words = kSvTypeNames;
        n = static_cast<int>(std::size(kSvTypeNames));
        break;
    case 2:
        words = kVhdlTypeNames;
        n = static_cast<int>(std::size(kVhdlTypeNames));
        break;
    case 3:
        words = kVhdlReserved;
        n = static_cast<int>(std::size(kVhdlReserved));
        break;
    default: break;
    }
    // The arrays have no closing NULL, so a caller needs this count to know where the words end.
    if (count)
        *count = n;
    return words;
}

int name_has_upper(const char* name)
{
    if (!name)
        return 0;
    for (const char* p = name; *p; ++p)
        if (cls(*p) & CC_UPPER)
            return 1;
    return 0;
}

int vhdl_needs_extended(const char* name, int case_flag)
{
    if (!name)
        return 0;
    if (name[0] == '\\' || !vhdl_is_basic_identifier(name))
        return 1;
    return case_flag && name_has_upper(name) ? 1 : 0;
}

namespace {
// The minimum lengths passed below are one more than the suffix lengths, 30 and 6, so a name that
// consists of the suffix alone does not count. An escaped name may instead have the suffix just
// before its terminator, as in "\a+b__vhdl\".
int ends_in_suffix(const char* name, const char* suffix, size_t min_length)
{
    if (!name)
        return 0;
    const std::string s(name);
    if (s.size() < min_length)
        return 0;
    if (ends_with(s, suffix))
        return 1;
    const size_t n = std::strlen(suffix);
    return name[0] == '\\' && s.size() > n && s.compare(s.size() - n - 1, n, suffix) == 0 ? 1 : 0;
}
}  // namespace

int name_is_sv_equivalent(const char* name) { return ends_in_suffix(name, HDL_SV_EQUIV_SUFFIX, 31); }
int name_is_vhdl_equivalent(const char* name) { return ends_in_suffix(name, HDL_VHDL_EQUIV_SUFFIX, 7); }

int name_is_unit_package(const char* name)
{
    if (!name)
        return 0;
    const std::string s(name);
    // The minimum of 8 rejects a bare "_v_unit", which has 7 characters.
    return s.size() >= 8 && (ends_with(s, "_v_unit") || ends_with(s, "_sv_unit")) ? 1 : 0;
}

const char* verilog_name_form(const char* name, dstr* s, int flags)
{
    if (!s)
        return nullptr;
    // The new text is complete before dstr_set clears s, so name may be s's own text. The other
    // name-form routines below keep to the same order.
    dstr_set(s, name ? verilog_form(name, flags) : std::string());
    return s->text;
}

const char* vhdl_name_form(const char* name, dstr* s, int case_flag)
{
    if (!s)
        return nullptr;
    dstr_set(s, name ? vhdl_form(name, case_flag) : std::string());
    return s->text;
}

const char* sv_equivalent_name(const char* name, dstr* s, int flag)
{
    if (!s)
        return nullptr;
    std::string out;
    if (name && *name) {
        // With flag set, an unescaped name is joined to the suffix and lower-cased as a whole:
        // "Pkg" starts the result as "pkg".
        if (name[0] != '\\' && flag) {
            out = std::string(name) + HDL_SV_EQUIV_SUFFIX;
            for (char& c : out)
                c = static_cast<char>(char_to_lower(static_cast<unsigned char>(c)));
        } else if (verilog_is_identifier(name)) {
            // Both flag values leave keywords unescaped: with the suffix added the name is no
            // longer a keyword, and an escape would leave its blank in the middle. Value 3 also
            // keeps the case.
            out = verilog_form(name, flag ? 1 : 3) + HDL_SV_EQUIV_SUFFIX;
        } else {
            // For an escaped name that must stay escaped, the terminator is taken off, the suffix
            // goes inside the escape and a blank closes it again.
            out = std::string(name, std::strlen(name) - 1) + HDL_SV_EQUIV_SUFFIX + " ";
        }
    }
    dstr_set(s, out);
    return s->text;
}

const char* vhdl_equivalent_name(const char* name, dstr* s, int case_flag)
{
    if (!s)
        return nullptr;
    std::string out = name ? vhdl_form(name, case_flag) : std::string();
    // The suffix has to go ahead of the closing backslash to remain part of the name: "\a+b\"
    // becomes "\a+b__vhdl\", while "top" becomes "top__vhdl". A NULL or empty name gives the
    // suffix alone.
    if (!out.empty() && out[0] == '\\' && out.size() >= 2 && out.back() == '\\')
        out.insert(out.size() - 1, HDL_VHDL_EQUIV_SUFFIX);
    else
        out += HDL_VHDL_EQUIV_SUFFIX;
    dstr_set(s, out);
    return s->text;
}

const char* strip_vhdl_equivalent(const char* name, dstr* s)
{
    if (!s)
        return nullptr;
    if (!name) {
        dstr_set(s, std::string());
        return s->text;
    }
    std::string rest = name;
    const size_t n = std::strlen(HDL_VHDL_EQUIV_SUFFIX);
    // Looks for the suffix just inside the closing backslash, which is put back after the cut so
    // that verilog_form still finds a terminated name.
    if (name[0] == '\\' && rest.size() > n + 1 && rest.back() == '\\' &&
        rest.compare(rest.size() - n - 1, n, HDL_VHDL_EQUIV_SUFFIX) == 0) {
        rest.resize(rest.size() - n - 1);
        rest += '\\';
    } else if (ends_with(rest, HDL_VHDL_EQUIV_SUFFIX)) {
        rest.resize(rest.size() - n);
    }
    // Converted after the cut because removing the ending can uncover a keyword: "wire__vhdl"
    // gives "\wire ". With flags 0 a plain name is lower-cased too.
    dstr_set(s, rest.empty() ? rest : verilog_form(rest.c_str(), 0));
    return s->text;
}

const char* strip_sv_equivalent(const char* name, dstr* s)
{
    if (!s)
        return nullptr;
    dstr_set(s, name ? strip_sv_suffix(name) : std::string());
    return s->text;
}

// A VHDL string literal writes a double quote as two. Quotes that are already doubled are doubled
// again, so apply this once, to the raw text.
char* vhdl_string_quote(dstr* s)
{
    if (!s)
        return nullptr;
    if (!std::strchr(s->text, '"'))
        return s->text;
    std::string out;
    for (const char* p = s->text; *p; ++p) {
        out += *p;
        if (*p == '"')
            out += '"';
    }
    dstr_set(s, out);
    return s->text;
}

int text_has_double_quote(const char* text) { return text && std::strchr(text, '"') ? 1 : 0; }

int index_suffix_only(const char* text) { return text && index_suffix(text) ? 1 : 0; }

int count_inner_backslashes(const char* name)
{
    if (!name || !*name)
        return 0;
    const size_t n = std::strlen(name);
    int count = 0;
    // Starts at 1 to pass over the opening backslash, and the test leaves out a final one: "\a\b\"
    // counts 1.
    for (size_t i = 1; i < n; ++i)
        if (name[i] == '\\' && i != n - 1)
            ++count;
    return count;
}

const char* name_assign_split(const char* text)
{
    if (!text)
        return nullptr;
    const char* first = std::strchr(text, '=');
    // With a single '=' there is nothing to decide, so the file system is not touched.
    if (!first || !std::strchr(first + 1, '='))
        return first;
    // Tries the splits from left to right by opening the rest as a file: "a=b=c.v" tries "b=c.v"
    // and then "c.v". Relative names depend on the current directory, so the result can too.
    for (const char* eq = first; eq; eq = std::strchr(eq + 1, '=')) {
        if (FILE* f = std::fopen(eq + 1, "r")) {
            std::fclose(f);
            return eq;
        }
    }
    return first;
}

int int_bit_width(int64_t value, int is_signed)
{
    auto bits = [](uint64_t v) {
        int n = 0;
        while (v) {
            ++n;
            v >>= 1;
        }
        return n;
    };
    // A negative value is read as its 64-bit pattern, so -1 takes 64 bits here.
    if (!is_signed)
        return bits(static_cast<uint64_t>(value));
    // Negating in unsigned arithmetic avoids the signed overflow that the smallest int64_t would
    // cause; its magnitude, 2 to the 63rd, still fits.
    const uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    // In two's complement n bits reach down to minus 2 to the power n - 1, so -8 fits in 4 bits
    // while 8 needs 5. Both 5 and -5 take 4, -1 takes 1, and 0 takes 1 for the sign bit.
    const bool negative_power_of_two = value < 0 && (magnitude & (magnitude - 1)) == 0;
    return bits(magnitude) + (negative_power_of_two ? 0 : 1);
}

int hdl_tree_remove(const char* path)
{
    // An empty path is refused, since its children would otherwise be named from the root, as "/"
    // plus the entry.
    if (!path || !*path)
        return 0;
    return remove_tree(path);
}

int file_remove(const char* path)
{
    if (!path)
        return 0;
    // errno is examined only when the call has failed, as a success need not reset it.
    return plat_unlink(path) == 0 || errno == ENOENT ? 1 : 0;
}

// Tokens of symbol path texts: quoted operator names, bracketed index texts, flattened
// generate names and dotted top-level region names.
#include "wavexpr/pathexpr_tokens.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "types/cmd_tokens.h"
#include "types/td_text.h"
#include "types/type_desc.h"
#include "zvx/format/zvx_file.h"
#include "zvx/reader/zvx_lookup.h"
#include "zvx/reader/zvx_obj.h"
#include "zvx/reader/zvx_symbol.h"

namespace {

// One extra byte holds the terminator, which a string_view does not bring along. NULL when the
// allocation fails, and the callers hand that NULL on.
char* heapCopy(std::string_view text)
{
    auto* out = static_cast<char*>(std::malloc(text.size() + 1));
    if (!out)
        return nullptr;
    std::memcpy(out, text.data(), text.size());
    out[text.size()] = '\0';
    return out;
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

const char* skipBlanks(const char* p)
{
    while (isBlank(*p))
        ++p;
    return p;
}

// The token from p through the first of the closing characters (or the end of the text).
char* takeThrough(const char** cursor, const char* p, const char* closers)
{
    // Starting at p + 1 keeps an opening quote from being taken for its own closing one. For
    // "+"(a) the token is "+" with both quotes, and the cursor stops at the bracket.
    const char* q = p + 1;
    while (*q && !std::strchr(closers, *q))
        ++q;
    if (*q)
        ++q;
    char* tok = heapCopy(std::string_view(p, static_cast<size_t>(q - p)));
    *cursor = skipBlanks(q);
    return tok;
}

char* commandToken(const char** cursor, int vhdl)
{
    // The scan moves a copy of the cursor, so a NULL result leaves the caller's cursor where it
    // was.
    const char* q = *cursor;
    const char* tok = cmd_scan_token(&q, vhdl ? 5 : 4);
    if (!tok)
        return nullptr;
    *cursor = q;
    return heapCopy(tok);
}

// ---- dotted top-level names -------------------------------------------------------------

bool isDottedRegionKind(int kind)
{
    switch (kind) {
    case 20:
    case 56:
    case 720:
    case 1010:
    case 1040:
    case 1090:
    case 1181:
    case 1184:
    case 1608:
    case 2003:
    case 2100:
    case 3000:
    case 3061: return true;
    default: return false;
    }
}

struct DottedEntry {
    ZvxObj* region;
    std::string key;  // name + "::"
    size_t nameLength;
};

struct DottedTable {
    std::vector<DottedEntry> entries;  // longest names first: the longest match wins
};

DottedTable* buildDottedTable(ZvxObj* root)
{
    auto table = std::make_unique<DottedTable>();
    // ZVX_UNEXPANDED is a marker, not a symbol, so it is tested before c is followed.
    for (ZvxObj* c = ObjFirstChild(root); c && c != ZVX_UNEXPANDED; c = c->next) {
        if (!c->name || !std::strchr(c->name, '.') || !isDottedRegionKind(c->kind))
            continue;
        std::string key = c->name;
        const size_t n = key.size();
        key += "::";
        table->entries.push_back({c, std::move(key), n});
    }
    // The sort is stable, so of two regions with the same name the earlier child is found.
    std::stable_sort(table->entries.begin(), table->entries.end(),
                     [](const DottedEntry& a, const DottedEntry& b) { return a.nameLength > b.nameLength; });
    return table.release();
}

// The length to skip when text starts with the entry's name as a whole component, or
// std::string::npos.
size_t dottedSkip(const DottedEntry& e, const char* text)
{
    if (std::strncmp(text, e.key.data(), e.nameLength) != 0)
        return std::string::npos;
    // The strncmp above matched nameLength characters, so after lies within the text. With the
    // name top.core, "top.core/u1" gives 9, "top.core::p" gives 10 and "top.core" gives 8, while
    // "top.core2" does not match because a '2' follows.
    const char* after = text + e.nameLength;
    if (*after == '\0')
        return e.nameLength;
    if (*after == '/')
        return e.nameLength + 1;
    if (after[0] == ':' && after[1] == ':')
        return e.nameLength + 2;
    return std::string::npos;
}

ZvxObj* rootOf(ZvxObj* scope)
{
    ZvxObj* s = scope;
    // The guard ends the walk should the parent links form a ring.
    for (int guard = 0; s && s->parent && guard < 100000; ++guard)
        s = s->parent;
    return s;
}

}  // namespace

char* pathexpr_scan_token(const char** cursor, int vhdl)
{
    if (!cursor || !*cursor)
        return nullptr;
    const char* p = skipBlanks(*cursor);
    // p[1] is tested first because strchr also finds the terminator, and a lone quote at the end
    // would then pass for an operator.
    if (p[0] == '"' && p[1] && (std::strchr("=/<>+-*?&", p[1]) || pathexpr_is_operator_name(p + 1)))
        return takeThrough(cursor, p, "\"");
    return commandToken(cursor, vhdl);
}

char* pathexpr_bracket_token(const char** cursor, int vhdl)
{
    if (!cursor || !*cursor)
        return nullptr;
    const char* p = skipBlanks(*cursor);
    if (*p == '[' || *p == '(')
        return takeThrough(cursor, p, "])");
    return commandToken(cursor, vhdl);
}

int pathexpr_is_operator_name(const char* text)
{
    static constexpr const char* kWords[] = {"abs", "and", "mod", "nand", "nor", "not", "or",   "rem",
                                             "rol", "ror", "sla", "sll",  "sra", "srl", "xnor", "xor"};
    if (!text)
        return 0;
    size_t n = 0;
    // The whole run of letters is taken, so "order" counts 5 and is refused instead of matching by
    // its leading "or".
    while (std::isalpha(static_cast<unsigned char>(text[n])))
        ++n;
    if (n < 2 || n > 4)
        return 0;
    bool known = false;
    for (const char* w : kWords)
        if (std::strlen(w) == n && strncasecmp(w, text, n) == 0)
            known = true;
    if (!known)
        return 0;
    const char* p = text + n;
    if (*p == '"')
        return 1;
    // Each test stops at the first mismatch, so nothing behind the terminator is read. and__12"
    // passes, while and__" fails for want of a digit.
    if (p[0] != '_' || p[1] != '_' || !std::isdigit(static_cast<unsigned char>(p[2])))
        return 0;
    p += 2;
    while (std::isdigit(static_cast<unsigned char>(*p)))
        ++p;
    return *p == '"' ? 1 : 0;
}

ZvxObj* pathexpr_generate_element(ZvxObj* scope, const char* component)
{
    if (!scope || !component)
        return nullptr;
    const char* text = component[0] == '\\' ? component + 1 : component;
    for (ZvxObj* c = ObjFirstChild(scope); c && c != ZVX_UNEXPANDED; c = c->next) {
        if (c->kind != 1039 || !c->name)
            continue;
        // The name is compared as text: names in a log may hold any character.
        const size_t n = std::strlen(c->name);
        // An equal prefix proves that text has at least n characters, which makes text[n]
        // readable. For the child g and the component g__3, n is 1 and the digits start at index 4
        // - 1 = 3.
        if (std::strncmp(text, c->name, n) != 0 || text[n] != '_' || text[n + 1] != '_')
            continue;
        const char* digits = text + n + 2;
        const char* d = digits;
        if (*d == '-' || *d == '+')
            ++d;
        if (!std::isdigit(static_cast<unsigned char>(*d)))
            continue;
        // The first child whose name fits decides.
        errno = 0;
        char* end = nullptr;
        const long long index = std::strtoll(digits, &end, 10);
        // The index is narrowed to int32_t below; without the limits 4294967297 would wrap to 1
        // and name a wrong element.
        if (errno == ERANGE || index < INT32_MIN || index > INT32_MAX)
            return nullptr;
        ZvxRegionObj* container = ObjAsRegion(c);
        type_desc* type = container && container->regionType ? container->regionType : ObjGetTypeDesc(c);
        if (!type)
            return nullptr;
        type_desc* indexType = td_index_type(type);
        const type_desc* bounds = indexType ? indexType : type;
        if (index < bounds->low.i || index > bounds->high.i)
            return nullptr;
        std::string name = c->name;
        name += '(';
        if (indexType) {
            // The earlier setting is put back at once, so the switch covers this one text only.
            const int saved = td_set_show_positions(0);
            name += value_to_type_string(static_cast<int32_t>(index), indexType);
            td_set_show_positions(saved);
        } else {
            name += std::to_string(index);
        }
        name += ')';
        return zvxResolvePathComponent(scope, name.c_str(), 0);
    }
    return nullptr;
}

ZvxObj* pathexpr_match_dotted_region(ZvxObj* scope, const char** cursor)
{
    if (!scope || !cursor || !*cursor || !**cursor)
        return nullptr;
    // The table is built from the root whatever scope was passed, since every scope of the file
    // shares it.
    ZvxObj* root = rootOf(scope);
    ZvxFile* file = ObjReaderFile(root);
    std::unique_ptr<DottedTable> transient;
    DottedTable* table = nullptr;
    if (file) {
        // An empty table is kept too, so a file without dotted names is walked once. Top-level
        // regions added while the table is kept are not in it.
        if (!file->pathexprData)
            file->pathexprData = buildDottedTable(root);
        table = static_cast<DottedTable*>(file->pathexprData);
    } else {
        // With no file to keep it, the table lives until this call returns; the region handed back
        // belongs to the symbol tree and outlasts it.
        transient.reset(buildDottedTable(root));
        table = transient.get();
    }
    const char* text = *cursor + 1;
    for (const DottedEntry& e : table->entries) {
        const size_t skip = dottedSkip(e, text);
        if (skip == std::string::npos)
            continue;
        *cursor = text + skip;
        return e.region;
    }
    return nullptr;
}

void pathexpr_dotted_table_release(void* table)
{
    // The cast gives the table its type back, so that deleting it also frees the entries and their
    // names. NULL is accepted.
    std::unique_ptr<DottedTable> owned(static_cast<DottedTable*>(table));
}

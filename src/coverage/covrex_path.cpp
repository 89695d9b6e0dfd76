// Path matching: the path walk, unique IDs and the pattern walks.
#include "coverage/covrex_path.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include "coverage/covrex_history.h"
#include "coverage/covrex_db.h"
#include "coverage/covrex_error.h"
#include "coverage/covrex_items.h"
#include "coverage/covrex_match.h"
#include "coverage/covrex_names.h"
#include "coverage/covrex_nav.h"
#include "coverage/covrex_ops.h"
#include "coverage/covrex_range.h"
#include "coverage/covrex_scope.h"
#include "coverage/covrex_sparse.h"
#include "coverage/covrex_tags.h"
#include "base/dstr.h"
#include "base/rbtree.h"
#include "types/hdl_names.h"
#include "types/cmd_tokens.h"

namespace {

// A type word is split into high and low halves, and a leaf needs an empty high half as well as a
// low bit inside COVREX_MASK_LEAF. The path walk ends at a leaf, even with text left.
bool isLeaf(const covrexScope* s)
{
    return covrexi_type_high(s->type) == 0 && (covrexi_type_low(s->type) & COVREX_MASK_LEAF);
}

// Codes 0 and 13 are the ones vhdlLanguage accepts; 4 is caseless too but keeps its escaped names
// in paths. All other languages compare names with case.
bool caseless(const covrexScope* s)
{
    int language = covrexi_scope_language(s);
    return language == 0 || language == 4 || language == 13;
}

void skipBlanks(const char*& p)
{
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')
        ++p;
}

/// The child of parent (NULL: the top level) named name, by the scope name rule.
covrexScope* childByName(covrexT db, covrexScope* parent, const char* name)
{
    // Entries of type 0 are passed over at the top level, here and in the other list walks.
    if (!parent) {
        for (covrexScope* s = db->firstTop; s; s = s->next)
            if (s->type != 0 && covrexi_compare_scope_name(s, name) == 0)
                return s;
        return nullptr;
    }
    // Under a covergroup the instance index is the sole source: without an index the answer is
    // NULL, and there is no fall back to the child search.
    if (parent->type == COVREX_COVERGROUP) {
        auto* cg = static_cast<covrexCovergroupScope*>(parent);
        return cg->instanceIndex ? static_cast<covrexScope*>(RBfind(cg->instanceIndex, name)) : nullptr;
    }
    return covrexi_find_child_by_name(db, parent, name);
}

/// The child of parent (NULL: the top level) whose name is exactly name.
covrexScope* childExact(covrexT db, covrexScope* parent, const std::string& name)
{
    // The comparison is byte for byte whatever the language, so the walk uses this for names that
    // the ordinary name rule did not find.
    if (!parent) {
        for (covrexScope* s = db->firstTop; s; s = s->next)
            if (s->type != 0 && s->name && name == s->name)
                return s;
        return nullptr;
    }
    for (covrexScope* s = covrexi_next_child(db, parent, nullptr, ~0ull); s;
         s = covrexi_next_child(db, parent, s, ~0ull))
        if (s->name && name == s->name)
            return s;
    return nullptr;
}

/// Copies from p up to the bracket that closes the one at p (nesting counted).
const char* closeBracket(const char* p)
{
    // The result points just past the closing bracket: for "[a[1]]x" the depth runs 1, 2, 1, 0 and
    // the result is at x. Brackets of the other kind are plain text. Without a closing bracket the
    // result is the terminator, so the token takes the rest of the text.
    char open = *p;
    char close = open == '[' ? ']' : ')';
    int depth = 0;
    for (; *p; ++p) {
        if (*p == open)
            ++depth;
        else if (*p == close && --depth == 0)
            return p + 1;
    }
    return p;
}

int16_t groupKind(const covrexScope* s)
{
    // Narrowing to 16 bits drops the upper flag bits, so the kind can be compared with plain
    // numbers. The caller must have checked that s is a COVREX_GROUP, because the cast is
    // unchecked.
    return static_cast<int16_t>(static_cast<const covrexGroupScope*>(s)->groupFlags);
}

// 4098 and 4099 are kinds 2 and 3 with bit 0x1000 added. Members of such groups are joined with a
// point in a path.
bool recordLikeGroup(int16_t kind) { return kind == 2 || kind == 3 || kind == 4098 || kind == 4099; }

// Members of these groups are written as an index in brackets, and indexedChild resolves such an
// index again.
bool vectorLikeGroup(int16_t kind) { return kind == 5 || kind == 8196 || kind == 12292; }

bool vhdlLanguage(int language) { return language == 0 || language == 13; }

/// Appends one scope's part of a path.
void appendComponent(std::string& out, char sep, const covrexScope* s)
{
    std::string name = s->name ? s->name : "";
    const covrexScope* parent = s->parent;
    // The parent's language decides, not the scope's own: only below a VHDL parent is an escaped
    // name turned into plain text.
    if (!name.empty() && name[0] == '\\' && parent && vhdlLanguage(covrexi_scope_language(parent))) {
        // A toggle's bit part after the name's last backslash stays as it is.
        std::string tail;
        if (s->type == COVREX_TOGGLE) {
            // For "\a b\(3)" the last backslash is at 4, so "(3)" becomes the tail and "\a b\" is
            // converted alone. When the sole backslash is the leading one, last is 0 and the whole
            // name goes to the conversion.
            size_t last = name.rfind('\\');
            if (last > 0) {
                tail = name.substr(last + 1);
                name.resize(last + 1);
            }
        }
        dstr plain;
        dstrInit(&plain);
        // The converted text is copied into a std::string before plain is freed, so nothing refers
        // to the buffer afterwards.
        name = std::string(escaped_name_plain(name.c_str(), &plain, 0)) + tail;
        dstrFree(&plain);
    }
    // A design unit brings its own "::", so its direct child is appended bare: "work.top" and "u1"
    // give "work.top::u1". This test must come before the group tests, which look at the parent
    // alone.
    if (covrexi_is_du_type(s->type)) {
        out += name + "::";
    } else if (parent && covrexi_is_du_type(parent->type)) {
        out += name;
    } else if (parent && parent->type == COVREX_GROUP && recordLikeGroup(groupKind(parent))) {
        out += "." + name;
    } else if (parent && parent->type == COVREX_GROUP && vectorLikeGroup(groupKind(parent))) {
        // The element's own language picks the bracket: element 3 becomes "(3)" for VHDL and "[3]"
        // otherwise.
        out += vhdlLanguage(covrexi_scope_language(s)) ? "(" + name + ")" : "[" + name + "]";
    } else {
        // A zero separator adds nothing. Otherwise the separator comes first, so a path from the
        // top level starts with it.
        if (sep)
            out += sep;
        out += name;
    }
}

/// The exclusion text of a toggle whose path is path: the path (braced when it holds a
/// backslash, a blank or a bracket) with the bins whose flags mark them excluded.
std::string toggleExclusionText(covrexT db, covrexScope* toggle, const std::string& path)
{
    // The leading blank belongs to the quoted form, so several of them can be joined into a list
    // without further separators.
    const std::string quoted =
        path.find_first_of("\\ [") != std::string::npos ? " {" + path + "}" : " " + path;
    const int kind = static_cast<const covrexToggleScope*>(toggle)->toggleKind;
    const int bins = covrex_GetScopeNumCovers(db, toggle);
    std::string text;
    if (kind == COVREX_TOGGLE_REG_SCALAR || kind == COVREX_TOGGLE_SCALAR ||
        kind == COVREX_TOGGLE_REG_SCALAR_EXT || kind == COVREX_TOGGLE_SCALAR_EXT) {
        static const char* const transitions[] = {" 10", " 01", " 0Z", " Z0", " 1Z", " Z1"};
        const bool extended = kind == COVREX_TOGGLE_REG_SCALAR_EXT || kind == COVREX_TOGGLE_SCALAR_EXT;
        // Bin i belongs to transitions[i]: two bins for the plain kinds and six for the extended
        // ones, further limited by the bins the toggle really has. With only bin 1 excluded the
        // text ends in " -trans 01".
        text = quoted + " -trans";
        for (int i = 0; i < (extended ? 6 : 2) && i < bins; ++i)
            if (covrex_GetCoverFlags(db, toggle, i) & 0x1e0)
                text += transitions[i];
        return text;
    }
    // A toggle of any other kind gets its path back unchanged, without the leading blank or
    // braces.
    if (kind != 0)
        return path;
    // Each excluded bin adds a full copy of the path: bins 0 and 2 of p give " p(0) p(2)". When no
    // bin is excluded, the path alone stands for the whole toggle.
    for (int i = 0; i < bins; ++i)
        if (covrex_GetCoverFlags(db, toggle, i) & 0x1e0)
            text += quoted + "(" + std::to_string(i) + ")";
    return text.empty() ? quoted : text;
}

/// The bit number a text holds (decimal, optionally negative, nothing else), or false.
bool bitNumber(const char* text, int64_t* bit)
{
    if (!text || !*text)
        return false;
    char* end = nullptr;
    long long v = std::strtoll(text, &end, 10);
    // Trailing text such as "3a" is refused. A number too long for strtoll is clamped to the limit
    // of long long, which lies outside the 32-bit bounds and is refused as well.
    if (*end != '\0' || v < INT32_MIN || v > INT32_MAX)
        return false;
    *bit = v;
    return true;
}

// Beyond the type check this guarantees at least one range, which lets the callers read ranges[0]
// and ranges[1].
bool orderedGroup(const covrexScope* group)
{
    return group && group->type == COVREX_GROUP &&
           (static_cast<const covrexGroupScope*>(group)->groupFlags & COVREX_GROUP_ORDERED) &&
           static_cast<const covrexGroupScope*>(group)->rangeCount > 0;
}

/// A component "name[index]" or "name(index)" whose whole text names no child: the
/// element index of the vector-like group name.
covrexScope* indexedChild(covrexT db, covrexScope* parent, const std::string& comp)
{
    const size_t open = comp.find_first_of("[(");
    // There must be a name before the bracket and at least one character inside: "m[3]" has open 1
    // and size 4, which just passes, while "m[]" fails.
    if (open == std::string::npos || open == 0 || comp.size() < open + 3)
        return nullptr;
    const char close = comp[open] == '[' ? ']' : ')';
    if (comp.back() != close)
        return nullptr;
    covrexScope* group = childByName(db, parent, comp.substr(0, open).c_str());
    if (!group || group->type != COVREX_GROUP || !vectorLikeGroup(groupKind(group)))
        return nullptr;
    const std::string index = comp.substr(open + 1, comp.size() - open - 2);
    // The numeric lookup comes first because it uses the group's ranges and element table. The
    // search by name then serves elements that are not toggles and indexes that are not numbers.
    if (covrexScope* bit = covrexi_toggle_by_bit(db, group, index.c_str()))
        return bit;
    return covrexi_find_child_by_name(db, group, index.c_str());
}

}  // namespace

const char* covrexi_object_path(covrexT db, covrexScope* scope)
{
    // The path is built in a buffer owned by the database, so the returned text holds only until
    // the next call and must not be freed. A NULL scope gives an empty text.
    dstr* out = db->hierName;
    dstrClear(out);
    if (!scope)
        return dstrValue(out);
    // Parents are collected from the scope upwards and appended in reverse, because each part's
    // separator depends on the parent before it.
    std::vector<const covrexScope*> chain;
    for (const covrexScope* s = scope; s; s = s->parent)
        chain.push_back(s);
    std::string path;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        appendComponent(path, db->separator, *it);
    // The flag asks for the exclusion form for a single call: it is cleared here, so the next call
    // for the same toggle returns the ordinary path.
    if (scope->type == COVREX_TOGGLE && (scope->flags & 0x4000000)) {
        path = toggleExclusionText(db, scope, path);
        scope->flags &= ~0x4000000u;
    }
    dstrAppend(out, path.c_str());
    return dstrValue(out);
}

int64_t covrexi_bit_offset(covrexT, covrexScope* group, const char* bitText)
{
    int64_t bit = 0;
    if (!orderedGroup(group) || !bitNumber(bitText, &bit))
        return -1;
    const auto* g = static_cast<const covrexGroupScope*>(group);
    // Only the first range counts, and the offset runs from its lower bound whatever the
    // direction. With bounds 7 and 4, or 4 and 7, bit 5 gives offset 1 and bit 3 gives -1.
    const int64_t lo = std::min(g->ranges[0], g->ranges[1]), hi = std::max(g->ranges[0], g->ranges[1]);
    return bit >= lo && bit <= hi ? bit - lo : -1;
}

covrexScope* covrexi_toggle_by_bit(covrexT db, covrexScope* group, const char* bitText)
{
    int64_t bit = 0;
    if (!orderedGroup(group) || !bitNumber(bitText, &bit))
        return nullptr;
    auto* g = static_cast<covrexGroupScope*>(group);
    bool inside = false;
    // Ranges are stored as pairs, and either bound may be the larger one. A bit inside any of them
    // is accepted, unlike in covrexi_bit_offset.
    for (int32_t r = 0; r < g->rangeCount && !inside; ++r) {
        const int64_t a = g->ranges[2 * r], b = g->ranges[2 * r + 1];
        inside = bit >= std::min(a, b) && bit <= std::max(a, b);
    }
    if (!inside)
        return nullptr;
    // The element table is used for the first range alone. With ranges 7..4 and 15..12, bit 13 is
    // inside but has offset -1, so it is found by its name "13". An empty table slot takes the
    // same way.
    const int64_t offset = covrexi_bit_offset(db, group, bitText);
    if (g->elements && offset >= 0)
        if (covrexScope* t = g->elements[offset])
            return t;
    // The toggle is named by its bit in decimal.
    return covrexi_lookup_child(db, group, std::to_string(bit).c_str(), COVREX_TOGGLE);
}

bool covrexi_path_token(const char** pos, bool retry, std::string& out)
{
    // The work is done on a copy of the position; when the function returns false, *pos is left
    // where it was.
    const char* p = *pos;
    skipBlanks(p);
    if (!*p)
        return false;
    // A bracket at the start is a token of its own, which is how an index reaches the walk after
    // its name has been split off.
    if (*p == '[' || *p == '(') {
        const char* end = closeBracket(p);
        out.assign(p, static_cast<size_t>(end - p));
        *pos = end;
        return true;
    }
    const char* start = p;
    char* tok = cmd_scan_token(&p, 4);
    if (!tok)
        return false;
    out = tok;
    if (tok[0] == '\\') {
        // An escaped name keeps the blanks that follow it, except in the retry mode.
        size_t n = out.size();
        while (n > 1 && (out[n - 1] == ' ' || out[n - 1] == '\t'))
            --n;
        out.resize(n);
        const char* after = start;
        // The end of the name in the text: the token's text without its blanks.
        after = start + n;
        // For "\bus /x" the normal mode returns "\bus " and the retry mode "\bus". Both leave the
        // position at the '/', so only the spelling of the name differs.
        if (!retry) {
            while (*after == ' ' || *after == '\t')
                out.push_back(*after++);
        }
        p = after;
        if (retry)
            skipBlanks(p);
    }
    // A token directly followed by a bracket takes the bracketed part with it.
    while (*p == '[' || *p == '(') {
        // Bracket groups are taken in turn, so those of "a[3][1]" stay in one component with the
        // name. The caller tries the whole text as a name before it splits off an index.
        const char* end = closeBracket(p);
        out.append(p, static_cast<size_t>(end - p));
        p = end;
    }
    *pos = p;
    return true;
}

// The result is the deepest scope that matched, and the cursor is where the unmatched text begins.
// Success therefore needs both: covrex_MatchScopeByPath insists on nothing being left, while
// covrex_MatchCoverByPath takes the rest as an item name.
covrexScope* covrexi_walk_path(covrexT db, const char* path, const char** cursorOut)
{
    // Binding cursor to a local when the caller passes NULL lets each exit below store the
    // position unconditionally.
    const char* dummy = nullptr;
    const char*& cursor = cursorOut ? *cursorOut : dummy;
    cursor = path;
    if (!path)
        return nullptr;
    if (db->mode == COVREX_MODE_IN_MEMORY)
        covrexi_ensure_loaded(db);
    const char sep = db->separator;
    const char* p = path;
    covrexScope* result = nullptr;
    // This is the position just after the last component that matched. Failed attempts go back to
    // it, so the cursor does not include text that was read but not resolved.
    const char* remembered = p;
    bool retry = false;
    bool retried = false;

    // A leading separator is compared with whole top-level names, so a name that contains special
    // characters is found before any tokenizing. If none fits, p stays at the start and the loop
    // skips the separator as an ordinary token.
    if (*p == sep) {
        const char* text = p + 1;
        for (covrexScope* s = db->firstTop; s; s = s->next) {
            if (s->type == 0 || !s->name)
                continue;
            size_t n = std::strlen(s->name);
            bool same =
                caseless(s) ? strncasecmp(text, s->name, n) == 0 : std::strncmp(text, s->name, n) == 0;
            // The name must be followed by the end, a separator or a point; otherwise "/top2"
            // would match a scope named "top".
            if (!same || (text[n] != '\0' && text[n] != sep && text[n] != '.'))
                continue;
            if (isLeaf(s)) {
                cursor = text + n;
                return s;
            }
            result = s;
            p = text + n;
            remembered = p;
            break;
        }
    } else if (std::strchr(path, '.')) {
        if (std::strstr(path, "::")) {
            // Longer and longer prefixes are tried, since a design unit's name may itself hold
            // "::". For "a::b::c" the candidates are "a" and then "a::b", and the first one known
            // wins.
            for (const char* at = std::strstr(path, "::"); at; at = std::strstr(at + 2, "::")) {
                std::string prefix(path, static_cast<size_t>(at - path));
                if (covrexScope* du = covrexi_lookup_du(db, prefix.c_str())) {
                    result = du;
                    p = at + 2;
                    remembered = p;
                    break;
                }
            }
        } else if (covrexScope* du = covrexi_lookup_du(db, path)) {
            // The whole path named a design unit, so the text counts as consumed.
            cursor = path + std::strlen(path);
            return du;
        }
    }

    std::string comp;
    const std::string sepText(1, sep);
    for (;;) {
        // This keeps the start of the raw token. The fallbacks below need the source text, because
        // comp may have lost its quotes or been cut at a special character.
        const char* before = p;
        skipBlanks(before);
        if (!covrexi_path_token(&p, retry, comp))
            break;
        // Inside a record-like group a point only separates members, so it is skipped as a
        // separator would be.
        if (comp == "." && result && result->type == COVREX_GROUP) {
            int16_t kind = static_cast<int16_t>(static_cast<covrexGroupScope*>(result)->groupFlags);
            if (kind == 2 || kind == 3 || kind == 4098 || kind == 4099)
                continue;
        }
        // Separators carry no meaning of their own here, and repeated ones are harmless.
        if (comp == sepText || comp == "::")
            continue;
        covrexScope* found = nullptr;
        // A component with '*' is not given to the ordinary lookup, but the exact comparisons
        // further down may still find a name that really holds one.
        if (comp.find('*') == std::string::npos) {
            found = childByName(db, result, comp.c_str());
            if (!found && result)
                found = indexedChild(db, result, comp);
        }
        if (found) {
            // Nothing is looked up below a leaf. Any text left stays behind the cursor for the
            // caller to judge.
            if (isLeaf(found)) {
                cursor = p;
                return found;
            }
            result = found;
            remembered = p;
            continue;
        }
        // (a) an escaped name read again without its blanks, once
        if (comp[0] == '\\' && db->escapedNames && !retried) {
            // Once set, retry stays on for the rest of the walk, while retried keeps this rewind
            // from happening twice and looping on the same text.
            retry = retried = true;
            p = remembered;
            continue;
        }
        // (b) a name that carries its double quotes
        if (*before == '"' && comp != "\"") {
            // The quotes are put back because childExact compares the stored name literally,
            // including any quotes in it.
            std::string quoted = "\"" + comp + "\"";
            if (covrexScope* q = childExact(db, result, quoted)) {
                if (isLeaf(q)) {
                    cursor = p;
                    return q;
                }
                result = q;
                remembered = p;
                continue;
            }
        }
        // (c) escaped text left: the walk ends
        if (std::strchr(before, '\\')) {
            cursor = remembered;
            return result;
        }
        // (d) the text up to the next separator as one name
        const char* end = std::strchr(before, sep);
        if (!end)
            end = before + std::strlen(before);
        const std::string text(before, static_cast<size_t>(end - before));
        covrexScope* whole = childExact(db, result, text);
        // An escaped name under a VHDL scope, which a path gives in its plain text.
        if (!whole && result && vhdlLanguage(covrexi_scope_language(result))) {
            // Both stored spellings are tried, the one closed by a backslash and the one ended by
            // a blank, so plain "a+b" finds "\a+b\" or "\a+b ".
            whole = childExact(db, result, "\\" + text + "\\");
            if (!whole)
                whole = childExact(db, result, "\\" + text + " ");
        }
        // Nothing fits, so the scopes found so far are returned and the cursor goes back to the
        // start of the unresolved text.
        if (!whole) {
            cursor = remembered;
            return result;
        }
        p = end;
        if (isLeaf(whole)) {
            cursor = p;
            return whole;
        }
        result = whole;
        remembered = p;
    }
    cursor = p;
    return result;
}

// ---------------------------------------------------------------------------------------
// unique IDs
// ---------------------------------------------------------------------------------------

covrexScope* covrexi_match_unique_id(covrexT db, covrexScope* scope, const char* id, int* coverindex)
{
    // A scope part reads "n:name", n being the number of the single type bit; a cover part reads
    // ":n:name". With '/' as separator, "/5:top/:9:b" finds the top-level scope top of type 1<<5
    // and in it the item b of type 1<<9.
    if (coverindex)
        *coverindex = -1;
    if (!id || !*id)
        return nullptr;
    const char sep = db->separator;
    const char* p = id;
    covrexScope* current = scope;
    // A leading separator anchors the ID at the top level, and the scope passed in is then
    // ignored.
    if (*p == sep) {
        current = nullptr;
        ++p;
    }
    // Components, backslash escapes undone.
    std::vector<std::string> parts(1);
    for (; *p; ++p) {
        // A backslash makes the next character literal, so "5:a\/b" is one part whose name is
        // "a/b". A backslash at the very end is kept as it is.
        if (*p == '\\' && p[1]) {
            parts.back().push_back(*++p);
            continue;
        }
        if (*p == sep) {
            parts.emplace_back();
            continue;
        }
        parts.back().push_back(*p);
    }
    // This reads the digits between from and the next colon. A missing colon, no digits, another
    // character or a value above 63 gives -1; the bound keeps the later 64-bit shift valid and is
    // checked per digit, so n cannot overflow.
    auto number = [](const std::string& text, size_t from, size_t* colon) -> int {
        size_t c = text.find(':', from);
        if (c == std::string::npos || c == from)
            return -1;
        int n = 0;
        for (size_t i = from; i < c; ++i) {
            if (text[i] < '0' || text[i] > '9')
                return -1;
            n = n * 10 + (text[i] - '0');
            if (n > 63)
                return -1;
        }
        *colon = c;
        return n;
    };
    for (size_t i = 0; i < parts.size(); ++i) {
        const std::string& part = parts[i];
        // An empty last part comes from a trailing separator or an empty remainder, and is
        // accepted.
        if (part.empty() && i + 1 == parts.size())
            break;
        size_t colon = 0;
        if (!part.empty() && part[0] == ':') {
            // A NULL coverindex marks a caller that wants scopes only, for which an ID with a
            // cover part does not match. An item also needs a scope to be looked up in.
            if (!coverindex || !current)
                return nullptr;
            int n = number(part, 1, &colon);
            if (n < 0)
                return nullptr;
            // A missing item, or one of another type, leaves index at -1 while the scope is still
            // returned. Callers must therefore test *coverindex and not just the result.
            int index = covrex_MatchCoverInScope(db, current, part.c_str() + colon + 1);
            if (index >= 0 && covrex_GetCoverType(db, current, index) != (1ull << n))
                index = -1;
            *coverindex = index;
            return current;
        }
        int n = number(part, 0, &colon);
        if (n < 0)
            return nullptr;
        covrexScope* next = covrex_MatchScopeByNameAndType(db, current, part.c_str() + colon + 1, 1ull << n);
        if (!next || next->type != (1ull << n))
            return nullptr;
        current = next;
    }
    return current;
}

covrexScope* covrexi_current_testplan(covrexT db)
{
    // The value is set by followTestplan while it visits the objects tagged like a plan, and is
    // put back afterwards.
    return covrexi_handle_ok(db) ? db->pathTestplan : nullptr;
}

extern "C" {

covrexScopeT covrex_MatchScopeByPath(covrexT db, const char* path)
{
    if (!covrexi_check_db(db) || !covrexi_need_full_tree(db, "covrex_MatchScopeByPath"))
        return nullptr;
    // An empty path is reported as an error, whereas covrex_MatchCoverByPath answers a NULL path
    // with a silent 0.
    if (!path || !*path) {
        COVREX_REPORT(6825, 2, "covrex_MatchScopeByPath");
        return nullptr;
    }
    const char* cursor = path;
    covrexScope* s = covrexi_walk_path(db, path, &cursor);
    skipBlanks(cursor);
    // Trailing blanks are tolerated, but any other unread text means that only part of the path
    // resolved, which counts as no match.
    return s && *cursor == '\0' ? s : nullptr;
}

int covrex_MatchCoverByPath(covrexT db, const char* path, covrexScopeT* scope, int* coverindex)
{
    // The outputs are reset before any check, so they hold defined values on each return. The
    // result is -1 for an unusable database, 0 when nothing matches and 1 when an item is found.
    if (scope)
        *scope = nullptr;
    if (coverindex)
        *coverindex = -1;
    if (!covrexi_check_db(db) || !covrexi_need_full_tree(db, "covrex_MatchCoverByPath"))
        return -1;
    if (!path)
        return 0;
    const char* cursor = path;
    covrexScope* s = covrexi_walk_path(db, path, &cursor);
    // The scope is stored even if the item is not found later, so a result of 0 may come with a
    // scope.
    if (scope)
        *scope = s;
    if (!s)
        return 0;
    // One separator between scope and item is skipped; '/' is accepted whatever separator the
    // database uses.
    if (*cursor == '/' || *cursor == db->separator)
        ++cursor;
    int index = covrex_MatchCoverInScope(db, s, cursor);
    if (coverindex)
        *coverindex = index;
    return index >= 0 ? 1 : 0;
}

covrexScopeT ucis_MatchScopeByUniqueID(covrexT db, covrexScopeT scope, const char* uniqueId)
{
    if (!covrexi_check_db(db) || !covrexi_need_full_tree(db, "ucis_MatchScopeByUniqueID"))
        return nullptr;
    // Passing no index makes the matcher refuse IDs that name a cover item.
    return covrexi_match_unique_id(db, scope, uniqueId, nullptr);
}

covrexScopeT ucis_CaseAwareMatchScopeByUniqueID(covrexT db, covrexScopeT scope, const char* uniqueId)
{
    return ucis_MatchScopeByUniqueID(db, scope, uniqueId);
}

covrexScopeT ucis_MatchCoverByUniqueID(covrexT db, covrexScopeT scope, const char* uniqueId, int* coverindex)
{
    int dummy = -1;
    // Without a place for the index the local one is used; a NULL would make the matcher refuse
    // the cover part.
    if (!coverindex)
        coverindex = &dummy;
    *coverindex = -1;
    if (!covrexi_check_db(db) || !covrexi_need_full_tree(db, "ucis_MatchCoverByUniqueID"))
        return nullptr;
    return covrexi_match_unique_id(db, scope, uniqueId, coverindex);
}

covrexScopeT ucis_CaseAwareMatchCoverByUniqueID(covrexT db, covrexScopeT scope, const char* uniqueId,
                                                int* coverindex)
{
    return ucis_MatchCoverByUniqueID(db, scope, uniqueId, coverindex);
}

}  // extern "C"

// ---------------------------------------------------------------------------------------
// pattern walks
// ---------------------------------------------------------------------------------------

namespace {

/// The component last warned about with 6867 (one warning per component in a row).
std::string& lastRangeWarning()
{
    // The text outlives a walk and is shared by all databases, so a later walk that starts with
    // the same component does not warn again.
    static std::string text;
    return text;
}

// Holds the settings of one walk. run splits the path, visit lists the children of a scope, and
// matchObject tests each one and calls visit again for the remainder; items handles cover items.
// COVREX_SCAN_STOP from the callback is passed up through all of them.
struct PatternWalk {
    covrexT db;
    bool recurse;
    uint64_t descendMask;
    uint64_t reportMask;
    uint64_t coverMask;
    const char* coverPattern;  ///< NULL: none
    covrexCBFuncT cb;
    void* userdata;
    // True while the walk is at or below a group. Each change is undone on the way back, except
    // after a stop, and it silences the range warning.
    bool groupMet = false;

    char sep() const { return db->separator; }

    int report(int reason, covrexObjT obj, int index)
    {
        covrexCBDataT data{reason, db, obj, index};
        return cb ? cb(userdata, &data) : COVREX_SCAN_CONTINUE;
    }

    /// Splits the first component off a rest of path.
    void splitRest(const std::string& path, std::string& comp, std::string& rest) const
    {
        // The path is still being read after comp and rest are cleared, so neither may be the same
        // string as path.
        const char* p = path.c_str();
        comp.clear();
        rest.clear();
        while (*p == sep())
            ++p;
        if (!covrexi_path_token(&p, false, comp))
            return;
        while (*p == sep() || *p == ' ')
            ++p;
        rest = p;
    }

    bool glob(const std::string& pattern, const char* name, const covrexScope* s) const
    {
        return name && hdl_glob_match_internal(pattern.c_str(), name, caseless(s) ? 0 : 1);
    }

    bool holdsStmtBins(covrexScope* s) const
    {
        covrexChildren* ch = covrexi_children_of(s);
        return covrexi_holds_code_coverage(s->type) && ch && ch->kinds && ch->kinds->stmtCount > 0;
    }

    /// A component with an index, range or dotted part (step 6): true when it matches s,
    /// with rest extended by the remainder.
    bool splitMatch(covrexScope* s, const std::string& comp, std::string& rest)
    {
        // The search starts at 1 so that a leading bracket is handled separately. "mem[3]" splits
        // into "mem" and "[3]", "rec.f" into "rec" and "f"; the point is dropped but the bracket
        // kept, because it marks the next component as an index.
        size_t at = comp.find_first_of("[(.", 1);
        if (comp[0] == '[' || comp[0] == '(')
            at = 0;
        if (at == std::string::npos)
            return false;
        std::string namePart = comp.substr(0, at);
        std::string remainder = comp.substr(comp[at] == '.' ? at + 1 : at);
        bool element = at == 0 && s->parent && s->parent->type == COVREX_GROUP;
        if (element) {
            covrexRangePatternT* r = covrexi_range_pattern(comp.c_str());
            if (!r || !r->closed || !s->name)
                return false;
            char* end = nullptr;
            long value = std::strtol(s->name, &end, 10);
            bool numeric = end != s->name && *end == '\0';
            // A range needs an element whose name is entirely a number. With low 2 and high 7 the
            // element "5" matches and "8" does not; a negative high leaves the range open upwards.
            if (r->ranged)
                return numeric && value >= r->low && (r->high < 0 || value <= r->high);
            // A single index is compared as text, so it also works for elements whose names are
            // not numbers.
            const char* index = dstrValue(&r->index);
            return std::strcmp(index, "*") == 0 || std::strcmp(index, s->name) == 0;
        }
        if (!glob(namePart, s->name, s))
            return false;
        // The remainder goes in front of the rest, to be matched one level down: "mem[3]" with
        // rest "x" becomes "[3]/x" when the separator is '/'.
        rest = rest.empty() ? remainder : remainder + sep() + rest;
        return true;
    }

    void maybeWarn(covrexScope* s, const std::string& comp, const std::string& namePart)
    {
        // Below a group an index or range is resolved by splitMatch, so the message is limited to
        // other scopes whose name starts with the part before the bracket.
        if (groupMet || !s->name || covrexi_is_covergroup_family(s->type))
            return;
        if (std::strncmp(s->name, namePart.c_str(), namePart.size()) != 0)
            return;
        if (!covrexi_range_pattern_is_range(comp.c_str()))
            return;
        if (lastRangeWarning() == comp)
            return;
        lastRangeWarning() = comp;
        COVREX_REPORT(6867, comp.c_str());
    }

    bool inReportMask(covrexScope* s) const
    {
        // Bit 0x10000000 of the high word selects scopes that hold statement bins, whatever their
        // type; visit reads descendMask the same way.
        return covrexi_mask_has(reportMask, s->type) ||
               ((reportMask >> 32) & 0x10000000u && holdsStmtBins(s));
    }

    /// The children (and items) of parent (NULL: the top level) against comp and rest.
    int visit(covrexScope* parent, const std::string& comp, const std::string& rest)
    {
        const uint64_t all = ~static_cast<uint64_t>(COVREX_MASK_DU);
        for (covrexScope* c = covrex_NextSubScope(db, parent, nullptr, all); c;
             c = covrex_NextSubScope(db, parent, c, all)) {
            // descendMask filters the top level only. Below it each child is tested by name, and
            // reportMask decides what is reported.
            if (!parent && !covrexi_mask_has(descendMask, c->type) &&
                !(((descendMask >> 32) & 0x10000000u) && holdsStmtBins(c)))
                continue;
            if (matchObject(c, comp, rest) == COVREX_SCAN_STOP)
                return COVREX_SCAN_STOP;
        }
        if (parent && parent->type == COVREX_TESTPLAN &&
            followTestplan(parent, comp, rest) == COVREX_SCAN_STOP)
            return COVREX_SCAN_STOP;
        // Items are looked at when the path is used up in a recursive walk, or when comp is its
        // last component. A final name can thus match both child scopes and items, with the
        // children coming first.
        if (parent && coverMask && ((comp.empty() && recurse) || (!comp.empty() && rest.empty())))
            return items(parent, comp);
        return COVREX_SCAN_CONTINUE;
    }

    int items(covrexScope* s, const std::string& comp)
    {
        // Automatic bins of such a cross are not stored, so they are prepared before the iteration
        // when the database is set to include them.
        if (s->type == COVREX_CROSS && (s->flags & COVREX_SCOPE_CROSS_UNSTORED) &&
            db->iterateAllCrossAutoBins)
            covrexi_sparse_auto_bins(db, s);
        // A component of the path takes precedence over the separate item pattern; without either,
        // all items selected by coverMask match.
        std::string pattern = comp.empty() ? (coverPattern ? coverPattern : "*") : comp;
        if (!pattern.empty() && pattern[0] == '.')
            pattern.erase(0, 1);
        int index = -1;
        while (covrex_NextCoverInScope(db, s, &index, static_cast<int64_t>(coverMask))) {
            const char* name = covrexi_cover_item_name(db, s, index);
            if (!name || !hdl_glob_match_internal(pattern.c_str(), name, caseless(s) ? 0 : 1))
                continue;
            if (report(COVREX_REASON_CVBIN, s, index) == COVREX_SCAN_STOP)
                return COVREX_SCAN_STOP;
        }
        return COVREX_SCAN_CONTINUE;
    }

    /// Objects that share a tag with a testplan are visited as its children.
    int followTestplan(covrexScope* plan, const std::string& comp, const std::string& rest)
    {
        // A match below may start another tagged iteration or enter another plan, so both values
        // are saved here and restored after the loop, on a stop as well.
        void* savedCursor = db->taggedCursor;
        covrexScope* savedPlan = db->pathTestplan;
        db->pathTestplan = plan;
        int result = COVREX_SCAN_CONTINUE;
        int n = covrexi_obj_num_tags(db, plan, -1);
        // The tag texts are copied before any callback runs, so the loop does not depend on the
        // returned pointers staying valid.
        std::vector<std::string> tags;
        for (int i = 0; i < n; ++i) {
            const char* text = nullptr;
            if (covrexi_obj_ith_tag(db, plan, -1, i, &text) == 0 && text)
                tags.emplace_back(text);
        }
        for (const std::string& tag : tags) {
            covrexObjT obj = nullptr;
            int index = -1;
            for (int ok = covrexi_begin_tagged_with_index(db, tag.c_str(), &obj, &index);
                 ok && result != COVREX_SCAN_STOP; ok = covrexi_next_tagged_with_index(db, &obj, &index)) {
                if (!obj)
                    continue;
                int32_t kind = 0;
                // A history object is not a scope and must be sorted out before the cast below. It
                // is reported as a test, and only when no path remains and no item pattern is set;
                // its name is matched without case.
                if (covrexi_history_kind_of(obj, &kind)) {
                    const char* name = covrexi_history_name(obj);
                    if (rest.empty() && !coverPattern && name &&
                        (comp.empty() || hdl_glob_match_internal(comp.c_str(), name, 0)))
                        result = report(COVREX_REASON_TEST, obj, -1);
                    continue;
                }
                auto* s = static_cast<covrexScope*>(obj);
                // Testplans are not entered from here. The plan carries its own tags, so following
                // it again would recurse without end.
                if (s->type == COVREX_TESTPLAN || s->type == 0)
                    continue;
                // A non-negative index means that the tag is on one cover item rather than on the
                // scope, so only that item is tested and the scope is not walked.
                if (index >= 0) {
                    if (!coverMask || !rest.empty())
                        continue;
                    const char* name = covrexi_cover_item_name(db, s, index);
                    std::string pattern = comp.empty() ? (coverPattern ? coverPattern : "*") : comp;
                    if (name &&
                        covrexi_cover_mask_has(static_cast<int64_t>(coverMask),
                                               covrex_GetCoverType(db, s, index)) &&
                        hdl_glob_match_internal(pattern.c_str(), name, caseless(s) ? 0 : 1))
                        result = report(COVREX_REASON_CVBIN, s, index);
                    continue;
                }
                result = matchObject(s, comp, rest);
            }
            if (result == COVREX_SCAN_STOP)
                break;
        }
        db->taggedCursor = savedCursor;
        db->pathTestplan = savedPlan;
        return result;
    }

    int matchObject(covrexScope* s, const std::string& component, const std::string& restIn)
    {
        // Both texts are copied because the leading point may be removed and splitMatch may extend
        // the rest.
        std::string comp = component;
        std::string rest = restIn;
        if (!comp.empty() && comp[0] == '.')
            comp.erase(0, 1);
        bool isGroup = s->type == COVREX_GROUP;
        if (!comp.empty()) {
            bool matched = glob(comp, s->name, s);
            if (isGroup && comp.back() == '*' && (matched || comp == "*")) {
                // A group matched by a trailing '*' is walked whole.
                bool saved = groupMet;
                groupMet = true;
                if (inReportMask(s) && rest.empty() && !coverPattern &&
                    report(COVREX_REASON_SCOPE, s, -1) == COVREX_SCAN_STOP)
                    return COVREX_SCAN_STOP;
                // Passing "*" down makes nested groups take this branch again, so the whole nest
                // is walked even without recurse, and rest is applied below each match.
                int r = visit(s, "*", rest);
                groupMet = saved;
                return r;
            }
            if (!matched) {
                size_t bracket = comp.find_first_of("[(");
                if (bracket != std::string::npos)
                    maybeWarn(s, comp, comp.substr(0, bracket));
                // A scope that is not a group gets a second chance only as the element of a group,
                // with a component that starts with a bracket. A group may also have an index or
                // member part split off its name.
                if (!isGroup &&
                    !((comp[0] == '[' || comp[0] == '(') && s->parent && s->parent->type == COVREX_GROUP))
                    return COVREX_SCAN_CONTINUE;
                if (!splitMatch(s, comp, rest))
                    return COVREX_SCAN_CONTINUE;
            }
        }
        bool saved = groupMet;
        groupMet = groupMet || isGroup;
        int result = COVREX_SCAN_CONTINUE;
        bool reported = false;
        if (!rest.empty()) {
            std::string nextComp, nextRest;
            splitRest(rest, nextComp, nextRest);
            // A leaf is entered only if it has a child record; otherwise there is nothing below it
            // to match.
            if (!isLeaf(s) || covrexi_children_of(s))
                result = visit(s, nextComp, nextRest);
        } else {
            if (inReportMask(s) && !coverPattern) {
                result = report(COVREX_REASON_SCOPE, s, -1);
                reported = true;
            }
            // Empty texts match every object, so the recursion covers the whole subtree and the
            // masks alone choose what is reported.
            if (result != COVREX_SCAN_STOP && recurse)
                result = visit(s, "", "");
        }
        // The end is reported only after a matching start and after everything below it; a stop
        // suppresses it.
        if (reported && result != COVREX_SCAN_STOP &&
            report(COVREX_REASON_ENDSCOPE, s, -1) == COVREX_SCAN_STOP)
            result = COVREX_SCAN_STOP;
        groupMet = saved;
        return result;
    }

    int run(const char* path, const char* duPattern)
    {
        std::string p = path ? path : "";
        // With leading separators removed, "/top" and "top" start the same walk and a path of
        // separators alone becomes empty.
        while (!p.empty() && p[0] == sep())
            p.erase(0, 1);
        std::string comp, rest;
        if (!p.empty())
            splitRest(p, comp, rest);
        if (duPattern) {
            // Each design unit that matches is the starting point for the path. The unit itself is
            // reported only when there is neither a path nor an item pattern; otherwise only what
            // lies below it can be.
            for (covrexScope* du = db->firstDu; du; du = du->next) {
                if (du->type == 0 || !du->name ||
                    !covrexi_du_name_match(duPattern, du->name, 1, covrexi_scope_language(du)))
                    continue;
                int r = COVREX_SCAN_CONTINUE;
                if (!p.empty()) {
                    r = visit(du, comp, rest);
                } else if (!coverPattern) {
                    bool reported = false;
                    if (inReportMask(du)) {
                        r = report(COVREX_REASON_DU, du, -1);
                        reported = true;
                    }
                    if (r != COVREX_SCAN_STOP && recurse)
                        r = visit(du, "", "");
                    if (reported && r != COVREX_SCAN_STOP)
                        r = report(COVREX_REASON_ENDSCOPE, du, -1);
                } else if (recurse) {
                    r = visit(du, "", "");
                }
                if (r == COVREX_SCAN_STOP)
                    return COVREX_SCAN_STOP;
            }
            return COVREX_SCAN_CONTINUE;
        }
        return visit(nullptr, comp, rest);
    }
};

int callbackWalk(covrexT db, const char* call, int recurse, const char* path, const char* duPattern,
                 uint64_t descendMask, uint64_t reportMask, uint64_t coverMask, const char* coverPattern,
                 covrexCBFuncT cb, void* userdata)
{
    // An unusable database gives the same result as a walk that ran to its end, so the return
    // value cannot tell them apart.
    if (!covrexi_check_db(db) || !covrexi_need_full_tree(db, call))
        return COVREX_SCAN_CONTINUE;
    // The initialisers follow the order in which PatternWalk declares its fields, and the three
    // masks share one type, so reordering either side would swap them silently.
    PatternWalk walk{db, recurse != 0, descendMask, reportMask, coverMask, coverPattern, cb, userdata};
    return walk.run(path, duPattern);
}

}  // namespace

extern "C" {

int covrex_PathCallBack(covrexT db, int recurse, const char* path, const char* duNamePattern,
                        uint64_t descendMask, uint64_t reportMask, uint64_t coverMask, covrexCBFuncT cb,
                        void* userdata)
{
    // Without either pattern all top-level scopes are walked. With a design unit pattern the path
    // stays NULL, which makes run report the units themselves.
    if (!path && !duNamePattern)
        path = "*";
    return callbackWalk(db, "covrex_PathCallBack", recurse, path, duNamePattern, descendMask, reportMask,
                        coverMask, nullptr, cb, userdata);
}

int covrex_MatchCallBack(covrexT db, const char* namePattern, const char* duNamePattern, uint64_t descendMask,
                         uint64_t reportMask, uint64_t coverMask, covrexCBFuncT cb, void* userdata)
{
    // The check comes first because the separator is read from the database on the next line.
    if (!covrexi_check_db(db))
        return COVREX_SCAN_CONTINUE;
    // A path of just the separator is empty once run has trimmed it, so the whole tree is visited.
    // The item pattern is never NULL here, which keeps scopes from being reported and leaves the
    // cover items chosen by coverMask.
    char sep[2] = {db->separator, '\0'};
    return callbackWalk(db, "covrex_MatchCallBack", 1, sep, duNamePattern, descendMask, reportMask, coverMask,
                        namePattern ? namePattern : "*", cb, userdata);
}

}  // extern "C"

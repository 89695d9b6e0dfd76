// Object search by pattern and the child walks of the element iterators.
#include "wavexpr/pathexpr_search.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "types/cmd_tokens.h"
#include "types/type_desc.h"
#include "wavexpr/pathexpr_tokens.h"
#include "zvx/format/zvx_error.h"
#include "zvx/format/zvx_file.h"
#include "zvx/format/zvx_list.h"
#include "zvx/format/zvx_pools.h"
#include "zvx/reader/zvx_dataset.h"
#include "zvx/reader/zvx_kind_class.h"
#include "zvx/reader/zvx_lookup.h"
#include "zvx/reader/zvx_obj.h"
#include "zvx/reader/zvx_path.h"
#include "zvx/reader/zvx_symbol.h"

namespace {

// Kind classes of VHDL symbols, and the classes whose members take their parent's rule.
constexpr uint32_t kVhdlLow = 8062;
constexpr uint32_t kVhdlHigh = 0x40000000u;
constexpr uint32_t kVhdlMemberLow = 0x4000;
// Low-mask bits for access objects, used by the extra passes in Search::scope.
constexpr uint32_t kAccessObjectLow = 0x200;
// With this bit in the high mask, a start scope of kind 723 may itself be a result; see
// pathexpr_find_objects.
constexpr uint32_t kHighAssertionScopes = 1u << 29;
// With this bit in the high mask, internal ports are kept in regions that would otherwise hide
// them.
constexpr uint32_t kHighInternalSignals = 1u << 20;
// This pair of masks selects the children that pathexpr_next_child visits.
constexpr uint32_t kElementLow = 0xFFE01F00u;
constexpr uint32_t kElementHigh = 134267106u;

// What a result must satisfy. low and high together form one selection of kinds and go to
// ObjKindInMask as a pair; portMask is tested separately by portPasses.
struct Filters {
    uint32_t low;
    uint32_t high;
    uint32_t portMask;
};

// Runs one search and appends to the caller's list, which may already hold cells from earlier
// searches. scope decides where to look, region matches names below one object, and add appends
// the results. An object serves a single search, because before_ is taken at construction and
// dropRepeats relies on it.
class Search {
public:
    Search(ZvxSearchList* list, const char* designUnit, int caseFlag)
        : list_(list), designUnit_(designUnit), caseFlag_(caseFlag), before_(list ? list->last : nullptr)
    {
    }

    // The net number of results, since dropRepeats lowers it for each cell it removes.
    int added() const { return added_; }
    /// Drops repeated symbols among this search's results (kept at their first place).
    void dropRepeats();

    // Returns true when something literal was found.
    bool scope(ZvxObj* scope, const std::string& rest, int depth, bool upward, bool pattern, Filters f);

private:
    void add(ZvxObj* sym);
    bool nameMatches(const std::string& pattern, ZvxObj* parent, ZvxObj* child) const;
    bool childPasses(ZvxObj* region, ZvxObj* child, const Filters& f, bool hideInternal) const;
    void region(ZvxObj* region, const std::string& rest, bool pattern, const Filters& f);
    void assertionChildren(ZvxObj* scope, const std::string& rest, const Filters& f);

    ZvxSearchList* list_;
    const char* designUnit_;
    int caseFlag_;
    int added_ = 0;
    ZvxListCell* before_ = nullptr;  // the list's last cell before the search
    // A rest cut into its first component and what follows, once per text and mode: the
    // walk meets the same rest in every scope it enters.
    struct Split {
        std::string component;
        std::string next;
    };
    // Indexed by the vhdl flag: the tokenizer takes that flag, so the same text may be cut
    // differently in the two modes.
    std::unordered_map<std::string, Split> splits_[2];
    const Split& splitOf(const std::string& rest, int vhdl);
    // Only the whole-rest pass, assertion scopes, access objects and "(*)" can reach a
    // symbol twice; the ordinary walk cannot, so it needs no bookkeeping per result.
    bool mayRepeat_ = false;
};

bool isUnexpanded(ZvxObj* c) { return c == ZVX_UNEXPANDED; }

bool kindPasses(const Filters& f, int kind) { return ObjKindInMask(f.low, f.high, kind); }

// A mode of 0 passes whatever the mask, so objects without a port mode are not filtered out.
// Otherwise mode and mask need at least one bit in common.
bool portPasses(ZvxObj* sym, uint32_t mask)
{
    const int mode = ObjGetPortMode(sym);
    if (mode == 0 || (mask & PATHEXPR_PORT_ANY) == PATHEXPR_PORT_ANY)
        return true;
    return (static_cast<uint32_t>(mode) & mask) != 0;
}

bool isVhdlClass(int kind) { return ObjKindInMask(kVhdlLow, kVhdlHigh, kind); }

// Kinds whose search goes on in the enclosing scope when asked to search upward.
bool continuesUpward(ZvxObj* scope)
{
    switch (scope->kind) {
    case 66:
    case 82:
    case 504:
    case 506:
    case 508:
    case 716:
    case 717:
    case 723:
    case 730:
    case 731:
    case 1020:
    case 1030:
    case 1031:
    case 1034:
    case 1060:
    case 1080: return true;
    // This kind leads upward only when it is a VHDL region.
    case 1070: return ObjIsVhdlRegion(scope);
    default: return false;
    }
}

// A cheap first test before ObjIsScope: value symbols are scopes only when flagged so.
bool mayBeScope(const ZvxObj* c) { return !ObjClassIn(c, ZVX_CLASSES_VALUE) || (c->flags & ZVX_OBJ_SCOPE); }

bool isAssertionKind(int kind)
{
    return kind == 1600 || kind == 1601 || kind == 1615 || kind == 1625 || kind == 2122;
}

// The result is a separate string, so a caller may assign it to the very text the view points
// into, as prepare does. A text of blanks gives an empty string.
std::string trimmed(std::string_view t)
{
    size_t b = 0, e = t.size();
    while (b < e && (t[b] == ' ' || t[b] == '\t' || t[b] == '\n' || t[b] == '\r'))
        ++b;
    while (e > b && (t[e - 1] == ' ' || t[e - 1] == '\t' || t[e - 1] == '\n' || t[e - 1] == '\r'))
        --e;
    return std::string(t.substr(b, e - b));
}

// The matcher recurses once per '*'. Runs of stars match like one; a pattern with more
// stars than the name has characters cannot match, and is refused before the recursion
// could exhaust the stack.
bool globMatch(const std::string& pattern, const char* name, bool exact)
{
    // The commonest pattern: every name but the internal ones.
    if (pattern.size() == 1 && pattern[0] == '*')
        return name[0] != '<';
    if (pattern.find("**") == std::string::npos) {
        // Once runs are collapsed, n stars have n-1 gaps that each need something to match. With
        // 70 stars and a name of 10 characters, 70 exceeds 11 and the pattern is refused. Patterns
        // of up to 64 stars go straight to the matcher.
        if (std::count(pattern.begin(), pattern.end(), '*') > 64 &&
            static_cast<size_t>(std::count(pattern.begin(), pattern.end(), '*')) > std::strlen(name) + 1)
            return false;
        return hdl_glob_match(pattern.c_str(), name, exact ? 1 : 0, 0) != 0;
    }
    // "a***b" becomes "a*b". The collapsed text holds no "**", so the call below recurses only
    // once, and a text of nothing but stars ends in the single-star test above.
    std::string collapsed;
    collapsed.reserve(pattern.size());
    for (char c : pattern)
        if (c != '*' || collapsed.empty() || collapsed.back() != '*')
            collapsed += c;
    return globMatch(collapsed, name, exact);
}

// Blanks around a text go, except the blank that closes an escaped name.
std::string trimmedText(const std::string& t)
{
    // For "  \bus! " the trim gives "\bus!" and one blank is put back, because it belongs to the
    // escaped name.
    const bool closing = t.find('\\') != std::string::npos && !t.empty() && t.back() == ' ';
    std::string out = trimmed(t);
    if (closing)
        out += ' ';
    return out;
}

// Every child: the ordinary children, then the processes of a region.
template <typename Fn>
void forEachChild(ZvxObj* sym, Fn fn)
{
    // c->next is read after fn returns, so fn must leave the child's link intact.
    for (ZvxObj* c = ObjFirstChild(sym); c && !isUnexpanded(c); c = c->next)
        fn(c);
    if (ObjClassIn(sym, ZVX_CLASSES_REGION))
        for (ZvxObj* p = ObjFirstProcess(sym); p && !isUnexpanded(p); p = p->next)
            fn(p);
}

// The position where a component holding a wildcard starts ('*', '?', or a bracketed
// index range), or npos. Escaped names and quoted operator names hold no wildcards.
size_t firstWildcardComponent(const std::string& t)
{
    size_t componentStart = 0;
    for (size_t i = 0; i < t.size(); ++i) {
        const char c = t[i];
        if (c == '/') {
            componentStart = i + 1;
        } else if (c == '\\') {
            // The scan jumps over the escaped name, so a slash or star inside it neither starts a
            // component nor counts as a wildcard. An unterminated name runs to the end of the
            // text.
            size_t j = i + 1;
            while (j < t.size() && t[j] != '\\' && t[j] != ' ')
                ++j;
            i = j < t.size() ? j : t.size();
        } else if (c == '"') {
            size_t j = t.find('"', i + 1);
            i = j == std::string::npos ? t.size() : j;
        } else if (c == '*' || c == '?') {
            return componentStart;
        } else if (c == '[') {
            // A plain index as in "b[3]" is fixed text, while "b[3:0]" holds a ':' and has to be
            // matched. Without a closing bracket the rest of the text is taken as the index.
            size_t j = t.find(']', i + 1);
            std::string_view inside(t.data() + i + 1, (j == std::string::npos ? t.size() : j) - (i + 1));
            if (inside.find_first_of("*?:-") != std::string_view::npos)
                return componentStart;
            i = j == std::string::npos ? t.size() : j;
        }
    }
    return std::string::npos;
}

bool hasWildcard(const std::string& t) { return firstWildcardComponent(t) != std::string::npos; }

ZvxObj* rootOf(ZvxObj* sym)
{
    // The file's recorded top region is preferred. Otherwise the parents are climbed, with a guard
    // that ends the loop if the chain is circular.
    if (ZvxFile* f = ObjReaderFile(sym))
        if (f->topRegion)
            return static_cast<ZvxObj*>(f->topRegion);
    ZvxObj* s = sym;
    for (int guard = 0; s && s->parent && guard < 100000; ++guard)
        s = s->parent;
    return s;
}

// Quotes and braces around the whole pattern go; a dataset prefix picks the context.
// False (after recording code 19) when the prefix names no open dataset.
bool prepare(std::string& text, ZvxObj*& context)
{
    text = trimmedText(text);
    if (text.size() >= 2 &&
        ((text.front() == '"' && text.back() == '"') || (text.front() == '{' && text.back() == '}')))
        text = trimmed(std::string_view(text).substr(1, text.size() - 2));
    ZvxFile* file = nullptr;
    int missing = 0;
    char name[256] = {};
    // Without a prefix the caller's context is left as it was.
    if (zvxSplitDatasetPrefix(text.c_str(), &file, &missing, name)) {
        if (missing || !file) {
            zvxReportError(19, "Dataset not found: %s", name);
            return false;
        }
        const size_t sep = text.find(zvxDatasetSeparator()[0]);
        text = sep == std::string::npos ? std::string() : text.substr(sep + 1);
        // The dataset's current context comes first; its top region is the fallback.
        ZvxObj* ctx = static_cast<ZvxObj*>(file->currentContext);
        context = ctx ? ctx : static_cast<ZvxObj*>(file->topRegion);
    }
    return true;
}

// Resolves the fixed leading part of text from context; rest gets what is left to match.
// NULL when nothing could be resolved.
ZvxObj* resolveFixed(const std::string& text, ZvxObj* context, const char* designUnit, bool rootAllowed,
                     std::string& rest)
{
    const size_t wild = firstWildcardComponent(text);
    const std::string fixed = wild == std::string::npos ? text : text.substr(0, wild);
    const std::string tail = wild == std::string::npos ? std::string() : text.substr(wild);
    // With nothing fixed, matching starts at the context itself; a lone "/" below starts it at the
    // root.
    if (fixed.empty()) {
        rest = tail;
        return context;
    }
    if (fixed == "/") {
        rest = tail;
        return rootOf(context);
    }
    const char* cursor = fixed.c_str();
    ZvxObj* resolved = zvxResolvePath(context, &cursor, designUnit, 0, rootAllowed ? 1 : 0);
    if (!resolved)
        return nullptr;
    rest = trimmedText(std::string(cursor) + tail);
    return resolved;
}

}  // namespace

// ---- Search ---------------------------------------------------------------------------------

void Search::add(ZvxObj* sym)
{
    if (!sym)
        return;
    // last is updated first, so that in an empty list first can be taken from it.
    list_->last = zvxListAppend(list_->last, sym, nullptr);
    if (!list_->first)
        list_->first = list_->last;
    ++list_->count;
    ++added_;
}

// Chooses how strictly two names are compared. A leading dot in the child's name is left out, and
// a child without a name does not match. The comparison is exact when caseFlag_ is set or the name
// is escaped. It is relaxed for VHDL kinds and for member kinds below a VHDL parent.
bool Search::nameMatches(const std::string& pattern, ZvxObj* parent, ZvxObj* child) const
{
    if (!child->name)
        return false;
    const char* name = child->name[0] == '.' ? child->name + 1 : child->name;
    bool exact = true;
    if (!caseFlag_ && name[0] != '\\') {
        if (isVhdlClass(child->kind))
            exact = false;
        else if (parent && isVhdlClass(parent->kind) && ObjKindInMask(kVhdlMemberLow, 0, child->kind))
            exact = false;
    }
    return globMatch(pattern, name, exact);
}

bool Search::childPasses(ZvxObj* region, ZvxObj* child, const Filters& f, bool hideInternal) const
{
    (void)region;
    // This test comes before the port mask, so even PATHEXPR_PORT_ANY does not bring internal
    // ports back in a region that hides them.
    if (hideInternal && ObjClassIn(child, ZVX_CLASSES_VALUE) &&
        ObjGetPortMode(child) == static_cast<int>(PATHEXPR_PORT_INTERNAL))
        return false;
    return portPasses(child, f.portMask);
}

// Matches rest against the names below one object, calling itself for each child that fits the
// current component. Kinds are tested on results only, so a path may lead through children of
// kinds the caller did not ask for. The port test applies to the children passed on the way as
// well.
void Search::region(ZvxObj* region, const std::string& rest, bool pattern, const Filters& f)
{
    if (!region || rest.empty())
        return;
    // The members of a class declaration without its own children are not listed.
    if (region->kind == 66 && !(region->flags & 0x20000))
        return;
    const bool hideInternal =
        (region->kind == 228 || (ObjRegionDuValue(region) & 0x2)) && !(f.high & kHighInternalSignals);
    const int vhdl = ObjIsVhdlRegion(region) ? 1 : 0;

    // The reference outlives the recursive calls below although they add cache entries, because
    // unordered_map does not move its elements when it rehashes.
    const Split& split = splitOf(rest, vhdl);
    const std::string& component = split.component;
    const std::string& next = split.next;
    if (component.empty())
        return;

    // The whole rest as one name first (names that hold separators or index texts).
    if (pattern && component != rest) {
        forEachChild(region, [&](ZvxObj* c) {
            if (kindPasses(f, c->kind) && childPasses(region, c, f, hideInternal) &&
                nameMatches(rest, region, c)) {
                add(c);
                mayRepeat_ = true;
            }
        });
    }
    forEachChild(region, [&](ZvxObj* c) {
        if (!childPasses(region, c, f, hideInternal) || !nameMatches(component, region, c))
            return;
        if (next.empty()) {
            if (kindPasses(f, c->kind))
                add(c);
        } else if (next == "(*)") {
            mayRepeat_ = true;
            // Here the children of the matched object are taken by kind alone, whatever their
            // names or port modes.
            forEachChild(c, [&](ZvxObj* e) {
                if (kindPasses(f, e->kind))
                    add(e);
            });
        } else {
            this->region(c, next, pattern, f);
        }
    });
}

// For each child of kind 723, reports the first assertion among that child's own children, matched
// by the assertion's name. The assertion is thus found from one level above its parent, and a
// deeper search may meet it again.
void Search::assertionChildren(ZvxObj* scope, const std::string& rest, const Filters& f)
{
    // The region's mask of child kinds spares the walk when it has no such child. Objects that are
    // not regions have no mask to ask and are walked.
    if (ZvxRegionObj* r = ObjAsRegion(scope); r && !(r->childKindMask & ObjKindBit(723)))
        return;
    forEachChild(scope, [&](ZvxObj* c) {
        if (c->kind != 723)
            return;
        ZvxObj* a = nullptr;
        for (ZvxObj* g = ObjFirstChild(c); g && !isUnexpanded(g); g = g->next)
            if (isAssertionKind(g->kind)) {
                a = g;
                break;
            }
        if (a && kindPasses(f, a->kind) && portPasses(a, f.portMask) && nameMatches(rest, c, a)) {
            add(a);
            mayRepeat_ = true;
        }
    });
}

// Searches this scope, then the scopes below while depth allows, then the enclosing one if upward
// is set. A positive depth counts the further levels, 0 stays here and a negative one sets no
// limit. f is a copy, so widening it affects the scopes searched from here but not the caller's
// filters.
bool Search::scope(ZvxObj* scope, const std::string& rest, int depth, bool upward, bool pattern, Filters f)
{
    if (!scope)
        return false;
    bool literal = false;
    if (!pattern) {
        ZvxObj* sym = nullptr;
        if (rest[0] == '@') {
            sym = zvxResolvePathComponent(scope, rest.c_str(), 0);
        } else {
            const char* cursor = rest.c_str();
            sym = zvxResolvePath(scope, &cursor, designUnit_, 1, 1);
            // A path that leads back to the scope itself counts as not found, so a scope is not
            // listed as its own content.
            if (sym == scope)
                sym = nullptr;
        }
        if (sym && kindPasses(f, sym->kind) && portPasses(sym, f.portMask)) {
            add(sym);
            literal = true;
        }
    } else {
        if (scope->kind == 1070 && !ObjIsVerilogRegion(scope))
            f.low |= kAccessObjectLow;
        assertionChildren(scope, rest, f);
        // An extra pass for access objects, made only when the search goes below the scope and the
        // masks accept kind 1110. Each named child is searched with the whole rest, except those
        // whose names begin with '#'.
        if (depth != 0 && ObjIsVhdlRegion(scope) && kindPasses(f, 1110)) {
            const Filters access{kAccessObjectLow, 0, f.portMask};
            const int before = added_;
            forEachChild(scope, [&](ZvxObj* c) {
                if (c->name && c->name[0] != '#')
                    region(c, rest, true, access);
            });
            // Only a pass that really added something calls for the later removal of repeats.
            if (added_ != before)
                mayRepeat_ = true;
        }
        region(scope, rest, true, f);
    }
    if (depth != 0) {
        // A depth of 2 is passed on as 1 and then 0, where the descent ends; -1 is passed on
        // unchanged.
        const int below = depth > 0 ? depth - 1 : depth;
        // Nested scopes are searched with upward off, or each would climb back into the scope it
        // was entered from.
        forEachChild(scope, [&](ZvxObj* c) {
            if (mayBeScope(c) && ObjIsScope(c) && c->subKind != 1621)
                this->scope(c, rest, below, false, pattern, f);
        });
    }
    // A literal hit ends the climb, so the innermost scope wins. Pattern matches do not set
    // literal, so a pattern goes on collecting from the enclosing scopes.
    if (upward && !literal && continuesUpward(scope) && scope->parent)
        return this->scope(scope->parent, rest, depth, true, pattern, f) || literal;
    return literal;
}

// Cuts the first component off rest and remembers the cut. When the tokenizer yields nothing, both
// parts stay empty and region takes that as no match.
const Search::Split& Search::splitOf(const std::string& rest, int vhdl)
{
    auto& cache = splits_[vhdl ? 1 : 0];
    if (auto it = cache.find(rest); it != cache.end())
        return it->second;
    Split split;
    const char* cursor = rest.c_str();
    char* tok = (rest[0] == '[' || rest[0] == '(') ? pathexpr_bracket_token(&cursor, vhdl)
                                                   : pathexpr_scan_token(&cursor, vhdl);
    if (tok) {
        split.component = trimmed(tok);
        // The token is owned here and can be freed at once, because component holds a copy.
        std::free(tok);
        split.next = trimmed(cursor);
        // One separating slash is dropped, so "/q" becomes "q" and the next level starts with a
        // name.
        if (!split.next.empty() && split.next[0] == '/')
            split.next = trimmed(std::string_view(split.next).substr(1));
    }
    return cache.emplace(rest, std::move(split)).first->second;
}

void Search::dropRepeats()
{
    if (!mayRepeat_ || !list_)
        return;
    std::unordered_set<ZvxObj*> seen;
    // Only cells added by this search are walked; earlier contents are neither compared nor
    // changed. If the list was empty before, before_ is NULL and the walk starts at first.
    ZvxListCell* prev = before_;
    ZvxListCell* c = before_ ? before_->next : list_->first;
    while (c) {
        // Saved now because the cell may be freed below.
        ZvxListCell* next = c->next;
        // insert tells whether the symbol is new. For results A, B, A the third cell is unlinked
        // and freed, which leaves A, B.
        if (seen.insert(static_cast<ZvxObj*>(c->data)).second) {
            prev = c;
        } else {
            if (prev)
                prev->next = next;
            else
                list_->first = next;
            zvxDynDefaultAllocator()->free(c);
            --list_->count;
            --added_;
        }
        c = next;
    }
    // prev is the last cell kept. Without this step last could point to a freed cell, and the next
    // append would start from it.
    list_->last = prev;
}

// ---- Public calls ---------------------------------------------------------------------------

int pathexpr_find_objects(ZvxSearchList* list, ZvxObj* context, const char** cursor, const char* designUnit,
                          int depth, int flags, uint32_t portMask, uint32_t kindLow, uint32_t kindHigh,
                          int caseFlag)
{
    // The return value says whether anything was found, not how much. The caller's cursor moves to
    // the end of the text only after the fixed leading part has been resolved; on an earlier
    // return it stays where it was.
    if (!list || !cursor || !*cursor)
        return 0;
    if (!context)
        context = zvxGetCurrentContext(nullptr);
    std::string text = *cursor;
    if (!prepare(text, context) || !context)
        return 0;
    const bool absolute = !text.empty() && (text[0] == '/' || text[0] == '@');
    std::string rest;
    const bool rootAllowed = (flags & ZVX_SEARCH_ROOT_ALLOWED) || depth != 0;
    ZvxObj* resolved = resolveFixed(text, context, designUnit, rootAllowed, rest);
    if (!resolved)
        return 0;
    *cursor += std::strlen(*cursor);

    // Without the high bit such a scope is not returned itself. Text that names it again finds
    // nothing, and with no text left its own name is looked up inside it. The comparison has to
    // come first, since filling in rest would make it true.
    if (resolved->kind == 723 && !(kindHigh & kHighAssertionScopes) && resolved->name) {
        if (rest == resolved->name)
            return 0;
        if (rest.empty())
            rest = resolved->name;
    }
    Search search(list, designUnit, caseFlag);
    const Filters f{kindLow, kindHigh, portMask};
    // The fixed part named the object itself. Only its kind is tested here, not the port mask.
    if (rest.empty()) {
        if (ObjKindInMask(kindLow, kindHigh, resolved->kind)) {
            list->last = zvxListAppend(list->last, resolved, nullptr);
            if (!list->first)
                list->first = list->last;
            ++list->count;
            return 1;
        }
        return 0;
    }
    if (rest[0] == '@') {
        // An '@' text is looked up literally in the resolved scope alone, with no descent and no
        // climb.
        search.scope(resolved, rest, 0, false, false, {kindLow, kindHigh, portMask & ~0x10u});
        search.dropRepeats();
        return search.added() > 0 ? 1 : 0;
    }
    // The flag alone is not enough: a text without wildcards is resolved as a literal path.
    const bool pattern = (flags & ZVX_SEARCH_PATTERN) && hasWildcard(rest);
    // Climbing is allowed only for a relative text of which no leading part led elsewhere. depth
    // must be 0, because a climb that also descended would enter the same scopes again from each
    // parent.
    const bool upward = (flags & ZVX_SEARCH_UPWARD) && !absolute && resolved == context && depth == 0;
    search.scope(resolved, rest, depth, upward, pattern, f);
    search.dropRepeats();
    return search.added() > 0 ? 1 : 0;
}

// Frees the cells with the allocator dropRepeats also uses, then resets the header so that the
// list can be filled again. The header itself stays with its owner.
void pathexpr_search_list_clear(ZvxSearchList* list)
{
    if (!list)
        return;
    zvxListFreeAll(
        list->first, [](void* cell) { zvxDynDefaultAllocator()->free(cell); }, nullptr);
    *list = ZvxSearchList{};
}

// Returns a heap list that the caller releases with pathexpr_search_list_free, or NULL when
// nothing was found, so a returned list is not empty. Wildcards are honoured and the case flag is
// 0.
ZvxSearchList* pathexpr_find_objects_list(ZvxObj* context, const char** cursor, const char* designUnit,
                                          int depth, uint32_t portMask, uint32_t kindLow, uint32_t kindHigh)
{
    // The zeroed memory serves as an empty list, with no cells and a count of 0.
    auto* list = static_cast<ZvxSearchList*>(std::calloc(1, sizeof(ZvxSearchList)));
    if (!list)
        return nullptr;
    if (!pathexpr_find_objects(list, context, cursor, designUnit, depth, ZVX_SEARCH_PATTERN, portMask,
                               kindLow, kindHigh, 0)) {
        pathexpr_search_list_free(list);
        return nullptr;
    }
    return list;
}

void pathexpr_search_list_free(ZvxSearchList* list)
{
    if (!list)
        return;
    // The cells go first, since they are reached through the header.
    pathexpr_search_list_clear(list);
    std::free(list);
}

// Tests one symbol without running a search: its name must fit the last component, and it must lie
// below the scope named by the text before that. Unless recursive is set, only the direct parent
// counts. Kinds are tested with a high mask of 0, so kindLow alone selects them.
int pathexpr_object_matches(ZvxObj* sym, const char* pattern, ZvxObj* context, uint32_t kindLow,
                            uint32_t portMask, int recursive)
{
    if (!sym || !pattern || !sym->name)
        return 0;
    if (!context)
        context = zvxGetCurrentContext(nullptr);
    std::string text = pattern;
    if (!prepare(text, context) || !context)
        return 0;
    // The fixed part is everything before the last component.
    const size_t slash = text.find_last_of('/');
    // The slash stays with the fixed part: "top/u1/q*" gives "top/u1/" and "q*". For "/clk" the
    // fixed part is "/", which resolveFixed turns into the root.
    std::string fixed = slash == std::string::npos ? std::string() : text.substr(0, slash + 1);
    std::string last = slash == std::string::npos ? text : text.substr(slash + 1);
    std::string unresolved;
    ZvxObj* scope = resolveFixed(fixed, context, nullptr, true, unresolved);
    // Leftover text means that the leading part held a wildcard or was not resolved to its end;
    // such patterns do not match.
    if (!scope || !unresolved.empty() || last.empty())
        return 0;
    if (!ObjKindInMask(kindLow, 0, sym->kind) || !portPasses(sym, portMask))
        return 0;
    const char* name = sym->name[0] == '.' ? sym->name + 1 : sym->name;
    // The same strictness rule as in Search::nameMatches, but without a case flag. A change to one
    // should be carried over to the other.
    bool exact =
        name[0] == '\\' || !(isVhdlClass(sym->kind) || (sym->parent && isVhdlClass(sym->parent->kind) &&
                                                        ObjKindInMask(kVhdlMemberLow, 0, sym->kind)));
    if (!globMatch(last, name, exact))
        return 0;
    int guard = 0;
    for (ZvxObj* up = sym->parent; up && guard < 100000; up = up->parent, ++guard) {
        if (up == scope)
            return 1;
        if (!recursive)
            break;
    }
    return 0;
}

// Serves a whole iteration: a NULL previous gives the first child of a wanted kind, and any other
// the next sibling after it. The tests on sym are repeated on each call, so it should stay the
// same parent throughout.
ZvxObj* pathexpr_first_child(ZvxObj* sym, ZvxObj* previous, uint32_t kindLow, uint32_t kindHigh)
{
    if (!sym || !(sym->cls & ZVX_CLASSES_COMPOUND))
        return nullptr;
    // A virtual expression with flag 0x1000 and an enum type counts as having no children, except
    // for kind 2002 when it carries flag 0x400.
    if (sym->cls == ZVX_CLASS_VIRTUAL_EXPR && (sym->flags & 0x1000) &&
        !(sym->kind == 2002 && (sym->flags & 0x400))) {
        type_desc* td = ObjGetTypeDesc(sym);
        if (td && td->kind == TD_ENUM)
            return nullptr;
    }
    if (previous)
        return ObjNextSiblingOfKind(previous, kindLow, kindHigh);
    ZvxObj* c = ObjFirstChild(sym);
    if (!c || isUnexpanded(c))
        return nullptr;
    // The first child needs its own test, because the sibling search starts after the object it is
    // given.
    if (ObjKindInMask(kindLow, kindHigh, c->kind))
        return c;
    return ObjNextSiblingOfKind(c, kindLow, kindHigh);
}

// Start with previous NULL and pass each result back until NULL is returned.
ZvxObj* pathexpr_next_child(ZvxObj* sym, ZvxObj* previous)
{
    return pathexpr_first_child(sym, previous, kElementLow, kElementHigh);
}

int pathexpr_count_children(ZvxObj* sym, uint32_t kindLow, uint32_t kindHigh, uint32_t portSelector)
{
    if (!sym)
        return 0;
    int n = 0;
    for (ZvxObj* c = ObjFirstChild(sym); c && !isUnexpanded(c); c = c->next) {
        if (!ObjKindInMask(kindLow, kindHigh, c->kind))
            continue;
        // With PATHEXPR_PORT_ANY the port mode is not looked up at all.
        if (portSelector != PATHEXPR_PORT_ANY && !portPasses(c, portSelector))
            continue;
        ++n;
    }
    return n;
}

// Pass the last result as after to go on from it; sym is read only when after is NULL.
ZvxObj* pathexpr_child_of_kind(ZvxObj* sym, ZvxObj* after, int kind)
{
    ZvxObj* c = after ? after->next : (sym ? ObjFirstChild(sym) : nullptr);
    for (; c && !isUnexpanded(c); c = c->next)
        if (c->kind == kind)
            return c;
    return nullptr;
}

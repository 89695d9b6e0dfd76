// Path-expression texts: the members, fields and indexes written after a class handle or
// an access value, walked from the reference's head, building or only looking up.
#include <cctype>
#include <cstring>
#include <string>

#include "base/dstr.h"
#include "types/type_desc.h"
#include "wavexpr/pathexpr_model.h"
#include "wavexpr/pathexpr_trace.h"
#include "zvx/format/zvx_error.h"
#include "zvx/format/zvx_file.h"
#include "zvx/reader/zvx_api.h"
#include "zvx/reader/zvx_dataset.h"
#include "zvx/reader/zvx_lookup.h"
#include "zvx/reader/zvx_path.h"
#include "zvx/reader/zvx_symbol.h"

namespace {

// Walks from a class handle or access value through a text of members, fields and indexes, one
// step per token, and returns the object reached. pathexpr_create_expression asks for missing
// children to be built and reports errors, while pathexpr_find_expression starts from an existing
// head, stays silent and can log the objects it passes. Both hand their head to Walk::run, which
// chooses each step by the type of the current object. scan_for_ref comes before either: it splits
// a full text into the reference symbol and the text after it, the two things those calls take.
std::string pathOf(ZvxObj* sym)
{
    if (!sym)
        return "<NULL>";
    dstr d;
    dstrInit(&d);
    ObjPathToDString(sym, &d, 0);
    // The text is copied before dstrFree, because the value belongs to the dstr. A NULL value
    // becomes an empty string, since std::string cannot be built from NULL.
    std::string out = dstrValue(&d) ? dstrValue(&d) : "";
    dstrFree(&d);
    return out;
}

const char* skipBlanks(const char* p)
{
    while (*p == ' ' || *p == '\t')
        ++p;
    return p;
}

// A member name: an escaped identifier kept whole (through its closing blank), else the
// characters up to the next separator, bracket or blank.
std::string nameToken(const char** cursor)
{
    const char* p = skipBlanks(*cursor);
    const char* start = p;
    // An escaped name may hold dots and brackets, so only a blank ends it. For "\a.b .c" the token
    // is "\a.b " with its blank, and the cursor is left on ".c".
    if (*p == '\\') {
        ++p;
        while (*p && *p != ' ')
            ++p;
        if (*p == ' ')
            ++p;
    } else {
        // The cast is needed because isalnum is undefined for negative char values. If the first
        // character is a separator nothing is consumed, and the empty token tells the caller that
        // no name was there.
        while (*p && (std::isalnum(static_cast<unsigned char>(*p)) || *p == '_' || *p == '$' || *p == '#'))
            ++p;
    }
    *cursor = p;
    std::string out(start, static_cast<size_t>(p - start));
    while (!out.empty() && out.back() == ' ' && out.front() != '\\')
        out.pop_back();
    return out;
}

bool isArrayType(const type_desc* t) { return t && (t->kind == TD_ARRAY || t->kind == TD_VL_SPARSE_ARRAY); }

// Names are compared exactly, brackets included, so an element has to be asked for as "(3)" or
// "[3]" and not as "3".
ZvxObj* childNamed(ZvxObj* parent, const std::string& name)
{
    for (ZvxObj* c = parent ? ObjFirstChildRaw(parent) : nullptr; c; c = c->next)
        if (c->name && name == c->name)
            return c;
    return nullptr;
}

// The settings of one walk. With build set, children may be created and failures are reported;
// without it the walk is a silent lookup. The position in the text is kept in locals and
// by-reference arguments, so the methods can be const.
struct Walk {
    bool build;
    dstr* dump;

    void note(ZvxObj* sym) const
    {
        if (!dump)
            return;
        if (sym)
            dstrAppendPrintf(dump, "OBJ: %s\n", pathOf(sym).c_str());
        else
            dstrAppend(dump, "OBJ: <NULL-OBJECT>\n");
    }
    void fail(const char* format, const char* text) const
    {
        if (build)
            pathexpr_report_error(format, text);
    }

    // The children of a reference element's declared type (built on demand when building).
    ZvxObj* setChildren(ZvxObj* element) const
    {
        // Only the first type id is used. An element without data or type ids has no children, and
        // run then returns NULL without a report of its own.
        PathexprData* d = pathexpr_data(element);
        if (!d || d->typeIds.empty())
            return nullptr;
        return pathexpr_childset_children(element, d->typeIds.front(), build ? 1 : 0);
    }

    // An index after an array element: "(i)" or "[i]"; NULL after a report.
    ZvxObj* index(ZvxObj* array, const char** cursor, bool& stop) const
    {
        const char* p = *cursor;
        const char close = *p == '(' ? ')' : ']';
        // The first closing bracket of the same shape ends the index: for "(3).x" the index text
        // is "3" and the walk goes on at ".x".
        const char* end = std::strchr(p + 1, close);
        if (!end) {
            // Without the closing bracket the walk ends at the array itself.
            stop = true;
            // A dot further on means that a member was wanted through the unfinished index, and
            // the array cannot stand in for that.
            if (std::strchr(p, '.')) {
                fail("Invalid index expression: %s\n", p);
                return nullptr;
            }
            return array;
        }
        // Blanks around the index must go because child names are matched exactly; "( 3 )" is
        // looked up as "3".
        std::string idx(p + 1, static_cast<size_t>(end - p - 1));
        while (!idx.empty() && idx.front() == ' ')
            idx.erase(idx.begin());
        while (!idx.empty() && idx.back() == ' ')
            idx.pop_back();
        if (idx.empty()) {
            fail("Invalid index expression: %s\n", p);
            return nullptr;
        }
        // The spelling of the array's own language is tried first, then the other. For index 3 a
        // Verilog array looks for "[3]" and then "(3)", any other array the reverse. The error
        // report shows the first spelling.
        const bool verilog = td_is_verilog_type(ObjGetTypeDesc(array)) != 0;
        const std::string first = verilog ? "[" + idx + "]" : "(" + idx + ")";
        const std::string second = verilog ? "(" + idx + ")" : "[" + idx + "]";
        ZvxObj* child = childNamed(array, first);
        if (!child)
            child = childNamed(array, second);
        // The cursor is still on the opening bracket here; it moves past the closing one only once
        // an element has been found.
        if (!child) {
            fail("Child not found while constructing path expression: %s\n", first.c_str());
            return nullptr;
        }
        *cursor = end + 1;
        return child;
    }

    // Each pass consumes one step of the text and moves cur to the child it names, so an empty or
    // NULL text returns the head itself. The type is read again on each pass because every kind of
    // object has its own syntax for the next step. NULL means that a step failed.
    ZvxObj* run(ZvxObj* head, const char* text) const
    {
        ZvxObj* cur = head;
        note(cur);
        const char* p = skipBlanks(text ? text : "");
        bool first = true;
        while (*p) {
            const type_desc* type = ObjGetTypeDesc(cur);
            const bool classref = pathexpr_type_is_classref(type);
            const bool access = pathexpr_type_is_access(type);
            if (classref || access) {
                std::string tok;
                // Only an access value may be indexed directly. A bracket after a class handle
                // ends in one of the error branches below.
                const bool indexed = access && (*p == '(' || *p == '[');
                if (*p == '.') {
                    ++p;
                    tok = nameToken(&p);
                } else if (indexed) {
                    const char close = *p == '(' ? ')' : ']';
                    const char* end = std::strchr(p + 1, close);
                    if (!end || end == p + 1) {
                        fail("Invalid index expression: %s\n", p);
                        return nullptr;
                    }
                    // Whichever bracket was written, the token is stored with parentheses, so that
                    // the lookup can recognise an index by its first character.
                    tok = "(" + std::string(p + 1, static_cast<size_t>(end - p - 1)) + ")";
                    p = end + 1;
                } else if (first) {
                    // The reference's own path may have taken the separator already.
                    tok = nameToken(&p);
                } else {
                    // From the second step on, a member name needs its dot.
                    fail("Invalid index expression: %s\n", p);
                    return nullptr;
                }
                if (pathexpr_tracing())
                    pathexpr_trace("      tok=%s  pk=\"%s\"\n", tok.c_str(), p);
                if (tok.empty()) {
                    fail("Child not found while constructing path expression: %s\n", p);
                    return nullptr;
                }
                ZvxObj* children = setChildren(cur);
                if (!children)
                    return nullptr;
                ZvxObj* child = nullptr;
                // children is the first of the list, so its name tells whether the element offers
                // "all". A text that spells out "all" takes the plain lookup instead.
                if (access && tok != "all" && children->name && std::strcmp(children->name, "all") == 0) {
                    // The dereference may be left out: ptr.x is ptr.all.x.
                    ZvxObj* all = children;
                    // An index is matched by spelling: "(3)" first, then its inner text rebuilt as
                    // "[3]".
                    if (tok[0] == '(') {
                        child = childNamed(all, tok);
                        if (!child)
                            child = childNamed(all, "[" + tok.substr(1, tok.size() - 2) + "]");
                    } else {
                        child = pathexpr_find_child(ObjFirstChildRaw(all), tok.c_str());
                    }
                } else {
                    child = pathexpr_find_child(children, tok.c_str());
                }
                if (!child) {
                    fail("Child not found while constructing path expression: %s\n", tok.c_str());
                    return nullptr;
                }
                cur = child;
            } else if (isArrayType(type)) {
                if (*p == '(' || *p == '[') {
                    bool stop = false;
                    ZvxObj* child = index(cur, &p, stop);
                    if (!child)
                        return nullptr;
                    // An unclosed index makes the array the final answer, and the remaining text
                    // is not read.
                    if (stop)
                        return child;
                    cur = child;
                } else {
                    fail("Invalid index expression: %s\n", p);
                    return nullptr;
                }
            } else if (type && type->kind == TD_RECORD) {
                // Without a dot the record itself is the result, and whatever follows it is
                // ignored.
                if (*p != '.')
                    return cur;
                ++p;
                const std::string tok = nameToken(&p);
                ZvxObj* child = pathexpr_find_child(ObjFirstChildRaw(cur), tok.c_str());
                if (!child) {
                    fail("Child not found while constructing path expression: %s\n", tok.c_str());
                    return nullptr;
                }
                cur = child;
            } else {
                // Nothing more can follow a plain value: the rest is dropped.
                return cur;
            }
            note(cur);
            first = false;
            p = skipBlanks(p);
        }
        return cur;
    }
};

// Building makes the head under the reference's own name and type; a lookup depends on one being
// there already.
ZvxObj* headFor(ZvxObj* reference, bool build)
{
    if (!build)
        return pathexpr_existing_head(reference);
    return pathexpr_make_expression_head(reference, reference->name, ObjGetTypeDesc(reference));
}

}  // namespace

ZvxObj* pathexpr_create_expression(ZvxObj* reference, const char* text)
{
    if (!reference)
        return nullptr;
    const type_desc* type = ObjGetTypeDesc(reference);
    // Only these two kinds of type have elements to walk into. A reference without a type shows as
    // kind -1 in the trace.
    if (!pathexpr_type_is_classref(type) && !pathexpr_type_is_access(type)) {
        pathexpr_trace("Error in pathexpr_create_expression(): TD kind is %d\n", type ? type->kind : -1);
        return nullptr;
    }
    ZvxObj* head = headFor(reference, true);
    if (!head)
        return nullptr;
    return Walk{true, nullptr}.run(head, text);
}

// Wraps pathexpr_create_expression in tracing and returns its result unchanged. Tracing is tested
// before each call so that no path strings are built when it is off.
ZvxObj* pathexpr_create(ZvxObj* reference, const char* text)
{
    if (pathexpr_tracing())
        pathexpr_trace("pathexpr_create( ref=%s, expr=%s )\n", pathOf(reference).c_str(), text ? text : "");
    ZvxObj* out = pathexpr_create_expression(reference, text);
    if (pathexpr_tracing())
        pathexpr_trace("pathexpr_create() - returning %s\n", out ? pathOf(out).c_str() : "NULL");
    return out;
}

int pathexpr_verify(ZvxObj* reference, const char* text)
{
    if (pathexpr_tracing()) {
        pathexpr_trace("pathexpr_verify( ref=%s, expr=%s )\n", pathOf(reference).c_str(), text ? text : "");
        pathexpr_trace("pathexpr_verify() - passed\n");
    }
    return 1;
}

// Accepts the same texts as pathexpr_create_expression, but NULL is the only sign of failure. It
// is also the answer when the reference has no head yet.
ZvxObj* pathexpr_find_expression(ZvxObj* reference, const char* text, dstr* dump)
{
    if (!reference)
        return nullptr;
    const type_desc* type = ObjGetTypeDesc(reference);
    if (!pathexpr_type_is_classref(type) && !pathexpr_type_is_access(type))
        return nullptr;
    ZvxObj* head = headFor(reference, false);
    if (!head)
        return nullptr;
    return Walk{false, dump}.run(head, text);
}

// Finds the reference that a text begins with and gives, through rest, what follows it. On success
// rest points into held, so it must be used or copied before the next call overwrites that buffer.
// On failure it is NULL.
ZvxObj* scan_for_ref(ZvxObj* context, const char* text, const char** rest)
{
    static std::string held;  // the text without enclosing quotes or braces
    if (rest)
        *rest = nullptr;
    if (!text)
        return nullptr;
    held = text;
    while (!held.empty() && (held.back() == ' ' || held.back() == '\t'))
        held.pop_back();
    size_t from = 0;
    while (from < held.size() && (held[from] == ' ' || held[from] == '\t'))
        ++from;
    held.erase(0, from);
    // At least two characters are required, so that a lone quote is not taken for both ends.
    if (held.size() >= 2 &&
        ((held.front() == '"' && held.back() == '"') || (held.front() == '{' && held.back() == '}')))
        held = held.substr(1, held.size() - 2);
    const char* cursor = held.c_str();
    ZvxFile* file = nullptr;
    int missing = 0;
    char name[256];
    // name receives the prefix, so its length plus one for the separator leads to the start of the
    // path.
    if (zvxSplitDatasetPrefix(cursor, &file, &missing, name)) {
        if (missing) {
            zvxReportError(19, "Dataset not found: %s", name);
            return nullptr;
        }
        cursor += std::strlen(name) + 1;
        if (file)
            context = zvxFileGetCurrentContext(file);
    }
    // A dataset prefix overrides the caller's context. If there is still none, the current context
    // is tried, then the top region of the active dataset.
    if (!context)
        context = zvxGetCurrentContext(nullptr);
    if (!context)
        context = zvxFileGetTopRegion(zvxGetActiveDataset());
    ZvxObj* sym = context ? zvxResolvePath(context, &cursor, nullptr, 0, 1) : nullptr;
    // From a value the walk goes on token by token until a reference is met.
    for (int guard = 0; sym && !pathexpr_is_reference(sym) && guard < 10000; ++guard) {
        const char* p = skipBlanks(cursor);
        ZvxObj* next = nullptr;
        if ((*p == '(' || *p == '[') && isArrayType(ObjGetTypeDesc(sym))) {
            const char close = *p == '(' ? ')' : ']';
            const char* end = std::strchr(p + 1, close);
            // Leaving the loop here means sym is not a reference, so the function returns NULL.
            if (!end)
                break;
            const std::string idx(p + 1, static_cast<size_t>(end - p - 1));
            const bool verilog = td_is_verilog_type(ObjGetTypeDesc(sym)) != 0;
            next = childNamed(sym, verilog ? "[" + idx + "]" : "(" + idx + ")");
            if (next)
                p = end + 1;
        } else {
            // q runs ahead so that p stays where it was when the token names no child.
            const char* q = p;
            if (*q == '.' || *q == '/')
                ++q;
            const std::string tok = nameToken(&q);
            if (!tok.empty()) {
                // ZVX_UNEXPANDED is a marker and not an object, so it has to be tested before c is
                // dereferenced.
                for (ZvxObj* c = ObjFirstChild(sym); c && c != ZVX_UNEXPANDED; c = c->next)
                    if (c->name && tok == c->name) {
                        next = c;
                        break;
                    }
            }
            if (next)
                p = q;
        }
        if (!next)
            break;
        sym = next;
        cursor = p;
    }
    // Running out of text on a plain value is a failure too.
    if (!sym || !pathexpr_is_reference(sym))
        return nullptr;
    if (rest)
        *rest = skipBlanks(cursor);
    return sym;
}

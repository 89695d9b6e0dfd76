// Path lookup: one component relative to a context, the full path parser, dataset-prefixed
// paths, path splitting and the "GetHOIDFromPath" command.
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <string>
#include <vector>

#include <tcl.h>

#include "base/dstr.h"
#include "types/cmd_tokens.h"
#include "zvx/format/zvx_error.h"
#include "zvx/format/zvx_file.h"
#include "zvx/reader/zvx_dataset.h"
#include "zvx/reader/zvx_kind_class.h"
#include "zvx/reader/zvx_lookup.h"
#include "zvx/reader/zvx_path.h"
#include "zvx/reader/zvx_sym_seams.h"
#include "zvx/reader/zvx_symbol.h"

namespace {

// The two halves of the kind mask given to ObjKindInMask. findUnderRoot and zvxFindChildOrParent
// share them, so both pass over the same kinds of child.
constexpr uint32_t kAllLow = 0xffff9ffe;
constexpr uint32_t kAllHigh = 0x722dfff7;

// The active dataset is asked when the context yields no file. A file that has no top region gives
// NULL without that fallback, so callers must test the result.
ZvxObj* topOf(ZvxObj* context)
{
    if (ZvxFile* f = ObjReaderFile(context))
        return static_cast<ZvxObj*>(f->topRegion);
    ZvxFile* ds = zvxGetActiveDataset();
    return ds ? static_cast<ZvxObj*>(ds->topRegion) : nullptr;
}

// Top-level regions under the root: exact, or without case for VHDL regions; an exact
// match wins over one without case.
ZvxObj* findUnderRoot(ZvxObj* root, const char* name)
{
    // The first match without case is kept while the walk goes on. With a VHDL region "Top" ahead
    // of a region "top", the name "top" still gives the second.
    ZvxObj* nocase = nullptr;
    // ZVX_UNEXPANDED is a marker in place of a child pointer, so it has to be tested before c is
    // read.
    for (ZvxObj* c = ObjFirstChild(root); c && c != ZVX_UNEXPANDED; c = c->next) {
        if (!c->name || !ObjKindInMask(kAllLow, kAllHigh, c->kind))
            continue;
        if (std::strcmp(c->name, name) == 0)
            return c;
        if (!nocase && ObjIsVhdlRegion(c) && strcasecmp(c->name, name) == 0)
            nocase = c;
    }
    return nocase;
}

ZvxObj* findIn(ZvxObj* context, const char* name)
{
    // Kind 1000 gets the top-level search with its case rule; other contexts go to ObjFindChild.
    if (context && context->kind == 1000) {
        if (ZvxObj* found = findUnderRoot(context, name))
            return found;
        // When the switch allows it, an escaped name is tried again in plain form. The closing
        // backslash goes before the blanks, so "\top \" becomes "top \", then "top ", then "top".
        if (name[0] == '\\' && zvxEscapedNameRetry()) {
            std::string plain(name + 1);
            if (!plain.empty() && plain.back() == '\\')
                plain.pop_back();
            while (!plain.empty() && (plain.back() == ' ' || plain.back() == '\t'))
                plain.pop_back();
            return findUnderRoot(context, plain.c_str());
        }
        return nullptr;
    }
    return ObjFindChild(context, name);
}

// Kinds of context in which zvxResolvePath passes over a component it cannot find, staying where
// it is and trying the next one, instead of ending the walk.
bool skipComponent(int kind)
{
    switch (kind) {
    case 66:
    case 69:
    case 70:
    case 71:
    case 76:
    case 720: return true;
    default: return kind >= 2124 && kind <= 2129;
    }
}

// zvxResolvePath stops at a symbol of these kinds even when text follows it.
bool isProcessKind(int kind) { return kind == 210 || kind == 1070 || kind == 3004 || kind == 3005; }

// The bracketed text at p ("(...)" or "[...]", nesting counted); empty when unbalanced.
std::string bracketed(const char* p)
{
    // The caller must stand on "(" or "[". Just the bracket kind that opened the text is counted,
    // and the result includes both ends: "(a(1))/b" gives "(a(1))".
    char open = *p;
    char close = open == '(' ? ')' : ']';
    int depth = 0;
    const char* q = p;
    for (; *q; ++q) {
        if (*q == open)
            ++depth;
        else if (*q == close && --depth == 0)
            return std::string(p, static_cast<size_t>(q - p + 1));
    }
    return std::string();
}

const char* skipBlanks(const char* p)
{
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')
        ++p;
    return p;
}

}  // namespace

// Finds one component, in this order: "/" is the context itself (not the root), ".." its parent
// (NULL at the top), a name starting with "@" goes to the two text finders and nowhere else, and
// the rest are looked up as children. A NULL context is replaced through topOf.
ZvxObj* zvxResolvePathComponent(ZvxObj* context, const char* name, int searchUp)
{
    if (!name)
        return nullptr;
    if (!context)
        context = topOf(nullptr);
    if (!context)
        return nullptr;
    if (std::strcmp(name, "/") == 0)
        return context;
    if (std::strcmp(name, "..") == 0)
        return context->parent;
    if (name[0] == '@') {
        ZvxSymbolSeams* seams = zvxSymbolSeams();
        ZvxObj* found = nullptr;
        if (seams->rdbFindClassObjectByText)
            found = seams->rdbFindClassObjectByText(context->file, name);
        if (!found && seams->rdbFindAccessObjectByText)
            found = seams->rdbFindAccessObjectByText(context->file, name);
        return found;
    }
    if (ZvxObj* found = findIn(context, name))
        return found;
    if (!searchUp)
        return nullptr;
    // In an ancestor a match counts if it is a scope. A value of the same name there is passed
    // over and the climb goes on, while a direct child of the context may be any symbol.
    for (ZvxObj* up = context->parent; up; up = up->parent) {
        ZvxObj* found = findIn(up, name);
        if (found && ObjIsScope(found))
            return found;
    }
    return nullptr;
}

// Exact-case search that can be continued: passing the last result as after resumes at its next
// sibling, which reaches further children of the same name. "/" works without a context; other
// names then give NULL.
ZvxObj* zvxFindChildOrParent(ZvxObj* context, const char* name, ZvxObj* after)
{
    if (!name)
        return nullptr;
    if (std::strcmp(name, "/") == 0)
        return context ? context : topOf(nullptr);
    if (!context)
        return nullptr;
    if (std::strcmp(name, "..") == 0)
        return context->parent;
    ZvxObj* c = after ? after->next : ObjFirstChild(context);
    for (; c && c != ZVX_UNEXPANDED; c = c->next)
        if (c->name && ObjKindInMask(kAllLow, kAllHigh, c->kind) && std::strcmp(c->name, name) == 0)
            return c;
    return nullptr;
}

ZvxObj* zvxFindComponent(ZvxObj* context, const char* name)
{
    if (!name)
        return nullptr;
    std::string trimmed(name);
    // The trim shortens the text inside the string's buffer and cannot change its size(), so the
    // result has to be read through c_str().
    zvxTrimTrailingSpace(trimmed.data());
    return zvxResolvePathComponent(context, trimmed.c_str(), 0);
}

// Walks the path from context, or from the active dataset's current context when that is NULL. The
// cursor is written at the end of the walk, pointing at the first text not used; the NULL returns
// before the walk leave it alone. With strict, leftover text makes the result NULL, but the cursor
// still shows where the walk stopped.
ZvxObj* zvxResolvePath(ZvxObj* context, const char** cursor, const char* architecture, int strict,
                       int rootAllowed)
{
    if (!cursor || !*cursor)
        return nullptr;
    ZvxObj* start = context ? context : zvxCurrentContextOfActive();
    ZvxObj* root = topOf(start);
    if (!start || !root)
        return nullptr;
    const char* p = skipBlanks(*cursor);
    ZvxObj* cur = start;
    ZvxSymbolSeams* seams = zvxSymbolSeams();
    // A leading "/" restarts at the top region of the start symbol's own file; without it the
    // first component is looked up in the start symbol.
    if (p[0] == '/') {
        // A top-level region whose name holds dots ("top.core") is one component.
        ZvxObj* dotted =
            seams->pathMatchDottedRegion && p[1] ? seams->pathMatchDottedRegion(root, &p) : nullptr;
        if (dotted) {
            cur = dotted;
        } else {
            cur = root;
            ++p;
        }
    }
    bool ended = false;
    while (!ended) {
        // Separators between components.
        for (;;) {
            // Runs of separators count as one, so "a//b" and "a/b" are alike and a trailing "/" is
            // harmless. Two dots are left standing because they are the parent component.
            p = skipBlanks(p);
            if (*p == '/' || (*p == '.' && p[1] != '.'))
                ++p;
            else if (p[0] == ':' && p[1] == ':')
                p += 2;
            else
                break;
        }
        if (!*p)
            break;
        // A value or other non-scope symbol ends the walk; the rest stays unconsumed.
        if (cur != root && !ObjIsScope(cur) && cur->kind != 60 && cur->kind != 83 && cur->kind != 2130)
            break;
        // Kept so that a component that is not found can be handed back whole: "/top/nope/x" with
        // no "nope" leaves the cursor at "nope/x", without the separator.
        const char* before = p;
        std::string name;
        if (p[0] == '.' && p[1] == '.') {
            name = "..";
            p += 2;
        } else if (*p == '(' || *p == '[') {
            // A bracket stands at the start of a component when the previous round found the name
            // but not the name with its index. The index is then looked up as a child of its own.
            name = bracketed(p);
            if (name.empty())
                break;
            p += name.size();
        } else {
            // Scanning uses a copy of p, so a failed scan leaves the text unconsumed. The language
            // flag is taken again for each component because cur changes along the path.
            const char* q = p;
            int vhdl = ObjIsVhdlRegion(cur) ? 1 : 0;
            if (seams->pathScanToken) {
                char* tok = seams->pathScanToken(&q, vhdl);
                if (!tok)
                    break;
                name = tok;
                // The token from pathScanToken belongs to this function; the one from
                // cmd_scan_token is copied but not freed.
                std::free(tok);
            } else {
                const char* tok = cmd_scan_token(&q, vhdl ? 5 : 4);
                if (!tok)
                    break;
                name = tok;
            }
            if (name.empty())
                break;
            p = q;
            if (name == "/" || name == ":")
                break;
        }
        ZvxObj* found = nullptr;
        // At the top the parent is NULL, which counts as not found, so ".." stays unread there and
        // a strict call gives NULL.
        if (name == "..") {
            found = cur->parent;
        } else if (*p == '[') {
            // "mem[3]" is first tried as one name. If that fails, "mem" alone is tried and p stays
            // at "[3]" for the next round.
            std::string index = bracketed(p);
            if (!index.empty()) {
                found = zvxResolvePathComponent(cur, (name + index).c_str(), 0);
                if (found)
                    p += index.size();
            }
            if (!found)
                found = zvxResolvePathComponent(cur, name.c_str(), 0);
        } else if (*p == '(') {
            std::string index = bracketed(p);
            if (!index.empty()) {
                found = zvxResolvePathComponent(cur, (name + index).c_str(), 0);
                if (found)
                    p += index.size();
            }
            if (!found) {
                found = zvxResolvePathComponent(cur, name.c_str(), 0);
                // An entity under the root may name its architecture in parentheses.
                if (found && cur == root && found->kind == 1039 && !index.empty())
                    p += index.size();
            }
        } else if (name[0] == '#') {
            // Joined with the following components until a symbol of that name exists.
            std::string joined = name;
            // With "#a" followed by "/b/c", the names tried are "#a", "#a/b" and "#a/b/c". The
            // position moves in q, and p follows once a symbol is found.
            const char* q = p;
            found = zvxResolvePathComponent(cur, joined.c_str(), 0);
            while (!found && *q) {
                const char* r = q;
                while (*r && *r != '/')
                    ++r;
                if (*r != '/')
                    break;
                const char* s = r + 1;
                while (*s && *s != '/')
                    ++s;
                joined.append(q, static_cast<size_t>(s - q));
                q = s;
                found = zvxResolvePathComponent(cur, joined.c_str(), 0);
            }
            if (found)
                p = q;
        } else {
            found = zvxResolvePathComponent(cur, name.c_str(), 0);
            if (!found && seams->pathGenerateElement)
                found = seams->pathGenerateElement(cur, name.c_str());
        }
        if (!found) {
            // Here p is already past the name and cur is unchanged, so the next round looks for
            // the following component in the same place. Each round takes at least one character,
            // which ends the loop.
            if (skipComponent(cur->kind))
                continue;
            p = before;
            break;
        }
        if (isProcessKind(found->kind)) {
            cur = found;
            ended = true;
            break;
        }
        // Later components are looked up in the link's target. A link without a target stands for
        // itself.
        if (found->kind == 60 && found->cls == ZVX_CLASS_LINK) {
            ZvxObj* target = static_cast<ZvxLinkObj*>(found)->target;
            if (target)
                found = target;
        }
        // The text is compared exactly with each sibling's secondary name; without a match the
        // symbol found first is kept. This is done at each subprogram on the path, not just the
        // last component.
        if (found->cls == ZVX_CLASS_SUBPROGRAM && architecture && found->parent) {
            // Overloaded subprograms: the sibling whose architecture text matches.
            for (ZvxObj* s = ObjFirstChildRaw(found->parent); s; s = s->next) {
                if (s->cls != ZVX_CLASS_SUBPROGRAM || !s->name || !found->name ||
                    std::strcmp(s->name, found->name) != 0)
                    continue;
                ZvxRegionInfo* info = ObjGetRegionInfo(s);
                if (info && info->secondary && std::strcmp(info->secondary, architecture) == 0) {
                    found = s;
                    break;
                }
            }
        }
        cur = found;
    }
    // Trailing blanks must go before the strict test, or "top " would count as having unused text.
    p = skipBlanks(p);
    *cursor = p;
    if (*p && strict)
        return nullptr;
    // The replacement is derived from the symbol the walk started at, not from the root it
    // reached.
    if (!rootAllowed && cur == root)
        return ObjFindDesignUnitScope(start);
    return cur;
}

// A dataset prefix overrides the context: the rest of the path then starts at that dataset's top
// region. An unknown dataset is reported with error 19 and leaves the cursor unmoved. The path
// must be used up, and the root is a valid answer.
ZvxObj* zvxLookupDatasetPath(ZvxObj* context, const char** cursor, const char* architecture)
{
    if (!cursor || !*cursor)
        return nullptr;
    ZvxFile* file = nullptr;
    int missing = 0;
    char name[256];
    ZvxObj* start = context;
    if (zvxSplitDatasetPrefix(*cursor, &file, &missing, name)) {
        if (missing || !file) {
            zvxReportError(19, "Dataset not found: %s", name);
            return nullptr;
        }
        // The dataset name holds letters, digits and "_", so the first separator character in the
        // text is the one that ends the prefix. With ":" as separator, "sim:/top" continues at
        // "/top".
        start = static_cast<ZvxObj*>(file->topRegion);
        *cursor = std::strchr(*cursor, zvxDatasetSeparator()[0]) + 1;
    } else if (!start) {
        start = zvxCurrentContextOfActive();
    }
    return zvxResolvePath(start, cursor, architecture, 1, 1);
}

// Relative paths start at the file's current context, or at its top region when it has none.
// Dataset prefixes are not split off here.
ZvxObj* zvxLookupPathInFile(ZvxFile* file, const char** cursor, const char* architecture)
{
    if (!file)
        return nullptr;
    if (file->mode == 1 && !file->topRegion) {
        // A file without a design must not end the program.
        zvxReportError(4, "No design is loaded");
        return nullptr;
    }
    ZvxObj* ctx = zvxGetCurrentContext(file);
    if (!ctx)
        ctx = static_cast<ZvxObj*>(file->topRegion);
    return zvxResolvePath(ctx, cursor, architecture, 1, 1);
}

// Splits the text at "/" without looking up symbols and leaves a Tcl list in out. Dots and "::"
// stay inside their component, empty components are dropped, and a leading "/" is an element of
// its own: "/top/u1" gives "/ top u1", or "u1" with lastOnly. The cursor ends at the end of the
// text.
const char* zvxPathComponents(dstr* out, const char** cursor, int lastOnly)
{
    if (!out)
        return nullptr;
    dstrClear(out);
    if (!cursor || !*cursor)
        return dstrValue(out);
    const char* p = *cursor;
    std::vector<std::string> parts;
    if (*p == '/') {
        parts.emplace_back("/");
        ++p;
    }
    std::string comp;
    while (*p) {
        if (*p == '"') {
            // Quoted components keep their quotes (and any separators inside).
            const char* q = std::strchr(p + 1, '"');
            // Without a closing quote the rest of the text belongs to this component.
            size_t n = q ? static_cast<size_t>(q - p + 1) : std::strlen(p);
            comp.append(p, n);
            p += n;
            continue;
        }
        if (*p == '/') {
            if (!comp.empty())
                parts.push_back(std::move(comp));
            // A string that was moved from has an unspecified value, so it must be cleared before
            // it collects the next component.
            comp.clear();
            ++p;
            continue;
        }
        comp += *p++;
    }
    if (!comp.empty())
        parts.push_back(std::move(comp));
    *cursor = p;
    // Tcl's element append adds the quoting that names with blanks or braces need to come back as
    // one element. The list is copied to out before the Tcl string is freed.
    Tcl_DString ds;
    Tcl_DStringInit(&ds);
    size_t first = lastOnly && !parts.empty() ? parts.size() - 1 : 0;
    for (size_t i = first; i < parts.size(); ++i)
        Tcl_DStringAppendElement(&ds, parts[i].c_str());
    dstrAppend(out, Tcl_DStringValue(&ds));
    Tcl_DStringFree(&ds);
    return dstrValue(out);
}

// Works on the text alone, apart from checking that a prefix names an open dataset, and does not
// move the cursor. The prefix is kept: "sim:/top/u1" gives "sim:/top". A path without "/" gives
// just the prefix, or nothing. For an unknown dataset out stays empty.
dstr* zvxPathParent(dstr* out, const char** cursor)
{
    if (!out)
        return nullptr;
    dstrClear(out);
    if (!cursor || !*cursor)
        return out;
    const char* text = *cursor;
    ZvxFile* file = nullptr;
    int missing = 0;
    char name[256];
    const char* path = text;
    if (zvxSplitDatasetPrefix(text, &file, &missing, name)) {
        if (missing) {
            zvxReportError(19, "Dataset not found: %s", name);
            return out;
        }
        path = std::strchr(text, zvxDatasetSeparator()[0]) + 1;
        dstrAppendN(out, text, static_cast<size_t>(path - text));
    }
    const char* slash = std::strrchr(path, '/');
    // With its one slash in front, "/top" has the root as parent; cutting at the slash would give
    // an empty text instead.
    if (slash == path)
        dstrAppendChar(out, '/');
    else if (slash)
        dstrAppendN(out, path, static_cast<size_t>(slash - path));
    return out;
}

// Sets the result to a list of one-character tags, from the symbol found up to the root. A path
// without a prefix is resolved in the active dataset, starting at its top region and not at the
// current context. Errors go into the interpreter's result, not through zvxReportError.
int zvxGetHOIDFromPathCmd(void*, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[])
{
    if (objc < 2) {
        Tcl_SetObjResult(interp, Tcl_NewStringObj("Usage: GetHOIDFromPath <path>\n", -1));
        return TCL_ERROR;
    }
    const char* path = Tcl_GetString(objv[1]);
    const char* arch = objc > 2 ? Tcl_GetString(objv[2]) : nullptr;
    ZvxFile* file = nullptr;
    int missing = 0;
    char name[256];
    const char* rest = path;
    if (zvxSplitDatasetPrefix(path, &file, &missing, name)) {
        if (missing || !file) {
            Tcl_SetObjResult(interp, Tcl_ObjPrintf("Dataset not found: %s", name));
            return TCL_ERROR;
        }
        rest = std::strchr(path, zvxDatasetSeparator()[0]) + 1;
    } else {
        file = zvxGetActiveDataset();
    }
    if (!file) {
        Tcl_SetObjResult(interp, Tcl_ObjPrintf("Context not found: %s", path));
        return TCL_ERROR;
    }
    // A file in mode 1 is answered with success and no list, before any lookup.
    if (file->mode == 1)
        return TCL_OK;
    const char* cursor = rest;
    ZvxObj* sym = zvxResolvePath(static_cast<ZvxObj*>(file->topRegion), &cursor, arch, 1, 1);
    if (!sym) {
        Tcl_SetObjResult(interp, Tcl_ObjPrintf("Context not found: %s", path));
        return TCL_ERROR;
    }
    // The list is made after the last error return, so no failure path has to release it.
    Tcl_Obj* list = Tcl_NewListObj(0, nullptr);
    for (ZvxObj* s = sym; s; s = s->parent) {
        // The tag is a single char without a terminator, so its length of 1 has to be passed.
        char tag = GetObjTag(s);
        Tcl_ListObjAppendElement(interp, list, Tcl_NewStringObj(&tag, 1));
    }
    Tcl_SetObjResult(interp, list);
    return TCL_OK;
}

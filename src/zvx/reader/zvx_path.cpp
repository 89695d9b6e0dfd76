// Symbol paths, attributes, dataset prefixes and name trimming.
#include "zvx/reader/zvx_path.h"
#include "zvx/reader/zvx_live.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "base/dstr.h"
#include "types/type_desc.h"
#include "zvx/format/zvx_error.h"
#include "zvx/format/zvx_file.h"
#include "zvx/reader/zvx_dataset.h"
#include "zvx/reader/zvx_kind_class.h"
#include "zvx/reader/zvx_lookup.h"
#include "zvx/reader/zvx_symbol.h"

namespace {

// The scope classes after which a path takes "/" (or "::").
constexpr uint64_t kScopeClasses = (uint64_t{0x622d3c01} << 32) | 0x001e80feu;

// Holds the text that ObjGetPath returns, so a returned pointer lasts only until the next
// ObjGetPath call or zvxPathStateReset.
dstr g_path;
bool g_pathInit = false;
// Shared result buffer of zvxSymbolStringAttribute: the next call that finds a text overwrites it,
// so callers copy what they want to keep.
char g_attr[2048];
int g_liveUpdate = 0;

dstr* sharedPath()
{
    if (!g_pathInit) {
        dstrInit(&g_path);
        g_pathInit = true;
    }
    return &g_path;
}

// The cast matters because isspace is undefined for negative values, which a plain char above 127
// may have.
bool isSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

void appendDatasetPrefix(const ZvxObj* sym, dstr* out)
{
    ZvxFile* f = ObjReaderFile(sym);
    if (!f || !f->logicalName)
        return;
    dstrAppend(out, f->logicalName);
    dstrAppend(out, zvxDatasetSeparator());
}

bool scopeSeparatorParent(const ZvxObj* parent) { return (ObjKindBit(parent->kind) & kScopeClasses) != 0; }

// Consulted only for parents that already passed scopeSeparatorParent; it picks "::" instead of
// "/" for their children.
bool doubleColonKind(int kind)
{
    switch (kind) {
    case 66:
    case 69:
    case 70:
    case 71:
    case 76:
    case 720: return true;
    default: return false;
    }
}

// Recurses to the top of the parent chain first and appends names on the way back, so the text
// grows from root to leaf. The dataset prefix is written once, by whichever call ends the
// recursion.
void pathAppend(ZvxObj* sym, dstr* out, int withDataset, int depth)
{
    if (!sym) {
        dstrAppend(out, "<Null Object>");
        return;
    }
    // The root contributes its own "/", which is why children of kind 1000 add no separator below:
    // root, scope "top" and child "u1" give "/top/u1".
    if (sym->kind == 1000) {
        if (withDataset)
            appendDatasetPrefix(sym, out);
        dstrAppendChar(out, '/');
        return;
    }
    // Such a compound already carries its whole path as text, so its parents are not walked.
    // Without withDataset, a prefix is cut off only if it names a dataset that can be found.
    if (auto* c = ObjAsCompound(sym); c && (sym->flags & ZVX_OBJ_FULL_PATH) && c->exprText) {
        dstrAppend(out, withDataset ? c->exprText : zvxStripDatasetPrefix(c->exprText, nullptr));
        return;
    }
    ZvxObj* parent = sym->parent;
    // These kinds may stand at the top without a root above them; their path starts with the bare
    // name, with no leading "/".
    if (!parent && (sym->kind == 66 || sym->kind == 83 || sym->kind == 1170)) {
        if (withDataset)
            appendDatasetPrefix(sym, out);
        if (sym->name)
            dstrAppend(out, sym->name);
        return;
    }
    // A kind 723 parent named like its child is skipped so that the name appears once. The
    // grandparent then decides the separator, and it may be null, which the next test handles.
    if (parent && parent->kind == 723 && parent->name && sym->name &&
        std::strcmp(parent->name, sym->name) == 0)
        parent = parent->parent;
    if (!parent) {
        if (ObjIsVirtual(sym))
            return;
        // The loader makes parentless records inside unknown region kinds: name the
        // record itself rather than ending the program.
        dstrAppend(out, sym->name ? sym->name : "<Null Object>");
        zvxReportError(4, "%s(%d) Internal assertion: p", __FILE__, __LINE__);
        return;
    }
    // A parent chain that loops back would recurse for ever.
    if (depth > 100000)
        return;
    pathAppend(parent, out, withDataset, depth + 1);
    const char* name = sym->name;
    if (parent->kind != 1000) {
        if (scopeSeparatorParent(parent)) {
            dstrAppend(out, doubleColonKind(parent->kind) ? "::" : "/");
        } else {
            // For access types only a name starting with "(" joins directly: parent "p" gives
            // "p(3)" for child "(3)", but "p.f" for child "f".
            type_desc* ptd = ObjGetTypeDesc(parent);
            if (ptd && ptd->kind == TD_ACCESS && !td_is_c_type(ptd)) {
                if (!name || name[0] != '(')
                    dstrAppendChar(out, '.');
            } else if ((!name || (name[0] != '.' && name[0] != '(' && name[0] != '[')) &&
                       (ObjHasFieldChildren(parent) || ObjIsPathExpr(sym))) {
                // Names that begin with ".", "(" or "[" bring their own separator, so a dot is
                // added only for plain or missing names.
                dstrAppendChar(out, '.');
            }
        }
    }
    dstrAppend(out, name ? name : "*");
}

}  // namespace

// ---- Paths ---------------------------------------------------------------------------------
void ObjPathAppend(ZvxObj* sym, dstr* out, int withDataset)
{
    if (!out)
        return;
    // Only the symbol itself is tested here; an ancestor with an empty name still goes through
    // pathAppend.
    if (sym && sym->kind != 1000 && sym->name && !sym->name[0]) {
        if (withDataset)
            appendDatasetPrefix(sym, out);
        dstrAppend(out, "//");
        return;
    }
    pathAppend(sym, out, withDataset, 0);
}

void ObjPathToDString(ZvxObj* sym, dstr* out, int withDataset)
{
    if (!out)
        return;
    dstrClear(out);
    ObjPathAppend(sym, out, withDataset);
}

// Unlike ObjPathToDString, which writes "<Null Object>" for a null symbol, this leaves the old
// text of out in place.
void ObjPathToDStringChecked(ZvxObj* sym, dstr* out, int withDataset)
{
    if (sym)
        ObjPathToDString(sym, out, withDataset);
}

const char* ObjGetPath(ZvxObj* sym, int withDataset)
{
    dstr* s = sharedPath();
    ObjPathToDString(sym, s, withDataset);
    return dstrValue(s);
}

// The copy belongs to the caller and is independent of the shared path string. Null comes back
// when there is no allocator or it fails.
char* ObjGetPathAlloc(ZvxObj* sym, void* (*allocate)(size_t), int withDataset)
{
    if (!allocate)
        return nullptr;
    dstr s;
    dstrInit(&s);
    ObjPathAppend(sym, &s, withDataset);
    size_t n = dstrLength(&s);
    auto* copy = static_cast<char*>(allocate(n + 1));
    if (copy)
        std::memcpy(copy, dstrValue(&s), n + 1);
    dstrFree(&s);
    return copy;
}

// Appends the names below ancestor and answers 1, or answers 0 with out unchanged when ancestor is
// not above sym. withDataset matters only for a null ancestor, where the full path is written.
int ObjPathRelative(ZvxObj* sym, ZvxObj* ancestor, dstr* out, int withDataset)
{
    if (!sym || !out)
        return 0;
    if (!ancestor) {
        ObjPathAppend(sym, out, withDataset);
        return 1;
    }
    if (ObjCommonAncestor(sym, ancestor) != ancestor)
        return 0;
    // Collect the chain below the ancestor, then print it top down.
    int n = 0;
    for (ZvxObj* s = sym; s && s != ancestor; s = s->parent)
        ++n;
    // The symbol is the ancestor itself: success with nothing appended.
    if (n == 0)
        return 1;
    ZvxObj* stackBuf[64];
    ZvxObj** chain = stackBuf;
    dstr heap;
    dstrInit(&heap);
    // Chains deeper than 64 borrow the string's storage as a pointer array; 65 levels need 520
    // bytes with 8-byte pointers. The string must therefore stay alive until the last name is
    // printed.
    if (n > 64)
        chain = reinterpret_cast<ZvxObj**>(dstrResize(&heap, static_cast<unsigned>(n * sizeof(ZvxObj*))));
    int i = n;
    // Walking upwards while filling from the end leaves the topmost name at index 0.
    for (ZvxObj* s = sym; s && s != ancestor; s = s->parent)
        chain[--i] = s;
    for (i = 0; i < n; ++i) {
        ZvxObj* s = chain[i];
        // The first name gets no separator, since the result is relative. Scope parents give "/"
        // here, even those whose children pathAppend joins with "::".
        if (i > 0) {
            ZvxObj* parent = s->parent;
            if (parent->kind != 1000 && scopeSeparatorParent(parent))
                dstrAppendChar(out, '/');
            else if (ObjHasFieldChildren(parent) && (!s->name || s->name[0] != '.'))
                dstrAppendChar(out, '.');
        }
        dstrAppend(out, s->name ? s->name : "<NULL>");
    }
    dstrFree(&heap);
    return 1;
}

// Climbs past every value symbol to the first parent that is not one, so the text starts at the
// outermost value: field "f" of record "s" gives "s.f". If no such parent exists, the full path is
// written.
void ObjPathInValue(ZvxObj* sym, dstr* out)
{
    if (!sym || !out)
        return;
    ZvxObj* anc = sym->parent;
    while (anc && ObjIsValueSymbol(anc))
        anc = anc->parent;
    ObjPathRelative(sym, anc, out, 0);
}

// Finds the lowest shared ancestor in time linear in the two depths by marking one chain and
// walking the other. The marks live in the symbols' flags, so the walk writes to the records and
// must not be nested.
ZvxObj* ObjCommonAncestor(ZvxObj* a, ZvxObj* b)
{
    if (!a || !b)
        return nullptr;
    // A multi-file virtual object may hold parts from different files, so the same-file test is
    // waived for it.
    ZvxObj* v = ObjIsVirtual(a) ? a : (ObjIsVirtual(b) ? b : nullptr);
    if (!(v && (v->flags & ZVX_OBJ_MULTI_FILE)) && a->file != b->file)
        return nullptr;
    if (a == b)
        return a;
    // Clearing b's chain first keeps a leftover mark from being taken for a match; a's chain needs
    // no clearing because it is marked whole next.
    for (ZvxObj* s = b; s; s = s->parent)
        s->flags &= ~ZVX_OBJ_MARK;
    for (ZvxObj* s = a; s; s = s->parent)
        s->flags |= ZVX_OBJ_MARK;
    ZvxObj* found = nullptr;
    for (ZvxObj* s = b; s; s = s->parent)
        if (s->flags & ZVX_OBJ_MARK) {
            found = s;
            break;
        }
    for (ZvxObj* s = a; s; s = s->parent)
        s->flags &= ~ZVX_OBJ_MARK;
    return found;
}

// Frees the path text, so pointers from ObjGetPath end here; the next call sets the string up
// again.
void zvxPathStateReset()
{
    if (g_pathInit)
        dstrFree(&g_path);
    g_pathInit = false;
    g_liveUpdate = 0;
}

// ---- Dataset prefixes ------------------------------------------------------------------------
int zvxSplitDatasetPrefix(const char* text, ZvxFile** file, int* missing, char* name)
{
    // Answers 1 when text has the form of a prefix, even if no such dataset is found; missing
    // tells the two apart, and *file is then left unchanged. A name buffer needs 256 bytes.
    if (missing)
        *missing = 0;
    if (name)
        name[0] = '\0';
    if (!text)
        return 0;
    char sep = zvxDatasetSeparator()[0];
    const char* at = std::strchr(text, sep);
    if (!at)
        return 0;
    // A double colon is a path separator, so text such as "work::pkg" has no dataset prefix.
    if (at[0] == ':' && at[1] == ':')
        return 0;
    size_t len = static_cast<size_t>(at - text);
    // Longer names are cut to 255 characters, which leaves room for the terminator in buf.
    if (len > 255)
        len = 255;
    char buf[256];
    for (size_t i = 0; i < len; ++i) {
        char c = text[i];
        // A character such as "/" before the separator means that it belongs to the path, not to a
        // prefix.
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_')
            return 0;
        buf[i] = c;
    }
    buf[len] = '\0';
    ZvxFile* f = zvxFileFindByName(buf);
    if (name)
        std::memcpy(name, buf, len + 1);
    if (f) {
        if (file)
            *file = f;
    } else if (missing) {
        *missing = 1;
    }
    return 1;
}

// The result points into text and is not a copy. With ":" as separator and "sim" found,
// "sim:/top/a" gives "/top/a"; with "sim" unknown, the whole text comes back.
const char* zvxStripDatasetPrefix(const char* text, int* missing)
{
    int miss = 0;
    ZvxFile* f = nullptr;
    int has = zvxSplitDatasetPrefix(text, &f, &miss, nullptr);
    if (missing)
        *missing = miss;
    if (has && f)
        return std::strchr(text, zvxDatasetSeparator()[0]) + 1;
    return text;
}

// Without a prefix the active dataset is reported and the cursor stays. With a known one the
// cursor moves past the separator. An unknown name answers 0 and changes neither cursor nor
// outputs.
int zvxParseDatasetPrefix(const char** cursor, ZvxFile** file, char* name)
{
    const char* text = cursor ? *cursor : nullptr;
    ZvxFile* f = nullptr;
    int miss = 0;
    char buf[256];
    if (!zvxSplitDatasetPrefix(text, &f, &miss, buf)) {
        ZvxFile* active = zvxGetActiveDataset();
        if (file)
            *file = active;
        if (name) {
            const char* n = active && active->logicalName ? active->logicalName : "";
            std::strncpy(name, n, 255);
            // strncpy writes no terminator when the name fills all 255 places.
            name[255] = '\0';
        }
        return 1;
    }
    if (miss)
        return 0;
    if (file)
        *file = f;
    if (name)
        std::memcpy(name, buf, std::strlen(buf) + 1);
    *cursor = std::strchr(text, zvxDatasetSeparator()[0]) + 1;
    return 1;
}

int64_t zvxiFileEndTime(ZvxFile* file) { return file ? file->endTime : -1; }

// Mode 1 files answer 0 whatever the switch says; all others share the one global switch.
int zvxFileLiveFlag(ZvxFile* file)
{
    if (!file || file->mode == 1)
        return 0;
    return g_liveUpdate;
}

void zvxiSetLiveUpdateFlag(int on) { g_liveUpdate = on; }

int zvxiLiveUpdateSwitch() { return g_liveUpdate; }

// Hands back the old value so that a caller can restore it afterwards.
extern "C" int zvxiSetLiveUpdate(int value)
{
    const int previous = g_liveUpdate;
    g_liveUpdate = value;
    return previous;
}

// ---- Names ---------------------------------------------------------------------------------
void ObjTrimName(char* name)
{
    if (!name)
        return;
    size_t n = std::strlen(name);
    size_t end = n;
    while (end > 0 && isSpace(name[end - 1]))
        --end;
    if (end == n)
        return;
    // At least one blank was found, so the extra step stays inside the string: "\bus" with two
    // trailing blanks has end 4 and length 6, and is cut at 5.
    if (std::strchr(name, '\\'))
        ++end;  // an escaped name ends in exactly one blank
    name[end] = '\0';
}

// Makes no exception for escaped names, unlike ObjTrimName, and returns the new length.
size_t zvxTrimTrailingSpace(char* text)
{
    if (!text)
        return 0;
    size_t n = std::strlen(text);
    while (n > 0 && isSpace(text[n - 1]))
        --n;
    text[n] = '\0';
    return n;
}

// ---- Attributes ------------------------------------------------------------------------------
namespace {

// Texts over 2047 characters are cut; null stays null and leaves the buffer as it was.
const char* copyAttr(const char* text)
{
    if (!text)
        return nullptr;
    size_t n = std::strlen(text);
    if (n > sizeof g_attr - 1)
        n = sizeof g_attr - 1;
    std::memcpy(g_attr, text, n);
    g_attr[n] = '\0';
    return g_attr;
}

// The search starts at the symbol itself, so its own region information wins over that of its
// parents.
ZvxRegionInfo* nearestRegionInfo(ZvxObj* sym)
{
    for (ZvxObj* s = sym; s; s = s->parent)
        if (ZvxRegionInfo* info = ObjGetRegionInfo(s))
            return info;
    return nullptr;
}

// Compares addresses only and never reads through file, so it can be asked before the pointer is
// followed.
bool fileIsOpen(const ZvxFile* file)
{
    for (ZvxFile* f = zvxiOpenFiles(); f; f = f->next)
        if (f == file)
            return true;
    return false;
}

}  // namespace

const char* zvxSymbolStringAttribute(ZvxObj* sym, int code)
{
    if (!sym)
        return nullptr;
    switch (code) {
    case 0: return copyAttr(ObjGetLeafName(sym));
    case 1:
    // This path, like that of code 16, is built in the shared path string, so it also replaces the
    // text of an earlier ObjGetPath call.
    case 14: return copyAttr(ObjGetPath(sym, 1));
    case 2: {
        ZvxRegionInfo* info = nearestRegionInfo(sym);
        return copyAttr(info ? info->library : nullptr);
    }
    // Codes 3 and 4 look at the symbol's own region information only, while 2 and 5 climb to the
    // nearest parent that has some.
    case 3: return copyAttr(zvxRegionInfoPrimary(ObjGetRegionInfo(sym)));
    case 4: return copyAttr(zvxRegionInfoSecondary(ObjGetRegionInfo(sym)));
    case 5: {
        ZvxRegionInfo* info = nearestRegionInfo(sym);
        return copyAttr(info && info->files && info->fileCount > 0 ? info->files[0] : nullptr);
    }
    case 6: {
        if (sym->cls != ZVX_CLASS_VIRTUAL_EXPR)
            return nullptr;
        auto* e = static_cast<ZvxVExprObj*>(sym);
        // Reads expr as an array of text pointers and takes the second, so the expression's layout
        // must keep its text there.
        return copyAttr(e->expr ? static_cast<char* const*>(e->expr)[1] : nullptr);
    }
    case 15: return copyAttr(sym->file && fileIsOpen(sym->file) ? sym->file->logicalName : nullptr);
    case 16: return copyAttr(ObjGetPath(sym, 0));
    case 21: {
        auto* c = ObjAsCompound(sym);
        return copyAttr(c ? c->exprText : nullptr);
    }
    default: return nullptr;
    }
}

int zvxSymbolIntAttribute(ZvxObj* sym, int code)
{
    if (!sym)
        return -1;
    switch (code) {
    case 11: {
        auto* v = ObjAsValue(sym);
        if (!v || !v->valueDesc)
            return -1;
        // The first archive number stands for the value; a descriptor without numbers or slots
        // answers -1.
        return v->valueDesc->an && v->valueDesc->slots > 0 ? static_cast<int>(v->valueDesc->an[0]) : -1;
    }
    case 13: return ObjDeclaredWidth(sym);
    case 17: return sym->kind;
    case 20: return sym->userKind;
    default: return -1;
    }
}

int zvxSymbolSetIntAttribute(ZvxObj* sym, int code, int value)
{
    if (!sym || code != 20)
        return -1;
    // Stored in 16 bits, so larger values wrap: 70000 is kept as 4464.
    sym->userKind = static_cast<int16_t>(value);
    return 0;
}

void* zvxSymbolPtrAttribute(ZvxObj* sym, int code)
{
    if (!sym || code != 12)
        return nullptr;
    return ObjGetTypeDesc(sym);
}

ZvxObj* zvxSymbolSymbolAttribute(ZvxObj* sym, int code)
{
    if (!sym)
        return nullptr;
    switch (code) {
    // Starts at the parent, so a scope never answers itself.
    case 9:
        for (ZvxObj* s = sym->parent; s; s = s->parent)
            if (ObjIsScope(s))
                return s;
        return nullptr;
    case 10: return sym->parent;
    case 19: {
        auto* v = ObjAsValue(sym);
        return v ? reinterpret_cast<ZvxObj*>(v->aliasSource) : nullptr;
    }
    default: return nullptr;
    }
}

uint64_t zvxSymbolTypeAttribute64(ZvxObj* sym, int code)
{
    if (!sym || code != 7)
        return 0;
    return ObjKindBit(sym->kind);
}

// Keeps the low 32 bits only; a class bit at position 32 or above comes back as 0, so such classes
// need the 64-bit call.
uint32_t zvxSymbolTypeAttribute(ZvxObj* sym, int code)
{
    return static_cast<uint32_t>(zvxSymbolTypeAttribute64(sym, code));
}
uint32_t zvxSymbolTypeAttribute2(ZvxObj* sym, int code) { return zvxSymbolTypeAttribute(sym, code); }

// Answers 0 for a null symbol or any code but 8, not -1 as the integer attributes do.
int zvxSymbolPortAttribute(ZvxObj* sym, int code)
{
    if (!sym || code != 8)
        return 0;
    return ObjGetPortMode(sym);
}
int zvxSymbolPortAttribute2(ZvxObj* sym, int code) { return zvxSymbolPortAttribute(sym, code); }

// Writer symbols made from the symbols of a log being read.
#include "zvx/writer/zvx_wcopy.h"

#include <cstring>
#include <string>

#include "types/type_desc.h"
#include "types/zvx_alloc.h"
#include "zvx/format/zvx_error.h"
#include "zvx/format/zvx_file.h"
#include "zvx/reader/zvx_construct.h"
#include "zvx/reader/zvx_kind_class.h"
#include "zvx/reader/zvx_path.h"
#include "zvx/reader/zvx_symbol.h"
#include "zvx/writer/zvx_logger.h"
#include "zvx/writer/zvx_wcalls.h"
#include "zvx/writer/zvx_write.h"

namespace {

constexpr int kSvClassKind = 66;
constexpr int kParamClassKind = 76;
constexpr uint32_t kProcessClassMask = 0x40;

// Trace arguments go to %s, which must not be given a null pointer.
const char* orNull(const char* s) { return s ? s : "(null)"; }

const char* nameOf(const ZvxObj* o) { return o && o->name ? o->name : "(null)"; }

// A string attribute of the source, kept before the next attribute call reuses the
// shared buffer; `set` tells an absent attribute from an empty one.
struct Attr {
    std::string text;
    bool set = false;
    // The pointer goes into the text held here, so the Attr must outlive its use.
    const char* get() const { return set ? text.c_str() : nullptr; }
};

Attr stringAttr(ZvxObj* sym, int code)
{
    Attr a;
    if (const char* t = zvxSymbolStringAttribute(sym, code)) {
        a.text = t;
        a.set = true;
    }
    return a;
}

// Gives null for a missing symbol and for one that is not a region, so callers need one test for
// both.
ZvxRegionInfo* regionUnit(ZvxObj* sym)
{
    return sym && (sym->cls & ZVX_CLASSES_REGION) ? ObjGetRegionInfo(sym) : nullptr;
}

// The internal assertions of the class-region copy: refused with code 4, no symbol.
ZvxObj* refuse(int line, const char* what)
{
    zvxReportError(4, "../../src/tkgui/zvxWrite(%d) Internal assertion: %s", line, what);
    return nullptr;
}

// A copy of a text whose memory lives as long as the writer file.
char* ownCopy(ZvxWrtFile* fp, const char* text)
{
    const size_t n = std::strlen(text);
    auto* copy = static_cast<char*>(zvxiOwnBuffer(fp, n + 1));
    std::memcpy(copy, text, n + 1);
    return copy;
}

// Makes a class region under the parent, using the parent's region record rather than the
// source's. The checks come before anything is created, so a refused copy leaves the parent
// unchanged.
ZvxObj* classRegion(ZvxWrtFile* fp, ZvxObj* parent, ZvxObj* src)
{
    ZvxRegionInfo* du = regionUnit(parent);
    if (!du)
        return refuse(__LINE__, "du");
    auto* type = static_cast<type_desc*>(zvxSymbolPtrAttribute(src, 12));
    // Just a reference type leads to a record to link. Another type, or none, is passed on without
    // a link, while a reference to something other than a record is refused.
    type_desc* rec = type && type->kind == TD_REF ? type->u.rec_td : nullptr;
    if (rec && rec->kind != TD_RECORD)
        return refuse(__LINE__, "TD_KIND(td->u.rec_td) == TD_RECORD");
    ZvxObj* made = ObjNewClassRegion(reinterpret_cast<ZvxFile*>(fp), src->name ? src->name : "", du, type);
    if (!made)
        return nullptr;
    // The record type finds its region through its high bound, as the loader links them.
    if (rec)
        rec->high.p = made;
    // The class test on both sides is what permits the two casts. The type text is duplicated, so
    // each symbol frees its own.
    if (made->cls == ZVX_CLASS_SV_CLASS && src->cls == ZVX_CLASS_SV_CLASS) {
        auto* to = static_cast<ZvxClassObj*>(made);
        const auto* from = static_cast<const ZvxClassObj*>(src);
        to->typeId = from->typeId;
        zvxFree(to->typeText);
        to->typeText = from->typeText ? zvxStrdup(from->typeText) : nullptr;
    }
    ObjAppendChild(parent, made);
    return made;
}

// Like classRegion, but no type is involved, so the parent's region record is the one thing that
// must be present.
ZvxObj* paramClassRegion(ZvxWrtFile* fp, ZvxObj* parent, ZvxObj* src)
{
    ZvxRegionInfo* du = regionUnit(parent);
    if (!du)
        return refuse(__LINE__, "du");
    ZvxObj* made = ObjNewParamClassRegion(reinterpret_cast<ZvxFile*>(fp), src->name ? src->name : "", du);
    if (made)
        ObjAppendChild(parent, made);
    return made;
}

bool assertionKind(int kind)
{
    switch (kind) {
    case 1600:
    case 1601:
    case 1602:
    case 1615:
    case 1625: return true;
    default: return false;
    }
}

}  // namespace

// Finds the first entry with exactly this name, or null. The result points into the file's own
// table and must not be freed.
ZvxSourceFile* zvxiFindSourceFile(ZvxFile* file, const char* name)
{
    if (!file || !name || !file->sourceFiles)
        return nullptr;
    // The bound is inclusive, so numFiles is the highest index: with numFiles at 3, entries 0 to 3
    // are looked at.
    for (int32_t i = 0; i <= file->numFiles; ++i) {
        ZvxSourceFile& e = file->sourceFiles[i];
        if (e.name && std::strcmp(e.name, name) == 0)
            return &e;
    }
    return nullptr;
}

extern "C" {

// Makes a symbol under the parent that matches the source: a process, a class region, a
// parameterised class region or a plain region. If creation fails, null is returned and the two
// copy steps are skipped.
ZvxObj* zvxWrtCreateSymbolFromSymbol(ZvxObj* parent, ZvxObj* src)
{
    if (!parent) {
        zvxReportError(3, "zvxWrtCreateSymbolFromSymbol: NULL argument: parent");
        return nullptr;
    }
    if (!src) {
        zvxReportError(3, "zvxWrtCreateSymbolFromSymbol: NULL argument: src");
        return nullptr;
    }
    ZvxWrtFile* fp = zvxiFileOfObj(parent);
    zvxiTrace(fp, "zvxWrtCreateSymbolFromSymbol(%s, %s)\n", nameOf(parent), nameOf(src));
    ZvxObj* made = nullptr;
    // Tested before the kind, so a process takes this way whatever its number. It gets file
    // information below but no design unit data.
    if (zvxSymbolKindInMask(src, kProcessClassMask)) {
        made = zvxWrtCreateProcess(parent, zvxSymbolIntAttribute(src, 17), src->name);
    } else {
        const int kind = src->kind;
        if (kind == kSvClassKind) {
            made = classRegion(fp, parent, src);
        } else if (kind == kParamClassKind) {
            made = paramClassRegion(fp, parent, src);
        } else {
            // All three are held in locals, because their pointers must stay valid until
            // zvxWrtCreateRegion has returned.
            const Attr lib = stringAttr(src, 2);
            const Attr primary = stringAttr(src, 3);
            const Attr secondary = stringAttr(src, 4);
            made = zvxWrtCreateRegion(parent, kind, src->name, lib.get(), primary.get(), secondary.get());
        }
        if (made)
            zvxWrtCopyDu(parent, made, src);
    }
    if (made)
        zvxWrtCopyFileInfo(parent, made, src);
    return made;
}

// Copies the four values and the source file names from one region record to the other. The parent
// must not be null but is otherwise just traced.
void zvxWrtCopyDu(ZvxObj* parent, ZvxObj* dst, ZvxObj* src)
{
    if (!parent) {
        zvxReportError(3, "zvxWrtCopyDu: NULL argument: parent");
        return;
    }
    if (!dst) {
        zvxReportError(3, "zvxWrtCopyDu: NULL argument: dst");
        return;
    }
    if (!src) {
        zvxReportError(3, "zvxWrtCopyDu: NULL argument: src");
        return;
    }
    ZvxWrtFile* fp = zvxiFileOfObj(dst);
    zvxiTrace(fp, "zvxWrtCopyDu(%s, %s, %s)\n", nameOf(parent), nameOf(dst), nameOf(src));
    ZvxRegionInfo* to = regionUnit(dst);
    ZvxRegionInfo* from = regionUnit(src);
    // Two symbols can share one record. Going on would then free the very list being copied.
    if (!to || !from || to == from)
        return;
    to->duValue1 = from->duValue1;
    to->duValue2 = from->duValue2;
    to->duValue3 = from->duValue3;
    to->duValue4 = from->duValue4;
    // Without a list or with a count of 0 or less, the target ends up with a null list and count
    // 0.
    const int32_t count = from->files && from->fileCount > 0 ? from->fileCount : 0;
    char** names =
        count ? static_cast<char**>(zvxAlloc(sizeof(char*) * static_cast<size_t>(count))) : nullptr;
    // When memory runs out the four values are already copied, but the target keeps its old file
    // list.
    if (count && !names)
        return;
    ZvxFile* readFile = ObjReaderFile(src);
    for (int32_t i = 0; i < count; ++i) {
        const char* name = from->files[i] ? from->files[i] : "";
        names[i] = ownCopy(fp, name);
        // A name is registered with the writer, under the reader's value, if the source file's
        // table knows it. Other names are still copied into the list.
        if (ZvxSourceFile* e = zvxiFindSourceFile(readFile, name))
            zvxiSourceFileId(fp, name, e->value);
    }
    // The names belong to the writer file; only the array is the record's.
    zvxFree(to->files);
    to->files = names;
    to->fileCount = count;
}

void zvxWrtCopyFileInfo(ZvxObj* parent, ZvxObj* dst, ZvxObj* src)
{
    if (!parent) {
        zvxReportError(3, "zvxWrtCopyFileInfo: NULL argument: parent");
        return;
    }
    if (!dst) {
        zvxReportError(3, "zvxWrtCopyFileInfo: NULL argument: dst");
        return;
    }
    if (!src) {
        zvxReportError(3, "zvxWrtCopyFileInfo: NULL argument: src");
        return;
    }
    zvxiTrace(zvxiFileOfObj(dst), "zvxWrtCopyFileInfo(%s, %s, %s)\n", nameOf(parent), nameOf(dst),
              nameOf(src));
    // The index is carried over as a plain number and not looked up by name.
    dst->fileIndex = src->fileIndex;
    dst->line = src->line;
}

// Sets the three names of a region and returns the same symbol. One that is not a region comes
// back unchanged.
ZvxObj* zvxWrtRegionSetLib(ZvxObj* region, const char* library, const char* primary, const char* secondary)
{
    if (!region) {
        zvxReportError(3, "zvxWrtRegionSetLib: NULL argument: obj");
        return nullptr;
    }
    zvxiTrace(zvxiFileOfObj(region), "zvxWrtRegionSetLib(%s, %s, %s, %s)\n", nameOf(region), orNull(library),
              orNull(primary), orNull(secondary));
    ZvxRegionObj* r = ObjAsRegion(region);
    if (!r)
        return region;
    // Without a record, a new one is made from the names and tied to its region through owner.
    if (!r->regionInfo) {
        r->regionInfo = ObjCreateRegionInfo(region->file, library, primary, secondary);
        if (r->regionInfo)
            r->regionInfo->owner = region;
        return region;
    }
    // The record frees its names with the region, so it keeps copies of the caller's.
    ZvxRegionInfo* info = r->regionInfo;
    // Copies are made before the old names are freed, since the caller may pass the record's own
    // strings, for example info->library with a new primary name.
    char* lib = zvxStrdup(library);
    char* pri = zvxStrdup(primary);
    char* sec = zvxStrdup(secondary);
    zvxFree(info->library);
    zvxFree(info->primary);
    zvxFree(info->secondary);
    info->library = lib;
    info->primary = pri;
    info->secondary = sec;
    return region;
}

// Replaces the target's assertion text with its own copy of the source's. Nothing happens unless
// both symbols have the same kind and it is one of the assertion kinds.
void zvxWrtCopyAssertionText(ZvxObj* src, ZvxObj* dst)
{
    if (!src || !dst || src->kind != dst->kind || !assertionKind(src->kind))
        return;
    char** from = ObjAssertText(src);
    char** to = ObjAssertText(dst);
    // If both share one text slot, freeing the target's text would destroy the source before it is
    // copied.
    if (!from || !to || from == to)
        return;
    zvxFree(*to);
    *to = *from ? zvxStrdup(*from) : nullptr;
}

}  // extern "C"

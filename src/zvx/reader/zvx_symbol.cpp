// Symbol records: allocation, the generic constructor, predicates, accessors, children,
// references and destruction.
#include "zvx/reader/zvx_symbol.h"

#include <cstring>
#include <initializer_list>

#include "base/dstr.h"
#include "types/type_desc.h"
#include "types/zvx_alloc.h"
#include "zvx/format/zvx_error.h"
#include "zvx/format/zvx_file.h"
#include "zvx/reader/zvx_api.h"
#include "zvx/reader/zvx_kind_class.h"
#include "zvx/reader/zvx_lookup.h"
#include "zvx/reader/zvx_name_table.h"
#include "zvx/reader/zvx_path.h"
#include "zvx/reader/zvx_slab.h"
#include "zvx/reader/zvx_sym_seams.h"
#include "zvx/reader/zvx_value_desc.h"

namespace {

// Builds, links, queries and destroys the records of the symbol tree. A kind number says what a
// symbol stands for, while its class fixes the record layout and so which casts are valid; the
// ObjAs views check the class before casting. Creation sizes a record by class and variant, and
// the child functions put it into its parent's lists. Release counts references down, then
// ObjClear gives back what the record holds and ObjFree its memory, in that order. The two
// language marks are process-wide and grow as records are created.
bool g_sawVhdl = false;
// Both marks are set by zvxNoteRegionLanguage and go back to false in zvxLanguageMarksReset, not
// when a tree is destroyed. They therefore tell what has been seen since the last reset, not what
// is loaded now.
bool g_sawVerilog = false;

// This is the size of the whole class record, common head included, and so also the offset at
// which a variant's extension starts. 0 marks a class that cannot be allocated. A new class needs
// a case here, or ObjAlloc and ObjCreate return null for it.
size_t classTailSize(int cls)
{
    switch (cls) {
    case ZVX_CLASS_LINK: return sizeof(ZvxLinkObj);
    case ZVX_CLASS_CONTEXT: return sizeof(ZvxRegionObj);
    case ZVX_CLASS_SUBPROGRAM: return sizeof(ZvxSubprogramObj);
    case ZVX_CLASS_SV_CLASS: return sizeof(ZvxClassObj);
    case ZVX_CLASS_PROCESS: return sizeof(ZvxProcessObj);
    case ZVX_CLASS_NAMED_EVENT:
    case ZVX_CLASS_SCALAR_SIGNAL:
    case ZVX_CLASS_SCALAR_VARIABLE: return sizeof(ZvxValueObj);
    case ZVX_CLASS_COMPOUND_SIGNAL:
    case ZVX_CLASS_COMPOUND_VARIABLE:
    case ZVX_CLASS_VIRTUAL_SIGNAL: return sizeof(ZvxCompoundObj);
    case ZVX_CLASS_VIRTUAL_EXPR: return sizeof(ZvxVExprObj);
    case ZVX_CLASS_COMPARE: return sizeof(ZvxCompareObj);
    case ZVX_CLASS_DYN_ELEMENT: return sizeof(ZvxDynElementObj);
    default: return 0;
    }
}

// Variant 1 and 3 records have a fixed class whatever the caller asked for.
int classForVariant(int cls, int variant)
{
    if (variant == 1)
        return ZVX_CLASS_SCALAR_SIGNAL;
    if (variant == 3)
        return ZVX_CLASS_LINK;
    return cls;
}

// An extension for variant 2 exists for the two signal classes alone. ObjPathExprExt repeats that
// class test, because with another class the bytes after the record would lie outside its block.
size_t extSize(int cls, int variant)
{
    if (variant == 1)
        return sizeof(ZvxAssertExt);
    if (variant == 2 && (cls == ZVX_CLASS_SCALAR_SIGNAL || cls == ZVX_CLASS_COMPOUND_SIGNAL))
        return sizeof(ZvxPathExprExt);
    return 0;
}

template <size_t N>
bool kindIn(int kind, const int16_t (&set)[N])
{
    for (int16_t k : set)
        if (k == kind)
            return true;
    return false;
}

// "Process defers": a process record answers as its parent.
const ZvxObj* deferProcess(const ZvxObj* sym)
{
    if (sym && sym->kind == 1070)
        return sym->parent;
    return sym;
}

// Returns the address of the head field so that the caller can relink the list in place. For a
// region this is the list of ordinary children; its processes hang on firstProcess and are not
// reached from here.
ZvxObj** childHead(ZvxObj* parent)
{
    if (auto* r = ObjAsRegion(parent))
        return &r->firstChild;
    if (auto* p = ObjAsProcess(parent))
        return &p->firstChild;
    if (auto* c = ObjAsCompound(parent))
        return &c->firstChild;
    return nullptr;
}

ZvxObj** childTail(ZvxObj* parent)
{
    if (auto* r = ObjAsRegion(parent))
        return &r->lastChild;
    if (auto* p = ObjAsProcess(parent))
        return &p->lastChild;
    if (auto* c = ObjAsCompound(parent))
        return &c->lastChild;
    return nullptr;
}

bool isProcessKind(int kind) { return kind == 1070 || kind == 3004 || kind == 3005; }

// Shared steps of append and insert. Returns the list head and tail the child goes to,
// or false after reporting the misuse.
bool childListFor(ZvxObj* parent, ZvxObj* child, bool insert, ZvxObj*** head, ZvxObj*** tail)
{
    // Classes are single bits, so one mask tests for either variable class. Anything else under a
    // process is reported with code 14 and stays unlinked.
    if (parent->cls == ZVX_CLASS_PROCESS) {
        if (!(child->cls & (ZVX_CLASS_SCALAR_VARIABLE | ZVX_CLASS_COMPOUND_VARIABLE))) {
            zvxReportError(
                14, insert ? "Internal error in ObjInsertChild: inserting non-variable into process parent"
                           : "Internal error in ObjAppendChild: appending non-variable to process parent");
            return false;
        }
        auto* p = static_cast<ZvxProcessObj*>(parent);
        *head = &p->firstChild;
        *tail = &p->lastChild;
        return true;
    }
    if (parent->cls & ZVX_CLASSES_REGION) {
        auto* r = static_cast<ZvxRegionObj*>(parent);
        // Kinds 1070, 3004 and 3005 go to a list of their own, so walking firstChild of a region
        // does not meet its processes. Code that must see both has to walk both lists.
        if (isProcessKind(child->kind)) {
            *head = &r->firstProcess;
            *tail = &r->lastProcess;
        } else {
            *head = &r->firstChild;
            *tail = &r->lastChild;
        }
        return true;
    }
    // A link is judged by the object it leads to, but it is the link record itself that enters the
    // list. A link without a target resolves to itself and is refused here, as its class is not a
    // value class.
    ZvxObj* real = ObjResolveLink(child);
    if (!real || !(real->cls & ZVX_CLASSES_VALUE)) {
        zvxReportError(
            14, insert
                    ? "Internal error in ObjInsertChild: inserting illegal object into signal/variable parent"
                    : "Internal error in ObjAppendChild: appending illegal object to signal/variable parent");
        return false;
    }
    auto* c = static_cast<ZvxCompoundObj*>(parent);
    *head = &c->firstChild;
    *tail = &c->lastChild;
    return true;
}

// Runs after the child is in its list. The child takes over its parent's file, but its own
// descendants are not visited, so a subtree built under another file keeps the old one below its
// top. The kind bit is only added: neither ObjDetachChild nor ObjUnlinkFromRegion clears it, so a
// set bit does not prove that such a child is still there.
void afterLink(ZvxObj* parent, ZvxObj* child)
{
    child->parent = parent;
    child->file = parent->file;
    if (auto* r = ObjAsRegion(parent)) {
        r->childKindMask |= ObjKindBit(child->kind);
        if (r->nameTable)
            zvxNameTableEnter(r->nameTable, child);
    }
}

// Append puts the child last and insert puts it first: adding A and then B gives A, B or B, A. The
// reference count of the child is left alone, so a caller that keeps its own pointer has to retain
// it separately.
void addChild(ZvxObj* parent, ZvxObj* child, bool insert)
{
    if (!parent || !child)
        return;
    if (!(parent->cls & ZVX_CLASSES_CHILDREN))
        return;
    ZvxObj** head = nullptr;
    ZvxObj** tail = nullptr;
    if (!childListFor(parent, child, insert, &head, &tail))
        return;
    // The unexpanded marker counts as an empty list and is overwritten by the first child. From
    // then on the parent looks expanded, and readers take the list as it stands.
    bool empty = !*head || *head == ZVX_UNEXPANDED;
    if (insert) {
        child->next = empty ? nullptr : *head;
        *head = child;
        // An insert moves the tail only for the first child. Later inserts go in front, so the
        // last child stays the same.
        if (empty)
            *tail = child;
    } else {
        child->next = nullptr;
        if (empty)
            *head = child;
        else if (*tail)
            (*tail)->next = child;
        *tail = child;
    }
    afterLink(parent, child);
}

// Names come from the slab or from the heap depending on how the record was created, and both
// kinds are handed to the same slab call. The field is cleared so that a second pass does not free
// the text again.
void freeName(ZvxObj* sym)
{
    zvxSlabFreeText(sym->name);
    sym->name = nullptr;
}

bool chainIsReal(ZvxObj* first) { return first && first != ZVX_UNEXPANDED; }

}  // namespace

// ---- Allocation ---------------------------------------------------------------------------
bool zvxIsReaderFile(const ZvxFile* file) { return file && file->tag == 3; }

ZvxFile* ObjReaderFile(const ZvxObj* sym) { return sym && zvxIsReaderFile(sym->file) ? sym->file : nullptr; }

// Allocation and ObjFree must get the same size for a record, so both come here. Variant 1 gives
// the scalar signal record plus ZvxAssertExt whatever class was asked for, and an unknown class
// gives 0 without adding an extension.
size_t ObjRecordSize(int cls, int variant)
{
    int real = classForVariant(cls, variant);
    size_t base = classTailSize(real);
    if (!base)
        return 0;
    return base + extSize(real, variant);
}

namespace {

ZvxObj* allocRecord(int cls, int variant, bool carved)
{
    int real = classForVariant(cls, variant);
    // The class passed here has already been mapped; mapping it again inside ObjRecordSize changes
    // nothing, because variants 1 and 3 give fixed classes.
    size_t size = ObjRecordSize(real, variant);
    if (!size)
        return nullptr;
    void* block = carved ? zvxSlabAlloc(size) : nullptr;
    // When the slab has no block to give, a carved record falls back to the heap. ObjFree
    // therefore asks zvxSlabOwns about the address instead of relying on how the record was
    // requested.
    auto* sym = static_cast<ZvxObj*>(block ? block : zvxAlloc(size));
    if (!sym)
        return nullptr;
    sym->cls = static_cast<uint16_t>(real);
    // The flag and the variant number are both checked before an extension is read. Variant 3 gets
    // the flag too, although its link record has no extra bytes.
    if (variant >= 1 && variant <= 3) {
        sym->flags |= ZVX_OBJ_EXTENDED;
        sym->variant = variant;
    }
    return sym;
}

ZvxObj* createRecord(ZvxObj* parent, char* name, int kind, int portDir, int cls, bool carved)
{
    ZvxObj* sym = allocRecord(cls, ObjVariantForKind(kind), carved);
    // The kind can override the requested class: kind 60 always makes a link and kind 1600 a
    // scalar signal. Code below must therefore look at sym->cls, not at the cls argument.
    if (!sym)
        return nullptr;
    sym->kind = static_cast<int16_t>(kind);
    sym->subKind = static_cast<int16_t>(kind);
    sym->parent = parent;
    sym->file = parent ? parent->file : nullptr;
    if (name) {
        // The trimming is given the caller's own buffer before the copy is made, so the name must
        // be writable. It applies to a leading backslash under a parent that is not a Verilog
        // region; with no parent the name is copied as it is.
        if (name[0] == '\\' && parent && !ObjIsVerilogRegion(parent))
            ObjTrimName(name);
        sym->name = carved ? zvxSlabStrdup(name) : zvxStrdup(name);
    }
    // Kind and class arrive as separate arguments, so both are tested: the kind says that a
    // descriptor is wanted, the class that the record has a field for it. Without the class test
    // the cast below could write past a smaller record.
    if (ObjIsValueKind(kind) && (sym->cls & ZVX_CLASSES_VALUE)) {
        ObjSetPortMode(sym, ObjPortModeFromDirCode(portDir));
        // Virtual kinds start without a descriptor. ObjGetValueDesc asks for one on first use for
        // kinds 2002 and 2004.
        if (!ObjIsVirtualKind(kind))
            static_cast<ZvxValueObj*>(sym)->valueDesc =
                carved ? ObjValueDescCreateCarved() : ObjValueDescCreate();
    }
    zvxNoteRegionLanguage(sym);
    return sym;
}

}  // namespace

ZvxObj* ObjAlloc(int cls, int variant) { return allocRecord(cls, variant, false); }

ZvxObj* ObjAllocPlain(int cls) { return ObjAlloc(cls, 0); }

int ObjVariantForKind(int kind)
{
    switch (kind) {
    case 60: return 3;
    case 1600:
    case 1601:
    case 1602:
    case 1612:
    case 1615:
    case 1625: return 1;
    case 2020: return 2;
    default: return 0;
    }
}

// Gives the address of the text slot, so a caller can set or replace the text. ObjClear passes the
// text to zvxFree, so it must come from the matching allocator. Once ObjClear has dropped the
// extended flag, this returns null.
char** ObjAssertText(ZvxObj* sym)
{
    if (!sym || sym->variant != 1 || !(sym->flags & ZVX_OBJ_EXTENDED))
        return nullptr;
    auto* ext = reinterpret_cast<ZvxAssertExt*>(reinterpret_cast<char*>(sym) + classTailSize(sym->cls));
    return &ext->assertText;
}

ZvxPathExprExt* ObjPathExprExt(ZvxObj* sym)
{
    if (!sym || sym->variant != 2 || !(sym->flags & ZVX_OBJ_EXTENDED))
        return nullptr;
    if (sym->cls != ZVX_CLASS_SCALAR_SIGNAL && sym->cls != ZVX_CLASS_COMPOUND_SIGNAL)
        return nullptr;
    return reinterpret_cast<ZvxPathExprExt*>(reinterpret_cast<char*>(sym) + classTailSize(sym->cls));
}

ZvxObj* ObjCreate(ZvxObj* parent, char* name, int kind, int portDir, int cls)
{
    return createRecord(parent, name, kind, portDir, cls, false);
}

// Same record as ObjCreate, but the record, its name and its descriptor are requested from the
// slab. Both kinds can sit in one tree, since ObjFree tells them apart one by one.
ZvxObj* ObjCreateCarved(ZvxObj* parent, char* name, int kind, int portDir, int cls)
{
    return createRecord(parent, name, kind, portDir, cls, true);
}

const char* ObjClassName(int cls)
{
    switch (cls) {
    case 0: return "classUnknown";
    case 1: return "classLink";
    case 2: return "classContext";
    case 4: return "classProcess";
    case 8: return "classNamedEvent";
    case 16: return "classScalarSignal";
    case 32: return "classCompoundSignal";
    case 64: return "classVirtualSignal";
    case 128: return "classVirtualExpr";
    case 256: return "classScalarVariable";
    case 512: return "classCompoundVariable";
    case 2048: return "classSubprogram";
    case 4096: return "classSVClass";
    default: return "unknown class -- update zvxSymbol";
    }
}

// ---- Class views ------------------------------------------------------------------------
ZvxLinkObj* ObjAsLink(ZvxObj* sym)
{
    return sym && sym->cls == ZVX_CLASS_LINK ? static_cast<ZvxLinkObj*>(sym) : nullptr;
}
ZvxRegionObj* ObjAsRegion(ZvxObj* sym)
{
    return ObjClassIn(sym, ZVX_CLASSES_REGION) ? static_cast<ZvxRegionObj*>(sym) : nullptr;
}
ZvxProcessObj* ObjAsProcess(ZvxObj* sym)
{
    return sym && sym->cls == ZVX_CLASS_PROCESS ? static_cast<ZvxProcessObj*>(sym) : nullptr;
}
ZvxValueObj* ObjAsValue(ZvxObj* sym)
{
    return ObjClassIn(sym, ZVX_CLASSES_VALUE) ? static_cast<ZvxValueObj*>(sym) : nullptr;
}
ZvxCompoundObj* ObjAsCompound(ZvxObj* sym)
{
    return ObjClassIn(sym, ZVX_CLASSES_COMPOUND) ? static_cast<ZvxCompoundObj*>(sym) : nullptr;
}

// ---- Port modes ----------------------------------------------------------------------------
int ObjPortModeFromDirCode(int dir)
{
    switch (dir) {
    case 1: return 1;
    case 2: return 2;
    case 3: return 4;
    default: return 8;
    }
}

int ObjPortDirCode(int mode)
{
    switch (mode) {
    case 1: return 1;
    case 2: return 2;
    case 4: return 3;
    default: return 0;
    }
}

int ObjGetPortMode(const ZvxObj* sym)
{
    // 15 has the four direction bits set, so a symbol that cannot be a port passes a test against
    // any of them.
    if (!ObjClassIn(sym, ZVX_CLASSES_PORT))
        return 15;
    return static_cast<int>(sym->flags >> 24);
}

void ObjSetPortMode(ZvxObj* sym, int mode)
{
    if (!sym)
        return;
    // The mode lives in the top byte of flags: mode 4 is stored as 0x04000000. The other 24 bits
    // are kept, and a mode wider than eight bits is cut.
    sym->flags = (sym->flags & ~ZVX_OBJ_PORT_MASK) | (static_cast<uint32_t>(mode & 0xff) << 24);
}

void ObjPortModeOptions(uint32_t mask, dstr* out)
{
    if (!mask || !out)
        return;
    // With the four direction bits set there is no restriction to write, so no direction option
    // appears. Mask 0x13 appends "-in -out -optcells" to an empty string, while 0x1f appends
    // "-optcells" alone.
    if ((mask & 0xf) != 0xf) {
        static const struct {
            uint32_t bit;
            const char* text;
        } opts[] = {{1, "-in"}, {2, "-out"}, {4, "-inout"}, {8, "-internal"}};
        for (const auto& o : opts) {
            if (!(mask & o.bit))
                continue;
            if (dstrLength(out))
                dstrAppendChar(out, ' ');
            dstrAppend(out, o.text);
        }
    }
    if (mask & 0x10) {
        if (dstrLength(out))
            dstrAppendChar(out, ' ');
        dstrAppend(out, "-optcells");
    }
}

// ---- Predicates ------------------------------------------------------------------------------
bool ObjIsVhdlRegion(const ZvxObj* sym)
{
    sym = deferProcess(sym);
    if (!sym)
        return false;
    static const int16_t kinds[] = {1010, 1020, 1030, 1040, 1050, 1060, 1090, 1181, 1184};
    return kindIn(sym->kind, kinds);
}

// Narrower than ObjIsVhdlRegion: kinds 1010 and 1181 drop out with subKind 1619, and 1090 counts
// with subKind 1091 or 1092 alone. A record changed to such a subKind can stop being a scope while
// its kind stays the same.
bool ObjIsVhdlScopeRegion(const ZvxObj* sym)
{
    sym = deferProcess(sym);
    if (!sym)
        return false;
    switch (sym->kind) {
    case 1010:
    case 1181: return sym->subKind != 1619;
    case 1020:
    case 1030:
    case 1040:
    case 1050:
    case 1060:
    case 1184: return true;
    case 1090: return sym->subKind == 1091 || sym->subKind == 1092;
    default: return false;
    }
}

bool ObjIsVerilogRegion(const ZvxObj* sym)
{
    sym = deferProcess(sym);
    if (!sym)
        return false;
    int k = sym->kind;
    if (k >= 716 && k <= 720)
        return true;
    static const int16_t kinds[] = {20,  56,  57,  60,  61,  66,  69,  70,   71,   76,  82,
                                    504, 505, 506, 508, 723, 730, 731, 1003, 1004, 1608};
    return kindIn(k, kinds);
}

bool ObjIsVirtualRegionOrLink(const ZvxObj* sym)
{
    if (!sym)
        return false;
    if (sym->kind == 2003)
        return true;
    // It is the link's own kind that is tested here, not the kind of its target, so the link does
    // not have to be resolved yet.
    return sym->cls == ZVX_CLASS_LINK && (ObjIsVerilogRegion(sym) || ObjIsVhdlRegion(sym));
}

bool ObjIsScope(const ZvxObj* sym)
{
    if (!sym)
        return false;
    int k = sym->kind;
    return k == 1000 || k == 22 || ObjIsVerilogRegion(sym) || ObjIsVhdlRegion(sym) ||
           ObjIsVirtualRegionOrLink(sym) || k == 3000 || k == 3061 || (sym->flags & ZVX_OBJ_SCOPE);
}

// Differs from ObjIsScope for kinds 22 and 2003, which count here only when they carry the scope
// flag. Links with a region kind still pass, as the region tests do not look at the class.
bool ObjIsScopeNoVcd(const ZvxObj* sym)
{
    if (!sym)
        return false;
    int k = sym->kind;
    return k == 1000 || ObjIsVerilogRegion(sym) || ObjIsVhdlRegion(sym) || k == 3000 || k == 3061 ||
           (sym->flags & ZVX_OBJ_SCOPE);
}

bool ObjIsScopeOrForGenerate(const ZvxObj* sym) { return ObjIsScope(sym) || (sym && sym->kind == 1039); }

bool ObjIsNotScope(const ZvxObj* sym) { return !ObjIsScopeOrForGenerate(sym); }

bool ObjIsInstanceScope(const ZvxObj* sym)
{
    if (!sym)
        return false;
    static const int16_t kinds[] = {20,  22,  56,   66,   76,   82,   504,  506,  716,  717,  720,  723,
                                    730, 731, 1010, 1020, 1030, 1040, 1050, 1090, 1181, 1184, 1608, 3000};
    return kindIn(sym->kind, kinds) || (sym->flags & ZVX_OBJ_SCOPE);
}

bool ObjIsRegionKind(int kind)
{
    static const int16_t kinds[] = {20,   22,   66,   76,   82,   504,  506,  508,  560,  564,
                                    565,  716,  717,  720,  723,  730,  731,  1000, 1010, 1020,
                                    1030, 1040, 1050, 1060, 1070, 1080, 1090, 1181, 1184, 1608};
    return kindIn(kind, kinds);
}

bool ObjIsUnitTopKind(const ZvxObj* sym)
{
    static const int16_t kinds[] = {20, 22, 56, 1010, 1050, 1090, 1181, 1608, 3061};
    return sym && kindIn(sym->kind, kinds);
}

bool ObjIsHierScopeKind(const ZvxObj* sym)
{
    static const int16_t kinds[] = {20,   56,   82,   716,  720,  730,  731,  1010,
                                    1020, 1030, 1040, 1090, 1181, 1184, 1608, 3061};
    return sym && kindIn(sym->kind, kinds);
}

bool ObjIsBlockScopeKind(const ZvxObj* sym)
{
    if (!sym)
        return false;
    static const int16_t kinds[] = {66, 69, 70, 71, 76, 508, 716, 723, 730, 731, 1030};
    if (kindIn(sym->kind, kinds))
        return true;
    // Kind 1020 is split by subKind: 1021 and 1022 are left out and the rest count as block
    // scopes.
    return sym->kind == 1020 && sym->subKind != 1021 && sym->subKind != 1022;
}

bool ObjIsSvTypeScopeKind(const ZvxObj* sym)
{
    static const int16_t kinds[] = {66, 69, 70, 71, 76, 719, 720, 723};
    return sym && kindIn(sym->kind, kinds);
}

bool ObjIsMethodOrClassKind(const ZvxObj* sym)
{
    static const int16_t kinds[] = {61, 66, 69, 70, 71, 76, 504, 505, 506, 1060, 1608};
    return sym && kindIn(sym->kind, kinds);
}

bool ObjIsGenerateScope(const ZvxObj* sym)
{
    static const int16_t kinds[] = {716, 717, 1030, 1031, 1034};
    return sym && kindIn(sym->kind, kinds);
}

bool ObjIsVcdScope(const ZvxObj* sym) { return sym && sym->kind == 22; }

bool ObjIsVerilogScopeKind(const ZvxObj* sym)
{
    static const int16_t kinds[] = {20,  56,  66,  69,  70,  71,  76,  82,  504, 505,
                                    506, 508, 716, 717, 718, 720, 723, 730, 731, 1608};
    return sym && kindIn(sym->kind, kinds);
}

// createRecord, ObjGetValueDesc and ObjClear all depend on this set. A kind missing from it gets
// no descriptor on creation, reads as having none, and would keep one set by hand when cleared.
// The climbs to the top value and to the source file also stop at the first parent outside the
// set.
bool ObjIsValueKind(int kind)
{
    if ((kind >= 62 && kind <= 65) || (kind >= 280 && kind <= 283) || (kind >= 1120 && kind <= 1123) ||
        (kind >= 1600 && kind <= 1602) || (kind >= 2000 && kind <= 2002) || (kind >= 3001 && kind <= 3003))
        return true;
    static const int16_t kinds[] = {25,   30,   38,   58,   67,   74,   83,   216,  220,  222,  600,
                                    1100, 1110, 1130, 1131, 1136, 1140, 1150, 1160, 1170, 1182, 1183,
                                    1605, 1612, 1615, 1616, 1625, 2004, 2005, 2020, 3007};
    return kindIn(kind, kinds);
}

bool ObjIsValueSymbol(const ZvxObj* sym) { return sym && ObjIsValueKind(sym->kind); }

bool ObjIsVerilogVarKind(const ZvxObj* sym)
{
    if (!sym)
        return false;
    int k = sym->kind;
    if ((k >= 62 && k <= 65) || (k >= 281 && k <= 283))
        return true;
    static const int16_t kinds[] = {25, 30, 38, 58, 67, 74, 83, 216, 220, 222};
    return kindIn(k, kinds);
}

bool ObjIsVerilogDataKind(int kind)
{
    if ((kind >= 62 && kind <= 65) || (kind >= 281 && kind <= 283))
        return true;
    static const int16_t kinds[] = {30, 38, 67, 220, 222};
    return kindIn(kind, kinds);
}

bool ObjIsVerilogDataSymbol(const ZvxObj* sym) { return sym && ObjIsVerilogDataKind(sym->kind); }

bool ObjIsAssertionKind(int kind) { return kind == 1600 || kind == 1601 || kind == 1615 || kind == 1625; }

bool ObjIsVirtualKind(int kind) { return kind >= 2000 && kind <= 2005; }
bool ObjIsVirtual(const ZvxObj* sym) { return sym && ObjIsVirtualKind(sym->kind); }

bool ObjIsVirtualFunction(const ZvxObj* sym)
{
    const ZvxObj* s = ObjResolveLink(const_cast<ZvxObj*>(sym));
    return s && s->kind == 2002;
}
bool ObjIsVirtualEvent(const ZvxObj* sym)
{
    const ZvxObj* s = ObjResolveLink(const_cast<ZvxObj*>(sym));
    return s && s->kind == 2004;
}
bool ObjIsVirtualCompare(const ZvxObj* sym)
{
    const ZvxObj* s = ObjResolveLink(const_cast<ZvxObj*>(sym));
    return s && s->kind == 2005;
}
bool ObjIsVirtualExpr(const ZvxObj* sym)
{
    const ZvxObj* s = ObjResolveLink(const_cast<ZvxObj*>(sym));
    return s && (s->kind == 2002 || s->kind == 2004);
}

// Links are not followed: the record itself must have kind 2002 and the expression class, since
// the expression pointer is read from it. The function is constant when the first pointer-sized
// word of the expression is 1.
bool ObjIsConstVirtualFunction(const ZvxObj* sym)
{
    if (!sym || sym->kind != 2002 || sym->cls != ZVX_CLASS_VIRTUAL_EXPR)
        return false;
    auto* e = static_cast<const ZvxVExprObj*>(sym);
    return e->expr && *static_cast<const intptr_t*>(e->expr) == 1;
}

bool ObjIsVirtualRegion(const ZvxObj* sym) { return sym && sym->kind == 2003; }

bool ObjIsCoverItem(const ZvxObj* sym)
{
    return sym && sym->kind >= 69 && sym->kind <= 71 && (sym->flags & 0x10);
}

bool ObjIsPathExpr(const ZvxObj* sym) { return sym && sym->subKind == 2020; }

// The head is the topmost record of a path expression, the one whose parent is outside it. A
// record without a parent is not a head.
bool ObjIsPathExprHead(const ZvxObj* sym)
{
    return sym && sym->subKind == 2020 && sym->parent && sym->parent->subKind != 2020;
}

// The search starts at the parent, so a process that is not inside another process answers false
// for itself.
bool ObjInProcess(const ZvxObj* sym)
{
    for (const ZvxObj* p = sym ? sym->parent : nullptr; p; p = p->parent)
        if (p->kind == 1070)
            return true;
    return false;
}

bool ObjInAccessObject(const ZvxObj* sym)
{
    for (const ZvxObj* p = sym ? sym->parent : nullptr; p; p = p->parent)
        if (p->subKind == 1170)
            return true;
    return false;
}

// The nearest scope decides, whatever lies above it, and kind 83 met on the way up settles the
// answer as true. The type is consulted only when the climb ends without meeting either.
bool ObjIsVerilog(const ZvxObj* sym)
{
    for (const ZvxObj* s = sym; s; s = s->parent) {
        if (s->kind == 83)
            return true;
        if (ObjIsScope(s))
            return ObjIsVerilogRegion(s);
    }
    type_desc* td = ObjGetTypeDesc(const_cast<ZvxObj*>(sym));
    return td && td_is_verilog_type(td);
}

bool ObjHasFieldChildren(const ZvxObj* sym)
{
    if (!sym)
        return false;
    // A comparison shows fields when its first operand does. The operand block starts with a
    // symbol pointer, which is read here and asked the same question; an empty block or a null
    // first entry gives false.
    if (sym->kind == 2005 && sym->cls == ZVX_CLASS_COMPARE) {
        auto* c = static_cast<const ZvxCompareObj*>(sym);
        ZvxObj* first = c->operands ? *static_cast<ZvxObj* const*>(c->operands) : nullptr;
        return first && ObjHasFieldChildren(first);
    }
    type_desc* td = ObjGetTypeDesc(const_cast<ZvxObj*>(sym));
    if (!td)
        return false;
    switch (td->kind) {
    case TD_RECORD:
    case TD_TR_ATTR:
    case TD_TR_ATTR_PRV:
    case TD_TR_FIBER:
    case TD_TR_STREAM: return true;
    default: return false;
    }
}

bool ObjIsSimpleValue(const ZvxObj* sym)
{
    if (!ObjIsValueSymbol(sym))
        return false;
    type_desc* td = ObjGetTypeDesc(const_cast<ZvxObj*>(sym));
    if (!td)
        return false;
    switch (td->kind) {
    case TD_ARRAY:
    case TD_RECORD:
    case TD_INTERFACE:
    case TD_REF:
    case TD_VL_SPARSE_ARRAY:
    case TD_QUEUE:
    case TD_TR_ATTR:
    case TD_TR_ATTR_PRV:
    case TD_TR_FIBER:
    case TD_TR_STREAM:
    case TD_TR_STREAM_ARRAY:
    case TD_IREF: return false;
    case TD_REG:
    case TD_NET:
    // These three types count as one simple value unless they have a packed range. Kind 281 is let
    // through even with one.
    case TD_CHANDLE: return !td_flag(td, TDF_PACKED_RANGE) || sym->kind == 281;
    default: return true;
    }
}

bool ObjHasLoggedValues(const ZvxObj* sym)
{
    if (!sym)
        return false;
    if (ObjIsVirtualExpr(sym)) {
        // Operand records are the expression layer's; without it nothing is logged.
        return false;
    }
    ZvxFile* f = ObjReaderFile(sym);
    // A symbol needs a reader file with channels and also archive numbers of its own.
    // ObjGetArchiveNumbers returns null for virtual symbols and for files in mode 3, so those end
    // up as not logged.
    return f && f->channels && ObjGetArchiveNumbers(const_cast<ZvxObj*>(sym));
}

bool ObjHasLoggedData(const ZvxObj* sym)
{
    const ZvxObj* s = ObjResolveLink(const_cast<ZvxObj*>(sym));
    if (!s || ObjIsVirtual(s))
        return false;
    ZvxFile* f = ObjReaderFile(s);
    // A symbol with no reader file passes, since only mode 3 rules a file out. A true result
    // therefore does not promise that there are archive numbers.
    return !(f && f->mode == 3);
}

bool ObjBelongsToFile(const ZvxObj* sym, const ZvxFile* file)
{
    if (!file)
        return true;
    if (!sym)
        return false;
    if (sym->file == file)
        return true;
    if (!ObjIsVirtual(sym))
        return false;
    if (sym->cls == ZVX_CLASS_VIRTUAL_EXPR) {
        auto* e = static_cast<const ZvxVExprObj*>(sym);
        if (e->exprOwner && e->exprOwner->file == file)
            return true;
    }
    // Kind 2002 is decided by its file and its expression owner alone. Other virtual symbols go on
    // to the link target or the children, where a single child from the file is enough.
    if (sym->kind == 2002)
        return false;
    if (auto* l = ObjAsLink(const_cast<ZvxObj*>(sym)))
        return l->target && ObjBelongsToFile(l->target, file);
    for (ZvxObj* c = ObjFirstChildRaw(const_cast<ZvxObj*>(sym)); c; c = c->next)
        if (ObjBelongsToFile(c, file))
            return true;
    return false;
}

// ---- Accessors -------------------------------------------------------------------------------
int ObjGetKind(const ZvxObj* sym) { return sym ? sym->kind : 0; }
int ObjGetSubKind(const ZvxObj* sym) { return sym ? sym->subKind : 0; }
const char* ObjGetName(const ZvxObj* sym) { return sym ? sym->name : nullptr; }
// For a link this is the name of the object it leads to, while ObjGetName gives the name of the
// link itself.
const char* ObjGetLeafName(ZvxObj* sym)
{
    ZvxObj* s = ObjResolveLink(sym);
    return s ? s->name : nullptr;
}
int ObjGetLine(const ZvxObj* sym) { return sym ? sym->line : 0; }

ZvxObj* ObjResolveLink(ZvxObj* sym)
{
    // Bounded: a cycle of links must not hang the caller.
    for (int guard = 0; sym && sym->cls == ZVX_CLASS_LINK && guard < 1024; ++guard) {
        ZvxObj* t = static_cast<ZvxLinkObj*>(sym)->target;
        // A link without a target is returned as it is, so the result can still be of the link
        // class. Callers that need a real object have to check the class afterwards, as the ObjAs
        // views do.
        if (!t)
            break;
        sym = t;
    }
    return sym;
}

ZvxRegionInfo* ObjGetRegionInfo(ZvxObj* sym)
{
    auto* r = ObjAsRegion(sym);
    return r ? r->regionInfo : nullptr;
}

ZvxValueDesc* ObjGetValueDesc(ZvxObj* sym)
{
    sym = ObjResolveLink(sym);
    auto* v = ObjAsValue(sym);
    if (!v || !ObjIsValueKind(sym->kind))
        return nullptr;
    // The descriptor made by the virtual layer is stored in the record, so later calls reuse it
    // and ObjClear releases it. A null result is not remembered as a failure, and the next call
    // asks again.
    if (!v->valueDesc && (sym->kind == 2002 || sym->kind == 2004)) {
        if (auto fn = zvxSymbolSeams()->virtualValueDesc)
            v->valueDesc = fn(sym);
    }
    return v->valueDesc;
}

type_desc* ObjGetTypeDesc(ZvxObj* sym)
{
    if (!sym)
        return nullptr;
    // While comparing is on, a comparison takes the type of its first operand. The entry itself is
    // tested before it is called, as the table may be empty.
    if (sym->kind == 2005 && sym->cls == ZVX_CLASS_COMPARE && zvxSymbolSeams()->compareMode &&
        zvxSymbolSeams()->compareMode()) {
        auto* c = static_cast<ZvxCompareObj*>(sym);
        ZvxObj* first = c->operands ? *static_cast<ZvxObj**>(c->operands) : nullptr;
        if (first)
            sym = first;
    }
    // A scope answers with its region type and never goes on to a descriptor. A link whose own
    // kind is a scope kind gets null here, because its record has no region part.
    if (ObjIsScope(sym)) {
        auto* r = ObjAsRegion(sym);
        return r ? r->regionType : nullptr;
    }
    ZvxValueDesc* vd = ObjGetValueDesc(sym);
    return vd ? vd->td : nullptr;
}

uint32_t* ObjGetArchiveNumbers(ZvxObj* sym)
{
    if (!ObjHasLoggedData(sym))
        return nullptr;
    ZvxValueDesc* vd = ObjGetValueDesc(sym);
    return vd ? vd->an : nullptr;
}

int ObjGetSlotCount(ZvxObj* sym)
{
    if (!ObjHasLoggedData(sym))
        return 0;
    ZvxValueDesc* vd = ObjGetValueDesc(sym);
    return vd ? vd->slots : 0;
}

uint64_t ObjObjectHandle(ZvxObj* sym)
{
    if (!sym || (sym->kind != 83 && sym->kind != 1170))
        return 0;
    ZvxValueDesc* vd = ObjGetValueDesc(sym);
    return vd ? vd->objectId : 0;
}
uint64_t ObjClassItemHandle(ZvxObj* sym) { return sym && sym->kind == 83 ? ObjObjectHandle(sym) : 0; }
uint64_t ObjAccessObjectHandle(ZvxObj* sym) { return sym && sym->kind == 1170 ? ObjObjectHandle(sym) : 0; }

int32_t ObjValueCookie1(ZvxObj* sym)
{
    auto* vd = ObjGetValueDesc(sym);
    return vd ? vd->cookie1 : 0;
}
int32_t ObjValueCookie2(ZvxObj* sym)
{
    auto* vd = ObjGetValueDesc(sym);
    return vd ? vd->cookie2 : 0;
}
int32_t ObjValueAux32(ZvxObj* sym)
{
    auto* vd = ObjGetValueDesc(sym);
    return vd ? vd->aux32 : 0;
}
int32_t ObjValueBitOffset(ZvxObj* sym)
{
    auto* vd = ObjGetValueDesc(sym);
    return vd ? vd->bitOffset : 0;
}
// Returns -1 without a descriptor, whereas the neighbouring getters return 0, since 0 can be a
// real index.
int32_t ObjValueIndex(ZvxObj* sym)
{
    auto* vd = ObjGetValueDesc(sym);
    return vd ? vd->index : -1;
}

// The first test that matches wins: the type, then the record's flags, then the path expression
// rule, and last the kind of the outermost value. Null gives 0. A change in the order changes
// answers, since a type that yields 1 hides the kind rules further down.
int ObjValueStyle(ZvxObj* sym)
{
    sym = ObjResolveLink(sym);
    if (!sym)
        return 0;
    type_desc* td = ObjGetTypeDesc(sym);
    if (td) {
        int k = td->kind;
        if (k == TD_REG || k == TD_NET || k == TD_BIT || k == TD_STRING)
            return 1;
        if (k == TD_REAL && !td_is_c_type(td))
            return 1;
        if (td_flag(td, 0x20000 | 0x8) && !td_any_flag(td, 0x80000))
            return 1;
    }
    if (sym->flags & (ZVX_OBJ_MULTI_FILE | 0x4))
        return 1;
    if (ObjIsPathExpr(sym))
        return td && td_is_verilog_type(td) ? 1 : 0;
    ZvxObj* top = sym;
    // Elements and fields are judged by the value they belong to, so the climb ends at the highest
    // value symbol. The kind 83 and 85 test before the result 2 needs the symbol to be that top
    // itself.
    while (top->parent && ObjIsValueSymbol(top->parent))
        top = top->parent;
    if (top == sym && (sym->kind == 83 || sym->kind == 85))
        return 2;
    if ((top->kind == 20 || top->kind == 62) && (top->subKind == 83 || top->subKind == 85))
        return 2;
    int k = top->kind;
    // These ranges apply when nothing above has decided: a top of kind 1100 or 1700 gives 0, while
    // 62 or 1600 gives 1.
    if ((k >= 1000 && k <= 1500) || k > 1608 || k == 600)
        return 0;
    return 1;
}

const char* zvxRegionInfoLibrary(const ZvxRegionInfo* info) { return info ? info->library : nullptr; }
const char* zvxRegionInfoPrimary(const ZvxRegionInfo* info) { return info ? info->primary : nullptr; }
const char* zvxRegionInfoSecondary(const ZvxRegionInfo* info) { return info ? info->secondary : nullptr; }

// The symbol itself is tried first, so a scope returns itself. ObjParentScope starts one level up
// when the scope outside is wanted.
ZvxObj* ObjEnclosingScope(ZvxObj* sym)
{
    for (ZvxObj* s = sym; s; s = s->parent)
        if (s->kind == 1000 || ObjIsScope(s))
            return s;
    return nullptr;
}

ZvxObj* ObjParent(ZvxObj* sym) { return sym ? sym->parent : nullptr; }
ZvxObj* ObjParent2(void*, ZvxObj* sym) { return ObjParent(sym); }
ZvxObj* ObjParentScope(ZvxObj* sym) { return sym ? ObjEnclosingScope(sym->parent) : nullptr; }

ZvxObj* ObjEnclosingProcess(ZvxObj* sym)
{
    // Without flag 0x100, the place of the target counts and the climb starts there. With it, the
    // link is looked up at the place where it stands in the tree.
    if (sym && sym->cls == ZVX_CLASS_LINK && !(sym->flags & 0x100))
        sym = ObjResolveLink(sym);
    for (ZvxObj* p = sym ? sym->parent : nullptr; p; p = p->parent)
        if (p->kind == 1070)
            return p;
    return nullptr;
}

ZvxObj* ObjTopValue(ZvxObj* sym)
{
    sym = ObjResolveLink(sym);
    if (!ObjIsValueSymbol(sym))
        return nullptr;
    while (sym->parent && ObjIsValueSymbol(sym->parent))
        sym = sym->parent;
    return sym;
}

int ObjProcessFlags(const ZvxObj* sym)
{
    if (!sym || sym->kind != 1070 || sym->cls != ZVX_CLASS_PROCESS)
        return 0;
    return static_cast<const ZvxProcessObj*>(sym)->processFlags;
}

// The key is kept in a different field for each group of classes, and the class masks protect the
// casts. Virtual classes have no case and return 0, which can also be a stored key. A link is
// followed one step only.
uint32_t ObjOrderKey(ZvxObj* sym)
{
    if (sym && sym->cls == ZVX_CLASS_LINK && static_cast<ZvxLinkObj*>(sym)->target)
        sym = static_cast<ZvxLinkObj*>(sym)->target;
    if (!sym)
        return 0;
    if (auto* r = ObjAsRegion(sym))
        return r->orderKey;
    if (sym->cls & (8 | 16 | 32 | 256 | 512))
        return static_cast<uint32_t>(static_cast<ZvxValueObj*>(sym)->aliasSource);
    if (auto* p = ObjAsProcess(sym))
        return static_cast<uint32_t>(p->processInfo);
    return 0;
}

// Reads the list as it stands and turns the unexpanded marker into null, so null can mean no
// children or not expanded yet. A process also gives null, since its class is not looked at; its
// children have to be read through ObjAsProcess.
ZvxObj* ObjFirstChildRaw(ZvxObj* sym)
{
    ZvxObj* first = nullptr;
    if (auto* r = ObjAsRegion(sym))
        first = r->firstChild;
    else if (auto* c = ObjAsCompound(sym))
        first = c->firstChild;
    return first == ZVX_UNEXPANDED ? nullptr : first;
}

namespace {
ZvxRegionInfo* nearestInfo(ZvxObj* s)
{
    for (; s; s = s->parent)
        if (auto* info = ObjGetRegionInfo(s))
            return info;
    return nullptr;
}
}  // namespace

const char* ObjSourceFileName(ZvxObj* sym)
{
    if (!sym)
        return nullptr;
    ZvxObj* from = sym;
    // A value has no region information of its own, so the climb first leaves the nested values
    // and then looks for the nearest ancestor that has some.
    if (ObjIsValueSymbol(from))
        while (from && ObjIsValueSymbol(from))
            from = from->parent;
    ZvxRegionInfo* info = nearestInfo(from);
    if (!info || !info->files || info->fileCount <= 0)
        return nullptr;
    // The index comes from the symbol and the file list from the ancestor. An index outside the
    // list falls back to the first file: with 3 files, index 5 gives files[0].
    int idx = sym->fileIndex;
    if (idx < 0 || idx >= info->fileCount)
        idx = 0;
    return info->files[idx];
}

// Names the file in which the region is placed, so the index is kept with the region and the list
// with its parent. A negative index means the first file, but one past the end gives null, unlike
// in ObjSourceFileName.
const char* ObjRegionSourceFile(ZvxObj* sym)
{
    ZvxRegionInfo* info = ObjGetRegionInfo(sym);
    ZvxRegionInfo* pinfo = sym ? ObjGetRegionInfo(sym->parent) : nullptr;
    if (!info || !pinfo || !pinfo->files || pinfo->fileCount <= 0)
        return nullptr;
    int idx = info->parentFileIndex < 0 ? 0 : info->parentFileIndex;
    if (idx >= pinfo->fileCount)
        return nullptr;
    return pinfo->files[idx];
}

uint32_t ObjRegionDuValue(ZvxObj* sym)
{
    ZvxRegionInfo* info = ObjGetRegionInfo(sym);
    return info ? info->duValue5 : 0;
}

ZvxObj* ObjVirtualInterfaceRegion(ZvxObj* sym)
{
    type_desc* td = ObjGetTypeDesc(sym);
    if (!td || td->kind != TD_VINTERFACE)
        return nullptr;
    // The bounds of a virtual interface type are unused: the high slot keeps the instance
    // once its path has been resolved.
    if (td->high.p)
        return static_cast<ZvxObj*>(td->high.p);
    const char* path = static_cast<const char*>(td->u.p);
    if (!path || !*path || !sym->file)
        return nullptr;
    // A path that is not found is not recorded, so a later call tries again. Once found, the
    // region pointer stays in the type and is shared by symbols with the same type record.
    ZvxObj* region = zvxLookupPath(sym->file, nullptr, path, nullptr);
    if (region)
        td->high.p = region;
    return region;
}

void* ObjFileMetaData(ZvxObj* sym, const char* name)
{
    if (!sym || !sym->file || !zvxSymbolSeams()->metaRecords)
        return nullptr;
    return zvxSymbolSeams()->metaRecords(sym->file, name);
}

// Links are followed one step. Regions carrying the scope flag give F and other regions C. Classes
// without a case, such as named events and the virtual classes, write a message to stderr and give
// a question mark.
char GetObjTag(ZvxObj* sym)
{
    if (sym && sym->cls == ZVX_CLASS_LINK && static_cast<ZvxLinkObj*>(sym)->target)
        sym = static_cast<ZvxLinkObj*>(sym)->target;
    if (sym && (sym->cls & ZVX_CLASSES_REGION))
        return (sym->flags & ZVX_OBJ_SCOPE) ? 'F' : 'C';
    if (sym && sym->cls == ZVX_CLASS_PROCESS)
        return 'P';
    if (sym && (sym->cls & (16 | 32 | 256 | 512)))
        return 'S';
    fputs("GetObjTag: unexpected object class\n", stderr);
    return '?';
}

int ObjRegisterClassType(ZvxObj* sym)
{
    auto* r = ObjAsRegion(sym);
    auto fn = zvxSymbolSeams()->rdbRegisterClassType;
    // Returns 1 even when there was nothing to register. Only the class record has a type id and
    // type text, so other regions pass 0 and null.
    if (r && fn && sym->file) {
        if (sym->cls == ZVX_CLASS_SV_CLASS) {
            auto* c = static_cast<ZvxClassObj*>(sym);
            fn(sym->file, r->regionType, c->typeId, c->typeText);
        } else {
            fn(sym->file, r->regionType, 0, nullptr);
        }
    }
    return 1;
}

ZvxRegionInfo* ObjCreateRegionInfo(ZvxFile* file, const char* library, const char* primary,
                                   const char* secondary)
{
    // The texts are copied, so the caller keeps its own. The owner is not set here, and ObjClear
    // frees the information only through the region named as owner, so the caller has to set that
    // field.
    auto* info = static_cast<ZvxRegionInfo*>(zvxAlloc(sizeof(ZvxRegionInfo)));
    if (!info)
        return nullptr;
    const char* lib = library;
    if (zvxIsReaderFile(file) && file->version >= 121 && file->version <= 130 && library &&
        zvxSymbolSeams()->libPathResolve) {
        if (const char* resolved = zvxSymbolSeams()->libPathResolve(library))
            lib = resolved;
    }
    info->library = zvxStrdup(lib);
    info->primary = zvxStrdup(primary);
    info->secondary = zvxStrdup(secondary);
    return info;
}

void ObjRegionInfoFree(ZvxRegionInfo* info)
{
    if (!info)
        return;
    zvxFree(info->library);
    zvxFree(info->primary);
    zvxFree(info->secondary);
    // Only the array is freed; the file names in it are not given back here.
    zvxFree(info->files);
    zvxFree(info);
}

// ---- Children -------------------------------------------------------------------------------
void ObjAppendChild(ZvxObj* parent, ZvxObj* child) { addChild(parent, child, false); }
void ObjInsertChild(ZvxObj* parent, ZvxObj* child) { addChild(parent, child, true); }

int ObjDetachChild(ZvxObj* child)
{
    if (!child || !child->parent)
        return 0;
    ZvxObj* parent = child->parent;
    ZvxObj* first = ObjFirstChild(parent);
    ZvxObj** head = childHead(parent);
    ZvxObj** tail = childTail(parent);
    ZvxObj* prev = nullptr;
    ZvxObj* cur = first;
    // The list is single linked, so the walk keeps the previous record for relinking. A child that
    // is not found returns 0 with nothing changed.
    while (cur && cur != child) {
        prev = cur;
        cur = cur->next;
    }
    if (!cur)
        return 0;
    if (prev)
        prev->next = child->next;
    else if (head)
        *head = child->next;
    if (tail && *tail == child)
        *tail = prev;
    child->next = nullptr;
    // One reference is given up with the place in the list. If others remain, the record lives on
    // outside the list and 1 is returned.
    if (--child->refCount > 0)
        return 1;
    // The table entry goes before ObjClear, because that frees the name by which the entry is
    // found.
    if (auto* r = ObjAsRegion(parent); r && r->nameTable && child->name)
        zvxNameTableRemove(r->nameTable, child);
    if (!ObjClear(child))
        return 0;
    ObjFree(child);
    return 1;
}

// Takes the child out of the list and the name table without touching its reference count or its
// memory, so the caller then holds the record. The parent pointer is left as it was. Unlike
// ObjDetachChild, it works on regions alone.
void ObjUnlinkFromRegion(ZvxObj* child)
{
    if (!child)
        return;
    auto* r = ObjAsRegion(child->parent);
    if (!r)
        return;
    ZvxObj* prev = nullptr;
    ZvxObj* cur = r->firstChild == ZVX_UNEXPANDED ? nullptr : r->firstChild;
    while (cur && cur != child) {
        prev = cur;
        cur = cur->next;
    }
    if (!cur)
        return;
    if (prev)
        prev->next = child->next;
    else
        r->firstChild = child->next;
    if (r->lastChild == child)
        r->lastChild = prev;
    child->next = nullptr;
    if (r->nameTable && child->name)
        zvxNameTableRemove(r->nameTable, child);
}

int ObjElementIndex(ZvxObj* child, int32_t* index)
{
    if (!child || !ObjIsValueSymbol(child->parent))
        return 0;
    type_desc* td = ObjGetTypeDesc(child->parent);
    if (!td || td->kind != TD_ARRAY)
        return 0;
    // Indices follow the declared range of the array. With left 7 and a negative direction the
    // children are numbered 7, 6, 5, so the third one yields 5. The walk is linear, which adds up
    // when it is repeated for every element of a long array.
    int32_t step = td->dir < 0 ? -1 : 1;
    int32_t i = td->left.i;
    for (ZvxObj* c = ObjFirstChild(child->parent); c; c = c->next, i += step) {
        if (c == child) {
            if (index)
                *index = i;
            return 1;
        }
    }
    return 0;
}

// ---- References and destruction ------------------------------------------------------------
int ObjRetain(ZvxObj* sym) { return sym ? ++sym->refCount : 0; }

// Only counts down. On true the caller has to clear and free the record itself; ObjRelease does
// the three steps together.
bool ObjReleaseCheck(ZvxObj* sym) { return sym && --sym->refCount <= 0; }

int ObjRelease(ZvxObj* sym)
{
    if (!sym)
        return 0;
    // A count of 2 drops to 1 and the record stays. Counts of 1 and 0 both end it, so a new record
    // that was never retained goes with a single release. A return of 1 can also mean that
    // ObjClear refused and the record was kept.
    if (--sym->refCount > 0)
        return sym->refCount;
    if (!ObjClear(sym))
        return 1;
    ObjFree(sym);
    return 0;
}

// Gives back memory only, so what the record holds must have been released first. The slab needs
// the size, which is worked out again from cls and variant; these must be the same as at
// allocation, and ObjClear leaves them alone.
void ObjFree(ZvxObj* sym)
{
    if (zvxSlabOwns(sym))
        zvxSlabFree(sym, ObjRecordSize(sym->cls, sym->variant));
    else
        zvxFree(sym);
}

int ObjReleaseChain(ZvxObj* first)
{
    // An empty or unexpanded list gives 0, the same answer as a failure. Callers that treat 0 as
    // an error test the list first, as ObjClear does.
    if (!chainIsReal(first))
        return 0;
    if (first->cls == ZVX_CLASS_PROCESS || first->kind == 1070)
        return ObjReleaseProcessChain(first);
    // Only the parent of the first record is looked at. Children of kind 1170 and of dynamic
    // arrays and queues are left untouched, and 1 is returned as if they had been released.
    if (ZvxObj* parent = first->parent) {
        if (parent->kind == 1170)
            return 1;
        type_desc* td = ObjGetTypeDesc(parent);
        if (td && (td->kind == TD_ARRAY || td->kind == TD_QUEUE) && td_flag(td, TDF_DYNAMIC))
            return 1;
    }
    for (ZvxObj* cur = first; chainIsReal(cur);) {
        // The next pointer is read before the release, since the record may be freed in this step.
        ZvxObj* next = cur->next;
        if (--cur->refCount <= 0) {
            if (ObjClear(cur))
                ObjFree(cur);
        }
        cur = next;
    }
    return 1;
}

// Unlike ObjReleaseChain, this stops at the first process that cannot be cleared and returns 0.
// Processes before it have already been released by then, so the chain must not be walked again
// from its old head.
int ObjReleaseProcessChain(ZvxObj* first)
{
    for (ZvxObj* cur = first; chainIsReal(cur);) {
        ZvxObj* next = cur->next;
        if (--cur->refCount <= 0) {
            if (!ObjClearProcess(cur))
                return 0;
            ObjFree(cur);
        }
        cur = next;
    }
    return 1;
}

int ObjClearProcess(ZvxObj* proc)
{
    auto* p = ObjAsProcess(proc);
    // ObjReleaseChain also chooses this route by kind 1070, so a record of another class can
    // arrive here and gets the general treatment.
    if (!p)
        return ObjClear(proc);
    if (chainIsReal(p->firstChild) && p->firstChild->cls == ZVX_CLASS_LINK) {
        for (ZvxObj* l = p->firstChild; chainIsReal(l); l = l->next) {
            ZvxObj* target = l->cls == ZVX_CLASS_LINK ? static_cast<ZvxLinkObj*>(l)->target : nullptr;
            if (!target)
                continue;
            if (!ObjReleaseChain(ObjFirstChildRaw(target)))
                return 0;
        }
    }
    if (chainIsReal(p->firstChild) && !ObjReleaseChain(p->firstChild))
        return 0;
    p->firstChild = p->lastChild = nullptr;
    freeName(proc);
    proc->flags = 0;
    return 1;
}

// Empties a record but leaves its memory, so ObjFree has to follow. Pointers are set to null as
// they are released. A return of 0 comes from a region whose children could not be released: the
// rest of the record has not been handled, and it must not be freed.
int ObjClear(ZvxObj* sym)
{
    if (!sym)
        return 0;
    ZvxFile* f = ObjReaderFile(sym);
    // The file's item table must not keep a pointer to a dead record. The slot is emptied only if
    // it still holds this symbol, as another one may have taken the index; index 0 is never
    // treated as an item.
    if (sym->itemIndex > 0 && f && f->items && sym->itemIndex <= f->numSigs &&
        sym->itemIndex < f->itemArraySize && f->items[sym->itemIndex] == sym)
        f->items[sym->itemIndex] = nullptr;
    if (auto* l = ObjAsLink(sym)) {
        // The link gives up its reference by counting down and does not destroy the target, even
        // when the count reaches 0.
        if (l->target && l->target->refCount > 0)
            --l->target->refCount;
        l->target = nullptr;
    }
    if (auto* r = ObjAsRegion(sym)) {
        zvxNameTableDestroy(r->nameTable);
        r->nameTable = nullptr;
        if (sym->extraFlags & ZVX_XOBJ_BORROWED) {
            r->regionInfo = nullptr;
            r->firstChild = r->lastChild = nullptr;
            r->lastProcess = nullptr;
        }
        int ok = 1;
        if (chainIsReal(r->firstProcess) && !ObjReleaseProcessChain(r->firstProcess))
            ok = 0;
        r->firstProcess = r->lastProcess = nullptr;
        if (ok && chainIsReal(r->firstChild) && !ObjReleaseChain(r->firstChild))
            ok = 0;
        if (!ok)
            return 0;
        r->firstChild = r->lastChild = nullptr;
        // Region information can be shared by several regions. Only the owner frees it; the others
        // just drop their pointer.
        if (r->regionInfo && r->regionInfo->owner == sym)
            ObjRegionInfoFree(r->regionInfo);
        r->regionInfo = nullptr;
        if (sym->cls == ZVX_CLASS_SV_CLASS) {
            auto* c = static_cast<ZvxClassObj*>(sym);
            zvxFree(c->typeText);
            c->typeText = nullptr;
        }
    }
    if (auto* p = ObjAsProcess(sym)) {
        if (chainIsReal(p->firstChild))
            ObjReleaseChain(p->firstChild);
        p->firstChild = p->lastChild = nullptr;
    }
    if (auto* c = ObjAsCompound(sym)) {
        ZvxObj* first = c->firstChild;
        // Children whose parent is another symbol are only shown here, so the list is dropped
        // without releasing them.
        if (chainIsReal(first) && first->parent == sym) {
            // A class handle's children belong to the class object it shows. A class item
            // owns the members built for it, whether its type is the class record or a
            // reference to it.
            type_desc* td = ObjGetTypeDesc(sym);
            bool classRef =
                td && (td->kind == TD_REF || td->kind == TD_IREF) && !(td->sub_flags & (0x1 | 0x4));
            if (!classRef || sym->kind == 83)
                ObjReleaseChain(first);
        }
        c->firstChild = nullptr;
        c->lastChild = nullptr;
        if (c->wordChildren) {
            // Word children belong to the vector alone (they are never linked); the array
            // ends with a NULL entry.
            for (ZvxObj** w = c->wordChildren; *w; ++w) {
                ObjClear(*w);
                ObjFree(*w);
            }
            zvxFree(c->wordChildren);
            c->wordChildren = nullptr;
        }
    }
    if (auto* v = ObjAsValue(sym)) {
        ZvxSymbolSeams* seams = zvxSymbolSeams();
        // This comes before the descriptor and the expression are destroyed further down, so the
        // virtual layer still finds them in the record.
        if ((sym->cls == ZVX_CLASS_VIRTUAL_EXPR || sym->cls == ZVX_CLASS_VIRTUAL_SIGNAL) &&
            seams->virtualRelease)
            seams->virtualRelease(sym);
        if (seams->refHolderRemove && (!seams->refHolderContains || seams->refHolderContains(sym)))
            seams->refHolderRemove(sym);
        if (ObjIsValueKind(sym->kind) && v->valueDesc)
            ObjValueDescRelease(&v->valueDesc);
        zvxFree(v->aliasNumbers);
        v->aliasNumbers = nullptr;
        zvxFree(v->description);
        v->description = nullptr;
        zvxFree(v->recordingMode);
        v->recordingMode = nullptr;
        if (sym->cls == ZVX_CLASS_VIRTUAL_EXPR) {
            auto* e = static_cast<ZvxVExprObj*>(sym);
            if (e->expr && seams->destroyExpr)
                seams->destroyExpr(e->expr);
            e->expr = nullptr;
        }
        if (sym->cls == ZVX_CLASS_VIRTUAL_SIGNAL) {
            auto* c = static_cast<ZvxCompoundObj*>(sym);
            zvxFree(c->exprText);
            c->exprText = nullptr;
        }
        if (sym->cls == ZVX_CLASS_COMPARE) {
            auto* c = static_cast<ZvxCompareObj*>(sym);
            // Without the entry the operand handles are only forgotten, since they can be given
            // back through that call alone.
            if (seams->valueIdFree) {
                if (c->operands)
                    seams->valueIdFree(c->operands);
                if (c->second)
                    seams->valueIdFree(c->second);
            }
            c->operands = c->second = nullptr;
        }
    }
    // Has to come before the flags are reduced below, because ObjAssertText needs the extended
    // flag to find the text.
    if (char** text = ObjAssertText(sym)) {
        zvxFree(*text);
        *text = nullptr;
    }
    if (auto* r = ObjAsRegion(sym)) {
        zvxFree(r->importPath);
        r->importPath = nullptr;
    }
    if (auto* l = ObjAsLink(sym)) {
        zvxFree(l->targetPath);
        l->targetPath = nullptr;
    }
    freeName(sym);
    // Only the port mode survives. The class and variant are not touched either, as ObjFree works
    // out the size from them.
    sym->flags &= ZVX_OBJ_PORT_MASK;
    return 1;
}

// The result is turned round from the chain functions: 0 is success and 1 failure. A null root
// counts as success.
int ObjDestroyTree(ZvxObj* root)
{
    if (!root)
        return 0;
    if (ObjReleaseChain(root))
        return 0;
    // A more exact error recorded further down is kept; the general one is reported only if there
    // is none.
    if (!zvxLastErrorCode())
        zvxReportError(1, "Could not destory symbol table");
    return 1;
}

// ---- Symbol lists -----------------------------------------------------------------------------
int zvxSymbolListInit(ZvxSymbolList** head, ZvxSymbolList** tail, ZvxObj* sym, int32_t value)
{
    if (!head || !tail)
        return 1;
    auto* node = static_cast<ZvxSymbolList*>(zvxAlloc(sizeof(ZvxSymbolList)));
    if (!node)
        return 1;
    node->symbol = sym;
    node->value = value;
    if (!*head)
        *head = node;
    else if (*tail)
        (*tail)->next = node;
    *tail = node;
    return 0;
}

// Returns the new node, to be passed as last in the next call. With a null last it starts a list,
// and the caller must keep that first node, since the head is not stored here.
ZvxSymbolList* zvxSymbolListAppend(ZvxSymbolList* last, ZvxObj* sym, int32_t value)
{
    auto* node = static_cast<ZvxSymbolList*>(zvxAlloc(sizeof(ZvxSymbolList)));
    if (!node)
        return nullptr;
    node->symbol = sym;
    node->value = value;
    if (last)
        last->next = node;
    return node;
}

// Puts the node in front, so A and then B give B, A. Without a head pointer the node is still made
// and returned, and the caller has to free it.
ZvxSymbolList* zvxSymbolListPush(ZvxSymbolList** head, ZvxObj* sym, int32_t value)
{
    auto* node = static_cast<ZvxSymbolList*>(zvxAlloc(sizeof(ZvxSymbolList)));
    if (!node)
        return nullptr;
    node->symbol = sym;
    node->value = value;
    if (head) {
        node->next = *head;
        *head = node;
    }
    return node;
}

// Frees the nodes only. The list functions take no reference to the symbols, so there is none to
// give back, and a list must not be used after its symbols are gone.
void zvxSymbolListFree(ZvxSymbolList* first)
{
    while (first) {
        ZvxSymbolList* next = first->next;
        zvxFree(first);
        first = next;
    }
}

bool ObjIsSvaEndpoint(ZvxObj* sym)
{
    type_desc* td = ObjGetTypeDesc(sym);
    if (!td || td->kind != TD_ENUM || !td->u.literals)
        return false;
    // At least three literals are required before the third one is read as the mark.
    if (td_range_count(td) < 3)
        return false;
    const char* third = td->u.literals[2];
    return third && std::strcmp(third, "SVA_ENDPOINT_UNIQUE_KEY") == 0;
}

// Two null handles are not the same handle, unlike with a plain comparison.
bool zvxSameHandle(const void* a, const void* b) { return a && b && a == b; }

void zvxAppendListElements(dstr* out, const char* a, const char* b, const char* c)
{
    if (!out)
        return;
    for (const char* e : {a, b, c}) {
        // Null elements leave no gap: a, null, c adds two elements with one space between them. A
        // space also goes in front of the first one when the string already holds text.
        if (!e)
            continue;
        if (dstrLength(out))
            dstrAppendChar(out, ' ');
        dstrAppendQuoted(out, e);
    }
}

// ---- Language marks ---------------------------------------------------------------------------
bool zvxSawVhdlRegion() { return g_sawVhdl; }
bool zvxSawVerilogRegion() { return g_sawVerilog; }

// The check matters only when regions of both languages have been seen, so a process with one
// language skips the search. The answer for the same name can change as more records are created.
bool zvxNameNeedsEscapeCheck(const char* name)
{
    return g_sawVhdl && g_sawVerilog && name && std::strchr(name, '\\');
}

void zvxNoteRegionLanguage(const ZvxObj* sym)
{
    if (!sym)
        return;
    // A process counts with the language of its parent. Kind 1039 is named here because
    // ObjIsVhdlRegion does not cover it.
    if (ObjIsVhdlRegion(sym) || sym->kind == 1039)
        g_sawVhdl = true;
    else if (ObjIsVerilogRegion(sym))
        g_sawVerilog = true;
}

void zvxLanguageMarksReset()
{
    g_sawVhdl = false;
    g_sawVerilog = false;
}

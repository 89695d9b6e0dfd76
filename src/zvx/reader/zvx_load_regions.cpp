// Region definitions of the table of contents: the region header and kind operands,
// design units and their source information, merging into existing regions, the inner
// token loop, processes, import and package-reference regions, language marks.
#include <cstdio>
#include <cstring>
#include <string>

#include "base/dstr.h"
#include "base/scope_guard.h"
#include "types/type_desc.h"
#include "types/zvx_alloc.h"
#include "zvx/format/zvx_define_type.h"
#include "zvx/format/zvx_error.h"
#include "zvx/format/zvx_file_format.h"
#include "zvx/format/zvx_hooks.h"
#include "zvx/format/zvx_toc_tokens.h"
#include "zvx/reader/zvx_construct.h"
#include "zvx/reader/zvx_kind_class.h"
#include "zvx/reader/zvx_load_internal.h"
#include "zvx/reader/zvx_lookup.h"
#include "zvx/reader/zvx_symbol.h"

using namespace zvxload;

namespace {

// What a region kind reads after its kind byte and what it builds.
enum class Line { none, always, from171 };
// A false return from kindInfo still fills this struct, so callers may read callbackKind even for
// a kind that builds no symbol. Line::from171 means that line information is in the stream only
// from version 171 on.
struct KindInfo {
    int callbackKind;
    int texts;  // unit texts read (library, primary[, secondary])
    bool sourceInfo;
    Line line;
};

// The result says whether a symbol can be built for the kind. Kind 35 returns false yet carries
// callback kind 730, so it can be reported to callbacks but not built. Any other unlisted kind
// gets 0 and no operands. The version matters only to kind 2, which has no unit texts before
// version 51.
bool kindInfo(int kind, int version, KindInfo* info)
{
    switch (kind) {
    case 1: *info = {1010, 3, true, Line::none}; return true;
    case 2: *info = {1040, version >= 51 ? 2 : 0, true, Line::none}; return true;
    case 3: *info = {1030, 0, false, Line::always}; return true;
    case 4: *info = {1020, 0, false, Line::always}; return true;
    case 5: *info = {1090, 0, true, Line::none}; return true;
    case 13: *info = {1091, 0, true, Line::none}; return true;
    case 6: *info = {20, 2, true, Line::none}; return true;
    case 7: *info = {504, 0, false, Line::always}; return true;
    case 8: *info = {506, 0, false, Line::always}; return true;
    case 9: *info = {564, 0, false, Line::from171}; return true;
    case 10: *info = {560, 0, false, Line::from171}; return true;
    case 11: *info = {1000, 0, false, Line::none}; return true;
    case 12: *info = {1070, 0, false, Line::none}; return true;
    case 14: *info = {0, 2, false, Line::none}; return true;
    case 15: *info = {716, 0, false, Line::from171}; return true;
    case 16: *info = {3000, 2, true, Line::none}; return true;
    case 29: *info = {3008, 2, true, Line::none}; return true;
    case 17: *info = {56, 2, true, Line::none}; return true;
    case 18: *info = {1050, 2, true, Line::none}; return true;
    case 19: *info = {717, 0, false, Line::from171}; return true;
    case 20: *info = {1608, 2, true, Line::none}; return true;
    case 24: *info = {1040, 2, true, Line::none}; return true;
    case 25: *info = {560, 0, false, Line::none}; return true;
    case 26: *info = {22, 0, true, Line::none}; return true;
    case 27: *info = {82, 0, false, Line::always}; return true;
    case 28: *info = {66, 0, false, Line::always}; return true;
    case 30: *info = {76, 0, false, Line::always}; return true;
    case 31: *info = {1039, 0, false, Line::from171}; return true;
    case 32: *info = {57, 0, false, Line::from171}; return true;
    case 34: *info = {731, 0, false, Line::none}; return true;
    default: *info = {kind == 35 ? 730 : 0, 0, false, Line::none}; return false;
    }
}

bool isVhdlKind(int kind) { return kind == 1 || kind == 2; }
bool isVerilogKind(int kind) { return kind == 6 || kind == 17 || kind == 18 || kind == 20 || kind == 24; }
// Kinds whose symbol takes the design unit of the nearest region up the parent chain.
bool takesEnclosingUnit(int kind)
{
    switch (kind) {
    case 3:
    case 4:
    case 7:
    case 8:
    case 25:
    case 27:
    case 28:
    case 30:
    case 34: return true;
    default: return false;
    }
}

// The search starts at the parent itself, and the nearest object with region information wins. It
// follows parent pointers, so a region must be attached before the regions inside it are read.
ZvxRegionInfo* enclosingUnit(ZvxObj* parent)
{
    for (ZvxObj* p = parent; p; p = p->parent)
        if (ZvxRegionInfo* info = ObjGetRegionInfo(p))
            return info;
    return nullptr;
}

// The NUL separators keep the parts apart: ("ab", "c") and ("a", "bc") would otherwise give the
// same key. A null part and an empty part give equal keys.
std::string unitKey(const char* a, const char* b, const char* c)
{
    std::string key = a ? a : "";
    key.push_back('\0');
    key += b ? b : "";
    key.push_back('\0');
    key += c ? c : "";
    return key;
}

// A design unit for a new region, linked both ways and registered in the file.
ZvxRegionInfo* newUnit(ZvxFile* f, ZvxObj* sym, const char* lib, const char* primary, const char* secondary)
{
    ZvxRegionInfo* unit = ObjCreateRegionInfo(f, lib, primary, secondary);
    if (!unit)
        return nullptr;
    // The owner is set for any symbol, but the link back exists only when the symbol is a region
    // object. The unit enters the lookup table last, once both links are in place.
    unit->owner = sym;
    if (auto* r = ObjAsRegion(sym))
        r->regionInfo = unit;
    zvxRegionInfoIntern(f, unit);
    return unit;
}

// The symbol a region kind builds (no symbol for kinds that need an enclosing unit when
// there is none: the caller has checked).
ZvxObj* buildRegion(ZvxFile* f, int kind, const char* name, ZvxRegionInfo* enclosing, const Text texts[3],
                    type_desc* type)
{
    const char* t1 = texts[0].p;
    const char* t2 = texts[1].p;
    switch (kind) {
    case 1: {
        ZvxObj* s = ObjNewArchitectureRegion(f, name, nullptr);
        if (s)
            newUnit(f, s, t1, t2, texts[2].p);
        return s;
    }
    case 2: {
        ZvxObj* s = ObjNewPackageRegion(f, name, nullptr);
        // Below version 51 the stream holds no library or primary text for this kind, so there is
        // nothing to name a unit with and the package stays without one.
        if (s && f->version >= 51)
            newUnit(f, s, t1, t2, nullptr);
        return s;
    }
    case 3: return ObjNewGenerateRegion(f, name, enclosing);
    case 4: return ObjNewBlockRegion(f, name, enclosing);
    case 5:
    case 13: return ObjNewForeignRegion(f, name);
    case 6:
    case 14:
    case 20: {
        ZvxObj* s = ObjNewModuleRegion(f, name, nullptr);
        if (s)
            newUnit(f, s, t1, t2, nullptr);
        return s;
    }
    case 7: return ObjNewTaskRegion(f, name, enclosing);
    case 8: return ObjNewFunctionRegion(f, name, enclosing);
    case 9: return ObjNewNamedForkRegion(f, name);
    case 10: return ObjNewStatementRegion(f, name);
    case 11: return ObjNewRootRegion(f, name);
    case 12: {
        ZvxObj* s = ObjNewProcess(f, name, 0);
        // The process stores its own address as its processInfo value.
        if (auto* p = ObjAsProcess(s))
            p->processInfo = reinterpret_cast<intptr_t>(s);
        return s;
    }
    case 15: return ObjNewGenerateBlockRegion(f, name);
    case 16:
    case 29: {
        ZvxObj* s = ObjNewScModuleRegion(f, name, nullptr, kind);
        if (s)
            newUnit(f, s, t1, t2, nullptr);
        return s;
    }
    case 17: {
        ZvxObj* s = ObjNewInterfaceRegion(f, name, nullptr);
        if (s)
            newUnit(f, s, t1, t2, nullptr);
        return s;
    }
    case 18: {
        ZvxObj* s = ObjNewVlConfigRegion(f, name, nullptr);
        if (s)
            newUnit(f, s, t1, t2, nullptr);
        return s;
    }
    case 19: return ObjNewVlGenerateRegion(f, name);
    case 24: {
        ZvxObj* s = ObjNewVlPackageRegion(f, name, nullptr);
        if (s)
            newUnit(f, s, t1, t2, nullptr);
        return s;
    }
    case 25: return ObjNewAssertionRegion(f, name, enclosing);
    case 26: {
        ZvxObj* s = ObjNewVcdScopeRegion(f, name, nullptr);
        // This kind has no unit texts in the stream, so each such region gets the same fixed names
        // and therefore the same lookup key.
        if (s)
            newUnit(f, s, "vcdstim", "vcdstim", nullptr);
        return s;
    }
    case 27: return ObjNewClockingBlockRegion(f, name, enclosing);
    case 28: return ObjNewClassRegion(f, name, enclosing, type);
    case 30: return ObjNewParamClassRegion(f, name, enclosing);
    case 31: return ObjNewKindRegion(f, name, 1039, nullptr, type);
    case 32: return ObjNewModportRegion(f, name, nullptr);
    case 34: return ObjNewCheckerInstRegion(f, name, enclosing);
    default: return nullptr;
    }
}

// Inner tokens of a region up to its end token. `inner` receives the definitions, `proc`
// the variables of a process region.
int readInner(ZvxFile* f, ZvxObj* inner, ZvxObj* proc)
{
    for (;;) {
        // An interrupted load counts as success here and leaves the remaining tokens unread, so
        // callers must test loadInterrupted themselves before treating the region as complete.
        if (f->loadInterrupted)
            return 0;
        if (zvxiTocIsCorrupt(f))
            return failed();
        uint8_t t = 0;
        if (!rd8(f, t))
            return failed();
        if (t == ZVX_TOK_REGION_END)
            return 0;
        int r = 0;
        switch (t) {
        case ZVX_TOK_REGION: {
            // The child stays null when its definition fails early or when it is a process. inner
            // is null inside a process, in callback mode and for unhandled kinds. A parentless
            // child may then turn out to be the existing top region, which the file already holds
            // and which must not be kept a second time.
            ZvxObj* child = nullptr;
            r = zvxiDefineRegion(f, inner, &child);
            // A region read with no parent is kept by the file (the top region merges).
            if (!inner && child && child != f->topRegion)
                keepOrphan(f, child);
            break;
        }
        case 10:
        case 64: r = zvxiDefineSignal(f, inner, 0); break;
        case 65: r = zvxiDefineSignal(f, inner, 1); break;
        case 16:
        case 41: r = zvxiDefineSignalAlias(f, inner, t); break;
        case 23: r = zvxiDefineVerilogNet(f, inner); break;
        case 24:
        case 72: r = zvxiDefineVerilogVar(f, inner); break;
        case 25: r = zvxiDefineEvent(f, inner); break;
        // Variables are the one definition that a process region receives as parent. The other
        // cases pass inner, which is null there.
        case 26: r = zvxiDefineVariable(f, proc ? proc : inner); break;
        case 63: r = zvxiDefineDriver(f, inner); break;
        case 46: r = zvxiDefineAssertionVar(f, inner, 0); break;
        case 56: r = zvxiDefineAssertionVar(f, inner, 1); break;
        case 51: r = zvxiDefineClassRef(f, inner); break;
        case 62: r = zvxiDefineAssertion(f, inner); break;
        case 77: break;  // carries no operands inside a region
        case 80: r = zvxiDefineImportRegion(f, inner); break;
        case 81: r = zvxiDefinePackageRegion(f, inner); break;
        case 35:
        case 39:
        case 66: r = zvxiReadTocToken(f, t); break;
        default:
            // Type definitions may appear between the other tokens of a region. They belong to the
            // file rather than to the region, so no parent is passed.
            if (zvxiIsTypeToken(t)) {
                zvxiDefineType(f, t);
                break;
            }
            std::fprintf(stderr, "ZVX Error: Illegal TOC token within region: 0x%x (%d)\n", t, t);
            break;
        }
        (void)r;  // a corrupt stream stops the loop at the next turn
    }
}

}  // namespace

// The version passed here is arbitrary, because callback kinds do not depend on it. The return
// value of kindInfo is ignored on purpose of the result: kind 35 gives 730 and an unknown kind
// gives 0.
int zvxRegionCallbackKind(int kind)
{
    KindInfo info{};
    kindInfo(kind, 200, &info);
    return info.callbackKind;
}

void zvxRegionInfoIntern(ZvxFile* f, ZvxRegionInfo* unit)
{
    FileData* d = fileData(f);
    if (!d || !unit)
        return;
    // emplace does not replace an entry already stored under the key, so a later unit with the
    // same three names leaves the earlier one in the table.
    d->units.emplace(unitKey(unit->library, unit->primary, unit->secondary), unit);
}

// The names must match exactly, except that null equals empty: a unit stored with a null secondary
// is also found with "". The result is null when the file has no loader data or no such unit.
ZvxRegionInfo* zvxRegionInfoLookup(ZvxFile* f, const char* lib, const char* primary, const char* secondary)
{
    if (!f || !f->loaderData)
        return nullptr;
    auto* d = static_cast<FileData*>(f->loaderData);
    auto it = d->units.find(unitKey(lib, primary, secondary));
    return it == d->units.end() ? nullptr : it->second;
}

// The language met first gets 1 and the one met second gets 2. For example, a VHDL region sets
// langVhdl to 1, and a Verilog region after it sets langVerilog to 2. Another VHDL region then
// finds langVerilog at 2, takes the last branch and leaves langVhdl at 1. The seen flag is shared
// with zvxiMarkVerilogRegion, so the two functions must change together.
void zvxiMarkVhdlRegion(ZvxFile* f)
{
    bool& seen = state().languageSeen;
    if (f->langVerilog == 0 && !seen) {
        seen = true;
        f->langVhdl = 1;
    } else if (f->langVerilog == 1 && seen) {
        f->langVhdl = 2;
    } else {
        f->langVhdl = 1;
    }
}

// Mirror of zvxiMarkVhdlRegion with the two language fields exchanged. Both rely on the same seen
// flag to tell which language came first.
void zvxiMarkVerilogRegion(ZvxFile* f)
{
    bool& seen = state().languageSeen;
    if (f->langVhdl == 0 && !seen) {
        seen = true;
        f->langVerilog = 1;
    } else if (f->langVhdl == 1 && seen) {
        f->langVerilog = 2;
    } else {
        f->langVerilog = 1;
    }
}

// Reads a count, that many file numbers, four values and, from version 113, two more. The unit may
// be null: the operands are still consumed so that the stream stays at the next field, and the
// values are dropped.
int zvxiReadUnitSourceInfo(ZvxFile* f, ZvxRegionInfo* unit)
{
    if (f->version < ZVX_V_SOURCE_FILES)
        return 0;
    int32_t n = 0;
    if (!rd32(f, n))
        return failed();
    if (n < 0)
        return corrupt(f);
    // A count of zero ends the record. None of the values below follow it in the stream, so
    // reading on would consume the next field.
    if (n == 0)
        return 0;
    // The numbers are read (and checked) before the list is made.
    std::vector<int32_t> numbers;
    for (int32_t i = 0; i < n; ++i) {
        int32_t number = 0;
        if (!rd32(f, number))
            return failed();
        // The accepted range is 0 to numFiles inclusive. The name lookup below checks each number
        // again, against sourceCapacity, and stores null for a number that has no slot.
        if (number < 0 || number > f->numFiles)
            return corrupt(f);
        numbers.push_back(number);
    }
    int32_t values[6] = {};
    for (int i = 0; i < 4; ++i)
        if (!rd32(f, values[i]))
            return failed();
    if (f->version >= 113)
        for (int i = 4; i < 6; ++i)
            if (!rd32(f, values[i]))
                return failed();
    if (!unit)
        return 0;
    // Only the first file list is kept, while the values below are overwritten on each call. The
    // array is allocated here, but its entries are the name pointers of the file's source table,
    // not copies, so they depend on that table. If the allocation fails, the unit keeps a count of
    // zero and still gets its values.
    if (unit->fileCount == 0 && !unit->files) {
        auto** files = static_cast<char**>(zvxAlloc(sizeof(char*) * numbers.size()));
        if (files) {
            for (size_t i = 0; i < numbers.size(); ++i)
                files[i] = f->sourceFiles && numbers[i] < f->sourceCapacity ? f->sourceFiles[numbers[i]].name
                                                                            : nullptr;
            unit->files = files;
            unit->fileCount = n;
        }
    }
    unit->duValue1 = static_cast<uint32_t>(values[0]);
    unit->duValue2 = static_cast<uint32_t>(values[1]);
    unit->duValue3 = static_cast<uint32_t>(values[2]);
    unit->duValue4 = static_cast<uint32_t>(values[3]);
    if (f->version >= 113) {
        unit->parentFileIndex = values[4];
        unit->duValue5 = static_cast<uint32_t>(values[5]);
    }
    return 0;
}

int zvxiReadLineInfo(ZvxFile* f, ZvxObj* sym)
{
    if (f->version < ZVX_V_TRUNCATE_WARN)
        return 0;
    int32_t a = 0, b = 0;
    // The position is read even when there is no symbol or callbacks are in use, because the bytes
    // must be consumed either way. Only applying it is conditional.
    if (!readPosition(f, a, b))
        return failed();
    if (sym && !zvxiLoaderElab())
        applyPosition(sym, a, b);
    return 0;
}

// Reads one region with everything nested in it. The header and kind operands come first, then the
// symbol is built or an existing one chosen, then source and line information, attachment, and the
// inner tokens through readInner, which calls back here for nested regions. Returns 0 on success
// and also on an interrupted load. out stays null for processes, in callback mode and after most
// failures.
int zvxiDefineRegion(ZvxFile* f, ZvxObj* parent, ZvxObj** out)
{
    *out = nullptr;
    if (f->loadInterrupted)
        return 0;
    // Nested regions recurse through readInner, so the limit on depth bounds stack use for a
    // deeply nested or damaged stream.
    if (state().depth >= kRegionDepthLimit)
        return corrupt(f);
    const DepthGuard guard(state().depth);
    elab_cb* elab = zvxiLoaderElab();
    ZvxLoaderMarks* marks = zvxiLoaderMarks();
    const int v = f->version;

    Text name;
    int32_t serial = 0;
    uint8_t rflags = 0, kind = 0;
    if (!rdText(f, name))
        return failed();
    // Serial and flags are present only from their versions on. In older files they keep the value
    // 0 set above, which means no flag bits.
    if (v >= ZVX_V_WRITE_SEQ && !rd32(f, serial))
        return failed();
    if (v >= ZVX_V_DECLS && !rd8(f, rflags))
        return failed();
    if (!rd8(f, kind))
        return failed();
    KindInfo info{};
    const bool handled = kindInfo(kind, v, &info);
    // Only kind 11 has callback kind 1000. The count is used just below: from the second such
    // region on, children are searched by name so that repeated definitions merge.
    if (info.callbackKind == 1000)
        ++marks->kind11Regions;

    ZvxObj* existing = nullptr;
    if (v >= ZVX_V_WRITER_INFO && !elab) {
        // With a parent, the search by name is skipped when the file was written by the kernel,
        // the optimisation is on and at most one kind 11 region was seen; the region is then built
        // as new. Without a parent, the top region is taken whatever its name.
        if (parent) {
            if (marks->regionOptDisabled || !marks->writtenByKernel || marks->kind11Regions > 1)
                existing = ObjFindChild(parent, name.c_str());
        } else {
            existing = static_cast<ZvxObj*>(f->topRegion);
        }
        // Only a scope of the tree takes further definitions.
        if (existing && !ObjAsRegion(existing) && !ObjAsProcess(existing))
            existing = nullptr;
    }

    if (isVhdlKind(kind))
        zvxiMarkVhdlRegion(f);
    if (isVerilogKind(kind))
        zvxiMarkVerilogRegion(f);
    if (kind == 16 || kind == 29)
        f->langSystemC = 1;
    if ((kind == 5 || kind == 13) && std::strcmp(name.c_str(), "#ostrel_capacity#") == 0)
        marks->capacityRegionSeen = 1;

    // Kind operands.
    Text texts[3];
    // The texts are read even when the region merges into an existing symbol and does not need
    // them, since the fields after them could not be found otherwise.
    for (int i = 0; i < info.texts; ++i)
        if (!rdText(f, texts[i]))
            return failed();
    type_desc* type = nullptr;
    int32_t typeId = 0;
    Text typeText;
    // Both kinds carry a type number, and a negative one is treated as corruption. The type id and
    // type text follow only for kind 28 from version 120 on.
    if (kind == 28 || kind == 31) {
        int32_t number = 0;
        if (!rd32(f, number))
            return failed();
        TypeCheck tc = checkType(f, number, __LINE__, &type);
        if (tc == TypeCheck::bad)
            return failed();
        if (tc == TypeCheck::negative)
            return corrupt(f);
        if (kind == 28 && v >= 120 && (!rd32(f, typeId) || !rdText(f, typeText)))
            return failed();
    }

    // Kind 2 below version 51 and kind 26 build a new symbol even over an existing one.
    const bool forceNew = (kind == 2 && v < 51) || kind == 26;
    ZvxObj* sym = nullptr;
    bool isNew = false;
    // In callback mode no symbol is built and sym stays null; the operands go to the callbacks
    // instead. A kind without a callback number, such as 14, therefore ends in an assertion
    // failure here.
    if (elab) {
        if (info.callbackKind == 0)
            return assertFail(f, __LINE__, "acc_type");
        if (kind == 2 && v < 51)
            return assertFail(f, __LINE__, "!elab_cb");
    } else if (handled && (!existing || forceNew)) {
        ZvxRegionInfo* enclosing = nullptr;
        // These kinds have no unit texts of their own and cannot be built without a unit up the
        // parent chain, so a missing one stops the load before any symbol exists.
        if (takesEnclosingUnit(kind)) {
            enclosing = enclosingUnit(parent);
            if (!enclosing)
                return assertFail(f, __LINE__, "du");
        }
        // The record behind the reference receives the class symbol in high.p below, so it must be
        // a record type before anything is written to it.
        if (kind == 28 && type && type->kind == TD_REF && type->u.rec_td && type->u.rec_td->kind != TD_RECORD)
            return assertFail(f, __LINE__, "TD_KIND(td->u.rec_td) == TD_RECORD");
        sym = buildRegion(f, kind, name.c_str(), enclosing, texts, type);
        isNew = sym != nullptr;
        if (sym && kind == 6 && (rflags & 0x8))
            sym->subKind = 83;
        if (sym && (kind == 7 || kind == 8)) {
            if (rflags & 0x1)
                sym->flags |= ZVX_OBJ_DECLARED;
            if (rflags & 0x2)
                sym->flags |= ZVX_OBJ_STATIC;
        }
        if (sym && kind == 28) {
            // Both the reference and the record behind it point back to the class symbol, so the
            // class can be reached from either type.
            if (type && type->kind == TD_REF && type->u.rec_td)
                type->u.rec_td->high.p = sym;
            if (type)
                type->high.p = sym;
            if (v >= 120) {
                if (sym->cls == ZVX_CLASS_SV_CLASS) {
                    auto* c = static_cast<ZvxClassObj*>(sym);
                    c->typeId = typeId;
                    zvxFree(c->typeText);
                    // An empty type text is replaced by the region name in the stored copy. The
                    // hook below still receives the text as it was read. The previous string is
                    // freed first because the object owns it.
                    c->typeText = zvxStrdup(*typeText.c_str() ? typeText.c_str() : name.c_str());
                }
                if (auto fn = zvxiReaderHooks()->registerResolvedType)
                    fn(f, type, typeId, typeText.c_str());
            }
        }
    } else if (handled) {
        sym = existing;
    } else {
        std::fputs("unhandled case in define_region\n", stderr);
    }

    // Source and line information (a new symbol is the file's when they fail).
    if (info.sourceInfo) {
        ZvxRegionInfo* unit = nullptr;
        // A merged region keeps its unit unchanged: the unit stays null here and its source
        // information is read and dropped. Kinds 5 and 13 are the exception and update the unit of
        // an existing symbol too.
        if (sym && (isNew || kind == 5 || kind == 13))
            unit = ObjGetRegionInfo(sym);
        if (zvxiReadUnitSourceInfo(f, unit)) {
            // The new symbol is not attached yet, but its unit may already be in the lookup table
            // with this symbol as owner, so the symbol is handed to the file instead of being
            // lost.
            if (isNew)
                keepOrphan(f, sym);
            return failed();
        }
    }
    const bool line = info.line == Line::always || (info.line == Line::from171 && v >= 171);
    // Unlike the unit information, the position is also applied to an existing symbol, so a
    // repeated definition updates it.
    if (line && zvxiReadLineInfo(f, sym)) {
        if (isNew)
            keepOrphan(f, sym);
        return failed();
    }

    if (elab && elab->region) {
        // A text that the kind does not read is passed as null, which lets the callback tell it
        // from a text that was read but is empty.
        const char* t1 = info.texts >= 1 ? texts[0].c_str() : nullptr;
        const char* t2 = info.texts >= 2 ? texts[1].c_str() : nullptr;
        const char* t3 = info.texts >= 3 ? texts[2].c_str() : nullptr;
        if (kind != 11)
            elab->region(elab->userData, name.c_str(), t1, t2, t3, info.callbackKind);
    }

    if (sym && parent) {
        if (rflags & 0x4)
            sym->extraFlags |= 0x2000;
        // Attachment must come before the inner tokens, because nested regions find their design
        // unit through the parent chain. Processes are held back until their tokens are read. A
        // forced symbol stays out of the tree when one of that name is already there, yet it still
        // receives the inner definitions.
        if (isNew && kind != 12) {
            if (forceNew && existing)
                keepOrphan(f, sym);
            else
                attach(f, parent, sym, serial);
        }
    } else if (sym && isNew && !parent && kind != 12) {
        // A new region without a parent only gets its serial registered here. It is handed over
        // through out, and the caller must place or keep it.
        registerSerial(f, sym, serial);
    }

    // Inner tokens: a process region gives its variables a parent, nothing else.
    ZvxObj* inner = kind == 12 ? nullptr : sym;
    ZvxObj* proc = kind == 12 ? sym : nullptr;
    // A symbol attached above already belongs to the tree and needs nothing more on failure. Only
    // a process, not inserted yet, and a new region without a parent must be given to the file.
    if (int r = readInner(f, inner, proc)) {
        if (kind == 12 && isNew)
            keepOrphan(f, sym);
        else if (isNew && !parent && sym)
            keepOrphan(f, sym);
        return r;
    }
    if (f->loadInterrupted || zvxiTocIsCorrupt(f)) {
        // A partly read region is still returned through out after an interruption. A process
        // cannot be returned that way, so the file keeps it.
        if (kind == 12 && isNew)
            keepOrphan(f, sym);
        *out = kind == 12 ? nullptr : sym;
        return zvxiTocIsCorrupt(f) ? failed() : 0;
    }
    if (elab) {
        if (elab->regionEnd)
            elab->regionEnd(elab->userData, info.callbackKind);
    } else if (kind == 12 && isNew && sym) {
        // Only some classes of object can hold children. For any other parent, or none, the
        // process is kept by the file and its serial is not registered.
        if (parent && (parent->cls & ZVX_CLASSES_CHILDREN)) {
            ObjInsertChild(parent, sym);
            registerSerial(f, sym, serial);
        } else {
            keepOrphan(f, sym);
        }
    }
    *out = kind == 12 ? nullptr : sym;
    return 0;
}

// Creates a placeholder for an imported region, or reuses a child of that name. Its contents are
// filled in later by zvxiResolveImportRegions. In callback mode or without a parent the operands
// are only consumed.
int zvxiDefineImportRegion(ZvxFile* f, ZvxObj* parent)
{
    Text name, path;
    if (!rdText(f, name) || !rdText(f, path))
        return failed();
    ZvxObj* sym = nullptr;
    if (!zvxiLoaderElab() && parent) {
        sym = ObjFindChild(parent, name.c_str());
        if (!sym) {
            sym = ObjNewInterfaceRegion(f, name.c_str(), nullptr);
            if (sym) {
                sym->subKind = 226;
                sym->extraFlags |= ZVX_XOBJ_BORROWED;
                if (auto* r = ObjAsRegion(sym))
                    r->importPath = zvxStrdup(path.c_str());
                ObjAppendChild(parent, sym);
            }
        }
    }
    if (zvxiReadLineInfo(f, sym))
        return failed();
    // A child found by name may be an ordinary region. The subkind 226 test keeps such a region
    // out of the queue, so no links are added to it later.
    if (sym && ObjAsRegion(sym) && sym->subKind == 226)
        state().imports.push_back({sym, path.c_str()});
    return 0;
}

// Follows the same steps as zvxiDefineImportRegion, but the new child is a link object that stores
// the path as its target path, and nothing is queued for later.
int zvxiDefinePackageRegion(ZvxFile* f, ZvxObj* parent)
{
    Text name, path;
    if (!rdText(f, name) || !rdText(f, path))
        return failed();
    ZvxObj* sym = nullptr;
    if (!zvxiLoaderElab() && parent) {
        sym = ObjFindChild(parent, name.c_str());
        if (!sym) {
            sym = ObjNewExportRef(f, name.c_str(), nullptr);
            if (sym) {
                sym->subKind = 60;
                if (auto* l = ObjAsLink(sym))
                    l->targetPath = zvxStrdup(path.c_str());
                ObjAppendChild(parent, sym);
            }
        }
    }
    if (zvxiReadLineInfo(f, sym))
        return failed();
    return 0;
}

// Fills each queued import region with links to the children of the region its path names. It must
// run when the top region and the targets have been read: an entry whose path finds nothing is
// dropped, not kept for another try.
void zvxiResolveImportRegions(ZvxFile* f)
{
    constexpr uint32_t kLow = 0xFFFF9FFEu, kHigh = 0x722DFFF7u;
    std::vector<ImportEntry> queue;
    // The swap empties the shared list at once, so a later call does not handle the same entries
    // again.
    queue.swap(state().imports);
    for (ImportEntry& e : queue) {
        ZvxObj* region = e.region;
        auto* r = ObjAsRegion(region);
        if (!r || !f->topRegion)
            continue;
        const char* cursor = e.path.c_str();
        ZvxObj* target = zvxLookupDatasetPath(static_cast<ZvxObj*>(f->topRegion), &cursor, nullptr);
        // A path that leads back to the import region itself is skipped, since the region would
        // otherwise be filled with links to its own children.
        if (!target || target == region)
            continue;
        // The first child is tested by itself because the sibling search moves on from the object
        // it is given. Both use the same pair of kind masks.
        ZvxObj* c = ObjFirstChild(target);
        if (c && !ObjKindMatchesFilter(kLow, kHigh, c->kind))
            c = ObjNextSiblingOfKind(c, kLow, kHigh);
        std::vector<ZvxObj*> children;
        for (; c; c = ObjNextSiblingOfKind(c, kLow, kHigh))
            children.push_back(c);
        // The children were collected before the first link is made, so the sibling walk does not
        // depend on changes to the tree made in this loop.
        for (ZvxObj* child : children) {
            std::string nm = child->name ? child->name : "";
            ZvxObj* link = ObjCreate(region, nm.data(), child->kind, 0, ZVX_CLASS_LINK);
            if (!link)
                continue;
            // The link refers to the child itself and takes over its kind and subkind, so a search
            // by kind treats both alike.
            static_cast<ZvxLinkObj*>(link)->target = child;
            link->subKind = child->subKind;
            ObjAppendChild(region, link);
        }
        if (FileData* d = fileData(f))
            d->importRegions.push_back(region);
        // The unit is shared with the target, not copied, and its owner field is left as it was.
        r->regionInfo = ObjGetRegionInfo(target);
    }
}

// Region and value constructors, element children and per-word children.
#include "zvx/reader/zvx_construct.h"

#include <charconv>
#include <cstdio>
#include <cstring>

#include "base/dstr.h"
#include "types/obj_names.h"
#include "types/type_desc.h"
#include "types/zvx_alloc.h"
#include "zvx/format/zvx_error.h"
#include "zvx/format/zvx_file.h"
#include "zvx/format/zvx_list.h"
#include "zvx/reader/zvx_lookup.h"
#include "zvx/reader/zvx_slab.h"
#include "zvx/reader/zvx_sym_seams.h"
#include "zvx/reader/zvx_symbol.h"
#include "zvx/reader/zvx_value_desc.h"

namespace {

// A depth rather than a flag, so nested enter and leave pairs keep the mode on until the outermost
// one closes.
int g_systemCCount = 0;
// Built on first use by ObjWordType and then shared by the descriptors of the word children; none
// of them owns it.
type_desc* g_wordType = nullptr;

// Records made without a parent are never trimmed, so the caller's text stays as given.
// A load makes one record per signal and per bit of a wide net: they are carved
// (zvx/reader/zvx_slab.h), like their archive numbers.
ZvxObj* makeRecord(ZvxFile* file, const char* name, int kind, int portDir, int cls)
{
    // The record starts without a parent. Builders of a tree link it afterwards with
    // ObjAppendChild, so a record that fails midway can be dropped without unlinking it.
    ZvxObj* sym = ObjCreateCarved(nullptr, const_cast<char*>(name), kind, portDir, cls);
    if (sym)
        sym->file = file;
    return sym;
}

// The info pointer is stored as given, not copied, so it has to stay valid for as long as the
// region is used.
ZvxObj* makeRegion(ZvxFile* file, const char* name, int kind, ZvxRegionInfo* info, int cls = 2)
{
    ZvxObj* sym = makeRecord(file, name, kind, 0, cls);
    if (auto* r = ObjAsRegion(sym))
        r->regionInfo = info;
    return sym;
}

// A missing type counts as scalar. The class chosen here decides which record struct is allocated,
// and the constructors cast to ZvxValueObj on the strength of it.
int signalClass(const type_desc* type, bool variable)
{
    bool compound = type && td_is_composite(type);
    if (variable)
        return compound ? ZVX_CLASS_COMPOUND_VARIABLE : ZVX_CLASS_SCALAR_VARIABLE;
    return compound ? ZVX_CLASS_COMPOUND_SIGNAL : ZVX_CLASS_SCALAR_SIGNAL;
}

// Picks the 1110 records that get subKind 1116; a null type does not qualify.
bool isNonCAccess(const type_desc* type) { return type && type->kind == TD_ACCESS && !td_is_c_type(type); }

// Slot counts are 32-bit, so the 64-bit leaf count is clamped to 0..INT32_MAX. A null type or a
// negative count gives 0, which callers treat as having no numbers to copy.
int32_t leafCount(const type_desc* type)
{
    int64_t n = type ? td_leaf_count(type) : 0;
    if (n < 0)
        return 0;
    return n > INT32_MAX ? INT32_MAX : static_cast<int32_t>(n);
}

// The radix hook is optional; without one the descriptor gets radix 0.
int defaultRadix()
{
    auto fn = zvxSymbolSeams()->defaultRadix;
    return fn ? fn() : 0;
}

// Registers a scalar symbol at its first archive number. False (code 4 recorded) when
// the number lies beyond the item array.
bool registerItem(ZvxFile* file, ZvxObj* sym, int64_t first, const char* condition)
{
    // Having nothing to register counts as success: a file that is not a reader file, a file
    // without an item array, or a number of 0 or less. Callers destroy the symbol only on a false
    // return.
    if (!zvxIsReaderFile(file) || !file->items || first <= 0)
        return true;
    // Valid numbers are 1 to itemArraySize - 1, because the number is used directly as the array
    // index: with a size of 100, 99 is accepted and 100 is refused.
    if (first >= file->itemArraySize) {
        zvxReportError(4, "%s(%d) Internal assertion: %s", __FILE__, __LINE__, condition);
        return false;
    }
    // A symbol that already has an index, or the -1 mark, keeps it, so registering twice changes
    // nothing.
    if (sym->itemIndex != 0)
        return true;
    // The first symbol to claim a number keeps the slot. A later symbol with the same number is
    // marked -1 instead of replacing it, and that is still a success.
    if (file->items[first])
        sym->itemIndex = -1;
    else {
        file->items[first] = sym;
        sym->itemIndex = static_cast<int32_t>(first);
    }
    return true;
}

// Channel indexes are looked up only for reader files; for other files the descriptor is left with
// a null channel.
ZvxChannel* channelOf(ZvxFile* file, int index)
{
    return zvxIsReaderFile(file) ? zvxiFileChannel(file, index) : nullptr;
}

// For records abandoned half built: the contents are cleared first, while the record still exists,
// and then the record itself is freed.
void discard(ZvxObj* sym)
{
    if (!sym)
        return;
    ObjClear(sym);
    ObjFree(sym);
}

// Packed layout: valid 0x8000 with 0x8 or 0x10400000.
bool packedLayout(const type_desc* td)
{
    return td_flag(td, TDF_SCALARED) && (td->flags & (TDF_PACKED | 0x10400000));
}

// Types of these kinds are walked through their member list in ObjDefineChildren, just as records
// are.
bool isTransactionKind(int kind)
{
    return kind == TD_TR_ATTR || kind == TD_TR_ATTR_PRV || kind == TD_TR_FIBER || kind == TD_TR_STREAM ||
           kind == TD_TR_STREAM_ARRAY;
}

// Moves the caller's own pointer. Both a missing cursor and a cursor holding null are accepted, so
// the same walk serves calls that carry no archive numbers or sources.
void advance(const uint32_t** cursor, int64_t n)
{
    if (cursor && *cursor)
        *cursor += n;
}

// The value index has its own helper because it is a plain counter, not a pointer into an array.
void advanceIndex(int32_t* cursor, int64_t n)
{
    if (cursor)
        *cursor += static_cast<int32_t>(n);
}

// Fills a fresh descriptor from the archive-number cursor and the channel.
void fillDesc(ZvxFile* file, ZvxValueDesc* vd, type_desc* type, int channelIndex, const uint32_t** anCursor,
              const uint32_t** sourceCursor, int32_t* valueIndexCursor, int64_t* first)
{
    vd->td = type;
    // Either a channel or a source cursor is enough to size the descriptor and copy its numbers.
    // The cursor is read but not moved here: moving it is the job of ObjDefineChildren, which lets
    // a compound and its first leaf start at the same number.
    if (channelIndex || sourceCursor) {
        vd->slots = leafCount(type);
        if (anCursor && *anCursor && vd->slots > 0) {
            vd->an = zvxCopyAnArrayCarved(*anCursor, vd->slots);
            // Reported back so that the caller can register the symbol. The cast to a signed
            // 32-bit value turns a number with its top bit set negative, and registerItem then
            // treats it as nothing to register.
            if (first && vd->an)
                *first = static_cast<int32_t>(vd->an[0]);
        }
    }
    // Records the value index where this object begins, so it must be read before the children
    // advance the counter.
    if (valueIndexCursor)
        vd->cookie2 = *valueIndexCursor;
    vd->radix = static_cast<int16_t>(defaultRadix());
    if (channelIndex) {
        // The kind and the union member are set together, because ObjBindAlias and ObjNewWordChild
        // read u.zvx_channel only when the kind is SINGLE_LOG.
        vd->kind = SINGLE_LOG;
        vd->u.zvx_channel = channelOf(file, channelIndex);
    }
}

// A child that could not be made is left out, and its siblings are still appended.
void appendIfMade(ZvxObj* parent, ZvxObj* child)
{
    if (child)
        ObjAppendChild(parent, child);
}

// ObjCreateVariable stores kind 1170 as given, while its elements are made as 1110. Other kinds
// pass down unchanged.
int childKindOf(const ZvxObj* sym) { return sym->kind == 1170 ? 1110 : sym->kind; }

// "[b]" net bits of a net or packed Verilog enumeration. A wide net has many: their
// names are written here, as td_format_index writes them.
void defineNetBits(ZvxFile* file, int channelIndex, ZvxObj* sym, const type_desc* type,
                   const uint32_t** anCursor, int64_t count)
{
    // The bits inherit the port direction of the whole net.
    int portDir = ObjPortDirCode(ObjGetPortMode(sym));
    // Bits are made from the left bound towards the right, in the order of their archive numbers.
    // With left 7 and a negative dir the names run [7], [6], [5] and so on, while the number
    // cursor moves forward.
    int32_t step = type->dir < 0 ? -1 : 1;
    int64_t index = type->left.i;
    type_desc* bitType = td_builtin_verilog_bit();
    // A 32-bit index needs at most 11 characters, as in -2147483648, so brackets and terminator
    // bring the longest name to 14 of the 16 bytes.
    char name[16];
    for (int64_t i = 0; i < count; ++i, index += step) {
        name[0] = '[';
        // The end limit keeps two bytes free for the bracket and the terminator, since to_chars
        // does not write a terminating zero.
        char* end = std::to_chars(name + 1, name + sizeof name - 2, static_cast<int32_t>(index)).ptr;
        end[0] = ']';
        end[1] = '\0';
        const uint32_t* an = anCursor ? *anCursor : nullptr;
        ZvxObj* bit = ObjCreateVerilogNet(file, channelIndex, name, an, nullptr, bitType, portDir, 1);
        // Moved before the null check, so that a bit that could not be made still uses up its
        // number and the later bits keep theirs.
        advance(anCursor, 1);
        if (!bit)
            continue;
        // ObjCreateVerilogNet makes records of kind 25; a single bit is told apart by changing the
        // kind afterwards.
        bit->kind = 216;
        ObjAppendChild(sym, bit);
    }
}

}  // namespace

// ---- SystemC nesting --------------------------------------------------------------------
void zvxSystemCEnter() { ++g_systemCCount; }
// A leave without a matching enter is ignored, so the depth cannot go negative and swallow a later
// enter.
void zvxSystemCLeave()
{
    if (g_systemCCount > 0)
        --g_systemCCount;
}
// ObjDefineChildren asks this for each element and member to choose between the SystemC
// constructor and the general one.
int zvxSystemCMode() { return g_systemCCount > 0; }

void zvxConstructStateReset()
{
    g_systemCCount = 0;
    // The word type is shared by live records of every file; a test resets only after
    // releasing its trees.
    zvxFree(g_wordType);
    // Cleared so that the next ObjWordType call builds a new type instead of handing out the freed
    // one.
    g_wordType = nullptr;
}

// ---- Regions ----------------------------------------------------------------------------------
ZvxObj* ObjNewRootRegion(ZvxFile* f, const char* n) { return makeRegion(f, n, 1000, nullptr); }
ZvxObj* ObjNewArchitectureRegion(ZvxFile* f, const char* n, ZvxRegionInfo* i)
{
    return makeRegion(f, n, 1010, i);
}
ZvxObj* ObjNewModuleRegion(ZvxFile* f, const char* n, ZvxRegionInfo* i) { return makeRegion(f, n, 20, i); }
ZvxObj* ObjNewVcdScopeRegion(ZvxFile* f, const char* n, ZvxRegionInfo* i) { return makeRegion(f, n, 22, i); }
ZvxObj* ObjNewInterfaceRegion(ZvxFile* f, const char* n, ZvxRegionInfo* i) { return makeRegion(f, n, 56, i); }
ZvxObj* ObjNewModportRegion(ZvxFile* f, const char* n, ZvxRegionInfo* i) { return makeRegion(f, n, 57, i); }
// Takes a region info only to share the shape of the other constructors. The record is of the link
// class, made by makeRecord, and the info is not stored.
ZvxObj* ObjNewExportRef(ZvxFile* f, const char* n, ZvxRegionInfo*)
{
    return makeRecord(f, n, 60, 0, ZVX_CLASS_LINK);
}
ZvxObj* ObjNewCovergroupRegion(ZvxFile* f, const char* n) { return makeRegion(f, n, 69, nullptr); }
ZvxObj* ObjNewCoverpointRegion(ZvxFile* f, const char* n) { return makeRegion(f, n, 70, nullptr); }
ZvxObj* ObjNewCrossRegion(ZvxFile* f, const char* n) { return makeRegion(f, n, 71, nullptr); }
// The type may be null, as when ObjNewRegionForKind makes the region; the pointer is stored
// without a copy.
ZvxObj* ObjNewClassRegion(ZvxFile* f, const char* n, ZvxRegionInfo* i, type_desc* t)
{
    ZvxObj* sym = makeRegion(f, n, 66, i, ZVX_CLASS_SV_CLASS);
    if (auto* r = ObjAsRegion(sym))
        r->regionType = t;
    return sym;
}
ZvxObj* ObjNewParamClassRegion(ZvxFile* f, const char* n, ZvxRegionInfo* i)
{
    return makeRegion(f, n, 76, i, ZVX_CLASS_SV_CLASS);
}
ZvxObj* ObjNewClockingBlockRegion(ZvxFile* f, const char* n, ZvxRegionInfo* i)
{
    return makeRegion(f, n, 82, i);
}
ZvxObj* ObjNewTaskRegion(ZvxFile* f, const char* n, ZvxRegionInfo* i) { return makeRegion(f, n, 504, i); }
ZvxObj* ObjNewFunctionRegion(ZvxFile* f, const char* n, ZvxRegionInfo* i) { return makeRegion(f, n, 506, i); }
ZvxObj* ObjNewStatementRegion(ZvxFile* f, const char* n) { return makeRegion(f, n, 508, nullptr); }
ZvxObj* ObjNewNamedForkRegion(ZvxFile* f, const char* n) { return makeRegion(f, n, 564, nullptr); }
ZvxObj* ObjNewGenerateBlockRegion(ZvxFile* f, const char* n) { return makeRegion(f, n, 716, nullptr); }
ZvxObj* ObjNewVlGenerateRegion(ZvxFile* f, const char* n) { return makeRegion(f, n, 717, nullptr); }
ZvxObj* ObjNewVlConfigRegion(ZvxFile* f, const char* n, ZvxRegionInfo* i) { return makeRegion(f, n, 718, i); }
ZvxObj* ObjNewVlPackageRegion(ZvxFile* f, const char* n, ZvxRegionInfo* i)
{
    return makeRegion(f, n, 720, i);
}
ZvxObj* ObjNewAssertionRegion(ZvxFile* f, const char* n, ZvxRegionInfo* i)
{
    return makeRegion(f, n, 723, i);
}
ZvxObj* ObjNewCheckerRegion(ZvxFile* f, const char* n, ZvxRegionInfo* i) { return makeRegion(f, n, 730, i); }
ZvxObj* ObjNewCheckerInstRegion(ZvxFile* f, const char* n, ZvxRegionInfo* i)
{
    return makeRegion(f, n, 731, i);
}
ZvxObj* ObjNewBlockRegion(ZvxFile* f, const char* n, ZvxRegionInfo* i) { return makeRegion(f, n, 1020, i); }
ZvxObj* ObjNewGenerateRegion(ZvxFile* f, const char* n, ZvxRegionInfo* i)
{
    return makeRegion(f, n, 1030, i);
}
ZvxObj* ObjNewForGenerateContainer(ZvxFile* f, const char* n) { return makeRegion(f, n, 1039, nullptr); }
ZvxObj* ObjNewPackageRegion(ZvxFile* f, const char* n, ZvxRegionInfo* i) { return makeRegion(f, n, 1040, i); }
// Asking for ZVX_CLASS_SUBPROGRAM is what makes the casts to ZvxSubprogramObj below valid, so the
// class and the casts must change together.
ZvxObj* ObjNewSubprogramRegion(ZvxFile* f, const char* n, ZvxRegionInfo* i, intptr_t w1, intptr_t w2)
{
    ZvxObj* sym = makeRegion(f, n, 1060, i, ZVX_CLASS_SUBPROGRAM);
    if (sym) {
        static_cast<ZvxSubprogramObj*>(sym)->word1 = w1;
        static_cast<ZvxSubprogramObj*>(sym)->word2 = w2;
    }
    return sym;
}
ZvxObj* ObjNewForeignRegion(ZvxFile* f, const char* n) { return makeRegion(f, n, 1090, nullptr); }
// Channel kind 29 is the one value that changes the record, giving it subKind 3008; with another
// value the subKind stays as it was created.
ZvxObj* ObjNewScModuleRegion(ZvxFile* f, const char* n, ZvxRegionInfo* i, int channelKind)
{
    ZvxObj* sym = makeRegion(f, n, 3000, i);
    if (sym && channelKind == 29)
        sym->subKind = 3008;
    return sym;
}
// A process keeps its info in a field of its own struct and not in regionInfo, which is why it is
// built with makeRecord.
ZvxObj* ObjNewProcess(ZvxFile* f, const char* n, intptr_t info)
{
    ZvxObj* sym = makeRecord(f, n, 1070, 0, ZVX_CLASS_PROCESS);
    if (auto* p = ObjAsProcess(sym)) {
        p->processInfo = info;
        p->processFlags = 3;
    }
    return sym;
}
// The general form for a kind with no constructor of its own. The kind is not checked, and the
// record gets the default region class.
ZvxObj* ObjNewKindRegion(ZvxFile* f, const char* n, int kind, ZvxRegionInfo* i, type_desc* t)
{
    ZvxObj* sym = makeRegion(f, n, kind, i);
    if (auto* r = ObjAsRegion(sym))
        r->regionType = t;
    return sym;
}
// The one region constructor where the caller picks the class as well; the subKind is narrowed to
// 16 bits.
ZvxObj* ObjNewRegionWithSubKind(ZvxFile* f, const char* n, int cls, int kind, int subKind, ZvxRegionInfo* i)
{
    ZvxObj* sym = makeRegion(f, n, kind, i, cls);
    if (sym)
        sym->subKind = static_cast<int16_t>(subKind);
    return sym;
}

// Maps a kind number to its constructor. Where a constructor takes no info, such as 1000 or 508,
// the info given is dropped. Arguments that cannot be passed here become null or 0: the type of
// 66, the two words of 1060, the channel kind of 3000 and the info of 1070. A caller that has
// those values should call the constructor itself. An unlisted kind still yields a region.
ZvxObj* ObjNewRegionForKind(ZvxFile* f, const char* n, int kind, ZvxRegionInfo* i)
{
    switch (kind) {
    case 1000: return ObjNewRootRegion(f, n);
    case 1010: return ObjNewArchitectureRegion(f, n, i);
    case 20: return ObjNewModuleRegion(f, n, i);
    case 22: return ObjNewVcdScopeRegion(f, n, i);
    case 56: return ObjNewInterfaceRegion(f, n, i);
    case 57: return ObjNewModportRegion(f, n, i);
    case 60: return ObjNewExportRef(f, n, i);
    case 69: return ObjNewCovergroupRegion(f, n);
    case 70: return ObjNewCoverpointRegion(f, n);
    case 71: return ObjNewCrossRegion(f, n);
    case 66: return ObjNewClassRegion(f, n, i, nullptr);
    case 76: return ObjNewParamClassRegion(f, n, i);
    case 82: return ObjNewClockingBlockRegion(f, n, i);
    case 504: return ObjNewTaskRegion(f, n, i);
    case 506: return ObjNewFunctionRegion(f, n, i);
    case 508: return ObjNewStatementRegion(f, n);
    case 564: return ObjNewNamedForkRegion(f, n);
    case 716: return ObjNewGenerateBlockRegion(f, n);
    case 717: return ObjNewVlGenerateRegion(f, n);
    case 718: return ObjNewVlConfigRegion(f, n, i);
    case 720: return ObjNewVlPackageRegion(f, n, i);
    case 723: return ObjNewAssertionRegion(f, n, i);
    case 730: return ObjNewCheckerRegion(f, n, i);
    case 731: return ObjNewCheckerInstRegion(f, n, i);
    case 1020: return ObjNewBlockRegion(f, n, i);
    case 1030: return ObjNewGenerateRegion(f, n, i);
    case 1039: return ObjNewForGenerateContainer(f, n);
    case 1040: return ObjNewPackageRegion(f, n, i);
    case 1060: return ObjNewSubprogramRegion(f, n, i, 0, 0);
    case 1090: return ObjNewForeignRegion(f, n);
    case 3000: return ObjNewScModuleRegion(f, n, i, 0);
    case 1070: return ObjNewProcess(f, n, 0);
    default: return ObjNewKindRegion(f, n, kind, i, nullptr);
    }
}

// ---- Values ------------------------------------------------------------------------------------
ZvxObj* ObjCreateSignal(ZvxFile* file, int channelIndex, const char* name, int portDir,
                        const uint32_t** anCursor, const uint32_t** sourceCursor, type_desc* type,
                        int32_t* valueIndexCursor, int kind, int expand)
{
    if (!file || !type)
        return nullptr;
    if (kind == 0)
        kind = 1100;
    // Worked out before 1170 is folded into 1110. Both count as variables and so get a variable
    // class, but only 1110 is stored in the record.
    bool variable = kind == 1110 || kind == 1170;
    if (kind == 1170)
        kind = 1110;
    ZvxObj* sym = makeRecord(file, name, kind, portDir, signalClass(type, variable));
    if (!sym)
        return nullptr;
    ZvxValueDesc* vd = static_cast<ZvxValueObj*>(sym)->valueDesc;
    // A descriptor that came with the record is reused; one is created only if it is missing.
    if (!vd) {
        vd = ObjValueDescCreate();
        static_cast<ZvxValueObj*>(sym)->valueDesc = vd;
    }
    // Stays 0 when no numbers are copied, which registerItem accepts as nothing to do.
    int64_t first = 0;
    if (vd)
        fillDesc(file, vd, type, channelIndex, anCursor, sourceCursor, valueIndexCursor, &first);
    // Tested after the folding above, so a request for kind 1170 with such an access type gets
    // subKind 1116 too.
    if (kind == 1110 && isNonCAccess(type))
        sym->subKind = 1116;
    // This call also moves the cursors past the object, even for a scalar that gets no children.
    // With expand 0 they stay where they were, and a caller walking several objects has to advance
    // them itself.
    if (expand)
        ObjDefineChildren(file, channelIndex, sym, anCursor, sourceCursor, valueIndexCursor);
    // Composites are not registered themselves; their scalar parts are, when they are built by
    // this same function. Kind 1130 is left out as well. On failure the symbol is released, but
    // any cursor movement made above stands, so the siblings that follow remain aligned.
    if (!td_is_composite(type) && kind != 1130 &&
        !registerItem(file, sym, first, "orig_archive_number < fp->item_array_size")) {
        ObjRelease(sym);
        return nullptr;
    }
    return sym;
}

ZvxObj* ObjCreateAssertion(ZvxFile* file, int channelIndex, const char* name, const uint32_t** anCursor,
                           const uint32_t** sourceCursor, type_desc* type, int32_t* valueIndexCursor)
{
    if (!file || !type)
        return nullptr;
    ZvxObj* sym = makeRecord(file, name, 1600, 0, ZVX_CLASS_SCALAR_SIGNAL);
    if (!sym)
        return nullptr;
    ObjSetPortMode(sym, 8);
    auto* v = static_cast<ZvxValueObj*>(sym);
    if (!v->valueDesc)
        v->valueDesc = ObjValueDescCreate();
    // No place for the first number is passed, so an assertion is not entered in the item array.
    // Its children are not defined either, and the caller's cursors do not move.
    if (v->valueDesc)
        fillDesc(file, v->valueDesc, type, channelIndex, anCursor, sourceCursor, valueIndexCursor, nullptr);
    return sym;
}

ZvxObj* ObjCreateSystemCSignal(ZvxFile* file, int channelIndex, const char* name, int portDir,
                               const uint32_t** anCursor, const uint32_t** sourceCursor, type_desc* type,
                               int32_t* valueIndexCursor)
{
    // The mode is switched on only around the construction. Since expand is 0, a composite comes
    // back without children and the number cursor is not moved; ObjDefineChildren makes up for
    // that in its loops.
    zvxSystemCEnter();
    ZvxObj* sym = ObjCreateSignal(file, channelIndex, name, portDir, anCursor, sourceCursor, type,
                                  valueIndexCursor, 1100, 0);
    zvxSystemCLeave();
    // Set after construction because ObjCreateSignal chooses the class and does its registration
    // under kind 1100.
    if (sym)
        sym->kind = sym->subKind = 3001;
    return sym;
}

ZvxObj* ObjCreateVerilogVar(ZvxFile* file, int channelIndex, const char* name, const uint32_t* an, int kind,
                            type_desc* type, int portDir)
{
    // With a channel the numbers are required. Without one the call is still valid and gives a
    // record that carries only its type.
    if (!file || !type || (channelIndex && !an))
        return nullptr;
    // The record gets a signal class whatever kind is passed. It is not registered in the item
    // array and gets no children here.
    ZvxObj* sym = makeRecord(file, name, kind, portDir, signalClass(type, false));
    if (!sym)
        return nullptr;
    auto* v = static_cast<ZvxValueObj*>(sym);
    if (!v->valueDesc)
        v->valueDesc = ObjValueDescCreate();
    if (ZvxValueDesc* vd = v->valueDesc) {
        vd->td = type;
        if (channelIndex) {
            vd->slots = leafCount(type);
            vd->an = zvxCopyAnArrayCarved(an, vd->slots);
            vd->u.zvx_channel = channelOf(file, channelIndex);
            vd->kind = SINGLE_LOG;
        }
    }
    return sym;
}

ZvxObj* ObjCreateVariable(ZvxFile* file, int channelIndex, const char* name, const uint32_t* an, int kind,
                          type_desc* type)
{
    if (!file || !type)
        return nullptr;
    ZvxObj* sym = makeRecord(file, name, kind, 0, signalClass(type, true));
    if (!sym)
        return nullptr;
    if (kind == 1110 && isNonCAccess(type))
        sym->subKind = 1116;
    // If the record has no value part it is returned as it is, without a descriptor and without
    // children.
    auto* v = ObjAsValue(sym);
    if (!v)
        return sym;
    if (!v->valueDesc)
        v->valueDesc = ObjValueDescCreate();
    ZvxValueDesc* vd = v->valueDesc;
    if (!vd)
        return sym;
    vd->td = type;
    if (channelIndex) {
        vd->slots = leafCount(type);
        vd->an = zvxCopyAnArrayCarved(an, vd->slots);
        vd->u.zvx_channel = channelOf(file, channelIndex);
    }
    // A local cursor walks the same numbers that were copied for the whole variable, so the
    // caller's pointer stays put. The source and value index cursors are absent, and the advance
    // helpers accept that.
    const uint32_t* cursor = an;
    ObjDefineChildren(file, channelIndex, sym, &cursor, nullptr, nullptr);
    return sym;
}

// Unlike the other constructors, this one puts the caller's number array itself into the
// descriptor instead of a copy. The caller must not reuse or free it while the descriptor refers
// to it. The slot count is 1 whatever the type.
ZvxObj* ObjCreateClassVar(ZvxFile* file, int channelIndex, const char* name, uint32_t* an, type_desc* type)
{
    if (!file || !type)
        return nullptr;
    ZvxObj* sym = makeRecord(file, name, 62, 0, ZVX_CLASS_COMPOUND_SIGNAL);
    if (!sym)
        return nullptr;
    ZvxValueDesc* vd = static_cast<ZvxValueObj*>(sym)->valueDesc;
    if (vd) {
        vd->td = type;
        if (channelIndex) {
            vd->slots = 1;
            vd->an = an;
            vd->u.zvx_channel = channelOf(file, channelIndex);
        }
    }
    return sym;
}

ZvxObj* ObjCreateNamedEvent(ZvxFile* file, int channelIndex, const char* name, type_desc* type,
                            const uint32_t* an)
{
    // Only the file is required; an event may come without a type.
    if (!file)
        return nullptr;
    ZvxObj* sym = makeRecord(file, name, 280, 0, ZVX_CLASS_NAMED_EVENT);
    if (!sym)
        return nullptr;
    ObjSetPortMode(sym, 8);
    ZvxValueDesc* vd = static_cast<ZvxValueObj*>(sym)->valueDesc;
    if (vd) {
        vd->td = type;
        // Both a channel and a number are needed before the event is tied to the archive, and one
        // number is all it takes.
        if (channelIndex && an) {
            vd->slots = 1;
            vd->an = zvxCopyAnArrayCarved(an, 1);
            vd->u.zvx_channel = channelOf(file, channelIndex);
        }
    }
    return sym;
}

ZvxObj* ObjCreateAliasSignal(ZvxFile* file, int channelIndex, const char* name, int portDir, uint32_t firstAn,
                             ZvxObj* source, type_desc* type)
{
    if (!file || !type)
        return nullptr;
    ZvxObj* sym = makeRecord(file, name, 1100, portDir, signalClass(type, false));
    if (!sym)
        return nullptr;
    // Marks the alias as not yet bound to archive numbers; ObjBindAlias clears the mark.
    sym->flags |= ZVX_OBJ_PENDING_ALIAS;
    auto* v = static_cast<ZvxValueObj*>(sym);
    if (source) {
        v->aliasSource = reinterpret_cast<intptr_t>(source);
        // The record's own descriptor is let go before the source's is shared. Retaining the
        // shared one gives the alias its own reference, so either record can be released first. If
        // the source has no descriptor, the alias ends up with none.
        ObjValueDescRelease(&v->valueDesc);
        v->valueDesc = nullptr;
        if (ZvxValueDesc* svd = ObjGetValueDesc(source)) {
            ObjValueDescRetain(svd);
            v->valueDesc = svd;
        }
        // With a source, the type has served only to pick the class, and channelIndex and firstAn
        // are not used.
        return sym;
    }
    // Without a source the alias must describe itself, so a missing descriptor ends the call: the
    // error is recorded and the record is destroyed.
    ZvxValueDesc* vd = v->valueDesc;
    if (!vd) {
        zvxReportError(4, "%s(%d) Internal assertion: vd != NULL", __FILE__, __LINE__);
        discard(sym);
        return nullptr;
    }
    vd->td = type;
    if (channelIndex) {
        vd->slots = leafCount(type);
        if (vd->slots > 0) {
            vd->an = static_cast<uint32_t*>(zvxAlloc(sizeof(uint32_t) * static_cast<size_t>(vd->slots)));
            // The numbers of an alias are consecutive: with firstAn 40 and three slots they are
            // 40, 41 and 42.
            for (int32_t i = 0; vd->an && i < vd->slots; ++i)
                vd->an[i] = firstAn + static_cast<uint32_t>(i);
        }
        vd->u.zvx_channel = channelOf(file, channelIndex);
    }
    return sym;
}

ZvxObj* ObjCreateSystemCAlias(ZvxFile* file, int channelIndex, const char* name, int portDir,
                              uint32_t firstAn, ZvxObj* source, type_desc* type, int channelKind)
{
    zvxSystemCEnter();
    ZvxObj* sym = ObjCreateAliasSignal(file, channelIndex, name, portDir, firstAn, source, type);
    zvxSystemCLeave();
    // Channel kind 41 gives kind 3007 and the rest 3003. The subKind is left alone, unlike in
    // ObjCreateSystemCSignal.
    if (sym)
        sym->kind = channelKind == 41 ? 3007 : 3003;
    return sym;
}

// Gives an alias its final archive numbers, counted up from firstAn. It returns 1 when the symbol
// is bound.
int ObjBindAlias(ZvxObj* sym, int64_t firstAn)
{
    if (!sym || firstAn <= 0)
        return 0;
    ZvxValueDesc* vd = ObjGetValueDesc(sym);
    // The file is reached through the channel, so the descriptor must have a type, be of kind
    // SINGLE_LOG and have a channel with a file. If one of these is missing, nothing is changed
    // and the pending mark stays.
    if (!vd || !vd->td || vd->kind != SINGLE_LOG || !vd->u.zvx_channel || !vd->u.zvx_channel->file)
        return 0;
    ZvxFile* file = vd->u.zvx_channel->file;
    int32_t n = leafCount(vd->td);
    // An array that already has room for n numbers is reused; only a missing or shorter one is
    // replaced or grown.
    if (!vd->an && n > 0)
        vd->an = static_cast<uint32_t*>(zvxAlloc(sizeof(uint32_t) * static_cast<size_t>(n)));
    else if (vd->an && n > vd->slots && zvxSlabOwns(vd->an)) {
        // Carved numbers (a net bit's) do not grow in place; all n are written below.
        zvxFreeAnArray(vd->an);
        vd->an = static_cast<uint32_t*>(zvxAlloc(sizeof(uint32_t) * static_cast<size_t>(n)));
    } else if (vd->an && n > vd->slots)
        vd->an = static_cast<uint32_t*>(zvxRealloc(vd->an, sizeof(uint32_t) * static_cast<size_t>(n)));
    for (int32_t i = 0; vd->an && i < n; ++i)
        vd->an[i] = static_cast<uint32_t>(firstAn + i);
    // Set from the array and not from n alone, so a failed allocation leaves 0 slots instead of a
    // count with nothing behind it.
    vd->slots = vd->an ? n : 0;
    // Once it has numbers of its own, the alias no longer refers to its source.
    if (auto* v = ObjAsValue(sym))
        v->aliasSource = 0;
    sym->flags &= ~ZVX_OBJ_PENDING_ALIAS;
    // By now the numbers are written and the pending mark is gone, so a 0 returned here does not
    // mean that the symbol is unchanged.
    if (!td_is_composite(vd->td) && !registerItem(file, sym, firstAn, "signum < fp->item_array_size"))
        return 0;
    return 1;
}

// Builds a net and, for arrays, its elements by recursion. The numbers come as a plain pointer and
// not as a cursor, so a caller that walks a list moves on by itself, as defineNetBits does. The
// record is not entered in the item array.
ZvxObj* ObjCreateVerilogNet(ZvxFile* file, int channelIndex, const char* name, const uint32_t* an,
                            type_desc* const* elementTypes, type_desc* type, int portDir, int expand)
{
    if (!file || !type)
        return nullptr;
    ZvxObj* sym = makeRecord(file, name, 25, portDir, signalClass(type, false));
    if (!sym)
        return nullptr;
    ZvxValueDesc* vd = static_cast<ZvxValueObj*>(sym)->valueDesc;
    if (!vd)
        return sym;
    vd->td = type;
    if (channelIndex) {
        vd->slots = leafCount(type);
        if (an)
            vd->an = zvxCopyAnArrayCarved(an, vd->slots);
        // One type per leaf, which lets single elements of an array differ from its declared
        // element type.
        if (elementTypes)
            vd->leafTypes = zvxCopyLeafTypes(elementTypes, vd->slots);
        vd->u.zvx_channel = channelOf(file, channelIndex);
        vd->kind = SINGLE_LOG;
    }
    switch (type->kind) {
    case TD_ARRAY: {
        type_desc* elem = type->u.elem;
        int64_t count = td_range_count(type);
        // An array without an element type, with an empty range or with a value size of 0 is
        // returned without children; that is not an error.
        if (!elem || count <= 0 || zvxTdValueSize(type) == 0)
            break;
        int32_t per = leafCount(elem);
        // In this layout the elements take their numbers from the end of the list. With 4 elements
        // of 2 leaves each, the first element starts at offset 6 and the last at 0; otherwise they
        // start at 0 and 6.
        bool downward = td_flag(type, TDF_SCALARED) && (type->flags & (TDF_PACKED | 0x10400000));
        int32_t step = type->dir < 0 ? -1 : 1;
        int64_t index = type->left.i;
        dstr cname;
        dstrInit(&cname);
        for (int64_t i = 0; i < count; ++i, index += step) {
            int64_t offset = (downward ? (count - 1 - i) : i) * per;
            type_desc* et = elem;
            // The type at the element's first leaf overrides the declared one, and so also decides
            // which constructor is used below.
            if (vd->leafTypes && offset < vd->slots && vd->leafTypes[offset])
                et = vd->leafTypes[offset];
            // Null when the element has no numbers within the slots. The calls below then pass
            // channel 0, because ObjCreateVerilogVar refuses a channel without numbers.
            const uint32_t* childAn = vd->an && offset < vd->slots ? vd->an + offset : nullptr;
            td_format_index(&cname, 1, static_cast<int32_t>(index));
            ZvxObj* child = nullptr;
            switch (et->kind) {
            case TD_ARRAY:
            case TD_RECORD:
            case TD_NET:
            case TD_VL_ENUM:
                child = ObjCreateVerilogNet(file, childAn ? channelIndex : 0, dstrValue(&cname), childAn,
                                            nullptr, et, portDir, expand);
                break;
            case TD_FLOAT: {
                // ObjCreateSignal wants a cursor, so it gets a local one. The position of the next
                // element comes from its offset and not from this cursor.
                const uint32_t* cur = childAn;
                child = ObjCreateSignal(file, childAn ? channelIndex : 0, dstrValue(&cname), portDir, &cur,
                                        nullptr, et, nullptr, 1100, 0);
                break;
            }
            case TD_REG:
                child = ObjCreateVerilogVar(file, childAn ? channelIndex : 0, dstrValue(&cname), childAn, 30,
                                            et, portDir);
                break;
            case TD_REAL:
                child = ObjCreateVerilogVar(file, childAn ? channelIndex : 0, dstrValue(&cname), childAn, 282,
                                            et, portDir);
                break;
            // The element is reported and left out, while the rest of the array is still built.
            default: fprintf(stderr, "%s:%d: unsupported kind=%d\n", __FILE__, __LINE__, et->kind); break;
            }
            appendIfMade(sym, child);
        }
        dstrFree(&cname);
        break;
    }
    case TD_RECORD:
        // The members of a record are built only on request, whereas the array case above makes
        // its elements whatever expand says.
        if (expand) {
            // The walk runs over the descriptor's own copy of the numbers, so nothing of the
            // caller's is moved.
            const uint32_t* cur = vd->an;
            ObjDefineChildren(file, channelIndex, sym, cur ? &cur : nullptr, nullptr, nullptr);
        }
        break;
    case TD_NET:
    case TD_REAL:
    case TD_VL_ENUM:
        // A scalar of these kinds has no parts to build; the check keeps it a plain leaf.
        if (expand && td_is_composite(type)) {
            const uint32_t* cur = vd->an;
            ObjDefineChildren(file, channelIndex, sym, cur ? &cur : nullptr, nullptr, nullptr);
        }
        break;
    // The only kind of type that destroys the record and gives null. Callers building a tree take
    // this as one missing child.
    default:
        fprintf(stderr, "Illegal type combination in ZVX file. (kind=%d)\n", type->kind);
        discard(sym);
        return nullptr;
    }
    return sym;
}

// ---- Element children --------------------------------------------------------------------------
void ObjDefineChildren(ZvxFile* file, int channelIndex, ZvxObj* sym, const uint32_t** anCursor,
                       const uint32_t** sourceCursor, int32_t* valueIndexCursor)
{
    // Besides creating children, the walk moves the cursors past the values it covers. The next
    // sibling starts where they stop, so a branch that makes no children must advance them too.
    auto* v = ObjAsValue(sym);
    ZvxValueDesc* vd = v ? v->valueDesc : nullptr;
    type_desc* type = vd ? vd->td : nullptr;
    if (!type)
        return;
    // Keeps the elements from being added twice; in that case the cursors are not moved.
    if (ObjFirstChildRaw(sym))
        return;
    int kind = type->kind;
    bool aggregate =
        kind == TD_ARRAY || kind == TD_RECORD || kind == TD_VL_SPARSE_ARRAY || isTransactionKind(kind);
    // An aggregate stored as one packed vector gets no children here, and the number cursor just
    // steps over its leaves.
    if (aggregate && VL_IS_PACKED_VREG(type) && !packedLayout(type)) {
        advance(anCursor, leafCount(type));
        return;
    }
    // An array for which this holds takes none of the branches below and reaches the final step,
    // where it counts as a single value.
    bool packedDim = td_flag(type, 0x10000) && !(type->flags & TDF_NOT_C_MASK);
    int portDir = ObjPortDirCode(ObjGetPortMode(sym));
    int childKind = childKindOf(sym);
    // The two array kinds keep their element type in different places: directly in the type, or in
    // the pair record of a sparse array, which may be absent.
    if ((kind == TD_ARRAY || kind == TD_VL_SPARSE_ARRAY) && !packedDim) {
        type_desc* elem = kind == TD_ARRAY
                              ? type->u.elem
                              : (type->u.p ? static_cast<td_pair_rec*>(type->u.p)->elem : nullptr);
        if (!elem)
            return;
        int brackets = ObjIsVerilog(sym) ? 1 : 0;
        type_desc* indexType = kind == TD_ARRAY ? td_index_type(type) : nullptr;
        // Indexes of an enumeration type are shown by literal name, as in (red). An index outside
        // 0 to the type's high bound has no literal to look up and is formatted as a number.
        bool enumIndex = indexType && indexType->kind == TD_ENUM && indexType->u.literals;
        int64_t count = td_range_count(type);
        int32_t step = type->dir < 0 ? -1 : 1;
        int64_t index = type->left.i;
        dstr name;
        dstrInit(&name);
        for (int64_t i = 0; i < count; ++i, index += step) {
            if (enumIndex && index >= 0 && index <= indexType->high.i) {
                dstrClear(&name);
                dstrAppendPrintf(&name, "(%s)", indexType->u.literals[index]);
            } else {
                td_format_index(&name, brackets, static_cast<int32_t>(index));
            }
            // With expand 1, ObjCreateSignal calls back into this function, and that moves the
            // cursors past the element. Two elements of three one-step members each, starting at
            // number 20, thus take 20 to 22 and 23 to 25.
            ZvxObj* child = zvxSystemCMode()
                                ? ObjCreateSystemCSignal(file, channelIndex, dstrValue(&name), portDir,
                                                         anCursor, sourceCursor, elem, valueIndexCursor)
                                : ObjCreateSignal(file, channelIndex, dstrValue(&name), portDir, anCursor,
                                                  sourceCursor, elem, valueIndexCursor, childKind, 1);
            // A SystemC element is not expanded by its constructor; keep the walk aligned.
            if (zvxSystemCMode())
                advance(anCursor, leafCount(elem));
            appendIfMade(sym, child);
        }
        dstrFree(&name);
        return;
    }
    if (kind == TD_RECORD || isTransactionKind(kind)) {
        uint32_t n = td_member_count(type);
        // The members of an untagged union share the same numbers, so the cursor is put back to
        // the start before each one. If the union begins at 50 and has 4 leaves, its members all
        // start at 50 and whatever follows the union starts at 54.
        bool untagged = td_is_untagged_union(type) != 0;
        const uint32_t* start = anCursor ? *anCursor : nullptr;
        bool svClass = kind == TD_RECORD && type->high.p;
        for (uint32_t i = 0; i < n && type->u.members; ++i) {
            const td_member& m = type->u.members[i];
            // A member without a type is passed over and uses up no numbers.
            if (!m.type)
                continue;
            if (untagged && anCursor)
                *anCursor = start;
            // A record type with high.p set gives its members kind 30, ahead of the test for
            // streams; otherwise members follow the kind of their parent.
            int mkind = svClass ? 30 : (m.type->kind == TD_TR_STREAM ? 1605 : childKind);
            ZvxObj* child = zvxSystemCMode()
                                ? ObjCreateSystemCSignal(file, channelIndex, m.name, portDir, anCursor,
                                                         sourceCursor, m.type, valueIndexCursor)
                                : ObjCreateSignal(file, channelIndex, m.name, portDir, anCursor, sourceCursor,
                                                  m.type, valueIndexCursor, mkind, 1);
            if (zvxSystemCMode())
                advance(anCursor, leafCount(m.type));
            // Nested fibers and streams carry the subKind of the record they sit in. It is set
            // after construction and replaces whatever the constructor chose.
            if (child && (m.type->kind == TD_TR_FIBER || m.type->kind == TD_TR_STREAM ||
                          m.type->kind == TD_TR_STREAM_ARRAY))
                child->subKind = sym->subKind;
            appendIfMade(sym, child);
        }
        // The last member may be shorter than the union, so the end is computed from the start and
        // not taken from where the cursor stopped.
        if (untagged && anCursor && start)
            *anCursor = start + leafCount(type);
        return;
    }
    if (kind == TD_REG || kind == TD_BIT) {
        uint32_t width = td_bit_width(type);
        // Rounded up to whole 32-bit words: a width of 32 takes 1 and a width of 33 takes 2.
        int64_t words = (int64_t{width} + 31) / 32;
        if (td_flag(type, TDF_MARK10)) {
            // With this mark the numbers are counted per byte, and twice that when the type is not
            // two-state: a width of 12 moves the cursor by 2 or by 4. The source cursor below
            // still moves by words.
            int64_t bytes = (int64_t{width} + 7) / 8;
            advance(anCursor, td_is_two_state(type) ? bytes : 2 * bytes);
        } else {
            advance(anCursor, words);
        }
        advanceIndex(valueIndexCursor, zvxTdValueSize(type));
        advance(sourceCursor, words);
        return;
    }
    if (kind == TD_NET) {
        // The number cursor is moved inside, one step per bit, so no advance follows here.
        defineNetBits(file, channelIndex, sym, type, anCursor, td_bit_width(type));
        return;
    }
    if (kind == TD_VL_ENUM) {
        // A scalared enumeration is split into bits like a net. Otherwise it stays one value
        // without children, and the cursors step over its leaves.
        if (td_flag(type, TDF_SCALARED)) {
            defineNetBits(file, channelIndex, sym, type, anCursor, td_bit_width(type));
            return;
        }
        int32_t leaves = leafCount(type);
        advance(anCursor, leaves);
        advanceIndex(valueIndexCursor, zvxTdValueSize(type));
        advance(sourceCursor, leaves);
        return;
    }
    // Whatever reaches this point is a single value: one number, one source entry and its own
    // value size.
    advance(anCursor, 1);
    advanceIndex(valueIndexCursor, zvxTdValueSize(type));
    advance(sourceCursor, 1);
}

// ---- Per-word children -------------------------------------------------------------------------
type_desc* ObjWordType()
{
    // Callers share the returned type and must not free it. If the allocation fails the result is
    // null, and the next call tries again.
    if (!g_wordType) {
        g_wordType = static_cast<type_desc*>(zvxAlloc(sizeof(type_desc)));
        if (g_wordType)
            td_init_vector(g_wordType, TD_REG, 0, 31, 0);
    }
    return g_wordType;
}

// Makes a record for one 32-bit word of a wide value. Only compound records can be split; for
// others the result is null.
ZvxObj* ObjNewWordChild(ZvxObj* sym, int word)
{
    auto* c = ObjAsCompound(sym);
    if (!c)
        return nullptr;
    dstr name;
    dstrInit(&name);
    // For a net called data, word 2 is named data(word:2); a nameless parent gives just the
    // bracketed part.
    dstrPrintf(&name, "%s(word:%d)", sym->name ? sym->name : "", word);
    ZvxObj* w = ObjAlloc(sym->cls, 0);
    if (!w) {
        dstrFree(&name);
        return nullptr;
    }
    w->kind = sym->kind;
    w->subKind = sym->subKind;
    w->flags = sym->flags & ~ZVX_OBJ_EXTENDED;
    w->file = sym->file;
    // The word child points to its parent but is not appended to the parent's child list. It is
    // reached through wordChildren, so walks over ordinary children do not meet it.
    w->parent = sym;
    w->extraFlags |= ZVX_XOBJ_WORD_CHILD;
    // The record keeps its own copy, because the buffer is freed on the next line.
    w->name = zvxStrdup(dstrValue(&name));
    dstrFree(&name);
    ZvxValueDesc* vd = ObjValueDescCreate();
    static_cast<ZvxValueObj*>(w)->valueDesc = vd;
    ZvxValueDesc* pvd = c->valueDesc;
    if (vd) {
        vd->td = ObjWordType();
        vd->index = 0;
        vd->vdFlags |= ZVX_VD_ASSIGNED;
        if (pvd) {
            vd->kind = SINGLE_LOG;
            // The parent's union holds a channel only under SINGLE_LOG, so for another kind the
            // word gets a null channel instead of a misread pointer.
            vd->u.zvx_channel = pvd->kind == SINGLE_LOG ? pvd->u.zvx_channel : nullptr;
            // Each word uses one number of the parent: with 70, 71 and 72, word 2 gets 72. A word
            // outside the slots gets no number.
            if (pvd->an && word >= 0 && word < pvd->slots) {
                vd->an = zvxCopyAnArrayCarved(pvd->an + word, 1);
                vd->slots = vd->an ? 1 : 0;
            }
            if (pvd->leafTypes && word >= 0 && word < pvd->slots) {
                type_desc* lt[1] = {pvd->leafTypes[word]};
                vd->leafTypes = zvxCopyLeafTypes(lt, 1);
            }
        }
    }
    return w;
}

// Builds the word children once; later calls find the array and return. A value of 32 bits or less
// has none.
void ObjMakeWordChildren(ZvxObj* sym)
{
    auto* c = ObjAsCompound(sym);
    if (!c || c->wordChildren)
        return;
    type_desc* td = c->valueDesc ? c->valueDesc->td : nullptr;
    if (!td)
        return;
    uint32_t width = td_bit_width(td);
    if (width <= 32)
        return;
    uint32_t words = (width + 31) / 32;
    // One more entry, left NULL, ends the array for its owner's ObjClear.
    auto** arr = static_cast<ZvxObj**>(zvxAlloc(sizeof(ZvxObj*) * (words + 1)));
    if (!arr)
        return;
    // The loop fills entries 0 to words - 1 and never writes the last one, so the closing NULL
    // depends on zvxAlloc returning zeroed memory. A word that could not be made also leaves a
    // NULL in its place.
    for (uint32_t i = 0; i < words; ++i)
        arr[i] = ObjNewWordChild(sym, static_cast<int>(i));
    c->wordChildren = arr;
}

// Turns a declared index into a position counted from the left bound. It returns 1 on success; on
// failure it returns 0 and does not touch the offset.
int exprIndexToOffset(const type_desc* type, int32_t left, int32_t right, int32_t* offset)
{
    if (!type)
        return 0;
    // INT32_MIN stands for an index that was not given and is read as 0.
    int64_t idx = left == INT32_MIN ? 0 : left;
    int64_t lo = type->low.i;
    int64_t hi = type->high.i;
    bool dynamic = type->kind == TD_QUEUE || td_is_dynamic_array(type);
    // Queues and dynamic arrays are not checked against the bounds in the type. For the rest both
    // indexes must lie in range, although only the left one decides the position.
    if (!dynamic) {
        if (idx < lo || idx > hi)
            return 0;
        int64_t r = right == INT32_MIN ? 0 : right;
        if (r < lo || r > hi)
            return 0;
    }
    // Index 5 is at position 2 in a 7 down to 0 range and at position 5 in a 0 to 7 range.
    int64_t pos = (dynamic || type->right.i >= type->left.i) ? idx - type->left.i : type->left.i - idx;
    // Also catches an index left of the start in a dynamic array, which passed no range check
    // above.
    if (pos < 0 || pos > INT32_MAX)
        return 0;
    if (offset)
        *offset = static_cast<int32_t>(pos);
    return 1;
}

ZvxObj* ObjWordChildForBit(ZvxObj* sym, int32_t bit, int32_t* bitInWord)
{
    // Set first, so that when sym itself is returned, the bit index goes back unchanged with it.
    if (bitInWord)
        *bitInWord = bit;
    type_desc* td = ObjGetTypeDesc(sym);
    if (!td || !ObjAsCompound(sym))
        return sym;
    bool vector = td->kind == TD_REG || td->kind == TD_BIT ||
                  (td_flag(td, 0x20000 | TDF_PACKED) && !(td->flags & 0x80000));
    uint32_t width = td_bit_width(td);
    int32_t pos = 0;
    // Values that fit in one word, types that are not vectors and indexes out of range are
    // answered with the symbol itself.
    if (!vector || width <= 32 || !exprIndexToOffset(td, bit, bit, &pos))
        return sym;
    // The word children are made only when a bit of a wide value is first asked for.
    ObjMakeWordChildren(sym);
    auto* c = static_cast<ZvxCompoundObj*>(sym);
    if (!c->wordChildren)
        return sym;
    // Words are counted from the right end. In a 63 down to 0 vector, bit 40 is at position 23, so
    // it is 40 from the right: word 1, bit 8. In a 0 to 63 vector, bit 40 is 23 from the right:
    // word 0, bit 23.
    int64_t fromRight = int64_t{width} - pos - 1;
    if (fromRight < 0)
        return sym;
    if (bitInWord)
        *bitInWord = static_cast<int32_t>(fromRight % 32);
    // This may be null if that word could not be made.
    return c->wordChildren[fromRight / 32];
}

// Value, kind and symbol helpers beside the symbol loader.
#include "zvx/reader/zvx_load_helpers.h"

#include <tcl.h>

#include <algorithm>
#include <cstring>

#include "types/acc_names.h"
#include "types/type_desc.h"
#include "types/valtostr.h"
#include "zvx/format/zvx_assert_state.h"
#include "zvx/format/zvx_error.h"
#include "zvx/format/zvx_file.h"
#include "zvx/reader/zvx_symbol.h"
#include "zvx/reader/zvx_value_desc.h"

namespace {

// A C or SystemC compound: flags bit 0, none of the non-C bits, both 0x2100.
bool scCompound(const type_desc* t)
{
    // Both bits of the mask must be set: a type with only 0x2000 compares as 0x2000 against 0x2100
    // and is refused.
    return t && (t->flags & 0x1) && !(t->flags & TDF_NOT_C_MASK) && (t->flags & 0x2100) == 0x2100;
}

// Applied to the symbol a search ends on and again to each parent above it, so the climb to the
// owner stops at the first parent of another kind.
bool scChannelKind(int kind) { return kind == 3001 || kind == 3003 || kind == 3007; }

}  // namespace

// Takes the right bound as the literal count and subtracts the entries a user should not see. The
// tests run in a fixed order and the first match decides: marker literal, assertion state,
// endpoint.
int32_t zvxEnumUserLiteralCount(const type_desc* t)
{
    if (!t)
        return 0;
    const int32_t right = t->right.i;
    // The bound is checked against the table's high index before it is used as an index. The
    // marker is recognised by its address, not its text, so a literal with equal spelling
    // elsewhere in memory does not match. With right 6 and a marker at entry 6 the result is 4.
    if (t->kind == TD_ENUM && t->u.literals && right >= 0 && right <= t->high.i) {
        const char* lit = t->u.literals[right];
        if (lit == td_reserved_func_cov_literal || lit == td_reserved_sva_func_cov_literal)
            return right - 2;
    }
    if (zvxIsAssertStateEnum(t))
        return right - 3;
    if (zvxIsEndpointEnum(t))
        return right - 1;
    return right;
}

const char* zvxiSourceFileName(ZvxFile* f, int32_t number)
{
    if (!f || !f->sourceFiles)
        return nullptr;
    // The number numFiles itself is accepted, as is 0, while the capacity test keeps the index
    // inside the table. With numFiles 3 and capacity 4, number 3 is looked up and 4 is reported.
    if (number < 0 || number > f->numFiles || number >= f->sourceCapacity) {
        zvxReportError(ZVX_ERR_ILLEGAL_ARG,
                       "%s: Corrupt ZVX File:\n../../src/tkgui/zvxLdSyms(%d) Internal assertion: "
                       "file_num <= fp->numFiles",
                       f->path ? f->path : "", __LINE__);
        return nullptr;
    }
    return f->sourceFiles[number].name;
}

// A start below the low bound is raised to it, and one past the high bound gives zero or less. For
// an outer array 0 to 9 whose element arrays have size 8, start 16 becomes index 2 and the result
// is 9 - 2 + 1 = 8.
int64_t zvxTdCountFrom(int64_t start, const type_desc* t)
{
    if (!t)
        return 0;
    // The size test also keeps the division from dividing by zero.
    if (t->kind == TD_ARRAY && t->u.elem && t->u.elem->kind == TD_ARRAY && t->u.elem->size > 0)
        start /= t->u.elem->size;
    return int64_t{t->high.i} - std::max<int64_t>(start, t->low.i) + 1;
}

void zvxValueToDString(Tcl_DString* out, int count, const type_desc* type, const void* value, uint32_t format,
                       int width)
{
    if (!out)
        return;
    // The length is read before the string is initialised here, so the caller must pass a string
    // that has already been initialised.
    if (Tcl_DStringLength(out) > 0)
        Tcl_DStringFree(out);
    Tcl_DStringInit(out);
    valtostr_append_array(out, count, value, type, format, width);
}

void zvxValueToPaddedDString(Tcl_DString* out, int count, const type_desc* type, const void* value,
                             uint32_t format, int width)
{
    if (!out)
        return;
    if (Tcl_DStringLength(out) > 0)
        Tcl_DStringFree(out);
    // The text is built in a string of its own because zvxValueToDString empties its target, and
    // so that it can be wrapped whole as one list element.
    Tcl_DString tmp;
    Tcl_DStringInit(&tmp);
    zvxValueToDString(&tmp, count, type, value, format, width);
    Tcl_DStringStartSublist(out);
    Tcl_DStringAppend(out, Tcl_DStringValue(&tmp), Tcl_DStringLength(&tmp));
    Tcl_DStringEndSublist(out);
    const int length = Tcl_DStringLength(out);
    // The length includes the braces of the sublist. A text of 4 characters becomes 6 with them:
    // width 8 adds two blanks, and width 4 leaves only four stars.
    if (length < width) {
        for (int i = length; i < width; ++i)
            Tcl_DStringAppend(out, " ", 1);
    } else if (length > width) {
        Tcl_DStringSetLength(out, 0);
        for (int i = 0; i < width; ++i)
            Tcl_DStringAppend(out, "*", 1);
    }
    Tcl_DStringFree(&tmp);
}

bool ObjInsideScAggregate(ZvxObj* sym)
{
    int guard = 0;
    // The search starts at the parent, so the symbol's own type does not count. A parent without a
    // type ends it with false, and the guard ends it on a chain that loops.
    for (ZvxObj* p = sym ? sym->parent : nullptr; p && guard < 100000; p = p->parent, ++guard) {
        const type_desc* t = ObjGetTypeDesc(p);
        if (!t)
            return false;
        if (scCompound(t))
            return true;
    }
    return false;
}

ZvxObj* ObjGetScChannelOwner(ZvxObj* sym)
{
    if (!sym)
        return nullptr;
    // A symbol that is neither virtual nor inside a compound is its own owner, whatever its kind.
    if (!ObjIsVirtual(sym) && !ObjInsideScAggregate(sym))
        return sym;
    // Forward references of aliases lead to the symbol that carries the channel.
    int guard = 0;
    for (;;) {
        auto* v = ObjAsValue(sym);
        // aliasSource is followed as an address only under the pending flag; 0 and 1 are taken as
        // no address. The guard stops aliases that lead back to each other.
        if (!v || !(sym->flags & ZVX_OBJ_PENDING_ALIAS) || v->aliasSource == 0 || v->aliasSource == 1 ||
            ++guard > 100000)
            break;
        sym = reinterpret_cast<ZvxObj*>(v->aliasSource);
    }
    if (ObjAsLink(sym))
        sym = ObjResolveLink(sym);
    if (!sym || !scChannelKind(sym->kind))
        return nullptr;
    ZvxObj* outer = sym;
    guard = 0;
    // Climbs while the direct parent is still of a channel kind, so a 3003 inside a 3001 inside a
    // region ends on the 3001.
    while (outer->parent && scChannelKind(outer->parent->kind) && ++guard < 100000)
        outer = outer->parent;
    return ObjIsValueSymbol(outer) ? outer : nullptr;
}

type_desc* ObjGetScChannelOwnerType(ZvxObj* sym)
{
    ZvxObj* owner = ObjGetScChannelOwner(sym);
    return owner ? ObjGetTypeDesc(owner) : nullptr;
}

int32_t zvxValueSlotIndex(const ZvxValueDesc* vd, const void* data)
{
    if (!vd || !vd->td || !data || !vd->an || vd->slots <= 0)
        return 0;
    const type_desc* t = vd->td;
    // The element count is 1 for a type that is no array and 0 for an array with its bounds
    // reversed, which is caught before the division below.
    int64_t e = 1;
    if (t->kind == TD_ARRAY)
        e = t->low.i > t->high.i ? 0 : int64_t{t->high.i} - t->low.i + 1;
    const int64_t size = zvxTdValueSize(const_cast<type_desc*>(t));
    // The slot word starts at the value size rounded up to 4, so for 5 bytes of value it is read
    // from bytes 8 to 11. The data must reach that far; memcpy makes no demand on its alignment.
    const int64_t offset = (size + 3) / 4 * 4;
    uint32_t x = 0;
    std::memcpy(&x, static_cast<const unsigned char*>(data) + offset, sizeof x);
    if (scCompound(t)) {
        if (e == 0)
            return 0;
        // Slots are shared evenly among the elements. With 12 slots, 4 elements and first number
        // 100, the word 107 gives (107 - 100) / 3 = 2. Numbers below the first clamp to 0, and
        // those past the end clamp to e.
        const int64_t per = vd->slots / e;
        if (per == 0)
            return 0;
        int64_t index = (int64_t{x} - int64_t{vd->an[0]}) / per;
        return static_cast<int32_t>(std::clamp<int64_t>(index, 0, e));
    }
    // Other types know two answers: 1 when the word lies above the last slot's archive number,
    // else 0.
    return x > vd->an[vd->slots - 1] ? 1 : 0;
}

// Size of a value with the word that follows it, laid out as zvxValueSlotIndex reads it: 5 gives
// 12 and 8 gives 12.
int64_t zvxAlignPlusWord(int64_t size) { return zvxAlign4(size) + 4; }
int64_t zvxAlign4(int64_t size) { return (size + 3) / 4 * 4; }

// Here 1800 counts as simple, although ObjIsTrKind starts at 1801.
bool zvxIsNotSimpleTrKind(int trKind) { return trKind < 1800 || trKind > 1806; }
bool zvxIsTrRecordKind(int code) { return code >= 1 && code <= 28; }
bool ObjIsTrKind(int kind) { return kind >= 1801 && kind <= 1828; }
bool zvxTrKindIsClass2(int kind) { return kind == 1820; }
bool zvxTrKindIsClass1(int kind) { return kind == 1807 || kind == 1808 || kind == 1809 || kind == 1828; }

const char* zvxAccTypeName(int code) { return acc_type_name(code); }

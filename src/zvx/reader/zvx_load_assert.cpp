// Assertion and cover directives, assertion and transaction variables, class references
// inside regions; class items and access objects at the top level.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "base/dstr.h"
#include "types/type_desc.h"
#include "types/zvx_alloc.h"
#include "zvx/format/zvx_error.h"
#include "zvx/format/zvx_file_format.h"
#include "zvx/format/zvx_hooks.h"
#include "zvx/format/zvx_serial.h"
#include "zvx/reader/zvx_construct.h"
#include "zvx/reader/zvx_load_internal.h"
#include "zvx/reader/zvx_lookup.h"
#include "zvx/reader/zvx_sym_seams.h"
#include "zvx/reader/zvx_symbol.h"
#include "zvx/reader/zvx_trprop.h"

using namespace zvxload;

namespace {

// Copies the second kind of a transaction variable to everything below it.
void copySubKind(ZvxObj* sym)
{
    // The walk uses its own stack instead of recursion, so deep nesting costs heap rather than
    // call stack. ZVX_UNEXPANDED is a marker for children not yet made, so it must be tested
    // before a next pointer is read through it.
    std::vector<ZvxObj*> todo;
    for (ZvxObj* c = ObjFirstChildRaw(sym); c && c != ZVX_UNEXPANDED; c = c->next)
        todo.push_back(c);
    while (!todo.empty()) {
        ZvxObj* s = todo.back();
        todo.pop_back();
        s->subKind = sym->subKind;
        for (ZvxObj* c = ObjFirstChildRaw(s); c && c != ZVX_UNEXPANDED; c = c->next)
            todo.push_back(c);
    }
}

// Takes a replaced transaction variable out of the tree and the loader's lists.
void replaceVariable(ZvxFile* f, ZvxObj* old)
{
    // A serial is unregistered only when the file has a meta channel, because registerSerial
    // enters it only then. The map entry goes in either case, so no key is left for a symbol that
    // has been replaced.
    FileData* d = fileData(f);
    if (d) {
        auto it = d->serials.find(old);
        if (it != d->serials.end()) {
            if (zvxiFileHasMetaChannel(f))
                zvxSerialUnregister(f, old, it->second);
            d->serials.erase(it);
        }
    }
    // The pending list holds bare pointers that are resolved later, so the old symbol must leave
    // it before it is detached from the tree.
    auto& pending = state().pendingAliases;
    pending.erase(std::remove(pending.begin(), pending.end(), old), pending.end());
    zvxTrPropRemove(old);
    ObjDetachChild(old);
}

}  // namespace

// The whole token is read before anything is judged, so a definition dropped with 0 leaves the
// stream at the next token. The version tests decide which operands exist and must stay in stream
// order.
int zvxiDefineAssertion(ZvxFile* f, ZvxObj* parent)
{
    const int v = f->version;
    int32_t channel = 0, first = 0, serial = 0, n = 0, typeNumber = 0, pos1 = 0, pos2 = 0;
    uint8_t objectFlags = 0;
    Text name, directive;
    if (!rd32(f, channel) || !rd32(f, first) || !rdText(f, name))
        return failed();
    if (v >= ZVX_V_WRITE_SEQ && !rd32(f, serial))
        return failed();
    if (!rd32(f, n) || !rd32(f, typeNumber) || !readPosition(f, pos1, pos2))
        return failed();
    if (v >= ZVX_V_DECLS && !rd8(f, objectFlags))
        return failed();
    if (!rdText(f, directive))
        return failed();
    if (n < 0)
        return corrupt(f);
    type_desc* type = nullptr;
    // A bad number has already recorded its error and stops the load. A negative one only drops
    // this directive: the message is reported and the region goes on.
    switch (checkType(f, typeNumber, __LINE__, &type)) {
    case TypeCheck::bad: return failed();
    case TypeCheck::negative:
        zvxReportError(21, "Missing type descriptor for signal %s.", name.c_str());
        return 0;
    case TypeCheck::ok: break;
    }
    if (!checkRun(f, first, n, __LINE__, "an <= fp->numSigs"))
        return failed();
    // This swaps the bounds in the file's own type table, so other objects of the type see the
    // empty array too. It comes before the leaf count, which has to be taken from the changed
    // type.
    if (n == 0)
        makeNullArray(type);
    int64_t leaves = 0;
    if (!leafCountOf(f, type, &leaves))
        return failed();
    std::vector<uint32_t> an;
    // The array is as long as the larger of n and leaves, with zeros after the run. With first 5,
    // n 2 and leaves 4 it holds 5, 6, 0, 0, and only the first two are marked as referenced.
    if (!consecutive(f, first, n, leaves, an))
        return failed();
    markNumbers(f, an.data(), n);
    // The vector is empty when both n and leaves are 0; the cursor is then NULL.
    const uint32_t* cursor = an.empty() ? nullptr : an.data();
    ZvxObj* sym = ObjCreateAssertion(f, channel, name.c_str(), &cursor, nullptr, type, nullptr);
    if (!sym)
        return 0;
    // The kind comes from the type's reserved literals when it has them. The name is looked at
    // only when the type says nothing, that is, when assertionKind gives 0.
    if (const int kind = assertionKind(type)) {
        sym->kind = sym->subKind = static_cast<int16_t>(kind);
    } else if (isThreadMonitorName(name.c_str())) {
        markThreadMonitor(sym);
    }
    applyPosition(sym, pos1, pos2);
    // An empty directive keeps whatever text the symbol was made with; otherwise the old text is
    // freed before the copy takes its place.
    if (*directive.c_str())
        if (char** text = ObjAssertText(sym)) {
            zvxFree(*text);
            *text = zvxStrdup(directive.c_str());
        }
    applyObjectFlags(sym, objectFlags);
    // With elaboration callbacks the directive is made all the same, without a parent.
    attach(f, zvxiLoaderElab() ? nullptr : parent, sym, serial);
    return 0;
}

// The defaults stand in for operands that older versions do not carry: mode 1 and kind 1605. The
// two integers after the serial number are read only to move past them.
int zvxiDefineAssertionVar(ZvxFile* f, ZvxObj* parent, int cover)
{
    const int v = f->version;
    int32_t serial = 0, ignored = 0, mode = 1, kind = 1605, typeNumber = 0, channel = 0, slots = 0;
    uint8_t byte = 0;
    Text name, description;
    zvxClearError();
    if (v >= ZVX_V_DECLS && !rd8(f, byte))
        return failed();
    if (!rdText(f, name))
        return failed();
    if (v >= ZVX_V_WRITE_SEQ && !rd32(f, serial))
        return failed();
    if (!rd32(f, ignored) || !rd32(f, ignored))
        return failed();
    if (v >= ZVX_V_DECLS && !rd32(f, mode))
        return failed();
    if (v >= 72 && !rd32(f, kind))
        return failed();
    if (!rdText(f, description) || !rd32(f, typeNumber) || !rd32(f, channel) || !rd32(f, slots))
        return failed();
    type_desc* type = nullptr;
    // A negative type number is corruption here, whereas zvxiDefineAssertion and
    // zvxiDefineClassRef just drop the definition.
    if (checkType(f, typeNumber, __LINE__, &type) != TypeCheck::ok)
        return corrupt(f);
    int64_t leaves = 0;
    if (!leafCountOf(f, type, &leaves))
        return failed();
    // This also refuses a negative slot count, since leafCountOf gives 0 or more, and it holds the
    // loop below to the memory ceiling that leafCountOf has checked.
    if (slots != leaves)
        return assertFail(f, __LINE__, "slots == count_archive_slots(td)");
    std::vector<uint32_t> an;
    // The archive numbers are listed one by one and need not be consecutive. A number of 0 or less
    // is stored as 0, which markNumber ignores.
    for (int32_t i = 0; i < slots; ++i) {
        int32_t number = 0;
        if (!rd32(f, number))
            return failed();
        if (!checkNumber(f, number, __LINE__, "an <= fp->numSigs"))
            return failed();
        an.push_back(static_cast<uint32_t>(number > 0 ? number : 0));
    }
    markNumbers(f, an.data(), slots);
    // Files before version 80 have their numbers marked as referenced but get no symbol; the
    // loader marks only note that such a variable was met.
    if (v < 80) {
        zvxiLoaderMarks()->oldTrStreamsSeen = 1;
        return 0;
    }
    if (zvxiLoaderElab())
        return 0;
    FileData* d = fileData(f);
    f->trVariableSeen = 1;
    if (slots == 0)
        return 0;
    // The kind ends up in a 16-bit field, so a value that would be cut off is refused: 70000, for
    // one, would turn into 4464.
    if (kind < INT16_MIN || kind > INT16_MAX)
        return corrupt(f);
    // A later definition of the same name replaces the earlier one. The search must come before
    // the new symbol is attached, or it could find that one instead.
    if (parent)
        if (ZvxObj* old = ObjFindChild(parent, name.c_str()))
            replaceVariable(f, old);
    // The symbol is made as 1605 or 1616 by the cover argument alone; the kind read from the file
    // goes to subKind further down.
    ZvxObj* sym = ObjCreateVerilogVar(f, channel, name.c_str(), an.data(), cover ? 1616 : 1605, type, 0);
    if (!sym)
        return 0;
    applyPosition(sym, 0, 0);
    // A mode above 3 sets none of these bits, but its value is still kept in recordingMode below.
    if (mode <= 1)
        sym->extraFlags |= 0x10;
    else if (mode == 2)
        sym->extraFlags |= 0x60;
    else if (mode == 3)
        sym->extraFlags |= 0x20;
    // The value record gets its own copies of the description and the mode. If the mode's
    // allocation fails, the pointer stays NULL and the variable is kept.
    if (auto* value = ObjAsValue(sym)) {
        value->description = zvxStrdup(description.c_str());
        value->recordingMode = static_cast<int32_t*>(zvxAlloc(sizeof(int32_t)));
        if (value->recordingMode)
            *value->recordingMode = mode;
    }
    // Only the plain kind 1605 is turned into 1616 by cover; another kind from the file is kept as
    // it is.
    sym->subKind = static_cast<int16_t>(kind == 1605 && cover ? 1616 : kind);
    attach(f, parent, sym, serial);
    // The serial is remembered by symbol so that replaceVariable can unregister it if the name is
    // defined again.
    if (d && serial)
        d->serials[sym] = serial;
    // Children are made now rather than on demand, because a second kind of 1605 or 1616 has to be
    // copied down to them. The cursor starts again at the first archive number, so the children
    // share out the whole array.
    if (ObjAsCompound(sym) && !ObjFirstChildRaw(sym)) {
        const uint32_t* cursor = an.data();
        ObjDefineChildren(f, channel, sym, &cursor, nullptr, nullptr);
        if (sym->subKind == 1605 || sym->subKind == 1616)
            copySubKind(sym);
    }
    // This pairs with zvxTrPropRemove in replaceVariable, which takes an old variable out again.
    zvxTrPropAdd(sym);
    return 0;
}

// The flags byte comes before the position here, the reverse of the order in zvxiDefineAssertion.
int zvxiDefineClassRef(ZvxFile* f, ZvxObj* parent)
{
    const int v = f->version;
    int32_t channel = 0, number = 0, serial = 0, typeNumber = 0, pos1 = 0, pos2 = 0;
    uint8_t ignored = 0, objectFlags = 0;
    Text name;
    if (!rd32(f, channel) || !rd32(f, number) || !rdText(f, name))
        return failed();
    if (v >= ZVX_V_WRITE_SEQ && !rd32(f, serial))
        return failed();
    if (!rd32(f, typeNumber) || !rd8(f, ignored))
        return failed();
    if (v >= ZVX_V_DECLS && !rd8(f, objectFlags))
        return failed();
    if (!readPosition(f, pos1, pos2))
        return failed();
    type_desc* type = nullptr;
    switch (checkType(f, typeNumber, __LINE__, &type)) {
    case TypeCheck::bad: return failed();
    case TypeCheck::negative:
        zvxReportError(21, "Missing type descriptor for class reference %s.", name.c_str());
        return 0;
    case TypeCheck::ok: break;
    }
    if (!checkNumber(f, number, __LINE__, "an <= fp->numSigs"))
        return failed();
    markNumber(f, number);
    if (zvxiLoaderElab())
        return 0;
    // Without a channel there is no archive number to keep, so the class variable is made with a
    // NULL array.
    uint32_t* an = nullptr;
    if (channel) {
        an = static_cast<uint32_t*>(zvxAlloc(sizeof(uint32_t)));
        if (!an)
            return 0;
        *an = static_cast<uint32_t>(number > 0 ? number : 0);
    }
    // The array changes owner here. It is freed below when no symbol was made or when the value
    // descriptor does not hold this very pointer; otherwise it belongs to the symbol.
    ZvxObj* sym = ObjCreateClassVar(f, channel, name.c_str(), an, type);
    if (!sym) {
        zvxFree(an);
        return 0;
    }
    ZvxValueDesc* vd = ObjGetValueDesc(sym);
    if (an && (!vd || vd->an != an))
        zvxFree(an);  // a record without a descriptor took none
    applyPosition(sym, pos1, pos2);
    applyObjectFlags(sym, objectFlags);
    attach(f, parent, sym, serial);
    return 0;
}

int zvxiDefineClassItem(ZvxFile* f)
{
    const int v = f->version;
    int32_t channel = 0, base = 0, typeNumber = 0, n = 0;
    int64_t id = 0;
    uint8_t objectFlags = 0;
    if (!rd32(f, channel) || !rd32(f, base))
        return failed();
    // Before version 120 the id is a signed 32-bit word and is sign-extended, so a stored -1
    // becomes an id with all 64 bits set.
    if (v >= 120) {
        if (!rd64(f, id))
            return failed();
    } else {
        int32_t id32 = 0;
        if (!rd32(f, id32))
            return failed();
        id = id32;
    }
    if (!rd32(f, typeNumber))
        return failed();
    if (v >= ZVX_V_DECLS && !rd8(f, objectFlags))
        return failed();
    if (!rd32(f, n))
        return failed();
    type_desc* type = nullptr;
    switch (checkType(f, typeNumber, __LINE__, &type)) {
    case TypeCheck::bad: return failed();
    case TypeCheck::negative:
        zvxReportError(21, "Missing type descriptor for class item FAN[%d].", base);
        return 1;
    case TypeCheck::ok: break;
    }
    if (n < 0)
        return corrupt(f);
    // The numbers start one above the base.
    if (!checkRun(f, int64_t{base} + 1, n, __LINE__, "an <= fp->numSigs"))
        return failed();
    std::vector<uint32_t> an;
    // A base of 9 with n 3 gives 10, 11 and 12. A negative base passes 0 as the first number,
    // which leaves n zeros.
    if (!consecutive(f, base >= 0 ? int64_t{base} + 1 : 0, n, n, an))
        return failed();
    markNumbers(f, an.data(), n);
    if (zvxiLoaderElab())
        return 0;
    ZvxObj* sym = ObjCreateClassItem(f, static_cast<uint64_t>(id), type, 0, 0);
    if (!sym)
        return 0;
    ObjSetValueSlots(sym, channel, n, an.empty() ? nullptr : an.data());
    fixupClassItemValueDesc(sym);
    applyObjectFlags(sym, objectFlags);
    return 0;
}

int zvxiDefineAccessObject(ZvxFile* f)
{
    int32_t channel = 0, first = 0, n = 0, typeNumber = 0, kind = 0, pos1 = 0, pos2 = 0;
    int64_t id = 0;
    uint8_t objectFlags = 0;
    if (!rd32(f, channel) || !rd32(f, first) || !rd64(f, id) || !rd32(f, n) || !rd32(f, typeNumber) ||
        !rd32(f, kind) || !rd8(f, objectFlags) || !readPosition(f, pos1, pos2))
        return failed();
    ZvxReaderHooks* hooks = zvxiReaderHooks();
    // The test comes after the operands are read, so with access debugging off, or with no hook to
    // ask, the token is passed over and the stream stays in step.
    if (!hooks->rdbAccessDebugEnabled || !hooks->rdbAccessDebugEnabled(f))
        return 0;
    type_desc* type = nullptr;
    switch (checkType(f, typeNumber, __LINE__, &type)) {
    case TypeCheck::bad: return failed();
    case TypeCheck::negative:
        zvxReportError(21, "Missing type descriptor for access object AN[%d].", first);
        return 1;
    case TypeCheck::ok: break;
    }
    ZvxSymbolSeams* seams = zvxSymbolSeams();
    // An id that is already known is skipped before its numbers are checked or marked.
    if (seams->rdbFindAccessObject && seams->rdbFindAccessObject(f, static_cast<uint64_t>(id)))
        return 0;
    if (n < 0)
        return corrupt(f);
    if (!checkRun(f, first, n, __LINE__, "an <= fp->numSigs"))
        return failed();
    int64_t leaves = 0;
    if (!leafCountOf(f, type, &leaves))
        return failed();
    std::vector<uint32_t> an;
    // The array has at least one entry, so an.data() points at a zero even when the type has no
    // leaves and n is 0.
    if (!consecutive(f, first, n, leaves > 0 ? leaves : 1, an))
        return failed();
    markNumbers(f, an.data(), n);
    // The name may point into this buffer, so the buffer is freed only at the end. The branches
    // below therefore set result instead of returning.
    dstr text;
    dstrInit(&text);
    const char* name =
        seams->rdbDoidToString ? seams->rdbDoidToString(f, static_cast<uint64_t>(id), &text) : nullptr;
    if (!name)
        name = "";
    int result = 0;
    // In callback mode the object is reported as unsupported, yet the result stays 0 and the scan
    // continues.
    if (zvxiLoaderElab()) {
        zvxReportError(ZVX_ERR_FILE, "Access object \"%s\" not supported.", name);
    } else if (!ObjIsValueKind(kind)) {
        result = corrupt(f);
    } else if (ZvxObj* sym = ObjCreateVariable(f, channel, name, an.data(), kind, type)) {
        applyPosition(sym, pos1, pos2);
        applyObjectFlags(sym, objectFlags);
        if (ZvxValueDesc* vd = ObjGetValueDesc(sym))
            vd->objectId = static_cast<uint64_t>(id);
        const uint64_t uid = static_cast<uint64_t>(id);
        // The index is the low 16 bits of the id with its top bit moved to bit 16. An id of
        // 0x8000000000000005 gives 0x10005.
        const int32_t typeIndex = static_cast<int32_t>((uid & 0xFFFF) | (((uid >> 63) & 1) << 16));
        // The registry keeps the symbol; one it refuses stays with the file.
        if (!hooks->rdbManageAccessObject || hooks->rdbManageAccessObject(f, uid, typeIndex, sym) != 0)
            keepOrphan(f, sym);
    }
    dstrFree(&text);
    return result;
}

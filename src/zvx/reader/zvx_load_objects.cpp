// Signal, alias, net, variable, event and driver definitions inside a region, and the
// resolution of aliases whose signal was not known when they were read.
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/dstr.h"
#include "types/type_desc.h"
#include "types/zvx_alloc.h"
#include "zvx/format/zvx_define_type.h"
#include "zvx/format/zvx_error.h"
#include "zvx/format/zvx_file_format.h"
#include "zvx/reader/zvx_construct.h"
#include "zvx/reader/zvx_load_internal.h"
#include "zvx/reader/zvx_path.h"
#include "zvx/reader/zvx_symbol.h"
#include "zvx/reader/zvx_value_desc.h"

using namespace zvxload;

namespace {

// A loose match: names, bounds and element types are not compared. The alias code uses it to find
// which level of a nested signal an alias covers. A null on either side is no match.
bool sameKindAndSize(const type_desc* a, const type_desc* b)
{
    return a && b && a->kind == b->kind && a->size == b->size;
}

// Kind of a Verilog variable by its innermost element type.
int verilogVarKind(const type_desc* type)
{
    // Falls back to the type itself when no innermost element is found; without a type the kind is
    // 30.
    const type_desc* inner = type ? td_innermost_element(type) : nullptr;
    if (!inner)
        inner = type;
    if (!inner)
        return 30;
    // Needs both low flag bits, a width of 32 and a right bound of 0. A 32-bit element with right
    // bound 1 stays kind 30.
    if ((inner->flags & 0x3) == 0x3 && inner->width == 32 && inner->right.i == 0)
        return 281;
    if (inner->kind == TD_REAL)
        return 282;
    return 30;
}

// Returns 0 so that the load goes on without the object. The caller has read the whole record by
// then, so the stream stands at the next token. The format must take exactly one string.
int dropMissingType(const char* format, const char* name)
{
    zvxReportError(21, format, name);
    return 0;
}

// The common tail of a made symbol: position, extra list, flags, parent, serial number.
void finish(ZvxFile* f, ZvxObj* parent, ZvxObj* sym, int32_t pos1, int32_t pos2,
            const std::vector<int32_t>& extra, uint8_t objectFlags, int32_t serial)
{
    // A creator that returned no symbol is accepted here, so callers need not test before the
    // call.
    if (!sym)
        return;
    applyPosition(sym, pos1, pos2);
    if (f->version >= 101)
        applyExtraList(sym, extra);
    applyObjectFlags(sym, objectFlags);
    attach(f, parent, sym, serial);
}

}  // namespace

// Reads one of two record layouts by version, checks the type and archive numbers, and builds an
// array with one number per slot of the type. In elaboration mode the object is only reported;
// otherwise the type decides between a SystemC signal, an assertion and a plain signal. An archive
// number of 0 marks a slot without data.
int zvxiDefineSignal(ZvxFile* f, ZvxObj* parent, int secondForm)
{
    const int v = f->version;
    int32_t channel = 1, first = 0, typeNumber = 0, serial = 0, pos1 = 0, pos2 = 0;
    int64_t count = 0;
    uint8_t mode = 0, objectFlags = 0;
    Text name;
    std::vector<uint32_t> an;
    bool explicitList = false;
    std::vector<int32_t> extra;
    if (v < ZVX_V_DECLS) {
        int32_t n = 0;
        if (!readChannelHeader(f, channel, first) || !rdText(f, name) || !rd32(f, n) ||
            !rd32(f, typeNumber) || !rd8(f, mode))
            return failed();
        if (v >= ZVX_V_TRUNCATE_WARN && !readPosition(f, pos1, pos2))
            return failed();
        if (n < 0)
            return corrupt(f);
        count = n;
    } else {
        int32_t value = 0;
        if (!rdText(f, name))
            return failed();
        if (v >= ZVX_V_WRITE_SEQ && !rd32(f, serial))
            return failed();
        if (!rd32(f, channel) || !rd32(f, typeNumber) || !rd8(f, mode) || !rd8(f, objectFlags) ||
            !readPosition(f, pos1, pos2) || !rd32(f, value))
            return failed();
        // The lowest int32 has no positive counterpart in 32 bits, so it is refused before the
        // sign is taken off.
        if (value == INT_MIN)
            return corrupt(f);
        // The sign selects the form: 8 means eight consecutive numbers from the one that follows,
        // -3 means three numbers listed one by one, and 0 means no number follows. The second form
        // is always followed by a first number.
        count = value < 0 ? -static_cast<int64_t>(value) : value;
        if (secondForm || value > 0) {
            if (!rd32(f, first))
                return failed();
        } else if (value < 0) {
            explicitList = true;
            // The list grows as numbers arrive, so a count larger than the data runs into the end
            // of the stream instead of reserving memory for all of it first.
            for (int64_t i = 0; i < count; ++i) {
                int32_t number = 0;
                if (!rd32(f, number))
                    return failed();
                if (!checkNumber(f, number, __LINE__, "an_array[i] <= fp->numSigs"))
                    return failed();
                an.push_back(static_cast<uint32_t>(number));
            }
        }
        if (v >= 101 && !readExtraList(f, extra))
            return failed();
    }
    type_desc* type = nullptr;
    // A bad type number fails the load, while a negative one drops just this signal. This is done
    // after the whole record is read, so the stream stays in step.
    switch (checkType(f, typeNumber, __LINE__, &type)) {
    case TypeCheck::bad: return failed();
    case TypeCheck::negative: return dropMissingType("Missing type descriptor for signal %s.", name.c_str());
    case TypeCheck::ok: break;
    }
    // Listed numbers were checked one by one as they were read; a run is checked here as a whole.
    if (!explicitList && !checkRun(f, first, count, __LINE__, "an <= fp->numSigs"))
        return failed();
    // Written through the descriptor pointer, so whatever else uses this descriptor sees TD_FLOAT
    // from here on.
    if (type->kind == TD_REAL)
        type->kind = TD_FLOAT;
    // Done before the slots are counted, so that the count is taken from the type as it is after
    // the change.
    if (count == 0)
        makeNullArray(type);
    int64_t leaves = 0;
    if (!leafCountOf(f, type, &leaves))
        return failed();
    // Both branches leave at least one entry per slot. Three listed numbers for a type with five
    // slots end in two zeros.
    if (explicitList) {
        if (!padTo(f, an, leaves))
            return failed();
    } else if (!consecutive(f, first, count, leaves, an)) {
        return failed();
    }
    markNumbers(f, an.data(), count);
    const bool systemC = isSystemCType(type);
    // The numbers are already marked as referenced at this point, but no symbol is made in this
    // mode.
    if (zvxiLoaderElab()) {
        reportObject(name.c_str(), an.data(), count, systemC ? 3001 : 1100, type, mode);
        return 0;
    }
    const uint32_t* cursor = an.empty() ? nullptr : an.data();
    ZvxObj* sym = nullptr;
    // The SystemC test takes precedence, so a SystemC type is not looked at as an assertion.
    const int assertKind = systemC ? 0 : assertionKind(type);
    if (systemC) {
        sym = ObjCreateSystemCSignal(f, channel, name.c_str(), mode, &cursor, nullptr, type, nullptr);
    } else if (assertKind) {
        sym = ObjCreateAssertion(f, channel, name.c_str(), &cursor, nullptr, type, nullptr);
        if (sym) {
            // The creator's kinds are replaced by the one found from the type, such as 1602, which
            // is left out of the text step below.
            sym->kind = sym->subKind = static_cast<int16_t>(assertKind);
            // The assertion text is the state table's entry 32 (endpoint types have none).
            if (assertKind != 1602 && type->kind == TD_ENUM && type->u.literals && type->high.i >= 32)
                if (char** text = ObjAssertText(sym)) {
                    // The symbol owns its text, so the old one is freed before the copy takes its
                    // place.
                    zvxFree(*text);
                    *text = zvxStrdup(type->u.literals[32]);
                }
        }
    } else {
        sym = ObjCreateSignal(f, channel, name.c_str(), mode, &cursor, nullptr, type, nullptr,
                              secondForm ? 1130 : 1100, 1);
        if (sym && secondForm)
            sym->subKind = 1131;
        // Only the first form is tested by name; the mark also reaches everything below the
        // symbol.
        if (sym && !secondForm && isThreadMonitorName(name.c_str()))
            markThreadMonitor(sym);
    }
    finish(f, parent, sym, pos1, pos2, extra, objectFlags, serial);
    return 0;
}

// An alias carries one archive number instead of a list, and its type tells how many slots follow
// from there. If a symbol is already registered under that number and its type fits, the alias is
// bound now; otherwise it is queued for zvxiResolveSignalAliases.
int zvxiDefineSignalAlias(ZvxFile* f, ZvxObj* parent, int token)
{
    const int v = f->version;
    int32_t channel = 1, number = 0, typeNumber = 0, serial = 0, pos1 = 0, pos2 = 0;
    uint8_t mode = 0, objectFlags = 0;
    Text name;
    std::vector<int32_t> extra;
    if (v < ZVX_V_DECLS) {
        if (!readChannelHeader(f, channel, number) || !rdText(f, name) || !rd32(f, typeNumber) ||
            !rd8(f, mode))
            return failed();
        if (v >= ZVX_V_TRUNCATE_WARN && !readPosition(f, pos1, pos2))
            return failed();
    } else {
        if (!rdText(f, name))
            return failed();
        if (v >= ZVX_V_WRITE_SEQ && !rd32(f, serial))
            return failed();
        if (!rd32(f, channel) || !rd32(f, typeNumber) || !rd8(f, mode) || !rd8(f, objectFlags) ||
            !readPosition(f, pos1, pos2) || !rd32(f, number))
            return failed();
        if (v >= 101 && !readExtraList(f, extra))
            return failed();
    }
    type_desc* type = nullptr;
    switch (checkType(f, typeNumber, __LINE__, &type)) {
    case TypeCheck::bad: return failed();
    case TypeCheck::negative:
        return dropMissingType("ZVX Error: Missing type descriptor for signal alias %s.", name.c_str());
    case TypeCheck::ok: break;
    }
    // Keeps the later index into the items table in range. Negative numbers pass, since the lookup
    // asks for a number above 0.
    if (number >= f->itemArraySize)
        return assertFail(f, __LINE__, "an < fp->item_array_size");
    // The number -255 means no archive data at all, and only in the newer layout. Such an alias
    // becomes a plain signal without numbers and is not queued.
    const bool none = v >= ZVX_V_DECLS && number == -255;
    int64_t leaves = 0;
    if (!leafCountOf(f, type, &leaves))
        return failed();
    if (!none && !checkRun(f, number, leaves, __LINE__, "an <= fp->numSigs"))
        return failed();
    ZvxObj* aliased = number > 0 && f->items ? static_cast<ZvxObj*>(f->items[number]) : nullptr;
    const bool systemC = isSystemCType(type);
    if (zvxiLoaderElab()) {
        std::vector<uint32_t> an;
        if (!consecutive(f, none ? 0 : number, leaves, leaves, an))
            return failed();
        reportObject(name.c_str(), an.data(), leaves, systemC ? 3001 : 1100, type, mode);
        return 0;
    }
    // The number may belong to a part of a larger signal, so the outermost value symbol is tried
    // first and the found symbol itself second. For a record whose first field is registered under
    // the number, an alias with the record's kind and size binds to the record. If neither fits,
    // the alias counts as unresolved.
    if (aliased) {
        ZvxObj* outer = aliased;
        while (outer->parent && ObjIsValueSymbol(outer->parent))
            outer = outer->parent;
        if (sameKindAndSize(ObjGetTypeDesc(outer), type))
            aliased = outer;
        else if (!sameKindAndSize(ObjGetTypeDesc(aliased), type))
            aliased = nullptr;
    }
    ZvxObj* sym = nullptr;
    if (none) {
        sym = ObjCreateSignal(f, channel, name.c_str(), mode, nullptr, nullptr, type, nullptr, 1100, 1);
    } else if (systemC) {
        sym = ObjCreateSystemCAlias(f, channel, name.c_str(), mode,
                                    static_cast<uint32_t>(number > 0 ? number : 0), aliased, type, token);
    } else {
        sym = ObjCreateAliasSignal(f, channel, name.c_str(), mode,
                                   static_cast<uint32_t>(number > 0 ? number : 0), aliased, type);
    }
    if (!sym)
        return 0;
    // For a queued alias, aliasSource holds the archive number for now and typeNumber the type to
    // match. The resolver reads both back and clears them.
    if (!aliased && !none) {
        if (auto* val = ObjAsValue(sym))
            val->aliasSource = number;
        sym->typeNumber = typeNumber;
        state().pendingAliases.push_back(sym);
    }
    finish(f, parent, sym, pos1, pos2, extra, objectFlags, serial);
    return 0;
}

// Second pass over the queued aliases, for a time when the signals they name have been defined.
// Returns how many were dropped, each with a message. One that binds keeps the address of its
// signal in aliasSource under the pending flag, which is what ObjGetScChannelOwner follows.
int zvxiResolveSignalAliases(ZvxFile* f)
{
    std::vector<ZvxObj*> pending;
    // Swapping empties the shared queue at once, so a second call does not handle the same symbols
    // again.
    pending.swap(state().pendingAliases);
    if (pending.empty())
        return 0;
    // Starts from an empty error text, so what is gathered from here on is about aliases only.
    zvxClearError();
    int dropped = 0;
    dstr path;
    dstrInit(&path);
    for (ZvxObj* sym : pending) {
        auto* val = ObjAsValue(sym);
        if (!val)
            continue;
        const int64_t number = val->aliasSource;
        const int32_t typeNumber = sym->typeNumber;
        // aliasSource still holds an archive number here, not an address. It is cleared together
        // with the flag before the path is built, so that nothing follows the number as a pointer.
        val->aliasSource = 0;
        sym->typeNumber = 0;
        sym->flags &= ~ZVX_OBJ_PENDING_ALIAS;
        dstrClear(&path);
        {
            // The path builder records its own complaints; the messages gathered so far stay.
            const std::string saved = zvxLastErrorText();
            const int code = zvxLastErrorCode();
            ObjPathToDString(sym, &path, 0);
            if (saved != zvxLastErrorText() || code != zvxLastErrorCode()) {
                // Reporting an empty text would itself leave an error behind, so that case clears
                // the state instead.
                if (saved.empty())
                    zvxClearError();
                else
                    zvxReportError(code, "%s", saved.c_str());
            }
        }
        const char* message = nullptr;
        if (number >= f->itemArraySize || typeNumber < 0 || typeNumber >= f->typeArraySize) {
            // Checked when the alias was read; kept so that nothing indexes past a table.
            message =
                "ZVX Warning: No declared signal found for signal alias \"%s\" (#%d). Ignoring signal.\n";
        } else if (std::memcmp(&f->types[typeNumber], zvxTdSharedEmpty(), sizeof(type_desc)) == 0) {
            // A type number can be inside the table and still have no definition: an entry that
            // equals the shared empty descriptor byte for byte counts as missing.
            message = "ZVX Error: Missing type descriptor for signal alias \"%s\" (#%d). Ignoring signal.\n";
        } else if (number > 0 && f->items && f->items[number]) {
            auto* signal = static_cast<ZvxObj*>(f->items[number]);
            type_desc* own = &f->types[typeNumber];
            if (!ObjGetTypeDesc(signal)) {
                message = "ZVX Error: Cannot resolve type of signal alias \"%s\" (#%d). Ignoring signal.\n";
            } else {
                // Climbs from the registered symbol through its value parents and takes the first
                // level that matches the alias in kind and size, so a field leads on to its record
                // when the alias covers the record.
                for (ZvxObj* s = signal; s && ObjIsValueSymbol(s); s = s->parent) {
                    if (!sameKindAndSize(ObjGetTypeDesc(s), own))
                        continue;
                    // From here on the field holds an address, and the flag set with it is what
                    // tells this apart from a number.
                    val->aliasSource = reinterpret_cast<intptr_t>(s);
                    sym->flags |= ZVX_OBJ_PENDING_ALIAS;
                    // The alias gives up its own value descriptor and shares the signal's, holding
                    // a reference of its own so that the two can be released independently.
                    ObjValueDescRelease(&val->valueDesc);
                    val->valueDesc = nullptr;
                    if (ZvxValueDesc* svd = ObjGetValueDesc(s)) {
                        ObjValueDescRetain(svd);
                        val->valueDesc = svd;
                    }
                    break;
                }
            }
        } else if (!ObjBindAlias(sym, number)) {
            // Reached when no symbol is registered under the number and ObjBindAlias could not
            // bind the alias by the number alone.
            message =
                "ZVX Warning: No declared signal found for signal alias \"%s\" (#%d). Ignoring signal.\n";
        }
        if (!message)
            continue;
        zvxAppendError(message, dstrValue(&path), static_cast<int>(number));
        // Taken out of its parent so that the tree no longer shows it; a symbol without a parent
        // has nothing to be taken out of.
        if (sym->parent)
            ObjDetachChild(sym);
        ++dropped;
    }
    dstrFree(&path);
    return dropped;
}

// Reads a net or, with object flag 0x10, a packed variable. The record's fields came in with
// different versions, so the reads below must keep their order and their version tests. The
// element list then has one of three forms. Sizes are checked against the file before symbols are
// made, because each bit of a net becomes one.
int zvxiDefineVerilogNet(ZvxFile* f, ZvxObj* parent)
{
    const int v = f->version;
    int32_t typeNumber = 0, serial = 0, pos1 = 0, pos2 = 0, n = 0, channel = 1;
    uint8_t mode = 0, objectFlags = 0;
    Text name;
    if (!rdText(f, name))
        return failed();
    if (v >= ZVX_V_WRITE_SEQ && !rd32(f, serial))
        return failed();
    if (!rd32(f, typeNumber))
        return failed();
    if (v >= ZVX_V_BLOCKS && !rd8(f, mode))
        return failed();
    if (v >= ZVX_V_DECLS && !rd8(f, objectFlags))
        return failed();
    if (v >= ZVX_V_TRUNCATE_WARN && !readPosition(f, pos1, pos2))
        return failed();
    if (!rd32(f, n))
        return failed();
    if (v >= ZVX_V_CHANNEL_FLAGS && !rd32(f, channel))
        return failed();
    type_desc* type = nullptr;
    // Unlike signals, a negative type number is not skipped here: it makes the stream corrupt, as
    // the element list depends on the type.
    if (checkType(f, typeNumber, __LINE__, &type) != TypeCheck::ok)
        return corrupt(f);
    // A union lists one element per bit of its width.
    int64_t count = td_is_union(type) ? static_cast<int64_t>(type->width) : n;
    if (count < 0)
        return corrupt(f);
    // In the newest element form this bit adds a type and a slot count in front of each archive
    // number.
    const bool packedVar = (objectFlags & 0x10) != 0;
    std::vector<uint32_t> elements;
    std::vector<type_desc*> elementTypes;
    std::vector<uint32_t> expanded;
    for (int64_t i = 0; i < count; ++i) {
        int32_t number = 0;
        if (v < ZVX_V_BLOCKS) {
            if (!rd32(f, number))
                return failed();
        } else if (v <= ZVX_V_PACKED_WORDS_LAST) {
            // Each element brings a channel along; the same variable takes them all, so the last
            // one read is used for the symbol.
            if (!readChannelHeader(f, channel, number))
                return failed();
        } else {
            if (packedVar) {
                int32_t elementType = 0, slots = 0;
                if (!rd32(f, elementType) || !rd32(f, slots))
                    return failed();
                type_desc* et = nullptr;
                if (checkType(f, elementType, __LINE__, &et) != TypeCheck::ok || slots < 0)
                    return corrupt(f);
                if (!rd32(f, number))
                    return failed();
                // The whole run is checked before the array grows by it.
                if (!checkRun(f, number, slots, __LINE__, "an <= fp->numSigs"))
                    return failed();
                if (!padTo(f, expanded, static_cast<int64_t>(expanded.size()) + slots))
                    return failed();
                const size_t base = expanded.size() - static_cast<size_t>(slots);
                // padTo has added zeros for this element, and they are filled from base on. An
                // element with 4 slots and number 20 adds 20, 21, 22 and 23 to expanded, while
                // elements gets just 20. With a number of 0 or below the zeros stay.
                for (int32_t k = 0; k < slots && number > 0; ++k)
                    expanded[base + static_cast<size_t>(k)] = static_cast<uint32_t>(number + k);
                elementTypes.push_back(et);
            } else if (!rd32(f, number)) {
                return failed();
            }
        }
        if (!checkNumber(f, number, __LINE__, "an <= fp->numSigs"))
            return failed();
        // Numbers of 0 or below mean not logged and are stored as 0, since the array is unsigned.
        elements.push_back(static_cast<uint32_t>(number > 0 ? number : 0));
    }
    std::vector<int32_t> extra;
    if (v >= ZVX_V_DECLS && !readExtraList(f, extra))
        return failed();
    const bool expandedForm = packedVar && v >= ZVX_V_CHANNEL_FLAGS;
    // From here on one list stands for what the file names: all slots of a packed variable, or one
    // number per element.
    const std::vector<uint32_t>& listed = expandedForm ? expanded : elements;
    markNumbers(f, listed.data(), static_cast<int64_t>(listed.size()));
    if (zvxiLoaderElab()) {
        reportObject(name.c_str(), listed.data(), static_cast<int64_t>(listed.size()), 25, type, mode);
        return 0;
    }
    int64_t leaves = 0;
    if (!leafCountOf(f, type, &leaves))
        return failed();
    // Looks one array level deep only, so an array of arrays of nets is not taken as a net here.
    const bool netType =
        type->kind == TD_NET || (type->kind == TD_ARRAY && type->u.elem && type->u.elem->kind == TD_NET);
    // Every bit becomes a symbol of its own, so the bits must be what the file holds: no
    // wider than a writer makes a net, and each listed here or numbered among the file's
    // archive numbers. A type a few bytes long must not make millions of symbols.
    const int64_t backed = std::max<int64_t>(static_cast<int64_t>(listed.size()), f->numSigs);
    if (netType && leaves > ZVX_NET_BITS_MAX) {
        return zvxiTocFail(f,
                           "ZVX Error: file %s data is corrupt.\nNet %s has %lld bits, above "
                           "the %lld a net can have",
                           f->path ? f->path : "", name.c_str(), static_cast<long long>(leaves),
                           static_cast<long long>(ZVX_NET_BITS_MAX));
    }
    // With 4 listed numbers and 100 in the file, a type of 64 bits passes and one of 200 is
    // refused. This also applies to packed variables, which have no separate bit limit.
    if (leaves > backed) {
        return zvxiTocFail(f,
                           "ZVX Error: file %s data is corrupt.\nNet %s has %lld bits, above "
                           "its %lld listed archive numbers and the file's %d",
                           f->path ? f->path : "", name.c_str(), static_cast<long long>(leaves),
                           static_cast<long long>(listed.size()), f->numSigs);
    }
    ZvxObj* sym = nullptr;
    // A packed variable stays a net only if its type is a net; with other types it becomes a
    // variable over the expanded numbers.
    if (!packedVar || netType) {
        if (!padTo(f, elements, leaves))
            return failed();
        std::vector<type_desc*> types;
        if (expandedForm) {
            types = elementTypes;
            // The type list gets at least one entry more than there are bits, with null in the
            // places the file gave no type for.
            if (static_cast<int64_t>(types.size()) < leaves + 1)
                types.resize(static_cast<size_t>(leaves) + 1, nullptr);
        }
        sym = ObjCreateVerilogNet(f, channel, name.c_str(), elements.data(),
                                  expandedForm ? types.data() : nullptr, type, mode, 1);
    } else {
        std::vector<uint32_t> an = expandedForm ? expanded : elements;
        // At least one entry is kept even for a type without slots, so the creator is handed an
        // array with a valid first number.
        if (!padTo(f, an, leaves > 0 ? leaves : 1))
            return failed();
        sym = ObjCreateVerilogVar(f, channel, name.c_str(), an.data(), verilogVarKind(type), type, mode);
    }
    if (sym && packedVar)
        sym->subKind = 271;
    finish(f, parent, sym, pos1, pos2, extra, objectFlags, serial);
    return 0;
}

// The record has no count of its own: the type's slot count says how many consecutive archive
// numbers belong to the variable. They are checked, marked and then either reported or made into a
// symbol whose kind follows from the element type.
int zvxiDefineVerilogVar(ZvxFile* f, ZvxObj* parent)
{
    const int v = f->version;
    int32_t channel = 1, first = 0, typeNumber = 0, serial = 0, pos1 = 0, pos2 = 0;
    uint8_t mode = 0, objectFlags = 0;
    Text name;
    if (!readChannelHeader(f, channel, first) || !rdText(f, name))
        return failed();
    if (v >= ZVX_V_WRITE_SEQ && !rd32(f, serial))
        return failed();
    if (!rd32(f, typeNumber))
        return failed();
    if (v >= ZVX_V_BLOCKS && !rd8(f, mode))
        return failed();
    if (v >= ZVX_V_DECLS && !rd8(f, objectFlags))
        return failed();
    if (v >= ZVX_V_TRUNCATE_WARN && !readPosition(f, pos1, pos2))
        return failed();
    type_desc* type = nullptr;
    if (checkType(f, typeNumber, __LINE__, &type) != TypeCheck::ok)
        return corrupt(f);
    int64_t slots = 0;
    if (!leafCountOf(f, type, &slots))
        return failed();
    if (!checkRun(f, first, slots, __LINE__, "an <= fp->numSigs"))
        return failed();
    if (slots == 0)
        makeNullArray(type);
    std::vector<uint32_t> an;
    // For a type without slots the array still gets one entry, a zero, while marking and reporting
    // use the true count of 0.
    if (!consecutive(f, first, slots, slots > 0 ? slots : 1, an))
        return failed();
    markNumbers(f, an.data(), slots);
    int kind = verilogVarKind(type);
    // Refines the general kind only: an array or string that is not packed itself but has packed
    // innermost elements becomes 38. Kinds 281 and 282 are left as they are.
    if (kind == 30 && (type->kind == TD_ARRAY || type->kind == TD_STRING) && !td_flag(type, TDF_PACKED)) {
        const type_desc* inner = td_innermost_element(type);
        if (inner && td_flag(inner, TDF_PACKED))
            kind = 38;
    }
    if (zvxiLoaderElab()) {
        reportObject(name.c_str(), an.data(), slots, kind, type, mode);
        return 0;
    }
    ZvxObj* sym = ObjCreateVerilogVar(f, channel, name.c_str(), an.data(), kind, type, mode);
    // Variables directly below a parent of one of these three kinds are flagged static; deeper
    // levels are not looked at.
    if (sym && parent && (parent->kind == 66 || parent->kind == 2124 || parent->kind == 2125))
        sym->flags |= ZVX_OBJ_STATIC;
    finish(f, parent, sym, pos1, pos2, {}, objectFlags, serial);
    return 0;
}

// An event has no type number in its record, so the type is supplied here. The record is read and
// checked in full before the early return, which keeps the stream in step in elaboration mode as
// well.
int zvxiDefineEvent(ZvxFile* f, ZvxObj* parent)
{
    const int v = f->version;
    int32_t channel = 1, first = 0, serial = 0, pos1 = 0, pos2 = 0;
    uint8_t objectFlags = 0;
    Text name;
    if (!readChannelHeader(f, channel, first) || !rdText(f, name))
        return failed();
    if (v >= ZVX_V_WRITE_SEQ && !rd32(f, serial))
        return failed();
    if (v >= ZVX_V_DECLS && !rd8(f, objectFlags))
        return failed();
    if (v >= ZVX_V_TRUNCATE_WARN && !readPosition(f, pos1, pos2))
        return failed();
    if (!checkNumber(f, first, __LINE__, "an <= fp->numSigs"))
        return failed();
    if (zvxiLoaderElab() || !f->types)
        return 0;
    // Entry 0 of the type table serves as the event type. It is rewritten with the same content
    // for each event, so the events of a file share one descriptor.
    type_desc* event = &f->types[0];
    std::memset(event, 0, sizeof *event);
    event->kind = TD_EVENT;
    event->size = 8;
    const uint32_t an = static_cast<uint32_t>(first > 0 ? first : 0);
    markNumber(f, first);
    ZvxObj* sym = ObjCreateNamedEvent(f, channel, name.c_str(), event, &an);
    finish(f, parent, sym, pos1, pos2, {}, objectFlags, serial);
    return 0;
}

// Takes both a count and a type from the file. The count says how many consecutive numbers are
// real, and the type how long the array has to be, the rest being zeros.
int zvxiDefineVariable(ZvxFile* f, ZvxObj* parent)
{
    const int v = f->version;
    int32_t channel = 1, first = 0, n = 0, typeNumber = 0, serial = 0, pos1 = 0, pos2 = 0;
    // Files older than ZVX_V_DECLS carry no kind, and their variables keep this one.
    int32_t kind = 1110;
    uint8_t objectFlags = 0;
    Text name;
    if (!readChannelHeader(f, channel, first) || !rdText(f, name))
        return failed();
    if (v >= ZVX_V_WRITE_SEQ && !rd32(f, serial))
        return failed();
    if (!rd32(f, n) || !rd32(f, typeNumber))
        return failed();
    if (v >= ZVX_V_DECLS && (!rd32(f, kind) || !rd8(f, objectFlags)))
        return failed();
    if (v >= ZVX_V_TRUNCATE_WARN && !readPosition(f, pos1, pos2))
        return failed();
    if (n < 0)
        return corrupt(f);
    type_desc* type = nullptr;
    switch (checkType(f, typeNumber, __LINE__, &type)) {
    case TypeCheck::bad: return failed();
    case TypeCheck::negative:
        return dropMissingType("Missing type descriptor for variable %s.", name.c_str());
    case TypeCheck::ok: break;
    }
    if (!checkRun(f, first, n, __LINE__, "an <= fp->numSigs"))
        return failed();
    // Has to come before the slots are counted, as with signals, so that the count sees the
    // changed type.
    if (n == 0)
        makeNullArray(type);
    int64_t leaves = 0;
    if (!leafCountOf(f, type, &leaves))
        return failed();
    std::vector<uint32_t> an;
    // With n 2 and a type of 4 slots, first number 50 gives 50, 51, 0, 0. A type without slots
    // still gets one entry.
    if (!consecutive(f, first, n, leaves > 0 ? leaves : 1, an))
        return failed();
    markNumbers(f, an.data(), n);
    if (zvxiLoaderElab()) {
        // Elaboration is told 1110 whatever kind the record holds, and the kind is not checked on
        // this path.
        reportObject(name.c_str(), an.data(), n, 1110, type, 0);
        return 0;
    }
    // A kind of no value symbol would put the record in the wrong list of its region.
    if (!ObjIsValueKind(kind))
        return corrupt(f);
    ZvxObj* sym = ObjCreateVariable(f, channel, name.c_str(), an.data(), kind, type);
    finish(f, parent, sym, pos1, pos2, {}, objectFlags, serial);
    return 0;
}

// Makes a driver record and a symbol for it, and enters the record in the file's declaration table
// under its number, which starts at 1.
int zvxiDefineDriver(ZvxFile* f, ZvxObj* parent)
{
    int32_t number = 0, typeNumber = 0, pos1 = 0, pos2 = 0, channel = 0, an = 0;
    Text name;
    if (!rd32(f, number) || !rdText(f, name) || !rd32(f, typeNumber) || !readPosition(f, pos1, pos2) ||
        !rd32(f, channel) || !rd32(f, an))
        return failed();
    // The number indexes decls further down, so it must be within the declared count and below the
    // capacity. The record is fully read by now, so an illegal number is reported and the load
    // goes on.
    if (number < 1 || number > f->declCount || number >= f->declCapacity || !f->decls) {
        zvxReportError(ZVX_ERR_FILE, "ZVX Error: Illegal Driver Declaration : %d", number);
        return 0;
    }
    type_desc* type = nullptr;
    if (checkType(f, typeNumber, __LINE__, &type) != TypeCheck::ok)
        return corrupt(f);
    if (an >= f->itemArraySize)
        return corrupt(f);
    int64_t leaves = 0;
    if (!leafCountOf(f, type, &leaves))
        return failed();
    std::vector<uint32_t> numbers;
    // A driver has a single archive number; slots beyond the first are filled with zeros.
    if (!consecutive(f, an, 1, leaves > 0 ? leaves : 1, numbers))
        return failed();
    ZvxObj* sym = nullptr;
    // Enumerations and scalars are made as plain signals; all other types go through the net
    // creator.
    if (type->kind == TD_ENUM || type->kind == TD_SCALAR) {
        const uint32_t* cursor = numbers.data();
        sym = ObjCreateSignal(f, channel, name.c_str(), 0, &cursor, nullptr, type, nullptr, 1100, 1);
    } else {
        sym = ObjCreateVerilogNet(f, channel, name.c_str(), numbers.data(), nullptr, type, 0, 1);
    }
    if (sym) {
        applyPosition(sym, pos1, pos2);
        // Only the link upwards is set. The symbol is not passed to attach, so this code does not
        // add it to the parent's children; it is reached through the driver record.
        sym->parent = parent;
    }
    FileData* d = fileData(f);
    auto* drv = static_cast<ZvxDriver*>(zvxAlloc(sizeof(ZvxDriver)));
    if (!d || !drv) {
        // Without a place to keep the record nothing would hold the symbol, so it is released here
        // and the driver is left out without failing the load.
        if (sym)
            ObjRelease(sym);
        zvxFree(drv);
        return 0;
    }
    drv->name = zvxStrdup(name.c_str());
    drv->number = number;
    drv->typeNumber = typeNumber;
    drv->type = type;
    drv->archiveNumber = an;
    drv->symbol = sym;
    // The per-file list holds the record from here on, separately from the table slot set below.
    d->drivers.push_back(drv);
    // A later declaration of the same number takes the slot; the earlier record stays with
    // the file until it is released.
    f->decls[number] = drv;
    return 0;
}

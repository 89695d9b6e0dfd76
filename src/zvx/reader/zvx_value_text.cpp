// Value text of logged values: the text of a value handle's current value with its special
// cases, lists for interconnect arrays and scalared packed values, array slices, and the
// expression error texts. The formatting itself is the value-text service's (valtostr).
#include "zvx/reader/zvx_value_text.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <tcl.h>

#include "types/type_desc.h"
#include "types/valtostr.h"
#include "zvx/reader/zvx_obj.h"
#include "zvx/reader/zvx_value_desc.h"

namespace {

// The last list text, kept until the next list is made.
Tcl_Obj* g_listText = nullptr;
// Set by the value-text option word: texts are cut near the display limit.
int g_limitOption = 0;

bool isShortCInteger(const type_desc* td)
{
    return td->kind == TD_INTEGER && td->size == 2 && td_is_c_type(td);
}

// A 2-byte C integer is read as an unsigned 16-bit number widened to 32 bits.
const char* formatOne(const type_desc* td, const void* value, uint32_t radix, uint32_t flags,
                      int* status)
{
    uint32_t widened = 0;
    type_desc wide;
    if (isShortCInteger(td)) {
        uint16_t v = 0;
        std::memcpy(&v, value, sizeof v);
        widened = v;
        value = &widened;
        wide = *td;
        wide.size = 4;
        td = &wide;
    }
    const uint32_t format = radix | flags;
    if (status) return valtostr_with_status(td, value, format, 0, status);
    return valtostr_default(td, value, format, 0);
}

bool isListType(const ZvxValueId* vid, const type_desc* td)
{
    return (vid->symbol && vid->symbol->subKind == 271) || td_flag(td, TDF_SCALARED);
}

// Leaf type at position `leaf` of the descriptor's leaf list (when it holds one).
const type_desc* leafType(const ZvxValueDesc* vd, int leaf)
{
    if (!vd || !vd->leafTypes || leaf < 0) return nullptr;
    for (int i = 0; vd->leafTypes[i]; ++i)
        if (i == leaf) return vd->leafTypes[i];
    return nullptr;
}

int leafCount(const type_desc* td)
{
    if (td->kind != TD_ARRAY || !td->u.elem) return 1;
    const int64_t n = td->high.i >= td->low.i ? int64_t{td->high.i} - td->low.i + 1 : 0;
    return static_cast<int>(n * leafCount(td->u.elem));
}

bool countsFromRight(const type_desc* td)
{
    return td_any_flag(td, TDF_PACKED | TDF_SV_PACKED | TDF_CONV_UNPACKED);
}

void appendList(Tcl_Obj* list, const ZvxValueDesc* vd, const unsigned char* value,
                const type_desc* td, int* leaf, uint32_t radix, uint32_t flags, size_t* used,
                int* status)
{
    if (td->kind != TD_ARRAY || !td->u.elem) {
        const type_desc* t = leafType(vd, *leaf);
        if (!t) t = td;
        Tcl_ListObjAppendElement(nullptr, list,
                                 Tcl_NewStringObj(formatOne(t, value, radix, flags, status), -1));
        *used += static_cast<size_t>(zvxTdValueSize(t));
        ++*leaf;
        return;
    }
    const int64_t count = td->high.i >= td->low.i ? int64_t{td->high.i} - td->low.i + 1 : 0;
    const int total = leafCount(td);
    for (int64_t i = 0; i < count; ++i) {
        const type_desc* elem = td->u.elem;
        if (elem->kind == TD_ARRAY) {
            Tcl_Obj* inner = Tcl_NewListObj(0, nullptr);
            // The inner walk adds the bytes used so far itself.
            appendList(inner, vd, value, elem, leaf, radix, flags, used, status);
            Tcl_ListObjAppendElement(nullptr, list, inner);
            continue;
        }
        // Leaf types of packed values count from the right end.
        const int position = countsFromRight(td) ? total - 1 - static_cast<int>(i)
                                                 : static_cast<int>(i);
        const type_desc* t = leafType(vd, *leaf - static_cast<int>(i) + position);
        if (!t) t = elem;
        Tcl_ListObjAppendElement(
            nullptr, list, Tcl_NewStringObj(formatOne(t, value + *used, radix, flags, status), -1));
        *used += static_cast<size_t>(zvxTdValueSize(t));
        ++*leaf;
    }
}

// True when a text stands for itself as an element of a Tcl list: not empty and none of
// the characters the list form would quote or escape (conservatively also '#' and
// anything outside printable ASCII).
// Its length, or 0 when it is not plain.
size_t plainElement(const char* text)
{
    if (!text || !*text) return 0;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    for (; *p; ++p) {
        const unsigned char c = *p;
        if (c <= ' ' || c >= 0x7f) return 0;
        switch (c) {
        case '{': case '}': case '[': case ']': case '$': case ';': case '\\': case '"': case '#':
            return 0;
        default:
            break;
        }
    }
    return static_cast<size_t>(p - reinterpret_cast<const unsigned char*>(text));
}

// The list text of a single value or of a one-level array of leaves, made without Tcl
// objects when every element text is plain: the elements joined by single spaces, which
// is exactly the list form. False (and nothing consumed) when the value needs the
// general list form. A dump prints one such text per change of every net bit.
std::string g_plainList;

bool plainListText(const ZvxValueDesc* vd, const unsigned char* value, const type_desc* td,
                   int leafIndex, uint32_t radix, uint32_t flags, size_t* used, int* status)
{
    if (td->kind != TD_ARRAY || !td->u.elem) {
        const type_desc* t = leafType(vd, leafIndex);
        if (!t) t = td;
        int st = status ? *status : 0;
        const char* text = formatOne(t, value, radix, flags, status ? &st : nullptr);
        const size_t n = plainElement(text);
        if (n == 0) return false;
        if (status) *status = st;
        g_plainList.assign(text, n);
        *used = static_cast<size_t>(zvxTdValueSize(t));
        return true;
    }
    if (td->u.elem->kind == TD_ARRAY) return false;
    const int64_t count = td->high.i >= td->low.i ? int64_t{td->high.i} - td->low.i + 1 : 0;
    if (count <= 0) return false;
    const int total = leafCount(td);
    std::string out;
    size_t at = 0;
    int st = status ? *status : 0;
    for (int64_t i = 0; i < count; ++i) {
        const int position = countsFromRight(td) ? total - 1 - static_cast<int>(i) : static_cast<int>(i);
        const type_desc* t = leafType(vd, leafIndex + position);
        if (!t) t = td->u.elem;
        const char* text = formatOne(t, value + at, radix, flags, status ? &st : nullptr);
        const size_t n = plainElement(text);
        if (n == 0) return false;
        if (i) out += ' ';
        out.append(text, n);
        at += static_cast<size_t>(zvxTdValueSize(t));
    }
    if (status) *status = st;
    g_plainList.swap(out);
    *used = at;
    return true;
}

}  // namespace

const char* zvxValueListText(ZvxValueId* vid, const void* value, const type_desc* type,
                             int leafIndex, uint32_t radix, uint32_t flags, size_t* consumed,
                             int* status)
{
    if (!value || !type) return nullptr;
    const ZvxValueDesc* plainVd = vid ? vid->valueDesc : nullptr;
    size_t plainUsed = 0;
    if (plainListText(plainVd, static_cast<const unsigned char*>(value), type, leafIndex, radix, flags,
                      &plainUsed, status)) {
        if (consumed) *consumed = plainUsed;
        return g_plainList.c_str();
    }
    Tcl_Obj* list = Tcl_NewListObj(0, nullptr);
    Tcl_IncrRefCount(list);
    size_t used = 0;
    int leaf = leafIndex;
    const ZvxValueDesc* vd = vid ? vid->valueDesc : nullptr;
    appendList(list, vd, static_cast<const unsigned char*>(value), type, &leaf, radix, flags, &used,
               status);
    if (consumed) *consumed = used;
    if (g_listText) Tcl_DecrRefCount(g_listText);
    g_listText = list;
    return Tcl_GetString(list);
}

static const char* valueText(ZvxValueId* vid, uint32_t radix, uint32_t flags, int* status)
{
    if (!vid || !vid->valueDesc) return nullptr;
    if (!vid->buffer) return "<null-value>";
    const type_desc* td = vid->valueDesc->td;
    if (!td) return "<no-events>";
    if (status && td->kind == TD_EVENT) return nullptr;
    if (isListType(vid, td))
        return zvxValueListText(vid, vid->buffer, td, 0, radix, flags, nullptr, status);
    return formatOne(td, vid->buffer, radix, flags, status);
}

const char* zvxiValueToString(ZvxValueId* vid, uint32_t radix, uint32_t flags)
{
    return valueText(vid, radix, flags, nullptr);
}

const char* zvxiValueToStringStatus(ZvxValueId* vid, uint32_t radix, uint32_t flags, int* status)
{
    int ignored = 0;
    return valueText(vid, radix, flags, status ? status : &ignored);
}

const char* zvxValueTextOfType(const type_desc* type, const void* value, uint32_t radix,
                               uint32_t flags)
{
    if (!type || !value) return nullptr;
    return formatOne(type, value, radix, flags, nullptr);
}

const char* zvxArraySliceText(ZvxObj* sym, const void* value, const type_desc* sliceType,
                              uint32_t radix, uint32_t flags)
{
    if (!sym || !value || !sliceType || sliceType->kind != TD_ARRAY || !sliceType->u.elem)
        return nullptr;
    const type_desc* arrayType = nullptr;
    if (sym->cls & ZVX_CLASSES_VALUE) {
        auto* v = static_cast<ZvxValueObj*>(sym);
        if (v->valueDesc) arrayType = v->valueDesc->td;
    }
    if (!arrayType || arrayType->kind != TD_ARRAY || !arrayType->u.elem) return nullptr;
    const int elemSize = zvxTdValueSize(arrayType->u.elem);
    if (elemSize <= 0) return nullptr;
    // Element positions count from the array's left bound in its own direction. A slice
    // that runs the array's way lies in place; one that runs against it is copied element
    // by element in reverse first (5 downto 2 of an ascending array: 5, 4, 3, 2).
    auto position = [&](int64_t index) {
        return arrayType->dir >= 0 ? index - arrayType->left.i : arrayType->left.i - index;
    };
    const int64_t count = int64_t{sliceType->high.i} - sliceType->low.i + 1;
    const int64_t arrayCount = int64_t{arrayType->high.i} - arrayType->low.i + 1;
    const int64_t first = position(sliceType->left.i);
    const int64_t last = position(sliceType->right.i);
    if (count <= 0 || first < 0 || last < 0 || first >= arrayCount || last >= arrayCount)
        return nullptr;
    const auto* base = static_cast<const unsigned char*>(value);
    if (first <= last)
        return formatOne(sliceType, base + first * elemSize, radix, flags, nullptr);
    std::vector<unsigned char> copy(static_cast<size_t>(count * elemSize));
    for (int64_t i = 0; i < count; ++i)
        std::memcpy(copy.data() + i * elemSize, base + (first - i) * elemSize,
                    static_cast<size_t>(elemSize));
    return formatOne(sliceType, copy.data(), radix, flags, nullptr);
}

const char* zvxEvalErrorText(char* buffer, int code)
{
    if (code == 14) std::strcpy(buffer, "EvalError");
    else std::sprintf(buffer, "Error-%d", code);
    return buffer;
}

int zvxValueTextLimit() { return g_limitOption ? 30025 : 2147483647; }

void zvxSetValueTextLimitOption(int on) { g_limitOption = on; }

const char* zvxValueToString(ZvxValueId* vid, int radix, int flags)
{
    uint32_t code = 0;
    switch (radix) {
    case 0: code = RADIX_NATURAL; break;
    case 2: code = RADIX_BINARY; break;
    case 3: code = RADIX_OCTAL; break;
    case 4: code = RADIX_DECIMAL; break;
    case 5: code = RADIX_HEX; break;
    case 6: code = RADIX_ASCII; break;
    case 7: code = RADIX_UNSIGNED; break;
    default: code = RADIX_DEFAULT; break;
    }
    return zvxiValueToString(vid, code, static_cast<uint32_t>(flags));
}

void zvxValueTextStateReset()
{
    if (g_listText) Tcl_DecrRefCount(g_listText);
    g_listText = nullptr;
    g_limitOption = 0;
}

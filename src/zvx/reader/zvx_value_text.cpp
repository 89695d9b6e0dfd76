// Value text of logged values: the text of a value handle's current value with its special
// cases, lists for interconnect arrays and scalared packed values, array slices, and the
// expression error texts. The formatting itself is the value-text service's (valtostr).
#include "zvx/reader/zvx_value_text.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <tcl.h>

#include "hdlvalue/vreg_text.h"
#include "types/hdl_value_ops.h"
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
const char* formatOne(const type_desc* td, const void* value, uint32_t radix, uint32_t flags, int* status)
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
    if (status)
        return valtostr_with_status(td, value, format, 0, status);
    return valtostr_default(td, value, format, 0);
}

bool isListType(const ZvxValueId* vid, const type_desc* td)
{
    return (vid->symbol && vid->symbol->subKind == 271) || td_flag(td, TDF_SCALARED);
}

// Leaf type at position `leaf` of the descriptor's leaf list (when it holds one).
const type_desc* leafType(const ZvxValueDesc* vd, int leaf)
{
    if (!vd || !vd->leafTypes || leaf < 0)
        return nullptr;
    for (int i = 0; vd->leafTypes[i]; ++i)
        if (i == leaf)
            return vd->leafTypes[i];
    return nullptr;
}

int leafCount(const type_desc* td)
{
    if (td->kind != TD_ARRAY || !td->u.elem)
        return 1;
    const int64_t n = td->high.i >= td->low.i ? int64_t{td->high.i} - td->low.i + 1 : 0;
    return static_cast<int>(n * leafCount(td->u.elem));
}

bool countsFromRight(const type_desc* td)
{
    return td_any_flag(td, TDF_PACKED | TDF_SV_PACKED | TDF_CONV_UNPACKED);
}

void appendList(Tcl_Obj* list, const ZvxValueDesc* vd, const unsigned char* value, const type_desc* td,
                int* leaf, uint32_t radix, uint32_t flags, size_t* used, int* status)
{
    if (td->kind != TD_ARRAY || !td->u.elem) {
        const type_desc* t = leafType(vd, *leaf);
        if (!t)
            t = td;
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
        const int position = countsFromRight(td) ? total - 1 - static_cast<int>(i) : static_cast<int>(i);
        const type_desc* t = leafType(vd, *leaf - static_cast<int>(i) + position);
        if (!t)
            t = elem;
        Tcl_ListObjAppendElement(nullptr, list,
                                 Tcl_NewStringObj(formatOne(t, value + *used, radix, flags, status), -1));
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
    if (!text || !*text)
        return 0;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    for (; *p; ++p) {
        const unsigned char c = *p;
        if (c <= ' ' || c >= 0x7f)
            return 0;
        switch (c) {
        case '{':
        case '}':
        case '[':
        case ']':
        case '$':
        case ';':
        case '\\':
        case '"':
        case '#': return 0;
        default: break;
        }
    }
    return static_cast<size_t>(p - reinterpret_cast<const unsigned char*>(text));
}

// The list text of a single value or of a one-level array of leaves, made without Tcl
// objects when every element text is plain: the elements joined by single spaces, which
// is exactly the list form. False (and nothing consumed) when the value needs the
// general list form. A dump prints one such text per change of every net bit.
std::string g_plainList;

bool plainListText(const ZvxValueDesc* vd, const unsigned char* value, const type_desc* td, int leafIndex,
                   uint32_t radix, uint32_t flags, size_t* used, int* status)
{
    if (td->kind != TD_ARRAY || !td->u.elem) {
        const type_desc* t = leafType(vd, leafIndex);
        if (!t)
            t = td;
        int st = status ? *status : 0;
        const char* text = formatOne(t, value, radix, flags, status ? &st : nullptr);
        const size_t n = plainElement(text);
        if (n == 0)
            return false;
        if (status)
            *status = st;
        g_plainList.assign(text, n);
        *used = static_cast<size_t>(zvxTdValueSize(t));
        return true;
    }
    if (td->u.elem->kind == TD_ARRAY)
        return false;
    const int64_t count = td->high.i >= td->low.i ? int64_t{td->high.i} - td->low.i + 1 : 0;
    if (count <= 0)
        return false;
    const int total = leafCount(td);
    std::string out;
    size_t at = 0;
    int st = status ? *status : 0;
    for (int64_t i = 0; i < count; ++i) {
        const int position = countsFromRight(td) ? total - 1 - static_cast<int>(i) : static_cast<int>(i);
        const type_desc* t = leafType(vd, leafIndex + position);
        if (!t)
            t = td->u.elem;
        const char* text = formatOne(t, value + at, radix, flags, status ? &st : nullptr);
        const size_t n = plainElement(text);
        if (n == 0)
            return false;
        if (i)
            out += ' ';
        out.append(text, n);
        at += static_cast<size_t>(zvxTdValueSize(t));
    }
    if (status)
        *status = st;
    g_plainList.swap(out);
    *used = at;
    return true;
}

}  // namespace

const char* zvxValueListText(ZvxValueId* vid, const void* value, const type_desc* type, int leafIndex,
                             uint32_t radix, uint32_t flags, size_t* consumed, int* status)
{
    if (!value || !type)
        return nullptr;
    const ZvxValueDesc* plainVd = vid ? vid->valueDesc : nullptr;
    size_t plainUsed = 0;
    if (plainListText(plainVd, static_cast<const unsigned char*>(value), type, leafIndex, radix, flags,
                      &plainUsed, status)) {
        if (consumed)
            *consumed = plainUsed;
        return g_plainList.c_str();
    }
    Tcl_Obj* list = Tcl_NewListObj(0, nullptr);
    Tcl_IncrRefCount(list);
    size_t used = 0;
    int leaf = leafIndex;
    const ZvxValueDesc* vd = vid ? vid->valueDesc : nullptr;
    appendList(list, vd, static_cast<const unsigned char*>(value), type, &leaf, radix, flags, &used, status);
    if (consumed)
        *consumed = used;
    if (g_listText)
        Tcl_DecrRefCount(g_listText);
    g_listText = list;
    return Tcl_GetString(list);
}

namespace {

// ---- Texts written straight from the value bytes ------------------------------------------
// The formatter's texts of nets, plain vectors, signed values of up to 64 bits and reals
// in the natural and binary radix are fixed mappings of the value's bytes. A dump asks for
// one such text per change of every signal, so these are written here without the
// formatter's state, type copies, intermediate buffers and length scans. Each form gives
// exactly the formatter's text; everything else (other radixes, option bits, signed values
// over 64 bits, time variables, compact layouts, texts at the text limit) keeps the
// formatter.

// Strength names of the 256 net bytes, taken from the arithmetic's routine while the
// operations table holds it (a stand-in that reports the missing service keeps the
// formatter, which reports it as before).
struct StrengthNames {
    const char* (*from)(uint8_t) = nullptr;  // the routine the table was made with
    char text[256][4];
    uint8_t length[256];
};
StrengthNames g_strengths;

bool strengthNamesReady()
{
    const auto fn = hdl_value_ops_get()->vl_strength_text;
    if (fn != vl_strength_text)
        return false;
    if (g_strengths.from == fn)
        return true;
    // Made aside: a routine that gives no usable name leaves the table as it was.
    StrengthNames made;
    for (int b = 0; b < 256; ++b) {
        const char* t = fn(static_cast<uint8_t>(b));
        const size_t n = t ? strnlen(t, 4) : 0;
        if (n == 0 || n > 3)
            return false;
        std::memset(made.text[b], 0, sizeof made.text[b]);
        std::memcpy(made.text[b], t, n);
        made.length[b] = static_cast<uint8_t>(n);
    }
    made.from = fn;
    g_strengths = made;
    return true;
}

// The eight binary digits of every byte, most significant first.
struct BinaryBytes {
    char text[256][8];
    constexpr BinaryBytes() : text{}
    {
        for (int v = 0; v < 256; ++v)
            for (int i = 0; i < 8; ++i)
                text[v][i] = (v >> (7 - i)) & 1 ? '1' : '0';
    }
};
constexpr BinaryBytes kBinaryBytes;

// The longest signed decimal of at most 64 bits: "-9223372036854775808".
constexpr uint32_t kSignedRoom = 20;

bool isTimeVariable(const type_desc* td)
{
    return td_flag(td, TDF_INT_LIKE) && td->left.i == 63 && td->right.i == 0;
}

ZvxDirectText directForm(ZvxValueId* vid, uint32_t radix, uint32_t flags)
{
    ZvxDirectText d;
    if (flags != 0 || (radix != RADIX_NATURAL && radix != RADIX_BINARY))
        return d;
    if (!vid || !vid->valueDesc || !vid->buffer)
        return d;
    const type_desc* td = vid->valueDesc->td;
    if (!td)
        return d;
    if (isListType(vid, td)) {
        // A single value's list text is its own text, which is plain for every form here.
        if (td->kind == TD_ARRAY && td->u.elem)
            return d;
        if (const type_desc* leaf = leafType(vid->valueDesc, 0))
            td = leaf;
    }
    const int limit = valtostr_get_text_limit();
    const auto underLimit = [limit](uint32_t n) { return limit <= 0 || int64_t{n} < limit; };
    const bool natural = radix == RADIX_NATURAL;
    switch (td->kind) {
    case TD_NET:
    case TD_CELL_NET: {
        if (td_flag(td, TDF_NET_DECLARED))
            return d;
        const uint32_t n = td->width ? td->width : 1;
        if (natural && n == 1) {
            if (!strengthNamesReady())
                return d;
            d.kind = ZVX_DIRECT_STRENGTH;
        } else if (natural && isTimeVariable(td)) {
            return d;
        } else if (natural && td_flag(td, TDF_SIGNED)) {
            if (n > 64 || !underLimit(kSignedRoom))
                return d;
            d.kind = ZVX_DIRECT_SIGNED_NET;
        } else {
            if (!underLimit(n))
                return d;
            d.kind = ZVX_DIRECT_NET_DIGITS;
        }
        d.width = n;
        break;
    }
    case TD_REG:
    case TD_BIT: {
        const uint32_t n = td->width;
        if (n == 0 || (natural && isTimeVariable(td)))
            return d;
        // Compact layouts and the one-word bit form keep the arithmetic's reading.
        if (td->kind == TD_BIT && (td->size < 4 || (td->sub_flags & 0x10)))
            return d;
        if (td->kind == TD_REG && td->size < 8)
            return d;
        if (natural && td_flag(td, TDF_SIGNED)) {
            if (n > 64 || !underLimit(kSignedRoom))
                return d;
            d.kind = td_is_two_state(td) ? ZVX_DIRECT_SIGNED2 : ZVX_DIRECT_SIGNED4;
        } else {
            if (!underLimit(n))
                return d;
            d.kind = td_is_two_state(td) ? ZVX_DIRECT_VECTOR2 : ZVX_DIRECT_VECTOR4;
        }
        d.width = n;
        break;
    }
    case TD_REAL:
        if (td->size == 8 && td_any_flag(td, TDF_WREAL))
            return d;  // X and Z patterns
        [[fallthrough]];
    case TD_FLOAT:
    case TD_NATURE: d.kind = td->size == 4 ? ZVX_DIRECT_FLOAT : ZVX_DIRECT_DOUBLE; break;
    default: return d;
    }
    d.bytes = static_cast<const unsigned char*>(vid->buffer);
    return d;
}

// One character per net byte: its two value bits as 0, 1, z or x, eight bytes at a time.
void netDigits(const unsigned char* bytes, uint32_t n, char* out)
{
    constexpr uint64_t kOnes = 0x0101010101010101ull;
    uint32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t x;
        std::memcpy(&x, bytes + i, 8);
        const uint64_t value = x & kOnes;
        const uint64_t unknown = ((x >> 1) & kOnes) * 0xFF;
        const uint64_t known = kOnes * '0' + value;         // '0' or '1'
        const uint64_t other = kOnes * 'z' - (value << 1);  // 'z' or 'x'
        const uint64_t text = (known & ~unknown) | (other & unknown);
        std::memcpy(out + i, &text, 8);
    }
    for (; i < n; ++i)
        out[i] = "01zx"[bytes[i] & 3];
}

// Binary digits of a vector (words, or value and unknown word pairs), most significant first.
void vectorDigits(const unsigned char* bytes, uint32_t n, bool twoState, char* out)
{
    const uint32_t words = (n + 31) / 32;
    for (uint32_t w = 0; w < words; ++w) {
        uint32_t a = 0;
        uint32_t b = 0;
        std::memcpy(&a, bytes + (twoState ? 4 * size_t{w} : 8 * size_t{w}), 4);
        if (!twoState)
            std::memcpy(&b, bytes + 8 * size_t{w} + 4, 4);
        const uint32_t count = n - 32 * w >= 32 ? 32 : n - 32 * w;
        char* low = out + (n - 32 * w);  // one past the word's least significant digit
        if (count == 32 && b == 0) {
            for (int k = 0; k < 4; ++k)
                std::memcpy(low - 8 * (k + 1), kBinaryBytes.text[(a >> (8 * k)) & 0xFF], 8);
            continue;
        }
        for (uint32_t k = 0; k < count; ++k)
            low[-1 - static_cast<int>(k)] = "01zx"[((a >> k) & 1) + 2 * ((b >> k) & 1)];
    }
}

// The signed decimal of n (1 to 64) bits with their unknown bits, as the arithmetic
// writes it: one letter when any bit is unknown (x all x, X some x, z all z, else Z).
size_t signedDecimal(uint64_t a, uint64_t b, uint32_t n, char* out)
{
    const uint64_t mask = n == 64 ? ~uint64_t{0} : (uint64_t{1} << n) - 1;
    a &= mask;
    b &= mask;
    if (b) {
        out[0] = (a & b) == mask ? 'x' : (a & b) ? 'X' : (~a & b & mask) == mask ? 'z' : 'Z';
        return 1;
    }
    char* p = out;
    uint64_t magnitude = a;
    if ((a >> (n - 1)) & 1) {
        *p++ = '-';
        magnitude = (~a + 1) & mask;
    }
    return static_cast<size_t>(std::to_chars(p, out + kSignedRoom, magnitude).ptr - out);
}

// The two planes of a vector of at most 64 bits.
void lowPlanes(const unsigned char* bytes, uint32_t n, bool twoState, uint64_t* a, uint64_t* b)
{
    uint32_t w[4] = {0, 0, 0, 0};
    const uint32_t words = (n + 31) / 32;
    std::memcpy(w, bytes, 4 * size_t{words} * (twoState ? 1 : 2));
    if (twoState) {
        *a = w[0] | (uint64_t{w[1]} << 32);
        *b = 0;
    } else {
        *a = w[0] | (uint64_t{w[2]} << 32);
        *b = w[1] | (uint64_t{w[3]} << 32);
    }
}

// The two planes of a net of at most 64 bits (its first byte the most significant).
void netPlanes(const unsigned char* bytes, uint32_t n, uint64_t* a, uint64_t* b)
{
    *a = 0;
    *b = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const unsigned char byte = bytes[n - 1 - i];
        *a |= uint64_t{byte & 1u} << i;
        *b |= uint64_t{(byte >> 1) & 1u} << i;
    }
}

// The last direct text zvxValueToString gave.
std::vector<char> g_directText;

}  // namespace

ZvxDirectText zvxDirectTextOf(ZvxValueId* vid, int radix, int flags)
{
    const uint32_t code = radix == 0 ? RADIX_NATURAL : radix == 2 ? RADIX_BINARY : RADIX_DEFAULT;
    return directForm(vid, code, static_cast<uint32_t>(flags));
}

size_t zvxDirectTextRoom(const ZvxDirectText& form)
{
    switch (form.kind) {
    case ZVX_DIRECT_STRENGTH: return 4;
    case ZVX_DIRECT_NET_DIGITS:
    case ZVX_DIRECT_VECTOR4:
    case ZVX_DIRECT_VECTOR2: return form.width;
    case ZVX_DIRECT_DOUBLE:
    case ZVX_DIRECT_FLOAT: return 32;
    case ZVX_DIRECT_SIGNED_NET:
    case ZVX_DIRECT_SIGNED4:
    case ZVX_DIRECT_SIGNED2: return kSignedRoom;
    default: return 0;
    }
}

size_t zvxDirectTextWrite(const ZvxDirectText& form, char* out)
{
    switch (form.kind) {
    case ZVX_DIRECT_STRENGTH: {
        const unsigned char b = form.bytes[0];
        std::memcpy(out, g_strengths.text[b], 4);
        return g_strengths.length[b];
    }
    case ZVX_DIRECT_NET_DIGITS: netDigits(form.bytes, form.width, out); return form.width;
    case ZVX_DIRECT_VECTOR4:
    case ZVX_DIRECT_VECTOR2:
        vectorDigits(form.bytes, form.width, form.kind == ZVX_DIRECT_VECTOR2, out);
        return form.width;
    case ZVX_DIRECT_DOUBLE: {
        double x;
        std::memcpy(&x, form.bytes, 8);
        return valtostr_real_text(x, out);
    }
    case ZVX_DIRECT_FLOAT: {
        float f;
        std::memcpy(&f, form.bytes, 4);
        return valtostr_real_text(f, out);
    }
    case ZVX_DIRECT_SIGNED_NET:
    case ZVX_DIRECT_SIGNED4:
    case ZVX_DIRECT_SIGNED2: {
        uint64_t a = 0;
        uint64_t b = 0;
        if (form.kind == ZVX_DIRECT_SIGNED_NET)
            netPlanes(form.bytes, form.width, &a, &b);
        else
            lowPlanes(form.bytes, form.width, form.kind == ZVX_DIRECT_SIGNED2, &a, &b);
        return signedDecimal(a, b, form.width, out);
    }
    default: return 0;
    }
}

static const char* valueText(ZvxValueId* vid, uint32_t radix, uint32_t flags, int* status)
{
    if (!vid || !vid->valueDesc)
        return nullptr;
    if (!vid->buffer)
        return "<null-value>";
    const type_desc* td = vid->valueDesc->td;
    if (!td)
        return "<no-events>";
    if (status && td->kind == TD_EVENT)
        return nullptr;
    const ZvxDirectText direct = directForm(vid, radix, flags);
    if (direct.kind != ZVX_DIRECT_NONE) {
        const size_t room = zvxDirectTextRoom(direct) + 1;
        if (g_directText.size() < room)
            g_directText.resize(room);
        g_directText[zvxDirectTextWrite(direct, g_directText.data())] = '\0';
        return g_directText.data();
    }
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

const char* zvxValueTextOfType(const type_desc* type, const void* value, uint32_t radix, uint32_t flags)
{
    if (!type || !value)
        return nullptr;
    return formatOne(type, value, radix, flags, nullptr);
}

const char* zvxArraySliceText(ZvxObj* sym, const void* value, const type_desc* sliceType, uint32_t radix,
                              uint32_t flags)
{
    if (!sym || !value || !sliceType || sliceType->kind != TD_ARRAY || !sliceType->u.elem)
        return nullptr;
    const type_desc* arrayType = nullptr;
    if (sym->cls & ZVX_CLASSES_VALUE) {
        auto* v = static_cast<ZvxValueObj*>(sym);
        if (v->valueDesc)
            arrayType = v->valueDesc->td;
    }
    if (!arrayType || arrayType->kind != TD_ARRAY || !arrayType->u.elem)
        return nullptr;
    const int elemSize = zvxTdValueSize(arrayType->u.elem);
    if (elemSize <= 0)
        return nullptr;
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
        std::memcpy(copy.data() + i * elemSize, base + (first - i) * elemSize, static_cast<size_t>(elemSize));
    return formatOne(sliceType, copy.data(), radix, flags, nullptr);
}

const char* zvxEvalErrorText(char* buffer, int code)
{
    if (code == 14)
        std::strcpy(buffer, "EvalError");
    else
        std::sprintf(buffer, "Error-%d", code);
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
    if (g_listText)
        Tcl_DecrRefCount(g_listText);
    g_listText = nullptr;
    g_limitOption = 0;
}

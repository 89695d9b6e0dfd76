// Whole-value and change-driven logging by type: the array and record rules, vectors per
// 32-bit slice, the reserved enumerations, nets.
#include "zvx/writer/zvx_logvalue.h"

#include <cstring>
#include <string_view>
#include <vector>

#include "base/strformat.h"
#include "hdlvalue/svstring.h"
#include "msg/msg_format.h"
#include "types/valtostr.h"

// Turns a value in memory, described by its type_desc, into records on a ZvxWrtChannel, numbered
// upward from a starting archive number. zvxiLogValue writes the whole value, while zvxiLogEvent
// and zvxiLogEventPembryMem compare vectors, arrays and records with a previous image and update
// it as they write. effectiveKind picks the rule, and arrays and records recurse through itemFull
// or itemChange down to vectors, scalars, nets and strings. The global here is shared state:
// zvxiLogEvent sets it from its skip argument, and while it is zero, unchanged parts are written
// too.
int g_zvxiSkipUnchanged = 1;

namespace {

// effectiveKind turns this kind into TD_REG, so such a value takes the four-state vector path.
constexpr int16_t kRegAlias = 290;
// zvxiIsSmallVector looks through this kind and answers for the element type.
constexpr int16_t kPackedOf = 47;

// These four texts are compared byte for byte with an enumeration's last literal. Changing one
// would make its enumeration log as an ordinary one, with one archive number instead of two or
// three.
const char* const kCoverage1 = "Reserved for Functional Coverage, don't use it";
const char* const kCoverage2 = "Reserved for SVA Functional Coverage, don't use it";
const char* const kAssertDir = "Reserved for Assertion directives, don't use it";
const char* const kReplicator = "Reserved for For-Replicators, don't use it";

bool isSvPacked(const type_desc* td) { return td_any_flag(td, TDF_PACKED | TDF_SV_PACKED); }

// The kind a value is logged as: SV packed aggregates count as vectors.
int effectiveKind(const type_desc* td)
{
    int k = td->kind;
    if (k == kRegAlias)
        return TD_REG;
    // Packed aggregates leave their member structure behind here: a four-state packed record 40
    // bits wide becomes TD_REG and is written as two slices at an and an + 1, not member by
    // member. Unpacked ones keep their kind and are walked by the array and record rules.
    if ((k == TD_ARRAY || k == TD_VL_SPARSE_ARRAY || k == TD_RECORD || k == TD_TR_ATTR ||
         k == TD_TR_ATTR_PRV || k == TD_VL_ENUM) &&
        isSvPacked(td))
        return td_is_two_state(td) ? TD_BIT : TD_REG;
    return k;
}

bool isCType(const type_desc* td) { return td && td_is_c_type(td); }

// Rounds up, so a width of 32 gives 1 and 33 gives 2. The sum is formed in 64 bits because adding
// 31 to a width near the 32-bit limit would wrap.
uint32_t slicesOf(const type_desc* td) { return static_cast<uint32_t>((uint64_t{td->width} + 31) / 32); }

// The literal at the type's high bound, which identifies the reserved enumerations. Other kinds, a
// missing literal table or a negative bound give null, which isLiteral takes as no match.
const char* lastLiteral(const type_desc* td)
{
    if (td->kind != TD_ENUM || !td->u.literals || td->high.i < 0)
        return nullptr;
    return td->u.literals[td->high.i];
}

bool isLiteral(const char* lit, const char* text) { return lit && std::strcmp(lit, text) == 0; }

// Scalar element bytes as a record of the format their size takes; 2-byte C integers
// are sign-extended, other 2- and 3-byte values zero-extended into a word.
void scalarBySize(ZvxWrtChannel* ch, int32_t an, const unsigned char* p, const type_desc* elem,
                  const type_desc* container, int full)
{
    const int32_t size = elem->size;
    const int fmt = zvxiFormatBySize(size);
    if (size == 2 || size == 3) {
        uint32_t w = 0;
        // Only C containers get the sign: bytes holding -2 become 0xFFFFFFFE here, but 0x0000FFFE
        // through the plain copy below on a little-endian host. With a null container isCType is
        // false, so vector images are never sign-extended.
        if (size == 2 && (elem->kind == TD_INTEGER || elem->kind == TD_SCALAR) && isCType(container)) {
            int16_t h;
            std::memcpy(&h, p, 2);
            w = static_cast<uint32_t>(static_cast<int32_t>(h));
        } else {
            std::memcpy(&w, p, static_cast<size_t>(size));
        }
        log_item_value(ch, an, fmt, &w, nullptr, full);
        return;
    }
    if (size > 8) {
        // Wider than a record: the first eight bytes.
        log_item_value(ch, an, 3, p, nullptr, full);
        return;
    }
    // Sizes 5 to 7 are widened through a zeroed 8-byte local, so that a format 3 record does not
    // take in the bytes that follow the value in memory.
    if (size > 4 && size < 8) {
        uint64_t d = 0;
        std::memcpy(&d, p, static_cast<size_t>(size));
        log_item_value(ch, an, 3, &d, nullptr, full);
        return;
    }
    log_item_value(ch, an, fmt, p, nullptr, full);
}

// A vector image (no pair) as full records: one record when small, else per slice.
void vectorFull(ZvxWrtChannel* ch, int32_t an, const unsigned char* data, const type_desc* td, int kind,
                bool small, int full)
{
    if (small) {
        scalarBySize(ch, an, data, td, nullptr, full);
        return;
    }
    // Two-state slices lie 4 bytes apart and four-state ones 8 bytes apart, as two words that go
    // into one record. A 70-bit value has three slices and uses an to an + 2 in either case.
    const uint32_t n = slicesOf(td);
    for (uint32_t i = 0; i < n; ++i) {
        if (kind == TD_BIT)
            log_item_value(ch, an + static_cast<int32_t>(i), 2, data + 4 * i, nullptr, full);
        else
            log_item_value(ch, an + static_cast<int32_t>(i), 4, data + 8 * i, data + 8 * i + 4, full);
    }
}

// Tells whether archive numbers run against memory order. The element kind passed in is the
// effective one, so a packed element counts as a vector; an unpacked nested array takes part only
// if the outer array is an SV aggregate. Full and change-driven logging both ask here, which keeps
// an element on the same number in both.
bool reversed(const type_desc* arr, int elemKind)
{
    const bool orderKind =
        zvxiIsScalarKind(elemKind) || elemKind == TD_STRING || elemKind == TD_EVENT || elemKind == TD_REG ||
        elemKind == TD_BIT ||
        ((elemKind == TD_ARRAY || elemKind == TD_VL_SPARSE_ARRAY) && td_flag(arr, TDF_SV_AGGREGATE));
    return orderKind && arr->dir == -1 && (arr->sub_flags & 0x10);
}

// Bounds 0 to 7 give 8. The arithmetic is 64-bit, so wide bounds do not overflow, and the result
// can be zero or negative when high lies below low; callers test for n <= 0 before looping.
int64_t elementCount(const type_desc* arr)
{
    if (arr->size == 0)
        return 0;
    return int64_t{arr->high.i} - arr->low.i + 1;
}

// Members rejected here are skipped before the running archive number advances, so they use up no
// number. The full and the change-driven record walk share this test, and a difference between
// them would shift the members that follow.
bool memberPassedOver(const td_member& m)
{
    return !m.type || m.type->kind == TD_FILE || !m.name || m.name[0] == '#' || m.name[0] == '<' ||
           (m.flags & (TD_MEMBER_HIDDEN | TD_MEMBER_HIDDEN2));
}

// Declared ahead because itemFull calls both and they call it back for nested types. The result is
// the count of archive numbers the value occupies, not the count of records written.
int64_t arrayFull(ZvxWrtChannel* ch, int32_t an, const unsigned char* data, const type_desc* arr);
int64_t recordFull(ZvxWrtChannel* ch, int32_t an, const unsigned char* data, const type_desc* rec);

// The text of a string value: an SV string handle, or a C string, whose value starts with
// the text pointer and its 32-bit length (the dynamic buffer record that holds it).
std::string_view stringText(const unsigned char* p, int kind)
{
    if (kind == TD_C_STRING) {
        const char* text = nullptr;
        int32_t n = 0;
        // The bytes are copied out instead of read through a cast pointer, so p needs no
        // particular alignment. The returned view borrows the text and is valid only as long as
        // the string's own storage.
        std::memcpy(&text, p, sizeof text);
        std::memcpy(&n, p + sizeof text, sizeof n);
        if (!text || n <= 0)
            return {};
        return {text, static_cast<size_t>(n)};
    }
    SvString s = nullptr;
    std::memcpy(&s, p, sizeof s);
    const int32_t n = svstring_length(&s);
    // An empty string returns before its characters are asked for, and stringWhole then still
    // writes a payload, of length 0.
    if (n <= 0)
        return {};
    return {svstring_chars(s), static_cast<size_t>(n)};
}

// A string member: one kind-1 payload at offset 0 with the whole text.
void stringWhole(ZvxWrtChannel* ch, int32_t an, const unsigned char* p, int kind, int full)
{
    const std::string_view text = stringText(p, kind);
    zvxiLogByteRange(ch, an, ZVX_PAY_STRING, 0, static_cast<int32_t>(text.size()), text.data(), full, 1);
}

// One element or member image by kind (full records); false for a kind with no rule.
bool itemFull(ZvxWrtChannel* ch, int32_t an, const unsigned char* p, const type_desc* t,
              const type_desc* container, int full)
{
    // The container matters beside the item's own type: it decides on sign extension, on the
    // format of a pointer and on whether a string is allowed. The result says only whether a rule
    // exists, not whether something was written.
    const int kind = effectiveKind(t);
    switch (kind) {
    case TD_ARRAY:
    case TD_VL_SPARSE_ARRAY: arrayFull(ch, an, p, t); return true;
    case TD_RECORD:
    case TD_TR_ATTR:
    case TD_TR_ATTR_PRV: recordFull(ch, an, p, t); return true;
    case TD_ACCESS:
        if (isCType(container))
            scalarBySize(ch, an, p, t, container, full);
        else
            log_item_value(ch, an, 3, p, nullptr, full);
        return true;
    case TD_REG:
    case TD_BIT:
    case TD_VL_ENUM:
        vectorFull(ch, an, p, t, kind == TD_VL_ENUM ? TD_REG : kind, zvxiIsSmallVector(t), full);
        return true;
    case TD_NET:
    case TD_CELL_NET: zvxiLogNetValue(ch, an, *p, full); return true;
    // References write nothing but count as handled, so an array loop goes on and no error is
    // reported.
    case TD_REF:
    case TD_IREF: return true;
    case TD_STRING:
    case TD_C_STRING:
        // Record members only: arrays pass their SV string elements over before they get
        // here and have no rule for C-string elements.
        if (container && container->kind != TD_RECORD && container->kind != TD_TR_ATTR &&
            container->kind != TD_TR_ATTR_PRV)
            return false;
        stringWhole(ch, an, p, kind, full);
        return true;
    default:
        if (zvxiIsScalarKind(kind) || kind == TD_CHANDLE || kind == TD_TR_ENUM || kind == TD_TR_STATE) {
            scalarBySize(ch, an, p, t, container, full);
            return true;
        }
        return false;
    }
}

int64_t arrayFull(ZvxWrtChannel* ch, int32_t an, const unsigned char* data, const type_desc* arr)
{
    const type_desc* elem = arr->u.elem;
    const int64_t n = elementCount(arr);
    // Without data nothing is written, but the archive numbers are still counted, so that the
    // caller can number what comes next.
    if (!elem || n <= 0 || !data)
        return elem ? n * td_leaf_count(elem) : 0;
    const int64_t leaf = td_leaf_count(elem);
    const int ek = effectiveKind(elem);
    const bool rev = reversed(arr, ek);
    const int64_t esize = elem->size;
    if (ek == TD_STRING || ek == TD_EVENT) {
        // Their images hold handles of the simulator; nothing of them can be logged here.
        return n * leaf;
    }
    for (int64_t j = 0; j < n; ++j) {
        // Only the number is turned round; the bytes are still read at index j. With an = 100,
        // four elements and two numbers each, element 1 goes to 102 in normal order and to 104
        // when reversed, since its place is then 2.
        const int64_t place = rev ? n - 1 - j : j;
        const auto a = static_cast<int32_t>(an + place * leaf);
        if (!itemFull(ch, a, data + j * esize, elem, arr, ZVX_FULL)) {
            msg_fprintf(MSG_F_ERROR, stderr,
                        "Illegal array element type in log_value_array: %d (ch=%d) (an=%d)\n", elem->kind,
                        static_cast<int>(ch->number), an);
            // The elements share one type, so the ones after it would fail in the same way;
            // stopping gives one message instead of n. The return value still covers the whole
            // array.
            break;
        }
    }
    return n * leaf;
}

int64_t recordFull(ZvxWrtChannel* ch, int32_t an, const unsigned char* data, const type_desc* rec)
{
    const uint32_t count = td_member_count(rec);
    const td_member* m = rec->u.members;
    if (!m || !data)
        return td_leaf_count(rec);
    // Only records are unions: transaction attributes use sub-flag 0x1 as their marked flag.
    const bool untagged = td_is_untagged_union(rec) != 0;
    // A leading TD_TR_STATE member owns the number an, and the other members start at an + 1. Its
    // record is nevertheless written last, after the loop.
    const bool stateFirst = count > 0 && m[0].type && m[0].type->kind == TD_TR_STATE;
    int32_t next = stateFirst ? an + 1 : an;
    int64_t widest = 0;
    for (uint32_t i = stateFirst ? 1 : 0; i < count; ++i) {
        if (memberPassedOver(m[i]))
            continue;
        // For a static member the offset field holds an absolute address, so it must not be added
        // to the record's data pointer.
        const unsigned char* p =
            (m[i].flags & TD_MEMBER_STATIC)
                ? reinterpret_cast<const unsigned char*>(static_cast<uintptr_t>(m[i].offset))
                : data + m[i].offset;
        // Members of an untagged union overlap, so each starts at an and the union occupies as
        // many numbers as its widest member: members with 1 and 3 leaves give 3. In other records,
        // next moves on by the leaves of each member.
        const int32_t at = untagged ? an : next;
        const int64_t leaf = td_leaf_count(m[i].type);
        // A member without a rule here (a queue, dynamic or associative array, logged
        // through its own log symbol) is not written but keeps its archive numbers, which
        // the symbol's archive set gave it: the members after it stay on theirs.
        if (!itemFull(ch, at, p, m[i].type, rec, ZVX_FULL))
            msg_fprintf(MSG_F_ERROR, stderr,
                        "Illegal struct element type in log_value_record: %d (ch=%d) (an=%d)\n",
                        m[i].type->kind, static_cast<int>(ch->number), an);
        if (untagged)
            widest = leaf > widest ? leaf : widest;
        else
            next = static_cast<int32_t>(next + leaf);
    }
    if (stateFirst)
        scalarBySize(ch, an, data + m[0].offset, m[0].type, rec, ZVX_FULL);
    return untagged ? widest : td_leaf_count(rec);
}

// Having no previous image counts as a change, so a null prev makes the value get written. The
// test has to come before remember, which makes the two images equal.
bool changed(const unsigned char* cur, unsigned char* prev, size_t n)
{
    return !prev || std::memcmp(cur, prev, n) != 0;
}

void remember(const unsigned char* cur, unsigned char* prev, size_t n)
{
    if (prev)
        std::memcpy(prev, cur, n);
}

// Change-driven vector logging over images cur/prev.
void vectorChange(ZvxWrtChannel* ch, int32_t an, int format, unsigned char* cur, unsigned char* prev,
                  const type_desc* td, int kind, int full)
{
    if (zvxiIsSmallVector(td)) {
        const size_t size = static_cast<size_t>(td->size);
        // A small vector is written as one zero-extended word, and w holds 4 bytes, so only sizes
        // 1, 2 and 4 are accepted. Another size is reported and nothing is written.
        if (size != 1 && size != 2 && size != 4) {
            msg_fprintf(MSG_F_ERROR, stderr, "Unexpected internal error in src/ostrel/zvxEvents.\n");
            return;
        }
        if (changed(cur, prev, size) || !g_zvxiSkipUnchanged) {
            remember(cur, prev, size);
            uint32_t w = 0;
            std::memcpy(&w, cur, size);
            log_item_value(ch, an, format, &w, nullptr, 0);
        }
        return;
    }
    const uint32_t n = slicesOf(td);
    // Slices are compared one by one, so a change in bit 40 of a 96-bit value writes only the
    // record at an + 1. Four-state slices leave both the comparison and the update of prev to
    // zvxiLogSliceChange.
    for (uint32_t i = 0; i < n; ++i) {
        if (kind == TD_BIT) {
            unsigned char* c = cur + 4 * i;
            unsigned char* p = prev ? prev + 4 * i : nullptr;
            if (changed(c, p, 4) || !g_zvxiSkipUnchanged) {
                remember(c, p, 4);
                log_item_value(ch, an + static_cast<int32_t>(i), format, c, nullptr, full);
            }
        } else {
            auto* c = reinterpret_cast<uint32_t*>(cur + 8 * i);
            auto* p = prev ? reinterpret_cast<uint32_t*>(prev + 8 * i) : nullptr;
            zvxiLogSliceChange(ch, an + static_cast<int32_t>(i), format, c, p, full);
        }
    }
}

void itemChange(ZvxWrtChannel* ch, int32_t an, unsigned char* c, unsigned char* p, const type_desc* t,
                const type_desc* container, bool inArray);

// Numbers the elements as arrayFull does, which keeps a change on the number that the full value
// used. cur and prev advance together in memory order, so an element is compared with its own old
// bytes even when the numbers are reversed.
void arrayChange(ZvxWrtChannel* ch, int32_t an, unsigned char* cur, unsigned char* prev, const type_desc* arr)
{
    const type_desc* elem = arr->u.elem;
    const int64_t n = elementCount(arr);
    if (!elem || n <= 0 || !cur)
        return;
    const int64_t leaf = td_leaf_count(elem);
    const bool rev = reversed(arr, effectiveKind(elem));
    const int64_t esize = elem->size;
    for (int64_t j = 0; j < n; ++j) {
        const int64_t place = rev ? n - 1 - j : j;
        itemChange(ch, static_cast<int32_t>(an + place * leaf), cur + j * esize,
                   prev ? prev + j * esize : nullptr, elem, arr, true);
    }
}

void recordChange(ZvxWrtChannel* ch, int32_t an, unsigned char* cur, unsigned char* prev,
                  const type_desc* rec)
{
    const uint32_t count = td_member_count(rec);
    const td_member* m = rec->u.members;
    if (!m || !cur)
        return;
    // Only records are unions: transaction attributes use sub-flag 0x1 as their marked flag.
    const bool untagged = td_is_untagged_union(rec) != 0;
    const bool stateFirst = count > 0 && m[0].type && m[0].type->kind == TD_TR_STATE;
    // The state is read first because it decides whether the members are looked at. At most 4
    // bytes are copied into a zeroed word, so a narrower state member reads correctly on a
    // little-endian host.
    if (stateFirst) {
        int32_t state = 0;
        std::memcpy(&state, cur + m[0].offset,
                    static_cast<size_t>(m[0].type->size < 4 ? m[0].type->size : 4));
        // In state 2 only the state member is considered. The other members are neither logged nor
        // copied to prev, so their old bytes remain for a later comparison.
        if (state == 2) {
            itemChange(ch, an, cur + m[0].offset, prev ? prev + m[0].offset : nullptr, m[0].type, rec, false);
            return;
        }
    }
    int32_t next = stateFirst ? an + 1 : an;
    for (uint32_t i = stateFirst ? 1 : 0; i < count; ++i) {
        if (memberPassedOver(m[i]) || (m[i].flags & TD_MEMBER_STATIC))
            continue;
        const int32_t at = untagged ? an : next;
        const size_t size = m[i].type->size > 0 ? static_cast<size_t>(m[i].type->size) : 0;
        // In a union every member compares against the same previous bytes.
        std::vector<unsigned char> keep;
        if (untagged && prev && size)
            keep.assign(prev + m[i].offset, prev + m[i].offset + size);
        itemChange(ch, at, cur + m[i].offset, prev ? prev + m[i].offset : nullptr, m[i].type, rec, false);
        // itemChange has just copied the new bytes into prev, which would make the next
        // overlapping member look unchanged. With old value 5 and new value 7, the first member
        // logs 7, prev goes back to 5, and the second member sees the change as well. After the
        // last index nothing is put back, so an update made there stays.
        if (untagged && prev && size && i + 1 < count)
            std::memcpy(prev + m[i].offset, keep.data(), size);
        if (!untagged)
            next = static_cast<int32_t>(next + td_leaf_count(m[i].type));
    }
    // The state comes after the members, on the number an that was set aside for it, in the same
    // order as in recordFull.
    if (stateFirst)
        itemChange(ch, an, cur + m[0].offset, prev ? prev + m[0].offset : nullptr, m[0].type, rec, false);
}

// Compares one item with its old bytes, copies the new ones to prev and writes it without the full
// flag; references are the exception. inArray chooses the error text and also stops nets,
// references and C strings from being written as array elements.
void itemChange(ZvxWrtChannel* ch, int32_t an, unsigned char* c, unsigned char* p, const type_desc* t,
                const type_desc* container, bool inArray)
{
    const int kind = effectiveKind(t);
    const size_t size = t->size > 0 ? static_cast<size_t>(t->size) : 0;
    switch (kind) {
    case TD_ARRAY:
    case TD_VL_SPARSE_ARRAY: arrayChange(ch, an, c, p, t); return;
    case TD_RECORD:
    case TD_TR_ATTR:
    case TD_TR_ATTR_PRV: recordChange(ch, an, c, p, t); return;
    case TD_REG:
    case TD_BIT:
    case TD_VL_ENUM: {
        const int k = kind == TD_VL_ENUM ? TD_REG : kind;
        // A vector smaller than one slice is compared as a whole and written as one record sized
        // by its bytes. Larger ones go to vectorChange, where each slice is compared on its own.
        if (zvxiIsSmallVector(t)) {
            if (changed(c, p, size) || !g_zvxiSkipUnchanged) {
                remember(c, p, size);
                scalarBySize(ch, an, c, t, container, 0);
            }
            return;
        }
        // Two-state elements go per word, four-state ones per slice.
        vectorChange(ch, an, 2, c, p, t, td_is_two_state(t) ? TD_BIT : k, 0);
        return;
    }
    case TD_NET:
        if (!inArray && (changed(c, p, 1) || !g_zvxiSkipUnchanged)) {
            remember(c, p, 1);
            zvxiLogNetValue(ch, an, *c, 0);
            return;
        }
        if (inArray)
            msg_fprintf(MSG_F_ERROR, stderr,
                        "Illegal array element type in log_event_array: %d (ch=%d) (an=%d)\n", t->kind,
                        static_cast<int>(ch->number), an);
        return;
    case TD_ACCESS:
        // A pointer is logged by change only inside a C type. In any other container it is passed
        // over without a message.
        if (isCType(container) && (changed(c, p, size) || !g_zvxiSkipUnchanged)) {
            remember(c, p, size);
            scalarBySize(ch, an, c, t, container, 0);
        }
        return;
    case TD_REF:
    case TD_IREF:
        // References are not compared: a record member is written on every call, and with the full
        // flag even though this is the change-driven path.
        if (!inArray)
            log_item_value(ch, an, 3, c, nullptr, ZVX_FULL);
        return;
    case TD_STRING:
        // By change an SV string member is left to the caller, who writes its text as a
        // full payload of its own (the transaction log does so after the record).
        return;
    case TD_C_STRING:
        // No previous text is kept: the whole text every time.
        if (!inArray)
            stringWhole(ch, an, c, TD_C_STRING, 0);
        return;
    case TD_EVENT:
    case TD_FILE: return;
    default:
        if (zvxiIsScalarKind(kind) || kind == TD_TR_ENUM || kind == TD_TR_STATE) {
            if (changed(c, p, size) || !g_zvxiSkipUnchanged) {
                remember(c, p, size);
                scalarBySize(ch, an, c, t, container, 0);
            }
            return;
        }
        msg_fprintf(MSG_F_ERROR, stderr,
                    inArray ? "Illegal array element type in log_event_array: %d (ch=%d) (an=%d)\n"
                            : "Illegal struct element type in log_event_record: %d (ch=%d) (an=%d)\n",
                    t->kind, static_cast<int>(ch->number), an);
    }
}

// The value of the reserved coverage enumerations: the literal byte's address and a count.
struct CoverageValue {
    unsigned char* literal;
    int32_t count;
};

}  // namespace

// One list serves several decisions: array order, the scalar rules for items, and the one-record
// cases of zvxiLogValue and zvxiLogEvent. Adding a kind here changes them all together.
bool zvxiIsScalarKind(int kind)
{
    switch (kind) {
    case TD_SCALAR:
    case TD_ENUM:
    case TD_INTEGER:
    case TD_PHYS:
    case TD_FLOAT:
    case TD_TIME:
    case TD_REAL:
    case TD_SC_ENUM:
    case TD_SC_EVENT: return true;
    default: return false;
    }
}

// Small means less than one slice in bytes: a two-state slice takes 4 bytes and a four-state one
// 8. A two-state vector of exactly 4 bytes is therefore already written per slice. Packed arrays
// and records give false and always go per slice.
bool zvxiIsSmallVector(const type_desc* td)
{
    if (!td)
        return false;
    if (td->kind == TD_BIT)
        return td->size < 4;
    if (td->kind == TD_REG)
        return td->size < 8;
    if (td->kind == kPackedOf && td->u.elem)
        return zvxiIsSmallVector(td->u.elem);
    return false;
}

void zvxiLogSliceChange(ZvxWrtChannel* ch, int32_t an, int format, uint32_t* cur, uint32_t* prev, int full)
{
    if (prev && g_zvxiSkipUnchanged && cur[0] == prev[0] && cur[1] == prev[1])
        return;
    // The second word decides the record's form. From {5, 0} to {7, 0} only the 7 is written, in
    // the caller's format; from {5, 0} to {7, 1} both words go out as format 4. With no previous
    // image the second word is unknown, so both are written.
    const bool bChanged = !prev || cur[1] != prev[1];
    if (prev)
        prev[0] = cur[0];
    if (bChanged) {
        if (prev)
            prev[1] = cur[1];
        log_item_value(ch, an, 4, &cur[0], &cur[1], full);
    } else {
        log_item_value(ch, an, format, &cur[0], nullptr, full);
    }
}

// Returns how many archive numbers the value takes, or 0 if it could not be logged. What value
// points to depends on the kind: a ZvxValuePair for vectors, arrays and records, of which only cur
// is read, a CoverageValue for the coverage enumerations, and the value itself otherwise. A net is
// read directly, so its pointer must not be null.
int64_t zvxiLogValue(ZvxWrtChannel* ch, int32_t an, int format, const void* value, const type_desc* type)
{
    if (!ch)
        return 0;
    // Pending time goes out before any record of the value, so that the records fall under the
    // right time.
    zvxiWritePendingTime(ch);
    if (!type || type->size == 0) {
        log_item_value(ch, an, format, value, nullptr, ZVX_FULL);
        return 1;
    }
    const int kind = effectiveKind(type);
    const auto* bytes = static_cast<const unsigned char*>(value);
    switch (kind) {
    case TD_ENUM: {
        const char* last = lastLiteral(type);
        // Coverage enumerations take two numbers: the literal's byte at an and the running count
        // at an + 1.
        if (isLiteral(last, kCoverage1) || isLiteral(last, kCoverage2)) {
            const auto* cv = static_cast<const CoverageValue*>(value);
            log_item_value(ch, an, format, cv->literal, nullptr, ZVX_FULL);
            log_item_value(ch, an + 1, 2, &cv->count, nullptr, ZVX_FULL);
            return 2;
        }
        // These take three numbers, and the two after the value are written as zero.
        if (isLiteral(last, kAssertDir) || isLiteral(last, kReplicator)) {
            const uint64_t zero = 0;
            log_item_value(ch, an, format, value, nullptr, ZVX_FULL);
            log_item_value(ch, an + 1, 2, &zero, nullptr, ZVX_FULL);
            log_item_value(ch, an + 2, 3, &zero, nullptr, ZVX_FULL);
            return 3;
        }
        log_item_value(ch, an, format, value, nullptr, ZVX_FULL);
        return 1;
    }
    case TD_ACCESS: log_item_value(ch, an, isCType(type) ? format : 3, value, nullptr, ZVX_FULL); return 1;
    case TD_ARRAY:
    case TD_VL_SPARSE_ARRAY:
    case TD_STRING:
        // A string takes its one archive number, but no text is written here.
        if (type->kind == TD_STRING)
            return 1;
        return arrayFull(
            ch, an,
            value ? static_cast<const unsigned char*>(static_cast<const ZvxValuePair*>(value)->cur) : nullptr,
            type);
    case TD_RECORD:
    case TD_TR_ATTR:
    case TD_TR_ATTR_PRV:
        return recordFull(
            ch, an,
            value ? static_cast<const unsigned char*>(static_cast<const ZvxValuePair*>(value)->cur) : nullptr,
            type);
    case TD_REG:
    case TD_BIT: {
        const auto* data =
            value ? static_cast<const unsigned char*>(static_cast<const ZvxValuePair*>(value)->cur) : nullptr;
        if (!data)
            return 0;
        // Only plain vector kinds can be small. A packed record of 40 bits goes per slice and
        // returns 2, matching the two numbers that vectorFull used.
        const bool small = type->kind == TD_REG || type->kind == TD_BIT || type->kind == kPackedOf
                               ? zvxiIsSmallVector(type)
                               : false;
        vectorFull(ch, an, data, type, kind, small, ZVX_FULL);
        return small ? 1 : slicesOf(type);
    }
    case TD_NET:
    case TD_CELL_NET: zvxiLogNetValue(ch, an, *bytes, ZVX_FULL); return 1;
    default:
        if (zvxiIsScalarKind(kind) || kind == TD_MAPPED_ENUM || kind == TD_EVENT || kind == TD_REF ||
            kind == TD_CHANDLE || kind == TD_TR_ENUM || kind == TD_TR_STATE || kind == TD_KIND41 ||
            kind == TD_IREF) {
            log_item_value(ch, an, format, value, nullptr, ZVX_FULL);
            return 1;
        }
        msg_fprintf(MSG_F_ERROR, stderr, "Illegal type to log_value: %d\n", type->kind);
        return 0;
    }
}

// Uses the effective kind, as the logging functions do. A null or zero-size type is false because
// such a value is written as one plain record in the caller's format.
bool zvxiLogsAsNet(const type_desc* type)
{
    if (!type || type->size == 0)
        return false;
    const int kind = effectiveKind(type);
    return kind == TD_NET || kind == TD_CELL_NET;
}

namespace {

// The kinds of zvxiLogEvent's last case: one record of the caller's format.
bool oneRecordKind(int kind)
{
    return zvxiIsScalarKind(kind) || kind == TD_MAPPED_ENUM || kind == TD_EVENT || kind == TD_REF ||
           kind == TD_TR_ENUM || kind == TD_TR_STATE || kind == TD_IREF;
}

}  // namespace

// Has to agree with the cases of zvxiLogEvent: true means that a call there ends in a single
// record of the caller's format. Enumerations are excluded because the coverage ones can write a
// second record.
bool zvxiLogsAsOneRecord(const type_desc* type)
{
    if (!type || type->size == 0)
        return true;
    // An enumeration has a case of its own.
    const int kind = effectiveKind(type);
    return kind != TD_ENUM && oneRecordKind(kind);
}

void zvxiLogEvent(ZvxWrtChannel* ch, int32_t an, int format, const void* value, const type_desc* type,
                  int full, int skip)
{
    if (!ch)
        return;
    zvxiWritePendingTime(ch);
    // The setting outlives this call. zvxiLogEventPembryMem does not set it, so it works with
    // whatever the last zvxiLogEvent left behind.
    g_zvxiSkipUnchanged = skip;
    const int fullFlag = full ? ZVX_FULL : 0;
    if (!type || type->size == 0) {
        log_item_value(ch, an, format, value, nullptr, fullFlag);
        return;
    }
    const int kind = effectiveKind(type);
    switch (kind) {
    case TD_ENUM: {
        const char* last = lastLiteral(type);
        if (isLiteral(last, kCoverage1) || isLiteral(last, kCoverage2)) {
            auto* cv = static_cast<CoverageValue*>(const_cast<void*>(value));
            log_item_value(ch, an, format, cv->literal, nullptr, fullFlag);
            // The count is written only with a full value, and before it is raised: with count 3
            // and bit 0 of the literal set, a full call on a data channel writes 3 and leaves 4. A
            // change-driven call raises the count without writing it.
            if (full)
                log_item_value(ch, an + 1, 2, &cv->count, nullptr, fullFlag);
            if (ch->kind == ZVX_DATA_CHANNEL && cv->literal && (*cv->literal & 1))
                ++cv->count;
            return;
        }
        log_item_value(ch, an, format, value, nullptr, fullFlag);
        return;
    }
    case TD_ACCESS: log_item_value(ch, an, isCType(type) ? format : 3, value, nullptr, fullFlag); return;
    case TD_REG:
    case TD_BIT: {
        const auto* pair = static_cast<const ZvxValuePair*>(value);
        // Without a current image nothing is written. A null prev is allowed and makes every slice
        // count as changed.
        if (!pair || !pair->cur)
            return;
        vectorChange(ch, an, format, static_cast<unsigned char*>(pair->cur),
                     static_cast<unsigned char*>(pair->prev), type, kind, fullFlag);
        return;
    }
    case TD_ARRAY:
    case TD_VL_SPARSE_ARRAY:
    case TD_STRING:
    case TD_RECORD:
    case TD_TR_ATTR:
    case TD_TR_ATTR_PRV: {
        const auto* pair = static_cast<const ZvxValuePair*>(value);
        if (!pair)
            return;
        // A full aggregate takes the same path as zvxiLogValue, which reads only cur. prev is left
        // as it was, so a later change-driven call still compares with the older bytes.
        if (full) {
            zvxiLogValue(ch, an, format, value, type);
            return;
        }
        if (type->kind == TD_STRING)
            return;
        auto* cur = static_cast<unsigned char*>(pair->cur);
        auto* prev = static_cast<unsigned char*>(pair->prev);
        if (kind == TD_ARRAY || kind == TD_VL_SPARSE_ARRAY)
            arrayChange(ch, an, cur, prev, type);
        else
            recordChange(ch, an, cur, prev, type);
        return;
    }
    case TD_NET:
    case TD_CELL_NET: zvxiLogNetValue(ch, an, *static_cast<const unsigned char*>(value), fullFlag); return;
    default:
        // These kinds are written without a comparison, so deciding whether the value really
        // changed is up to the caller.
        if (oneRecordKind(kind)) {
            log_item_value(ch, an, format, value, nullptr, fullFlag);
            return;
        }
        msg_fprintf(MSG_F_ERROR, stderr, "Illegal signal kind to zvxiLogEvent: %d (ch=%d) (an=%d)\n",
                    type->kind, static_cast<int>(ch->number), an);
    }
}

namespace {

// One element of a memory: the change-driven rule by the element's kind.
void memoryElement(ZvxWrtChannel* ch, int32_t an, unsigned char* c, unsigned char* p, const type_desc* elem,
                   const type_desc* arr)
{
    const int kind = effectiveKind(elem);
    const size_t size = elem->size > 0 ? static_cast<size_t>(elem->size) : 0;
    switch (kind) {
    case TD_ARRAY:
    case TD_VL_SPARSE_ARRAY:
    case TD_RECORD:
    case TD_TR_ATTR:
    case TD_TR_ATTR_PRV:
    case TD_REG:
    case TD_BIT:
        // The element rules of change-driven array logging.
        itemChange(ch, an, c, p, elem, arr, true);
        return;
    case TD_REAL:
        if (changed(c, p, size) || !g_zvxiSkipUnchanged) {
            remember(c, p, size);
            log_item_value(ch, an, 3, c, nullptr, 0);
        }
        return;
    case TD_VINTERFACE: {
        // The text is rendered anew and written whole on each call, with no comparison. A null
        // result is logged with length 0.
        const char* text = valtostr_default(elem, c, 0, 0);
        const size_t n = text ? std::strlen(text) : 0;
        zvxiLogByteRange(ch, an, 1, 0, static_cast<int32_t>(n), text, 0, 1);
        return;
    }
    case TD_REF:
    case TD_IREF:
    case TD_EVENT: return;
    default:
        msg_fprintf(MSG_F_ERROR, stderr,
                    "Illegal array element type in log_pembry_mem_elmt_event: %d (ch=%d) (an=%d)\n",
                    elem->kind, static_cast<int>(ch->number), an);
    }
}

}  // namespace

// Logs the single memory element that offset points to, not the whole memory. A plain vector type
// ignores offset and has its slices compared instead.
void zvxiLogEventPembryMem(ZvxWrtChannel* ch, int32_t an, int format, const void* value,
                           const type_desc* type, int64_t offset)
{
    if (!ch)
        return;
    zvxiWritePendingTime(ch);
    if (!type || type->size == 0) {
        log_item_value(ch, an, format, value, nullptr, 0);
        return;
    }
    const auto* pair = static_cast<const ZvxValuePair*>(value);
    auto* cur = pair ? static_cast<unsigned char*>(pair->cur) : nullptr;
    auto* prev = pair ? static_cast<unsigned char*>(pair->prev) : nullptr;
    // TD_VL_ENUM is kept as it is, even when packed, so it ends in the error case instead of being
    // treated as a vector.
    const int kind = type->kind == TD_VL_ENUM ? TD_VL_ENUM : effectiveKind(type);
    switch (kind) {
    case TD_REG: {
        // Per 32-bit slice whatever the value size.
        if (!cur)
            return;
        const uint32_t n = slicesOf(type);
        // The second condition stops at the last slice whose 8 bytes lie inside the value: with a
        // width of 96 and a size of 20, only two of the three slices are visited.
        for (uint32_t i = 0; i < n && (i + 1) * 8 <= static_cast<uint32_t>(type->size); ++i)
            zvxiLogSliceChange(ch, an + static_cast<int32_t>(i), 2, reinterpret_cast<uint32_t*>(cur + 8 * i),
                               prev ? reinterpret_cast<uint32_t*>(prev + 8 * i) : nullptr, 0);
        return;
    }
    case TD_BIT:
        if (cur)
            vectorChange(ch, an, 2, cur, prev, type, TD_BIT, 0);
        return;
    case TD_ARRAY:
    case TD_VL_SPARSE_ARRAY:
    case TD_STRING: {
        const type_desc* elem = type->u.elem;
        const int64_t n = elementCount(type);
        if (!cur || !elem || elem->size <= 0 || n <= 0 || offset < 0)
            return;
        // For a sparse array of vectors, offset is already an element index; otherwise it is a
        // byte offset and is rounded down to its element. With 8-byte elements, offset 27 means
        // element 3 in an ordinary array but element 27 in such a sparse one.
        const bool indexGiven = type->kind == TD_VL_SPARSE_ARRAY &&
                                (effectiveKind(elem) == TD_REG || effectiveKind(elem) == TD_BIT);
        const int64_t j = indexGiven ? offset : offset / elem->size;
        // An offset outside the memory names no element of it.
        if (j >= n || (j + 1) * elem->size > type->size)
            return;
        // As in the array loops, only the archive number is reversed: in a reversed memory of 16
        // single-leaf elements, element 3 is logged at an + 12 while its bytes are still read at
        // index 3.
        const int64_t place = reversed(type, effectiveKind(elem)) ? n - 1 - j : j;
        memoryElement(ch, static_cast<int32_t>(an + place * td_leaf_count(elem)), cur + j * elem->size,
                      prev ? prev + j * elem->size : nullptr, elem, type);
        return;
    }
    default:
        msg_fprintf(MSG_F_ERROR, stderr, "Illegal signal kind to zvxiLogEventPembryMem: %d\n", type->kind);
    }
}

namespace {

void logItems(ZvxWrtChannel* ch, int32_t an, const void* p, const type_desc* type, ZvxLogItem* items, int n,
              bool full)
{
    if (!ch || n <= 0 || !items)
        return;
    zvxiWritePendingTime(ch);
    const int flag = full ? ZVX_FULL : 0;
    auto write = [&](int i) {
        const ZvxLogItem& it = items[i];
        // Flag 0x2 marks a 16-bit value, which is sign-extended to a full word before logging.
        // Other items pass their value pointer straight on.
        if (it.flags & 0x2) {
            int16_t h = 0;
            std::memcpy(&h, it.value, sizeof h);
            const int32_t w = h;
            log_item_value(ch, an + i, it.format, &w, nullptr, flag);
        } else {
            log_item_value(ch, an + i, it.format, it.value, nullptr, flag);
        }
    };
    // Partial handling needs both bits of 0x2100, a C type and a container address. In all other
    // cases only the items carrying flag 0x1 are written.
    const bool partial = type && (type->flags & 0x2100) == 0x2100 && td_is_c_type(type) && p;
    if (!partial) {
        for (int i = 0; i < n; ++i)
            if (items[i].flags & 0x1)
                write(i);
        return;
    }
    // Only the first part of the container is in use: the limit first, then the items
    // below it (marked), then those above it that were marked before.
    int32_t used = 0;
    // The count of elements in use is a 32-bit integer stored directly before the container's
    // data, so p must point just behind such a count.
    std::memcpy(&used, static_cast<const unsigned char*>(p) - sizeof used, sizeof used);
    const int64_t e = elementCount(type);
    // With an = 100, 12 items and 4 elements there are 3 items per element; if 2 elements are in
    // use, the limit is 106 and is itself logged at 112, behind the last item. If the element
    // count is not positive, the limit is an and no item lies below it.
    const int64_t limit = int64_t{an} + (e > 0 ? n / e : 0) * int64_t{used};
    const int32_t m = static_cast<int32_t>(limit);
    log_item_value(ch, an + n, 2, &m, nullptr, flag);
    for (int i = 0; i < n; ++i) {
        ZvxLogItem& it = items[i];
        if (an + i < limit) {
            if (it.flags & 0x1) {
                write(i);
                // Flag 0x8 remembers across calls that the item was written while in use. If the
                // count falls from 2 to 1 in the example above, items 3 to 5 are written once more
                // and lose the flag; after that, only a full call writes them while they stay
                // above the limit.
                it.flags = static_cast<uint8_t>(it.flags | 0x8);
            }
        } else if (it.flags & 0x8) {
            write(i);
            it.flags = static_cast<uint8_t>(it.flags & ~0x8);
        } else if (full) {
            write(i);
        }
    }
}

}  // namespace

// Differs from zvxiLogItemListChange only in the full flag: records carry it, and items above the
// limit of a partly used container are written too. The items array is updated in partial
// handling, so the caller must pass the same one each time.
void zvxiLogItemList(ZvxWrtChannel* ch, int32_t an, int32_t, const void* p, const type_desc* type,
                     ZvxLogItem* items, int n)
{
    logItems(ch, an, p, type, items, n, true);
}

void zvxiLogItemListChange(ZvxWrtChannel* ch, int32_t an, int32_t, const void* p, const type_desc* type,
                           ZvxLogItem* items, int n)
{
    logItems(ch, an, p, type, items, n, false);
}

// The logger's type records and source-file records: the program-wide type map (keyed by
// structural identity) with its id counter, the source-file map, and the writers of their
// TOC records in the layouts the reader parses.
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "types/type_desc.h"
#include "zvx/reader/zvx_symbol.h"
#include "zvx/writer/zvx_logger.h"
#include "zvx/writer/zvx_logger_out.h"
#include "zvx/writer/zvx_wfile.h"

namespace {

// One map entry. `type` is a borrowed pointer that also serves as the map key, so the descriptor
// must stay alive and keep its compared fields until zvxLoggerForgetMaps drops the entry.
// `written` is set just before the record is produced, not after.
struct TypeEntry {
    const type_desc* type;
    std::unique_ptr<TypeEntry> second;  // the same type under the two-state strip flag
    int32_t id = 0;
    int16_t written = 0;
};

// Two descriptors count as one key when zvxTypeCompare returns 0, so separately built but equal
// types share one id and one record.
struct TypeLess {
    bool operator()(const type_desc* a, const type_desc* b) const { return zvxTypeCompare(a, b) < 0; }
};

// `value` is fixed when the entry is created. `written` stays false until sourceFileRecord has put
// the record out, so an id can exist before its record does.
struct SourceEntry {
    int32_t id = 0;
    int32_t value = 0;
    bool written = false;
};

// The counters live beside the maps, not in their sizes, because the ids must go on after the maps
// are cleared. `strip` is true only while the member types of a packed four-state record are being
// logged.
struct LoggerTypes {
    std::map<const type_desc*, std::unique_ptr<TypeEntry>, TypeLess> types;
    int32_t lastTypeId = 0;
    std::map<std::string, SourceEntry> sources;
    int32_t sourceCount = 0;
    bool strip = false;
};

LoggerTypes& state()
{
    static LoggerTypes s;
    return s;
}

template <typename T>
int order(T a, T b)
{
    return a < b ? -1 : (b < a ? 1 : 0);
}

// Uses std::less because the built-in < on pointers into different objects gives no guaranteed
// order, and the map needs a consistent one.
int addressOrder(const void* a, const void* b)
{
    std::less<const void*> less;
    return less(a, b) ? -1 : (less(b, a) ? 1 : 0);
}

// Sorts NULL before every text and reduces strcmp's result to -1, 0 or 1. strcmp is reached only
// with two non-NULL pointers.
int textOrder(const char* a, const char* b)
{
    if (a == b)
        return 0;
    if (!a)
        return -1;
    if (!b)
        return 1;
    const int c = std::strcmp(a, b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// The pointer that stands for a type's payload in the final step of zvxTypeCompare. A sparse array
// points to a pair record, so its element type is taken instead; two arrays with separate pair
// records but the same element pointer then compare equal.
const void* referenceWord(const type_desc* td)
{
    if (td->kind == TD_VL_SPARSE_ARRAY && td->u.p)
        return static_cast<const td_pair_rec*>(td->u.p)->elem;
    return td->u.p;
}

bool isTrRecordKind(int kind)
{
    return kind == TD_TR_ATTR || kind == TD_TR_ATTR_PRV || kind == TD_TR_FIBER || kind == TD_TR_STREAM ||
           kind == TD_TR_STREAM_ARRAY;
}

// Finds or creates the entry for a name. A known name keeps its first id and value, and the
// `value` passed in is ignored. NULL is replaced before the lookup because a std::string cannot be
// built from it. The returned reference survives later insertions, but not a clear of the map.
SourceEntry& enterSource(const char* name, int32_t value)
{
    LoggerTypes& s = state();
    auto [it, fresh] = s.sources.try_emplace(name ? name : "");
    if (fresh) {
        it->second.id = ++s.sourceCount;
        it->second.value = value;
    }
    return it->second;
}

// ---------------------------------------------------------------------------------------
// Records
// ---------------------------------------------------------------------------------------
const type_desc* elemOf(const type_desc* td)
{
    if (td->kind == TD_VL_SPARSE_ARRAY)
        return td->u.p ? static_cast<const td_pair_rec*>(td->u.p)->elem : nullptr;
    return td->u.elem;
}

// Tells whether a value of this type contains a reference, looking through arrays, queues,
// associative elements (not their keys) and record members. Reference kinds answer at once without
// following their target, so a record that refers to itself ends there. The depth limit bounds the
// rest: levels 0 to 16 are examined and anything deeper counts as holding none.
bool holdsReference(const type_desc* td, int depth)
{
    if (!td || depth > 16)
        return false;
    switch (td->kind) {
    case TD_REF:
    case TD_IREF:
    case TD_ACCESS:
    case TD_SV_ACCESS: return true;
    case TD_ARRAY:
    case TD_QUEUE:
    case TD_VL_SPARSE_ARRAY: return holdsReference(elemOf(td), depth + 1);
    case TD_ASSOC:
        return td->u.p && holdsReference(static_cast<const td_pair_rec*>(td->u.p)->elem, depth + 1);
    case TD_RECORD:
        for (uint32_t i = 0; td->u.members && i < td_member_count(td); ++i)
            if (holdsReference(td->u.members[i].type, depth + 1))
                return true;
        return false;
    default: return false;
    }
}

// F*: the flags with the two-state bit cleared while the strip flag is set.
uint32_t flagsStar(const type_desc* td)
{
    // Clears only the one bit; the descriptor itself is left unchanged, since it may also be
    // logged elsewhere with the bit kept.
    return state().strip ? td->flags & ~uint32_t{TDF_TWO_STATE} : td->flags;
}

// Logs the member types first and only then writes the record's own token. Each nested zvxiLogType
// call may write a complete record into the same channel, which would land in the middle of this
// one if the token were already out.
void writeRecordType(zvxlog::Out& out, const type_desc* td, int32_t id)
{
    LoggerTypes& s = state();
    const uint32_t n = td->u.members ? td_member_count(td) : 0;
    // Members are written first; a packed four-state record strips the two-state mark
    // from what it contains.
    const bool stripHere = td->kind == TD_RECORD && (td->flags & 0x29) == 0x9;
    // The mask asks for bits 0x1 and 0x8 set and 0x20 clear: flags 0x9 switch stripping on, 0x29
    // do not. The old value is saved because records nest; an inner record must not switch off the
    // stripping its outer record still needs.
    const bool saved = s.strip;
    if (stripHere)
        s.strip = true;
    // A record with its high slot set takes the token 49 layout, which lists only members that
    // hold references.
    const bool visibility = td->kind == TD_RECORD && td->high.p;
    // True for sub-flags with 0x4 set and both 0x10 and 0x20 clear, so 0x4 qualifies and 0x14 does
    // not. Such records leave out their file members and write their flags unstripped.
    const bool plainVhdl = td->kind == TD_RECORD && (td->sub_flags & 0x4) && !(td->sub_flags & 0x30);
    // Tagged unions keep their tag member after the listed ones.
    const uint32_t listed = td->kind == TD_RECORD && td_is_union(td) && (td->sub_flags & 0x2) ? n + 1 : n;
    // `ids` is indexed by member position and `picked` holds the positions kept, in order. With a
    // tagged union of 3 members, positions 0 to 3 are read, so its member array must hold that
    // fourth element.
    std::vector<int32_t> ids(listed, 0);
    std::vector<uint32_t> picked;
    for (uint32_t i = 0; i < listed; ++i) {
        const td_member& m = td->u.members[i];
        if (visibility && !holdsReference(m.type, 0))
            continue;
        if (plainVhdl && m.type && m.type->kind == TD_FILE)
            continue;
        picked.push_back(i);
        ids[i] = zvxiLogType(m.type);
    }
    // Restored before this record's own flags are computed below, so they follow the setting of
    // the enclosing record and not the one meant for its members.
    s.strip = saved;
    if (visibility) {
        out.u8(49);
        out.u32(id);
        out.u32(0);
        out.u32(static_cast<uint32_t>(picked.size()));
        // The record carries two counts: all picked members, then those that are not static. Five
        // picked members with two static ones give 5 and 3, though all five are listed after them.
        uint32_t visible = 0;
        for (uint32_t i : picked)
            if (!(td->u.members[i].flags & TD_MEMBER_STATIC))
                ++visible;
        out.u32(visible);
        for (uint32_t i : picked) {
            out.text(td->u.members[i].name);
            out.u32(static_cast<uint32_t>(ids[i]));
        }
        out.u32(td->flags);
        return;
    }
    // The remaining kinds share one body and differ only in the token. The count written is that
    // of the picked members, so skipped file members leave no gap.
    int token = 7;
    switch (td->kind) {
    case TD_RECORD: token = td_is_union(td) ? 34 : 7; break;
    case TD_TR_ATTR: token = 36; break;
    case TD_TR_ATTR_PRV: token = 37; break;
    case TD_TR_FIBER: token = 45; break;
    case TD_TR_STREAM: token = 44; break;
    case TD_TR_STREAM_ARRAY: token = 58; break;
    default: break;
    }
    out.u8(static_cast<uint8_t>(token));
    out.u32(static_cast<uint32_t>(id));
    out.u8(td->sub_flags);
    out.u32(plainVhdl ? td->flags : flagsStar(td));
    out.u32(static_cast<uint32_t>(picked.size()));
    for (uint32_t i : picked) {
        out.text(td->u.members[i].name);
        out.u32(static_cast<uint32_t>(ids[i]));
    }
}

// Without a pair array it still writes `count` empty names with value 0, because the caller has
// already announced that many. A count of zero or less writes nothing.
void writePairs(zvxlog::Out& out, const type_desc* td, int32_t count)
{
    const auto* pairs = static_cast<const td_pair*>(td->u.p);
    for (int32_t i = 0; i < count; ++i) {
        out.text(pairs ? pairs[i].name : nullptr);
        out.u32(pairs ? static_cast<uint32_t>(pairs[i].value) : 0);
    }
}

void writeVlEnum(zvxlog::Out& out, const type_desc* td, int32_t id)
{
    const auto* info = static_cast<const td_vl_enum_info*>(td->u.p);
    // The base type may write its own record, so it is logged before token 31 goes out.
    const int32_t baseId = info && info->base ? zvxiLogType(info->base) : 0;
    const uint32_t flags = flagsStar(td);
    out.u8(31);
    out.u32(static_cast<uint32_t>(id));
    out.u32(static_cast<uint32_t>(td->left.i));
    out.u32(static_cast<uint32_t>(td->right.i));
    out.u32(flags);
    out.u32(static_cast<uint32_t>(baseId));
    // A missing literal array is announced as 0, which also keeps the loop below from touching it.
    const int32_t count = info && info->literals ? info->count : 0;
    out.u32(static_cast<uint32_t>(count));
    // The reader sizes each literal by the bound span: W words (two-state by the flags it
    // reads) or W pairs, W at least 1.
    const int64_t bits = td->size != 0 ? int64_t{td->high.i} - td->low.i + 1 : 0;
    // Rounds up to whole words in 64-bit arithmetic, so a wide span cannot overflow. High 40 and
    // low 0 give 41 bits and (41 + 31) / 32 = 2 words: a two-state literal then takes 2 fields, a
    // four-state one 4.
    const int64_t words = bits > 0 ? (bits + 31) / 32 : 1;
    // Tests the flags just written, not the descriptor's own, so the number of words per literal
    // agrees with what the reader sees.
    const bool twoState = (flags & 0x21) == 0x21;
    const size_t have = td->size > 0 ? static_cast<size_t>(td->size) : 0;
    for (int32_t i = 0; i < count; ++i) {
        const td_vl_literal& lit = info->literals[i];
        out.text(lit.name);
        const auto* bytes = static_cast<const unsigned char*>(lit.value);
        // Fetches the k-th 32-bit word of the literal's value and gives 0 past its end, so the
        // field count stays right when the value is shorter than the span. With 6 bytes stored,
        // word 1 copies the last 2 bytes into a zeroed word and word 2 is 0. memcpy is used
        // because the bytes need not be aligned.
        auto word = [&](int64_t k) -> uint32_t {
            const size_t at = static_cast<size_t>(k) * 4;
            if (!bytes || at >= have)
                return 0;
            uint32_t w = 0;
            std::memcpy(&w, bytes + at, have - at >= 4 ? 4 : have - at);
            return w;
        };
        for (int64_t k = 0; k < words; ++k) {
            if (twoState) {
                out.u32(word(k));
            } else {
                out.u32(word(2 * k));
                out.u32(word(2 * k + 1));
            }
        }
    }
}

// A designated VHDL type that holds access values may refer back to this access type
// before its record is written, so the id is announced first.
bool needsForwardAccess(const type_desc* designated)
{
    // Only VHDL types can ask for the announcement. A record is judged by its marked fields, any
    // other kind by sub-flag 0x20.
    if (!designated || !td_is_vhdl_type(designated))
        return false;
    if (designated->kind == TD_RECORD)
        return designated->u.members && td_record_has_marked_field(designated);
    return (designated->sub_flags & 0x20) != 0;
}

void writeAccess(zvxlog::Out& out, const type_desc* td, int32_t id)
{
    // A C type's record names no designated type, so nothing else has to be logged before it.
    if (td_is_c_type(td)) {
        out.u8(79);
        out.u32(static_cast<uint32_t>(id));
        out.u32(static_cast<uint32_t>(td->size));
        out.u32(td->flags);
        out.u32(0);
        return;
    }
    // Must come before the designated type is logged: that type's record may name this id, and the
    // full record 30 follows only afterwards.
    if (needsForwardAccess(td->u.elem)) {
        out.u8(78);
        out.u32(static_cast<uint32_t>(id));
    }
    const int32_t designated = zvxiLogType(td->u.elem);
    const auto* self = static_cast<const type_desc*>(td->left.p);
    // When the left slot points back to this type, the entry is already marked as written, so the
    // call returns its id without recursing.
    const int32_t subtype = zvxiLogType(self);
    // The designated type's symbol, when the type knows it, is kept in the low slot.
    const auto* symbol = static_cast<const ZvxObj*>(td->low.p);
    out.u8(30);
    out.u32(static_cast<uint32_t>(id));
    out.u32(td->flags);
    out.u32(static_cast<uint32_t>(designated));
    out.u32(static_cast<uint32_t>(subtype));
    out.text(static_cast<const char*>(td->right.p));
    out.text(symbol ? ObjGetName(symbol) : nullptr);
    const auto* reg = static_cast<const ZvxAccessTypeRecord*>(td->high.p);
    // The registration is used only for a type that designates itself. Otherwise 0 and an empty
    // text fill the two fields, so that record 30 has the same fields in both cases.
    if (self == td && reg) {
        out.u32(static_cast<uint32_t>(reg->typeId));
        out.text(reg->name);
    } else {
        out.u32(0);
        out.text(nullptr);
    }
}

// Writes one record in the layout of the type's kind. Cases that refer to other types log those
// before calling `head`, because records follow one another in a single stream and cannot nest. A
// kind without a case writes nothing, although its id has been handed out.
void writeTypeRecord(zvxlog::Out& out, const type_desc* td, int32_t id)
{
    const uint32_t uid = static_cast<uint32_t>(id);
    auto head = [&](int token) {
        out.u8(static_cast<uint8_t>(token));
        out.u32(uid);
    };
    switch (td->kind) {
    case TD_SCALAR:
    case TD_INTEGER:
    case TD_CHANDLE:
    case TD_KIND41:
        head(3);
        out.u32(static_cast<uint32_t>(td->left.i));
        out.u32(static_cast<uint32_t>(td->right.i));
        out.u32(td->flags);
        out.u32(static_cast<uint32_t>(td->size));
        return;
    // Same layout as the scalar kinds, but the flags field is written as 0. TD_FLOAT does the same
    // with 64-bit bounds.
    case TD_PHYS:
        head(3);
        out.u32(static_cast<uint32_t>(td->left.i));
        out.u32(static_cast<uint32_t>(td->right.i));
        out.u32(0);
        out.u32(static_cast<uint32_t>(td->size));
        return;
    case TD_FLOAT:
        head(75);
        out.u64(static_cast<uint64_t>(td->left.i64));
        out.u64(static_cast<uint64_t>(td->right.i64));
        out.u32(0);
        out.u32(static_cast<uint32_t>(td->size));
        return;
    case TD_TIME:
        head(17);
        out.u64(static_cast<uint64_t>(td->left.i64));
        out.u64(static_cast<uint64_t>(td->right.i64));
        return;
    case TD_REAL:
        head(4);
        out.u64(static_cast<uint64_t>(td->left.i64));
        out.u64(static_cast<uint64_t>(td->right.i64));
        out.u32(td->flags);
        out.u32(static_cast<uint32_t>(td->size));
        return;
    case TD_ARRAY:
    case TD_VL_SPARSE_ARRAY: {
        const int32_t elem = zvxiLogType(elemOf(td));
        const type_desc* index = td_index_type(td);
        // A missing index type is written as -1, which cannot be mistaken for 0, the id
        // zvxiLogType gives for a NULL type.
        const int32_t indexId = index ? zvxiLogType(index) : -1;
        head(6);
        out.u32(static_cast<uint32_t>(td->left.i));
        out.u32(static_cast<uint32_t>(td->right.i));
        out.u8(static_cast<uint8_t>(td->dir));
        out.u32(static_cast<uint32_t>(elem));
        out.u32(static_cast<uint32_t>(indexId));
        out.u8(td->sub_flags);
        out.u32(td->flags);
        return;
    }
    case TD_ENUM: {
        head(5);
        out.u32(static_cast<uint32_t>(td->left.i));
        out.u32(static_cast<uint32_t>(td->right.i));
        out.u8(static_cast<uint8_t>(td->dir));
        out.u32(td->flags);
        // Texts are written from index 0 up to the larger bound, whatever the direction. Bounds 0
        // to 3 or 3 down to 0 give 4 texts, and a subrange 2 to 5 gives 6. The record has no count
        // field, so the number follows from the bounds alone.
        const int32_t n = (td->left.i > td->right.i ? td->left.i : td->right.i) + 1;
        for (int32_t i = 0; i < n; ++i)
            out.text(td->u.literals ? td->u.literals[i] : nullptr);
        return;
    }
    case TD_REG:
    case 290:
        // Kind 290 is logged as a register everywhere else (encoder, archive set-up).
        head(td->size < 8 ? 32 : 18);
        out.u32(static_cast<uint32_t>(td->left.i));
        out.u32(static_cast<uint32_t>(td->right.i));
        out.u32(flagsStar(td));
        return;
    case TD_BIT:
        // The size limit for token 32 is 4 here, against 8 for registers: a size of 4 gives token
        // 18 for a TD_BIT but 32 for a TD_REG.
        head(td->size < 4 ? 32 : 18);
        out.u32(static_cast<uint32_t>(td->left.i));
        out.u32(static_cast<uint32_t>(td->right.i));
        out.u32(flagsStar(td));
        return;
    case TD_NET:
    case TD_CELL_NET:
    case TD_UNSIZED_VECTOR:
        head(td->kind == TD_UNSIZED_VECTOR ? 18 : 20);
        out.u32(static_cast<uint32_t>(td->left.i));
        out.u32(static_cast<uint32_t>(td->right.i));
        out.u32(flagsStar(td));
        return;
    case TD_VL_ENUM: writeVlEnum(out, td, id); return;
    case TD_EVENT:
        // The sub-flags travel as the one byte the reader takes.
        head(59);
        out.u8(td->sub_flags);
        out.u32(td->flags);
        return;
    case TD_ASSOC: {
        const auto* pair = static_cast<const td_pair_rec*>(td->u.p);
        // Key and element are both logged before the token; without a pair record both ids are 0.
        const int32_t key = pair ? zvxiLogType(static_cast<const type_desc*>(pair->second)) : 0;
        const int32_t elem = pair ? zvxiLogType(pair->elem) : 0;
        head(76);
        out.u32(static_cast<uint32_t>(td->left.i));
        out.u32(static_cast<uint32_t>(td->right.i));
        out.u8(static_cast<uint8_t>(td->dir));
        out.u32(static_cast<uint32_t>(key));
        out.u32(static_cast<uint32_t>(elem));
        out.u8(td->sub_flags);
        out.u32(td->flags);
        return;
    }
    case TD_REF:
    case TD_IREF: {
        // The target may be a record whose own writing is still under way, as when a class has a
        // member that refers to the class. The call then returns the id at once, and this record
        // names an id whose record comes later in the stream.
        const int32_t ref = zvxiLogType(td->u.rec_td);
        head(52);
        out.u32(static_cast<uint32_t>(ref));
        out.u32(td->flags);
        return;
    }
    case TD_QUEUE: {
        const int32_t elem = zvxiLogType(td->u.elem);
        head(74);
        out.u32(static_cast<uint32_t>(td->left.i));
        out.u32(static_cast<uint32_t>(td->right.i));
        out.u8(static_cast<uint8_t>(td->dir));
        out.u32(static_cast<uint32_t>(elem));
        out.u8(td->sub_flags);
        out.u32(td->flags);
        return;
    }
    case TD_VINTERFACE:
        head(73);
        out.text(static_cast<const char*>(td->u.p));
        out.u32(td->flags);
        return;
    case TD_TR_ENUM:
    case TD_TR_STATE:
        head(td->kind == TD_TR_ENUM ? 42 : 43);
        // The right bound is also the number of pairs, so it is written twice: a right bound of 4
        // is followed by the count 4 and four name and value pairs.
        out.u32(static_cast<uint32_t>(td->left.i));
        out.u32(static_cast<uint32_t>(td->right.i));
        out.u32(static_cast<uint32_t>(td->right.i));
        writePairs(out, td, td->right.i);
        return;
    case TD_STRING:
        head(48);
        out.u32(td->flags);
        return;
    case TD_C_STRING:
        head(53);
        out.u32(td->flags);
        return;
    case TD_SC_ENUM:
    case TD_SC_EVENT:
        head(td->kind == TD_SC_ENUM ? 47 : 38);
        out.u32(static_cast<uint32_t>(td->left.i));
        out.u32(static_cast<uint32_t>(td->right.i));
        out.u32(td->flags);
        out.u32(static_cast<uint32_t>(td->right.i));
        writePairs(out, td, td->right.i);
        return;
    case TD_ACCESS: writeAccess(out, td, id); return;
    case TD_RECORD:
    case TD_TR_ATTR:
    case TD_TR_ATTR_PRV:
    case TD_TR_FIBER:
    case TD_TR_STREAM:
    case TD_TR_STREAM_ARRAY: writeRecordType(out, td, id); return;
    default: return;
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Type identity
// ---------------------------------------------------------------------------------------
int zvxTypeCompare(const type_desc* a, const type_desc* b)
{
    // Compares the cheap common fields first and the payload last. The result must stay a
    // consistent order, since the type map is sorted by it: a field left out here makes types that
    // differ only in that field share one id. NULL sorts before any type.
    if (a == b)
        return 0;
    if (!a || !b)
        return a ? 1 : -1;
    if (int c = order(a->kind, b->kind))
        return c;
    if (int c = order(a->dir, b->dir))
        return c;
    if (int c = order(static_cast<uint32_t>(a->size), static_cast<uint32_t>(b->size)))
        return c;
    if (int c = order(static_cast<int8_t>(a->sub_flags), static_cast<int8_t>(b->sub_flags)))
        return c;
    // Access types are told apart by address, so two equal-looking ones get separate ids, unless
    // both are C types, which go on to the field comparison.
    if (a->kind == TD_ACCESS && !(td_is_c_type(a) && td_is_c_type(b)))
        return addressOrder(a, b);
    // The left bound is skipped for TD_REF, so references that differ only there share one id.
    if (a->kind != TD_REF)
        if (int c = order(a->left.i, b->left.i))
            return c;
    if (int c = order(a->right.i, b->right.i))
        return c;
    if (int c = order(static_cast<int32_t>(a->flags), static_cast<int32_t>(b->flags)))
        return c;
    switch (a->kind) {
    case TD_ENUM: {
        if (a->u.literals == b->u.literals)
            return 0;
        if (!a->u.literals || !b->u.literals)
            return addressOrder(a->u.literals, b->u.literals);
        // The bounds of both types are equal by now, so one range serves both. Only literals
        // within it count: a range 2 to 5 compares indexes 2, 3, 4 and 5, in either direction, and
        // a negative lower bound starts at 0.
        const int32_t lo = a->left.i < a->right.i ? a->left.i : a->right.i;
        const int32_t hi = a->left.i < a->right.i ? a->right.i : a->left.i;
        for (int32_t i = lo >= 0 ? lo : 0; i <= hi; ++i)
            if (int c = textOrder(a->u.literals[i], b->u.literals[i]))
                return c;
        return 0;
    }
    case TD_ARRAY:
        // With sub-flag 0x4 set the elements are compared by structure, so arrays over separately
        // built but equal elements match. Other arrays reach the address comparison at the end and
        // match only when they share the element pointer.
        if ((a->sub_flags & 0x4) && (b->sub_flags & 0x4))
            return zvxTypeCompare(a->u.elem, b->u.elem);
        break;
    case TD_TR_ENUM:
    case TD_TR_STATE: {
        const auto* pa = static_cast<const td_pair*>(a->u.p);
        const auto* pb = static_cast<const td_pair*>(b->u.p);
        if (pa == pb)
            return 0;
        if (!pa || !pb)
            return addressOrder(pa, pb);
        // Both sides have the same right bound here, because it was compared above, so one count
        // fits both arrays.
        for (int32_t i = 0; i < a->right.i; ++i) {
            if (int c = textOrder(pa[i].name, pb[i].name))
                return c;
            if (int c = order(static_cast<int32_t>(pa[i].value), static_cast<int32_t>(pb[i].value)))
                return c;
        }
        return 0;
    }
    default:
        if (isTrRecordKind(a->kind)) {
            if (int c = order(a->sub_flags, b->sub_flags))
                return c;
            const td_member* ma = a->u.members;
            const td_member* mb = b->u.members;
            if (ma == mb)
                return 0;
            if (!ma || !mb)
                return addressOrder(ma, mb);
            for (uint32_t i = 0; i < td_member_count(a); ++i) {
                if (ma[i].offset != mb[i].offset)
                    return ma[i].offset < mb[i].offset ? -1 : 1;
                if (int c = textOrder(ma[i].name, mb[i].name))
                    return c;
                // Member types are compared by structure, so two such records can match without
                // sharing their member arrays.
                if (int c = zvxTypeCompare(ma[i].type, mb[i].type))
                    return c;
            }
            return 0;
        }
        break;
    }
    // For the remaining kinds the payload pointer decides. Two ordinary records with equal
    // contents but different member arrays therefore get two ids and two records.
    return addressOrder(referenceWord(a), referenceWord(b));
}

// ---------------------------------------------------------------------------------------
// Type records
// ---------------------------------------------------------------------------------------
int32_t zvxiLogType(const type_desc* type)
{
    // An SV access type has no record or id of its own; it is logged as the type it designates.
    if (type && type->kind == TD_SV_ACCESS)
        type = type->u.elem;
    if (!type)
        return 0;
    LoggerTypes& s = state();
    auto it = s.types.find(type);
    // The id is taken before the record is written, so nested types get higher ids but come
    // earlier in the stream. With empty maps and a counter of 0, an array of a scalar becomes id
    // 1, its element id 2, and record 2 is written before record 1.
    if (it == s.types.end()) {
        auto e = std::make_unique<TypeEntry>();
        e->type = type;
        e->id = ++s.lastTypeId;
        it = s.types.emplace(type, std::move(e)).first;
    }
    TypeEntry* e = it->second.get();
    // zvxTypeCompare does not look at the strip flag, so the stripped form hangs on the same map
    // entry, with its own id and its own `written` mark. One descriptor can thus appear as two
    // records with different flags.
    if (s.strip && td_is_two_state(type)) {
        if (!e->second) {
            e->second = std::make_unique<TypeEntry>();
            e->second->type = e->type;
            e->second->id = ++s.lastTypeId;
        }
        e = e->second.get();
    }
    if (e->written)
        return e->id;
    zvxlog::Out out;
    // Without a current channel or its TOC the id is returned with the entry left unmarked, so a
    // later call can still write the record.
    if (!out.ok())
        return e->id;
    // Marked first, so a type that refers to itself ends.
    e->written = 1;
    // Recursive calls may insert into the map meanwhile. `e` stays valid, since entries are owned
    // through unique_ptr and do not move.
    writeTypeRecord(out, e->type, e->id);
    return e->id;
}

// Includes the extra ids given to stripped forms, and ids handed out before the maps were last
// forgotten.
int32_t zvxLoggerTypeCount() { return state().lastTypeId; }

// ---------------------------------------------------------------------------------------
// Source files
// ---------------------------------------------------------------------------------------
int32_t zvxiSourceFileId(ZvxWrtFile* fp, const char* name, int32_t value)
{
    (void)fp;
    // Writes no record; `value` takes effect only if the name is new.
    return enterSource(name, value).id;
}

int32_t zvxiSourceFileIdLookup(const char* name)
{
    auto& m = state().sources;
    auto it = m.find(name ? name : "");
    // Does not enter the name. Ids start at 1, so 0 cannot belong to a file.
    return it == m.end() ? 0 : it->second.id;
}

// Not the size of the map: names entered again after zvxLoggerForgetMaps are counted again.
int32_t zvxLoggerSourceFileCount() { return state().sourceCount; }

namespace zvxlog {

int32_t sourceFileRecord(Out& out, const char* name)
{
    // The 0 applies only to a new name; one entered earlier through zvxiSourceFileId keeps its
    // value, and that is what the record carries. `out` must have a channel (ok() true) before
    // this is called.
    SourceEntry& e = enterSource(name, 0);
    if (!e.written) {
        out.u8(35);
        out.u32(static_cast<uint32_t>(e.id));
        out.text(name);
        out.u32(static_cast<uint32_t>(e.value));
        e.written = true;
    }
    return e.id;
}

int32_t sourceFileEnter(const char* name) { return enterSource(name, 0).id; }

}  // namespace zvxlog

void zvxLoggerForgetMaps()
{
    // The counters are left alone, so a type logged afterwards gets a fresh id and a new record,
    // and no earlier id is used twice. This must not run while a type record is being written,
    // because zvxiLogType still holds a pointer to its entry.
    LoggerTypes& s = state();
    s.types.clear();
    s.sources.clear();
    s.strip = false;
}

void zvxiLoggerTypesReset()
{
    // The maps are emptied along with the counters; entries left behind would keep low ids that
    // new types would then receive as well.
    zvxLoggerForgetMaps();
    state().lastTypeId = 0;
    state().sourceCount = 0;
}

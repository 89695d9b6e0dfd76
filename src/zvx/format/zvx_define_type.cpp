// Type tokens of the symbol table, slot checks, bound ordering, the flags upgrade of old
// files, assertion-state tables and the depth check of loaded type chains.
#include "zvx/format/zvx_define_type.h"

#include "base/pool.h"
#include "types/td_ctypes.h"
#include "types/type_desc.h"
#include "zvx/format/zvx_assert_state.h"
#include "zvx/format/zvx_error.h"
#include "zvx/format/zvx_file.h"
#include "zvx/format/zvx_hooks.h"
#include "zvx/format/zvx_toc.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Value sizes of the handle kinds as the format gives them (the sizes the type library's
// constructors give the same kinds where it has one).
// SV strings and virtual interfaces hold a string handle in memory: a pointer, not the
// 4 bytes of the 32-bit layout, or a record member of string type could not hold its value.
constexpr int32_t kStringSize = static_cast<int32_t>(sizeof(void*));
constexpr int32_t kVInterfaceSize = static_cast<int32_t>(sizeof(void*));
// Queues, SystemVerilog dynamic arrays and C strings hold a dynamic buffer record in memory
// (a pointer, a length, a capacity and an allocator pointer), which is what the reader's
// replay writes into them: the 16 and 20 bytes of the 32-bit layout are too small for it.
// The type library's constructors give the writer's types the same sizes, so a record laid
// out on either side puts its members at the same offsets.
constexpr int32_t kDynBufferSize = TD_DYN_BUFFER_SIZE;
constexpr int32_t kCStringSize = kDynBufferSize;
constexpr int32_t kEventSize = 8;
// A C dynamic array holds a 16-byte handle (tag, id, 64-bit word).
constexpr int32_t kDynamicArraySize = TD_C_DYNAMIC_SIZE;
constexpr int32_t kSvDynamicArraySize = kDynBufferSize;
constexpr int32_t kQueueSize = kDynBufferSize;
constexpr int32_t kAssocSize = 24;
constexpr int32_t kAccessSize = 8;
constexpr int32_t kClassRefSize = 8;

// Bits that must be clear for a C type. The complement, 0x00113BC1, is what such a flags word may
// carry: 0x101 passes cTypeFlags, 0x103 fails on bit 0x2.
constexpr uint32_t kNotCMask = 0xFFEEC43Eu;
// Any of these bits makes zvxTdUpgradeFlags return the word as it came. 0x40000, which the upgrade
// itself can set, is among them.
constexpr uint32_t kUpgradeBlock = 0xFF4E0000u;
// Compared with the whole word by tokenVlEnum after the upgrade. Its 0x40000 bit lies in
// kUpgradeBlock, so the value reaches the comparison unchanged from old files too.
constexpr uint32_t kScEnumFlags = 0x40168u;

// The assertion texts name the writer's source as the format's messages always have; the
// number in parentheses is our own source line.
constexpr const char* kArchnum = "archnum < (fp->type_array_size)";
constexpr const char* kTdnum = "tdnum < (fp->type_array_size)";
constexpr const char* kBasetd = "basetd_idx < (fp->type_array_size)";

// Bits 0x1 and 0x100 must both be set. tokenInteger, tokenAccess and recordLayout branch on this,
// so a change here moves integer kinds and record offsets together.
bool cTypeFlags(uint32_t flags) { return (flags & 1) && !(flags & kNotCMask) && (flags & 0x100); }

// The path may be NULL, which a %s conversion must not receive.
const char* fileName(const ZvxFile* f) { return f->path ? f->path : ""; }

int corrupt(ZvxFile* f) { return zvxiTocFail(f, "ZVX Error: file %s data is corrupt.", fileName(f)); }

// Operand reader over the bounded token primitives: after the first failure every read
// gives 0 and ok stays false (the stream is corrupt and sticky).
struct Rd {
    ZvxFile* f;
    bool ok = true;
    uint8_t u8()
    {
        uint8_t v = 0;
        if (ok && !zvxiTocByte(f, &v))
            ok = false;
        return ok ? v : 0;
    }
    int32_t i32()
    {
        int32_t v = 0;
        if (ok && !zvxiTocI32(f, &v))
            ok = false;
        return ok ? v : 0;
    }
    int64_t i64()
    {
        int64_t v = 0;
        if (ok && !zvxiTocI64(f, &v))
            ok = false;
        return ok ? v : 0;
    }
    char* text()
    {
        char* t = nullptr;
        if (ok && !zvxiTocText(f, &t))
            ok = false;
        return ok ? t : nullptr;
    }
    // A failed read gives 0 here and the upgrade leaves 0 alone, so a failure does not turn into
    // flag bits.
    uint32_t flags() { return zvxTdUpgradeFlags(f->version, static_cast<uint32_t>(i32())); }
    // A type operand; a bad number makes the stream corrupt.
    type_desc* type(const char* condition)
    {
        // The result points into the type table, where the slot may still be empty:
        // zvxiTypeOperand tests only the range of the number.
        const int32_t n = i32();
        if (!ok)
            return nullptr;
        type_desc* t = zvxiTypeOperand(f, n, condition);
        if (!t)
            ok = false;
        return t;
    }
    // Clears ok as well as reporting, so later reads through this reader take nothing more from
    // the stream.
    int fail()
    {
        ok = false;
        return corrupt(f);
    }
    // Falls back to ZVX_ERR_FILE so that a failed read without a recorded code is not taken for 0,
    // which means success.
    int result() const { return ok ? 0 : (zvxLastErrorCode() ? zvxLastErrorCode() : ZVX_ERR_FILE); }
};

// Pool memory for a table whose entries were already read (so its size is bounded by the
// stream); held to the loader's memory ceiling before the pool is asked.
void* tableFromPool(ZvxFile*, uint64_t bytes)
{
    // NULL for 0 bytes comes without an error report, so a caller that may ask for nothing has to
    // tell it from a failure itself, as copyTable does.
    if (bytes == 0)
        return nullptr;
    if (bytes > zvxiMemoryCeiling()) {
        zvxReportError(ZVX_ERR_ALLOC, "Memory allocation of %lu bytes failed",
                       static_cast<unsigned long>(bytes));
        return nullptr;
    }
    return zvxiLoaderAlloc(static_cast<size_t>(bytes));
}

// Copies v into pool memory with `extra` further entries behind it, which are not written here; an
// end entry with a NULL name therefore relies on the pool handing out zeroed memory. A NULL result
// means an empty table when *failed is false and no memory when it is true.
template <typename T>
T* copyTable(ZvxFile* f, const std::vector<T>& v, size_t extra, bool* failed)
{
    *failed = false;
    const uint64_t n = v.size() + extra;
    if (n == 0)
        return nullptr;
    auto* out = static_cast<T*>(tableFromPool(f, n * sizeof(T)));
    if (!out) {
        *failed = true;
        return nullptr;
    }
    std::copy(v.begin(), v.end(), out);
    return out;
}

// ---- depth check ----

struct TypeCheck {
    // Slot count when the record was made; the arrays below are indexed by slot number.
    int32_t size = 0;
    int32_t* memoDepth = nullptr;   // depth when the slot was last defined
    uint32_t* memoStamp = nullptr;  // redefinition count at that time
    uint8_t* state = nullptr;       // kDefined, kComplete
    uint32_t* gen = nullptr;        // walk generation that finished the slot
    int32_t* walkDepth = nullptr;   // depth found by that walk
    uint32_t* onPath = nullptr;     // generation of the walk that has the slot on its path
    // Goes up when zvxiTypeSlot clears a slot that was defined. A depth recorded under an older
    // count may rest on types that have since changed, so measure ignores it.
    uint32_t redefinitions = 0;
    // Raised before a walk or a whole-table pass. The arrays start at 0, so a walk in generation 0
    // would take untouched slots for slots on its path.
    uint32_t generation = 0;
};
constexpr uint8_t kDefined = 1;
constexpr uint8_t kComplete = 2;  // every slot below was defined when measured

// Made on first use by depthOk as one block: the record, five 4-byte arrays, then one byte array.
// With 100 slots the arrays take 2,100 bytes. No array is cleared here, so this too relies on
// zeroed pool memory.
TypeCheck* typeCheck(ZvxFile* f)
{
    if (f->typeCheck)
        return static_cast<TypeCheck*>(f->typeCheck);
    const uint64_t n = static_cast<uint64_t>(std::max(f->typeArraySize, 0));
    const uint64_t bytes = sizeof(TypeCheck) + n * (4 + 4 + 4 + 4 + 4 + 1) + 16;
    auto* mem = static_cast<unsigned char*>(tableFromPool(f, bytes));
    if (!mem)
        return nullptr;
    auto* tc = new (mem) TypeCheck();
    unsigned char* p = mem + sizeof(TypeCheck);
    tc->size = f->typeArraySize;
    tc->memoDepth = reinterpret_cast<int32_t*>(p);
    p += n * 4;
    tc->memoStamp = reinterpret_cast<uint32_t*>(p);
    p += n * 4;
    tc->gen = reinterpret_cast<uint32_t*>(p);
    p += n * 4;
    tc->walkDepth = reinterpret_cast<int32_t*>(p);
    p += n * 4;
    tc->onPath = reinterpret_cast<uint32_t*>(p);
    p += n * 4;
    // The byte array comes last because it needs no alignment; placed earlier, an odd slot count
    // would misalign the 4-byte arrays behind it.
    tc->state = p;
    f->typeCheck = tc;
    return tc;
}

// -1 marks NULL or a type outside the table, such as the shared byte element of strings. Such a
// type has no entry in the check arrays, so children drops it.
int32_t slotIndex(const ZvxFile* f, const type_desc* t)
{
    if (!t || !f->types || t < f->types || t >= f->types + f->typeArraySize)
        return -1;
    return static_cast<int32_t>(t - f->types);
}

// Kinds for which children reads u.members as a member table; they are the ones kindOfRecordToken
// gives.
bool recordLike(int kind)
{
    return kind == TD_RECORD || kind == TD_TR_ATTR || kind == TD_TR_ATTR_PRV || kind == TD_TR_STREAM ||
           kind == TD_TR_FIBER || kind == TD_TR_STREAM_ARRAY;
}

// The slots a type's walks descend into (not through class references and access types).
void children(const ZvxFile* f, const type_desc* td, std::vector<int32_t>* out)
{
    out->clear();
    auto add = [&](const type_desc* t) {
        const int32_t i = slotIndex(f, t);
        if (i >= 0)
            out->push_back(i);
    };
    switch (td->kind) {
    case TD_ARRAY:
    case TD_QUEUE:
    case TD_STRING: add(td->u.elem); break;
    case TD_ASSOC:
        // Both types of the pair lie below the array, and either one can close a loop.
        if (td->u.p) {
            auto* pair = static_cast<const td_pair_rec*>(td->u.p);
            add(pair->elem);
            add(static_cast<const type_desc*>(pair->second));
        }
        break;
    case TD_VL_ENUM:
        if (td->u.p)
            add(static_cast<const td_vl_enum_info*>(td->u.p)->base);
        break;
    default:
        if (recordLike(td->kind) && td->u.members) {
            // The two counts can differ, since tokenRecordWithBase lowers w[0] to the visible
            // members. With w[0] = 3 and w[1] = 5 the walk still covers all 5.
            const uint32_t n = std::max(td->left.w[0], td->left.w[1]);
            for (uint32_t i = 0; i < n; ++i)
                add(td->u.members[i].type);
            // For TD_RECORD low.p is the base that tokenRecordWithBase stored; NULL, for no base,
            // is dropped by slotIndex.
            if (td->kind == TD_RECORD)
                add(static_cast<const type_desc*>(td->low.p));
        }
        break;
    }
}

// Depth of the chain below a slot without recursion (explicit stack, bounded by the
// limit). Slots finished in the same generation are reused, so a whole-table pass is
// linear; useMemo also reuses the depth recorded when a slot was defined, which stays
// valid while no slot has been redefined and everything below it was defined.
// Returns the depth, or -1 for a loop or a chain over the limit.
int32_t measure(ZvxFile* f, TypeCheck* tc, int32_t root, bool useMemo, bool* complete)
{
    // One level of the walk: the slot, the slots below it, the index of the next one to visit and
    // the greatest depth found among those already done.
    struct Frame {
        int32_t slot;
        std::vector<int32_t> kids;
        size_t next;
        int32_t best;
    };
    const uint32_t g = tc->generation;
    std::vector<Frame> stack;
    // Growing the stack may move the frames, so a reference to the top frame is dead after this
    // call; the loop goes back to its head and fetches a new one.
    auto push = [&](int32_t s) {
        Frame fr{s, {}, 0, 0};
        children(f, &f->types[s], &fr.kids);
        stack.push_back(std::move(fr));
        tc->onPath[s] = g;
    };
    // Whatever ends the walk, no slot stays marked as on the path.
    struct Unmark {
        std::vector<Frame>& stack;
        TypeCheck* tc;
        ~Unmark()
        {
            for (const Frame& fr : stack)
                tc->onPath[fr.slot] = 0;
        }
    } unmark{stack, tc};
    *complete = true;
    push(root);
    int32_t result = 0;
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next < top.kids.size()) {
            const int32_t k = top.kids[top.next++];
            // A child on the current path closes a loop. For slots 4 -> 7 -> 4, onPath[4] still
            // holds this generation when the children of 7 are visited.
            if (tc->onPath[k] == g)
                return -1;
            // An empty slot counts as depth 1 for now. Defining it later does not raise
            // redefinitions, so clearing *complete is what keeps this result from being reused as
            // a memo.
            if (!(tc->state[k] & kDefined)) {
                *complete = false;
                top.best = std::max(top.best, 1);
                continue;
            }
            // Without this reuse, records that name the same type twice on each level would double
            // the work with every level.
            if (tc->gen[k] == g) {
                top.best = std::max(top.best, tc->walkDepth[k]);
                continue;
            }
            // Both tests are needed: kComplete rules out chains with a slot that was empty when
            // measured, the stamp rules out slots that were defined anew.
            if (useMemo && (tc->state[k] & kComplete) && tc->memoStamp[k] == tc->redefinitions) {
                top.best = std::max(top.best, tc->memoDepth[k]);
                continue;
            }
            // Refuses before the stack outgrows the limit, so a long chain cannot make the walk
            // deeper than that.
            if (static_cast<int>(stack.size()) >= ZVX_TYPE_DEPTH_LIMIT)
                return -1;
            push(k);
            continue;
        }
        // A type with nothing below it has best 0 and so depth 1; an array of it gets depth 2.
        const int32_t depth = top.best + 1;
        // Reused depths do not add to the stack, so the sum needs its own test: a reused child at
        // the limit gives limit + 1 here.
        if (depth > ZVX_TYPE_DEPTH_LIMIT)
            return -1;
        // The results are stored and the path mark cleared before the pop, because top refers to
        // the frame that pop_back destroys.
        tc->gen[top.slot] = g;
        tc->walkDepth[top.slot] = depth;
        tc->onPath[top.slot] = 0;
        stack.pop_back();
        if (stack.empty())
            result = depth;
        else
            stack.back().best = std::max(stack.back().best, depth);
    }
    return result;
}

// Before a definition's layout and width steps: its chain must end and stay shallow.
bool depthOk(ZvxFile* f, type_desc* td)
{
    TypeCheck* tc = typeCheck(f);
    const int32_t slot = slotIndex(f, td);
    // Without a check record the answer is false, since an unmeasured loop could then reach the
    // layout code. A type outside the table passes unmeasured.
    if (!tc || slot < 0)
        return tc != nullptr;
    // From here on other walks descend into this slot, which is how loops over forward references
    // are found: slot 4 may name the empty slot 7, and if 7 later names 4, the walk from 7 meets
    // itself.
    tc->state[slot] = kDefined;
    ++tc->generation;
    bool complete = true;
    const int32_t depth = measure(f, tc, slot, true, &complete);
    if (depth < 0)
        return false;
    // Recorded for incomplete chains as well, but measure takes the value only together with
    // kComplete.
    tc->memoDepth[slot] = depth;
    tc->memoStamp[slot] = tc->redefinitions;
    if (complete)
        tc->state[slot] |= kComplete;
    return true;
}

// ---- tables of marker texts ----

const char* const* lastMarkers()
{
    // Looked for in the last literal of an assertion-state enum. sharedMarker stops at the closing
    // NULL, so it must stay the final entry.
    static const char* const m[] = {td_reserved_func_cov_literal,
                                    td_reserved_sva_func_cov_literal,
                                    td_reserved_assertion_literal,
                                    td_reserved_replicator_literal,
                                    td_reserved_immed_assert_literal,
                                    td_reserved_immed_cover_literal,
                                    nullptr};
    return m;
}
const char* const* beforeLastMarkers()
{
    // Looked for one place before the last literal; the closing NULL is needed here as well.
    static const char* const m[] = {td_reserved_svassertion_literal, td_reserved_vhdl_assert_literal,
                                    td_reserved_cy_assert_literal, nullptr};
    return m;
}
// Returns the list's own pointer, not `text`, so a literal table filled from it holds the
// library's constant in place of the file's copy. NULL when nothing matches.
const char* sharedMarker(const char* text, const char* const* markers)
{
    if (!text)
        return nullptr;
    for (; *markers; ++markers)
        if (std::strcmp(text, *markers) == 0)
            return *markers;
    return nullptr;
}

// ---- the tokens ----

void setBounds32(type_desc* td, int32_t left, int32_t right)
{
    td->left.i = left;
    td->right.i = right;
}

// Left, then right (two statements: the order of reads is the file's).
void readBounds32(Rd& r, type_desc* td)
{
    const int32_t left = r.i32();
    const int32_t right = r.i32();
    setBounds32(td, left, right);
}

// High and low from a direction byte read from the file (1 ascending, else descending).
void boundsFromDir(type_desc* td, uint8_t dir)
{
    // The byte is kept as read: 255 becomes -1, while 0 stays 0 and still counts as descending.
    // The bounds are not compared, so left 7 and right 0 with byte 1 give low 7 and high 0, an
    // empty range.
    td->dir = static_cast<int8_t>(dir);
    if (dir == 1) {
        td->low.i = td->left.i;
        td->high.i = td->right.i;
    } else {
        td->low.i = td->right.i;
        td->high.i = td->left.i;
    }
}

// Tokens 31, 38, 42, 43, 47: direction by the order of the two bounds.
void boundsByOrder(type_desc* td)
{
    // Equal bounds count as ascending here, unlike in zvxTdOrderBounds32.
    td->dir = td->right.i < td->left.i ? -1 : 1;
    td->high.i = std::max(td->left.i, td->right.i);
    td->low.i = std::min(td->left.i, td->right.i);
}

int tokenInteger(Rd& r, type_desc* td)
{
    const ZvxFile* f = r.f;
    const int32_t left = r.i32(), right = r.i32();
    // Flags exist from version 40 and the size from 41. Reading them from an older file would take
    // the bytes of the next token as operands.
    const uint32_t flags = f->version >= 40 ? r.flags() : 0;
    const int32_t size = f->version >= 41 ? r.i32() : 4;
    if (!r.ok)
        return r.result();
    td->kind = TD_SCALAR;
    setBounds32(td, left, right);
    td->flags = flags;
    td->size = size;
    zvxTdOrderBounds32(td);
    // C integers become TD_INTEGER whatever their size, and flags such as 0x341 force one byte
    // over the size just read. Other types stay TD_SCALAR unless they are 8 bytes wide.
    if (cTypeFlags(flags)) {
        td->kind = TD_INTEGER;
        if ((flags & 0x340) == 0x340 || (flags & 0x380) == 0x380)
            td->size = 1;
    } else if (size == 8) {
        td->kind = TD_INTEGER;
    }
    return 0;
}

int tokenReal(Rd& r, type_desc* td, int token)
{
    const ZvxFile* f = r.f;
    td->kind = token == 75 ? TD_FLOAT : TD_REAL;
    td->left.i64 = r.i64();
    td->right.i64 = r.i64();
    // Token 67 has flags and a size whatever the version, and token 17 has neither. The remaining
    // two gained both at version 41 and take 8 bytes before it.
    if (token == 67) {
        td->flags = r.flags() | 0x0C0A0001u;
        td->size = r.i32();
    } else if (token == 17) {
        td->kind = TD_TIME;
        td->size = 8;
    } else {
        if (f->version >= 41)
            td->flags = r.flags();
        td->size = f->version < 41 ? 8 : r.i32();
    }
    // The bounds are ordered as 64-bit integers for the real and float kinds too. Failed reads
    // have left zeros by now, and result() reports them.
    zvxTdOrderBounds64(td);
    return r.result();
}

int tokenEnum(Rd& r, type_desc* td)
{
    ZvxFile* f = r.f;
    td->kind = TD_ENUM;
    uint32_t flags = 0;
    if (f->version < 81) {
        // Read raw, because the upgrade follows below for both file layouts; applied twice it
        // would turn 0x2 into 0x3 and then into 0x40003.
        if (f->version >= 41)
            flags = static_cast<uint32_t>(r.i32());
        const int32_t n = r.i32();
        if (!r.ok)
            return r.result();
        if (n < 0)
            return r.fail();
        // Old files give only a count: 3 literals become the bounds 0 and 2.
        setBounds32(td, 0, n - 1);
        zvxTdOrderBounds32(td);
    } else {
        const int32_t left = r.i32(), right = r.i32();
        const uint8_t dir = r.u8();
        flags = static_cast<uint32_t>(r.i32());
        if (!r.ok)
            return r.result();
        // The bounds are positions in the literal table, so negative ones are refused.
        if (left < 0 || right < 0)
            return r.fail();
        setBounds32(td, left, right);
        boundsFromDir(td, dir);
    }
    td->flags = zvxTdUpgradeFlags(f->version, flags);
    // max(left, right) + 1 texts; the table grows with the texts actually read.
    const int64_t count = int64_t{std::max(td->left.i, td->right.i)} + 1;
    std::vector<const char*> lits;
    for (int64_t i = 0; i < count && r.ok; ++i) {
        char* t = r.text();
        if (r.ok)
            lits.push_back(t);
    }
    if (!r.ok)
        return r.result();
    bool failed = false;
    td->u.literals = copyTable(f, lits, 0, &failed);
    if (failed)
        return r.fail();
    // One byte holds positions up to 255: a right bound of 255 gives size 1, 256 gives size 4.
    td->size = (td->right.i > 255 || td->left.i > 255) ? 4 : 1;
    // Has to come last, since it reads the literals and bounds set above and may replace both.
    if (zvxIsAssertStateEnum(td) || zvxIsShortAssertStateEnum(td))
        zvxTdAssertStateTable(f, td, static_cast<int32_t>(count));
    return 0;
}

int tokenArray(Rd& r, type_desc* td)
{
    ZvxFile* f = r.f;
    td->kind = TD_ARRAY;
    readBounds32(r, td);
    if (f->version < 81)
        zvxTdOrderBounds32(td);
    else
        boundsFromDir(td, r.u8());
    type_desc* elem = r.type(kArchnum);
    if (!r.ok)
        return r.result();
    td->u.elem = elem;
    type_desc* index = nullptr;
    if (f->version >= 50) {
        // -1 stands for no index type. Any other number must name a slot, even though only an enum
        // is put to use below.
        const int32_t n = r.i32();
        if (!r.ok)
            return r.result();
        if (n != -1) {
            index = zvxiTypeOperand(f, n, kArchnum);
            if (!index)
                return r.fail();
        }
    }
    // Bounds 7 and 0 descending give d = 7 and 8 elements, which is 32 bytes with 4-byte elements.
    // Bounds that run against the direction give a d of -1 or less and count 0. The 64-bit
    // arithmetic keeps extreme bounds from overflowing.
    const int64_t d = td->dir == 1 ? int64_t{td->right.i} - td->left.i : int64_t{td->left.i} - td->right.i;
    const int64_t count = d + 1 < 0 ? 0 : d + 1;
    const int64_t size = count * int64_t{elem->size};
    // -1 stands for a size that does not fit 32 bits. The element's size is taken as it stands
    // now; defining its slot again later does not update this array.
    td->size = size > INT32_MAX || size < INT32_MIN ? -1 : static_cast<int32_t>(size);
    td->sub_flags = f->version >= 70 ? r.u8() : 0;
    if (f->version >= 40)
        td->flags = r.flags();
    if (!r.ok)
        return r.result();
    // td_forget_index_type is the counterpart; zvxiTypeSlot and zvxiTypeTableRelease call it for
    // arrays before a slot is reused or given up.
    if (index && index->kind == TD_ENUM)
        td_set_index_type(td, index);
    // A dynamic array's value is a handle or a buffer record, so a fixed size replaces the one
    // computed from the bounds. Bit 0x100 is not asked for: 0x10001 passes here but not in
    // cTypeFlags.
    if ((td->flags & 1) && !(td->flags & kNotCMask) && (td->flags & 0x10000))
        td->size = kDynamicArraySize;
    else if (td_flag(td, TDF_DYNAMIC))
        td->size = kSvDynamicArraySize;
    return 0;
}

// Steps of token 6 after the depth check: packed size and the packed-element mark.
void finishArray(type_desc* td)
{
    // The bits count only together: 0x8 or 0x10000000 without bit 0 does not lead to a packed
    // size.
    if ((td->flags & 0x9) == 0x9 || (td->flags & 0x10000001) == 0x10000001)
        td_update_packed_size(td);
    td_inherit_packed_mark(td, td->u.elem);
}

// Reads straight through without tests in between: after a failure the remaining reads give 0 or
// NULL, and the error from result() makes the half-filled slot irrelevant.
int tokenQueue(Rd& r, type_desc* td)
{
    ZvxFile* f = r.f;
    td->kind = TD_QUEUE;
    readBounds32(r, td);
    // Only the direction is kept; low and high stay 0 from the cleared slot.
    td->dir = static_cast<int8_t>(r.u8());
    td->u.elem = r.type(kArchnum);
    td->size = kQueueSize;
    td->sub_flags = f->version >= 70 ? r.u8() : 0;
    if (f->version >= 40)
        td->flags = r.flags();
    return r.result();
}

int tokenAssoc(Rd& r, type_desc* td)
{
    ZvxFile* f = r.f;
    td->kind = TD_ASSOC;
    auto* pair = static_cast<td_pair_rec*>(tableFromPool(f, sizeof(td_pair_rec)));
    if (!pair)
        return r.fail();
    td->u.p = pair;
    readBounds32(r, td);
    td->dir = static_cast<int8_t>(r.u8());
    // The file holds the type for `second` ahead of the one for `elem`; exchanging the two
    // statements would swap them.
    pair->second = r.type(kArchnum);
    pair->elem = r.type(kArchnum);
    td->size = kAssocSize;
    td->sub_flags = f->version >= 70 ? r.u8() : 0;
    if (f->version >= 40)
        td->flags = r.flags();
    return r.result();
}

// Reads N members (name, type) into a table that grows as they are read.
bool readMembers(Rd& r, int64_t n, uint32_t extraFlags, const char* condition, std::vector<td_member>* out)
{
    for (int64_t i = 0; i < n && r.ok; ++i) {
        td_member m{};
        m.name = r.text();
        m.flags = extraFlags;
        m.type = r.type(condition);
        if (r.ok)
            out->push_back(m);
    }
    return r.ok;
}

// Tokens 7 and 34 both give TD_RECORD, so code that must tell them apart looks at the token, as
// recordLayout does.
int kindOfRecordToken(int token)
{
    switch (token) {
    case 36: return TD_TR_ATTR;
    case 37: return TD_TR_ATTR_PRV;
    case 44: return TD_TR_STREAM;
    case 45: return TD_TR_FIBER;
    case 58: return TD_TR_STREAM_ARRAY;
    default: return TD_RECORD;
    }
}

// The union token is tested first and gets the union layout whatever its flags. The two flag tests
// exclude each other, since 0x400 is in kNotCMask; what matches none of them is laid out as a VHDL
// record.
void recordLayout(type_desc* td, int token)
{
    if (token == 34) {
        td_layout_union(td);
    } else if (cTypeFlags(td->flags)) {
        td_c_layout(td);
    } else if ((td->flags & 0x401) == 0x401) {
        td_layout_struct(td);
    } else {
        td_layout_vhdl_record(td);
    }
}

int tokenRecord(Rd& r, type_desc* td, int token)
{
    ZvxFile* f = r.f;
    const int v = f->version;
    td->kind = static_cast<int16_t>(kindOfRecordToken(token));
    // In versions 50 to 89 this bit is implied by the token; from 90 on the byte read from the
    // file replaces it.
    if ((token == 7 || token == 34) && v >= 50 && v <= 89)
        td->sub_flags |= 1;
    int32_t n = 0;
    std::vector<td_member> members;
    if (v >= 90) {
        // From version 90 flags and count stand before the members. Older files have the flags
        // after them, so the two branches cannot share their reads.
        uint8_t sub = r.u8();
        const uint32_t flags = r.flags();
        n = r.i32();
        if (!r.ok)
            return r.result();
        if (n < 0)
            return r.fail();
        // Both fields are stored before the test because td_is_union is given nothing but td.
        td->flags = flags;
        td->sub_flags = sub;
        if (td_is_union(td)) {
            // In a union 0x40 from the file becomes 0x02 in memory, so 0x41 turns into 0x03. Other
            // records lose 0x02 below, which leaves that bit to unions.
            if (sub & 0x40)
                sub = static_cast<uint8_t>((sub & ~0x40) | 0x02);
        } else {
            sub = static_cast<uint8_t>(sub & ~0x02);
        }
        td->sub_flags = sub;
        if (!readMembers(r, n, 0, kArchnum, &members))
            return r.result();
    } else {
        n = r.i32();
        if (!r.ok)
            return r.result();
        if (n < 0)
            return r.fail();
        if (!readMembers(r, n, 0, kArchnum, &members))
            return r.result();
        // This branch serves versions below 90, so the byte is read in versions 80 to 89 for these
        // two tokens.
        if ((token == 36 || token == 37) && v >= 80)
            td->sub_flags = r.u8();
        if (v >= 41)
            td->flags = r.flags();
        if (!r.ok)
            return r.result();
        // Old files have no tagged unions.
        if (td->kind == TD_RECORD && (td->sub_flags & 0x02))
            return zvxiTocFail(f,
                               "%s: Corrupt ZVX File:\nsrc\\tkgui\\zvxDefineType(%d) Internal "
                               "assertion: !((td)->kind == TD_RECORD && ((td)->flags & (1<<1)))",
                               fileName(f), __LINE__);
    }
    const bool tagged = token == 34 && td->kind == TD_RECORD && (td->sub_flags & 0x02);
    // The counts set below are n - 1 and n - 2; with n = 1 the second would wrap to 4,294,967,295.
    if (tagged && n < 2)
        return r.fail();
    bool failed = false;
    td->u.members = copyTable(f, members, 0, &failed);
    if (failed)
        return r.fail();
    // Both counts are n during the depth check, so children visits all members, the tag included.
    td->left.w[0] = td->left.w[1] = static_cast<uint32_t>(n);
    // These tokens have no base, and children would follow low.p of a TD_RECORD as one.
    td->low.i64 = 0;
    td->dir = 1;
    // Measured here and not in zvxiDefineType, because the layout below already needs a chain that
    // ends.
    if (!depthOk(f, td))
        return r.fail();
    if (tagged) {
        // The file lists the tag member last; the union layout refills its entry.
        td->left.w[0] = static_cast<uint32_t>(n - 1);
        // With 4 members in the file the layout starts from the counts 3 and 2.
        td->left.w[1] = static_cast<uint32_t>(n - 2);
    }
    recordLayout(td, token);
    return 0;
}

int tokenRecordWithBase(Rd& r, type_desc* td)
{
    ZvxFile* f = r.f;
    td->kind = TD_RECORD;
    const int32_t base = r.i32();
    if (!r.ok)
        return r.result();
    // 0 stands for no base, so slot 0 cannot serve as one; in tokenArray the mark for no type is
    // -1.
    if (base != 0) {
        type_desc* b = zvxiTypeOperand(f, base, kTdnum);
        if (!b)
            return r.fail();
        td->low.p = b;
    }
    const int32_t n = r.i32();
    const int32_t visible = r.i32();
    if (!r.ok)
        return r.result();
    // `visible` becomes w[0] and the start of the marking loop below, so it must lie between 0 and
    // n.
    if (n < 0 || visible < 0 || visible > n)
        return r.fail();
    td->dir = 1;
    std::vector<td_member> members;
    if (!readMembers(r, n, TD_MEMBER_WORD_BEFORE, kTdnum, &members))
        return r.result();
    td->flags = r.flags();
    if (!r.ok)
        return r.result();
    bool failed = false;
    td->u.members = copyTable(f, members, 0, &failed);
    if (failed)
        return r.fail();
    td->left.w[0] = td->left.w[1] = static_cast<uint32_t>(n);
    if (!depthOk(f, td))
        return r.fail();
    // The layout works on all n members before any is marked static. Afterwards, with n = 5 and
    // visible = 3, w[0] becomes 3 and members 3 and 4 get the mark.
    td_layout_struct(td);
    td->left.w[0] = static_cast<uint32_t>(visible);
    for (int32_t i = visible; i < n; ++i)
        td->u.members[i].flags |= TD_MEMBER_STATIC;
    return 0;
}

int tokenAccess(Rd& r, type_desc* td)
{
    ZvxFile* f = r.f;
    td->kind = TD_ACCESS;
    td->sub_flags |= 0x20;
    // Old files carry a word here that is not kept; it is read so that the stream stands at the
    // flags.
    if (f->version < 142)
        r.i32();
    td->size = kAccessSize;
    if (f->version >= 41)
        td->flags = r.flags();
    td->u.elem = r.type(kTdnum);
    if (!r.ok)
        return r.result();
    // Below version 142 there is no second type operand: left.p points back at the slot itself, or
    // stays NULL for C flags. The self-pointer is no loop for measure, which does not descend into
    // access types.
    if (f->version < 142) {
        if (!cTypeFlags(td->flags))
            td->left.p = td;
        return 0;
    }
    td->left.p = r.type(kTdnum);
    char* name = r.text();
    // Read and dropped to reach the type id.
    r.text();
    const int32_t typeId = r.i32();
    char* registered = r.text();
    if (!r.ok)
        return r.result();
    td->right.p = name;
    // Id 0 registers nothing, and the hook may be unset. An absent or empty registered name gives
    // way to `name`.
    if (typeId != 0 && zvxiReaderHooks()->registerResolvedType)
        zvxiReaderHooks()->registerResolvedType(f, td, typeId, registered && *registered ? registered : name);
    return 0;
}

// Tokens 38, 42, 43, 47 (and 31 on its SystemC path): a pair table of N entries, N not
// below the right bound (users count the literals by it).
int readPairs(Rd& r, type_desc* td, int32_t n, bool skipWord, size_t extra)
{
    // Covers the caller's reads too, so callers need no test between reading n and this call.
    if (!r.ok)
        return r.result();
    if (n < 0 || n < td->right.i)
        return r.fail();
    std::vector<td_pair> pairs;
    for (int32_t i = 0; i < n && r.ok; ++i) {
        td_pair p{};
        p.name = r.text();
        p.value = r.i32();
        // Entries of token 31 have one more word behind the value, which must be consumed to reach
        // the next name.
        if (skipWord)
            r.i32();
        if (r.ok)
            pairs.push_back(p);
    }
    if (!r.ok)
        return r.result();
    bool failed = false;
    // With n = 0 the table is NULL even when extra is 1, so there is no end entry to look at in
    // that case.
    td->u.p = n > 0 ? copyTable(r.f, pairs, extra, &failed) : nullptr;
    if (failed)
        return r.fail();
    return 0;
}

int tokenVlEnum(Rd& r, type_desc* td)
{
    ZvxFile* f = r.f;
    td->kind = TD_VL_ENUM;
    readBounds32(r, td);
    boundsByOrder(td);
    const uint32_t flags = r.flags();
    if (!r.ok)
        return r.result();
    // This form has no base operand and no value words, so it has to return before the reads
    // below.
    if (flags == kScEnumFlags) {
        td->kind = TD_SC_ENUM;
        td->flags = 0;
        td->size = 4;
        const int32_t n = r.i32();
        // N + 1 pairs: the entry after the last has a NULL name.
        return readPairs(r, td, n, true, 1);
    }
    td->flags = flags;
    // (span + 32) >> 5 rounds span + 1 bits up to whole 32-bit words. Bounds 7 and 0 give one
    // word: 4 bytes when both bits of 0x21 are set, otherwise 8. Bounds 32 and 0 give two words, 8
    // or 16 bytes.
    const int64_t span = int64_t{td->high.i} - td->low.i;
    const int64_t size = ((flags & 0x21) == 0x21 ? 4 : 8) * ((span + 32) >> 5);
    td->size = size > INT32_MAX ? -1 : static_cast<int32_t>(size);
    type_desc* base = nullptr;
    if (f->version >= 82) {
        // As in tokenRecordWithBase, 0 stands for no base.
        const int32_t b = r.i32();
        if (!r.ok)
            return r.result();
        if (b != 0) {
            base = zvxiTypeOperand(f, b, kBasetd);
            if (!base)
                return r.fail();
        }
    }
    const int32_t n = r.i32();
    if (!r.ok)
        return r.result();
    if (n < 0)
        return r.fail();
    auto* info = static_cast<td_vl_enum_info*>(tableFromPool(f, sizeof(td_vl_enum_info)));
    if (!info)
        return r.fail();
    info->base = base;
    info->info = td;
    info->count = n;
    td->u.p = info;
    const bool twoState = (flags & 0x21) == 0x21;
    const int64_t bits = td->size == 0 ? 0 : span + 1;
    // A literal has as many words in the file as a value of the type needs: 8 bits take one word
    // with 0x21 set and two without, 33 bits take two and four.
    const int64_t words = std::max<int64_t>(1, (bits + 31) >> 5) * (twoState ? 1 : 2);
    std::vector<td_vl_literal> lits;
    std::vector<uint32_t> value;
    for (int32_t i = 0; i < n && r.ok; ++i) {
        td_vl_literal lit{};
        lit.name = r.text();
        value.clear();
        for (int64_t w = 0; w < words && r.ok; ++w)
            value.push_back(static_cast<uint32_t>(r.i32()));
        if (!r.ok)
            break;
        bool failed = false;
        // The word count is not stored with the table here; it follows from the bounds and flags
        // of the type.
        lit.value = copyTable(f, value, 0, &failed);
        if (failed)
            return r.fail();
        lits.push_back(lit);
    }
    if (!r.ok)
        return r.result();
    if (n > 0) {
        bool failed = false;
        info->literals = copyTable(f, lits, 1, &failed);
        if (failed)
            return r.fail();
    }
    return 0;
}

int tokenVector(Rd& r, type_desc* td, int token)
{
    ZvxFile* f = r.f;
    const int32_t left = r.i32(), right = r.i32();
    uint32_t flags = 0;
    // Tokens 19 and 22 have no flags operand. The others lack it below version 20, where token 21
    // alone counts as packed through 0x40000.
    if (token != 19 && token != 22) {
        if (f->version >= 20)
            flags = r.flags();
        else if (token == 21)
            flags = 0x40000;
    }
    if (!r.ok)
        return r.result();
    const int isSigned = (flags & 0x2) ? 1 : 0;
    const int packed = (flags & 0x40000) ? 1 : 0;
    const int kind = (flags & 0x20) ? TD_BIT : TD_REG;
    switch (token) {
    case 18:
    case 32:
        if (token == 18)
            td_init_vector_coded(td, kind, isSigned, left, right, -1);
        else
            td_init_verilog_vector(td, kind, isSigned, left, right);
        if (packed && !(td_kind_props(kind) & TDP_REAL))
            td->flags |= 0x40009;
        // The initialisers above are not given this bit, so it is added afterwards, together with
        // bit 0.
        if (flags & 0x4000)
            td->flags |= 0x4001;
        break;
    case 19: td_init_vector(td, TD_REG, 1, left, right); break;
    // The kind is TD_NET whatever bit 0x20 says; only sign and packing come from the flags.
    case 20: td_init_vector_packed(td, TD_NET, isSigned, packed, left, right); break;
    case 21:
        td_init_vector_packed(td, kind, isSigned, packed, left, right);
        td->flags |= 0x11;
        if (flags & 0x4000)
            td->flags |= 0x4001;
        break;
    default:  // 22
        td_init_vector(td, TD_REG, 1, left, right);
        td->flags |= 0x11;
        // Two bytes for each started group of 8 bits: width 8 gives 15 >> 2 = 3, cut to 2, and
        // width 9 gives 4. It uses td->width, so td_init_vector has to run first.
        td->size = static_cast<int32_t>(((td->width + 7) >> 2) & ~1u);
        break;
    }
    return 0;
}

int tokenOther(Rd& r, type_desc* td, int token)
{
    ZvxFile* f = r.f;
    switch (token) {
    case 48:  // string
        td->flags = r.flags() | 0x4005;
        td->kind = TD_STRING;
        td->size = kStringSize;
        // 0 to -1 ascending is an empty range: the type itself fixes no length.
        td->left.i = 0;
        td->right.i = -1;
        td->high.i = -1;
        td->low.i = 0;
        td->dir = 1;
        // The element lives outside the type table and is shared by the string types, so it must
        // not be changed through one of them. Walks stop there, as slotIndex gives -1.
        td->u.elem = zvxTdSharedByte();
        break;
    case 53:  // C string
        td->flags = r.flags();
        td->kind = TD_C_STRING;
        td->size = kCStringSize;
        td->dir = 1;
        break;
    case 59:  // event
        td->sub_flags = r.u8();
        td->flags = r.flags();
        td->kind = TD_EVENT;
        td->size = kEventSize;
        break;
    case 73:  // virtual interface
        // The text exists from version 141 on; in older files the flags follow the slot number
        // directly.
        td->u.p = f->version > 140 ? r.text() : nullptr;
        td->flags = r.flags() | 0x4005;
        td->kind = TD_VINTERFACE;
        td->size = kVInterfaceSize;
        td->dir = 1;
        break;
    case 52:  // class reference
        td->kind = TD_REF;
        // The target may still be empty or may contain this very reference. Walks do not follow
        // TD_REF, so a class that refers to itself is not refused as a loop.
        td->u.rec_td = r.type(kTdnum);
        td->flags = r.flags();
        td->size = kClassRefSize;
        break;
    case 78:
        td->kind = TD_ACCESS;
        td->size = kAccessSize;
        break;
    case 79:
        td->kind = TD_ACCESS;
        td->size = r.i32();
        if (f->version >= 41)
            td->flags = r.flags();
        // Consumed only to bring the stream to the next token.
        r.i32();
        td->u.p = nullptr;
        break;
    case 38:
    case 47:
    case 42:
    case 43: {
        td->kind = token == 38   ? TD_SC_EVENT
                   : token == 47 ? TD_SC_ENUM
                   : token == 42 ? TD_TR_ENUM
                                 : TD_TR_STATE;
        readBounds32(r, td);
        boundsByOrder(td);
        // Tokens 42 and 43 have no flags operand; reading one would swallow the pair count.
        td->flags = (token == 38 || token == 47) ? r.flags() : 0;
        td->size = token == 43 ? 1 : 4;
        const int32_t n = r.i32();
        return readPairs(r, td, n, false, 0);
    }
    default: break;
    }
    return r.result();
}

}  // namespace

// Brings flags of files below version 160 to the newer form: 0x2 becomes 0x3 and 0x101 becomes
// 0x40101. A word must pass through once only, because bit 0 means something else afterwards. Zero
// stays zero, so a type without flags keeps none.
uint32_t zvxTdUpgradeFlags(int version, uint32_t flags)
{
    if (version >= 160 || flags == 0 || (flags & kUpgradeBlock))
        return flags;
    // The old bit 0 is carried over to 0x40000 before bit 0 is set for all; in the reverse order
    // every word would gain 0x40000.
    if (flags & 1)
        flags |= 0x40000;
    return flags | 1;
}

// Equal bounds come out as descending, whereas zvxTdOrderBounds64 makes them ascending: 5 and 5
// give dir -1 here and 1 there. An array has one element either way.
void zvxTdOrderBounds32(type_desc* td)
{
    if (td->left.i < td->right.i) {
        td->dir = 1;
        td->low.i = td->left.i;
        td->high.i = td->right.i;
    } else {
        td->dir = -1;
        td->low.i = td->right.i;
        td->high.i = td->left.i;
    }
}

void zvxTdOrderBounds64(type_desc* td)
{
    if (td->left.i64 > td->right.i64) {
        td->dir = -1;
        td->high.i64 = td->left.i64;
        td->low.i64 = td->right.i64;
    } else {
        td->dir = 1;
        td->high.i64 = td->right.i64;
        td->low.i64 = td->left.i64;
    }
}

// Built by the first call and kept for the life of the process; the language runs the initialiser
// once even when threads race for it.
type_desc* zvxTdSharedByte()
{
    static type_desc byte = [] {
        type_desc t{};
        td_init_verilog_vector(&t, TD_BIT, 1, 7, 0);
        return t;
    }();
    return &byte;
}

const type_desc* zvxTdSharedEmpty()
{
    static const type_desc empty{};
    return &empty;
}

// Compares raw bytes, so a slot counts as empty from the memset in zvxiTypeSlot until a token
// stores something nonzero. NULL gives false.
bool zvxTdSlotIsEmpty(const type_desc* td)
{
    return td && std::memcmp(td, zvxTdSharedEmpty(), sizeof(type_desc)) == 0;
}

// Exchanges the table of a short-form enum for a full one of 36 entries, then puts library
// constants in place of known marker texts at the end. `count` is the number of literals in the
// file's table and must not exceed it, since entries are read by it.
void zvxTdAssertStateTable(ZvxFile* f, type_desc* td, int32_t count)
{
    if (!td || td->kind != TD_ENUM || !td->u.literals || count < 1)
        return;
    const char** table = td->u.literals;
    if (zvxIsShortAssertStateEnum(td) && !zvxIsAssertStateEnum(td)) {
        // When memory runs out the file's table and bounds stay in place, and the marker step
        // below works on those.
        auto** t36 = static_cast<const char**>(tableFromPool(f, 36 * sizeof(char*)));
        if (t36) {
            // Entries 0 to 31 take the library's names, not the file's. Entries 32 to 35 start as
            // "", so places the switch skips hold a text and not NULL.
            for (int i = 0; i < 32; ++i)
                t36[i] = zvxAssertStateName(i);
            for (int i = 32; i < 36; ++i)
                t36[i] = "";
            const char** src = table;
            // Where the file's extra literals go in the full table, by literal count.
            switch (count) {
            // The extra literals follow 8 or 16 leading ones, so they start at src[8] or src[16].
            // With 10 literals src[8] goes to 32 and src[9] to 34; place 33 is filled only for 12
            // and 20. Other counts leave all four as "".
            case 9: t36[32] = src[8]; break;
            case 10:
                t36[32] = src[8];
                t36[34] = src[9];
                break;
            case 11:
                t36[32] = src[8];
                t36[34] = src[9];
                t36[35] = src[10];
                break;
            case 12:
                t36[32] = src[8];
                t36[33] = src[9];
                t36[34] = src[10];
                t36[35] = src[11];
                break;
            case 19:
                t36[32] = src[16];
                t36[34] = src[17];
                t36[35] = src[18];
                break;
            case 20:
                t36[32] = src[16];
                t36[33] = src[17];
                t36[34] = src[18];
                t36[35] = src[19];
                break;
            default: break;
            }
            // The bound must name the last entry of the new table, because the marker step indexes
            // by it.
            td->right.i = 35;
            td->high.i = 35;
            td->u.literals = t36;
        }
    }
    // Taken after the exchange, while `table` still points at the file's literals. For a short
    // form of 10 literals, texts 8 and 9 are tested and entries 34 and 35 written.
    const int32_t right = td->right.i;
    if (count >= 2 && right >= 1) {
        if (const char* m = sharedMarker(table[count - 2], beforeLastMarkers()))
            td->u.literals[right - 1] = m;
    }
    if (right >= 0) {
        if (const char* m = sharedMarker(table[count - 1], lastMarkers()))
            td->u.literals[right] = m;
    }
}

// Clears a slot for a new definition; NULL, after a report, for a number outside the table.
// Pointers other types hold to the slot stay valid and will see the new type.
type_desc* zvxiTypeSlot(ZvxFile* f, int32_t number)
{
    if (number < 0 || number >= f->typeArraySize || !f->types) {
        std::fprintf(stderr, "assert fail, fp %p, type_array_size %d\n", static_cast<void*>(f),
                     f->typeArraySize);
        zvxiTocFail(f, "src\\tkgui\\zvxDefineType(%d) Internal assertion: num < fp->type_array_size",
                    __LINE__);
        return nullptr;
    }
    type_desc* td = &f->types[number];
    // Filling an empty slot need not raise the count, because a complete memo had no empty slot
    // below it. The state goes to 0 until depthOk marks the slot defined again.
    if (TypeCheck* tc = static_cast<TypeCheck*>(f->typeCheck)) {
        if (tc->state[number] & kDefined)
            ++tc->redefinitions;
        tc->state[number] = 0;
    }
    // Has to precede the memset, which wipes the kind tested here; otherwise a link set for the
    // old array would carry over to the new type.
    if (td->kind == TD_ARRAY)
        td_forget_index_type(td);
    td_contains_dynamic_forget(td);
    std::memset(td, 0, sizeof *td);
    return td;
}

// Accepts empty slots, so a type may name one that is defined later; loops and overlong chains are
// left to the depth checks.
type_desc* zvxiTypeOperand(ZvxFile* f, int32_t number, const char* condition)
{
    if (number < 0 || number >= f->typeArraySize || !f->types) {
        zvxiTocFail(f, "%s: Corrupt ZVX File:\nsrc\\tkgui\\zvxDefineType(%d) Internal assertion: %s",
                    fileName(f), __LINE__, condition);
        return nullptr;
    }
    return &f->types[number];
}

// Must agree with the dispatch in zvxiDefineType: a token accepted here without a case there ends
// in the default of tokenOther, which reads no operands and leaves the stream in the wrong place.
bool zvxiIsTypeToken(int token)
{
    switch (token) {
    case 3:
    case 4:
    case 5:
    case 6:
    case 7:
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
    case 22:
    case 30:
    case 31:
    case 32:
    case 34:
    case 36:
    case 37:
    case 38:
    case 42:
    case 43:
    case 44:
    case 45:
    case 47:
    case 48:
    case 49:
    case 52:
    case 53:
    case 58:
    case 59:
    case 67:
    case 73:
    case 74:
    case 75:
    case 76:
    case 78:
    case 79: return true;
    default: return false;
    }
}

// Reads the slot number, clears the slot and lets the token's function fill it; the depth check,
// packed-array steps and bit width follow in that order. An unknown token gives 0 with none of its
// operands read.
int zvxiDefineType(ZvxFile* f, int token)
{
    if (!zvxiIsTypeToken(token)) {
        std::fprintf(stderr, "Unknown type encountered in define_type: %d\n", token);
        return 0;
    }
    Rd r{f};
    const int32_t number = r.i32();
    if (!r.ok)
        return r.result();
    type_desc* td = zvxiTypeSlot(f, number);
    if (!td)
        return r.fail();
    int result = 0;
    // Set for records, whose functions call depthOk themselves ahead of their layout.
    bool measured = false;
    switch (token) {
    case 3: result = tokenInteger(r, td); break;
    case 4:
    case 75:
    case 67:
    case 17: result = tokenReal(r, td, token); break;
    case 5: result = tokenEnum(r, td); break;
    case 6: result = tokenArray(r, td); break;
    case 74: result = tokenQueue(r, td); break;
    case 76: result = tokenAssoc(r, td); break;
    case 7:
    case 34:
    case 36:
    case 37:
    case 44:
    case 45:
    case 58:
        result = tokenRecord(r, td, token);
        measured = true;
        break;
    case 49:
        result = tokenRecordWithBase(r, td);
        measured = true;
        break;
    case 30: result = tokenAccess(r, td); break;
    case 31: result = tokenVlEnum(r, td); break;
    case 18:
    case 19:
    case 20:
    case 21:
    case 22:
    case 32: result = tokenVector(r, td, token); break;
    default: result = tokenOther(r, td, token); break;
    }
    if (result)
        return result;
    if (!measured && !depthOk(f, td))
        return corrupt(f);
    if (token == 6)
        finishArray(td);
    // Comes last because it takes the finished descriptor. It replaces any width the vector
    // initialisers set, which token 22 has by then used for its size.
    td->width = td_bit_width(td);
    return 0;
}

// Measures the whole table again without memos, because a chain can grow after its top was
// checked: a record over an empty slot measures 2, and if that slot later gets depth 5 the
// record's real depth is 6. One generation serves the whole pass, so finished slots are reused
// between roots.
int zvxiCheckTypeTable(ZvxFile* f)
{
    auto* tc = static_cast<TypeCheck*>(f->typeCheck);
    if (!tc)
        return 0;
    ++tc->generation;
    for (int32_t i = 0; i < tc->size; ++i) {
        if (!(tc->state[i] & kDefined) || tc->gen[i] == tc->generation)
            continue;
        bool complete = true;
        if (measure(f, tc, i, false, &complete) < 0)
            return corrupt(f);
    }
    return 0;
}

// Drops the links held for the slots while their contents can still be read. The check record is
// pool memory, so only its pointer is cleared; a later definition makes a new one.
void zvxiTypeTableRelease(ZvxFile* f)
{
    if (!f)
        return;
    if (f->types) {
        for (int32_t i = 0; i < f->typeArraySize; ++i) {
            if (f->types[i].kind == TD_ARRAY)
                td_forget_index_type(&f->types[i]);
            td_contains_dynamic_forget(&f->types[i]);
        }
    }
    f->typeCheck = nullptr;
}

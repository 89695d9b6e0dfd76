// Cover-item combination in a merge: the count rule of the "combined" level, counts added
// at the other levels, test bits of a test-associated merge, per-test counts of a
// non-lossy merge, flags and goals, new items, and the match-or-create steps of general
// items, covergroup bins, assertion bins and cover-directive bins; then the dispatch of
// an input item by its cover type and the item attributes carried after combining.
#include "coverage/covrex_merge_items.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "coverage/covrex_annot.h"
#include "coverage/covrex_attr.h"
#include "coverage/covrex_db.h"
#include "coverage/covrex_error.h"
#include "coverage/covrex_items.h"
#include "coverage/covrex_merge.h"
#include "coverage/covrex_merge_state.h"
#include "coverage/covrex_merge_util.h"
#include "coverage/covrex_ops.h"
#include "coverage/covrex_scope.h"
#include "coverage/covrex_token_records.h"
#include "coverage/covrex_token_state.h"

namespace {

// Largest signed 32-bit value, at which combined and per-test counts are capped.
constexpr int64_t kMax32 = 2147483647;
// In scopes of these types an item with a zero count still passes its test bits on, see
// covrexi_merge_add_counts.
constexpr uint64_t kFunctionalScopes = 0x1000 | 0x2000 | 0x4000 | 0x8000 | (32ull << 32);
// Used both to route an input item to mergeAssertBin and to walk the output's bins there, so the
// two steps accept the same types.
constexpr uint64_t kAssertTypes = 0x4 | 0x400 | 0x8000 | 0x10000 | 0x20000 | 0x40000 | 0x400000;
constexpr uint64_t kCvgSpecial = COVREX_IGNOREBIN | COVREX_ILLEGALBIN | COVREX_DEFAULTBIN;

std::string str(const char* s) { return s ? s : ""; }

// The first input fills the empty output, so the ban on new items starts with the second one.
bool noNew(const MergeCtx* ctx) { return ctx->no_new_scopes && !ctx->first_input; }

int64_t storedCount(const covrexCoverDataT& d) { return covrexi_merge_count(d); }

void report6822(MergeCtx* ctx, covrexT db, const char* object, uint64_t type, const covrexSourceInfoT& src)
{
    COVREX_REPORT(6822, ctx ? ctx->input_path.c_str() : str(covrex_Filename(db)).c_str(), object,
                  covrexi_cover_type_name(type), covrexi_merge_file_name(db, src.filehandle), src.line,
                  src.token);
}

// Decides which type wins when bins of the same name differ: the higher rank does, so an illegal
// bin (3) overrides an ignore bin (2). Exact types are tested first, then combinations holding the
// default bit. An unknown type gets -1 and overrides nothing.
int typeRank(uint64_t type)
{
    if (type == COVREX_CVGBIN)
        return 0;
    if (type == COVREX_DEFAULTBIN)
        return 1;
    if (type == COVREX_IGNOREBIN)
        return 2;
    if (type == COVREX_ILLEGALBIN)
        return 3;
    if (type & COVREX_DEFAULTBIN)
        return 1;
    return -1;
}

/// The number of output tests the test bit vector must cover.
int64_t outputTestBits(MergeCtx* ctx)
{
    const int n = covrex_NumTests(ctx->out_db);
    // A failed test count, which is negative, is treated as no tests.
    return n < 0 ? 0 : n;
}

/// Sets the bits the input contributes into bytes (of byteCount bytes).
void contributeBits(MergeCtx* ctx, const covrexCoverDataT& data, const std::vector<uint8_t>* mask,
                    uint8_t* bytes, int64_t byteCount, int64_t testBits)
{
    MergeLevel* ml = ctx->level;
    // Both the buffer size and the number of output tests bound the bit index. With 2 bytes and 10
    // tests, bits 0 to 9 can be set although the buffer has room for 16.
    const int64_t limit = std::min<int64_t>(byteCount * 8, testBits);
    auto setBit = [&](int64_t bit) {
        // Indexes at or beyond the vector or the output's tests are dropped.
        if (bit >= 0 && bit < limit)
            bytes[bit / 8] |= static_cast<uint8_t>(1u << (bit % 8));
    };
    // Such an input stands for a single test, so one bit is enough: test index 10 sets bit 2 of
    // byte 1. At input level 1 an uncovered item contributes nothing; at level 0 the bit is set
    // regardless.
    if (ml->inputLevel <= 1) {
        if (ml->inputLevel == 1 && !covrexi_merge_item_covered(data))
            return;
        setBit(ml->inputTestIndex);
        return;
    }
    // An input that has test bits of its own contributes nothing for an item whose mask could not
    // be read.
    if (!mask)
        return;
    const MergeProcessState& st = covrexi_merge_state();
    for (size_t byte = 0; byte < mask->size(); ++byte) {
        if (!(*mask)[byte])
            continue;
        for (int b = 0; b < 8; ++b) {
            if (!((*mask)[byte] & (1u << b)))
                continue;
            // The input numbers its tests differently from the output. If bit 9 is set and
            // testMap[9] is 3, the output gets bit 3. Bits past the end of the map are ignored.
            const size_t i = byte * 8 + static_cast<size_t>(b);
            if (i < st.testMap.size())
                setBit(st.testMap[i]);
        }
    }
}

/// Level 2: the output item's test bits get the input's contribution.
void setTestBits(MergeCtx* ctx, covrexScopeT scope, int index, const covrexCoverDataT& data,
                 const std::vector<uint8_t>* mask, void* outRec = nullptr, uint64_t outType = 0)
{
    covrexT out = ctx->out_db;
    auto* s = static_cast<covrexScope*>(scope);
    const int64_t needBits = outputTestBits(ctx);
    // Rounded up to whole bytes, so 10 tests need 2, and at least as long as the shared scratch
    // vector already is.
    const int64_t needBytes =
        std::max<int64_t>((needBits + 7) / 8, static_cast<int64_t>(ctx->level->vector.size()));
    covrexAttrValueT v{};
    // A statement or branch record in hand holds its own bits: no second lookup.
    const bool found =
        outRec && (outType == COVREX_STMTBIN || outType == COVREX_BRANCHBIN) && !covrexi_is_du_type(s->type);
    const bool has = (found ? covrexi_found_item_test_bits(out, s, outRec, &v)
                            : covrexi_cover_test_bits_attr(out, s, index, 0, &v)) == 0 &&
                     v.type == COVREX_ATTR_MEMBLK;
    // A stored vector that is long enough is changed in place through the returned pointer, which
    // saves the copy and the set call. A shorter one has to be rebuilt below to make room for
    // tests added since.
    if (has && v.u.mvalue.size > 0 && static_cast<int64_t>(v.u.mvalue.size) * 8 >= needBits) {
        contributeBits(ctx, data, mask, v.u.mvalue.value, v.u.mvalue.size, needBits);
        return;
    }
    std::vector<uint8_t>& work = ctx->level->vector;
    if (static_cast<int64_t>(work.size()) < needBytes)
        work.resize(static_cast<size_t>(needBytes));
    // The scratch vector is shared by all items and still holds the bits of the previous one.
    // Without the clearing, those tests would be credited to this item.
    std::fill(work.begin(), work.end(), 0);
    // The bits stored so far are kept, and the copy length is capped so that it fits the scratch
    // vector.
    if (has && v.u.mvalue.size > 0)
        std::memcpy(work.data(), v.u.mvalue.value,
                    static_cast<size_t>(std::min<int64_t>(v.u.mvalue.size, needBytes)));
    contributeBits(ctx, data, mask, work.data(), static_cast<int64_t>(work.size()), needBits);
    covrexTestMaskT bits{work.data(), -1, static_cast<int32_t>(work.size())};
    covrex_SetCoverTestMask(out, scope, index, &bits);
}

/// Level 3: per-test counts of the input item associated with the output item.
void addPerTestCounts(MergeCtx* ctx, covrexT in, covrexScopeT scope, int index, const MergeInputItem& item)
{
    covrexT out = ctx->out_db;
    // With a single test in the input the item's total is that test's count, and no per-test
    // lookup is needed.
    const bool single = ctx->level->inputTests <= 1;
    for (const MergeCtx::TestTriple& t : ctx->test_list) {
        covrexCoverDataT d{};
        if (single) {
            d = item.data;
        } else if (!covrex_GetCoverDataTest(in, t.in, item.scope, item.index, &d)) {
            // A failed lookup has two meanings. If the input holds no per-test data at all, it is
            // reported once and the loop ends; otherwise this test just has nothing for the item
            // and the next one is tried.
            if (!ctx->warned_17209 && !in->hasPerTestData) {
                ctx->warned_17209 = true;
                COVREX_REPORT(17209, ctx->input_path.c_str());
                return;
            }
            continue;
        }
        // A bit vector has no count that could be added per test.
        if (d.flags & COVREX_FLAG_IS_VECTOR)
            continue;
        int64_t count = storedCount(d);
        // The test is already known to the output, so its earlier count must be added rather than
        // replaced. The sum is capped: 2147483640 plus 20 is stored as 2147483647.
        if (t.existing) {
            covrexCoverDataT od{};
            if (covrex_GetCoverDataTest(out, t.out, scope, index, &od)) {
                count += storedCount(od);
                if (count > kMax32)
                    count = kMax32;
            }
            // The capped sum is a 32-bit count, so the flags taken over from the input have to say
            // so.
            d.flags &= ~static_cast<uint32_t>(COVREX_FLAG_IS_64BIT);
            d.flags |= COVREX_FLAG_IS_32BIT;
            d.data.int64 = static_cast<uint64_t>(count);
        }
        // A failed association does not stop the merge; it is reported once and the other tests
        // are still handled.
        if (covrex_AssocCoverDataTest(out, t.out, scope, index, &d) != 0 && !ctx->warned_17330) {
            ctx->warned_17330 = true;
            COVREX_REPORT(17330);
        }
    }
}

}  // namespace

// Tells whether an item counts as hit: any set byte for a vector, otherwise a count that is not
// zero and reaches the goal if there is one. An item with neither a vector nor a count is not
// covered.
bool covrexi_merge_item_covered(const covrexCoverDataT& d)
{
    if (d.flags & COVREX_FLAG_IS_VECTOR) {
        if (!d.data.bytevector)
            return false;
        // Rounds up, so a vector of 10 bits is read as 2 bytes.
        const int bytes = (d.bitlen + 7) / 8;
        for (int i = 0; i < bytes; ++i)
            if (d.data.bytevector[i])
                return true;
        return false;
    }
    if (!(d.flags & (COVREX_FLAG_IS_32BIT | COVREX_FLAG_IS_64BIT)))
        return false;
    const int64_t c = storedCount(d);
    // The test for zero matters when the goal itself is 0: a count of 0 reaches that goal but is
    // still not a hit.
    if (d.flags & COVREX_FLAG_HAS_GOAL)
        return c >= d.goal && c != 0;
    return c != 0;
}

// Combines a count with the stored one instead of adding. Mode 1 keeps the larger, mode 2 the
// smaller, mode 0 the smaller while noting the larger, and any other mode the stored one. With 5
// stored and 3 incoming, modes 1 and default leave 5, modes 0 and 2 give 3. Returns -1 for a
// negative index or count or an unreadable item.
int covrexi_combine_covers(covrexT db, covrexScopeT scope, int index, int64_t count, int mode)
{
    if (index < 0) {
        // The number passed to the message is the position of the rejected argument: 3 for index,
        // 4 for count.
        COVREX_REPORT(6825, 3, "covrexi_combine_covers");
        return -1;
    }
    if (count < 0) {
        COVREX_REPORT(6825, 4, "covrexi_combine_covers");
        return -1;
    }
    char* rawName = nullptr;
    covrexCoverDataT d{};
    covrexSourceInfoT src{};
    if (covrex_GetCoverData(db, scope, index, &rawName, &d, &src) != 0) {
        COVREX_REPORT(6822, str(covrex_Filename(db)).c_str(), "", "", "", 0, 0);
        return -1;
    }
    const std::string name = str(rawName);
    // Capped before the comparison, so a huge incoming count equals a stored count that is already
    // at the cap and no conflict is seen.
    const int64_t incoming = count > kMax32 ? kMax32 : count;
    const int64_t stored = storedCount(d);
    // Equal counts need no decision, so nothing is written or reported in any mode.
    if (incoming == stored)
        return 0;
    const bool toggle = d.type == COVREX_TOGGLEBIN;
    // The path is built inside the lambda because it is needed only when counts really conflict.
    auto report6864 = [&]() {
        const std::string path = covrexi_merge_scope_path(db, scope);
        COVREX_REPORT(6864, path.c_str(), covrex_GetPathSeparator(db), name.c_str(),
                      covrexi_merge_file_name(db, src.filehandle), src.line);
    };
    // Keeps track of the largest count met. A toggle stores it in #MAXCOUNT#; other items get
    // message 6864 instead. A positive recorded maximum replaces the fallback, so a toggle going
    // 5, 3, 4 in mode 0 ends with count 3 and maximum 5, the last step changing nothing.
    auto remember = [&](int64_t larger, int64_t fallback) {
        int64_t m = fallback;
        int64_t have = 0;
        if (covrexi_mattr_int(db, scope, index, "#MAXCOUNT#", &have) && have > 0)
            m = have;
        if (larger > m && larger > 0) {
            if (toggle)
                covrexi_mattr_set_int(db, scope, index, "#MAXCOUNT#",
                                      static_cast<int32_t>(larger > kMax32 ? kMax32 : larger));
            else
                report6864();
        }
    };
    switch (mode) {
    case 1:
        if (incoming > stored)
            covrex_SetCoverCount(db, scope, index, incoming);
        break;
    case 2:
        if (incoming < stored) {
            covrex_SetCoverCount(db, scope, index, incoming);
            // A toggle is lowered silently in this mode; for any other item the lowering is
            // reported.
            if (!toggle)
                report6864();
        }
        break;
    case 0:
        if (incoming < stored)
            covrex_SetCoverCount(db, scope, index, incoming);
        // Runs whether or not the count was lowered, because a larger incoming count has to be
        // noted as well.
        remember(std::max(incoming, stored), std::min(incoming, stored));
        break;
    default: remember(incoming, stored); break;
    }
    return 0;
}

// Collects what the merge needs to know of one input item: data, source, name, record template, an
// own copy of a bit vector and the test mask. The mergers call it before they touch the output.
// Returns -1 only when the item's data cannot be read; an unusable test mask is reported and left
// out.
int covrexi_merge_get_input_item(MergeCtx* ctx, covrexT in, covrexScopeT scope, int index,
                                 MergeInputItem* item)
{
    item->scope = scope;
    item->index = index;
    // Only a streamed read leaves an item template in the slot; in memory (the roll-ups
    // merge a database into itself) it holds the item's record.
    const covrexCurrentItem* slot = in->mode != COVREX_MODE_IN_MEMORY ? in->currentItem : nullptr;
    // The slot describes just the item the reader is at, so scope and index must both agree before
    // its content is taken for this item.
    const bool current = slot && slot->item && slot->scope == scope && slot->coverindex == index;
    if (current) {
        item->tmpl = *static_cast<const covrexItemTemplate*>(slot->item);
        item->hasTmpl = true;
    } else if (in->mode == COVREX_MODE_IN_MEMORY &&
               covrexi_item_template(in, scope, index, &item->tmpl) == 0) {
        // covrexi_merge_create_item uses the template to copy a record whole; without one it
        // builds the item from name, data and source.
        item->hasTmpl = true;
    }
    // Names are built only where the record has none of its own (statement bins make
    // theirs from their position, which costs a formatted print per item).
    const bool nameFromRecord = current && (item->tmpl.name || slot->type == COVREX_STMTBIN);
    char* name = nullptr;
    if (nameFromRecord ? covrexi_stream_item_data(in, &item->data, &item->src) != 0
                       : covrex_GetCoverData(in, scope, index, &name, &item->data, &item->src) != 0) {
        const std::string path = covrexi_merge_input_path();
        COVREX_REPORT(6822, ctx->input_path.c_str(), path.c_str(), "", "", 0, 0);
        return -1;
    }
    item->name = nameFromRecord ? str(item->tmpl.name) : str(name);
    if (current && item->name.empty() && covrex_GetScopeType(in, scope) == COVREX_TOGGLE) {
        // Value bins of integer and real toggles are named by their values.
        int kind = 0;
        covrex_GetToggleKind(in, scope, &kind);
        char buf[64];
        if (kind == 1)
            std::snprintf(buf, sizeof buf, "%d", item->tmpl.intValue);
        else
            std::snprintf(buf, sizeof buf, "%g", item->tmpl.realValue);
        // The buffer is used for kinds 1 and 8 alone, so a bin of another kind keeps its empty
        // name. An integer value 7 gives "7", a real value 0.5 gives "0.5".
        if (kind == 1 || kind == 8)
            item->name = buf;
    }
    if ((item->data.flags & COVREX_FLAG_IS_VECTOR) && item->data.data.bytevector && item->data.bitlen > 0) {
        // The bits are copied and the data pointer is turned to the copy, so they no longer depend
        // on the input's buffer. From here on item->data must not outlive item.
        item->vector.assign(item->data.data.bytevector,
                            item->data.data.bytevector + (item->data.bitlen + 7) / 8);
        item->data.data.bytevector = item->vector.data();
    }
    item->hasMask = false;
    // The mask is read only from an input that is itself test-associated, and not at output level
    // 1, which stores no test bits.
    if (ctx->level->level != 1 && ctx->level->inputLevel == 2) {
        covrexAttrValueT v{};
        if (covrexi_cover_test_bits_attr(in, static_cast<covrexScope*>(scope), index, 0, &v) == 0) {
            if (v.type == COVREX_ATTR_MEMBLK && v.u.mvalue.size >= 0) {
                // A block of size 0 is accepted: the item then has a mask, but an empty one that
                // contributes no test.
                item->mask.assign(v.u.mvalue.value, v.u.mvalue.value + v.u.mvalue.size);
                item->hasMask = true;
            } else {
                const std::string path = covrexi_merge_input_path();
                const char* file = covrexi_merge_file_name(in, item->src.filehandle);
                COVREX_REPORT(6834, ctx->input_path.c_str(), path.c_str(), item->name.c_str(),
                              *file ? file : "<no file>", item->src.line);
            }
        }
    }
    return 0;
}

// Merges exclusion flags and bit 0x8000 into an output item. Where the two sides differ in
// exclusion, the default is a union and intersect_exclusions asks for the common bits. Output
// 0x140 and input 0x20 then give 0x60 by union and 0 by intersection, with keep100 false. keep100
// tells that the caller looks after bit 0x100.
void covrexi_merge_item_flags(MergeCtx* ctx, covrexScopeT scope, int index, uint32_t outFlags,
                              uint32_t inFlags, bool keep100)
{
    uint32_t flags = outFlags;
    const uint32_t ex = COVREX_FLAG_EXCLUDED;
    if ((outFlags & ex) != (inFlags & ex) && !noNew(ctx)) {
        const uint32_t orBits = 0x20 | 0x40 | 0x80;
        if (!ctx->intersect_exclusions) {
            flags |= inFlags & orBits;
            // Even in a union, bit 0x100 survives only when both sides have it.
            if (!keep100)
                flags = (flags & ~0x100u) | (outFlags & inFlags & 0x100u);
        } else if (outFlags & ex) {
            // Reached when the output is excluded. If it is not, an intersection can add nothing
            // and the flags stay as they are.
            flags = (flags & ~orBits) | (outFlags & inFlags & orBits);
            if (!keep100)
                flags = (flags & ~0x100u) | (outFlags & inFlags & 0x100u);
        }
    }
    // Outside the exclusion block, so it applies to items with equal exclusion too: the bit stays
    // only if both sides have it.
    if (!noNew(ctx) && !((outFlags & 0x8000) && (inFlags & 0x8000)))
        flags &= ~0x8000u;
    if (flags != outFlags) {
        // Writes just the bits that differ from outFlags, so flags changed since the caller read
        // outFlags are not undone. The loop ends when the shift pushes the bit out of the 32-bit
        // word and leaves 0.
        for (uint32_t bit = 1; bit; bit <<= 1)
            if ((flags ^ outFlags) & bit)
                covrex_SetCoverFlag(ctx->out_db, scope, index, bit, (flags & bit) != 0);
    }
}

// Adds an input count to an output item and, at level 2, its test bits. Returns 1 when the item
// was handled, 0 when there was nothing to add, and -1 on failure. covrexi_merge_combine_data uses
// the 0 to skip per-test counts.
int covrexi_merge_add_counts(MergeCtx* ctx, covrexT in, covrexScopeT inScope, covrexScopeT outScope,
                             int outIndex, const covrexCoverDataT& data, const std::vector<uint8_t>* mask,
                             void* outRec, uint64_t outType)
{
    covrexT out = ctx->out_db;
    MergeLevel* ml = ctx->level;
    const int64_t count = storedCount(data);
    if (count > 0) {
        // A caller that already holds the output record passes it in, which avoids finding the
        // item again by index.
        const int rc = outRec ? covrexi_increment_found_item(out, static_cast<covrexScope*>(outScope),
                                                             outIndex, outRec, outType, count)
                              : covrex_IncrementCover(out, outScope, outIndex, count);
        if (rc != 0)
            return -1;
    } else if (!(covrex_GetScopeType(in, inScope) & kFunctionalScopes) && ml->level != 3) {
        // In these scopes a zero count adds nothing and gives no test any credit. Functional
        // scopes and level 3 go on, because there an item without hits still takes part in the
        // test data.
        return 0;
    }
    if (ml->level == 2)
        setTestBits(ctx, outScope, outIndex, data, mask, outRec, outType);
    return 1;
}

// Combines an input item with its existing output item: the count by the rule of the level, then
// the covergroup flags, then the goal. Attributes and exclusion flags are left to the callers.
// Returns 0, or -1 when the count cannot be combined.
int covrexi_merge_combine_data(MergeCtx* ctx, covrexT in, covrexScopeT outScope, int outIndex,
                               const MergeInputItem& item, void* outRec, uint64_t outType)
{
    covrexT out = ctx->out_db;
    MergeLevel* ml = ctx->level;
    if (ml->level == 0) {
        // Toggle scopes with flag 0x8000 keep the output's counts at this level.
        if (!(covrex_GetScopeType(in, item.scope) == COVREX_TOGGLE &&
              (covrex_GetScopeFlags(in, item.scope) & 0x8000)))
            if (covrexi_combine_covers(out, outScope, outIndex, storedCount(item.data), ml->combineMode) != 0)
                return -1;
    } else {
        const int counted = covrexi_merge_add_counts(ctx, in, item.scope, outScope, outIndex, item.data,
                                                     item.hasMask ? &item.mask : nullptr, outRec, outType);
        if (counted < 0)
            return -1;
        // The per-test counts follow the total, so they are added only if the item was actually
        // handled.
        if (counted && ml->level == 3 && !ctx->error_reported)
            addPerTestCounts(ctx, in, outScope, outIndex, item);
    }
    const uint64_t t = item.data.type;
    if (t & (COVREX_CVGBIN | kCvgSpecial)) {
        const uint32_t outFlags = covrex_GetCoverFlags(out, outScope, outIndex);
        // Once either side has this flag the output keeps it. The next flag works the same way,
        // but only if the output scope lacks 0x200000.
        if ((item.data.flags | outFlags) & 0x20000)
            covrex_SetCoverFlag(out, outScope, outIndex, 0x20000, 1);
        if (!(covrex_GetScopeFlags(out, outScope) & 0x200000) && ((item.data.flags | outFlags) & 0x10000))
            covrex_SetCoverFlag(out, outScope, outIndex, 0x10000, 1);
    }
    if ((t & (COVREX_CVGBIN | COVREX_COVERBIN | COVREX_SCBIN | kCvgSpecial)) && !noNew(ctx)) {
        covrexCoverDataT od{};
        // The higher goal wins whichever input came first: goals 1 and 5 give 5 in either order.
        if (covrex_GetCoverData(out, outScope, outIndex, nullptr, &od, nullptr) == 0 &&
            item.data.goal > od.goal)
            covrex_SetCoverGoal(out, outScope, outIndex, item.data.goal);
    }
    return 0;
}

// Adds an input item to the output scope with its test data for the current level. Returns the new
// index, or -1 when new items are not allowed or the creation fails.
int covrexi_merge_create_item(MergeCtx* ctx, covrexT in, covrexScopeT outScope, const MergeInputItem& item)
{
    covrexT out = ctx->out_db;
    if (noNew(ctx)) {
        // One kind of item may be added despite the ban: a cross bin with hits, with these flags
        // on scope and item, whose name stands in angle brackets. "<a,b>" qualifies; "<>" is too
        // short.
        const bool crossOk = covrex_GetScopeType(out, outScope) == COVREX_CROSS &&
                             (covrex_GetScopeFlags(out, outScope) & 0x10000000) &&
                             (item.data.flags & 0x40000) && storedCount(item.data) > 0 &&
                             item.name.size() > 2 && item.name.front() == '<' && item.name.back() == '>';
        if (!crossOk)
            return -1;
    }
    covrexCoverDataT d = item.data;
    const covrexSourceInfoT src = covrexi_merge_map_source(ctx, in, item.src);
    int index = -1;
    if (item.hasTmpl) {
        // The record's own form keeps what the calls cannot say (toggle values, statement
        // numbers, state texts); only its source position is renumbered.
        covrexItemTemplate t = item.tmpl;
        t.src = src;
        t.data = d;
        // The input's per-test data belongs to the input's test numbers, so it is dropped here and
        // built anew for the output below.
        t.testData = nullptr;
        // The template is presented as if a reader had just delivered it for the output scope,
        // which is the form the copy call takes.
        covrexCurrentItem slot{d.type, &t, item.index, static_cast<covrexScope*>(outScope)};
        index = covrexi_copy_cover_item(out, static_cast<covrexScope*>(outScope), &slot);
        // The record copy is followed by an explicit modified mark.
        if (index >= 0)
            covrexi_mark_db_modified(out, outScope, 0);
    } else {
        index = covrex_CreateNextCover(out, outScope, item.name.c_str(), &d, &src);
    }
    if (index < 0)
        return -1;
    if (ctx->level->level == 2) {
        std::vector<uint8_t>& work = ctx->level->vector;
        const size_t need = static_cast<size_t>((outputTestBits(ctx) + 7) / 8);
        if (work.size() < need)
            work.resize(need);
        // A new item has no earlier bits to keep, so unlike setTestBits it starts from a cleared
        // vector.
        std::fill(work.begin(), work.end(), 0);
        contributeBits(ctx, item.data, item.hasMask ? &item.mask : nullptr, work.data(),
                       static_cast<int64_t>(work.size()), outputTestBits(ctx));
        // With no tests in the output and an empty scratch vector there is no mask to store.
        if (!work.empty()) {
            covrexTestMaskT mask{work.data(), -1, static_cast<int32_t>(work.size())};
            covrex_SetCoverTestMask(out, outScope, index, &mask);
        }
    } else if (ctx->level->level == 3 && !ctx->error_reported) {
        addPerTestCounts(ctx, in, outScope, index, item);
    }
    return index;
}

namespace {

/// A streaming read's current item carries attributes or tags.
bool covrexi_merge_stream_item_has_extras(covrexT in)
{
    covrexTokenState* st = static_cast<covrexTokenState*>(in->tokenState);
    // Answering true costs a needless walk at worst, while a wrong false would lose attributes.
    if (!st || !st->pendingValid)
        return true;  // not known: walk
    const covrexSideRecord& side = st->pendingSide;
    return (side.attrs && side.attrs->first) || (side.tagText && *side.tagText);
}

// The output scope that items go into, set while the enclosing scope was merged.
// covrexi_merge_cover checks it for NULL before any item merger runs.
covrexScopeT cursorScope() { return covrexi_merge_state().cursor; }

// Matches an item by name, creates it if it is new, ORs two bit vectors and combines two counts.
// Returns the output index, or -1 on failure.
int mergeGenericItem(MergeCtx* ctx, covrexT in, covrexCBDataT* data)
{
    covrexT out = ctx->out_db;
    covrexScopeT outScope = cursorScope();
    MergeInputItem item;
    if (covrexi_merge_get_input_item(ctx, in, static_cast<covrexScopeT>(data->obj), data->coverindex,
                                     &item) != 0)
        return -1;
    int index = covrex_MatchCoverInScope(out, outScope, item.name.c_str());
    if (index < 0)
        return covrexi_merge_create_item(ctx, in, outScope, item);
    covrexCoverDataT od{};
    covrexSourceInfoT osrc{};
    if (covrex_GetCoverData(out, outScope, index, nullptr, &od, &osrc) != 0) {
        report6822(ctx, out, item.name.c_str(), item.data.type, osrc);
        return -1;
    }
    const bool inVec = item.data.flags & COVREX_FLAG_IS_VECTOR;
    const bool outVec = od.flags & COVREX_FLAG_IS_VECTOR;
    if (inVec && outVec) {
        // OR is done over the shorter length and the rest comes from the longer vector. With 12
        // input bits and 4 output bits the result starts as the input's 2 bytes, gets 1 output
        // byte ORed in and is stored with 12 bits.
        const int shorter = std::min(item.data.bitlen, od.bitlen);
        const int bytes = (shorter + 7) / 8;
        if (item.data.bitlen > od.bitlen || ctx->level->level == 2) {
            std::vector<uint8_t> longer = item.vector;
            if (od.bitlen > item.data.bitlen)
                longer.assign(od.data.bytevector, od.data.bytevector + (od.bitlen + 7) / 8);
            // The shorter of the two vectors; with equal lengths it is the output's, since longer
            // then holds the input's.
            const uint8_t* other = od.bitlen > item.data.bitlen ? item.vector.data() : od.data.bytevector;
            for (int i = 0; i < bytes; ++i)
                longer[static_cast<size_t>(i)] |= other[i];
            covrexCoverDataT nd = od;
            nd.bitlen = std::max(item.data.bitlen, od.bitlen);
            nd.data.bytevector = longer.data();
            covrex_SetCoverData(out, outScope, index, &nd);
            if (ctx->level->level == 2)
                setTestBits(ctx, outScope, index, item.data, item.hasMask ? &item.mask : nullptr);
        } else {
            // The output vector is long enough, so its bytes are changed directly through the
            // pointer covrex_GetCoverData returned, with no set call.
            for (int i = 0; i < bytes; ++i)
                od.data.bytevector[i] |= item.vector[static_cast<size_t>(i)];
        }
        return index;
    }
    // A vector and a count cannot be combined. The conflict is reported, the output value stays,
    // and the index is still returned so that the item's attributes are carried.
    if (inVec != outVec) {
        const std::string path = covrexi_merge_input_path();
        COVREX_REPORT(6835, ctx->input_path.c_str(), path.c_str(), covrex_GetPathSeparator(in),
                      item.name.c_str(), covrexi_merge_file_name(in, item.src.filehandle), item.src.line,
                      covrexi_merge_file_name(out, osrc.filehandle), osrc.line);
        return index;
    }
    if (covrexi_merge_combine_data(ctx, in, outScope, index, item) != 0)
        return -1;
    return index;
}

// Merges a covergroup bin. A match by name combines counts, type, flags and timestamp; otherwise
// the bin is created with the attributes that belong to bins.
int mergeCvgBin(MergeCtx* ctx, covrexT in, covrexCBDataT* data, bool scopeNew)
{
    MergeProcessState& st = covrexi_merge_state();
    covrexT out = ctx->out_db;
    covrexScopeT outScope = cursorScope();
    MergeInputItem item;
    if (covrexi_merge_get_input_item(ctx, in, static_cast<covrexScopeT>(data->obj), data->coverindex,
                                     &item) != 0)
        return -1;
    // A scope that has just been created has no earlier bins to match, so the lookup by name is
    // skipped.
    int index = scopeNew ? -1 : covrex_MatchCoverInScope(out, outScope, item.name.c_str());
    // A bin that is new in an existing coverpoint affects the crosses built on it, so they are
    // evaluated again before the bin is added.
    if (index < 0 && !scopeNew && item.data.type == COVREX_CVGBIN &&
        covrex_GetScopeType(out, outScope) == COVREX_COVERPOINT && !ctx->cvg_instance_merge && !noNew(ctx))
        covrexi_merge_reevaluate_crosses(ctx, outScope);
    if (index >= 0) {
        const uint64_t outType = covrex_GetCoverType(out, outScope, index);
        if (outType != item.data.type) {
            if (noNew(ctx))
                return -1;
            // The type moves only towards the higher rank, so the order of the inputs does not
            // matter: a normal and an illegal bin give an illegal one either way.
            if (typeRank(item.data.type) > typeRank(outType)) {
                covrexCoverDataT od{};
                if (covrex_GetCoverData(out, outScope, index, nullptr, &od, nullptr) == 0) {
                    od.type = item.data.type;
                    covrex_SetCoverData(out, outScope, index, &od);
                }
            }
        }
        // Read before combining, which may set flags of its own. covrexi_merge_item_flags writes
        // only differences from this value, so those flags survive.
        const uint32_t outFlags = covrex_GetCoverFlags(out, outScope, index);
        if (covrexi_merge_combine_data(ctx, in, outScope, index, item) != 0) {
            report6822(ctx, in, item.name.c_str(), item.data.type, item.src);
            return -1;
        }
        covrexi_merge_item_flags(ctx, outScope, index, outFlags, item.data.flags, true);
        if (ctx->has_timestamps) {
            int64_t inStamp = 0, outStamp = 0;
            // The earliest time wins: with 500 in the output and 200 in the input the result is
            // 200. An output bin without a stamp takes the input's.
            if (covrexi_mattr_int(in, item.scope, item.index, "BINTIMESTAMP", &inStamp) &&
                (!covrexi_mattr_int(out, outScope, index, "BINTIMESTAMP", &outStamp) || inStamp < outStamp)) {
                covrexi_mattr_copy_key(out, outScope, index, in, item.scope, item.index, "BINTIMESTAMP");
                covrexObjT first = covrex_NextTest(in, nullptr);
                const char* tn = first ? covrex_GetTestName(in, first) : nullptr;
                // The test name has to belong to the stamp. If the input names no test, the old
                // name is removed, since it would credit the new time to another test.
                if (tn)
                    covrexi_mattr_set_string(out, outScope, index, "BINTIMESTAMPTESTNAME", tn);
                else
                    covrex_AttrRemove(out, outScope, index, "BINTIMESTAMPTESTNAME");
            }
        }
        return index;
    }
    index = covrexi_merge_create_item(ctx, in, outScope, item);
    if (index < 0) {
        // When new items are banned a refused bin is expected, so only other failures are
        // reported.
        if (!noNew(ctx))
            report6822(ctx, in, item.name.c_str(), item.data.type, item.src);
        return -1;
    }
    // carryItemAttrs copies few keys when a database is merged into itself, and these are not
    // among them, so they are taken over here.
    for (const char* key : {"BINRHS", "CROSSSBINIDX", "CROSSUBINIDX"})
        covrexi_mattr_copy_key(out, outScope, index, in, item.scope, item.index, key);
    if (ctx->has_timestamps && covrex_AttrMatch(in, item.scope, item.index, "BINTIMESTAMP")) {
        covrexi_mattr_copy_key(out, outScope, index, in, item.scope, item.index, "BINTIMESTAMP");
        std::string tn;
        // The name stored with the bin is preferred, as the input may itself be a merge of several
        // tests; its first test is the fallback.
        if (!covrexi_mattr_string(in, item.scope, item.index, "BINTIMESTAMPTESTNAME", &tn)) {
            covrexObjT first = covrex_NextTest(in, nullptr);
            tn = first ? str(covrex_GetTestName(in, first)) : "";
        }
        if (!tn.empty())
            covrexi_mattr_set_string(out, outScope, index, "BINTIMESTAMPTESTNAME", tn.c_str());
    }
    covrex_SetCoverGoal(out, outScope, index, item.data.goal);
    // A cross bin without hits was added to a cross that already existed, which asks for a further
    // pass over the crosses.
    if (!scopeNew && (item.data.flags & 0x40000) && covrex_GetScopeType(out, outScope) == COVREX_CROSS &&
        storedCount(item.data) == 0)
        ctx->need_cross_pass = 1;
    (void)st;
    return index;
}

// Merges an assertion bin. The match is by type and not by name, so the first output bin of the
// same type in the scope is the partner.
int mergeAssertBin(MergeCtx* ctx, covrexT in, covrexCBDataT* data)
{
    covrexT out = ctx->out_db;
    covrexScopeT outScope = cursorScope();
    MergeInputItem item;
    if (covrexi_merge_get_input_item(ctx, in, static_cast<covrexScopeT>(data->obj), data->coverindex,
                                     &item) != 0)
        return -1;
    int index = -1;
    for (int i = -1; covrex_NextCoverInScope(out, outScope, &i, static_cast<int64_t>(kAssertTypes));) {
        const uint32_t oflags = covrex_GetCoverFlags(out, outScope, i);
        // Checked only with the scope's first item, on each output bin visited up to the match. If
        // either side has the flag, scope flag 0x20000000 is cleared.
        if (data->coverindex == 0 && ((oflags | item.data.flags) & 0x10000000))
            covrex_SetScopeFlag(out, outScope, 0x20000000, 0);
        if (covrex_GetCoverType(out, outScope, i) == item.data.type) {
            index = i;
            break;
        }
    }
    if (index < 0)
        return covrexi_merge_create_item(ctx, in, outScope, item);
    const uint32_t outFlags = covrex_GetCoverFlags(out, outScope, index);
    if (covrexi_merge_combine_data(ctx, in, outScope, index, item) != 0)
        return -1;
    bool keep = false;
    // For an excluded bin in such a scope bit 0x100 is settled here, kept only if both sides have
    // it. keep then stops covrexi_merge_item_flags from deciding it again.
    if ((covrex_GetScopeFlags(out, outScope) & 0x10000) && (outFlags & COVREX_FLAG_EXCLUDED)) {
        keep = true;
        covrex_SetCoverFlag(out, outScope, index, 0x100, (outFlags & item.data.flags & 0x100) != 0);
    }
    // The flags are read again because the block above may have changed bit 0x100; the older value
    // would make the comparison wrong.
    covrexi_merge_item_flags(ctx, outScope, index, covrex_GetCoverFlags(out, outScope, index),
                             item.data.flags, keep);
    if ((item.data.flags & 0x10000000) && !noNew(ctx))
        covrex_SetCoverFlag(out, outScope, index, 0x10000000, 1);
    return index;
}

int mergeCoverBin(MergeCtx* ctx, covrexT in, covrexCBDataT* data)
{
    covrexT out = ctx->out_db;
    covrexScopeT outScope = cursorScope();
    MergeInputItem item;
    if (covrexi_merge_get_input_item(ctx, in, static_cast<covrexScopeT>(data->obj), data->coverindex,
                                     &item) != 0)
        return -1;
    int index = -1;
    // The first cover-directive bin of the scope is the partner whatever its name; without one the
    // bin is created.
    if (!covrex_NextCoverInScope(out, outScope, &index, static_cast<int64_t>(COVREX_COVERBIN)))
        return covrexi_merge_create_item(ctx, in, outScope, item);
    const uint32_t outFlags = covrex_GetCoverFlags(out, outScope, index);
    if (covrexi_merge_combine_data(ctx, in, outScope, index, item) != 0)
        return -1;
    covrexi_merge_item_flags(ctx, outScope, index, outFlags, item.data.flags, false);
    return index;
}

// Notes differences that make a test-associated merge less exact. It has to run before the item is
// merged, because afterwards the output's weight and goal may already come from this input.
void itemNotes(MergeCtx* ctx, covrexCBDataT* data, covrexT in)
{
    // The first call only moves the state from 0 to 1. The checks below need state 2, which is set
    // elsewhere, and level 2.
    if (ctx->notes_state == 0) {
        ctx->notes_state = 1;
        return;
    }
    if (ctx->notes_state != 2 || ctx->level->level != 2)
        return;
    MergeInputItem item;
    if (covrexi_merge_get_input_item(ctx, in, static_cast<covrexScopeT>(data->obj), data->coverindex,
                                     &item) != 0)
        return;
    covrexT out = ctx->out_db;
    covrexScopeT outScope = cursorScope();
    const int index = covrex_MatchCoverInScope(out, outScope, item.name.c_str());
    if (index < 0)
        return;
    const std::string path = covrexi_merge_input_path();
    covrexCoverDataT od{};
    if (covrex_GetCoverData(out, outScope, index, nullptr, &od, nullptr) != 0) {
        covrexi_merge_note_inadequate(
            ctx, "    In scope '%s', item '%s' is unique to some contributing merge files.", path.c_str(),
            item.name.c_str());
        return;
    }
    // A weight on one side alone is enough for the comparison, so an item with a weight is also
    // noted against one whose weight differs for lack of a setting.
    if (((od.flags | item.data.flags) & COVREX_FLAG_HAS_WEIGHT) && od.weight != item.data.weight)
        covrexi_merge_note_inadequate(ctx, "    In scope '%s', weights differ for item '%s'.", path.c_str(),
                                      item.name.c_str());
    if ((od.flags & COVREX_FLAG_HAS_GOAL) && od.goal > 1)
        covrexi_merge_note_inadequate(ctx,
                                      "    In scope '%s', the goal value is greater than 1 for item '%s'.",
                                      path.c_str(), item.name.c_str());
}

/// Attributes of a combined item (step 3 of the dispatch).
void carryItemAttrs(MergeCtx* ctx, covrexT in, covrexScopeT inScope, int inIndex, uint64_t type,
                    covrexScopeT outScope, int outIndex)
{
    covrexT out = ctx->out_db;
    // Input and output are the same database here, so only the keys needed on the combined item
    // are copied, and the tags and the full walk are left out.
    if (ctx->same_db) {
        if (type & (COVREX_EXPRBIN | COVREX_CONDBIN))
            covrexi_mattr_copy_key(out, outScope, outIndex, in, inScope, inIndex, "#FECSTR#");
        covrexi_mattr_copy_key(out, outScope, outIndex, in, inScope, inIndex, "EXCL_REASON");
        return;
    }
    // A streaming read keeps the item's attributes and tags aside until asked for them;
    // most items have none, and then there is nothing to walk.
    if (in->mode != COVREX_MODE_IN_MEMORY) {
        if (!covrexi_merge_stream_item_has_extras(in)) {
            // The #COVSIG# of an expression or condition belongs to the scope, so it has to be
            // carried even when the item itself has nothing.
            if (type & (COVREX_EXPRBIN | COVREX_CONDBIN))
                covrexi_mattr_copy_key(out, outScope, -1, in, inScope, -1, "#COVSIG#");
            return;
        }
        // Must come before the tags and attributes are read, as this call fetches what the reader
        // has kept aside.
        covrexi_token_copy_item_extras(in, inScope, inIndex);
    }
    covrexi_mcopy_tags(out, outScope, outIndex, in, inScope, inIndex);
    struct Pending {
        std::string key;
        covrexAttrValueT value;
        std::string text;
        std::vector<uint8_t> block;
    };
    // The walk is finished and its values copied before the first write, so no write can disturb
    // the walk or the memory its values point to.
    std::vector<Pending> attrs;
    covrexAttrValueT* v = nullptr;
    for (const char* k = covrex_AttrNext(in, inScope, inIndex, "#", &v); k;
         k = covrex_AttrNext(in, inScope, inIndex, k, &v)) {
        if (!v || std::strcmp(k, "#") == 0)
            continue;
        Pending p{k, *v, {}, {}};
        if (v->type == COVREX_ATTR_STRING)
            p.text = str(v->u.svalue);
        else if (v->type == COVREX_ATTR_MEMBLK && v->u.mvalue.size > 0)
            p.block.assign(v->u.mvalue.value, v->u.mvalue.value + v->u.mvalue.size);
        attrs.push_back(std::move(p));
    }
    for (Pending& p : attrs) {
        // The pointers are set only now, not while collecting: growth of the vector moves its
        // elements, and a short string keeps its text inside the object, so an earlier pointer
        // could be left dangling.
        if (p.value.type == COVREX_ATTR_STRING)
            p.value.u.svalue = p.text.c_str();
        else if (p.value.type == COVREX_ATTR_MEMBLK)
            p.value.u.mvalue.value = p.block.empty() ? nullptr : p.block.data();
        // Two different reasons cannot both be kept. Reasons 3 and 5 become 255, while 0 gives way
        // to the other side: 0 and 5 give 5, 3 and 0 stay 3. If the output has no integer reason
        // yet, the plain copy below applies.
        if ((type & (COVREX_STMTBIN | COVREX_BRANCHBIN)) && p.key == "EXCL_REASON") {
            int64_t have = 0;
            if (covrexi_mattr_int(out, outScope, outIndex, "EXCL_REASON", &have) &&
                p.value.type == COVREX_ATTR_INT) {
                const int64_t in32 = p.value.u.ivalue;
                if (have != in32)
                    covrexi_mattr_set_int(out, outScope, outIndex, "EXCL_REASON",
                                          static_cast<int32_t>(have && in32 ? 255 : (have ? have : in32)));
                continue;
            }
        }
        // mergeCvgBin has already settled the stamp and its test; copying them here would
        // overwrite an earlier time with this input's.
        if ((type & (COVREX_CVGBIN | kCvgSpecial)) &&
            (p.key == "BINTIMESTAMP" || p.key == "BINTIMESTAMPTESTNAME"))
            continue;
        if (p.key == "#formal_attributes#")
            continue;
        covrexi_mattr_copy(out, outScope, outIndex, p.key.c_str(), in, &p.value);
    }
    if (covrexi_has_comments(in)) {
        const char* c = covrex_GetComment(in, inScope, inIndex);
        if (c && *c) {
            std::string copy = c;
            // A comment that is not empty replaces the output's, so the last input with one wins.
            // An empty one leaves the output's comment alone.
            covrex_SetComment(out, outScope, outIndex, copy.c_str());
        }
    }
    if (type != COVREX_CVGBIN) {
        // Index -1 addresses the scope itself; for the other types the signature sits on the item.
        // Plain covergroup bins get no such copy.
        if (type & (COVREX_EXPRBIN | COVREX_CONDBIN))
            covrexi_mattr_copy_key(out, outScope, -1, in, inScope, -1, "#COVSIG#");
        else
            covrexi_mattr_copy_key(out, outScope, outIndex, in, inScope, inIndex, "#COVSIG#");
    }
}

}  // namespace

// Entry point for one input item: finds its type, hands it to the matching merger with the scope
// at the cursor as target, then carries its attributes. Returns 0 when the item was merged and -1
// when it was skipped or failed, so -1 alone does not mean an error.
int covrexi_merge_cover(MergeCtx* ctx, covrexCBDataT* data, covrexT in)
{
    MergeProcessState& st = covrexi_merge_state();
    if (!st.cursor)
        return -1;
    auto* inScope = static_cast<covrexScopeT>(data->obj);
    const int inIndex = data->coverindex;
    // A streamed item's type is in the reader's slot for it.
    const covrexCurrentItem* slot = in->mode != COVREX_MODE_IN_MEMORY ? in->currentItem : nullptr;
    const uint64_t type =
        slot && slot->item && slot->scope == inScope && slot->coverindex == inIndex && inIndex >= 0
            ? slot->type
            : covrex_GetCoverType(in, inScope, inIndex);
    int index = -1;
    // In state 3 statements, branches, expressions, conditions and state machines are skipped.
    // Toggles and functional items do not test it and are merged as usual.
    const bool failedDu = st.mergeState == 3;
    if (type == COVREX_COVERBIN) {
        itemNotes(ctx, data, in);
        index = mergeCoverBin(ctx, in, data);
    } else if (type & kAssertTypes) {
        itemNotes(ctx, data, in);
        index = mergeAssertBin(ctx, in, data);
    } else if (type == COVREX_SCBIN || type == 0x2000) {
        // Items of these types are only looked at for notes; they are not merged here.
        itemNotes(ctx, data, in);
        return -1;
    } else if (type == COVREX_ZINBIN || type == COVREX_USERBIN) {
        itemNotes(ctx, data, in);
        index = mergeGenericItem(ctx, in, data);
    } else if (type == COVREX_STMTBIN) {
        if (failedDu)
            return -1;
        index = covrexi_merge_stmt_bin(ctx, in, inScope, inIndex);
    } else if (type == COVREX_BRANCHBIN) {
        if (failedDu)
            return -1;
        index = covrexi_merge_branch_bin(ctx, in, inScope, inIndex);
    } else if (type & (COVREX_EXPRBIN | COVREX_CONDBIN)) {
        const char* sname = covrex_GetScopeName(in, inScope);
        // FEC items from inputs of version 1 to 6070039 are left out. A version of 0 does not fall
        // in that range, so such an input is merged.
        if (failedDu || (sname && std::strcmp(sname, "FEC") == 0 && ctx->inputVersion > 0 &&
                         ctx->inputVersion <= 6070039))
            return -1;
        bool created = false;
        index = covrexi_merge_code_item(ctx, in, inScope, inIndex, &created);
    } else if (type == COVREX_TOGGLEBIN) {
        index = covrexi_merge_toggle_bin(ctx, in, inScope, inIndex);
    } else if (type == COVREX_FSMBIN) {
        if (failedDu)
            return -1;
        index = covrexi_merge_fsm_bin(ctx, in, inScope, inIndex);
    } else if ((type & COVREX_CVGBIN) || (type & kCvgSpecial)) {
        itemNotes(ctx, data, in);
        // scopeIsNew lets the merger skip the search by name for the bins of a scope created for
        // this input.
        index = mergeCvgBin(ctx, in, data, st.scopeIsNew);
    } else {
        return -1;
    }
    if (index < 0)
        return -1;
    // When new scopes are banned, a later input contributes counts but no attributes, tags or
    // comments.
    if (noNew(ctx))
        return 0;
    carryItemAttrs(ctx, in, inScope, inIndex, type, st.cursor, index);
    return 0;
}

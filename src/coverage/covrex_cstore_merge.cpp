// Merging the data files of a coverstore against its table of contents.
#include "coverage/covrex_cstore_merge.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "coverage/covrex_attr.h"
#include "coverage/covrex_cstore.h"
#include "coverage/covrex_db.h"
#include "coverage/covrex_error.h"
#include "coverage/covrex_history_api.h"
#include "coverage/covrex_items.h"
#include "coverage/covrex_merge.h"
#include "coverage/covrex_merge_state.h"
#include "coverage/covrex_scope.h"
#include "coverage/covrex_token_io.h"
#include "coverage/covrex_token_records.h"
#include "coverage/covrex_token_cstore.h"
#include "coverage/covrex_token_side.h"
#include "coverage/covrex_xbin.h"
#include "msg/msg_catalog.h"
#include "msg/msg_severity.h"

namespace {

constexpr int32_t kClientVersion = 20200052;
constexpr int32_t kCountMax = 2147483647;
/// Crosses with up to this many combinations accumulate in an array, larger ones in a tree.
constexpr int64_t kArrayCombinations = 99999;
constexpr const char* kScopeSig = "#ORVANE_DAT_SCOPE_SIG#";

/// The accumulated bin of one combination of a cross.
struct CrossSlot {
    int64_t total = 0;
    uint32_t flags = 0;
    std::string name;           ///< the combination's name (from the data file's bins)
    std::vector<uint8_t> mask;  ///< per-test bits
};

/// The bins of one output cross that data files stored by combination number.
struct CrossAccum {
    bool array = false;
    std::vector<int32_t> index;  ///< array: slot of each combination number, -1 none
    std::map<uint64_t, int32_t> tree;
    std::vector<CrossSlot> slots;
};

}  // namespace

struct covrexCoverstoreMerge {
    covrexT out = nullptr;
    std::string tocPath;
    std::string tocSignature;  ///< "" without a table of contents
    std::string firstSignature;
    bool haveHits = false;
    bool bitMode = false;
    int64_t counts = 0;
    std::vector<uint8_t> bits;       ///< bit mode
    std::vector<uint32_t> values;    ///< count mode: 32-bit counts that stop at their top
    std::vector<uint8_t> testMasks;  ///< counts x maskBytes (per-test bits)
    size_t maskBytes = 0;
    uint64_t mask = 0;
    std::unique_ptr<MergeCtx> ctx;
    MergeLevel* level = nullptr;
    bool ignoredusig = false;
    bool mergedesigndiffs = false;
    // the input being merged
    std::string inputPath;
    bool readFailed = false;
    // the replay
    int64_t position = 0;
    struct Open {
        uint64_t type;
        int toggleKind;
    };
    std::vector<Open> open;
    // crosses stored by combination number
    std::map<covrexScope*, CrossAccum> crosses;
    std::set<covrexScope*> seenCrosses;  ///< output crosses met in this merge
    CrossAccum* current = nullptr;       ///< accumulation of the cross being read
    bool rangeReported = false;          ///< 6827 given for the current data file
    // the fast path of a coverpoint whose bins come in blocks
    bool fastPath = false;
    covrexScope* fastScope = nullptr;  ///< the output coverpoint
    int fastIndex = 0;                 ///< its bin the next entry goes to
    int64_t fastEntries = 0;           ///< entries added through the fast path
};

namespace {

/// One merge context serves every file of a coverstore merge: what the engine keeps for
/// the input being read (its figures live in that input's handle) is dropped before the
/// next file is read.
void forgetInput(MergeCtx* ctx)
{
    ctx->summary_stats = nullptr;
    ctx->summary_test = nullptr;
    ctx->merge_skip = ctx->stats_skip = 0;
    ctx->merge_item_skip = ctx->stats_item_skip = false;
}

bool perTestBits(const covrexCoverstoreMerge* st)
{
    return st->level && st->level->level == 2 && !st->level->vector.empty();
}

void setTestBit(covrexCoverstoreMerge* st, int64_t position)
{
    int32_t test = st->level ? st->level->inputTestIndex : -1;
    if (test < 0 || st->maskBytes == 0 || static_cast<size_t>(test / 8) >= st->maskBytes)
        return;
    st->testMasks[static_cast<size_t>(position) * st->maskBytes + static_cast<size_t>(test / 8)] |=
        static_cast<uint8_t>(1u << (test % 8));
}

void addCount(uint32_t* slot, int64_t v)
{
    uint64_t sum = static_cast<uint64_t>(*slot) + static_cast<uint64_t>(v);
    *slot = sum > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(sum);
}

/// A merged data file's per-test vectors, one per count, renumbered into the output's
/// tests (level 2 only).
void mergeTestVectors(covrexCoverstoreMerge* st, covrexT in, const char* path)
{
    if (st->maskBytes == 0 || !perTestBits(st) || st->level->inputTests <= 0)
        return;
    const int64_t inBytes = (st->level->inputTests + 7) / 8;
    covrexHitStream hs;
    std::vector<uint8_t> masks;
    int code = 0;
    int rc = covrexi_cstore_read_hits_each(
        in, path, &hs, &code, [](int64_t, int32_t) {}, inBytes, &masks);
    if (rc != 0) {
        COVREX_REPORT(6827, path);
        return;
    }
    if (masks.empty() || hs.counts != st->counts)
        return;
    const std::vector<int32_t>& map = covrexi_merge_state().testMap;
    for (int64_t pos = 0; pos < st->counts; ++pos) {
        const uint8_t* v = &masks[static_cast<size_t>(pos * inBytes)];
        for (int64_t bit = 0; bit < inBytes * 8; ++bit) {
            if (!(v[bit / 8] & (1u << (bit % 8))) || static_cast<size_t>(bit) >= map.size())
                continue;
            int32_t to = map[static_cast<size_t>(bit)];
            if (to >= 0 && static_cast<size_t>(to / 8) < st->maskBytes)
                st->testMasks[static_cast<size_t>(pos) * st->maskBytes + static_cast<size_t>(to / 8)] |=
                    static_cast<uint8_t>(1u << (to % 8));
        }
    }
}

/// The hits of one data file, at its end of database.
void mergeHits(covrexCoverstoreMerge* st, covrexT in)
{
    const char* path = st->inputPath.c_str();
    // The counts of a count-mode file are added while they are read; a file that turns
    // out not to fit is read again only as far as its fields.
    covrexHitStream hs;
    int code = 0;
    if (covrexi_cstore_read_hits_each(in, path, &hs, &code, [](int64_t, int32_t) {}) != 0) {
        if (code == 6)
            COVREX_REPORT(6836, path);
        else
            COVREX_REPORT(6827, path);
        return;
    }
    if (st->firstSignature.empty())
        st->firstSignature = hs.signature;
    if (hs.counts == 0)
        return;
    const std::string& expected = st->tocSignature.empty() ? st->firstSignature : st->tocSignature;
    // A file with another number of counts than the hits gathered so far cannot be laid
    // over them: it is treated like a file of another design.
    bool mismatch = hs.signature != expected || (st->haveHits && hs.counts != st->counts);
    if (mismatch) {
        std::string name = covrexi_coverstore_name(path);
        const char* note =
            st->mergedesigndiffs ? " The specified '-mergedesigndiffs' option has no effect in this case."
            : st->ignoredusig    ? " The specified '-ignoredusig' option has no effect in this case."
                                 : "";
        COVREX_REPORT(6877, name.c_str(), path, note);
        return;
    }
    if (!st->haveHits) {
        st->haveHits = true;
        st->counts = hs.counts;
        st->bitMode = hs.bitMode != 0;
        if (st->bitMode)
            st->bits.assign(static_cast<size_t>((hs.counts + 7) / 8), 0);
        else
            st->values.assign(static_cast<size_t>(hs.counts), 0);
        if (perTestBits(st)) {
            st->maskBytes = st->level->vector.size();
            st->testMasks.assign(static_cast<size_t>(hs.counts) * st->maskBytes, 0);
        }
    }
    st->mask |= hs.mask;
    bool testBits = st->maskBytes > 0 && st->level && st->level->inputLevel != 2;
    if (hs.bitMode) {
        for (size_t b = 0; b < hs.bits.size(); ++b) {
            uint8_t byte = hs.bits[b];
            if (!byte)
                continue;
            if (st->bitMode)
                st->bits[b] |= byte;
            for (int k = 0; k < 8; ++k) {
                int64_t pos = static_cast<int64_t>(b) * 8 + k;
                if (!(byte & (1u << k)) || pos >= st->counts)
                    continue;
                if (!st->bitMode)
                    addCount(&st->values[static_cast<size_t>(pos)], 1);
                if (testBits)
                    setTestBit(st, pos);
            }
        }
        mergeTestVectors(st, in, path);
        return;
    }
    if (st->bitMode) {
        // From bits to counts, once: every set bit counts 1.
        st->values.assign(static_cast<size_t>(st->counts), 0);
        for (int64_t pos = 0; pos < st->counts; ++pos)
            if (st->bits[static_cast<size_t>(pos / 8)] & (1u << (pos % 8)))
                st->values[static_cast<size_t>(pos)] = 1;
        st->bits.clear();
        st->bitMode = false;
    }
    int64_t n = st->counts;
    int rc = covrexi_cstore_read_hits_each(in, path, &hs, &code, [&](int64_t pos, int32_t count) {
        if (pos >= n || count <= 0)
            return;
        addCount(&st->values[static_cast<size_t>(pos)], count);
        if (testBits)
            setTestBit(st, pos);
    });
    if (rc != 0) {
        COVREX_REPORT(6827, path);
        return;
    }
    mergeTestVectors(st, in, path);
}

/// The text of the scope signature attribute, or "" when absent.
std::string scopeSig(covrexT db, covrexScope* scope)
{
    covrexAttrValueT v{};
    if (!scope || !covrex_AttrGet(db, scope, -1, kScopeSig, &v) || v.type != COVREX_ATTR_STRING ||
        !v.u.svalue)
        return std::string();
    return v.u.svalue;
}

void copyScopeSig(covrexT out, covrexScope* scope, const std::string& sig)
{
    covrexAttrValueT v{};
    v.type = COVREX_ATTR_STRING;
    v.u.svalue = sig.c_str();
    covrex_AttrAdd(out, scope, -1, kScopeSig, &v);
}

int findItem(covrexT out, covrexScope* scope, const std::string& name)
{
    int n = covrexi_scope_item_count(out, scope);
    for (int i = 0; i < n; ++i) {
        const char* have = covrexi_cover_item_name(out, scope, i);
        if (have && name == have)
            return i;
    }
    return -1;
}

/// Turns the accumulated combinations of a cross into bins of the output cross: a bin of
/// that name gains the total, a missing one is made with the cross's source position.
void flushCross(covrexCoverstoreMerge* st, covrexScope* cross, CrossAccum& acc)
{
    covrexT out = st->out;
    covrexSourceInfoT src{};
    covrex_GetScopeSourceInfo(out, cross, &src);
    auto emit = [&](CrossSlot& slot) {
        int index = findItem(out, cross, slot.name);
        if (index >= 0) {
            covrex_IncrementCover(out, cross, index, slot.total);
        } else {
            covrexCoverDataT d{};
            d.type = COVREX_CVGBIN;
            d.flags = slot.flags | COVREX_FLAG_IS_32BIT;
            d.flags &= ~COVREX_FLAG_IS_64BIT;
            d.data.int64 = static_cast<uint64_t>(std::min<int64_t>(slot.total, kCountMax));
            d.goal = 1;
            d.weight = 1;
            index = covrex_CreateNextCover(out, cross, slot.name.c_str(), &d, &src);
        }
        if (index >= 0 && !slot.mask.empty()) {
            covrexTestMaskT have{};
            std::vector<uint8_t> bits = slot.mask;
            if (covrex_GetCoverTestMask(out, cross, index, &have) == 0 && have.bytes)
                for (int32_t b = 0; b < have.bytecount && static_cast<size_t>(b) < bits.size(); ++b)
                    bits[static_cast<size_t>(b)] |= have.bytes[b];
            covrexTestMaskT mask{bits.data(), -1, static_cast<int32_t>(bits.size())};
            covrex_SetCoverTestMask(out, cross, index, &mask);
        }
        slot = CrossSlot{};
    };
    if (acc.array) {
        for (int32_t i : acc.index)
            if (i >= 0)
                emit(acc.slots[static_cast<size_t>(i)]);
    } else {
        for (auto& [number, i] : acc.tree)
            emit(acc.slots[static_cast<size_t>(i)]);
    }
    acc = CrossAccum{};
}

/// Completes a cross's accumulation now and forgets it (its later bins merge by name).
void dropCross(covrexCoverstoreMerge* st, covrexScope* cross)
{
    auto it = st->crosses.find(cross);
    if (it == st->crosses.end())
        return;
    if (st->current == &it->second)
        st->current = nullptr;
    flushCross(st, cross, it->second);
    st->crosses.erase(it);
}

CrossAccum* beginCross(covrexCoverstoreMerge* st, covrexScope* cross, int64_t combinations)
{
    auto [it, made] = st->crosses.try_emplace(cross);
    if (made && combinations >= 1 && combinations <= kArrayCombinations) {
        it->second.array = true;
        it->second.index.assign(static_cast<size_t>(combinations), -1);
    }
    return &it->second;
}

/// A coverpoint or cross of the data file has just been matched to its output scope:
/// the scope signatures decide whether the cross's numbered bins accumulate.
void crossOrPoint(covrexCoverstoreMerge* st, covrexT in, covrexScope* inScope)
{
    covrexScope* outScope = static_cast<covrexScope*>(covrexi_merge_state().cursor);
    st->current = nullptr;
    if (!outScope || outScope->type != inScope->type)
        return;
    bool isNew = !st->seenCrosses.count(outScope) && covrexi_scope_item_count(st->out, outScope) == 0;
    st->seenCrosses.insert(outScope);
    std::string inSig = scopeSig(in, inScope);
    std::string outSig = scopeSig(st->out, outScope);
    if (inScope->type == COVREX_COVERPOINT) {
        st->fastPath = false;
        if (isNew && outSig.empty() && !inSig.empty()) {
            copyScopeSig(st->out, outScope, inSig);
        } else if (!outSig.empty() && outSig == inSig) {
            // Same coverpoint structure: block entries go straight to the output's bins.
            st->fastPath = true;
            st->fastScope = outScope;
            st->fastIndex = 0;
        }
        return;
    }
    int64_t combinations = covrexi_token_cross_combinations(in);
    if (combinations <= 0)
        return;
    if (isNew) {
        if (!inSig.empty())
            copyScopeSig(st->out, outScope, inSig);
        st->current = beginCross(st, outScope, combinations);
    } else if (!outSig.empty() && !inSig.empty()) {
        if (outSig == inSig)
            st->current = beginCross(st, outScope, combinations);
        else
            dropCross(st, outScope);
    } else if (outSig.empty() && !inSig.empty()) {
        copyScopeSig(st->out, outScope, inSig);
        st->current = beginCross(st, outScope, combinations);
    } else {
        dropCross(st, outScope);
    }
}

bool hasSide(const covrexSideRecord* side)
{
    return side && ((side->attrs && side->attrs->first) || side->tagText || side->tags);
}

/// The reader's call for a cross bin stored by combination number.
int crossNumber(void* userdata, covrexT in, covrexScope*, int64_t number, const covrexItemTemplate* item,
                const covrexSideRecord* side)
{
    auto* st = static_cast<covrexCoverstoreMerge*>(userdata);
    CrossAccum* acc = st->current;
    // Without an accumulation, or with attributes or tags, the reader names the bin and
    // the merge engine merges it like any other.
    if (!acc || hasSide(side))
        return 0;
    int32_t* slotIndex = nullptr;
    if (acc->array) {
        if (number < 0 || static_cast<uint64_t>(number) >= acc->index.size()) {
            if (!st->rangeReported)
                COVREX_REPORT(6827, st->inputPath.c_str());
            st->rangeReported = true;
            return 1;
        }
        slotIndex = &acc->index[static_cast<size_t>(number)];
    } else {
        slotIndex = &acc->tree.try_emplace(static_cast<uint64_t>(number), -1).first->second;
    }
    if (*slotIndex < 0) {
        const char* name = covrexi_xbin_name(in, covrexi_cstore_read_cross(in), number);
        if (!name) {
            if (!acc->array)
                acc->tree.erase(static_cast<uint64_t>(number));
            if (!st->rangeReported)
                COVREX_REPORT(6827, st->inputPath.c_str());
            st->rangeReported = true;
            return 1;
        }
        CrossSlot slot;
        slot.name = name;
        if (st->maskBytes > 0)
            slot.mask.assign(st->maskBytes, 0);
        *slotIndex = static_cast<int32_t>(acc->slots.size());
        acc->slots.push_back(std::move(slot));
    }
    CrossSlot& slot = acc->slots[static_cast<size_t>(*slotIndex)];
    int64_t count = static_cast<int32_t>(item->data.data.int64);
    slot.total = std::min<int64_t>(slot.total + std::max<int64_t>(count, 0), kCountMax);
    slot.flags |= item->data.flags;
    int32_t test = st->level ? st->level->inputTestIndex : -1;
    if (!slot.mask.empty() && count > 0 && test >= 0 && static_cast<size_t>(test / 8) < slot.mask.size())
        slot.mask[static_cast<size_t>(test / 8)] |= static_cast<uint8_t>(1u << (test % 8));
    return 1;
}

/// The reader's call for an entry of a bin block: with the fast path on, a plain entry's
/// count goes to the output bin of its name, found where the walk stands (or looked up
/// when the bins are not in step).
int blockEntry(void* userdata, covrexT, covrexScope*, const covrexItemTemplate* item,
               const covrexSideRecord* side)
{
    auto* st = static_cast<covrexCoverstoreMerge*>(userdata);
    if (!st->fastPath || !item->name)
        return 0;
    covrexT out = st->out;
    int index = st->fastIndex;
    const char* have = index < covrexi_scope_item_count(out, st->fastScope)
                           ? covrexi_cover_item_name(out, st->fastScope, index)
                           : nullptr;
    if (!have || std::strcmp(have, item->name) != 0)
        index = findItem(out, st->fastScope, item->name);
    if (index < 0) {
        // A bin the output lacks: the walk is off, the merge engine takes over.
        st->fastPath = false;
        return 0;
    }
    st->fastIndex = index + 1;
    int64_t count = static_cast<int32_t>(item->data.data.int64);
    uint32_t flags = item->data.flags & 0x1E0;
    if (count == 0 && flags == 0)
        return 1;
    if (st->level->level > 1 || flags || hasSide(side))
        return 0;
    covrex_IncrementCover(out, st->fastScope, index, count);
    ++st->fastEntries;
    return 1;
}

int firstPass(void* userdata, covrexCBDataT* data)
{
    auto* st = static_cast<covrexCoverstoreMerge*>(userdata);
    if (data->reason == COVREX_REASON_DB_START) {
        CovrexCstoreReadHooks* hooks = covrexi_token_cstore_hooks(data->db);
        hooks->userdata = st;
        hooks->crossNumber = crossNumber;
        hooks->blockEntry = blockEntry;
    }
    if (data->reason == COVREX_REASON_DB_END) {
        mergeHits(st, data->db);
        int rc = covrexi_merge_read_cb(st->ctx.get(), data);
        return rc;
    }
    int rc = covrexi_merge_read_cb(st->ctx.get(), data);
    if (data->reason == COVREX_REASON_SCOPE && data->obj) {
        auto* s = static_cast<covrexScope*>(data->obj);
        if (s->type == COVREX_CROSS || s->type == COVREX_COVERPOINT)
            crossOrPoint(st, data->db, s);
    } else if (data->reason == COVREX_REASON_ENDSCOPE && data->obj) {
        st->current = nullptr;
        st->fastPath = false;
    }
    return rc;
}

/// Whether an item of the table of contents holds a position of the hit stream: the
/// items that the writer records (statement, branch, expression, condition and FSM bins,
/// enumeration toggle values and the bins of two- and six-bin toggles).
bool positional(const covrexCoverstoreMerge* st, uint64_t type)
{
    switch (type) {
    case COVREX_STMTBIN:
    case COVREX_BRANCHBIN:
    case COVREX_EXPRBIN:
    case COVREX_CONDBIN:
    case COVREX_FSMBIN: return true;
    case COVREX_TOGGLEBIN:
        if (st->open.empty() || st->open.back().type != COVREX_TOGGLE)
            return false;
        return st->open.back().toggleKind == COVREX_TOGGLE_ENUM ||
               (st->open.back().toggleKind >= COVREX_TOGGLE_REG_SCALAR &&
                st->open.back().toggleKind <= COVREX_TOGGLE_SCALAR_EXT);
    default: return false;
    }
}

int replay(void* userdata, covrexCBDataT* data)
{
    auto* st = static_cast<covrexCoverstoreMerge*>(userdata);
    switch (data->reason) {
    case COVREX_REASON_DB_START: {
        int rc = covrexi_merge_read_cb(st->ctx.get(), data);
        // The masks gathered are in output test numbers already: the replay maps them one
        // to one (the table of contents has no tests of its own).
        if (st->maskBytes > 0 && st->level->level == 2) {
            MergeProcessState& ms = covrexi_merge_state();
            ms.testMap.clear();
            int tests = covrex_NumTests(st->out);
            for (int i = 0; i < tests; ++i)
                ms.testMap.push_back(i);
            st->level->inputLevel = 2;
        }
        return rc;
    }
    case COVREX_REASON_TEST:
    case 7:
    case 8: return COVREX_SCAN_CONTINUE;
    case COVREX_REASON_DU:
    case COVREX_REASON_SCOPE: {
        auto* s = static_cast<covrexScope*>(data->obj);
        int kind = s && s->type == COVREX_TOGGLE ? static_cast<covrexToggleScope*>(s)->toggleKind : -1;
        st->open.push_back({s ? s->type : 0, kind});
        break;
    }
    case COVREX_REASON_ENDSCOPE:
        if (!st->open.empty())
            st->open.pop_back();
        break;
    case COVREX_REASON_CVBIN: {
        covrexCurrentItem* cur = data->db->currentItem;
        uint64_t type = cur ? cur->type : 0;
        if (cur && cur->item && positional(st, type)) {
            int64_t pos = st->position++;
            int64_t value = 0;
            if (pos < st->counts) {
                if (st->bitMode)
                    value = (st->bits[static_cast<size_t>(pos / 8)] >> (pos % 8)) & 1;
                else
                    value = st->values[static_cast<size_t>(pos)];
                if (!st->bitMode && !(type & st->mask) && value > 0)
                    value = 1;
            }
            if (value > kCountMax)
                value = kCountMax;
            covrex_SetCoverCount(data->db, static_cast<covrexScopeT>(data->obj), data->coverindex, value);
            // Level 2: the tests that hit the position, for the merge engine to copy.
            if (st->maskBytes > 0 && pos < st->counts && st->level->level == 2 &&
                st->level->inputLevel == 2) {
                covrexAttrValueT v{};
                v.type = COVREX_ATTR_MEMBLK;
                v.u.mvalue.size = static_cast<int32_t>(st->maskBytes);
                v.u.mvalue.value = &st->testMasks[static_cast<size_t>(pos) * st->maskBytes];
                covrexi_cover_test_bits_attr(data->db, static_cast<covrexScope*>(data->obj), data->coverindex,
                                             1, &v);
            }
        }
        break;
    }
    default: break;
    }
    return covrexi_merge_read_cb(st->ctx.get(), data);
}

void collectChild(covrexScope* child, void* data)
{
    static_cast<std::vector<covrexScope*>*>(data)->push_back(child);
}

/// Every BRANCH scope of the output gets the sum of its arms as its total, saturating.
void branchTotals(covrexT out)
{
    std::vector<covrexScope*> stack;
    for (covrexScope* s = out->firstTop; s; s = s->next)
        stack.push_back(s);
    for (covrexScope* s = out->firstDu; s; s = s->next)
        stack.push_back(s);
    while (!stack.empty()) {
        covrexScope* s = stack.back();
        stack.pop_back();
        if (s->type == COVREX_BRANCH) {
            int64_t sum = 0;
            int n = covrexi_scope_item_count(out, s);
            for (int i = 0; i < n; ++i) {
                covrexCoverDataT d{};
                if (covrexi_cover_item_data(out, s, i, &d) == 0) {
                    int64_t c = (d.flags & COVREX_FLAG_IS_64BIT) ? static_cast<int64_t>(d.data.int64)
                                                                 : static_cast<int32_t>(d.data.int64);
                    sum = std::min<int64_t>(sum + std::max<int64_t>(c, 0), kCountMax);
                }
            }
            static_cast<covrexBranchScope*>(s)->branchCount = static_cast<int32_t>(sum);
        }
        covrexi_for_each_child(s, collectChild, &stack);
    }
}

int readSignature(void* userdata, covrexCBDataT* data)
{
    auto* st = static_cast<covrexCoverstoreMerge*>(userdata);
    if (const char* sig = covrexi_cstore_file_signature(data->db))
        st->tocSignature = sig;
    return COVREX_SCAN_STOP;
}

}  // namespace

int covrexi_cs_read_file(const char* path, covrexCBFuncT cb, void* userdata)
{
    if (!path) {
        COVREX_REPORT(6809);
        return -1;
    }
    return covrex_OpenReadStreamV(path, cb, userdata, kClientVersion) == 0 ? 0 : -1;
}

covrexCoverstoreMerge* covrexi_cs_merge_new(covrexT out, const char* tocPath, int ignoredusig,
                                            int mergedesigndiffs, MergeLevel* level, covrexObjT historyNode)
{
    if (!covrexi_handle_ok(out) || !level)
        return nullptr;
    auto st = std::make_unique<covrexCoverstoreMerge>();
    st->out = out;
    st->level = level;
    st->ignoredusig = ignoredusig != 0;
    st->mergedesigndiffs = mergedesigndiffs != 0;
    st->ctx = covrexi_merge_ctx_new(out, false, level->level == 2);
    st->ctx->level = level;
    st->ctx->ignore_du_signatures = st->ignoredusig;
    st->ctx->merge_mismatched_code = st->mergedesigndiffs ? 1 : 0;
    st->ctx->test_parent = historyNode;  // the merge's history node holds the tests
    if (tocPath) {
        st->tocPath = tocPath;
        if (covrexi_cs_read_file(tocPath, readSignature, st.get()) != 0)
            return nullptr;
    }
    return st.release();
}

int covrexi_cs_merge_file(covrexCoverstoreMerge* st, const char* path)
{
    if (!st)
        return -1;
    if (!path) {
        COVREX_REPORT(6809);
        return -1;
    }
    st->inputPath = path;
    st->ctx->input_path = path;
    st->current = nullptr;
    st->rangeReported = false;
    forgetInput(st->ctx.get());
    int rc = covrexi_cs_read_file(path, firstPass, st);
    forgetInput(st->ctx.get());
    st->current = nullptr;
    // Crosses the merge engine found incomplete get their completion pass. The reader
    // names numbered bins from the data file's own coverpoints, so no second pass is
    // needed for bins that did not accumulate.
    if (rc == 0 && st->ctx->need_cross_pass && !st->ctx->failed)
        covrexi_merge_file_second_pass(st->ctx.get(), path);
    st->ctx->need_cross_pass = 0;
    return rc;
}

int covrexi_cs_merge_more(covrexCoverstoreMerge* st, const char* path)
{
    if (!st)
        return -1;
    covrexi_merge_state_begin_input(st->out, nullptr);
    covrexi_merge_state().out = st->out;
    covrexi_merge_level_reset(st->level, st->out);
    int rc = covrexi_cs_merge_file(st, path);
    covrexi_merge_reset_test_map();
    st->ctx->first_input = false;
    return rc;
}

int covrexi_cs_merge_finish(covrexCoverstoreMerge* st, int final, int select)
{
    if (!st)
        return -1;
    int rc = 0;
    if (st->haveHits && !st->tocPath.empty()) {
        covrexi_merge_state_begin_input(st->out, nullptr);
        covrexi_merge_state().out = st->out;
        st->ctx->toggle_select_on = true;
        st->ctx->toggle_select_value = select;
        st->ctx->input_path = st->tocPath;
        st->position = 0;
        st->open.clear();
        MergeLevel saved = *st->level;
        if (st->level->level == 2)
            st->level->inputLevel = 2;
        if (final) {
            st->level->level = 1;
            st->level->inputLevel = 1;
        }
        forgetInput(st->ctx.get());
        rc = covrexi_cs_read_file(st->tocPath.c_str(), replay, st);
        forgetInput(st->ctx.get());
        covrexi_merge_reset_test_map();
        if (final) {
            st->level->level = saved.level;
            st->level->inputLevel = saved.inputLevel;
        }
        branchTotals(st->out);
    }
    for (auto& [cross, acc] : st->crosses)
        flushCross(st, cross, acc);
    st->crosses.clear();
    st->current = nullptr;
    if (final) {
        covrexMergedHits merged;
        merged.signature = st->firstSignature;
        merged.counts = st->counts;
        merged.bitMode = st->bitMode ? 1 : 0;
        merged.mask = st->mask;
        merged.bits = st->bits;
        merged.values = st->values;
        merged.testMasks = st->testMasks;
        merged.maskBytes = st->maskBytes;
        covrexi_cstore_attach_merged(st->out, std::move(merged));
    }
    return rc;
}

void covrexi_cs_merge_free(covrexCoverstoreMerge* st) { std::unique_ptr<covrexCoverstoreMerge> owned(st); }

int covrexi_coverstore_to_db(const char* outPath, const char* dataPath, const char* tocPath)
{
    if (!outPath || !dataPath) {
        COVREX_REPORT(6809);
        return -1;
    }
    covrexT out = covrexi_create_handle(nullptr, COVREX_MODE_IN_MEMORY, kClientVersion, 0);
    if (!out)
        return -1;
    covrexObjT history = covrex_CreateHistoryNode(out, outPath, COVREX_HISTORYNODE_MERGE);
    // A test-associated data file gives a test-associated database.
    int level = 1;
    if (covrexT in = covrex_OpenV(dataPath, kClientVersion)) {
        if ((in->summaryOptions & 3u) == 2)
            level = 2;
        covrexi_free_handle(in);
    }
    MergeLevel ml;
    std::vector<std::string> inputs{dataPath};
    covrexi_set_merge_level(&ml, out, level, 0, &inputs);
    covrexCoverstoreMerge* st = covrexi_cs_merge_new(out, tocPath, 0, 0, &ml, history);
    int rc = st ? covrexi_cs_merge_more(st, dataPath) : -1;
    if (rc == 0)
        rc = covrexi_cs_merge_finish(st, 0, 0);
    covrexi_cs_merge_free(st);
    if (rc == 0)
        rc = covrexi_token_save(out, outPath);
    covrexi_free_handle(out);
    covrexi_merge_state_reset();
    return rc;
}

const MsgCatalogEntry* covrexi_msg_entry(int number)
{
    static MsgCatalogEntry entry;
    entry = MsgCatalogEntry{};
    entry.id = -1;
    msgGetCatalogEntry(number, &entry);
    if (entry.id != number || (entry.flags & 1u))
        return nullptr;
    return &entry;
}

int64_t covrexi_cs_merge_fast_entries(const covrexCoverstoreMerge* state)
{
    return state ? state->fastEntries : 0;
}

// Merging the data files of a coverstore against its table of contents.
#include "coverage/covrex_cstore_merge.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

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

namespace {

constexpr int32_t kClientVersion = 20200052;
constexpr int32_t kCountMax = 2147483647;

} // namespace

struct covrexCoverstoreMerge {
    covrexT out = nullptr;
    std::string tocPath;
    std::string tocSignature;       ///< "" without a table of contents
    std::string firstSignature;
    bool haveHits = false;
    bool bitMode = false;
    int64_t counts = 0;
    std::vector<uint8_t> bits;      ///< bit mode
    std::vector<uint32_t> values;   ///< count mode: 32-bit counts that stop at their top
    std::vector<uint8_t> testMasks; ///< counts x maskBytes (per-test bits)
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
};

namespace {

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
        const char* note = st->mergedesigndiffs ? " The specified '-mergedesigndiffs' option has no effect in this case."
                           : st->ignoredusig   ? " The specified '-ignoredusig' option has no effect in this case."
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
    if (rc != 0)
        COVREX_REPORT(6827, path);
}

int firstPass(void* userdata, covrexCBDataT* data)
{
    auto* st = static_cast<covrexCoverstoreMerge*>(userdata);
    if (data->reason == COVREX_REASON_DB_END) {
        mergeHits(st, data->db);
        int rc = covrexi_merge_read_cb(st->ctx.get(), data);
        return rc;
    }
    return covrexi_merge_read_cb(st->ctx.get(), data);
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
    case COVREX_FSMBIN:
        return true;
    case COVREX_TOGGLEBIN:
        if (st->open.empty() || st->open.back().type != COVREX_TOGGLE)
            return false;
        return st->open.back().toggleKind == COVREX_TOGGLE_ENUM ||
               (st->open.back().toggleKind >= COVREX_TOGGLE_REG_SCALAR &&
                st->open.back().toggleKind <= COVREX_TOGGLE_SCALAR_EXT);
    default:
        return false;
    }
}

int replay(void* userdata, covrexCBDataT* data)
{
    auto* st = static_cast<covrexCoverstoreMerge*>(userdata);
    switch (data->reason) {
    case COVREX_REASON_TEST:
    case 7:
    case 8:
        return COVREX_SCAN_CONTINUE;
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
        }
        break;
    }
    default:
        break;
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

} // namespace

int covrexi_cs_read_file(const char* path, covrexCBFuncT cb, void* userdata)
{
    if (!path) {
        COVREX_REPORT(6809);
        return -1;
    }
    return covrex_OpenReadStreamV(path, cb, userdata, kClientVersion) == 0 ? 0 : -1;
}

covrexCoverstoreMerge* covrexi_cs_merge_new(covrexT out, const char* tocPath, int ignoredusig,
                                            int mergedesigndiffs, MergeLevel* level,
                                            covrexObjT historyNode)
{
    (void)historyNode;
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
    return covrexi_cs_read_file(path, firstPass, st);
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
        rc = covrexi_cs_read_file(st->tocPath.c_str(), replay, st);
        if (final) {
            st->level->level = saved.level;
            st->level->inputLevel = saved.inputLevel;
        }
        branchTotals(st->out);
    }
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

void covrexi_cs_merge_free(covrexCoverstoreMerge* st)
{
    std::unique_ptr<covrexCoverstoreMerge> owned(st);
}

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

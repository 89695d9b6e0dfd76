// Scope nesting in a read: whole and streaming reads of both file forms share one depth
// bound. A tree as deep as the bound reads back whole; one level more is refused by every
// read as a corrupt file, and no scope past the bound reaches a callback.
#include "covrex_attr_support.h"

#include <algorithm>
#include <string>

#include "coverage/covrex_file.h"
#include "coverage/covrex_text_io.h"
#include "coverage/covrex_token_io.h"
#include "coverage/covrex_token_state.h"

namespace covtest {
namespace {

struct Nesting {
    int depth = 0;
    int deepest = 0;
};

int followNesting(void* userdata, covrexCBDataT* data)
{
    auto* n = static_cast<Nesting*>(userdata);
    if (data->reason == COVREX_REASON_SCOPE || data->reason == COVREX_REASON_DU)
        n->deepest = std::max(n->deepest, ++n->depth);
    else if (data->reason == COVREX_REASON_ENDSCOPE)
        --n->depth;
    return COVREX_SCAN_CONTINUE;
}

class CovrexReadDepth : public CovrexParts {
protected:
    void SetUp() override { CovrexParts::SetUp(); }

    /// A saved database whose instance tree is `levels` deep (its top instance is level 1).
    std::string saveChain(int levels, bool text)
    {
        covrexT d = open(COVREX_API_VERSION);
        covrexScope* at = top;
        for (int level = 2; level <= levels; ++level) {
            at = scope(at, "b", COVREX_BLOCK, d);
            if (!at)
                return {};
        }
        const std::string out = path(text ? "chain.txt.cdb" : "chain.cdb");
        const int rc = text ? covrexi_text_save(d, out.c_str()) : covrexi_token_save(d, out.c_str());
        return rc == 0 ? out : std::string();
    }

    /// Whether a whole read of the file succeeds.
    bool loads(const std::string& file)
    {
        covrexT d = covrex_OpenV(file.c_str(), COVREX_API_VERSION);
        if (!d)
            return false;
        opened.push_back(d);
        return covrexi_ensure_loaded(d) != 0;
    }
};

TEST_F(CovrexReadDepth, TheBoundHoldsForWholeAndStreamingReadsOfBothForms)
{
    static_assert(COVREX_SCOPE_DEPTH_MAX == 5000);
    for (bool text : {false, true}) {
        for (int levels : {COVREX_SCOPE_DEPTH_MAX, COVREX_SCOPE_DEPTH_MAX + 1}) {
            SCOPED_TRACE(std::string(text ? "text" : "token") + " form, " + std::to_string(levels) +
                         " levels");
            const std::string file = saveChain(levels, text);
            ASSERT_FALSE(file.empty());
            const bool within = levels <= COVREX_SCOPE_DEPTH_MAX;
            reports().clear();
            Nesting seen;
            EXPECT_EQ(covrex_OpenReadStreamV(file.c_str(), followNesting, &seen, COVREX_API_VERSION),
                      within ? 0 : -1);
            EXPECT_EQ(seen.deepest, std::min(levels, COVREX_SCOPE_DEPTH_MAX));
            EXPECT_EQ(loads(file), within);
            if (!within) {
                EXPECT_EQ(reportNumbers(), (std::vector<int>{6808, 6808}));
            }
        }
    }
}

// The fuzz-found file: its tree is 5,001 levels deep.
TEST_F(CovrexReadDepth, TheFoundDeepFileIsRefusedByBothReads)
{
    const std::string file = std::string(SUITE_TEST_DATA_DIR) + "/covrex_stream_deep_nesting.cdb";
    Nesting seen;
    EXPECT_EQ(covrex_OpenReadStreamV(file.c_str(), followNesting, &seen, COVREX_API_VERSION), -1);
    EXPECT_EQ(seen.deepest, COVREX_SCOPE_DEPTH_MAX);
    EXPECT_FALSE(loads(file));
}

}  // namespace
}  // namespace covtest

// The hint word a merge sets on each input it reads: fixed toggles without anything in
// them are left out of the read when both design units were built alike, for inputs in
// either file form, and the merged result is the one a merge without the hint gives.
#include "covrex_merge_support.h"

#include "covrex_dump_support.h"
#include "coverage/covrex_text_io.h"

namespace {

void addToggle(covrexT db, covrexScopeT parent, const CovrexTestToggle& t)
{
    ASSERT_NE(covrexAddTestToggle(db, parent, t), nullptr) << t.name;
}

class CovrexMergeHint : public CovrexMerge {
protected:
    /// Saves db in the token or the text form and closes it.
    std::string saveAs(covrexT db, bool text)
    {
        if (!text)
            return save(db);
        std::string path = dir + "/in" + std::to_string(serial++) + ".txt.cdb";
        EXPECT_EQ(covrexi_text_save(db, path.c_str()), 0);
        covrex_Close(db);
        return path;
    }
};

TEST_F(CovrexMergeHint, EmptyTogglesOfAnInputAreLeftOutOnlyWhenBothUnitsWereBuiltAlike)
{
    // The output gets the first input; the second brings the toggle "z", which the output
    // does not have: it is only there afterwards when the read delivered it.
    struct Case {
        const char* what;
        uint32_t outFlags, inFlags;
        const char* inSig;
        CovrexTestToggle z;
        bool inGroup;  // "z" lies in the group "vec" both inputs have
        bool kept;
    };
    const Case cases[] = {
        {"two bins, all zero", 0x40, 0x40, "S", {.name = "z", .kind = 4}, false, false},
        {"six bins, all zero", 0x40, 0x40, "S", {.name = "z", .kind = 5}, false, false},
        {"scalar two bins", 0xc0, 0xc0, "S", {.name = "z", .kind = 6}, false, false},
        {"scalar six bins", 0x80, 0x80, "S", {.name = "z", .kind = 7}, false, false},
        {"a count", 0x40, 0x40, "S", {.name = "z", .kind = 6, .firstCount = 1, .otherCount = 1}, false, true},
        {"an attribute", 0x40, 0x40, "S", {.name = "z", .kind = 4, .attribute = "KEEP"}, false, true},
        {"an excluded bin",
         0x40,
         0x40,
         "S",
         {.name = "z", .kind = 4, .markedBin = 0, .markFlags = 0x20},
         false,
         true},
        {"a test-hit vector",
         0x40,
         0x40,
         "S",
         {.name = "z", .kind = 5, .markedBin = 0, .vector = 0x1, .vectorBits = 1},
         false,
         true},
        {"no toggle settings", 0, 0, "S", {.name = "z", .kind = 4}, false, true},
        {"other toggle settings", 0x40, 0x80, "S", {.name = "z", .kind = 4}, false, true},
        {"other source", 0x40, 0x40, "T", {.name = "z", .kind = 4}, false, true},
        {"no signature", 0x40, 0x40, nullptr, {.name = "z", .kind = 4}, false, true},
        {"inside a group", 0x40, 0x40, "S", {.name = "z", .kind = 4}, true, true},
    };
    for (bool text : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (text ? " (text form)" : " (token form)"));
            auto group = [&](covrexT db, covrexScopeT top, bool withZ) {
                covrexScopeT g = covrex_CreateGroupScope(db, top, 1, "vec", 0, 0, nullptr);
                ASSERT_NE(g, nullptr);
                addToggle(db, g, {.name = "0", .kind = 4, .firstCount = 1, .otherCount = 1});
                if (withZ)
                    addToggle(db, g, c.z);
            };
            covrexT first = design("t1", "1", "S", c.outFlags, {1}, 0,
                                   [&](covrexT db, covrexScopeT top) { group(db, top, false); });
            covrexT second = design("t2", "2", c.inSig, c.inFlags, {1}, 0, [&](covrexT db, covrexScopeT top) {
                group(db, top, c.inGroup);
                if (!c.inGroup)
                    addToggle(db, top, c.z);
            });
            std::vector<std::string> files{saveAs(first, text), saveAs(second, text)};
            covrexT out = newDb();
            MergeLevel ml{};
            for (int r : merge(out, ml, 1, files))
                EXPECT_EQ(r, 0);
            const std::string path = c.inGroup ? "/top/vec/z" : "/top/z";
            EXPECT_EQ(covrex_MatchScopeByPath(out, path.c_str()) != nullptr, c.kept);
            // What is there is merged as before: the hit toggle of the group and "clk".
            EXPECT_NE(covrex_MatchScopeByPath(out, "/top/vec/0"), nullptr);
            EXPECT_NE(covrex_MatchScopeByPath(out, "/top/clk"), nullptr);
            covrex_Close(out);
        }
    }
}

TEST_F(CovrexMergeHint, TheHintOfAnInnerInstanceEndsWithIt)
{
    // "top" was built with other toggle settings in the two runs, its instance "u" alike:
    // an empty toggle of "u" is left out, one of "top" written after "u" is not.
    auto build = [](bool extra) {
        return [extra](covrexT db, covrexScopeT top) {
            covrexSourceInfoT src = at(2);
            covrexScopeT sub =
                covrex_CreateScope(db, nullptr, "work.sub", &src, 1, 1, COVREX_DU_MODULE, 0x40);
            ASSERT_NE(sub, nullptr);
            ASSERT_EQ(covrexi_mattr_set_string(db, sub, -1, "#DUSIGNATURE#", "U"), 0);
            covrexScopeT u = covrex_CreateInstance(db, top, "u", &src, 1, 1, COVREX_INSTANCE, sub, 0);
            ASSERT_NE(u, nullptr);
            addToggle(db, u, {.name = "w", .kind = 4, .firstCount = 1, .otherCount = 1});
            if (!extra)
                return;
            addToggle(db, u, {.name = "inner", .kind = 4});
            addToggle(db, top, {.name = "outer", .kind = 4});
        };
    };
    for (bool text : {false, true}) {
        SCOPED_TRACE(text ? "text form" : "token form");
        std::vector<std::string> files{saveAs(design("t1", "1", "S", 0x40, {1}, 0, build(false)), text),
                                       saveAs(design("t2", "2", "S", 0x80, {1}, 0, build(true)), text)};
        covrexT out = newDb();
        MergeLevel ml{};
        for (int r : merge(out, ml, 1, files))
            EXPECT_EQ(r, 0);
        EXPECT_EQ(covrex_MatchScopeByPath(out, "/top/u/inner"), nullptr);
        EXPECT_NE(covrex_MatchScopeByPath(out, "/top/outer"), nullptr);
        covrex_Close(out);
    }
}

TEST_F(CovrexMergeHint, TheMergedResultIsTheSameWithAndWithoutTheHint)
{
    // Three runs of one design: some toggles never move, some only in one run. Leaving
    // out the empty ones of later inputs must not change anything the merge produces.
    auto run = [&](int n) {
        return [n](covrexT db, covrexScopeT top) {
            const int64_t a = n == 1 ? 3 : 0, d = n == 2 ? 2 : 0, q = n == 1 ? 1 : 0;
            const CovrexTestToggle list[] = {
                {.name = "a", .kind = 4, .firstCount = a, .otherCount = a},
                {.name = "b", .kind = 5},
                {.name = "c", .kind = 6},
                {.name = "d", .kind = 7, .firstCount = d, .otherCount = d},
                {.name = "e", .kind = 4, .markedBin = n == 0 ? 0 : -1, .vector = 0x1, .vectorBits = 1},
            };
            for (const CovrexTestToggle& t : list)
                addToggle(db, top, t);
            covrexScopeT sub = covrex_CreateScope(db, top, "blk", nullptr, 1, 1, COVREX_BLOCK, 0);
            addToggle(db, sub, {.name = "q", .kind = 6, .firstCount = q, .otherCount = q});
        };
    };
    for (bool text : {false, true}) {
        SCOPED_TRACE(text ? "text form" : "token form");
        std::vector<std::string> files;
        for (int n = 0; n < 3; ++n) {
            const std::string test = "t" + std::to_string(n);
            files.push_back(saveAs(design(test.c_str(), "1", "S", 0x42, {n, 1}, n, run(n)), text));
        }
        std::string dumps[2];
        for (int hinted = 0; hinted < 2; ++hinted) {
            covrexT out = newDb();
            MergeLevel ml{};
            // Without the hint: the switch that keeps code exclusions apart turns it off.
            for (int r : merge(out, ml, 1, files,
                               [&](MergeFileOptions& o) { o.no_code_exclusion_combine = !hinted; }))
                EXPECT_EQ(r, 0);
            dumps[hinted] = covrexDumpDatabase(out);
            covrex_Close(out);
        }
        EXPECT_EQ(dumps[0], dumps[1]);
        EXPECT_NE(dumps[1].find("top/a 0 512 3"), std::string::npos) << dumps[1];
    }
}

}  // namespace

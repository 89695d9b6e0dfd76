// The coverage tag command and the replay of recorded commands: display lines, tagging
// and "TAGCMDS", every check's message, ranges and weights, test records, the replay
// tokenizer, missing links, generic links, and tags restored when a saved database is
// read again.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "base/dstr.h"
#include "coverage/covrex.h"
#include "coverage/covrex_db.h"
#include "coverage/covrex_error.h"
#include "coverage/covrex_file.h"
#include "coverage/covrex_items.h"
#include "coverage/covrex_merge.h"
#include "coverage/covrex_merge_state.h"
#include "coverage/covrex_rollup.h"
#include "coverage/covrex_scope.h"
#include "coverage/covrex_tag_cmd.h"
#include "coverage/covrex_tag_replay.h"
#include "coverage/covrex_tags.h"
#include "coverage/covrex_token_io.h"
#include "msg/msg_dispatch.h"

namespace {

// Holds what one command gave back: the COVREX_TAG_ result code and the whole output text. The
// text is a std::string copy, so it outlives the dstr that collected it.
struct Ran {
    int result;
    std::string out;
};

// Fixture with one small in-memory database per test. build() fills the handles below, tag() runs
// a command on the database, and tagsOf(), tagCmd() and missingLinks() read back what the command
// left there, so a test can compare both the printed text and the stored state.
class TagCommand : public ::testing::Test {
protected:
    covrexT db = nullptr;
    // Handles into db, set by build(). They belong to that database and must not be used with
    // another one; tests that read a saved file look their scopes up again by name.
    covrexScopeT duTop = nullptr, duSub = nullptr, blk = nullptr, top = nullptr, u1 = nullptr,
                 branch = nullptr, cg = nullptr, cp = nullptr, plan = nullptr;
    std::string dir;

    void SetUp() override
    {
        // These resets take no database argument, so they act on state shared by the whole
        // process. They run before build() opens the first handle, so that a test does not depend
        // on which tests ran earlier.
        msgSystemReset();
        covrexi_reset_error_state();
        covrexi_reset_handle_state();
        // The read of a whole database rolls up and replays the recorded commands.
        char tmpl[] = "/tmp/covrex_tag_XXXXXX";
        // mkdtemp writes the unique name into tmpl itself and returns a pointer to it, so tmpl has
        // to be a writable array and dir has to take a copy before the function returns.
        const char* made = ::mkdtemp(tmpl);
        ASSERT_NE(made, nullptr);
        dir = made;
        db = build();
    }

    void TearDown() override
    {
        // db is still null when SetUp stopped at its ASSERT, because googletest runs TearDown even
        // after a fatal failure in SetUp. The database is closed before the handle state is reset.
        if (db)
            covrex_Close(db);
        covrexi_reset_handle_state();
        msgSystemReset();
        std::string cmd = "rm -rf '" + dir + "'";
        (void)std::system(cmd.c_str());
    }

    // Makes a source position from a line number. The tests register no source file, so the file
    // handle is set to {-1, 0} rather than left at the zeros of s{}.
    static covrexSourceInfoT at(int line)
    {
        covrexSourceInfoT s{};
        s.filehandle = {-1, 0};
        s.line = line;
        s.token = 1;
        return s;
    }

    // Appends a cover item with count, goal and weight 1 and returns its index. Items are numbered
    // from 0 in order of creation: in cp, "lo" gets 0 and "hi" gets 1, which is why a later test
    // expects 2 for "mid". Adding an item in build() ahead of others shifts the indexes the tests
    // use.
    static int bin(covrexT d, covrexScopeT s, const char* name, uint64_t type, int line)
    {
        covrexCoverDataT data{};
        data.type = type;
        data.data.int64 = 1;
        data.goal = 1;
        data.weight = 1;
        covrexSourceInfoT src = at(line);
        return covrex_CreateNextCover(d, s, name, &data, &src);
    }

    /// work.top (with a block of its own), work.sub (instantiated once), the instance tree
    /// /top with /top/u1, statements on lines 10, 11 and 20, a branch, a covergroup with a
    /// coverpoint, a test-plan item and a test record.
    covrexT build()
    {
        covrexT d = covrex_OpenV(nullptr, COVREX_API_VERSION);
        covrexSourceInfoT one = at(1);
        // A null parent puts the scope at the top level of the database.
        duTop = covrex_CreateScope(d, nullptr, "work.top", &one, 1, 1, COVREX_DU_MODULE, 0);
        // The one-instance flag agrees with the tree built below, where u1 is the sole instance of
        // work.sub. DesignUnitWithCoverTypesWalksItsContents depends on it.
        duSub = covrex_CreateScope(d, nullptr, "work.sub", &one, 1, 1, COVREX_DU_MODULE,
                                   COVREX_SCOPE_DU_ONE_INSTANCE);
        covrexSourceInfoT twelve = at(12);
        blk = covrex_CreateScope(d, duTop, "blk", &twelve, 1, 1, COVREX_BLOCK, 0);
        bin(d, blk, "s1", COVREX_STMTBIN, 12);
        top = covrex_CreateInstance(d, nullptr, "top", &one, 1, 1, COVREX_INSTANCE, duTop, 0);
        // A second instance: work.top keeps contents of its own (what a roll-up rebuilds).
        covrex_CreateInstance(d, nullptr, "top2", &one, 1, 1, COVREX_INSTANCE, duTop, 0);
        covrexSourceInfoT five = at(5);
        u1 = covrex_CreateInstance(d, top, "u1", &five, 1, 1, COVREX_INSTANCE, duSub, 0);
        bin(d, top, "s1", COVREX_STMTBIN, 10);
        bin(d, top, "s2", COVREX_STMTBIN, 11);
        bin(d, top, "s3", COVREX_STMTBIN, 20);
        covrexSourceInfoT thirty = at(30);
        branch = covrex_CreateScope(d, top, "b1", &thirty, 1, 1, COVREX_BRANCH, 0);
        bin(d, branch, "t", COVREX_BRANCHBIN, 30);
        bin(d, branch, "f", COVREX_BRANCHBIN, 31);
        covrexSourceInfoT forty = at(40);
        cg = covrex_CreateScope(d, top, "cg", &forty, 1, 2, COVREX_COVERGROUP, 0);
        cp = covrex_CreateScope(d, cg, "cp", &forty, 1, 2, COVREX_COVERPOINT, 0);
        bin(d, cp, "lo", COVREX_CVGBIN, 41);
        bin(d, cp, "hi", COVREX_CVGBIN, 42);
        plan = covrex_CreateScope(d, nullptr, "plan1", nullptr, 1, 0, COVREX_TESTPLAN, 0);
        // The plan item starts with a tag of its own. PlanSections expects it after a newer tag,
        // and the generic link test uses the same tag name in its commands.
        covrex_AddScopeTag(d, plan, "P1");
        covrex_AddTest(d, "t1.cdb", "t1", 1, 0.0, "ns", 0.0, "1", "run", "", "", 0, "", "me");
        // EXPECT is used because the ASSERT macros return without a value, which does not compile
        // in a function that returns covrexT.
        EXPECT_TRUE(duTop && duSub && blk && top && u1 && branch && cg && cp && plan);
        return d;
    }

    // Runs one command on db, or on the database given as on, and returns its code and text. The
    // arguments start with the first option; there is no program name in front. context is the
    // scope path from which relative paths are resolved.
    Ran tag(std::vector<std::string> args, const char* context = nullptr, covrexT on = nullptr)
    {
        // The command takes char**, so the pointers refer straight into the strings of args. args
        // is a by-value copy that is not resized after this, which keeps the pointers valid for
        // the whole call.
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        dstr out;
        dstrInit(&out);
        int result = covrexi_tag_command_text(on ? on : db, &out, static_cast<int>(argv.size()), argv.data(),
                                              context, 0);
        Ran r{result, dstrValue(&out)};
        dstrFree(&out);
        return r;
    }

    // Lists tags in the order the library returns them, newest first, so callers compare order as
    // well as content. Index -1 reads the tags of the object itself; 0 or more reads those of that
    // cover item, and then obj must be a scope, since the static_cast does not check it.
    std::vector<std::string> tagsOf(covrexObjT obj, int index = -1, covrexT on = nullptr)
    {
        covrexT d = on ? on : db;
        std::vector<std::string> out;
        if (index >= 0) {
            int n = covrexi_get_cover_num_tags(d, static_cast<covrexScope*>(obj), index);
            for (int i = 0; i < n; ++i) {
                const char* t = nullptr;
                covrexi_get_cover_ith_tag(d, static_cast<covrexScope*>(obj), index, i, &t);
                out.emplace_back(t ? t : "?");
            }
            return out;
        }
        int n = covrex_GetObjNumTags(d, obj);
        for (int i = 0; i < n; ++i) {
            const char* t = nullptr;
            covrex_GetObjIthTag(d, obj, i, &t);
            out.emplace_back(t ? t : "?");
        }
        return out;
    }

    /// The "TAGCMDS" entry key of a design unit, or "<none>".
    std::string tagCmd(covrexScopeT du, const char* key, covrexT on = nullptr)
    {
        covrexT d = on ? on : db;
        covrexAttrValueT* list = covrex_AttrMatch(d, du, -1, "TAGCMDS");
        if (!list || list->type != COVREX_ATTR_KEYED_LIST)
            return "<none>";
        covrexAttrValueT* v = covrex_AttrMatch(d, list->u.list, -1, key);
        return v && v->type == COVREX_ATTR_STRING ? v->u.svalue : "<none>";
    }

    std::string missingLinks(covrexObjT obj)
    {
        covrexAttrValueT* v = covrex_AttrMatch(db, obj, -1, "#TP_MISSING_COVLINKS#");
        return v && v->type == COVREX_ATTR_STRING ? v->u.svalue : "<none>";
    }

    // Counts the places where part begins in text. The search goes on one character after the last
    // hit, so overlapping hits count too: "aa" is found twice in "aaa".
    static int count(const std::string& text, const std::string& part)
    {
        int n = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
            ++n;
        return n;
    }
};

TEST_F(TagCommand, DisplayLinesShowObjectsAndTheirTags)
{
    Ran r = tag({"-path", "/top/u1"});
    EXPECT_EQ(r.result, COVREX_TAG_DONE);
    EXPECT_EQ(r.out, "/top/u1 [COVREX_INSTANCE] (no tags)\n");

    // Tags are added straight through the API, which leaves the command in this test with nothing
    // to do but print. A goes in first and so comes out last.
    covrex_AddObjTag(db, u1, "A");
    covrex_AddObjTag(db, u1, "B");
    covrex_SetObjTagWeight(db, u1, -1, "A", 5);
    r = tag({"-path", "/top/u1"});
    // Newest tag first; a weight follows its tag; a comma between tags.
    EXPECT_EQ(r.out, "/top/u1 [COVREX_INSTANCE]: \"B\" , \"A\" Weight=5 \n");

    r = tag({"-duname", "work.top"});
    EXPECT_EQ(r.out, "work.top [COVREX_DU_MODULE] (no tags)\n");

    // Cover items are shown only in bin mode.
    r = tag({"-bins", "-recursive", "-path", "/top/cg/cp"});
    EXPECT_EQ(r.result, COVREX_TAG_DONE);
    EXPECT_EQ(r.out, "/top/cg/cp/lo [COVREX_CVGBIN] (no tags)\n/top/cg/cp/hi [COVREX_CVGBIN] (no tags)\n");
}

TEST_F(TagCommand, TaggingAbbreviatedOptionAndRecordedCommand)
{
    // "-tagn" is accepted for "-tagname", while the shorter "-tag" is refused in the next test.
    // The path also works without its leading slash.
    Ran r = tag({"-tagn", "T1", "-path", "top/u1"});
    EXPECT_EQ(r.result, COVREX_TAG_DONE) << r.out;
    EXPECT_EQ(tagsOf(u1), (std::vector<std::string>{"T1"}));
    EXPECT_TRUE(tagsOf(top).empty());
    // An instance tree lies below no design unit: nothing is recorded.
    EXPECT_EQ(tagCmd(duSub, "T1"), "<none>");

    // With -duname, -path is relative to the design unit. The tagged block lies below work.top, so
    // the command is recorded there under the key "T1", as the words typed, each with a blank
    // before it; the abbreviation is not expanded.
    r = tag({"-tagn", "T1", "-duname", "work.top", "-path", "blk"});
    EXPECT_EQ(r.result, COVREX_TAG_DONE) << r.out;
    EXPECT_EQ(tagsOf(blk), (std::vector<std::string>{"T1"}));
    EXPECT_EQ(tagCmd(duTop, "T1"), " -tagn T1 -duname work.top -path blk");

    // Deleting goes through every object and keeps its children visited.
    r = tag({"-delete", "-tagname", "T1", "-duname", "work.top", "-path", "blk"});
    EXPECT_EQ(r.result, COVREX_TAG_DONE) << r.out;
    EXPECT_TRUE(tagsOf(blk).empty());
}

TEST_F(TagCommand, RefusedCommandsPrintTheirTextAndChangeNothing)
{
    const std::string delMsg = "The -delete option requires that tag name(s) be given with -tagname.\n";
    // One refused command for each row. The text is looked for inside the output, so further lines
    // around it do not fail the row.
    struct Case {
        std::vector<std::string> args;
        std::string text;  // a part of the output
        // In these rows the usage text follows an error found in a word or its value, such as
        // "-tag" or "1-x". Well-formed options that contradict each other, or that lack a partner,
        // get their message alone.
        bool usage;
    } cases[] = {
        {{"-tag", "T1", "-path", "/top"}, "Invalid option '-tag'.", true},
        {{"-delete", "-path", "top"}, delMsg, false},
        {{"-tagname", "X", "-cvgmatch", "cg", "-match", "c*"},
         "-match and -(cvg|cvginst|cvp)match may not be combined.\n",
         false},
        {{"-tagname", "X", "-cvgmatch", "cg", "-cvg"},
         "Coverage type arguments and -(cvg|cvginst|cvp)match may not be combined.\n",
         false},
        {{"-tagname", "X", "-path", "/top", "-recursive"},
         "The -recursive option for writing tags may only be used with selected coverage types.\n",
         false},
        {{"-tagname", "X", "-plansection", "plan1", "-path", "/top"},
         "Error: -plansection and -path|-duname may not be combined\n",
         false},
        {{"-tagname", "X", "-duname", "work.top", "-path", "/top"},
         "Error: -path argument must be relative to -duname\n",
         false},
        {{"-tagname", "X", "-testrecord", "t1", "-path", "/top"},
         "Error: -testrecord and -path|-duname|-plansection may not be combined\n",
         false},
        {{"-tagname", "X", "-testrecord", "t1", "-cvg"},
         "-testrecord may not be combined with coverage type arguments, -(cvg|cvginst|cvp)match, "
         "-bins nor -match.\n",
         false},
        {{"-tagname", "X", "-bins", "-item", "1", "-path", "/top"},
         "Error: -item requires that -linerange and -bins also be used\n",
         false},
        {{"-tagname", "X", "-item", "1", "-linerange", "10", "-path", "/top"},
         "Error: -item requires that -linerange and -bins also be used\n",
         false},
        {{"-tagname", "X", "-bins", "-nobins", "-path", "/top"},
         "Error: -bins may not be combined with -nobins\n",
         false},
        {{"-tagname", "X", "-bins", "-select", "inst", "-path", "/top"},
         "-bins can only be combined with coverage type arguments, -tagmatch and/or -path "
         "filters. \n(i.e. -bins may not be combined with -(cvg|cvginst|cvp)match, -match, "
         "-testrecord, -plansection nor -select.)\n",
         false},
        {{"-tagname", "X", "-select", "foo", "-path", "/top"}, "Expecting 'instance'\n", true},
        {{"-tagname", "X", "-path", "/top", "-code", "bx"}, "Invalid -code value: x.", true},
        {{"-tagname", "X", "-duname", "a", "-duname", "b"},
         "Option \"-duname\" may only be given once\n",
         true},
        {{"-tagname"}, "The -tagname option requires a tag name argument.", true},
        {{"stray", "-tagname", "X"}, "Invalid option 'stray'.", true},
        {{"-tagname", "X", "-bins", "-linerange", "1-x", "-path", "/top"}, "Unexpected argument 1-x\n", true},
        {{"-tagname", "X", "-bins", "-linerange", "1", "-item", "bq", "-path", "/top"},
         "Unexpected argument bq\n",
         true},
    };
    for (const Case& c : cases) {
        Ran r = tag(c.args);
        // The arguments are joined only to name the failing row in the assertion messages.
        std::string joined;
        for (const std::string& a : c.args)
            joined += a + " ";
        EXPECT_EQ(r.result, COVREX_TAG_ERROR) << joined << "\n" << r.out;
        EXPECT_NE(r.out.find(c.text), std::string::npos) << joined << "\n" << r.out;
        EXPECT_EQ(count(r.out, "Usage:\n"), c.usage ? 1 : 0) << joined << "\n" << r.out;
        // Both scopes are checked because most rows name /top and carry a tag name: a check that
        // ran after the walk had begun would leave a tag behind.
        EXPECT_TRUE(tagsOf(top).empty() && tagsOf(u1).empty()) << joined;
    }
    // The usage text is printed once however many arguments are refused.
    Ran r = tag({"-foo", "-bar", "x"});
    EXPECT_EQ(r.result, COVREX_TAG_ERROR);
    EXPECT_EQ(count(r.out, "Usage:\n"), 1) << r.out;
    // The three words "-foo", "-bar" and "x" each get a message, so parsing goes on after the
    // first refusal.
    EXPECT_EQ(count(r.out, "Invalid option"), 3) << r.out;
    EXPECT_NE(r.out.find("      -bins [-linerange [ln | ln-ln]...] [-item [bces] [< index > | "
                         "< index >-< index >]...]\n"),
              std::string::npos);
}

TEST_F(TagCommand, WeightsAddReplaceAndRemove)
{
    Ran r = tag({"-tagname", "W", "-weight", "7", "-path", "/top/u1"});
    EXPECT_EQ(r.result, COVREX_TAG_DONE) << r.out;
    // The -1 in the third argument selects the object rather than one of its cover items. As a
    // return value, -1 means that the tag has no weight, as the removal below shows.
    EXPECT_EQ(covrex_GetObjTagWeight(db, u1, -1, "W"), 7);
    r = tag({"-tagname", "W", "-weight", "-1", "-path", "/top/u1"});
    EXPECT_EQ(covrex_GetObjTagWeight(db, u1, -1, "W"), -1);
    EXPECT_EQ(r.out, "");
    r = tag({"-tagname", "W", "-weight", "-1", "-path", "/top/u1"});
    // The second removal finds nothing and says so, in a text without a newline at its end. The
    // first removal printed nothing.
    EXPECT_EQ(r.out, "No weight found to remove");
    // Anything but digits or -1 means no weight.
    r = tag({"-tagname", "W", "-weight", "x5", "-path", "/top/u1"});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(covrex_GetObjTagWeight(db, u1, -1, "W"), -1);
}

TEST_F(TagCommand, BinFiltersByLineAndItemRanges)
{
    covrexSourceInfoT src = at(43);
    covrexCoverDataT data{};
    data.type = COVREX_CVGBIN;
    data.goal = 1;
    ASSERT_EQ(covrex_CreateNextCover(db, cp, "mid", &data, &src), 2);
    const std::string LO = "/top/cg/cp/lo [COVREX_CVGBIN] (no tags)\n";
    const std::string HI = "/top/cg/cp/hi [COVREX_CVGBIN] (no tags)\n";
    const std::string MID = "/top/cg/cp/mid [COVREX_CVGBIN] (no tags)\n";
    const std::string S1 = "/top/#stmt#10#0# [COVREX_STMTBIN] (no tags)\n";
    const std::string S2 = "/top/#stmt#11#0# [COVREX_STMTBIN] (no tags)\n";
    const std::string S3 = "/top/#stmt#20#0# [COVREX_STMTBIN] (no tags)\n";
    struct Case {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{"-recursive", "-path", "/top/cg/cp", "-linerange", "41-42"}, LO + HI},
        // "3-1" is the range 1..3: the bins at indexes 1 and 2.
        {{"-recursive", "-path", "/top/cg/cp", "-linerange", "50-40", "-item", "3-1"}, HI + MID},
        {{"-recursive", "-path", "/top/cg/cp", "-linerange", "all", "-item", "0", "2"}, LO + MID},
        // Type letters: no branch rows here.
        {{"-recursive", "-path", "/top/cg/cp", "-linerange", "all", "-item", "b"}, ""},
        {{"-recursive", "-path", "/top/cg/cp", "-linerange", "44-49"}, ""},
        {{"-path", "/top/*", "-linerange", "10-11"}, S1 + S2},
        // Statement rows are counted by their statement index on the line (0 here).
        {{"-path", "/top/*", "-linerange", "all", "-item", "S", "0"}, S1 + S2 + S3},
        {{"-path", "/top/*", "-linerange", "all", "-item", "1-3"}, ""},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"-bins"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Ran r = tag(args);
        // An empty expectation stands for a command that matches nothing, which still prints one
        // line.
        std::string expect = c.out.empty() ? "No matching paths\n" : c.out;
        std::string joined;
        for (const std::string& a : args)
            joined += a + " ";
        EXPECT_EQ(r.out, expect) << joined;
    }
    // Tagging bins tags the items themselves.
    Ran r = tag({"-tagname", "B", "-bins", "-path", "/top/*", "-linerange", "11"});
    EXPECT_EQ(r.result, COVREX_TAG_DONE) << r.out;
    EXPECT_EQ(tagsOf(top, 1), (std::vector<std::string>{"B"}));
    EXPECT_TRUE(tagsOf(top, 0).empty());
    EXPECT_TRUE(tagsOf(top).empty());
}

TEST_F(TagCommand, BinsModeOpensItemTaggingForTheCommandOnly)
{
    // The output function sees the handle while the command runs.
    struct Seen {
        // The callback is a lambda without captures, because the command takes a plain function
        // and a user pointer. Whatever the callback needs therefore travels in this struct.
        covrexT db;
        std::vector<int> flags;
    } seen{db, {}};
    // Does what tag() does but with the callback form of the command, as the flag has to be read
    // while the command is still running. The old flags are cleared so that each run is judged by
    // itself.
    auto run = [&](std::vector<std::string> args) {
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        seen.flags.clear();
        return covrexi_tag_command(
            db,
            [](covrexCBDataT*, const char*, void* user) {
                auto* s = static_cast<Seen*>(user);
                s->flags.push_back(s->db->coverItemTags);
            },
            &seen, static_cast<int>(argv.size()), argv.data(), nullptr, 0);
    };
    EXPECT_EQ(run({"-bins", "-path", "/top/cg/cp", "-recursive"}), COVREX_TAG_DONE);
    // The output function is called once for each displayed object: two bins give two entries,
    // both with item tagging open, while the single scope /top further down gives one entry with
    // it closed.
    EXPECT_EQ(seen.flags, (std::vector<int>{1, 1}));
    EXPECT_EQ(db->coverItemTags, 0);
    EXPECT_EQ(run({"-path", "/top"}), COVREX_TAG_DONE);
    EXPECT_EQ(seen.flags, (std::vector<int>{0}));
    // A caller's own setting comes back whatever the command did.
    db->coverItemTags = 1;
    // A command that finds nothing must restore the setting as well. Starting from 1 shows that
    // the old value is put back, rather than a fixed 0.
    EXPECT_EQ(run({"-bins", "-path", "/top/nosuch"}), COVREX_TAG_NO_MATCH);
    EXPECT_EQ(db->coverItemTags, 1);
    db->coverItemTags = 0;
    // -bins with -nobins is refused before the walk, which covers the error exit.
    EXPECT_EQ(run({"-bins", "-nobins", "-path", "/top"}), COVREX_TAG_ERROR);
    EXPECT_EQ(db->coverItemTags, 0);

    // Without "-bins" the items below a tagged scope keep no tag; with it they do, and
    // deleting reaches them the same way.
    Ran r = tag({"-tagname", "S", "-recursive", "-cvg", "-path", "/top/cg"});
    EXPECT_EQ(r.result, COVREX_TAG_DONE) << r.out;
    EXPECT_TRUE(tagsOf(cp, 0).empty());
    r = tag({"-tagname", "S", "-bins", "-recursive", "-path", "/top/cg/cp"});
    EXPECT_EQ(r.result, COVREX_TAG_DONE) << r.out;
    EXPECT_EQ(tagsOf(cp, 0), (std::vector<std::string>{"S"}));
    EXPECT_EQ(tagsOf(cp, 1), (std::vector<std::string>{"S"}));
    r = tag({"-delete", "-tagname", "S", "-bins", "-recursive", "-path", "/top/cg/cp"});
    EXPECT_EQ(r.result, COVREX_TAG_DONE) << r.out;
    EXPECT_TRUE(tagsOf(cp, 0).empty());
    EXPECT_TRUE(tagsOf(cp, 1).empty());
}

TEST_F(TagCommand, SelectInstanceAndCoverTypesAndPatterns)
{
    // "inst" is accepted as short for "instance".
    Ran r = tag({"-tagname", "I", "-select", "inst", "-recursive", "-path", "/top"});
    EXPECT_EQ(r.result, COVREX_TAG_DONE) << r.out;
    // Tagging prunes: the first instance found is tagged, not what lies below it.
    EXPECT_EQ(tagsOf(top), (std::vector<std::string>{"I"}));
    EXPECT_TRUE(tagsOf(u1).empty());

    // Without a path the pattern is tried on the whole database. The covergroup "cg" fits "c*" as
    // well but is not listed, because -cvpmatch is for coverpoints.
    r = tag({"-cvpmatch", "c*"});
    EXPECT_EQ(r.out, "/top/cg/cp [COVREX_COVERPOINT] (no tags)\n");
    // Both patterns must hold: the coverpoint fits "c*", but it lies in a covergroup that does not
    // fit "nomatch".
    r = tag({"-cvgmatch", "nomatch", "-cvpmatch", "c*"});
    EXPECT_EQ(r.result, COVREX_TAG_NO_MATCH);
    r = tag({"-cvgmatch", "c?"});
    EXPECT_EQ(r.out, "/top/cg [COVREX_COVERGROUP] (no tags)\n");

    // -path takes more than one path here. /top/u1 is found but has no tag that fits "I*", so it
    // is left out; this needs the tag set at the start of the test.
    r = tag({"-tagmatch", "I*", "-path", "/top", "/top/u1"});
    EXPECT_EQ(r.out, "/top [COVREX_INSTANCE]: \"I\"  \n");
}

TEST_F(TagCommand, PlanSections)
{
    // The section is named without a slash and shown as the path "/plan1". The tag in the output
    // is the one from build().
    Ran r = tag({"-plansection", "plan1"});
    EXPECT_EQ(r.result, COVREX_TAG_DONE) << r.out;
    EXPECT_EQ(r.out, "/plan1 [COVREX_TESTPLAN]: \"P1\"  \n");
    r = tag({"-tagname", "S", "-plansection", "plan1"});
    EXPECT_EQ(r.result, COVREX_TAG_DONE) << r.out;
    EXPECT_EQ(tagsOf(plan), (std::vector<std::string>{"S", "P1"}));
    // Test-plan items lie below no design unit: nothing is recorded.
    EXPECT_EQ(tagCmd(duTop, "S"), "<none>");
    r = tag({"-plansection", "noplan"});
    EXPECT_EQ(r.result, COVREX_TAG_NO_MATCH);
}

TEST_F(TagCommand, DesignUnitWithCoverTypesWalksItsContents)
{
    // A unit instantiated once is walked through its instance; the others from their own
    // contents.
    covrexScopeT ub = covrex_CreateScope(db, u1, "ub", nullptr, 1, 1, COVREX_BLOCK, 0);
    // The statement makes ub a scope that "-code s" can pick. It lies inside the instance u1 and
    // not in work.sub, so the first command can reach it only through the instance, and nothing is
    // recorded on the unit.
    bin(db, ub, "s", COVREX_STMTBIN, 50);
    Ran r = tag({"-tagname", "X", "-duname", "work.sub", "-code", "s"});
    EXPECT_EQ(r.result, COVREX_TAG_DONE) << r.out;
    EXPECT_EQ(tagsOf(ub), (std::vector<std::string>{"X"}));
    EXPECT_TRUE(tagsOf(u1).empty());
    EXPECT_EQ(tagCmd(duSub, "X"), "<none>");

    // work.top has two instances, top and top2, so its own block blk is visited. The tagged scope
    // now lies below the design unit and the command is recorded.
    r = tag({"-tagname", "Y", "-duname", "work.top", "-code", "s"});
    EXPECT_EQ(r.result, COVREX_TAG_DONE) << r.out;
    EXPECT_EQ(tagsOf(blk), (std::vector<std::string>{"Y"}));
    EXPECT_EQ(tagCmd(duTop, "Y"), " -tagname Y -duname work.top -code s");
}

TEST_F(TagCommand, ContextPathAndNoMatch)
{
    // "u1" is resolved against the context "/top". The later path starts with a slash and does not
    // use a context.
    Ran r = tag({"-tagn", "C", "-path", "u1"}, "/top");
    EXPECT_EQ(r.result, COVREX_TAG_DONE) << r.out;
    EXPECT_EQ(tagsOf(u1), (std::vector<std::string>{"C"}));
    r = tag({"-tagn", "C", "-path", "/nosuch"});
    EXPECT_EQ(r.result, COVREX_TAG_NO_MATCH);
    EXPECT_EQ(r.out, "No matching paths\n");
    // An empty argument list has a result code of its own, apart from errors and from commands
    // that match nothing.
    EXPECT_EQ(tag({}).result, COVREX_TAG_NO_ARGS);
}

TEST_F(TagCommand, TestRecordsShownTaggedAndCreated)
{
    Ran r = tag({"-testrecord", "t1"});
    EXPECT_EQ(r.out, "t1 [testrecord] (no tags)\n");
    r = tag({"-tagname", "TR", "-testrecord", "t1"});
    EXPECT_EQ(r.result, COVREX_TAG_DONE) << r.out;
    r = tag({"-testrecord", "t1"});
    EXPECT_EQ(r.out, "t1 [testrecord]: \"TR\"  \n");

    r = tag({"-tagname", "N", "-testrecord", "newtest"});
    // Tagging an unknown test creates its record and reports that with a separate code and a
    // warning. The new record is listed as "testnotrun", unlike the "testrecord" made in build().
    EXPECT_EQ(r.result, COVREX_TAG_DONE_TEST_CREATED) << r.out;
    EXPECT_EQ(r.out, "Warning: Potential test record \"newtest\" created!\n");
    r = tag({"-testrecord", "newtest"});
    EXPECT_EQ(r.out, "newtest [testnotrun]: \"N\"  \n");
    // Deleting from a test that does not exist creates nothing.
    r = tag({"-delete", "-tagname", "N", "-testrecord", "other"});
    EXPECT_EQ(r.result, COVREX_TAG_DONE);
    // The two are "t1" from build() and "newtest". The delete for "other" reported success without
    // adding a third.
    EXPECT_EQ(covrex_NumTests(db), 2);
}

TEST_F(TagCommand, DebugTraceLines)
{
    // The trace shows the order of work on one object. first_tag is empty on the first entry and
    // 'D' on the last, so the second callback for u1 comes after the tag was set.
    Ran r = tag({"-debug", "-tagname", "D", "-path", "/top/u1"});
    EXPECT_EQ(r.out,
              "TRACE: enter callback_coverage_tag -- object='u1', reason=3, first_tag=''\n"
              "TRACE: found callback_coverage_tag -- object='u1', reason=3, hits=1\n"
              "TRACE: tagging callback_coverage_tag -- object='u1', reason=3, tagname=D \n"
              "TRACE: enter callback_coverage_tag -- object='u1', reason=5, first_tag='D'\n");
}

// --- replay -----------------------------------------------------------------------------

class TagReplay : public TagCommand {
protected:
    // Copies of what a replay reports: the echoed text, the number of commands found and the
    // number of links left unresolved.
    struct Replayed {
        std::string out;
        int commands, missing;
    };
    // Replays the commands in text on behalf of obj, which is also the object that keeps the
    // missing links. generic is the optional list of generic links, and del set to 1 turns the
    // commands into deletions.
    Replayed replay(covrexObjT obj, const char* text, const char* generic = nullptr, int del = 0)
    {
        dstr out;
        dstrInit(&out);
        // Both counters start at -1, which no replay should report, so a count that was not
        // written shows up in the comparison.
        int commands = -1, missing = -1;
        TagArgv args;
        covrexi_replay_tag_commands(db, obj, text, &args, &out, &commands, &missing, generic, del, 0);
        Replayed r{dstrValue(&out), commands, missing};
        dstrFree(&out);
        return r;
    }
};

TEST_F(TagReplay, TwoCommandsAndAQuotedPath)
{
    // The second path is one word with its blank (the missing link shows it whole).
    Replayed r = replay(plan, "-tagn A -path /top/u1;-tagn B\t-path \"/top/no such\" ; ");
    // The blank text after the last semicolon is not counted as a command, and the tab separates
    // words just as a blank does.
    EXPECT_EQ(r.commands, 2);
    EXPECT_EQ(r.missing, 1);
    // The first command matched and left no output. Only the second is echoed, with its words
    // unquoted and one blank after each.
    EXPECT_EQ(tagsOf(u1), (std::vector<std::string>{"A"}));
    EXPECT_EQ(missingLinks(plan), "/top/no such");
    EXPECT_EQ(r.out,
              "===== Testplan item: plan1\n(Tag command: -tagn B -path /top/no such )\n"
              "No matching paths\n");
    // Inside quotes a semicolon is text and a backslash takes the next character as it is;
    // quotes may join parts of a word.
    r = replay(plan, "-tagn Q -path \"/top/q\\\"x;y\"/z;-tagn Q -path /top/\"\"u1");
    EXPECT_EQ(r.commands, 2);
    EXPECT_EQ(r.missing, 1);
    // The quoted part and the "/z" after it become one word, with the semicolon and the escaped
    // quote kept as text. This link replaces "/top/no such" from the first replay; the attribute
    // is not added to.
    EXPECT_EQ(missingLinks(plan), "/top/q\"x;y/z");
    EXPECT_EQ(tagsOf(u1), (std::vector<std::string>{"Q", "A"}));
}

TEST_F(TagReplay, MissingLinksAreKeptAndClearedAgain)
{
    Replayed r = replay(plan, "-tagn A -path /top/gone; -tagn A -cvgmatch nocg -cvpmatch p");
    EXPECT_EQ(r.commands, 2);
    EXPECT_EQ(r.missing, 2);
    // The two failures are stored one per line. A command without a path is described by its
    // patterns, the covergroup and the coverpoint joined by a colon.
    EXPECT_EQ(missingLinks(plan), "/top/gone\nnocg:p");
    EXPECT_EQ(r.out,
              "===== Testplan item: plan1\n(Tag command: -tagn A -path /top/gone )\nNo matching paths\n"
              "===== Testplan item: plan1\n(Tag command: -tagn A -cvgmatch nocg -cvpmatch p )\n"
              "No matching paths\n");
    r = replay(plan, "-tagn A -path /top/u1");
    EXPECT_EQ(r.missing, 0);
    // Once the links resolve, the attribute is gone, where an empty string would also have been
    // possible.
    EXPECT_EQ(missingLinks(plan), "<none>");

    // A failed command is echoed too; the delete flag puts -delete first.
    r = replay(plan, "-tagn A -path /top/u1", nullptr, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(tagsOf(u1).empty());
    r = replay(plan, "-path /top -nosuch");
    // rfind with position 0 can match only at the start, so this asks whether the output begins
    // with the echo. The error text after it is not compared.
    EXPECT_EQ(r.out.rfind("===== Testplan item: plan1\n(Tag command: -path /top -nosuch )\n", 0), 0u)
        << r.out;
}

TEST_F(TagReplay, LinkDescriptions)
{
    // Shows how a missing link is described from the options: path and -match are joined by a
    // slash, group patterns by a colon, and a lone pattern stands as it is. -crossmatch adds
    // nothing to the description.
    struct Case {
        const char* command;
        const char* description;
    } cases[] = {
        {"-tagn A -path /top/x -match m*", "/top/x/m*"},
        {"-tagn A -cvgm g -cvginstm i", "g:i"},
        {"-tagn A -cvgm g", "g"},
        {"-tagn A -match zz*", "zz*"},
        {"-tagn A -crossmatch zz", ""},
    };
    // The rows share one plan item, so each also proves that the link of the row before was
    // replaced. The last row counts a missing link but has no description, and the earlier "zz*"
    // must be gone.
    for (const Case& c : cases) {
        Replayed r = replay(plan, c.command);
        EXPECT_EQ(r.missing, 1) << c.command;
        EXPECT_EQ(missingLinks(plan), *c.description ? c.description : "<none>") << c.command;
    }
}

TEST_F(TagReplay, GenericLinksMakeTaggedPlaceholderBins)
{
    // In a record the third field is the length of the name, 4 for both "solo" and "cov1", and the
    // second is the number of bins. The leading 0 with a count of 3 gives cov1[0] to cov1[2]; the
    // leading 1 gives the bare name "solo".
    Replayed r =
        replay(plan, "-tagn P1 -path /top/none1; -tagn P1 -path /top/none2", "1:1:4:solo;0:3:4:cov1;");
    EXPECT_EQ(r.commands, 2);
    // Both paths are absent from the database, yet neither counts as missing, because the
    // placeholder bins stand in for them.
    EXPECT_EQ(r.missing, 0) << r.out;
    EXPECT_EQ(missingLinks(plan), "<none>");
    covrexScopeT gdu = covrexi_lookup_du(db, "#TestplanGenericCoverage#");
    ASSERT_NE(gdu, nullptr);
    EXPECT_EQ(covrex_GetScopeType(db, gdu), COVREX_DU_PACKAGE);
    EXPECT_EQ(covrex_GetScopeFlags(db, gdu) & 1u, 1u);
    // The design unit and its instance share one name, so the instance is searched for by type as
    // well, at the top level.
    covrexScopeT inst =
        covrex_MatchScopeByNameAndType(db, nullptr, "#TestplanGenericCoverage#", COVREX_PACKAGE);
    ASSERT_NE(inst, nullptr);
    covrexScopeT group = covrex_MatchScopeByNameAndType(db, inst, "GenericCvg", COVREX_COVERGROUP);
    ASSERT_NE(group, nullptr);
    covrexAttrValueT* merge = covrex_AttrMatch(db, group, -1, "MERGEINSTANCES");
    ASSERT_NE(merge, nullptr);
    EXPECT_EQ(merge->u.ivalue, 1);
    covrexScopeT point = covrex_MatchScopeByNameAndType(db, group, "GenericCvp", COVREX_COVERPOINT);
    ASSERT_NE(point, nullptr);
    std::vector<std::string> names;
    int index = -1;
    // The search starts from index -1 and moves index to the next item, until there are no more.
    // The last argument, -1, asks for cover items of all types.
    while (covrex_NextCoverInScope(db, point, &index, -1)) {
        char* name = nullptr;
        covrexCoverDataT data{};
        covrex_GetCoverData(db, point, index, &name, &data, nullptr);
        names.emplace_back(name ? name : "?");
        EXPECT_EQ(data.goal, 1);
        // 10 is 8 + 2, so both bits must be set. A plain truth test of the masked value would pass
        // with just one of them.
        EXPECT_EQ(data.flags & 10u, 10u);
        EXPECT_EQ(tagsOf(point, index), (std::vector<std::string>{"P1"}));
    }
    // The cov1 bins come first although the list names "solo" first, so this order is part of what
    // is checked.
    EXPECT_EQ(names, (std::vector<std::string>{"cov1[0]", "cov1[1]", "cov1[2]", "solo"}));
    // Replaying again adds no second set.
    replay(plan, "-tagn P1 -path /top/none2", "0:3:4:cov1;");
    // The count is still 4, three cov1 bins and "solo": a replay finds the existing bins by name
    // instead of adding to them.
    EXPECT_EQ(covrex_GetScopeNumCovers(db, point), 4);
}

TEST_F(TagReplay, BadGenericRecordsStopTheList)
{
    // records is how many entries are kept. Parsing stops at the first bad record but keeps those
    // read before it. A name of length 0 is accepted when its semicolon follows, as in the last
    // row.
    struct Case {
        const char* list;
        size_t records;
    } cases[] = {
        {"0:3:4:cov1;", 1},
        {"0:3:4:cov1;1:2:3:abc;", 2},
        {"0:3:99:cov1;", 0},         // length past the end
        {"0:3:4:cov1", 0},           // no semicolon
        {"0:-1:4:cov1;", 0},         // negative count
        {"0:100001:4:cov1;", 0},     // more bins than a record may ask for
        {"0:3:4:cov1;x:1:1:a;", 1},  // a malformed number ends the list there
        {"0:99999999999:1:a;", 0},
        {"", 0},
        {"0:3:0:;", 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(covrexi_parse_generic_links(c.list).size(), c.records) << c.list;
    Replayed r = replay(plan, "-tagn A -path /top/none", "0:3:99:cov1;");
    // With no usable record the link stays missing, and the generic design unit is not even
    // created.
    EXPECT_EQ(r.missing, 1);
    EXPECT_EQ(covrexi_lookup_du(db, "#TestplanGenericCoverage#"), nullptr);
}

TEST_F(TagReplay, LongCommandsGrowTheVector)
{
    std::string text = "-tagn L -path";
    for (int i = 0; i < 300; ++i)
        text += " /top/none" + std::to_string(i);
    text += " /top/u1";
    // The test keeps its own argument vector, instead of using replay(), to look at its capacity
    // after the call.
    TagArgv args;
    dstr out;
    dstrInit(&out);
    int commands = 0, missing = 0;
    covrexi_replay_tag_commands(db, plan, text.c_str(), &args, &out, &commands, &missing, nullptr, 0, 0);
    dstrFree(&out);
    EXPECT_EQ(commands, 1);
    // One matching path is enough: the 300 absent ones do not make the command a missing link,
    // because /top/u1 is found.
    EXPECT_EQ(missing, 0);
    // The command has 304 words: "-tagn", "L", "-path", 300 absent paths and /top/u1. That is more
    // than 256 and fits in 512. A change in how the vector grows has to be matched here.
    EXPECT_EQ(args.capacity, 512);
    EXPECT_EQ(tagsOf(u1), (std::vector<std::string>{"L"}));
}

TEST_F(TagReplay, ReadingASavedDatabaseReplaysRecordedCommands)
{
    Ran r = tag({"-tagn", "T1", "-duname", "work.top", "-path", "blk"});
    ASSERT_EQ(r.result, COVREX_TAG_DONE) << r.out;
    // The object loses its tag as when a roll-up rebuilds it; the recorded command stays.
    covrex_RemoveObjTag(db, blk, "T1");
    // The tag must be gone before the save. Otherwise the saved tag itself could satisfy the check
    // after the read, and the replay would not be tested.
    ASSERT_TRUE(tagsOf(blk).empty());
    const std::string file = dir + "/tagged.cdb";
    ASSERT_EQ(covrexi_token_save(db, file.c_str()), 0);

    covrexT again = covrex_OpenV(file.c_str(), COVREX_API_VERSION);
    ASSERT_NE(again, nullptr);
    // The load is forced here so that the lookups below see the database after its roll-up and
    // replay.
    ASSERT_TRUE(covrexi_ensure_loaded(again));
    // The handles of the fixture belong to db, so the unit and its block are looked up again in
    // the second database.
    covrexScopeT du = covrexi_lookup_du(again, "work.top");
    ASSERT_NE(du, nullptr);
    covrexScopeT b = covrex_MatchScopeByNameAndType(again, du, "blk", COVREX_BLOCK);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(tagsOf(b, -1, again), (std::vector<std::string>{"T1"}));
    // The replayed command is recorded under the same key with the same text, so reading and
    // saving again does not make it grow.
    EXPECT_EQ(tagCmd(du, "T1", again), " -tagn T1 -duname work.top -path blk");
    // Replaying leaves nothing missing on the design unit.
    EXPECT_EQ(covrex_AttrMatch(again, du, -1, "#TP_MISSING_COVLINKS#"), nullptr);
    // TearDown closes only db, so the test closes the second database itself.
    covrex_Close(again);
}

TEST_F(TagReplay, TaggedBinsComeBackFromTheRecordedCommandAfterARead)
{
    Ran r =
        tag({"-tagn", "B", "-bins", "-recursive", "-duname", "work.top", "-path", "blk", "-linerange", "12"});
    ASSERT_EQ(r.result, COVREX_TAG_DONE) << r.out;
    EXPECT_EQ(tagsOf(blk, 0), (std::vector<std::string>{"B"}));
    // The bin options are recorded along with the rest. Without "-bins" and "-linerange 12", a
    // replay would tag the block instead of its statement.
    EXPECT_EQ(tagCmd(duTop, "B"), " -tagn B -bins -recursive -duname work.top -path blk -linerange 12");
    // The bin loses its tag (as when a roll-up rebuilds it); the replay after the read
    // tags it again.
    covrexi_remove_cover_tag(db, blk, 0, "B");
    const std::string file = dir + "/bins.cdb";
    ASSERT_EQ(covrexi_token_save(db, file.c_str()), 0);
    covrexT again = covrex_OpenV(file.c_str(), COVREX_API_VERSION);
    ASSERT_NE(again, nullptr);
    ASSERT_TRUE(covrexi_ensure_loaded(again));
    covrexScopeT du = covrexi_lookup_du(again, "work.top");
    ASSERT_NE(du, nullptr);
    covrexScopeT b = covrex_MatchScopeByNameAndType(again, du, "blk", COVREX_BLOCK);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(tagsOf(b, 0, again), (std::vector<std::string>{"B"}));
    // The block itself must stay untagged: the replay has to run the command in bin mode.
    EXPECT_TRUE(tagsOf(b, -1, again).empty());
    // Bin mode is opened on the new handle during the replay and must be closed again afterwards.
    EXPECT_EQ(again->coverItemTags, 0);
    covrex_Close(again);
}

TEST_F(TagReplay, RecordedWordsWithBlanksReplayAsOneWord)
{
    Ran r = tag({"-tagn", "my tag", "-duname", "work.top", "-path", "blk"});
    ASSERT_EQ(r.result, COVREX_TAG_DONE) << r.out;
    // The value gets quotes around the word with a blank, because the replay splits at blanks and
    // would otherwise see "my" and "tag" apart. The key is the plain tag name, without quotes.
    EXPECT_EQ(tagCmd(duTop, "my tag"), " -tagn \"my tag\" -duname work.top -path blk");
    covrex_RemoveObjTag(db, blk, "my tag");
    // Calls the replay directly on the open database, with no save and read in between.
    covrexi_replay_all_tag_commands(db);
    EXPECT_EQ(tagsOf(blk), (std::vector<std::string>{"my tag"}));
}

TEST_F(TagReplay, ReplayAfterAReadFollowsTheFileVersion)
{
    Ran r = tag({"-tagn", "T1", "-duname", "work.top", "-path", "blk"});
    ASSERT_EQ(r.result, COVREX_TAG_DONE);
    covrex_RemoveObjTag(db, blk, "T1");
    // Files up to the tag-replay version carry no commands worth replaying.
    db->dbVersion = COVREX_DB_VERSION_TAG_REPLAY;
    // The version equal to the limit is still too old, so the removed tag does not come back.
    covrexi_replay_all_tag_commands(db);
    EXPECT_TRUE(tagsOf(blk).empty());
    // One above the limit is the lowest version whose commands are replayed, so the two calls test
    // both sides of the boundary.
    db->dbVersion = COVREX_DB_VERSION_TAG_REPLAY + 1;
    // Set by hand so that the comparison after the replay can tell a restored setting from one
    // left at the library's own value.
    db->clientApiVersion = 10020046;
    covrexi_replay_all_tag_commands(db);
    EXPECT_EQ(tagsOf(blk), (std::vector<std::string>{"T1"}));
    // The replay runs as the library's own client and gives the caller's setting back.
    EXPECT_EQ(db->clientApiVersion, 10020046);
    // The suppression of the modified mark must not outlast the replay, or later changes by the
    // caller would go unnoticed.
    EXPECT_EQ(db->suppressModified, 0);
}

}  // namespace

namespace {

/// The roll-up through the real merge engine: a design unit rebuilt from its instances
/// gets its recorded tags back from the replay that follows.
class TagRollup : public TagReplay {
protected:
    // The base fixture is set up first, and the merge state, which is also kept outside the
    // database, is cleared after it. TearDown goes the other way round and clears it while the
    // database is still open.
    void SetUp() override
    {
        TagReplay::SetUp();
        covrexi_merge_state_reset();
    }
    void TearDown() override
    {
        covrexi_merge_state_reset();
        TagReplay::TearDown();
    }
};

TEST_F(TagRollup, RebuiltDesignUnitScopesGetTheirTagsBack)
{
    covrexScopeT unit = covrex_CreateScope(db, nullptr, "work.mid", nullptr, 1, 1, COVREX_DU_MODULE, 0);
    // Two instances, each with a block "blk", give the roll-up something to rebuild the unit's own
    // "blk" from. The tag is set on the unit's block alone, so the instances cannot supply it.
    for (const char* name : {"m1", "m2"}) {
        covrexScopeT inst = covrex_CreateInstance(db, nullptr, name, nullptr, 1, 1, COVREX_INSTANCE, unit, 0);
        ASSERT_NE(covrex_CreateScope(db, inst, "blk", nullptr, 1, 1, COVREX_BLOCK, 0), nullptr);
    }
    ASSERT_NE(covrex_CreateScope(db, unit, "blk", nullptr, 1, 1, COVREX_BLOCK, 0), nullptr);
    Ran r = tag({"-tagn", "R", "-duname", "work.mid", "-path", "blk"});
    ASSERT_EQ(r.result, COVREX_TAG_DONE) << r.out;

    // The integer attribute marks the unit as due for a rebuild. Its absence after the roll-up
    // shows that the unit was really processed, without which the tag check below would prove
    // nothing.
    covrexAttrValueT one{};
    one.type = COVREX_ATTR_INT;
    one.u.ivalue = 1;
    covrex_AttrAdd(db, unit, -1, "#TAINTED#", &one);
    ASSERT_EQ(covrexi_rollup_and_replay_tags(db, 1, 0, 0, nullptr, 1), 0);
    EXPECT_EQ(covrex_AttrMatch(db, unit, -1, "#TAINTED#"), nullptr);
    // The block is looked up by name again, because the rebuild may have replaced the scope and an
    // old handle could not be relied on.
    covrexScopeT rebuilt = covrex_MatchScopeByNameAndType(db, unit, "blk", COVREX_BLOCK);
    ASSERT_NE(rebuilt, nullptr);
    EXPECT_EQ(tagsOf(rebuilt), (std::vector<std::string>{"R"}));
    // The recorded command stays as it was.
    EXPECT_EQ(tagCmd(unit, "R"), " -tagn R -duname work.mid -path blk");
}

}  // namespace

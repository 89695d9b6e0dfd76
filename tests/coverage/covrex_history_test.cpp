// History nodes and test records: names, the history index, links, roots, iterations,
// signatures, cloning, test records and the history section of real files.
#include "covrex_attr_support.h"

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "coverage/covrex_history.h"
#include "platform/cwd.h"
#include "utility/hash/md5.h"

namespace covtest {
namespace {

// The fixture's fake time, which ends up in generated logical names: 1700000000 and 123 give the
// suffix "1700000000.123000". The expected strings in the tests spell this out, so a new start
// value means editing them too.
int64_t gSeconds = 1700000000;
int gMillis = 123;

// Reads the two globals on each call instead of capturing them, so a test can move the time in
// mid-run by assigning to them, as LogicalNamesFromPaths does with gMillis.
void fixedClock(int64_t* seconds, int* millis)
{
    *seconds = gSeconds;
    *millis = gMillis;
}

// Fixture for history tests made through the API: it puts the library on a fixed clock, so that
// generated names can be compared as whole strings, and adds short helpers for making and listing
// nodes.
class CovrexHistory : public CovrexParts {
protected:
    void SetUp() override
    {
        // The globals outlive a single test, and one test leaves gMillis at 5, so both are set
        // again here before the clock is installed.
        CovrexParts::SetUp();
        gSeconds = 1700000000;
        gMillis = 123;
        covrexi_set_history_clock(fixedClock);
    }
    void TearDown() override
    {
        // The clock hook is set in the library and not in the fixture object. Without this call
        // fixedClock would stay installed for whatever runs next in the same process.
        covrexi_set_history_clock(nullptr);
        CovrexParts::TearDown();
    }

    // Makes a node whose logical name is exactly the given text, with no time stamp, and whose
    // physical name is null. That makes it the way to get two nodes of the same name, or names
    // whose order is known beforehand.
    covrexObjT node(const char* name, int kind = UCIS_HISTORYNODE_MERGE, covrexObjT parent = nullptr)
    {
        return ucis_CreateHistoryNode(db, parent, name, nullptr, kind);
    }
    // Adds a test in which all but the name and status is fixed. TestRecordsAndTheirIndexes
    // compares these literals field by field, so a change here has to be made there as well.
    covrexObjT addTest(const char* name, int status = 1)
    {
        return covrex_AddTest(db, "f.cdb", name, status, 1.5, "ns", 2.5, "7", "run -c", "-x", "note", 1,
                              "today", "me");
    }
    // Lists logical names in the order the library's iteration yields them; the mask picks the
    // node kinds. The order is part of what callers check, so the result must not be sorted here.
    std::vector<std::string> names(int mask)
    {
        std::vector<std::string> out;
        covrexIteratorT it = ucis_HistoryIterate(db, nullptr, mask);
        while (covrexObjT n = ucis_HistoryScan(db, it))
            out.push_back(static_cast<covrexHistoryNode*>(n)->logicalName);
        ucis_FreeIterator(db, it);
        return out;
    }
    /// The names of the nodes in the history section a text-form save of db writes, in
    /// their order, then "-30" when the section ends with its end record.
    std::vector<std::string> writtenHistory()
    {
        // The form is a setting of the database itself, so it is switched for this one save and
        // put back, leaving later saves in the same test as they were.
        const int savedForm = db->textForm;
        db->textForm = 1;
        const std::string p = path("written.cdb");
        // EXPECT and not ASSERT, because googletest's ASSERT macros return without a value and so
        // cannot be used in a function that returns a vector.
        EXPECT_EQ(covrex_Write(db, p.c_str(), nullptr, 1, -1), 0) << lastText();
        db->textForm = savedForm;
        // Segment 3 is the history section; openWith replaces the same segment when it builds a
        // file.
        std::string text = SegmentedFile(readFile(p)).data(3);
        std::vector<std::string> names;
        size_t at = 0;
        for (size_t next; (next = text.find('\n', at)) != std::string::npos; at = next + 1) {
            const std::string line = text.substr(at, next - at);
            // A node head is "7 " followed by digits and nothing else, such as "7 4096". The size
            // test matters: for a bare "7 " the digit search would find nothing wrong and the line
            // would pass as a head.
            if (line.size() > 2 && line.compare(0, 2, "7 ") == 0 &&
                line.find_first_not_of("0123456789", 2) == std::string::npos) {
                // The logical name is the line right after the head. The scan then carries on from
                // that name line, so names used with this helper must not themselves look like a
                // head or an end record.
                const size_t nameEnd = text.find('\n', next + 1);
                names.push_back(text.substr(next + 1, nameEnd - next - 1));
            } else if (line == "-30") {
                // The end record is put in the list as if it were a name, so one vector comparison
                // checks both the node order and that the section was closed. A missing "-30"
                // shows up as a shorter list.
                names.push_back("-30");
                break;
            }
        }
        return names;
    }

    // Gives an empty string when nothing was reported, so a check for an expected message fails
    // normally instead of calling back() on an empty list.
    std::string lastText() const { return reports().empty() ? "" : reports().back().text; }
};

// The cast is unchecked: pass only handles of history nodes, not a scope such as top.
const char* nameOf(covrexObjT n) { return static_cast<covrexHistoryNode*>(n)->logicalName; }

// A generated name is the last component of the path followed by seconds, a dot and six digits for
// the fraction.
TEST_F(CovrexHistory, LogicalNamesFromPaths)
{
    struct Case {
        const char* path;
        const char* name;
    };
    // Slash, backslash and the colon after a drive letter all end the directory part. Two edges:
    // "/x" keeps its slash, and "dir/" has nothing after the separator, so its name is the time
    // stamp alone.
    const Case cases[] = {
        {"/work/a.cdb", "a.cdb1700000000.123000"},
        {"c:x.cdb", "x.cdb1700000000.123000"},
        {"/x", "/x1700000000.123000"},
        {"d\\e\\f.cdb", "f.cdb1700000000.123000"},
        {"plain", "plain1700000000.123000"},
        {"dir/", "1700000000.123000"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(covrexi_history_logical_name(c.path), c.name) << c.path;
    // A small value shows the padding: 5 ms must become "005000". Without leading zeros it would
    // read as half a second.
    gMillis = 5;
    EXPECT_STREQ(covrexi_history_logical_name("t.cdb"), "t.cdb1700000000.005000");

    // Creation from a path goes through the same naming rule and clock, hence the 005000 stamp,
    // while the full path is kept apart as the physical name.
    covrexObjT n = covrex_CreateHistoryNode(db, "/work/a.cdb", COVREX_HISTORYNODE_MERGE);
    ASSERT_NE(n, nullptr);
    EXPECT_STREQ(nameOf(n), "a.cdb1700000000.005000");
    EXPECT_STREQ(static_cast<covrexHistoryNode*>(n)->physicalName, "/work/a.cdb");
    EXPECT_STREQ(ucis_GetHistoryNodeVersion(db, n), "20200052");
    EXPECT_EQ(ucis_GetNonScopeType(db, n), 2u);
    // The node gets a RUNCWD attribute at creation without being asked, holding the working
    // directory of the process, so the expected value is read at run time.
    std::string cwd;
    ASSERT_TRUE(plat_getcwd(&cwd));
    covrexAttrValueT* v = covrex_AttrMatch(db, n, -1, "RUNCWD");
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(std::string(v->u.svalue), cwd);
}

TEST_F(CovrexHistory, CreationChecks)
{
    struct Case {
        const char* path;
        uint32_t code;
        const char* text;
    };
    // Each row has exactly one bad argument, which ties the number in the message to its cause.
    // The database counts as argument 1, so the path is 2 and the kind is 3.
    const Case cases[] = {
        {"a.cdb", 0xcafeaaaa, "Bad argument number 3 to COVREX API function covrex_CreateHistoryNode."},
        {"a.cdb", 0xcafebbbb, "Bad argument number 3 to COVREX API function covrex_CreateHistoryNode."},
        {"a.cdb", 7, "Bad argument number 3 to COVREX API function covrex_CreateHistoryNode."},
        {"", COVREX_HISTORYNODE_TEST,
         "Bad argument number 2 to COVREX API function covrex_CreateHistoryNode."},
        {nullptr, COVREX_HISTORYNODE_TEST,
         "Bad argument number 2 to COVREX API function covrex_CreateHistoryNode."},
    };
    for (const Case& c : cases) {
        // Cleared for each row because consecutive rows expect the same text; a message left over
        // from the row before would otherwise hide a call that reported nothing.
        reports().clear();
        EXPECT_EQ(covrex_CreateHistoryNode(db, c.path, c.code), nullptr);
        EXPECT_EQ(lastText(), c.text);
    }
    // From here one clear is enough: the four calls expect argument numbers 4, 3, 5 and 2 in turn,
    // so a stale message cannot match. Note that an empty physical name is refused, while a null
    // one is accepted further down.
    reports().clear();
    EXPECT_EQ(ucis_CreateHistoryNode(db, nullptr, "n", "", 2), nullptr);
    EXPECT_EQ(lastText(), "Bad argument number 4 to COVREX API function ucis_CreateHistoryNode.");
    EXPECT_EQ(ucis_CreateHistoryNode(db, nullptr, "", nullptr, 2), nullptr);
    EXPECT_EQ(lastText(), "Bad argument number 3 to COVREX API function ucis_CreateHistoryNode.");
    EXPECT_EQ(ucis_CreateHistoryNode(db, nullptr, "n", nullptr, 3), nullptr);
    EXPECT_EQ(lastText(), "Bad argument number 5 to COVREX API function ucis_CreateHistoryNode.");
    EXPECT_EQ(ucis_CreateHistoryNode(db, top, "n", nullptr, 2), nullptr);
    EXPECT_EQ(lastText(), "Bad argument number 2 to COVREX API function ucis_CreateHistoryNode.");
    // Set beforehand so that the null seen after the call proves that creating a node resets the
    // current scope.
    db->currentScope = top;
    covrexObjT n = ucis_CreateHistoryNode(db, nullptr, "n", nullptr, 4096);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(db->currentScope, nullptr);
    EXPECT_EQ(static_cast<covrexHistoryNode*>(n)->physicalName, nullptr);
    EXPECT_EQ(covrex_GetObjType(db, n), 0xffffffffdeadbeefull);
    EXPECT_EQ(covrex_IsModified(db), 1);
}

// The clock stands still, so all three nodes start from the same stamped name and the library must
// tell them apart with "_1" and "_2". The third has another directory but still collides, since
// only the last path component enters the name.
TEST_F(CovrexHistory, NodesOfOnePathInOneMillisecondAreAllKept)
{
    covrexObjT a = covrex_CreateHistoryNode(db, "/w/a.cdb", COVREX_HISTORYNODE_MERGE);
    covrexObjT b = covrex_CreateHistoryNode(db, "/w/a.cdb", COVREX_HISTORYNODE_MERGE);
    covrexObjT c = covrex_CreateHistoryNode(db, "/v/a.cdb", COVREX_HISTORYNODE_MERGE);
    ASSERT_TRUE(a && b && c);
    EXPECT_STREQ(nameOf(a), "a.cdb1700000000.123000");
    EXPECT_STREQ(nameOf(b), "a.cdb1700000000.123000_1");
    EXPECT_STREQ(nameOf(c), "a.cdb1700000000.123000_2");
    // A null node starts the walk and the node last returned continues it. The nodes come back in
    // the order they were created.
    std::vector<covrexObjT> seen;
    for (covrexObjT n = covrex_NextHistoryNode(db, nullptr, COVREX_HISTORYNODE_MERGE); n;
         n = covrex_NextHistoryNode(db, n, COVREX_HISTORYNODE_MERGE))
        seen.push_back(n);
    EXPECT_EQ(seen, (std::vector<covrexObjT>{a, b, c}));

    // All three reach the written history section.
    ASSERT_NE(addTest("t"), nullptr);  // a save needs test data
    // The test was created last but is written first; the merge nodes follow it.
    EXPECT_EQ(writtenHistory(),
              (std::vector<std::string>{"t", "a.cdb1700000000.123000", "a.cdb1700000000.123000_1",
                                        "a.cdb1700000000.123000_2", "-30"}));

    // An explicit name that is taken: the first node keeps the index entry.
    covrexObjT x1 = node("same");
    covrexObjT x2 = node("same");
    ASSERT_TRUE(x1 && x2);
    EXPECT_EQ(covrexi_find_test(db, "same", 0), x1);
    ucis_RemoveHistoryNode(db, x2);  // removing the unindexed twin leaves the entry alone
    EXPECT_EQ(covrexi_find_test(db, "same", 0), x1);
}

// Builds the chain a, b, c from the top down, then tries to close it into a loop by each of the
// two calls that can set a parent. A loop would make walks up the parent links endless.
TEST_F(CovrexHistory, NoNodeBecomesItsOwnAncestor)
{
    covrexObjT a = node("a");
    covrexObjT b = node("b", 2, a);
    covrexObjT c = node("c", 1, b);
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(ucis_GetHistoryNodeParent(db, c), b);
    EXPECT_STREQ(static_cast<covrexHistoryNode*>(c)->parentName, "b");

    struct Case {
        covrexObjT nodeArg;
        covrexObjT parentArg;
    };
    // The pairs cover a grandchild, a child and the node itself as the new parent, and a loop
    // lower in the chain. For {a, c}, going up from c passes b and reaches a, so c may not become
    // the parent of a.
    for (const Case& k : {Case{a, c}, Case{a, b}, Case{a, a}, Case{b, c}}) {
        reports().clear();
        // The return value is 0 here and also for the successful detach below, so the report is
        // the only sign that the call was refused.
        EXPECT_EQ(ucis_SetHistoryNodeParent(db, k.nodeArg, k.parentArg), 0);
        EXPECT_EQ(lastText(), "Bad argument number 3 to COVREX API function ucis_SetHistoryNodeParent.");
    }
    reports().clear();
    // Here the parent comes first and the child second, and the result does tell: 0 when refused,
    // 1 when the link was made.
    EXPECT_EQ(covrex_AddHistoryNodeChild(db, c, a), 0);
    EXPECT_EQ(lastText(), "Bad argument number 2 to COVREX API function covrex_AddHistoryNodeChild.");
    EXPECT_EQ(covrex_AddHistoryNodeChild(db, b, b), 0);
    // Nothing changed.
    EXPECT_EQ(ucis_GetHistoryNodeParent(db, a), nullptr);
    EXPECT_EQ(ucis_GetHistoryNodeParent(db, b), a);
    EXPECT_EQ(ucis_GetHistoryNodeParent(db, c), b);
    EXPECT_EQ(covrex_HistoryRoot(db), a);

    // Moving a subtree elsewhere is fine; detaching clears the parent name.
    covrexObjT d = node("d");
    // Adding b to a new parent also takes it away from a; no separate detach is needed. Its child
    // c goes along with it.
    EXPECT_EQ(covrex_AddHistoryNodeChild(db, d, b), 1);
    EXPECT_EQ(covrex_GetNextHistoryNodeChild(db, a, nullptr), nullptr);
    EXPECT_EQ(covrex_GetNextHistoryNodeChild(db, d, nullptr), b);
    EXPECT_EQ(ucis_SetHistoryNodeParent(db, b, nullptr), 0);
    EXPECT_EQ(static_cast<covrexHistoryNode*>(b)->parentName, nullptr);
    EXPECT_EQ(static_cast<covrexHistoryNode*>(d)->firstChild, nullptr);
}

// The parent p has children t10, m and t9, created in that order, which is neither alphabetical
// nor numerical, so the order of each listing shows where it comes from.
TEST_F(CovrexHistory, ChildrenRemovalAndIteration)
{
    covrexObjT p = node("p", 4096);
    covrexObjT t1 = node("t10", 1, p);
    covrexObjT m = node("m", 2, p);
    covrexObjT t2 = node("t9", 1, p);
    // Over the whole database t9 comes before t10, although plain character order would put '1'
    // before '9': the digits in a name are compared as a number.
    EXPECT_EQ(names(UCIS_HISTORYNODE_ALL), (std::vector<std::string>{"m", "p", "t9", "t10"}));
    EXPECT_EQ(names(1), (std::vector<std::string>{"t9", "t10"}));

    // With a parent given, the iteration follows its child links instead, so t10 comes before t9
    // as created, and the mask leaves out the merge node m between them.
    covrexIteratorT it = ucis_HistoryIterate(db, p, 1);
    EXPECT_EQ(ucis_HistoryScan(db, it), t1);
    EXPECT_EQ(ucis_HistoryScan(db, it), t2);
    EXPECT_EQ(ucis_HistoryScan(db, it), nullptr);
    ucis_FreeIterator(db, it);

    // The node taken out is the middle child, so its neighbours must be joined: the sibling after
    // t10 becomes t9.
    EXPECT_EQ(ucis_RemoveHistoryNode(db, m), 0);
    EXPECT_EQ(names(UCIS_HISTORYNODE_ALL), (std::vector<std::string>{"p", "t9", "t10"}));
    EXPECT_EQ(covrex_GetNextHistoryNodeChild(db, p, t1), t2);
    EXPECT_EQ(static_cast<covrexHistoryNode*>(p)->lastChild, t2);
    // Now the last child goes, which must move the parent's lastChild back to t10; a stale pointer
    // there would spoil the next append.
    EXPECT_EQ(ucis_RemoveHistoryNode(db, t2), 0);
    EXPECT_EQ(static_cast<covrexHistoryNode*>(p)->lastChild, t1);

    reports().clear();
    EXPECT_EQ(ucis_HistoryScan(db, nullptr), nullptr);
    EXPECT_EQ(lastText(), "Bad argument number 2 to COVREX API function ucis_HistoryScan.");
    EXPECT_EQ(covrex_NextHistoryNode(db, top, COVREX_HISTORYNODE_TEST), nullptr);
    EXPECT_EQ(lastText(), "Bad argument number 2 to COVREX API function covrex_NextHistoryNode.");
    // A null version is accepted and reads back as an empty string, not as null.
    EXPECT_EQ(ucis_SetHistoryNodeVersion(db, p, nullptr), 1);
    EXPECT_STREQ(ucis_GetHistoryNodeVersion(db, p), "");
    EXPECT_EQ(ucis_GetNonScopeType(db, top), 0u);
}

// A root is a node without a parent. The general query answers only when there is exactly one; the
// query by kind can still find roots when there are several.
TEST_F(CovrexHistory, RootsAndLookups)
{
    covrexObjT pot = covrex_AddPotentialTest(db, "later");
    ASSERT_NE(pot, nullptr);
    EXPECT_EQ(covrex_HistoryRoot(db), nullptr);  // potential tests are never roots
    covrexObjT a = node("a");
    EXPECT_EQ(covrex_HistoryRoot(db), a);
    covrexObjT b = node("b", 4096);
    // Two nodes without a parent make the question ambiguous, so the answer is null until b is put
    // under a below.
    EXPECT_EQ(covrex_HistoryRoot(db), nullptr);
    EXPECT_EQ(covrex_NextHistoryRoot(db, nullptr, COVREX_HISTORYNODE_MERGE), a);
    // The potential test is of the test kind and has no parent, yet it is not offered here either.
    EXPECT_EQ(covrex_NextHistoryRoot(db, nullptr, COVREX_HISTORYNODE_TEST), nullptr);
    ucis_SetHistoryNodeParent(db, b, a);
    EXPECT_EQ(covrex_HistoryRoot(db), a);
    EXPECT_EQ(ucis_GetHandleProperty(db, b, 3), a);

    // Both nodes carry the same key and value, so the kind argument alone decides which is found.
    // The potential test gets an integer, which must not match the text "3" further down.
    addText(a, -1, "KEY", "v1");
    addText(b, -1, "KEY", "v1");
    addInt(pot, -1, "KEY", 3);
    EXPECT_EQ(covrex_NextHistoryLookup(db, nullptr, "KEY", "v1", COVREX_HISTORYNODE_TESTPLAN), b);
    EXPECT_EQ(covrex_NextHistoryLookup(db, nullptr, "KEY", "v1", COVREX_HISTORYNODE_MERGE), a);
    // Passing a node means "after this one": a is the only merge node that matches, so the search
    // ends.
    EXPECT_EQ(covrex_NextHistoryLookup(db, a, "KEY", "v1", COVREX_HISTORYNODE_MERGE), nullptr);
    EXPECT_EQ(covrex_NextHistoryLookup(db, nullptr, "KEY", "3", COVREX_HISTORYNODE_TEST), nullptr);
    reports().clear();
    EXPECT_EQ(covrex_NextHistoryLookup(db, nullptr, "", "v1", COVREX_HISTORYNODE_MERGE), nullptr);
    EXPECT_EQ(lastText(), "Bad argument number 3 to COVREX API function covrex_NextHistoryLookup.");
    EXPECT_EQ(covrex_NextHistoryLookup(db, nullptr, "KEY", "", COVREX_HISTORYNODE_MERGE), nullptr);
    EXPECT_EQ(lastText(), "Bad argument number 4 to COVREX API function covrex_NextHistoryLookup.");
    EXPECT_EQ(covrex_NextHistoryLookup(db, nullptr, "KEY", "v", 0xcafeaaaa), nullptr);
    EXPECT_EQ(lastText(), "Bad argument number 5 to COVREX API function covrex_NextHistoryLookup.");
}

// Gives an independent reference value from the md5sum tool, rewritten in the library's notation.
// The path is put between single quotes for the shell, so it must not contain one. If the tool
// cannot be started the result is empty and the comparison fails.
std::string md5sumText(const std::string& file)
{
    std::string cmd = "md5sum '" + file + "'";
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p)
        return "";
    char line[256] = {};
    if (!std::fgets(line, sizeof line, p))
        line[0] = '\0';
    ::pclose(p);
    std::string hex(line, 32);
    // Each byte printed without its leading zero.
    std::string out;
    // Takes two hex digits per byte and drops the first when it is zero: "05" becomes "5" and "00"
    // becomes "0". The second digit always stays, so no byte vanishes.
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        if (hex[i] != '0')
            out += hex[i];
        out += hex[i + 1];
    }
    return out;
}

// The signature is the MD5 digest printed without leading zeros in its bytes, so its length varies
// from file to file.
TEST_F(CovrexHistory, SignatureOfAFile)
{
    // A text whose digest begins with the byte 0x05.
    std::string text;
    // Searches for a suitable text instead of storing one. About one digest in 256 starts with a
    // given byte, so the loop ends after a few hundred tries at most in the usual case.
    for (int i = 0;; ++i) {
        text = "line " + std::to_string(i) + "\n";
        Md5Context c;
        md5Init(&c);
        md5Update(&c, text.data(), text.size());
        uint8_t d[16];
        md5Final(&c, d);
        if (d[0] == 0x05)
            break;
    }
    std::string file = path("sig.txt");
    writeFile(file, text);
    const char* sig = covrex_CalculateHistorySignature(db, file.c_str());
    ASSERT_NE(sig, nullptr);
    // The first byte 0x05 must print as "5"; ordinary two-digit printing would start with '0'.
    EXPECT_EQ(sig[0], '5');
    EXPECT_EQ(std::string(sig), md5sumText(file));

    // CR LF reads as LF; a NUL ends the text.
    std::string crlf = text;
    // Goes in just before the final newline, turning LF into CR LF.
    crlf.insert(crlf.size() - 1, "\r");
    writeFile(path("crlf.txt"), crlf);
    EXPECT_STREQ(covrex_CalculateHistorySignature(db, path("crlf.txt").c_str()), sig);
    // The length is given because a string built from the literal alone would stop at its leading
    // NUL and add nothing.
    writeFile(path("nul.txt"), text + std::string("\0tail", 5));
    EXPECT_STREQ(covrex_CalculateHistorySignature(db, path("nul.txt").c_str()), sig);

    // A missing file and a directory yield null silently, which the empty report list confirms; an
    // empty name counts as a bad argument and is reported.
    reports().clear();
    EXPECT_EQ(covrex_CalculateHistorySignature(db, path("missing").c_str()), nullptr);
    EXPECT_EQ(covrex_CalculateHistorySignature(db, dir.c_str()), nullptr);
    EXPECT_TRUE(reports().empty());
    EXPECT_EQ(covrex_CalculateHistorySignature(db, ""), nullptr);
    EXPECT_EQ(lastText(), "Bad argument number 2 to COVREX API function covrex_CalculateHistorySignature.");

    // Traced by byte: 00 gives "0", 0a gives "a", ff and 10 keep both digits, and the twelve
    // remaining zero bytes give one "0" each, 18 characters in all. The buffer holds the longest
    // case, 32 digits and the terminator.
    const uint8_t digest[16] = {0x00, 0x0a, 0xff, 0x10};
    char out[33];
    covrexi_history_signature_text(digest, out);
    EXPECT_STREQ(out, "0aff10000000000000");
}

TEST_F(CovrexHistory, CloningAndCombining)
{
    covrexT other = open(COVREX_API_VERSION);
    covrexObjT m = node("merged.cdb");
    // Sets only the name of a parent; no node called "root" exists. The clone must carry the name
    // over while its parent link stays null.
    covrexi_set_parent_logical_name(db, m, "root");
    addText(m, -1, "TESTCMD", "merge -testa");
    covrexObjT copy = covrex_CloneHistoryNode(other, db, m);
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(nameOf(copy), "merged.cdb");
    EXPECT_STREQ(covrexi_get_parent_logical_name(other, copy, "x"), "root");
    EXPECT_EQ(ucis_GetHistoryNodeParent(other, copy), nullptr);
    covrexAttrValueT* v = covrex_AttrMatch(other, copy, -1, "TESTCMD");
    ASSERT_NE(v, nullptr);
    EXPECT_STREQ(v->u.svalue, "merge -testa");
    EXPECT_EQ(covrex_CloneHistoryNode(other, db, m), nullptr);  // the name is there already
    reports().clear();
    EXPECT_EQ(covrex_CloneHistoryNode(other, db, top), nullptr);
    EXPECT_EQ(lastText(), "Bad argument number 3 to COVREX API function covrex_CloneHistoryNode.");

    covrexObjT same = node("same");
    covrexObjT diff = node("other");
    // node() leaves the physical name null, so one is put straight into the field to make the two
    // nodes differ there as well as in their logical names.
    static_cast<covrexHistoryNode*>(diff)->physicalName = covrexi_strdup(db, "p");
    // Fields that differ become "<combined>", while the version, equal in both, stays. The lookup
    // below shows that the index follows the new name.
    covrexi_combine_history_node(db, same, db, diff);
    EXPECT_STREQ(nameOf(same), "<combined>");
    EXPECT_STREQ(static_cast<covrexHistoryNode*>(same)->physicalName, "<combined>");
    EXPECT_STREQ(static_cast<covrexHistoryNode*>(same)->version, "20200052");
    EXPECT_EQ(covrexi_find_test(db, "<combined>", 0), same);
    // Combining again must leave the marker as it is instead of building on it, since a merge can
    // fold many nodes into one.
    covrexi_combine_history_node(db, same, db, diff);
    EXPECT_STREQ(nameOf(same), "<combined>");
    // With no parent name on the node, the third argument comes back.
    EXPECT_STREQ(covrexi_get_parent_logical_name(db, same, "fallback"), "fallback");
}

// Follows test records through adding, reading, removal, renaming, flags and summary. Indexes
// count up from 0 and belong to a record for good, so they can have gaps.
TEST_F(CovrexHistory, TestRecordsAndTheirIndexes)
{
    covrexObjT t0 = addTest("t0");
    covrexObjT t1 = addTest("t1");
    ASSERT_TRUE(t0 && t1);
    EXPECT_EQ(covrex_GetTestIndex(db, t0), 0);
    EXPECT_EQ(covrex_GetTestIndex(db, t1), 1);
    EXPECT_EQ(covrex_GetTestIndex(db, nullptr), -1);
    EXPECT_EQ(covrex_NumTests(db), 2);

    const char *file, *name, *unit, *seed, *cmd, *args, *comment, *date, *user;
    int status = 0, compulsory = 0;
    double sim = 0, cpu = 0;
    ASSERT_EQ(covrex_GetTestData(db, t1, &file, &name, &status, &sim, &unit, &cpu, &seed, &cmd, &args,
                                 &comment, &compulsory, &date, &user),
              0);
    EXPECT_STREQ(file, "f.cdb");
    EXPECT_STREQ(name, "t1");
    EXPECT_EQ(status, 1);
    EXPECT_EQ(sim, 1.5);
    EXPECT_STREQ(unit, "ns");
    EXPECT_EQ(cpu, 2.5);
    EXPECT_STREQ(seed, "7");
    EXPECT_STREQ(cmd, "run -c");
    EXPECT_STREQ(args, "-x");
    EXPECT_STREQ(comment, "note");
    EXPECT_EQ(compulsory, 1);
    EXPECT_STREQ(date, "today");
    EXPECT_STREQ(user, "me");
    // Each output pointer may be null, so callers can ask for just the fields they need.
    EXPECT_EQ(covrex_GetTestData(db, t1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                 nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
              0);

    EXPECT_EQ(covrex_GetIthTest(db, 1), t1);
    EXPECT_EQ(covrex_RemoveTest(db, t1), 0);
    EXPECT_EQ(covrex_GetIthTest(db, 1), nullptr);
    covrexObjT t2 = addTest("t2");
    EXPECT_EQ(covrex_GetTestIndex(db, t2), 2);  // index 1 is not given back
    EXPECT_EQ(covrex_GetIthTest(db, 2), t2);
    EXPECT_EQ(covrex_GetIthTest(db, 0), t0);

    // The variables file and compulsory still hold "f.cdb" and 1 from the earlier read, so the
    // null and the 0 checked below show that the call wrote them.
    covrexObjT pot = covrex_AddPotentialTest(db, "p");
    int potStatus = 0;
    covrex_GetTestData(db, pot, &file, nullptr, &potStatus, &sim, nullptr, nullptr, nullptr, nullptr, nullptr,
                       nullptr, &compulsory, nullptr, nullptr);
    EXPECT_EQ(potStatus, 4);
    EXPECT_EQ(file, nullptr);
    EXPECT_EQ(compulsory, 0);

    reports().clear();
    EXPECT_EQ(covrex_GetTestName(db, top), nullptr);
    EXPECT_EQ(lastText(), "Handle is not a valid testitem.");
    EXPECT_EQ(covrex_RemoveTest(db, nullptr), -1);
    EXPECT_EQ(covrex_SetTestName(db, t0, nullptr), -1);
    EXPECT_EQ(lastText(), "Bad argument number 3 to COVREX API function covrex_SetTestName.");
    // Renaming has to move the entry in the name index: the new name finds the record and the old
    // one must find nothing.
    EXPECT_EQ(covrex_SetTestName(db, t0, "renamed"), 0);
    EXPECT_EQ(covrexi_find_test(db, "renamed", 0), t0);
    EXPECT_EQ(covrexi_find_test(db, "t0", 0), nullptr);

    // Renaming through the attribute re-keys the index too.
    addText(t0, -1, "TESTNAME", "again");
    EXPECT_EQ(covrexi_find_test(db, "again", 0), t0);

    // The third argument selects the flag bit and the fourth sets or clears it. Reading gives 1 or
    // 0, and -1 for a handle that is no test.
    covrexi_set_test_flags(db, t0, 1, 1);
    EXPECT_EQ(covrexi_test_flags(db, t0, 1), 1);
    covrexi_set_test_flags(db, t0, 1, 0);
    EXPECT_EQ(covrexi_test_flags(db, t0, 1), 0);
    EXPECT_EQ(covrexi_test_flags(db, top, 1), -1);

    // The setter takes no length, so the array must have the full size it copies. A running byte
    // pattern makes a short or slightly shifted copy show up in the comparison.
    unsigned char summary[1080];
    for (size_t i = 0; i < sizeof summary; ++i)
        summary[i] = static_cast<unsigned char>(i);
    EXPECT_EQ(covrex_SetTestSummary(db, t0, summary), 0);
    ASSERT_NE(covrexi_get_test_summary(db, t0), nullptr);
    EXPECT_EQ(std::memcmp(covrexi_get_test_summary(db, t0), summary, sizeof summary), 0);
    EXPECT_EQ(covrex_SetTestSummary(db, t0, nullptr), -1);
    EXPECT_EQ(lastText(), "Bad argument number 3 to COVREX API function covrex_SetTestSummary.");
}

// The last argument of the lookup turns the matching round: with 0 the text passed in may be a
// pattern, with 1 the stored test names are the patterns.
TEST_F(CovrexHistory, FindingTests)
{
    covrexObjT t1 = addTest("t1");
    covrexObjT alpha = addTest("alpha");
    covrexObjT wild = addTest("t?");
    covrexObjT m = node("mergee");
    // Adding "t?" marks the database as having a test name with wildcards.
    EXPECT_EQ(db->testNamesWild, 1);
    EXPECT_EQ(covrexi_find_test(db, "t*", 0), t1);  // the first match in index order
    EXPECT_EQ(covrexi_find_test(db, "a*", 0), alpha);
    EXPECT_EQ(covrexi_find_test(db, "mergee", 0), m);  // the index answers any kind
    EXPECT_EQ(covrexi_find_test(db, "t1", 1), t1);
    ucis_RemoveHistoryNode(db, t1);
    // Once t1 is gone, the stored name "t?" matches the text "t1". In the other direction "t1" is
    // a plain name that no node has, so the next lookup finds nothing.
    EXPECT_EQ(covrexi_find_test(db, "t1", 1), wild);  // the test's own name is the pattern
    EXPECT_EQ(covrexi_find_test(db, "t1", 0), nullptr);
    EXPECT_EQ(covrexi_find_test(db, nullptr, 1), nullptr);
}

// Writes a whole structure over a record made by addTest and reads it back. Apart from compulsory,
// the values differ from those addTest gives, so a field that was not written would show its old
// value.
TEST_F(CovrexHistory, UcisTestData)
{
    covrexObjT t = addTest("t");
    covrexTestDataT in{};
    in.teststatus = 2;
    in.simtime = 10.0;
    in.timeunit = "ps";
    in.runcwd = "/run";
    in.cputime = 3.0;
    in.seed = "42";
    in.cmd = "sim";
    in.args = "-a";
    in.compulsory = 1;
    in.date = "d";
    in.username = "u";
    in.cost = 9.5;
    in.toolcategory = "formal";
    ASSERT_EQ(ucis_SetTestData(db, t, &in), 0);
    covrexTestDataT out{};
    ASSERT_EQ(ucis_GetTestData(db, t, &out), 0);
    EXPECT_EQ(out.teststatus, 2);
    EXPECT_EQ(out.simtime, 10.0);
    EXPECT_STREQ(out.timeunit, "ps");
    EXPECT_STREQ(out.runcwd, "/run");
    EXPECT_EQ(out.cputime, 3.0);
    EXPECT_STREQ(out.seed, "42");
    EXPECT_STREQ(out.cmd, "sim");
    EXPECT_STREQ(out.args, "-a");
    EXPECT_EQ(out.compulsory, 1);
    EXPECT_STREQ(out.date, "d");
    EXPECT_STREQ(out.username, "u");
    EXPECT_EQ(out.cost, 9.5);
    EXPECT_STREQ(out.toolcategory, "formal");
    EXPECT_EQ(static_cast<covrexTestRecord*>(t)->status, 2);  // predefined keys land in fields
}

// The last argument decides whether user attributes travel with the test: 2 brings EXTRA along, 0
// leaves it out. The record's own fields, such as the seed, are copied in the first case as well.
TEST_F(CovrexHistory, CloneTestCopiesFields)
{
    covrexT other = open(COVREX_API_VERSION);
    covrexObjT t = addTest("t");
    addText(t, -1, "EXTRA", "x");
    addTest("u");
    covrexObjT c = covrex_CloneTest(other, t, 2);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(covrex_GetTestIndex(other, c), 0);
    EXPECT_STREQ(covrex_GetTestName(other, c), "t");
    EXPECT_STREQ(static_cast<covrexTestRecord*>(c)->seed, "7");
    EXPECT_STREQ(static_cast<covrexHistoryNode*>(c)->parentName, "");
    ASSERT_NE(covrex_AttrMatch(other, c, -1, "EXTRA"), nullptr);
    covrexObjT plain = covrex_CloneTest(other, covrexi_find_test(db, "u", 0), 0);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(covrex_AttrMatch(other, plain, -1, "EXTRA"), nullptr);
}

// ---------------------------------------------------------------------------------------
// the history section of real files
// ---------------------------------------------------------------------------------------

/// One record of a history section, as a file holds it.
struct ScriptRecord {
    // When a kind is set, the writer uses the code only to tell a test (-1), which gets extra
    // fields, from other nodes. The numbers -21 and -22 themselves do not reach the file.
    int32_t code = 0;  // a head line of its own (kind 0), or -1/-21/-22 for a head with kind
    int32_t kind = 0;
    std::string logical{};
    std::string physical{};
    std::string parent{};
    std::string command{};  // code -4: the "TESTCMD" attribute added to the pending list
    // This and the status are written only for records with code -1.
    int32_t testIndex = 0;
    int32_t status = 0;
    std::string tags{};  // code -6: the tag line
};

/// The text form of the records (a head with a kind names the node; a test record goes on
/// with its fields).
std::string historyText(const std::vector<ScriptRecord>& records)
{
    std::string out;
    for (const ScriptRecord& r : records) {
        if (r.code == -4) {
            // The value comes before its key, and the key line starts with a NUL byte. That byte
            // needs a string of its own, since a NUL inside a literal would end it.
            out += "-4\n3\n" + r.command + "\n" + std::string(1, '\0') + "TESTCMD\n";
        } else if (r.code == -6) {
            out += "-6\n" + r.tags + "\n";
        } else if (r.kind == 0) {
            out += std::to_string(r.code) + "\n";
        } else {
            // The "10" line is the version of the node, which the reading test finds again as
            // "10". The parent is stored by name, so links have to be resolved after reading.
            out += "7 " + std::to_string(r.kind) + "\n" + r.logical + "\n" + r.physical + "\n10\n" +
                   r.parent + "\n";
            if (r.code == -1)
                out += "0.000000 0.000000 " + std::to_string(r.status) + " 0\n\n" +
                       std::to_string(r.testIndex) + "\n\n\n\n\n\n" + std::string(1, '\0') + "\n0\n0\n";
        }
    }
    return out;
}

// Fixture for reading: it builds database files with hand-written history records, which allows
// contents the API refuses to create, such as cycles, unknown kinds and a missing end record.
class CovrexHistoryRead : public CovrexHistory {
protected:
    std::string base;  ///< a text-form database whose history section is empty
    // Numbers the files h0.cdb, h1.cdb and so on, so that a test can open several without
    // overwriting one that is still in use.
    int files = 0;

    void SetUp() override
    {
        CovrexHistory::SetUp();
        // A database of one testplan scope is saved without test data.
        covrexT plain = covrex_OpenV(nullptr, COVREX_API_VERSION);
        ASSERT_NE(covrex_CreateScope(plain, nullptr, "plan", nullptr, 1, 0, COVREX_TESTPLAN, 0), nullptr);
        plain->textForm = 1;
        base = path("base.cdb");
        ASSERT_EQ(covrex_Write(plain, base.c_str(), nullptr, 1, -1), 0) << lastText();
        covrex_Close(plain);
    }

    /// The database read from a copy of the base file whose history section holds the
    /// records (and the end record when ended), or NULL when the open fails.
    covrexT openWith(const std::vector<ScriptRecord>& records, bool ended = true)
    {
        SegmentedFile f(readFile(base));
        std::string text = f.data(3);
        // Searching with the newline in front finds the end record as a whole line and not as the
        // tail of another one.
        const size_t end = text.rfind("\n-30\n");
        EXPECT_NE(end, std::string::npos);
        if (end == std::string::npos)
            return nullptr;
        // Skips that newline and replaces the four characters "-30" and line end with the records.
        // Without a new end record the section simply stops after the last one.
        text.replace(end + 1, 4, historyText(records) + (ended ? "-30\n" : ""));
        f.replace(3, text);
        const std::string p = path(("h" + std::to_string(files++) + ".cdb").c_str());
        writeFile(p, f.bytes);
        covrexT d = covrex_Open(p.c_str());
        if (d)
            opened.push_back(d);
        return d;
    }
};

TEST_F(CovrexHistoryRead, MergeLevelFromTheCommandOfAMergee)
{
    struct Case {
        const char* command;  // nullptr: no TESTCMD
        uint32_t level;
    };
    // With -comb alone the level is 0 and without any option it is 1. An option -testa gives 2 and
    // -tota gives 1 even beside -comb, and -pres gives 3 even beside -testa.
    const Case cases[] = {
        {"merge -testa -comb", 2}, {"merge -comb", 0},       {nullptr, 1},
        {"merge -pres -testa", 3}, {"merge -tota -comb", 1}, {"merge", 1},
    };
    for (const Case& c : cases) {
        std::vector<ScriptRecord> records;
        // The attribute record has to come before its node: it waits in a pending list until the
        // next head takes it.
        if (c.command)
            records.push_back({-4, 0, "", "", "", c.command});
        records.push_back({-22, 2, "m.cdb", "/m.cdb", ""});
        covrexT d = openWith(records);
        ASSERT_NE(d, nullptr) << lastText();
        // The level sits in the two lowest bits; the rest of the field is masked off.
        EXPECT_EQ(d->summaryOptions & 3, c.level) << (c.command ? c.command : "none");
        EXPECT_EQ(d->hasMergeNodes, 1);
        covrexObjT m = covrex_NextHistoryNode(d, nullptr, COVREX_HISTORYNODE_MERGE);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(covrex_HistoryRoot(d), m);
        EXPECT_EQ(d->rootHistory, m);
    }
}

// One file covers links, pending tags, test numbers and parent names that cannot be resolved; the
// second half covers files that must be refused.
TEST_F(CovrexHistoryRead, NodesTestsLinksAndFailures)
{
    covrexT read = openWith({
        {-21, 4096, "plan", "", ""},
        {-6, 0, "", "", "", "", 0, 0, "first"},
        {-6, 0, "", "", "", "", 0, 0, "second"},
        {-1, 1, "t1", "/t1.cdb", "plan", "", 5, 0},
        {-1, 1, "t0", "/t0.cdb", "plan", "", 2, 0},
        {-1, 1, "pot", "", "", "", 1, 4},
        {-22, 2, "x", "", "y"},  // a cycle of parent names: one link is left out
        {-22, 2, "y", "", "x"},
        {-22, 2, "orphan", "", "nobody"},
    });
    ASSERT_NE(read, nullptr) << lastText();
    db = read;
    // One more than the highest index in the file, 5, although the records after it hold 2 and 1.
    // Counting the tests or using the last index would hand out a number already taken.
    EXPECT_EQ(db->nextTestNumber, 6);
    EXPECT_EQ(db->testsRead, 1);
    covrexObjT plan = covrexi_find_test(db, "plan", 0);
    covrexObjT t1 = covrexi_find_test(db, "t1", 0);
    ASSERT_TRUE(plan && t1);
    EXPECT_EQ(ucis_GetHistoryNodeParent(db, t1), plan);
    EXPECT_EQ(covrex_GetTestIndex(db, t1), 5);
    EXPECT_STREQ(static_cast<covrexHistoryNode*>(t1)->version, "10");
    // Both tag records stand between plan and t1, so t1 takes them. They are used up by that,
    // which is why t0, the next test, has none.
    EXPECT_EQ(covrex_GetObjNumTags(db, t1), 2);
    EXPECT_EQ(ucis_GetHistoryNodeParent(db, covrexi_find_test(db, "t0", 0)), plan);
    EXPECT_EQ(covrex_GetObjNumTags(db, covrexi_find_test(db, "t0", 0)), 0);
    covrexHistoryNode* x = static_cast<covrexHistoryNode*>(covrexi_find_test(db, "x", 0));
    covrexHistoryNode* y = static_cast<covrexHistoryNode*>(covrexi_find_test(db, "y", 0));
    ASSERT_TRUE(x && y);
    // x is linked under y first. Linking y under x would then close the cycle, so that link is
    // dropped together with the parent name.
    EXPECT_EQ(x->parent, y);
    EXPECT_EQ(y->parent, nullptr);
    EXPECT_EQ(y->parentName, nullptr);
    covrexHistoryNode* orphan = static_cast<covrexHistoryNode*>(covrexi_find_test(db, "orphan", 0));
    // No node is called "nobody", so the name is cleared instead of being left to point nowhere.
    EXPECT_EQ(orphan->parentName, nullptr);
    // Only nodes without a parent name become roots; potential tests never do.
    EXPECT_EQ(db->rootHistory, plan);
    // After loading, y and orphan have no parent either, but the file gave them a parent name, so
    // they do not count as further roots beside plan.
    EXPECT_EQ(db->severalRoots, 0);
    // A head of an unknown kind, an unknown record and a section without its end record
    // make the file unreadable.
    struct Bad {
        ScriptRecord record;
        bool ended;
    };
    // Each row breaks one thing: a kind of 3, the record codes -9 and -2, and a good testplan node
    // in a section with no end record.
    const Bad bad[] = {{ScriptRecord{-1, 3, "k", "", ""}, true},
                       {ScriptRecord{-9, 0, "", "", ""}, true},
                       {ScriptRecord{-2, 0, "", "", ""}, true},
                       {ScriptRecord{-21, 4096, "p", "", ""}, false}};
    for (const Bad& b : bad) {
        reports().clear();
        EXPECT_EQ(openWith({b.record}, b.ended), nullptr) << b.record.code;
        // Comparing the whole list demands exactly one report per file, so a follow-up error would
        // also fail the test.
        EXPECT_EQ(reportNumbers(), (std::vector<int>{6808})) << b.record.code;
    }
}

// The nodes are created in the reverse of the expected order, so the result cannot come from
// creation order: tests go first, sorted by name, then the testplan node, then the merge node.
TEST_F(CovrexHistoryRead, WriterOrderAndTextEnd)
{
    node("m", 2);
    node("p", 4096);
    addTest("b");
    addTest("a");
    EXPECT_EQ(writtenHistory(), (std::vector<std::string>{"a", "b", "p", "m", "-30"}));
}

// The physical path does not exist, while a file of the same name does in the test directory. Each
// step removes or adds one hint to show which place is used.
TEST_F(CovrexHistory, LocatingTheFileOfANode)
{
    writeFile(path("a.cdb"), "x");
    covrexObjT n = ucis_CreateHistoryNode(db, nullptr, "n", "/elsewhere/a.cdb", 2);
    EXPECT_EQ(std::string(covrexi_locate_history_file(db, n, dir.c_str())), dir + "/a.cdb");
    // With no match anywhere the physical name comes back unchanged, so a result does not prove
    // that the file exists.
    EXPECT_STREQ(covrexi_locate_history_file(db, n, "/nowhere"), "/elsewhere/a.cdb");
    // The recorded run directory now helps where the directory passed in has no such file.
    addText(n, -1, "RUNCWD", dir.c_str());
    EXPECT_EQ(std::string(covrexi_locate_history_file(db, n, "/nowhere")), dir + "/a.cdb");
    addText(n, -1, "#RECENTFILEPATH#", path("a.cdb").c_str());
    EXPECT_EQ(std::string(covrexi_locate_history_file(db, n, nullptr)), path("a.cdb"));
    // Without a node the question is about the database itself, and its own path pointer is
    // returned, not a copy.
    EXPECT_EQ(covrexi_locate_history_file(db, nullptr, nullptr), db->path);
    reports().clear();
    EXPECT_EQ(covrexi_locate_history_file(db, top, nullptr), nullptr);
    EXPECT_EQ(lastText(), "Handle is not a valid object.");
    EXPECT_EQ(covrexi_try_file_in_dir("", dir.c_str(), nullptr), nullptr);
    EXPECT_EQ(covrexi_try_file_in_dir("zz", dir.c_str(), "/tmp"), nullptr);
}

}  // namespace
}  // namespace covtest

// Attributes: the per-object store, predefined keys in record fields, old-client key
// forms, lists, deep copies, printing and the attribute-name index.
#include "covrex_attr_support.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/dstr.h"
#include "coverage/covrex_attr_text.h"
#include "coverage/covrex_ops.h"

using namespace covtest;

namespace {

using Keys = std::vector<std::string>;

// Adds attributes to databases, scopes, cover items, test records and lists, then reads them back
// by lookup, iteration, printing, text form and name index. A predefined key goes to a record
// field where the object kind has one and to the object's attribute list otherwise, and many
// checks tell these two places apart. Messages pile up in reports() during a test, so it is
// cleared before an exact count. Lines feeds strings to the text reader through the same callbacks
// that any other source would supply.
class CovrexAttr : public CovrexParts {};

TEST_F(CovrexAttr, InsertionOrderAndReplacement)
{
    // A null object stands for the database itself, so the same steps run against its list and a
    // scope's.
    for (covrexObjT obj : {static_cast<covrexObjT>(nullptr), static_cast<covrexObjT>(top)}) {
        SCOPED_TRACE(obj ? "scope" : "database");
        EXPECT_EQ(addInt(obj, -1, "a", 1), 0);
        EXPECT_EQ(addText(obj, -1, "b", "two"), 0);
        EXPECT_EQ(addInt(obj, -1, "c", 3), 0);
        // Replacing changes both type and value but keeps the slot: "a" turns from int to text and
        // still comes before "b".
        EXPECT_EQ(addText(obj, -1, "a", "replaced"), 0);
        EXPECT_EQ(keys(obj), (Keys{"a=replaced", "b=two", "c=3"}));

        covrexAttrValueT got{};
        EXPECT_EQ(covrex_AttrGet(db, obj, -1, "b", &got), 1);
        EXPECT_EQ(got.type, COVREX_ATTR_STRING);
        EXPECT_STREQ(got.u.svalue, "two");
        // The struct still holds "two" from the lookup above, so the next checks show that a miss
        // clears it rather than leaving old data.
        EXPECT_EQ(covrex_AttrGet(db, obj, -1, "nope", &got), 0);
        EXPECT_EQ(got.type, 0);  // zeroed
        EXPECT_EQ(got.u.svalue, nullptr);

        // Removal keeps the others in order; a missing key answers 1.
        EXPECT_EQ(covrex_AttrRemove(db, obj, -1, "b"), 0);
        EXPECT_EQ(covrex_AttrRemove(db, obj, -1, "b"), 1);
        EXPECT_EQ(keys(obj), (Keys{"a=replaced", "c=3"}));
        // A key asked after its own removal ends the iteration.
        covrexAttrValueT* v = nullptr;
        EXPECT_EQ(covrex_AttrNext(db, obj, -1, "b", &v), nullptr);
        EXPECT_EQ(v, nullptr);
    }
    // The stored text is a copy: the caller's buffer may change.
    char buffer[] = "mine";
    addText(top, -1, "buf", buffer);
    buffer[0] = 'X';
    EXPECT_STREQ(covrex_AttrMatch(db, top, -1, "buf")->u.svalue, "mine");
}

TEST_F(CovrexAttr, NullArgumentsAndBadHandles)
{
    covrexAttrValueT v = intValue(1);
    EXPECT_EQ(covrex_AttrAdd(db, top, -1, nullptr, &v), -1);
    EXPECT_EQ(reports().back().text, "Attribute key is NULL.");
    EXPECT_EQ(covrex_AttrAdd(db, top, -1, "k", nullptr), -1);
    EXPECT_EQ(reports().back().text, "Attribute source_value is NULL.");
    // The value pointer is required even to start a walk, because iteration returns the value
    // through it.
    EXPECT_EQ(covrex_AttrNext(db, top, -1, nullptr, nullptr), nullptr);
    EXPECT_EQ(reports().back().text, "Attribute value is NULL.");
    EXPECT_EQ(covrex_AttrMatch(db, top, -1, nullptr), nullptr);
    EXPECT_EQ(covrex_AttrRemove(db, top, -1, nullptr), -1);
    // Drops the argument messages so that the final comparison sees only the two handle failures.
    reports().clear();
    int notADb = 0;
    // A non-null pointer to something else and a null handle are both refused, with one 6804 each.
    EXPECT_EQ(covrex_AttrAdd(reinterpret_cast<covrexT>(&notADb), top, -1, "k", &v), -1);
    EXPECT_EQ(covrex_AttrMatch(nullptr, top, -1, "k"), nullptr);
    EXPECT_EQ(reportNumbers(), (std::vector<int>{6804, 6804}));
}

TEST_F(CovrexAttr, TestRecordKeysComeFirstInTableOrder)
{
    covrexTestRecord* t = testRecord("t1");
    EXPECT_EQ(addText(t, -1, "TIMEUNIT", "ns"), 0);
    EXPECT_EQ(addInt(t, -1, "TESTSTATUS", 2), 0);
    EXPECT_EQ(addText(t, -1, "USERCOLOUR", "blue"), 0);
    // Reading the fields directly shows that the predefined keys went into the record and not into
    // its list.
    EXPECT_STREQ(t->timeUnit, "ns");
    EXPECT_EQ(t->status, 2);

    std::vector<std::string> names;
    covrexAttrValueT* v = nullptr;
    for (const char* k = covrex_AttrNext(db, t, -1, nullptr, &v); k; k = covrex_AttrNext(db, t, -1, k, &v))
        names.push_back(k);
    // Fields appear even when nobody set them, in a fixed order: TIMEUNIT was added first but
    // comes second. The thirteen field keys precede the one user key.
    EXPECT_EQ(names, (Keys{"SIMTIME", "TIMEUNIT", "CPUTIME", "DATE", "OSTRELARGS", "USERNAME", "TESTSTATUS",
                           "TESTNAME", "ORIGFILENAME", "SEED", "TESTCMD", "TESTCOMMENT", "COMPULSORY",
                           "USERCOLOUR"}));

    // "#" (the last predefined key) continues with the first stored attribute.
    EXPECT_STREQ(covrex_AttrNext(db, t, -1, "#", &v), "USERCOLOUR");
    EXPECT_STREQ(covrex_AttrNext(db, t, -1, covrex_GetLastPredefAttrKey(), &v), "USERCOLOUR");
    EXPECT_STREQ(covrex_GetLastPredefAttrKey(), "#");

    // Field values cannot be removed; the name stays.
    EXPECT_EQ(covrex_AttrRemove(db, t, -1, "TESTNAME"), 1);
    EXPECT_STREQ(covrex_AttrMatch(db, t, -1, "TESTNAME")->u.svalue, "t1");
    EXPECT_EQ(addText(t, -1, "TESTNAME", "renamed"), 0);
    EXPECT_STREQ(t->logicalName, "renamed");
}

TEST_F(CovrexAttr, WrongKindForATextFieldIsRefused)
{
    covrexTestRecord* t = testRecord("t1");
    addText(t, -1, "TIMEUNIT", "ps");
    reports().clear();
    // An integer would otherwise become a text pointer read later.
    EXPECT_EQ(addInt(t, -1, "TIMEUNIT", 12345), -1);
    ASSERT_EQ(reports().size(), 1u);
    EXPECT_EQ(reports()[0].text, "Unexpected type or value for predefined attribute 'TIMEUNIT'.");
    EXPECT_STREQ(t->timeUnit, "ps");
    // COMPULSORY is the last field key, so a refused value that had slipped into the list would
    // have appeared after it.
    EXPECT_EQ(keys(t).back(), "COMPULSORY=0");  // nothing stored in the list either

    // Numeric fields keep taking the value's word.
    covrexAttrValueT d{};
    // The text check must not spread to number fields: SIMTIME takes a double and COMPULSORY an
    // int.
    d.type = COVREX_ATTR_DOUBLE;
    d.u.dvalue = 12.5;
    EXPECT_EQ(covrex_AttrAdd(db, t, -1, "SIMTIME", &d), 0);
    EXPECT_EQ(t->simTime, 12.5);
    EXPECT_EQ(addInt(t, -1, "COMPULSORY", 1), 0);
    EXPECT_EQ(t->compulsory, 1);
}

TEST_F(CovrexAttr, PredefinedKeysWithoutAFieldAreStored)
{
    // Keys whose field the object kind lacks are ordinary attributes there.
    struct Case {
        covrexObjT obj;
        const char* key;
    } cases[] = {
        {nullptr, "ATLEAST"}, {top, "TKIND"}, {top, "SRCFILES"}, {du, "TRANSRC"}, {top, "MERGEINST_ISAUTO"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(addInt(c.obj, -1, c.key, 9), 0);
        covrexAttrValueT got{};
        EXPECT_EQ(covrex_AttrGet(db, c.obj, -1, c.key, &got), 1);
        EXPECT_EQ(got.u.ivalue, 9);
        // Answer 0 also proves that the value was in the list, since removing a field value
        // answers 1.
        EXPECT_EQ(covrex_AttrRemove(db, c.obj, -1, c.key), 0);
    }

    // Fields: a toggle's kind, a coverpoint's at-least value, a branch's fields.
    covrexScope* tg = covrex_CreateToggle(db, top, "sig", nullptr, 0, COVREX_TOGGLE_SCALAR, 0);
    // The kind given at creation is readable as an attribute without having been added.
    EXPECT_EQ(covrex_AttrMatch(db, tg, -1, "TKIND")->u.ivalue, COVREX_TOGGLE_SCALAR);
    covrexScope* cg = scope(top, "cg", COVREX_COVERGROUP);
    covrexScope* cp = scope(cg, "cp", COVREX_COVERPOINT);
    EXPECT_EQ(addInt(cp, -1, "ATLEAST", 4), 0);
    // ATLEAST is an alias for this option slot, so the attribute and the option cannot differ.
    EXPECT_EQ(static_cast<covrexCoverpointScope*>(cp)->options[1], 4);
    covrexScope* br = scopeAt(top, "b", COVREX_BRANCH, 10);
    EXPECT_EQ(addInt(br, -1, "#BCOUNT#", 3), 0);
    // 0x1ff is 511; only the low byte 0xff is kept, which reads back as 255.
    EXPECT_EQ(addInt(br, -1, "#BTYPE#", 0x1ff), 0);  // one byte
    // Two keys were never added: #BHASELSE# reads 0 from its field, and #SLINENO# gives 10, the
    // scope's own source line.
    EXPECT_EQ(keys(br), (Keys{"#BCOUNT#=3", "#BTYPE#=255", "#BHASELSE#=0", "#SLINENO#=10", "#STOKNO#=1"}));
}

TEST_F(CovrexAttr, StatementLineIsKeptRelativeToTheSourceLine)
{
    // The statement line is held as a distance back from the source line, here 200, and the
    // largest distance that fits is 127. Writing 190 stores 10 and reads 200 - 10 = 190; 72 would
    // need 128 and falls back to distance 0, so it reads 200.
    covrexScope* br = scopeAt(top, "b", COVREX_BRANCH, 200);
    struct Case {
        int written;
        int readBack;
    } cases[] = {
        {190, 190},  // ten lines before: kept
        {73, 73},    // 127 before: the farthest that fits
        {72, 200},   // 128 before: cannot be kept, reads as the source line
        {210, 200},  // after the source line: the word is left as it is
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written);
        // Each case starts from the same distance, so its result does not depend on the case
        // before it.
        addInt(br, -1, "#SLINENO#", 100);  // a known state: 100 lines before
        addInt(br, -1, "#SLINENO#", c.written);
        // A line after the source line leaves the stored distance alone, so for 210 the 100 from
        // the reset is still expected.
        int expected = c.written == 210 ? 100 : c.readBack;
        EXPECT_EQ(covrex_AttrMatch(db, br, -1, "#SLINENO#")->u.ivalue, expected);
        covrexSourceInfoT src{};
        covrex_GetScopeSourceInfo(db, br, &src);
        // Only the low 24 bits are compared. Writing the statement line must leave the source line
        // at 200 in each case.
        EXPECT_EQ(src.line & 0xffffff, 200);
    }
}

TEST_F(CovrexAttr, ExpressionHeaders)
{
    covrexScope* e = scope(top, "e", COVREX_EXPR);
    covrexScope* udp = scope(e, "UDP", COVREX_EXPR);
    ASSERT_NE(udp, nullptr);
    struct Case {
        const char* text;
        std::vector<std::string> headers;
    } cases[] = {{"a b c", {}}, {"a\nb", {"a", "b"}}, {"x\n\ny", {"x", "", "y"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The same scope is used for all cases, so each text has to replace the headers of the one
        // before. Text is split at newlines: without one there are no headers at all, and two in a
        // row give an empty header, as in "x", "", "y".
        EXPECT_EQ(addText(udp, -1, "#EHEADER#", c.text), 0);
        // Fatal on mismatch, because the loop below uses the expected count to index the headers.
        ASSERT_EQ(covrex_GetECCoverNumHeaders(db, udp), static_cast<int>(c.headers.size()));
        for (size_t i = 0; i < c.headers.size(); ++i) {
            const char* h = nullptr;
            EXPECT_EQ(covrex_GetECCoverHeader(db, udp, static_cast<int>(i), &h), 0);
            EXPECT_EQ(std::string(h), c.headers[i]);
        }
        // Also kept in the list, where reads come from.
        EXPECT_STREQ(covrex_AttrMatch(db, udp, -1, "#EHEADER#")->u.svalue, c.text);
    }
}

TEST_F(CovrexAttr, CoverItemAttributesAndTestBits)
{
    // Unnamed bins are still told apart by index: the first gets 0 and the second 1.
    int s0 = bin(top, nullptr, COVREX_STMTBIN, 1, 30);
    int s1 = bin(top, nullptr, COVREX_STMTBIN, 1, 31);
    ASSERT_EQ(s0, 0);
    ASSERT_EQ(s1, 1);
    EXPECT_EQ(addInt(top, s1, "mine", 7), 0);
    // Attributes belong to one bin, so a key added to s1 must not show up on s0.
    EXPECT_EQ(covrex_AttrMatch(db, top, s0, "mine"), nullptr);
    EXPECT_EQ(covrex_AttrMatch(db, top, s1, "mine")->u.ivalue, 7);
    EXPECT_EQ(addInt(top, s1, "#SINDEX#", 4), 0);
    EXPECT_EQ(covrex_AttrMatch(db, top, s1, "#SINDEX#")->u.ivalue, 4);
    // Nobody added this key; it comes from the line given when the bin was created.
    EXPECT_EQ(covrex_AttrMatch(db, top, s0, "#SLINENO#")->u.ivalue, 30);

    // Out of range: nothing stored, 6802.
    reports().clear();
    // Only indexes 0 and 1 exist in this scope.
    EXPECT_EQ(addInt(top, 9, "mine", 1), -1);
    EXPECT_EQ(reportNumbers(), (std::vector<int>{6802}));

    // The test-hit bits take a byte block only.
    uint8_t bits[] = {0x5, 0x80};
    covrexAttrValueT block{};
    block.type = COVREX_ATTR_MEMBLK;
    block.u.mvalue.size = 2;
    block.u.mvalue.value = bits;
    // A bin without test bits answers null rather than an empty block.
    EXPECT_EQ(covrex_AttrMatch(db, top, s0, "#"), nullptr);
    EXPECT_EQ(covrex_AttrAdd(db, top, s0, "#", &block), 0);
    bits[0] = 0;  // copied
    covrexAttrValueT got{};
    ASSERT_EQ(covrex_AttrGet(db, top, s0, "#", &got), 1);
    EXPECT_EQ(got.type, COVREX_ATTR_MEMBLK);
    ASSERT_EQ(got.u.mvalue.size, 2);
    EXPECT_EQ(got.u.mvalue.value[0], 0x5);
    EXPECT_EQ(got.u.mvalue.value[1], 0x80);
    reports().clear();
    EXPECT_EQ(addInt(top, s0, "#", 1), -1);
    ASSERT_EQ(reports().size(), 1u);
    EXPECT_EQ(reports()[0].text, "Unexpected type or value for predefined attribute '#'.");
    // An empty block is how the bits are cleared: it is accepted, and the key then reads as absent
    // again.
    block.u.mvalue.size = 0;
    EXPECT_EQ(covrex_AttrAdd(db, top, s0, "#", &block), 0);
    EXPECT_EQ(covrex_AttrMatch(db, top, s0, "#"), nullptr);

    // The bins of a two-bin toggle share one record but not their attributes.
    covrexScope* tg = covrex_CreateToggle(db, top, "sig", nullptr, 0, COVREX_TOGGLE_SCALAR, 0);
    bin(tg, "toggle_low", COVREX_TOGGLEBIN, 0);
    bin(tg, "toggle_high", COVREX_TOGGLEBIN, 0);
    EXPECT_EQ(addInt(tg, 1, "note", 11), 0);
    // Index 0 is toggle_low and index 1 toggle_high; a store keyed by the shared record alone
    // would show the note on both.
    EXPECT_EQ(covrex_AttrMatch(db, tg, 0, "note"), nullptr);
    EXPECT_EQ(covrex_AttrMatch(db, tg, 1, "note")->u.ivalue, 11);
    EXPECT_EQ(keys(tg, 1), (Keys{"note=11"}));
}

TEST_F(CovrexAttr, ListsAndArraySizes)
{
    // A kind-6 value without a list gets a new one, shared with the caller.
    covrexAttrValueT handle{};
    handle.type = COVREX_ATTR_KEYED_LIST;
    EXPECT_EQ(covrex_AttrAdd(db, top, -1, "h", &handle), 0);
    ASSERT_NE(handle.u.list, nullptr);
    EXPECT_EQ(covrex_AttrMatch(db, top, -1, "h")->u.list, handle.u.list);
    // The returned list handle is itself an object that takes attributes, with index -1 for a
    // keyed list.
    EXPECT_EQ(addInt(handle.u.list, -1, "inner", 5), 0);
    EXPECT_EQ(keys(handle.u.list), (Keys{"inner=5"}));

    covrexAttrValueT array{};
    array.type = COVREX_ATTR_INDEXED_LIST;
    EXPECT_EQ(covrex_AttrAdd(db, top, -1, "arr", &array), 0);
    covrexObjT list = array.u.list;
    // An array with no element answers 1, not 0. Later the size is the highest index plus one, so
    // elements 0 and 5 give 6 with the gap counted.
    EXPECT_EQ(covrex_AttrArraySize(db, list), 1);  // no element yet
    covrexAttrValueT e0 = intValue(10), e5 = textValue("five");
    // An array element is addressed by index alone, so a null key is accepted here although a
    // scope refuses it.
    EXPECT_EQ(covrex_AttrAdd(db, list, 0, nullptr, &e0), 0);
    EXPECT_EQ(covrex_AttrAdd(db, list, 5, nullptr, &e5), 0);
    EXPECT_EQ(covrex_AttrArraySize(db, list), 6);
    covrexAttrValueT got{};
    EXPECT_EQ(covrex_AttrGet(db, list, 5, nullptr, &got), 1);
    EXPECT_STREQ(got.u.svalue, "five");
    EXPECT_EQ(keys(list, 0), (Keys{"0=10"}));  // stored under the decimal index
    // Index 3 lies inside the size but was never set, so callers must check the result of the
    // lookup and not rely on the size.
    EXPECT_EQ(covrex_AttrGet(db, list, 3, nullptr, &got), 0);
    EXPECT_EQ(covrex_AttrAdd(db, list, -1, nullptr, &e0), -1);  // no list for index -1
    // Scopes and the database are not arrays and answer -1.
    EXPECT_EQ(covrex_AttrArraySize(db, top), -1);
    EXPECT_EQ(covrex_AttrArraySize(db, nullptr), -1);
}

TEST_F(CovrexAttr, OldClientKeyForms)
{
    struct Case {
        int32_t version;
        const char* added;
        const char* stored;  // the key iteration reports
        const char* asked;   // a key that finds it
    } cases[] = {
        {10, "SAMPLES", "#SAMPLES#", "SAMPLES"},
        {14, "COV", "#COV#", "#COV#"},
        {16, "MERGELEVEL", "MERGELEVEL", "#MERGELEVEL#"},
        {16, "SAMPLES", "SAMPLES", "SAMPLES"},
        {18, "SAMPLES", "SAMPLES", "SAMPLES"},
        {COVREX_API_VERSION, "#MERGELEVEL#", "#MERGELEVEL#", "#MERGELEVEL#"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.version) + " " + c.added);
        // A fresh database per case keeps the expected key list at one entry. It also replaces
        // top, so d must accompany top in the calls below.
        covrexT d = open(c.version);
        EXPECT_EQ(addInt(top, -1, c.added, 3, d), 0);
        // Iteration shows the stored form, which depends on the client: version 10 turns SAMPLES
        // into #SAMPLES#, while version 16 keeps it as written.
        EXPECT_EQ(keys(top, -1, d), (Keys{std::string(c.stored) + "=3"}));
        const covrexAttrValueT* v = covrex_AttrMatch(d, top, -1, c.asked);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->u.ivalue, 3);
        // Removal gets the form the client added, not the stored one, so it must translate keys in
        // the same way.
        EXPECT_EQ(covrex_AttrRemove(d, top, -1, c.added), 0);
    }
    // Old clients name predefined keys without their hashes.
    covrexT d = open(16);
    covrexScope* br = covrex_CreateScope(d, top, "b", nullptr, 1, 1, COVREX_BRANCH, 0);
    EXPECT_EQ(addInt(br, -1, "BCOUNT", 6, d), 0);
    // The hashless name has to reach the field and not just be stored as an ordinary attribute.
    EXPECT_EQ(static_cast<covrexBranchScope*>(br)->branchCount, 6);
    EXPECT_EQ(covrex_AttrMatch(d, br, -1, "BCOUNT")->u.ivalue, 6);
}

TEST_F(CovrexAttr, DeepCopyRebuildsListsInTheTarget)
{
    // A keyed list whose entries are arrays of keyed lists.
    covrexAttrValueT root{};
    root.type = COVREX_ATTR_KEYED_LIST;
    // The add writes the new list's handle into root, and the nested adds below depend on it.
    covrex_AttrAdd(db, top, -1, "root", &root);
    for (const char* name : {"first", "second"}) {
        covrexAttrValueT arr{};
        arr.type = COVREX_ATTR_INDEXED_LIST;
        covrex_AttrAdd(db, root.u.list, -1, name, &arr);
        // Leaving out index 1 makes a hole that the copy has to keep.
        for (int i : {0, 2}) {
            covrexAttrValueT leaf{};
            leaf.type = COVREX_ATTR_KEYED_LIST;
            covrex_AttrAdd(db, arr.u.list, i, nullptr, &leaf);
            // The temporary string ends with this statement, so the test relies on the add copying
            // the text.
            addText(leaf.u.list, -1, "name", (std::string(name) + std::to_string(i)).c_str());
            addInt(leaf.u.list, -1, "n", i);
        }
    }
    // Opened directly and not through open(), which would have moved du and top to this database.
    covrexT other = covrex_OpenV(nullptr, COVREX_API_VERSION);
    opened.push_back(other);
    covrexAttrValueT copy{};
    // The copy is not attached to any object; only the caller's struct refers to its list.
    covrexi_copy_attr_value(other, &copy, db, covrex_AttrMatch(db, top, -1, "root"));
    ASSERT_EQ(copy.type, COVREX_ATTR_KEYED_LIST);
    ASSERT_NE(copy.u.list, root.u.list);

    // Turns the nesting into one string so that both databases can be compared at once. Arrays are
    // read by index up to their size, which lets holes show as "-".
    auto dump = [](covrexT d, covrexObjT list) {
        std::string out;
        covrexAttrValueT* v = nullptr;
        for (const char* k = covrex_AttrNext(d, list, -1, nullptr, &v); k;
             k = covrex_AttrNext(d, list, -1, k, &v)) {
            out += std::string(k) + "[";
            int n = covrex_AttrArraySize(d, v->u.list);
            for (int i = 0; i < n; ++i) {
                covrexAttrValueT el{};
                if (!covrex_AttrGet(d, v->u.list, i, nullptr, &el)) {
                    out += "-";
                    continue;
                }
                const covrexAttrValueT* name = covrex_AttrMatch(d, el.u.list, -1, "name");
                out += std::string(name->u.svalue) + ",";
            }
            out += "]";
        }
        return out;
    };
    // The highest index is 2, so the size is 3 and the hole at 1 appears between the two leaves.
    EXPECT_EQ(dump(db, root.u.list), "first[first0,-first2,]second[second0,-second2,]");
    EXPECT_EQ(dump(other, copy.u.list), dump(db, root.u.list));
    // Nothing of the copy points into the source database.
    covrexAttrValueT* v = nullptr;
    covrex_AttrNext(other, copy.u.list, -1, nullptr, &v);
    covrexAttrValueT* w = nullptr;
    covrex_AttrNext(db, root.u.list, -1, nullptr, &w);
    // The root handles were compared earlier, but a shallow copy would pass that check and still
    // share the nested lists.
    EXPECT_NE(v->u.list, w->u.list);
}

/// A string for the text-form reader: its lines, and its raw bytes for the texts.
struct Lines {
    std::string data;
    // Shared by line() and bytes(), so raw bytes are read from just after the last line taken.
    size_t pos = 0;
    // Answers 1 with a line, newline left off, and 0 at the end of the data. An empty line still
    // answers 1.
    static int line(void* ctx, dstr* out)
    {
        auto* s = static_cast<Lines*>(ctx);
        if (s->pos >= s->data.size())
            return 0;
        size_t end = s->data.find('\n', s->pos);
        if (end == std::string::npos)
            end = s->data.size();
        dstrAppendN(out, s->data.data() + s->pos, end - s->pos);
        // Skips the newline. If the last line has none, pos ends one past the size, which left()
        // has to allow for.
        s->pos = end + 1;
        return 1;
    }
    // All or nothing: with fewer than n bytes left it answers -1 and does not move.
    static int bytes(void* ctx, void* buffer, int64_t n)
    {
        auto* s = static_cast<Lines*>(ctx);
        if (left(ctx) < n)
            return -1;
        std::memcpy(buffer, s->data.data() + s->pos, static_cast<size_t>(n));
        s->pos += static_cast<size_t>(n);
        return 0;
    }
    static int64_t left(void* ctx)
    {
        auto* s = static_cast<Lines*>(ctx);
        // Clamping pos to the size gives 0 when pos is one past the end; the unsigned subtraction
        // would wrap otherwise.
        return static_cast<int64_t>(s->data.size() - std::min(s->pos, s->data.size()));
    }
};

TEST_F(CovrexAttr, ListsInTheTextForm)
{
    covrexAttrValueT root{};
    root.type = COVREX_ATTR_KEYED_LIST;
    covrex_AttrAdd(db, top, -1, "root", &root);
    addInt(root.u.list, -1, "n", 4);
    covrexAttrValueT arr{};
    arr.type = COVREX_ATTR_INDEXED_LIST;
    covrex_AttrAdd(db, root.u.list, -1, "arr", &arr);
    covrexAttrValueT e2 = textValue("two");
    covrex_AttrAdd(db, arr.u.list, 2, nullptr, &e2);
    // An element holding a keyed attribute beside its value keeps both.
    addInt(arr.u.list, 2, "w", 9);

    dstr out;
    dstrInit(&out);
    ASSERT_EQ(covrexi_write_attr_value_text(db, &out, &root), 0);
    // Built with the explicit length because the text contains NUL bytes; as a plain C string it
    // would end after the first key.
    std::string text(dstrValue(&out), dstrLength(&out));
    dstrFree(&out);
    // The element's own value is kept under its index as key; texts and the keys of the
    // keyed list end in a NUL.
    const char expected[] =
        "6\n2\n0\n4\nn\n\0"
        "7\n1\n-5\n2 2\n3\ntwo\n\0"
        "2\n0\n9\nw\narr\n\0";
    // The sizeof counts the embedded NULs, and the 1 taken off is the literal's own terminator. In
    // the array part, -5 marks an element and "2 2" is its index and its number of values: its own
    // value and the attribute "w".
    EXPECT_EQ(text, std::string(expected, sizeof expected - 1));

    covrexT other = covrex_OpenV(nullptr, COVREX_API_VERSION);
    opened.push_back(other);
    Lines lines{text};
    CovrexTextSource src{Lines::line, Lines::bytes, Lines::left, &lines};
    covrexAttrValueT back{};
    ASSERT_EQ(covrexi_read_attr_value_text(other, &src, &back), 0);
    ASSERT_EQ(back.type, COVREX_ATTR_KEYED_LIST);
    // A different database is the target, so the handle is passed to walk the list there.
    EXPECT_EQ(keys(back.u.list, -1, other), (Keys{"n=4", "arr=?"}));
    covrexAttrValueT a{};
    ASSERT_EQ(covrex_AttrGet(other, back.u.list, -1, "arr", &a), 1);
    // The only element has index 2, which gives size 3, so its position survived the round trip.
    EXPECT_EQ(covrex_AttrArraySize(other, a.u.list), 3);
    covrexAttrValueT el{};
    ASSERT_EQ(covrex_AttrGet(other, a.u.list, 2, nullptr, &el), 1);
    EXPECT_STREQ(el.u.svalue, "two");
    const covrexAttrValueT* w = covrex_AttrMatch(other, a.u.list, 2, "w");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->u.ivalue, 9);
    // The one-value element form written before is still read.
    Lines older{"7\n1\n-5\n4\n0\n12\n"};
    CovrexTextSource olderSrc{Lines::line, Lines::bytes, Lines::left, &older};
    covrexAttrValueT oldArr{};
    ASSERT_EQ(covrexi_read_attr_value_text(other, &olderSrc, &oldArr), 0);
    // Here the line after the marker holds the index 4 alone, with no count, so exactly one value
    // follows: the int 12.
    ASSERT_EQ(covrex_AttrGet(other, oldArr.u.list, 4, nullptr, &el), 1);
    EXPECT_EQ(el.u.ivalue, 12);

    // Counts a file cannot hold, and a missing element marker, fail the read.
    for (const char* bad : {"6\n1000000\n0\n1\nk\n", "7\n1\n2\n0\n1\n", "6\n-1\n"}) {
        SCOPED_TRACE(bad);
        Lines l{bad};
        CovrexTextSource s{Lines::line, Lines::bytes, Lines::left, &l};
        covrexAttrValueT v{};
        // The three inputs claim a million entries with data for one, put 2 where the marker -5
        // belongs, and give a negative count. Each must fail as a whole with -1.
        EXPECT_EQ(covrexi_read_attr_value_text(other, &s, &v), -1);
    }
}

TEST_F(CovrexAttr, PrintingAndValueTexts)
{
    covrexAttrValueT h{};
    h.type = COVREX_ATTR_KEYED_LIST;
    covrex_AttrAdd(db, top, -1, "h", &h);
    addInt(h.u.list, -1, "i", -4);
    addText(h.u.list, -1, "s", "x");
    covrexAttrValueT arr{};
    arr.type = COVREX_ATTR_INDEXED_LIST;
    covrex_AttrAdd(db, top, -1, "a", &arr);
    covrexAttrValueT e1 = intValue(8);
    covrex_AttrAdd(db, arr.u.list, 1, nullptr, &e1);
    uint8_t bytes[] = {0xab, 0x01};
    covrexAttrValueT m{};
    m.type = COVREX_ATTR_MEMBLK;
    m.u.mvalue.size = 2;
    m.u.mvalue.value = bytes;
    // A string value without text must print as "(null)" rather than read through the null
    // pointer.
    covrexAttrValueT s = textValue(nullptr);

    FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    covrexi_print_attr(f, db, 0, "h", covrex_AttrMatch(db, top, -1, "h"));
    covrexi_print_attr(f, db, 0, "a", covrex_AttrMatch(db, top, -1, "a"));
    // These two values were never stored; printing works from the value passed in.
    covrexi_print_attr(f, db, 0, "m", &m);
    covrexi_print_attr(f, db, 0, "s", &s);
    std::rewind(f);
    std::string text;
    char buf[256];
    while (std::fgets(buf, sizeof buf, f))
        text += buf;
    std::fclose(f);
    // Nested lists indent by two spaces. Array "a" has only element 1, so its size is 2 and the
    // empty slot 0 prints as NULL, while the element itself is named by its index.
    EXPECT_EQ(text,
              "Attribute: name = h handle =\n"
              "  Attribute: name = i int = -4\n"
              "  Attribute: name = s string = \"x\"\n"
              "Attribute: name = a array =\n"
              "  [index=0] = NULL\n"
              "  [index=1] Attribute: name = 1 int = 8\n"
              "Attribute: name = m mem_block size = 2 / ab 01 \n"
              "Attribute: name = s string = \"(null)\"\n");

    struct Case {
        covrexAttrValueT v;
        const char* text;
    } cases[5] = {};
    cases[0].v = intValue(-3);
    cases[0].text = "-3";
    cases[1].v.type = COVREX_ATTR_DOUBLE;
    cases[1].v.u.dvalue = 1.5;
    // Doubles use six decimals, so 1.5 gains trailing zeros.
    cases[1].text = "1.500000";
    cases[2].v.type = COVREX_ATTR_INT64;
    // Too large for 32 bits, so reading the wrong union member or narrowing the value would change
    // the text.
    cases[2].v.u.i64value = 5000000000;
    cases[2].text = "5000000000";
    cases[3].v = textValue("t");
    cases[3].text = "t";
    cases[4].v = m;
    // A byte block has no one-line text and answers null.
    cases[4].text = nullptr;
    for (const Case& c : cases) {
        const char* got = covrexi_attr_value_text(&c.v);
        if (c.text)
            EXPECT_STREQ(got, c.text);
        else
            EXPECT_EQ(got, nullptr);
    }
}

TEST_F(CovrexAttr, NameIndexAndSwitches)
{
    addInt(top, -1, "zeta", 1);
    addInt(du, -1, "alpha", 1);
    addInt(top, -1, "alpha", 2);
    std::vector<std::string> names;
    for (const char* n = covrex_NextAttrName(db, nullptr); n; n = covrex_NextAttrName(db, n))
        names.push_back(n);
    // The index covers the whole database, in sorted order and without repeats: "alpha" sits on
    // both du and top but is listed once, and it precedes "zeta", which was added first.
    EXPECT_EQ(names, (Keys{"alpha", "zeta"}));

    // "#QZTCOVREX#" on the database stops the duplicate checks of creation.
    ASSERT_TRUE(db->duplicateCheck);
    addInt(nullptr, -1, "#QZTCOVREX#", 1);
    EXPECT_FALSE(db->duplicateCheck);

    covrexi_disable_attr_name_index(db);
    addInt(top, -1, "beta", 1);
    // "beta" would sort between these two, so stepping straight to "zeta" shows that new names are
    // no longer recorded while the earlier ones stay.
    EXPECT_STREQ(covrex_NextAttrName(db, "alpha"), "zeta");
}

TEST_F(CovrexAttr, WriteStreamRefusesAttributesOfWrittenScopes)
{
    // Not put in opened, so the test closes this handle itself at the end.
    covrexT w = covrex_OpenWriteStream(path("w.cov").c_str());
    ASSERT_NE(w, nullptr);
    covrexScope* s = covrex_CreateScope(w, nullptr, "work.m", nullptr, 1, 0, COVREX_DU_MODULE, 0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(addInt(s, -1, "ok", 1, w), 0);
    // Sets by hand the flag that marks a scope as written, so the refusal can be tested without
    // streaming the scope out.
    s->flags |= 0x40000000u;
    reports().clear();
    EXPECT_EQ(addInt(s, -1, "late", 1, w), -1);
    ASSERT_EQ(reports().size(), 1u);
    EXPECT_EQ(reports()[0].text,
              "Scope 'work.m' is already written in COVREX file, it's too "
              "late to create any attribute or tag in write streaming mode");
    // A cover item while none is being described.
    reports().clear();
    // Index 0 asks for a cover item, and the null object offers none.
    EXPECT_EQ(addInt(nullptr, 0, "x", 1, w), -1);
    EXPECT_EQ(reportNumbers(), (std::vector<int>{6802}));
    // A text keeps the caller's pointer while streaming.
    static const char text[] = "kept";
    // The array is static because its storage must stay valid for as long as the stream may read
    // it.
    EXPECT_EQ(addText(nullptr, -1, "dbtext", text, w), 0);
    // Compares addresses, not characters; a copied text would fail here. This is the opposite of
    // an ordinary database, where the stored text is a copy.
    EXPECT_EQ(covrex_AttrMatch(w, nullptr, -1, "dbtext")->u.svalue, text);
    covrex_Close(w);
}

}  // namespace

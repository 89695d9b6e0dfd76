// Text callbacks of reads, value text comparison, element location in dynamic containers
// and expression values as text, on hand-made value handles and symbols (no file needed).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "types/td_ctypes.h"
#include "types/time_text.h"
#include "types/valtostr.h"
#include "zvx/reader/zvx_pack.h"
#include "zvx/reader/zvx_text_cb.h"
#include "zvx/reader/zvx_value_at.h"
#include "zvx/reader/zvx_value_text.h"
#include "zvx_reader_fixture.h"

namespace {

// Keeps the delivered texts in call order, so a test can check which text arrived, in what
// sequence, and which call stayed silent. A missing text is stored as the word NULL.
struct Seen {
    std::vector<std::string> texts;  // "key=text" or "key=NULL"
};

// The key is used as a C string, so a record tied to this callback must be created with a non-null
// key. Copying the text into a std::string keeps it intact when a later read produces another one.
int collect(void* user, void* key, const char* text)
{
    auto* s = static_cast<Seen*>(user);
    s->texts.push_back(std::string(static_cast<const char*>(key)) + "=" + (text ? text : "NULL"));
    return ZVX_CONTINUE_SCAN;
}

// Gives each test a new pack and an empty list over the symbol tree of the base fixture. Tests put
// functions into shared seams and may leave them there at their end, so the state resets in
// TearDown have to run after each of them.
class TextCb : public SymTree {
protected:
    ZvxPackId* pack = nullptr;
    Seen seen;
    void SetUp() override
    {
        SymTree::SetUp();
        zvxTextCallbackStateReset();
        pack = zvxPackCreate();
        ASSERT_NE(pack, nullptr);
    }
    void TearDown() override
    {
        // Tests destroy their own value handles but not their records, which were created in this
        // pack. The pack goes before the symbol tree because records were given symbols of that
        // tree.
        zvxPackDestroy(pack);
        zvxTextCallbackStateReset();
        zvxValueTextStateReset();
        SymTree::TearDown();
    }
    ZvxTextRecord* record(ZvxValueId* vid, ZvxObj* sym, const char* key)
    {
        // The cast only fits the untyped key parameter; collect reads the key and does not write
        // through it.
        return zvxTextRecordCreate(pack, vid, sym, RADIX_DECIMAL, 0, collect, &seen, const_cast<char*>(key));
    }
};

TEST_F(TextCb, TextsCompareByTypePair)
{
    type_desc regA{};
    regA.kind = TD_REG;
    regA.flags = TDF_VALID;
    regA.width = 4;
    regA.size = 8;
    type_desc regB = regA;
    regB.flags = TDF_VALID | TDF_SIGNED;  // same width, not the same type
    type_desc reg8 = regA;
    reg8.width = 8;
    type_desc net1{};
    net1.kind = TD_NET;
    net1.flags = TDF_VALID;
    net1.width = 1;
    net1.size = 1;
    const type_desc* integer = td_builtin_integer();
    struct Case {
        const type_desc* a;
        const type_desc* b;
        const char* ta;
        const char* tb;
        int want;
    };
    // The result 1 has two meanings: the first text is greater (St1 against 0), or the types
    // cannot be compared, as with a null type or widths 4 and 8 even though both texts are "1".
    // The -1 for "0011" against "11" is no numeric order, since 3 is greater than -1.
    const Case cases[] = {
        {nullptr, &regA, "1", "1", 1},
        {integer, integer, "5", "7", -1},  // one type: exact comparison
        {integer, integer, "7", "7", 0},
        {&regA, &net1, "x", "StX", 0},  // the net's two strength characters skipped
        {&net1, &regA, "St1", "0", 1},
        {&regA, &regB, "1111", "11", 0},     // both -1 in two's complement
        {&regA, &regB, "0011", "11", -1},    // 3 vs -1: compared from the right end
        {&regA, &regB, "0101", "0110", -1},  // equal lengths: exact
        {&regA, &reg8, "1", "1", 1},         // different widths
        {integer, td_builtin_real(), "1", "1", 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(zvxValueTextsCompare(c.a, c.b, c.ta, c.tb), c.want)
            << (c.ta ? c.ta : "") << " vs " << (c.tb ? c.tb : "");
}

TEST_F(TextCb, ListTextsOfMissingInactiveAndEventValues)
{
    ZvxObj* a = signal(root, "a", td_builtin_integer(), 1);
    ZvxValueId* vid = zvxValueCreate(a);
    ASSERT_NE(vid, nullptr);
    int32_t v = 42;
    std::memcpy(vid->buffer, &v, sizeof v);
    ZvxTextRecord* r = record(vid, a, "a");
    ASSERT_NE(r, nullptr);
    // A null record is answered with 1 and delivers nothing, so it leaves no entry in the expected
    // list.
    EXPECT_EQ(zvxListTextCallback(nullptr, 3), 1);
    // While a slot is pending, the callback passes a null text even though the buffer already
    // holds 42.
    vid->pendingSlots = 1;
    zvxListTextCallback(r, 3);  // a slot without a value
    vid->pendingSlots = 0;
    zvxListTextCallback(r, 2);  // end notices carry no new value
    zvxListTextCallback(r, 3);
    // A transaction view that is not active replaces the text.
    zvxValueTextSeams()->trVirtualStreamBytes = [](ZvxObj*, int* first, int* second) {
        *first = 0;
        *second = 1;
        // The stub's outputs 0 and 1 together with this result stand for the inactive view; the
        // buffer still holds 42, yet the text becomes <Undefined>.
        return 0;
    };
    zvxListTextCallback(r, 3);
    // Must be cleared here, because the event record below uses the same symbol and would
    // otherwise meet the stub too.
    zvxValueTextSeams()->trVirtualStreamBytes = nullptr;
    // Four calls were made on the record but three texts are expected: the call with reason 2 must
    // leave no entry at all.
    const std::vector<std::string> want = {"a=NULL", "a=42", "a=<Undefined>"};
    EXPECT_EQ(seen.texts, want);
    zvxValueDestroy(vid);

    // Events: none yet, then one at 10.
    ZvxValueId* ev = zvxValueTypedCreate(td_builtin_event());
    ASSERT_NE(ev, nullptr);
    ZvxTextRecord* re = record(ev, a, "e");
    seen.texts.clear();
    zvxListTextCallback(re, 3);
    ev->lastTime = 10;
    zvxListTextCallback(re, 3);
    char t10[TIME_TEXT_SIZE];
    // The expected time text comes from the same default formatter, so the test does not depend on
    // how time 10 is written.
    time_format_default(10, 0, t10, sizeof t10);
    const std::vector<std::string> wantEv = {"e=<no-events>", std::string("e=->@") + t10};
    EXPECT_EQ(seen.texts, wantEv);
    zvxValueDestroy(ev);
}

TEST_F(TextCb, AttributeAndSliceTexts)
{
    ZvxObj* a = signal(root, "a", td_builtin_integer(), 1);
    ZvxValueId* vid = zvxValueCreate(a);
    ASSERT_NE(vid, nullptr);
    // Room for the activity byte after the value.
    void* wide = zvxAlloc(8);
    std::memset(wide, 0, 8);
    // The handle's own buffer is replaced by an 8-byte one from the same allocator: the integer
    // takes bytes 0 to 3 and the activity byte is byte 4.
    zvxFree(vid->buffer);
    vid->buffer = wide;
    int32_t v = 7;
    std::memcpy(wide, &v, sizeof v);
    // With this flag set, byte 4 decides the list text: 0 gives the value 7, 1 gives <Inactive>.
    vid->flags |= 0x4;
    ZvxTextRecord* r = record(vid, a, "t");
    vid->pendingSlots = 1;  // every slot empty
    zvxListTextCallback(r, 3);
    vid->pendingSlots = 0;
    zvxListTextCallback(r, 3);
    static_cast<unsigned char*>(wide)[4] = 1;
    zvxListTextCallback(r, 3);
    // Flag and activity byte are both put back, so the slice record below, which shares the
    // handle, reads a plain 7.
    vid->flags &= ~0x4u;
    static_cast<unsigned char*>(wide)[4] = 0;

    ZvxTextRecord* s = record(vid, a, "s");
    vid->pendingSlots = 1;
    zvxSliceTextCallback(s, 3);
    vid->pendingSlots = 0;
    // Reason 10 reports "Does Not Exist" although the buffer still holds 7; the path expression
    // callback answers the same way.
    zvxSliceTextCallback(s, 10);
    zvxSliceTextCallback(s, 3);
    zvxPathExprTextCallback(s, 10);
    const std::vector<std::string> want = {"t=NULL",           "t=7", "t=<Inactive>",    "s=-No Data-",
                                           "s=Does Not Exist", "s=7", "s=Does Not Exist"};
    EXPECT_EQ(seen.texts, want);
    zvxValueDestroy(vid);
}

TEST_F(TextCb, EndpointReadsTrueOnlyAtItsLastChange)
{
    ZvxObj* ep = signal(root, "ep", td_builtin_integer(), 1);
    // The endpoint is recognised by the kind of the record's symbol, not by the type of the
    // handle, which is a plain integer.
    ep->kind = 1602;
    ZvxValueId* vid = zvxValueTypedCreate(td_builtin_integer());
    ASSERT_NE(vid, nullptr);
    ZvxTextRecord* r = record(vid, ep, "ep");
    // No value is ever written to the buffer here: only lastTime against the pack's time decides.
    // 0 equals 0 and gives TRUE, 5 differs and gives FALSE.
    vid->lastTime = 0;  // a fresh pack stands at time 0
    zvxListTextCallback(r, 3);
    vid->lastTime = 5;
    zvxListTextCallback(r, 3);
    const std::vector<std::string> want = {"ep=TRUE", "ep=FALSE"};
    EXPECT_EQ(seen.texts, want);
    zvxValueDestroy(vid);
}

// A queue of three integers: its count, then one text per registered element that exists.
TEST_F(TextCb, QueueCountThenItsElements)
{
    type_desc queue{};
    queue.kind = TD_QUEUE;
    queue.flags = TDF_VALID;
    queue.size = 20;
    queue.u.elem = td_builtin_integer();
    ZvxObj* q = signal(root, "q", &queue, 1);
    ASSERT_NE(q, nullptr);
    int32_t items[3] = {11, 22, 33};
    unsigned char value[20] = {};
    void* data = items;
    // The length is in bytes, not elements: 12 bytes of 4-byte integers make the count 3 that the
    // queue's own text shows.
    const int32_t length = sizeof items;
    std::memcpy(value, &data, sizeof data);
    std::memcpy(value + sizeof data, &length, sizeof length);

    // Builds an element symbol by hand with the queue as its parent. The test owns it and has to
    // release its value descriptor, name and object itself.
    auto element = [&](const char* name, int64_t offset, int fromEnd) {
        auto* e = static_cast<ZvxDynElementObj*>(ObjAlloc(ZVX_CLASS_DYN_ELEMENT, 0));
        e->kind = 1;
        e->name = zvxStrdup(name);
        e->parent = q;
        e->file = file;
        e->valueDesc = ObjValueDescCreate();
        e->valueDesc->td = td_builtin_integer();
        e->byteOffset = offset;
        e->fromEnd = fromEnd;
        return e;
    };
    ZvxDynElementObj* first = element("[0]", 0, 0);
    // For an element counted from the end, offset 0 means the last one: 12 - 4 = 8 bytes into the
    // data, which is items[2].
    ZvxDynElementObj* last = element("[$]", 0, 1);
    // Offset 12 equals the data length, so the element would start just past the last integer and
    // has no address.
    ZvxDynElementObj* beyond = element("[3]", 12, 0);
    EXPECT_EQ(zvxDynElementAddress(q, value, first), &items[0]);
    EXPECT_EQ(zvxDynElementAddress(q, value, last), &items[2]);
    EXPECT_EQ(zvxDynElementAddress(q, value, beyond), nullptr);
    const int32_t empty = 0;
    unsigned char none[20] = {};
    std::memcpy(none + sizeof data, &empty, sizeof empty);
    EXPECT_EQ(zvxDynElementAddress(q, none, last), nullptr);  // no last of an empty queue

    ZvxValueId* vid = zvxValueTypedCreate(&queue);
    ASSERT_NE(vid, nullptr);
    // Copies only the queue's header. The data pointer inside still refers to the local items
    // array, which must stay alive while the handle is read.
    std::memcpy(vid->buffer, value, sizeof value);
    ZvxTextRecord* r = record(vid, q, "q");
    zvxTextRecordAddElement(r, first, const_cast<char*>("q0"));
    zvxTextRecordAddElement(r, beyond, const_cast<char*>("q3"));
    zvxTextRecordAddElement(r, last, const_cast<char*>("qlast"));
    zvxListTextCallback(r, 3);
    // Element texts follow the queue's count in the order of registration. The element at offset
    // 12 is skipped without even a NULL entry.
    const std::vector<std::string> want = {"q=3", "q0=11", "qlast=33"};
    EXPECT_EQ(seen.texts, want);
    zvxValueDestroy(vid);
    for (ZvxDynElementObj* e : {first, last, beyond}) {
        ObjValueDescRelease(&e->valueDesc);
        zvxFree(e->name);
        zvxFree(e);
    }
}

// A fake compiled expression: its first word is the kind; the result is a value of a
// large array type, copied whole by the expression layer.
struct FakeExpr {
    // Must stay the first member, since the kind is read from the first word. The tests use 1 for
    // a constant, 2 for a signal and 6 for a computed expression.
    int32_t kind;
    type_desc* type;
    ZvxObj* symbol;
};

TEST_F(TextCb, ExpressionTextsThroughTheSeams)
{
    type_desc* big = td_new_array_of(td_builtin_integer(), 0, 4999);  // 20,000 bytes
    ASSERT_NE(big, nullptr);
    FakeExpr constant{1, big, nullptr};
    dstr out;
    dstrInit(&out);
    // Without the expression layer nothing is produced.
    EXPECT_EQ(zvxConstExprText(&constant, RADIX_DECIMAL, 0), nullptr);
    EXPECT_EQ(zvxExprValueTextAt(&constant, 0, 0, RADIX_DECIMAL, 0, &out), nullptr);
    // Only 16 bytes for a 20,000-byte value; this holds because the call returns 0 without a copy
    // function installed.
    int32_t scratch[4];
    EXPECT_EQ(zvxConstExprValue(&constant, scratch), 0);

    ZvxValueTextSeams* seams = zvxValueTextSeams();
    seams->exprResultType = [](void* e) { return static_cast<FakeExpr*>(e)->type; };
    seams->copyResultVal = [](void* o, void* e) {
        auto* x = static_cast<FakeExpr*>(e);
        auto* words = static_cast<int32_t*>(o);
        // 20,000 / 4 gives 5000 words numbered 0 to 4999, so finding 4999 in the text shows that
        // the value was read to its last element.
        const int n = zvxTdValueSize(x->type) / 4;
        for (int i = 0; i < n; ++i)
            words[i] = i;
        return 1;
    };
    const char* text = zvxConstExprText(&constant, RADIX_DECIMAL, 0);
    ASSERT_NE(text, nullptr);
    EXPECT_NE(std::string(text).find("4999"), std::string::npos);
    EXPECT_NE(zvxExprValueTextAt(&constant, 0, 0, RADIX_DECIMAL, 0, &out), nullptr);

    // A signal expression reads its symbol: a record type without value size reads
    // "NULL Value".
    type_desc* rec = td_new_record(1);
    ASSERT_NE(rec, nullptr);
    rec->u.members[0].name = "f";
    rec->u.members[0].type = td_builtin_integer();
    rec->size = 0;
    ZvxObj* r = signal(root, "r", rec, 1);
    FakeExpr sig{2, nullptr, r};
    dstrFree(&out);
    dstrInit(&out);
    EXPECT_EQ(zvxExprValueTextAt(&sig, 0, 0, RADIX_DECIMAL, 0, &out), nullptr);  // no entry
    seams->exprSymbol = [](void* e) { return static_cast<FakeExpr*>(e)->symbol; };
    const char* rt = zvxExprValueTextAt(&sig, 0, 0, RADIX_DECIMAL, 0, &out);
    ASSERT_NE(rt, nullptr);
    EXPECT_STREQ(rt, "NULL Value");
    // A computed expression without the event registration gives nothing.
    FakeExpr computed{6, big, nullptr};
    // Fails even though the result type and copy functions are installed, so these two are not
    // enough for kind 6.
    EXPECT_EQ(zvxExprValueTextAt(&computed, 0, 0, RADIX_DECIMAL, 0, &out), nullptr);
    dstrFree(&out);
    // The name is a string literal, so it is detached before td_free gets the record type.
    rec->u.members[0].name = nullptr;
    // The symbol r refers to the record type, so the tree is destroyed before the types are freed.
    // A new root follows because the base fixture's teardown still runs.
    ObjDestroyTree(root);
    root = ObjNewRootRegion(file, "");
    td_free(rec);
    td_free(big);
}

TEST_F(TextCb, AtCallbackStopsOnAnEvaluationError)
{
    ZvxValueId* vid = zvxValueTypedCreate(td_builtin_integer());
    ASSERT_NE(vid, nullptr);
    // Without symbol, callback or key, the outcome can be seen only in the return value and in the
    // record's own text.
    ZvxTextRecord* r = zvxTextRecordCreate(pack, vid, nullptr, RADIX_DECIMAL, 0, nullptr, nullptr, nullptr);
    FakeExpr e{6, nullptr, nullptr};
    r->expr = &e;
    // Any evaluation is made to fail with the nonzero code 14; the callback must then return 1
    // instead of ZVX_CONTINUE_SCAN and leave the text null.
    zvxValueTextSeams()->evalExpr = [](void*, uint32_t, uint32_t, int32_t, ZvxValueId*) { return 14; };
    EXPECT_EQ(zvxAtTextCallback(r, 5), 1);
    EXPECT_EQ(r->text, nullptr);
    zvxValueTextSeams()->evalExpr = [](void*, uint32_t, uint32_t, int32_t, ZvxValueId* v) {
        const int32_t x = 9;
        std::memcpy(v->buffer, &x, sizeof x);
        return 0;
    };
    vid->pendingSlots = 0;
    EXPECT_EQ(zvxAtTextCallback(r, 5), ZVX_CONTINUE_SCAN);
    EXPECT_STREQ(r->text, "9");
    // The evaluation still succeeds and writes 9, but the pending slot wins and the text becomes
    // -N/A-.
    vid->pendingSlots = 1;
    zvxAtTextCallback(r, 5);
    EXPECT_STREQ(r->text, "-N/A-");
    zvxValueDestroy(vid);
}

}  // namespace

namespace {

// Handles of primitive-channel values carry the slot word after the value; handles of
// transaction attributes (and of values under one) the attribute's value cell.
TEST_F(TextCb, PrimitiveChannelAndAttributeHandles)
{
    type_desc& prim = newType();
    // Starts from a copy, so the shared built-in integer stays unchanged and can serve as the
    // negative case below.
    prim = *td_builtin_integer();
    prim.kind = TD_INTEGER;
    prim.size = 6;
    prim.flags = TDF_VALID | TDF_C_TYPE | 0x2000;
    ASSERT_TRUE(zvxIsPrimitiveChannelType(&prim));
    EXPECT_FALSE(zvxIsPrimitiveChannelType(td_builtin_integer()));
    ZvxObj* p = signal(root, "p", &prim, 1);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(zvxuValueBufferSize(p, &prim), 12);  // 6 -> 8, then the slot word
    ZvxValueId* pv = zvxValueCreate(p);
    ASSERT_NE(pv, nullptr);
    // The mask covers both flags, so the check also proves that the attribute flag is clear.
    EXPECT_EQ(pv->flags & (ZVX_VID_PRIMITIVE_CHANNEL | ZVX_VID_TR_ATTRIBUTE), ZVX_VID_PRIMITIVE_CHANNEL);
    zvxValueDestroy(pv);

    type_desc& attr = newType();
    attr.kind = TD_TR_ATTR;
    attr.flags = TDF_VALID;
    attr.size = 4;
    ZvxObj* a = signal(root, "attr", &attr, 2);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(trAttrAncestorFlag(a), ZVX_VID_TR_ATTRIBUTE);
    // The 8-byte slot starts at 8 because the two state bytes end at 6; it ends at 16, and three
    // 4-byte words add 12.
    EXPECT_EQ(trAttrAncestorFlag(p), 0u);
    // Value 4 bytes, state bytes at 4 and 5, the 8-byte slot at 8, three words: 28.
    EXPECT_EQ(zvxuValueBufferSize(a, &attr), 28);
}

}  // namespace

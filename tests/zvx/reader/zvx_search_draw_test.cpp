// Searches and value drawing without data: argument checks with their codes and texts, the
// enclosing-pair strip of value texts, the interrupt switch, and the drawing requests that
// are answered at once (types without values, unsupported logging) on hand-made symbols.
// Reads over real files are covered by the zvxsrch end-to-end test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "zvx/format/zvx_error.h"
#include "zvx/reader/zvx_api.h"
#include "zvx/reader/zvx_draw.h"
#include "zvx/reader/zvx_pack.h"
#include "zvx/reader/zvx_search.h"
#include "zvx/reader/zvx_stream.h"
#include "zvx_reader_fixture.h"

namespace {

TEST(SearchStrip, RemovesOneEnclosingPair)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"{1}", "1"}, {"\"ab\"", "ab"}, {"(x y)", "x y"}, {"{{1}}", "{1}"}, {"{a)", "{a)"},
        {"{", "{"},   {"", ""},         {"\"\"", ""},     {"1", "1"},       {"(1", "(1"},
    };
    for (const auto& [in, want] : cases) {
        std::string text = in;
        zvxStripEnclosing(text.data());
        EXPECT_STREQ(text.c_str(), want.c_str()) << in;
    }
    EXPECT_EQ(zvxStripEnclosing(nullptr), nullptr);
}

TEST(SearchInterrupt, BothCallsAnswerThePreviousState)
{
    zvxSearchStateReset();
    EXPECT_EQ(zvxSearchInterrupt(), 0);
    EXPECT_EQ(zvxSearchInterrupt(), 1);
    EXPECT_EQ(zvxSearchResume(), 1);
    EXPECT_EQ(zvxSearchResume(), 0);
}

TEST(SearchArguments, MissingArgumentsRecordCodeThree)
{
    ZvxPackId* pack = zvxPackCreate();
    ASSERT_NE(pack, nullptr);
    int64_t t = -5;
    int d = -5, n = -5;
    struct Case {
        const char* text;
        int rc;
    };
    const Case cases[] = {
        {"zvxSearchForSignalEvent: missing symbolId.\n",
         zvxSearchForSignalEvent(pack, nullptr, nullptr, 0, 0, 1, 0, &t, &d, &n, nullptr)},
        {"zvxSearchForSignalValue: missing symbolId.\n",
         zvxSearchForSignalValue(pack, nullptr, nullptr, "1", 0, 0, 1, 0, &t, &d, &n, nullptr)},
        {"zvxSearchForCondition: missing exprString.\n",
         zvxSearchForCondition(pack, nullptr, 0, 0, 1, 0, &t, &d, &n, nullptr)},
        {"zvxSearchForGroupEvents: missing symbolListId.\n",
         zvxSearchForGroupEvents(pack, nullptr, 0, 0, 1, 0, &t, &d, &n, nullptr)},
        {"zvxiSearch: NULL argument: packId",
         zvxiSearch(nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 1, 0, 0, 0, &t, &d, &n, nullptr)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.rc, 3) << c.text;
    EXPECT_STREQ(zvxErrorMessage(), "zvxiSearch: NULL argument: packId");
    // Nothing found: the out values are left alone.
    EXPECT_EQ(t, -5);
    EXPECT_EQ(d, -5);
    EXPECT_EQ(n, -5);
    // A message search without a viewable dataset finds nothing and is no error.
    EXPECT_EQ(zvxSearchForMessage(pack, 0, 0, 1, 0, &t, &d, &n, nullptr), 0);
    zvxPackDestroy(pack);
}

struct Drawn {
    std::vector<std::string> texts;
    int stopAt = -1;  // answer 1 for this delivery
};

int collect(void* data, void* key, const char* text)
{
    auto* d = static_cast<Drawn*>(data);
    d->texts.push_back(std::to_string(reinterpret_cast<intptr_t>(key)) + "=" + (text ? text : "NULL"));
    return static_cast<int>(d->texts.size()) - 1 == d->stopAt ? 1 : 0;
}

void* key(intptr_t k) { return reinterpret_cast<void*>(k); }

class Drawing : public SymTree {
protected:
    ZvxPackId* pack = nullptr;
    ZvxObj* top = nullptr;
    td_member members[1]{};
    void SetUp() override
    {
        SymTree::SetUp();
        pack = zvxPackCreate();
        ASSERT_NE(pack, nullptr);
        top = region(root, "top", 20);
    }
    void TearDown() override
    {
        zvxPackDestroy(pack);
        SymTree::TearDown();
    }
    ZvxObj* sizeless(const char* name, int kind, uint32_t memberCount)
    {
        type_desc& td = newType();
        td.kind = static_cast<int16_t>(kind);
        td.flags = TDF_VALID;
        td.size = 0;
        if (memberCount) {
            members[0].name = "m";
            td.u.members = members;
        }
        td.left.w[0] = memberCount;
        return signal(top, name, &td);
    }
};

TEST_F(Drawing, SizelessTypesAndUnsupportedLoggingAreAnsweredWithoutReading)
{
    ZvxObj* rec = sizeless("rec", TD_RECORD, 1);
    ZvxObj* empty = sizeless("empty", TD_RECORD, 0);
    ZvxObj* arr = sizeless("arr", TD_ARRAY, 0);
    type_desc& bit = newType();
    bit.kind = TD_REG;
    bit.flags = TDF_VALID;
    bit.size = 8;
    bit.width = 1;
    ZvxObj* unlogged = signal(top, "u", &bit);
    ASSERT_TRUE(rec && empty && arr && unlogged);
    unlogged->flags |= 0x800000;

    struct Case {
        uint32_t low, high;
        std::vector<std::string> want;
    };
    const Case cases[] = {
        {20, 0, {"1=NULL Value", "2=", "3=NULL Array", "4=Logging Unsupported"}},
        // At the last representable time the unsupported symbol is an ordinary request.
        {0xffffffffu, 0x7fffffffu, {"1=NULL Value", "2=", "3=NULL Array"}},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(zvxPrepareToDrawStringValues(pack, c.low, c.high, 0), 0);
        ZvxObj* syms[] = {rec, empty, arr, unlogged};
        for (intptr_t i = 0; i < 4; ++i)
            ASSERT_EQ(zvxPrepareObjStringValue(pack, syms[i], key(i + 1), nullptr, nullptr, nullptr), 0);
        Drawn d;
        zvxDrawStringValues(pack, collect, &d);
        EXPECT_EQ(d.texts, c.want) << c.low;
    }
}

TEST_F(Drawing, AFunctionAnsweringOneEndsTheDrawing)
{
    ZvxObj* rec = sizeless("rec", TD_RECORD, 1);
    ZvxObj* arr = sizeless("arr", TD_ARRAY, 0);
    ASSERT_EQ(zvxPrepareToDrawStringValues(pack, 5, 0, 0), 0);
    ASSERT_EQ(zvxPrepareObjStringValue(pack, rec, key(1), nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(zvxPrepareObjStringValue(pack, arr, key(2), nullptr, nullptr, nullptr), 0);
    Drawn d;
    d.stopAt = 0;
    EXPECT_EQ(zvxDrawStringValues(pack, collect, &d), 0);
    EXPECT_EQ(d.texts, std::vector<std::string>{"1=NULL Value"});
}

std::vector<ZvxObj*> g_refreshed;

int recordRefresh(ZvxObj* sym)
{
    g_refreshed.push_back(sym);
    return 1;
}

// An indexed path-expression element is drawn from its own wave, and its parent's value is
// refreshed and read at the instant as well (without a text of its own).
TEST_F(Drawing, IndexedPathElementReadsItsParentToo)
{
    type_desc* elem = td_builtin_integer();
    type_desc& arr = newType();
    ASSERT_EQ(td_init_array(&arr, TDF_VALID, 0, 1, 1, elem), 0);
    type_desc& rec = newType();
    rec.kind = TD_RECORD;
    rec.flags = TDF_VALID;
    rec.size = 4;
    char pname[] = "p", qname[] = "q", cname[] = "[1]", fname[] = "f";
    ZvxObj* parent = ObjCreate(top, pname, 2020, 0, ZVX_CLASS_COMPOUND_SIGNAL);
    ZvxObj* other = ObjCreate(top, qname, 2020, 0, ZVX_CLASS_COMPOUND_SIGNAL);
    ASSERT_TRUE(parent && other);
    ZvxObj* child = ObjCreate(parent, cname, 2020, 0, ZVX_CLASS_SCALAR_SIGNAL);
    ZvxObj* field = ObjCreate(other, fname, 2020, 0, ZVX_CLASS_SCALAR_SIGNAL);
    ASSERT_TRUE(child && field);
    ObjGetValueDesc(parent)->td = &arr;
    ObjGetValueDesc(other)->td = &rec;
    ObjGetValueDesc(child)->td = elem;
    ObjGetValueDesc(field)->td = elem;
    ZvxStream* stream = zvxiStreamCreate();
    ASSERT_NE(stream, nullptr);
    ZvxWave* cw = zvxiStreamAddWave(stream, elem);
    ZvxWave* fw = zvxiStreamAddWave(stream, elem);
    ASSERT_TRUE(cw && fw);
    ASSERT_EQ(zvxiWaveAppendInt(cw, 0, 0, 42, 0, nullptr), 0);
    ASSERT_EQ(zvxiWaveAppendInt(fw, 0, 0, 7, 0, nullptr), 0);
    ObjPathExprExt(child)->wave = cw;
    ObjPathExprExt(field)->wave = fw;
    zvxSymbolSeams()->pathExprRefresh = recordRefresh;
    g_refreshed.clear();

    ASSERT_EQ(zvxPrepareToDrawStringValues(pack, 5, 0, 0), 0);
    ASSERT_EQ(zvxPrepareObjStringValue(pack, child, key(1), nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(zvxPrepareObjStringValue(pack, field, key(2), nullptr, nullptr, nullptr), 0);
    Drawn d;
    EXPECT_EQ(zvxDrawStringValues(pack, collect, &d), 0);
    // Each element's value from its wave (binary, the default radix), one text each: the
    // parent's read delivers none; registering counts the waves as outstanding values, so
    // the texts are no "-No Data-".
    std::sort(d.texts.begin(), d.texts.end());
    EXPECT_EQ(d.texts, (std::vector<std::string>{"1=00000000000000000000000000101010",
                                                 "2=00000000000000000000000000000111"}));
    auto refreshed = [](ZvxObj* s) { return std::count(g_refreshed.begin(), g_refreshed.end(), s); };
    EXPECT_GT(refreshed(child), 0);
    EXPECT_GT(refreshed(parent), 0);
    // A record field is no indexed element: its parent is left alone.
    EXPECT_GT(refreshed(field), 0);
    EXPECT_EQ(refreshed(other), 0);

    // The pack's sources read the stream: they go first.
    zvxPackDestroy(pack);
    pack = zvxPackCreate();
    zvxiStreamDestroy(stream);
    // The four are no children of the tree, which TearDown releases.
    for (ZvxObj* o : {child, field, parent, other})
        ObjRelease(o);
}

TEST_F(Drawing, ArgumentChecks)
{
    Drawn d;
    EXPECT_EQ(zvxPrepareToDrawStringValues(nullptr, 0, 0, 0), 3);
    EXPECT_STREQ(zvxErrorMessage(), "ZVXI Function: NULL argument: packId");
    EXPECT_EQ(zvxPrepareObjStringValue(nullptr, top, nullptr, nullptr, nullptr, nullptr), 3);
    EXPECT_EQ(zvxDrawStringValues(nullptr, collect, &d), 3);
    ASSERT_EQ(zvxPrepareToDrawStringValues(pack, 0, 0, 0), 0);
    EXPECT_EQ(zvxDrawStringValues(pack, nullptr, &d), 3);
    EXPECT_STREQ(zvxErrorMessage(), "ZVXI Function: NULL argument: func");
    uint32_t notAPack[64] = {};
    EXPECT_EQ(zvxPrepareToDrawStringValues(reinterpret_cast<ZvxPackId*>(notAPack), 0, 0, 0), 12);
}

}  // namespace

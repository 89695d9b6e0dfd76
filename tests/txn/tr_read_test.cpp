// The read side over a recorded file: navigation from any symbol of a stream to its
// fibers and attributes, the fiber walk, locations (their end computed once) and the
// fiber-key database when streams are declared again.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "txn/tr_locations.h"
#include "txn/tr_scans.h"
#include "txn/tr_streams.h"
#include "txn/tr_values.h"
#include "txn/tr_views.h"
#include "txn/zvx_write_tx.h"
#include "txn_fixture.h"
#include "types/tool_utils.h"
#include "types/tr_debug.h"
#include "types/tr_list.h"
#include "types/tr_types.h"
#include "types/type_desc.h"
#include "types/zvx_alloc.h"
#include "zvx/format/zvx_file.h"
#include "zvx/reader/zvx_api.h"
#include "zvx/reader/zvx_construct.h"
#include "zvx/reader/zvx_lookup.h"
#include "zvx/reader/zvx_meta_links.h"
#include "zvx/reader/zvx_obj.h"
#include "zvx/reader/zvx_pack.h"
#include "zvx/reader/zvx_value_desc.h"
#include "zvx/reader/zvx_virtual.h"
#include "zvx/reader/zvx_symbol.h"
#include "zvx/reader/zvx_value_at.h"
#include "zvx/writer/zvx_write.h"

namespace {

std::string nameOf(ZvxObj* sym) { return sym ? ObjGetName(sym) : "NULL"; }

// bus: transactions 1 [10, 40] and 2 [50, 60], each with "addr", the first also with
// "xcount"; pkt: two overlapping transactions on two fibers; arr: two streams.
class TrRead : public ::testing::Test {
protected:
    txnfix::WriterFile w;
    ZvxFile* file = nullptr;

    void SetUp() override
    {
        ZvxObj* top = zvxWrtCreateRegion(zvxWrtGetRoot(w.fp), 20, "top", "work", "top", nullptr);
        ZvxTxApiDb* db = zvxWrtTxDatabaseOpen(w.fp);
        ZvxObj* bus = zvxWrtTxStreamCreate(db, top, "bus", "accCyTransaction", 0, 0);
        ZvxObj* pkt = zvxWrtTxStreamCreate(db, top, "pkt", "accCyMessage", 2, 0);
        ZvxObj* arr = zvxWrtTxStreamCreate(db, top, "arr[2]", "accCyUnit", 0, 0);
        ASSERT_TRUE(bus && pkt && arr);
        const int32_t v = 16;
        const int a = zvxWrtTxBegin(bus, "READ", 10, 0);
        zvxWrtTxAddAttribute(db, a, td_builtin_integer32(), &v, "addr", 0);
        zvxWrtTxAddAttribute(db, a, td_builtin_integer32(), &v, "xcount", 0);
        zvxWrtTxEnd(db, a, 40);
        const int b = zvxWrtTxBegin(bus, "WRITE", 50, 0);
        zvxWrtTxAddAttribute(db, b, td_builtin_integer32(), &v, "addr", 0);
        zvxWrtTxEnd(db, b, 60);
        zvxWrtTxBeginAndEnd(pkt, "PKT", 15, 25, 0);
        zvxWrtTxBeginAndEnd(pkt, "PKT", 20, 35, 0);
        for (int h : {a, b})
            zvxWrtTxFree(db, h);
        zvxWrtTxDatabaseClose(db);
        zvxWrtFileClose(w.fp, 100);
        w.fp = nullptr;
        zvxInit();
        file = zvxFileOpen(w.path.c_str(), "rd");
        ASSERT_NE(file, nullptr);
    }
    void TearDown() override
    {
        trScansReset();
        trStreamsReset();
        zvxValueAtStateReset();
        if (file)
            zvxFileClose(file);
    }
    ZvxObj* sym(const char* path) { return zvxLinkResolvePath(file, path); }
    int32_t key(ZvxObj* fiber)
    {
        ZvxValueDesc* vd = ObjGetValueDesc(fiber);
        return vd && vd->an ? static_cast<int32_t>(vd->an[0]) : -1;
    }
};

TEST_F(TrRead, FiberOfAndAttributesFromAnySymbolOfAStream)
{
    const struct {
        const char* path;
        const char* fiber;
    } cases[] = {
        {"/top/bus/b0/addr/value", "b0"},  // an attribute's value signal
        {"/top/bus/b0/tag", "b0"},
        {"/top/bus", "b0"},  // a stream: its first fiber
        {"/top/pkt", "p0"},
        {"/top/top", "NULL"},
        {"/top", "NULL"},  // a region has no type
    };
    for (const auto& c : cases)
        EXPECT_EQ(nameOf(trFiberOf(sym(c.path))), c.fiber) << c.path;
    ZvxObj* arr = sym("/top/arr");
    ASSERT_NE(arr, nullptr);
    ZvxObj* firstStream = ObjFirstChild(arr);
    ASSERT_NE(firstStream, nullptr);
    EXPECT_EQ(trFiberOf(arr), trFiberOf(firstStream));  // the first fiber of its first stream
    EXPECT_NE(trFiberOf(arr), nullptr);

    ZvxObj* b0 = sym("/top/bus/b0");
    ASSERT_NE(b0, nullptr);
    EXPECT_EQ(nameOf(trFindAttr(b0, "serialNumber", 1)), "serialNumber");
    EXPECT_EQ(trFindAttr(b0, "serialNumber", 0), nullptr);  // public ones only
    EXPECT_EQ(nameOf(trFindAttr(b0, "addr", 0)), "addr");
    EXPECT_EQ(nameOf(trFindAttr(b0, "count", 0)), "xcount");  // one extra leading character
    EXPECT_EQ(trFindAttr(b0, "ount", 0), nullptr);
    EXPECT_EQ(trFiberTag(b0), trFindAttr(b0, "tag", 1));
    EXPECT_EQ(nameOf(trFiberTagState(b0)), "state");
    EXPECT_EQ(trAttrArchiveNumber(b0, "nosuch", 0), -1);
    EXPECT_EQ(trAttrArchiveNumber(nullptr, "addr", 0), -1);
    EXPECT_GT(trAttrArchiveNumber(sym("/top/bus/b0/addr/value"), "addr", 0), 0);
    EXPECT_EQ(trAttrArchiveNumber(b0, "addr", 0), key(sym("/top/bus/b0/addr/value")));
}

TEST_F(TrRead, FiberWalks)
{
    auto walk = [](ZvxObj* s) {
        std::vector<std::string> names;
        for (ZvxObj* f = trFiberWalk(s); f; f = trFiberWalk(nullptr))
            names.push_back(nameOf(f));
        return names;
    };
    EXPECT_EQ(walk(sym("/top/pkt")), (std::vector<std::string>{"p0", "p1"}));
    EXPECT_EQ(walk(sym("/top/bus/b0/addr/value")), (std::vector<std::string>{"b0"}));  // at most one
    EXPECT_TRUE(walk(sym("/top")).empty());
    EXPECT_EQ(walk(sym("/top/arr")).size(), 2u);  // one fiber per element stream
    EXPECT_EQ(trFiberWalk(nullptr), nullptr);     // the list is used up
}

TEST_F(TrRead, LocationsKeepTheLastAddAndComputeTheEndOnce)
{
    ZvxObj* b0 = sym("/top/bus/b0");
    ZvxObj* p1 = sym("/top/pkt/p1");
    ASSERT_TRUE(b0 && p1);
    TrLocation loc{};
    ASSERT_EQ(trLocationFind(file, 0, 1, &loc), 0);
    EXPECT_EQ(loc.fiber, b0);
    EXPECT_EQ(loc.begin.time, 10);
    EXPECT_EQ(loc.end.time, 40);
    EXPECT_EQ(loc.serial, 1);
    const int64_t scans = trScanEndTimeCount();
    EXPECT_EQ(trLocationEnd(file, 0, 1).time, 40);
    EXPECT_EQ(trScanEndTimeCount(), scans);  // kept

    // A serial whose transaction never ends there: the unknown time, scanned only once.
    trLocationAdd(file, 900, key(b0), 12, 0);
    trLocationAdd(file, 900, key(p1), 20, 3);  // the second add wins
    EXPECT_EQ(trLocationFiber(file, 0, 900), p1);
    EXPECT_EQ(trLocationBegin(file, 0, 900).time, 20);
    EXPECT_EQ(trLocationBegin(file, 0, 900).delta, 3);
    const int64_t before = trScanEndTimeCount();
    EXPECT_EQ(trLocationEnd(file, 0, 900).time, -1);
    EXPECT_EQ(trLocationEnd(file, 0, 900).time, -1);
    EXPECT_EQ(trScanEndTimeCount(), before + 1);

    const struct {
        int64_t serial;
    } unknown[] = {{0}, {-5}, {int64_t{1} << 40}};
    for (const auto& u : unknown) {
        EXPECT_EQ(trLocationKnown(file, 0, u.serial), 0);
        EXPECT_EQ(trLocationFind(file, 0, u.serial, &loc), 1);
        EXPECT_EQ(trLocationBegin(file, 0, u.serial).time, -1);
        EXPECT_EQ(trLocationFiber(file, 0, u.serial), nullptr);
        EXPECT_EQ(trScanTxAttrValues(file, 0, u.serial, "serialNumber", 8), nullptr);
    }
}

TEST_F(TrRead, AttributeValuesAtTheBeginCopyOnlyWhatTheValueHolds)
{
    for (int32_t size : {8, 64}) {
        TrList* list = trScanTxAttrValues(file, 0, 2, "serialNumber", size);
        ASSERT_NE(list, nullptr);
        ASSERT_EQ(trListCount(list), 1);
        auto* block = static_cast<unsigned char*>(trListPopFront(list));
        int64_t serial = 0;
        std::memcpy(&serial, block, sizeof serial);
        EXPECT_EQ(serial, 2);
        for (int32_t i = 8; i < size; ++i)
            EXPECT_EQ(block[i], 0) << i;  // past the value: zeros
        std::free(block);
        trListDestroy(list);
    }
    EXPECT_EQ(trScanTxAttrValues(file, 0, 1, "nosuch", 8), nullptr);
}

TEST_F(TrRead, TimeRecordsCompareByTimeThenDelta)
{
    const struct {
        TrTimeRecord a, b;
        int want;
    } cases[] = {
        {{1, 0}, {2, 0}, -1}, {{2, 0}, {1, 5}, 1},   {{3, 1}, {3, 2}, -1},
        {{3, 2}, {3, 2}, 0},  {{-1, 0}, {0, 0}, -1}, {TR_TIME_MAX, {INT64_MAX, 0}, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(trTimeRecordCompare(&c.a, &c.b), c.want);
}

// Fibers of hand-made streams with chosen keys: registration under a taken key, removal
// of the older stream and redeclaration.
class TrPropKeys : public ::testing::Test {
protected:
    ZvxFile* file = nullptr;
    ZvxObj* root = nullptr;
    type_desc fiberType{}, streamType{};
    std::vector<uint32_t> an;

    void SetUp() override
    {
        zvxiFileReset();
        file = zvxiFileCreate("props", 2);
        root = ObjNewRootRegion(file, "");
        fiberType.kind = TD_TR_FIBER;
        fiberType.flags = TDF_VALID;
        streamType.kind = TD_TR_STREAM;
        streamType.flags = TDF_VALID;
        tr_debug_reset();
    }
    void TearDown() override
    {
        ObjDestroyTree(root);
        file->topRegion = nullptr;
        zvxiFileDestroy(file);
        zvxiFileReset();
        tr_debug_reset();
    }
    ZvxObj* stream(const char* name, std::vector<std::pair<const char*, int32_t>> fibers)
    {
        ZvxObj* s = ObjCreateSignal(file, 0, name, 0, nullptr, nullptr, &streamType, nullptr, 0, 1);
        ObjAppendChild(root, s);
        for (auto& [fname, k] : fibers) {
            ZvxObj* f = ObjCreateSignal(file, 0, fname, 0, nullptr, nullptr, &fiberType, nullptr, 0, 1);
            // The key is the fiber's first archive number.
            ZvxValueDesc* vd = ObjGetValueDesc(f);
            zvxFree(vd->an);
            vd->an = static_cast<uint32_t*>(zvxAlloc(sizeof(uint32_t)));
            vd->an[0] = static_cast<uint32_t>(k);
            vd->slots = 1;
            ObjAppendChild(s, f);
        }
        return s;
    }
    static ZvxObj* fiber(ZvxObj* s, const char* name) { return ObjFindChild(s, name); }
};

TEST_F(TrPropKeys, ALaterStreamTakesOverTheKeysOnlyWhenTheOlderGoes)
{
    ZvxObj* olds = stream("s", {{"f", 5}, {"g", -3}});
    ZvxObj* news = stream("s2", {{"f", 5}, {"g", -3}});
    TrPropDB* db = trPropDBCreate(nullptr);
    trPropDBAddStream(db, olds);
    trPropDBAddStream(db, news);
    EXPECT_EQ(trPropDBLookup(db, 5), fiber(olds, "f"));  // the older keeps the key
    EXPECT_EQ(trPropDBLookupSecond(db, 5), fiber(news, "f"));
    EXPECT_EQ(trPropDBLookup(db, -3), fiber(olds, "g"));  // negative keys are keys too
    EXPECT_EQ(trPropDBLookup(db, 7), nullptr);
    trPropDBRemoveStream(db, olds);
    EXPECT_EQ(trPropDBLookup(db, 5), fiber(news, "f"));
    EXPECT_EQ(trPropDBLookupSecond(db, 5), nullptr);
    trPropDBRemoveStream(db, news);
    EXPECT_EQ(trPropDBLookup(db, 5), nullptr);
    EXPECT_EQ(trPropDBLookup(db, -3), nullptr);
    trPropDBDestroy(db);
}

TEST_F(TrPropKeys, ARedeclaredStreamTakesOverItsFibersKeys)
{
    ZvxObj* olds = stream("s", {{"f", 5}, {"g", 6}});
    ZvxObj* news = stream("s2", {{"f", 5}, {"h", 9}});
    TrPropDB* db = trPropDBCreate(nullptr);
    trPropDBAddStream(db, olds);
    trPropDBRedeclare(db, news, olds);
    EXPECT_EQ(trPropDBLookup(db, 5), fiber(news, "f"));  // matched by name
    EXPECT_EQ(trPropDBLookup(db, 6), fiber(olds, "g"));  // no new fiber of that name
    EXPECT_EQ(trPropDBLookup(db, 9), fiber(news, "h"));  // unmatched: registered
    trPropDBDestroy(db);
}

}  // namespace

namespace {

// The cell of an attribute value read at one instant: bytes s and s + 1 and the trailer.
struct CellAt {
    int attrState;
    int tagState;
    int64_t serial;
};

CellAt readCell(ZvxObj* valueSym, int64_t time)
{
    ZvxPackId* pack = zvxPackCreate();
    ZvxValueId* h = zvxuCreateValueId(pack, valueSym);
    CellAt out{-1, -1, -1};
    if (h && zvxAddSignalEventCB(pack, valueSym, h, ZVX_REQUEST_NONE, nullptr, nullptr) == 0 &&
        zvxReadOverRange64(pack, time, 0, time, 0, nullptr, nullptr, nullptr) == 0) {
        const type_desc* td = ObjGetTypeDesc(valueSym);
        const int s = zvxTdValueSize(td);
        const auto* b = static_cast<const unsigned char*>(h->buffer);
        std::memcpy(&out.serial, trValueCellTrailer(td, h->buffer), sizeof out.serial);
        out = CellAt{b[s], b[s + 1], out.serial};
    }
    zvxPackDestroy(pack);
    if (h)
        zvxValueDestroy(h);
    return out;
}

}  // namespace

// An attribute value's handle also follows its attribute's state, its fiber's tag state
// and the serial number, so a reader sees when the value belongs to a transaction.
TEST_F(TrRead, AttributeValuesFollowTheirTransaction)
{
    ZvxObj* value = sym("/top/bus/b0/addr/value");
    ASSERT_NE(value, nullptr);
    const struct {
        int64_t time;
        int attrState, tagState;
        int64_t serial;
    } cases[] = {
        {20, 0, 0, 1},
        {45, 2, 2, 1},  // between transactions
        {55, 0, 0, 2},
        {70, 2, 2, 2},
    };
    for (const auto& c : cases) {
        const CellAt cell = readCell(value, c.time);
        EXPECT_EQ(cell.attrState, c.attrState) << c.time;
        EXPECT_EQ(cell.tagState, c.tagState) << c.time;
        EXPECT_EQ(cell.serial, c.serial) << c.time;
    }
}

// The state text of a stream at an instant: its value while a transaction runs there
// (ends and begins at the instant counted), else "<Inactive>".
TEST_F(TrRead, StreamStateTextAtAnInstant)
{
    ZvxObj* bus = sym("/top/bus");
    ASSERT_NE(bus, nullptr);
    const std::string running = trStreamStateText(bus, 20, 0, 0, 0);
    EXPECT_NE(running, "<Inactive>");
    const struct {
        const char* path;
        int64_t time;
        bool active;
    } cases[] = {
        {"/top/bus", 5, false},  {"/top/bus", 10, true},    {"/top/bus", 39, true},
        {"/top/bus", 40, false}, {"/top/bus", 45, false},   {"/top/bus", 50, true},
        {"/top/bus", 60, false}, {"/top/bus/b0", 20, true}, {"/top/bus/b0/addr/value", 45, false},
        {"/top/pkt", 30, true},  {"/top/pkt", 36, false},
    };
    for (const auto& c : cases) {
        const char* text = trStreamStateText(sym(c.path), c.time, 0, 0, 0);
        ASSERT_NE(text, nullptr) << c.path;
        EXPECT_EQ(std::string(text) != "<Inactive>", c.active) << c.path << " at " << c.time << ": " << text;
    }
    EXPECT_EQ(trStreamStateText(nullptr, 20, 0, 0, 0), nullptr);
}

namespace {

// A compiled expression as the reader sees it through its seams: one input read plainly.
struct FakeExpr {
    ZvxObj* input;
    ZvxValueId* handle;
    int inputs;
};

class TrView : public TrRead {
protected:
    ZvxVirtualExprSeams saved{};
    FakeExpr expr{};
    ZvxVExprObj* view = nullptr;

    void SetUp() override
    {
        TrRead::SetUp();
        saved = *zvxVirtualExprSeams();
        zvxVirtualExprSeams()->view = [](void* e, ZvxExprView* v) {
            *v = ZvxExprView{};
            v->kind = 6;
            v->inputCount = static_cast<FakeExpr*>(e)->inputs;
            return 1;
        };
        zvxVirtualExprSeams()->input = [](void* e, int i, ZvxExprInputView* in) {
            auto* f = static_cast<FakeExpr*>(e);
            if (i != 0 || i >= f->inputs)
                return 0;
            in->symbol = f->input;
            in->valueHandle = &f->handle;
            return 1;
        };
    }
    void TearDown() override
    {
        if (view) {
            view->expr = nullptr;
            ObjValueDescRelease(&view->valueDesc);
            ObjFree(view);
        }
        if (expr.handle)
            zvxValueDestroy(expr.handle);
        *zvxVirtualExprSeams() = saved;
        TrRead::TearDown();
    }
    // A virtual function of integer type below the fiber, reading `input`.
    ZvxObj* makeView(ZvxObj* fiber, ZvxObj* input, int inputs)
    {
        view = static_cast<ZvxVExprObj*>(ObjAlloc(ZVX_CLASS_VIRTUAL_EXPR, 0));
        view->kind = view->subKind = 2002;
        view->parent = fiber;
        view->valueDesc = ObjValueDescCreate();
        view->valueDesc->td = td_builtin_integer32();
        expr = FakeExpr{input, nullptr, inputs};
        view->expr = &expr;
        return view;
    }
    // Reads the view's source handle at one instant.
    void readAt(int64_t time)
    {
        ZvxPackId* pack = zvxPackCreate();
        ASSERT_NE(expr.handle, nullptr);
        ASSERT_EQ(zvxAddSignalEventCB(pack, expr.input, expr.handle, ZVX_REQUEST_NONE, nullptr, nullptr), 0);
        ASSERT_EQ(zvxReadOverRange64(pack, time, 0, time, 0, nullptr, nullptr, nullptr), 0);
        zvxPackDestroy(pack);
    }
};

}  // namespace

// A view of an attribute value answers with the cell of its source: the states and the
// serial number of the transaction it reads.
TEST_F(TrView, ViewsReadTheCellOfTheirSource)
{
    ZvxObj* value = sym("/top/bus/b0/addr/value");
    ZvxObj* v = makeView(sym("/top/bus/b0"), value, 1);
    EXPECT_EQ(trHasFiber(v), 1);
    EXPECT_EQ(trVirtualFunctionSource(v), value);
    EXPECT_EQ(trVirtualFunctionSource(value), value);  // not a view
    int first = 9, second = 9;
    int64_t serial = 0;
    ASSERT_EQ(trVirtualStreamBytes(v, &first, &second), 0);  // the handle is made on first use
    ASSERT_NE(expr.handle, nullptr);
    const struct {
        int64_t time;
        int first, second;
        int64_t serial;
    } cases[] = {{20, 0, 0, 1}, {45, 2, 2, 1}, {55, 0, 0, 2}};
    for (const auto& c : cases) {
        readAt(c.time);
        ASSERT_EQ(trVirtualStreamBytes(v, &first, &second), 0);
        EXPECT_EQ(first, c.first) << c.time;
        EXPECT_EQ(second, c.second) << c.time;
        ASSERT_EQ(trVirtualStreamTime(v, &serial), 0);
        EXPECT_EQ(serial, c.serial) << c.time;
        unsigned char buffer[64] = {};
        TrList* keys = trSerialsOfValue(v, buffer);
        ASSERT_NE(keys, nullptr);
        ASSERT_EQ(trListCount(keys), 1);
        auto* key = static_cast<TrTxKey*>(trListPopFront(keys));
        EXPECT_EQ(key->serial, c.serial) << c.time;
        EXPECT_EQ(key->file, file);
        std::free(key);
        trListDestroy(keys);
    }
    EXPECT_EQ(trVirtualStreamBytes(v, nullptr, nullptr), 0);  // either pointer may be NULL
    EXPECT_EQ(trVirtualStreamTime(v, nullptr), 1);
}

TEST_F(TrView, SymbolsThatAreNoViewsOrHoldNoCellAnswerOne)
{
    int first = 0;
    int64_t serial = 0;
    // A stream's own value carries no cell: nothing is read past its end.
    ZvxObj* v = makeView(sym("/top/bus/b0"), sym("/top/bus"), 1);
    EXPECT_EQ(trVirtualStreamBytes(v, &first, nullptr), 1);
    EXPECT_EQ(trVirtualStreamTime(v, &serial), 1);
    expr.inputs = 2;  // not a single reference
    EXPECT_EQ(trVirtualFunctionSource(v), v);
    EXPECT_EQ(trVirtualStreamBytes(v, &first, nullptr), 1);
    expr.inputs = 1;
    view->parent = sym("/top");  // outside any stream
    EXPECT_EQ(trHasFiber(v), 0);
    EXPECT_EQ(trVirtualFunctionSource(v), v);
    EXPECT_EQ(trVirtualStreamBytes(sym("/top/bus/b0/addr/value"), &first, nullptr), 1);
    EXPECT_EQ(trVirtualStreamBytes(nullptr, &first, nullptr), 1);
}

TEST_F(TrRead, AncestorArchivesAndStreamChildren)
{
    ZvxObj* value = sym("/top/bus/b0/addr/value");
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(trAncestorFiberArchive(value), key(sym("/top/bus/b0")));
    EXPECT_EQ(trAncestorAttrArchive(value), key(sym("/top/bus/b0/addr")));
    EXPECT_EQ(trAncestorAttrArchive(sym("/top/bus/b0")), 0);  // no attribute at or above
    EXPECT_EQ(trAncestorFiberArchive(sym("/top")), 0);

    counted_map* streams = trStreamChildren(sym("/top"));
    ASSERT_NE(streams, nullptr);
    EXPECT_EQ(counted_map_count(streams), 3);  // bus, pkt, arr; the region's other children are not streams
    std::vector<std::string> names;
    for (void* s = counted_map_first(streams); s; s = counted_map_next(streams, s))
        names.push_back(nameOf(static_cast<ZvxObj*>(s)));
    std::vector<std::string> sorted = names;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<std::string>{"arr", "bus", "pkt"}));
    trStreamChildrenFree(streams);
    EXPECT_EQ(trStreamChildren(sym("/top/bus")), nullptr);  // not a region
    EXPECT_EQ(trStreamChildren(nullptr), nullptr);
}

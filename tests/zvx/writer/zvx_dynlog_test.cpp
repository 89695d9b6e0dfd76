// Logging calls for dynamic values: string change records byte for byte, class
// operations, operation payloads, shared array logs, NULL arguments and their messages,
// the replay callback, and a file written with the calls and read back through the
// reading engine, whose replay must give the logged value at every time.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../reader/zvx_scan_fixture.h"
#include "msg/msg_dispatch.h"
#include "tools/dyn_tool_support.h"
#include "types/tool_utils.h"
#include "zvx/format/zvx_file.h"
#include "zvx/format/zvx_hooks.h"
#include "zvx/reader/zvx_api.h"
#include "zvx/reader/zvx_dynreplay.h"
#include "zvx/reader/zvx_lookup.h"
#include "zvx/reader/zvx_pack.h"
#include "zvx/reader/zvx_symbol.h"
#include "zvx/reader/zvx_ipack.h"
#include "zvx/reader/zvx_scan.h"
#include "zvx/reader/zvx_trigger.h"
#include "zvx/writer/zvx_dynlog.h"
#include "zvx/writer/zvx_write.h"

namespace {

using zvxdyn::types;

// A writer file in a temporary directory with its primary data channel.
struct WriterFile {
    // The destructor's body runs before the members are destroyed, so the file is closed while
    // this directory object still exists.
    scanfix::TempDir dir;
    std::string path;
    // Null when the file can't be created, and then ch is null too. ch comes from fp and is not
    // released separately.
    ZvxWrtFile* fp = nullptr;
    ZvxWrtChannel* ch = nullptr;
    WriterFile()
    {
        path = dir.path + "/dyn.zvx";
        fp = zvxWrtFileCreate(path.c_str(), 9, 7);
        ch = fp ? zvxWrtGetChannelId(fp) : nullptr;
    }
    ~WriterFile()
    {
        if (fp)
            zvxWrtFileClose(fp, 100);
    }
    // Runs fn and returns the bytes it added to the channel's buffer.
    template <typename Fn>
    std::string added(Fn fn)
    {
        const unsigned char* before = ch->cursor;
        fn();
        // The two pointers can be subtracted only while they lie in the same run of the buffer. A
        // cursor behind its old place means the buffer was started again, and "flushed" then fails
        // a comparison visibly instead of giving a wrong length.
        return ch->cursor >= before ? zvxdyn::hex(before, ch->cursor - before) : "flushed";
    }
};

// The size test has to come first, since s.size() - tail.size() would wrap for a short s.
// Comparing endings lets the tests leave the start of a record open.
bool endsWith(const std::string& s, const std::string& tail)
{
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Walks one string through growing, repeating, shrinking, replacing and emptying. Each record
// depends on the value logged before it, so the order of the steps matters and a new step changes
// what the later ones must write.
TEST(ZvxDynLog, StringChangesWriteOnlyTheChangedTail)
{
    WriterFile w;
    ASSERT_NE(w.ch, nullptr);
    ZvxLogSymbol* sym = zvxSymbolCreate("s", w.ch, 0, &types().str, nullptr);
    ASSERT_NE(sym, nullptr);
    EXPECT_GT(zvxSymbolArchiveNumberOf(sym), 0);
    EXPECT_EQ(zvxSymbolChannelNumberOf(sym), static_cast<int32_t>(w.ch->number));
    SvString s = nullptr;
    svstring_assign(&s, "abc");
    const std::string enable = w.added([&] { EXPECT_EQ(zvxLogEnable(sym, &s), 0); });
    EXPECT_TRUE(endsWith(enable,
                         "0901000000000361626"
                         "3"))
        << enable;
    EXPECT_EQ(zvxSymbolIsEnabled(sym), 1);
    // Enabling again writes nothing.
    EXPECT_EQ(w.added([&] { EXPECT_EQ(zvxLogEnable(sym, &s), 0); }), "");
    // "abcd" shares its first three characters with the logged "abc", so the d is the only
    // character that has to be written.
    svstring_assign(&s, "abcd");
    const std::string change = w.added([&] { EXPECT_EQ(zvxLogSymbolEvent(sym, &s), 0); });
    EXPECT_TRUE(endsWith(change,
                         "07010000000301"
                         "64"))
        << change;
    // The tag of a change differs from the tag of a full record.
    EXPECT_NE(enable.substr(0, 2), change.substr(0, 2));
    // The value is the same as the last one logged, so no bytes are added.
    EXPECT_EQ(w.added([&] { zvxLogSymbolEvent(sym, &s); }), "");
    // "ab" is the start of the old value. There is no new character to write, but the cut itself
    // still needs a record.
    svstring_assign(&s, "ab");
    EXPECT_TRUE(endsWith(w.added([&] { zvxLogSymbolEvent(sym, &s); }), "06010000000200"));
    // "xyz" has no common start with "ab", so the whole string is written, just as when the symbol
    // was enabled.
    svstring_assign(&s, "xyz");
    EXPECT_TRUE(endsWith(w.added([&] { zvxLogSymbolEvent(sym, &s); }), "0901000000000378797a"));
    // A released string is logged as an empty one, and going from "xyz" to empty is a change that
    // must be recorded.
    svstring_release(&s);
    EXPECT_TRUE(endsWith(w.added([&] { zvxLogSymbolEvent(sym, &s); }), "06010000000000"));
    EXPECT_EQ(zvxLogDisable(sym), 0);
    EXPECT_EQ(zvxSymbolIsEnabled(sym), 0);
    testing::internal::CaptureStderr();
    // s was released above. The call is refused because the symbol is disabled, with result 1 and
    // a message.
    EXPECT_EQ(zvxLogSymbolEvent(sym, &s), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Symbol has not been enabled - no event logged.\n");
    zvxSymbolDestroy(sym);
}

TEST(ZvxDynLog, ClassOperationsAndReferences)
{
    WriterFile w;
    // A class reference needs no more than these three fields here; the size of 8 matches the
    // image that is logged at the end.
    type_desc ref{};
    ref.kind = TD_REF;
    ref.flags = TDF_VALID;
    ref.size = 8;
    ZvxLogSymbol* sym = zvxSymbolCreate("c", w.ch, 0, &ref, nullptr);
    ASSERT_NE(sym, nullptr);
    struct {
        int op;
        int rc;
        // An empty tail stands for a rejected operation: result 1 and not a single byte written.
        const char* tail;
    } cases[] = {{0, 0, "01c8"}, {1, 0, "01c9"}, {3, 0, "01ca"}, {2, 1, ""}, {4, 1, ""}};
    for (const auto& c : cases) {
        int rc = -1;
        const std::string got = w.added([&] { rc = zvxLogClassOp(sym, c.op); });
        EXPECT_EQ(rc, c.rc) << c.op;
        if (*c.tail)
            EXPECT_TRUE(endsWith(got, c.tail)) << c.op << " " << got;
        else
            EXPECT_EQ(got, "") << c.op;
    }
    // Read as a little-endian number these bytes are 0x0807060504030201. The record holds the
    // number with its highest byte first, so the expected digits run backwards compared with this
    // array.
    const unsigned char image[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    const std::string enabled = w.added([&] { zvxLogEnable(sym, image); });
    // The reference goes as one 64-bit number.
    EXPECT_TRUE(endsWith(enabled, "0807060504030201")) << enabled;
    zvxSymbolDestroy(sym);
}

TEST(ZvxDynLog, OperationPayloads)
{
    WriterFile w;
    ZvxLogSymbol* sym = zvxSymbolCreate("q", w.ch, 0, &types().q32, nullptr);
    ASSERT_NE(sym, nullptr);
    zvxdyn::Value q(&types().q32);
    ASSERT_TRUE(zvxdyn::parseValue(q, "1,2,3"));
    EXPECT_TRUE(
        endsWith(w.added([&] { zvxLogEnable(sym, q.mem); }), "121f1000000003000000010000000200000003"));
    // value is the queue as it stands after the operation, and the logging call takes the payload
    // from there: for 32 the front element 9, for 33 the last element 8, for 36 and 38 the element
    // at index a. Operations 34, 35 and 39 need no data. The last row has a code without a payload
    // of its own and still succeeds.
    struct {
        const char* value;
        intptr_t a;
        int32_t code;
        const char* tail;
    } cases[] = {
        {"9,1,2,3", 0, 32, "06200400000009"},
        {"9,1,2,3,8", 0, 33, "06210400000008"},
        {"1,2,3,8", 0, 34, "022200"},
        {"1,2,3", 0, 35, "022300"},
        {"1,7,2,3", 1, 36, "0a24080000000100000007"},
        {"1,2,3", 1, 37,
         "0625040000000"
         "1"},
        {"1,5,3", 1, 38, "0a26080000000100000005"},
        {"-", 0, 39, "022700"},
        {"4,4", 2, 40, "0a28080000000200000004"},
        {"4,4", 0, 77, "024d00"},
    };
    for (const auto& c : cases) {
        zvxdyn::Value v(&types().q32);
        ASSERT_TRUE(zvxdyn::parseValue(v, c.value));
        // The operation refers to v's memory, so v has to live until the event has been logged.
        ZvxDynOp op{v.mem, c.a, nullptr, c.code};
        const std::string got = w.added([&] { EXPECT_EQ(zvxLogSymbolEvent(sym, &op), 0); });
        EXPECT_TRUE(endsWith(got, c.tail)) << c.code << " " << got;
    }
    zvxSymbolDestroy(sym);

    // Associative sets carry key then element; deletes the key.
    ZvxLogSymbol* aa = zvxSymbolCreate("a", w.ch, 0, &types().aa32, nullptr);
    zvxdyn::Value m(&types().aa32);
    // The text names key 5 first, but the record has the entries in key order: 2 with 20, then 5
    // with 50.
    ASSERT_TRUE(zvxdyn::parseValue(m, "5=50,2=20"));
    EXPECT_TRUE(endsWith(w.added([&] { zvxLogEnable(aa, m.mem); }),
                         "161f14000000020000000200000014000000050000003"
                         "2"));
    const int32_t key = 5;
    // For an associative array this field carries the address of the key, where a queue has the
    // index itself. key must therefore outlive the call.
    ZvxDynOp set{m.mem, reinterpret_cast<intptr_t>(&key), nullptr, 38};
    EXPECT_TRUE(endsWith(w.added([&] { zvxLogSymbolEvent(aa, &set); }), "0a26080000000500000032"));
    // Entry 5 is still in m at this point; the payload is just the key, so the logged deletion
    // doesn't depend on the entry being gone.
    ZvxDynOp del{m.mem, reinterpret_cast<intptr_t>(&key), nullptr, 37};
    EXPECT_TRUE(endsWith(w.added([&] { zvxLogSymbolEvent(aa, &del); }), "06250400000005"));
    zvxSymbolDestroy(aa);
}

TEST(ZvxDynLog, SharedArrayLogAndEmptySymbol)
{
    WriterFile w;
    ZvxLogSymbol* a = zvxSymbolCreate("a", w.ch, 7, &types().q32, nullptr);
    // Passing a as the last argument makes b use a's log, so both have one archive number.
    ZvxLogSymbol* b = zvxSymbolCreate("b", w.ch, 8, &types().q32, a);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->log, b->log);
    const int32_t an = zvxSymbolArchiveNumberOf(a);
    EXPECT_EQ(zvxSymbolArchiveNumberOf(b), an);
    // The shared log has to survive the first of its two symbols: b must still give the same
    // number after a is gone.
    zvxSymbolDestroy(a);
    EXPECT_EQ(zvxSymbolArchiveNumberOf(b), an);
    zvxSymbolDestroy(b);

    // With all arguments null the call makes a symbol without a log, and -1 tells that apart from
    // the 0 of a symbol made with ZVX_NO_CHANNEL. With just some of them null the call fails, as
    // the next test shows.
    ZvxLogSymbol* empty = zvxSymbolCreate(nullptr, nullptr, 0, nullptr, nullptr);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(zvxSymbolArchiveNumberOf(empty), -1);
    zvxSymbolDestroy(empty);

    // No channel: numbers 0, values only stored.
    ZvxLogSymbol* quiet = zvxSymbolCreate("n", ZVX_NO_CHANNEL, 0, &types().str, nullptr);
    ASSERT_NE(quiet, nullptr);
    EXPECT_EQ(zvxSymbolArchiveNumberOf(quiet), 0);
    EXPECT_EQ(zvxSymbolChannelNumberOf(quiet), 0);
    SvString s = nullptr;
    svstring_assign(&s, "abc");
    EXPECT_EQ(w.added([&] { zvxLogEnable(quiet, &s); }), "");
    svstring_release(&s);
    zvxSymbolDestroy(quiet);
}

TEST(ZvxDynLog, NullArgumentsAndUnsupportedTypes)
{
    WriterFile w;
    type_desc fixed{}, record{}, file{};
    td_init_array(&fixed, 0, 0, 3, 1, td_builtin_sv_int());
    record.kind = TD_RECORD;
    record.flags = TDF_VALID;
    file.kind = TD_FILE;
    // err is the complete text on stderr. The row with two null arguments expects two messages,
    // name before type, so the argument checks must go on after the first failure.
    struct {
        const char* what;
        const char* name;
        ZvxWrtChannel* ch;
        const type_desc* type;
        const char* err;
    } cases[] = {
        {"no name", nullptr, w.ch, &types().str,
         "[zvxSymbolCreate] Illegal NULL value passed to \"name\" argument.\n"},
        {"no channel", "x", nullptr, &types().str,
         "[zvxSymbolCreate] Illegal NULL value passed to \"channel\" argument.\n"},
        {"no name, no type", nullptr, w.ch, nullptr,
         "[zvxSymbolCreate] Illegal NULL value passed to \"name\" argument.\n"
         "[zvxSymbolCreate] Illegal NULL value passed to \"type\" argument.\n"},
        {"fixed array", "x", w.ch, &fixed,
         "zvxiCreateArrayLog() doesn't support non-string arrays at the moment.\n"},
        {"plain record", "x", w.ch, &record, "zvxCreateSymbol doesn't support this record format.\n"},
        {"file", "x", w.ch, &file, "zvxCreateSymbol doesn't support this type: 8\n"},
    };
    for (const auto& c : cases) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(zvxSymbolCreate(c.name, c.ch, 0, c.type, nullptr), nullptr) << c.what;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err) << c.what;
    }
    // One capture spans the five calls, so the comparison also fixes the order of the messages.
    // The three logging calls report a null symbol with 1, the two number queries with 0.
    testing::internal::CaptureStderr();
    EXPECT_EQ(zvxLogEnable(nullptr, nullptr), 1);
    EXPECT_EQ(zvxLogDisable(nullptr), 1);
    EXPECT_EQ(zvxLogClassOp(nullptr, 0), 1);
    EXPECT_EQ(zvxSymbolArchiveNumberOf(nullptr), 0);
    EXPECT_EQ(zvxSymbolChannelNumberOf(nullptr), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[zvxLogEnable] Illegal NULL value passed to \"sym\" argument.\n"
              "[zvxLogDisable] Illegal NULL value passed to \"sym\" argument.\n"
              "[zvxLogClassOp] Illegal NULL value passed to \"sym\" argument.\n"
              "[zvxSymbolArchiveNumberOf] Illegal NULL value passed to \"sym\" argument.\n"
              "[zvxSymbolChannelNumberOf] Illegal NULL value passed to \"sym\" argument.\n");
}

// One callback invocation, with key and element turned into text at once, so the checks need
// nothing from the memory the callback was shown.
struct Call {
    int32_t op;
    int64_t size;
    int32_t index;
    int64_t keySize;
    std::string key;
    std::string element;
};

// ctx is an array of two pointers: the vector that receives the calls, then a bool that says
// whether keys are strings. Elements are read as 4-byte integers for operation 38 alone; for the
// others the text stays empty.
void collect(void* ctx, int32_t z1, int32_t z2, int32_t op, int64_t size, const void* address, int32_t index,
             int64_t keySize, const void* keyAddress)
{
    EXPECT_EQ(z1, 0);
    EXPECT_EQ(z2, 0);
    Call c{op, size, index, keySize, "", ""};
    if (op == 38 && address) {
        int32_t e;
        std::memcpy(&e, address, 4);
        c.element = std::to_string(e);
    }
    if (keyAddress) {
        if (keySize && op == 38 && ctx && *static_cast<bool*>(static_cast<void**>(ctx)[1])) {
            const auto* s = static_cast<const SvString*>(keyAddress);
            c.key = std::string(svstring_chars(*s), static_cast<size_t>(svstring_length(s)));
        } else {
            int32_t k;
            // memcpy reads the key without assuming that its address is aligned for an int32_t.
            std::memcpy(&k, keyAddress, 4);
            c.key = std::to_string(k);
        }
    }
    static_cast<std::vector<Call>*>(static_cast<void**>(ctx)[0])->push_back(c);
}

TEST(ZvxDynLog, ReplayCallback)
{
    std::vector<Call> calls;
    bool stringKeys = false;
    void* ctx[2] = {&calls, &stringKeys};
    ZvxLogSymbol* q = zvxSymbolCreate("q", ZVX_NO_CHANNEL, 0, &types().q32, nullptr);
    zvxdyn::Value v(&types().q32);
    ASSERT_TRUE(zvxdyn::parseValue(v, "4,5"));
    // Operation 31 stands for the whole value and is broken up: the queue "4,5" gives two calls
    // with operation 38, the second with index 1 and element 5.
    ZvxDynOp whole{v.mem, 0, nullptr, 31};
    EXPECT_EQ(zvxLogDynOp(q, &whole, collect, ctx), 0);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].op, 38);
    EXPECT_EQ(calls[1].size, 4);
    EXPECT_EQ(calls[1].index, 1);
    EXPECT_EQ(calls[1].element, "5");
    // Other operations only measure.
    calls.clear();
    ZvxDynOp push{v.mem, 0, nullptr, 33};
    EXPECT_EQ(zvxLogDynOp(q, &push, collect, ctx), 0);
    EXPECT_TRUE(calls.empty());
    // An empty queue: one call with operation 31 and index -1.
    zvxdyn::Value e(&types().q32);
    ZvxDynOp empty{e.mem, 0, nullptr, 31};
    EXPECT_EQ(zvxLogDynReplay(q, &empty, collect, ctx), 0);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].op, 31);
    EXPECT_EQ(calls[0].size, 0);
    EXPECT_EQ(calls[0].index, -1);
    zvxSymbolDestroy(q);

    // Associative arrays: live entries in key order with positions; empty: no call.
    calls.clear();
    ZvxLogSymbol* a = zvxSymbolCreate("a", ZVX_NO_CHANNEL, 0, &types().aa32, nullptr);
    zvxdyn::Value m(&types().aa32);
    // Key 9 comes first in the text but is expected second. The index passed along counts entries,
    // so key 9 has index 1.
    ASSERT_TRUE(zvxdyn::parseValue(m, "9=90,3=30"));
    ZvxDynOp all{m.mem, 0, nullptr, 31};
    EXPECT_EQ(zvxLogDynReplay(a, &all, collect, ctx), 0);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].key, "3");
    EXPECT_EQ(calls[0].element, "30");
    EXPECT_EQ(calls[0].keySize, 4);
    EXPECT_EQ(calls[1].index, 1);
    EXPECT_EQ(calls[1].key, "9");
    calls.clear();
    zvxdyn::Value none(&types().aa32);
    ZvxDynOp nothing{none.mem, 0, nullptr, 31};
    EXPECT_EQ(zvxLogDynReplay(a, &nothing, collect, ctx), 0);
    EXPECT_TRUE(calls.empty());
    zvxSymbolDestroy(a);
}

// ---- written with the calls, read back through the reading engine ----

struct ReadBack {
    // One entry per value event, in the order the engine reports them; the tests compare the whole
    // list.
    std::vector<std::string> seen;
    // Points to the value whose memory the engine updates. It belongs to readBack and has to
    // outlive the pack.
    zvxdyn::Value* value;
};

// The engine has already stored the new value in *r->value when it calls this, so showing it gives
// the state at that event. The end of the log brings no new value and is left out.
int onEvent(void* client, int reason)
{
    auto* r = static_cast<ReadBack*>(client);
    if (reason == ZVX_ENDLOG)
        return 0;
    r->seen.push_back(zvxdyn::showValue(*r->value));
    return 0;
}

// Replays one archive number of one channel and returns the values seen. The file must have been
// closed by its writer first, so the callers do their writing in an inner block.
std::vector<std::string> readBack(const std::string& path, int channel, int32_t an, const type_desc* type)
{
    ReadBack r;
    zvxdyn::Value v(type);
    r.value = &v;
    ZvxFile* file = nullptr;
    EXPECT_EQ(zvxiFileOpen(path.c_str(), "dyn", &file, 2, 0, nullptr), 0);
    if (!file)
        return {};
    ZvxIPack* pack = zvxiPackCreate(&r);
    // The hook is what lets the scan apply dynamic operations. It is set before the read and put
    // back to null at the end, so it doesn't carry over into other tests.
    zvxiReaderHooks()->scanApplyDynOp = zvxScanApplyDynOp;
    // counter and time are handed over by address and therefore stay in scope until the pack is
    // destroyed.
    int32_t counter = 1;
    int64_t time = 0;
    EXPECT_EQ(zvxiAddSignalEventCallback(pack, zvxiFileChannel(file, channel), an, onEvent, &r, v.mem,
                                         &counter, 0, &time, const_cast<type_desc*>(type), 0, 32),
              0);
    // The range up to 1000 reaches past the latest time that the callers log, which is 110.
    EXPECT_EQ(zvxiPackReadRange(pack, 0, 0, 1000, 0, nullptr, nullptr, nullptr, 0), 0);
    EXPECT_FALSE(file->flags & ZVX_FILE_CORRUPT);
    zvxiPackDestroy(pack);
    zvxiFileDestroy(file);
    zvxiReaderHooks()->scanApplyDynOp = nullptr;
    return r.seen;
}

TEST(ZvxDynLog, WrittenOperationsReplayToTheLoggedValues)
{
    std::vector<std::string> want;
    std::string path;
    int32_t an = 0;
    int channel = 0;
    scanfix::TempDir keep;
    {
        WriterFile w;
        path = keep.path + "/q.zvx";
        // w's temporary directory ends with the block, so the file is moved to keep first. The
        // writer goes on with the file it has open, and the contents end up under the new name.
        std::rename(w.path.c_str(), path.c_str());
        ZvxLogSymbol* sym = zvxSymbolCreate("q", w.ch, 0, &types().q32, nullptr);
        // Both numbers are fetched while the symbol exists, because reading starts after it has
        // been destroyed.
        an = zvxSymbolArchiveNumberOf(sym);
        channel = zvxSymbolChannelNumberOf(sym);
        zvxdyn::Value v(&types().q32);
        ASSERT_TRUE(zvxdyn::parseValue(v, "1,2,3"));
        zvxLogEnable(sym, v.mem);
        want.push_back(zvxdyn::showValue(v));
        // Each row follows from the one before. 33 appends 4, 32 puts 0 in front, 38 stores 9 at
        // index 1, 34 and 35 drop the front and the back, 36 inserts 8 at index 1 and 37 removes
        // it. 40 makes three copies of 5, 39 empties the queue and 31 replaces it whole. The final
        // 38 writes at index 2 of a queue of two and so lengthens it. A changed row has to fit its
        // neighbours, or the replay gives another value than the one expected.
        struct Step {
            const char* value;
            intptr_t a;
            int32_t code;
        } steps[] = {{"1,2,3,4", 0, 33}, {"0,1,2,3,4", 0, 32}, {"0,9,2,3,4", 1, 38}, {"9,2,3,4", 0, 34},
                     {"9,2,3", 0, 35},   {"9,8,2,3", 1, 36},   {"9,2,3", 1, 37},     {"5,5,5", 3, 40},
                     {"-", 0, 39},       {"7,7", 0, 31},       {"7,7,6", 2, 38}};
        int64_t t = 10;
        for (const Step& s : steps) {
            // Time moves on before the event, so each operation is logged at its own instant.
            zvxTimeAdvance(w.fp, t, 0);
            t += 10;
            zvxdyn::Value next(&types().q32);
            ASSERT_TRUE(zvxdyn::parseValue(next, s.value));
            ZvxDynOp op{next.mem, s.a, nullptr, s.code};
            zvxLogSymbolEvent(sym, &op);
            want.push_back(zvxdyn::showValue(next));
        }
        // The symbol goes first; w closes the file at the end of the block.
        zvxSymbolDestroy(sym);
    }
    ASSERT_GT(an, 0);
    EXPECT_EQ(readBack(path, channel, an, &types().q32), want);
}

TEST(ZvxDynLog, StringsAndAssociativeArraysReplayToo)
{
    scanfix::TempDir keep;
    const std::string spath = keep.path + "/s.zvx";
    const std::string apath = keep.path + "/a.zvx";
    std::vector<std::string> wantS, wantA;
    int32_t sAn = 0, aAn = 0;
    int sCh = 0, aCh = 0;
    {
        WriterFile w;
        std::rename(w.path.c_str(), spath.c_str());
        ZvxLogSymbol* sym = zvxSymbolCreate("s", w.ch, 0, &types().str, nullptr);
        sAn = zvxSymbolArchiveNumberOf(sym);
        sCh = zvxSymbolChannelNumberOf(sym);
        // The second "xyz" is no change and writes no record. The expected list skips such a
        // repeat below, so seven texts give six values.
        const char* texts[] = {"abc", "abcd", "ab", "xyz", "xyz", "", "hello"};
        int64_t t = 0;
        for (const char* text : texts) {
            // t is raised inside the call, so the first text is logged at 5. That is why t == 5
            // below picks the enabling call.
            zvxTimeAdvance(w.fp, t += 5, 0);
            zvxdyn::Value v(&types().str);
            ASSERT_TRUE(zvxdyn::parseValue(v, *text ? text : "-"));
            if (t == 5)
                zvxLogEnable(sym, v.mem);
            else
                zvxLogSymbolEvent(sym, v.mem);
            if (wantS.empty() || wantS.back() != zvxdyn::showValue(v))
                wantS.push_back(zvxdyn::showValue(v));
        }
        zvxSymbolDestroy(sym);
    }
    {
        WriterFile w;
        std::rename(w.path.c_str(), apath.c_str());
        ZvxLogSymbol* sym = zvxSymbolCreate("a", w.ch, 0, &types().aa32, nullptr);
        aAn = zvxSymbolArchiveNumberOf(sym);
        aCh = zvxSymbolChannelNumberOf(sym);
        zvxdyn::Value m(&types().aa32);
        ASSERT_TRUE(zvxdyn::parseValue(m, "5=50,2=20"));
        zvxLogEnable(sym, m.mem);
        wantA.push_back(zvxdyn::showValue(m));
        // The three steps add key 7 with 70, overwrite key 2 with 21 and delete key 5, whose
        // element value of 0 isn't used.
        const int32_t keys[] = {7, 2, 5};
        const int32_t elems[] = {70, 21, 0};
        const int32_t codes[] = {38, 38, 37};
        for (int i = 0; i < 3; ++i) {
            zvxTimeAdvance(w.fp, 10 * (i + 1), 0);
            if (codes[i] == 38) {
                // The last argument 1 makes the entry if it is missing, as for key 7; the deletion
                // looks up with 0. A deleted entry stays in the set with its mark at 1, so storing
                // has to clear the mark to make the entry live.
                void* k = zvxAssocFindEntry(m.assoc(), m.type, &keys[i], 4, 1);
                *zvxAssocMark(k) = 0;
                std::memcpy(zvxAssocElement(*m.assoc(), k), &elems[i], 4);
            } else {
                *zvxAssocMark(zvxAssocFindEntry(m.assoc(), m.type, &keys[i], 4, 0)) = 1;
            }
            // m has already been changed here: the event must see the state after the operation,
            // as the expected text does.
            ZvxDynOp op{m.mem, reinterpret_cast<intptr_t>(&keys[i]), nullptr, codes[i]};
            zvxLogSymbolEvent(sym, &op);
            wantA.push_back(zvxdyn::showValue(m));
        }
        zvxSymbolDestroy(sym);
    }
    EXPECT_EQ(readBack(spath, sCh, sAn, &types().str), wantS);
    EXPECT_EQ(readBack(apath, aCh, aAn, &types().aa32), wantA);
}

}  // namespace

namespace {

// ---- written as signals with the writer calls, read back through public value handles ----

// A dynamic array of SV ints, or a string, as a comma-separated text ("-" empty).
struct DynSignalType {
    type_desc array{};
    DynSignalType()
    {
        array.kind = TD_ARRAY;
        array.flags = TDF_VALID | TDF_DYNAMIC;
        array.size = 16;
        // The range 0 to -1 is empty, since the length comes with each value and not from the
        // type.
        array.left.i = 0;
        array.right.i = -1;
        array.dir = 1;
        array.u.elem = td_builtin_sv_int();
    }
};

// Sets the buffer up from scratch, so callers pass memory that is zeroed or whose old value has
// been released.
void fillArray(void* mem, const std::string& text)
{
    auto* b = static_cast<ZvxDynBuffer*>(mem);
    zvxDynInit(b, 0, nullptr);
    zvxdyn::setInts(b, text);
}

std::string showArray(const void* mem) { return zvxdyn::showInts(static_cast<const ZvxDynBuffer*>(mem)); }

}  // namespace

// Signals of dynamic types made with the writer calls: a value handle on the read file's
// symbol holds, at each instant, the value logged then.
TEST(ZvxDynLog, PublicValueHandlesOfDynamicSignalsHoldTheLoggedValues)
{
    // Static, so the descriptor stays valid for as long as a log symbol or signal made from it
    // might refer to it.
    static DynSignalType dyn;
    const struct {
        const type_desc* type;
        std::vector<const char*> values;  // logged at 10, 20, ...
    } cases[] = {
        {&dyn.array, {"1,2,3", "1,2,3,4", "-", "7"}},
        {&types().str, {"abc", "abcd", "-", "x"}},
    };
    for (const auto& c : cases) {
        const type_desc* type = c.type;
        const bool isArray = type == &dyn.array;
        // A string is parsed into a temporary and copied out, because v ends with the lambda. A
        // failing ASSERT in here leaves the lambda, not the test.
        auto fill = [&](void* mem, const char* text) {
            if (isArray) {
                fillArray(mem, text);
                return;
            }
            zvxdyn::Value v(type);
            ASSERT_TRUE(zvxdyn::parseValue(v, text));
            zvxDynCopyValue(type, nullptr, mem, v.mem);
        };
        auto show = [&](void* mem) {
            if (isArray)
                return showArray(mem);
            zvxdyn::Value v(type);
            zvxDynCopyValue(type, nullptr, v.mem, mem);
            return zvxdyn::showValue(v);
        };
        scanfix::TempDir keep;
        const std::string path = keep.path + "/h.zvx";
        {
            // The values come from a log symbol; the table of contents declares a signal
            // of the same type on its archive number.
            ZvxWrtFile* fp = zvxWrtFileCreate(path.c_str(), 9, 1);
            ASSERT_NE(fp, nullptr);
            ZvxObj* top = zvxWrtCreateRegion(zvxWrtGetRoot(fp), 20, "top", "work", "top", nullptr);
            ZvxLogSymbol* log = zvxSymbolCreate("v", zvxWrtGetChannelId(fp), 0, type, nullptr);
            ASSERT_NE(log, nullptr);
            const uint32_t an = static_cast<uint32_t>(zvxSymbolArchiveNumberOf(log));
            ASSERT_NE(zvxWrtCreateSignalWithArchiveNumbers(top, "v", const_cast<type_desc*>(type), 0, nullptr,
                                                           1, &an, 0),
                      nullptr);
            // Starts out as zeros because the loop releases the old value before each fill, also
            // on the first round when there is none yet.
            alignas(8) unsigned char mem[32] = {};
            int64_t t = 10;
            for (size_t i = 0; i < c.values.size(); ++i, t += 10) {
                zvxTimeAdvance(fp, t, 0);
                zvxDynReleaseValue(type, mem);
                fill(mem, c.values[i]);
                // Arrays are logged as a whole value with operation 31, while a string is passed
                // directly and the logging call works out the difference itself.
                ZvxDynOp whole{mem, 0, nullptr, 31};
                if (i == 0)
                    EXPECT_EQ(zvxLogEnable(log, mem), 0);
                else if (isArray)
                    EXPECT_EQ(zvxLogSymbolEvent(log, &whole), 0);
                else
                    EXPECT_EQ(zvxLogSymbolEvent(log, mem), 0);
            }
            zvxSymbolDestroy(log);
            // Closes ten units after the last value: four values are logged at 10 to 40, and t is
            // then 50.
            zvxWrtFileClose(fp, t);
            zvxDynReleaseValue(type, mem);
        }
        zvxInit();
        ZvxFile* f = zvxFileOpen(path.c_str(), "h");
        ASSERT_NE(f, nullptr);
        const char* cursor = "/top/v";
        ZvxObj* sym = zvxLookupDatasetPath(zvxFileGetTopRegion(f), &cursor, nullptr);
        ASSERT_NE(sym, nullptr);
        // A new pack and handle for each instant, so no value is left over from the previous read.
        // The range begins and ends at t, which means the handle must get the value in force then,
        // including what earlier records built up.
        for (size_t i = 0; i < c.values.size(); ++i) {
            ZvxPackId* pack = zvxPackCreate();
            ZvxValueId* h = zvxuCreateValueId(pack, sym);
            ASSERT_NE(h, nullptr);
            ASSERT_EQ(zvxAddSignalEventCB(pack, sym, h, ZVX_REQUEST_NONE, nullptr, nullptr), 0);
            const int64_t t = 10 + 10 * static_cast<int64_t>(i);
            ASSERT_EQ(zvxReadOverRange64(pack, t, 0, t, 0, nullptr, nullptr, nullptr), 0);
            alignas(8) unsigned char want[32] = {};
            fill(want, c.values[i]);
            // Compared as text, because the buffers of equal values can hold different addresses.
            EXPECT_EQ(show(h->buffer), show(want)) << c.values[i] << " at " << t;
            zvxDynReleaseValue(type, want);
            // The pack goes before the handle, since the callback registered in it refers to the
            // handle.
            zvxPackDestroy(pack);
            zvxValueDestroy(h);
        }
        EXPECT_FALSE(f->flags & ZVX_FILE_CORRUPT);
        zvxFileClose(f);
    }
    // The reader's start-up set up the message system: later tests expect it untouched.
    msgSystemReset();
}

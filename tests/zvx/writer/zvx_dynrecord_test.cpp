// Records whose members are strings, C strings, queues, dynamic and associative arrays:
// written to a real file (the plain members by the record rule, in full and by change; the
// dynamic members through their log symbols on the record's archive numbers) and read back
// through public value handles, member by member, at every logged instant.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../reader/zvx_scan_fixture.h"
#include "hdlvalue/svstring.h"
#include "msg/msg_dispatch.h"
#include "tools/dyn_tool_support.h"
#include "types/td_ctypes.h"
#include "types/tool_utils.h"
#include "types/valtostr.h"
#include "types/zvx_alloc.h"
#include "zvx/format/zvx_error.h"
#include "zvx/format/zvx_file.h"
#include "zvx/reader/zvx_api.h"
#include "zvx/reader/zvx_lookup.h"
#include "zvx/reader/zvx_pack.h"
#include "zvx/reader/zvx_symbol.h"
#include "zvx/writer/zvx_dynlog.h"
#include "zvx/writer/zvx_logvalue.h"
#include "zvx/writer/zvx_write.h"

namespace {

// The member values of one instant, as texts: ints comma-separated, "-" for empty,
// associative entries as K=V in key order.
struct Row {
    int32_t a;
    const char* s;
    const char* c;
    const char* q;
    const char* d;
    const char* m;
    int32_t z;
};

// struct { int a; string s; C string c; int q[$]; int d[]; int m[int]; int z; } with the
// writer's own types (the sizes the type library gives them). The member after the
// dynamic ones shows that they keep their archive numbers in the record rule.
struct RecordTypes {
    type_desc str{};
    type_desc queue{};
    type_desc dyn{};
    type_desc assoc{};
    td_pair_rec pair{};
    type_desc* cstr = nullptr;
    type_desc* rec = nullptr;
    RecordTypes()
    {
        hdlvalue_register_ops();
        str.kind = TD_STRING;
        str.flags = TDF_VALID | TDF_DYNAMIC;
        str.size = static_cast<int32_t>(sizeof(SvString));
        td_init_queue(&queue, td_builtin_sv_int(), -1);
        td_init_array(&dyn, TDF_VALID | TDF_DYNAMIC, 0, -1, 1, td_builtin_sv_int());
        pair.elem = td_builtin_sv_int();
        pair.second = td_builtin_sv_int();
        assoc.kind = TD_ASSOC;
        assoc.flags = TDF_VALID | TDF_DYNAMIC;
        assoc.size = static_cast<int32_t>(sizeof(AssocContainer*));
        assoc.u.p = &pair;
        cstr = td_new_c_string_type();
        const char* names[] = {"a", "s", "c", "q", "d", "m", "z"};
        type_desc* types[] = {td_builtin_sv_int(), &str, cstr, &queue, &dyn, &assoc, td_builtin_sv_int()};
        rec = zvxWrtTypeSVStruct(7, names, types, 0);
    }
};

// A struct type made by the writer call belongs to its caller: its name copies, members and
// record are released here.
struct FreeStruct {
    void operator()(type_desc* t) const
    {
        if (!t)
            return;
        for (uint32_t i = 0; t->u.members && i < td_member_count(t); ++i)
            zvxFree(const_cast<char*>(t->u.members[i].name));
        zvxFree(t->u.members);
        zvxFree(t);
    }
};
using OwnedStruct = std::unique_ptr<type_desc, FreeStruct>;

RecordTypes& recordTypes()
{
    static RecordTypes t;
    return t;
}

const td_member* memberNamed(const type_desc* rec, const char* name)
{
    for (uint32_t i = 0; rec && rec->u.members && i < td_member_count(rec); ++i)
        if (rec->u.members[i].name && std::strcmp(rec->u.members[i].name, name) == 0)
            return &rec->u.members[i];
    return nullptr;
}

using zvxdyn::setInts;
using zvxdyn::showInts;

void setAssoc(AssocContainer** slot, const type_desc* type, const char* text)
{
    zvxAssocMarkAllDeleted(*slot);
    if (std::string(text) == "-")
        return;
    for (const std::string& e : zvxdyn::split(text, ',')) {
        const size_t eq = e.find('=');
        const int32_t k = std::stoi(e.substr(0, eq));
        const int32_t v = std::stoi(e.substr(eq + 1));
        void* key = zvxAssocFindEntry(slot, type, &k, 4, 1);
        ASSERT_NE(key, nullptr);
        *zvxAssocMark(key) = 0;
        std::memcpy(zvxAssocElement(*slot, key), &v, 4);
    }
}

std::string showAssoc(AssocContainer* c)
{
    std::string out;
    if (c && c->backend) {
        TRBiter it;
        TRBiterInit(&it, static_cast<TRBtree*>(c->backend));
        while (void* k = TRBiterNext(&it)) {
            if (*zvxAssocMark(k))
                continue;
            int32_t key = 0, e = 0;
            std::memcpy(&key, k, 4);
            std::memcpy(&e, zvxAssocElement(c, k), 4);
            out += (out.empty() ? "" : ",") + std::to_string(key) + "=" + std::to_string(e);
        }
    }
    return out.empty() ? "-" : out;
}

std::string showText(const char* text, int32_t n)
{
    return text && n > 0 ? std::string(text, static_cast<size_t>(n)) : "-";
}

// A record value as the member texts of a Row, read through the record type's layout.
std::string show(const type_desc* rec, const unsigned char* v)
{
    auto at = [&](const char* name) { return v + memberNamed(rec, name)->offset; };
    int32_t a = 0;
    std::memcpy(&a, at("a"), 4);
    SvString s = nullptr;
    std::memcpy(&s, at("s"), sizeof s);
    ZvxDynBuffer c{}, q{}, d{};
    std::memcpy(&c, at("c"), sizeof c);
    std::memcpy(&q, at("q"), sizeof q);
    std::memcpy(&d, at("d"), sizeof d);
    AssocContainer* m = nullptr;
    std::memcpy(&m, at("m"), sizeof m);
    int32_t z = 0;
    std::memcpy(&z, at("z"), 4);
    return std::to_string(a) + " " +
           showText(svstring_length(&s) ? svstring_chars(s) : nullptr, svstring_length(&s)) + " " +
           showText(static_cast<const char*>(c.data), c.length) + " " + showInts(&q) + " " + showInts(&d) +
           " " + showAssoc(m) + " " + std::to_string(z);
}

std::string show(const Row& r)
{
    auto orDash = [](const char* t) { return std::string(*t ? t : "-"); };
    return std::to_string(r.a) + " " + orDash(r.s) + " " + orDash(r.c) + " " + r.q + " " + r.d + " " + r.m +
           " " + std::to_string(r.z);
}

TEST(ZvxDynRecord, MembersOfDynamicKindsReadBackValueForValue)
{
    RecordTypes& T = recordTypes();
    ASSERT_NE(T.rec, nullptr);
    ASSERT_NE(T.cstr, nullptr);
    // Writer and reader lay the record out alike: every dynamic member has the room of
    // its memory form.
    EXPECT_EQ(T.queue.size, static_cast<int32_t>(sizeof(ZvxDynBuffer)));
    EXPECT_EQ(T.dyn.size, static_cast<int32_t>(sizeof(ZvxDynBuffer)));
    EXPECT_EQ(T.cstr->size, static_cast<int32_t>(sizeof(ZvxDynBuffer)));
    const Row rows[] = {
        {1, "abc", "x", "1,2,3", "7", "2=20,5=50", 100},
        {2, "abcd", "", "-", "7,8", "2=21", 200},
        {-3, "", "hello", "4", "-", "-", -300},
        {-3, "", "hello", "4", "-", "-", -300},  // nothing changed
        {2147483647, "abc", "hello world", "9,8,7,6", "1", "-1=-10,7=70", 0},
    };
    scanfix::TempDir keep;
    const std::string path = keep.path + "/rec.zvx";
    OwnedStruct plainType, pcOwned;  // outlive the writer file
    {
        ZvxWrtFile* fp = zvxWrtFileCreate(path.c_str(), 9, 1);
        ASSERT_NE(fp, nullptr);
        ZvxWrtChannel* ch = zvxWrtGetChannelId(fp);
        ZvxObj* top = zvxWrtCreateRegion(zvxWrtGetRoot(fp), 20, "top", "work", "top", nullptr);
        // The first plain members take their archive numbers from a signal of their own,
        // the dynamic ones from their log symbols, made next, and the last member from a
        // signal of its own made after them: the record is declared on the seven
        // consecutive numbers.
        const char* plainNames[] = {"a", "s", "c"};
        type_desc* plainTypes[] = {td_builtin_sv_int(), &T.str, T.cstr};
        plainType.reset(zvxWrtTypeSVStruct(3, plainNames, plainTypes, 0));
        ZvxObj* plain = zvxWrtCreateSignal(top, "plain", plainType.get(), 0, nullptr);
        ASSERT_NE(plain, nullptr);
        ASSERT_EQ(zvxWrtGetSlotCount(plain), 3);
        const type_desc* dynTypes[] = {&T.queue, &T.dyn, &T.assoc};
        ZvxLogSymbol* logs[3] = {};
        uint32_t ans[7] = {};
        for (int i = 0; i < 3; ++i) {
            logs[i] = zvxSymbolCreate("m", ch, 0, dynTypes[i], nullptr);
            ASSERT_NE(logs[i], nullptr);
            ans[i] = zvxWrtGetArchiveNumber(plain, i);
            ans[3 + i] = static_cast<uint32_t>(zvxSymbolArchiveNumberOf(logs[i]));
        }
        ZvxObj* tail = zvxWrtCreateSignal(top, "tail", td_builtin_sv_int(), 0, nullptr);
        ASSERT_NE(tail, nullptr);
        ans[6] = zvxWrtGetArchiveNumber(tail, 0);
        for (uint32_t i = 1; i < 7; ++i)
            ASSERT_EQ(ans[i], ans[0] + i);
        ASSERT_NE(zvxWrtCreateSignalWithArchiveNumbers(top, "v", T.rec, 0, nullptr, 7, ans, 0), nullptr);
        const int32_t an = static_cast<int32_t>(ans[0]);
        // A record of an int and a C string logged by change after its first value: the
        // C string goes whole every time, the int only when it changed.
        const char* pcNames[] = {"a", "c"};
        type_desc* pcTypes[] = {td_builtin_sv_int(), T.cstr};
        pcOwned.reset(zvxWrtTypeSVStruct(2, pcNames, pcTypes, 0));
        type_desc* pcType = pcOwned.get();
        ZvxObj* pc = zvxWrtCreateSignal(top, "pc", pcType, 0, nullptr);
        ASSERT_NE(pc, nullptr);
        const auto pcAn = static_cast<int32_t>(zvxWrtGetArchiveNumber(pc, 0));
        std::vector<unsigned char> pcCur(static_cast<size_t>(pcType->size)), pcPrev(pcCur.size());
        std::vector<unsigned char> cur(static_cast<size_t>(T.rec->size));
        auto* c = cur.data();
        auto member = [&](const char* name) { return c + memberNamed(T.rec, name)->offset; };
        auto* cs = reinterpret_cast<ZvxDynBuffer*>(member("c"));
        auto* q = reinterpret_cast<ZvxDynBuffer*>(member("q"));
        auto* d = reinterpret_cast<ZvxDynBuffer*>(member("d"));
        auto* m = reinterpret_cast<AssocContainer**>(member("m"));
        zvxDynInit(cs, 0, nullptr);
        zvxDynInit(q, 0, nullptr);
        zvxDynInit(d, 0, nullptr);
        testing::internal::CaptureStderr();
        int64_t t = 10;
        for (const Row& r : rows) {
            zvxTimeAdvance(fp, t, 0);
            t += 10;
            std::memcpy(member("a"), &r.a, 4);
            std::memcpy(member("z"), &r.z, 4);
            svstring_assign(reinterpret_cast<SvString*>(member("s")), r.s);
            zvxDynAssign(cs, r.c, static_cast<int32_t>(std::strlen(r.c)));
            setInts(q, r.q);
            setInts(d, r.d);
            setAssoc(m, &T.assoc, r.m);
            ZvxValuePair pair{c, nullptr};
            zvxiLogValue(ch, an, 0, &pair, T.rec);
            std::memcpy(pcCur.data() + memberNamed(pcType, "a")->offset, &r.a, 4);
            std::memcpy(pcCur.data() + memberNamed(pcType, "c")->offset, cs, sizeof *cs);  // borrowed
            ZvxValuePair pcPair{pcCur.data(), pcPrev.data()};
            if (&r == rows) {
                zvxiLogValue(ch, pcAn, 0, &pcPair, pcType);
                pcPrev = pcCur;
            } else {
                zvxiLogEvent(ch, pcAn, 0, &pcPair, pcType, 0, 1);
            }
            void* values[] = {q, d, m};
            for (int i = 0; i < 3; ++i) {
                ZvxDynOp whole{values[i], 0, nullptr, 31};
                if (&r == rows)
                    EXPECT_EQ(zvxLogEnable(logs[i], values[i]), 0);
                else
                    EXPECT_EQ(zvxLogSymbolEvent(logs[i], &whole), 0);
            }
        }
        // The record rule names the members it leaves to their log symbols.
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("Illegal struct element type in log_value_record: 28 (ch="), std::string::npos)
            << err;
        EXPECT_NE(err.find("Illegal struct element type in log_value_record: 23 (ch="), std::string::npos)
            << err;
        for (ZvxLogSymbol* l : logs)
            zvxSymbolDestroy(l);
        zvxWrtFileClose(fp, t);
        zvxDynReleaseValue(T.rec, c);
    }
    zvxInit();
    ZvxFile* f = zvxFileOpen(path.c_str(), "rec");
    ASSERT_NE(f, nullptr) << zvxLastErrorText();
    const char* cursor = "/top/v";
    ZvxObj* sym = zvxLookupDatasetPath(zvxFileGetTopRegion(f), &cursor, nullptr);
    ASSERT_NE(sym, nullptr);
    const type_desc* readType = ObjGetTypeDesc(sym);
    ASSERT_NE(readType, nullptr);
    ASSERT_EQ(readType->kind, TD_RECORD);
    ASSERT_NE(memberNamed(readType, "m"), nullptr);
    cursor = "/top/pc";
    ZvxObj* pcSym = zvxLookupDatasetPath(zvxFileGetTopRegion(f), &cursor, nullptr);
    ASSERT_NE(pcSym, nullptr);
    const type_desc* pcRead = ObjGetTypeDesc(pcSym);
    ASSERT_NE(memberNamed(pcRead, "c"), nullptr);
    for (size_t i = 0; i < std::size(rows); ++i) {
        ZvxPackId* pack = zvxPackCreate();
        ZvxValueId* h = zvxuCreateValueId(pack, sym);
        ASSERT_NE(h, nullptr);
        ASSERT_EQ(zvxAddSignalEventCB(pack, sym, h, ZVX_REQUEST_NONE, nullptr, nullptr), 0);
        ZvxValueId* hpc = zvxuCreateValueId(pack, pcSym);
        ASSERT_NE(hpc, nullptr);
        ASSERT_EQ(zvxAddSignalEventCB(pack, pcSym, hpc, ZVX_REQUEST_NONE, nullptr, nullptr), 0);
        const int64_t t = 10 + 10 * static_cast<int64_t>(i);
        ASSERT_EQ(zvxReadOverRange64(pack, t, 0, t, 0, nullptr, nullptr, nullptr), 0);
        EXPECT_EQ(show(readType, static_cast<const unsigned char*>(h->buffer)), show(rows[i])) << "at " << t;
        // The value text of the C-string member is its text (the length word, not the
        // capacity after it, bounds it).
        const td_member* c = memberNamed(readType, "c");
        const char* text =
            valtostr_default(c->type, static_cast<const unsigned char*>(h->buffer) + c->offset, 0, 0);
        EXPECT_EQ(std::string(text ? text : "(null)"), rows[i].c) << "at " << t;
        const auto* pcValue = static_cast<const unsigned char*>(hpc->buffer);
        int32_t a = 0;
        std::memcpy(&a, pcValue + memberNamed(pcRead, "a")->offset, 4);
        ZvxDynBuffer cText{};
        std::memcpy(&cText, pcValue + memberNamed(pcRead, "c")->offset, sizeof cText);
        EXPECT_EQ(std::to_string(a) + " " + showText(static_cast<const char*>(cText.data), cText.length),
                  std::to_string(rows[i].a) + " " + (*rows[i].c ? rows[i].c : "-"))
            << "at " << t;
        zvxPackDestroy(pack);
        zvxValueDestroy(h);
        zvxValueDestroy(hpc);
    }
    EXPECT_FALSE(f->flags & ZVX_FILE_CORRUPT);
    zvxFileClose(f);
    // The reader's start-up set up the message system: later tests expect it untouched.
    msgSystemReset();
}

}  // namespace

// Path-expression waves derived from a file written through the writer calls: a class
// handle (logged as a 32-bit register, typed as a handle after loading) that is null,
// then holds objects of its class, of an unrelated class and of a derived class; the
// objects' members are ordinary signals of regions that the registry double names.
#include <gtest/gtest.h>
#include <tcl.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "base/dstr.h"
#include "types/type_desc.h"
#include "wavexpr/pathexpr_model.h"
#include "wavexpr/pathexpr_trace.h"
#include "zvx/reader/zvxreader_install.h"
#include "zvx/format/zvx_error.h"
#include "zvx/format/zvx_file.h"
#include "zvx/format/zvx_hooks.h"
#include "zvx/reader/zvx_api.h"
#include "zvx/reader/zvx_dataset.h"
#include "zvx/reader/zvx_load.h"
#include "zvx/reader/zvx_lookup.h"
#include "zvx/reader/zvx_pack.h"
#include "zvx/reader/zvx_path.h"
#include "zvx/reader/zvx_stream.h"
#include "zvx/reader/zvx_sym_seams.h"
#include "zvx/reader/zvx_symbol.h"
#include "zvx/writer/zvx_write.h"

#include "pathexpr_fixture.h"

namespace {

// Object ids: the low 16 bits of the low word name the class.
constexpr uint32_t kObj1 = 0x10007;   // class 7, the handle's declared class
constexpr uint32_t kOther = 0x20009;  // class 9, unrelated
constexpr uint32_t kObj2 = 0x30008;   // class 8, derived from 7
constexpr uint32_t kLost = 0x40007;   // class 7, no recorded object

// Fixture that writes a small file, opens it and then adds by hand the class information that the
// file does not carry: record types, class items and the registry's id tables. Tests create
// expressions on h and compare the derived waves with the history given in SetUp.
class PathexprWave : public ::testing::Test {
protected:
    std::string dir;
    ZvxFile* file = nullptr;
    RegistryDouble registry;
    // The records point to elements of these containers. A deque keeps its elements in place when
    // it grows at the end, so the pointers stay valid while further classes are added; a vector
    // could move them.
    std::deque<type_desc> types;
    std::deque<ZvxClassObj> decls;
    std::deque<std::vector<td_member>> tables;
    std::vector<ZvxObj*> items;
    ZvxObj* h = nullptr;
    // Files written from now on also give both objects register members r (4 bits) and q
    // (8 bits) and an enumeration e, changing every few steps, in the class as well.
    bool withRegisters = false;

    // What is logged at one instant. b1 and n1 belong to obj1 and b2 to obj2. Times must rise from
    // step to step, since the writer is advanced to each in turn.
    struct Step {
        int64_t time;
        uint32_t handle;  // 0xFFFFFFFF: unchanged
        double b1, b2;    // NaN-free markers: negative leaves the value unchanged
        const char* n1;   // net bits or nullptr
    };

    void SetUp() override
    {
        // Global state left by an earlier test is cleared before the loader, the services and the
        // registry double are put in place.
        resetReaderState();
        pathexpr_trace_reset();
        pathexpr_reset_scan_pack();
        zvxSymbolLoaderRegister();
        zvxSymbolRegisterServices();
        zvxreaderInstall();  // as opening a file does
        RegistryDouble::install(&registry);
        char tmpl[] = "/tmp/pathexpr_wave.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        // obj1's real changes at 5 while the handle is still null, so the value to show at 10 is
        // 2.5, not the 1.5 of time 0. Its change to 4.5 at 39 must stay invisible, because the
        // handle then holds an id without an object.
        write({{0, 0, 1.5, 7.5, "1010"},
               {5, 0xFFFFFFFFu, 2.5, -1, nullptr},
               {10, kObj1, -1, -1, nullptr},
               {15, 0xFFFFFFFFu, 3.5, -1, "0110"},
               {20, kOther, -1, -1, nullptr},
               {30, kObj2, -1, 8.5, nullptr},
               {35, 0xFFFFFFFFu, -1, 9.5, nullptr},
               {37, kLost, -1, -1, nullptr},
               {39, 0xFFFFFFFFu, 4.5, -1, nullptr}},
              40);
        file = zvxFileOpen((dir + "/a.zvx").c_str(), "pe");
        ASSERT_NE(file, nullptr) << zvxErrorMessage();
        // Needs the open file: the member types and the registered objects are looked up in it by
        // path.
        setUpClasses();
    }

    void TearDown() override
    {
        // The expressions refer to objects of the file and to types held by the fixture, so they
        // are released before either goes away.
        pathexpr_release_all();
        // The class items belong to the test: freed while their file still exists.
        for (ZvxObj* item : items) {
            ObjClear(item);
            ObjFree(item);
        }
        if (file)
            zvxFileClose(file);
        // The registry is a member of the fixture, so the global pointer to it would dangle once
        // the fixture is destroyed.
        RegistryDouble::current() = nullptr;
        zvxiReaderHooksReset();
        zvxSymbolLoaderReset();
        resetReaderState();
        pathexpr_trace_reset();
        pathexpr_reset_scan_pack();
        // The directory came from mkdtemp and belongs to this test alone, so removing it whole
        // also takes the trace file that one test puts there.
        const std::string cmd = "rm -rf " + dir;
        EXPECT_EQ(std::system(cmd.c_str()), 0);
    }

    // Writes the file anew at the same path: top holds h and the regions obj1, obj2 and other, and
    // the steps are then logged in order. The end time is passed to the close and has to lie at or
    // after the last step. A failed ASSERT leaves just this function, not the calling test.
    void write(const std::vector<Step>& steps, int64_t end)
    {
        ZvxWrtFile* f = zvxWrtFileCreate((dir + "/a.zvx").c_str(), 9, 1);
        ASSERT_NE(f, nullptr);
        ZvxObj* top = zvxWrtCreateRegion(zvxWrtGetRoot(f), 20, "top", "work", "top", nullptr);
        ZvxObj* handle = zvxWrtCreateVerilogSignal(top, "h", zvxWrtTypeReg(f, 31, 0), nullptr);
        ZvxObj* b[2] = {};
        ZvxObj* n1 = nullptr;
        // Stays null unless withRegisters is set, which is why the logging loop below tests the
        // same flag before using it.
        ZvxObj* regs[2][3] = {};
        const char* names[2] = {"obj1", "obj2"};
        const char* letters[] = {"A", "B", "C"};
        for (int i = 0; i < 2; ++i) {
            ZvxObj* r = zvxWrtCreateRegion(top, 20, names[i], "work", "cls", nullptr);
            b[i] = zvxWrtCreateVerilogSignal(r, "b", zvxWrtTypeVerilogReal(f), nullptr);
            ZvxObj* n = zvxWrtCreateVerilogSignal(r, "n", zvxWrtTypeNet(f, 3, 0, 0), nullptr);
            if (i == 0)
                n1 = n;
            if (withRegisters) {
                regs[i][0] = zvxWrtCreateVerilogSignal(r, "r", zvxWrtTypeReg(f, 3, 0), nullptr);
                regs[i][1] = zvxWrtCreateVerilogSignal(r, "q", zvxWrtTypeReg(f, 7, 0), nullptr);
                regs[i][2] = zvxWrtCreateSignal(r, "e", zvxWrtTypeEnum(f, 3, letters), 0, nullptr);
            }
        }
        ZvxObj* other = zvxWrtCreateRegion(top, 20, "other", "work", "cls", nullptr);
        zvxWrtCreateVerilogSignal(other, "b", zvxWrtTypeVerilogReal(f), nullptr);
        for (const Step& s : steps) {
            // A step at time 0 needs no advance, as nothing has moved the writer from its start
            // yet.
            if (s.time)
                zvxTimeAdvance(f, s.time, 0);
            if (s.handle != 0xFFFFFFFFu) {
                const uint32_t w[2] = {s.handle, 0};
                ASSERT_EQ(zvxWrtRegLogValue(handle, 1, w), 0);
            }
            if (s.b1 >= 0) {
                ASSERT_EQ(zvxWrtRealSetValue(b[0], 1, 0, s.b1), 0);
            }
            if (s.b2 >= 0) {
                ASSERT_EQ(zvxWrtRealSetValue(b[1], 1, 0, s.b2), 0);
            }
            // The text has the highest bit first, so bit i is character 3 - i. For "1010", bit 3
            // is the leading 1 and bit 0 the trailing 0. A null text skips the loop.
            for (int i = 0; s.n1 && i < 4; ++i) {
                const char c = s.n1[3 - i];
                ASSERT_EQ(zvxWrtNetSetValue(n1, 1, i, c == '1' ? 0xd9 : 0xd8), 0);
            }
            // The step's index comes from its address within the vector. This works because s is a
            // reference; with a copy the subtraction would be meaningless.
            const auto k = static_cast<uint32_t>(&s - steps.data());
            for (int i = 0; withRegisters && i < 2; ++i) {
                // The three members change on different periods, and the two objects are offset
                // from each other, so changes sometimes coincide and sometimes do not.
                if ((k + static_cast<uint32_t>(i)) % 3 == 0) {
                    // The second word is nonzero in some steps, so that both words of a register
                    // value have to be carried over. At k = 14 obj2 logs 71 & 0xF = 7 with a
                    // second word of 0x2.
                    const uint32_t r[2] = {(k * 5 + static_cast<uint32_t>(i)) & 0xF, k % 7 == 0 ? 0x2u : 0u};
                    ASSERT_EQ(zvxWrtRegLogValue(regs[i][0], 1, r), 0);
                }
                if (k % 4 == static_cast<uint32_t>(i)) {
                    // The mask keeps the value within the 8 bits of q: at k = 9 obj2 logs 334 &
                    // 0xFF = 78.
                    const uint32_t q[2] = {(k * 37 + static_cast<uint32_t>(i)) & 0xFF, 0};
                    ASSERT_EQ(zvxWrtRegLogValue(regs[i][1], 1, q), 0);
                }
                if (k % 2 == static_cast<uint32_t>(i)) {
                    ASSERT_EQ(zvxWrtEnumSetValue(regs[i][2], 1, static_cast<uint8_t>(k % 3)), 0);
                }
            }
        }
        ASSERT_EQ(zvxWrtFileClose(f, end), 0);
    }

    ZvxObj* find(const char* path) { return zvxLookupPath(file, nullptr, path, nullptr); }

    // Builds the record type of a class. The members of the base come first and the class's own
    // follow, so an inherited member keeps its index. high.p leads to the declaration with the
    // type id, and low.p to the base, or null when there is none.
    type_desc* record(int32_t id, const std::vector<td_member>& own, type_desc* base)
    {
        std::vector<td_member> all;
        if (base)
            for (uint32_t i = 0; i < td_member_count(base); ++i)
                all.push_back(base->u.members[i]);
        all.insert(all.end(), own.begin(), own.end());
        tables.push_back(all);
        decls.emplace_back();
        decls.back().cls = ZVX_CLASS_SV_CLASS;
        decls.back().typeId = id;
        types.emplace_back();
        type_desc& rec = types.back();
        rec.kind = TD_RECORD;
        rec.flags = TDF_VALID;
        rec.left.w[0] = static_cast<uint32_t>(tables.back().size());
        // Taken from the stored table and not from the local copy, which is gone when the function
        // returns.
        rec.u.members = tables.back().data();
        rec.high.p = &decls.back();
        rec.low.p = base;
        return &rec;
    }

    // Creates the class item that stands for a type id and enters it in the registry. The pointer
    // is also kept in items, because the test has to free it.
    void item(int32_t id, type_desc* rec)
    {
        ZvxObj* it = ObjCreateSignal(file, 0, "item", 0, nullptr, nullptr, rec, nullptr, 0, 0);
        ASSERT_NE(it, nullptr);
        items.push_back(it);
        registry.classItems[id] = it;
    }

    // Describes classes 7, 8 and 9 to the registry and retypes h. It borrows the member types from
    // the signals of obj1, so it must run again whenever the file is reopened.
    void setUpClasses()
    {
        ZvxObj* b = find("/top/obj1/b");
        ZvxObj* n = find("/top/obj1/n");
        ASSERT_NE(b, nullptr);
        ASSERT_NE(n, nullptr);
        std::vector<td_member> members{{"b", 0, ObjGetTypeDesc(b), 0, 0}, {"n", 0, ObjGetTypeDesc(n), 0, 0}};
        // Without withRegisters the file lacks these signals; m then stays null and the class gets
        // just b and n.
        for (const char* name : {"r", "q", "e"}) {
            ZvxObj* m = withRegisters ? find(("/top/obj1/" + std::string(name)).c_str()) : nullptr;
            if (withRegisters) {
                ASSERT_NE(m, nullptr) << name;
            }
            if (m)
                members.push_back({name, 0, ObjGetTypeDesc(m), 0, 0});
        }
        type_desc* c7 = record(7, members, nullptr);
        // Class 8 adds no members of its own and takes over those of class 7. Class 9 also has a
        // member named b but no base, so a matching name alone must not make it related.
        type_desc* c8 = record(8, {}, c7);
        type_desc* c9 = record(9, {{"b", 0, ObjGetTypeDesc(b), 0, 0}}, nullptr);
        item(7, c7);
        item(8, c8);
        item(9, c9);
        // kLost is left out of classObjects but does get a record below: its class is known, while
        // there is no object to read members from.
        registry.classObjects[kObj1] = find("/top/obj1");
        registry.classObjects[kObj2] = find("/top/obj2");
        registry.classObjects[kOther] = find("/top/other");
        registry.records[kObj1] = c7;
        registry.records[kObj2] = c8;
        registry.records[kOther] = c9;
        registry.records[kLost] = c7;
        h = find("/top/h");
        ASSERT_NE(h, nullptr);
        // A freshly loaded h is a plain register again, so this reference type to class 7 is put
        // on it after each opening.
        types.emplace_back();
        type_desc& ref = types.back();
        ref.kind = TD_REF;
        ref.flags = TDF_VALID;
        ref.size = 8;
        ref.u.rec_td = c7;
        ObjGetValueDesc(h)->td = &ref;
        h->kind = 62;
    }

    static std::string wave(ZvxObj* element)
    {
        dstr d;
        dstrInit(&d);
        pathexpr_dump_wave(element, &d);
        std::string out = dstrValue(&d) ? dstrValue(&d) : "";
        dstrFree(&d);
        return out;
    }
};

// The events of an element's wave as "time:value-text:flags" items.
std::vector<std::string> events(ZvxObj* element)
{
    std::vector<std::string> out;
    // An element without a wave of its own, such as a vector net, gives an empty list.
    ZvxWave* w = pathexpr_wave(element);
    if (!w)
        return out;
    // The elements under one head share a stream, so events with another wave's number are
    // skipped.
    for (const ZvxStreamEvent* e = w->stream->events; e; e = e->next) {
        if (e->wave != w->number)
            continue;
        dstr d;
        dstrInit(&d);
        print_wave_one_event(e, w->type, &d);
        std::string line = dstrValue(&d);
        dstrFree(&d);
        // "  [t+d] VALUE   [FLAGS]\n" -> "t VALUE FLAGS" (flags in hex)
        std::string value = line.substr(line.find(']') + 2, 16);
        // The value field is padded to a fixed width. An event without data becomes empty here,
        // which gives the two blanks in items such as "39  0x4".
        while (!value.empty() && value.back() == ' ')
            value.pop_back();
        char buf[64];
        // The mask keeps bits 1 to 4 of the flags; the other bits are left out of the comparison
        // here, while exactEvents() prints them in full.
        std::snprintf(buf, sizeof buf, "%lld %s 0x%x", static_cast<long long>(e->time), value.c_str(),
                      e->flags & 0x1e);
        out.push_back(buf);
    }
    return out;
}

using Events = std::vector<std::string>;

TEST_F(PathexprWave, HandleNullThenObjectsOfTheClassOfAnotherAndOfADerivedClass)
{
    ZvxObj* b = pathexpr_create(h, ".b");
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(pathexpr_refresh_waveform(b), 1);
    ZvxObj* head = pathexpr_head_of(b);
    // The head repeats the handle's own history, unrelated and unresolved ids included. Finding
    // out which of them lead to values is left to the member waves.
    EXPECT_EQ(events(head), (Events{"0 NULL 0x2", "10 0x10007 0x2", "20 0x20009 0x2", "30 0x30008 0x2",
                                    "37 0x40007 0x2", "39  0x4"}));
    // Null until 10: a DNE start (flags 0x12) whose hold the first value replaces; the
    // unrelated class from 20 to 30 is DNE again; the derived class's object fills the
    // declared class's set from 30; the id without an object writes nothing after 37.
    EXPECT_EQ(events(b), (Events{"0 DNE 0x12", "10 2.5 0x0", "15 3.5 0x2", "20 DNE 0x10", "30 8.5 0x0",
                                 "35 9.5 0x2", "37  0x4"}));
    // The derived and the unrelated class ids joined the declared one.
    EXPECT_EQ(pathexpr_data(head)->typeIds, (std::vector<int32_t>{7, 9, 8}));
    // The set counts as filled up to 39, the time of the last step, although the last event of b
    // is already at 37. The fill mark follows the scanned range, not the last value found.
    PathexprChildSet* set = pathexpr_find_childset(head, 7);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->updatedTime, 39);
}

TEST_F(PathexprWave, AWideNetCarriesItsValuesInItsBits)
{
    ZvxObj* n = pathexpr_create(h, ".n");
    ASSERT_NE(n, nullptr);
    ASSERT_EQ(pathexpr_refresh_waveform(n), 1);
    // The vector has no wave itself; its values are found only in the waves of its bits.
    EXPECT_EQ(pathexpr_wave(n), nullptr);
    std::vector<Events> bits;
    for (ZvxObj* bit = ObjFirstChild(n); bit; bit = bit->next)
        bits.push_back(events(bit));
    ASSERT_EQ(bits.size(), 4u);
    // n[3] of 1010 then 0110; obj2's net was never logged: no data after 30.
    EXPECT_EQ(bits[0],
              (Events{"0 DNE 0x12", "10 \"0xd9\" 0x0", "15 \"0xd8\" 0x2", "20 DNE 0x10", "30  0x4"}));
    // The lowest bit is 0 in both 1010 and 0110, so the change of the net at 15 adds no event to
    // it.
    EXPECT_EQ(bits[3], (Events{"0 DNE 0x12", "10 \"0xd8\" 0x0", "20 DNE 0x10", "30  0x4"}));
}

TEST_F(PathexprWave, ReadingTwiceScansOnce)
{
    ZvxObj* b = pathexpr_create(h, ".b");
    ZvxObj* n = pathexpr_create(h, ".n");
    ASSERT_NE(b, nullptr);
    ASSERT_NE(n, nullptr);
    ASSERT_EQ(pathexpr_refresh_waveform(b), 1);
    // Taken after the first refresh, so that the refreshes below can be held to adding no scan at
    // all.
    const int64_t scans = pathexpr_scan_count();
    EXPECT_GT(scans, 0);
    // Events are counted as well as scans, because a repeated fill could append duplicates to the
    // stream even if the scan count stayed the same.
    const size_t streamEvents = [&] {
        size_t k = 0;
        for (const ZvxStreamEvent* e = pathexpr_stream_of(b)->events; e; e = e->next)
            ++k;
        return k;
    }();
    EXPECT_EQ(pathexpr_refresh_waveform(b), 1);
    EXPECT_EQ(pathexpr_refresh_waveform(n), 1);  // the same set: filled already
    EXPECT_EQ(pathexpr_refresh_waveform(pathexpr_head_of(b)), 1);
    EXPECT_EQ(pathexpr_scan_count(), scans);
    size_t after = 0;
    for (const ZvxStreamEvent* e = pathexpr_stream_of(b)->events; e; e = e->next)
        ++after;
    EXPECT_EQ(after, streamEvents);
    EXPECT_EQ(pathexpr_refresh_waveform(nullptr), 0);
}

TEST_F(PathexprWave, ReadThroughThePackOfAReader)
{
    ZvxObj* b = pathexpr_create(h, ".b");
    ASSERT_NE(b, nullptr);
    // Registering the element's wave derives it first (the reader's expression table).
    ZvxPackId* pack = zvxPackCreate();
    ASSERT_NE(pack, nullptr);
    ZvxValueId* vid = zvxValueTypedCreate(ObjGetTypeDesc(b));
    ASSERT_NE(vid, nullptr);
    // Static because the callback is a lambda without captures, as needed for a plain function
    // pointer. It is cleared since it would outlive a repeated run of the test.
    static std::vector<std::string> seen;
    seen.clear();
    struct Ctx {
        ZvxValueId* vid;
    } ctx{vid};
    ASSERT_EQ(zvxAppendWaveEventCB(
                  pack, b, vid, ZVX_REQUEST_IMMEDIATE,
                  [](void* data, int reason) {
                      auto* c = static_cast<Ctx*>(data);
                      double v = 0;
                      // The buffer holds the raw bytes of a double, so it is copied out rather
                      // than cast. The number is printed just for reasons 1 and 3.
                      std::memcpy(&v, c->vid->buffer, sizeof v);
                      char buf[64];
                      if (reason == 1 || reason == 3)
                          std::snprintf(buf, sizeof buf, "%d:%g", reason, v);
                      else
                          std::snprintf(buf, sizeof buf, "%d", reason);
                      seen.push_back(buf);
                      return 0;
                  },
                  &ctx),
              0)
        << zvxErrorMessage();
    EXPECT_GT(pathexpr_scan_count(), 0);
    // Reason 3 brings the first value after a gap (2.5 at 10, 8.5 at 30) and reason 1 a later
    // change (3.5 at 15, 9.5 at 35).
    EXPECT_EQ(zvxReadOverRange64(pack, 0, 0, 39, 0, nullptr, nullptr, nullptr), 0);
    // Does-not-exist (10) until 10 and from 20 to 30, the members' values between.
    EXPECT_EQ(seen, (std::vector<std::string>{"10", "3:2.5", "1:3.5", "10", "3:8.5", "1:9.5", "2"}));
    zvxValueDestroy(vid);
    zvxPackDestroy(pack);
}

TEST_F(PathexprWave, InspectionCommand)
{
    // The command is given paths without a file, so the dataset they are resolved in has to be set
    // first.
    zvxSetActiveDataset(file);
    Tcl_Interp* interp = Tcl_CreateInterp();
    Tcl_CreateCommand(interp, "pathexpr", pathexpr_cmd, nullptr, nullptr);
    // Joins the result code and the text. A path that is not found is still an ordinary answer
    // with code 0; the unknown option at the end gives code 1.
    auto run = [&](const char* script) {
        const int rc = Tcl_Eval(interp, script);
        return std::to_string(rc) + "|" + Tcl_GetStringResult(interp);
    };
    EXPECT_EQ(run("pathexpr wave /top/h"), "0|Reference found, but path expression does not exist: /top/h\n");
    ZvxObj* b = pathexpr_create(h, ".b");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(run("pathexpr wave /top/h.zz"), "0|Path expression not found: /top/h.zz\n");
    EXPECT_EQ(run("pathexpr analyze /top/h.b"), "0|OBJ: /top/h\nOBJ: /top/h.b\n");
    EXPECT_EQ(run("pathexpr analyze /top/h.zz"), "0|OBJ: /top/h\nPath expression not found: /top/h.zz\n");
    // Asked before any refresh, so the set's mark is still 0+0. The net shows wave 0, as its bits
    // have the waves.
    EXPECT_EQ(run("pathexpr children /top/h"),
              "0|Childsets for path expr ref: /top/h\n"
              "  Childset type [type_id=0x7, updated=0+0]\n"
              "    b           [kind=TD_REAL, wave=2   ]\n"
              "    n           [kind=TD_NET, wave=0   ]\n"
              "\n");
    ASSERT_EQ(pathexpr_refresh_waveform(b), 1);
    // The six waves are the head, b and the four bits of n. The event count is taken from the
    // stream itself instead of being fixed here.
    EXPECT_EQ(run("pathexpr stream /top/h.b"),
              "0|Stream manager ......: /top/h\nStream wave count ...: 6\nStream event count ..: " +
                  std::to_string([&] {
                      int k = 0;
                      for (const ZvxStreamEvent* e = pathexpr_stream_of(b)->events; e; e = e->next)
                          ++k;
                      return k;
                  }()) +
                  "\n");
    const std::string wave = run("pathexpr wave /top/h.b");
    // Both sides are cut to 60 characters, so this checks the two heading lines and the start of
    // the first event. That event is then searched for in full, with its padding and flag names.
    EXPECT_EQ(wave.substr(0, 60),
              std::string("0|Waveform for: /top/h.b\nScalar, type=TD_REAL, wave=2/6\n  [0+0]").substr(0, 60));
    EXPECT_NE(wave.find("  [0+0] DNE              [STARTLOG, DNE]\n"), std::string::npos);
    EXPECT_EQ(run("pathexpr bogus /top/h.b"),
              "1|Unknown option: bogus\n"
              "Usage: pathexpr analyze   ?objpath?\n"
              "Usage: pathexpr stream    ?objpath?\n"
              "Usage: pathexpr wave      ?objpath?\n"
              "Usage: pathexpr children  ?objpath?");
    Tcl_DeleteInterp(interp);
}

TEST_F(PathexprWave, TraceLines)
{
    const std::string trace = dir + "/trace.out";
    // The variables are set before the reset, so that the trace starts over with them in effect.
    setenv("QZT_PATHEXPR_TRACE", "1", 1);
    setenv("QZT_PATHEXPR_TRACE_FILE", trace.c_str(), 1);
    pathexpr_trace_reset();
    testing::internal::CaptureStdout();
    ZvxObj* b = pathexpr_create(h, ".b");
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(pathexpr_refresh_waveform(b), 1);
    // A reference type with a sub flag and no class behind it, on which no expression can be
    // created; the attempt must return null and leave the error line in the trace. It is put on
    // the signal after the waves are derived, so it cannot disturb the earlier lines.
    types.emplace_back();
    type_desc& cg = types.back();
    cg.kind = TD_REF;
    cg.sub_flags = 0x1;
    ObjGetValueDesc(find("/top/obj1/b"))->td = &cg;
    EXPECT_EQ(pathexpr_create(find("/top/obj1/b"), ".x"), nullptr);
    testing::internal::GetCapturedStdout();
    // The trace is reset before its file is read back, and the variables are removed so that they
    // do not leak into later tests.
    pathexpr_trace_reset();
    unsetenv("QZT_PATHEXPR_TRACE");
    unsetenv("QZT_PATHEXPR_TRACE_FILE");
    FILE* f = std::fopen(trace.c_str(), "r");
    ASSERT_NE(f, nullptr);
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        text.append(buf, n);
    std::fclose(f);
    // Each text is searched for on its own, so their order is not checked. Some stop just before a
    // part that varies from run to run, such as the file name or a type's address.
    const char* lines[] = {
        "# Path Expr Trace File: ",
        "\n# Path Expr State ....: ENABLED\n#\n",
        "    pathexpr_make_expression_head( ref=/top/h, name=h, td=",
        "        Creating pathexpr head: /top/h\n",
        "    pathexpr_make_expression_head() - returning /top/h\n",
        "      tok=b  pk=\"\"\n",
        "    building scalar     [kind=15 wave2   ] : b\n",
        "    building vector net : n\n",
        "Childsets for path expr ref: /top/h\n  Childset type [type_id=0x7, updated=0+0]\n",
        "pathexpr_update_waveform( obj=/top/h.b ) : requires update...\n",
        "pathexpr_update_expression_head( obj=/top/h )\n",
        "    Calculated start/end: 0+0, 39+0\n",
        "      [10+0] : [STARTLOG] wave1    : h            : 0x10007 (TD_REF,class=C)\n",
        "  pathexpr_update_childset (ref=/top/h type_id=0x7)\n",
        "    pathexpr_update_childset_range ( [0+0]->[10+0] ) with values from DOID: 0x0\n",
        "      * DOID is 0 or childset unrelated to reference - record 'DNE'\n",
        "    pathexpr_update_childset_range ( [37+0]->[39+0] ) with values from DOID: 0x40007\n",
        "      * DOID but no recorded class item - record 'No Data' \n",
        "  pathexpr_update_childset (type_id=0x7) to [39+0] : complete.\n",
        "pathexpr_update_waveform( obj=/top/h.b ) : complete.\n\n",
        "Error in pathexpr_create_expression(): TD kind is 24\n",
    };
    for (const char* line : lines)
        EXPECT_NE(text.find(line), std::string::npos) << line;
}

// ---- One scan against interval-by-interval derivation --------------------------------------------

// Every event of a wave, exactly: time, delta, flags and the value's bytes.
std::string exactEvents(ZvxObj* element)
{
    ZvxWave* w = pathexpr_wave(element);
    // A dash marks an element without a wave, which sets it apart from a wave without events.
    if (!w)
        return "-";
    std::string out;
    for (const ZvxStreamEvent* e = w->stream->events; e; e = e->next) {
        if (e->wave != w->number)
            continue;
        char buf[96];
        std::snprintf(buf, sizeof buf, "%lld+%d/%x:", static_cast<long long>(e->time), e->delta, e->flags);
        out += buf;
        // An owned value lies behind a pointer, so its bytes are printed: the address would differ
        // between two derivations of the same value. Other values are held in the event itself.
        if (e->flags & ZVX_EV_OWNED) {
            const auto* p = static_cast<const unsigned char*>(e->value.p);
            for (int32_t k = 0; k < e->length; ++k) {
                std::snprintf(buf, sizeof buf, "%02x", p[k]);
                out += buf;
            }
        } else {
            std::snprintf(buf, sizeof buf, "%llx", static_cast<unsigned long long>(e->value.i));
            out += buf;
        }
        out += ' ';
    }
    return out;
}

// Derives the waves of one file twice, first interval by interval as the reference and then with a
// single scan, and expects identical text for both.
class PathexprOnePass : public PathexprWave {
protected:
    // Builds the handle's declared and derived sets, derives them, and lists every wave
    // below the head (with each set's fill mark and the type ids seen).
    // With splitAt, the sets are first filled up to that time only, then caught up, as
    // for a file still being written.
    std::vector<std::string> derive(bool onePass, int64_t splitAt = 0)
    {
        // The mode is a global switch, so it has to be chosen before the expression is created and
        // refreshed.
        pathexpr_set_one_pass(onePass ? 1 : 0);
        ZvxObj* b = pathexpr_create(h, ".b");
        EXPECT_NE(b, nullptr);
        if (!b)
            return {};
        ZvxObj* head = pathexpr_head_of(b);
        // The declared class's set comes with the expression, while the one for class 8 is
        // requested here, so that both are present before the fill.
        pathexpr_childset_children(head, 8, 1);
        // A register member with its bits expanded before the derivation: its values also
        // go to the bits.
        for (PathexprChildSet* set = pathexpr_data(head)->childSets; set; set = set->next)
            for (ZvxObj* c = set->children; c; c = c->next)
                if (std::strcmp(c->name, "r") == 0)
                    pathexpr_packed_children_of(c);
        // The head is refreshed first, since its values tell which object each interval refers to.
        // The sets are then filled up to splitAt, and the refresh of b has to continue from that
        // mark without losing or repeating events.
        if (splitAt > 0) {
            EXPECT_EQ(pathexpr_refresh_waveform(head), 1);
            for (PathexprChildSet* set = pathexpr_data(head)->childSets; set; set = set->next)
                pathexpr_update_childset(set, splitAt, 0);
        }
        EXPECT_EQ(pathexpr_refresh_waveform(b), 1);
        std::vector<std::string> out{"head " + exactEvents(head)};
        std::string ids = "ids";
        // The ids are listed in the order they were recorded, so a scan that meets the classes in
        // another order also shows up as a difference.
        for (int32_t id : pathexpr_data(head)->typeIds)
            ids += " " + std::to_string(id);
        out.push_back(ids);
        for (PathexprChildSet* set = pathexpr_data(head)->childSets; set; set = set->next) {
            out.push_back("set " + std::to_string(set->typeId) + " updated " +
                          std::to_string(set->updatedTime));
            for (ZvxObj* c = set->children; c; c = c->next) {
                // The children are listed below each member, so the bits of the net and the
                // expanded bits of r are compared too.
                out.push_back(std::string(c->name) + " " + exactEvents(c));
                for (ZvxObj* k = ObjFirstChildRaw(c); k; k = k->next)
                    out.push_back(std::string(c->name) + k->name + " " + exactEvents(k));
            }
        }
        pathexpr_set_one_pass(1);
        return out;
    }

    // The waves of both derivations of the file now open.
    void compare(const char* what, int64_t splitAt = 0)
    {
        const std::vector<std::string> reference = derive(false, splitAt);
        // Without this release the second derivation would find the sets already filled and merely
        // repeat the reference.
        pathexpr_release_all();
        // The scan limit below covers the second derivation: one scan for the head and one for
        // each of two sets make 3. With a split each set is filled twice, hence 1 + 2 * 2 = 5.
        pathexpr_reset_scan_pack();
        const int64_t passes = pathexpr_one_pass_count();
        const std::vector<std::string> onePass = derive(true, splitAt);
        // Shows that the single scan really ran; if it fell back to the other way, equal lists
        // would prove nothing.
        EXPECT_GT(pathexpr_one_pass_count(), passes) << what;
        EXPECT_EQ(onePass, reference) << what;
        // One scan for the head and one per fill of each set, however many intervals.
        EXPECT_LE(pathexpr_scan_count(), splitAt > 0 ? 5 : 3) << what;
        pathexpr_release_all();
    }

    // Replaces the open file by one with another history. It releases in the same order as
    // TearDown: expressions, class items, file.
    void reopen(const std::vector<Step>& steps, int64_t end)
    {
        pathexpr_release_all();
        for (ZvxObj* it : items) {
            ObjClear(it);
            ObjFree(it);
        }
        // The freed items must leave the list, or TearDown would free them a second time.
        items.clear();
        zvxFileClose(file);
        // If the new file cannot be opened, TearDown then finds null and does not close the old
        // one again.
        file = nullptr;
        write(steps, end);
        file = zvxFileOpen((dir + "/a.zvx").c_str(), "pe");
        ASSERT_NE(file, nullptr) << zvxErrorMessage();
        setUpClasses();
    }
};

TEST_F(PathexprOnePass, SameWavesAsIntervalByInterval)
{
    compare("fixed file");
    // The splits fall on a change of the handle (10 and 30), between two member changes (12) and
    // after the id without an object (38).
    for (int64_t at : {10, 12, 30, 38})
        compare(("caught up from " + std::to_string(at)).c_str(), at);
}

// A handle moving between objects of its class, a derived class, an unrelated class, an
// id without an object and null, often at the instants its members change; obj2's real
// member is first logged late, its net never; steps of one unit between some changes.
TEST_F(PathexprOnePass, SameWavesOnRandomHistories)
{
    // The marker for an unchanged handle appears twice, so the handle rests in about two steps of
    // seven and members can change several times under one object.
    const uint32_t ids[] = {0, kObj1, kObj2, kOther, kLost, 0xFFFFFFFFu, 0xFFFFFFFFu};
    for (unsigned seed : {0u, 1u, 2u, 3u, 4u}) {
        // A small generator with fixed seeds gives the same histories on each run. The unsigned
        // arithmetic wraps by definition, and the shift drops the low bits, which repeat after
        // short periods in this kind of generator.
        uint32_t state = seed * 2654435761u;
        auto next = [&](uint32_t n) {
            state = state * 1664525u + 1013904223u;
            return (state >> 8) % n;
        };
        std::vector<Step> steps;
        int64_t t = 0;
        const char* nets[] = {"1010", "0110", "1111", "0000"};
        bool b2Logged = false;
        for (int k = 0; k < 120; ++k) {
            Step s{t, ids[next(7)], -1, -1, nullptr};
            if (k == 0)
                s.handle = ids[seed];  // each kind of start
            if (k == 0 || next(3) == 0)
                s.b1 = static_cast<double>(next(5));  // repeats too
            // Before step 31 obj2's real has no value at all, so a handle that points to it early
            // meets an object without data. The first value then comes with a chance of one in
            // twenty per step, later ones with one in two.
            if (k > 30 && (b2Logged || next(10) == 0) && next(2) == 0) {
                s.b2 = 10.0 + next(5);
                b2Logged = true;
            }
            if (k == 0 || next(4) == 0)
                s.n1 = nets[next(4)];
            steps.push_back(s);
            // Adds 1 to 3 units, so times rise strictly, and after the loop t lies past the last
            // step and can serve as the end time.
            t += 1 + next(3);
        }
        reopen(steps, t);
        compare(("seed " + std::to_string(seed)).c_str());
        compare(("caught up, seed " + std::to_string(seed)).c_str(), t / 2);
    }
}

// Register members (one with its bits expanded) and an enumeration, beside the real and
// the net: each kind of member value the single scan appends.
TEST_F(PathexprOnePass, SameWavesWithRegisterAndEnumerationMembers)
{
    // Set before reopen(), because both the writing and the class setup read it; the file from
    // SetUp has no such members.
    withRegisters = true;
    const uint32_t ids[] = {kObj1, kObj2, 0, kOther, kObj1, kLost, kObj2, 0xFFFFFFFFu};
    std::vector<Step> steps;
    int64_t t = 0;
    for (int k = 0; k < 60; ++k) {
        // Since 3 and 8 share no factor, stepping by 3 reaches all the ids, and k / 7 shifts the
        // pattern now and then. At k = 7 the index is (21 + 1) % 8 = 6, which is kObj2.
        Step s{t, ids[(k * 3 + k / 7) % 8], k % 5 == 0 ? static_cast<double>(k % 4) : -1,
               k % 6 == 3 ? 20.0 + k : -1, k % 4 == 0 ? (k % 8 ? "1100" : "0101") : nullptr};
        steps.push_back(s);
        t += 1 + k % 3;
    }
    reopen(steps, t);
    ZvxObj* r = find("/top/obj1/r");
    ASSERT_NE(r, nullptr);
    // Makes sure that r is read back as a register, since otherwise the comparison would not cover
    // that kind of member.
    EXPECT_EQ(pathexpr_effective_kind(ObjGetTypeDesc(r)), TD_REG);
    compare("registers");
    compare("registers, caught up", t / 3);
}

}  // namespace

// Optimized-design reader modes and the queries on an open design: simulator and fallback
// opens, group records, numbered entries, the release hook, the partial-design proxy
// lookup, currency checks, unit lists and top levels, the SystemC library digest.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include "base/file_status.h"
#include "base/pool.h"
#include "libstore/lib_map.h"
#include "libstore/libinfo.h"
#include "libstore/libinfo_registry.h"
#include "libstore/libinfo_units.h"
#include "msg/msg_dispatch.h"
#include "optdesign_fixture.h"
#include "utility/optdesign.h"

namespace fs = std::filesystem;
using namespace optdesign_test;

namespace {

using Records = std::vector<std::string>;

// A minimal good file: one mapping, one object, the given 'D' records and extra records.
Records minimal(const std::vector<std::string>& deps, const Records& after = {}, int g = 0, int y = 0,
                int p = 0)
{
    // The D count comes from deps itself, but g, y and p are the caller's word for what after
    // holds and must agree with it. The object's name is "a.o", three characters, written with its
    // length by hand.
    Records r{header(1, 1, static_cast<int>(deps.size()), 0, 0, 0, 0, g, 0, y, p),
              "L " + counted("work") + " " + counted("/lib/work"), "X 3 a.o 0 0 1"};
    r.insert(r.end(), deps.begin(), deps.end());
    r.insert(r.end(), after.begin(), after.end());
    return r;
}

std::string dRecord(const std::string& lib, const std::string& primary, const std::string& secondary,
                    const std::string& version, const std::string& further, int index, int current)
{
    // For an architecture, further carries the version of its entity. Library "/l", primary "e",
    // secondary "a1", version "a1v", further "ev1", index 0 and current 1 give "D 2 /l 1 e 2 a1 3
    // a1v 3 ev1 0 0 1".
    return "D " + counted(lib) + " " + counted(primary) + " " + counted(secondary) + " " + counted(version) +
           " " + counted(further) + " " + std::to_string(index) + " 0 " + std::to_string(current);
}

class OptDesignQueries : public OptDesignRead {
protected:
    // The design opened quietly; the text of standard error returned.
    std::string openQuiet(LibUnit* u, int* result) { return open(u, 1, result); }
    LibUnit* good(const std::string& name, const Records& recs, const char* options = nullptr)
    {
        // LIB_VERSION is set to the digest of these same records, so an open with the check on
        // accepts the file. The digest covers the record texts and not the encoded bytes, so the
        // codec's second argument does not affect it.
        return design(name, optdesignEncodeDepsFile(recs, 3), optdesignRecordsDigest(recs), options);
    }
    std::string lib() const { return dir_.string(); }
    // A design whose LIB_VERSION is the records' digest, with no file written.
    LibUnit* withoutFile(const std::string& name, const Records& recs)
    {
        // For tests that put the file somewhere other than the unit's own directory; the matching
        // LIB_VERSION lets a checked open accept that file once it is found.
        LibUnit* u = libinfoCreateUnit(name.c_str(), 'T');
        libinfoRegisterUnit(lib_, u);
        libinfoUnitPrependString(u, LIB_VERSION, optdesignRecordsDigest(recs).c_str());
        return u;
    }
};

TEST_F(OptDesignQueries, SimulatorModeReadsItsOwnFile)
{
    Records recs = goodRecords();
    LibUnit* u = withoutFile("sim", recs);
    fs::path simDir = dir_ / "simdir";
    fs::create_directories(simDir);
    // The mode holds for the process and not for one handle, so it stays on for both opens below
    // until it is set back to null.
    optdesignSetSimulatorMode(simDir.c_str());
    // The file must exist in the simulator's directory.
    int result = -1;
    std::string err = open(u, 1, &result);
    EXPECT_EQ(result, 0);
    EXPECT_NE(err.find("\"" + (simDir / "_ostreldeps").string() + "\" - file open failed."),
              std::string::npos)
        << err;
    // The same records under another codec argument still match the unit's LIB_VERSION, so this
    // open passes the check.
    std::ofstream(simDir / "_ostreldeps", std::ios::binary) << optdesignEncodeDepsFile(recs, 4);
    err = open(u, 1, &result);
    ASSERT_EQ(result, 1) << err;
    // Objects are the simulator's, in its directory, and their numbers are not registered.
    EXPECT_EQ(optdesignObjectFilePath(handle_, "top.v(typ)"), (simDir / "ostrelh00000").string());
    EXPECT_EQ(optdesignObjectByNumber(handle_, 17), nullptr);
    // With the mode off, the same handle is opened on a design that has its own "_deps", to show
    // that the object names and the number lookup change back.
    optdesignSetSimulatorMode(nullptr);
    LibUnit* v = good("nosim", recs);
    ASSERT_EQ(optdesignOpenChecked(handle_, v), 1);
    // The name ends in the recorded number 17 as base-32 digits, lowest first and filled to six
    // places: h, then five zeros.
    EXPECT_EQ(optdesignObjectFilePath(handle_, "top.v(typ)"), unitDir(v) + "/sintowh00000");
    EXPECT_STREQ(optdesignObjectByNumber(handle_, 17), "top.v(typ)");
}

TEST_F(OptDesignQueries, FallbackOpenUsesTheLibraryOfTheWorkingDirectory)
{
    Records recs = goodRecords();
    LibUnit* u = withoutFile("moved", recs);
    // The library's copy lives below another directory under the same last component.
    fs::path elsewhere = dir_ / "elsewhere";
    // Built from the last component of the library's path and the last component of the unit's
    // directory, under a new parent. That is the relative path the fallback has to find from the
    // working directory.
    fs::path copy = elsewhere / dir_.filename() / fs::path(unitDir(u)).filename();
    fs::create_directories(copy);
    std::ofstream(copy / "_deps", std::ios::binary) << optdesignEncodeDepsFile(recs, 8);
    // The working directory belongs to the whole process. The checks before it is put back are
    // EXPECTs, which do not leave the test, so the restoring line is reached after a failed check
    // too.
    fs::path before = fs::current_path();
    fs::current_path(elsewhere);
    int result = -1;
    std::string err = open(u, 1, &result);
    EXPECT_EQ(result, 0) << "no fallback without the mode";
    EXPECT_NE(err.find(unitDir(u) + "/_deps\" - file open failed."), std::string::npos) << err;
    // The test does not switch this off itself; the fixture's tear-down resets the modes.
    optdesignSetFallbackOpen(1);
    err = open(u, 1, &result);
    EXPECT_EQ(result, 1) << err;
    EXPECT_EQ(optdesignDependencyCount(handle_), 2);
    fs::current_path(before);
}

// What one call of the group hook received, copied into strings so that it can be compared after
// the open has returned.
struct GroupCall {
    std::string finalText;
    std::vector<std::string> texts;
    int upper, is8192;
    long first;
};
// The hook is a plain function with no argument for a caller's own data, so it has to collect its
// calls in a global. Tests clear it before use.
std::vector<GroupCall> g_calls;

void recordGroup(const char* finalText, const char* const* texts, int count, int upper, int is8192,
                 long first)
{
    GroupCall c{finalText, {}, upper, is8192, first};
    for (int i = 0; i < count; ++i)
        c.texts.push_back(texts[i]);
    g_calls.push_back(c);
}

TEST_F(OptDesignQueries, GroupRecordsReachTheHook)
{
    // The header's G count of 2 takes in both the 'G' and the 'g' record.
    Records recs = minimal(
        {},
        {"G 8192 2 " + counted("t0") + " " + counted("t1") + " " + counted("last one") + " " + counted("fin"),
         "g 5 0 " + counted("only") + " 0"},
        2);
    LibUnit* u = good("groups", recs);
    g_calls.clear();
    ASSERT_EQ(optdesignOpenWithGroupHook(handle_, u, recordGroup), 1);
    ASSERT_EQ(g_calls.size(), 2u);
    // The n texts are stored from position n-1 down, the next one at n.
    EXPECT_EQ(g_calls[0].texts, (std::vector<std::string>{"t1", "t0", "last one"}));
    // The counted text after the stored ones arrives separately as the final text.
    EXPECT_EQ(g_calls[0].finalText, "fin");
    // This tells an upper-case 'G' record from a lower-case 'g' one, and the next flag is set when
    // the record's first number is 8192, which is also passed on as it stands.
    EXPECT_EQ(g_calls[0].upper, 1);
    EXPECT_EQ(g_calls[0].is8192, 1);
    EXPECT_EQ(g_calls[0].first, 8192);
    // With a count of 0 there is still the one text that follows the counted ones, and it lands at
    // position 0.
    EXPECT_EQ(g_calls[1].texts, (std::vector<std::string>{"only"}));
    // A final text of length 0 reaches the hook as an empty string, not as null; recordGroup
    // builds a std::string from it and could not take null.
    EXPECT_EQ(g_calls[1].finalText, "");
    EXPECT_EQ(g_calls[1].upper, 0);
    EXPECT_EQ(g_calls[1].is8192, 0);
    // The hook belongs to that open only.
    g_calls.clear();
    ASSERT_EQ(optdesignOpenChecked(handle_, u), 1);
    EXPECT_TRUE(g_calls.empty());
    // A text count the record cannot hold is damage.
    Records bad = minimal({}, {"G 1 2000000000 " + counted("t0") + " 0"}, 1);
    // good() gives this design a matching digest, so the refusal comes from the record's
    // impossible count and not from the version check.
    int result = -1;
    std::string err = open(good("badgroup", bad), 1, &result);
    EXPECT_EQ(result, 0);
    EXPECT_NE(err.find("file is corrupted"), std::string::npos) << err;
}

// Filled by a hook that is a plain function pointer, hence a global; each entry is the pair of
// saved values passed in one call.
std::vector<std::pair<void*, void*>> g_released;
void recordRelease(void* a, void* b) { g_released.emplace_back(a, b); }

TEST_F(OptDesignQueries, NumberedEntriesReleaseHookAndSlots)
{
    LibUnit* u = good("numbered", goodRecords());
    // Just the addresses of these two matter, as recognisable pointers to hand over and get back.
    int a = 0, b = 0;
    optdesignSetSavedValues(handle_, &a, &b);
    ASSERT_EQ(optdesignOpenChecked(handle_, u), 1);
    EXPECT_EQ(optdesignSavedValue(handle_, 0), &a) << "kept across the open";
    EXPECT_STREQ(optdesignObjectByNumber(handle_, 17), "top.v(typ)");
    EXPECT_EQ(optdesignObjectByNumber(handle_, 18), nullptr);
    // 99 is the last field of the '2' record in goodRecords, and the answer is that record's
    // index, 0. An unknown number gives -1, so 0 must not be read as "not found".
    EXPECT_EQ(optdesignUnitByNumber(handle_, 99), 0);
    EXPECT_EQ(optdesignUnitByNumber(handle_, 98), -1);
    // Slots exist only below -256 and grow to fit.
    void** s1 = optdesignSlot(handle_, -257);
    ASSERT_NE(s1, nullptr);
    *s1 = &a;
    // Asking for -300 makes the slot table grow, which may move it. The value at -257 is therefore
    // read through a new call and not through s1.
    ASSERT_NE(optdesignSlot(handle_, -300), nullptr);
    EXPECT_EQ(*optdesignSlot(handle_, -257), &a);
    testing::internal::CaptureStderr();
    // -256 is the first number outside the range, next to the valid -257. A refused number gives
    // null and a message that names the source file.
    EXPECT_EQ(optdesignSlot(handle_, -256), nullptr);
    EXPECT_EQ(optdesignSlot(handle_, 0), nullptr);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("optdesign_queries.cpp"), std::string::npos) << err;
    // Closing hands the saved values to the release hook and clears the handle.
    g_released.clear();
    optdesignSetReleaseHook(recordRelease);
    optdesignClose(handle_);
    ASSERT_EQ(g_released.size(), 1u);
    EXPECT_EQ(g_released[0], std::make_pair(static_cast<void*>(&a), static_cast<void*>(&b)));
    EXPECT_EQ(optdesignSavedValue(handle_, 0), nullptr);
    EXPECT_EQ(optdesignObjectByNumber(handle_, 17), nullptr);
    EXPECT_EQ(optdesignUnitByNumber(handle_, 99), -1);
    // The hook is process-wide, so it is removed before the fixture's tear-down frees the handle
    // and before other tests close theirs.
    optdesignSetReleaseHook(nullptr);
}

TEST_F(OptDesignQueries, PartialDesignFindsItsProxiesInTheCurrentDesign)
{
    LibUnit* top = good("top", goodRecords());
    // A 'w' line names the library and design that own a group and the number of entries after it,
    // and the header's 2 counts these groups. Here "pdu" owns the libx and liby entries, and
    // "other" owns the libz one.
    std::ofstream(unitDir(top) + "/_proxy_du_map", std::ios::binary)
        << proxyHeader(2) + "map\nw " + lib() + " pdu 2\nlibx ux arch inst1 5\nliby uy a2 inst2 6\n"
        << "w " + lib() + " other 1\nlibz uz a3 inst3 7\n";
    OptDesign* current = optdesignNewHandle();
    ASSERT_EQ(optdesignOpenChecked(current, top), 1);
    ASSERT_EQ(optdesignProxyGroupCount(current), 2);
    // The "-pdu" option is what makes this a partial design; "-quiet" is there so that the option
    // has to be found among others.
    LibUnit* pdu = good("pdu", goodRecords(), "-quiet -pdu");
    // Without a current design nothing is looked up.
    ASSERT_EQ(optdesignOpenChecked(handle_, pdu), 1);
    EXPECT_EQ(optdesignOwnProxiesFound(handle_), 0);
    // From here on, opening a partial design searches this handle's proxy map for the group with
    // its own library and name. That is why pdu has to be opened again to see a change.
    optdesignSetCurrent(current);
    ASSERT_EQ(optdesignOpenChecked(handle_, pdu), 1);
    EXPECT_EQ(optdesignOwnProxiesFound(handle_), 1);
    EXPECT_EQ(optdesignProxyGroupCount(handle_), 0) << "a partial design loads no map of its own";
    const OptProxy* p = optdesignOwnProxy(handle_, "liby", "uy");
    ASSERT_NE(p, nullptr);
    // The words of "liby uy a2 inst2 6" count from 0, so the instance name is word 3, and the
    // number is kept apart from them.
    EXPECT_EQ(p->words[3], "inst2");
    EXPECT_EQ(p->number, 6);
    EXPECT_EQ(optdesignOwnProxy(handle_, "libz", "uz"), nullptr) << "another design's group";
    // The current design itself does not look itself up; closing it forgets it.
    optdesignFree(current);
    EXPECT_EQ(optdesignCurrent(), nullptr);
    // Opening again after the current design has been freed shows that no pointer to it was kept:
    // the lookup finds nothing, as at the start.
    ASSERT_EQ(optdesignOpenChecked(handle_, pdu), 1);
    EXPECT_EQ(optdesignOwnProxiesFound(handle_), 0);
}

TEST_F(OptDesignQueries, ArchitecturesFollowTheirEntity)
{
    LibUnit* e = libinfoCreateUnit("e", 'E');
    libinfoRegisterUnit(lib_, e);
    libinfoUnitPrependString(e, LIB_VERSION, "ev1");
    for (const char* name : {"a1", "a2"}) {
        LibUnit* a = libinfoCreateUnit(name, 'A');
        libinfoAttachSecondary(e, a);
        libinfoUnitPrependString(a, LIB_VERSION, (std::string(name) + "v").c_str());
    }
    // The entity's first secondary counts as its current architecture. The test asks for it
    // instead of assuming what order the attaching leaves, and takes the remaining name as the
    // other one.
    std::string current = libinfoUnitName(libinfoUnitFirstSecondary(e));
    std::string other = current == "a1" ? "a2" : "a1";
    // This entity gets no LIB_VERSION while its architecture does, so the message in the last case
    // can only be about the entity.
    LibUnit* bare = libinfoCreateUnit("bare", 'E');
    libinfoRegisterUnit(lib_, bare);
    libinfoAttachSecondary(bare, libinfoCreateUnit("b1", 'A'));
    libinfoUnitPrependString(libinfoUnitFirstSecondary(bare), LIB_VERSION, "b1v");
    // further is the recorded version of the entity, and currentFlag says whether the architecture
    // was the entity's current one when recorded. The recompiled rows each break one thing: the
    // entity's version, the flag set for the other architecture, the flag missing for the current
    // one, and the architecture's own version.
    struct Case {
        std::string primary, secondary, version, further;
        int currentFlag;
        int result;
        const char* message;
    } cases[] = {
        {"e", current, current + "v", "ev1", 1, 1, ""},
        {"e", other, other + "v", "ev1", 0, 1, ""},
        {"e", current, current + "v", "ev0", 1, 0, "has been recompiled"},
        {"e", other, other + "v", "ev1", 1, 0, "has been recompiled"},
        {"e", current, current + "v", "ev1", 0, 0, "has been recompiled"},
        {"e", current, "old", "ev1", 1, 0, "has been recompiled"},
        {"bare", "b1", "b1v", "", 1, 0, "is missing or has an invalid version string"},
    };
    int i = 0;
    for (const Case& c : cases) {
        LibUnit* u =
            good("arch" + std::to_string(i++),
                 minimal({dRecord(lib(), c.primary, c.secondary, c.version, c.further, 0, c.currentFlag)}));
        ASSERT_EQ(optdesignOpenChecked(handle_, u), 1);
        testing::internal::CaptureStderr();
        // i was stepped when the design was named, so a failure in the first row prints 1.
        EXPECT_EQ(optdesignCheckDependencyVersions(handle_, 1), c.result) << i;
        std::string err = testing::internal::GetCapturedStderr();
        // An empty message is found at position 0 of whatever text there is, so the rows that
        // should pass are judged by their result alone here.
        EXPECT_NE(err.find(c.message), std::string::npos) << i << err;
        if (*c.message) {
            EXPECT_NE(err.find(lib() + "." + c.primary + "(" + c.secondary + ")"), std::string::npos) << err;
        }
        // Through the currency query as well, quietly.
        testing::internal::CaptureStderr();
        // The last argument 0 asks for no messages, so the answer must be the same while standard
        // error stays empty.
        EXPECT_EQ(optdesignIsUpToDate(handle_, u, 0), c.result) << i;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    }
}

TEST_F(OptDesignQueries, SystemCLibraryDigest)
{
    std::string platform = optdesignPlatformName();
    ASSERT_FALSE(platform.empty());
    fs::path so = dir_ / OPTDESIGN_SYSTEMC_DIR / platform / "systemc.so";
    fs::create_directories(so.parent_path());
    // Larger than one 2056-byte piece, and not a multiple of it.
    std::string content(5000, 'x');
    // 5000 bytes make two full pieces of 2056 and one of 888. The values repeat after 256 bytes
    // and 2056 is not a multiple of that, so the second piece starts with 56 instead of 0, and a
    // piece read twice or out of order changes the digest.
    for (size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>(i * 7);
    std::ofstream(so, std::ios::binary) << content;
    std::string digest = optdesignFileDigest(so.c_str());
    // The file's digest is the same as that of a record list holding its whole content as one
    // text, which gives a value to compare that does not depend on reading in pieces.
    EXPECT_EQ(digest, optdesignRecordsDigest({content}));
    // The row that removes the library has to stay last, since the file is not written again for
    // later rows.
    struct Case {
        const char* name;
        std::string platform, digest;
        bool remove;
        int result;
    } cases[] = {
        {"current", platform, digest, false, 1},
        {"other digest", platform, std::string(22, 'a'), false, 0},
        {"other platform", "otherplat", digest, false, 0},
        {"library gone", platform, digest, true, 0},
    };
    int i = 0;
    for (const Case& c : cases) {
        if (c.remove)
            fs::remove(so);
        LibUnit* u = good("sc" + std::to_string(i++),
                          minimal({}, {"Y " + counted(c.platform) + " " + counted(c.digest)}, 0, 1));
        // The handle may still be open on the previous row's design; closing it makes the query
        // open u itself.
        optdesignClose(handle_);
        testing::internal::CaptureStderr();
        EXPECT_EQ(optdesignIsUpToDate(handle_, u, 1), c.result) << c.name;
        std::string err = testing::internal::GetCapturedStderr();
        // The open failure is reported exactly in the row where the library is gone. A different
        // digest or platform gives 0 without this message.
        EXPECT_EQ(err.find("Failed to open SystemC shared library file") != std::string::npos, c.remove)
            << c.name << err;
    }
    testing::internal::CaptureStderr();
    EXPECT_EQ(optdesignFileDigest((dir_ / "none.so").c_str()), "");
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Failed to open SystemC shared library file \"" + (dir_ / "none.so").string() +
                       "\" in read mode."),
              std::string::npos)
        << err;
}

TEST_F(OptDesignQueries, CheckObjects)
{
    fs::path src = dir_ / "src.v";
    std::ofstream(src) << "module m; endmodule\n";
    int64_t size = 0, mtime = 0;
    // The recorded size and time are taken from the file just written, so the rows start from
    // values that hold and then change them.
    ASSERT_EQ(path_size_mtime(src.c_str(), &size, &mtime), 1);
    LibUnit* p = libinfoCreateUnit("pk", 'X');
    libinfoRegisterUnit(lib_, p);
    libinfoUnitPrependString(p, LIB_VERSION, "pv1");
    // Builds a file with one mapping, one object, one signature and one P unit, so that a row can
    // upset one of the checks and leave the others holding.
    auto recs = [&](const std::string& mapName, const std::string& mapPath, int64_t sz,
                    const std::string& sigPath, const std::string& pUnit, const std::string& pVersion) {
        return Records{header(1, 1, 0, 0, 1, 0, 0, 0, 0, 0, 1),
                       "L " + counted(mapName) + " " + counted(mapPath), "X 3 a.o 0 0 1",
                       "S " + counted(sigPath) + " 1 " + std::to_string(sz) + " " + std::to_string(mtime),
                       "P " + counted(pUnit) + " " + counted(lib()) + " " + counted(pVersion)};
    };
    // This mapping is there before any design is opened. The same name with the same path is
    // accepted, and the same name with another path is a conflict; the fixture's tear-down drops
    // the mapping.
    libdirSetMapping("taken", common_strdup("/some/where"), 0);
    // The rows vary the first one. A source file that cannot be examined does not count as
    // changed, while a missing unit does fail the check.
    struct Case {
        const char* name;
        Records records;
        int result;
    } cases[] = {
        {"all hold", recs("mine", "/lib/mine", size, src.string(), "pk", "pv1"), 1},
        {"same mapping again", recs("taken", "/some/where", size, src.string(), "pk", "pv1"), 1},
        {"mapping to another directory", recs("taken", "/else", size, src.string(), "pk", "pv1"), 0},
        {"implicit library is skipped", recs("pa_implicit_lib", "/else", size, src.string(), "pk", "pv1"), 1},
        {"file changed size", recs("mine", "/lib/mine", size + 1, src.string(), "pk", "pv1"), 0},
        {"file that cannot be examined",
         recs("mine", "/lib/mine", 1, (dir_ / "gone.v").string(), "pk", "pv1"), 1},
        {"unit recompiled", recs("mine", "/lib/mine", size, src.string(), "pk", "pv0"), 0},
        {"unit missing", recs("mine", "/lib/mine", size, src.string(), "nopk", "pv1"), 0},
    };
    int i = 0;
    for (const Case& c : cases) {
        LibUnit* u = good("obj" + std::to_string(i++), c.records);
        // Closing first means that the check has to open the row's design itself instead of using
        // the one left from the row before.
        optdesignClose(handle_);
        // Opens the design itself when it is not open.
        EXPECT_EQ(optdesignCheckObjects(handle_, u), c.result) << c.name;
        // The design stays open whatever the check answered, so closing it is left to the caller.
        EXPECT_EQ(optdesignIsOpen(handle_), 1) << c.name;
    }
}

TEST_F(OptDesignQueries, ResolveUnitsAndTopLevels)
{
    LibUnit* e = libinfoCreateUnit("ent", 'E');
    libinfoRegisterUnit(lib_, e);
    libinfoAttachSecondary(e, libinfoCreateUnit("rtl", 'A'));
    LibUnit* m = libinfoCreateUnit("Mod", 'v');
    libinfoRegisterUnit(lib_, m);
    LibUnit* sc = libinfoCreateUnit("scm", 's');
    libinfoRegisterUnit(lib_, sc);
    std::vector<OptResolvedUnit> out;
    int count = -1;
    std::string badLib, badUnit;
    // A request is library, unit, architecture and a flag. An empty architecture asks for the
    // default one, and the flag keeps the entry out of the count.
    std::vector<OptUnitRequest> list{{lib(), "ent", "", false},
                                     {lib(), "Mod", "", false},
                                     {lib(), "ent", "beh", false},
                                     {lib(), "Mod", "", true}};
    ASSERT_EQ(optdesignResolveUnits(list, &out, &count, &badLib, &badUnit), 1);
    EXPECT_EQ(count, 3) << "flagged entries are not counted";
    // The flagged entry is still resolved and returned, so out can be longer than count.
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[0].libraryPath, lib());
    // The default for an entity is its attached architecture; for the module it is the text
    // "fast".
    EXPECT_EQ(out[0].architecture, "rtl");
    EXPECT_TRUE(out[0].caseBlind);
    EXPECT_EQ(out[1].architecture, "fast");
    EXPECT_FALSE(out[1].caseBlind);
    // An architecture named in the request is kept as given: "beh" is returned although the entity
    // has just "rtl" attached.
    EXPECT_EQ(out[2].architecture, "beh");
    for (const auto& [request, library, unit] :
         std::vector<std::tuple<OptUnitRequest, const char*, const char*>>{
             {{"/no/such/lib", "ent", "", false}, "/no/such/lib", "ent"},
             {{lib(), "nothere", "", false}, "", "nothere"}}) {
        // The good request comes first, so out already has something to hold when the second one
        // fails; it must come back empty and not half filled.
        std::vector<OptUnitRequest> bad{{lib(), "ent", "", false}, request};
        EXPECT_EQ(optdesignResolveUnits(bad, &out, &count, &badLib, &badUnit), 0);
        EXPECT_TRUE(out.empty());
        EXPECT_EQ(badUnit, unit);
        // The library name is checked just for the row where the library is what could not be
        // found; for a missing unit the test makes no claim about badLib.
        if (*library) {
            EXPECT_EQ(badLib, library);
        }
    }
    // A SystemC module has no architecture text.
    std::vector<OptUnitRequest> scList{{lib(), "scm", "", false}};
    ASSERT_EQ(optdesignResolveUnits(scList, &out, &count, &badLib, &badUnit), 1);
    EXPECT_EQ(out[0].architecture, "");

    // Writes a top-level value with the three lengths in front and the texts after them, unlike
    // counted(). "/l", "ent" and "rtl" give "2 3 3 /l ent rtl 0".
    auto top = [&](const std::string& l, const std::string& p, const std::string& s) {
        return std::to_string(l.size()) + " " + std::to_string(p.size()) + " " + std::to_string(s.size()) +
               " " + l + " " + p + (s.empty() ? "" : " " + s) + " 0";
    };
    // values are the tops stored in the design and list is what the caller asks for; they match as
    // sets of the same size, with flagged requests left out. VHDL names match without regard to
    // case, module names exactly. In "9 9 9 x" the lengths run past the text.
    struct Case {
        const char* name;
        std::vector<std::string> values;
        std::vector<OptUnitRequest> list;
        int result;
        const char* message;
    } cases[] = {
        {"one VHDL top, case-blind", {top(lib(), "ENT", "RTL")}, {{lib(), "ent", "", false}}, 1, ""},
        {"module compared exactly", {top(lib(), "mod", "fast")}, {{lib(), "Mod", "", false}}, 0, ""},
        {"module", {top(lib(), "Mod", "fast")}, {{lib(), "Mod", "", false}}, 1, ""},
        {"two tops in either order",
         {top(lib(), "Mod", "fast"), top(lib(), "ent", "rtl")},
         {{lib(), "ent", "", false}, {lib(), "Mod", "", false}},
         1,
         ""},
        {"flagged entries do not count",
         {top(lib(), "ent", "rtl")},
         {{lib(), "ent", "", false}, {lib(), "Mod", "", true}},
         1,
         ""},
        {"count differs",
         {top(lib(), "ent", "rtl")},
         {{lib(), "ent", "", false}, {lib(), "Mod", "", false}},
         0,
         ""},
        {"other architecture", {top(lib(), "ent", "beh")}, {{lib(), "ent", "", false}}, 0, ""},
        {"unmapped library",
         {top("nolib_x", "ent", "rtl")},
         {{lib(), "ent", "", false}},
         0,
         "Unable to map library \"nolib_x\" referenced by optimized design."},
        {"value that does not parse", {"9 9 9 x"}, {{lib(), "ent", "", false}}, 0, ""},
    };
    int i = 0;
    for (const Case& c : cases) {
        LibUnit* d = libinfoCreateUnit(("tops" + std::to_string(i++)).c_str(), 'T');
        libinfoRegisterUnit(lib_, d);
        // Prepending puts the newest value in front, so going backwards leaves the stored values
        // in the order of the row.
        for (auto it = c.values.rbegin(); it != c.values.rend(); ++it)
            libinfoUnitPrependString(d, LIB_OPT_TOP_LEVEL, it->c_str());
        testing::internal::CaptureStderr();
        EXPECT_EQ(optdesignCheckTopLevels(d, c.list), c.result) << c.name;
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(c.message), std::string::npos) << c.name << err;
    }
}

TEST_F(OptDesignQueries, OpenByNameObjectSizesPlatformDirAndMarker)
{
    Records recs{header(1, 3, 0), "L " + counted("work") + " " + counted("/lib/work"),
                 "X " + counted("a.psm") + " 0 0 1", "X " + counted("b.psm") + " 0 0 2",
                 "X " + counted("c.o") + " 0 0 3"};
    LibUnit* u = good("named", recs);
    // A name the library does not hold gives null instead of an empty handle.
    EXPECT_EQ(optdesignOpenByName(lib().c_str(), "nosuch"), nullptr);
    OptDesign* d = optdesignOpenByName(lib().c_str(), "named");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(optdesignObjectCount(d), 3);
    // This is the one file that should be counted. The larger c.o exists too but lacks the .psm
    // ending, so adding it by mistake would take 1000 more off both sums.
    std::ofstream(optdesignObjectFilePath(d, "a.psm"), std::ios::binary) << std::string(100, 'a');
    std::ofstream(optdesignObjectFilePath(d, "c.o"), std::ios::binary) << std::string(1000, 'c');
    // b.psm has no file: it is not counted.
    struct Case {
        // Both numbers are budgets from which the sizes are taken, and a flag is set once its
        // budget falls below zero. 50 - 100 = -50 sets the first flag; 100 - 100 = 0 sets neither,
        // as using a budget up exactly is allowed.
        int64_t limit, total;
        int limitPassed, totalPassed;
    } cases[] = {{150, 1000, 0, 0}, {50, 1000, 1, 0}, {1000, 99, 0, 1}, {100, 100, 0, 0}};
    for (const Case& c : cases) {
        // The call writes the remainders back through its pointers, so it is given copies and the
        // row keeps its starting values for the comparison.
        int64_t limit = c.limit, total = c.total;
        int lf = 0, tf = 0;
        EXPECT_EQ(optdesignObjectSizes(d, &limit, &lf, &total, &tf), 1);
        EXPECT_EQ(limit, c.limit - 100);
        EXPECT_EQ(total, c.total - 100);
        EXPECT_EQ(lf, c.limitPassed) << c.limit;
        EXPECT_EQ(tf, c.totalPassed) << c.total;
    }
    // optdesignOpenByName made this handle, so the test frees it itself; the fixture frees just
    // its own handle_.
    optdesignFree(d);
    (void)u;

    // Starts as true so that the false expected below has to have been written by the call.
    bool exists = true;
    std::string dir64 = optdesignPlatformDir(64, "test_utility", &exists);
    ASSERT_FALSE(dir64.empty());
    EXPECT_EQ(fs::path(dir64).filename(), "win64pe");
    EXPECT_FALSE(exists);
    std::string dir32 = optdesignPlatformDir(32, "test_utility", &exists);
    EXPECT_EQ(fs::path(dir32).filename(), "win32pe");
    // The two widths differ in the last component alone.
    EXPECT_EQ(fs::path(dir32).parent_path(), fs::path(dir64).parent_path());

    EXPECT_EQ(std::string(reinterpret_cast<const char*>(optdesignMarker(1)), 12).size(), 12u);
    EXPECT_NE(optdesignMarker(1)[0], 0);
    const unsigned char* zero = optdesignMarker(0);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(zero[i], 0) << i;
}

}  // namespace

namespace {

TEST_F(OptDesignQueries, LockOfADesignDirectory)
{
    std::string design = lib() + "/locked";
    // The result has three values: 1 when the lock was made, 0 when it is already held, and 2 when
    // there is no design path.
    EXPECT_EQ(optdesignCreateLock(design.c_str(), "me"), 1);
    EXPECT_TRUE(fs::exists(design + "__lock"));
    // The design's access lock is now there to be checked.
    LibUnit* u = libinfoCreateUnit("locked", 'T');
    libinfoRegisterUnit(lib_, u);
    EXPECT_EQ(optdesignCheckAccessLock(u), 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(optdesignCreateLock(design.c_str()), 0) << "held already";
    testing::internal::GetCapturedStderr();
    // No path is passed: the lock made last is remembered by the module, and the refused second
    // attempt must not have made it forget.
    optdesignRemoveLock();
    EXPECT_FALSE(fs::exists(design + "__lock"));
    EXPECT_EQ(optdesignCreateLock(nullptr), 2);
}

// The debug switch is read once per process: the proxy load runs in a fresh child.
TEST_F(OptDesignQueries, ProxyLoadIsTracedUnderTheDebugSwitch)
{
    // In this style GoogleTest starts the test program again for the child, so no earlier test
    // there can have read the switch already. The child also runs the lines above the exit check,
    // including the fixture's set-up.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    LibUnit* top = good("dbg", goodRecords());
    std::ofstream(unitDir(top) + "/_proxy_du_map", std::ios::binary)
        << proxyHeader(1) + "map\nw /lib/a top 1\nliby uy t3 inst4 6\n";
    LibUnit* pdu = good("dbgpdu", goodRecords(), "-pdu");
    // The child makes its own scratch library: directories are matched by their last part.
    const std::string topDir = "[^\"]*/dbg", pduDir = "[^\"]*/dbgpdu";
    // The switch is set before the child's first open, as it is read once. Standard output is
    // joined to standard error because the pattern is matched against the latter, and it is
    // flushed by hand because _Exit does not do so. Exit code 3 tells a failed step from a text
    // that does not match.
    EXPECT_EXIT(
        {
            ::setenv("QZT_GIA_DEBUG", "1", 1);
            ::dup2(2, 1);
            int result = 0;
            open(top, 1, &result);
            OptDesign* partial = optdesignNewHandle();
            bool ok = result == 1 && optdesignOpenChecked(partial, pdu) == 1;
            optdesignBeginProxyLoad(partial, handle_);
            ok = ok && optdesignCurrent() == handle_;
            ok = ok && optdesignProxyMapFind(handle_, "/lib/a", "top", "liby", "uy") != nullptr;
            optdesignEndProxyLoad(handle_, partial);
            ok = ok && optdesignCurrent() == partial;
            std::fflush(stdout);
            // The child leaves without the fixture's tear-down: its scratch library goes here.
            std::error_code ec;
            fs::remove_all(dir_, ec);
            std::_Exit(ok ? 0 : 3);
        },
        testing::ExitedWithCode(0),
        "INCRPDU DBG: switching from PDU to top optdesign for proxy du load:\n"
        "  PDU opt_dsgn_dir=\"" +
            pduDir + "\"\n  top opt_dsgn_dir=\"" + topDir +
            "\"\n"
            "INCRPDU DBG: loading proxy du: du=\"liby\\.uy\\(t3\\)\" inst_name=\"inst4\"\n"
            "INCRPDU DBG: restoring PDU optdesign after proxy du load:\n"
            "  top opt_dsgn_dir=\"" +
            topDir + "\"\n  PDU opt_dsgn_dir=\"" + pduDir + "\"\n");
}

}  // namespace

namespace {

// Signature entries get the object file of "<path>(min|typ|max)" by their selector.
TEST_F(OptDesignQueries, SignaturesFindTheirObjectFiles)
{
    // The selector after the path picks the suffix: 0 is min, 1 is typ and 2 is max. There are
    // objects for max and typ of a.v, so the entry with selector 0 finds nothing.
    Records recs{header(1, 2, 0, 0, 4),
                 "L " + counted("work") + " " + counted("/lib/work"),
                 "X " + counted("a.v(max)") + " 0 0 33",
                 "X " + counted("a.v(typ)") + " 0 0 1",
                 "S " + counted("a.v") + " 2 10 20",
                 "S " + counted("a.v") + " 0 10 20",
                 "S " + counted("a.v") + " 5 10 20",
                 "S " + counted("b.v") + " 1 10 20"};
    LibUnit* u = good("sigs", recs);
    ASSERT_EQ(optdesignOpenChecked(handle_, u), 1);
    ASSERT_EQ(optdesignSignatureCount(handle_), 4);
    // Selector 2 leads to "a.v(max)" with number 33. In base-32 digits, lowest first, that is 1
    // and 1, filled with zeros to 110000.
    EXPECT_STREQ(optdesignSignatureObjectPath(handle_, 0), (unitDir(u) + "/sintow110000").c_str());
    EXPECT_EQ(optdesignSignatureObjectPath(handle_, 1), nullptr) << "no (min) object";
    EXPECT_EQ(optdesignSignatureObjectPath(handle_, 2), nullptr) << "selector out of range";
    EXPECT_EQ(optdesignSignatureObjectPath(handle_, 3), nullptr) << "file not recorded";
    // Index 4 is one past the four entries and gives null.
    EXPECT_EQ(optdesignSignatureObjectPath(handle_, 4), nullptr);
}

}  // namespace

namespace {

// Starts as an impossible pointer that is not followed, so finding null later proves both that the
// handler ran and that no design was current then.
OptDesign* g_currentSeen = reinterpret_cast<OptDesign*>(1);
int seeCurrent(MsgRecord* record)
{
    g_currentSeen = optdesignCurrent();
    // Passing the record on keeps the usual message handling working beneath this handler.
    return msgCallNextHandler(record);
}

// While the library store reads a library's records no design is current; afterwards the
// current design is back. A message from inside the read shows what was current then.
TEST_F(OptDesignQueries, NoCurrentDesignWhileLibraryRecordsAreRead)
{
    LibUnit* top = good("curtop", goodRecords());
    ASSERT_EQ(optdesignOpenChecked(handle_, top), 1);
    optdesignSetCurrent(handle_);
    fs::path other = dir_ / "newer";
    fs::create_directories(other);
    // The format number 99 is refused, which makes the library store send a message in the middle
    // of its read; that message is the test's way to look inside.
    std::ofstream(other / "_info") << "m255\nK99\nz0\n";
    // A fresh message system with the watching handler on top; left fresh afterwards.
    msgSystemReset();
    msgInitialize();
    // Pushed after the system is initialized, so it sits above the standard handlers and sees the
    // message first.
    msgPushHandler(seeCurrent, nullptr, nullptr);
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    EXPECT_EQ(libinfoLoadLibrary(other.c_str(), 0), nullptr) << "format 99 is refused";
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    msgPopHandler();
    msgSystemReset();
    EXPECT_EQ(g_currentSeen, nullptr);
    // The current design is put back even though the load failed.
    EXPECT_EQ(optdesignCurrent(), handle_);
}

}  // namespace

// The optimized-design dependency reader on files written with the module's own codec:
// good files, every section read, and damaged files ending in message 56 with their reason.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/dstr.h"
#include "base/install_root.h"
#include "libstore/lib_access.h"
#include "libstore/libdir_units.h"
#include "libstore/libinfo.h"
#include "libstore/libinfo_registry.h"
#include "libstore/libinfo_units.h"
#include "utility/optdesign.h"
#include "optdesign_fixture.h"

namespace fs = std::filesystem;
using namespace optdesign_test;

namespace {

TEST_F(OptDesignRead, GoodFileReadsEverySection)
{
    std::vector<std::string> recs = goodRecords();
    // The digest handed to design() is computed from the same records that are encoded, so open()
    // with its check on (second argument 1) accepts the file. It covers the records only; the
    // encoder's number, 99 here, does not enter it.
    LibUnit* u = design("top_opt", optdesignEncodeDepsFile(recs, 99), optdesignRecordsDigest(recs));
    int result = 0;
    EXPECT_EQ(open(u, 1, &result), "");
    ASSERT_EQ(result, 1);
    EXPECT_EQ(optdesignIsOpen(handle_), 1);
    EXPECT_EQ(optdesignVersion(handle_), 24);
    EXPECT_EQ(optdesignMappingCount(handle_), 2);
    EXPECT_STREQ(optdesignMappingPath(handle_, "work"), "/lib/work");
    // "__kestrow/" becomes the install directory.
    std::string ieee = optdesignMappingPath(handle_, "ieee");
    // The install directory differs between machines, so only the absence of the placeholder and
    // the ending are tested. "/vhdl/ieee" is 10 characters, and the size test runs first so that
    // size() - 10 cannot wrap around and something must stand before the ending.
    EXPECT_EQ(ieee.find("__kestrow"), std::string::npos);
    EXPECT_TRUE(ieee.size() > 10 && ieee.compare(ieee.size() - 10, 10, "/vhdl/ieee") == 0) << ieee;
    // Stops the test on a wrong count, because the calls below read entries 0 and 1 into pointers
    // that start uninitialised.
    ASSERT_EQ(optdesignDependencyCount(handle_), 2);
    const char *display, *library, *primary, *secondary;
    // Entries sit at their recorded index, not in file order.
    optdesignDependency(handle_, 0, &display, &library, &primary, &secondary);
    EXPECT_STREQ(display, "ieee.std_logic_1164");
    // A dependency without a secondary name reports null here rather than an empty string, and its
    // display text then has no parenthesised part.
    EXPECT_EQ(secondary, nullptr);
    optdesignDependency(handle_, 1, &display, &library, &primary, &secondary);
    EXPECT_STREQ(display, "work.top(rtl)");
    EXPECT_STREQ(library, "work");
    EXPECT_STREQ(primary, "top");
    EXPECT_STREQ(secondary, "rtl");
    optdesignClose(handle_);
    // The handle may still be queried after closing: it reports not open and a count of zero.
    EXPECT_EQ(optdesignIsOpen(handle_), 0);
    EXPECT_EQ(optdesignDependencyCount(handle_), 0);
}

TEST_F(OptDesignRead, DamagedFilesFailWithTheirReason)
{
    std::vector<std::string> good = goodRecords();
    // Each case changes a single record of a fresh copy, so nothing else can cause the failure.
    // The index is the position in goodRecords(), where 0 is the header.
    auto with = [&](size_t i, const std::string& record) {
        std::vector<std::string> r = good;
        r[i] = record;
        return r;
    };
    // The header is left as it was, so it still announces the record that has been taken out.
    auto without = [&](size_t i) {
        std::vector<std::string> r = good;
        r.erase(r.begin() + static_cast<long>(i));
        return r;
    };
    const std::string corrupted = "file is corrupted";
    const std::string outOfDate = "file version is out of date";
    // The magic case swaps the first 9 characters of the header text for "H 2141965", also 9
    // characters, and keeps the rest. The good header announces two dependencies, so the indexes 0
    // and 1 are valid and 2 is just past the end. In the counted text case 40 bytes are claimed
    // where only 16 follow.
    struct Case {
        const char* name;
        std::vector<std::string> records;
        std::string reason;
    } cases[] = {
        {"version 23", with(0, header(2, 1, 2, 1, 1, 1, 1, 1, 1, 1, 1, 23)), outOfDate},
        {"wrong magic", with(0, "H 2141965" + header(2, 1, 2, 1, 1, 1, 1, 1, 1, 1, 1).substr(9)), corrupted},
        {"no mappings", with(0, header(0, 1, 2, 1, 1, 1, 1, 1, 1, 1, 1)), corrupted},
        {"no objects", with(0, header(2, 0, 2, 1, 1, 1, 1, 1, 1, 1, 1)), corrupted},
        {"D index out of range",
         with(7, "D " + counted("work") + " " + counted("top") + " 0 " + counted("v") + " 0 2 4 1"),
         corrupted},
        {"D without primary", with(7, "D " + counted("work") + " 0 0 " + counted("v") + " 0 1 4 1"),
         corrupted},
        {"A index past S", with(5, "A " + counted("attr") + " 2.5 1"), corrupted},
        {"wrong letter", with(6, "Q " + counted("c one") + " " + counted("c two") + " 3"), corrupted},
        {"text after the last field", with(12, good[12] + " extra"), corrupted},
        {"counted text past the end", with(1, "L 40 work 9 /lib/work"), corrupted},
        {"missing record", without(13), corrupted},
        {"garbage number", with(6, "C " + counted("c one") + " " + counted("c two") + " 3x"), corrupted},
    };
    for (const Case& c : cases) {
        // The digest is taken from the damaged records, so the version check cannot be what
        // rejects the file. The case's offset in the array gives each unit its own name.
        LibUnit* u = design(std::string("d_") + std::to_string(&c - cases),
                            optdesignEncodeDepsFile(c.records, 7), optdesignRecordsDigest(c.records));
        // Starts at -1 so that an open() that left the result untouched would not pass for a
        // reported failure.
        int result = -1;
        std::string err = open(u, 1, &result);
        EXPECT_EQ(result, 0) << c.name;
        EXPECT_NE(err.find("Problem with optimized design dependency file \"" + unitDir(u) + "/_deps\" - " +
                           c.reason + "."),
                  std::string::npos)
            << c.name << ": " << err;
        // A failed open must leave the handle as empty as a closed one, and the next case opens on
        // the same handle without closing it first.
        EXPECT_EQ(optdesignIsOpen(handle_), 0) << c.name;
        EXPECT_EQ(optdesignDependencyCount(handle_), 0) << c.name;
    }
}

TEST_F(OptDesignRead, PrefixAndLengthDamage)
{
    std::vector<std::string> recs = goodRecords();
    // Here the records stay good and the damage is done to the encoded bytes, so the digest of the
    // good records is used for every case.
    std::string bytes = optdesignEncodeDepsFile(recs, 5);
    std::string digest = optdesignRecordsDigest(recs);
    std::string oldFormat = bytes;
    // Clears only the two lowest bits of the second byte and keeps the other six; 0x07, for
    // example, would become 0x04. The & works on int, hence the cast back to char.
    oldFormat[1] = static_cast<char>(oldFormat[1] & ~3);
    // The last case keeps the 8 fixed bytes and the key area, whose length is computed from the
    // prefix itself, and puts four bytes where the first record length belongs. Read little-endian
    // they give 0x7fffffff, or 2147483647, with no data behind them.
    struct Case {
        const char* name;
        std::string bytes;
        std::string reason;
    } cases[] = {
        {"format bits 0", oldFormat, "file version is out of date"},
        {"empty file", "", "file is corrupted"},
        {"short prefix", bytes.substr(0, 5), "file is corrupted"},
        {"cut inside a record", bytes.substr(0, bytes.size() - 3), "file is corrupted"},
        // A record length beyond the file must fail before any buffer grows to it.
        {"huge record length",
         bytes.substr(0, 8 + optdesignKeyAreaLength(reinterpret_cast<const unsigned char*>(bytes.data()))) +
             std::string("\xff\xff\xff\x7f", 4),
         "file is corrupted"},
    };
    for (const Case& c : cases) {
        LibUnit* u = design(std::string("p_") + std::to_string(&c - cases), c.bytes, digest);
        int result = -1;
        std::string err = open(u, 1, &result);
        EXPECT_EQ(result, 0) << c.name;
        EXPECT_NE(err.find(" - " + c.reason + "."), std::string::npos) << c.name << ": " << err;
    }
}

TEST_F(OptDesignRead, OptNamedDesignsNeedTheirDirectoryRecord)
{
    std::vector<std::string> recs = goodRecords();
    // Without the 'O' record an "_opt" design is corrupted.
    LibUnit* bad = design("_opt1", optdesignEncodeDepsFile(recs, 3), optdesignRecordsDigest(recs));
    int result = -1;
    std::string err = open(bad, 1, &result);
    EXPECT_EQ(result, 0);
    EXPECT_NE(err.find("file is corrupted"), std::string::npos) << err;
    // With it (the full directory text) the design opens.
    LibUnit* good = libinfoCreateUnit("_opt2", 'T');
    libinfoRegisterUnit(lib_, good);
    std::vector<std::string> withO = recs;
    // The 'O' record goes directly after the header. The digest below is computed after the
    // insertion, since it has to cover this record as well.
    withO.insert(withO.begin() + 1, "O " + counted(unitDir(good)));
    libinfoUnitPrependString(good, LIB_VERSION, optdesignRecordsDigest(withO).c_str());
    // The directory must exist before the write, as ofstream does not create one. The stream is a
    // temporary that closes at the end of its statement, so the file is complete when open() reads
    // it.
    fs::create_directories(unitDir(good));
    std::ofstream(unitDir(good) + "/_deps", std::ios::binary) << optdesignEncodeDepsFile(withO, 3);
    err = open(good, 1, &result);
    EXPECT_EQ(result, 1) << err;
    // A wrong directory text fails.
    optdesignClose(handle_);
    withO[1] = "O " + counted("/elsewhere/_opt2");
    // The old digest is removed and replaced by one for the changed records, so the version check
    // agrees with the file and the directory text is the only thing left to reject.
    libinfoUnitRemoveProperties(good, LIB_VERSION);
    libinfoUnitPrependString(good, LIB_VERSION, optdesignRecordsDigest(withO).c_str());
    std::ofstream(unitDir(good) + "/_deps", std::ios::binary | std::ios::trunc)
        << optdesignEncodeDepsFile(withO, 3);
    err = open(good, 1, &result);
    EXPECT_EQ(result, 0);
}

TEST_F(OptDesignRead, StaleVersionFailsOnlyWithTheCheck)
{
    std::vector<std::string> recs = goodRecords();
    LibUnit* u = design("stale", optdesignEncodeDepsFile(recs, 11), "notthedigest");
    int result = -1;
    std::string err = open(u, 1, &result);
    EXPECT_EQ(result, 0);
    EXPECT_NE(err.find("file is inconsistent with version property"), std::string::npos) << err;
    // The same unit and file open once the check is off, on the handle whose previous open failed.
    err = open(u, 0, &result);
    EXPECT_EQ(result, 1) << err;
    // A version 23 file also passes without the check.
    optdesignClose(handle_);
    std::vector<std::string> old = recs;
    // Both the header version and the stored digest "x" are wrong here. With the check on, version
    // 23 is refused as out of date, as the damaged file cases show.
    old[0] = header(2, 1, 2, 1, 1, 1, 1, 1, 1, 1, 1, 23);
    LibUnit* v = design("old", optdesignEncodeDepsFile(old, 11), "x");
    err = open(v, 0, &result);
    EXPECT_EQ(result, 1) << err;
}

TEST_F(OptDesignRead, MissingFileIsOpenFailed)
{
    // The unit is registered but no _deps file is written for it. This gives a different reason
    // from an empty file, which counts as corrupted.
    LibUnit* u = libinfoCreateUnit("nodeps", 'T');
    libinfoRegisterUnit(lib_, u);
    int result = -1;
    std::string err = open(u, 1, &result);
    EXPECT_EQ(result, 0);
    EXPECT_NE(err.find("- file open failed."), std::string::npos) << err;
}

TEST_F(OptDesignRead, CodecRoundTrip)
{
    std::string plain = "any bytes \x01\xff with the codec";
    // Seed 0 is included because an all-zero starting state must still change the text.
    for (uint64_t seed : {0ULL, 1ULL, 0xdeadbeefULL}) {
        std::string text = plain;
        OptCodecState w{seed};
        optdesignScramble(&w, reinterpret_cast<unsigned char*>(text.data()), text.size());
        EXPECT_NE(text, plain);
        // Decoding starts from a fresh state with the same seed, as the writer's state has moved
        // on. Equal states at the end mean that a following piece of data would stay in step too.
        OptCodecState r{seed};
        optdesignDescramble(&r, reinterpret_cast<unsigned char*>(text.data()), text.size());
        EXPECT_EQ(text, plain);
        EXPECT_EQ(r.state, w.state);
    }
}

TEST_F(OptDesignRead, VersionCheckReasons)
{
    // An 'E' entry is enough alone or with an 'L' entry, while an 'L' entry alone is refused and
    // its third field is returned as the extra text. Three entries, an unknown letter, a missing
    // last field or a non-numeric one count as corrupted. A last field of 71 passes and 70 does
    // not.
    struct Case {
        std::vector<const char*> values;
        int result;
        const char* reason;
        const char* extra;
    } cases[] = {
        {{}, 0, "the design version information is missing", ""},
        {{"E;a;text;71"}, 1, "", ""},
        {{"E;a;text;71", "L;b;wide;71"}, 1, "", ""},
        {{"E;a;x;71", "L;b;y;71", "E;c;z;71"}, 0, "the design version information is corrupted", ""},
        {{"Q;a;text;71"}, 0, "the design version information is corrupted", ""},
        {{"E;a;text"}, 0, "the design version information is corrupted", ""},
        {{"E;a;text;x"}, 0, "the design version information is corrupted", ""},
        {{"E;a;text;70"}, 0, "it was compiled for an incompatible release of ostrel", ""},
        {{"L;b;sixty-four;71"}, 0, "it was only compiled for a 64-bit version of ostrel", "sixty-four"},
    };
    int i = 0;
    for (const Case& c : cases) {
        // The counter moves on while the unit is named, so the number printed by a failing check
        // below is one-based: the first case, unit "v0", prints 1.
        LibUnit* u = libinfoCreateUnit(("v" + std::to_string(i++)).c_str(), 'T');
        libinfoRegisterUnit(lib_, u);
        // Each string is put in front of the earlier ones, so adding them in reverse leaves the
        // unit with the order written in the case.
        for (auto it = c.values.rbegin(); it != c.values.rend(); ++it)
            libinfoUnitPrependString(u, LIB_OBJECT_VERSION, *it);
        std::string reason, extra;
        EXPECT_EQ(optdesignCheckVersion(u, &reason, &extra), c.result) << i;
        EXPECT_EQ(reason, c.reason) << i;
        EXPECT_EQ(extra, c.extra) << i;
    }
}

TEST_F(OptDesignRead, ObjectFileNamesAndPaths)
{
    EXPECT_EQ(optdesignObjectFileName("sintow", 0), "sintow000000");
    EXPECT_EQ(optdesignObjectFileName("ostrel", 1), "ostrel100000");
    // Least significant five bits first; the alphabet has no l, o, p or u.
    EXPECT_EQ(optdesignObjectFileName("sintow", 31 | (20u << 5)), "sintowzk0000");
    // Six characters of five bits hold 30 bits, so this is the largest number that fits, with
    // every group equal to 31, or 'z'. In the line above, 31 gives 'z' and 20 gives 'k', and the
    // four empty groups give '0'.
    EXPECT_EQ(optdesignObjectFileName("sintow", 0x3fffffffu), "sintowzzzzzz");
    std::vector<std::string> recs = goodRecords();
    LibUnit* u = design("objs", optdesignEncodeDepsFile(recs, 1), optdesignRecordsDigest(recs));
    int result = 0;
    open(u, 1, &result);
    ASSERT_EQ(result, 1);
    // With digits for 0 to 9 and letters from 'a' = 10, 'h' stands for 17, so this object's number
    // is 17.
    EXPECT_EQ(optdesignObjectFilePath(handle_, "top.v(typ)"), unitDir(u) + "/sintowh00000");
    // Cleared first so that ENOENT can only come from the lookup below. An unknown name is
    // reported by an empty path together with errno.
    errno = 0;
    EXPECT_EQ(optdesignObjectFilePath(handle_, "other"), "");
    EXPECT_EQ(errno, ENOENT);
}

TEST_F(OptDesignRead, PowerAwareArguments)
{
    std::vector<std::string> a;
    optdesignAddPowerAwareArgs(&a, "mylib", 2, "pd");
    EXPECT_EQ(a, (std::vector<std::string>{
                     "-pa_gls=opt", "-L", "qztUPF", "+floatparameters+pa_time0param+pa_checkparam", "-pdu",
                     "+floatparameters+pa_prefix_pd", "-pa_optdesignname", "pd", "-pa_lib", "mylib"}));
    a.clear();
    // With a null library the "-pa_lib" pair is left out altogether, whereas a null name still
    // yields "-pa_optdesignname", with "q_pa" as its value. The whole vector is compared, so the
    // order of the arguments counts too.
    optdesignAddPowerAwareArgs(&a, nullptr, 1, nullptr);
    EXPECT_EQ(a, (std::vector<std::string>{"-pa_gls=opt", "-L", "qztUPF",
                                           "+floatparameters+pa_time0param+pa_checkparam", "zor_top",
                                           "-pa_optdesignname", "q_pa"}));
}

TEST_F(OptDesignRead, ProxyMapIsReadBoundedly)
{
    std::vector<std::string> recs = goodRecords();
    std::string bytes = optdesignEncodeDepsFile(recs, 1);
    std::string digest = optdesignRecordsDigest(recs);
    std::string longWord(5000, 'w');
    // After the header and a title line, each group line ends with its number of proxy lines, and
    // each of those holds four words and a number. A group may have none, as "mid 0" shows. Both
    // oversized counts announce far more entries than the text contains.
    struct Case {
        const char* name;
        std::string map;
        int result;
        int groups;
    } cases[] = {
        {"good",
         proxyHeader(2) + "title line\nw /lib/a top 2\nlibx ux t1 t2 5\nliby uy t3 t4 6\n"
                          "w /lib/a mid 0\n",
         1, 2},
        {"long words are kept whole", proxyHeader(1) + "t\nw /lib/a top 1\n" + longWord + " u a b 1\n", 1, 1},
        {"short header", std::string(20, '\0'), 0, 0},
        {"group count past the file", proxyHeader(0x7fffffff) + "t\nw /lib/a top 0\n", 0, 0},
        {"proxy count past the file", proxyHeader(1) + "t\nw /lib/a top 2000000000\n", 0, 0},
        {"missing proxy line", proxyHeader(1) + "t\nw /lib/a top 2\nl u a b 1\n", 0, 0},
        {"garbage count", proxyHeader(1) + "t\nw /lib/a top x\n", 0, 0},
        {"too few words", proxyHeader(1) + "t\nw /lib/a top 1\nl u 1\n", 0, 0},
    };
    int i = 0;
    for (const Case& c : cases) {
        LibUnit* u = design("px" + std::to_string(i++), bytes, digest);
        // The map is written into the unit's directory beside a good _deps file, so a failing
        // open() can only be due to the map.
        std::ofstream(unitDir(u) + "/_proxy_du_map", std::ios::binary) << c.map;
        int result = -1;
        std::string err = open(u, 1, &result);
        EXPECT_EQ(result, c.result) << c.name << err;
        EXPECT_EQ(optdesignProxyGroupCount(handle_), c.groups) << c.name;
        if (!c.result) {
            EXPECT_NE(
                err.find("Problem while reading proxy du map file \"" + unitDir(u) + "/_proxy_du_map\"."),
                std::string::npos)
                << c.name << err;
        }
    }
    // Lookup in the first case's map.
    LibUnit* u = design("pxfind", bytes, digest);
    std::ofstream(unitDir(u) + "/_proxy_du_map", std::ios::binary) << cases[0].map;
    int result = 0;
    open(u, 1, &result);
    ASSERT_EQ(result, 1);
    // The first two arguments pick the group and the last two the proxy line in it. The line "liby
    // uy t3 t4 6" gives words[2] = "t3" and number = 6.
    const OptProxy* p = optdesignProxyMapFind(handle_, "/lib/a", "top", "liby", "uy");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->words[2], "t3");
    EXPECT_EQ(p->number, 6);
    // The group "mid" exists but has no proxies, and "/lib/b" has no group; both give null even
    // though "liby uy" is present under "top".
    EXPECT_EQ(optdesignProxyMapFind(handle_, "/lib/a", "mid", "liby", "uy"), nullptr);
    EXPECT_EQ(optdesignProxyMapFind(handle_, "/lib/b", "top", "liby", "uy"), nullptr);
}

TEST_F(OptDesignRead, DependencyVersionsAndAccessLock)
{
    // The version is kept under a different property for each kind of unit: LIB_VERILOG_VER for
    // 'v' and LIB_VERSION for 'E'. The unit "bare" gets neither.
    LibUnit* m = libinfoCreateUnit("m", 'v');
    libinfoRegisterUnit(lib_, m);
    libinfoUnitPrependString(m, LIB_VERILOG_VER, "mv1");
    LibUnit* e = libinfoCreateUnit("e", 'E');
    libinfoRegisterUnit(lib_, e);
    libinfoUnitPrependString(e, LIB_VERSION, "ev1");
    LibUnit* bare = libinfoCreateUnit("bare", 'E');
    libinfoRegisterUnit(lib_, bare);
    std::string lib = dir_.string();
    // Builds the smallest usable file: one mapping, one object and one dependency, matching the
    // three counts in the header. The dependency names the fixture's own library directory, so it
    // resolves to the units registered above.
    auto depsOf = [&](const std::string& primary, const std::string& version) {
        return std::vector<std::string>{
            header(1, 1, 1), "L " + counted("work") + " " + counted(lib), "X 3 a.o 0 0 1",
            "D " + counted(lib) + " " + counted(primary) + " 0 " + counted(version) + " 0 0 0 0"};
    };
    struct Case {
        const char* primary;
        const char* version;
        int result;
        const char* message;
    } cases[] = {
        {"m", "mv1", 1, ""},
        {"e", "ev1", 1, ""},
        {"e", "ev0", 0, "Design unit '"},
        {"bare", "x", 0, "is missing or has an invalid version string"},
        {"gone", "x", 0, "Could not find"},
    };
    int i = 0;
    for (const Case& c : cases) {
        auto recs = depsOf(c.primary, c.version);
        LibUnit* u = design("dv" + std::to_string(i++), optdesignEncodeDepsFile(recs, 2),
                            optdesignRecordsDigest(recs));
        int result = 0;
        // Opening succeeds even for stale or absent dependencies, because its check covers only
        // the file's own digest. Dependency versions are compared by the separate call below.
        open(u, 1, &result);
        ASSERT_EQ(result, 1) << c.primary;
        // Capturing starts after open() so that only the messages of the dependency check are
        // collected. It must be ended before the next round, since googletest allows one stderr
        // capture at a time.
        testing::internal::CaptureStderr();
        EXPECT_EQ(optdesignCheckDependencyVersions(handle_, 1), c.result) << c.primary;
        std::string err = testing::internal::GetCapturedStderr();
        // An empty message is found at position 0 in any text, so the successful rows put no
        // condition on stderr.
        EXPECT_NE(err.find(c.message), std::string::npos) << c.primary << err;
        // The conversion to std::string makes this compare the text; two char pointers would be
        // compared by address.
        if (c.result == 0 && std::string(c.version) == "ev0") {
            EXPECT_NE(err.find("has been recompiled"), std::string::npos) << err;
        }
    }
    // The access lock of a design must be writable.
    LibUnit* d = libinfoCreateUnit("locked", 'T');
    libinfoRegisterUnit(lib_, d);
    testing::internal::CaptureStderr();
    // No lock file exists yet, so the check fails and names the path it tried: the library
    // directory, then the unit name with "__lock" appended.
    EXPECT_EQ(optdesignCheckAccessLock(d), 0);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Cannot access lock file \"" + lib + "/locked__lock\"."), std::string::npos) << err;
    EXPECT_NE(err.find("A lock file was expected to be created by sintow for ostrel"), std::string::npos)
        << err;
    // Creating the file is the only change between the two calls, so the second result depends on
    // the file and not on anything remembered from the first.
    std::ofstream(lib + "/locked__lock") << "x";
    EXPECT_EQ(optdesignCheckAccessLock(d), 1);
}

}  // namespace

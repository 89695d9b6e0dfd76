// Compiler sessions: the scan with its cleanup, beginning a session, recorded variables,
// the env file written and read back, and damaged env files.
#include "libstore/libinfo_session.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <utility>
#include <vector>

#include "base/dstr.h"
#include "libinfo_query_support.h"
#include "libstore/lib_access.h"
#include "libstore/lib_file.h"
#include "libstore/libinfo_registry.h"

namespace {

using namespace libinfo_test;
using ini_test::exists;
using ini_test::read_file;
using ini_test::write_file;
using Pairs = std::vector<std::pair<std::string, std::string>>;

// Callback for libinfoSessionReadEnv. The data pointer must be a Pairs, to which one pair is
// appended per call. Both texts become std::string from C strings, so a name holding a zero byte
// arrives cut at that byte.
void collect(const char* name, const char* value, void* data)
{
    static_cast<Pairs*>(data)->emplace_back(name, value);
}

class Session : public UnitScratch {
protected:
    // A directory library with session directories 0..count-1, each with an env file.
    std::string sessionLibrary(const std::string& name, const std::string& info, int count)
    {
        // A count of 0 makes only the library with its _info. Each env file gets just the two
        // header lines and no variables, since the scan tests look only at whether a directory
        // exists.
        std::string dir = library(name, info);
        for (int n = 0; n < count; ++n) {
            // std::to_string writes decimal, while the flat test below names sessions in
            // hexadecimal. The two agree only for 0 to 9, so count must not go above 10.
            std::string s = dir + "/__session_" + std::to_string(n);
            ::mkdir(s.c_str(), 0777);
            write_file(s + "/env", "0\n0\n");
        }
        return dir;
    }
    static bool hasSession(const std::string& dir, int n)
    {
        // The number is written in decimal here too, so ask only about sessions 0 to 9.
        return exists(dir + "/__session_" + std::to_string(n));
    }
    // Reads an env file of the given bytes back through a unit of session 0.
    Pairs readBack(const std::string& bytes)
    {
        // The unit's !i122 line ties it to session 0, which is how the reader finds the env file.
        // Repeated calls use the same directory: a second mkdir fails without harm and the env
        // file is written again, so each call reads its own bytes.
        std::string dir = library("rb", "m255\nK4\nz0\nEtop\n!i122 0\n");
        ::mkdir((dir + "/__session_0").c_str(), 0777);
        write_file(dir + "/__session_0/env", bytes);
        LibInfo* lib = load(dir);
        EXPECT_NE(lib, nullptr);
        Pairs pairs;
        libinfoSessionReadEnv(libinfoFirstPrimary(lib), collect, &pairs);
        libinfoFreeLibrary(lib);
        return pairs;
    }
};

TEST_F(Session, ScanTakesTheLargestNumberAndRemovesUnusedSessions)
{
    // Unit top names session 0, mid names 3 and old names none. The largest number is therefore 3,
    // and of the directories 0 to 4 only 1 and 2 are both below it and named by no unit.
    std::string dir = sessionLibrary("lib", "m255\nK4\nz0\nEtop\n!i122 0\nEmid\n!i122 3\nEold\n", 5);
    LibInfo* lib = load(dir);
    ASSERT_NE(lib, nullptr);
    EXPECT_EQ(libinfoSessionScan(lib), 3);
    EXPECT_TRUE(hasSession(dir, 0));
    EXPECT_FALSE(hasSession(dir, 1));
    EXPECT_FALSE(hasSession(dir, 2));
    EXPECT_TRUE(hasSession(dir, 3));
    EXPECT_TRUE(hasSession(dir, 4));  // beyond the session number: never touched
    // Computed once: a directory made now is not cleaned by a second scan.
    ::mkdir((dir + "/__session_1").c_str(), 0777);
    EXPECT_EQ(libinfoSessionScan(lib), 3);
    EXPECT_TRUE(hasSession(dir, 1));
    // Beginning a session acts once per record.
    libinfoBeginSession(lib);
    // The new session is one above the scanned maximum, 3 + 1 = 4. The state flag checked next
    // records that a session has begun, and the second call below must leave the number at 4.
    EXPECT_EQ(libinfoSessionScan(lib), 4);
    EXPECT_TRUE(lib->state & LIBINFO_STATE_SESSION);
    libinfoBeginSession(lib);
    EXPECT_EQ(libinfoSessionScan(lib), 4);
    EXPECT_EQ(libinfoSessionScan(nullptr), -1);
}

TEST_F(Session, CleanupWalksOnlyTheSessionDirectoriesPresent)
{
    // A corrupt, huge number: the cleanup still ends at once and removes only the
    // unused session directories this code names.
    std::string dir = sessionLibrary("big", "m255\nK4\nz0\nEtop\n!i122 2147483632\nEmid\n!i122 1\n", 3);
    // None of these is a name the library would write for a number: one has a leading zero, one an
    // upper-case digit, one a letter that is no hexadecimal digit, and one no digit at all. The
    // cleanup must match names strictly, not merely parse them.
    for (const char* other : {"__session_01", "__session_A", "__session_x", "__session_"})
        ::mkdir((dir + "/" + other).c_str(), 0777);
    // The name __session_a is well formed and stands for 10, which is below the huge maximum and
    // named by no unit. Being a plain file instead of a directory is all that keeps it.
    write_file(dir + "/__session_a", "a file, not a session directory");
    LibInfo* lib = load(dir);
    ASSERT_NE(lib, nullptr);
    // 0x7ffffff0 is 2147483632, the number given to top. Trying each number from 0 up to it would
    // take billions of steps, so the cleanup has to go by the directory entries it finds.
    EXPECT_EQ(libinfoSessionScan(lib), 0x7ffffff0);
    EXPECT_FALSE(hasSession(dir, 0));
    EXPECT_TRUE(hasSession(dir, 1));
    EXPECT_FALSE(hasSession(dir, 2));
    for (const char* kept : {"__session_01", "__session_A", "__session_x", "__session_", "__session_a"})
        EXPECT_TRUE(exists(dir + "/" + kept)) << kept;
}

TEST_F(Session, ScanKeepsDirectoriesWhenTheLibraryMayNotChange)
{
    // One library that must keep its directories: the _info text, whether the writable flag is
    // cleared after loading, and the session number the scan still has to report.
    struct Case {
        const char* what;
        const char* info;
        bool readOnly;
        int expected;
    };
    // Sessions 0 and 1 exist in each case and no unit names them. With a maximum of 2 both would
    // be removed from an ordinary directory library, so their survival shows that the condition
    // under test stopped the cleanup.
    const Case cases[] = {
        {"no units", "m255\nK4\nz0\n", false, -1},
        {"locked", "m255\nK4\nz0\n!s8c yes\nEtop\n!i122 2\n", false, 2},
        {"_info not writable", "m255\nK4\nz0\nEtop\n!i122 2\n", true, 2},
        {"archive library", "m255\nK4\nz1\nEtop\n!i122 2\n", false, 2},
    };
    int i = 0;
    for (const Case& c : cases) {
        std::string dir = sessionLibrary("keep" + std::to_string(i++), c.info, 2);
        LibInfo* lib = load(dir);
        ASSERT_NE(lib, nullptr) << c.what;
        // The flag is cleared in the loaded record, not on disk. It has to happen before the first
        // scan, because the result is computed once and the cleanup goes with it.
        if (c.readOnly)
            lib->state &= ~LIBINFO_STATE_WRITABLE;
        EXPECT_EQ(libinfoSessionScan(lib), c.expected) << c.what;
        EXPECT_TRUE(hasSession(dir, 0)) << c.what;
        EXPECT_TRUE(hasSession(dir, 1)) << c.what;
        libinfoFreeLibrary(lib);
    }
    // A library without units gets session 0 when one begins.
    LibInfo* empty = load(sessionLibrary("empty", "m255\nK4\nz0\n", 0));
    ASSERT_NE(empty, nullptr);
    // With no unit to give a number the scan reports -1, so the session begun next is -1 + 1 = 0.
    EXPECT_EQ(libinfoSessionScan(empty), -1);
    libinfoBeginSession(empty);
    EXPECT_EQ(libinfoSessionScan(empty), 0);
}

TEST_F(Session, RecordedNamesAndTheFirstValueWins)
{
    libinfoSessionSetEnv("$(HOME)", "/root");
    libinfoSessionSetEnv("HOME", "/elsewhere");
    libinfoSessionSetEnv("${HOME}", "/again");
    libinfoSessionSetEnv("$PATH", "/bin");
    libinfoSessionSetEnv("$(x", "1");   // unmatched: only the '$' goes
    libinfoSessionSetEnv("${a)", "2");  // mismatched brackets stay
    libinfoSessionSetEnv("$()", "3");   // two characters: kept
    libinfoSessionSetEnv(nullptr, "4");
    // The first three calls all reduce to HOME and count once, and the null name is dropped. That
    // leaves HOME, PATH, (x, {a) and (), five names.
    EXPECT_EQ(libinfoSessionEnvCount(), 5);

    std::string dir = library("w", "m255\nK4\nz0\nEtop\n!i122 0\n");
    LibInfo* lib = load(dir);
    ASSERT_NE(lib, nullptr);
    libinfoBeginSession(lib);
    // Unit top was made in session 0, so the begun session is 1 and the env file goes to
    // __session_1. The test makes no such directory; the write has to.
    ASSERT_EQ(libinfoSessionScan(lib), 1);
    ASSERT_EQ(libinfoSessionWriteEnv(lib), 0);
    // After the two header lines each variable takes two records, name then value, each with its
    // length, a blank and the text. Names come in byte order, not in the order recorded: '(' sorts
    // before the capitals and '{' after them. HOME keeps /root, its first value.
    EXPECT_EQ(read_file(dir + "/__session_1/env"),
              "0\n0\n2 ()\n1 3\n2 (x\n1 1\n4 HOME\n5 /root\n4 PATH\n4 /bin\n3 {a)\n1 2\n");
}

TEST_F(Session, EnvFileWrittenAndReadBack)
{
    libinfoSessionSetEnv("$(HOME)", "/root");
    libinfoSessionSetEnv("HOME", "/other");
    libinfoSessionSetEnv("X", nullptr);
    std::string dir = library("lib", "m255\nK4\nz0\nEtop\n");
    LibInfo* lib = load(dir);
    ASSERT_NE(lib, nullptr);
    libinfoBeginSession(lib);
    ASSERT_EQ(libinfoSessionWriteEnv(lib), 0);
    // X was recorded with a null value, which is written as a bare 0 without the blank that
    // follows other lengths.
    EXPECT_EQ(read_file(dir + "/__session_0/env"), "0\n0\n4 HOME\n5 /root\n1 X\n0\n");

    // A variable after the valueless one, and a value with blanks and a line feed.
    libinfoSessionSetEnv("Y", "a b\nc");
    // Writing again in the same session replaces the whole file, so the earlier variables appear
    // once and Y is added. Its value counts 5 bytes including the line feed, and the reader must
    // go by that length instead of stopping at the line end.
    ASSERT_EQ(libinfoSessionWriteEnv(lib), 0);
    EXPECT_EQ(read_file(dir + "/__session_0/env"), "0\n0\n4 HOME\n5 /root\n1 X\n0\n1 Y\n5 a b\nc\n");
    LibUnit* top = libinfoFirstPrimary(lib);
    // The _info text gave top no session number, so the test adds 0, the session just written.
    // Without it the read below would find nothing.
    libinfoUnitPrependInt(top, LIB_COMPILER_SESSION_CREATION_NUMBER, 0);
    Pairs pairs;
    // The return value is the number of pairs handed to the callback. X comes back with an empty
    // text, so a caller cannot tell a missing value from an empty one.
    EXPECT_EQ(libinfoSessionReadEnv(top, collect, &pairs), 3);
    EXPECT_EQ(pairs, (Pairs{{"HOME", "/root"}, {"X", ""}, {"Y", "a b\nc"}}));

    // Without a session number, or with -1, nothing is read.
    LibUnit* other = libinfoCreateUnit("other", 'E');
    // A created unit belongs to no library yet. Setting the link leaves the absent session number
    // as the only reason for reading nothing.
    other->library = lib;
    EXPECT_EQ(libinfoSessionReadEnv(other, collect, &pairs), 0);
    libinfoUnitPrependInt(other, LIB_COMPILER_SESSION_CREATION_NUMBER, -1);
    EXPECT_EQ(libinfoSessionReadEnv(other, collect, &pairs), 0);
    EXPECT_EQ(libinfoSessionReadEnv(nullptr, collect, &pairs), 0);
}

TEST_F(Session, NothingWrittenWhenTheLibraryMayNotChange)
{
    // With a variable recorded and a session begun in both libraries below, only the lock or the
    // cleared flag can account for the -1.
    libinfoSessionSetEnv("A", "1");
    std::string locked = library("locked", "m255\nK4\nz0\n!s8c yes\nEtop\n");
    LibInfo* lib = load(locked);
    ASSERT_NE(lib, nullptr);
    libinfoBeginSession(lib);
    EXPECT_EQ(libinfoSessionWriteEnv(lib), -1);
    EXPECT_FALSE(exists(locked + "/__session_0"));

    std::string readOnly = library("ro", "m255\nK4\nz0\nEtop\n");
    lib = load(readOnly);
    ASSERT_NE(lib, nullptr);
    lib->state &= ~LIBINFO_STATE_WRITABLE;
    libinfoBeginSession(lib);
    EXPECT_EQ(libinfoSessionWriteEnv(lib), -1);
    EXPECT_FALSE(exists(readOnly + "/__session_0"));

    // No variables, or no session yet (-1): nothing either.
    libinfoSessionClearEnv();
    std::string plain = library("plain", "m255\nK4\nz0\nEtop\n");
    lib = load(plain);
    libinfoBeginSession(lib);
    // A session has begun here but the variables were cleared. The next library has the opposite
    // state: a variable is recorded but no session has begun. Both must be present before anything
    // is written.
    EXPECT_EQ(libinfoSessionWriteEnv(lib), -1);
    libinfoSessionSetEnv("A", "1");
    std::string fresh = library("fresh", "m255\nK4\nz0\nEtop\n");
    lib = load(fresh);
    EXPECT_EQ(libinfoSessionWriteEnv(lib), -1);
    EXPECT_FALSE(exists(fresh + "/__session_0"));
    // A file where the session directory belongs: nothing written, quietly.
    libinfoBeginSession(lib);
    write_file(fresh + "/__session_0", "in the way");
    EXPECT_EQ(libinfoSessionWriteEnv(lib), -1);
    EXPECT_EQ(read_file(fresh + "/__session_0"), "in the way");
    // The failed write is reported only through its -1 result; no numbered message is issued.
    EXPECT_TRUE(ini_test::captured().numbers.empty());

    // A library whose directory is not made yet gets it with its parents.
    LibInfo* made = libinfoNewLibrary(path("new/deeper/lib").c_str(), 0);
    libinfoBeginSession(made);
    // The record was created in memory without units, so its first session is 0. Writing the env
    // file then has to make new, deeper, lib and __session_0 in turn.
    EXPECT_EQ(libinfoSessionScan(made), 0);
    EXPECT_EQ(libinfoSessionWriteEnv(made), 0);
    EXPECT_EQ(read_file(path("new/deeper/lib/__session_0/env")), "0\n0\n1 A\n1 1\n");
    libinfoDestroyLibrary(made);
}

TEST_F(Session, DamagedEnvFilesStopReading)
{
    // The bytes are a std::string and not a C text because one case holds a zero byte and needs
    // its length given.
    struct Case {
        const char* what;
        std::string bytes;
        Pairs expected;
    };
    const Pairs one{{"HOME", "/root"}};
    // Lengths are hexadecimal and must fit in what is left of the file. In "6 HOME" only 5 bytes
    // remain, HOME and its line feed, so nothing is reported. ffffffff is the largest 32-bit
    // value, which a check that added one to it in 32 bits would wrap to 0. Pairs completed before
    // the damage stay reported, and an empty name drops its value as well.
    const Case cases[] = {
        {"empty", "", {}},
        {"header only", "0\n0\n", {}},
        {"upper-case header digits", "1A\nFF\n4 HOME\n5 /root\n", one},
        {"name cut short", "0\n0\n4 HO", {}},
        {"no value length", "0\n0\n4 HOME\n", {}},
        {"value cut short", "0\n0\n4 HOME\n5 /ro", {}},
        {"value without its line feed", "0\n0\n4 HOME\n5 /root", one},
        {"name length past the end", "0\n0\nffffffff HOME\n5 /root\n", {}},
        {"name length one past the end", "0\n0\n6 HOME\n", {}},
        {"value length past the end", "0\n0\n4 HOME\nfffffff0 /root\n", {}},
        {"nine digits read as eight", "0\n0\n123456789 x\n", {}},
        {"empty name skipped", "0\n0\n0 \n1 v\n4 HOME\n5 /root\n", one},
        {"empty value present", "0\n0\n1 A\n0 \n4 HOME\n5 /root\n", {{"A", ""}, {"HOME", "/root"}}},
        {"second pair kept after the first",
         "0\n0\n4 HOME\n5 /root\n1 X\n0\n1 Y\n1 y\n",
         {{"HOME", "/root"}, {"X", ""}, {"Y", "y"}}},
        {"junk after a pair", "0\n0\n4 HOME\n5 /root\nzz\n", one},
        {"binary bytes",
         std::string("0\n0\n3 a\0b\n2 \xff\xfe\n", 15),
         {{std::string("a\0b", 3), "\xff\xfe"}}},
    };
    for (const Case& c : cases) {
        Pairs got = readBack(c.bytes);
        // Names are passed as C texts: compare what a caller sees.
        Pairs expected;
        // Passing the expected texts through c_str() cuts them as collect does: the three bytes a,
        // zero, b become just "a".
        for (const auto& [n, v] : c.expected)
            expected.emplace_back(n.c_str(), v.c_str());
        EXPECT_EQ(got, expected) << c.what;
    }
}

TEST_F(Session, ReadHexDigitsAndStops)
{
    struct Case {
        const char* what;
        std::string bytes;
        bool ok;
        unsigned value;
        int next;  // the byte read after the number, -1 at the end
    };
    // The number ends at the first byte that is no hexadecimal digit, or after eight digits. For
    // 123456789 the value is 0x12345678 and the 9 is left to read. A zero byte is consumed, while
    // other stop bytes are left for the next read.
    const Case cases[] = {
        {"mixed case", "1aF\n", true, 0x1af, '\n'},
        {"eight digits at most", "123456789", true, 0x12345678, '9'},
        {"largest", "ffffffff ", true, 0xffffffffu, ' '},
        {"zero byte ends and is taken", std::string("7\0x", 3), true, 7, 'x'},
        {"zero byte first", std::string("\0x", 2), false, 0, 'x'},
        {"other byte pushed back", "g", false, 0, 'g'},
        {"end of file", "", false, 0, -1},
    };
    for (const Case& c : cases) {
        std::string file = path("hex");
        write_file(file, c.bytes);
        LibFileHandle* h = qztlibFOpenFilePath2(file.c_str(), QZTLIB_READ, QZTLIB_TYPE_DIRECTORY);
        ASSERT_NE(h, nullptr);
        // The start value 99 matches no case, so the checks show that the value is stored even on
        // failure, where it must be 0.
        unsigned value = 99;
        EXPECT_EQ(libinfoReadHex(h, &value), c.ok) << c.what;
        EXPECT_EQ(value, c.value) << c.what;
        // Reading one more byte shows where the handle stands, and so whether the stop byte was
        // pushed back or taken.
        EXPECT_EQ(qztlibFGetc(h), c.next) << c.what;
        qztlibFClose(h);
    }
}

// A file of a flat library, in its store.
void putFlat(const std::string& path, const std::string& bytes)
{
    // A failed ASSERT leaves only this helper, and the calling test runs on. The bytes go through
    // "%s", so a percent sign is written as it is but a zero byte would end the text.
    LibFileHandle* h = qztlibFOpenFilePath2(path.c_str(), QZTLIB_WRITE, QZTLIB_TYPE_FLAT);
    ASSERT_NE(h, nullptr) << path;
    qztlibFPrintf(h, "%s", bytes.c_str());
    ASSERT_EQ(qztlibFClose(h), 0) << path;
}

// A result of 0 from the access call is taken to mean that the file is in the flat store.
bool inFlat(const std::string& path) { return qztlibAccessFilePath2(path.c_str(), 0, QZTLIB_TYPE_FLAT) == 0; }

TEST_F(Session, FlatLibrariesKeepTheirSessionsInTheFlatStore)
{
    std::string dir = library("flat", "m255\nK4\nz2\nEtop\n!i122 0\nEmid\n!i122 3\n");
    auto env = [&](int n) { return dir + "/__session_" + std::to_string(n) + "/env"; };
    // Session 0 gets no env file because nothing below looks at it. Sessions 1 and 2 lie under the
    // maximum of 3 and no unit names them, so they are the ones to go.
    for (int n : {1, 2})
        putFlat(env(n), "0\n0\n");
    putFlat(env(3), "0\n0\n1 B\n2 on\n");
    LibInfo* lib = load(dir);
    ASSERT_NE(lib, nullptr);
    // The sessions no unit names go; the one mid was made in stays.
    EXPECT_EQ(libinfoSessionScan(lib), 3);
    EXPECT_FALSE(inFlat(env(1)));
    EXPECT_FALSE(inFlat(env(2)));
    EXPECT_TRUE(inFlat(env(3)));
    libinfoBeginSession(lib);
    libinfoSessionSetEnv("A", "1");
    EXPECT_EQ(libinfoSessionWriteEnv(lib), 0);
    EXPECT_TRUE(inFlat(env(4)));
    EXPECT_FALSE(exists(dir + "/__session_4"));  // no directory made for a flat library
    LibUnit* mid = libinfoFindUnit(lib, "mid", nullptr);
    Pairs pairs;
    // Unit mid names session 3, so it reads B from there and not the variable A just written to
    // session 4. Beginning a new session does not move existing units to it.
    EXPECT_EQ(libinfoSessionReadEnv(mid, collect, &pairs), 1);
    EXPECT_EQ(pairs, (Pairs{{"B", "on"}}));
}

TEST_F(Session, AFlatLibraryWithAHugeSessionNumberClearsTheLast65536BelowIt)
{
    // A flat library cannot be listed: a huge number tries only the last 65,536 below it
    // (0x86a0 .. 0x1869f), leaving what lies under them.
    std::string big = library("flatbig", "m255\nK4\nz2\nEtop\n!i122 100000\n");
    auto env = [&](const char* hex) { return big + "/__session_" + hex + "/env"; };
    // The maximum 100000 is 0x186a0, and 100000 - 65536 = 34464 is 0x86a0. The files sit just
    // below the cleared range, on its first number, inside it, on its last number 0x1869f, and on
    // the maximum itself.
    for (const char* hex : {"869f", "86a0", "c000", "1869f", "186a0"})
        putFlat(env(hex), "0\n0\n");
    LibInfo* lib = load(big);
    ASSERT_NE(lib, nullptr);
    EXPECT_EQ(libinfoSessionScan(lib), 100000);
    EXPECT_TRUE(inFlat(env("869f")));
    EXPECT_FALSE(inFlat(env("86a0")));
    EXPECT_FALSE(inFlat(env("c000")));
    EXPECT_FALSE(inFlat(env("1869f")));
    EXPECT_TRUE(inFlat(env("186a0")));  // the session in use
}

}  // namespace

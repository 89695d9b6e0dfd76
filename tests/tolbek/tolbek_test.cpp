// End-to-end tests of the tolbek library: its exports, its tables, the shape of its entries,
// and calls forwarded from user code to a stand-in kernel.
#include "kernel_standin.h"
#include "simif/entry_gen.h"
#include "simif/entry_names.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

namespace {

std::vector<std::string> listedNames()
{
    std::vector<std::string> names;
    std::string error;
    EXPECT_TRUE(simifReadEntryNames(TOLBEK_NAMES_PATH, names, error)) << error;
    return names;
}

// The expectation does not stop the caller; if loading failed, bindAll() fills nothing and the
// tests end at their own null checks.
KernelStandin& boundKernel()
{
    KernelStandin& k = KernelStandin::get();
    EXPECT_TRUE(k.ok()) << k.error();
    k.bindAll();
    k.record = KernelRecord{};
    return k;
}

// Fn must match the C prototype in the user library, as the cast checks nothing. A missing symbol
// is reported here and returned as null, so callers assert on the result.
template <typename Fn>
Fn userFn(const char* name)
{
    void* p = KernelStandin::get().userSymbol(name);
    EXPECT_NE(p, nullptr) << name << ": " << dlerror();
    return reinterpret_cast<Fn>(p);
}

TEST(TolbekLibrary, ExportsExactlyTheListedNamesAndTheAccessorUnderItsVersionNode)
{
    const std::string cmd = std::string("nm -D --defined-only '") + TOLBEK_PATH + "'";
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::set<std::string> exported;
    std::vector<std::string> unversioned;
    char line[1024];
    const std::string node(kTolbekVersionNode);
    // Each line of nm is read as address, type and name; a line without all three is skipped. The
    // scan widths are one less than the buffers, to leave room for the terminating zero.
    while (std::fgets(line, sizeof line, p) != nullptr) {
        char addr[64], type[8], name[900];
        if (std::sscanf(line, "%63s %7s %899s", addr, type, name) != 3)
            continue;
        std::string n = name;
        if (n == node)
            continue;  // the version node's own symbol
        // nm prints a versioned symbol as name@@NODE or name@NODE. The version is what follows the
        // last @ and the bare name what precedes the first, so both spellings work. Without an @
        // the whole name is kept and also listed as unversioned.
        const std::size_t at = n.find('@');
        if (at == std::string::npos || n.substr(n.find_last_of('@') + 1) != node)
            unversioned.push_back(n);
        exported.insert(n.substr(0, at));
    }
    ASSERT_EQ(pclose(p), 0);
    // The streamed message is evaluated only when the check fails, so unversioned[0] is not
    // touched while the vector is empty.
    EXPECT_TRUE(unversioned.empty()) << "first symbol outside " << node << ": " << unversioned[0];

    std::set<std::string> expected;
    for (const std::string& n : listedNames())
        expected.insert(n);
    expected.insert(std::string(kTolbekAccessor));
    // The extra one is the accessor, which is exported but is not in the names list.
    EXPECT_EQ(exported.size(), std::size_t{TOLBEK_ENTRY_COUNT + 1});
    EXPECT_EQ(exported, expected);
}

TEST(TolbekLibrary, NameTableRowsAreTheListInOrder)
{
    const KernelStandin& k = KernelStandin::get();
    ASSERT_TRUE(k.ok()) << k.error();
    const std::vector<std::string> names = listedNames();
    ASSERT_EQ(names.size(), std::size_t{TOLBEK_ENTRY_COUNT});
    ASSERT_EQ(k.tables().count, TOLBEK_ENTRY_COUNT);
    for (int n = 0; n < k.tables().count; ++n) {
        ASSERT_STREQ(k.tables().names[n].name, names[n].c_str()) << "row " << n;
        ASSERT_EQ(k.tables().names[n].reserved, nullptr) << "row " << n;
    }
    // Comparing the table with the list cannot notice a change that moves both together. These
    // fixed rows do, at the start, in the middle and further on.
    const struct {
        int row;
        const char* name;
    } pinned[] = {
        {0, "qzt_initialize_fli"},  {1, "qzt_NoFliAccess"},           {1621, "strncmp"},
        {1882, "Tcl_PkgProvideEx"}, {2284, "Tcl_ChannelHandlerProc"},
    };
    for (const auto& c : pinned)
        EXPECT_STREQ(k.tables().names[c.row].name, c.name);
}

// The slots must be the same array on each call, since the kernel fills them through one pointer
// while the entries jump through them.
TEST(TolbekLibrary, AccessorGivesTheSameTablesEveryTimeAndRefusesNullOutputs)
{
    KernelStandin& k = KernelStandin::get();
    ASSERT_TRUE(k.ok()) << k.error();
    auto accessor = reinterpret_cast<qztcifGetTablesFn>(k.entry("qztcif_get_ostrelfunc_tbls"));
    ASSERT_NE(accessor, nullptr);
    for (int round = 0; round < 2; ++round) {
        const qztFuncNameRow* names = nullptr;
        void** slots = nullptr;
        int count = -1;
        ASSERT_EQ(accessor(&names, &slots, &count), 0);
        EXPECT_EQ(names, k.tables().names);
        EXPECT_EQ(slots, k.tables().slots);
        EXPECT_EQ(count, TOLBEK_ENTRY_COUNT);
    }
    // Fresh variables with known values: a refused call must return 1 and leave the outputs that
    // were supplied as they were.
    const qztFuncNameRow* names = nullptr;
    void** slots = nullptr;
    int count = -1;
    EXPECT_EQ(accessor(&names, &slots, nullptr), 1);
    EXPECT_EQ(accessor(nullptr, &slots, &count), 1);
    EXPECT_EQ(names, nullptr);
    EXPECT_EQ(slots, nullptr);
    EXPECT_EQ(count, -1);
}

// Each entry must be the 6-byte "jmp *disp32(%rip)" aimed at its own slot, and the entries
// must lie in the code in table order.
TEST(TolbekLibrary, EveryEntryIsOneJumpThroughItsOwnSlotInTableOrder)
{
    const KernelStandin& k = KernelStandin::get();
    ASSERT_TRUE(k.ok()) << k.error();
    std::uintptr_t previous = 0;
    for (int n = 0; n < k.tables().count; ++n) {
        const char* name = k.tables().names[n].name;
        const auto* code = static_cast<const unsigned char*>(k.entry(name));
        ASSERT_NE(code, nullptr) << name;
        const auto at = reinterpret_cast<std::uintptr_t>(code);
        // Starting from 0 lets the first entry pass; after that each address must be above the one
        // before, which also rules out two names sharing one entry.
        ASSERT_GT(at, previous) << name << " is out of table order";
        previous = at;
        ASSERT_EQ(code[0], 0xFF) << name;
        ASSERT_EQ(code[1], 0x25) << name;
        std::int32_t disp;
        // The displacement starts two bytes into the instruction and need not be aligned for a
        // 32-bit read, so it is copied out.
        std::memcpy(&disp, code + 2, sizeof disp);
        // The displacement counts from the end of the 6-byte jump and is signed. An entry at
        // 0x1000 with displacement 0x2FFA refers to 0x1000 + 6 + 0x2FFA = 0x4000. A negative one
        // is sign-extended first, so a slot below the code works too.
        const std::uintptr_t target = at + 6 + static_cast<std::intptr_t>(disp);
        ASSERT_EQ(target, reinterpret_cast<std::uintptr_t>(&k.tables().slots[n])) << name;
    }
}

// Under the x86-64 System V convention the eight integer and pointer arguments outnumber the six
// registers for them, so j and l travel on the stack while the four doubles use vector registers.
// An entry that disturbed registers or the stack would spoil some value here.
TEST(TolbekForwarding, TwelveMixedArgumentsReachTheKernelAndTheResultComesBack)
{
    KernelStandin& k = boundKernel();
    auto call12 = userFn<double (*)()>("user_call12");
    ASSERT_NE(call12, nullptr);
    const double r = call12();
    const KernelRecord& s = k.record;
    EXPECT_EQ(s.a, 1);
    EXPECT_EQ(s.b, 2.5);
    EXPECT_EQ(s.c, -3L);
    EXPECT_EQ(s.d, "four");
    EXPECT_EQ(s.e, 5.25);
    EXPECT_EQ(s.f, 6L);
    EXPECT_EQ(s.g, 7);
    EXPECT_EQ(s.h, 8.125);
    EXPECT_EQ(s.i, 9L);
    EXPECT_EQ(s.j, 0x7fffffffffffL);
    EXPECT_EQ(s.k, 11.5);
    EXPECT_EQ(s.l, -12L);
    // The kernel leaves d and j out of its sum, which is 35.375. All the terms are exact in
    // binary, so comparing doubles with == is sound.
    EXPECT_EQ(r, 1 + 2.5 - 3 + 5.25 + 6 + 7 + 8.125 + 9 + 11.5 - 12);
}

// Four longs are too big to come back in registers, so the caller passes the address for the
// result as a hidden first argument and seed moves to the second integer register. The user
// function supplies the scale 0.5, hence 50 in the third word.
TEST(TolbekForwarding, StructReturnedThroughAHiddenPointerArrivesWhole)
{
    boundKernel();
    auto call = userFn<KernelBig (*)(long)>("user_struct_return");
    ASSERT_NE(call, nullptr);
    const KernelBig b = call(21);
    EXPECT_EQ(b.words[0], 21);
    EXPECT_EQ(b.words[1], 42);
    EXPECT_EQ(b.words[2], 50);
    EXPECT_EQ(b.words[3], -1);
}

TEST(TolbekForwarding, VariadicCallsPassTheirValuesThrough)
{
    struct Case {
        const char* userFunction;
        const char* printed;
        int resultBias;  // the kernel's result is this plus the printed length
    };
    const Case cases[] = {
        {"user_vpi_printf", "-7|str|2.500|1099511627776|q", 0},
        // Nine doubles: eight go in vector registers, the ninth and the int on the stack.
        {"user_tf_error",
         "tf_error:1.000000 2.000000 3.000000 4.000000 5.000000 6.000000 7.000000 8.000000 "
         "9.000000 10",
         1000},
        // A va_list handed on through an entry.
        {"user_vpi_mcd_vprintf", "x=42", 0},
    };
    for (const Case& c : cases) {
        // Binding again for each case empties the record, so text left by the case before cannot
        // satisfy this one.
        KernelStandin& k = boundKernel();
        auto fn = userFn<int (*)()>(c.userFunction);
        ASSERT_NE(fn, nullptr);
        EXPECT_EQ(fn(), c.resultBias + static_cast<int>(std::strlen(c.printed))) << c.userFunction;
        EXPECT_EQ(k.record.printed, c.printed) << c.userFunction;
    }
    // Reads what the last case left behind, so the va_list case has to stay at the end of the
    // array.
    EXPECT_EQ(KernelStandin::get().record.mcd, 3u);
}

TEST(TolbekForwarding, TclAndLibcNamedEntriesForwardWithoutShadowingTheRealOnes)
{
    KernelStandin& k = boundKernel();
    int obj = 0;
    auto tclFn = userFn<const char* (*)(void*)>("user_tcl_get_string");
    ASSERT_NE(tclFn, nullptr);
    EXPECT_STREQ(tclFn(&obj), "kernel string");
    EXPECT_EQ(k.record.tclObj, &obj);

    auto entryStrncmp = reinterpret_cast<int (*)(const char*, const char*, std::size_t)>(k.entry("strncmp"));
    auto entryGetenv = reinterpret_cast<char* (*)(const char*)>(k.entry("getenv"));
    ASSERT_NE(entryStrncmp, nullptr);
    ASSERT_NE(entryGetenv, nullptr);
    EXPECT_EQ(entryStrncmp("a", "b", 3), 9003);
    EXPECT_STREQ(entryGetenv("HOME"), "from the kernel");

    // The process's own calls still reach libc.
    ASSERT_EQ(setenv("TOLBEK_TEST_VALUE", "libc", 1), 0);
    EXPECT_STREQ(std::getenv("TOLBEK_TEST_VALUE"), "libc");
    // The volatile length keeps the compiler from working out the comparison itself, so the call
    // really goes to the library function.
    volatile std::size_t three = 3;
    EXPECT_LT(std::strncmp("abc", "abd", three), 0);
    // RTLD_DEFAULT searches the global scope, where the privately loaded tolbek must not appear.
    // The first two lookups must differ from its entries, and a name from its table that libc does
    // not have must not be found.
    EXPECT_NE(dlsym(RTLD_DEFAULT, "getenv"), k.entry("getenv"));
    EXPECT_NE(dlsym(RTLD_DEFAULT, "strncmp"), k.entry("strncmp"));
    EXPECT_EQ(dlsym(RTLD_DEFAULT, "qzt_initialize_fli"), nullptr);
}

TEST(TolbekForwardingDeathTest, AnUnfilledSlotStopsWithAMessageNamingTheEntry)
{
    // The threadsafe style starts the test program afresh for the child, which runs this test from
    // its beginning and so loads and binds its own kernel before the fatal call.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    KernelStandin& k = boundKernel();
    // No stand-in implementation carries this name, so its slot still holds its trap.
    ASSERT_EQ(k.implementations().count("qzt_NoFliAccess"), 0u);
    auto fn = reinterpret_cast<int (*)()>(k.entry("qzt_NoFliAccess"));
    ASSERT_NE(fn, nullptr);
    // The expected text is a regular expression, so the two leading asterisks are escaped. Only
    // the child process ends; the parent compares its error output.
    EXPECT_DEATH(fn(),
                 "\\*\\* Fatal: tolbek: entry 'qzt_NoFliAccess' was called before the "
                 "kernel filled its slot");
}

}  // namespace

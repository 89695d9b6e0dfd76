// End-to-end tests of the component declaration generator: fixture libraries written by
// libfixture, plain and flat, a stand-in compiler (found through KESTROW_EXE) that writes a
// fixed entity text with its signature line and counts its runs, and ghdl analysing the
// declarations.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "brackle.h"
#include "support/library_files.h"
#include "support/program_run.h"
#include "utility/hash/md5.h"

namespace fs = std::filesystem;
using testsupport::quote;
using testsupport::RunResult;

namespace {

// What the compiler writes after its signature line; the three attribute lines and the
// lines before the entity never reach the declaration.
const char kEntity[] =
    "library verilog;\n"
    "use verilog.vl_types.all;\n"
    "entity top is\n"
    "    generic(\n"
    "        W               : integer := 4\n"
    "    );\n"
    "    port(\n"
    "        clk             : in     vl_logic;\n"
    "        d               : in     vl_logic_vector(3 downto 0);\n"
    "        r               : in     vl_real;\n"
    "        q               : out    vl_logic\n"
    "    );\n"
    "    attribute qzt_svvh_generic_type : string;\n"
    "    attribute qzt_svvh_generic_type of W : constant is \"integer\";\n"
    "    attribute q_qzt_vect_attrib of q : signal is \"x\";\n"
    "    attribute qzt_sv_interconnect of top : entity is \"y\";\n"
    "end top;\n";

// The stand-in compiler: records its arguments one per line and counts its runs; writes
// "-- sig = <sig file>" and the entity text into its fifth argument (the cache file),
// unless FAIL exists, in which case it prints a complaint and fails. With PARTIAL it
// writes the signature line and the entity head, then fails. The text goes into the
// library through LIBRARY_PUT, a program that writes through the library store as the
// compiler does (into the database of a flat library).
const char kStandIn[] =
    "#!/bin/sh\n"
    "d=$(dirname \"$0\")\n"
    "echo run >> \"$d/runs.log\"\n"
    "printf '%s\\n' \"$@\" > \"$d/args.log\"\n"
    "if [ -e \"$d/FAIL\" ]; then echo 'compiler says no'; exit 3; fi\n"
    "out=\"$5\"; [ -n \"$LIBRARY_PUT\" ] && out=\"$d/entity.out\"\n"
    "if [ -e \"$d/PARTIAL\" ]; then\n"
    "  { printf -- '-- sig = %s\\n' \"$(cat \"$d/sig\")\"; head -n 3 \"$d/entity.vhd\"; } > \"$out\"\n"
    "else\n"
    "  { printf -- '-- sig = %s\\n' \"$(cat \"$d/sig\")\"; cat \"$d/entity.vhd\"; } > \"$out\"\n"
    "fi\n"
    "if [ -n \"$LIBRARY_PUT\" ]; then \"$LIBRARY_PUT\" cp \"$out\" \"$5\" || exit 4; fi\n"
    "if [ -e \"$d/PARTIAL\" ]; then echo 'compiler gave up'; exit 3; fi\n";

class Brackle : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "brackle_XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        write("tessarin.ini", "[Library]\nother = ./otherlib\n");
        write("bin/pembry", kStandIn);
        fs::permissions(dir_ / "bin/pembry", fs::perms::owner_all);
        write("bin/entity.vhd", kEntity);
        write("bin/sig", "sig1");
        library("work",
                "unit v top\n"
                "prop LIB_VERILOG_VER sig1\n"
                "unit E vent\n"
                "unit s scmod\n"
                "unit v a\"b\n"
                "prop LIB_VERILOG_VER sig1\n");
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    void write(const std::string& relative, const std::string& text)
    {
        fs::create_directories((dir_ / relative).parent_path());
        std::ofstream f(dir_ / relative, std::ios::binary);
        f << text;
    }
    void library(const std::string& name, const std::string& spec) { library(name, spec, flat_); }
    void library(const std::string& name, const std::string& spec, bool flat)
    {
        write(name + ".spec", spec);
        std::string cmd = "cd " + quote(dir_.string()) + " && " + quote(LIBFIXTURE_PROGRAM) +
                          (flat ? " -flat " : " ") + quote(name) + " < " + quote(name + ".spec");
        ASSERT_EQ(std::system(cmd.c_str()), 0) << spec;
    }
    RunResult run(const std::string& args)
    {
        std::string put = "LIBRARY_PUT=" + quote(LIBMAINT_PROGRAM) + " ";
        return testsupport::runShell("cd " + quote(dir_.string()) + " && " + put +
                                         "KESTROW_EXE=" + quote((dir_ / "bin").string()) + " " +
                                         quote(BRACKLE_PROGRAM) + " " + args,
                                     dir_ / "out.txt", dir_ / "err.txt");
    }
    // A file inside a library (absolute path): written into the database of a flat library.
    void putLibraryFile(const std::string& path, const std::string& text)
    {
        ASSERT_TRUE(testsupport::putLibraryFile(flat_, LIBMAINT_PROGRAM, path, text, dir_)) << path;
    }
    // Whether a file inside a library exists, read through the library store for a flat one.
    bool libraryFileExists(const std::string& path)
    {
        // Nothing of a flat library lies on disk as an ordinary file.
        if (flat_) {
            EXPECT_FALSE(fs::exists(path)) << path;
        }
        std::string text;
        return testsupport::readLibraryFile(flat_, LIBMAINT_PROGRAM, path, &text, dir_);
    }
    std::string abs(const std::string& rest) const { return (dir_ / rest).string(); }
    int runs()
    {
        std::ifstream f(dir_ / "bin/runs.log");
        int n = 0;
        for (std::string line; std::getline(f, line);)
            ++n;
        return n;
    }
    std::vector<std::string> compilerArgs()
    {
        std::ifstream f(dir_ / "bin/args.log");
        std::vector<std::string> args;
        for (std::string line; std::getline(f, line);)
            args.push_back(line);
        return args;
    }
    std::string cacheFile(const std::string& library, const std::string& unit,
                          const std::string& workDirectory = "work")
    {
        std::string temp = fs::canonical(dir_ / workDirectory).string() + "/_temp";
        std::string key = temp + "/svvh_" + library + "_" + unit + ".vhd";
        Md5Context c;
        md5Init(&c);
        md5Update(&c, key.data(), key.size());
        char text[23];
        md5FinalText(&c, text);
        std::string name = "svvh_";
        for (const char* p = text; *p; ++p)
            if (std::isalnum(static_cast<unsigned char>(*p)))
                name += *p;
        return temp + "/" + name;
    }
    fs::path dir_;
    bool flat_ = false;
};

// The cases that read or write files inside the library, for both layouts.
class BrackleLayout : public Brackle, public ::testing::WithParamInterface<bool> {
protected:
    BrackleLayout() { flat_ = GetParam(); }
};

INSTANTIATE_TEST_SUITE_P(Layouts, BrackleLayout, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "flat" : "plain");
                         });

std::string declaration(const char* clk, const char* d, const char* r, const char* q)
{
    return std::string(
               "component top\n"
               "    generic(\n"
               "        W               : integer := 4\n"
               "    );\n"
               "    port(\n"
               "        clk             : in") +
           clk + ";\n        d               : in" + d + "(3 downto 0);\n        r               : in" + r +
           ";\n        q               : out" + q + "\n    );\nend component;\n";
}

TEST_P(BrackleLayout, PortTypesKeepEachLineLength)
{
    struct Case {
        const char* options;
        std::string expected;
    } cases[] = {
        {"", declaration("    std_logic", "    std_logic_vector", "     vl_real", "   std_logic")},
        {"-s", declaration("    std_logic", "    std_logic_vector", "     vl_real", "   std_logic")},
        {"-b", declaration("          bit", "          bit_vector", "     vl_real", "         bit")},
        {"-bx", declaration("          bit", "          bit_vector", "     vl_real", "         bit")},
        {"-v", declaration("     vl_logic", "     vl_logic_vector", "     vl_real", "    vl_logic")},
        // Only a type directly followed by ';' becomes boolean.
        {"-bool", declaration("      boolean", "     vl_logic_vector", "     vl_real", "    vl_logic")},
        {"-r -b", declaration("          bit", "          bit_vector", "        real", "         bit")},
        {"-b -s -r", declaration("    std_logic", "    std_logic_vector", "        real", "   std_logic")},
    };
    for (const Case& c : cases) {
        RunResult r = run(std::string(c.options) + " top");
        EXPECT_EQ(r.rc, 0) << c.options << r.err;
        EXPECT_EQ(r.out, c.expected) << c.options;
        EXPECT_EQ(r.err, "") << c.options;
    }
    EXPECT_EQ(runs(), 1);  // the cache served every run after the first
}

TEST_F(Brackle, DeclarationsAnalyseInAPackage)
{
    if (std::system("command -v ghdl >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "ghdl is not installed";
    for (const char* options : {"-s -r", "-b -r"}) {
        RunResult r = run(std::string(options) + " top");
        ASSERT_EQ(r.rc, 0) << r.err;
        write("pkg.vhd",
              "library ieee;\nuse ieee.std_logic_1164.all;\npackage p is\n" + r.out + "end package;\n");
        fs::create_directories(dir_ / "ghdlwork");
        RunResult g = testsupport::runShell(
            "cd " + quote(dir_.string()) + " && ghdl -a --std=08 --workdir=ghdlwork pkg.vhd", dir_ / "g.out",
            dir_ / "g.err");
        EXPECT_EQ(g.rc, 0) << options << "\n" << r.out << g.out << g.err;
    }
}

TEST_P(BrackleLayout, CompilerArgumentsAndCacheReuse)
{
    RunResult r = run("top");
    ASSERT_EQ(r.rc, 0) << r.err;
    std::string cache = cacheFile("work", "top");
    EXPECT_EQ(compilerArgs(), (std::vector<std::string>{"-gen_entity", "-suppress", "12110", "top", cache,
                                                        "-work", "work", "-nolock", "-quiet"}));
    EXPECT_TRUE(libraryFileExists(cache));
    EXPECT_EQ(runs(), 1);
    // The same signature: the cache is read, the compiler not run.
    write("bin/entity.vhd", "entity changed is\nend changed;\n");
    r = run("top");
    EXPECT_EQ(r.out, declaration("    std_logic", "    std_logic_vector", "     vl_real", "   std_logic"));
    EXPECT_EQ(runs(), 1);
    // A recompiled unit has a new signature: the cache is made again.
    library("work", "unit v top\nprop LIB_VERILOG_VER sig2\nunit E vent\nunit s scmod\n");
    write("bin/sig", "sig2");
    r = run("top");
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(r.out, "component changed\nend component;\n");
    EXPECT_EQ(runs(), 2);
    r = run("top");
    EXPECT_EQ(runs(), 2);
    // A cache whose first line is no signature line is made again.
    putLibraryFile(cache, "garbage\n");
    r = run("top");
    EXPECT_EQ(r.out, "component changed\nend component;\n");
    EXPECT_EQ(runs(), 3);
}

TEST_F(Brackle, UnitNameWithQuoteIsOneArgument)
{
    RunResult r = run(quote("a\"b"));
    EXPECT_EQ(r.rc, 0) << r.err;
    std::vector<std::string> args = compilerArgs();
    ASSERT_EQ(args.size(), 9u);
    EXPECT_EQ(args[3], "a\"b");
    EXPECT_EQ(args[4], cacheFile("work", "a\"b"));
}

TEST_P(BrackleLayout, LibraryAndWorkOptions)
{
    library("otherlib", "unit v top\nprop LIB_VERILOG_VER sig1\n");
    // -lib alone: the named library is the work library too.
    RunResult r = run("-lib other top");
    EXPECT_EQ(r.rc, 0) << r.err;
    std::vector<std::string> args = compilerArgs();
    ASSERT_EQ(args.size(), 9u);
    EXPECT_EQ(args[6], "other");
    EXPECT_EQ(args[4].rfind(fs::canonical(dir_ / "otherlib").string() + "/_temp/svvh_", 0), 0u);
    // A different work library holds the cache.
    r = run("-lib other -work work top");
    EXPECT_EQ(r.rc, 0) << r.err;
    args = compilerArgs();
    ASSERT_EQ(args.size(), 9u);
    EXPECT_EQ(args[4], cacheFile("other", "top"));
    EXPECT_EQ(args[6], "work");
    EXPECT_TRUE(libraryFileExists(args[4]));

    // The unit's library and the work library of different layouts: the cache is written
    // and read in the work library's.
    write("tessarin.ini", "[Library]\nother = ./otherlib\nmixed = ./mixedlib\n");
    library("mixedlib", "unit v top\nprop LIB_VERILOG_VER sig1\n", !flat_);
    const std::string expected =
        declaration("    std_logic", "    std_logic_vector", "     vl_real", "   std_logic");
    int before = runs();
    for (const char* options : {"-lib mixed -work work top", "-lib other -work mixed top"}) {
        for (int pass = 0; pass < 2; ++pass) {
            r = run(options);
            EXPECT_EQ(r.rc, 0) << options << r.err;
            EXPECT_EQ(r.out, expected) << options;
        }
    }
    EXPECT_EQ(runs(), before + 2);  // each cache served the second run
    EXPECT_EQ(compilerArgs()[4], cacheFile("other", "top", "mixedlib"));
    EXPECT_EQ(fs::exists(compilerArgs()[4]), flat_) << "the cache is an ordinary file of a plain library";
}

TEST_P(BrackleLayout, ExitCodes)
{
    const std::string usage =
        "Usage: brackle [options] <module>\n"
        "Options: -help                            Print this message\n"
        "         -tessarinini <ini_filepath>      Path to tessarin.ini\n"
        "         -lib <name>                      Library name containing the module (default "
        "is work)\n"
        "         -work <name>                     Name of the work library (default is the "
        "library containing the module)\n"
        "         -s                               Generate std_logic port types (default)\n"
        "         -b                               Generate bit port types\n"
        "         -v                               Generate vl_logic port types\n"
        "         -bool                            Generate boolean port types\n";
    struct Case {
        const char* args;
        int rc;
        std::string out;
        std::string err;  // "*" when only a prefix is checked
    } cases[] = {
        {"-h", 0, usage, ""},
        {"-hel top", 0, usage, ""},
        {"-help", 0, usage, ""},
        {"-helpme top", 1, "", usage},
        {"", 1, "", usage},
        {"top vent", 1, "", usage},
        {"-x top", 1, "", usage},
        {"-tessarinini tessarin.ini -lib", 1, "", usage},
        {"-lib", 1, "", usage},
        {"-tessarinini nosuch.ini top", 1, "", "*"},
        {"-lib nosuch top", 5, "", "*"},
        {"-work nosuch top", 5, "", "*"},
        {"nounit", 6, "", "** Error: (brackle-11) Could not find work.nounit.\n"},
        {"vent", 6, "",
         "** Error: (brackle-32) Design unit 'vent' is of an invalid type. Expected a Verilog or a "
         "SystemC module or a Verilog configuration.\n"},
        {"scmod", 7, "",
         "** Error: (brackle-45) Could not locate VHDL definition for SystemC module 'scmod'\n"},
    };
    for (const Case& c : cases) {
        RunResult r = run(c.args);
        EXPECT_EQ(r.rc, c.rc) << c.args << "\n" << r.err;
        EXPECT_EQ(r.out, c.out) << c.args;
        if (c.err != "*") {
            EXPECT_EQ(r.err, c.err) << c.args;
        }
    }
    EXPECT_EQ(runs(), 0);
}

TEST_P(BrackleLayout, FailingCompilerLeavesNoCache)
{
    write("bin/FAIL", "");
    RunResult r = run("top");
    EXPECT_EQ(r.rc, 7);
    EXPECT_EQ(r.out, "");
    std::string cache = cacheFile("work", "top");
    EXPECT_EQ(r.err, "compiler says no\n** Error: (brackle-7) Failed to open VHDL file \"" + cache +
                         "\" in read mode.\n");
    EXPECT_FALSE(libraryFileExists(cache));
    // A compiler that fails after writing part of the file: the part is deleted, so that
    // the next run cannot take it for a cache with the right signature.
    fs::remove(dir_ / "bin/FAIL");
    write("bin/PARTIAL", "");
    r = run("top");
    EXPECT_EQ(r.rc, 7);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "** Error: (brackle-7) Failed to open VHDL file \"" + cache + "\" in read mode.\n");
    EXPECT_FALSE(libraryFileExists(cache));
    fs::remove(dir_ / "bin/PARTIAL");
    r = run("top");
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(r.out, declaration("    std_logic", "    std_logic_vector", "     vl_real", "   std_logic"));
    EXPECT_EQ(runs(), 3);
    // A missing compiler: no cache either.
    putLibraryFile(cache, "garbage\n");
    fs::remove(dir_ / "bin/pembry");
    r = run("top");
    EXPECT_EQ(r.rc, 7);
    EXPECT_FALSE(libraryFileExists(cache));
}

TEST_P(BrackleLayout, SystemCEntityFromTheLibrary)
{
    putLibraryFile(abs("work/_mxl_sc/_scmod.vhd"),
                   "entity scmod is\n  port(\n    a : in vl_logic;\n    b : out vl_logic_vector(1 downto "
                   "0)\n  );\nend scmod;\n");
    RunResult r = run("-b scmod");
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(r.out,
              "component scmod\n  port(\n    a : in      bit;\n    b : out      bit_vector(1 downto 0)\n"
              "  );\nend component;\n");
    EXPECT_EQ(runs(), 0);
}

// Help text lost on the way out (a full disk) is not a success.
TEST_F(Brackle, LostHelpIsAnError)
{
    if (!fs::exists("/dev/full"))
        GTEST_SKIP();
    RunResult r = testsupport::runShell("{ " + quote(BRACKLE_PROGRAM) + " --help >/dev/full; }",
                                        dir_ / "out.txt", dir_ / "err.txt");
    EXPECT_EQ(r.rc, 1);
    EXPECT_EQ(r.err,
              "** Error: (brackle-20) Cannot write file \"<stdout>\".\nNo space left on device. (errno = "
              "ENOSPC)\n");
}

// A damaged library information file (a secondary unit where a primary must come) is
// reported by its name, not taken as a missing library without a word.
TEST_F(Brackle, DamagedInfoFileIsReported)
{
    write("damaged/_info", "m255\nK4\nz0\nArtl\nEtop\n");
    RunResult r = run("-lib damaged top");
    EXPECT_EQ(r.rc, 5);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "** Error: (brackle-7) Failed to open info file \"" + (dir_ / "damaged/_info").string() +
                         "\" in read mode.\n");
    EXPECT_EQ(runs(), 0);
}

TEST_F(Brackle, OverlongEntityLineIsRefused)
{
    write("bin/entity.vhd",
          "entity top is\n  port(\n    a : in vl_logic; -- " + std::string(9000, 'x') + "\n  );\nend top;\n");
    RunResult r = run("top");
    EXPECT_EQ(r.rc, 7);
    EXPECT_EQ(r.out, "");  // nothing that looks like a whole declaration
    EXPECT_NE(r.err.find("is longer than 8191 characters"), std::string::npos) << r.err;
    // 8,191 characters and the line end still fit, also as the last line without an end.
    std::string comment = "    -- " + std::string(8191 - 7, 'y');
    for (const char* tail : {"\n", ""}) {
        write("bin/entity.vhd",
              "entity top is\n  port(\n    a : in  vl_logic\n  );\nend top;\n" + comment + tail);
        write("bin/sig", std::string("long") + (*tail ? "1" : "2"));
        library("work", std::string("unit v top\nprop LIB_VERILOG_VER long") + (*tail ? "1" : "2") + "\n");
        r = run("top");
        EXPECT_EQ(r.rc, 0) << r.err;
        EXPECT_EQ(r.out,
                  "component top\n  port(\n    a : in std_logic\n  );\nend component;\n" + comment + "\n");
    }
}

TEST(BrackleConvert, HeadsEndsAndDroppedLines)
{
    struct Case {
        std::vector<std::string> lines;
        std::string out;
    } cases[] = {
        {{"-- sig = x", "configuration cfg of top is", "end cfg;"}, "component top\nend component;\n"},
        {{"configuration odd is", "end;"}, "component odd\nend component;\n"},
        {{"entity e is", "  port(", "    attribute qzt_sv_interconnect of x : y is 1;",
          "    x : in  vl_logic", "  );", "end entity e;"},
         "component e\n  port(\n    x : in std_logic\n  );\nend component;\n"},
        // Before the port clause nothing is converted; with a single blank before the
        // type there is no room to keep the length, and the line grows by one.
        {{"entity e is", "  generic(g : vl_logic := 1);", "  port(a : in vl_logic);", "end e;"},
         "component e\n  generic(g : vl_logic := 1);\n  port(a : in std_logic);\nend component;\n"},
        {{"entity e is", "port(a :vl_logic_vector(1 downto 0));"},
         "component e\nport(a :std_logic_vector(1 downto 0));\n"},
        {{"no head at all", "end"}, ""},
        {{"entity e is\r"}, "component e\n"},
    };
    for (const Case& c : cases) {
        BrackleConverter conv;
        for (const std::string& line : c.lines) {
            std::string l = line;
            if (!l.empty() && l.back() == '\r')
                l.pop_back();
            brackleConvertLine(&conv, l);
        }
        EXPECT_EQ(conv.out, c.out) << c.lines[0];
    }
}

}  // namespace

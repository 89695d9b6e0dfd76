// Tests of small tables made with the real generator and linked with the real accessor:
// the accessor's count check, and a names list the generator must refuse.
#include "simif/tolbek_table.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// Runs the generator on a small names list in a temporary directory, compiles its assembly
// together with the accessor source into a shared library, and loads that library to call it. A
// test calls generate() first, since build() reads the t.S and t.map it leaves in dir_. build()
// can patch one piece of the assembly, which is how a table whose count disagrees with its rows is
// made. Loaded handles gather in handles_ and are closed before the directory is removed.
class GeneratedTable : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string tmpl = (fs::temp_directory_path() / "tolbek-gen-XXXXXX").string();
        // mkdtemp writes the chosen name over the X characters in place, so dir_ is taken from
        // tmpl only afterwards.
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override
    {
        for (void* h : handles_)
            dlclose(h);
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing out of TearDown.
        fs::remove_all(dir_, ec);
    }
    int generate(const std::string& names)
    {
        // The temporary stream closes at the end of this statement, so the list is on disk before
        // the generator starts.
        std::ofstream(dir_ / "names.txt") << names;
        const std::string cmd = std::string("'") + TOLBEK_GEN_PATH + "' '" + (dir_ / "names.txt").string() +
                                "' '" + (dir_ / "t.S").string() + "' '" + (dir_ / "t.map").string() +
                                "' 2>'" + (dir_ / "gen.err").string() + "'";
        // This is the raw status from system(), not an exit code; callers only compare it with 0.
        return std::system(cmd.c_str());
    }
    std::string read(const char* name)
    {
        std::ifstream in(dir_ / name);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Builds the library from the generated assembly with `from` replaced by `to`, and
    // loads it.
    void* build(const std::string& libName, const std::string& from, const std::string& to)
    {
        std::string s = read("t.S");
        if (!from.empty()) {
            const std::size_t at = s.find(from);
            // ASSERT macros return without a value and cannot be used in a function that returns a
            // pointer, so the check is followed by an explicit return.
            EXPECT_NE(at, std::string::npos);
            if (at == std::string::npos)
                return nullptr;
            s.replace(at, from.size(), to);
        }
        std::ofstream(dir_ / "e.S") << s;
        const fs::path lib = dir_ / libName;
        const std::string cmd = std::string("cc -shared -fPIC -I'") + SUITE_SOURCE_DIR + "/src' -o '" +
                                lib.string() + "' '" + (dir_ / "e.S").string() + "' '" +
                                TOLBEK_ACCESSOR_SOURCE + "' -Wl,--version-script='" +
                                (dir_ / "t.map").string() + "'";
        EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
        // RTLD_LOCAL keeps the libraries apart: they define the same names, and each is searched
        // through its own handle.
        void* h = dlopen(lib.c_str(), RTLD_NOW | RTLD_LOCAL);
        EXPECT_NE(h, nullptr) << dlerror();
        if (h)
            handles_.push_back(h);
        return h;
    }
    fs::path dir_;
    std::vector<void*> handles_;
};

// The patched cases change only the stored count, to 3 and to 1, while the two rows stay, so the
// accessor is tried with a count too high and one too low. Libraries stay loaded until TearDown,
// hence a file name for each case.
TEST_F(GeneratedTable, AccessorHandsOutMatchingTablesAndRefusesAMismatchedCount)
{
    ASSERT_EQ(generate("# two entries\nalpha_fn\nbeta_fn\n"), 0) << read("gen.err");
    const struct {
        const char* lib;
        const char* from;
        const char* to;
        int result;
    } cases[] = {
        {"libok.so", "", "", 0},
        {"libmore.so", "tolbek_entry_count:\n\t.long 2\n", "tolbek_entry_count:\n\t.long 3\n", 1},
        {"libless.so", "tolbek_entry_count:\n\t.long 2\n", "tolbek_entry_count:\n\t.long 1\n", 1},
    };
    for (const auto& c : cases) {
        void* h = build(c.lib, c.from, c.to);
        ASSERT_NE(h, nullptr) << c.lib;
        auto accessor = reinterpret_cast<qztcifGetTablesFn>(dlsym(h, "qztcif_get_ostrelfunc_tbls"));
        ASSERT_NE(accessor, nullptr) << c.lib;
        // The outputs start with known values so that a refusal can be seen to leave them
        // untouched.
        const qztFuncNameRow* names = nullptr;
        void** slots = nullptr;
        int count = -1;
        EXPECT_EQ(accessor(&names, &slots, &count), c.result) << c.lib;
        if (c.result != 0) {
            EXPECT_EQ(names, nullptr) << c.lib;
            EXPECT_EQ(slots, nullptr) << c.lib;
            EXPECT_EQ(count, -1) << c.lib;
            continue;
        }
        ASSERT_EQ(count, 2);
        EXPECT_STREQ(names[0].name, "alpha_fn");
        EXPECT_STREQ(names[1].name, "beta_fn");
        // A filled slot forwards; the entry is the library's, found through its handle.
        slots[1] = reinterpret_cast<void*>(+[](int x) { return x * 3; });
        // beta_fn is row 1, so its call goes through slots[1]: 14 * 3 = 42.
        auto beta = reinterpret_cast<int (*)(int)>(dlsym(h, "beta_fn"));
        ASSERT_NE(beta, nullptr);
        EXPECT_EQ(beta(14), 42);
    }
}

TEST_F(GeneratedTable, GeneratorRefusesABadListAndWritesNothing)
{
    // The first name is valid and the second has a space in it, so the missing output files show
    // that nothing is written for the good part of a list either. The directory is new for this
    // test, so no earlier run can have left them.
    EXPECT_NE(generate("alpha_fn\nbeta fn\n"), 0);
    EXPECT_NE(read("gen.err").find("line 2: 'beta fn' is not a C identifier"), std::string::npos)
        << read("gen.err");
    EXPECT_FALSE(fs::exists(dir_ / "t.S"));
    EXPECT_FALSE(fs::exists(dir_ / "t.map"));
}

}  // namespace

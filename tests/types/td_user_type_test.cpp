// The user type declaration file: one typedef per record per process, nested records
// first, hidden members left out; the file is read by a real SystemVerilog linter.
#include "base/dstr.h"
#include "types/td_user_type.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Builds a record descriptor that points into storage owned by this same object, so a Rec must
// outlive each use of its td.
struct Rec {
    type_desc td{};
    // A deque, because push_back leaves existing strings where they are. In a growing vector a
    // short string could move and its c_str() pointer in members would dangle.
    std::deque<std::string> names;
    std::vector<td_member> members;
    explicit Rec(std::vector<std::pair<std::string, const type_desc*>> ms)
    {
        for (auto& [n, t] : ms) {
            names.push_back(n);
            members.push_back(td_member{names.back().c_str(), 0, const_cast<type_desc*>(t), 0, 0});
        }
        td.kind = TD_RECORD;
        td.dir = 1;
        // Both words of left carry the member count, so a record of two members stores 2 and 2.
        td.left.w[0] = td.left.w[1] = static_cast<uint32_t>(ms.size());
        // Taken after the loop, since push_back may reallocate the vector and leave an earlier
        // pointer stale.
        td.u.members = members.data();
    }
};

// Describes a descending range and expects left >= right, as dir is fixed at -1: reg(7, 0, ...)
// gets width 7 - 0 + 1 = 8, and reg(0, 0, ...) gets width 1.
type_desc reg(int32_t left, int32_t right, uint32_t flags)
{
    type_desc t{};
    t.kind = TD_REG;
    t.flags = flags;
    t.left.i = left;
    t.right.i = right;
    t.dir = -1;
    t.high.i = left;
    t.low.i = right;
    t.width = static_cast<uint32_t>(left - right + 1);
    t.size = 8;
    return t;
}

// Runs each test in a fresh directory of its own (the file goes to the current one).
class UserTypeFile : public ::testing::Test {
protected:
    std::string dir_, old_;
    void SetUp() override
    {
        char cwd[PATH_MAX];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        old_ = cwd;
        // A writable array, because mkdtemp replaces the XXXXXX in place.
        char tmpl[] = "/tmp/td_user_type_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        ASSERT_EQ(chdir(dir_.c_str()), 0);
        // The record of what was written lasts for the whole process, so it is reset for each test
        // to start with nothing declared.
        td_user_type_reset();
    }
    void TearDown() override
    {
        td_user_type_reset();
        (void)chdir(old_.c_str());
        (void)std::system(("rm -rf '" + dir_ + "'").c_str());
    }
    static std::string file_text()
    {
        std::ifstream in(TD_USER_TYPE_FILE);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Asks for the type name of rec, which also writes its typedef on first use. The result is
    // copied into a std::string before the dstr is freed.
    static std::string name_of(const type_desc* rec, const char* name)
    {
        dstr d;
        dstrInit(&d);
        td_user_type_name(rec, &d, name);
        std::string s = dstrValue(&d);
        dstrFree(&d);
        return s;
    }
};

TEST_F(UserTypeFile, OncePerRecordNestedFirstHiddenLeftOut)
{
    type_desc r8 = reg(7, 0, 0x40009), r1 = reg(0, 0, 0x9);
    type_desc arr{};
    td_init_array(&arr, 0, 3, 0, -1, &r8);
    Rec inner({{"flag", &r1}, {"byte_v", &r8}});
    // "#internal" carries no hidden flag and has the same type as "flag" in inner, yet the
    // expected text omits it too: the name alone sets it apart.
    Rec outer({{"data", &r8}, {"secret", &r1}, {"#internal", &r1}, {"mem", &arr}, {"sub", &inner.td}});
    outer.members[1].flags = TD_MEMBER_HIDDEN;

    const std::string first = name_of(&outer.td, "pkt");
    const std::string again = name_of(&outer.td, "pkt");
    EXPECT_EQ(first, again);
    EXPECT_EQ(first.substr(0, 4), "pkt_");
    // The prefix is the member name "sub" under which outer reached this record.
    const std::string inner_name = name_of(&inner.td, "sub");  // already written, nested first
    char addr[32];
    std::snprintf(addr, sizeof addr, "_%p", static_cast<const void*>(&inner.td));
    EXPECT_EQ(inner_name, std::string("sub") + addr);

    // Type names contain descriptor addresses, so the expected text has to be assembled at run
    // time.
    const std::string want = "typedef struct \n{ \nreg flag;\nreg [7:0]byte_v;\n} " + inner_name + ";\n \n" +
                             "typedef struct \n{ \nreg [7:0]data;\nreg [7:0]mem[3:0];\n" + inner_name +
                             " sub;\n} " + first + ";\n \n";
    EXPECT_EQ(file_text(), want);

    // Another descriptor of the same shape gets a typedef of its own.
    Rec twin({{"flag", &r1}, {"byte_v", &r8}});
    // With a null name the prefix falls back to "rec_type_", nine characters long.
    const std::string twin_name = name_of(&twin.td, nullptr);
    EXPECT_EQ(twin_name.substr(0, 9), "rec_type_");
    EXPECT_NE(twin_name, inner_name);
}

TEST_F(UserTypeFile, DimensionsAndKeywords)
{
    type_desc r8 = reg(7, 0, 0x40009);
    type_desc packed{}, unpacked{};
    td_init_array(&packed, 0x9, 1, 0, -1, &r8);
    // Unpacked [0:5] around packed [1:0] around an 8-bit reg, so both kinds of dimension and both
    // directions appear in one type.
    td_init_array(&unpacked, 0, 0, 5, 1, &packed);
    struct Case {
        int with_keyword, packed_after;
        const char* want;
    } cases[] = {
        {0, 0, "[1:0][7:0]x[0:5]"},
        {0, 1, "x[0:5][1:0][7:0]"},
        {1, 0, "reg [1:0][7:0]x[0:5]"},
    };
    for (const Case& c : cases) {
        dstr d;
        dstrInit(&d);
        // The name goes in first; the call then places dimensions on either side of it, and the
        // keyword in front when asked.
        dstrAppend(&d, "x");
        td_sv_dimensions(&unpacked, &d, c.with_keyword, c.packed_after);
        EXPECT_STREQ(dstrValue(&d), c.want);
        dstrFree(&d);
    }
}

TEST_F(UserTypeFile, LintedByVerilator)
{
    if (std::system("command -v verilator >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "verilator not installed";
    type_desc r8 = reg(7, 0, 0x40009), r1 = reg(0, 0, 0x9);
    type_desc arr{};
    td_init_array(&arr, 0, 3, 0, -1, &r8);
    Rec inner({{"flag", &r1}, {"byte_v", &r8}});
    Rec outer({{"data", &r8}, {"secret", &r1}, {"mem", &arr}, {"sub", &inner.td}});
    outer.members[1].flags = TD_MEMBER_HIDDEN;
    // Must come before the linter runs, as this call produces the file that top.sv includes.
    const std::string name = name_of(&outer.td, "pkt");
    {
        // The inner scope closes the stream, so top.sv is flushed to disk before verilator reads
        // it. Assigning v.sub.flag makes the linter resolve the nested type through the outer one.
        std::ofstream top("top.sv");
        top << "`include \"" << TD_USER_TYPE_FILE << "\"\nmodule top;\n  " << name << " v;\n"
            << "  initial v.sub.flag = 1'b1;\nendmodule\n";
    }
    // Verilator exits with an error on warnings that are left enabled, so a zero status means
    // neither errors nor such warnings. Its output goes to lint.out to be shown on failure.
    const int rc = std::system(
        "verilator --lint-only -Wall -Wno-UNPACKED -Wno-UNUSEDSIGNAL -Wno-DECLFILENAME "
        "-Wno-UNDRIVEN top.sv > lint.out 2>&1");
    std::ifstream in("lint.out");
    std::stringstream s;
    s << in.rdbuf();
    EXPECT_EQ(rc, 0) << s.str() << "\n" << file_text();
}

}  // namespace

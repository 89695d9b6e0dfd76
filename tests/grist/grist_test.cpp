// Tests of the hardware-modeler entity generator: the identifier rules, and the built
// program against stand-in modeler libraries (complete, without two uncalled entry
// points, without a called one), with the texts byte for byte and ghdl as the judge of
// the generated VHDL.
#include <gtest/gtest.h>

#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../support/program_run.h"
#include "grist.h"

namespace fs = std::filesystem;
using testsupport::quote;

namespace {

// Compared as a whole with the error stream in the Usage test, so a changed space or line break in
// the program's help text fails there.
const std::string kUsage =
    "Usage: grist [options] <shell software filename>\n"
    "Options: -xe                           Do not generate entity declaration\n"
    "         -xa                           Do not generate architecture body\n"
    "         -c                            Generate component declaration\n"
    "         -93                           Use extended identifiers where needed\n"
    "         -tessarinini <tessarin.ini>   Specify path to the tessarin.ini file\n";

TEST(GristNames, IdentifierRules)
{
    struct Case {
        const char* text;
        int identifier;
    };
    // The second number is the expected result. The 0 rows cover a doubled, trailing or leading
    // underscore, a leading digit, characters outside letters, digits and underscore, and reserved
    // words in any case. "inx" and "ports" start with the reserved words "in" and "port" but are
    // accepted, so reserved words must match as a whole.
    const std::vector<Case> cases = {
        {"a", 1},    {"ram16", 1},      {"a_b", 1}, {"a_b_c1", 1}, {"Z80", 1},   {"", 0},
        {"a__b", 0}, {"a_", 0},         {"_a", 0},  {"1a", 0},     {"a-b", 0},   {"a b", 0},
        {"a\\b", 0}, {"in", 0},         {"IN", 0},  {"Entity", 0}, {"xnor", 0},  {"abs", 0},
        {"xor", 0},  {"UNAFFECTED", 0}, {"sla", 0}, {"inx", 1},    {"ports", 1}, {"vhdl", 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(gristIsIdentifier(c.text), c.identifier) << c.text;
    // A null text must give 0 like any other invalid name, not crash.
    EXPECT_EQ(gristIsIdentifier(nullptr), 0);
    // Words of later VHDL revisions are not reserved here.
    for (const char* word : {"protected", "context", "force", "release", "default"})
        EXPECT_EQ(gristIsReserved(word), 0) << word;
    for (const char* word : {"abs", "ACCESS", "Postponed", "xor", "literal", "group"})
        EXPECT_EQ(gristIsReserved(word), 1) << word;
}

// Gives each test its own directory and ini file. A test writes its device files with write(), may
// replace the ini with writeIni(), then calls run() and reads the result and calls(). The
// directory is removed afterwards, so nothing carries over between tests.
class Grist : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp overwrites the six X characters in place, so the path is built in a string of
        // its own and copied to dir_ only after the call has succeeded.
        std::string pattern = (fs::temp_directory_path() / "grist_XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        // The default ini has both entries, so only tests about the library or its path need to
        // write another one.
        writeIni("libsfi = " + std::string(LM_STANDIN) + "\nlibhm = /opt/hm/lib\n");
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string write(const std::string& name, const std::string& text)
    {
        fs::path p = dir_ / name;
        // The stream is a temporary and is closed at the end of this statement, so the text is on
        // disk before the path is returned. Opening truncates, so writing the same name again
        // replaces the old text.
        std::ofstream(p, std::ios::binary) << text;
        return p.string();
    }

    // Replaces the same test.ini each time; the next run() picks the new text up through ini_.
    void writeIni(const std::string& lmc) { ini_ = write("test.ini", "[lmc]\n" + lmc); }

    // Runs grist in the temporary directory with the test ini, the stand-in's call log
    // and the given environment words.
    testsupport::RunResult run(const std::string& args, const std::string& env = "")
    {
        // The log of an earlier run must go first, or its calls would be counted for this one.
        // Removing a file that does not exist is not an error here.
        fs::remove(dir_ / "calls.log");
        // The change of directory lets tests use bare names such as ram.ssw, and puts calls.log
        // where calls() looks for it. env and args go in unquoted so that they can hold several
        // words; a value with special characters must be quoted by the caller.
        std::string cmd = "cd " + quote(dir_.string()) + " && env LM_STANDIN_LOG=calls.log " + env + " " +
                          GRIST_PROGRAM + " -tessarinini " + quote(ini_) + " " + args;
        return testsupport::runShell(cmd, dir_ / "out.txt", dir_ / "err.txt");
    }

    // Holds only the calls of the latest run(), so read it before running again. A run that ends
    // before the modeler is used gives an empty text.
    std::string calls() { return testsupport::slurp(dir_ / "calls.log"); }

    fs::path dir_;
    std::string ini_;
};

std::string hostName()
{
    // The array has one byte more than gethostname may fill and starts zeroed, so the name is
    // terminated even if it is cut at 64 characters.
    char host[65] = {};
    gethostname(host, 64);
    return host;
}

std::string userName()
{
    // The session call logs host and user, so the expected log has to be built from the account
    // running the tests. It goes by the effective user id, and an id without a passwd entry gives
    // the fixed fallback name.
    const passwd* pw = getpwuid(geteuid());
    return pw ? pw->pw_name : "Null_UserName";
}

// The number decides the port: 9 gives in, 10 out and 11 inout, while 3 gives no port at all. The
// last pin has "-" in place of its name, and its port takes the other name, clk_alt.
const char* const kDevice =
    "device ram16\n"
    "pin 9 addr\n"
    "pin 10 dout\n"
    "pin 11 data\n"
    "pin 3 vcc\n"
    "pin 9 - clk_alt\n";

TEST_F(Grist, EntityArchitectureAndComponentByteForByte)
{
    write("ram.ssw", kDevice);
    auto r = run("-c ram.ssw");
    EXPECT_EQ(r.rc, 0);
    // Shared by the entity and the component, which must list the same ports. vcc is left out, and
    // the last port closes the list with " );" instead of ";".
    const std::string ports =
        "    port ( addr : in std_logic;\n"
        "           dout : out std_logic;\n"
        "           data : inout std_logic;\n"
        "           clk_alt : in std_logic );\n";
    // The architecture string joins the libhm path from the ini and the file name as given on the
    // command line, separated by "; ".
    EXPECT_EQ(r.out,
              "library ieee;\n"
              "use ieee.std_logic_1164.all;\n"
              "entity ram16 is\n"
              "    generic( DelayRange : STRING := \"Max\" );\n" +
                  ports +
                  "end;\n\n"
                  "architecture Hardware of ram16 is\n"
                  "    attribute FOREIGN : STRING;\n"
                  "    attribute FOREIGN of Hardware : architecture is \"hm_init "
                  "/opt/hm/lib; ram.ssw\";\n"
                  "begin\n"
                  "end Hardware;\n\n"
                  "component ram16\n"
                  "    generic( DelayRange : STRING := \"Max\" );\n" +
                  ports + "end component;\n\n");
    EXPECT_EQ(r.err, "");
    // The expected log fixes the order of the calls: option, session, network, device, then the
    // pins.
    std::string log =
        "lm_set_simulator_option 227 0\n"
        "lm_begin_modeling_session 0x9000001 " +
        hostName() + " " + userName() +
        "\n"
        "lm_net_init\n"
        "lm_create_shell_software_f ram.ssw\n"
        "lm_inquire_ssw_device 126\n";
    // All five pins of kDevice are asked about, vcc too, although only four become ports. The
    // count must follow kDevice if pins are added there.
    for (int pin = 0; pin < 5; ++pin) {
        log += "lm_inquire_ssw_pin " + std::to_string(pin) + " 132\n";
        log += "lm_inquire_ssw_pin_s " + std::to_string(pin) + " 144\n";
    }
    // Only the pin whose name is empty is asked again for its other name.
    log.insert(log.size(), "lm_inquire_ssw_pin_s 4 142\n");
    log += "lm_end_modeling_session\nlm_net_cleanup\n";
    // Compared as a whole, so an extra, missing or reordered library call fails even when the
    // generated text is right.
    EXPECT_EQ(calls(), log);
}

TEST_F(Grist, SectionsFollowTheOptions)
{
    write("ram.ssw", "device d1\npin 9 a\n");
    // The library and use clauses belong to this block: with -xe they disappear together with the
    // entity.
    const std::string entity =
        "library ieee;\nuse ieee.std_logic_1164.all;\nentity d1 is\n"
        "    generic( DelayRange : STRING := \"Max\" );\n"
        "    port ( a : in std_logic );\nend;\n\n";
    const std::string arch =
        "architecture Hardware of d1 is\n    attribute FOREIGN : STRING;\n"
        "    attribute FOREIGN of Hardware : architecture is \"hm_init "
        "/opt/hm/lib; ram.ssw\";\nbegin\nend Hardware;\n\n";
    const std::string component =
        "component d1\n    generic( DelayRange : STRING := \"Max\" );\n"
        "    port ( a : in std_logic );\nend component;\n\n";
    struct Case {
        const char* options;
        std::string out;
    };
    // The sections come out in a fixed order of entity, architecture, component. -xe and -xa each
    // take one away and -c adds the last, so "-xe -xa" leaves an empty output with exit code 0.
    const std::vector<Case> cases = {
        {"", entity + arch},       {"-xe", arch},   {"-xa", entity}, {"-xe -c", arch + component},
        {"-xe -xa -c", component}, {"-xe -xa", ""},
    };
    for (const Case& c : cases) {
        auto r = run(std::string(c.options) + " ram.ssw");
        EXPECT_EQ(r.rc, 0) << c.options;
        EXPECT_EQ(r.out, c.out) << c.options;
        // Even with nothing to write the session is opened and closed.
        EXPECT_NE(calls().find("lm_begin_modeling_session"), std::string::npos) << c.options;
        // Searching for both lines as one text also checks that cleanup comes directly after the
        // end of the session.
        EXPECT_NE(calls().find("lm_end_modeling_session\nlm_net_cleanup\n"), std::string::npos) << c.options;
    }
}

TEST_F(Grist, InvalidNamesWithAndWithoutExtendedIdentifiers)
{
    // "in" and "BUS" are reserved words, a__b has a doubled underscore and q_ ends in one. Ok_1 is
    // the valid name that must pass untouched in both runs.
    write("odd.ssw", "device in\npin 9 a__b\npin 10 q_\npin 11 Ok_1\npin 9 BUS\n");
    auto r = run("-xa odd.ssw");
    EXPECT_EQ(r.rc, 0);
    // Without -93 the invalid names are still written as they are and the exit code stays 0; only
    // the messages tell of them.
    EXPECT_EQ(r.out,
              "library ieee;\nuse ieee.std_logic_1164.all;\nentity in is\n"
              "    generic( DelayRange : STRING := \"Max\" );\n"
              "    port ( a__b : in std_logic;\n"
              "           q_ : out std_logic;\n"
              "           Ok_1 : inout std_logic;\n"
              "           BUS : in std_logic );\nend;\n\n");
    // One message for each bad name, the device first and then the pins in file order, with none
    // for Ok_1.
    EXPECT_EQ(r.err,
              "** Error: Device name 'in' is an invalid VHDL identifier.\n"
              "** Error: Pin name 'a__b' is an invalid VHDL identifier.\n"
              "** Error: Pin name 'q_' is an invalid VHDL identifier.\n"
              "** Error: Pin name 'BUS' is an invalid VHDL identifier.\n");

    auto x = run("-93 -c odd.ssw");
    EXPECT_EQ(x.rc, 0);
    // With -93 only the names that fail the identifier rules get backslashes, and no message is
    // given. Each backslash is doubled here for the C++ literal.
    const std::string ports =
        "    port ( \\a__b\\ : in std_logic;\n"
        "           \\q_\\ : out std_logic;\n"
        "           Ok_1 : inout std_logic;\n"
        "           \\BUS\\ : in std_logic );\n";
    EXPECT_EQ(x.out,
              "library ieee;\nuse ieee.std_logic_1164.all;\nentity \\in\\ is\n"
              "    generic( DelayRange : STRING := \"Max\" );\n" +
                  ports +
                  "end;\n\n"
                  "architecture Hardware of \\in\\ is\n"
                  "    attribute FOREIGN : STRING;\n"
                  "    attribute FOREIGN of Hardware : architecture is \"hm_init "
                  "/opt/hm/lib; odd.ssw\";\nbegin\nend Hardware;\n\n"
                  "component \\in\\\n"
                  "    generic( DelayRange : STRING := \"Max\" );\n" +
                  ports + "end component;\n\n");
    EXPECT_EQ(x.err, "");
}

TEST_F(Grist, PortClauseOnlyForUsablePins)
{
    write("none.ssw", "device empty1\n");
    // This device has pins, but neither number 3 nor number 0 gives a port, so it must come out
    // like a device without pins. VHDL does not allow an empty port list, so the whole clause has
    // to go.
    write("other.ssw", "device power1\npin 3 vcc\npin 0 gnd\n");
    for (const char* file : {"none.ssw", "other.ssw"}) {
        auto r = run(std::string("-xa ") + file);
        EXPECT_EQ(r.rc, 0) << file;
        // Looks for the bare word in the whole output, so the device names used here must not
        // contain "port".
        EXPECT_EQ(r.out.find("port"), std::string::npos) << file;
        EXPECT_NE(r.out.find("generic( DelayRange : STRING := \"Max\" );\nend;\n"), std::string::npos)
            << file;
    }
}

TEST_F(Grist, LongNamesFromTheModelerAreCut)
{
    write("long.ssw", "device d" + std::string(3000, 'x') + "\npin 9 p" + std::string(3000, 'y') + "\n");
    auto r = run("-xa long.ssw");
    EXPECT_EQ(r.rc, 0);
    // The name is 3001 characters long and 1024 are kept: the "d" and 1023 of the "x". The " is"
    // right behind them proves the cut falls exactly there.
    EXPECT_NE(r.out.find("entity d" + std::string(1023, 'x') + " is\n"), std::string::npos);
    EXPECT_NE(r.out.find("    port ( p" + std::string(1023, 'y') + " : in std_logic );\n"),
              std::string::npos);
}

TEST_F(Grist, ModelerMessages)
{
    write("ram.ssw", "device d1\npin 9 a\n");
    const std::string longText(300, 'm');
    // env chooses the library call that fails and how, output tells whether any declarations are
    // expected, and err is the complete error stream.
    struct Case {
        std::string env;
        int rc;
        bool output;
        std::string err;
    };
    // LM_STANDIN_FAIL names the failing call and LM_STANDIN_FAIL_CODE the kind of message: 0
    // prints a warning heading, 2 a note heading, 7 no heading, and leaving it out gives an error.
    // The text line below is indented by three spaces in each case.
    const std::vector<Case> cases = {
        // An error ends the session and the run.
        {"LM_STANDIN_FAIL=lm_net_init", 2, false,
         "** Error (LMC hardware modeler):\n   failure in lm_net_init\n"},
        {"LM_STANDIN_FAIL=lm_begin_modeling_session", 2, false,
         "** Error (LMC hardware modeler):\n   failure in lm_begin_modeling_session\n"},
        {"LM_STANDIN_FAIL=lm_inquire_ssw_pin", 2, false,
         "** Error (LMC hardware modeler):\n   failure in lm_inquire_ssw_pin\n"},
        // A warning or a note is printed and the run goes on.
        {"LM_STANDIN_FAIL=lm_set_simulator_option LM_STANDIN_FAIL_CODE=0", 0, true,
         "** Warning (LMC hardware modeler):\n   failure in lm_set_simulator_option\n"},
        {"LM_STANDIN_FAIL=lm_net_init LM_STANDIN_FAIL_CODE=2", 0, true,
         "** Note (LMC hardware modeler):\n   failure in lm_net_init\n"},
        {"LM_STANDIN_FAIL=lm_net_init LM_STANDIN_FAIL_CODE=7", 0, true, "   failure in lm_net_init\n"},
        // Texts are cut at 256 characters.
        {"LM_STANDIN_FAIL=lm_net_init LM_STANDIN_FAIL_CODE=0 LM_STANDIN_FAIL_TEXT=" + longText, 0, true,
         "** Warning (LMC hardware modeler):\n   " + longText.substr(0, 256) + "\n"},
        // An error while ending stops at once; the texts were already written.
        {"LM_STANDIN_FAIL=lm_end_modeling_session", 2, true,
         "** Error (LMC hardware modeler):\n   failure in lm_end_modeling_session\n"},
        // Without a device the run cannot go on, whatever the message says.
        {"LM_STANDIN_FAIL=lm_create_shell_software_f LM_STANDIN_FAIL_CODE=0", 2, false,
         "** Warning (LMC hardware modeler):\n   failure in lm_create_shell_software_f\n"},
    };
    for (const Case& c : cases) {
        auto r = run("-xa ram.ssw", c.env);
        EXPECT_EQ(r.rc, c.rc) << c.env;
        EXPECT_EQ(!r.out.empty(), c.output) << c.env;
        EXPECT_EQ(r.err, c.err) << c.env;
        const std::string log = calls();
        // The case where ending the session is itself the failure is left out of this check.
        if (c.rc == 2 && c.env.find("lm_end_modeling_session") == std::string::npos) {
            // The session was ended; cleanup is not reached.
            EXPECT_NE(log.find("lm_end_modeling_session\n"), std::string::npos) << c.env;
        }
        // This holds for each failed run, including the one that fails while ending the session
        // and the one that only printed a warning.
        if (c.rc == 2) {
            EXPECT_EQ(log.find("lm_net_cleanup"), std::string::npos) << c.env;
        }
    }
}

TEST_F(Grist, MissingEntryPoints)
{
    write("ram.ssw", "device d1\npin 9 a\n");
    // Two entry points that are never called: each missing one is reported and the run
    // goes on.
    writeIni("libsfi = " + std::string(LM_STANDIN_SPARSE) + "\nlibhm = /opt/hm/lib\n");
    auto r = run("-xa ram.ssw");
    EXPECT_EQ(r.rc, 0);
    EXPECT_NE(r.out.find("entity d1 is"), std::string::npos);
    const std::string code = "** Error: Code 2.\n";
    size_t first = r.err.find(code);
    // Must stop the test here: with npos, first + 1 would wrap to 0 and the next search would
    // start from the beginning again.
    ASSERT_NE(first, std::string::npos) << r.err;
    // Starting one character further on finds only a second message, so both missing entry points
    // must have been reported.
    EXPECT_NE(r.err.find(code, first + 1), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("lm_loop_patterns"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("lm_timing_measurement"), std::string::npos) << r.err;

    // A called entry point that is missing ends the run before the modeler is used.
    writeIni("libsfi = " + std::string(LM_STANDIN_BROKEN) + "\nlibhm = /opt/hm/lib\n");
    auto b = run("-xa ram.ssw");
    EXPECT_EQ(b.rc, 2);
    EXPECT_EQ(b.out, "");
    EXPECT_NE(b.err.find("** Error: LMC Hardware Modeler library lacks the entry point "
                         "lm_inquire_ssw_pin_s.\n"),
              std::string::npos)
        << b.err;
    // An empty log shows that the entry points are checked before the first library call, not when
    // each one is needed.
    EXPECT_EQ(calls(), "");
}

TEST_F(Grist, IniEntriesAndLibraryFailures)
{
    write("ram.ssw", "device d1\npin 9 a\n");
    // Exists and can be read but is no shared library, so it gets past the read check and fails on
    // loading. The ini names it without a directory, which works because run() changes into the
    // temporary one.
    write("not_a_library.so", "just text\n");
    struct Case {
        std::string lmc;
        std::string args;
        int rc;
        std::string err;  // expected to be found in the error stream
    };
    // Never created, so it stands for a library path that leads nowhere.
    const std::string missing = (dir_ / "gone.so").string();
    const std::vector<Case> cases = {
        {"libhm = /x\n", "ram.ssw", 2,
         "** Error: Failed to find LMC Hardware Modeler libsfi entry in project file.\n"},
        {"libsfi = " + missing + "\n", "ram.ssw", 2,
         "** Error: Unable to read LMC Hardware Modeler library file \"" + missing + "\".\n"},
        {"libsfi = not_a_library.so\n", "ram.ssw", 2, "** Error: Unable to load LMC library.\n"},
        // libsfi is expanded; with the architecture left out libhm is not needed.
        {"libsfi = $GRIST_STANDIN_DIR/" + fs::path(LM_STANDIN).filename().string() + "\n", "-xa ram.ssw", 0,
         ""},
    };
    for (const Case& c : cases) {
        writeIni(c.lmc);
        // The variable is set for each case, but only the last ini text refers to it.
        auto r = run(c.args, "GRIST_STANDIN_DIR=" + quote(fs::path(LM_STANDIN).parent_path().string()));
        EXPECT_EQ(r.rc, c.rc) << c.lmc;
        // Searching for an empty text always succeeds, so a case without an expected message needs
        // an exact comparison to prove the error stream is empty.
        if (c.err.empty()) {
            EXPECT_EQ(r.err, "") << c.lmc;
        } else {
            EXPECT_NE(r.err.find(c.err), std::string::npos) << c.lmc << r.err;
        }
        if (c.rc == 2) {
            EXPECT_EQ(r.out, "") << c.lmc;
        }
    }
    // A load failure names a code just before the failure.
    writeIni("libsfi = not_a_library.so\n");
    auto r = run("ram.ssw");
    size_t code = r.err.find("** Error: Code ");
    ASSERT_NE(code, std::string::npos) << r.err;
    // Both sides give the position of the full stop that ends the code line. For "** Error: Code
    // 5." it is 16 characters in and the line break is at 17, so 17 - 1 matches only if the load
    // failure is the very next line. The number of digits in the code does not matter.
    EXPECT_EQ(r.err.find(".\n** Error: Unable to load LMC library.\n", code), r.err.find('\n', code) - 1)
        << r.err;

    // libhm missing: message 37 and an empty path; libhm is taken as it stands.
    writeIni("libsfi = " + std::string(LM_STANDIN) + "\n");
    // -xe keeps the architecture, the section that uses libhm. The missing entry is reported but
    // does not fail the run.
    auto noHm = run("-xe ram.ssw");
    EXPECT_EQ(noHm.rc, 0);
    EXPECT_NE(noHm.out.find("architecture is \"hm_init ; ram.ssw\";\n"), std::string::npos);
    EXPECT_NE(
        noHm.err.find("Failed to find LMC Hardware Modeler libhm entry in project file \"" + ini_ + "\"."),
        std::string::npos)
        << noHm.err;
    // The dollar sign reaches the ini file as written, since no shell handles this text. Unlike
    // libsfi, the entry must appear in the architecture unexpanded.
    writeIni("libsfi = " + std::string(LM_STANDIN) + "\nlibhm = $HOME/hm\n");
    auto raw = run("-xe ram.ssw");
    EXPECT_NE(raw.out.find("architecture is \"hm_init $HOME/hm; ram.ssw\";\n"), std::string::npos);
}

TEST_F(Grist, Usage)
{
    write("ram.ssw", "device d1\n");
    struct Case {
        std::string args;
        std::string err;
    };
    // An unknown option gives the usage text alone; a missing or a second file name puts its own
    // message in front of it.
    const std::vector<Case> cases = {
        {"-z ram.ssw", kUsage},
        {"-c", "** Error: Shell software filename not specified.\n" + kUsage},
        {"ram.ssw other.ssw", "** Error: Too many filename arguments.\n" + kUsage},
    };
    for (const Case& c : cases) {
        auto r = run(c.args);
        EXPECT_EQ(r.rc, 1) << c.args;
        EXPECT_EQ(r.out, "") << c.args;
        EXPECT_EQ(r.err, c.err) << c.args;
    }
    // run() always passes -tessarinini, so a call with no arguments at all has to bypass it. It
    // gives the usage text without the message about the missing file name.
    auto bare = testsupport::runShell(GRIST_PROGRAM, dir_ / "out.txt", dir_ / "err.txt");
    EXPECT_EQ(bare.rc, 1);
    EXPECT_EQ(bare.err, kUsage);
}

// Declarations lost on the way out (a full disk) are not a complete run.
TEST_F(Grist, LostDeclarationsAreAnError)
{
    // Writes to /dev/full fail with ENOSPC; systems without that device cannot run this test.
    if (!fs::exists("/dev/full"))
        GTEST_SKIP();
    write("ram.ssw", kDevice);
    // The braces keep the redirection to /dev/full on the program itself, inside whatever output
    // file is used for the whole command.
    auto r = testsupport::runShell("cd " + quote(dir_.string()) + " && { " + GRIST_PROGRAM +
                                       " -tessarinini " + quote(ini_) + " -c ram.ssw >/dev/full; }",
                                   dir_ / "out.txt", dir_ / "err.txt");
    EXPECT_EQ(r.rc, 2);
    EXPECT_EQ(r.err,
              "** Error: (grist-20) Cannot write file \"<stdout>\".\n"
              "No space left on device. (errno = ENOSPC)\n");
}

// ghdl judges the generated VHDL: the entity with its architecture, and the component
// inside a package, plain and with extended identifiers. ghdl refuses foreign
// architectures of other simulators, so the attribute is renamed for it (the name alone);
// everything else is analysed as written.
TEST_F(Grist, GeneratedVhdlAnalyses)
{
    if (std::system("command -v ghdl >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "ghdl is not installed";
    write("ram.ssw", kDevice);
    write("odd.ssw", "device in\npin 9 a__b\npin 10 q_\npin 11 Ok_1\npin 9 BUS\npin 3 x\n");
    for (const char* file : {"ram.ssw", "odd.ssw"}) {
        auto r = run(std::string("-93 ") + file);
        ASSERT_EQ(r.rc, 0) << file;
        // A component declaration cannot stand alone in a VHDL file, so it is generated by itself
        // here and wrapped in a package below.
        auto c = run(std::string("-93 -xe -xa -c ") + file);
        ASSERT_EQ(c.rc, 0) << file;
        std::string text = r.out;
        // Both uses of the name are replaced, the declaration and the specification. The loop ends
        // because the new name does not contain the old one; 7 is the length of "FOREIGN".
        for (size_t at; (at = text.find("FOREIGN")) != std::string::npos;)
            text.replace(at, 7, "HM_ATTRIBUTE");
        // The library and use clauses are repeated because in VHDL they apply only to the design
        // unit that follows, and the component's ports need std_logic too.
        write("design.vhd", text +
                                "library ieee;\nuse ieee.std_logic_1164.all;\n"
                                "package grist_components is\n" +
                                c.out + "end package;\n");
        // The 93 standard is needed for the backslash names that odd.ssw produces; the earlier
        // VHDL standard has no extended identifiers.
        auto a = testsupport::runShell("cd " + quote(dir_.string()) + " && ghdl -a --std=93 design.vhd",
                                       dir_ / "ghdl.out", dir_ / "ghdl.err");
        EXPECT_EQ(a.rc, 0) << file << "\n" << a.out << a.err << testsupport::slurp(dir_ / "design.vhd");
    }
}

}  // namespace

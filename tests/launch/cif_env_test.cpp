// The C-interface environment record: compiler selection from options, ini file and
// defaults, the deferred note, accessors and the SystemC checks.
#include "launch/cif_env.h"

#include <string>

#include "cif_test_support.h"
#include "msg/msg_severity.h"

namespace {

using launchtest::Text;

// Runs the compiler detection against small installations built on disk and checks the record it
// leaves behind. A test plants compiler directories, ini text and options, calls cifEnvInit, then
// reads flags, paths and the note through cifEnv or the accessors. Options and ini text must be in
// place before cifEnvInit, which takes them into the record. That record and the captured message
// list are shared by the whole process, so loops over cases call cifEnvResetForTests, and clear
// the list where they count messages.
class CifEnvTest : public ciftest::CifTest {
protected:
    // Counts messages, not occurrences: a message that contains the needle twice adds one.
    size_t countSeen(const std::string& needle)
    {
        size_t n = 0;
        for (const launchtest::Seen& s : launchtest::seen())
            if (s.text.find(needle) != std::string::npos)
                ++n;
        return n;
    }
};

// With no option and no ini choice the result has no flags and an empty note. The platform name is
// the platform directory joined to the version the compiler reported, and major and minor are
// taken from that same version.
TEST_F(CifEnvTest, DefaultCompilerOfTheInstallation)
{
    compiler("gcc-7.4.0-linux_x86_64", "7.4.0\\n");
    cifEnvInit(0, 0);
    const CifEnv* env = cifEnv();
    ASSERT_NE(env, nullptr);
    EXPECT_EQ(env->flags, 0u);
    EXPECT_STREQ(env->note, "");
    EXPECT_STREQ(env->installRoot, root_.c_str());
    EXPECT_STREQ(env->platformDir, "linux_x86_64");
    EXPECT_STREQ(env->gccDir, (root_ + "/gcc-7.4.0-linux_x86_64").c_str());
    EXPECT_STREQ(env->gccVersion, "7.4.0");
    EXPECT_STREQ(env->compilerPlatform, "linux_x86_64_gcc-7.4.0");
    EXPECT_EQ(env->gccMajor, 7);
    EXPECT_EQ(env->gccMinor, 4);
    EXPECT_EQ(env->osKind, 2);
    EXPECT_EQ(env->word10, 7);
    EXPECT_EQ(cifWord10(), 7);
    EXPECT_EQ(cifIsGcc42(), 0);
    // After the free the record pointer is null, yet the string accessor still returns an empty
    // string, so callers need no null check.
    cifEnvFree(1, 0);
    EXPECT_EQ(cifEnv(), nullptr);
    EXPECT_STREQ(cifGccDir(), "");
}

// The search follows a fixed preference, not what happens to be on disk: 5.3.0 and 4.7.4 are each
// taken ahead of 4.5.0. The result is 1 when a candidate exists and 0 when none does, and in the
// second case the text still names a directory. For instance x86_64 with just gcc-7.4.0-linux
// returns 0 and names gcc-7.4.0-linux_x86_64. Selecting SystemC 2.2 changes the candidates, so an
// installed 7.4.0 is passed over.
TEST_F(CifEnvTest, DefaultCandidatesInOrder)
{
    struct Case {
        const char* machine;
        bool systemC22;
        std::vector<std::string> present;
        int result;
        std::string chosen;  // relative to the root
    } cases[] = {
        {"x86_64", false, {"gcc-4.5.0-linux_x86_64", "gcc-5.3.0-linux_x86_64"}, 1, "gcc-5.3.0-linux_x86_64"},
        {"x86_64", false, {"gcc-4.7.4-linux_x86_64", "gcc-4.5.0-linux_x86_64"}, 1, "gcc-4.7.4-linux_x86_64"},
        {"x86_64", false, {"gcc-7.4.0-linux"}, 0, "gcc-7.4.0-linux_x86_64"},
        {"i686", false, {"gcc-7.4.0-linux", "gcc-7.4.0-linux_x86_64"}, 1, "gcc-7.4.0-linux"},
        {"x86_64", true, {"gcc-7.4.0-linux_x86_64", "gcc-4.3.3-linux_x86_64"}, 1, "gcc-4.3.3-linux_x86_64"},
        {"x86_64", true, {"gcc-7.4.0-linux_x86_64"}, 0, "gcc-4.5.0-linux_x86_64"},
        {"aarch64", false, {"gcc-5.4.0-linux_aarch64"}, 1, "gcc-5.4.0-linux_aarch64"},
        {"aarch64", false, {}, 0, "gcc-5.4.0-linux_aarch64"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n);
        // Each row gets its own base directory, so the compilers of earlier rows can't be found by
        // later ones.
        std::string base = path("case" + std::to_string(n++));
        for (const std::string& d : c.present)
            mkdirs(base + "/" + d);
        // The reset comes before the SystemC and machine choices, so that they are made for this
        // row on a fresh environment.
        cifEnvResetForTests();
        if (c.systemC22)
            cifSelectSystemC22();
        cifSetMachineForTests(c.machine);
        Text dir;
        EXPECT_EQ(cifDefaultGccDir(cifMachineKind(), base.c_str(), &dir.d), c.result);
        EXPECT_EQ(dir.str(), base + "/" + c.chosen);
    }
    Text dir;
    // Kinds 0 and 4 lie outside the known 1 to 3 and give -1, which differs from the 0 for a known
    // machine without a compiler.
    EXPECT_EQ(cifDefaultGccDir(0, root_.c_str(), &dir.d), -1);
    EXPECT_EQ(cifDefaultGccDir(4, root_.c_str(), &dir.d), -1);
}

// An unrecognised or empty machine name is kind 0 but still has the platform name "linux", so the
// name alone doesn't tell whether the machine is supported.
TEST_F(CifEnvTest, MachineKindsAndNames)
{
    struct Case {
        const char* machine;
        int kind;
        const char* gccPlatform;
    } cases[] = {
        {"i386", 1, "linux"},          {"i686", 1, "linux"},
        {"x86_64", 2, "linux_x86_64"}, {"aarch64", 3, "linux_aarch64"},
        {"riscv64", 0, "linux"},       {"", 0, "linux"},
    };
    for (const Case& c : cases) {
        cifSetMachineForTests(c.machine);
        EXPECT_EQ(cifMachineKind(), c.kind) << c.machine;
        EXPECT_STREQ(cifGccPlatformName(), c.gccPlatform) << c.machine;
    }
    // An unknown machine ends the detection with the environment incomplete.
    cifSetMachineForTests("riscv64");
    compiler("gcc-7.4.0-linux_x86_64", "7.4.0\\n");
    cifEnvInit(0, 0);
    EXPECT_EQ(cifFlags(), CIF_INCOMPLETE);
    EXPECT_STREQ(cifEnv()->gccDir, "");
    EXPECT_EQ(cifEnv()->osKind, 0);

    // The machine is still riscv64 here, so the directory name follows the build width alone: 64
    // gives linux_x86_64, while 32 and 16 give linux.
    cifSetBuildWidth(64);
    EXPECT_STREQ(cifPlatformDirName(), "linux_x86_64");
    cifSetBuildWidth(32);
    EXPECT_STREQ(cifPlatformDirName(), "linux");
    cifSetBuildWidth(16);
    EXPECT_STREQ(cifPlatformDirName(), "linux");
}

// Finding nothing is recorded as CIF_INCOMPLETE without a message. Without a root the path is an
// empty string, not null.
TEST_F(CifEnvTest, NoCompilerOrNoRoot)
{
    cifEnvInit(0, 0);
    EXPECT_EQ(cifFlags(), CIF_INCOMPLETE);
    EXPECT_STREQ(cifEnv()->installRoot, root_.c_str());

    install_root_reset_for_tests();
    cifEnvInit(0, 0);
    EXPECT_EQ(cifFlags(), CIF_INCOMPLETE);
    EXPECT_STREQ(cifEnv()->installRoot, "");
    EXPECT_TRUE(launchtest::seen().empty());
}

// The compiler directory is the given path without its /bin/g++ tail. The same mistake has a
// different message number by source, 141 for the option and 92 for the ini file. A path that
// can't be used as a compiler file sets CIF_INCOMPLETE, while a well-formed path to nothing leaves
// a pending note, 144.
TEST_F(CifEnvTest, CompilerPathForms)
{
    mkdirs(path("tools/gcc/bin"));
    // A directory named g++, so that the path exists but can't be run as a compiler.
    mkdirs(path("adir/bin/g++"));
    struct Case {
        std::string value;
        bool fromOption;
        uint32_t flags;
        int message;      // 0: no problem text
        std::string dir;  // expected gccDir ("" when none)
    } cases[] = {
        {path("tools/gcc/bin/g++"), true, CIF_OPT_CPPPATH, 0, path("tools/gcc")},
        {path("tools/gcc/bin/g++"), false, CIF_INI_CPPPATH, 0, path("tools/gcc")},
        {"g++", true, CIF_OPT_CPPPATH | CIF_INCOMPLETE, 141, ""},
        {"/g++", false, CIF_INI_CPPPATH | CIF_INCOMPLETE, 92, ""},
        {path("adir/bin/g++"), true, CIF_OPT_CPPPATH | CIF_INCOMPLETE, 141, ""},
        {path("adir/bin/g++"), false, CIF_INI_CPPPATH | CIF_INCOMPLETE, 92, ""},
        {path("nowhere/bin/g++"), true, CIF_OPT_CPPPATH | CIF_NOTE_PENDING, 144, ""},
    };
    script(path("tools/gcc/bin/g++"), "echo 9.1.0\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value + (c.fromOption ? " option" : " ini"));
        cifEnvResetForTests();
        if (c.fromOption) {
            // An ini file without CppPath replaces the one from the previous row, which would
            // otherwise set its own flag as well.
            ini("[wickam]\n");
            cifSetCppPathOption(c.value.c_str());
        } else {
            ini("[wickam]\nCppPath = " + c.value + "\n");
        }
        cifEnvInit(0, 0);
        const CifEnv* env = cifEnv();
        EXPECT_EQ(env->flags, c.flags);
        EXPECT_STREQ(env->gccDir, c.dir.c_str());
        std::string note = env->note;
        if (c.message == 0) {
            EXPECT_EQ(note, "");
            EXPECT_STREQ(env->gccVersion, "9.1.0");
        } else {
            // The dash and the bracket enclose the number, so that 92 can't match as the tail of a
            // longer one.
            EXPECT_NE(note.find("-" + std::to_string(c.message) + ")"), std::string::npos) << note;
        }
        if (c.message == 141 || c.message == 92) {
            EXPECT_NE(note.find("(" + c.value + ") Point directly at a compiler executable"),
                      std::string::npos)
                << note;
        }
        // The path is kept exactly as given, even when it was rejected.
        EXPECT_STREQ(c.fromOption ? env->optCppPath : env->iniCppPath, c.value.c_str());
    }
}

// A path and a version conflict wherever they come from: one in each source, both as options, or
// both in the ini file. The result is incomplete but not pending, so the text waits in the note
// and the reads below print nothing.
TEST_F(CifEnvTest, BothKindsAreExclusive)
{
    struct Case {
        const char* iniText;
        const char* optPath;
        const char* optInstall;
    } cases[] = {
        {"[wickam]\nCppPath = /usr/bin/g++\n", nullptr, "7.4.0"},
        {"[wickam]\nCppInstall = 7.4.0\n", "/usr/bin/g++", nullptr},
        {"[wickam]\n", "/usr/bin/g++", "7.4.0"},
        {"[wickam]\nCppPath = /usr/bin/g++\nCppInstall = 7.4.0\n", nullptr, nullptr},
    };
    // A usable 7.4.0 is installed, so the empty compiler directory below comes from the conflict
    // and not from a failed search.
    compiler("gcc-7.4.0-linux_x86_64", "7.4.0\\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.iniText);
        cifEnvResetForTests();
        ini(c.iniText);
        // A null pointer stands for an option that was not given, and takes back the one set by an
        // earlier row.
        cifSetCppPathOption(c.optPath);
        cifSetCppInstallOption(c.optInstall);
        cifEnvInit(0, 0);
        EXPECT_TRUE(cifFlags() & CIF_INCOMPLETE);
        EXPECT_FALSE(cifFlags() & CIF_NOTE_PENDING);
        EXPECT_NE(std::string(cifNote()).find("are mutually exclusive. Please specify only one"),
                  std::string::npos);
        EXPECT_STREQ(cifGccDir(), "");
    }
    // The standalone conflict text must equal the note that the last row left in the record.
    Text conflict;
    cifCppOptionsConflictText(&conflict.d);
    EXPECT_EQ(conflict.str(), cifNote());
    EXPECT_TRUE(launchtest::seen().empty());
}

// A version is turned into a directory under the root as gcc-, the version, a dash and the
// platform, so 5.3.0 becomes gcc-5.3.0-linux_x86_64. One that isn't installed gives a note with
// that full path and CIF_INCOMPLETE, without falling back to a compiler that is there.
TEST_F(CifEnvTest, VersionSelection)
{
    compiler("gcc-5.3.0-linux_x86_64", "5.3.0\\n");
    compiler("gcc-7.4.0-linux_x86_64", "7.4.0\\n");
    ini("[wickam]\nCppInstall = 5.3.0\n");
    cifEnvInit(0, 0);
    EXPECT_EQ(cifFlags(), CIF_INI_CPPINSTALL);
    EXPECT_STREQ(cifGccDir(), (root_ + "/gcc-5.3.0-linux_x86_64").c_str());
    EXPECT_STREQ(cifIniCppInstall(), "5.3.0");

    cifSetCppInstallOption("4.2.1");
    // Removing the ini setting leaves the option as the single source, so no override flag or note
    // is mixed into the result.
    ini("[wickam]\n");
    cifEnvInit(0, 0);
    EXPECT_EQ(cifFlags(), CIF_OPT_CPPINSTALL | CIF_INCOMPLETE);
    std::string note = cifNote();
    EXPECT_NE(note.find("GNU compiler version \"4.2.1\" at \"" + root_ +
                        "/gcc-4.2.1-linux_x86_64\" is not installed or supported."),
              std::string::npos)
        << note;
}

// When both sources give the same kind of setting, the option wins, both source flags are set and
// a note is left pending. The first accessor that flushes prints it once and sets CIF_NOTE_SHOWN.
TEST_F(CifEnvTest, OptionOverridesIniNoteShownOnce)
{
    // "OPT" merely marks that a path option is given. The real path depends on the root, known at
    // run time, and is put in when the option is set.
    struct Case {
        const char* iniText;
        const char* optPath;
        const char* optInstall;
        const char* option;
        const char* variable;
        std::string dir;
        uint32_t flags;
    } cases[] = {
        {"[wickam]\nCppPath = /ini/bin/g++\n", "OPT", nullptr, "-cpppath", "CppPath", "/opt-gcc",
         CIF_OPT_CPPPATH | CIF_INI_CPPPATH},
        {"[wickam]\nCppInstall = 5.3.0\n", nullptr, "7.4.0", "-cppinstall", "CppInstall",
         "/gcc-7.4.0-linux_x86_64", CIF_OPT_CPPINSTALL | CIF_INI_CPPINSTALL},
    };
    compiler("gcc-7.4.0-linux_x86_64", "7.4.0\\n");
    compiler("gcc-5.3.0-linux_x86_64", "5.3.0\\n");
    compiler("opt-gcc", "8.1.0\\n");
    const std::string optCompiler = root_ + "/opt-gcc/bin/g++";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        cifEnvResetForTests();
        // The checks below count messages, so those of the previous row have to go first.
        launchtest::seen().clear();
        ini(c.iniText);
        cifSetCppPathOption(c.optPath ? optCompiler.c_str() : nullptr);
        cifSetCppInstallOption(c.optInstall);
        cifEnvInit(0, 0);
        EXPECT_EQ(cifFlags(), c.flags | CIF_NOTE_PENDING);
        std::string expected = std::string("Specifying ") + c.option +
                               " on the wickam/sintow/ostrel command line overrides the "
                               "tessarin.ini\n" +
                               c.variable + " variable setting.";
        EXPECT_NE(std::string(cifNote()).find(expected), std::string::npos) << cifNote();

        // Reads that do not flush leave the note alone.
        cifInstallRoot();
        cifPlatformDir();
        cifNote();
        cifFlags();
        EXPECT_TRUE(launchtest::seen().empty());
        // This read flushes the pending note, in contrast to the four above. It returns the
        // option's compiler, not the one from the ini file.
        EXPECT_STREQ(cifGccDir(), (root_ + c.dir).c_str());
        EXPECT_EQ(countSeen(expected), 1u);
        EXPECT_TRUE(cifFlags() & CIF_NOTE_SHOWN);
        // Further flushing reads must not repeat the note, so the list stays at one entry, which
        // doesn't carry the warning prefix.
        cifGccVersion();
        cifOsKind();
        cifWord12();
        EXPECT_EQ(launchtest::seen().size(), 1u);
        EXPECT_EQ(launchtest::seen()[0].text.find("** Warning"), std::string::npos);
    }
}

// An option over an ini setting leaves a note pending, which a flushing read would print.
// Suppression keeps that read silent, and cifMarkNoteShown does the same once suppression is
// lifted.
TEST_F(CifEnvTest, NoteSuppressionAndMarking)
{
    compiler("gcc-7.4.0-linux_x86_64", "7.4.0\\n");
    compiler("gcc-5.3.0-linux_x86_64", "5.3.0\\n");
    ini("[wickam]\nCppInstall = 5.3.0\n");
    cifSetCppInstallOption("7.4.0");
    cifEnvInit(0, 0);
    // The call returns the former setting, so a caller can restore it afterwards instead of
    // assuming it was off.
    int previous = cifSuppressNote(1);
    EXPECT_EQ(previous, 0);
    cifGccDir();
    EXPECT_TRUE(launchtest::seen().empty());
    cifSuppressNote(previous);
    cifMarkNoteShown();
    cifGccDir();
    EXPECT_TRUE(launchtest::seen().empty());
}

// A compiler that exists but reports no version is not accepted: its directory stays empty and the
// note names the executable. The flags hold CIF_NOTE_PENDING without CIF_INCOMPLETE, so testing
// for the latter alone would miss this case.
TEST_F(CifEnvTest, CompilerThatFailsGivesPendingNote)
{
    compiler("gcc-7.4.0-linux_x86_64", "");
    cifEnvInit(0, 1);
    EXPECT_EQ(cifFlags(), CIF_NOTE_PENDING);
    EXPECT_NE(std::string(cifNote()).find("Detected unknown compiler '" + root_ +
                                          "/gcc-7.4.0-linux_x86_64/bin/g++'."),
              std::string::npos)
        << cifNote();
    EXPECT_STREQ(cifEnv()->gccDir, "");
    EXPECT_EQ(cifEnv()->sessionPool, 1);
    // Asking for the major version is also a flushing read, so the note appears here.
    cifGccMajor();
    EXPECT_EQ(countSeen("Detected unknown compiler"), 1u);
    // The second argument repeats the pool choice given to cifEnvInit, which the record keeps in
    // sessionPool.
    cifEnvFree(1, 1);
}

TEST_F(CifEnvTest, Gcc42)
{
    // The directory says 7.4.0 but the program reports 4.2.1. The check follows what the compiler
    // reports, not the name of its directory.
    compiler("gcc-7.4.0-linux_x86_64", "4.2.1\\n");
    cifEnvInit(0, 0);
    EXPECT_EQ(cifIsGcc42(), 1);
    cifEnvInit(1, 0);  // skip: the record stays
    EXPECT_EQ(cifIsGcc42(), 1);
}

// One call switches the version, number, suffix and test together. The number is the version
// without its dots, so 2.3.2 is 232 and 2.2.0 is 220.
TEST_F(CifEnvTest, SystemCSelection)
{
    EXPECT_STREQ(cifSystemCVersion(), "2.3.2");
    EXPECT_EQ(cifSystemCNumber(), 232);
    EXPECT_STREQ(cifSystemCSuffix(), "_sc");
    EXPECT_EQ(cifIsSystemC22(), 0);
    cifSelectSystemC22();
    EXPECT_STREQ(cifSystemCVersion(), "2.2.0");
    EXPECT_EQ(cifSystemCNumber(), 220);
    EXPECT_STREQ(cifSystemCSuffix(), "_sc22");
    EXPECT_EQ(cifIsSystemC22(), 1);
}

// Directory names carry the information: _sc22 in the path means SystemC 2.2, otherwise 2.3 is
// reported, and the compiler version follows gcc-.
TEST_F(CifEnvTest, SystemCFilesAndWarnings)
{
    const std::string base = path("sc");
    mkdirs(base + "/_sc/design");
    mkdirs(base + "/_sc22/old_gcc-4.5.0");
    mkdirs(base + "/other_gcc-5.3.0");
    mkdirs(base + "/empty");
    mkdirs(base + "/objs");
    launchtest::writeFile(base + "/_sc/design/systemc.so", "");
    launchtest::writeFile(base + "/_sc22/old_gcc-4.5.0/systemc.so", "");
    launchtest::writeFile(base + "/other_gcc-5.3.0/a.o", "");
    // Names that merely resemble object files: neither .oo nor .o.txt may count.
    launchtest::writeFile(base + "/objs/a.oo", "");
    launchtest::writeFile(base + "/objs/b.o.txt", "");

    struct Case {
        std::string pattern;
        int library;
        int result;
    } cases[] = {
        {base + "/_sc/design", 1, 1},      {base + "/_sc/design/*", 0, 1},
        {base + "/other_gcc-5.3.0", 1, 0}, {base + "/other_gcc-5.3.0/*", 0, 1},
        {base + "/empty", 0, 0},           {base + "/objs", 0, 0},
        {base + "/missing", 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cifSystemcFilesIn(c.pattern.c_str(), c.library), c.result) << c.pattern;

    std::string list =
        base + "/_sc/design " + base + "/_sc22/old_gcc-4.5.0 " + base + "/other_gcc-5.3.0 " + base + "/empty";
    // The list is separated by blanks and the result is the number of warnings. With library 1
    // that is the _sc22 directory alone: _sc/design has a systemc.so but raises no warning, and
    // the 5.3.0 directory has just an object file.
    EXPECT_EQ(cifWarnOtherSystemC("design", base.c_str(), list.c_str(), 1), 1);
    ASSERT_EQ(launchtest::seen().size(), 1u);
    EXPECT_NE(launchtest::seen()[0].text.find(
                  "Found systemc.so with SystemC version 2.2 compiled with gcc-4.5.0 in '" + base +
                  "/_sc22/old_gcc-4.5.0'. This systemc.so is ignored and will not be used in the "
                  "current run."),
              std::string::npos)
        << launchtest::seen()[0].text;
    launchtest::seen().clear();
    // With library 0 the object file in the 5.3.0 directory counts too, giving two warnings. The
    // empty directory still adds none.
    EXPECT_EQ(cifWarnOtherSystemC("design", base.c_str(), list.c_str(), 0), 2);
    ASSERT_EQ(launchtest::seen().size(), 2u);
    EXPECT_NE(launchtest::seen()[1].text.find(
                  "Found object files with SystemC version 2.3 compiled with gcc-5.3.0 in '" + base +
                  "/other_gcc-5.3.0'. These object files are ignored"),
              std::string::npos)
        << launchtest::seen()[1].text;
}

// The return value depends on how message 6668 is configured: 1 at first, 0 after its level is
// changed, and 0 with nothing printed once it is suppressed.
TEST_F(CifEnvTest, CppOptionWithVerificationIp)
{
    EXPECT_EQ(cifCppOptionWithVerificationIp(), 1);
    EXPECT_EQ(countSeen("should not be used when verification IP"), 1u);
    msgSetLevel(1, 6668, 1);
    EXPECT_EQ(cifCppOptionWithVerificationIp(), 0);
    msgSuppress(6668, 1);
    // The earlier calls left messages in the list, so it is emptied before checking that the
    // suppressed call adds none.
    launchtest::seen().clear();
    EXPECT_EQ(cifCppOptionWithVerificationIp(), 0);
    EXPECT_TRUE(launchtest::seen().empty());
}

// An unset variable gives null and a set one its text, so callers can test the pointer and still
// read the value.
TEST_F(CifEnvTest, DumpInfoVariable)
{
    EXPECT_EQ(cifDumpInfoRequested(), nullptr);
    setenv("QZT_GNUSYS_DUMP_INFO", "yes", 1);
    EXPECT_STREQ(cifDumpInfoRequested(), "yes");
}

}  // namespace

namespace {

class CifEnvIni : public ciftest::CifTest {};

// Both $NAME and ${NAME} are replaced, in CppPath as well as CppInstall, and the record holds the
// expanded text. The directory name contains a blank, so the value must not be split or cut there.
TEST_F(CifEnvIni, IniValuesAreExpanded)
{
    compiler("gcc-5.3.0-linux_x86_64", "5.3.0\\n");
    mkdirs(path("tools it/gcc/bin"));
    script(path("tools it/gcc/bin/g++"), "echo 6.1.0\n");
    setenv("CINDLE_TEST_HOME", path("tools it").c_str(), 1);
    ini("[wickam]\nCppPath = $CINDLE_TEST_HOME/gcc/bin/g++\n");
    cifEnvInit(0, 0);
    EXPECT_EQ(cifFlags(), CIF_INI_CPPPATH);
    EXPECT_STREQ(cifIniCppPath(), path("tools it/gcc/bin/g++").c_str());
    EXPECT_STREQ(cifGccDir(), path("tools it/gcc").c_str());
    EXPECT_STREQ(cifGccVersion(), "6.1.0");

    // The same variable now holds a version instead of a path. The next cifEnvInit has to read the
    // ini file and the variable afresh, without a reset in between.
    setenv("CINDLE_TEST_HOME", "5.3.0", 1);
    ini("[wickam]\nCppInstall = ${CINDLE_TEST_HOME}\n");
    cifEnvInit(0, 0);
    EXPECT_EQ(cifFlags(), CIF_INI_CPPINSTALL);
    EXPECT_STREQ(cifGccVersion(), "5.3.0");
}

}  // namespace

// The launcher end to end: the built ostrel copied into a directory whose name holds
// blanks, with the stand-in launchrec beside it as "tarrow" and "ostrelk".
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::vector<std::string> read_lines(const std::string& path)
{
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

void copy_program(const std::string& from, const std::string& to)
{
    {
        std::ifstream in(from, std::ios::binary);
        std::ofstream out(to, std::ios::binary | std::ios::trunc);
        out << in.rdbuf();
    }
    ASSERT_EQ(chmod(to.c_str(), 0755), 0) << to;
}

struct RunResult {
    int status = -1;       // exit status, or 128 + signal
    pid_t pid = 0;         // the launcher's process id
    std::string output;    // its standard output and error
};

class OstrelE2E : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* tmp = getenv("TMPDIR");
        std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/ostrel e2e.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
        copy_program(OSTREL_PROGRAM, dir_ + "/ostrel");
        copy_program(LAUNCHREC_PROGRAM, dir_ + "/tarrow");
        copy_program(LAUNCHREC_PROGRAM, dir_ + "/ostrelk");
        SetBatchMode(-1);
    }

    void TearDown() override
    {
        std::string cmd = "rm -rf '" + dir_ + "'";
        if (system(cmd.c_str()) != 0)
            ADD_FAILURE() << "cannot remove " << dir_;
    }

    // -1: an ini file without the variable.
    void SetBatchMode(int value)
    {
        std::ofstream ini(dir_ + "/tessarin.ini", std::ios::trunc);
        ini << "[library]\nstd = $KESTROW/std\n\n[ostrel]\n";
        if (value >= 0)
            ini << "BatchMode = " << value << "\n";
    }

    RunResult Run(const std::string& program, const std::vector<std::string>& args,
                  const std::vector<std::string>& extraEnv = {}, bool ignoreSigint = false)
    {
        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e) {
            std::string entry = *e;
            if (entry.rfind("LAUNCHREC_", 0) == 0 || entry.rfind("TESSARIN", 0) == 0 ||
                entry.rfind("KESTROW", 0) == 0 || entry.rfind("ZNV_", 0) == 0)
                continue;
            env.push_back(entry);
        }
        env.push_back("TESSARIN=" + dir_ + "/tessarin.ini");
        env.push_back("LAUNCHREC_LOG=" + log());
        for (const auto& e : extraEnv)
            env.push_back(e);
        std::vector<char*> envp;
        for (auto& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);

        std::vector<std::string> words{program};
        words.insert(words.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& w : words)
            argv.push_back(w.data());
        argv.push_back(nullptr);

        std::string outPath = dir_ + "/output.txt";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);

        struct sigaction previous{};
        if (ignoreSigint) {
            struct sigaction ignore{};
            ignore.sa_handler = SIG_IGN;
            sigaction(SIGINT, &ignore, &previous);
        }
        // The launcher starts with SIGINT at its default action even when the test itself
        // runs with it ignored (a background job), unless the case asks for ignored.
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        if (!ignoreSigint) {
            sigset_t defaults;
            sigemptyset(&defaults);
            sigaddset(&defaults, SIGINT);
            posix_spawnattr_setsigdefault(&attr, &defaults);
            posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
        }
        RunResult result;
        int rc = posix_spawn(&result.pid, program.c_str(), &actions, &attr, argv.data(),
                             envp.data());
        posix_spawnattr_destroy(&attr);
        if (ignoreSigint)
            sigaction(SIGINT, &previous, nullptr);
        posix_spawn_file_actions_destroy(&actions);
        EXPECT_EQ(rc, 0) << program;
        if (rc != 0)
            return result;
        int status = 0;
        waitpid(result.pid, &status, 0);
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        result.output = read_file(outPath);
        return result;
    }

    std::string log() const { return dir_ + "/launch.log"; }

    std::vector<std::string> Logged() const { return read_lines(log()); }

    std::string dir_;
};

struct LaunchCase {
    const char* name;
    int batchMode;                  // -1: no variable
    std::vector<std::string> args;  // the launcher's arguments
    bool kernel;                    // which child is expected
};

TEST_F(OstrelE2E, ChoosesChildAndPassesArgumentsUnchanged)
{
    const LaunchCase cases[] = {
        {"no arguments, no BatchMode", -1, {}, false},
        {"no arguments, BatchMode 0", 0, {}, false},
        {"no arguments, BatchMode 1", 1, {}, true},
        {"-gui with BatchMode 1", 1, {"-gui"}, false},
        {"-i with BatchMode 1", 1, {"-i"}, false},
        {"-c with BatchMode 1", 1, {"-c"}, false},
        {"-c alone", -1, {"-c"}, false},
        {"-batch with BatchMode 0", 0, {"-batch"}, true},
        {"-batch= with text", 0, {"-batch=x y", "top"}, true},
        {"-batch= empty", 0, {"-batch="}, true},
        {"-batchx is no request", 0, {"-batchx"}, false},
        {"-BATCH is case-sensitive", 0, {"-BATCH"}, false},
        {"-sc_arg -batch, BatchMode 0", 0, {"-sc_arg", "-batch"}, false},
        {"-sc_arg -batch, BatchMode 1", 1, {"-sc_arg", "-batch"}, true},
        {"-sc_arg -gui, BatchMode 1", 1, {"-sc_arg", "-gui"}, true},
        {"-sc_arg last", 1, {"-sc_arg"}, true},
        {"batch wins over -gui", 0, {"-gui", "-batch"}, true},
        {"awkward arguments", -1,
         {"-batch", "a b", "say \"hi\"", "ends\\", "\\\"", "", "*", "$HOME", "x;y&z>w"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetBatchMode(c.batchMode);
        unlink(log().c_str());
        RunResult r = Run(dir_ + "/ostrel", c.args);
        EXPECT_EQ(r.status, 0) << r.output;
        std::vector<std::string> expected;
        if (c.kernel) {
            expected.push_back(dir_ + "/ostrelk");
        } else {
            expected.push_back(dir_ + "/tarrow");
            expected.push_back("-ostrel");
            expected.push_back("-ostrelpid");
            expected.push_back(std::to_string(r.pid));
        }
        expected.insert(expected.end(), c.args.begin(), c.args.end());
        expected.push_back("--");
        expected.push_back("SIGINT=default");
        EXPECT_EQ(Logged(), expected);
    }
}

TEST_F(OstrelE2E, HelpGoesToTheKernel)
{
    const LaunchCase cases[] = {
        {"-h -c file", 0, {"-h", "-c", "file.v"}, true},
        {"-help alone", 0, {"-help"}, true},
        {"-h as the value of -sc_arg", 1, {"-sc_arg", "-h"}, true},
        {"-h and -help both dropped", 0, {"-gui", "-help", "x", "-h"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetBatchMode(c.batchMode);
        unlink(log().c_str());
        RunResult r = Run(dir_ + "/ostrel", c.args);
        EXPECT_EQ(r.status, 0) << r.output;
        std::vector<std::string> expected{dir_ + "/ostrelk", "-help"};
        for (const auto& a : c.args) {
            if (a != "-h" && a != "-help")
                expected.push_back(a);
        }
        expected.push_back("--");
        expected.push_back("SIGINT=default");
        EXPECT_EQ(Logged(), expected);
    }
}

TEST_F(OstrelE2E, HelpIsNotCaseInsensitive)
{
    RunResult r = Run(dir_ + "/ostrel", {"-H", "-HELP", "-help=x"});
    EXPECT_EQ(r.status, 0);
    std::vector<std::string> lines = Logged();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], dir_ + "/tarrow");
}

TEST_F(OstrelE2E, ExitCodesComeBack)
{
    for (int code : {0, 7, 255}) {
        SCOPED_TRACE(code);
        std::string exitEnv = "LAUNCHREC_EXIT=" + std::to_string(code);
        EXPECT_EQ(Run(dir_ + "/ostrel", {}, {exitEnv}).status, code);
        EXPECT_EQ(Run(dir_ + "/ostrel", {"-batch"}, {exitEnv}).status, code);
        EXPECT_EQ(Run(dir_ + "/ostrel", {"-h"}, {exitEnv}).status, code);
    }
}

TEST_F(OstrelE2E, ChildEndedBySignalGives128PlusSignal)
{
    RunResult r = Run(dir_ + "/ostrel", {"-batch"}, {"LAUNCHREC_RAISE=15"});
    EXPECT_EQ(r.status, 128 + SIGTERM);
}

TEST_F(OstrelE2E, EnvironmentReachesTheChild)
{
    Run(dir_ + "/ostrel", {"-batch"}, {"LAUNCHREC_ENV=value with blanks"});
    std::vector<std::string> lines = Logged();
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[lines.size() - 2], "ENV=value with blanks");
}

TEST_F(OstrelE2E, IgnoredInterruptOfTheCallerIsPassedOn)
{
    // A launcher started with SIGINT ignored (a background job of a script) passes
    // that on; one started normally gives its child the default action although it
    // ignores SIGINT itself while it waits.
    Run(dir_ + "/ostrel", {"-batch"}, {}, true);
    std::vector<std::string> lines = Logged();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "SIGINT=ignored");
}

TEST_F(OstrelE2E, RenamedCopyStartsNothing)
{
    copy_program(OSTREL_PROGRAM, dir_ + "/ostrel2");
    RunResult r = Run(dir_ + "/ostrel2", {"-batch"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("ostrel.exe renamed to strel2"), std::string::npos) << r.output;
    EXPECT_TRUE(Logged().empty());

    // The help path does not look at the name.
    r = Run(dir_ + "/ostrel2", {"-h"});
    EXPECT_EQ(r.status, 0);
    std::vector<std::string> lines = Logged();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], dir_ + "/ostrelk");
}

TEST_F(OstrelE2E, NameComparedWithoutCase)
{
    copy_program(OSTREL_PROGRAM, dir_ + "/MyOSTREL");
    copy_program(LAUNCHREC_PROGRAM, dir_ + "/Mytarrow");
    RunResult r = Run(dir_ + "/MyOSTREL", {"-gui"});
    EXPECT_EQ(r.status, 0) << r.output;
    std::vector<std::string> lines = Logged();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], dir_ + "/Mytarrow");
}

TEST_F(OstrelE2E, MissingChildIsReported)
{
    unlink((dir_ + "/tarrow").c_str());
    RunResult r = Run(dir_ + "/ostrel", {});
    EXPECT_EQ(r.status, ENOENT);
    EXPECT_NE(r.output.find("ostrel: CreateProcess error: 2"), std::string::npos) << r.output;

    unlink((dir_ + "/ostrelk").c_str());
    r = Run(dir_ + "/ostrel", {"-help"});
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.output.find("execv: No such file or directory."), std::string::npos)
        << r.output;
}

}  // namespace

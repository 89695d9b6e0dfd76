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

// Reads the file as raw bytes. A file that cannot be opened gives an empty string, not an error.
std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Splits the file into lines without their newlines; an empty argument in the log stays as an
// empty line. A missing file gives an empty vector, which is how the tests see that no child was
// started.
std::vector<std::string> read_lines(const std::string& path)
{
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Copies the bytes and then sets the execute permission, which a newly written file lacks. The
// assertion leaves this helper only; the calling test goes on.
void copy_program(const std::string& from, const std::string& to)
{
    {
        // The block closes the output before the copy is used, as the system refuses to run a
        // program file that is still open for writing.
        std::ifstream in(from, std::ios::binary);
        std::ofstream out(to, std::ios::binary | std::ios::trunc);
        out << in.rdbuf();
    }
    ASSERT_EQ(chmod(to.c_str(), 0755), 0) << to;
}

struct RunResult {
    // Stays -1 when the launcher was never started. A signal follows the shell's convention, so
    // SIGTERM (15) reads as 143.
    int status = -1;     // exit status, or 128 + signal
    pid_t pid = 0;       // the launcher's process id
    std::string output;  // its standard output, then its standard error
    std::string out;     // its standard output
    std::string err;     // its standard error
};

// How a launcher is started: extra environment, signals it starts with ignored, and
// whether TESSARIN names the test's ini file (as the existing cases have it) or the
// launcher must find an ini file itself.
struct StartSpec {
    // Entries of the form NAME=value, added after the fixture's own.
    std::vector<std::string> extraEnv;
    // Signal numbers the launcher inherits as ignored.
    std::vector<int> ignored;
    bool tessarin = true;
};

class OstrelE2E : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* tmp = getenv("TMPDIR");
        // The blank in the name makes every path the launcher builds from its own location contain
        // one, so a path split at blanks would fail the tests.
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
        // The single quotes keep the blank in the directory's name from splitting the path into
        // two arguments of rm.
        std::string cmd = "rm -rf '" + dir_ + "'";
        if (system(cmd.c_str()) != 0)
            ADD_FAILURE() << "cannot remove " << dir_;
    }

    // -1: an ini file without the variable.
    void SetBatchMode(int value)
    {
        // Truncating makes each call replace the earlier setting, so a loop over cases does not
        // inherit the previous BatchMode.
        std::ofstream ini(dir_ + "/tessarin.ini", std::ios::trunc);
        ini << "[library]\nstd = $KESTROW/std\n\n[ostrel]\n";
        if (value >= 0)
            ini << "BatchMode = " << value << "\n";
    }

    // Starts the launcher and waits for its end. When the start fails, the result has status -1
    // and empty output.
    RunResult Run(const std::string& program, const std::vector<std::string>& args,
                  const std::vector<std::string>& extraEnv = {}, bool ignoreSigint = false)
    {
        StartSpec spec;
        spec.extraEnv = extraEnv;
        if (ignoreSigint)
            spec.ignored.push_back(SIGINT);
        pid_t pid = Start(program, args, spec);
        return Finish(pid);
    }

    // Starts the launcher in dir_/work without waiting for it; 0 when it did not start.
    pid_t Start(const std::string& program, const std::vector<std::string>& args, const StartSpec& spec)
    {
        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e) {
            std::string entry = *e;
            if (entry.rfind("LAUNCHREC_", 0) == 0 || entry.rfind("TESSARIN", 0) == 0 ||
                entry.rfind("KESTROW", 0) == 0 || entry.rfind("ZNV_", 0) == 0)
                continue;
            env.push_back(entry);
        }
        if (spec.tessarin)
            env.push_back("TESSARIN=" + dir_ + "/tessarin.ini");
        env.push_back("LAUNCHREC_LOG=" + log());
        for (const auto& e : spec.extraEnv)
            env.push_back(e);
        // The pointers are taken only once env is complete: a later push_back could move the
        // strings and leave the pointers dangling. The argument words below follow the same order.
        std::vector<char*> envp;
        for (auto& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);

        // The first word is the program's full path.
        std::vector<std::string> words{program};
        words.insert(words.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& w : words)
            argv.push_back(w.data());
        argv.push_back(nullptr);

        // The result is not checked because the directory already exists from the second start in
        // a test onwards.
        mkdir((dir_ + "/work").c_str(), 0755);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Both paths are absolute, so the change of directory below does not affect them, and the
        // spawn action keeps its own copy of the temporary string. Truncation leaves only the
        // latest launcher's output in the files.
        posix_spawn_file_actions_addopen(&actions, 1, outPath().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, errPath().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addchdir_np(&actions, (dir_ + "/work").c_str());

        // Spawn attributes can reset a signal to its default but cannot make it ignored. An
        // ignored signal is inherited, however, so the test process ignores it itself for the
        // moment of the spawn and keeps the old action to put back afterwards.
        std::vector<std::pair<int, struct sigaction>> previous;
        for (int sig : spec.ignored) {
            struct sigaction ignore {};
            ignore.sa_handler = SIG_IGN;
            struct sigaction old {};
            sigaction(sig, &ignore, &old);
            previous.emplace_back(sig, old);
        }
        // The launcher starts with SIGINT at its default action even when the test itself
        // runs with it ignored (a background job), unless the case asks for ignored.
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        sigset_t defaults;
        sigemptyset(&defaults);
        for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
            bool ignore = false;
            for (int i : spec.ignored)
                ignore = ignore || i == sig;
            // A signal the case wants ignored has to stay out of this set, or the spawn would
            // reset it to the default and undo the step above.
            if (!ignore)
                sigaddset(&defaults, sig);
        }
        posix_spawnattr_setsigdefault(&attr, &defaults);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
        pid_t pid = 0;
        int rc = posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), envp.data());
        posix_spawnattr_destroy(&attr);
        // Restored whether or not the spawn succeeded, so the test process does not go on ignoring
        // the signal.
        for (auto& [sig, old] : previous)
            sigaction(sig, &old, nullptr);
        posix_spawn_file_actions_destroy(&actions);
        EXPECT_EQ(rc, 0) << program;
        return rc == 0 ? pid : 0;
    }

    // Waits for the launcher and collects its result; a pid can be finished only once, since
    // waiting reaps it.
    RunResult Finish(pid_t pid)
    {
        RunResult result;
        result.pid = pid;
        // Returns before waitpid, for which a pid of 0 would mean any child in the caller's
        // process group.
        if (pid == 0)
            return result;
        int status = 0;
        waitpid(pid, &status, 0);
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        result.out = read_file(outPath());
        result.err = read_file(errPath());
        result.output = result.out + result.err;
        return result;
    }

    // Waits until the stand-in child has logged that it waits for a signal (or the
    // launcher has ended without it); the child's process id, 0 when it never came.
    pid_t WaitForWaitingChild(pid_t launcher)
    {
        // 6000 rounds of 10 milliseconds allow about a minute.
        for (int round = 0; round < 6000; ++round) {
            std::vector<std::string> lines = Logged();
            // "WAITING" is logged after the PID line and after the child has blocked the stop
            // signals. Once it is the last line, the process id can be read and a signal sent now
            // is not lost.
            if (!lines.empty() && lines.back() == "WAITING") {
                for (const std::string& line : lines)
                    if (line.rfind("PID=", 0) == 0)
                        return static_cast<pid_t>(std::stol(line.substr(4)));
            }
            int status = 0;
            // Checks without blocking whether the launcher has ended. If so, this call has already
            // reaped it, so the caller must not pass the pid to Finish; the returned 0 makes the
            // callers' assertions stop the test.
            if (waitpid(launcher, &status, WNOHANG) == launcher) {
                ADD_FAILURE() << "the launcher ended before its child waited: " << status;
                return 0;
            }
            usleep(10000);
        }
        ADD_FAILURE() << "the stand-in child never waited";
        return 0;
    }

    std::string outPath() const { return dir_ + "/out.txt"; }
    std::string errPath() const { return dir_ + "/err.txt"; }

    // Lies in dir_, above the launcher's working directory, and is given as an absolute path.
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
    // A batch request wins over everything else, and -gui, -i or -c each win over BatchMode 1;
    // without any of them BatchMode decides. The word after -sc_arg is a value, not a request:
    // "-sc_arg -gui" with BatchMode 1 still starts the kernel, and "-sc_arg -batch" with 0 still
    // starts the GUI shell.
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
        {"awkward arguments",
         -1,
         {"-batch", "a b", "say \"hi\"", "ends\\", "\\\"", "", "*", "$HOME", "x;y&z>w"},
         true},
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
            // The GUI shell gets extra words ahead of the user's arguments, among them the
            // launcher's process id. Comparing it with the pid from the spawn shows that the
            // launcher passes its own.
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
    // Unlike a batch request, -h counts even as the value of -sc_arg, and the -sc_arg itself is
    // still passed on. Several help words collapse into a single -help at the front: "-gui -help x
    // -h" becomes "-help -gui x".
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
    // The ini file has no BatchMode here, so words that are not recognised as help lead to the GUI
    // shell.
    EXPECT_EQ(lines[0], dir_ + "/tarrow");
}

TEST_F(OstrelE2E, ExitCodesComeBack)
{
    // 255 is the largest status a process can return. The three runs per code cover the GUI shell,
    // the kernel and the help path.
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
    // The SIGINT line is logged last, so the environment line is the one before it.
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
    // "ostrel2" does not end in "ostrel", so the launcher cannot derive its children's names from
    // its own, although both lie beside it.
    copy_program(OSTREL_PROGRAM, dir_ + "/ostrel2");
    RunResult r = Run(dir_ + "/ostrel2", {"-batch"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("ostrel renamed to ostrel2 (" + dir_ +
                         "/ostrel2): only a name that ends in \"ostrel\" finds tarrow and "
                         "ostrelk beside it"),
              std::string::npos)
        << r.err;
    // An empty log shows that no child ran, not merely that the launcher failed.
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
    // The ending is matched without case and the part before it is kept, so MyOSTREL looks for
    // Mytarrow. The plain tarrow is in the directory too, which is why the exact path is compared.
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
    // The program, its path and the system's reason, on the error stream only.
    unlink((dir_ + "/tarrow").c_str());
    RunResult r = Run(dir_ + "/ostrel", {});
    // On the ordinary path the exit status is the system's error number: 2 for a missing file
    // here, and 13 below for one that may not be executed.
    EXPECT_EQ(r.status, ENOENT);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("ostrel: cannot start the GUI shell \"" + dir_ +
                         "/tarrow\": No such file or directory (error 2)\n"),
              std::string::npos)
        << r.err;

    // Without any execute permission the start is refused even for the superuser, so the result
    // does not depend on who runs the test.
    chmod((dir_ + "/ostrelk").c_str(), 0644);
    r = Run(dir_ + "/ostrel", {"-batch"});
    EXPECT_EQ(r.status, EACCES);
    EXPECT_NE(r.err.find("ostrel: cannot start the kernel \"" + dir_ +
                         "/ostrelk\": Permission denied (error 13)\n"),
              std::string::npos)
        << r.err;

    // Help: the launcher's usage on standard output, then the kernel's failure.
    unlink((dir_ + "/ostrelk").c_str());
    r = Run(dir_ + "/ostrel", {"-help"});
    // The help path fails differently: a fixed status of 3 instead of the error number, and a
    // message that begins with "execv".
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.out.rfind("Usage: ostrel ", 0), 0u) << r.out;
    EXPECT_EQ(r.out.find("posix_spawn"), std::string::npos) << r.out;
    EXPECT_EQ(r.err.find("posix_spawn"), std::string::npos) << r.err;
    EXPECT_NE(
        r.err.find("execv: cannot start the kernel \"" + dir_ + "/ostrelk\": No such file or directory.\n"),
        std::string::npos)
        << r.err;
    // The log is never deleted in this test, so this covers all three attempts.
    EXPECT_TRUE(Logged().empty());
}

TEST_F(OstrelE2E, HelpPrintsTheUsageBeforeTheKernelsHelp)
{
    // Whichever spelling is used, the kernel receives "-help" followed by the remaining word.
    for (const char* word : {"-h", "-help", "--help"}) {
        SCOPED_TRACE(word);
        unlink(log().c_str());
        RunResult r = Run(dir_ + "/ostrel", {word, "top"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out.rfind("Usage: ostrel [-batch | -batch=<text> | -gui | -c | -i] ", 0), 0u) << r.out;
        EXPECT_NE(r.out.find("  -h, -help, --help "), std::string::npos) << r.out;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(Logged(),
                  (std::vector<std::string>{dir_ + "/ostrelk", "-help", "top", "--", "SIGINT=default"}));
    }
}

struct StopCase {
    const char* name;
    std::vector<std::string> args;
    bool kernel;  // which child is started
};

// Sends each stop signal to the launcher alone and checks that the child received it, that the
// launcher waited for it and that the child's status came back.
TEST_F(OstrelE2E, StopSignalsArePassedOnToTheChildWhichIsWaitedFor)
{
    const StopCase cases[] = {
        {"kernel", {"-batch"}, true},
        {"GUI shell", {"-gui"}, false},
        {"kernel help", {"-h"}, true},
    };
    for (const StopCase& c : cases) {
        for (int sig : {SIGTERM, SIGHUP}) {
            SCOPED_TRACE(std::string(c.name) + " " + strsignal(sig));
            // Needed for the right process id as well: the wait returns the first PID line in the
            // log, which would otherwise belong to the child of the previous round.
            unlink(log().c_str());
            StartSpec spec;
            spec.extraEnv = {"LAUNCHREC_WAIT=1"};
            pid_t launcher = Start(dir_ + "/ostrel", c.args, spec);
            ASSERT_NE(launcher, 0);
            // The signal must not be sent earlier, as the child might not yet be ready to record
            // it.
            pid_t child = WaitForWaitingChild(launcher);
            ASSERT_NE(child, 0);
            ASSERT_EQ(kill(launcher, sig), 0);
            RunResult r = Finish(launcher);
            // The launcher returns what its child returned after it got the signal.
            EXPECT_EQ(r.status, 40 + sig) << r.err;
            std::vector<std::string> lines = Logged();
            ASSERT_FALSE(lines.empty());
            EXPECT_EQ(lines[0], dir_ + (c.kernel ? "/ostrelk" : "/tarrow"));
            EXPECT_EQ(lines.back(), "GOT=" + std::to_string(sig));
            // Reaped by the launcher: no orphan left running (one that is, is ended here).
            const int alive = kill(child, 0);
            // Saved at once because the clean-up kill below may overwrite errno.
            const int err = errno;
            if (alive == 0)
                kill(child, SIGKILL);
            EXPECT_EQ(alive, -1);
            EXPECT_EQ(err, ESRCH);
        }
    }
}

TEST_F(OstrelE2E, HangupIgnoredAtStartStaysIgnored)
{
    // Started under nohup: a hang-up reaches neither the launcher nor the child, and a
    // later SIGTERM still stops both.
    StartSpec spec;
    spec.extraEnv = {"LAUNCHREC_WAIT=1"};
    spec.ignored = {SIGHUP};
    pid_t launcher = Start(dir_ + "/ostrel", {"-batch"}, spec);
    ASSERT_NE(launcher, 0);
    pid_t child = WaitForWaitingChild(launcher);
    ASSERT_NE(child, 0);
    ASSERT_EQ(kill(launcher, SIGHUP), 0);
    ASSERT_EQ(kill(launcher, SIGTERM), 0);
    RunResult r = Finish(launcher);
    if (kill(child, 0) == 0)
        kill(child, SIGKILL);
    EXPECT_EQ(r.status, 40 + SIGTERM);
    std::vector<std::string> lines = Logged();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "GOT=" + std::to_string(SIGTERM));
}

// The launcher in an install tree root/bin (a blank in the root's name), with the ini
// file in one of the places searched for it and nothing naming it.
class OstrelInstallIni : public OstrelE2E {
protected:
    // Builds the install tree on top of the base fixture's directory. The base set-up has to run
    // first, since it creates dir_.
    void SetUp() override
    {
        OstrelE2E::SetUp();
        root_ = dir_ + "/install root";
        // mkdir creates one level at a time, so parents are listed before their subdirectories.
        for (const std::string& d : {root_, root_ + "/bin", dir_ + "/home", dir_ + "/home/lib"})
            ASSERT_EQ(mkdir(d.c_str(), 0755), 0) << d;
        // Removes the ini file written by the base set-up, so the one a case places is the only
        // one the fixture provides.
        unlink((dir_ + "/tessarin.ini").c_str());
        for (const char* name : {"ostrel", "tarrow", "ostrelk"})
            copy_program(name == std::string("ostrel") ? OSTREL_PROGRAM : LAUNCHREC_PROGRAM,
                         root_ + "/bin/" + name);
    }
    std::string root_;
};

TEST_F(OstrelInstallIni, BatchModeOfTheInstallsIniIsHonoured)
{
    struct Place {
        const char* name;
        std::string ini;
        std::vector<std::string> env;
    };
    // The first place is the launcher's own bin directory and the second the directory above it.
    // The third is reached through ZNV_HOME, given here with a trailing slash.
    const Place places[] = {
        {"install root", root_ + "/bin/tessarin.ini", {}},
        {"parent of the install root", root_ + "/tessarin.ini", {}},
        {"lib under ZNV_HOME", dir_ + "/home/lib/tessarin.ini", {"ZNV_HOME=" + dir_ + "/home/"}},
    };
    for (const Place& p : places) {
        SCOPED_TRACE(p.name);
        // Mode 1 is the telling case: without any ini file the GUI shell would start, so a started
        // kernel proves that this file was found and read. Mode 0 then shows that its value is
        // used.
        for (int mode : {1, 0}) {
            {
                std::ofstream ini(p.ini, std::ios::trunc);
                ini << "[library]\n\n[ostrel]\nBatchMode = " << mode << "\n";
            }
            unlink(log().c_str());
            StartSpec spec;
            // Leaves TESSARIN unset, so the launcher has to search for the file.
            spec.tessarin = false;
            spec.extraEnv = p.env;
            RunResult r = Finish(Start(root_ + "/bin/ostrel", {}, spec));
            EXPECT_EQ(r.status, 0) << r.output;
            std::vector<std::string> lines = Logged();
            ASSERT_FALSE(lines.empty());
            EXPECT_EQ(lines[0], root_ + "/bin/" + (mode == 1 ? "ostrelk" : "tarrow"));
        }
        // Otherwise the next place could pass because the launcher still found this file.
        unlink(p.ini.c_str());
    }
}

}  // namespace

// ferrow end to end, where the log goes: a target that cannot take it is refused with
// the system's reason and no file anywhere; a log is replaced only by a whole one (a run
// that is refused, fails or is stopped leaves the old log byte for byte and no temporary
// behind); a dump cut short, or stopped by an error, keeps what was converted and says so.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <bitset>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../support/program_run.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using testsupport::slurp;

struct Exit {
    int code = -1;   // exit status, -1 when ended by a signal
    int signal = 0;  // the signal that ended it
    std::string out;
    std::string err;
};

const char* const kHead =
    "$timescale 1ns $end\n$scope module top $end\n$var wire 1 ! clk $end\n$var reg 32 \" r [31:0] $end\n"
    "$upscope $end\n$enddefinitions $end\n";

// Times 0, 10, ... (to - 1) * 10: clk toggles, r takes a new value at each.
std::string changes(int from, int to)
{
    std::string body;
    for (int t = from; t < to; ++t)
        body += "#" + std::to_string(t * 10) + "\n" + (t % 2 ? "1!\n" : "0!\n") + "b" +
                std::bitset<32>(static_cast<unsigned>(t) * 2654435761u).to_string() + " \"\n";
    return body;
}

class FerrowOutput : public ::testing::Test {
protected:
    fs::path dir;
    fs::path tmp;  // TMPDIR of the runs: a file there would be a misplaced log

    void SetUp() override
    {
        std::string tmpl = (fs::temp_directory_path() / "ferrow_out.XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
        tmp = dir / "tmpdir";
        fs::create_directory(tmp);
        fs::create_directory(dir / "run");  // the runs' current folder
    }
    void TearDown() override
    {
        std::error_code ec;
        for (const auto& e : fs::recursive_directory_iterator(dir, ec))
            if (e.is_directory(ec) && !e.is_symlink(ec))
                fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(dir, ec);
    }

    fs::path at(const std::string& name) const { return dir / "run" / name; }

    void write(const std::string& name, const std::string& text)
    {
        std::ofstream(at(name), std::ios::binary) << text;
    }

    // Starts ferrow in the run folder with the signals at their defaults, standard input
    // from `input` (a file in the run folder) when given.
    pid_t start(const std::vector<std::string>& args, const std::string& input = "")
    {
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addchdir_np(&fa, at("").c_str());
        if (!input.empty())
            posix_spawn_file_actions_addopen(&fa, 0, at(input).c_str(), O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 1, (dir / "stdout.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawn_file_actions_addopen(&fa, 2, (dir / "stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        sigset_t defaults, none;
        sigemptyset(&defaults);
        for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE})
            sigaddset(&defaults, s);
        sigemptyset(&none);
        posix_spawnattr_setsigdefault(&attr, &defaults);
        posix_spawnattr_setsigmask(&attr, &none);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e)
            if (std::strncmp(*e, "TMPDIR=", 7) != 0 && std::strncmp(*e, "ZVXDIR=", 7) != 0)
                env.emplace_back(*e);
        env.push_back("TMPDIR=" + tmp.string());
        std::vector<char*> envp;
        for (std::string& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        std::vector<std::string> words = {FERROW_PROGRAM};
        words.insert(words.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& w : words)
            argv.push_back(w.data());
        argv.push_back(nullptr);
        pid_t pid = -1;
        const int rc = posix_spawn(&pid, FERROW_PROGRAM, &fa, &attr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&fa);
        posix_spawnattr_destroy(&attr);
        EXPECT_EQ(rc, 0) << std::strerror(rc);
        return rc == 0 ? pid : -1;
    }

    Exit finish(pid_t pid)
    {
        Exit x;
        int status = 0;
        if (pid > 0 && waitpid(pid, &status, 0) == pid) {
            if (WIFEXITED(status))
                x.code = WEXITSTATUS(status);
            else if (WIFSIGNALED(status))
                x.signal = WTERMSIG(status);
        }
        x.out = slurp(dir / "stdout.txt");
        x.err = slurp(dir / "stderr.txt");
        return x;
    }

    Exit ferrow(const std::vector<std::string>& args, const std::string& input = "")
    {
        return finish(start(args, input));
    }

    // Every name under the run folder and TMPDIR, folders included.
    std::set<std::string> entries()
    {
        std::set<std::string> names;
        for (const fs::path& top : {at(""), tmp}) {
            std::error_code ec;
            for (auto it = fs::recursive_directory_iterator(top, ec);
                 it != fs::recursive_directory_iterator(); it.increment(ec)) {
                names.insert(it->path().lexically_relative(dir).string());
                if (it->is_directory() && access(it->path().c_str(), R_OK | X_OK) != 0)
                    it.disable_recursion_pending();
            }
        }
        return names;
    }

    // A log that was there before the run, and its bytes.
    std::string makeOldLog(const std::string& name)
    {
        write("old.vcd", std::string(kHead) + changes(0, 50));
        Exit x = ferrow({"old.vcd", name});
        EXPECT_EQ(x.code, 0) << x.err;
        std::error_code ec;
        fs::remove(at("old.vcd"), ec);
        return slurp(at(name));
    }

    std::string dovlet(const std::string& zvx, int* rc)
    {
        testsupport::RunResult r = testsupport::runShell(
            testsupport::quote(DOVLET_PROGRAM) + " " + testsupport::quote(at(zvx).string()), dir / "dump.txt",
            dir / "dump.err");
        *rc = r.rc;
        return r.out + r.err;
    }
};

TEST_F(FerrowOutput, TargetThatCannotTakeTheLogIsRefusedAndNothingIsWritten)
{
    write("in.vcd", std::string(kHead) + changes(0, 20));
    fs::create_directory(at("afolder"));
    struct Case {
        std::string target;
        std::string reason;
    };
    std::vector<Case> cases = {
        {"missing/out.zvx", std::strerror(ENOENT)},
        {"afolder", std::strerror(EISDIR)},
        {"afolder/", std::strerror(EISDIR)},
        {"in.vcd/out.zvx", std::strerror(ENOTDIR)},
    };
    if (geteuid() != 0) {
        fs::create_directory(at("locked"));
        fs::permissions(at("locked"), fs::perms::owner_read | fs::perms::owner_exec);
        cases.push_back({"locked/out.zvx", std::strerror(EACCES)});
        write("readonly.zvx", "keep");
        fs::permissions(at("readonly.zvx"), fs::perms::owner_read);
        cases.push_back({"readonly.zvx", std::strerror(EACCES)});
    } else {
        // Permission bits do not stop this user; a folder of the system that refuses new
        // files does, with whatever reason it gives.
        const int fd = open("/sys/ferrow_probe.tmp", O_RDWR | O_CREAT | O_EXCL, 0600);
        if (fd >= 0) {
            close(fd);
            unlink("/sys/ferrow_probe.tmp");
        } else {
            cases.push_back({"/sys/out.zvx", std::strerror(errno)});
        }
    }
    const std::set<std::string> before = entries();
    for (const Case& c : cases) {
        Exit x = ferrow({"in.vcd", c.target});
        EXPECT_EQ(x.code, 11) << c.target << "\n" << x.err;
        EXPECT_EQ(x.err, "** Error: failed to create ZVX file \"" + c.target + "\": " + c.reason + "\n")
            << c.target;
        EXPECT_EQ(x.out, "") << c.target;
        EXPECT_EQ(entries(), before) << c.target;
    }
    if (geteuid() != 0) {
        EXPECT_EQ(slurp(at("readonly.zvx")), "keep");
    }
}

TEST_F(FerrowOutput, OutputThatIsTheInputIsRefusedBeforeAnythingIsWritten)
{
    const std::string vcd = std::string(kHead) + changes(0, 20);
    write("in.vcd", vcd);
    fs::create_symlink("in.vcd", at("link.zvx"));
    fs::create_hard_link(at("in.vcd"), at("hard.zvx"));
    fs::create_directory(at("sub"));
    struct Case {
        std::vector<std::string> args;
        std::string input;  // standard input
        std::string target;
    };
    const Case cases[] = {
        {{"in.vcd", "in.vcd"}, "", "in.vcd"},     {{"in.vcd", "./sub/../in.vcd"}, "", "./sub/../in.vcd"},
        {{"in.vcd", "link.zvx"}, "", "link.zvx"}, {{"link.zvx", "in.vcd"}, "", "in.vcd"},
        {{"in.vcd", "hard.zvx"}, "", "hard.zvx"}, {{"-", "in.vcd"}, "in.vcd", "in.vcd"},
    };
    const std::set<std::string> before = entries();
    for (const Case& c : cases) {
        Exit x = ferrow(c.args, c.input);
        EXPECT_EQ(x.code, 11) << c.target << "\n" << x.err;
        EXPECT_EQ(x.err, "** Error: failed to create ZVX file \"" + c.target +
                             "\": it is the VCD file being read\n");
        EXPECT_EQ(slurp(at("in.vcd")), vcd) << c.target;
        EXPECT_EQ(entries(), before) << c.target;
    }
}

TEST_F(FerrowOutput, LogIsReplacedWholeKeepingItsModeAndLinks)
{
    const std::string old = makeOldLog("out.zvx");
    fs::permissions(at("out.zvx"), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    write("in.vcd", std::string(kHead) + changes(0, 300));
    Exit x = ferrow({"in.vcd", "out.zvx"});
    ASSERT_EQ(x.code, 0) << x.err;
    EXPECT_NE(slurp(at("out.zvx")), old);
    EXPECT_EQ(fs::status(at("out.zvx")).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    int rc = 0;
    EXPECT_NE(dovlet("out.zvx", &rc).find("2990\tostrel_zvx:/top/clk\tSt1"), std::string::npos);
    EXPECT_EQ(rc, 0);

    // Through a link the file it names is replaced; the link stays.
    fs::create_directory(at("logs"));
    fs::rename(at("out.zvx"), at("logs/real.zvx"));
    fs::create_symlink("logs/real.zvx", at("cur.zvx"));
    write("in.vcd", std::string(kHead) + changes(0, 10));
    x = ferrow({"in.vcd", "cur.zvx"});
    ASSERT_EQ(x.code, 0) << x.err;
    EXPECT_TRUE(fs::is_symlink(at("cur.zvx")));
    EXPECT_EQ(dovlet("cur.zvx", &rc).find("2990\t"), std::string::npos);
    EXPECT_EQ(entries(),
              (std::set<std::string>{"run/in.vcd", "run/cur.zvx", "run/logs", "run/logs/real.zvx"}));

    // A device is written as it is.
    x = ferrow({"in.vcd", "/dev/null"});
    EXPECT_EQ(x.code, 0) << x.err;
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

// The write fails midway (the file size limit): the log that was there stays whole.
TEST_F(FerrowOutput, FailedWriteLeavesTheOldLog)
{
    const std::string old = makeOldLog("out.zvx");
    std::string vcd = std::string(kHead) + changes(0, 40000);
    write("big.vcd", vcd);
    testsupport::RunResult r = testsupport::runShell(
        "cd " + testsupport::quote(at("").string()) + " && trap '' XFSZ; ulimit -f 16; exec " +
            testsupport::quote(FERROW_PROGRAM) + " big.vcd out.zvx",
        dir / "stdout.txt", dir / "stderr.txt");
    EXPECT_EQ(r.rc, 11) << r.err;
    EXPECT_NE(r.err.find("failed to write ZVX file \"out.zvx\""), std::string::npos) << r.err;
    EXPECT_EQ(slurp(at("out.zvx")), old);
    EXPECT_EQ(entries(), (std::set<std::string>{"run/big.vcd", "run/out.zvx"}));
}

// ferrow reads a pipe that the test holds open, so the signal lands while the log is
// half written (the temporary already holds data) and the reading waits for more.
TEST_F(FerrowOutput, StoppedRunLeavesTheOldLogAndNoTemporary)
{
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(sig));
        const std::string old = makeOldLog("out.zvx");
        ASSERT_EQ(mkfifo(at("feed.vcd").c_str(), 0600), 0);
        const pid_t pid = start({"feed.vcd", "out.zvx"});
        ASSERT_GT(pid, 0);
        const int feed = open(at("feed.vcd").c_str(), O_WRONLY);
        ASSERT_GE(feed, 0);
        const auto put = [&](const std::string& text) {
            for (size_t done = 0; done < text.size();) {
                const ssize_t n = ::write(feed, text.data() + done, text.size() - done);
                ASSERT_GT(n, 0) << std::strerror(errno);
                done += static_cast<size_t>(n);
            }
        };
        put(kHead);
        // Feeds changes until the temporary beside the log holds more than its first
        // parcel: the conversion is under way on every thread.
        auto temporarySize = [&]() -> uintmax_t {
            for (const auto& e : fs::directory_iterator(at("")))
                if (e.path().filename().string().rfind("out.zvx.tmp", 0) == 0)
                    return fs::file_size(e.path());
            return 0;
        };
        int t = 0;
        bool midway = false;
        for (int round = 0; round < 2000 && !midway; ++round) {
            put(changes(t, t + 2000));
            t += 2000;
            for (int wait = 0; wait < 20 && !(midway = temporarySize() > 16384); ++wait)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_TRUE(midway);
        ASSERT_EQ(kill(pid, sig), 0);
        Exit x = finish(pid);
        close(feed);
        EXPECT_EQ(x.signal, sig) << x.code << "\n" << x.err;
        EXPECT_EQ(slurp(at("out.zvx")), old);
        EXPECT_EQ(entries(), (std::set<std::string>{"run/feed.vcd", "run/out.zvx"}));
        fs::remove(at("feed.vcd"));
        fs::remove(at("out.zvx"));
    }
}

// A dump that ends inside a line (a simulator that stopped) keeps its changes up to the
// last time, replaces the log, says so and exits 7; dovlet reads the log to that time.
TEST_F(FerrowOutput, CutDumpKeepsWhatWasConverted)
{
    struct Case {
        const char* name;
        std::string tail;  // after the changes up to #190
        int line;          // the line of the report
        const char* time;
    };
    const Case cases[] = {
        {"inside a vector", "#200\n1!\nb10", 69, "200"},
        {"inside a code", "#200\n0!\nb1 ", 69, "200"},
        {"after a scalar", "#200\n1", 68, "200"},
        {"inside a time", "#20", 67, "190"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        makeOldLog("out.zvx");
        write("cut.vcd", std::string(kHead) + changes(0, 20) + c.tail);
        Exit x = ferrow({"cut.vcd", "out.zvx"});
        EXPECT_EQ(x.code, 7);
        const std::string where = "cut.vcd(" + std::to_string(c.line) + "): ";
        EXPECT_EQ(x.err, "** Error: " + where + "unexpected end of file\n** Warning: " + where +
                             "ZVX file \"out.zvx\" holds the changes up to time " + c.time + " only\n");
        int rc = 0;
        const std::string dump = dovlet("out.zvx", &rc);
        EXPECT_EQ(rc, 0) << dump;
        EXPECT_NE(dump.find("190\tostrel_zvx:/top/clk\tSt1\n"), std::string::npos) << dump;
        EXPECT_EQ(entries(), (std::set<std::string>{"run/cut.vcd", "run/out.zvx"}));
    }
}

// The errors that end the value section keep a closed log too, and say how far it goes.
TEST_F(FerrowOutput, ValueSectionEndedByAnErrorSaysHowFarTheLogGoes)
{
    struct Case {
        const char* name;
        std::string body;
        int code;
        std::string err;
    };
    const Case cases[] = {
        {"syntax error", changes(0, 5) + "$bogus\n0!\n#60\n", 12,
         "VCD-Read error VCDR_SYNTAX_ERROR at line 22\n"},
        {"unknown code", changes(0, 5) + "1?\n#60\n", 19, "** Error: in.vcd(22): unknown VCD symbol found\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write("in.vcd", std::string(kHead) + c.body);
        Exit x = ferrow({"in.vcd", "out.zvx"});
        EXPECT_EQ(x.code, c.code);
        EXPECT_EQ(x.err.rfind(c.err, 0), 0u) << x.err;
        const std::string last = "ZVX file \"out.zvx\" holds the changes up to time 40 only\n";
        EXPECT_EQ(x.err.substr(x.err.size() - std::min(x.err.size(), last.size())), last) << x.err;
        int rc = 0;
        EXPECT_NE(dovlet("out.zvx", &rc).find("40\tostrel_zvx:/top/clk\tSt0\n"), std::string::npos);
        EXPECT_EQ(rc, 0);
    }

    // Dumps found by fuzzing: a time mark broken by a declaration, a range that does not
    // read (the values are never reached), an unknown command, and a dump cut inside its
    // last time mark ("#19" of "#1935000", before the earlier times' end).
    struct Fixture {
        const char* file;
        int code;
        std::string last;        // the last line of standard error
        const char* lastChange;  // the time of dovlet's last change line ("" for none)
    };
    const Fixture fixtures[] = {
        {"ferrow_rc10_output_reads_complete.vcd", 10,
         "in.vcd(1868): ZVX file \"out.zvx\" holds the changes up to time 3060000 only", "3060000"},
        {"ferrow_rc18_output_reads_complete.vcd", 18, "in.vcd(219): ZVX file \"out.zvx\" holds no changes",
         ""},
        {"ferrow_syntax_error_output_reads_complete.vcd", 12,
         "in.vcd(11): ZVX file \"out.zvx\" holds the changes up to time 20 only", "10"},
        {"ferrow_truncated_value_section_exit0.vcd", 7,
         "in.vcd(1194): ZVX file \"out.zvx\" holds the changes up to time 1930000 only", "1930000"},
    };
    for (const Fixture& f : fixtures) {
        SCOPED_TRACE(f.file);
        fs::copy_file(fs::path(FERROW_DATA_DIR) / f.file, at("in.vcd"), fs::copy_options::overwrite_existing);
        Exit x = ferrow({"in.vcd", "out.zvx"});
        EXPECT_EQ(x.code, f.code);
        const std::string last = "** Warning: " + f.last + "\n";
        EXPECT_EQ(x.err.substr(x.err.size() - std::min(x.err.size(), last.size())), last) << x.err;
        if (f.code == 7) {
            EXPECT_NE(x.err.find("** Error: in.vcd(1194): unexpected end of file\n" + last),
                      std::string::npos);
        }
        int rc = 0;
        const std::string dump = dovlet("out.zvx", &rc);
        EXPECT_EQ(rc, 0) << dump;
        // The time of the last change line (they start with their time).
        std::string lastTime;
        std::istringstream lines(dump);
        for (std::string line; std::getline(lines, line);)
            if (!line.empty() && std::isdigit(static_cast<unsigned char>(line[0])) &&
                line.find('\t') != std::string::npos)
                lastTime = line.substr(0, line.find('\t'));
        EXPECT_EQ(lastTime, f.lastChange);
    }
}

}  // namespace

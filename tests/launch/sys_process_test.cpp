// The sub-process layer against real programs: true, false, sh, sleep.
#include "launch/sys_process.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/dstr.h"
#include "launch_test_support.h"

using launchtest::readFile;
using launchtest::seen;
using launchtest::seenText;
using launchtest::Text;
using launchtest::writeFile;

namespace {

// Runs commands in files below the fixture's own directory. The script gives commands output on
// both streams without a '>' in the command line itself, which the runner would take for a
// redirection.
class SysProcessTest : public launchtest::LaunchTest {
protected:
    // A script that writes a line to each stream and exits with its first argument.
    std::string both_streams_script()
    {
        std::string script = path("both.sh");
        writeFile(script, "echo to-out\necho to-err 1>&2\nexit $1\n");
        return script;
    }
};

// A stat failure of whatever cause counts as absent, and symbolic links are followed.
bool exists(const std::string& p)
{
    struct stat st;
    return stat(p.c_str(), &st) == 0;
}

// Starts "sh -c script" with the standard streams inherited.
SysProcess start_sh(const char* script)
{
    // argv wants writable strings, hence the arrays and the std::string copy instead of literals.
    // They only have to last until sysSpawn returns. The caller must wait for or kill the returned
    // process, or it remains as a zombie.
    char sh[] = "/bin/sh";
    char dashC[] = "-c";
    std::string s = script;
    char* argv[] = {sh, dashC, s.data(), nullptr};
    SysProcess proc = kPlatNoProcess;
    EXPECT_EQ(sysSpawn("/bin/sh", argv, &proc), 0);
    return proc;
}

// A backslash is special only in front of a quote: there two make one, and a single one makes the
// quote a plain character. So a\\"b c" becomes a\b c, while a\b\\c is left alone. Quotes may open
// in mid-word, and "" gives an empty word. '>' and '&' are words like others, since no shell is
// involved.
TEST(SysCommandWords, SplitsAsTheQuotingWrites)
{
    struct Case {
        const char* text;
        std::vector<std::string> words;
    };
    const Case cases[] = {
        {"", {}},
        {"   \t ", {}},
        {"true", {"true"}},
        {"  a  b\tc ", {"a", "b", "c"}},
        {"\"a b\" c", {"a b", "c"}},
        {"\"\"", {""}},
        {"a\"b c\"d", {"ab cd"}},
        {"\\\"x\\\"", {"\"x\""}},
        {"a\\\\\"b c\"", {"a\\b c"}},
        {"a\\b\\\\c", {"a\\b\\\\c"}},
        {"\"ends\\\\\"", {"ends\\"}},
        {"x > y & z", {"x", ">", "y", "&", "z"}},
        {"\"unterminated arg", {"unterminated arg"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(sysCommandWords(c.text), c.words);
    }
}

// Quoting a set of awkward arguments, joining them with blanks and splitting again must return the
// same list. A change to the quoting or to the splitting therefore has to be matched in the other.
TEST(SysCommandWords, InvertsDstrQuoteArg)
{
    const char* args[] = {"plain",  "with blank", "say \"hi\"", "ends\\", "\\\"",   "",
                          "a\\\\b", "\\\\\"",     "tab\there",  "x\\",    "\"\"\"", "$V*"};
    std::string line;
    std::vector<std::string> expected;
    Text quoted;
    for (const char* a : args) {
        dstrQuoteArg(&quoted.d, a);
        line += line.empty() ? "" : " ";
        line += quoted.str();
        expected.emplace_back(a);
    }
    EXPECT_EQ(sysCommandWords(line), expected) << line;
}

// The flags are guesses from the text alone and decide which streams the runner leaves to the
// command. An '&' matters only together with a '>': "a & b" gives 0 and 0, "cc >log & more" gives
// 1 and 1.
TEST(SysCommandRedirects, StdoutAndStderrFlags)
{
    struct Case {
        const char* text;
        int out;
        int err;
    };
    const Case cases[] = {
        {"cc -c x.c", 0, 0},    {"cc 1>log", 1, 0},
        {"cc >log", 1, 0},      {"cc 2>err", 1, 1},  // '>' alone already redirects standard output
        {"cc >log 2>&1", 1, 1}, {"cc >log & more", 1, 1},
        {"cc >log &  ", 1, 0},  {"cc & >log", 1, 1},  // ">log" follows the last '&'
        {"a & b", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Starting at -1 shows that both outputs are written even when the answer is 0.
        int out = -1;
        int err = -1;
        sysCommandRedirects(c.text, &out, &err);
        EXPECT_EQ(out, c.out);
        EXPECT_EQ(err, c.err);
    }
    sysCommandRedirects("x > y", nullptr, nullptr);  // NULL outputs are allowed
}

// The code is shifted left by two and 2 is added: 7 * 4 + 2 is 30. The top two bits of a 32-bit
// code fall out on the way, so 0xC0000005 comes back as 5.
TEST(SysExitStatus, EncodingAndDecoding)
{
    EXPECT_EQ(sysExitStatus(0), 2u);
    EXPECT_EQ(sysExitStatus(7), 30u);
    EXPECT_EQ(sysExitStatus(0xC0000005u) >> 2, 5u);
    EXPECT_EQ(sysExitStatus(0xFFFFFFFFu) >> 2, 0x3FFFFFFFu);
}

// The record begins with nonzero fields to show that the reset clears all three. The query then
// weighs them in order: not valid gives -1, valid but not run 2, run 1, and run but failed 0.
TEST(SysResultRecord, QueryOfEachState)
{
    SysResult r{9, 9, 9};
    sysResultReset(&r);
    EXPECT_EQ(r.valid + r.ran + r.failed, 0);
    EXPECT_EQ(sysResultQuery(&r), -1);
    r.valid = 1;
    EXPECT_EQ(sysResultQuery(&r), 2);
    r.ran = 1;
    EXPECT_EQ(sysResultQuery(&r), 1);
    r.failed = 1;
    EXPECT_EQ(sysResultQuery(&r), 0);
}

// The closing reset drops the tool type set here, so that later tests do not inherit it.
TEST(SysProcessMessages, TextsBeforeTheFirstReport)
{
    // A tool that has reported nothing yet still gets the catalog texts.
    msgSystemReset();
    msgSetToolType(16);
    Text error;
    EXPECT_EQ(sysCreateOutputFile("/nonexistent-dir/x.log", &error.d), -1);
    EXPECT_EQ(error.str(),
              "(ostrel-7) Failed to open output file "
              "\"/nonexistent-dir/x.log\" in write mode.\n\nNo such file or directory");
    msgSystemReset();
}

// The result is the command's own exit code, and a failure also puts message 50 with the captured
// log into the error text. A NULL command gives 1 and no text at all.
TEST_F(SysProcessTest, RunCommandExitCodesAndMessage50)
{
    Text error;
    EXPECT_EQ(sysRunCommand(nullptr, nullptr, nullptr, &error.d, 0, 0), 1);
    EXPECT_EQ(sysRunCommand("true", nullptr, nullptr, &error.d, 0, 0), 0);
    EXPECT_EQ(error.str(), "");

    EXPECT_EQ(sysRunCommand("false", nullptr, nullptr, &error.d, 0, 0), 1);
    EXPECT_EQ(error.str(),
              "(ostrel-50) A call to system(false) returned error code '1'.\n"
              "The logfile contains the following messages:\n\n");

    // Any '>' counts as redirecting the command's own output, so the program that
    // writes to both streams is a script file.
    std::string cmd = "sh " + both_streams_script() + " 5";
    // The text of the failed "false" is still in error at this point, yet the comparison is with
    // the new message alone: message 50 replaces what was there.
    EXPECT_EQ(sysRunCommand(cmd.c_str(), nullptr, nullptr, &error.d, 0, 0), 5);
    EXPECT_EQ(error.str(), "(ostrel-50) A call to system(" + cmd +
                               ") returned error code '5'.\n"
                               "The logfile contains the following messages:\n"
                               "to-out\nto-err\n\n");
}

TEST_F(SysProcessTest, RunCommandLogFileAndTemporaryLog)
{
    Text error;
    std::string log = path("run.log");
    std::string cmd = "sh " + both_streams_script() + " 0";
    // Both streams go into the one log, in the order written. A log named by the caller is kept,
    // unlike the temporary one below.
    EXPECT_EQ(sysRunCommand(cmd.c_str(), log.c_str(), nullptr, &error.d, 0, 0), 0);
    EXPECT_EQ(readFile(log), "to-out\nto-err\n");

    // The temporary log goes into $TMPDIR and is deleted again.
    std::string tmp = path("tmp");
    ASSERT_EQ(mkdir(tmp.c_str(), 0700), 0);
    const char* old = getenv("TMPDIR");
    // Copied because the pointer from getenv may no longer be good after setenv.
    std::string saved = old ? old : "";
    setenv("TMPDIR", tmp.c_str(), 1);
    temp_file_reset_for_tests();
    EXPECT_EQ(sysRunCommand(cmd.c_str(), nullptr, nullptr, &error.d, 0, 0), 0);
    // rmdir removes only an empty directory, so its success proves that the temporary log is gone.
    EXPECT_EQ(rmdir(tmp.c_str()), 0) << "temporary log left behind";
    if (old)
        setenv("TMPDIR", saved.c_str(), 1);
    else
        unsetenv("TMPDIR");
    temp_file_reset_for_tests();
}

// Output is shown only if the flag is set and the command succeeds. The failing command's output
// belongs in the error text, and "quiet" is run without the flag, so only "shown" is left in the
// transcript.
TEST_F(SysProcessTest, RunCommandShowOutputGoesToTranscript)
{
    std::string transcript = path("transcript.txt");
    FILE* f = fopen(transcript.c_str(), "w");
    ASSERT_NE(f, nullptr);
    msgSetTranscriptStream(f);
    Text error;
    EXPECT_EQ(sysRunCommand("echo shown", nullptr, nullptr, &error.d, 1, 0), 0);
    EXPECT_EQ(sysRunCommand("sh -c \"echo hidden; exit 1\"", nullptr, nullptr, &error.d, 1, 0), 1);
    EXPECT_EQ(sysRunCommand("echo quiet", nullptr, nullptr, &error.d, 0, 0), 0);
    fflush(f);
    // Detach the stream before closing it, or the message code would be left holding a closed
    // FILE.
    msgTranscriptReset();
    fclose(f);
    EXPECT_EQ(readFile(transcript), "shown\n");
}

TEST_F(SysProcessTest, RunCommandRedirectingCommandKeepsTheConsole)
{
    // '>' makes the command count as redirecting its own output: the log file is made
    // but stays empty, and without the shell the '>' is an ordinary word.
    Text error;
    std::string log = path("empty.log");
    // "true" ignores its arguments, so it succeeds although it is handed "1>" and "nowhere" as
    // words. Had a shell run it, the file "nowhere" would exist.
    EXPECT_EQ(sysRunCommand("true 1> nowhere", log.c_str(), nullptr, &error.d, 0, 0), 0);
    EXPECT_TRUE(exists(log));
    EXPECT_EQ(readFile(log), "");
    EXPECT_FALSE(exists("nowhere"));
}

// With both streams redirected by the command, the runner has nothing to capture and must not try
// to make a log. The read-only TMPDIR would turn such an attempt into an error.
TEST_F(SysProcessTest, RunCommandBothRedirectedNeedsNoTemporaryLog)
{
    std::string tmp = path("tmp2");
    ASSERT_EQ(mkdir(tmp.c_str(), 0500), 0);  // a temporary file could not be made here
    const char* old = getenv("TMPDIR");
    std::string saved = old ? old : "";
    setenv("TMPDIR", tmp.c_str(), 1);
    temp_file_reset_for_tests();
    Text error;
    std::string out = path("shell.out");
    // The final 1 in the call below asks for a shell, so here '>' and "2>&1" really take effect
    // and "hi" ends up in the file.
    std::string cmd = "echo hi >" + out + " 2>&1";
    EXPECT_EQ(sysRunCommand(cmd.c_str(), nullptr, nullptr, &error.d, 0, 1), 0);
    EXPECT_EQ(readFile(out), "hi\n");
    if (old)
        setenv("TMPDIR", saved.c_str(), 1);
    else
        unsetenv("TMPDIR");
    temp_file_reset_for_tests();
}

// Under the shell a failure with an empty log produces no message 50: the code 5 is returned and
// the error text stays as it was. The check for the expected output still follows, and its message
// speaks of a successful status although 5 is returned.
TEST_F(SysProcessTest, RunCommandUseShellEmptyLogGoesOnToExpectedOutput)
{
    Text error;
    dstrAppend(&error.d, "untouched");
    std::string missing = path("never-made");
    EXPECT_EQ(sysRunCommand("exit 5", nullptr, nullptr, &error.d, 0, 1), 5);
    EXPECT_EQ(error.str(), "untouched");

    EXPECT_EQ(sysRunCommand("exit 5", nullptr, missing.c_str(), &error.d, 0, 1), 5);
    std::string text = error.str();
    EXPECT_NE(text.find("A call to system(exit 5) returned a successful status, but failed "
                        "to produce\nthe expected output file named '" +
                        missing + "'.\nThe output of the system command follows:\n\n"),
              std::string::npos)
        << text;
}

// An expected file that exists but is empty counts as not produced. Only the error text tells,
// since the result is still the command's 0. The log is quoted in the message so the reader can
// see what the command did.
TEST_F(SysProcessTest, RunCommandExpectedOutputEmptyOrPresent)
{
    Text error;
    std::string expected = path("expected.out");
    writeFile(expected, "");
    EXPECT_EQ(sysRunCommand("echo log-text", nullptr, expected.c_str(), &error.d, 0, 0), 0);
    EXPECT_NE(error.str().find("the expected output file named '" + expected +
                               "'.\nThe output of the system command follows:\nlog-text\n\n"),
              std::string::npos)
        << error.str();

    writeFile(expected, "x");
    dstrClear(&error.d);
    EXPECT_EQ(sysRunCommand("true", nullptr, expected.c_str(), &error.d, 0, 0), 0);
    EXPECT_EQ(error.str(), "");
}

// The system's error number stands in for the exit code, so ENOENT appears as '2' in the message
// and its name is added where the log would be. A command of blanks has no program word and gives
// EINVAL.
TEST_F(SysProcessTest, RunCommandProgramThatCannotStart)
{
    Text error;
    EXPECT_EQ(sysRunCommand("no-such-program-xyz arg", nullptr, nullptr, &error.d, 0, 0), ENOENT);
    EXPECT_EQ(error.str(),
              "No such file or directory"
              "(ostrel-50) A call to system(no-such-program-xyz arg) returned error code '2'.\n"
              "The logfile contains the following messages:\n\n"
              "No such file or directory. (errno = ENOENT)\n");
    dstrClear(&error.d);
    EXPECT_EQ(sysRunCommand("   ", nullptr, nullptr, &error.d, 0, 0), EINVAL);
}

// The -1 for a log that cannot be opened lies outside the exit codes 0 to 255, so it cannot be
// mistaken for the command's result.
TEST_F(SysProcessTest, RunCommandUnwritableLog)
{
    Text error;
    std::string log = path("no-dir/run.log");
    EXPECT_EQ(sysRunCommand("true", log.c_str(), nullptr, &error.d, 0, 0), -1);
    EXPECT_NE(error.str().find("Failed to open output file \"" + log + "\" in write mode.\n"),
              std::string::npos)
        << error.str();
    EXPECT_NE(error.str().find("\nNo such file or directory"), std::string::npos);
}

// No splitting takes place, so blanks, '>' and ';' arrive as they are. The script exits with its
// argument count: seven words less "sh" and the script name make 5.
TEST_F(SysProcessTest, RunVectorPassesArgumentsUntouched)
{
    Text error;
    std::string log = path("vector.log");
    std::string script = path("args.sh");
    writeFile(script, "for a in \"$@\"; do echo \"[$a]\"; done\nexit $#\n");
    std::vector<std::string> words{"sh", script, "a b", ">", "x;y", "q\"uote", "end\\"};
    std::vector<char*> argv;
    for (auto& w : words)
        argv.push_back(w.data());
    // The vector has no count, so the NULL marks its end. The pointers lead into words, which must
    // not change until the call is over.
    argv.push_back(nullptr);
    EXPECT_EQ(sysRunVector(argv.data(), log.c_str(), nullptr, &error.d, 0), 5);
    EXPECT_EQ(readFile(log), "[a b]\n[>]\n[x;y]\n[q\"uote]\n[end\\]\n");
    // The message names the command as the quoted words.
    EXPECT_EQ(error.str(), "(ostrel-50) A call to system(\"sh\" \"" + script +
                               "\" \"a b\" \">\" \"x;y\" \"q\\\"uote\" \"end\\\\\") returned "
                               "error code '5'.\nThe logfile contains the following messages:\n"
                               "[a b]\n[>]\n[x;y]\n[q\"uote]\n[end\\]\n\n");

    // An empty vector is treated like a NULL one: nothing to run, result 1.
    char* none[] = {nullptr};
    EXPECT_EQ(sysRunVector(none, nullptr, nullptr, &error.d, 0), 1);
    EXPECT_EQ(sysRunVector(nullptr, nullptr, nullptr, &error.d, 0), 1);
    char missing[] = "no-such-program-xyz";
    char* lost[] = {missing, nullptr};
    dstrClear(&error.d);
    EXPECT_EQ(sysRunVector(lost, nullptr, nullptr, &error.d, 0), ENOENT);
    EXPECT_NE(error.str().find("A call to system(\"no-such-program-xyz\") returned error code '2'."),
              std::string::npos)
        << error.str();
    EXPECT_EQ(launcherRunCommand("true", nullptr, nullptr, &error.d, 0, 0), 0);
}

// With equal names the file is opened once and both streams share one write position, which keeps
// a, b and c in order.
TEST_F(SysProcessTest, SpawnRedirectedSharesOneFileWhenNamesMatch)
{
    std::string both = path("both.txt");
    char sh[] = "/bin/sh";
    char dashC[] = "-c";
    char script[] = "echo a; echo b >&2; echo c";
    char* argv[] = {sh, dashC, script, nullptr};
    SysProcess proc = kPlatNoProcess;
    ASSERT_EQ(sysSpawnRedirected("/bin/sh", argv, both.c_str(), both.c_str(), &proc), 0);
    EXPECT_EQ(sysWaitExitCode(proc), 0u);
    EXPECT_EQ(readFile(both), "a\nb\nc\n");

    // Names spelled differently are two descriptors on the same file: the writes
    // overwrite each other instead of being appended in order.
    std::string other = dir_ + "/./both.txt";
    ASSERT_EQ(sysSpawnRedirected("/bin/sh", argv, both.c_str(), other.c_str(), &proc), 0);
    EXPECT_EQ(sysWaitExitCode(proc), 0u);
    EXPECT_NE(readFile(both), "a\nb\nc\n");
}

TEST_F(SysProcessTest, SpawnRedirectedSeparateFiles)
{
    std::string out = path("out.txt");
    std::string err = path("err.txt");
    // Old contents show whether the file is truncated on opening; without that, the tail of this
    // longer text would remain after "to-out".
    writeFile(out, "old contents that must go");
    char sh[] = "/bin/sh";
    char dashC[] = "-c";
    char script[] = "echo to-out; echo to-err >&2; exit 3";
    char* argv[] = {sh, dashC, script, nullptr};
    SysProcess proc = kPlatNoProcess;
    ASSERT_EQ(sysSpawnRedirected("/bin/sh", argv, out.c_str(), err.c_str(), &proc), 0);
    uint32_t code = 99;
    // The third argument asks for a blocking wait. The result 1 means that the process has ended,
    // and its exit code comes back separately.
    EXPECT_EQ(sysWaitProcess(proc, &code, 1, nullptr), 1);
    EXPECT_EQ(code, 3u);
    EXPECT_EQ(readFile(out), "to-out\n");
    EXPECT_EQ(readFile(err), "to-err\n");
}

TEST_F(SysProcessTest, SpawnFailuresReportAndCleanUp)
{
    char name[] = "missing";
    char* argv[] = {name, nullptr};
    std::string out = path("spawn.out");
    // Made-up values, so that the reset to pid 0 and descriptor -1 on failure becomes visible. A
    // caller who ignored the result would otherwise wait for or signal a stranger.
    SysProcess proc{123, 45};
    EXPECT_EQ(sysSpawnRedirected(path("missing").c_str(), argv, out.c_str(), nullptr, &proc), 1);
    EXPECT_EQ(proc.pid, 0);
    EXPECT_EQ(proc.pidfd, -1);
    EXPECT_FALSE(exists(out)) << "the output file is deleted again";
    ASSERT_FALSE(seen().empty());
    EXPECT_EQ(seen().back().number, 3);
    EXPECT_NE(seenText().find("System call 'posix_spawn()' failed."), std::string::npos) << seenText();

    seen().clear();
    std::string bad = path("no-dir/x.out");
    proc = SysProcess{123, 45};
    // Here the program exists and only the second file fails. The first has been created by then
    // and must be removed again, and the message from the failed open is wrapped in message 1.
    EXPECT_EQ(sysSpawnRedirected("/bin/true", argv, out.c_str(), bad.c_str(), &proc), 1);
    EXPECT_EQ(proc.pid, 0);
    EXPECT_FALSE(exists(out));
    ASSERT_FALSE(seen().empty());
    EXPECT_EQ(seen().back().number, 1);
    EXPECT_NE(seenText().find("** Error: (ostrel-1) (ostrel-7) Failed to open output file \"" + bad +
                              "\" in write mode.\n\nNo such file or directory"),
              std::string::npos)
        << seenText();
}

TEST_F(SysProcessTest, PollLeavesRunningProcessOpenThenKill)
{
    // exec puts sleep in place of the shell, so the pid held here is that of the sleeper and the
    // kill reaches it directly.
    SysProcess proc = start_sh("exec sleep 30");
    uint32_t code = 77;
    // A poll of a running process returns 0 and leaves code at 77, so the caller can ask again
    // with the same handle.
    EXPECT_EQ(sysWaitProcess(proc, &code, 0, nullptr), 0);
    EXPECT_EQ(code, 77u);
    EXPECT_EQ(sysWaitProcess(proc, &code, 0, nullptr), 0) << "still open after a poll";
    EXPECT_EQ(sysKillProcess(proc), 0);
    // Reaped by the kill: nothing is left to wait for.
    EXPECT_EQ(waitpid(proc.pid, nullptr, WNOHANG), -1);
}

// -2 means that the process ended without making the expected file, and the exit code is still
// filled in. The check looks at the file alone: once it exists, even an exit code of 4 comes with
// the normal result 1.
TEST_F(SysProcessTest, WaitWithExpectedOutput)
{
    SysProcess proc = start_sh("exit 0");
    uint32_t code = 9;
    std::string expected = path("expected.txt");
    EXPECT_EQ(sysWaitProcess(proc, &code, 1, expected.c_str()), -2);
    EXPECT_EQ(code, 0u);
    writeFile(expected, "made");
    proc = start_sh("exit 4");
    EXPECT_EQ(sysWaitProcess(proc, &code, 1, expected.c_str()), 1);
    EXPECT_EQ(code, 4u);
}

TEST_F(SysProcessTest, WaitExitCodes)
{
    EXPECT_EQ(sysWaitExitCode(start_sh("exit 0")), 0u);
    EXPECT_EQ(sysWaitExitCode(start_sh("exit 5")), 5u);
    EXPECT_EQ(sysWaitExitCode(start_sh("exit 255")), 255u);
    // $$ is the shell's own pid. Death by a signal is reported in the shell's manner as 128 plus
    // its number, 143 for SIGTERM.
    EXPECT_EQ(sysWaitExitCode(start_sh("kill -TERM $$")), 128u + SIGTERM);
}

TEST_F(SysProcessTest, WaitOnAlreadyReapedChildDoesNotBlock)
{
    SysProcess proc = start_sh("exit 0");
    int status = 0;
    // Collecting the child behind the layer's back leaves nothing for the wait inside
    // sysWaitProcess, which must then report an error and return.
    ASSERT_EQ(waitpid(proc.pid, &status, 0), proc.pid);
    uint32_t code = 0;
    EXPECT_EQ(sysWaitProcess(proc, &code, 1, nullptr), -1);
    EXPECT_NE(seenText().find("System call ' waitid(): "), std::string::npos) << seenText();
    seen().clear();
    // The failure result 1 looks just like a program that exited with 1; only the reported message
    // tells them apart.
    EXPECT_EQ(sysWaitExitCode(SysProcess{0, -1}), 1u);
    EXPECT_NE(seenText().find("System call ' poll(): "), std::string::npos) << seenText();
}

// The two sleepers last far longer than the test, so only the middle process can be the one that
// ended.
TEST_F(SysProcessTest, WaitAnyReturnsTheOneThatEnded)
{
    std::vector<SysProcess> procs{start_sh("exec sleep 30"), start_sh("exit 6"), start_sh("exec sleep 30")};
    SysProcess ended = kPlatNoProcess;
    uint32_t code = 0;
    int index = -1;
    EXPECT_EQ(sysWaitAnyProcess(&ended, &code, 1, procs.data(), 3, &index), 1);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(code, 6u);
    EXPECT_EQ(ended.pid, procs[1].pid);
    // The ended process is already collected, so it must leave the array before the next call. The
    // poll that follows finds only running ones and does not touch index.
    procs.erase(procs.begin() + 1);

    index = -1;
    EXPECT_EQ(sysWaitAnyProcess(&ended, &code, 0, procs.data(), 2, &index), 0);
    EXPECT_EQ(index, -1);
    for (auto& p : procs)
        sysKillProcess(p);
}

// One call takes between 1 and 64 processes. A refused call collects none of them, which is why
// all 65 can still be waited for below.
TEST_F(SysProcessTest, WaitAnyRefusesMoreThan64)
{
    std::vector<SysProcess> procs;
    for (int i = 0; i < 65; ++i)
        procs.push_back(start_sh("exit 0"));
    SysProcess ended = kPlatNoProcess;
    uint32_t code = 0;
    int index = -1;
    EXPECT_EQ(sysWaitAnyProcess(&ended, &code, 1, procs.data(), 65, &index), -1);
    EXPECT_EQ(seen().size(), 1u);
    EXPECT_EQ(sysWaitAnyProcess(&ended, &code, 1, procs.data(), 0, &index), -1);

    // 64 are fine: every one is collected in turn.
    std::vector<SysProcess> rest(procs.begin(), procs.begin() + 64);
    for (int round = 0; round < 64; ++round) {
        ASSERT_EQ(sysWaitAnyProcess(&ended, &code, 1, rest.data(), static_cast<int>(rest.size()), &index), 1);
        // The index refers to the array as it was passed, so the entry is erased before the next
        // round. The ASSERT above protects this line from an index that was not set.
        rest.erase(rest.begin() + index);
    }
    EXPECT_EQ(sysWaitExitCode(procs[64]), 0u);
}

// A missing file is a success, since the aim is that it be gone. Other failures give -1, and the
// error text is optional.
TEST_F(SysProcessTest, UnlinkMissingAndFailing)
{
    Text error;
    EXPECT_EQ(sysUnlink(path("absent").c_str(), &error.d), 0);
    EXPECT_EQ(error.str(), "");
    std::string file = path("present");
    writeFile(file, "x");
    EXPECT_EQ(sysUnlink(file.c_str(), nullptr), 0);
    EXPECT_FALSE(exists(file));

    writeFile(file, "x");
    plat_fault_set(PlatOp::unlink, EACCES);
    EXPECT_EQ(sysUnlink(file.c_str(), &error.d), -1);
    EXPECT_EQ(error.str(), "(ostrel-31) Unable to unlink file \"unlink(\"" + file +
                               "\")\".\nPermission denied. (errno = EACCES)\n");
    // The fault has to be set again because it is used up by a single call.
    plat_fault_set(PlatOp::unlink, EACCES);
    EXPECT_EQ(sysUnlink(file.c_str(), nullptr), -1);
}

TEST_F(SysProcessTest, RenameReplacesAndCrossesFileSystems)
{
    Text error;
    std::string from = path("from");
    std::string to = path("to");
    writeFile(from, "new");
    writeFile(to, "old");
    EXPECT_EQ(sysRename(from.c_str(), to.c_str(), &error.d), 0);
    EXPECT_EQ(readFile(to), "new");
    EXPECT_FALSE(exists(from));

    // Another file system: copied beside the target, renamed into place.
    writeFile(from, "moved by copy");
    // 0640 differs from the mode a new file usually gets, so the check below shows that the copy
    // takes over the source's mode.
    chmod(from.c_str(), 0640);
    // Only the first rename fails. The rename of the copy into place then goes through, and the
    // source is removed at the end.
    plat_fault_set(PlatOp::rename, EXDEV);
    EXPECT_EQ(sysRename(from.c_str(), to.c_str(), &error.d), 0) << error.str();
    EXPECT_EQ(readFile(to), "moved by copy");
    EXPECT_FALSE(exists(from));
    struct stat st;
    ASSERT_EQ(stat(to.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);

    // With no source the existing target must stay as it is, which the last line checks.
    EXPECT_EQ(sysRename(path("absent").c_str(), to.c_str(), &error.d), -1);
    EXPECT_EQ(error.str(), "(ostrel-41) Failed to rename the  \"" + path("absent") + "\" to \"" + to +
                               "\".\nNo such file or directory. (errno = ENOENT)\n");
    EXPECT_EQ(readFile(to), "moved by copy");
}

// Appending leaves earlier text in place. A missing file adds nothing and is not reported. The
// long line goes beyond a small read buffer, and the final line without a newline must arrive
// without one being added.
TEST_F(SysProcessTest, AppendFileContents)
{
    Text text;
    dstrAppend(&text.d, ">");
    appendFileContents(path("absent").c_str(), &text.d);
    EXPECT_EQ(text.str(), ">");
    std::string f = path("content");
    writeFile(f, std::string(10000, 'z') + "\nend");
    appendFileContents(f.c_str(), &text.d);
    EXPECT_EQ(text.str(), ">" + std::string(10000, 'z') + "\nend");
}

TEST_F(SysProcessTest, DescriptorsAreNotLeakedToChildren)
{
    // The child lists its open descriptors: neither the pidfd of another child nor a
    // second descriptor on its output file may be among them.
    std::string out = path("fds.txt");
    char sh[] = "/bin/sh";
    char dashC[] = "-c";
    // /proc/self is ls itself, which inherits what the shell was given. The trailing slash makes
    // ls list the directory behind the link, and -l prints where each descriptor points, so a
    // leaked one shows up by name.
    char script[] = "ls -l /proc/self/fd/";
    char* argv[] = {sh, dashC, script, nullptr};
    SysProcess running = start_sh("exec sleep 30");  // its pidfd is open in this process
    ASSERT_GE(running.pidfd, 0);
    SysProcess proc = kPlatNoProcess;
    ASSERT_EQ(sysSpawnRedirected("/bin/sh", argv, out.c_str(), out.c_str(), &proc), 0);
    EXPECT_EQ(sysWaitExitCode(proc), 0u);
    sysKillProcess(running);
    std::string listed = readFile(out);
    EXPECT_EQ(listed.find("pidfd"), std::string::npos) << listed;
    size_t count = 0;
    // Counts how often the output file's path occurs in the listing, one hit per descriptor open
    // on it. Moving on from at + 1 keeps find from returning the same place again.
    for (size_t at = listed.find(out); at != std::string::npos; at = listed.find(out, at + 1))
        ++count;
    EXPECT_EQ(count, 2u) << "descriptors 1 and 2 only\n" << listed;
}

}  // namespace

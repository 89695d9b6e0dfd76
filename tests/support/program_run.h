// Running a built program from an end-to-end test: shell quoting, reading back what it
// wrote, and one shell call with its output sent to two files. Header-only, shared by the
// test programs of the tools (tests/<tool>/ include it as "../support/program_run.h").
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace testsupport {

struct RunResult {
    int rc;  // exit status, -1 when the program did not exit normally
    std::string out;
    std::string err;
};

// One shell word, whatever the text holds.
inline std::string quote(const std::string& text)
{
    std::string q = "'";
    for (char c : text) {
        if (c == '\'')
            q += "'\\''";
        else
            q += c;
    }
    return q + "'";
}

inline std::string slurp(const std::filesystem::path& path)
{
    std::ifstream f(path);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// Runs `command` through the shell with standard output and error sent to the two files,
// then reads them back.
inline RunResult runShell(const std::string& command, const std::filesystem::path& outFile,
                          const std::filesystem::path& errFile)
{
    std::string cmd = command + " >" + quote(outFile.string()) + " 2>" + quote(errFile.string());
    int status = std::system(cmd.c_str());
    RunResult r{};
    r.rc = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = slurp(outFile);
    r.err = slurp(errFile);
    return r;
}

}  // namespace testsupport

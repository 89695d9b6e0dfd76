// Scratch directory, environment and capture of reports for the ini tests.
#pragma once

#include <gtest/gtest.h>

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "base/env_access.h"
#include "base/ini_file.h"
#include "base/ini_messages.h"
#include "base/report.h"
#include "base/transcript.h"
#include "platform/fault.h"

namespace ini_test {

// What the ini layer reported while a test ran.
struct Captured {
    std::vector<int> numbers;  // numbered messages, in order
    std::string errors;        // their texts
    std::string transcript;    // transcript text
    std::string printed;       // free text with its level flags "[flags]text"
};

// The report hooks are plain functions with no context argument, so their results need one shared
// object. A static local in an inline function is the same object in every source file that
// includes this header.
inline Captured& captured()
{
    static Captured c;
    return c;
}

inline void capture_error(int number, int, int, const char* format, va_list args)
{
    // vsnprintf cuts longer text at 4095 characters plus the terminating null.
    char text[4096];
    std::vsnprintf(text, sizeof text, format, args);
    captured().numbers.push_back(number);
    captured().errors += text;
}

inline void capture_transcript(const char* text) { captured().transcript += text; }

inline int capture_printf(uint32_t flags, const char* format, va_list args)
{
    char text[4096];
    std::vsnprintf(text, sizeof text, format, args);
    captured().printed += "[" + std::to_string(flags) + "]" + text;
    return 0;
}

// A file that cannot be opened reads as an empty string, so use exists() to tell a missing file
// from an empty one.
inline std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The stream closes on return, so the text is on disk before the code under test reads it. The
// parent directory must already exist.
inline void write_file(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

inline bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// Runs each test in a fresh directory with the ini variables unset and the ini state,
// report printers and transcript reset; restores all of it afterwards.
class IniScratch : public ::testing::Test {
protected:
    void SetUp() override
    {
        plat_fault_reset();
        ini_file_reset_for_tests();
        env_access_reset_for_tests();
        captured() = Captured{};
        report_reset();
        report_set_printers(2, capture_error, nullptr, nullptr, nullptr);
        msgTranscriptReset();
        // Transcript output goes to /dev/null, while the callback collects the text for
        // comparison.
        null_ = std::fopen("/dev/null", "w");
        msgSetTranscriptStream(null_);
        msgSetTranscriptCallback(capture_transcript);
        previous_printf_ = ini_set_printf_hook(capture_printf);
        for (const char* v : {"TESSARIN", "RAPTHEL", "ZNV_WD", "ZNV_HOME", "KESTROW", "INI_T_DIR"}) {
            // The value is copied before unsetenv because the pointer from getenv need not outlive
            // it. nullopt records "was unset", which TearDown must tell apart from an empty value.
            const char* s = std::getenv(v);
            saved_.emplace_back(v, s ? std::optional<std::string>(s) : std::nullopt);
            unsetenv(v);
        }
        char cwd[PATH_MAX];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        cwd_ = cwd;
        // mkdtemp replaces the X characters in place, so this must be a writable array.
        char tmpl[] = "/tmp/ini_test.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        ASSERT_EQ(chdir(dir_.c_str()), 0);
    }
    void TearDown() override
    {
        plat_fault_reset();
        // Leaves the scratch directory before it is deleted below.
        ASSERT_EQ(chdir(cwd_.c_str()), 0);
        ini_file_reset_for_tests();
        env_access_reset_for_tests();
        ini_set_printf_hook(previous_printf_);
        // Reset before null_ is closed, because SetUp gave the transcript that stream.
        msgTranscriptReset();
        if (null_ != nullptr)
            std::fclose(null_);
        report_reset();
        for (auto& [name, value] : saved_) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
        // A test may have removed write permission, which would stop rm from emptying a directory.
        // With ";" rm runs even if chmod fails, and the assertion sees the status of rm alone.
        ASSERT_EQ(std::system(("chmod -R u+w '" + dir_ + "'; rm -rf '" + dir_ + "'").c_str()), 0);
    }
    std::string path(const std::string& rel) const { return dir_ + "/" + rel; }

    std::string dir_;
    std::string cwd_;
    FILE* null_ = nullptr;
    ini_printf_fn previous_printf_ = nullptr;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace ini_test

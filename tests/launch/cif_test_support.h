// Shared fixture of the compiler-environment tests: a scratch installation
// ("<scratch>/root" with the install directory "<root>/linux_x86_64"), stand-in programs
// written as shell scripts, an ini file of the test's own, and every process-wide state
// of the probes reset before and after each test.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

#include "base/env_access.h"
#include "base/ini_file.h"
#include "base/install_root.h"
#include "launch/cif_env.h"
#include "launch/cif_paths.h"
#include "launch/cindle.h"
#include "launch/cpp_demangle.h"
#include "launch/mixed_signal.h"
#include "launch_test_support.h"
#include "libstore/libinfo_mixed_signal.h"

namespace ciftest {

// Gives a test a scratch installation, its own ini file and a known environment, and puts the
// process back afterwards. SetUp saves the listed variables, clears them except PATH, resets the
// cached state, and then names the install directory and ini file; TearDown resets again and
// restores the variables. In between, the helpers write directories, scripts, compilers and ini
// text below the scratch directory. A derived fixture must call this SetUp first, since root_ and
// ini_ are filled there.
class CifTest : public launchtest::LaunchTest {
protected:
    // Variables the probes read; each test starts with them unset and gets them back.
    static constexpr const char* kVariables[] = {"QZT_VALGRIND_DEFAULT_SMC_CHECK",
                                                 "QZT_DISABLE_CPP_DEMANGLE",
                                                 "QZT_DISPLAY_INTERNAL_PATH",
                                                 "QZT_DISPLAY_INTERNAL_LD_LIBRARY",
                                                 "QZT_GNUSYS_DUMP_INFO",
                                                 "ZNV_AMS_HOME",
                                                 "PARVEL_HOME",
                                                 "KESTROW",
                                                 "FILTER_KELT",
                                                 "HOME_KELT",
                                                 "LD_LIBRARY_PATH",
                                                 "PATH",
                                                 "CINDLE_TEST_HOME"};

    void SetUp() override
    {
        LaunchTest::SetUp();
        for (const char* name : kVariables) {
            const char* value = getenv(name);
            // The optional keeps unset apart from set to empty, so that TearDown can restore
            // either state exactly.
            saved_[name] = value != nullptr ? std::optional<std::string>(value) : std::nullopt;
            // PATH is saved but left in place: mkdirs goes through the shell, which needs it to
            // find mkdir. A test that cares about its value sets it itself.
            if (std::string(name) != "PATH")
                unsetenv(name);
        }
        // Comes after the variables are cleared and before the install directory and ini name are
        // set, because the reset covers the state behind those two as well.
        resetAll();
        root_ = path("root");
        mkdirs(root_ + "/linux_x86_64");
        set_install_dir((root_ + "/linux_x86_64").c_str());
        ini_ = path("tessarin.ini");
        launchtest::writeFile(ini_, "[library]\n");
        SetIniFileName(ini_.c_str());
    }

    void TearDown() override
    {
        resetAll();
        for (auto& [name, value] : saved_) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
        LaunchTest::TearDown();
    }

    static void resetAll()
    {
        cifEnvResetForTests();
        cppDemangleResetForTests();
        cindleResetForTests();
        parvelResetForTests();
        mixedSignalResetForTests();
        // Detaches the hooks that a test may have installed through mixedSignalRegister.
        libinfoSetMixedSignalOps(nullptr);
        install_root_reset_for_tests();
        ini_file_reset_for_tests();
        env_access_reset_for_tests();
    }

    static void mkdirs(const std::string& dir)
    {
        // The quotes allow spaces in dir, but dir itself must not contain a single quote. A failed
        // ASSERT leaves just this helper; the calling test goes on.
        std::string cmd = "mkdir -p '" + dir + "'";
        ASSERT_EQ(system(cmd.c_str()), 0);
    }

    // An executable shell script at path.
    static void script(const std::string& path, const std::string& body)
    {
        launchtest::writeFile(path, "#!/bin/sh\n" + body);
        ASSERT_EQ(chmod(path.c_str(), 0755), 0);
    }

    // "<root>/<dirName>/bin/g++" answering -dumpversion with output.
    void compiler(const std::string& dirName, const std::string& output)
    {
        mkdirs(root_ + "/" + dirName + "/bin");
        // The output text is the format string of a shell printf, so escapes such as backslash n
        // work and a percent sign would be interpreted. Any first argument other than -dumpversion
        // makes the script fail with status 1.
        script(root_ + "/" + dirName + "/bin/g++",
               "if [ \"$1\" = -dumpversion ]; then printf '" + output + "'; exit 0; fi\nexit 1\n");
    }

    void ini(const std::string& text)
    {
        // Replaces the whole file, so sections from an earlier call are gone. The cache is cleared
        // and the name set again so that the next lookup reads the new text.
        launchtest::writeFile(ini_, text);
        ClearIniCache();
        SetIniFileName(ini_.c_str());
    }

    std::string root_;
    std::string ini_;
    std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace ciftest

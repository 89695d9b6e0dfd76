// A test fixture with a scratch folder of its own, removed with everything in it when the
// test ends, and the platform's fault table disarmed before and after.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/fault.h"

class PlatScratchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        plat_fault_reset();
        char tmpl[] = "/tmp/plat_test.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override
    {
        plat_fault_reset();
        std::string cmd = "rm -rf '" + dir_ + "'";
        ASSERT_EQ(system(cmd.c_str()), 0);
    }
    std::string path(const std::string& name) const { return dir_ + "/" + name; }
    std::string dir_;
};

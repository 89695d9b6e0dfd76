// Shared fixture of the pool tests: a fresh pool layer, a system that can refuse sizes and
// fake physical memory, and a printer that records reports.
#pragma once

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/nopool.h"
#include "base/osmem.h"
#include "base/pool.h"
#include "base/report.h"
#include "platform/fault.h"
#include "platform/vmem.h"

namespace pooltest {

struct Report {
    int number;
    int exitStatus;
    std::string text;
};

// The fake system, through the platform's fault table: mappings above a size refused
// with ENOMEM (or every mapping with another errno), a physical memory figure of the
// test's, and the count of mappings asked for. Reports and process ends are recorded.
struct FakeOs {
    static inline std::vector<Report> reports;
    static inline std::vector<int> ends;

    static void refuseAbove(size_t bytes) { plat_fault_set_above(PlatOp::reserve, bytes, ENOMEM); }
    static void refuseEvery(int err) { plat_fault_set(PlatOp::reserve, err, -1); }
    static void physical(uint64_t bytes) { plat_fault_set_value(PlatOp::memory, bytes); }
    static long mappingsAsked() { return plat_fault_calls(PlatOp::reserve); }
    static void printer(int number, int, int exitStatus, const char* format, va_list args)
    {
        char buf[512];
        vsnprintf(buf, sizeof buf, format ? format : "", args);
        reports.push_back({number, exitStatus, buf});
    }
    static void end(int status) { ends.push_back(status); }
    static void reset()
    {
        plat_fault_reset();
        reports.clear();
        ends.clear();
    }
};

class PoolFixture : public ::testing::Test {
protected:
    void SetUp() override { fresh(); }
    void TearDown() override { fresh(); }
    static void fresh()
    {
        unsetenv("QZT_POOLMEM_IMPLEMENTATION");
        unsetenv("QZT_ENABLE_MEMORY_DEBUG");
        unsetenv("TEST_BADMAP");
        PoolResetForTests();
        NoPoolResetForTests();
        report_reset();
        FakeOs::reset();
    }
    // Reports go to the recorder and the process is not ended.
    static void record_reports()
    {
        report_set_printers(2, FakeOs::printer, nullptr, nullptr, nullptr);
        report_set_process_end(FakeOs::end);
        msgSetExitHandler(0, nullptr);
    }
};

}  // namespace pooltest

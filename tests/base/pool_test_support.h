// Shared fixture of the pool tests: a fresh pool layer, a fake operating system that
// can refuse sizes and fake physical memory, and a printer that records reports.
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
#include "platform/vmem.h"

namespace pooltest {

struct Report {
    int number;
    int exitStatus;
    std::string text;
};

// The fake system: reservations above `refuseAbove` fail with ENOMEM (or with
// `otherErrno` when it is set); everything else goes to the real calls. Reservations are
// counted by size.
struct FakeOs {
    static inline size_t refuseAbove = SIZE_MAX;
    static inline int otherErrno = 0;
    static inline uint64_t physical = 0;  // 0: ask the system
    static inline std::vector<size_t> tried;
    static inline std::vector<Report> reports;
    static inline std::vector<int> ends;

    static void* reserve(size_t n)
    {
        tried.push_back(n);
        if (otherErrno) {
            errno = otherErrno;
            return nullptr;
        }
        if (n > refuseAbove) {
            errno = ENOMEM;
            return nullptr;
        }
        return plat_vmem_system()->reserve(n);
    }
    static uint64_t physical_bytes() { return physical ? physical : plat_vmem_system()->physical_bytes(); }
    static const plat_vmem_ops* ops()
    {
        static plat_vmem_ops o = [] {
            plat_vmem_ops t = *plat_vmem_system();
            t.reserve = reserve;
            t.physical_bytes = physical_bytes;
            return t;
        }();
        return &o;
    }
    static void printer(int number, int, int exitStatus, const char* format, va_list args)
    {
        char buf[512];
        vsnprintf(buf, sizeof buf, format ? format : "", args);
        reports.push_back({number, exitStatus, buf});
    }
    static void end(int status) { ends.push_back(status); }
    static void reset()
    {
        refuseAbove = SIZE_MAX;
        otherErrno = 0;
        physical = 0;
        tried.clear();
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
        plat_vmem_set(FakeOs::ops());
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

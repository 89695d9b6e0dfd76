// Linked into every unit-test program: before each test, the process-wide state of every
// library the program links is put back as a fresh process has it, so that a test sees
// the same state whether it runs alone (as CTest runs it), first, or after any other.
// The calls come from a file generated per program (suite_test_state_reset in
// cmake/Subsystem.cmake), highest library first.
#include <gtest/gtest.h>

void suite_test_reset_libraries();

namespace {

class ResetBeforeEachTest : public testing::EmptyTestEventListener {
    // Before the test's fixture is made; a suite-wide set-up (SetUpTestSuite) runs earlier
    // and would be undone, so suites keep their shared state in their fixtures instead.
    void OnTestStart(const testing::TestInfo&) override { suite_test_reset_libraries(); }
};

const bool kInstalled = [] {
    testing::UnitTest::GetInstance()->listeners().Append(new ResetBeforeEachTest);
    return true;
}();

}  // namespace

// How many errors and warnings a program has reported.
#include "base/msg_counters.h"

namespace {

// All four bits (1, 2, 4 and 8) start set, so every tally counts until a caller changes the mask.
int g_mask = 15;
int g_errors = 0;
int g_warnings = 0;
int g_suppressed_errors = 0;
int g_suppressed_warnings = 0;

// The result is the bit itself, not 1: with mask 15, tally(4, ...) returns 4. With mask -4 the two
// low bits are clear, so bits 1 and 2 return 0 and leave their counters alone.
int tally(int bit, int& counter)
{
    if (g_mask & bit)
        ++counter;
    return g_mask & bit;
}

}  // namespace

// The mask has no effect on these two; msgCountError and msgCountWarning always add.
int msgPlainErrorCount = 0;
int msgPlainWarningCount = 0;

int msgTallyError() { return tally(1, g_errors); }
int msgTallyWarning() { return tally(2, g_warnings); }
int msgTallySuppressedError() { return tally(4, g_suppressed_errors); }
int msgTallySuppressedWarning() { return tally(8, g_suppressed_warnings); }

void msgGetCounts(int* errors, int* warnings, int* suppressedErrors, int* suppressedWarnings)
{
    if (errors)
        *errors = g_errors;
    if (warnings)
        *warnings = g_warnings;
    if (suppressedErrors)
        *suppressedErrors = g_suppressed_errors;
    if (suppressedWarnings)
        *suppressedWarnings = g_suppressed_warnings;
}

// The mask is not consulted, so totals can be merged while counting is stopped.
void msgAddCounts(int errors, int warnings, int suppressedErrors, int suppressedWarnings)
{
    g_errors += errors;
    g_warnings += warnings;
    g_suppressed_errors += suppressedErrors;
    g_suppressed_warnings += suppressedWarnings;
}

void msgSetCounts(int errors, int warnings, int suppressedErrors, int suppressedWarnings)
{
    g_errors = errors;
    g_warnings = warnings;
    g_suppressed_errors = suppressedErrors;
    g_suppressed_warnings = suppressedWarnings;
}

// Leaves the mask and the plain counts as they are; msgCountersReset restores those too.
void msgResetCounts() { msgSetCounts(0, 0, 0, 0); }

void msgSetCounterMask(int mask, int* previous)
{
    // The old mask must be stored before it is overwritten.
    if (previous)
        *previous = g_mask;
    g_mask = mask;
}

void msgRestoreCounterMask(int mask) { g_mask = mask; }

int msgCounterMaskTest(int bits) { return g_mask & bits; }

void msgCountError() { ++msgPlainErrorCount; }
void msgCountWarning() { ++msgPlainWarningCount; }
int msgHadErrors() { return msgPlainErrorCount != 0 ? 1 : 0; }

void msgCountersReset()
{
    msgResetCounts();
    g_mask = 15;
    msgPlainErrorCount = 0;
    msgPlainWarningCount = 0;
}

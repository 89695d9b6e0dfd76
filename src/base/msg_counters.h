// How many errors and warnings a program has reported.
//
// The message system tallies each shown or suppressed Error and Warning here; a mask
// lets a caller stop the counting for a while (the free-text print and the deferred
// transcript output run with mask -4, which leaves only the suppressed counts running).
// The two plain counts are bumped by the output path and by option expansion, which
// tests them with msgHadErrors. The state lives in the base services because the
// argument-file, option-set and literal-scanner code below the message system uses it.
#pragma once

/// Each tests its mask bit (1 errors, 2 warnings, 4 suppressed errors, 8 suppressed
/// warnings) and counts when it is set; returns the mask ANDed with the bit.
int msgTallyError();
int msgTallyWarning();
int msgTallySuppressedError();
int msgTallySuppressedWarning();

/// Stores the four masked counts through the pointers that are not NULL.
void msgGetCounts(int* errors, int* warnings, int* suppressedErrors, int* suppressedWarnings);
/// Adds to the four masked counts.
void msgAddCounts(int errors, int warnings, int suppressedErrors, int suppressedWarnings);
/// Sets the four masked counts.
void msgSetCounts(int errors, int warnings, int suppressedErrors, int suppressedWarnings);
/// Sets the four masked counts to 0.
void msgResetCounts();

/// Stores the old mask through previous (when not NULL), then sets mask.
void msgSetCounterMask(int mask, int* previous);
/// Sets the mask (to put back one saved by msgSetCounterMask).
void msgRestoreCounterMask(int mask);
/// The mask ANDed with bits.
int msgCounterMaskTest(int bits);

/// The plain counts, which callers may also read and set directly.
extern int msgPlainErrorCount;
extern int msgPlainWarningCount;
/// Add one to the plain error or warning count.
void msgCountError();
void msgCountWarning();
/// 1 when the plain error count is not 0.
int msgHadErrors();

/// Back to the start state (all counts 0, mask 15), for tests.
void msgCountersReset();

// The end of a program whose standard output is its product: a listing, declarations or
// a makefile cut short by a full disk or a closed pipe must not end as a success.
#pragma once

/// Flushes standard output. Returns status while everything written to it got out;
/// otherwise reports that "<stdout>" could not be written (message 20, with the system's
/// reason when the final flush failed) and returns status, or failStatus when status was 0;
/// the failure is reported once (the stream's error indicator is cleared).
int utilEndStandardOutput(int status, int failStatus);

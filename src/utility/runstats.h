// Run statistics: the "-stats" option, phase times and memory, watched child processes,
// the reports, start and end times, the error summary and the version banner.
//
// The module is the tools' common code for their statistics feature. It is the one place
// in the utility programs with a second thread: a sampler that, once the first child is
// watched, samples every watched process and the own process every 500 ms under one
// mutex, and stops when nothing is watched. Everything else runs on the tool's thread.
// State is process-wide; runstatsResetForTests puts it back to the start state.
#pragma once

#include <cstdint>
#include <cstdio>

/// Category bits of the mode words.
inline constexpr unsigned RUNSTATS_TIME = 0x1;
inline constexpr unsigned RUNSTATS_CMD = 0x2;
inline constexpr unsigned RUNSTATS_MSG = 0x4;
inline constexpr unsigned RUNSTATS_PERF = 0x8;  ///< also the elab category's bit
inline constexpr unsigned RUNSTATS_DWEQ = 0x10;
inline constexpr unsigned RUNSTATS_ASSERT = 0x100;
inline constexpr unsigned RUNSTATS_RACE = 0x200;
inline constexpr unsigned RUNSTATS_MODE_GLOBAL = 0x20;  ///< the mode was given globally
inline constexpr unsigned RUNSTATS_MODE_SINGLE = 0x40;  ///< given for one category
inline constexpr unsigned RUNSTATS_MODE_MASK = 0x39f;   ///< what a global mode sets

/// The category flags (0 or 1; perf 0, 1 or 2; dweq 3 with verbose dweq).
struct RunstatsFlags {
    int time, cmd, msg, perf, dweq, elab, assert_, race, exit;
};
/// The four mode words.
struct RunstatsModes {
    unsigned child, verbose, kb, list;
};

/// Times and peaks of a phase or a process.
struct RunstatsRecord {
    double wall;       ///< seconds
    double cpu;        ///< user + kernel seconds
    double user;       ///< user-mode seconds
    double kernel;     ///< kernel-mode seconds
    uint64_t peakRss;  ///< peak resident size, KB
    uint64_t peakVsz;  ///< peak virtual size, KB
};

/// A watched child process (the handle is its process id).
struct WatchedProcess {
    int kind;    ///< 0 sintowk, 1 sdf, 2 qzt_copy, 3 lantry
    int handle;  ///< process id
    int failed;  ///< sampling failed once; not sampled again
    double wall, cpu, user, kernel;
    uint64_t peakRss, peakVsz;  ///< KB
};

/// Table sizes per kind.
inline constexpr int RUNSTATS_KINDS = 4;
inline constexpr int RUNSTATS_TABLE_SIZE[RUNSTATS_KINDS] = {64, 2, 2, 1};

// --- banner ------------------------------------------------------------------------

/// Prints "Kestrow Tessarin - Pellar FPGA Edition <program> <version> <description>
/// <build> <date>" through the transcript.
void runstatsBanner(const char* program, const char* description);
/// The product version, build number and build date that the banner prints.
const char* runstatsProductVersion();
const char* runstatsBuildNumber();
const char* runstatsBuildDate();

// --- option ------------------------------------------------------------------------

/// Parses "-stats[=value]" (fromIni 0) or the value of the "Stats" ini variable
/// (fromIni 1, kept and parsed again before the command-line option). Problems are
/// reported as message 182 unless quiet. 1 when accepted, 0 after an error (the known
/// words are applied all the same, except on the all/none conflict).
int runstatsParseOption(const char* text, int fromIni, int quiet);
/// Whether a "-stats" option was seen.
int runstatsOptionSeen();
const RunstatsFlags* runstatsFlags();
const RunstatsModes* runstatsModes();

// --- phases ------------------------------------------------------------------------

/// Phase numbers: 0 (whole run, with finished children), 1, 2, 4, 5, 6, 7, 9, 10 (with
/// finished children); others are ignored.
void runstatsPhaseStart(int phase);
void runstatsPhaseStop(int phase);
/// The accumulator of a phase (NULL for an unknown phase).
const RunstatsRecord* runstatsPhase(int phase);
/// Clears every phase and the finished list.
void runstatsReset();
/// Stops phase 0, copies its accumulator to out, clears it and restarts the phase.
void runstatsTakeTotal(RunstatsRecord* out);
/// Stops phase 0 and, when print is set, prints the total report and (child mode with
/// the perf bit) the child report.
void runstatsFinish(int print);

// --- watched processes -------------------------------------------------------------

/// Starts the sampler when needed and watches a process. 0 when the kind is above 3 or
/// its table is full (the latter is reported as a warning), else 1.
int runstatsWatchProcess(int handle, int kind);
/// Moves a watched process to the finished list (kind 3: the newest of its table); its
/// last sampled figures are kept. Stops the sampler when nothing is watched.
void runstatsUnwatchProcess(int handle, int kind);
/// As runstatsUnwatchProcess, taking the final user and kernel times from the resource
/// usage that wait4 returned for the reaped child (NULL: as runstatsUnwatchProcess).
void runstatsUnwatchProcessUsage(int handle, int kind, const struct rusage* usage);
/// Number of processes watched now, and of finished ones.
int runstatsWatchedCount(int kind);
int runstatsFinishedCount();
/// Whether the sampler thread runs.
int runstatsSamplerRunning();
/// One sampler round on the calling thread (what the thread does every interval).
void runstatsSampleRound();

// --- reports -----------------------------------------------------------------------

void runstatsPrintMemory(const char* label, int width, uint64_t virtualKb, uint64_t residentKb);
void runstatsPrintTimes(const char* title, const char* label, int width, double wall, double cpu,
                        double processSeconds, double systemSeconds);
void runstatsPrintTotal();
void runstatsPrintChildren();
void runstatsPrintPhase(FILE* stream, const char* name);

/// Echoes the command line (name, else argv[0], then the arguments) with message
/// counting masked.
void runstatsEchoCommand(int argc, const char* const* argv, const char* name);

// --- times -------------------------------------------------------------------------

void runstatsTakeTime(int setStart);
/// "%d,%d,%d,%d,%d,%d,%d,%d,%d" of the local calendar fields of the start (start set)
/// or current time, in a process-wide buffer.
const char* runstatsTimeText(int start);
/// Reads such a text back into the start or current time; 1 on success, else 0. A start
/// time read so counts as inherited.
int runstatsSetTimeFromText(int start, const char* text);
/// Whole seconds from the start time to the current time.
int64_t runstatsElapsed();
/// Prints the start report (starting set) or the end report; returns the elapsed seconds
/// of an end report, else 0.
int64_t runstatsTimeReport(int starting);
/// Splits seconds into "H:MM:SS" (3725 gives "1:02:05"), in a process-wide buffer.
const char* runstatsElapsedText(int64_t seconds);
/// Hook that names the unit being created for the time report (NULL or "" : none).
using runstats_unit_name_fn = const char* (*)();
void runstatsSetUnitNameHook(runstats_unit_name_fn hook);

// --- summary -----------------------------------------------------------------------

/// Prints the error and warning counts; appends them to the summary file when set.
void runstatsErrorSummary();
/// Sets the summary file (NULL: none); the path is copied.
void runstatsSetSummaryFile(const char* path);
/// Prints the per-tool totals of the summary file; 0, or -1 when it cannot be read.
int runstatsPrintSummaryFile();
/// 1 under a JOB_ID batch job, 2 under LSB_JOBID, else 0; decided once.
int runstatsJobKind();

// --- seams for tests ---------------------------------------------------------------

/// The sampler's sources; NULL members keep the real one.
struct RunstatsProbe {
    /// Memory of a process (pid 0: own); peak mode gives the peaks. 0 on success.
    int (*memory)(int pid, int peak, uint64_t* virtualKb, uint64_t* residentKb);
    /// Times of a process (pid 0: own). 0 on success.
    int (*times)(int pid, double* wall, double* cpu, double* user, double* kernel);
    /// Seconds since the epoch.
    int64_t (*now)();
};
void runstatsSetProbe(const RunstatsProbe* probe);
/// Milliseconds between sampler rounds (500 unless changed).
void runstatsSetSamplerInterval(unsigned ms);
/// Stops the sampler and returns every setting and table to the start state.
void runstatsResetForTests();

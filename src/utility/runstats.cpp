// Run statistics: option grammar, phases, the sampler thread, reports, times, summary.
#include "utility/runstats.h"

#include <algorithm>
#include <condition_variable>
#include <cstdarg>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/msg_counters.h"
#include "base/nopool.h"
#include "base/pool_named.h"
#include "base/pool_report.h"
#include "base/strformat.h"
#include "base/transcript.h"
#include "msg/msg_format.h"
#include "msg/msg_origin.h"
#include "msg/msg_report_entries.h"
#include "msg/msg_tools.h"
#include "platform/env.h"
#include "platform/proc_stats.h"

namespace {

constexpr const char* kTitle = "Kestrow Tessarin";
constexpr const char* kEdition = " - Pellar FPGA Edition";
constexpr const char* kVersion = "2026.1";
constexpr const char* kBuild = "1001";
constexpr const char* kDate = "Dec 17 2026";

// Valid phase numbers run from 0 to 10, but 3 and 8 are marked false in the table below. Start and
// stop ignore those two silently, and runstatsPhase returns null for them, so a caller must check
// its result.
constexpr int kPhaseCount = 11;
constexpr bool kPhaseValid[kPhaseCount] = {true, true, true,  false, true, true,
                                           true, true, false, true,  true};

// One phase's bookkeeping: `start` is the sample taken when the phase last began, `total` the sum
// of the finished intervals plus the highest peaks seen. Resetting a phase means replacing both
// halves together.
struct Snapshot {
    RunstatsRecord start{};
    RunstatsRecord total{};
};

// The one block of state behind the functions here, reached through st(). Option settings, phase
// records and times are touched without a lock, so they belong to the controlling thread; the
// process tables, the combined peaks and `running` are shared with the sampler thread.
struct State {
    RunstatsFlags flags{};
    RunstatsModes modes{};
    int optionSeen = 0;
    bool haveIni = false;
    std::string iniValue;

    Snapshot phases[kPhaseCount];

    // Shared with the sampler: everything below up to the thread is guarded by `mutex`.
    std::mutex mutex;
    // Processes still being watched, one table per kind. An entry moves to `finished` when it is
    // unwatched, so a process counts either in the live memory sum or in the children's times.
    std::vector<WatchedProcess> tables[RUNSTATS_KINDS];
    std::vector<WatchedProcess> finished;  // oldest first; reports walk it backwards
    // Highest simultaneous size of this process plus the watched ones. The resident figure belongs
    // to the moment of the virtual peak; it is not a maximum of its own.
    uint64_t combinedVsz = 0;
    uint64_t combinedRss = 0;
    // The sampler loop's stop signal and the predicate of its wait. It is written under the mutex
    // so that a stop cannot slip in between the check and the sleep.
    bool running = false;
    std::condition_variable wake;
    std::thread sampler;
    unsigned intervalMs = 500;

    RunstatsProbe probe{};

    int64_t startTime = 0;
    int64_t currentTime = 0;
    // Set once a start time has been read from text. From then on neither runstatsTakeTime nor
    // runstatsTimeReport overwrites the start.
    bool startInherited = false;
    // Set by the starting report. Without it the ending report prints no end line and returns 0.
    bool startReported = false;
    runstats_unit_name_fn unitName = nullptr;

    std::string summaryFile;
    // Cached job kind; -1 means the environment has not been looked at yet.
    int jobKind = -1;
};

State& st()
{
    // Built on the first call, so other static initializers may call in here in whatever order
    // they run.
    static State s;
    return s;
}

// --- reporting --------------------------------------------------------------------

void report182(int quiet, uint32_t flags, const char* format, ...) __attribute__((format(printf, 3, 4)));

// Formats into a fixed buffer, so text beyond 511 characters is cut. A non-zero `quiet` drops the
// message but not the caller's error result, which lets the ini value be replayed without
// repeating its complaints.
void report182(int quiet, uint32_t flags, const char* format, ...)
{
    if (quiet)
        return;
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    MsgOrigin origin;
    msgOriginInit(&origin, MSG_ORIGIN_NONE);
    msgReport182(origin, flags, text);
}

// --- option grammar ---------------------------------------------------------------

struct Category {
    const char* name;
    int RunstatsFlags::*flag;
    unsigned bit;
};

// Keywords are matched as prefixes and the first hit wins, so a new name that begins with an
// existing one must be placed before it.
constexpr Category kCategories[] = {
    {"time", &RunstatsFlags::time, RUNSTATS_TIME},        {"cmd", &RunstatsFlags::cmd, RUNSTATS_CMD},
    {"msg", &RunstatsFlags::msg, RUNSTATS_MSG},           {"perf", &RunstatsFlags::perf, RUNSTATS_PERF},
    {"dweq", &RunstatsFlags::dweq, RUNSTATS_DWEQ},        {"elab", &RunstatsFlags::elab, RUNSTATS_PERF},
    {"assert", &RunstatsFlags::assert_, RUNSTATS_ASSERT}, {"race", &RunstatsFlags::race, RUNSTATS_RACE},
};

// Each mode is a bit set with one bit per category, plus the GLOBAL and SINGLE marks that record
// which way it was specified.
struct Mode {
    const char* name;
    unsigned RunstatsModes::*word;
};

constexpr Mode kModes[] = {
    {"child", &RunstatsModes::child},
    {"verbose", &RunstatsModes::verbose},
    {"kb", &RunstatsModes::kb},
    {"list", &RunstatsModes::list},
};

// Needs an exact match, unlike the category lookup. An empty name, as left by "perf+", finds
// nothing and is reported as unrecognized by the caller.
const Mode* findMode(const std::string& name)
{
    for (const Mode& m : kModes)
        if (name == m.name)
            return &m;
    return nullptr;
}

// The modes after a category keyword: "+name" or "-name", repeated.
int parseModes(const char* suffix, const Category& cat, int quiet)
{
    State& s = st();
    int ok = 1;
    const char* p = suffix;
    while (*p) {
        if (*p != '+' && *p != '-') {
            report182(quiet, 0, "Unrecognized syntax for feature-specific mode specified for option -stats");
            return 0;
        }
        bool on = *p == '+';
        ++p;
        // strcspn stops at the next sign or at the terminator, so `p` lands on a character the
        // loop test can judge.
        const char* end = p + std::strcspn(p, "+-");
        std::string name(p, end);
        p = end;
        if (const Mode* m = findMode(name)) {
            unsigned& word = s.modes.*(m->word);
            // A mode word is either global or per feature. Once "verbose" was given on its own,
            // "perf+verbose" is refused, yet "perf+child" still works since `child` is a separate
            // word.
            if (word & RUNSTATS_MODE_GLOBAL) {
                report182(quiet, 0,
                          "Both feature-specific and global modes cannot be specified for -stats option");
                ok = 0;
                continue;
            }
            word = on ? (word | cat.bit) : (word & ~cat.bit);
            // The mark is set for "-name" too, so switching a mode off for one feature also rules
            // out the global form later.
            word |= RUNSTATS_MODE_SINGLE;
        } else if (name == "eor") {
            if (cat.flag != &RunstatsFlags::perf) {
                report182(quiet, 0, "'eor' mode can only be specified with 'perf' feature for -stats option");
                // The caller has already applied the item's sign to the perf flag. With
                // "-perf+eor" the flag is 0 here and the mode is ignored without an error; with
                // "perf+eor" it rises from 1 to 2.
                ok = 0;
            } else if (s.flags.perf) {
                s.flags.perf = on ? 2 : 1;
            }
        } else if (name == "maxpot" || name == "totmem") {
            report182(quiet, 0, "-stats=perf+%s is only supported for sintow", name.c_str());
            ok = 0;
        } else {
            report182(quiet, 0, "Unrecognized feature-specific mode specified for option -stats");
            ok = 0;
        }
    }
    return ok;
}

// Leaves optionSeen and the stored ini value alone, so "none" turns features off without
// forgetting where the settings came from.
void clearSettings()
{
    State& s = st();
    s.flags = RunstatsFlags{};
    s.modes = RunstatsModes{};
}

// Applies a comma-separated list on top of the current settings and returns 0 if something in it
// was refused. Items accepted before or after the bad one stay in effect, so a failed parse is not
// rolled back.
int parseValue(const std::string& value, const char* source, int quiet)
{
    State& s = st();
    // Both words are looked for in the whole string before the items are read, so their position
    // does not matter. "time,none" first clears everything and then turns time on, and "-msg,all"
    // ends with msg off.
    bool hasNone = value.find("none") != std::string::npos;
    bool hasAll = value.find("all") != std::string::npos;
    if (hasNone)
        clearSettings();
    if (hasAll) {
        // By now "none" has already cleared the settings, so a conflicting value leaves them
        // empty.
        if (hasNone) {
            report182(quiet, 0, "Conflicting arguments 'all' & 'none' specified for %s", source);
            return 0;
        }
        s.flags.time = s.flags.cmd = s.flags.msg = 1;
        // max keeps a perf level of 2 that an earlier "eor" set; plain assignment would lower it
        // to 1.
        s.flags.perf = std::max(s.flags.perf, 1);
    }
    int ok = 1;
    size_t pos = 0;
    // For "time,perf" the commas are found at 4 and, by substitution, at the end 9; `pos` then
    // becomes 10 and the loop stops. Empty items from doubled or trailing commas are skipped.
    while (pos <= value.size()) {
        size_t comma = value.find(',', pos);
        if (comma == std::string::npos)
            comma = value.size();
        std::string item = value.substr(pos, comma - pos);
        pos = comma + 1;
        if (item.empty())
            continue;
        char sign = '+';
        bool prefixed = item[0] == '+' || item[0] == '-';
        if (prefixed)
            sign = item[0];
        std::string word = prefixed ? item.substr(1) : item;
        bool on = sign == '+';
        // These two took effect above, so here they need only a warning when a sign was given:
        // "-all" still turns things on.
        if (word == "none" || word == "all") {
            if (prefixed)
                report182(quiet, MSG_F_WARNING, "'%c' prefix is ignored for '%s' argument of %s", sign,
                          word.c_str(), source);
            continue;
        }
        if (word == "exit") {
            s.flags.exit = on ? 1 : 0;
            continue;
        }
        const Category* cat = nullptr;
        for (const Category& c : kCategories)
            if (word.compare(0, std::strlen(c.name), c.name) == 0) {
                cat = &c;
                break;
            }
        if (cat) {
            int& flag = s.flags.*(cat->flag);
            // Turning perf on again must not undo "eor", hence the max; turning it off resets the
            // level to 0.
            if (cat->flag == &RunstatsFlags::perf)
                flag = on ? std::max(flag, 1) : 0;
            else
                flag = on ? 1 : 0;
            const char* suffix = word.c_str() + std::strlen(cat->name);
            // The flag has been set before the suffix is read, so a wrong mode makes the parse
            // fail but leaves the feature switched on.
            if (*suffix && !parseModes(suffix, *cat, quiet))
                ok = 0;
            continue;
        }
        if (const Mode* m = findMode(word)) {
            unsigned& mode = s.modes.*(m->word);
            // Mirror of the check in parseModes: after "perf+verbose" a bare "verbose" is refused.
            // Repeating a global mode is fine, which matters because the ini value can be applied
            // twice.
            if (mode & RUNSTATS_MODE_SINGLE) {
                report182(quiet, 0,
                          "Both feature-specific and global %s modes cannot be specified for -stats option",
                          m->name);
                ok = 0;
                continue;
            }
            mode = on ? (mode | RUNSTATS_MODE_MASK) : (mode & ~RUNSTATS_MODE_MASK);
            mode |= RUNSTATS_MODE_GLOBAL;
            continue;
        }
        report182(quiet, 0, "Unrecognized argument '%s' specified for %s", item.c_str(), source);
        ok = 0;
    }
    // Done after the loop because the verbose bit may come from either form and in either order:
    // "dweq+verbose" and "verbose,dweq" both give level 3.
    if (s.flags.dweq && (s.modes.verbose & RUNSTATS_DWEQ))
        s.flags.dweq = 3;
    return ok;
}

// --- sampling ---------------------------------------------------------------------

constexpr uint32_t kErrorFlag = 0x40000;

// Returns 0 on success and 1 on failure, the same convention as the probe hook, whereas the
// platform call returns true on success. Pid 0 is what the callers here pass for this process
// itself. On failure the callers rely on the zeros they put in the outputs.
int sampleMemory(int pid, int peak, uint64_t* vsz, uint64_t* rss, bool reportFailure)
{
    State& s = st();
    if (s.probe.memory) {
        if (s.probe.memory(pid, peak, vsz, rss) == 0)
            return 0;
    } else {
        PlatProcMemory m;
        if (plat_proc_memory(pid, &m)) {
            *vsz = peak ? m.vmPeak : m.vmSize;
            *rss = peak ? m.vmHwm : m.vmRss;
            return 0;
        }
    }
    if (reportFailure)
        msg_fprintf(kErrorFlag, stderr, "Can't find VmPeak, VmHWM, VmSize or VmRSS for process %d\n", pid);
    return 1;
}

// Same contract as sampleMemory. The platform path derives cpu as user plus kernel; a probe must
// supply the four values itself.
int sampleTimes(int pid, double* wall, double* cpu, double* user, double* kernel, bool reportFailure)
{
    State& s = st();
    if (s.probe.times) {
        if (s.probe.times(pid, wall, cpu, user, kernel) == 0)
            return 0;
    } else {
        PlatProcTimes t;
        if (plat_proc_times(pid, &t)) {
            *wall = t.wall;
            *user = t.user;
            *kernel = t.kernel;
            *cpu = t.user + t.kernel;
            return 0;
        }
    }
    if (reportFailure)
        msg_fprintf(kErrorFlag, stderr, "Can't read runtime stats for process ID %d\n", pid);
    return 1;
}

// The own process with peak memory; phases 0 and 10 add the finished children's times.
RunstatsRecord sampleOwn(int phase)
{
    State& s = st();
    RunstatsRecord r{};
    sampleMemory(0, 1, &r.peakVsz, &r.peakRss, true);
    sampleTimes(0, &r.wall, &r.cpu, &r.user, &r.kernel, true);
    if (phase == 0 || phase == 10) {
        std::lock_guard<std::mutex> lock(s.mutex);
        for (const WatchedProcess& w : s.finished) {
            r.cpu += w.cpu;
            r.user += w.user;
            r.kernel += w.kernel;
        }
    }
    return r;
}

// Virtual size alone decides; the resident value is carried along so that both numbers come from
// the same sample. A sample with a larger RSS but no larger VSZ changes nothing.
void raisePeaks(RunstatsRecord* into, const RunstatsRecord& from)
{
    if (from.peakVsz > into->peakVsz) {
        into->peakVsz = from.peakVsz;
        into->peakRss = from.peakRss;
    }
}

// Samples once right away, so even a short-lived process has a chance to be measured, then sleeps
// for the interval.
void samplerLoop()
{
    State& s = st();
    std::unique_lock<std::mutex> lock(s.mutex);
    while (s.running) {
        // runstatsSampleRound takes the same non-recursive mutex itself; calling it with the lock
        // held would deadlock.
        lock.unlock();
        runstatsSampleRound();
        lock.lock();
        // The predicate makes a stop end the sleep early and sends a spurious wake-up back to
        // waiting. The interval is read under the lock, so a change applies from the next wait on.
        s.wake.wait_for(lock, std::chrono::milliseconds(s.intervalMs), [&] { return !s.running; });
    }
}

void startSampler()
{
    State& s = st();
    // A joinable thread means the sampler is already running. This check uses no lock, so starting
    // and stopping belong on one controlling thread.
    if (s.sampler.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        // Must be set before the thread is created, or the loop could see false and leave at once.
        s.running = true;
    }
    s.sampler = std::thread(samplerLoop);
}

// Stops the sampler when it runs and nothing is watched.
void stopSampler(bool force)
{
    State& s = st();
    if (!s.sampler.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        // With force off, one live entry in a table is enough to keep the sampler going; the lock
        // guard releases the mutex on that early return.
        if (!force)
            for (const auto& table : s.tables)
                if (!table.empty())
                    return;
        s.running = false;
    }
    // The mutex is released by now. Joining while holding it would hang, because the sampler needs
    // it to wake up and see that `running` is false.
    s.wake.notify_all();
    s.sampler.join();
}

// --- report lines -----------------------------------------------------------------

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Tries a stack buffer first and formats a second time into the string when the text does not fit.
// A formatting error yields an empty string.
std::string format(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    char small[256];
    va_list copy;
    // The first vsnprintf uses up its argument list, so it works on a copy and `args` stays fresh
    // for a second pass.
    va_copy(copy, args);
    int n = std::vsnprintf(small, sizeof small, fmt, copy);
    va_end(copy);
    std::string out;
    if (n < 0) {
        va_end(args);
        return out;
    }
    // vsnprintf returns the length without the terminator: 255 characters just fit, 256 do not.
    if (static_cast<size_t>(n) < sizeof small) {
        out.assign(small, static_cast<size_t>(n));
    } else {
        // One extra byte holds the terminator that vsnprintf writes; the resize afterwards cuts it
        // off again.
        out.resize(static_cast<size_t>(n) + 1);
        std::vsnprintf(out.data(), out.size(), fmt, args);
        out.resize(static_cast<size_t>(n));
    }
    va_end(args);
    return out;
}

void secondsLine(const std::string& label, double value, const char* unit)
{
    msgTranscriptPrintf("%-70s %10.2f %s\n", label.c_str(), value, unit);
}

// The perf bit of `kb` selects a plain kilobyte count; otherwise the pool formatter chooses the
// notation. A global "kb" switches this as well, provided its mask covers the perf bit.
void sizeLine(const std::string& label, uint64_t kb)
{
    if (st().modes.kb & RUNSTATS_PERF)
        msgTranscriptPrintf("%-70s %10.0f %s\n", label.c_str(), static_cast<double>(kb), "Kb");
    else
        msgTranscriptPrintf("%-70s %s\n", label.c_str(), PoolFormatSize(kb, 1));
}

// The probe's clock wins when one is installed, which lets the time functions below run on fixed
// values.
int64_t now()
{
    State& s = st();
    return s.probe.now ? s.probe.now() : static_cast<int64_t>(std::time(nullptr));
}

}  // namespace

// --- banner -------------------------------------------------------------------------

const char* runstatsProductVersion() { return kVersion; }

const char* runstatsBuildNumber() { return kBuild; }

const char* runstatsBuildDate() { return kDate; }

void runstatsBanner(const char* program, const char* description)
{
    msgTranscriptPrintf("%s%s%s %s %s %s %s %s\n", kTitle, kEdition, "", program ? program : "", kVersion,
                        description ? description : "", kBuild, kDate);
}

// --- option -------------------------------------------------------------------------

int runstatsParseOption(const char* text, int fromIni, int quiet)
{
    State& s = st();
    if (!text)
        text = "";
    if (fromIni) {
        s.haveIni = true;
        s.iniValue = text;
        return parseValue(s.iniValue, "'Stats' tessarin.ini variable", quiet);
    }
    // Set before the text is checked, so a malformed option still counts as seen.
    s.optionSeen = 1;
    // The ini value comes first, so the option refines it; its problems were reported
    // when it was read.
    if (s.haveIni)
        parseValue(s.iniValue, "'Stats' tessarin.ini variable", 1);
    const char* rest = std::strncmp(text, "-stats", 6) == 0 ? text + 6 : nullptr;
    // Bare "-stats" turns on time, cmd and msg but not perf, which "-stats=all" would add.
    if (rest && *rest == '\0') {
        s.flags.time = s.flags.cmd = s.flags.msg = 1;
        return 1;
    }
    // Catches text that does not begin with "-stats" as well as longer words such as "-statsx",
    // where the next character is not '='.
    if (!rest || *rest != '=') {
        report182(quiet, 0, "Unrecognized arguments specified for option '%s'", text);
        return 0;
    }
    return parseValue(rest + 1, "option '-stats'", quiet);
}

int runstatsOptionSeen() { return st().optionSeen; }

const RunstatsFlags* runstatsFlags() { return &st().flags; }

const RunstatsModes* runstatsModes() { return &st().modes; }

// --- phases -------------------------------------------------------------------------

void runstatsPhaseStart(int phase)
{
    if (phase < 0 || phase >= kPhaseCount || !kPhaseValid[phase])
        return;
    st().phases[phase].start = sampleOwn(phase);
}

// Adds the time since the last start to the phase total. The start sample is not moved, so a phase
// must be started again before its next stop, or the same stretch is counted twice.
void runstatsPhaseStop(int phase)
{
    if (phase < 0 || phase >= kPhaseCount || !kPhaseValid[phase])
        return;
    State& s = st();
    RunstatsRecord now = sampleOwn(phase);
    Snapshot& p = s.phases[phase];
    p.total.wall += now.wall - p.start.wall;
    p.total.cpu += now.cpu - p.start.cpu;
    p.total.user += now.user - p.start.user;
    p.total.kernel += now.kernel - p.start.kernel;
    raisePeaks(&p.total, now);
    // Phases 4 and 6 also lift the peaks of phase 2, but their times are not added there.
    if (phase == 4 || phase == 6)
        raisePeaks(&s.phases[2].total, now);
}

// Returns a pointer to the live record, which later stops and resets change; copy it to keep the
// numbers. For phase 0 the call also folds in the combined peak, so reading has a side effect.
const RunstatsRecord* runstatsPhase(int phase)
{
    if (phase < 0 || phase >= kPhaseCount || !kPhaseValid[phase])
        return nullptr;
    State& s = st();
    if (phase == 0) {
        // The sampler's combined peak lives with phase 0's peaks.
        std::lock_guard<std::mutex> lock(s.mutex);
        if (s.combinedVsz > s.phases[0].total.peakVsz) {
            s.phases[0].total.peakVsz = s.combinedVsz;
            s.phases[0].total.peakRss = s.combinedRss;
        }
    }
    return &s.phases[phase].total;
}

// Clears phases, finished children and combined peaks together. Clearing the children alone would
// lower the next phase 0 sample below its start and give negative times. Processes still being
// watched stay in their tables.
void runstatsReset()
{
    State& s = st();
    for (Snapshot& p : s.phases)
        p = Snapshot{};
    std::lock_guard<std::mutex> lock(s.mutex);
    s.finished.clear();
    s.combinedVsz = s.combinedRss = 0;
}

// Closes the running total, hands it out and begins a new one. The copy must come before the
// reset, since runstatsPhase points into the record that is cleared.
void runstatsTakeTotal(RunstatsRecord* out)
{
    runstatsPhaseStop(0);
    if (out)
        *out = *runstatsPhase(0);
    State& s = st();
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        // Without this the old combined peak would be folded into the new total at its next
        // reading.
        s.combinedVsz = s.combinedRss = 0;
    }
    s.phases[0] = Snapshot{};
    runstatsPhaseStart(0);
}

// Closes phase 0 even when nothing is printed. The sampler is stopped only if no watched process
// is left, and the child report needs the `child` mode for perf.
void runstatsFinish(int print)
{
    State& s = st();
    runstatsPhaseStop(0);
    if (!print)
        return;
    stopSampler(false);
    runstatsPrintTotal();
    if (s.modes.child & RUNSTATS_PERF)
        runstatsPrintChildren();
}

// --- watched processes --------------------------------------------------------------

int runstatsWatchProcess(int handle, int kind)
{
    if (kind < 0 || kind >= RUNSTATS_KINDS)
        return 0;
    State& s = st();
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (static_cast<int>(s.tables[kind].size()) >= RUNSTATS_TABLE_SIZE[kind]) {
            // A fixed table would be overrun here; the process goes unsampled instead.
            msg_fprintf(0x20000, stderr,
                        "Run statistics: %d processes of kind %d are watched already; "
                        "process %d is not sampled.\n",
                        RUNSTATS_TABLE_SIZE[kind], kind, handle);
            return 0;
        }
        WatchedProcess w{};
        w.kind = kind;
        w.handle = handle;
        s.tables[kind].push_back(w);
    }
    // Called after the block has released the mutex, because startSampler locks it too.
    startSampler();
    return 1;
}

// Moves an entry from its table to the finished list, even if sampling it had failed, and lets the
// sampler stop once the tables are empty. An unknown handle records nothing.
void runstatsUnwatchProcessUsage(int handle, int kind, const struct rusage* usage)
{
    if (kind < 0 || kind >= RUNSTATS_KINDS)
        return;
    State& s = st();
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        auto& table = s.tables[kind];
        size_t at = table.size();
        // For kind 3 the handle is not compared: the most recently added entry is taken.
        if (kind == 3) {
            at = table.empty() ? table.size() : table.size() - 1;
        } else {
            for (size_t i = 0; i < table.size(); ++i)
                if (table[i].handle == handle) {
                    at = i;
                    break;
                }
        }
        if (at < table.size()) {
            WatchedProcess w = table[at];
            // Exit usage replaces the last sampled cpu times, which can miss what ran after that
            // sample. Wall time still comes from the sampler, and RSS can only be raised.
            if (usage) {
                plat_rusage_times(usage, &w.user, &w.kernel);
                w.cpu = w.user + w.kernel;
                uint64_t maxRss = plat_rusage_max_rss(usage);
                if (maxRss > w.peakRss)
                    w.peakRss = maxRss;
            }
            s.finished.push_back(w);
            // Fills the gap with the last entry instead of shifting the rest, so the order within
            // a table is not kept.
            table[at] = table.back();
            table.pop_back();
        }
    }
    stopSampler(false);
}

void runstatsUnwatchProcess(int handle, int kind) { runstatsUnwatchProcessUsage(handle, kind, nullptr); }

int runstatsWatchedCount(int kind)
{
    if (kind < 0 || kind >= RUNSTATS_KINDS)
        return 0;
    State& s = st();
    std::lock_guard<std::mutex> lock(s.mutex);
    return static_cast<int>(s.tables[kind].size());
}

int runstatsFinishedCount()
{
    State& s = st();
    std::lock_guard<std::mutex> lock(s.mutex);
    return static_cast<int>(s.finished.size());
}

// Tells whether a thread exists to be joined, not whether a sample is being taken right now.
int runstatsSamplerRunning() { return st().sampler.joinable() ? 1 : 0; }

// Updates the peaks and times of the watched processes, then compares the present total with the
// combined peak. It locks the mutex itself, so call it without holding it; the sampler thread does
// so, and a caller may run a round directly.
void runstatsSampleRound()
{
    State& s = st();
    uint64_t sumVsz = 0, sumRss = 0;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        for (auto& table : s.tables)
            for (WatchedProcess& w : table) {
                // One failed reading takes a process out of later rounds, though its entry and the
                // values gathered so far remain until it is unwatched. Failures are not reported
                // here, since a child may exit before its parent unwatches it.
                if (w.failed)
                    continue;
                uint64_t vsz = 0, rss = 0;
                double wall = 0, cpu = 0, user = 0, kernel = 0;
                if (sampleMemory(w.handle, 1, &vsz, &rss, false) ||
                    sampleTimes(w.handle, &wall, &cpu, &user, &kernel, false)) {
                    w.failed = 1;
                    continue;
                }
                if (vsz > w.peakVsz) {
                    w.peakVsz = vsz;
                    w.peakRss = rss;
                }
                // A zero reading does not wipe out the last useful one.
                if (wall > 0)
                    w.wall = wall;
                if (cpu > 0) {
                    w.cpu = cpu;
                    w.user = user;
                    w.kernel = kernel;
                }
                // Second reading, now of current size. Peaks of different processes may lie at
                // different times, so summing them would overstate what was in use together.
                if (sampleMemory(w.handle, 0, &vsz, &rss, false)) {
                    w.failed = 1;
                    continue;
                }
                sumVsz += vsz;
                sumRss += rss;
            }
    }
    uint64_t ownVsz = 0, ownRss = 0;
    // Own memory is read outside the lock. If that fails, the round leaves the combined peak as it
    // was, since a sum without this process would be too low.
    if (sampleMemory(0, 0, &ownVsz, &ownRss, true))
        return;
    std::lock_guard<std::mutex> lock(s.mutex);
    // Example: own 100 and children 50 + 30 give 180, which replaces a stored 170 together with
    // its RSS sum.
    if (ownVsz + sumVsz > s.combinedVsz) {
        s.combinedVsz = ownVsz + sumVsz;
        s.combinedRss = ownRss + sumRss;
    }
}

// --- reports ------------------------------------------------------------------------

void runstatsPrintMemory(const char* label, int width, uint64_t virtualKb, uint64_t residentKb)
{
    if (!label || !*label) {
        msgTranscriptPrintf("\nMemory Statistics\n");
        sizeLine(format("%*s: size of process (VSZ)", width, ""), virtualKb);
        sizeLine(format("%*s: active during the process (RSS)", width, ""), residentKb);
    } else {
        sizeLine(format("%*s: %s size of process (VSZ)", width, "", label), virtualKb);
        sizeLine(format("%*s: %s active during the process (RSS)", width, "", label), residentKb);
    }
}

void runstatsPrintTimes(const char* title, const char* label, int width, double wall, double cpu,
                        double processSeconds, double systemSeconds)
{
    if (!label)
        label = "";
    msgTranscriptPrintf("%s Time\n", title ? title : "");
    secondsLine(format("%*s: wall time", width, label), wall, "s");
    secondsLine(format("%*s: cpu time", width, label), cpu, "s");
    if (st().modes.verbose & RUNSTATS_PERF) {
        secondsLine(format("%*s:    process time", width, label), processSeconds, "s");
        secondsLine(format("%*s:    system time", width, label), systemSeconds, "s");
        // Guards the division. Cpu 3 s over wall 2 s prints 150, so values above 100 are normal
        // when threads or children ran in parallel.
        if (wall > 0)
            secondsLine(format("%*s: cpu utilization", width, label), cpu * 100 / wall, "%");
        else
            secondsLine(format("%*s: cpu utilization", width, label), 0, "");
    }
}

// Reads the totals as of the last stop of phase 0; runstatsFinish performs that stop first.
void runstatsPrintTotal()
{
    const RunstatsRecord total = *runstatsPhase(0);
    runstatsPrintMemory(nullptr, 10, total.peakVsz, total.peakRss);
    // User-mode seconds are the process time, kernel-mode seconds the system time.
    runstatsPrintTimes("Total", "total", 10, total.wall, total.cpu, total.user, total.kernel);
    msgTranscriptPrintf("\n");
}

void runstatsPrintChildren()
{
    State& s = st();
    std::vector<WatchedProcess> finished;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        // Works on a copy so that the mutex is not held while printing.
        finished = s.finished;
    }
    if (finished.empty())
        return;
    // Counted beforehand because each header shows "n of m". The list is then walked newest first,
    // so "1 of 3" is the child that finished last.
    int countOfKind[RUNSTATS_KINDS] = {};
    for (const WatchedProcess& w : finished)
        ++countOfKind[w.kind];
    int seen[RUNSTATS_KINDS] = {};
    msgTranscriptPrintf("\nSintow Child Process Statistics\n");
    static const char* const kHeaders[RUNSTATS_KINDS] = {
        "\nsintowk child pid: %d (%d of %d)", "\nsdf child pid: %d(%d of %d)",
        "\nqzt_copy child pid: %d(%d of %d)", "\nlantry child pid: %d(%d of %d)"};
    for (auto it = finished.rbegin(); it != finished.rend(); ++it) {
        const WatchedProcess& w = *it;
        // The header is picked by kind, which runstatsWatchProcess has checked against the range.
        // Every header must take the same three ints, in this order.
        msgTranscriptPrintf(kHeaders[w.kind], w.handle, ++seen[w.kind], countOfKind[w.kind]);
        runstatsPrintMemory(nullptr, 10, w.peakVsz, w.peakRss);
        runstatsPrintTimes("Total", "total", 10, w.wall, w.cpu, w.user, w.kernel);
        msgTranscriptPrintf("\n");
    }
}

// Closes phase 9, prints its peaks beside the current sizes and begins it anew, so each call
// reports the time since the previous one. `p` refers to the live record, so the reset has to stay
// after the last print.
void runstatsPrintPhase(FILE* stream, const char* name)
{
    State& s = st();
    runstatsPhaseStop(9);
    uint64_t vsz = 0, rss = 0;
    sampleMemory(0, 0, &vsz, &rss, true);
    const RunstatsRecord& p = s.phases[9].total;
    std::fprintf(stream, "\n\tGBE Phase - Memory Statistics :: %s :: \n", name ? name : "");
    std::fprintf(stream, "\t\t vsz    : %s, ", PoolFormatSize(vsz, 1));
    std::fprintf(stream, " rss    : %s \n", PoolFormatSize(rss, 1));
    std::fprintf(stream, "\t\t vszPeak: %s, ", PoolFormatSize(p.peakVsz, 1));
    std::fprintf(stream, " rssPeak: %s\n", PoolFormatSize(p.peakRss, 1));
    std::fprintf(stream, "\t IDL_POOL_TOTAL = %lu\t NO_POOL_TOTAL = %lu\n",
                 static_cast<unsigned long>(IdlPoolTotal()), static_cast<unsigned long>(NoPoolTotal()));
    std::fprintf(stream, "\t IDL_POOL_FOLDER = %lu\t NO_POOL_FOLDER = %lu\n",
                 static_cast<unsigned long>(IdlPoolFolder()), static_cast<unsigned long>(NoPoolFolder()));
    s.phases[9] = Snapshot{};
    runstatsPhaseStart(9);
}

// --- command echo -------------------------------------------------------------------

void runstatsEchoCommand(int argc, const char* const* argv, const char* name)
{
    static const char* const kSilent[] = {"-suppress_loading_msg", "-slave", "-cosim", "-x", "-svdpidebug"};
    static const char* const kDropWithValue[] = {"-port", "-stdoutfilename", "-prevmsgcount", "-usestarttime",
                                                 "-Ltop"};
    static const char* const kQuotedValue[] = {"-do",     "-foreign",  "-pli",    "-ldflags", "-ccflags",
                                               "-sc_arg", "-valgrind", "-sdfmax", "-sdfmin",  "-sdftyp"};
    auto isOneOf = [](const char* word, const auto& list) {
        for (const char* w : list)
            if (std::strcmp(word, w) == 0)
                return true;
        return false;
    };
    // A first pass over the arguments, because a silencing option may stand anywhere and "-batch"
    // may follow the "--" it affects. Returning here is fine, as the counter mask has not been
    // changed yet.
    bool batch = false;
    for (int i = 1; i < argc; ++i) {
        if (!argv[i])
            continue;
        if (isOneOf(argv[i], kSilent))
            return;
        if (std::strcmp(argv[i], "-batch") == 0)
            batch = true;
    }
    int previous = 0;
    // Saves the mask and sets it to 0 for the echo; the restore at the end must be reached, so the
    // loop below leaves with break and not with return.
    msgSetCounterMask(0, &previous);
    std::string line = name ? name : (argc > 0 && argv[0] ? argv[0] : "");
    line += ' ';
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (!a)
            continue;
        if (a[0] == '+') {
            line += format("\"%s\" ", a);
        } else if (isOneOf(a, kDropWithValue)) {
            // Skips the value along with the option; printing it alone would look like a stray
            // argument.
            ++i;
        } else if (batch && std::strcmp(a, "--") == 0) {
        } else if (std::strncmp(a, "-sintowargs=", 12) == 0) {
            line += format("-sintowargs=\"%s\" ", a + 12);
        } else if (std::strcmp(a, "-dbgvoid") == 0 || std::strncmp(a, "-F=", 3) == 0 ||
                   std::strcmp(a, "-tessarin_quiet") == 0) {
        } else if (std::strcmp(a, "-noidl") == 0) {
            // Ends the echo: neither this option nor what follows it is shown.
            break;
        } else if (isOneOf(a, kQuotedValue) && i + 1 < argc && argv[i + 1]) {
            line += format("%s \"%s\" ", a, argv[i + 1]);
            ++i;
        } else {
            line += a;
            line += ' ';
        }
    }
    line += '\n';
    msgTranscriptPrintf("%s", line.c_str());
    msgRestoreCounterMask(previous);
}

// --- times --------------------------------------------------------------------------

void runstatsTakeTime(int setStart)
{
    State& s = st();
    s.currentTime = now();
    if (setStart && !s.startInherited)
        s.startTime = s.currentTime;
}

// Writes the raw struct tm fields, so the month counts from 0 and the year from 1900;
// runstatsSetTimeFromText reads the same nine fields back. The static buffer is overwritten by the
// next call, so copy the first text before asking for the second.
const char* runstatsTimeText(int start)
{
    static char text[128];
    State& s = st();
    time_t t = static_cast<time_t>(start ? s.startTime : s.currentTime);
    struct tm tm {};
    localtime_r(&t, &tm);
    std::snprintf(text, sizeof text, "%d,%d,%d,%d,%d,%d,%d,%d,%d", tm.tm_sec, tm.tm_min, tm.tm_hour,
                  tm.tm_mday, tm.tm_mon, tm.tm_year, tm.tm_wday, tm.tm_yday, tm.tm_isdst);
    return text;
}

// "5,30,14,17,11,126,4,350,0" is 14:30:05 on 17 December 2026, local time, so writer and reader
// must share a time zone. Returns 0 and changes nothing on null text, fewer than nine numbers or a
// time mktime cannot represent.
int runstatsSetTimeFromText(int start, const char* text)
{
    struct tm tm {};
    if (!text ||
        std::sscanf(text, "%d,%d,%d,%d,%d,%d,%d,%d,%d", &tm.tm_sec, &tm.tm_min, &tm.tm_hour, &tm.tm_mday,
                    &tm.tm_mon, &tm.tm_year, &tm.tm_wday, &tm.tm_yday, &tm.tm_isdst) != 9)
        return 0;
    time_t t = mktime(&tm);
    if (t == static_cast<time_t>(-1))
        return 0;
    State& s = st();
    if (start) {
        s.startTime = t;
        // Protects this start from being replaced by this process's own clock.
        s.startInherited = true;
    } else {
        s.currentTime = t;
    }
    return 1;
}

// Compares the two stored times and does not read the clock. A clock that went backwards gives 0.
int64_t runstatsElapsed()
{
    State& s = st();
    int64_t d = s.currentTime - s.startTime;
    return d > 0 ? d : 0;
}

// 3725 seconds become "1:02:05". Hours do not wrap into days, so 90000 gives "25:00:00". The
// result lives in a static buffer and lasts until the next call.
const char* runstatsElapsedText(int64_t seconds)
{
    static char text[64];
    if (seconds < 0)
        seconds = 0;
    std::snprintf(text, sizeof text, "%d:%02d:%02d", static_cast<int>(seconds / 3600),
                  static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60));
    return text;
}

// Called once with `starting` set and once without. The ending call prints and returns the elapsed
// seconds; the starting call returns 0.
int64_t runstatsTimeReport(int starting)
{
    State& s = st();
    s.currentTime = now();
    // Keeps a start that was already recorded, by runstatsTakeTime for example.
    if (starting && !s.startInherited && s.startTime == 0)
        s.startTime = s.currentTime;
    time_t t = static_cast<time_t>(s.currentTime);
    struct tm tm {};
    localtime_r(&t, &tm);
    char stamp[64];
    std::strftime(stamp, sizeof stamp, "%H:%M:%S on %b %d,%Y", &tm);
    const char* unit = s.unitName ? s.unitName() : nullptr;
    if (unit && *unit)
        msgTranscriptPrintf("Creat%s LR %s\n", starting ? "ing" : "ed", unit);
    if (starting) {
        // An inherited start prints no start line, yet the flag below is still set, so the end
        // line appears and measures from the inherited time.
        if (!s.startInherited)
            msgTranscriptPrintf("Start time: %s\n", stamp);
        s.startReported = true;
        return 0;
    }
    if (!s.startReported)
        return 0;
    int64_t elapsed = runstatsElapsed();
    msgTranscriptPrintf("End time: %s, Elapsed time: %s\n", stamp, runstatsElapsedText(elapsed));
    return elapsed;
}

void runstatsSetUnitNameHook(runstats_unit_name_fn hook) { st().unitName = hook; }

// --- summary ------------------------------------------------------------------------

void runstatsErrorSummary()
{
    int errors = 0, warnings = 0, suppressedErrors = 0, suppressedWarnings = 0;
    msgGetCounts(&errors, &warnings, &suppressedErrors, &suppressedWarnings);
    std::string line = format("Errors: %d, Warnings: %d", errors, warnings);
    if (suppressedErrors)
        line += format(", Suppressed Errors: %d", suppressedErrors);
    if (suppressedWarnings)
        line += format(", Suppressed Warnings: %d", suppressedWarnings);
    msgTranscriptPrintf("%s\n", line.c_str());
    State& s = st();
    if (s.summaryFile.empty())
        return;
    // Append mode lets several tools add their lines to one file, which runstatsPrintSummaryFile
    // later sums up.
    if (FILE* f = std::fopen(s.summaryFile.c_str(), "a")) {
        std::fprintf(f, "%s: Errors: %d, Warnings: %d\n", msgToolName(), errors, warnings);
        std::fclose(f);
    }
}

// Null or an empty path turns the summary file off.
void runstatsSetSummaryFile(const char* path) { st().summaryFile = path ? path : ""; }

// Reads the lines runstatsErrorSummary appended, adds them up per tool and prints them sorted by
// name, as std::map orders them. Returns -1 when no file is set or it cannot be opened.
int runstatsPrintSummaryFile()
{
    State& s = st();
    if (s.summaryFile.empty())
        return -1;
    FILE* f = std::fopen(s.summaryFile.c_str(), "r");
    if (!f)
        return -1;
    std::map<std::string, std::pair<int, int>> totals;
    char line[1025];
    char name[256];
    while (std::fgets(line, sizeof line, f)) {
        int errors = 0, warnings = 0;
        // Must match the line format written above. %s stops at white space, so a tool name with a
        // space in it does not match and its line is skipped.
        if (std::sscanf(line, "%255s Errors: %d, Warnings: %d", name, &errors, &warnings) != 3)
            continue;
        size_t len = std::strlen(name);
        // The scanned word includes the colon, so "abc:" becomes "abc". Two lines for it with 1
        // and 2 errors are merged into 3.
        if (len > 0)
            name[len - 1] = '\0';
        auto& t = totals[name];
        t.first += errors;
        t.second += warnings;
    }
    std::fclose(f);
    msgTranscriptPrintf("*** Summary *********************************************\n");
    int allErrors = 0, allWarnings = 0;
    for (const auto& [tool, t] : totals) {
        msgTranscriptPrintf("%8s: Errors: %3d, Warnings: %3d\n", tool.c_str(), t.first, t.second);
        allErrors += t.first;
        allWarnings += t.second;
    }
    msgTranscriptPrintf("%8s: Errors: %3d, Warnings: %3d\n", "Totals", allErrors, allWarnings);
    return 0;
}

// Gives 1 if JOB_ID is set, else 2 if LSB_JOBID is set, else 0; an empty variable counts as unset.
// The answer is cached, so later changes to the environment go unnoticed until the reset for
// tests.
int runstatsJobKind()
{
    State& s = st();
    if (s.jobKind < 0) {
        const char* job = plat_env_get("JOB_ID");
        const char* lsb = plat_env_get("LSB_JOBID");
        s.jobKind = job && *job ? 1 : (lsb && *lsb ? 2 : 0);
    }
    return s.jobKind;
}

// --- seams --------------------------------------------------------------------------

void runstatsSetProbe(const RunstatsProbe* probe) { st().probe = probe ? *probe : RunstatsProbe{}; }

// A wait already under way keeps its old length.
void runstatsSetSamplerInterval(unsigned ms)
{
    State& s = st();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.intervalMs = ms;
}

void runstatsResetForTests()
{
    // Forced, since entries may still be in the tables. The thread has to be gone before the state
    // it reads is cleared.
    stopSampler(true);
    State& s = st();
    clearSettings();
    s.optionSeen = 0;
    s.haveIni = false;
    s.iniValue.clear();
    // Takes the mutex itself, so it is called before the block below locks it for the tables and
    // the interval.
    runstatsReset();
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        for (auto& table : s.tables)
            table.clear();
        s.intervalMs = 500;
    }
    s.probe = RunstatsProbe{};
    s.startTime = s.currentTime = 0;
    s.startInherited = s.startReported = false;
    s.unitName = nullptr;
    s.summaryFile.clear();
    s.jobKind = -1;
}

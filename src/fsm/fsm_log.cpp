// The widget's command log, numbered warnings, progress reports, command clock and
// debug trace file.
#include "fsm/fsm_log.h"

#include <cerrno>
#include <cstdarg>
#include <cstring>

#include "fsm/fsm_tcllist.h"
#include "platform/clock.h"

namespace {

// Room for one formatted text and its terminator; vformat cuts longer output to 9999 characters.
constexpr std::size_t kTextBuffer = 10000;
constexpr int kStoredPhases = 16;
constexpr uint64_t kDefaultRollover = 1000000000ull;

// One open progress phase. start and end are fractions of the whole run, so the default 0 to 1 can
// stand in as the parent of an outermost phase.
struct Phase {
    const char* name = nullptr;  // the caller's text, not copied
    double start = 0;
    double end = 1;
    // 0 mutes the phase; a push copies the value from the parent, so phases opened inside a muted
    // one are muted too.
    int report = 1;
};

// State shared by the log, progress, clock and trace functions. current is borrowed, not owned:
// the CommandLog destructor and CommandLog_destroy clear it so that it does not outlive its log.
struct LogState {
    CommandLog* current = nullptr;
    // Shared by all logs and not restarted by opening one, so a suffix is not handed out twice
    // until FsmLog_reset.
    int rollovers = 0;
    uint64_t rollover_bytes = kDefaultRollover;
    FsmClockFn clock = nullptr;
    // Progress.
    int active = 0;
    int interrupt = 0;
    // Copy of interrupt taken by FsmLog_pbar_end; the next FsmLog_pbar_begin clears interrupt but
    // leaves this one readable.
    int latched = 0;
    int step = 1;
    // Fraction of the run done. It moves up only when a pop reports, so muted or throttled phases
    // leave it behind.
    double progress = 0;
    int64_t last_report = 0;
    int depth = 0;
    Phase phases[kStoredPhases];
    // Command clock.
    int64_t start = 0;
    int64_t limit = 0;
    // Trace file.
    std::FILE* trace = nullptr;
    std::string trace_path = "dump.out";
};

LogState g_log;

std::string vformat(const char* format, va_list args)
{
    char buf[kTextBuffer];
    std::vsnprintf(buf, sizeof buf, format, args);
    return buf;
}

bool log_open(const CommandLog* log) { return log != nullptr && log->file != nullptr; }

// Opens the file without touching the name the roll-over counts from.
bool open_file(CommandLog* log, const char* name)
{
    if (log->file != nullptr)
        std::fclose(log->file);
    log->file = nullptr;
    log->name = name;
    log->file = std::fopen(name, "w");
    return log->file != nullptr;
}

// Builds the new name from the first name, not the current one, so suffixes do not pile up:
// cmd.log0 is followed by cmd.log1, not cmd.log01. If the new file cannot be opened, log->file
// stays null and log_open drops the later records.
void roll_over(CommandLog* log)
{
    if (log->first_name.empty())
        log->first_name = log->name;
    const std::string next = log->first_name + std::to_string(g_log.rollovers++);
    open_file(log, next.c_str());
}

}  // namespace

CommandLog::~CommandLog()
{
    if (file != nullptr)
        std::fclose(file);
    if (g_log.current == this)
        g_log.current = nullptr;
}

bool CommandLog_open(CommandLog* log, const char* name)
{
    // An empty first_name makes the next roll_over take the name opened here as its base.
    log->first_name.clear();
    return open_file(log, name);
}

void CommandLog_close(CommandLog* log)
{
    if (log->file != nullptr)
        std::fclose(log->file);
    log->file = nullptr;
    log->name.clear();
    log->first_name.clear();
}

// The CommandLog object stays with the caller. Its destructor later finds file null and does not
// close it a second time.
void CommandLog_destroy(CommandLog* log)
{
    CommandLog_close(log);
    if (g_log.current == log)
        g_log.current = nullptr;
    FsmLog_trace_close();
}

void CommandLog_write(CommandLog* log, const char* text)
{
    if (!log_open(log))
        return;
    for (const char* p = text; *p != '\0'; ++p)
        std::fputc(*p == '\n' ? 0x01 : *p, log->file);
    // The line ends here, so callers that want a prefix put it in the file before calling.
    std::fputc('\n', log->file);
    std::fflush(log->file);
    const int64_t size = ftello(log->file);
    // ftello answers -1 on failure; testing for a positive size first keeps that from becoming a
    // huge unsigned number and forcing a roll-over. Checking after the write keeps a record and
    // its prefix in one file.
    if (size > 0 && static_cast<uint64_t>(size) > g_log.rollover_bytes)
        roll_over(log);
}

void FsmLog_set_current(CommandLog* log) { g_log.current = log; }

CommandLog* FsmLog_current() { return g_log.current; }

// Writes straight to the file without the size check, so a command line does not start a new file
// itself; the next record through CommandLog_write does.
void FsmLog_command(int argc, const char* const* argv, bool marked)
{
    CommandLog* log = g_log.current;
    if (!log_open(log))
        return;
    char* merged = FsmListMerge(argc, argv);
    std::fprintf(log->file, "%s%s\n", marked ? "#CMD " : "", merged);
    std::fflush(log->file);
    FsmListMergeFree(merged);
}

void FsmLog_result(const char* tag, const char* text)
{
    CommandLog* log = g_log.current;
    if (!log_open(log))
        return;
    std::fprintf(log->file, "#%s ", tag);
    CommandLog_write(log, text != nullptr ? text : "");
}

void FsmLog_comment(const char* format, ...)
{
    CommandLog* log = g_log.current;
    if (!log_open(log))
        return;
    va_list args;
    va_start(args, format);
    const std::string text = vformat(format, args);
    va_end(args);
    std::fputs("# ", log->file);
    CommandLog_write(log, text.c_str());
}

void FsmLog_timed(const char* format, ...)
{
    CommandLog* log = g_log.current;
    if (!log_open(log))
        return;
    va_list args;
    va_start(args, format);
    std::string text = vformat(format, args);
    va_end(args);
    // Pads or cuts to a fixed width so that the seconds line up in a column; 1234 ms elapsed is
    // appended as "  1.23".
    text.resize(70, ' ');
    char secs[64];
    std::snprintf(secs, sizeof secs, "%6.2f", static_cast<double>(FsmLog_elapsed()) / 1000.0);
    text += secs;
    std::fputs("# ", log->file);
    CommandLog_write(log, text.c_str());
}

void FsmLog_warning(int number, const char* format, ...)
{
    CommandLog* log = g_log.current;
    if (log == nullptr)
        return;
    char id[16];
    // Two digits at least: 5 gives "W05", 80 gives "W80".
    std::snprintf(id, sizeof id, "W%02d", number);
    va_list args;
    va_start(args, format);
    const std::string text = vformat(format, args);
    va_end(args);
    // Only the file record depends on an open file; the widget hears the warning even when logging
    // is off.
    if (log_open(log)) {
        std::fprintf(log->file, "#%s ", id);
        CommandLog_write(log, text.c_str());
    }
    // The write may have rolled the log over; the host is the same either way.
    if (log->widget != nullptr)
        log->widget->messageOutput(id, text.c_str());
}

void FsmLog_flush()
{
    if (log_open(g_log.current))
        std::fflush(g_log.current->file);
}

void FsmLog_trace(const char* format, ...)
{
    // The file is opened before the current log is looked at, so a call with no core entered still
    // creates it but writes no text.
    if (g_log.trace == nullptr) {
        g_log.trace = std::fopen(g_log.trace_path.c_str(), "w");
        if (g_log.trace == nullptr) {
            std::fprintf(stderr, "%s: %s\n", g_log.trace_path.c_str(), std::strerror(errno));
            return;
        }
    }
    if (g_log.current != nullptr) {
        va_list args;
        va_start(args, format);
        std::vfprintf(g_log.trace, format, args);
        va_end(args);
    }
    std::fflush(g_log.trace);
}

void FsmLog_trace_close()
{
    if (g_log.trace != nullptr)
        std::fclose(g_log.trace);
    g_log.trace = nullptr;
}

void FsmLog_pbar_begin(int enable)
{
    g_log.depth = 0;
    g_log.progress = 0;
    g_log.last_report = FsmLog_now();
    g_log.active = enable;
    g_log.interrupt = 0;
    g_log.step = 1;
}

// Opens a phase inside the current one. a is where the phase ends as a fraction of the parent's
// range, and b shrinks the stretch from the present progress to that end. With progress 0.5 and no
// parent, a = 1 and b = 0.5 give end 1, then (1 - 0.5) * 0.5 + 0.5 = 0.75.
void FsmLog_pbar_push(const char* name, double a, double b)
{
    if (g_log.active == 0)
        return;
    if (g_log.depth < kStoredPhases) {
        Phase parent;
        if (g_log.depth > 0)
            parent = g_log.phases[g_log.depth - 1];
        Phase& p = g_log.phases[g_log.depth];
        p.report = parent.report;
        p.name = name;
        double end = (parent.end - parent.start) * a + parent.start;
        // Progress already past this end would give a negative range, so it is pulled back: end
        // 0.4 with progress 0.5 restarts at 0.36.
        if (end < g_log.progress)
            g_log.progress = end * 0.9;
        p.start = g_log.progress;
        if (b != 1)
            end = (end - g_log.progress) * b + g_log.progress;
        p.end = end;
    }
    // Counted even when the phase was not stored, so that pushes and pops stay paired.
    g_log.depth += 1;
}

int FsmLog_pbar_pop_update()
{
    if (g_log.active == 0 || g_log.depth == 0)
        return g_log.interrupt;
    const int before = g_log.depth;
    g_log.depth -= 1;
    // A phase beyond the stored ones has no entry in phases to read, and after an interrupt no
    // more reports are sent.
    if (before > kStoredPhases || g_log.interrupt != 0)
        return g_log.interrupt;
    const Phase& popped = g_log.phases[g_log.depth];
    const int64_t now = FsmLog_now();
    // At most one report per 100 ms; a skipped pop also leaves progress and step unchanged.
    if (popped.report == 0 || now - g_log.last_report < 100)
        return 0;
    g_log.last_report = now;
    g_log.progress = popped.end;
    CommandLog* log = g_log.current;
    if (log != nullptr && log->widget != nullptr) {
        std::string path;
        // depth is already lowered, so index depth is the phase being closed and belongs in the
        // path. Each name gives at most 10 characters plus a dot, and no name is added once the
        // path has 113 characters.
        for (int i = 0; i <= g_log.depth && path.size() < 113; ++i) {
            const char* name = g_log.phases[i].name != nullptr ? g_log.phases[i].name : "";
            path.append(name, strnlen(name, 10));
            path += '.';
        }
        if (!path.empty())
            path.pop_back();
        log->widget->progressNotify(g_log.step, g_log.progress * 100, path.c_str());
    }
    g_log.step += 1;
    // Read after the callback, so a request made during it through FsmLog_pbar_query is answered
    // at once.
    return g_log.interrupt;
}

int FsmLog_pbar_update(const char* name, double a, double b)
{
    if (g_log.active != 0) {
        FsmLog_pbar_push(name, a, b);
        FsmLog_pbar_pop_update();
    }
    return g_log.interrupt;
}

void FsmLog_pbar_mute()
{
    if (g_log.depth >= 1 && g_log.depth <= kStoredPhases)
        g_log.phases[g_log.depth - 1].report = 0;
}

int FsmLog_pbar_end()
{
    g_log.step += 1;
    g_log.active = 0;
    g_log.progress = 0;
    CommandLog* log = g_log.current;
    if (log != nullptr && log->widget != nullptr)
        log->widget->progressNotify(-1, 0, "");
    // interrupt itself stays set until the next FsmLog_pbar_begin.
    g_log.latched = g_log.interrupt;
    return g_log.interrupt;
}

int FsmLog_pbar_query(int request, double* percent)
{
    if (request != 0)
        g_log.interrupt = 1;
    if (percent != nullptr)
        *percent = g_log.progress * 100;
    return g_log.step;
}

int FsmLog_pbar_latched() { return g_log.latched; }

int FsmLog_pbar_depth() { return g_log.depth; }

void FsmLog_timer_start(int64_t seconds)
{
    g_log.start = FsmLog_now();
    // In 64 bits: a limit of millions of seconds must not wrap to an expired clock.
    g_log.limit = seconds * 1000;
}

int64_t FsmLog_elapsed() { return FsmLog_now() - g_log.start; }

int64_t FsmLog_start_time() { return g_log.start; }

// Strictly later than the limit: with 5 seconds it turns true at 5001 ms, not at 5000.
bool FsmLog_timer_expired() { return g_log.start + g_log.limit < FsmLog_now(); }

bool FsmLog_timer_fifth() { return g_log.start + g_log.limit / 5 < FsmLog_now(); }

void FsmLog_set_clock(FsmClockFn clock) { g_log.clock = clock; }

int64_t FsmLog_now() { return g_log.clock != nullptr ? g_log.clock() : plat_monotonic_ms(); }

void FsmLog_set_rollover_bytes(uint64_t bytes) { g_log.rollover_bytes = bytes; }

void FsmLog_set_trace_path(const char* path)
{
    FsmLog_trace_close();
    g_log.trace_path = path != nullptr ? path : "dump.out";
}

void FsmLog_reset()
{
    // Must come before the assignment, which would overwrite the only handle to the open trace
    // file.
    FsmLog_trace_close();
    g_log = LogState{};
}

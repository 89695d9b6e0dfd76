// Per-process diagnostic log: file naming, stamps and record writing.
#include "types/diaglog.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "platform/clock.h"
#include "platform/identity.h"

namespace {

// A record's message is cut to this many characters (including the terminator).
constexpr size_t kMessageMax = 4000;
// 32 characters, one for each value that the mask with 31 in makeStamp can give.
constexpr char kRepeatLetters[] = "0123456789ABCDEFGHIJKLMNOPQRSTUV";

struct DiagLog {
    bool looked = false;   // DEBUG_PREFIX has been looked for
    std::string fileName;  // empty while the log is off
    std::string mode = "w";
    FILE* file = nullptr;
    unsigned long long hourBase = 0;  // 0 until the first stamp
    unsigned long long previous = 0;
    unsigned repeat = 0;
    // Holds the longest stamp with room to spare: at most 20 digits, a dot, one letter and the
    // terminator.
    char stamp[48] = {};
    std::optional<std::string> program;  // test override of the program name
    void (*clock)(DiagClockTime*) = nullptr;
};

DiagLog& state()
{
    // Built on the first call, so code that runs during static initialisation can log too.
    static DiagLog log;
    return log;
}

void readClock(DiagClockTime* now)
{
    DiagLog& s = state();
    if (s.clock)
        s.clock(now);
    else
        plat_time_now_us(&now->sec, &now->usec);
}

const char* programName()
{
    DiagLog& s = state();
    if (s.program)
        return s.program->c_str();
    const char* name = program_invocation_name ? program_invocation_name : "";
    const char* slash = std::strrchr(name, '/');
    return slash ? slash + 1 : name;
}

// Finds the file name on the first call; false while the log is off.
bool switchedOn()
{
    DiagLog& s = state();
    if (!s.fileName.empty())
        return true;
    // A lookup that found no prefix is final: setting DEBUG_PREFIX later has no effect until
    // diagnostic_log_reset clears this flag.
    if (s.looked)
        return false;
    s.looked = true;
    const char* prefix = std::getenv("DEBUG_PREFIX");
    if (!prefix)
        return false;
    const char* task = std::getenv("SGE_TASK_ID");
    // The name is never empty, even for an empty prefix, because the format has fixed text; an
    // empty fileName can therefore stand for "off".
    s.fileName = diagnostic_log_file_name(prefix, programName(), task ? task : "0", plat_pid());
    const char* mode = std::getenv("DEBUG_FILE_MODE");
    s.mode = mode ? mode : "w";
    return true;
}

const char* makeStamp()
{
    DiagLog& s = state();
    DiagClockTime now{};
    readClock(&now);
    auto sec = static_cast<unsigned long long>(now.sec);
    // The base is the start of the hour of the first stamp and then stays fixed. A first reading
    // of 7265 s and 5 us gives base 7200 and stamp 65000005.
    if (s.hourBase == 0)
        s.hourBase = sec - sec % 3600;
    // A clock stepped back before the base would wrap; stamps then count from the base.
    unsigned long long stamp =
        (sec >= s.hourBase ? sec - s.hourBase : 0) * 1000000ULL + static_cast<unsigned long long>(now.usec);
    // Equal or backward readings raise the counter, so three stamps on one reading end in 0, 1 and
    // 2. The letter starts over after 32 repeats.
    if (stamp <= s.previous)
        ++s.repeat;
    else
        s.repeat = 0;
    s.previous = stamp;
    std::snprintf(s.stamp, sizeof s.stamp, "%8llu.%c", stamp, kRepeatLetters[s.repeat & 31]);
    return s.stamp;
}

}  // namespace

std::string diagnostic_log_file_name(const char* prefix, const char* program, const char* taskId, int pid)
{
    int need = std::snprintf(nullptr, 0, "%s%s_debug.tid-%s.pid-%d.log", prefix, program, taskId, pid);
    // The measured length leaves out the terminator; the second snprintf writes it onto the
    // string's own closing null.
    std::string name(static_cast<size_t>(need), '\0');
    std::snprintf(name.data(), name.size() + 1, "%s%s_debug.tid-%s.pid-%d.log", prefix, program, taskId, pid);
    return name;
}

bool diagnostic_log_enabled() { return switchedOn(); }

void diagnostic_logging(const char* file, int line, const char* fmt, va_list args)
{
    if (!switchedOn())
        return;
    DiagLog& s = state();
    // Opened with the first record, not at switch-on. After a failure the handle stays null, so
    // the next record tries again.
    if (!s.file) {
        s.file = std::fopen(s.fileName.c_str(), s.mode.c_str());
        if (!s.file) {
            // Saved at once, since the fprintf calls below may change errno.
            int err = errno;
            std::fprintf(stderr, "diagnostic_logging: %s\n", std::strerror(err));
            std::fprintf(stderr, "file=%s\n", s.fileName.c_str());
            return;
        }
    }
    char message[kMessageMax];
    std::vsnprintf(message, sizeof message, fmt, args);
    std::fprintf(s.file, "%s:%s:%d: ", makeStamp(), file ? file : "", line);
    // A newline in the message is written as a backslash and an n, which keeps the message on one
    // line.
    for (const char* p = message; *p; ++p) {
        if (*p == '\n')
            std::fputs("\\n", s.file);
        else
            std::fputc(*p, s.file);
    }
    std::fputc('\n', s.file);
    std::fflush(s.file);
    // Mode "w" keeps the file open, as reopening would truncate the earlier records. With another
    // mode, such as "a", each record opens and closes the file.
    if (s.mode != "w") {
        std::fclose(s.file);
        s.file = nullptr;
    }
}

void diagnostic_log(const char* file, int line, const char* fmt, ...)
{
    if (!switchedOn())
        return;
    va_list args;
    va_start(args, fmt);
    diagnostic_logging(file, line, fmt, args);
    va_end(args);
}

const char* diagnostic_timestamp() { return makeStamp(); }

void diagnostic_log_reset()
{
    DiagLog& s = state();
    if (s.file)
        std::fclose(s.file);
    // The test overrides are carried across the assignment, which resets every other field.
    auto clock = s.clock;
    auto program = s.program;
    s = DiagLog{};
    s.clock = clock;
    s.program = program;
}

void diagnostic_log_set_clock(void (*clock)(DiagClockTime*)) { state().clock = clock; }

void diagnostic_log_set_program(const char* program)
{
    if (program)
        state().program = program;
    else
        state().program.reset();
}

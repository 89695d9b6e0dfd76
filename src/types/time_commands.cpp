// The Tcl commands on simulation times written as text, the display switches and the
// path commands.
#include "types/time_commands.h"

#include "base/locmap.h"
#include "types/diaglog.h"
#include "types/int64_text.h"
#include "types/time_text.h"

#include <tcl.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Shared front of the argument-count messages. usage() puts the command name and its argument list
// behind it, as in "Usage: subTime int64_value int64_value".
constexpr const char* kLead = "wrong number of arguments.  Usage: ";

// Returns TCL_ERROR so that a command can report and leave in one statement, "return usage(...)".
int usage(Tcl_Interp* interp, const char* lead, const char* word, const char* tail)
{
    // Tcl_AppendResult reads strings until it meets a null char pointer, so the cast terminator
    // has to stay last.
    Tcl_AppendResult(interp, lead, word, tail, static_cast<char*>(nullptr));
    return TCL_ERROR;
}

void append(Tcl_Interp* interp, const char* text)
{
    Tcl_AppendResult(interp, text, static_cast<char*>(nullptr));
}

// A time argument as a count of the default unit; text it rejects counts as fallback.
int64_t time_arg(const char* text, int64_t fallback)
{
    int64_t value = 0;
    return time_parse_units(text, &value) ? value : fallback;
}

// Signed overflow is undefined in C++, so the sum is formed in uint64_t and wraps modulo 2^64:
// INT64_MAX plus 1 gives INT64_MIN.
int64_t wrap_add(int64_t a, int64_t b)
{
    return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}
int64_t wrap_sub(int64_t a, int64_t b)
{
    return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
}
// The low 64 bits of a product are the same for signed and unsigned factors, so negative operands
// come out right as well.
int64_t wrap_mul(int64_t a, int64_t b)
{
    return static_cast<int64_t>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b));
}

int add_time(ClientData, Tcl_Interp* interp, int argc, const char* argv[])
{
    if (argc < 3)
        return usage(interp, kLead, argv[0], " ?options? int64_value int64_value");
    int flags = 0;
    // The loop stops before the last two arguments, which are the times, so a negative time such
    // as "-5 ns" there is not taken for an option. Of two opposite options the later one wins.
    for (int i = 1; i < argc - 2; ++i) {
        const char* option = argv[i];
        if (std::strcmp(option, "-nobestunits") == 0)
            flags &= ~TIME_FLAG_BESTUNITS;
        else if (std::strcmp(option, "-bestunits") == 0)
            flags |= TIME_FLAG_BESTUNITS;
        else if (std::strcmp(option, "-noinsertcommas") == 0)
            flags &= ~TIME_FLAG_COMMAS;
        else if (std::strcmp(option, "-insertcommas") == 0)
            flags |= TIME_FLAG_COMMAS;
        else
            return usage(interp, "Unrecognized option: ", option, "");
    }
    const int64_t a = time_arg(argv[argc - 2], 0);
    const int64_t b = time_arg(argv[argc - 1], 0);
    // time_format_units returns a buffer that its next call overwrites; append copies the text
    // into the result at once.
    append(interp, time_format_units(wrap_add(a, b), flags));
    return TCL_OK;
}

int sub_time(ClientData, Tcl_Interp* interp, int argc, const char* argv[])
{
    if (argc != 3)
        return usage(interp, kLead, argv[0], " int64_value int64_value");
    append(interp, time_format_units(wrap_sub(time_arg(argv[1], 0), time_arg(argv[2], 0)), 0));
    return TCL_OK;
}

int mul_time(ClientData, Tcl_Interp* interp, int argc, const char* argv[])
{
    if (argc != 3)
        return usage(interp, kLead, argv[0], " int64_value int64_value");
    // The two nanosecond counts are multiplied as plain numbers: "2 us" by "3" is 2000 * 3,
    // printed as "6000 ns" while no display flag is set.
    append(interp, time_format_units(wrap_mul(time_arg(argv[1], 0), time_arg(argv[2], 0)), 0));
    return TCL_OK;
}

int div_time(ClientData, Tcl_Interp* interp, int argc, const char* argv[])
{
    if (argc != 3)
        return usage(interp, kLead, argv[0], " int64_value int64_value");
    const int64_t a = time_arg(argv[1], 0);
    // A divisor the parser rejects counts as 1 rather than 0, so the dividend comes back unchanged
    // instead of raising the error below.
    const int64_t b = time_arg(argv[2], 1);
    // The test is on the parsed count, so a divisor shorter than 1 ns, such as "1 ps", also ends
    // here.
    if (b == 0) {
        append(interp, "divide by zero");
        return TCL_ERROR;
    }
    // The one quotient outside the range wraps as two's complement would.
    const int64_t q = (b == -1) ? wrap_sub(0, a) : a / b;
    // A ratio of two times has no unit, hence the flag: "6 us" by "4 us" is 6000 / 4000, cut
    // toward zero and printed as "1".
    append(interp, time_format_units(q, TIME_FLAG_NODEFUNIT));
    return TCL_OK;
}

int scale_time(ClientData, Tcl_Interp* interp, int argc, const char* argv[])
{
    if (argc != 3)
        return usage(interp, kLead, argv[0], " int64_value real_number");
    double x = 0;
    // On failure Tcl_GetDouble has already left its message in the interpreter, so nothing is
    // added here.
    if (Tcl_GetDouble(interp, argv[2], &x) != TCL_OK)
        return TCL_ERROR;
    append(interp, time_format_units(int64_scale(time_arg(argv[1], 0), x), 0));
    return TCL_OK;
}

uint64_t unsigned_arg(const char* text) { return std::strtoull(text, nullptr, 10); }

int int_to_time(ClientData, Tcl_Interp* interp, int argc, const char* argv[])
{
    if (argc != 3)
        return usage(interp, kLead, argv[0], " hi_value lo_value");
    // The high word is worth 2^32 ticks: "1 0" gives 4294967296. The addition carries, so a low
    // value above 32 bits runs over into the high word.
    const uint64_t t = (unsigned_arg(argv[1]) << 32) + unsigned_arg(argv[2]);
    char buf[TIME_TEXT_SIZE];
    // The count is in ticks of the current resolution, not in ns. With no display flags it prints
    // as "4294967296" at 1 ns, but as "42949672960 ns" at 10 ns, where one tick is not one unit.
    append(interp, time_format_default(static_cast<int64_t>(t), TIME_FLAG_NODEFUNIT, buf, sizeof buf));
    return TCL_OK;
}

// Null objects and values that are not integers count as 0. The null interpreter keeps Tcl from
// leaving an error message behind.
long long_of(Tcl_Obj* obj)
{
    long value = 0;
    return obj && Tcl_GetLongFromObj(nullptr, obj, &value) == TCL_OK ? value : 0;
}

int int_to_real(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[])
{
    if (objc != 2 && objc != 3)
        return usage(interp, "Wrong # of args.  Usage: ", Tcl_GetString(objv[0]), " [{]<hi> <lo>[}]");
    Tcl_Obj* hi = nullptr;
    Tcl_Obj* lo = nullptr;
    int n = 0;
    Tcl_Obj** items = nullptr;
    const bool pair = Tcl_ListObjGetElements(nullptr, objv[1], &n, &items) == TCL_OK && n == 2;
    // A two-element list as the first argument supplies both words even when a second argument
    // follows. List elements that are absent stay null and are read as 0.
    if (objc == 2 || pair) {
        if (Tcl_ListObjGetElements(nullptr, objv[1], &n, &items) == TCL_OK) {
            if (n > 0)
                hi = items[0];
            if (n > 1)
                lo = items[1];
        }
    } else {
        hi = objv[1];
        lo = objv[2];
    }
    // Going through uint32_t keeps a negative low word from spreading sign bits over the high
    // word.
    const uint64_t bits = (static_cast<uint64_t>(static_cast<uint32_t>(long_of(hi))) << 32) |
                          static_cast<uint32_t>(long_of(lo));
    double value = 0;
    // Copies the bit pattern instead of converting the number: high word 1072693248 (0x3FF00000)
    // with low word 0 becomes 1.0.
    std::memcpy(&value, &bits, sizeof value);
    Tcl_SetObjResult(interp, Tcl_NewDoubleObj(value));
    return TCL_OK;
}

// Used as a template argument, so that every comparison becomes its own function with the plain
// Tcl_CmdProc signature and needs no client data.
enum class Cmp { eq, ne, lt, gt, le, ge };

template <Cmp op>
int compare_time(ClientData, Tcl_Interp* interp, int argc, const char* argv[])
{
    if (argc != 3)
        return usage(interp, kLead, argv[0], " int64_value int64_value");
    // Both sides are whole nanosecond counts, so "1 us" equals "1000 ns", and "1 ps", which is cut
    // to 0, equals "0 ns".
    const int64_t a = time_arg(argv[1], 0);
    const int64_t b = time_arg(argv[2], 0);
    bool r = false;
    switch (op) {
    case Cmp::eq: r = a == b; break;
    case Cmp::ne: r = a != b; break;
    case Cmp::lt: r = a < b; break;
    case Cmp::gt: r = a > b; break;
    case Cmp::le: r = a <= b; break;
    case Cmp::ge: r = a >= b; break;
    }
    append(interp, r ? "1" : "0");
    return TCL_OK;
}

int valid_time(ClientData, Tcl_Interp* interp, int argc, const char* argv[])
{
    if (argc != 2)
        return usage(interp, kLead, argv[0], " time_value");
    const char* pos = argv[1];
    int64_t ticks = 0;
    // time_scan can succeed and stop early, leaving pos on the text it did not use; anything left
    // over makes the answer 0.
    const bool ok = time_scan(&pos, &ticks) != 0 && *pos == '\0';
    append(interp, ok ? "1" : "0");
    return TCL_OK;
}

int valid_time_unit(ClientData, Tcl_Interp* interp, int argc, const char* argv[])
{
    if (argc != 2)
        return usage(interp, kLead, argv[0], " time_unit");
    // The whole word must be a unit name, in either case: "NS" is valid, while "s" is not, as the
    // table spells it "sec".
    append(interp, time_unit_index(argv[1]) >= 0 ? "1" : "0");
    return TCL_OK;
}

// strchr also finds the terminating zero of the set, so '\0' is excluded to stop the letter loop
// at the end of the text.
bool in_set(char c, const char* set) { return c != '\0' && std::strchr(set, c) != nullptr; }

int get_time_unit(ClientData, Tcl_Interp* interp, int argc, const char* argv[])
{
    if (argc != 2)
        return usage(interp, kLead, argv[0], " time_value");
    const char* p = argv[1];
    if (*p == '{')
        ++p;
    std::string letters;
    for (; *p; ++p) {
        const char c = *p;
        if (c == '-' || (c >= '0' && c <= '9') || c == '.' || c == ',' || c == ' ' || c == '\t')
            continue;
        if (in_set(c, "FPNUMSHfpnumsmh")) {
            // Takes at most four letters. For "250 ns" the digits and the space were skipped
            // above, and "ns" is collected here, giving "2 ns" as the result.
            while (letters.size() < 4 && in_set(*p, "FSPNUMECIHRfspnumecihr"))
                letters += *p++;
            // A word that goes on after the unit letters ("nsx") is no unit.
            if (std::isalnum(static_cast<unsigned char>(*p)) || *p == '_')
                letters.clear();
        }
        break;
    }
    const long index = letters.empty() ? -1 : time_unit_index(letters.c_str());
    char buf[32];
    std::snprintf(buf, sizeof buf, "%ld", index);
    const char* current = Tcl_GetStringResult(interp);
    // The answer is added to whatever the result already holds, with a space between. The letters
    // keep the case in which they were typed.
    Tcl_AppendResult(interp, *current ? " " : "", buf, " ", index < 0 ? "none" : letters.c_str(),
                     static_cast<char*>(nullptr));
    return TCL_OK;
}

int set_time_flags(ClientData, Tcl_Interp* interp, int argc, const char* argv[])
{
    struct Keyword {
        const char* name;
        int bit;
    };
    static constexpr Keyword kKeywords[] = {
        {"commas", TIME_FLAG_COMMAS}, {"nodefunit", TIME_FLAG_NODEFUNIT}, {"bestunits", TIME_FLAG_BESTUNITS}};
    int flags = time_display_flags();
    for (int i = 1; i < argc; ++i) {
        const char* word = argv[i];
        if (word[0] != '+' && word[0] != '-')
            continue;
        const char* rest = word + 1;
        const size_t n = std::strlen(rest);
        for (const Keyword& k : kKeywords) {
            // Any leading part of a keyword matches. The three keywords start with different
            // letters, so "+c", "+n" and "-b" are already unambiguous; words that match nothing
            // are ignored.
            if (n <= std::strlen(k.name) && std::strncmp(k.name, rest, n) == 0) {
                if (word[0] == '+')
                    flags |= k.bit;
                else
                    flags &= ~k.bit;
                break;
            }
        }
    }
    // Runs without arguments too, storing the old flags again, so a bare call just reports the
    // settings. From cleared flags "+com" yields "+commas -nodefunit -bestunits".
    time_set_display_flags(flags);
    append(interp, (flags & TIME_FLAG_COMMAS) ? "+commas " : "-commas ");
    append(interp, (flags & TIME_FLAG_NODEFUNIT) ? "+nodefunit " : "-nodefunit ");
    append(interp, (flags & TIME_FLAG_BESTUNITS) ? "+bestunits" : "-bestunits");
    return TCL_OK;
}

int normalize_path(ClientData, Tcl_Interp* interp, int argc, const char* argv[])
{
    if (argc != 2)
        return usage(interp, kLead, argv[0], " path");
    std::string path = argv[1];
    for (char& c : path)
        if (c == '\\')
            c = '/';
    append(interp, path.c_str());
    return TCL_OK;
}

int soften_path(ClientData, Tcl_Interp* interp, int argc, const char* argv[])
{
    if (argc != 2)
        return usage(interp, "Wrong number of args.  Usage: ", argv[0], " pathname");
    const char* mapped = locmap_map_path_escaped(argv[1]);
    // TCL_VOLATILE makes Tcl copy the text, so neither the mapper's text nor argv has to outlive
    // this call. A null mapping returns the path as given.
    Tcl_SetResult(interp, const_cast<char*>(mapped ? mapped : argv[1]), TCL_VOLATILE);
    return TCL_OK;
}

}  // namespace

int time_commands_init(Tcl_Interp* interp)
{
    struct Command {
        const char* name;
        Tcl_CmdProc* proc;
    };
    static constexpr Command kCommands[] = {
        {"addTime", add_time},
        {"subTime", sub_time},
        {"mulTime", mul_time},
        {"divTime", div_time},
        {"scaleTime", scale_time},
        {"intToTime", int_to_time},
        {"eqTime", compare_time<Cmp::eq>},
        {"neqTime", compare_time<Cmp::ne>},
        {"ltTime", compare_time<Cmp::lt>},
        {"gtTime", compare_time<Cmp::gt>},
        {"lteTime", compare_time<Cmp::le>},
        {"gteTime", compare_time<Cmp::ge>},
        {"validTime", valid_time},
        {"validTimeUnit", valid_time_unit},
        {"getTimeUnit", get_time_unit},
        {"setTimeFlags", set_time_flags},
        {"normalizePath", normalize_path},
        {"SoftenPath", soften_path},
    };
    for (const Command& c : kCommands)
        Tcl_CreateCommand(interp, c.name, c.proc, nullptr, nullptr);
    // intToReal needs the object interface because it reads its argument as a Tcl list; the
    // commands in the table take plain strings.
    Tcl_CreateObjCommand(interp, "intToReal", int_to_real, nullptr, nullptr);
    diagnostic_log_init(interp);
    return 0;
}

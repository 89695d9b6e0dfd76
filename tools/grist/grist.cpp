// The hardware-modeler entity generator: options, the ini entries, loading the modeler
// library, the modeler session, the modeler's messages and the VHDL texts.
#include "grist.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/dstr.h"
#include "base/help_words.h"
#include "base/ini_file.h"
#include "base/locmap.h"
#include "base/strformat.h"
#include "base/tcl_startup.h"
#include "base/transcript.h"
#include "libstore/dyn_library.h"
#include "base/ini_search.h"
#include "libstore/lib_lock.h"
#include "lm_api.h"
#include "msg/msg_dispatch.h"
#include "msg/msg_format.h"
#include "msg/msg_origin.h"
#include "msg/msg_report_entries.h"
#include "msg/msg_tools.h"
#include "platform/file_ops.h"
#include "platform/identity.h"
#include "utility/stdout_end.h"

namespace {

// Turns one shell software file into VHDL text on standard output, by way of a modeler library
// that is named in the ini file and loaded at run time. A run sets up the message and ini
// services, reads the options, loads the library, opens a session, queries the device and its
// pins, writes the declarations and closes the session. The one Modeler object is passed by
// reference through these steps, and its entry points can be called only once loading has
// succeeded. A step that cannot go on throws Exit, which gristMain turns into the exit code.
constexpr int kToolType = 1;
constexpr size_t kUserNameSize = 512;
constexpr size_t kHostNameSize = 64;
// Longest modeler message text printed; longer ones are cut.
constexpr size_t kMessageTextMax = 256;
// Longest device or pin name taken from the modeler.
constexpr size_t kNameMax = 1024;
// A modeler that never says "no message left" must not hang the program.
constexpr int kMaxMessages = 100000;

// LM_ENTRY_COUNT is written by hand beside the list, and it both sizes entries_ and bounds the
// lookup loops. A name added without raising the count would never be looked up, so the build
// stops here instead.
static_assert(std::size(LM_ENTRY_NAMES) == LM_ENTRY_COUNT);

// The VHDL-93 reserved words, sorted for the binary search.
constexpr const char* kReserved[] = {
    "abs",          "access",     "after",      "alias",     "all",       "and",
    "architecture", "array",      "assert",     "attribute", "begin",     "block",
    "body",         "buffer",     "bus",        "case",      "component", "configuration",
    "constant",     "disconnect", "downto",     "else",      "elsif",     "end",
    "entity",       "exit",       "file",       "for",       "function",  "generate",
    "generic",      "group",      "guarded",    "if",        "impure",    "in",
    "inertial",     "inout",      "is",         "label",     "library",   "linkage",
    "literal",      "loop",       "map",        "mod",       "nand",      "new",
    "next",         "nor",        "not",        "null",      "of",        "on",
    "open",         "or",         "others",     "out",       "package",   "port",
    "postponed",    "procedure",  "process",    "pure",      "range",     "record",
    "register",     "reject",     "rem",        "report",    "return",    "rol",
    "ror",          "select",     "severity",   "shared",    "signal",    "sla",
    "sll",          "sra",        "srl",        "subtype",   "then",      "to",
    "transport",    "type",       "unaffected", "units",     "until",     "use",
    "variable",     "wait",       "when",       "while",     "with",      "xnor",
    "xor"};
// The count catches a word lost or added by accident, but not a wrong order. A new word has to go
// in lower case at its sorted place, or the binary search can miss it and its neighbours.
static_assert(std::size(kReserved) == 97);

const char* const kUsage[] = {
    "Usage: grist [options] <shell software filename>\n",
    "Options: -xe                           Do not generate entity declaration\n",
    "         -xa                           Do not generate architecture body\n",
    "         -c                            Generate component declaration\n",
    "         -93                           Use extended identifiers where needed\n",
    "         -tessarinini <tessarin.ini>   Specify path to the tessarin.ini file\n",
};

// Ends the run with an exit code; caught in gristMain so that the library is released.
struct Exit {
    // 0 after a request for help, 1 for bad arguments, 2 when the ini file, the library or the
    // modeler failed.
    int code;
};

MsgOrigin noOrigin()
{
    MsgOrigin origin;
    msgOriginInit(&origin, MSG_ORIGIN_NONE);
    return origin;
}

void usage(FILE* to = stderr)
{
    for (const char* line : kUsage)
        std::fputs(line, to);
}

// A text handed over by the library, read no further than max characters.
std::string boundedText(const char* text, size_t max)
{
    // A null pointer gives an empty string. strnlen stops at max, so a text with no terminator
    // within that length is not read beyond it. The result is a copy and does not depend on the
    // library's buffer afterwards.
    return text ? std::string(text, strnlen(text, max)) : std::string();
}

struct Pin {
    // 0 is none of the three direction codes (9, 10, 11), so a pin whose direction was never
    // filled in is left out of the port clause.
    int direction = 0;
    std::string name;
};

struct Device {
    std::string name;
    std::vector<Pin> pins;
};

// The loaded modeler library and its entry points.
class Modeler {
public:
    // Function pointers obtained through get() point into the library and are dead after this, so
    // the Modeler has to outlive every use of them.
    ~Modeler() { dynFreeLibrary(handle_); }

    void load(const std::string& path)
    {
        // A bare file name was checked in the working directory; load that same file
        // rather than one found along the system's library path.
        std::string file = path.find('/') == std::string::npos ? "./" + path : path;
        // Cleared first so that a value left by some earlier call is not reported as the reason
        // for this failure; when the loader sets none, ENOEXEC stands in for it.
        errno = 0;
        // Stored in the member before any check, so that the destructor releases the library even
        // when a missing entry point makes this method throw.
        handle_ = dynLoadLibrary(file.c_str());
        if (!handle_) {
            int code = errno ? errno : ENOEXEC;
            std::fprintf(stderr, "** Error: Code %d.\n", code);
            std::fputs("** Error: Unable to load LMC library.\n", stderr);
            throw Exit{2};
        }
        for (int i = 0; i < LM_ENTRY_COUNT; ++i) {
            // Slot i belongs to name i of LM_ENTRY_NAMES; entry() relies on that pairing. A
            // missing symbol is reported here but does not yet stop the run, because only the
            // names in kCalled are needed.
            entries_[i] = dynFindSymbol(handle_, file.c_str(), LM_ENTRY_NAMES[i]);
            if (!entries_[i])
                std::fprintf(stderr, "** Error: Code %d.\n", ENOENT);
        }
        // Calling an entry point that is not there would crash; name each one the
        // program needs and stop.
        bool complete = true;
        // The loop goes on after the first gap, so one run names all the missing entry points
        // before it ends.
        for (const char* name : kCalled)
            if (!entry(name)) {
                msg_fprintf(MSG_F_ERROR, stderr, "LMC Hardware Modeler library lacks the entry point %s.\n",
                            name);
                complete = false;
            }
        if (!complete)
            throw Exit{2};
    }

    template <typename Fn>
    Fn get(const char* name) const
    {
        // Nothing ties the type to the name: the caller must pass the alias that matches the entry
        // point, such as lm_net_init_fn with "lm_net_init". The result is not tested by the
        // callers, which rely on load() having checked the name.
        return reinterpret_cast<Fn>(entry(name));
    }

private:
    // Each name passed to get() must also stand here. Otherwise its absence from the library would
    // go unnoticed in load() and end in a call through a null pointer.
    static constexpr const char* kCalled[] = {"lm_set_simulator_option",
                                              "lm_begin_modeling_session",
                                              "lm_net_init",
                                              "lm_create_shell_software_f",
                                              "lm_inquire_ssw_device",
                                              "lm_inquire_ssw_pin",
                                              "lm_inquire_ssw_pin_s",
                                              "lm_get_message",
                                              "lm_end_modeling_session",
                                              "lm_net_cleanup"};

    void* entry(const char* name) const
    {
        for (int i = 0; i < LM_ENTRY_COUNT; ++i)
            if (std::strcmp(LM_ENTRY_NAMES[i], name) == 0)
                return entries_[i];
        // Reached for a name that is not in LM_ENTRY_NAMES; load() treats this like a symbol the
        // library lacks.
        return nullptr;
    }

    void* handle_ = nullptr;
    void* entries_[LM_ENTRY_COUNT] = {};
};

struct Options {
    bool entity = true;
    bool architecture = true;
    bool component = false;
    bool extended = false;
    std::string file;
};

std::string userName()
{
    std::string name;
    // A failure is reported but does not stop the run: the session is then opened under the
    // substitute name.
    if (!plat_effective_user_name(&name)) {
        msg_fprintf(MSG_F_ERROR, stderr, "Could not read username from system.\n");
        return "Null_UserName";
    }
    return boundedText(name.c_str(), kUserNameSize - 1);
}

std::string gristHostName()
{
    std::string host;
    // As with the user name, the run goes on after a failure, here with an empty host name. A
    // longer name is cut to its first 64 characters.
    if (!plat_host_name(&host)) {
        msg_fprintf(MSG_F_ERROR, stderr, "Problem while attempting to get host name (%d).\n", errno);
        return "";
    }
    return host.substr(0, kHostNameSize);
}

std::string iniPathInForce()
{
    const char* ini = GetIniFileName();
    // Mode 0 asks only whether the file exists. A name that is set but leads to no file falls
    // through to the search below.
    if (ini && plat_access(ini, 0) == 0)
        return ini;
    dstr found;
    dstrInit(&found);
    int place = 0;
    // The plain default name is the last resort when the search finds nothing. It is returned
    // unchecked, and gristIniEntry then reports it if it cannot be read.
    std::string path = DefaultIniFileName();
    if (libdirFindIniFile(DefaultIniFileName(), &found, nullptr, &place))
        path = dstrValue(&found);
    // The path was copied into a std::string above, so the buffer can be released before
    // returning.
    dstrFree(&found);
    return path;
}

// An entry of the ini file in force; none when it is missing or empty.
std::optional<std::string> gristIniEntry(const char* section, const char* name, bool expand,
                                         std::string* iniPath = nullptr)
{
    std::string ini = iniPathInForce();
    // Filled in before the file is checked or read, so the caller can name the file in its own
    // message even when the entry turns out to be missing.
    if (iniPath)
        *iniPath = ini;
    // An unreadable ini file ends the run, whereas a missing entry only gives an empty optional
    // and leaves the decision to the caller. The throw comes before dstrInit, so there is no
    // buffer to release on this path.
    if (plat_access(ini.c_str(), 4) != 0) {
        msgReport20(noOrigin(), 0, "read from", ini.c_str());
        throw Exit{2};
    }
    dstr value;
    dstrInit(&value);
    int length = ReadIniString(section, name, nullptr, &value, ini.c_str());
    std::optional<std::string> result;
    if (length > 0) {
        if (expand)
            locmap_expand_dstr(&value);
        result = dstrValue(&value);
    }
    dstrFree(&value);
    return result;
}

void gristLoadModeler(Modeler& modeler)
{
    // Expanded through the location map because this program opens the file itself; the libhm
    // entry is only passed on as text and stays unexpanded.
    auto library = gristIniEntry("lmc", "libsfi", true);
    if (!library) {
        msg_fprintf(MSG_F_ERROR, stderr,
                    "Failed to find LMC Hardware Modeler libsfi entry in project file.\n");
        throw Exit{2};
    }
    // Checked before loading so that a wrong path gets a message with the file name, not just the
    // loader's error code.
    if (plat_access(library->c_str(), 4) != 0) {
        msg_fprintf(MSG_F_ERROR, stderr, "Unable to read LMC Hardware Modeler library file \"%s\".\n",
                    library->c_str());
        throw Exit{2};
    }
    modeler.load(*library);
}

// Prints the modeler's pending messages; true when one of them was an error.
bool printModelerMessages(const Modeler& modeler)
{
    auto getMessage = modeler.get<lm_get_message_fn>("lm_get_message");
    bool error = false;
    for (int n = 0; n < kMaxMessages; ++n) {
        // Preset to the end code, so a library that answers non-zero without storing a code ends
        // the loop instead of repeating an old message.
        int code = LM_MSG_NONE_LEFT;
        char* text = nullptr;
        if (!getMessage(&code, &text) || code == LM_MSG_NONE_LEFT)
            break;
        if (code == LM_MSG_ERROR) {
            std::fputs("** Error (LMC hardware modeler):\n", stderr);
            error = true;
        } else if (code == LM_MSG_WARNING) {
            std::fputs("** Warning (LMC hardware modeler):\n", stderr);
        } else if (code == LM_MSG_NOTE) {
            std::fputs("** Note (LMC hardware modeler):\n", stderr);
        }
        // A code other than error, warning or note gets no heading, but its text is still printed.
        std::fprintf(stderr, "   %s\n", boundedText(text, kMessageTextMax).c_str());
    }
    return error;
}

// After a call that did not answer 1: the modeler's messages; an error among them ends
// the session and the run.
void gristReportModeler(const Modeler& modeler, bool ending = false)
{
    // Warnings and notes alone do not stop the run. The method then returns, so a caller that
    // cannot continue has to end the run itself, as queryDevice does with endAfterFailure.
    if (!printModelerMessages(modeler))
        return;
    // Callers pass ending as true once they have asked for the session to end, so that it is not
    // ended a second time from here.
    if (!ending) {
        if (modeler.get<lm_end_modeling_session_fn>("lm_end_modeling_session")() != 1)
            printModelerMessages(modeler);
    }
    throw Exit{2};
}

// The VHDL form of a name: as it stands when it is a basic identifier, else an extended
// identifier with "-93" (or, without it, an error and the name as it stands).
std::string vhdlName(const std::string& name, bool extended, const char* what)
{
    // The test includes the reserved words: a pin called "in" or "Signal" does not pass, although
    // its characters are all allowed.
    if (gristIsIdentifier(name.c_str()))
        return name;
    if (!extended) {
        msg_fprintf(MSG_F_ERROR, stderr, "%s name '%s' is an invalid VHDL identifier.\n", what, name.c_str());
        return name;
    }
    // With -93 the name goes between backslashes: data[0] becomes \data[0]\, and a\b becomes
    // \a\\b\.
    std::string out = "\\";
    for (char c : name) {
        out += c;
        if (c == '\\')  // a backslash inside an extended identifier is written twice
            out += c;
    }
    return out + "\\";
}

// The text of a VHDL string literal's contents: a double quote is written twice.
std::string vhdlStringContents(const std::string& text)
{
    std::string out;
    for (char c : text) {
        // The quote is copied once here and once more below, so a"b comes out as a""b and does not
        // end the literal early.
        out += c;
        if (c == '"')
            out += c;
    }
    return out;
}

// Without a device, or without its pin count, there is nothing to describe: the session
// is ended and the run fails, even when the modeler gave no error message.
[[noreturn]] void endAfterFailure(const Modeler& modeler)
{
    if (modeler.get<lm_end_modeling_session_fn>("lm_end_modeling_session")() != 1)
        printModelerMessages(modeler);
    throw Exit{2};
}

Device queryDevice(const Modeler& modeler, const std::string& file)
{
    Device device;
    void* handle = nullptr;
    char* name = nullptr;
    if (modeler.get<lm_create_shell_software_f_fn>("lm_create_shell_software_f")(file.c_str(), &handle,
                                                                                 &name) != 1) {
        // If an error message was pending, this call has already ended the session and thrown. The
        // next line is reached only when the modeler failed without one, so the session is not
        // ended twice.
        gristReportModeler(modeler);
        endAfterFailure(modeler);
    }
    device.name = boundedText(name, kNameMax);
    int count = 0;
    if (modeler.get<lm_inquire_ssw_device_fn>("lm_inquire_ssw_device")(handle, LM_DEVICE_PIN_COUNT, &count) !=
        1) {
        gristReportModeler(modeler);
        endAfterFailure(modeler);
    }
    auto inquirePin = modeler.get<lm_inquire_ssw_pin_fn>("lm_inquire_ssw_pin");
    auto inquirePinText = modeler.get<lm_inquire_ssw_pin_s_fn>("lm_inquire_ssw_pin_s");
    // A count of 0 gives a device without pins, which later yields an entity without a port
    // clause.
    for (int i = 0; i < count; ++i) {
        Pin pin;
        // Without an error message a failed pin query does not end the run: the pin is kept with
        // whatever was stored, and the loop moves on.
        if (inquirePin(handle, i, LM_PIN_DIRECTION, &pin.direction) != 1)
            gristReportModeler(modeler);
        char* text = nullptr;
        if (inquirePinText(handle, i, LM_PIN_NAME, &text) != 1)
            gristReportModeler(modeler);
        pin.name = boundedText(text, kNameMax);
        if (pin.name.empty()) {
            // Reset so that a failed second query cannot leave the text of the first one in place.
            text = nullptr;
            if (inquirePinText(handle, i, LM_PIN_NAME_ALTERNATE, &text) != 1)
                gristReportModeler(modeler);
            pin.name = boundedText(text, kNameMax);
        }
        device.pins.push_back(std::move(pin));
    }
    return device;
}

const char* directionText(int direction)
{
    switch (direction) {
    case LM_DIR_IN: return " : in std_logic";
    case LM_DIR_OUT: return " : out std_logic";
    case LM_DIR_INOUT: return " : inout std_logic";
    // Any other direction has no VHDL mode here; gristWritePorts takes the null as the sign to
    // skip the pin.
    default: return nullptr;
    }
}

std::string gristWritePorts(const std::vector<Pin>& pins, const std::vector<std::string>& names)
{
    std::string ports;
    bool first = true;
    // names runs parallel to pins, so a skipped pin still uses up its index. The separator goes in
    // front of a port, because only then is it known that another follows: pins clk (9) and q (10)
    // give "port ( clk : in std_logic;", then "q : out std_logic );" on the next line.
    for (size_t i = 0; i < pins.size(); ++i) {
        const char* dir = directionText(pins[i].direction);
        if (!dir)
            continue;
        ports += first ? "    port ( " : ";\n           ";
        ports += names[i];
        ports += dir;
        first = false;
    }
    // A clause without ports would not analyse; a device with no usable pin gets none.
    if (!first)
        ports += " );\n";
    return ports;
}

void gristWriteAll(const Modeler& modeler, const Options& options)
{
    // Everything is collected in one string and written at the end, so a failure in the device
    // query or in reading the ini file leaves no half-finished declaration on standard output.
    Device device = queryDevice(modeler, options.file);
    std::string entityName = vhdlName(device.name, options.extended, "Device");
    std::vector<std::string> pinNames;
    for (const Pin& pin : device.pins)
        pinNames.push_back(vhdlName(pin.name, options.extended, "Pin"));
    std::string ports = gristWritePorts(device.pins, pinNames);
    // The entity and the component take the same generic and port texts, which keeps the two
    // declarations in step.
    const std::string generic = "    generic( DelayRange : STRING := \"Max\" );\n";

    std::string out;
    if (options.entity) {
        out += "library ieee;\n";
        out += "use ieee.std_logic_1164.all;\n";
        out += "entity " + entityName + " is\n";
        out += generic;
        out += ports;
        out += "end;\n\n";
    }
    if (options.architecture) {
        std::string ini;
        // Read only when an architecture is wanted, so with -xa a missing libhm entry is not
        // reported.
        auto hm = gristIniEntry("lmc", "libhm", false, &ini);
        if (!hm)
            msgReport37(noOrigin(), 0, "libhm", ini.c_str());
        out += "architecture Hardware of " + entityName + " is\n";
        out += "    attribute FOREIGN : STRING;\n";
        out += "    attribute FOREIGN of Hardware : architecture is ";
        // With libhm set to hm.so and the file dev.mdl the attribute reads "hm_init hm.so;
        // dev.mdl". Both parts sit inside a VHDL string literal and therefore go through the
        // doubling of quotes.
        out += "\"hm_init " + vhdlStringContents(hm.value_or("")) + "; " + vhdlStringContents(options.file) +
               "\";\n";
        out += "begin\n";
        out += "end Hardware;\n\n";
    }
    if (options.component) {
        out += "component " + entityName + "\n";
        out += generic;
        out += ports;
        out += "end component;\n\n";
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
}

// Options and the file name; usage and 1 for anything else.
Options parseOptions(int argc, char** argv)
{
    Options options;
    bool haveFile = false;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (arg_asks_for_help(a)) {
            // Usage that was asked for goes to standard output with code 0; after a mistake it
            // goes to standard error with code 1. Arguments are taken from left to right, so a
            // mistake before the help option wins.
            usage(stdout);
            throw Exit{0};
        } else if (std::strcmp(a, "-c") == 0) {
            options.component = true;
        } else if (std::strcmp(a, "-xe") == 0) {
            options.entity = false;
        } else if (std::strcmp(a, "-xa") == 0) {
            options.architecture = false;
        } else if (std::strcmp(a, "-93") == 0) {
            options.extended = true;
        } else if (std::strcmp(a, "-tessarinini") == 0) {
            // Steps over the option's value, which would otherwise be taken for the shell software
            // file name.
            ++i;  // taken already
        } else if (a[0] == '-') {
            // This test has to follow the known options. It also means that a file name starting
            // with a dash is refused.
            usage();
            throw Exit{1};
        } else if (haveFile) {
            msg_fprintf(MSG_F_ERROR, stderr, "Too many filename arguments.\n");
            usage();
            throw Exit{1};
        } else {
            options.file = a;
            haveFile = true;
        }
    }
    if (!haveFile) {
        msg_fprintf(MSG_F_ERROR, stderr, "Shell software filename not specified.\n");
        usage();
        throw Exit{1};
    }
    return options;
}

void run(int argc, char** argv, Modeler& modeler)
{
    std::string user = userName();
    if (argc < 2) {
        usage();
        throw Exit{1};
    }
    const char* program = argv[0] ? argv[0] : "grist";
    msgSetToolType(kToolType);
    // Standard output carries only the declarations.
    msgSetTranscriptStream(stderr);
    tcl_startup_init(program);
    locmap_init(program);
    libstore_install_base_services();
    msgInitialize();
    int found = 0;
    // Must come before parseOptions, which only skips this option, and before the first ini entry
    // is read.
    if (TakeIniFileOption(argc, argv, &found, nullptr) != 0)
        throw Exit{1};
    Options options = parseOptions(argc, argv);

    gristLoadModeler(modeler);
    std::string host = gristHostName();
    if (modeler.get<lm_set_simulator_option_fn>("lm_set_simulator_option")(LM_OPTION_SIMULATOR, 0) != 1)
        gristReportModeler(modeler);
    if (modeler.get<lm_begin_modeling_session_fn>("lm_begin_modeling_session")(
            LM_SESSION_VERSION, host.c_str(), user.c_str()) != 1)
        gristReportModeler(modeler);
    if (modeler.get<lm_net_init_fn>("lm_net_init")() != 1)
        gristReportModeler(modeler);
    gristWriteAll(modeler, options);
    // The declarations have been written by now, so an error in closing down changes the exit code
    // but not the output.
    if (modeler.get<lm_end_modeling_session_fn>("lm_end_modeling_session")() != 1)
        gristReportModeler(modeler, true);
    if (modeler.get<lm_net_cleanup_fn>("lm_net_cleanup")() != 1)
        gristReportModeler(modeler, true);
}

}  // namespace

int gristIsReserved(const char* text)
{
    if (!text)
        return 0;
    std::string lower(text);
    // VHDL ignores case in basic identifiers, so "Entity" has to match "entity". The cast to
    // unsigned char is needed because tolower is undefined for negative values other than EOF.
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return std::binary_search(std::begin(kReserved), std::end(kReserved), lower,
                              [](std::string_view a, std::string_view b) { return a < b; })
               ? 1
               : 0;
}

int gristIsIdentifier(const char* text)
{
    // An empty text fails here too, since its terminator is not a letter.
    if (!text || !std::isalpha(static_cast<unsigned char>(text[0])))
        return 0;
    char previous = text[0];
    for (const char* p = text + 1; *p; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c == '_') {
            if (previous == '_')
                return 0;
        } else if (!std::isalnum(c)) {
            return 0;
        }
        // Remembering the last character is enough for both underscore rules: a__b fails inside
        // the loop, a_ after it, and a_b passes.
        previous = *p;
    }
    if (previous == '_')
        return 0;
    return gristIsReserved(text) ? 0 : 1;
}

int gristMain(int argc, char** argv)
{
    int code = 0;
    {
        // Declared outside the try block but inside its own scope, so the library stays loaded
        // while an Exit is being handled and is released before standard output is ended below.
        Modeler modeler;
        try {
            run(argc, argv, modeler);
        } catch (const Exit& exit) {
            code = exit.code;
        }
    }
    return utilEndStandardOutput(code, 2);
}

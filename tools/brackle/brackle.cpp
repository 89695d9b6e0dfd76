// The component declaration generator: options, the unit's entity file (the compiler's
// cache file for a Verilog unit) and its conversion into a component declaration.
#include "brackle.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/dstr.h"
#include "base/env_access.h"
#include "base/help_words.h"
#include "base/ini_file.h"
#include "base/install_root.h"
#include "base/locmap.h"
#include "base/strformat.h"
#include "base/tcl_startup.h"
#include "base/temp_file.h"
#include "base/transcript.h"
#include "base/dir_ops.h"
#include "launch/sys_process.h"
#include "libstore/flat_library.h"
#include "libstore/lib_access.h"
#include "libstore/lib_file.h"
#include "libstore/lib_lock.h"
#include "libstore/lib_map.h"
#include "libstore/libdir_units.h"
#include "libstore/libinfo.h"
#include "libstore/libinfo_registry.h"
#include "libstore/libinfo_units.h"
#include "msg/msg_dispatch.h"
#include "msg/msg_format.h"
#include "msg/msg_origin.h"
#include "msg/msg_report_entries.h"
#include "msg/msg_tools.h"
#include "platform/file_ops.h"
#include "utility/hash/md5.h"
#include "utility/stdout_end.h"

namespace {

// Turns the entity text of a compiled Verilog or SystemC unit into a VHDL component declaration on
// standard output. brackleMain wraps brackleRun, which reads the options, finds the libraries and
// the unit, and settles where the entity file is: brackleEntityFile has the compiler write or
// reuse one for Verilog, while SystemC units have theirs in the unit's directory. convertFile then
// feeds that file line by line to brackleConvertLine, which gathers the result in a
// BrackleConverter. The text is printed only after the whole file has been converted, so a failed
// read leaves no half declaration behind.
constexpr int kToolType = 7;  // brackle in the message tool table

const char kUsage[] =
    "Usage: brackle [options] <module>\n"
    "Options: -help                            Print this message\n"
    "         -tessarinini <ini_filepath>      Path to tessarin.ini\n"
    "         -lib <name>                      Library name containing the module (default is "
    "work)\n"
    "         -work <name>                     Name of the work library (default is the library "
    "containing the module)\n"
    "         -s                               Generate std_logic port types (default)\n"
    "         -b                               Generate bit port types\n"
    "         -v                               Generate vl_logic port types\n"
    "         -bool                            Generate boolean port types\n";

MsgOrigin noOrigin()
{
    MsgOrigin origin;
    msgOriginInit(&origin, MSG_ORIGIN_NONE);
    return origin;
}

bool startsWith(const std::string& text, const char* head)
{
    return text.compare(0, std::strlen(head), head) == 0;
}

bool contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// Unit kinds are character codes. SystemC's 's' is left out here because brackleRun tests for it
// separately and takes another path to the entity file.
bool isVerilogKind(int kind) { return kind == '4' || kind == 'J' || kind == 'X' || kind == 'v'; }

// Replaces the port type of one line inside the port clause; the line keeps its length,
// so the columns the compiler lined up stay lined up.
void convertPortType(const BrackleConverter& c, std::string& line)
{
    if (c.realPorts) {
        // Both names take seven characters, the new one padded on the left. The return means a
        // line changed here is not searched for vl_logic as well.
        size_t r = line.find("vl_real");
        if (r != std::string::npos) {
            line.replace(r, 7, "   real");
            return;
        }
    }
    size_t pos = line.find("vl_logic");
    if (pos == std::string::npos)
        return;
    // BRACKLE_VL_LOGIC lands in the default case and leaves the line alone. For std_logic, "in
    // vl_logic" has the type at 4, so the three characters from 3 become "std" and give "in
    // std_logic" at the same length; "in vl_logic" has one blank, so only "vl" is replaced and the
    // line grows by one.
    switch (c.portType) {
    case BRACKLE_BIT: line.replace(pos, 8, "     bit"); break;
    case BRACKLE_STD_LOGIC:
        // The blank before the type gives the room for the longer name; without two
        // blanks there, overwriting one would glue the type to the mode ("instd_logic"),
        // so the line grows instead.
        if (pos >= 2 && line[pos - 1] == ' ' && line[pos - 2] == ' ')
            line.replace(pos - 1, 3, "std");
        else
            line.replace(pos, 2, "std");
        break;
    case BRACKLE_BOOLEAN:
        // The type name must be followed directly by ';'. A vl_logic_vector has '_' at that place
        // and keeps its type, whereas the bit case above turns it into bit_vector.
        if (pos + 8 < line.size() && line[pos + 8] == ';')
            line.replace(pos, 8, " boolean");
        break;
    default: break;
    }
}

// Tries KESTROW_EXE, then KESTROW, then the install directory; a variable set to an empty string
// counts as unset.
std::string compilerDirectory()
{
    const char* dir = env_get("KESTROW_EXE");
    if (!dir || !*dir)
        dir = env_get("KESTROW");
    if (!dir || !*dir)
        dir = install_dir();
    return dir ? dir : "";
}

// The first line of an existing cache file, or "" when there is none.
bool cacheSignatureMatches(const std::string& path, int type, const char* signature)
{
    LibFileHandle* h = qztlibFOpenFilePath2(path.c_str(), QZTLIB_READ | QZTLIB_QUIET, type);
    if (!h)
        return false;
    char line[1024];
    char sig[128];
    bool match = false;
    // The width 127 leaves room for the terminator in sig, and reading stops at the first white
    // space. A unit without a signature matches nothing, so its cache file is made anew on each
    // run.
    if (qztlibFGets(line, sizeof line, h) && std::sscanf(line, "-- sig = %127s", sig) == 1)
        match = signature && std::strcmp(sig, signature) == 0;
    qztlibFClose(h);
    return match;
}

bool fileExists(const std::string& path, int type)
{
    return qztlibAccessFilePath2(path.c_str(), 0, type) == 0;
}

// Files of a type 2 library are removed through the library layer, others directly from the file
// system. Neither result is looked at, so callers go on whether or not a file was there.
void deleteQuietly(const std::string& path, int type)
{
    if (type == 2)
        qztlibDeleteFilePath2(path.c_str(), QZTLIB_QUIET, type, nullptr);
    else
        sysUnlink(path.c_str(), nullptr);
}

// The pointers refer to literals or to argv and own nothing. work stays null during parsing so
// that parseOptions can tell whether -work was given.
struct Options {
    const char* library = "work";
    const char* work = nullptr;
    const char* unit = nullptr;
    int portType = BRACKLE_STD_LOGIC;
    bool realPorts = false;
};

// 0 go on, else the exit code (usage printed).
int parseOptions(int argc, char** argv, Options* o)
{
    int i = 1;
    // Parsing stops at the first argument without a leading '-', so options must come before the
    // unit name.
    for (; i < argc && argv[i][0] == '-'; ++i) {
        const char* a = argv[i];
        size_t n = std::strlen(a);
        // Comparing only n characters accepts every shortening of -help, such as "-h" or "-hel",
        // and a lone "-" too. The switch below therefore always has a letter after the dash to
        // look at.
        if ((n <= 5 && std::strncmp(a, "-help", n) == 0) || arg_asks_for_help(a)) {
            std::fputs(kUsage, stdout);
            // Negative, because 0 means go on; brackleRun turns it into a successful exit.
            return -1;
        }
        // The next argument is taken as the value even if it begins with '-'.
        if (std::strcmp(a, "-lib") == 0 || std::strcmp(a, "-work") == 0) {
            if (i + 1 >= argc) {
                std::fputs(kUsage, stderr);
                return BRACKLE_USAGE;
            }
            (a[1] == 'l' ? o->library : o->work) = argv[++i];
            continue;
        }
        // brackleRun has already handed the arguments to TakeIniFileOption, so the option and its
        // value are only stepped over here.
        if (std::strcmp(a, "-tessarinini") == 0) {
            if (i + 1 < argc)
                ++i;
            continue;
        }
        // Must be tested before the switch, which looks at one letter only and would take "-bool"
        // for -b.
        if (std::strcmp(a, "-bool") == 0) {
            o->portType = BRACKLE_BOOLEAN;
            continue;
        }
        // Only the first letter counts, so "-bit" works like "-b". Each continue goes on with the
        // argument loop, and a later port type overrides an earlier one.
        switch (a[1]) {
        case 'b': o->portType = BRACKLE_BIT; continue;
        case 'r': o->realPorts = true; continue;
        case 's': o->portType = BRACKLE_STD_LOGIC; continue;
        case 'v': o->portType = BRACKLE_VL_LOGIC; continue;
        default: std::fputs(kUsage, stderr); return BRACKLE_USAGE;
        }
    }
    if (argc - i != 1) {
        std::fputs(kUsage, stderr);
        return BRACKLE_USAGE;
    }
    o->unit = argv[i];
    // Done after the loop so that the default follows -lib wherever it stood among the options.
    if (!o->work)
        o->work = o->library;
    return 0;
}

// Reads the entity file through the library's file layer and converts it; the exit code.
int convertFile(const std::string& path, int type, const Options& o, BrackleConverter* conv, bool systemC,
                const char* unitName)
{
    LibFileHandle* h = qztlibFOpenFilePath2(path.c_str(), QZTLIB_READ | QZTLIB_QUIET, type);
    if (!h) {
        if (systemC)
            msgReport45(noOrigin(), 0, unitName);
        else
            msgReport7(noOrigin(), 0, "VHDL", path.c_str(), "read");
        return BRACKLE_NO_ENTITY;
    }
    conv->portType = o.portType;
    conv->realPorts = o.realPorts;
    std::vector<char> buffer(BRACKLE_LINE_MAX);
    int lineNumber = 0;
    int result = BRACKLE_OK;
    while (qztlibFGets(buffer.data(), BRACKLE_LINE_MAX, h)) {
        ++lineNumber;
        std::string line = buffer.data();
        bool ended = !line.empty() && line.back() == '\n';
        // The buffer holds at most 8191 characters besides the terminator, so a read of that
        // length without a line end may be a whole line or just the start of one.
        if (!ended && static_cast<int>(line.size()) >= BRACKLE_LINE_MAX - 1) {
            // A full buffer: the line fits when its end (or the file's) comes next.
            int next = qztlibFGetc(h);
            // A line of exactly 8191 characters is accepted. Its line end is consumed here; left
            // in place, it would come back as an extra empty line on the next read.
            if (next == EOF || next == '\n') {
                brackleConvertLine(conv, std::move(line));
                continue;
            }
            qztlibFUngetc(next, h);
        }
        if (!ended && static_cast<int>(line.size()) >= BRACKLE_LINE_MAX - 1) {
            msg_fprintf(MSG_F_ERROR, stderr, "Line %d of VHDL file \"%s\" is longer than %d characters.\n",
                        lineNumber, path.c_str(), BRACKLE_LINE_MAX - 1);
            result = BRACKLE_NO_ENTITY;
            break;
        }
        // A last line without a line end is converted as well.
        if (ended)
            line.pop_back();
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        brackleConvertLine(conv, std::move(line));
    }
    qztlibFClose(h);
    return result;
}

}  // namespace

void brackleConvertLine(BrackleConverter* c, std::string line)
{
    // Such lines are dropped wherever they stand, before the search for the head, so they never
    // reach the declaration.
    if (contains(line, "attribute") &&
        (contains(line, "qzt_svvh_generic_type") || contains(line, "_qzt_vect_attrib") ||
         contains(line, "qzt_sv_interconnect")))
        return;
    // Everything ahead of the entity or configuration line is discarded, including the "-- sig ="
    // line that cacheSignatureMatches reads.
    if (!c->headFound) {
        bool entity = startsWith(line, "entity");
        bool configuration = !entity && startsWith(line, "configuration");
        if (!entity && !configuration)
            return;
        // Cuts the closing " is", which must be the last three characters: "entity counter is"
        // becomes "entity counter", and the text from position 7 is "counter".
        line.resize(line.size() >= 3 ? line.size() - 3 : 0);
        std::string name;
        if (entity) {
            name = line.size() > 7 ? line.substr(7) : "";
        } else {
            char first[1024];
            char of[1024];
            // A configuration yields the name after "of": "configuration cfg of top" gives "top".
            // The " is" already cut off does not matter, since both names are counted before the
            // scan reaches it. Any other form falls back to the text after the keyword.
            if (std::sscanf(line.c_str(), "configuration %1023s of %1023s is", first, of) == 2)
                name = of;
            else
                name = line.size() > 14 ? line.substr(14, 1023) : "";
        }
        c->out += "component " + name + "\n";
        c->headFound = true;
        return;
    }
    // Only an "end" in the first column counts; whatever follows it on the line is replaced.
    if (startsWith(line, "end")) {
        c->out += "end component;\n";
        return;
    }
    // The flag is set before the conversion below, so a port on the "port(" line itself is
    // converted too, while generics ahead of it keep their types.
    if (!c->inPorts && contains(line, "port("))
        c->inPorts = true;
    if (c->inPorts)
        convertPortType(*c, line);
    c->out += line;
    c->out += '\n';
}

std::string brackleCacheName(const std::string& tempDir, const char* library, const char* unit)
{
    // The directory and library are part of the key, so units of the same name from two libraries
    // get different keys in one work library.
    std::string key = tempDir + "/svvh_" + library + "_" + unit + ".vhd";
    Md5Context context;
    md5Init(&context);
    md5Update(&context, key.data(), key.size());
    char text[23];
    md5FinalText(&context, text);
    std::string name = "svvh_";
    for (const char* p = text; *p; ++p)
        if (std::isalnum(static_cast<unsigned char>(*p)))
            name += *p;
    return name;
}

std::string brackleEntityFile(LibUnit* unit, const char* library, const char* work, const char* workPath)
{
    if (!workPath) {
        libinfoInternalError(__LINE__);
        return "";
    }
    // The type comes from the work library, where the cache file lives, not from the library that
    // holds the unit.
    int type = qztlibLibInfoType(qztlibLoadLibInfo(workPath));
    std::string tempDir = std::string(workPath) + "/_temp";
    std::string cache = tempDir + "/" + brackleCacheName(tempDir, library, libinfoUnitName(unit));
    // A directory left by an earlier run is fine. On any other error the path is still returned,
    // and convertFile, unable to open it, supplies the exit code.
    if (plat_mkdir(tempDir.c_str(), 0777) != 0 && errno != EEXIST) {
        msgReport1933(noOrigin(), 0, tempDir.c_str());
        return cache;
    }
    if (fileExists(cache, type)) {
        if (cacheSignatureMatches(cache, type, libinfoUnitProperty(unit, LIB_VERILOG_VER)))
            return cache;
        // The outdated file goes before the compiler runs, so its presence afterwards cannot be
        // mistaken for new output.
        deleteQuietly(cache, type);
    }
    std::string program = compilerDirectory() + "/pembry";
    std::vector<std::string> words = {program, "-gen_entity", "-suppress", "12110",   libinfoUnitName(unit),
                                      cache,   "-work",       work,        "-nolock", "-quiet"};
    // argv points into the strings of words, which must stay unchanged until the compiler has run.
    std::vector<char*> argv;
    for (std::string& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);

    dstr log;
    dstrInit(&log);
    const char* logPath = temp_file_create(nullptr, nullptr, &log);
    // Copied before log is freed, since the returned pointer may refer to its storage.
    std::string logName = logPath ? logPath : "";
    dstrFree(&log);
    // Closed before the compiler starts, because that separate process works on the same work
    // library.
    qztlibCloseAllDBs();
    dstr error;
    dstrInit(&error);
    int rc = sysRunVector(argv.data(), logName.empty() ? nullptr : logName.c_str(), nullptr, &error, 0);
    if (rc != 0) {
        // The captured output is shown only if no file was produced, with the runner's own error
        // text as the fallback when the log is empty.
        if (!fileExists(cache, type)) {
            dstr captured;
            dstrInit(&captured);
            if (!logName.empty())
                appendFileContents(logName.c_str(), &captured);
            const char* text = dstrValue(&captured);
            if (!text || !*text)
                text = dstrValue(&error);
            if (text && *text)
                std::fputs(text, stderr);
            dstrFree(&captured);
        }
        // A failed run may have left part of a file; it must not pass for a cache.
        deleteQuietly(cache, type);
    }
    dstrFree(&error);
    if (!logName.empty())
        file_unlink(logName.c_str());
    return cache;
}

namespace {

int brackleRun(int argc, char** argv)
{
    msgSetTranscriptStream(stderr);
    msgSetToolType(kToolType);
    const char* program = argc > 0 ? argv[0] : "brackle";
    tcl_startup_init(program);
    locmap_init(program);
    libstore_install_base_services();
    if (TakeIniFileOption(argc, argv, nullptr, nullptr) != 0)
        return BRACKLE_USAGE;
    msgInitialize();
    libinfoRegistryInitialize();

    Options o;
    int rc = parseOptions(argc, argv, &o);
    if (rc != 0)
        return rc < 0 ? BRACKLE_OK : rc;

    const char* found = libdirFindLibrary(o.library, 0);
    // A copy, so the path does not depend on what the later lookup of the work library does with
    // the returned pointer.
    std::string libPath = found ? found : "";
    LibInfo* lib = found ? libinfoGetLibrary(libPath.c_str()) : nullptr;
    if (!lib)
        return BRACKLE_NO_LIBRARY;
    LibUnit* unit = libinfoLookupUnit(lib, o.unit, nullptr);
    if (!unit) {
        msgReport11(noOrigin(), 0, o.library, o.unit, "", "", "");
        return BRACKLE_BAD_UNIT;
    }
    int kind = libinfoUnitKind(unit);
    bool systemC = kind == 's';
    if (!systemC && !isVerilogKind(kind)) {
        msgReport32(noOrigin(), 0, o.unit, "a Verilog or a SystemC module or a Verilog configuration");
        return BRACKLE_BAD_UNIT;
    }
    // The work library is checked before the compiler is asked to write into it.
    std::string workPath = libPath;
    // With equal names the path already found is used and no second lookup is made.
    if (std::strcmp(o.work, o.library) != 0) {
        const char* w = libdirFindLibrary(o.work, 0);
        if (!w)
            return BRACKLE_NO_LIBRARY;
        workPath = w;
        // Loading returns the cached record of a directory, so unit stays valid.
        if (!libinfoGetLibrary(workPath.c_str()))
            return BRACKLE_NO_LIBRARY;
    }

    std::string entity;
    int type = 0;
    if (systemC) {
        dstr d;
        dstrInit(&d);
        libdirUnitDir(unit, &d);
        // For a unit "fifo" this is "_fifo.vhd" in the unit's directory; no compiler run is
        // needed.
        entity = std::string(dstrValue(&d) ? dstrValue(&d) : "") + "/_" + libinfoUnitName(unit) + ".vhd";
        dstrFree(&d);
        type = qztlibLibInfoType(lib);
    } else {
        entity = brackleEntityFile(unit, o.library, o.work, workPath.c_str());
        type = qztlibLibInfoType(qztlibLoadLibInfo(workPath.c_str()));
    }
    BrackleConverter conv;
    rc = convertFile(entity, type, o, &conv, systemC, libinfoUnitName(unit));
    if (rc != BRACKLE_OK)
        return rc;
    std::fwrite(conv.out.data(), 1, conv.out.size(), stdout);
    return utilEndStandardOutput(BRACKLE_OK, BRACKLE_USAGE);
}

}  // namespace

int brackleMain(int argc, char** argv)
{
    // Kept apart from brackleRun so that each of its early returns still reaches the closing call
    // below.
    int rc = brackleRun(argc, argv);
    // A flat library's changes (a cache file deleted after a failed compiler run) are
    // committed when its databases close; leaving them open would drop the deletion, and
    // the partial file would pass for a cache on the next run.
    qztlibCloseAllDBs();
    return rc;
}

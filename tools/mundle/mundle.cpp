// The message explanation program: argument passes, explanations, group listings and the
// catalog self-check.
#include "mundle.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "base/env_access.h"
#include "base/help_words.h"
#include "base/install_root.h"
#include "base/locmap.h"
#include "base/nopool.h"
#include "base/path_text.h"
#include "base/strformat.h"
#include "base/tcl_startup.h"
#include "base/transcript.h"
#include "msg/msg_catalog.h"
#include "msg/msg_dispatch.h"
#include "msg/msg_options.h"
#include "msg/msg_origin.h"
#include "msg/msg_report_entries.h"
#include "msg/msg_severity.h"
#include "msg/msg_tools.h"
#include "platform/env.h"
#include "platform/file_ops.h"
#include "utility/runstats.h"
#include "utility/stdout_end.h"

namespace {

// Severity values for the first argument of msg_fprintf. Only kError goes with g.errors in the
// self-check; the one kWarning case, an empty format text, is not counted.
constexpr uint32_t kError = 0x40000;
constexpr uint32_t kWarning = 0x20000;
// These three are bits of MsgCatalogEntry::flags, tested one by one with "&", so an entry can
// carry several at once.
constexpr uint32_t kFlagPedantic = 0x4;
constexpr uint32_t kFlagPermissive = 0x8;
constexpr uint32_t kFlagHidden = 0x20;
// One byte more than kToolNameMax, so that the longest accepted name, 256 characters, still fits
// with its terminating zero.
constexpr int kToolBufferSize = 257;
constexpr size_t kToolNameMax = 256;

// The run's options and working state in one place, because the catalog iterators take a plain
// function with only the entry as argument: the callbacks can learn the kind and the display
// options only from here.
struct Settings {
    int fmt = 0;
    int full = 0;
    int text = 0;
    // Set by -tool or -kind, and also handed to msgParseId as its output buffer, so what one
    // identifier leaves here serves the identifiers after it.
    char tool[kToolBufferSize] = {};
    // The copy of tool that filters the group listings. It is filled after the words have been
    // handled, so it holds whatever tool was left by then.
    char kind[256] = {};
    // Entries seen in the current catalog pass; checkCatalog sets it back to zero between its two
    // passes, while errors runs on over both.
    unsigned visited = 0;
    unsigned errors = 0;
    bool verboseCheck = false;
    // The external message files replace the built-in entries in the catalog array;
    // this records that, so that a later built-in lookup loads them again.
    bool externalLoaded = false;
    bool reported150 = false;
};

// run() resets this after the first catalog load. At that point the built-in entries are in place,
// which is what externalLoaded == false stands for.
Settings g;

const char kUsage[] =
    "Usage: mundle [-fmt|-full] [<tool>-<msgNum>|<msgNum>] ...\n"
    "       mundle [-fmt|-full] [[<tool>-<msgNum>|<msgNum>],[<tool>-<msgNum>|<msgNum>],...]\n"
    "       mundle [-fmt|-full] [-kind <tool>] -all\n"
    "       mundle [-kind <tool>] -permissive\n"
    "       mundle [-kind <tool>] -pedanticerrors\n"
    "       mundle [-kind <tool>] -suppressibleerrors\n"
    "       mundle -help\n"
    "       mundle -version\n";

// Asked for, the usage text is the program's output (the transcript); after a mistake it
// goes with the error.
void usage(bool asked = false)
{
    if (asked) {
        msgTranscriptPrintf("%s", kUsage);
    } else {
        // Flushing first keeps output already written ahead of the usage text when both streams go
        // to the same place.
        std::fflush(stdout);
        std::fputs(kUsage, stderr);
    }
}

bool isExternal(const char* tool) { return msgIsUnknownToolPrefix(tool) != 0; }

void loadExternal()
{
    // Our own free-text reports go through message 190: keep it cached, since the
    // built-in entries leave the array with the load.
    msgCatalogGet(190);
    // After this call the array holds the external entries, so the flag has to be set with it;
    // without the flag ensureBuiltin() would skip its reload and built-in numbers would be looked
    // up among external entries.
    msgCatalogLoadExternal();
    g.externalLoaded = true;
}

// Call this before any lookup or iteration meant for the built-in catalog. It costs nothing while
// the built-in entries are still loaded, so callers need not track the state themselves.
void ensureBuiltin()
{
    if (g.externalLoaded) {
        msgCatalogLoad(1);
        g.externalLoaded = false;
    }
}

void replaceAll(std::string& text, const char* from, const char* to)
{
    size_t fromLen = std::strlen(from);
    size_t toLen = std::strlen(to);
    // The search resumes behind the inserted text, so a replacement that contained the searched
    // text could not make the loop run for ever.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + toLen))
        text.replace(at, fromLen, to);
}

bool endsWith(const char* text, const char* tail)
{
    size_t a = std::strlen(text), b = std::strlen(tail);
    return a >= b && std::strcmp(text + a - b, tail) == 0;
}

// Prints one message and returns 1, or returns 0 with nothing printed when the number is not
// found, is hidden or belongs to "abbet". explainWord() turns the 0 into an error, while the group
// callbacks ignore it, so listings pass over such entries silently.
int explain(int number, const char* tool, int fmt, int full, int text)
{
    bool named = tool && *tool;
    bool external = named && isExternal(tool);
    // With no tool named, the heading takes its kind from the number: 3601 is shown as "ostrel",
    // and 20000 or more gets a heading without a kind.
    const char* name = named ? tool : mundleKindOfNumber(number);
    MsgCatalogEntry* entry = nullptr;
    if (external) {
        entry = msgCatalogGetExternal(tool, number);
    } else {
        ensureBuiltin();
        entry = msgCatalogGet(number);
    }
    if (!entry)
        return 0;
    // The test is on the displayed name, so it refuses the numbers 11000 to 11999 when no tool is
    // named, and every number when the tool given is "abbet" itself.
    if ((entry->flags & kFlagHidden) || std::strcmp(name, "abbet") == 0)
        return 0;
    // The entry may leave the cache during the description lookup; keep what is needed.
    std::string format = entry->src ? entry->src : "";
    uint32_t flags = entry->flags;
    int level = entry->level;
    bool suppressible = msgIsSuppressible(entry) != 0;

    if (!text) {
        if (*name)
            msgTranscriptPrintf("\n%s Message # %d:\n", name, number);
        else
            msgTranscriptPrintf("\nMessage # %d:\n", number);
    }
    if (fmt || full) {
        std::string shown = mundleFormatPlaceholders(format.c_str());
        msgTranscriptPrintf("%s\n", shown.c_str());
        // Leaves exactly one blank line after the format text: "abc" and "abc\n" both come out as
        // "abc", an end of line and an empty line.
        if (format.empty() || format.back() != '\n')
            msgTranscriptPrintf("\n");
        // With -fmt alone the output stops here; with -full, or with neither option, the
        // description follows.
        if (fmt && !full)
            return 1;
    }
    const char* why =
        external ? msgCatalogGetExternalDescription(tool, number) : msgCatalogGetDescription(number);
    if (!why)
        why = "";
    if (*why)
        msgTranscriptPrintf("%s\n", why);
    else
        msgTranscriptPrintf("There is no additional information for this message.\n");
    // The same blank line as after the format text; the fallback sentence above brings its own
    // newline and so needs the extra one too.
    if (!*why || !endsWith(why, "\n"))
        msgTranscriptPrintf("\n");
    // An entry with both bits set gets only the -permissive sentence.
    if (flags & kFlagPermissive)
        msgTranscriptPrintf("This message will be downgraded to a warning with the -permissive argument.\n");
    else if (flags & kFlagPedantic)
        msgTranscriptPrintf("This message will be an error with the -pedanticerrors argument.\n");
    if (suppressible && level >= 3)
        msgTranscriptPrintf("This error message can be suppressed or downgraded to a note or warning.\n");
    return 1;
}

// --- group listings -----------------------------------------------------------------

void allCallback(MsgCatalogEntry* entry)
{
    // The kind is passed on as the tool, so the headings show the kind asked for; when it is
    // empty, explain() derives one from each number.
    if (mundleNumberInKind(entry->id, g.kind))
        explain(entry->id, g.kind, g.fmt, g.full, g.text);
}

void permissiveCallback(MsgCatalogEntry* entry)
{
    if (mundleNumberInKind(entry->id, g.kind) && (entry->flags & kFlagPermissive))
        explain(entry->id, g.kind, g.fmt, g.full, g.text);
}

void pedanticCallback(MsgCatalogEntry* entry)
{
    if (mundleNumberInKind(entry->id, g.kind) && (entry->flags & kFlagPedantic))
        explain(entry->id, g.kind, g.fmt, g.full, g.text);
}

void suppressibleCallback(MsgCatalogEntry* entry)
{
    // The level limit is the one explain() uses for its closing sentence, so each built-in entry
    // listed here without an outside kind also carries that sentence.
    if (mundleNumberInKind(entry->id, g.kind) && entry->level >= 3 && msgIsSuppressible(entry))
        explain(entry->id, g.kind, g.fmt, g.full, g.text);
}

// --- self-check ---------------------------------------------------------------------

void checkError(const char* format, int number, unsigned long value)
{
    msg_fprintf(kError, stderr, format, number, value);
    ++g.errors;
}

// The checking callback: it prints only what is wrong with an entry and counts each error. The
// number and the format text are used up before the description is fetched, because that lookup
// may drop the entry from the cache.
void checkEntry(MsgCatalogEntry* entry)
{
    ++g.visited;
    int number = entry->id;
    const char* src = entry->src ? entry->src : "";
    if (!*src) {
        msg_fprintf(kWarning, stderr, "#%d has a zero-length format string.\n", number);
    } else {
        // A final "%s" is accepted because the inserted text may bring the newline itself.
        if (!endsWith(src, "\n") && !endsWith(src, "%s") && !mundleFormatEndExempt(number)) {
            msg_fprintf(kError, stderr, "#%d format string does not end with newline or with '%%s'.\n",
                        number);
            ++g.errors;
        }
        for (const unsigned char* p = reinterpret_cast<const unsigned char*>(src); *p; ++p)
            if (*p >= 0x80) {
                checkError("#%d format string has non-ASCII character (0x%lx).\n", number, *p);
                // One report for each text is enough; without the break a single multi-byte
                // character would be counted several times.
                break;
            }
    }
    const char* why = msgCatalogGetDescription(number);
    if (!why || !*why)
        return;
    std::string text = why;
    // The final newline is what makes the loop work: every search for a line end succeeds, so end
    // is never npos. A text without it is reported below and its line lengths are not measured.
    if (text.back() == '\n') {
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find('\n', start);
            // The newline is not counted, so a line of 101 characters passes and one of 102 is
            // reported.
            if (end - start > 101)
                checkError("#%d has a long line (%lu) in its long description string.\n", number,
                           static_cast<unsigned long>(end - start));
            start = end + 1;
        }
    } else {
        msg_fprintf(kError, stderr, "#%d full description does not end with newline.\n", number);
        ++g.errors;
    }
    for (unsigned char c : text)
        if (c >= 0x80) {
            checkError("#%d long description string has non-ASCII character (0x%lx).\n", number, c);
            break;
        }
}

// The verbose callback prints the entry instead of checking it, with format text and description
// whatever options were given. It leaves g.errors alone.
void listEntry(MsgCatalogEntry* entry)
{
    ++g.visited;
    explain(entry->id, nullptr, 1, 1, 0);
}

// Runs the chosen callback over the built-in entries and then over the external ones, and returns
// the errors of both passes together. The built-in pass has to come first, since loading the
// external files replaces its entries; afterwards the external ones stay loaded.
unsigned checkCatalog(bool verbose)
{
    g.visited = 0;
    g.errors = 0;
    msg_catalog_iterate_fn callback = verbose ? listEntry : checkEntry;
    msgTranscriptPrintf("=======================================================\n");
    msgTranscriptPrintf("===== Begin checking message system entries ===========\n");
    ensureBuiltin();
    msgCatalogIterate(callback);
    msgTranscriptPrintf("===== Done checking %d message system entries =======\n",
                        static_cast<int>(g.visited));
    g.visited = 0;
    loadExternal();
    // A tool list of two or more words selects the entries of every outside tool.
    msgCatalogIterateExternal(callback, "all tools");
    msgTranscriptPrintf("===== Done checking %d External entries ===============\n",
                        static_cast<int>(g.visited));
    msgTranscriptPrintf("=======================================================\n");
    return g.errors;
}

// --- start-up -----------------------------------------------------------------------

bool readableFile(const std::string& path)
{
    PlatFileInfo sb;
    // Directories are refused because they can pass the access test as well, and a PATH folder may
    // hold one with the program's name.
    return plat_access(path.c_str(), 4) == 0 && plat_stat(path.c_str(), &sb) == 0 && !sb.is_dir;
}

// Puts the program's own folder into KESTROW, so that the external message files are
// found beside the installation ("$KESTROW/../messages/").
void setInstallRoot(const char* argv0)
{
    std::string program = exe_module_path() ? exe_module_path() : "";
    std::string directory;
    if (!program.empty()) {
        const char* dir = path_dir(program.c_str());
        if (dir) {
            directory = dir;
        } else if (const char* path = plat_env_get("PATH")) {
            std::string list = path;
            size_t start = 0;
            // The "<=" ends the loop properly for the last entry: for "/a:/b", of length 5, start
            // goes 0, 3, 6. Empty entries are skipped, not taken as the current directory.
            while (start <= list.size()) {
                size_t end = list.find(':', start);
                if (end == std::string::npos)
                    end = list.size();
                std::string entry = list.substr(start, end - start);
                start = end + 1;
                if (!entry.empty() && readableFile(entry + "/" + program)) {
                    directory = entry;
                    break;
                }
            }
        }
    }
    // Without a directory the run goes on and KESTROW keeps whatever value it had.
    if (directory.empty()) {
        msg_fprintf(kError, stderr, "Cannot ascertain program directory for %s.\n",
                    !program.empty() ? program.c_str() : (argv0 ? argv0 : ""));
        return;
    }
    // The environment keeps the text itself: it must live for the rest of the run.
    std::string assignment = "KESTROW=" + directory;
    env_put(nopool_strdup(assignment.c_str()));
}

// What msgParseId can read: digits only, or a "-" after the first character that is
// directly followed by a digit.
bool readableId(const std::string& token)
{
    if (token.find_first_not_of("0123456789") == std::string::npos)
        return true;
    // "ostrel-3601" passes at the "-" in position 6 and "ostrel-tarrow-4001" at its second one,
    // while "-12" and "ostrel" fail. Starting at 1 demands a non-empty prefix.
    for (size_t i = 1; i + 1 < token.size(); ++i)
        if (token[i] == '-' && token[i + 1] >= '0' && token[i + 1] <= '9')
            return true;
    return false;
}

// Both argument passes in run() use this test, so that they agree on which arguments are followed
// by a value.
bool isToolOption(const char* arg)
{
    return std::strcmp(arg, "-tool") == 0 || std::strcmp(arg, "-kind") == 0;
}

// Explains each identifier of one word; the reserved blocks of outside products end the
// word at once.
void explainWord(const char* word)
{
    std::string copy = word;
    size_t start = 0;
    while (start < copy.size()) {
        size_t end = copy.find_first_of(" ,\t", start);
        if (end == std::string::npos)
            end = copy.size();
        std::string token = copy.substr(start, end - start);
        start = end + 1;
        if (token.empty())
            continue;
        char saved[kToolBufferSize];
        // msgParseId writes into g.tool directly, so the old name is kept here for the case below
        // where the new prefix has to be rejected.
        std::memcpy(saved, g.tool, sizeof saved);
        // An unreadable identifier is reported (message 150) for the first one only.
        if (!readableId(token)) {
            if (g.reported150)
                continue;
            g.reported150 = true;
        }
        int number = 0;
        int kind = msgParseId(token.c_str(), &number, g.tool, kToolBufferSize);
        if (kind == 0)
            continue;
        if (kind == 2 && msgIdPrefixLength(token.c_str()) >= kToolBufferSize) {
            // A prefix longer than the tool buffer names no tool we could know.
            std::memcpy(g.tool, saved, sizeof saved);
            msg_fprintf(kError, stderr, "Invalid message number %s.\n", token.c_str());
            continue;
        }
        // Loaded before the lookup in explain(), which fetches an external entry without loading
        // anything itself. A later built-in number switches back through ensureBuiltin().
        if (isExternal(g.tool))
            loadExternal();
        int vipLow = 0, vipHigh = 0, cindleLow = 0, cindleHigh = 0;
        msgToolNumberRange(5001, &vipLow, &vipHigh);
        msgToolNumberRange(5002, &cindleLow, &cindleHigh);
        if (number >= vipLow && number <= vipHigh) {
            msg_fprintf(kError, stderr,
                        "The message number %s belongs to Orvane VIP. Please refer to Calvex User's "
                        "Manual, Appendix D - \"Orvane Verification IP Errors\" - for more details.\n",
                        word);
            return;
        }
        if (number >= cindleLow && number <= cindleHigh) {
            msg_fprintf(kError, stderr,
                        "The message number %s belongs to Orvane Cindle. Please refer to Orvane "
                        "Cindle documentation for more details.\n",
                        word);
            return;
        }
        // This is where a failed lookup becomes an error message, and the error count is what
        // run() turns into its exit code; the loop still goes on with the next identifier.
        if (!explain(number, g.tool, g.fmt, g.full, g.text))
            msg_fprintf(kError, stderr, "Invalid message number %s.\n", token.c_str());
    }
}

}  // namespace

const char* mundleKindOfNumber(int number)
{
    struct Row {
        int bound;
        const char* kind;
    };
    // The bounds are exclusive and must stay in ascending order, because the first row whose bound
    // exceeds the number wins: 8900 gives "ostrel" and 8901 gives "power-aware". A kind may own
    // several rows.
    static const Row kRows[] = {
        {1000, "common"},
        {1900, "harnic"},
        {2100, "harnic-pembry"},
        {3000, "pembry"},
        {4000, "ostrel"},
        {4300, "ostrel-tarrow"},
        {4400, "rushby"},
        {4800, "xvc"},
        {4900, "lantry"},
        {5000, "merrow"},
        {6000, "zvx"},
        {6100, "ostrel-wickam"},
        {6500, "wickam"},
        {6800, "ostrel-systemc"},
        {7000, "covrex"},
        {8000, "ostrel-pembry"},
        {8901, "ostrel"},
        {10000, "power-aware"},
        {11000, "ostrel-sintow"},
        {12000, "abbet"},
        {13000, "ostrel"},
        {14000, "pembry"},
        {15000, "harnic-pembry"},
        {16000, "vhdl-ams"},
        {17000, "ostrel"},
        {17200, "xml2covrex"},
        {17400, "rampion"},
        {18000, "ostrel-systemc"},
        {19000, "pembry-ams"},
        {19400, "rampion"},
        {20000, "purslow"},
    };
    for (const Row& row : kRows)
        if (number < row.bound)
            return row.kind;
    return "";
}

int mundleNumberInKind(int number, const char* kind)
{
    // The report does not end the call; the number is still tested below, and "harnic", which has
    // no lower limit, accepts it.
    if (number <= 0) {
        MsgOrigin origin;
        msgOriginInit(&origin, MSG_ORIGIN_NONE);
        msgReport191(origin, 0, "src/util/mundle", 114);
    }
    if (!kind || !*kind || isExternal(kind))
        return 1;
    struct Range {
        int low, high;
    };
    // Both ends of a range are included, unlike the bounds in mundleKindOfNumber().
    auto in = [number](std::initializer_list<Range> ranges) {
        for (const Range& r : ranges)
            if (number >= r.low && number <= r.high)
                return 1;
        return 0;
    };
    // The ranges of different kinds overlap on purpose of the listing: 7500 is listed for "pembry"
    // and for "ostrel", while mundleKindOfNumber() calls it "ostrel-pembry". A name without a
    // branch here, such as "covrex", matches nothing unless isExternal() took it above.
    std::string k = kind;
    if (k == "harnic")
        return number < 2100 || in({{13000, 13999}, {15000, 15999}});
    if (k == "pembry" || k == "sintow")
        return in({{2100, 2999}, {7000, 7999}, {10000, 10999}, {14000, 15999}});
    if (k == "ostrel")
        return in({{3000, 4299},
                   {4900, 4998},
                   {6000, 6099},
                   {6500, 6699},
                   {7000, 10999},
                   {12000, 12999},
                   {16000, 16999},
                   {17600, 17999}});
    if (k == "rushby")
        return in({{4300, 4399}});
    if (k == "wickam")
        return in({{6100, 6299}, {6500, 6699}});
    if (k == "zvx")
        return in({{5000, 5999}});
    if (k == "xml2covrex")
        return in({{17200, 17399}});
    if (k == "rampion")
        return in({{17200, 17399}, {19000, 19399}});
    if (k == "purslow")
        return in({{19400, 19999}});
    return 0;
}

int mundleFormatEndExempt(int number)
{
    // checkEntry() counts an error for any other message whose text ends in neither a newline nor
    // "%s", so a new message of that sort needs its number here.
    static const int kExempt[] = {3916,  3939,  11010, 11118, 11120, 11122, 11123, 11124, 11125, 11126,
                                  11127, 11138, 11140, 11157, 11171, 11173, 11174, 11182, 11307, 11308};
    for (int n : kExempt)
        if (n == number)
            return 1;
    return 0;
}

std::string mundleFormatPlaceholders(const char* format)
{
    // Only these exact two-character conversions are replaced; one with a width, such as "%5d",
    // stays as it is. No replacement contains a "%", so a later call cannot alter what an earlier
    // one inserted. "%s at %d" becomes "<string> at <decimal>".
    std::string text = format ? format : "";
    replaceAll(text, "%s", "<string>");
    replaceAll(text, "%d", "<decimal>");
    replaceAll(text, "%F", "<string>");
    replaceAll(text, "%I", "<string>");
    replaceAll(text, "%L", "<decimal>");
    return text;
}

namespace {

// Works in two passes over the arguments, options first and words second, and then does the group
// listings and the self-check. The exit code is 0 on success, 2 when the self-check found errors,
// 11 when a tool option lacks its value, and 1 for other failures.
int run(int argc, char** argv)
{
    const char* program = argc > 0 ? argv[0] : "mundle";
    tcl_startup_init(program);
    locmap_init(program);
    // Done before the catalog is loaded, since the external message files are found through the
    // KESTROW variable this sets.
    setInstallRoot(program);
    if (argc < 2) {
        usage();
        return 1;
    }
    msgCatalogLoad(1);
    msgInitialize();
    g = Settings{};

    bool all = false, permissive = false, pedantic = false, suppressible = false;
    // Options are collected before any word is explained, so "3601 -full" gives the same as "-full
    // 3601", and a bad switch ends the run before anything is explained.
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (a[0] != '-')
            continue;
        if (arg_asks_for_help(a)) {
            usage(true);
            return 0;
        } else if (std::strcmp(a, "-all") == 0) {
            all = true;
        } else if (std::strcmp(a, "-fmt") == 0) {
            g.fmt = 1;
        } else if (std::strcmp(a, "-full") == 0) {
            g.full = 1;
        } else if (std::strcmp(a, "-text") == 0) {
            g.text = 1;
        } else if (isToolOption(a)) {
            if (i + 1 >= argc) {
                usage();
                return 11;
            }
            if (std::strlen(argv[i + 1]) > kToolNameMax) {
                msg_fprintf(kError, stderr, "tool name is too long.\n");
                return 1;
            }
            // The increment consumes the value, so a name that begins with "-" is not read as a
            // switch.
            std::snprintf(g.tool, sizeof g.tool, "%s", argv[++i]);
        } else if (std::strcmp(a, "-permissive") == 0 || std::strcmp(a, "-pedanticerrors") == 0 ||
                   std::strcmp(a, "-suppressibleerrors") == 0) {
            permissive |= std::strcmp(a, "-permissive") == 0;
            pedantic |= std::strcmp(a, "-pedanticerrors") == 0;
            suppressible |= std::strcmp(a, "-suppressibleerrors") == 0;
            // These listings show format text and description by default; an -fmt or -full that
            // stands earlier on the command line is respected instead.
            if (!g.fmt && !g.full)
                g.fmt = g.full = 1;
        } else if (std::strcmp(a, "-version") == 0) {
            runstatsBanner("mundle", "Extended Help Utility");
        } else {
            msg_fprintf(kError, stderr, " Unknown switch \"%s\".\n", a);
            return 1;
        }
    }

    bool check = false;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (a[0] == '-') {
            // The value was stored in the first pass; if it were not skipped here it would be
            // explained as a message number.
            if (isToolOption(a))
                ++i;
            continue;
        }
        // The self-check is only noted here and runs last, after all words and listings.
        if (std::strcmp(a, "check") == 0) {
            check = true;
        } else if (std::strcmp(a, "check_verbose") == 0) {
            check = true;
            g.verboseCheck = true;
        } else {
            explainWord(a);
        }
    }

    // The kind buffer holds at most 255 characters of the tool name.
    size_t kindLength = strnlen(g.tool, sizeof g.kind - 1);
    std::memcpy(g.kind, g.tool, kindLength);
    g.kind[kindLength] = '\0';
    if (all) {
        // An outside tool has its own entries, so they are loaded and iterated by name; for the
        // other kinds all built-in entries are visited and the callback filters them by number.
        if (isExternal(g.kind)) {
            loadExternal();
            msgCatalogIterateExternal(allCallback, g.kind);
        } else {
            ensureBuiltin();
            msgCatalogIterate(allCallback);
        }
    }
    // A word or an -all for an outside tool may have left the external entries loaded, and these
    // listings walk the built-in ones.
    if (permissive || pedantic || suppressible)
        ensureBuiltin();
    if (permissive)
        msgCatalogIterate(permissiveCallback);
    if (pedantic)
        msgCatalogIterate(pedanticCallback);
    if (suppressible)
        msgCatalogIterate(suppressibleCallback);
    if (check) {
        unsigned errors = checkCatalog(g.verboseCheck);
        if (errors) {
            msg_fprintf(kError, stderr, " Fix the %u errors!\n", errors);
            return 2;
        }
    }
    // A word that could not be explained was reported as an error; the run goes on with
    // the next word, but a caller must be able to tell that not everything was explained.
    int errors = 0;
    msgSysGetCounts(&errors, nullptr, nullptr, nullptr);
    return errors > 0 ? 1 : 0;
}

}  // namespace

// run() returns from many places, so ending the output and releasing the catalog's texts are done
// here, where they happen for each of them.
int mundleMain(int argc, char** argv)
{
    // Checked while the catalog's texts are there for the message that output was lost.
    int status = utilEndStandardOutput(run(argc, argv), 1);
    msgCatalogReleaseTexts();
    return status;
}

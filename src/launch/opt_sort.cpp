// Sorting a command line out to the tools, the per-tool groups, and the argument-file
// notes that precede messages about arguments read from files.
#include "launch/opt_sort.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include "base/transcript.h"
#include "msg/msg_format.h"
#include "msg/msg_origin.h"
#include "msg/msg_report_entries.h"
#include "msg/msg_severity.h"

namespace {

// Tools asked about an option on the driver's line: all but SystemC; in SystemC mode
// SystemC and the driver, with the group flag also the two compilers.
constexpr unsigned kDriverMask = 239;
// 48 is 16 + 32, the SystemC bit and the driver bit; 51 adds bits 1 and 2 for the compilers.
constexpr unsigned kSystemcMask = 48;
constexpr unsigned kSystemcGroupMask = 51;

// The argument files being read, outermost first. The push, pop, reset and note functions all
// share this one stack.
std::vector<std::string>& file_stack()
{
    static std::vector<std::string> stack;
    return stack;
}

MsgOrigin no_origin()
{
    MsgOrigin origin;
    msgOriginInit(&origin, MSG_ORIGIN_NONE);
    return origin;
}

// A lone "-" or "+" is not an option, so optSortArguments hands it to sort_file.
bool is_option(const char* a) { return (a[0] == '-' || a[0] == '+') && a[1] != '\0'; }

// Gives the first descriptor with this bit, or null; the array ends at a NULL name and may itself
// be null.
const OptToolDesc* desc_of_bit(const OptSortState* st, unsigned bit)
{
    for (const OptToolDesc* d = st->tools; d != nullptr && d->name != nullptr; ++d) {
        if (d->bit == bit)
            return d;
    }
    return nullptr;
}

const char* tool_name(const OptSortState* st, unsigned bit)
{
    if (bit == OPT_TOOL_DRIVER)
        return optDriverName();
    const OptToolDesc* d = desc_of_bit(st, bit);
    return d != nullptr ? d->name : optToolHelpName(bit);
}

bool is_ams_descriptor(const char* name)
{
    return strcmp(name, "pembryAms") == 0 || strcmp(name, "harnicAms") == 0;
}

// The file's extension is in the blank-separated list (any case); ".gz" files are judged
// by the extension before it.
bool takes_file(const char* extensions, const char* file)
{
    if (extensions == nullptr)
        return false;
    std::string name = file;
    // For "top.v.gz" the name is cut to "top.v" and judged by ".v". The comparison includes the
    // dot, so the words of the list must be written with it; a file without a dot is not taken.
    if (name.size() > 3 && strcasecmp(name.c_str() + name.size() - 3, ".gz") == 0)
        name.resize(name.size() - 3);
    size_t dot = name.rfind('.');
    if (dot == std::string::npos)
        return false;
    std::string ext = name.substr(dot);
    for (const char* p = extensions; *p;) {
        while (*p == ' ' || *p == '\t')
            ++p;
        const char* start = p;
        while (*p && *p != ' ' && *p != '\t')
            ++p;
        // Trailing blanks leave an empty word, which cannot match because ext holds at least its
        // dot.
        if (static_cast<size_t>(p - start) == ext.size() && strncasecmp(start, ext.c_str(), ext.size()) == 0)
            return true;
    }
    return false;
}

// Values an option needs at least (syntax kinds with fixed counts).
int values_required(int syntax)
{
    switch (syntax) {
    case 1:
    case 2:  // two, or one at the end of the line
    case 3:
    case 14:
    case 15: return 1;
    default: return 0;
    }
}

// Adds an option and its values under the option's own position i. An option at 4 with two values
// gives three entries at 4, which keeps them together in the stable sort and marks them as one
// unit for remove_repeated_units.
void add_unit(OptSortState* st, unsigned bit, int argc, char** argv, int i, int values,
              const char* optionText)
{
    OptArgList* list = optSortList(st, bit);
    if (list == nullptr)
        return;
    optArgListAdd(list, optionText, i);
    // The bound on argc drops values that the line does not have.
    for (int k = 1; k <= values && i + k < argc; ++k)
        optArgListAdd(list, argv[i + k], i);
}

// "-<tool>.<rest>": the tool's descriptor, with *rest pointing after the '.'.
const OptToolDesc* tool_prefixed(const OptSortState* st, const char* a, const char** rest)
{
    // The search starts behind the leading sign, and the text before the first '.' must equal a
    // tool name exactly, in the same case.
    const char* dot = strchr(a + 1, '.');
    if (dot == nullptr)
        return nullptr;
    size_t len = static_cast<size_t>(dot - (a + 1));
    for (const OptToolDesc* d = st->tools; d != nullptr && d->name != nullptr; ++d) {
        if (strlen(d->name) == len && strncmp(d->name, a + 1, len) == 0) {
            *rest = dot + 1;
            return d;
        }
    }
    return nullptr;
}

// Arguments after i up to and including the next "-end" (all of them when none).
int count_to_end(int argc, char** argv, int i)
{
    // For "-x.options a b -end" the result is 3, so the "-end" is stored with the unit, where
    // optSortGroups looks for it.
    int n = 0;
    for (int k = i + 1; k < argc; ++k) {
        ++n;
        if (strcmp(argv[k], "-end") == 0)
            break;
    }
    return n;
}

// Step 4: restrictions of an option the driver forwards. true when it may be used.
bool restrictions_allow(OptSortState* st, const OptEntry* e, const char* a)
{
    if (e->restrictions & OPT_R_NOT_WINDOWS) {
        optArgFileNote(a);
        msgReport13375(no_origin(), 0, a);
        return false;
    }
    // This restriction bites only while a flow name is set, and the message shows that name.
    if ((e->restrictions & OPT_R_NOT_IN_FLOW) && st->flowName != nullptr) {
        optArgFileNote(a);
        msgReport13390(no_origin(), 0, a, st->flowName);
        return false;
    }
    // The restriction bits left after the two special ones are tested against the mode; one shared
    // bit is enough to refuse the option.
    uint16_t others = e->restrictions & static_cast<uint16_t>(~(OPT_R_NOT_WINDOWS | OPT_R_NOT_IN_FLOW));
    if (others & st->mode) {
        optArgFileNote(a);
        msgReport13328(no_origin(), 0, a, "here");
        return false;
    }
    return true;
}

// Ends a "-filemap" group: a lone "-", or an option whose table entry has syntax kind 16 or 17.
bool is_group_end(const OptTable* table, const char* a)
{
    if (strcmp(a, "-") == 0)
        return true;
    if (!is_option(a))
        return false;
    const OptEntry* e = optLookup(table, a);
    return e != nullptr && (e->syntax == 16 || e->syntax == 17);
}

// One option on the driver's line; the arguments used (0: stop sorting).
int sort_driver_option(OptSortState* st, int argc, char** argv, int i, bool filemap)
{
    // An option prefixed with a tool name goes to that tool alone. If the tool does not know the
    // rest, the whole argument is offered to the tools in the mask below.
    const char* a = argv[i];
    const char* rest = nullptr;
    if (const OptToolDesc* d = tool_prefixed(st, a, &rest)) {
        // The driver's own per-tool options stay with that tool as written.
        if (strcmp(rest, "options") == 0 || strcmp(rest, "log") == 0 || strcmp(rest, "ext") == 0) {
            // "options" takes everything through its "-end", "log" takes one value if there is
            // one, and "ext" takes none.
            int values = strcmp(rest, "options") == 0 ? count_to_end(argc, argv, i)
                                                      : (i + 1 < argc && strcmp(rest, "log") == 0 ? 1 : 0);
            add_unit(st, d->bit, argc, argv, i, values, a);
            return 1 + values;
        }
        std::string plain = std::string(1, a[0]) + rest;
        const OptEntry* e = optMatch(st->table, d->bit, plain.c_str());
        if (e != nullptr) {
            // optValueCount is given the line as if the option had been written without its
            // prefix, so a copy of the pointers gets the plain text in front and argv stays
            // unchanged.
            std::vector<char*> sub(argv + i, argv + argc);
            std::string copy = plain;
            sub[0] = copy.data();
            int values = optValueCount(st->table, e, static_cast<int>(sub.size()), sub.data());
            // The tool's list receives the plain text, so the prefix is gone from here on.
            add_unit(st, d->bit, argc, argv, i, values, plain.c_str());
            return 1 + values;
        }
    }

    unsigned mask = kDriverMask;
    if (st->systemcMode)
        mask = (st->groupMode || filemap) ? kSystemcGroupMask : kSystemcMask;
    // Inside a group "-F=" is offered to the driver alone; optSortGroups later drops such entries
    // from the lists.
    if ((st->groupMode || filemap) && strncmp(a, "-F=", 3) == 0)
        mask = OPT_TOOL_DRIVER;

    // Each tool in the mask is asked separately, and several may accept. The entry from the lowest
    // accepting bit decides the value count and the restrictions for all of them.
    unsigned accepted = 0;
    const OptEntry* first = nullptr;
    for (unsigned bit = 1; bit <= 128; bit <<= 1) {
        if ((mask & bit) == 0)
            continue;
        if (const OptEntry* e = optMatch(st->table, bit, a)) {
            accepted |= bit;
            if (first == nullptr)
                first = e;
        }
    }
    // When the tool with bit 8 takes "-glimmora", the driver gives it up; accepted cannot become 0
    // here since bit 8 stays set.
    if ((accepted & 8) && strcmp(a, "-glimmora") == 0)
        accepted &= ~static_cast<unsigned>(OPT_TOOL_DRIVER);

    // An unknown "+" option is a warning and sorting goes on without counting an error. An unknown
    // "-" option counts as an error and stops the sorting, unless msgIsLevelChanged reports a
    // change for message 13356.
    if (accepted == 0) {
        optArgFileNote(a);
        if (a[0] == '+') {
            msgReport13356(no_origin(), MSG_F_WARNING, a, "is not a valid option for", optDriverName());
            return 1;
        }
        msgReport13356(no_origin(), 0, a, "is not a valid option for", optDriverName());
        ++st->errors;
        return msgIsLevelChanged(13356) ? 1 : 0;
    }
    // Values are counted before the restrictions are checked, so that a refused option is skipped
    // together with its values and they are not sorted as files.
    int values = optValueCount(st->table, first, argc - i, argv + i);
    if (!restrictions_allow(st, first, a)) {
        ++st->errors;
        return 1 + values;
    }
    for (unsigned bit = 1; bit <= 128; bit <<= 1) {
        if (accepted & bit)
            add_unit(st, bit, argc, argv, i, values, a);
    }
    return 1 + values;
}

// One option on a single tool's line; the arguments used.
int sort_tool_option(OptSortState* st, int argc, char** argv, int i)
{
    const char* a = argv[i];
    const OptEntry* e = optMatch(st->table, st->tool, a);
    if (e == nullptr) {
        // SystemC options without a match are collected for the caller instead of being reported,
        // and do not count as errors.
        if (st->tool == OPT_TOOL_SYSTEMC) {
            optTextListAdd(&st->unrecognizedSystemC, a);
            return 1;
        }
        optArgFileNote(a);
        msgReport13356(no_origin(), 0, a, "is unrecognized option for", tool_name(st, st->tool));
        ++st->errors;
        return 1;
    }
    int values = optValueCount(st->table, e, argc - i, argv + i);
    // Catches an option at the end of the line whose value is missing, for the syntax kinds that
    // need at least one.
    if (values < values_required(e->syntax)) {
        optArgFileNote(a);
        msgReport13356(no_origin(), 0, a, "is not a valid option for", tool_name(st, st->tool));
        ++st->errors;
        return 1 + values;
    }
    const OptToolDesc* d = desc_of_bit(st, st->tool);
    // A value with one of the tool's own file extensions is taken as a sign that the real value
    // was left out. Returning 1 skips just the option, so the file is then sorted as a file.
    for (int k = 1; k <= values; ++k) {
        if (d != nullptr && takes_file(d->extensions, argv[i + k])) {
            optArgFileNote(a);
            msgReport1902(no_origin(), 0, a, "requires an argument, or was given with a bad argument");
            ++st->errors;
            return 1;
        }
    }
    add_unit(st, st->tool, argc, argv, i, values, a);
    return 1 + values;
}

// For a single tool the file must have one of its extensions. For the driver each suitable
// descriptor is tried, so one file can land in several lists. A file that nobody takes is reported
// and counted, but sorting goes on.
void sort_file(OptSortState* st, const char* a, int i)
{
    bool taken = false;
    if (st->tool != OPT_TOOL_DRIVER) {
        const OptToolDesc* d = desc_of_bit(st, st->tool);
        if (d != nullptr && takes_file(d->extensions, a)) {
            optArgListAdd(optSortList(st, st->tool), a, i);
            return;
        }
    } else {
        const OptToolDesc* sc = desc_of_bit(st, OPT_TOOL_SYSTEMC);
        for (const OptToolDesc* d = st->tools; d != nullptr && d->name != nullptr; ++d) {
            if (is_ams_descriptor(d->name))
                continue;
            if (st->systemcMode && d->bit != OPT_TOOL_SYSTEMC)
                continue;
            bool takes = takes_file(d->extensions, a);
            // Outside SystemC mode a Verilog descriptor without keepsValues also takes files with
            // the SystemC compiler's extensions.
            if (!takes && !st->systemcMode && d->bit == OPT_TOOL_VERILOG && !d->keepsValues && sc != nullptr)
                takes = takes_file(sc->extensions, a);
            if (takes) {
                if (OptArgList* list = optSortList(st, d->bit)) {
                    optArgListAdd(list, a, i);
                    taken = true;
                }
            }
        }
        if (taken)
            return;
    }
    optArgFileNote(a);
    // The message differs because in SystemC mode only the SystemC descriptor was tried.
    if (st->systemcMode)
        msgReport13360(no_origin(), 0, a);
    else
        msgReport13321(no_origin(), 0, a, tool_name(st, st->tool));
    ++st->errors;
}

// Index of the next "-end" at or after from, or -1.
int find_end(const OptArgList* list, int from)
{
    for (int k = from; k < list->count; ++k) {
        if (strcmp(list->items[k].text, "-end") == 0)
            return k;
    }
    return -1;
}

// Swaps in a copy made by a temporary list, so that freeing that list releases the old text.
// Pointers to the old text are invalid afterwards; the position is kept.
void replace_text(OptArg& arg, const char* text)
{
    OptArgList tmp;
    optArgListInit(&tmp);
    optArgListAdd(&tmp, text, arg.position);
    std::swap(arg.text, tmp.items[0].text);
    optArgListFree(&tmp);
}

// Removes units (runs of one position) equal to an earlier unit.
void remove_repeated_units(OptArgList* list)
{
    std::vector<std::vector<std::string>> seen;
    int k = 0;
    while (k < list->count) {
        // Relies on entries of one position being neighbours.
        int end = k + 1;
        while (end < list->count && list->items[end].position == list->items[k].position)
            ++end;
        std::vector<std::string> unit;
        for (int m = k; m < end; ++m)
            unit.emplace_back(list->items[m].text);
        bool repeated = false;
        // Units are compared by all their texts, not by position: of "-a 1", "-a 2", "-a 1" the
        // third goes and the second stays.
        for (const auto& s : seen) {
            if (s == unit) {
                repeated = true;
                break;
            }
        }
        if (repeated) {
            // Each removal moves the rest down, so index k is removed as many times as the unit
            // has entries; k then already points at the next unit.
            for (int m = k; m < end; ++m)
                optArgListRemoveAt(list, k);
        } else {
            seen.push_back(std::move(unit));
            k = end;
        }
    }
}

}  // namespace

// Sets every field without freeing anything, so a state in use must go through optSortFree first.
// The modes and the flow name start off; a caller that wants them sets them between this and
// optSortArguments.
void optSortInit(OptSortState* state, const OptTable* table, const OptToolDesc* tools, unsigned tool)
{
    state->table = table;
    state->tools = tools;
    state->tool = tool;
    state->systemcMode = false;
    state->groupMode = false;
    state->mode = 0;
    state->flowName = nullptr;
    for (auto& list : state->lists)
        optArgListInit(&list);
    optTextListInit(&state->unrecognizedSystemC);
    state->emptyArguments = 0;
    state->errors = 0;
}

// Releases the lists and leaves them empty; the table, the tools and the counters are not touched.
void optSortFree(OptSortState* state)
{
    for (auto& list : state->lists)
        optArgListFree(&list);
    optTextListFree(&state->unrecognizedSystemC);
}

// Null for a bit that optToolIndex does not know; add_unit relies on this to skip such tools.
OptArgList* optSortList(OptSortState* state, unsigned bit)
{
    int index = optToolIndex(bit);
    return index >= 0 ? &state->lists[index] : nullptr;
}

// Walks the line once, each step using up an option with its values, or a file. A result of 0
// means that an option stopped the sorting. A result of 1 does not mean the line was clean:
// reported problems are counted in errors.
int optSortArguments(OptSortState* st, int argc, char** argv)
{
    bool filemap = false;
    for (int i = 0; i < argc && argv[i] != nullptr;) {
        const char* a = argv[i];
        // Empty arguments are counted and dropped but still use up an index, so positions remain
        // true argv indexes.
        if (a[0] == '\0') {
            ++st->emptyArguments;
            ++i;
            continue;
        }
        // Checked before the argument is sorted, so the option that ends a group is itself handled
        // outside it.
        if (filemap && is_group_end(st->table, a))
            filemap = false;
        if (!is_option(a)) {
            sort_file(st, a, i);
            ++i;
            continue;
        }
        int used = st->tool == OPT_TOOL_DRIVER ? sort_driver_option(st, argc, argv, i, filemap)
                                               : sort_tool_option(st, argc, argv, i);
        if (used == 0)
            return 0;
        // Set after "-filemap" itself was sorted, so the wider mask applies from the next argument
        // on.
        if (strcmp(a, "-filemap") == 0)
            filemap = true;
        i += used;
    }
    // Positions only rise during one run, so this has work to do only when a list already held
    // entries with higher positions.
    for (auto& list : st->lists)
        optArgListSort(&list);
    return 1;
}

// Works on lists filled by optSortArguments: turns prefixed group options into plain ones, moves
// "-sclink" groups to SystemC, drops the markers and then removes repeats. A group without "-end"
// gives 0, but the remaining entries and lists are still processed.
int optSortGroups(OptSortState* st)
{
    int ok = 1;
    for (unsigned bit = 1; bit <= 128; bit <<= 1) {
        OptArgList* list = optSortList(st, bit);
        for (int k = 0; k < list->count; ++k) {
            const char* a = list->items[k].text;
            const char* rest = nullptr;
            if (a[0] == '-' && tool_prefixed(st, a, &rest) != nullptr) {
                if (strcmp(rest, "ext") == 0) {
                    replace_text(list->items[k], "-ext");
                } else if (strcmp(rest, "options") == 0) {
                    // The tool name is what lies between the sign and the '.'; rest points behind
                    // the '.', hence the - 1.
                    std::string name(a + 1, static_cast<size_t>(rest - 1 - (a + 1)));
                    int end = find_end(list, k + 1);
                    if (end < 0) {
                        msgReport13357(no_origin(), 0, name.c_str());
                        ok = 0;
                        continue;
                    }
                    // The "-end" lies behind k, so its index stays valid after the text at k is
                    // replaced.
                    replace_text(list->items[k], "-options");
                    optArgListRemoveAt(list, end);
                }
            } else if (strcmp(a, "-sclink") == 0 || strcmp(a, "-fernick") == 0) {
                int end = find_end(list, k + 1);
                if (end < 0) {
                    msgReport13359(no_origin(), 0, a);
                    ok = 0;
                    continue;
                }
                if (strcmp(a, "-sclink") == 0 && bit != OPT_TOOL_SYSTEMC) {
                    OptArgList* sc = optSortList(st, OPT_TOOL_SYSTEMC);
                    // Only the entries between "-sclink" and its "-end" are moved. They are copied
                    // before the removal below frees their texts, and keep their positions, so
                    // they may arrive out of order in the SystemC list.
                    for (int m = k + 1; m < end; ++m)
                        optArgListAdd(sc, list->items[m].text, list->items[m].position);
                    for (int m = k; m <= end; ++m)
                        optArgListRemoveAt(list, k);
                    // The whole group is gone and the next entry sits at k; stepping back makes
                    // the loop's ++k land on it.
                    --k;
                }
            }
        }
        // Runs after the groups are resolved, since find_end needs the "-end" entries until then.
        for (int k = 0; k < list->count;) {
            const char* a = list->items[k].text;
            if (strcmp(a, "-end") == 0 || strncmp(a, "-F=", 3) == 0)
                optArgListRemoveAt(list, k);
            else
                ++k;
        }
        remove_repeated_units(list);
    }
    // Puts the moved "-sclink" arguments back in command-line order; the sort does nothing if none
    // came out of order.
    optArgListSort(optSortList(st, OPT_TOOL_SYSTEMC));
    return ok;
}

// Call when starting to read an argument file, with optArgFilePop when done, so that notes name
// the files still being read. A null directory stands for the current one.
void optArgFilePush(const char* directory, const char* name)
{
    char buf[4096];
    snprintf(buf, sizeof buf, "%s/%s", directory ? directory : ".", name ? name : "");
    file_stack().emplace_back(buf);
}

// Popping an empty stack does nothing.
void optArgFilePop()
{
    if (!file_stack().empty())
        file_stack().pop_back();
}

// Writes the file and line of an argument to the transcript, just before the message about it.
// Files are searched from the innermost outwards, and the first line containing the text anywhere
// wins. Returns 1 if a note was written.
int optArgFileNote(const char* argument)
{
    if (argument == nullptr || *argument == '\0')
        return 0;
    auto& stack = file_stack();
    for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
        // The files are read afresh for each note; one that cannot be opened is passed over and
        // the next outer one is tried.
        FILE* f = fopen(it->c_str(), "re");
        if (f == nullptr)
            continue;
        std::string line;
        int number = 0;
        int found = 0;
        int c;
        do {
            c = fgetc(f);
            // The end of the file closes a line too, so a last line without a newline is searched
            // as well. Line numbers start at 1, which leaves 0 to mean not found.
            if (c == '\n' || c == EOF) {
                ++number;
                if (line.find(argument) != std::string::npos) {
                    found = number;
                    break;
                }
                line.clear();
            } else {
                line += static_cast<char>(c);
            }
        } while (c != EOF);
        fclose(f);
        if (found > 0) {
            msgTranscriptPrintf("In file '%s': ", it->c_str());
            msgTranscriptPrintf("At line %d \n", found);
            return 1;
        }
    }
    return 0;
}

void optArgFileReset() { file_stack().clear(); }

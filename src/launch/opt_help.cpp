// The help command of the option framework: the tool's help, the "Try the following"
// block, category lists, the options of a category, of one option or of a command line.
//
// Everything is built in one text and printed to the transcript at the end, so a help
// request that fails part-way prints nothing half-done.
#include "launch/opt_help.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include "base/dstr.h"
#include "base/transcript.h"
#include "launch/opt_sort.h"
#include "msg/msg_origin.h"
#include "msg/msg_report_entries.h"

namespace {

constexpr int kWidth = 80;
// Descriptions start here, which leaves 80 - 32 = 48 columns for their text.
constexpr int kOptionColumn = 32;
constexpr int kCategoryColumn = 16;

MsgOrigin no_origin()
{
    MsgOrigin origin;
    msgOriginInit(&origin, MSG_ORIGIN_NONE);
    return origin;
}

// Tests only the length of prefix, so longer words match too: "ALL" and "allow" both start with
// "all".
bool starts_with_nocase(const char* text, const char* prefix)
{
    return strncasecmp(text, prefix, strlen(prefix)) == 0;
}

// Text that is as long as the column or longer is neither cut nor followed by a blank.
void append_padded(std::string& out, const std::string& text, int column)
{
    out += text;
    if (static_cast<int>(text.size()) < column)
        out.append(static_cast<size_t>(column) - text.size(), ' ');
}

// Appends text wrapped to width columns; the first line starts at the current column
// (already written), later lines get indent blanks. Line breaks in text are kept.
void append_wrapped(std::string& out, const char* text, int indent, int width)
{
    // The indent must be smaller than the width; with no room left the pieces would be empty and
    // the loop below would not advance.
    const int room = width - indent;
    bool firstLine = true;
    // NULL is handled as empty text, which still ends the current line with one line break.
    const char* p = text != nullptr ? text : "";
    do {
        const char* end = strchr(p, '\n');
        std::string line = end != nullptr ? std::string(p, static_cast<size_t>(end - p)) : std::string(p);
        p = end != nullptr ? end + 1 : nullptr;
        // Break one source line into pieces that fit.
        size_t pos = 0;
        bool pieceWritten = false;
        do {
            // Blanks at a break are dropped, but those at the start of a source line stay, so
            // indentation in the text survives.
            while (pos < line.size() && line[pos] == ' ' && pieceWritten)
                ++pos;
            size_t take = line.size() - pos;
            if (static_cast<int>(take) > room) {
                // The search includes the position just past the room, so a full piece can end
                // right before a blank. With room 48 and a 60-character line whose blank is at
                // offset 48, the first piece has 48 characters and the next the remaining 11.
                size_t cut = line.rfind(' ', pos + static_cast<size_t>(room));
                // A blank at pos itself would give an empty piece, so it does not count; a word
                // longer than the room is cut hard.
                take = (cut != std::string::npos && cut > pos) ? cut - pos : static_cast<size_t>(room);
            }
            if (!firstLine)
                out.append(static_cast<size_t>(indent), ' ');
            out.append(line, pos, take);
            out += '\n';
            firstLine = false;
            pieceWritten = true;
            pos += take;
        } while (pos < line.size());
    } while (p != nullptr && *p != '\0');
}

// Compares whole names with regard to case. Such categories are left out of the lists, and their
// options out of the category listings.
bool hidden_category(const char* name)
{
    static constexpr const char* kHidden[] = {"Beta",      "Deprecated", "Restricted",
                                              "Protected", "Private",    "Tool2Tool"};
    for (const char* h : kHidden) {
        if (strcmp(name, h) == 0)
            return true;
    }
    return false;
}

// The tools field is a bit mask, and 0 stands for every tool.
bool category_for_tool(const OptCategory& c, unsigned tool) { return c.tools == 0 || (c.tools & tool) != 0; }

// The listed categories in their order: "General" first, the others by name without
// regard to case.
std::vector<int> listed_categories(const OptHelpSpec& spec)
{
    // Holds indexes into the category table and not copies, since option entries refer to their
    // categories by index.
    std::vector<int> order;
    const OptTable* t = spec.table;
    for (int i = 0; i < t->categoryCount; ++i) {
        const OptCategory& c = t->categories[i];
        if (c.name != nullptr && !hidden_category(c.name) && category_for_tool(c, spec.tool))
            order.push_back(i);
    }
    // The stable sort keeps names that differ only in case in table order. "General" is matched
    // exactly, so another spelling of it is sorted like the rest.
    std::stable_sort(order.begin(), order.end(), [t](int a, int b) {
        const char* na = t->categories[a].name;
        const char* nb = t->categories[b].name;
        bool ga = strcmp(na, "General") == 0;
        bool gb = strcmp(nb, "General") == 0;
        if (ga != gb)
            return ga;
        return strcasecmp(na, nb) < 0;
    });
    return order;
}

// A single hidden category is enough to hide the option, even when it is also in a visible one.
// The list ends at the first negative index, and indexes beyond the table are passed over.
bool entry_in_hidden_category(const OptTable* t, const OptEntry& e)
{
    for (int8_t c : e.categories) {
        if (c < 0)
            break;
        if (c < t->categoryCount && t->categories[c].name != nullptr &&
            hidden_category(t->categories[c].name))
            return true;
    }
    return false;
}

bool entry_lists_category(const OptEntry& e, int category)
{
    for (int8_t c : e.categories) {
        if (c < 0)
            break;
        if (c == category)
            return true;
    }
    return false;
}

void append_try_block(std::string& out, const char* tool)
{
    out += "Try the following to get help on specific options or categories: \n\n";
    // Each line is a format that takes the tool's name as its one argument.
    static constexpr const char* kLines[] = {
        "%s -help all            : List all categories and options\n",
        "%s -help category       : List all categories\n", "%s -help <option>       : Help on an option\n",
        "%s -help <command-line> : Help on all options in a command-line\n",
        "%s -help <category>     : List all options in a category\n"};
    for (const char* line : kLines) {
        dstr d;
        dstrInit(&d);
        dstrPrintf(&d, line, tool);
        out += "    ";
        out += dstrValue(&d);
        dstrFree(&d);
    }
}

void append_tool_help(std::string& out, const OptHelpSpec& spec)
{
    if (spec.toolHelp == nullptr || *spec.toolHelp == '\0')
        return;
    // append_wrapped expects the first line's indent to be there already and adds the 4 blanks
    // only to later lines.
    out += "    ";
    append_wrapped(out, spec.toolHelp, 4, kWidth);
}

void append_category_list(std::string& out, const OptHelpSpec& spec)
{
    out += "    ";
    append_padded(out, "Category:", kCategoryColumn);
    dstr d;
    dstrInit(&d);
    dstrPrintf(&d, "The list of categories in %s tool.\n\n", spec.toolName);
    out += dstrValue(&d);
    dstrFree(&d);
    for (int i : listed_categories(spec)) {
        const OptCategory& c = spec.table->categories[i];
        out += "    ";
        append_padded(out, c.name, kCategoryColumn);
        if (c.description != nullptr && *c.description != '\0')
            out += c.description;
        out += '\n';
    }
}

}  // namespace

void optHelpOptionLine(std::string& out, const OptEntry& entry)
{
    std::string left = entry.syntaxText != nullptr ? std::string(entry.syntaxText)
                                                   : std::string(entry.name) + optSyntaxHelp(entry.syntax);
    // A left part of 31 characters still leaves one blank before the description. From 32 on it
    // gets a line of its own, and the description starts below it at the same column.
    if (static_cast<int>(left.size()) < kOptionColumn) {
        append_padded(out, left, kOptionColumn);
    } else {
        out += left;
        out += '\n';
        out.append(kOptionColumn, ' ');
    }
    append_wrapped(out, entry.description, kOptionColumn, kWidth);
}

namespace {

// The options of one category: heading, description, rule, then one line per option.
void append_category_options(std::string& out, const OptHelpSpec& spec, int category)
{
    const OptTable* t = spec.table;
    const OptCategory& c = t->categories[category];
    // Centres the name between dashes: "General" has 7 characters, so (80 - 7) / 2 gives 36 on
    // each side and a line of 79 columns.
    int run = (kWidth - static_cast<int>(strlen(c.name))) / 2;
    // A name wider than the line would make the count negative, which turns into a huge size in
    // the append below.
    if (run < 0)
        run = 0;
    out.append(static_cast<size_t>(run), '-');
    out += c.name;
    out.append(static_cast<size_t>(run), '-');
    out += '\n';
    if (c.description != nullptr && *c.description != '\0')
        append_wrapped(out, c.description, 0, kWidth);
    out.append(kWidth, '-');
    out += '\n';
    const OptEntry* previous = nullptr;
    for (int i = 0; i < t->count; ++i) {
        const OptEntry& e = t->entries[i];
        // Options without a description are not shown; the test also lets the comparison below use
        // both descriptions without a NULL check.
        if (e.description == nullptr || !entry_lists_category(e, category) || entry_in_hidden_category(t, e))
            continue;
        // Entries of one name for several tools usually repeat one description.
        if (previous != nullptr && strcmp(previous->name, e.name) == 0 &&
            strcmp(previous->description, e.description) == 0)
            continue;
        optHelpOptionLine(out, e);
        previous = &e;
    }
}

// Searches only the listed categories, so a hidden one, or one of another tool, is reported as
// unknown even when the name is right.
int find_category(const OptHelpSpec& spec, const char* name)
{
    for (int i : listed_categories(spec)) {
        if (strcasecmp(spec.table->categories[i].name, name) == 0)
            return i;
    }
    return -1;
}

// The help lines of every entry of an option's name (a group's members after it).
bool append_option_help(std::string& out, const OptHelpSpec& spec, const char* option)
{
    // Neither the tool nor hidden categories are checked here, so an option missing from the
    // category listings can still be asked for by name.
    const OptTable* t = spec.table;
    const OptEntry* first = optLookup(t, option);
    if (first == nullptr)
        return false;
    const OptEntry* previous = nullptr;
    bool any = false;
    // Walks on from the entry found while the name stays the same, so entries of one name must be
    // neighbours in the table. The end of the table is tested before the name is read.
    for (const OptEntry* e = first; e < t->entries + t->count && strcmp(e->name, first->name) == 0; ++e) {
        if (e->description == nullptr)
            continue;
        if (previous != nullptr && strcmp(previous->description, e->description) == 0)
            continue;
        optHelpOptionLine(out, *e);
        previous = e;
        any = true;
        if ((e->flags & OPT_F_GROUP) && e->target.table != nullptr) {
            // Members are listed one level deep: a member that is itself a group shows only its
            // own line.
            const OptTable* members = e->target.table;
            for (int i = 0; i < members->count; ++i) {
                if (members->entries[i].description != nullptr)
                    optHelpOptionLine(out, members->entries[i]);
            }
        }
    }
    // False also when the option exists but no entry of it has a description; the caller reports
    // both cases as unrecognized.
    return any;
}

// Does the file's extension belong to the tool's list? ".gz" files are judged by the
// extension before it.
bool tool_takes_file(const char* extensions, const char* file)
{
    if (extensions == nullptr)
        return false;
    std::string name = file;
    size_t len = name.size();
    // "top.v.gz" is cut to "top.v" and judged by ".v". A name that is just ".gz" is kept whole.
    if (len > 3 && strcasecmp(name.c_str() + len - 3, ".gz") == 0)
        name.resize(len - 3);
    size_t dot = name.rfind('.');
    if (dot == std::string::npos)
        return false;
    std::string ext = name.substr(dot);
    const char* p = extensions;
    while (*p) {
        while (*p == ' ' || *p == '\t')
            ++p;
        const char* start = p;
        while (*p && *p != ' ' && *p != '\t')
            ++p;
        // The extension includes its dot, so the list must spell its items that way, as in ".v
        // .sv". The lengths must agree as well, or ".v" would match the start of ".vh". Case does
        // not matter.
        if (static_cast<size_t>(p - start) == ext.size() && strncasecmp(start, ext.c_str(), ext.size()) == 0)
            return true;
    }
    return false;
}

const char* systemc_extensions(const OptHelpSpec& spec)
{
    // The tool table ends at an entry without a name.
    for (const OptToolDesc* d = spec.tools; d != nullptr && d->name != nullptr; ++d) {
        if (d->bit == OPT_TOOL_SYSTEMC)
            return d->extensions;
    }
    return nullptr;
}

// Help on every option of a command line: the line is sorted out to the tools as a
// real one would be, then each tool's options and files are listed.
int append_command_line_help(std::string& out, const OptHelpSpec& spec, int argc, char** argv)
{
    OptSortState st;
    optSortInit(&st, spec.table, spec.tools, spec.tool);
    // A failed sort does not stop the help: what was sorted is still listed, and the result is
    // only passed on to the caller.
    int ok = optSortArguments(&st, argc, argv);
    const char* scExt = systemc_extensions(spec);
    // One round for each of the eight tool bits, 1 to 128, so the output is grouped by tool and
    // not by the order of the command line.
    for (unsigned bit = 1; bit <= 128; bit <<= 1) {
        const OptArgList* list = optSortList(&st, bit);
        const char* ownExt = nullptr;
        for (const OptToolDesc* d = spec.tools; d != nullptr && d->name != nullptr; ++d) {
            if (d->bit == bit && ownExt == nullptr)
                ownExt = d->extensions;
        }
        // Collected first because a heading is written only when there is something to go under
        // it.
        std::string options;
        std::vector<std::string> files;
        std::vector<std::string> cFiles;
        for (int k = 0; k < list->count;) {
            const OptArg& first = list->items[k];
            const char* a = first.text;
            // A lone "-" or "+" is not taken for an option and ends up among the files.
            if ((a[0] == '-' || a[0] == '+') && a[1] != '\0') {
                const OptEntry* e = optMatch(spec.table, bit, a);
                // An option that is not matched, or has no description, is passed over without a
                // message.
                if (e != nullptr && e->description != nullptr)
                    optHelpOptionLine(options, *e);
            } else if (bit == OPT_TOOL_VERILOG && !tool_takes_file(ownExt, a) && tool_takes_file(scExt, a)) {
                // A file in the Verilog list that only the SystemC extensions cover gets its own
                // heading instead of being shown as a Verilog source.
                cFiles.emplace_back(a);
            } else {
                files.emplace_back(a);
            }
            // An option's values share its position.
            int next = k + 1;
            while (next < list->count && list->items[next].position == first.position)
                ++next;
            // For "-work lib top.v" the first two items share a position, so the option is shown
            // once, "lib" is skipped and only "top.v" is listed as a file.
            k = next;
        }
        if (!options.empty()) {
            out += optToolHelpName(bit);
            out += " options:\n";
            out.append(kWidth, '-');
            out += '\n';
            out += options;
        }
        if (!files.empty()) {
            out += optToolHelpName(bit);
            out += " file(s):\n";
            for (const auto& f : files)
                out += "    " + f + "\n";
        }
        if (!cFiles.empty()) {
            out += "DPI/FLI/PLI C/C++ file(s):\n";
            for (const auto& f : cFiles)
                out += "    " + f + "\n";
        }
    }
    // These arguments belong to no tool's option table as sorted, so they are shown as they were
    // given, without a description.
    if (st.unrecognizedSystemC.count > 0) {
        out += "Unrecognized wickam option, possibly a gcc/g++ options. Please check GNU manuals\n";
        out += "for more details:\n";
        out.append(kWidth, '-');
        out += '\n';
        for (int i = 0; i < st.unrecognizedSystemC.count; ++i) {
            out += st.unrecognizedSystemC.items[i];
            out += '\n';
        }
    }
    // The lists read above belong to the sort state, so it is freed only after their texts have
    // been copied into out.
    optSortFree(&st);
    return ok;
}

}  // namespace

int optHelpText(std::string& out, const OptHelpSpec* spec, int argc, char** argv)
{
    // Keeps the caller's pointers without copying. Empty arguments and "--" are dropped because
    // the last argument and the number of arguments choose the form of help below.
    std::vector<char*> args;
    for (int i = 0; i < argc && argv[i] != nullptr; ++i) {
        if (argv[i][0] != '\0' && strcmp(argv[i], "--") != 0)
            args.push_back(argv[i]);
    }
    if (spec->tool == OPT_TOOL_DRIVER) {
        for (size_t i = 0; i < args.size(); ++i) {
            if (strncmp(args[i], "-l", 2) == 0) {
                // Drops the option and its value when they end the line: "-help all -l run.log"
                // becomes "-help all", so "all" is last again. With more or fewer arguments after
                // it nothing is removed, and only the first match is looked at.
                if (i + 2 == args.size())
                    args.resize(i);
                break;
            }
        }
    }

    const char* tool = spec->toolName != nullptr ? spec->toolName : "";
    const bool onlyHelp =
        args.empty() || (args.size() == 1 && (strcmp(args[0], "-help") == 0 || strcmp(args[0], "-h") == 0));
    if (onlyHelp) {
        append_tool_help(out, *spec);
        append_try_block(out, tool);
        out += '\n';
        append_category_list(out, *spec);
        return 1;
    }
    // There is at least one argument here, since an empty list was answered above. The last one
    // alone selects the next three forms, whatever stands before it.
    const char* last = args.back();
    if (starts_with_nocase(last, "all")) {
        append_tool_help(out, *spec);
        append_try_block(out, tool);
        for (int i : listed_categories(*spec)) {
            out += '\n';
            append_category_options(out, *spec, i);
        }
        return 1;
    }
    if (starts_with_nocase(last, "Category")) {
        append_category_list(out, *spec);
        return 1;
    }
    // The word without a dash; "-help" does not match and is handled below.
    if (starts_with_nocase(last, "help")) {
        append_try_block(out, tool);
        return 1;
    }

    // What follows "-help" (or the whole list when there is none).
    size_t from = 0;
    // Without "-help" or "-h" from stays 0 and the whole list is used.
    for (size_t i = 0; i < args.size(); ++i) {
        if (strcmp(args[i], "-help") == 0 || strcmp(args[i], "-h") == 0) {
            from = i + 1;
            break;
        }
    }
    std::vector<char*> rest(args.begin() + static_cast<long>(from), args.end());
    // Reached when "-help" or "-h" comes last after other arguments, so nothing follows it to
    // explain.
    if (rest.empty()) {
        append_try_block(out, tool);
        return 1;
    }
    // A single word without a sign is a category, a single one with a sign is an option, and two
    // or more are read as a command line.
    if (rest.size() == 1 && rest[0][0] != '-' && rest[0][0] != '+') {
        int category = find_category(*spec, rest[0]);
        if (category < 0) {
            msgReport13356(no_origin(), 0, rest[0], "is unrecognized Category for", tool);
            // Nothing has been added to out on this path, so the caller prints only the message.
            return 0;
        }
        append_category_options(out, *spec, category);
        return 1;
    }
    if (rest.size() == 1) {
        if (!append_option_help(out, *spec, rest[0])) {
            msgReport13356(no_origin(), 0, rest[0], "is unrecognized option for", tool);
            return 0;
        }
        return 1;
    }
    return append_command_line_help(out, *spec, static_cast<int>(rest.size()), rest.data());
}

int optHelp(const OptHelpSpec* spec, int argc, char** argv)
{
    std::string out;
    int ok = optHelpText(out, spec, argc, argv);
    // Decided by the text and not by ok, because command-line help can return 0 and still have
    // filled it. It is passed as an argument to "%s" because help texts may contain percent signs.
    if (!out.empty())
        msgTranscriptPrintf("%s", out.c_str());
    return ok;
}

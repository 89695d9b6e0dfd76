// Option tables: lookup, matching, value counts, actions, sub-option lists, value checks.
#include "launch/opt_table.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "msg/msg_origin.h"
#include "msg/msg_report_entries.h"

namespace {

// Longest name kept, without the terminating NUL; name buffers hold one byte more, and sub-option
// items longer than this are refused before lookup.
constexpr size_t kMaxName = 1023;

// Backs the pointers handed out by optDriverName and optToolHelpName, so a caller should fetch
// them again after optSetDriverName.
std::string g_driverName = "brindle";

MsgOrigin no_origin()
{
    MsgOrigin origin;
    msgOriginInit(&origin, MSG_ORIGIN_NONE);
    return origin;
}

// v & (v - 1) clears the lowest set bit: 32 & 31 is 0, while 5 & 4 leaves 4. Zero is excluded
// separately because it would pass that test.
bool is_single_bit(unsigned v) { return v != 0 && (v & (v - 1)) == 0; }

// Binary search for the exact name; any entry of that name, or NULL.
const OptEntry* find_name(const OptTable* table, const char* name)
{
    // Relies on the entries being in strcmp order. With duplicate names the hit can be in the
    // middle of the run, so callers that need the whole run step back with first_of_name. An empty
    // table gives hi = -1 and skips the loop.
    int lo = 0;
    int hi = table->count - 1;
    while (lo <= hi) {
        int mid = lo + (hi - lo) / 2;
        int cmp = strcmp(table->entries[mid].name, name);
        if (cmp == 0)
            return &table->entries[mid];
        if (cmp < 0)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return nullptr;
}

// Walks back from any hit to the start of its run of equal names, so that loops going forward from
// the result see each entry of that name.
const OptEntry* first_of_name(const OptTable* table, const OptEntry* e)
{
    while (e > table->entries && strcmp((e - 1)->name, e->name) == 0)
        --e;
    return e;
}

const OptEntry* table_end(const OptTable* table) { return table->entries + table->count; }

// The target is a union of pointers, so looking at one member tells whether any target was set,
// whatever the action kind.
bool has_action(const OptEntry* entry) { return entry->target.none != nullptr; }

// Kinds matched on the whole text; the others on the name alone.
bool matches_whole_text(int syntax) { return (syntax >= 1 && syntax <= 4) || syntax == 16 || syntax == 19; }

// A whole positive number with any base prefix (0x, 0b, 0o, leading 0).
bool is_positive_number(const char* text)
{
    if (text == nullptr || !isdigit(static_cast<unsigned char>(text[0])))
        return false;
    int base = 10;
    const char* digits = text;
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        digits = text + 2;
    } else if (text[0] == '0' && (text[1] == 'b' || text[1] == 'B')) {
        base = 2;
        digits = text + 2;
    } else if (text[0] == '0' && (text[1] == 'o' || text[1] == 'O')) {
        base = 8;
        digits = text + 2;
    } else if (text[0] == '0' && text[1] != '\0') {
        base = 8;
        digits = text + 1;
    }
    // A bare prefix such as "0x" has no digits and is refused. A lone "0" gets here as decimal and
    // is refused at the end for being zero.
    if (*digits == '\0')
        return false;
    bool nonzero = false;
    for (const char* p = digits; *p; ++p) {
        int d;
        if (isdigit(static_cast<unsigned char>(*p)))
            d = *p - '0';
        else if (isalpha(static_cast<unsigned char>(*p)))
            d = tolower(static_cast<unsigned char>(*p)) - 'a' + 10;
        else
            return false;
        if (d >= base)
            return false;
        nonzero = nonzero || d != 0;
    }
    return nonzero;
}

// A text whose part after its last '.' is letters and digits only: a file name.
bool looks_like_file(const char* text)
{
    // "top.v" passes; "top", "lib." and "../x" do not, the last because a slash follows its final
    // dot.
    const char* dot = strrchr(text, '.');
    if (dot == nullptr || dot[1] == '\0')
        return false;
    for (const char* p = dot + 1; *p; ++p) {
        if (!isalnum(static_cast<unsigned char>(*p)))
            return false;
    }
    return true;
}

// Tells where the run of values of a kind 16 option stops: at an end mark, or at another option of
// kind 16 or 17 in the table. Other options are ordinary members of the run.
bool is_kind16_end(const OptTable* table, const char* arg)
{
    if (strcmp(arg, "-") == 0 || strncmp(arg, "-end", 4) == 0)
        return true;
    if (table == nullptr || (arg[0] != '-' && arg[0] != '+'))
        return false;
    const OptEntry* e = optLookup(table, arg);
    return e != nullptr && (e->syntax == 16 || e->syntax == 17);
}

// The text after the first '=' of an option, or NULL.
const char* value_after_equals(const char* option)
{
    const char* eq = strchr(option, '=');
    return eq != nullptr ? eq + 1 : nullptr;
}

// Either flag selects the on value and negation swaps the choice. An entry with OPT_F_SET_ON,
// onValue 1 and offValue 0 gives 1 for "+name" and 0 for "-name" in a sub-option list.
int32_t chosen_value(const OptEntry* entry, bool negated)
{
    bool on = (entry->flags & (OPT_F_SET_ON | OPT_F_OR_ON)) != 0;
    if (negated)
        on = !on;
    return on ? entry->onValue : entry->offValue;
}

// Runs the action; -1 not the entry's, 0 failed, 1 done.
int run_action(const OptEntry* entry, const char* option, unsigned tool, bool negated, int argc, char** argv,
               OptArgHook hook, void* hookData, int* used);

// Counts the values, runs the action, then reports to the hook, so a declined or failed option
// reaches the hook not at all. It recurses for group members, and again through run_action,
// optParseSubOptions and apply_item when the action is itself a sub-option list.
int apply_entry(const OptTable* table, const OptEntry* entry, int argc, char** argv, unsigned tool,
                OptArgHook hook, void* hookData, bool negated)
{
    if (entry->flags & OPT_F_GROUP) {
        const OptTable* members = entry->target.table;
        if (members == nullptr)
            return -1;
        for (int i = 0; i < members->count; ++i) {
            const OptEntry* m = &members->entries[i];
            if ((optEffectiveMask(m->toolMask) & tool) == 0)
                continue;
            int r = apply_entry(members, m, argc, argv, tool, hook, hookData, negated);
            // Only -1 moves on to the next member. A failure (0) ends the search as a success
            // does, so a later member is not tried after an error was reported.
            if (r != -1)
                return r;
        }
        return -1;
    }
    int values = optValueCount(table, entry, argc, argv);
    // The option itself counts as one, so an option with two values yields 3 and the caller can
    // step over that many arguments.
    int used = 1 + values;
    if (has_action(entry)) {
        int r = run_action(entry, argv[0], tool, negated, argc, argv, hook, hookData, &used);
        if (r <= 0)
            return r;
    }
    if (hook != nullptr) {
        hook(argv[0], hookData);
        // The option text has gone to the hook already; the flag holds back just the values, which
        // still count in the result.
        if (!(entry->flags & OPT_F_NO_HOOK)) {
            for (int i = 1; i < used && i < argc; ++i)
                hook(argv[i], hookData);
        }
    }
    return used;
}

// Results of the callback actions are passed on unchanged, -1 included, which lets apply_entry's
// callers try another entry. The setters write straight into the driver's variable and report 1.
int run_action(const OptEntry* entry, const char* option, unsigned tool, bool negated, int /*argc*/,
               char** /*argv*/, OptArgHook /*hook*/, void* /*hookData*/, int* /*used*/)
{
    switch (entry->actionKind) {
    case OPT_ACT_ENTRY: return entry->target.withEntry(entry, option);
    case OPT_ACT_TEXT: return entry->target.withText(option);
    case OPT_ACT_CALL: return entry->target.call();
    case OPT_ACT_USER: return entry->target.withUser(entry->userData);
    case OPT_ACT_SUBOPTS: {
        const char* list = value_after_equals(option);
        // "-x" and "-x=" both end up here, so the sub-option table decides through its "DEFAULT"
        // entry what a bare option means.
        if (list == nullptr || *list == '\0')
            list = "DEFAULT";
        return optParseSubOptions(entry->target.table, list, tool, option) ? 1 : 0;
    }
    case OPT_ACT_INT: {
        const char* number = value_after_equals(option);
        // A number in the text wins over the entry's on and off values, and over negation: "-x=12"
        // stores 12. It is read as decimal.
        int32_t value = (number != nullptr && *number != '\0')
                            ? static_cast<int32_t>(strtol(number, nullptr, 10))
                            : chosen_value(entry, negated);
        // ORing lets several options collect bits in one variable; plain assignment would drop the
        // bits set by earlier ones.
        if (entry->flags & OPT_F_OR_ON)
            *entry->target.intVar |= value;
        else
            *entry->target.intVar = value;
        return 1;
    }
    case OPT_ACT_BYTE: {
        // Only the low byte is kept, so a value of 0x1FF is stored as 0xFF.
        auto value = static_cast<uint8_t>(chosen_value(entry, negated) & 0xFF);
        if (entry->flags & OPT_F_OR_ON)
            *entry->target.byteVar |= value;
        else
            *entry->target.byteVar = value;
        return 1;
    }
    default: return 1;
    }
}

// Tries every entry of the item's name that accepts tool; -1 when none applied.
int apply_item(const OptTable* table, const char* item, unsigned tool, bool negated)
{
    const OptEntry* first = optLookup(table, item);
    if (first == nullptr)
        return -1;
    // The argument vector needs writable text, so the item is copied. With argc 1 an item cannot
    // take a following argument as its value; a value has to be part of the item, as in "name=3".
    std::string itemCopy = item;
    char* argv[] = {itemCopy.data(), nullptr};
    for (const OptEntry* e = first; e < table_end(table) && strcmp(e->name, first->name) == 0; ++e) {
        if ((optEffectiveMask(e->toolMask) & tool) == 0)
            continue;
        int r = apply_entry(table, e, 1, argv, tool, nullptr, nullptr, negated);
        // An entry that answers -1 passes the item on to the next entry of the same name; any
        // other answer settles it.
        if (r != -1)
            return r;
    }
    return -1;
}

}  // namespace

const char* optToolHelpName(unsigned bit)
{
    switch (bit) {
    case OPT_TOOL_VHDL: return "VHDL";
    case OPT_TOOL_VERILOG: return "Verilog/SystemVerilog";
    case OPT_TOOL_SINTOW: return "Sintow";
    case OPT_TOOL_SYSTEMC: return "SystemC";
    case OPT_TOOL_DRIVER: return g_driverName.c_str();
    default: return "<UNKNOWN>";
    }
}

int optToolIndex(unsigned bit)
{
    // Rejecting zero and combined masks here keeps the result a valid index into the per-tool
    // lists: 1 gives 0, 16 gives 4, 32 gives 5 and 128 gives 7.
    if (!is_single_bit(bit) || bit > 128)
        return -1;
    int index = 0;
    while ((bit >>= 1) != 0)
        ++index;
    return index;
}

unsigned optEffectiveMask(unsigned mask)
{
    // A mask of 4 becomes 7 and 20 becomes 23, while 5 stays 5 because it already names a
    // compiler. Mask tests go through this function, so an entry marked for the optimiser alone is
    // also found for both compilers.
    if ((mask & OPT_TOOL_SINTOW) && !(mask & (OPT_TOOL_VHDL | OPT_TOOL_VERILOG)))
        return mask | OPT_TOOL_VHDL | OPT_TOOL_VERILOG;
    return mask;
}

void optSetDriverName(const char* name) { g_driverName = name != nullptr ? name : "brindle"; }

const char* optDriverName() { return g_driverName.c_str(); }

int optHelpRequested(int argc, char** argv)
{
    if (argv == nullptr)
        return 0;
    for (int i = 0; i < argc && argv[i] != nullptr; ++i) {
        if (strcmp(argv[i], "-help") == 0 || strcmp(argv[i], "-h") == 0)
            return 1;
    }
    return 0;
}

char* optNameOf(const char* text, char* buf)
{
    size_t n = 0;
    if (text != nullptr && text[0] != '\0') {
        // The first character is copied untested, because a leading '+' would otherwise end the
        // name at once. "+acc+x" gives "+acc" and "-work=lib" gives "-work".
        buf[n++] = text[0];
        for (const char* p = text + 1; *p && !strchr("=@+,/", *p) && n < kMaxName; ++p)
            buf[n++] = *p;
    }
    buf[n] = '\0';
    return buf;
}

const OptEntry* optLookup(const OptTable* table, const char* text)
{
    if (table == nullptr || text == nullptr || table->count <= 0)
        return nullptr;
    char name[kMaxName + 1];
    // In a letter table the first character is the whole name, so separators have no meaning
    // there.
    if (table->toolCode == OPT_TABLE_LETTERS) {
        name[0] = text[0];
        name[1] = '\0';
    } else {
        optNameOf(text, name);
    }
    const OptEntry* found = find_name(table, name);
    // The exact name has priority, so a longer option that starts with an attached letter is still
    // found as itself. The test of text[1] also matters for strchr, which would match the string's
    // own terminator.
    if (found == nullptr && text[0] == '-' && text[1] != '\0' &&
        !isspace(static_cast<unsigned char>(text[2])) && table->attachedLetters != nullptr &&
        strchr(table->attachedLetters, text[1]) != nullptr) {
        // With 'I' among the attached letters, "-Iinc" is looked up as "-I".
        char letter[3] = {'-', text[1], '\0'};
        found = find_name(table, letter);
    }
    return found != nullptr ? first_of_name(table, found) : nullptr;
}

const OptEntry* optMatch(const OptTable* table, unsigned tool, const char* text)
{
    const OptEntry* first = optLookup(table, text);
    if (first == nullptr)
        return nullptr;
    // Entries of one name lie side by side, so the scan ends at the first different name or at the
    // table's end.
    for (const OptEntry* e = first; e < table_end(table) && strcmp(e->name, first->name) == 0; ++e) {
        if ((optEffectiveMask(e->toolMask) & tool) == 0)
            continue;
        if (matches_whole_text(e->syntax) && strcmp(e->name, text) != 0)
            continue;
        return e;
    }
    return nullptr;
}

int optValueCount(const OptTable* table, const OptEntry* entry, int argc, char** argv)
{
    if (entry == nullptr || argv == nullptr || argc < 1)
        return 0;
    const char* option = argv[0];
    const int left = argc - 1;
    const char* next = left > 0 ? argv[1] : nullptr;
    int wanted;
    switch (entry->syntax) {
    case 1:
    case 3:
    case 14:
    case 15: wanted = 1; break;
    case 2: wanted = 2; break;
    // The value is optional: "4" is taken, but "0" or "top.v" is left on the command line as an
    // argument of its own.
    case 4: wanted = is_positive_number(next) ? 1 : 0; break;
    case 5:
    case 6:
    case 7:
    case 8:
    case 9:
    case 10:
    case 19: wanted = 0; break;
    case 11:
    case 13: wanted = strchr(option, '=') == nullptr ? 1 : 0; break;
    // "-o" takes the next argument, whereas in "-ofile" the value is already attached.
    case 12: wanted = strlen(option) < 3 ? 1 : 0; break;
    case 16: {
        int n = 0;
        for (int i = 1; i < argc; ++i) {
            const char* a = argv[i];
            // The end mark belongs to the option and is counted: "-opts a b -end" takes three.
            // Another option that ends the run is not counted, because it has to be handled as an
            // option itself.
            if (strcmp(a, "-") == 0 || strncmp(a, "-end", 4) == 0) {
                ++n;
                break;
            }
            if (is_kind16_end(table, a))
                break;
            ++n;
        }
        return n;
    }
    case 18: {
        wanted = 0;
        // Takes the next argument only if it contains no characters other than b, t and w: "bt" is
        // a value, "bus" is not.
        if (next != nullptr) {
            wanted = 1;
            for (const char* p = next; *p; ++p) {
                if (*p != 'b' && *p != 't' && *p != 'w') {
                    wanted = 0;
                    break;
                }
            }
        }
        break;
    }
    default:
        // For the remaining kinds the next argument is judged by its look. A switch is no value,
        // and an entry with an action takes none. "10" and "1.5" count as values before the file
        // test, "top.v" is left as a source file, and "top" is taken.
        if (next == nullptr || next[0] == '-' || next[0] == '+' || has_action(entry))
            wanted = 0;
        else if (isdigit(static_cast<unsigned char>(next[0])))
            wanted = 1;
        else
            wanted = looks_like_file(next) ? 0 : 1;
        break;
    }
    // A command line that ends early gives fewer values than the kind asks for, so callers must
    // not assume that a two-value option really got two.
    return wanted < left ? wanted : left;
}

const char* optSyntaxHelp(int syntax)
{
    switch (syntax) {
    case 1: return " <string_arg>";
    case 2: return " <string_arg> <string_arg>";
    case 3: return " <number_arg>";
    case 4: return "[<number_arg>]";
    case 5: return "=<arg>";
    case 6: return "[=<number arg>]";
    case 7: return "[=<subopt>[=<subopt>]";
    case 8: return "[+<subopt>[+<subopt>]";
    case 9: return "[/<subopt>]";
    case 10: return "[+<subopt>[=<subopt>]";
    case 11: return " <UNKNOW SYNTAX>";
    case 12: return " <MISSING SYNTAX>";
    case 13: return "[=]<arg>";
    case 14: return "[@arg] <string_arg>";
    case 15: return "=<arg> <string_arg>";
    case 16: return " <opt1> <opt2> <opt3> ... -end";
    case 18: return " <MISSING SYNTAX>";
    case 19: return "";
    case 20:
    case 21: return " <MISSING SYNTAX>";
    default: return " <UNKNOW SYNTAX>";
    }
}

int optApply(const OptTable* table, const OptEntry* entry, int argc, char** argv, unsigned tool,
             OptArgHook hook, void* hookData)
{
    if (entry == nullptr || argv == nullptr || argc < 1)
        return -1;
    // Options from the command line start unnegated; only signs inside a sub-option list negate.
    return apply_entry(table, entry, argc, argv, tool, hook, hookData, false);
}

// Items are applied as soon as they are read, so the effects of earlier ones remain when a later
// one is refused. "a-b,c=3" applies a, then b negated, then c=3. In a letter table "rw-x" gives r,
// w and x negated.
int optParseSubOptions(const OptTable* table, const char* text, unsigned tool, const char* option)
{
    if (table == nullptr || text == nullptr)
        return 0;
    const bool letters = table->toolCode == OPT_TABLE_LETTERS;
    const char* p = text;
    while (*p) {
        if (*p == ',') {
            ++p;
            continue;
        }
        // Reset for each item, so a sign covers only the item right after it.
        bool negated = false;
        if (*p == '+' || *p == '-') {
            negated = *p == '-';
            ++p;
        }
        std::string item;
        if (letters) {
            if (*p == '\0')
                break;
            item.assign(1, *p++);
        } else {
            const char* start = p;
            // A sign ends an item just as a comma does, so neither names nor values in such a list
            // can contain '+' or '-'.
            while (*p && *p != '+' && *p != '-' && *p != ',')
                ++p;
            item.assign(start, static_cast<size_t>(p - start));
        }
        // A sign with no name after it leaves an empty item, which is refused here; stray commas
        // were skipped earlier.
        bool ok =
            !item.empty() && item.size() <= kMaxName && apply_item(table, item.c_str(), tool, negated) != -1;
        if (ok)
            continue;
        // The first attempt uses the driver's own bit. The second sets every bit of the 16-bit
        // tool mask, so that an item meant for another tool is not reported as unknown.
        if (tool == OPT_TOOL_DRIVER && apply_item(table, item.c_str(), 0xFFFFu, negated) != -1)
            continue;  // valid for one of the driver's tools
        if (tool == OPT_TOOL_DRIVER)
            msgReport13329(no_origin(), 0, item.c_str(), option ? option : text);
        // The kind is checked before the call because the target is a union and only OPT_ACT_TEXT
        // makes withText the right member. The list is refused whatever the function returns.
        const OptEntry* error = find_name(table, "ERROR");
        if (error != nullptr && error->actionKind == OPT_ACT_TEXT && has_action(error))
            error->target.withText(item.c_str());
        return 0;
    }
    return 1;
}

int optCheckValue(const char* option, const char* value)
{
    // Only the first character is examined, so a negative number such as "-5" is reported as a
    // switch, while an empty value passes.
    if (value != nullptr && value[0] != '-' && value[0] != '+')
        return 1;
    if (value != nullptr) {
        std::string detail = std::string(": (Argument '") + value + "' appears to be another switch)";
        msgReport12019(no_origin(), 0, option ? option : "", detail.c_str());
    } else {
        msgReport1902(no_origin(), 0, option ? option : "",
                      "requires an argument, or was given with a bad argument");
    }
    return 0;
}

bool optRefreshOption(const char* text)
{
    // The original list has one more name, an option of a product feature that is not
    // known here. Every name is tried: with names that are prefixes of others ("o",
    // "refresh", "stats") a search by halves can step past the one that matches.
    static constexpr const char* kNames[] = {"allow_unnamed",
                                             "assert_compiled_sdf",
                                             "crefresh",
                                             "force_refresh",
                                             "forcecode",
                                             "hedraaccess",
                                             "incdir",
                                             "jsubproc",
                                             "nodbsrefresh",
                                             "nolock",
                                             "nologo",
                                             "nosintow",
                                             "o",
                                             "quiet",
                                             "refresh",
                                             "refresh_dufile",
                                             "refresh_marked",
                                             "reportprogress",
                                             "stats",
                                             "statslog",
                                             "suppress",
                                             "work"};
    if (text == nullptr || text[0] == '\0')
        return false;
    for (const char* name : kNames) {
        // This is a prefix test, so "-work=lib" matches through "work" and "+incdir+src" through
        // "incdir". The first character is skipped without a look at what it is.
        if (strncmp(text + 1, name, strlen(name)) == 0)
            return true;
    }
    return false;
}

// Option tables of the command-line drivers: how an option is described, how it is
// found, how many values it takes, what it does, and the argument lists that a command
// line is sorted into.
//
// A driver that takes one command line for several tools describes every option in a
// table sorted by name in byte order; several entries may share a name (one per set of
// tools) and then lie next to each other. Tools are identified by one bit each; the bit
// gives the index of the tool's argument list. The tables themselves belong to the
// drivers: this module carries none.
#pragma once

#include <cstdarg>
#include <cstdint>

// --- tools -------------------------------------------------------------------------------

inline constexpr unsigned OPT_TOOL_VHDL = 1;      // the VHDL compiler
inline constexpr unsigned OPT_TOOL_VERILOG = 2;   // the Verilog/SystemVerilog compiler
inline constexpr unsigned OPT_TOOL_SINTOW = 4;    // the optimiser
inline constexpr unsigned OPT_TOOL_SYSTEMC = 16;  // the SystemC compiler
inline constexpr unsigned OPT_TOOL_DRIVER = 32;   // the driver itself
inline constexpr int OPT_TOOL_COUNT = 8;

/// The name help gives the tool of a bit ("VHDL", "Verilog/SystemVerilog", "Sintow",
/// "SystemC", the driver's name for 32, "<UNKNOWN>" otherwise).
const char* optToolHelpName(unsigned bit);
/// The list index of a tool bit (0-7), -1 for anything but a single bit below 256.
int optToolIndex(unsigned bit);
/// A mask with the optimiser's bit and neither compiler's counts as all three.
unsigned optEffectiveMask(unsigned mask);
/// The driver's name used for tool bit 32 in help and messages (default "brindle").
void optSetDriverName(const char* name);
const char* optDriverName();

/// One tool of a driver; an array of them ends with an entry whose name is NULL.
struct OptToolDesc {
    const char* name;        // "pembry", "harnic", "wickam", "pembryAms", "harnicAms" ...
    unsigned bit;            // the tool's bit
    const char* extensions;  // source-file extensions separated by blanks (".v .sv")
    int keepsValues;         // options travel with their values; for the Verilog tool: it
                             // takes no files with SystemC extensions
    const char* help;        // the tool's help text
};

// --- entries ----------------------------------------------------------------------------

struct OptEntry;
struct OptTable;

/// Action kinds: what optApply does with an entry.
enum OptActionKind : int {
    OPT_ACT_ENTRY = 0,    // target.withEntry(entry, option)
    OPT_ACT_TEXT = 1,     // target.withText(option)
    OPT_ACT_CALL = 2,     // target.call()
    OPT_ACT_USER = 3,     // target.withUser(entry->userData)
    OPT_ACT_SUBOPTS = 4,  // the text after '=' ("DEFAULT" when none) as a sub-option list
    OPT_ACT_INT = 5,      // *target.intVar = number after '=', else the on or off value
    OPT_ACT_BYTE = 6,     // *target.byteVar = low byte of the on or off value
};

/// The target of an entry's action, by action kind; for a group entry the table of its
/// members. An entry whose target is empty has no action. Action functions return -1
/// when the option is not theirs, 0 when it failed (reported), else 1.
union OptTarget {
    const void* none;
    int (*withEntry)(const OptEntry* entry, const char* option);
    int (*withText)(const char* option);
    int (*call)();
    int (*withUser)(void* userData);
    const OptTable* table;
    int32_t* intVar;
    uint8_t* byteVar;
};

// Entry flags.
inline constexpr uint16_t OPT_F_SET_ON = 0x01;   // set the on value (else the off value)
inline constexpr uint16_t OPT_F_NO_HOOK = 0x20;  // values are not passed to the hook
inline constexpr uint16_t OPT_F_OR_ON = 0x80;    // OR the on value into the target
inline constexpr uint16_t OPT_F_GROUP = 0x100;   // target.table holds the members

// Restriction bits.
inline constexpr uint16_t OPT_R_NOT_WINDOWS = 0x20;  // not supported on that platform
inline constexpr uint16_t OPT_R_NOT_IN_FLOW = 0x40;  // not supported in a named flow

/// One option (for one set of tools).
struct OptEntry {
    const char* name;  // with its leading '-' or '+'
    int syntax;        // syntax kind: the values taken and the help text
    int32_t onValue;   // stored by the setter actions
    int32_t offValue;
    uint16_t toolMask;          // the tools that accept it
    uint16_t flowToolMask;      // for a selected flow, the tools that accept it there
    uint16_t flowSelectorMask;  // the flows that selection applies to
    uint16_t restrictions;      // OPT_R_* and mode bits that refuse it
    uint16_t flags;             // OPT_F_*
    int actionKind;             // OptActionKind
    OptTarget target;           // by action kind; empty: no action
    void* userData;             // for OPT_ACT_USER
    const char* syntaxText;     // replaces the generated syntax in help
    const char* description;    // help text; without one the entry is not shown in help
    int8_t categories[4];       // category indexes, ended early by a negative one
};

/// A help category.
struct OptCategory {
    const char* name;
    unsigned tools;
    const char* description;
    int flag;
};

/// Tool code of tables whose items are single characters.
inline constexpr int OPT_TABLE_LETTERS = 20;

struct OptTable {
    int toolCode;                   // the tool bit, or OPT_TABLE_LETTERS
    int count;                      // entries
    const OptEntry* entries;        // sorted by name in byte order (strcmp)
    const char* attachedLetters;    // letters whose options take their value attached
    const OptCategory* categories;  // the category table
    int categoryCount;
};

// --- lookup and values ------------------------------------------------------------------

/// 1 when one of the elements of argv from element 0 on, up to argc or the first NULL
/// element, is exactly "-help" or "-h"; else 0.
int optHelpRequested(int argc, char** argv);

/// The name part of an option text: up to the first of "=@+,/" after its first character,
/// at most 1,023 characters; into buf (1,024 bytes). Returns buf.
char* optNameOf(const char* text, char* buf);

/// The first entry of the text's name, or NULL. When the name is not in the table, a
/// text "-<letter>..." whose letter is one of the attached-value letters (and whose
/// third character is not white space) finds the entry "-<letter>".
const OptEntry* optLookup(const OptTable* table, const char* text);

/// Among the entries of the text's name, the first whose (effective) tool mask holds
/// tool and whose name equals the whole text for syntax kinds 1 to 4, 16 and 19 (the
/// others match on the name alone); NULL when none.
const OptEntry* optMatch(const OptTable* table, unsigned tool, const char* text);

/// The number of values the option argv[0] takes from argv[1..argc-1], by the entry's
/// syntax kind (table may be NULL; kind 16 then knows only "-" and "-end..." as ends).
int optValueCount(const OptTable* table, const OptEntry* entry, int argc, char** argv);

/// The help text of a syntax kind (" <string_arg>", "[<number_arg>]" ...).
const char* optSyntaxHelp(int syntax);

/// Receives every argument an option consumes.
using OptArgHook = void (*)(const char* argument, void* data);

/// Runs the entry's action for argv[0] (its values follow) for tool: without an action
/// the values are only counted. The hook gets the option and, unless OPT_F_NO_HOOK, its
/// values. Returns the arguments used (the option and its values), 0 when the action
/// failed, -1 when the option is not the entry's (an action said so, or no member of a
/// group applied to tool).
int optApply(const OptTable* table, const OptEntry* entry, int argc, char** argv, unsigned tool,
             OptArgHook hook, void* hookData);

/// Parses a sub-option list (comma-separated items, each "+name", "-name" or "name",
/// optionally "=value") against table for tool; option is the whole option text, for
/// messages. 1 accepted, 0 refused (the table's "ERROR" entry was called, or for the
/// driver message 13329 was given).
int optParseSubOptions(const OptTable* table, const char* text, unsigned tool, const char* option);

/// 1 when option has a value that does not begin with '-' or '+'; otherwise message
/// 12019 (a value that looks like a switch) or 1902 (no value) and 0.
int optCheckValue(const char* option, const char* value);

/// True when the option text, without its first character, begins with one of the
/// names of options that force a library refresh ("refresh", "work", "incdir" ...).
bool optRefreshOption(const char* text);

// --- argument lists ---------------------------------------------------------------------

/// One argument and its position on the command line.
struct OptArg {
    char* text;
    int position;
};

/// A tool's arguments; kept in command-line order (sorted back when an argument arrives
/// out of order).
struct OptArgList {
    OptArg* items;
    int count;
    int capacity;
    bool unsorted;
};

void optArgListInit(OptArgList* list);
/// Appends a copy of text; grows by a quarter of the capacity plus one.
void optArgListAdd(OptArgList* list, const char* text, int position);
/// Restores command-line order (a stable sort, so same-position runs stay together).
void optArgListSort(OptArgList* list);
/// Index of the first argument equal to text, or -1.
int optArgListFind(const OptArgList* list, const char* text);
/// Removes the argument at index.
void optArgListRemoveAt(OptArgList* list, int index);
void optArgListFree(OptArgList* list);

/// A plain list of texts.
struct OptTextList {
    char** items;
    int count;
    int capacity;
};

void optTextListInit(OptTextList* list);
/// Appends a copy (a value of more than two characters in double quotes loses them).
void optTextListAdd(OptTextList* list, const char* text);
/// Adds unless an equal text is present; 1 added, 0 present.
int optTextListAddUnique(OptTextList* list, const char* text);
/// Adds option and value unless that pair is present as neighbours; 1 added, 0 present.
int optTextListAddPair(OptTextList* list, const char* option, const char* value);
/// Adds each blank-separated word of text.
void optTextListAddWords(OptTextList* list, const char* text);
/// Adds a formatted text.
void optTextListAddPrintf(OptTextList* list, const char* format, ...) __attribute__((format(printf, 2, 3)));
/// Index of the option, compared on the name up to the first of "=@+,/"; -1 if absent.
int optTextListFindOption(const OptTextList* list, const char* option);
/// Index of the first of several options (a NULL-terminated array); -1 if none.
int optTextListFindAny(const OptTextList* list, const char* const* options);
/// Removes every entry with the option's name; the number removed.
int optTextListRemoveOption(OptTextList* list, const char* option);
void optTextListRemoveAt(OptTextList* list, int index);
/// Removes every entry equal to text; the number removed.
int optTextListRemoveAll(OptTextList* list, const char* text);
/// Index of the first entry that begins with prefix, or -1.
int optTextListFindPrefix(const OptTextList* list, const char* prefix);
void optTextListFree(OptTextList* list);

// --- tool extension lists and collected list texts ----------------------------------------

/// Removes ext (compared without regard to case) from the descriptor's blank-separated
/// extension list; the list is copied on its first change, so static tables stay as
/// they are. 1 removed, 0 not there.
int optRemoveExtension(OptToolDesc* desc, const char* ext);
/// The same for every descriptor up to the one whose name is NULL; the number changed.
int optRemoveExtensionAll(OptToolDesc* tools, const char* ext);

/// Texts collected as the elements of one Tcl list string.
struct OptListText {
    char* text;     // the list so far (NULL until the first element); owned
    bool disabled;  // collection switched off: appends are ignored
};
/// Appends text as one list element (quoted as the list syntax needs); the string is
/// made on first use. Nothing while collection is off.
void optListTextAppend(OptListText* list, const char* text);
/// Releases the string; collection stays as it was.
void optListTextFree(OptListText* list);

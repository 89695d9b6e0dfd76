// The help command of the option framework.
//
// Layout: 80 columns; an option line is its syntax (the entry's syntax text, or its name
// and the syntax kind's help text) padded to 32 columns, then its description wrapped in
// the columns left; category lists pad names to 16 columns; the categories "Beta",
// "Deprecated", "Restricted", "Protected", "Private" and "Tool2Tool" are never listed,
// and "General" comes first.
#pragma once

#include <string>

#include "launch/opt_table.h"

/// What help is given about.
struct OptHelpSpec {
    const OptTable* table;     // the options
    const OptToolDesc* tools;  // the driver's tools (NULL-name ended), may be NULL
    const char* toolName;      // the name in the "Try the following" lines and lists
    const char* toolHelp;      // the tool's own help text, may be NULL
    unsigned tool;             // the tool bit (OPT_TOOL_DRIVER for the driver)
};

/// Builds the help that the arguments (the command line after the program name) ask
/// for into out: nothing or "-help" alone gives the tool's help, the "Try the following"
/// block and the categories; a last argument beginning with "all", "Category" or "help"
/// (any case) gives everything, the categories or the block; "-help <category>" that
/// category's options; "-help <option>" that option; "-help <command line>" the line
/// sorted out as optSortArguments does, then each tool's options and files (and the
/// SystemC compiler's unrecognised options). 1 done, 0 after message 13356 (unknown
/// category or option, or an option that stopped the sorting).
int optHelpText(std::string& out, const OptHelpSpec* spec, int argc, char** argv);

/// optHelpText, then the text to the transcript. Same result.
int optHelp(const OptHelpSpec* spec, int argc, char** argv);

/// One option's help line(s), appended to out.
void optHelpOptionLine(std::string& out, const OptEntry& entry);

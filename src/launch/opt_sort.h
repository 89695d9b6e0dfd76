// Sorting one command line out to the tools that accept its options and files, the
// per-tool option groups that follow, and the argument-file notes of its messages.
//
// On the driver's command line (tool OPT_TOOL_DRIVER) every option goes, with its
// values, to every tool whose entries accept it, and every file to every tool whose
// extension list holds its extension. On a single tool's command line the options must
// belong to that tool. An option and its values share one position in the lists, so
// that they stay together when a list is put back into command-line order.
#pragma once

#include <cstdint>

#include "launch/opt_table.h"

struct OptSortState {
    const OptTable* table;
    const OptToolDesc* tools;          // ended by an entry whose name is NULL
    unsigned tool;                     // OPT_TOOL_DRIVER, or the one tool of the line
    bool systemcMode;                  // "-sysc": options for SystemC and the driver only
    bool groupMode;                    // "-filemap" and friends: the compilers join in
    uint16_t mode;                     // the caller's mode bits, for entry restrictions
    const char* flowName;              // the selected flow (NULL: none)
    OptArgList lists[OPT_TOOL_COUNT];  // per tool index
    OptTextList unrecognizedSystemC;   // SystemC compiler options nobody knows
    int emptyArguments;                // empty arguments passed over
    int errors;                        // refused options and files
};

/// Sets up an empty state; table and tools are borrowed.
void optSortInit(OptSortState* state, const OptTable* table, const OptToolDesc* tools, unsigned tool);
/// Releases the lists.
void optSortFree(OptSortState* state);

/// Sorts argv[0..argc-1] (the arguments after the program name) into the lists, then
/// puts every list back into command-line order. 1 done (messages may have been given;
/// see errors), 0 stopped by an option no tool accepts (message 13356).
int optSortArguments(OptSortState* state, int argc, char** argv);

/// The per-tool groups after sorting: "-<tool>.ext" becomes "-ext", "-<tool>.options"
/// ... "-end" becomes "-options" and its options, "-sclink" ... "-end" moves its options
/// to the SystemC tool, "-end" and "-F=" arguments go, repeated option groups go. 1
/// done, 0 after message 13357 or 13359 (a group without its "-end").
int optSortGroups(OptSortState* state);

/// The list of a tool bit (NULL for a bit without a list).
OptArgList* optSortList(OptSortState* state, unsigned bit);

/// Argument files being read: "%s/%s" of directory and name stays on a stack while
/// the file is read.
void optArgFilePush(const char* directory, const char* name);
void optArgFilePop();
/// Before a message that names argument: when one of the files on the stack holds it
/// (the innermost first), the transcript gets "In file '<path>': " and "At line <n> \n"
/// for the first line that contains it. 1 when a note was written.
int optArgFileNote(const char* argument);
/// Empties the stack (tests).
void optArgFileReset();

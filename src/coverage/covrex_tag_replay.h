// Replay of recorded tag commands and the generic coverage links of a test-plan import.
//
// A command text holds one or more tag commands separated by semicolons (blanks and tabs
// split the words; double quotes group words and are dropped; a backslash inside quotes
// takes the next character literally). Each command is run through the tag command;
// those that match nothing are collected in the object's "#TP_MISSING_COVLINKS#", unless
// the caller's generic-link list names them, in which case placeholder bins are made
// under "#TestplanGenericCoverage#" and tagged instead.
//
// A generic-link list is a run of records "index:count:length:text;" (index: the command's
// number in the text from 0; count: the number of placeholder bins; length: the length of
// text). It comes from outside: a record that is malformed, whose length runs past the
// list or whose count is negative or above COVREX_GENERIC_MAX_ITEMS ends the reading of
// the list there.
#pragma once

#include <string>
#include <vector>

#include "coverage/covrex.h"

struct dstr;

/// Most placeholder bins one generic-link record may ask for.
inline constexpr int COVREX_GENERIC_MAX_ITEMS = 100000;

/// The argument vector of one replayed command (capacity 128 at first, doubled when full).
struct TagArgv {
    std::vector<std::string> words;
    std::vector<char*> argv;  ///< filled just before a command runs
    int count = 0;
    int capacity = 0;
    /// Appends a word.
    void push(const std::string& word);
    void clear();
};

/// One generic-link record.
struct GenericLink {
    int index;
    int count;
    std::string name;
};

/// The records of a generic-link list up to the first bad one.
std::vector<GenericLink> covrexi_parse_generic_links(const char* list);

/// Replays the commands of text against obj (a test-plan item or a design unit; may be
/// NULL): echoes and command output go to out when given; *commands and *missing (each
/// may be NULL) receive the counts. "#TP_MISSING_COVLINKS#" of obj is rebuilt.
void covrexi_replay_tag_commands(covrexT db, covrexObjT obj, const char* text, TagArgv* argv, dstr* out,
                                 int* commands, int* missing, const char* generic, int del, int noForce);
/// Replays every entry of the "TAGCMDS" of every design unit of a database read from a
/// file newer than the tag-replay version (not a trend database), as the library's own
/// client, with canonical names kept and no modification marking.
void covrexi_replay_all_tag_commands(covrexT db);
/// Makes (when missing) the placeholder bins name or name[0..count-1] under the generic
/// coverpoint and tags them with the first tag of plan: 0, or -1 when a scope could not
/// be made.
int covrexi_tag_generic_items(covrexT db, covrexObjT plan, const char* name, int count);

// The coverage tag command: selects a portion of a database (paths, a design unit, a
// test-plan section, test records, name patterns, coverage types, bin filters) and shows,
// adds or removes the tags of the selected objects. Tags written below a design unit are
// also recorded in that unit's "TAGCMDS" keyed list, so that they can be replayed after the
// database has been read again and rolled up.
//
// The command takes an argument vector like a command line and writes everything it has
// to say through the caller's output function; its result tells what happened.
#pragma once

#include <cstdint>
#include <string>

#include "coverage/covrex.h"

struct dstr;

/// Receives the texts the command prints: data is the object being shown (NULL for a
/// plain text), user the caller's value.
using covrexTagOutputFn = void (*)(covrexCBDataT* data, const char* text, void* user);

/// Results of the tag command.
enum {
    COVREX_TAG_NO_ARGS = 0,
    COVREX_TAG_ERROR = 1,
    COVREX_TAG_NO_MATCH = 2,
    COVREX_TAG_DONE = 3,
    COVREX_TAG_DONE_TEST_CREATED = 4,
};

/// What one command selects and does, as handed to callback_coverage_tag.
struct TagRequest {
    uint8_t trace;             ///< "-debug"
    uint8_t del;               ///< "-delete"
    const char** tagPatterns;  ///< "-tagmatch"
    int numTagPatterns;
    const char** tagNames;  ///< "-tagname"
    int numTagNames;
    covrexTagOutputFn output;  ///< NULL when tags are written or deleted
    void* outputData;
    uint8_t patternMode;  ///< one of the four match-pattern options given
    uint64_t scopeMask;
    uint64_t coverMask;  ///< from the coverage-type switches
    const char* cvgPattern;
    const char* cvgInstPattern;
    const char* cvpPattern;
    const char* crossPattern;
    const char* testName;  ///< "-testrecord"
    int hits;
    /// The rest of the command's selection (ranges, weight, the echo text).
    struct TagCmdState* cmd;
};

extern "C" {
/// Runs one tag command: 0 without arguments, 1 error (nothing changed), 2 "No matching
/// paths", 3 done, 4 done and a test record was created. A relative "-path" is taken below
/// contextPath (when given and no "-duname" is). noForce: a wildcard "-duname" rolls the
/// design units up without the tainted-only rule.
int covrexi_tag_command(covrexT db, covrexTagOutputFn output, void* user, int argc, char** argv,
                        const char* contextPath, int noForce);
/// The same with every text appended to out.
int covrexi_tag_command_text(covrexT db, dstr* out, int argc, char** argv, const char* contextPath,
                             int noForce);
}

/// The per-object callback of the command's walks (user data: the TagRequest): -1 to go
/// on, -3 to prune.
int callback_coverage_tag(TagRequest* request, covrexCBDataT* data);
/// The output function that appends to the dstr given as user: a NULL record appends the
/// text; a record appends the line that shows the object and its tags. Returns the buffer.
dstr* covrexi_tag_output(covrexCBDataT* data, const char* text, void* user);
/// Records text under key in the "TAGCMDS" keyed list of the nearest design unit at or
/// above obj (nothing when key or text is empty or there is no such unit): 0 or -1.
int covrexi_tag_record_command(covrexT db, covrexObjT obj, const char* key, const char* text);
/// What a command links to, for the missing-links list: the "-cvgmatch" value with the
/// "-cvginstmatch" and "-cvpmatch" values after colons, else the first "-path" with "/"
/// and the "-match" value, else the "-match" value; "" when none of them is given.
std::string covrexi_tag_link_description(int argc, char** argv);
/// The usage text of the command.
const char* covrexi_tag_usage();
/// Stand-in callbacks for hosts that plug their own filter and walk callback into the
/// command: the filter accepts every object (1), the walk callback goes on (-1).
int covrexi_tag_accept_any(covrexCBDataT* data, void* user);
int covrexi_tag_walk_on(covrexCBDataT* data, void* user);

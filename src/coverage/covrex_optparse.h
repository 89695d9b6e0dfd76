// The typed option parser of the coverage commands: an argument vector (optionally
// continued from argument files) is walked, options of a table are recognised by
// unambiguous prefixes, their values converted and range-checked by kind, and every option
// and every other word handed to the command's handlers. The coverage-type switches shared
// by the coverage commands are parsed here too.
//
// The parser never stops on a bad option: what went wrong is kept in the entry (a status
// level that only rises and the text of the messages the conversion produced), and the
// command's handlers decide how to show it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "base/dstr.h"

/// Value kinds of an entry.
inline constexpr int OPT_KIND_FLAG = -999;
inline constexpr int OPT_KIND_INT = 0;
inline constexpr int OPT_KIND_REAL = 1;
inline constexpr int OPT_KIND_TEXT = 3;

/// Status levels (bits 0..3 of the status word) and the "given" bit.
inline constexpr int OPT_LEVEL_FINE = 0;
inline constexpr int OPT_LEVEL_ERROR = 3;
inline constexpr int OPT_LEVEL_MISSING = 4;
inline constexpr int OPT_GIVEN = 0x10;

/// One option of a command's table. A table is set up once per command run with
/// covrexi_opt_entry_init; entries hold a growable text and must not be moved afterwards.
struct OptEntry {
    const char* name;        ///< with its leading '-'
    int id;                  ///< the handler switches on it
    int minAbbrev;           ///< shortest accepted abbreviation
    int once;                ///< 1: may be given only once
    int status;              ///< level in bits 0..3, OPT_GIVEN
    dstr errorText;          ///< messages of the last conversion
    int kind;                ///< OPT_KIND_*
    float minimum, maximum;  ///< bounds of integer and real values
    const char* argDesc;     ///< used in the missing-argument message
    int valueKind;           ///< kind of the stored value (-1: none)
    union {
        int64_t i;
        double r;
        const char* s;
        unsigned char raw[16];
    } value;
};

/// Sets the fixed fields and makes the error text empty.
void covrexi_opt_entry_init(OptEntry* e, const char* name, int id, int minAbbrev, int once, int kind,
                            float minimum, float maximum, const char* argDesc);
/// Releases the entries' texts.
void covrexi_opt_table_free(OptEntry* table, int count);

/// The parser state of one command run.
struct OptState {
    int argc = 0;
    char** argv = nullptr;
    int next = 0;  ///< index of the next argument of the vector
    struct OpenFile {
        FILE* file;
        std::string path;
        std::vector<std::string> pending;  ///< tokens of the current line not yet taken
        size_t taken;
    };
    std::vector<OpenFile> files;        ///< the stack of open argument files
    std::deque<std::string> fileWords;  ///< words taken from files (stable for the run)
    dstr line;                          ///< line buffer of the files
    dstr* echo = nullptr;               ///< " %s" per vector argument when set (quoted
                                        ///< when it holds a blank, tab, ';', '"' or '\\')
    void* user = nullptr;               ///< the command's own data for its handlers
    OptState();
    ~OptState();
    OptState(const OptState&) = delete;
    OptState& operator=(const OptState&) = delete;
};

using OptOptionHandler = int (*)(OptEntry* entry, OptState* state);
using OptWordHandler = int (*)(const char* arg, OptState* state);
/// Runs before each argument's handler; may open a message capture (covrexi_capture_begin),
/// which the parser closes after the handler.
using OptBeforeHandler = void (*)(OptState* state);

/// Parses argv: the highest value the handlers returned (0 when none ran). Words go to
/// the word handler only while that value is at most 3. An argument file that cannot be
/// opened is reported (19017) and parsing goes on with the vector.
int covrexi_opt_parse(OptState* state, int argc, char** argv, const char* argfile, dstr* echo,
                      OptEntry* table, int count, OptOptionHandler onOption, OptWordHandler onWord,
                      OptBeforeHandler before);
/// The first entry of which arg is an accepted abbreviation, with its value taken and
/// converted (status and error text set); NULL when none matches.
OptEntry* covrexi_opt_lookup(const char* arg, OptState* state, OptEntry* table, int count);
/// The next argument (argument files first), or NULL at the end.
const char* covrexi_opt_next_arg(OptState* state);
/// Opens an argument file on top of the stack: 0, or -1 after message 19017.
int covrexi_opt_push_file(OptState* state, const char* path);
/// 1 when arg is a coverage-type switch (its bits ORed into the low word of *mask, the
/// messages of "-code" letters appended to messages), else 0.
int covrexi_opt_cover_switch(const char* arg, OptState* state, int64_t* mask, dstr* messages);
/// The cover-type bits of the "-code" letters; each unknown letter reports 4016 (into
/// messages when given) and is skipped.
int64_t covrexi_opt_code_letters(dstr* messages, const char* letters);
/// 0 with *value when text is digits only within [minimum, maximum], else 1.
int covrexi_opt_int(const char* text, int64_t* value, float minimum, float maximum);
/// 0 with *value when text is digits and points only, a number within the bounds, else 1.
int covrexi_opt_real(const char* text, double* value, float minimum, float maximum);
/// Raises the level in the low four bits of *status to level; the old level.
int covrexi_opt_raise_level(int* status, int level);
/// The level of an entry.
inline int covrexi_opt_level(const OptEntry* e) { return e->status & 0xf; }
/// 1 when the entry was given.
inline int covrexi_opt_given(const OptEntry* e) { return (e->status & OPT_GIVEN) ? 1 : 0; }
/// The texts of a '+'-separated argument (empty parts dropped).
std::vector<std::string> covrexi_opt_split_plus(const char* arg);
/// The text value of entry i of a table of count entries: NULL when i is out of range,
/// the option was not given or holds no text.
inline const char* covrexi_opt_text_value(const OptEntry* table, int count, int i)
{
    if (!table || i < 0 || i >= count || !covrexi_opt_given(&table[i]) || table[i].valueKind != OPT_KIND_TEXT)
        return nullptr;
    return table[i].value.s;
}
/// 1 when entry i is a flag that was given.
inline int covrexi_opt_flag_given(const OptEntry* table, int count, int i)
{
    return table && i >= 0 && i < count && table[i].kind < 0 && covrexi_opt_given(&table[i]);
}

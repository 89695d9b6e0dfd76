// Argument files: "-f FILE", "-file FILE" and "-optionset NAME" on a command line are
// replaced by the words of the file or the option set, before a program parses its
// options.
//
// An argument file holds words separated by white space, with single and double quotes,
// backslash escapes and continuation, '#', "//" and "/* */" comments, and $NAME
// references expanded through the location map. Inserted words are examined again, so
// files may name further files; a file that includes itself through its own words is
// refused (result 175), and nesting stops at 64 files. "-F=NAME+DIR" words give a
// directory context against which nested names are resolved. All state is
// process-wide, one thread.
#pragma once

struct dstr;

/// Result codes of expand_file_switch.
enum ArgfileResult { ARGFILE_OK = 0, ARGFILE_FAILED = 2, ARGFILE_REPEATED = 175 };

/// Expands the argument vector in place: 0 done, 2 failed (reported, usage hint
/// printed), 175 a file repeated itself. New arrays come from nopool_malloc; the
/// caller's own array is never freed. Words live for the rest of the run.
int expand_file_switch(int* argc, char*** argv);
/// Reads an argument file into a new word block: the word count, 0 when it cannot be
/// opened (message 7 unless quiet).
int argfile_read_words(const char* name, char** block_out);
/// Appends the file's words to the vector (new array): 0, or 2 when an error was counted.
int argfile_append_file_words(int* argc, char*** argv, const char* name);
/// Appends a copy of text to the vector (new array): 0.
int argfile_append_arg(int* argc, char*** argv, const char* text);
/// When non-zero, messages 4004, 7, 4019, 173 and 174 are not reported.
void argfile_set_quiet(int quiet);
/// Prints "Use the -help option for complete <program> usage."
void argfile_usage_hint(const char* program);
/// 1 when one of the first argc words (stopping at NULL) is "-help" or "-h".
int argfile_has_help(int argc, char** argv);
/// 1 when text holds a '*' or '?' not escaped by a backslash.
int argfile_has_wildcard(const char* text);
/// Splits "-X=VALUE[+REST]": 0 when the third character is not '='; else 1 with
/// *value (shared buffer until the next split, NULL when empty), *rest (NULL when
/// empty) and *plus (1 when a '+' follows the value).
int split_switch_value(const char* word, const char** value, const char** rest, int* plus);
/// A "-F=" word: pushes or pops the directory context and records the file chain; 0
/// when a repeated file stops the expansion, else 1.
int argfile_dir_word(const char* word);
/// The name, or a new text naming it in the innermost context directory when it does
/// not open as given.
const char* argfile_resolve_name(const char* name);
/// A relative text becomes the innermost context directory, '/', the text.
void argfile_resolve_dstr(dstr* text);
/// The innermost context directory (the current directory without one) in buffer.
char* argfile_current_dir(char* buffer, int size);
/// Records a file in the chain (NULL pops the newest): 1 when it was there already.
int argfile_chain_record(const char* name, char kind);
void argfile_chain_pop();
/// The chain from the oldest to the newest file, arrows at the repeated file.
void argfile_chain_describe(dstr* out);
void argfile_chain_free();
/// out becomes text with a backslash before every newline not already escaped.
void argfile_echo_escape(dstr* out, const char* text);
/// Echo of a command line or of a "-F=" word; nothing while no echo stream is set
/// (no program sets one).
void argfile_echo_command_line(int argc, char** argv);
void argfile_echo_dir_word(const char* word);
/// dst becomes a copy of src expanded through the location map.
void argfile_expand_copy(dstr* dst, dstr* src);
/// The name given to the last "-outf", or NULL.
const char* argfile_echo_file_name();
/// The status word: 1 during an expansion, 175 after a repeated file, else 0.
int argfile_status();
/// Back to the start state (quiet off, stacks, chain and status cleared), for tests; the
/// arrays and words expand_file_switch handed out are freed.
void argfile_reset_for_tests();

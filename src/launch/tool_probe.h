// Questioning other programs for the simulator: the C++ compiler's version, the
// installation root, the suite's own tools, the formal-verification product's command
// and filter, and the memory checker valgrind with the options the kernel runs under.
//
// Every program is run through the sub-process layer as an argument vector (program,
// then each argument), so paths and names holding blanks or quotes stay one argument;
// output is read from a temporary file that is deleted before the call returns, and
// only bounded parts of it (the first word or the first line).
#pragma once

struct dstr;
struct strlist;

/// Compiler kinds of sysCompilerVersion.
inline constexpr int SYS_COMPILER_GNU = 0;
inline constexpr int SYS_COMPILER_MS = 4;

/// Suite tool codes of sysRunSuiteTool, in table order.
inline constexpr int SYS_TOOL_HARNIC = 0;
inline constexpr int SYS_TOOL_PEMBRY = 1;
inline constexpr int SYS_TOOL_DROSSEL = 2;
inline constexpr int SYS_TOOL_MARLET = 3;
inline constexpr int SYS_TOOL_PELLOW = 4;
inline constexpr int SYS_TOOL_KELBIN = 5;

/// Asks the compiler for its version ("-dumpversion" for kind 0, "-V" otherwise). 0 with
/// version set to the first output word (kind 0) or "%d.%d.%d" of the banner (kind 4)
/// and major/minor from its first two '.'-fields; -1 when there is none. platform is
/// set to "<platform dir>_gcc-" (kind 0) or "<platform dir>_cl-" followed by the
/// version or "unknown". An output file that cannot be opened leaves message 7 in error.
/// major, minor, error and version may be NULL.
int sysCompilerVersion(const char* compiler, int kind, int* major, int* minor, dstr* error, dstr* version,
                       dstr* platform);

/// The installation root: the install directory with a final "Glimmora/bin" (and the
/// separator before it) cut, then its directory part. 0, or -1 with message 90's text in
/// error (may be NULL) when there is no directory part.
int sysInstallRoot(dstr* out, dstr* error);

/// Runs "<root>/<platform dir>/<tool>" with the words of args (sysCommandWords rules).
/// 0, or -1 when the root is unknown (message 48 when verbose) or the tool fails (message
/// 66 when verbose). With verbose the tool's output goes to the transcript.
int sysRunSuiteTool(int toolCode, const char* args, int verbose);

/// Runs program with the one argument and leaves the first output line in line. -1 at
/// once for a NULL or empty argument or one beginning with '<' or '@'; -1 after
/// "Error Message: %s" on standard error when the run fails; -1 for empty output.
int sysRunReadLine(const char* program, const char* argument, dstr* line, dstr* error);

/// Looks for "<entry><name>" along PATH (split at ':'), then in /usr/bin, /bin and
/// /usr/local/bin; name begins with '/'. 1 with the readable candidate in out, 0 (out
/// holds the last candidate).
int sysFindInPath(dstr* out, const char* name);

/// Appends argv[1..argc-1] to out, ' "%s" ' for an argument holding a blank, ' %s '
/// otherwise. After an argument "-lib", *libName (when libName is given) is freed and
/// replaced by a copy of the next argument.
void sysAppendArgs(int argc, char** argv, dstr* out, char** libName);

/// Runs *command (split by the sysCommandWords rules) with a temporary log; the log goes
/// to the transcript. 0, or -1 after message 64.
int keltRunCommand(char** command);
/// FILTER_KELT, else "<HOME_KELT>/bin/kelt_calvex_filter".
void keltFilterPath(dstr* out);
/// 1 when an argument after argv[0] is exactly "-kelt".
int keltOptionGiven(int argc, char** argv);
/// 0 when "<HOME_KELT>/bin/kelt" is readable, else -1.
int keltCheckInstall();

/// Runs "<path> --version" and scans "valgrind-%d.%d.%d" in its first line (printed to
/// the transcript). 1 when all three numbers were read, else 0 (all three set to 0).
int valgrindVersion(const char* path, int* major, int* minor, int* patch);
/// The suppression options for the kernel under the valgrind at path into *list (a new
/// chain the caller frees with strlist_free); the number of options.
int valgrindSuppressionArgs(const char* path, int trackOrigins, const char* installDir, strlist** list);
/// Splits text at blanks and tabs into *list; the number of words. *memcheck is 1 unless
/// a word begins with "--tool=" and is not "--tool=memcheck".
int valgrindToolArgs(const char* text, int* memcheck, strlist** list);

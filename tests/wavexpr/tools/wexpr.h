// wexpr: the test driver of the waveform expressions (not installed). It opens one or two
// log files as datasets "ds1" and "ds2" and runs commands read from standard input, one a
// line. Commands live in tables (WexprCommand); each area adds its own table to the list
// in wexpr.cpp and its functions in a wexpr_*.cpp file of this folder.
#pragma once

#include <string>
#include <vector>

struct ZvxFile;
struct ZvxObj;

/// What the commands share: the open datasets and the current context.
struct WexprSession {
    ZvxFile* ds1 = nullptr;
    ZvxFile* ds2 = nullptr;
    ZvxObj* context = nullptr;  // ds1's root at the start
};

/// One command: its name and its procedure, which gets the text after the name (leading
/// blanks removed) and prints its answer on standard output.
struct WexprCommand {
    const char* name;
    void (*run)(WexprSession& session, const std::string& args);
};

/// The words of a text split at blanks.
std::vector<std::string> wexprWords(const std::string& text);
/// The text after the first n words (leading blanks removed).
std::string wexprAfterWords(const std::string& text, size_t n);
/// A symbol's path as ObjGetPath gives it without the dataset prefix ("NULL" for none).
std::string wexprPath(ZvxObj* sym);

/// The path-side commands (wexpr_path.cpp): cd, find, lookup, tok, btok, iter.
extern const WexprCommand kWexprPathCommands[];
/// The expression front-end commands (wexpr_expr.cpp): lex, parse.
extern const WexprCommand kWexprExprCommands[];
/// The compile and evaluation commands (wexpr_eval.cpp): compile, eval, wave.
extern const WexprCommand kWexprEvalCommands[];
/// The path-expression commands (wexpr_pe.cpp): trace, pe.
extern const WexprCommand kWexprPeCommands[];
/// Prints every expression report as "! NUM TEXT" (wexpr_expr.cpp).
void wexprExprInstall();

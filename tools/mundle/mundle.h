// The message explanation program: explains message numbers of the built-in and external
// catalogs, lists the messages of a kind or of a severity option, and checks the catalog.
#pragma once

#include <string>

/// Runs the program on its argument vector; the exit code.
int mundleMain(int argc, char** argv);

/// The kind name shown for a number when no tool is named ("" from 20000 on).
const char* mundleKindOfNumber(int number);
/// 1 when the number belongs to the kind (an empty kind and an outside tool take every
/// number), else 0. A number of 0 or less is reported as an internal error first.
int mundleNumberInKind(int number, const char* kind);
/// 1 for the numbers whose format text may end without a newline or "%s".
int mundleFormatEndExempt(int number);
/// The format text with its conversions replaced by "<string>" and "<decimal>".
std::string mundleFormatPlaceholders(const char* format);

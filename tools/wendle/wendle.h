// The test-vector conversion program: reads a signal-definition file (which signal sits
// at which column position, and its direction) and a vector file (a time and one column
// character per position on each line), and writes a force line for every change of an
// input's value and run lines that advance the simulation.
#pragma once

#include <cstdio>

/// Highest column position a definition may name.
inline constexpr int WENDLE_MAX_POSITION = 16384;
/// Longest definition line read; a longer one is reported and skipped.
inline constexpr int WENDLE_MAX_DEF_LINE = 1023;
/// Most digits a time field may have.
inline constexpr int WENDLE_MAX_TIME_DIGITS = 19;

/// Clears the position table and the counters (the program runs once; tests reuse it).
void wendleReset();

/// Reads the definitions from `defs`; the number of input (or bidirectional) signals.
/// Errors of single lines are reported and the line's signal skipped. After reading,
/// only input slots stay in the table.
int wendleReadDefinitions(FILE* defs);

/// Converts the vectors of `vectors` into force and run lines on `out`; 0, or 8 when a
/// time field could not be read (the lines before it are converted).
int wendleConvert(FILE* vectors, FILE* out);

/// Runs the program on its argument vector; the exit code (0, 4 usage, unopenable file
/// or no inputs, 8 a time error).
int wendleMain(int argc, char** argv);

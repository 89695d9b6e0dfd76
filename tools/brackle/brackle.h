// The component declaration generator: the VHDL component of a compiled Verilog or
// SystemC design unit, made from the entity text that the Verilog compiler writes into a
// cache file of the work library (or that the SystemC compiler left in the library).
#pragma once

#include <string>

struct LibUnit;

/// Port types of the conversion.
enum BracklePortType { BRACKLE_VL_LOGIC = 0, BRACKLE_BIT = 1, BRACKLE_STD_LOGIC = 2, BRACKLE_BOOLEAN = 3 };

/// Exit codes of the program.
enum BrackleExit {
    BRACKLE_OK = 0,
    BRACKLE_USAGE = 1,
    BRACKLE_NO_LIBRARY = 5,
    BRACKLE_BAD_UNIT = 6,
    BRACKLE_NO_ENTITY = 7,
};

/// Longest line of an entity file, line end included.
inline constexpr int BRACKLE_LINE_MAX = 8192;

/// The converter's state while it reads an entity text line by line.
struct BrackleConverter {
    int portType = BRACKLE_STD_LOGIC;
    bool realPorts = false;
    bool headFound = false;  ///< the "entity"/"configuration" line has been seen
    bool inPorts = false;    ///< a line holding "port(" has been seen
    std::string out;         ///< the declaration so far
};

/// Converts one line (without its line end) into conv.out.
void brackleConvertLine(BrackleConverter* conv, std::string line);

/// The cache file name below tempDir: "svvh_" and the letters and digits of the digest
/// text of "<tempDir>/svvh_<library>_<unit>.vhd".
std::string brackleCacheName(const std::string& tempDir, const char* library, const char* unit);

/// The entity file of a Verilog unit, made by the compiler unless a cache file with the
/// unit's signature is there; "" when there is none (reported).
std::string brackleEntityFile(LibUnit* unit, const char* library, const char* work, const char* workPath);

/// The program: options, lookups, conversion to standard output; the exit code.
int brackleMain(int argc, char** argv);

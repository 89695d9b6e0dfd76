// A fixed rich database and a canonical text dump of a database, shared by the covtool
// driver ("sample", "dump") and the token-form round-trip tests.
#pragma once

#include <cstdint>
#include <string>

#include "coverage/covrex.h"

/// Fills an empty in-memory database with the sample tree: design units, an instance
/// tree with statement, branch, expression and toggle coverage (a 0..15 vector group
/// whose only hit toggle is 5), a covergroup with a coverpoint and a cross, an FSM, an
/// assertion, attributes, tags, a comment table with a freed slot and a file table.
/// 0, or -1 with the failing step in *why.
int covrexBuildSample(covrexT db, std::string* why);

/// The canonical dump: "S path type flags weight lang" per scope, "I path index type
/// count flags goal name" per item, "T name status" per test, "A owner key kind value"
/// per stored attribute (owner "-" for the database, "path#index" for an item), in tree
/// order (design units first).
std::string covrexDumpDatabase(covrexT db);

/// The bytes of segment 2 (the scope tree) of a token-form file, as stored after
/// inflation; "" when the file cannot be read.
std::string covrexSegmentTwo(const std::string& path);

/// A toggle of kind 4 to 7 for tests: its first bin counted firstCount, the others
/// otherCount; optionally an integer attribute on the toggle, and one bin marked with
/// flag bits and a one-byte test-hit vector of vectorBits bits.
struct CovrexTestToggle {
    const char* name;
    int kind;
    int64_t firstCount = 0;
    int64_t otherCount = 0;
    const char* attribute = nullptr;  ///< key of an integer attribute, or NULL
    int markedBin = -1;               ///< -1: no bin marked
    uint32_t markFlags = 0;
    uint8_t vector = 0;  ///< the vector's byte (0: none)
    int vectorBits = 8;
};

/// Adds the toggle under parent: the toggle, or NULL when a step failed.
covrexScopeT covrexAddTestToggle(covrexT db, covrexScopeT parent, const CovrexTestToggle& toggle);

// A fixed rich database and a canonical text dump of a database, shared by the covtool
// driver ("sample", "dump") and the token-form round-trip tests.
#pragma once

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

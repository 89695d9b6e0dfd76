// The history section of a token-form file: the record layouts the history part reads and
// writes (record heads, test data, the end record), the test summary record and the
// value-matrix block they share with segment 3.
//
// Every history node is a common part (attributes, tags, object word, kind, four names)
// and, for a test record, the test part (times, status, compulsory flag, time unit,
// number, six texts, a flags byte announcing the summary record and the value matrix).
// The end of the section is a common part whose object word is -30.
#pragma once

#include <cstdint>

#include "coverage/covrex.h"

struct covrexValueMatrix;
struct covrexHistoryRecord;
struct covrexTestRecord;

/// Number of coverage types a summary record holds.
inline constexpr int COVREX_SUMMARY_TYPES = 44;

/// One coverage type of a summary record.
struct covrexSummaryEntry {
    double first;     ///< the first real (covered fraction as kept)
    double second;    ///< the second real
    int32_t covered;  ///< the first count
    int32_t total;    ///< the second count
};

/// A test's copy of the coverage summary (covrex_SetTestSummary: 1080 bytes).
struct covrexTestSummary {
    int32_t words[5];  ///< the five header words; words[4] holds the summary options
    int32_t reserved;
    covrexSummaryEntry types[COVREX_SUMMARY_TYPES];
};
static_assert(sizeof(covrexTestSummary) == 1080, "the test summary is copied whole");

/// Writes a value matrix (rows, columns, cell size, the cells row by row); a NULL matrix
/// is written as the default 6 x 4 matrix.
void covrexi_put_value_matrix(covrexT db, const covrexValueMatrix* m);
/// Reads one into *out (made with the dimensions read): 0, or -1 for a damaged block
/// (negative or oversized dimensions, short data).
int covrexi_get_value_matrix(covrexT db, covrexValueMatrix** out);

/// The token forms of the history records (the stream is the handle's open file).
int covrexi_token_write_history_record(covrexT db, covrexObjT node);
int covrexi_token_write_history_end(covrexT db);
int covrexi_token_read_history_record(covrexT db, covrexHistoryRecord* rec);
int covrexi_token_read_test_record(covrexT db, covrexHistoryRecord* rec, covrexTestRecord* scratch);

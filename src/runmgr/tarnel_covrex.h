// Test results of a coverage database file as the scoreboard imports them: the file is
// streamed, and the database start of a merged database and its test records give the
// values of the action row's columns.
#pragma once

#include <optional>
#include <string>
#include <vector>

/// The column values one record of the file gives (absent: the record has none).
struct TarnelCovrexValues {
    std::optional<std::string> coverage;  ///< total coverage, two decimals
    std::optional<std::string> tplancov;  ///< test-plan coverage, two decimals
    std::optional<std::string> runid, reason, tstime, cputime, seed, simtime, testname, teststatus, timeunit,
        username;
};

/// Streams a coverage database file: 0 with the values of the records that count, in
/// file order, or -1 when the file cannot be opened for a streaming read (after
/// "ERROR: Opening '%s' for streaming read\n" on standard output).
///
/// A merged database (attribute "MERGELEVEL") gives its own figures and attributes; unless
/// its history root carries "SWEEP" that is all. Otherwise the first test record gives
/// its figures and attributes; in sweep mode every test record does whose "TESTSTATUS"
/// is higher than that of every test taken before it.
int tarnel_covrex_read(const char* path, std::vector<TarnelCovrexValues>& out);

/// A number cut (not rounded) to two decimals: 0.29 gives "0.29", 1.999 gives "1.99".
std::string tarnel_two_decimals(double value);
/// The "teststatus" word of a test status number: 0 "ok", 1 "warning", 2 "error",
/// 3 "fatal", 4 "missing", 5 "merge", anything else "covrex".
const char* tarnel_test_status_word(long long status);

// The header lines of a coverage database file (two empty lines, the magic line of the
// file kind, the version) with the segment declarations that follow them, the version
// rules a reader applies, the printf-style line write into the current segment, and the
// messages that stream failures map to.
//
// Messages are given only while an error handler is active for the database (the core's
// rule, COVREX_REPORT); the calls return their failure either way.
#pragma once

#include <cstdint>

#include "coverage/covrex.h"

/// Magic lines of the file kinds 0 (complete database), 1 (table of contents), 2 (data).
inline constexpr const char* COVREX_MAGIC_DB = "ORVANE_COVREX_FILE";
inline constexpr const char* COVREX_MAGIC_TOC = "ORVANE_COVERAGE_TOC";
inline constexpr const char* COVREX_MAGIC_DATA = "ORVANE_COVERAGE_DAT";
/// The version every file is written with, and the release label of messages.
inline constexpr int32_t COVREX_FILE_VERSION = 20200052;
inline constexpr const char* COVREX_RELEASE_LABEL = "2020.1";
/// Versions up to this one use the old two-segment layout.
inline constexpr int32_t COVREX_FILE_LAST_OLD_LAYOUT = 6050025;
/// Versions up to this one have segments 1 to 4 (no string table segment 5).
inline constexpr int32_t COVREX_FILE_LAST_FOUR_SEGMENTS = 10040046;

/// Formats a line into the current segment of db->file and writes it with one line feed;
/// the length of the formatted text. A failed write reports 6827 with the stream's path
/// (the return value does not show the failure).
int covrexi_write_line(covrexT db, const char* format, ...) __attribute__((format(printf, 2, 3)));

/// Writes the header lines of db->outputForm's kind and the version, then declares the
/// segments: 1 plain (begun, so that its data are the other declarations), 2, 3, 4
/// (compressed only in a data file) and 5 compressed; leaves segment 2 current.
/// 0, or -1 at the first failed write or segment call.
int covrexi_write_header(covrexT db);

/// Reads the header lines and the segment declarations from db->file (a reading stream
/// positioned at the start): the kind from the magic line (1 and 2 set db->outputForm),
/// the version into *version, then the old two-segment layout (versions up to 6050025)
/// or segments 1-4 / 1-5. Refuses a version above 2020.0052 (major part above 2020, or
/// 2020 with minor part above 52: "more recent"), else one whose minor part (version %
/// 10000) is below minVersion's ("very old"), with 6823; an unknown magic line, a file
/// ending inside its first three lines and damaged segment declarations with 6808; a
/// version line that does not convert with 6827 (messages only when report is set).
/// Marks db->hasPerTestData when segment 4 holds data outside a data file. 0 or -1.
int covrexi_read_header(covrexT db, const char* path, int32_t minVersion, int32_t* version, int report);

/// Reports a failed covrexi_file_open: code 1 message 7 ("COVREX", path, "read" or
/// "write"), 3 message 6808, 7 message 6855, any other 6827.
void covrexi_report_open_failure(const char* path, int code, int forWriting);
/// Reports a failed covrexi_file_close: code 1 message 6824 with the text of errno, any
/// other 6827.
void covrexi_report_close_failure(const char* path, int code, int savedErrno);
/// Opens path as db->file with the handle's compression level; on failure reports as
/// covrexi_report_open_failure and returns -1.
int covrexi_open_db_file(covrexT db, const char* path, int forWriting);
/// Closes db->file (when open) and reports a failure; 0 or -1.
int covrexi_close_db_file(covrexT db);

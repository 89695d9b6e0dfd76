// The scoreboard of a run-manager database: its record, the status words and time texts
// that its SQL functions compute, and the `score` handle subcommand.
//
// The status and time helpers are the ones the scoreboard's SQL functions call. The SQL
// tables live in an in-memory SQLite database (tarnel_scoreboard.cpp); loadcovrex reads
// coverage database files through the coverage library's streaming reader
// (tarnel_covrex.cpp).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include <tcl.h>

struct TarnelDb;
struct sqlite3;
struct sqlite3_stmt;

// Scoreboard flags.
enum : int { TS_DELETE = 1, TS_DEPEND = 2, TS_TRACE = 4 };

struct TarnelScore {
    std::optional<std::string> callback;  // the status callback command
    int flags = 0;
    int64_t counter = 0;               // the last junban given out
    std::optional<std::string> begin;  // time of the last begin event
    std::optional<std::string> end;    // time of the last end event
    bool opened = false;               // the SQL database exists
    sqlite3* conn = nullptr;           // the connection while opened
    // Prepared statements by SQL text. A statement in use is taken out of the cache, so a
    // callback that runs another scoreboard command mid-statement prepares its own.
    std::multimap<std::string, sqlite3_stmt*> cache;
    int busy = 0;            // SQL work in progress (callbacks may run)
    TarnelDb* db = nullptr;  // the owner, for the SQL functions
    ~TarnelScore();
};

/// "noexec" -> "", "eligible" -> "Pending", "launched" -> "Queued", "resumed" -> "Running",
/// anything else with each blank-separated word capitalised.
std::string tarnel_cook_run_stat(const std::string& runstatus);
/// "retry" -> "Resource", "script" -> "Exit Code", "covrex" -> "COVREX Error",
/// "merge" -> "Merge Error", anything else capitalised.
std::string tarnel_cook_ext_stat(const std::string& extstatus);
/// cookRunStat, then " (" cookExtStat ")" when extstatus is present and not empty.
std::string tarnel_cook_mix_stat(const std::string& runstatus, const char* extstatus);
/// runstatus, then "/" extstatus when extstatus is present.
std::string tarnel_cook_raw_stat(const std::string& runstatus, const char* extstatus);
/// Local time in seconds of "YYYY-MM-DD hh:mm:ss" or "YYYYMMDDThhmmss" (six fields,
/// nothing after them); 0 otherwise.
int64_t tarnel_time_as_int(const char* timestamp);
/// The timestamp through strftime(format) (at most 199 characters); "" when it does not
/// parse.
std::string tarnel_time_as_text(const char* timestamp, const char* format);
/// The teststatus collation: higher ranks first (words of no rank first of all, in
/// descending byte order). Negative, 0 or positive like memcmp.
int tarnel_teststatus_compare(const char* a, int alen, const char* b, int blen);

/// The `score` handle subcommand.
int tarnel_score_cmd(TarnelDb* db, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
/// True while the scoreboard runs SQL (and so may run callbacks holding tree instances).
bool tarnel_score_busy(TarnelDb* db);
/// The subcommands backed by the SQL tables: actions, clear, event, loadev, loadcovrex,
/// query (sub is the subcommand word).
int tarnel_score_sql(TarnelDb* db, TarnelScore* s, const char* sub, Tcl_Interp* interp, int objc,
                     Tcl_Obj* const objv[]);
/// Finalises the statements and closes the connection; TCL_ERROR with the SQL error text
/// in interp (when not NULL) when SQLite refuses.
int tarnel_score_close(TarnelScore* s, Tcl_Interp* interp);
/// Releases the scoreboard of a record that is going.
void tarnel_score_release(TarnelDb* db);

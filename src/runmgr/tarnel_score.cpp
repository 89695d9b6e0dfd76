// The scoreboard's status words, time texts, collation and the `score` subcommand.
#include "runmgr/tarnel_score.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string_view>

#include "runmgr/tarnel_db.h"

namespace {

// Upper-cases the first character of each word and lower-cases the rest. Only a space starts a new
// word: "TIMED out" becomes "Timed Out", but "pre-run" becomes "Pre-run".
std::string capitalise(const std::string& text)
{
    std::string out = text;
    bool start = true;
    for (char& c : out) {
        if (c == ' ') {
            start = true;
            continue;
        }
        c = static_cast<char>(start ? std::toupper(static_cast<unsigned char>(c))
                                    : std::tolower(static_cast<unsigned char>(c)));
        start = false;
    }
    return out;
}

// Tries the dashed form, then the compact one. "20240305T142530" gives tm_year 124, tm_mon 2 and
// tm_mday 5. The fields are not checked against the calendar here; tm is written only on success.
bool parseTime(const char* text, std::tm& tm)
{
    unsigned f[6];
    // The %n conversion is not counted in sscanf's return value, so -1 shows whether it was
    // reached. Comparing text[used] with the terminator then rejects trailing characters.
    int used = -1;
    bool ok = false;
    if (std::sscanf(text, "%4u-%2u-%2u %2u:%2u:%2u%n", &f[0], &f[1], &f[2], &f[3], &f[4], &f[5], &used) ==
            6 &&
        used >= 0 && text[used] == '\0')
        ok = true;
    used = -1;
    if (!ok &&
        std::sscanf(text, "%4u%2u%2uT%2u%2u%2u%n", &f[0], &f[1], &f[2], &f[3], &f[4], &f[5], &used) == 6 &&
        used >= 0 && text[used] == '\0')
        ok = true;
    if (!ok)
        return false;
    tm = std::tm{};
    tm.tm_year = static_cast<int>(f[0]) - 1900;
    tm.tm_mon = static_cast<int>(f[1]) - 1;
    tm.tm_mday = static_cast<int>(f[2]);
    tm.tm_hour = static_cast<int>(f[3]);
    tm.tm_min = static_cast<int>(f[4]);
    tm.tm_sec = static_cast<int>(f[5]);
    // Lets mktime work out whether daylight saving time applies to the date.
    tm.tm_isdst = -1;
    return true;
}

// The rank of a status word: the first status (in the order tried) that it is a
// case-insensitive prefix of; 99 for none.
int rank(std::string_view word)
{
    static const struct {
        const char* name;
        // The table order decides between shared prefixes and is independent of the ranks: "m"
        // matches Missing (1) because it is tried before Merge Error (0), while "me" can only
        // match Merge Error.
        int rank;
    } kRanks[] = {{"Error", 3}, {"Fatal", 2}, {"Missing", 1}, {"Merge Error", 0}, {"Ok", 5}, {"Warning", 4}};
    // An empty word is a prefix of everything and would otherwise take the rank of the first
    // entry.
    if (word.empty())
        return 99;
    for (const auto& r : kRanks) {
        size_t n = std::strlen(r.name);
        // Only the word may be the shorter one: "err" ranks as Error, "errors" has no rank.
        if (word.size() > n)
            continue;
        bool prefix = true;
        for (size_t i = 0; i < word.size() && prefix; ++i)
            prefix = std::tolower(static_cast<unsigned char>(word[i])) ==
                     std::tolower(static_cast<unsigned char>(r.name[i]));
        if (prefix)
            return r.rank;
    }
    return 99;
}

// Same names and order as the columns of the actions table in tarnel_scoreboard.cpp. The two
// numeric columns must stay first, because the fields subcommand derives the type from the index.
const char* const kColumns[] = {
    "rowid",     "junban",     "context",    "rowname",  "rowtype",    "testname",    "properties",
    "runstatus", "extstatus",  "teststatus", "datetime", "launchtime", "starttime",   "donetime",
    "coverage",  "tplancov",   "seed",       "hostname", "covrexfile", "covrexproxy", "covrexflag",
    "mergefile", "triagefile", "timeunit",   "simtime",  "cputime",    "username",    "reason",
    "tstime",    "runid",      "event"};

// Creates the record on first use without opening the SQL database, so flags and callback can be
// set beforehand. The raw pointer in db->score owns the record until tarnel_score_release.
TarnelScore* score(TarnelDb* db)
{
    if (!db->score) {
        db->score = std::make_unique<TarnelScore>().release();
        db->score->db = db;
    }
    return db->score;
}

int usage(Tcl_Interp* interp, Tcl_Obj* const objv[], const char* text)
{
    Tcl_WrongNumArgs(interp, 3, objv, text);
    return TCL_ERROR;
}

}  // namespace

std::string tarnel_cook_run_stat(const std::string& runstatus)
{
    if (runstatus == "noexec")
        return "";
    if (runstatus == "eligible")
        return "Pending";
    if (runstatus == "launched")
        return "Queued";
    if (runstatus == "resumed")
        return "Running";
    return capitalise(runstatus);
}

std::string tarnel_cook_ext_stat(const std::string& extstatus)
{
    if (extstatus == "retry")
        return "Resource";
    if (extstatus == "script")
        return "Exit Code";
    if (extstatus == "covrex")
        return "COVREX Error";
    if (extstatus == "merge")
        return "Merge Error";
    return capitalise(extstatus);
}

std::string tarnel_cook_mix_stat(const std::string& runstatus, const char* extstatus)
{
    std::string out = tarnel_cook_run_stat(runstatus);
    // An empty extstatus counts as absent: "launched" with "retry" gives "Queued (Resource)", with
    // "" just "Queued".
    if (extstatus && *extstatus)
        out += " (" + tarnel_cook_ext_stat(extstatus) + ")";
    return out;
}

std::string tarnel_cook_raw_stat(const std::string& runstatus, const char* extstatus)
{
    // Unlike the mixed form, an empty but present extstatus still adds the slash: "done" with ""
    // gives "done/".
    return extstatus ? runstatus + "/" + extstatus : runstatus;
}

int64_t tarnel_time_as_int(const char* timestamp)
{
    std::tm tm;
    if (!timestamp || !parseTime(timestamp, tm))
        return 0;
    return static_cast<int64_t>(std::mktime(&tm));
}

std::string tarnel_time_as_text(const char* timestamp, const char* format)
{
    std::tm tm;
    if (!timestamp || !format || !parseTime(timestamp, tm))
        return "";
    std::mktime(&tm);  // fills the week day and the day of the year
    char buf[200];
    // strftime returns 0 when the text does not fit and leaves the buffer undefined, so the string
    // is built from the returned length and comes out empty.
    size_t n = std::strftime(buf, sizeof buf, format, &tm);
    return std::string(buf, n);
}

// The sign is turned round so that an ascending sort puts high ranks first: "Ok" (5) against
// "Error" (3) gives -1. Words of the same rank compare equal, so "err" and "Error" fall together
// under this collation. Only two words without a rank are compared by their bytes.
int tarnel_teststatus_compare(const char* a, int alen, const char* b, int blen)
{
    std::string_view x(a, static_cast<size_t>(alen)), y(b, static_cast<size_t>(blen));
    int ra = rank(x), rb = rank(y);
    if (ra != rb)
        return ra > rb ? -1 : 1;
    if (ra != 99)
        return 0;
    int c = x.compare(y);
    return c > 0 ? -1 : c < 0 ? 1 : 0;
}

// No interpreter is passed, so an error while closing here goes unreported; a caller that wants it
// closes the scoreboard first, as score destroy does.
TarnelScore::~TarnelScore() { tarnel_score_close(this, nullptr); }

bool tarnel_score_busy(TarnelDb* db) { return db->score && db->score->busy > 0; }

void tarnel_score_release(TarnelDb* db)
{
    // Takes ownership and clears db->score before the destructor runs at the end of the function,
    // so nothing reached from the close can find a half-destroyed record. A null pointer is fine.
    std::unique_ptr<TarnelScore> owned(db->score);
    db->score = nullptr;
}

int tarnel_score_cmd(TarnelDb* db, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[])
{
    static const char* const kSubs[] = {"actions",    "clear",     "callback",  "config", "destroy",
                                        "event",      "extstatus", "fields",    "get",    "loadev",
                                        "loadcovrex", "query",     "runstatus", "status", "timeasint",
                                        "timeastext", nullptr};
    // In the order of kSubs, since the index found there is used directly as the case value.
    enum {
        ACTIONS,
        CLEAR,
        CALLBACK,
        CONFIG,
        DESTROY,
        EVENT,
        EXTSTATUS,
        FIELDS,
        GET,
        LOADEV,
        LOADCOVREX,
        QUERY,
        RUNSTATUS,
        STATUS,
        TIMEASINT,
        TIMEASTEXT
    };
    if (objc < 3) {
        Tcl_WrongNumArgs(interp, 2, objv, "subcommand ...");
        return TCL_ERROR;
    }
    int sub = 0;
    if (Tcl_GetIndexFromObj(interp, objv[2], kSubs, "subcommand", 0, &sub) != TCL_OK)
        return TCL_ERROR;
    Tcl_ResetResult(interp);
    auto word = [&](int i) { return Tcl_GetString(objv[i]); };
    switch (sub) {
    case CALLBACK: {
        if (objc < 5)
            return usage(interp, objv, "<callback> <command>");
        static const char* const kNames[] = {"status", nullptr};
        int which = 0;
        if (Tcl_GetIndexFromObj(interp, objv[3], kNames, "flagName", 0, &which) != TCL_OK)
            return TCL_ERROR;
        score(db)->callback = word(4);
        return TCL_OK;
    }
    case CONFIG: {
        static const char* const kFlags[] = {"delete", "depend", "trace", nullptr};
        static const int kBits[] = {TS_DELETE, TS_DEPEND, TS_TRACE};
        TarnelScore* s = score(db);
        if (objc == 3) {
            std::string text =
                std::string("Scoreboard includes deleteScript : ") + ((s->flags & TS_DELETE) ? "1" : "0") +
                "\nScoreboard includes dependencies : " + ((s->flags & TS_DEPEND) ? "1" : "0") +
                "\nSQLite query tracing enabled     : " + ((s->flags & TS_TRACE) ? "1" : "0") + "\n";
            Tcl_AppendResult(interp, text.c_str(), nullptr);
            return TCL_OK;
        }
        int f = 0;
        if (Tcl_GetIndexFromObj(interp, objv[3], kFlags, "flagName", 0, &f) != TCL_OK)
            return TCL_ERROR;
        if (objc == 4) {
            Tcl_SetObjResult(interp, Tcl_NewStringObj((s->flags & kBits[f]) ? "1" : "0", -1));
            return TCL_OK;
        }
        int value = 0;
        if (Tcl_GetBooleanFromObj(interp, objv[4], &value) != TCL_OK)
            return TCL_ERROR;
        // The flags are read while the tables are filled: they decide on tracing, arcs and
        // deleteScript rows. A later change would not match the rows already made. Reading the
        // flags stays possible at any time.
        if (s->opened)
            return tarnel_error_text(interp, "Scoreboard configuration must precede other operations");
        s->flags = value ? (s->flags | kBits[f]) : (s->flags & ~kBits[f]);
        return TCL_OK;
    }
    case DESTROY: {
        // A callback may run this while a statement of this scoreboard is stepping.
        if (tarnel_score_busy(db))
            return tarnel_error_text(interp, "score destroy: the scoreboard is in use");
        // Closed explicitly first, so that an SQL error reaches interp. The destructor closes
        // again in tarnel_score_release and then finds an empty cache and no connection.
        int rc = db->score ? tarnel_score_close(db->score, interp) : TCL_OK;
        tarnel_score_release(db);
        return rc;
    }
    case EXTSTATUS:
        if (objc < 5)
            return usage(interp, objv, "<runstatus> <extstatus>");
        // The runstatus word is required but has no influence on the text.
        Tcl_SetObjResult(interp, Tcl_NewStringObj(tarnel_cook_ext_stat(word(4)).c_str(), -1));
        return TCL_OK;
    case FIELDS: {
        // A flat list of name and type pairs: rowid number junban number context string, and so
        // on.
        Tcl_Obj* list = Tcl_NewListObj(0, nullptr);
        for (size_t i = 0; i < sizeof kColumns / sizeof kColumns[0]; ++i) {
            Tcl_ListObjAppendElement(nullptr, list, Tcl_NewStringObj(kColumns[i], -1));
            Tcl_ListObjAppendElement(nullptr, list, Tcl_NewStringObj(i < 2 ? "number" : "string", -1));
        }
        Tcl_SetObjResult(interp, list);
        return TCL_OK;
    }
    case GET: {
        if (objc < 4)
            return usage(interp, objv, "<data-item>");
        static const char* const kItems[] = {"begin", "end", nullptr};
        int which = 0;
        if (Tcl_GetIndexFromObj(interp, objv[3], kItems, "<data-item>", 0, &which) != TCL_OK)
            return TCL_ERROR;
        TarnelScore* s = score(db);
        const std::optional<std::string>& t = which ? s->end : s->begin;
        // Empty until an event has set the time. Asking does not open the SQL database.
        Tcl_SetObjResult(interp, Tcl_NewStringObj(t.value_or("").c_str(), -1));
        return TCL_OK;
    }
    case RUNSTATUS:
        if (objc < 4)
            return usage(interp, objv, "<runstatus>");
        Tcl_SetObjResult(interp, Tcl_NewStringObj(tarnel_cook_run_stat(word(3)).c_str(), -1));
        return TCL_OK;
    case STATUS:
        if (objc < 4)
            return usage(interp, objv, "<runstatus> [<extstatus>]");
        Tcl_SetObjResult(
            interp,
            Tcl_NewStringObj(tarnel_cook_mix_stat(word(3), objc > 4 ? word(4) : nullptr).c_str(), -1));
        return TCL_OK;
    case TIMEASINT:
        if (objc < 4)
            return usage(interp, objv, "<timestamp>");
        Tcl_SetObjResult(interp, Tcl_NewWideIntObj(tarnel_time_as_int(word(3))));
        return TCL_OK;
    case TIMEASTEXT:
        if (objc < 5)
            return usage(interp, objv, "<timestamp> <format>");
        Tcl_SetObjResult(interp, Tcl_NewStringObj(tarnel_time_as_text(word(3), word(4)).c_str(), -1));
        return TCL_OK;
    // Passes the full word from kSubs, not the argument: Tcl_GetIndexFromObj accepts unique
    // abbreviations such as "act", while tarnel_score_sql compares whole words.
    default: return tarnel_score_sql(db, score(db), kSubs[sub], interp, objc, objv);
    }
}

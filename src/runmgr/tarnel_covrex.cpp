// The scoreboard's reading of coverage database files.
#include "runmgr/tarnel_covrex.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "coverage/covrex.h"
#include "coverage/covrex_history.h"
#include "coverage/covrex_history_api.h"
#include "coverage/covrex_summary.h"

namespace {

/// What the stream callback keeps between records.
struct Import {
    // The caller's vector; onRecord appends to it while the stream runs.
    std::vector<TarnelCovrexValues>* out;
    // Set when the history root of a merged database has a SWEEP attribute; the scan then goes on
    // through the tests instead of stopping early.
    bool sweep = false;
    // Starts below 0 so that a first test with status 0 still counts.
    long long highestStatus = -1;
    bool merged = false;  ///< the first value set is the merged database's own
};

/// A number of an attribute value; text is converted when it is a number as a whole.
bool numberOf(const covrexAttrValueT& v, double* out)
{
    switch (v.type) {
    case COVREX_ATTR_INT: *out = v.u.ivalue; return true;
    case COVREX_ATTR_INT64: *out = static_cast<double>(v.u.i64value); return true;
    case COVREX_ATTR_FLOAT: *out = v.u.fvalue; return true;
    case COVREX_ATTR_DOUBLE: *out = v.u.dvalue; return true;
    case COVREX_ATTR_STRING: {
        if (!v.u.svalue || !*v.u.svalue)
            return false;
        char* end = nullptr;
        // strtod sets errno only on failure, so an old ERANGE would otherwise refuse a good
        // number.
        errno = 0;
        double d = std::strtod(v.u.svalue, &end);
        while (end && (*end == ' ' || *end == '\t'))
            ++end;
        // The whole text must be used up, trailing blanks aside: "12.5 " gives 12.5, while
        // "12.5ns" is refused.
        if (end == v.u.svalue || (end && *end) || errno == ERANGE)
            return false;
        *out = d;
        return true;
    }
    default: return false;
    }
}

// Stricter than numberOf: text and floating values are refused, so a status stored as the string
// "2" does not count as an integer.
bool integerOf(const covrexAttrValueT& v, long long* out)
{
    if (v.type == COVREX_ATTR_INT) {
        *out = v.u.ivalue;
        return true;
    }
    if (v.type == COVREX_ATTR_INT64) {
        *out = v.u.i64value;
        return true;
    }
    return false;
}

/// The text of a plain attribute value; none for blocks and lists.
std::optional<std::string> textOf(const covrexAttrValueT& v)
{
    char buf[64];
    switch (v.type) {
    case COVREX_ATTR_STRING: return std::string(v.u.svalue ? v.u.svalue : "");
    case COVREX_ATTR_INT: std::snprintf(buf, sizeof buf, "%d", v.u.ivalue); return std::string(buf);
    case COVREX_ATTR_INT64:
        std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(v.u.i64value));
        return std::string(buf);
    case COVREX_ATTR_FLOAT:
        // Nine digits here and seventeen for a double are enough to read the same value back; the
        // float 0.1 becomes 0.100000001.
        std::snprintf(buf, sizeof buf, "%.9g", static_cast<double>(v.u.fvalue));
        return std::string(buf);
    case COVREX_ATTR_DOUBLE: std::snprintf(buf, sizeof buf, "%.17g", v.u.dvalue); return std::string(buf);
    default: return std::nullopt;
    }
}

std::optional<std::string> twoDecimals(const covrexAttrValueT& v)
{
    double d = 0.0;
    // The finite check matters because strtod accepts words such as "inf" and "nan".
    if (!numberOf(v, &d) || !std::isfinite(d))
        return std::nullopt;
    return tarnel_two_decimals(d);
}

/// The object's attributes (names beginning '#' skipped) into their columns.
void takeAttributes(covrexT db, covrexObjT obj, TarnelCovrexValues& row)
{
    covrexAttrValueT v{};
    // A null key starts the walk and each returned key leads to the next. A null obj, as onRecord
    // passes for a merged database, asks for the database's own attributes.
    for (const char* key = covrex_AttrGetNext(db, obj, -1, nullptr, &v); key;
         key = covrex_AttrGetNext(db, obj, -1, key, &v)) {
        if (key[0] == '#')
            continue;
        std::string k = key;
        if (k == "ULMARK_RUN_ID") {
            row.runid = textOf(v);
        } else if (k == "TSTAT_REASON") {
            row.reason = textOf(v);
        } else if (k == "TSTAT_SIMTIME") {
            row.tstime = twoDecimals(v);
        } else if (k == "CPUTIME") {
            row.cputime = twoDecimals(v);
        } else if (k == "SEED") {
            row.seed = textOf(v);
        } else if (k == "SIMTIME") {
            row.simtime = twoDecimals(v);
        } else if (k == "TESTNAME") {
            row.testname = textOf(v);
        } else if (k == "TESTSTATUS") {
            long long status = -1;
            // A status that is not an integer is passed on as -1, which gives the word "covrex".
            row.teststatus = tarnel_test_status_word(integerOf(v, &status) ? status : -1);
        } else if (k == "TIMEUNIT") {
            row.timeunit = textOf(v);
        } else if (k == "USERNAME") {
            row.username = textOf(v);
        }
    }
}

/// Total and test-plan coverage of a summary record; a negative figure is absent.
void takeFigures(covrexT db, const covrexSummaryT& rec, TarnelCovrexValues& row)
{
    // Starts negative, so a total that was never filled in leaves the coverage column unset.
    double total = -1.0;
    if (covrexi_summary_total(db, nullptr, &rec, &total) == 1 && total >= 0.0 && std::isfinite(total))
        row.coverage = tarnel_two_decimals(total);
    double plan = rec.cat[39].coverage;
    if (plan >= 0.0 && std::isfinite(plan))
        row.tplancov = tarnel_two_decimals(plan);
}

// Chooses the rows by the kind of file. Without MERGELEVEL the first test gives the only row. A
// merged database gives its own row and stops, unless it is a sweep, where selected tests follow
// that row.
int onRecord(void* user, covrexCBDataT* d)
{
    auto* im = static_cast<Import*>(user);
    covrexT db = d->db;
    if (d->reason == 0) {
        if (!covrex_AttrMatch(db, nullptr, -1, "MERGELEVEL"))
            return COVREX_SCAN_CONTINUE;
        // The figures need the whole tree; they are taken after the stream.
        TarnelCovrexValues row;
        takeAttributes(db, nullptr, row);
        im->out->push_back(std::move(row));
        im->merged = true;
        covrexObjT root = covrex_HistoryRoot(db);
        if (!root || !covrex_AttrMatch(db, root, -1, "SWEEP"))
            return COVREX_SCAN_STOP;
        im->sweep = true;
        return COVREX_SCAN_CONTINUE;
    }
    if (d->reason != COVREX_REASON_TEST || !d->obj)
        return COVREX_SCAN_STOP;
    if (im->sweep) {
        covrexAttrValueT* status = covrex_AttrMatch(db, d->obj, -1, "TESTSTATUS");
        long long value = 0;
        // In a sweep only a test with a higher status than those before it gets a row: statuses 0,
        // 2, 1, 3 give rows for 0, 2 and 3. A missing or non-integer status is passed over.
        if (!status || !integerOf(*status, &value) || value <= im->highestStatus)
            return COVREX_SCAN_CONTINUE;
        im->highestStatus = value;
    }
    TarnelCovrexValues row;
    if (const void* summary = covrexi_get_test_summary(db, d->obj)) {
        // A test keeps its own copy of the summary record, byte for byte.
        covrexSummaryT rec{};
        // Copied into a proper record, so takeFigures does not depend on how the stored bytes are
        // aligned.
        std::memcpy(&rec, summary, sizeof rec);
        takeFigures(db, rec, row);
    }
    takeAttributes(db, d->obj, row);
    im->out->push_back(std::move(row));
    return im->sweep ? COVREX_SCAN_CONTINUE : COVREX_SCAN_STOP;
}

}  // namespace

std::string tarnel_two_decimals(double value)
{
    // Cuts down instead of rounding: 12.349 gives 12.34. The factor just above 1 makes up for
    // binary error: 0.29 * 100 comes out slightly below 29 and would be cut to 0.28 without it.
    // Floor moves negative values away from zero, so -0.001 gives -0.01.
    double cut = std::floor(value * 100.0 * 1.0000000000000002) / 100.0;
    // Large enough for the biggest finite double, which has 309 digits before the point.
    char buf[512];
    std::snprintf(buf, sizeof buf, "%.*lf", 2, cut);
    return buf;
}

const char* tarnel_test_status_word(long long status)
{
    static const char* const kWords[] = {"ok", "warning", "error", "fatal", "missing", "merge", "covrex"};
    // Status 3 gives "fatal"; anything outside 0 to 6, such as -1 or 9, gives "covrex".
    return status >= 0 && status <= 6 ? kWords[status] : "covrex";
}

// Expects out to be empty on entry, because rows are appended and the first one is later taken as
// the merged database's own. Returns 0 on success and -1 when the path is null or the streaming
// read fails.
int tarnel_covrex_read(const char* path, std::vector<TarnelCovrexValues>& out)
{
    Import im;
    im.out = &out;
    if (!path || covrex_OpenReadStreamV(path, onRecord, &im, COVREX_API_VERSION) != 0) {
        std::printf("ERROR: Opening '%s' for streaming read\n", path ? path : "");
        std::fflush(stdout);
        return -1;
    }
    if (im.merged && !out.empty()) {
        // A streaming read does not measure the tree, so a merged database's figures
        // come from reading it whole.
        covrexT whole = covrex_OpenV(path, COVREX_API_VERSION);
        covrexSummaryT rec{};
        // If the second reading fails, the merged row keeps its attributes without coverage
        // figures and the call still returns 0.
        if (whole && covrexi_get_db_coverage_summary(whole, &rec) == 0)
            takeFigures(whole, rec, out.front());
        if (whole)
            covrex_Close(whole);
    }
    return 0;
}

// Scoreboard speed: filling the scoreboard from 10,000 tasks in 100 groups, and that plus
// 100,000 events through `score loadev`, against the sqlite3 program running the same
// inserts, and those plus the same updates, on an in-memory table.
//
// Run as `bench_tarnel_score`; it ends with the two ratios.
#include <benchmark/benchmark.h>
#include <tcl.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "bench_ratio.h"
#include "runmgr/tarnel_handle.h"

namespace {

// The three constants multiply with the five event names: 100 groups x 100 tasks x 2 rounds x 5
// events gives 100,000 event lines. The labels in main spell these totals out as text, so changing
// a constant means changing them too.
constexpr int kGroups = 100;
constexpr int kTasks = 100;  // per group
constexpr int kRounds = 2;   // five events per task and round

const char* const kEvents[] = {"launched", "running", "suspended", "resumed", "done"};

// Holds one workload in two forms: a Tcl object tree plus an event file for the scoreboard, and
// SQL scripts for sqlite3. Both come from the same loops, so names and counts agree.
struct Fixture {
    Tcl_Interp* interp = nullptr;
    std::string dir, events, fillSql, allSql;
    Fixture()
    {
        // mkdtemp writes the final name over the X's, so the template has to be a writable array.
        char tmpl[] = "/tmp/bench_tarnel_score.XXXXXX";
        dir = mkdtemp(tmpl);
        events = dir + "/events.txt";
        fillSql = dir + "/fill.sql";
        allSql = dir + "/all.sql";
        interp = Tcl_CreateInterp();
        tarnel_package_init(interp);
        // The handle goes into the global `::h`, because the benchmarks reach it later through
        // separate evals.
        std::string build = "set ::h [tarnel new]\n$::h add runnable all group\n";
        std::string ev, ins, upd;
        ins =
            "CREATE TABLE actions (rowid INTEGER PRIMARY KEY, junban INTEGER, context TEXT, "
            "rowname TEXT, rowtype TEXT, testname TEXT, properties TEXT, runstatus TEXT, "
            "extstatus TEXT, datetime TEXT, launchtime TEXT, starttime TEXT, donetime TEXT, "
            "hostname TEXT, event TEXT);\n";
        // Incremented before use, so numbering starts at 1. Group g0 takes 1, its two scripts 2
        // and 3, its tasks and their execScript rows 4 to 203, and g1 starts at 204. That makes
        // 203 rows per group and 20,300 in all.
        int junban = 0;
        for (int g = 0; g < kGroups; ++g) {
            std::string gn = "g" + std::to_string(g);
            build += "$::h runnable all add member " + gn + "\n$::h add runnable " + gn + " group\n";
            ins += "INSERT INTO actions (context, rowname, rowtype, junban) VALUES ('all', '" + gn +
                   "', 'group', " + std::to_string(++junban) + ");\n";
            for (const char* a : {"preScript", "postScript"})
                ins +=
                    "INSERT INTO actions (context, rowname, rowtype, junban, runstatus) "
                    "VALUES ('all/" +
                    gn + "', '" + a + "', 'action', " + std::to_string(++junban) + ", 'pending');\n";
            for (int t = 0; t < kTasks; ++t) {
                std::string tn = "t" + std::to_string(g) + "_" + std::to_string(t);
                build +=
                    "$::h runnable " + gn + " add member " + tn + "\n$::h add runnable " + tn + " task\n";
                // A task yields two rows: its own in the group's context, and an execScript row in
                // the task's context. The updates below hit the second one.
                ins +=
                    "INSERT INTO actions (context, rowname, rowtype, junban, properties) "
                    "VALUES ('all/" +
                    gn + "', '" + tn + "', 'task', " + std::to_string(++junban) + ", 'Task Runnable');\n";
                ins +=
                    "INSERT INTO actions (context, rowname, rowtype, junban, runstatus) "
                    "VALUES ('all/" +
                    gn + "/" + tn + "', 'execScript', 'action', " + std::to_string(++junban) +
                    ", 'pending');\n";
            }
        }
        // Created after the inserts, so the rows are indexed in one go; the updates then find
        // their row by exactly these two columns.
        ins += "CREATE INDEX actionIndex ON actions (context, rowname);\n";
        build += "$::h tree include all\n";
        for (int r = 0; r < kRounds; ++r)
            for (int g = 0; g < kGroups; ++g)
                for (int t = 0; t < kTasks; ++t) {
                    // Must spell the context of the execScript row above: group 3, task 7 gives
                    // all/g3/t3_7.
                    std::string path =
                        "all/g" + std::to_string(g) + "/t" + std::to_string(g) + "_" + std::to_string(t);
                    for (const char* e : kEvents) {
                        // The names are wrapped in std::string because comparing two char pointers
                        // would compare addresses, not text. The leading space separates the extra
                        // field from the path.
                        std::string extra = std::string(e) == "running" ? " host1"
                                            : std::string(e) == "done"  ? " passed/ok"
                                                                        : "";
                        // A finished line reads, for example, "20210304T050607 running
                        // all/g0/t0_0/execScript host1".
                        std::string rec =
                            std::string("20210304T050607 ") + e + " " + path + "/execScript" + extra;
                        ev += rec + "\n";
                        // Matches exactly one inserted row. The record holds no quote character,
                        // so it goes into the SQL literal unescaped.
                        upd += "UPDATE actions SET datetime = '2021-03-04 05:06:07', event = '" + rec +
                               "', runstatus = '" + e + "' WHERE context = '" + path +
                               "' AND rowname = 'execScript';\n";
                    }
                }
        write(events, ev);
        write(fillSql, ins);
        write(allSql, ins + upd);
        // Builds only the runnable tree; the scoreboard itself is created inside the timed loops.
        eval(build);
    }
    ~Fixture()
    {
        Tcl_DeleteInterp(interp);
        std::string cmd = "rm -rf '" + dir + "'";
        if (std::system(cmd.c_str()) != 0)
            std::fprintf(stderr, "could not remove %s\n", dir.c_str());
    }
    static void write(const std::string& path, const std::string& text)
    {
        FILE* f = std::fopen(path.c_str(), "w");
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
    // On failure prints the interpreter's result and returns false, which the benchmarks turn into
    // a skip.
    bool eval(const std::string& script)
    {
        if (Tcl_Eval(interp, script.c_str()) == TCL_OK)
            return true;
        std::fprintf(stderr, "bench: %s\n", Tcl_GetStringResult(interp));
        return false;
    }
};

// Built on the first call, which each benchmark makes before its loop, so the set-up stays out of
// the timings. Its destructor runs at program exit.
Fixture& fx()
{
    static Fixture f;
    return f;
}

void BM_ScoreFill(benchmark::State& state)
{
    Fixture& f = fx();
    // Destroying first makes each iteration fill from nothing; the cost of that is part of the
    // measured time.
    for (auto _ : state)
        if (!f.eval("$::h score destroy; $::h score actions 0 1"))
            state.SkipWithError("fill failed");
}
BENCHMARK(BM_ScoreFill)->Unit(benchmark::kMillisecond);

void BM_Sqlite3Inserts(benchmark::State& state)
{
    Fixture& f = fx();
    // The time includes starting the shell and the sqlite3 process and parsing the SQL. The
    // in-memory table vanishes with the process, so each iteration starts empty.
    std::string cmd = "sqlite3 :memory: < '" + f.fillSql + "'";
    for (auto _ : state)
        if (std::system(cmd.c_str()) != 0)
            state.SkipWithError("sqlite3 failed");
}
BENCHMARK(BM_Sqlite3Inserts)->Unit(benchmark::kMillisecond);

void BM_ScoreFillLoadev(benchmark::State& state)
{
    Fixture& f = fx();
    // There is no separate `score actions` call after the destroy.
    for (auto _ : state)
        if (!f.eval("$::h score destroy; $::h score loadev " + f.events))
            state.SkipWithError("loadev failed");
}
BENCHMARK(BM_ScoreFillLoadev)->Unit(benchmark::kMillisecond);

void BM_Sqlite3InsertsUpdates(benchmark::State& state)
{
    Fixture& f = fx();
    std::string cmd = "sqlite3 :memory: < '" + f.allSql + "'";
    for (auto _ : state)
        if (std::system(cmd.c_str()) != 0)
            state.SkipWithError("sqlite3 failed");
}
BENCHMARK(BM_Sqlite3InsertsUpdates)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    // Each row holds a label, our benchmark and its peer; the names must match the registered
    // functions.
    return RunWithRatios(
        argc, argv, "scoreboard / sqlite3 program",
        {{"fill (10,000 tasks)", "BM_ScoreFill", "BM_Sqlite3Inserts"},
         {"fill + loadev (100,000 events)", "BM_ScoreFillLoadev", "BM_Sqlite3InsertsUpdates"}});
}

// Console reporter shared by the benchmarks that set our code against a peer (the C
// library, the standard containers, Tcl): after the usual table it prints, for each
// pair, our time over the peer's, so a run answers "how much faster or slower" at once.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

struct RatioPair {
    std::string label;
    std::string ours;  // full run names, as the table prints them
    std::string peer;
};

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        // With repetitions the median stands for the benchmark; else its one run.
        for (const Run& r : runs) {
            if (r.error_occurred)
                continue;
            const std::string name = r.run_name.str();
            if (r.run_type == Run::RT_Aggregate) {
                if (r.aggregate_name == "median") {
                    times_[name] = r.GetAdjustedRealTime();
                    medians_[name] = true;
                }
            } else if (!medians_[name]) {
                times_[name] = r.GetAdjustedRealTime();
            }
        }
    }

    // The time of one benchmark in its display unit, or 0 when it did not run.
    double Time(const std::string& name) const
    {
        auto it = times_.find(name);
        return it == times_.end() ? 0 : it->second;
    }

    void PrintRatios(const char* title, const std::vector<RatioPair>& pairs) const
    {
        std::printf("\n%s (below 1.00 means ours is faster):\n", title);
        for (const RatioPair& p : pairs) {
            const double ours = Time(p.ours), peer = Time(p.peer);
            if (ours > 0 && peer > 0)
                std::printf("  %-40s %.2f\n", p.label.c_str(), ours / peer);
        }
    }

private:
    std::map<std::string, double> times_;
    std::map<std::string, bool> medians_;
};

// The whole main of a comparing benchmark: parse the flags, run what was chosen, print
// the ratios.
inline int RunWithRatios(int argc, char** argv, const char* title, const std::vector<RatioPair>& pairs)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios(title, pairs);
    benchmark::Shutdown();
    return 0;
}

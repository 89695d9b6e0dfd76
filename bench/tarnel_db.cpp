// Run-manager database speed: opening and saving a 10,000-runnable database against
// `xmllint --format` on the same file, and 10,000 `runnable R type` lookups through the
// name index against the same lookups as a document search (an XPath per name).
//
// Run as `bench_tarnel_db`; it ends with the two ratios.
#include <benchmark/benchmark.h>
#include <tcl.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

#include <libxml/parser.h>
#include <libxml/xpath.h>

#include "runmgr/tarnel_handle.h"

namespace {

constexpr int kRunnables = 10000;

struct Fixture {
    Tcl_Interp* interp = nullptr;
    std::string dir;
    std::string in;
    std::string out;
    Fixture()
    {
        char tmpl[] = "/tmp/bench_tarnel.XXXXXX";
        dir = mkdtemp(tmpl);
        in = dir + "/in.xml";
        out = dir + "/out.xml";
        std::string text = "<?xml version=\"1.0\"?>\n<tarnel version=\"1.0\">\n";
        for (int i = 0; i < kRunnables; ++i) {
            std::string n = std::to_string(i);
            text += "  <runnable name=\"r" + n + "\" type=\"task\"><parameters><parameter name=\"seed\">" +
                    n + "</parameter></parameters><execScript><command>run " + n +
                    "</command></execScript></runnable>\n";
        }
        text += "</tarnel>\n";
        FILE* f = std::fopen(in.c_str(), "w");
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
        interp = Tcl_CreateInterp();
        tarnel_package_init(interp);
    }
    ~Fixture()
    {
        Tcl_DeleteInterp(interp);
        std::string cmd = "rm -rf '" + dir + "'";
        if (std::system(cmd.c_str()) != 0)
            std::fprintf(stderr, "could not remove %s\n", dir.c_str());
    }
    void eval(const std::string& script)
    {
        if (Tcl_Eval(interp, script.c_str()) != TCL_OK)
            std::fprintf(stderr, "bench: %s\n", Tcl_GetStringResult(interp));
    }
};

Fixture& fx()
{
    static Fixture f;
    return f;
}

void BM_TarnelOpenSave(benchmark::State& state)
{
    Fixture& f = fx();
    for (auto _ : state)
        f.eval("set h [tarnel open " + f.in + "]; $h save " + f.out + "; $h close");
}
BENCHMARK(BM_TarnelOpenSave)->Unit(benchmark::kMillisecond);

void BM_XmllintFormat(benchmark::State& state)
{
    Fixture& f = fx();
    std::string cmd = "xmllint --format '" + f.in + "' > '" + f.out + "'";
    for (auto _ : state)
        if (std::system(cmd.c_str()) != 0)
            state.SkipWithError("xmllint failed");
}
BENCHMARK(BM_XmllintFormat)->Unit(benchmark::kMillisecond);

void BM_TarnelIndexLookups(benchmark::State& state)
{
    Fixture& f = fx();
    f.eval("set ::bh [tarnel open " + f.in + " ro]");
    f.eval("proc lookups {} { for {set i 0} {$i < " + std::to_string(kRunnables) +
           "} {incr i} { $::bh runnable r$i type } }");
    for (auto _ : state)
        f.eval("lookups");
    f.eval("$::bh close");
    state.SetItemsProcessed(state.iterations() * kRunnables);
}
BENCHMARK(BM_TarnelIndexLookups)->Unit(benchmark::kMillisecond);

// The peer: each lookup searches the document (what a lookup without the index costs).
// 100 names per iteration; items/s compare with the index run.
void BM_DocumentSearchLookups(benchmark::State& state)
{
    Fixture& f = fx();
    xmlDocPtr doc = xmlReadFile(f.in.c_str(), nullptr, 0);
    xmlXPathContextPtr ctx = xmlXPathNewContext(doc);
    constexpr int kNames = 100;
    for (auto _ : state) {
        for (int i = 0; i < kNames; ++i) {
            std::string path = "//tarnel/runnable[@name='r" + std::to_string(i * 100) + "']/@type";
            xmlXPathObjectPtr r = xmlXPathEvalExpression(BAD_CAST path.c_str(), ctx);
            benchmark::DoNotOptimize(r);
            xmlXPathFreeObject(r);
        }
    }
    xmlXPathFreeContext(ctx);
    xmlFreeDoc(doc);
    state.SetItemsProcessed(state.iterations() * kNames);
}
BENCHMARK(BM_DocumentSearchLookups)->Unit(benchmark::kMillisecond);

// Keeps the time per item of each run so that the ratios can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> perItem;
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs) {
            // Per item where items are counted (seconds), else per iteration.
            auto it = r.counters.find("items_per_second");
            if (it != r.counters.end() && it->second.value > 0)
                perItem[r.benchmark_name()] = 1.0 / it->second.value;
            else
                perItem[r.benchmark_name()] = r.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto& t = reporter.perItem;
    if (t.count("BM_TarnelOpenSave") && t.count("BM_XmllintFormat"))
        std::printf("open+save / xmllint --format: %.2f\n", t["BM_TarnelOpenSave"] / t["BM_XmllintFormat"]);
    if (t.count("BM_TarnelIndexLookups") && t.count("BM_DocumentSearchLookups"))
        std::printf("index lookup / document search, per lookup: %.4f\n",
                    t["BM_TarnelIndexLookups"] / t["BM_DocumentSearchLookups"]);
    benchmark::Shutdown();
    return 0;
}

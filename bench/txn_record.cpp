// Recording transactions through the transaction write calls against writing the same
// values as plain signals through the writer's value setters: 10^6 transactions with two
// 32-bit int attributes over 100 streams (begin, two attributes, end, free), and 200
// 32-bit registers set to the same values at the begins and cleared at the ends. Each
// run writes a whole file in a private temporary folder.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "bench_ratio.h"
#include "hdlvalue/hdlvalue_ops.h"
#include "txn/zvx_write_tx.h"
#include "types/tr_types.h"
#include "zvx/writer/zvx_write.h"

namespace {

constexpr int kStreams = 100;
// Has to be a multiple of kStreams: the loops below advance by whole rounds of 100, giving 10,000
// steps.
constexpr int kTransactions = 1000000;

struct Folder {
    std::string path;
    Folder()
    {
        char tmpl[] = "/tmp/bench_txn_XXXXXX";
        const char* made = mkdtemp(tmpl);
        path = made ? made : "/tmp";
    }
    ~Folder() { std::system(("rm -rf '" + path + "'").c_str()); }
};

void BM_transactions(benchmark::State& state)
{
    // Done once, ahead of the timed loop.
    hdlvalue_register_ops();
    type_desc* i32 = td_builtin_integer32();
    for (auto _ : state) {
        // Declared first and so destroyed last: the folder goes away only after the file in it is
        // closed. The removal falls inside the timed iteration, on both sides of the comparison.
        Folder dir;
        ZvxWrtFile* f = zvxWrtFileCreate((dir.path + "/tx.zvx").c_str(), 9, 1);
        ZvxObj* top = zvxWrtCreateRegion(zvxWrtGetRoot(f), 20, "top", "work", "top", nullptr);
        ZvxTxApiDb* db = zvxWrtTxDatabaseOpen(f);
        std::vector<ZvxObj*> streams;
        for (int s = 0; s < kStreams; ++s)
            streams.push_back(
                zvxWrtTxStreamCreate(db, top, ("s" + std::to_string(s)).c_str(), "accCyTransaction", 0, 0));
        // One open transaction per stream; the handle is kept from its begin at t to its end at t
        // + 5.
        std::vector<int> handles(kStreams);
        int64_t t = 10;
        // Begins fall at 10, 20 and so on up to 100,000, each round's ends 5 later, and the file
        // is closed at 100,010.
        for (int done = 0; done < kTransactions; done += kStreams, t += 10) {
            zvxTimeAdvance(f, t, 0);
            for (int s = 0; s < kStreams; ++s) {
                const int h = zvxWrtTxBegin(streams[s], "T", t, 0);
                // The first value is different for each transaction, 0 to 999,999; the second is
                // the stream number and repeats every round.
                const int32_t a = done + s, b = s;
                zvxWrtTxAddAttribute(db, h, i32, &a, "addr", 0);
                zvxWrtTxAddAttribute(db, h, i32, &b, "data", 0);
                handles[s] = h;
            }
            zvxTimeAdvance(f, t + 5, 0);
            for (int s = 0; s < kStreams; ++s) {
                zvxWrtTxEnd(db, handles[s], t + 5);
                // Freed only after its end is written; the slot in handles is overwritten in the
                // next round.
                zvxWrtTxFree(db, handles[s]);
            }
        }
        // The database was opened on the file, so it is closed first.
        zvxWrtTxDatabaseClose(db);
        zvxWrtFileClose(f, t);
    }
    // kIsRate divides the total by the measured time: 10^6 transactions in 2 seconds show as
    // 500,000.
    state.counters["tx_per_s"] =
        benchmark::Counter(static_cast<double>(kTransactions) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
}

void BM_plain_signals(benchmark::State& state)
{
    for (auto _ : state) {
        Folder dir;
        ZvxWrtFile* f = zvxWrtFileCreate((dir.path + "/plain.zvx").c_str(), 9, 1);
        ZvxObj* top = zvxWrtCreateRegion(zvxWrtGetRoot(f), 20, "top", "work", "top", nullptr);
        std::vector<ZvxObj*> sig;
        // Two registers per stream, bits 31 to 0: index 2s carries what the transaction side
        // writes as "addr", 2s + 1 what it writes as "data".
        for (int s = 0; s < 2 * kStreams; ++s)
            sig.push_back(zvxWrtCreateVerilogSignal(top, ("r" + std::to_string(s)).c_str(),
                                                    zvxWrtTypeReg(f, 31, 0), nullptr));
        int64_t t = 10;
        for (int done = 0; done < kTransactions; done += kStreams, t += 10) {
            zvxTimeAdvance(f, t, 0);
            for (int s = 0; s < kStreams; ++s) {
                zvxWrtRegSetValue(sig[2 * s], 0, 0, static_cast<uint32_t>(done + s), 0);
                zvxWrtRegSetValue(sig[2 * s + 1], 0, 0, static_cast<uint32_t>(s), 0);
            }
            zvxTimeAdvance(f, t + 5, 0);
            // Also makes the next begin a real change for the second register of each pair, which
            // otherwise gets the same stream number every round.
            for (int s = 0; s < 2 * kStreams; ++s)
                zvxWrtRegSetValue(sig[s], 0, 0, 0xffffffffu, 0xffffffffu);
        }
        zvxWrtFileClose(f, t);
    }
    state.counters["tx_per_s"] =
        benchmark::Counter(static_cast<double>(kTransactions) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
}

// The fixed iteration count becomes part of the reported name, which is why main looks for
// "/iterations:1".
BENCHMARK(BM_transactions)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_plain_signals)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv)
{
    return RunWithRatios(argc, argv, "Ratio, transactions / plain signals",
                         {{"10^6 transactions / the same values as signals", "BM_transactions/iterations:1",
                           "BM_plain_signals/iterations:1"}});
}

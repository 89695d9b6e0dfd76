// Replay of dynamic-value operation records against the standard containers doing the
// same operations: 10^6 push-back and set records on a queue of 32-bit ints (std::deque)
// and 10^6 set records on an associative array with int keys (std::map). Both sides
// decode the same records.
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <random>
#include <vector>

#include "bench_ratio.h"
#include "hdlvalue/hdlvalue_ops.h"
#include "types/type_desc.h"
#include "zvx/reader/zvx_dynreplay.h"
#include "zvx/reader/zvx_dynval.h"

namespace {

// Builds two fixed streams of operation records and times how fast they are applied. Each stream
// is generated once from a constant seed and kept in a static, so the replay and the standard
// container walk identical bytes. The replay side applies each record to a raw value buffer
// through zvxDynApplyRecord, using the descriptors held by types(). The container side decodes the
// operands itself with get32. Every iteration starts from an empty value and includes the cost of
// releasing it.
constexpr int kOps = 1000000;

void put32(std::vector<unsigned char>& out, uint32_t v)
{
    // Most significant byte first, the order get32 reads back: 0x01020304 becomes 01 02 03 04.
    out.push_back(static_cast<unsigned char>(v >> 24));
    out.push_back(static_cast<unsigned char>(v >> 16));
    out.push_back(static_cast<unsigned char>(v >> 8));
    out.push_back(static_cast<unsigned char>(v));
}

uint32_t get32(const unsigned char* p)
{
    // The casts come before the shifts because a plain byte promotes to signed int, and a value of
    // 0x80 or more shifted by 24 would not fit there.
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

// Records back to back, each with its size in front (one byte: all are short).
struct Records {
    std::vector<unsigned char> bytes;
    void add(std::vector<unsigned char> rec)
    {
        // The size must stay below 256, or the readers would lose their place in the stream. The
        // records here are 6 or 10 bytes long.
        bytes.push_back(static_cast<unsigned char>(rec.size()));
        bytes.insert(bytes.end(), rec.begin(), rec.end());
    }
};

const Records& queueRecords()
{
    static Records r = [] {
        Records out;
        std::mt19937 rng(1);
        // Tracks the queue length at this point of the replay, so that every set record can name
        // an element that already exists.
        uint32_t count = 0;
        for (int i = 0; i < kOps; ++i) {
            std::vector<unsigned char> rec;
            // Even steps push and odd steps set, giving 500,000 of each. Step 0 pushes, so step 1
            // has count 1 and can only set index 0; step 3 picks index 0 or 1.
            if (count == 0 || i % 2 == 0) {
                rec = {33, 4};
                put32(rec, rng());
                ++count;
            } else {
                // Layout of a set record: operation byte, operand length, 4-byte index, 4-byte
                // value. A push has the same two leading bytes and only the value.
                rec = {38, 8};
                put32(rec, rng() % count);
                put32(rec, rng());
            }
            out.add(rec);
        }
        return out;
    }();
    return r;
}

const Records& assocRecords()
{
    static Records r = [] {
        Records out;
        std::mt19937 rng(2);
        for (int i = 0; i < kOps; ++i) {
            std::vector<unsigned char> rec = {38, 8};
            // Keys stay within 0 to 65,535, so at least 934,464 of the million records overwrite
            // an existing entry instead of adding one.
            put32(rec, rng() % 65536);
            put32(rec, rng());
            out.add(rec);
        }
        return out;
    }();
    return r;
}

struct Types {
    type_desc queue{};
    type_desc assoc{};
    td_pair_rec pair{};
    Types()
    {
        hdlvalue_register_ops();
        td_init_queue(&queue, td_builtin_sv_int(), -1);
        pair.elem = td_builtin_sv_int();
        pair.second = td_builtin_sv_int();
        assoc.kind = TD_ASSOC;
        assoc.flags = TDF_VALID | TDF_DYNAMIC;
        // Points into this same object, so a copied or moved Types would still refer to the old
        // pair. types() keeps the single instance in place.
        assoc.u.p = &pair;
    }
};

const Types& types()
{
    // Constructed on first use, which is the first record replayed inside a timed loop; later
    // calls only return the reference.
    static Types t;
    return t;
}

void BM_replay_queue(benchmark::State& state)
{
    const Records& r = queueRecords();
    for (auto _ : state) {
        alignas(8) unsigned char value[32] = {};
        const unsigned char* p = r.bytes.data();
        const unsigned char* end = p + r.bytes.size();
        while (p < end) {
            // Takes the size byte, leaving p on the operation byte. n does not count the size byte
            // itself.
            const int n = *p++;
            zvxDynApplyRecord(p, n, 1, value, &types().queue);
            p += n;
        }
        benchmark::DoNotOptimize(value);
        // The buffer is a plain array with no destructor, so the value has to be released by hand
        // before the next iteration starts with a new one. The deque's destructor also runs inside
        // its timed loop.
        zvxDynReleaseValue(&types().queue, value);
    }
}

void BM_deque_queue(benchmark::State& state)
{
    const Records& r = queueRecords();
    for (auto _ : state) {
        std::deque<int32_t> q;
        const unsigned char* p = r.bytes.data();
        const unsigned char* end = p + r.bytes.size();
        while (p < end) {
            const int n = *p++;
            // Anything other than 33 is handled as a set, which holds because queueRecords emits
            // only 33 and 38.
            if (p[0] == 33) {
                q.push_back(static_cast<int32_t>(get32(p + 2)));
            } else {
                const uint32_t i = get32(p + 2);
                // Always true for these records, since the generator draws each index below the
                // current length.
                if (i < q.size())
                    q[i] = static_cast<int32_t>(get32(p + 6));
            }
            p += n;
        }
        benchmark::DoNotOptimize(q);
    }
}

void BM_replay_assoc(benchmark::State& state)
{
    const Records& r = assocRecords();
    for (auto _ : state) {
        alignas(8) unsigned char value[32] = {};
        const unsigned char* p = r.bytes.data();
        const unsigned char* end = p + r.bytes.size();
        while (p < end) {
            const int n = *p++;
            zvxDynApplyRecord(p, n, 1, value, &types().assoc);
            p += n;
        }
        benchmark::DoNotOptimize(value);
        zvxDynReleaseValue(&types().assoc, value);
    }
}

void BM_map_assoc(benchmark::State& state)
{
    const Records& r = assocRecords();
    for (auto _ : state) {
        std::map<int32_t, int32_t> m;
        const unsigned char* p = r.bytes.data();
        const unsigned char* end = p + r.bytes.size();
        while (p < end) {
            const int n = *p++;
            // Every record in this stream is a set, so the operation byte is not tested. The key
            // is at offset 2 and the value at offset 6; operator[] adds a missing key.
            m[static_cast<int32_t>(get32(p + 2))] = static_cast<int32_t>(get32(p + 6));
            p += n;
        }
        benchmark::DoNotOptimize(m);
    }
}

BENCHMARK(BM_replay_queue)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_deque_queue)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_replay_assoc)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_map_assoc)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    return RunWithRatios(argc, argv, "Ratios, replay / standard container",
                         {
                             {"queue push-back and set / std::deque", "BM_replay_queue", "BM_deque_queue"},
                             {"associative set / std::map", "BM_replay_assoc", "BM_map_assoc"},
                         });
}

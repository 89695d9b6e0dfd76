// dovlet on damaged logs: fuzz-found files whose counts once sized gigabytes end at once
// with a message and a non-zero exit, and a sweep of cut, overwritten and flipped copies
// of a log made at test time never crashes, hangs or grows past a small memory cap, and
// never reads a cut file or a broken parcel chain as whole.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "../support/program_run.h"

namespace {

namespace fs = std::filesystem;
using testsupport::quote;
using testsupport::RunResult;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

using Bytes = std::vector<unsigned char>;
constexpr size_t kParcel = 8192;

Bytes readBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeBytes(const fs::path& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

int64_t be64(const unsigned char* p)
{
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i)
        v = (v << 8) | p[i];
    return static_cast<int64_t>(v);
}

std::string sweepVcd(int steps);

class DovletDamage : public ::testing::Test {
protected:
    fs::path dir;

    // NAME.zvx made by ferrow from sweepVcd(steps).
    void makeLog(const std::string& name, int steps)
    {
        std::ofstream(dir / (name + ".vcd")) << sweepVcd(steps);
        RunResult r =
            testsupport::runShell(quote(FERROW_PROGRAM) + " " + quote((dir / (name + ".vcd")).string()) +
                                      " " + quote((dir / (name + ".zvx")).string()),
                                  dir / "ferrow.out", dir / "ferrow.err");
        ASSERT_EQ(r.rc, 0) << r.err;
    }

    void SetUp() override
    {
        std::string tmpl = (fs::temp_directory_path() / "dovlet_damage.XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    // dovlet on a file under a memory cap of 100 MB (the address-space limit; under the
    // sanitizer, whose shadow memory needs far more, its allocator's size limit) and a
    // generous time limit that only guards against a hang (exit 124).
    RunResult dovlet(const fs::path& file)
    {
        const std::string run = "timeout 60 " + quote(DOVLET_PROGRAM) + " " + quote(file.string());
        const std::string command =
            kSanitized
                ? "ASAN_OPTIONS=detect_leaks=1:max_allocation_size_mb=100:allocator_may_return_null=0 " + run
                : "(ulimit -v 102400; exec " + run + ")";
        return testsupport::runShell(command, dir / "out.txt", dir / "err.txt");
    }
};

// A run that ended by itself: no signal, no sanitizer report, no hang, no refused memory.
void expectOrderlyEnd(const RunResult& r, const std::string& what)
{
    // A signal shows as -1, or as 128 and the signal's number from the shell.
    EXPECT_FALSE(r.rc == -1 || (r.rc > 128 && r.rc < 160))
        << what << ": " << r.rc << " " << r.err.substr(0, 400);
    EXPECT_NE(r.rc, 124) << what << ": hangs";
    EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << what << ": " << r.err.substr(0, 2000);
    EXPECT_EQ(r.err.find("runtime error"), std::string::npos) << what << ": " << r.err.substr(0, 2000);
    EXPECT_EQ(r.err.find("allocation"), std::string::npos) << what << ": " << r.err.substr(0, 400);
}

// Three files of 18 to 32 KB found by fuzzing declare a net wider than any net can be
// (2^24 bits and a little more, or 33 million), with two archive numbers listed: the
// loader made a symbol per bit, gigabytes in all.
TEST_F(DovletDamage, FuzzFoundNetsWiderThanTheFileAreRefused)
{
    struct Case {
        const char* file;
        const char* reason;
    };
    const Case cases[] = {
        {"zvx_reader_oom_1.zvx", "Net n has 33619968 bits, above the 16777216 a net can have"},
        {"zvx_reader_oom_2.zvx", "Net n has 16777217 bits, above the 16777216 a net can have"},
        {"zvx_reader_oom_3.zvx", "Net n has 17367040 bits, above the 16777216 a net can have"},
    };
    for (const Case& c : cases) {
        const fs::path file = fs::path(DOVLET_DATA_DIR) / c.file;
        RunResult r = dovlet(file);
        expectOrderlyEnd(r, c.file);
        EXPECT_EQ(r.rc, 4) << c.file << ": " << r.err;
        EXPECT_NE(r.err.find("** Error: zvxFileOpen - 4 - ZVX Error: file " + file.string() +
                             " data is corrupt.\n" + c.reason +
                             "\nZVX Error: File table of contents is corrupt.\nCannot open file: " +
                             file.string() + "\n"),
                  std::string::npos)
            << c.file << ": " << r.err;
        EXPECT_EQ(r.out.find("Obj ="), std::string::npos) << c.file;
    }
}

// A VCD of a clock, a counter, a shift register, a vector of scrambled values and a real
// over a number of clock steps: 3,000 make a log of several data parcels, 14,000 one of
// several blocks.
std::string sweepVcd(int steps)
{
    std::ostringstream v;
    v << "$timescale 1ns $end\n$scope module top $end\n$var wire 1 ! clk $end\n"
         "$var reg 16 \" cnt [15:0] $end\n$var reg 8 # lfsr [7:0] $end\n"
         "$var wire 32 $ mix [31:0] $end\n$var real 1 % r $end\n$upscope $end\n"
         "$enddefinitions $end\n#0\n$dumpvars\n0!\nb0 \"\nb1 #\nb0 $\nr0 %\n$end\n";
    auto bits = [](uint32_t x) {
        std::string b;
        do {
            b.insert(b.begin(), static_cast<char>('0' + (x & 1)));
            x >>= 1;
        } while (x);
        return b;
    };
    uint32_t cnt = 0, lfsr = 1, mix = 12345;
    for (int t = 1; t <= steps; ++t) {
        v << '#' << t * 5 << '\n' << (t % 2) << "!\n";
        if (t % 2 == 0)
            continue;
        cnt = (cnt + 1) & 0xffff;
        lfsr = ((lfsr << 1) | (((lfsr >> 7) ^ (lfsr >> 5) ^ (lfsr >> 4) ^ (lfsr >> 3)) & 1)) & 0xff;
        mix = mix * 1103515245u + 12345u;
        v << 'b' << bits(cnt) << " \"\nb" << bits(lfsr) << " #\nb" << bits(mix) << " $\n";
        if (t % 7 == 1)
            v << 'r' << t / 8.0 << " %\n";
    }
    return v.str();
}

// A log cut before its last parcel: the lines of the blocks before the cut are printed,
// then the read ends with its step label, the reason and the corrupt file's error.
TEST_F(DovletDamage, ACutLogPrintsWhatItHoldsAndFails)
{
    makeLog("long", 14000);
    const Bytes log = readBytes(dir / "long.zvx");
    const RunResult intact = dovlet(dir / "long.zvx");
    ASSERT_EQ(intact.rc, 0) << intact.err;
    const size_t last = log.size() - kParcel;
    const uint32_t owner = (uint32_t{log[last + 8176]} << 24) | (uint32_t{log[last + 8177]} << 16) |
                           (uint32_t{log[last + 8178]} << 8) | log[last + 8179];
    const fs::path cut = dir / "cut.zvx";
    writeBytes(cut, Bytes(log.begin(), log.begin() + static_cast<long>(last)));
    const RunResult r = dovlet(cut);
    EXPECT_EQ(r.rc, 255);
    EXPECT_NE(r.err.find("** Error: zvxReadDataOverRange - -2147483648 - ZVX data of channel " +
                         std::to_string(owner) +
                         " breaks off: the parcel chain leads past the end of the file (at " +
                         std::to_string(last) +
                         ")\nZVX file is corrupt and will no longer be read: " + cut.string() + "\n"),
              std::string::npos)
        << r.err;
    // The lines of every time before the last one printed are those of the whole dump (the
    // last time was cut off in the middle of its changes).
    std::string done = r.out;
    const size_t lastLine = done.rfind('\n', done.size() - 2) + 1;
    const std::string lastTime = done.substr(lastLine, done.find('\t', lastLine) - lastLine + 1);
    while (!done.empty() &&
           done.compare(done.rfind('\n', done.size() - 2) + 1, lastTime.size(), lastTime) == 0)
        done.erase(done.rfind('\n', done.size() - 2) + 1);
    EXPECT_GT(done.size(), r.out.size() / 2);
    EXPECT_EQ(intact.out.rfind(done, 0), 0u) << "the lines printed are the start of the whole dump";
    EXPECT_LT(r.out.size(), intact.out.size());
    EXPECT_NE(r.out.find("\tostrel_zvx:/top/cnt\t"), std::string::npos) << "change lines are printed";
}

// A few hundred damaged copies of one log, chosen by a fixed seed: cut at a random byte,
// random bytes over a stretch, a flipped bit in a parcel trailer or in the record header
// a parcel starts with. Whatever the damage, dovlet ends by itself within the memory cap;
// a cut file and a chain whose link is broken always end with a non-zero exit, whatever
// lines were printed before.
TEST_F(DovletDamage, DamagedCopiesNeverReadAsWhole)
{
    makeLog("sweep", 3000);
    const Bytes log = readBytes(dir / "sweep.zvx");
    ASSERT_EQ(log.size() % kParcel, 0u);
    ASSERT_GE(log.size() / kParcel, 6u) << "the log must have several data parcels";
    const RunResult intact = dovlet(dir / "sweep.zvx");
    ASSERT_EQ(intact.rc, 0) << intact.err;

    // Parcels whose trailer links to a next parcel: the chains a flip can break.
    std::vector<size_t> linked;
    for (size_t p = 1; p < log.size() / kParcel; ++p)
        if (be64(&log[p * kParcel + 8184]) != 0)
            linked.push_back(p);
    ASSERT_FALSE(linked.empty());

    std::mt19937_64 rng(101);
    auto below = [&](size_t n) { return static_cast<size_t>(rng() % n); };
    const int scale = kSanitized ? 1 : 4;
    const fs::path damaged = dir / "damaged.zvx";
    int cases = 0;
    auto check = [&](const Bytes& bytes, const std::string& what, bool mustFail) {
        writeBytes(damaged, bytes);
        const RunResult r = dovlet(damaged);
        expectOrderlyEnd(r, what);
        if (mustFail) {
            EXPECT_NE(r.rc, 0) << what << " reads as whole";
        } else if (r.rc == 0) {
            EXPECT_TRUE(r.out == intact.out) << what << ": a changed dump with exit 0";
        }
        ++cases;
    };
    // Exit 0 is allowed only where the damage left every value as it was (bytes the
    // reader never uses); changed values with exit 0 are not checked for random bytes in
    // the middle of compressed data, which no reader can tell from values.
    auto checkLoose = [&](const Bytes& bytes, const std::string& what) {
        writeBytes(damaged, bytes);
        expectOrderlyEnd(dovlet(damaged), what);
        ++cases;
    };

    for (int i = 0; i < 24 * scale; ++i) {
        const size_t at = 1 + below(log.size() - 1);
        check(Bytes(log.begin(), log.begin() + static_cast<long>(at)), "cut at " + std::to_string(at), true);
    }
    for (int i = 0; i < 12 * scale; ++i) {
        Bytes b = log;
        const size_t from = below(b.size());
        const size_t n = std::min(b.size() - from, 1 + below(4096));
        for (size_t k = 0; k < n; ++k)
            b[from + k] = static_cast<unsigned char>(rng());
        checkLoose(b, "random bytes at " + std::to_string(from) + "+" + std::to_string(n));
    }
    for (int i = 0; i < 16 * scale; ++i) {
        Bytes b = log;
        const size_t p = linked[below(linked.size())];
        const size_t at = p * kParcel + 8176 + below(16);
        b[at] ^= static_cast<unsigned char>(1u << below(8));
        // The next-parcel link (the last 8 bytes) is the chain itself; the owner and the
        // unused word may name no channel and change nothing.
        check(b, "flipped trailer byte " + std::to_string(at), at % kParcel >= 8184);
    }
    for (int i = 0; i < 12 * scale; ++i) {
        Bytes b = log;
        // The 12 bytes every piece record starts with (tag, length and the two block ids).
        const size_t at = (1 + below(log.size() / kParcel - 1)) * kParcel + below(12);
        b[at] ^= static_cast<unsigned char>(1u << below(8));
        check(b, "flipped block header byte " + std::to_string(at), false);
    }
    EXPECT_EQ(cases, 64 * scale);
}

// A value past its type: an enumeration position for which the file declares no literal.
// The writer stores what its caller gives, so its calls make such a log. The changes before
// the value are printed; the read then fails with the reason, whether the value is the
// signal's first or a later one. A value on the last literal reads as whole.
TEST_F(DovletDamage, AnEnumerationValuePastItsLiteralsIsCorrupt)
{
    struct Case {
        const char* name;
        const char* first;  // the value at time 0
        const char* later;  // the value at time 20
        int rc;
        const char* position;
    } cases[] = {
        {"whole", "0", "2", 0, nullptr},
        {"later", "0", "3", 255, "3"},
        {"far", "1", "200", 255, "200"},
        {"first", "5", "1", 255, "5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path zvx = dir / (std::string(c.name) + ".zvx");
        const std::string commands =
            std::string("scope 20 top work top\nenum st IDLE RUN STOP\nreg r 3 0\n") + "time 0\nv 1 1 " +
            c.first + "\nv 2 1 0000\ntime 10\nv 2 0 0001\n" + "time 20\nv 1 0 " + c.later +
            "\ntime 30\nv 2 0 0011\nclose 30\n";
        std::ofstream(dir / "commands.txt") << commands;
        RunResult w = testsupport::runShell(quote(ZVX_WR_PROGRAM) + " " + quote(zvx.string()) + " 0 7 < " +
                                                quote((dir / "commands.txt").string()),
                                            dir / "wr.out", dir / "wr.err");
        ASSERT_EQ(w.rc, 0) << w.out << w.err;
        const RunResult r = dovlet(zvx);
        expectOrderlyEnd(r, c.name);
        EXPECT_EQ(r.rc, c.rc) << r.out << r.err;
        if (!c.position) {
            EXPECT_NE(r.out.find("\tSTOP\n"), std::string::npos) << r.out;
            EXPECT_EQ(r.err, "");
            continue;
        }
        EXPECT_NE(r.err.find("** Error: zvxReadDataOverRange - -2147483648 - ZVX value of signal number "),
                  std::string::npos)
            << r.err;
        EXPECT_NE(r.err.find(std::string(" lies past its type: enumeration position ") + c.position +
                             " of 3 literals (block at "),
                  std::string::npos)
            << r.err;
        EXPECT_NE(r.err.find("ZVX file is corrupt and will no longer be read: " + zvx.string() + "\n"),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(r.out.find("\t30\t"), std::string::npos) << "nothing after the value is printed:\n"
                                                           << r.out;
    }
}

}  // namespace

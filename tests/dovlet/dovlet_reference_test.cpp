// dovlet's change lines against a reference made in this process the plain way, through
// the reader calls: one line per delivered change and start notice (the value at the
// start of the read, a first value later), its value text from zvxValueToString at the
// moment of the delivery, cut at 9,999 characters; a time with a start notice has its
// lines in walk order, one per signal. dovlet writes its lines by
// other means (texts straight from the value bytes, a table for strengths, the lines of
// one time written together after their delivery); the lines must not change. The inputs
// hold every value kind a VCD gives, aliases of one kind and of two, a signal changed
// twice at one time, an event, reals inf and nan, wide vectors and times past 2^32, and
// enough signals that one time's lines outnumber dovlet's look-ahead and its buffer.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "../support/program_run.h"
#include "hdlvalue/hdlvalue_ops.h"
#include "types/tool_utils.h"
#include "zvx/reader/zvx_api.h"
#include "zvx/reader/zvx_kind_class.h"
#include "zvx/reader/zvx_pack.h"
#include "zvx/reader/zvx_path.h"
#include "zvx/reader/zvx_value_text.h"

namespace {

namespace fs = std::filesystem;
using testsupport::quote;
using testsupport::RunResult;

// The kinds dovlet's walk lists and the kinds whose changes it prints.
constexpr uint32_t kWalkLow = 0xffff9ffe;
constexpr uint32_t kWalkHigh = 0x722dfff7;
constexpr uint32_t kWatchLow = 0xffe01100;
constexpr uint32_t kWatchHigh = 0x1000c0b6;

struct Watch {
    std::string path;
    ZvxValueId* value;
    size_t index;  // in walk order
};

ZvxPackId* g_pack = nullptr;
std::string* g_lines = nullptr;

// The lines of the time being delivered: (walk index, line) in delivery order.
struct Pending {
    int64_t time = 0;
    bool hasStart = false;
    std::vector<std::pair<size_t, std::string>> lines;
};
Pending g_pending;

void flushPending()
{
    auto& lines = g_pending.lines;
    if (g_pending.hasStart) {
        std::stable_sort(lines.begin(), lines.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        lines.erase(std::unique(lines.begin(), lines.end(),
                                [](const auto& a, const auto& b) { return a.first == b.first; }),
                    lines.end());
    }
    for (const auto& [index, line] : lines)
        *g_lines += line;
    lines.clear();
    g_pending.hasStart = false;
}

int onChange(void* data, int reason)
{
    if (reason != 3 && reason != 1)
        return 0;
    const auto* w = static_cast<const Watch*>(data);
    int64_t time = 0;
    zvxPackGetTime(g_pack, &time);
    if (time != g_pending.time) {
        flushPending();
        g_pending.time = time;
    }
    g_pending.hasStart |= reason == 1;
    const char* text = zvxValueToString(w->value, 0, 0);
    g_pending.lines.emplace_back(w->index,
                                 std::to_string(time) + '\t' + w->path.substr(0, 1023) + '\t' +
                                     (text ? std::string(text, strnlen(text, 9999)) : std::string()) + '\n');
    return 0;
}

// Depth first from the top, as dovlet walks (a 504 or 506 under a 66 is left out).
void walk(ZvxObj* top, std::vector<ZvxObj*>& out)
{
    struct Level {
        ZvxIterator* it;
        int parentKind;
    };
    std::vector<Level> stack;
    if (ZvxIterator* it = zvxSymChildren64(top, kWalkLow, kWalkHigh))
        stack.push_back({it, zvxSymbolIntAttribute(top, 17)});
    while (!stack.empty()) {
        ZvxObj* child = zvxIterate(stack.back().it);
        if (!child) {
            zvxIteratorDestroy(stack.back().it);
            stack.pop_back();
            continue;
        }
        const int kind = zvxSymbolIntAttribute(child, 17);
        if ((kind == 504 || kind == 506) && stack.back().parentKind == 66)
            continue;
        out.push_back(child);
        if (kind == 62)
            continue;
        if (ZvxIterator* it = zvxSymChildren64(child, kWalkLow, kWalkHigh))
            stack.push_back({it, kind});
    }
}

// The reference change lines of a ZVX file.
std::string referenceLines(const fs::path& zvx)
{
    hdlvalue_register_ops();
    EXPECT_EQ(zvxInit(), 0);
    ZvxFile* file = zvxFileOpen(zvx.c_str(), "ostrel_zvx");
    EXPECT_NE(file, nullptr) << zvx;
    if (!file)
        return {};
    std::vector<ZvxObj*> list;
    ZvxObj* top = zvxFileGetTopRegion(file);
    EXPECT_NE(top, nullptr);
    if (top) {
        list.push_back(top);
        walk(top, list);
    }
    std::string lines;
    g_lines = &lines;
    g_pack = zvxPackCreate();
    std::vector<Watch> watched;
    for (ZvxObj* sym : list)
        if (zvxSymbolKindInMask64(sym, kWatchLow, kWatchHigh)) {
            const char* p = zvxSymbolStringAttribute(sym, 1);
            watched.push_back({p ? p : "", zvxValueCreate(sym), watched.size()});
        }
    size_t k = 0;
    for (ZvxObj* sym : list)
        if (zvxSymbolKindInMask64(sym, kWatchLow, kWatchHigh)) {
            EXPECT_EQ(zvxAddSignalEventCB(g_pack, sym, watched[k].value, 2, onChange, &watched[k]), 0);
            ++k;
        }
    g_pending = Pending{};
    EXPECT_EQ(zvxReadDataOverRange(g_pack, 0, 0, 0, 0xffffffffu, 0x7fffffffu, 100, nullptr, nullptr, nullptr),
              0);
    flushPending();
    for (Watch& w : watched)
        zvxValueDestroy(w.value);
    zvxPackDestroy(g_pack);
    g_pack = nullptr;
    g_lines = nullptr;
    EXPECT_EQ(zvxFileClose(file), 0);
    return lines;
}

// dovlet's output without the header and hierarchy lines.
std::string changeLines(const std::string& out)
{
    std::string lines;
    size_t at = 0;
    while (at < out.size()) {
        size_t end = out.find('\n', at);
        end = end == std::string::npos ? out.size() : end + 1;
        const std::string_view line(out.data() + at, end - at);
        if (!line.starts_with("ZVX ") && !line.starts_with("Top Context = ") && !line.starts_with("Obj = "))
            lines.append(line);
        at = end;
    }
    return lines;
}

std::string bits(uint64_t v, int n)
{
    std::string s;
    for (int i = n - 1; i >= 0; --i)
        s += static_cast<char>('0' + ((v >> (i % 64)) & 1));
    return s;
}

// Every kind a VCD gives, with the awkward cases, over the given number of times.
std::string kindsVcd(int times = 120)
{
    std::string v =
        "$timescale 1fs $end\n$scope module top $end\n"
        "$var wire 1 ! w $end\n$var wire 1 ! w_alias $end\n$var reg 1 ! r_alias $end\n"
        "$var wire 4 \" n [3:0] $end\n$var wire 70 # wn [69:0] $end\n"
        "$var reg 1 $ q $end\n$var reg 8 % r [7:0] $end\n$var reg 130 & big [129:0] $end\n"
        "$var integer 32 ' i $end\n$var real 64 ( x $end\n$var event 1 ) ev $end\n"
        "$var parameter 32 * p $end\n$var reg 12000 + huge $end\n"
        "$var time 64 , t $end\n$var wire 1 - \\esc.aped[3] $end\n"
        "$scope begin blk $end\n$var reg 3 . s [2:0] $end\n$var wire 1 / c $end\n$upscope $end\n"
        "$upscope $end\n$enddefinitions $end\n#0\n$dumpvars\n0!\nb0 \"\nb0 #\n0$\nb0 %\nb0 &\nb0 '\n"
        "r0 (\nb101 *\nb0 +\nb0 ,\n0-\nb0 .\n0/\n$end\n";
    const char* scalars[] = {"0", "1", "x", "z"};
    const char* reals[] = {"1.5", "-2.25e-7", "inf", "-inf", "nan", "1e300", "0", "123456789"};
    uint64_t s = 0x9e3779b97f4a7c15ull;
    auto next = [&] {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return s;
    };
    for (int t = 1; t <= times; ++t) {
        // Times past 2^32 from the middle on.
        const uint64_t time = t < 60 ? uint64_t(t) * 1000 : uint64_t(t) * 100000000ull;
        v += "#" + std::to_string(time) + "\n";
        v += std::string(scalars[next() & 3]) + "!\n";
        v += "b" + std::string(1, "01xz"[next() & 3]) + bits(next(), 3) + " \"\n";
        v += "b" + bits(next(), 64) + std::string(1, "01xz"[next() & 3]) + "01x10 #\n";
        v += std::string(scalars[next() & 3]) + "$\n";
        v += "b" + bits(next(), 8) + " %\n";
        if (t % 3 == 0)
            v += "bx" + bits(next(), 64) + "z" + bits(next(), 64) + " &\n";
        else
            v += "b1" + bits(next(), 64) + bits(next(), 64) + "1 &\n";
        v += "b" + bits(next(), 32) + " '\n";
        v += "r" + std::string(reals[next() % 8]) + " (\n";
        if (t % 4 == 0)
            v += "1)\n";
        if (t % 10 == 0)
            v += "b1" + bits(next(), 64) + std::string(11935, t % 20 ? '0' : 'x') + " +\n";
        v += "b" + bits(time, 64) + " ,\n";
        v += std::string(scalars[next() & 3]) + "-\n";
        // The same signals twice at one time: one line with the last value.
        v += "b" + bits(next(), 3) + " .\nb" + bits(next(), 3) + " .\n";
        v += std::string(scalars[next() & 3]) + "/\n" + std::string(scalars[next() & 3]) + "/\n";
    }
    return v;
}

// Many one-bit wires and some vectors in nested scopes, most changing at every time.
std::string manyVcd()
{
    std::string v = "$timescale 1ns $end\n$scope module top $end\n";
    auto code = [](int i) {
        std::string c;
        for (int k = i + 1; k > 0; k /= 90)
            c += static_cast<char>('!' + k % 90);
        return c;
    };
    int n = 0;
    for (int g = 0; g < 12; ++g) {
        v += "$scope module g" + std::to_string(g) + " $end\n$scope module u $end\n";
        for (int b = 0; b < 60; ++b)
            v += "$var wire 1 " + code(n++) + " q" + std::to_string(b) + " $end\n";
        v += "$var reg 16 " + code(n++) + " acc [15:0] $end\n$upscope $end\n$upscope $end\n";
    }
    v += "$upscope $end\n$enddefinitions $end\n";
    uint64_t s = 88172645463325252ull;
    for (int t = 0; t < 150; ++t) {
        v += "#" + std::to_string(t * 5) + "\n";
        for (int i = 0; i < n; ++i) {
            s ^= s << 13;
            s ^= s >> 7;
            s ^= s << 17;
            if (s % 5 == 0)
                continue;
            if (i % 61 == 60)
                v += "b" + bits(s, 16) + " " + code(i) + "\n";
            else
                v += std::string(1, "01xz"[(s >> 8) % 7 < 5 ? (s >> 8) & 1 : 2 + ((s >> 9) & 1)]) + code(i) +
                     "\n";
        }
    }
    return v;
}

// Ports of an extended VCD: every state letter with strengths 0 to 7.
std::string portsVcd()
{
    std::string v =
        "$timescale 1ns $end\n$scope module top $end\n$var port 1 <0 p $end\n"
        "$var port 2 <1 q $end\n$var port 1 <2 r $end\n$upscope $end\n$enddefinitions $end\n";
    const std::string states = "01?FAaBbCcLlHhUuNnDdZXTf";
    uint64_t s = 0x2545F4914F6CDD1Dull;
    auto next = [&] {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return s;
    };
    auto strengths = [&] {
        return " " + std::to_string(next() % 8) + " " + std::to_string(next() % 8) + " ";
    };
    for (int t = 0; t < 400; ++t) {
        v += "#" + std::to_string(t) + "\n";
        v += "p" + std::string(1, states[next() % states.size()]) + strengths() + "<0\n";
        v += "p" + std::string(1, states[next() % states.size()]) +
             std::string(1, states[next() % states.size()]) + " " + std::to_string(next() % 8) +
             std::to_string(next() % 8) + " " + std::to_string(next() % 8) + std::to_string(next() % 8) +
             " <1\n";
        v += "p" + std::string(1, states[t % states.size()]) + " " + std::to_string(t / 24 % 8) + " " +
             std::to_string((t / 3) % 8) + " <2\n";
    }
    return v;
}

TEST(DovletReference, ChangeLinesEqualThePlainDump)
{
    std::string tmpl = (fs::temp_directory_path() / "dovlet_ref.XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    const fs::path dir = tmpl;
    struct Case {
        const char* name;
        std::string vcd;
        size_t leastLines;
    };
    const Case cases[] = {
        {"kinds", kindsVcd(), 1500},
        {"many", manyVcd(), 50000},
        {"ports", portsVcd(), 900},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path vcd = dir / (std::string(c.name) + ".vcd");
        const fs::path zvx = dir / (std::string(c.name) + ".zvx");
        std::ofstream(vcd) << c.vcd;
        RunResult f = testsupport::runShell(
            quote(FERROW_PROGRAM) + " " + quote(vcd.string()) + " " + quote(zvx.string()), dir / "ferrow.out",
            dir / "ferrow.err");
        ASSERT_EQ(f.rc, 0) << f.err;
        RunResult d = testsupport::runShell(quote(DOVLET_PROGRAM) + " " + quote(zvx.string()),
                                            dir / "out.txt", dir / "err.txt");
        ASSERT_EQ(d.rc, 0) << d.err;
        const std::string got = changeLines(d.out);
        const std::string want = referenceLines(zvx);
        EXPECT_GE(std::count(want.begin(), want.end(), '\n'), static_cast<long>(c.leastLines));
        if (got != want) {
            size_t at = 0;
            while (at < got.size() && at < want.size() && got[at] == want[at])
                ++at;
            const size_t from = want.rfind('\n', at) == std::string::npos ? 0 : want.rfind('\n', at) + 1;
            ADD_FAILURE() << "first difference at byte " << at << "\nwant: " << want.substr(from, 200)
                          << "\ngot:  " << got.substr(from, 200);
        }
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
}

// Full buffers are written on a worker thread unless DOVLET_WRITE_THREAD=0, and the
// lines made on the formatter unless DOVLET_FORMAT_THREAD=0: the same bytes every way,
// and a write that fails after the workers have started (a full device, a file size
// limit past the first buffer) ends with the same partial output, message and exit code
// as the sequential writes.
TEST(DovletReference, WorkerAndSequentialWritesGiveTheSameOutput)
{
    std::string tmpl = (fs::temp_directory_path() / "dovlet_thr.XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    const fs::path dir = tmpl;
    const fs::path vcd = dir / "many.vcd";
    const fs::path zvx = dir / "many.zvx";
    std::ofstream(vcd) << manyVcd();
    RunResult f =
        testsupport::runShell(quote(FERROW_PROGRAM) + " " + quote(vcd.string()) + " " + quote(zvx.string()),
                              dir / "ferrow.out", dir / "ferrow.err");
    ASSERT_EQ(f.rc, 0) << f.err;
    struct Case {
        const char* name;
        const char* shell;  // runs dovlet with its output redirected
        int rc;
        const char* error;
    };
    const Case cases[] = {
        {"file", "dovlet >out.txt", 0, ""},
        {"full", "dovlet >/dev/full", 255,
         "cannot write the dump to standard output: No space left on device"},
        {"limit", "trap '' XFSZ; ulimit -f 3000; dovlet >out.txt", 255,
         "cannot write the dump to standard output: File too large"},
    };
    for (const Case& c : cases) {
        const char* modes[] = {"DOVLET_WRITE_THREAD=0 ", "DOVLET_FORMAT_THREAD=0 ", ""};
        std::string outputs[3];
        for (int mode = 0; mode < 3; ++mode) {
            SCOPED_TRACE(std::string(c.name) + " " + (*modes[mode] ? modes[mode] : "with both workers"));
            std::string cmd = c.shell;
            cmd.replace(cmd.find("dovlet"), 6,
                        modes[mode] + quote(DOVLET_PROGRAM) + " " + quote(zvx.string()));
            fs::remove(dir / "out.txt");
            RunResult r = testsupport::runShell("cd " + quote(dir.string()) + " && (" + cmd + ")",
                                                dir / "sh.out", dir / "err.txt");
            EXPECT_EQ(r.rc, c.rc) << r.err;
            EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
            outputs[mode] = testsupport::slurp(dir / "out.txt");
        }
        EXPECT_TRUE(outputs[0] == outputs[1]) << c.name << ": the outputs differ";
        EXPECT_TRUE(outputs[0] == outputs[2]) << c.name << ": the outputs differ";
        if (std::string(c.name) == "file") {
            EXPECT_GT(outputs[0].size(), size_t{3} << 19);  // two full buffers and a part
        }
        if (std::string(c.name) == "limit") {
            EXPECT_EQ(outputs[0].size(), size_t{3000} * 512);  // the limit in the shell's blocks
        }
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
}

// The lines are made on a formatter thread from copies of the values unless
// DOVLET_FORMAT_THREAD=0: the same bytes, messages and exit codes either way, on every
// value kind (the long kinds file and the many wires fill several of the formatter's
// chunks; the ports stay under one, made when the dump ends), and on damaged files whose
// read fails part way, after the formatter has made lines.
TEST(DovletReference, FormatterAndSequentialLinesAreTheSame)
{
    std::string tmpl = (fs::temp_directory_path() / "dovlet_fmt.XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    const fs::path dir = tmpl;
    struct Input {
        const char* name;
        std::string vcd;
    };
    const Input inputs[] = {{"kinds", kindsVcd(900)}, {"many", manyVcd()}, {"ports", portsVcd()}};
    for (const Input& in : inputs) {
        std::ofstream(dir / (std::string(in.name) + ".vcd")) << in.vcd;
        RunResult f = testsupport::runShell(quote(FERROW_PROGRAM) + " " +
                                                quote((dir / (std::string(in.name) + ".vcd")).string()) +
                                                " " + quote((dir / (std::string(in.name) + ".zvx")).string()),
                                            dir / "ferrow.out", dir / "ferrow.err");
        ASSERT_EQ(f.rc, 0) << f.err;
    }
    // The long kinds file with 64 bytes of one block damaged, at a half, three quarters
    // and seven eighths of the file (the blocks there hold changes, not the table of
    // contents at the end).
    const std::string kinds = testsupport::slurp(dir / "kinds.zvx");
    const size_t blocks = kinds.size() / 8192;
    ASSERT_GE(blocks, 8u);
    std::vector<std::string> files = {"kinds.zvx", "many.zvx", "ports.zvx"};
    for (const size_t block : {blocks / 2, blocks * 3 / 4, blocks * 7 / 8}) {
        std::string damaged = kinds;
        for (size_t i = block * 8192 + 100; i < block * 8192 + 164; ++i)
            damaged[i] = static_cast<char>(damaged[i] ^ 0x5a);
        files.push_back("damaged" + std::to_string(block) + ".zvx");
        std::ofstream(dir / files.back(), std::ios::binary) << damaged;
    }
    bool failedPartWay = false;
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        RunResult runs[2];
        for (int mode = 0; mode < 2; ++mode)
            runs[mode] = testsupport::runShell(std::string(mode ? "" : "DOVLET_FORMAT_THREAD=0 ") +
                                                   quote(DOVLET_PROGRAM) + " " + quote((dir / file).string()),
                                               dir / "out.txt", dir / "err.txt");
        EXPECT_EQ(runs[0].rc, runs[1].rc);
        EXPECT_EQ(runs[0].err, runs[1].err);
        EXPECT_TRUE(runs[0].out == runs[1].out) << "the outputs differ";
        if (!file.starts_with("damaged")) {
            EXPECT_EQ(runs[1].rc, 0) << runs[1].err;
        } else if (runs[1].rc == 255 && runs[1].err.find("zvxReadDataOverRange - ") != std::string::npos &&
                   changeLines(runs[1].out).size() > (size_t{1} << 20)) {
            failedPartWay = true;
        }
    }
    // At least one damaged block is met after more lines than a chunk of change records holds.
    EXPECT_TRUE(failedPartWay);
    std::error_code ec;
    fs::remove_all(dir, ec);
}

}  // namespace

// The value section read on the reader thread against the sequential grammar: the same
// callbacks with the same payloads, lines and error codes, in the same order, the same
// trace text and the same result, on generated dumps, on copies cut at many points and
// with malformed items inserted, and when a callback stops the reading.
#include "vcd/vcdr.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string_view>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

struct Transcript {
    std::string text;
    long stopAt = -1;  // the callback number that answers `stopWith`
    int stopWith = 0;
    long count = 0;
};

// A resolver for the tests: any pure function of the code will do.
intptr_t testResolve(const void* context, const char* code, size_t length)
{
    uintptr_t h = reinterpret_cast<uintptr_t>(context);
    for (size_t i = 0; i < length; ++i)
        h = h * 31 + static_cast<unsigned char>(code[i]);
    return static_cast<intptr_t>(h & 0xFFFFFF);
}
const int kResolverContext = 17;

// The test resolver's answers for the short codes, which a client may hand the reader
// thread beside the resolver; readWith hands them over while g_useShortAnswers is set.
const uint32_t* testShortAnswers()
{
    static const std::vector<uint32_t> answers = [] {
        std::vector<uint32_t> a(kVcdrShortCodeSlots, 0xFFFFFFFFu);
        for (int c0 = 0; c0 < 256; ++c0)
            for (int c1 = -1; c1 < 256; ++c1) {
                const char code[2] = {static_cast<char>(c0), static_cast<char>(c1)};
                const size_t length = c1 < 0 ? 1 : 2;
                if (const int at = vcdrShortCodeSlot(code, length); at >= 0)
                    a[static_cast<size_t>(at)] =
                        static_cast<uint32_t>(testResolve(&kResolverContext, code, length));
            }
        return a;
    }();
    return answers.data();
}
bool g_useShortAnswers = false;

// What the reader thread adds to a change (lengths, the resolver's answer, a real read
// ahead) must agree with the change itself; the sequential grammar leaves them 0.
void checkExtras(int kind, const VcdrCbData* d)
{
    if (kind == VCDR_CB_SCALAR) {
        if (d->scalar.codeLength) {
            EXPECT_EQ(static_cast<size_t>(d->scalar.codeLength), std::strlen(d->scalar.code));
        }
        if (d->scalar.slot) {
            EXPECT_EQ(d->scalar.slot - 1,
                      testResolve(&kResolverContext, d->scalar.code, std::strlen(d->scalar.code)));
        }
    } else if (kind == VCDR_CB_VECTOR) {
        if (d->vector.codeLength) {
            EXPECT_EQ(static_cast<size_t>(d->vector.codeLength), std::strlen(d->vector.code));
        }
        if (d->vector.valueLength) {
            EXPECT_EQ(static_cast<size_t>(d->vector.valueLength), std::strlen(d->vector.value));
        }
        if (d->vector.slot) {
            EXPECT_EQ(d->vector.slot - 1,
                      testResolve(&kResolverContext, d->vector.code, std::strlen(d->vector.code)));
        }
        if (d->vector.readAhead & 1) {
            EXPECT_TRUE(d->vector.value[0] == 'r' || d->vector.value[0] == 'R') << d->vector.value;
            EXPECT_EQ(d->vector.real, std::strtod(d->vector.value + 1, nullptr)) << d->vector.value;
        }
    }
}

int recordCallback(int kind, VcdrCbData* d, void* client)
{
    auto& t = *static_cast<Transcript*>(client);
    checkExtras(kind, d);
    char buf[160];
    int n = std::snprintf(buf, sizeof buf, "%d %d %d", kind, vcdrGetLine(), vcdrGetErrorCode());
    t.text.append(buf, static_cast<size_t>(n));
    switch (kind) {
    case VCDR_CB_TIME:
        n = std::snprintf(buf, sizeof buf, " %ld:%ld", static_cast<long>(d->time.high),
                          static_cast<long>(d->time.low));
        t.text.append(buf, static_cast<size_t>(n));
        break;
    case VCDR_CB_SCALAR:
        t.text += std::string(" [") + d->scalar.code + "] " + static_cast<char>(d->scalar.value);
        break;
    case VCDR_CB_VECTOR: t.text += std::string(" [") + d->vector.code + "] " + d->vector.value; break;
    case VCDR_CB_PORT: t.text += std::string(" [") + d->port.code + "] " + d->port.value; break;
    case VCDR_CB_END_COMMAND: t.text += " " + std::to_string(d->endCommand.kind); break;
    case VCDR_CB_VAR: t.text += std::string(" [") + d->var.code + "] " + d->var.name; break;
    default: break;
    }
    t.text += '\n';
    if (t.count++ == t.stopAt) {
        if (t.stopWith == -1) {
            vcdrResetState();  // closes the file being read
            return 0;
        }
        return t.stopWith;
    }
    return 0;
}

// Direct calls that hand each change to recordCallback in the callback's own form,
// counting themselves: the reader thread must give them what it gives the callback.
Transcript* g_directTranscript = nullptr;
long g_directCalls = 0;

int directTime(int64_t time)
{
    ++g_directCalls;
    VcdrCbData d{};
    const auto u = static_cast<uint64_t>(time);
    d.time.high = static_cast<intptr_t>(u >> 32);
    d.time.low = static_cast<intptr_t>(u & 0xFFFFFFFFu);
    return recordCallback(VCDR_CB_TIME, &d, g_directTranscript);
}

int directScalar(const char* code, int value, intptr_t codeLength, intptr_t slot)
{
    ++g_directCalls;
    VcdrCbData d{};
    d.scalar.code = code;
    d.scalar.value = value;
    d.scalar.codeLength = codeLength;
    d.scalar.slot = slot;
    return recordCallback(VCDR_CB_SCALAR, &d, g_directTranscript);
}

int directVector(const char* code, const char* value, intptr_t codeLength, intptr_t valueLength,
                 intptr_t slot, const double* real, const void* prepared)
{
    ++g_directCalls;
    VcdrCbData d{};
    d.vector.code = code;
    d.vector.value = value;
    d.vector.codeLength = codeLength;
    d.vector.valueLength = valueLength;
    d.vector.slot = slot;
    d.vector.readAhead = real ? 1 : 0;
    d.vector.real = real ? *real : 0.0;
    d.vector.prepared = prepared;
    return recordCallback(VCDR_CB_VECTOR, &d, g_directTranscript);
}

int otherCallback(int, VcdrCbData*, void*) { return 0; }

const VcdrValueHandlers kDirect = {recordCallback, directTime, directScalar, directVector, nullptr};
// Registered for another callback: never to be called.
const VcdrValueHandlers kDirectForOther = {otherCallback, directTime, directScalar, directVector, nullptr};

struct ReadResult {
    std::string transcript;
    std::string err;  // what the reader wrote to standard error
    int code = 0;
    int lastLine = 0;
};

ReadResult readWith(int mode, const std::string& path, long stopAt = -1, int stopWith = 0,
                    const VcdrValueHandlers* direct = nullptr)
{
    vcdrResetState();
    vcdrSetReadThread(mode);
    Transcript t;
    t.stopAt = stopAt;
    t.stopWith = stopWith;
    vcdrRegisterCB(recordCallback, &t);
    vcdrSetCodeResolver(testResolve, &kResolverContext, nullptr,
                        g_useShortAnswers ? testShortAnswers() : nullptr);
    g_directTranscript = &t;
    vcdrSetValueHandlers(direct);
    testing::internal::CaptureStderr();
    ReadResult r;
    r.code = vcdrFileRead(path.c_str(), 0, 1);
    r.err = testing::internal::GetCapturedStderr();
    r.lastLine = vcdrGetLine();
    r.transcript = t.text;
    vcdrResetState();
    return r;
}

void expectSame(const std::string& path, const std::string& what, long stopAt = -1, int stopWith = 0,
                const VcdrValueHandlers* direct = nullptr)
{
    const ReadResult seq = readWith(0, path, stopAt, stopWith);
    const ReadResult thr = readWith(2, path, stopAt, stopWith, direct);
    EXPECT_EQ(thr.code, seq.code) << what;
    EXPECT_EQ(thr.lastLine, seq.lastLine) << what;
    EXPECT_EQ(thr.err, seq.err) << what;
    if (thr.transcript != seq.transcript) {
        // The first line that differs, not two long texts.
        std::istringstream a(seq.transcript), b(thr.transcript);
        std::string la, lb;
        int n = 0;
        while (std::getline(a, la) && std::getline(b, lb) && la == lb)
            ++n;
        ADD_FAILURE() << what << ": callback " << n << " differs: sequential '" << la << "', threaded '" << lb
                      << "'";
    }
}

class VcdrThread : public ::testing::Test {
protected:
    std::string dir;
    void SetUp() override
    {
        std::string tmpl = ::testing::TempDir() + "vcdr_thread.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
    }
    void TearDown() override
    {
        std::string cmd = "rm -rf '" + dir + "'";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
        vcdrResetState();
    }
    std::string write(const std::string& name, const std::string& data)
    {
        std::string path = dir + "/" + name;
        std::ofstream(path, std::ios::binary) << data;
        return path;
    }
};

// A dump with codes of one to eleven characters, scalars in every letter, vectors with
// x and z, reals, dump commands, comments and attribute blocks among the changes, blank
// runs and CR LF line ends.
std::string generatedDump(int steps, uint64_t seed)
{
    auto next = [&seed](uint32_t n) {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<uint32_t>((seed >> 33) % n);
    };
    std::string head = "$date today $end\n$timescale 1ps $end\n$scope module top $end\n";
    std::vector<std::string> codes;
    std::vector<int> kinds;  // 0 scalar, 1 vector, 2 real
    for (int i = 0; i < 60; ++i) {
        std::string code;
        const int len = 1 + i % 11;
        for (int k = 0; k < len; ++k)
            code += static_cast<char>(33 + next(94));
        codes.push_back(code);
        kinds.push_back(i % 3);
        const char* kind = i % 3 == 0 ? "wire 1" : i % 3 == 1 ? "reg 13" : "real 64";
        head += std::string("$var ") + kind + " " + code + " v" + std::to_string(i) + " $end\n";
    }
    head += "$upscope $end\n$enddefinitions $end\n";
    std::string body;
    const char* scalars = "01xzXZhHlLuUwWdD-";
    for (int t = 0; t < steps; ++t) {
        switch (next(40)) {
        case 0: body += "# " + std::to_string(t * 7) + "\n"; break;  // blanks inside
        case 1: body += "#" + std::to_string(t * 7) + "\r\n"; break;
        case 2: body += "$comment a\nmulti-line $ comment $end\n"; break;
        case 3: body += "$dumpoff\n"; break;
        case 4: body += "$dumpon\n"; break;
        case 5: body += "$dumpall\n"; break;
        case 6: body += "$end\n"; break;
        case 7: body += "$attrbegin misc 07 x 1 $end\n"; break;
        case 8: body += "\n\n   \t"; break;
        default: body += "#" + std::to_string(t * 7) + "\n"; break;
        }
        for (uint32_t n = next(6); n > 0; --n) {
            const size_t i = next(static_cast<uint32_t>(codes.size()));
            if (kinds[i] == 0) {
                body += scalars[next(17)];
                if (next(8) == 0)
                    body += " ";
                body += codes[i] + "\n";
            } else if (kinds[i] == 1) {
                body += next(2) ? "b" : "B";
                for (uint32_t k = 1 + next(13); k > 0; --k)
                    body += "01xz"[next(4)];
                body += " " + codes[i] + "\n";
            } else {
                static const char* const reals[] = {"1.5", "-2e-3", "0", "nan", "inf", "1e308", "foo", "+3"};
                body += std::string(next(2) ? "r" : "R") + reals[next(8)] + " " + codes[i] + "\n";
            }
        }
    }
    return head + body;
}

TEST_F(VcdrThread, GeneratedDumpsGiveTheSameCallbacks)
{
    // Large enough for many batches and several reads of the stream.
    const std::string big = generatedDump(25000, 7);
    ASSERT_GT(big.size(), 600000u);
    const std::string path = write("big.vcd", big);
    expectSame(path, "whole dump");
    // The short codes' slots from the client's table (checkExtras checks every slot).
    g_useShortAnswers = true;
    expectSame(path, "whole dump, short answers");
    g_useShortAnswers = false;
    // Every line ended by CR LF.
    std::string crlf;
    for (const char c : big)
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    expectSame(write("crlf.vcd", crlf), "whole dump, CR LF line ends");
    // Stopped by a callback inside the section, with 2 (an error) or 3 (stop), or by a
    // callback that resets the reader (closing the file under the thread).
    for (long at : {200L, 40000L}) {
        expectSame(path, "stopped with 2 at " + std::to_string(at), at, 2);
        expectSame(path, "stopped with 3 at " + std::to_string(at), at, 3);
        expectSame(path, "reset at " + std::to_string(at), at, -1);
    }
}

// The client's direct calls in place of the callback: the same changes, lines, errors and
// stops as the sequential grammar's callbacks; handlers made for another callback are
// left alone.
TEST_F(VcdrThread, DirectCallsGiveTheSameCallbacks)
{
    const std::string path = write("big.vcd", generatedDump(25000, 9));
    g_directCalls = 0;
    expectSame(path, "whole dump, direct calls", -1, 0, &kDirect);
    EXPECT_GT(g_directCalls, 50000) << "the changes went through the direct calls";
    for (long at : {300L, 30000L}) {
        expectSame(path, "direct calls stopped with 2 at " + std::to_string(at), at, 2, &kDirect);
        expectSame(path, "direct calls stopped with 3 at " + std::to_string(at), at, 3, &kDirect);
        expectSame(path, "direct calls, reset at " + std::to_string(at), at, -1, &kDirect);
    }
    const std::string full = generatedDump(150, 29);
    for (size_t cut = full.find("$enddefinitions"); cut <= full.size(); cut += 97)
        expectSame(write("cut.vcd", full.substr(0, cut)), "direct calls, cut at " + std::to_string(cut), -1,
                   0, &kDirect);
    g_directCalls = 0;
    expectSame(path, "handlers of another callback", -1, 0, &kDirectForOther);
    EXPECT_EQ(g_directCalls, 0);
}

// The client's hint before each record replayed: the slots of the records four and two
// further on (0 past the batch and for records that are no changes), and the same
// callbacks as without it. The direct calls and the hint write one log in their order:
// the records' own slots come from the calls between two hints.
std::vector<std::array<intptr_t, 3>> g_aheadLog;  // {0 hint, later, soon} or {1 change, slot, 0}
int loggedTime(int64_t time)
{
    g_aheadLog.push_back({1, 0, 0});
    return directTime(time);
}
int loggedScalar(const char* code, int value, intptr_t codeLength, intptr_t slot)
{
    g_aheadLog.push_back({1, slot, 0});
    return directScalar(code, value, codeLength, slot);
}
int loggedVector(const char* code, const char* value, intptr_t codeLength, intptr_t valueLength,
                 intptr_t slot, const double* real, const void* prepared)
{
    g_aheadLog.push_back({1, slot, 0});
    return directVector(code, value, codeLength, valueLength, slot, real, prepared);
}
void loggedAhead(intptr_t later, intptr_t soon) { g_aheadLog.push_back({0, later, soon}); }
const VcdrValueHandlers kDirectWithAhead = {recordCallback, loggedTime, loggedScalar, loggedVector,
                                            loggedAhead};

TEST_F(VcdrThread, HintNamesTheChangesAhead)
{
    const std::string path = write("big.vcd", generatedDump(25000, 13));
    g_aheadLog.clear();
    expectSame(path, "whole dump, direct calls with the hint", -1, 0, &kDirectWithAhead);
    // Each record's slot: that of the change replayed after its hint, 0 when none was.
    std::vector<std::array<intptr_t, 2>> hints;
    std::vector<intptr_t> slots;
    for (const auto& e : g_aheadLog) {
        if (e[0] == 0) {
            hints.push_back({e[1], e[2]});
            slots.push_back(0);
        } else if (!slots.empty()) {
            slots.back() = e[1];
        }
    }
    ASSERT_GT(hints.size(), 50000u);
    size_t named = 0, nameable = 0;
    for (size_t j = 0; j + 4 < hints.size(); ++j) {
        for (const auto& [k, got] : {std::pair<size_t, intptr_t>{4, hints[j][0]}, {2, hints[j][1]}}) {
            if (got != 0) {
                ASSERT_EQ(got, slots[j + k]) << "record " << j << ", " << k << " on";
            }
            nameable += slots[j + k] != 0;
            named += got != 0;
        }
    }
    // Only the records near a batch's end have none ahead of them in it.
    EXPECT_GT(named, nameable * 9 / 10);
}

// Real texts the thread reads ahead (plain decimals of every length, with and without a
// point, signs, leading zeros, up to and past 2^53 and 22 places) reach the callback with
// the number strtod reads from them (checkExtras), and the same callbacks.
TEST_F(VcdrThread, RealsReadAheadAsStrtodReadsThem)
{
    uint64_t seed = 31;
    auto next = [&seed](uint32_t n) {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<uint32_t>((seed >> 33) % n);
    };
    std::string vcd =
        "$timescale 1ps $end\n$scope module top $end\n$var real 64 r x $end\n$upscope $end\n"
        "$enddefinitions $end\n";
    const std::vector<std::string> fixed = {"9007199254740992",
                                            "9007199254740993",
                                            "0.0000000000000000000001",
                                            "0.00000000000000000000001",
                                            "-0",
                                            "-0.0",
                                            "00.50",
                                            "5.",
                                            "1.5e3",
                                            "12345678901234567890",
                                            "1234567890123456789",
                                            "0.1",
                                            "-2.000675125013751"};
    for (int t = 0; t < 20000; ++t) {
        std::string text;
        if (t < static_cast<int>(fixed.size())) {
            text = fixed[static_cast<size_t>(t)];
        } else {
            if (next(3) == 0)
                text += '-';
            for (uint32_t k = 1 + next(next(4) == 0 ? 24 : 10); k > 0; --k)
                text += static_cast<char>('0' + next(10));
            if (next(4) != 0) {
                text += '.';
                for (uint32_t k = next(4) == 0 ? next(26) : 1 + next(16); k > 0; --k)
                    text += static_cast<char>('0' + next(10));
            }
        }
        vcd += "#" + std::to_string(t) + "\nr" + text + " x\n";
    }
    expectSame(write("reals.vcd", vcd), "plain reals");
}

// Vector values of 1 to 140 characters with codes of 1 to 20: the texts are copied in
// steps of sixteen up to 64 characters and whole past that.
std::string vectorsOfManyLengths()
{
    std::string items;
    for (int n = 1; n <= 140; ++n) {
        items += "b";
        for (int k = 0; k < n; ++k)
            items += "01xz"[(n * 7 + k * 3) % 4];
        items += " " + std::string(static_cast<size_t>(1 + n % 20), static_cast<char>('!' + n % 90)) + "\n";
    }
    return items;
}

// Vector changes whose value ends at every place of a sixteen-byte step, with codes of
// a few characters that end in the same step or the next, after every kind of blank,
// with control bytes (which end no word) in the value or the code, and every line end.
std::string vectorsAroundTheSteps()
{
    const char* const blanks[] = {" ", "  ", "\t", "\n", " \n ", "\r\n"};
    const char* const ends[] = {"\n", "\r\n", " \n", "\t\t\n"};
    std::string items;
    int n = 0;
    for (int len = 1; len <= 50; ++len)
        for (int codeLength : {1, 2, 3, 14, 15, 16, 17}) {
            ++n;
            std::string value = "b";
            for (int k = 0; k < len; ++k)
                value += "0110x1z0"[(len + k * 5) % 8];
            std::string code;
            for (int k = 0; k < codeLength; ++k)
                code += static_cast<char>('!' + (len * 11 + k * 7 + codeLength) % 94);
            if (n % 9 == 0)
                value[static_cast<size_t>(1 + n % len)] = '\x01';
            if (n % 13 == 0)
                code[static_cast<size_t>(n % codeLength)] = '\x1f';
            items += value + blanks[n % 6] + code + ends[n % 4];
        }
    return items;
}

// Items the thread does not take go back to the sequential grammar, which then reads the
// rest: each is inserted into a large dump at a point well inside its value section.
TEST_F(VcdrThread, UnusualItemsGoBackToTheSequentialGrammar)
{
    const std::string base = generatedDump(3000, 11);
    const size_t at = base.find('\n', base.size() / 3) + 1;
    const std::string longToken = "b" + std::string(40000, '1') + " !\n";
    const struct {
        const char* name;
        std::string item;
    } cases[] = {
        {"unknown line", "?what is this\n"},
        {"unknown command", "$bogus\n"},
        {"vcdclose twice", "$vcdclose $end\n$vcdclose $end\n"},
        {"header command", "$timescale 1ns $end\n"},
        {"port value", "p0 6 6 !\n"},
        {"over-long token", longToken},
        {"0xFF after a code", "1!\xff\n"},
        {"0xFF alone", "\xff\n"},
        {"non-breaking space", "1\xa0!\n"},
        {"time without digits", "#x\n"},
        {"negative time", "#-5\n"},
        {"unterminated comment", "$comment no end"},
        {"0xFF after a time", "#12\xff\n"},
        {"0xFF after the time mark",
         "#\xff"
         "5\n"},
        {"0xFF after a vector value", "b101\xff !\n"},
        {"0xFF in a comment", "$comment a\xff $end\n"},
        {"words like $end in a comment", "$comment $endx x$end $end\n"},
        {"attribute block", "$attrbegin a b $end\n$attrend $end\n"},
        // taken by the thread: tokens on lines of their own
        {"value and code on two lines", "1\n\n!\nb1x\n\n\\\"\n#\n\n77\n"},
        {"time and code run together", "#12!\n1\t!\n"},
        {"time with signs", "#1-2\n#--3\n#99999999999999999999999\n#-99999999999999999999\n"},
        // times of every digit count around the eight-digit steps and the 64-bit limit
        {"long times",
         "#12345678\n#123456789\n#1234567890123456\n#12345678901234567\n#123456789012345678\n"
         "#999999999999999999\n#9223372036854775807\n#9223372036854775808\n#9999999999999999999\n"
         "#18446744073709551616\n#000000000000000000000001\n#0\n#12345678-9\n#1234567x\n"},
        {"vectors of many lengths", vectorsOfManyLengths()},
        {"vectors around the sixteen-byte steps", vectorsAroundTheSteps()},
        {"NUL in a vector value", "b10" + std::string(1, '\0') + "1 !\n"},
        {"NUL in a vector's code", "b101 !" + std::string(1, '\0') + "\n"},
        {"0xFF in a vector's code", "b1010101010101 !\xff\n"},
        {"0xFF just after a vector value's sixteen bytes", "b101010101010101\xff !\n"},
        {"non-breaking space after a vector value", "b101\xa0!\n"},
        // bytes past ASCII inside words, which end none
        {"bytes past ASCII in values and codes",
         "b1\x80"
         "01 !\nb101 \xfe!\n1\xc3\xa9\n#5\x90\nr1.5\x81 !\n"},
        {"a delete byte in a value and a code",
         "b1\x7f"
         "1 !\n0\x7f\n"},
    };
    for (const auto& c : cases) {
        const bool atEnd = std::string(c.name) == "unterminated comment";
        const std::string text = atEnd ? base + c.item : base.substr(0, at) + c.item + base.substr(at);
        expectSame(write("case.vcd", text), c.name);
    }
}

// Copies of a small dump cut at every few bytes: the end falls inside every kind of item.
TEST_F(VcdrThread, DumpsCutAtManyPoints)
{
    const std::string full = generatedDump(150, 23);
    const size_t from = full.find("$enddefinitions");
    ASSERT_NE(from, std::string::npos);
    for (size_t cut = from; cut <= full.size(); cut += 23)
        expectSame(write("cut.vcd", full.substr(0, cut)), "cut at " + std::to_string(cut));
}

// A compressed dump whose stream is damaged in the middle fails at the same place.
TEST_F(VcdrThread, DamagedCompressedDump)
{
    const std::string text = generatedDump(15000, 5);
    const std::string path = dir + "/d.vcd.gz";
    gzFile gz = gzopen(path.c_str(), "wb1");
    ASSERT_NE(gz, nullptr);
    ASSERT_EQ(gzwrite(gz, text.data(), static_cast<unsigned>(text.size())), static_cast<int>(text.size()));
    gzclose(gz);
    expectSame(path, "intact compressed dump");
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (size_t at : {bytes.size() / 2, bytes.size() - 6}) {
        std::string bad = bytes;
        bad[at] = static_cast<char>(bad[at] ^ 0x55);
        expectSame(write("bad.vcd.gz", bad), "damaged at " + std::to_string(at));
        expectSame(write("short.vcd.gz", bytes.substr(0, at)), "compressed cut at " + std::to_string(at));
    }
}

TEST_F(VcdrThread, SwitchAndDefaults)
{
    vcdrResetState();
    unsetenv("VCDR_READ_THREAD");
    vcdrResetState();
    EXPECT_EQ(vcdrGetReadThread(), 1);
    vcdrSetReadThread(0);
    EXPECT_EQ(vcdrGetReadThread(), 0);
    vcdrSetReadThread(7);  // back to the default
    EXPECT_EQ(vcdrGetReadThread(), 1);
    setenv("VCDR_READ_THREAD", "0", 1);
    vcdrResetState();
    EXPECT_EQ(vcdrGetReadThread(), 0);
    unsetenv("VCDR_READ_THREAD");
    vcdrResetState();
    EXPECT_EQ(vcdrGetReadThread(), 1);
}

}  // namespace

// Transaction debug switches and the debug log: switch reading, the log stream and its
// lines, hex dumps, kind names, descriptor dumps, list headers.
#include "types/tr_debug.h"

#include "types/type_desc.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// Sets environment variables, calls the debug functions and compares the log file with the exact
// text expected. Switches are read once and then remembered, so the fixture unsets each variable
// and resets the module before and after each test, and a test that changes a variable already
// read must reset as well. A logging test calls to_file before its first log line, then logs, then
// reads the result with text(). A variable newly used by a test belongs in kVars, or its value
// leaks into later tests.
class TrDebug : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* v : kVars)
            unsetenv(v);
        // The process id in the name keeps test processes running side by side out of each other's
        // log.
        log_ = fs::temp_directory_path() / ("trdebug_" + std::to_string(getpid()) + ".log");
        fs::remove(log_);
        tr_debug_reset();
    }
    void TearDown() override
    {
        tr_debug_reset();
        for (const char* v : kVars)
            unsetenv(v);
        fs::remove(log_);
    }
    void to_file() { setenv("QZT_TR_DBG_FILE", log_.c_str(), 1); }
    // Reads the file before the module has been reset, so it relies on each log call having put
    // its output into the file already.
    std::string text()
    {
        std::ifstream in(log_);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    static constexpr const char* kVars[] = {"QZT_TR",
                                            "QZT_TLM",
                                            "QZT_TR_DBG_TRACE",
                                            "QZT_TR_DBG_FILE",
                                            "QZT_TR_DISABLE_WAVE_DRAW",
                                            "QZT_TR_DBG_WAVE",
                                            "QZT_TR_SHOW_ONE_FIBER"};
    fs::path log_;
};

TEST_F(TrDebug, YesNoSwitches)
{
    EXPECT_EQ(tr_on(), 1);  // unset: on
    EXPECT_EQ(tr_tlm_on(), 1);
    EXPECT_EQ(tr_dbg_trace_on(), 0);  // unset: off
    // The checks above have fixed the answers for unset variables. Without this reset the values
    // set next would go unnoticed.
    tr_debug_reset();
    setenv("QZT_TR", "0", 1);
    // Any text does not mean on: "yes" turns this switch off, although leaving it unset turns it
    // on.
    setenv("QZT_TLM", "yes", 1);
    setenv("QZT_TR_DBG_TRACE", "true", 1);
    setenv("QZT_TR_SHOW_ONE_FIBER", "1", 1);
    EXPECT_EQ(tr_on(), 0);
    EXPECT_EQ(tr_tlm_on(), 0);
    EXPECT_EQ(tr_enabled(), 0);
    EXPECT_EQ(tr_dbg_trace_on(), 0);  // only "1" switches it on
    EXPECT_EQ(tr_show_one_fiber_on(), 1);
    // Read once: later changes of the environment do not count.
    setenv("QZT_TR", "1", 1);
    EXPECT_EQ(tr_on(), 0);
    tr_debug_reset();
    EXPECT_EQ(tr_on(), 1);
    EXPECT_EQ(tr_enabled(), 1);
}

TEST_F(TrDebug, TextSwitchesAndDrawingLetters)
{
    EXPECT_EQ(tr_dbg_wave_value(), nullptr);
    // This getter gives an empty text for an unset variable, where the one above gives null.
    EXPECT_STREQ(tr_disable_wave_draw_text(), "");
    EXPECT_EQ(tr_draw_t_enabled(), 1);
    tr_debug_reset();
    setenv("QZT_TR_DISABLE_WAVE_DRAW", "TBlrk", 1);
    setenv("QZT_TR_DBG_WAVE", "xyz", 1);
    EXPECT_STREQ(tr_dbg_wave_value(), "xyz");
    EXPECT_STREQ(tr_disable_wave_draw_value(), "TBlrk");
    EXPECT_EQ(tr_draw_t_enabled(), 0);
    EXPECT_EQ(tr_draw_b_enabled(), 0);
    EXPECT_EQ(tr_draw_l_enabled(), 1);  // lower-case letters have no effect
    EXPECT_EQ(tr_draw_r_enabled(), 1);
    EXPECT_EQ(tr_draw_k_enabled(), 1);
}

TEST_F(TrDebug, FlagAndWatch)
{
    // The flag is stored as 0 or 1, so 7 comes back as 1.
    EXPECT_EQ(tr_dbg_set_flag(7), 1);
    EXPECT_EQ(tr_dbg_flag(), 1);
    EXPECT_EQ(tr_dbg_set_flag(0), 0);
    int a = 5, b = 9;
    tr_dbg_watch_word(&a);
    a = 6;
    tr_dbg_watch_word(&b);
    // The first watched word stays: the second call changes nothing, and the value is the 5 read
    // when watching began, not the later 6.
    EXPECT_EQ(tr_dbg_watched_address(), &a);
    EXPECT_EQ(tr_dbg_watched_value(), 5);
}

TEST_F(TrDebug, LogLinesAndLevels)
{
    to_file();
    setenv("QZT_TR_DBG_TRACE", "1", 1);
    tr_dbg_printf("a");
    // Continues the line opened by "a". The level mark is written once, when a line opens, so both
    // pieces share it.
    tr_dbg_printf("b\n");
    tr_dbg_indent_pop();  // at level 0: nothing
    // The level rises before the begin line is written and falls after the end line, so both carry
    // the deeper mark.
    tr_dbg_begin("op");
    tr_dbg_printf("inside %d", 3);
    tr_dbg_end_line();
    tr_dbg_end_line();  // no open line: nothing
    tr_dbg_end("op");
    // The smallest value has no positive counterpart in 64 bits, so printing it by plain negation
    // would overflow.
    tr_dbg_print_int64(INT64_MIN);
    tr_dbg_end_line();
    EXPECT_EQ(text(), "-- ab\n---- op begin:\n---- inside 3\n---- op end.\n-- -9223372036854775808\n");
}

TEST_F(TrDebug, LogAppendsToAnExistingFile)
{
    {
        // The inner block closes this stream, so the old text is on disk before the log opens the
        // file.
        std::ofstream(log_) << "old\n";
    }
    to_file();
    tr_dbg_printf("new\n");
    EXPECT_EQ(text(), "old\n-- new\n");
}

TEST_F(TrDebug, HexDump)
{
    to_file();
    unsigned char bytes[20];
    // Steps of 17 give 00, 11, 22 up to FF at index 15. Index 16 gives 272, which is cut to 10 in
    // hex, the start of the second line.
    for (int i = 0; i < 20; ++i)
        bytes[i] = static_cast<unsigned char>(i * 17);
    tr_dbg_hex_dump(bytes, 20);
    // A null block and a length of zero add nothing to the log.
    tr_dbg_hex_dump(nullptr, 4);
    tr_dbg_hex_dump(bytes, 0);
    const std::string out = text();
    std::string first = std::string("-- ") + tr_dbg_hex_pointer(bytes) + ":  ";
    for (int i = 0; i < 16; ++i) {
        char b[8];
        std::snprintf(b, sizeof b, "%02X ", bytes[i]);
        first += b;
    }
    // Sixteen bytes fill a line, so the other four go on a line labelled with the address of the
    // first of them.
    const std::string second = std::string("-- ") + tr_dbg_hex_pointer(bytes + 16) + ":  10 21 32 43 \n";
    EXPECT_EQ(out, first + "\n" + second);
}

TEST_F(TrDebug, KindNamesMarksAndDumps)
{
    type_desc td{};
    td.kind = 13;
    EXPECT_STREQ(td_debug_kind_name(&td), "UNKNOWN TD KIND (13)");
    td.kind = 2;
    td.sub_flags = 0x20;
    EXPECT_STREQ(td_debug_kind_name(&td), "TD_RECORD(CROSS)");
    // With bit 0x04 set beside 0x20 the suffix disappears.
    td.sub_flags = 0x24;
    EXPECT_STREQ(td_debug_kind_name(&td), "TD_RECORD");
    td.kind = 264;
    EXPECT_STREQ(td_debug_kind_name(&td), "TD_SC_ENUM");
    EXPECT_STREQ(hundred_mark(101), "+");
    EXPECT_STREQ(hundred_mark(99), "-");
    EXPECT_STREQ(hundred_mark(100), "100");

    to_file();
    type_desc elem{};
    elem.kind = 4;
    elem.dir = 1;
    elem.size = 4;
    elem.width = 32;
    elem.left.i = 0;
    elem.right.i = 7;
    elem.high.i = 7;
    elem.low.i = 0;
    type_desc arr{};
    arr.kind = 1;
    arr.dir = -1;
    arr.sub_flags = 0x40;
    arr.size = 32;
    arr.width = 256;
    arr.flags = 0x3;
    arr.left.i = 7;
    arr.high.i = 7;
    arr.u.elem = &elem;
    td_debug_dump(&arr);
    // Writes the array alone, whereas the dump above also follows the element pointer and sets it
    // one level deeper.
    td_debug_line(&arr);
    td_debug_dump(nullptr);
    char a[32], e[32];
    std::snprintf(a, sizeof a, "%p", static_cast<void*>(&arr));
    std::snprintf(e, sizeof e, "%p", static_cast<void*>(&elem));
    EXPECT_EQ(text(), std::string("-- TD (") + a +
                          "): TD_ARRAY - .T...... Sz: 32   W: 256 BRF: 00000003 (7,0,7,0) \n" + "---- TD (" +
                          e + "): TD_INTEGER + F: 00 Sz: 4    W: 32 (0,7,7,0) \n" + "-- TD (" + a +
                          "): TD_ARRAY - Sz: 32   W: 256 (7,0,7,0) \n");
}

TEST_F(TrDebug, ListHeaders)
{
    TrList* plain = trListCreate(0x5, nullptr, nullptr, __FILE__, __LINE__);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->flags, 0x5u);
    EXPECT_EQ(plain->alloc, nullptr);
    EXPECT_EQ(plain->head, nullptr);
    EXPECT_EQ(plain->count, 0u);
    // Made without hooks, so it goes back through the module's own free. The hooked list below
    // must use its own hook.
    tr_mem_free(plain, __FILE__, __LINE__, nullptr);

    // Static because a lambda with captures would not convert to the plain function pointer of the
    // hook.
    static int allocations = 0;
    tr_alloc_hook alloc = [](void*, size_t size) {
        ++allocations;
        return std::calloc(1, size);
    };
    tr_free_hook release = [](void* block) { std::free(block); };
    TrList* hooked = trListCreate(0x9, alloc, release, __FILE__, __LINE__);
    ASSERT_NE(hooked, nullptr);
    // Creating a list makes one block, the header.
    EXPECT_EQ(allocations, 1);
    EXPECT_EQ(hooked->alloc, alloc);
    EXPECT_EQ(hooked->free, release);
    EXPECT_EQ(hooked->flags, 0x9u);
    hooked->free(hooked);
}

}  // namespace

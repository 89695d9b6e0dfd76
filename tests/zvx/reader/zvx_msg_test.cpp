// Message formats and message records: conversion letters to argument readers, records
// decoded against the bytes left in their block, and the corrupt cases that must never be
// read past.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "types/zvx_alloc.h"
#include "zvx/format/zvx_error.h"
#include "zvx/format/zvx_file.h"
#include "zvx/format/zvx_hooks.h"
#include "zvx/format/zvx_toc_tokens.h"
#include "zvx/reader/zvx_ipack.h"
#include "zvx/reader/zvx_msg.h"
#include "zvx/reader/zvx_sym_seams.h"

#include <tcl.h>

namespace {

// Exercises message formats end to end: a format is stored in a file's table, a hand-built
// big-endian record is decoded against it, and the registered callback turns the arguments into
// strings that the tests compare. The fixture links file, channel, source and trigger, so decoding
// needs only the source and a byte range. The callback reads a shared format pointer, which a test
// must set after storing the format and before decoding. The last two tests work without the
// fixture, on conversion counting and on definitions given as Tcl lists.
struct Delivery {
    int32_t value = 0;
    int32_t index = 0;
    std::vector<std::string> args;
};

// The callback gets argument words but not their types, so it looks them up here. It is
// dereferenced unchecked: a test that expects a delivery has to set it first.
ZvxMsgFormat* g_format = nullptr;

// Turns each argument word into a string according to the reader letter in the same position, then
// appends one Delivery to the vector passed as trigger data. Returns 0 after each delivery.
int record(uint32_t, uint32_t, int32_t, int32_t value, int32_t index, const char*, const char*,
           ZvxMsgArg* args, void* data)
{
    auto* out = static_cast<std::vector<Delivery>*>(data);
    Delivery d{value, index, {}};
    for (int32_t i = 0; i < g_format->typeCount; ++i) {
        const char t = g_format->types[i];
        // For these letters the argument word holds the address of a C string. Its text is copied,
        // so the later comparisons don't depend on how long that storage lives.
        if (t == 's' || t == 'F' || t == 'I')
            d.args.emplace_back(reinterpret_cast<const char*>(args[i]));
        else if (t == 'c')
            d.args.emplace_back(1, static_cast<char>(args[i]));
        else
            d.args.push_back(std::to_string(args[i]));
    }
    out->push_back(d);
    return 0;
}

// Supplies each test with a fresh file and one trigger that logs into `seen`. The trigger, source
// and channel point at one another as members, so they stay valid for the whole test.
class Messages : public ::testing::Test {
protected:
    ZvxFile* file = nullptr;
    ZvxChannel channel{};
    ZvxSource source{};
    ZvxMsgTrigger trigger{};
    std::vector<Delivery> seen;

    void SetUp() override
    {
        zvxMsgRegisterServices();
        file = zvxiFileCreate("m", 0);
        ASSERT_NE(file, nullptr);
        channel.file = file;
        channel.kind = ZVX_MSG_CHANNEL;
        // The decoder is handed only the source, so the file that owns the format table must be
        // reachable through this channel.
        source.word = &channel;
        trigger.fn = record;
        trigger.data = &seen;
        trigger.source = &source;
        source.msgTriggers = &trigger;
        // The two strings pair up by position: %d gets reader 'i', %f gets 'd', while %s, %c and
        // %h keep their own letter. Letters left out, such as x, have no reader.
        zvxMsgSetConversions(file, nullptr, "%s%d%c%h%f", "%s%i%c%h%d");
    }
    void TearDown() override { zvxiFileDestroy(file); }

    // Returns the number of bytes the record took, or a negative value for a corrupt one. The end
    // pointer is the exact end of the vector, so a truncated vector stands for a block that ends
    // early.
    int64_t decode(const std::vector<unsigned char>& bytes)
    {
        return zvxMsgDecode(&source, bytes.data(), bytes.data() + bytes.size());
    }
};

std::vector<unsigned char> be32(uint32_t v)
{
    return {static_cast<unsigned char>(v >> 24), static_cast<unsigned char>(v >> 16),
            static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)};
}

std::vector<unsigned char> cat(std::initializer_list<std::vector<unsigned char>> parts)
{
    std::vector<unsigned char> out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Encodes a text as a length byte and its characters. Lengths from 255 up don't fit beside the
// marker, so they become byte 255 and a 32-bit length: 254 characters take 255 bytes, 255
// characters take 260.
std::vector<unsigned char> text(const std::string& t)
{
    std::vector<unsigned char> out;
    if (t.size() < 255)
        out.push_back(static_cast<unsigned char>(t.size()));
    else {
        out.push_back(255);
        auto n = be32(static_cast<uint32_t>(t.size()));
        out.insert(out.end(), n.begin(), n.end());
    }
    out.insert(out.end(), t.begin(), t.end());
    return out;
}

TEST_F(Messages, TextAndDecimalConversionsMakeTextAndWordReaders)
{
    ASSERT_EQ(zvxMsgRead(file, nullptr, 3, 1234, 2, "at %s: %d", ""), 0);
    g_format = zvxMsgFormatAt(file, 3);
    ASSERT_NE(g_format, nullptr);
    EXPECT_EQ(std::string(g_format->types, 2), "si");
    // The record is 15 bytes: 4 for the index, 1 + 6 for the text and 4 for the word. -7 travels
    // as 0xfffffff9 and must come back signed.
    const auto rec = cat({be32(3), text("top.u1"), be32(static_cast<uint32_t>(-7))});
    EXPECT_EQ(decode(rec), static_cast<int64_t>(rec.size()));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].value, 1234);
    EXPECT_EQ(seen[0].index, 3);
    EXPECT_EQ(seen[0].args, (std::vector<std::string>{"top.u1", "-7"}));
}

TEST_F(Messages, LongTextsUseTheMarkerAndABigEndianLength)
{
    ASSERT_EQ(zvxMsgRead(file, nullptr, 0, 1, 1, "%s", ""), 0);
    g_format = zvxMsgFormatAt(file, 0);
    // The sizes straddle the switch of form: 254 is the last one-byte length, 255 the first that
    // needs the marker.
    for (size_t n : {254u, 255u, 300u}) {
        seen.clear();
        const std::string t(n, 'q');
        const auto rec = cat({be32(0), text(t)});
        // Byte 4 is the first one after the index, so it is either the length itself or the
        // marker.
        EXPECT_EQ(rec[4], n < 255 ? n : 255u);
        EXPECT_EQ(decode(rec), static_cast<int64_t>(rec.size())) << n;
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].args[0], t);
    }
}

TEST_F(Messages, CharactersSecondTextAndEmptyReaders)
{
    // "%h" reads nothing but takes a slot; the second text's conversions follow the first's.
    ASSERT_EQ(zvxMsgRead(file, nullptr, 1, 9, 3, "%c%h", "%d"), 0);
    g_format = zvxMsgFormatAt(file, 1);
    const auto rec = cat({be32(1), {'Z'}, be32(42)});
    // 4 index bytes, 1 for the character, none for %h and 4 for the word make 9. The empty reader
    // still delivers a 0 between "Z" and "42".
    EXPECT_EQ(decode(rec), 9);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].args, (std::vector<std::string>{"Z", "0", "42"}));
    EXPECT_EQ(zvxMsgSkip(&source, rec.data(), rec.data() + rec.size()), 9);
    EXPECT_EQ(seen.size(), 1u);  // skipping calls nobody
}

TEST_F(Messages, CorruptRecordsAreNeverReadPast)
{
    ASSERT_EQ(zvxMsgRead(file, nullptr, 2, 1, 2, "%s %d", ""), 0);
    // One conversion but a slot count of 0. Storing this succeeds; it is decoding a record of
    // index 4 that has to fail.
    ASSERT_EQ(zvxMsgRead(file, nullptr, 4, 1, 0, "%d", ""), 0);  // more readers than slots
    g_format = zvxMsgFormatAt(file, 2);
    struct Case {
        const char* what;
        std::vector<unsigned char> bytes;
    };
    // Each entry breaks one rule. For example, the text past the end claims 9 characters with 2
    // left, and the long length claims 0x7fffffff with 1 left, a size that could overflow a
    // careless end computation.
    const std::vector<Case> cases = {
        {"short index", {0, 0, 2}},
        {"index outside the table", cat({be32(5000), text("a"), be32(1)})},
        {"negative index", cat({be32(0xffffffffu), text("a"), be32(1)})},
        {"index with no format", cat({be32(7), text("a"), be32(1)})},
        {"text past the end", cat({be32(2), {9, 'a', 'b'}})},
        {"long length past the end", cat({be32(2), {255, 0x7f, 0xff, 0xff, 0xff, 'a'}})},
        {"marker without its length", cat({be32(2), {255, 0, 0}})},
        {"word cut short", cat({be32(2), text("a"), {0, 0, 1}})},
        {"readers above the slots", cat({be32(4), be32(1)})},
    };
    for (const Case& c : cases) {
        EXPECT_LT(decode(c.bytes), 0) << c.what;
        EXPECT_LT(zvxMsgSkip(&source, c.bytes.data(), c.bytes.data() + c.bytes.size()), 0) << c.what;
    }
    // No partial delivery is allowed: in "word cut short" the text is complete, yet the callback
    // must not run because the following word has only 3 of its 4 bytes.
    EXPECT_TRUE(seen.empty());
}

TEST_F(Messages, UnknownLettersHaveNoReaderAndTheTableGrows)
{
    // 'x' has no entry in the map; a letter of 200 or more never has one.
    EXPECT_EQ(zvxMsgArgType(file, 'x'), 0);
    EXPECT_EQ(zvxMsgArgType(file, 230), 0);
    EXPECT_EQ(zvxMsgArgType(file, 'd'), 'i');
    // An unsupported conversion is reported on stderr while the call still returns 0 and stores
    // the format, so the text has to be captured to be checked.
    testing::internal::CaptureStderr();
    ASSERT_EQ(zvxMsgRead(file, nullptr, 600, 5, 1, "%x", ""), 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find(
                  "ERROR(zvxMsgRead): unsupported message format type: ?\n"),
              std::string::npos);
    auto* table = static_cast<ZvxMsgTable*>(file->messages);
    // Storing index 600 leaves room for indexes 0 to 767, which makes 768 the first one outside
    // the table.
    EXPECT_EQ(table->capacity, 768);
    ASSERT_NE(zvxMsgFormatAt(file, 600), nullptr);
    EXPECT_EQ(zvxMsgFormatAt(file, 768), nullptr);
    EXPECT_EQ(zvxMsgRead(file, nullptr, -1, 5, 1, "%d", ""), ZVX_ERR_ILLEGAL_ARG);
    EXPECT_EQ(zvxMsgRead(file, nullptr, 1, 5, -1, "%d", ""), ZVX_ERR_ILLEGAL_ARG);
    EXPECT_EQ(zvxMsgRead(nullptr, nullptr, 1, 5, 1, "%d", ""), ZVX_ERR_ARG);
}

// The result is the 1-based position of the first conversion with the letter, counted on from the
// format into the text, or 0 if there is none. With "%s" and "%c %d", d is third. A null string
// adds nothing, and a lone percent at the end is no conversion.
TEST(MessageConversionNumber, CountsFormatFirstAndSkipsPercentPercent)
{
    struct Case {
        int letter;
        const char* format;
        const char* text;
        int want;
    } cases[] = {
        {'d', "%s %d", "", 2}, {'s', "%% %s", "%d", 1}, {'d', "%s", "%c %d", 3},
        {'x', "%s", "%d", 0},  {'d', nullptr, "%d", 1}, {'d', "100%", nullptr, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(zvxMsgConversionNumber(c.letter, c.format, c.text), c.want)
            << (c.format ? c.format : "NULL") << " | " << (c.text ? c.text : "NULL");
}

ZvxFile* g_sim = nullptr;
// Reads the global at each call, so the test can switch from no dataset to a real one without
// installing the hook again.
ZvxFile* simFile() { return g_sim; }

TEST(MessageDefineFromList, ParsesTheListAndRefusesBadDefinitions)
{
    zvxMsgRegisterServices();
    Tcl_Interp* interp = Tcl_CreateInterp();
    g_sim = nullptr;
    zvxSymbolSeams()->simDataset = simFile;
    // The list holds index, value, slot count, format and text; the first argument is the command
    // word.
    const char* ok[] = {"def", "12 77 2 {%s at %d} {}"};
    EXPECT_EQ(zvxMsgDefineFromList(interp, 2, ok), TCL_OK);  // no simulation dataset
    g_sim = zvxiFileCreate("sim", 0);
    zvxMsgSetConversions(g_sim, nullptr, "%s%d", "%s%i");
    EXPECT_EQ(zvxMsgDefineFromList(interp, 2, ok), TCL_OK);
    ZvxMsgFormat* m = zvxMsgFormatAt(g_sim, 12);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->value, 77);
    EXPECT_STREQ(m->format, "%s at %d");
    // Refused are a negative index, a negative slot count, a hexadecimal value, four elements
    // instead of five, and text that is no valid Tcl list. All give the same error message.
    const char* bad[][2] = {{"def", "-1 77 2 a b"},
                            {"def", "1 77 -2 a b"},
                            {"def", "1 0x4d 2 a b"},
                            {"def", "1 2 3 a"},
                            {"def", "{unbalanced"}};
    for (auto& b : bad) {
        EXPECT_EQ(zvxMsgDefineFromList(interp, 2, b), TCL_ERROR) << b[1];
        EXPECT_STREQ(Tcl_GetStringResult(interp), "bad message definition") << b[1];
    }
    const char* big[] = {"def", "1000 1 0 {} {}"};
    EXPECT_EQ(zvxMsgDefineFromList(interp, 2, big), TCL_OK);
    EXPECT_NE(zvxMsgFormatAt(g_sim, 1000), nullptr);
    // The formats are released while the file still exists, since the check on its table pointer
    // reads the file.
    zvxMsgFreeFormats();
    EXPECT_EQ(g_sim->messages, nullptr);
    zvxiFileDestroy(g_sim);
    g_sim = nullptr;
    // The hook table outlives this test, so the accessor is taken out again to keep it from later
    // tests in the same process.
    zvxSymbolSeams()->simDataset = nullptr;
    Tcl_DeleteInterp(interp);
}

}  // namespace

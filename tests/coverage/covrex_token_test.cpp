// Token-form primitives: compact integers of both widths (and in the other byte order),
// fixed-width values, the string table and the cover-type and count codes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "coverage/covrex_attr.h"
#include "coverage/covrex_db.h"
#include "coverage/covrex_error.h"
#include "coverage/covrex_file.h"
#include "coverage/covrex_file_header.h"
#include "coverage/covrex_token.h"

namespace {

// Renders n bytes as upper-case hex with one blank between them and none at either end, so {0x40,
// 0xFE, 0x7F} gives "40 FE 7F", the notation of the expected texts below.
std::string hexOf(const unsigned char* b, int n)
{
    std::string out;
    // Four characters hold the longest piece: a blank, two digits and the NUL.
    char buf[4];
    for (int i = 0; i < n; ++i) {
        std::snprintf(buf, sizeof buf, i ? " %02X" : "%02X", b[i]);
        out += buf;
    }
    return out;
}

TEST(CovrexToken, CompactFormsOfBothWidths)
{
    // The rows sit on both sides of each change of form. 0 to 63 is the byte itself; 64 to 32766
    // is tag 40 and two bytes, low byte first, so 32766 (0x7FFE) gives 40 FE 7F; 32767 already
    // takes tag 80 and four bytes. The 64-bit writer uses tag 80 only up to 2147483646 and puts
    // 2147483647 and the negative values under tag C0 with eight bytes.
    struct Case {
        int64_t value;
        const char* bytes32;  // nullptr: not a 32-bit value
        const char* bytes64;
    } cases[] = {
        {0, "00", "00"},
        {63, "3F", "3F"},
        {64, "40 40 00", "40 40 00"},
        {32766, "40 FE 7F", "40 FE 7F"},
        {32767, "80 FF 7F 00 00", "80 FF 7F 00 00"},
        {-1, "80 FF FF FF FF", "C0 FF FF FF FF FF FF FF FF"},
        {-64, "80 C0 FF FF FF", "C0 C0 FF FF FF FF FF FF FF"},
        {2147483646, "80 FE FF FF 7F", "80 FE FF FF 7F"},
        {2147483647, "80 FF FF FF 7F", "C0 FF FF FF 7F 00 00 00 00"},
        {-2147483647 - 1, "80 00 00 00 80", "C0 00 00 00 80 FF FF FF FF"},
        {5000000000LL, nullptr, "C0 00 F2 05 2A 01 00 00 00"},
    };
    for (const Case& c : cases) {
        // Nine bytes fit the longest form, a tag and eight payload bytes.
        unsigned char b[9];
        if (c.bytes32) {
            // Reached only for rows with a 32-bit form, so the cast loses nothing.
            int n = covrexi_compact_bytes(static_cast<int32_t>(c.value), b);
            EXPECT_EQ(hexOf(b, n), c.bytes32) << c.value;
        }
        int n = covrexi_compact64_bytes(c.value, b);
        EXPECT_EQ(hexOf(b, n), c.bytes64) << c.value;
    }
}

TEST(CovrexToken, CoverTypeCodes)
{
    // A type with a single bit n has the code n + 1: 0x200 is bit 9 and gives 10, 0x400000 is bit
    // 22 and gives 23. Bits 23 and 40, several bits at once, no bit, and a nonzero flag all give
    // 0.
    struct Case {
        uint64_t type;
        int flag;
        int code;
    } cases[] = {
        {1, 0, 1}, {2, 0, 2},        {0x200, 0, 10}, {0x400000, 0, 23}, {0x800000, 0, 0},
        {3, 0, 0}, {0x400001, 0, 0}, {0, 0, 0},      {1, 1, 0},         {uint64_t{1} << 40, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(covrexi_cover_type_code(c.type, c.flag), c.code) << c.type;
    // The way back looks at the low byte of the code: 0x117 has the low byte 0x17, which is 23,
    // and so gives 0x400000. Codes outside 1 to 23 give type 0.
    struct Back {
        int code;
        uint64_t type;
    } back[] = {{1, 1}, {23, 0x400000}, {24, 0}, {0, 0}, {-1, 0}, {0x101, 1}, {0x117, 0x400000}};
    for (const Back& c : back)
        EXPECT_EQ(covrexi_cover_type_of_code(c.code), c.type) << c.code;
}

// Fixture for round trips through a real file, with one handle at a time. A test calls
// startWriting, puts values, calls startReading and gets them back in the same order. The reader
// is a new handle, so whatever it knows has come from the file or was set on it by the test after
// startReading.
class CovrexTokenStream : public ::testing::Test {
protected:
    std::string dir;
    // Owned by the fixture and replaced by both start helpers, so a pointer taken from it, such as
    // its stream, must be fetched again after either call.
    covrexT db = nullptr;

    void SetUp() override
    {
        covrexi_reset_error_state();
        covrexi_reset_handle_state();
        // mkdtemp writes the final name over the X characters, so the template has to be a
        // writable array and not a literal.
        char tmpl[] = "/tmp/covrex_token_XXXXXX";
        const char* made = ::mkdtemp(tmpl);
        ASSERT_NE(made, nullptr);
        dir = made;
    }

    void TearDown() override
    {
        // The file is closed and the handle freed before the handle state is reset and the folder
        // removed.
        release();
        covrexi_reset_handle_state();
        std::string cmd = "rm -rf '" + dir + "'";
        (void)std::system(cmd.c_str());
    }

    // Every round of a test uses this one name, so a second startWriting replaces the file of the
    // first.
    std::string path() const { return dir + "/tokens.cdb"; }

    // Closes the stream before the handle that carries it is freed. With a null db it does
    // nothing, which lets startWriting call it first thing in a test and TearDown call it in any
    // state.
    void release()
    {
        if (db) {
            covrexi_close_db_file(db);
            covrexi_free_handle(db);
            db = nullptr;
        }
    }

    /// A handle writing a fresh file with segment 2 current.
    void startWriting()
    {
        release();
        db = covrexi_create_handle(nullptr, COVREX_MODE_IN_MEMORY, 20200052, 0);
        // A failing ASSERT leaves only this helper, not the test that called it; the test goes on
        // and its later checks fail as well.
        ASSERT_EQ(covrexi_open_db_file(db, path().c_str(), 1), 0);
        ASSERT_EQ(covrexi_write_header(db), 0);
    }

    /// Closes the written file and reopens it on a fresh handle with segment 2 current.
    void startReading(int segment = 2)
    {
        // The status of the close is checked because buffered output may reach the file only then.
        // If it fails, db still holds the old handle and TearDown releases it.
        ASSERT_EQ(covrexi_close_db_file(db), 0);
        covrexi_free_handle(db);
        db = covrexi_create_handle(nullptr, COVREX_MODE_IN_MEMORY, 20200052, 0);
        ASSERT_EQ(covrexi_open_db_file(db, path().c_str(), 0), 0);
        int32_t version = 0;
        ASSERT_EQ(covrexi_read_header(db, path().c_str(), 4, &version, 0), 0);
        int code = 0;
        // Tests that need strings pass 5 to start at the string table, read it, and then begin
        // segment 2 themselves.
        ASSERT_EQ(covrexi_segment_begin(covrexi_db_stream(db), -1, segment, &code), 0);
    }
};

TEST_F(CovrexTokenStream, ValuesRoundTripInBothByteOrders)
{
    // Both lists hold the values next to each change of compact form, and the smallest and largest
    // of their width.
    const int32_t ints[] = {0, 63, 64, 32766, 32767, -1, -32768, 2147483647, -2147483647 - 1};
    const int64_t longs[] = {0,          63, 64,        32767,     2147483646,
                             2147483647, -1, INT64_MIN, INT64_MAX, 5000000000LL};
    startWriting();
    for (int32_t v : ints)
        covrexi_put_int(db, v);
    for (int64_t v : longs)
        covrexi_put_int64(db, v);
    covrexi_put_u16(db, 0x1234);
    covrexi_put_int32(db, 0x01020304);
    covrexi_put_u64(db, 0x0102030405060708ULL);
    // Only the low byte of the argument is written: 0x1ff comes back as 0xff.
    covrexi_put_byte(db, 0x1ff);
    startReading();
    for (int32_t v : ints)
        EXPECT_EQ(covrexi_get_int(db), v);
    for (int64_t v : longs)
        EXPECT_EQ(covrexi_get_int64(db), v);
    EXPECT_EQ(covrexi_get_u16(db), 0x1234);
    EXPECT_EQ(covrexi_get_int32(db), 0x01020304);
    EXPECT_EQ(covrexi_get_u64(db), 0x0102030405060708ULL);
    EXPECT_EQ(covrexi_get_byte(db), 0xff);
    // Reading exactly to the end is not damage; the flag rises only with the next read, which
    // finds no bytes.
    EXPECT_EQ(covrexi_file_damaged(covrexi_db_stream(db)), 0);
    // Past the data: zeros, and the stream knows.
    EXPECT_EQ(covrexi_get_int(db), 0);
    EXPECT_EQ(covrexi_file_damaged(covrexi_db_stream(db)), 1);

    // The same bytes as the other byte order wrote them: a swapped reader reverses them.
    startWriting();
    // The tag stays in front and only the payload is reversed, high byte first: 32766 is 0x7FFE,
    // so 40 FE 7F becomes 40 7F FE.
    const unsigned char swappedBytes[] = {
        0x40, 0x7F, 0xFE,                                      // 32766
        0x80, 0xFF, 0xFF, 0xFF, 0xFF,                          // -1
        0x80, 0x00, 0x00, 0x80, 0x00,                          // 32768
        0xC0, 0,    0,    0,    1,    0x2A, 0x05, 0xF2, 0x00,  // 5000000000
        0x80, 0x7F, 0xFF, 0xFF, 0xFE,                          // 64-bit reader: 2147483646, widened
        0x12, 0x34,                                            // u16 0x1234
        0x01, 0x02, 0x03, 0x04,                                // int32 0x01020304
    };
    // Written raw, because the put functions would lay the payloads out in this machine's own
    // order.
    covrexi_file_write(swappedBytes, 1, sizeof swappedBytes, covrexi_db_stream(db));
    startReading();
    // Set only after startReading, since that call makes a new handle, and since the header it
    // reads was written in this machine's order.
    db->byteSwap = 1;
    EXPECT_EQ(covrexi_get_int(db), 32766);
    EXPECT_EQ(covrexi_get_int(db), -1);
    EXPECT_EQ(covrexi_get_int(db), 32768);
    EXPECT_EQ(covrexi_get_int64(db), 5000000000LL);
    EXPECT_EQ(covrexi_get_int64(db), 2147483646);
    EXPECT_EQ(covrexi_get_u16(db), 0x1234);
    EXPECT_EQ(covrexi_get_int32(db), 0x01020304);
}

// The same five bytes are stored twice and mean two things: the 64-bit reader gives 4294967295,
// the 32-bit reader -1. This is why the 64-bit writer must not use the four-byte form for negative
// values; a -1 written that way would come back as 4294967295.
TEST_F(CovrexTokenStream, SixtyFourBitReaderWidensTheFourByteFormWithZeros)
{
    startWriting();
    const unsigned char bytes[] = {0x80, 0xFF, 0xFF, 0xFF, 0xFF, 0x80, 0xFF, 0xFF, 0xFF, 0xFF};
    covrexi_file_write(bytes, 1, sizeof bytes, covrexi_db_stream(db));
    startReading();
    EXPECT_EQ(covrexi_get_int64(db), 4294967295LL);
    EXPECT_EQ(covrexi_get_int(db), -1);
}

// Indexes are given in order of first use, and a null pointer shares the entry of the empty
// string. The values in segment 2 hold only indexes; the texts are in segment 5.
TEST_F(CovrexTokenStream, StringTableInternsOnceAndKeepsIndexesAcrossARewrite)
{
    startWriting();
    EXPECT_EQ(covrexi_string_index(db, "alpha"), 0);
    EXPECT_EQ(covrexi_string_index(db, "beta"), 1);
    EXPECT_EQ(covrexi_string_index(db, "alpha"), 0);
    EXPECT_EQ(covrexi_string_index(db, nullptr), 2);
    EXPECT_EQ(covrexi_string_index(db, ""), 2);
    EXPECT_EQ(covrexi_string_table(db)->count, 3);
    covrexi_put_string(db, "beta");
    covrexi_put_string(db, nullptr);
    // Plain integers stand in the place of string indexes here, to give the reader one index just
    // above the table and one below it.
    covrexi_put_int(db, 3);  // one past the table
    covrexi_put_int(db, -1);
    // The table goes out last, when every string used by the values has been interned.
    ASSERT_EQ(covrexi_write_string_table(db), 0);

    // The table has to be in memory before segment 2 is read, because covrexi_get_string looks its
    // index up there.
    startReading(5);
    ASSERT_EQ(covrexi_read_string_table(db), 0);
    covrexStringTable* t = covrexi_string_table(db);
    ASSERT_EQ(t->count, 3);
    EXPECT_STREQ(t->strings[0], "alpha");
    EXPECT_STREQ(t->strings[2], "");
    int code = 0;
    ASSERT_EQ(covrexi_segment_begin(covrexi_db_stream(db), -1, 2, &code), 0);
    EXPECT_STREQ(covrexi_get_string(db), "beta");
    EXPECT_STREQ(covrexi_get_string(db), "");
    EXPECT_EQ(covrexi_file_damaged(covrexi_db_stream(db)), 0);
    // Index 3 in a table of three strings is refused with nullptr and marks the stream damaged;
    // the -1 after it is refused too.
    EXPECT_EQ(covrexi_get_string(db), nullptr);
    EXPECT_EQ(covrexi_file_damaged(covrexi_db_stream(db)), 1);
    EXPECT_EQ(covrexi_get_string(db), nullptr);

    // The table read is the start of the next file's table: old indexes stay, new strings
    // follow.
    EXPECT_EQ(covrexi_string_index(db, "gamma"), 3);
    // Strings that came from the file are found again and not added a second time.
    EXPECT_EQ(covrexi_string_index(db, "beta"), 1);
    EXPECT_EQ(covrexi_string_index(db, "alpha"), 0);
}

TEST_F(CovrexTokenStream, StringTableGrowsPastItsFirstCapacity)
{
    startWriting();
    // Each name is a temporary that ends with its statement, so the table must hold its own copy
    // for the later write to succeed.
    for (int i = 0; i < 3000; ++i)
        EXPECT_EQ(covrexi_string_index(db, ("s" + std::to_string(i)).c_str()), i);
    EXPECT_EQ(covrexi_string_table(db)->capacity, 4096);
    ASSERT_EQ(covrexi_write_string_table(db), 0);
    startReading(5);
    ASSERT_EQ(covrexi_read_string_table(db), 0);
    ASSERT_EQ(covrexi_string_table(db)->count, 3000);
    EXPECT_STREQ(covrexi_string_table(db)->strings[2999], "s2999");
}

TEST_F(CovrexTokenStream, EmptyAndDamagedStringTables)
{
    // Nothing interned: the table written holds the one empty string.
    startWriting();
    ASSERT_EQ(covrexi_write_string_table(db), 0);
    startReading(5);
    ASSERT_EQ(covrexi_read_string_table(db), 0);
    EXPECT_EQ(covrexi_string_table(db)->count, 1);

    // A segment 5 without data reads as an empty table; any index into it is refused.
    startWriting();
    // No table was written, so segment 5 has no bytes.
    startReading(5);
    ASSERT_EQ(covrexi_read_string_table(db), 0);
    EXPECT_EQ(covrexi_string_table(db)->count, 0);
    int code = 0;
    ASSERT_EQ(covrexi_segment_begin(covrexi_db_stream(db), -1, 5, &code), 0);
    // With a count of 0 even index 0 is already outside the table.
    EXPECT_EQ(covrexi_get_string(db), nullptr);

    // A table is a compact count followed by NUL-terminated strings. The first row claims
    // 0x10000000 strings and has one, the second decodes to -1, and the third promises two strings
    // but ends before the NUL of the second.
    struct Case {
        const char* name;
        std::vector<unsigned char> bytes;
    } cases[] = {
        {"count above the strings", {0x80, 0x00, 0x00, 0x00, 0x10, 'a', 0}},
        {"negative count", {0x80, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"last string without NUL", {0x02, 'a', 0, 'b'}},
    };
    for (const Case& c : cases) {
        startWriting();
        covrexFileStream* s = covrexi_db_stream(db);
        // The bytes go raw into segment 5 in place of a table made by covrexi_write_string_table.
        ASSERT_EQ(covrexi_segment_begin(s, -1, 5, &code), 0);
        covrexi_file_write(c.bytes.data(), 1, c.bytes.size(), s);
        startReading(5);
        EXPECT_EQ(covrexi_read_string_table(db), 1) << c.name;
    }
}

// Code 0 is a count of zero and code 1 a count of one. Other counts get code 2 only if their type
// is in countTypeMask; otherwise they get 1 as well, as 5 does with type 0x20.
TEST_F(CovrexTokenStream, PresenceCodes)
{
    startWriting();
    // Bit 33 lies in the upper half of the mask, where it is bit 1: a high word of 2 matches it
    // and a high word of 1 does not.
    db->countTypeMask = 0x200 | (uint64_t{1} << 33);
    struct Case {
        int64_t count;
        uint32_t low, high;
        int code;
    } cases[] = {
        {0, 0x200, 0, 0}, {1, 0x200, 0, 1}, {5, 0x200, 0, 2}, {5, 0x20, 0, 1}, {-3, 0, 2, 2}, {7, 0, 1, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(covrexi_presence_code(db, c.count, c.low, c.high), c.code) << c.count;
}

}  // namespace

namespace {

// Scope codes follow the rule of bit n to code n + 1, with gaps at bits 35 and 38. The kind byte
// adds 0x80, so 0x400000 with code 23 gives 0x97, and a type without a code gives a bare 0x80.
TEST(CovrexToken, ScopeTypeCodesAndToggleKindNames)
{
    struct Case {
        uint64_t type;
        int code;
    } cases[] = {
        {1, 1},
        {16, 5},
        {0x400000, 23},
        {0x80000000ULL, 32},
        {uint64_t{1} << 32, 33},
        {uint64_t{1} << 34, 35},
        {uint64_t{1} << 35, 0},   // no code: such a scope cannot be written readably
        {uint64_t{1} << 36, 37},  // GROUP
        {uint64_t{1} << 37, 38},
        {uint64_t{1} << 38, 0},
        {3, 0},
        {0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(covrexi_scope_type_code(c.type), c.code) << c.type;
        EXPECT_EQ(covrexi_scope_kind_byte(c.type), 0x80 + c.code) << c.type;
        // Types without a code are left out, since 0 leads back to type 0 and not to the type it
        // came from.
        if (c.code) {
            EXPECT_EQ(covrexi_scope_type_of_code(c.code), c.type) << c.code;
        }
    }
    // 36 is the gap left by bit 35, and 39 is the first code above the last one in use.
    for (int code : {0, 36, 39, 200, -1})
        EXPECT_EQ(covrexi_scope_type_of_code(code), 0u) << code;
    // Cover kinds add their code to 0x40: 0x200 has code 10, which gives 0x4A, and a type without
    // a code gives 0x40.
    EXPECT_EQ(covrexi_cover_kind_byte(0x200), 0x4A);
    EXPECT_EQ(covrexi_cover_kind_byte(0x800000), 0x40);
    // The position in the list is the kind; 2, 3 and 9 have no name of their own.
    const char* names[] = {"COVREX_TOGGLE_ENUM",   "COVREX_TOGGLE_INT",        "COVREX_UNKNOWN",
                           "COVREX_UNKNOWN",       "COVREX_TOGGLE_REG_SCALAR", "COVREX_TOGGLE_REG_SCALAR_EXT",
                           "COVREX_TOGGLE_SCALAR", "COVREX_TOGGLE_SCALAR_EXT", "COVREX_TOGGLE_REAL",
                           "COVREX_UNKNOWN"};
    for (int kind = 0; kind < 10; ++kind)
        EXPECT_STREQ(covrexi_toggle_kind_name(kind), names[kind]) << kind;
    EXPECT_STREQ(covrexi_toggle_kind_name(-1), "COVREX_UNKNOWN");
}

// Reals travel as text, so a text that is no number can be read as a double: it gives 0.0, and the
// stream is not marked damaged, because the text itself was complete.
TEST_F(CovrexTokenStream, TextsAndRealTexts)
{
    startWriting();
    covrexi_put_text(db, "plain words");
    covrexi_put_text(db, nullptr);
    covrexi_put_float(db, 1.5f);
    covrexi_put_double(db, -2.25);
    covrexi_put_double(db, 1e300);
    covrexi_put_text(db, "not a number");
    covrexi_put_u64(db, 0);  // its bytes are no NUL-terminated text after this point
    startReading();
    dstr buffer;
    dstrInit(&buffer);
    // Both text reads use the same buffer, so each result is compared before the next call.
    EXPECT_STREQ(covrexi_get_text(db, &buffer), "plain words");
    EXPECT_STREQ(covrexi_get_text(db, &buffer), "");
    EXPECT_EQ(covrexi_get_float(db), 1.5f);
    EXPECT_EQ(covrexi_get_double(db), -2.25);
    EXPECT_EQ(covrexi_get_double(db), 1e300);
    EXPECT_EQ(covrexi_get_double(db), 0.0);
    EXPECT_EQ(covrexi_file_damaged(covrexi_db_stream(db)), 0);
    dstrFree(&buffer);

    // The bytes of a float text: "%f" and a NUL.
    startWriting();
    covrexi_put_float(db, 0.5f);
    startReading();
    unsigned char bytes[9] = {};
    ASSERT_EQ(covrexi_file_read(bytes, 1, 9, covrexi_db_stream(db)), 0);
    // The length is given on both sides so that the closing NUL is compared too; 0.500000 has
    // eight characters and the NUL is the ninth.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), 9), std::string("0.500000\0", 9));
}

}  // namespace

namespace {

// Writes one value of each plain type, an unknown type and two entries that must fail, then reads
// them back in that order through a single v.
TEST_F(CovrexTokenStream, AttributeValuesAndBitVectorBlocks)
{
    uint8_t bytes[] = {1, 2, 3, 0, 255};
    covrexAttrValueT values[7] = {};
    values[0].type = COVREX_ATTR_INT;
    values[0].u.ivalue = -7;
    values[1].type = COVREX_ATTR_FLOAT;
    values[1].u.fvalue = 2.5f;
    values[2].type = COVREX_ATTR_DOUBLE;
    values[2].u.dvalue = 0.125;
    values[3].type = COVREX_ATTR_STRING;
    values[3].u.svalue = "text value";
    values[4].type = COVREX_ATTR_MEMBLK;
    values[4].u.mvalue.size = 5;
    values[4].u.mvalue.value = bytes;
    values[5].type = COVREX_ATTR_INT64;
    values[5].u.i64value = 5000000000LL;
    values[6].type = 9;  // no payload
    startWriting();
    for (const covrexAttrValueT& v : values)
        EXPECT_EQ(covrexi_put_attr_value(db, &v), 0);
    covrexi_put_byte(db, COVREX_ATTR_INDEXED_LIST);  // a list, unreadable without a codec
    covrexi_put_byte(db, COVREX_ATTR_MEMBLK);        // a block claiming more than is there
    // The length claims two billion bytes while one follows, so a reader must not allocate by the
    // length alone.
    covrexi_put_int(db, 2000000000);
    covrexi_put_byte(db, 1);
    covrexAttrValueT list{};
    list.type = COVREX_ATTR_KEYED_LIST;
    // The codec is reached without a handle and is shared by the whole process, so the test keeps
    // a copy and puts it back after the list reads.
    CovrexTokenListCodec saved = *covrexi_token_list_codec();
    *covrexi_token_list_codec() = CovrexTokenListCodec{};
    EXPECT_EQ(covrexi_put_attr_value(db, &list), -1);  // the codec emptied
    ASSERT_EQ(covrexi_write_string_table(db), 0);

    startReading(5);
    ASSERT_EQ(covrexi_read_string_table(db), 0);
    int code = 0;
    ASSERT_EQ(covrexi_segment_begin(covrexi_db_stream(db), -1, 2, &code), 0);
    covrexAttrValueT v{};
    ASSERT_EQ(covrexi_get_attr_value(db, &v), 0);
    EXPECT_EQ(v.u.ivalue, -7);
    ASSERT_EQ(covrexi_get_attr_value(db, &v), 0);
    EXPECT_EQ(v.u.fvalue, 2.5f);
    ASSERT_EQ(covrexi_get_attr_value(db, &v), 0);
    EXPECT_EQ(v.u.dvalue, 0.125);
    ASSERT_EQ(covrexi_get_attr_value(db, &v), 0);
    EXPECT_STREQ(v.u.svalue, "text value");
    ASSERT_EQ(covrexi_get_attr_value(db, &v), 0);
    ASSERT_EQ(v.u.mvalue.size, 5);
    EXPECT_EQ(std::memcmp(v.u.mvalue.value, bytes, 5), 0);
    ASSERT_EQ(covrexi_get_attr_value(db, &v), 0);
    EXPECT_EQ(v.u.i64value, 5000000000LL);
    ASSERT_EQ(covrexi_get_attr_value(db, &v), 0);
    // An unknown type is no error: it is its type byte alone, and the read succeeds.
    EXPECT_EQ(v.type, 9);
    // The refused list uses up only its type byte, so the next read starts exactly at the type of
    // the block.
    EXPECT_EQ(covrexi_get_attr_value(db, &v), -1);
    *covrexi_token_list_codec() = saved;
    // The false length sizes nothing: the read ends with the data.
    EXPECT_EQ(covrexi_get_attr_value(db, &v), -1);
    EXPECT_EQ(v.u.mvalue.value, nullptr);
    EXPECT_EQ(covrexi_file_damaged(covrexi_db_stream(db)), 1);
}

// A block is stored either as a length with its bytes or as a key, and hasPerTestData picks the
// form. The stored block does not say which it is, so the reading half has to switch the flag at
// the same places as the writing half.
TEST_F(CovrexTokenStream, BitVectorBlocksOfBothForms)
{
    uint8_t bytes[] = {0xAA, 0x55, 0x01};
    startWriting();
    covrexTokenBlock block{bytes, 3, 0};
    covrexi_put_bitvector(db, &block);
    covrexTokenBlock empty{};
    covrexi_put_bitvector(db, &empty);
    db->hasPerTestData = 1;  // lossless merge data: the key form
    covrexTokenBlock keyed{nullptr, 0, 5000000000ULL};
    covrexi_put_bitvector(db, &keyed);
    // Back to the length form, so that the integer that follows is read as a block length.
    db->hasPerTestData = 0;
    covrexi_put_int(db, 2000000000);  // a length far beyond the data
    startReading();
    covrexTokenBlock got{};
    ASSERT_EQ(covrexi_get_bitvector(db, &got), 0);
    ASSERT_EQ(got.length, 3);
    EXPECT_EQ(std::memcmp(got.data, bytes, 3), 0);
    ASSERT_EQ(covrexi_get_bitvector(db, &got), 0);
    // A length of 0 gives a null pointer, and the data left in got by the previous read does not
    // remain.
    EXPECT_EQ(got.data, nullptr);
    EXPECT_EQ(got.length, 0);
    db->hasPerTestData = 1;
    ASSERT_EQ(covrexi_get_bitvector(db, &got), 0);
    EXPECT_EQ(got.key, 5000000000ULL);
    db->hasPerTestData = 0;
    EXPECT_EQ(covrexi_get_bitvector(db, &got), -1);
    EXPECT_EQ(got.data, nullptr);
    EXPECT_EQ(covrexi_file_damaged(covrexi_db_stream(db)), 1);
}

}  // namespace

namespace {

// The entry with the key #TAINTED# is left out of the written list and of its count, so A, mark, B
// comes back as A, B. A list with nothing else in it is written like a null list.
TEST_F(CovrexTokenStream, AttributeListsLeaveOutTheTaintMark)
{
    covrexAttrValueT one{}, two{}, mark{};
    one.type = COVREX_ATTR_INT;
    one.u.ivalue = 42;
    two.type = COVREX_ATTR_STRING;
    two.u.svalue = "v";
    mark.type = COVREX_ATTR_INT;
    mark.u.ivalue = 1;
    // The entries are made from last to first because each one takes the address of its follower.
    covrexAttrEntry e3{const_cast<char*>("B"), &two, nullptr};
    covrexAttrEntry e2{const_cast<char*>("#TAINTED#"), &mark, &e3};
    covrexAttrEntry e1{const_cast<char*>("A"), &one, &e2};
    covrexAttrListHeader list{&e1, nullptr};
    // This header starts in the middle of the same chain, so e2.next is cut while it is written
    // and joined again before the full list is.
    covrexAttrListHeader onlyMark{&e2, nullptr};
    e2.next = nullptr;
    startWriting();
    EXPECT_EQ(covrexi_put_attributes(db, &onlyMark), 0);  // count 0
    e2.next = &e3;
    EXPECT_EQ(covrexi_put_attributes(db, &list), 0);
    EXPECT_EQ(covrexi_put_attributes(db, nullptr), 0);
    ASSERT_EQ(covrexi_write_string_table(db), 0);
    startReading(5);
    ASSERT_EQ(covrexi_read_string_table(db), 0);
    int code = 0;
    ASSERT_EQ(covrexi_segment_begin(covrexi_db_stream(db), -1, 2, &code), 0);
    // A count of 0 reads as a null pointer and not as an empty list; the third list, written from
    // a null pointer, does the same.
    EXPECT_EQ(covrexi_get_attributes(db), nullptr);
    covrexAttrListHeader* got = covrexi_get_attributes(db);
    ASSERT_NE(got, nullptr);
    ASSERT_NE(got->first, nullptr);
    EXPECT_STREQ(got->first->key, "A");
    EXPECT_EQ(got->first->value->u.ivalue, 42);
    ASSERT_NE(got->first->next, nullptr);
    EXPECT_STREQ(got->first->next->key, "B");
    EXPECT_STREQ(got->first->next->value->u.svalue, "v");
    EXPECT_EQ(got->first->next->next, nullptr);
    EXPECT_EQ(covrexi_get_attributes(db), nullptr);
    EXPECT_EQ(covrexi_file_damaged(covrexi_db_stream(db)), 0);
}

}  // namespace

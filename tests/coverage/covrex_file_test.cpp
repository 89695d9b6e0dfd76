// The segmented database file stream: layout of written files, segment lookup and chain
// moves, side reads, header lines and version rules, and damaged files.
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/dstr.h"
#include "coverage/covrex_db.h"
#include "coverage/covrex_error.h"
#include "coverage/covrex_file.h"
#include "coverage/covrex_file_header.h"

namespace {

// Shared by the error handler, which is a plain function and cannot capture a fixture, and the
// tests that inspect what it received. SetUp empties it, and so do tests that want the messages of
// one call alone.
std::vector<std::pair<int, std::string>>& messages()
{
    static std::vector<std::pair<int, std::string>> m;
    return m;
}

// Copies the text, so a recorded message does not depend on how long the error record lives. A
// null text is stored as an empty string, because std::string must not be built from null.
void recordMessage(void*, covrexErrorT* err)
{
    messages().emplace_back(err->msgno, err->msgstr ? err->msgstr : "");
}

class CovrexFileTest : public ::testing::Test {
protected:
    std::string dir;

    void SetUp() override
    {
        // The library state is reset here and again in TearDown, so a test that stops halfway does
        // not pass its errors or handles on to the next one.
        covrexi_reset_error_state();
        covrexi_reset_handle_state();
        messages().clear();
        covrex_RegisterErrorHandler(recordMessage, nullptr);
        char tmpl[] = "/tmp/covrex_file_XXXXXX";
        const char* made = ::mkdtemp(tmpl);
        ASSERT_NE(made, nullptr);
        dir = made;
    }

    void TearDown() override
    {
        covrex_RegisterErrorHandler(nullptr, nullptr);
        covrexi_reset_error_state();
        covrexi_reset_handle_state();
        std::string cmd = "rm -rf '" + dir + "'";
        (void)std::system(cmd.c_str());
    }

    std::string path(const char* name) const { return dir + "/" + name; }

    // The ASSERT macros return from the function they stand in, which is why this helper returns
    // void. A failure ends the helper and marks the test failed, but the caller carries on.
    static void writeFile(const std::string& p, const std::string& bytes)
    {
        FILE* f = std::fopen(p.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }

    // A file that cannot be opened yields an empty string, so callers notice it through their
    // comparison of the contents.
    static std::string readFile(const std::string& p)
    {
        std::string out;
        FILE* f = std::fopen(p.c_str(), "rb");
        if (!f)
            return out;
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
            out.append(buf, n);
        std::fclose(f);
        return out;
    }

    /// A stream opened for writing (fails the test when it cannot be).
    static covrexFileStream* openWrite(const std::string& p)
    {
        int code = 0;
        covrexFileStream* s = covrexi_file_open(p.c_str(), 1, -1, &code);
        EXPECT_NE(s, nullptr) << code;
        return s;
    }

    static covrexFileStream* openRead(const std::string& p)
    {
        int code = 0;
        covrexFileStream* s = covrexi_file_open(p.c_str(), 0, -1, &code);
        EXPECT_NE(s, nullptr) << code;
        return s;
    }

    // Closing is checked because a stream opened for writing can still fail at this point; the
    // code is printed if it does.
    static void close(covrexFileStream* s)
    {
        int code = 0;
        EXPECT_EQ(covrexi_file_close(s, &code), 0) << code;
    }

    /// Reads the next delimited piece; its text, and the read's result in *result.
    static std::string readUntil(covrexFileStream* s, int delimiter, int* result = nullptr)
    {
        dstr d;
        dstrInit(&d);
        int r = covrexi_file_read_until(&d, s, delimiter);
        // The text is taken by length, not as a C string, so zero bytes inside a piece survive.
        // The delimiter is part of the returned text; a piece that ends with the data comes back
        // without one.
        std::string text(dstrValue(&d), dstrLength(&d));
        dstrFree(&d);
        if (result)
            *result = r;
        return text;
    }
};

/// Writes the layout of the header writer by hand: header lines, segment 1 plain with the
/// declarations of 2 (compressed), 3 (compressed), 4 (plain with children) and 5.
void writeLayout(covrexFileStream* s, const std::string& seg2, const std::vector<std::string>& children)
{
    int code = 0;
    ASSERT_EQ(covrexi_file_puts("\n\nORVANE_COVREX_FILE\n20200052\n", s), 0);
    // Segment 1's own declaration follows the header lines directly. Once segment 1 has begun, the
    // declarations of 2 to 5 are written into it as its data, so the create and begin calls must
    // keep this order.
    ASSERT_EQ(covrexi_segment_create(s, -1, 1, 0, &code), 0);
    ASSERT_EQ(covrexi_segment_begin(s, -1, 1, &code), 0);
    for (int id : {2, 3})
        ASSERT_EQ(covrexi_segment_create(s, -1, id, 1, &code), 0);
    ASSERT_EQ(covrexi_segment_create(s, -1, 4, 0, &code), 0);
    ASSERT_EQ(covrexi_segment_create(s, -1, 5, 1, &code), 0);
    ASSERT_EQ(covrexi_segment_begin(s, -1, 2, &code), 0);
    ASSERT_EQ(covrexi_file_write(seg2.data(), 1, seg2.size(), s), 0);
    ASSERT_EQ(covrexi_segment_begin(s, -1, 3, &code), 0);
    ASSERT_EQ(covrexi_file_puts("three\n", s), 0);
    ASSERT_EQ(covrexi_segment_begin(s, -1, 4, &code), 0);
    // Two lines stand before the declarations of the children; openLayout has to skip exactly
    // these two before it can read them.
    ASSERT_EQ(covrexi_file_puts("total\nchunk\n", s), 0);
    // The children are declared together before the first of them begins, so their declarations
    // lie side by side inside segment 4. Their ids start at 1 again and belong to parent 4, apart
    // from the top-level ids.
    for (size_t i = 0; i < children.size(); ++i)
        ASSERT_EQ(covrexi_segment_create(s, 4, static_cast<int>(i + 1), 1, &code), 0);
    for (size_t i = 0; i < children.size(); ++i) {
        ASSERT_EQ(covrexi_segment_begin(s, 4, static_cast<int>(i + 1), &code), 0);
        ASSERT_EQ(covrexi_file_write_chunked(children[i].data(), 1, children[i].size(), s), 0);
    }
    ASSERT_EQ(covrexi_segment_begin(s, -1, 5, &code), 0);
    ASSERT_EQ(covrexi_file_puts("five", s), 0);
}

/// Opens a file written by writeLayout and reads its declarations (and segment 4's).
covrexFileStream* openLayout(const std::string& p, int children)
{
    int code = 0;
    covrexFileStream* s = covrexi_file_open(p.c_str(), 0, -1, &code);
    if (!s)
        return nullptr;
    dstr d;
    dstrInit(&d);
    // Passes the two blank lines, the magic line and the version line, which leaves the stream at
    // the declaration of segment 1.
    for (int i = 0; i < 4; ++i)
        covrexi_file_read_until(&d, s, '\n');
    dstrFree(&d);
    // Five declarations can be read in one run, because segment 1's data, holding the other four,
    // begins right after its own line.
    EXPECT_EQ(covrexi_segment_read_headers(s, -1, 5, &code), 0) << code;
    if (children) {
        // The children's declarations are data of segment 4, so that segment must be entered and
        // its two leading lines consumed first. Callers that pass 0 leave the stream at the end of
        // the top-level declarations.
        EXPECT_EQ(covrexi_segment_begin(s, -1, 4, &code), 0);
        dstrInit(&d);
        covrexi_file_read_until(&d, s, '\n');
        covrexi_file_read_until(&d, s, '\n');
        dstrFree(&d);
        EXPECT_EQ(covrexi_segment_read_headers(s, 4, children, &code), 0) << code;
    }
    return s;
}

// Builds a declaration as it stands in a file. The offsets are padded to ten digits, so the length
// does not depend on them: 23 bytes of marker, 10 + 1 + 10 for the offsets, then a blank, the id,
// a blank, the flag and the newline make 49 for a one-digit id.
std::string headerLine(int64_t start, int64_t end, int id, int flag)
{
    char line[96];
    std::snprintf(line, sizeof line, "UFILE_SEGMENT_ENDS_AT: %010lld %010lld %d %d\n",
                  static_cast<long long>(start), static_cast<long long>(end), id, flag);
    return line;
}

TEST_F(CovrexFileTest, WrittenLayoutHasFinalHeaderLinesAndInflatableSegments)
{
    // The 20,000 lines come to 208,890 bytes, enough for the compressed segment to be written in
    // more than a trivial step.
    std::string seg2;
    for (int i = 0; i < 20000; ++i)
        seg2 += "line " + std::to_string(i) + "\n";
    const std::string p = path("layout.cdb");
    covrexFileStream* s = openWrite(p);
    writeLayout(s, seg2, {"child one\n", "child two\n"});
    close(s);

    const std::string bytes = readFile(p);
    // The header lines take 2 + 19 + 9 = 30 bytes, which fixes the offset of the first
    // declaration.
    ASSERT_EQ(bytes.substr(0, 30), "\n\nORVANE_COVREX_FILE\n20200052\n");
    // Segment 1's header line, then its data: the declarations of 2..5, each 49 bytes.
    size_t at = 30;
    std::string line1 = bytes.substr(at, 49);
    long long start1 = 0, end1 = 0;
    int id = 0, flag = 0;
    ASSERT_EQ(
        std::sscanf(line1.c_str(), "UFILE_SEGMENT_ENDS_AT: %lld %lld %d %d", &start1, &end1, &id, &flag), 4);
    EXPECT_EQ(line1.size(), 49u);
    // The line starts at 30 and is 49 bytes long, so its data start at 79; the four declarations
    // of 2 to 5 carry them on to 79 + 196 = 275. These are the final values, although the end was
    // not yet known when the declaration was created.
    EXPECT_EQ(start1, 79);
    EXPECT_EQ(end1, 79 + 4 * 49);
    EXPECT_EQ(id, 1);
    EXPECT_EQ(flag, 0);

    // Segment 2's data inflate to what was written.
    covrexFileStream* r = openLayout(p, 2);
    ASSERT_NE(r, nullptr);
    const covrexSegment* two = covrexi_segment_find(r, nullptr, 2);
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(two->compressed, 1);
    std::string packed =
        bytes.substr(static_cast<size_t>(two->dataStart), static_cast<size_t>(two->dataEnd - two->dataStart));
    // The spare 16 bytes let output that is slightly too long show up as a difference in the
    // comparison, instead of as a full buffer. Success also shows that the bytes between dataStart
    // and dataEnd form one complete zlib stream.
    std::vector<unsigned char> out(seg2.size() + 16);
    uLongf outLen = out.size();
    ASSERT_EQ(uncompress(out.data(), &outLen, reinterpret_cast<const Bytef*>(packed.data()), packed.size()),
              Z_OK);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out.data()), outLen), seg2);
    EXPECT_EQ(covrexi_segment_has_data(r, 2), 1);
    EXPECT_EQ(covrexi_segment_has_children(r, 4), 1);
    EXPECT_EQ(covrexi_segment_has_children(r, 2), 0);
    close(r);
}

TEST_F(CovrexFileTest, EmptyCompressedSegmentHoldsNoBytes)
{
    const std::string p = path("empty.cdb");
    covrexFileStream* s = openWrite(p);
    writeLayout(s, "", {});
    close(s);
    covrexFileStream* r = openLayout(p, 0);
    ASSERT_NE(r, nullptr);
    const covrexSegment* two = covrexi_segment_find(r, nullptr, 2);
    ASSERT_NE(two, nullptr);
    // A start other than 0 says the segment was begun, and equal offsets say it holds nothing.
    // Even the few bytes zlib would produce for empty input must not be there, since has_data
    // would then see a segment with data.
    EXPECT_NE(two->dataStart, 0);
    EXPECT_EQ(two->dataStart, two->dataEnd);
    EXPECT_EQ(covrexi_segment_has_data(r, 2), 0);
    EXPECT_EQ(covrexi_segment_has_data(r, 3), 1);
    // Reading it gives nothing and moves on to segment 3.
    int code = 0;
    ASSERT_EQ(covrexi_segment_begin(r, -1, 2, &code), 0);
    int result = 0;
    EXPECT_EQ(readUntil(r, '\n', &result), "");
    EXPECT_EQ(result, 1);
    EXPECT_EQ(readUntil(r, '\n', &result), "three\n");
    close(r);
}

TEST_F(CovrexFileTest, OpenRefusesFilesByFirstByte)
{
    // Opening for reading looks at the first byte: a carriage return gives the control-M code,
    // while another wrong byte or no byte at all gives the header code. A file that cannot be
    // opened has a code of its own.
    struct Case {
        const char* name;
        std::string bytes;
        int code;
    } cases[] = {
        {"crlf", "\r\n\r\nORVANE_COVREX_FILE\r\n", COVREX_FILE_ECRLF},
        {"x", "x", COVREX_FILE_EHEADER},
        {"empty", "", COVREX_FILE_EHEADER},
    };
    for (const Case& c : cases) {
        std::string p = path(c.name);
        writeFile(p, c.bytes);
        int code = 0;
        EXPECT_EQ(covrexi_file_open(p.c_str(), 0, -1, &code), nullptr) << c.name;
        EXPECT_EQ(code, c.code) << c.name;
    }
    int code = 0;
    EXPECT_EQ(covrexi_file_open(path("missing").c_str(), 0, -1, &code), nullptr);
    EXPECT_EQ(code, COVREX_FILE_EOPEN);
    // The first byte stays unread.
    writeFile(path("ok"), "\nrest\n");
    covrexFileStream* s = openRead(path("ok"));
    EXPECT_EQ(readUntil(s, '\n'), "\n");
    EXPECT_EQ(readUntil(s, '\n'), "rest\n");
    close(s);
}

TEST_F(CovrexFileTest, MissingSegmentPrintsItsIdAndStillFinishesThePreviousOne)
{
    const std::string p = path("missing.cdb");
    covrexFileStream* s = openWrite(p);
    int code = 0;
    ASSERT_EQ(covrexi_file_puts("\n", s), 0);
    ASSERT_EQ(covrexi_segment_create(s, -1, 2, 1, &code), 0);
    ASSERT_EQ(covrexi_segment_begin(s, -1, 2, &code), 0);
    ASSERT_EQ(covrexi_file_puts("payload\n", s), 0);
    ::testing::internal::CaptureStderr();
    // The refused call has already ended segment 2: its compressed data are out, its end is known,
    // and no segment is current afterwards.
    EXPECT_NE(covrexi_segment_begin(s, -1, 9, &code), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Segment ID 9 not found\n");
    EXPECT_EQ(code, COVREX_FILE_ESEGMENT);
    EXPECT_EQ(covrexi_segment_current(s), nullptr);
    const covrexSegment* two = covrexi_segment_find(s, nullptr, 2);
    EXPECT_GT(two->dataEnd, two->dataStart);
    // Writing calls refused on the wrong direction.
    EXPECT_NE(covrexi_segment_end(s, &code), 0);
    EXPECT_EQ(code, COVREX_FILE_ESEGMENT);
    close(s);
    covrexFileStream* r = openRead(p);
    // Cleared so that the code seen below can only come from the refused create on a stream open
    // for reading.
    code = 0;
    EXPECT_NE(covrexi_segment_create(r, -1, 7, 0, &code), 0);
    EXPECT_EQ(code, COVREX_FILE_ESEGMENT);
    close(r);
}

TEST_F(CovrexFileTest, ChildrenOfSegmentFourReadAsOneSequence)
{
    const std::string p = path("chain.cdb");
    covrexFileStream* s = openWrite(p);
    // Eleven children, so that ids 10 and 11 have two digits.
    std::vector<std::string> children;
    for (int i = 1; i <= 11; ++i)
        children.push_back("chunk " + std::to_string(i) + "\n");
    writeLayout(s, "a\nb\n", children);
    close(s);

    const std::string bytes = readFile(p);
    // A two-digit id makes the declaration one byte longer; the rewrite kept its length.
    EXPECT_NE(bytes.find(" 10 1\nUFILE_SEGMENT_ENDS_AT: "), std::string::npos);

    covrexFileStream* r = openLayout(p, 11);
    ASSERT_NE(r, nullptr);
    const covrexSegment* four = covrexi_segment_find(r, nullptr, 4);
    const covrexSegment* ten = covrexi_segment_find(r, four, 10);
    ASSERT_NE(ten, nullptr);
    // One byte more than the 49 of a declaration with a one-digit id. Code that steps through
    // declarations must not assume a fixed width.
    EXPECT_EQ(ten->next->headerOffset - ten->headerOffset, 50);
    int code = 0;
    // Only the first child is begun by hand; the reads below pass from one child to the next by
    // themselves.
    ASSERT_EQ(covrexi_segment_begin(r, 4, 1, &code), 0);
    int result = 0;
    for (int i = 1; i <= 11; ++i) {
        EXPECT_EQ(readUntil(r, '\n', &result), "chunk " + std::to_string(i) + "\n");
        // The last child is the end of its chain: 1, with the line delivered, although
        // segment 5 follows in the file.
        EXPECT_EQ(result, i == 11 ? 1 : 0) << i;
    }
    close(r);
}

TEST_F(CovrexFileTest, LastRecordOfSegmentTwoMovesToSegmentThreeInTheSameRead)
{
    const std::string p = path("move.cdb");
    covrexFileStream* s = openWrite(p);
    writeLayout(s, "only\n", {});
    close(s);
    covrexFileStream* r = openLayout(p, 0);
    int code = 0;
    ASSERT_EQ(covrexi_segment_begin(r, -1, 2, &code), 0);
    EXPECT_EQ(readUntil(r, '\n'), "only\n");
    // The stream moves on as soon as the last record has been delivered, not at the following
    // read. The current segment after a read therefore need not be the one the record came from.
    EXPECT_EQ(covrexi_segment_current(r)->id, 3);
    EXPECT_EQ(readUntil(r, '\n'), "three\n");
    EXPECT_EQ(covrexi_segment_current(r)->id, 4);
    close(r);
}

TEST_F(CovrexFileTest, NeverWrittenPlainSegmentReadsAsEmpty)
{
    const std::string p = path("unwritten.cdb");
    covrexT db = covrexi_create_handle(nullptr, COVREX_MODE_IN_MEMORY, 20200052, 0);
    ASSERT_EQ(covrexi_open_db_file(db, p.c_str(), 1), 0);
    // Writing the header leaves segment 2 current, so the first line goes there. Segments 3 and 4
    // are then skipped by beginning 5 directly.
    ASSERT_EQ(covrexi_write_header(db), 0);
    covrexi_write_line(db, "two");
    int code = 0;
    ASSERT_EQ(covrexi_segment_begin(covrexi_db_stream(db), -1, 5, &code), 0);
    covrexi_write_line(db, "five");
    ASSERT_EQ(covrexi_close_db_file(db), 0);
    covrexi_free_handle(db);

    covrexFileStream* r = openLayout(p, 0);
    ASSERT_NE(r, nullptr);
    // A start of 0 marks a declared segment that was never begun. Taken as a real offset, it would
    // make the read deliver the header lines from the top of the file.
    EXPECT_EQ(covrexi_segment_find(r, nullptr, 4)->dataStart, 0);
    ASSERT_EQ(covrexi_segment_begin(r, -1, 4, &code), 0);
    int result = 0;
    // Nothing, not the file's first bytes; the chain goes on to segment 5.
    EXPECT_EQ(readUntil(r, '\n', &result), "");
    EXPECT_EQ(result, 1);
    EXPECT_EQ(readUntil(r, '\n', &result), "five\n");
    // Reading on from segment 2 passes the empty 3 and the unwritten 4 the same way.
    ASSERT_EQ(covrexi_segment_begin(r, -1, 2, &code), 0);
    // An empty segment costs one read that returns no text; it is not passed over silently. Hence
    // two empty results, for 3 and 4, stand between the lines of 2 and 5, and an empty text alone
    // does not mean the end of the file.
    EXPECT_EQ(readUntil(r, '\n'), "two\n");
    EXPECT_EQ(readUntil(r, '\n'), "");
    EXPECT_EQ(readUntil(r, '\n'), "");
    EXPECT_EQ(readUntil(r, '\n'), "five\n");
    close(r);
}

TEST_F(CovrexFileTest, PlainBytesOf255AreData)
{
    const std::string p = path("plain.cdb");
    covrexFileStream* s = openWrite(p);
    int code = 0;
    ASSERT_EQ(covrexi_file_puts("\n", s), 0);
    ASSERT_EQ(covrexi_segment_create(s, -1, 1, 0, &code), 0);
    ASSERT_EQ(covrexi_segment_begin(s, -1, 1, &code), 0);
    // 0xff turns into -1 when it passes through a signed char and would look like the end of the
    // file; the zero byte would cut a C string short.
    const unsigned char data[] = {0xff, 0x00, 0xff, '\n', 'z'};
    ASSERT_EQ(covrexi_file_write(data, 1, sizeof data, s), 0);
    close(s);
    covrexFileStream* r = openRead(p);
    readUntil(r, '\n');
    ASSERT_EQ(covrexi_segment_read_headers(r, -1, 1, &code), 0);
    ASSERT_EQ(covrexi_segment_begin(r, -1, 1, &code), 0);
    // The length is given because the text holds a zero byte; without it the expected string would
    // end after the first character.
    EXPECT_EQ(readUntil(r, '\n'), std::string("\xff\0\xff\n", 4));
    int result = 0;
    // The segment ends without a delimiter: the rest is still delivered, and 1 reports the end.
    EXPECT_EQ(readUntil(r, '\n', &result), "z");
    EXPECT_EQ(result, 1);
    close(r);
}

TEST_F(CovrexFileTest, SideReadAcrossChildrenResumesTheInterruptedSegment)
{
    // Segment 2 larger than one buffer, so that the interrupted inflate holds state that a
    // copy of zlib's record would lose.
    std::string seg2;
    for (int i = 0; i < 30000; ++i)
        seg2 += "record " + std::to_string(i * 7919 % 100003) + "\n";
    std::vector<std::string> children;
    // Each child is a single line of 70,001 bytes, so one read has to gather it over several
    // steps.
    for (int i = 0; i < 3; ++i)
        children.push_back(std::string(70000, static_cast<char>('a' + i)) + "\n");
    const std::string p = path("side.cdb");
    covrexFileStream* s = openWrite(p);
    writeLayout(s, seg2, children);
    close(s);

    covrexFileStream* r = openLayout(p, 3);
    int code = 0;
    ASSERT_EQ(covrexi_segment_begin(r, -1, 2, &code), 0);
    std::string got;
    int lines = 0;
    while (got.size() < seg2.size()) {
        got += readUntil(r, '\n');
        // Happens after 9,000, 18,000 and 27,000 records, so segment 2 is interrupted three times
        // at different depths of its inflate.
        if (++lines % 9000 == 0) {
            ASSERT_EQ(covrexi_file_save_position(r), 0);
            EXPECT_NE(covrexi_file_save_position(r), 0);  // one level only
            ASSERT_EQ(covrexi_segment_begin(r, 4, 2, &code), 0);
            // Beginning child 2 is enough for both reads; the second has moved on to child 3. The
            // restore must therefore bring back the current segment as well as the position.
            EXPECT_EQ(readUntil(r, '\n'), children[1]);
            EXPECT_EQ(readUntil(r, '\n'), children[2]);
            ASSERT_EQ(covrexi_file_restore_position(r), 0);
        }
    }
    EXPECT_EQ(got, seg2);
    EXPECT_EQ(covrexi_segment_current(r)->id, 3);
    // The last restore used up the saved position, so another one without a new save is refused.
    EXPECT_NE(covrexi_file_restore_position(r), 0);
    close(r);
}

TEST_F(CovrexFileTest, BlockReadsAndBytesCrossBufferBoundaries)
{
    std::string big;
    // The shifted term alters the pattern every 128 bytes, so data delivered from a wrong offset
    // do not match by chance. The bytes include 0 and 255.
    for (int i = 0; i < 200000; ++i)
        big.push_back(static_cast<char>((i * 131) ^ (i >> 7)));
    const std::string p = path("block.cdb");
    covrexFileStream* s = openWrite(p);
    writeLayout(s, big, {});
    close(s);
    covrexFileStream* r = openLayout(p, 0);
    int code = 0;
    ASSERT_EQ(covrexi_segment_begin(r, -1, 2, &code), 0);
    // The three ways of reading share one position: 100,001 bytes as a block, 70,000 one at a time
    // and the remaining 29,999 as a block again. The odd first size keeps the later reads off
    // round buffer offsets.
    std::string got(100001, '\0');
    EXPECT_EQ(covrexi_file_read(got.data(), 1, got.size(), r), 0);
    for (size_t i = 100001; i < 100001 + 70000; ++i)
        got.push_back(static_cast<char>(covrexi_file_getc(r)));
    std::string rest(big.size() - got.size(), '\0');
    EXPECT_EQ(covrexi_file_read(rest.data(), 1, rest.size(), r), 0);
    EXPECT_EQ(got + rest, big);
    // Used up: the stream moved on; asking more of segment 3 than it holds is short.
    std::string more(100, '\0');
    // Segment 3 holds the 6 bytes of its single line, so a request for 100 cannot be met and gives
    // a result other than 0.
    EXPECT_NE(covrexi_file_read(more.data(), 1, more.size(), r), 0);
    close(r);
}

TEST_F(CovrexFileTest, PositionsBeyondFourGigabytesAreKept)
{
    // A sparse file whose plain segment 2 starts at 5,000,000,000.
    const std::string p = path("big.cdb");
    // Above 2^32 = 4,294,967,296: an offset cut to 32 bits would come out as 705,032,704. It still
    // fits the ten digits of a declaration.
    const int64_t start = 5000000000LL;
    std::string head = "\n\nORVANE_COVREX_FILE\n20200052\n" + headerLine(start, start + 6, 2, 0);
    writeFile(p, head);
    FILE* f = std::fopen(p.c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    // Seeking past the end and writing there leaves a hole that takes up little space where the
    // file system supports it. Where it does not, the test is skipped rather than failed.
    if (fseeko(f, start, SEEK_SET) != 0 || std::fputs("hello\n", f) < 0) {
        std::fclose(f);
        GTEST_SKIP() << "no sparse file of 5 GB here";
    }
    std::fclose(f);
    covrexFileStream* r = openRead(p);
    for (int i = 0; i < 4; ++i)
        readUntil(r, '\n');
    int code = 0;
    // Just one declaration is present and its id is 2; ids need not start at 1.
    ASSERT_EQ(covrexi_segment_read_headers(r, -1, 1, &code), 0) << code;
    EXPECT_EQ(covrexi_segment_find(r, nullptr, 2)->dataStart, start);
    ASSERT_EQ(covrexi_segment_begin(r, -1, 2, &code), 0);
    int result = 0;
    EXPECT_EQ(readUntil(r, '\n', &result), "hello\n");
    EXPECT_EQ(result, 1);
    close(r);
}

TEST_F(CovrexFileTest, DamagedDeclarationsAreCodeThreeOrFive)
{
    const std::string head = "\n\nORVANE_COVREX_FILE\n20200052\n";
    // A well-formed line for the one byte at offset 79, used for its length and for the torn case.
    const std::string good = headerLine(79, 80, 1, 0);
    // Each case breaks one rule: the marker's colon, four numbers, digits only, start not above
    // end, end within the file, a flag of 0 or 1, and a limited line length. The overlong line has
    // 150 bytes against the usual 49.
    struct Case {
        const char* name;
        std::string decl;
        int code;
    } cases[] = {
        {"marker", "UFILE_SEGMENT_ENDS_AT 0000000079 0000000080 1 0\n", COVREX_FILE_EHEADER},
        {"four fields", "UFILE_SEGMENT_ENDS_AT: 0000000079 0000000080 1\n", COVREX_FILE_EHEADER},
        {"six fields", "UFILE_SEGMENT_ENDS_AT: 0000000079 0000000080 1 0 0\n", COVREX_FILE_EHEADER},
        {"letters", "UFILE_SEGMENT_ENDS_AT: 00000000x9 0000000080 1 0\n", COVREX_FILE_EHEADER},
        {"start above end", headerLine(80, 79, 1, 0), COVREX_FILE_EHEADER},
        {"beyond the file", headerLine(79, 100000, 1, 0), COVREX_FILE_EHEADER},
        {"flag 2", headerLine(79, 80, 1, 2), COVREX_FILE_EHEADER},
        {"too long", "UFILE_SEGMENT_ENDS_AT: " + std::string(120, '0') + " 1 1 0\n", COVREX_FILE_EHEADER},
        {"torn", good.substr(0, 20), COVREX_FILE_EEOF},
        {"none", "", COVREX_FILE_EEOF},
    };
    for (const Case& c : cases) {
        std::string p = path("decl");
        // The 53 bytes of filler make the file reach past offset 80, so the declared range is in
        // bounds and the damage under test is what gets refused.
        writeFile(p, head + c.decl + std::string(good.size() + 4, 'x'));
        // The torn and absent lines are written again without filler, because the file itself has
        // to end there; otherwise the filler would be read as part of the declaration.
        if (c.code == COVREX_FILE_EEOF)
            writeFile(p, head + c.decl);
        covrexFileStream* r = openRead(p);
        for (int i = 0; i < 4; ++i)
            readUntil(r, '\n');
        int code = 0;
        EXPECT_NE(covrexi_segment_read_headers(r, -1, 1, &code), 0) << c.name;
        EXPECT_EQ(code, c.code) << c.name;
        close(r);
    }
}

TEST_F(CovrexFileTest, DamagedCompressedDataFailsTheReadNotTheProcess)
{
    std::string seg2;
    for (int i = 0; i < 5000; ++i)
        seg2 += "entry " + std::to_string(i) + "\n";
    const std::string p = path("zlib.cdb");
    covrexFileStream* s = openWrite(p);
    writeLayout(s, seg2, {});
    close(s);
    covrexFileStream* r0 = openLayout(p, 0);
    const covrexSegment* declared = covrexi_segment_find(r0, nullptr, 2);
    // The offsets are copied out before the close, since the segment record belongs to the stream.
    const int64_t start = declared->dataStart, end = declared->dataEnd;
    close(r0);
    const std::string bytes = readFile(p);
    // Damages one byte in seven of the compressed data, one per file. The declarations stay
    // intact, so opening the file and beginning segment 2 must still succeed.
    for (int64_t at = start; at < end; at += 7) {
        std::string bad = bytes;
        // A XOR with a value other than 0 is certain to change the byte.
        bad[static_cast<size_t>(at)] = static_cast<char>(bad[static_cast<size_t>(at)] ^ 0x5a);
        writeFile(p, bad);
        covrexFileStream* r = openLayout(p, 0);
        ASSERT_NE(r, nullptr);
        int code = 0;
        ASSERT_EQ(covrexi_segment_begin(r, -1, 2, &code), 0);
        std::string got;
        // The limit lies above the 5,000 records written, so a damaged stream that keeps
        // delivering pieces cannot hold the test up for ever.
        for (int i = 0; i < 6000; ++i) {
            dstr d;
            dstrInit(&d);
            int result = covrexi_file_read_until(&d, r, '\n');
            got.append(dstrValue(&d), dstrLength(&d));
            dstrFree(&d);
            if (result != 0 || !covrexi_segment_current(r) || covrexi_segment_current(r)->id != 2)
                break;
        }
        // The damage is noticed: the read stops inside segment 2 instead of finishing it.
        ASSERT_NE(covrexi_segment_current(r), nullptr) << at;
        // An undamaged read would have moved on to segment 3 with the last record. Damage that
        // still inflates to plausible bytes is caught by the checksum at the end of a zlib stream,
        // so this holds for late bytes too.
        EXPECT_EQ(covrexi_segment_current(r)->id, 2) << at;
        EXPECT_NE(got, seg2) << at;
        close(r);
    }
}

// --- header lines and versions -----------------------------------------------------------

struct CovrexFileHeader : CovrexFileTest {
    /// Runs covrexi_read_header on a fresh handle; the result, the version read and the
    /// message numbers given.
    int readHeader(const std::string& p, int32_t* version, std::vector<int>* numbers, covrexT* keep = nullptr)
    {
        covrexT db = covrexi_create_handle(nullptr, COVREX_MODE_IN_MEMORY, 20200052, 0);
        messages().clear();
        // Stays -1 when the open itself fails, so callers see one kind of failure for both steps;
        // messages from the open are collected as well.
        int result = -1;
        if (covrexi_open_db_file(db, p.c_str(), 0) == 0)
            result = covrexi_read_header(db, p.c_str(), 4, version, 1);
        for (auto& m : messages())
            numbers->push_back(m.first);
        // With keep, the handle passes to the caller even when the result is -1, and the caller
        // must close its file and free it. Without keep, both are done here.
        if (keep) {
            *keep = db;
        } else {
            covrexi_close_db_file(db);
            covrexi_free_handle(db);
        }
        return result;
    }
};

TEST_F(CovrexFileHeader, WrittenHeaderReadsBackWithItsKind)
{
    // The kind also serves as the index into the magic texts below.
    for (int kind : {0, 1, 2}) {
        const std::string p = path("kind.cdb");
        covrexT db = covrexi_create_handle(nullptr, COVREX_MODE_IN_MEMORY, 20200052, kind);
        ASSERT_EQ(covrexi_open_db_file(db, p.c_str(), 1), 0);
        ASSERT_EQ(covrexi_write_header(db), 0);
        EXPECT_EQ(covrexi_segment_current(covrexi_db_stream(db))->id, 2);
        // The return value is the length of the formatted text, "x 5", without the newline that is
        // added to it.
        EXPECT_EQ(covrexi_write_line(db, "%s %d", "x", 5), 3);
        ASSERT_EQ(covrexi_close_db_file(db), 0);
        covrexi_free_handle(db);

        const std::string bytes = readFile(p);
        const char* magic[] = {"ORVANE_COVREX_FILE", "ORVANE_COVERAGE_TOC", "ORVANE_COVERAGE_DAT"};
        // Position 0 means the file starts with these lines, not merely that it contains them.
        EXPECT_EQ(bytes.find(std::string("\n\n") + magic[kind] + "\n20200052\n"), 0u);

        int32_t version = 0;
        std::vector<int> numbers;
        covrexT back = nullptr;
        EXPECT_EQ(readHeader(p, &version, &numbers, &back), 0) << kind;
        EXPECT_EQ(version, 20200052);
        EXPECT_TRUE(numbers.empty());
        // The new handle was created with kind 0, so for 1 and 2 this value must have come from
        // the magic line.
        EXPECT_EQ(back->outputForm, kind);
        covrexFileStream* s = covrexi_db_stream(back);
        const covrexSegment* four = covrexi_segment_find(s, nullptr, 4);
        ASSERT_NE(four, nullptr);
        // Of the three kinds, only 2 declares segment 4 as compressed.
        EXPECT_EQ(four->compressed, kind == 2 ? 1 : 0);
        EXPECT_NE(covrexi_segment_find(s, nullptr, 5), nullptr);
        int code = 0;
        ASSERT_EQ(covrexi_segment_begin(s, -1, 2, &code), 0);
        EXPECT_EQ(readUntil(s, '\n'), "x 5\n");
        covrexi_close_db_file(back);
        covrexi_free_handle(back);
    }
}

TEST_F(CovrexFileHeader, VersionRulesAndMagicLine)
{
    auto fileWith = [&](const std::string& magic, const std::string& version, int segments) {
        std::string text = "\n\n" + magic + "\n" + version + "\n";
        // The declared ranges all start and end at the end of the file: empty, but within bounds.
        // With five segments and the usual magic line that is 30 + 5 * 49 = 275.
        const size_t first = text.size() + static_cast<size_t>(segments) * 49;
        for (int id = 1; id <= segments; ++id)
            text += headerLine(static_cast<int64_t>(first), static_cast<int64_t>(first), id, 0);
        return text;
    };
    // Up to 6050025 an extra line follows the version, and each declaration stands directly before
    // its own data, holding just an end offset.
    std::string oldLayout = "\n\nORVANE_COVREX_FILE\n6050025\nextra line\n";
    {
        // Short declarations: segment 2 up to its end, segment 3 one byte further on.
        size_t s2 = oldLayout.size() + 34;
        char l2[64], l3[64];
        std::snprintf(l2, sizeof l2, "UFILE_SEGMENT_ENDS_AT: %010zu\n", s2 + 4);
        oldLayout += l2;
        oldLayout += "abcd\n";
        size_t s3 = oldLayout.size() + 34;
        std::snprintf(l3, sizeof l3, "UFILE_SEGMENT_ENDS_AT: %010zu\n", s3 + 3);
        oldLayout += l3;
        oldLayout += "xyz";
    }
    // The version decides how many declarations are expected: four suffice for 10040046 and
    // 6050026, while 20200052 needs five. The refusal as very old is not one lower bound either,
    // for 6050025 is accepted and the larger 10020003 is not.
    struct Case {
        const char* name;
        std::string bytes;
        int result;
        std::vector<int> numbers;
        std::string text;
    } cases[] = {
        {"current", fileWith("ORVANE_COVREX_FILE", "20200052", 5), 0, {}, ""},
        {"first lines ignored",
         "\nfoo\nORVANE_COVREX_FILE\n20200052\n" + fileWith("", "", 5).substr(4),
         0,
         {},
         ""},
        {"more recent minor",
         fileWith("ORVANE_COVREX_FILE", "20200053", 5),
         -1,
         {6823},
         "generated by a more recent version of Orvane, and this version 2020.1"},
        {"more recent major", fileWith("ORVANE_COVREX_FILE", "20210000", 5), -1, {6823}, "more recent"},
        {"very old", fileWith("ORVANE_COVREX_FILE", "10020003", 5), -1, {6823}, "very old"},
        {"very old 2020", fileWith("ORVANE_COVREX_FILE", "20200002", 5), -1, {6823}, "very old"},
        {"four segments", fileWith("ORVANE_COVREX_FILE", "10040046", 4), 0, {}, ""},
        {"first current layout", fileWith("ORVANE_COVREX_FILE", "6050026", 4), 0, {}, ""},
        {"old layout", oldLayout, 0, {}, ""},
        {"trailing blank",
         fileWith("ORVANE_COVREX_FILE ", "20200052", 5),
         -1,
         {6808},
         "is not a covrex file, or corrupted"},
        {"unknown magic", fileWith("ORVANE_OTHER", "20200052", 5), -1, {6808}, ""},
        {"no version",
         fileWith("ORVANE_COVREX_FILE", "abc", 5),
         -1,
         {6827},
         "Unexpected error occurred during read/write of"},
        {"missing declaration", fileWith("ORVANE_COVREX_FILE", "20200052", 4), -1, {6808}, ""},
        {"torn", "\n\nORVANE_COV", -1, {6808}, ""},
    };
    for (const Case& c : cases) {
        const std::string p = path("version.cdb");
        writeFile(p, c.bytes);
        int32_t version = 0;
        std::vector<int> numbers;
        EXPECT_EQ(readHeader(p, &version, &numbers), c.result) << c.name;
        EXPECT_EQ(numbers, c.numbers) << c.name;
        // Cases with no text check just the message number; for the others, a fragment of the
        // first message is enough.
        if (!c.text.empty() && !messages().empty()) {
            EXPECT_NE(messages().front().second.find(c.text), std::string::npos)
                << c.name << ": " << messages().front().second;
        }
    }
    // The old layout's two segments.
    const std::string p = path("old.cdb");
    writeFile(p, oldLayout);
    int32_t version = 0;
    std::vector<int> numbers;
    covrexT db = nullptr;
    ASSERT_EQ(readHeader(p, &version, &numbers, &db), 0);
    covrexFileStream* s = covrexi_db_stream(db);
    const covrexSegment* three = covrexi_segment_find(s, nullptr, 3);
    ASSERT_NE(three, nullptr);
    // A short declaration has no flag field, and its segment counts as plain.
    EXPECT_EQ(three->compressed, 0);
    int code = 0;
    ASSERT_EQ(covrexi_segment_begin(s, -1, 3, &code), 0);
    EXPECT_EQ(readUntil(s, '\n'), "xyz");
    covrexi_close_db_file(db);
    covrexi_free_handle(db);
}

TEST_F(CovrexFileHeader, OpenFailuresMapToTheirMessages)
{
    writeFile(path("crlf"), "\r\n");
    writeFile(path("x"), "x");
    struct Case {
        std::string file;
        int forWriting;
        int number;
        std::string text;
    } cases[] = {
        {path("nowhere/missing"), 0, 7,
         "Failed to open COVREX file \"" + path("nowhere/missing") + "\" in read mode."},
        {path("nowhere/missing"), 1, 7, "in write mode."},
        {path("crlf"), 0, 6855, "it has control-M characters inserted by Windows."},
        {path("x"), 0, 6808, "Specified file \"" + path("x") + "\" is not a covrex file"},
    };
    for (const Case& c : cases) {
        covrexT db = covrexi_create_handle(nullptr, COVREX_MODE_IN_MEMORY, 20200052, 0);
        messages().clear();
        EXPECT_EQ(covrexi_open_db_file(db, c.file.c_str(), c.forWriting), -1);
        // Exactly one message per failure, so the caller of the open has nothing to report again.
        ASSERT_EQ(messages().size(), 1u) << c.file;
        EXPECT_EQ(messages()[0].first, c.number);
        EXPECT_NE(messages()[0].second.find(c.text), std::string::npos) << messages()[0].second;
        covrexi_free_handle(db);
    }
    // Silent without a handler.
    covrex_RegisterErrorHandler(nullptr, nullptr);
    covrexT db = covrexi_create_handle(nullptr, COVREX_MODE_IN_MEMORY, 20200052, 0);
    messages().clear();
    EXPECT_EQ(covrexi_open_db_file(db, path("x").c_str(), 0), -1);
    EXPECT_TRUE(messages().empty());
    covrexi_free_handle(db);
}

TEST_F(CovrexFileHeader, LosslessMarkFollowsSegmentFourOutsideDataFiles)
{
    for (int kind : {0, 2}) {
        const std::string p = path("lossless.cdb");
        covrexT db = covrexi_create_handle(nullptr, COVREX_MODE_IN_MEMORY, 20200052, kind);
        ASSERT_EQ(covrexi_open_db_file(db, p.c_str(), 1), 0);
        ASSERT_EQ(covrexi_write_header(db), 0);
        int code = 0;
        ASSERT_EQ(covrexi_segment_begin(covrexi_db_stream(db), -1, 4, &code), 0);
        // Both files get the same line in segment 4, so the kind alone accounts for the different
        // marks after reading.
        covrexi_write_line(db, "%d", 0);
        ASSERT_EQ(covrexi_close_db_file(db), 0);
        covrexi_free_handle(db);
        int32_t version = 0;
        std::vector<int> numbers;
        covrexT back = nullptr;
        ASSERT_EQ(readHeader(p, &version, &numbers, &back), 0);
        EXPECT_EQ(back->hasPerTestData, kind == 0 ? 1 : 0) << kind;
        covrexi_close_db_file(back);
        covrexi_free_handle(back);
    }
}

TEST_F(CovrexFileHeader, TruncatedAndFlippedFilesAreRefusedWithoutHarm)
{
    const std::string p = path("whole.cdb");
    covrexT db = covrexi_create_handle(nullptr, COVREX_MODE_IN_MEMORY, 20200052, 0);
    ASSERT_EQ(covrexi_open_db_file(db, p.c_str(), 1), 0);
    ASSERT_EQ(covrexi_write_header(db), 0);
    for (int i = 0; i < 300; ++i)
        covrexi_write_line(db, "line %d", i);
    ASSERT_EQ(covrexi_close_db_file(db), 0);
    covrexi_free_handle(db);
    const std::string bytes = readFile(p);
    const std::string q = path("cut.cdb");
    // Every cut inside the header lines and declarations (and a few into the data).
    const size_t declEnd = 30 + 5 * 49;
    // Runs up to 60 bytes into the data. At a cut of 0 the open itself fails, so the stream is
    // checked for null before use.
    for (size_t cut = 0; cut < declEnd + 60 && cut < bytes.size(); ++cut) {
        writeFile(q, bytes.substr(0, cut));
        int32_t version = 0;
        std::vector<int> numbers;
        covrexT back = nullptr;
        int result = readHeader(q, &version, &numbers, &back);
        // Segment 2 reaches the end of the file: any cut leaves it out of bounds.
        EXPECT_EQ(result, -1) << cut;
        if (back) {
            covrexFileStream* s = covrexi_db_stream(back);
            int code = 0;
            if (s && result == 0 && covrexi_segment_begin(s, -1, 2, &code) == 0)
                readUntil(s, '\n');
            covrexi_close_db_file(back);
            covrexi_free_handle(back);
        }
    }
    // Flips one byte at a time in the header lines and declarations. The XOR turns a digit into a
    // control byte, never into another digit.
    for (size_t at = 0; at < declEnd; ++at) {
        std::string bad = bytes;
        bad[at] = static_cast<char>(bad[at] ^ 0x21);
        writeFile(q, bad);
        int32_t version = 0;
        std::vector<int> numbers;
        covrexT back = nullptr;
        // No result is demanded here, since a flipped byte need not make the file unreadable. What
        // counts is that the header read, and the data read after an accepted header, come to an
        // end.
        int result = readHeader(q, &version, &numbers, &back);
        if (back) {
            covrexFileStream* s = covrexi_db_stream(back);
            int code = 0;
            if (s && result == 0 && covrexi_segment_begin(s, -1, 2, &code) == 0) {
                // Stops at the first empty read; the limit of 400 lies above the 300 lines written
                // and bounds the loop if a flip leads the reading astray.
                for (int i = 0; i < 400 && readUntil(s, '\n').size(); ++i) {}
            }
            covrexi_close_db_file(back);
            covrexi_free_handle(back);
        }
    }
}

}  // namespace

// The text form of attribute values, written and read back.
#include "covrex_fixture.h"

#include <cstring>
#include <string>

#include "base/dstr.h"
#include "coverage/covrex_attr_text.h"

using namespace covtest;

namespace {

/// A line source over a string.
struct StringSource {
    std::string data;
    size_t pos = 0;

    // Appends the next line without its newline and returns 1, or returns 0 once the data is used
    // up. The text is added to what the line already holds, so clearing it is up to the caller.
    static int readLine(void* ctx, dstr* line)
    {
        auto* s = static_cast<StringSource*>(ctx);
        if (s->pos >= s->data.size())
            return 0;
        size_t end = s->data.find('\n', s->pos);
        if (end == std::string::npos)
            end = s->data.size();
        dstrAppendN(line, s->data.data() + s->pos, end - s->pos);
        // Steps over the newline. After a last line that has none, as in "4\n3\nab", this leaves
        // pos at size + 1, which the two functions below have to allow for.
        s->pos = end + 1;
        return 1;
    }
    static int readBytes(void* ctx, void* buffer, int64_t n)
    {
        auto* s = static_cast<StringSource*>(ctx);
        // Compared as signed numbers: with pos at size + 1 the unsigned difference wraps and the
        // cast turns it into -1, so the request fails before anything is copied.
        if (static_cast<int64_t>(s->data.size() - s->pos) < n)
            return -1;
        std::memcpy(buffer, s->data.data() + s->pos, static_cast<size_t>(n));
        s->pos += static_cast<size_t>(n);
        return 0;
    }
    static int64_t remaining(void* ctx)
    {
        auto* s = static_cast<StringSource*>(ctx);
        // The clamp makes a source that has stepped past its end report 0 and not -1.
        return static_cast<int64_t>(s->data.size() - std::min(s->pos, s->data.size()));
    }
    // Hands out this object's address as the context, so the StringSource must outlive the
    // returned source and must not move while it is in use.
    CovrexTextSource source() { return {readLine, readBytes, remaining, this}; }
};

class CovrexAttrText : public CovrexTest {
protected:
    covrexT db = nullptr;
    dstr out;
    void SetUp() override
    {
        CovrexTest::SetUp();
        db = covrex_OpenV(nullptr, COVREX_API_VERSION);
        dstrInit(&out);
    }
    void TearDown() override
    {
        dstrFree(&out);
        covrex_Close(db);
        CovrexTest::TearDown();
    }
    // The result is built from an explicit length because the text may hold zero bytes: strings
    // end in one, and memory blocks can contain them anywhere.
    std::string write(const covrexAttrValueT& v)
    {
        dstrClear(&out);
        EXPECT_EQ(covrexi_write_attr_value_text(db, &out, &v), 0);
        return std::string(dstrValue(&out), dstrLength(&out));
    }
    int read(const std::string& text, covrexAttrValueT* v)
    {
        StringSource s{text};
        CovrexTextSource src = s.source();
        return covrexi_read_attr_value_text(db, &src, v);
    }
};

TEST_F(CovrexAttrText, WrittenForms)
{
    covrexAttrValueT v{};
    v.type = COVREX_ATTR_INT;
    v.u.ivalue = 7;
    EXPECT_EQ(write(v), "0\n7\n");
    v.type = COVREX_ATTR_DOUBLE;
    v.u.dvalue = 2.5;
    EXPECT_EQ(write(v), "2\n2.500000\n");
    v.type = COVREX_ATTR_INT64;
    v.u.i64value = -5000000000;
    EXPECT_EQ(write(v), "5\n-5000000000\n");
    v.type = COVREX_ATTR_STRING;
    v.u.svalue = "hello";
    EXPECT_EQ(write(v), std::string("3\nhello\n\0", 9));
    uint8_t bytes[3] = {0, '\n', 0xff};
    v.type = COVREX_ATTR_MEMBLK;
    v.u.mvalue.size = 3;
    v.u.mvalue.value = bytes;
    // The length line is followed by the raw bytes and nothing else: 2 + 2 + 3 = 7 characters. The
    // newline among the bytes is data, so a reader has to go by the length.
    EXPECT_EQ(write(v), std::string("4\n3\n\0\n\xff", 7));
    v.type = COVREX_ATTR_KEYED_LIST;
    v.u.list = nullptr;
    EXPECT_EQ(write(v), "6\n0\n");
    dstrClear(&out);
    v.type = COVREX_ATTR_INT;
    v.u.ivalue = 1;
    // A record puts the value before the key: 4 characters for the first line, 2 + 2 for the
    // integer, 4 for the key line and 1 for the closing zero byte make 13.
    EXPECT_EQ(covrexi_write_attr_record_text(db, &out, "KEY", &v), 0);
    EXPECT_EQ(std::string(dstrValue(&out), dstrLength(&out)), std::string("-11\n0\n1\nKEY\n\0", 13));
}

TEST_F(CovrexAttrText, RoundTrips)
{
    uint8_t bytes[4] = {1, 0, '\n', 9};
    covrexAttrValueT in[4] = {};
    in[0].type = COVREX_ATTR_INT;
    in[0].u.ivalue = -12;
    in[1].type = COVREX_ATTR_INT64;
    in[1].u.i64value = 1ll << 40;
    in[2].type = COVREX_ATTR_MEMBLK;
    in[2].u.mvalue = {4, bytes};
    in[3].type = COVREX_ATTR_STRING;
    in[3].u.svalue = "text";
    std::string all;
    for (const auto& v : in)
        all += write(v);
    // One source serves all four reads, so each read must stop exactly at the end of its value. A
    // byte too many or too few would spoil the next one.
    StringSource s{all};
    CovrexTextSource src = s.source();
    covrexAttrValueT v;
    ASSERT_EQ(covrexi_read_attr_value_text(db, &src, &v), 0);
    EXPECT_EQ(v.u.ivalue, -12);
    ASSERT_EQ(covrexi_read_attr_value_text(db, &src, &v), 0);
    EXPECT_EQ(v.u.i64value, 1ll << 40);
    ASSERT_EQ(covrexi_read_attr_value_text(db, &src, &v), 0);
    ASSERT_EQ(v.u.mvalue.size, 4);
    EXPECT_EQ(std::memcmp(v.u.mvalue.value, bytes, 4), 0);
    ASSERT_EQ(covrexi_read_attr_value_text(db, &src, &v), 0);
    EXPECT_STREQ(v.u.svalue, "text");
}

TEST_F(CovrexAttrText, MalformedInputFails)
{
    struct Case {
        std::string text;
        int result;
    } cases[] = {
        {"4\n-1\n", -1},           // negative length
        {"4\n1000\nabc", -1},      // longer than what is left
        {"4\n99999999999\n", -1},  // beyond 32 bits
        {"4\n3\nab", -1},          // truncated block
        {"0\nseven\n", -1},        // not a number
        {"0\n", -1},               // missing value
        {"0\n4294967296\n", -1},   // does not fit an int
        {"", -1},                  // nothing
        {"9\n", 0},                // unknown kind reads as nothing
        {"6\n2\n", -1},            // lists need the attribute part
    };
    for (const Case& c : cases) {
        covrexAttrValueT v;
        EXPECT_EQ(read(c.text, &v), c.result) << c.text;
    }
}

}  // namespace

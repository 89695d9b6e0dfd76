// Remote call frames: exact bytes built, header checks, decoding, ids and trace texts.
#include "remote/rpc_frame.h"

#include <gtest/gtest.h>
#include <tcl.h>
#include <zlib.h>

#include <string>

#include "remote/rpc.h"

namespace {

// Builds remote-call frames and compares them with literal bytes, then feeds good and damaged
// frames to the header scan and the decoder. The tests share the state behind st(), whose serial
// and compression threshold shape the next frame; tests that expect exact bytes set the serial
// first, because building a frame advances it. SetUp resets that state before a test changes it,
// and TearDown resets it again while the interpreter still exists.
class RpcFrameTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        interp_ = Tcl_CreateInterp();
        ASSERT_EQ(tclrpc_init_stubs(interp_), TCL_OK);
        tclrpc_reset_state();
        st().threshold = 4096;
    }
    void TearDown() override
    {
        tclrpc_reset_state();
        Tcl_DeleteInterp(interp_);
    }
    static RpcThreadState& st() { return tclrpc_state(); }
    static std::string request(char kind, const std::string& payload, unsigned long index)
    {
        RpcFrameText f = tclrpc_request_frame(st(), kind, payload, index);
        return std::string(f.text, f.length);
    }
    Tcl_Interp* interp_ = nullptr;
};

TEST_F(RpcFrameTest, RequestFramesByteForByte)
{
    struct Row {
        char kind;
        const char* payload;
        unsigned long index;
        uint32_t serialBefore;
        const char* want;
    };
    // The id is the index's low four bits above a 28-bit serial, in hex without padding: index 0
    // after serial 4 gives just 5, index 2 after serial 9 gives 2000000a. The eight-digit length
    // counts everything behind it, starting with the space: for the first row 1 + 8 + 1 + 9 = 19,
    // or 13 in hex.
    const Row rows[] = {
        {'e', "set a 1", 1, 0, "e 00000013 10000001 {set a 1}"},
        {'r', "", 1, 0, "r 0000000c 10000001 {}"},
        {'r', "3", 0, 4, "r 00000004 5 3"},
        {'a', "puts hi\n", 2, 9, "a 00000014 2000000a {puts hi\n}"},
        {'r', "a{b", 1, 0, "r 0000000e 10000001 a\\{b"},
        // Only the low four bits of the index survive the shift.
        {'e', "x", 0x13, 0x0FFFFFFD, "e 0000000b 3ffffffe x"},
        // After serial 0x0FFFFFFE the next frame carries serial 1.
        {'e', "x", 1, 0x0FFFFFFE, "e 0000000b 10000001 x"},
    };
    for (const Row& r : rows) {
        st().serial = r.serialBefore;
        EXPECT_EQ(request(r.kind, r.payload, r.index), r.want) << r.want;
    }
}

TEST_F(RpcFrameTest, ConnectFrameHasNoPayload)
{
    RpcChannel rec;  // never written: no channel
    st().serial = 0;
    RpcFrameText f = tclrpc_request_frame(st(), 'c', "", 0);
    ASSERT_EQ(std::string(f.text, f.length), "c 00000005 1 {}");
    // The text that goes out drops the quoted empty payload and says so in its length.
    Tcl_Channel chans[2];
    // Written through a pipe channel pair made by Tcl: read back what went out.
    ASSERT_EQ(Tcl_Eval(interp_,
                       "lassign [chan pipe] r w; fconfigure $r -translation binary -blocking 0; "
                       "fconfigure $w -translation binary; list $r $w"),
              TCL_OK);
    int mode = 0;
    chans[0] = Tcl_GetChannel(interp_, Tcl_GetVar(interp_, "r", 0), &mode);
    chans[1] = Tcl_GetChannel(interp_, Tcl_GetVar(interp_, "w", 0), &mode);
    rec.outChan = rec.inChan = chans[1];
    rec.channelGone = false;
    // Building the frame above used up serial 1, so the counter goes back to 0 for the sent frame
    // to carry id 1 as well.
    st().serial = 0;
    ASSERT_TRUE(tclrpc_send_connect(st(), rec));
    rec.inChan = rec.outChan = nullptr;
    // Nothing here flushes the write end, so the sender must have done it. That end is still open,
    // and the non-blocking read returns what has arrived instead of waiting for end of file.
    ASSERT_EQ(Tcl_Eval(interp_, "read $r"), TCL_OK);
    EXPECT_EQ(std::string(Tcl_GetStringResult(interp_)), "c 00000003 1 ");
}

TEST_F(RpcFrameTest, StatusFramesAreNeverCompressed)
{
    // A threshold of 1 would compress even a one-character request payload, so the lower-case x in
    // the result shows that status frames ignore it.
    st().threshold = 1;
    st().serial = 1;
    Tcl_DString out;
    Tcl_DStringInit(&out);
    tclrpc_status_frame(st(), &out, 'x', 1, "-code 1 -level 0", 1);
    EXPECT_EQ(std::string(Tcl_DStringValue(&out)), "x 0000001e 10000002 1 {-code 1 -level 0}");
    Tcl_DStringFree(&out);
}

TEST_F(RpcFrameTest, CompressionThresholdBoundary)
{
    struct Row {
        int threshold;
        size_t quotedLength;
        bool compressed;
    };
    // A payload is compressed once its quoted length reaches the threshold: 4096 of 4096 is, 4095
    // is not. A threshold of 0 turns compression off, even for 100000 characters.
    const Row rows[] = {
        {4096, 4096, true}, {4096, 4095, false}, {0, 100000, false}, {1, 1, true}, {100, 100, true},
    };
    for (const Row& r : rows) {
        st().threshold = r.threshold;
        std::string payload(r.quotedLength, 'w');  // one word: quoted as itself
        std::string frame = request('e', payload, 1);
        EXPECT_EQ(frame[0] == 'E', r.compressed) << r.threshold << "/" << r.quotedLength;
        RpcDecoded dec;
        ASSERT_TRUE(tclrpc_decode_frame(frame, 1u << 30, dec));
        EXPECT_EQ(dec.text, " " + payload);
        if (r.compressed) {
            // Offset 20 lies past the letter, the length and the eight-digit id with their spaces
            // (2 + 9 + 9). There a compressed frame states the quoted length in decimal, ahead of
            // the zlib data.
            EXPECT_EQ(frame.substr(20, std::to_string(r.quotedLength).size() + 1),
                      std::to_string(r.quotedLength) + " ");
        }
    }
}

TEST_F(RpcFrameTest, HandshakeAndCloseFramesStayUncompressed)
{
    st().threshold = 1;
    for (char kind : {'c', 'i', 'z'})
        EXPECT_EQ(request(kind, "17", 1)[0], kind);
    RpcFrameText f = tclrpc_index_frame(st(), 3, 3, "s3cret token");
    std::string frame(f.text, f.length);
    EXPECT_EQ(frame.substr(0, 2), "i ");
    RpcDecoded dec;
    ASSERT_TRUE(tclrpc_decode_frame(frame, 1u << 20, dec));
    EXPECT_EQ(dec.text, " 3 {s3cret token}");  // second element: readers that know no token ignore it
}

TEST_F(RpcFrameTest, HeaderScan)
{
    struct Row {
        std::string buf;
        RpcScan want;
        size_t length;
    };
    // The full size is 10 header characters plus the stated length, 10 + 0x13 = 29, and is
    // reported even while the body is incomplete. A header cut short has no size yet, so its row
    // holds 0 and skips that check. A sign or blank among the hex digits is refused, though
    // strtoul would accept it.
    const Row rows[] = {
        {"e 00000013 10000001 {set a 1}", RpcScan::Ready, 29},
        {"e 00000013 10000001 {set a", RpcScan::NeedMore, 29},
        {"e 0000", RpcScan::NeedMore, 0},
        {"q 00000003 1 ", RpcScan::Bad, 0},
        {"Z 00000003 1 ", RpcScan::Bad, 0},
        {"I 00000003 1 ", RpcScan::Bad, 0},
        {"r 0000001g 10000001 x", RpcScan::Bad, 0},
        {"r -0000010 10000001 x", RpcScan::Bad, 0},
        {"r  0000010 10000001 x", RpcScan::Bad, 0},
        {"r 00100001 1 x", RpcScan::Bad, 0},  // one past the limit below
        {"r 00100000 1 x", RpcScan::NeedMore, 0x100000 + 10},
        {"X 00000003 1 ", RpcScan::Ready, 13},
    };
    for (const Row& r : rows) {
        size_t length = 0;
        EXPECT_EQ(tclrpc_scan_header(r.buf, 0x100000, &length), r.want) << r.buf;
        if (r.want != RpcScan::Bad && r.length) {
            EXPECT_EQ(length, r.length) << r.buf;
        }
    }
}

std::string packed(const std::string& text)
{
    std::string out(compressBound(text.size()), '\0');
    // Goes in as the room available and comes back as the bytes written, so the string is cut to
    // it afterwards.
    uLongf n = out.size();
    compress(reinterpret_cast<Bytef*>(out.data()), &n, reinterpret_cast<const Bytef*>(text.data()),
             text.size());
    out.resize(n);
    return out;
}

TEST_F(RpcFrameTest, CompressedPayloadChecks)
{
    const std::string good = packed("{hello world}");
    struct Row {
        std::string body;
        bool ok;
    };
    const Row rows[] = {
        {" 10000001 13 " + good, true},  {" 10000001 12 " + good, false},  // decompressed length differs
        {" 10000001 14 " + good, false}, {" 10000001 13 garbage-bytes", false},     // not a zlib stream
        {" 10000001 x3 " + good, false},                                            // length not decimal
        {" 10000001 " + good, false},    {" 10000001 99999999999 " + good, false},  // over the limit
    };
    for (const Row& r : rows) {
        char head[16];
        std::snprintf(head, sizeof head, "R %08zx", r.body.size());
        RpcDecoded dec;
        EXPECT_EQ(tclrpc_decode_frame(head + r.body, 1u << 20, dec), r.ok) << r.body.substr(0, 14);
        if (r.ok) {
            EXPECT_EQ(dec.text, " {hello world}");
        }
    }
}

TEST_F(RpcFrameTest, ReceivedIds)
{
    // Nine ids of connection 2 go into seven slots, so 8 and 9 overwrite 1 and 2, as the dump
    // below shows.
    for (uint32_t s = 1; s <= 9; ++s)
        tclrpc_note_received(0x20000000u | s);
    struct Row {
        uint32_t id;
        int want;
    };
    // 1 means the id is still held, 2 that it is not held but lies below the largest one seen, 0
    // that it is new.
    const Row rows[] = {
        {0x20000009, 1}, {0x20000003, 1},     {0x20000002, 2}, {0x20000001, 2},
        {0x2000000a, 0}, {0x10000005, 1 - 1},  // other rows are empty: nothing is below their largest
    };
    for (const Row& r : rows)
        EXPECT_EQ(tclrpc_check_received(r.id), r.want) << std::hex << r.id;
    char* text = nullptr;
    size_t size = 0;
    FILE* mem = open_memstream(&text, &size);
    tclrpc_dump_received(mem);
    // open_memstream brings text and size up to date on a flush or close, so the close must come
    // before they are read. The buffer is then the caller's to free.
    std::fclose(mem);
    std::string dump(text, size);
    free(text);
    EXPECT_EQ(dump.rfind("tclrpc received\nconnection 0: 0x0 0x0", 0), 0u);
    EXPECT_NE(dump.find("connection 2: 0x8 0x9 0x3 0x4 0x5 0x6 0x7\n"), std::string::npos);
}

TEST_F(RpcFrameTest, PrintableForm)
{
    std::string longBinary(254, 'a');
    longBinary += '\x01';
    struct Row {
        std::string text;
        std::string want;
    };
    // Tab and newline pass unchanged, but a control character such as \x02 ends the text and the
    // marker takes its place. The scan covers 255 characters: \x01 at offset 254 is found, \x03 at
    // offset 255 is not.
    const Row rows[] = {
        {"set a 1", "set a 1"},
        {"tab\there\nnewline", "tab\there\nnewline"},
        {std::string("ab\x02"
                     "cd"),
         "ab {{-binary-}}"},
        {longBinary, std::string(254, 'a') + " {{-binary-}}"},
        {std::string(255, 'b') + "\x03", std::string(255, 'b') + "\x03"},  // past the first 255
    };
    for (const Row& r : rows)
        EXPECT_EQ(tclrpc_printable(r.text.c_str()), r.want);
}

}  // namespace

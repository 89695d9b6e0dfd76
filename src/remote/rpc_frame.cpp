// Remote call frames: building, writing, decoding, message ids and printable texts.
#include "remote/rpc_frame.h"

#include <zlib.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/identity.h"
#include "types/diaglog.h"

namespace {

// The value serves as the point where serials wrap and as the mask for the low 28 bits of an id. A
// serial that reaches it becomes 1, so 0x0FFFFFFE is the highest one issued.
constexpr uint32_t kSerialLimit = 0x0FFFFFFFu;

// Frame texts are process-wide scratch, as frames are built and written by one thread
// at a time and each is written out before the next is built.
std::string& frameText()
{
    static std::string text;
    return text;
}

// The cast is needed because the ctype functions are undefined for negative values, which a plain
// char above 0x7f can have.
bool isHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

std::string hexId(uint32_t id)
{
    // The digits are not padded, so the id field varies in width: serial 1 on index 0 gives "1",
    // on index 1 "10000001". Code that computes a frame length has to measure this text.
    char buf[16];
    std::snprintf(buf, sizeof buf, "%lx", static_cast<unsigned long>(id));
    return buf;
}

// Assembles "kind length id[ extra] payload" into the shared frame text.
RpcFrameText assemble(char kind, uint32_t id, std::string_view extra, std::string_view payload)
{
    std::string idText = hexId(id);
    // Counts what follows the ten characters "k LLLLLLLL": the blanks before the id and before the
    // payload, plus one more when there is an extra field. An eight-digit id with payload "{a b}"
    // gives 2 + 8 + 5 = 15, written as "0000000f", in a frame of 25 characters.
    size_t length = 2 + idText.size() + (extra.empty() ? 0 : extra.size() + 1) + payload.size();
    char lenText[16];
    std::snprintf(lenText, sizeof lenText, "%08lx", static_cast<unsigned long>(length));
    std::string& out = frameText();
    // The old frame is lost here, so neither extra nor payload may point into the shared frame
    // text.
    out.clear();
    out.reserve(10 + length);
    out += kind;
    out += ' ';
    out += lenText;
    out += ' ';
    out += idText;
    if (!extra.empty()) {
        out += ' ';
        out += extra;
    }
    out += ' ';
    out += payload;
    return {out.data(), out.size()};
}

bool compressible(char kind) { return kind != 'c' && kind != 'i' && kind != 'z'; }

}  // namespace

namespace {

size_t quoteInto(std::string& out, std::string_view text)
{
    int flags = 0;
    // The scan returns an upper bound for the quoted size and sets flags that the conversion below
    // must be given. The buffer gets one byte more than the bound for the terminating null.
    int need = Tcl_ScanCountedElement(text.data(), static_cast<int>(text.size()), &flags);
    if (out.size() < static_cast<size_t>(need) + 1)
        out.resize(std::max<size_t>(1024, static_cast<size_t>(need) + 1));
    return static_cast<size_t>(
        Tcl_ConvertCountedElement(text.data(), static_cast<int>(text.size()), out.data(), flags));
}

}  // namespace

std::string tclrpc_quote_element(std::string_view text)
{
    std::string out;
    // quoteInto leaves the string at 1024 bytes or more, so it is cut to the bytes really used. An
    // empty text comes out as "{}", which still counts as one list element.
    out.resize(quoteInto(out, text));
    return out;
}

std::string_view tclrpc_quote_element_shared(std::string_view text)
{
    // Grows and is reused, never shrunk: big payloads would otherwise cost fresh pages each time.
    static std::string buffer;
    // The text must not be a view into this same buffer, since growing or filling it would destroy
    // the source while it is being read.
    size_t used = quoteInto(buffer, text);
    return {buffer.data(), used};
}

uint32_t tclrpc_next_id(RpcThreadState& st, unsigned long index)
{
    // Wrapping to 1 instead of letting the count run on keeps the serial out of the four index
    // bits above it.
    if (++st.serial >= kSerialLimit)
        st.serial = 1;
    return tclrpc_current_id(st, index);
}

uint32_t tclrpc_current_id(const RpcThreadState& st, unsigned long index)
{
    // The index takes the top four bits and the serial the other 28: index 3 with serial 5 gives
    // 0x30000005. The cast drops higher index bits, so index 17 shares its ids with index 1.
    return static_cast<uint32_t>((index << 28) | st.serial);
}

RpcFrameText tclrpc_request_frame(RpcThreadState& st, char kind, std::string_view payload,
                                  unsigned long index)
{
    std::string_view quoted = tclrpc_quote_element_shared(payload);
    // A threshold below 1 turns compression off. The size compared is that of the quoted text,
    // which can be longer than the payload.
    if (st.threshold >= 1 && quoted.size() >= static_cast<size_t>(st.threshold) && compressible(kind)) {
        static std::string packed;
        // compressBound gives the worst-case output size. packedLen goes in as the room available
        // and comes back as the bytes written, so the frame must use it and not packed.size().
        uLongf packedLen = compressBound(quoted.size());
        if (packed.size() < packedLen)
            packed.resize(packedLen);
        if (compress(reinterpret_cast<Bytef*>(packed.data()), &packedLen,
                     reinterpret_cast<const Bytef*>(quoted.data()), quoted.size()) == Z_OK) {
            // The id is taken only once compression has succeeded. On failure control falls
            // through to the plain frame, which takes its own, so each frame uses exactly one
            // serial.
            uint32_t id = tclrpc_next_id(st, index);
            // The extra field is the decimal size of the quoted text before compression.
            // tclrpc_decode_frame sizes its output by it and rejects a stream that inflates to
            // anything else.
            return assemble(static_cast<char>(std::toupper(static_cast<unsigned char>(kind))), id,
                            std::to_string(quoted.size()), std::string_view(packed.data(), packedLen));
        }
    }
    uint32_t id = tclrpc_next_id(st, index);
    return assemble(kind, id, {}, quoted);
}

RpcFrameText tclrpc_index_frame(RpcThreadState& st, unsigned long myIndex, unsigned long index,
                                std::string_view token)
{
    std::string payload = std::to_string(myIndex);
    if (token.empty())
        return tclrpc_request_frame(st, 'i', payload, index);
    // Both elements are quoted here and the frame is assembled directly, because
    // tclrpc_request_frame would quote the pair again into a single element. Index 3 with token "a
    // b" gives the payload "3 {a b}".
    payload = tclrpc_quote_element(payload) + " " + tclrpc_quote_element(token);
    uint32_t id = tclrpc_next_id(st, index);
    return assemble('i', id, {}, payload);
}

void tclrpc_status_frame(RpcThreadState& st, Tcl_DString* out, char kind, int code, std::string_view payload,
                         unsigned long index)
{
    std::string quoted = tclrpc_quote_element(payload);
    std::string idText = hexId(tclrpc_next_id(st, index));
    std::string codeText = std::to_string(code);
    char lenText[16];
    // The 3 stands for the blanks before the id, the code and the payload. With id "1", code 1 and
    // payload "{}" the length is 3 + 1 + 1 + 2 = 7.
    std::snprintf(lenText, sizeof lenText, "%08lx",
                  static_cast<unsigned long>(3 + idText.size() + codeText.size() + quoted.size()));
    const char kindText[2] = {kind, '\0'};
    Tcl_DStringAppendElement(out, kindText);
    Tcl_DStringAppendElement(out, lenText);
    Tcl_DStringAppendElement(out, idText.c_str());
    Tcl_DStringAppendElement(out, codeText.c_str());
    // The payload is already quoted, so it is appended raw after its own blank;
    // Tcl_DStringAppendElement would quote it a second time.
    Tcl_DStringAppend(out, " ", 1);
    Tcl_DStringAppend(out, quoted.data(), static_cast<int>(quoted.size()));
}

RpcWrite tclrpc_write_frame(RpcChannel& rec, const char* data, size_t length, int site)
{
    RpcThreadState& st = tclrpc_state();
    if (rec.channelGone || !rec.outChan)
        return RpcWrite::Nothing;
    size_t done = 0;
    while (done < length) {
        size_t want = length - done;
        // A short write is reported and the loop goes on with the rest. An error or a write of
        // zero bytes ends it, the latter because repeating it might never make progress.
        int n = Tcl_Write(rec.outChan, data + done, static_cast<int>(want));
        if (n < 0) {
            int err = Tcl_GetErrno();
            std::fprintf(stderr, "RPC(%s): Write Error (line %d): %d %s (pid %d)\n", st.processName.c_str(),
                         site, err, Tcl_ErrnoMsg(err), plat_pid());
            break;
        }
        if (static_cast<size_t>(n) < want)
            std::fprintf(stderr, "RPC(%s): write incomplete: expected: %ld, actual: %d @ %d\n",
                         st.processName.c_str(), static_cast<long>(want), n, site);
        if (n == 0)
            break;
        done += static_cast<size_t>(n);
    }
    if (done > 0)
        Tcl_Flush(rec.outChan);
    if (st.debug & RPCDBG_WRITE) {
        std::string shown(data, length);
        // An upper-case kind has four blanks before its binary data: after the kind, the length,
        // the id and the raw size. The loop stops just past the fourth, and cut - 1 removes that
        // blank too.
        if (std::isupper(static_cast<unsigned char>(data[0]))) {
            // Show a compressed frame only up to the blank that ends its extra field.
            size_t blanks = 0, cut = 0;
            for (; cut < shown.size() && blanks < 4; ++cut)
                if (shown[cut] == ' ')
                    ++blanks;
            shown.resize(cut > 0 ? cut - 1 : 0);
            diagnostic_log(__FILE__, __LINE__, "write(%s,%s): <%s ?compressed?>", st.processName.c_str(),
                           rec.name.c_str(), tclrpc_printable(shown.c_str()));
        } else {
            diagnostic_log(__FILE__, __LINE__, "write(%s,%s): <%s>", st.processName.c_str(), rec.name.c_str(),
                           tclrpc_printable(shown.c_str()));
        }
    }
    // Callers need the three results apart: after Nothing the stream still stands at a frame
    // boundary, after Partial the peer holds the start of a frame whose rest will not come.
    if (done == length)
        return RpcWrite::Whole;
    return done == 0 ? RpcWrite::Nothing : RpcWrite::Partial;
}

bool tclrpc_send_connect(RpcThreadState& st, RpcChannel& rec)
{
    RpcFrameText f = tclrpc_request_frame(st, 'c', {}, rec.index);
    // The connect frame carries no payload: drop the quoted empty element "{}".
    std::string text(f.text, f.length - 2);
    // The length field still counts the two dropped characters and must be rewritten, or the peer
    // would wait for two more bytes. "c 00000005 1 {}" becomes "c 00000003 1 ", with the blank
    // after the id kept.
    size_t length = text.size() - 10;
    char lenText[16];
    std::snprintf(lenText, sizeof lenText, "%08lx", static_cast<unsigned long>(length));
    text.replace(2, 8, lenText);
    return tclrpc_write_frame(rec, text.data(), text.size(), __LINE__) == RpcWrite::Whole;
}

RpcScan tclrpc_scan_header(std::string_view buf, uint64_t maxMessage, size_t* frameLength)
{
    // frameLength is left untouched here, so the caller has to set it beforehand to tell an
    // unknown length from a known one.
    if (buf.size() < 10)
        return RpcScan::NeedMore;
    switch (buf[0]) {
    case 'e':
    case 'a':
    case 'r':
    case 'x':
    case 'E':
    case 'A':
    case 'R':
    case 'X':
    case 'z':
    case 'c':
    case 'i': break;
    default: return RpcScan::Bad;
    }
    // Eight hex digits reach at most 0xFFFFFFFF, so the 64-bit sum cannot overflow before it is
    // compared with the limit.
    uint64_t length = 0;
    for (size_t i = 2; i < 10; ++i) {
        if (!isHex(buf[i]))
            return RpcScan::Bad;
        char c = static_cast<char>(std::tolower(static_cast<unsigned char>(buf[i])));
        length = length * 16 + static_cast<uint64_t>(c <= '9' ? c - '0' : c - 'a' + 10);
    }
    if (length > maxMessage)
        return RpcScan::Bad;
    *frameLength = 10 + static_cast<size_t>(length);
    // The length is stored even when the answer is NeedMore, which lets qzt_DoIt work out how many
    // bytes are still to come.
    return buf.size() >= *frameLength ? RpcScan::Ready : RpcScan::NeedMore;
}

bool tclrpc_decode_frame(std::string_view frame, uint64_t maxMessage, RpcDecoded& out)
{
    // The frame must hold at least its ten header characters, as a Ready result from
    // tclrpc_scan_header ensures; nothing here checks it again.
    out.kind = frame[0];
    out.trace = frame.substr(0, 10);
    size_t pos = 10;
    while (pos < frame.size() && frame[pos] == ' ')
        ++pos;
    size_t idStart = pos;
    uint32_t id = 0;
    // Stopping after eight digits keeps the id within 32 bits. With no digit at all the id stays
    // 0.
    while (pos < frame.size() && isHex(frame[pos]) && pos - idStart < 8) {
        char c = static_cast<char>(std::tolower(static_cast<unsigned char>(frame[pos])));
        id = id * 16 + static_cast<uint32_t>(c <= '9' ? c - '0' : c - 'a' + 10);
        ++pos;
    }
    out.id = id;
    if (!std::isupper(static_cast<unsigned char>(out.kind)) || out.kind == 'X') {
        out.text = frame.substr(pos);
        return true;
    }
    // Compressed: " <decimal length> <zlib stream>".
    if (pos >= frame.size() || frame[pos] != ' ')
        return false;
    ++pos;
    size_t digits = pos;
    uint64_t rawLength = 0;
    while (pos < frame.size() && std::isdigit(static_cast<unsigned char>(frame[pos]))) {
        rawLength = rawLength * 10 + static_cast<uint64_t>(frame[pos] - '0');
        // Testing after each digit refuses an oversized claim before the output buffer is grown
        // for it.
        if (rawLength > maxMessage)
            return false;
        ++pos;
    }
    if (pos == digits || pos >= frame.size() || frame[pos] != ' ')
        return false;
    // The trace now reaches to the end of the raw size, so log lines show the header fields
    // without the binary stream.
    out.trace = frame.substr(0, pos);
    ++pos;
    // The leading blank keeps the text in the same form as an uncompressed frame's.
    static std::string inflated;  // grows and is reused, like the other scratch buffers
    if (inflated.size() < rawLength + 1)
        inflated.resize(static_cast<size_t>(rawLength) + 1);
    inflated[0] = ' ';
    uLongf got = static_cast<uLongf>(rawLength);
    std::string_view packed = frame.substr(pos);
    int rc = uncompress(reinterpret_cast<Bytef*>(inflated.data() + 1), &got,
                        reinterpret_cast<const Bytef*>(packed.data()), packed.size());
    // uncompress reports an error when the stream needs more room than promised, but succeeds when
    // it yields less, so the size has to be compared as well.
    if (rc != Z_OK || got != rawLength)
        return false;
    out.text = std::string_view(inflated.data(), static_cast<size_t>(rawLength) + 1);
    return true;
}

void tclrpc_note_received(uint32_t id)
{
    RpcThreadState& st = tclrpc_state();
    unsigned row = id >> 28;
    // The top four bits pick one of sixteen rows, and the cursor runs 0 to 6 and round again, so
    // an eighth id replaces the oldest of the seven.
    st.received[row][st.receivedCursor[row]] = id & kSerialLimit;
    st.receivedCursor[row] = (st.receivedCursor[row] + 1) % 7;
}

int tclrpc_check_received(uint32_t id)
{
    const RpcThreadState& st = tclrpc_state();
    unsigned row = id >> 28;
    uint32_t serial = id & kSerialLimit;
    uint32_t largest = 0;
    for (uint32_t seen : st.received[row]) {
        if (seen == serial)
            return 1;
        if (seen > largest)
            largest = seen;
    }
    // With 5, 6 and 7 remembered, serial 6 has already returned 1, 8 gives 0 and 4 gives 2. A row
    // holding only zeros gives 0 for every other serial.
    return serial >= largest ? 0 : 2;
}

void tclrpc_dump_received(FILE* stream)
{
    if (!stream)
        stream = stderr;
    const RpcThreadState& st = tclrpc_state();
    std::fprintf(stream, "tclrpc received\n");
    for (int row = 0; row < 16; ++row) {
        std::fprintf(stream, "connection %d:", row);
        // The serials appear in slot order, which is not the order of arrival once the cursor has
        // gone round.
        for (uint32_t seen : st.received[row])
            std::fprintf(stream, " 0x%lx", static_cast<unsigned long>(seen));
        std::fprintf(stream, "\n");
    }
}

void tclrpc_set_hooks(void (*badHeader)(), void (*errorAnswer)())
{
    RpcThreadState& st = tclrpc_state();
    // Both hooks are tested for null before they are called, so passing null removes one.
    st.badHeaderHook = badHeader;
    st.errorAnswerHook = errorAnswer;
}

const char* tclrpc_printable(const char* text)
{
    if (!text)
        return "";
    // The scan stops after 255 characters. A text that is clean up to there is returned whole, as
    // the caller's own pointer, and lives only as long as the caller's text.
    for (size_t i = 0; i < 255 && text[i]; ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (!std::isspace(c) && !std::isprint(c)) {
            // Sized to the text, never a fixed buffer: the cut can be 254 characters long.
            static std::string shown;
            shown.assign(text, i);
            shown += " {{-binary-}}";
            return shown.c_str();
        }
    }
    return text;
}

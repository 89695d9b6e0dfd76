// Remote call frames: building, writing and decoding, the message ids and the printable
// form of texts for trace lines.
//
// A frame is "k LLLLLLLL id[ extra] payload": a kind letter (upper case when the payload
// is a zlib stream), eight lower-case hex digits counting what follows them, the message
// id in hex and the payload quoted as one Tcl list element. Frames of kinds "c", "i" and
// "z" are never compressed: the reader accepts only their lower-case letters.
#pragma once

#include <tcl.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "remote/rpc_state.h"

struct RpcFrameText {
    const char* text;  // shared: overwritten by the next frame built
    size_t length;
};

/// Builds a compressible frame of the kind ("e", "a", "r", "i", "z") from the payload text;
/// payloads whose quoted form is at least the threshold are compressed.
RpcFrameText tclrpc_request_frame(RpcThreadState& st, char kind, std::string_view payload,
                                  unsigned long index);

/// Builds the "i" frame answering a connect frame; a non-empty token travels as a second
/// list element after the index, which readers that know no token ignore.
RpcFrameText tclrpc_index_frame(RpcThreadState& st, unsigned long myIndex, unsigned long index,
                                std::string_view token);

/// Appends an uncompressed status frame (kind, completion code, payload) to out.
void tclrpc_status_frame(RpcThreadState& st, Tcl_DString* out, char kind, int code, std::string_view payload,
                         unsigned long index);

/// The id of the next frame: increases the serial (1..0x0FFFFFFE, wrapping to 1).
uint32_t tclrpc_next_id(RpcThreadState& st, unsigned long index);

/// The id of the frame built last on the connection index.
uint32_t tclrpc_current_id(const RpcThreadState& st, unsigned long index);

enum class RpcWrite { Whole, Nothing, Partial };

/// Writes a frame with the partial-write loop (site names the caller in reports), and
/// flushes; reports failures on standard error.
RpcWrite tclrpc_write_frame(RpcChannel& rec, const char* data, size_t length, int site);

/// Builds and writes the connect frame on a new connection; false when it did not go out.
bool tclrpc_send_connect(RpcThreadState& st, RpcChannel& rec);

/// Header check of buffered input: Ready with the whole frame length once all of it is
/// there, NeedMore before, Bad for a kind byte the reader does not accept, a length that
/// is not eight hex digits or one over the limit.
enum class RpcScan { NeedMore, Ready, Bad };
RpcScan tclrpc_scan_header(std::string_view buf, uint64_t maxMessage, size_t* frameLength);

struct RpcDecoded {
    char kind = 0;  // as sent (upper case when compressed)
    uint32_t id = 0;
    std::string_view text;   // what follows the id (decompressed), to be split as a list:
                             // inside the frame, or, for compressed frames, inside a
                             // process-wide buffer that the next decoding overwrites
    std::string_view trace;  // header text for the read trace, inside the frame
};

/// Decodes one whole frame; false when a compressed payload is malformed (its length not
/// decimal or over the limit, a stream that does not inflate to exactly that length).
bool tclrpc_decode_frame(std::string_view frame, uint64_t maxMessage, RpcDecoded& out);

/// Records a received id in its connection's row of seven.
void tclrpc_note_received(uint32_t id);
/// 1 when the id's serial is remembered for its connection index, 0 when not and not
/// below the largest remembered, 2 otherwise.
int tclrpc_check_received(uint32_t id);
/// Prints the remembered ids (standard error when stream is null).
void tclrpc_dump_received(FILE* stream);

/// Stores the two hooks of the thread.
void tclrpc_set_hooks(void (*badHeader)(), void (*errorAnswer)());

/// The form of a text shown in trace lines: the text itself, or, when one of its first
/// 255 characters is neither white space nor printable, the characters before that one
/// followed by " {{-binary-}}". The returned text is shared and overwritten by the next call.
const char* tclrpc_printable(const char* text);

/// Quotes a text as one Tcl list element.
std::string tclrpc_quote_element(std::string_view text);
/// The same into a process-wide buffer that the next call overwrites (no allocation
/// once the buffer has grown).
std::string_view tclrpc_quote_element_shared(std::string_view text);

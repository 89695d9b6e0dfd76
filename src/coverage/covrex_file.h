// The coverage database file stream: one binary file divided into numbered segments,
// each introduced by a fixed-width header line that says where its data begin and end,
// with per-segment zlib compression through two 64 KB buffers and random access to any
// segment (and one level of child segments) by id.
//
// Every record reader and writer of a database file goes through these calls; only the
// header lines in front of the first segment are written or read while no segment is
// current (the stream is then plain: bytes go to and come from the file as they are).
//
// Calls return 0 for success and nonzero for failure unless said otherwise. Those with a
// `code` out-parameter (which may be NULL) store one of the COVREX_FILE_E* codes when
// they fail. File positions, seeks and segment bounds are 64-bit throughout.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/dstr.h"

/// Error codes of the stream calls.
inline constexpr int COVREX_FILE_EOPEN = 1;     ///< open, close or flush failed
inline constexpr int COVREX_FILE_ESEGMENT = 2;  ///< no segment / wrong direction / id not found
inline constexpr int COVREX_FILE_EHEADER = 3;   ///< bad first byte or bad segment header line
inline constexpr int COVREX_FILE_EZLIB = 4;     ///< compression could not start or finish
inline constexpr int COVREX_FILE_EEOF = 5;      ///< the file ended inside the segment headers
inline constexpr int COVREX_FILE_ECRLF = 7;     ///< the file begins with a carriage return

/// Size of each of the stream's two buffers.
inline constexpr size_t COVREX_FILE_BUFFER_SIZE = 65536;
/// The marker word of a segment header line.
inline constexpr const char* COVREX_SEGMENT_MARKER = "UFILE_SEGMENT_ENDS_AT:";
/// Longest segment header line a reader accepts (without its terminator).
inline constexpr int COVREX_SEGMENT_LINE_MAX = 127;

/// One segment of a database file.
struct covrexSegment {
    int64_t headerOffset;  ///< where its header line begins
    int64_t dataStart;     ///< first data byte (0 while never begun)
    int64_t dataEnd;       ///< one past its last data byte
    int32_t id;            ///< unique among its siblings
    uint8_t compressed;    ///< 1: the data are one zlib stream
    covrexSegment* next;   ///< next sibling
    covrexSegment* firstChild;
    covrexSegment* lastChild;
    covrexSegment* parent;  ///< NULL at top level
};

/// The open database file (layout private to covrex_file.cpp), kept in db->file.
struct covrexFileStream;
struct covrexDb;
/// The stream of a database handle (db->file), or NULL.
covrexFileStream* covrexi_db_stream(const covrexDb* db);
/// Stores stream as the handle's db->file.
void covrexi_set_db_stream(covrexDb* db, covrexFileStream* stream);

// --- opening and closing ---
/// A new stream on path ("wb" when forWriting, else "rb"), or NULL with *code set. A
/// reading stream requires the first byte to be a line feed (left unread): a carriage
/// return gives COVREX_FILE_ECRLF, any other byte (or an empty file) COVREX_FILE_EHEADER.
/// compressionLevel: zlib level; any negative value means zlib's default.
covrexFileStream* covrexi_file_open(const char* path, int forWriting, int compressionLevel, int* code);
/// Writing: finishes the current segment, rewrites every header line in place, closes
/// the file. Reading: closes. The stream is freed in every case. Nonzero when anything
/// failed (*code COVREX_FILE_EOPEN when closing or flushing the file failed, errno kept).
int covrexi_file_close(covrexFileStream* stream, int* code);
/// The path the stream was opened on.
const char* covrexi_file_path(const covrexFileStream* stream);
/// 1 while the current segment (or the part before the first one) is plain.
int covrexi_file_is_plain(const covrexFileStream* stream);
/// 1 for a writing stream.
int covrexi_file_is_writing(const covrexFileStream* stream);
/// The file position (64-bit), or -1.
int64_t covrexi_file_tell(covrexFileStream* stream);
/// Size of the file when it was opened for reading (0 for a writing stream).
int64_t covrexi_file_size(const covrexFileStream* stream);
/// 1 once a read could not deliver what was asked, or a damaged record was met
/// (see covrexi_file_set_damaged); stays set until the stream is closed.
int covrexi_file_damaged(const covrexFileStream* stream);
void covrexi_file_set_damaged(covrexFileStream* stream);

// --- segments ---
/// Writing only: adds segment id (top level when parentId is -1, else a child of the
/// current, plain, top-level segment parentId) and writes its placeholder header line.
/// Top-level segments may not be created while a compressed segment is current.
int covrexi_segment_create(covrexFileStream* stream, int parentId, int id, int compressed, int* code);
/// Makes segment id (of parentId, -1: top level) current. Writing: the segment current
/// before is finished first (its failure fails the call). An id that is not there
/// prints "Segment ID %d not found\n" on standard error and fails with
/// COVREX_FILE_ESEGMENT.
int covrexi_segment_begin(covrexFileStream* stream, int parentId, int id, int* code);
/// Writing only: finishes the current segment; none is current afterwards.
int covrexi_segment_end(covrexFileStream* stream, int* code);
/// Reading only: reads count full header lines at the file position and adds a segment
/// for each under parentId (-1: top level).
int covrexi_segment_read_headers(covrexFileStream* stream, int parentId, int count, int* code);
/// Reading only: the two short header lines of the old layout (segments 2 and 3).
int covrexi_segment_read_old_headers(covrexFileStream* stream, int* code);
/// 1 when top-level segment id exists and holds data (start nonzero and below end).
int covrexi_segment_has_data(const covrexFileStream* stream, int id);
/// 1 when top-level segment id has children.
int covrexi_segment_has_children(const covrexFileStream* stream, int id);
/// Segment id among the top-level segments (parent NULL) or the children of parent.
covrexSegment* covrexi_segment_find(const covrexFileStream* stream, const covrexSegment* parent, int id);
/// The current segment, or NULL.
const covrexSegment* covrexi_segment_current(const covrexFileStream* stream);
/// The first top-level segment (list order), or NULL.
const covrexSegment* covrexi_segment_first(const covrexFileStream* stream);

// --- writing into the current segment ---
/// 0, or 1 when the byte could not be written.
int covrexi_file_putc(int byte, covrexFileStream* stream);
/// Writes text without its NUL: 0 or 1.
int covrexi_file_puts(const char* text, covrexFileStream* stream);
/// Writes size * count bytes: 0, or nonzero when fewer were written.
int covrexi_file_write(const void* bytes, size_t size, size_t count, covrexFileStream* stream);
/// Writes length bytes, compressing after every full 64 KB staged: 0 or nonzero.
int covrexi_file_write_chunked(const void* bytes, size_t size, size_t length, covrexFileStream* stream);

// --- reading from the current segment ---
/// Appends bytes to text up to and including delimiter (a NUL delimiter is consumed but
/// not appended); text stays NUL-terminated. 1 when nothing was read, or when the read
/// used up the last segment of its chain (the bytes are delivered either way); else 0.
/// After a read that uses up a segment the stream moves on to its next sibling.
int covrexi_file_read_until(dstr* text, covrexFileStream* stream, int delimiter);
/// As covrexi_file_read_until; *found tells whether the delimiter was met.
int covrexi_file_read_until_found(dstr* text, covrexFileStream* stream, int delimiter, bool* found);
/// Reads size * count bytes into buffer: 0, or nonzero when fewer were delivered.
int covrexi_file_read(void* buffer, size_t size, size_t count, covrexFileStream* stream);
/// One byte (0..255), or -1 when none could be read.
int covrexi_file_getc(covrexFileStream* stream);

// --- side reads ---
/// Saves the read position (with the interrupted inflate state and the buffers) so that
/// another part of the file can be read; nonzero when a saved position is still held.
int covrexi_file_save_position(covrexFileStream* stream);
/// Goes back to the saved position: 0, or nonzero when nothing was saved or the seek
/// failed.
int covrexi_file_restore_position(covrexFileStream* stream);

/// fgets on the stream: reads up to size - 1 bytes, stopping after a line feed, and
/// terminates them; NULL at the end of the data, on a read error or for a writing stream.
char* covrexi_file_gets(char* buffer, int size, covrexFileStream* stream);
/// Reads up to n raw bytes: the number read (0 at the end), or -1 for a writing stream or
/// a negative n.
int64_t covrexi_file_read_some(void* buffer, int64_t n, covrexFileStream* stream);

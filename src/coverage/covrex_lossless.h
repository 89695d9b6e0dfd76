// The lossless merge data block of a database file (segment 4): the per-test counts of
// the database, cut into chunks that are child segments of their own.
//
// Segment 4 begins with two lines, "%I64u" the total size in bytes and "%d %d" the chunk
// size and the tests limit (files below 6060040: one line "%d %d %d"), followed by the
// header lines of children 1..n; child i holds bytes (i - 1) * chunk .. i * chunk - 1 of
// the block, compressed. Sizes and chunk positions are 64-bit throughout.
//
// The block is written from the database's per-test store (chunks of 16 MiB), or copied
// from the database's own input file keeping its chunk size; blocks are read one chunk
// at a time through a stream of their own on the database's file, so that a streaming
// read in progress is not disturbed.
#pragma once

#include <cstdint>

#include "coverage/covrex.h"

struct covrexFileStream;

/// The chunk size of blocks written from a per-test store.
inline constexpr int64_t COVREX_LOSSLESS_CHUNK = 16777216;
/// Chunk sizes above this are taken for damage (no buffer is ever sized from them).
inline constexpr int64_t COVREX_LOSSLESS_CHUNK_MAX = int64_t{1} << 30;

/// The header of a block.
struct covrexLosslessHeader {
    int64_t total;  ///< bytes in the block
    int64_t chunk;  ///< bytes per child (the last may hold fewer)
    int32_t limit;  ///< the tests limit of the database that wrote it
    int64_t count;  ///< number of children
};

/// ceil(total / chunk) (0 for a non-positive chunk).
int64_t covrexi_chunk_count(int64_t total, int64_t chunk);
/// Size of child i (from 1) of a block.
int64_t covrexi_chunk_size(const covrexLosslessHeader* h, int64_t i);

/// Reads the two lines of segment 4 (the stream positioned at its start; version is the
/// file's) and the header lines of its children: 0, or -1 for a damaged block (a count,
/// size or limit out of range, lines that do not convert, children missing).
int covrexi_read_lossless_header(covrexFileStream* stream, int32_t version, covrexLosslessHeader* out);
/// Begins segment 4 of db->file, writes its two lines and creates children 1..n
/// (compressed): 0 or -1.
int covrexi_write_lossless_header(covrexT db, const covrexLosslessHeader* h);
/// Writes segment 4 of the file being written: from the per-test store when the database
/// has one, else copied from its input file when that carries a block, else nothing.
/// 0, or -1 after message 6827.
int covrexi_write_lossless_block(covrexT db);
/// Chunk i (from 1) of the block of the database's file into *buffer (a new pool buffer
/// of the chunk size when NULL) with its size in *size: 0, or -1 (6827 for a failed read).
int covrexi_read_lossless_chunk(covrexT db, int64_t i, void** buffer, int64_t* size);
/// Copies the block of the database's file into a new per-test store (before the file is
/// overwritten by a save of the database under its own name): 0 or -1.
int covrexi_copy_lossless_to_store(covrexT db);
/// Reads the header of the block of the database's file and takes its tests limit (the
/// database pass of a file whose segment 4 has data): 0 or -1.
int covrexi_read_lossless_limit(covrexT db);

/// Loads block n (from 1) of the per-test data section of the database's file into the
/// buffer in *slot (a new buffer stored there when NULL; at least the block size) and its
/// length into *length: 0, or -1 (no section, old file, unreadable block).
int covrexi_load_file_block(covrexT db, int64_t block, void** slot, int64_t* length);
/// Copies the per-test data of the database's file into the per-test store: 0.
int covrexi_copy_per_test_data(covrexT db);

// The trace dump of the pieces in the data area of a parcel image (the walk that checks
// a parcel's used part is zvx_pieces.h).
//
// A piece is a 16-bit big-endian tag, a 16-bit big-endian piece length, a header rest
// that depends on the tag, then piece-length bytes of data. The walks never read a
// header beyond the bytes they are given and stop at a piece of size 0 or below.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "zvx/format/zvx_file_format.h"
#include "zvx/format/zvx_pieces.h"

/// Header bytes of a piece with this tag: 16 for -1, -3, -7; 12 for -4, -5; else 4.
int zvxiPieceHeaderSize(int tag);

/// Prints the pieces of `count` bytes as trace text, wrapping at `width` and indenting
/// continuation lines to `indent`.
void zvxiDumpPieces(FILE* out, const unsigned char* pieces, int count, int indent, int width);

/// Prints one piece as the dump does, advancing *column; returns the piece's size
/// (4 for an unknown tag). `prefix` may be NULL. `avail` bounds the bytes read.
int zvxiDumpPiece(FILE* out, const unsigned char* piece, int avail, int* column, int indent, int width,
                  const char* prefix);

// The walk over the block pieces of a parcel's data area (versions 110 and above).
//
// A reader entering a parcel at an offset other than 0 must land on the start of a piece;
// the walk answers that from the piece headers alone. It never reads a header that would
// reach past the data area and stops at a piece whose total size is not positive, so a
// corrupt length can neither walk backwards nor run forever.
#pragma once

#include <cstddef>

/// Total size of the piece at `piece`: its header size (16 for tags -1, -3, -7; 12 for -4
/// and -5; 4 otherwise) plus its signed 16-bit length. May be 0 or negative on bad input.
int zvxiPieceSize(const unsigned char* piece);

/// True when walking the pieces of a data area (ZVX_PARCEL_DATA_SIZE bytes at `pieces`)
/// from its start ends exactly at `count`. False when a piece has a total size of 0 or
/// below, the walk passes offset 8,175 or `count`, or a piece header would not fit in the
/// data area. A count of 0 fits.
bool zvxiPiecesFit(const unsigned char* pieces, long count);

/// The reader's name for the walk: 1 when `offset` is the start of a piece, else 0.
int zvxiParcelOffsetIsRecordStart(const unsigned char* pieces, long offset);

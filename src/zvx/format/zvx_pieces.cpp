// The walk over the block pieces of a parcel's data area.
#include "zvx/format/zvx_pieces.h"

#include "zvx/format/zvx_file_format.h"

namespace {

int16_t read16(const unsigned char* p)
{
    return static_cast<int16_t>(static_cast<uint16_t>((p[0] << 8) | p[1]));
}

int headerSize(int tag)
{
    switch (tag) {
    case ZVX_PIECE_BUF:
    case ZVX_PIECE_START:
    case ZVX_PIECE_VAREND: return ZVX_PIECE_HDR_LONG;
    case ZVX_PIECE_CONT:
    case ZVX_PIECE_END: return ZVX_PIECE_HDR_CONT;
    default: return ZVX_PIECE_HDR_SHORT;
    }
}

}  // namespace

int zvxiPieceSize(const unsigned char* piece) { return headerSize(read16(piece)) + read16(piece + 2); }

bool zvxiPiecesFit(const unsigned char* pieces, long count)
{
    if (count < 0 || count > ZVX_PARCEL_DATA_SIZE - 1)
        return false;
    long pos = 0;
    while (pos < count) {
        // The tag and length must lie inside the data area before they are read.
        if (pos + ZVX_PIECE_HDR_SHORT > ZVX_PARCEL_DATA_SIZE)
            return false;
        const int size = zvxiPieceSize(pieces + pos);
        if (size <= 0)
            return false;
        pos += size;
        if (pos > ZVX_PARCEL_DATA_SIZE - 1 && pos != count)
            return false;
    }
    return pos == count;
}

int zvxiParcelOffsetIsRecordStart(const unsigned char* pieces, long offset)
{
    return zvxiPiecesFit(pieces, offset) ? 1 : 0;
}

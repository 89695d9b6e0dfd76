// The trace dump of parcel pieces.
#include "zvx/format/zvx_piece_walk.h"

#include <cstring>
#include <string>

namespace {

// Prints the pieces of a parcel's data area as wrapped trace text. The walk decodes one big-endian
// header at a time, prints it and advances by the size that the printing step returns. That size
// is the header bytes for the tag plus the signed length, so it can be zero or negative, and the
// walk has to check it. The output column is passed by pointer through all steps, which lets
// wrapping carry on from piece to piece.
int16_t be16(const unsigned char* p) { return static_cast<int16_t>((p[0] << 8) | p[1]); }

int32_t be32(const unsigned char* p)
{
    return static_cast<int32_t>((uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) |
                                uint32_t{p[3]});
}

const char* tagName(int tag)
{
    switch (tag) {
    case ZVX_PIECE_BUF: return "BUF";
    case ZVX_PIECE_START: return "STRT";
    case ZVX_PIECE_CONT: return "CONT";
    case ZVX_PIECE_END: return "END";
    case ZVX_PIECE_VAREND: return "VAREND";
    default: return "";
    }
}

// Breaks the line before a text that would pass width, never inside one. With width 80, column 70
// and 15 characters, 85 exceeds 80, so the text starts on a new line after the indent.
void emit(FILE* out, const std::string& text, int* column, int indent, int width)
{
    int len = static_cast<int>(text.size());
    if (*column + len > width) {
        std::fputc('\n', out);
        *column = 0;
    }
    if (*column < indent) {
        std::fprintf(out, "%*s", indent - *column, "");
        *column = indent;
    }
    std::fputs(text.c_str(), out);
    *column += len;
}

}  // namespace

int zvxiPieceHeaderSize(int tag)
{
    switch (tag) {
    case ZVX_PIECE_BUF:
    case ZVX_PIECE_START:
    case ZVX_PIECE_VAREND: return 16;
    case ZVX_PIECE_CONT:
    case ZVX_PIECE_END: return 12;
    default: return 4;
    }
}

int zvxiDumpPiece(FILE* out, const unsigned char* piece, int avail, int* column, int indent, int width,
                  const char* prefix)
{
    // Tag and length need 4 bytes. Returning the 1 to 3 left over ends the caller's walk exactly
    // at its count.
    if (avail < 4)
        return avail > 0 ? avail : 4;
    const char* pre = prefix ? prefix : "";
    int tag = be16(piece);
    int length = be16(piece + 2);
    int hdr = zvxiPieceHeaderSize(tag);
    char text[160];
    if (hdr > avail) {
        // A header cut by the end of the bytes given: show what can be shown.
        std::snprintf(text, sizeof text, "%s{%s ? (%d)} ", pre, tagName(tag), length);
        emit(out, text, column, indent, width);
        return avail;
    }
    switch (tag) {
    case ZVX_PIECE_BUF:
    case ZVX_PIECE_START:
        std::snprintf(text, sizeof text, "%s{%s %d %d:%d (%d)} ", pre, tagName(tag), be32(piece + 4),
                      be32(piece + 8), be32(piece + 12), length);
        break;
    case ZVX_PIECE_CONT:
    case ZVX_PIECE_END:
        std::snprintf(text, sizeof text, "%s{%s %d:%d (%d)} ", pre, tagName(tag), be32(piece + 4),
                      be32(piece + 8), length);
        break;
    case ZVX_PIECE_VAREND:
        // This tag's header order differs: the word at 12 is printed first, then the pair at 4 and
        // 8.
        std::snprintf(text, sizeof text, "%s{%s %d %d:%d (%d)} ", pre, tagName(tag), be32(piece + 12),
                      be32(piece + 4), be32(piece + 8), length);
        break;
    case ZVX_PIECE_PAD: std::snprintf(text, sizeof text, "%sPAD (%d)", pre, length); break;
    default:
        // The position is not known here; the text has always shown the fixed 4.
        std::fprintf(out, "unknown opcode %d at offset %d\n", tag, 4);
        std::fflush(out);
        // The length of an unknown tag is ignored, so the walk resumes right behind these 4 bytes.
        return 4;
    }
    emit(out, text, column, indent, width);
    return hdr + length;
}

void zvxiDumpPieces(FILE* out, const unsigned char* pieces, int count, int indent, int width)
{
    // Starting at indent makes emit add no padding on the first line, only on wrapped ones.
    int column = indent;
    int at = 0;
    while (at < count) {
        // Tested before the dump, because this tag needs just 2 bytes and would otherwise be
        // reported as unknown.
        if (count - at >= 2 && be16(pieces + at) == ZVX_PIECE_END_OF_DATA)
            break;
        int size = zvxiDumpPiece(out, pieces + at, count - at, &column, indent, width, nullptr);
        // A length of -16 on a 12-byte header gives -4, which would walk backwards; 0 would loop
        // forever.
        if (size <= 0)
            break;
        at += size;
    }
    if (at == 0 && count == ZVX_PARCEL_DATA_SIZE)
        std::fputs("EMPTY BUFFER STREAM", out);
    std::fputc('\n', out);
}

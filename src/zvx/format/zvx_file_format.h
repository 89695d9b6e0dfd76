// Byte layout of a ZVX file, shared by its reader and its writer.
//
// Everything a file holds is described here once: the header's markers, fields and
// limits, the parcel trailer of each format version, the block pieces, the channel kinds
// and flags, the codes of the table-of-contents tokens and of the file properties, and the
// format versions at which a layout changes. All numbers in a file are big-endian, a 64-bit
// number high word first; a text is a length byte (255 announces a 4-byte length) followed
// by its bytes. Reader and writer include this header instead of keeping their own copies.
#pragma once

#include <cstdint>

// ---- File header --------------------------------------------------------------------------

/// Marker at offset 0 while a writer has the file open.
inline constexpr uint16_t ZVX_MARKER_OPEN = 0x1364;
/// Marker at offset 0 after a clean close.
inline constexpr uint16_t ZVX_MARKER_CLOSED = 0x1076;

/// The format version the writer writes, and the highest one the reader accepts (tenths).
inline constexpr int ZVX_FORMAT_VERSION = 172;
inline constexpr int ZVX_FORMAT_VERSION_MAX = 172;
/// Product number of version 11 and above; the only one accepted.
inline constexpr int ZVX_PRODUCT_NUMBER = 50;
/// Release text the writer puts in the header and the reader names in its version message.
inline constexpr const char* ZVX_RELEASE_TEXT = "2020.1";
/// Release text of files without an extended header part (versions below 20).
inline constexpr const char* ZVX_RELEASE_UNKNOWN = "Unknown";

/// Platform codes of the header.
enum ZvxPlatform : uint8_t {
    ZVX_PLATFORM_HP700 = 1,
    ZVX_PLATFORM_SUN4 = 2,
    ZVX_PLATFORM_SOLARIS = 3,
    ZVX_PLATFORM_RS6000 = 4,
    ZVX_PLATFORM_WIN32 = 5,
    ZVX_PLATFORM_LINUX = 6,
};
/// The platform code the writer writes (files stay byte-identical to the 32-bit writer's).
inline constexpr uint8_t ZVX_PLATFORM_WRITTEN = ZVX_PLATFORM_WIN32;

/// Block-buffer size the writer writes; the reader accepts a size that, or plus 120, is a
/// multiple of 1,024.
inline constexpr uint32_t ZVX_BLOCK_BUFFER_SIZE = 262024;
inline constexpr uint32_t ZVX_BLOCK_BUFFER_SLACK = 120;
inline constexpr uint32_t ZVX_BLOCK_BUFFER_UNIT = 1024;
/// Largest block-buffer size the reader allocates; a larger header value is refused.
inline constexpr uint32_t ZVX_BLOCK_BUFFER_MAX = 16u << 20;
// The widest net a writer declares (one archive number per bit); a reader refuses wider.
inline constexpr int64_t ZVX_NET_BITS_MAX = int64_t{1} << 24;

/// Compression versions of the header: none, or the format's LZ77 block coder.
inline constexpr int ZVX_COMPRESSION_NONE = 0;
inline constexpr int ZVX_COMPRESSION_LZ = 1;
/// Compression parameters the reader keeps; further ones are read and dropped.
inline constexpr int ZVX_COMPRESSION_PARAMS_MAX = 10;

/// Offsets of the fixed part for versions 111 and above (older versions close up).
inline constexpr int ZVX_HDR_MARKER = 0;
inline constexpr int ZVX_HDR_VERSION = 2;
inline constexpr int ZVX_HDR_PRODUCT = 4;
inline constexpr int ZVX_HDR_RESOLUTION = 6;
inline constexpr int ZVX_HDR_END_TIME = 10;
inline constexpr int ZVX_HDR_END_DELTA = 18;
inline constexpr int ZVX_HDR_TYPE_COUNT = 22;
inline constexpr int ZVX_HDR_DECL_COUNT = 26;
inline constexpr int ZVX_HDR_NUM_SIGS = 30;
inline constexpr int ZVX_HDR_NUM_FILES = 34;
inline constexpr int ZVX_HDR_WRITE_SEQ = 38;
inline constexpr int ZVX_HDR_FIXED_SIZE = 46;

/// Maximum lengths of the header's texts as the reader accepts them.
inline constexpr int ZVX_HDR_USER_MAX = 64;
inline constexpr int ZVX_HDR_HOST_MAX = 64;
inline constexpr int ZVX_HDR_RELEASE_MAX = 16;
inline constexpr int ZVX_HDR_USER_TEXT_MAX = 256;
/// Lengths the writer keeps its user and host names and release text to.
inline constexpr int ZVX_HDR_NAME_WRITTEN_MAX = 31;
inline constexpr int ZVX_HDR_RELEASE_WRITTEN_MAX = 15;

/// Length byte that announces a 4-byte text length.
inline constexpr uint8_t ZVX_TEXT_LONG = 255;

/// Format versions refused unless QZT_ZVX_ALLOW_UNSUPPORTED_VERSIONS is set.
inline constexpr int ZVX_REFUSED_VERSIONS[] = {60, 62, 90, 130, 131};

/// Number of resolution indexes (0 = 1 fs, three per decade, 17 = 100 s).
inline constexpr int ZVX_RESOLUTION_COUNT = 18;

// ---- Format versions at which a layout changes ---------------------------------------------

/// Above this version the header carries the product number.
inline constexpr int ZVX_V_PRODUCT_ABOVE = 10;
/// From here on: extended header part, blocks, packed channel/archive words.
inline constexpr int ZVX_V_BLOCKS = 20;
/// From here on: writer information in the extended part, channel kind in token 27.
inline constexpr int ZVX_V_WRITER_INFO = 30;
/// Version whose token 15 carries a trailing cut number.
inline constexpr int ZVX_V_CHECKPOINT_CUT = 30;
/// From here on: block ids after the block size.
inline constexpr int ZVX_V_BLOCK_IDS = 32;
/// From here on: the header carries the source-file count.
inline constexpr int ZVX_V_SOURCE_FILES = 50;
/// From here on: truncation warns about a summary channel's first checkpoint.
inline constexpr int ZVX_V_TRUNCATE_WARN = 60;
/// Last version with packed channel/archive words.
inline constexpr int ZVX_V_PACKED_WORDS_LAST = 61;
/// From here on: channel flags in token 27 (below 110).
inline constexpr int ZVX_V_CHANNEL_FLAGS = 62;
/// From here on: channel numbers are int32 in tokens 15, 27 (below 110), 29 and 33.
inline constexpr int ZVX_V_INT_CHANNEL = 70;
/// From here on: the declaration count in the header; checkpoints filtered by first value.
inline constexpr int ZVX_V_DECLS = 100;
/// From here on: pieces, owner trailer, header parcel of its own, token 27 full form.
inline constexpr int ZVX_V_PIECES = 110;
/// From here on: the header write sequence.
inline constexpr int ZVX_V_WRITE_SEQ = 111;
/// From here on: the summary base channel of token 27 is int32 (byte before).
inline constexpr int ZVX_V_INT_SUMMARY_BASE = 130;

// ---- Parcels --------------------------------------------------------------------------------

inline constexpr int ZVX_PARCEL_SIZE = 8192;
inline constexpr int ZVX_PARCEL_SHIFT = 13;
inline constexpr uint64_t ZVX_PARCEL_OFFSET_MASK = 0x1FFF;

/// Data area of a parcel by version (bytes from the parcel start).
inline constexpr int ZVX_PARCEL_DATA_SIZE = 8176;          // versions 110 and above
inline constexpr int ZVX_PARCEL_DATA_SIZE_OLD = 8180;      // versions below 110
inline constexpr int ZVX_PARCEL_DATA_SIZE_UNKNOWN = 8184;  // header parcel, version unknown

/// Trailer fields (offsets within the parcel).
inline constexpr int ZVX_TRAILER_OWNER = 8176;      // 110+: owner channel number
inline constexpr int ZVX_TRAILER_BLOCK_SEQ = 8180;  // 110+: highest block sequence (writer)
inline constexpr int ZVX_TRAILER_SEQUENCE = 8180;   // below 110: parcel sequence number
inline constexpr int ZVX_TRAILER_NEXT = 8184;       // next position of the chain

/// A block (110+) whose last piece ends before this offset is followed in the same parcel.
inline constexpr int ZVX_BLOCK_FOLLOW_LIMIT = 8128;
/// Bytes that must remain after a block (32..109, 20..31) for the next one to follow it.
inline constexpr int ZVX_BLOCK_FOLLOW_MIN_V100 = 8;
inline constexpr int ZVX_BLOCK_FOLLOW_MIN_OLD = 4;
/// The writer ends the used part of a parcel with a 16-bit 0 when this much remains.
inline constexpr int ZVX_PARCEL_END_MARK_MIN = 64;

// ---- Block pieces (versions 110 and above) -------------------------------------------------

/// Piece tags (16-bit, signed).
enum ZvxPieceTag : int16_t {
    ZVX_PIECE_END_OF_DATA = 0,  // ends the used part of a parcel
    ZVX_PIECE_BUF = -1,         // whole block in this piece
    ZVX_PIECE_START = -3,       // first piece of a block that continues
    ZVX_PIECE_CONT = -4,        // continuation, more follows
    ZVX_PIECE_END = -5,         // last continuation
    ZVX_PIECE_PAD = -6,         // padding to the end of the data area
    ZVX_PIECE_VAREND = -7,      // last piece of a block whose size was not known at its start
};

/// Header sizes of the pieces: tag, length and 3 words; tag, length and 2 words; tag, length.
inline constexpr int ZVX_PIECE_HDR_LONG = 16;  // -1, -3, -7
inline constexpr int ZVX_PIECE_HDR_CONT = 12;  // -4, -5
inline constexpr int ZVX_PIECE_HDR_SHORT = 4;  // any other tag
/// Size word of a -3 piece whose block size is not known yet (magnitude 1).
inline constexpr int32_t ZVX_BLOCK_SIZE_OPEN = -1;

// ---- Channels -------------------------------------------------------------------------------

enum ZvxChannelKind : int {
    ZVX_TOC_CHANNEL = 0,
    ZVX_DATA_CHANNEL = 1,
    ZVX_SUMMARY_CHANNEL = 2,
    ZVX_STREAM_CHANNEL = 3,
    ZVX_MSG_CHANNEL = 4,
    ZVX_TR_CHANNEL = 5,
    ZVX_INDEX_CHANNEL = 6,
    ZVX_CONTEXT_CHANNEL = 7,
    ZVX_INDEX_DATA_CHANNEL = 8,
    ZVX_META_CHANNEL = 9,
    ZVX_MAP_CHANNEL = 10,
};

/// Channel flags.
inline constexpr uint32_t ZVX_CHANNEL_SCALE_OPTIMIZED = 0x2000;
inline constexpr uint32_t ZVX_CHANNEL_MERGED = 0x4000;
inline constexpr uint32_t ZVX_CHANNEL_MERGE_MEMBER = 0x8000;
inline constexpr uint32_t ZVX_CHANNEL_MEMORY = 0x10000;
inline constexpr uint32_t ZVX_CHANNEL_INDEXED = 0x20000;
/// The bits of the channel flags a file carries in token 27.
inline constexpr uint32_t ZVX_CHANNEL_FLAGS_WRITTEN = 0x3F000;

/// Highest channel number a file may name.
inline constexpr int ZVX_CHANNEL_MAX = 65535;

/// Kinds that are not cached, have no time values and are read like a table of contents
/// or on their own (0, 5, 6, 7, 9, 10).
constexpr bool zvxChannelKindIsTocLike(int kind)
{
    return kind == ZVX_TOC_CHANNEL || kind == ZVX_TR_CHANNEL || kind == ZVX_INDEX_CHANNEL ||
           kind == ZVX_CONTEXT_CHANNEL || kind == ZVX_META_CHANNEL || kind == ZVX_MAP_CHANNEL;
}

// ---- Table-of-contents tokens ----------------------------------------------------------------

/// Token codes of the symbol-table streams (one byte each).
enum ZvxToken : uint8_t {
    ZVX_TOK_INTEGER_TYPE = 3,
    ZVX_TOK_REAL_TYPE = 4,
    ZVX_TOK_ENUM_TYPE = 5,
    ZVX_TOK_ARRAY_TYPE = 6,
    ZVX_TOK_RECORD_TYPE = 7,
    ZVX_TOK_REGION = 8,
    ZVX_TOK_REGION_END = 9,
    ZVX_TOK_SIGNAL = 10,
    ZVX_TOK_CHECKPOINT = 15,
    ZVX_TOK_SIGNAL_ALIAS = 16,
    ZVX_TOK_TIME_TYPE = 17,
    ZVX_TOK_VL_VECTOR_TYPE = 18,
    ZVX_TOK_VL_REG_TYPE = 19,
    ZVX_TOK_VL_NET_TYPE = 20,
    ZVX_TOK_VL_VAR_TYPE = 21,
    ZVX_TOK_VL_INT_TYPE = 22,
    ZVX_TOK_VL_NET = 23,
    ZVX_TOK_VL_VAR = 24,
    ZVX_TOK_EVENT = 25,
    ZVX_TOK_VARIABLE = 26,
    ZVX_TOK_CHANNEL = 27,
    ZVX_TOK_END = 28,
    ZVX_TOK_CHECKPOINT_CUT = 29,
    ZVX_TOK_ACCESS_TYPE = 30,
    ZVX_TOK_VL_ENUM_TYPE = 31,
    ZVX_TOK_VL_VECTOR_TYPE2 = 32,
    ZVX_TOK_SUMMARY_INTERVAL = 33,
    ZVX_TOK_RECORD_UNION_TYPE = 34,
    ZVX_TOK_SOURCE_FILE = 35,
    ZVX_TOK_TR_ATTR_TYPE = 36,
    ZVX_TOK_TR_ATTR_TYPE2 = 37,
    ZVX_TOK_SC_EVENT_TYPE = 38,
    ZVX_TOK_MESSAGE = 39,
    ZVX_TOK_MESSAGE_FORMAT_MAP = 40,
    ZVX_TOK_SIGNAL_ALIAS2 = 41,
    ZVX_TOK_TR_ENUM_TYPE = 42,
    ZVX_TOK_TR_STATE_TYPE = 43,
    ZVX_TOK_TR_STREAM_TYPE = 44,
    ZVX_TOK_TR_FIBER_TYPE = 45,
    ZVX_TOK_ASSERTION = 46,
    ZVX_TOK_SC_ENUM_TYPE = 47,
    ZVX_TOK_STRING_TYPE = 48,
    ZVX_TOK_RECORD_BASE_TYPE = 49,
    ZVX_TOK_CLASS_ITEM = 50,
    ZVX_TOK_CLASS_REF = 51,
    ZVX_TOK_CLASS_REF_TYPE = 52,
    ZVX_TOK_C_STRING_TYPE = 53,
    ZVX_TOK_TR_LOCATION = 54,
    ZVX_TOK_TR_TEXTS = 55,
    ZVX_TOK_COVER = 56,
    ZVX_TOK_TR_STREAM_ARRAY_TYPE = 58,
    ZVX_TOK_EVENT_TYPE = 59,
    ZVX_TOK_NAME_ID = 60,
    ZVX_TOK_FILE_PROPERTY = 61,
    ZVX_TOK_DIRECTIVE = 62,
    ZVX_TOK_DRIVER = 63,
    ZVX_TOK_SIGNAL2 = 64,
    ZVX_TOK_SIGNAL_FORM2 = 65,
    ZVX_TOK_META_DEF = 66,
    ZVX_TOK_REAL_TYPE2 = 67,
    ZVX_TOK_META_RECORD = 68,
    ZVX_TOK_META_LINK = 69,
    ZVX_TOK_MAP_PAIR = 70,
    ZVX_TOK_VL_VAR2 = 72,
    ZVX_TOK_VIF_TYPE = 73,
    ZVX_TOK_QUEUE_TYPE = 74,
    ZVX_TOK_FLOAT_TYPE = 75,
    ZVX_TOK_ASSOC_TYPE = 76,
    ZVX_TOK_ACCESS_OBJECT = 77,
    ZVX_TOK_ACCESS_TYPE_PLAIN = 78,
    ZVX_TOK_ACCESS_TYPE_SIZED = 79,
    ZVX_TOK_IMPORT_REGION = 80,
    ZVX_TOK_PACKAGE_REF_REGION = 81,
};

/// File property codes of token 61 (0, 2, 7 text; 1, 4, 5 int32; 3 nothing; 6 creation
/// record); codes above 7 are illegal.
enum ZvxFileProperty : uint8_t {
    ZVX_PROP_WRITER = 0,
    ZVX_PROP_INT1 = 1,
    ZVX_PROP_TEXT2 = 2,
    ZVX_PROP_FLAG3 = 3,
    ZVX_PROP_INT4 = 4,
    ZVX_PROP_INT5 = 5,
    ZVX_PROP_CREATION = 6,
    ZVX_PROP_TEXT7 = 7,
};
inline constexpr int ZVX_PROP_MAX = 7;

/// Writer names carried by file property 0.
inline constexpr const char* ZVX_WRITER_LOG_MANAGER = "zvxman";
inline constexpr const char* ZVX_WRITER_KERNEL = "ostrelk";

/// Masks of the packed channel/archive word of versions 20 to 61.
inline constexpr uint32_t ZVX_PACKED_AN_MASK = 0x00FFFFFF;
inline constexpr uint32_t ZVX_PACKED_CHANNEL_MASK = 0xFF000000;
inline constexpr int ZVX_PACKED_CHANNEL_SHIFT = 24;

// ---- Open modes of a file record -------------------------------------------------------------

enum ZvxFileMode : int {
    ZVX_FILEMODE_REOPEN = 1,
    ZVX_FILEMODE_VIEW = 2,
    ZVX_FILEMODE_CREATE = 3,
    ZVX_FILEMODE_VIEW_LITE = 7,
    ZVX_FILEMODE_MONITOR = 8,
};

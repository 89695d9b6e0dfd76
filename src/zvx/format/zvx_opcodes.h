// The record bytes of ZVX data and message channels: opcodes, value formats, payload
// kinds and net value bytes. The writer's encoders and the scanners read this one table,
// so both sides of the stream agree by construction.
//
// A record is an opcode byte and its operands, big-endian, unpadded. Value, four-state,
// tag and net records carry an archive-number field of 1, 2 or 4 bytes (width code w =
// 0, 1, 2): the archive number itself in the first record of a block, the signed
// difference from the previous record's number afterwards.
#pragma once

#include <cstdint>

// --- opcodes ---
inline constexpr uint8_t ZVX_OP_CHANGE_FIRST = 0;    // + format + 4w, formats 0..3
inline constexpr uint8_t ZVX_OP_FULL_FIRST = 12;     // + format + 4w
inline constexpr uint8_t ZVX_OP_ENDLOG = 24;         // 4-byte absolute archive number
inline constexpr uint8_t ZVX_OP_END_BLOCK_OLD = 25;  // read like 55, never written
inline constexpr uint8_t ZVX_OP_END_DATA = 26;       // end of a partly sent buffer
inline constexpr uint8_t ZVX_OP_TIME_STEP8 = 27;     // 1-byte unsigned step
inline constexpr uint8_t ZVX_OP_TIME_ABS = 28;       // 8-byte time
inline constexpr uint8_t ZVX_OP_DELTA8 = 29;         // 1-byte delta
inline constexpr uint8_t ZVX_OP_DELTA32 = 30;        // 4-byte delta
inline constexpr uint8_t ZVX_OP_CHANGE = 31;         // + format + 4w
inline constexpr uint8_t ZVX_OP_FULL = 43;           // + format + 4w
inline constexpr uint8_t ZVX_OP_END_BLOCK = 55;
inline constexpr uint8_t ZVX_OP_NEXT_CHECKPOINT = 56;     // reader only
inline constexpr uint8_t ZVX_OP_REG32_CHANGE_FIRST = 57;  // + w; a-word, b-word
inline constexpr uint8_t ZVX_OP_REG32_FULL_FIRST = 60;
inline constexpr uint8_t ZVX_OP_REG32_CHANGE = 63;
inline constexpr uint8_t ZVX_OP_REG32_FULL = 66;
inline constexpr uint8_t ZVX_OP_MESSAGE = 69;
inline constexpr uint8_t ZVX_OP_TAG_CHANGE_FIRST = 70;  // + w; then one payload
inline constexpr uint8_t ZVX_OP_TAG_FULL_FIRST = 73;
inline constexpr uint8_t ZVX_OP_TAG_CHANGE = 76;
inline constexpr uint8_t ZVX_OP_TAG_FULL = 79;
inline constexpr uint8_t ZVX_OP_CHECKPOINT_START = 82;
inline constexpr uint8_t ZVX_OP_CHECKPOINT_END = 83;
inline constexpr uint8_t ZVX_OP_SET_ARCHIVE = 84;  // 4-byte absolute archive number
inline constexpr uint8_t ZVX_OP_TIME_MARK = 85;
inline constexpr uint8_t ZVX_OP_TIME_STEP16 = 86;
inline constexpr uint8_t ZVX_OP_TIME_STEP32 = 87;
inline constexpr uint8_t ZVX_OP_PREFIX = 88;  // 1-byte operand: the scan kind
inline constexpr uint8_t ZVX_OP_NET = 89;     // 89..112, see zvxNetOpcode
inline constexpr uint8_t ZVX_OP_NET_LAST = 112;
inline constexpr uint8_t ZVX_OP_LAST = 112;  // 113 and above never occur

// --- value formats ---
inline constexpr int ZVX_FMT_NONE = 0;    // no value bytes
inline constexpr int ZVX_FMT_BYTE = 1;    // 1 byte
inline constexpr int ZVX_FMT_WORD = 2;    // 4 bytes
inline constexpr int ZVX_FMT_DWORD = 3;   // 8 bytes
inline constexpr int ZVX_FMT_REG32 = 4;   // a-word then b-word
inline constexpr int ZVX_FMT_NET_D8 = 7;  // net records: no value bytes
inline constexpr int ZVX_FMT_NET_D9 = 8;
inline constexpr int ZVX_FMT_NET_DB = 9;
inline constexpr int ZVX_FMT_NET_02 = 10;

/// The net value byte a net format stands for (formats 7 to 10).
inline constexpr uint8_t zvxNetFormatByte(int format)
{
    return format == 7 ? 0xd8 : format == 8 ? 0xd9 : format == 9 ? 0xdb : 0x02;
}
/// The net format of a value byte, or 0 when the byte has no net record of its own.
inline constexpr int zvxNetByteFormat(uint8_t value)
{
    return value == 0xd8 ? 7 : value == 0xd9 ? 8 : value == 0xdb ? 9 : value == 0x02 ? 10 : 0;
}

/// The scan kind that the record prefix gives a net.
inline constexpr uint8_t ZVX_SCAN_KIND_NET = 7;

/// The full-flag value callers pass for full records (anything else is a change).
inline constexpr int ZVX_FULL = 12;

// --- tag payload kinds (first byte after a tag's length field) ---
inline constexpr uint8_t ZVX_PAY_STRING = 1;         // offset, byte string
inline constexpr uint8_t ZVX_PAY_STRING2 = 2;        // read like 1
inline constexpr uint8_t ZVX_PAY_ARRAY = 3;          // byte offset, byte string
inline constexpr uint8_t ZVX_PAY_ELEMENT_SET = 4;    // count, indices, byte string
inline constexpr uint8_t ZVX_PAY_SIZE = 5;           // 32-bit count
inline constexpr uint8_t ZVX_PAY_START = 6;          // no operand
inline constexpr uint8_t ZVX_PAY_DYN_FIRST = 31;     // 31..40: a byte string
inline constexpr uint8_t ZVX_PAY_DYN_CONTENTS = 31;  // whole serialised contents
inline constexpr uint8_t ZVX_PAY_DYN_LAST = 40;
inline constexpr uint8_t ZVX_PAY_CLASS_FIRST = 200;  // 200..202: class handle states
inline constexpr uint8_t ZVX_PAY_CLASS_LAST = 202;

// --- archive-number field ---
/// Width code of a difference: 0 for 1 byte, 1 for 2 bytes, 2 for 4 bytes.
inline constexpr int zvxArchiveWidth(int32_t d)
{
    return (d >= -128 && d <= 127) ? 0 : (d >= -32768 && d <= 32767) ? 1 : 2;
}
/// Bytes of a width code.
inline constexpr int zvxArchiveWidthBytes(int w) { return w == 0 ? 1 : w == 1 ? 2 : 4; }

// --- opcode builders (first: previous archive number 0; full: a full record) ---
/// Formats 0 to 3.
inline constexpr uint8_t zvxValueOpcode(int format, int w, bool first, bool full)
{
    const int base =
        first ? (full ? ZVX_OP_FULL_FIRST : ZVX_OP_CHANGE_FIRST) : (full ? ZVX_OP_FULL : ZVX_OP_CHANGE);
    return static_cast<uint8_t>(base + format + 4 * w);
}
/// Format 4.
inline constexpr uint8_t zvxReg32Opcode(int w, bool first, bool full)
{
    const int base = first ? (full ? ZVX_OP_REG32_FULL_FIRST : ZVX_OP_REG32_CHANGE_FIRST)
                           : (full ? ZVX_OP_REG32_FULL : ZVX_OP_REG32_CHANGE);
    return static_cast<uint8_t>(base + w);
}
/// Tags.
inline constexpr uint8_t zvxTagOpcode(int w, bool first, bool full)
{
    const int base = first ? (full ? ZVX_OP_TAG_FULL_FIRST : ZVX_OP_TAG_CHANGE_FIRST)
                           : (full ? ZVX_OP_TAG_FULL : ZVX_OP_TAG_CHANGE);
    return static_cast<uint8_t>(base + w);
}
/// Net records, formats 7 to 10.
inline constexpr uint8_t zvxNetOpcode(int format, int w, bool first)
{
    return static_cast<uint8_t>(ZVX_OP_NET + 6 * (format - 7) + (first ? 0 : 3) + w);
}

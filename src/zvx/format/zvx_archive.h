// The archive side of the ZVX record stream: what the writer's archives put into
// checkpoint blocks and summary channels, and what a decoder needs to read them back.
// The opcodes themselves are in zvx_opcodes.h and the archive kinds in zvx_value_class.h;
// this header adds the net strength classes that summaries and checkpoints keep instead
// of whole strength bytes, the framing of a checkpoint block and the summary levels.
#pragma once

#include <cstdint>

#include "zvx/format/zvx_opcodes.h"

/// Summary channels of a data channel with summaries: one per level, finest first.
inline constexpr int ZVX_SUMMARY_LEVELS = 3;
/// Each summary level's interval is this many times the previous level's.
inline constexpr int ZVX_SUMMARY_EXPANSION = 12;

/// The reasons a reader reports records with: a value that starts logging (and every
/// value of a checkpoint block), and an ordinary change.
inline constexpr int ZVX_STARTLOG = 1;
inline constexpr int ZVX_EVENT = 3;

/// Inside a checkpoint block (82 ... 83) time and delta records give the time of the
/// values that follow, which starts as all ones with delta 0 at opcode 82; the stream's
/// own time does not move until the block's closing 28 record.
inline constexpr uint64_t ZVX_CKPT_NO_TIME = ~uint64_t{0};

/// A checkpoint block: 82, STARTLOG records of the archived set, then per pending group
/// 28 (8-byte time) and 29/30 (delta) before its records, then 84 (4-byte archive number
/// of the data stream), 28 (8-byte channel time), 83 and 55.
inline constexpr uint8_t ZVX_CKPT_OPEN = ZVX_OP_CHECKPOINT_START;
inline constexpr uint8_t ZVX_CKPT_CLOSE = ZVX_OP_CHECKPOINT_END;

/// Net strength classes 1..7 of a strength byte b (v = b & 3, s0 = b >> 5,
/// s1 = (b >> 2) & 7): v = 2 gives 4; equal strengths with v 0/1 give 2/3 when strong or
/// supply, else 6/7; any other byte 1 when either strength is strong or supply, else 5.
inline constexpr int zvxNetStrengthClass(uint8_t b)
{
    const int v = b & 3;
    const int s0 = b >> 5;
    const int s1 = (b >> 2) & 7;
    const bool strong0 = s0 == 6 || s0 == 7;
    const bool strong1 = s1 == 6 || s1 == 7;
    if (v == 2)
        return 4;
    if (s0 == s1 && (v == 0 || v == 1)) {
        if (strong0)
            return v == 0 ? 2 : 3;
        return v == 0 ? 6 : 7;
    }
    return (strong0 || strong1) ? 1 : 5;
}

/// The representative strength byte of a class (anything outside 2..7 gives 0xdb).
inline constexpr uint8_t zvxNetClassByte(int cls)
{
    switch (cls) {
    case 2: return 0xd8;
    case 3: return 0xd9;
    case 4: return 0x02;
    case 5: return 0xb7;
    case 6: return 0xb4;
    case 7: return 0xb5;
    default: return 0xdb;
    }
}

static_assert(zvxNetStrengthClass(0xfc) == 2 && zvxNetClassByte(2) == 0xd8);
static_assert(zvxNetStrengthClass(0x00) == 6);
static_assert(zvxNetClassByte(1) == 0xdb);

// The fields of each kind of cover item, described once for both forms of the scope tree;
// the text form's item writer and reader and the token form's item writer and reader all
// walk this description, so a field of an item kind is one row here.
//
// The rows are in the token form's order: the kind byte, the presence byte (for the kinds
// that have one: the count code in its two low bits, the fields' bits, the side record's
// bit), then each row's value as its presence rule says, then the side record. The text
// form writes the record code and the cover type, the per-test vector, then the rows by
// their text line and their place on it; a text row has a line of its own, and the rows
// of a line are held by the same file versions. The readers gather a record's values
// first and store them in row order, so that a row may look at what the rows before it
// stored (the state text looks at the transition mark).
//
// Covergroup bins (the token form names them by shared prefixes and string-table steps,
// and stands in for the coverstore form) and toggle values (a token-only record with one
// shape per toggle kind; the text form writes toggles in records of their own) keep their
// own code in each form and are not described here.
#pragma once

#include <cstdint>
#include <span>

#include "coverage/covrex_items.h"

/// What an item field holds.
enum class CovrexItemFieldType : uint8_t {
    Int,      ///< a number (a NULL get writes a reserved 0; a NULL set drops what is read)
    Count,    ///< the count; the token form keeps its code in the presence byte's two low bits
    Flags,    ///< the flag word
    Text,     ///< a text: a line of its own, a string in the token form
    Special,  ///< a user item's vector or count, after every other row: each form's own code
};

/// How the token form keeps a number.
enum class CovrexItemPresence : uint8_t {
    Always,         ///< always written
    UnlessDefault,  ///< written, with its bit set, when it is not the default; read back as the default
    BitOnly,        ///< the bit is the value (0 or 1); nothing more is written
    Byte,           ///< one byte: the value's low 8 bits
    ShortFlags,     ///< a flag word: whole (with bit) above 3, else its bits 1 and 2 as lowBit and highBit
};

/// How the flag word of a text file before minor version 8 reads into the present one.
enum class CovrexOldFlags : uint8_t {
    None,
    OrTwo,   ///< the 64-bit mark added
    Shift,   ///< moved up 5 bits, the 64-bit mark added
    Assert,  ///< the assertion bins' own older bits
};

struct CovrexItemField {
    CovrexItemFieldType type;
    /// The value written (Text: getText).
    int32_t (*get)(const void* item) = nullptr;
    /// Stores a value read into the template.
    void (*set)(covrexItemTemplate& t, int64_t v) = nullptr;
    const char* (*getText)(const void* item) = nullptr;
    void (*setText)(covrexItemTemplate& t, const char* v) = nullptr;
    CovrexItemPresence presence = CovrexItemPresence::Always;
    int32_t dflt = 0;
    /// In the presence byte (ShortFlags: the whole word's bit; highBit 0: a word without
    /// either low bit reads back with the 64-bit mark).
    uint8_t bit = 0, lowBit = 0, highBit = 0;
    uint8_t textLine = 0;       ///< the line of the text form's record (after the vector)
    uint8_t textSlot = 0;       ///< the place on it
    bool textUnsigned = false;  ///< the text form writes and reads it as an unsigned 32-bit number
    int32_t sinceVersion = 0;   ///< older text files hold no such field (nothing is stored)
    CovrexOldFlags oldFlags = CovrexOldFlags::None;
};

struct CovrexItemLayout {
    std::span<const CovrexItemField> fields;  ///< in the token form's order
    bool written = true;                      ///< false: a kind without a record
    bool presenceByte = true;
    uint8_t sideBit = 0;       ///< of the side record; without a presence byte it is always written
    uint64_t countFamily = 0;  ///< the cover type whose count code the count uses
};

/// The layout of a cover type; NULL for covergroup bins, toggle values and unknown types.
const CovrexItemLayout* covrexi_item_layout(uint64_t type);
/// The number of text lines of a layout's records (after the vector).
int covrexi_item_text_lines(const CovrexItemLayout& layout);
/// The rows of one text line, in their order on it; returns their count (at most max).
int covrexi_item_text_line(const CovrexItemLayout& layout, int line, const CovrexItemField** rows, int max);
/// The flag word of a text file before minor version 8 in the present form.
uint32_t covrexi_item_old_flags(const CovrexItemField& f, uint64_t type, uint32_t old);
/// Stores a record's values read (indexed by row; texts by row too) into the template, in
/// row order; only the rows whose bit is set in held (an older file holds fewer).
void covrexi_item_store(const CovrexItemLayout& layout, const int64_t* values, const char* const* texts,
                        uint32_t held, covrexItemTemplate& t);
/// The most rows a layout has.
inline constexpr int COVREX_ITEM_MAX_FIELDS = 12;

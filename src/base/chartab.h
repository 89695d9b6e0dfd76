// Character tables of the HDL character set (ISO 8859-1) and predicates on them.
//
// Each table has 256 entries indexed by the unsigned value of a byte; only the low byte
// of an entry carries information. White space throughout the base services means a
// format effector or a space character (CC_WHITE).
#pragma once

#include <cstdint>

enum : uint32_t {
    CC_UPPER = 0x01,            // A-Z, 192-222 except 215
    CC_LOWER = 0x02,            // a-z, 223-255 except 247
    CC_DIGIT = 0x04,            // 0-9
    CC_FORMAT_EFFECTOR = 0x08,  // tab, line feed, vertical tab, form feed, carriage return
    CC_SPECIAL = 0x10,          // " # & ' ( ) * + , - . / : ; < = > [ ] _ |
    CC_OTHER_SPECIAL = 0x20,    // ! $ % ? @ \ ^ ` { } ~, 161-191, 215, 247
    CC_SPACE = 0x40,            // space and no-break space
    CC_HEX_DIGIT = 0x80,        // 0-9, A-F, a-f (in addition to their class)
    CC_WHITE = CC_FORMAT_EFFECTOR | CC_SPACE,
};

/// Class bits per character.
extern const uint32_t char_class[256];
/// Lower-case mapping (A-Z and 192-222 except 215 folded; all else maps to itself).
extern const uint32_t char_lower[256];
/// Identity mapping (for callers that pick a table to choose case handling).
extern const uint32_t char_same[256];

/// 1 when c is white space (format effector or space character), else 0.
inline int char_is_white(unsigned char c) { return (char_class[c] & CC_WHITE) != 0; }

/// 0 for an ASCII letter, digit or underscore, else 1 (every byte from 0x80 up gives 1).
int char_is_nonword(int c);
/// 1 when str holds a character that is not an ASCII letter, digit or underscore; 0 for
/// NULL, the empty string, or a string of word characters only.
int str_has_nonword_char(const char* str);
/// Returns str with every non-word character replaced by `escape` and its code in decimal
/// (taken as a signed byte: 0xE9 gives -23). The text lives in one process-wide buffer
/// that the next call overwrites; NULL for a NULL str.
const char* str_mangle_ident(const char* str, char escape);

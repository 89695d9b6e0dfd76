// Classification of HDL number literal texts typed by users: VHDL bit-string literals
// (X"FF"), VHDL based literals (16#FF#), Verilog based literals (8'hFF, 'b101) and
// plain digit texts, each with the base its letter or number gives and the digits.
#pragma once

/// Literal kinds reported by classifyBasedLiteral.
enum : int {
    LIT_PLAIN = 0,       // no apostrophe: plain digits in a caller's base
    LIT_VERILOG = 1,     // [size]'<letter><digits>
    LIT_BIT_STRING = 2,  // B"..", O"..", X".." (quotes may be backslash-escaped)
    LIT_VHDL_BASED = 3,  // <base>#<digits>[#]
};

/// Classifies text. True for a literal of a recognised kind: *kind, *base (0 for plain
/// text), *size (the Verilog size, else 1), *digits (a cursor at the first digit; into
/// *copy for the two VHDL kinds, into text otherwise). *copy is a new block from
/// common_malloc for the VHDL kinds (the caller frees it with common_free), else NULL.
/// False for a text enclosed in apostrophes, a VHDL base other than 2, 8, 10 or 16
/// (*kind LIT_VHDL_BASED, *base the base read), a Verilog size of 0 or one that is not a
/// number (*kind LIT_VERILOG, *digits NULL) and a Verilog letter that is no base letter
/// (*kind LIT_VERILOG, *digits at that letter); no copy is left on a false answer. Any
/// output pointer may be NULL.
bool classifyBasedLiteral(const char* text, unsigned* base, int* size, int* kind, const char** digits,
                          char** copy);

/// True when text (two characters or more) begins and ends with an apostrophe.
bool isQuotedCharLiteral(const char* text);

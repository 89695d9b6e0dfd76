// Expression literals: std_logic characters, bit strings in every notation (quoted, VHDL
// based, Verilog based), numbers with a time unit, and quoted wildcard patterns.
//
// Every failure here is reported in the parse form and counts as an error, so a compile
// fails even where a node is still returned.
#pragma once

#include <cstdint>

struct ExprNode;

/// Bit-string notations of exprLiteralBits.
enum : int { EXPR_BITS_QUOTED = 0, EXPR_BITS_VHDL = 1, EXPR_BITS_VERILOG = 2 };

/// The longest literal, in binary digits, and the widest width a literal may give.
inline constexpr int32_t EXPR_MAX_LITERAL_BITS = 9999;

/// The std_logic code of a character: '-' 8, '0' 2, '1' 3, 'H' 7, 'L' 6, 'W' 5, 'X'/'x' 1,
/// 'Z'/'z' 4, anything else 0 (U).
uint8_t exprCharCode(int c);

/// An EN_CONST std_logic node from a token text (the second character of a three-character
/// text, else the first); its text is "'c'" with the first character. Takes the token
/// text (freed here). NULL when memory runs out.
ExprNode* exprCharConst(char* token);

/// A constant vector, a pattern or a std_logic constant from a literal token; NULL after a
/// report. Takes the token text (freed here, also on failure).
ExprNode* exprLiteralBits(char* token, int notation);

/// The std_logic codes of digits in radix 2, 8, 10 or 16 fitted to *width (-1: not given;
/// set to the resulting width). A new exprAlloc block, or NULL after a report (any other
/// radix fails without one).
uint8_t* exprBitText(const char* digits, int radix, int32_t* width);

/// An EN_CONST time from a number and a unit (fs ps ns us ms sec min hr without case),
/// read through "%g %s" into resolution units. Takes the unit text (freed here). NULL
/// after report 5; a failed conversion reports 7 and still returns the node.
ExprNode* exprTimeConst(double number, char* unit);

/// The interned STD_ULOGIC vector type width-1 downto 0.
struct type_desc* exprLiteralVectorType(int32_t width);

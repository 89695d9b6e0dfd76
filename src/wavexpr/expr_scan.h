// The expression scanner: cuts an expression text into tokens for the parser.
//
// The scanner reads the compile's copy of the text in place (a current and an end
// pointer): longest match over an ordered rule list, the earlier rule winning a tie, with
// keywords only in all-lower or all-upper case. Texts handed out with tokens come from
// the log library's text-copy hook and belong to the receiver.
#pragma once

#include <cstdint>

struct ExprNode;
struct ExprList;

/// Token numbers; a single-character token is the character's code, 0 the end of input.
enum ExprToken : int {
    EXPR_TOK_EOF = 0,
    EXPR_TOK_ERROR = 256,
    EXPR_TOK_REAL = 257,
    EXPR_TOK_INTEGER,
    EXPR_TOK_IDENTIFIER,
    EXPR_TOK_AT_IDENTIFIER,
    EXPR_TOK_DATASET_IDENT,
    EXPR_TOK_VHDL_BASED_VALUE,
    EXPR_TOK_VLOG_BASED_VALUE,
    EXPR_TOK_CHAR_LITERAL,
    EXPR_TOK_VLOG_SCALAR,
    EXPR_TOK_TCLID,
    EXPR_TOK_ESCAPEDID,
    EXPR_TOK_VHDLPATH,
    EXPR_TOK_QUOTED_STRING,
    EXPR_TOK_TRUE,
    EXPR_TOK_FALSE,
    EXPR_TOK_AND = 272,
    EXPR_TOK_NAND,
    EXPR_TOK_OR,
    EXPR_TOK_NOR,
    EXPR_TOK_XOR,
    EXPR_TOK_XNOR,
    EXPR_TOK_SLL = 278,
    EXPR_TOK_SLA,
    EXPR_TOK_SRL,
    EXPR_TOK_SRA,
    EXPR_TOK_ROR,
    EXPR_TOK_ROL,
    EXPR_TOK_NOT = 284,
    EXPR_TOK_DOT,
    EXPR_TOK_SLASH,
    EXPR_TOK_COL,
    EXPR_TOK_LOR = 288,
    EXPR_TOK_LAND,
    EXPR_TOK_LNOT,
    EXPR_TOK_EQ,
    EXPR_TOK_NE,
    EXPR_TOK_CASE_EQ,
    EXPR_TOK_CASE_NE,
    EXPR_TOK_WILD_EQ,
    EXPR_TOK_WILD_NE,
    EXPR_TOK_LE,
    EXPR_TOK_GE,
    EXPR_TOK_CONCAT_OPEN = 299,
    EXPR_TOK_PLUS_COLON = 300,
    EXPR_TOK_MINUS_COLON = 301,
    EXPR_TOK_MOD = 302,
    EXPR_TOK_REM,
    EXPR_TOK_TO,
    EXPR_TOK_DOWNTO,
    EXPR_TOK_CAST_ENUM = 306,
    EXPR_TOK_CONTEXT,
    EXPR_TOK_RANGE,
    EXPR_TOK_ASCENDING,
    EXPR_TOK_FLATTEN,
    EXPR_TOK_NOFLATTEN,
    EXPR_TOK_SORTWILDASCENDING,
    EXPR_TOK_REVERSE,
    EXPR_TOK_TICK_EVENT = 314,
    EXPR_TOK_TICK_RISING,
    EXPR_TOK_TICK_FALLING,
    EXPR_TOK_TICK_HASX,
    EXPR_TOK_TICK_DELAYED = 318,
};

/// The value a token carries (the parser's 8-byte value slot).
union ExprTokenValue {
    int32_t i;  // INTEGER
    double r;   // REAL
    int64_t i64;
    char* s;         // texts (owned by the receiver)
    ExprNode* node;  // parser use
    ExprList* list;  // parser use
};

/// Points the scanner at [begin, end) (the text is read in place, not copied) and forgets
/// any held-back character.
void exprScanStart(const char* begin, const char* end);
/// The next token; its value (when it has one) goes to *value. 0 at the end. A text that
/// cannot be copied ends the input after report 9 naming the copy.
int exprLex(ExprTokenValue* value);
/// The next input character (0 to 255), consumed; -1 at the end.
int exprScanGetc();
/// Pushes the last character read back (one character at most).
void exprScanUngetc();

/// Display text of a token: "[end of file]", "[error]", the token names, "'c'", the
/// escapes '\b' '\t' '\n' '\f' '\r', "token %d", "char 16#%02x".
const char* exprTokenName(int token);
/// True when the token carries a text value (freed by whoever takes the token).
bool exprTokenHasText(int token);

#include <string>
/// Every token of text to its end, blank-separated: the token's display text, then "=" and
/// its value for tokens that carry one (INTEGER decimal, REAL "%g", texts as they are).
/// The test drivers print it.
std::string exprLexDump(const char* text);

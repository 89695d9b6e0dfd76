// The scanner's tokens as one line of text, for the test drivers.
#include <cstdio>
#include <cstring>
#include <string>

#include "wavexpr/expr_scan.h"
#include "wavexpr/expr_tree.h"

// Runs a whole text through the scanner and joins the name of each token, with any value, into one
// string that ends with the end token's name. It uses the shared scanner state, so it discards a
// scan in progress.
std::string exprLexDump(const char* text)
{
    std::string out;
    exprScanStart(text, text + std::strlen(text));
    for (;;) {
        ExprTokenValue value{};
        const int token = exprLex(&value);
        if (!out.empty())
            out += ' ';
        out += exprTokenName(token);
        if (token == EXPR_TOK_EOF)
            break;
        if (token == EXPR_TOK_INTEGER) {
            out += '=';
            out += std::to_string(value.i);
        } else if (token == EXPR_TOK_REAL) {
            char buf[64];
            std::snprintf(buf, sizeof buf, "%g", value.r);
            out += '=';
            out += buf;
        } else if (exprTokenHasText(token)) {
            out += '=';
            out += value.s ? value.s : "";
            exprFree(value.s);
        }
    }
    // Drops the scanner's pointers into text, which the caller may free after this.
    exprScanStart(nullptr, nullptr);
    return out;
}

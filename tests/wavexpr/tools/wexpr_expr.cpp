// wexpr's expression front-end commands:
//   lex TEXT     every token to the end of TEXT: its display text, then "=" and the value
//                for tokens that carry one, blank-separated on one line
//   parse TEXT   compile steps 1 to 6 from the current context, then the tree on one line
//                (nothing when the compile failed)
// Every expression report made during any command is printed as it happens, as
// "! NUM TEXT" with each line end of TEXT written as \n.
#include <cstdio>
#include <string>

#include "wavexpr/expr_parse.h"
#include "wavexpr/expr_scan.h"
#include "wavexpr/expr_tree.h"
#include "wexpr.h"

namespace {

void printReport(int number, const char* text, void*)
{
    std::string line;
    for (const char* p = text; *p; ++p) {
        if (*p == '\n')
            line += "\\n";
        else
            line += *p;
    }
    std::printf("! %d %s\n", number, line.c_str());
}

void lex(WexprSession&, const std::string& args)
{
    const std::string tokens = exprLexDump(args.c_str());
    std::printf("%s\n", tokens.c_str());
}

void parse(WexprSession& s, const std::string& args)
{
    ExprNode* tree = exprCompileTree(s.context, args.c_str());
    if (tree)
        std::printf("%s\n", exprTreeText(tree).c_str());
    exprNodeFree(tree, 0);
}

}  // namespace

const WexprCommand kWexprExprCommands[] = {
    {"lex", lex},
    {"parse", parse},
    {nullptr, nullptr},
};

void wexprExprInstall() { exprSetReportListener(printReport, nullptr); }

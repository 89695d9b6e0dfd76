// The one-line text of a tree that the test drivers print: names as their text,
// constants by result type, operators as (OP a b), every other node as (CLASS:op:text ...).
#include <cinttypes>
#include <cstdio>
#include <string>

#include "types/type_desc.h"
#include "wavexpr/expr_parse.h"
#include "wavexpr/expr_tree.h"

namespace {

// Writes an expression tree as one line by appending to a single string handed down by reference.
// put picks the short form for names, literals, constants, patterns and operators, and calls
// itself for operands; other nodes get a generic parenthesised form whose children come from
// putChildren, which calls back into put. The tree is only read. The recursion has no depth limit
// or cycle check, so the nodes must form a finite tree.
void put(std::string& out, const ExprNode* n);

void putLogic(std::string& out, int code)
{
    // A code outside 0 to 8 prints as a question mark instead of indexing past the letters.
    out += (code >= 0 && code <= 8) ? EXPR_LOGIC_LETTERS[code] : '?';
}

// A false result means nothing was appended, which lets put go on to the generic form without
// leaving half a constant behind.
bool putConstant(std::string& out, const ExprNode* n)
{
    char buf[64];
    switch (n->resultType) {
    case ER_INT: out += std::to_string(n->value.i); return true;
    case ER_REAL:
        std::snprintf(buf, sizeof buf, "%g", n->value.r);
        out += buf;
        return true;
    case ER_BOOL: out += n->value.i ? "true" : "false"; return true;
    case ER_LOGIC:
        out += '\'';
        putLogic(out, n->value.e.code);
        out += '\'';
        return true;
    case ER_INT64:
        out += '#';
        out += std::to_string(n->value.i64);
        return true;
    case ER_UVEC:
    case ER_SVEC: {
        // The vector's own type goes before the node's, and its size is the number of bytes read,
        // one letter each. Without a type or bytes the result is an empty pair of quotes.
        const type_desc* t = n->value.vec.type ? n->value.vec.type : n->type;
        out += '"';
        if (t && n->value.vec.bytes)
            for (int32_t i = 0; i < t->size; ++i)
                putLogic(out, n->value.vec.bytes[i]);
        out += '"';
        return true;
    }
    default: return false;
    }
}

void putChildren(std::string& out, const ExprNode* n)
{
    // Absent children are skipped here, whereas put would print them as "()".
    auto child = [&](const ExprNode* c) {
        if (!c)
            return;
        out += ' ';
        put(out, c);
    };
    auto list = [&](const ExprList* l) {
        for (; l; l = l->next)
            child(l->item);
    };
    child(n->cond);
    // The class decides whether right is read as a node or as a list. A class not named here
    // prints only right.node, so a new class that holds a list needs its own case.
    switch (n->cls) {
    case EN_BINARY:
    case EN_RANGE:
    case EN_ROOT_PATH:
    case EN_SELECTED:
    case EN_CONCAT_RANGE:
    case EN_CONTEXT:
    case EN_DYN_SELECT:
    case EN_COND:
        child(n->left.node);
        child(n->right.node);
        break;
    case EN_INDEX:
    case EN_INDEX_BRACKET:
        child(n->left.node);
        list(n->right.list);
        break;
    case EN_CONCAT:
    case EN_REPEAT_LIST: list(n->right.list); break;
    case EN_SIGNAL:
    case EN_EVENT:
    case EN_REGION:
    case EN_NAME:
    case EN_INT_LITERAL:
    case EN_CONST:
    case EN_PATTERN:
    case EN_NONE: break;
    default: child(n->right.node); break;
    }
}

void put(std::string& out, const ExprNode* n)
{
    if (!n) {
        out += "()";
        return;
    }
    if (n->cls == EN_NAME && n->text) {
        if (n->op == EXPR_NAME_TCL)
            out += '$';
        out += n->text;
        return;
    }
    if (n->cls == EN_INT_LITERAL) {
        out += std::to_string(n->value.i);
        return;
    }
    if (n->cls == EN_CONST && putConstant(out, n))
        return;
    if (n->cls == EN_PATTERN) {
        out += "pattern\"";
        if (n->value.text)
            out += n->value.text;
        out += '"';
        return;
    }
    if (n->cls == EN_BINARY || n->cls == EN_UNARY) {
        out += '(';
        out += exprOpName(n->op);
        // Operands go straight to put, so a missing one shows as "()" and the other keeps its
        // position, as in (OP () b).
        if (n->cls == EN_BINARY) {
            out += ' ';
            put(out, n->left.node);
        }
        out += ' ';
        put(out, n->right.node);
        out += ')';
        return;
    }
    out += '(';
    out += exprClassName(n->cls);
    // A delay node shows its delay in the place where other nodes show a nonzero operator number.
    if (n->cls == EN_DELAY) {
        out += ':';
        out += std::to_string(exprNodeDelay(n));
    } else if (n->op != 0) {
        out += ':';
        out += std::to_string(n->op);
    }
    if (n->text) {
        out += ':';
        out += n->text;
    }
    putChildren(out, n);
    out += ')';
}

}  // namespace

std::string exprTreeText(const ExprNode* node)
{
    std::string out;
    put(out, node);
    return out;
}

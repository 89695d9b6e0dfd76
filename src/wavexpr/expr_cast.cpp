// The cast-name table: each name gives a cast code, a result type and (where the name
// fixes it) a built-in type; vector casts get their type from the operand later.
#include "wavexpr/expr_cast.h"

#include <strings.h>

#include "types/type_desc.h"
#include "wavexpr/expr_tree.h"
#include "zvx/reader/zvx_virtual.h"

namespace {

// The type is held as a function pointer, so a built-in descriptor is fetched only when its row
// matches; vector rows hold nullptr because the name alone doesn't fix the type.
struct CastName {
    const char* name;
    int32_t code;
    int32_t resultType;
    type_desc* (*type)();
};

const CastName kCastNames[] = {
    {"integer", ECAST_INTEGER, ER_INT, td_builtin_integer},
    {"int", ECAST_INTEGER, ER_INT, td_builtin_integer},
    {"boolean", ECAST_BOOLEAN, ER_BOOL, td_builtin_boolean},
    {"bool", ECAST_BOOLEAN, ER_BOOL, td_builtin_boolean},
    {"hasX", ECAST_HASX, ER_BOOL, td_builtin_boolean},
    {"real", ECAST_REAL, ER_REAL, td_builtin_real},
    {"float", ECAST_REAL, ER_REAL, td_builtin_real},
    {"int64", ECAST_INT64, ER_INT64, td_builtin_time},
    {"time", ECAST_INT64, ER_INT64, td_builtin_time},
    {"delay", ECAST_INT64, ER_INT64, td_builtin_time},
    {"std_logic", ECAST_LOGIC, ER_LOGIC, td_builtin_std_ulogic},
    {"std_ulogic", ECAST_LOGIC, ER_LOGIC, td_builtin_std_ulogic},
    {"bit", ECAST_LOGIC, ER_LOGIC, td_builtin_std_ulogic},
    {"signed", ECAST_SIGNED, ER_SVEC, nullptr},
    {"unresolved_signed", ECAST_SIGNED, ER_SVEC, nullptr},
    {"unsigned", ECAST_UNSIGNED, ER_UVEC, nullptr},
    {"unresolved_unsigned", ECAST_UNSIGNED, ER_UVEC, nullptr},
    {"std_logic_vector", ECAST_UNSIGNED, ER_UVEC, nullptr},
    {"std_logic_vector93", ECAST_UNSIGNED, ER_UVEC, nullptr},
};

}  // namespace

// Takes over the operand: on success it becomes the new node's right child, and on an unknown name
// or failed node creation it goes to exprNodeFree, so the caller must not use or free it after a
// null return. A null operand returns null with no error reported.
ExprNode* exprCastByName(const char* name, ExprNode* operand)
{
    if (!operand)
        return nullptr;
    // strcasecmp needs a non-null string, so a null name is replaced before the search.
    const char* typeName = name ? name : "";
    int32_t code = 0;
    int32_t resultType = ER_NONE;
    type_desc* type = nullptr;
    type_desc* mapped = nullptr;
    bool found = false;
    for (const CastName& c : kCastNames) {
        // Case is ignored, so "INT" and "int" both give ECAST_INTEGER.
        if (strcasecmp(c.name, typeName) == 0) {
            code = c.code;
            resultType = c.resultType;
            type = c.type ? c.type() : nullptr;
            found = true;
            break;
        }
    }
    if (!found) {
        // Named types are tried only after the table misses, so a user type called "bit" in any
        // case can't replace the built-in cast.
        if (type_desc* named = zvxFindNamedType(typeName)) {
            found = true;
            resultType = ER_ENUM;
            if (named->kind == TD_MAPPED_ENUM) {
                const auto* table = static_cast<const td_map_table*>(named->u.p);
                code = ECAST_MAPPED_ENUM;
                mapped = named;
                // The node's type becomes the table's base, or null without a table, while the
                // mapped enum itself is kept in left.mapped.
                type = table ? table->base : nullptr;
            } else {
                code = ECAST_ENUM;
                type = named;
            }
        }
    }
    if (!found) {
        exprParseError(35, typeName);
        exprNodeFree(operand, 0);
        return nullptr;
    }
    ExprNode* node = exprNewNode(EN_CAST);
    if (!node) {
        exprParseError(9, "exprCastByName");
        exprNodeFree(operand, 0);
        return nullptr;
    }
    node->op = code;
    node->resultType = resultType;
    node->type = type;
    node->left.mapped = mapped;
    node->right.node = operand;
    // One level above the operand: height 3 gives 4.
    node->height = operand->height + 1;
    return node;
}

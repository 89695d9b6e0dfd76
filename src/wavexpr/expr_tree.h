// The waveform expression tree: node records, the compiled expression handed to callers,
// node allocation, freeing and copying, and the numbered expression error reports.
//
// Everything here lives in memory only, so pointer-sized things are native 64-bit: a node
// keeps the 64-bit delay of EN_DELAY in its left word and left-high word, and its value
// slot is wide enough for a descriptor and a pointer side by side. The module state (the
// error counter, the last error number, the text named in reports, the last node built)
// is process-wide: one compile or evaluation runs at a time.
#pragma once

#include <cstddef>
#include <cstdint>

struct type_desc;
struct ZvxObj;
struct ZvxValueId;

/// Node classes.
enum ExprNodeClass : int32_t {
    EN_NONE = 0,
    EN_NAME = 1,
    EN_DATASET = 2,
    EN_BINARY = 3,
    EN_UNARY = 4,
    EN_SIGNAL = 5,
    EN_EDGE = 6,
    EN_EVENT = 7,
    EN_DELAY = 8,
    EN_INT_LITERAL = 9,
    EN_CONST = 10,
    EN_RANGE = 11,
    EN_ROOT_PATH = 12,
    EN_SELECTED = 13,
    EN_REGION = 14,
    EN_INDEX = 15,
    EN_INDEX_BRACKET = 16,
    EN_CAST = 17,
    EN_PATTERN = 18,
    EN_CONCAT = 19,
    EN_REPEAT = 20,
    EN_REPEAT_LIST = 21,
    EN_CONCAT_RANGE = 22,
    EN_CONCAT_ASCENDING = 23,
    EN_CONCAT_FLATTEN = 24,
    EN_CONCAT_NOFLATTEN = 25,
    EN_CONCAT_SORT_WILD = 26,
    EN_CONCAT_REVERSE = 27,
    EN_CAST_ENUM = 28,
    EN_CONTEXT = 29,
    EN_COND = 30,
    EN_DYN_SELECT = 31,
};
inline constexpr int EXPR_CLASS_COUNT = 32;

/// Result types: bit 0x10 marks every vector, bit 0x8 the integer results.
enum ExprResultType : int32_t {
    ER_NONE = 0,
    ER_BOOL = 1,
    ER_LOGIC = 2,
    ER_ENUM = 4,
    ER_INT = 8,
    ER_REAL = 32,
    ER_INT64 = 64,
    ER_UVEC = 144,
    ER_SVEC = 272,
    ER_VL_ENUM = 512,
    ER_RECORD = 4096,
    ER_STRING = 8192,
    ER_ACCESS = 16384,
};

/// Operator codes; casts share the number space.
enum ExprOp : int32_t {
    EOP_NOT = 1,
    EOP_OR_REDUCE = 2,
    EOP_XOR_REDUCE = 3,
    EOP_AND_REDUCE = 4,
    EOP_LNOT = 5,
    EOP_NEG = 6,
    EOP_PLUS = 7,
    EOP_ADD = 8,
    EOP_SUB = 9,
    EOP_MUL = 10,
    EOP_DIV = 11,
    EOP_MOD = 12,
    EOP_REM = 13,
    EOP_LAND = 14,
    EOP_LOR = 16,
    EOP_AND = 20,
    EOP_NAND = 21,
    EOP_OR = 22,
    EOP_NOR = 23,
    EOP_XOR = 24,
    EOP_XNOR = 25,
    EOP_EQ = 26,
    EOP_CASE_EQ = 27,
    EOP_WILD_EQ = 28,
    EOP_GT = 29,
    EOP_GE = 30,
    EOP_LT = 31,
    EOP_LE = 32,
    EOP_NE = 33,
    EOP_CASE_NE = 34,
    EOP_WILD_NE = 35,
    EOP_SLA = 36,
    EOP_SLL = 37,
    EOP_SRA = 38,
    EOP_SRL = 39,
    EOP_ROR = 40,
    EOP_ROL = 41,
    EOP_CONCAT = 51,
    ECAST_INTEGER = 42,
    ECAST_REAL = 43,
    ECAST_INT64 = 44,
    ECAST_BOOLEAN = 45,
    ECAST_LOGIC = 46,
    ECAST_ENUM = 47,
    ECAST_VL_ENUM = 48,
    ECAST_SIGNED = 49,
    ECAST_UNSIGNED = 50,
    ECAST_MAPPED_ENUM = 57,
    ECAST_HASX = 58,
};

/// Select modes of a signal reference node (its op).
inline constexpr int32_t SEL_SLICE = 55;
inline constexpr int32_t SEL_INDEX = 56;

/// Identifier kinds of EN_NAME (its op).
inline constexpr int32_t EXPR_NAME_IDENT = 0;
inline constexpr int32_t EXPR_NAME_TCL = 1;
inline constexpr int32_t EXPR_NAME_ESCAPED = 2;
inline constexpr int32_t EXPR_NAME_HANDLE = 5;

/// Edge kinds (op of EN_EDGE, kind of the reference of EN_EVENT).
inline constexpr int32_t EXPR_EDGE_ANY = 7;
inline constexpr int32_t EXPR_EDGE_RISING = 8;
inline constexpr int32_t EXPR_EDGE_FALLING = 9;

/// std_logic codes, one byte each.
enum ExprLogic : uint8_t {
    EL_U = 0,
    EL_X = 1,
    EL_0 = 2,
    EL_1 = 3,
    EL_Z = 4,
    EL_W = 5,
    EL_L = 6,
    EL_H = 7,
    EL_DASH = 8,
};
/// The letters of the codes 0 to 8.
inline constexpr char EXPR_LOGIC_LETTERS[] = "UX01ZWLH-";

/// Node flags.
enum : uint32_t {
    EXPR_F_UNDEFINED = 0x1,
    EXPR_F_FLATTEN = 0x2,
    EXPR_F_NOFLATTEN = 0x4,
    EXPR_F_REVERSE = 0x8,
    EXPR_F_ASCENDING = 0x10,
    EXPR_F_BIT_AS_LOGIC = 0x20,
    EXPR_F_EVENT = 0x80,
    EXPR_F_KEEP_ENUM = 0x100,
    EXPR_F_WIDTH_RANGE = 0x200,  // an EN_RANGE written with +: or -: (base, signed width)
};

/// Signal-reference kinds.
enum : int32_t { ESR_SYMBOL = 0, ESR_VIRTUAL = 2, ESR_SUBRANGE = 3, ESR_NOW = 4 };

/// Signal-reference flags.
enum : uint32_t {
    ESR_F_EDGE_TRACKED = 0x10,
    ESR_F_EVENT_SEEN = 0x40,
    ESR_F_EDGE_DONE = 0x80,
    ESR_F_HANDLE_BORROWED = 0x400,
    ESR_F_SYMBOL_OWNED = 0x800,
    ESR_F_VERILOG_REG = 0x1000,
    ESR_F_SUBRANGE = 0x2000,
};

/// A logged value read by an EN_SIGNAL or EN_EVENT node (owned by the node).
struct ExprSignalRef {
    int32_t kind;             // ESR_*; in EN_EVENT the edge kind 7, 8 or 9
    ZvxObj* symbol;           // the logged or virtual symbol read
    ZvxValueId* valueHandle;  // made on first evaluation
    char* displayPath;        // owned path text of the element or slice
    int32_t offset;           // element offset of the first selected element
    int32_t count;            // selected elements
    int32_t leftIndex;        // the selected range as written
    int32_t rightIndex;
    int64_t eventTime;  // last event seen (written by the reader's callback)
    int32_t eventDelta;
    void* previousValue;  // owned copy of the value at the previous evaluation
    uint32_t flags;       // ESR_F_*
};

struct ExprNode;
struct ExprPlan;

/// A cell of a singly linked list of nodes.
struct ExprList {
    ExprNode* item;
    ExprList* next;
};

/// The value slot of a node, read by its result type.
union ExprValue {
    int32_t i;    // ER_BOOL, ER_INT
    double r;     // ER_REAL
    int64_t i64;  // ER_INT64, ER_ACCESS
    struct {
        int32_t unused;
        int32_t code;
    } e;  // ER_LOGIC, ER_ENUM: code in the second word
    struct {
        type_desc* type;
        uint8_t* bytes;
    } vec;       // vectors, ER_VL_ENUM, ER_RECORD (owned bytes)
    char* text;  // ER_STRING (owned)
};

/// One node of the tree; every node has this size and comes from exprAlloc.
struct ExprNode {
    int32_t cls;  // ExprNodeClass
    char* text;   // owned: identifier, dataset name or display path
    int32_t op;   // operator, cast code, identifier kind, direction, count ...
    union {
        ExprNode* node;      // first operand, prefix
        ExprSignalRef* ref;  // EN_SIGNAL, EN_EVENT
        ZvxObj* region;      // EN_REGION
        type_desc* mapped;   // EN_CAST with ECAST_MAPPED_ENUM
        uint32_t delayLow;   // EN_DELAY (with leftHigh)
    } left;
    int32_t leftHigh;  // high word of the EN_DELAY delay
    union {
        ExprNode* node;  // second or only operand
        ExprList* list;  // indices, concatenation items
    } right;
    ExprNode* cond;      // EN_COND condition; EN_DYN_SELECT index as written
    int32_t resultType;  // ExprResultType
    type_desc* type;     // result type descriptor (shared, not owned)
    ExprValue value;
    uint32_t flags;   // EXPR_F_*
    uint32_t height;  // levels of the subtree as built (bounds every tree walk)
};

/// The deepest tree a text may build; deeper texts are refused (report 9).
inline constexpr uint32_t EXPR_MAX_HEIGHT = 10000;

/// The 64-bit delay of an EN_DELAY node.
inline int64_t exprNodeDelay(const ExprNode* n)
{
    return static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(n->leftHigh)) << 32) |
                                n->left.delayLow);
}
inline void exprNodeSetDelay(ExprNode* n, int64_t delay)
{
    n->left.delayLow = static_cast<uint32_t>(static_cast<uint64_t>(delay));
    n->leftHigh = static_cast<int32_t>(static_cast<uint64_t>(delay) >> 32);
}

/// One input of a compiled expression.
struct ExprInput {
    ZvxObj* symbol;     // retained
    ExprNode* node;     // the EN_SIGNAL or EN_EVENT node that reads it
    uint32_t delayLow;  // sum of the delays above the reference
    int32_t delayHigh;
    ExprInput* next;
};

/// Compiled-expression kinds.
enum : int32_t {
    ZVX_EXPR_CONST = 1,
    ZVX_EXPR_SIGNAL = 2,
    ZVX_EXPR_VIRTUAL = 3,
    ZVX_EXPR_SUBRANGE = 4,
    ZVX_EXPR_EVENT = 5,
    ZVX_EXPR_COMPUTED = 6,
};

/// The compiled expression handed to callers.
struct ZvxExpr {
    int32_t kind;           // ZVX_EXPR_*
    char* text;             // owned copy of the trimmed text
    ExprNode* root;         // typed tree (kinds 1, 4, 5, 6)
    ZvxObj* symbol;         // the symbol standing for the expression (kinds 2, 3)
    ExprInput* inputs;      // kinds 4, 5, 6
    type_desc* resultType;  // type of the result
    void* constValue;       // kind 1: filled and owned by the log reader
    ExprPlan* plan;         // kinds 4-6: the evaluation order, made at the first evaluation (owned)
};

// ---- Allocation ---------------------------------------------------------------------------
/// Zero-filled memory from the log library's allocator; NULL for size 0. Nodes, lists and
/// value buffers of the expressions all come from here and go back with exprFree.
void* exprAlloc(size_t size);
/// Releases a block from exprAlloc (NULL ignored).
void exprFree(void* block);
/// A copy of text through the log library's text-copy hook (NULL gives NULL).
char* exprStrdup(const char* text);

/// A new node of the class; it becomes the last node built. NULL only when memory runs out.
ExprNode* exprNewNode(int32_t cls);
/// Appends item to a list (a NULL list starts one); returns the list head, NULL when
/// memory runs out (the list is then freed with its items).
ExprList* exprListAppend(ExprList* list, ExprNode* item);
/// Frees every cell and, with freeItems, every item (free symbols flag passed on).
void exprListFree(ExprList* list, int freeItems, int freeSymbols);

/// Frees the node, its text, its children by class, its signal reference and its value;
/// with freeSymbols, owned symbols and owned value handles of references too. NULL ignored.
void exprNodeFree(ExprNode* node, int freeSymbols);
/// A deep copy (references share their symbol, unowned, without a value handle); NULL when
/// the node is NULL or memory runs out.
ExprNode* exprNodeCopy(const ExprNode* node);
/// A new value buffer for the node's result type and type (the copy step's allocation):
/// vectors, Verilog enumerations and records get the type's size; NULL otherwise.
void* exprAllocResultBytes(const ExprNode* node);

/// The node every constructor recorded last (the root after a successful parse).
ExprNode* exprLastNode();
void exprSetLastNode(ExprNode* node);

/// Names for traces and the test driver: "EN_..." without the prefix, "EOP_..." without it.
const char* exprClassName(int32_t cls);
const char* exprOpName(int32_t op);

// ---- Error reports ------------------------------------------------------------------------
/// The fixed text of an error number ("" for 3, 40, 41, 48, 49, 60 and unknown numbers).
const char* exprErrorText(int number);
/// Parse-form report: "parsing expression \"%s\"\n%s%s%s\n". Adds one to the error count
/// (two for number 3) and records the number. detail may be NULL.
void exprParseError(int number, const char* detail);
/// As exprParseError with a printf-formatted detail.
void exprParseErrorf(int number, const char* format, ...) __attribute__((format(printf, 2, 3)));
/// Evaluation-form report: "evaluating expression \"%s\"\n%s %s.\n", or without a detail
/// (NULL or empty) "evaluating expression \"%s\"\n%s.\n".
void exprEvalError(int number, const char* detail);
void exprEvalErrorf(int number, const char* format, ...) __attribute__((format(printf, 2, 3)));
/// Errors reported since the counter was last cleared (the counter and the text below
/// belong to the reports; exprTreeStateReset() resets them).
extern int g_exprErrorCount;
inline int exprErrorCount() { return g_exprErrorCount; }
inline void exprClearErrorCount() { g_exprErrorCount = 0; }
/// The number of the last expression error (0 when none since the reset).
int exprLastErrorNumber();
/// The expression text named in reports ("" when none); the text is not copied.
extern const char* g_exprMessageText;
inline void exprSetMessageText(const char* text) { g_exprMessageText = text; }
const char* exprMessageText();

/// A listener that sees every report (number, full text); tests set it, NULL removes it.
using ExprReportListener = void (*)(int number, const char* text, void* data);
void exprSetReportListener(ExprReportListener listener, void* data);

/// Puts the module state back to its start (tests).
void exprTreeStateReset();

// Expression nodes: allocation through the log library's hooks, freeing and deep copies by
// node class, and the last-node record that makes the parser's root.
#include "wavexpr/expr_tree.h"

#include <cstring>

#include "types/type_desc.h"
#include "types/zvx_alloc.h"
#include "zvx/reader/zvx_pack.h"
#include "zvx/reader/zvx_symbol.h"

namespace {

// Points at a node without owning it. exprNewNode and exprSetLastNode set it, and exprNodeFree
// clears it when that very node is freed, so it doesn't dangle.
ExprNode* g_lastNode = nullptr;

// The list most recently appended to and its last cell: the parser grows one list at a
// time, so appends stay O(1) for texts with thousands of items.
ExprList* g_appendHead = nullptr;
ExprList* g_appendTail = nullptr;

// Decides for freeing, copying and allocating alike whether the value union holds an owned byte
// buffer. A result type added here must use value.vec; otherwise other bits of the union would be
// freed as a pointer.
bool ownsValueBytes(int32_t resultType)
{
    return resultType == ER_UVEC || resultType == ER_SVEC || resultType == ER_VL_ENUM ||
           resultType == ER_RECORD;
}

// Classes whose left and right are both child nodes.
bool hasNodePair(int32_t cls)
{
    switch (cls) {
    case EN_BINARY:
    case EN_RANGE:
    case EN_ROOT_PATH:
    case EN_SELECTED:
    case EN_CONCAT_RANGE:
    case EN_CONTEXT:
    case EN_DYN_SELECT: return true;
    default: return false;
    }
}

// Classes whose right is their only child node. A dataset prefix holds its path there as
// well: a tree that fails before the static pass replaces the prefix still owns it.
bool hasRightOnly(int32_t cls)
{
    switch (cls) {
    case EN_DATASET:
    case EN_UNARY:
    case EN_EDGE:
    case EN_DELAY:
    case EN_CAST:
    case EN_REPEAT:
    case EN_CONCAT_ASCENDING:
    case EN_CONCAT_FLATTEN:
    case EN_CONCAT_NOFLATTEN:
    case EN_CONCAT_SORT_WILD:
    case EN_CONCAT_REVERSE:
    case EN_CAST_ENUM: return true;
    default: return false;
    }
}

// The path, the saved value and the record itself are always released. The symbol and the value
// handle go only when freeSymbols is set, and then only if this reference owns them.
void freeSignalRef(ExprSignalRef* ref, int freeSymbols)
{
    if (!ref)
        return;
    if (freeSymbols) {
        if ((ref->flags & ESR_F_SYMBOL_OWNED) && ref->symbol)
            ObjFree(ref->symbol);
        if (!(ref->flags & ESR_F_HANDLE_BORROWED) && ref->valueHandle)
            zvxValueDestroy(ref->valueHandle);
    }
    exprFree(ref->displayPath);
    exprFree(ref->previousValue);
    exprFree(ref);
}

// When memory runs out partway, the failure is noted in the flag and the partly filled record is
// still returned, so the caller can attach it to the new node and free everything at once.
ExprSignalRef* copySignalRef(const ExprSignalRef* from, const type_desc* nodeType, bool* failed)
{
    if (!from)
        return nullptr;
    auto* to = static_cast<ExprSignalRef*>(exprAlloc(sizeof(ExprSignalRef)));
    if (!to) {
        *failed = true;
        return nullptr;
    }
    to->kind = from->kind;
    to->symbol = from->symbol;
    to->offset = from->offset;
    to->count = from->count;
    to->eventTime = from->eventTime;
    to->eventDelta = from->eventDelta;
    // Both references now point at the same symbol, so the copy gives up ownership; otherwise
    // freeing both trees with freeSymbols would free the symbol twice. The value handle is left
    // null, and the copy makes its own when it is evaluated.
    to->flags = from->flags & ~ESR_F_SYMBOL_OWNED;
    if (from->displayPath) {
        to->displayPath = exprStrdup(from->displayPath);
        if (!to->displayPath)
            *failed = true;
    }
    // The saved value has no size of its own; the node's type supplies it. Without a type of
    // positive size the copy starts with no saved value.
    if (from->previousValue && nodeType && nodeType->size > 0) {
        to->previousValue = exprAlloc(static_cast<size_t>(nodeType->size));
        if (to->previousValue)
            std::memcpy(to->previousValue, from->previousValue, static_cast<size_t>(nodeType->size));
        else
            *failed = true;
    }
    return to;
}

// The tail points at the link to fill next, which treats the first cell like all others and keeps
// the order. After a failed allocation the cells built so far are returned, so that the caller can
// free them.
ExprList* copyList(const ExprList* from, bool* failed)
{
    ExprList* head = nullptr;
    ExprList** tail = &head;
    for (; from; from = from->next) {
        auto* cell = static_cast<ExprList*>(exprAlloc(sizeof(ExprList)));
        if (!cell) {
            *failed = true;
            return head;
        }
        *tail = cell;
        tail = &cell->next;
        if (from->item) {
            cell->item = exprNodeCopy(from->item);
            if (!cell->item)
                *failed = true;
        }
    }
    return head;
}

// A null result from exprNodeCopy can mean no source or no memory. Testing the source first lets
// an absent child stay absent without being taken for a failure.
ExprNode* copyChild(const ExprNode* from, bool* failed)
{
    if (!from)
        return nullptr;
    ExprNode* to = exprNodeCopy(from);
    if (!to)
        *failed = true;
    return to;
}

}  // namespace

void* exprAlloc(size_t size) { return size ? zvxAlloc(size) : nullptr; }

void exprFree(void* block) { zvxFree(block); }

char* exprStrdup(const char* text) { return text ? zvxStrdup(text) : nullptr; }

// The height starts at 1, that of a leaf; whoever attaches children has to raise it. The remaining
// fields rely on the zero-filled block from exprAlloc.
ExprNode* exprNewNode(int32_t cls)
{
    auto* node = static_cast<ExprNode*>(exprAlloc(sizeof(ExprNode)));
    if (!node)
        return nullptr;
    node->cls = cls;
    node->height = 1;
    g_lastNode = node;
    return node;
}

ExprNode* exprLastNode() { return g_lastNode; }

void exprSetLastNode(ExprNode* node) { g_lastNode = node; }

ExprList* exprListAppend(ExprList* list, ExprNode* item)
{
    auto* cell = static_cast<ExprList*>(exprAlloc(sizeof(ExprList)));
    // On failure the new item is freed along with the list, so the caller must not touch either
    // afterwards. Symbols are left alone.
    if (!cell) {
        exprListFree(list, 1, 0);
        exprNodeFree(item, 0);
        return nullptr;
    }
    cell->item = item;
    ExprList* head = list ? list : cell;
    if (list) {
        // The remembered tail is used only if it belongs to this list; for another list the walk
        // starts at its head. The loop still runs from the remembered tail, in case cells were
        // linked behind it by other means.
        ExprList* last = (list == g_appendHead && g_appendTail) ? g_appendTail : list;
        while (last->next)
            last = last->next;
        last->next = cell;
    }
    g_appendHead = head;
    g_appendTail = cell;
    return head;
}

void exprListFree(ExprList* list, int freeItems, int freeSymbols)
{
    // Forgetting the cached pair is necessary because a later list could be allocated at the same
    // address, match the stale head and be appended to a freed tail.
    if (list && list == g_appendHead)
        g_appendHead = g_appendTail = nullptr;
    while (list) {
        // The link is read before the cell is released, since the cell can't be touched
        // afterwards.
        ExprList* next = list->next;
        if (freeItems)
            exprNodeFree(list->item, freeSymbols);
        exprFree(list);
        list = next;
    }
}

// Recurses through the children its class owns. Depth follows the tree's height, which
// EXPR_MAX_HEIGHT is meant to bound. A class not named in any branch has only its text, value and
// record released, so a new class with children needs a branch here and one in exprNodeCopy.
void exprNodeFree(ExprNode* node, int freeSymbols)
{
    if (!node)
        return;
    if (g_lastNode == node)
        g_lastNode = nullptr;
    exprFree(node->text);
    const int32_t cls = node->cls;
    if (hasNodePair(cls)) {
        exprNodeFree(node->left.node, freeSymbols);
        exprNodeFree(node->right.node, freeSymbols);
    } else if (hasRightOnly(cls)) {
        // Only the right side is followed. The left word of these classes may hold something other
        // than a node, such as the low half of a delay or a shared type, and must not be freed as
        // one.
        exprNodeFree(node->right.node, freeSymbols);
    } else if (cls == EN_SIGNAL || cls == EN_EVENT) {
        freeSignalRef(node->left.ref, freeSymbols);
    } else if (cls == EN_INDEX || cls == EN_INDEX_BRACKET) {
        exprNodeFree(node->left.node, freeSymbols);
        exprListFree(node->right.list, 1, freeSymbols);
    } else if (cls == EN_CONCAT || cls == EN_REPEAT_LIST) {
        exprListFree(node->right.list, 1, freeSymbols);
    } else if (cls == EN_COND) {
        // The conditional owns all three branches; copying walks them too.
        exprNodeFree(node->cond, freeSymbols);
        exprNodeFree(node->left.node, freeSymbols);
        exprNodeFree(node->right.node, freeSymbols);
    }
    // The result type tells which member of the union is live. Changing resultType on a node that
    // already owns a buffer or text would therefore lose it or free the wrong bits.
    if (ownsValueBytes(node->resultType))
        exprFree(node->value.vec.bytes);
    else if (node->resultType == ER_STRING)
        exprFree(node->value.text);
    exprFree(node);
}

// Evaluation writes into this buffer and refuses a node without one, so composite nodes need it
// beforehand. A node with an ER_UVEC result and a type of size 8 gets 8 zeroed bytes; an ER_INT
// node gets NULL, as its value fits in the slot.
void* exprAllocResultBytes(const ExprNode* node)
{
    if (!node || !ownsValueBytes(node->resultType) || !node->type || node->type->size <= 0)
        return nullptr;
    return exprAlloc(static_cast<size_t>(node->type->size));
}

ExprNode* exprNodeCopy(const ExprNode* from)
{
    if (!from)
        return nullptr;
    // Allocated directly and not through exprNewNode, so that copying a subtree leaves the record
    // of the last built node as it is.
    auto* to = static_cast<ExprNode*>(exprAlloc(sizeof(ExprNode)));
    if (!to)
        return nullptr;
    // Failures are collected here and handled once at the end. The class and result type are set
    // first because exprNodeFree goes by them, and zero-filled fields make a half-built copy valid
    // to free.
    bool failed = false;
    to->cls = from->cls;
    to->op = from->op;
    to->resultType = from->resultType;
    to->type = from->type;
    to->flags = from->flags;
    to->height = from->height;
    if (from->text) {
        to->text = exprStrdup(from->text);
        if (!to->text)
            failed = true;
    }
    if (ownsValueBytes(from->resultType)) {
        to->value.vec.type = from->value.vec.type;
        // The value's own descriptor has priority for the buffer size, and the node's type stands
        // in when there is none. If neither gives a positive size, the copy has no buffer.
        const type_desc* vt = from->value.vec.type ? from->value.vec.type : from->type;
        if (from->value.vec.bytes && vt && vt->size > 0) {
            to->value.vec.bytes = static_cast<uint8_t*>(exprAlloc(static_cast<size_t>(vt->size)));
            if (to->value.vec.bytes)
                std::memcpy(to->value.vec.bytes, from->value.vec.bytes, static_cast<size_t>(vt->size));
            else
                failed = true;
        }
    } else if (from->resultType == ER_STRING) {
        // Patterns carry no type, so the text is copied whole.
        if (from->value.text) {
            to->value.text = exprStrdup(from->value.text);
            if (!to->value.text)
                failed = true;
        }
    } else {
        // The remaining result types hold plain numbers, so copying the union whole shares no
        // owned memory.
        to->value = from->value;
    }
    // After an earlier failure the children are skipped, since the copy is going to be discarded
    // anyway.
    if (!failed) {
        const int32_t cls = from->cls;
        if (hasNodePair(cls)) {
            to->left.node = copyChild(from->left.node, &failed);
            to->right.node = copyChild(from->right.node, &failed);
        } else if (cls == EN_DELAY) {
            to->left.delayLow = from->left.delayLow;
            to->leftHigh = from->leftHigh;
            to->right.node = copyChild(from->right.node, &failed);
        } else if (cls == EN_CAST) {
            to->left.mapped = from->left.mapped;  // a shared type, not owned
            to->right.node = copyChild(from->right.node, &failed);
        } else if (hasRightOnly(cls)) {
            to->right.node = copyChild(from->right.node, &failed);
        } else if (cls == EN_INDEX || cls == EN_INDEX_BRACKET) {
            to->left.node = copyChild(from->left.node, &failed);
            to->right.list = copyList(from->right.list, &failed);
        } else if (cls == EN_CONCAT || cls == EN_REPEAT_LIST) {
            to->right.list = copyList(from->right.list, &failed);
        } else if (cls == EN_COND) {
            to->cond = copyChild(from->cond, &failed);
            to->left.node = copyChild(from->left.node, &failed);
            to->right.node = copyChild(from->right.node, &failed);
        } else if (cls == EN_REGION) {
            // The region is shared by both trees; exprNodeFree doesn't release it.
            to->left.region = from->left.region;
        } else if (cls == EN_SIGNAL || cls == EN_EVENT) {
            to->left.ref = copySignalRef(from->left.ref, from->type, &failed);
        }
    }
    if (failed) {
        // Passing 0 leaves symbols alone, as the copy only shares them with the source tree.
        // Children already copied are freed along with the node.
        exprNodeFree(to, 0);
        return nullptr;
    }
    return to;
}

const char* exprClassName(int32_t cls)
{
    // Indexed by class number, so the order must follow ExprNodeClass: index 5 is "SIGNAL", the
    // value of EN_SIGNAL. A class added to the enumeration needs its name at the same place and a
    // larger EXPR_CLASS_COUNT; without the name the entry would be null.
    static const char* const names[EXPR_CLASS_COUNT] = {
        "NONE",
        "NAME",
        "DATASET",
        "BINARY",
        "UNARY",
        "SIGNAL",
        "EDGE",
        "EVENT",
        "DELAY",
        "INT_LITERAL",
        "CONST",
        "RANGE",
        "ROOT_PATH",
        "SELECTED",
        "REGION",
        "INDEX",
        "INDEX_BRACKET",
        "CAST",
        "PATTERN",
        "CONCAT",
        "REPEAT",
        "REPEAT_LIST",
        "CONCAT_RANGE",
        "CONCAT_ASCENDING",
        "CONCAT_FLATTEN",
        "CONCAT_NOFLATTEN",
        "CONCAT_SORT_WILD",
        "CONCAT_REVERSE",
        "CAST_ENUM",
        "CONTEXT",
        "COND",
        "DYN_SELECT",
    };
    return cls >= 0 && cls < EXPR_CLASS_COUNT ? names[cls] : "?";
}

const char* exprOpName(int32_t op)
{
    // Operator numbers have gaps, for example at 15 and 17 to 19, so a switch is used where the
    // classes use a table. Cast codes such as ECAST_INTEGER share the number space but have no
    // name here and give "?".
    switch (op) {
    case EOP_NOT: return "NOT";
    case EOP_OR_REDUCE: return "OR_REDUCE";
    case EOP_XOR_REDUCE: return "XOR_REDUCE";
    case EOP_AND_REDUCE: return "AND_REDUCE";
    case EOP_LNOT: return "LNOT";
    case EOP_NEG: return "NEG";
    case EOP_PLUS: return "PLUS";
    case EOP_ADD: return "ADD";
    case EOP_SUB: return "SUB";
    case EOP_MUL: return "MUL";
    case EOP_DIV: return "DIV";
    case EOP_MOD: return "MOD";
    case EOP_REM: return "REM";
    case EOP_LAND: return "LAND";
    case EOP_LOR: return "LOR";
    case EOP_AND: return "AND";
    case EOP_NAND: return "NAND";
    case EOP_OR: return "OR";
    case EOP_NOR: return "NOR";
    case EOP_XOR: return "XOR";
    case EOP_XNOR: return "XNOR";
    case EOP_EQ: return "EQ";
    case EOP_CASE_EQ: return "CASE_EQ";
    case EOP_WILD_EQ: return "WILD_EQ";
    case EOP_GT: return "GT";
    case EOP_GE: return "GE";
    case EOP_LT: return "LT";
    case EOP_LE: return "LE";
    case EOP_NE: return "NE";
    case EOP_CASE_NE: return "CASE_NE";
    case EOP_WILD_NE: return "WILD_NE";
    case EOP_SLA: return "SLA";
    case EOP_SLL: return "SLL";
    case EOP_SRA: return "SRA";
    case EOP_SRL: return "SRL";
    case EOP_ROR: return "ROR";
    case EOP_ROL: return "ROL";
    case EOP_CONCAT: return "CONCAT";
    default: return "?";
    }
}

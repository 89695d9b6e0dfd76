// The compile front end: the parse-time context that decides how escaped names end and
// where the context directive points, the name constructors that walk it, and compile
// steps 1 to 6 (trim, copy, scan, parse, take the last node as the root).
#include "wavexpr/expr_parse.h"

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "hdlvalue/numstd/numstd.h"
#include "types/hdl_names.h"
#include "types/type_desc.h"
#include "wavexpr/expr_eval.h"
#include "wavexpr/expr_parse_internal.h"
#include "wavexpr/expr_scan.h"
#include "wavexpr/expr_tree.h"
#include "zvx/reader/zvx_api.h"
#include "zvx/reader/zvx_dataset.h"
#include "zvx/reader/zvx_lookup.h"
#include "zvx/reader/zvx_obj.h"
#include "zvx/reader/zvx_path.h"
#include "zvx/reader/zvx_symbol.h"

namespace {

// Turns an expression text into a parsed tree while tracking where each name element resolves.
// compileTree sets up the file-wide g_ctx, pushes a base pair and runs exprParse; the name
// constructors then move the context as elements arrive. walk() advances it by one element, and
// the end-of-name actions put it back so the next name starts afresh. Root, dataset and context
// prefixes redirect the same state, so each push needs its matching pop. exprActAccept leaves the
// root in g_accepted, where compileTree picks it up and compares it with the newest node.
struct ContextPair {
    ZvxFile* dataset;
    ZvxObj* region;
};

struct ParseContext {
    ZvxFile* dataset = nullptr;   // the dataset names are walked in
    ZvxObj* region = nullptr;     // where the next name element is looked up
    type_desc* walked = nullptr;  // record type whose fields the next element may name
    std::vector<ContextPair> stack;
    // Set by a name's first element or dataset prefix, so that a name pushes one pair however many
    // elements it has; exprActEndName clears it.
    bool nameFlag = false;
    // Set while a root mark's own pair is on the stack, which tells exprActEndName to pop a second
    // time.
    bool rootFlag = false;
};

ParseContext g_ctx;

void pushPair() { g_ctx.stack.push_back({g_ctx.dataset, g_ctx.region}); }

// Drops the top pair and reloads the context from the one below it, not from the dropped one. With
// [base, saved] on the stack, the pop leaves [base] and its region becomes current, which is why
// compileTree pushes a base pair before parsing. Once the stack is empty the region is null, and
// walk() then falls back to the dataset's current context.
void popPair()
{
    if (!g_ctx.stack.empty())
        g_ctx.stack.pop_back();
    if (g_ctx.stack.empty()) {
        g_ctx.region = nullptr;
        g_ctx.walked = nullptr;
        return;
    }
    g_ctx.dataset = g_ctx.stack.back().dataset;
    g_ctx.region = g_ctx.stack.back().region;
    g_ctx.walked = nullptr;
}

// The record type reached from a walked type: access values (not C ones) to what they
// designate, arrays to their elements, class references to their member records.
const type_desc* recordOf(const type_desc* t)
{
    // The step limit ends the loop on type descriptions that lead back to themselves, such as an
    // access type designating itself; such a type yields no record.
    for (int guard = 0; t && guard < 64; ++guard) {
        if (td_kind_is_record_like(t->kind))
            return t;
        switch (t->kind) {
        case TD_ACCESS:
            if (td_is_c_type(t))
                return nullptr;
            t = t->u.elem;
            break;
        case TD_REF: t = t->u.rec_td; break;
        case TD_ARRAY:
        case TD_STRING:
        case TD_QUEUE: t = td_element_type(t); break;
        default: return nullptr;
        }
    }
    return nullptr;
}

int findMember(const type_desc* rec, const char* text)
{
    int i = td_is_vhdl_type(rec) ? td_find_member_nocase(rec, text) : td_find_member(rec, text);
    // An escaped name that misses as written is tried again without its escape, this time ignoring
    // case whatever the record's language. A closing backslash selects the VHDL form; a lone "\"
    // has length 1 and so takes the Verilog branch.
    if (i < 0 && text[0] == '\\' && zvxEscapedNameRetry()) {
        const size_t n = std::strlen(text);
        const char* plain =
            (n > 1 && text[n - 1] == '\\') ? vhdl_extended_name_text(text) : verilog_escaped_name_text(text);
        if (plain && std::strcmp(plain, text) != 0)
            i = td_find_member_nocase(rec, plain);
    }
    return i;
}

// One element of a name looked up in the parse-time context; true when found.
bool walk(const char* text)
{
    ParseContext& c = g_ctx;
    if (!c.region)
        c.region = zvxGetCurrentContext(c.dataset);
    if (!c.nameFlag) {
        pushPair();
        c.nameFlag = true;
    }
    // Inside a record value, fields are tried before the region. For s.a.b, s sets region and
    // walked, a moves walked to the type of a, and b is looked up there, while region stays at s
    // throughout.
    if (c.walked) {
        if (const type_desc* rec = recordOf(c.walked)) {
            const int i = findMember(rec, text);
            if (i >= 0) {
                c.walked = rec->u.members[i].type;
                return true;
            }
        }
        c.walked = nullptr;
    }
    if (!c.region)
        return false;
    // An element that names the region's own design unit is consumed without moving the region, so
    // the next element is still looked up in the same place.
    if (zvxDesignUnitMatches(text, c.region))
        return true;
    ZvxObj* sym = zvxResolvePathComponent(c.region, text, 0);
    if (!sym && c.region == zvxGetCurrentContext(c.dataset))
        sym = zvxResolvePathComponent(c.region, text, 1);
    if (!sym)
        return false;
    c.region = sym;
    // The region moves to any symbol found, but just these two classes hand their type on for
    // field lookup by the next element.
    c.walked = (sym->cls == 0x20 || sym->cls == 0x200) ? ObjGetTypeDesc(sym) : nullptr;
    return true;
}

// Takes ownership of text: the node keeps it, or it is freed here when no node can be made.
ExprNode* nameNode(char* text, int32_t kind)
{
    ExprNode* node = exprNewNode(EN_NAME);
    if (!node) {
        exprParseError(9, "exprAlloc");
        exprFree(text);
        return nullptr;
    }
    node->op = kind;
    node->text = text;
    return node;
}

// Reads on from the scanner's input to where an escaped name of the other form ends.
std::string extendEscaped(const std::string& first)
{
    std::string text = first;
    if (text.empty())
        return text;
    if (text.back() == '\\') {
        for (int ch; (ch = exprScanGetc()) >= 0;) {
            text += static_cast<char>(ch);
            if (ch == ' ')
                break;
        }
    } else if (text.back() == ' ') {
        for (int ch; (ch = exprScanGetc()) >= 0;) {
            text += static_cast<char>(ch);
            if (ch != '\\')
                continue;
            const int next = exprScanGetc();
            if (next == '\\') {
                text += '\\';
                continue;
            }
            // The character after the closing backslash belongs to the next token, so it goes back
            // to the scanner; at end of input there is nothing to return.
            if (next >= 0)
                exprScanUngetc();
            break;
        }
    }
    return text;
}

ExprNode* g_accepted = nullptr;

}  // namespace

// ---- name actions --------------------------------------------------------------------------

ExprNode* exprActName(char* text, int32_t kind)
{
    // The result of walk() is ignored: an unresolved element still gets its node, and the call
    // serves to advance the context for the elements after it.
    if (kind != EXPR_NAME_TCL && text)
        walk(text);
    return nameNode(text, kind);
}

ExprNode* exprActPlainName(char* text) { return nameNode(text, EXPR_NAME_IDENT); }

// Tries the name as scanned, then extended to the other escape form. The extension consumes
// scanner input, so it runs after the first lookup has failed. On success the node holds a copy of
// the longer text, and the original is freed.
ExprNode* exprActEscaped(char* text)
{
    if (!text)
        return nullptr;
    if (walk(text) || text[0] != '\\')
        return nameNode(text, EXPR_NAME_ESCAPED);
    const std::string extended = extendEscaped(text);
    if (walk(extended.c_str())) {
        char* copy = exprStrdup(extended.c_str());
        exprFree(text);
        if (!copy) {
            exprParseError(9, "exprStrdup");
            return nullptr;
        }
        return nameNode(copy, EXPR_NAME_ESCAPED);
    }
    exprEvalError(28, text);
    exprFree(text);
    return nullptr;
}

ExprNode* exprActDataset(char* text)
{
    ParseContext& c = g_ctx;
    if (!c.nameFlag) {
        c.nameFlag = true;
        // The pair is pushed before the dataset changes, and nameFlag stops the following elements
        // from pushing another.
        pushPair();
    }
    ZvxFile* file = text ? zvxFileFindByName(text) : nullptr;
    if (file)
        c.dataset = file;
    c.region = file ? zvxFileGetTopRegion(file) : nullptr;
    c.walked = nullptr;
    ExprNode* node = exprNewNode(EN_DATASET);
    if (!node) {
        exprParseError(9, "exprAlloc");
        exprFree(text);
        return nullptr;
    }
    node->text = text;
    return node;
}

ExprNode* exprActEndName(ExprNode* path)
{
    ParseContext& c = g_ctx;
    c.nameFlag = false;
    popPair();
    // A root mark pushed its own pair beneath the name's, so two pops are needed: [base, base,
    // top] goes back to [base].
    if (c.rootFlag) {
        c.rootFlag = false;
        popPair();
    }
    return path;
}

ExprNode* exprActEndDatasetName(ExprNode* prefix, ExprNode* path)
{
    // The context is restored before the operands are checked, so a failed name cannot leave its
    // region behind for the next one.
    exprActEndName(nullptr);
    if (!prefix || !path) {
        exprNodeFree(prefix, 0);
        exprNodeFree(path, 0);
        return nullptr;
    }
    prefix->right.node = path;
    prefix->height = path->height + 1;
    // The path already hangs from the prefix here, so the prefix alone is passed to the free.
    if (prefix->height > EXPR_MAX_HEIGHT) {
        exprParseError(9, "expression nested too deeply");
        exprNodeFree(prefix, 0);
        return nullptr;
    }
    // The prefix, not its path, is the name's node: it becomes the newest node.
    exprSetLastNode(prefix);
    return prefix;
}

void exprActRootMark()
{
    ParseContext& c = g_ctx;
    // A repeated mark must not push again, because exprActEndName makes a single extra pop for the
    // root.
    if (c.rootFlag)
        return;
    c.rootFlag = true;
    pushPair();
    ZvxFile* file = c.dataset ? c.dataset : zvxGetActiveDataset();
    c.region = file ? zvxFileGetTopRegion(file) : nullptr;
    c.walked = nullptr;
}

// The return value says whether a pair was pushed; exprActContext receives such a flag and pops
// accordingly. On 0 the stack is untouched.
int exprActContextMark(ExprNode* name)
{
    if (!name)
        return 0;
    const int errors = exprErrorCount();
    ZvxObj* region = exprContextRegion(name);
    if (!region) {
        // A name that said why it names no region needs no second report.
        if (exprErrorCount() == errors)
            exprEvalError(9, "bad name");
        return 0;
    }
    pushPair();
    g_ctx.region = region;
    g_ctx.walked = nullptr;
    return 1;
}

void exprActPopContext() { popPair(); }

void exprActAccept(ExprNode* root) { g_accepted = root; }

// ---- compile -------------------------------------------------------------------------------

void exprParseStateReset()
{
    g_ctx = ParseContext{};
    g_accepted = nullptr;
}

namespace {

ZvxObj* g_compileScope = nullptr;

ExprNode* compileTree(ZvxObj* refScope, const char* text, std::string* trimmed)
{
    numstd_set_result_alloc(exprAlloc);
    g_compileScope = nullptr;
    exprBeginCompile();
    exprClearErrorCount();
    exprSetLastNode(nullptr);
    // The untrimmed text is set first, so the reports for a missing scope or text already have
    // something to refer to.
    exprSetMessageText(text ? text : "");
    ZvxObj* scope = refScope ? refScope : zvxGetCurrentContext(nullptr);
    if (!scope) {
        exprParseError(2, "refScope");
        exprSetMessageText(nullptr);
        return nullptr;
    }
    if (!text) {
        exprParseError(2, "expr_string");
        exprSetMessageText(nullptr);
        return nullptr;
    }
    g_compileScope = scope;
    char* copy = exprStrdup(text);
    if (!copy) {
        exprParseError(2, "expression expansion failed.");
        exprSetMessageText(nullptr);
        return nullptr;
    }
    ObjTrimName(copy);
    const char* start = copy;
    while (*start && std::isspace(static_cast<unsigned char>(*start)))
        ++start;
    *trimmed = start;
    // The trimmed string belongs to the caller, so the message text remains usable after this
    // function returns, until the caller clears it.
    exprSetMessageText(trimmed->c_str());
    exprScanStart(start, start + std::strlen(start));

    g_ctx = ParseContext{};
    g_ctx.dataset = zvxGetActiveDataset();
    g_ctx.region = scope;
    // This is the base pair that popPair reloads after each name; it must be pushed once dataset
    // and region are both set.
    pushPair();
    g_accepted = nullptr;
    exprParse();
    g_ctx = ParseContext{};
    // The scanner points into copy, so it is detached before copy is freed.
    exprScanStart(nullptr, nullptr);
    exprFree(copy);

    ExprNode* accepted = g_accepted;
    g_accepted = nullptr;
    if (exprErrorCount() > 0) {
        exprNodeFree(accepted, 0);
        return nullptr;
    }
    ExprNode* root = exprLastNode();
    if (!root || root != accepted) {
        // Every constructor records its node, so the newest node is the parsed one.
        exprNodeFree(accepted, 0);
        exprParseError(9, "expression root");
        return nullptr;
    }
    return root;
}

}  // namespace

ZvxObj* exprCompileScope() { return g_compileScope; }

ExprNode* exprCompileTree(ZvxObj* refScope, const char* text)
{
    std::string trimmed;
    ExprNode* root = compileTree(refScope, text, &trimmed);
    exprSetMessageText(nullptr);
    return root;
}

ZvxExpr* zvxCreateExpr(ZvxObj* refScope, const char* text)
{
    std::string trimmed;
    ExprNode* root = compileTree(refScope, text, &trimmed);
    ZvxExpr* expr = nullptr;
    if (root) {
        expr = exprFinishCompile(root, trimmed.c_str());
    }
    // Cleared after exprFinishCompile, so that the message text is still set while the later
    // compile steps run.
    exprSetMessageText(nullptr);
    return expr;
}

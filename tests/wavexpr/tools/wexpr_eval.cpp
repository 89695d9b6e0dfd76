// wexpr's compile and evaluation commands:
//   compile EXPR   compiles from the current context: "kind K" (kind 1: "kind 1 VALUE"),
//                  then "input PATH DELAY" per input in list order; only the reports
//                  when the compile fails
//   eval EXPR      compiles and evaluates once at time 0 delta 0 without reading the file:
//                  "VALUE" (" undef" appended when the result is undefined)
//   wave EXPR      compiles, registers every input in one pack with its delay, reads the
//                  whole file and prints "T D VALUE" in every input callback; kind 2 prints
//                  the symbol's own value
// VALUE: true/false, a std_logic letter, an enumeration position or integer in decimal, a
// real as "%.17g", a 64-bit value in decimal, vectors as letters of "UX01ZWLH-".
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "types/type_desc.h"
#include "wavexpr/expr_eval.h"
#include "wavexpr/expr_eval_internal.h"
#include "wavexpr/expr_parse.h"
#include "wavexpr/expr_tree.h"
#include "wexpr.h"
#include "zvx/format/zvx_file.h"
#include "zvx/reader/zvx_obj.h"
#include "zvx/reader/zvx_pack.h"
#include "zvx/reader/zvx_symbol.h"

namespace {

// What the reader does when it drops an expression: release the symbols the inputs
// retained, then destroy it.
void drop(ZvxExpr*& expr)
{
    for (ExprInput* in = expr ? expr->inputs : nullptr; in; in = in->next)
        ObjReleaseCheck(in->symbol);
    zvxDestroyExpr(&expr, 1);
}

char letter(int code) { return code >= 0 && code <= 8 ? EXPR_LOGIC_LETTERS[code] : '?'; }

// The value text of a result type read from value bytes in copyResultVal's layout.
std::string valueText(int32_t rt, const type_desc* type, const uint8_t* bytes)
{
    char buf[64];
    switch (rt) {
    case ER_BOOL: return bytes[0] ? "true" : "false";
    case ER_LOGIC:
    case ER_ENUM: {
        int32_t code = bytes[0];
        if (type && type->size == 4)
            std::memcpy(&code, bytes, 4);
        if (rt == ER_LOGIC)
            return std::string(1, letter(code));
        return std::to_string(code);
    }
    case ER_INT: {
        int32_t v;
        std::memcpy(&v, bytes, 4);
        return std::to_string(v);
    }
    case ER_REAL: {
        double r;
        std::memcpy(&r, bytes, 8);
        std::snprintf(buf, sizeof buf, "%.17g", r);
        return buf;
    }
    case ER_INT64:
    case ER_ACCESS: {
        int64_t v;
        std::memcpy(&v, bytes, 8);
        std::snprintf(buf, sizeof buf, "%" PRId64, v);
        return buf;
    }
    case ER_UVEC:
    case ER_SVEC: {
        std::string out;
        const int32_t n = type ? type->size : 0;
        for (int32_t i = 0; i < n; ++i)
            out += letter(bytes[i]);
        return out;
    }
    case ER_STRING: return reinterpret_cast<const char*>(bytes);
    default: break;
    }
    std::string out = "bytes";
    const int32_t n = type ? type->size : 0;
    for (int32_t i = 0; i < n; ++i) {
        std::snprintf(buf, sizeof buf, " %02x", bytes[i]);
        out += buf;
    }
    return out;
}

std::string nodeText(ExprNode* node)
{
    std::vector<uint8_t> bytes(
        static_cast<size_t>(node->type && node->type->size > 8 ? node->type->size : 8) + 1, 0);
    if (node->resultType == ER_STRING)
        return node->value.text ? node->value.text : "";
    if (!copyResultVal(bytes.data(), node))
        return "?";
    return valueText(node->resultType, node->type, bytes.data());
}

void compile(WexprSession& s, const std::string& args)
{
    ZvxExpr* expr = zvxCreateExpr(s.context, args.c_str());
    if (!expr)
        return;
    if (expr->kind == ZVX_EXPR_CONST)
        std::printf("kind 1 %s\n", nodeText(expr->root).c_str());
    else
        std::printf("kind %d\n", expr->kind);
    for (ExprInput* in = expr->inputs; in; in = in->next) {
        const uint64_t delay =
            (static_cast<uint64_t>(static_cast<uint32_t>(in->delayHigh)) << 32) | in->delayLow;
        std::printf("input %s %" PRIu64 "\n", wexprPath(in->symbol).c_str(), delay);
    }
    drop(expr);
}

void evalOnce(WexprSession& s, const std::string& args)
{
    ZvxExpr* expr = zvxCreateExpr(s.context, args.c_str());
    if (!expr)
        return;
    if (expr->kind == ZVX_EXPR_CONST) {
        std::printf("%s\n", nodeText(expr->root).c_str());
    } else if (expr->kind == ZVX_EXPR_SIGNAL || expr->kind == ZVX_EXPR_VIRTUAL) {
        std::printf("symbol %s\n", wexprPath(expr->symbol).c_str());
    } else {
        ZvxValueId* vid = zvxValueTypedCreate(expr->resultType);
        if (vid && zvxEvalExpr(expr, 0, 0, 0, vid) == 0)
            std::printf("%s%s\n",
                        valueText(expr->root->resultType, expr->resultType,
                                  static_cast<const uint8_t*>(zvxValueGetBuffer(vid)))
                            .c_str(),
                        vid->pendingSlots ? " undef" : "");
        zvxValueDestroy(vid);
    }
    drop(expr);
}

struct WaveInput {
    ZvxPackId* pack;
    ExprSignalRef* ref;  // NULL for kind 2
    ZvxValueId* vid;
    struct WaveState* state;
};

struct WaveState {
    ZvxExpr* expr;
    ZvxValueId* result;
    ExprNode* symbolNode;  // kind 2: reads the symbol itself
};

int onInput(void* data, int reason)
{
    if (reason != ZVX_EVENT && reason != ZVX_STARTLOG)
        return ZVX_CONTINUE_SCAN;
    auto* in = static_cast<WaveInput*>(data);
    WaveState* w = in->state;
    int64_t t = 0;
    int d = 0;
    zvxPackGetTime(in->pack, &t);
    zvxPackGetDelta(in->pack, &d);
    std::string text;
    if (w->symbolNode) {
        if (eval_expr(w->symbolNode))
            text = nodeText(w->symbolNode) + ((w->symbolNode->flags & EXPR_F_UNDEFINED) ? " undef" : "");
        else
            text = "error";
    } else {
        in->ref->eventTime = t;
        in->ref->eventDelta = d;
        in->ref->flags |= ESR_F_EVENT_SEEN;
        const auto u = static_cast<uint64_t>(t);
        if (zvxEvalExpr(w->expr, static_cast<uint32_t>(u), static_cast<uint32_t>(u >> 32), d, w->result) == 0)
            text = valueText(w->expr->root->resultType, w->expr->resultType,
                             static_cast<const uint8_t*>(zvxValueGetBuffer(w->result))) +
                   (w->result->pendingSlots ? " undef" : "");
        else
            text = "error";
    }
    std::printf("%" PRId64 " %d %s\n", t, d, text.c_str());
    return ZVX_CONTINUE_SCAN;
}

void wave(WexprSession& s, const std::string& args)
{
    ZvxExpr* expr = zvxCreateExpr(s.context, args.c_str());
    if (!expr)
        return;
    WaveState state{expr, nullptr, nullptr};
    std::vector<WaveInput> inputs;
    ZvxPackId* pack = zvxPackCreate();
    bool ok = pack != nullptr;
    if (ok && expr->kind == ZVX_EXPR_CONST) {
        std::printf("const %s\n", nodeText(expr->root).c_str());
        ok = false;
    }
    size_t count = 0;
    for (ExprInput* in = expr->inputs; in; in = in->next)
        ++count;
    inputs.reserve(count + 1);
    if (ok && (expr->kind == ZVX_EXPR_SIGNAL || expr->kind == ZVX_EXPR_VIRTUAL)) {
        state.symbolNode = exprSignalNode(expr->symbol);
        ZvxValueId* vid = zvxValueCreate(expr->symbol);
        ok = state.symbolNode && vid;
        if (ok) {
            state.symbolNode->left.ref->valueHandle = vid;
            state.symbolNode->left.ref->flags |= ESR_F_HANDLE_BORROWED;
            inputs.push_back({pack, nullptr, vid, &state});
            ZvxCallback* cb = nullptr;
            ok = zvxAppendDelayedSignalEventCB(pack, expr->symbol, vid, ZVX_REQUEST_DELTA, onInput,
                                               &inputs.back(), &cb, 0) == 0;
        } else {
            zvxValueDestroy(vid);
        }
    } else if (ok) {
        state.result = zvxValueTypedCreate(expr->resultType);
        ok = state.result != nullptr;
        for (ExprInput* in = expr->inputs; in && ok; in = in->next) {
            ExprSignalRef* ref = in->node->left.ref;
            ZvxValueId* vid = zvxValueCreate(in->symbol);
            if (!vid) {
                ok = false;
                break;
            }
            ref->valueHandle = vid;
            ref->flags |= ESR_F_HANDLE_BORROWED;
            inputs.push_back({pack, ref, vid, &state});
            const int64_t delay = static_cast<int64_t>(
                (static_cast<uint64_t>(static_cast<uint32_t>(in->delayHigh)) << 32) | in->delayLow);
            ZvxCallback* cb = nullptr;
            // A delayed input's changes come later; the registration's offset moves them earlier.
            ok = zvxAppendDelayedSignalEventCB(pack, in->symbol, vid, ZVX_REQUEST_DELTA, onInput,
                                               &inputs.back(), &cb, -delay) == 0;
        }
    }
    if (ok)
        zvxReadOverRange64(pack, 0, 0, -1, 0x7fffffff, nullptr, nullptr, nullptr);
    for (WaveInput& in : inputs)
        zvxValueDestroy(in.vid);
    zvxValueDestroy(state.result);
    exprNodeFree(state.symbolNode, 0);
    zvxPackDestroy(pack);
    drop(expr);
}

}  // namespace

const WexprCommand kWexprEvalCommands[] = {
    {"compile", compile},
    {"eval", evalOnce},
    {"wave", wave},
    {nullptr, nullptr},
};

// Virtual views of transaction streams and the extra slots of transaction-attribute values.
#include "txn/tr_views.h"

#include <cstring>

#include "txn/tr_streams.h"
#include "txn/tr_values.h"
#include "types/type_desc.h"
#include "zvx/reader/zvx_obj.h"
#include "zvx/reader/zvx_pack.h"
#include "zvx/reader/zvx_symbol.h"
#include "zvx/reader/zvx_text_cb.h"
#include "zvx/reader/zvx_value_desc.h"
#include "zvx/reader/zvx_virtual.h"

namespace {

constexpr int kStreamSignal = 1605;
constexpr int kVirtualFunction = 2002;
// Views of views are followed this deep at most.
constexpr int kMaxViewDepth = 64;

// The single input of a virtual view: the symbol it reads and the expression's handle slot.
bool viewInput(ZvxObj* sym, ZvxExprInputView* in)
{
    if (!sym || sym->cls != ZVX_CLASS_VIRTUAL_EXPR || sym->kind != kVirtualFunction || !trHasFiber(sym))
        return false;
    void* expr = static_cast<ZvxVExprObj*>(sym)->expr;
    ZvxVirtualExprSeams* seams = zvxVirtualExprSeams();
    if (!expr || !seams->view || !seams->input)
        return false;
    ZvxExprView view{};
    if (!seams->view(expr, &view) || view.inputCount != 1)
        return false;
    *in = ZvxExprInputView{};
    return seams->input(expr, 0, in) && in->symbol && in->valueHandle;
}

// The source's handle, made on first use and kept by the expression (which frees it).
ZvxValueId* inputHandle(const ZvxExprInputView& in)
{
    if (!*in.valueHandle)
        *in.valueHandle = zvxuCreateValueId(nullptr, in.symbol);
    return *in.valueHandle;
}

// The handle's buffer when it holds a whole value cell for sym; NULL otherwise (a value
// without the cell's bytes must not be read past its end).
const unsigned char* cellOf(ZvxValueId* h, ZvxObj* sym, int32_t* valueSize)
{
    const type_desc* td = ObjGetTypeDesc(sym);
    if (!h || !h->buffer || !td)
        return nullptr;
    const int32_t s = zvxTdValueSize(td);
    if (s < 0 || zvxuValueBufferSize(sym, td) < trValueCellSize(td))
        return nullptr;
    *valueSize = s;
    return static_cast<const unsigned char*>(h->buffer);
}

// The nearest symbol at or above sym, through value-like parents, whose value type has
// the kind.
ZvxObj* ancestorOfKind(ZvxObj* sym, int kind)
{
    for (ZvxObj* s = sym; s && (s->cls & ZVX_CLASSES_PORT); s = s->parent) {
        ZvxValueDesc* vd = ObjGetValueDesc(s);
        if (vd && vd->td && vd->td->kind == kind)
            return s;
    }
    return nullptr;
}

// A slot on the first archive number of owner's value.
bool slotOn(ZvxObj* owner, int32_t offset, int32_t room, ZvxTrSlot* out)
{
    ZvxValueDesc* vd = owner ? ObjGetValueDesc(owner) : nullptr;
    if (!vd || !vd->an || vd->slots < 1 || static_cast<int32_t>(vd->an[0]) <= 0)
        return false;
    ZvxChannel* ch = vd->kind == ZVX_VD_PER_SLOT ? (vd->u.zvx_channels ? vd->u.zvx_channels[0] : nullptr)
                                                 : vd->u.zvx_channel;
    if (!ch)
        return false;
    *out = ZvxTrSlot{ch, static_cast<int32_t>(vd->an[0]), offset, room};
    return true;
}

}  // namespace

extern "C" {

int trHasFiber(ZvxObj* sym) { return trFiberOf(sym) ? 1 : 0; }

ZvxObj* trVirtualFunctionSource(ZvxObj* sym)
{
    ZvxExprInputView in{};
    return viewInput(sym, &in) ? in.symbol : sym;
}

ZvxValueId* trVirtualFunctionValueId(ZvxValueId* handle)
{
    for (int depth = 0; handle && depth < kMaxViewDepth; ++depth) {
        ZvxExprInputView in{};
        if (!viewInput(handle->symbol, &in))
            return handle;
        handle = inputHandle(in);
        if (in.symbol->kind == kStreamSignal)
            return handle;
    }
    return handle;
}

int trVirtualStreamBytes(ZvxObj* sym, int* first, int* second)
{
    for (int depth = 0; depth < kMaxViewDepth; ++depth) {
        ZvxExprInputView in{};
        if (!viewInput(sym, &in))
            return 1;
        if (in.symbol->kind != kStreamSignal) {
            sym = in.symbol;
            continue;
        }
        int32_t s = 0;
        const unsigned char* cell = cellOf(inputHandle(in), in.symbol, &s);
        if (!cell)
            return 1;
        if (first)
            *first = static_cast<signed char>(cell[s + 1]);
        if (second)
            *second = static_cast<signed char>(cell[s]);
        return 0;
    }
    return 1;
}

int trVirtualStreamTime(ZvxObj* sym, int64_t* time)
{
    ZvxExprInputView in{};
    if (!time || !viewInput(sym, &in))
        return 1;
    int32_t s = 0;
    const unsigned char* cell = cellOf(inputHandle(in), in.symbol, &s);
    if (!cell)
        return 1;
    const type_desc* td = ObjGetTypeDesc(in.symbol);
    const auto* trailer =
        static_cast<const unsigned char*>(trValueCellTrailer(td, const_cast<unsigned char*>(cell)));
    std::memcpy(time, trailer, sizeof *time);
    return 0;
}

int trAttrCellSlots(ZvxObj* sym, ZvxTrSlot* out, int max)
{
    const type_desc* td = sym ? ObjGetTypeDesc(sym) : nullptr;
    if (!td || !out || max < 1)
        return 0;
    const int32_t s = zvxTdValueSize(td);
    if (s < 0)
        return 0;
    const int32_t a = trValueCellSize(td) - 20;  // the trailer's offset
    ZvxObj* fiber = trFiberOf(sym);
    struct Want {
        ZvxObj* owner;
        int32_t offset;
        int32_t room;
    };
    // Missing attributes are passed over: a file need not carry the stream state ones.
    ZvxObj* label = trAttrValue(trFindAttr(fiber, "_label_state", 0));
    const Want wants[] = {
        {ancestorOfKind(sym, TD_TR_ATTR), s, 1},
        {fiber, s + 1, 1},
        {trAttrValue(trFindAttr(fiber, "serialNumber", 1)), a, 8},
        {label ? label : trAttrValue(trFindAttr(fiber, "_main_state", 0)), a + 8, 4},
        {label ? nullptr : trAttrValue(trFindAttr(fiber, "_sub_state", 0)), a + 12, 4},
    };
    int n = 0;
    for (const Want& w : wants)
        if (n < max && slotOn(w.owner, w.offset, w.room, &out[n]))
            ++n;
    return n;
}

void trViewsRegister()
{
    *zvxTrAttrSlotsSeam() = trAttrCellSlots;
    zvxValueTextSeams()->trVirtualStreamBytes = trVirtualStreamBytes;
}

}  // extern "C"

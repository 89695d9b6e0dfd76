// Anchor points of outboxes.
#include "fsm/fsm_outbox.h"

#include <cstring>

#include "fsm/fsm_core.h"
#include "fsm/fsm_module.h"
#include "fsm/fsm_pageview.h"
#include "fsm/fsm_symbol.h"

// Finds the model points that an outbox hangs from and manages the life of the outbox record.
// OutboxNew fills a fresh record through OutboxReset, which frees the previous text, so the
// allocator must deliver that field as null. OutboxRemove undoes the links from page views, list
// and owner before it hands the record to OutboxFree, which touches none of them.
ModelPoint OutboxAnchorOfState(const Comp* comp)
{
    const BBox b = comp->symbol != nullptr ? comp->symbol->bbox : BBox{0, 0, 0, 0};
    return {comp->x + b.right + b.top, comp->y + b.top};
}

// The 0x10 search runs forwards and the 0x20 search backwards. A two-point wire from (10, 20) to
// (30, 40) without flags gives (20, 30).
ModelPoint OutboxAnchorOfConnection(const Net* net)
{
    const WireArray* w = net->wires;
    if (w == nullptr || w->count <= 0)
        return {0, 0};
    for (int i = 0; i < w->count; ++i)
        if ((w->points[i].flags & 0x10) != 0)
            return {w->points[i].x, w->points[i].y};
    for (int i = w->count - 1; i >= 0; --i)
        if ((w->points[i].flags & 0x20) != 0)
            return {w->points[i].x, w->points[i].y};
    if (w->count == 2)
        return {(w->points[0].x + w->points[1].x) / 2, (w->points[0].y + w->points[1].y) / 2};
    return {0, 0};
}

ModelPoint OutboxOwnerOrigin(const OutBox* box)
{
    if (box->owner == nullptr)
        return {0, 0};
    // The owner is untyped, so the kind alone picks the cast: anything but 5 is read as a
    // connection.
    if (box->ownerKind == 5)
        return OutboxAnchorOfState(static_cast<const Comp*>(box->owner));
    const Net* net = static_cast<const Net*>(box->owner);
    if (net->wires == nullptr || net->wires->count <= 0)
        return {0, 0};
    return {net->wires->points[0].x, net->wires->points[0].y};
}

OutBox* OutboxNew(const char* text, void* owner, int kind)
{
    auto* box = static_cast<OutBox*>(FsmObjAlloc(sizeof(OutBox)));
    box->owner = owner;
    box->ownerKind = static_cast<int16_t>(kind);
    OutboxReset(box, text);
    return box;
}

void OutboxReset(OutBox* box, const char* text)
{
    // The box owns its text: a script that keeps renewing an outbox must not keep
    // every old text alive.
    if (text == nullptr)
        text = "";
    const std::size_t n = std::strlen(text);
    char* copy = static_cast<char*>(FsmMemAlloc(n + 1));
    std::memcpy(copy, text, n + 1);
    // Freed after the copy is made, so the caller may pass the box's own text.
    FsmMemFree(box->text);
    box->text = copy;
    // A zero box counts as unmeasured and makes DrawPageOutboxes measure the new text.
    box->box = BBox{0, 0, 0, 0};
    box->fontSize = 10;
    box->bgColor = 0;
    box->textColor = 1;
    box->sepColor = 1;
    box->textTop = 0;
    box->textBottom = 0;
    box->flags = outbox_Visible;
}

void OutboxRemove(Module* module, OutBox* box)
{
    if (box == nullptr)
        return;
    // A drag in progress must not keep the freed box.
    for (int n = 1; n <= ModulePageCount(module); ++n)
        if (PageView* v = ModulePage(module, n); v != nullptr && v->dragOutbox == box)
            v->dragOutbox = nullptr;
    const int i = ListIndexOf(module->outboxes, box);
    if (i >= 0) {
        void** p = ListPtrs(module->outboxes);
        const int last = ListCount(module->outboxes) - 1;
        // When the box is itself the last entry, this assigns it to itself.
        p[i] = p[last];
        module->outboxes->count = last;
    }
    if (box->ownerKind == 5 && box->owner != nullptr) {
        auto* c = static_cast<Comp*>(box->owner);
        // The owner may already point to another outbox, which must stay attached.
        if (c->outbox == box)
            c->outbox = nullptr;
    } else if (box->ownerKind == 6 && box->owner != nullptr) {
        auto* n = static_cast<Net*>(box->owner);
        if (n->outbox == box)
            n->outbox = nullptr;
    }
    OutboxFree(box);
}

void OutboxFree(OutBox* box)
{
    if (box == nullptr)
        return;
    FsmMemFree(box->text);
    FsmMemFree(box);
}

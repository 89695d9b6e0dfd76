// Anchor points of outboxes.
#include "fsm/fsm_outbox.h"

#include "fsm/fsm_symbol.h"

ModelPoint OutboxAnchorOfState(const Comp* comp) {
    const BBox b = comp->symbol != nullptr ? comp->symbol->bbox : BBox{0, 0, 0, 0};
    return {comp->x + b.right + b.top, comp->y + b.top};
}

ModelPoint OutboxAnchorOfConnection(const Net* net) {
    const WireArray* w = net->wires;
    if (w == nullptr || w->count <= 0) return {0, 0};
    for (int i = 0; i < w->count; ++i)
        if ((w->points[i].flags & 0x10) != 0) return {w->points[i].x, w->points[i].y};
    for (int i = w->count - 1; i >= 0; --i)
        if ((w->points[i].flags & 0x20) != 0) return {w->points[i].x, w->points[i].y};
    if (w->count == 2) return {(w->points[0].x + w->points[1].x) / 2, (w->points[0].y + w->points[1].y) / 2};
    return {0, 0};
}

ModelPoint OutboxOwnerOrigin(const OutBox* box) {
    if (box->owner == nullptr) return {0, 0};
    if (box->ownerKind == 5) return OutboxAnchorOfState(static_cast<const Comp*>(box->owner));
    const Net* net = static_cast<const Net*>(box->owner);
    if (net->wires == nullptr || net->wires->count <= 0) return {0, 0};
    return {net->wires->points[0].x, net->wires->points[0].y};
}

// The page highlight table.
#include "fsm/fsm_marktable.h"

#include <memory>
#include <unordered_map>
#include <vector>

#include "fsm/fsm_core.h"
#include "fsm/fsm_gaplist.h"
#include "fsm/fsm_host.h"
#include "fsm/fsm_id.h"
#include "fsm/fsm_module.h"
#include "fsm/fsm_view.h"

namespace {

// Keeps, for one page view, a map from marked states and connections to linked chains of highlight
// nodes. MarkUpdate files the given list into a fresh table, moves over the old nodes of the other
// kind, links the chains and only then replaces the table on the view. The table hangs on
// view->markTable as an untyped pointer that MarkTableFree casts back and deletes. The MarkNodesOf
// functions hand out pointers into it, so their results are valid only until the next update or
// free.
struct MarkNode {
    HighlightNode hn{};
    ID id{};
    MarkKind kind = MarkKind::Selection;
    std::vector<WirePoint> piece;
};

using Chain = std::vector<std::unique_ptr<MarkNode>>;

// Keys are identities: a state's comp, a connection's name text.
struct MarkTable {
    std::unordered_map<const void*, Chain> comps;
    std::unordered_map<const void*, Chain> nets;
};

MarkTable* table_of(const PageView* view) { return static_cast<MarkTable*>(view->markTable); }

// Runs once a chain is complete, because a node pushed later would not be reachable through next.
// The nodes live on the heap behind unique_ptr, so the linked addresses hold even when the vector
// or the map reallocates.
void link(Chain& chain)
{
    for (size_t i = 0; i < chain.size(); ++i) {
        HighlightNode& h = chain[i]->hn;
        h.next = i + 1 < chain.size() ? &chain[i + 1]->hn : nullptr;
        h.piece = chain[i]->piece.empty() ? nullptr : chain[i]->piece.data();
        h.pieceCount = static_cast<int32_t>(chain[i]->piece.size());
    }
}

bool is_connector(const Comp* c) { return (c->flags & (comp_OutConn | comp_InConn)) != 0; }

// The old node for a segment entry of a net: equal id, carrying a piece.
MarkNode* old_piece(MarkTable* old, const void* key, const ID& id)
{
    if (old == nullptr)
        return nullptr;
    auto it = old->nets.find(key);
    if (it == old->nets.end())
        return nullptr;
    for (auto& n : it->second)
        if (!n->piece.empty() && IdEqual(&n->id, &id))
            return n.get();
    return nullptr;
}

std::unique_ptr<MarkNode> make_node(const IdNode* e, MarkKind kind)
{
    auto n = std::make_unique<MarkNode>();
    n->id = e->id;
    n->kind = kind;
    n->hn.kind = static_cast<uint8_t>(e->id.type);
    n->hn.color = e->color;
    n->hn.width = e->width;
    // -1 stands for no pin index. A pin, or an attribute of a pin, then stores its own index here;
    // an attribute of a state keeps -1.
    n->hn.index = -1;
    if (e->id.type == id_Pin)
        n->hn.index = e->id.index;
    if (e->id.type == id_Attr) {
        n->hn.attrName = e->id.attrName;
        n->hn.index = e->id.innerType == id_Pin ? e->id.index : -1;
    }
    return n;
}

// Files one list entry; entries naming nothing on the page are skipped.
void file_entry(PageView* view, MarkTable* table, MarkTable* old, const IdNode* e, MarkKind kind)
{
    const ID& id = e->id;
    switch (id.type) {
    case id_State:
    case id_Pin:
    case id_Attr: {
        if (id.type == id_Attr && id.innerType != id_State && id.innerType != id_Pin)
            return;
        // The chain is keyed by the comp the lookup returns, not by id.obj, so MarkNodesOfComp
        // must be asked with that same pointer.
        Comp* c = PageViewFindComp(view, static_cast<const Comp*>(id.obj), nullptr);
        if (c != nullptr)
            table->comps[c].push_back(make_node(e, kind));
        return;
    }
    case id_Connection: {
        const Net* n = PageViewFindNet(view, static_cast<const Net*>(id.obj), nullptr);
        if (n != nullptr)
            table->nets[n->name].push_back(make_node(e, kind));
        return;
    }
    case id_Segm:
    case id_Segm1io:
    case id_Segm0io: {
        const auto* a = static_cast<const Comp*>(id.obj);
        const auto* b = static_cast<const Comp*>(id.obj2);
        if (a == nullptr || b == nullptr)
            return;
        // These segment kinds need at least one end that is on this page and is not a connector.
        // id_Segm0io skips the test and depends only on its net being found below.
        if (id.type != id_Segm0io) {
            const bool first = !is_connector(a) && PageViewFindComp(view, a, nullptr) != nullptr;
            const bool second = !first && !is_connector(b) && PageViewFindComp(view, b, nullptr) != nullptr;
            if (!first && !second)
                return;
        }
        const CompPin* pin = CompPinAt(a, id.index);
        const Net* n = pin != nullptr ? PageViewFindNet(view, pin->net, nullptr) : nullptr;
        if (n == nullptr)
            return;
        auto node = make_node(e, kind);
        // An old node of the same kind is dropped with the old table, so its piece can be moved
        // out. A node of the other kind lives on through keep_other and still needs its piece, so
        // that one is copied.
        if (MarkNode* o = old_piece(old, n->name, id)) {
            if (o->kind == kind)
                node->piece = std::move(o->piece);
            else
                node->piece = o->piece;
        }
        table->nets[n->name].push_back(std::move(node));
        return;
    }
    default: return;
    }
}

// Moves the nodes to the end of the new chains, behind the freshly made ones, and leaves null
// pointers in the old chains. The old table is therefore fit only for freeing afterwards.
void keep_other(std::unordered_map<const void*, Chain>& from, std::unordered_map<const void*, Chain>& to,
                MarkKind kind)
{
    for (auto& [key, chain] : from)
        for (auto& n : chain)
            if (n != nullptr && n->kind != kind)
                to[key].push_back(std::move(n));
}

}  // namespace

void MarkUpdate(PageView* view, const GapList* list, MarkKind kind, FsmHandle* handle)
{
    if (view == nullptr)
        return;
    // The fresh table is built beside the old one because file_entry still reads pieces from it. A
    // null list files nothing, which removes the marks of this kind.
    auto fresh = std::make_unique<MarkTable>();
    MarkTable* old = table_of(view);
    for (int i = 0; list != nullptr && i < list->count; ++i)
        file_entry(view, fresh.get(), old, static_cast<const IdNode*>(GapListGet(list, i)), kind);
    if (old != nullptr) {
        keep_other(old->comps, fresh->comps, kind);
        keep_other(old->nets, fresh->nets, kind);
    }
    for (auto& [key, chain] : fresh->comps)
        link(chain);
    for (auto& [key, chain] : fresh->nets)
        link(chain);
    MarkTableFree(view);
    view->markTable = fresh.release();
    if (handle != nullptr && handle->host->redrawAll != nullptr)
        handle->host->redrawAll(handle->widget);
}

void MarkUpdateModule(PageView* view, Module* module, bool redraw)
{
    if (view == nullptr || module == nullptr)
        return;
    // The first call gets no handle, so the window is redrawn at most once. After both calls a
    // state in both lists has its highlight nodes ahead of its selection nodes.
    MarkUpdate(view, &module->selection, MarkKind::Selection, nullptr);
    MarkUpdate(view, &module->highlights, MarkKind::Highlight, redraw ? module->core->handle : nullptr);
}

const HighlightNode* MarkNodesOfComp(PageView* view, const Comp* comp)
{
    MarkTable* t = table_of(view);
    if (t == nullptr)
        return nullptr;
    auto it = t->comps.find(comp);
    return it == t->comps.end() || it->second.empty() ? nullptr : &it->second.front()->hn;
}

const HighlightNode* MarkNodesOfNet(PageView* view, const Net* net)
{
    MarkTable* t = table_of(view);
    if (t == nullptr || net == nullptr)
        return nullptr;
    // The key is the address of the name text, so an equal name stored elsewhere finds nothing.
    auto it = t->nets.find(net->name);
    return it == t->nets.end() || it->second.empty() ? nullptr : &it->second.front()->hn;
}

void MarkTableFree(PageView* view)
{
    if (view == nullptr)
        return;
    std::unique_ptr<MarkTable> t(table_of(view));
    view->markTable = nullptr;
}

int MarkTableCount(const PageView* view, MarkKind kind)
{
    const MarkTable* t = table_of(view);
    if (t == nullptr)
        return 0;
    int n = 0;
    for (const auto* map : {&t->comps, &t->nets})
        for (const auto& [key, chain] : *map)
            for (const auto& node : chain)
                n += node->kind == kind ? 1 : 0;
    return n;
}

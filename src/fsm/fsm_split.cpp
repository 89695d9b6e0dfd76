// Copying the database onto layout pages: TakeOnePage and SplitPages.
#include "fsm/fsm_split.h"

#include <cstring>

#include "fsm/fsm_core.h"
#include "fsm/fsm_dbg.h"
#include "fsm/fsm_gen.h"
#include "fsm/fsm_log.h"
#include "fsm/fsm_module.h"
#include "fsm/fsm_netlist.h"
#include "fsm/fsm_props.h"
#include "fsm/fsm_symbol.h"
#include "fsm/fsm_trap.h"

namespace {

Page* page_new(GenContext* ctx, int number) {
    auto* p = static_cast<Page*>(FsmObjAlloc(sizeof(Page)));
    p->pageNumber = static_cast<int16_t>(number);
    p->format = ctx->format;
    if (ctx->module != nullptr && ModuleSettings(ctx->module)->fitpage != 0) p->flags |= page_Fit;
    BboxSetEmpty(&p->frame);
    return p;
}

void page_free(Page* p) {
    ListFree(&p->compList);
    ListFree(&p->netList);
    FsmMemFree(p);
}

uint32_t split_word(const GenContext* ctx) { return GenDebugWord(ctx, dbg_group_split); }

}  // namespace

int copyFromModule(GenContext* ctx, List* compList, List* netList, Module* module, bool single) {
    FsmLog_pbar_push("Cpy", single ? 1.0 : 0.05, 1);
    const int comps = ListCount(module->stateOrder);
    const int nets = static_cast<int>(module->connectionCount);
    ListAlloc(compList, comps > 0 ? comps : 1, sizeof(void*));
    ListAlloc(netList, nets > 0 ? nets : 1, sizeof(void*));
    const double step = 1000.0 / (comps + nets > 0 ? comps + nets : 1);
    double done = 0;
    for (int i = 0; i < comps; ++i) {
        Comp* c = ListComp(module->stateOrder, i);
        CompUpdate(ctx, c);
        if ((c->flags & comp_Feed) != 0)
            FsmLog_fatal("copyFromModule: comp %s flags %x, CompFFeed unexpected", c->name, c->flags);
        c->flags &= ~(comp_Power | comp_Ground);
        c->pageNumber = single ? 1 : 0;
        ListAppend(compList, c);
        if ((i + 1) % 1000 == 0) {
            done += step;
            FsmLog_pbar_update("Cmp", done > 1 ? 1 : done, 1);
        }
    }
    StrHashIter it;
    int k = 0;
    for (StrHashEntry* e = StrHashIterFirst(&it, &module->connections); e != nullptr; e = StrHashIterNext(&it)) {
        auto* n = static_cast<Net*>(e->value);
        n->pageNumber = single ? 1 : 0;
        if ((n->flags & net_Hidden) == 0) ListAppend(netList, n);
        if (++k % 1000 == 0) {
            done += step;
            FsmLog_pbar_update("Net", done > 1 ? 1 : done, 1);
        }
    }
    ctx->feedSymbol = FeedSymbol(&module->symbols, nullptr);
    if (ctx->feedSymbol == nullptr) FsmLog_fatal("Internal Error: Symlib makeConn fails to create special symbols.");
    ctx->levelCount = 0;
    return FsmLog_pbar_pop_update();
}

void AnalyzeNetlist(List compList, List netList, uint32_t flags, int pinLimit, int mode) {
    for (int i = 0; i < ListCount(netList); ++i) {
        Net* n = ListNet(netList, i);
        n->flags &= 0xc0140c03;
        int outs = 0, ins = 0;
        for (int j = 0; j < ListCount(n->pinRefs); ++j) {
            const PinRef* r = PinRefAt(n->pinRefs, j);
            const CompPin* p = CompPinAt(r->comp, r->pin);
            if (p != nullptr && (p->flags & pin_Source) != 0) ++outs;
            else ++ins;
        }
        if ((flags & dbg_tranalyze) != 0 && ins == 0) FsmLog_warning(45, "Net %s has no inputs", n->name);
        n->channelCount = static_cast<int16_t>(outs);
        if (pinLimit != 0 && ListCount(n->pinRefs) > pinLimit) n->flags |= net_Large;
    }
    for (int i = 0; i < ListCount(compList); ++i) {
        Comp* c = ListComp(compList, i);
        c->flags &= mode == 2 ? 0x1d0e8810 : 0x1d0e0810;
        int outs = 0, ins = 0;
        for (int j = 0; j < ListCount(c->pins); ++j) {
            CompPin* p = CompPinAt(c, j);
            p->flags &= 0x4400403f;
            if (p->net == nullptr) continue;
            if ((p->flags & pin_Source) != 0) ++outs;
            else ++ins;
        }
        if ((flags & dbg_tranalyze) != 0 && outs == 0 && ins == 0)
            FsmLog_warning(47, "Component %s has no connections", c->name);
        c->inCnt = ins;
    }
}

Page* TakeOnePage(GenContext* ctx, Module* module) {
    // A database without states makes no page, as SplitPages answers none for it.
    if (ListCount(module->stateOrder) == 0) return nullptr;
    FsmLog_pbar_push("NoSplt", 1.0, 1);
    Page* page = page_new(ctx, 1);
    if (copyFromModule(ctx, &page->compList, &page->netList, module, true) != 0) {
        page_free(page);
        FsmLog_pbar_pop_update();
        return nullptr;
    }
    const PropertyBlock* s = ModuleSettings(module);
    AnalyzeNetlist(page->compList, page->netList, split_word(ctx), s->largeNetPins, s->layoutMode);
    if ((split_word(ctx) & dbg_trsplit) != 0)
        FsmLog_trace("* Take One Page for Module %s: %d Comps, %d Nets\n", module->name, ListCount(page->compList),
                     ListCount(page->netList));
    FsmLog_flush();
    FsmLog_pbar_pop_update();
    return page;
}

List CreatePageList(GenContext* ctx, List comps, int count) {
    List pages = nullptr;
    for (int i = 1; i <= count; ++i) {
        Page* p = page_new(ctx, i);
        ListAlloc(&p->compList, ListCount(comps) / count + 1, sizeof(void*));
        ListAppend(&pages, p);
    }
    if (GenDebug(ctx, dbg_group_netlist, dbg_validate))
        for (int i = 0; i < ListCount(comps); ++i) {
            const Comp* c = ListComp(comps, i);
            if (c->pageNumber < 1 || c->pageNumber > count)
                FsmLog_fatal("internal error at SplitPages %d: Comp %s unexpected pageNumber %d", 1, c->name,
                             c->pageNumber);
        }
    return pages;
}

void SplitPageNets(GenContext* /*ctx*/, List pages, List nets) {
    for (int i = 0; i < ListCount(nets); ++i) {
        Net* n = ListNet(nets, i);
        n->pageNumber = 1;
        if (ListCount(pages) < 1)
            FsmLog_fatal("internal error at SplitPages %d: Net %s unexpected pageNumber %d", 4, n->name, n->pageNumber);
        ListAppend(&static_cast<Page*>(ListPtrs(pages)[0])->netList, n);
    }
}

void SplitPageComps(List* pages, List comps, bool validate) {
    const int count = ListCount(*pages);
    for (int i = 0; i < ListCount(comps); ++i) {
        Comp* c = ListComp(comps, i);
        if (c->pageNumber < 1 || c->pageNumber > count)
            FsmLog_fatal("internal error at SplitPages %d: Comp %s unexpected pageNumber %d", 2, c->name, c->pageNumber);
        ListAppend(&static_cast<Page*>(ListPtrs(*pages)[c->pageNumber - 1])->compList, c);
    }
    if (ListCount(*pages) <= 1) return;
    for (int j = 0; j < ListCount(*pages);) {
        auto* p = static_cast<Page*>(ListPtrs(*pages)[j]);
        if (ListCount(p->compList) > 0) {
            ++j;
            continue;
        }
        if (ListCount(p->netList) > 0) {
            FsmLog_warning(52, "Page %d is empty (0 comps, %d nets)", j + 1, ListCount(p->netList));
            ++j;
            continue;
        }
        for (int k = j + 1; k < ListCount(*pages); ++k) {
            auto* q = static_cast<Page*>(ListPtrs(*pages)[k]);
            if (validate && q->pageNumber != k + 1)
                FsmLog_fatal("internal error at SplitPages %d: Page has unexpected pageNumber %d", 3, q->pageNumber);
            q->pageNumber = static_cast<int16_t>(k);
            for (int m = 0; m < ListCount(q->compList); ++m) {
                Comp* c = ListComp(q->compList, m);
                if (validate && c->pageNumber != k + 1)
                    FsmLog_fatal("internal error at SplitPages %d: Comp %s unexpected pageNumber %d", 3, c->name,
                                 c->pageNumber);
                c->pageNumber = static_cast<int16_t>(k);
            }
            for (int m = 0; m < ListCount(q->netList); ++m) {
                Net* n = ListNet(q->netList, m);
                if (validate && n->pageNumber != k + 1)
                    FsmLog_fatal("internal error at SplitPages %d: Net %s unexpected pageNumber %d", 3, n->name,
                                 n->pageNumber);
                n->pageNumber = static_cast<int16_t>(k);
            }
        }
        page_free(p);
        ListDelete(*pages, j, sizeof(void*));
    }
}

List SplitPages(GenContext* ctx, Module* module) {
    if (ListCount(module->stateOrder) == 0) return nullptr;
    FsmLog_timed("Split Pages");
    FsmLog_pbar_push("Splt", 1.0, 1);
    List comps = nullptr, nets = nullptr;
    copyFromModule(ctx, &comps, &nets, module, false);
    const PropertyBlock* s = ModuleSettings(module);
    AnalyzeNetlist(comps, nets, split_word(ctx), s->largeNetPins, s->layoutMode);
    FsmLog_pbar_push("Sort", 0.05, 1);
    ctx->compList = comps;
    ctx->netList = nets;
    SortNetlist(ctx, s->enablesort != 0);
    comps = ctx->compList;
    nets = ctx->netList;
    ctx->compList = nullptr;
    ctx->netList = nullptr;
    FsmLog_pbar_pop_update();
    if ((split_word(ctx) & dbg_dumpsplit2) != 0) {
        FsmLog_trace("-dumpsplit2\n");
        DumpCompList(ctx, comps, false);
    }
    // No bisection or k-way split is built: every comp goes on the one page, so a split
    // database is laid out like the one-page database.
    for (int i = 0; i < ListCount(comps); ++i) ListComp(comps, i)->pageNumber = 1;
    List pages = CreatePageList(ctx, comps, 1);
    SplitPageNets(ctx, pages, nets);
    SplitPageComps(&pages, comps, GenDebug(ctx, dbg_group_netlist, dbg_validate));
    ListFree(&comps);
    ListFree(&nets);
    FsmLog_flush();
    FsmLog_pbar_pop_update();
    return pages;
}

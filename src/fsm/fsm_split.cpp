// Copying the database onto layout pages: TakeOnePage and SplitPages.
#include "fsm/fsm_split.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fsm/fsm_core.h"
#include "fsm/fsm_dbg.h"
#include "fsm/fsm_gen.h"
#include "fsm/fsm_layout.h"
#include "fsm/fsm_log.h"
#include "fsm/fsm_module.h"
#include "fsm/fsm_netlist.h"
#include "fsm/fsm_props.h"
#include "fsm/fsm_symbol.h"
#include "fsm/fsm_trap.h"

namespace {

// Turns a module's states and connections into layout pages, either one page for the whole machine
// or a list of several. The lists built here point to the module's own comps and nets, so flags
// and page numbers written on the way change the database itself. A split runs in a fixed order:
// collect and analyze, sort, number the comps, create empty pages, place and cut the nets, then
// place the comps and drop empty pages. The comps' page numbers link these steps: nets take theirs
// from them, and connectors replace pins where a net crosses to another page.
Page* page_new(GenContext* ctx, int number)
{
    auto* p = static_cast<Page*>(FsmObjAlloc(sizeof(Page)));
    p->pageNumber = static_cast<int16_t>(number);
    p->format = ctx->format;
    if (ctx->module != nullptr && ModuleSettings(ctx->module)->fitpage != 0)
        p->flags |= page_Fit;
    BboxSetEmpty(&p->frame);
    return p;
}

// Frees the two lists and the page itself; the comps and nets they point to belong to the module
// and stay.
void page_free(Page* p)
{
    ListFree(&p->compList);
    ListFree(&p->netList);
    FsmMemFree(p);
}

uint32_t split_word(const GenContext* ctx) { return GenDebugWord(ctx, dbg_group_split); }

}  // namespace

// With single set, comps and nets go to page 1 at once. Otherwise they get 0, which is no valid
// page, until the later steps number them. The result is that of the last progress pop, and
// TakeOnePage gives up its page when it is not zero.
int copyFromModule(GenContext* ctx, List* compList, List* netList, Module* module, bool single)
{
    FsmLog_pbar_push("Cpy", single ? 1.0 : 0.05, 1);
    const int comps = ListCount(module->stateOrder);
    const int nets = static_cast<int>(module->connectionCount);
    ListAlloc(compList, comps > 0 ? comps : 1, sizeof(void*));
    ListAlloc(netList, nets > 0 ? nets : 1, sizeof(void*));
    // Progress moves once per 1000 items, so a step is 1000 divided by the total: 3000 comps and
    // 1000 nets give 0.25, reaching 1 after the fourth thousand. The divisor is at least 1 for an
    // empty module, and the updates below cap the sum at 1 for totals under 1000.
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
    for (StrHashEntry* e = StrHashIterFirst(&it, &module->connections); e != nullptr;
         e = StrHashIterNext(&it)) {
        auto* n = static_cast<Net*>(e->value);
        n->pageNumber = single ? 1 : 0;
        // A hidden net gets its page number but stays out of the list, so the analysis, the sort
        // and the pages don't see it.
        if ((n->flags & net_Hidden) == 0)
            ListAppend(netList, n);
        if (++k % 1000 == 0) {
            done += step;
            FsmLog_pbar_update("Net", done > 1 ? 1 : done, 1);
        }
    }
    ctx->feedSymbol = FeedSymbol(&module->symbols, nullptr);
    if (ctx->feedSymbol == nullptr)
        FsmLog_fatal("Internal Error: Symlib makeConn fails to create special symbols.");
    ctx->levelCount = 0;
    return FsmLog_pbar_pop_update();
}

// Resets the working flags of nets, comps and pins to a fixed set of bits, then derives the pin
// counts from the connections. Because old results are masked out first, it can run again on a
// database that was already laid out.
void AnalyzeNetlist(List compList, List netList, uint32_t flags, int pinLimit, int mode)
{
    for (int i = 0; i < ListCount(netList); ++i) {
        Net* n = ListNet(netList, i);
        n->flags &= 0xc0140c03;
        int outs = 0, ins = 0;
        for (int j = 0; j < ListCount(n->pinRefs); ++j) {
            const PinRef* r = PinRefAt(n->pinRefs, j);
            // A reference whose pin can't be found counts as an input, since only a pin known to
            // be a source raises outs.
            const CompPin* p = CompPinAt(r->comp, r->pin);
            if (p != nullptr && (p->flags & pin_Source) != 0)
                ++outs;
            else
                ++ins;
        }
        if ((flags & dbg_tranalyze) != 0 && ins == 0)
            FsmLog_warning(45, "Net %s has no inputs", n->name);
        n->channelCount = static_cast<int16_t>(outs);
        // A limit of 0 turns the test off. With a limit of 10, a net of 10 pins stays normal and
        // one of 11 becomes large.
        if (pinLimit != 0 && ListCount(n->pinRefs) > pinLimit)
            n->flags |= net_Large;
    }
    for (int i = 0; i < ListCount(compList); ++i) {
        Comp* c = ListComp(compList, i);
        // The two masks differ in the single bit 0x8000, which survives only in mode 2.
        c->flags &= mode == 2 ? 0x1d0e8810 : 0x1d0e0810;
        int outs = 0, ins = 0;
        for (int j = 0; j < ListCount(c->pins); ++j) {
            CompPin* p = CompPinAt(c, j);
            // The source test below reads the flags after this mask, so pin_Source has to be among
            // the bits it keeps.
            p->flags &= 0x4400403f;
            if (p->net == nullptr)
                continue;
            if ((p->flags & pin_Source) != 0)
                ++outs;
            else
                ++ins;
        }
        if ((flags & dbg_tranalyze) != 0 && outs == 0 && ins == 0)
            FsmLog_warning(47, "Component %s has no connections", c->name);
        // Only joined pins that are not sources are counted here; pins without a net were skipped
        // above.
        c->inCnt = ins;
    }
}

Page* TakeOnePage(GenContext* ctx, Module* module)
{
    // A database without states makes no page, as SplitPages answers none for it.
    if (ListCount(module->stateOrder) == 0)
        return nullptr;
    FsmLog_pbar_push("NoSplt", 1.0, 1);
    Page* page = page_new(ctx, 1);
    // A nonzero answer means the copy was interrupted. The half-filled page is released and the
    // progress level pushed above is popped, so that pushes and pops stay paired on this path too.
    if (copyFromModule(ctx, &page->compList, &page->netList, module, true) != 0) {
        page_free(page);
        FsmLog_pbar_pop_update();
        return nullptr;
    }
    const PropertyBlock* s = ModuleSettings(module);
    AnalyzeNetlist(page->compList, page->netList, split_word(ctx), s->largeNetPins, s->layoutMode);
    if ((split_word(ctx) & dbg_trsplit) != 0)
        FsmLog_trace("* Take One Page for Module %s: %d Comps, %d Nets\n", module->name,
                     ListCount(page->compList), ListCount(page->netList));
    FsmLog_flush();
    FsmLog_pbar_pop_update();
    return page;
}

// Makes count pages numbered from 1, in list order, which lets page_at find a page by its number.
// The comp lists only get room for an average share, for example 130 / 3 + 1 = 44 places for 130
// comps on 3 pages; SplitPageNets and SplitPageComps fill them.
List CreatePageList(GenContext* ctx, List comps, int count)
{
    List pages = nullptr;
    for (int i = 1; i <= count; ++i) {
        Page* p = page_new(ctx, i);
        ListAlloc(&p->compList, ListCount(comps) / count + 1, sizeof(void*));
        ListAppend(&pages, p);
    }
    // Checks the numbers before any net relies on them: home_page would pass over a comp with a
    // bad number without a word.
    if (GenDebug(ctx, dbg_group_netlist, dbg_validate))
        for (int i = 0; i < ListCount(comps); ++i) {
            const Comp* c = ListComp(comps, i);
            if (c->pageNumber < 1 || c->pageNumber > count)
                FsmLog_fatal("internal error at SplitPages %d: Comp %s unexpected pageNumber %d", 1, c->name,
                             c->pageNumber);
        }
    return pages;
}

namespace {

// Page numbers start at 1 and list positions at 0. This holds only while the list is in page order
// without gaps.
Page* page_at(List pages, int number) { return static_cast<Page*>(ListPtrs(pages)[number - 1]); }

// A comp that has not been numbered still has 0 and so counts as being on no page.
bool on_page(const Comp* c, int count)
{
    return c != nullptr && c->pageNumber >= 1 && c->pageNumber <= count;
}

// The page a net lives on: its source state's, else the first joined state's that lies
// on a page, else the first page.
int home_page(const Net* n, int count)
{
    if (const Comp* s = NetSourceComp(n); on_page(s, count))
        return s->pageNumber;
    for (int j = 0; j < ListCount(n->pinRefs); ++j)
        if (const Comp* c = PinRefAt(n->pinRefs, j)->comp; on_page(c, count))
            return c->pageNumber;
    return 1;
}

// Carries a connection whose states lie on several pages: for every other page q that
// holds some of its pins, an output connector on the net's own page takes the place of
// those pins, and a page net on q joins an input connector to them. The connectors'
// pins take the flags of the source pin and of the first pin they stand for.
void cut_crossing_net(GenContext* ctx, List pages, Net* n, int home)
{
    const int count = ListCount(pages);
    SymbolTable* symbols = ctx->module != nullptr ? &ctx->module->symbols : nullptr;
    Symbol* outSym = symbols != nullptr ? PageConnSymbol(symbols, true, nullptr) : nullptr;
    Symbol* inSym = symbols != nullptr ? PageConnSymbol(symbols, false, nullptr) : nullptr;
    if (outSym == nullptr || inSym == nullptr)
        FsmLog_fatal("Internal Error: Symlib makeConn fails to create special symbols.");
    // Copied by value, because the removal below shifts entries of origPinRefs and a pointer to
    // the first one could end up showing another pin.
    const PinRef source = ListCount(n->origPinRefs) > 0 ? *PinRefAt(n->origPinRefs, 0) : PinRef{nullptr, 0};
    const CompPin* sourcePin = CompPinAt(source.comp, source.pin);
    // For example, a net at home on page 1 with two pins on page 2 and one on page 3 ends with two
    // output connectors on page 1, and with one page net and one input connector on each of pages
    // 2 and 3.
    for (int q = 1; q <= count; ++q) {
        if (q == home)
            continue;
        // The pins are gathered first because the steps below change n->pinRefs, which this loop
        // walks.
        std::vector<PinRef> far;
        for (int j = 0; j < ListCount(n->pinRefs); ++j) {
            const PinRef r = *PinRefAt(n->pinRefs, j);
            if (r.comp != nullptr && r.comp->pageNumber == q)
                far.push_back(r);
        }
        if (far.empty())
            continue;
        Page* there = page_at(pages, q);
        Net* pn = NetAlloc(ctx, nullptr);
        pn->name = n->name;  // the same text: highlights and lookups by name find both
        pn->splitOf = n;
        pn->pageNumber = static_cast<int16_t>(q);
        pn->flags = n->flags;
        pn->dupLabel = n->dupLabel;
        Comp* in = PageConnAlloc(ctx, &there->compList, pn, inSym);
        in->pageNumber = static_cast<int16_t>(q);
        // Each connector remembers a state at the other end: this one the source state, which may
        // be null, and the output connector the first state found on page q.
        in->farComp = source.comp;
        if (sourcePin != nullptr)
            CompPinAt(in, 0)->flags = sourcePin->flags & (pin_Sides | pin_Source | pin_Target);
        Comp* out = PageConnAlloc(ctx, &page_at(pages, home)->compList, n, outSym);
        // With the home page number the output connector is not picked up as a far pin in the
        // rounds for later pages.
        out->pageNumber = static_cast<int16_t>(home);
        out->farComp = far.front().comp;
        CompPinAt(out, 0)->flags =
            CompPinAt(far.front().comp, far.front().pin)->flags & (pin_Sides | pin_Source | pin_Target);
        char msg[256] = "";
        for (const PinRef& r : far) {
            // Out of the connection (both lists, order kept), into the page net.
            for (List list : {n->pinRefs, n->origPinRefs}) {
                // Closes the gap in place: kept never runs ahead of j, so no entry is overwritten
                // before it is read. Removing B from A, B, C moves C to the second place and sets
                // the count to 2.
                int kept = 0;
                for (int j = 0; j < ListCount(list); ++j) {
                    const PinRef e = *PinRefAt(list, j);
                    if (e.comp != r.comp || e.pin != r.pin)
                        *PinRefAt(list, kept++) = e;
                }
                if (list != nullptr)
                    list->count = kept;
            }
            // The pin lets go of the old connection before NetJoin ties it to the page net,
            // matching its removal from both lists above.
            CompPinAt(r.comp, r.pin)->net = nullptr;
            if (NetJoin(ctx, pn, r.comp, r.pin, msg) == 0)
                FsmLog_fatal("Internal - PageConnAlloc, %s", msg);
        }
        ListAppend(&there->netList, pn);
    }
}

}  // namespace

// Needs numbered comps and must run before SplitPageComps, which decides by the net lists whether
// a page is empty and renumbers the nets on the pages that move up. The connectors made here enter
// the page comp lists ahead of the states.
void SplitPageNets(GenContext* ctx, List pages, List nets)
{
    const int count = ListCount(pages);
    for (int i = 0; i < ListCount(nets); ++i) {
        Net* n = ListNet(nets, i);
        n->pageNumber = static_cast<int16_t>(home_page(n, count));
        if (n->pageNumber < 1 || n->pageNumber > count)
            FsmLog_fatal("internal error at SplitPages %d: Net %s unexpected pageNumber %d", 4, n->name,
                         n->pageNumber);
        ListAppend(&page_at(pages, n->pageNumber)->netList, n);
        // With a single page there is no other page to cross to, so the connector symbols aren't
        // asked for.
        if (count > 1)
            cut_crossing_net(ctx, pages, n, n->pageNumber);
    }
}

// Places the comps by number, then removes pages left with neither comps nor nets and closes the
// numbering. The list can therefore end up shorter than the count that AssignPages answered.
void SplitPageComps(List* pages, List comps, bool validate)
{
    const int count = ListCount(*pages);
    for (int i = 0; i < ListCount(comps); ++i) {
        Comp* c = ListComp(comps, i);
        if (c->pageNumber < 1 || c->pageNumber > count)
            FsmLog_fatal("internal error at SplitPages %d: Comp %s unexpected pageNumber %d", 2, c->name,
                         c->pageNumber);
        ListAppend(&static_cast<Page*>(ListPtrs(*pages)[c->pageNumber - 1])->compList, c);
    }
    // A single page is kept even when it is empty.
    if (ListCount(*pages) <= 1)
        return;
    for (int j = 0; j < ListCount(*pages);) {
        auto* p = static_cast<Page*>(ListPtrs(*pages)[j]);
        if (ListCount(p->compList) > 0) {
            ++j;
            continue;
        }
        // A page can have nets but no comps, since home_page sends a net without a placed state to
        // page 1. Dropping it would lose those nets, so it stays with a warning.
        if (ListCount(p->netList) > 0) {
            FsmLog_warning(52, "Page %d is empty (0 comps, %d nets)", j + 1, ListCount(p->netList));
            ++j;
            continue;
        }
        // The page at index k carries number k + 1 and takes k. Dropping page 2 of 4 turns pages 3
        // and 4 into 2 and 3, along with the numbers of their comps, connectors and nets.
        for (int k = j + 1; k < ListCount(*pages); ++k) {
            auto* q = static_cast<Page*>(ListPtrs(*pages)[k]);
            if (validate && q->pageNumber != k + 1)
                FsmLog_fatal("internal error at SplitPages %d: Page has unexpected pageNumber %d", 3,
                             q->pageNumber);
            q->pageNumber = static_cast<int16_t>(k);
            for (int m = 0; m < ListCount(q->compList); ++m) {
                Comp* c = ListComp(q->compList, m);
                if (validate && c->pageNumber != k + 1)
                    FsmLog_fatal("internal error at SplitPages %d: Comp %s unexpected pageNumber %d", 3,
                                 c->name, c->pageNumber);
                c->pageNumber = static_cast<int16_t>(k);
            }
            for (int m = 0; m < ListCount(q->netList); ++m) {
                Net* n = ListNet(q->netList, m);
                if (validate && n->pageNumber != k + 1)
                    FsmLog_fatal("internal error at SplitPages %d: Net %s unexpected pageNumber %d", 3,
                                 n->name, n->pageNumber);
                n->pageNumber = static_cast<int16_t>(k);
            }
        }
        page_free(p);
        // j stays as it is, because the next page has moved into this place and must be tested
        // too.
        ListDelete(*pages, j, sizeof(void*));
    }
}

namespace {

// Pages are filled to about nine tenths of the limit so that the min cut has room to
// move states between the two sides of every cut.
int pages_for(int states, int limit)
{
    // With a limit of 60 the target is 54, so 130 states give (130 + 53) / 54 = 3 pages. The lower
    // bound of 1 avoids a division by zero for tiny limits, and the lower bound of 2 keeps a
    // caller that is over the limit splitting.
    const int target = std::max(1, limit * 9 / 10);
    return std::max(2, (states + target - 1) / target);
}

// Recursive bisection: the range splits in two by a min cut, each half taking its share
// of the pages, until every piece fits on a page. Pieces are numbered in list order.
void bisect(GenContext* ctx, List work, int first, int last, int limit, int* pages)
{
    const int size = last - first;
    if (size <= limit) {
        ++*pages;
        for (int i = first; i < last; ++i)
            ListComp(work, i)->pageNumber = static_cast<int16_t>(*pages);
        return;
    }
    // For 200 states and a limit of 60, k is 4 and each half gets 2 pages. lowCount is 100 and
    // slack 10, so both caps are min(199, 120, 110) = 110 and the cut may fall between 90 and 110.
    const int k = pages_for(size, limit);
    const int lowPages = k / 2;
    const int lowCount = static_cast<int>(static_cast<int64_t>(size) * lowPages / k);
    // A little slack lets the cut move states; more would leave pieces that need an
    // extra page.
    const int slack = k == 2 ? size : std::max(1, size / 20);
    const int lowCap = std::min({size - 1, lowPages * limit, lowCount + slack});
    const int highCap = std::min({size - 1, (k - lowPages) * limit, size - lowCount + slack});
    int split = BisectComps(ctx, work, first, last, lowCount, lowCap, highCap);
    // A cut at either end would pass the whole range on again and the recursion would not end, so
    // the proportional position is used.
    if (split <= first || split >= last)
        split = first + lowCount;
    bisect(ctx, work, first, split, limit, pages);
    bisect(ctx, work, split, last, limit, pages);
}

// The states in breadth-first order along their connections, from the start states
// first and then from each state not yet reached: the order in which the layout makes
// its levels.
std::vector<Comp*> level_order(const std::vector<Comp*>& comps)
{
    std::vector<Comp*> order;
    order.reserve(comps.size());
    for (Comp* c : comps)
        c->flags &= ~comp_Visit;
    std::vector<Comp*> roots;
    for (Comp* c : comps)
        if ((c->flags & comp_Start) != 0)
            roots.push_back(c);
    // The start states appear twice among the roots; the visit mark skips the second time, so each
    // state enters the order once.
    roots.insert(roots.end(), comps.begin(), comps.end());
    for (Comp* root : roots) {
        if ((root->flags & comp_Visit) != 0)
            continue;
        root->flags |= comp_Visit;
        // The order vector is also the queue: head begins at the new root and the walk ends when
        // it catches up with the states appended behind it.
        size_t head = order.size();
        order.push_back(root);
        for (; head < order.size(); ++head) {
            const Comp* c = order[head];
            for (int j = 0; j < ListCount(c->pins); ++j) {
                const CompPin* p = CompPinAt(c, j);
                // Following only source pins leads from a state to those its connections go to,
                // not back to the ones that reach it.
                if (p->net == nullptr || (p->flags & pin_Source) == 0)
                    continue;
                for (int r = 0; r < ListCount(p->net->pinRefs); ++r) {
                    Comp* t = PinRefAt(p->net->pinRefs, r)->comp;
                    if (t == nullptr || (t->flags & comp_Visit) != 0)
                        continue;
                    t->flags |= comp_Visit;
                    order.push_back(t);
                }
            }
        }
    }
    for (Comp* c : order)
        c->flags &= ~comp_Visit;
    return order;
}

// The states joined to a state by a connection, either way.
template <typename Fn>
void each_neighbour(const Comp* c, Fn fn)
{
    // A neighbour is passed on once for each pin that joins it, so fn has to cope with repeats.
    for (int j = 0; j < ListCount(c->pins); ++j) {
        const CompPin* p = CompPinAt(c, j);
        if (p->net == nullptr)
            continue;
        for (int r = 0; r < ListCount(p->net->pinRefs); ++r)
            if (Comp* t = PinRefAt(p->net->pinRefs, r)->comp; t != nullptr && t != c)
                fn(t);
    }
}

// K-way split along the level order: each page grows from the first state of the level
// order not yet placed (or from the border of the page before) through the connections,
// breadth first, until it holds its share; then the min cut between every two
// neighbouring pages moves states across their border.
int kway(GenContext* ctx, const std::vector<Comp*>& comps, List* workList, int limit)
{
    const int n = static_cast<int>(comps.size());
    const int k = pages_for(n, limit);
    std::vector<int> start(static_cast<size_t>(k) + 1);
    // Borders of even shares: 130 states on 3 pages give 0, 43, 86 and 130. The product is formed
    // in 64 bits so that it can't overflow.
    for (int p = 0; p <= k; ++p)
        start[static_cast<size_t>(p)] = static_cast<int>(static_cast<int64_t>(n) * p / k);
    const std::vector<Comp*> order = level_order(comps);
    for (Comp* c : order)
        c->flags &= ~comp_Visit;
    size_t nextSeed = 0;
    std::vector<Comp*> queue, border;
    for (int p = 0; p < k; ++p) {
        const int share = start[static_cast<size_t>(p) + 1] - start[static_cast<size_t>(p)];
        queue.clear();
        // Only the first unplaced border state starts the new page; the others come in through the
        // connections or later as seeds from the level order.
        for (Comp* b : border)
            if ((b->flags & comp_Visit) == 0) {
                queue.push_back(b);
                break;
            }
        int placed = 0;
        size_t head = 0;
        while (placed < share) {
            // The connected part is used up before the page is full. The shares add up to n, so an
            // unplaced state remains, and nextSeed needs no reset because placed states stay
            // marked.
            if (head == queue.size()) {
                while (nextSeed < order.size() && (order[nextSeed]->flags & comp_Visit) != 0)
                    ++nextSeed;
                queue.push_back(order[nextSeed]);
            }
            Comp* c = queue[head++];
            // States are marked when placed, not when queued, so the queue can hold the same state
            // several times.
            if ((c->flags & comp_Visit) != 0)
                continue;
            c->flags |= comp_Visit;
            // Pages are appended one after another, so page p takes up the places from start[p] to
            // start[p + 1]. The cuts below rely on that.
            ListAppend(workList, c);
            ++placed;
            each_neighbour(c, [&](Comp* t) {
                if ((t->flags & comp_Visit) == 0)
                    queue.push_back(t);
            });
        }
        border.assign(queue.begin() + static_cast<std::ptrdiff_t>(head), queue.end());
    }
    for (Comp* c : order)
        c->flags &= ~comp_Visit;
    List work = *workList;
    std::vector<Comp*> saved;
    for (int sweep = 0; sweep < 2; ++sweep)
        for (size_t p = 0; p + 1 < static_cast<size_t>(k); ++p) {
            const int first = start[p], mid = start[p + 1], last = start[p + 2];
            Comp** list = reinterpret_cast<Comp**>(ListPtrs(work));
            // BisectComps reorders the range even if its split is refused, so the old order is
            // kept to be put back; otherwise states would change pages while the border stayed.
            saved.assign(list + first, list + last);
            const int split = BisectComps(ctx, work, first, last, mid - first, limit, limit);
            // Both sides must be non-empty and within the limit. For a range of 86 states and a
            // limit of 60, splits from 26 to 60 places after first pass.
            if (split > first && split < last && split - first <= limit && last - split <= limit) {
                start[p + 1] = split;
            } else {
                std::copy(saved.begin(), saved.end(), list + first);
            }
        }
    // Page numbers are written only now, from the final borders, since the sweeps move states
    // between ranges.
    for (int p = 0; p < k; ++p)
        for (int i = start[static_cast<size_t>(p)]; i < start[static_cast<size_t>(p) + 1]; ++i)
            ListComp(work, i)->pageNumber = static_cast<int16_t>(p + 1);
    return k;
}

}  // namespace

int PageStateLimit(const PropertyBlock* settings)
{
    // The dbg command refuses values below 2; anything less is a block that was never
    // given its defaults, which must not split every machine into pairs of states.
    const int32_t v = settings != nullptr ? settings->debugValues[dbgv_pagestates] : 0;
    return v >= 2 ? v : 60;
}

int AssignPages(GenContext* ctx, List comps)
{
    const int n = ListCount(comps);
    int limit = PageStateLimit(ctx->settings);
    // Page numbers are 16-bit: a machine too large for that gets fuller pages.
    limit = std::max(limit, n / 30000 + 1);
    if (n <= limit) {
        for (int i = 0; i < n; ++i)
            ListComp(comps, i)->pageNumber = 1;
        return 1;
    }
    // The cut reorders its list; the page lists keep the sorted order of the states.
    // The states in the database's order rather than the sorted one, which follows the
    // last layout: the same machine splits the same way every time.
    std::vector<Comp*> base;
    const List loaded = ctx->module != nullptr ? ctx->module->stateOrder : nullptr;
    if (ListCount(loaded) == n) {
        for (int i = 0; i < n; ++i)
            base.push_back(ListComp(loaded, i));
        // Equal counts don't prove that the two lists hold the same states. The database's states
        // are marked, and one unmarked comp in the sorted list is enough to give up the database
        // order.
        for (Comp* c : base)
            c->flags |= comp_Visit;
        for (int i = 0; i < n; ++i)
            if ((ListComp(comps, i)->flags & comp_Visit) == 0)
                base.clear();
        for (Comp* c : base)
            c->flags &= ~comp_Visit;
    }
    // Covers a missing module, a different count and differing states alike: the given list is
    // used as it is.
    if (static_cast<int>(base.size()) != n) {
        base.clear();
        for (int i = 0; i < n; ++i)
            base.push_back(ListComp(comps, i));
    }
    List work = nullptr;
    ListAlloc(&work, n, sizeof(void*));
    int pages = 0;
    // bisect cuts a list that is already filled, while kway fills the empty list itself as it
    // grows the pages.
    if ((split_word(ctx) & dbg_usebisect) != 0) {
        for (Comp* c : base)
            ListAppend(&work, c);
        bisect(ctx, work, 0, n, limit, &pages);
    } else {
        pages = kway(ctx, base, &work, limit);
    }
    ListFree(&work);
    if ((split_word(ctx) & dbg_trsplit) != 0)
        FsmLog_trace("* Split %d Comps into %d Pages of at most %d (%s)\n", n, pages, limit,
                     (split_word(ctx) & dbg_usebisect) != 0 ? "bisect" : "kway");
    return pages;
}

List SplitPages(GenContext* ctx, Module* module)
{
    if (ListCount(module->stateOrder) == 0)
        return nullptr;
    FsmLog_timed("Split Pages");
    FsmLog_pbar_push("Splt", 1.0, 1);
    List comps = nullptr, nets = nullptr;
    copyFromModule(ctx, &comps, &nets, module, false);
    const PropertyBlock* s = ModuleSettings(module);
    AnalyzeNetlist(comps, nets, split_word(ctx), s->largeNetPins, s->layoutMode);
    FsmLog_pbar_push("Sort", 0.05, 1);
    // SortNetlist works on the lists in the context, so they are lent to it, read back in case it
    // replaced them, and cleared so that the context keeps no pointer to lists freed below.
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
    // A set assignPages hook replaces the built-in split. It must number every comp from 1 to the
    // count it answers, or SplitPageComps stops with an error.
    const int count = ctx->assignPages != nullptr ? ctx->assignPages(ctx, comps) : AssignPages(ctx, comps);
    List pages = CreatePageList(ctx, comps, count);
    SplitPageNets(ctx, pages, nets);
    SplitPageComps(&pages, comps, GenDebug(ctx, dbg_group_netlist, dbg_validate));
    // The pages have their own lists of the same pointers, so only the temporary lists go.
    ListFree(&comps);
    ListFree(&nets);
    FsmLog_flush();
    FsmLog_pbar_pop_update();
    return pages;
}

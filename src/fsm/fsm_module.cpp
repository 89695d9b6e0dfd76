// The fsm database record, its layout state machine, the generation operations and the
// module commands clear, regenerate, increment and show.
#include "fsm/fsm_module.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fsm/fsm_core.h"
#include "fsm/fsm_dbg.h"
#include "fsm/fsm_hide.h"
#include "fsm/fsm_host.h"
#include "fsm/fsm_id.h"
#include "fsm/fsm_list.h"
#include "fsm/fsm_log.h"
#include "fsm/fsm_pageview.h"
#include "fsm/fsm_split.h"
#include "fsm/fsm_trap.h"

namespace {

// Holds one fsm database and moves it between loading, one-page and split states, with mstate
// deciding what each operation may do. ModuleSplitPages prepares the state order and turns the
// loaded data into page views, ModuleGeneratePage lays out one view, and ModuleRedisplay shows the
// current one. ModuleUnsplitPages goes the other way and returns the states and connections to the
// module, so that the next split starts afresh. The layout calls share genParams, whose links back
// to the module must be set again after it is created or refreshed. Commands report through the
// core's result text and return false on failure.
char* copy(const char* text)
{
    if (text == nullptr)
        text = "";
    const std::size_t n = std::strlen(text) + 1;
    auto* out = static_cast<char*>(FsmMemAlloc(n));
    std::memcpy(out, text, n);
    return out;
}

// Each host callback is optional, so this helper and the two after it test both the table and the
// entry before calling.
void busy(const Module* m)
{
    const HostCallbacks* h = ModuleHost(m);
    if (h != nullptr && h->busyCursor != nullptr)
        h->busyCursor(m->core->handle->widget);
}

void normal(const Module* m)
{
    const HostCallbacks* h = ModuleHost(m);
    if (h != nullptr && h->normalCursor != nullptr)
        h->normalCursor(m->core->handle->widget);
}

void redraw_all(const Module* m)
{
    const HostCallbacks* h = ModuleHost(m);
    if (h != nullptr && h->redrawAll != nullptr)
        h->redrawAll(m->core->handle->widget);
}

// Only stores the text in the result; the caller still has to return false itself.
void internal_error(Module* m, const char* condition)
{
    FsmTxtBufSetElements(ModuleResult(m), "internal error: ", condition, nullptr);
}

// Has to follow each GenContextCreate or GenContextRefresh in this file, before the context is
// used for a layout.
void link_params(Module* m)
{
    m->genParams.module = m;
    m->genParams.symbols = &m->symbols;
    m->genParams.widget = m->core->handle;
}

void free_feeds(Module* m) { FreeCompList(&m->feeds); }

// The list does not own its nodes, so they are freed one by one before the list is emptied.
void free_id_nodes(GapList* list)
{
    for (int i = 0; i < list->count; ++i)
        FsmMemFree(GapListGet(list, i));
    GapListClear(list);
}

// Views are added at the end, so page n sits at index n - 1, which is what ModulePage relies on.
void append_view(Module* m, Page* page, FsmHandle* handle)
{
    PageView* v = PageViewCreate(page, m->zoom, handle);
    GapListInsert(&m->pages, m->pages.count, v);
}

int32_t timelimit(const Module* m) { return ModuleSettings(m)->timelimit; }

}  // namespace

// Returns the handle's own block rather than a copy, so a changed setting is seen at the next
// read. It needs module->core to be set.
PropertyBlock* ModuleSettings(const Module* module) { return &module->core->handle->props; }
const HostCallbacks* ModuleHost(const Module* module) { return module->core->handle->host; }
FsmTxtBuf* ModuleResult(const Module* module) { return &module->core->result; }

Module* ModuleNew(FsmCore* core, const char* name, const char* vname, const char* title, bool nosplit)
{
    auto* m = static_cast<Module*>(FsmObjAlloc(sizeof(Module)));
    m->name = copy(name);
    m->vname = copy(vname);
    m->title = copy(title);
    m->core = core;
    GapListInit(&m->selection, 0);
    GapListInit(&m->highlights, 0);
    GapListInit(&m->pages, 0);
    StrHashInit(&m->states, 128);
    StrHashInit(&m->connections, 128);
    SymbolTableInit(&m->symbols);
    m->zoom = 0.8f;
    // Works only because m->core was set above; the settings are reached through it.
    PropertyBlock* s = ModuleSettings(m);
    GenContextCreate(&m->genParams, s);
    link_params(m);
    // This flag lies outside the module, so the module created last decides it.
    StrHashNoCase = s->caseInsensitive != 0 ? 1 : 0;
    const bool dbgNosplit = (s->debugWords[dbg_group_draw] & dbg_nosplit) != 0;
    // Either the caller or the debug flag can ask for one page; ms_LOADING later leads to
    // SplitPages, ms_NLOADING to TakeOnePage.
    m->mstate = nosplit || dbgNosplit ? ms_NLOADING : ms_LOADING;
    return m;
}

void ModuleDestroy(Module* module)
{
    if (module == nullptr)
        return;
    if (module->active)
        ModuleDeactivate(module);
    // The contents go first, because ModuleClear walks the tables and the page list that are
    // destroyed below. It also leaves a newly created symbol table and layout context behind,
    // which is why both are released again here.
    ModuleClear(module, false);
    SymbolTableFree(&module->symbols);
    FsmMemFree(module->incrHint);
    GenContextDestroy(&module->genParams);
    ListFree(&module->stateOrder);
    StrHashDestroy(&module->states);
    StrHashDestroy(&module->connections);
    GapListFree(&module->pages);
    GapListFree(&module->selection);
    GapListFree(&module->highlights);
    FsmMemFree(module->name);
    FsmMemFree(module->vname);
    FsmMemFree(module->title);
    FsmMemFree(module);
}

void ModuleActivate(Module* module) { module->active = true; }

void ModuleDeactivate(Module* module) { module->active = false; }

void ModuleRedisplay(Module* module)
{
    if (PageView* v = ModuleCurrentPage(module))
        PageViewShow(v, module->core->handle, module->zoom, module);
    redraw_all(module);
    FsmCorePostView(module->core);
}

int ModulePageCount(const Module* module) { return module->pages.count; }

// Page numbers start at 1. Anything outside 1 to count gives null, so a currentPage of 0 means
// that no page is current.
PageView* ModulePage(const Module* module, int n)
{
    if (n < 1 || n > module->pages.count)
        return nullptr;
    return static_cast<PageView*>(GapListGet(&module->pages, n - 1));
}

PageView* ModuleCurrentPage(const Module* module) { return ModulePage(module, module->currentPage); }

bool ModulePrepare(Module* module)
{
    // The work is done once; ModuleUnsplitPages, ModuleClear and the increment command reset the
    // flag when the order has to be worked out again.
    if (module->prepared != 0)
        return true;
    StateOrderUpdate(module, nullptr);
    GenContextRefresh(&module->genParams, ModuleSettings(module));
    link_params(module);
    module->prepared = 1;
    return true;
}

namespace {

// A one-page database that split because its machine was large loads for one page again.
void back_to_one_page(Module* m)
{
    if (m->splitLarge && m->mstate == ms_LOADING)
        m->mstate = ms_NLOADING;
    m->splitLarge = false;
}

}  // namespace

// Moves a loading state on to ms_SPLITTED or ms_ONEPAGE; a module that already has its pages is
// only checked for consistency. On failure no views are added and the state stays a loading one,
// so the call can be repeated.
bool ModuleSplitPages(Module* m)
{
    ModulePrepare(m);
    GenContext* ctx = &m->genParams;
    // A database made for one page still splits a machine larger than a page holds,
    // unless the -nosplit debug flag asks for one page whatever the size; unsplitting
    // returns it to one-page loading.
    if (m->mstate == ms_NLOADING && m->pages.count == 0 &&
        (ModuleSettings(m)->debugWords[dbg_group_draw] & dbg_nosplit) == 0 &&
        ListCount(m->stateOrder) > PageStateLimit(ModuleSettings(m))) {
        // The comparison is strict: with a limit of 200, a machine of 200 states stays on one page
        // and one of 201 is split. splitLarge remembers the switch so that back_to_one_page can
        // undo it.
        m->mstate = ms_LOADING;
        m->splitLarge = true;
    }
    switch (m->mstate) {
    case ms_LOADING: {
        if (m->pages.count != 0) {
            internal_error(m, "mstate == LOADING");
            return false;
        }
        FsmLog_pbar_begin(1);
        busy(m);
        List pages = SplitPages(ctx, m);
        normal(m);
        // pbar_end closes the progress bar opened above and also tells whether the user
        // interrupted, so it must run on each path before the result is judged.
        if (FsmLog_pbar_end() != 0) {
            // The pages go, and the connections they carried across join their states again.
            if (ListCount(pages) > 0)
                UnsplitAll(ctx, ListCount(pages), reinterpret_cast<Page**>(ListPtrs(pages)));
            ListFree(&pages);
            FsmTxtBufSet(ModuleResult(m), "User Interrupt");
            back_to_one_page(m);
            return false;
        }
        if (ListCount(pages) == 0) {
            ListFree(&pages);
            FsmTxtBufSet(ModuleResult(m), "No netlist data");
            back_to_one_page(m);
            return false;
        }
        // Each view takes over a page pointer, after which only the list that carried them is
        // freed.
        for (int i = 0; i < ListCount(pages); ++i)
            append_view(m, static_cast<Page*>(ListPtrs(pages)[i]), nullptr);
        ListFree(&pages);
        m->mstate = ms_SPLITTED;
        break;
    }
    case ms_NLOADING:
    case ms_INCRLOADING: {
        const bool incr = m->mstate == ms_INCRLOADING;
        if (m->pages.count != 0) {
            internal_error(m, incr ? "mstate == INCRLOADING" : "mstate == NLOADING");
            return false;
        }
        FsmLog_pbar_begin(1);
        // The incremental mode is switched on just for taking the page and set back to 0 right
        // after, before any of the returns below.
        if (incr)
            ctx->incrementalMode = ModuleSettings(m)->incrementalMode;
        Page* page = TakeOnePage(ctx, m);
        if (incr)
            ctx->incrementalMode = 0;
        if (FsmLog_pbar_end() != 0) {
            if (page != nullptr)
                UnsplitAll(ctx, 1, &page);
            FsmTxtBufSet(ModuleResult(m), "User Interrupt");
            return false;
        }
        if (page == nullptr) {
            FsmTxtBufSet(ModuleResult(m), incr ? "OnePage failed" : "No netlist data");
            return false;
        }
        // Only an incremental load hands the handle to the new view; the other paths pass null.
        append_view(m, page, incr ? m->core->handle : nullptr);
        m->mstate = ms_ONEPAGE;
        break;
    }
    // Returns before the feeds are freed below, since a one-page module keeps them for
    // ModuleRelayoutAfterDrag.
    case ms_ONEPAGE:
        if (m->pages.count != 1) {
            internal_error(m, "mstate == ONEPAGE");
            return false;
        }
        SetPageNumberCheck(true);
        return true;
    case ms_SPLITTED:
        if (m->pages.count == 0) {
            internal_error(m, "mstate == SPLITTED");
            return false;
        }
        break;
    default: break;
    }
    // Feeds are kept only while everything is on one page.
    if (m->pages.count > 1)
        free_feeds(m);
    SetPageNumberCheck(true);
    return true;
}

// Does nothing in the three loading states, where there are no views to take apart.
void ModuleUnsplitPages(Module* m)
{
    if (m->mstate == ms_LOADING || m->mstate == ms_NLOADING || m->mstate == ms_INCRLOADING)
        return;
    const int n = m->pages.count;
    // Asks for at least one element, so the allocation is never of size zero.
    Page** pages = static_cast<Page**>(FsmMemAlloc(sizeof(Page*) * (n > 0 ? n : 1)));
    for (int i = 0; i < n; ++i)
        pages[i] = ModulePage(m, i + 1)->page;
    UnsplitAll(&m->genParams, n, pages);
    FsmMemFree(pages);
    // The views go only after UnsplitAll has used their pages. Destroying one does not shorten the
    // list, so the numbers stay right until the list is cleared.
    for (int i = 0; i < n; ++i)
        PageViewDestroy(ModulePage(m, i + 1));
    GapListClear(&m->pages);
    m->currentPage = 0;
    // A machine split only for its size goes from ms_SPLITTED to ms_LOADING here and on to
    // ms_NLOADING in the next call, so its size is judged anew at the next split.
    m->mstate = m->mstate == ms_SPLITTED ? ms_LOADING : ms_NLOADING;
    back_to_one_page(m);
    // Makes the next ModulePrepare rebuild the state order and refresh the layout context.
    m->prepared = 0;
}

// Lays out page n unless its view is already generated. An interrupt wins over the outcome: it
// gives false even when the layout itself succeeded.
bool ModuleGeneratePage(Module* m, int n, bool incremental)
{
    PageView* v = ModulePage(m, n);
    if (v == nullptr) {
        internal_error(m, "generate_page");
        return false;
    }
    if (PageViewGenerated(v))
        return true;
    busy(m);
    FsmLog_timer_start(timelimit(m));
    FsmLog_pbar_begin(1);
    GenContext* ctx = &m->genParams;
    // One preplaced comp on the page is enough to lay it out in the configured incremental mode,
    // even if the caller did not ask for that.
    bool preplaced = false;
    for (int i = 0; i < ListCount(v->page->compList); ++i)
        preplaced = preplaced || (ListComp(v->page->compList, i)->flags & comp_Preplaced) != 0;
    if (incremental || preplaced)
        ctx->incrementalMode = ModuleSettings(m)->incrementalMode;
    const int ok = GeneratePage(ctx, m, v->page);
    if (ok != 0)
        PageViewTakeGeometry(v, m->core->handle);
    else
        FsmTxtBufSet(ModuleResult(m), "Generate page failed");
    normal(m);
    if (FsmLog_pbar_end() != 0) {
        FsmTxtBufSet(ModuleResult(m), "User Interrupt");
        return false;
    }
    return ok != 0;
}

bool ModuleRelayoutAfterDrag(Module* m, PageView* view, Comp* comp)
{
    busy(m);
    const PropertyBlock* s = ModuleSettings(m);
    List comps = view->page->compList;
    for (int i = 0; i < ListCount(comps); ++i) {
        Comp* c = ListComp(comps, i);
        // In layout mode 2 only the states on the dragged comp's level are marked; in other modes
        // all states are. With comp at level 3, a state at level 4 is marked in mode 1 but not in
        // mode 2. The flag is cleared on the rest, so marks from an earlier drag do not linger.
        const bool marked = s->layoutMode != 2 || c->level == comp->level;
        if (marked && (c->flags & (comp_OutConn | comp_InConn)) == 0)
            c->flags |= comp_IncrPre;
        else
            c->flags &= ~comp_IncrPre;
    }
    // Drops the feeds of the dragged comp's own nets near its level, so that the new layout does
    // not start from them. The net names are gathered first to make each feed a single lookup.
    if (s->incrementalMode == 2 && m->feeds != nullptr) {
        StrHash names;
        StrHashInit(&names, 32);
        for (int i = 0; i < ListCount(comp->pins); ++i)
            if (const Net* n = CompPinAt(comp, i)->net)
                StrHashInsert(&names, n->name, nullptr);
        for (int i = 0; i < ListCount(m->feeds);) {
            Comp* f = ListComp(m->feeds, i);
            // A feed name is one leading character, the net name, a bar and the level. Searching
            // for the last bar lets the net name contain bars itself: "Fa|b|4" gives net "a|b" and
            // level 4.
            const char* bar = std::strrchr(f->name, '|');
            if (bar == nullptr || bar[1] == 0 || (bar[1] != '-' && (bar[1] < '0' || bar[1] > '9'))) {
                StrHashDestroy(&names);
                FsmLog_fatal("unexpected feed name");
            }
            const int level = std::atoi(bar + 1);
            std::string net(f->name[0] != 0 ? f->name + 1 : f->name, bar);
            const int d = level - comp->level;
            // With comp at level 3, feeds at levels 2, 3 and 4 go and one at level 5 stays, even
            // if its net is on the comp.
            if (d >= -1 && d <= 1 && StrHashLookup(&names, net.c_str(), nullptr)) {
                // The last feed fills the gap and i is not advanced, so the feed moved in is
                // examined next. The order of the feeds is not kept.
                ListPtrs(m->feeds)[i] = ListPtrs(m->feeds)[m->feeds->count - 1];
                m->feeds->count -= 1;
                CompFree(f);
                continue;
            }
            ++i;
        }
        StrHashDestroy(&names);
    }
    FsmLog_timer_start(timelimit(m));
    FsmLog_pbar_begin(0);
    GenContext* ctx = &m->genParams;
    ctx->incrementalMode = s->incrementalMode;
    // The old layout is undone before the new one is made, and the view then takes the new
    // geometry before it is shown. The incremental mode is set for just this stretch.
    Ungenerate(ctx, view->page, true);
    GeneratePage(ctx, m, view->page);
    PageViewTakeGeometry(view, m->core->handle);
    PageViewShow(view, m->core->handle, m->zoom, m);
    ctx->incrementalMode = 0;
    FsmLog_pbar_end();
    normal(m);
    redraw_all(m);
    return true;
}

// An unknown code counts as success. Code 4 stops at the first page that fails, and code 6 fails
// when there are no pages to dump.
bool ModuleDebugStep(Module* m, int code)
{
    switch (code) {
    case 0: return ModulePrepare(m);
    case 1: return ModuleSplitPages(m);
    case 2: ModuleUnsplitPages(m); return true;
    case 3: return ModuleValidate(m);
    case 4: {
        if (!ModuleSplitPages(m))
            return false;
        for (int i = 1; i <= m->pages.count; ++i)
            if (!ModuleGeneratePage(m, i, false))
                return false;
        return true;
    }
    case 5: {
        PageView* v = ModuleCurrentPage(m);
        if (v == nullptr)
            return false;
        DumpPage(&m->genParams, v->page);
        return true;
    }
    case 6:
        for (int i = 1; i <= m->pages.count; ++i)
            DumpPage(&m->genParams, ModulePage(m, i)->page);
        return m->pages.count > 0;
    default: return true;
    }
}

bool ModuleValidate(Module* m)
{
    GenContext* ctx = &m->genParams;
    int ids = 0;
    for (int i = 0; i < m->selection.count; ++i) {
        CheckObject(&static_cast<IdNode*>(GapListGet(&m->selection, i))->id, m->name);
        ++ids;
    }
    int comps = 0;
    for (int i = 1; i <= m->pages.count; ++i) {
        Page* p = ModulePage(m, i)->page;
        // A page must carry its own place in the list, counted from 1; the third view has to hold
        // page number 3.
        if (p->pageNumber != i) {
            FsmTxtBufSet(ModuleResult(m), "unexpected page#");
            return false;
        }
        CheckLists(ctx, p->compList, p->netList, m->name);
        CheckPage(p, m->name);
        comps += ListCount(p->compList);
    }
    char text[96];
    std::snprintf(text, sizeof text, "%d ids and %d comps on %d pages ok", ids, comps, m->pages.count);
    FsmTxtBufSet(ModuleResult(m), text);
    return true;
}

// Empties the module but leaves it usable, ready for loading again. Symbols survive only on
// request; name, title and zoom are kept in any case.
void ModuleClear(Module* m, bool keepSymbols)
{
    // Visible states and connections are on the page lists once pages exist and are
    // freed with them; a prepared database without pages still owns them here.
    const bool onPages = m->pages.count > 0;
    StrHashIter it;
    for (StrHashEntry* e = StrHashIterFirst(&it, &m->states); e != nullptr; e = StrHashIterNext(&it)) {
        auto* c = static_cast<Comp*>(e->value);
        if (!onPages || (c->flags & comp_Hidden) != 0)
            CompFree(c);
    }
    for (StrHashEntry* e = StrHashIterFirst(&it, &m->connections); e != nullptr; e = StrHashIterNext(&it)) {
        auto* n = static_cast<Net*>(e->value);
        if (!onPages || (n->flags & net_Hidden) != 0)
            NetFree(n);
    }
    // Goes with the comps just freed, to which the state order still pointed.
    StateOrderInvalidate(m);
    StrHashClear(&m->states);
    StrHashClear(&m->connections);
    free_id_nodes(&m->selection);
    free_id_nodes(&m->highlights);
    m->stateCount = 0;
    m->connectionCount = 0;
    free_feeds(m);
    // Every comp is on one page's list and every net on the first page's, so each is
    // freed once.
    const int n = m->pages.count;
    if (n > 0) {
        // Two entries per page, comps before nets: the second of three pages uses entries 2 and 3
        // of 6.
        List* pairs = static_cast<List*>(FsmMemCalloc(sizeof(List) * 2 * n));
        for (int i = 0; i < n; ++i) {
            Page* p = ModulePage(m, i + 1)->page;
            pairs[2 * i] = p->compList;
            pairs[2 * i + 1] = p->netList;
            // The lists now belong to pairs; clearing the page's pointers leaves FreePageLists as
            // their one owner.
            p->compList = nullptr;
            p->netList = nullptr;
            FsmMemFree(p);
            PageViewDestroy(ModulePage(m, i + 1));
        }
        // Still needs the layout context, so it must come before genParams is destroyed below.
        FreePageLists(&m->genParams, n, pairs);
        GapListClear(&m->pages);
    }
    if (!keepSymbols) {
        SymbolTableFree(&m->symbols);
        SymbolTableInit(&m->symbols);
    }
    ListFree(&m->outboxes);
    HiddenPinsClear(m);
    for (NetNode* node = m->connectionNodes; node != nullptr;) {
        // The link is read before its node is freed.
        NetNode* next = node->next;
        FsmMemFree(node);
        node = next;
    }
    m->connectionNodes = nullptr;
    m->currentPage = 0;
    // The layout's options belong to the module, not to its data.
    const PhaseWatch watch = m->genParams.phaseWatch;
    auto* const assignPages = m->genParams.assignPages;
    GenContextDestroy(&m->genParams);
    GenContextCreate(&m->genParams, ModuleSettings(m));
    m->genParams.phaseWatch = watch;
    m->genParams.assignPages = assignPages;
    link_params(m);
    // The choice between split and one-page loading outlives the data. An incremental load falls
    // back to plain one-page loading.
    m->mstate = (m->mstate == ms_SPLITTED || m->mstate == ms_LOADING) ? ms_LOADING : ms_NLOADING;
    back_to_one_page(m);
    m->prepared = 0;
    m->attrMask = 0;
    m->drawAttrBits = 0;
}

bool FsmCmd_clear(Module* m, FsmCore* core, int argc, const char** argv)
{
    // The flag is taken out of the arguments first, so that the count check can insist on nothing
    // being left.
    const bool keep = takeFlag("-keepsymbols", &argc, argv, 1);
    if (!checkArgCount(core, argc, argv, 0, 0, "?-keepsymbols?"))
        return false;
    ModuleClear(m, keep);
    redraw_all(m);
    FsmCorePostView(core);
    FsmTxtBufReset(&core->result);
    return true;
}

// Takes the pages apart, splits again with the current settings and lays out each page, not just
// the one shown. It stops at the first page that fails.
bool FsmCmd_regenerate(Module* m, FsmCore* core, int /*argc*/, const char** /*argv*/)
{
    GenContextRefresh(&m->genParams, ModuleSettings(m));
    link_params(m);
    m->currentPage = 0;
    ModuleUnsplitPages(m);
    if (!ModuleSplitPages(m))
        return false;
    busy(m);
    FsmLog_timer_start(timelimit(m));
    FsmLog_pbar_begin(1);
    const bool validate = (ModuleSettings(m)->debugWords[dbg_group_netlist] & dbg_validate) != 0;
    bool all = true;
    int high = 0, wide = 0;
    for (int i = 1; i <= m->pages.count; ++i) {
        PageView* v = ModulePage(m, i);
        if (GeneratePage(&m->genParams, m, v->page) != 0) {
            PageViewTakeGeometry(v, m->core->handle);
            // The view returns to page 1 once the first page has been laid out, whichever page was
            // shown before.
            if (m->currentPage == 0)
                m->currentPage = 1;
        } else {
            FsmTxtBufSet(&core->result, "Generate page failed");
            all = false;
        }
        if (validate) {
            high += PageViewTooHigh(v) ? 1 : 0;
            wide += PageViewTooWide(v) ? 1 : 0;
        }
        if (!all)
            break;
    }
    if (validate) {
        char text[64];
        std::snprintf(text, sizeof text, "%d too high %d too wide", high, wide);
        FsmTxtBufSet(&core->result, text);
    }
    normal(m);
    // Happens before the interrupt is checked, so pages that were completed are shown even if the
    // command then returns false.
    if (all)
        ModuleRedisplay(m);
    if (FsmLog_pbar_end() != 0) {
        FsmTxtBufSet(&core->result, "User Interrupt");
        return false;
    }
    return all;
}

// Prepares a module for incremental loading: it records where new parts should go, marks the
// placed states and takes the page apart. The page itself is built again by a later show.
bool FsmCmd_increment(Module* m, FsmCore* core, int argc, const char** argv)
{
    const char* obj = takeOption("-obj", &argc, argv, 1);
    const char* dbx = takeOption("-dbx", &argc, argv, 1);
    const char* dby = takeOption("-dby", &argc, argv, 1);
    if (!checkArgCount(core, argc, argv, 0, 0, "?-x xCoord -y yCoord? ?-obj <objid>?"))
        return false;
    // A repeated increment keeps the earlier hint, because in ms_INCRLOADING there is no page from
    // which to make a new one.
    if (m->mstate != ms_INCRLOADING) {
        FsmMemFree(m->incrHint);
        m->incrHint = nullptr;
    }
    if (m->mstate == ms_SPLITTED) {
        if (m->pages.count > 1) {
            FsmTxtBufSet(&core->result, "increment command requires -nosplit mode");
            return false;
        }
        // A split that gave a single page can be treated as a one-page module; with several pages
        // the command has already failed.
        m->mstate = ms_ONEPAGE;
        FsmLog_warning(1, "\"%s\" %s: switching module %s to -nosplit", argv[0], "requires nosplit mode",
                       m->name);
    } else if (m->mstate == ms_LOADING) {
        FsmLog_warning(1, "\"%s\" %s: switching module %s to -nosplit", argv[0], "requires nosplit mode",
                       m->name);
        m->mstate = ms_NLOADING;
    }
    if (m->mstate == ms_ONEPAGE) {
        // The hint must be taken while the view still exists, since ModuleUnsplitPages below
        // destroys it. An object is preferred over a point, and without either the centre of the
        // view is used.
        if (PageView* v = ModuleCurrentPage(m)) {
            PlacementHint* hint = nullptr;
            if (obj != nullptr) {
                ID id{};
                if (!IdParseText(m, &id, argv[0], obj, false))
                    return false;
                hint = PageViewHintAtObject(v, &id);
                if (hint == nullptr) {
                    FsmTxtBufSetElements(&core->result, argv[0], " ", obj, ": object id not supported",
                                         nullptr);
                    return false;
                }
            } else if (dbx != nullptr && dby != nullptr) {
                hint = PageViewHintAtPoint(v, std::atoi(dbx), std::atoi(dby));
            } else {
                hint = PageViewHintAtPoint(v, v->centerX, v->centerY);
            }
            FsmMemFree(m->incrHint);
            m->incrHint = hint;
        }
        // Marks the states that exist now, apart from disabled ones, so that states added later
        // can be told from them.
        for (int i = 0; i < ListCount(m->stateOrder); ++i) {
            Comp* c = ListComp(m->stateOrder, i);
            if ((c->flags & comp_Disabled) == 0)
                c->flags |= comp_IncrPre;
        }
        m->currentPage = 0;
        ModuleUnsplitPages(m);
    }
    // Set last, because ModuleUnsplitPages leaves the module in ms_NLOADING.
    m->mstate = ms_INCRLOADING;
    m->prepared = 0;
    FsmTxtBufReset(&core->result);
    return true;
}

bool FsmCmd_show(Module* m, FsmCore* core, int argc, const char** argv)
{
    // Has to be read before ModuleSplitPages, which turns ms_INCRLOADING into ms_ONEPAGE;
    // ModuleGeneratePage needs the answer further down.
    const bool wasIncr = m->mstate == ms_INCRLOADING;
    // Set ahead of the split, because new views are created with this zoom.
    if (const char* z = takeOption("-zoomfac", &argc, argv, 1))
        m->zoom = static_cast<float>(std::atof(z));
    if (!checkArgCount(core, argc, argv, 0, 1, "?pageno?"))
        return false;
    if (!ModuleSplitPages(m))
        return false;
    if (argc == 2 && std::strcmp(argv[1], "unsplit") != 0) {
        const int n = std::atoi(argv[1]);
        if (n < 1 || n > m->pages.count) {
            FsmTxtBufSetElements(&core->result, argv[0], ": bad page number ", argv[1], nullptr);
            return false;
        }
        m->currentPage = n;
    } else if (m->currentPage < m->pages.count) {
        // Without a number, show steps to the next page: from 0 to 1 after loading, from 1 to 2
        // and so on, and it stays on the last one.
        m->currentPage += 1;
    }
    FsmTxtBufReset(&core->result);
    if ((ModuleSettings(m)->debugWords[dbg_group_draw] & dbg_dumptclpage) != 0) {
        const char* search[] = {"search", "-curpage", "-long", "*", "*"};
        if (fsm_module_commands[10].op != nullptr && fsm_module_commands[10].op(m, core, 5, search)) {
            // Large enough for any int: the text takes at most 19 characters and the terminator.
            char name[32];
            std::snprintf(name, sizeof name, "page%d.tcl", m->currentPage);
            if (std::FILE* f = std::fopen(name, "w")) {
                for (const char* p = FsmTxtBufText(&core->result); *p != 0; ++p) {
                    std::fputc(*p, f);
                    // Breaks the single result text into lines after each closing brace.
                    if (*p == '}')
                        std::fputc('\n', f);
                }
                std::fputc('\n', f);
                std::fclose(f);
            }
        }
        FsmTxtBufReset(&core->result);
    }
    // A page laid out earlier returns at once, so paging back and forth costs no new layout.
    if (!ModuleGeneratePage(m, m->currentPage, wasIncr))
        return false;
    ModuleRedisplay(m);
    return true;
}

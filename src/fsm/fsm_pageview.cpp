// Life cycle of a page view and the calls the database makes on it.
#include "fsm/fsm_pageview.h"

#include "fsm/fsm_core.h"
#include "fsm/fsm_host.h"
#include "fsm/fsm_id.h"
#include "fsm/fsm_list.h"
#include "fsm/fsm_marktable.h"
#include "fsm/fsm_outboxdraw.h"
#include "fsm/fsm_pick.h"
#include "fsm/fsm_pagedraw.h"
#include "fsm/fsm_view.h"

// Sets the page, the zoom and, given a handle and a zoom other than 0, the centre. The other
// fields stay as FsmObjAlloc returns them. The page is only borrowed.
PageView* PageViewCreate(Page* page, float zoom, FsmHandle* handle)
{
    auto* v = static_cast<PageView*>(FsmObjAlloc(sizeof(PageView)));
    v->page = page;
    v->zoom = zoom;
    if (handle != nullptr && zoom != 0)
        PageViewSetCentreFromViewport(v, handle);
    return v;
}

// Frees what the view owns and then the record itself, since each earlier step still reads the
// view. The page is left alone because it belongs to the database's page list. A null view is
// accepted.
void PageViewDestroy(PageView* view)
{
    if (view == nullptr)
        return;
    PageViewFreeGeometry(view);
    MarkTableFree(view);
    StateDragFree(view);
    ListFree(&view->recentHighlights);
    FsmMemFree(view->outboxPickText);
    FsmMemFree(view);
}

bool PageViewGenerated(const PageView* view)
{
    return view != nullptr && view->page != nullptr && (view->page->flags & page_Generated) != 0;
}

// A page that exactly fills the usable height still fits: with bottom 1000 and marginY 100, a
// height of 900 passes and 901 is too high. PageViewTooWide does the same across.
bool PageViewTooHigh(const PageView* view)
{
    if (view == nullptr || view->page == nullptr)
        return false;
    const PageFormat& f = view->page->format;
    return f.bottom - f.marginY < view->page->height;
}

bool PageViewTooWide(const PageView* view)
{
    if (view == nullptr || view->page == nullptr)
        return false;
    const PageFormat& f = view->page->format;
    return f.right - f.marginX < view->page->width;
}

void PageViewTakeGeometry(PageView* view, FsmHandle* handle)
{
    // The marks name objects by their place on the page; the next mark update refiles them.
    MarkTableFree(view);
    // Without a handle there are no settings, so null is passed on instead of an address formed
    // from a null handle.
    PageViewComputeGeometry(view, handle != nullptr ? &handle->props : nullptr);
    PageViewTakeComps(view, handle);
}

void PageViewShow(PageView* view, FsmHandle* handle, float zoom, Module* module)
{
    PageViewShowPage(view, handle, zoom, module);
}

// Records the point together with the view's present centre and page number, which is 0 when the
// view has no page. The caller receives a newly allocated hint.
PlacementHint* PageViewHintAtPoint(PageView* view, int32_t x, int32_t y)
{
    auto* h = static_cast<PlacementHint*>(FsmObjAlloc(sizeof(PlacementHint)));
    h->x = x;
    h->y = y;
    h->centerX = view->centerX;
    h->centerY = view->centerY;
    h->pageNumber = view->page != nullptr ? view->page->pageNumber : 0;
    return h;
}

PlacementHint* PageViewHintAtObject(PageView* view, const ID* id)
{
    // The type is tested before the cast because obj is a Comp only for a state. Other kinds of
    // object give null, and nothing is allocated for them.
    if (id->type != id_State)
        return nullptr;
    auto* c = static_cast<Comp*>(id->obj);
    PlacementHint* h = PageViewHintAtPoint(view, c->x, c->y);
    h->comp = c;
    h->hasComp = 1;
    return h;
}

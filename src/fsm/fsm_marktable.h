// The page highlight table: for each state and connection of a page, the chain of
// selection and highlight marks the page drawing applies. It is rebuilt from the
// database's selection or highlight list whenever either changes.
#pragma once

#include "fsm/fsm_pagedraw.h"
#include "fsm/fsm_pageview.h"

struct GapList;
struct FsmHandle;
struct Module;

enum class MarkKind { Selection, Highlight };

/// Rebuilds the view's table for one list (IdNode entries): nodes of that kind are
/// made anew from the list, nodes of the other kind are kept. With a handle the whole
/// window is redrawn.
void MarkUpdate(PageView* view, const GapList* list, MarkKind kind, FsmHandle* handle);
/// Both lists of the module (selection, then highlights); redraw asks for a redraw.
void MarkUpdateModule(PageView* view, Module* module, bool redraw);
/// The chain of a state or connection, or null.
const HighlightNode* MarkNodesOfComp(PageView* view, const Comp* comp);
const HighlightNode* MarkNodesOfNet(PageView* view, const Net* net);
/// Frees the view's table (the view keeps no marks until the next update).
void MarkTableFree(PageView* view);
/// Number of nodes of each kind in the table (tests and dumps).
int MarkTableCount(const PageView* view, MarkKind kind);

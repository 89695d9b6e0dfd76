// Copying a database onto layout pages: one page for the whole machine, or the page
// list of page splitting.
#pragma once

#include <cstdint>

#include "fsm/fsm_list.h"

struct GenContext;
struct Module;
struct Page;
struct PropertyBlock;

/// A new page with the whole database; null after an interrupt or with no comps.
Page* TakeOnePage(GenContext* ctx, Module* module);
/// The page list (Page*); null when the database has no comps.
List SplitPages(GenContext* ctx, Module* module);
/// Fills the lists from the database; answers the interrupt flag.
int copyFromModule(GenContext* ctx, List* compList, List* netList, Module* module, bool single);
void AnalyzeNetlist(List compList, List netList, uint32_t flags, int pinLimit, int mode);
List CreatePageList(GenContext* ctx, List comps, int count);
/// Puts every net on the page of its source state; with several pages a net whose
/// states lie on other pages too is carried there through page connectors.
void SplitPageNets(GenContext* ctx, List pages, List nets);
void SplitPageComps(List* pages, List comps, bool validate);

/// Gives every comp of the list its page number (1 ... count) and answers the count.
/// A list within the page limit goes on page 1; a larger one is split into pages of at
/// most the limit with few connections between them, along the level order or, with
/// "-usebisect", by recursive bisection.
int AssignPages(GenContext* ctx, List comps);
/// The most states a page holds when a machine is split ("dbg -pagestates", 60 unless set).
int PageStateLimit(const PropertyBlock* settings);

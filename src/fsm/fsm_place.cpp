// Min-cut placement: the vertical order of the comps in every column.
#include "fsm/fsm_gen.h"
#include "fsm/fsm_layout.h"

void Place(GenContext* /*ctx*/) {}

int PageSizeCut(GenContext* /*ctx*/, List /*compList*/, int start, int count, List /*netList*/) { return start + count; }

// Wires: the drawn path of every net.
#include "fsm/fsm_gen.h"
#include "fsm/fsm_layout.h"

void WirePhase(GenContext* /*ctx*/) {}

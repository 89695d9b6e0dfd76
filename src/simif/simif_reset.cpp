// The one reset of the process-wide state of the simulator interface tables. They are
// constant: there is nothing to reset, and the entry keeps every library's reset alike.
#include "simif/simif_reset.h"

void simif_reset_state() {}

// Packed UX01 logic vectors.
#include "hdlvalue/ux01v.h"

uint16_t ux01v_alloc_depth = 0;

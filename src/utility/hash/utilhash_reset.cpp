// The one reset of the process-wide state of the hash functions: each module's own reset,
// in an order where nothing reset still refers to what an earlier reset freed.
#include "utility/hash/utilhash_reset.h"

#include "utility/hash/crc32c.h"

void utilhash_reset_state() { crc32cReset(); }

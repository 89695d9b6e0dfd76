// UCIS property access: integer, string and real properties selected by a code, each
// mapped onto a field of the database, a scope, a cover item or a history node, onto a
// computation, or onto an attribute with a fixed key. The calls are declared in
// coverage/covrex.h.
#pragma once

#include "coverage/covrex.h"

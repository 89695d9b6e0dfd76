// UCIS property access: integer, string and real properties selected by a code, each
// mapped onto a field of the database, a scope, a cover item or a history node, onto a
// computation, or onto an attribute with a fixed key. The calls are declared in
// coverage/covrex.h.
#pragma once

#include "coverage/covrex.h"

/// Fills the property slots of the part hooks (covrex_Filename, covrex_IsModified and
/// covrex_ModifiedSinceSim ask string property 0 and integer properties 0 and 1).
struct CovrexPartHooks;
void covrexi_props_install(CovrexPartHooks* hooks);

// Finding a scope or a cover item from what a caller knows about it: a name, a name and a
// type, a name, type and attribute value, a source position, or the corresponding item of
// another database.
//
// Each container remembers the child it last found (covrexChildren::touched; not for
// expression and condition parents), so that a reader walking a second database in the
// order of the first finds each match at once; lookups by type go straight to the chain
// or index that holds that type.
#pragma once

#include <cstdint>

#include "coverage/covrex.h"

struct covrexScope;

/// A child of parent with name and exactly type (0: any type, in the order toggle, group,
/// the "branch#" / "cond#" / "expr#" chains, the general list); class scopes also match
/// by their "#CLASSTYPE#" attribute. Remembers the match. NULL when none.
covrexScope* covrexi_find_child(covrexT db, covrexScope* parent, const char* name, uint64_t type);
covrexScope* covrexi_find_child_by_name(covrexT db, covrexScope* parent, const char* name);
/// 1 for a scope that holds code coverage (statement bins): a container type of the
/// low-word mask 0x9ffc3fdc or GROUP, and no leaf bit.
bool covrexi_holds_code_coverage(uint64_t type);

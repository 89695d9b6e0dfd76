// Covergroup projections: cover instances that name another covergroup through their
// "PROJECTIONNAME" attribute move into a covergroup of that name one level up the scope
// tree, so that instances of different covergroup types are reported together. The
// moved instances remember where they came from ("#PROJECTIONFROM#", "#CVGTYPENAME#"), and
// the projection can be undone. Only covergroups with scope flag 0x20000000 take part.
#pragma once

#include <cstdint>
#include <vector>

#include "coverage/covrex.h"

struct covrexScope;

/// Scope flag of covergroups whose instances may be projected.
inline constexpr uint32_t COVREX_SCOPE_CVG_PROJECTABLE = 0x20000000;

/// Applies (apply 1) or undoes (0) every projection of the database: 0, or -1 for an
/// invalid handle. In the streaming modes only the handle's projection flag is set.
int covrexi_apply_projections(covrexT db, int apply);
/// Projects the covergroups at or below scope; covergroups made or given instances on the
/// way are added to created (they are rebuilt from their instances afterwards).
void covrexi_project_covergroups(covrexT db, covrexScope* scope, int apply,
                                 std::vector<covrexScope*>* created);
/// Moves instance from covergroup `from` into the covergroup named target under parent
/// (made as a copy of `from` without hits when missing; added to created): 0, or -1 when
/// it could not be made or the instance could not be moved (it then stays where it was).
int covrexi_move_instance(covrexT db, covrexScope* from, covrexScope* instance, covrexScope* parent,
                          const char* target, int apply, std::vector<covrexScope*>* created);

// --- helpers shared with the projection layer of streaming reads ---
/// The text attribute key of obj, or NULL when it is absent or not text.
const char* covrexi_projection_text(covrexT db, covrexObjT obj, const char* key);
void covrexi_projection_set_text(covrexT db, covrexObjT obj, const char* key, const char* text);
/// The child scopes of scope whose type is in mask, in walk order.
std::vector<covrexScope*> covrexi_projection_children(covrexT db, covrexScope* scope, uint64_t mask);

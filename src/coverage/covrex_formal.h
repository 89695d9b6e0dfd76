// Formal-verification data: the calls behind the public formal calls, the object check
// the per-test calls share, and the merge steps the merge engine calls with the
// destination first.
#pragma once

#include "coverage/covrex.h"

/// 0 when a call may work on (scope, coverindex) now; -1 after 6804, 6800, 6802, 6810,
/// 6848 or 6851. modes: bit value 1 allows mode 1, 2 mode 2, 4 mode 4; mode 3 is allowed
/// with 2 or 4; mode 0 always.
int covrexi_check_api_target(covrexT db, covrexScopeT scope, int coverindex, int modes, const char* call);
/// The per-test list of test on (obj, index) (made when create is set): 1 with *list, or 0.
int covrexi_formal_test_attrs(covrexT db, covrexObjT obj, int index, covrexObjT test, int create,
                              covrexObjT* list);
/// The set (value 1) and clear (value 0) forms; without a test the item's own mark is set
/// or removed.
int covrexi_set_formally_unreachable(covrexT db, covrexObjT test, covrexScopeT scope, int index, int value,
                                     const char* call);
/// The database's environments list (added empty when absent), or NULL.
covrexObjT covrexi_formal_environments(covrexT db);
covrexAttrValueT* covrexi_formal_env_find_or_add(covrexT db, const char* name, const char* scopeName);
/// Warns (6857) when an assertion's formal mode contradicts a counted failure.
void covrexi_check_formal_mode(covrexT db, covrexScopeT scope);
int covrexi_formal_mode_of_tests(covrexT db, covrexScopeT scope, int* mode);
int covrexi_proof_radius_of_tests(covrexT db, covrexScopeT scope, int* radius);
/// The STATUS and RADIUS tables of the merge.
int covrexi_formal_status_merge(int source, int destination);
int covrexi_formal_radius_rule(int source, int merged);

// --- merge steps ---
void covrexi_merge_formal_test_data(covrexT dst, covrexScopeT dstScope, covrexT src,
                                    const covrexAttrValueT* srcAttrs);
void covrexi_merge_formal_unreachable(covrexT dst, covrexScopeT dstScope, int index, covrexT src,
                                      const covrexAttrValueT* srcAttrs);
void covrexi_merge_formal_toolinfo(covrexT dst, covrexObjT dstTest, covrexT src,
                                   const covrexAttrValueT* srcInfo);
void covrexi_merge_formal_environments(covrexT dst, covrexT src, const covrexAttrValueT* srcEnvs);
void covrexi_merge_formal_string(covrexT dst, covrexObjT dstList, covrexT src, covrexObjT srcList,
                                 const char* key, const char* objectKind, const char* objectName);

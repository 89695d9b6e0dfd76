// Covergroup type coverage: the type-level coverpoints and crosses of a covergroup either
// receive the merge of its instances' bins ("MERGEINSTANCES" nonzero) or a weighted
// average of the instances' coverage kept in "#TYPECOV#", "#TYPEMISSBINS#",
// "#TYPEEXCLBINS#" and "#TYPETOTALBINS#". Also the second pass of a merge that adds the
// automatic bins a cross of the output lacks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "coverage/covrex.h"
#include "coverage/covrex_expr.h"

struct covrexCrossBinCtx;

/// Weighted coverage of type-level scope typeScope of covergroup cg over its cover
/// instances; *missing, *excluded, *total receive the summed counts (each may be NULL).
/// 0 when no instance contributes.
double covrexi_type_coverage(covrexT db, covrexScopeT cg, covrexScopeT typeScope, int64_t* missing,
                             int64_t* excluded, int64_t* total);
/// Gives every type-level coverpoint and cross of cg that lacks "#TYPECOV#" the four
/// attributes. Nonzero when nothing was done because "MERGEINSTANCES" is set.
int covrexi_set_type_coverage(covrexT db, covrexScopeT cg);
/// After a change of a covergroup-family scope: refreshes its instance bin totals and
/// recomputes the type coverage that depends on it.
void covrexi_refresh_type_coverage(covrexT db, covrexScopeT scope);
/// covrexi_set_type_coverage for every covergroup (onlyListed: only covergroups whose
/// name was noted by covrexi_note_covergroup_name).
void covrexi_refresh_all_type_coverage(covrexT db, int onlyListed);
/// "MERGEINSTANCES" nonzero: merges the instances' bins into the type level; 0:
/// covrexi_set_type_coverage; absent: nothing.
void covrexi_merge_cvg_instances(covrexT db, covrexScopeT cg);

/// The set of covergroup names of a database (covergroups touched since the set was
/// last cleared).
void covrexi_note_covergroup_name(covrexT db, const char* name);
int covrexi_has_covergroup_name(covrexT db, const char* name);
void covrexi_clear_covergroup_names(covrexT db);

/// One open scope of the input, outermost first (streamed scopes do not know their
/// parents).
struct covrexCrossPassFrame {
    std::string name;
    uint64_t type = 0;
    bool hasClassType = false;
    std::string classType;  ///< "#CLASSTYPE#" of a class
};

/// State of the cross completion pass (a merge context keeps one per input).
struct covrexCrossPass {
    std::vector<covrexCrossPassFrame> frames;  ///< the input's open scopes
    covrexT outDb = nullptr;                   ///< the output
    covrexT inDb = nullptr;                    ///< the input being read
    covrexCrossBinCtx* xbin = nullptr;         ///< made on first use, freed by covrexi_cross_pass_free
    covrexScopeT cursor = nullptr;             ///< output scope of the input's current scope
    covrexScopeT covergroup = nullptr;         ///< output covergroup
    covrexScopeT cross = nullptr;              ///< output cross being completed
    int32_t goal = 1;                          ///< at-least value of new bins
    uint8_t failed = 0;                        ///< an output scope was missing
    int64_t added = 0;                         ///< bins added so far
    /// Creates an output item (NULL: covrex_CreateNextCover); returns its index or -1.
    int (*create_item)(void* mergeCtx, covrexScopeT cross, const char* name, const covrexCoverDataT* data,
                       const covrexSourceInfoT* src) = nullptr;
    void* mergeCtx = nullptr;
    /// Finds the class specialisation an input covergroup became in the output when the
    /// name search fails (NULL: none).
    covrexScopeT (*find_class_spec)(void* mergeCtx, covrexCBDataT* data) = nullptr;
};
/// The completion pass callback (a covrexCBFuncT over a covrexCrossPass): -1, -2, -3.
int covrexi_cross_pass_cb(void* pass, covrexCBDataT* data);
/// Adds the bin name to the pass's output cross unless it has it: 1.
int covrexi_add_missing_cross_bin(const char* name, covrexCrossPass* pass);
/// Releases what the pass made.
void covrexi_cross_pass_free(covrexCrossPass* pass);
/// The output covergroup matching the input covergroup of data, or NULL.
covrexScopeT covrexi_find_output_covergroup(covrexT outDb, covrexCBDataT* data);

/// The lazy refresh: recomputes the type coverage of every covergroup that keeps it in
/// attributes (its counts may have changed since it was stored).
void covrexi_recompute_type_coverage(covrexT db);

// The runnable instance tree of a database, its parameters and their substitution, and
// the user Tcl sandbox that evaluates conditions, test lists and Tcl-typed parameters.
//
// Instances are made lazily: a group's members appear when something looks below it.
// Instances keep runnable names, never document nodes, so edits to the document cannot
// leave the tree pointing at freed elements.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <libxml/tree.h>
#include <tcl.h>

struct TarnelDb;

// Instance flags.
enum : int {
    TI_ALLOCATED = 0x1,
    TI_BASE = 0x2,
    TI_CONDITIONAL = 0x4,
    TI_DYNAMIC = 0x8,
    TI_GROUP = 0x10,
    TI_HAS_EXCLUDED = 0x20,
    TI_HAS_INCLUDED = 0x40,
    TI_IS_EXCLUDED = 0x80,
    TI_IS_INCLUDED = 0x100,
    TI_REPEATING = 0x200,
    TI_SEQUENTIAL = 0x400,
    TI_TASK = 0x800,
    TI_EXPANDED = 0x1000,
};

// Parameter flags.
enum : int { TP_ASK = 1, TP_EXPORT = 2, TP_FILE = 4, TP_TCL = 8 };

struct TarnelParam {
    int flags = 0;
    std::string value;
};

struct TarnelInstance {
    std::map<std::string, std::unique_ptr<TarnelInstance>> actions;  // by action name
    std::vector<std::string> bases;                                  // applied, closest first
    std::vector<std::unique_ptr<TarnelInstance>> children;           // in order
    bool indexed = false;  // a child index was made (more than 10 children)
    int flags = 0;
    int64_t firstId = 0;
    int64_t lastId = 0;
    std::optional<std::string> iteration;
    std::string name;
    TarnelInstance* parent = nullptr;
    std::map<std::string, TarnelParam> params;  // by name
    std::string runnable;
};

struct TarnelTree {
    TarnelInstance root;
    Tcl_Obj* lists[3] = {nullptr, nullptr, nullptr};  // def, ovr, rep (references held)
    TarnelTree();
    ~TarnelTree();
};

enum { TARNEL_DEF = 0, TARNEL_OVR = 1, TARNEL_REP = 2 };

// --- the sandbox ---
/// The sandbox of db ("<handle>_usertcl", a slave of db->interp), made on first use; NULL
/// with an error in db->interp when it cannot be made.
Tcl_Interp* tarnel_sandbox(TarnelDb* db);
/// The `sandbox` handle subcommand.
int tarnel_sandbox_cmd(TarnelDb* db, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
/// Runs a usertcl element by name (bases first); the completion code, result in db->interp.
int tarnel_usertcl_load(TarnelDb* db, const char* name);
/// Evaluates the `if` and `unless` attributes of element (substituted in inst) in the
/// sandbox: keep is set when the element stays. A failing evaluation is reported and counts
/// as false; a result that is not a boolean is an error (TCL_ERROR).
int tarnel_conditions(TarnelDb* db, TarnelInstance* inst, xmlNodePtr element, bool* keep);
/// Releases the sandbox of a record that is going.
void tarnel_sandbox_release(TarnelDb* db);

// --- the tree ---
/// The tree of db, made on first use.
TarnelTree* tarnel_tree(TarnelDb* db);
/// The `tree` handle subcommand.
int tarnel_tree_cmd(TarnelDb* db, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
/// The instance path: names below the root, from the top, joined by "/".
std::string tarnel_instance_path(const TarnelInstance* inst);

// --- parameters ---
/// The value of a reference in inst (locals first: a name/value pair list, may be NULL).
std::optional<std::string> tarnel_param_resolve(TarnelDb* db, TarnelInstance* inst, const std::string& name,
                                                const std::optional<std::string>& def, Tcl_Obj* locals);
/// text with every (%name%) / (%name:default%) reference replaced; NULL when the pattern
/// cannot be used.
std::optional<std::string> tarnel_substitute(TarnelDb* db, TarnelInstance* inst, const std::string& text,
                                             Tcl_Obj* locals);
/// Stores a parameter of inst, first resolving references to its own name inside value.
int tarnel_param_define(TarnelDb* db, TarnelInstance* inst, const std::string& name, const std::string& value,
                        int flags);

// --- walks for the scoreboard ---
/// A walk step: called with descending true before an instance's children (after its
/// members are expanded) and false after them; a non-TCL_OK code stops the walk.
using TarnelWalkStep = std::function<int(TarnelInstance* inst, bool descending)>;
/// The selection walk from start (the root: outside any included subtree, so that without
/// the full flag only included subtrees and their ancestors are visited). With all, every
/// instance below start is visited.
int tarnel_tree_walk(TarnelDb* db, TarnelInstance* start, bool all, const TarnelWalkStep& step);
/// The instance at a context path, made (as an ad hoc member where needed) on the way;
/// NULL with an error in db->interp.
TarnelInstance* tarnel_tree_context(TarnelDb* db, const std::string& path);
/// The child of inst named name (an instance name such as "m~3"), or NULL.
TarnelInstance* tarnel_tree_child(TarnelInstance* inst, const std::string& name);
/// The action instance of inst by that name, made on first use.
TarnelInstance* tarnel_tree_action(TarnelInstance* inst, const std::string& name);
/// "Conditional ", "Repeating ", then the kind, then "Runnable"; "Unknown" for none.
std::string tarnel_instance_description(const TarnelInstance* inst);

/// Fills the handle's sandbox, tree and score slots and the record release seam.
void tarnel_tree_install();

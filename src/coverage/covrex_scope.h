// Scope records: the 64-bit scope types and masks, the record of each scope kind, the
// children block of containers, design units, the scope flags that have a role in the
// core, and the builders that turn a filled-in template into a record of the database.
//
// Every record begins with the common eight fields (covrexScope). Toggles and groups are
// compact (covrexToggleScope, covrexGroupScope); all other kinds continue with the full
// common part (covrexFullScope) and then their own fields. Containers (types in
// COVREX_MASK_CONTAINER) carry a children block. A record is reached through covrexScopeT
// and cast to its kind's shape by type; covrexi_scope_record_size gives the shape's size.
// Records are carved from the database pool and stay there until the database closes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "coverage/covrex.h"

struct RBtree;

// --- scope types (exactly one bit) ---
inline constexpr uint64_t COVREX_TOGGLE = 0x1;
inline constexpr uint64_t COVREX_BRANCH = 0x2;
inline constexpr uint64_t COVREX_EXPR = 0x4;
inline constexpr uint64_t COVREX_COND = 0x8;
inline constexpr uint64_t COVREX_INSTANCE = 0x10;
inline constexpr uint64_t COVREX_PROCESS = 0x20;
inline constexpr uint64_t COVREX_BLOCK = 0x40;
inline constexpr uint64_t COVREX_FUNCTION = 0x80;
inline constexpr uint64_t COVREX_FORKJOIN = 0x100;
inline constexpr uint64_t COVREX_GENERATE = 0x200;
inline constexpr uint64_t COVREX_GENERIC = 0x400;
inline constexpr uint64_t COVREX_CLASS = 0x800;
inline constexpr uint64_t COVREX_COVERGROUP = 0x1000;
inline constexpr uint64_t COVREX_COVERINSTANCE = 0x2000;
inline constexpr uint64_t COVREX_COVERPOINT = 0x4000;
inline constexpr uint64_t COVREX_CROSS = 0x8000;
inline constexpr uint64_t COVREX_COVER = 0x10000;
inline constexpr uint64_t COVREX_ASSERT = 0x20000;
inline constexpr uint64_t COVREX_PROGRAM = 0x40000;
inline constexpr uint64_t COVREX_PACKAGE = 0x80000;
inline constexpr uint64_t COVREX_TASK = 0x100000;
inline constexpr uint64_t COVREX_INTERFACE = 0x200000;
inline constexpr uint64_t COVREX_FSM = 0x400000;
inline constexpr uint64_t COVREX_TESTPLAN = 0x800000;
inline constexpr uint64_t COVREX_DU_MODULE = 0x1000000;
inline constexpr uint64_t COVREX_DU_ARCH = 0x2000000;
inline constexpr uint64_t COVREX_DU_PACKAGE = 0x4000000;
inline constexpr uint64_t COVREX_DU_PROGRAM = 0x8000000;
inline constexpr uint64_t COVREX_DU_INTERFACE = 0x10000000;
inline constexpr uint64_t COVREX_FSM_STATES = 0x20000000;
inline constexpr uint64_t COVREX_FSM_TRANS = 0x40000000;
inline constexpr uint64_t COVREX_CODE_CONTAINER = 0x80000000;
inline constexpr uint64_t COVREX_BINGROUP_1 = 1ull << 32;
inline constexpr uint64_t COVREX_BINGROUP_2 = 2ull << 32;
inline constexpr uint64_t COVREX_BINGROUP_4 = 4ull << 32;
inline constexpr uint64_t COVREX_GROUP = 16ull << 32;
inline constexpr uint64_t COVREX_TRANSITION = 32ull << 32;

// --- masks over the low word (the high word is tested separately) ---
inline constexpr uint32_t COVREX_MASK_DU = 0x1f000000;
inline constexpr uint32_t COVREX_MASK_INSTANCE = 0x2c0010;  // bound to a design unit
inline constexpr uint32_t COVREX_MASK_LEAF = 0x6003c003;    // no child scopes
inline constexpr uint32_t COVREX_MASK_CODE_UNDER_DU = 0x6040000f;
inline constexpr uint32_t COVREX_MASK_CONTAINER = 0x9ffc3fdc;  // plus GROUP
inline constexpr uint32_t COVREX_MASK_NAMED_CHILD = 0x2c0090;  // name index (with ASSERT, COVER)

// --- scope flags with a role in the core ---
inline constexpr uint32_t COVREX_SCOPE_UNDER_DU = 0x100;
inline constexpr uint32_t COVREX_SCOPE_DU_ONE_INSTANCE = 0x1;
inline constexpr uint32_t COVREX_SCOPE_DU_OLD = 0x400000;
inline constexpr uint32_t COVREX_SCOPE_TOGGLE_CANON_DERIVED = 0x10000;
inline constexpr uint32_t COVREX_SCOPE_CROSS_UNSTORED = 0x10000000;
inline constexpr uint32_t COVREX_SCOPE_GROUP_CLEAR_ON_REMOVE = 0x04000000;
inline constexpr uint32_t COVREX_SCOPE_WRITTEN = 0x08000000;
inline constexpr uint32_t COVREX_SCOPE_ALT_DU = 0x80000000u;

/// Ordered-group flag of a group scope's group flags.
inline constexpr uint16_t COVREX_GROUP_ORDERED = 0x2000;

// --- records ---

/// The common eight fields of every scope record.
struct covrexScope {
    uint64_t type;  ///< scope type; 0 marks a removed record
    void* attrs;    ///< attribute list
    int32_t reserved;
    uint32_t flags;       ///< scope flags
    char* name;           ///< pool copy
    covrexScope* parent;  ///< NULL for top-level scopes and design units
    void* tags;           ///< tag list
    covrexScope* next;    ///< next in the chain that holds this scope
};

/// Kind lists of a container, made on the first child or statement bin that needs them.
struct covrexKindLists {
    void* firstStmt;          ///< statement bins sorted by (file index, line, token)
    void* lastStmt;           ///< last statement bin of the list (in-order appends)
    void* stmtCursor;         ///< last-visited statement bin
    int32_t stmtCursorIndex;  ///< and its index
    int32_t stmtCount;
    covrexScope* firstBranch;    ///< branch children sorted by source position
    covrexScope* lastBranchIns;  ///< last inserted branch
    covrexScope* firstExpr;
    covrexScope* lastExprIns;
    covrexScope* firstCond;
    covrexScope* lastCondIns;
    covrexScope* firstFsm;  ///< FSM children in creation order
    covrexScope* lastFsm;
    RBtree* toggleGroupIndex;  ///< toggle and group children by (name, type)
    covrexScope* firstToggle;  ///< toggles in creation order
    covrexScope* lastToggle;
};

/// The children block of a container (groups have one too).
struct covrexChildren {
    covrexScope* first;    ///< general child chain, in creation order
    covrexScope* touched;  ///< last attached or last found by name
    covrexKindLists* kinds;
    RBtree* nameIndex;      ///< ASSERT, COVER, INSTANCE, FUNCTION, PROGRAM, PACKAGE, INTERFACE
    RBtree* generateIndex;  ///< GENERATE children
    RBtree* nameTypeIndex;  ///< all other children of the general chain
};

/// Toggle: compact record.
struct covrexToggleScope : covrexScope {
    covrexSourceInfoT* src;  ///< absent until a line or token is set
    const char* canonName;   ///< shared through the canonical-name table
    uint8_t toggleKind;      ///< 0, 1, 4..8
    uint8_t countWidth;      ///< 1: 32-bit counts, 2: 64-bit
    void* bins;              ///< kind-specific bin storage (coverage/covrex_items.h)
    void* lastBin;           ///< list kinds: last item (appends)
};

/// Group: compact record with a children block.
struct covrexGroupScope : covrexScope {
    covrexSourceInfoT* src;
    uint16_t groupFlags;  ///< COVREX_GROUP_ORDERED
    covrexChildren children;
    int32_t rangeCount;
    int32_t* ranges;         ///< pairs of bounds
    covrexScope** elements;  ///< one per element of a single range (element tables)
};

/// The full common part of every other kind.
struct covrexFullScope : covrexScope {
    int32_t fileTableId;  ///< file handle: table id
    int32_t fileIndex;    ///< file handle: index
    uint32_t lineWord;    ///< line in the low 24 bits; the top 8 bits are kept
    uint16_t token;
    uint16_t reserved2;
    int32_t weight;
    int32_t language;    ///< 0..11 (13 VHDL-AMS), -1 unknown
    void* ownFileTable;  ///< the scope's own file table, or NULL
    int32_t coverCount;  ///< items in the kind-specific lists
    int32_t reserved3;
    double cachedCoverage;  ///< -2.0 not computed
};

/// Containers: append cursor and children block.
struct covrexContainerScope : covrexFullScope {
    covrexScope* appendCursor;
    covrexChildren children;
};

/// INSTANCE, PROGRAM, PACKAGE, INTERFACE.
struct covrexInstanceScope : covrexContainerScope {
    covrexScope* du;
    covrexScope* altDu;  ///< governs instead when flag bit 31 is set
    const char* duName;  ///< templates: the design unit to bind by name (records: NULL)
};

/// Design units.
struct covrexDuScope : covrexContainerScope {
    void* instances;  ///< instances bound to it, in binding order
    char* text;       ///< optional text from the template
};

/// GENERIC.
struct covrexGenericScope : covrexContainerScope {
    void* firstItem;
    void* lastItem;
};

/// EXPR and COND containers.
struct covrexExprScope : covrexContainerScope {
    int32_t fileValue;
    covrexScope* fec;
    covrexScope* udp;
};

/// EXPR and COND sub-scopes named "UDP" or "FEC". In a template, headers[0] holds the
/// header texts as one newline-separated text (or headers is NULL) and headerCount is
/// ignored; the record holds one pool text per line.
struct covrexExprTableScope : covrexContainerScope {
    int32_t headerCount;  ///< "FEC": always 0
    char** headers;
    int32_t fileValue;
    void* firstRow;
    void* lastRow;
};

/// COVERGROUP.
struct covrexCovergroupScope : covrexContainerScope {
    int32_t fileValues[3];
    char* fileText;         ///< "NULL" by default
    RBtree* instanceIndex;  ///< its cover instances by name
    covrexScope* firstInstance;
};

/// COVERINSTANCE.
struct covrexCoverinstanceScope : covrexContainerScope {
    char* fileText;
    int32_t fileValues[8];
};

/// FSM.
struct covrexFsmScope : covrexContainerScope {
    char* fileTexts[2];
    int32_t fileValues[3];
};

/// Bin storage shared by coverpoints, crosses and transitions.
struct covrexBinList {
    void* first;
    void* last;
    void* lastVisited;
    RBtree* nameIndex;  ///< bins by name
    RBtree* indexTree;  ///< bins by item index
    int32_t nextIndex;  ///< running item number
    void* lastMatched;  ///< the bin a name lookup found last
};

/// COVERPOINT.
struct covrexCoverpointScope : covrexContainerScope {
    char* fileText;
    int32_t options[4];  ///< the second is the at-least value
    covrexBinList bins;
};

/// CROSS.
struct covrexCrossScope : covrexContainerScope {
    int32_t fileValue;
    char* fileText;
    int32_t options[3];  ///< the first is the at-least value of new bins
    int32_t crossedCount;
    char** crossedNames;
    covrexBinList bins;
    void* expr;  ///< cross expression, optional
    int32_t excludedPlainBins;
    int32_t specialBins;  ///< ignore, illegal and default bins
};

/// TRANSITION.
struct covrexTransitionScope : covrexFullScope {
    int32_t fileValue1;
    char* fileText1;  ///< the item name of transitions made by the calls
    int32_t fileValue2;
    char* fileText2;
    covrexBinList bins;
};

/// Bin groups (1<<32, 2<<32, 4<<32), FSM states and FSM transitions.
struct covrexBinGroupScope : covrexFullScope {
    void* first;
    void* last;
};

/// COVER: its single bin.
struct covrexCoverScope : covrexFullScope {
    void* bin;
};

/// ASSERT.
struct covrexAssertScope : covrexFullScope {
    int32_t lastVisitedIndex;
    int32_t fileValue1;
    uint8_t fileValue2;
    int32_t fileValue3;
    uint64_t binTypes;  ///< OR of the cover types of its bins
    void* first;
    void* last;
    void* lastVisited;
};

/// BRANCH.
struct covrexBranchScope : covrexFullScope {
    uint8_t branchKind;   ///< "#BTYPE#"
    uint8_t hasElse;      ///< "#BHASELSE#"
    int32_t branchCount;  ///< "#BCOUNT#"
    void* first;
    void* last;
    void* lastVisited;
    int32_t lastVisitedIndex;
};

/// Containers other than the kinds above (PROCESS, BLOCK, ... TESTPLAN, 0x80000000).
using covrexPlainScope = covrexContainerScope;

// --- type tests ---
inline uint32_t covrexi_type_low(uint64_t type) { return static_cast<uint32_t>(type); }
inline uint32_t covrexi_type_high(uint64_t type) { return static_cast<uint32_t>(type >> 32); }
/// 1 for exactly one of the defined scope types.
int covrexi_is_scope_type(uint64_t type);
/// 1 for the five design-unit types.
int covrexi_is_du_type(uint64_t type);
/// 1 for container types (children block), groups included.
int covrexi_is_container_type(uint64_t type);
/// 1 for the bin-group types.
int covrexi_is_bingroup_type(uint64_t type);
/// 1 for a covergroup-family type.
int covrexi_is_covergroup_family(uint64_t type);
/// 1 for an EXPR or COND scope named "UDP" or "FEC".
int covrexi_is_expr_table(const covrexScope* scope);
/// Bytes of the record shape of a scope (type and, for EXPR/COND, name decide).
size_t covrexi_scope_record_size(uint64_t type, const char* name);
/// The children block of a container or group; NULL for other kinds.
covrexChildren* covrexi_children_of(covrexScope* scope);
/// The full common part, or NULL for toggles and groups.
covrexFullScope* covrexi_full(covrexScope* scope);
/// Source language of a scope, of the parent for toggles and groups; -1 unknown.
int covrexi_scope_language(const covrexScope* scope);
/// Name of a scope type as used in messages ("COVREX_INSTANCE"; "COVREX_UNKNOWN").
const char* covrexi_scope_type_name(uint64_t type);

// --- name comparison ---
/// 0 when name denotes the scope (case rule of the governing language; escaped names).
int covrexi_compare_scope_name(const covrexScope* scope, const char* name);

// --- builders ---
// A template is a record of the kind's full shape whose texts the caller owns; its tags
// field holds the scope's tags as one newline-separated text (or NULL). Each reason-1 and
// reason-3 record of a body read is closed by a reason-5 record.
/// Builds a record from a template of the kind's full shape (texts still the caller's)
/// under db->currentScope and attaches it; the new record becomes the current scope.
/// 0, or -1 (unknown type, or the record could not be attached).
int covrexi_build_scope(covrexT db, const covrexScope* tmpl);
/// As covrexi_build_scope, also giving the new record (NULL on failure).
covrexScope* covrexi_build_scope_record(covrexT db, const covrexScope* tmpl);
/// Attaches child under parent (NULL: top level): 0 or -1 (6873 duplicate, 6817 leaf).
int covrexi_attach_child(covrexT db, covrexScope* parent, covrexScope* child);
/// The current scope becomes its parent (the parent's parent for an old-database EXPR
/// or COND container); -1 without a current scope.
int covrexi_end_scope(covrexT db);
/// A child of parent (NULL: top level) with name and exactly type (0: any type) through
/// the indexes and lists that hold children of that type; NULL when none.
covrexScope* covrexi_lookup_child(covrexT db, covrexScope* parent, const char* name, uint64_t type);
/// The entry of parent's toggle and group index after previous (NULL: the first), in the
/// index's (name, type) order; NULL at the end or without an index.
covrexScope* covrexi_toggle_group_after(covrexScope* parent, const covrexScope* previous);
/// The design unit of that name, or NULL.
covrexScope* covrexi_lookup_du(covrexT db, const char* name);
/// Full hierarchical name of a scope joined with the database separator (handle buffer).
const char* covrexi_scope_path(covrexT db, const covrexScope* scope);
/// Line of a full record.
inline int32_t covrexi_scope_line(const covrexFullScope* s) { return s->lineWord & 0xffffff; }

// --- detaching and renaming ---
/// Removes child from parent's chains, lists and indexes (NULL parent: the top-level
/// chain): 1 when something held it, else 0.
int covrexi_detach_child(covrexT db, covrexScope* parent, covrexScope* child);
/// covrex_RemoveScope without its ending: the subtree keeps its types and tags and the
/// design unit its instance list (the scope can be attached elsewhere). 0, or -1.
int covrexi_detach_scope(covrexT db, covrexScope* scope);
/// Removes a design unit from the handle's chain and name index: 1 when it was there.
int covrexi_detach_du(covrexT db, covrexScope* du);
/// Gives scope a new name (in place when it fits) and keeps the indexes that hold it right.
void covrexi_rename_scope(covrexT db, covrexScope* scope, const char* name);
/// Calls fn for every child of scope (general chain, kind lists, toggles, groups); the
/// children are collected first, so fn may detach them.
void covrexi_for_each_child(covrexScope* scope, void (*fn)(covrexScope* child, void* data), void* data);

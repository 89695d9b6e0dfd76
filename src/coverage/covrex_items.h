// Cover-item records: the 64-bit cover types, the item record of each scope kind, the
// toggle kinds and bin codes, the count rule, the item builders, and finding item i of a
// scope through the cursors that keep walks in increasing index order linear.
//
// Items are not scopes: each scope kind keeps its items in storage of its own shape and
// the calls address an item by (scope, index). Records are carved from the database pool.
// The builders take a covrexItemTemplate (texts still the caller's) and append a record to
// the storage of the handle's current scope; the current-item slot of a body read holds
// such a template in its item field.
#pragma once

#include <cstdint>

#include "coverage/covrex.h"

struct covrexScope;

// --- cover types ---
inline constexpr uint64_t COVREX_CVGBIN = 0x1;
inline constexpr uint64_t COVREX_COVERBIN = 0x2;
inline constexpr uint64_t COVREX_ASSERTBIN = 0x4;
inline constexpr uint64_t COVREX_SCBIN = 0x8;
inline constexpr uint64_t COVREX_ZINBIN = 0x10;
inline constexpr uint64_t COVREX_STMTBIN = 0x20;
inline constexpr uint64_t COVREX_BRANCHBIN = 0x40;
inline constexpr uint64_t COVREX_EXPRBIN = 0x80;
inline constexpr uint64_t COVREX_CONDBIN = 0x100;
inline constexpr uint64_t COVREX_TOGGLEBIN = 0x200;
inline constexpr uint64_t COVREX_PASSBIN = 0x400;
inline constexpr uint64_t COVREX_FSMBIN = 0x800;
inline constexpr uint64_t COVREX_USERBIN = 0x1000;
inline constexpr uint64_t COVREX_COUNT = 0x2000;
inline constexpr uint64_t COVREX_FAILBIN = 0x4000;
inline constexpr uint64_t COVREX_VACUOUSBIN = 0x8000;
inline constexpr uint64_t COVREX_DISABLEDBIN = 0x10000;
inline constexpr uint64_t COVREX_ATTEMPTBIN = 0x20000;
inline constexpr uint64_t COVREX_ACTIVEBIN = 0x40000;
inline constexpr uint64_t COVREX_IGNOREBIN = 0x80000;
inline constexpr uint64_t COVREX_ILLEGALBIN = 0x100000;
inline constexpr uint64_t COVREX_DEFAULTBIN = 0x200000;
inline constexpr uint64_t COVREX_PEAKACTIVEBIN = 0x400000;
inline constexpr uint64_t COVREX_USERBITS = 0xff000000;

// --- cover flags with a role in the core ---
inline constexpr uint32_t COVREX_FLAG_IS_32BIT = 0x1;
inline constexpr uint32_t COVREX_FLAG_IS_64BIT = 0x2;
inline constexpr uint32_t COVREX_FLAG_IS_VECTOR = 0x4;
inline constexpr uint32_t COVREX_FLAG_HAS_GOAL = 0x8;
inline constexpr uint32_t COVREX_FLAG_HAS_WEIGHT = 0x10;
inline constexpr uint32_t COVREX_FLAG_EXCLUDED = 0x1e0;
inline constexpr uint32_t COVREX_FLAG_HAS_LIMIT = 0x400;
inline constexpr uint32_t COVREX_FLAG_TOGGLE_CODE_BIT4 = 0x4000;
inline constexpr uint32_t COVREX_FLAG_FSM_TRANSITION = 0x20000;

/// The largest stored count; increments stop there.
inline constexpr int32_t COVREX_COUNT_MAX = 2147483647;

// --- toggle kinds ---
inline constexpr uint8_t COVREX_TOGGLE_ENUM = 0;
inline constexpr uint8_t COVREX_TOGGLE_INT = 1;
inline constexpr uint8_t COVREX_TOGGLE_REG_SCALAR = 4;
inline constexpr uint8_t COVREX_TOGGLE_REG_SCALAR_EXT = 5;
inline constexpr uint8_t COVREX_TOGGLE_SCALAR = 6;
inline constexpr uint8_t COVREX_TOGGLE_SCALAR_EXT = 7;
inline constexpr uint8_t COVREX_TOGGLE_REAL = 8;

// --- item records (each begins with its extras reference) ---

/// Common head of the list-kind records.
struct covrexItemHead {
    void* extras;    ///< attributes and tags, made on demand
    void* next;      ///< next item in the scope's list
    void* testData;  ///< per-test data: a length-prefixed block
};

/// A source position as items store it.
struct covrexItemSrc {
    int32_t fileTableId;  ///< file handle: table id
    int32_t fileIndex;
    int32_t line;
    uint16_t token;
    uint16_t extra;  ///< statement and branch bins: a further 16-bit value
};

/// Covergroup bins (coverpoint, cross, transition, bin groups).
struct covrexCvgBin : covrexItemHead {
    covrexItemSrc src;
    char* name;
    uint8_t kind;  ///< 4-bit code: CVGBIN, ILLEGAL, IGNORE, DEFAULT
    uint32_t flags;
    int32_t itemIndex;  ///< the scope's running item number at creation
    char* text2;
    int32_t count;  ///< -1 = none
    int32_t goal;
    int32_t fileValues[3];
};

/// The single bin of a COVER scope.
struct covrexCoverBin : covrexItemHead {
    int32_t count;
    int32_t goal;
    int32_t limit;
    uint32_t flags;
};

/// Assertion bins.
struct covrexAssertBin : covrexItemHead {
    covrexItemSrc src;
    const char* name;  ///< the fixed name of its cover type
    uint32_t flags;
    int32_t limit;
    int32_t count;
    uint32_t coverType;
};

/// Statement bins of a container.
struct covrexStmtBin : covrexItemHead {
    covrexItemSrc src;
    int32_t stmtNumber;
    uint32_t flags;
    int32_t count;
};

/// Branch bins.
struct covrexBranchBin : covrexItemHead {
    covrexItemSrc src;
    uint32_t flags;
    uint16_t kindBits;  ///< 1 true, 16 if, 2 false, 4 else, 8 all-false
    uint16_t value;
    int32_t count;
};

/// Rows of "UDP"/"FEC" sub-scopes.
struct covrexExprRow : covrexItemHead {
    char* name;
    int32_t count;
    uint32_t flags;
};

/// User-defined items of GENERIC scopes.
struct covrexGenericItem : covrexItemHead {
    covrexItemSrc src;
    char* name;
    uint64_t coverType;  ///< ZINBIN or USERBIN
    int32_t count;       ///< without flag 0x4
    uint8_t* vector;     ///< with flag 0x4: bitLength / 8 + 1 bytes
    uint32_t flags;
    int32_t goal;
    int32_t weight;
    int32_t limit;
    int32_t bitLength;
};

/// FSM state and transition bins.
struct covrexFsmBin : covrexItemHead {
    covrexItemSrc src;
    char* name;
    int32_t count;
    uint8_t transition;  ///< set from flag 0x20000
    uint32_t flags;
    char* text;  ///< state text or transition text
};

/// Toggle values: enumeration, integer, real.
struct covrexToggleEnumBin : covrexItemHead {
    char* name;
    uint32_t flags;
    int32_t count;
};
struct covrexToggleIntBin : covrexItemHead {
    int32_t value;
    uint32_t flags;
    int32_t count;
};
struct covrexToggleRealBin : covrexItemHead {
    double value;
    uint32_t flags;
    int32_t count;
};

/// Fixed toggle records: two bins (kinds 4, 6) and six bins (kinds 5, 7). A count of -1
/// marks a bin not yet created.
struct covrexToggle2 {
    void* extras;  ///< per-bin entries keyed by bin index
    void* testData[2];
    uint16_t codes;  ///< 5 bits per bin
    int32_t counts[2];
};
struct covrexToggle6 {
    void* extras;
    void* testData[6];
    uint32_t codes;
    int32_t counts[6];
};

/// What a builder needs to make any item; unused fields are ignored by the kind.
struct covrexItemTemplate {
    covrexCoverDataT data;  ///< type, flags, count, goal, weight, limit, bit length
    const char* name;       ///< item name / row name / value name
    covrexSourceInfoT src;
    uint16_t extra;       ///< statement and branch bins
    int32_t stmtNumber;   ///< statement bins
    uint16_t branchBits;  ///< branch bins
    uint16_t branchValue;
    int32_t intValue;       ///< integer toggle value; fixed toggles: bin index when no name
    double realValue;       ///< real toggle value
    const char* text;       ///< FSM state/transition text; covergroup bins' second text
    int32_t fileValues[3];  ///< covergroup bins
    const void* testData;   ///< per-test block (length-prefixed), or NULL
};

/// Name of a cover type in messages ("COVREX_CVGBIN"; default bins by their flags).
const char* covrexi_cover_type_name(uint64_t coverType);
/// Covergroup item kind (4-bit code) to cover type: bit 0 stays, bit 1 -> 0x100000,
/// bit 2 -> 0x80000, bit 3 -> 0x200000.
uint64_t covrexi_map_old_cover_flags(uint32_t code);
/// Cover type of a covergroup bin to its 4-bit code.
uint8_t covrexi_cvg_kind_code(uint64_t coverType);
/// The stored 32-bit count of a cover-data record: with flag 0x2 alone a count that does
/// not fit is 2147483647; otherwise the low word.
int32_t covrexi_store_count(const covrexCoverDataT* data);
/// count + delta, saturating at 2147483647 (and at 0 below).
int32_t covrexi_add_count(int32_t count, int64_t delta);
/// Toggle-bin attribute code of flags (5 bits) and back.
uint32_t covrexi_toggle_code(uint32_t flags);
uint32_t covrexi_toggle_code_flags(uint32_t code);
/// Fixed toggle bin names ("toggle_low", "toggle_h_l", ...); NULL past the kind's bins.
const char* covrexi_toggle_bin_name(uint8_t toggleKind, int bin);
/// Bins of a fixed toggle kind (2 or 6), 0 for list kinds and others.
int covrexi_toggle_fixed_bins(uint8_t toggleKind);

/// Appends an item built from tmpl to the handle's current scope; the record, or NULL
/// when the scope kind holds no items of that shape.
void* covrexi_build_cover_item(covrexT db, const covrexItemTemplate* tmpl);
/// The template of item coverindex of scope of a loaded database (texts point into it):
/// 0, or -1 when there is no such item.
int covrexi_item_template(covrexT db, covrexScopeT scope, int coverindex, covrexItemTemplate* t);
/// Copies the item of a current-item slot (template in item) into scope; its index, or
/// -1.
struct covrexCurrentItem;
int covrexi_copy_cover_item(covrexT db, covrexScope* scope, const covrexCurrentItem* slot);

/// Item index of a scope, with its cover type; NULL when there is none. List walks start
/// at the scope's cursor when index is at or after it, and move the cursor.
void* covrexi_find_cover_item(covrexT db, covrexScope* scope, int index, uint64_t* coverType);
/// The data and position of the item a streaming read is delivering (what
/// covrex_GetCoverData answers for it, without the checks of a public call): 0, or -1 when
/// the handle is not streaming or holds no item.
int covrexi_stream_item_data(covrexT db, covrexCoverDataT* data, covrexSourceInfoT* src);
/// covrex_IncrementCover on an item already found with covrexi_find_cover_item (its record
/// and cover type), without looking it up again: 0 or -1.
int covrexi_increment_found_item(covrexT db, covrexScope* scope, int coverindex, void* item, uint64_t type,
                                 int64_t amount);
/// Number of items of a scope.
int covrexi_scope_item_count(covrexT db, covrexScope* scope);
/// The data of item index (flags as reported); 0, or -1 when there is no such item.
int covrexi_cover_item_data(covrexT db, covrexScope* scope, int index, covrexCoverDataT* out);
/// The item's name (statement bins: "#stmt#line#number#" in a handle buffer); NULL when
/// it has none.
const char* covrexi_cover_item_name(covrexT db, covrexScope* scope, int index);

/// A walk over the items of one scope in storage order (index order).
struct covrexItemCursor {
    covrexScope* scope;
    void* item;          ///< the current item (fixed toggles: the record), NULL before the first
    int32_t index;       ///< its index, -1 before the first
    uint64_t coverType;  ///< its cover type
};
/// Starts a walk over scope's items.
void covrexi_item_cursor_init(covrexItemCursor* cursor, covrexScope* scope);
/// Moves to the next item and returns it (NULL at the end). Containers walk their
/// statement list; fixed toggle records give each bin that has been created.
void* covrexi_next_cover_item(covrexT db, covrexItemCursor* cursor);

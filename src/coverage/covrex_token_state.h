// The per-handle state of the token-form record writer and reader (db->tokenState).
// Internal to the token layer.
#pragma once

#include <cstdint>

#include "coverage/covrex.h"
#include "coverage/covrex_db.h"
#include "coverage/covrex_items.h"
#include "coverage/covrex_token_side.h"

struct covrexScope;
struct covrexTokenCstore;

/// The covergroup-bin caches: what the previous covergroup bin had.
struct covrexCvgCache {
    int32_t fileIndex;
    int32_t line;
    int32_t nameIndex;
    const char* prefix;  ///< string-table text, or NULL
};

/// One open scope of the reader.
struct covrexReadLevel {
    covrexScope* tmpl;  ///< the template delivered for it (pool block)
    size_t tmplSize;
    int32_t itemCount;  ///< items delivered so far (the next item's index)
    int32_t skipping;   ///< COVREX_LEVEL_DROPPED: left out whole (covrex_read_hint.h)
    // GROUP scopes of vectors
    uint16_t groupKind;
    int32_t rangeFrom, rangeTo;
    int32_t hasRange;
    int32_t lastIndex;  ///< index of the last toggle; INT32_MIN: none yet
    int32_t ascending;
    uint8_t firstKind;
    uint32_t firstFlags;
    int32_t haveFirst;
    covrexReadLevel* below;
};

struct covrexTokenState {
    // writer
    int32_t toggleSkip;       ///< -1 right after a group record
    int32_t lastToggleIndex;  ///< index of the last toggle written in the group
    int32_t groupAscending;
    int32_t groupHasRange;
    int32_t rangeLo, rangeHi;  ///< the first range of the open vector group
    uint8_t firstKind;         ///< kind, flags and flag word of its first toggle
    uint32_t firstFlags;
    uint8_t firstWidth;
    covrexCvgCache writeCache;
    // reader
    covrexCvgCache readCache;
    covrexReadLevel* top;  ///< innermost open scope
    int32_t depth;
    int32_t skipDepth;        ///< >0: skipping until this depth closes
    covrexItemTemplate item;  ///< the item being delivered
    covrexCurrentItem slot;
    covrexSideRecord pendingSide;  ///< side record of the item being delivered
    int32_t pendingValid;
    int32_t cbResult;  ///< the callback's last answer
    // coverstore data files: bin block, cross-bin contexts (coverage/covrex_token_cstore.h)
    covrexTokenCstore* cstore;  ///< heap, made on first use
};

/// The state of db, made on first use.
covrexTokenState* covrexi_token_state(covrexT db);

/// Deepest scope nesting a tree read takes (the top level is depth 1). A deeper tree is
/// refused as damaged by every read, whole or streaming, in either file form: the scope
/// past the bound is not delivered and the read fails as a corrupt file does.
inline constexpr int32_t COVREX_SCOPE_DEPTH_MAX = 5000;

/// Opens a level of a tree read for tmpl (which it owns from then on). In streaming reads
/// the template's parent becomes the innermost open scope and it takes that scope's
/// under-design-unit flag, as a built tree would, so a callback can walk up from it.
covrexReadLevel* covrexi_read_push_level(covrexT db, covrexTokenState* st, covrexScope* tmpl,
                                         size_t tmplSize);
/// The scope a record read now belongs to: the built scope in a whole-database read, the
/// innermost open template in a streaming one (NULL at the top level).
covrexScope* covrexi_read_container(covrexT db, const covrexTokenState* st);
/// A toggle's canonical name from the file's (levels, text) form, rebuilt against the
/// scopes open around it (text "-": its own name); NULL when it has none or it follows
/// from the toggle's path, which in a streaming read is answered from the parent chain.
const char* covrexi_read_canonical_name(covrexT db, const covrexTokenState* st, const char* toggleName,
                                        const char* text, int levels, bool derived);

/// Hands one record of a tree read to the callback (nothing without one or while a
/// subtree is skipped); a prune answer on a scope or design unit skips its subtree.
void covrexi_read_deliver(covrexTokenState* st, covrexCBFuncT cb, void* ud, covrexT db, int reason,
                          covrexObjT obj, int index);

// Message severity control: user levels, suppression, group settings, the severity
// floor and per-number report limits.
//
// Each catalog entry carries its current level and flag bits that record the user's
// changes; this module decides the level a report is shown at, whether a message may be
// suppressed or lowered, which messages a group setting covers, and when a message has
// used up its report limit. State is process-wide and belongs to one thread.
#pragma once

#include <cstdint>

#include "base/dstr.h"

struct MsgCatalogEntry;
struct RBtree;

// Catalog flag bits.
inline constexpr uint32_t MSGC_SUPPRESSED = 0x01;      ///< run time: suppressed
inline constexpr uint32_t MSGC_USER_LEVEL = 0x02;      ///< run time: level set by the user
inline constexpr uint32_t MSGC_OPTIONAL_ERROR = 0x0C;  ///< an Error that may be suppressed
inline constexpr uint32_t MSGC_SUPPRESSIBLE = 0x10;    ///< an Error that may be suppressed/lowered
inline constexpr uint32_t MSGC_NEVER_SUPPRESS = 0x40;  ///< can never be suppressed
inline constexpr uint32_t MSGC_HIDDEN = 0x80;          ///< run time: discarded uncounted

// Limit modes.
inline constexpr int MSG_LIMIT_LIST = 0;      ///< only listed numbers are limited
inline constexpr int MSG_LIMIT_ALL = 1;       ///< every number but the excluded ones
inline constexpr int MSG_LIMIT_NONE = 2;      ///< as the list mode
inline constexpr int MSG_LIMIT_ERRORS = 3;    ///< stop after the limit count of errors
inline constexpr int MSG_LIMIT_WARNINGS = 4;  ///< stop after the limit count of warnings

/// One number counted against a limit.
struct LimitRecord {
    int32_t number;  ///< the key
    int32_t count;   ///< reports counted so far
    int32_t limit;   ///< reports allowed
};

// Level rules and settings. `how`: 0 report problems (messages 52, 53), 1 quiet,
// 2 hide (msgSuppress: suppress and discard even a never-suppress message), 3 limit.

/// The effective level under the call flags; 0, or 1 for an invalid entry (level not
/// written).
int msgEntryLevel(const MsgCatalogEntry* entry, uint32_t flags, int* level);
/// msgEntryLevel on a number's entry; 1 for an unknown number.
int msgGetEffectiveLevel(int number, uint32_t flags, int* level);
void msgSetSeverityFloor(int level);
int msgGetSeverityFloor();
void msgSetLimitCount(int count);
int msgGetLimitCount();
void msgSetLimitMode(int mode);
int msgGetLimitMode();
/// 0 done or ignored, 1 refused.
int msgSetLevel(int level, int number, int how);
/// 0 done or ignored, 1 refused.
int msgSuppress(int number, int how);
/// 0, or the unknown-number result.
int msgUnsuppress(int number);
/// Makes a known message suppressible (clears never-suppress).
void msgMakeSuppressible(int number);
/// A Warning entry becomes a user-set Error.
void msgPromoteWarning(MsgCatalogEntry* entry);
/// ORs bits into the group mask and sets the group mode (0 suppress, 1 release).
void msgSetGroupMask(uint32_t bits, int mode);
uint32_t msgGetGroupMask();
/// Applies the group mask and mode to one entry.
void msgApplyGroupMask(MsgCatalogEntry* entry);
/// Counts one report against the number's limit; past it, suppresses the number and
/// reports message 189.
void msgCheckLimit(int number);
/// Limit 1000 for every number 9000-9999 that has no record.
void msgPresetRangeLimits();
/// 1 when the number was noted before, else notes it and returns 0.
int msgNoteOnce(int number);
/// The first option pass is done: unknown numbers are no longer reported.
void msgSetFirstOptionPassDone(int done);
int msgGetFirstOptionPassDone();
/// The limit and exclusion trees (created by msgInitialize).
RBtree* msgLimitTree();
RBtree* msgExclusionTree();

// Queries (0 before initialisation or for an unknown number unless stated).
int msgIsSuppressed(int number);
int msgIsDowngraded(int number, int alsoSuppressed);
int msgIsHidden(int number);
int msgIsLevelChanged(int number);
/// 1 before initialisation, for a negative or unknown number or an entry with id 0;
/// else 0 when suppressed, otherwise 1 when the level is Error or Fatal.
int msgIsErrorLevel(int number);
int msgIsSuppressible(const MsgCatalogEntry* entry);
int msgIsDowngradedEntry(const MsgCatalogEntry* entry);
/// The user's severity code of a message (0 Note, 1 Warning, 2 Error, 4 Fatal) or `dflt`.
int msgGetUserSeverity(int number, uint32_t flags, int dflt);
int msgGetDefaultLevel(int number);
int msgExists(int number);
MsgCatalogEntry* msgGetEntry(int number);
/// Initialises the message system if needed and copies the entry (nothing when unknown).
void msgGetCatalogEntry(int number, MsgCatalogEntry* destination);
/// Appends the suppressed numbers ("%d", then ",%d"); the iteration's Tcl code.
int msgListSuppressed(dstr* out);

/// Creates the trees if missing (exclusion tree holding 189).
void msgSeverityCreateTrees();
/// Back to the start state (trees released), for tests.
void msgSeverityReset();

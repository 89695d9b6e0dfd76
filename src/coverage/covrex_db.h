// The database handle record and the core's calls on it: creation and release, the
// open modes, the delayed full read, writing, closing, the current database and the
// version numbers.
//
// Fields that a later part of the core or the file layer owns are kept here as untyped
// references or plain words, named for what they hold; that part gives them their type.
// Everything of a database is carved from its pool (coverage/covrex_mem.h) and released
// with the handle.
#pragma once

#include <cstdint>
#include <string>

#include "base/dstr.h"
#include "base/pool.h"
#include "base/scope_guard.h"
#include "coverage/covrex.h"

struct RBtree;
struct covrexFileStream;
struct covrexScope;
struct covrexNameTable;

/// The cover item being streamed, copied, written or last looked up.
struct covrexCurrentItem {
    uint64_t type;       ///< cover type
    void* item;          ///< the item record (or template in the streaming modes)
    int32_t coverindex;  ///< its index in the scope
    covrexScope* scope;  ///< its scope
};

/// Library switches of the handle.
inline constexpr int32_t COVREX_DB_VERSION_OLD_DU = 6040020;      ///< below: 0x400000 on DUs
inline constexpr int32_t COVREX_DB_VERSION_TAG_REPLAY = 6050026;  ///< above: tags replayed
inline constexpr int32_t COVREX_CLIENT_OLD_LAYOUT = 10020046;     ///< below: old layouts

struct covrexDb {
    int32_t magic;                 ///< COVREX_MAGIC while valid, 0 once released
    covrexFileStream* file;        ///< the open database file stream, or NULL
    char* path;                    ///< pool copy of the file name; NULL when created empty
    int32_t mode;                  ///< open mode 0..4
    covrexCBFuncT streamCallback;  ///< mode 4: receives every finished record
    void* streamUserData;

    // --- the tree ---
    covrexScope* firstTop;  ///< first top-level scope (sibling chain)
    covrexScope* lastTop;   ///< last top-level scope (appends)
    RBtree* duIndex;        ///< design units by name (first use)
    covrexScope* firstDu;   ///< design units in creation order
    covrexScope* lastDu;
    covrexScope* currentScope;       ///< where reads, writes and builders work
    covrexCurrentItem* currentItem;  ///< the current-item slot (NULL when empty)
    covrexScope* writerScope;        ///< streaming writer: innermost open scope
    covrexScope* writerObject;       ///< streaming writer: current open object
    covrexScope* recycledScopes;     ///< scopes released while streaming

    // --- indexes of later parts ---
    RBtree* tagIndex;  ///< tags by text
    uint8_t tagIndexOff;
    void* taggedCursor;     ///< tagged-object iteration in progress
    RBtree* attrNameIndex;  ///< attribute keys met (file layer)
    uint8_t attrNameIndexOff;
    void* toggleGroupCursor;  ///< iteration over the toggle and group index
    uint8_t testNamesWild;    ///< test names may contain wildcards
    RBtree* historyIndex;     ///< history nodes by logical name
    RBtree* testIndex;        ///< test records by number
    int32_t nextTestNumber;   ///< number of test records
    void* rootHistory;        ///< cached root history node
    uint8_t severalRoots, hasMergeNodes, testsRead;
    void* scratch;  ///< per-test scratch block
    int64_t scratchSize;
    void* attrList;               ///< attributes of the database itself
    void* stats;                  ///< statistics state
    void* valueMatrix;            ///< value-matrix table
    void* templates;              ///< creation templates, one per scope kind
    void* ioState;                ///< reader and writer state of the file layer
    covrexNameTable* canonNames;  ///< canonical-name table
    void* fileTable;              ///< the database's file table
    void* fileTableRegistry;      ///< file tables by id
    void* perTest;                ///< per-test data store
    void* perTestTemplate;        ///< per-test template record (session pool)
    void* mergeTable;             ///< merge tables (session pool)
    void* commentTable;           ///< exclusion comments
    void* streamItemExtras;       ///< streaming: attributes and tags of the item described

    // --- memory ---
    Pool pool;          ///< "COVREX pool", kind 19
    RBtree* freeLists;  ///< size classes of released blocks (first release)

    // --- texts ---
    dstr* hierName;       ///< hierarchical names
    dstr* canonName;      ///< derived canonical names
    dstr* fileLayerText;  ///< the file layer's buffer
    char* dbVersionText;  ///< made on first request

    // --- item lookup caches ---
    covrexScope* intToggleCacheScope;  ///< integer toggle value cache: the toggle,
    void* intToggleCacheItem;          ///< the item,
    int32_t intToggleCacheIndex;       ///< and its index

    // --- versions and switches ---
    int32_t dbVersion;  ///< from the file header; <= 0: unknown
    int32_t clientApiVersion;
    char separator;          ///< '/' at creation; the file's once read
    char callerSeparator;    ///< set by covrex_SetPathSeparator, else 0
    uint8_t loaded;          ///< 1 when the whole tree is in memory
    uint8_t escapedNames;    ///< 1: a leading backslash starts an escaped name
    uint8_t duplicateCheck;  ///< mode 0: attaching looks for an existing child
    uint8_t codeUnderDu;     ///< code coverage directly under design units allowed
    uint8_t keepCanonNames;
    uint8_t elementTables;  ///< ordered groups keep an element table
    int32_t tagReplay;      ///< the tag layer's replay word
    uint8_t textForm;       ///< write the older text records
    uint8_t oldLayoutFile;  ///< header says the records are of the older layout
    uint8_t projections;
    uint8_t coverItemTags;  ///< the tag command is tagging cover items ("-bins")
    uint8_t noCoverageCache;
    uint8_t hasPerTestData;         ///< carries lossless merge data (segment 4 of its file)
    int8_t byteSwap;                ///< 1: the file's multi-byte values are reversed; -1 unknown
    int32_t knownEmptyCommentSlot;  ///< -1: none
    int32_t compressionLevel;
    int32_t outputForm;                   ///< 0 one file, 1 contents file, 2 data file
    int64_t coverTypeSelection;           ///< -1: everything
    uint8_t selectionHasNoCode;           ///< the selection takes none of the code-coverage bins
    uint8_t mergeOptions[3];              ///< [1]: test-hit vectors may come from per-test counts
    int32_t mergeMode;                    ///< the merge layer's mode word
    int32_t mergeWord;                    ///< one word of merge state
    covrexNameTable* changedCovergroups;  ///< names of covergroups changed since the read
    int32_t headerValue;                  ///< 4 at creation
    int32_t fileNameCacheNumber;          ///< -99 at creation
    char* fileNameCacheName;
    uint32_t summaryOptions;  ///< low two bits: merge level
    uint32_t mergeHint;       ///< set by a merge while it reads this database (below)
    int64_t testplanCovered, testplanTotal;
    /// Code coverage a write walk left out (scopes whose records keep none): counted per
    /// write, reported once per handle.
    int64_t droppedStmtBins;    ///< statement bins
    int64_t droppedCodeScopes;  ///< branch, expression, condition, FSM, toggle scopes
    int32_t droppedStmtScopes;  ///< scopes that held them
    char* droppedStmtFirst;     ///< type name, newline, path of the first (pool)
    uint8_t droppedStmtReported;

    // --- modification tracking ---
    uint8_t summaryOutOfDate;
    uint8_t isModified;
    uint8_t suppressModified;
    int32_t modifiedSinceSim;
    int32_t changeCounter;

    // --- navigation and matching ---
    int32_t iterateAllCrossAutoBins;  ///< cover lookups on unstored crosses reach their auto bins
    void* impliedBins;                ///< implied-bin records of sparse crosses (covrex_sparse.h)
    covrexScope* pathTestplan;        ///< the testplan a pattern walk follows through its tags

    covrexDb* previousCurrent;  ///< current database before an in-memory open
    char* finalPath;            ///< mode 1: where the temporary goes at close
    char* tempPath;             ///< mode 1: the temporary being written

    // --- token form (coverage/covrex_token.h) ---
    void* stringTable;       ///< covrexStringTable of the file being read or written
    uint64_t countTypeMask;  ///< cover types whose counts are kept in full
    void* tokenState;        ///< token-form record writer/reader state (first use)
    void* changeState;       ///< change tracking (coverage/covrex_changes.h; first use)
    void* coverstore;        ///< coverstore signature and hit stream (covrex_cstore.h)

    // --- trend samples (coverage/covrex_trend.h) ---
    int32_t trendSampleCount;
    char** trendSampleNames;  ///< trendSampleCount entries, made on first name
};

// --- versions ---
/// "20200052", made once in the session pool.
const char* covrexi_api_version_text();
/// Forgets the cached text (the block is not returned).
void covrexi_reset_api_version_text();
/// The API version as a number.
int64_t covrexi_api_version();
/// The database version as text (pool block kept in the handle); NULL for an invalid handle.
const char* covrexi_db_version_text(covrexT db);

// --- the current database ---
/// Makes db current; returns the previous one.
covrexT covrexi_set_current_db(covrexT db);
/// Makes db current until the scope ends, then the previous one again.
[[nodiscard]] inline auto covrexi_current_db_guard(covrexT db)
{
    return ScopeGuard([previous = covrexi_set_current_db(db)] { covrexi_set_current_db(previous); });
}
void covrexi_make_current(covrexT db);
covrexT covrexi_current_db();

// --- checks ---
/// 1 for a non-null handle with the magic word.
int covrexi_handle_ok(covrexT db);
/// covrexi_handle_ok, reporting 6804 (while a handler is registered) when it fails.
int covrexi_check_db(covrexT db);
/// 1 in modes 2 and 3 / in modes 1 and 4.
inline bool covrexi_is_read_streaming(covrexT db) { return db->mode == 2 || db->mode == 3; }
inline bool covrexi_is_write_streaming(covrexT db) { return db->mode == 1 || db->mode == 4; }
/// Refuses a call outside mode 0 with 6810 naming it (0), else runs the delayed full
/// read when needed and answers 1 (0 when that read fails).
int covrexi_need_full_tree(covrexT db, const char* callName);

// --- life cycle ---
/// A new handle (see the open calls); NULL when a mode-1 output cannot be opened.
covrexT covrexi_create_handle(const char* path, int mode, int32_t clientApiVersion, int outputForm);
/// Releases texts, statistics, pool, free lists and session-pool records; clears the
/// magic word. The handle is no longer current nor remembered by another handle.
void covrexi_free_handle(covrexT db);
/// The file a read of path opens: when path is no plain file and names a coverstore, the
/// coverstore's data file; otherwise path itself (empty for NULL).
std::string covrexi_file_to_read(const char* path);
/// Opens a file in memory: header now, body on first need. NULL on failure.
covrexT covrexi_open_in_memory(const char* path, int mode, int32_t clientApiVersion);
/// The delayed full read (mode 0, not loaded); db, or NULL when the read failed.
covrexT covrexi_load_full(covrexT db);
/// Runs covrexi_load_full when the tree is not yet in memory; 1 when it is (now).
int covrexi_ensure_loaded(covrexT db);
/// A streaming read through cb; the handle on success (the caller releases it), NULL.
covrexT covrexi_open_read_stream(const char* path, int mode, int oldLayoutOption, covrexCBFuncT cb,
                                 void* userdata, int32_t clientApiVersion, int newLayoutOption);
/// The merge hint word: a merge reading this database as an input sets it (from its
/// callbacks, per instance) to change what the rest of the read delivers. Bit 0x40: fixed
/// toggles whose bins are all zero and carry nothing else are left out
/// (coverage/covrex_read_hint.h). Bit 0x2: the merge skips excluded statement bins without
/// hits itself; the read still delivers every statement bin, since the merge pairs them
/// by their order.
inline constexpr uint32_t COVREX_HINT_DROP_ZERO_TOGGLES = 0x40;
inline constexpr uint32_t COVREX_HINT_EXCLUDED_EMPTY_STATEMENTS = 0x2;
inline uint32_t covrexi_get_merge_hint(covrexT db) { return db ? db->mergeHint : 0; }
inline void covrexi_set_merge_hint(covrexT db, uint32_t word)
{
    if (db)
        db->mergeHint = word;
}
/// Mode 3 form of covrex_OpenReadStreamV.
int covrexi_open_read_stream_alt(const char* path, covrexCBFuncT cb, void* userdata,
                                 int32_t clientApiVersion);
/// Output forms 1 and 2 of covrex_OpenWriteStreamV.
covrexT covrexi_open_write_toc(const char* path, int32_t clientApiVersion);
covrexT covrexi_open_write_data(const char* path, int32_t clientApiVersion);
/// A mode-4 handle writing to cb.
covrexT covrexi_open_write_stream_cb(covrexCBFuncT cb, void* userdata, int32_t clientApiVersion);
/// Writes to a temporary beside path, renamed into place after a successful finish: 0,
/// or -1 (the file at path unchanged).
int covrexi_write_db(const char* path, covrexT db, covrexScopeT scope, int recurse, int64_t coverTypeMask);
/// Writes the trailing sections and closes the file: 0 or -1 (reported).
int covrexi_finish_write(covrexT db);
/// Finishes and releases: 0, or -1 (invalid handle; mode 1 write not finished).
int covrexi_close(covrexT db);
/// 1 while a streaming-write open has not yet flushed a scope.
int covrexi_stream_written();
void covrexi_set_stream_written(int value);

/// Default compression level new handles copy.
int covrexi_default_compression_level();
/// Back to the start-up state: no current database, default level, no API text. Tests.
void covrexi_reset_handle_state();

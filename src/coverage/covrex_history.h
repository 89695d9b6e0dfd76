// History nodes and test records: the record layouts that the attribute, tag and
// property calls read and write. The calls that make, name, link and iterate them live
// with the history part; the layouts are here so that every part of the core agrees on
// them.
//
// Every history node begins with the object marker 7 and its history kind, which is how
// a non-scope object is told from a scope (whose first word is its 64-bit type).
#pragma once

#include <cstddef>
#include <cstdint>

#include "coverage/covrex.h"

/// First word of every non-scope object.
inline constexpr int32_t COVREX_OBJECT_MARKER = 7;

/// History kinds (the second word of a non-scope object).
inline constexpr int32_t COVREX_HISTORY_TEST = 1;
inline constexpr int32_t COVREX_HISTORY_MERGEE = 2;
inline constexpr int32_t COVREX_HISTORY_TESTPLAN = 4096;
inline constexpr int32_t COVREX_ATTR_LIST_KEYED = 0x2000;
inline constexpr int32_t COVREX_ATTR_LIST_INDEXED = 0x4000;

/// A history node (mergee, testplan) and the common head of a test record.
struct covrexHistoryNode {
    int32_t marker;      ///< COVREX_OBJECT_MARKER
    int32_t kind;        ///< history kind
    void* attrs;         ///< attribute list
    char* logicalName;   ///< key in the history index; a test's name
    char* physicalName;  ///< the file the node stands for, or NULL
    char* version;       ///< database version text ("" when set to NULL)
    char* parentName;    ///< the parent's logical name, or NULL
    covrexHistoryNode* parent;
    covrexHistoryNode* nextSibling;
    covrexHistoryNode* firstChild;
    covrexHistoryNode* lastChild;
};

/// A test record (history kind 1).
struct covrexTestRecord : covrexHistoryNode {
    int32_t testIndex;   ///< bit number in test-hit vectors
    uint32_t flags;      ///< 1: visited by the merge
    int32_t status;      ///< "TESTSTATUS"; 4 = potential test
    double simTime;      ///< "SIMTIME"
    char* timeUnit;      ///< "TIMEUNIT"
    double cpuTime;      ///< "CPUTIME"
    char* seed;          ///< "SEED"
    char* command;       ///< "TESTCMD"
    char* simArgs;       ///< "OSTRELARGS"
    char* comment;       ///< "TESTCOMMENT"
    char* date;          ///< "DATE"
    char* user;          ///< "USERNAME"
    int32_t compulsory;  ///< "COMPULSORY"
    covrexT db;          ///< owning database
    char* tagText;       ///< tag lines handed over by the file reader
    void* summary;       ///< copy of a coverage summary, or NULL
    void* valueMatrix;   ///< value matrix, or NULL
    void* tags;          ///< tag list (newest first)
};

// ---------------------------------------------------------------------------------------
// The history part's own calls (the public ones are in coverage/covrex_history_api.h).
// ---------------------------------------------------------------------------------------

#include "coverage/covrex_history_api.h"

/// All history kinds at once, as a kind filter.
inline constexpr int32_t COVREX_HISTORY_ALL = 4099;

/// The head of one record of a file's history section, as the file layer hands it over.
/// The file layer fills it; the history part takes the names, the attribute list and the
/// tag text into the node it makes and clears the pending state after each node.
struct covrexHistoryRecord {
    int32_t code;        ///< -1 test, -22 mergee, -21 testplan, -4 attribute, -6 tag, -30 end
    int32_t kind;        ///< history kind, or 0 for a head that gave the code alone
    int32_t namesGiven;  ///< 1 when the four names below came as texts of the record
    char* logicalName;   ///< pool texts (NULL: none)
    char* physicalName;
    char* version;
    char* parentName;
    void* attrs;    ///< pending attribute list for the next node (or NULL)
    char* tagText;  ///< pending newline-separated tag lines (or NULL)
};

/// 1 for a history node of kind 1, 2 or 4096 (the attribute-list kinds are not nodes).
bool covrexi_is_history_node(const void* obj, int32_t* kind = nullptr);
/// 1 for a test record.
bool covrexi_is_test_record(const void* obj);
/// Kind code of the Covrex calls for a history kind and back; 0 for anything else.
uint32_t covrexi_history_kind_code(int32_t kind);
int32_t covrexi_history_code_kind(uint32_t code);

/// Makes the history index of the handle (when absent) and clears the wildcard-names byte.
void covrexi_history_index_init(covrexT db);
/// The logical name covrex_CreateHistoryNode gives a node of path (process-wide buffer,
/// overwritten by the next call).
const char* covrexi_history_logical_name(const char* path);
/// Test clock: fn answers seconds and milliseconds instead of the wall clock (NULL: the
/// wall clock again).
void covrexi_set_history_clock(void (*fn)(int64_t* seconds, int* millis));
/// A new node (cleared, marker, kind, names, parent, version, owning database). No checks.
covrexHistoryNode* covrexi_new_history_node(covrexT db, covrexHistoryNode* parent, const char* logicalName,
                                            const char* physicalName, int32_t kind);
/// The name calls (history nodes only, else 6825 argument 2).
int covrexi_set_logical_name(covrexT db, covrexObjT node, const char* text);
const char* covrexi_get_physical_name(covrexT db, covrexObjT node);
int covrexi_set_parent_logical_name(covrexT db, covrexObjT node, const char* text);
const char* covrexi_get_parent_logical_name(covrexT db, covrexObjT node, const char* fallback);
/// Unlinks a node from its parent's child list (parent, parent name and sibling cleared).
void covrexi_unlink_history_node(covrexHistoryNode* node);
/// The merge steps.
covrexObjT covrexi_clone_history_node(covrexT dst, covrexT src, covrexObjT node);
void covrexi_combine_history_node(covrexT db, covrexObjT node, covrexT otherDb, covrexObjT other);
/// 1 when the handle's history reader found mergee nodes.
int covrexi_has_mergee_nodes(covrexT db);
/// The MD5 signature text of 16 digest bytes ("%x" each, no padding) into out (33 bytes).
void covrexi_history_signature_text(const uint8_t digest[16], char out[33]);

// --- test records ---
/// Stores the 13 fields (texts copied): 0, or -1 after 6803.
int covrexi_set_test_data(covrexT db, covrexObjT test, const char* fileName, const char* testName, int status,
                          double simTime, const char* timeUnit, double cpuTime, const char* seed,
                          const char* command, const char* simArgs, const char* comment, int compulsory,
                          const char* date, const char* user);
/// A test record by name or pattern (see the history part); NULL when none.
covrexObjT covrexi_find_test(covrexT db, const char* text, int reverse);
void covrexi_set_test_flags(covrexT db, covrexObjT test, uint32_t mask, int set);
int covrexi_test_flags(covrexT db, covrexObjT test, uint32_t mask);
/// The record's 1080-byte summary copy, or NULL.
void* covrexi_get_test_summary(covrexT db, covrexObjT test);
/// Size of a test record's summary copy.
inline constexpr size_t COVREX_TEST_SUMMARY_SIZE = 1080;

// --- the file layer's entry points ---
/// Reads the history section of the file being read: 0, or -1 / the file layer's failure.
int covrexi_read_history(covrexT db);
/// Makes the test record of one read record (scratch filled by the file layer; names from
/// rec when it gave them, else from the pending attributes). The record, or NULL.
covrexObjT covrexi_test_from_record(covrexTestRecord* scratch, covrexT db, covrexHistoryRecord* names);
/// Writes the history section of the file being written: 0 or the first failure.
int covrexi_write_history(covrexT db);
/// The file a history node stands for (see the history part); NULL when none.
const char* covrexi_locate_history_file(covrexT db, covrexObjT node, const char* dir);
/// path when it names an existing file, else dir/path, else other/path; NULL when none.
/// The result lives in a process-wide buffer until the next call.
const char* covrexi_try_file_in_dir(const char* path, const char* dir, const char* other);

// --- iterators (kinds 5 and 6: history walks; 7: node-list walks) ---
/// Releases a history iterator (ucis_FreeIterator hands kinds 5..7 over).
void covrexi_free_history_iterator(covrexT db, covrexIteratorT iterator);
/// One step of a node-list walk; NULL at the end (the walk then starts over).
covrexObjT covrexi_node_list_scan(covrexT db, covrexIteratorT iterator);
void covrexi_node_list_iterator_free(covrexIteratorT iterator);

/// Number of history nodes, counting up to limit.
int covrexi_history_node_count(covrexT db, int limit);
/// Number of tests (>= 0) when known, else -1.
int covrexi_known_test_count(covrexT db);
/// The name of a test record or history node, or NULL for any other object.
const char* covrexi_history_name(covrexObjT obj);
/// The test record after previous (NULL: the first) in history order, or NULL.
covrexObjT covrexi_next_test(covrexT db, covrexObjT previous);

// History nodes and test records: the record layouts that the attribute, tag and
// property calls read and write. The calls that make, name, link and iterate them live
// with the history part; the layouts are here so that every part of the core agrees on
// them.
//
// Every history node begins with the object marker 7 and its history kind, which is how
// a non-scope object is told from a scope (whose first word is its 64-bit type).
#pragma once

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
    int32_t marker;                 ///< COVREX_OBJECT_MARKER
    int32_t kind;                   ///< history kind
    void* attrs;                    ///< attribute list
    char* logicalName;              ///< key in the history index; a test's name
    char* physicalName;             ///< the file the node stands for, or NULL
    char* version;                  ///< database version text ("" when set to NULL)
    char* parentName;               ///< the parent's logical name, or NULL
    covrexHistoryNode* parent;
    covrexHistoryNode* nextSibling;
    covrexHistoryNode* firstChild;
    covrexHistoryNode* lastChild;
};

/// A test record (history kind 1).
struct covrexTestRecord : covrexHistoryNode {
    int32_t testIndex;              ///< bit number in test-hit vectors
    uint32_t flags;                 ///< 1: visited by the merge
    int32_t status;                 ///< "TESTSTATUS"; 4 = potential test
    double simTime;                 ///< "SIMTIME"
    char* timeUnit;                 ///< "TIMEUNIT"
    double cpuTime;                 ///< "CPUTIME"
    char* seed;                     ///< "SEED"
    char* command;                  ///< "TESTCMD"
    char* simArgs;                  ///< "OSTRELARGS"
    char* comment;                  ///< "TESTCOMMENT"
    char* date;                     ///< "DATE"
    char* user;                     ///< "USERNAME"
    int32_t compulsory;             ///< "COMPULSORY"
    covrexT db;                     ///< owning database
    char* tagText;                  ///< tag lines handed over by the file reader
    void* summary;                  ///< copy of a coverage summary, or NULL
    void* valueMatrix;              ///< value matrix, or NULL
    void* tags;                     ///< tag list (newest first)
};

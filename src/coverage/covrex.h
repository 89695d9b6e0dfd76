/* The Covrex and UCIS calling interface of the coverage database: the records the calls
 * exchange and the calls of the database handle and its error reports.
 *
 * This header is plain C so that C programs linking libtarnel can use it. Every call takes
 * the database handle first and checks it; a failed check is reported (message 6804 and
 * the others of the coverage family) only while an error handler is registered, and the
 * call then returns its failure value (-1, NULL, 0). One thread: the current database,
 * the registered handler and the static result records are process-wide.
 */
#ifndef COVERAGE_COVREX_H
#define COVERAGE_COVREX_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- handles ---- */

/* The open database (the record lives in coverage/covrex_db.h). */
typedef struct covrexDb* covrexT;
/* A scope of the tree (the records live in coverage/covrex_scope.h). */
typedef struct covrexScope* covrexScopeT;
/* Any object a call may take: a scope, a test record or a history node. */
typedef void* covrexObjT;

/* The library's own interface version; clients below 10020046 see the old layouts. */
#define COVREX_API_VERSION 20200052
#define COVREX_MAGIC 123456

/* Open modes (the handle's mode word). */
#define COVREX_MODE_IN_MEMORY 0
#define COVREX_MODE_WRITE_STREAM 1
#define COVREX_MODE_READ_STREAM 2
#define COVREX_MODE_READ_STREAM_ALT 3
#define COVREX_MODE_WRITE_STREAM_CB 4

/* ---- records exchanged with the calls ---- */

/* A source file: the id of a file table of the database and the file's number in it.
 * The null handle is {-1, 0}; a handle is valid when both words are >= 0. */
typedef struct covrexFileHandle {
    int32_t tableid;
    int32_t fileindex;
} covrexFileHandleT;

/* A source position; the empty one is {-1, -1}, line 0, token -1. */
typedef struct covrexSourceInfo {
    covrexFileHandleT filehandle;
    int32_t line;
    int32_t token;
} covrexSourceInfoT;

/* Hit data of a cover item. With flag 0x4 the count is a byte vector of bitlen bits. */
typedef struct covrexCoverData {
    uint64_t type;    /* cover type */
    uint32_t flags;   /* cover flags */
    int32_t reserved; /* alignment */
    union {
        uint64_t int64; /* the count */
        uint8_t* bytevector;
    } data;
    int32_t goal; /* at-least value */
    int32_t weight;
    int32_t limit;
    int32_t bitlen; /* bits of a vector count */
} covrexCoverDataT;

/* An attribute value. Kinds: 0 int, 1 float, 2 double, 3 string, 4 byte block, 5 64-bit
 * int, 6 keyed list, 7 indexed list (the lists are the attribute part's objects). */
#define COVREX_ATTR_INT 0
#define COVREX_ATTR_FLOAT 1
#define COVREX_ATTR_DOUBLE 2
#define COVREX_ATTR_STRING 3
#define COVREX_ATTR_MEMBLK 4
#define COVREX_ATTR_INT64 5
#define COVREX_ATTR_KEYED_LIST 6
#define COVREX_ATTR_INDEXED_LIST 7

typedef struct covrexAttrValue {
    int32_t type;
    union {
        int64_t i64value;
        int32_t ivalue;
        float fvalue;
        double dvalue;
        const char* svalue;
        struct {
            int32_t size;
            uint8_t* value;
        } mvalue;
        void* list;
    } u;
} covrexAttrValueT;

/* Reasons of a callback record. */
#define COVREX_REASON_DU 1
#define COVREX_REASON_TEST 2
#define COVREX_REASON_SCOPE 3
#define COVREX_REASON_CVBIN 4
#define COVREX_REASON_ENDSCOPE 5

/* Callback answers. */
#define COVREX_SCAN_CONTINUE (-1)
#define COVREX_SCAN_STOP (-2)

/* One record handed to a callback; also the object reference of messages. */
typedef struct covrexCBData {
    int32_t reason;
    covrexT db;
    covrexObjT obj;
    int32_t coverindex;
} covrexCBDataT;

typedef int (*covrexCBFuncT)(void* userdata, covrexCBDataT* cbdata);

/* The error record a registered handler receives; overwritten by the next report. */
typedef struct covrexError {
    int32_t msgno;      /* catalog number, e.g. 6804 */
    int32_t severity;   /* 0 Note, 1 Warning, 2 Error or Fatal */
    const char* msgstr; /* the formatted text without trailing white space */
} covrexErrorT;

typedef void (*covrexErrorHandler)(void* userdata, covrexErrorT* err);

/* The handler value that prints each message as usual and stores the address of the
 * error record into the pointer that the user data names (when not NULL). */
#define COVREX_ERROR_HANDLER_PRINT ((covrexErrorHandler)(intptr_t)-1)

/* ---- error handler ---- */

/* Registers the handler (NULL switches reporting off). */
void covrex_RegisterErrorHandler(covrexErrorHandler handler, void* userdata);
void ucis_RegisterErrorHandler(covrexErrorHandler handler, void* userdata);
/* The registered pair, through the pointers that are not NULL. */
void covrex_GetErrorHandler(covrexErrorHandler* handler, void** userdata);
/* Both report 6875 (Warning); the first returns NULL, the second -1. */
covrexT ucis_ReadXmlInterchange(const char* path, void* arg);
int ucis_WriteXmlInterchange(covrexT db, const char* path, void* arg);

/* ---- opening, writing, closing ---- */

/* NULL path: a new empty database (mode 0, loaded). Else the header of the file is read
 * and the body on first need. NULL on failure. */
covrexT covrex_OpenV(const char* path, int32_t clientApiVersion);
covrexT covrex_Open(const char* path);
/* Reads the file once, handing each record to the callback; 0 or -1 (6809 for NULL). */
int covrex_OpenReadStreamV(const char* path, covrexCBFuncT cb, void* userdata, int32_t clientApiVersion);
int covrex_OpenReadStream(const char* path, covrexCBFuncT cb, void* userdata);
/* A mode-1 handle writing to path (through a temporary renamed into place at close);
 * NULL after message 7 when the file cannot be made. */
covrexT covrex_OpenWriteStreamV(const char* path, int32_t clientApiVersion);
covrexT covrex_OpenWriteStream(const char* path);
/* Writes the database (or one scope's subtree) to path; 0 or -1. The old file stays
 * whole when the write fails. */
int covrex_Write(covrexT db, const char* path, covrexScopeT scope, int recurse, int64_t coverTypeMask);
int ucis_Write(covrexT db, const char* path, covrexScopeT scope, int recurse, int64_t coverTypeMask);
/* Finishes and releases the database: 0, -1 for an invalid handle or (mode 1) a write
 * that could not be finished. */
int covrex_Close(covrexT db);
int ucis_Close(covrexT db);

/* ---- handle properties ---- */

/* The database version (20200052 while unknown); 0 for an invalid handle, silently. */
int32_t covrex_DBVersion(covrexT db);
const char* covrex_Filename(covrexT db);
int covrex_IsModified(covrexT db);
int covrex_ModifiedSinceSim(covrexT db);
/* 0, or -1 for an invalid handle. */
int covrex_SetPathSeparator(covrexT db, char separator);
/* The separator; 0 for an invalid handle. */
char covrex_GetPathSeparator(covrexT db);
/* A negative level becomes -1; db NULL sets the default new handles copy. The stored
 * level. */
int covrex_SetCompressionLevel(covrexT db, int level);

/* ---- scopes: creation (NULL after a report) ---- */

/* The UCIS form of a source position: the file handle by reference. */
typedef struct ucisSourceInfo {
    covrexFileHandleT* filehandle;
    int32_t line;
    int32_t token;
} ucisSourceInfoT;

/* In the streaming-write modes the calls fill the handle's template of the kind and
 * return it; the stream writer finishes it when the next scope begins. */
covrexScopeT covrex_CreateScope(covrexT db, covrexScopeT parent, const char* name,
                                const covrexSourceInfoT* src, int weight, int language, uint64_t type,
                                uint32_t flags);
covrexScopeT ucis_CreateScope(covrexT db, covrexScopeT parent, const char* name, const ucisSourceInfoT* src,
                              int weight, int language, uint64_t type, uint32_t flags);
covrexScopeT covrex_CreateInstance(covrexT db, covrexScopeT parent, const char* name,
                                   const covrexSourceInfoT* src, int weight, int language, uint64_t type,
                                   covrexScopeT du, uint32_t flags);
covrexScopeT ucis_CreateInstance(covrexT db, covrexScopeT parent, const char* name,
                                 const ucisSourceInfoT* src, int weight, int language, uint64_t type,
                                 covrexScopeT du, uint32_t flags);
covrexScopeT covrex_CreateInstanceByName(covrexT db, covrexScopeT parent, const char* name,
                                         const covrexSourceInfoT* src, int weight, int language,
                                         uint64_t type, const char* duName, uint32_t flags);
covrexScopeT ucis_CreateInstanceByName(covrexT db, covrexScopeT parent, const char* name,
                                       const ucisSourceInfoT* src, int weight, int language, uint64_t type,
                                       const char* duName, uint32_t flags);
covrexScopeT covrex_CreateCross(covrexT db, covrexScopeT parent, const char* name,
                                const covrexSourceInfoT* src, int weight, int language, int numPoints,
                                covrexScopeT* points);
covrexScopeT ucis_CreateCross(covrexT db, covrexScopeT parent, const char* name, const ucisSourceInfoT* src,
                              int weight, int language, int numPoints, covrexScopeT* points);
covrexScopeT covrex_CreateCrossByName(covrexT db, covrexScopeT parent, const char* name,
                                      const covrexSourceInfoT* src, int weight, int language, int numPoints,
                                      char** pointNames);
covrexScopeT ucis_CreateCrossByName(covrexT db, covrexScopeT parent, const char* name,
                                    const ucisSourceInfoT* src, int weight, int language, int numPoints,
                                    char** pointNames);
/* Toggle kinds 0 enum, 1 int, 4..7 scalars, 8 real (kept as 1 with attribute "TKIND" 8);
 * direction 0..3. */
covrexScopeT covrex_CreateToggle(covrexT db, covrexScopeT parent, const char* name, const char* canonicalName,
                                 uint32_t flags, int toggleKind, int direction);
/* metric 2 enum, 3 int, 4 scalar, 5 scalar with Z (type 1 net, 2 register); direction 1..4. */
covrexScopeT ucis_CreateToggle(covrexT db, covrexScopeT parent, const char* name, const char* canonicalName,
                               uint32_t flags, int metric, int toggleType, int direction);

/* ---- cover items ---- */

/* The index of the new item, or -1. */
int ucis_CreateNextCover(covrexT db, covrexScopeT parent, const char* name, const covrexCoverDataT* data,
                         const ucisSourceInfoT* src);
int covrex_CreateNextCover(covrexT db, covrexScopeT parent, const char* name, const covrexCoverDataT* data,
                           const covrexSourceInfoT* src);
/* 0 or -1; each out-parameter may be NULL. Texts live until the next call. */
int ucis_GetCoverData(covrexT db, covrexScopeT parent, int coverindex, char** name, covrexCoverDataT* data,
                      ucisSourceInfoT* src);
int covrex_GetCoverData(covrexT db, covrexScopeT parent, int coverindex, char** name, covrexCoverDataT* data,
                        covrexSourceInfoT* src);
uint64_t covrex_GetCoverType(covrexT db, covrexScopeT parent, int coverindex);
uint32_t ucis_GetCoverFlags(covrexT db, covrexScopeT parent, int coverindex);
uint32_t covrex_GetCoverFlags(covrexT db, covrexScopeT parent, int coverindex);
int ucis_GetCoverFlag(covrexT db, covrexScopeT parent, int coverindex, uint32_t mask);
int covrex_GetCoverFlag(covrexT db, covrexScopeT parent, int coverindex, uint32_t mask);
void covrex_SetCoverFlag(covrexT db, covrexScopeT parent, int coverindex, uint32_t mask, int set);
int ucis_IncrementCover(covrexT db, covrexScopeT parent, int coverindex, int64_t increment);
int covrex_IncrementCover(covrexT db, covrexScopeT parent, int coverindex, int64_t increment);
int ucis_SetCoverData(covrexT db, covrexScopeT parent, int coverindex, covrexCoverDataT* data);
int covrex_SetCoverData(covrexT db, covrexScopeT parent, int coverindex, covrexCoverDataT* data);
int covrex_SetCoverCount(covrexT db, covrexScopeT parent, int coverindex, int64_t count);
int covrex_SetCoverGoal(covrexT db, covrexScopeT parent, int coverindex, int32_t goal);
int covrex_SetCoverLimit(covrexT db, covrexScopeT parent, int coverindex, int32_t limit);
int covrex_SetCoverWeight(covrexT db, covrexScopeT parent, int coverindex, int32_t weight);
int covrex_RemoveCover(covrexT db, covrexScopeT parent, int coverindex);
int covrex_GetScopeNumCovers(covrexT db, covrexScopeT parent);
/* Removes every cover item of scope, keeping its child scopes: 0, or -1. */
int covrex_ClearScope(covrexT db, covrexScopeT scope);
int covrex_GetToggleInfo(covrexT db, covrexScopeT toggle, const char** canonicalName, int* toggleKind,
                         int* direction);
int covrex_GetToggleCovered(covrexT db, covrexScopeT toggle);
/* 0 for a branch scope (outputs filled), 1 for any other scope. */
int covrex_GetBCoverInfo(covrexT db, covrexScopeT scope, int* hasElse, int* branchKind, int* numBranches);

/* ---- scopes: removal, binding, properties ---- */

int covrex_RemoveScope(covrexT db, covrexScopeT scope);
int ucis_RemoveScope(covrexT db, covrexScopeT scope);
/* Binds an instance to a design unit (in memory): 0 or -1. */
int covrex_InstanceSetDU(covrexT db, covrexScopeT instance, covrexScopeT du);
covrexScopeT covrex_GetInstanceDU(covrexT db, covrexScopeT instance);
const char* covrex_GetInstanceDUName(covrexT db, covrexScopeT instance);
covrexScopeT covrex_MatchDU(covrexT db, const char* name);
covrexScopeT covrex_ScopeParent(covrexT db, covrexScopeT scope);
covrexScopeT covrex_ScopeGetTop(covrexT db, covrexScopeT scope);
const char* covrex_GetScopeName(covrexT db, covrexScopeT scope);
int covrex_SetScopeName(covrexT db, covrexScopeT scope, const char* name);
/* The stored type; clients below API version 10020046 get the old layout. */
uint64_t covrex_GetScopeType(covrexT db, covrexScopeT scope);
uint32_t covrex_GetScopeFlags(covrexT db, covrexScopeT scope);
void covrex_SetScopeFlags(covrexT db, covrexScopeT scope, uint32_t flags);
int covrex_GetScopeFlag(covrexT db, covrexScopeT scope, uint32_t mask);
void covrex_SetScopeFlag(covrexT db, covrexScopeT scope, uint32_t mask, int set);
int covrex_GetScopeWeight(covrexT db, covrexScopeT scope);
int covrex_SetScopeWeight(covrexT db, covrexScopeT scope, int weight);
int covrex_SetScopeGoal(covrexT db, covrexScopeT scope, float goal);
/* Source language 0..11, anything else 12. */
int covrex_GetScopeSourceType(covrexT db, covrexScopeT scope);
int covrex_GetScopeSourceInfo(covrexT db, covrexScopeT scope, covrexSourceInfoT* src);
int ucis_GetScopeSourceInfo(covrexT db, covrexScopeT scope, ucisSourceInfoT* src);
int covrex_SetScopeSourceInfo(covrexT db, covrexScopeT scope, const covrexSourceInfoT* src);
int ucis_SetScopeSourceInfo(covrexT db, covrexScopeT scope, const ucisSourceInfoT* src);
int covrex_SetScopeFileHandle(covrexT db, covrexScopeT scope, const covrexFileHandleT* fh);
/* Clone flags: 1 tags, 2 attributes, 4 cover items, 8 the scope's own file table. */
covrexScopeT covrex_CloneScope(covrexT target, covrexScopeT targetParent, covrexT source, covrexScopeT scope,
                               int cloneFlags, int recurse);
/* 0 and *count; a scope that is no cross reports 6819 and stores 0. */
int covrex_GetNumCrossedCvps(covrexT db, covrexScopeT cross, int* count);
int covrex_GetIthCrossedCvp(covrexT db, covrexScopeT cross, int index, covrexScopeT* point);
/* "library.primary(secondary)" or "library.primary" in a buffer valid until the next call. */
const char* covrex_ComposeDUName(const char* library, const char* primary, const char* secondary);
/* Splits a design-unit name; the outputs (each may be NULL) point into a buffer valid
 * until the next call and are NULL for absent parts. */
void covrex_ParseDUName(const char* name, char** library, char** primary, char** secondary);

/* ---- group scopes and ordered range lists ---- */

/* Kinds 1, 2, 3, 5, 4098, 4099, 8196, 12292; 0x2000 marks an ordered group whose ranges
 * are count pairs (first, last). */
covrexScopeT covrex_CreateGroupScope(covrexT db, covrexScopeT parent, int kind, const char* name,
                                     uint32_t flags, int count, const int32_t* ranges);
int covrex_GetGroupInfo(covrexT db, covrexScopeT group, int* kind, const char** name, int* count,
                        const int32_t** ranges);
int covrex_ExpandOrderedGroupRangeList(covrexT db, covrexScopeT group, int count, const int32_t* ranges);
int covrex_AddToOrderedGroupRangeList(covrexT db, covrexScopeT group, int element);
covrexScopeT covrex_GetOrderedGroupElementByIndex(covrexT db, covrexScopeT group, int element);

/* ---- cloning items, transitions, per-kind questions ---- */

/* Flags: 1 tags, 2 attributes. The index of the new item, or -1. */
int covrex_CloneCover(covrexT target, covrexScopeT targetScope, covrexT source, covrexScopeT sourceScope,
                      int coverindex, int cloneFlags);
covrexScopeT covrex_CreateTransition(covrexT db, covrexScopeT parent, const char* name,
                                     const covrexSourceInfoT* src, int weight, int language,
                                     covrexScopeT itemScope);
covrexScopeT covrex_CreateTransitionByName(covrexT db, covrexScopeT parent, const char* name,
                                           const covrexSourceInfoT* src, int weight, int language,
                                           const char* itemName);
int covrex_GetECCoverNumHeaders(covrexT db, covrexScopeT scope);
/* 0 and *header, or 1. */
int covrex_GetECCoverHeader(covrexT db, covrexScopeT scope, int index, const char** header);
int covrex_GetToggleKind(covrexT db, covrexScopeT scope, int* kind);

/* ---- navigation (in memory; 6810 naming the call in the streaming modes) ---- */

/* Object kinds: 0 none, 1 history node or test record, 2 scope, 4 the current item. */
int covrex_ObjKind(covrexT db, covrexObjT obj);
/* The next child of parent (NULL: the top level) after previous whose type is in mask. */
covrexScopeT covrex_NextSubScope(covrexT db, covrexScopeT parent, covrexScopeT previous, uint64_t mask);
/* The next scope of the whole tree in depth-first pre-order whose type is in mask. */
covrexScopeT covrex_NextScopeInDB(covrexT db, covrexScopeT previous, uint64_t mask);
covrexScopeT covrex_NextPackage(covrexT db, covrexScopeT previous);
/* The next design unit (every mode; packages skipped). */
covrexScopeT covrex_NextDU(covrexT db, covrexScopeT previous);
covrexScopeT covrex_NextInstOfDU(covrexT db, covrexScopeT previous, covrexScopeT du);
/* 1 with *coverindex moved to the next item whose cover type is in mask, else 0. */
int covrex_NextCoverInScope(covrexT db, covrexScopeT scope, int* coverindex, int64_t mask);
/* 1 with *scope and *coverindex moved to the next item of the whole database (a negative
 * index starts the walk), 0 at the end. */
int covrex_NextCoverInDB(covrexT db, covrexScopeT* scope, int* coverindex, int64_t mask);
covrexObjT covrex_NextTest(covrexT db, covrexObjT previous);
int covrex_NumTests(covrexT db);
/* Calls cb (reason 2) for each test record whose name matches pattern; the count or -1. */
int covrex_SearchTests(covrexT db, const char* pattern, covrexCBFuncT cb, void* userdata);
uint64_t covrex_GetObjType(covrexT db, covrexObjT obj);
int covrex_ScopeIsUnderDU(covrexT db, covrexScopeT scope);
int covrex_ScopeIsUnderCoverInstance(covrexT db, covrexScopeT scope);
const char* covrex_GetIthCrossedCvpName(covrexT db, covrexScopeT cross, int index);
int ucis_GetIthCrossedCvp(covrexT db, covrexScopeT cross, int index, covrexScopeT* point);
const char* covrex_GetTransitionItemName(covrexT db, covrexScopeT transition);
covrexScopeT covrex_GetTransitionItem(covrexT db, covrexScopeT transition);

/* ---- matching ---- */

covrexScopeT covrex_MatchScopeByName(covrexT db, covrexScopeT parent, const char* name);
covrexScopeT covrex_MatchScopeByNameAndType(covrexT db, covrexScopeT parent, const char* name, uint64_t type);
covrexScopeT covrex_MatchScopeByNameTypeAndAttr(covrexT db, covrexScopeT parent, const char* name,
                                                uint64_t mask, const char* key,
                                                const covrexAttrValueT* value);
covrexScopeT covrex_MatchScopeBySrcInfo(covrexT db, covrexScopeT parent, const covrexSourceInfoT* src,
                                        uint32_t maskLow, uint32_t maskHigh, int useStmtNumber);
/* The item index, or -1. */
int covrex_MatchCoverInScope(covrexT db, covrexScopeT scope, const char* name);
int covrex_MatchCoverBySrcInfo(covrexT db, covrexScopeT scope, const covrexSourceInfoT* src, int stmtNumber,
                               uint32_t maskLow, uint32_t maskHigh);
int covrex_MatchCoverByHandle(covrexT db, covrexScopeT scope, covrexT sourceDb, covrexScopeT sourceScope,
                              int sourceIndex);

/* ---- paths ---- */

covrexScopeT covrex_MatchScopeByPath(covrexT db, const char* path);
/* 1 found, 0 not, -1 error; *scope and *coverindex are always written. */
int covrex_MatchCoverByPath(covrexT db, const char* path, covrexScopeT* scope, int* coverindex);
covrexScopeT ucis_MatchScopeByUniqueID(covrexT db, covrexScopeT scope, const char* uniqueId);
covrexScopeT ucis_CaseAwareMatchScopeByUniqueID(covrexT db, covrexScopeT scope, const char* uniqueId);
covrexScopeT ucis_MatchCoverByUniqueID(covrexT db, covrexScopeT scope, const char* uniqueId, int* coverindex);
covrexScopeT ucis_CaseAwareMatchCoverByUniqueID(covrexT db, covrexScopeT scope, const char* uniqueId,
                                                int* coverindex);
/* Pattern walks: -1 at the end, -2 when a callback asked to stop. */
int covrex_PathCallBack(covrexT db, int recurse, const char* path, const char* duNamePattern,
                        uint64_t descendMask, uint64_t reportMask, uint64_t coverMask, covrexCBFuncT cb,
                        void* userdata);
int covrex_MatchCallBack(covrexT db, const char* namePattern, const char* duNamePattern, uint64_t descendMask,
                         uint64_t reportMask, uint64_t coverMask, covrexCBFuncT cb, void* userdata);

/* ---- iterators and handle properties ---- */

typedef struct covrexIterator* covrexIteratorT;
covrexIteratorT ucis_ScopeIterate(covrexT db, covrexScopeT parent, uint64_t scopeMask);
covrexScopeT ucis_ScopeScan(covrexT db, covrexIteratorT iterator);
covrexIteratorT ucis_CoverIterate(covrexT db, covrexScopeT parent, uint64_t coverMask);
int ucis_CoverScan(covrexT db, covrexIteratorT iterator);
covrexIteratorT ucis_TaggedObjIterate(covrexT db, const char* tagName);
covrexObjT ucis_TaggedObjScan(covrexT db, covrexIteratorT iterator, int* coverindex);
covrexIteratorT ucis_ObjectTagsIterate(covrexT db, covrexObjT obj, int coverindex);
const char* ucis_ObjectTagsScan(covrexT db, covrexIteratorT iterator);
void ucis_FreeIterator(covrexT db, covrexIteratorT iterator);
/* Properties 0 parent scope, 1 top scope, 2 design unit, 3 history parent, 4 history root. */
covrexObjT ucis_GetHandleProperty(covrexT db, covrexObjT obj, int property);
int ucis_SetHandleProperty(covrexT db, covrexObjT obj, int property, covrexObjT value);
/* A static record valid until the next call, or NULL. */
covrexFileHandleT* ucis_CreateFileHandle(covrexT db, const char* fileName, const char* workDir);

/* ---- switches ---- */

void covrex_SuppressModified(covrexT db, int flag);
void covrex_SetIterateAllCrossAutoBins(covrexT db, int value);
int covrex_GetIterateAllCrossAutoBins(covrexT db);

/* ---- attributes (kinds 0..7; lists are objects of their own) ---- */

int covrex_AttrAdd(covrexT db, covrexObjT obj, int coverindex, const char* key, covrexAttrValueT* value);
/* The value (a shared record for a predefined key, valid until the next call), or NULL. */
covrexAttrValueT* covrex_AttrMatch(covrexT db, covrexObjT obj, int coverindex, const char* key);
/* 1 with the value copied, 0 when absent. */
int covrex_AttrGet(covrexT db, covrexObjT obj, int coverindex, const char* key, covrexAttrValueT* value);
/* The key after key (NULL: the first), or NULL at the end. */
const char* covrex_AttrNext(covrexT db, covrexObjT obj, int coverindex, const char* key,
                            covrexAttrValueT** value);
const char* covrex_AttrGetNext(covrexT db, covrexObjT obj, int coverindex, const char* key,
                               covrexAttrValueT* value);
/* 0 removed, 1 no such stored attribute, -1 error. */
int covrex_AttrRemove(covrexT db, covrexObjT obj, int coverindex, const char* key);
int covrex_AttrArraySize(covrexT db, covrexObjT list);
const char* covrex_GetLastPredefAttrKey(void);
const char* covrex_NextAttrName(covrexT db, const char* previous);

/* ---- UCIS properties ---- */

int ucis_GetIntProperty(covrexT db, covrexObjT obj, int coverindex, int property);
int ucis_SetIntProperty(covrexT db, covrexObjT obj, int coverindex, int property, int value);
const char* ucis_GetStringProperty(covrexT db, covrexObjT obj, int coverindex, int property);
int ucis_SetStringProperty(covrexT db, covrexObjT obj, int coverindex, int property, const char* value);
double ucis_GetRealProperty(covrexT db, covrexObjT obj, int coverindex, int property);
int ucis_SetRealProperty(covrexT db, covrexObjT obj, int coverindex, int property, double value);

/* ---- tags ---- */

int ucis_AddObjTag(covrexT db, covrexObjT obj, const char* tag);
int ucis_RemoveObjTag(covrexT db, covrexObjT obj, const char* tag);
/* the same calls under their Covrex names */
int covrex_AddObjTag(covrexT db, covrexObjT obj, const char* tag);
int covrex_RemoveObjTag(covrexT db, covrexObjT obj, const char* tag);
int covrex_AddScopeTag(covrexT db, covrexScopeT scope, const char* tag);
int covrex_RemoveScopeTag(covrexT db, covrexScopeT scope, const char* tag);
int covrex_GetObjNumTags(covrexT db, covrexObjT obj);
int covrex_GetScopeNumTags(covrexT db, covrexScopeT scope);
int covrex_GetObjIthTag(covrexT db, covrexObjT obj, int index, const char** tag);
int covrex_GetScopeIthTag(covrexT db, covrexScopeT scope, int index, const char** tag);
int covrex_SetObjTags(covrexT db, covrexObjT obj, int count, const char** tags);
int covrex_SetScopeTags(covrexT db, covrexScopeT scope, int count, const char** tags);
int covrex_BeginTaggedObj(covrexT db, const char* tag, covrexObjT* obj);
int covrex_BeginTagged(covrexT db, const char* tag, covrexObjT* obj);
int covrex_NextTagged(covrexT db, covrexObjT* obj);
int covrex_NextTaggedObj(covrexT db, covrexObjT* obj);
const char* covrex_NextTag(covrexT db, const char* previous);

/* ---- file tables ---- */

int covrex_CreateNullFileHandle(covrexFileHandleT* fh);
int covrex_IsValidFileHandle(covrexT db, const covrexFileHandleT* fh);
int covrex_GetFileNum(covrexT db, const covrexFileHandleT* fh);
covrexScopeT covrex_GetFileTableScope(covrexT db, const covrexFileHandleT* fh);
int covrex_FileTableSize(covrexT db, covrexScopeT scope);
const char* covrex_FileTableName(covrexT db, covrexScopeT scope, int number);
const char* covrex_GetFileName(covrexT db, const covrexFileHandleT* fh);
const char* covrex_FileInfoToString(covrexT db, const covrexFileHandleT* fh);
int covrex_FileTableUpdateName(covrexT db, covrexScopeT scope, int number, const char* name);
int covrex_FileTableRemove(covrexT db, covrexScopeT scope, const char* name);

/* ---- exclusion comments, tag weights ---- */

int covrex_SetComment(covrexT db, covrexObjT obj, int coverindex, const char* text);
const char* covrex_GetComment(covrexT db, covrexObjT obj, int coverindex);
int covrex_SetObjTagWeight(covrexT db, covrexObjT obj, int coverindex, const char* tag, int weight);
int covrex_GetObjTagWeight(covrexT db, covrexObjT obj, int coverindex, const char* tag);
int covrex_RemoveObjTagWeight(covrexT db, covrexObjT obj, int coverindex, const char* tag);

#ifdef __cplusplus
}
#endif

/* History nodes, test records, per-test data, formal data. */
#include "coverage/covrex_history_api.h"
/* Walks, write-stream scope ends, goals, weights, summaries, total coverage. */
#include "coverage/covrex_figures_api.h"

#endif /* COVERAGE_COVREX_H */

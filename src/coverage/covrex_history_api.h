/* The Covrex and UCIS calls of history nodes, test records, test-hit vectors, per-test
 * counts, the formal-verification data of tests and scopes.
 *
 * Plain C, included by coverage/covrex.h. History nodes are objects (covrexObjT) whose
 * first word is 7; the Covrex calls name their kinds by kind codes, the UCIS calls by the
 * small kinds (1 test, 2 mergee, 4096 testplan).
 */
#ifndef COVERAGE_COVREX_HISTORY_API_H
#define COVERAGE_COVREX_HISTORY_API_H

#include <stdint.h>

#include "coverage/covrex.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Kind codes of the Covrex history calls. */
#define COVREX_HISTORYNODE_TEST 0xdeaffeedu
#define COVREX_HISTORYNODE_MERGE 0xfeedbeefu
#define COVREX_HISTORYNODE_TESTPLAN 0xdeadbeefu
/* History kinds of the UCIS calls. */
#define UCIS_HISTORYNODE_TEST 1
#define UCIS_HISTORYNODE_MERGE 2
#define UCIS_HISTORYNODE_TESTPLAN 4096
#define UCIS_HISTORYNODE_ALL 4099

/* The test data ucis_SetTestData / ucis_GetTestData exchange. */
typedef struct covrexTestData {
    int32_t teststatus;       /* "TESTSTATUS" */
    double simtime;           /* "SIMTIME" */
    const char* timeunit;     /* "TIMEUNIT" */
    const char* runcwd;       /* "RUNCWD" */
    double cputime;           /* "CPUTIME" */
    const char* seed;         /* "SEED" */
    const char* cmd;          /* "TESTCMD" */
    const char* args;         /* "OSTRELARGS" */
    int32_t compulsory;       /* "COMPULSORY" */
    const char* date;         /* "DATE" */
    const char* username;     /* "USERNAME" */
    double cost;              /* "#COST#" */
    const char* toolcategory; /* "#TOOLCAT#" */
} covrexTestDataT;

/* A caller's view of a test-hit vector: bit n is bit n % 8 of byte n / 8. A negative bit
 * count lets the byte count govern. */
typedef struct covrexTestMask {
    uint8_t* bytes;
    int32_t bitcount;
    int32_t bytecount;
} covrexTestMaskT;

/* History node lists: bit p of a vector stands for the p-th node of its kind. */
typedef struct covrexHistoryNodeList {
    uint8_t* tests;
    int32_t testBytes;
    uint8_t* testplans;
    int32_t testplanBytes;
    uint8_t* mergees;
    int32_t mergeeBytes;
} covrexHistoryNodeListT;

/* Tool information of a formal run: six texts. */
typedef struct covrexFormalToolInfo {
    const char* tool;
    const char* version;
    const char* setup;
    const char* db;
    const char* rpt;
    const char* log;
} covrexFormalToolInfoT;

/* ---- history nodes (Covrex: kind codes) ---- */

covrexObjT covrex_CreateHistoryNode(covrexT db, const char* path, uint32_t kindCode);
covrexObjT covrex_NextHistoryNode(covrexT db, covrexObjT previous, uint32_t kindCode);
covrexObjT covrex_NextHistoryRoot(covrexT db, covrexObjT previous, uint32_t kindCode);
covrexObjT covrex_HistoryRoot(covrexT db);
covrexObjT covrex_NextHistoryLookup(covrexT db, covrexObjT previous, const char* key, const char* value,
                                    uint32_t kindCode);
covrexObjT covrex_GetHistoryNodeParent(covrexT db, covrexObjT node);
covrexObjT covrex_GetNextHistoryNodeChild(covrexT db, covrexObjT parent, covrexObjT previous);
/* 1 when linked, 0 on a rejected argument. */
int covrex_AddHistoryNodeChild(covrexT db, covrexObjT parent, covrexObjT child);
/* The MD5 of the file's text, each byte printed "%x" (pool text), or NULL. */
const char* covrex_CalculateHistorySignature(covrexT db, const char* path);
covrexObjT covrex_CloneHistoryNode(covrexT dst, covrexT src, covrexObjT node);

/* ---- history nodes (UCIS: kinds) ---- */

covrexObjT ucis_CreateHistoryNode(covrexT db, covrexObjT parent, const char* logicalName,
                                  const char* physicalName, int kind);
int ucis_RemoveHistoryNode(covrexT db, covrexObjT node);
covrexIteratorT ucis_HistoryIterate(covrexT db, covrexObjT node, int kindMask);
covrexObjT ucis_HistoryScan(covrexT db, covrexIteratorT iterator);
int ucis_SetHistoryNodeParent(covrexT db, covrexObjT node, covrexObjT parent);
covrexObjT ucis_GetHistoryNodeParent(covrexT db, covrexObjT node);
const char* ucis_GetHistoryNodeVersion(covrexT db, covrexObjT node);
int ucis_SetHistoryNodeVersion(covrexT db, covrexObjT node, const char* version);
uint64_t ucis_GetNonScopeType(covrexT db, covrexObjT obj);

/* ---- test records ---- */

covrexObjT covrex_AddTest(covrexT db, const char* fileName, const char* testName, int status, double simTime,
                          const char* timeUnit, double cpuTime, const char* seed, const char* command,
                          const char* simArgs, const char* comment, int compulsory, const char* date,
                          const char* user);
covrexObjT covrex_AddPotentialTest(covrexT db, const char* testName);
int covrex_GetTestData(covrexT db, covrexObjT test, const char** fileName, const char** testName, int* status,
                       double* simTime, const char** timeUnit, double* cpuTime, const char** seed,
                       const char** command, const char** simArgs, const char** comment, int* compulsory,
                       const char** date, const char** user);
const char* covrex_GetTestName(covrexT db, covrexObjT test);
int covrex_SetTestName(covrexT db, covrexObjT test, const char* name);
int covrex_GetTestIndex(covrexT db, covrexObjT test);
covrexObjT covrex_GetIthTest(covrexT db, int index);
/* Flags bit 2: the attributes too. */
covrexObjT covrex_CloneTest(covrexT dst, covrexObjT test, int flags);
int covrex_RemoveTest(covrexT db, covrexObjT test);
/* summary: the 1080-byte coverage summary record, copied whole. */
int covrex_SetTestSummary(covrexT db, covrexObjT test, const void* summary);
int ucis_SetTestData(covrexT db, covrexObjT test, const covrexTestDataT* data);
int ucis_GetTestData(covrexT db, covrexObjT test, covrexTestDataT* data);

/* ---- test-hit vectors and history node lists ---- */

int covrex_AssocCoverTest(covrexT db, covrexObjT test, covrexScopeT scope, int coverindex);
covrexObjT covrex_NextCoverTest(covrexT db, covrexScopeT scope, int coverindex, covrexObjT previous);
int covrex_GetCoverTestMask(covrexT db, covrexScopeT scope, int coverindex, covrexTestMaskT* mask);
int covrex_SetCoverTestMask(covrexT db, covrexScopeT scope, int coverindex, const covrexTestMaskT* mask);
int covrex_OrCoverTestMask(covrexT db, covrexTestMaskT* mask, covrexObjT test);
covrexHistoryNodeListT* ucis_CreateHistoryNodeList(void);
int ucis_FreeHistoryNodeList(covrexT db, covrexHistoryNodeListT* list);
int ucis_AddToHistoryNodeList(covrexT db, covrexHistoryNodeListT* list, covrexObjT node);
int ucis_RemoveFromHistoryNodeList(covrexT db, covrexHistoryNodeListT* list, covrexObjT node);
covrexIteratorT ucis_HistoryNodeListIterate(covrexT db, covrexHistoryNodeListT* list);
int ucis_SetHistoryNodeListAssoc(covrexT db, covrexScopeT scope, int coverindex, covrexHistoryNodeListT* list,
                                 int assocType);
covrexHistoryNodeListT* ucis_GetHistoryNodeListAssoc(covrexT db, covrexScopeT scope, int coverindex,
                                                     int assocType);

/* ---- per-test counts ---- */

void covrex_SetNumTestsLimit(covrexT db, int limit);
int covrex_AssocCoverDataTest(covrexT db, covrexObjT test, covrexScopeT scope, int coverindex,
                              const covrexCoverDataT* data);
covrexCoverDataT* covrex_GetCoverDataTest(covrexT db, covrexObjT test, covrexScopeT scope, int coverindex,
                                          covrexCoverDataT* data);
int covrex_SetTestplanCoverage(covrexT db, double percentage);

/* ---- formal-verification data ---- */

/* An environment handle is a keyed-list attribute value (kind 6) carved from the pool. */
int covrex_SetFormalStatus(covrexT db, covrexObjT test, covrexScopeT scope, int status);
int covrex_GetFormalStatus(covrexT db, covrexObjT test, covrexScopeT scope, int* status);
int covrex_SetFormalRadius(covrexT db, covrexObjT test, covrexScopeT scope, int radius, const char* clock);
int covrex_GetFormalRadius(covrexT db, covrexObjT test, covrexScopeT scope, int* radius, const char** clock);
int covrex_SetFormalWitness(covrexT db, covrexObjT test, covrexScopeT scope, const char* text);
int covrex_GetFormalWitness(covrexT db, covrexObjT test, covrexScopeT scope, const char** text);
int covrex_SetFormallyUnreachableCoverTest(covrexT db, covrexObjT test, covrexScopeT scope, int coverindex);
int covrex_ClearFormallyUnreachableCoverTest(covrexT db, covrexObjT test, covrexScopeT scope, int coverindex);
int covrex_GetFormallyUnreachableCoverTest(covrexT db, covrexObjT test, covrexScopeT scope, int coverindex,
                                           int* value);
covrexAttrValueT* covrex_AddFormalEnv(covrexT db, const char* name, covrexScopeT scope);
int covrex_FormalEnvGetData(covrexT db, const covrexAttrValueT* env, const char** name, covrexScopeT* scope);
covrexAttrValueT* covrex_NextFormalEnv(covrexT db, const covrexAttrValueT* previous);
int covrex_AssocFormalInfoTest(covrexT db, covrexObjT test, const covrexFormalToolInfoT* info,
                               const covrexAttrValueT* env, const char* context);
int covrex_FormalTestGetInfo(covrexT db, covrexObjT test, covrexFormalToolInfoT** info,
                             covrexAttrValueT** env, const char** context);
int covrex_AssocAssumptionFormalEnv(covrexT db, const covrexAttrValueT* env, covrexScopeT scope);
covrexScopeT covrex_NextFormalEnvAssumption(covrexT db, const covrexAttrValueT* env, covrexScopeT previous);
int covrex_SetFormalMode(covrexT db, covrexScopeT scope, int mode);
int covrex_GetFormalMode(covrexT db, covrexScopeT scope, int* mode);
int covrex_SetProofRadius(covrexT db, covrexScopeT scope, int radius);
int covrex_GetProofRadius(covrexT db, covrexScopeT scope, int* radius);
int covrex_GetFormallyUnreachableCover(covrexT db, covrexScopeT scope, int coverindex, int* flag);
int covrex_GetFormallyUnreachableScope(covrexT db, covrexScopeT scope, int* flag);

/* The UCIS forms of the per-test formal calls (same arguments). */
int ucis_SetFormalStatus(covrexT db, covrexObjT test, covrexScopeT scope, int status);
int ucis_GetFormalStatus(covrexT db, covrexObjT test, covrexScopeT scope, int* status);
int ucis_SetFormalRadius(covrexT db, covrexObjT test, covrexScopeT scope, int radius, const char* clock);
int ucis_GetFormalRadius(covrexT db, covrexObjT test, covrexScopeT scope, int* radius, const char** clock);
int ucis_SetFormalWitness(covrexT db, covrexObjT test, covrexScopeT scope, const char* text);
int ucis_GetFormalWitness(covrexT db, covrexObjT test, covrexScopeT scope, const char** text);
int ucis_SetFormallyUnreachableCoverTest(covrexT db, covrexObjT test, covrexScopeT scope, int coverindex);
int ucis_ClearFormallyUnreachableCoverTest(covrexT db, covrexObjT test, covrexScopeT scope, int coverindex);
int ucis_GetFormallyUnreachableCoverTest(covrexT db, covrexObjT test, covrexScopeT scope, int coverindex,
                                         int* value);
covrexAttrValueT* ucis_AddFormalEnv(covrexT db, const char* name, covrexScopeT scope);
int ucis_FormalEnvGetData(covrexT db, const covrexAttrValueT* env, const char** name, covrexScopeT* scope);
covrexAttrValueT* ucis_NextFormalEnv(covrexT db, const covrexAttrValueT* previous);
int ucis_AssocFormalInfoTest(covrexT db, covrexObjT test, const covrexFormalToolInfoT* info,
                             const covrexAttrValueT* env, const char* context);
int ucis_FormalTestGetInfo(covrexT db, covrexObjT test, covrexFormalToolInfoT** info, covrexAttrValueT** env,
                           const char** context);
int ucis_AssocAssumptionFormalEnv(covrexT db, const covrexAttrValueT* env, covrexScopeT scope);
covrexScopeT ucis_NextFormalEnvAssumption(covrexT db, const covrexAttrValueT* env, covrexScopeT previous);

#ifdef __cplusplus
}
#endif

#endif /* COVERAGE_COVREX_HISTORY_API_H */

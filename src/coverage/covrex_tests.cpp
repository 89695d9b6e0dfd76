// Test records: adding them (in memory and while a stream is written), their thirteen
// fields, test indexes (never reused), finding them by name or pattern, flags, summary
// copies, and the UCIS test-data record over the predefined attributes.
#include <cstdint>
#include <cstring>

#include "base/rbtree.h"
#include "coverage/covrex_attr.h"
#include "coverage/covrex_db.h"
#include "coverage/covrex_error.h"
#include "coverage/covrex_history.h"
#include "coverage/covrex_mem.h"
#include "coverage/covrex_ops.h"
#include "types/cmd_tokens.h"

namespace {

// Creates, fills, finds and copies test records, which are history nodes of a database. An object
// handed in by a caller goes through testArg or covrexi_is_test_record before asTest casts it,
// because the cast itself checks nothing. New records come from covrex_AddTest, which
// covrex_AddPotentialTest and covrex_CloneTest also call; it draws testIndex from the database's
// counter, and covrex_GetIthTest later searches by that number. Many of the public calls run
// fullRead first, so that a database whose load was delayed is complete before its records are
// used. The UCIS pair at the end works through attribute calls instead of storeFields.
covrexTestRecord* asTest(covrexObjT obj) { return static_cast<covrexTestRecord*>(obj); }

/// A test argument: a test record, else 6803.
bool testArg(covrexObjT obj)
{
    // The error is reported here, so callers only have to return their own failure value (-1, NULL
    // or nothing).
    if (covrexi_is_test_record(obj))
        return true;
    COVREX_REPORT(6803);
    return false;
}

/// The delayed full read the test calls run in mode 0.
void fullRead(covrexT db)
{
    // Does nothing in the other modes or once the database is loaded, so calling it repeatedly
    // costs only this test.
    if (db->mode == COVREX_MODE_IN_MEMORY && !db->loaded)
        covrexi_ensure_loaded(db);
}

// NULL counts as a name without wildcards. Only * and ? are looked for; a name with brackets alone
// is taken as plain text.
bool hasWildcard(const char* text) { return text && std::strpbrk(text, "*?") != nullptr; }

// The key is the number itself packed into a pointer, not the address of one, while the item is a
// record. Insertion and search must both pack it the same way. Comparing instead of subtracting
// keeps the sign right for numbers far apart, where a difference could overflow.
int32_t compareTestIndex(const void* key, const void* item)
{
    int32_t k = static_cast<int32_t>(reinterpret_cast<intptr_t>(key));
    int32_t i = static_cast<const covrexTestRecord*>(item)->testIndex;
    return k < i ? -1 : (k > i ? 1 : 0);
}

// Fills eleven of the thirteen fields; the file name and test name are left to the caller, since
// the two ways of creating a record set them differently. Strings are duplicated into db, so the
// caller's buffers may go away afterwards. The owner is recorded too: cloning and the summary call
// find the database through t->db.
void storeFields(covrexT db, covrexTestRecord* t, int status, double simTime, const char* timeUnit,
                 double cpuTime, const char* seed, const char* command, const char* simArgs,
                 const char* comment, int compulsory, const char* date, const char* user)
{
    t->status = status;
    t->simTime = simTime;
    t->timeUnit = covrexi_strdup(db, timeUnit);
    t->cpuTime = cpuTime;
    t->seed = covrexi_strdup(db, seed);
    t->command = covrexi_strdup(db, command);
    t->simArgs = covrexi_strdup(db, simArgs);
    t->comment = covrexi_strdup(db, comment);
    t->compulsory = compulsory;
    t->date = covrexi_strdup(db, date);
    t->user = covrexi_strdup(db, user);
    t->db = db;
}

}  // namespace

// Overwrites all thirteen fields of an existing record but leaves its testIndex alone. The test
// name goes through covrexi_set_logical_name, as in covrex_SetTestName, rather than being assigned
// like the file name. The database is not marked modified here; covrex_AddTest does that before
// calling.
int covrexi_set_test_data(covrexT db, covrexObjT test, const char* fileName, const char* testName, int status,
                          double simTime, const char* timeUnit, double cpuTime, const char* seed,
                          const char* command, const char* simArgs, const char* comment, int compulsory,
                          const char* date, const char* user)
{
    if (!testArg(test))
        return -1;
    covrexTestRecord* t = asTest(test);
    t->physicalName = covrexi_strdup(db, fileName);
    covrexi_set_logical_name(db, t, testName);
    storeFields(db, t, status, simTime, timeUnit, cpuTime, seed, command, simArgs, comment, compulsory, date,
                user);
    return 0;
}

covrexObjT covrex_AddTest(covrexT db, const char* fileName, const char* testName, int status, double simTime,
                          const char* timeUnit, double cpuTime, const char* seed, const char* command,
                          const char* simArgs, const char* comment, int compulsory, const char* date,
                          const char* user)
{
    if (!covrexi_check_db(db))
        return nullptr;
    covrexTestRecord* t = nullptr;
    // While streaming, a test is accepted only when there is no current scope, writer scope or
    // writer object. Otherwise 6853 is reported and no record is made. The node is built directly
    // with both names, so only storeFields remains to be run.
    if (covrexi_is_write_streaming(db)) {
        if (db->currentScope || db->writerScope || db->writerObject) {
            COVREX_REPORT(6853);
            return nullptr;
        }
        t = static_cast<covrexTestRecord*>(
            covrexi_new_history_node(db, nullptr, testName, fileName, COVREX_HISTORY_TEST));
        storeFields(db, t, status, simTime, timeUnit, cpuTime, seed, command, simArgs, comment, compulsory,
                    date, user);
    } else {
        // The load comes before the new node is created and numbered, so the record is added to a
        // complete database.
        fullRead(db);
        covrexi_mark_db_modified(db, nullptr, 0);
        t = static_cast<covrexTestRecord*>(
            ucis_CreateHistoryNode(db, nullptr, testName, fileName, COVREX_HISTORY_TEST));
        if (!t)
            return nullptr;
        if (covrexi_set_test_data(db, t, fileName, testName, status, simTime, timeUnit, cpuTime, seed,
                                  command, simArgs, comment, compulsory, date, user) != 0)
            return nullptr;
    }
    // Reached only on success, so a refused or failed call uses up no number. Both branches share
    // the counter.
    t->testIndex = db->nextTestNumber++;
    return t;
}

// Only the name and the status 4 are given; every other number is zero and every other string
// NULL. It fails in the same cases as covrex_AddTest.
covrexObjT covrex_AddPotentialTest(covrexT db, const char* testName)
{
    return covrex_AddTest(db, nullptr, testName, 4, 0.0, nullptr, 0.0, nullptr, nullptr, nullptr, nullptr, 0,
                          nullptr, nullptr);
}

// Any output pointer may be NULL when the caller does not want that field. The strings handed out
// are the record's own pointers, not copies, so the caller must not free them. On failure no
// output is written.
int covrex_GetTestData(covrexT db, covrexObjT test, const char** fileName, const char** testName, int* status,
                       double* simTime, const char** timeUnit, double* cpuTime, const char** seed,
                       const char** command, const char** simArgs, const char** comment, int* compulsory,
                       const char** date, const char** user)
{
    if (!covrexi_check_db(db))
        return -1;
    fullRead(db);
    if (!testArg(test))
        return -1;
    const covrexTestRecord* t = asTest(test);
    if (fileName)
        *fileName = t->physicalName;
    if (testName)
        *testName = t->logicalName;
    if (status)
        *status = t->status;
    if (simTime)
        *simTime = t->simTime;
    if (timeUnit)
        *timeUnit = t->timeUnit;
    if (cpuTime)
        *cpuTime = t->cpuTime;
    if (seed)
        *seed = t->seed;
    if (command)
        *command = t->command;
    if (simArgs)
        *simArgs = t->simArgs;
    if (comment)
        *comment = t->comment;
    if (compulsory)
        *compulsory = t->compulsory;
    if (date)
        *date = t->date;
    if (user)
        *user = t->user;
    return 0;
}

// NULL is returned for a bad database or object and also for a record that has no name, so the
// result alone does not tell these apart.
const char* covrex_GetTestName(covrexT db, covrexObjT test)
{
    if (!covrexi_check_db(db))
        return nullptr;
    fullRead(db);
    return testArg(test) ? asTest(test)->logicalName : nullptr;
}

int covrex_SetTestName(covrexT db, covrexObjT test, const char* name)
{
    if (!covrexi_check_db(db))
        return -1;
    fullRead(db);
    if (!testArg(test))
        return -1;
    // NULL is refused before anything changes, but an empty string is accepted as a name.
    if (!name) {
        COVREX_REPORT(6825, 3, "covrex_SetTestName");
        return -1;
    }
    covrexi_set_logical_name(db, test, name);
    covrexi_mark_db_modified(db, nullptr, 0);
    return 0;
}

int covrex_GetTestIndex(covrexT, covrexObjT test)
{
    // A NULL test gives -1 at once, without going through testArg and its error report.
    if (!test)
        return -1;
    if (!testArg(test))
        return -1;
    return asTest(test)->testIndex;
}

// Finds a test by its testIndex, not by its position in the list. With records numbered 4, 5 and
// 7, index 7 gives the third one and index 6 gives NULL.
covrexObjT covrex_GetIthTest(covrexT db, int index)
{
    if (!covrexi_check_db(db))
        return nullptr;
    fullRead(db);
    int n = covrex_NumTests(db);
    if (n <= 0)
        return nullptr;
    // The current database is switched for all of the tree work and put back before the one return
    // below. A return added in between would leave the caller with the wrong current database.
    covrexT previous = covrexi_set_current_db(db);
    // The tree is built on first use and refilled when its size differs from the number of tests.
    // An existing tree is emptied and reused, so it is created only once.
    if (!db->testIndex || RBcount(db->testIndex) != n) {
        if (db->testIndex)
            RBclear(db->testIndex);
        else
            db->testIndex = RBcreate(compareTestIndex, covrexi_tree_alloc, covrexi_tree_free_noop);
        for (covrexObjT t = covrex_NextTest(db, nullptr); t; t = covrex_NextTest(db, t))
            RBinsert(db->testIndex, reinterpret_cast<void*>(static_cast<intptr_t>(asTest(t)->testIndex)), t);
    }
    covrexObjT found = RBis_empty(db->testIndex)
                           ? nullptr
                           : RBfind(db->testIndex, reinterpret_cast<void*>(static_cast<intptr_t>(index)));
    covrexi_set_current_db(previous);
    return found;
}

// Copies a record into dst, which must be an in-memory database. The copy is made by
// covrex_AddTest and so gets a new testIndex from dst, not the number it had in its source.
covrexObjT covrex_CloneTest(covrexT dst, covrexObjT test, int flags)
{
    if (!covrexi_check_db(dst))
        return nullptr;
    if (dst->mode != COVREX_MODE_IN_MEMORY) {
        COVREX_REPORT(6810, "covrex_CloneTest");
        return nullptr;
    }
    if (!testArg(test))
        return nullptr;
    covrexTestRecord* t = asTest(test);
    covrexT src = t->db;
    // The source may no longer be a usable database. Its fields are then still copied from the
    // record, but the load here and the attribute copy below are skipped.
    if (covrexi_handle_ok(src))
        fullRead(src);
    fullRead(dst);
    auto* copy = static_cast<covrexTestRecord*>(
        covrex_AddTest(dst, t->physicalName, t->logicalName, t->status, t->simTime, t->timeUnit, t->cpuTime,
                       t->seed, t->command, t->simArgs, t->comment, t->compulsory, t->date, t->user));
    if (!copy)
        return nullptr;
    // These two are not parameters of covrex_AddTest, so they are set afterwards. A missing parent
    // name becomes an empty string, whereas the version is passed on as it is.
    copy->parentName = covrexi_strdup(dst, t->parentName ? t->parentName : "");
    copy->version = covrexi_strdup(dst, t->version);
    if ((flags & 2) && covrexi_handle_ok(src))
        covrexi_copy_attrs(dst, copy, -1, src, t, -1);
    covrexi_mark_db_modified(dst, nullptr, 0);
    return copy;
}

int covrex_RemoveTest(covrexT db, covrexObjT test)
{
    if (!covrexi_check_db(db))
        return -1;
    if (!test) {
        COVREX_REPORT(6803);
        return -1;
    }
    // Only NULL is refused here; the object's kind is not checked before the call.
    return ucis_RemoveHistoryNode(db, test);
}

// Looks for text as a name, as a pattern, or, with reverse 1, as something a stored name matches
// as a pattern. The first match in covrex_NextTest order is returned. NULL is treated as an empty
// string.
covrexObjT covrexi_find_test(covrexT db, const char* text, int reverse)
{
    if (!text)
        text = "";
    bool pattern = hasWildcard(text);
    // Plain text is looked up in the name index first. If that misses, the walk below can only
    // succeed through stored names with wildcards, so it is skipped when testNamesWild is not set.
    if (!pattern) {
        if (db->historyIndex)
            if (void* found = RBfind(db->historyIndex, text))
                return found;
        if (!db->testNamesWild)
            return nullptr;
    }
    for (covrexObjT t = covrex_NextTest(db, nullptr); t; t = covrex_NextTest(db, t)) {
        const char* name = asTest(t)->logicalName;
        if (!name)
            continue;
        if (pattern && hdl_glob_match_internal(text, name, 1))
            return t;
        // The roles are swapped: a record named "run_*" is found for the text "run_12", but only
        // when reverse is exactly 1.
        if (reverse == 1 && db->testNamesWild && hasWildcard(name) && hdl_glob_match_internal(name, text, 1))
            return t;
    }
    return nullptr;
}

// Sets or clears all bits of mask and leaves the others unchanged. The record is changed even when
// db is not a usable handle; only the modified mark is then left out.
void covrexi_set_test_flags(covrexT db, covrexObjT test, uint32_t mask, int set)
{
    if (!testArg(test))
        return;
    if (set)
        asTest(test)->flags |= mask;
    else
        asTest(test)->flags &= ~mask;
    if (covrexi_handle_ok(db))
        covrexi_mark_db_modified(db, nullptr, 0);
}

// Gives 1 when at least one bit of mask is set, not necessarily all of them. A wrong object gives
// -1, which is also nonzero, so callers should compare with 1.
int covrexi_test_flags(covrexT, covrexObjT test, uint32_t mask)
{
    if (!testArg(test))
        return -1;
    return (asTest(test)->flags & mask) ? 1 : 0;
}

int covrex_SetTestSummary(covrexT, covrexObjT test, const void* summary)
{
    if (!testArg(test))
        return -1;
    if (!summary) {
        COVREX_REPORT(6825, 3, "covrex_SetTestSummary");
        return -1;
    }
    covrexTestRecord* t = asTest(test);
    // The block is allocated once, from the record's own database instead of the one passed in,
    // and later calls overwrite it. The caller's buffer must hold at least
    // COVREX_TEST_SUMMARY_SIZE bytes.
    if (!t->summary) {
        if (!covrexi_handle_ok(t->db))
            return -1;
        t->summary = covrexi_alloc(t->db, COVREX_TEST_SUMMARY_SIZE);
    }
    std::memcpy(t->summary, summary, COVREX_TEST_SUMMARY_SIZE);
    return 0;
}

// Returns the record's own block, or NULL when no summary was set or the object is not a test.
// Unlike the setter, it reports no error.
void* covrexi_get_test_summary(covrexT, covrexObjT test)
{
    return covrexi_is_test_record(test) ? asTest(test)->summary : nullptr;
}

// ---------------------------------------------------------------------------------------
// the UCIS test-data record
// ---------------------------------------------------------------------------------------

int ucis_SetTestData(covrexT db, covrexObjT test, const covrexTestDataT* d)
{
    if (!covrexi_check_db(db))
        return -1;
    if (!testArg(test))
        return -1;
    if (!d) {
        COVREX_REPORT(6825, 3, "ucis_SetTestData");
        return -1;
    }
    // The value is taken by copy so that its address can be passed on. Item index -1 means the
    // attribute belongs to the test itself.
    auto add = [&](const char* key, covrexAttrValueT v) { return covrex_AttrAdd(db, test, -1, key, &v); };
    auto intValue = [](int32_t i) {
        covrexAttrValueT v{};
        v.type = COVREX_ATTR_INT;
        v.u.ivalue = i;
        return v;
    };
    auto doubleValue = [](double x) {
        covrexAttrValueT v{};
        v.type = COVREX_ATTR_DOUBLE;
        v.u.dvalue = x;
        return v;
    };
    auto textValue = [](const char* s) {
        covrexAttrValueT v{};
        v.type = COVREX_ATTR_STRING;
        v.u.svalue = s;
        return v;
    };
    int r;
    // The first failure ends the call with its code, and attributes added before it stay. If
    // "SEED" fails, for example, the five keys from "TESTSTATUS" to "CPUTIME" have already been
    // added.
    if ((r = add("TESTSTATUS", intValue(d->teststatus))) != 0)
        return r;
    if ((r = add("SIMTIME", doubleValue(d->simtime))) != 0)
        return r;
    if ((r = add("TIMEUNIT", textValue(d->timeunit))) != 0)
        return r;
    if ((r = add("RUNCWD", textValue(d->runcwd))) != 0)
        return r;
    if ((r = add("CPUTIME", doubleValue(d->cputime))) != 0)
        return r;
    if ((r = add("SEED", textValue(d->seed))) != 0)
        return r;
    if ((r = add("TESTCMD", textValue(d->cmd))) != 0)
        return r;
    if ((r = add("OSTRELARGS", textValue(d->args))) != 0)
        return r;
    if ((r = add("COMPULSORY", intValue(d->compulsory))) != 0)
        return r;
    if ((r = add("DATE", textValue(d->date))) != 0)
        return r;
    if ((r = add("USERNAME", textValue(d->username))) != 0)
        return r;
    if ((r = add("#COST#", doubleValue(d->cost))) != 0)
        return r;
    return add("#TOOLCAT#", textValue(d->toolcategory));
}

int ucis_GetTestData(covrexT db, covrexObjT test, covrexTestDataT* d)
{
    if (!covrexi_check_db(db))
        return -1;
    if (!testArg(test))
        return -1;
    if (!d) {
        COVREX_REPORT(6825, 3, "ucis_GetTestData");
        return -1;
    }
    // A key the record lacks leaves its member cleared (0, 0.0 or NULL).
    *d = covrexTestDataT{};
    // One value is shared by the three helpers: get fills it, then number or text reads it. Each
    // read must directly follow a successful get for its own key, or it would see the previous
    // attribute.
    covrexAttrValueT v{};
    auto get = [&](const char* key) { return covrex_AttrGet(db, test, -1, key, &v) == 1; };
    // Accepts any of the numeric types, so a status stored as a double still reads back. The two
    // integer members cut off the fraction: 2.9 becomes 2. A string counts as 0.0.
    auto number = [&]() -> double {
        switch (v.type) {
        case COVREX_ATTR_INT: return v.u.ivalue;
        case COVREX_ATTR_FLOAT: return v.u.fvalue;
        case COVREX_ATTR_DOUBLE: return v.u.dvalue;
        case COVREX_ATTR_INT64: return static_cast<double>(v.u.i64value);
        default: return 0.0;
        }
    };
    // A value of another type gives NULL instead of being converted. The pointer is the one the
    // attribute call supplied, not a copy.
    auto text = [&]() -> const char* { return v.type == COVREX_ATTR_STRING ? v.u.svalue : nullptr; };
    if (get("TESTSTATUS"))
        d->teststatus = static_cast<int32_t>(number());
    if (get("SIMTIME"))
        d->simtime = number();
    if (get("TIMEUNIT"))
        d->timeunit = text();
    if (get("RUNCWD"))
        d->runcwd = text();
    if (get("CPUTIME"))
        d->cputime = number();
    if (get("SEED"))
        d->seed = text();
    if (get("TESTCMD"))
        d->cmd = text();
    if (get("OSTRELARGS"))
        d->args = text();
    if (get("COMPULSORY"))
        d->compulsory = static_cast<int32_t>(number());
    if (get("DATE"))
        d->date = text();
    if (get("USERNAME"))
        d->username = text();
    if (get("#COST#"))
        d->cost = number();
    if (get("#TOOLCAT#"))
        d->toolcategory = text();
    return 0;
}

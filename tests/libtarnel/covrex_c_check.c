/* A C program that links libtarnel and checks the exported coverage calls. */
#include <stdio.h>
#include <stddef.h>
#include <string.h>
#include <unistd.h>

#include "coverage/covrex.h"
#include "coverage/covrex_expr.h"

/* Exercises libtarnel's coverage calls from C in one run and ends at the first check that does not
   hold, with exit status 1. Reports from the library arrive through a registered handler, which
   leaves its findings in the file's static variables. The checks read these after a call, so a
   count of reports holds only from the last reset of the counter. Later blocks build databases in
   memory, write them to a scratch file, close them and read the file back, both as a whole and as
   a stream of callbacks. */
static int seen;
static int lastNumber;
static int lastSeverity;
/* Holds a copy of the message, cut to 255 characters, so the checks can compare it after the
   handler has returned. */
static char lastText[256];

/* Counts the report and keeps its number, severity and text. A later report overwrites these
   three, so only the counter can show that a call reported more than once. */
static void handler(void* userdata, covrexErrorT* err)
{
    (void)userdata;
    ++seen;
    lastNumber = err->msgno;
    lastSeverity = err->severity;
    snprintf(lastText, sizeof lastText, "%s", err->msgstr);
}

/* What a streaming read of the written tree showed of the toggle "clk". */
struct streamSeen {
    char canon[64];
    char clkParents[64];
};

/* Picks the scope named "clk" out of the stream and records its canonical name and its chain of
   parents. It answers "continue" on every path, so a match does not end the read early. */
static int streamCheck(void* userdata, covrexCBDataT* cb)
{
    struct streamSeen* out = (struct streamSeen*)userdata;
    covrexScopeT s, p;
    const char* canon = NULL;
    int kind = 0, dir = 0;
    /* Only a scope callback is handled, and the cast of the object to a scope below relies on this
       test coming first. */
    if (cb->reason != COVREX_REASON_SCOPE)
        return COVREX_SCAN_CONTINUE;
    s = (covrexScopeT)cb->obj;
    if (strcmp(covrex_GetScopeName(cb->db, s), "clk") != 0)
        return COVREX_SCAN_CONTINUE;
    if (covrex_GetToggleInfo(cb->db, s, &canon, &kind, &dir) == 0 && canon)
        snprintf(out->canon, sizeof out->canon, "%s", canon);
    /* Climbs from the nearest parent outwards until there is none, joining names with a space. A
       toggle in b, itself inside a, would give "b a". The length stays at 63 or less, so the
       remaining size passed on is at least 1 and a long chain is cut instead of overrunning the
       buffer. */
    for (p = covrex_ScopeParent(cb->db, s); p; p = covrex_ScopeParent(cb->db, p)) {
        size_t n = strlen(out->clkParents);
        snprintf(out->clkParents + n, sizeof out->clkParents - n, "%s%s", n ? " " : "",
                 covrex_GetScopeName(cb->db, p));
    }
    return COVREX_SCAN_CONTINUE;
}

/* Prints the failed condition with its place and returns 1 from the enclosing function, so it fits
   only functions that return int. The do/while wrapper makes it a single statement. */
#define CHECK(cond)                                                                  \
    do {                                                                             \
        if (!(cond)) {                                                               \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
            return 1;                                                                \
        }                                                                            \
    } while (0)

int main(void)
{
    covrexT db;
    covrexErrorHandler h = NULL;

    /* Without a handler nothing is reported. */
    CHECK(covrex_GetPathSeparator(NULL) == 0);
    CHECK(seen == 0);

    covrex_RegisterErrorHandler(handler, NULL);
    covrex_GetErrorHandler(&h, NULL);
    CHECK(h == handler);
    /* The same kind of NULL handle as in the first check, now with a handler in place. The counter
       must be exactly 1, which also shows that the earlier call was not reported afterwards. */
    CHECK(covrex_SetPathSeparator(NULL, '.') == -1);
    CHECK(seen == 1 && lastNumber == 6804 && lastSeverity == 2);
    CHECK(strcmp(lastText, "Database handle is not valid.") == 0);

    db = covrex_Open(NULL);
    CHECK(db != NULL);
    CHECK(covrex_DBVersion(db) == COVREX_API_VERSION);
    CHECK(covrex_GetPathSeparator(db) == '/');
    /* The separator belongs to this database: the ones opened further down are searched with "/"
       paths again. */
    CHECK(covrex_SetPathSeparator(db, ':') == 0);
    CHECK(covrex_GetPathSeparator(db) == ':');
    CHECK(covrex_Filename(db) == NULL);
    CHECK(covrex_SetCompressionLevel(NULL, -5) == -1);

    CHECK(ucis_ReadXmlInterchange("x.xml", NULL) == NULL);
    CHECK(lastNumber == 6875 && lastSeverity == 1);
    CHECK(ucis_WriteXmlInterchange(db, "x.xml", NULL) == -1);

    /* Scopes and cover items through the exported calls. */
    {
        covrexScopeT du, top, blk, cg, cp, t;
        covrexCoverDataT data;
        covrexSourceInfoT src;
        char* name = NULL;
        int32_t ranges[2] = {3, 0};
        /* The design unit comes first because the instance takes it as an argument, and the link
           is then read back from the instance. */
        du = covrex_CreateScope(db, NULL, "work.top", NULL, 1, 0, 0x1000000ull, 0);
        top = covrex_CreateInstance(db, NULL, "top", NULL, 1, 0, 0x10ull, du, 0);
        CHECK(du != NULL && top != NULL);
        CHECK(covrex_GetInstanceDU(db, top) == du);
        /* The C literal stands for a, one backslash, b. Such a name is refused with a report and
           no scope is made. */
        blk = covrex_CreateScope(db, top, "a\\b", NULL, 1, 0, 0x40ull, 0);
        CHECK(blk == NULL && lastNumber == 6850);
        cg = covrex_CreateScope(db, top, "cg", NULL, 1, 0, 0x1000ull, 0);
        cp = covrex_CreateScope(db, cg, "cp", NULL, 1, 0, 0x4000ull, 0);
        memset(&data, 0, sizeof data);
        data.type = 1;
        data.flags = 2;
        data.data.int64 = 5000000000ull;
        CHECK(covrex_CreateNextCover(db, cp, "b0", &data, NULL) == 0);
        CHECK(covrex_GetCoverData(db, cp, 0, &name, &data, &src) == 0);
        /* The count is capped, not wrapped: 5000000000 comes back as 2147483647, the largest
           signed 32-bit value, where cutting it to 32 bits would give 705032704. */
        CHECK(strcmp(name, "b0") == 0 && data.data.int64 == 2147483647ull);
        CHECK(covrex_IncrementCover(db, cp, 0, 1) == 0);
        CHECK(covrex_GetScopeNumCovers(db, cp) == 1);
        CHECK(covrex_RemoveCover(db, cp, 0) == 0);
        CHECK(covrex_GetScopeNumCovers(db, cp) == 0);
        t = covrex_CreateToggle(db, top, "t", "top.t", 0, 6, 0);
        CHECK(t != NULL);
        CHECK(covrex_CreateGroupScope(db, top, 8196, "g", 0, 1, ranges) != NULL);
        CHECK(strcmp(covrex_ComposeDUName("work", "top", NULL), "work.top") == 0);
        /* Attributes: the kind word, then the value at offset 8. */
        {
            covrexAttrValueT v, got;
            covrexFileHandleT fh;
            /* These offsets pin the memory layout shared by the library and its C callers. A field
               added or resized ahead of them shifts the values and fails here. */
            CHECK(offsetof(covrexAttrValueT, u) == 8);
            CHECK(offsetof(covrexAttrValueT, u.mvalue.value) == 16);
            memset(&v, 0, sizeof v);
            v.type = COVREX_ATTR_STRING;
            v.u.svalue = "blue";
            CHECK(covrex_AttrAdd(db, top, -1, "colour", &v) == 0);
            /* A found attribute is answered with 1, unlike the add and remove calls, where 0 is
               success. */
            CHECK(covrex_AttrGet(db, top, -1, "colour", &got) == 1);
            CHECK(got.type == COVREX_ATTR_STRING && strcmp(got.u.svalue, "blue") == 0);
            CHECK(covrex_AttrRemove(db, top, -1, "colour") == 0);
            CHECK(covrex_CreateNullFileHandle(&fh) == 0 && fh.tableid == -1 && fh.fileindex == 0);
            CHECK(sizeof(covrexFileHandleT) == 8);
        }
        /* Top is the only instance of work.top. Once it is removed, looking up the design unit by
           name finds nothing either, so neither du nor top is used after this point. */
        CHECK(covrex_RemoveScope(db, top) == 0);
        CHECK(covrex_MatchDU(db, "work.top") == NULL);
    }

    /* An empty database has no test data to write. */
    CHECK(ucis_Write(db, "never_written.cdb", NULL, 1, -1) == -1);
    CHECK(lastNumber == 6807);
    CHECK(covrex_Close(db) == 0);

    /* A database with a test and a covered bin is saved and read back through the
       library's own file drivers, and its summary read from the file. */
    {
        char path[64];
        covrexScopeT du, top, reread;
        covrexCoverDataT data;
        covrexSummaryT sum;
        covrexT back;
        /* The process id keeps simultaneous runs in one directory from sharing a file: process
           4321 uses covrex_c_check_4321.cdb. */
        snprintf(path, sizeof path, "covrex_c_check_%ld.cdb", (long)getpid());
        db = covrex_Open(NULL);
        CHECK(covrex_AddTest(db, path, "t1", 0, 1.0, "ns", 1.0, "1", "c", "a", "", 1, "d", "u") != NULL);
        du = covrex_CreateScope(db, NULL, "work.top", NULL, 1, 0, 0x1000000ull, 0);
        top = covrex_CreateInstance(db, NULL, "top", NULL, 1, 0, 0x10ull, du, 0);
        CHECK(du != NULL && top != NULL);
        memset(&data, 0, sizeof data);
        data.type = 0x20; /* statement bin */
        data.flags = 1;   /* 32-bit count */
        data.data.int64 = 3;
        CHECK(covrex_CreateNextCover(db, top, "s0", &data, NULL) == 0);
        data.data.int64 = 0;
        /* The call returns the index of the new bin, so the second bin of the scope gives 1 and
           not the 0 of a plain success. Its count is 0, which leaves one bin hit and one not. */
        CHECK(covrex_CreateNextCover(db, top, "s1", &data, NULL) == 1);
        CHECK(ucis_Write(db, path, NULL, 1, -1) == 0);
        CHECK(covrex_Close(db) == 0);

        back = covrex_Open(path);
        CHECK(back != NULL);
        reread = covrex_MatchScopeByPath(back, "/top");
        CHECK(reread != NULL);
        CHECK(covrex_GetScopeNumCovers(back, reread) == 2);
        CHECK(covrex_Close(back) == 0);
        memset(&sum, 0, sizeof sum);
        /* The summary takes the path and not a handle, so it works from the file after the
           database has been closed. */
        CHECK(covrex_GetCoverageSummary(path, &sum, COVREX_API_VERSION) == 0);
        remove(path);
    }

    /* A database written and read back: a streaming read hands out scopes that know
       their parents and toggles with their full canonical names; tags keep their order;
       the path property gives paths the lookup finds; the statement bins of a block,
       which its file record cannot hold, are reported once. */
    {
        char path[64];
        covrexScopeT du, top, blk, t, reread;
        covrexCoverDataT data;
        const char* tag = NULL;
        struct streamSeen seenStream;
        snprintf(path, sizeof path, "covrex_c_check_tree_%ld.cdb", (long)getpid());
        db = covrex_Open(NULL);
        CHECK(covrex_AddTest(db, path, "t1", 0, 1.0, "ns", 1.0, "1", "c", "a", "", 1, "d", "u") != NULL);
        du = covrex_CreateScope(db, NULL, "work.top", NULL, 1, 0, 0x1000000ull, 0);
        top = covrex_CreateInstance(db, NULL, "top", NULL, 1, 0, 0x10ull, du, 0);
        blk = covrex_CreateScope(db, top, "blk", NULL, 1, 0, 0x40ull, 0);
        t = covrex_CreateToggle(db, top, "clk", "top.clk", 0, 4, 0);
        CHECK(du != NULL && top != NULL && blk != NULL && t != NULL);
        memset(&data, 0, sizeof data);
        data.type = 0x200; /* toggle bin */
        data.flags = 1;
        data.data.int64 = 1;
        CHECK(covrex_CreateNextCover(db, t, "toggle_low", &data, NULL) == 0);
        CHECK(covrex_CreateNextCover(db, t, "toggle_high", &data, NULL) == 1);
        data.type = 0x20; /* statement bin, which a block's record does not keep */
        /* The bin is accepted in memory. The report about it comes only when the database is
           written. */
        CHECK(covrex_CreateNextCover(db, blk, "s0", &data, NULL) == 0);
        CHECK(covrex_AddObjTag(db, blk, "first") == 0);
        CHECK(covrex_AddObjTag(db, blk, "second") == 0);
        /* Index -1 addresses the block itself and not its bin at index 0. The path returned must
           lead the lookup on the next line to the same scope pointer. */
        CHECK(strcmp(ucis_GetStringProperty(db, blk, -1, 2), "/top/blk") == 0);
        CHECK(covrex_MatchScopeByPath(db, "/top/blk") == blk);
        /* Clears the reports of the earlier blocks so that the write can be checked for exactly
           one. */
        seen = 0;
        CHECK(ucis_Write(db, path, NULL, 1, -1) == 0);
        /* The write succeeds although a bin is left out, and the loss shows only in this severity
           1 report. */
        CHECK(seen == 1 && lastNumber == 6863 && lastSeverity == 1);
        CHECK(ucis_Write(db, path, NULL, 1, -1) == 0);
        CHECK(seen == 1); /* once per database */
        CHECK(covrex_Close(db) == 0);

        memset(&seenStream, 0, sizeof seenStream);
        /* Reads the closed file without an open database handle. The toggle's own name is "clk",
           so the match with "top.clk" shows that the canonical name was stored separately. */
        CHECK(covrex_OpenReadStream(path, streamCheck, &seenStream) == 0);
        CHECK(strcmp(seenStream.canon, "top.clk") == 0);
        CHECK(strcmp(seenStream.clkParents, "top") == 0);

        db = covrex_Open(path);
        CHECK(db != NULL);
        reread = covrex_MatchScopeByPath(db, "/top/blk");
        CHECK(reread != NULL && covrex_GetObjNumTags(db, reread) == 2);
        /* After the reread, index 0 is the tag that was added last. */
        CHECK(covrex_GetObjIthTag(db, reread, 0, &tag) == 0 && strcmp(tag, "second") == 0);
        CHECK(covrex_Close(db) == 0);
        remove(path);
    }

    /* Expression nodes and clearing a scope: every call once, NULL handles and nodes
       refused with their reports. */
    {
        covrexT e = covrex_Open(NULL);
        covrexExprT name, low, high, range, id, neg, empty, list, walk;
        const char* first = NULL;
        /* Starts as a real string so that the first comparison fails cleanly if the call leaves it
           alone. By the later NULL check it holds "b0", so NULL there proves that the call wrote
           it. */
        const char* second = "unset";
        covrexScopeT du, top;
        covrexCoverDataT data;
        CHECK(e != NULL);
        name = covrex_NewExprName(e, "cp");
        CHECK(covrex_GetExprType(e, name) == COVREX_EXPR_NAME);
        CHECK(strcmp(covrex_GetExprName(e, name), "cp") == 0);
        CHECK(covrex_SetExprName(e, name, "cq") == 0);
        CHECK(strcmp(covrex_GetExprName(e, name), "cq") == 0);
        low = covrex_NewExprInt(e, 3);
        /* The value lies outside the 32-bit range, so reading it back unchanged shows that the
           node keeps 64 bits. */
        high = covrex_NewExprInt(e, -5000000000LL);
        CHECK(covrex_GetExprIntValue(e, high) == -5000000000LL);
        CHECK(covrex_GetExprOperator(e, low) == 0);
        range = covrex_NewExprBinary(e, COVREX_EXPR_OP_RANGE, low, high);
        CHECK(covrex_GetExprType(e, range) == COVREX_EXPR_BINARY);
        CHECK(covrex_GetExprOperator(e, range) == COVREX_EXPR_OP_RANGE);
        /* NULL asks for the first child, and passing a child asks for the one after it. The last
           child gives NULL, which ends a walk. */
        CHECK(covrex_NextSubExpr(e, range, NULL) == low);
        CHECK(covrex_NextSubExpr(e, range, low) == high);
        CHECK(covrex_NextSubExpr(e, range, high) == NULL);
        id = covrex_NewExprIdentifier(e, "cp", "b0");
        CHECK(covrex_GetExprIdentifier(e, id, &first, &second) == 0);
        CHECK(strcmp(first, "cp") == 0 && strcmp(second, "b0") == 0);
        CHECK(covrex_SetExprIdentifier(e, id, "cq", NULL) == 0);
        CHECK(covrex_GetExprIdentifier(e, id, &first, &second) == 0);
        CHECK(strcmp(first, "cq") == 0 && second == NULL);
        neg = covrex_NewExprUnary(e, COVREX_EXPR_OP_NOT, id);
        CHECK(covrex_GetExprOperator(e, neg) == COVREX_EXPR_OP_NOT);
        CHECK(covrex_NextSubExpr(e, neg, NULL) == id);
        empty = covrex_NewExprEmpty(e);
        CHECK(covrex_GetExprType(e, empty) == COVREX_EXPR_EMPTY);
        /* A node given before a list still ends up last. */
        list = covrex_ExprAppend(e, name, NULL);
        list = covrex_ExprAppend(e, list, range);
        list = covrex_ExprAppend(e, empty, list);
        CHECK(covrex_GetExprType(e, list) == COVREX_EXPR_LIST);
        walk = covrex_NextSubExpr(e, list, NULL);
        CHECK(walk == name);
        walk = covrex_NextSubExpr(e, list, walk);
        CHECK(walk == range);
        walk = covrex_NextSubExpr(e, list, walk);
        CHECK(walk == empty);
        CHECK(covrex_NextSubExpr(e, list, walk) == NULL);
        CHECK(covrex_ExprAppend(e, NULL, NULL) == NULL);
        /* Starts the count afresh, so the two refused calls below must bring it to exactly 1 and
           then 2. */
        seen = 0;
        CHECK(covrex_NewExprEmpty(NULL) == NULL);
        CHECK(seen == 1 && lastNumber == 6804);
        CHECK(covrex_SetExprName(e, NULL, "x") == -1);
        CHECK(seen == 2 && lastNumber == 6825);
        /* Arguments are numbered from 1 with the database handle first, so number 2 is the NULL
           node. */
        CHECK(strcmp(lastText, "Bad argument number 2 to COVREX API function covrex_GetExprIdentifier.") ==
              0);

        du = covrex_CreateScope(e, NULL, "work.top", NULL, 1, 0, 0x1000000ull, 0);
        top = covrex_CreateInstance(e, NULL, "top", NULL, 1, 0, 0x10ull, du, 0);
        CHECK(top != NULL);
        memset(&data, 0, sizeof data);
        data.type = 0x20;
        data.flags = 1;
        data.data.int64 = 2;
        CHECK(covrex_CreateNextCover(e, top, "s0", &data, NULL) == 0);
        CHECK(covrex_CreateNextCover(e, top, "s1", &data, NULL) == 1);
        CHECK(covrex_ClearScope(e, top) == 0);
        /* Clearing takes the two bins away but leaves the scope itself in place, as it can still
           be asked for its count. */
        CHECK(covrex_GetScopeNumCovers(e, top) == 0);
        CHECK(covrex_ClearScope(NULL, top) == -1 && lastNumber == 6804);
        CHECK(covrex_Close(e) == 0);
    }

    ucis_RegisterErrorHandler(NULL, NULL);
    /* Reached only when every check has held, since a failed one returns from main before this
       line. */
    printf("covrex C interface ok\n");
    return 0;
}

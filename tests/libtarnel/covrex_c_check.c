/* A C program that links libtarnel and checks the exported coverage calls. */
#include <stdio.h>
#include <stddef.h>
#include <string.h>
#include <unistd.h>

#include "coverage/covrex.h"

static int seen;
static int lastNumber;
static int lastSeverity;
static char lastText[256];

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

static int streamCheck(void* userdata, covrexCBDataT* cb)
{
    struct streamSeen* out = (struct streamSeen*)userdata;
    covrexScopeT s, p;
    const char* canon = NULL;
    int kind = 0, dir = 0;
    if (cb->reason != COVREX_REASON_SCOPE)
        return COVREX_SCAN_CONTINUE;
    s = (covrexScopeT)cb->obj;
    if (strcmp(covrex_GetScopeName(cb->db, s), "clk") != 0)
        return COVREX_SCAN_CONTINUE;
    if (covrex_GetToggleInfo(cb->db, s, &canon, &kind, &dir) == 0 && canon)
        snprintf(out->canon, sizeof out->canon, "%s", canon);
    for (p = covrex_ScopeParent(cb->db, s); p; p = covrex_ScopeParent(cb->db, p)) {
        size_t n = strlen(out->clkParents);
        snprintf(out->clkParents + n, sizeof out->clkParents - n, "%s%s", n ? " " : "",
                 covrex_GetScopeName(cb->db, p));
    }
    return COVREX_SCAN_CONTINUE;
}

#define CHECK(cond)                                                        \
    do {                                                                   \
        if (!(cond)) {                                                     \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
            return 1;                                                      \
        }                                                                  \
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
    CHECK(covrex_SetPathSeparator(NULL, '.') == -1);
    CHECK(seen == 1 && lastNumber == 6804 && lastSeverity == 2);
    CHECK(strcmp(lastText, "Database handle is not valid.") == 0);

    db = covrex_Open(NULL);
    CHECK(db != NULL);
    CHECK(covrex_DBVersion(db) == COVREX_API_VERSION);
    CHECK(covrex_GetPathSeparator(db) == '/');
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
        du = covrex_CreateScope(db, NULL, "work.top", NULL, 1, 0, 0x1000000ull, 0);
        top = covrex_CreateInstance(db, NULL, "top", NULL, 1, 0, 0x10ull, du, 0);
        CHECK(du != NULL && top != NULL);
        CHECK(covrex_GetInstanceDU(db, top) == du);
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
            CHECK(offsetof(covrexAttrValueT, u) == 8);
            CHECK(offsetof(covrexAttrValueT, u.mvalue.value) == 16);
            memset(&v, 0, sizeof v);
            v.type = COVREX_ATTR_STRING;
            v.u.svalue = "blue";
            CHECK(covrex_AttrAdd(db, top, -1, "colour", &v) == 0);
            CHECK(covrex_AttrGet(db, top, -1, "colour", &got) == 1);
            CHECK(got.type == COVREX_ATTR_STRING && strcmp(got.u.svalue, "blue") == 0);
            CHECK(covrex_AttrRemove(db, top, -1, "colour") == 0);
            CHECK(covrex_CreateNullFileHandle(&fh) == 0 && fh.tableid == -1 && fh.fileindex == 0);
            CHECK(sizeof(covrexFileHandleT) == 8);
        }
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
        CHECK(covrex_CreateNextCover(db, blk, "s0", &data, NULL) == 0);
        CHECK(covrex_AddObjTag(db, blk, "first") == 0);
        CHECK(covrex_AddObjTag(db, blk, "second") == 0);
        CHECK(strcmp(ucis_GetStringProperty(db, blk, -1, 2), "/top/blk") == 0);
        CHECK(covrex_MatchScopeByPath(db, "/top/blk") == blk);
        seen = 0;
        CHECK(ucis_Write(db, path, NULL, 1, -1) == 0);
        CHECK(seen == 1 && lastNumber == 6863 && lastSeverity == 1);
        CHECK(ucis_Write(db, path, NULL, 1, -1) == 0);
        CHECK(seen == 1); /* once per database */
        CHECK(covrex_Close(db) == 0);

        memset(&seenStream, 0, sizeof seenStream);
        CHECK(covrex_OpenReadStream(path, streamCheck, &seenStream) == 0);
        CHECK(strcmp(seenStream.canon, "top.clk") == 0);
        CHECK(strcmp(seenStream.clkParents, "top") == 0);

        db = covrex_Open(path);
        CHECK(db != NULL);
        reread = covrex_MatchScopeByPath(db, "/top/blk");
        CHECK(reread != NULL && covrex_GetObjNumTags(db, reread) == 2);
        CHECK(covrex_GetObjIthTag(db, reread, 0, &tag) == 0 && strcmp(tag, "second") == 0);
        CHECK(covrex_Close(db) == 0);
        remove(path);
    }

    ucis_RegisterErrorHandler(NULL, NULL);
    printf("covrex C interface ok\n");
    return 0;
}

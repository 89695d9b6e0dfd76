/* A C program that links libtarnel and checks the exported coverage calls. */
#include <stdio.h>
#include <string.h>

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

    /* An empty database has no test data to write. */
    CHECK(ucis_Write(db, "never_written.cdb", NULL, 1, -1) == -1);
    CHECK(lastNumber == 6807);
    CHECK(covrex_Close(db) == 0);

    ucis_RegisterErrorHandler(NULL, NULL);
    printf("covrex C interface ok\n");
    return 0;
}

// The meta-data database: errors, objects and kinds, names, records and fields, links,
// symbol references, queries, the sub-path match rule, lists and the Tcl export.
#include <tcl.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "zvx/format/zvx_hooks.h"
#include "zvx/reader/zvx_meta.h"
#include "zvx/reader/zvx_meta_internal.h"
#include "zvx_reader_fixture.h"

namespace {

// Fixture with one region, three scalar signals and the file's own database. The tests share three
// things beyond the fixture: the stored error code, the reader hooks and file->metaData. Setup and
// teardown reset the first two, and teardown destroys whatever database the file still holds. A
// test that destroys db itself must fetch a new one before it uses db or record() again.
class ZvxMetaDb : public SymTree {
protected:
    ZvxObj* top = nullptr;
    ZvxObj* a = nullptr;
    ZvxObj* b = nullptr;
    ZvxObj* c = nullptr;
    ZvxMetaData* db = nullptr;

    // A failed ASSERT here makes GoogleTest skip the test body but still run TearDown, so TearDown
    // has to cope with a file that never got a database.
    void SetUp() override
    {
        SymTree::SetUp();
        zvxMetaStateReset();
        zvxMetaRegisterServices();
        top = region(root, "top", 1010);
        a = signal(top, "a", td_builtin_std_logic());
        b = signal(top, "b", td_builtin_std_logic());
        c = signal(top, "c", td_builtin_std_logic());
        db = zvxFileGetMetaData(file);
        ASSERT_NE(db, nullptr);
    }

    void TearDown() override
    {
        // The file's pointer is tested, not db: a test may have destroyed the database already,
        // which clears file->metaData but leaves db pointing at freed memory.
        if (file->metaData)
            zvxMetaDataDestroy(static_cast<ZvxMetaData*>(file->metaData));
        // The hook table is reached through a function without arguments, so a pointer left in it
        // would carry over into later tests.
        zvxiReaderHooks()->metaDataDestroy = nullptr;
        zvxMetaStateReset();
        SymTree::TearDown();
    }

    // Uses EXPECT because the ASSERT macros need a function that returns void. On failure the null
    // is still handed back and the test goes on with it.
    ZvxMetaRecord* record(const char* name)
    {
        ZvxMetaRecord* r = zvxMetaRecordCreate(db, name);
        EXPECT_NE(r, nullptr);
        return r;
    }

    // Turns a query result into serial numbers in list order and destroys the list, so the caller
    // must not touch it afterwards. A null list and an empty one both give an empty vector; a test
    // that must tell them apart has to look at the pointer. Whatever is not a record is taken for
    // a link, so lists of fields do not belong here.
    static std::vector<int32_t> serials(ZvxMetaList* list)
    {
        std::vector<int32_t> out;
        if (!list)
            return out;
        // The position is kept inside the list: First rewinds it and Next moves it on. Two loops
        // over the same list would disturb each other.
        for (void* o = zvxMetaListFirst(list); o; o = zvxMetaListNext(list)) {
            int kind = zvxMetaKind(o);
            out.push_back(kind == ZVX_META_KIND_RECORD ? zvxMetaRecordId(static_cast<ZvxMetaRecord*>(o))
                                                       : zvxMetaLinkId(static_cast<ZvxMetaLink*>(o)));
        }
        zvxMetaListDestroy(list);
        return out;
    }

    // Takes the next chunk of the export, so two calls in a row give different text. The first
    // character is 1 while more chunks follow and 0 on the last one. The string is copied out
    // before the Tcl buffer is freed.
    std::string exportChunk()
    {
        Tcl_DString ds;
        Tcl_DStringInit(&ds);
        EXPECT_EQ(zvxMetaDataExport(db, &ds), 0);
        std::string out(Tcl_DStringValue(&ds), static_cast<size_t>(Tcl_DStringLength(&ds)));
        Tcl_DStringFree(&ds);
        return out;
    }
};

// ---- Errors ---------------------------------------------------------------------------------

TEST(ZvxMetaErrors, NamesAndStoredCodes)
{
    struct Case {
        int code;
        const char* name;
    };
    // Code 37 closes the range: it has a name of its own but cannot be stored as an error.
    // Anything beyond it, or negative, falls back to the name of code 1.
    const Case names[] = {
        {0, "ZVX_META_OK"},
        {1, "ZVX_META_UNKNOWN_ERROR"},
        {8, "ZVX_META_NULL_HANDLE"},
        {17, "ZVX_META_BAD_SYMBOL"},
        {19, "ZVX_META_NOT_FOUND"},
        {20, "ZVX_META_BAD_SN"},
        {36, "ZVX_META_LINK_NAME_MISMATCH"},
        {37, "ZVX_META_LAST_ERROR"},
        {38, "ZVX_META_UNKNOWN_ERROR"},
        {-1, "ZVX_META_UNKNOWN_ERROR"},
        {1000, "ZVX_META_UNKNOWN_ERROR"},
    };
    for (const Case& c : names) {
        EXPECT_STREQ(zvxMetaErrorName(c.code), c.name) << c.code;
        EXPECT_STREQ(zvxMetaErrorCodeName(c.code), c.name) << c.code;
    }

    struct Stored {
        int given, stored;
    };
    // Codes 0 to 36 are kept as given. The end mark 37, larger numbers and negative ones are
    // stored as 1, and the call returns the stored code, not the given one. For example, 37 comes
    // back as 1 while 36 stays 36.
    const Stored stored[] = {{0, 0}, {5, 5}, {36, 36}, {37, 1}, {38, 1}, {-3, 1}};
    for (const Stored& s : stored) {
        EXPECT_EQ(zvxMetaSetError(s.given, "here", 42), s.stored) << s.given;
        EXPECT_EQ(zvxMetaErrorCode(), s.stored);
        EXPECT_STREQ(zvxMetaErrorFile(), "here");
        EXPECT_EQ(zvxMetaErrorLine(), 42);
    }
    zvxMetaErrorReset();
    EXPECT_EQ(zvxMetaErrorCode(), 0);
    EXPECT_EQ(zvxMetaErrorFile(), nullptr);
}

// Value kinds and link kinds are separate number ranges that overlap: 1 is both INTEGER and
// RECORD_TO_SYMBOLS, while 3 is a value kind but no link kind. The error is reset before each
// lookup because a successful call leaves an old code standing, and the check for code 0 would
// then fail.
TEST(ZvxMetaErrors, KindNames)
{
    struct Case {
        int kind;
        const char* value;  // NULL: error 13
        const char* link;   // NULL: error 14
    };
    const Case cases[] = {
        {0, nullptr, nullptr},
        {1, "ZVX_META_VALUE_KIND_INTEGER", "ZVX_META_LINK_RECORD_TO_SYMBOLS"},
        {2, "ZVX_META_VALUE_KIND_REAL", "ZVX_META_LINK_SYMBOL_TO_SYMBOLS"},
        {3, "ZVX_META_VALUE_KIND_PATH", nullptr},
        {4, "ZVX_META_VALUE_KIND_STRING", nullptr},
        {5, "ZVX_META_VALUE_KIND_SYMBOL", nullptr},
        {6, "ZVX_META_VALUE_KIND_TIME", nullptr},
        {7, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        zvxMetaErrorReset();
        const char* v = zvxMetaValueKindName(c.kind);
        if (c.value) {
            EXPECT_STREQ(v, c.value);
            EXPECT_EQ(zvxMetaErrorCode(), 0);
        } else {
            EXPECT_EQ(v, nullptr);
            EXPECT_EQ(zvxMetaErrorCode(), ZVX_META_UNKNOWN_VALUE_KIND);
        }
        zvxMetaErrorReset();
        const char* l = zvxMetaLinkKindName(c.kind);
        if (c.link) {
            EXPECT_STREQ(l, c.link);
        } else {
            EXPECT_EQ(l, nullptr);
            EXPECT_EQ(zvxMetaErrorCode(), ZVX_META_UNKNOWN_LINK_KIND);
        }
    }
}

// ---- Database, serials, kinds ------------------------------------------------------------------

TEST_F(ZvxMetaDb, SerialsShareOneCounterAndSuccessKeepsTheLastError)
{
    EXPECT_EQ(zvxMetaDataHasObjects(db), 0);
    EXPECT_EQ(zvxMetaDataIsModified(db), 0);
    EXPECT_EQ(zvxMetaDataFile(db), file);
    EXPECT_EQ(file->metaData, db);
    EXPECT_EQ(zvxFileGetMetaData(file), db);  // made once

    ZvxMetaRecord* r1 = record("first");
    ZvxMetaRecord* r2 = record("second");
    int32_t v = 7;
    // The field is made between the records and the link to show that fields take no serial: the
    // records get 1 and 2, and the link still gets 3. Symbol references take none either.
    ASSERT_NE(zvxMetaFieldCreate(r1, "width", ZVX_META_VALUE_KIND_INTEGER, 1, &v), nullptr);
    ZvxMetaSymbolRef* ra = zvxMetaSymbolRef(a, nullptr);
    // The database argument may be null here because the record leads to its database. Creation
    // from a symbol has no such fallback and refuses a null database.
    ZvxMetaLink* link = zvxMetaLinkCreateFromRecord(nullptr, "drives", 0, r2, 1, &ra);
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(zvxMetaRecordId(r1), 1);
    EXPECT_EQ(zvxMetaRecordId(r2), 2);
    EXPECT_EQ(zvxMetaLinkId(link), 3);
    EXPECT_EQ(zvxMetaDataHasObjects(db), 1);
    EXPECT_EQ(zvxMetaDataIsModified(db), 1);
    EXPECT_EQ(zvxMetaDataClearModified(db), db);
    EXPECT_EQ(zvxMetaDataIsModified(db), 0);
    // The mark is a flag, not a count: setting 5 reads back as 1.
    zvxMetaDataSetModified(db, 5);
    EXPECT_EQ(zvxMetaDataIsModified(db), 1);

    EXPECT_EQ(zvxMetaRecordById(db, 2), r2);
    EXPECT_EQ(zvxMetaLinkById(db, 3), link);
    EXPECT_EQ(zvxMetaLinkRecord(link), r2);
    EXPECT_EQ(zvxMetaLinkSource(link), nullptr);
    EXPECT_EQ(zvxMetaLinkKind(link), ZVX_META_LINK_RECORD_TO_SYMBOLS);
    EXPECT_STREQ(zvxMetaLinkName(link), "drives");
    EXPECT_STREQ(zvxMetaRecordName(r2), "second");

    // An error is planted first so that the next lines can show it surviving. Looking up a serial
    // that is unused, or that belongs to the other kind, returns null without touching the code.
    // Serials below 1 are real errors and replace it with BAD_SN.
    zvxMetaSetError(ZVX_META_NOT_FOUND, "x", 1);
    EXPECT_EQ(zvxMetaRecordById(db, 3), nullptr);  // a link, not a record: none, no error
    EXPECT_EQ(zvxMetaLinkById(db, 99), nullptr);
    EXPECT_EQ(zvxMetaErrorCode(), ZVX_META_NOT_FOUND);  // untouched by success
    EXPECT_EQ(zvxMetaRecordById(db, 0), nullptr);
    EXPECT_EQ(zvxMetaErrorCode(), ZVX_META_BAD_SN);
    EXPECT_STREQ(zvxMetaErrorFile(), "../../src/ostrel/zvxMetaData");
    // Only a positive line is required, so the test does not depend on where the reporting code
    // stands.
    EXPECT_GT(zvxMetaErrorLine(), 0);
    EXPECT_EQ(zvxMetaLinkById(db, -4), nullptr);
    EXPECT_EQ(zvxMetaErrorCode(), ZVX_META_BAD_SN);
    EXPECT_EQ(zvxMetaDataLocalNames(db), 0);
}

TEST_F(ZvxMetaDb, KindChecksAndOwners)
{
    ZvxMetaRecord* r = record("r");
    int32_t v = 1;
    ZvxMetaField* f = zvxMetaFieldCreate(r, "f", 1, 1, &v);
    ZvxMetaList* fields = zvxMetaRecordFields(r);
    ASSERT_NE(f, nullptr);
    ASSERT_NE(fields, nullptr);

    EXPECT_EQ(zvxMetaKind(db), ZVX_META_KIND_DATABASE);
    EXPECT_EQ(zvxMetaKind(f), ZVX_META_KIND_FIELD);
    // Owners form a chain: field to record, record to database, and the database has none. A list
    // is owned by the object it was asked from, so zvxMetaDatabaseOf reaches the database from a
    // list as well.
    EXPECT_EQ(zvxMetaOwner(f), r);
    EXPECT_EQ(zvxMetaOwner(r), db);
    EXPECT_EQ(zvxMetaOwner(db), nullptr);
    EXPECT_EQ(zvxMetaOwner(fields), r);
    EXPECT_EQ(zvxMetaDatabaseOf(fields), db);
    EXPECT_EQ(zvxMetaDatabaseOf(f), db);
    // Kind 0 stands for "no valid object": a null handle matches it, and so does a block whose
    // kind number is unknown, such as nine below.
    EXPECT_EQ(zvxMetaIsKind(nullptr, 0), 1);
    EXPECT_EQ(zvxMetaIsKind(nullptr, 1), 0);
    EXPECT_EQ(zvxMetaIsKind(r, ZVX_META_KIND_RECORD), 1);

    // Blocks with the head only: kinds 7 and 8 are valid but never made; 9 is unknown.
    ZvxMetaObj seven{7, nullptr, nullptr, 1, 1};
    ZvxMetaObj nine{9, nullptr, nullptr, 1, 1};
    // A record head with null pointers, so the walk up to a database finds nothing. That gives
    // WRONG_OBJECT, while nine fails earlier, on its own kind, with UNKNOWN_OBJECT.
    ZvxMetaObj orphan{ZVX_META_KIND_RECORD, nullptr, nullptr, 1, 1};
    EXPECT_EQ(zvxMetaKind(&seven), 7);
    EXPECT_EQ(zvxMetaIsKind(&seven, 7), 1);
    EXPECT_EQ(zvxMetaKind(&nine), 0);
    EXPECT_EQ(zvxMetaErrorCode(), ZVX_META_UNKNOWN_OBJECT);
    EXPECT_EQ(zvxMetaIsKind(&nine, 0), 1);

    struct Case {
        void* object;
        int code;
    };
    // Three failures are told apart: no handle, a kind number outside the known range, and a known
    // kind that is not a record. Kind 7 lies in the range, so it counts as wrong, not unknown.
    const Case cases[] = {
        {nullptr, ZVX_META_NULL_HANDLE}, {&nine, ZVX_META_UNKNOWN_OBJECT}, {&seven, ZVX_META_WRONG_OBJECT},
        {f, ZVX_META_WRONG_OBJECT},      {db, ZVX_META_WRONG_OBJECT},
    };
    for (const Case& c : cases) {
        zvxMetaErrorReset();
        // The getter reports failure as 0, which cannot be mistaken for a serial because serials
        // start at 1. zvxMetaRecordCheck returns the error code itself instead.
        EXPECT_EQ(zvxMetaRecordId(static_cast<ZvxMetaRecord*>(c.object)), 0);
        EXPECT_EQ(zvxMetaErrorCode(), c.code);
        zvxMetaErrorReset();
        EXPECT_EQ(zvxMetaRecordCheck(static_cast<ZvxMetaRecord*>(c.object)), c.code);
    }
    EXPECT_EQ(zvxMetaRecordCheck(r), 0);
    zvxMetaErrorReset();
    EXPECT_EQ(zvxMetaDatabaseOf(&orphan), nullptr);
    EXPECT_EQ(zvxMetaErrorCode(), ZVX_META_WRONG_OBJECT);
    EXPECT_EQ(zvxMetaDatabaseOf(&nine), nullptr);
    EXPECT_EQ(zvxMetaErrorCode(), ZVX_META_UNKNOWN_OBJECT);
    // Lists handed out by queries belong to the caller, who destroys them; here that happens
    // before the fixture drops the database.
    EXPECT_EQ(zvxMetaListDestroy(fields), 0);
}

TEST_F(ZvxMetaDb, CreateRefusalsAndDestroyClearsTheFile)
{
    struct Case {
        void* file;
        ZvxMetaAllocHook alloc;
        ZvxMetaCopyHook copy;
        ZvxMetaFreeHook release;
        int code;
    };
    // The plus sign turns the lambda into a plain function pointer, which the hook type needs.
    // strdup allocates with malloc, so it pairs with std::free as the release hook.
    auto* dup = +[](const char* t) -> char* { return strdup(t); };
    // One argument is spoilt per row: the file, then the three hooks in turn, and last an
    // allocator that is present but returns null. The last row has a different code because the
    // hook passed the check and failed only when used.
    const Case cases[] = {
        {nullptr, std::malloc, dup, std::free, ZVX_META_NO_LOG_FILE},
        {file, nullptr, dup, std::free, ZVX_META_NULL_ALLOCATOR},
        {file, std::malloc, nullptr, std::free, ZVX_META_NULL_ALLOCATOR},
        {file, std::malloc, dup, nullptr, ZVX_META_NULL_ALLOCATOR},
        {file, +[](size_t) -> void* { return nullptr; }, dup, std::free, ZVX_META_ALLOCATION_ERROR},
    };
    for (const Case& c : cases) {
        zvxMetaErrorReset();
        EXPECT_EQ(zvxMetaDataCreate(c.file, c.alloc, c.copy, c.release), nullptr);
        EXPECT_EQ(zvxMetaErrorCode(), c.code);
    }
    EXPECT_EQ(zvxMetaDataGet(nullptr), nullptr);
    EXPECT_EQ(zvxMetaErrorCode(), ZVX_META_NO_LOG_FILE);
    EXPECT_EQ(zvxFileGetMetaData(nullptr), nullptr);

    // A database destroyed with its contents leaves the file free for a fresh one.
    ZvxMetaRecord* r = record("r");
    // A null text is accepted as an element of a string field; only a null array is refused.
    const char* texts[] = {"one", nullptr};
    ASSERT_NE(zvxMetaFieldCreate(r, "t", ZVX_META_VALUE_KIND_STRING, 2, texts), nullptr);
    ZvxMetaSymbolRef* ref = zvxMetaSymbolRef(a, ".x");
    // The same reference serves as source and as target, so the destroy that follows has to cope
    // with a link that names one reference twice.
    ASSERT_NE(zvxMetaLinkCreateFromSymbol(db, "l", 0, ref, 1, &ref), nullptr);
    // The destroy covers the record, its field, the reference and the link, and clears
    // file->metaData. From here on, ref is only an address, which the next call must report as
    // unregistered.
    EXPECT_EQ(zvxMetaDataDestroy(db), 0);
    EXPECT_EQ(file->metaData, nullptr);
    EXPECT_EQ(zvxMetaSymbolRefObject(ref), nullptr);  // no longer registered
    EXPECT_EQ(zvxMetaErrorCode(), ZVX_META_BAD_SYMBOL);
    // The member is replaced because record() and later checks go through it. The new database
    // starts its own counter, so the next record has serial 1 again.
    db = zvxMetaDataGet(file);
    ASSERT_NE(db, nullptr);
    EXPECT_EQ(zvxMetaDataHasObjects(db), 0);
    EXPECT_EQ(zvxMetaRecordId(record("again")), 1);
}

// ---- Names ------------------------------------------------------------------------------------

TEST_F(ZvxMetaDb, NamesGetIdsInOrderOfFirstUse)
{
    // Record names, field names and sub-paths share one table whose ids start at 1. "rec" gets 1
    // and "f" gets 2; the field called "rec" reuses 1, so the sub-path "[3]" gets 3. Id 0 names
    // nothing and marks a reference without a sub-path.
    ZvxMetaRecord* r = record("rec");
    int32_t v = 0;
    zvxMetaFieldCreate(r, "f", 1, 1, &v);
    zvxMetaFieldCreate(r, "rec", 1, 1, &v);  // known name: same id
    ZvxMetaSymbolRef* s = zvxMetaSymbolRef(a, "[3]");
    EXPECT_STREQ(zvxMetaNameOfId(db, 1), "rec");
    EXPECT_STREQ(zvxMetaNameOfId(db, 2), "f");
    EXPECT_STREQ(zvxMetaNameOfId(db, 3), "[3]");
    EXPECT_EQ(zvxMetaNameOfId(db, 4), nullptr);
    EXPECT_EQ(zvxMetaNameOfId(db, 0), nullptr);
    EXPECT_EQ(zvxMetaSymbolRefSubPathId(s), 3);
    EXPECT_STREQ(zvxMetaSymbolRefSubPath(s), "[3]");

    struct Case {
        const char* text;
        int32_t id;
        int code;
    };
    // The rows depend on their order, since the next free id is 4 at the start. "new" takes 4. "f"
    // is known and uses up no id, so 5 stays free. "other" asks for 9 but is entered as 5 and
    // reported as an error. "next" then fits at 6. The id given is therefore a check on the
    // table's own count, not a request.
    const Case cases[] = {
        {"new", 4, 0},
        {"f", 5, ZVX_META_INTERNAL_ERROR},      // exists already
        {"other", 9, ZVX_META_INTERNAL_ERROR},  // entered as 5, not 9
        {"next", 6, 0},
        {"", 7, ZVX_META_BAD_NAME},
    };
    for (const Case& c : cases)
        EXPECT_EQ(zvxMetaDefineName(db, c.text, c.id), c.code) << c.text;
    EXPECT_STREQ(zvxMetaNameOfId(db, 5), "other");  // stays entered
    EXPECT_STREQ(zvxMetaNameOfId(db, 6), "next");
}

TEST_F(ZvxMetaDb, NameTableStopsBelowTheIntegerMaximum)
{
    // Jumps straight to the end of the id range instead of entering two billion names. "last"
    // takes 2147483646; the next id would be 2147483647, and that one is refused.
    zvxmeta::setNextNameId(db, INT32_MAX - 1);
    ZvxMetaRecord* r = record("last");
    EXPECT_STREQ(zvxMetaNameOfId(db, INT32_MAX - 1), "last");
    zvxMetaErrorReset();
    EXPECT_EQ(zvxMetaRecordCreate(db, "one-more"), nullptr);
    EXPECT_EQ(zvxMetaErrorCode(), ZVX_META_INTERNAL_ERROR);
    EXPECT_EQ(zvxMetaRecordCreate(db, "last") != nullptr, true);  // known names still work
    int32_t v = 1;
    // Field names and sub-paths draw on the same full table, so both calls fail although their
    // other arguments are good.
    EXPECT_EQ(zvxMetaFieldCreate(r, "nope", 1, 1, &v), nullptr);
    EXPECT_EQ(zvxMetaErrorCode(), ZVX_META_INTERNAL_ERROR);
    EXPECT_EQ(zvxMetaSymbolRef(a, "[1]"), nullptr);
    EXPECT_EQ(zvxMetaErrorCode(), ZVX_META_INTERNAL_ERROR);
    EXPECT_EQ(zvxMetaRecordId(zvxMetaRecordById(db, 2)), 2);  // the failed one took no serial
}

// ---- Records and fields -----------------------------------------------------------------------

TEST_F(ZvxMetaDb, FieldChecksComeInTheirOrder)
{
    ZvxMetaRecord* r = record("r");
    int32_t v[2] = {1, 2};
    struct Case {
        const char* name;
        int kind;
        int count;
        const void* values;
        int code;
    };
    // Several rows break more than one rule, and the code shows which check came first. The order
    // is name, kind, count, values. For example, an empty name with kind 9 and count 0 still
    // reports BAD_NAME, and count -2 with null values reports BAD_COUNT.
    const Case cases[] = {
        {nullptr, 1, 1, v, ZVX_META_BAD_NAME},
        {"", 9, 0, nullptr, ZVX_META_BAD_NAME},
        {"f", 0, 1, v, ZVX_META_UNKNOWN_VALUE_KIND},
        {"f", 7, 0, nullptr, ZVX_META_UNKNOWN_VALUE_KIND},
        {"f", 1, 0, v, ZVX_META_BAD_COUNT},
        {"f", 1, -2, nullptr, ZVX_META_BAD_COUNT},
        {"f", 1, 2, nullptr, ZVX_META_NULL_VALUE_POINTER},
    };
    for (const Case& c : cases) {
        zvxMetaErrorReset();
        EXPECT_EQ(zvxMetaFieldCreate(r, c.name, c.kind, c.count, c.values), nullptr);
        EXPECT_EQ(zvxMetaErrorCode(), c.code) << (c.name ? c.name : "(null)") << c.kind << c.count;
    }
    // None of the refused calls may leave a field behind. A record without fields gives a list
    // that counts 0 and still has to be destroyed.
    ZvxMetaList* none = zvxMetaRecordFields(r);
    EXPECT_EQ(zvxMetaListCount(none), 0);
    zvxMetaListDestroy(none);
    EXPECT_EQ(zvxMetaFieldCreate(nullptr, "f", 1, 1, v), nullptr);
    EXPECT_EQ(zvxMetaErrorCode(), ZVX_META_NULL_HANDLE);
    EXPECT_EQ(zvxMetaRecordCreate(db, ""), nullptr);
    EXPECT_EQ(zvxMetaErrorCode(), ZVX_META_BAD_NAME);
    EXPECT_EQ(zvxMetaRecordCreate(db, nullptr), nullptr);
    EXPECT_EQ(zvxMetaErrorCode(), ZVX_META_BAD_NAME);
    EXPECT_EQ(zvxMetaDataHasObjects(db), 1);
}

// The caller's arrays are changed after the fields are made, and the stored values must not
// follow. Texts are copied deeply, so the second string sits at another address than the literal.
// Symbol values are copied as pointers and still name the same symbols.
TEST_F(ZvxMetaDb, FieldValuesAreCopies)
{
    ZvxMetaRecord* r = record("r");
    char text[] = "path/one";
    const char* texts[] = {text, "two"};
    ZvxMetaField* p = zvxMetaFieldCreate(r, "p", ZVX_META_VALUE_KIND_PATH, 2, texts);
    double reals[] = {1.5, -2.25};
    ZvxMetaField* d = zvxMetaFieldCreate(r, "d", ZVX_META_VALUE_KIND_REAL, 2, reals);
    ZvxObj* syms[] = {a, c};
    ZvxMetaField* s = zvxMetaFieldCreate(r, "s", ZVX_META_VALUE_KIND_SYMBOL, 2, syms);
    int64_t times[] = {5, -1};
    ZvxMetaField* t = zvxMetaFieldCreate(r, "t", ZVX_META_VALUE_KIND_TIME, 2, times);
    ASSERT_TRUE(p && d && s && t);
    text[0] = 'X';
    reals[0] = 0;
    EXPECT_STREQ(static_cast<char* const*>(zvxMetaFieldValues(p))[0], "path/one");
    EXPECT_NE(static_cast<char* const*>(zvxMetaFieldValues(p))[1], texts[1]);
    EXPECT_EQ(static_cast<const double*>(zvxMetaFieldValues(d))[0], 1.5);
    EXPECT_EQ(static_cast<ZvxObj* const*>(zvxMetaFieldValues(s))[1], c);
    EXPECT_EQ(static_cast<const int64_t*>(zvxMetaFieldValues(t))[1], -1);
    EXPECT_EQ(zvxMetaFieldKind(t), ZVX_META_VALUE_KIND_TIME);
    EXPECT_EQ(zvxMetaFieldCount(t), 2);
    EXPECT_STREQ(zvxMetaFieldName(s), "s");

    // A record may hold several fields of one name, even of different kinds. The query by name
    // gives both in the order they were made.
    ZvxMetaField* again = zvxMetaFieldCreate(r, "p", ZVX_META_VALUE_KIND_STRING, 1, texts);
    ZvxMetaList* byName = zvxMetaRecordFieldsByName(r, "p");
    ASSERT_NE(byName, nullptr);
    EXPECT_EQ(zvxMetaListCount(byName), 2);
    EXPECT_EQ(zvxMetaListFirst(byName), p);
    EXPECT_EQ(zvxMetaListNext(byName), again);
    EXPECT_EQ(zvxMetaListNext(byName), nullptr);
    EXPECT_EQ(zvxMetaListFirst(byName), p);  // rewinds
    zvxMetaListDestroy(byName);
    // A name that is not in use gives null and no list, unlike an empty set of fields. An empty
    // name is an error in its own right.
    EXPECT_EQ(zvxMetaRecordFieldsByName(r, "unknown"), nullptr);
    EXPECT_EQ(zvxMetaRecordFieldsByName(r, ""), nullptr);
    EXPECT_EQ(zvxMetaErrorCode(), ZVX_META_BAD_NAME);
    ZvxMetaList* all = zvxMetaRecordFieldList(r);
    // Five fields: p, d, s, t and the second p.
    EXPECT_EQ(zvxMetaListCount(all), 5);
    zvxMetaListDestroy(all);
}

// Hooks that fail after a number of allocations.
int g_allocBudget = 0;
// The budget is the number of calls that still succeed. It drops on failing calls too, so it may
// go below zero and further calls keep failing until a test sets it again. With a budget of 2, the
// first two calls succeed and the third returns null.
void* budgetAlloc(size_t n)
{
    if (g_allocBudget-- <= 0)
        return nullptr;
    return std::malloc(n);
}
// Copies count against the same budget as plain allocations. The memory comes from malloc, so
// std::free can release it.
char* budgetCopy(const char* t)
{
    char* p = static_cast<char*>(budgetAlloc(std::strlen(t) + 1));
    if (p)
        std::strcpy(p, t);
    return p;
}

TEST_F(ZvxMetaDb, AllocationFailuresMakeNothing)
{
    // The budgets count out what each step allocates. The database takes one block, so 0 fails and
    // 1 is just enough. That leaves nothing, and the first record fails on its own block.
    g_allocBudget = 0;
    ZvxMetaData* own = zvxMetaDataCreate(file, budgetAlloc, budgetCopy, std::free);
    ASSERT_EQ(own, nullptr);
    g_allocBudget = 1;
    own = zvxMetaDataCreate(file, budgetAlloc, budgetCopy, std::free);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(zvxMetaRecordCreate(own, "r"), nullptr);
    EXPECT_EQ(zvxMetaErrorCode(), ZVX_META_ALLOCATION_ERROR);
    g_allocBudget = 1;  // the record, but not its name
    EXPECT_EQ(zvxMetaRecordCreate(own, "r"), nullptr);
    // A name that cannot be stored reports INTERNAL_ERROR, the same code as a full name table, and
    // not ALLOCATION_ERROR. The record block allocated before it must not stay behind as an
    // object.
    EXPECT_EQ(zvxMetaErrorCode(), ZVX_META_INTERNAL_ERROR);
    EXPECT_EQ(zvxMetaDataHasObjects(own), 0);
    // Two allocations are enough for a record with a new name: the record and its name text.
    g_allocBudget = 2;
    ZvxMetaRecord* r = zvxMetaRecordCreate(own, "r");
    ASSERT_NE(r, nullptr);
    const char* texts[] = {"x", "y"};
    // The field reuses the name "r", which is already in the table and costs nothing. The field
    // needs four allocations, so budgets 0 to 3 each stop it at a different step.
    for (int budget = 0; budget < 4; ++budget) {
        // values array, two texts, the field: any of them failing makes nothing
        g_allocBudget = budget;
        zvxMetaErrorReset();
        EXPECT_EQ(zvxMetaFieldCreate(r, "r", ZVX_META_VALUE_KIND_STRING, 2, texts), nullptr);
        EXPECT_EQ(zvxMetaErrorCode(), ZVX_META_ALLOCATION_ERROR) << budget;
    }
    // Lists are allocated through the database's hooks as well, so even a query can fail for lack
    // of memory.
    g_allocBudget = 0;
    EXPECT_EQ(zvxMetaRecordFields(r), nullptr);
    EXPECT_EQ(zvxMetaErrorCode(), ZVX_META_ALLOCATION_ERROR);
    // own was made for the same file but is not the database the file points to. Destroying it
    // must leave file->metaData alone.
    EXPECT_EQ(zvxMetaDataDestroy(own), 0);
    EXPECT_EQ(file->metaData, db);  // the file's own database is not this one
}

// ---- Symbol references and links -------------------------------------------------------------

TEST_F(ZvxMetaDb, SymbolReferencesAreUniquePerSubPath)
{
    // A reference is identified by its symbol and sub-path text, and a null and an empty sub-path
    // are the same. Asking again returns the same pointer, so references can be compared by
    // address.
    ZvxMetaSymbolRef* whole = zvxMetaSymbolRef(a, nullptr);
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(zvxMetaSymbolRef(a, ""), whole);
    EXPECT_EQ(zvxMetaSymbolRef(a, nullptr), whole);
    ZvxMetaSymbolRef* bit = zvxMetaSymbolRef(a, "[ 3 ]");
    EXPECT_NE(bit, whole);
    EXPECT_EQ(zvxMetaSymbolRef(a, "[ 3 ]"), bit);
    EXPECT_NE(zvxMetaSymbolRef(b, "[ 3 ]"), bit);
    EXPECT_EQ(zvxMetaSymbolRefObject(bit), a);
    EXPECT_EQ(zvxMetaSymbolRefSubPath(whole), nullptr);
    EXPECT_EQ(zvxMetaSymbolRefSubPathId(whole), 0);
    EXPECT_EQ(zvxMetaSymbolRefResolve(bit), a);
    EXPECT_EQ(zvxMetaSymbolRefResolve(c), c);  // not a reference: the handle itself

    // Find is the lookup that creates nothing. "[ 3 ]" holds name id 1 for both a and b, so id 2
    // stays empty after the search for "[ 4 ]".
    EXPECT_EQ(zvxMetaSymbolRefFind(a, "[ 3 ]"), bit);
    EXPECT_EQ(zvxMetaSymbolRefFind(c, nullptr), nullptr);
    EXPECT_EQ(zvxMetaSymbolRefFind(a, "[ 4 ]"), nullptr);
    EXPECT_EQ(zvxMetaSymbolRefFind(c, nullptr), nullptr);  // the find made nothing
    EXPECT_EQ(zvxMetaNameOfId(db, 2), nullptr);            // nor entered "[ 4 ]"

    zvxMetaErrorReset();
    // A plain symbol passed off as a reference must be refused, which shows that the handle is
    // checked against the registered ones. zvxMetaSymbolRefResolve, by contrast, takes either kind
    // of handle.
    EXPECT_EQ(zvxMetaSymbolRefObject(reinterpret_cast<ZvxMetaSymbolRef*>(c)), nullptr);
    EXPECT_EQ(zvxMetaErrorCode(), ZVX_META_BAD_SYMBOL);
    EXPECT_EQ(zvxMetaSymbolRef(nullptr, nullptr), nullptr);
    EXPECT_EQ(zvxMetaErrorCode(), ZVX_META_BAD_SYMBOL);
    // A symbol without a parent belongs to no file, so there is no database to register a
    // reference in. It is not part of the fixture's tree and is released here by hand.
    ZvxObj* loose = ObjCreate(nullptr, const_cast<char*>("loose"), 0, 0, ZVX_CLASS_SCALAR_SIGNAL);
    EXPECT_EQ(zvxMetaSymbolRef(loose, nullptr), nullptr);
    EXPECT_EQ(zvxMetaErrorCode(), ZVX_META_NO_LOG_FILE);
    ObjRelease(loose);
}

TEST_F(ZvxMetaDb, LinkCreationChecksComeInTheirOrder)
{
    ZvxMetaRecord* r = record("r");
    ZvxMetaSymbolRef* ra = zvxMetaSymbolRef(a, nullptr);
    ZvxMetaSymbolRef* rb = zvxMetaSymbolRef(b, nullptr);
    ZvxMetaSymbolRef* good[] = {ra, rb};
    ZvxMetaSymbolRef* withNull[] = {ra, nullptr};
    // Has the right kind and owner but was never registered. It shows that a well-formed head is
    // not enough to be accepted as a link end.
    ZvxMetaSymbolRef fake{};
    fake.kind = ZVX_META_KIND_SYMBOL_REF;
    fake.owner = db;
    ZvxMetaSymbolRef* unregistered[] = {&fake};
    ZvxMetaData* other = zvxMetaDataCreate(
        file, std::malloc, +[](const char* t) -> char* { return strdup(t); }, std::free);
    ZvxMetaSymbolRef* foreignRef = nullptr;
    {
        // A reference of another database is not registered in this one.
        auto* keep = file->metaData;
        // zvxMetaSymbolRef takes no database; it finds one through the symbol's file. The file's
        // pointer is swapped for the length of one call to register the reference in other, and
        // must be put back before the cases run.
        file->metaData = other;
        foreignRef = zvxMetaSymbolRef(c, nullptr);
        file->metaData = keep;
    }
    ASSERT_NE(foreignRef, nullptr);
    ZvxMetaSymbolRef* foreign[] = {foreignRef};

    struct Case {
        const char* what;
        int kind;  // 1 from record, 2 from symbol, 3 from record id
        const char* name;
        // Holds a record, a reference or, for kind 3, a serial number carried in the pointer,
        // which is turned back into an integer before the call.
        void* source;
        int count;
        ZvxMetaSymbolRef* const* targets;
        int code;
    };
    // Rows with several faults show the order of the checks: name, count, the target array, the
    // source, then the single targets. "count before record" has both a null record and count 0
    // and reports BAD_COUNT. The "found serial" row expects null together with code 0, so a null
    // from the creation by record id does not by itself mean an error.
    const Case cases[] = {
        {"no name", 1, nullptr, nullptr, 0, nullptr, ZVX_META_BAD_NAME},
        {"count before record", 1, "l", nullptr, 0, good, ZVX_META_BAD_COUNT},
        {"targets before record", 1, "l", nullptr, 1, nullptr, ZVX_META_BAD_SYMBOL},
        {"no record", 1, "l", nullptr, 1, good, ZVX_META_NULL_HANDLE},
        {"not a record", 1, "l", ra, 1, good, ZVX_META_WRONG_OBJECT},
        {"null target", 1, "l", r, 2, withNull, ZVX_META_BAD_SYMBOL},
        {"unregistered target", 1, "l", r, 1, unregistered, ZVX_META_BAD_SYMBOL},
        {"foreign target", 1, "l", r, 1, foreign, ZVX_META_BAD_SYMBOL},
        {"unregistered source", 2, "l", &fake, 1, good, ZVX_META_BAD_SYMBOL},
        {"foreign source", 2, "l", foreignRef, 1, good, ZVX_META_BAD_SYMBOL},
        {"no database", 2, "l", ra, 1, good, ZVX_META_NULL_HANDLE},
        {"bad serial", 3, "l", nullptr, 1, good, ZVX_META_BAD_SN},
        {"unknown serial", 3, "l", reinterpret_cast<void*>(9), 1, good, ZVX_META_NOT_FOUND},
        {"found serial", 3, "l", reinterpret_cast<void*>(1), 2, good, 0},
        {"found serial, bad target", 3, "l", reinterpret_cast<void*>(1), 2, withNull, ZVX_META_BAD_SYMBOL},
    };
    for (const Case& c : cases) {
        zvxMetaErrorReset();
        ZvxMetaLink* link = nullptr;
        // The null database of the "no database" case is picked by comparing its label, so
        // rewording that label changes what the row tests.
        if (c.kind == 1)
            link = zvxMetaLinkCreateFromRecord(db, c.name, 0, static_cast<ZvxMetaRecord*>(c.source), c.count,
                                               c.targets);
        else if (c.kind == 2)
            link = zvxMetaLinkCreateFromSymbol(std::strcmp(c.what, "no database") ? db : nullptr, c.name, 0,
                                               static_cast<ZvxMetaSymbolRef*>(c.source), c.count, c.targets);
        else
            link = zvxMetaLinkCreateFromRecordId(db, c.name, 0,
                                                 static_cast<int32_t>(reinterpret_cast<intptr_t>(c.source)),
                                                 c.count, c.targets);
        EXPECT_EQ(link, nullptr) << c.what;
        EXPECT_EQ(zvxMetaErrorCode(), c.code) << c.what;
    }
    // Nothing was made: the next object takes serial 2.
    ZvxMetaLink* l = zvxMetaLinkCreateFromSymbol(db, "l", 0, ra, 2, good);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(zvxMetaLinkId(l), 2);
    // The link keeps its own copy of the target array, in the given order, but the references in
    // it are the registered ones.
    EXPECT_EQ(zvxMetaLinkTargetCount(l), 2);
    EXPECT_EQ(zvxMetaLinkTargets(l)[1], rb);
    EXPECT_NE(zvxMetaLinkTargets(l), good);  // a copy
    EXPECT_EQ(zvxMetaLinkSource(l), ra);
    // The fixture destroys only the database that file->metaData points to, so this second one has
    // to go here.
    zvxMetaDataDestroy(other);
}

// ---- Queries ----------------------------------------------------------------------------------

TEST_F(ZvxMetaDb, QueriesByNameKindAndSymbol)
{
    // Records 1 and 3 share a name; records 1 and 2 share the symbol value a. Fields and
    // references take no serials, so the links start at 4.
    ZvxMetaRecord* r1 = record("clock");
    ZvxMetaRecord* r2 = record("reset");
    ZvxMetaRecord* r3 = record("clock");
    ZvxObj* one[] = {a};
    ZvxObj* two[] = {b, c};
    zvxMetaFieldCreate(r1, "sig", ZVX_META_VALUE_KIND_SYMBOL, 1, one);
    zvxMetaFieldCreate(r2, "sig", ZVX_META_VALUE_KIND_SYMBOL, 1, one);
    zvxMetaFieldCreate(r3, "sig", ZVX_META_VALUE_KIND_SYMBOL, 2, two);
    ZvxMetaSymbolRef* ra = zvxMetaSymbolRef(a, nullptr);
    ZvxMetaSymbolRef* rb = zvxMetaSymbolRef(b, nullptr);
    ZvxMetaSymbolRef* rc = zvxMetaSymbolRef(c, nullptr);
    ZvxMetaSymbolRef* ta[] = {ra};
    ZvxMetaSymbolRef* tbc[] = {rb, rc};
    zvxMetaLinkCreateFromRecord(db, "fan", 0, r1, 2, tbc);   // 4
    zvxMetaLinkCreateFromSymbol(db, "fan", 0, rc, 1, ta);    // 5
    zvxMetaLinkCreateFromSymbol(db, "other", 0, ra, 1, ta);  // 6

    EXPECT_EQ(serials(zvxMetaRecords(db)), (std::vector<int32_t>{1, 2, 3}));
    EXPECT_EQ(serials(zvxMetaRecordsByName(db, "clock")), (std::vector<int32_t>{1, 3}));
    EXPECT_EQ(serials(zvxMetaLinks(db)), (std::vector<int32_t>{4, 5, 6}));
    EXPECT_EQ(serials(zvxMetaLinksByName(db, "fan")), (std::vector<int32_t>{4, 5}));
    // Name and value must both fit: record 2 holds a as well but is called "reset". In the next
    // line c is the second value of record 3's field, so the search covers more than the first
    // value.
    EXPECT_EQ(serials(zvxMetaRecordsBySymbolValue(db, "clock", a)), (std::vector<int32_t>{1}));
    EXPECT_EQ(serials(zvxMetaRecordsBySymbolValue(db, "clock", c)), (std::vector<int32_t>{3}));
    // A link is found by its source as well as by its targets: rc is a target of link 4 and the
    // source of link 5. Link 6 also touches ra, but its name keeps it out of the next result.
    EXPECT_EQ(serials(zvxMetaLinksByRef(db, "fan", rc)), (std::vector<int32_t>{4, 5}));
    EXPECT_EQ(serials(zvxMetaLinksByRef(db, "fan", ra)), (std::vector<int32_t>{5}));
    EXPECT_EQ(serials(zvxMetaLinksBySymbol("fan", rb)), (std::vector<int32_t>{4}));
    EXPECT_EQ(serials(zvxMetaLinksByName(db, "sig")), (std::vector<int32_t>{}));  // a name, no links

    struct Case {
        const char* what;
        ZvxMetaList* list;
        int code;
    };
    zvxMetaErrorReset();
    // A name the database has never entered gives null and NOT_FOUND. This is checked on the
    // pointer because serials() would return an empty vector for an empty list too.
    ZvxMetaList* unknown = zvxMetaRecordsByName(db, "nothing");
    EXPECT_EQ(unknown, nullptr);
    EXPECT_EQ(zvxMetaErrorCode(), ZVX_META_NOT_FOUND);
    EXPECT_EQ(zvxMetaLinksByName(db, nullptr), nullptr);
    EXPECT_EQ(zvxMetaErrorCode(), ZVX_META_BAD_NAME);
    EXPECT_EQ(zvxMetaLinksBySymbol("fan", nullptr), nullptr);
    EXPECT_EQ(zvxMetaErrorCode(), ZVX_META_BAD_SYMBOL);
    EXPECT_EQ(zvxMetaLinksBySymbol("nothing", ra), nullptr);
    EXPECT_EQ(zvxMetaErrorCode(), ZVX_META_NOT_FOUND);
    EXPECT_EQ(zvxMetaRecordsBySymbolValue(db, "nothing", a), nullptr);
    EXPECT_EQ(zvxMetaErrorCode(), ZVX_META_NOT_FOUND);
    EXPECT_EQ(zvxMetaRecords(nullptr), nullptr);
    EXPECT_EQ(zvxMetaErrorCode(), ZVX_META_NULL_HANDLE);
}

TEST_F(ZvxMetaDb, LinksBySymbolFollowTheSubPathRule)
{
    struct Case {
        const char* query;  // NULL: the whole symbol
        const char* link;
        bool match;
    };
    // The rule is not symmetric: the first bound of the query must lie inside the range of the
    // link. "( 3 downto 0 )" matches "( 5 downto 0 )" because 3 lies between 5 and 0, but not "( 5
    // )". Bracket kinds must agree, a whole symbol does not match one of its elements, and neither
    // does an element match the whole.
    const Case cases[] = {
        {"[ 3 ]", "[ 7 : 0 ]", true},       {"[ 3 ]", "[ 0 : 7 ]", true},
        {"( 3 downto 0 )", "( 3 )", true},  {"( 3 downto 0 )", "( 5 downto 0 )", true},
        {"( 3 downto 0 )", "( 5 )", false}, {".a[2]", ".a[3:0]", true},
        {".a", ".a[3:0]", false},           {"[ 3 ]", "( 3 )", false},
        {nullptr, "[ 3 ]", false},          {"[ 3 ]", nullptr, false},
        {nullptr, nullptr, true},           {"[3]", "[3]", true},  // one name: equal ids
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.query ? c.query : "-") << " / " << (c.link ? c.link : "-"));
        // A fresh database for each row gives the first link serial 1 again, which the expected
        // result relies on.
        zvxMetaDataDestroy(db);
        db = zvxMetaDataGet(file);
        ZvxMetaSymbolRef* l = zvxMetaSymbolRef(a, c.link);
        ZvxMetaSymbolRef* other = zvxMetaSymbolRef(b, c.link);
        ZvxMetaSymbolRef* targets[] = {l};
        ZvxMetaSymbolRef* otherTargets[] = {other};
        // Both links start at b. The first targets a with the link's sub-path, the second targets
        // b with the same sub-path. A query on a may therefore find only link 1, even though the
        // texts of both are equal.
        ASSERT_NE(zvxMetaLinkCreateFromSymbol(db, "x", 0, other, 1, targets), nullptr);
        ASSERT_NE(zvxMetaLinkCreateFromSymbol(db, "x", 0, other, 1, otherTargets), nullptr);
        // When query and link have the same text, this returns the very reference made above.
        ZvxMetaSymbolRef* q = zvxMetaSymbolRef(a, c.query);
        EXPECT_EQ(serials(zvxMetaLinksBySymbol("x", q)),
                  c.match ? std::vector<int32_t>{1} : std::vector<int32_t>{});
        EXPECT_EQ(zvxMetaSymbolRefMatches(q, l), c.match ? 1 : 0);
    }
}

TEST(ZvxMetaSubPath, ElementRules)
{
    // Shaped like a valid range, but with a 40-letter word where the direction should be.
    const std::string longWord = "( 3 " + std::string(40, 'd') + " 0 )";
    struct Case {
        std::string q, l;
        bool match;
    };
    // Tests the texts alone, query first. "[ -1 ]" fits "[ 0 : -2 ]" because bounds may run either
    // way, and direction words ignore case. An escaped name runs to its blank, so the "(3)" in it
    // is part of the name and not an element. Numbers must fit 32 bits: both limits are accepted,
    // while 99999999999 fails even against itself. A lone dot has no name and matches nothing, but
    // two empty texts match.
    const Case cases[] = {
        {"[ 3 ]", "[ 7 : 0 ]", true},
        {"[3]", "[0:7]", true},
        {"[ 8 ]", "[ 7 : 0 ]", false},
        {"[ -1 ]", "[ 0 : -2 ]", true},
        {"[ +2 ]", "[2]", true},
        {"[ 5 : 9 ]", "[ 7 : 0 ]", true},  // only Q's first bound counts
        {"(3 DownTo 0)", "( 3 to 6 )", true},
        {"( 3 upto 0 )", "( 3 )", false},         // not a direction word
        {longWord, "( 3 )", false},               // a word longer than the buffer fails
        {"( 3 downto 0 )", "( 3 downto", false},  // the text ends inside the element
        {" .a [ 2 ] ", ".a[3:0]", true},
        {".a.b", ".a.b", true},
        {".a.b", ".a.c", false},
        {".ab", ".a", false},
        {".\\a.b(3) ", ".\\a.b(3) ", true},  // the escaped name runs to the blank
        {".\\a.b(3) [1]", ".\\a.b(3)", false},
        {".\\a.b(3) [1]", ".\\a.b(3) [0:1]", true},
        {".", ".", false},
        {"[ 3 ]", "[ 3 ] junk", false},
        {"[ 99999999999 ]", "[ 99999999999 ]", false},  // out of range: no element
        {"[ 2147483647 ]", "[ 2147483647 : 0 ]", true},
        {"[ -2147483648 ]", "[ -2147483648 ]", true},
        {"", "", true},
        {"[ 1 ]", "", false},
        {"[ 1", "[ 1 ]", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(zvxMetaSubPathMatches(c.q.c_str(), c.q.size(), c.l.c_str(), c.l.size()), c.match ? 1 : 0)
            << "'" << c.q << "' vs '" << c.l << "'";
    }
    // Nothing past the given length is read: the texts stop before their closing bracket.
    const char q[] = {'[', ' ', '3', ' ', ']'};
    // The array has no terminating zero, so the length is the only end. With 4 characters the text
    // is "[ 3 " and fails for lack of its bracket; with 5 it matches.
    EXPECT_EQ(zvxMetaSubPathMatches(q, 4, "[3]", 3), 0);
    EXPECT_EQ(zvxMetaSubPathMatches(q, 5, "[3]", 3), 1);
}

// ---- Export -----------------------------------------------------------------------------------

TEST_F(ZvxMetaDb, ExportChunksAndRestart)
{
    // The opening {1} is sent once even for an empty database. The second call has nothing to add
    // and returns just the mark for the last chunk.
    EXPECT_EQ(exportChunk(), "0 {1}");
    EXPECT_EQ(exportChunk(), "0 ");  // nothing pending

    ZvxMetaRecord* r = record("rec");
    double half[] = {1.5};
    // Times go out as two 32-bit halves, the high one signed and the low one unsigned. So 5
    // becomes {0 5}, and -1 becomes {-1 4294967295}.
    int64_t times[] = {5, -1};
    const char* texts[] = {"a b", nullptr};
    ZvxObj* syms[] = {a};
    zvxMetaFieldCreate(r, "d", ZVX_META_VALUE_KIND_REAL, 1, half);
    zvxMetaFieldCreate(r, "t", ZVX_META_VALUE_KIND_TIME, 2, times);
    zvxMetaFieldCreate(r, "s", ZVX_META_VALUE_KIND_STRING, 2, texts);
    zvxMetaFieldCreate(r, "y", ZVX_META_VALUE_KIND_SYMBOL, 1, syms);
    ZvxMetaSymbolRef* ra = zvxMetaSymbolRef(a, "[1]");
    ZvxMetaSymbolRef* rb = zvxMetaSymbolRef(b, nullptr);
    ZvxMetaSymbolRef* targets[] = {rb, ra};
    // In the export a link gives its name id, serial, link kind, source, number of targets and
    // targets. This one reads 7 2 1, then record 1 and two targets. The link below it reads 7 3 2
    // and has a reference as its source. References end in their sub-path id: 6 for "[1]", 0 for
    // none.
    zvxMetaLinkCreateFromRecord(db, "l", 0, r, 2, targets);
    zvxMetaLinkCreateFromSymbol(db, "l", 0, ra, 1, targets);
    // Names come first, so later entries can refer to them by id. A field entry carries its
    // record's serial, name id, value kind, count and values: {3 1 2 2 1 {1.5}} is record 1, name
    // 2 ("d"), kind 2 (REAL), one value. The null text comes out as an empty element.
    EXPECT_EQ(exportChunk(),
              "0 {7 1 rec} {7 2 d} {7 3 t} {7 4 s} {7 5 y} {7 6 {[1]}} {7 7 l} {2 1 1} "
              "{3 1 2 2 1 {1.5}} {3 1 3 6 2 {{0 5} {-1 4294967295}}} {3 1 4 4 2 {{a b} {}}} "
              "{3 1 5 5 1 {{}}} {5 7 2 1 1 2 {{} 0} {{} 6}} {5 7 3 2 {{} 6} 1 {{} 0}}");
    EXPECT_EQ(exportChunk(), "0 ");

    // After a restart the content is sent again from the beginning, names and {1} included. The
    // head of this pass differs from the first, so the test looks for parts instead of comparing
    // the whole text.
    EXPECT_EQ(zvxMetaDataExportRestart(db), 0);
    const std::string again = exportChunk();
    // Searching backwards from position 0 can only hit at the very start, which makes this a
    // "starts with" check.
    EXPECT_EQ(again.rfind("0 8 {7 1 rec} {7 2 d}", 0), 0u) << again;
    EXPECT_NE(again.find("{1} {2 1 1} {3 1 2 2 1 {1.5}}"), std::string::npos) << again;
    EXPECT_EQ(exportChunk(), "0 ");
}

TEST_F(ZvxMetaDb, ExportSplitsLargeContentIntoChunks)
{
    // About 5,000 names of 100 characters: names fill two chunks before any object.
    const std::string pad(95, 'n');
    ZvxMetaRecord* r = record("r");
    for (int i = 0; i < 5000; ++i) {
        int32_t v = i;
        // Names are 96 to 99 characters long. With id and braces an entry takes about 109, so
        // 5,000 of them come to some 540,000 characters, just over two chunks of 262,144.
        zvxMetaFieldCreate(r, (pad + std::to_string(i)).c_str(), 1, 1, &v);
    }
    std::vector<std::string> chunks;
    // The limit of 20 keeps a faulty export that never reports its last chunk from looping
    // forever.
    for (int guard = 0; guard < 20; ++guard) {
        chunks.push_back(exportChunk());
        if (chunks.back()[0] == '0')
            break;
    }
    ASSERT_GE(chunks.size(), 3u);
    EXPECT_EQ(chunks[0].substr(0, 2), "1 ");
    // A chunk is closed after the entry that takes it past 262,144 characters, so it may run over
    // by part of one entry. The 200 leaves room for that.
    EXPECT_LT(chunks[0].size(), 262144u + 200);
    EXPECT_GE(chunks[0].size(), 262144u);
    EXPECT_EQ(chunks[0].find("{1}"), std::string::npos);  // names only
    EXPECT_EQ(chunks.back().substr(0, 2), "0 ");
    // Counting over all chunks shows that no entry is lost or sent twice. The search runs within
    // one chunk at a time, so an entry cut in two would be missed and the totals would be short.
    // The 5001 names are "r" and one for each field.
    size_t names = 0, fields = 0;
    for (const std::string& chunk : chunks) {
        for (size_t p = chunk.find("{7 "); p != std::string::npos; p = chunk.find("{7 ", p + 1))
            ++names;
        for (size_t p = chunk.find("{3 1 "); p != std::string::npos; p = chunk.find("{3 1 ", p + 1))
            ++fields;
    }
    EXPECT_EQ(names, 5001u);
    EXPECT_EQ(fields, 5000u);
}

TEST_F(ZvxMetaDb, ObjFileMetaDataGivesNewLists)
{
    record("x");
    record("y");
    record("x");
    auto* all = static_cast<ZvxMetaList*>(ObjFileMetaData(a, nullptr));
    auto* xs = static_cast<ZvxMetaList*>(ObjFileMetaData(a, "x"));
    EXPECT_EQ(serials(all), (std::vector<int32_t>{1, 2, 3}));
    EXPECT_EQ(serials(xs), (std::vector<int32_t>{1, 3}));
    // db is left dangling on purpose here; TearDown sees the cleared file->metaData and does not
    // destroy it again. Both lists were already destroyed by serials().
    zvxMetaDataDestroy(db);
    // Unlike zvxFileGetMetaData, this lookup does not create a database when the file has none.
    EXPECT_EQ(ObjFileMetaData(a, nullptr), nullptr);  // no database: nothing
}

TEST_F(ZvxMetaDb, ReadChannelOfAFileWithoutOne)
{
    // A file without the channel is not an error: the call returns 0 and adds no objects. Here the
    // error code is the return value.
    EXPECT_EQ(zvxMetaReadChannel(file), 0);
    EXPECT_EQ(zvxMetaReadChannel(nullptr), ZVX_META_NO_LOG_FILE);
    EXPECT_EQ(zvxMetaDataHasObjects(db), 0);
    EXPECT_STREQ(zvxMetaSymbolText(file, a), ObjGetPath(a, 1));
    // A null symbol gives an empty text, not a null pointer.
    EXPECT_STREQ(zvxMetaSymbolText(file, nullptr), "");
}

}  // namespace

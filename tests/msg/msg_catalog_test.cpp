// Catalog access: load, the 128-slot cache and its write-back, the severity floor,
// explanations, iteration, external entries and the database text itself.
#include "msg/msg_catalog.h"

#include <gtest/gtest.h>
#include <tcl.h>

#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

// Adds a built-in style entry to the loaded catalog array.
void addEntry(int number, int level, int flags = 0, const char* src = "text %d\n", const char* full = "")
{
    // Builds the command as a Tcl list, so that line ends, percent signs, spaces and empty strings
    // in the texts each stay one word. The command runs inside namespace ::qzt because the catalog
    // keys its entries by locale, namespace and number. Only the array changes; the cache sees the
    // entry at its first lookup.
    Tcl_Interp* interp = msgCatalogGetInterp();
    Tcl_Obj* cmd = Tcl_NewListObj(0, nullptr);
    Tcl_IncrRefCount(cmd);
    // The order of the words is fixed by mcset. The last five are flags, group, exit code, level
    // and default level; the level is passed twice so that a new entry starts at its default.
    for (std::string word :
         {std::string("::qztmsgcat::mcset"), std::string("en"), std::to_string(number), std::string(src),
          std::string(""), std::string(full), std::to_string(flags), std::string("0"), std::string("232"),
          std::to_string(level), std::to_string(level)})
        Tcl_ListObjAppendElement(nullptr, cmd, Tcl_NewStringObj(word.c_str(), -1));
    Tcl_Obj* wrapped = Tcl_NewListObj(0, nullptr);
    Tcl_IncrRefCount(wrapped);
    for (const char* word : {"namespace", "eval", "::qzt"})
        Tcl_ListObjAppendElement(nullptr, wrapped, Tcl_NewStringObj(word, -1));
    Tcl_ListObjAppendElement(nullptr, wrapped, cmd);
    // The script is copied into a std::string first, because the text returned by Tcl belongs to
    // the list object and goes away with its last reference.
    std::string script = Tcl_GetString(wrapped);
    Tcl_DecrRefCount(wrapped);
    Tcl_DecrRefCount(cmd);
    ASSERT_EQ(Tcl_Eval(interp, script.c_str()), TCL_OK) << Tcl_GetStringResult(interp);
}

// Returns a copy, since the next evaluation replaces the interpreter's result. A failing script
// fails the test but does not stop it, and the text returned is then Tcl's error message.
std::string evalText(const std::string& script)
{
    Tcl_Interp* interp = msgCatalogGetInterp();
    EXPECT_EQ(Tcl_Eval(interp, script.c_str()), TCL_OK) << Tcl_GetStringResult(interp);
    return Tcl_GetStringResult(interp);
}

class CatalogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The catalog is shared by the whole process, so a test starts from a reset and ends with
        // one; changed levels and cached entries would otherwise leak into the next test.
        msgCatalogReset();
        msgCatalogLoad(0);
        ASSERT_TRUE(msgCatalogIsLoaded());
    }
    void TearDown() override { msgCatalogReset(); }
};

TEST_F(CatalogTest, MessageFourIsCachedByTheLoad)
{
    // Looks only in the cache and loads nothing. Finding the entry before any ordinary lookup
    // shows that the load itself put it there.
    MsgCatalogEntry* e = msgCatalogFindCached(4);
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->src,
                 "****** Memory allocation failure. *****\nAttempting to allocate %lu "
                 "bytes\nPlease check your system for available memory and swap "
                 "space.\n");
    EXPECT_EQ(e->id, 4);
    EXPECT_EQ(e->level, 4);
    EXPECT_EQ(e->defaultLevel, 4);
    EXPECT_EQ(e->flags, 0u);
    EXPECT_EQ(e->group, 0);
    EXPECT_EQ(e->exitcode, 232);
    EXPECT_STREQ(e->attr, "");
    // Both calls give the same pointer: a lookup hands out the cache's own entry, so a change made
    // through it is seen by later lookups.
    EXPECT_EQ(msgCatalogGet(4), e);
}

TEST_F(CatalogTest, TellingRowsReadBackExactly)
{
    struct Row {
        int number;
        int level;
        unsigned flags;
        const char* src;
    };
    // The levels run from 0, not reported, through 1 Note, 2 Warning and 3 Error to 4 Fatal. The
    // flags are bit sets written in decimal: 16448 is 16384 + 64, so message 190 shares one flag
    // with message 1 and has one more.
    const Row rows[] = {
        {1, 3, 16384, "%s\n"},
        {7, 3, 0, "Failed to open %s file \"%s\" in %s mode.\n"},
        {52, 2, 0, "Unknown message number: %d.\n"},
        {190, 1, 16448, "%s\n"},
        {4004, 3, 0, "The %s option requires %s argument.\n%s\n"},
        {10013, 1, 0, "Library '%s' is mapped to '%s' through tessarin.ini.\n"},
    };
    for (const Row& r : rows) {
        MsgCatalogEntry* e = msgCatalogGet(r.number);
        ASSERT_NE(e, nullptr) << r.number;
        EXPECT_EQ(e->level, r.level) << r.number;
        EXPECT_EQ(e->flags, r.flags) << r.number;
        EXPECT_STREQ(e->src, r.src) << r.number;
    }
}

TEST_F(CatalogTest, UnknownNumbersGiveNullAndLeaveTheCache)
{
    // Numbers outside the catalog, and numbers of its ranges that our data lacks.
    for (int number : {0, -1, 38, 99, 19407, 1001, 2500, 999999}) {
        // An arbitrary value that no step here would set by itself, so a lookup that touches errno
        // is noticed. Each number is asked for twice to show that a first miss leaves nothing
        // behind for the second to find.
        errno = 1234;
        EXPECT_EQ(msgCatalogGet(number), nullptr) << number;
        EXPECT_EQ(msgCatalogGet(number), nullptr) << number;
        EXPECT_EQ(errno, 1234);
        EXPECT_EQ(msgCatalogFindCached(number), nullptr);
    }
    // The insertion position did not move: 127 new entries still leave message 4 cached.
    for (int i = 0; i < 127; ++i)
        addEntry(20000 + i, 2);
    // Message 4 and 127 new entries fill the 128 slots exactly. Had one of the misses above used
    // up a slot, the last of these lookups would have displaced message 4.
    for (int i = 0; i < 127; ++i)
        ASSERT_NE(msgCatalogGet(20000 + i), nullptr);
    EXPECT_NE(msgCatalogFindCached(4), nullptr);
    EXPECT_NE(msgCatalogFindCached(20000), nullptr);
}

TEST_F(CatalogTest, The129thEntryDisplacesMessageFourAndWritesBack)
{
    for (int i = 0; i < 128; ++i)
        addEntry(20000 + i, 2);
    // The pointer leads to the cached copy, so the two changes below stay out of the array until
    // the slot is needed for another entry.
    MsgCatalogEntry* four = msgCatalogFindCached(4);
    ASSERT_NE(four, nullptr);
    four->level = 1;  // as the severity control would change it
    four->flags |= 2u;
    for (int i = 0; i < 127; ++i)
        ASSERT_NE(msgCatalogGet(20000 + i), nullptr);
    EXPECT_NE(msgCatalogFindCached(4), nullptr);  // all 128 slots full
    // Slots are reused in the order they were filled. Message 4 came in first with the load, so it
    // is the first to go, and the pointer taken above must no longer be read as message 4.
    ASSERT_NE(msgCatalogGet(20127), nullptr);
    EXPECT_EQ(msgCatalogFindCached(4), nullptr);
    // The displaced change reached the array; defaultLevel never changes.
    EXPECT_EQ(evalText("namespace eval ::qzt { lrange [::qztmsgcat::mc 4] 1 5 }"), "2 0 232 1 4");
    // The entry now comes back from the array, so level 1 and flag 2 have survived the way out of
    // the cache and in again, while the default level is still 4.
    MsgCatalogEntry* again = msgCatalogGet(4);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->level, 1);
    EXPECT_EQ(again->flags, 2u);
    EXPECT_EQ(again->defaultLevel, 4);
}

// Being below the floor is not enough to be raised: levels 0 and 1 are also under 3 and stay as
// they are. Only level 2 moves, and it gains flag 2.
TEST_F(CatalogTest, SeverityFloorRaisesWarningsOnly)
{
    struct Case {
        int number;
        int level;
        int wantLevel;
        unsigned wantFlags;
    };
    const Case cases[] = {
        {20001, 2, 3, 2u},  // Warning becomes an Error marked user-set
        {20002, 1, 1, 0u},  // Note stays
        {20003, 0, 0, 0u},  // not reported stays
        {20004, 3, 3, 0u},  // Error unchanged
        {20005, 4, 4, 0u},  // Fatal unchanged
    };
    for (const Case& c : cases)
        addEntry(c.number, c.level);
    // Set after the entries were added but before their first lookup, which shows that the floor
    // acts on the way into the cache and not when an entry is stored.
    msgCatalogSetSeverityFloor(3);
    for (const Case& c : cases) {
        MsgCatalogEntry* e = msgCatalogGet(c.number);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->level, c.wantLevel) << c.number;
        EXPECT_EQ(e->flags, c.wantFlags) << c.number;
    }
    // The floor applies once, when an entry enters the cache.
    msgCatalogSetSeverityFloor(0);
    EXPECT_EQ(msgCatalogGet(20001)->level, 3);
}

TEST_F(CatalogTest, LoadResetsTheSeverityFloor)
{
    msgCatalogSetSeverityFloor(3);
    msgCatalogReset();
    msgCatalogLoad(0);
    // The floor of 3 does not outlive a reset and a load. A floor set between a deferral and its
    // load does stay, as the deferred load test shows.
    EXPECT_EQ(msgCatalogGetSeverityFloor(), 0);
}

TEST_F(CatalogTest, DescriptionsAreTextsNeverNullForMissingEntries)
{
    addEntry(20010, 2, 0, "x\n", "Line one.\nLine two.\n");
    EXPECT_STREQ(msgCatalogGetDescription(20010), "Line one.\nLine two.\n");
    // Message 7 exists without an explanation and 1001 does not exist; both give an empty text, so
    // the two cases cannot be told apart here. Null is the answer when there is no catalog at all.
    EXPECT_STREQ(msgCatalogGetDescription(7), "");
    EXPECT_STREQ(msgCatalogGetDescription(1001), "");
    EXPECT_EQ(msgCatalogFindCached(20010), nullptr);  // explanations are not cached
}

TEST_F(CatalogTest, LookupKeepsTheInterpreterResultAndErrno)
{
    Tcl_Interp* interp = msgCatalogGetInterp();
    // Stands for a caller that reports in the middle of a Tcl command. A hit, a miss and an
    // explanation lookup must each leave the caller's result and errno as they were.
    Tcl_SetObjResult(interp, Tcl_NewStringObj("outer result", -1));
    errno = 77;
    ASSERT_NE(msgCatalogGet(7), nullptr);
    EXPECT_EQ(msgCatalogGet(1001), nullptr);
    ASSERT_NE(msgCatalogGetDescription(7), nullptr);
    EXPECT_STREQ(Tcl_GetStringResult(interp), "outer result");
    EXPECT_EQ(errno, 77);
}

// The iteration callback is a plain function without a context argument, so it can only record
// into globals. Each test clears them before use.
std::vector<int> g_visited;
int g_nestedLookups = 0;

void recordEntry(MsgCatalogEntry* e) { g_visited.push_back(e->id); }

TEST_F(CatalogTest, IterationVisitsEveryEntryInNumberOrder)
{
    g_visited.clear();
    ASSERT_EQ(msgCatalogIterate(recordEntry), TCL_OK);
    // The right count together with strictly rising numbers also rules out duplicates and gaps.
    ASSERT_EQ(static_cast<int>(g_visited.size()), msgCatalogEntryCount);
    for (size_t i = 1; i < g_visited.size(); ++i)
        EXPECT_LT(g_visited[i - 1], g_visited[i]);
}

// Changes the entry it was handed, which is the iteration's own and not the cached one. The lookup
// of 52 runs for every entry visited, so the iteration must cope with nested use of the cache and
// the interpreter.
void lowerSeven(MsgCatalogEntry* e)
{
    if (e->id == 7)
        e->level = 1;
    // A callback may report, and so look entries up, while the iteration runs.
    if (msgCatalogGet(52) != nullptr)
        ++g_nestedLookups;
}

TEST_F(CatalogTest, IterationCallbackChangesTheArrayNotTheCachedCopy)
{
    MsgCatalogEntry* cached = msgCatalogGet(7);
    ASSERT_NE(cached, nullptr);
    cached->flags |= 2u;  // written back before the iteration
    g_nestedLookups = 0;
    ASSERT_EQ(msgCatalogIterate(lowerSeven), TCL_OK);
    // One successful nested lookup for each entry visited: none failed, and none cut the iteration
    // short or made it repeat an entry.
    EXPECT_EQ(g_nestedLookups, msgCatalogEntryCount);
    // The cached copy keeps level 3 although the array now says 1. The array line below combines
    // both changes: flags 2 came from the cached copy by the write-back, level 1 from the
    // callback, and the default level is still 3.
    EXPECT_EQ(cached->level, 3);
    EXPECT_EQ(evalText("namespace eval ::qzt { lrange [::qztmsgcat::mc 7] 1 5 }"), "2 0 232 1 3");
}

TEST_F(CatalogTest, EntryPointWantsExactlyOneArgument)
{
    Tcl_Interp* interp = msgCatalogGetInterp();
    EXPECT_EQ(Tcl_Eval(interp, "msgTCLentryPoint"), TCL_ERROR);
    EXPECT_STREQ(Tcl_GetStringResult(interp), "wrong # args: should be \"msgTCLentryPoint\"");
    EXPECT_EQ(Tcl_Eval(interp, "msgTCLentryPoint a b"), TCL_ERROR);
    // A value that is not a catalog entry is passed to the callback as the invalid entry.
    g_visited.clear();
    // The tool "none" has no entries, so this call visits nothing, but it leaves recordEntry in
    // place as the callback. The direct call of msgTCLentryPoint below then reaches it, and the
    // single visit recorded is that call's.
    ASSERT_EQ(msgCatalogIterateExternal(recordEntry, "none"), TCL_OK);
    EXPECT_EQ(Tcl_Eval(interp, "msgTCLentryPoint {a b}"), TCL_OK);
    ASSERT_EQ(g_visited.size(), 1u);
    // The id -1 marks the invalid entry. A bad list is not a Tcl error, so a callback has to check
    // the id before it uses the other fields.
    EXPECT_EQ(g_visited[0], -1);
}

TEST_F(CatalogTest, ExternalEntriesCarryZeroFields)
{
    // The doubled backslashes leave a backslash and an n for Tcl, which turns them into a line end
    // inside its quotes. An external entry is given only tool, number, text and explanation; that
    // is why the other fields below are zero.
    evalText("::qztmsgcat::mcsetExternal abbet 11500 \"ext %s\\n\" \"why\\n\"");
    MsgCatalogEntry* e = msgCatalogGetExternal("abbet", 11500);
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->src, "ext %s\n");
    EXPECT_EQ(e->id, 11500);
    EXPECT_EQ(e->flags, 0u);
    EXPECT_EQ(e->group, 0);
    EXPECT_EQ(e->level, 0);
    EXPECT_EQ(e->defaultLevel, 0);
    EXPECT_EQ(e->exitcode, 0);
    EXPECT_STREQ(msgCatalogGetExternalDescription("abbet", 11500), "why\n");
    EXPECT_EQ(msgCatalogGetExternal("other", 11501), nullptr);
    // Tool names are one plain word of the command, whatever they hold (the cache
    // matches by number alone, so these use numbers not yet cached).
    EXPECT_EQ(msgCatalogGetExternal("x [set ::injected 1]", 11600), nullptr);
    EXPECT_EQ(msgCatalogGetExternal("x } ; set ::injected 1 ; {", 11601), nullptr);
    // The variable would exist if either tool name had been run as script instead of being passed
    // as data.
    EXPECT_EQ(evalText("info exists ::injected"), "0");
    g_visited.clear();
    EXPECT_EQ(msgCatalogIterateExternal(recordEntry, "abbet"), TCL_OK);
    EXPECT_EQ(g_visited, std::vector<int>{11500});
    g_visited.clear();
    // A null tool name is accepted: it matches no entry, and the iteration still reports success.
    EXPECT_EQ(msgCatalogIterateExternal(recordEntry, nullptr), TCL_OK);
    EXPECT_TRUE(g_visited.empty());
}

TEST_F(CatalogTest, ExternalLookupIgnoresCachedBuiltInOfSameNumber)
{
    // Message 4 is always cached; an outside tool's message 4 is another message.
    ASSERT_NE(msgCatalogFindCached(4), nullptr);
    evalText("::qztmsgcat::mcsetExternal foo 4 \"foo four\\n\" {}");
    MsgCatalogEntry* e = msgCatalogGetExternal("foo", 4);
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->src, "foo four\n");
    EXPECT_NE(msgCatalogFindCached(4), e);  // not put into the cache either
    EXPECT_NE(std::strstr(msgCatalogGet(4)->src, "Memory allocation failure"), nullptr);
    // The miss must fall back neither on the built-in message 4 in the cache nor on the one
    // belonging to foo.
    EXPECT_EQ(msgCatalogGetExternal("bar", 4), nullptr);
}

TEST_F(CatalogTest, LoadExternalLeavesOnlyTheFilesEntries)
{
    namespace fs = std::filesystem;
    // The process id in the name keeps test runs that go on at the same time out of each other's
    // directory.
    fs::path dir = fs::temp_directory_path() / ("msgcat_ext_" + std::to_string(getpid()));
    fs::create_directories(dir);
    {
        std::ofstream f(dir / "en.msg");
        f << "::qztmsgcat::mcsetExternal abbet 11500 \"ext\\n\" {}\n";
    }
    // The value is copied because the pointer from getenv need not survive the unsetenv below. The
    // pointer itself is kept only to tell an unset variable from an empty one when restoring.
    const char* oldKestrow = std::getenv("KESTROW");
    std::string savedKestrow = oldKestrow ? oldKestrow : "";
    unsetenv("KESTROW");
    setenv("QZT_EXTERNAL_MSG", dir.c_str(), 1);
    // Must come before the external load: it brings 7 into the cache while the built-in entries
    // still exist. Message 52 is deliberately not looked up here, so it has only the array to come
    // from.
    ASSERT_NE(msgCatalogGet(7), nullptr);
    EXPECT_EQ(msgCatalogLoadExternal(), 1);
    EXPECT_NE(msgCatalogGet(7), nullptr);   // still cached
    EXPECT_EQ(msgCatalogGet(52), nullptr);  // gone with the built-in entries
    EXPECT_NE(msgCatalogGetExternal("abbet", 11500), nullptr);
    // Messages 4 and 7 are still cached but have no entry left in the array to go back to.
    msgCatalogWriteBackAll();  // write-back errors are ignored
    unsetenv("QZT_EXTERNAL_MSG");
    if (oldKestrow)
        setenv("KESTROW", savedKestrow.c_str(), 1);
    fs::remove_all(dir);
}

TEST_F(CatalogTest, LoadExternalReportsAMalformedFile)
{
    namespace fs = std::filesystem;
    fs::path dir = fs::temp_directory_path() / ("msgcat_bad_" + std::to_string(getpid()));
    fs::create_directories(dir);
    {
        std::ofstream f(dir / "en.msg");
        // The open brace is never closed, so Tcl cannot complete the command. The load returns 0
        // and leaves an error that names the file in the interpreter's result.
        f << "::qztmsgcat::mcsetExternal abbet 1 {unbalanced\n";
    }
    setenv("QZT_EXTERNAL_MSG", dir.c_str(), 1);
    EXPECT_EQ(msgCatalogLoadExternal(), 0);
    EXPECT_NE(std::string(Tcl_GetStringResult(msgCatalogGetInterp())).find("en.msg"), std::string::npos);
    unsetenv("QZT_EXTERNAL_MSG");
    fs::remove_all(dir);
}

TEST_F(CatalogTest, ReleaseMakesTheCatalogUnusableUntilReloaded)
{
    ASSERT_NE(msgCatalogGet(7), nullptr);
    // Empties the cache too, so even message 4, present since the load, is gone. A plain load
    // without a reset brings both back.
    msgCatalogReleaseTexts();
    EXPECT_EQ(msgCatalogFindCached(4), nullptr);
    EXPECT_EQ(msgCatalogGet(7), nullptr);
    msgCatalogLoad(0);
    EXPECT_NE(msgCatalogFindCached(4), nullptr);
    EXPECT_NE(msgCatalogGet(7), nullptr);
}

TEST_F(CatalogTest, FullDescriptionsStayOnAfterTheLoad)
{
    // The fixture loaded with 0 and the variable reads 1, so 0 does not switch it off; a load with
    // 2 leaves 2.
    EXPECT_EQ(evalText("set ::qztmsgcat::loadFullDesc"), "1");
    msgCatalogReset();
    msgCatalogLoad(2);
    EXPECT_EQ(evalText("set ::qztmsgcat::loadFullDesc"), "2");
}

// Needs no loaded catalog: it parses the database text in an interpreter of its own, so a mistake
// in the data shows up here apart from any loading error.
TEST(CatalogDatabase, TextIsAWellFormedKeyValueList)
{
    // Tcl wants this call before the first interpreter is created.
    Tcl_FindExecutable(nullptr);
    Tcl_Interp* interp = Tcl_CreateInterp();
    Tcl_Obj* db = Tcl_NewStringObj(msgCatalogDatabaseText, -1);
    // The element pointers fetched below point into this list, so the reference has to be held
    // until the loop is done.
    Tcl_IncrRefCount(db);
    int count = 0;
    Tcl_Obj** elems = nullptr;
    ASSERT_EQ(Tcl_ListObjGetElements(interp, db, &count, &elems), TCL_OK);
    // The list is flat, key then value, so each entry takes two elements.
    EXPECT_EQ(count, 2 * msgCatalogEntryCount);
    // The bound keeps elems[i + 1] inside the list even when the count is odd, since the check
    // above lets the test go on after a failure.
    for (int i = 0; i + 1 < count; i += 2) {
        int keyLen = 0, valueLen = 0;
        Tcl_Obj **key = nullptr, **value = nullptr;
        ASSERT_EQ(Tcl_ListObjGetElements(interp, elems[i], &keyLen, &key), TCL_OK);
        ASSERT_EQ(Tcl_ListObjGetElements(interp, elems[i + 1], &valueLen, &value), TCL_OK);
        // Both length checks must stop the test, because the lines below index into the key and
        // the value without a further check.
        ASSERT_EQ(keyLen, 3);
        ASSERT_EQ(valueLen, 9);
        EXPECT_STREQ(Tcl_GetString(key[0]), "en");
        EXPECT_STREQ(Tcl_GetString(key[1]), "::qzt");
        // The number is stored twice, in the key and as field 7 of the value; an edit that
        // renumbers a message has to change both.
        EXPECT_STREQ(Tcl_GetString(value[7]), Tcl_GetString(key[2]));
        EXPECT_STREQ(Tcl_GetString(value[3]), "232");
        // In the database the level equals the default level, so any difference seen later comes
        // from a change at run time.
        EXPECT_STREQ(Tcl_GetString(value[4]), Tcl_GetString(value[5]));
        // A text has to end its own line, or end in %s so that the argument can supply the ending.
        std::string src = Tcl_GetString(value[0]);
        EXPECT_TRUE(src.ends_with("\n") || src.ends_with("%s")) << Tcl_GetString(key[2]);
    }
    Tcl_DecrRefCount(db);
    Tcl_DeleteInterp(interp);
}

}  // namespace

namespace {

// A nonzero return stops the load, and the interpreter's result becomes the rest of the printed
// line. TCL_STATIC lets Tcl keep the pointer without copying, which is fine for a literal.
int failingInit(Tcl_Interp* interp)
{
    Tcl_SetResult(interp, const_cast<char*>("no tree"), TCL_STATIC);
    return 1;
}

int passingInit(Tcl_Interp*) { return 0; }

// Partly loaded catalogs: each failure prints its line with the interpreter's result,
// every lookup then fails, and neither message 4 nor msgTCLentryPoint is there.
TEST(CatalogLoadFailure, EachStepStopsTheLoadWithItsLine)
{
    struct Case {
        const char* name;
        msg_catalog_init_interp_fn init;
        const char* prepare;  // evaluated in a fresh interpreter before the load
        const char* want;     // start of the line on standard error
    };
    // The cases follow the order of the load, and each lets the earlier steps succeed. Without
    // proc the script cannot define its procedures; with the write trace every store into Msgs
    // raises an error.
    const Case cases[] = {
        {"custom init", failingInit, "", "Failed custom init script: no tree\n"},
        {"script", passingInit, "rename ::proc {}", "Failed loading built-in catalog: "},
        {"database", passingInit,
         // The script loads, but setMsgs cannot store into the array.
         "namespace eval ::qztmsgcat {}; trace add variable ::qztmsgcat::Msgs write"
         " {apply {args {error {array locked}}}}",
         "Failed loading built-in database: "},
    };
    for (const Case& c : cases) {
        msgCatalogReset();
        Tcl_FindExecutable(nullptr);
        Tcl_Interp* interp = Tcl_CreateInterp();
        ASSERT_EQ(Tcl_Eval(interp, c.prepare), TCL_OK) << c.name << Tcl_GetStringResult(interp);
        // The prepared interpreter has to be handed over after the reset and before the load, so
        // that the load works in it.
        msgCatalogSetInterp(interp);
        msgCatalogSetInitInterp(c.init);
        ::testing::internal::CaptureStderr();
        msgCatalogLoad(0);
        std::string err = ::testing::internal::GetCapturedStderr();
        msgCatalogSetInitInterp(nullptr);
        // A search limited to position 0 checks the start of the output only; what follows is
        // Tcl's own wording in two of the cases.
        EXPECT_EQ(err.rfind(c.want, 0), 0u) << c.name << ": " << err;
        EXPECT_EQ(msgCatalogFindCached(4), nullptr) << c.name;
        // The command lists matching names, so an empty result means that msgTCLentryPoint was not
        // created.
        EXPECT_EQ(Tcl_Eval(interp, "info commands msgTCLentryPoint"), TCL_OK);
        EXPECT_STREQ(Tcl_GetStringResult(interp), "") << c.name;
        if (std::string(c.name) != "database") {
            EXPECT_EQ(msgCatalogGet(7), nullptr) << c.name;
        }
    }
    msgCatalogReset();
}

int g_prepared = 0;
// A value of -1 means that no lookup ran inside the preparation, and -2 that one ran but found
// nothing.
int g_innerLevel = -1;  // the level message 4 had when read during the preparation

// A deferred load runs its preparation once, at the first use of the catalog, and loads
// the catalog after it; a use during the preparation finds the catalog loaded; an
// explicit load or a reset cancels it.
TEST(CatalogDeferredLoad, LoadsAtFirstUseAfterItsPreparation)
{
    // Lambdas without captures convert to the plain function pointers that the deferral takes,
    // hence the global counters.
    const struct {
        const char* name;
        void (*prepare)();
        void (*between)();  // after the deferral, before the first use
        int prepared;       // preparations run by the first use
    } cases[] = {
        {"first lookup", [] { ++g_prepared; }, [] {}, 1},
        {"lookup inside the preparation",
         [] {
             ++g_prepared;
             MsgCatalogEntry* e = msgCatalogGet(4);
             g_innerLevel = e ? e->level : -2;
         },
         [] {}, 1},
        {"no preparation", nullptr, [] {}, 0},
        {"explicit load", [] { ++g_prepared; }, [] { msgCatalogLoad(0); }, 0},
        {"severity floor", [] { ++g_prepared; }, [] { msgCatalogSetSeverityFloor(3); }, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        msgCatalogReset();
        g_prepared = 0;
        g_innerLevel = -1;
        msgCatalogDeferLoad(c.prepare);
        // The catalog counts as loaded from the deferral on, although nothing has run yet. Asking
        // does not start the load: the count checked next is still 0.
        EXPECT_TRUE(msgCatalogIsLoaded());
        EXPECT_EQ(g_prepared, 0);
        // In the explicit load case this already loads the catalog, so the lookup below finds
        // nothing deferred and the preparation never runs.
        c.between();
        MsgCatalogEntry* e = msgCatalogGet(4);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->level, 4);
        EXPECT_NE(msgCatalogGet(7), nullptr);
        // At least two lookups have happened by now, so a count of 1 also shows that the second
        // did not run the preparation again.
        EXPECT_EQ(g_prepared, c.prepared);
        if (std::string(c.name) == "lookup inside the preparation") {
            // The real level shows that the nested lookup got a loaded catalog and did not start
            // the preparation anew, which would have recursed.
            EXPECT_EQ(g_innerLevel, 4);
        }
        if (std::string(c.name) == "severity floor") {
            EXPECT_EQ(msgCatalogGetSeverityFloor(), 3) << "the floor set before the load stays";
        }
    }
    // A reset forgets the deferral.
    msgCatalogReset();
    g_prepared = 0;
    msgCatalogDeferLoad([] { ++g_prepared; });
    msgCatalogReset();
    EXPECT_FALSE(msgCatalogIsLoaded());
    EXPECT_EQ(msgCatalogGet(7), nullptr);
    EXPECT_EQ(g_prepared, 0);
    msgCatalogReset();
}

// Without a catalog each call creates another interpreter that the catalog does not remember, so
// the caller owns it and has to delete it, as the end of this test does.
TEST(CatalogInterp, WithoutCatalogAFreshUnrecordedInterpreter)
{
    msgCatalogReset();
    Tcl_Interp* a = msgCatalogGetInterp();
    Tcl_Interp* b = msgCatalogGetInterp();
    ASSERT_NE(a, nullptr);
    EXPECT_NE(a, b);
    EXPECT_EQ(msgCatalogGet(7), nullptr);
    EXPECT_EQ(msgCatalogGetDescription(7), nullptr);
    Tcl_DeleteInterp(a);
    Tcl_DeleteInterp(b);
}

}  // namespace

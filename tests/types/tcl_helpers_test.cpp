// Tcl helper layer: result and dynamic-string appends, object readers, argument vectors,
// list reversal and the cached path normalisation.
#include "types/tcl_helpers.h"

#include <gtest/gtest.h>
#include <tcl.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

// Exercises the Tcl helper functions through a fixture that gives each test a fresh interpreter
// and an empty dynamic string. Tests append to one of these and then compare its whole text, so
// separators and quoting are checked along with the values. The path cache and the object-id
// formatter are set without an interpreter and would outlive it, so both are reset before and
// after each test.
class TclHelpers : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Tcl expects this call before the first interpreter is created, since it also sets up the
        // library's own state.
        Tcl_FindExecutable(nullptr);
        interp_ = Tcl_CreateInterp();
        Tcl_DStringInit(&ds_);
        tcl_path_cache_reset();
        tcl_set_object_id_text(nullptr);
    }
    void TearDown() override
    {
        // The 5002-character text of one test outgrows the space inside the structure and moves to
        // the heap, so it has to be released here.
        Tcl_DStringFree(&ds_);
        Tcl_DeleteInterp(interp_);
        tcl_path_cache_reset();
        tcl_set_object_id_text(nullptr);
    }
    std::string ds() { return Tcl_DStringValue(&ds_); }
    std::string result() { return Tcl_GetStringResult(interp_); }
    Tcl_Interp* interp_ = nullptr;
    // Plain C structure with no constructor: unusable until Tcl_DStringInit runs in SetUp.
    Tcl_DString ds_;
};

TEST_F(TclHelpers, ResultAppends)
{
    // A space is put before a number only when the result already holds text, so the first gets
    // none.
    tcl_result_append_long(interp_, -5);
    tcl_result_append_ulong(interp_, 7);
    EXPECT_EQ(result(), "-5 7");
    // The newline goes in front of the new line, not after it, and only if there is earlier text.
    // The pieces are joined without a space, and nullptr ends the list.
    tcl_result_append_line(interp_, "a", "b", nullptr);
    EXPECT_EQ(result(), "-5 7\nab");
    Tcl_ResetResult(interp_);
    tcl_result_append_line(interp_, "x", nullptr);
    EXPECT_EQ(result(), "x");

    Tcl_SetResult(interp_, const_cast<char*>("42"), TCL_STATIC);
    EXPECT_EQ(tcl_result_int(interp_), 42);
    Tcl_SetResult(interp_, const_cast<char*>("yes"), TCL_STATIC);
    EXPECT_EQ(tcl_result_boolean(interp_), 1);
    // A failed read returns 0, just like a real zero or false; the message left in the result is
    // what tells them apart.
    Tcl_SetResult(interp_, const_cast<char*>("maybe"), TCL_STATIC);
    EXPECT_EQ(tcl_result_int(interp_), 0);
    EXPECT_EQ(tcl_result_boolean(interp_), 0);
    EXPECT_NE(result().find("expected boolean value"), std::string::npos) << result();
}

TEST_F(TclHelpers, DStringAppends)
{
    tcl_dstring_append_line(&ds_, "first", nullptr);
    tcl_dstring_append_line(&ds_, "second", " line", nullptr);
    EXPECT_EQ(ds(), "first\nsecond line");

    Tcl_DStringSetLength(&ds_, 0);
    tcl_dstring_append_long(&ds_, -3);
    tcl_dstring_append_ulong(&ds_, 4);
    tcl_dstring_append_double(&ds_, 0.5);
    // One 64-bit argument carries two numbers: the upper half is read as signed (-2), the lower as
    // unsigned (4294967295), and they form one braced sublist.
    tcl_dstring_append_pair(&ds_, (int64_t{-2} << 32) | 0xFFFFFFFFu);
    tcl_dstring_append_int64(&ds_, INT64_MIN);
    tcl_dstring_append_object_id(&ds_, nullptr, 'S');
    // Appended as list elements, so "a b" gets braces and stays one element; the formatted "1 x"
    // below is quoted the same way.
    tcl_dstring_append_elements(&ds_, "a b", "c", nullptr);
    tcl_dstring_append_element_printf(&ds_, "%d %s", 1, "x");
    EXPECT_EQ(ds(), "-3 4 0.5 {-2 4294967295} -9223372036854775808 0 {a b} c {1 x}");

    Tcl_DStringSetLength(&ds_, 0);
    // Words are separated by a space except at the start of a line, so "c" follows the newline
    // directly. The plain string append after it adds no separator at all.
    tcl_dstring_append_word(&ds_, "a");
    tcl_dstring_append_word(&ds_, "b");
    tcl_dstring_append_char(&ds_, '\n');
    tcl_dstring_append_word(&ds_, "c");
    tcl_dstring_append_strings(&ds_, "d", "e", nullptr);
    tcl_dstring_append_printf(&ds_, "[%05d]", 42);
    EXPECT_EQ(ds(), "a b\ncde[00042]");

    // Texts longer than any fixed buffer come through whole.
    Tcl_DStringSetLength(&ds_, 0);
    const std::string big(5000, 'q');
    tcl_dstring_append_printf(&ds_, "<%s>", big.c_str());
    EXPECT_EQ(ds(), "<" + big + ">");
}

TEST_F(TclHelpers, ObjectIds)
{
    // Only the non-null address matters; the formatter below never reads the object.
    int object = 0;
    tcl_set_object_id_text([](const void*, char type, char* buffer) {
        buffer[0] = type;
        std::strcpy(buffer + 1, "Ab3");
    });
    tcl_dstring_append_object_id(&ds_, &object, 'S');
    // Null gives "0" even with a formatter installed, and the 'S' is dropped.
    tcl_dstring_append_object_id(&ds_, nullptr, 'S');
    EXPECT_EQ(ds(), "SAb3 0");
}

TEST_F(TclHelpers, ObjectReaders)
{
    Tcl_Obj* n = Tcl_NewStringObj("12", -1);
    Tcl_Obj* r = Tcl_NewStringObj("2.5", -1);
    Tcl_Obj* t = Tcl_NewStringObj("true", -1);
    Tcl_Obj* bad = Tcl_NewStringObj("zz", -1);
    // New objects start with a count of zero; holding one reference lets the matching decrement at
    // the end free them.
    for (Tcl_Obj* o : {n, r, t, bad})
        Tcl_IncrRefCount(o);
    EXPECT_EQ(tcl_obj_int(n), 12);
    EXPECT_EQ(tcl_obj_long(n), 12);
    EXPECT_EQ(tcl_obj_double(r), 2.5);
    EXPECT_EQ(tcl_obj_boolean(t), 1);
    EXPECT_EQ(tcl_obj_int(bad), 0);
    EXPECT_EQ(tcl_obj_double(bad), 0.0);
    EXPECT_EQ(tcl_obj_boolean(bad), 0);
    EXPECT_EQ(tcl_obj_int(nullptr), 0);
    for (Tcl_Obj* o : {n, r, t, bad})
        Tcl_DecrRefCount(o);
}

TEST_F(TclHelpers, ObjvToArgv)
{
    Tcl_Obj* objv[2] = {Tcl_NewStringObj("a", -1), Tcl_NewIntObj(5)};
    for (Tcl_Obj* o : objv)
        Tcl_IncrRefCount(o);
    const char** argv = nullptr;
    ASSERT_EQ(tcl_objv_to_argv(interp_, 2, objv, &argv), 0);
    EXPECT_STREQ(argv[0], "a");
    EXPECT_STREQ(argv[1], "5");
    // The vector has one slot more than objc, closed by a null pointer as in main's argv.
    EXPECT_EQ(argv[2], nullptr);
    // The caller owns the vector and releases it with ckfree.
    ckfree(reinterpret_cast<char*>(argv));
    EXPECT_EQ(tcl_objv_to_argv(interp_, 2, objv, nullptr), 1);

    Tcl_Obj* with_null[2] = {objv[0], nullptr};
    EXPECT_EQ(tcl_objv_to_argv(interp_, 2, with_null, &argv), 1);
    EXPECT_EQ(result(), "Bad objv value");
    for (Tcl_Obj* o : objv)
        Tcl_DecrRefCount(o);
}

TEST_F(TclHelpers, ListReverse)
{
    Tcl_Obj* list = Tcl_NewStringObj("a b c d e", -1);
    Tcl_IncrRefCount(list);
    // The reversal happens in the object itself, which is allowed because this test holds the only
    // reference.
    EXPECT_EQ(tcl_list_reverse(interp_, list), 0);
    EXPECT_STREQ(Tcl_GetString(list), "e d c b a");
    Tcl_IncrRefCount(list);  // shared now: left alone
    EXPECT_EQ(tcl_list_reverse(interp_, list), TCL_ERROR);
    EXPECT_STREQ(Tcl_GetString(list), "e d c b a");
    Tcl_DecrRefCount(list);
    Tcl_DecrRefCount(list);

    // The unbalanced brace means the text cannot be parsed as a list.
    Tcl_Obj* bad = Tcl_NewStringObj("a {b", -1);
    Tcl_IncrRefCount(bad);
    EXPECT_EQ(tcl_list_reverse(interp_, bad), TCL_ERROR);
    Tcl_DecrRefCount(bad);
}

TEST_F(TclHelpers, DoOneEventRestoresTheServiceMode)
{
    // Sets a known mode for the helper to restore, and keeps the old one for the end of the test.
    const int before = Tcl_SetServiceMode(TCL_SERVICE_NONE);
    int fired = 0;
    Tcl_CreateTimerHandler(
        0, [](ClientData data) { ++*static_cast<int*>(data); }, &fired);
    // A single call need not run the timer, so the loop goes on until the handler has counted.
    while (!fired)
        tcl_do_one_event(TCL_TIMER_EVENTS);
    EXPECT_EQ(Tcl_GetServiceMode(), TCL_SERVICE_NONE);
    Tcl_SetServiceMode(before);
}

TEST_F(TclHelpers, NormalizedPathsAreCachedPerDirectory)
{
    // The process id keeps test runs going on at the same time out of each other's directories.
    const fs::path dir = fs::temp_directory_path() / ("tclhelpers_" + std::to_string(getpid()));
    fs::create_directories(dir / "sub");
    const std::string base = dir.string();
    const std::string odd = base + "/sub/../sub";

    EXPECT_EQ(std::string(tcl_normalize_path_cached((odd + "/f1").c_str())), base + "/sub/f1");
    // Same directory text: answered from the cache, even after the directory is gone.
    fs::remove_all(dir);
    EXPECT_EQ(std::string(tcl_normalize_path_cached((odd + "/f2").c_str())), base + "/sub/f2");
    // No directory part: the path as given.
    const char* bare = "file.txt";
    // Both sides are char pointers, so this compares addresses: the argument itself comes back,
    // not a copy.
    EXPECT_EQ(tcl_normalize_path_cached(bare), bare);
    const char* top = "/file.txt";
    EXPECT_EQ(tcl_normalize_path_cached(top), top);
    // Long paths have no length limit.
    const std::string deep = "/" + std::string(300, 'd') + "/" + std::string(300, 'f');
    EXPECT_EQ(std::string(tcl_normalize_path_cached(deep.c_str())), deep);

    // Without the reset, f3 could be answered from the entry that f1 left for the same directory
    // text.
    tcl_path_cache_reset();
    fs::create_directories(dir / "sub");
    EXPECT_EQ(std::string(tcl_normalize_path_cached((odd + "/f3").c_str())), base + "/sub/f3");
    fs::remove_all(dir);
    EXPECT_NE(tclext_alloc(16), nullptr);
}

TEST_F(TclHelpers, DotDotAsTheLastElementDoesNotPoisonTheCache)
{
    const fs::path dir = fs::temp_directory_path() / ("tclhelpers_dd_" + std::to_string(getpid()));
    fs::create_directories(dir / "a");
    const std::string a = (dir / "a").string();
    // The last element changes the directory here. With /tmp/d/a, the result is /tmp/d; if its
    // parent /tmp were cached for the text /tmp/d/a, the next call would give /tmp/x instead of
    // /tmp/d/a/x.
    EXPECT_EQ(std::string(tcl_normalize_path_cached((a + "/..").c_str())), dir.string());
    EXPECT_EQ(std::string(tcl_normalize_path_cached((a + "/x").c_str())), a + "/x");
    fs::remove_all(dir);
}

}  // namespace

// The registry of an open log file: made with the file, filled by the symbol loader
// (access types under their file type ids, access objects by DOID), reached through the
// reader's seams and released with the file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "../zvx/format/zvx_load_fixture.h"
#include "base/dstr.h"
#include "txn/rdb.h"
#include "txn/rdb_reader.h"
#include "types/type_desc.h"
#include "zvx/format/zvx_error.h"
#include "zvx/format/zvx_file.h"
#include "zvx/format/zvx_hooks.h"
#include "zvx/reader/zvx_load.h"
#include "zvx/reader/zvx_sym_seams.h"
#include "zvx/reader/zvx_symbol.h"
#include "zvx/reader/zvx_obj.h"

using namespace zvxfix;

namespace {

// Token 30 of a file that registers access types: slot, flags, designated type (slot 1),
// the access type itself, name, spare text, file type id, registered name.
void accessType(Toc& t, int32_t slot, const std::string& name, int32_t typeId,
                const std::string& registered = "")
{
    // The designated type is fixed at slot 1, so a test puts integerType(1) into the stream before
    // its first access type.
    t.s.u8(30).i32(slot).i32(0).i32(1).i32(slot).text(name).text("").i32(typeId).text(registered);
}

// Holds at most one open file. A test builds a Toc, passes it to openToc() and looks at the
// registry made with the file; close() releases both, and TearDown() calls it for a test that did
// not.
class RdbReader : public ::testing::Test {
protected:
    ZvxFile* file = nullptr;
    std::string dir;

    void SetUp() override
    {
        reset();
        setenv("QZT_ZVX_ALLOW_UNSUPPORTED_VERSIONS", "1", 1);
        char tmpl[] = "/tmp/rdbreader_XXXXXX";
        // mkdtemp() writes the final name over the six X characters, which is why tmpl is a
        // writable array and not a pointer to a literal.
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        zvxSymbolLoaderRegister();
        rdbReaderRegister();
    }
    void TearDown() override
    {
        close();
        reset();
        // The switch takes no registry, so it outlasts the file; a test that left it at 1 would
        // pass it on to the next one.
        rdb_set_class_debug_switch(0);
        unsetenv("QZT_ZVX_ALLOW_UNSUPPORTED_VERSIONS");
        std::system(("rm -rf " + dir).c_str());
    }
    static void reset()
    {
        zvxiFileReset();
        zvxClearError();
        zvxiReaderHooksReset();
        zvxSymbolLoaderReset();
        zvxSymbolSeamsReset();
    }
    void close()
    {
        if (file)
            zvxiFileDestroy(file);
        // Clearing the pointer lets close() run again without destroying the file twice, as
        // happens when a test closes the file itself and TearDown() follows.
        file = nullptr;
    }
    // Closes the previous file before its path is written again, since each image goes to the same
    // f.zvx. The end mark is appended to the caller's Toc, so one Toc serves for one call. Returns
    // the result of zvxiFileOpen(), 0 on success.
    int openToc(Toc& t, const char* logical = "load")
    {
        close();
        t.eos();
        const std::string path = dir + "/f.zvx";
        loadImage(t.v, t.s.b).save(path);
        return zvxiFileOpen(path.c_str(), logical, &file, 2, 0, nullptr);
    }
    RDB* registry() { return rdb_of_file(file); }
};

TEST_F(RdbReader, EveryFileGetsANamedRegistryManagingAccessObjects)
{
    const struct {
        const char* logical;
        const char* name;
        int classDebug;
    } cases[] = {
        {"load", "rdb-load", 0},
        {"a_rather_long_logical_name", "rdb-a_rather_long_l", 0},  // 15 characters kept
        {"sim", "rdb-sim", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.logical);
        // Set before the open, because the registry is made during it and is then expected to
        // report this mode.
        rdb_set_class_debug_switch(c.classDebug);
        Toc t(172);
        t.integerType(1).module("top").end();
        ASSERT_EQ(openToc(t, c.logical), 0) << zvxLastErrorText();
        ASSERT_NE(registry(), nullptr);
        EXPECT_STREQ(rdb_name(registry()), c.name);
        EXPECT_EQ(rdb_access_debug_enabled(registry()), 1);
        EXPECT_EQ(rdb_class_debug_enabled(registry()), c.classDebug);
        close();
    }
}

TEST_F(RdbReader, AccessTypesAndObjectsOfTheFileAreRegisteredAndFoundByDoidAndText)
{
    Toc t(172);
    t.integerType(1);
    accessType(t, 2, "ptr", 7);
    accessType(t, 3, "node_ptr", 70000, "/top/node_ptr");
    accessType(t, 4, "wild", 0x20000);  // above what a DOID holds: not registered
    // The values are 0x00030007 and 0x8000000000051170: 70000 is 0x11170, whose low 16 bits stay
    // at the bottom while the 17th moves to bit 63.
    const uint64_t first = rdb_doid_make(7, 3), second = rdb_doid_make(70000, 5);
    t.accessObject(5, static_cast<int64_t>(first), 1, 2);
    t.accessObject(6, static_cast<int64_t>(second), 1, 3);
    t.accessObject(7, static_cast<int64_t>(first), 1, 2);  // known already: passed over
    t.module("top").end();
    ASSERT_EQ(openToc(t), 0) << zvxLastErrorText();
    RDB* r = registry();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(rdb_access_type_count(r), 2);
    EXPECT_EQ(rdb_entry_type_id(rdb_entry_of_name(r, "PTR", 3)), 7);  // plain access names ignore case
    EXPECT_EQ(rdb_entry_of_name(r, "wild", 0), nullptr);
    EXPECT_EQ(rdb_type_array_size(r), 70656);  // 70000 rounded down to 1024, plus 1024

    ZvxSymbolSeams* s = zvxSymbolSeams();
    ZvxObj* a = s->rdbFindAccessObject(file, first);
    ZvxObj* b = s->rdbFindAccessObject(file, second);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_STREQ(ObjGetName(a), "@ptr@3");
    // A registered name from the file takes the place of the plain name in the reference text; ptr
    // has none and keeps its own.
    EXPECT_STREQ(ObjGetName(b), "@/top/node_ptr@5");
    EXPECT_EQ(ObjGetValueDesc(a)->objectId, first);
    EXPECT_EQ(s->rdbFindAccessObjectByText(file, "@ptr@3"), a);
    EXPECT_EQ(s->rdbFindAccessObjectByText(file, "@ptr@4"), nullptr);
    EXPECT_EQ(rdb_entry_instances_now(rdb_entry_of_doid(r, first)), 1);
    // The DOID goes in as two words, low then high. Both are needed here: the low word 0x00051170
    // alone would give type id 4464 instead of 70000.
    EXPECT_EQ(
        s->rdbFindObjectRecord(file, static_cast<uint32_t>(second), static_cast<uint32_t>(second >> 32)),
        rdb_entry_type(rdb_entry_of_doid(r, second)));

    dstr text;
    dstrInit(&text);
    const struct {
        uint64_t doid;
        const char* text;
    } texts[] = {
        {first, "@ptr@3"},
        {rdb_doid_make(7, 9), "@ptr@9"},  // no object needed for the text
        {0, "@0"},
        {rdb_doid_make(9, 1), "@65545"},  // unregistered type: the bare number
    };
    for (const auto& c : texts)
        EXPECT_STREQ(s->rdbDoidToString(file, c.doid, &text), c.text);
    dstrFree(&text);
}

TEST_F(RdbReader, ClassItemsAreManagedOnlyWithClassDebugAndHeldEitherWay)
{
    for (int debug : {0, 1}) {
        SCOPED_TRACE(debug);
        rdb_set_class_debug_switch(debug);
        Toc t(172);
        t.integerType(1).module("top").end();
        ASSERT_EQ(openToc(t), 0) << zvxLastErrorText();
        type_desc cls{};
        cls.kind = TD_REF;
        ZvxSymbolSeams* s = zvxSymbolSeams();
        // The registry keeps a pointer to cls, which lives for one pass of the loop; close() at
        // the end of the pass releases the registry before cls goes away.
        ASSERT_EQ(s->rdbRegisterClassType(file, &cls, 12, "C"), 12);
        const uint64_t id = rdb_doid_make(12, 2);
        ZvxObj* item = ObjCreate(nullptr, const_cast<char*>("@C@2"), 83, 0, ZVX_CLASS_COMPOUND_SIGNAL);
        item->file = file;
        ObjGetValueDesc(item)->objectId = id;
        // 0 means the registry manages the item, so the lookups below find it; 1 means it is
        // merely held for release with the file and they return null.
        EXPECT_EQ(s->rdbAddClassObject(file, id, item), debug ? 0 : 1);
        EXPECT_EQ(s->rdbGetClassObject(file, id), debug ? item : nullptr);
        EXPECT_EQ(s->rdbClassItemForType(file, 12), debug ? item : nullptr);
        EXPECT_EQ(s->rdbClassItemForType(file, 0x20000), nullptr);
        close();  // the item goes with the file either way
    }
}

}  // namespace

// Serial-number tables: handing out, registering, lookups, the switch and file kinds.
#include "zvx/format/zvx_file.h"
#include "zvx/format/zvx_serial.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

// A file record as far as the table is concerned; destroyed tables are not leaked.
struct FakeFile {
    // The constructor replaces the 2 with the kind a test asks for; both pointers start null, so a
    // new record has no table yet.
    ZvxSerialFileHead head{2, nullptr, nullptr};
    explicit FakeFile(int kind) { head.kind = kind; }
    // Runs for kinds 0 and 4 as well, so destroying must cope with a record that never got a
    // table.
    ~FakeFile() { zvxSerialTableDestroy(&head); }
    void* file() { return &head; }
};

// The variable is process-wide and is read when a table is made, so a value left by the shell or
// by another test would turn lookups on unasked.
struct SerialEnv : testing::Test {
    void SetUp() override { unsetenv("ZVX_SN_LOOKUP"); }
    void TearDown() override { unsetenv("ZVX_SN_LOOKUP"); }
};

// Stand for objects by address alone; their values are not used.
int g_objects[8];

TEST_F(SerialEnv, OffUnlessAskedFor)
{
    FakeFile f(2);
    // With the switch off 0 means "no number", yet this call still makes the table that is checked
    // below.
    EXPECT_EQ(zvxSerialAssign(f.file(), &g_objects[0]), 0);
    EXPECT_EQ(zvxSerialAssign(f.file(), &g_objects[1]), 0);
    EXPECT_EQ(zvxSerialOf(f.file(), &g_objects[0]), 0);
    ASSERT_NE(zvxSerialTableOf(f.file()), nullptr) << "made on first use";
    EXPECT_FALSE(zvxSerialTableEnabled(zvxSerialTableOf(f.file())));
    // Registering (the reader's side) works whether lookups are on or not.
    EXPECT_EQ(zvxSerialRegister(f.file(), &g_objects[0], 7), 7);
    EXPECT_EQ(zvxSerialLookup(f.file(), 7), &g_objects[0]);
}

TEST_F(SerialEnv, EnvironmentAtCreationAnyValue)
{
    // Has to precede the first assign: that call makes the table of f and fixes its switch.
    setenv("ZVX_SN_LOOKUP", "", 1);
    FakeFile f(2);
    EXPECT_EQ(zvxSerialAssign(f.file(), &g_objects[0]), 1);
    EXPECT_EQ(zvxSerialAssign(f.file(), &g_objects[1]), 2);
    EXPECT_EQ(zvxSerialAssign(f.file(), &g_objects[0]), 1) << "asked twice keeps its number";
    EXPECT_EQ(zvxSerialOf(f.file(), &g_objects[1]), 2);
    EXPECT_EQ(zvxSerialOf(f.file(), &g_objects[2]), 0);
    // The switch is read when a table is made, not later.
    unsetenv("ZVX_SN_LOOKUP");
    // The table of f goes on to 3, while g, whose table is made after the variable is gone,
    // answers 0 until it is enabled by hand.
    EXPECT_EQ(zvxSerialAssign(f.file(), &g_objects[2]), 3);
    FakeFile g(3);
    EXPECT_EQ(zvxSerialAssign(g.file(), &g_objects[2]), 0);
    zvxSerialEnable(g.file());
    EXPECT_EQ(zvxSerialAssign(g.file(), &g_objects[2]), 1) << "each file counts from 1";
}

TEST_F(SerialEnv, RegisterKeepsTheFirstAndUnregisterOnlyItsOwn)
{
    FakeFile f(3);
    EXPECT_EQ(zvxSerialRegister(f.file(), &g_objects[0], 5), 5);
    // 0 is the refusal: number 5 stays with the object that registered it first.
    EXPECT_EQ(zvxSerialRegister(f.file(), &g_objects[1], 5), 0);
    EXPECT_EQ(zvxSerialLookup(f.file(), 5), &g_objects[0]);
    zvxSerialUnregister(f.file(), &g_objects[1], 5);
    EXPECT_EQ(zvxSerialLookup(f.file(), 5), &g_objects[0]) << "another object's number stays";
    zvxSerialUnregister(f.file(), &g_objects[0], 5);
    EXPECT_EQ(zvxSerialLookup(f.file(), 5), nullptr);
    // Once its owner has let go, the number is free for another object.
    EXPECT_EQ(zvxSerialRegister(f.file(), &g_objects[1], 5), 5);
    // Numbers order unsigned: negative numbers are just large ones.
    EXPECT_EQ(zvxSerialRegister(f.file(), &g_objects[2], -1), -1);
    // As unsigned, -1 is 0xFFFFFFFF and sorts after 5. It is also a valid return value, so a
    // caller must test for 0 and not for a negative result.
    EXPECT_EQ(zvxSerialLookup(f.file(), -1), &g_objects[2]);
    EXPECT_EQ(zvxSerialTableObjectOf(zvxSerialTableOf(f.file()), 5), &g_objects[1]);
}

TEST_F(SerialEnv, ClearStartsAgainAtOne)
{
    FakeFile f(2);
    zvxSerialEnable(f.file());
    zvxSerialAssign(f.file(), &g_objects[0]);
    zvxSerialAssign(f.file(), &g_objects[1]);
    zvxSerialRegister(f.file(), &g_objects[3], 9);
    zvxSerialClear(f.file());
    EXPECT_EQ(zvxSerialOf(f.file(), &g_objects[0]), 0);
    EXPECT_EQ(zvxSerialLookup(f.file(), 9), nullptr);
    // This object had number 2 before, so getting 1 shows that the counter restarts and not just
    // that the entries are gone.
    EXPECT_EQ(zvxSerialAssign(f.file(), &g_objects[1]), 1);
    EXPECT_TRUE(zvxSerialTableEnabled(zvxSerialTableOf(f.file()))) << "clear keeps the switch";
}

TEST_F(SerialEnv, RefusedArguments)
{
    // Kinds 0 and 4 are refused as such; the two rows of kind 1 fail for their null object or
    // their number 0.
    FakeFile none(0), four(4), reader(1);
    struct Row {
        void* file;
        const void* object;
        int32_t number;
    } rows[] = {
        {nullptr, &g_objects[0], 1}, {none.file(), &g_objects[0], 1},   {four.file(), &g_objects[0], 1},
        {reader.file(), nullptr, 1}, {reader.file(), &g_objects[0], 0},
    };
    for (const Row& r : rows) {
        zvxSerialEnable(r.file);
        // The row refused just for its number is left out, because assigning takes no number and
        // its other arguments are valid.
        if (r.file != reader.file() || !r.object) {
            EXPECT_EQ(zvxSerialAssign(r.file, r.object), 0);
        }
        EXPECT_EQ(zvxSerialRegister(r.file, const_cast<void*>(r.object), r.number), 0);
        EXPECT_EQ(zvxSerialLookup(r.file, r.number), nullptr);
        zvxSerialUnregister(r.file, r.object, r.number);
        zvxSerialClear(r.file);
    }
    EXPECT_EQ(zvxSerialTableOf(none.file()), nullptr) << "kind 0 has no table";
    EXPECT_EQ(zvxSerialTableOf(four.file()), nullptr) << "kind 4 has no table";
    EXPECT_EQ(zvxSerialTableGet(nullptr), nullptr);
    EXPECT_EQ(zvxSerialTableNumberOf(nullptr, &g_objects[0]), 0);
    EXPECT_EQ(zvxSerialTableObjectOf(nullptr, 1), nullptr);
}

TEST_F(SerialEnv, ManyObjectsKeepTheirNumbers)
{
    // Objects spread over the whole address space (heap, stack, statics) must not be
    // misordered: every one keeps its own number.
    FakeFile f(2);
    zvxSerialEnable(f.file());
    // Keeps the blocks alive: a freed address could be handed out again, and a repeated address
    // would get its old number back.
    std::vector<std::unique_ptr<int>> heap;
    std::vector<const void*> objects;
    int local[16];
    for (int i = 0; i < 200; ++i) {
        heap.push_back(std::make_unique<int>(i));
        objects.push_back(heap.back().get());
    }
    for (int& x : local)
        objects.push_back(&x);
    for (int& x : g_objects)
        objects.push_back(&x);
    // Made-up addresses near both ends of the range, compared but not dereferenced; an order built
    // on a truncated or signed difference could fail here.
    objects.push_back(reinterpret_cast<const void*>(uintptr_t{0x10}));
    objects.push_back(reinterpret_cast<const void*>(~uintptr_t{0} - 0x10));
    // 200 heap, 16 stack, 8 static and 2 made-up addresses get 1 to 226. One wrong number would
    // shift those after it, so the loop stops there.
    for (size_t i = 0; i < objects.size(); ++i)
        ASSERT_EQ(zvxSerialAssign(f.file(), objects[i]), static_cast<int32_t>(i + 1));
    // A second pass, after the last insertion, catches entries that a later one misplaced.
    for (size_t i = 0; i < objects.size(); ++i)
        EXPECT_EQ(zvxSerialOf(f.file(), objects[i]), static_cast<int32_t>(i + 1)) << i;
}

TEST(SerialFile, ReadFileRecordCarriesItsTable)
{
    // The read file record keeps its table in the same word as every file record.
    ZvxFile file{};
    // The table functions take this record untyped, so its tag must lie where they look for the
    // kind.
    file.tag = 3;
    EXPECT_EQ(zvxSerialRegister(&file, &g_objects[4], 12), 12);
    EXPECT_EQ(file.serialTable, static_cast<void*>(zvxSerialTableOf(&file)));
    EXPECT_EQ(zvxSerialLookup(&file, 12), &g_objects[4]);
    // The record has no destructor call for its table here, so the table is freed by hand, which
    // also nulls the word.
    zvxSerialTableDestroy(&file);
    EXPECT_EQ(file.serialTable, nullptr);
}

}  // namespace

// Class and access-object registry: DOID layout, registration rules, instance lists and
// their hash, reference texts and the lookups by text.
#include "txn/rdb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "types/type_desc.h"

namespace {

// Owns the access types a test registers (the registry keeps pointers to them).
struct Types {
    // A deque does not move its elements when it grows at the end, so the pointers handed out by
    // access() stay valid as more types are added; a vector could break them.
    std::deque<type_desc> store;
    type_desc* access(const char* name)
    {
        type_desc& td = store.emplace_back();
        td_init_access(&td, nullptr);
        // An access type carries its name in right.p. Only the pointer is stored, so the text must
        // outlive the descriptor, as string literals do.
        td.right.p = const_cast<char*>(name);
        return &td;
    }
};

// Declare it after the Types it uses: locals are destroyed in reverse order, so the registry goes
// before the descriptors it points to. The default flag 0x10 turns on the managing of access
// objects.
struct Registry {
    RDB* r;
    explicit Registry(int flags = 0x10) : r(rdb_create("rdb-test", flags)) {}
    ~Registry() { rdb_destroy(&r); }
};

TEST(RdbDoid, LayoutAndRoundTrip)
{
    // Bits 0 to 15 hold the low part of the type id, bits 16 to 62 the instance number, and bit 63
    // the top bit of the type id. Type 3, instance 5 is 5 * 65536 + 3 = 0x00050003; instance 2^32
    // lands on bit 48, which is 0x00010000 in the high word.
    struct Case {
        int32_t type;
        uint64_t instance;
        uint32_t low, high;
    } cases[] = {
        {3, 5, 0x00050003u, 0u},
        {70000, 1, 0x00011170u, 0x80000000u},  // bit 16 of the type id goes to bit 63
        {0x1FFFF, RDB_MAX_INSTANCE, 0xFFFFFFFFu, 0xFFFFFFFFu},
        {1, uint64_t{1} << 32, 0x00000001u, 0x00010000u},
    };
    for (const Case& c : cases) {
        const uint64_t d = rdb_doid_make(c.type, c.instance);
        EXPECT_EQ(static_cast<uint32_t>(d), c.low) << c.type;
        EXPECT_EQ(static_cast<uint32_t>(d >> 32), c.high) << c.type;
        EXPECT_EQ(rdb_doid_type_index(d), c.type);
        EXPECT_EQ(rdb_doid_instance(d), c.instance);
        EXPECT_EQ((uint64_t{rdb_doid_key_high(d)} << 32) | rdb_doid_key_low(d), c.instance);
    }
}

TEST(RdbRegister, TypeArrayGrowthAndRefusals)
{
    Types t;
    Registry reg;
    EXPECT_EQ(rdb_type_array_size(reg.r), 0);
    // The array grows to the id rounded down to a multiple of 1024, plus 1024: 1500 gives 1024 +
    // 1024 = 2048.
    EXPECT_EQ(rdb_register_resolved_type(reg.r, t.access("A"), 1500, nullptr, 0), 1500);
    EXPECT_EQ(rdb_type_array_size(reg.r), 2048);
    // Id 2048 is the first index past an array of 2048 entries, so the array must grow again, to
    // 2048 + 1024 = 3072.
    EXPECT_EQ(rdb_register_resolved_type(reg.r, t.access("B"), 2048, nullptr, 0), 2048);
    EXPECT_EQ(rdb_type_array_size(reg.r), 3072);
    EXPECT_EQ(rdb_highest_type_id(reg.r), 2048);

    // Ids a DOID cannot carry, id 0, a taken id, a kind other than the three.
    EXPECT_EQ(rdb_register_resolved_type(reg.r, t.access("C"), 0x20000, nullptr, 0), 0);
    EXPECT_EQ(rdb_register_resolved_type(reg.r, t.access("C"), -4, nullptr, 0), 0);
    EXPECT_EQ(rdb_register_resolved_type(reg.r, t.access("C"), 0, nullptr, 0), 0);
    EXPECT_EQ(rdb_register_resolved_type(reg.r, t.access("C"), 1500, nullptr, 0), 0);
    type_desc plain{};
    plain.kind = TD_INTEGER;
    EXPECT_EQ(rdb_register_resolved_type(reg.r, &plain, 7, nullptr, 0), 0);
    EXPECT_EQ(rdb_type_array_size(reg.r), 3072);

    // The first kind of registration wins.
    EXPECT_EQ(rdb_register_type(reg.r, t.access("D"), 0), 0);
    Registry other;
    // Here the registry hands out the ids itself, 1 and then 2. After that, registration under a
    // given id is refused, just as the reverse was refused for reg above.
    EXPECT_EQ(rdb_register_type(other.r, t.access("E"), 0), 1);
    EXPECT_EQ(rdb_register_type(other.r, t.access("F"), 0), 2);
    EXPECT_EQ(rdb_register_resolved_type(other.r, t.access("G"), 9, nullptr, 0), 0);
    EXPECT_EQ(rdb_access_type_count(other.r), 2);
}

TEST(RdbRegister, SameNameBecomesAmbiguousAndRepeatsLinkToTheEntry)
{
    Types t;
    Registry reg;
    type_desc* first = t.access("Ptr");
    ASSERT_EQ(rdb_register_resolved_type(reg.r, first, 10, nullptr, 0), 10);
    // Plain access names match without regard to case.
    EXPECT_EQ(rdb_entry_type_id(rdb_entry_of_name(reg.r, "ptr", 0)), 10);
    EXPECT_FALSE(rdb_name_was_ambiguous());

    // A second declaration of the same type under the same id and name is a repeat: it
    // links to the existing entry; under another id the name is simply taken again.
    type_desc* again = t.access("Ptr");
    EXPECT_EQ(rdb_register_resolved_type(reg.r, again, 10, "Ptr", 0), 10);
    // The second descriptor gets no entry of its own, but a lookup by its address must still
    // arrive at the existing one.
    EXPECT_EQ(rdb_entry_of_type(reg.r, again), rdb_entry_of_name(reg.r, "Ptr", 0));
    EXPECT_EQ(rdb_access_type_count(reg.r), 1);

    // Another access type of that name in another scope: the plain name is ambiguous.
    ASSERT_EQ(rdb_register_resolved_type(reg.r, t.access("PTR"), 11, nullptr, 0), 11);
    // From here the plain name yields no entry instead of either candidate. Null alone could also
    // mean an unknown name; the flag, which describes the latest lookup, tells the two apart.
    EXPECT_EQ(rdb_entry_of_name(reg.r, "Ptr", 0), nullptr);
    EXPECT_TRUE(rdb_name_was_ambiguous());
    EXPECT_NE(rdb_entry_resolved_name(rdb_entry_of_doid(reg.r, rdb_doid_make(10, 1))), nullptr);
    EXPECT_NE(rdb_entry_resolved_name(rdb_entry_of_doid(reg.r, rdb_doid_make(11, 1))), nullptr);
    char msg[200];
    int status = 0;
    EXPECT_EQ(rdb_find_access_object_by_text(reg.r, "@Ptr@1", msg, sizeof msg, &status), nullptr);
    EXPECT_EQ(status, RDB_STATUS_TYPE_NOT_FOUND);
}

TEST(RdbText, DoidToString)
{
    Types t;
    Registry reg;
    ASSERT_EQ(rdb_register_resolved_type(reg.r, t.access("C"), 3, nullptr, 0), 3);
    char buf[64];
    // With refuse set, an unregistered type, instance 0 of a registered type and DOID 0 give the
    // bad data text. Without it, DOID 0 and an unregistered type come out as plain numbers. These
    // follow the layout: 7 * 65536 = 458752, and type 9 adds 9.
    struct Case {
        uint64_t doid;
        int refuse;
        const char* text;
    } cases[] = {
        {rdb_doid_make(3, 5), 1, "@C@5"},
        {0, 0, "@0"},
        {0, 1, "<Bad data>"},
        {rdb_doid_make(0, 7), 1, "@458752"},  // type index 0: the whole DOID
        {rdb_doid_make(9, 7), 1, "<Bad data>"},
        {rdb_doid_make(9, 7), 0, "@458761"},
        {rdb_doid_make(3, 0), 1, "<Bad data>"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(rdb_doid_to_string(reg.r, buf, sizeof buf, c.doid, c.refuse), c.text);
    EXPECT_STREQ(rdb_doid_to_string(nullptr, buf, sizeof buf, 5, 0), "");

    // A small buffer is never overrun.
    char small[5];
    std::memset(small, 'x', sizeof small);
    // Size 4 leaves room for three characters and the terminating zero, so @C@12345 is cut to @C@.
    // The fifth byte lies outside the size passed and must keep its x.
    EXPECT_STREQ(rdb_doid_to_string(reg.r, small, 4, rdb_doid_make(3, 12345), 1), "@C@");
    EXPECT_EQ(small[4], 'x');
}

TEST(RdbText, DoidOfText)
{
    Types t;
    Registry reg;
    ASSERT_EQ(rdb_register_resolved_type(reg.r, t.access("C"), 3, nullptr, 0), 3);
    int object = 0;
    ASSERT_NE(rdb_manage_access_object_id(reg.r, rdb_doid_make(3, 5), &object), nullptr);
    // The result 0 stands for a refused text: wrong form, instance 0, trailing characters, unknown
    // type or too large a number. The highest instance accepted is 2^47 - 1 = 140737488355327,
    // because the instance field has 47 bits.
    struct Case {
        const char* text;
        int mustExist;
        uint64_t doid;
    } cases[] = {
        {"@C@5", 1, rdb_doid_make(3, 5)},
        {"@c@6", 0, rdb_doid_make(3, 6)},
        {"@C@6", 1, 0},
        {"@C@0", 0, 0},
        {"@C@5x", 0, 0},
        {"C@5", 0, 0},
        {"@C", 0, 0},
        {"@D@5", 0, 0},
        {"@C@140737488355327", 0, rdb_doid_make(3, RDB_MAX_INSTANCE)},
        {"@C@140737488355328", 0, 0},  // 2^47 would wrap into another instance
    };
    for (const Case& c : cases)
        EXPECT_EQ(rdb_doid_of_text(reg.r, c.text, c.mustExist, 0), c.doid) << c.text;
}

TEST(RdbObjects, LookupByTextStatuses)
{
    Types t;
    char msg[256];
    int status = -1;
    EXPECT_EQ(rdb_find_access_object_by_text(nullptr, "@C@1", msg, sizeof msg, &status), nullptr);
    EXPECT_EQ(status, RDB_STATUS_NOT_INITIALIZED);
    EXPECT_STREQ(msg, "RDB not initialized.");

    Registry off(0);
    // No type C is registered here, yet the answer concerns the mode: that check comes before the
    // type is looked up.
    EXPECT_EQ(rdb_find_access_object_by_text(off.r, "@C@1", msg, sizeof msg, &status), nullptr);
    EXPECT_EQ(status, RDB_STATUS_NO_ACCESS_DEBUG);
    EXPECT_STREQ(
        msg, "Access Object debug mode (-accessobjdebug) not enabled.  Access objects are not available.");
    EXPECT_EQ(rdb_find_class_object_by_text(off.r, "@C@1", msg, sizeof msg, &status), nullptr);
    EXPECT_EQ(status, RDB_STATUS_NO_CLASS_DEBUG);
    EXPECT_STREQ(msg, "Class debug mode (-classdebug) not enabled.  Class instances are not available.");

    Registry reg;
    ASSERT_EQ(rdb_register_resolved_type(reg.r, t.access("C"), 3, nullptr, 0), 3);
    int a = 0, b = 0;
    ASSERT_NE(rdb_manage_access_object_id(reg.r, rdb_doid_make(3, 4), &a), nullptr);
    ASSERT_NE(rdb_manage_access_object_id(reg.r, rdb_doid_make(3, 2), &b), nullptr);
    EXPECT_EQ(rdb_unmanage_access_object_id(reg.r, rdb_doid_make(3, 2)), 1);
    // An instance that is not managed counts as destroyed up to the highest one seen, and as not
    // yet created above it. With 4 the highest, 3 is reported as destroyed although it was never
    // handed in, and 9 as not yet created.
    struct Case {
        const char* text;
        int status;
        const char* message;
        void* object;
    } cases[] = {
        {"@C@4", 0, "", &a},
        {"C@4", 100, "Illegal identifier; must start with '@': C@4", nullptr},
        {"@C4", 100, "Illegal identifier: @C4", nullptr},
        {"@C@0", 103, "Illegal reference ID: @C@0", nullptr},
        {"@C@4z", 103, "Illegal reference ID: @C@4z", nullptr},
        {"@X@4", 104, "Type not found: X", nullptr},
        {"@C@2", 102, "Access object has been destroyed: @C@2", nullptr},
        {"@C@3", 102, "Access object has been destroyed: @C@3", nullptr},
        {"@C@9", 101, "Access object not yet created: @C@9", nullptr},
    };
    for (const Case& c : cases) {
        status = -1;
        EXPECT_EQ(rdb_find_access_object_by_text(reg.r, c.text, msg, sizeof msg, &status), c.object)
            << c.text;
        EXPECT_EQ(status, c.status) << c.text;
        EXPECT_STREQ(msg, c.message) << c.text;
    }
    EXPECT_EQ(rdb_find_access_object(reg.r, rdb_doid_make(3, 4)), &a);
    EXPECT_EQ(rdb_find_access_object(reg.r, 0), nullptr);
    // Validity here depends on the type index alone: instance 99 was never managed, and index 0
    // passes, while the unregistered type 8 does not.
    EXPECT_EQ(rdb_doid_is_valid(reg.r, rdb_doid_make(3, 99)), 1);
    EXPECT_EQ(rdb_doid_is_valid(reg.r, rdb_doid_make(0, 99)), 1);
    EXPECT_EQ(rdb_doid_is_valid(reg.r, rdb_doid_make(8, 99)), 0);
}

TEST(RdbObjects, ManageModeOffAndUnregisteredTypes)
{
    Types t;
    Registry off(0);
    ASSERT_EQ(rdb_register_resolved_type(off.r, t.access("C"), 3, nullptr, 0), 3);
    int a = 0;
    // Registering a type works without the access flag; it is the managing of objects that is
    // refused, with null and no change to the total.
    EXPECT_EQ(rdb_manage_access_object_id(off.r, rdb_doid_make(3, 1), &a), nullptr);
    EXPECT_EQ(rdb_managed_total(off.r), 0);
    Registry reg;
    EXPECT_EQ(rdb_manage_access_object_id(reg.r, rdb_doid_make(5, 1), &a), nullptr);
    EXPECT_EQ(rdb_unmanage_access_object_id(reg.r, rdb_doid_make(5, 1)), 0);
    EXPECT_EQ(rdb_managed_total(reg.r), 0);
}

TEST(RdbObjects, ThousandAndTwentyFifthInstanceMakesTheHash)
{
    Types t;
    Registry reg;
    ASSERT_EQ(rdb_register_resolved_type(reg.r, t.access("C"), 70000, nullptr, 0), 70000);
    RdbEntry* e = rdb_entry_of_doid(reg.r, rdb_doid_make(70000, 1));
    ASSERT_NE(e, nullptr);
    // Instances across the bucket boundary and with a high key word, in shuffled order.
    std::vector<uint64_t> instances(2000);
    std::iota(instances.begin(), instances.end(), uint64_t{1});
    // The first 200 values gain 2^32 and a multiple of 16384: 1 becomes 4294967297 and 2 becomes
    // 4294983682. All 2000 stay distinct, so each must get a node of its own.
    for (size_t i = 0; i < 200; ++i)
        instances[i] += (uint64_t{1} << 32) + 16384 * i;
    std::mt19937 rng(7);
    std::shuffle(instances.begin(), instances.end(), rng);
    // Sized once and not resized later, because the registry keeps the addresses of these
    // elements.
    std::vector<int> objects(instances.size());
    for (size_t i = 0; i < instances.size(); ++i) {
        ASSERT_NE(rdb_manage_access_object_id(reg.r, rdb_doid_make(70000, instances[i]), &objects[i]),
                  nullptr);
        // The index starts at 0, so the 1025th insertion is i = 1024; up to then the entry does
        // without a hash.
        EXPECT_EQ(rdb_entry_has_hash(e), i >= 1024 ? 1 : 0) << i;
    }
    // Managing a kept key again counts the call but adds no node.
    rdb_manage_access_object_id(reg.r, rdb_doid_make(70000, instances[0]), &objects[0]);
    EXPECT_EQ(rdb_entry_node_count(e), 2000);
    EXPECT_EQ(rdb_entry_instances_now(e), 2001);
    for (size_t i = 0; i < instances.size(); ++i)
        ASSERT_EQ(rdb_find_access_object(reg.r, rdb_doid_make(70000, instances[i])), &objects[i]);
    for (size_t i = 0; i < instances.size(); i += 2)
        ASSERT_EQ(rdb_unmanage_access_object_id(reg.r, rdb_doid_make(70000, instances[i])), 1);
    for (size_t i = 0; i < instances.size(); ++i)
        ASSERT_EQ(rdb_find_access_object(reg.r, rdb_doid_make(70000, instances[i])),
                  i % 2 ? &objects[i] : nullptr);
    EXPECT_EQ(rdb_entry_node_count(e), 1000);
    // The list stays in descending key order, with back links that agree.
    std::vector<uint64_t> kept;
    for (RdbNode* n = rdb_entry_first_instance(e); n; n = rdb_node_next(n))
        kept.push_back(rdb_node_instance(n));
    std::vector<uint64_t> expected;
    for (size_t i = 1; i < instances.size(); i += 2)
        expected.push_back(instances[i]);
    std::sort(expected.rbegin(), expected.rend());
    EXPECT_EQ(kept, expected);
    // These totals count calls, not nodes: 2000 objects and one repeat give the peak of 2001, and
    // 1000 removals leave 1001 although 1000 nodes remain.
    EXPECT_EQ(rdb_managed_peak(reg.r), 2001);
    EXPECT_EQ(rdb_managed_now(reg.r), 1001);
    // Bit 63 of a type id above 16 bits reaches the right entry in the text.
    char buf[64];
    // Instance 2 was moved to a higher number above and is not managed; the text needs only the
    // registered type.
    EXPECT_STREQ(rdb_doid_to_string(reg.r, buf, sizeof buf, rdb_doid_make(70000, 2), 1), "@C@2");
}

TEST(RdbEntryText, KindNamesAndDescribe)
{
    EXPECT_STREQ(rdb_entry_kind_name(1), "RDB_SV_CLASS_ENTRY");
    EXPECT_STREQ(rdb_entry_kind_name(2), "RDB_SV_INTERFACE_CLASS_ENTRY");
    EXPECT_STREQ(rdb_entry_kind_name(3), "RDB_VH_ACCESS_ENTRY");
    EXPECT_STREQ(rdb_entry_kind_name(0), "** UNKNOWN **");
    Types t;
    Registry reg;
    ASSERT_EQ(rdb_register_resolved_type(reg.r, t.access("C"), 3, nullptr, 0), 3);
    int a = 0;
    rdb_manage_access_object_id(reg.r, rdb_doid_make(3, 7), &a);
    const std::string d = rdb_entry_describe(rdb_entry_of_name(reg.r, "C", 3));
    EXPECT_NE(d.find("[name=C kind=RDB_VH_ACCESS_ENTRY type_id=3 max_id=7 members=1/1/1]"), std::string::npos)
        << d;
    // The last argument restricts the lookup to one kind: C exists as an access entry, so asking
    // for a class entry finds nothing. Passing 0, as other tests do, finds access entries too.
    EXPECT_EQ(rdb_entry_of_name(reg.r, "C", RDB_SV_CLASS_ENTRY), nullptr);
}

TEST(RdbCreate, SwitchedOff)
{
    rdb_set_enabled(0);
    EXPECT_EQ(rdb_create("x", 0), nullptr);
    // The switch covers the whole process, so it has to go back to 1 or later tests could create
    // no registry. The check before it uses EXPECT and not ASSERT, so a failure there does not
    // skip this line.
    rdb_set_enabled(1);
    RDB* r = rdb_create("x", 0x18);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(rdb_class_debug_enabled(r), 1);
    EXPECT_EQ(rdb_access_debug_enabled(r), 1);
    rdb_destroy(&r);
    EXPECT_EQ(r, nullptr);
}

}  // namespace

namespace {

TEST(RdbTrace, LinesCarryThePrefixAndStayWithinTheLimit)
{
    ::setenv("QZT_RDB_TRACE", "1", 1);
    ::unsetenv("QZT_RDB_TRACE_FILE");
    // Capturing starts before rdb_create(), since creation already writes the first two lines that
    // are checked.
    testing::internal::CaptureStderr();
    RDB* r = rdb_create("rdb-t", 0x10);
    Types t;
    std::string longName(400, 'n');
    rdb_register_resolved_type(r, t.access("C"), 3, nullptr, 0);
    // This call is refused for its id, 0x20000, and its 400-character name overfills the trace
    // line, so it shows both the cut and the message that follows.
    rdb_register_resolved_type(r, t.access("D"), 0x20000, longName.c_str(), 0);
    rdb_destroy(&r);
    const std::string out = testing::internal::GetCapturedStderr();
    ::unsetenv("QZT_RDB_TRACE");
    EXPECT_EQ(out.rfind("Using RDB trace file: stderr\nRDB[tarrow:rdb-t] Creating rdb-t\n", 0), 0u) << out;
    EXPECT_NE(out.find("RDB[tarrow:rdb-t] rdb_register_resolved_type( \"C\" kind=TD_ACCESS, 3, <NULL> ) : "
                       "registered as type_id=3\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("RDB[tarrow:rdb-t]    rdb_entry_register_type: increasing type_array_size to 1024\n"),
              std::string::npos);
    EXPECT_NE(out.find(" : type_id out of range - ignoring.\n"), std::string::npos);
    // The call line with the long name is cut at 255 characters.
    const size_t at = out.find("rdb_register_resolved_type( \"D\"");
    ASSERT_NE(at, std::string::npos);
    const size_t lineStart = out.rfind('\n', at) + 1;
    const size_t cut = out.find(" : type_id out of range", at);
    // The 255 characters include the prefix with the registry name but not the refusal message,
    // which is written after the cut and so stays readable.
    EXPECT_EQ(cut - lineStart, 255u);
    EXPECT_NE(out.find("RDB[tarrow:rdb-t] destroying rdb-t\n"), std::string::npos);
}

}  // namespace

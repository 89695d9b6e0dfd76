// Registry operations, handle table, identifier checks, attribute types, colour copy.
#include "types/tr_common.h"

#include "types/zvx_alloc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Exercises name numbering, handle reuse, name rules, the search for types that cannot be logged
// and the copying of colour texts, checking struct fields as well as return values. The registry
// tests share this fixture, which gives each test a fresh registry and afterwards empties it
// before freeing its block, since clearing leaves the block itself to the caller. Each handle test
// builds its own table and stores small integers cast to pointers, which are compared and never
// dereferenced. Identifiers and types are checked by tables of cases, so a new rule usually needs
// only a new row.
struct RegistryFixture : ::testing::Test {
    TrRegistry* reg = nullptr;
    void SetUp() override
    {
        reg = tr_registry_create(nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(reg, nullptr);
    }
    void TearDown() override
    {
        // TearDown also runs when the assertion in SetUp has failed, so the clear has to accept a
        // null registry.
        tr_registry_clear(reg);
        zvxFree(reg);
    }
    // Gives -1 for a refused name, which differs from 0, the id of an entry stored without a
    // number.
    int32_t intern(const char* name, int* created)
    {
        TrRegistryEntry* e = tr_registry_intern(reg, name, 1, created);
        return e ? e->id : -1;
    }
};

// At file level because the release hook gets only the name, with no user pointer to carry a list.
std::vector<std::string> released;
void record_release(void* name)
{
    // The text is copied before the free. The hook owns the name it is given and has to free it.
    released.emplace_back(static_cast<char*>(name));
    zvxFree(name);
}

}  // namespace

TEST_F(RegistryFixture, InternNumbersFromOneAndFinds)
{
    // The start value 7 is neither answer, so the checks prove that the call wrote both the 1 and
    // the 0.
    int created = 7;
    EXPECT_EQ(intern("b", &created), 1);
    EXPECT_EQ(created, 1);
    EXPECT_EQ(intern("a", &created), 2);
    EXPECT_EQ(intern("b", &created), 1);
    EXPECT_EQ(created, 0);
    // A 0 as third argument stores the name without using up a number: the count rises to 3, yet
    // id 3 names nothing until "d" takes it below.
    TrRegistryEntry* plain = tr_registry_intern(reg, "c", 0, &created);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->id, 0);
    EXPECT_EQ(tr_registry_count(reg), 3);
    EXPECT_EQ(tr_registry_find_id(reg, "a"), 2);
    EXPECT_EQ(tr_registry_find_id(reg, "zz"), 0);
    EXPECT_STREQ(tr_registry_name_of(reg, 1), "b");
    EXPECT_EQ(tr_registry_name_of(reg, 3), nullptr);
    EXPECT_EQ(tr_registry_id_of(reg, "d", 1), 3);
}

TEST_F(RegistryFixture, IdCounterExhausted)
{
    // The counter is usable from 1 to 2147483646. Zero, negative values and 2147483647 are
    // refused, and the field is set by hand because counting there would take two billion calls.
    for (intptr_t next : {intptr_t{0}, intptr_t{-5}, intptr_t{2147483647}}) {
        reg->next_id = next;
        int created = 9;
        EXPECT_EQ(tr_registry_intern(reg, "x", 1, &created), nullptr);
        EXPECT_EQ(created, 0);
    }
    reg->next_id = 2147483646;
    // The last usable number. "x" gets it as a new entry, which also shows that the refused calls
    // above did not store the name. The next name is then refused.
    EXPECT_EQ(intern("x", nullptr), 2147483646);
    EXPECT_EQ(tr_registry_intern(reg, "y", 1, nullptr), nullptr);
}

TEST_F(RegistryFixture, AddWithIdOnlyBeforeAutomaticNumbers)
{
    EXPECT_EQ(tr_registry_add_with_id(reg, "k", 5), 5);
    EXPECT_EQ(tr_registry_add_with_id(reg, "k", 6), 0);  // name stored
    EXPECT_EQ(tr_registry_add_with_id(reg, "m", 5), 0);  // id used
    EXPECT_STREQ(tr_registry_name_of(reg, 5), "k");
    // An entry without a number does not start automatic numbering, so given ids are still
    // accepted after it.
    tr_registry_intern(reg, "plain", 0, nullptr);
    EXPECT_EQ(tr_registry_set_id(reg, "plain", 5), 0);
    EXPECT_EQ(tr_registry_set_id(reg, "absent", 8), 0);
    EXPECT_EQ(tr_registry_set_id(reg, "plain", 8), 8);
    EXPECT_EQ(tr_registry_set_id(reg, "plain", 9), 0);  // already numbered
    EXPECT_STREQ(tr_registry_name_of(reg, 8), "plain");
    // The first automatic number. From here on a given id is returned but not recorded: "late"
    // cannot be found and "auto" keeps 1, so a nonzero return does not prove that the id was
    // stored.
    EXPECT_EQ(intern("auto", nullptr), 1);
    EXPECT_EQ(tr_registry_add_with_id(reg, "late", 40), 40);  // returns the id only
    EXPECT_EQ(tr_registry_find_id(reg, "late"), 0);
    EXPECT_EQ(tr_registry_set_id(reg, "auto", 41), 41);
    EXPECT_EQ(tr_registry_find_id(reg, "auto"), 1);
}

TEST_F(RegistryFixture, AutomaticNumbersSkipGivenIds)
{
    tr_registry_add_with_id(reg, "given", 1);
    // Number 1 is taken by "given", so the automatic numbering moves on to 2 instead of naming two
    // entries alike.
    EXPECT_EQ(intern("next", nullptr), 2);
    EXPECT_STREQ(tr_registry_name_of(reg, 1), "given");
}

TEST_F(RegistryFixture, WalkInByteOrder)
{
    for (const char* n : {"beta", "Zeta", "alpha", "B"})
        intern(n, nullptr);
    std::vector<std::string> order;
    // The position is kept in the registry, not in the caller, so there is one walk at a time and
    // a seek moves it.
    for (TrRegistryEntry* e = tr_registry_first(reg); e; e = tr_registry_next(reg))
        order.emplace_back(e->name);
    // Capitals come before small letters by byte value: B is 66, Z 90, a 97 and b 98.
    EXPECT_EQ(order, (std::vector<std::string>{"B", "Zeta", "alpha", "beta"}));
    EXPECT_STREQ(tr_registry_seek(reg, "Zeta"), "Zeta");
    EXPECT_STREQ(reg->current, "Zeta");
    // Continues from where the seek left the position, so the name after "Zeta" is "alpha".
    EXPECT_STREQ(tr_registry_next_name(reg), "alpha");
    EXPECT_EQ(tr_registry_seek(reg, "gamma"), nullptr);
    // The first name not below the text: "beta" follows "b" because it is longer, while nothing
    // stored reaches "c".
    EXPECT_STREQ(tr_registry_seek_ge(reg, "b"), "beta");
    EXPECT_EQ(tr_registry_seek_ge(reg, "c"), nullptr);
}

TEST(TrRegistryClear, ReleasesNamesInOrderAndZeroes)
{
    // The list outlives a test, so it is emptied to keep a repeated run from seeing old names.
    released.clear();
    TrRegistry* reg = tr_registry_create(nullptr, nullptr, nullptr, record_release);
    ASSERT_NE(reg, nullptr);
    for (const char* n : {"m", "a", "z"})
        tr_registry_intern(reg, n, 1, nullptr);
    tr_registry_clear(reg);
    EXPECT_EQ(released, (std::vector<std::string>{"a", "m", "z"}));
    TrRegistry zero{};
    // Clearing wipes the hooks and the counter too, not just the maps. The block stays allocated
    // and is freed below.
    EXPECT_EQ(std::memcmp(reg, &zero, sizeof zero), 0);
    // A cleared registry lacks its maps: every call is inert.
    EXPECT_EQ(tr_registry_intern(reg, "q", 1, nullptr), nullptr);
    EXPECT_EQ(tr_registry_count(reg), 0);
    zvxFree(reg);
    tr_registry_clear(nullptr);
}

// ---------------------------------------------------------------------------------------
// Handle table
// ---------------------------------------------------------------------------------------
namespace {
void* D(intptr_t n) { return reinterpret_cast<void*>(n); }
}

TEST(TrHandleTable, ReleasedHandlesWaitUntilTheArrayIsFull)
{
    TrHandleTable* t = tr_handle_table_create(nullptr, nullptr);
    ASSERT_NE(t, nullptr);
    int32_t h = 0;
    // Slot 0 is never given out but is counted, so 1023 adds return handles 1 to 1023 and bring
    // the count to 1024, a full array.
    for (int i = 1; i <= 1023; ++i)
        h = tr_handle_table_add(t, D(i), 0, nullptr, nullptr);
    EXPECT_EQ(h, 1023);
    EXPECT_EQ(t->entries->count, 1024);
    tr_handle_table_release(t, 5, nullptr, nullptr);
    EXPECT_EQ(tr_handle_table_get(t, 5), nullptr);
    // The array is full, so the add takes the queued handle 5 rather than growing.
    EXPECT_EQ(tr_handle_table_add(t, D(5005), 0, nullptr, nullptr), 5);
    EXPECT_EQ(tr_handle_table_get(t, 5), D(5005));
    // Nothing is queued and the array is full, so it doubles from 1024 to 2048 and the new handle
    // is the old count. Earlier entries must survive the move.
    EXPECT_EQ(tr_handle_table_add(t, D(1024), 0, nullptr, nullptr), 1024);  // doubled
    EXPECT_EQ(t->entries->capacity, 2048);
    EXPECT_EQ(tr_handle_table_get(t, 1023), D(1023));
    tr_handle_table_destroy(t, nullptr);
}

TEST(TrHandleTable, RoomLeftMeansCountOrder)
{
    TrHandleTable* t = tr_handle_table_create(nullptr, nullptr);
    for (int i = 1; i <= 10; ++i)
        tr_handle_table_add(t, D(i), 0, nullptr, nullptr);
    tr_handle_table_release(t, 3, nullptr, nullptr);
    // Handle 3 is queued but the array has room, so the add returns the count, 11. Reuse waits for
    // a full array.
    EXPECT_EQ(tr_handle_table_add(t, D(11), 0, nullptr, nullptr), 11);
    // A handle never given out cannot be queued (it would be handed out twice).
    tr_handle_table_release(t, 500, nullptr, nullptr);
    EXPECT_EQ(t->ring->free_count, 1);
    // Empties the slot without queueing the handle, unlike a release, so the ring still holds only
    // handle 3.
    tr_handle_table_clear(t, 4);
    EXPECT_EQ(tr_handle_table_get(t, 4), nullptr);
    EXPECT_EQ(t->ring->free_count, 1);
    // The reserved slot, a negative handle, the first handle past the 1024 slots and one far
    // beyond. Each must be refused before it is used as an index.
    for (int32_t bad : {0, -1, 1024, 5000}) {
        EXPECT_EQ(tr_handle_table_get(t, bad), nullptr) << bad;
        EXPECT_EQ(tr_handle_table_data(t, bad), nullptr) << bad;
        tr_handle_table_release(t, bad, nullptr, nullptr);
    }
    EXPECT_EQ(tr_handle_table_get(nullptr, 1), nullptr);
    EXPECT_EQ(tr_handle_table_add(nullptr, D(1), 0, nullptr, nullptr), 0);
    tr_handle_table_destroy(t, nullptr);
}

TEST(TrHandleTable, RingDoublesAndNoHandleIsGivenTwice)
{
    TrHandleTable* t = tr_handle_table_create(nullptr, nullptr);
    // Adds 4095 handles, doubling the array twice and leaving it exactly full, so that the adds
    // further down have to draw on the ring.
    for (int i = 1; i < 2048 * 2; ++i)
        tr_handle_table_add(t, D(i), 0, nullptr, nullptr);
    ASSERT_EQ(t->entries->capacity, 4096);
    ASSERT_EQ(t->entries->count, 4096);
    for (int32_t h = 1; h <= 1500; ++h)
        tr_handle_table_release(t, h, nullptr, nullptr);
    EXPECT_EQ(t->ring->capacity, 2048);
    // 1500 adds that stay within 1 to 1500 without a repeat must return every released handle
    // once. Their order is left open.
    std::vector<bool> seen(4096, false);
    for (int i = 0; i < 1500; ++i) {
        int32_t h = tr_handle_table_add(t, D(1), 0, nullptr, nullptr);
        ASSERT_GE(h, 1);
        ASSERT_LE(h, 1500);
        EXPECT_FALSE(seen[static_cast<size_t>(h)]);
        seen[static_cast<size_t>(h)] = true;
    }
    // The ring is used up, so the array doubles once more and the handle is the old count.
    EXPECT_EQ(tr_handle_table_add(t, D(1), 0, nullptr, nullptr), 4096);
    tr_handle_table_destroy(t, nullptr);
}

TEST(TrHandleTable, DoublingRefusedAtTheLimit)
{
    TrHandleTable* t = tr_handle_table_create(nullptr, nullptr);
    t->entries->count = t->entries->capacity;
    int32_t real = t->entries->capacity;
    t->entries->capacity = 0x3fffffff;  // pretend: the limit is reached
    // Count equal to capacity, with nothing queued, leaves doubling as the only way to serve the
    // add. It must give 0, which is no valid handle.
    t->entries->count = 0x3fffffff;
    EXPECT_EQ(tr_handle_table_add(t, D(1), 0, nullptr, nullptr), 0);
    // The true size goes back first, so that destroy never meets the pretended one, far beyond the
    // slots allocated.
    t->entries->capacity = real;
    t->entries->count = 1;
    tr_handle_table_destroy(t, nullptr);
}

// ---------------------------------------------------------------------------------------
// Identifiers
// ---------------------------------------------------------------------------------------
TEST(TrIdentifiers, Table)
{
    struct Case {
        int language;
        const char* text;
        int expected;
    };
    const Case cases[] = {
        {0, "abc_1", 1},      {0, "_x", 1},           {0, "1x", 0},      {0, "a$b", 0},     {0, "", 0},
        {3, "a-b", 0},        {1, "a$b", 1},          {4, "_1$", 1},     {5, "$a", 0},      {1, "\\abc ", 1},
        {1, "\\a c ", 0},     {1, "\\abc", 0},        {1, "\\a+b\t", 1}, {1, "\\abc  ", 0}, {2, "abc", 1},
        {2, "a_b_c", 1},      {2, "a__b", 0},         {2, "ab_", 0},     {2, "_ab", 0},     {2, "a$", 0},
        {2, "\\a\\\\b\\", 1}, {2, "\\a\\b\\", 0},     {2, "\\a b\\", 1}, {2, "\\", 0},      {2, "\\ab", 0},
        {2, "\\a\\\\\\", 1},  {2, "\\a\\\\\\b\\", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tr_is_identifier(c.language, c.text), c.expected) << c.language << " [" << c.text << "]";
    EXPECT_EQ(tr_is_identifier(2, nullptr), 0);
    EXPECT_EQ(tr_is_c_identifier(nullptr), 0);
    EXPECT_EQ(tr_is_vhdl_extended_identifier(nullptr), 0);
}

// ---------------------------------------------------------------------------------------
// Attribute types
// ---------------------------------------------------------------------------------------
namespace {
// A bare descriptor with everything but kind and size zero, so records start with no members and
// arrays with no element until a test fills them in.
type_desc kind(int k)
{
    type_desc t{};
    t.kind = static_cast<int16_t>(k);
    t.size = 4;
    return t;
}
}  // namespace

TEST(TrUnloggable, ReasonsAndTexts)
{
    type_desc chandle = kind(TD_CHANDLE), net = kind(TD_NET), str = kind(TD_STRING),
              integer = kind(TD_INTEGER);
    type_desc ref = kind(TD_REF), iref = kind(TD_IREF), when = kind(TD_WHEN_SUBTYPE), cptr = kind(265);
    type_desc queue = kind(TD_QUEUE), assoc = kind(TD_ASSOC), file = kind(TD_FILE);
    type_desc uni = kind(TD_RECORD);
    // This bit turns a record into what the check reports as a Verilog union.
    uni.sub_flags = 0x1;
    td_member ch_member[] = {{"i", 0, &integer, 0, 0}, {"h", 4, &chandle, 0, 0}};
    type_desc rec = kind(TD_RECORD);
    // The member count of a record is kept here and has to match the array. The loggable integer
    // comes first, so the check must go on to the second member to find the handle.
    rec.left.w[0] = 2;
    rec.u.members = ch_member;
    td_member un_member[] = {{"u", 0, &uni, 0, 0}};
    type_desc rec_u = kind(TD_TR_ATTR);
    rec_u.left.w[0] = 1;
    rec_u.u.members = un_member;
    type_desc arr_net = kind(TD_ARRAY);
    arr_net.u.elem = &net;
    type_desc arr_file = kind(TD_ARRAY);
    arr_file.u.elem = &file;
    td_member q_member[] = {{"q", 0, &queue, 0, 0}};
    type_desc rec_q = kind(TD_RECORD);
    rec_q.left.w[0] = 1;
    rec_q.u.members = q_member;

    struct Case {
        const type_desc* td;
        int result, reason;
        const char* text;
    };
    // Reason 2 carries a text, which begins with "embedded" when the type was found inside a
    // record or array. Reason 1 carries none, nested or not.
    const Case cases[] = {
        {&integer, 1, -1, nullptr},
        {&str, 1, -1, nullptr},
        {&chandle, 0, 2, "C handle"},
        {&net, 0, 2, "net"},
        {&ref, 0, 2, "class reference"},
        {&iref, 0, 2, "interface class reference"},
        {&when, 0, 2, "when subtype"},
        {&cptr, 0, 2, "C pointer"},
        {&uni, 0, 2, "Verilog union"},
        {&rec, 0, 2, "embedded C handle"},
        {&rec_u, 0, 2, "embedded Verilog union"},
        {&arr_net, 0, 2, "embedded net"},
        {&queue, 0, 1, nullptr},
        {&assoc, 0, 1, nullptr},
        {&rec_q, 0, 1, nullptr},
        {&file, 0, 1, nullptr},
        {&arr_file, 0, 1, nullptr},
    };
    for (const Case& c : cases) {
        // Preset values show that a loggable type leaves both outputs untouched, as the first two
        // rows expect.
        int reason = -1;
        const char* text = nullptr;
        EXPECT_EQ(tr_type_unloggable_reason(c.td, 0, &reason, &text), c.result) << c.td->kind;
        EXPECT_EQ(reason, c.reason) << c.td->kind;
        if (c.text)
            EXPECT_STREQ(text, c.text);
        else
            EXPECT_EQ(text, nullptr);
    }
    EXPECT_EQ(tr_type_unloggable_reason(&chandle, 0, nullptr, nullptr), 0);  // NULL outputs
    EXPECT_EQ(tr_type_check_loggable(&integer, nullptr, nullptr), 1);        // the top-level check
}

TEST(TrColourScheme, CopyReplacesSixTexts)
{
    tr_color_scheme* src = tr_color_scheme_new_default();
    tr_color_scheme* dst = tr_color_scheme_new_default();
    std::string longer(450, 'c');
    tr_color_scheme_set(src, 1, "red");
    tr_color_scheme_set(src, 6, longer.c_str());
    tr_color_scheme_set(dst, 2, "a long text to be replaced by something short");
    tr_color_scheme_set(dst, 0, "kept");
    tr_color_scheme_copy(src, dst);
    EXPECT_STREQ(tr_color_scheme_get(dst, 1), "red");
    // Slots 1 to 6 are copied, defaults included: "white" from the source replaces the long text
    // and the stored length drops to 5. Slot 0 is left alone.
    EXPECT_STREQ(tr_color_scheme_get(dst, 2), "white");
    EXPECT_EQ(dst->slot[2].length, 5u);
    EXPECT_EQ(tr_color_scheme_get(dst, 6), longer);
    EXPECT_EQ(dst->slot[6].length, 450u);
    EXPECT_STREQ(tr_color_scheme_get(dst, 0), "kept");
    tr_color_scheme* made = tr_color_scheme_new(src);  // through the service table
    EXPECT_STREQ(tr_color_scheme_get(made, 1), "red");
    tr_color_scheme_free(made);
    tr_color_scheme_free(src);
    tr_color_scheme_free(dst);
}

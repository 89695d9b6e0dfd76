// C and SystemC types: the basic-type table, shared types, C layout against gcc, copy and free.
#include "base/nopool.h"
#include "types/td_ctypes.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The C type mode is global and changes the flags of types created later. Resetting it to 2 before
// and after each test keeps the results independent of test order, even when an assertion ends a
// test while mode 0 is active.
class CTypes : public ::testing::Test {
protected:
    void SetUp() override { td_set_c_type_mode(2); }
    void TearDown() override { td_set_c_type_mode(2); }
};

// Mode 2 adds 0x100 to the integer rows, so code 17 changes from 0x41 to 0x141. The real codes
// drop to 0 in mode 0, losing 0x01 too, and code 53 is the same in both modes.
TEST_F(CTypes, BasicTableAndMode)
{
    struct Row {
        int code;
        int kind;
        int32_t size;
        uint32_t flags_mode2;
        uint32_t flags_mode0;
    };
    const Row rows[] = {
        {12, TD_INTEGER, 1, 0x381, 0x281}, {13, TD_INTEGER, 1, 0x341, 0x241},
        {17, TD_INTEGER, 4, 0x141, 0x41},  {20, TD_INTEGER, 8, 0x181, 0x81},
        {22, TD_REAL, 4, 0x101, 0},        {24, TD_REAL, 16, 0x101, 0},
        {29, TD_RECORD, 0, 0x181, 0x81},   {53, TD_C_STRING, TD_DYN_BUFFER_SIZE, 0x101, 0x101},
        {5, TD_SCALAR, 0, 0x101, 0},  // unlisted code: all zero
    };
    for (const Row& r : rows) {
        type_desc* td = td_new_c_basic_type(r.code);
        EXPECT_EQ(td->kind, r.kind) << r.code;
        EXPECT_EQ(td->size, r.size) << r.code;
        EXPECT_EQ(td->flags, r.flags_mode2) << r.code;
        td_free(td);
        // The mode is applied when a type is created, so the old one is freed and a new one built;
        // switching the mode would not show in an existing descriptor.
        td_set_c_type_mode(0);
        td = td_new_c_basic_type(r.code);
        EXPECT_EQ(td->flags, r.flags_mode0) << r.code;
        td_free(td);
        td_set_c_type_mode(2);
    }
    // Code 11 yields one shared object instead of a new one per call, so unlike the rows above it
    // is not the caller's to free.
    EXPECT_EQ(td_new_c_basic_type(11), td_new_c_basic_type(11));
    EXPECT_EQ(td_new_c_basic_type(11), td_c_bool_type());
}

// Constructors here mix fresh descriptors with shared ones. The pointer comparisons record which
// codes return shared objects, and that decides who may release what.
TEST_F(CTypes, SharedTypesAndRecognisers)
{
    type_desc* v = td_new_sc_vector_type(8, 33);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->u.elem, td_sc_logic_type());
    EXPECT_EQ(v->left.i, 7);
    EXPECT_EQ(v->right.i, 0);
    EXPECT_EQ(v->size, 8);
    // Code 40 belongs to the fixed-point constructor, so the vector constructor refuses it with
    // null.
    EXPECT_EQ(td_new_sc_vector_type(8, 40), nullptr);
    type_desc* hls = td_new_sc_vector_type(4, 49);
    EXPECT_EQ(hls->sub_flags & 0x01, 0x01);
    // With 12 bits in total and 4 before the point, left is 4 - 1 = 3 and right is 4 - 12 = -8,
    // which spans 12 positions.
    type_desc* fx = td_new_sc_fixed_type(41, 12, 4);
    EXPECT_EQ(fx->left.i, 3);
    EXPECT_EQ(fx->right.i, -8);
    EXPECT_EQ(fx->flags, 0x341u);
    EXPECT_EQ(td_sc_enum_type(30), td_sc_bit_type());
    EXPECT_EQ(td_sc_enum_type(31), td_sc_logic_type());
    EXPECT_EQ(td_sc_enum_type(32), nullptr);
    EXPECT_EQ(td_new_sc_special_type(100, 0), td_sc_event_type());
    EXPECT_EQ(td_new_sc_special_type(101, 0), td_lock_state_type());
    type_desc* dbg = td_new_sc_special_type(48, 5);
    EXPECT_EQ(dbg->flags, 0x1101u);
    EXPECT_EQ(dbg->size, 5);
    EXPECT_EQ(dbg->u.elem->flags, 0x341u);

    // A plain copy has a different address but the same contents, so recognition cannot depend on
    // pointer identity.
    type_desc copy = *td_sc_logic_type();
    EXPECT_TRUE(td_is_sc_logic(&copy));
    EXPECT_TRUE(td_is_sc_bit(td_sc_bit_type()));
    EXPECT_FALSE(td_is_sc_bit(td_builtin_bit()));  // not a C type
    EXPECT_TRUE(td_is_c_bool(td_builtin_bool()));  // any enum with "false", "true"
    EXPECT_TRUE(td_is_sc_event(td_sc_event_type()));
    EXPECT_EQ(td_sc_event_type()->right.i, 6);

    td_free(td_sc_logic_type());  // shared: nothing released
    td_free(td_sc_event_type());
    // The copy is on the stack, and td_free must recognise it and leave it alone. Without that
    // check, a stack address would reach the allocator.
    td_free(&copy);  // recognised: kept
    EXPECT_EQ(td_sc_logic_type()->kind, TD_ENUM);
    td_free(v);
    td_free(hls);
    td_free(fx);
    // The element goes first because its address is read from dbg, which the next call releases.
    td_free(dbg->u.elem);
    td_free(dbg);
}

TEST_F(CTypes, EnumsPointersStrings)
{
    EXPECT_EQ(td_new_c_enum_type(nullptr), nullptr);
    // The list is declared back to front so that each node can point to one that already exists.
    // The order that counts is A, then B.
    td_c_enumerator b{"B", 5, nullptr}, a{"A", -1, &b};
    type_desc* e = td_new_c_enum_type(&a);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->kind, TD_SC_ENUM);
    EXPECT_EQ(e->right.i, 2);
    EXPECT_EQ(e->left.i, 31);
    auto* pairs = static_cast<td_pair*>(e->u.p);
    EXPECT_STREQ(pairs[1].name, "B");
    // Names are duplicated, so the caller's list may disappear while the type lives on, and each
    // type owns its own strings.
    EXPECT_NE(pairs[1].name, b.name);  // copied
    EXPECT_EQ(pairs[0].value, -1);
    // Zero as the second argument copies without looking for the 0x800 mark. The copy gets its own
    // pair table, which lets both types be freed independently.
    type_desc* c = td_copy_c_type(e, 0, 1);
    EXPECT_TRUE(td_equal(c, e, 1));
    EXPECT_NE(c->u.p, e->u.p);
    td_free(c);
    td_free(e);

    type_desc* p = td_new_c_pointer_type();
    EXPECT_EQ(p->kind, TD_ACCESS);
    // The kind is TD_ACCESS, yet an access type made by td_init_access has size 4. Size must come
    // from the descriptor, not from the kind.
    EXPECT_EQ(p->size, 8);  // this machine's pointer
    EXPECT_EQ(td_c_alignment(p), 8);
    EXPECT_EQ(td_contains_dynamic(p, -1), 0);  // C pointers hold no dynamic data
    td_free(p);
    type_desc* s = td_new_c_string_type();
    EXPECT_EQ(s->size, TD_DYN_BUFFER_SIZE);  // the dynamic buffer record that holds the text
    td_free(s);
}

// Each member is aligned to its own size: c is at 0, i moves from 1 up to 4, and s follows at 8.
// The end at 10 is rounded up to 12 for the int. The union puts everything at 0 and takes its
// largest member's size.
TEST_F(CTypes, StructAndUnionLayout)
{
    type_desc* ch = td_new_c_basic_type(13);
    type_desc* in = td_new_c_basic_type(17);
    type_desc* sh = td_new_c_basic_type(15);
    td_c_member_node m3{"s", 0, sh, nullptr}, m2{"i", 0, in, &m3}, m1{"c", 0, ch, &m2};
    type_desc* st = td_new_c_record_type(27, 0, 0, 0, &m1);
    EXPECT_EQ(st->u.members[0].offset, 0);
    EXPECT_EQ(st->u.members[1].offset, 4);
    EXPECT_EQ(st->u.members[2].offset, 8);
    EXPECT_EQ(st->size, 12);
    type_desc* un = td_new_c_record_type(29, 0, 0, 0, &m1);
    EXPECT_EQ(un->size, 4);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(un->u.members[i].offset, 0);
    // A caller can supply the size itself; 99 is stored as given, without being rounded to the
    // alignment.
    type_desc* kept = td_new_c_record_type(27, 99, 0, 1, &m1);
    EXPECT_EQ(kept->size, 99);
    EXPECT_EQ(kept->u.members[1].type, in);
    // The three records point to the same member types, so freeing a record must leave those
    // alone. They are released once, after the last record.
    td_free(st);
    td_free(un);
    td_free(kept);
    td_free(ch);
    td_free(in);
    td_free(sh);
}

// ---------------------------------------------------------------------------------------
// C layout against gcc: each case is a C member list; the test builds the same types,
// lays them out and compares with offsetof/sizeof printed by a program gcc compiles.
// ---------------------------------------------------------------------------------------
struct CMember {
    // The declaration goes to gcc while code and count build the descriptor. They must describe
    // the same type, including the array length, or the comparison is meaningless.
    const char* decl;  // C declaration of the member, e.g. "char a"
    int code;          // basic type code (0: nested struct given by `nested`)
    int count;         // array length, 0 for none
};

struct CCase {
    // Used both as the C tag and as the key for looking up gcc's output, so it has to be unique
    // among the cases.
    const char* name;
    bool is_union;
    std::vector<CMember> members;
};

const std::vector<CCase>& c_cases()
{
    // The cases aim at padding. In s_arr, three chars push the shorts to 4, they end at 10, and
    // the int lands at 12. In s_tail the char ends at 9 and the size grows to 16. In u_c5i five
    // bytes round up to 8.
    static const std::vector<CCase> cases = {
        {"s_cis", false, {{"char a", 13, 0}, {"int b", 17, 0}, {"short c", 15, 0}}},
        {"s_cll", false, {{"char a", 13, 0}, {"long long b", 21, 0}}},
        {"s_fdc", false, {{"float a", 22, 0}, {"double b", 23, 0}, {"char c", 12, 0}}},
        {"s_ptr", false, {{"char a", 13, 0}, {"void* p", 25, 0}, {"short s", 15, 0}}},
        {"s_ld", false, {{"char a", 13, 0}, {"long double d", 24, 0}}},
        {"s_arr", false, {{"char a[3]", 13, 3}, {"short b[3]", 15, 3}, {"int c", 17, 0}}},
        {"s_tail", false, {{"double d", 23, 0}, {"char c", 13, 0}}},
        {"u_cd", true, {{"char a", 13, 0}, {"double b", 23, 0}}},
        {"u_c5i", true, {{"char a[5]", 13, 5}, {"int b", 17, 0}}},
        {"u_ldc", true, {{"long double a", 24, 0}, {"char b", 13, 0}}},
        {"u_ps", true, {{"void* a", 25, 0}, {"short b[5]", 15, 5}}},
    };
    return cases;
}

type_desc* c_member_type(const CMember& m, std::vector<type_desc*>& owned)
{
    // Pointers have no row in the basic table used here, so code 25 is sent to their own
    // constructor.
    type_desc* t = m.code == 25 ? td_new_c_pointer_type() : td_new_c_basic_type(m.code);
    owned.push_back(t);
    if (m.count) {
        t = td_new_c_array_type(0, 0, m.count, 0, t);
        // Array and element are both recorded because the returned pointer covers just the outer
        // type, and the caller frees everything through this list.
        owned.push_back(t);
    }
    return t;
}

// Runs gcc on a program printing "name size off0 off1 ..." per case; empty map on failure.
std::map<std::string, std::vector<long>> gcc_layouts()
{
    // Each vector holds the size first and then the offsets in member order, so member i is found
    // at index i + 1.
    std::map<std::string, std::vector<long>> out;
    // The process id keeps test processes that run at the same time from overwriting each other's
    // files.
    fs::path dir = fs::temp_directory_path() / ("td_c_layout_" + std::to_string(getpid()));
    fs::create_directories(dir);
    std::ostringstream src;
    src << "#include <stddef.h>\n#include <stdio.h>\n";
    for (const CCase& c : c_cases()) {
        src << (c.is_union ? "union " : "struct ") << c.name << " {";
        for (const CMember& m : c.members)
            src << " " << m.decl << ";";
        src << " };\n";
    }
    src << "int main(void) {\n";
    for (const CCase& c : c_cases()) {
        std::string ty = std::string(c.is_union ? "union " : "struct ") + c.name;
        src << "  printf(\"" << c.name << " %zu\", sizeof(" << ty << "));\n";
        for (const CMember& m : c.members) {
            std::string decl = m.decl;
            // offsetof needs the bare name. Text after the last space is cut at a bracket, so
            // "char a[3]" gives a; a leading star is dropped for declarations written that way.
            std::string field = decl.substr(decl.find_last_of(' ') + 1);
            if (field[0] == '*')
                field = field.substr(1);
            field = field.substr(0, field.find('['));
            src << "  printf(\" %zu\", offsetof(" << ty << ", " << field << "));\n";
        }
        src << "  printf(\"\\n\");\n";
    }
    src << "  return 0;\n}\n";
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // gcc opens the file.
    std::ofstream(dir / "layout.c") << src.str();
    // The program runs only if compilation succeeded. A failure prints nothing, which leaves the
    // map empty for the caller to notice.
    std::string cmd = "gcc -o '" + (dir / "layout").string() + "' '" + (dir / "layout.c").string() +
                      "' 2>/dev/null && '" + (dir / "layout").string() + "'";
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char line[512];
        while (std::fgets(line, sizeof line, p)) {
            std::istringstream in(line);
            std::string name;
            in >> name;
            long v;
            while (in >> v)
                out[name].push_back(v);
        }
        // pclose waits for the command to finish, so the directory is not removed while the
        // program is still running from it.
        pclose(p);
    }
    fs::remove_all(dir);
    return out;
}

TEST_F(CTypes, LayoutMatchesGcc)
{
    if (std::system("gcc --version >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "gcc not available";
    auto expected = gcc_layouts();
    // This check must be fatal: after a failed compilation there would be no numbers to compare.
    ASSERT_EQ(expected.size(), c_cases().size());
    for (const CCase& c : c_cases()) {
        std::vector<type_desc*> owned;
        // The vector gets its full length at once. Growing it later would move the nodes and break
        // the next pointers that link them.
        std::vector<td_c_member_node> nodes(c.members.size());
        for (size_t i = 0; i < c.members.size(); ++i) {
            // Every member is called "m" because the comparison uses positions, not names.
            nodes[i] = td_c_member_node{"m", 0, c_member_type(c.members[i], owned), nullptr};
            if (i)
                nodes[i - 1].next = &nodes[i];
        }
        type_desc* rec = td_new_c_record_type(c.is_union ? 29 : 27, 0, 0, 0, nodes.data());
        const std::vector<long>& want = expected[c.name];
        // Looking up a missing name inserts an empty vector, so the length is checked before
        // want[0] is read.
        ASSERT_EQ(want.size(), c.members.size() + 1) << c.name;
        EXPECT_EQ(rec->size, want[0]) << c.name << " sizeof";
        for (size_t i = 0; i < c.members.size(); ++i)
            EXPECT_EQ(rec->u.members[i].offset, want[i + 1]) << c.name << " member " << i;
        // The record copied its members' types only when marked copy-on-use; none are here.
        td_free(rec);
        for (type_desc* t : owned)
            td_free(t);
    }
}

// The inner struct has size 16 and alignment 8, so it moves from 1 to 8 in the outer one. The
// short follows at 8 + 16 = 24, and the end at 26 rounds up to 32. Using the inner size as its
// alignment would give wrong offsets.
TEST_F(CTypes, NestedStructLayout)
{
    // struct inner { char c; double d; }; struct outer { char a; struct inner i; short s; };
    type_desc* ch = td_new_c_basic_type(13);
    type_desc* db = td_new_c_basic_type(23);
    type_desc* sh = td_new_c_basic_type(15);
    td_c_member_node i2{"d", 0, db, nullptr}, i1{"c", 0, ch, &i2};
    type_desc* inner = td_new_c_record_type(27, 0, 0, 0, &i1);
    td_c_member_node o3{"s", 0, sh, nullptr}, o2{"i", 0, inner, &o3}, o1{"a", 0, ch, &o2};
    type_desc* outer = td_new_c_record_type(27, 0, 0, 0, &o1);
    EXPECT_EQ(inner->size, 16);
    EXPECT_EQ(outer->u.members[1].offset, 8);
    EXPECT_EQ(outer->u.members[2].offset, 24);
    EXPECT_EQ(outer->size, 32);
    EXPECT_EQ(td_c_alignment(outer), 8);
    td_free(outer);
    td_free(inner);
    td_free(ch);
    td_free(db);
    td_free(sh);
}

// With 1 as the second argument, a type without the 0x800 mark is returned itself. The result may
// therefore be the caller's own object, and freeing both without comparing them would release it
// twice.
TEST_F(CTypes, CopyOnlyMarked)
{
    type_desc* in = td_new_c_basic_type(17);
    EXPECT_EQ(td_copy_c_type(in, 1, 1), in);  // not marked 0x800
    in->flags |= 0x800;
    type_desc* c = td_copy_c_type(in, 1, 1);
    EXPECT_NE(c, in);
    EXPECT_TRUE(td_equal(c, in, 1));
    td_free(c);
    td_free(in);
    EXPECT_EQ(td_copy_c_type(nullptr, 0, 0), nullptr);
}

// The predicates look at the element, not at the array: integers count as vector elements, while
// the enumeration behind an sc vector does not and yields a null base.
TEST_F(CTypes, ArrayPredicates)
{
    type_desc* v = td_new_sc_vector_type(8, 34);
    EXPECT_FALSE(td_is_vector_array(v));  // element is an enumeration
    EXPECT_EQ(td_array_vector_base(v), nullptr);
    type_desc* in = td_new_c_basic_type(17);
    type_desc* arr = td_new_c_array_type(0, 0, 4, 0, in);
    EXPECT_TRUE(td_is_vector_array(arr));
    EXPECT_EQ(td_array_vector_base(arr), in);
    EXPECT_TRUE(td_is_simple_element_array(arr));
    type_desc* dbg = td_new_sc_special_type(48, 3);
    EXPECT_FALSE(td_is_simple_element_array(dbg));
    // Fixed-point types carry a range like plain vectors, so simple-value code has to exclude them
    // explicitly.
    type_desc* fx = td_new_sc_fixed_type(40, 8, 4);
    EXPECT_FALSE(td_is_simple_value(fx, 1));  // fixed-point
    td_free(v);
    td_free(arr);
    td_free(in);
    td_free(dbg->u.elem);
    td_free(dbg);
    td_free(fx);
}

}  // namespace

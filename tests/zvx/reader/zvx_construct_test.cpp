// Constructors: element children and their archive numbers, net bits, unions, per-word
// children, item registration, aliases, distribution and the kind of a class member.
#include <string>
#include <vector>

#include "types/td_ctypes.h"
#include "types/type_desc.h"
#include "zvx/format/zvx_assert_state.h"
#include "zvx_reader_fixture.h"

namespace {

// Copies the archive numbers out of the symbol's value descriptor. The result is empty when there
// is no descriptor or no number array, so tests can compare it without checking for null first.
std::vector<uint32_t> numbers(ZvxObj* sym)
{
    ZvxValueDesc* vd = ObjGetValueDesc(sym);
    std::vector<uint32_t> v;
    for (int i = 0; vd && vd->an && i < vd->slots; ++i)
        v.push_back(vd->an[i]);
    return v;
}

std::vector<std::string> childNames(ZvxObj* sym)
{
    std::vector<std::string> v;
    for (ZvxObj* c = ObjFirstChildRaw(sym); c; c = c->next)
        v.push_back(c->name ? c->name : "<null>");
    return v;
}

// A two-member record type that lives as long as the test's local variable. It is freed before the
// fixture's TearDown runs, so a test whose tree uses it destroys root itself first.
struct Rec2 {
    type_desc* rec = td_new_record(2);
    Rec2(const char* a, type_desc* ta, const char* b, type_desc* tb)
    {
        rec->u.members[0] = {a, 0, ta, 0, 0};
        rec->u.members[1] = {b, 0, tb, 0, 0};
        td_init_vhdl_record(rec, 0, 2, rec->u.members);
        rec->left.w[1] = 0;  // the names are literals: td_free must not release them
    }
    ~Rec2() { td_free(rec); }
};

// Three elements with two scalar members each need six numbers. Starting at 11, element (0) takes
// 11 and 12, (1) takes 13 and 14, and (2) takes 15 and 16, so numbering runs through a whole
// element before the next.
TEST_F(SymTree, ArrayOfRecordsTakesConsecutiveNumbers)
{
    Rec2 r("a", td_builtin_std_logic(), "b", td_builtin_std_logic());
    type_desc& arr = newType();
    td_init_array(&arr, 0, 0, 2, 1, r.rec);
    ZvxObj* arch = region(root, "rtl", 1010);
    ZvxObj* s = signal(arch, "s", &arr, 11);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(childNames(s), (std::vector<std::string>{"(0)", "(1)", "(2)"}));
    std::vector<uint32_t> leaves;
    for (ZvxObj* e = ObjFirstChildRaw(s); e; e = e->next) {
        EXPECT_EQ(childNames(e), (std::vector<std::string>{"a", "b"}));
        for (ZvxObj* f = ObjFirstChildRaw(e); f; f = f->next) {
            auto n = numbers(f);
            ASSERT_EQ(n.size(), 1u);
            leaves.push_back(n[0]);
            // Each scalar leaf is registered in the file's item table under its own number, unlike
            // the array above it.
            EXPECT_EQ(f->itemIndex, static_cast<int>(n[0]));
        }
    }
    EXPECT_EQ(leaves, (std::vector<uint32_t>{11, 12, 13, 14, 15, 16}));
    EXPECT_EQ(numbers(s).size(), 6u);
    EXPECT_EQ(s->itemIndex, 0);  // composite values are not registered
    EXPECT_STREQ(ObjGetPath(ObjFindChild(ObjFindChild(s, "(2)"), "b"), 0), "/rtl/s(2).b");
    ObjDestroyTree(root);  // before the record type goes
    root = nullptr;
}

// The bits are listed from the left bound down, and numbers follow that order: [3] gets 21 and [0]
// gets 24.
TEST_F(SymTree, VerilogNetBitsAreKind216)
{
    type_desc& net = newType();
    td_init_verilog_vector(&net, TD_NET, 0, 3, 0);
    net.flags |= 0x40001;  // packed logic vector: compound
    ZvxObj* mod = region(root, "top", 20);
    uint32_t an[4] = {21, 22, 23, 24};
    ZvxObj* n = ObjCreateVerilogNet(file, 1, "n", an, nullptr, &net, 0, 1);
    ASSERT_NE(n, nullptr);
    ObjAppendChild(mod, n);
    EXPECT_EQ(childNames(n), (std::vector<std::string>{"[3]", "[2]", "[1]", "[0]"}));
    uint32_t expect = 21;
    for (ZvxObj* b = ObjFirstChildRaw(n); b; b = b->next) {
        EXPECT_EQ(b->kind, 216);
        EXPECT_EQ(numbers(b), std::vector<uint32_t>{expect++});
    }
    EXPECT_STREQ(ObjGetPath(ObjFirstChildRaw(n), 0), "/top/n[3]");
    EXPECT_EQ(ObjDeclaredWidth(n), 4);
}

TEST_F(SymTree, UntaggedUnionMembersShareNumbers)
{
    type_desc& v8 = newType();
    td_init_verilog_vector(&v8, TD_REG, 0, 7, 0);
    Rec2 u("x", &v8, "y", &v8);
    // Rec2 has set the type up as a plain record, so after the flag makes it a union the layout is
    // computed again for members that overlap.
    u.rec->sub_flags = 0x01;  // untagged union
    td_layout_union(u.rec);
    ASSERT_TRUE(td_is_untagged_union(u.rec));
    ZvxObj* mod = region(root, "top", 20);
    uint32_t an[] = {40, 41, 42};
    const uint32_t* cursor = an;
    ZvxObj* s = ObjCreateSignal(file, 1, "u", 0, &cursor, nullptr, u.rec, nullptr, 0, 1);
    ASSERT_NE(s, nullptr);
    ObjAppendChild(mod, s);
    ZvxObj* x = ObjFindChild(s, "x");
    ZvxObj* y = ObjFindChild(s, "y");
    ASSERT_TRUE(x && y);
    EXPECT_EQ(numbers(x), std::vector<uint32_t>{40});
    EXPECT_EQ(numbers(y), std::vector<uint32_t>{40});
    // Creation moves the cursor past the union's leaves as a whole. "x" and "y" both start at
    // number 40, so the second member does not use up numbers of its own.
    EXPECT_EQ(cursor, an + td_leaf_count(u.rec));
    ObjDestroyTree(root);  // before the union type goes
    root = nullptr;
}

TEST_F(SymTree, WideRegisterWordChildren)
{
    type_desc& v40 = newType();
    td_init_verilog_vector(&v40, TD_REG, 0, 39, 0);
    ZvxObj* mod = region(root, "top", 20);
    // Forty bits need two 32-bit words and so two numbers. The 99 is a sentinel that must stay
    // unread.
    uint32_t an[] = {50, 51, 99};
    const uint32_t* cursor = an;
    ZvxObj* v = ObjCreateSignal(file, 1, "v", 0, &cursor, nullptr, &v40, nullptr, 30, 1);
    ASSERT_NE(v, nullptr);
    ObjAppendChild(mod, v);
    EXPECT_EQ(cursor, an + 2);  // two archive numbers consumed
    EXPECT_EQ(ObjFirstChildRaw(v), nullptr);
    int32_t bitInWord = -1;
    // Word children are not made with the signal but on request. Bit 35 lies in word 35 / 32 = 1
    // at position 35 - 32 = 3, so the child carries the second number, 51.
    ZvxObj* w = ObjWordChildForBit(v, 35, &bitInWord);
    ASSERT_NE(w, v);
    EXPECT_STREQ(w->name, "v(word:1)");
    EXPECT_EQ(bitInWord, 3);
    EXPECT_EQ(w->extraFlags & ZVX_XOBJ_WORD_CHILD, ZVX_XOBJ_WORD_CHILD);
    EXPECT_EQ(numbers(w), std::vector<uint32_t>{51});
    EXPECT_EQ(ObjGetTypeDesc(w), ObjWordType());
    EXPECT_EQ(ObjWordChildForBit(v, 3, &bitInWord)->name, std::string("v(word:0)"));
    EXPECT_EQ(bitInWord, 3);
    // The range ends at bit 39, so for bit 40 there is no word child: the symbol itself comes back
    // and the bit number is passed through unchanged.
    EXPECT_EQ(ObjWordChildForBit(v, 40, &bitInWord), v);  // outside the range
    EXPECT_EQ(bitInWord, 40);
}

TEST_F(SymTree, ItemArrayRegistration)
{
    ZvxObj* arch = region(root, "rtl", 1010);
    ZvxObj* a = signal(arch, "a", td_builtin_std_logic(), 5);
    // Both signals ask for number 5. The first keeps the table slot, and the second is still
    // created and attached but gets itemIndex -1.
    ZvxObj* b = signal(arch, "b", td_builtin_std_logic(), 5);
    EXPECT_EQ(a->itemIndex, 5);
    EXPECT_EQ(file->items[5], a);
    EXPECT_EQ(b->itemIndex, -1);

    // Numbers that a file marks as not logged make the symbol without registering it.
    uint32_t neg[] = {static_cast<uint32_t>(-255)};
    const uint32_t* cur = neg;
    ZvxObj* c = ObjCreateSignal(file, 1, "c", 0, &cur, nullptr, td_builtin_std_logic(), nullptr, 0, 1);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->itemIndex, 0);
    // This symbol was never appended to the tree, so the test has to give up its reference itself.
    ObjRelease(c);

    // Valid numbers are below the table size, so kItems is the first one that must be refused.
    // Creation then returns null and reports error 4.
    uint32_t big[] = {static_cast<uint32_t>(kItems)};
    cur = big;
    zvxClearError();
    EXPECT_EQ(ObjCreateSignal(file, 1, "d", 0, &cur, nullptr, td_builtin_std_logic(), nullptr, 0, 1),
              nullptr);
    EXPECT_EQ(zvxLastErrorCode(), 4);
    EXPECT_NE(std::string(zvxLastErrorText()).find("orig_archive_number < fp->item_array_size"),
              std::string::npos);
    EXPECT_EQ(b->parent, arch);
}

TEST_F(SymTree, PendingAliasIsBoundAndRegistered)
{
    ZvxObj* arch = region(root, "rtl", 1010);
    // The descriptors below point at this local channel, so the tree is destroyed at the end of
    // the test body, while the channel still exists.
    ZvxChannel ch{};
    ch.file = file;
    // Created without a source symbol, the alias stays pending until ObjBindAlias() gives it a
    // number. Number 0 is refused and leaves it pending; 77 binds it, clears the stored source and
    // registers it.
    ZvxObj* al = ObjCreateAliasSignal(file, 0, "al", 1, 0, nullptr, td_builtin_std_logic());
    ASSERT_NE(al, nullptr);
    ObjAppendChild(arch, al);
    static_cast<ZvxValueObj*>(al)->aliasSource = 77;
    EXPECT_TRUE(al->flags & ZVX_OBJ_PENDING_ALIAS);
    ObjGetValueDesc(al)->u.zvx_channel = &ch;
    EXPECT_EQ(ObjBindAlias(al, 0), 0);
    EXPECT_EQ(ObjBindAlias(al, 77), 1);
    EXPECT_FALSE(al->flags & ZVX_OBJ_PENDING_ALIAS);
    EXPECT_EQ(static_cast<ZvxValueObj*>(al)->aliasSource, 0);
    EXPECT_EQ(numbers(al), std::vector<uint32_t>{77});
    EXPECT_EQ(al->itemIndex, 77);

    ZvxObj* al2 = ObjCreateAliasSignal(file, 0, "al2", 1, 0, nullptr, td_builtin_std_logic());
    ObjAppendChild(arch, al2);
    ObjGetValueDesc(al2)->u.zvx_channel = &ch;
    zvxClearError();
    EXPECT_EQ(ObjBindAlias(al2, 5000), 0);
    EXPECT_EQ(zvxLastErrorCode(), 4);

    // An alias with a source shares the source's descriptor.
    ZvxObj* src = signal(arch, "src", td_builtin_std_logic(), 9);
    ZvxObj* al3 = ObjCreateAliasSignal(file, 0, "al3", 1, 0, src, td_builtin_std_logic());
    ObjAppendChild(arch, al3);
    // Both symbols return the same descriptor pointer, and its reference count of 2 accounts for
    // the two holders.
    EXPECT_EQ(ObjGetValueDesc(al3), ObjGetValueDesc(src));
    EXPECT_EQ(ObjGetValueDesc(src)->refCount, 2);
    ObjDestroyTree(root);
    root = nullptr;
}

// Four elements of two members take eight slots. Element (i) gets slots 2i and 2i + 1, so (3)
// receives 106 and 107, and its second member "q" ends up with 107.
TEST_F(SymTree, DistributionHandsDownSlicesOnce)
{
    type_desc& v2 = newType();
    td_init_verilog_vector(&v2, TD_BIT, 0, 1, 0);
    Rec2 r("p", td_builtin_std_logic(), "q", td_builtin_std_logic());
    type_desc& arr = newType();
    td_init_array(&arr, 0, 0, 3, 1, r.rec);
    ZvxObj* arch = region(root, "rtl", 1010);
    ZvxObj* s = signal(arch, "s", &arr);  // not logged: children carry no numbers
    ASSERT_NE(s, nullptr);
    ZvxValueDesc* vd = ObjGetValueDesc(s);
    vd->slots = 8;
    vd->an = static_cast<uint32_t*>(zvxAlloc(8 * sizeof(uint32_t)));
    for (int i = 0; i < 8; ++i)
        vd->an[i] = 100 + i;
    EXPECT_EQ(distributeValueDesc(s), 1);
    std::vector<std::vector<uint32_t>> got;
    for (ZvxObj* e = ObjFirstChildRaw(s); e; e = e->next)
        got.push_back(numbers(e));
    EXPECT_EQ(got, (std::vector<std::vector<uint32_t>>{{100, 101}, {102, 103}, {104, 105}, {106, 107}}));
    EXPECT_EQ(numbers(ObjFindChild(ObjFindChild(s, "(3)"), "q")), std::vector<uint32_t>{107});
    for (int i = 0; i < 8; ++i)
        vd->an[i] = 200 + i;
    // The parent's array was overwritten in place, yet the children still show 100 and 101. They
    // hold numbers of their own, and a second call does not replace them.
    EXPECT_EQ(distributeValueDesc(s), 1);
    EXPECT_EQ(numbers(ObjFirstChildRaw(s)), (std::vector<uint32_t>{100, 101}));  // kept

    // A descriptor with fewer numbers than the children need is an error of the file.
    ZvxObj* t = signal(arch, "t", &arr);
    ZvxValueDesc* tvd = ObjGetValueDesc(t);
    // Three numbers serve element (0) with two and leave one, too few for (1). That element gets
    // none and error 4 is set, although the call still returns 1, so callers must look at the
    // error code.
    tvd->slots = 3;
    tvd->an = static_cast<uint32_t*>(zvxAlloc(3 * sizeof(uint32_t)));
    zvxClearError();
    EXPECT_EQ(distributeValueDesc(t), 1);
    EXPECT_EQ(zvxLastErrorCode(), 4);
    EXPECT_STREQ(zvxLastErrorText(), "Internal error 2 in distributeValueDesc for symbol t");
    EXPECT_EQ(numbers(ObjFindChild(t, "(0)")).size(), 2u);
    EXPECT_EQ(numbers(ObjFindChild(t, "(1)")).size(), 0u);
    ObjDestroyTree(root);
    root = nullptr;
}

// Maps types to symbol kinds, with near pairs to show what decides. "cg" is a copy of "ref" that
// differs only in sub_flags, which turns 62 into 64, and a null type gives 0 instead of failing.
TEST(ZvxKindForType, Table)
{
    type_desc integer{};
    td_init_verilog_vector(&integer, TD_REG, 1, 31, 0);
    integer.flags |= TDF_VALID | TDF_INT_LIKE;
    type_desc net{};
    td_init_verilog_vector(&net, TD_NET, 0, 3, 0);
    type_desc ref{};
    ref.kind = TD_REF;
    type_desc cg = ref;
    cg.sub_flags = 0x1;
    type_desc access{};
    access.kind = TD_ACCESS;
    struct Case {
        const type_desc* td;
        int kind;
    } cases[] = {
        {&integer, 281},
        {td_builtin_std_logic(), 1100},
        {td_builtin_real(), 1100},
        {&net, 25},
        {&ref, 62},
        {&cg, 64},
        {&access, 1110},
        {nullptr, 0},
        {td_builtin_time(), 1100},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ObjKindForType(c.td), c.kind);
}

}  // namespace

// Carved records: the stretches themselves, and nets and their bits carved from them next
// to the same made on the heap (the tree, freeing single bits, descriptors that outlive
// their bit, numbers replaced, children built late).
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "types/zvx_alloc.h"
#include "zvx/reader/zvx_slab.h"
#include "zvx_reader_fixture.h"

namespace {

// The carver's state outlives a single test, so it is reset before and after; otherwise pieces
// left by one test could shift the stretch counts another compares.
class Slab : public ::testing::Test {
protected:
    void SetUp() override { zvxSlabReset(); }
    void TearDown() override { zvxSlabReset(); }
};

TEST_F(Slab, PiecesAreClearedAlignedAndKnownByAddress)
{
    const int before = zvxSlabStretchCount();
    std::vector<void*> pieces;
    // The 15-byte piece asks for 16-byte alignment right after pieces of 1 and 4 bytes, so the
    // carver has to skip ahead instead of just adding up sizes.
    for (size_t size : {size_t{1}, size_t{4}, size_t{15}, size_t{16}, size_t{144}, zvxSlabLargest}) {
        auto* p = static_cast<unsigned char*>(zvxSlabAlloc(size, size == 15 ? 16 : 8));
        ASSERT_NE(p, nullptr) << size;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % (size == 15 ? 16 : 8), 0u) << size;
        for (size_t i = 0; i < size; ++i)
            ASSERT_EQ(p[i], 0) << size;
        // Each piece is filled once it has been checked, so a later piece overlapping it would
        // fail its own zero check.
        std::memset(p, 0xa5, size);
        EXPECT_TRUE(zvxSlabOwns(p));
        // The last byte must be recognised too: ownership goes by address range, not by a list of
        // piece starts.
        EXPECT_TRUE(zvxSlabOwns(p + size - 1));
        pieces.push_back(p);
    }
    void* heap = zvxAlloc(64);
    EXPECT_FALSE(zvxSlabOwns(heap));
    EXPECT_FALSE(zvxSlabOwns(nullptr));
    zvxFree(heap);
    // Freeing needs the size the piece was asked for, so this list must keep the same values in
    // the same order as the loop above.
    const size_t sizes[] = {1, 4, 15, 16, 144, zvxSlabLargest};
    for (size_t i = 0; i < pieces.size(); ++i)
        zvxSlabFree(pieces[i], sizes[i]);
    // The stretch being carved is kept for the next pieces.
    EXPECT_EQ(zvxSlabStretchCount(), before + 1);
    zvxSlabReset();
    EXPECT_EQ(zvxSlabStretchCount(), before);
}

TEST_F(Slab, RefusedWhereTheHeapMustServe)
{
    EXPECT_EQ(zvxSlabAlloc(0), nullptr);
    EXPECT_EQ(zvxSlabAlloc(zvxSlabLargest + 1), nullptr);
    zvxSlabSetEnabled(false);
    EXPECT_EQ(zvxSlabAlloc(32), nullptr);
    zvxSlabSetEnabled(true);
    // Installed hooks see every allocation (counts, injected failures).
    zvxSetAllocHooks([](size_t n) { return static_cast<void*>(static_cast<char*>(calloc(n, 1))); }, nullptr,
                     [](void* p) { free(p); });
    // The switch is on again here, so the null answer comes from the installed hooks alone.
    EXPECT_EQ(zvxSlabAlloc(32), nullptr);
    // With carving refused, the text copy comes from outside the stretches, and zvxSlabFreeText
    // must accept such a text as well. It is freed while the hooks are still installed, so it is
    // released under the same hooks it was made with.
    char* text = zvxSlabStrdup("[7]");
    EXPECT_FALSE(zvxSlabOwns(text));
    zvxSlabFreeText(text);
    zvxSetAllocHooks(nullptr, nullptr, nullptr);
    void* p = zvxSlabAlloc(32);
    EXPECT_NE(p, nullptr);
    zvxSlabFree(p, 32);
}

TEST_F(Slab, AStretchGoesBackWithItsLastPieceAndTheCurrentOneStartsAgain)
{
    const int before = zvxSlabStretchCount();
    // Fill the first stretch and start a second one.
    std::vector<void*> first;
    void* p = zvxSlabAlloc(zvxSlabLargest);
    ASSERT_NE(p, nullptr);
    // A piece joins the list only while the count shows a single new stretch. The loop therefore
    // ends with all pieces of the first stretch in the list and p as the sole piece of the second.
    while (zvxSlabStretchCount() == before + 1) {
        first.push_back(p);
        p = zvxSlabAlloc(zvxSlabLargest);
        ASSERT_NE(p, nullptr);
    }
    EXPECT_EQ(zvxSlabStretchCount(), before + 2);
    for (void* q : first)
        zvxSlabFree(q, zvxSlabLargest);
    // The first stretch is no longer the one being carved, so its last free gives it back and the
    // count drops from before + 2 to before + 1.
    EXPECT_EQ(zvxSlabStretchCount(), before + 1);
    // The pointer is stale by now; it serves as an address to look up and must not be read.
    EXPECT_FALSE(zvxSlabOwns(first.front()));
    // The last piece of the current stretch: it is carved again from its start, cleared.
    std::memset(p, 0x5a, 64);
    zvxSlabFree(p, zvxSlabLargest);
    auto* again = static_cast<unsigned char*>(zvxSlabAlloc(64));
    ASSERT_EQ(again, p);
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ(again[i], 0);
    zvxSlabFree(again, 64);
}

// ---- Net bits ------------------------------------------------------------------------------

struct BitView {
    std::string name;
    int kind;
    int32_t itemIndex;
    // A copy of the descriptor's numbers, so a view stays usable after its net has been detached.
    std::vector<uint32_t> numbers;
    std::string path;
    bool operator==(const BitView&) const = default;
};

std::vector<BitView> bitsOf(ZvxObj* net)
{
    std::vector<BitView> v;
    for (ZvxObj* b = ObjFirstChildRaw(net); b; b = b->next) {
        ZvxValueDesc* vd = ObjGetValueDesc(b);
        std::vector<uint32_t> an;
        // A bit without a descriptor or without a number array yields an empty list instead of a
        // crash.
        for (int i = 0; vd && vd->an && i < vd->slots; ++i)
            an.push_back(vd->an[i]);
        v.push_back({b->name ? b->name : "<null>", b->kind, b->itemIndex, an, ObjGetPath(b, 0)});
    }
    return v;
}

class CarvedBits : public SymTree {
protected:
    type_desc* netType(int left, int right)
    {
        type_desc& net = newType();
        td_init_verilog_vector(&net, TD_NET, 0, left, right);
        net.flags |= 0x40001;  // packed logic vector: compound
        return &net;
    }

    // Creating the net does not link it; the append does. With expand 0 the net starts without bit
    // children. A null result is passed on for the test to check.
    ZvxObj* makeNet(ZvxObj* parent, const char* name, type_desc* type, const uint32_t* an, int expand = 1)
    {
        ZvxObj* n = ObjCreateVerilogNet(file, 1, name, an, nullptr, type, 0, expand);
        if (n)
            ObjAppendChild(parent, n);
        return n;
    }

    void TearDown() override
    {
        // The tree goes first: its records may lie in stretches that the reset takes back.
        SymTree::TearDown();
        zvxSlabReset();
    }
};

TEST_F(CarvedBits, SameTreeCarvedOrFromTheHeap)
{
    struct Case {
        int left, right;
    } cases[] = {{3, 0}, {0, 3}, {-2, 2}, {7, -1}, {0, 0}, {1000, 990}};
    // Sixteen numbers cover the widest case, 1000 down to 990, which takes 11. A wider case needs
    // a larger array.
    uint32_t an[16];
    // Counts on across all nets: the first heap net gets 1 to 16, the carved one after it 17 to
    // 32, hence the difference of 16 checked below.
    int at = 1;
    for (const Case& c : cases) {
        type_desc* t = netType(c.left, c.right);
        std::vector<BitView> got[2];
        // The heap pass comes first and fills got[0]; the carved pass comes last and so leaves
        // carving switched on.
        for (int carved = 0; carved < 2; ++carved) {
            zvxSlabSetEnabled(carved != 0);
            for (uint32_t& a : an)
                a = static_cast<uint32_t>(at++);
            // The two regions have different names, so the paths of the bits differ and are left
            // out of the comparison below.
            ZvxObj* mod = region(root, carved ? "c" : "h", 20);
            ZvxObj* n = makeNet(mod, "n", t, an);
            ASSERT_NE(n, nullptr);
            got[carved] = bitsOf(n);
            ZvxObj* b = ObjFirstChildRaw(n);
            ASSERT_NE(b, nullptr);
            EXPECT_EQ(zvxSlabOwns(b), carved != 0);
            EXPECT_EQ(zvxSlabOwns(b->name), carved != 0);
            EXPECT_EQ(zvxSlabOwns(ObjGetValueDesc(b)), carved != 0);
            EXPECT_EQ(zvxSlabOwns(ObjGetValueDesc(b)->an), carved != 0);
            EXPECT_EQ(zvxSlabOwns(n), carved != 0);
            EXPECT_EQ(zvxSlabOwns(ObjGetValueDesc(n)->an), carved != 0);
            ObjDetachChild(mod);
        }
        ASSERT_EQ(got[0].size(), got[1].size());
        for (size_t i = 0; i < got[0].size(); ++i) {
            EXPECT_EQ(got[0][i].name, got[1][i].name);
            EXPECT_EQ(got[0][i].kind, got[1][i].kind);
            // Numbers differ by the 16 the second net was given past the first.
            ASSERT_EQ(got[1][i].numbers.size(), 1u);
            EXPECT_EQ(got[1][i].numbers[0], got[0][i].numbers[0] + 16);
        }
        // Both bounds count, in either direction: 7 to -1 gives 9 bits, -2 to 2 gives 5.
        const int width = c.left > c.right ? c.left - c.right + 1 : c.right - c.left + 1;
        EXPECT_EQ(static_cast<int>(got[0].size()), width);
        EXPECT_EQ(got[0].front().name, "[" + std::to_string(c.left) + "]");
        EXPECT_EQ(got[0].back().name, "[" + std::to_string(c.right) + "]");
    }
}

TEST_F(CarvedBits, BitsFreedOneByOneInAnyOrder)
{
    uint32_t an[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    ZvxObj* mod = region(root, "top", 20);
    ZvxObj* n = makeNet(mod, "n", netType(7, 0), an);
    ASSERT_NE(n, nullptr);
    // Every other bit goes on its own; the rest go with the tree.
    std::vector<ZvxObj*> odd;
    // The bits are collected first because detaching one during the walk would lose its next
    // pointer. The character after the bracket is a digit whose code has the parity of the digit
    // itself, which works for one-digit indexes only.
    for (ZvxObj* b = ObjFirstChildRaw(n); b; b = b->next)
        if (b->name[1] % 2)
            odd.push_back(b);
    for (ZvxObj* b : odd)
        EXPECT_EQ(ObjDetachChild(b), 1);
    std::vector<std::string> left;
    for (ZvxObj* b = ObjFirstChildRaw(n); b; b = b->next)
        left.push_back(b->name);
    EXPECT_EQ(left, (std::vector<std::string>{"[6]", "[4]", "[2]", "[0]"}));
}

TEST_F(CarvedBits, DescriptorHeldPastItsBit)
{
    uint32_t an[2] = {30, 31};
    ZvxObj* mod = region(root, "top", 20);
    ZvxObj* n = makeNet(mod, "n", netType(1, 0), an);
    ASSERT_NE(n, nullptr);
    ZvxObj* bit = ObjFirstChildRaw(n);
    ZvxValueDesc* vd = ObjGetValueDesc(bit);
    ASSERT_TRUE(zvxSlabOwns(vd));
    // This second reference keeps the descriptor alive when the detach below drops the bit's own,
    // leaving a count of 1.
    ObjValueDescRetain(vd);
    EXPECT_EQ(ObjDetachChild(bit), 1);
    // The holder still reads it, then lets it go.
    ASSERT_NE(vd->an, nullptr);
    EXPECT_EQ(vd->an[0], 30u);
    EXPECT_EQ(vd->refCount, 1);
    ObjValueDescRelease(&vd);
    EXPECT_EQ(vd, nullptr);
}

TEST_F(CarvedBits, NumbersReplacedOnACarvedBit)
{
    uint32_t an[2] = {40, 41};
    ZvxObj* mod = region(root, "top", 20);
    ZvxObj* n = makeNet(mod, "n", netType(1, 0), an);
    ASSERT_NE(n, nullptr);
    ZvxObj* bit = ObjFirstChildRaw(n);
    const uint32_t wider[3] = {50, 51, 52};
    // One number becomes three, which no longer fit the carved array; the new array lies outside
    // the stretches while the bit itself stays where it was.
    ObjSetValueSlots(bit, 1, 3, wider);
    ZvxValueDesc* vd = ObjGetValueDesc(bit);
    ASSERT_EQ(vd->slots, 3);
    EXPECT_FALSE(zvxSlabOwns(vd->an));
    EXPECT_EQ(vd->an[2], 52u);
    ZvxObj* other = ObjFirstChildRaw(n)->next;
    ObjSetValueSlots(other, 1, 0, nullptr);
    EXPECT_EQ(ObjGetValueDesc(other)->an, nullptr);
}

TEST_F(CarvedBits, ChildrenBuiltLateAreCarvedToo)
{
    uint32_t an[4] = {60, 61, 62, 63};
    ZvxObj* mod = region(root, "top", 20);
    ZvxObj* n = makeNet(mod, "n", netType(3, 0), an, 0);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(ObjFirstChildRaw(n), nullptr);
    // The cursor starts at the net's own numbers and moves on by one per bit, so four bits leave
    // it at an + 4.
    const uint32_t* cursor = ObjGetValueDesc(n)->an;
    ObjDefineChildren(file, 1, n, &cursor, nullptr, nullptr);
    std::vector<BitView> bits = bitsOf(n);
    ASSERT_EQ(bits.size(), 4u);
    EXPECT_EQ(bits[0], (BitView{"[3]", 216, 0, {60}, "/top/n[3]"}));
    EXPECT_EQ(bits[3], (BitView{"[0]", 216, 0, {63}, "/top/n[0]"}));
    EXPECT_TRUE(zvxSlabOwns(ObjFirstChildRaw(n)));
    EXPECT_EQ(cursor, ObjGetValueDesc(n)->an + 4);
}

}  // namespace

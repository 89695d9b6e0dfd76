// Associative arrays of dynamic values: entries, key orders and the flat entry reader.
//
// An entry is one block: a deleted mark, the key and the element. The tree item is the
// address of the key. In memory the key starts on an 8-byte boundary (the mark is the
// byte before it) and the element follows the key rounded up to 8 bytes, so that
// elements holding pointers are aligned; nothing of this layout reaches a file.
#include <cstring>
#include <vector>

#include "hdlvalue/vreg.h"
#include "zvx/format/zvx_pools.h"
#include "zvx/reader/zvx_dynval.h"
#include "zvx/reader/zvx_value_desc.h"

namespace {

// Keeps the entries of an associative array in a tree that is made when the first entry is added.
// The tree hands its compare function two key addresses and nothing else, so the numeric
// comparators take the key type from one shared current type, which must be set before a find or
// an insert. A flat record passes through zvxAssocReadEntry, which decodes the key, checks the
// element and then finds or adds the entry. Deleting only sets the mark and keeps the block, so
// walks have to skip marked entries; zvxAssocDestroy frees the blocks together with the tree.
constexpr int64_t kHead = 8;

// Rounds up to a multiple of 8: 5 gives 8, 8 stays 8 and 9 gives 16.
int64_t align8(int64_t n) { return (n + 7) / 8 * 8; }

bool stringKey(const type_desc* key) { return key && (key->kind == TD_STRING || key->kind == TD_VINTERFACE); }

const type_desc* currentKey() { return zvxDynKeyType(zvxAssocCurrentType()); }

template <typename T>
int order(T a, T b)
{
    return a < b ? -1 : a > b ? 1 : 0;
}

template <typename T>
T load(const void* p)
{
    // The bytes are copied out, so the address need not be aligned for T.
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

bool keySigned(const type_desc* k)
{
    // The signed flag counts only together with TDF_VALID; without it the key is ordered as
    // unsigned.
    return k && (k->flags & (TDF_VALID | TDF_SIGNED)) == (TDF_VALID | TDF_SIGNED);
}

int cmpString(const void* a, const void* b)
{
    const int r = std::strcmp(static_cast<const char*>(a), static_cast<const char*>(b));
    return r < 0 ? -1 : r > 0 ? 1 : 0;
}

int cmpHandle(const void* a, const void* b) { return order(load<uint64_t>(a), load<uint64_t>(b)); }

// Treats all keys as the same one, so an array whose key kind has no order here holds one entry at
// most.
int cmpEqual(const void*, const void*) { return 0; }

int cmpReal(const void* a, const void* b)
{
    const type_desc* k = currentKey();
    // Four-byte keys are floats; any other size, or a missing key type, is read as a double.
    if (k && k->size == 4)
        return order(load<float>(a), load<float>(b));
    return order(load<double>(a), load<double>(b));
}

int cmpSmallBit(const void* a, const void* b)
{
    const type_desc* k = currentKey();
    // Signedness changes the order of the same bytes: 0xFF sorts before 0 as a signed byte (-1)
    // and after it as an unsigned one (255).
    const bool s = keySigned(k);
    if (k && k->size == 1)
        return s ? order(load<int8_t>(a), load<int8_t>(b)) : order(load<uint8_t>(a), load<uint8_t>(b));
    return s ? order(load<int16_t>(a), load<int16_t>(b)) : order(load<uint16_t>(a), load<uint16_t>(b));
}

int cmpCompact(const void* a, const void* b)
{
    const type_desc* k = currentKey();
    if (!k)
        return 0;
    vl_pair pa{}, pb{};
    vl_unpack_compact(a, k, &pa);
    vl_unpack_compact(b, k, &pb);
    const uint32_t w = td_bit_width(k) ? td_bit_width(k) : 1;
    // The compare functions are given the a word followed by the b word, and a width of 0 counts
    // as 1.
    const uint32_t x[2] = {pa.a, pa.b};
    const uint32_t y[2] = {pb.a, pb.b};
    return keySigned(k) ? vl_compare_signed(x, y, w) : vl_compare_unsigned(x, y, w);
}

int cmpFour(const void* a, const void* b)
{
    const type_desc* k = currentKey();
    if (!k)
        return 0;
    const uint32_t w = td_bit_width(k);
    if (!w)
        return 0;
    // Each 32 bits of width take two words, so a 40-bit key is compared over 4 words, 16 bytes,
    // which the key memory must hold.
    std::vector<uint32_t> x(vl_words(w) * 2), y(vl_words(w) * 2);
    std::memcpy(x.data(), a, x.size() * 4);
    std::memcpy(y.data(), b, y.size() * 4);
    return keySigned(k) ? vl_compare_signed(x.data(), y.data(), w)
                        : vl_compare_unsigned(x.data(), y.data(), w);
}

int cmpTwo(const void* a, const void* b)
{
    const type_desc* k = currentKey();
    if (!k)
        return 0;
    const uint32_t w = td_bit_width(k);
    const bool s = keySigned(k);
    if (w == 32)
        return s ? order(load<int32_t>(a), load<int32_t>(b)) : order(load<uint32_t>(a), load<uint32_t>(b));
    // No mask is applied on this path, so the bits above the width must be zero in the stored keys
    // and in the key looked for.
    if (w < 32 && !s)
        return order(load<uint32_t>(a), load<uint32_t>(b));
    if (w > 32 && w <= 64 && !s)
        return order(load<uint64_t>(a), load<uint64_t>(b));
    // The general order: the top word sign-extended when signed, then the words from the
    // top down, unsigned.
    const size_t n = vl_words(w ? w : 1);
    for (size_t i = n; i-- > 0;) {
        uint32_t x = load<uint32_t>(static_cast<const char*>(a) + 4 * i);
        uint32_t y = load<uint32_t>(static_cast<const char*>(b) + 4 * i);
        if (i == n - 1) {
            const uint32_t mask = vl_top_mask(w ? w : 1);
            x &= mask;
            y &= mask;
            if (s) {
                // Moves the top bit of the value to bit 31 and back to spread the sign. At width 5
                // the shift is 27, so 0x1F becomes -1; at width 40 the top word holds 8 bits and
                // the shift is 24.
                const unsigned shift = static_cast<unsigned>(32 - ((w ? w : 1) - 1) % 32 - 1);
                const auto sx = static_cast<int32_t>(x << shift) >> shift;
                const auto sy = static_cast<int32_t>(y << shift) >> shift;
                if (sx != sy)
                    return order(sx, sy);
                // With equal top words the lower words decide, and two's complement orders those
                // as unsigned even for negative keys.
                continue;
            }
        }
        if (x != y)
            return order(x, y);
    }
    return 0;
}

int32_t keyMemSize(const type_desc* key) { return key ? zvxDynMemSize(key) : 0; }

TRBcompare_fn treeCompare(const type_desc* type) { return zvxAssocKeyCompare(zvxDynKeyType(type)); }

// Called for each entry when the tree is destroyed, with the array type as data. The key length is
// worked out again to find the element, whose memory must be released before the block that holds
// it. The block begins kHead bytes before the item.
void freeEntry(TRBtree*, void* item, void* data)
{
    const auto* type = static_cast<const type_desc*>(data);
    const type_desc* key = zvxDynKeyType(type);
    const int64_t keyLen =
        stringKey(key) ? static_cast<int64_t>(std::strlen(static_cast<char*>(item))) + 1 : keyMemSize(key);
    zvxDynReleaseValue(zvxDynElemType(type), static_cast<char*>(item) + align8(keyLen));
    zvxiFree(static_cast<char*>(item) - kHead, __FILE__, __LINE__);
}

}  // namespace

// Picks the comparator once, when the tree is created. The order of the tests matters: one- and
// two-byte TD_BIT keys must be taken out before cmpTwo, which loads at least 4 bytes, and compact
// keys before cmpFour, which expects full word pairs.
ZvxKeyCompare zvxAssocKeyCompare(const type_desc* k)
{
    if (!k)
        return cmpEqual;
    if (!td_flag(k, TDF_PACKED)) {
        if (stringKey(k))
            return cmpString;
        if (k->kind == TD_REF)
            return cmpHandle;
        if (k->kind == TD_REAL || k->kind == TD_FLOAT)
            return cmpReal;
        return cmpEqual;
    }
    if (td_bit_width(k) == 0 || vl_is_real_kind(k))
        return cmpReal;
    if (k->kind == TD_BIT && (k->size == 1 || k->size == 2))
        return cmpSmallBit;
    if (vl_is_compact(k) && !td_is_two_state(k))
        return cmpCompact;
    if (k->kind == TD_BIT || td_is_two_state(k))
        return cmpTwo;
    return cmpFour;
}

AssocContainer* zvxAssocCreate(const type_desc* type)
{
    auto* c = static_cast<AssocContainer*>(zvxiMalloc(sizeof(AssocContainer), __FILE__, __LINE__));
    if (!c)
        return nullptr;
    c->backend = TRBcreate(treeCompare(type), nullptr, nullptr);
    if (!c->backend) {
        zvxiFree(c, __FILE__, __LINE__);
        return nullptr;
    }
    assocSetKeySize(c, type, 0);
    // A negative key size marks text keys, whose length is measured for each key; any other value
    // is replaced by the size the key has in memory.
    if (c->key_size >= 0)
        c->key_size = keyMemSize(zvxDynKeyType(type));
    c->type = type;
    c->ops = &assoc_trb_ops;
    return c;
}

// Clears the caller's slot before anything is freed. A null or empty slot is left alone.
void zvxAssocDestroy(AssocContainer** slot)
{
    if (!slot || !*slot)
        return;
    AssocContainer* c = *slot;
    *slot = nullptr;
    if (c->backend)
        TRBdestroyWith(static_cast<TRBtree*>(c->backend), freeEntry, const_cast<type_desc*>(c->type));
    zvxiFree(c, __FILE__, __LINE__);
}

int32_t zvxAssocKeyLength(const AssocContainer* c, const void* key)
{
    if (!c || !key)
        return 0;
    if (c->key_size >= 0)
        return c->key_size;
    // The closing NUL is counted, so "abc" has length 4.
    return static_cast<int32_t>(std::strlen(static_cast<const char*>(key)) + 1);
}

void* zvxAssocElement(const AssocContainer* c, void* key)
{
    if (!c || !key)
        return nullptr;
    // A 4-byte key has its element at key + 8, and a text of 8 characters (9 bytes with the NUL)
    // at key + 16.
    return static_cast<char*>(key) + align8(zvxAssocKeyLength(c, key));
}

// Returns the address of the stored key, or null when it is absent and create is 0, or when memory
// runs out. An entry marked deleted is found like a live one, so callers that care must look at
// the mark.
void* zvxAssocFindEntry(AssocContainer** slot, const type_desc* type, const void* key, int32_t keyLength,
                        int create)
{
    if (!slot || !key || !type)
        return nullptr;
    zvxAssocSetCurrentType(type);
    AssocContainer* c = *slot;
    if (c && c->backend) {
        if (void* found = c->ops->find(c, key))
            return found;
    }
    if (!create)
        return nullptr;
    if (!c) {
        c = zvxAssocCreate(type);
        if (!c)
            return nullptr;
        *slot = c;
    }
    const int64_t elemSize = zvxDynMemSize(zvxDynElemType(type));
    // The head, the padded key and the element: a 4-byte key with a 16-byte element takes 8 + 8 +
    // 16 = 32 bytes.
    const int64_t bytes = kHead + align8(keyLength) + elemSize;
    if (keyLength < 0 || bytes > INT32_MAX)
        return nullptr;
    auto* block = static_cast<char*>(zvxiMalloc(static_cast<size_t>(bytes), __FILE__, __LINE__));
    if (!block)
        return nullptr;
    // The zeros make the new entry live, as its mark is 0, and leave its element empty for the
    // conversion or copy that follows.
    std::memset(block, 0, static_cast<size_t>(bytes));
    char* k = block + kHead;
    std::memcpy(k, key, static_cast<size_t>(keyLength));
    zvxAssocSetCurrentType(type);
    if (c->ops->insert(c, k)) {
        // Cannot happen after the failed find; keep the tree as it is.
        zvxiFree(block, __FILE__, __LINE__);
        return nullptr;
    }
    return k;
}

// Returns the flat bytes consumed, or -1 for a record that does not fit in limit. A deleting
// record holds the key alone; if that key is unknown, nothing is added and the bytes still count
// as used.
int64_t zvxAssocReadEntry(AssocContainer** slot, const type_desc* type, const unsigned char* flat,
                          int deleted, int64_t limit)
{
    if (!slot || !type || !flat || limit < 0)
        return -1;
    zvxAssocSetCurrentType(type);
    const type_desc* key = zvxDynKeyType(type);
    // The key area is sized from the key type, so that no key overruns it.
    std::vector<unsigned char> area;
    int64_t used = 0;
    int32_t keyLength = 0;
    if (stringKey(key)) {
        if (limit < 4)
            return -1;
        const uint32_t n =
            uint32_t{flat[0]} << 24 | uint32_t{flat[1]} << 16 | uint32_t{flat[2]} << 8 | flat[3];
        if (n > INT32_MAX - 16 || limit - 4 < static_cast<int64_t>(n))
            return -1;
        area.assign(flat + 4, flat + 4 + n);
        // A key text stops at its first NUL, as the tree compares texts.
        area.push_back(0);
        // The stored length may be shorter than the bytes consumed: a length of 5 with the bytes
        // a, b, NUL, c, d gives a key of 3 bytes while used becomes 9.
        keyLength = static_cast<int32_t>(std::strlen(reinterpret_cast<char*>(area.data())) + 1);
        used = 4 + int64_t{n};
    } else {
        keyLength = keyMemSize(key);
        area.assign(static_cast<size_t>(keyLength > 0 ? keyLength : 1) + 8, 0);
        if (zvxDynConvertBounded(key, area.data(), flat, &used, limit))
            return -1;
    }
    if (deleted) {
        zvxAssocSetCurrentType(type);
        AssocContainer* c = *slot;
        if (c && c->backend)
            if (void* found = c->ops->find(c, area.data()))
                *zvxAssocMark(found) = 1;
        return used;
    }
    const type_desc* elem = zvxDynElemType(type);
    // Check the element before the entry is made, so that a bad record adds nothing.
    {
        std::vector<unsigned char> probe(static_cast<size_t>(zvxDynMemSize(elem)) + 8, 0);
        // A cursor of its own keeps used at the start of the element for the real conversion
        // below.
        int64_t c2 = used;
        if (zvxDynConvertBounded(elem, probe.data(), flat, &c2, limit))
            return -1;
        zvxDynReleaseValue(elem, probe.data());
    }
    void* k = zvxAssocFindEntry(slot, type, area.data(), keyLength, 1);
    if (!k)
        return -1;
    *zvxAssocMark(k) = 0;
    if (zvxDynConvertBounded(elem, zvxAssocElement(*slot, k), flat, &used, limit))
        return -1;
    // Nested arrays in the element switch the current type, so it is put back to this array's
    // type.
    zvxAssocSetCurrentType(type);
    return used;
}

// Keeps the entries and their memory; reading a key again through zvxAssocReadEntry makes its
// entry live.
void zvxAssocMarkAllDeleted(AssocContainer* c)
{
    if (!c || !c->backend)
        return;
    TRBiter it;
    TRBiterInit(&it, static_cast<TRBtree*>(c->backend));
    while (void* k = TRBiterNext(&it))
        *zvxAssocMark(k) = 1;
}

// Walks the whole tree, because the tree's own count would include the marked entries.
int32_t zvxAssocLiveCount(const AssocContainer* c)
{
    if (!c || !c->backend)
        return 0;
    int32_t n = 0;
    TRBiter it;
    TRBiterInit(&it, static_cast<TRBtree*>(c->backend));
    while (void* k = TRBiterNext(&it))
        if (!*zvxAssocMark(k))
            ++n;
    return n;
}

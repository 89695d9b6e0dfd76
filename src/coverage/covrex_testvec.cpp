// Test-hit vectors of cover items (one bit per test index, stored as the item's "#"
// attribute), test masks, and the UCIS history node lists: vectors over the positions of
// tests, testplan nodes and mergee nodes, attached to cover items under association keys
// and walked by the history iterator.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "coverage/covrex_attr.h"
#include "coverage/covrex_db.h"
#include "coverage/covrex_error.h"
#include "coverage/covrex_history.h"
#include "coverage/covrex_mem.h"
#include "coverage/covrex_ops.h"
#include "coverage/covrex_pertest.h"
#include "coverage/covrex_scope.h"
#include "coverage/covrex_util.h"

namespace {

/// The walk over a node list (iterator kind 7).
struct NodeListIter {
    int32_t kind;  ///< 7
    // Borrowed: releasing the iterator leaves the list alone, and each scan step reads through
    // this pointer, so the list has to outlive the walk.
    covrexHistoryNodeListT* list;
    int32_t phase;  ///< 1 tests, 2 testplan nodes, 3 mergee nodes
    // Byte within the vector of the current phase; the node position is bytePos * 8 + bitPos.
    int32_t bytePos;
    int32_t bitPos;  ///< -1 before the first step
};

covrexTestRecord* asTest(covrexObjT obj) { return static_cast<covrexTestRecord*>(obj); }

// Rounds up to whole bytes: 8 tests need 1 byte, 9 need 2. Zero or a negative count gives 0.
int32_t vectorBytes(int32_t tests) { return tests <= 0 ? 0 : (tests + 7) / 8; }

/// The vector of an item of a database with per-test counts: bit n set when test n has a
/// nonzero count, the tests limit as bit count. A fresh pool buffer in mode 0 (it stays
/// valid with the database), the handle's scratch block in the streaming modes.
bool derivedMask(covrexT db, covrexScope* scope, int coverindex, covrexTestMaskT* mask)
{
    if (!db->hasPerTestData)
        return false;
    int32_t limit = covrexi_num_tests_limit(db);
    if (limit <= 0)
        return false;
    int32_t count = 0;
    bool any = false;
    int32_t bytes = vectorBytes(limit);
    uint8_t* out = nullptr;
    // The buffer is allocated only at the first test that has a record, so an item without
    // per-test records costs no memory.
    for (int32_t t = 0; t < limit; ++t) {
        int found = covrexi_per_test_count(db, scope, coverindex, t, &count);
        if (!found)
            continue;
        if (!any) {
            out = static_cast<uint8_t*>(db->mode == COVREX_MODE_IN_MEMORY
                                            ? covrexi_alloc(db, static_cast<size_t>(bytes))
                                            : covrexi_cover_test_scratch(db, bytes));
            if (!out)
                return false;
            std::memset(out, 0, static_cast<size_t>(bytes));
            any = true;
        }
        // A record with count 0 leaves its bit clear but still counts as data, so the result can
        // be a valid mask with no bits set. Test 10, for example, sets bit 2 of byte 1.
        if (count != 0)
            out[t / 8] = static_cast<uint8_t>(out[t / 8] | (1u << (t % 8)));
    }
    if (!any)
        return false;
    mask->bytes = out;
    mask->bitcount = limit;
    mask->bytecount = bytes;
    return true;
}

/// A design unit instantiated once stands for its instance.
covrexScope* replaceSingleDu(covrexT db, covrexScope* scope)
{
    // The flag is tested first, so the instances are counted only when it is clear. If no instance
    // is found, the design unit itself is kept.
    if (scope && covrexi_is_du_type(scope->type) &&
        ((scope->flags & 1) || covrexi_du_instance_count(scope) == 1))
        if (covrexScope* inst = covrex_NextInstOfDU(db, nullptr, scope))
            return inst;
    return scope;
}

void fullRead(covrexT db)
{
    // The streaming modes are left alone, and a database that is already loaded is not read again.
    if (db->mode == COVREX_MODE_IN_MEMORY && !db->loaded)
        covrexi_ensure_loaded(db);
}

bool indexNotScope(int coverindex)
{
    // Only -1, which stands for the scope itself, is refused here. Other negative values pass, and
    // indexInRange rejects them in the functions that call it.
    if (coverindex != -1)
        return true;
    COVREX_REPORT(6860, "test vector of scope");
    return false;
}

bool indexInRange(covrexT db, covrexScope* scope, int coverindex)
{
    // The count belongs to the scope passed in, so callers first load the database and replace a
    // single-instance design unit by its instance.
    int count = covrexi_item_count(db, scope);
    if (coverindex >= 0 && coverindex < count)
        return true;
    COVREX_REPORT(6802, coverindex, count);
    return false;
}

/// The p-th node (from 0) of a kind in its walk order, or NULL; with node given, its
/// position into *position and the number of nodes into *count instead.
covrexObjT nthNode(covrexT db, int32_t kind, int32_t p)
{
    // Bits of a node list are walk positions, not test indexes, so this walk and the one in
    // positionOf must follow the same order. Each call starts from the first node; a p beyond the
    // last one gives NULL.
    int32_t i = 0;
    if (kind == COVREX_HISTORY_TEST) {
        for (covrexObjT t = covrex_NextTest(db, nullptr); t; t = covrex_NextTest(db, t), ++i)
            if (i == p)
                return t;
        return nullptr;
    }
    uint32_t code = covrexi_history_kind_code(kind);
    for (covrexObjT n = covrex_NextHistoryNode(db, nullptr, code); n;
         n = covrex_NextHistoryNode(db, n, code), ++i)
        if (i == p)
            return n;
    return nullptr;
}

bool positionOf(covrexT db, covrexObjT node, int32_t kind, int32_t* position, int32_t* count)
{
    // The loops go on after a match because the caller also needs the total: for the second of
    // three nodes, position is 1 and count is 3. A node that is not found leaves position at -1
    // and gives false.
    int32_t i = 0;
    *position = -1;
    if (kind == COVREX_HISTORY_TEST) {
        for (covrexObjT t = covrex_NextTest(db, nullptr); t; t = covrex_NextTest(db, t), ++i)
            if (t == node)
                *position = i;
    } else {
        uint32_t code = covrexi_history_kind_code(kind);
        for (covrexObjT n = covrex_NextHistoryNode(db, nullptr, code); n;
             n = covrex_NextHistoryNode(db, n, code), ++i)
            if (n == node)
                *position = i;
    }
    *count = i;
    return *position >= 0;
}

/// The vector of a kind in a list: its bytes pointer and byte count.
bool vectorOf(covrexHistoryNodeListT* list, int32_t kind, uint8_t*** bytes, int32_t** count)
{
    // Hands out the addresses of the list's own fields, so a caller can put a new buffer and size
    // into the list. An unknown kind leaves both outputs untouched.
    switch (kind) {
    case COVREX_HISTORY_TEST:
        *bytes = &list->tests;
        *count = &list->testBytes;
        return true;
    case COVREX_HISTORY_TESTPLAN:
        *bytes = &list->testplans;
        *count = &list->testplanBytes;
        return true;
    case COVREX_HISTORY_MERGEE:
        *bytes = &list->mergees;
        *count = &list->mergeeBytes;
        return true;
    default: return false;
    }
}

/// The association keys of a type: test, testplan, mergee (NULL where the type has none).
void assocKeys(int assocType, std::string keys[3])
{
    // Type 0 uses the same key as covrex_AssocCoverTest, so a list associated under it takes the
    // place of the item's test-hit vector. Types 0 and 1 have a key for tests only.
    if (assocType == 0) {
        keys[0] = "#";
        return;
    }
    if (assocType == 1) {
        keys[0] = "#F";
        return;
    }
    char buffer[16];
    const char prefixes[3] = {'T', 'P', 'M'};
    for (int i = 0; i < 3; ++i) {
        // Type 2 gives "#T00000002", "#P00000002" and "#M00000002". A negative type prints as
        // eight hex digits through the unsigned cast, so a key always has 10 characters and fits
        // the buffer.
        std::snprintf(buffer, sizeof buffer, "#%c%08x", prefixes[i], static_cast<unsigned>(assocType));
        keys[i] = buffer;
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------
// test-hit vectors
// ---------------------------------------------------------------------------------------

int covrex_AssocCoverTest(covrexT db, covrexObjT test, covrexScopeT scope, int coverindex)
{
    if (!covrexi_check_db(db))
        return -1;
    if (db->mode != COVREX_MODE_IN_MEMORY) {
        COVREX_REPORT(6810, "covrex_AssocCoverTest");
        return -1;
    }
    if (!covrexi_check_db_scope(db, scope))
        return -1;
    if (!covrexi_is_test_record(test)) {
        COVREX_REPORT(6803);
        return -1;
    }
    if (!indexNotScope(coverindex))
        return -1;
    // The items and the stored vector are looked up below, so loading has to come first.
    fullRead(db);
    if (coverindex >= 0)
        scope = replaceSingleDu(db, scope);
    if (!indexInRange(db, scope, coverindex))
        return -1;
    int32_t n = asTest(test)->testIndex;
    // With 20 tests the vector takes 3 bytes; a test index of 30 raises that to 4.
    int32_t length = vectorBytes(db->nextTestNumber);
    if (n >= 0 && n / 8 >= length)
        length = n / 8 + 1;  // a test of another database: never write past the vector
    const covrexAttrValueT* stored = covrex_AttrMatch(db, scope, coverindex, "#");
    if (stored && stored->type != COVREX_ATTR_MEMBLK) {
        COVREX_REPORT(6816, "#");
        return -1;
    }
    uint8_t* buffer;
    int32_t storedSize = stored ? stored->u.mvalue.size : 0;
    // A missing or too short vector is rebuilt in the handle's scratch block: zeroed first, so
    // that the added bytes mean no hit, then overlaid with the old bits.
    if (!stored || storedSize < length) {
        buffer = static_cast<uint8_t*>(covrexi_cover_test_scratch(db, length));
        std::memset(buffer, 0, static_cast<size_t>(length));
        if (stored && storedSize > 0 && stored->u.mvalue.value)
            std::memcpy(buffer, stored->u.mvalue.value, static_cast<size_t>(storedSize));
    } else {
        // The stored vector is long enough, so the bit is set in place. Its own size is kept,
        // because a shorter length would cut off bits at its end.
        buffer = stored->u.mvalue.value;
        length = storedSize;
    }
    // With a negative index no bit is set, yet the vector is still stored.
    if (n >= 0)
        covrexi_set_bit(buffer, n);
    covrexAttrValueT v{};
    v.type = COVREX_ATTR_MEMBLK;
    v.u.mvalue.size = length;
    v.u.mvalue.value = buffer;
    return covrex_AttrAdd(db, scope, coverindex, "#", &v);
}

covrexObjT covrex_NextCoverTest(covrexT db, covrexScopeT scope, int coverindex, covrexObjT previous)
{
    if (!covrexi_check_db(db))
        return nullptr;
    if (db->mode != COVREX_MODE_IN_MEMORY) {
        COVREX_REPORT(6810, "covrex_NextCoverTest");
        return nullptr;
    }
    if (!covrexi_check_db_scope(db, scope))
        return nullptr;
    if (previous && !covrexi_is_test_record(previous)) {
        COVREX_REPORT(6803);
        return nullptr;
    }
    if (!indexNotScope(coverindex))
        return nullptr;
    fullRead(db);
    scope = replaceSingleDu(db, scope);
    if (!indexInRange(db, scope, coverindex))
        return nullptr;
    // No state is kept between calls: the walk resumes in the database's test order after the
    // previous test, or at the first test for NULL, and looks up each bit by test index.
    const covrexAttrValueT* stored = covrex_AttrMatch(db, scope, coverindex, "#");
    // An item without a vector has no tests to return; that is not reported as an error.
    if (!stored)
        return nullptr;
    if (stored->type != COVREX_ATTR_MEMBLK) {
        COVREX_REPORT(6832, "#");
        return nullptr;
    }
    // The size goes into each bit test because the vector may be shorter than the present number
    // of tests requires.
    int32_t size = stored->u.mvalue.size;
    const uint8_t* bytes = stored->u.mvalue.value;
    for (covrexObjT t = covrex_NextTest(db, previous); t; t = covrex_NextTest(db, t)) {
        int32_t n = asTest(t)->testIndex;
        if (n >= 0 && bytes && covrexi_test_bit(bytes, size, n))
            return t;
    }
    return nullptr;
}

int covrex_GetCoverTestMask(covrexT db, covrexScopeT scope, int coverindex, covrexTestMaskT* mask)
{
    if (!covrexi_check_db(db))
        return -1;
    if (!covrexi_check_db_scope(db, scope))
        return -1;
    if (!indexNotScope(coverindex))
        return -1;
    if (db->mode == COVREX_MODE_IN_MEMORY) {
        if (coverindex >= 0)
            scope = replaceSingleDu(db, scope);
        fullRead(db);
    }
    if (!mask) {
        COVREX_REPORT(6825, 4, "covrex_GetCoverTestMask");
        return -1;
    }
    covrexAttrValueT v{};
    // The stored vector has priority; only when it is missing or empty is a mask built from the
    // per-test counts.
    if (covrexi_cover_test_bits_attr(db, scope, coverindex, 0, &v) == 0 && v.u.mvalue.size > 0) {
        int32_t tests = db->nextTestNumber;
        int32_t bytes = vectorBytes(tests);
        // The mask receives the pointer as delivered, with no copy made here.
        mask->bytes = v.u.mvalue.value;
        // A vector stored while there were fewer tests is shorter: never hand out more
        // bytes than it has.
        if (v.u.mvalue.size < bytes) {
            // With 20 tests and 2 stored bytes the mask reports 2 bytes and 16 bits; with 3 or
            // more stored bytes it reports 3 bytes and 20 bits.
            mask->bytecount = v.u.mvalue.size;
            mask->bitcount = v.u.mvalue.size * 8;
        } else {
            mask->bytecount = bytes;
            mask->bitcount = tests;
        }
        return 0;
    }
    if (derivedMask(db, static_cast<covrexScope*>(scope), coverindex, mask))
        return 0;
    // On failure the mask is emptied, so a caller reusing it does not see the bytes of an earlier
    // item.
    mask->bytes = nullptr;
    mask->bitcount = 0;
    mask->bytecount = 0;
    if (db->mode == COVREX_MODE_IN_MEMORY) {
        int count = covrexi_item_count(db, scope);
        // An item that merely has no test data gives -1 without this report. Index 0 of a scope
        // without items is also left unreported.
        if (coverindex >= count && !(coverindex == 0 && count == 0))
            COVREX_REPORT(6802, coverindex, count);
    }
    return -1;
}

int covrex_SetCoverTestMask(covrexT db, covrexScopeT scope, int coverindex, const covrexTestMaskT* mask)
{
    if (!covrexi_check_db(db))
        return -1;
    if (!indexNotScope(coverindex))
        return -1;
    // The scope is checked and a single-instance design unit replaced only in memory mode; the
    // streaming modes pass the scope on as given.
    if (db->mode == COVREX_MODE_IN_MEMORY) {
        if (!covrexi_check_db_scope(db, scope))
            return -1;
        fullRead(db);
        if (coverindex >= 0)
            scope = replaceSingleDu(db, scope);
    }
    if (!mask) {
        COVREX_REPORT(6825, 4, "covrex_SetCoverTestMask");
        return -1;
    }
    // A negative bit count means that the byte count decides. Otherwise the size follows from the
    // bits: 12 bits take 2 bytes, whatever bytecount says.
    int32_t count = mask->bitcount < 0 ? mask->bytecount : vectorBytes(mask->bitcount);
    if (count < 0) {
        COVREX_REPORT(6825, 4, "covrex_SetCoverTestMask");
        return -1;
    }
    // The mark is set before the write, so it stays even when the write fails.
    covrexi_mark_db_modified(db, scope, 0);
    covrexAttrValueT v{};
    v.type = COVREX_ATTR_MEMBLK;
    // A bit count of 0 stores an empty vector, even if the mask has a bytes pointer.
    v.u.mvalue.size = (count == 0 || mask->bitcount == 0) ? 0 : count;
    v.u.mvalue.value = mask->bytes;
    // The 1 asks for a write, where covrex_GetCoverTestMask passes 0 to read.
    if (covrexi_cover_test_bits_attr(db, scope, coverindex, 1, &v) == 0)
        return 0;
    if (db->mode == COVREX_MODE_IN_MEMORY) {
        int items = covrexi_item_count(db, scope);
        if (coverindex >= items)
            COVREX_REPORT(6802, coverindex, items);
    }
    return -1;
}

int covrex_OrCoverTestMask(covrexT db, covrexTestMaskT* mask, covrexObjT test)
{
    if (!covrexi_check_db(db))
        return -1;
    if (test && !covrexi_is_test_record(test)) {
        COVREX_REPORT(6803);
        return -1;
    }
    if (!mask) {
        COVREX_REPORT(6825, 2, "covrex_OrCoverTestMask");
        return -1;
    }
    // Without a test n is -1, which sets no bit and succeeds for any limit from 0 up.
    int64_t n = test ? asTest(test)->testIndex : -1;
    // Calculated in 64 bits, so eight times the byte count cannot overflow. A mask with bitcount
    // -1 and 3 bytes accepts test indexes up to 23; index 24 is refused, since the mask is not
    // widened here.
    int64_t limit = mask->bitcount < 0 ? 8 * static_cast<int64_t>(mask->bytecount) : mask->bitcount;
    if (n < limit) {
        if (n >= 0 && mask->bytes)
            covrexi_set_bit(mask->bytes, n);
        return 0;
    }
    COVREX_REPORT(6825, 2, "covrex_OrCoverTestMask");
    return -1;
}

// ---------------------------------------------------------------------------------------
// history node lists
// ---------------------------------------------------------------------------------------

covrexHistoryNodeListT* ucis_CreateHistoryNodeList(void)
{
    // The zeroed block is a valid empty list: NULL vectors with zero counts, which the functions
    // below treat as having no nodes. The result is NULL when memory runs out.
    return static_cast<covrexHistoryNodeListT*>(std::calloc(1, sizeof(covrexHistoryNodeListT)));
}

int ucis_FreeHistoryNodeList(covrexT, covrexHistoryNodeListT* list)
{
    // The list owns its vectors, and the block itself is freed too, so only lists from
    // ucis_CreateHistoryNodeList belong here. The record returned by ucis_GetHistoryNodeListAssoc
    // is static and must not be passed. The database argument is not used.
    if (!list)
        return 0;
    if (list->testBytes)
        std::free(list->tests);
    if (list->testplanBytes)
        std::free(list->testplans);
    if (list->mergeeBytes)
        std::free(list->mergees);
    std::free(list);
    return 0;
}

int ucis_AddToHistoryNodeList(covrexT db, covrexHistoryNodeListT* list, covrexObjT node)
{
    if (!covrexi_handle_ok(db) || !list)
        return 1;
    int32_t kind = 0;
    if (!covrexi_is_history_node(node, &kind))
        return 1;
    int32_t p = -1, n = 0;
    // A node that this database's walk does not reach has no position and therefore no bit; the
    // call fails with 1 and the list is unchanged.
    if (!positionOf(db, node, kind, &p, &n))
        return 1;
    uint8_t** bytes = nullptr;
    int32_t* count = nullptr;
    vectorOf(list, kind, &bytes, &count);
    int32_t needed = p / 8 + 1;
    if (*count == 0 || !*bytes) {
        // Sized for all present nodes of the kind, not just this one, so that later additions
        // seldom need widening: 20 nodes give 3 bytes.
        int32_t size = n / 8 + 1;
        *bytes = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(size), 1));
        *count = size;
    }
    if (needed > *count) {
        // Nodes were added since the vector was made: widen it, keeping its bits.
        auto* wider = static_cast<uint8_t*>(std::realloc(*bytes, static_cast<size_t>(needed)));
        // The list still holds the old pointer and count at this point, so a failed realloc leaves
        // it intact.
        if (!wider)
            return 1;
        // realloc does not initialize the added bytes; without this, stray bits would show up as
        // nodes.
        std::memset(wider + *count, 0, static_cast<size_t>(needed - *count));
        *bytes = wider;
        *count = needed;
    }
    // Adding a node twice sets the same bit again, so a list holds no duplicates.
    covrexi_set_bit(*bytes, p);
    return 0;
}

int ucis_RemoveFromHistoryNodeList(covrexT db, covrexHistoryNodeListT* list, covrexObjT node)
{
    if (!covrexi_handle_ok(db) || !list)
        return 1;
    int32_t kind = 0;
    if (!covrexi_is_history_node(node, &kind))
        return 1;
    int32_t p = -1, n = 0;
    if (!positionOf(db, node, kind, &p, &n))
        return 1;
    uint8_t** bytes = nullptr;
    int32_t* count = nullptr;
    vectorOf(list, kind, &bytes, &count);
    // Removing from a list that has no vector of this kind fails with 1, while a node whose bit is
    // already clear gives 0.
    if (*count == 0 || !*bytes)
        return 1;
    if (p / 8 < *count)  // a position beyond the vector has no bit to clear
        covrexi_clear_bit(*bytes, p);
    return 0;
}

covrexIteratorT ucis_HistoryNodeListIterate(covrexT db, covrexHistoryNodeListT* list)
{
    if (!covrexi_check_db(db))
        return nullptr;
    auto* it = static_cast<NodeListIter*>(std::calloc(1, sizeof(NodeListIter)));
    if (!it)
        return nullptr;
    it->kind = 7;
    it->list = list;
    it->phase = 1;
    // Each scan advances the bit before testing it, so starting at -1 makes the first scan look at
    // bit 0.
    it->bitPos = -1;
    return reinterpret_cast<covrexIteratorT>(it);
}

void covrexi_node_list_iterator_free(covrexIteratorT iterator)
{
    std::free(reinterpret_cast<NodeListIter*>(iterator));
}

covrexObjT covrexi_node_list_scan(covrexT db, covrexIteratorT iterator)
{
    auto* it = reinterpret_cast<NodeListIter*>(iterator);
    auto reset = [it] {
        it->phase = 1;
        it->bytePos = 0;
        it->bitPos = -1;
    };
    // A NULL list is accepted when the iterator is made and simply yields no nodes.
    if (!it->list) {
        reset();
        return nullptr;
    }
    static const int32_t kinds[4] = {0, COVREX_HISTORY_TEST, COVREX_HISTORY_TESTPLAN, COVREX_HISTORY_MERGEE};
    // Steps past the bit returned last time. If that was bit 7, the inner loop is skipped and the
    // walk moves to the next byte.
    ++it->bitPos;
    while (it->phase >= 1 && it->phase <= 3) {
        uint8_t** bytes = nullptr;
        int32_t* count = nullptr;
        vectorOf(it->list, kinds[it->phase], &bytes, &count);
        const uint8_t* data = *bytes;
        // A missing buffer counts as empty whatever its stored count says, so it is never read.
        int32_t size = data ? *count : 0;
        while (it->bytePos < size) {
            while (it->bitPos < 8) {
                if (data[it->bytePos] & (1u << it->bitPos)) {
                    // Byte 1, bit 3 stands for the node at position 11 of this kind.
                    covrexObjT node = nthNode(db, kinds[it->phase], it->bytePos * 8 + it->bitPos);
                    // A set bit with no node at its position ends the whole walk, later kinds
                    // included, and the next scan starts over.
                    if (!node)
                        reset();
                    return node;
                }
                ++it->bitPos;
            }
            ++it->bytePos;
            it->bitPos = 0;
        }
        // On to the next kind. The bit starts at 0 here, not -1, because the advance happens only
        // on entry to the function.
        ++it->phase;
        it->bytePos = 0;
        it->bitPos = 0;
    }
    // After the final NULL the iterator is back at its start, so it can be used for another walk.
    reset();
    return nullptr;
}

int ucis_SetHistoryNodeListAssoc(covrexT db, covrexScopeT scope, int coverindex, covrexHistoryNodeListT* list,
                                 int assocType)
{
    if (!db || !scope || coverindex < 0)
        return 1;
    if (!covrexi_check_db(db))
        return 1;
    std::string keys[3];
    assocKeys(assocType, keys);
    const int32_t kinds[3] = {COVREX_HISTORY_TEST, COVREX_HISTORY_TESTPLAN, COVREX_HISTORY_MERGEE};
    for (int i = 0; i < 3; ++i) {
        // For types 0 and 1 the testplan and mergee vectors have no key and are not stored.
        if (keys[i].empty())
            continue;
        uint8_t** bytes = nullptr;
        int32_t* count = nullptr;
        if (list)
            vectorOf(list, kinds[i], &bytes, &count);
        // A NULL list or an empty vector removes the attribute, so nodes from an earlier
        // association do not linger. Passing NULL thus clears the whole association.
        if (list && *count != 0 && *bytes) {
            covrexAttrValueT v{};
            v.type = COVREX_ATTR_MEMBLK;
            v.u.mvalue.size = *count;
            v.u.mvalue.value = *bytes;
            covrex_AttrAdd(db, scope, coverindex, keys[i].c_str(), &v);
        } else {
            covrex_AttrRemove(db, scope, coverindex, keys[i].c_str());
        }
    }
    return 0;
}

covrexHistoryNodeListT* ucis_GetHistoryNodeListAssoc(covrexT db, covrexScopeT scope, int coverindex,
                                                     int assocType)
{
    // One record serves all calls: the next lookup that passes the checks overwrites it, so a
    // caller must finish with the result, or copy it, before asking again. Threads share it too.
    static covrexHistoryNodeListT record;
    if (!db || !scope || coverindex < 0)
        return nullptr;
    if (!covrexi_check_db(db))
        return nullptr;
    // Cleared so that vectors found by an earlier call do not reappear under keys that this item
    // lacks.
    record = covrexHistoryNodeListT{};
    std::string keys[3];
    assocKeys(assocType, keys);
    const int32_t kinds[3] = {COVREX_HISTORY_TEST, COVREX_HISTORY_TESTPLAN, COVREX_HISTORY_MERGEE};
    bool any = false;
    for (int i = 0; i < 3; ++i) {
        if (keys[i].empty())
            continue;
        covrexAttrValueT v{};
        // A missing attribute, or one that is not a memory block, leaves the vector of that kind
        // empty without an error.
        if (covrex_AttrGet(db, scope, coverindex, keys[i].c_str(), &v) != 1 || v.type != COVREX_ATTR_MEMBLK)
            continue;
        uint8_t** bytes = nullptr;
        int32_t* count = nullptr;
        vectorOf(&record, kinds[i], &bytes, &count);
        *bytes = v.u.mvalue.value;
        *count = v.u.mvalue.size;
        // Only a vector with bytes counts as found; if every one is empty or absent, the result is
        // NULL.
        any = any || v.u.mvalue.size != 0;
    }
    return any ? &record : nullptr;
}

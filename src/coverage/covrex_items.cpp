// Cover-item records: storage per scope kind, builders, the count rule and lookups.
#include "coverage/covrex_items.h"

#include <cstdio>
#include <cstring>
#include <type_traits>

#include "base/dstr.h"
#include "base/rbtree.h"
#include "coverage/covrex_db.h"
#include "coverage/covrex_mem.h"
#include "coverage/covrex_scope.h"
#include "coverage/covrex_sparse.h"
#include "coverage/covrex_util.h"

namespace {

// The position of a name is the bin number: the builder turns a name into that number, which then
// selects the slot in counts, codes and testData, so reordering these strings would attach stored
// counts to other bins.
const char* const kToggle2Names[2] = {"toggle_low", "toggle_high"};
const char* const kToggle6Names[6] = {"toggle_h_l", "toggle_l_h", "toggle_l_z",
                                      "toggle_z_l", "toggle_h_z", "toggle_z_h"};

/// What storage a scope keeps its items in.
enum class Storage {
    // No items can be kept here: the builder refuses the scope, its item count is 0 and lookups
    // return NULL.
    None,
    CvgBins,   // coverpoint, cross, transition: list + indexes
    BinGroup,  // bin groups: list
    Cover,
    Assert,
    Stmt,  // containers: sorted statement list
    Branch,
    ExprRows,
    Generic,
    Fsm,
    ToggleList,  // enum, int, real
    // One record for all bins of the scope instead of a list. The item pointer is therefore the
    // same for each bin, and callers need the index beside it to know which bin is meant.
    ToggleFixed,
};

// Picks the storage from the scope's type, and for toggles also from toggleKind. The builder, the
// count, the lookups and the cursor all switch on this result and then cast the scope and its
// items without a further check, so a type moved to another storage here must have the matching
// scope and item layout.
Storage storageOf(const covrexScope* scope)
{
    uint64_t t = scope->type;
    if (t == COVREX_COVERPOINT || t == COVREX_CROSS || t == COVREX_TRANSITION)
        return Storage::CvgBins;
    if (covrexi_is_bingroup_type(t))
        return Storage::BinGroup;
    if (t == COVREX_FSM_STATES || t == COVREX_FSM_TRANS)
        return Storage::Fsm;
    switch (t) {
    case COVREX_COVER: return Storage::Cover;
    case COVREX_ASSERT: return Storage::Assert;
    case COVREX_BRANCH: return Storage::Branch;
    case COVREX_GENERIC: return Storage::Generic;
    case COVREX_EXPR:
    // Expression and condition scopes hold items only in their table form; any other such scope
    // counts as having no storage, so building an item in it returns NULL.
    case COVREX_COND: return covrexi_is_expr_table(scope) ? Storage::ExprRows : Storage::None;
    case COVREX_TOGGLE: {
        uint8_t kind = static_cast<const covrexToggleScope*>(scope)->toggleKind;
        if (kind == COVREX_TOGGLE_ENUM || kind == COVREX_TOGGLE_INT || kind == COVREX_TOGGLE_REAL)
            return Storage::ToggleList;
        return covrexi_toggle_fixed_bins(kind) ? Storage::ToggleFixed : Storage::None;
    }
    case COVREX_GROUP: return Storage::None;
    default: break;
    }
    // Tested last, so that a type handled above keeps its own storage even if it also counts as a
    // container.
    if (covrexi_is_container_type(t))
        return Storage::Stmt;
    return Storage::None;
}

// Callers use the result without a NULL test. That holds as long as the types listed here are the
// ones storageOf maps to CvgBins, so a new type must be added in both places.
covrexBinList* binListOf(covrexScope* scope)
{
    switch (scope->type) {
    case COVREX_COVERPOINT: return &static_cast<covrexCoverpointScope*>(scope)->bins;
    case COVREX_CROSS: return &static_cast<covrexCrossScope*>(scope)->bins;
    case COVREX_TRANSITION: return &static_cast<covrexTransitionScope*>(scope)->bins;
    default: return nullptr;
    }
}

void fillSrc(covrexItemSrc& out, const covrexItemTemplate* t)
{
    out.fileTableId = t->src.filehandle.tableid;
    out.fileIndex = t->src.filehandle.fileindex;
    out.line = t->src.line;
    out.token = static_cast<uint16_t>(t->src.token);
    out.extra = t->extra;
}

/// Copies a length-prefixed per-test block (a 32-bit length, then that many bytes).
void* copyTestData(covrexT db, const void* block)
{
    if (!block)
        return nullptr;
    // With per-test counts the word is the position of the item's record, not a block.
    if (db->hasPerTestData)
        return const_cast<void*>(block);
    // The length is read with memcpy because the block comes as raw bytes and need not be aligned
    // for a 32-bit read. It does not count itself: a length of 12 makes a copy of 16 bytes. A
    // negative length yields no data at all.
    int32_t length;
    std::memcpy(&length, block, sizeof length);
    if (length < 0)
        return nullptr;
    size_t size = sizeof length + static_cast<size_t>(length);
    void* copy = covrexi_alloc(db, size);
    std::memcpy(copy, block, size);
    return copy;
}

// Makes a record and attaches the template's per-test data. The builders do not store a NULL in
// next, yet list walks stop at one, so this depends on covrexi_alloc returning zeroed memory.
template <class T>
T* newItem(covrexT db, const covrexItemTemplate* t)
{
    auto* item = static_cast<T*>(covrexi_alloc(db, sizeof(T)));
    // Decided at compile time: a record type without the covrexItemHead base has no testData
    // member here, and the assignment is not compiled for it.
    if constexpr (std::is_base_of_v<covrexItemHead, T>)
        item->testData = copyTestData(db, t->testData);
    return item;
}

/// Appends to a singly linked list of covrexItemHead records.
void appendList(void*& first, void*& last, covrexItemHead* item)
{
    // Both ends are references to the scope's own fields, so the first item sets first and last
    // together, and later ones are added without a walk. The new item's next must already be NULL,
    // since it becomes the end of the list.
    if (last)
        static_cast<covrexItemHead*>(last)->next = item;
    else
        first = item;
    last = item;
}

int32_t compareBinName(const void* key, const void* item)
{
    // Entry minus key, turned round to the key-against-item order of the tree.
    return -covrexi_compare_bin_name(static_cast<const char*>(key),
                                     static_cast<const covrexCvgBin*>(item)->name);
}

// The key is a pointer to a 32-bit index: the address of the bin's own itemIndex on insertion, of
// the wanted index on a search. Comparing instead of subtracting avoids overflow.
int32_t compareBinIndex(const void* key, const void* item)
{
    int32_t a = *static_cast<const int32_t*>(key);
    int32_t b = static_cast<const covrexCvgBin*>(item)->itemIndex;
    return a < b ? -1 : (a > b ? 1 : 0);
}

// Orders statements by file, then line, then token. Statements equal in all three give 0, which
// the builder treats as already in order, so they stay in the order they arrived.
int stmtOrder(const covrexStmtBin* a, const covrexStmtBin* b)
{
    if (a->src.fileIndex != b->src.fileIndex)
        return a->src.fileIndex < b->src.fileIndex ? -1 : 1;
    if (a->src.line != b->src.line)
        return a->src.line < b->src.line ? -1 : 1;
    if (a->src.token != b->src.token)
        return a->src.token < b->src.token ? -1 : 1;
    return 0;
}

// Shared by the two storages that hold covergroup bins. With a list the bin is also numbered and
// entered into the lookup trees; bin groups pass NULL for it and have the linked list alone.
void* buildCvgBin(covrexT db, covrexScope* scope, const covrexItemTemplate* t, void*& first, void*& last,
                  covrexBinList* list)
{
    auto* bin = newItem<covrexCvgBin>(db, t);
    fillSrc(bin->src, t);
    bin->name = covrexi_strdup(db, t->name);
    // The cover type is reduced to the four-bit kind code, and covrexi_map_old_cover_flags turns
    // it back on lookup. Type bits outside those four are not kept.
    bin->kind = covrexi_cvg_kind_code(t->data.type);
    bin->flags = t->data.flags;
    bin->text2 = covrexi_strdup(db, t->text);
    bin->count = covrexi_store_count(&t->data);
    bin->goal = t->data.goal;
    std::memcpy(bin->fileValues, t->fileValues, sizeof bin->fileValues);
    appendList(first, last, bin);
    if (list) {
        // The number must be set before the insertion into indexTree below, because the tree's key
        // is the address of this very field. Changing itemIndex later would break the tree's
        // order.
        bin->itemIndex = list->nextIndex++;
        // The guard lives to the end of this block, so it covers the creation of both trees and
        // the insertions into them.
        auto current = covrexi_current_db_guard(db);
        if (!list->nameIndex)
            list->nameIndex = RBcreate(compareBinName, covrexi_tree_alloc, covrexi_tree_free_noop);
        if (!list->indexTree)
            list->indexTree = RBcreate(compareBinIndex, covrexi_tree_alloc, covrexi_tree_free_noop);
        // A bin without a name is left out of the name tree but can still be found by its index.
        if (bin->name)
            RBinsert(list->nameIndex, bin->name, bin);
        RBinsert(list->indexTree, &bin->itemIndex, bin);
        if (scope->type == COVREX_CROSS) {
            auto* cross = static_cast<covrexCrossScope*>(scope);
            // Kind 1 is a plain bin with no ignore, illegal or default bit. An ignore bin has kind
            // 1 + 4 = 5 and counts as special even when its excluded flag is set, so no bin is
            // counted in both tallies.
            if (bin->kind != 1)
                ++cross->specialBins;
            else if (bin->flags & COVREX_FLAG_EXCLUDED)
                ++cross->excludedPlainBins;
        }
    } else {
        // The builder raises coverCount only after this function returns, so the value read here
        // is the position of the new bin: 0 for the first, 1 for the second.
        bin->itemIndex = static_cast<covrexFullScope*>(scope)->coverCount;
    }
    return bin;
}

// The results are string literals, so the assertion bin keeps the pointer without a copy. A type
// not listed leaves the bin without a name.
const char* assertBinName(uint64_t type)
{
    switch (type) {
    case COVREX_ASSERTBIN: return "failbin";
    case COVREX_PASSBIN: return "passbin";
    case COVREX_VACUOUSBIN: return "vacuousbin";
    case COVREX_DISABLEDBIN: return "disabledbin";
    case COVREX_ATTEMPTBIN: return "attemptbin";
    case COVREX_ACTIVEBIN: return "activebin";
    case COVREX_PEAKACTIVEBIN: return "peakactivebin";
    default: return nullptr;
    }
}

/// Walks a list from its first item, or from the cursor when index is at or after it.
void* walkList(void* first, void*& cursor, int32_t& cursorIndex, int index)
{
    // Successive lookups with rising indexes cost few steps. With the cursor at 7, index 9 takes
    // two steps, while index 3 starts again from the first item. The cursor must really stand at
    // cursorIndex, so whoever inserts before it has to reset it.
    void* item = first;
    int at = 0;
    if (cursor && index >= cursorIndex) {
        item = cursor;
        at = cursorIndex;
    }
    while (item && at < index) {
        item = static_cast<covrexItemHead*>(item)->next;
        ++at;
    }
    // An index past the end returns NULL and leaves the cursor at the last item found, so a failed
    // lookup does not spoil the next one.
    if (item) {
        cursor = item;
        cursorIndex = index;
    }
    return item;
}

// For lists without a cursor: each lookup starts from the first item and takes as many steps as
// the index says. A list that is too short gives NULL.
void* walkPlain(void* first, int index)
{
    void* item = first;
    for (int at = 0; item && at < index; ++at)
        item = static_cast<covrexItemHead*>(item)->next;
    return item;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// codes and counts
// ---------------------------------------------------------------------------------------

const char* covrexi_cover_type_name(uint64_t t)
{
    // The default bit is looked at before the switch because it can come together with the ignore
    // or illegal bit. If both of those are set, ignore wins.
    if (t & COVREX_DEFAULTBIN) {
        if (t & COVREX_IGNOREBIN)
            return "COVREX_IGNORE_DEFAULTBIN";
        if (t & COVREX_ILLEGALBIN)
            return "COVREX_ILLEGAL_DEFAULTBIN";
        return "COVREX_DEFAULTBIN";
    }
    // The whole value is compared, so a combination of type bits without the default bit, such as
    // a covergroup bin marked ignore, gives COVREX_UNKNOWN.
    switch (t) {
    case COVREX_CVGBIN: return "COVREX_CVGBIN";
    case COVREX_COVERBIN: return "COVREX_COVERBIN";
    case COVREX_ASSERTBIN: return "COVREX_ASSERTBIN";
    case COVREX_SCBIN: return "COVREX_SCBIN";
    case COVREX_ZINBIN: return "COVREX_ZINBIN";
    case COVREX_STMTBIN: return "COVREX_STMTBIN";
    case COVREX_BRANCHBIN: return "COVREX_BRANCHBIN";
    case COVREX_EXPRBIN: return "COVREX_EXPRBIN";
    case COVREX_CONDBIN: return "COVREX_CONDBIN";
    case COVREX_TOGGLEBIN: return "COVREX_TOGGLEBIN";
    case COVREX_PASSBIN: return "COVREX_PASSBIN";
    case COVREX_FSMBIN: return "COVREX_FSMBIN";
    case COVREX_USERBIN: return "COVREX_USERBIN";
    case COVREX_COUNT: return "COVREX_COUNT";
    case COVREX_FAILBIN: return "COVREX_FAILBIN";
    case COVREX_VACUOUSBIN: return "COVREX_VACUOUSBIN";
    case COVREX_DISABLEDBIN: return "COVREX_DISABLEDBIN";
    case COVREX_ATTEMPTBIN: return "COVREX_ATTEMPTBIN";
    case COVREX_ACTIVEBIN: return "COVREX_ACTIVEBIN";
    case COVREX_IGNOREBIN: return "COVREX_IGNOREBIN";
    case COVREX_ILLEGALBIN: return "COVREX_ILLEGALBIN";
    case COVREX_PEAKACTIVEBIN: return "COVREX_PEAKACTIVEBIN";
    case COVREX_USERBITS: return "COVREX_USERBITS";
    default: return "COVREX_UNKNOWN";
    }
}

uint64_t covrexi_map_old_cover_flags(uint32_t code)
{
    // The lowest bit passes through unchanged, which relies on COVREX_CVGBIN being 1; the other
    // three bits are mapped one by one. Code 5 becomes COVREX_CVGBIN with COVREX_IGNOREBIN. Higher
    // bits of the code are ignored.
    uint64_t type = code & 1;
    if (code & 2)
        type |= COVREX_ILLEGALBIN;
    if (code & 4)
        type |= COVREX_IGNOREBIN;
    if (code & 8)
        type |= COVREX_DEFAULTBIN;
    return type;
}

uint8_t covrexi_cvg_kind_code(uint64_t coverType)
{
    // The reverse of covrexi_map_old_cover_flags, and the two must change together. An illegal
    // covergroup bin gives 1 + 2 = 3; a type with none of the four bits gives 0.
    uint8_t code = coverType & COVREX_CVGBIN ? 1 : 0;
    if (coverType & COVREX_ILLEGALBIN)
        code |= 2;
    if (coverType & COVREX_IGNOREBIN)
        code |= 4;
    if (coverType & COVREX_DEFAULTBIN)
        code |= 8;
    return code;
}

int32_t covrexi_store_count(const covrexCoverDataT* data)
{
    uint64_t v = data->data.int64;
    // Counts are kept as signed 32-bit numbers, so a 64-bit count that does not fit is held at the
    // maximum: 0x100000000 would otherwise be cut to 0. If the 32-bit flag is set as well, it
    // takes precedence and the value is not clamped.
    if ((data->flags & COVREX_FLAG_IS_64BIT) && !(data->flags & COVREX_FLAG_IS_32BIT)) {
        if ((v >> 32) != 0 || static_cast<uint32_t>(v) >= static_cast<uint32_t>(COVREX_COUNT_MAX))
            return COVREX_COUNT_MAX;
    }
    // For a count not marked as 64-bit only the low half is meaningful, so whatever stands in the
    // upper half is dropped.
    return static_cast<int32_t>(static_cast<uint32_t>(v));
}

int32_t covrexi_add_count(int32_t count, int64_t delta)
{
    // Added in 64 bits, so that a count near the maximum passes it visibly instead of wrapping in
    // 32 bits. The result is held between 0 and COVREX_COUNT_MAX: 5 with a delta of -8 gives 0.
    int64_t sum = static_cast<int64_t>(count) + delta;
    if (sum > COVREX_COUNT_MAX)
        return COVREX_COUNT_MAX;
    if (sum < 0)
        return 0;
    return static_cast<int32_t>(sum);
}

uint32_t covrexi_toggle_code(uint32_t flags)
{
    // Packs the flags a fixed toggle bin keeps into five bits, which lets the codes of up to six
    // bins share one word. Other flags are lost here; the count's width is kept once for the
    // scope, in countWidth.
    uint32_t code = (flags & COVREX_FLAG_EXCLUDED) >> 5;
    if (flags & COVREX_FLAG_TOGGLE_CODE_BIT4)
        code |= 0x10;
    return code;
}

uint32_t covrexi_toggle_code_flags(uint32_t code)
{
    // Undoes covrexi_toggle_code: code 0x13 gives 3 << 5 = 0x60 together with
    // COVREX_FLAG_TOGGLE_CODE_BIT4.
    uint32_t flags = (code & 0xf) << 5;
    if (code & 0x10)
        flags |= COVREX_FLAG_TOGGLE_CODE_BIT4;
    return flags;
}

// A result of 0 means that the kind has no fixed set of bins. Callers use it as that test as well
// as for the number of slots.
int covrexi_toggle_fixed_bins(uint8_t toggleKind)
{
    if (toggleKind == COVREX_TOGGLE_REG_SCALAR || toggleKind == COVREX_TOGGLE_SCALAR)
        return 2;
    if (toggleKind == COVREX_TOGGLE_REG_SCALAR_EXT || toggleKind == COVREX_TOGGLE_SCALAR_EXT)
        return 6;
    return 0;
}

const char* covrexi_toggle_bin_name(uint8_t toggleKind, int bin)
{
    // For a kind without fixed bins n is 0, so the range check also rejects every index there and
    // the choice of table below sees just 2 or 6.
    int n = covrexi_toggle_fixed_bins(toggleKind);
    if (bin < 0 || bin >= n)
        return nullptr;
    return n == 2 ? kToggle2Names[bin] : kToggle6Names[bin];
}

// ---------------------------------------------------------------------------------------
// builders
// ---------------------------------------------------------------------------------------

void* covrexi_build_cover_item(covrexT db, const covrexItemTemplate* t)
{
    // The item goes into the handle's current scope, so a caller that wants another scope must
    // switch it first, as covrexi_copy_cover_item does. NULL comes back when there is no scope or
    // template, when the scope's storage takes no items, or when a fixed toggle bin cannot be
    // identified; nothing has been changed in those cases.
    covrexScope* scope = db ? db->currentScope : nullptr;
    if (!scope || !t)
        return nullptr;
    const covrexCoverDataT& d = t->data;
    int32_t count = covrexi_store_count(&d);
    // Cleared by the storages that update a single record in place; it decides at the end whether
    // coverCount goes up.
    bool listKind = true;
    void* result = nullptr;
    switch (storageOf(scope)) {
    case Storage::None: return nullptr;
    case Storage::CvgBins: {
        covrexBinList* list = binListOf(scope);
        result = buildCvgBin(db, scope, t, list->first, list->last, list);
        break;
    }
    case Storage::BinGroup: {
        auto* g = static_cast<covrexBinGroupScope*>(scope);
        result = buildCvgBin(db, scope, t, g->first, g->last, nullptr);
        break;
    }
    case Storage::Cover: {
        auto* c = static_cast<covrexCoverScope*>(scope);
        // A cover scope has one bin. Building again writes the new count, goal, limit and flags
        // into the existing record, so pointers to it stay valid and the number of items remains
        // 1.
        auto* bin = c->bin ? static_cast<covrexCoverBin*>(c->bin) : newItem<covrexCoverBin>(db, t);
        bin->count = count;
        bin->goal = d.goal;
        bin->limit = d.limit;
        bin->flags = d.flags;
        c->bin = bin;
        listKind = false;
        result = bin;
        break;
    }
    case Storage::Assert: {
        auto* a = static_cast<covrexAssertScope*>(scope);
        auto* bin = newItem<covrexAssertBin>(db, t);
        fillSrc(bin->src, t);
        bin->name = assertBinName(d.type);
        bin->flags = d.flags;
        // Assertion bins take a limit only with the has-limit flag.
        bin->limit = (d.flags & COVREX_FLAG_HAS_LIMIT) ? d.limit : 0;
        bin->count = count;
        bin->coverType = static_cast<uint32_t>(d.type);
        // Collects the types of all the scope's assertion bins in one mask, so it must be updated
        // with each bin added.
        a->binTypes |= d.type;
        appendList(a->first, a->last, bin);
        result = bin;
        break;
    }
    case Storage::Stmt: {
        covrexChildren* ch = covrexi_children_of(scope);
        // The lists are made with the first statement. Readers must therefore accept a NULL kinds
        // and take it as a scope without statements.
        if (!ch->kinds)
            ch->kinds = static_cast<covrexKindLists*>(covrexi_alloc(db, sizeof(covrexKindLists)));
        covrexKindLists* k = ch->kinds;
        auto* bin = newItem<covrexStmtBin>(db, t);
        fillSrc(bin->src, t);
        bin->stmtNumber = t->stmtNumber;
        bin->flags = d.flags;
        bin->count = count;
        auto* last = static_cast<covrexStmtBin*>(k->lastStmt);
        // Statements arriving in source order are appended at once; the list is searched only for
        // one that belongs before the current last.
        if (!last || stmtOrder(last, bin) <= 0) {
            void* first = k->firstStmt;
            void* lastv = k->lastStmt;
            appendList(first, lastv, bin);
            k->firstStmt = first;
            k->lastStmt = lastv;
        } else {
            // Out of order: insert by position; the cursor no longer knows its index.
            covrexStmtBin* prev = nullptr;
            auto* cur = static_cast<covrexStmtBin*>(k->firstStmt);
            while (cur && stmtOrder(cur, bin) <= 0) {
                prev = cur;
                cur = static_cast<covrexStmtBin*>(cur->next);
            }
            bin->next = cur;
            // Without a predecessor the new bin becomes the first. lastStmt needs no update,
            // because this branch is taken only when the bin sorts before the present last one.
            if (prev)
                prev->next = bin;
            else
                k->firstStmt = bin;
            k->stmtCursor = nullptr;
            k->stmtCursorIndex = 0;
        }
        ++k->stmtCount;
        result = bin;
        break;
    }
    case Storage::Branch: {
        auto* b = static_cast<covrexBranchScope*>(scope);
        auto* bin = newItem<covrexBranchBin>(db, t);
        fillSrc(bin->src, t);
        bin->flags = d.flags;
        bin->kindBits = t->branchBits;
        bin->value = t->branchValue;
        bin->count = count;
        appendList(b->first, b->last, bin);
        result = bin;
        break;
    }
    case Storage::ExprRows: {
        auto* e = static_cast<covrexExprTableScope*>(scope);
        auto* row = newItem<covrexExprRow>(db, t);
        row->name = covrexi_strdup(db, t->name);
        row->count = count;
        row->flags = d.flags;
        appendList(e->firstRow, e->lastRow, row);
        result = row;
        break;
    }
    case Storage::Generic: {
        auto* g = static_cast<covrexGenericScope*>(scope);
        auto* item = newItem<covrexGenericItem>(db, t);
        fillSrc(item->src, t);
        item->name = covrexi_strdup(db, t->name);
        item->coverType = d.type;
        item->flags = d.flags;
        item->goal = d.goal;
        item->weight = d.weight;
        item->limit = d.limit;
        item->bitLength = d.bitlen;
        // The flag decides which of vector and count is filled, and covrexi_cover_item_data tests
        // the same flag to choose what to return. Changing the flag on a stored item would make it
        // read the member that was not set.
        if (d.flags & COVREX_FLAG_IS_VECTOR) {
            int32_t bytes = d.bitlen > 0 ? d.bitlen / 8 + 1 : 0;
            if (bytes > 0) {
                item->vector = static_cast<uint8_t*>(covrexi_alloc(db, bytes));
                if (d.data.bytevector)
                    std::memcpy(item->vector, d.data.bytevector, bytes);
            }
        } else {
            item->count = count;
        }
        appendList(g->firstItem, g->lastItem, item);
        result = item;
        break;
    }
    case Storage::Fsm: {
        // State and transition scopes are read through the same scope structure as bin groups, but
        // their items are covrexFsmBin records, so the two storages must not be mixed when an item
        // is cast.
        auto* f = static_cast<covrexBinGroupScope*>(scope);
        auto* bin = newItem<covrexFsmBin>(db, t);
        fillSrc(bin->src, t);
        bin->name = covrexi_strdup(db, t->name);
        bin->count = count;
        bin->transition = (d.flags & COVREX_FLAG_FSM_TRANSITION) ? 1 : 0;
        bin->flags = d.flags;
        bin->text = covrexi_strdup(db, t->text);
        appendList(f->first, f->last, bin);
        result = bin;
        break;
    }
    case Storage::ToggleList: {
        auto* tg = static_cast<covrexToggleScope*>(scope);
        // The first bin fixes the count width for the whole scope; the flags of later bins do not
        // change it.
        if (!tg->bins)
            tg->countWidth = (d.flags & COVREX_FLAG_IS_64BIT) ? 2 : 1;
        // The three kinds have records of their own, linked through the common head. A record does
        // not say which it is, so readers must choose the cast from the scope's toggleKind.
        covrexItemHead* item;
        if (tg->toggleKind == COVREX_TOGGLE_ENUM) {
            auto* b = newItem<covrexToggleEnumBin>(db, t);
            b->name = covrexi_strdup(db, t->name);
            b->flags = d.flags;
            b->count = count;
            item = b;
        } else if (tg->toggleKind == COVREX_TOGGLE_INT) {
            auto* b = newItem<covrexToggleIntBin>(db, t);
            b->value = t->intValue;
            b->flags = d.flags;
            b->count = count;
            item = b;
        } else {
            auto* b = newItem<covrexToggleRealBin>(db, t);
            b->value = t->realValue;
            b->flags = d.flags;
            b->count = count;
            item = b;
        }
        appendList(tg->bins, tg->lastBin, item);
        result = item;
        break;
    }
    case Storage::ToggleFixed: {
        auto* tg = static_cast<covrexToggleScope*>(scope);
        int n = covrexi_toggle_fixed_bins(tg->toggleKind);
        int bin = -1;
        // A name, when given, identifies the bin, and intValue is looked at only without one. An
        // unknown name leaves bin at -1, and the range check below then returns before the scope
        // is touched.
        if (t->name) {
            for (int i = 0; i < n; ++i)
                if (std::strcmp(t->name, covrexi_toggle_bin_name(tg->toggleKind, i)) == 0)
                    bin = i;
        } else {
            bin = t->intValue;
        }
        if (bin < 0 || bin >= n)
            return nullptr;
        // The first bin creates the record for the whole set. A count of -1 marks a slot whose bin
        // has not been built, which differs from a built bin with count 0; the cursor and the data
        // lookup depend on that mark.
        if (!tg->bins) {
            tg->countWidth = (d.flags & COVREX_FLAG_IS_64BIT) ? 2 : 1;
            if (n == 2) {
                auto* r = static_cast<covrexToggle2*>(covrexi_alloc(db, sizeof(covrexToggle2)));
                r->counts[0] = r->counts[1] = -1;
                tg->bins = r;
            } else {
                auto* r = static_cast<covrexToggle6*>(covrexi_alloc(db, sizeof(covrexToggle6)));
                for (int32_t& c : r->counts)
                    c = -1;
                tg->bins = r;
            }
        }
        uint32_t code = covrexi_toggle_code(d.flags);
        // Each bin keeps its own test-hit vector, as list items do.
        if (n == 2) {
            auto* r = static_cast<covrexToggle2*>(tg->bins);
            r->counts[bin] = count;
            // Replaces this bin's five bits and leaves its neighbour's alone: bin 1 occupies bits
            // 5 to 9. The old bits must be cleared first, since a bin may be built again with
            // other flags. Two bins need 10 bits, which fit the 16-bit word.
            r->codes = static_cast<uint16_t>((r->codes & ~(0x1fu << (5 * bin))) | (code << (5 * bin)));
            if (t->testData)
                r->testData[bin] = copyTestData(db, t->testData);
        } else {
            auto* r = static_cast<covrexToggle6*>(tg->bins);
            r->counts[bin] = count;
            // The same packing for six bins takes 30 bits, hence the wider word: bin 2 has bits 10
            // to 14, and bin 5 ends at bit 29.
            r->codes = (r->codes & ~(0x1fu << (5 * bin))) | (code << (5 * bin));
            if (t->testData)
                r->testData[bin] = copyTestData(db, t->testData);
        }
        listKind = false;
        // The shared record is returned, not something particular to the bin, so a caller must
        // work out the bin's number separately.
        result = tg->bins;
        break;
    }
    }
    // Raised only now, after buildCvgBin has used the old value as the index of a bin-group bin.
    // Toggle scopes are left out: covrexi_scope_item_count works out their number from the bins
    // themselves.
    if (listKind && scope->type != COVREX_TOGGLE && scope->type != COVREX_GROUP)
        ++static_cast<covrexFullScope*>(scope)->coverCount;
    return result;
}

// Builds the item held in the slot into the given scope and returns its index, or -1 on failure.
// The slot's item must be a covrexItemTemplate, not a stored record, since it is cast without a
// check.
int covrexi_copy_cover_item(covrexT db, covrexScope* scope, const covrexCurrentItem* slot)
{
    if (!slot || !slot->item || !scope)
        return -1;
    covrexScope* saved = db->currentScope;
    db->currentScope = scope;
    auto* t = static_cast<const covrexItemTemplate*>(slot->item);
    void* item = covrexi_build_cover_item(db, t);
    // Restored before the result is examined, so a failed build also leaves the handle at the
    // scope it had.
    db->currentScope = saved;
    if (!item)
        return -1;
    if (scope->type == COVREX_TOGGLE) {
        auto* tg = static_cast<covrexToggleScope*>(scope);
        // Once a fixed toggle has its record, its item count is the full 2 or 6, so the last index
        // would not tell which bin was written. The bin is identified again by the builder's rule:
        // by name if there is one, else by intValue, whose range the builder has already checked.
        if (covrexi_toggle_fixed_bins(tg->toggleKind)) {
            if (t->name) {
                for (int i = 0; i < covrexi_toggle_fixed_bins(tg->toggleKind); ++i)
                    if (std::strcmp(t->name, covrexi_toggle_bin_name(tg->toggleKind, i)) == 0)
                        return i;
            }
            return t->intValue;
        }
    }
    // For an item added at the end, the last index is its own; for a cover scope's single bin this
    // gives 1 - 1 = 0.
    return covrexi_scope_item_count(db, scope) - 1;
}

// ---------------------------------------------------------------------------------------
// lookups
// ---------------------------------------------------------------------------------------

int covrexi_scope_item_count(covrexT, covrexScope* scope)
{
    if (!scope)
        return 0;
    // Storages without a maintained counter are worked out here, and the rest use the coverCount
    // the builder raises.
    switch (storageOf(scope)) {
    case Storage::None: return 0;
    case Storage::Cover: return static_cast<covrexCoverScope*>(scope)->bin ? 1 : 0;
    case Storage::Stmt: {
        covrexChildren* ch = covrexi_children_of(scope);
        return ch->kinds ? ch->kinds->stmtCount : 0;
    }
    case Storage::ToggleList: {
        // Walks the entire list on each call, so a loop over the items should not call this in its
        // condition.
        int n = 0;
        for (void* p = static_cast<covrexToggleScope*>(scope)->bins; p;
             p = static_cast<covrexItemHead*>(p)->next)
            ++n;
        return n;
    }
    case Storage::ToggleFixed: {
        auto* tg = static_cast<covrexToggleScope*>(scope);
        // Gives all the slots as soon as the record exists, including those not yet built. With
        // one of six bins built this is 6, while covrexi_next_cover_item yields one item.
        return tg->bins ? covrexi_toggle_fixed_bins(tg->toggleKind) : 0;
    }
    default: return static_cast<covrexFullScope*>(scope)->coverCount;
    }
}

void* covrexi_find_cover_item(covrexT db, covrexScope* scope, int index, uint64_t* coverType)
{
    if (!scope || index < 0)
        return nullptr;
    uint64_t type = 0;
    void* item = nullptr;
    switch (storageOf(scope)) {
    case Storage::None: return nullptr;
    case Storage::CvgBins: {
        covrexBinList* list = binListOf(scope);
        // Reading the bins in order avoids the tree: with the last visit at index 4, asking for 4
        // or 5 is answered from the list. Other indexes, or a missing next, go to the tree search,
        // and a miss there leaves lastVisited as it was.
        auto* last = static_cast<covrexCvgBin*>(list->lastVisited);
        if (last && last->itemIndex == index)
            item = last;
        else if (last && last->itemIndex + 1 == index && last->next)
            item = last->next;
        else
            item = RBfind(list->indexTree, &index);
        if (item) {
            list->lastVisited = item;
            type = covrexi_map_old_cover_flags(static_cast<covrexCvgBin*>(item)->kind);
        }
        break;
    }
    case Storage::BinGroup: {
        item = walkPlain(static_cast<covrexBinGroupScope*>(scope)->first, index);
        if (item)
            type = covrexi_map_old_cover_flags(static_cast<covrexCvgBin*>(item)->kind);
        break;
    }
    case Storage::Cover:
        item = index == 0 ? static_cast<covrexCoverScope*>(scope)->bin : nullptr;
        // Set even when no bin was found, which is harmless because the type is handed to the
        // caller only together with an item.
        type = COVREX_COVERBIN;
        break;
    case Storage::Assert: {
        auto* a = static_cast<covrexAssertScope*>(scope);
        item = walkList(a->first, a->lastVisited, a->lastVisitedIndex, index);
        if (item)
            type = static_cast<covrexAssertBin*>(item)->coverType;
        break;
    }
    case Storage::Stmt: {
        covrexChildren* ch = covrexi_children_of(scope);
        // The cursor in kinds is passed by reference and moves with the lookup. It is reset by the
        // builder when a statement is inserted in the middle.
        if (ch->kinds)
            item = walkList(ch->kinds->firstStmt, ch->kinds->stmtCursor, ch->kinds->stmtCursorIndex, index);
        type = COVREX_STMTBIN;
        break;
    }
    case Storage::Branch: {
        auto* b = static_cast<covrexBranchScope*>(scope);
        item = walkList(b->first, b->lastVisited, b->lastVisitedIndex, index);
        type = COVREX_BRANCHBIN;
        break;
    }
    case Storage::ExprRows:
        item = walkPlain(static_cast<covrexExprTableScope*>(scope)->firstRow, index);
        type = scope->type == COVREX_EXPR ? COVREX_EXPRBIN : COVREX_CONDBIN;
        break;
    case Storage::Generic:
        item = walkPlain(static_cast<covrexGenericScope*>(scope)->firstItem, index);
        if (item)
            type = static_cast<covrexGenericItem*>(item)->coverType;
        break;
    case Storage::Fsm:
        item = walkPlain(static_cast<covrexBinGroupScope*>(scope)->first, index);
        type = COVREX_FSMBIN;
        break;
    case Storage::ToggleList: {
        auto* tg = static_cast<covrexToggleScope*>(scope);
        if (tg->toggleKind == COVREX_TOGGLE_INT && db) {
            // The handle remembers the last integer value looked up.
            void* cursor = db->intToggleCacheScope == scope ? db->intToggleCacheItem : nullptr;
            int32_t cursorIndex = cursor ? db->intToggleCacheIndex : 0;
            item = walkList(tg->bins, cursor, cursorIndex, index);
            if (item) {
                db->intToggleCacheScope = scope;
                db->intToggleCacheItem = item;
                db->intToggleCacheIndex = index;
            }
        } else {
            item = walkPlain(tg->bins, index);
        }
        type = COVREX_TOGGLEBIN;
        break;
    }
    case Storage::ToggleFixed: {
        auto* tg = static_cast<covrexToggleScope*>(scope);
        // Any slot within range returns the shared record, even if its bin has not been built;
        // covrexi_cover_item_data notices that by the negative count.
        if (tg->bins && index < covrexi_toggle_fixed_bins(tg->toggleKind))
            item = tg->bins;
        type = COVREX_TOGGLEBIN;
        break;
    }
    }
    if (item && coverType)
        *coverType = type;
    return item;
}

int covrexi_cover_item_data(covrexT db, covrexScope* scope, int index, covrexCoverDataT* out)
{
    uint64_t type = 0;
    void* item = covrexi_find_cover_item(db, scope, index, &type);
    if (!item || !out)
        return -1;
    *out = covrexCoverDataT{};
    out->type = type;
    // The default for items that carry no weight. Cover bins take the scope's weight instead, and
    // generic items their own.
    out->weight = 1;
    int64_t count = 0;
    switch (storageOf(scope)) {
    case Storage::CvgBins:
    case Storage::BinGroup: {
        auto* b = static_cast<covrexCvgBin*>(item);
        // The record stores a goal without saying so in its flags, so the has-goal and has-weight
        // bits are added to tell the caller that those members are filled.
        out->flags = b->flags | COVREX_FLAG_HAS_GOAL | COVREX_FLAG_HAS_WEIGHT;
        out->goal = b->goal;
        count = b->count;
        break;
    }
    case Storage::Cover: {
        auto* b = static_cast<covrexCoverBin*>(item);
        out->flags = b->flags | COVREX_FLAG_HAS_GOAL | COVREX_FLAG_HAS_WEIGHT | COVREX_FLAG_HAS_LIMIT;
        out->goal = b->goal;
        out->limit = b->limit;
        out->weight = static_cast<covrexFullScope*>(scope)->weight;
        count = b->count;
        break;
    }
    case Storage::Assert: {
        auto* b = static_cast<covrexAssertBin*>(item);
        out->flags = b->flags;
        out->limit = b->limit;
        count = b->count;
        break;
    }
    case Storage::Stmt:
        out->flags = static_cast<covrexStmtBin*>(item)->flags;
        count = static_cast<covrexStmtBin*>(item)->count;
        break;
    case Storage::Branch:
        out->flags = static_cast<covrexBranchBin*>(item)->flags;
        count = static_cast<covrexBranchBin*>(item)->count;
        break;
    case Storage::ExprRows:
        out->flags = static_cast<covrexExprRow*>(item)->flags;
        count = static_cast<covrexExprRow*>(item)->count;
        break;
    case Storage::Generic: {
        auto* g = static_cast<covrexGenericItem*>(item);
        out->flags = g->flags;
        out->goal = g->goal;
        out->weight = g->weight;
        out->limit = g->limit;
        out->bitlen = g->bitLength;
        // Returns early because the result holds the vector pointer, which the common assignment
        // of the count at the end would replace. The pointer leads to the item's own bytes, not to
        // a copy.
        if (g->flags & COVREX_FLAG_IS_VECTOR) {
            out->data.bytevector = g->vector;
            return 0;
        }
        count = g->count;
        break;
    }
    case Storage::Fsm:
        out->flags = static_cast<covrexFsmBin*>(item)->flags;
        count = static_cast<covrexFsmBin*>(item)->count;
        break;
    case Storage::ToggleList: {
        auto* tg = static_cast<covrexToggleScope*>(scope);
        if (tg->toggleKind == COVREX_TOGGLE_ENUM) {
            out->flags = static_cast<covrexToggleEnumBin*>(item)->flags;
            count = static_cast<covrexToggleEnumBin*>(item)->count;
        } else if (tg->toggleKind == COVREX_TOGGLE_INT) {
            out->flags = static_cast<covrexToggleIntBin*>(item)->flags;
            count = static_cast<covrexToggleIntBin*>(item)->count;
        } else {
            out->flags = static_cast<covrexToggleRealBin*>(item)->flags;
            count = static_cast<covrexToggleRealBin*>(item)->count;
        }
        break;
    }
    case Storage::ToggleFixed: {
        auto* tg = static_cast<covrexToggleScope*>(scope);
        // The item is the record of all bins, so both the count and the five-bit code are picked
        // out by index: for bin 3 the code starts at bit 15.
        uint32_t code;
        if (covrexi_toggle_fixed_bins(tg->toggleKind) == 2) {
            auto* r = static_cast<covrexToggle2*>(item);
            count = r->counts[index];
            code = (r->codes >> (5 * index)) & 0x1f;
        } else {
            auto* r = static_cast<covrexToggle6*>(item);
            count = r->counts[index];
            code = (r->codes >> (5 * index)) & 0x1f;
        }
        if (count < 0)
            return -1;  // bin not yet created
        // The code does not hold the width, so the 64-bit or 32-bit flag is added from countWidth,
        // which the scope's first bin set.
        out->flags = covrexi_toggle_code_flags(code) |
                     (tg->countWidth == 2 ? COVREX_FLAG_IS_64BIT : COVREX_FLAG_IS_32BIT);
        break;
    }
    case Storage::None: return -1;
    }
    // A stored count can be negative, for instance when a 32-bit value with its top bit set was
    // taken over unclamped; such a count is reported as 0.
    out->data.int64 = static_cast<uint64_t>(count < 0 ? 0 : count);
    return 0;
}

const char* covrexi_cover_item_name(covrexT db, covrexScope* scope, int index)
{
    uint64_t type = 0;
    void* item = covrexi_find_cover_item(db, scope, index, &type);
    if (!item) {
        // An index without a stored item may still belong to an implied bin, so that is tried
        // before giving up.
        if (const covrexImpliedBin* implied = covrexi_implied_bin_at(db, scope, index))
            return implied->name;
        return nullptr;
    }
    switch (storageOf(scope)) {
    case Storage::CvgBins:
    case Storage::BinGroup: return static_cast<covrexCvgBin*>(item)->name;
    // The cover bin has no name of its own and takes that of its scope.
    case Storage::Cover: return scope->name;
    case Storage::Assert: return static_cast<covrexAssertBin*>(item)->name;
    case Storage::Stmt: {
        auto* b = static_cast<covrexStmtBin*>(item);
        if (!db || !db->fileLayerText)
            return nullptr;
        dstrPrintf(db->fileLayerText, "#stmt#%d#%d#", b->src.line, b->stmtNumber);
        return dstrValue(db->fileLayerText);
    }
    case Storage::ExprRows: return static_cast<covrexExprRow*>(item)->name;
    case Storage::Generic: return static_cast<covrexGenericItem*>(item)->name;
    case Storage::Fsm: return static_cast<covrexFsmBin*>(item)->name;
    case Storage::ToggleList: {
        auto* tg = static_cast<covrexToggleScope*>(scope);
        if (tg->toggleKind == COVREX_TOGGLE_ENUM)
            return static_cast<covrexToggleEnumBin*>(item)->name;
        if (!db || !db->fileLayerText)
            return nullptr;
        // Integer and real values serve as names in printed form. With %g a real number shows six
        // significant digits, 0.1234567 as 0.123457, so close values can have the same name.
        if (tg->toggleKind == COVREX_TOGGLE_INT)
            dstrPrintf(db->fileLayerText, "%d", static_cast<covrexToggleIntBin*>(item)->value);
        else
            dstrPrintf(db->fileLayerText, "%g", static_cast<covrexToggleRealBin*>(item)->value);
        return dstrValue(db->fileLayerText);
    }
    case Storage::ToggleFixed:
        return covrexi_toggle_bin_name(static_cast<covrexToggleScope*>(scope)->toggleKind, index);
    // Branch bins end here: they have no name.
    default: return nullptr;
    }
}

// ---------------------------------------------------------------------------------------
// item cursor
// ---------------------------------------------------------------------------------------

void covrexi_item_cursor_init(covrexItemCursor* cursor, covrexScope* scope)
{
    *cursor = covrexItemCursor{scope, nullptr, -1, 0};
}

// Moves the cursor one item on and sets its item, index and coverType together. An index of -1
// means nothing has been returned yet. The next item is found through the current one, so a whole
// pass costs one step per item without touching the lookup cursors of the scope.
void* covrexi_next_cover_item(covrexT, covrexItemCursor* c)
{
    covrexScope* scope = c->scope;
    if (!scope || scope->type == 0)
        return nullptr;
    Storage storage = storageOf(scope);
    if (storage == Storage::ToggleFixed) {
        auto* tg = static_cast<covrexToggleScope*>(scope);
        int n = covrexi_toggle_fixed_bins(tg->toggleKind);
        if (!tg->bins)
            return nullptr;
        // The search goes on from the index, since the item pointer is the same for all bins.
        // Unbuilt slots are skipped but keep their numbers: if only bins 1 and 4 are built, the
        // cursor reports indexes 1 and 4.
        for (int i = c->index + 1; i < n; ++i) {
            int32_t count = n == 2 ? static_cast<covrexToggle2*>(tg->bins)->counts[i]
                                   : static_cast<covrexToggle6*>(tg->bins)->counts[i];
            if (count != -1) {
                c->item = tg->bins;
                c->index = i;
                c->coverType = COVREX_TOGGLEBIN;
                return c->item;
            }
        }
        c->item = nullptr;
        return nullptr;
    }
    if (storage == Storage::Cover) {
        // The single bin is returned once, while the index is still negative; the next call finds
        // index 0 and ends.
        void* bin = c->index < 0 ? static_cast<covrexCoverScope*>(scope)->bin : nullptr;
        c->item = bin;
        c->index = bin ? 0 : c->index;
        c->coverType = COVREX_COVERBIN;
        return bin;
    }
    void* next = nullptr;
    // With no current item, the list is started only if the index is still negative. After the
    // last item the pointer is NULL but the index is not negative, so further calls keep returning
    // NULL instead of starting over.
    if (c->item) {
        next = static_cast<covrexItemHead*>(c->item)->next;
    } else if (c->index < 0) {
        switch (storage) {
        case Storage::CvgBins: next = binListOf(scope)->first; break;
        case Storage::BinGroup:
        case Storage::Fsm: next = static_cast<covrexBinGroupScope*>(scope)->first; break;
        case Storage::Assert: next = static_cast<covrexAssertScope*>(scope)->first; break;
        case Storage::Stmt: {
            covrexChildren* ch = covrexi_children_of(scope);
            next = ch->kinds ? ch->kinds->firstStmt : nullptr;
            break;
        }
        case Storage::Branch: next = static_cast<covrexBranchScope*>(scope)->first; break;
        case Storage::ExprRows: next = static_cast<covrexExprTableScope*>(scope)->firstRow; break;
        case Storage::Generic: next = static_cast<covrexGenericScope*>(scope)->firstItem; break;
        case Storage::ToggleList: next = static_cast<covrexToggleScope*>(scope)->bins; break;
        default: break;
        }
    }
    c->item = next;
    if (!next)
        return nullptr;
    // Raised only when an item was found, so at the end it still holds the last item's index, and
    // after an empty list it is still -1.
    ++c->index;
    switch (storage) {
    case Storage::CvgBins:
    case Storage::BinGroup:
        c->coverType = covrexi_map_old_cover_flags(static_cast<covrexCvgBin*>(next)->kind);
        break;
    case Storage::Assert: c->coverType = static_cast<covrexAssertBin*>(next)->coverType; break;
    case Storage::Stmt: c->coverType = COVREX_STMTBIN; break;
    case Storage::Branch: c->coverType = COVREX_BRANCHBIN; break;
    case Storage::ExprRows:
        c->coverType = scope->type == COVREX_EXPR ? COVREX_EXPRBIN : COVREX_CONDBIN;
        break;
    case Storage::Generic: c->coverType = static_cast<covrexGenericItem*>(next)->coverType; break;
    case Storage::Fsm: c->coverType = COVREX_FSMBIN; break;
    case Storage::ToggleList: c->coverType = COVREX_TOGGLEBIN; break;
    default: break;
    }
    return next;
}

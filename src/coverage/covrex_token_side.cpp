// Presence blocks, tag lists, the list-value codec and the release of streamed lists.
#include "coverage/covrex_token_side.h"

#include <cstring>
#include <string>

#include "coverage/covrex_attr.h"
#include "coverage/covrex_db.h"
#include "coverage/covrex_file.h"
#include "coverage/covrex_history.h"
#include "coverage/covrex_items.h"
#include "coverage/covrex_mem.h"
#include "coverage/covrex_pertest.h"
#include "coverage/covrex_scope.h"
#include "coverage/covrex_tags.h"
#include "coverage/covrex_token.h"

namespace {

/// How deep the list reader is nested right now (list values inside list values).
thread_local int gListDepth = 0;

// Does nothing when the handle has no stream, so the readers below also return -1 or null
// themselves.
void markDamaged(covrexT db)
{
    if (covrexFileStream* s = covrexi_db_stream(db))
        covrexi_file_set_damaged(s);
}

// The token getters return plain values, so a reader learns of a failed read by asking the stream
// afterwards. A handle without a stream counts as undamaged.
bool damaged(covrexT db)
{
    covrexFileStream* s = covrexi_db_stream(db);
    return s && covrexi_file_damaged(s);
}

// True for toggles whose kind has a fixed number of bins. For these the cover index is a bin
// number inside one object, which covrexi_item_side relies on.
bool sharedToggle(const covrexScope* s)
{
    return s && s->type == COVREX_TOGGLE &&
           covrexi_toggle_fixed_bins(static_cast<const covrexToggleScope*>(s)->toggleKind) > 0;
}

// --- the list codec ---

}  // namespace

// A keyed list is written as one attribute block. An indexed list is written as a count, then an
// index and an attribute block per entry: entries 4 and 9 give 2, 4, block, 9, block. A missing
// list object is written as an empty list.
int covrexi_put_list_value(covrexT db, const covrexAttrValueT* value)
{
    auto* obj = static_cast<covrexAttrListObject*>(value->u.list);
    if (value->type == COVREX_ATTR_KEYED_LIST) {
        auto* list = obj ? static_cast<covrexAttrListHeader*>(obj->anchor) : nullptr;
        return covrexi_put_attributes(db, list);
    }
    int32_t count = 0;
    auto* first = obj ? static_cast<covrexAttrIndexEntry*>(obj->anchor) : nullptr;
    for (covrexAttrIndexEntry* e = first; e; e = e->next)
        ++count;
    covrexi_put_int(db, count);
    int result = 0;
    for (covrexAttrIndexEntry* e = first; e; e = e->next) {
        covrexi_put_int(db, e->index);
        // A failure is remembered but the loop goes on, so the number of entries still matches the
        // count already written.
        if (covrexi_put_attributes(db, e->list) != 0)
            result = -1;
    }
    return result;
}

// The caller must set value->type first, because it selects the layout and is not read here. The
// list object is attached to the value before its contents are read, so after -1 it may hold only
// the entries linked so far.
int covrexi_get_list_value(covrexT db, covrexAttrValueT* value)
{
    // Bounds the recursion that nested list values cause, so damaged data cannot exhaust the
    // stack. The test comes before the allocation, so a refused level leaves value->u.list
    // untouched.
    if (gListDepth >= COVREX_LIST_DEPTH_MAX) {
        markDamaged(db);
        return -1;
    }
    // The destructor lowers the depth on every return path, including the early failures below.
    struct Depth {
        Depth() { ++gListDepth; }
        ~Depth() { --gListDepth; }
    } depth;
    auto* obj = static_cast<covrexAttrListObject*>(covrexi_alloc(db, sizeof(covrexAttrListObject)));
    obj->marker = COVREX_OBJECT_MARKER;
    obj->type = value->type == COVREX_ATTR_KEYED_LIST ? COVREX_ATTR_LIST_KEYED : COVREX_ATTR_LIST_INDEXED;
    value->u.list = obj;
    if (value->type == COVREX_ATTR_KEYED_LIST) {
        obj->anchor = covrexi_get_attributes(db);
        return damaged(db) ? -1 : 0;
    }
    int32_t count = covrexi_get_int(db);
    if (count < 0) {
        markDamaged(db);
        return -1;
    }
    // Elements are made as they arrive: a false count runs into the end of the data.
    covrexAttrIndexEntry* last = nullptr;
    for (int32_t i = 0; i < count; ++i) {
        int32_t index = covrexi_get_int(db);
        covrexAttrListHeader* list = covrexi_get_attributes(db);
        if (damaged(db) || index < 0) {
            markDamaged(db);
            return -1;
        }
        // Neither e->next of the final entry nor, for count 0, obj->anchor is assigned here, so
        // the list's end depends on covrexi_alloc returning zeroed memory.
        auto* e = static_cast<covrexAttrIndexEntry*>(covrexi_alloc(db, sizeof(covrexAttrIndexEntry)));
        e->index = index;
        e->list = list;
        if (last)
            last->next = e;
        else
            obj->anchor = e;
        last = e;
    }
    return 0;
}

namespace {

// Recurses through covrexi_free_attr_value when a value is itself a list. The next pointer is
// saved before its entry is released.
void freeEntries(covrexT db, covrexAttrEntry* e)
{
    while (e) {
        covrexAttrEntry* next = e->next;
        if (e->value) {
            covrexi_free_attr_value(db, e->value);
            covrexi_free_sized(db, e->value, sizeof(covrexAttrValueT));
        }
        covrexi_free_sized(db, e, sizeof(covrexAttrEntry));
        e = next;
    }
}

}  // namespace

// --- release ------------------------------------------------------------------------------

void covrexi_free_attr_value(covrexT db, covrexAttrValueT* value)
{
    if (!db || !value || db->mode == COVREX_MODE_IN_MEMORY)
        return;
    if (value->type == COVREX_ATTR_MEMBLK) {
        if (value->u.mvalue.value && value->u.mvalue.size > 0)
            covrexi_free_sized(db, value->u.mvalue.value, static_cast<size_t>(value->u.mvalue.size));
        // Pointer and size are cleared together, so a second call on the same value releases
        // nothing.
        value->u.mvalue.value = nullptr;
        value->u.mvalue.size = 0;
        return;
    }
    if (value->type != COVREX_ATTR_KEYED_LIST && value->type != COVREX_ATTR_INDEXED_LIST)
        return;
    auto* obj = static_cast<covrexAttrListObject*>(value->u.list);
    // Detached before the release, so a repeated call finds null and returns.
    value->u.list = nullptr;
    if (!obj)
        return;
    if (obj->type == COVREX_ATTR_LIST_KEYED) {
        // This call empties the header but does not release it; the header is released separately
        // just after.
        covrexi_free_attr_list(db, static_cast<covrexAttrListHeader*>(obj->anchor));
        if (obj->anchor)
            covrexi_free_sized(db, obj->anchor, sizeof(covrexAttrListHeader));
    } else {
        auto* e = static_cast<covrexAttrIndexEntry*>(obj->anchor);
        while (e) {
            covrexAttrIndexEntry* next = e->next;
            if (e->list) {
                covrexi_free_attr_list(db, e->list);
                covrexi_free_sized(db, e->list, sizeof(covrexAttrListHeader));
            }
            covrexi_free_sized(db, e, sizeof(covrexAttrIndexEntry));
            e = next;
        }
    }
    covrexi_free_sized(db, obj, sizeof(covrexAttrListObject));
}

void covrexi_free_attr_list(covrexT db, covrexAttrListHeader* list)
{
    if (!db || !list || db->mode == COVREX_MODE_IN_MEMORY)
        return;
    covrexAttrEntry* first = list->first;
    // The header is left as an empty list, with no cursor pointing into the released entries.
    list->first = nullptr;
    list->cursor = nullptr;
    freeEntries(db, first);
}

// --- tags -------------------------------------------------------------------------------

void covrexi_put_tags(covrexT db, const covrexTagNode* list)
{
    int32_t count = 0;
    for (const covrexTagNode* t = list; t; t = t->next)
        ++count;
    covrexi_put_int(db, count);
    for (const covrexTagNode* t = list; t; t = t->next)
        covrexi_put_string(db, t->text);
}

// Joins the tags into one text, each ended by a newline: "a" and "b" become "a\nb\n". Null means
// either no tags or damage, so the caller must check the stream to tell them apart.
const char* covrexi_get_tags(covrexT db)
{
    int32_t count = covrexi_get_int(db);
    if (count < 0) {
        markDamaged(db);
        return nullptr;
    }
    std::string text;
    for (int32_t i = 0; i < count; ++i) {
        const char* tag = covrexi_get_string(db);
        if (!tag || damaged(db)) {
            markDamaged(db);
            return nullptr;
        }
        text += tag;
        text += '\n';
    }
    if (text.empty())
        return nullptr;
    return covrexi_strdup(db, text.c_str());
}

// --- presence block ---------------------------------------------------------------------

int covrexi_presence_byte(covrexT db, const covrexSideRecord* side)
{
    int p = 0;
    // A header without entries counts as no attributes, so its bit stays clear.
    if (side && side->attrs && side->attrs->first)
        p |= COVREX_PRESENCE_ATTRS;
    if (side && side->tags)
        p |= COVREX_PRESENCE_TAGS;
    // In lossless mode the bit is set even for a null or empty side record, so every presence
    // block there carries an extra field.
    if (covrexi_token_lossless(db) || (side && side->extra.data && side->extra.length > 0))
        p |= COVREX_PRESENCE_EXTRA;
    return p;
}

int covrexi_presence_needed(covrexT db, const covrexSideRecord* side)
{
    return covrexi_presence_byte(db, side) != 0 ? 1 : 0;
}

// The byte announces which fields follow, in the fixed order attributes, tags, extra;
// covrexi_get_presence must read them in the same order.
int covrexi_put_presence(covrexT db, covrexSideRecord* side)
{
    int p = covrexi_presence_byte(db, side);
    covrexi_put_byte(db, p);
    int result = 0;
    if (p & COVREX_PRESENCE_ATTRS) {
        result = covrexi_put_attributes(db, side->attrs);
    }
    if (p & COVREX_PRESENCE_TAGS)
        covrexi_put_tags(db, side->tags);
    if (p & COVREX_PRESENCE_EXTRA) {
        // Reached with a null side in lossless mode: the bit is already written, so an empty block
        // must follow it.
        covrexTokenBlock none{};
        covrexi_put_bitvector(db, side ? &side->extra : &none);
    }
    return result;
}

// Tags come back as joined text in tagText, not as nodes in tags, which is the field the writer
// looks at.
int covrexi_get_presence(covrexT db, covrexSideRecord* side)
{
    *side = covrexSideRecord{};
    int p = covrexi_get_byte(db);
    if (p & COVREX_PRESENCE_ATTRS) {
        side->attrs = covrexi_get_attributes(db);
        if (damaged(db))
            return -1;
    }
    if (p & COVREX_PRESENCE_TAGS) {
        side->tagText = covrexi_get_tags(db);
        if (damaged(db))
            return -1;
    }
    if (p & COVREX_PRESENCE_EXTRA) {
        if (covrexi_get_bitvector(db, &side->extra) != 0)
            return -1;
    }
    return damaged(db) ? -1 : 0;
}

// Fills the record with pointers into the item's own data, without copying, so it must be used
// while the item and its extras are unchanged.
void covrexi_item_side(covrexT db, covrexScope* scope, int coverindex, covrexSideRecord* side)
{
    *side = covrexSideRecord{};
    if (!db || !scope || coverindex < 0)
        return;
    bool shared = sharedToggle(scope);
    // Items other than fixed-bin toggles keep their side data under bin 0, whatever their cover
    // index.
    int bin = shared ? coverindex : 0;
    if (covrexItemExtras* x = covrexi_item_extras(db, scope, coverindex, 0)) {
        for (covrexAttrIndexEntry* e = x->attrs; e; e = e->next)
            if (e->index == bin) {
                side->attrs = e->list;
                break;
            }
        auto* h = static_cast<covrexTagHolder*>(x->tags);
        // Attributes are matched by index, but tag holders by position: bin 2 follows two next
        // links. A chain that is too short leaves the tags null.
        for (int i = 0; h && i < bin; ++i)
            h = h->next;
        if (h)
            side->tags = h->list;
    }
    if (covrexi_token_lossless(db)) {
        // The item's word holds the position of its record in the per-test data block.
        if (void** slot = covrexi_per_test_slot(db, scope, coverindex))
            std::memcpy(&side->extra.key, slot, sizeof side->extra.key);
        // Only the key is filled in here; data and length stay empty, and covrexi_presence_byte
        // sets the extra bit from the mode alone.
        return;
    }
    uint64_t type = 0;
    void* item = covrexi_find_cover_item(db, scope, coverindex, &type);
    if (!item)
        return;
    const void* block = nullptr;
    if (shared) {
        auto* t = static_cast<covrexToggleScope*>(scope);
        // Two-bin toggles mask the index to 0 or 1; the others accept 0 to 5, and a higher bin
        // leaves the block null.
        if (covrexi_toggle_fixed_bins(t->toggleKind) == 2)
            block = static_cast<covrexToggle2*>(item)->testData[bin & 1];
        else if (bin < 6)
            block = static_cast<covrexToggle6*>(item)->testData[bin];
    } else {
        block = static_cast<covrexItemHead*>(item)->testData;
    }
    if (block) {
        int32_t length = 0;
        // The block starts with a 32-bit length, and its bytes follow directly: with length 12,
        // data points 4 bytes in and covers 12 bytes. A length of zero or less leaves the extra
        // field empty.
        std::memcpy(&length, block, sizeof length);
        if (length > 0) {
            side->extra.data = const_cast<uint8_t*>(static_cast<const uint8_t*>(block) + sizeof length);
            side->extra.length = length;
        }
    }
}

// Object tags, the tag index, tagged-object iteration and the testplan link queries.
#include "coverage/covrex_tags.h"

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "base/rbtree.h"
#include "coverage/covrex_attr.h"
#include "coverage/covrex_changes.h"
#include "coverage/covrex_db.h"
#include "coverage/covrex_error.h"
#include "coverage/covrex_history.h"
#include "coverage/covrex_items.h"
#include "coverage/covrex_mem.h"
#include "coverage/covrex_nav.h"
#include "coverage/covrex_ops.h"
#include "coverage/covrex_scope.h"
#include "coverage/covrex_util.h"

namespace {

/// Scope flag of a record already written by the streaming writer.
constexpr uint32_t SCOPE_STREAM_WRITTEN = 0x40000000u;

// ithTag returns a pointer into this string for block tags, so the text lasts until the next such
// read. A caller that needs it longer has to copy it, as tagsOf does.
std::string gLineTag;  // the tag read out of a streamed tag block

/// Where an object keeps its tags.
struct Place {
    covrexTagNode** list = nullptr;  ///< a list of nodes
    char** block = nullptr;          ///< or a newline-ended text block (streaming reads)
    void* refObj = nullptr;          ///< how the tag index names it
    int32_t refIndex = -1;
    // At most one of the two pointers is set. Neither means that the object cannot carry tags or
    // that its holder could not be made; an object that merely has no tags yet still has a place.
    bool any() const { return list || block; }
};

bool sharedToggle(const covrexScope* s)
{
    // Bins of such a toggle share one extras record in memory, so placeOf keeps a chain of holders
    // there, one for each fixed bin.
    return s && s->type == COVREX_TOGGLE &&
           covrexi_toggle_fixed_bins(static_cast<const covrexToggleScope*>(s)->toggleKind) > 0;
}

/// The tag place of obj (the current cover item when obj is its record); holders of a
/// cover item are made when create is set.
Place placeOf(covrexT db, covrexObjT obj, bool create)
{
    Place p;
    int32_t kind = 0;
    // Kind 1 is a history record, of which just the tests carry tags, kind 2 is a scope and kind 4
    // a cover item. Other kinds leave the place empty, which the callers read as "no tags
    // possible".
    switch (covrex_ObjKind(db, obj)) {
    case 1:
        if (covrexi_history_kind_of(obj, &kind) && kind == COVREX_HISTORY_TEST) {
            p.list = reinterpret_cast<covrexTagNode**>(&static_cast<covrexTestRecord*>(obj)->tags);
            p.refObj = obj;
        }
        return p;
    case 2: {
        auto* s = static_cast<covrexScope*>(obj);
        // The same field holds either a text block or a node list. Streaming reads use the block
        // for scopes other than design units, so the test must agree with how the field was
        // filled, or text would be followed as nodes.
        if (covrexi_is_read_streaming(db) && !covrexi_is_du_type(s->type))
            p.block = reinterpret_cast<char**>(&s->tags);
        else
            p.list = reinterpret_cast<covrexTagNode**>(&s->tags);
        p.refObj = obj;
        return p;
    }
    case 4: {
        // The scope and index come from the current-item slot and not from obj. The slot must
        // therefore hold the wanted item before a tag function is called with its record.
        covrexCurrentItem* cur = db->currentItem;
        covrexScope* scope = cur->scope;
        int index = cur->coverindex;
        p.refObj = scope;
        p.refIndex = index;
        static covrexTagNode* none;  // an item that has no tags yet: an empty list
        // The slot is static because the returned place points at it, and it is reset so that
        // readers find an empty list. Nothing may be linked into it; addTag asks for the place
        // again with create set before it adds a node.
        none = nullptr;
        covrexItemExtras* x = covrexi_item_extras(db, scope, index, create ? 1 : 0);
        if (!x) {
            if (create)
                return Place{};
            p.list = &none;
            return p;
        }
        bool shared = db->mode == COVREX_MODE_IN_MEMORY && sharedToggle(scope);
        int bins = shared ? covrexi_toggle_fixed_bins(static_cast<covrexToggleScope*>(scope)->toggleKind) : 1;
        // The whole chain is made at once, because a bin's holder is found by counting from the
        // first one. With two fixed bins, tagging bin 1 first still creates a holder for bin 0
        // ahead of it.
        if (!x->tags && create) {
            auto** link = reinterpret_cast<covrexTagHolder**>(&x->tags);
            for (int i = 0; i < bins; ++i) {
                static_assert(sizeof(covrexTagHolder) == 16);
                *link = static_cast<covrexTagHolder*>(covrexi_alloc(db, sizeof(covrexTagHolder)));
                link = &(*link)->next;
            }
        }
        if (!x->tags) {
            p.list = &none;
            return p;
        }
        auto* h = static_cast<covrexTagHolder*>(x->tags);
        // A shared toggle steps index times along the chain, so bin 1 uses the second holder.
        // Other items have one holder and take no step.
        for (int i = 0; h && i < (shared ? index : 0); ++i)
            h = h->next;
        // An index beyond the chain gives an empty place, so reading finds no tags and adding
        // fails.
        if (!h)
            return Place{};
        p.list = &h->list;
        return p;
    }
    default: return p;
    }
}

bool placeHas(const Place& p, const char* tag)
{
    // The caller must have checked any() first, as one of the two pointers is dereferenced here
    // without a test.
    if (p.block) {
        const char* b = *p.block;
        size_t n = std::strlen(tag);
        while (b && *b) {
            const char* end = std::strchr(b, '\n');
            size_t len = end ? static_cast<size_t>(end - b) : std::strlen(b);
            // Comparing lengths first makes the match cover a whole line, so "ab" is not found in
            // a block that holds "abc".
            if (len == n && std::memcmp(b, tag, n) == 0)
                return true;
            b = end ? end + 1 : nullptr;
        }
        return false;
    }
    for (covrexTagNode* t = *p.list; t; t = t->next)
        if (std::strcmp(t->text, tag) == 0)
            return true;
    return false;
}

int32_t compareText(const void* key, const void* item)
{
    // The tree hands over the searched text first and the stored entry second. The strcmp order is
    // also the order in which covrex_NextTag lists the tags.
    return std::strcmp(static_cast<const char*>(key), static_cast<const covrexTagEntry*>(item)->text);
}

void indexAdd(covrexT db, const char* tag, void* obj, int32_t index)
{
    if (db->tagIndexOff)
        return;
    // The tree's allocation callback is handed no database here, so db is made current while the
    // tree may allocate, and the previous one is put back at the end.
    covrexT previous = covrexi_set_current_db(db);
    if (!db->tagIndex)
        db->tagIndex = RBcreate(compareText, covrexi_tree_alloc, covrexi_tree_free_noop);
    auto* e = static_cast<covrexTagEntry*>(RBfind(db->tagIndex, tag));
    if (!e) {
        e = static_cast<covrexTagEntry*>(covrexi_alloc(db, sizeof(covrexTagEntry)));
        // The entry's own copy of the text is also the tree key, so the key lasts as long as the
        // entry and does not depend on the caller's string.
        e->text = covrexi_strdup(db, tag);
        RBinsert(db->tagIndex, e->text, e);
    }
    auto* r = static_cast<covrexTagRef*>(covrexi_alloc(db, sizeof(covrexTagRef)));
    r->obj = obj;
    r->coverindex = index;
    // Appending at the tail makes a tagged walk deliver objects in the order they were tagged. No
    // duplicate test is needed, because addTag has already returned for a tag the object carries.
    if (e->last)
        e->last->next = r;
    else
        e->first = r;
    e->last = r;
    covrexi_set_current_db(previous);
}

void indexRemove(covrexT db, const char* tag, void* obj, int32_t index)
{
    if (db->tagIndexOff || !db->tagIndex)
        return;
    auto* e = static_cast<covrexTagEntry*>(RBfind(db->tagIndex, tag));
    if (!e)
        return;
    covrexTagRef* before = nullptr;
    for (covrexTagRef* r = e->first; r; before = r, r = r->next) {
        // A reference is identified by object and index together: tagging a scope and tagging its
        // item 0 give two references, with indexes -1 and 0.
        if (r->obj != obj || r->coverindex != index)
            continue;
        if (before)
            before->next = r->next;
        else
            e->first = r->next;
        // last must step back with the removed tail, or the next indexAdd would append behind a
        // node that is no longer in the list. If the removed node was the sole one, both ends
        // become null.
        if (e->last == r)
            e->last = before;
        break;
    }
    // An entry without references is taken out, so covrex_NextTag does not list a tag that no
    // object carries any more.
    if (!e->first) {
        covrexT previous = covrexi_set_current_db(db);
        RBdelete(db->tagIndex, tag);
        covrexi_set_current_db(previous);
    }
}

// A newline ends a tag in the streamed block and in tag texts, so a tag containing one would read
// back as two.
bool badTag(const char* tag) { return !tag || std::strchr(tag, '\n'); }

/// Step 1 of adding: the streaming refusal and the object kinds that carry tags.
int checkTagTarget(covrexT db, covrexObjT obj)
{
    int kind = covrex_ObjKind(db, obj);
    // A scope record that the streaming writer has already written can take no more tags. The flag
    // tested is that of the current scope.
    if (kind == 2 && db->mode == COVREX_MODE_WRITE_STREAM && db->currentScope &&
        (db->currentScope->flags & SCOPE_STREAM_WRITTEN)) {
        COVREX_REPORT(6851, db->currentScope->name);
        return -1;
    }
    int32_t hk = 0;
    if (kind == 2 || kind == 4 ||
        (kind == 1 && covrexi_history_kind_of(obj, &hk) && hk == COVREX_HISTORY_TEST))
        return 0;
    COVREX_REPORT(6847);
    return -1;
}

int addTag(covrexT db, covrexObjT obj, const char* tag, const char* callName)
{
    if (checkTagTarget(db, obj) != 0)
        return -1;
    if (badTag(tag)) {
        COVREX_REPORT(6825, 3, callName);
        return -1;
    }
    // The first lookup creates nothing, so a tag that is already present returns 0 without
    // allocating holders or marking the database. The second lookup, with create set, provides a
    // place that can be written to.
    Place p = placeOf(db, obj, false);
    if (p.any() && placeHas(p, tag))
        return 0;
    covrexi_mark_db_modified(db, obj, 0);
    p = placeOf(db, obj, true);
    if (!p.any())
        return -1;
    // A block grows at its end and a node list at its head. After adding a and then b, the block
    // reads a, b and the list reads b, a.
    if (p.block) {
        std::string text = *p.block ? *p.block : "";
        text += tag;
        text += '\n';
        *p.block = covrexi_strdup(db, text.c_str());
    } else {
        auto* n = static_cast<covrexTagNode*>(covrexi_alloc(db, sizeof(covrexTagNode)));
        n->text = covrexi_strdup(db, tag);
        n->next = *p.list;
        *p.list = n;
    }
    // The index receives the identity from the place and not obj itself: for a cover item that is
    // its scope plus the index, which deliver can resolve later.
    indexAdd(db, tag, p.refObj, p.refIndex);
    return 0;
}

int removeTag(covrexT db, covrexObjT obj, const char* tag, const char* callName)
{
    Place p = placeOf(db, obj, false);
    if (!p.any())
        return 0;
    if (!covrexi_check_db(db))
        return -1;
    if (!tag) {
        COVREX_REPORT(6825, 3, callName);
        return -1;
    }
    // An object without tags ends here, before the database is marked as modified.
    bool has = p.block ? (*p.block && **p.block) : *p.list != nullptr;
    if (!has)
        return 0;
    if (covrexi_change_tracking_on())
        covrexi_set_modified(db);
    else
        db->isModified = 1;
    if (p.list) {
        // link addresses the pointer that leads to a node, so the head and later nodes are
        // unlinked in the same way. One match is enough, since addTag keeps a tag from appearing
        // twice.
        for (covrexTagNode** link = p.list; *link; link = &(*link)->next) {
            if (std::strcmp((*link)->text, tag) != 0)
                continue;
            *link = (*link)->next;
            indexRemove(db, tag, p.refObj, p.refIndex);
            break;
        }
    }
    covrexi_mark_db_modified(db, obj, 0);
    return 0;
}

int numTags(covrexT db, covrexObjT obj)
{
    Place p = placeOf(db, obj, false);
    if (!p.any())
        return 0;
    int n = 0;
    if (p.block) {
        // Every tag in a block ends with a newline, so counting newlines counts tags.
        for (const char* c = *p.block; c && *c; ++c)
            n += *c == '\n';
        return n;
    }
    for (covrexTagNode* t = *p.list; t; t = t->next)
        ++n;
    return n;
}

int ithTag(covrexT db, covrexObjT obj, int index, const char** tag)
{
    // Callers should look at the tag as well as the result: for an index past the end a node list
    // gives -1, while a block gives 0 with a null tag.
    Place p = placeOf(db, obj, false);
    *tag = nullptr;
    if (!p.any())
        return -1;
    if (p.block) {
        const char* b = *p.block;
        for (int i = 0; b && *b; ++i) {
            const char* end = std::strchr(b, '\n');
            if (!end)
                break;
            if (i == index) {
                gLineTag.assign(b, static_cast<size_t>(end - b));
                *tag = gLineTag.c_str();
                return 0;
            }
            b = end + 1;
        }
        return 0;
    }
    int i = 0;
    for (covrexTagNode* t = *p.list; t; t = t->next, ++i) {
        if (i == index) {
            *tag = t->text;
            return 0;
        }
    }
    return -1;
}

/// Hands out the object a reference denotes: the object itself, or (cover item) the item
/// record with the current scope and the current-item slot loaded. False when the item
/// is gone.
bool deliver(covrexT db, const covrexTagRef* r, covrexObjT* obj, int* coverindex)
{
    // A negative index marks a reference to the object itself, so there is nothing to locate and
    // delivery succeeds.
    if (r->coverindex < 0) {
        if (obj)
            *obj = r->obj;
        if (coverindex)
            *coverindex = -1;
        return true;
    }
    auto* scope = static_cast<covrexScope*>(r->obj);
    db->currentScope = scope;
    void* item = scope->type ? covrexi_locate_item(db, scope, r->coverindex, nullptr, nullptr) : nullptr;
    if (!item) {
        // Resetting the index keeps a later call from taking the previously loaded item for the
        // one that is gone.
        if (db->currentItem)
            db->currentItem->coverindex = -1;
        if (obj)
            *obj = nullptr;
        return false;
    }
    // The presence of coverindex selects the form of the answer. For item 3 of scope S, a caller
    // with an index gets S and 3; one without gets the item record.
    if (obj)
        *obj = coverindex ? static_cast<covrexObjT>(scope) : item;
    if (coverindex)
        *coverindex = r->coverindex;
    return true;
}

int nextTagged(covrexT db, covrexObjT* obj, int* coverindex);

int beginTagged(covrexT db, const char* tag, covrexObjT* obj, int* coverindex)
{
    if (!covrexi_need_full_tree(db, "covrex_BeginTaggedObj") || !tag)
        return 0;
    auto* e = static_cast<covrexTagEntry*>(RBfind(db->tagIndex, tag));
    if (!e || !e->first)
        return 0;
    // The cursor is set before delivery, so the walk can go on from here even if this first item
    // is gone.
    db->taggedCursor = e->first;
    // Without an object pointer the call just answers whether the tag is in use, though the cursor
    // has been set as well.
    if (!obj)
        return 1;
    // Without an index, a first item that is gone still returns 1, with a null object.
    if (deliver(db, e->first, obj, coverindex) || !coverindex)
        return 1;
    // The forms with an index never hand out an item that is gone: they go on.
    return nextTagged(db, obj, coverindex);
}

int nextTagged(covrexT db, covrexObjT* obj, int* coverindex)
{
    if (!covrexi_need_full_tree(db, "covrex_NextTagged") || !obj || !db->taggedCursor)
        return 0;
    auto* r = static_cast<covrexTagRef*>(db->taggedCursor);
    for (r = r->next; r; r = r->next) {
        // The cursor moves before delivery, so references to items that are gone are passed over
        // and not tried again. At the end it becomes null, and a further call returns 0.
        db->taggedCursor = r;
        if (deliver(db, r, obj, coverindex))
            return 1;
    }
    db->taggedCursor = nullptr;
    return 0;
}

/// The tags of obj (the object itself or a cover item), oldest first.
std::vector<std::string> tagsOf(covrexT db, covrexObjT obj, int coverindex)
{
    std::vector<std::string> out;
    int n = coverindex < 0 ? numTags(db, obj)
                           : covrexi_get_cover_num_tags(db, static_cast<covrexScope*>(obj), coverindex);
    // A node list is newest first, so walking it backwards gives the adding order: a list b, a
    // comes out as a, b. Adding the tags elsewhere in that order reproduces the original list.
    for (int i = n - 1; i >= 0; --i) {
        const char* t = nullptr;
        if (coverindex < 0)
            ithTag(db, obj, i, &t);
        else
            covrexi_get_cover_ith_tag(db, static_cast<covrexScope*>(obj), coverindex, i, &t);
        if (t)
            out.emplace_back(t);
    }
    return out;
}

bool isTestplan(const void* obj)
{
    // The history test must come first: a history record is not a scope, and reading its type
    // through the cast would be meaningless.
    return obj && !covrexi_history_kind_of(obj, nullptr) &&
           static_cast<const covrexScope*>(obj)->type == COVREX_TESTPLAN;
}

bool isTestRecord(const void* obj)
{
    int32_t k = 0;
    return covrexi_history_kind_of(obj, &k) && k == COVREX_HISTORY_TEST;
}

/// The references of tag (none when the index is off or lacks it).
const covrexTagRef* refsOf(covrexT db, const std::string& tag)
{
    auto* e = static_cast<covrexTagEntry*>(RBfind(db->tagIndex, tag.c_str()));
    return e ? e->first : nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// cover-item forms
// ---------------------------------------------------------------------------------------

covrexObjT covrexi_cover_object(covrexT db, covrexScope* scope, int coverindex)
{
    // A negative index stands for the scope itself, so the cover-item calls also serve whole
    // objects.
    if (coverindex < 0)
        return scope;
    if (!scope || scope->type == 0)
        return nullptr;
    // Outside in-memory mode just the current item can be reached. The answer is its record,
    // whatever scope and index were asked for.
    if (db->mode != COVREX_MODE_IN_MEMORY)
        return db->currentItem ? db->currentItem->item : nullptr;
    covrexi_ensure_loaded(db);
    // A design unit with a single instance is replaced by that instance before the item is
    // located, so the lookup and the count in the message refer to the instance.
    if (covrexi_is_du_type(scope->type) &&
        ((scope->flags & COVREX_SCOPE_DU_ONE_INSTANCE) || covrexi_du_instance_count(scope) == 1))
        if (covrexScope* inst = covrexi_next_instance(scope, nullptr))
            scope = inst;
    int count = covrexi_item_count(db, scope);
    void* item = coverindex < count ? covrexi_locate_item(db, scope, coverindex, nullptr, nullptr) : nullptr;
    if (!item)
        COVREX_REPORT(6802, coverindex, count);
    return item;
}

int covrexi_add_cover_tag(covrexT db, covrexScope* scope, int coverindex, const char* tag)
{
    if (!covrexi_check_db(db))
        return -1;
    covrexObjT obj = covrexi_cover_object(db, scope, coverindex);
    if (!obj)
        return -1;
    // The record alone does not tell placeOf which item is meant. It relies on the lookup above
    // having loaded the current-item slot.
    return addTag(db, obj, tag, "ucis_AddObjTag");
}

int covrexi_remove_cover_tag(covrexT db, covrexScope* scope, int coverindex, const char* tag)
{
    if (!covrexi_check_db(db))
        return -1;
    covrexObjT obj = covrexi_cover_object(db, scope, coverindex);
    if (!obj)
        return -1;
    return removeTag(db, obj, tag, "ucis_RemoveObjTag");
}

int covrex_AddObjTag(covrexT db, covrexObjT obj, const char* tag) { return ucis_AddObjTag(db, obj, tag); }

int covrex_RemoveObjTag(covrexT db, covrexObjT obj, const char* tag)
{
    return ucis_RemoveObjTag(db, obj, tag);
}

int covrexi_get_cover_num_tags(covrexT db, covrexScope* scope, int coverindex)
{
    if (!covrexi_check_db(db))
        return -1;
    covrexObjT obj = covrexi_cover_object(db, scope, coverindex);
    // An item that cannot be found counts as having no tags, whereas a bad database gives -1.
    return obj ? numTags(db, obj) : 0;
}

int covrexi_get_cover_ith_tag(covrexT db, covrexScope* scope, int coverindex, int index, const char** tag)
{
    if (!covrexi_check_db(db))
        return -1;
    if (!tag) {
        COVREX_REPORT(6825, 4, "covrex_GetObjIthTag");
        return -1;
    }
    covrexObjT obj = covrexi_cover_object(db, scope, coverindex);
    // tag is cleared on this path, so a caller that ignores the result does not read an old
    // pointer.
    if (!obj) {
        *tag = nullptr;
        return -1;
    }
    return ithTag(db, obj, index, tag);
}

int covrexi_set_cover_tags(covrexT db, covrexScope* scope, int coverindex, int count, const char** tags)
{
    if (!covrexi_check_db(db))
        return -1;
    covrexObjT obj = covrexi_cover_object(db, scope, coverindex);
    if (!obj)
        return -1;
    return covrex_SetObjTags(db, obj, count, tags);
}

int covrexi_begin_tagged_with_index(covrexT db, const char* tag, covrexObjT* obj, int* coverindex)
{
    // The address of dummy selects the indexed form even if the caller wants no index: the object
    // is then the scope, and items that are gone are skipped.
    int dummy = -1;
    return beginTagged(db, tag, obj, coverindex ? coverindex : &dummy);
}

int covrexi_next_tagged_with_index(covrexT db, covrexObjT* obj, int* coverindex)
{
    int dummy = -1;
    return nextTagged(db, obj, coverindex ? coverindex : &dummy);
}

covrexT covrexi_disable_tag_index(covrexT db)
{
    // This stops further updates of the index; tags are still stored on the objects, but tagged
    // walks do not learn of them.
    if (db)
        db->tagIndexOff = 1;
    return db;
}

// ---------------------------------------------------------------------------------------
// testplan queries
// ---------------------------------------------------------------------------------------

int covrexi_get_num_samples(covrexT db, covrexScope* scope, int64_t* sum, const covrexBitVector* mask)
{
    int64_t dummy = 0;
    if (!sum)
        sum = &dummy;
    *sum = -1;
    if (!covrexi_check_db(db) || !scope || scope->type == 0)
        return 0;
    if (scope->type == COVREX_COVERGROUP || scope->type == COVREX_COVERINSTANCE) {
        if (mask) {
            const covrexAttrValueT* v = covrexi_attr_match(db, scope, -1, "#SAMPLES#");
            int64_t pos = covrexi_single_bit_index(mask);
            // The block holds one four-byte count per position. A mask whose single bit is 2 reads
            // bytes 8 to 11, so the block needs at least 12 bytes.
            if (!v || v->type != COVREX_ATTR_MEMBLK || pos < 0 || !v->u.mvalue.value ||
                (pos + 1) * 4 > v->u.mvalue.size)
                return 0;
            int32_t n = 0;
            // Copying the bytes avoids assuming that the block is aligned for an int32_t.
            std::memcpy(&n, v->u.mvalue.value + pos * 4, sizeof n);
            *sum = n;
            return 1;
        }
        const covrexAttrValueT* v = covrexi_attr_match(db, scope, -1, "NUMSAMPLED");
        if (!v || v->type != COVREX_ATTR_INT)
            return 0;
        *sum = v->u.ivalue;
        return 1;
    }
    if (scope->type != COVREX_TESTPLAN)
        return 0;
    // The cursor is shared by all tagged walks of the database. It is restored at the end so that
    // a caller can ask this question in the middle of its own walk.
    void* savedCursor = db->taggedCursor;
    int64_t total = 0;
    bool found = false;
    // A plan section is linked to objects that carry one of its tags, so its total is the sum over
    // those references plus its child sections.
    for (const std::string& tag : tagsOf(db, scope, -1)) {
        for (const covrexTagRef* r = refsOf(db, tag); r; r = r->next) {
            // What passes these tests is a scope, as the cast below requires. Skipping other
            // testplan scopes also keeps two sections that share a tag from calling each other
            // without end.
            if (r->obj == scope || r->coverindex >= 0 || isTestRecord(r->obj) || isTestplan(r->obj) ||
                covrexi_history_kind_of(r->obj, nullptr))
                continue;
            int64_t part = 0;
            if (covrexi_get_num_samples(db, static_cast<covrexScope*>(r->obj), &part, mask)) {
                total += part;
                found = true;
            }
        }
    }
    // Nested sections add their own totals: 5 samples from a linked covergroup and 7 from a child
    // section make 12.
    if (covrexChildren* ch = covrexi_children_of(scope)) {
        for (covrexScope* c = ch->first; c; c = c->next) {
            if (c->type != COVREX_TESTPLAN)
                continue;
            int64_t part = 0;
            if (covrexi_get_num_samples(db, c, &part, mask)) {
                total += part;
                found = true;
            }
        }
    }
    db->taggedCursor = savedCursor;
    // found separates "no counts available", which returns 0 and leaves sum at -1, from a real
    // total of 0, which returns 1.
    if (!found)
        return 0;
    *sum = total;
    return 1;
}

int covrexi_testplan_unlinked(covrexT db, covrexObjT obj)
{
    if (!covrexi_check_db(db) || !obj)
        return 1;
    void* savedCursor = db->taggedCursor;
    int result = 1;
    // A section is linked when something other than a testplan scope shares one of its tags.
    // References from one section to another do not count.
    if (isTestplan(obj)) {
        bool linked = false;
        for (const std::string& tag : tagsOf(db, obj, -1))
            for (const covrexTagRef* r = refsOf(db, tag); r && !linked; r = r->next)
                if (r->obj != obj && !isTestplan(r->obj))
                    linked = true;
        if (linked) {
            result = 0;
        } else {
            // A section without links of its own is still not reported if it has children; an
            // unlinked leaf is.
            covrexChildren* ch = covrexi_children_of(static_cast<covrexScope*>(obj));
            result = ch && ch->first ? 0 : 1;
        }
    } else {
        // For other objects the search climbs the parents, so an object counts as linked when a
        // scope above it shares a tag with a testplan section.
        covrexObjT cur = obj;
        while (cur && result) {
            for (const std::string& tag : tagsOf(db, cur, -1)) {
                for (const covrexTagRef* r = refsOf(db, tag); r; r = r->next)
                    if (r->obj != cur && isTestplan(r->obj)) {
                        result = 0;
                        break;
                    }
                if (!result)
                    break;
            }
            // A history record has no scope parent to follow, so the climb ends there after
            // looking at its own tags.
            cur = covrexi_history_kind_of(cur, nullptr) ? nullptr : static_cast<covrexScope*>(cur)->parent;
        }
    }
    db->taggedCursor = savedCursor;
    return result;
}

int covrexi_tag_unlinked(covrexT db, covrexObjT obj)
{
    if (!covrexi_check_db(db) || !obj)
        return 1;
    if (isTestRecord(obj)) {
        const covrexAttrValueT* v = covrexi_attr_match(db, obj, -1, "TESTSTATUS");
        // A test record with this status is reported as unlinked whatever tags it carries.
        if (v && v->type == COVREX_ATTR_INT && v->u.ivalue == 4)
            return 1;
    }
    void* savedCursor = db->taggedCursor;
    int result = 1;
    // Here a link is another test record or testplan scope with the same tag. Parents are not
    // searched, unlike in covrexi_testplan_unlinked.
    for (const std::string& tag : tagsOf(db, obj, -1)) {
        for (const covrexTagRef* r = refsOf(db, tag); r; r = r->next)
            if (r->obj != obj && (isTestRecord(r->obj) || isTestplan(r->obj))) {
                result = 0;
                break;
            }
        if (!result)
            break;
    }
    db->taggedCursor = savedCursor;
    return result;
}

// ---------------------------------------------------------------------------------------
// the calls
// ---------------------------------------------------------------------------------------

extern "C" {

int ucis_AddObjTag(covrexT db, covrexObjT obj, const char* tag)
{
    if (!covrexi_check_db(db))
        return -1;
    return addTag(db, obj, tag, "ucis_AddObjTag");
}

int ucis_RemoveObjTag(covrexT db, covrexObjT obj, const char* tag)
{
    // Just the handle is tested here; removeTag runs the fuller database check itself once it has
    // found a place for tags.
    if (!covrexi_handle_ok(db)) {
        COVREX_REPORT(6804);
        return -1;
    }
    return removeTag(db, obj, tag, "ucis_RemoveObjTag");
}

int covrex_AddScopeTag(covrexT db, covrexScopeT scope, const char* tag)
{
    if (!covrexi_check_db_scope(db, scope))
        return -1;
    // Testing the tag before marking the database means that a refused tag leaves no sign of a
    // change, and the message names this call and not the inner one.
    if (badTag(tag)) {
        COVREX_REPORT(6825, 3, "covrex_AddScopeTag");
        return -1;
    }
    covrexi_mark_db_modified(db, scope, 0);
    return ucis_AddObjTag(db, scope, tag);
}

int covrex_RemoveScopeTag(covrexT db, covrexScopeT scope, const char* tag)
{
    if (!covrexi_check_db_scope(db, scope))
        return -1;
    if (!tag) {
        COVREX_REPORT(6825, 3, "covrex_RemoveScopeTag");
        return -1;
    }
    covrexi_mark_db_modified(db, scope, 0);
    return ucis_RemoveObjTag(db, scope, tag);
}

int covrex_GetObjNumTags(covrexT db, covrexObjT obj)
{
    if (!covrexi_check_db(db))
        return -1;
    return numTags(db, obj);
}

int covrex_GetScopeNumTags(covrexT db, covrexScopeT scope)
{
    // A bad scope gives 0 here, while the object form above gives -1 for a bad database.
    if (!covrexi_check_db_scope(db, scope))
        return 0;
    return numTags(db, scope);
}

int covrex_GetObjIthTag(covrexT db, covrexObjT obj, int index, const char** tag)
{
    if (!covrexi_check_db(db))
        return -1;
    if (!tag) {
        COVREX_REPORT(6825, 4, "covrex_GetObjIthTag");
        return -1;
    }
    return ithTag(db, obj, index, tag);
}

int covrex_GetScopeIthTag(covrexT db, covrexScopeT scope, int index, const char** tag)
{
    if (!covrexi_check_db_scope(db, scope))
        return -1;
    return covrex_GetObjIthTag(db, scope, index, tag);
}

int covrex_SetObjTags(covrexT db, covrexObjT obj, int count, const char** tags)
{
    if (!covrexi_check_db(db))
        return -1;
    if (covrex_ObjKind(db, obj) == 2 && db->mode == COVREX_MODE_WRITE_STREAM && db->currentScope &&
        (db->currentScope->flags & SCOPE_STREAM_WRITTEN)) {
        COVREX_REPORT(6851, db->currentScope->name);
        return -1;
    }
    // A null array is accepted when count is 0 or less; the call then marks the database and adds
    // nothing.
    if (count > 0 && !tags) {
        COVREX_REPORT(6825, 4, "covrex_SetObjTags");
        return -1;
    }
    covrexi_mark_db_modified(db, obj, 0);
    // The tags are added to those already present. The first failure ends the loop and earlier
    // additions stay: if the second of three is refused, the first remains and the third is not
    // tried.
    for (int i = 0; i < count; ++i)
        if (int r = ucis_AddObjTag(db, obj, tags[i]); r != 0)
            return r;
    return 0;
}

int covrex_SetScopeTags(covrexT db, covrexScopeT scope, int count, const char** tags)
{
    if (!covrexi_check_db_scope(db, scope))
        return -1;
    if (count > 0 && !tags) {
        COVREX_REPORT(6825, 4, "covrex_SetScopeTags");
        return -1;
    }
    covrexi_mark_db_modified(db, scope, 0);
    return covrex_SetObjTags(db, scope, count, tags);
}

int covrex_BeginTaggedObj(covrexT db, const char* tag, covrexObjT* obj)
{
    // Passing no index makes a tagged cover item arrive as its record, with the current scope and
    // item slot loaded for it.
    return beginTagged(db, tag, obj, nullptr);
}

int covrex_BeginTagged(covrexT db, const char* tag, covrexObjT* obj)
{
    return beginTagged(db, tag, obj, nullptr);
}

// The position lives in the database and not with the caller, so starting a second tagged walk
// replaces the first one's place.
int covrex_NextTagged(covrexT db, covrexObjT* obj) { return nextTagged(db, obj, nullptr); }

int covrex_NextTaggedObj(covrexT db, covrexObjT* obj) { return nextTagged(db, obj, nullptr); }

const char* covrex_NextTag(covrexT db, const char* previous)
{
    if (!covrexi_need_full_tree(db, "covrex_NextTagged") || !db->tagIndex)
        return nullptr;
    // A null previous starts at the smallest tag; passing back the returned text moves on in
    // strcmp order. The text belongs to the index entry, so it must not be freed by the caller.
    void* e = previous ? RBfind_next(db->tagIndex, previous) : RBfirst(db->tagIndex);
    return e ? static_cast<covrexTagEntry*>(e)->text : nullptr;
}

}  // extern "C"

// ---------------------------------------------------------------------------------------
// hooks
// ---------------------------------------------------------------------------------------

int covrexi_obj_num_tags(covrexT db, covrexObjT obj, int coverindex)
{
    if (coverindex >= 0)
        return covrexi_get_cover_num_tags(db, static_cast<covrexScope*>(obj), coverindex);
    return covrex_GetObjNumTags(db, obj);
}

int covrexi_obj_ith_tag(covrexT db, covrexObjT obj, int coverindex, int i, const char** text)
{
    if (coverindex >= 0)
        return covrexi_get_cover_ith_tag(db, static_cast<covrexScope*>(obj), coverindex, i, text);
    return covrex_GetObjIthTag(db, obj, i, text);
}

void covrexi_remove_tags(covrexT db, covrexObjT obj)
{
    Place p = placeOf(db, obj, false);
    if (!p.list)
        return;
    // The references are removed while the nodes can still be read, since the index needs their
    // texts. Clearing the list first would leave the index pointing at an object without those
    // tags.
    for (covrexTagNode* t = *p.list; t; t = t->next)
        indexRemove(db, t->text, p.refObj, p.refIndex);
    *p.list = nullptr;
}

void covrexi_add_tags_text(covrexT db, covrexObjT obj, const char* text)
{
    // The text is newest first, as a node list is. Adding in reverse makes the list come out in
    // the order of the text: from lines b, a the calls add a and then b, giving b, a.
    for (const std::string& tag : covrexi_tags_in_adding_order(text))
        addTag(db, obj, tag.c_str(), "ucis_AddObjTag");
}

void covrexi_copy_extras(covrexT dst, covrexObjT dstObj, int dstIndex, covrexT src, covrexObjT srcObj,
                         int srcIndex, int flags)
{
    // Bit 1 asks for the tags and bit 2 for the attributes, so 3 copies both. Tags already on the
    // destination stay, and a tag present on both sides is not added twice.
    if (flags & 1) {
        for (const std::string& tag : tagsOf(src, srcObj, srcIndex)) {
            if (dstIndex < 0)
                ucis_AddObjTag(dst, dstObj, tag.c_str());
            else
                covrexi_add_cover_tag(dst, static_cast<covrexScope*>(dstObj), dstIndex, tag.c_str());
        }
    }
    if (flags & 2)
        covrexi_copy_attrs(dst, dstObj, dstIndex, src, srcObj, srcIndex);
}

std::vector<std::string> covrexi_tags_in_adding_order(const char* text)
{
    std::vector<std::string> tags;
    const std::string_view all = text ? text : "";
    size_t start = 0;
    while (start < all.size()) {
        size_t end = all.find('\n', start);
        std::string_view tag =
            all.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        // Empty lines are dropped, so a closing newline or two in a row produce no empty tag. A
        // last line without a newline still counts.
        if (!tag.empty())
            tags.emplace_back(tag);
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    // Lines c, b, a are returned as a, b, c, the order in which prepending them restores the text.
    return {tags.rbegin(), tags.rend()};
}

// Exclusion comments, tag weights, unreachable marks and single-attribute queries.
#include "coverage/covrex_annot.h"

#include <cstring>
#include <string>

#include "base/rbtree.h"
#include "coverage/covrex_attr.h"
#include "coverage/covrex_db.h"
#include "coverage/covrex_error.h"
#include "coverage/covrex_history.h"
#include "coverage/covrex_items.h"
#include "coverage/covrex_mem.h"
#include "coverage/covrex_nav.h"
#include "coverage/covrex_ops.h"
#include "coverage/covrex_scope.h"

namespace {

// Keeps annotations on coverage objects by turning them into attribute calls, with comment texts
// held apart in a per-database table. Setting a comment interns the text, which yields a slot
// number, and stores that number as an integer attribute; reading one matches the attribute and
// turns the number back into text. The slot array and the text tree describe the same entries, so
// code that changes one must change the other, and db->knownEmptyCommentSlot remembers a hole to
// reuse. An unreachable mark pairs a flag, which says whether the mark is there, with an attribute
// that carries its value.
constexpr const char* kCommentKey = "EXCLCMT";
constexpr const char* kUnreachableKey = "#QZT_UNREACHABLE#";

// text is the same pointer as slots[slot] and also the tree key, so it must not change while the
// entry is in the map.
struct CommentEntry {
    int32_t slot;
    char* text;
    int32_t refs;
};

/// db->commentTable. Everything lives in the database pool and goes with it.
struct CommentTable {
    char** slots;
    int32_t capacity;
    int32_t count;   ///< slots handed out so far (in use or empty)
    RBtree* map;     ///< text -> CommentEntry
    uint8_t warned;  ///< 6893 given
};

int32_t compareComment(const void* key, const void* item)
{
    return std::strcmp(static_cast<const char*>(key), static_cast<const CommentEntry*>(item)->text);
}

// With create unset, a database without a table gives NULL, which lets queries answer without
// allocating. A new table starts with knownEmptyCommentSlot at -1, meaning that no hole is known.
CommentTable* table(covrexT db, bool create)
{
    auto* t = static_cast<CommentTable*>(db->commentTable);
    if (!t && create) {
        t = static_cast<CommentTable*>(covrexi_alloc(db, sizeof(CommentTable)));
        t->capacity = 100;
        t->slots = static_cast<char**>(covrexi_alloc(db, sizeof(char*) * 100));
        // RBcreate receives allocation callbacks but no database, so db is made current around the
        // call and the previous one is put back. The inserts and deletes below follow the same
        // pattern.
        covrexT previous = covrexi_set_current_db(db);
        t->map = RBcreate(compareComment, covrexi_tree_alloc, covrexi_tree_free_noop);
        covrexi_set_current_db(previous);
        db->commentTable = t;
        db->knownEmptyCommentSlot = -1;
    }
    return t;
}

// Doubles the capacity until the request fits: from 100, a request for 350 slots goes through 200
// to 400. Entries at count and beyond are not carried over.
void growTo(covrexT db, CommentTable* t, int32_t slots)
{
    if (slots <= t->capacity)
        return;
    int32_t capacity = t->capacity;
    while (capacity < slots)
        capacity *= 2;
    auto* bigger = static_cast<char**>(covrexi_alloc(db, sizeof(char*) * static_cast<size_t>(capacity)));
    std::memcpy(bigger, t->slots, sizeof(char*) * static_cast<size_t>(t->count));
    // The sized free needs the old capacity, so t->capacity may change only after it.
    covrexi_free_sized(db, t->slots, sizeof(char*) * static_cast<size_t>(t->capacity));
    t->slots = bigger;
    t->capacity = capacity;
}

/// An object the calls accept: NULL or one whose type word is not 0.
bool objectOk(covrexObjT obj)
{
    if (!obj || covrexi_history_kind_of(obj, nullptr))
        return true;
    return static_cast<covrexScope*>(obj)->type != 0;
}

// A NULL object passes, since it stands for the database itself in the attribute calls. Callers
// that need a real object test for NULL on their own.
bool checkObject(covrexT db, covrexObjT obj)
{
    if (!covrexi_check_db(db))
        return false;
    if (!objectOk(obj)) {
        COVREX_REPORT(6800);
        return false;
    }
    return true;
}

// The tag "cpu" gives the key "#qzt_tplinkwt_cpu#".
std::string weightKey(const char* tag) { return std::string("#qzt_tplinkwt_") + tag + "#"; }

bool checkWeightArgs(covrexT db, covrexObjT obj, const char* tag, const char* callName)
{
    if (!checkObject(db, obj))
        return false;
    // The numbers 2 and 4 in these reports are the positions of obj and tag in the parameter lists
    // of the weight calls.
    if (!obj) {
        COVREX_REPORT(6825, 2, callName);
        return false;
    }
    if (!tag) {
        COVREX_REPORT(6825, 4, callName);
        return false;
    }
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// the comment table
// ---------------------------------------------------------------------------------------

int covrexi_intern_comment(covrexT db, const char* text)
{
    CommentTable* t = table(db, true);
    // Interning an equal text again returns the same slot and raises refs, so two calls need two
    // releases before the slot is emptied.
    if (auto* e = static_cast<CommentEntry*>(RBfind(t->map, text))) {
        ++e->refs;
        return e->slot;
    }
    int32_t slot = db->knownEmptyCommentSlot;
    // The remembered slot is a hint, so its range and emptiness are tested again before it is
    // filled; otherwise a new slot is appended.
    bool tookEmpty = slot >= 0 && slot < t->count && !t->slots[slot];
    if (!tookEmpty) {
        growTo(db, t, t->count + 1);
        slot = t->count++;
    }
    auto* e = static_cast<CommentEntry*>(covrexi_alloc(db, sizeof(CommentEntry)));
    e->slot = slot;
    e->text = covrexi_strdup(db, text);
    e->refs = 1;
    t->slots[slot] = e->text;
    covrexT previous = covrexi_set_current_db(db);
    RBinsert(t->map, e->text, e);
    covrexi_set_current_db(previous);
    // The known hole is used up, so the lowest remaining one is looked for. With slots 2 and 5
    // empty and 5 remembered, the text goes into 5 and the hint becomes 2.
    if (tookEmpty) {
        db->knownEmptyCommentSlot = -1;
        for (int32_t i = 0; i < t->count; ++i)
            if (!t->slots[i]) {
                db->knownEmptyCommentSlot = i;
                break;
            }
    }
    return slot;
}

// Drops one reference and empties the slot when the last one goes. count does not shrink, so slot
// numbers held in other attributes keep their meaning. An empty or out-of-range slot is ignored,
// and the result is 0 either way.
int covrexi_release_comment(covrexT db, int slot)
{
    CommentTable* t = table(db, false);
    if (!t || slot < 0 || slot >= t->count || !t->slots[slot])
        return 0;
    auto* e = static_cast<CommentEntry*>(RBfind(t->map, t->slots[slot]));
    if (!e)
        return 0;
    if (--e->refs > 0)
        return 0;
    covrexT previous = covrexi_set_current_db(db);
    RBdelete(t->map, e->text);
    covrexi_set_current_db(previous);
    t->slots[slot] = nullptr;
    db->knownEmptyCommentSlot = slot;
    return 0;
}

// A negative slot gives NULL without a report. When no slot was ever handed out, 6893 is reported
// once per table, and a missing table is created to hold the warned flag.
const char* covrexi_comment_text(covrexT db, int slot)
{
    if (slot < 0)
        return nullptr;
    CommentTable* t = table(db, false);
    if (!t || t->count == 0) {
        if (!t)
            t = table(db, true);
        if (!t->warned) {
            t->warned = 1;
            COVREX_REPORT(6893);
        }
        return nullptr;
    }
    return slot < t->count ? t->slots[slot] : nullptr;
}

// Tests slots handed out, not texts in use, so it stays true after the last comment is released.
bool covrexi_has_comments(covrexT db)
{
    CommentTable* t = table(db, false);
    return t && t->count > 0;
}

int covrexi_comment_slot_count(covrexT db)
{
    CommentTable* t = table(db, false);
    return t ? t->count : 0;
}

int covrexi_comment_refs(covrexT db, int slot)
{
    CommentTable* t = table(db, false);
    if (!t || slot < 0 || slot >= t->count || !t->slots[slot])
        return 0;
    auto* e = static_cast<CommentEntry*>(RBfind(t->map, t->slots[slot]));
    return e ? e->refs : 0;
}

void covrexi_restore_comment_slot(covrexT db, int slot, const char* text, int refs)
{
    if (slot < 0)
        return;
    CommentTable* t = table(db, true);
    growTo(db, t, slot + 1);
    // Attributes hold slot numbers, so a text must return to its saved position and the gap before
    // it is filled with empty slots. Restoring slot 3 into a new table makes count 4, with 0 to 2
    // empty.
    while (t->count <= slot)
        t->slots[t->count++] = nullptr;
    if (!text) {
        t->slots[slot] = nullptr;
        db->knownEmptyCommentSlot = slot;  // the last empty slot read
        return;
    }
    auto* e = static_cast<CommentEntry*>(covrexi_alloc(db, sizeof(CommentEntry)));
    e->slot = slot;
    e->text = covrexi_strdup(db, text);
    e->refs = refs;
    t->slots[slot] = e->text;
    covrexT previous = covrexi_set_current_db(db);
    // RBinsert hands back the place of an entry with an equal key; overwriting it makes the map
    // lead to the entry restored last.
    if (void** present = RBinsert(t->map, e->text, e))
        *present = e;
    covrexi_set_current_db(previous);
}

int covrexi_comment_index(covrexT db, covrexObjT obj, int coverindex)
{
    if (!checkObject(db, obj))
        return -1;
    const covrexAttrValueT* v = covrex_AttrMatch(db, obj, coverindex, kCommentKey);
    return v ? v->u.ivalue : -1;
}

int covrexi_remove_comment(covrexT db, covrexObjT obj, int coverindex)
{
    if (!checkObject(db, obj))
        return -1;
    covrex_AttrRemove(db, obj, coverindex, kCommentKey);
    return 0;
}

// ---------------------------------------------------------------------------------------
// unreachable marks and queries
// ---------------------------------------------------------------------------------------

void covrexi_set_unreachable(covrexT db, covrexObjT obj, int coverindex, int value)
{
    if (!checkObject(db, obj) || !obj)
        return;
    auto* s = static_cast<covrexScope*>(obj);
    // A negative index marks the scope itself, any other index one of its cover items; the two use
    // different flag words and bits.
    if (coverindex < 0)
        covrex_SetScopeFlag(db, s, 0x80, 1);
    else
        covrex_SetCoverFlag(db, s, coverindex, 0x8000, 1);
    covrexAttrValueT v{};
    v.type = COVREX_ATTR_INT;
    v.u.ivalue = value;
    covrex_AttrAdd(db, obj, coverindex, kUnreachableKey, &v);
}

void covrexi_clear_unreachable(covrexT db, covrexObjT obj, int coverindex)
{
    if (!checkObject(db, obj) || !obj)
        return;
    auto* s = static_cast<covrexScope*>(obj);
    if (coverindex < 0)
        covrex_SetScopeFlag(db, s, 0x80, 0);
    else
        covrex_SetCoverFlag(db, s, coverindex, 0x8000, 0);
    covrex_AttrRemove(db, obj, coverindex, kUnreachableKey);
}

// The flag decides the result: 1 for marked, 0 for not marked, -1 for a failed check. The
// attribute supplies just *value, which is cleared first so that a failing call leaves 0 there.
int covrexi_is_unreachable(covrexT db, covrexObjT obj, int coverindex, int* value)
{
    if (value)
        *value = 0;
    if (!checkObject(db, obj) || !obj)
        return -1;
    auto* s = static_cast<covrexScope*>(obj);
    int marked =
        coverindex < 0 ? covrex_GetScopeFlag(db, s, 0x80) : covrex_GetCoverFlag(db, s, coverindex, 0x8000);
    if (marked < 0)
        return -1;
    if (value) {
        const covrexAttrValueT* v = covrex_AttrMatch(db, obj, coverindex, kUnreachableKey);
        *value = v ? v->u.ivalue : 0;
    }
    return marked ? 1 : 0;
}

bool covrexi_is_multibit(covrexT db, covrexObjT obj)
{
    if (!checkObject(db, obj))
        return false;
    const covrexAttrValueT* v = covrex_AttrMatch(db, obj, -1, "#MULTIBITWIDTH#");
    return v && v->u.ivalue > 1;
}

// The stored limit counts only as a positive integer attribute; a missing one, 0, a negative
// number or another type gives defaultLimit.
int covrexi_count_limit(covrexT db, covrexObjT obj, int coverindex, int defaultLimit)
{
    if (!checkObject(db, obj))
        return defaultLimit;
    const covrexAttrValueT* v = covrex_AttrMatch(db, obj, coverindex, "#MAXCOUNT#");
    if (v && v->type == COVREX_ATTR_INT && v->u.ivalue > 0)
        return v->u.ivalue;
    return defaultLimit;
}

bool covrexi_is_potential_test(covrexT db, covrexObjT node)
{
    int32_t kind = 0;
    if (!covrexi_check_db(db) || !covrexi_history_kind_of(node, &kind) || kind != COVREX_HISTORY_TEST)
        return false;
    const covrexAttrValueT* v = covrex_AttrMatch(db, node, -1, "TESTSTATUS");
    return v && v->type == COVREX_ATTR_INT && v->u.ivalue == 4;
}

// ---------------------------------------------------------------------------------------
// the calls
// ---------------------------------------------------------------------------------------

extern "C" {

int covrex_SetComment(covrexT db, covrexObjT obj, int coverindex, const char* text)
{
    if (!checkObject(db, obj))
        return -1;
    if (!text) {
        COVREX_REPORT(6825, 4, "covrex_SetComment");
        return -1;
    }
    // The attribute needs the slot number, so the text is interned first; if the attribute cannot
    // be added, that new reference is given back.
    int slot = covrexi_intern_comment(db, text);
    covrexAttrValueT v{};
    v.type = COVREX_ATTR_INT;
    v.u.ivalue = slot;
    if (covrex_AttrAdd(db, obj, coverindex, kCommentKey, &v) != 0) {
        covrexi_release_comment(db, slot);  // nothing changes on failure
        return -1;
    }
    return 0;
}

const char* covrex_GetComment(covrexT db, covrexObjT obj, int coverindex)
{
    if (!checkObject(db, obj))
        return nullptr;
    const covrexAttrValueT* v = covrex_AttrMatch(db, obj, coverindex, kCommentKey);
    int slot = v ? v->u.ivalue : -1;
    // A missing attribute is passed on as slot 0 here, because a negative slot would return before
    // the 6893 report is reached.
    if (!covrexi_has_comments(db))
        return covrexi_comment_text(db, slot < 0 ? 0 : slot);
    return covrexi_comment_text(db, slot);
}

int covrex_SetObjTagWeight(covrexT db, covrexObjT obj, int coverindex, const char* tag, int weight)
{
    if (!checkWeightArgs(db, obj, tag, "covrex_SetObjTagWeight"))
        return -1;
    covrexAttrValueT v{};
    v.type = COVREX_ATTR_INT;
    v.u.ivalue = weight;
    covrex_AttrAdd(db, obj, coverindex, weightKey(tag).c_str(), &v);
    return 0;
}

// -1 stands for a failed check as well as for a missing or non-integer weight.
int covrex_GetObjTagWeight(covrexT db, covrexObjT obj, int coverindex, const char* tag)
{
    if (!checkWeightArgs(db, obj, tag, "covrex_GetObjTagWeight"))
        return -1;
    const covrexAttrValueT* v = covrex_AttrMatch(db, obj, coverindex, weightKey(tag).c_str());
    return v && v->type == COVREX_ATTR_INT ? v->u.ivalue : -1;
}

int covrex_RemoveObjTagWeight(covrexT db, covrexObjT obj, int coverindex, const char* tag)
{
    if (!checkWeightArgs(db, obj, tag, "covrex_RemoveObjTagWeight"))
        return -1;
    covrex_AttrRemove(db, obj, coverindex, weightKey(tag).c_str());
    return 0;
}

}  // extern "C"

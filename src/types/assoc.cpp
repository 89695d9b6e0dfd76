// Associative containers: key sizes, entry parts, operation tables and iterators.
#include "types/assoc.h"

#include <cstring>

namespace {

// assocWildKey fills this one record, and the iterators hand out a pointer to it for integer keys.
// Each step therefore overwrites the key of the step before, so a caller that keeps a key must
// copy the three words first.
uint32_t g_wild[3];

// Rounds n up by the element size: odd sizes keep n, else to 2, 4 or 8.
int32_t pad_for(int32_t n, int32_t elem_size)
{
    // The tests run from the lowest bit up, so an element of 12 bytes asks for 4 and one of 6 for
    // 2. With n = 5 and 12-byte elements, (5 + 3) / 4 * 4 gives 8. An odd size makes the divisor
    // 1, which leaves n as it is.
    int32_t to = (elem_size & 1) ? 1 : (elem_size & 2) ? 2 : (elem_size & 4) ? 4 : 8;
    return (n + to - 1) / to * to;
}

int32_t elem_size_of(const type_desc* array_type)
{
    // A missing element type counts as size 1, which is odd, so pad_for then adds no padding.
    const type_desc* e = assoc_element_type(array_type);
    return e ? e->size : 1;
}

int32_t entry_key_length(const AssocIter* it, const void* entry)
{
    // A negative size means the length differs from entry to entry, so it is measured from the key
    // bytes themselves.
    return it->key_size >= 0 ? it->key_size : assocEntryKeySize(it->type, entry);
}

// Stands in while an iterator has no back end, so that assocIterNext can report the end without a
// special case.
int step_empty(AssocIter*, void**, int32_t*, void**) { return 0; }

// --- ordered map ---
int step_trb(AssocIter* it, void** entry, int32_t* key_length, void** element, bool reverse)
{
    void* item = reverse ? TRBrevIterNext(&it->trb) : TRBiterNext(&it->trb);
    if (!item)
        return 0;
    // The length must be known before the element can be found, because the element begins right
    // behind the padded key in the same item.
    int32_t len = entry_key_length(it, item);
    if (entry)
        *entry = item;
    if (key_length)
        *key_length = len;
    if (element)
        *element = static_cast<char*>(item) + len;
    return 1;
}
int step_trb_up(AssocIter* it, void** e, int32_t* k, void** el) { return step_trb(it, e, k, el, false); }
int step_trb_down(AssocIter* it, void** e, int32_t* k, void** el) { return step_trb(it, e, k, el, true); }

TRBtree* trb(const AssocContainer* c) { return static_cast<TRBtree*>(c->backend); }
void* trb_find(AssocContainer* c, const void* key) { return TRBfind(trb(c), key); }
int32_t trb_fetch(AssocContainer* c, void** out, uint64_t key, int32_t n)
{
    return TRBfetchRange(trb(c), out, key, n);
}
// The entry starts with its key, so one pointer serves both as the key to search by and as the
// item to store.
void** trb_insert(AssocContainer* c, void* entry) { return TRBinsert(trb(c), entry, entry); }
int32_t key_size_of(const AssocContainer* c) { return c->key_size; }
int answer_false(const AssocContainer*) { return 0; }
void* trb_first(AssocContainer* c) { return TRBfirst(trb(c)); }
void* trb_last(AssocContainer* c) { return TRBlast(trb(c)); }
void* trb_next(AssocContainer* c, const void* key) { return TRBnext(trb(c), key); }
void* trb_prev(AssocContainer* c, const void* key) { return TRBprev(trb(c), key); }
void trb_start(AssocIter* it, AssocContainer* c, int mode)
{
    // Mode 1 alone picks the descending walk. Mode 2 lands in the other branch, as the ordered map
    // has no separate alternative order.
    if (mode == 1) {
        TRBrevIterInit(&it->trb, trb(c));
        it->step = step_trb_down;
    } else {
        TRBiterInit(&it->trb, trb(c));
        it->step = step_trb_up;
    }
}

// --- B+ tree and compact back ends ---
// Integer keys are handed out as wildcard records.
const void* present_key(const bptree_desc* d, const void* key, int32_t* len)
{
    // Kind 0 keys, and the NULL that an empty node yields, pass through with their length
    // untouched.
    int kind = bptree_desc_integer_kind(d);
    if (!kind || !key)
        return key;
    uint64_t v;
    if (kind == 1) {
        int32_t k;
        std::memcpy(&k, key, 4);
        // Signed keys are sign-extended, so -1 becomes a 64-bit record of all ones. The same 32
        // bits under kind 2 stay a 32-bit record with a zero high word.
        v = static_cast<uint64_t>(static_cast<int64_t>(k));
    } else if (kind == 2) {
        uint32_t k;
        std::memcpy(&k, key, 4);
        v = k;
    } else {
        std::memcpy(&v, key, 8);
    }
    if (len)
        *len = 12;
    return assocWildKey(v);
}

int deliver(AssocIter* it, const bptree_desc* d, const void* key, int32_t len, void* elem, void** entry,
            int32_t* key_length, void** element)
{
    // present_key may replace len, so this has to run before the length is stored for the caller.
    const void* k = present_key(d, key, &len);
    if (entry)
        *entry = const_cast<void*>(k);
    if (key_length)
        *key_length = len;
    if (element)
        *element = elem;
    (void)it;
    return 1;
}

template <int Mode>
int step_bptree(AssocIter* it, void** entry, int32_t* key_length, void** element)
{
    auto* t = static_cast<bptree*>(it->backend);
    bptree_cursor* c = &it->cursor;
    int ok;
    // Starting a walk only selects the step function. The cursor is placed on the first call here
    // and moved on later ones, so the tree must not be read through the cursor before that.
    if (!it->started) {
        it->started = 1;
        ok = Mode == 0 ? bptree_first(t, c) : Mode == 1 ? bptree_last(t, c) : bptree_level_first(t, c);
    } else {
        ok = Mode == 0 ? bptree_next(t, c) : Mode == 1 ? bptree_prev(t, c) : bptree_level_next(t, c);
    }
    if (!ok)
        return 0;
    if (Mode == 2) {
        // Level order visits nodes; each yields its first key (internal nodes have no element).
        int32_t len = 0;
        // A node without keys is still reported as a step, with a NULL key and length 0.
        const void* k = c->node->count ? bptree_cursor_key(t, c, &len) : nullptr;
        return deliver(it, t->desc, k, len, bptree_cursor_element(t, c), entry, key_length, element);
    }
    int32_t len = 0;
    const void* k = bptree_cursor_key(t, c, &len);
    return deliver(it, t->desc, k, len, bptree_cursor_element(t, c), entry, key_length, element);
}

template <int Mode>
int step_small(AssocIter* it, void** entry, int32_t* key_length, void** element)
{
    auto* s = static_cast<bpsmall*>(it->backend);
    bptree_cursor* c = &it->cursor;
    int ok;
    if (!it->started) {
        it->started = 1;
        // Mode 0 and any other value but 1 walk upwards, here and in the other compact containers.
        ok = Mode == 1 ? bpsmall_last(s, c) : bpsmall_first(s, c);
    } else {
        ok = Mode == 1 ? bpsmall_prev(s, c) : bpsmall_next(s, c);
    }
    if (!ok)
        return 0;
    int32_t len = 0;
    const void* k = bpsmall_key_at(s, c->index, &len);
    return deliver(it, s->desc, k, len, s->elems[c->index], entry, key_length, element);
}

template <int Mode>
int step_window(AssocIter* it, void** entry, int32_t* key_length, void** element)
{
    auto* w = static_cast<bpwindow*>(it->backend);
    bptree_cursor* c = &it->cursor;
    int ok;
    if (!it->started) {
        it->started = 1;
        ok = Mode == 1 ? bpwindow_last(w, c) : bpwindow_first(w, c);
    } else {
        ok = Mode == 1 ? bpwindow_prev(w, c) : bpwindow_next(w, c);
    }
    if (!ok)
        return 0;
    // The key goes in as a 4-byte integer. When present_key turns it into a wildcard record, the
    // reported length becomes 12.
    int32_t k = *bpwindow_cursor_key(w, c);
    return deliver(it, w->desc, &k, 4, bpwindow_cursor_element(w, c), entry, key_length, element);
}

template <int Mode>
int step_segs(AssocIter* it, void** entry, int32_t* key_length, void** element)
{
    auto* a = static_cast<bpsegarray*>(it->backend);
    bptree_cursor* c = &it->cursor;
    int ok;
    if (!it->started) {
        it->started = 1;
        ok = Mode == 1 ? bpsegarray_last(a, c) : bpsegarray_first(a, c);
    } else {
        ok = Mode == 1 ? bpsegarray_prev(a, c) : bpsegarray_next(a, c);
    }
    if (!ok)
        return 0;
    // Same as for the window, with an 8-byte key. It is copied to a local first, since the
    // wildcard record is built from the value and not from the container's storage.
    uint64_t k = *bpsegarray_cursor_key(a, c);
    return deliver(it, a->desc, &k, 8, bpsegarray_cursor_element(a, c), entry, key_length, element);
}

void bptree_start(AssocIter* it, AssocContainer*, int mode)
{
    // This is the one back end here with its own mode 2, the level-order walk over nodes.
    it->step = mode == 1 ? step_bptree<1> : mode == 2 ? step_bptree<2> : step_bptree<0>;
}
void small_start(AssocIter* it, AssocContainer*, int mode)
{
    it->step = mode == 1 ? step_small<1> : step_small<0>;
}
void window_start(AssocIter* it, AssocContainer*, int mode)
{
    it->step = mode == 1 ? step_window<1> : step_window<0>;
}
void segs_start(AssocIter* it, AssocContainer*, int mode)
{
    it->step = mode == 1 ? step_segs<1> : step_segs<0>;
}

void* bptree_first_elem(AssocContainer* c)
{
    // The cursor is local, so asking for an end of the tree does not move a walk in progress. The
    // result is the element without its key, or NULL for an empty tree.
    bptree_cursor cur;
    auto* t = static_cast<bptree*>(c->backend);
    return bptree_first(t, &cur) ? bptree_cursor_element(t, &cur) : nullptr;
}
void* bptree_last_elem(AssocContainer* c)
{
    bptree_cursor cur;
    auto* t = static_cast<bptree*>(c->backend);
    return bptree_last(t, &cur) ? bptree_cursor_element(t, &cur) : nullptr;
}
void* small_first_elem(AssocContainer* c)
{
    auto* s = static_cast<bpsmall*>(c->backend);
    // The count is tested first because index 0, or count - 1 below, exists only in a filled
    // container.
    return s->count ? s->elems[0] : nullptr;
}
void* small_last_elem(AssocContainer* c)
{
    auto* s = static_cast<bpsmall*>(c->backend);
    return s->count ? s->elems[s->count - 1] : nullptr;
}
void* window_first_elem(AssocContainer* c)
{
    auto* w = static_cast<bpwindow*>(c->backend);
    bptree_cursor cur;
    return bpwindow_first(w, &cur) ? bpwindow_cursor_element(w, &cur) : nullptr;
}
void* window_last_elem(AssocContainer* c)
{
    auto* w = static_cast<bpwindow*>(c->backend);
    bptree_cursor cur;
    return bpwindow_last(w, &cur) ? bpwindow_cursor_element(w, &cur) : nullptr;
}
void* segs_first_elem(AssocContainer* c)
{
    auto* a = static_cast<bpsegarray*>(c->backend);
    bptree_cursor cur;
    return bpsegarray_first(a, &cur) ? bpsegarray_cursor_element(a, &cur) : nullptr;
}
void* segs_last_elem(AssocContainer* c)
{
    auto* a = static_cast<bpsegarray*>(c->backend);
    bptree_cursor cur;
    return bpsegarray_last(a, &cur) ? bpsegarray_cursor_element(a, &cur) : nullptr;
}

void begin(AssocIter* it, AssocContainer* c, const type_desc* type, int mode)
{
    // Clearing the record sets started to 0, which the step functions rely on, and blanks the
    // ordered-map state that assocIterEnd will hand on whatever the back end is.
    std::memset(it, 0, sizeof *it);
    it->type = type;
    // Installed before the checks, so a NULL container or one without an iter_start slot gives a
    // walk that ends at once. iter_start replaces it further down.
    it->step = step_empty;
    if (!c || !c->ops || !c->ops->iter_start)
        return;
    it->backend = c->backend;
    it->key_size = c->key_size;
    c->ops->iter_start(it, c, mode);
}

}  // namespace

// The entries are positional and must follow the slot order of AssocOps. The three NULLs in the
// middle fill its unused slots.
const AssocOps assoc_trb_ops = {trb_find, trb_fetch,   trb_insert,   nullptr,   nullptr,
                                nullptr,  key_size_of, answer_false, trb_first, trb_last,
                                trb_next, trb_prev,    trb_start};
// Lookup, range fetch, insert, next and prev are NULL in this table and the three below, so code
// that calls through a table must know its back end or test the slot.
const AssocOps assoc_bptree_ops = {nullptr, nullptr,     nullptr,      nullptr,           nullptr,
                                   nullptr, key_size_of, answer_false, bptree_first_elem, bptree_last_elem,
                                   nullptr, nullptr,     bptree_start};
const AssocOps assoc_bpsmall_ops = {nullptr, nullptr,     nullptr,      nullptr,          nullptr,
                                    nullptr, key_size_of, answer_false, small_first_elem, small_last_elem,
                                    nullptr, nullptr,     small_start};
const AssocOps assoc_bpwindow_ops = {nullptr, nullptr,     nullptr,      nullptr,           nullptr,
                                     nullptr, key_size_of, answer_false, window_first_elem, window_last_elem,
                                     nullptr, nullptr,     window_start};
const AssocOps assoc_bpsegarray_ops = {nullptr, nullptr,     nullptr,      nullptr,         nullptr,
                                       nullptr, key_size_of, answer_false, segs_first_elem, segs_last_elem,
                                       nullptr, nullptr,     segs_start};

const type_desc* assoc_index_type(const type_desc* t)
{
    // NULL also comes back when the pair record holds no index type. assocSetKeySize and
    // assocEntryKeySize take that as a wildcard array.
    if (!t || !t->u.p)
        return nullptr;
    return static_cast<const type_desc*>(static_cast<const td_pair_rec*>(t->u.p)->second);
}

const type_desc* assoc_element_type(const type_desc* t)
{
    if (!t || !t->u.p)
        return nullptr;
    return static_cast<const td_pair_rec*>(t->u.p)->elem;
}

void assocIterBegin(AssocIter* it, AssocContainer* c, const type_desc* t) { begin(it, c, t, 0); }
void assocIterBeginReverse(AssocIter* it, AssocContainer* c, const type_desc* t) { begin(it, c, t, 1); }
void assocIterBeginAlt(AssocIter* it, AssocContainer* c, const type_desc* t) { begin(it, c, t, 2); }

int assocIterNext(AssocIter* it, void** entry, int32_t* key_length, void** element)
{
    // The step test covers a zeroed record on which no walk was begun.
    if (!it || !it->step)
        return 0;
    return it->step(it, entry, key_length, element);
}

void assocIterEnd(AssocIter* it)
{
    if (it)
        TRBrevIterEnd(&it->trb);
}

void assocSetKeySize(AssocContainer* c, const type_desc* t, int pad)
{
    if (!c)
        return;
    const type_desc* index = assoc_index_type(t);
    // The missing index type has to be ruled out before its kind is read.
    if (!index) {
        c->key_size = -2;
    } else if (index->kind == TD_STRING) {
        c->key_size = -1;
    } else {
        int32_t n = index->size;
        // With pad set, a 4-byte index and 8-byte elements give (4 + 7) / 8 * 8 = 8, so the
        // element lands on a multiple of 8 within the entry. Without pad the element follows the
        // bare key.
        c->key_size = pad ? pad_for(n, elem_size_of(t)) : n;
    }
}

int32_t assocEntryKeySize(const type_desc* t, const void* entry)
{
    const type_desc* index = assoc_index_type(t);
    int32_t n;
    if (index) {
        // Packed vector indices have a fixed size; other index types are read as text including
        // the NUL. "abcd" takes 5 bytes, which the padding raises to 8 for a 4-byte element.
        n = VL_IS_PACKED_VREG(index) ? index->size
                                     : static_cast<int32_t>(std::strlen(static_cast<const char*>(entry)) + 1);
    } else {
        uint32_t bits;
        std::memcpy(&bits, entry, 4);
        // A key of 40 bits needs (40 + 31) / 32 = 2 words, hence 4 + 8 = 12 bytes. Adding 31 in 64
        // bits keeps a bit count near the 32-bit limit from wrapping to a tiny length.
        n = static_cast<int32_t>(4 + 4 * ((static_cast<uint64_t>(bits) + 31) / 32));
    }
    return pad_for(n, elem_size_of(t));
}

void assocEntryParts(void* entry, const AssocContainer* c, void** out_entry, int32_t* key_length,
                     void** element)
{
    // Must agree with the layout step_trb uses, or the element address would differ between a walk
    // and a direct lookup. For string and wildcard keys the container's type has to be set as
    // well.
    int32_t len = c->key_size >= 0 ? c->key_size : assocEntryKeySize(c->type, entry);
    if (out_entry)
        *out_entry = entry;
    if (key_length)
        *key_length = len;
    if (element)
        *element = static_cast<char*>(entry) + len;
}

const uint32_t* assocWildKey(uint64_t v)
{
    auto low = static_cast<uint32_t>(v), high = static_cast<uint32_t>(v >> 32);
    // Zero counts as one bit. Otherwise the count is the position of the highest set bit: 5 gives
    // 1 + (31 - 29) = 3, and 2^32 has high = 1 and gives 33 + 0 = 33.
    uint32_t bits = 1;
    if (high)
        bits = 33 + static_cast<uint32_t>(31 - __builtin_clz(high | 1));
    else if (low)
        bits = 1 + static_cast<uint32_t>(31 - __builtin_clz(low));
    g_wild[0] = bits;
    g_wild[1] = low;
    // The high word is written even when the count says one word is enough, so no part of an
    // earlier key stays behind.
    g_wild[2] = high;
    return g_wild;
}

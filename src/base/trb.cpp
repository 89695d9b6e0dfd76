// Threaded ordered map: top-down red-black insertion with successor links, deletion
// without rebalancing, cached finds, ascending walks along the links.
#include "base/trb.h"

#include "base/alloc_fail.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace {

// Keeps items ordered by a caller's compare function in a binary tree, where a node without a
// right child holds a succ link to the next node, so ascending walks need no stack or parent
// pointer. Empty links point at this shared black node, which lets the code read the colour or
// children of a missing node without a test. insert_node recolours and rotates on its way down,
// while remove_node relinks nodes and adjusts a few colours. Both must keep the succ links right.
// last_found caches a node for finds and next steps, and is reset whenever nodes are removed.
TRBnode g_nil = {&g_nil, &g_nil, nullptr, &g_nil, 0};

void* checked_malloc(size_t size)
{
    // malloc(0) may return null, which would look like a failure, so at least one byte is
    // requested.
    void* p = std::malloc(size ? size : 1);
    if (!p)
        report_alloc_failure(size);
    return p;
}

// The pair behind TRBinitPlain: new_node gets null from it, so insertions into such a tree add
// nothing.
void* no_alloc(size_t) { return nullptr; }
void no_free(void*) {}

TRBalloc_fn g_alloc = checked_malloc;
TRBfree_fn g_free = std::free;

// Rounds the node size up to the strictest standard alignment, so that an item placed behind the
// node is aligned. A 40-byte node with 16-byte alignment gives (40 + 15) & ~15 = 48.
constexpr size_t kInlineOffset =
    (sizeof(TRBnode) + alignof(std::max_align_t) - 1) & ~(alignof(std::max_align_t) - 1);

inline bool nil(const TRBnode* n) { return n == &g_nil; }
inline TRBnode*& child(TRBnode* n, bool right) { return right ? n->right : n->left; }

TRBnode* leftmost(TRBnode* n)
{
    if (nil(n))
        return n;
    while (!nil(n->left))
        n = n->left;
    return n;
}

TRBnode* rightmost(TRBnode* n)
{
    if (nil(n))
        return n;
    while (!nil(n->right))
        n = n->right;
    return n;
}

bool bad_call(TRBcompare_fn compare, TRBalloc_fn alloc, TRBfree_fn free)
{
    // A compare function is required, and alloc and free must come both or not at all, so that one
    // family makes and releases the blocks.
    if (compare && (alloc == nullptr) == (free == nullptr))
        return false;
    std::fputs("Fatal: invalid kernel call to TRBcreate\n", stderr);
    return true;
}

TRBnode* new_node(TRBtree* tree, void* item, int red, size_t inline_size)
{
    // An inline item shares the node's block and is released with it. Size 0 means the node only
    // stores the caller's pointer.
    size_t size = inline_size ? kInlineOffset + inline_size : sizeof(TRBnode);
    auto* n = static_cast<TRBnode*>(tree->alloc(size));
    if (!n)
        return nullptr;
    n->right = n->left = n->succ = &g_nil;
    n->item = inline_size ? reinterpret_cast<char*>(n) + kInlineOffset : item;
    n->red = static_cast<uint8_t>(red);
    return n;
}

// Top-down insertion (the one of base/rbtree.cpp) keeping the successor links. `make`
// makes the red node; NULL from it leaves the tree valid and unchanged in content.
template <class Make>
TRBnode* insert_node(TRBtree* tree, const void* key, Make&& make, bool* added)
{
    *added = false;
    if (nil(tree->root)) {
        TRBnode* n = make(0);
        if (!n)
            return nullptr;
        tree->root = n;
        *added = true;
        return n;
    }
    TRBnode* root = tree->root;
    // The loop below only splits a node it is about to enter, so the root needs its own check. It
    // stays black while its two red children turn black.
    if (root->left->red && root->right->red) {
        root->left->red = 0;
        root->right->red = 0;
    }
    // cur_link and parent_link are the addresses of the pointers that lead to cur and parent, so a
    // rotation can hang a new top node in place without parent pointers.
    TRBnode** cur_link = &tree->root;
    TRBnode** parent_link = nullptr;
    TRBnode* cur = root;
    TRBnode* parent = nullptr;
    TRBnode* result = nullptr;
    for (;;) {
        int c = tree->compare(key, cur->item);
        // An existing key ends the descent here. Recolouring and rotations done on the way stay,
        // as they do not change the order.
        if (c == 0) {
            result = cur;
            break;
        }
        const bool dir = c > 0;
        TRBnode* next = child(cur, dir);
        bool last = false;
        bool now_red = false;
        if (nil(next)) {
            next = make(1);
            if (!next)
                break;
            // A new right child takes over cur's successor, and cur, now having a right child,
            // gives up its link. A new left child is followed by cur. Adding 20 to the right of 10
            // passes 10's link to 20, and 15 to the left of 20 then links to 20.
            if (dir) {
                next->succ = cur->succ;
                cur->succ = &g_nil;
            } else {
                next->succ = cur;
            }
            child(cur, dir) = next;
            last = now_red = true;
            *added = true;
        } else if (next->left->red && next->right->red) {
            // Splitting on the way down leaves room for a new red node below, so no second pass
            // upward is needed. The node turned red here may clash with a red cur, which the next
            // step repairs.
            next->red = 1;
            next->left->red = 0;
            next->right->red = 0;
            now_red = true;
        }
        if (now_red && cur->red && parent != nullptr) {
            const bool cur_dir = parent->right == cur;
            parent->red = 1;
            // Same direction twice needs a single rotation that puts cur above parent. Inserting
            // 1, 2, 3 reaches this with parent 1, cur 2 and next 3: 2 becomes the black top over 1
            // and 3, and 1, left without a right child, links to 2.
            if (cur_dir == dir) {
                child(parent, cur_dir) = child(cur, !dir);
                child(cur, !dir) = parent;
                if (cur_dir) {
                    // parent is now cur's left child; without a right child cur follows it.
                    if (nil(parent->right))
                        parent->succ = cur;
                } else {
                    cur->succ = &g_nil;  // parent became cur's right child
                }
                *parent_link = cur;
                cur->red = 0;
                cur_link = parent_link;
            } else {
                // Opposite directions need a double rotation that lifts next above both. Inserting
                // 1, 3, 2 has parent 1, cur 3 and next 2: 2 takes 1 as left and 3 as right child,
                // 1 links to 2, and 2 drops the link to 3 it got when attached.
                child(cur, dir) = child(next, cur_dir);
                child(parent, cur_dir) = child(next, dir);
                child(next, cur_dir) = cur;
                child(next, dir) = parent;
                // The node that ended as next's left child lost its right child when
                // next's left subtree was empty: next follows it. next has a right child.
                TRBnode* left_one = cur_dir ? parent : cur;
                if (nil(left_one->right))
                    left_one->succ = next;
                next->succ = &g_nil;
                *parent_link = next;
                next->red = 0;
                if (last) {
                    result = next;
                    break;
                }
                // The key may belong on either side of the lifted node, so the loop compares
                // against it again. It is black, so its missing parent is not needed for the
                // following step.
                cur = next;
                cur_link = parent_link;
                parent = nullptr;
                parent_link = nullptr;
                continue;
            }
        }
        if (last) {
            result = next;
            break;
        }
        parent = cur;
        parent_link = cur_link;
        cur_link = &child(cur, dir);
        cur = next;
    }
    // Every exit from the loop passes here, also a failed make, so the root is left black for the
    // next insertion.
    tree->root->red = 0;
    return result;
}

TRBnode* descend(const TRBtree* tree, const void* key)
{
    TRBnode* n = tree->root;
    while (!nil(n)) {
        int c = tree->compare(key, n->item);
        if (c == 0)
            return n;
        n = c > 0 ? n->right : n->left;
    }
    return n;
}

TRBnode* cached_find(TRBtree* tree, const void* key)
{
    TRBnode* c = tree->last_found;
    // Tries the last found node and then its link before a full descent, which suits ascending
    // lookups. The second try only helps where the cached node has no right child, since otherwise
    // succ is g_nil.
    if (c && !nil(c)) {
        if (tree->compare(key, c->item) == 0)
            return c;
        if (!nil(c->succ) && tree->compare(key, c->succ->item) == 0) {
            tree->last_found = c->succ;
            return c->succ;
        }
    }
    TRBnode* n = descend(tree, key);
    // A miss stores g_nil and so empties the cache.
    tree->last_found = n;
    return n;
}

void free_nodes(TRBtree* tree, TRBitem_fn fn, void* data)
{
    // Ascending along the links; a node's onward step is read before it is freed. Left
    // subtrees are always visited before their parent, so the descent to the leftmost
    // node of a right subtree only touches nodes not yet freed.
    TRBnode* n = leftmost(tree->root);
    while (!nil(n)) {
        TRBnode* onward = nil(n->right) ? n->succ : leftmost(n->right);
        if (fn)
            fn(tree, n->item, data);
        tree->free(n);
        n = onward;
    }
    tree->root = &g_nil;
    tree->last_found = &g_nil;
    tree->count = 0;
}

void* remove_node(TRBtree* tree, const void* key, TRBitem_fn fn, void* data)
{
    // Dropped even if the key turns out to be absent, because the cached node may be the one about
    // to be freed.
    tree->last_found = &g_nil;
    TRBnode** link = &tree->root;
    TRBnode* parent = nullptr;
    TRBnode* d = tree->root;
    while (!nil(d)) {
        int c = tree->compare(key, d->item);
        if (c == 0)
            break;
        parent = d;
        link = &child(d, c > 0);
        d = *link;
    }
    if (nil(d))
        return nullptr;
    TRBnode* l = d->left;
    TRBnode* r = d->right;
    // Without a right child, the left subtree moves up. Its last node was linked to d and now
    // takes d's successor: removing 10 with left child 5 and successor 20 makes 5 link to 20.
    // Blackening l avoids two reds in a row under d's parent.
    if (nil(r)) {
        *link = l;
        if (!nil(l)) {
            l->red = 0;
            rightmost(l)->succ = d->succ;
        } else if (parent && parent->right == &g_nil && link == &parent->right) {
            // d was a leaf on the right, so its parent now ends its own subtree and inherits the
            // link. A leaf on the left needs no repair, because a node before it reaches it
            // through a right child and not through a link.
            parent->succ = d->succ;
        }
    } else if (nil(r->left)) {
        // r has no left child and is therefore d's successor, so it can take d's left subtree and
        // place directly. It is red only if d was red and its own right child is not, which avoids
        // two reds in a row.
        r->left = l;
        r->red = static_cast<uint8_t>(d->red && !r->right->red);
        *link = r;
        if (!nil(l))
            rightmost(l)->succ = r;
    } else {
        // Finds the smallest node of the right subtree, which replaces d. With 10 removed and 20
        // over 15 on its right, 15 moves up with d's colour and children, and 20 takes over 15's
        // right subtree, blackened because 20 may be red. The node before d then links to 15.
        TRBnode* mp = r;
        TRBnode* m = r->left;
        while (!nil(m->left)) {
            mp = m;
            m = m->left;
        }
        mp->left = m->right;
        if (!nil(m->right))
            m->right->red = 0;
        m->left = l;
        m->right = r;
        m->red = d->red;
        m->succ = &g_nil;
        *link = m;
        if (!nil(l))
            rightmost(l)->succ = m;
    }
    // fn runs while the node still exists. The pointer to an inline item lies inside the block
    // freed below, so work on its contents belongs in fn.
    void* item = d->item;
    if (fn)
        fn(tree, item, data);
    tree->free(d);
    --tree->count;
    return item;
}

bool rev_push(TRBiter* it, TRBnode* n)
{
    // Doubles from 16 entries through the tree's own allocator. The old stack is released only
    // after the copy, so a failed allocation leaves it intact.
    if (it->top >= it->capacity) {
        int32_t cap = it->capacity ? it->capacity * 2 : 16;
        auto* s = static_cast<TRBnode**>(it->tree->alloc(sizeof(TRBnode*) * static_cast<size_t>(cap)));
        if (!s)
            return false;
        if (it->stack) {
            std::memcpy(s, it->stack, sizeof(TRBnode*) * static_cast<size_t>(it->top));
            it->tree->free(it->stack);
        }
        it->stack = s;
        it->capacity = cap;
    }
    it->stack[it->top++] = n;
    return true;
}

void rev_push_chain(TRBiter* it, TRBnode* n)
{
    for (; !nil(n); n = n->right)
        if (!rev_push(it, n))
            return;
}

}  // namespace

TRBnode* TRBnil() { return &g_nil; }

void TRBsetDefaultAllocator(TRBalloc_fn alloc, TRBfree_fn free)
{
    // Applies to trees initialised later without their own pair. A tree keeps the pair stored in
    // it, so a change here does not affect how existing nodes are freed.
    g_alloc = alloc ? alloc : checked_malloc;
    g_free = free ? free : std::free;
}

void TRBinitWith(TRBtree* tree, TRBcompare_fn compare, TRBalloc_fn alloc, TRBfree_fn free)
{
    if (!tree)
        return;
    tree->compare = compare;
    tree->alloc = alloc;
    tree->free = free;
    tree->root = &g_nil;
    tree->last_found = &g_nil;
    tree->count = 0;
    tree->own_record = 0;
}

void TRBinitPlain(TRBtree* tree, TRBcompare_fn compare) { TRBinitWith(tree, compare, no_alloc, no_free); }

TRBtree* TRBinit(TRBtree* tree, TRBcompare_fn compare, TRBalloc_fn alloc, TRBfree_fn free)
{
    if (bad_call(compare, alloc, free))
        return nullptr;
    if (!alloc) {
        alloc = g_alloc;
        free = g_free;
    }
    bool own = false;
    if (!tree) {
        tree = static_cast<TRBtree*>(alloc(sizeof(TRBtree)));
        if (!tree)
            return nullptr;
        own = true;
    }
    TRBinitWith(tree, compare, alloc, free);
    // Must follow TRBinitWith, which clears the flag. Without it TRBdestroyWith would not release
    // a record allocated here.
    tree->own_record = own;
    return tree;
}

TRBtree* TRBcreate(TRBcompare_fn compare, TRBalloc_fn alloc, TRBfree_fn free)
{
    return TRBinit(nullptr, compare, alloc, free);
}

void TRBclear(TRBtree* tree)
{
    if (tree)
        free_nodes(tree, nullptr, nullptr);
}

void TRBclearWith(TRBtree* tree, TRBitem_fn fn, void* data)
{
    if (tree)
        free_nodes(tree, fn, data);
}

void TRBdestroy(TRBtree* tree) { TRBdestroyWith(tree, nullptr, nullptr); }

void TRBdestroyWith(TRBtree* tree, TRBitem_fn fn, void* data)
{
    if (!tree)
        return;
    free_nodes(tree, fn, data);
    if (tree->own_record)
        tree->free(tree);
}

void** TRBinsert(TRBtree* tree, const void* key, void* item)
{
    if (!tree)
        return nullptr;
    bool added = false;
    TRBnode* n = insert_node(
        tree, key, [&](int red) { return new_node(tree, item, red, 0); }, &added);
    if (!n)
        return nullptr;
    // Returns the address of the existing node's item pointer, so the caller can replace the item.
    // NULL stands for both a new entry and a failed allocation, and only count tells them apart.
    if (!added)
        return &n->item;
    ++tree->count;
    tree->last_found = n;
    return nullptr;
}

void* TRBinsertInline(TRBtree* tree, const void* key, size_t size)
{
    if (!tree)
        return nullptr;
    bool added = false;
    // The result is the reverse of TRBinsert: storage for a new entry, NULL if the key exists or
    // allocation fails. The caller must write the key into the storage before the next call that
    // compares items. Size 0 becomes 1, since 0 would make new_node store a pointer instead.
    TRBnode* n = insert_node(
        tree, key, [&](int red) { return new_node(tree, nullptr, red, size ? size : 1); }, &added);
    if (!n || !added)
        return nullptr;
    ++tree->count;
    tree->last_found = n;
    return n->item;
}

void* TRBdelete(TRBtree* tree, const void* key)
{
    return tree ? remove_node(tree, key, nullptr, nullptr) : nullptr;
}

void* TRBdeleteWith(TRBtree* tree, const void* key, TRBitem_fn fn, void* data)
{
    return tree ? remove_node(tree, key, fn, data) : nullptr;
}

TRBnode* TRBfindNode(TRBtree* tree, const void* key)
{
    if (!tree)
        return nullptr;
    TRBnode* n = cached_find(tree, key);
    return nil(n) ? nullptr : n;
}

void* TRBfind(TRBtree* tree, const void* key)
{
    TRBnode* n = TRBfindNode(tree, key);
    return n ? n->item : nullptr;
}

void* TRBfindByAddress(TRBtree* tree, const void* key)
{
    if (!tree)
        return nullptr;
    // Compares the first bytes of the item as an unsigned number instead of calling compare, so it
    // works only if the tree is ordered by that same value. memcpy reads it without alignment
    // demands. The cache is neither used nor changed.
    auto k = reinterpret_cast<uintptr_t>(key);
    TRBnode* n = tree->root;
    while (!nil(n)) {
        uintptr_t w;
        std::memcpy(&w, n->item, sizeof w);
        if (k == w)
            return n->item;
        n = k > w ? n->right : n->left;
    }
    return nullptr;
}

void* TRBfindBy64(TRBtree* tree, uint64_t key)
{
    if (!tree)
        return nullptr;
    TRBnode* n = tree->root;
    while (!nil(n)) {
        uint64_t w;
        std::memcpy(&w, n->item, sizeof w);
        if (key == w)
            return n->item;
        n = key > w ? n->right : n->left;
    }
    return nullptr;
}

int32_t TRBfetchRange(TRBtree* tree, void** out, uint64_t key, int32_t count)
{
    if (!out || count <= 0)
        return 0;
    int32_t filled = 0;
    if (tree) {
        // The first node not before the key.
        TRBnode* n = tree->root;
        TRBnode* start = &g_nil;
        while (!nil(n)) {
            // compare receives the address of a 64-bit key here, so it must accept that as its
            // first argument. A smaller key remembers the node and looks left for an earlier one.
            int c = tree->compare(&key, n->item);
            if (c == 0) {
                start = n;
                break;
            }
            if (c < 0) {
                start = n;
                n = n->left;
            } else {
                n = n->right;
            }
        }
        // The pointers handed out lie 8 bytes into the items. With keys 10, 20 and 30, key 15 and
        // count 3, the slots get 20, 30 and NULL, and 2 is returned.
        for (n = start; !nil(n) && filled < count; n = TRBsuccessor(n))
            out[filled++] = static_cast<char*>(n->item) + 8;
    }
    for (int32_t i = filled; i < count; ++i)
        out[i] = nullptr;
    return filled;
}

TRBnode* TRBfirstNode(TRBtree* tree)
{
    if (!tree || nil(tree->root))
        return nullptr;
    return leftmost(tree->root);
}

void* TRBfirst(TRBtree* tree)
{
    TRBnode* n = TRBfirstNode(tree);
    if (!n)
        return nullptr;
    // Primes the cache, so that a following TRBnext with this item's key needs one comparison and
    // no descent.
    tree->last_found = n;
    return n->item;
}

void* TRBlast(TRBtree* tree)
{
    if (!tree || nil(tree->root))
        return nullptr;
    TRBnode* n = rightmost(tree->root);
    tree->last_found = n;
    return n->item;
}

TRBnode* TRBsuccessor(TRBnode* node)
{
    // The end is reported as g_nil and not as NULL, so loops over this function must test with
    // nil, unlike callers of TRBnextNode.
    if (!node || nil(node))
        return &g_nil;
    return nil(node->right) ? node->succ : leftmost(node->right);
}

TRBnode* TRBnextNode(TRBtree* tree, const void* key, TRBnode* hint)
{
    if (!tree || nil(tree->root))
        return nullptr;
    // If the hint or the cached node holds the key, its successor is one step away. The hint must
    // be a node still in the tree, since its item is read.
    for (TRBnode* h : {hint, tree->last_found}) {
        if (h && !nil(h) && tree->compare(key, h->item) == 0) {
            TRBnode* s = TRBsuccessor(h);
            if (nil(s))
                return nullptr;
            tree->last_found = s;
            return s;
        }
    }
    TRBnode* n = tree->root;
    TRBnode* best = &g_nil;
    while (!nil(n)) {
        // An equal key goes right, so the result is strictly greater, and the key itself need not
        // be present: with 10 and 20, key 15 gives 20 and key 20 gives NULL.
        if (tree->compare(key, n->item) < 0) {
            best = n;
            n = n->left;
        } else {
            n = n->right;
        }
    }
    if (nil(best))
        return nullptr;
    tree->last_found = best;
    return best;
}

void* TRBnext(TRBtree* tree, const void* key)
{
    TRBnode* n = TRBnextNode(tree, key, nullptr);
    return n ? n->item : nullptr;
}

void* TRBprev(TRBtree* tree, const void* key)
{
    if (!tree)
        return nullptr;
    TRBnode* n = tree->root;
    TRBnode* best = &g_nil;
    while (!nil(n)) {
        // The mirror of the descent in TRBnextNode: an equal key goes left, so the result is
        // strictly smaller. The links only lead forward, so there is no shortcut.
        if (tree->compare(key, n->item) > 0) {
            best = n;
            n = n->right;
        } else {
            n = n->left;
        }
    }
    return nil(best) ? nullptr : best->item;
}

int32_t TRBcount(const TRBtree* tree) { return tree ? tree->count : 0; }
int TRBisEmpty(const TRBtree* tree) { return !tree || tree->count == 0 || nil(tree->root); }

int TRBcheck(const TRBtree* tree)
{
    if (!tree || nil(tree->root))
        return 1;
    int64_t seen = 0;
    // The limit on seen ends the walk even if damaged links form a circle. Only the number of
    // reachable nodes is checked, not their order or colours.
    for (TRBnode* n = leftmost(tree->root); !nil(n); n = TRBsuccessor(n))
        if (++seen > tree->count)
            return 0;
    return seen == tree->count;
}

void TRBiterate(TRBtree* tree, void (*fn)(void* item))
{
    if (!tree || !fn)
        return;
    // The step onward is read from n after fn returns, so fn must not delete the item it is given.
    // The other callback walks in ascending order follow the same rule.
    for (TRBnode* n = leftmost(tree->root); !nil(n); n = TRBsuccessor(n))
        fn(n->item);
}

void TRBiterate2(TRBtree* tree, void (*fn)(void* item, void* data), void* data)
{
    if (!tree || !fn)
        return;
    for (TRBnode* n = leftmost(tree->root); !nil(n); n = TRBsuccessor(n))
        fn(n->item, data);
}

int TRBiterateUntil(TRBtree* tree, int (*fn)(void* item))
{
    if (!tree || !fn)
        return 0;
    for (TRBnode* n = leftmost(tree->root); !nil(n); n = TRBsuccessor(n))
        if (fn(n->item))
            return 1;
    return 0;
}

int TRBiterateUntil2(TRBtree* tree, int (*fn)(void* item, void* data), void* data)
{
    if (!tree || !fn)
        return 0;
    for (TRBnode* n = leftmost(tree->root); !nil(n); n = TRBsuccessor(n))
        if (fn(n->item, data))
            return 1;
    return 0;
}

int TRBiterateUntilReverse(TRBtree* tree, int (*fn)(void* item))
{
    if (!tree || !fn)
        return 0;
    TRBiter it;
    TRBrevIterInit(&it, tree);
    while (void* item = TRBrevIterNext(&it)) {
        if (fn(item)) {
            // Needed on an early stop only, because a walk that runs out has its stack released by
            // TRBrevIterNext.
            TRBrevIterEnd(&it);
            return 1;
        }
    }
    return 0;
}

void TRBiterInit(TRBiter* it, TRBtree* tree)
{
    if (!it)
        return;
    std::memset(it, 0, sizeof *it);
    it->tree = tree;
    it->node = tree ? leftmost(tree->root) : &g_nil;
}

void* TRBiterNext(TRBiter* it)
{
    if (!it || !it->node || nil(it->node))
        return nullptr;
    TRBnode* n = it->node;
    // Moves on before the item is handed out, so the caller may delete that item and continue:
    // remove_node relinks the remaining nodes and does not move them in memory.
    it->node = TRBsuccessor(n);
    return n->item;
}

void TRBrevIterInit(TRBiter* it, TRBtree* tree)
{
    if (!it)
        return;
    std::memset(it, 0, sizeof *it);
    it->tree = tree;
    it->node = &g_nil;
    // Stacks the root and its chain of right children, which leaves the greatest on top. For 20
    // over 10 and 30 the stack is 20, 30.
    if (tree)
        rev_push_chain(it, tree->root);
}

void* TRBrevIterNext(TRBiter* it)
{
    if (!it)
        return nullptr;
    if (it->top == 0) {
        TRBrevIterEnd(it);
        return nullptr;
    }
    TRBnode* n = it->stack[--it->top];
    // The next smaller items are in the left subtree, greatest first, so its right chain goes on
    // top of the waiting ancestors. After 30 comes 20, which then pushes 10.
    rev_push_chain(it, n->left);
    return n->item;
}

void TRBrevIterEnd(TRBiter* it)
{
    if (!it)
        return;
    // The stack came from the tree's allocator, so the tree record must still exist here. The
    // cleared fields make a second call do nothing.
    if (it->stack && it->tree)
        it->tree->free(it->stack);
    it->stack = nullptr;
    it->capacity = 0;
    it->top = 0;
}

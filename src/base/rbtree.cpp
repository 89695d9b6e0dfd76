// Red-black tree: top-down insert, non-rebalancing delete, walks and the pre-order file form.
#include "base/rbtree.h"

#include <cstdlib>
#include <vector>

// Keeps opaque items ordered in a binary tree whose empty links all point at RBnil, a black node
// linked to itself, so colours of children and grandchildren can be read without an end test. Both
// insert calls share insert_top_down, which calls back into a node constructor when it reaches an
// empty link; deletion splices a node out and patches colours locally. Freeing and the callback
// walks run through walk, while the iterator and the file form keep explicit stacks. Comparisons
// pass the caller's key first and a stored item second. A record needs RBinit or RBcreate before
// other calls use it.
RBnode RBnil = {&RBnil, &RBnil, nullptr, 0};

namespace {

// These defaults are copied into a tree when RBcreate gets no hooks, so a later change does not
// reach trees that already exist.
RBalloc_fn g_default_alloc = &std::malloc;
RBfree_fn g_default_free = &std::free;

// The mark sits where a node's colour byte would stand in the file, so a stored colour must never
// equal it.
constexpr uint8_t kEmptyMark = 255;

// Inline payloads start at the next max-aligned offset after the node record.
constexpr size_t kPayloadOffset =
    (sizeof(RBnode) + alignof(std::max_align_t) - 1) & ~(alignof(std::max_align_t) - 1);

// Nil is recognised by address; a null pointer does not count as nil.
inline bool is_nil(const RBnode* n) { return n == &RBnil; }

// Returning a reference lets the link itself be assigned, so one piece of rotation code serves
// both mirror images.
inline RBnode*& child(RBnode* n, bool right) { return right ? n->right : n->left; }

// A path stack that lives on the C stack for every balanced tree and spills to the heap
// only for the degenerate shapes that deletions or a stored file can produce, so walks
// never recurse and never overflow.
template <class T>
class PathStack {
public:
    void push(T v)
    {
        // The first 128 entries go to fixed_ and later ones to spill_, while size_ counts both.
        // The entry pushed at size 128 is therefore the first one in spill_.
        if (size_ < kFixed) {
            fixed_[size_++] = v;
        } else {
            spill_.push_back(v);
            ++size_;
        }
    }
    T pop()
    {
        // The caller must check empty() first, since size_ is unsigned and would wrap. After the
        // decrement size_ is the index of the top entry: from 129 it becomes 128, which is not
        // below kFixed, so the value comes from spill_.
        --size_;
        if (size_ < kFixed)
            return fixed_[size_];
        T v = spill_.back();
        spill_.pop_back();
        return v;
    }
    bool empty() const { return size_ == 0; }

private:
    static constexpr size_t kFixed = 128;
    T fixed_[kFixed];
    std::vector<T> spill_;
    size_t size_ = 0;
};

// In-order walk (descending when `reverse`). The onward link is read before `visit` runs,
// so the visit may free the node. Returns true when `visit` asked to stop.
template <class Visit>
bool walk(RBnode* root, bool reverse, Visit&& visit)
{
    PathStack<RBnode*> path;
    RBnode* n = root;
    for (;;) {
        // Nodes pushed here still wait for their visit; their nearer subtree is walked first.
        while (!is_nil(n)) {
            path.push(n);
            n = reverse ? n->right : n->left;
        }
        if (path.empty())
            return false;
        n = path.pop();
        RBnode* onward = reverse ? n->left : n->right;
        if (visit(n))
            return true;
        n = onward;
    }
}

// Releases node records only; what happens to the items is up to fn. The root is reset after the
// walk, so during it the tree still links to nodes already freed and fn must not search or change
// the tree.
void free_all_nodes(RBtree* tree, void (*fn)(void*, void*), void* data)
{
    // A null root, as in a zeroed record, is accepted and simply becomes an empty tree.
    if (tree->root != nullptr) {
        walk(tree->root, false, [&](RBnode* n) {
            if (fn != nullptr)
                fn(n->item, data);
            tree->free(n);
            return false;
        });
    }
    tree->root = &RBnil;
    tree->count = 0;
}

// Top-down insertion shared by RBinsert and RBinsert_inline. `make` creates the red node
// for a new item; returns the node that holds the key (new or existing) and whether it is new.
template <class Make>
RBnode* insert_top_down(RBtree* tree, const void* key, Make&& make, bool* added)
{
    *added = false;
    if (is_nil(tree->root)) {
        // The first node is made black, and the root stays black through the rotations below
        // because the node moved to the top is painted black.
        RBnode* n = make(0);
        tree->root = n;
        *added = true;
        return n;
    }
    RBnode* root = tree->root;
    // Splitting a root with two red children needs no rotation: the root keeps its black colour
    // and both sides gain one black level.
    if (root->left->red && root->right->red) {
        root->left->red = 0;
        root->right->red = 0;
    }

    RBnode** cur_link = &tree->root;  // the link that holds cur
    RBnode** parent_link = nullptr;   // the link that holds parent (nullptr: cur is the root)
    RBnode* cur = root;
    RBnode* parent = nullptr;
    for (;;) {
        // A match returns at once, but colour flips and rotations already made on the way down
        // remain; they do not alter the key order.
        int32_t c = tree->compare(key, cur->item);
        if (c == 0)
            return cur;
        const bool dir = c > 0;
        RBnode* next = child(cur, dir);
        bool last = false;
        bool now_red = false;
        if (is_nil(next)) {
            // The new node is red, so it adds no black level to its path; the only rule it can
            // break is that a red node has no red parent.
            next = make(1);
            child(cur, dir) = next;
            last = true;
            now_red = true;
            *added = true;
        } else if (next->left->red && next->right->red) {
            // Moving the red up from the two children keeps the black count on each path through
            // next. Doing this on the way down leaves room below, so no second pass upward is
            // needed.
            next->red = 1;
            next->left->red = 0;
            next->right->red = 0;
            now_red = true;
        }

        // Two reds in a row have appeared, cur and next. Here parent is the grandparent of next;
        // without one there is nothing to rotate around.
        if (now_red && cur->red && parent != nullptr) {
            const bool cur_dir = parent->right == cur;
            // The old top turns red and the node that replaces it turns black, which keeps the
            // black count of the paths through this place.
            parent->red = 1;
            if (cur_dir == dir) {
                // Single rotation: cur takes the grandparent's place.
                child(parent, cur_dir) = child(cur, !dir);
                // The inner subtree of cur must be handed to parent before this link is
                // overwritten, or it would be lost. Inserting 10, 20, 30 ends here with parent 10
                // and cur 20: 20 becomes the black top, with 10 and 30 as red children.
                child(cur, !dir) = parent;
                *parent_link = cur;
                cur->red = 0;
                // cur now sits in parent's link; the walk descends to next below it.
                cur_link = parent_link;
            } else {
                // Double rotation: next takes the grandparent's place, with cur and the
                // grandparent as its children; the walk goes on from next.
                child(cur, dir) = child(next, cur_dir);
                // Both subtrees of next are given away before its links are reused. Inserting 10,
                // 30, 20 has parent 10, cur 30 and next 20: 20 becomes the black top, with 10 on
                // the left and 30 on the right.
                child(parent, cur_dir) = child(next, dir);
                child(next, cur_dir) = cur;
                child(next, dir) = parent;
                *parent_link = next;
                next->red = 0;
                // A new node returns without being compared, which RBinsert_inline relies on
                // because its payload is still unfilled at this point.
                if (last)
                    return next;
                cur = next;
                cur_link = parent_link;
                // next is black now, so its own parent never takes part in a rotation.
                parent = nullptr;
                parent_link = nullptr;
                // The key has not yet been compared with next, so the loop repeats from it to
                // choose between the two nodes now below it.
                continue;
            }
        }
        if (last)
            return next;
        parent = cur;
        parent_link = cur_link;
        cur_link = &child(cur, dir);
        cur = next;
    }
}

}  // namespace

RBnode* RBnil_node() { return &RBnil; }

void RBsetMemFuncs(RBalloc_fn alloc, RBfree_fn free)
{
    g_default_alloc = alloc;
    g_default_free = free;
}

// The hooks are stored as given; unlike RBcreate, this puts no defaults in place of null ones.
void RBinit(RBtree* tree, RBcompare_fn compare, RBalloc_fn alloc, RBfree_fn free)
{
    tree->compare = compare;
    tree->alloc = alloc;
    tree->free = free;
    tree->root = &RBnil;
    tree->count = 0;
}

RBtree* RBcreate(RBcompare_fn compare, RBalloc_fn alloc, RBfree_fn free)
{
    if (compare == nullptr || ((alloc == nullptr) != (free == nullptr))) {
        std::fputs("Fatal: invalid kernel call to RBcreate\n", stderr);
    }
    if (alloc == nullptr) {
        alloc = g_default_alloc;
        free = g_default_free;
    }
    // The record comes from the same hook as the nodes, which is why RBdestroy can release it
    // through tree->free.
    auto* tree = static_cast<RBtree*>(alloc(sizeof(RBtree)));
    RBinit(tree, compare, alloc, free);
    return tree;
}

void RBclear(RBtree* tree)
{
    if (tree == nullptr)
        return;
    free_all_nodes(tree, nullptr, nullptr);
}

void RBclear_with(RBtree* tree, void (*fn)(void* item, void* data), void* data)
{
    if (tree == nullptr)
        return;
    free_all_nodes(tree, fn, data);
}

void RBdestroy(RBtree* tree)
{
    if (tree == nullptr)
        return;
    free_all_nodes(tree, nullptr, nullptr);
    // This suits a record obtained through the tree's own alloc, as RBcreate does. A record that
    // RBinit set up inside other storage should be emptied with RBclear instead.
    tree->free(tree);
}

void RBdestroy_with(RBtree* tree, void (*fn)(void* item, void* data), void* data)
{
    if (tree == nullptr)
        return;
    free_all_nodes(tree, fn, data);
    tree->free(tree);
}

RBnode* RBnew_node(RBtree* tree, void* item, int red)
{
    auto* n = static_cast<RBnode*>(tree->alloc(sizeof(RBnode)));
    n->right = &RBnil;
    n->left = &RBnil;
    n->item = item;
    n->red = static_cast<uint8_t>(red);
    // The node is counted here although it is not linked yet, so the caller must put it into the
    // tree for count to stay true.
    ++tree->count;
    return n;
}

RBnode* RBnew_node_inline(RBtree* tree, int red, void** payload, size_t size)
{
    // Node and payload share one block, so a single free releases both. With a 32-byte record and
    // 16-byte alignment the payload starts at offset 32.
    auto* n = static_cast<RBnode*>(tree->alloc(kPayloadOffset + size));
    n->right = &RBnil;
    n->left = &RBnil;
    n->item = reinterpret_cast<char*>(n) + kPayloadOffset;
    n->red = static_cast<uint8_t>(red);
    ++tree->count;
    if (payload != nullptr)
        *payload = n->item;
    return n;
}

void** RBinsert(RBtree* tree, const void* key, void* item)
{
    bool added = false;
    RBnode* n = insert_top_down(
        tree, key, [&](int red) { return RBnew_node(tree, item, red); }, &added);
    // The returned address lets the caller swap the stored item in place. The replacement must
    // compare the same as the old one, or the order breaks.
    return added ? nullptr : &n->item;
}

void* RBinsert_inline(RBtree* tree, const void* key, size_t size)
{
    // The caller must fill a new payload, including its key part, before the next call that
    // compares items in this tree.
    bool added = false;
    RBnode* n = insert_top_down(
        tree, key, [&](int red) { return RBnew_node_inline(tree, red, nullptr, size); }, &added);
    // An existing node's payload is the place right after its record, by construction.
    return reinterpret_cast<char*>(n) + kPayloadOffset;
}

void* RBdelete_with(RBtree* tree, const void* key, void (*fn)(RBtree* tree, void* item, void* data),
                    void* data)
{
    if (tree == nullptr)
        return nullptr;
    // link follows the address of the pointer that leads to n, so the root and inner nodes are
    // unlinked by the same assignment.
    RBnode** link = &tree->root;
    RBnode* n = tree->root;
    for (;;) {
        if (is_nil(n))
            return nullptr;
        int32_t c = tree->compare(key, n->item);
        if (c == 0)
            break;
        link = c < 0 ? &n->left : &n->right;
        n = *link;
    }

    RBnode* r = n->right;
    if (is_nil(r)) {
        *link = n->left;
        // If n was black, its red left child turns black and makes up for the lost level. The
        // write may land on RBnil, which is black already.
        n->left->red = 0;
    } else if (is_nil(r->left)) {
        *link = r;
        r->left = n->left;
        // The right child has no left subtree, so it can move up and adopt n's left one. It takes
        // n's red only when its own right child is not red, which avoids two reds in a row.
        r->red = (n->red && !r->right->red) ? 1 : 0;
    } else {
        RBnode* sp = r;
        RBnode* s = r->left;
        // Finds the smallest node above n, which can replace it without disturbing the order.
        // Deleting 20 from a tree where its right child 40 has left child 30 moves 30 into the
        // place of 20.
        while (!is_nil(s->left)) {
            sp = s;
            s = s->left;
        }
        sp->left = s->right;
        // The subtree that fills the gap is painted black, since sp may be red. The successor
        // itself takes over n's colour, so nothing changes for the nodes above.
        s->right->red = 0;
        *link = s;
        s->red = n->red;
        s->left = n->left;
        s->right = n->right;
    }

    // By now n is out of the tree, so fn no longer finds the item by its key; count drops only
    // after fn returns.
    void* item = n->item;
    if (fn != nullptr)
        fn(tree, item, data);
    tree->free(n);
    --tree->count;
    return item;
}

void* RBdelete(RBtree* tree, const void* key) { return RBdelete_with(tree, key, nullptr, nullptr); }

RBnode* RBfind_node(RBtree* tree, const void* key)
{
    if (tree == nullptr)
        return nullptr;
    RBnode* n = tree->root;
    while (!is_nil(n)) {
        int32_t c = tree->compare(key, n->item);
        if (c == 0)
            return n;
        n = c < 0 ? n->left : n->right;
    }
    return nullptr;
}

void* RBfind(RBtree* tree, const void* key)
{
    RBnode* n = RBfind_node(tree, key);
    // A stored null item looks the same as a missing key here; RBfind_node tells them apart.
    return n != nullptr ? n->item : nullptr;
}

void* RBfind_ge(RBtree* tree, const void* key)
{
    if (tree == nullptr)
        return nullptr;
    void* best = nullptr;
    for (RBnode* n = tree->root; !is_nil(n);) {
        int32_t c = tree->compare(key, n->item);
        if (c == 0)
            return n->item;
        if (c < 0) {
            // Each step left records a closer candidate, because later nodes lie between the key
            // and this one. With 10, 20, 30 under root 20, key 15 records 20, goes past 10 and
            // returns 20.
            best = n->item;
            n = n->left;
        } else {
            n = n->right;
        }
    }
    return best;
}

void* RBfind_le(RBtree* tree, const void* key)
{
    if (tree == nullptr)
        return nullptr;
    void* best = nullptr;
    for (RBnode* n = tree->root; !is_nil(n);) {
        int32_t c = tree->compare(key, n->item);
        if (c == 0)
            return n->item;
        if (c > 0) {
            // Mirror of RBfind_ge: with 10, 20, 30 under root 20, key 25 records 20, turns left at
            // 30 and returns 20.
            best = n->item;
            n = n->right;
        } else {
            n = n->left;
        }
    }
    return best;
}

void* RBfind_next(RBtree* tree, const void* key)
{
    if (tree == nullptr)
        return nullptr;
    void* best = nullptr;
    for (RBnode* n = tree->root; !is_nil(n);) {
        // An equal node sends the search right, which makes the result strictly greater: with 10,
        // 20, 30, key 20 gives 30.
        if (tree->compare(key, n->item) < 0) {
            best = n->item;
            n = n->left;
        } else {
            n = n->right;
        }
    }
    return best;
}

void* RBfind_prev(RBtree* tree, const void* key)
{
    if (tree == nullptr)
        return nullptr;
    void* best = nullptr;
    for (RBnode* n = tree->root; !is_nil(n);) {
        // An equal node sends the search left, so with 10, 20, 30, key 20 gives 10.
        if (tree->compare(key, n->item) > 0) {
            best = n->item;
            n = n->right;
        } else {
            n = n->left;
        }
    }
    return best;
}

void* RBfirst(RBtree* tree)
{
    if (tree == nullptr || is_nil(tree->root))
        return nullptr;
    RBnode* n = tree->root;
    while (!is_nil(n->left))
        n = n->left;
    return n->item;
}

void* RBlast(RBtree* tree)
{
    if (tree == nullptr || is_nil(tree->root))
        return nullptr;
    RBnode* n = tree->root;
    while (!is_nil(n->right))
        n = n->right;
    return n->item;
}

int32_t RBcount(const RBtree* tree) { return tree != nullptr ? tree->count : 0; }

int RBis_empty(const RBtree* tree) { return (tree == nullptr || is_nil(tree->root)) ? 1 : 0; }

int32_t RBcompare_int(const void* a, const void* b)
{
    const auto x = static_cast<int32_t>(reinterpret_cast<intptr_t>(a));
    const auto y = static_cast<int32_t>(reinterpret_cast<intptr_t>(b));
    // Comparing instead of subtracting avoids overflow: 2147483647 minus -1 does not fit in 32
    // bits.
    return x == y ? 0 : (x > y ? 1 : -1);
}

int RBiterate(RBtree* tree, int (*fn)(void* item))
{
    int result = 0;
    if (tree == nullptr)
        return 0;
    walk(tree->root, false, [&](RBnode* n) {
        // Each call overwrites the result, so the last item in order decides the value and a
        // non-zero result does not stop the walk.
        result = fn(n->item);
        return false;
    });
    return result;
}

int RBiterate2(RBtree* tree, int (*fn)(void* item, void* data), void* data)
{
    int result = 0;
    if (tree == nullptr)
        return 0;
    walk(tree->root, false, [&](RBnode* n) {
        result = fn(n->item, data);
        return false;
    });
    return result;
}

void RBiterate3(RBtree* tree, void (*fn)(void* item, void* a, void* b, void* c), void* a, void* b, void* c)
{
    if (tree == nullptr)
        return;
    walk(tree->root, false, [&](RBnode* n) {
        fn(n->item, a, b, c);
        return false;
    });
}

int RBiterate_all(RBtree* tree, int (*fn)(void* item, void* a, void* b), void* a, void* b)
{
    int all = 1;
    if (tree == nullptr)
        return 1;
    walk(tree->root, false, [&](RBnode* n) {
        // A zero is remembered but the walk goes on, so fn still sees the remaining items.
        if (fn(n->item, a, b) == 0)
            all = 0;
        return false;
    });
    return all;
}

int RBiterate_until(RBtree* tree, int (*fn)(void* item))
{
    if (tree == nullptr)
        return 0;
    // Only the low byte counts: a result of 256 masks to 0 and the walk continues.
    return walk(tree->root, false, [&](RBnode* n) { return (fn(n->item) & 0xFF) != 0; }) ? 1 : 0;
}

int RBiterate2_until(RBtree* tree, int (*fn)(void* item, void* data), void* data)
{
    if (tree == nullptr)
        return 0;
    return walk(tree->root, false, [&](RBnode* n) { return (fn(n->item, data) & 0xFF) != 0; }) ? 1 : 0;
}

int RBiterate_reverse_until(RBtree* tree, int (*fn)(void* item))
{
    if (tree == nullptr)
        return 0;
    return walk(tree->root, true, [&](RBnode* n) { return (fn(n->item) & 0xFF) != 0; }) ? 1 : 0;
}

// Loads the root and its chain of left children, which leaves the smallest item on top. The stack
// holds node pointers, so the tree must not change between calls.
void RBiter_init(RBiter* it, RBtree* tree)
{
    it->tree = tree;
    it->from_right[0] = 0;
    if (tree == nullptr) {
        it->stack[0] = nullptr;
        it->depth = 0;
        return;
    }
    RBnode* n = tree->root;
    // For an empty tree this stores RBnil at depth 1, which RBiter_next recognises as the end.
    it->stack[0] = n;
    it->depth = 1;
    while (!is_nil(n) && !is_nil(n->left)) {
        if (it->depth == RBITER_DEPTH) {
            it->depth = 0;  // too deep for the fixed stack: end the walk instead of overrunning
            return;
        }
        n = n->left;
        it->stack[it->depth] = n;
        it->from_right[it->depth] = 0;
        ++it->depth;
    }
}

void* RBiter_next(RBiter* it)
{
    if (it->depth <= 0)
        return nullptr;
    RBnode* top = it->stack[it->depth - 1];
    if (is_nil(top)) {
        it->depth = 0;
        return nullptr;
    }
    // The position moves on before the item is returned. A right subtree comes next, so its root
    // and left chain are pushed and its smallest node ends on top.
    if (!is_nil(top->right)) {
        bool from_right = true;
        for (RBnode* n = top->right; !is_nil(n); n = n->left) {
            if (it->depth == RBITER_DEPTH) {
                it->depth = 0;  // see RBiter_init
                return top->item;
            }
            it->stack[it->depth] = n;
            it->from_right[it->depth] = from_right ? 1 : 0;
            ++it->depth;
            from_right = false;
        }
    } else {
        for (;;) {
            // Without a right subtree, nodes are popped until one that was a left child has gone;
            // its parent is next. With root 2 and children 1 and 3, popping 1 exposes 2, while
            // popping 3 also removes 2 and ends the walk.
            --it->depth;
            if (it->from_right[it->depth] == 0 || it->depth == 0)
                break;
        }
    }
    return top->item;
}

int RBwrite(FILE* f, RBtree* tree, int (*writer)(FILE* f, void* item, void* data), void* data)
{
    if (tree == nullptr || is_nil(tree->root)) {
        std::fputc(kEmptyMark, f);
        return 1;
    }
    PathStack<RBnode*> pending;
    pending.push(tree->root);
    while (!pending.empty()) {
        RBnode* n = pending.pop();
        if (is_nil(n)) {
            std::fputc(kEmptyMark, f);
            continue;
        }
        std::fputc(n->red, f);
        if (writer(f, n->item, data) == 0)
            return 0;
        // Right is pushed first so that left is popped and written first. A root B with only a
        // left child A gives B's colour and item, A's colour and item, then three empty marks.
        pending.push(n->right);
        pending.push(n->left);
    }
    return 1;
}

// The compare callback is not called here, so the stored order must agree with the one this tree
// uses. Nodes replaced by the load are freed, but their items are not.
int RBread(FILE* f, RBtree* tree, void* (*reader)(FILE* f, void* data), void* data)
{
    if (tree->root != nullptr && !is_nil(tree->root))
        free_all_nodes(tree, nullptr, nullptr);
    tree->root = &RBnil;
    tree->count = 0;
    // Links still to be filled, in pre-order; a stored file may describe any shape, so the
    // pending list is explicit rather than recursion on the C stack.
    PathStack<RBnode**> pending;
    pending.push(&tree->root);
    while (!pending.empty()) {
        // A pending link points into a node or at the root and already holds RBnil, so stopping
        // early still leaves a tree that can be walked and freed.
        RBnode** link = pending.pop();
        int byte = std::fgetc(f);
        if (byte == EOF)
            return 0;  // a truncated file is not a whole tree
        if (byte == kEmptyMark) {
            *link = &RBnil;
            continue;
        }
        void* item = reader(f, data);
        if (item == nullptr)
            return 0;
        RBnode* n = RBnew_node(tree, item, byte);
        *link = n;
        // Same push order as RBwrite, so links are filled in the order their bytes were written.
        pending.push(&n->right);
        pending.push(&n->left);
    }
    return 1;
}

// List and number helpers of the coverage commands.
#include "coverage/covrex_optlist.h"

#include <cctype>

// A lone node is its own neighbour on both sides, so the walks and the join below need no test for
// a null link.
OptRingNode* covrexi_ring_make(void* value)
{
    auto* n = new OptRingNode{value, nullptr, nullptr};
    n->prev = n->next = n;
    return n;
}

void covrexi_ring_free(OptRingNode* ring)
{
    if (!ring)
        return;
    // The walk starts after the head and deletes the head last, because the end test compares with
    // its address. The next link is read before the node goes.
    OptRingNode* n = ring->next;
    while (n != ring) {
        OptRingNode* next = n->next;
        delete n;
        n = next;
    }
    delete ring;
}

OptRingNode* covrexi_ring_insert(OptRingNode* ring, void* value)
{
    return covrexi_ring_link(ring, covrexi_ring_make(value));
}

OptRingNode* covrexi_ring_link(OptRingNode* ring, OptRingNode* other)
{
    if (!ring)
        return other;
    if (!other || other == ring)
        return ring;
    // Both tails are saved first, since the head links that lead to them are overwritten below.
    // Joining A,B with C,D gives A,B,C,D, with D leading back to A.
    OptRingNode* last = ring->prev;
    OptRingNode* otherLast = other->prev;
    last->next = other;
    other->prev = last;
    otherLast->next = ring;
    ring->prev = otherLast;
    return ring;
}

void* covrexi_ring_replace(OptRingNode* node, void* value)
{
    if (!node)
        return nullptr;
    void* old = node->value;
    node->value = value;
    return old;
}

int covrexi_ring_contains(const OptRingNode* ring, const void* value)
{
    if (!ring)
        return 0;
    const OptRingNode* n = ring;
    do {
        if (n->value == value)
            return 1;
        n = n->next;
    } while (n != ring);
    return 0;
}

size_t covrexi_ring_size(const OptRingNode* ring)
{
    if (!ring)
        return 0;
    size_t count = 0;
    const OptRingNode* n = ring;
    do {
        ++count;
        n = n->next;
    } while (n != ring);
    return count;
}

// A null array or a count of 0 holds nothing, so the value counts as absent.
int covrexi_int_absent(const int* array, int count, int value)
{
    for (int i = 0; array && i < count; ++i)
        if (array[i] == value)
            return 0;
    return 1;
}

int covrexi_opt_next_int(const char* text, size_t* pos, int64_t* value)
{
    if (!text || !pos)
        return 0;
    size_t p = *pos;
    // Any run of separators is skipped, so "1,, 4" gives 1 and then 4. The position is stored
    // before the checks, which leaves it on the sign or first digit of a malformed number.
    while (text[p] == ',' || text[p] == ' ' || text[p] == '\t')
        ++p;
    *pos = p;
    if (!text[p])
        return 0;
    bool negative = text[p] == '-';
    size_t q = negative ? p + 1 : p;
    if (!std::isdigit(static_cast<unsigned char>(text[q])))
        return -1;
    uint64_t v = 0;
    for (; std::isdigit(static_cast<unsigned char>(text[q])); ++q) {
        const auto digit = static_cast<uint64_t>(text[q] - '0');
        // The limit is tested before multiplying, so v never passes INT64_MAX. The same limit
        // holds for the magnitude of negative numbers, so INT64_MIN itself is refused.
        if (v > (static_cast<uint64_t>(INT64_MAX) - digit) / 10)
            return -1;
        v = v * 10 + digit;
    }
    if (text[q] && text[q] != ',' && text[q] != ' ' && text[q] != '\t')
        return -1;
    *value = negative ? -static_cast<int64_t>(v) : static_cast<int64_t>(v);
    *pos = q;
    return 1;
}

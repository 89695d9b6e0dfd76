// String lists.
#include "base/strlist.h"

#include "base/nopool.h"

// Builds and releases chains that own both nodes and texts; appending overwrites the link of prev,
// so prev must be the last node or the rest is lost.
strlist* strlist_append(strlist* prev, const char* str)
{
    auto* node = static_cast<strlist*>(nopool_malloc(sizeof(strlist)));
    if (node == nullptr)
        return nullptr;
    node->text = nopool_strdup(str);
    node->next = nullptr;
    if (prev != nullptr)
        prev->next = node;
    return node;
}

void strlist_free(strlist* first)
{
    while (first != nullptr) {
        // Read before the node is freed.
        strlist* next = first->next;
        nopool_free(first->text);
        first->text = nullptr;
        nopool_free(first);
        first = next;
    }
}

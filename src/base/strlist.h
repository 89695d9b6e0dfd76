// Singly linked list of heap-copied strings (nodes and texts from the no-pool hooks).
#pragma once

struct strlist {
    char* text;     // heap copy of the string
    strlist* next;  // following node or NULL
};

/// A new node holding a copy of str (NULL text for a NULL str), linked after prev when prev
/// is given; NULL when memory runs out.
strlist* strlist_append(strlist* prev, const char* str);
/// Frees every node of the chain starting at first (NULL allowed) and their texts.
void strlist_free(strlist* first);

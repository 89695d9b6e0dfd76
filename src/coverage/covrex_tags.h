// Object tags and the tag index: short texts on scopes, test records and cover items
// that link objects to each other (a testplan section and what verifies it carry the
// same tag), and the database-wide index from each tag to its objects in tagging order.
//
// Each object keeps its own list, newest tag first. A cover item keeps a chain of tag
// holders, one per bin for the shared record of a two- or six-bin toggle. In the
// streaming-read modes the tags of scopes other than design units are one text block as
// read from the file, each tag ended by a newline.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "coverage/covrex.h"

struct covrexScope;
struct covrexBitVector;

/// One tag of an object's list.
struct covrexTagNode {
    char* text;
    covrexTagNode* next;
};

/// A cover item's holder of one bin's tags (a 16-byte block; the bin is its position).
struct covrexTagHolder {
    covrexTagNode* list;
    covrexTagHolder* next;
};

/// A reference of the tag index: an object (cover index -1) or a cover item of a scope.
struct covrexTagRef {
    void* obj;
    int32_t coverindex;
    covrexTagRef* next;
};

/// An entry of the tag index.
struct covrexTagEntry {
    char* text;
    covrexTagRef* first;
    covrexTagRef* last;
};

/// The tags of a block as files hold them (one per line, newest first) in the order to
/// add them in, oldest first, so that the object's list comes out as it was written.
std::vector<std::string> covrexi_tags_in_adding_order(const char* text);

// --- cover-item forms (index < 0: the scope itself) ---
/// The object of cover item index of scope, loading the current-item slot; NULL (and
/// 6802 in memory) for an index out of range.
covrexObjT covrexi_cover_object(covrexT db, covrexScope* scope, int coverindex);
int covrexi_add_cover_tag(covrexT db, covrexScope* scope, int coverindex, const char* tag);
int covrexi_remove_cover_tag(covrexT db, covrexScope* scope, int coverindex, const char* tag);
int covrexi_get_cover_num_tags(covrexT db, covrexScope* scope, int coverindex);
int covrexi_get_cover_ith_tag(covrexT db, covrexScope* scope, int coverindex, int index, const char** tag);
int covrexi_set_cover_tags(covrexT db, covrexScope* scope, int coverindex, int count, const char** tags);

// --- iteration with cover indexes ---
int covrexi_begin_tagged_with_index(covrexT db, const char* tag, covrexObjT* obj, int* coverindex);
int covrexi_next_tagged_with_index(covrexT db, covrexObjT* obj, int* coverindex);

covrexT covrexi_disable_tag_index(covrexT db);

// --- testplan queries ---
/// 1 with *sum, or 0 with *sum = -1. With a mask the one test it selects picks the
/// element of "#SAMPLES#".
int covrexi_get_num_samples(covrexT db, covrexScope* scope, int64_t* sum, const covrexBitVector* mask);
int covrexi_testplan_unlinked(covrexT db, covrexObjT obj);
int covrexi_tag_unlinked(covrexT db, covrexObjT obj);

/// Number of tags of obj (item coverindex; -1 the object itself).
int covrexi_obj_num_tags(covrexT db, covrexObjT obj, int coverindex);
/// Tag i of obj (item coverindex): 0 and *text, or -1.
int covrexi_obj_ith_tag(covrexT db, covrexObjT obj, int coverindex, int i, const char** text);
/// Removes every tag of obj (the tag index forgets it).
void covrexi_remove_tags(covrexT db, covrexObjT obj);
/// Adds the newline-separated tags in text to obj (the scope builders).
void covrexi_add_tags_text(covrexT db, covrexObjT obj, const char* text);
/// Copies the tags (flags bit 1) and attributes (bit 2) of an object or item of one
/// database onto an object or item of another.
void covrexi_copy_extras(covrexT dst, covrexObjT dstObj, int dstIndex, covrexT src, covrexObjT srcObj,
                         int srcIndex, int flags);

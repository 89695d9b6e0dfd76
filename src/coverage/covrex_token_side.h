// What follows most token-form objects: the presence block of a cover item or history
// node (attribute list, tags, extra block), the tag list of a scope, the codec of the two
// list kinds of attribute values, and the release of what a streaming pass no longer
// needs.
//
// The writer takes an object's tags as its tag list (covrexTagNode, in list order); the
// reader gives them back as one pool text in which each tag is followed by a newline,
// which is what the scope builders and the tag calls of streaming reads take.
#pragma once

#include <cstdint>

#include "coverage/covrex.h"
#include "coverage/covrex_token.h"

struct covrexAttrListHeader;
struct covrexTagNode;
struct covrexScope;

/// The side record of a cover item or history node, as the presence block carries it.
struct covrexSideRecord {
    covrexAttrListHeader* attrs;  ///< attribute list, or NULL
    const covrexTagNode* tags;    ///< writer: the tag list, or NULL
    const char* tagText;          ///< reader: "tag\n" per tag (pool text), or NULL
    covrexTokenBlock extra;       ///< bit vector, or the key into lossless merge data
};

/// Presence-byte bits.
inline constexpr int COVREX_PRESENCE_ATTRS = 0x1;
inline constexpr int COVREX_PRESENCE_TAGS = 0x2;
inline constexpr int COVREX_PRESENCE_EXTRA = 0x4;

/// The presence byte side would be written with (0 when nothing is announced).
int covrexi_presence_byte(covrexT db, const covrexSideRecord* side);
/// 1 when a record must carry a presence block for side (something to announce).
int covrexi_presence_needed(covrexT db, const covrexSideRecord* side);
/// The presence byte and what it announces. In the write-to-file mode the attribute
/// list is released once written. 0, or -1 when an attribute value could not be written.
int covrexi_put_presence(covrexT db, covrexSideRecord* side);
/// Reads a presence block into side (cleared first; extra left empty when bit 2 is
/// absent). 0, or -1 on a damaged block (the stream is marked damaged).
int covrexi_get_presence(covrexT db, covrexSideRecord* side);

/// A compact count and one string per tag, in list order.
void covrexi_put_tags(covrexT db, const covrexTagNode* list);
/// The tags read as one newline-ended pool text; NULL for a count of 0 or damage.
const char* covrexi_get_tags(covrexT db);

/// The side record of cover item coverindex of an in-memory scope (bin i of a fixed
/// toggle: its own attributes, tags and per-test block). Empty when it has none.
void covrexi_item_side(covrexT db, covrexScope* scope, int coverindex, covrexSideRecord* side);

/// Returns list values (kinds 6 and 7, recursively), memory blocks and the entry records
/// of what a streaming pass produced to the pool; nothing for a handle that holds a whole
/// database in memory. Keys are left alone (a read list's keys are string-table texts).
void covrexi_free_attr_value(covrexT db, covrexAttrValueT* value);
void covrexi_free_attr_list(covrexT db, covrexAttrListHeader* list);

/// The list codec the token layer starts with (covrexi_token_list_codec): a keyed list
/// is its attribute list; an indexed list a compact count, then per element its index
/// and its attribute list.
int covrexi_put_list_value(covrexT db, const covrexAttrValueT* value);
int covrexi_get_list_value(covrexT db, covrexAttrValueT* value);

/// Nesting of list values beyond which a read is refused as damaged (a file can not make
/// the reader recurse without bound).
inline constexpr int COVREX_LIST_DEPTH_MAX = 64;

// Attributes: named, typed values on every object of a database (the database itself,
// scopes, cover items, history nodes and test records, and the keyed and indexed list
// objects that values of kinds 6 and 7 point to).
//
// Each object keeps its attributes in one list in insertion order; a key occurs once.
// Forty-eight predefined keys are served from fields of the scope, cover-item and test
// records on the object kinds that have such a field, and are ordinary stored
// attributes elsewhere. Everything is carved from the database pool and lives until the
// database is closed.
#pragma once

#include <cstdint>
#include <cstdio>

#include "coverage/covrex.h"

struct covrexScope;

/// One stored attribute.
struct covrexAttrEntry {
    char* key;                ///< pool text
    covrexAttrValueT* value;  ///< pool record
    covrexAttrEntry* next;
};

/// The list of one object.
struct covrexAttrListHeader {
    covrexAttrEntry* first;
    covrexAttrEntry* cursor;  ///< the entry last found by key
};

/// A per-index list: the bins of a shared toggle item, or one element of an indexed list.
struct covrexAttrIndexEntry {
    int32_t index;
    covrexAttrListHeader* list;
    covrexAttrIndexEntry* next;
};

/// A keyed (0x2000) or indexed (0x4000) attribute list object, the target of kind-6 and
/// kind-7 values. Keyed lists anchor a covrexAttrListHeader, indexed lists a chain of
/// covrexAttrIndexEntry (one per element).
struct covrexAttrListObject {
    int32_t marker;  ///< 7
    int32_t type;    ///< 0x2000 or 0x4000
    void* anchor;
};

/// What a cover-item record's extras word points to: its attributes (one chain entry, or
/// one per bin for the shared record of a two- or six-bin toggle) and its tag holders.
struct covrexItemExtras {
    covrexAttrIndexEntry* attrs;
    void* tags;
};

// --- cores of the calls (no handle check, no delayed read for the caller) ---
int covrexi_attr_add(covrexT db, covrexObjT obj, int coverindex, const char* key, covrexAttrValueT* value);
covrexAttrValueT* covrexi_attr_match(covrexT db, covrexObjT obj, int coverindex, const char* key);
const char* covrexi_attr_next(covrexT db, covrexObjT obj, int coverindex, const char* key,
                              covrexAttrValueT** value);
int covrexi_attr_remove_key(covrexT db, covrexObjT obj, int coverindex, const char* key);

/// Code 1..82 of a predefined key, 0 for any other text.
int covrexi_predef_key_code(const char* key, int length);
/// The key of a predefined code, or NULL.
const char* covrexi_predef_key_text(int code);

/// Copies src into the stored record dst (texts and blocks into the pool; mode 1 keeps
/// the caller's text pointer).
void covrexi_attr_value_assign(covrexT db, covrexAttrValueT* dst, const covrexAttrValueT* src);
/// Deep copy of a value of one database into a record of another (lists rebuilt).
void covrexi_copy_attr_value(covrexT dstDb, covrexAttrValueT* dst, covrexT srcDb,
                             const covrexAttrValueT* src);
/// Copies every stored attribute of (srcObj, srcIndex) onto (dstObj, dstIndex).
void covrexi_copy_attrs(covrexT dst, covrexObjT dstObj, int dstIndex, covrexT src, covrexObjT srcObj,
                        int srcIndex);
/// Prints one attribute; the characters written by the last print.
int covrexi_print_attr(FILE* out, covrexT db, int indent, const char* key, const covrexAttrValueT* value);
/// Text of a scalar value (static buffer; NULL for other kinds).
const char* covrexi_attr_value_text(const covrexAttrValueT* value);
/// Adds key to the attribute-name index (mode 0, unless switched off).
void covrexi_note_attr_key(covrexT db, const char* key);
covrexT covrexi_disable_attr_name_index(covrexT db);

/// The test-hit bits of a cover item (key "#"): write (set) or read into *value. 0 when
/// the item carries the key, -1 otherwise (a write of a kind other than 4: 6832).
int covrexi_cover_test_bits_attr(covrexT db, covrexScope* scope, int coverindex, int write,
                                 covrexAttrValueT* value);
/// The read side of the test-bits attribute for an in-memory statement, branch or other
/// single-record item already found (scope: the scope holding it; not fixed toggle bins).
int covrexi_found_item_test_bits(covrexT db, covrexScope* scope, void* item, covrexAttrValueT* value);

/// The extras record of a cover item (made when create is set), or NULL. In the
/// streaming modes: the extras of the item being described.
covrexItemExtras* covrexi_item_extras(covrexT db, covrexScope* scope, int coverindex, int create);

// --- typed access for the other parts (coverindex -1: the object itself) ---
/// 0 and *value when obj (NULL: the database) has integer attribute key; else -1.
int covrexi_obj_attr_int(covrexT db, covrexObjT obj, const char* key, int64_t* value);
/// The string attribute key of obj (NULL: the database), or NULL.
const char* covrexi_obj_attr_string(covrexT db, covrexObjT obj, const char* key);
/// 0 and *value when the integer attribute is there; else -1.
int covrexi_attr_get_int_at(covrexT db, covrexObjT obj, int coverindex, const char* key, int64_t* value);
/// Sets an integer / single-precision real attribute: 0 or -1.
int covrexi_attr_store_int(covrexT db, covrexObjT obj, int coverindex, const char* key, int64_t value);
int covrexi_attr_store_float(covrexT db, covrexObjT obj, int coverindex, const char* key, float value);
/// The text form of a keyed or indexed list (covrex_attr_text.h): 0, or -1.
struct dstr;
struct CovrexTextSource;
int covrexi_attr_write_list_text(covrexT db, dstr* out, const covrexAttrValueT* value);
int covrexi_attr_read_list_text(covrexT db, CovrexTextSource* src, int kind, covrexAttrValueT* value);

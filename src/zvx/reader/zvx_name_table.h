// The per-region table from child name to child.
//
// Names compare by zvxNameCompare's rule: without case under a VHDL region unless both
// names begin with a backslash, exactly otherwise. The first child entered under a name
// keeps it; ObjFirstProcess replaces entries that belong to the same object.
#pragma once

struct ZvxObj;
struct ZvxNameTable;

/// A new empty table for the region's children (NULL when memory runs out).
ZvxNameTable* zvxNameTableCreate(ZvxObj* region);
void zvxNameTableDestroy(ZvxNameTable* table);
/// Enters the child under its name unless the name is taken (unnamed children are skipped).
void zvxNameTableEnter(ZvxNameTable* table, ZvxObj* child);
/// Enters the child, replacing what the name held.
void zvxNameTableReplace(ZvxNameTable* table, ZvxObj* child);
/// Removes the child's entry when the entry is this child.
void zvxNameTableRemove(ZvxNameTable* table, ZvxObj* child);
/// The child entered under the name, or NULL.
ZvxObj* zvxNameTableFind(const ZvxNameTable* table, const char* name);
/// Number of entries.
int zvxNameTableCount(const ZvxNameTable* table);
/// The ordering of two names for children of parent (negative, 0, positive).
int zvxNameCompare(const char* name, const ZvxObj* child);
/// Whether names under this parent compare without case (a VHDL region).
bool zvxNamesIgnoreCase(const ZvxObj* parent);

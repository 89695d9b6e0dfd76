// Small helpers the merge steps share: attribute reads and writes across two databases,
// names and source positions of input objects, and the mapping of input file handles to
// the output's file table.
#pragma once

#include <cstdint>
#include <string>

#include "coverage/covrex.h"

struct MergeCtx;
struct covrexFileEntry;

/// true and *value when obj (NULL: the database) at index has an integer attribute key.
bool covrexi_mattr_int(covrexT db, covrexObjT obj, int index, const char* key, int64_t* value);
/// true and *value for a string attribute (empty text for a NULL string).
bool covrexi_mattr_string(covrexT db, covrexObjT obj, int index, const char* key, std::string* value);
/// Sets an integer / 64-bit / string attribute: 0 or -1.
int covrexi_mattr_set_int(covrexT db, covrexObjT obj, int index, const char* key, int32_t value);
int covrexi_mattr_set_int64(covrexT db, covrexObjT obj, int index, const char* key, int64_t value);
int covrexi_mattr_set_string(covrexT db, covrexObjT obj, int index, const char* key, const char* value);
/// Copies one value of src into (obj, index) of dst under key (lists deep-copied): 0 or -1.
int covrexi_mattr_copy(covrexT dst, covrexObjT obj, int index, const char* key, covrexT src,
                       const covrexAttrValueT* value);
/// Copies key from (srcObj, srcIndex) when present: 0 (also when absent) or -1.
int covrexi_mattr_copy_key(covrexT dst, covrexObjT dstObj, int dstIndex, covrexT src, covrexObjT srcObj,
                           int srcIndex, const char* key);
/// Copies every tag of (srcObj, srcIndex) onto (dstObj, dstIndex).
void covrexi_mcopy_tags(covrexT dst, covrexObjT dstObj, int dstIndex, covrexT src, covrexObjT srcObj,
                        int srcIndex);
/// Two attribute values equal by kind and value (lists never).
bool covrexi_mattr_equal(const covrexAttrValueT* a, const covrexAttrValueT* b);

/// The input file handle mapped to the output's numbering (by file name; the output's
/// own table grows). The null handle stays null.
/// Adds file entry e to owner's table of out (NULL: the database's), honouring
/// keep_alt_names: 0 with *fh the output handle, -1 when it cannot be added.
int covrexi_merge_copy_file_entry(MergeCtx* ctx, covrexT out, covrexScopeT owner, const covrexFileEntry* e,
                                  covrexFileHandleT* fh);
/// Records that the input handle {inTable, inNumber} is outFh in the output.
void covrexi_merge_record_file(int32_t inTable, int32_t inNumber, const covrexFileHandleT& outFh);
covrexFileHandleT covrexi_merge_map_file(MergeCtx* ctx, covrexT in, const covrexFileHandleT& fh);
/// A source position with its file handle mapped.
covrexSourceInfoT covrexi_merge_map_source(MergeCtx* ctx, covrexT in, const covrexSourceInfoT& src);
/// The file name of a handle ("" when none).
const char* covrexi_merge_file_name(covrexT db, const covrexFileHandleT& fh);

/// Path of an output scope (separator of its database).
std::string covrexi_merge_scope_path(covrexT db, covrexScopeT scope);
/// The item's count, 64-bit only with flag 0x2.
int64_t covrexi_merge_count(const covrexCoverDataT& d);

// Helpers of the merge steps.
#include "coverage/covrex_merge_util.h"

#include <cstring>

#include "coverage/covrex_attr.h"
#include "coverage/covrex_db.h"
#include "coverage/covrex_files.h"
#include "coverage/covrex_items.h"
#include "coverage/covrex_merge.h"
#include "coverage/covrex_merge_state.h"
#include "coverage/covrex_scope.h"
#include "coverage/covrex_tags.h"

// Gives the merge steps typed attribute access, tag copying and the translation of input file
// handles into output ones. A source position goes through covrexi_merge_map_source to
// covrexi_merge_map_file, which asks the one-entry cache and then the fileMap of the shared
// MergeProcessState. On a miss, covrexi_merge_copy_file_entry finds or appends the file in the
// output's own table. covrexi_merge_record_file writes to the same map, so a file recorded before
// its handle is first mapped needs no such search.
bool covrexi_mattr_int(covrexT db, covrexObjT obj, int index, const char* key, int64_t* value)
{
    covrexAttrValueT v{};
    if (!covrex_AttrGet(db, obj, index, key, &v))
        return false;
    // Both integer widths are accepted and widened to 64 bits. For a missing key or another kind
    // *value is left untouched, so a default set by the caller survives.
    if (v.type == COVREX_ATTR_INT)
        *value = v.u.ivalue;
    else if (v.type == COVREX_ATTR_INT64)
        *value = v.u.i64value;
    else
        return false;
    return true;
}

bool covrexi_mattr_string(covrexT db, covrexObjT obj, int index, const char* key, std::string* value)
{
    covrexAttrValueT v{};
    if (!covrex_AttrGet(db, obj, index, key, &v) || v.type != COVREX_ATTR_STRING)
        return false;
    *value = v.u.svalue ? v.u.svalue : "";
    return true;
}

int covrexi_mattr_set_int(covrexT db, covrexObjT obj, int index, const char* key, int32_t value)
{
    covrexAttrValueT v{};
    v.type = COVREX_ATTR_INT;
    v.u.ivalue = value;
    return covrex_AttrAdd(db, obj, index, key, &v) == 0 ? 0 : -1;
}

int covrexi_mattr_set_int64(covrexT db, covrexObjT obj, int index, const char* key, int64_t value)
{
    covrexAttrValueT v{};
    v.type = COVREX_ATTR_INT64;
    v.u.i64value = value;
    return covrex_AttrAdd(db, obj, index, key, &v) == 0 ? 0 : -1;
}

int covrexi_mattr_set_string(covrexT db, covrexObjT obj, int index, const char* key, const char* value)
{
    covrexAttrValueT v{};
    v.type = COVREX_ATTR_STRING;
    // A null text is stored as an empty string, the same reading covrexi_mattr_string gives to a
    // null one.
    v.u.svalue = value ? value : "";
    return covrex_AttrAdd(db, obj, index, key, &v) == 0 ? 0 : -1;
}

int covrexi_mattr_copy(covrexT dst, covrexObjT obj, int index, const char* key, covrexT src,
                       const covrexAttrValueT* value)
{
    if (!value)
        return -1;
    covrexAttrValueT copy{};
    // Lists are rebuilt through covrexi_copy_attr_value, which needs both databases. Other kinds
    // are copied as a plain struct, so a string or memory block pointer handed to covrex_AttrAdd
    // still refers to the source's data.
    if (value->type == COVREX_ATTR_KEYED_LIST || value->type == COVREX_ATTR_INDEXED_LIST)
        covrexi_copy_attr_value(dst, &copy, src, value);
    else
        copy = *value;
    // The key may be a static text of the source's iteration: keep our own copy.
    std::string k = key;
    return covrex_AttrAdd(dst, obj, index, k.c_str(), &copy) == 0 ? 0 : -1;
}

int covrexi_mattr_copy_key(covrexT dst, covrexObjT dstObj, int dstIndex, covrexT src, covrexObjT srcObj,
                           int srcIndex, const char* key)
{
    covrexAttrValueT v{};
    // An absent key counts as success, so optional keys can be copied without testing for them
    // first.
    if (!covrex_AttrGet(src, srcObj, srcIndex, key, &v))
        return 0;
    return covrexi_mattr_copy(dst, dstObj, dstIndex, key, src, &v);
}

// A negative index means the object itself, another one a cover item. Tags of an object can go to
// either; from a cover item, dstObj must be a scope and dstIndex one of its items.
void covrexi_mcopy_tags(covrexT dst, covrexObjT dstObj, int dstIndex, covrexT src, covrexObjT srcObj,
                        int srcIndex)
{
    if (srcIndex < 0) {
        // Oldest first: each tag added goes in front, so the copy keeps the order.
        int n = covrex_GetObjNumTags(src, srcObj);
        // With tags A, B, C at 0, 1, 2 the loop adds C, B, A, and the copy lists A, B, C again.
        for (int i = n - 1; i >= 0; --i) {
            const char* tag = nullptr;
            if (covrex_GetObjIthTag(src, srcObj, i, &tag) == 0 && tag) {
                std::string t = tag;
                if (dstIndex < 0)
                    covrex_AddObjTag(dst, dstObj, t.c_str());
                else
                    covrexi_add_cover_tag(dst, static_cast<covrexScope*>(dstObj), dstIndex, t.c_str());
            }
        }
        return;
    }
    auto* scope = static_cast<covrexScope*>(srcObj);
    int n = covrexi_get_cover_num_tags(src, scope, srcIndex);
    for (int i = n - 1; i >= 0; --i) {
        const char* tag = nullptr;
        if (covrexi_get_cover_ith_tag(src, scope, srcIndex, i, &tag) == 0 && tag) {
            std::string t = tag;
            covrexi_add_cover_tag(dst, static_cast<covrexScope*>(dstObj), dstIndex, t.c_str());
        }
    }
}

bool covrexi_mattr_equal(const covrexAttrValueT* a, const covrexAttrValueT* b)
{
    // Kinds are compared before values, so a 32-bit 5 and a 64-bit 5 differ. Null is unequal even
    // to null.
    if (!a || !b || a->type != b->type)
        return false;
    switch (a->type) {
    case COVREX_ATTR_INT: return a->u.ivalue == b->u.ivalue;
    case COVREX_ATTR_FLOAT: return a->u.fvalue == b->u.fvalue;
    case COVREX_ATTR_DOUBLE: return a->u.dvalue == b->u.dvalue;
    case COVREX_ATTR_STRING:
        return std::strcmp(a->u.svalue ? a->u.svalue : "", b->u.svalue ? b->u.svalue : "") == 0;
    case COVREX_ATTR_MEMBLK:
        // The sizes must agree before bytes are compared, and an empty block is never
        // dereferenced.
        return a->u.mvalue.size == b->u.mvalue.size &&
               (a->u.mvalue.size <= 0 || std::memcmp(a->u.mvalue.value, b->u.mvalue.value,
                                                     static_cast<size_t>(a->u.mvalue.size)) == 0);
    case COVREX_ATTR_INT64: return a->u.i64value == b->u.i64value;
    default: return false;
    }
}

const char* covrexi_merge_file_name(covrexT db, const covrexFileHandleT& fh)
{
    if (fh.tableid < 0 || fh.fileindex < 0)
        return "";
    const char* n = covrex_GetFileName(db, &fh);
    return n ? n : "";
}

int covrexi_merge_copy_file_entry(MergeCtx* ctx, covrexT out, covrexScopeT owner, const covrexFileEntry* e,
                                  covrexFileHandleT* fh)
{
    auto* scope = static_cast<covrexScope*>(owner);
    const bool keepAlt = ctx && ctx->keep_alt_names;
    covrexFileHandleT found{-1, 0};
    // With replacement names kept, an entry is found by its replacement name too and an
    // existing entry keeps its own; otherwise the incoming replacement name is recorded
    // on the entry found by name.
    if (covrexi_file_find(out, &found, scope, e->name, e->workDir, keepAlt ? e->altName : nullptr) &&
        found.tableid >= 0) {
        // An incoming entry without a replacement name leaves the existing one as it was. The time
        // stamp of a found entry is not changed either.
        if (!keepAlt && e->altName)
            covrex_FileTableUpdateName(out, owner, found.fileindex, e->altName);
        *fh = found;
        return 0;
    }
    covrexFileHandleT made{-1, 0};
    if (covrexi_file_append(out, &made, scope, e->name, e->workDir, e->timeStamp, e->altName) != 0)
        return -1;
    *fh = made;
    return 0;
}

void covrexi_merge_record_file(int32_t inTable, int32_t inNumber, const covrexFileHandleT& outFh)
{
    // Table 2, file 5 gives 0x0000000200000005. The unsigned cast stops a negative number from
    // spreading its sign into the table half. covrexi_merge_map_file must build its key the same
    // way.
    const int64_t key = (static_cast<int64_t>(inTable) << 32) | static_cast<uint32_t>(inNumber);
    MergeProcessState& st = covrexi_merge_state();
    st.fileMap[key] = outFh;
    // The cached answer is refreshed too, since covrexi_merge_map_file reads it before the map and
    // would otherwise return the old handle.
    if (st.lastFileKey == key)
        st.lastFile = outFh;
}

covrexFileHandleT covrexi_merge_map_file(MergeCtx* ctx, covrexT in, const covrexFileHandleT& fh)
{
    if (fh.tableid < 0 || fh.fileindex < 0 || (ctx && ctx->same_db))
        return fh;
    MergeProcessState& st = covrexi_merge_state();
    const int64_t key = (static_cast<int64_t>(fh.tableid) << 32) | static_cast<uint32_t>(fh.fileindex);
    if (key == st.lastFileKey)
        return st.lastFile;
    auto it = st.fileMap.find(key);
    if (it != st.fileMap.end()) {
        st.lastFileKey = key;
        st.lastFile = it->second;
        return it->second;
    }
    // Entries of the database's table (and of tables no design unit brought along) go
    // to the output's own table the first time a handle names them.
    covrexFileHandleT out{-1, 0};
    covrexFileTable* table = covrexi_file_table_lookup(in, fh.tableid);
    covrexFileEntry* entry = nullptr;
    for (covrexFileEntry* e = table ? table->first : nullptr; e; e = e->next)
        if (e->number == fh.fileindex) {
            entry = e;
            break;
        }
    if (entry) {
        covrexT outDb = ctx ? ctx->out_db : st.out;
        covrexFileHandleT made{-1, 0};
        if (covrexi_merge_copy_file_entry(ctx, outDb, nullptr, entry, &made) == 0)
            out = made;
    }
    // A failed mapping is stored as {-1, 0} as well, so later uses of the handle do not repeat the
    // search. covrexi_merge_record_file can still replace it.
    st.fileMap.emplace(key, out);
    return out;
}

covrexSourceInfoT covrexi_merge_map_source(MergeCtx* ctx, covrexT in, const covrexSourceInfoT& src)
{
    covrexSourceInfoT out = src;
    out.filehandle = covrexi_merge_map_file(ctx, in, src.filehandle);
    return out;
}

std::string covrexi_merge_scope_path(covrexT db, covrexScopeT scope)
{
    const char* p = scope ? covrexi_scope_path(db, static_cast<covrexScope*>(scope)) : nullptr;
    return p ? p : "";
}

int64_t covrexi_merge_count(const covrexCoverDataT& d)
{
    if (d.flags & COVREX_FLAG_IS_VECTOR)
        return 0;
    if (d.flags & COVREX_FLAG_IS_64BIT)
        return static_cast<int64_t>(d.data.int64);
    // Only the low 32 bits count, read as unsigned: 0xffffffff gives 4294967295 and not -1.
    return static_cast<int64_t>(static_cast<uint32_t>(d.data.int64 & 0xffffffffu));
}

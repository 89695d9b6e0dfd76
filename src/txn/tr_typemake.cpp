// Type descriptors made by the recorder.
#include "txn/tr_typemake.h"

#include <cstring>

#include "types/tr_types.h"
#include "types/type_desc.h"
#include "types/zvx_alloc.h"
#include "zvx/reader/zvx_dynval.h"

namespace {

// Builds type descriptors on the heap from the caller's names and members, and lays aggregates out
// for values held in memory. trMakeAttrType goes through trMakeAggregate, which sizes each member
// with trMemSize and rounds the running offset with round8, so 1 becomes 8 and 8 stays 8.
int32_t round8(int32_t n) { return (n + 7) & ~7; }

}  // namespace

// The larger of the memory form and the declared size wins, so neither form can overrun the next
// member.
int32_t trMemSize(const type_desc* type)
{
    if (!type)
        return 0;
    const int32_t m = zvxDynMemSize(type);
    return m > type->size ? m : (type->size > 0 ? type->size : 0);
}

type_desc* trMakeAttrType(int kind, type_desc* value, uint8_t subFlags)
{
    td_member m[2]{};
    m[0].name = "state";
    m[0].type = td_builtin_tr_state();
    m[1].name = "value";
    m[1].type = value;
    type_desc* t = trMakeAggregate(kind, 2, m);
    if (t)
        t->sub_flags = subFlags;
    return t;
}

type_desc* trMakeEnum(const char* const* names, int32_t count)
{
    auto* t = static_cast<type_desc*>(zvxAlloc(sizeof(type_desc)));
    // Room for at least one pair is requested, so a count of 0 does not look like failed memory.
    auto* pairs =
        static_cast<td_pair*>(zvxAlloc(sizeof(td_pair) * static_cast<size_t>(count > 0 ? count : 1)));
    if (!t || !pairs) {
        zvxFree(t);
        zvxFree(pairs);
        return nullptr;
    }
    for (int32_t i = 0; i < count; ++i) {
        pairs[i].name = zvxStrdup(names[i] ? names[i] : "");
        pairs[i].value = i;
    }
    td_init_tr_enum(t, pairs, count);
    return t;
}

type_desc* trMakeAggregate(int kind, uint32_t count, const td_member* members)
{
    auto* m = static_cast<td_member*>(zvxAlloc(sizeof(td_member) * (count ? count : 1)));
    auto* t = static_cast<type_desc*>(zvxAlloc(sizeof(type_desc)));
    if (!m || !t) {
        zvxFree(m);
        zvxFree(t);
        return nullptr;
    }
    for (uint32_t i = 0; i < count; ++i) {
        m[i] = members[i];
        // Only the name is duplicated; the member's type pointer stays shared with the caller.
        m[i].name = zvxStrdup(members[i].name ? members[i].name : "");
    }
    td_init_tr_aggregate(t, kind, count, m);
    // Lay the members out for their memory forms, 8-byte aligned after the first.
    int32_t at = 0;
    for (uint32_t i = 0; i < count; ++i) {
        // With the static flag left set, trMemberAddr would take the offset as an absolute
        // address.
        m[i].flags &= ~TD_MEMBER_STATIC;
        m[i].offset = at;
        // Members needing 1 and 16 bytes land at 0 and 8, and the size ends at 24.
        at = round8(at + trMemSize(m[i].type));
    }
    t->size = at;
    return t;
}

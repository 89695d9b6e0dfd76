// Formal-verification data: per-test status, radius, clock, witness and unreachable marks
// on scopes and cover items, environments with their assumption scopes, tool information
// of test records, the formal mode and proof radius of assertion scopes, and the merge
// steps that combine these of several databases. Everything lives in nested keyed
// attribute lists.
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

#include "coverage/covrex_annot.h"
#include "coverage/covrex_attr.h"
#include "coverage/covrex_db.h"
#include "coverage/covrex_error.h"
#include "coverage/covrex_formal.h"
#include "coverage/covrex_history.h"
#include "coverage/covrex_items.h"
#include "coverage/covrex_mem.h"
#include "coverage/covrex_nav.h"
#include "coverage/covrex_ops.h"
#include "coverage/covrex_scope.h"

namespace {

// Formal results are reached through three roots. A scope or cover item holds kAttrs, a list with
// one entry per test, and the setters and getters meet in covrexi_formal_test_attrs to find that
// entry. The database itself holds kEnvironments, keyed by environment name, and a test record
// holds kToolInfo, which refers to an environment by name. Public calls validate their target
// first and then read or write these lists; the merge steps walk the source lists and mostly write
// through the same public setters, so the same checks apply to merged data.
const char* const kAttrs = "#formal_attributes#";
// The keys from here to kUnreachable live inside one test's entry. Status, radius, clock and
// witness are written for a whole scope (index -1), while the unreachable mark is written for a
// single cover item.
const char* const kStatus = "#formal_status_attribute#";
const char* const kRadius = "#formal_radius_attribute#";
const char* const kClock = "#formal_clock_name_attribute#";
const char* const kWitness = "#formal_witness_attribute#";
const char* const kUnreachable = "#formal_unreachable_attribute#";
const char* const kToolInfo = "#formal_toolinfo#";
const char* const kEnvironments = "#formal_environments#";
const char* const kEnvironment = "#formal_environment#";
const char* const kScope = "#formal_scope#";
const char* const kAssumptions = "#formal_assumptions#";
const char* const kContext = "#formal_context#";
// The order matches the field order tool, version, setup, db, rpt, log that
// covrex_AssocFormalInfoTest and covrex_FormalTestGetInfo build by hand. Reordering one without
// the others would store texts under the wrong keys.
const char* const kToolKeys[6] = {"#formal_tool#",   "#formal_toolversion#", "#formal_toolsetup#",
                                  "#formal_tooldb#", "#formal_toolrpt#",     "#formal_toollog#"};

const covrexAttrValueT* match(covrexT db, covrexObjT obj, int index, const char* key)
{
    return covrexi_attr_match(db, obj, index, key);
}

// Gives NULL for a missing value as well as for one of another type, so lookups can be nested
// without a check at each level.
covrexObjT listOf(const covrexAttrValueT* v)
{
    return v && v->type == COVREX_ATTR_KEYED_LIST ? v->u.list : nullptr;
}

int addInt(covrexT db, covrexObjT obj, int index, const char* key, int32_t value)
{
    covrexAttrValueT v{};
    v.type = COVREX_ATTR_INT;
    v.u.ivalue = value;
    return covrexi_attr_add(db, obj, index, key, &v);
}

int addText(covrexT db, covrexObjT obj, int index, const char* key, const char* text)
{
    // A null text is stored as an empty string, so a later textAt can tell "recorded but empty"
    // from "not recorded".
    covrexAttrValueT v{};
    v.type = COVREX_ATTR_STRING;
    v.u.svalue = text ? text : "";
    return covrexi_attr_add(db, obj, index, key, &v);
}

/// The keyed list under key of (obj, index), added empty when absent and create is set.
covrexObjT listAt(covrexT db, covrexObjT obj, int index, const char* key, bool create)
{
    const covrexAttrValueT* v = match(db, obj, index, key);
    // Creation happens only when the key is absent. If the key exists with a value of another
    // type, that value is left alone and the result is NULL, even with create set.
    if (!v && create) {
        covrexAttrValueT empty{};
        empty.type = COVREX_ATTR_KEYED_LIST;
        if (covrexi_attr_add(db, obj, index, key, &empty) != 0)
            return nullptr;
        // The local value has no list of its own, so the list must be read back from the stored
        // attribute before anything can be added to it.
        v = match(db, obj, index, key);
    }
    return listOf(v);
}

// Returns false and leaves *out untouched for a null list, a missing key or a value that is not an
// integer, so callers may preset a default.
bool intAt(covrexT db, covrexObjT list, const char* key, int32_t* out)
{
    const covrexAttrValueT* v = list ? match(db, list, -1, key) : nullptr;
    if (!v || v->type != COVREX_ATTR_INT)
        return false;
    *out = v->u.ivalue;
    return true;
}

// The pointer returned is the attribute's own text, not a copy; NULL means a null list, a missing
// key or a value that is not a string.
const char* textAt(covrexT db, covrexObjT list, const char* key)
{
    const covrexAttrValueT* v = list ? match(db, list, -1, key) : nullptr;
    return v && v->type == COVREX_ATTR_STRING ? v->u.svalue : nullptr;
}

// Reports the error itself, so callers only need to return their failure value.
bool testArg(covrexObjT test)
{
    if (covrexi_is_test_record(test))
        return true;
    COVREX_REPORT(6803);
    return false;
}

/// A pool copy of an environment's value (the handle the calls give out).
covrexAttrValueT* envHandle(covrexT db, covrexObjT list)
{
    // Each call allocates a new handle, so two handles for one environment differ as pointers
    // while sharing the same list. Compare environments by their stored name, as
    // covrex_NextFormalEnv does. The memory belongs to the database pool and callers do not free
    // it.
    auto* h = static_cast<covrexAttrValueT*>(covrexi_alloc(db, sizeof(covrexAttrValueT)));
    h->type = COVREX_ATTR_KEYED_LIST;
    h->u.list = list;
    return h;
}

covrexObjT envList(const covrexAttrValueT* env) { return listOf(env); }

/// The full name of a scope, copied (the name buffer is shared).
std::string fullName(covrexT db, covrexScopeT scope)
{
    const char* n = covrexi_get_obj_name(db, scope);
    return n ? n : "";
}

bool isAssertion(covrexScopeT scope) { return scope && scope->type == COVREX_ASSERT; }

// The formal mode takes the low byte of this word and the upper 24 bits hold something else that
// writers must preserve. The cast is valid only for assertion scopes, so call isAssertion first.
int32_t& modeWord(covrexScopeT scope) { return static_cast<covrexAssertScope*>(scope)->fileValue1; }

/// A cover item that counted (flag 0x1 or 0x2 with a count above 0), and its count.
bool itemCounted(covrexT db, covrexScopeT scope, int index, uint64_t* count, uint32_t* flags)
{
    covrexCoverDataT d{};
    if (covrex_GetCoverData(db, scope, index, nullptr, &d, nullptr) != 0)
        return false;
    // Flags are handed out before the count is judged, so the caller gets them even when the
    // result is false. They stay unset only when the item's data cannot be read, which is why
    // callers start them at 0.
    if (flags)
        *flags = d.flags;
    if (!(d.flags & 0x3))
        return false;
    // Without flag 0x2 only the low 32 bits are the count. For example, a stored 0x100000005 with
    // flag 0x1 alone counts as 5, but with flag 0x2 it counts in full.
    uint64_t c = (d.flags & 0x2) ? d.data.int64 : static_cast<uint32_t>(d.data.int64);
    if (count)
        *count = c;
    return c > 0;
}

// Rows are the source status and columns the destination status. The table is symmetric, so the
// order of two databases does not matter: 0 gives way to the other value, equal values stay, and 6
// absorbs everything. For example, 1 with 4 gives 1, 2 with 3 gives 3, and 1 with 2 gives 6.
constexpr int kStatusTable[7][7] = {
    {0, 1, 2, 3, 4, 5, 6}, {1, 1, 6, 6, 1, 6, 6}, {2, 6, 2, 3, 2, 6, 6}, {3, 6, 3, 3, 3, 6, 6},
    {4, 1, 2, 3, 4, 6, 6}, {5, 6, 6, 6, 6, 5, 6}, {6, 6, 6, 6, 6, 6, 6},
};
// Rows are the source status and columns the merged status, not the destination's. As
// covrexi_merge_formal_test_data reads them, 0 takes the source radius, 1 keeps the destination's,
// 2 takes the larger, 3 takes the smaller, and -1 records a radius of -1.
constexpr int kRadiusTable[7][7] = {
    {-1, 1, -1, -1, 1, -1, -1},   {0, 3, -1, -1, 0, -1, -1}, {-1, -1, -1, -1, -1, -1, -1},
    {-1, -1, -1, -1, -1, -1, -1}, {0, 1, -1, -1, 2, -1, -1}, {-1, -1, -1, -1, -1, -1, -1},
    {-1, -1, -1, -1, -1, -1, -1},
};

}  // namespace

int covrexi_formal_status_merge(int source, int destination)
{
    // The two range checks are not alike: a source outside 0 to 6 gives 6, while a destination
    // outside the range is ignored and the source wins. The source is tested first, so two bad
    // values also give 6.
    if (source < 0 || source > 6)
        return 6;
    if (destination < 0 || destination > 6)
        return source;
    return kStatusTable[source][destination];
}

int covrexi_formal_radius_rule(int source, int merged)
{
    // Both values index the table directly, so anything outside 0 to 6 must be turned away here;
    // it gets -1, the same answer as a pair without a radius.
    if (source < 0 || source > 6 || merged < 0 || merged > 6)
        return -1;
    return kRadiusTable[source][merged];
}

// ---------------------------------------------------------------------------------------
// the object check
// ---------------------------------------------------------------------------------------

int covrexi_check_api_target(covrexT db, covrexScopeT scope, int coverindex, int modes, const char* call)
{
    // Returns 0 when the call may go on and -1 after a failed check. The modes bits state where a
    // call is allowed: 1 for the write stream, 2 and 4 for the database modes of the same number.
    // Setters here pass 1 and getters pass 6. A coverindex of -1 means the scope itself.
    if (!covrexi_check_db(db))
        return -1;
    if (!covrexi_scope_ok(scope)) {
        COVREX_REPORT(6800);
        return -1;
    }
    switch (db->mode) {
    case COVREX_MODE_IN_MEMORY: {
        // In memory the modes bits are not consulted, so setters and getters both work. A cross
        // scope with flag 0x10000000 accepts every index without comparing it with the item count;
        // elsewhere the index must lie from 0 to count - 1.
        if (coverindex == -1 || (scope->type == COVREX_CROSS && (scope->flags & 0x10000000)))
            return 0;
        int count = covrexi_item_count(db, scope);
        if (coverindex >= 0 && coverindex < count)
            return 0;
        COVREX_REPORT(6802, coverindex, count);
        return -1;
    }
    case COVREX_MODE_WRITE_STREAM:
        if (!(modes & 1)) {
            COVREX_REPORT(6810, call);
            return -1;
        }
        // A stream has no random access, so the target must be the scope now being written or the
        // writer object.
        if (scope != db->currentScope && scope != db->writerObject) {
            COVREX_REPORT(6848, call);
            return -1;
        }
        if (scope->flags & 0x40000000) {
            COVREX_REPORT(6851, scope->name ? scope->name : "");
            return -1;
        }
        // With an item open, every index other than -1 is accepted here, since the number is not
        // compared with the open item.
        if (coverindex == -1 || db->currentItem)
            return 0;
        COVREX_REPORT(6802, coverindex, 0);
        return -1;
    default: {
        // Modes 2 and 4 each need their own bit. Any other mode reaching this branch is content
        // with either of them, hence the mask 6.
        bool allowed = db->mode == 2 ? (modes & 2) != 0 : db->mode == 4 ? (modes & 4) != 0 : (modes & 6) != 0;
        if (!allowed) {
            COVREX_REPORT(6810, call);
            return -1;
        }
        if (scope != db->currentScope && scope != db->writerObject) {
            COVREX_REPORT(6800);
            return -1;
        }
        // While reading, only the item at the current position can be addressed, so unlike in the
        // write stream its coverindex has to match.
        if (coverindex == -1 || (db->currentItem && db->currentItem->coverindex == coverindex))
            return 0;
        COVREX_REPORT(6802, coverindex, 0);
        return -1;
    }
    }
}

// ---------------------------------------------------------------------------------------
// per-test lists
// ---------------------------------------------------------------------------------------

int covrexi_formal_test_attrs(covrexT db, covrexObjT obj, int index, covrexObjT test, int create,
                              covrexObjT* out)
{
    // Finds the entry of one test below (obj, index): 1 with *out set, 0 with *out untouched. The
    // test must already be a valid test record, because it is cast without a check. With create
    // set both levels are made as needed; without it nothing is added.
    static std::string key;
    const char* name = static_cast<covrexHistoryNode*>(test)->logicalName;
    // The logical name is wrapped in # on both sides, so test "t1" is stored under "#t1#". The
    // merge steps rely on this when they cut one character from each end to get the name back. A
    // test without a name uses "##".
    key = std::string("#") + (name ? name : "") + "#";
    covrexObjT all = listAt(db, obj, index, kAttrs, create != 0);
    if (!all)
        return 0;
    covrexObjT entry = listAt(db, all, -1, key.c_str(), create != 0);
    if (!entry)
        return 0;
    *out = entry;
    return 1;
}

int covrex_SetFormalStatus(covrexT db, covrexObjT test, covrexScopeT scope, int status)
{
    static const char* const call = "covrex_SetFormalStatus";
    if (covrexi_check_api_target(db, scope, -1, 1, call) != 0 || !testArg(test))
        return -1;
    // The unsigned comparison also rejects negative values, since -1 becomes a very large number.
    // Only 0 to 6 may be stored because the merge tables have just those rows.
    if (static_cast<unsigned>(status) > 6) {
        COVREX_REPORT(6825, 4, call);
        return -1;
    }
    // The target check lets setters through in the write stream, but a status is refused there,
    // unlike a radius or a witness.
    if (db->mode == COVREX_MODE_WRITE_STREAM) {
        COVREX_REPORT(6810, call);
        return -1;
    }
    covrexObjT list = nullptr;
    if (!covrexi_formal_test_attrs(db, scope, -1, test, 1, &list))
        return -1;
    return addInt(db, list, -1, kStatus, status) == 0 ? 0 : -1;
}

int covrex_GetFormalStatus(covrexT db, covrexObjT test, covrexScopeT scope, int* status)
{
    static const char* const call = "covrex_GetFormalStatus";
    if (covrexi_check_api_target(db, scope, -1, 6, call) != 0 || !testArg(test))
        return -1;
    if (!status) {
        COVREX_REPORT(6825, 4, call);
        return -1;
    }
    // A test without a recorded status gives -1 without a report of its own and leaves *status
    // unchanged. covrexi_merge_formal_test_data uses that result to detect that the destination
    // has nothing yet.
    covrexObjT list = nullptr;
    int32_t v = 0;
    if (!covrexi_formal_test_attrs(db, scope, -1, test, 0, &list) || !intAt(db, list, kStatus, &v))
        return -1;
    *status = v;
    return 0;
}

int covrex_SetFormalRadius(covrexT db, covrexObjT test, covrexScopeT scope, int radius, const char* clock)
{
    static const char* const call = "covrex_SetFormalRadius";
    if (covrexi_check_api_target(db, scope, -1, 1, call) != 0 || !testArg(test))
        return -1;
    // -1 is accepted as "no radius"; covrexi_proof_radius_of_tests passes over such entries.
    // Anything lower is rejected rather than clamped, in contrast to covrex_SetProofRadius.
    if (radius < -1) {
        COVREX_REPORT(6825, 4, call);
        return -1;
    }
    covrexObjT list = nullptr;
    if (!covrexi_formal_test_attrs(db, scope, -1, test, 1, &list))
        return -1;
    if (addInt(db, list, -1, kRadius, radius) != 0)
        return -1;
    // The clock is written even when none is given, because covrex_GetFormalRadius fails if the
    // clock text is absent. The radius goes in first, so it remains stored if this step fails.
    return addText(db, list, -1, kClock, clock ? clock : "") == 0 ? 0 : -1;
}

int covrex_GetFormalRadius(covrexT db, covrexObjT test, covrexScopeT scope, int* radius, const char** clock)
{
    static const char* const call = "covrex_GetFormalRadius";
    if (covrexi_check_api_target(db, scope, -1, 6, call) != 0 || !testArg(test))
        return -1;
    if (!radius) {
        COVREX_REPORT(6825, 4, call);
        return -1;
    }
    if (!clock) {
        COVREX_REPORT(6825, 5, call);
        return -1;
    }
    covrexObjT list = nullptr;
    int32_t r = 0;
    // The radius is delivered before the clock is looked up, so *radius may have changed even when
    // the call then returns -1 for a missing clock.
    if (!covrexi_formal_test_attrs(db, scope, -1, test, 0, &list) || !intAt(db, list, kRadius, &r))
        return -1;
    *radius = r;
    const char* c = textAt(db, list, kClock);
    if (!c)
        return -1;
    *clock = c;
    return 0;
}

int covrex_SetFormalWitness(covrexT db, covrexObjT test, covrexScopeT scope, const char* text)
{
    static const char* const call = "covrex_SetFormalWitness";
    if (covrexi_check_api_target(db, scope, -1, 1, call) != 0 || !testArg(test))
        return -1;
    // An empty witness is refused, so a caller cannot erase a recorded one by setting it to "".
    if (!text || !*text) {
        COVREX_REPORT(6825, 4, call);
        return -1;
    }
    covrexObjT list = nullptr;
    if (!covrexi_formal_test_attrs(db, scope, -1, test, 1, &list))
        return -1;
    return addText(db, list, -1, kWitness, text) == 0 ? 0 : -1;
}

int covrex_GetFormalWitness(covrexT db, covrexObjT test, covrexScopeT scope, const char** text)
{
    static const char* const call = "covrex_GetFormalWitness";
    if (covrexi_check_api_target(db, scope, -1, 6, call) != 0 || !testArg(test))
        return -1;
    if (!text) {
        COVREX_REPORT(6825, 4, call);
        return -1;
    }
    covrexObjT list = nullptr;
    if (!covrexi_formal_test_attrs(db, scope, -1, test, 0, &list))
        return -1;
    // The result points at the stored text and is not a copy. As with the status, an absent
    // witness gives -1 and leaves *text alone.
    const char* w = textAt(db, list, kWitness);
    if (!w)
        return -1;
    *text = w;
    return 0;
}

// ---------------------------------------------------------------------------------------
// unreachable cover items
// ---------------------------------------------------------------------------------------

int covrexi_set_formally_unreachable(covrexT db, covrexObjT test, covrexScopeT scope, int index, int value,
                                     const char* call)
{
    // This test has to come before the target check, which would accept -1 as the scope itself and
    // let the mark land on the scope instead of an item.
    if (index < 0) {
        COVREX_REPORT(6825, 4, call);
        return -1;
    }
    if (covrexi_check_api_target(db, scope, index, 1, call) != 0)
        return -1;
    if (test && !testArg(test))
        return -1;
    // Marking an item that has a count is reported but not refused, and the mark is still stored.
    // The check runs only in memory and only when setting, not when clearing.
    if (value != 0 && db->mode == COVREX_MODE_IN_MEMORY && itemCounted(db, scope, index, nullptr, nullptr))
        COVREX_REPORT(6825, 5,
                      "covrex_SetFormallyUnreachableCoverTest. (Setting bin with a coverage count "
                      "to 'unreachable'). ");
    if (!test) {
        // For all tests: the set form marks the item, the clear form removes the mark.
        if (value)
            covrexi_set_unreachable(db, scope, index, 1);
        else
            covrexi_clear_unreachable(db, scope, index);
        return 0;
    }
    covrexObjT list = nullptr;
    if (!covrexi_formal_test_attrs(db, scope, index, test, 1, &list))
        return -1;
    // For a named test, clearing stores 0 instead of removing the entry. The difference matters: a
    // recorded 0 overrides a mark of 1 in covrexi_merge_formal_unreachable, whereas an absent
    // value does not.
    return addInt(db, list, -1, kUnreachable, value) == 0 ? 0 : -1;
}

int covrex_SetFormallyUnreachableCoverTest(covrexT db, covrexObjT test, covrexScopeT scope, int index)
{
    return covrexi_set_formally_unreachable(db, test, scope, index, 1,
                                            "covrex_SetFormallyUnreachableCoverTest");
}

int covrex_ClearFormallyUnreachableCoverTest(covrexT db, covrexObjT test, covrexScopeT scope, int index)
{
    return covrexi_set_formally_unreachable(db, test, scope, index, 0,
                                            "covrex_ClearFormallyUnreachableCoverTest");
}

int covrex_GetFormallyUnreachableCoverTest(covrexT db, covrexObjT test, covrexScopeT scope, int index,
                                           int* value)
{
    static const char* const call = "covrex_GetFormallyUnreachableCoverTest";
    if (index < 0) {
        COVREX_REPORT(6825, 4, call);
        return -1;
    }
    if (covrexi_check_api_target(db, scope, index, 6, call) != 0 || !testArg(test))
        return -1;
    if (!value) {
        COVREX_REPORT(6825, 5, call);
        return -1;
    }
    // Only this test's own entry is read. A mark made for all tests with a null test is not seen
    // here; covrex_GetFormallyUnreachableCover looks at that one.
    covrexObjT list = nullptr;
    int32_t v = 0;
    if (!covrexi_formal_test_attrs(db, scope, index, test, 0, &list) || !intAt(db, list, kUnreachable, &v))
        return -1;
    *value = v;
    return 0;
}

int covrex_GetFormallyUnreachableCover(covrexT db, covrexScopeT scope, int index, int* flag)
{
    static const char* const call = "covrex_GetFormallyUnreachableCover";
    if (index < 0) {
        COVREX_REPORT(6825, 3, call);
        return -1;
    }
    if (covrexi_check_api_target(db, scope, index, 6, call) != 0)
        return -1;
    if (!flag) {
        COVREX_REPORT(6825, 4, call);
        return -1;
    }
    *flag = 0;
    uint32_t flags = 0;
    // An item that was hit is not unreachable, whatever the marks say, unless flag 0x8000 is set,
    // in which case the marks are still examined.
    if (itemCounted(db, scope, index, nullptr, &flags) && !(flags & 0x8000))
        return 0;
    const covrexAttrValueT* all = match(db, scope, index, kAttrs);
    // The item's general mark decides only when no per-test list exists. Once such a list is
    // present, even if its entries are all 0, the general mark is no longer consulted.
    if (!all) {
        int v = 0;
        if (covrexi_is_unreachable(db, scope, index, &v) >= 0 && v == 1)
            *flag = 1;
        return 0;
    }
    if (all->type != COVREX_ATTR_KEYED_LIST)
        return 0;
    // One test with a nonzero mark is enough. Tests without an entry for this item make the getter
    // fail and are passed over.
    for (covrexObjT t = covrex_NextTest(db, nullptr); t; t = covrex_NextTest(db, t)) {
        int v = 0;
        if (covrex_GetFormallyUnreachableCoverTest(db, t, scope, index, &v) == 0 && v != 0) {
            *flag = 1;
            break;
        }
    }
    return 0;
}

int covrex_GetFormallyUnreachableScope(covrexT db, covrexScopeT scope, int* flag)
{
    static const char* const call = "covrex_GetFormallyUnreachableScope";
    if (covrexi_check_api_target(db, scope, -1, 6, call) != 0)
        return -1;
    if (!flag) {
        COVREX_REPORT(6825, 3, call);
        return -1;
    }
    *flag = 0;
    // Works depth first: the first child that is not wholly unreachable settles the answer as 0,
    // and children whose check fails are skipped. The mask ~0ull lets every scope type through.
    for (covrexScopeT child = covrex_NextSubScope(db, scope, nullptr, ~0ull); child;
         child = covrex_NextSubScope(db, scope, child, ~0ull)) {
        int childFlag = 0;
        if (covrex_GetFormallyUnreachableScope(db, child, &childFlag) != 0)
            continue;
        *flag = childFlag;
        if (childFlag == 0)
            return 0;
    }
    // The scope's own items have the last word when there are any: items flagged 1, 1, 0 give 0.
    // Without items the children's result stands, so two unreachable children give 1. A scope with
    // neither items nor children gives 0, and that also makes its parent 0.
    int items = covrexi_item_count(db, scope);
    if (items > 0) {
        *flag = 1;
        for (int i = 0; i < items; ++i) {
            int f = 0;
            if (covrex_GetFormallyUnreachableCover(db, scope, i, &f) != 0 || f == 0) {
                *flag = 0;
                break;
            }
        }
    }
    return 0;
}

// ---------------------------------------------------------------------------------------
// environments and assumptions
// ---------------------------------------------------------------------------------------

covrexObjT covrexi_formal_environments(covrexT db) { return listAt(db, nullptr, -1, kEnvironments, true); }

covrexAttrValueT* covrexi_formal_env_find_or_add(covrexT db, const char* name, const char* scopeName)
{
    // This lookup creates the environment list when it is missing, and covrex_NextFormalEnv goes
    // through it too, so even asking for the first environment can add an empty list to the
    // database.
    covrexObjT envs = covrexi_formal_environments(db);
    if (!envs)
        return nullptr;
    const covrexAttrValueT* v = match(db, envs, -1, name);
    if (!v) {
        // A new environment is keyed by its plain name, without the # wrapping used for tests. The
        // name is stored again inside the entry because a handle carries only the list and has no
        // access to its key.
        covrexObjT entry = listAt(db, envs, -1, name, true);
        if (!entry || addText(db, entry, -1, kEnvironment, name) != 0 ||
            addText(db, entry, -1, kScope, scopeName) != 0)
            return nullptr;
        return envHandle(db, entry);
    }
    covrexObjT entry = listOf(v);
    if (!entry)
        return nullptr;
    const char* n = textAt(db, entry, kEnvironment);
    const char* s = textAt(db, entry, kScope);
    // An existing environment is reused only if name and scope both agree. If "env1" was recorded
    // for one scope and is requested for another, the result is NULL without a report and the
    // stored entry is unchanged.
    if (!n || !s || std::strcmp(n, name) != 0 || std::strcmp(s, scopeName) != 0)
        return nullptr;
    return envHandle(db, entry);
}

covrexAttrValueT* covrex_AddFormalEnv(covrexT db, const char* name, covrexScopeT scope)
{
    static const char* const call = "covrex_AddFormalEnv";
    if (covrexi_check_api_target(db, scope, -1, 1, call) != 0)
        return nullptr;
    if (!name || !*name) {
        COVREX_REPORT(6825, 2, call);
        return nullptr;
    }
    // The environment keeps the scope's full path as text, not the scope pointer, so it can be
    // carried to another database and resolved there. A scope without a name therefore cannot own
    // an environment.
    std::string scopeName = fullName(db, scope);
    if (scopeName.empty()) {
        COVREX_REPORT(6800);
        return nullptr;
    }
    return covrexi_formal_env_find_or_add(db, name, scopeName.c_str());
}

int covrex_FormalEnvGetData(covrexT db, const covrexAttrValueT* env, const char** name, covrexScopeT* scope)
{
    static const char* const call = "covrex_FormalEnvGetData";
    if (!covrexi_check_db(db))
        return -1;
    if (!env) {
        COVREX_REPORT(6825, 2, call);
        return -1;
    }
    if (db->mode != COVREX_MODE_IN_MEMORY) {
        COVREX_REPORT(6810, call);
        return -1;
    }
    covrexObjT list = envList(env);
    // Both outputs are optional and may be set to NULL although the call returns 0: the name when
    // the entry has none, the scope when its path matches nothing in this database.
    if (name)
        *name = textAt(db, list, kEnvironment);
    if (scope) {
        const char* s = textAt(db, list, kScope);
        *scope = s ? covrex_MatchScopeByPath(db, s) : nullptr;
    }
    return 0;
}

covrexAttrValueT* covrex_NextFormalEnv(covrexT db, const covrexAttrValueT* previous)
{
    if (!covrexi_check_db(db))
        return nullptr;
    // The position is held by name, not by handle, so any handle of the same environment continues
    // the walk. NULL starts from the beginning, and a previous handle without a stored name ends
    // it.
    const char* cursor = nullptr;
    if (previous) {
        cursor = textAt(db, envList(previous), kEnvironment);
        if (!cursor)
            return nullptr;
    }
    covrexObjT envs = covrexi_formal_environments(db);
    if (!envs)
        return nullptr;
    covrexAttrValueT* value = nullptr;
    for (const char* key = covrexi_attr_next(db, envs, -1, cursor, &value); key;
         key = covrexi_attr_next(db, envs, -1, key, &value)) {
        // Values that are not lists are stepped over, so each handle given out refers to a real
        // entry.
        if (covrexObjT entry = listOf(value))
            return envHandle(db, entry);
    }
    return nullptr;
}

int covrex_AssocAssumptionFormalEnv(covrexT db, const covrexAttrValueT* env, covrexScopeT scope)
{
    static const char* const call = "covrex_AssocAssumptionFormalEnv";
    if (covrexi_check_api_target(db, scope, -1, 1, call) != 0)
        return -1;
    if (!env || env->type != COVREX_ATTR_KEYED_LIST) {
        COVREX_REPORT(6825, 2, call);
        return -1;
    }
    // The assumption list is made with the first assumption, which is why
    // covrex_NextFormalEnvAssumption treats a missing list as an empty one.
    covrexObjT assumptions = listAt(db, envList(env), -1, kAssumptions, true);
    if (!assumptions)
        return -1;
    std::string name = fullName(db, scope);
    if (name.empty()) {
        COVREX_REPORT(6825, 3, call);
        return -1;
    }
    // The scope path serves as both key and text. The walk and the merge read only the key.
    return addText(db, assumptions, -1, name.c_str(), name.c_str()) == 0 ? 0 : -1;
}

covrexScopeT covrex_NextFormalEnvAssumption(covrexT db, const covrexAttrValueT* env, covrexScopeT previous)
{
    static const char* const call = "covrex_NextFormalEnvAssumption";
    if (!covrexi_check_db(db))
        return nullptr;
    if (!env || env->type != COVREX_ATTR_KEYED_LIST) {
        COVREX_REPORT(6825, 2, call);
        return nullptr;
    }
    if (db->mode != COVREX_MODE_IN_MEMORY) {
        COVREX_REPORT(6810, call);
        return nullptr;
    }
    covrexObjT assumptions = listAt(db, envList(env), -1, kAssumptions, false);
    if (!assumptions)
        return nullptr;
    // Continues after the full name of the previous scope, which must be spelled as it was when
    // the assumption was added. The key is then resolved to a scope, so NULL comes back at the end
    // of the list and also for a path that matches no scope.
    std::string cursor = previous ? fullName(db, previous) : std::string();
    covrexAttrValueT* value = nullptr;
    const char* key = covrexi_attr_next(db, assumptions, -1, previous ? cursor.c_str() : nullptr, &value);
    return key ? covrex_MatchScopeByPath(db, key) : nullptr;
}

// ---------------------------------------------------------------------------------------
// tool information
// ---------------------------------------------------------------------------------------

int covrex_AssocFormalInfoTest(covrexT db, covrexObjT test, const covrexFormalToolInfoT* info,
                               const covrexAttrValueT* env, const char* context)
{
    static const char* const call = "covrex_AssocFormalInfoTest";
    if (!covrexi_check_db(db) || !testArg(test))
        return -1;
    if (!info) {
        COVREX_REPORT(6825, 3, call);
        return -1;
    }
    if (!env) {
        COVREX_REPORT(6825, 4, call);
        return -1;
    }
    if (!context || !*context) {
        COVREX_REPORT(6825, 5, call);
        return -1;
    }
    // Tool information is recorded once per test: a second call returns -1 without a report and
    // changes nothing. Only covrexi_merge_formal_toolinfo can fill in an existing list afterwards.
    if (match(db, test, -1, kToolInfo))
        return -1;  // never overwritten
    covrexObjT list = listAt(db, test, -1, kToolInfo, true);
    if (!list)
        return -1;
    const char* envName = nullptr;
    // This also restricts the call to in-memory databases, since covrex_FormalEnvGetData refuses
    // the other modes. Only the environment's name is kept, not the handle.
    if (covrex_FormalEnvGetData(db, env, &envName, nullptr) != 0)
        return -1;
    // From here on the result is the number of texts that could not be stored: 0 for success, up
    // to 8 (environment, context and six tool texts) when all fail. A failure does not stop the
    // remaining texts, so callers should test for nonzero rather than for -1.
    int failures = 0;
    failures += addText(db, list, -1, kEnvironment, envName ? envName : "") != 0;
    failures += addText(db, list, -1, kContext, context) != 0;
    const char* texts[6] = {info->tool, info->version, info->setup, info->db, info->rpt, info->log};
    for (int i = 0; i < 6; ++i)
        failures += addText(db, list, -1, kToolKeys[i], texts[i] ? texts[i] : "") != 0;
    return failures;
}

int covrex_FormalTestGetInfo(covrexT db, covrexObjT test, covrexFormalToolInfoT** info,
                             covrexAttrValueT** env, const char** context)
{
    // Outputs are cleared before any check, so a caller that ignores the return value finds NULL
    // and not an old pointer.
    if (info)
        *info = nullptr;
    if (env)
        *env = nullptr;
    if (context)
        *context = nullptr;
    if (!covrexi_check_db(db) || !testArg(test))
        return -1;
    covrexObjT list = listOf(match(db, test, -1, kToolInfo));
    if (!list)
        return -1;
    if (info) {
        auto* record = static_cast<covrexFormalToolInfoT*>(covrexi_alloc(db, sizeof(covrexFormalToolInfoT)));
        // The record is allocated in the database pool, but its fields point at the texts held in
        // the attributes. A text that was not recorded comes out as NULL.
        const char** fields[6] = {&record->tool, &record->version, &record->setup,
                                  &record->db,   &record->rpt,     &record->log};
        for (int i = 0; i < 6; ++i)
            *fields[i] = textAt(db, list, kToolKeys[i]);
        *info = record;
    }
    if (env) {
        const char* name = textAt(db, list, kEnvironment);
        // Uses a plain lookup instead of covrexi_formal_environments so that a query does not
        // create the list. If the named environment is gone, *env stays NULL and the call still
        // succeeds.
        covrexObjT envs = name ? listOf(match(db, nullptr, -1, kEnvironments)) : nullptr;
        if (covrexObjT entry = envs ? listOf(match(db, envs, -1, name)) : nullptr)
            *env = envHandle(db, entry);
    }
    if (context)
        *context = textAt(db, list, kContext);
    return 0;
}

// ---------------------------------------------------------------------------------------
// formal mode and proof radius of assertions
// ---------------------------------------------------------------------------------------

void covrexi_check_formal_mode(covrexT db, covrexScopeT scope)
{
    // Looks for a count that contradicts the formal mode and reports at most one. It only warns,
    // and leaves both the mode and the counts as they are.
    int mode = modeWord(scope) & 0xff;
    int count = covrexi_item_count(db, scope);
    for (int i = 0; i < count; ++i) {
        covrexCoverDataT d{};
        if (covrex_GetCoverData(db, scope, i, nullptr, &d, nullptr) != 0 || d.type != COVREX_ASSERTBIN)
            continue;
        // Bins with any of the 0x1e0 flags or a zero low half are passed over. The first bin left
        // decides: with mode 2 and counts 0 and 7, the report says "proof" with 7.
        if (d.flags & 0x1e0)
            continue;
        auto low = static_cast<uint32_t>(d.data.int64);
        if (low == 0)
            continue;
        const char* word = nullptr;
        switch (mode) {
        case 2: word = "proof"; break;
        case 3: word = "vacuous"; break;
        case 5: word = "assume"; break;
        // Modes 0, 1, 4 and 6 get no word and so no report, meaning a count is acceptable with
        // them.
        default: word = mode > 6 ? "unknown" : nullptr; break;
        }
        if (word) {
            std::string name = fullName(db, scope);
            COVREX_REPORT(6857, name.c_str(), word, static_cast<int>(low));
        }
        return;
    }
}

int covrex_SetFormalMode(covrexT db, covrexScopeT scope, int mode)
{
    if (!covrexi_check_db(db))
        return -1;
    if (!isAssertion(scope)) {
        COVREX_REPORT(6825, 2, "covrex_SetFormalMode");
        return -1;
    }
    // Replaces the low byte and keeps the rest: a word of 0x1203 with mode 5 becomes 0x1205. The
    // mode is not range checked, so 300 is stored as 44. The arithmetic is unsigned to keep the
    // upper bits clear of sign effects.
    modeWord(scope) = static_cast<int32_t>((static_cast<uint32_t>(modeWord(scope)) & ~0xffu) |
                                           (static_cast<uint32_t>(mode) & 0xffu));
    // Runs after the store because the check reads the mode back from the scope. A report does not
    // undo the new mode or change the result.
    covrexi_check_formal_mode(db, scope);
    return 0;
}

int covrex_GetFormalMode(covrexT db, covrexScopeT scope, int* mode)
{
    if (!covrexi_check_db(db))
        return -1;
    if (!isAssertion(scope)) {
        COVREX_REPORT(6825, 2, "covrex_GetFormalMode");
        return -1;
    }
    if (!mode) {
        COVREX_REPORT(6825, 3, "covrex_GetFormalMode");
        return -1;
    }
    *mode = modeWord(scope) & 0xff;
    return 0;
}

int covrex_SetProofRadius(covrexT db, covrexScopeT scope, int radius)
{
    if (!covrexi_check_db(db))
        return -1;
    if (!isAssertion(scope)) {
        COVREX_REPORT(6825, 2, "covrex_SetProofRadius");
        return -1;
    }
    // This radius belongs to the scope as a whole and is separate from the per-test radius under
    // kRadius. Values below -1 are clamped, so -5 is stored as -1.
    return addInt(db, scope, -1, "PROOFRADIUS", radius < -1 ? -1 : radius) == 0 ? 0 : -1;
}

int covrex_GetProofRadius(covrexT db, covrexScopeT scope, int* radius)
{
    if (!covrexi_check_db(db))
        return -1;
    if (!isAssertion(scope)) {
        COVREX_REPORT(6825, 2, "covrex_GetProofRadius");
        return -1;
    }
    if (!radius) {
        COVREX_REPORT(6825, 3, "covrex_GetProofRadius");
        return -1;
    }
    // An absent radius is a success with -1, so the caller cannot tell it from a recorded -1.
    // covrex_GetFormalRadius, in contrast, fails when nothing is recorded.
    int32_t v = -1;
    *radius = intAt(db, scope, "PROOFRADIUS", &v) && v >= -1 ? v : -1;
    return 0;
}

int covrexi_formal_mode_of_tests(covrexT db, covrexScopeT scope, int* mode)
{
    // The first test entry with a nonzero status wins, in the order of the attribute list;
    // statuses are not combined. If there is none, the scope's own mode answers. Bad arguments
    // also fall through to that last call, which reports them.
    if (covrexi_check_db(db) && isAssertion(scope) && mode)
        if (covrexObjT all = listOf(match(db, scope, -1, kAttrs))) {
            covrexAttrValueT* v = nullptr;
            for (const char* k = covrexi_attr_next(db, all, -1, nullptr, &v); k;
                 k = covrexi_attr_next(db, all, -1, k, &v)) {
                int32_t s = 0;
                if (intAt(db, listOf(v), kStatus, &s) && s != 0) {
                    *mode = s;
                    return 0;
                }
            }
        }
    return covrex_GetFormalMode(db, scope, mode);
}

int covrexi_proof_radius_of_tests(covrexT db, covrexScopeT scope, int* radius)
{
    // Follows the same pattern as covrexi_formal_mode_of_tests, but a radius of 0 is a valid
    // answer and only negative ones are passed over before falling back to the scope's proof
    // radius.
    if (covrexi_check_db(db) && isAssertion(scope) && radius)
        if (covrexObjT all = listOf(match(db, scope, -1, kAttrs))) {
            covrexAttrValueT* v = nullptr;
            for (const char* k = covrexi_attr_next(db, all, -1, nullptr, &v); k;
                 k = covrexi_attr_next(db, all, -1, k, &v)) {
                int32_t r = 0;
                if (intAt(db, listOf(v), kRadius, &r) && r >= 0) {
                    *radius = r;
                    return 0;
                }
            }
        }
    return covrex_GetProofRadius(db, scope, radius);
}

// ---------------------------------------------------------------------------------------
// merging
// ---------------------------------------------------------------------------------------

void covrexi_merge_formal_string(covrexT dst, covrexObjT dstList, covrexT src, covrexObjT srcList,
                                 const char* key, const char* objectKind, const char* objectName)
{
    const covrexAttrValueT* s = match(src, srcList, -1, key);
    if (!s || s->type != COVREX_ATTR_STRING)
        return;
    const char* source = s->u.svalue ? s->u.svalue : "";
    const char* d = textAt(dst, dstList, key);
    // An absent destination text is created even from an empty source, so that the key exists
    // afterwards.
    if (!d) {
        addText(dst, dstList, -1, key, source);
        return;
    }
    if (std::strcmp(d, source) == 0 || !*source)
        return;
    // The destination wins a real conflict: "a" against "b" keeps "a" and reports both. An empty
    // source changes nothing, and an empty destination falls through and is filled from the
    // source.
    if (*d) {
        COVREX_REPORT(6872, key, objectKind, objectName ? objectName : "", d, source);
        return;
    }
    addText(dst, dstList, -1, key, source);
}

void covrexi_merge_formal_test_data(covrexT dst, covrexScopeT dstScope, covrexT src,
                                    const covrexAttrValueT* srcAttrs)
{
    covrexObjT all = listOf(srcAttrs);
    if (!all)
        return;
    covrexAttrValueT* v = nullptr;
    for (const char* key = covrexi_attr_next(src, all, -1, nullptr, &v); key;
         key = covrexi_attr_next(src, all, -1, key, &v)) {
        covrexObjT entry = listOf(v);
        size_t length = std::strlen(key);
        // A key needs at least its two # signs, otherwise length - 2 would wrap around. With
        // "#t1#" the length is 4, and two characters from position 1 give "t1".
        if (!entry || length < 2)
            continue;
        std::string testName(key + 1, length - 2);
        // Pointers from the source database mean nothing in the destination, so the test is
        // matched by name.
        covrexObjT test = covrexi_find_test(dst, testName.c_str(), 1);
        int32_t s = 0;
        int r = -1;
        if (intAt(src, entry, kStatus, &s)) {
            int d = 0;
            // A destination without a status takes the source's as it is; otherwise the table
            // decides. With source 4 and destination 1 the merged status is 1.
            int m =
                covrex_GetFormalStatus(dst, test, dstScope, &d) == 0 ? covrexi_formal_status_merge(s, d) : s;
            // The rule depends on the merged status, so the merge above must come first. A radius
            // is kept only for merged statuses 1 and 4. Source 4 merging to 1 gives rule 1, and 4
            // merging to 4 gives rule 2. A source without a status leaves -1.
            r = (m == 1 || m == 4) ? covrexi_formal_radius_rule(s, m) : -1;
            if (covrex_SetFormalStatus(dst, test, dstScope, m) != 0)
                continue;
        }
        const char* clockText = textAt(src, entry, kClock);
        std::string clock = clockText ? clockText : "";
        if (r == -1) {
            covrex_SetFormalRadius(dst, test, dstScope, -1, clock.c_str());
        } else {
            int32_t x = 0;
            if (intAt(src, entry, kRadius, &x)) {
                int y = 0;
                const char* dstClock = nullptr;
                // With no radius in the destination there is nothing to compare, so the source's
                // is taken whatever the rule says.
                if (covrex_GetFormalRadius(dst, test, dstScope, &y, &dstClock) != 0) {
                    covrex_SetFormalRadius(dst, test, dstScope, x, clock.c_str());
                } else if (!(dstClock && clock == dstClock && y == x)) {
                    // Under rule 2, source 20 against destination 10 stores 20; under rule 3,
                    // source 5 against 8 stores 5. Rule 1 matches none of these and keeps the
                    // destination. The source clock is written along with its radius so that the
                    // pair stays together.
                    bool take = r == 0 || (r == 2 && x > y) || (r == 3 && x < y);
                    if (take)
                        covrex_SetFormalRadius(dst, test, dstScope, x, clock.c_str());
                }
            }
        }
        if (const char* w = textAt(src, entry, kWitness)) {
            std::string witness = w;
            const char* existing = nullptr;
            if (covrex_GetFormalWitness(dst, test, dstScope, &existing) != 0) {
                // The shorter witness is preferred: "abc" replaces "abcde", while a text of equal
                // or greater length leaves the destination as it is.
                covrex_SetFormalWitness(dst, test, dstScope, witness.c_str());
            } else if (strcasecmp(existing, witness.c_str()) != 0 && witness.size() < std::strlen(existing)) {
                covrex_SetFormalWitness(dst, test, dstScope, witness.c_str());
            }
        }
    }
}

void covrexi_merge_formal_unreachable(covrexT dst, covrexScopeT dstScope, int index, covrexT src,
                                      const covrexAttrValueT* srcAttrs)
{
    covrexObjT all = listOf(srcAttrs);
    if (!all)
        return;
    covrexAttrValueT* v = nullptr;
    for (const char* key = covrexi_attr_next(src, all, -1, nullptr, &v); key;
         key = covrexi_attr_next(src, all, -1, key, &v)) {
        covrexObjT entry = listOf(v);
        size_t length = std::strlen(key);
        int32_t c = 0;
        if (!entry || length < 2 || !intAt(src, entry, kUnreachable, &c))
            continue;
        std::string testName(key + 1, length - 2);
        covrexObjT test = covrexi_find_test(dst, testName.c_str(), 1);
        int d = 0;
        bool has = covrex_GetFormallyUnreachableCoverTest(dst, test, dstScope, index, &d) == 0;
        // An unreachable mark survives only while no merged database records a 0 for that test.
        // Without a destination value the source's is copied, 0 included; destination 1 with
        // source 0 becomes 0; destination 0 with source 1 stays 0. An absent source value was
        // skipped above and does not count as a 0.
        if (!has || (d != 0 && c == 0))
            covrexi_set_formally_unreachable(dst, test, dstScope, index, c,
                                             "covrex_SetFormallyUnreachableCoverTest");
    }
}

void covrexi_merge_formal_toolinfo(covrexT dst, covrexObjT dstTest, covrexT src,
                                   const covrexAttrValueT* srcInfo)
{
    covrexObjT from = listOf(srcInfo);
    if (!from || !covrexi_is_test_record(dstTest))
        return;
    // An existing list is completed here, not refused as in covrex_AssocFormalInfoTest: empty or
    // absent texts are filled in, and differing ones keep the destination's value with a report
    // naming the test.
    covrexObjT to = listAt(dst, dstTest, -1, kToolInfo, true);
    if (!to)
        return;
    const char* name = static_cast<covrexHistoryNode*>(dstTest)->logicalName;
    covrexi_merge_formal_string(dst, to, src, from, kEnvironment, "test", name);
    covrexi_merge_formal_string(dst, to, src, from, kContext, "test", name);
    for (const char* key : kToolKeys)
        covrexi_merge_formal_string(dst, to, src, from, key, "test", name);
}

void covrexi_merge_formal_environments(covrexT dst, covrexT src, const covrexAttrValueT* srcEnvs)
{
    covrexObjT from = listOf(srcEnvs);
    covrexObjT envs = covrexi_formal_environments(dst);
    if (!from || !envs)
        return;
    covrexAttrValueT* v = nullptr;
    for (const char* key = covrexi_attr_next(src, from, -1, nullptr, &v); key;
         key = covrexi_attr_next(src, from, -1, key, &v)) {
        covrexObjT srcEnv = listOf(v);
        if (!srcEnv)
            continue;
        std::string name = key;
        // The check comes first because covrexi_formal_env_find_or_add gives NULL for an
        // environment of the same name with another scope. Existing ones are instead left to the
        // text merge below, which reports the difference and keeps the destination's scope.
        if (!match(dst, envs, -1, name.c_str())) {
            const char* scopeText = textAt(src, srcEnv, kScope);
            covrexi_formal_env_find_or_add(dst, name.c_str(), scopeText ? scopeText : "");
        }
        // Looked up again so that new and existing environments follow the same path. If creation
        // failed, this finds nothing and the environment is skipped.
        covrexObjT dstEnv = listOf(match(dst, envs, -1, name.c_str()));
        if (!dstEnv)
            continue;
        covrexi_merge_formal_string(dst, dstEnv, src, srcEnv, kEnvironment, "environment", name.c_str());
        covrexi_merge_formal_string(dst, dstEnv, src, srcEnv, kScope, "environment", name.c_str());
        // Assumptions are added to those already in the destination and none are removed, even
        // when the two environments disagree about their scope. A source without assumptions does
        // not create an empty list.
        covrexObjT srcAssumptions = listOf(match(src, srcEnv, -1, kAssumptions));
        if (!srcAssumptions)
            continue;
        covrexObjT dstAssumptions = listAt(dst, dstEnv, -1, kAssumptions, true);
        if (!dstAssumptions)
            continue;
        covrexAttrValueT* a = nullptr;
        for (const char* k = covrexi_attr_next(src, srcAssumptions, -1, nullptr, &a); k;
             k = covrexi_attr_next(src, srcAssumptions, -1, k, &a))
            addText(dst, dstAssumptions, -1, k, k);
    }
}

// ---------------------------------------------------------------------------------------
// the UCIS forms
// ---------------------------------------------------------------------------------------

int ucis_SetFormalStatus(covrexT db, covrexObjT test, covrexScopeT scope, int status)
{
    // The ucis_ functions pass their arguments unchanged to the covrex_ function with the same
    // ending and return its result, so all checks live there and reports that name the call show
    // the covrex_ name.
    return covrex_SetFormalStatus(db, test, scope, status);
}
int ucis_GetFormalStatus(covrexT db, covrexObjT test, covrexScopeT scope, int* status)
{
    return covrex_GetFormalStatus(db, test, scope, status);
}
int ucis_SetFormalRadius(covrexT db, covrexObjT test, covrexScopeT scope, int radius, const char* clock)
{
    return covrex_SetFormalRadius(db, test, scope, radius, clock);
}
int ucis_GetFormalRadius(covrexT db, covrexObjT test, covrexScopeT scope, int* radius, const char** clock)
{
    return covrex_GetFormalRadius(db, test, scope, radius, clock);
}
int ucis_SetFormalWitness(covrexT db, covrexObjT test, covrexScopeT scope, const char* text)
{
    return covrex_SetFormalWitness(db, test, scope, text);
}
int ucis_GetFormalWitness(covrexT db, covrexObjT test, covrexScopeT scope, const char** text)
{
    return covrex_GetFormalWitness(db, test, scope, text);
}
int ucis_SetFormallyUnreachableCoverTest(covrexT db, covrexObjT test, covrexScopeT scope, int index)
{
    return covrex_SetFormallyUnreachableCoverTest(db, test, scope, index);
}
int ucis_ClearFormallyUnreachableCoverTest(covrexT db, covrexObjT test, covrexScopeT scope, int index)
{
    return covrex_ClearFormallyUnreachableCoverTest(db, test, scope, index);
}
int ucis_GetFormallyUnreachableCoverTest(covrexT db, covrexObjT test, covrexScopeT scope, int index,
                                         int* value)
{
    return covrex_GetFormallyUnreachableCoverTest(db, test, scope, index, value);
}
covrexAttrValueT* ucis_AddFormalEnv(covrexT db, const char* name, covrexScopeT scope)
{
    return covrex_AddFormalEnv(db, name, scope);
}
int ucis_FormalEnvGetData(covrexT db, const covrexAttrValueT* env, const char** name, covrexScopeT* scope)
{
    return covrex_FormalEnvGetData(db, env, name, scope);
}
covrexAttrValueT* ucis_NextFormalEnv(covrexT db, const covrexAttrValueT* previous)
{
    return covrex_NextFormalEnv(db, previous);
}
int ucis_AssocFormalInfoTest(covrexT db, covrexObjT test, const covrexFormalToolInfoT* info,
                             const covrexAttrValueT* env, const char* context)
{
    return covrex_AssocFormalInfoTest(db, test, info, env, context);
}
int ucis_FormalTestGetInfo(covrexT db, covrexObjT test, covrexFormalToolInfoT** info, covrexAttrValueT** env,
                           const char** context)
{
    return covrex_FormalTestGetInfo(db, test, info, env, context);
}
int ucis_AssocAssumptionFormalEnv(covrexT db, const covrexAttrValueT* env, covrexScopeT scope)
{
    return covrex_AssocAssumptionFormalEnv(db, env, scope);
}
covrexScopeT ucis_NextFormalEnvAssumption(covrexT db, const covrexAttrValueT* env, covrexScopeT previous)
{
    return covrex_NextFormalEnvAssumption(db, env, previous);
}

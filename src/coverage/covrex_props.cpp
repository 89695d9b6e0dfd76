// UCIS property access: integer, string and real properties of the database, scopes,
// cover items and history nodes, each code mapped onto a field, a computation or an
// attribute with a fixed key.
#include <cstring>
#include <string>

#include "coverage/covrex_props.h"
#include "coverage/covrex_attr.h"
#include "coverage/covrex_db.h"
#include "coverage/covrex_error.h"
#include "coverage/covrex_history.h"
#include "coverage/covrex_items.h"
#include "coverage/covrex_mem.h"
#include "coverage/covrex_nav.h"
#include "coverage/covrex_ops.h"
#include "coverage/covrex_path.h"
#include "coverage/covrex_scope.h"

namespace {

// Holds the most recent id so that the pointer returned by uniqueId stays valid after the call;
// the next unique id request overwrites it, so a caller keeping two ids has to copy the first.
std::string gUniqueId;

// A plain cast with no check at run time. History nodes come through the same handle type, so code
// that may get one has to ask covrexi_history_kind_of before it reads a scope field.
covrexScope* asScope(covrexObjT obj) { return static_cast<covrexScope*>(obj); }

covrexTestRecord* asTest(covrexObjT obj)
{
    // Both tests are needed: the object must be a history node and its kind must be test.
    // Everything else gives nullptr, which callers turn into 0 or a null string.
    int32_t kind = 0;
    if (covrexi_history_kind_of(obj, &kind) && kind == COVREX_HISTORY_TEST)
        return static_cast<covrexTestRecord*>(obj);
    return nullptr;
}

bool isToggle(covrexObjT obj)
{
    // The order matters: null and history nodes are ruled out first, because type may be read only
    // when the object really is a scope.
    return obj && !covrexi_history_kind_of(obj, nullptr) && asScope(obj)->type == COVREX_TOGGLE;
}

// getInt answers for these two types without calling covrexi_full or looking up the goal
// attribute: weight 1 and goal 0.
bool isCompact(const covrexScope* s) { return s->type == COVREX_TOGGLE || s->type == COVREX_GROUP; }

// Gives -1 when the attribute is absent, so an option that was never set can be told from one
// stored as 0. A stored -1 looks the same as a missing one.
int attrWord(covrexT db, covrexObjT obj, int coverindex, const char* key)
{
    const covrexAttrValueT* v = covrex_AttrMatch(db, obj, coverindex, key);
    if (!v)
        return -1;
    covrexAttrValueT copy = *v;
    return copy.u.ivalue;
}

// A coverindex of -1 puts the attribute on the object itself; an index from 0 up picks one of its
// cover items.
int setAttrInt(covrexT db, covrexObjT obj, int coverindex, const char* key, int value)
{
    covrexAttrValueT v{};
    v.type = COVREX_ATTR_INT;
    v.u.ivalue = value;
    return covrex_AttrAdd(db, obj, coverindex, key, &v);
}

int setAttrText(covrexT db, covrexObjT obj, const char* key, const char* text)
{
    covrexAttrValueT v{};
    v.type = COVREX_ATTR_STRING;
    v.u.svalue = text;
    return covrex_AttrAdd(db, obj, -1, key, &v);
}

const char* attrText(covrexT db, covrexObjT obj, const char* key)
{
    const covrexAttrValueT* v = covrex_AttrMatch(db, obj, -1, key);
    // The type is tested before the union is read, since svalue is a usable pointer only for a
    // string attribute. A value of another type counts as missing.
    return v && v->type == COVREX_ATTR_STRING ? v->u.svalue : nullptr;
}

// A failed lookup gives -1, which matches none of the kinds tested in getInt, so properties 11 and
// 32 both come out as 0 then.
int toggleKindOf(covrexT db, covrexObjT obj)
{
    int kind = -1;
    if (covrex_GetToggleKind(db, asScope(obj), &kind) != 0)
        return -1;
    return kind;
}

// Turns a one-bit type mask into a small number for the id text: 0x800 gives 11. A word with no
// bit set gives -1.
int lowestBit(uint64_t word)
{
    for (int i = 0; i < 64; ++i)
        if (word & (1ull << i))
            return i;
    return -1;
}

const char* uniqueId(covrexT db, covrexObjT obj, int coverindex)
{
    char sep = db->separator ? db->separator : '/';
    gUniqueId.clear();
    // No object stands for the root, whose id is the separator alone.
    if (!obj) {
        gUniqueId.assign(1, sep);
        return gUniqueId.c_str();
    }
    std::string path;
    // Walks from the object up to the root and puts each ancestor in front, so the outermost scope
    // ends up first. A scope \"c\" of type 0x800 under \"top\" of type 0x10 gives \"/4:top/11:c\"
    // with the default separator.
    for (covrexScope* s = asScope(obj); s; s = s->parent)
        path =
            std::string(1, sep) + std::to_string(lowestBit(s->type)) + ":" + (s->name ? s->name : "") + path;
    gUniqueId = path;
    // An item adds a part with an extra colon before its type number, as in \"/4:top/11:c/:5:b\",
    // which keeps it distinct from a child scope of the same name.
    if (coverindex >= 0) {
        uint64_t type = covrex_GetCoverType(db, asScope(obj), coverindex);
        const char* name = covrexi_cover_item_name(db, asScope(obj), coverindex);
        gUniqueId += std::string(1, sep) + ":" + std::to_string(lowestBit(type)) + ":" + (name ? name : "");
    }
    return gUniqueId.c_str();
}

// Expects a code and object already accepted by covrexi_check_int_property, since many cases use s
// as a scope without a further test. Codes with no case give 0.
int getInt(covrexT db, covrexObjT obj, int coverindex, int code)
{
    covrexScope* s = asScope(obj);
    switch (code) {
    case 0: return db->isModified;
    case 1:
        // An in-memory database is loaded before the field is read, so the answer reflects the
        // loaded contents; the other modes use the field as it stands.
        if (db->mode == COVREX_MODE_IN_MEMORY)
            covrexi_ensure_loaded(db);
        return db->modifiedSinceSim;
    case 2:
        if (db->mode == COVREX_MODE_IN_MEMORY) {
            covrexi_ensure_loaded(db);
            return covrex_NumTests(db);
        }
        return covrexi_known_test_count(db);
    case 3:
        // The history test has to come first, because isCompact reads the scope type. History
        // nodes, toggles and groups all report weight 1.
        if (covrexi_history_kind_of(obj, nullptr) || isCompact(s))
            return 1;
        return covrexi_full(s)->weight;
    case 4: {
        if (isCompact(s))
            return 0;
        const covrexAttrValueT* v = covrex_AttrMatch(db, s, -1, "#GOAL#");
        if (!v)
            return 0;
        // The goal may be stored as float, double or integer, so the type picks the union member.
        // Fractions are cut, not rounded: 90.7 reads as 90. No attribute gives 0.
        if (v->type == COVREX_ATTR_FLOAT)
            return static_cast<int>(v->u.fvalue);
        if (v->type == COVREX_ATTR_DOUBLE)
            return static_cast<int>(v->u.dvalue);
        return v->u.ivalue;
    }
    case 5: return covrexi_scope_language(s);
    case 6:
        if (s->type == COVREX_CROSS)
            return static_cast<covrexCrossScope*>(s)->crossedCount;
        COVREX_REPORT(6819);
        return 0;
    case 7: return (s->flags & COVREX_SCOPE_UNDER_DU) ? 1 : 0;
    case 8:
        // Points, crosses and transitions count only when they sit directly under a cover
        // instance; the parent may be null at the top.
        if (s->type == COVREX_COVERPOINT || s->type == COVREX_CROSS || s->type == COVREX_TRANSITION)
            return s->parent && s->parent->type == COVREX_COVERINSTANCE ? 1 : 0;
        // Either bit of 0x30000 is enough to get here. Such an instance gives 1 when it has no
        // parent or its parent is not a covergroup, and 0 when it sits in one.
        if (s->type == COVREX_COVERINSTANCE && (s->flags & 0x30000))
            return !s->parent || s->parent->type != COVREX_COVERGROUP ? 1 : 0;
        return 0;
    case 9: return covrexi_item_count(db, s);
    case 10: return -1;
    case 11: {
        if (!isToggle(obj))
            return -1;
        int k = toggleKindOf(db, obj);
        // Kinds 4 and 5 give 2, kinds 6 and 7 give 1, and other kinds, a failed lookup included,
        // give 0. An object that is no toggle has already left with -1.
        return k == 4 || k == 5 ? 2 : k == 6 || k == 7 ? 1 : 0;
    }
    case 12: {
        if (!isToggle(obj))
            return -1;
        // Bit 0x20000000 is also COVREX_SCOPE_PROJECTION on covergroups; it has this other meaning
        // only because isToggle has passed.
        bool out = s->flags & 0x20000000u;
        bool in = s->flags & 0x10000000u;
        // Just one term can add to the 1: neither bit gives 1, out alone 2, in alone 3, both 4.
        return 1 + (out && !in ? 1 : 0) + (in && !out ? 2 : 0) + (in && out ? 3 : 0);
    }
    case 13: return covrex_GetToggleCovered(db, s);
    // The branch fields exist only in covrexBranchScope, so the type is tested before the cast
    // here and in codes 15 and 22.
    case 14: return s->type == COVREX_BRANCH ? static_cast<covrexBranchScope*>(s)->hasElse : 0;
    case 15: return s->type == COVREX_BRANCH ? static_cast<covrexBranchScope*>(s)->branchKind : 0;
    case 16:
    case 17:
    case 18: {
        // One read fetches goal, limit and weight together, and the code then picks one. If the
        // read fails, for instance on a bad index, the result is 0.
        covrexCoverDataT d{};
        if (covrex_GetCoverData(db, s, coverindex, nullptr, &d, nullptr) != 0)
            return 0;
        return code == 16 ? d.goal : code == 17 ? d.limit : d.weight;
    }
    case 19: return asTest(obj) ? asTest(obj)->status : 0;
    case 20: return asTest(obj) ? asTest(obj)->compulsory : 0;
    case 21: return attrWord(db, obj, coverindex, "#SINDEX#");
    case 22: return s->type == COVREX_BRANCH ? static_cast<covrexBranchScope*>(s)->branchCount : -1;
    case 23: return attrWord(db, obj, coverindex, "#FSTATEVAL#");
    case 24: return attrWord(db, obj, -1, "ATLEAST");
    case 25: return attrWord(db, obj, -1, "AUTOBINMAX");
    case 26: return attrWord(db, obj, -1, "DETECTOVERLAP");
    case 27: return attrWord(db, obj, -1, "PRINTMISSING");
    case 28: return attrWord(db, obj, -1, "STROBE");
    case 29: return attrWord(db, obj, -1, "PERINSTANCE");
    case 30: return attrWord(db, obj, -1, "GETINSTCOV");
    case 31: return attrWord(db, obj, -1, "MERGEINSTANCES");
    case 32: {
        if (!isToggle(obj))
            return 0;
        // This grouping differs from property 11: kind 4 gives 4 here and 2 there. Each branch
        // returns, so control cannot run on into the outer default.
        switch (toggleKindOf(db, obj)) {
        case 0: return 2;
        case 1:
        case 8: return 3;
        case 4:
        case 6: return 4;
        case 5:
        case 7: return 5;
        default: return 0;
        }
    }
    default: return 0;
    }
}

const char* getString(covrexT db, covrexObjT obj, int coverindex, int code)
{
    covrexScope* s = asScope(obj);
    // Null unless the object is a test record, which makes the test-only codes below return null
    // for other objects.
    covrexTestRecord* t = asTest(obj);
    switch (code) {
    case 0: return db->path;
    case 1: return s->name;
    // A design unit is identified by its name alone; other scopes get their full path.
    case 2: return covrexi_is_du_type(s->type) ? s->name : covrexi_object_path(db, s);
    case 3: return covrex_GetInstanceDUName(db, s);
    case 4: return uniqueId(db, obj, coverindex);
    case 12:
    case 13:
    case 28: return attrText(db, obj, "#TOOLCAT#");
    case 14:
    case 26: return "";
    case 15: return t ? t->timeUnit : nullptr;
    case 16: return t ? t->date : nullptr;
    case 17: return t ? t->simArgs : nullptr;
    case 18: return t ? t->user : nullptr;
    // Codes 19, 30 and 31 need obj to be a history node, as the cast itself checks nothing.
    case 19: return static_cast<covrexHistoryNode*>(obj)->logicalName;
    case 20: return t ? t->seed : nullptr;
    case 24: {
        const char* canon = nullptr;
        // The toggle test runs first, so covrex_GetToggleInfo is called only for toggles; canon is
        // returned only after it succeeds.
        if (!isToggle(obj) || covrex_GetToggleInfo(db, s, &canon, nullptr, nullptr) != 0)
            return nullptr;
        return canon;
    }
    case 27: return covrexi_is_du_type(s->type) ? static_cast<covrexDuScope*>(s)->text : nullptr;
    case 29: return t ? t->logicalName : attrText(db, obj, "#HISTORYKEY#");
    case 30: return static_cast<covrexHistoryNode*>(obj)->physicalName;
    case 31: return static_cast<covrexHistoryNode*>(obj)->parentName;
    default: return nullptr;
    }
}

// These texts depend on neither the database nor the object, so ucis_GetStringProperty routes
// codes 5 to 9 and 26 here before getString looks at obj.
const char* constantString(int code)
{
    switch (code) {
    case 5: return "UCIS";
    case 6: return "2012";
    case 7: return "HALV";
    case 8: return "libucis";
    case 9: return covrexi_api_version_text();
    case 26: return "";
    default: return nullptr;
    }
}

}  // namespace

extern "C" {

int ucis_GetIntProperty(covrexT db, covrexObjT obj, int coverindex, int property)
{
    // A refused request returns 0, which is also a valid value for many properties, so the result
    // alone does not show a failure.
    if (!covrexi_check_int_property(db, obj, coverindex, property))
        return 0;
    return getInt(db, obj, coverindex, property);
}

int ucis_SetIntProperty(covrexT db, covrexObjT obj, int coverindex, int property, int value)
{
    if (!covrexi_check_int_property(db, obj, coverindex, property))
        return -1;
    covrexScope* s = asScope(obj);
    switch (property) {
    case 3: return covrex_SetScopeWeight(db, s, value);
    case 4: return covrex_SetScopeGoal(db, s, static_cast<float>(value));
    case 14: return setAttrInt(db, obj, -1, "#BHASELSE#", value != 0);
    case 15: return setAttrInt(db, obj, -1, "#BTYPE#", value != 0);
    case 16: return covrex_SetCoverGoal(db, s, coverindex, value);
    case 17: return covrex_SetCoverLimit(db, s, coverindex, value);
    case 18: return covrex_SetCoverWeight(db, s, coverindex, value);
    case 19: return setAttrInt(db, obj, -1, "TESTSTATUS", value);
    // Yes/no settings are reduced to 0 or 1, so 7 is stored as 1; numeric ones such as codes 24
    // and 25 keep the value given.
    case 20: return setAttrInt(db, obj, -1, "COMPULSORY", value != 0);
    case 21: return setAttrInt(db, obj, coverindex, "#SINDEX#", value);
    case 22: return setAttrInt(db, obj, -1, "#BCOUNT#", value);
    case 23: return setAttrInt(db, obj, -1, "#FSTATEVAL#", value);
    case 24: return setAttrInt(db, obj, -1, "ATLEAST", value);
    case 25: return setAttrInt(db, obj, -1, "AUTOBINMAX", value);
    case 26: return setAttrInt(db, obj, -1, "DETECTOVERLAP", value != 0);
    case 27: return setAttrInt(db, obj, -1, "PRINTMISSING", value != 0);
    case 28: return setAttrInt(db, obj, -1, "STROBE", value != 0);
    case 29: return setAttrInt(db, obj, -1, "PERINSTANCE", value != 0);
    case 30: return setAttrInt(db, obj, -1, "GETINSTCOV", value != 0);
    case 31: return setAttrInt(db, obj, -1, "MERGEINSTANCES", value != 0);
    // Computed values such as the item count of code 9 can be read but not set, and end here with
    // -1.
    default: return -1;
    }
}

const char* ucis_GetStringProperty(covrexT db, covrexObjT obj, int coverindex, int property)
{
    if (!covrexi_check_string_property(db, obj, property))
        return nullptr;
    if ((property >= 5 && property <= 9) || property == 26)
        return constantString(property);
    return getString(db, obj, coverindex, property);
}

// The item index is unnamed and ignored: strings are always set on the object itself.
int ucis_SetStringProperty(covrexT db, covrexObjT obj, int, int property, const char* value)
{
    if (!covrexi_check_string_property(db, obj, property))
        return -1;
    covrexScope* s = asScope(obj);
    switch (property) {
    case 1: return covrex_SetScopeName(db, s, value);
    case 12: return setAttrText(db, obj, "TESTCMD", value);
    case 13: return setAttrText(db, obj, "RUNCWD", value);
    case 14: return setAttrText(db, obj, "TESTCOMMENT", value);
    case 15: return setAttrText(db, obj, "TIMEUNIT", value);
    case 16: return setAttrText(db, obj, "DATE", value);
    case 17: return setAttrText(db, obj, "OSTRELARGS", value);
    case 18: return setAttrText(db, obj, "USERNAME", value);
    case 19: return setAttrText(db, obj, "TESTNAME", value);
    case 20: return setAttrText(db, obj, "SEED", value);
    case 21: return setAttrText(db, obj, "HOSTNAME", value);
    case 22: return setAttrText(db, obj, "HOSTOS", value);
    case 27:
        // Only design unit scopes have the text field, so the type must be tested before the cast.
        if (!covrexi_is_du_type(s->type))
            return -1;
        // Kept as a copy in memory: the caller's buffer may be gone when the database is
        // written. The streaming modes keep the caller's text, as attributes do there.
        static_cast<covrexDuScope*>(s)->text =
            db->mode == COVREX_MODE_IN_MEMORY ? covrexi_strdup(db, value) : const_cast<char*>(value);
        // The field is assigned directly, with no setter call in between, so the change has to be
        // recorded here.
        covrexi_mark_db_modified(db, s, 0);
        return 0;
    case 28: return setAttrText(db, obj, "#TOOLCAT#", value);
    // Makes the same split as the getter: on a test record the key is its test name, on other
    // objects an attribute of its own.
    case 29: return setAttrText(db, obj, asTest(obj) ? "TESTNAME" : "#HISTORYKEY#", value);
    default: return -1;
    }
}

double ucis_GetRealProperty(covrexT db, covrexObjT obj, int coverindex, int property)
{
    if (!covrexi_check_real_property(db, obj, coverindex, property))
        return -1.0;
    switch (property) {
    case 0:
    case 1: {
        const covrexAttrValueT* v = covrex_AttrMatch(db, obj, -1, property == 0 ? "CPUTIME" : "SIMTIME");
        // A time never recorded reads as 0.0, while a refused request gives -1.0.
        return v ? v->u.dvalue : 0.0;
    }
    case 2: return 0.0;
    default:
        // The instance average needs the coverage computation, which is not part of the
        // core here: the object does not fit.
        return -1.0;
    }
}

int ucis_SetRealProperty(covrexT db, covrexObjT obj, int coverindex, int property, double value)
{
    if (!covrexi_check_real_property(db, obj, coverindex, property))
        return -1;
    // Only the two times can be set. Past this test the choice of key below has just these two
    // cases.
    if (property != 0 && property != 1)
        return -1;
    covrexAttrValueT v{};
    v.type = COVREX_ATTR_DOUBLE;
    v.u.dvalue = value;
    return covrex_AttrAdd(db, obj, -1, property == 0 ? "CPUTIME" : "SIMTIME", &v);
}

}  // extern "C"

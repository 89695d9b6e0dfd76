// Scope creation: plain scopes, instances (design unit by scope or by name), crosses
// (coverpoints by scope or by name) and toggles, in the Covrex and the UCIS forms.
//
// In memory a call builds the record and attaches it; in the streaming-write modes it
// fills the handle's template of the kind and returns it, and the stream writer finishes
// that scope when the next one begins.
#include <cstring>
#include <string>
#include <vector>

#include "coverage/covrex.h"
#include "coverage/covrex_db.h"
#include "coverage/covrex_error.h"
#include "coverage/covrex_mem.h"
#include "coverage/covrex_ops.h"
#include "coverage/covrex_scope.h"
#include "coverage/covrex_stream_write.h"

namespace {

/// Where a new scope's position comes from (the Covrex form; UCIS forms convert).
struct Position {
    // Tells a missing position from one whose fields are all zero; fillTemplate stores different
    // values for the two.
    bool given = false;
    covrexSourceInfoT src{};
};

Position fromCovrex(const covrexSourceInfoT* src)
{
    Position p;
    if (src) {
        p.given = true;
        p.src = *src;
    }
    return p;
}

Position fromUcis(const ucisSourceInfoT* src)
{
    Position p;
    if (src) {
        p.given = true;
        // A null file handle becomes {-1, -1}, yet the position still counts as given, so its line
        // and token are used.
        p.src.filehandle = src->filehandle ? *src->filehandle : covrexFileHandleT{-1, -1};
        p.src.line = src->line;
        p.src.token = src->token;
    }
    return p;
}

/// The UCIS forms keep languages 0..11 and make everything else unknown.
int ucisLanguage(int language) { return language >= 0 && language <= 11 ? language : -1; }

/// The Covrex forms pass a language of 12 and above as 12 and store it afterwards.
int covrexLanguage(int language)
{
    // The unsigned cast sends negative values other than -1 to 12 as well. So 7 stays 7, 13
    // becomes 12, -5 becomes 12 and -1 stays -1. The entry points then pass the result through
    // ucisLanguage, which turns 12 into -1.
    return static_cast<unsigned>(language) >= 12 && language != -1 ? 12 : language;
}

// Puts back the raw language that the create path saw only as -1. For 13, the scope is created
// with -1 and then gets 13 here. In the streaming modes scope is the pending template, so the
// value arrives before that scope is finished. A null scope from a failed create is ignored.
void storeLanguage(covrexScope* scope, int language)
{
    if (scope && static_cast<unsigned>(language) >= 12 && language != -1)
        if (covrexFullScope* full = covrexi_full(scope))
            full->language = language;
}

// Finishes the pending scope. The create functions call it before they fill a template, because
// the pending scope is itself such a template and a new scope of the same kind would overwrite it.
void streamFlush(covrexT db)
{
    if (covrexi_is_write_streaming(db))
        covrexi_stream_flush_scope(db);
}

// Has to run before placement checks and name lookups, so that they work on loaded contents. The
// other modes skip it.
void bringUpToDate(covrexT db)
{
    if (db->mode == COVREX_MODE_IN_MEMORY)
        covrexi_ensure_loaded(db);
}

const char* nameOf(const covrexScope* s) { return s && s->name ? s->name : ""; }

/// The refusal of a placement: 6850 under a parent, 6829 at top level.
void reportRefused(covrexT db, covrexScope* parent, const char* name, const char* typeName)
{
    // While streaming, the open writer object is named in the message instead of the parent
    // argument. A null parent stays null, so a refusal at top level still reports 6829.
    if (covrexi_is_write_streaming(db) && parent && db->writerObject)
        parent = db->writerObject;
    if (parent)
        COVREX_REPORT(6850, name ? name : "", typeName, nameOf(parent),
                      covrexi_scope_type_name(parent->type));
    else
        COVREX_REPORT(6829, typeName);
}

// Chooses which template record a scope type fills. The choice also fixes the record's struct, so
// it must agree with the casts made by the callers.
CovrexTemplateKind templateKindOf(uint64_t type, const char* name)
{
    if (covrexi_is_du_type(type))
        return COVREX_TMPL_DU;
    // The switch below handles types whose high part is zero. Of those with a nonzero high part,
    // only the group has a template of its own.
    if (covrexi_type_high(type) != 0)
        return type == COVREX_GROUP ? COVREX_TMPL_GROUP : COVREX_TMPL_PLAIN;
    switch (type) {
    case COVREX_BRANCH: return COVREX_TMPL_BRANCH;
    case COVREX_EXPR:
    case COVREX_COND:
        // Expression and condition scopes named exactly UDP or FEC use the table layout. Any other
        // name, or none, gives the ordinary one.
        return name && (std::strcmp(name, "UDP") == 0 || std::strcmp(name, "FEC") == 0)
                   ? COVREX_TMPL_EXPR_TABLE
                   : COVREX_TMPL_EXPR;
    case COVREX_COVERGROUP: return COVREX_TMPL_COVERGROUP;
    case COVREX_COVERINSTANCE: return COVREX_TMPL_COVERINSTANCE;
    case COVREX_COVERPOINT: return COVREX_TMPL_COVERPOINT;
    case COVREX_COVER: return COVREX_TMPL_COVER;
    case COVREX_ASSERT: return COVREX_TMPL_ASSERT;
    case COVREX_FSM: return COVREX_TMPL_FSM;
    case COVREX_INSTANCE:
    case COVREX_PROGRAM:
    case COVREX_PACKAGE:
    case COVREX_INTERFACE: return COVREX_TMPL_INSTANCE;
    case COVREX_CROSS: return COVREX_TMPL_CROSS;
    case COVREX_TOGGLE: return COVREX_TMPL_TOGGLE;
    default: return COVREX_TMPL_PLAIN;
    }
}

/// Gives a toggle or group template a source record when the line or token is nonzero.
void fillCompactSource(covrexT db, covrexSourceInfoT*& slot, const Position& pos)
{
    // Cleared first, so a position with only a file handle, and line and token both zero, leaves
    // the scope without a source record.
    slot = nullptr;
    if (pos.given && (pos.src.line != 0 || pos.src.token != 0)) {
        // The handle has one such record, shared by the templates, so the next scope filled this
        // way overwrites it.
        covrexSourceInfoT* rec = &covrexi_templates(db)->streamSrc;
        *rec = pos.src;
        slot = rec;
    }
}

/// A cleared template of the kind, filled with the common fields.
covrexScope* fillTemplate(covrexT db, uint64_t type, const char* name, const Position& pos, int weight,
                          int language, uint32_t flags, bool zeroWhenAbsent)
{
    // The template is reused by later calls of the same kind, and its name is the caller's
    // pointer, not a copy.
    covrexScope* t = covrexi_scope_template(db, templateKindOf(type, name));
    t->type = type;
    t->name = const_cast<char*>(name);
    t->flags = flags;
    // A group keeps its source behind a pointer and is not treated as a covrexFullScope. It must
    // return before the cast below, and its weight and language arguments go unused.
    if (type == COVREX_GROUP) {
        fillCompactSource(db, static_cast<covrexGroupScope*>(t)->src, pos);
        return t;
    }
    auto* f = static_cast<covrexFullScope*>(t);
    if (pos.given) {
        f->fileTableId = pos.src.filehandle.tableid;
        f->fileIndex = pos.src.filehandle.fileindex;
        // The line is kept in 24 bits: 0x1000005 would be stored as 5, and -1 as 0xffffff, the
        // same value an absent position gets below.
        f->lineWord = static_cast<uint32_t>(pos.src.line) & 0xffffff;
        f->token = static_cast<uint16_t>(pos.src.token);
    } else if (zeroWhenAbsent) {
        // Only createInstanceByName asks for this. Line and token keep the values of the cleared
        // template.
        f->fileIndex = 0;
    } else {
        // Marks the position as absent: -1 for the file and all ones for line and token.
        f->fileIndex = -1;
        f->lineWord = 0xffffff;
        f->token = 0xffff;
    }
    f->weight = weight;
    f->language = language;
    if (type == COVREX_BRANCH)
        static_cast<covrexBranchScope*>(t)->branchKind = 1;
    return t;
}

/// Streaming: the template becomes the pending scope.
covrexScope* pendStreaming(covrexT db, covrexScope* t, const Position& pos)
{
    // In this mode the parent is the object the writer has open, whatever parent the caller
    // passed. The other streaming modes leave the parent unset here and replace the file index, so
    // the -1 of an absent position becomes 0.
    if (db->mode == COVREX_MODE_WRITE_STREAM) {
        t->parent = db->writerObject;
    } else if (covrexFullScope* f = covrexi_full(t)) {
        f->fileIndex = pos.given ? pos.src.filehandle.fileindex : 0;
    }
    // currentScope is what marks the template as pending, so it is set only once the fields are
    // complete.
    db->currentScope = t;
    return t;
}

/// In memory: builds the template under parent and marks the database modified.
covrexScope* buildInMemory(covrexT db, covrexScope* parent, covrexScope* t)
{
    // Design units are built without a parent, and this path neither moves currentScope nor marks
    // the database modified.
    if (covrexi_is_du_type(t->type))
        return covrexi_build_scope_record(db, t);
    t->parent = parent;
    db->currentScope = parent;
    covrexScope* rec = covrexi_build_scope_record(db, t);
    if (!rec)
        return nullptr;
    // Reached only after a successful build, so a failed one leaves the database unmarked by this
    // function.
    covrexi_mark_db_modified(db, rec, 0);
    return rec;
}

// True when the high part of the type is zero and the low part has a bit of COVREX_MASK_INSTANCE.
// createScope refuses these types, while the two instance functions require them, apart from cover
// instances.
bool isInstanceType(uint64_t type)
{
    return covrexi_type_high(type) == 0 && (covrexi_type_low(type) & COVREX_MASK_INSTANCE) != 0;
}

// Common path for scopes that need no design unit. The pending scope is flushed and the database
// loaded before the placement check, and the template is filled only after the checks have passed,
// so a refused call does not disturb it.
covrexScope* createScope(covrexT db, covrexScope* parent, const char* name, const Position& pos, int weight,
                         int language, uint64_t type, uint32_t flags)
{
    if (!covrexi_check_db(db))
        return nullptr;
    streamFlush(db);
    bringUpToDate(db);
    if (!covrexi_placement_ok(db, parent, type, name, 0)) {
        reportRefused(db, parent, name, covrexi_scope_type_name(type));
        return nullptr;
    }
    if (isInstanceType(type)) {
        COVREX_REPORT(6828, "covrex_CreateScope", covrexi_scope_type_name(type),
                      "covrex_CreateInstance or covrex_CreateInstanceByName");
        return nullptr;
    }
    covrexScope* t = fillTemplate(db, type, name, pos, weight, language, flags, false);
    if (covrexi_is_write_streaming(db))
        return pendStreaming(db, t, pos);
    return buildInMemory(db, parent, t);
}

// Creates an instance whose design unit is given by name. Streaming can produce the missing design
// unit on the way; in memory the record is built first and bound to the unit afterwards.
covrexScope* createInstanceByName(covrexT db, covrexScope* parent, const char* name, const Position& pos,
                                  int weight, int language, uint64_t type, const char* duName, uint32_t flags)
{
    if (!covrexi_check_db(db))
        return nullptr;
    streamFlush(db);
    bringUpToDate(db);
    // A cover instance needs no design unit, so it takes the plain path and duName is ignored.
    if (type == COVREX_COVERINSTANCE)
        return createScope(db, parent, name, pos, weight, language, type, flags);
    if (!isInstanceType(type)) {
        COVREX_REPORT(6828, "covrex_CreateInstanceByName", covrexi_scope_type_name(type),
                      "covrex_CreateScope");
        return nullptr;
    }
    // The number in these reports is the position of the bad argument: name is the third parameter
    // of the public call and duName the eighth.
    if (!name) {
        COVREX_REPORT(6825, 3, "covrex_CreateInstanceByName");
        return nullptr;
    }
    if (!duName) {
        COVREX_REPORT(6825, 8, "covrex_CreateInstanceByName");
        return nullptr;
    }
    // While streaming, a design unit that cannot be found is created first as a module scope, so
    // that the instance has something to refer to.
    if (covrexi_is_write_streaming(db) && !covrexi_lookup_du(db, duName)) {
        // Language has already been through ucisLanguage when it comes from the public calls, so a
        // known one, 0 to 11, is refused here and only -1 goes on. For example, 3 reports 6818,
        // while 13 from the Covrex form arrives as -1 and passes.
        if (language != -1 && !(language >= 12 && language <= 15)) {
            COVREX_REPORT(6818);
            return nullptr;
        }
        // The design unit belongs at top level, so the current scope is set aside while it is
        // created.
        covrexScope* saved = db->currentScope;
        db->currentScope = nullptr;
        covrexSourceInfoT src = pos.src;
        covrexScope* du =
            covrex_CreateScope(db, nullptr, duName, pos.given ? &src : nullptr, 1, 10, COVREX_DU_MODULE, 0);
        // The attribute marks the design unit as one added by this call and not by the client.
        if (du)
            covrexi_attr_set_int(db, du, -1, "#INSTALLEDDU#", 1);
        if (!covrexi_scope_ok(saved))
            db->currentScope = saved;
        streamFlush(db);
    }
    covrexScope* t = fillTemplate(db, type, name, pos, weight, language, flags, true);
    auto* inst = static_cast<covrexInstanceScope*>(t);
    // The template borrows the caller's string. In the streaming modes this name is the instance's
    // only link to its design unit.
    inst->duName = duName;
    if (!covrexi_placement_ok(db, parent, type, name, 0)) {
        reportRefused(db, parent, name, covrexi_scope_type_name(type));
        return nullptr;
    }
    if (covrexi_is_write_streaming(db))
        return pendStreaming(db, t, pos);
    covrexScope* rec = buildInMemory(db, parent, t);
    if (!rec)
        return nullptr;
    // The borrowed name must not stay in a lasting record. The link to the design unit is made by
    // covrexi_bind_instance instead.
    static_cast<covrexInstanceScope*>(rec)->duName = nullptr;
    covrexi_bind_instance(db, rec, covrexi_lookup_du(db, duName));
    return rec;
}

// Creates an instance from a design unit handle, in memory only. The streaming modes report 6810,
// and their clients have to use the form that takes a name.
covrexScope* createInstance(covrexT db, covrexScope* parent, const char* name, const Position& pos,
                            int weight, int language, uint64_t type, covrexScope* du, uint32_t flags)
{
    if (!covrexi_check_db(db))
        return nullptr;
    if (db->mode != COVREX_MODE_IN_MEMORY) {
        COVREX_REPORT(6810, "covrex_CreateInstance");
        return nullptr;
    }
    bringUpToDate(db);
    // Unlike the other create functions, this one does not call reportRefused when the placement
    // fails.
    if (!covrexi_placement_ok(db, parent, type, name, 1))
        return nullptr;
    // Cover instances are handled before the type and design unit checks, since du plays no part
    // for them. They do need a parent.
    if (type == COVREX_COVERINSTANCE) {
        if (!parent) {
            COVREX_REPORT(6829, covrexi_scope_type_name(type));
            return nullptr;
        }
        covrexScope* t = fillTemplate(db, type, name, pos, weight, language, flags, false);
        return buildInMemory(db, parent, t);
    }
    if (!isInstanceType(type)) {
        COVREX_REPORT(6828, "covrex_CreateInstance", covrexi_scope_type_name(type), "covrex_CreateScope");
        return nullptr;
    }
    // Tested before anything is built, so a null handle or one of another type leaves no half-made
    // instance behind.
    if (!du || !covrexi_is_du_type(du->type)) {
        COVREX_REPORT(6818);
        return nullptr;
    }
    covrexScope* t = fillTemplate(db, type, name, pos, weight, language, flags, false);
    covrexScope* rec = buildInMemory(db, parent, t);
    if (!rec)
        return nullptr;
    // Binding needs the finished record, so it comes after the build.
    covrexi_bind_instance(db, rec, du);
    return rec;
}

/// Builds a cross in memory with the given coverpoint names.
covrexScope* buildCross(covrexT db, covrexScope* parent, const char* name, const Position& pos, int weight,
                        int language, std::vector<const char*>& names)
{
    covrexScope* t = fillTemplate(db, COVREX_CROSS, name, pos, weight, language, 0, false);
    auto* cross = static_cast<covrexCrossScope*>(t);
    cross->crossedCount = static_cast<int32_t>(names.size());
    // The template points into the caller's vector, which must therefore stay alive and unchanged
    // until buildInMemory returns.
    cross->crossedNames = const_cast<char**>(names.data());
    covrexScope* rec = buildInMemory(db, parent, t);
    return rec;
}

// Turns coverpoint handles into names and builds the cross from those, so both cross forms end in
// buildCross. Outside the in-memory mode it returns null without a report.
covrexScope* createCross(covrexT db, covrexScope* parent, const char* name, const Position& pos, int weight,
                         int language, int n, covrexScope** points)
{
    if (!covrexi_check_db(db))
        return nullptr;
    if (db->mode != COVREX_MODE_IN_MEMORY)
        return nullptr;
    bringUpToDate(db);
    if (!parent) {
        COVREX_REPORT(6817, "");
        return nullptr;
    }
    if (covrexi_is_leaf_type(parent->type)) {
        COVREX_REPORT(6817, covrexi_scope_type_name(parent->type));
        return nullptr;
    }
    if (!covrexi_child_name_ok(name))
        return nullptr;
    // A null array is accepted when n is zero or negative, because the loop below then never reads
    // it.
    if (n >= 1 && !points) {
        COVREX_REPORT(6825, 8, "covrex_CreateCross");
        return nullptr;
    }
    std::vector<const char*> names;
    // An invalid or unnamed coverpoint becomes an empty name instead of being dropped, so
    // positions and count are kept: three points with a bad second one give a, empty, c.
    for (int i = 0; i < n; ++i)
        names.push_back(covrexi_scope_ok(points[i]) && points[i]->name ? points[i]->name : "");
    return buildCross(db, parent, name, pos, weight, language, names);
}

// Works in both worlds: streaming passes the name array on in a template, while in memory the
// names are collected and handed to buildCross.
covrexScope* createCrossByName(covrexT db, covrexScope* parent, const char* name, const Position& pos,
                               int weight, int language, int n, char** pointNames)
{
    if (!covrexi_check_db(db))
        return nullptr;
    streamFlush(db);
    bringUpToDate(db);
    // The parent that counts for the checks may differ from the argument, so the refusal is judged
    // and reported on the effective one.
    covrexScope* effective = covrexi_effective_parent(db, parent);
    bool refused;
    if (effective)
        refused = covrexi_is_leaf_type(effective->type) || !covrexi_child_name_ok(name);
    else
        refused = db->mode != COVREX_MODE_WRITE_STREAM_CB;
    if (refused) {
        reportRefused(db, effective, name, "COVREX_CROSS");
        return nullptr;
    }
    if (covrexi_is_write_streaming(db)) {
        // The by-name cross has its own template, but fillTemplate fills the one chosen by type.
        // The filled record is therefore copied over as a whole before the names are set.
        covrexScope* t = covrexi_scope_template(db, COVREX_TMPL_CROSS_BY_NAME);
        covrexScope* filled = fillTemplate(db, COVREX_CROSS, name, pos, weight, language, 0, false);
        std::memcpy(static_cast<void*>(t), filled, sizeof(covrexCrossScope));
        auto* cross = static_cast<covrexCrossScope*>(t);
        cross->crossedCount = n;
        // The array is not copied here; the pending template refers to the caller's own array and
        // strings.
        cross->crossedNames = pointNames;
        return pendStreaming(db, t, pos);
    }
    if (n >= 1 && !pointNames) {
        COVREX_REPORT(6825, 8, "covrex_CreateCrossByName");
        return nullptr;
    }
    std::vector<const char*> names;
    // A null entry becomes an empty name, so crossedCount still equals n.
    for (int i = 0; i < n; ++i)
        names.push_back(pointNames[i] ? pointNames[i] : "");
    return buildCross(db, parent, name, pos, weight, language, names);
}

/// The toggle kind of a UCIS (metric, type); -1 for none.
int toggleKindOf(int metric, int type)
{
    // Metrics 2 and 3 decide the kind alone. Metrics 4 and 5 also need type 1 for the plain or 2
    // for the register variant; so (4, 2) gives COVREX_TOGGLE_REG_SCALAR and (4, 3) gives -1.
    switch (metric) {
    case 2: return COVREX_TOGGLE_ENUM;
    case 3: return COVREX_TOGGLE_INT;
    case 4: return type == 1 ? COVREX_TOGGLE_SCALAR : type == 2 ? COVREX_TOGGLE_REG_SCALAR : -1;
    case 5: return type == 1 ? COVREX_TOGGLE_SCALAR_EXT : type == 2 ? COVREX_TOGGLE_REG_SCALAR_EXT : -1;
    default: return -1;
    }
}

// Fills the toggle template directly, without fillTemplate, since a toggle takes no position,
// weight or language. Both the Covrex and the UCIS call arrive here through ucisToggle.
covrexScope* createToggle(covrexT db, covrexScope* parent, const char* name, const char* canon,
                          uint32_t flags, int kind, int directionCode)
{
    if (!covrexi_check_db(db))
        return nullptr;
    streamFlush(db);
    if (!name) {
        COVREX_REPORT(6825, 2, "ucis_CreateToggle");
        return nullptr;
    }
    // Kinds 0, 1 and 4 to 8 pass; 2, 3 and anything outside that range are refused.
    if (kind != 0 && kind != 1 && !(kind >= 4 && kind <= 8)) {
        COVREX_REPORT(6825, 5, "ucis_CreateToggle");
        return nullptr;
    }
    bringUpToDate(db);
    covrexTemplates* tm = covrexi_templates(db);
    // The bin counter and the toggle record belong to one toggle at a time, so they start afresh
    // for each new one. The flush above has to come first, while they still describe the pending
    // toggle.
    tm->toggleBinCounter = 0;
    tm->toggleRecord = covrexToggle6{};
    auto* t = static_cast<covrexToggleScope*>(covrexi_scope_template(db, COVREX_TMPL_TOGGLE));
    t->type = COVREX_TOGGLE;
    t->name = const_cast<char*>(name);
    // Codes 1 to 3 are packed into two flag bits: 1 sets 0x20000000, 2 sets 0x10000000 and 3 sets
    // both. Other codes leave the flags as passed.
    if (directionCode == 1)
        flags |= 0x20000000;
    else if (directionCode == 2)
        flags |= 0x10000000;
    else if (directionCode == 3)
        flags |= 0x30000000;
    t->flags = flags;
    t->toggleKind = static_cast<uint8_t>(kind);
    t->canonName = canon;
    t->parent = parent;
    covrexScope* effective = covrexi_effective_parent(db, parent);
    // A toggle needs a parent in every mode. A design unit is accepted as that parent only when
    // codeUnderDu is set on the handle.
    bool refused = !effective || covrexi_is_leaf_type(effective->type) ||
                   (!db->codeUnderDu && covrexi_is_du_type(effective->type)) || !covrexi_child_name_ok(name);
    if (refused) {
        if (!effective)
            COVREX_REPORT(6829, "COVREX_TOGGLE");
        else
            COVREX_REPORT(6850, name, "COVREX_TOGGLE", nameOf(effective),
                          covrexi_scope_type_name(effective->type));
        return nullptr;
    }
    if (covrexi_is_write_streaming(db)) {
        // In COVREX_MODE_WRITE_STREAM the template keeps the caller's name pointer; the other
        // streaming modes give it a copy.
        if (db->mode != COVREX_MODE_WRITE_STREAM)
            t->name = covrexi_strdup(db, name);
        // With no explicit parent, the pending toggle records the effective one that passed the
        // check.
        if (!parent)
            t->parent = effective;
        db->currentScope = t;
        return t;
    }
    covrexScope* rec = buildInMemory(db, parent, t);
    if (!rec)
        return nullptr;
    auto* tg = static_cast<covrexToggleScope*>(rec);
    // The canonical name is replaced once the record exists. Names flagged as derived, or a handle
    // that keeps its canonical names, get a separate copy; the rest go through the intern
    // function.
    if ((flags & COVREX_SCOPE_TOGGLE_CANON_DERIVED) || db->keepCanonNames)
        tg->canonName = covrexi_strdup(db, canon);
    else
        tg->canonName = covrexi_intern_canon_name(db, canon);
    return rec;
}

// Translates the UCIS metric and type into a toggle kind before createToggle does the work.
covrexScope* ucisToggle(covrexT db, covrexScope* parent, const char* name, const char* canon, uint32_t flags,
                        int metric, int type, int direction)
{
    if (!covrexi_check_db(db))
        return nullptr;
    int kind = toggleKindOf(metric, type);
    if (kind < 0) {
        // An unknown kind still flushes the pending scope, as createToggle does before its own
        // argument checks.
        streamFlush(db);
        COVREX_REPORT(6825, 5, "ucis_CreateToggle");
        return nullptr;
    }
    // UCIS directions are one higher than the codes createToggle expects, so direction 2 becomes
    // code 1 and sets 0x20000000.
    return createToggle(db, parent, name, canon, flags, kind, direction - 1);
}

/// Transition scopes: the template, its placement and the build.
covrexScope* createTransition(covrexT db, covrexScope* parent, const char* name, const Position& pos,
                              int weight, int language, const char* itemName, bool byName)
{
    if (!covrexi_check_db(db))
        return nullptr;
    // The form that takes an item handle is not available while streaming and returns null without
    // a report.
    if (!byName && covrexi_is_write_streaming(db))
        return nullptr;
    streamFlush(db);
    bringUpToDate(db);
    covrexScope* t = covrexi_scope_template(db, COVREX_TMPL_TRANSITION);
    t->type = COVREX_TRANSITION;
    t->name = const_cast<char*>(name);
    auto* tr = static_cast<covrexTransitionScope*>(t);
    if (pos.given) {
        tr->fileTableId = pos.src.filehandle.tableid;
        tr->fileIndex = pos.src.filehandle.fileindex;
        tr->lineWord = static_cast<uint32_t>(pos.src.line) & 0xffffff;
        tr->token = static_cast<uint16_t>(pos.src.token);
    }
    tr->weight = weight;
    tr->language = language;
    // The item's name travels in the fileText1 field of the template, and only as a borrowed
    // pointer.
    tr->fileText1 = const_cast<char*>(itemName);
    covrexScope* effective = covrexi_effective_parent(db, parent);
    if (effective) {
        // The two forms report a leaf parent differently: 6817 with the parent's type for the
        // handle form, 6850 with the names for the by-name form. A bad child name is reported only
        // by the latter.
        if (!byName && covrexi_is_leaf_type(effective->type)) {
            COVREX_REPORT(6817, covrexi_scope_type_name(effective->type));
            return nullptr;
        }
        if (covrexi_is_leaf_type(effective->type) || !covrexi_child_name_ok(name)) {
            if (byName)
                COVREX_REPORT(6850, name ? name : "", "COVREX_TRANSITION", nameOf(effective),
                              covrexi_scope_type_name(effective->type));
            return nullptr;
        }
    }
    if (covrexi_is_write_streaming(db)) {
        // Unlike pendStreaming, this records the effective parent in every streaming mode and
        // leaves the file index alone.
        t->parent = effective;
        db->currentScope = t;
        return t;
    }
    return buildInMemory(db, parent, t);
}

}  // namespace

extern "C" {

covrexScopeT ucis_CreateScope(covrexT db, covrexScopeT parent, const char* name, const ucisSourceInfoT* src,
                              int weight, int language, uint64_t type, uint32_t flags)
{
    // Toggles need arguments this call does not have. The report is made only on a valid handle; a
    // bad one falls through to the check in createScope.
    if (covrexi_handle_ok(db) && type == COVREX_TOGGLE) {
        COVREX_REPORT(6828, "ucis_CreateScope", "UCIS_TOGGLE", "ucis_CreateToggle");
        return nullptr;
    }
    return createScope(db, parent, name, fromUcis(src), weight, ucisLanguage(language), type, flags);
}

// Screens out the types that have their own create call, converts old client values, and restores
// a language that createScope could not carry.
covrexScopeT covrex_CreateScope(covrexT db, covrexScopeT parent, const char* name,
                                const covrexSourceInfoT* src, int weight, int language, uint64_t type,
                                uint32_t flags)
{
    if (!covrexi_check_db(db))
        return nullptr;
    if (type == COVREX_TOGGLE) {
        COVREX_REPORT(6828, "covrex_CreateScope", "COVREX_TOGGLE", "covrex_CreateToggle");
        return nullptr;
    }
    if (type == COVREX_GROUP) {
        COVREX_REPORT(6828, "covrex_CreateScope", "COVREX_GROUP", "covrex_CreateGroup");
        return nullptr;
    }
    if (covrexi_old_client(db)) {
        // The type is converted first because the flag conversion is given the new type.
        type = covrexi_scope_type_from_old(type);
        flags = covrexi_scope_flags_from_old(type, flags);
    }
    covrexScope* s = createScope(db, parent, name, fromCovrex(src), weight,
                                 ucisLanguage(covrexLanguage(language)), type, flags);
    storeLanguage(s, language);
    return s;
}

covrexScopeT ucis_CreateInstance(covrexT db, covrexScopeT parent, const char* name,
                                 const ucisSourceInfoT* src, int weight, int language, uint64_t type,
                                 covrexScopeT du, uint32_t flags)
{
    return createInstance(db, parent, name, fromUcis(src), weight, ucisLanguage(language), type, du, flags);
}

covrexScopeT covrex_CreateInstance(covrexT db, covrexScopeT parent, const char* name,
                                   const covrexSourceInfoT* src, int weight, int language, uint64_t type,
                                   covrexScopeT du, uint32_t flags)
{
    // The handle is tested before its client version is read, since the full database check comes
    // later, in createInstance.
    if (covrexi_handle_ok(db) && covrexi_old_client(db))
        flags = covrexi_scope_flags_from_old(type, flags);
    covrexScope* s = createInstance(db, parent, name, fromCovrex(src), weight,
                                    ucisLanguage(covrexLanguage(language)), type, du, flags);
    storeLanguage(s, language);
    return s;
}

covrexScopeT ucis_CreateInstanceByName(covrexT db, covrexScopeT parent, const char* name,
                                       const ucisSourceInfoT* src, int weight, int language, uint64_t type,
                                       const char* duName, uint32_t flags)
{
    return createInstanceByName(db, parent, name, fromUcis(src), weight, ucisLanguage(language), type, duName,
                                flags);
}

covrexScopeT covrex_CreateInstanceByName(covrexT db, covrexScopeT parent, const char* name,
                                         const covrexSourceInfoT* src, int weight, int language,
                                         uint64_t type, const char* duName, uint32_t flags)
{
    covrexScope* s = createInstanceByName(db, parent, name, fromCovrex(src), weight,
                                          ucisLanguage(covrexLanguage(language)), type, duName, flags);
    // While streaming, this reaches the instance's pending template, not the design unit that may
    // have been created along the way.
    storeLanguage(s, language);
    return s;
}

covrexScopeT ucis_CreateCross(covrexT db, covrexScopeT parent, const char* name, const ucisSourceInfoT* src,
                              int weight, int language, int numPoints, covrexScopeT* points)
{
    return createCross(db, parent, name, fromUcis(src), weight, ucisLanguage(language), numPoints, points);
}

covrexScopeT covrex_CreateCross(covrexT db, covrexScopeT parent, const char* name,
                                const covrexSourceInfoT* src, int weight, int language, int numPoints,
                                covrexScopeT* points)
{
    covrexScope* s = createCross(db, parent, name, fromCovrex(src), weight,
                                 ucisLanguage(covrexLanguage(language)), numPoints, points);
    storeLanguage(s, language);
    return s;
}

covrexScopeT ucis_CreateCrossByName(covrexT db, covrexScopeT parent, const char* name,
                                    const ucisSourceInfoT* src, int weight, int language, int numPoints,
                                    char** pointNames)
{
    return createCrossByName(db, parent, name, fromUcis(src), weight, ucisLanguage(language), numPoints,
                             pointNames);
}

covrexScopeT covrex_CreateCrossByName(covrexT db, covrexScopeT parent, const char* name,
                                      const covrexSourceInfoT* src, int weight, int language, int numPoints,
                                      char** pointNames)
{
    covrexScope* s = createCrossByName(db, parent, name, fromCovrex(src), weight,
                                       ucisLanguage(covrexLanguage(language)), numPoints, pointNames);
    storeLanguage(s, language);
    return s;
}

covrexScopeT ucis_CreateToggle(covrexT db, covrexScopeT parent, const char* name, const char* canonicalName,
                               uint32_t flags, int metric, int toggleType, int direction)
{
    return ucisToggle(db, parent, name, canonicalName, flags, metric, toggleType, direction);
}

covrexScopeT covrex_CreateToggle(covrexT db, covrexScopeT parent, const char* name, const char* canonicalName,
                                 uint32_t flags, int toggleKind, int direction)
{
    if (!covrexi_check_db(db))
        return nullptr;
    if (covrexi_old_client(db))
        flags = covrexi_scope_flags_from_old(COVREX_TOGGLE, flags);
    // Maps the Covrex toggle kind back to a UCIS metric and type, so that both interfaces share
    // ucisToggle. Kind 6 gives (4, 1), which toggleKindOf turns into COVREX_TOGGLE_SCALAR. Kinds
    // without a case keep metric -1 and are refused there.
    int metric = -1, type = 0;
    switch (toggleKind) {
    case 0: metric = 2; break;
    case 1:
    // Kinds 1 and 8 share metric 3 and so create the same kind of toggle. The attribute set after
    // creation is what tells them apart.
    case 8: metric = 3; break;
    case 4:
        metric = 4;
        type = 2;
        break;
    case 5:
        metric = 5;
        type = 2;
        break;
    case 6:
        metric = 4;
        type = 1;
        break;
    case 7:
        metric = 5;
        type = 1;
        break;
    default: break;
    }
    // The added 1 cancels the subtraction in ucisToggle, so a Covrex direction of 2 arrives in
    // createToggle as code 2.
    covrexScope* s = ucisToggle(db, parent, name, canonicalName, flags, metric, type, direction + 1);
    if (s && toggleKind == 8)
        covrexi_attr_set_int(db, s, -1, "TKIND", 8);
    return s;
}

covrexScopeT covrex_CreateTransitionByName(covrexT db, covrexScopeT parent, const char* name,
                                           const covrexSourceInfoT* src, int weight, int language,
                                           const char* itemName)
{
    // Language goes through unchanged here, without the clamping and later restoring done for the
    // other scope types.
    return createTransition(db, parent, name, fromCovrex(src), weight, language, itemName, true);
}

covrexScopeT covrex_CreateTransition(covrexT db, covrexScopeT parent, const char* name,
                                     const covrexSourceInfoT* src, int weight, int language,
                                     covrexScopeT itemScope)
{
    // Only the item's name is used, not its handle. An invalid handle gives a null name and the
    // call still goes ahead.
    const char* itemName = covrexi_scope_ok(itemScope) ? itemScope->name : nullptr;
    return createTransition(db, parent, name, fromCovrex(src), weight, language, itemName, false);
}

}  // extern "C"

// The user Tcl sandbox: one full slave interpreter per database, made on first use.
#include <cstdio>
#include <cstring>
#include <string>

#include <libxml/tree.h>

#include "base/tcl_startup.h"
#include "runmgr/tarnel_db.h"
#include "runmgr/tarnel_tree.h"
#include "runmgr/tarnel_xml.h"

namespace {

// Base chains deeper than this are taken for a loop.
constexpr int kMaxBaseDepth = 100;

// Hands the result object of one interpreter to the other and returns rc unchanged, so callers can
// evaluate in the sandbox and report in one expression. The object itself is shared; it is not
// rebuilt from its text.
int copyResult(Tcl_Interp* to, Tcl_Interp* from, int rc)
{
    Tcl_SetObjResult(to, Tcl_GetObjResult(from));
    return rc;
}

// Loads the bases first and the element last, so an element's code can use what its bases defined:
// base="a, b" runs a, then b, then the element. Nothing records what was loaded, so a base reached
// by two paths is evaluated twice. The first failing base ends the whole load.
int loadElement(TarnelDb* db, const char* name, int depth)
{
    Tcl_Interp* interp = db->interp;
    if (depth > kMaxBaseDepth)
        return tarnel_error_format(interp, "usertcl '%s': base elements nest too deep", name);
    xmlNodePtr u = tarnel_find_first(xmlDocGetRootElement(db->doc), "//tarnel/usertcl", name);
    if (!u)
        return tarnel_not_found(interp, "usertcl", name);
    std::string bases = tarnel_attr(u, "base");
    size_t start = 0;
    while (!bases.empty() && start <= bases.size()) {
        // The separator is exactly a comma and a space, so "a,b" stays one name. For "a, b" the
        // cut is at 1 and the next search starts at 3.
        size_t cut = bases.find(", ", start);
        std::string one = bases.substr(start, cut == std::string::npos ? std::string::npos : cut - start);
        if (!one.empty() && loadElement(db, one.c_str(), depth + 1) != TCL_OK)
            return TCL_ERROR;
        if (cut == std::string::npos)
            break;
        start = cut + 2;
    }
    TarnelTree* tree = tarnel_tree(db);
    bool keep = true;
    if (tarnel_conditions(db, &tree->root, u, &keep) != TCL_OK)
        return TCL_ERROR;
    // Loading the bases left their result in interp; without the reset an element dropped by its
    // conditions would return it.
    Tcl_ResetResult(interp);
    if (!keep)
        return TCL_OK;
    Tcl_Interp* sb = tarnel_sandbox(db);
    if (!sb)
        return TCL_ERROR;
    Tcl_Preserve(sb);
    int rc;
    std::string file = tarnel_attr(u, "file");
    // A file attribute wins over inline text. When the substitution yields no value, the attribute
    // is used as written.
    if (!file.empty()) {
        std::string path = tarnel_substitute(db, &tree->root, file, nullptr).value_or(file);
        rc = copyResult(interp, sb, Tcl_EvalFile(sb, path.c_str()));
    } else {
        std::string code = tarnel_text(u);
        rc = copyResult(interp, sb, Tcl_EvalEx(sb, code.c_str(), -1, 0));
    }
    Tcl_Release(sb);
    return rc;
}

}  // namespace

Tcl_Interp* tarnel_sandbox(TarnelDb* db)
{
    // The sandbox may have been deleted behind our back (`interp delete`): never reuse it.
    if (db->sandbox && !Tcl_InterpDeleted(db->sandbox))
        return db->sandbox;
    // The stored pointer is either null or a deleted interpreter here; releasing it gives back the
    // old hold before a new sandbox is stored.
    tarnel_sandbox_release(db);
    std::string name = db->cmdName + "_usertcl";
    // A child interpreter that already has this name is adopted as it is, without running the
    // start-up below. A handle "db" looks for "db_usertcl".
    Tcl_Interp* sb = Tcl_GetSlave(db->interp, name.c_str());
    bool fresh = false;
    if (!sb) {
        sb = Tcl_CreateSlave(db->interp, name.c_str(), 0);
        if (!sb) {
            // Copied first, because the pointer refers to the result of the very interpreter that
            // the error is then written to.
            std::string why = Tcl_GetStringResult(db->interp);
            tarnel_error_format(db->interp, "Could not create slave interpreter: %s", why.c_str());
            return nullptr;
        }
        fresh = true;
    }
    // This hold belongs to db->sandbox and is given back in tarnel_sandbox_release. It keeps the
    // memory valid after a script deletes the interpreter, which the Tcl_InterpDeleted test on the
    // stored pointer relies on.
    Tcl_Preserve(sb);
    db->sandbox = sb;
    if (fresh) {
        // The sandbox is used even when its start-up fails.
        if (Tcl_Init(sb) != TCL_OK)
            std::fputs("Internal Error in qzt_Tcl_Init\n", stderr);
        else
            tcl_init_interp(sb);
        Tcl_ResetResult(sb);
    }
    return sb;
}

void tarnel_sandbox_release(TarnelDb* db)
{
    if (!db->sandbox)
        return;
    Tcl_Interp* sb = db->sandbox;
    // Cleared before the deletion, so code that runs while the interpreter goes down finds no
    // sandbox, and a nested release returns at once.
    db->sandbox = nullptr;
    if (!Tcl_InterpDeleted(sb))
        Tcl_DeleteInterp(sb);
    Tcl_Release(sb);
}

// Evaluates the substituted "if" and "unless" texts as Tcl expressions in the sandbox; an absent
// or empty attribute imposes nothing. A failing expression is reported and counts as false, so it
// drops the element under "if" and keeps it under "unless". A result that is not a boolean is an
// error of the whole call.
int tarnel_conditions(TarnelDb* db, TarnelInstance* inst, xmlNodePtr element, bool* keep)
{
    *keep = true;
    static const char* const kAttrs[] = {"if", "unless"};
    for (int i = 0; i < 2; ++i) {
        std::string expr = tarnel_attr(element, kAttrs[i]);
        if (expr.empty())
            continue;
        std::string text = tarnel_substitute(db, inst, expr, nullptr).value_or(expr);
        Tcl_Interp* sb = tarnel_sandbox(db);
        if (!sb)
            return TCL_ERROR;
        Tcl_Preserve(sb);
        Tcl_Obj* obj = Tcl_NewStringObj(text.c_str(), -1);
        Tcl_IncrRefCount(obj);
        Tcl_Obj* result = nullptr;
        int rc = Tcl_ExprObj(sb, obj, &result);
        Tcl_DecrRefCount(obj);
        bool value = false;
        if (rc != TCL_OK) {
            std::string why = Tcl_GetStringResult(sb);
            tarnel_error(db, "%s\n  while evaluating '%s'", why.c_str(), text.c_str());
        } else {
            int b = 0;
            rc = Tcl_GetBooleanFromObj(db->interp, result, &b);
            Tcl_DecrRefCount(result);
            if (rc != TCL_OK) {
                Tcl_Release(sb);
                return TCL_ERROR;
            }
            value = b != 0;
        }
        Tcl_Release(sb);
        if (i == 0 && !value)
            *keep = false;
        if (i == 1 && value)
            *keep = false;
    }
    return TCL_OK;
}

int tarnel_usertcl_load(TarnelDb* db, const char* name) { return loadElement(db, name, 0); }

int tarnel_sandbox_cmd(TarnelDb* db, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[])
{
    static const char* const kSubs[] = {"destroy", "expand", "expose", "eval", "expr", "load", nullptr};
    enum { DESTROY, EXPAND, EXPOSE, EVAL, EXPR, LOAD };
    static const char* const kUsage[] = {nullptr,     "string",     "slaveCommand masterCommand",
                                         "statement", "expression", "(elem|file) ?name?"};
    // Smallest objc for each subcommand, counting the two words before it. kSubs, the enum, kUsage
    // and kWords share one order and must change together.
    static const int kWords[] = {3, 4, 5, 4, 4, 5};
    if (objc < 3) {
        Tcl_WrongNumArgs(interp, 2, objv, "subcommand ...");
        return TCL_ERROR;
    }
    int sub = 0;
    if (Tcl_GetIndexFromObj(interp, objv[2], kSubs, "subcommand", 0, &sub) != TCL_OK)
        return TCL_ERROR;
    if (objc < kWords[sub]) {
        Tcl_WrongNumArgs(interp, 3, objv, kUsage[sub]);
        return TCL_ERROR;
    }
    // Handled before tarnel_sandbox is called, which would otherwise create an interpreter just to
    // delete it.
    if (sub == DESTROY) {
        tarnel_sandbox_release(db);
        Tcl_ResetResult(interp);
        return TCL_OK;
    }
    if (sub == LOAD) {
        static const char* const kKinds[] = {"elem", "file", nullptr};
        int kind = 0;
        if (Tcl_GetIndexFromObj(interp, objv[3], kKinds, "subcommand", 0, &kind) != TCL_OK)
            return TCL_ERROR;
        if (kind == 0)
            return tarnel_usertcl_load(db, Tcl_GetString(objv[4]));
    }
    Tcl_Interp* sb = tarnel_sandbox(db);
    if (!sb)
        return TCL_ERROR;
    // The evaluated code may delete the sandbox, for instance through an exposed command, so its
    // memory is held until the result has been copied out.
    Tcl_Preserve(sb);
    int rc = TCL_OK;
    switch (sub) {
    case EXPAND: {
        Tcl_Obj* result = Tcl_SubstObj(sb, objv[3], TCL_SUBST_ALL);
        // Stored as the sandbox's own result, so that one copyResult serves both the substituted
        // text and the error message.
        if (result)
            Tcl_SetObjResult(sb, result);
        rc = copyResult(interp, sb, result ? TCL_OK : TCL_ERROR);
        break;
    }
    case EXPOSE:
        // The alias lives in the sandbox and runs its target in the database's interpreter. On
        // failure the message is taken from the sandbox.
        rc = Tcl_CreateAlias(sb, Tcl_GetString(objv[3]), db->interp, Tcl_GetString(objv[4]), 0, nullptr);
        if (rc != TCL_OK)
            rc = copyResult(interp, sb, rc);
        else
            Tcl_ResetResult(interp);
        break;
    case EVAL: rc = copyResult(interp, sb, Tcl_EvalObjEx(sb, objv[3], 0)); break;
    case EXPR: {
        Tcl_Obj* result = nullptr;
        rc = Tcl_ExprObj(sb, objv[3], &result);
        if (rc == TCL_OK) {
            Tcl_SetObjResult(interp, result);
            Tcl_DecrRefCount(result);
        } else {
            copyResult(interp, sb, rc);
        }
        break;
    }
    case LOAD: rc = copyResult(interp, sb, Tcl_EvalFile(sb, Tcl_GetString(objv[4]))); break;
    }
    Tcl_Release(sb);
    return rc;
}

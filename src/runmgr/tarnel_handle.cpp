// The database handle command "tarnel_<n>": the document subcommands, the runnables, the
// element families (actions, local files, methods, parameters) and the user Tcl elements.
#include "runmgr/tarnel_handle.h"

#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "runmgr/tarnel_db.h"
#include "runmgr/tarnel_xml.h"

namespace {

// Carries out the subcommands of a database handle on its libxml2 document. tarnel_handle_cmd
// holds the record while dispatch turns the first word into a direct answer or a call to a routine
// for the document, a runnable, a method, a parameter or a user Tcl element. Actions, local files,
// methods and single parameters meet in family, which is driven by the kFamilies table. The add,
// clear, copy and delete paths refuse a read-only handle, check their words, change the tree, keep
// the name index in step and end in done. The sandbox, score and tree subcommands run through
// g_ext, which all handles share.
TarnelExtension g_ext;

using Objv = Tcl_Obj* const*;

// The pointer is borrowed from the Tcl object, so it must not be freed or kept beyond the command.
const char* word(Objv objv, int i) { return Tcl_GetString(objv[i]); }

// The too-few-words error: the usage text follows the first `skip` words.
int wrongArgs(Tcl_Interp* interp, int skip, Objv objv, const char* usage)
{
    Tcl_WrongNumArgs(interp, skip, objv, usage);
    return TCL_ERROR;
}

int choose(Tcl_Interp* interp, Tcl_Obj* obj, const char* const* table, const char* kind, int* out)
{
    // Flags of 0 let Tcl accept a unique abbreviation, and an exact word wins over a longer one.
    // Among the handle subcommands "vali" picks validate, "val" is an error because values fits
    // too, and "param" is exact although params also begins with it. On failure Tcl leaves a
    // message built from kind.
    return Tcl_GetIndexFromObj(interp, obj, table, kind, 0, out);
}

// The common end of a successful edit: it empties the result, so edits return nothing to the
// script, then sets the dirty flag and tells the instance-tree hook. An edit path that skips it
// would leave the tree built from old content.
int done(TarnelDb* db)
{
    Tcl_ResetResult(db->interp);
    return tarnel_mark_dirty(db);
}

void setResult(Tcl_Interp* interp, const std::string& text)
{
    Tcl_SetObjResult(interp, Tcl_NewStringObj(text.c_str(), static_cast<int>(text.size())));
}

// The first element that path selects under parent whose `name` is exactly name; used when
// a name is being replaced, where "@" carries no meaning.
xmlNodePtr findNamed(xmlNodePtr parent, const char* path, const char* name)
{
    for (xmlNodePtr n : tarnel_xpath(parent, path).nodes)
        if (n->type == XML_ELEMENT_NODE && tarnel_attr(n, "name") == name)
            return n;
    return nullptr;
}

xmlNodePtr childOrNew(xmlNodePtr parent, const char* tag)
{
    // Creates the container on demand. Callers check their input first, so that refused text does
    // not leave an empty container behind.
    if (xmlNodePtr c = tarnel_find_child(parent, tag))
        return c;
    return xmlNewChild(parent, nullptr, BAD_CAST tag, nullptr);
}

int addComment(Tcl_Interp* interp, xmlNodePtr parent, const char* text)
{
    // The check comes before the node is made, so a refused comment leaves the document as it was.
    if (!tarnel_check_comment(interp, text))
        return TCL_ERROR;
    xmlAddChild(parent, xmlNewDocComment(parent->doc, BAD_CAST text));
    return TCL_OK;
}

int setAttrChecked(Tcl_Interp* interp, xmlNodePtr element, const char* name, const char* value)
{
    // Name and value are both checked before the element is touched. This does not update the name
    // index, which is why runnableAdd handles a runnable's "name" itself.
    if (!tarnel_check_name(interp, name) || !tarnel_check_text(interp, value))
        return TCL_ERROR;
    tarnel_set_attr(element, name, value);
    return TCL_OK;
}

// --- the element families ---

enum Family { ACTION, LOCALFILE, RMETHOD, PARAMETER, DOCMETHOD };

struct FamilyRule {
    const char* const* subs;    // subcommand table
    const char* const* items;   // add items
    const char* const* clears;  // clear items
    const char* defaults;       // element kind for attribute defaults, or NULL
};

const char* const kFamSubs[] = {"add", "attr", "clear", "commands", "delete", nullptr};
const char* const kParamSubs[] = {"add", "attr", "clear", "delete", nullptr};
const char* const kDocMethodSubs[] = {"add", "attr", "clear", "command", "commands", "delete", nullptr};
const char* const kCmdItems[] = {"attr", "command", "comment", nullptr};
const char* const kParamItems[] = {"attr", "comment", nullptr};
const char* const kCmdClears[] = {"all", "commands", nullptr};
const char* const kParamClears[] = {"all", nullptr};
const char* const kDocMethodClears[] = {"all", "commands", "usertcl", nullptr};

// The rows stand in the order of Family, because family uses the enum value as the index. A new
// family needs an enum value and a row at the same place.
const FamilyRule kFamilies[] = {
    {kFamSubs, kCmdItems, kCmdClears, "action"},
    {kFamSubs, kCmdItems, kCmdClears, "localfile"},
    {kFamSubs, kCmdItems, kCmdClears, nullptr},
    {kParamSubs, kParamItems, kParamClears, "parameter"},
    {kDocMethodSubs, kCmdItems, kDocMethodClears, nullptr},
};

// objv[base] is the family subcommand; its add item sits at base+1.
int family(TarnelDb* db, Tcl_Interp* interp, int objc, Objv objv, xmlNodePtr elem, Family kind, int base)
{
    // Callers guarantee that objv[base] exists and that elem is not null. In "tarnel_1 runnable r1
    // action build add command ls" the base is 5, so the item is word 6 and its text word 7. For
    // "tarnel_1 method m1 commands" the base is 3.
    const FamilyRule& rule = kFamilies[kind];
    int sub = 0;
    if (choose(interp, objv[base], rule.subs, "subcommand", &sub) != TCL_OK)
        return TCL_ERROR;
    // The code below compares words and not index numbers because the tables differ: index 3 is
    // "commands" for an action, "delete" for a parameter and "command" for a document method.
    const char* name = rule.subs[sub];
    if (std::strcmp(name, "add") == 0) {
        if (objc < base + 2)
            return wrongArgs(interp, base + 1, objv, "dataItem");
        // Tested before the item word is checked, so a read-only handle gives the same refusal for
        // a valid and an unknown item. The count base + 2 makes the message quote the words up to
        // that item.
        if (db->readOnly)
            return tarnel_readonly_error(interp, base + 2, objc, objv);
        int item = 0;
        if (choose(interp, objv[base + 1], rule.items, "dataItem", &item) != TCL_OK)
            return TCL_ERROR;
        const char* what = rule.items[item];
        if (std::strcmp(what, "attr") == 0) {
            if (objc < base + 4)
                return wrongArgs(interp, base + 2, objv, "attrName attrValue");
            if (setAttrChecked(interp, elem, word(objv, base + 2), word(objv, base + 3)) != TCL_OK)
                return TCL_ERROR;
        } else if (std::strcmp(what, "command") == 0) {
            if (objc < base + 3)
                return wrongArgs(interp, base + 2, objv, "command");
            if (!tarnel_check_text(interp, word(objv, base + 2)))
                return TCL_ERROR;
            // Each call appends one more "command" child, so repeated adds build a sequence and do
            // not replace the earlier command.
            tarnel_add_text_child(elem, "command", word(objv, base + 2));
        } else {
            if (objc < base + 3)
                return wrongArgs(interp, base + 2, objv, "commentText");
            if (addComment(interp, elem, word(objv, base + 2)) != TCL_OK)
                return TCL_ERROR;
        }
        return done(db);
    }
    if (std::strcmp(name, "attr") == 0) {
        if (objc < base + 2)
            return wrongArgs(interp, base + 1, objv, "attrName");
        std::string value = tarnel_attr(elem, word(objv, base + 1));
        // An empty value and a missing attribute are treated alike: both fall back to the default
        // if the family has one. Methods have none, so they return an empty string here.
        if (value.empty() && rule.defaults)
            if (const char* def = tarnel_attr_default(rule.defaults, word(objv, base + 1)))
                value = def;
        setResult(interp, value);
        return TCL_OK;
    }
    if (std::strcmp(name, "clear") == 0) {
        if (objc < base + 2)
            return wrongArgs(interp, base + 1, objv, "subcommand");
        if (db->readOnly)
            return tarnel_readonly_error(interp, base + 2, objc, objv);
        int item = 0;
        if (choose(interp, objv[base + 1], rule.clears, "subcommand", &item) != TCL_OK)
            return TCL_ERROR;
        const char* what = rule.clears[item];
        // A null path stands for all children. The last branch can only be "usertcl", which
        // appears in the clear table of document methods alone.
        if (std::strcmp(what, "all") == 0)
            tarnel_remove_children(db, elem, nullptr);
        else if (std::strcmp(what, "commands") == 0)
            tarnel_remove_children(db, elem, "command");
        else
            tarnel_remove_children(db, elem, "usertcl");
        return done(db);
    }
    if (std::strcmp(name, "command") == 0) {
        Tcl_SetObjResult(interp, tarnel_list_command_words(elem));
        return TCL_OK;
    }
    if (std::strcmp(name, "commands") == 0) {
        Tcl_SetObjResult(interp, tarnel_list_texts(tarnel_xpath(elem, "command")));
        return TCL_OK;
    }
    // delete
    if (db->readOnly)
        return tarnel_readonly_error(interp, objc, objc, objv);
    // elem is gone after this call and must not be used again. Callers return straight away with
    // the result of family.
    tarnel_remove_node(db, elem);
    return done(db);
}

// --- runnables: objv[2] is the key, objv[3] the subcommand ---

int runnableAdd(TarnelDb* db, Tcl_Interp* interp, int objc, Objv objv, xmlNodePtr r)
{
    static const char* const kItems[] = {"action", "attr",   "comment", "localfile",
                                         "member", "method", "param",   nullptr};
    // The values are indices into kItems, so both lists must keep the same order.
    enum { ACT, ATTR, COMMENT, LOCALF, MEMBER, METHOD, PARAM };
    if (objc < 5)
        return wrongArgs(interp, 4, objv, "dataItem");
    if (db->readOnly)
        return tarnel_readonly_error(interp, 5, objc, objv);
    int item = 0;
    if (choose(interp, objv[4], kItems, "dataItem", &item) != TCL_OK)
        return TCL_ERROR;
    switch (item) {
    case ACT:
        if (objc < 6)
            return wrongArgs(interp, 5, objv, "actionName");
        // The action name becomes the element's tag, not an attribute: adding "build" creates a
        // "build" child. It therefore has to pass the name check, where other names only need the
        // text check.
        if (!tarnel_check_name(interp, word(objv, 5)))
            return TCL_ERROR;
        xmlNewChild(r, nullptr, BAD_CAST word(objv, 5), nullptr);
        break;
    case ATTR: {
        if (objc < 7)
            return wrongArgs(interp, 5, objv, "attrName attrValue");
        const char* attr = word(objv, 5);
        const char* value = word(objv, 6);
        if (!tarnel_check_name(interp, attr) || !tarnel_check_text(interp, value))
            return TCL_ERROR;
        // A rename has to move the index entry. Going from "a" to "b" removes "a", sets the
        // attribute and enters "b". Removing first also works when both names are equal, since the
        // entry is put back at the end. An empty new name is not entered.
        if (std::strcmp(attr, "name") == 0) {
            std::string old = tarnel_attr(r, "name");
            if (!old.empty())
                tarnel_index_remove(db, old.c_str());
            tarnel_set_attr(r, attr, value);
            if (*value)
                tarnel_index_set(db, value, r);
        } else {
            tarnel_set_attr(r, attr, value);
        }
        break;
    }
    case COMMENT:
        if (objc < 6)
            return wrongArgs(interp, 5, objv, "commentText");
        if (addComment(interp, r, word(objv, 5)) != TCL_OK)
            return TCL_ERROR;
        break;
    case LOCALF:
    case METHOD: {
        const char* tag = item == LOCALF ? "localfile" : "method";
        // The name may be left out. A missing or empty name adds an unnamed element and replaces
        // nothing.
        const char* name = objc > 5 ? word(objv, 5) : nullptr;
        if (name && !tarnel_check_text(interp, name))
            return TCL_ERROR;
        // A given name replaces the element that already has it. The old one goes with its
        // commands and attributes, and the new one starts empty as the last child of the runnable.
        if (name && *name)
            if (xmlNodePtr old = findNamed(r, tag, name))
                tarnel_remove_node(db, old);
        xmlNodePtr elem = xmlNewChild(r, nullptr, BAD_CAST tag, nullptr);
        if (name && *name)
            tarnel_set_attr(elem, "name", name);
        break;
    }
    case MEMBER:
        if (objc < 6)
            return wrongArgs(interp, 5, objv, "memberName");
        if (!tarnel_check_text(interp, word(objv, 5)))
            return TCL_ERROR;
        // The member text has been checked by now, so the "members" container is only created when
        // a member goes into it.
        tarnel_add_text_child(childOrNew(r, "members"), "member", word(objv, 5));
        break;
    case PARAM: {
        if (objc < 7)
            return wrongArgs(interp, 5, objv, "paramName paramValue");
        const char* name = word(objv, 5);
        const char* value = word(objv, 6);
        if (!tarnel_check_text(interp, name) || !tarnel_check_text(interp, value))
            return TCL_ERROR;
        // An existing parameter gets its new text in place, so it keeps its position and its other
        // attributes. This differs from local files and methods, which are removed and made anew.
        if (xmlNodePtr old = findNamed(r, "parameters/parameter", name)) {
            tarnel_set_text(db, old, value);
        } else {
            xmlNodePtr p = tarnel_add_text_child(childOrNew(r, "parameters"), "parameter", value);
            tarnel_set_attr(p, "name", name);
        }
        break;
    }
    }
    return done(db);
}

int runnableCmd(TarnelDb* db, Tcl_Interp* interp, int objc, Objv objv)
{
    static const char* const kSubs[] = {"action",     "add",       "attr",     "clear",    "copy",
                                        "delete",     "hasaction", "iconcode", "icontype", "localfile",
                                        "localfiles", "members",   "method",   "methods",  "param",
                                        "params",     "type",      nullptr};
    // The order must match kSubs. ACTION_ and LOCALFILE_ carry an underscore because plain names
    // would hide the Family values ACTION and LOCALFILE, which this function passes to family.
    enum {
        ACTION_,
        ADD,
        ATTR,
        CLEAR,
        COPY,
        DELETE,
        HASACTION,
        ICONCODE,
        ICONTYPE,
        LOCALFILE_,
        LOCALFILES,
        MEMBERS,
        METHOD,
        METHODS,
        PARAM,
        PARAMS,
        TYPE
    };
    if (objc < 4)
        return wrongArgs(interp, 2, objv, "runnableName subcommand");
    const char* key = word(objv, 2);
    // The runnable is looked up before the subcommand is checked, so an unknown runnable is
    // reported even when the subcommand is wrong too. The key may also be a position such as
    // "@end".
    xmlNodePtr r = tarnel_find_runnable(db, key);
    if (!r)
        return tarnel_not_found(interp, "Runnable", key);
    int sub = 0;
    if (choose(interp, objv[3], kSubs, "subcommand", &sub) != TCL_OK)
        return TCL_ERROR;
    switch (sub) {
    case ACTION_: {
        if (objc < 6)
            return wrongArgs(interp, 4, objv, "actionName subcommand");
        // An action is found by its tag, the way runnableAdd stored it.
        xmlNodePtr a = tarnel_find_child(r, word(objv, 4));
        if (!a)
            return tarnel_not_found(interp, "Action", word(objv, 4));
        return family(db, interp, objc, objv, a, ACTION, 5);
    }
    case ADD: return runnableAdd(db, interp, objc, objv, r);
    case ATTR: {
        if (objc < 5)
            return wrongArgs(interp, 4, objv, "attrName");
        std::string value = tarnel_attr(r, word(objv, 4));
        if (value.empty())
            if (const char* def = tarnel_attr_default("runnable", word(objv, 4)))
                value = def;
        setResult(interp, value);
        return TCL_OK;
    }
    case CLEAR: {
        static const char* const kClears[] = {"all", "localfiles", "members", "methods", "params", nullptr};
        // Runs parallel to kClears. Members and parameters sit in a container that is removed as a
        // whole, and childOrNew makes a new one at the next add. Local files and methods are
        // direct children and are removed by tag. Null clears everything.
        static const char* const kPaths[] = {nullptr, "localfile", "members", "method", "parameters"};
        if (objc < 5)
            return wrongArgs(interp, 4, objv, "subcommand");
        if (db->readOnly)
            return tarnel_readonly_error(interp, 5, objc, objv);
        int item = 0;
        if (choose(interp, objv[4], kClears, "subcommand", &item) != TCL_OK)
            return TCL_ERROR;
        tarnel_remove_children(db, r, kPaths[item]);
        return done(db);
    }
    case COPY: {
        if (objc < 5)
            return wrongArgs(interp, 4, objv, "runnableName");
        if (db->readOnly)
            return tarnel_readonly_error(interp, 5, objc, objv);
        const char* name = word(objv, 4);
        if (!tarnel_check_text(interp, name))
            return TCL_ERROR;
        // The last argument asks for a deep copy, so children and attributes come along. The copy
        // is not linked into the tree until xmlAddChild.
        xmlNodePtr copy = xmlDocCopyNode(r, db->doc, 1);
        if (!copy)
            return tarnel_error_text(interp, "Unable to copy runnable element");
        tarnel_set_attr(copy, "name", name);
        // The copy goes under the root, even if the original is nested deeper. The index entry of
        // the new name is then pointed at the copy.
        xmlAddChild(xmlDocGetRootElement(db->doc), copy);
        if (*name)
            tarnel_index_set(db, name, copy);
        return done(db);
    }
    case DELETE: {
        if (db->readOnly)
            return tarnel_readonly_error(interp, objc, objc, objv);
        // The name is copied out and its entry removed while the element still exists, since
        // tarnel_attr could not read it afterwards. If another runnable has the same name, the
        // next lookup finds it in the document.
        std::string name = tarnel_attr(r, "name");
        if (!name.empty())
            tarnel_index_remove(db, name.c_str());
        tarnel_remove_node(db, r);
        return done(db);
    }
    case HASACTION:
        if (objc < 5)
            return wrongArgs(interp, 4, objv, "actionName");
        setResult(interp, tarnel_find_child(r, word(objv, 4)) ? "1" : "0");
        return TCL_OK;
    case ICONCODE: Tcl_SetObjResult(interp, Tcl_NewIntObj(tarnel_runnable_flags(r))); return TCL_OK;
    case ICONTYPE: setResult(interp, tarnel_runnable_icontype(r)); return TCL_OK;
    case LOCALFILE_:
    case METHOD: {
        bool isFile = sub == LOCALFILE_;
        if (objc < 6)
            return wrongArgs(interp, 4, objv, isFile ? "localfileKey subcommand" : "methodKey subcommand");
        // The key can be a position as well as a name, which findNamed does not allow.
        xmlNodePtr e = tarnel_find_first(r, isFile ? "localfile" : "method", word(objv, 4));
        if (!e)
            return tarnel_not_found(interp, isFile ? "Localfile" : "Method", word(objv, 4));
        return family(db, interp, objc, objv, e, isFile ? LOCALFILE : RMETHOD, 5);
    }
    case LOCALFILES:
        Tcl_SetObjResult(interp, tarnel_list_localfiles(tarnel_xpath(r, "localfile")));
        return TCL_OK;
    case MEMBERS:
        Tcl_SetObjResult(interp, tarnel_list_texts(tarnel_xpath(r, "members/member")));
        return TCL_OK;
    case METHODS: Tcl_SetObjResult(interp, tarnel_list_names(tarnel_xpath(r, "method"))); return TCL_OK;
    case PARAM: {
        if (objc < 5)
            return wrongArgs(interp, 4, objv, "paramName ?subcommand?");
        const char* name = word(objv, 4);
        // Without a subcommand the result is a list with the text of each match, and no match
        // gives an empty list, not an error. With a subcommand, the first match alone is used and
        // a missing one is an error.
        if (objc == 5) {
            Tcl_SetObjResult(interp, tarnel_list_texts(tarnel_select(r, "parameters/parameter", name)));
            return TCL_OK;
        }
        xmlNodePtr p = tarnel_find_first(r, "parameters/parameter", name);
        if (!p)
            return tarnel_not_found(interp, "Parameter", name);
        return family(db, interp, objc, objv, p, PARAMETER, 5);
    }
    case PARAMS:
        Tcl_SetObjResult(interp, tarnel_list_texts(tarnel_xpath(r, "parameters/parameter/@name")));
        return TCL_OK;
    case TYPE: {
        // Read directly and not through tarnel_attr, because that could not tell a missing type
        // from an empty one. A missing type is an error, while an empty one returns an empty
        // string.
        xmlChar* type = xmlGetProp(r, BAD_CAST "type");
        if (!type)
            return tarnel_error_format(interp, "Runnable '%s' has no type", key);
        // Passing true hands the string from xmlGetProp over to be freed once Tcl has its copy.
        tarnel_result_string(interp, reinterpret_cast<const char*>(type), true);
        return TCL_OK;
    }
    }
    return TCL_OK;
}

// --- document level ---

int addCmd(TarnelDb* db, Tcl_Interp* interp, int objc, Objv objv)
{
    static const char* const kItems[] = {"attr", "comment", "method", "runnable", "usertcl", nullptr};
    enum { ATTR, COMMENT, METHOD, RUNNABLE, USERTCL };
    if (objc < 3)
        return wrongArgs(interp, 2, objv, "dataItem");
    if (db->readOnly)
        return tarnel_readonly_error(interp, 3, objc, objv);
    int item = 0;
    if (choose(interp, objv[2], kItems, "dataItem", &item) != TCL_OK)
        return TCL_ERROR;
    xmlNodePtr root = xmlDocGetRootElement(db->doc);
    switch (item) {
    case ATTR:
        if (objc < 5)
            return wrongArgs(interp, 3, objv, "attrName attrValue");
        if (setAttrChecked(interp, root, word(objv, 3), word(objv, 4)) != TCL_OK)
            return TCL_ERROR;
        break;
    case COMMENT:
        if (objc < 4)
            return wrongArgs(interp, 3, objv, "commentText");
        if (addComment(interp, root, word(objv, 3)) != TCL_OK)
            return TCL_ERROR;
        break;
    case METHOD: {
        const char* name = objc > 3 ? word(objv, 3) : nullptr;
        if (name && !tarnel_check_text(interp, name))
            return TCL_ERROR;
        // The relative path "method" matches only direct children of the root, so methods that
        // belong to a runnable are not replaced by a document method of the same name.
        if (name && *name)
            if (xmlNodePtr old = findNamed(root, "method", name))
                tarnel_remove_node(db, old);
        xmlNodePtr m = xmlNewChild(root, nullptr, BAD_CAST "method", nullptr);
        if (name && *name)
            tarnel_set_attr(m, "name", name);
        break;
    }
    case RUNNABLE: {
        if (objc < 5)
            return wrongArgs(interp, 3, objv, "runnableName runnableType");
        const char* name = word(objv, 3);
        const char* type = word(objv, 4);
        if (!tarnel_check_text(interp, name) || !tarnel_check_text(interp, type))
            return TCL_ERROR;
        // This path starts at the document, so a runnable of the same name is also replaced when
        // it is nested. The new one is placed directly under the root.
        if (xmlNodePtr old = findNamed(root, "//tarnel/runnable", name))
            tarnel_remove_node(db, old);
        xmlNodePtr r = xmlNewChild(root, nullptr, BAD_CAST "runnable", nullptr);
        tarnel_set_attr(r, "name", name);
        tarnel_set_attr(r, "type", type);
        // Entered once the new element is complete, so the name leads to it and not to the element
        // just removed. An empty name gets no entry.
        if (*name)
            tarnel_index_set(db, name, r);
        break;
    }
    case USERTCL: {
        if (objc < 4)
            return wrongArgs(interp, 3, objv, "usertclName");
        const char* name = word(objv, 3);
        if (!tarnel_check_text(interp, name))
            return TCL_ERROR;
        // A user Tcl element of the same name is removed together with its code. The new one stays
        // empty until "usertcl <name> add content" fills it.
        if (xmlNodePtr old = findNamed(root, "//tarnel/usertcl", name))
            tarnel_remove_node(db, old);
        xmlNodePtr u = xmlNewChild(root, nullptr, BAD_CAST "usertcl", nullptr);
        tarnel_set_attr(u, "name", name);
        break;
    }
    }
    return done(db);
}

int clearCmd(TarnelDb* db, Tcl_Interp* interp, int objc, Objv objv)
{
    static const char* const kItems[] = {"all", "methods", "runnables", "usertcl", nullptr};
    // Parallel to kItems, with null for "all".
    static const char* const kPaths[] = {nullptr, "method", "runnable", "usertcl"};
    if (objc < 3)
        return wrongArgs(interp, 2, objv, "subcommand");
    if (db->readOnly)
        return tarnel_readonly_error(interp, 3, objc, objv);
    int item = 0;
    if (choose(interp, objv[2], kItems, "subcommand", &item) != TCL_OK)
        return TCL_ERROR;
    tarnel_remove_children(db, xmlDocGetRootElement(db->doc), kPaths[item]);
    // Items 0 and 2, "all" and "runnables", take away what the index points at, so it is emptied
    // as a whole. Clearing methods or user Tcl leaves the entries valid.
    if (item == 0 || item == 2)
        tarnel_index_clear(db);
    return done(db);
}

// `default` and `values` share the element and attribute tables.
int defaultValues(Tcl_Interp* interp, int objc, Objv objv, bool wantValues)
{
    static const char* const kElements[] = {"action", "localfile", "parameter", "runnable", nullptr};
    if (objc < 4)
        return wrongArgs(interp, 2, objv, "elementTag attributeName");
    int el = 0;
    if (choose(interp, objv[2], kElements, "elementTag", &el) != TCL_OK)
        return TCL_ERROR;
    // rules and names grow together, so the position chosen in names also picks the rule. The null
    // added to names afterwards only ends the table for Tcl and has no partner in rules.
    std::vector<const TarnelAttrRule*> rules;
    std::vector<const char*> names;
    for (const TarnelAttrRule* r = tarnel_attr_rules(); r->element; ++r)
        if (std::strcmp(r->element, kElements[el]) == 0) {
            rules.push_back(r);
            names.push_back(r->attr);
        }
    names.push_back(nullptr);
    int at = 0;
    if (choose(interp, objv[3], names.data(), "attributeName", &at) != TCL_OK)
        return TCL_ERROR;
    const TarnelAttrRule* rule = rules[static_cast<size_t>(at)];
    if (wantValues) {
        Tcl_Obj* list = Tcl_NewListObj(0, nullptr);
        for (const char* const* v = rule->values; *v; ++v)
            Tcl_ListObjAppendElement(nullptr, list, Tcl_NewStringObj(*v, -1));
        Tcl_SetObjResult(interp, list);
        return TCL_OK;
    }
    // A rule without a default is an error here, whereas the attr subcommands just return an empty
    // string for it.
    if (!rule->def)
        return tarnel_error_format(interp, "Attribute \"%s\" of element \"%s\" does not have a default.",
                                   rule->attr, rule->element);
    setResult(interp, rule->def);
    return TCL_OK;
}

int methodCmd(TarnelDb* db, Tcl_Interp* interp, int objc, Objv objv)
{
    if (objc < 4)
        return wrongArgs(interp, 2, objv, "methodName subcommand");
    std::string name = word(objv, 2);
    xmlNodePtr owner = xmlDocGetRootElement(db->doc);
    std::string key = name;
    // A slash separates a runnable from its method. "build" and "/build" both mean the document's
    // own method, while "nightly/build" means method "build" of runnable "nightly". Only the first
    // slash counts, so "a/b/c" asks runnable "a" for "b/c".
    size_t slash = name.find('/');
    if (slash == 0) {
        key = name.substr(1);
    } else if (slash != std::string::npos) {
        std::string runnable = name.substr(0, slash);
        key = name.substr(slash + 1);
        owner = tarnel_find_runnable(db, runnable.c_str());
        if (!owner)
            return tarnel_not_found(interp, "Runnable", runnable.c_str());
    }
    xmlNodePtr m = tarnel_find_first(owner, "method", key.c_str());
    // The error quotes the full word the script gave, with its runnable part, not just the method
    // key.
    if (!m)
        return tarnel_not_found(interp, "Method", name.c_str());
    // Base 3, because the method key is word 2. Methods of a runnable reached through a slash also
    // get the DOCMETHOD table here, and with it "command" and "clear usertcl".
    return family(db, interp, objc, objv, m, DOCMETHOD, 3);
}

int paramCmd(TarnelDb* db, Tcl_Interp* interp, int objc, Objv objv)
{
    static const char* const kSubs[] = {"attr", nullptr};
    if (objc < 3)
        return wrongArgs(interp, 2, objv, "paramName ?subcommand?");
    xmlNodePtr root = xmlDocGetRootElement(db->doc);
    const char* name = word(objv, 2);
    if (objc == 3) {
        // Looks through the whole document, so the list can hold values from several runnables
        // that share the parameter name.
        Tcl_SetObjResult(interp, tarnel_list_texts(tarnel_select(root, "//parameters/parameter", name)));
        return TCL_OK;
    }
    int sub = 0;
    if (choose(interp, objv[3], kSubs, "subcommand", &sub) != TCL_OK)
        return TCL_ERROR;
    if (objc < 5)
        return wrongArgs(interp, 4, objv, "attrName");
    // The attr form answers for one element: the first match in the document.
    xmlNodePtr p = tarnel_find_first(root, "//parameters/parameter", name);
    if (!p)
        return tarnel_not_found(interp, "Parameter", name);
    std::string value = tarnel_attr(p, word(objv, 4));
    if (value.empty())
        if (const char* def = tarnel_attr_default("parameter", word(objv, 4)))
            value = def;
    setResult(interp, value);
    return TCL_OK;
}

// Every runnable parameter name once, in document order of its first appearance.
int paramsCmd(TarnelDb* db, Tcl_Interp* interp)
{
    Tcl_Obj* list = Tcl_NewListObj(0, nullptr);
    std::unordered_set<std::string> seen;
    for (xmlNodePtr a :
         tarnel_xpath(xmlDocGetRootElement(db->doc), "//tarnel/runnable/parameters/parameter/@name").nodes) {
        std::string name = tarnel_text(a);
        // insert reports whether the name is new, so with "a", "b", "a" in the document the result
        // is "a b". The params subcommand of a single runnable does not filter repeats.
        if (seen.insert(name).second)
            Tcl_ListObjAppendElement(nullptr, list, Tcl_NewStringObj(name.c_str(), -1));
    }
    Tcl_SetObjResult(interp, list);
    return TCL_OK;
}

int usertclCmd(TarnelDb* db, Tcl_Interp* interp, int objc, Objv objv)
{
    static const char* const kSubs[] = {"add", "attr", "clear", "content", "delete", nullptr};
    static const char* const kItems[] = {"attr", "comment", "content", nullptr};
    static const char* const kClears[] = {"all", "content", nullptr};
    if (objc < 4)
        return wrongArgs(interp, 2, objv, "usertclName subcommand");
    const char* name = word(objv, 2);
    // Found before the subcommand is checked, so the cases below can rely on u not being null.
    xmlNodePtr u = tarnel_find_first(xmlDocGetRootElement(db->doc), "//tarnel/usertcl", name);
    if (!u)
        return tarnel_not_found(interp, "Usertcl", name);
    int sub = 0;
    if (choose(interp, objv[3], kSubs, "subcommand", &sub) != TCL_OK)
        return TCL_ERROR;
    // The case numbers are positions in kSubs: 0 add, 1 attr, 2 clear, 3 content, and the default
    // is delete. A word added to the table shifts them.
    switch (sub) {
    case 0: {
        if (objc < 5)
            return wrongArgs(interp, 4, objv, "dataItem");
        if (db->readOnly)
            return tarnel_readonly_error(interp, 5, objc, objv);
        int item = 0;
        if (choose(interp, objv[4], kItems, "dataItem", &item) != TCL_OK)
            return TCL_ERROR;
        if (item == 0) {
            if (objc < 7)
                return wrongArgs(interp, 5, objv, "attrName attrValue");
            if (setAttrChecked(interp, u, word(objv, 5), word(objv, 6)) != TCL_OK)
                return TCL_ERROR;
        } else if (item == 1) {
            if (objc < 6)
                return wrongArgs(interp, 5, objv, "commentText");
            if (addComment(interp, u, word(objv, 5)) != TCL_OK)
                return TCL_ERROR;
        } else {
            if (objc < 6)
                return wrongArgs(interp, 5, objv, "tclCode");
            if (!tarnel_check_text(interp, word(objv, 5)))
                return TCL_ERROR;
            // Adding content sets the element's text through tarnel_set_text, the call that also
            // gives an existing parameter its new value.
            tarnel_set_text(db, u, word(objv, 5));
        }
        return done(db);
    }
    case 1:
        if (objc < 5)
            return wrongArgs(interp, 4, objv, "attrName");
        // User Tcl elements have no default values, so a missing attribute gives an empty string.
        setResult(interp, tarnel_attr(u, word(objv, 4)));
        return TCL_OK;
    case 2: {
        if (objc < 5)
            return wrongArgs(interp, 4, objv, "subcommand");
        if (db->readOnly)
            return tarnel_readonly_error(interp, 5, objc, objv);
        int item = 0;
        if (choose(interp, objv[4], kClears, "subcommand", &item) != TCL_OK)
            return TCL_ERROR;
        // The code is held in the element's children, so "all" and "content" both lead to this
        // call. item serves only to check the word.
        tarnel_remove_children(db, u, nullptr);
        return done(db);
    }
    case 3: setResult(interp, tarnel_text(u)); return TCL_OK;
    default:
        if (db->readOnly)
            return tarnel_readonly_error(interp, objc, objc, objv);
        tarnel_remove_node(db, u);
        return done(db);
    }
}

int unavailable(Tcl_Interp* interp, Objv objv)
{
    return tarnel_error_format(interp, "%s: not available", word(objv, 1));
}

int dispatch(TarnelDb* db, Tcl_Interp* interp, int objc, Objv objv)
{
    static const char* const kSubs[] = {"add",      "attr",     "clear",  "close",    "default",   "dirty",
                                        "file",     "expand",   "groups", "info",     "method",    "methods",
                                        "msgcb",    "param",    "params", "runnable", "runnables", "sandbox",
                                        "save",     "score",    "tasks",  "text",     "tree",      "usertcl",
                                        "usertcls", "validate", "values", nullptr};
    // Must follow kSubs word for word, since the index from choose is used directly in the switch.
    // FILE_ has an underscore so that it does not hide the stdio type FILE.
    enum {
        ADD,
        ATTR,
        CLEAR,
        CLOSE,
        DEFAULT,
        DIRTY,
        FILE_,
        EXPAND,
        GROUPS,
        INFO,
        METHOD,
        METHODS,
        MSGCB,
        PARAM,
        PARAMS,
        RUNNABLE,
        RUNNABLES,
        SANDBOX,
        SAVE,
        SCORE,
        TASKS,
        TEXT,
        TREE,
        USERTCL,
        USERTCLS,
        VALIDATE,
        VALUES
    };
    int sub = 0;
    // Checked before a case runs, so the routines below can take objv[1] as given. They still have
    // to count the words after it.
    if (choose(interp, objv[1], kSubs, "subcommand", &sub) != TCL_OK)
        return TCL_ERROR;
    xmlNodePtr root = xmlDocGetRootElement(db->doc);
    switch (sub) {
    case ADD: return addCmd(db, interp, objc, objv);
    case ATTR:
        if (objc < 3)
            return wrongArgs(interp, 2, objv, "attrName");
        setResult(interp, tarnel_attr(root, word(objv, 2)));
        return TCL_OK;
    case CLEAR: return clearCmd(db, interp, objc, objv);
    case CLOSE: return tarnel_close(db, interp);
    case DEFAULT:
    case VALUES: return defaultValues(interp, objc, objv, sub == VALUES);
    case DIRTY: {
        // Without a value this is a query, which is also allowed on a read-only handle.
        if (objc < 3) {
            setResult(interp, db->dirty ? "1" : "0");
            return TCL_OK;
        }
        if (db->readOnly)
            return tarnel_readonly_error(interp, 3, objc, objv);
        int value = 0;
        if (Tcl_GetBooleanFromObj(interp, objv[2], &value) != TCL_OK)
            return TCL_ERROR;
        // Sets the flag directly and not through tarnel_mark_dirty, because the document has not
        // changed and the instance tree can stay. Tcl's boolean words such as "yes" and "off" are
        // stored as 1 or 0.
        db->dirty = value ? 1 : 0;
        Tcl_ResetResult(interp);
        return TCL_OK;
    }
    case FILE_: setResult(interp, db->fileName); return TCL_OK;
    case EXPAND: return tarnel_doc_expand(db);
    case GROUPS:
        Tcl_SetObjResult(interp, tarnel_list_names(tarnel_xpath(root, "//tarnel/runnable[@type='group']")));
        return TCL_OK;
    case INFO: Tcl_ResetResult(interp); return tarnel_info(db, interp);
    case METHOD: return methodCmd(db, interp, objc, objv);
    case METHODS: Tcl_SetObjResult(interp, tarnel_list_names(tarnel_xpath(root, "method"))); return TCL_OK;
    case MSGCB: {
        if (objc < 3)
            return wrongArgs(interp, 2, objv, "command");
        // The record keeps a copy of its own. The new reference is taken before the old callback
        // is released, and from then on tarnel_report uses the new prefix.
        Tcl_Obj* copy = Tcl_DuplicateObj(objv[2]);
        Tcl_IncrRefCount(copy);
        if (db->msgcb)
            Tcl_DecrRefCount(db->msgcb);
        db->msgcb = copy;
        Tcl_ResetResult(interp);
        return TCL_OK;
    }
    case PARAM: return paramCmd(db, interp, objc, objv);
    case PARAMS: return paramsCmd(db, interp);
    case RUNNABLE: return runnableCmd(db, interp, objc, objv);
    case RUNNABLES:
        Tcl_SetObjResult(interp, tarnel_list_texts(tarnel_xpath(root, "//tarnel/runnable/@name")));
        return TCL_OK;
    // A hook that is not set makes the subcommand answer "sandbox: not available". The same holds
    // for score and tree.
    case SANDBOX: return g_ext.sandbox ? g_ext.sandbox(db, interp, objc, objv) : unavailable(interp, objv);
    case SCORE: return g_ext.score ? g_ext.score(db, interp, objc, objv) : unavailable(interp, objv);
    case TREE: return g_ext.tree ? g_ext.tree(db, interp, objc, objv) : unavailable(interp, objv);
    case SAVE:
        if (objc > 4)
            return wrongArgs(interp, 2, objv, "?filename? ?stylesheet?");
        // A file name is required only while the record has none, as after "tarnel new". The usage
        // text then shows it without question marks. A database with a file name can be saved with
        // no further words.
        if (objc < 3 && db->fileName.empty())
            return wrongArgs(interp, 2, objv, "filename ?stylesheet?");
        if (db->readOnly)
            return tarnel_readonly_error(interp, 2, objc, objv);
        return tarnel_save(db, interp, objc > 2 ? word(objv, 2) : nullptr,
                           objc > 3 ? word(objv, 3) : nullptr);
    case TASKS:
        Tcl_SetObjResult(interp,
                         tarnel_list_texts(tarnel_xpath(root, "//tarnel/runnable[@type='task']/@name")));
        return TCL_OK;
    case TEXT: return tarnel_doc_text(db, objc > 2 ? word(objv, 2) : nullptr);
    case USERTCL: return usertclCmd(db, interp, objc, objv);
    case USERTCLS:
        Tcl_SetObjResult(interp, tarnel_list_names(tarnel_xpath(root, "//tarnel/usertcl")));
        return TCL_OK;
    case VALIDATE:
        if (objc < 3)
            return wrongArgs(interp, 2, objv, "dtdName");
        return tarnel_doc_validate(db, word(objv, 2));
    }
    return TCL_OK;
}

}  // namespace

// Replaces the whole set of hooks for all handles at once. A hook left null in ext becomes
// unavailable even if it was set before.
void tarnel_set_extension(const TarnelExtension& ext) { g_ext = ext; }

int tarnel_handle_cmd(ClientData data, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[])
{
    auto* db = static_cast<TarnelDb*>(data);
    tarnel_trace_args(objc, objv);
    if (objc < 2)
        return wrongArgs(interp, 1, objv, "subcommand ...");
    // A message callback may delete the handle while a subcommand still uses the record.
    Tcl_Preserve(db);
    int rc = dispatch(db, interp, objc, objv);
    // If the command was deleted during dispatch, by close or by a callback, this can free the
    // record. Nothing may touch db after it, so the return code is kept in a local variable.
    Tcl_Release(db);
    return rc;
}

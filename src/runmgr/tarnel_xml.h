// The run-manager XML document: path lookups, element classification, the checks that
// keep every saved database parseable, and the whole-document operations (open, save,
// validate, expand, text).
//
// Names given as keys are compared literally in code, never spliced into a path, so a
// quote in a name cannot change what a lookup selects; only keys that begin with "@"
// (a position or predicate) become part of a path.
#pragma once

#include <string>
#include <vector>

#include <libxml/tree.h>
#include <libxml/xpath.h>
#include <tcl.h>

struct TarnelDb;

/// Owns a node set result; frees it on scope exit.
struct TarnelNodes {
    std::vector<xmlNodePtr> nodes;
};

// --- path lookups ---
/// Evaluates path with element as context node. Failures print "xmlXPathNewContext failed
/// (xpath: %s)" or "xmlXPathEvalExpression failed (xpath: %s)" on standard output (error
/// level) and select nothing.
TarnelNodes tarnel_xpath(xmlNodePtr element, const char* path);
/// The elements that path (relative to element) selects, narrowed by key: none, "@end"
/// (the last), "@<position or predicate>", or a name compared literally with `name`.
TarnelNodes tarnel_select(xmlNodePtr element, const char* path, const char* key);
/// The first of tarnel_select, or NULL; more than one prints the warning "multiple matches
/// for %s '%s', using first" (path, key) on standard output.
xmlNodePtr tarnel_find_first(xmlNodePtr element, const char* path, const char* key);
/// The first child element of element whose tag is tag (compared in code), or NULL.
xmlNodePtr tarnel_find_child(xmlNodePtr element, const char* tag);
/// Unlinks and frees what path selects under element (every child node when path is NULL).
/// The index entries of removed runnables are dropped first.
void tarnel_remove_children(TarnelDb* db, xmlNodePtr element, const char* path);
/// Unlinks and frees one node (index entries into it dropped first).
void tarnel_remove_node(TarnelDb* db, xmlNodePtr node);

// --- result lists (a Tcl list object, refcount 0) ---
Tcl_Obj* tarnel_list_texts(const TarnelNodes& set);
/// The `name` attribute of each element; "" for an unnamed one.
Tcl_Obj* tarnel_list_names(const TarnelNodes& set);
/// {name N src S type T expand E executable X append A} per localfile (no defaults).
Tcl_Obj* tarnel_list_localfiles(const TarnelNodes& set);
/// The words of the first `command` child's text (quoted-token splitting); empty when none.
Tcl_Obj* tarnel_list_command_words(xmlNodePtr element);

// --- attribute helpers ---
/// The attribute's value ("" when absent).
std::string tarnel_attr(xmlNodePtr element, const char* name);
/// Sets an attribute, or removes it for an empty value.
void tarnel_set_attr(xmlNodePtr element, const char* name, const char* value);
/// One row of the attribute rules: its default (NULL: none) and its allowed values.
struct TarnelAttrRule {
    const char* element;  // "action", "localfile", "parameter", "runnable"
    const char* attr;
    const char* def;
    const char* values[4];  // NULL-terminated
};
/// The rules, in table order, ended by a row whose element is NULL.
const TarnelAttrRule* tarnel_attr_rules();
/// The default of an element kind's attribute (kind: "action", "localfile", "parameter",
/// "runnable"), or NULL when it has none.
const char* tarnel_attr_default(const char* kind, const char* attr);
/// The text content of a node ("" when none).
std::string tarnel_text(xmlNodePtr node);

// --- classification ---
/// 2 task, 1 base, 4 group (+8 sequential); +16 conditional; +32 repeating.
int tarnel_runnable_flags(xmlNodePtr runnable);
/// "task", "group", "seq", "base" or "unknown", then "-cond", then "-rep".
std::string tarnel_runnable_icontype(xmlNodePtr runnable);

// --- what may go into a document ---
/// 1 when name is an XML Name; else sets the error naming the word and returns 0.
int tarnel_check_name(Tcl_Interp* interp, const char* name);
/// 1 when text holds only characters XML 1.0 can carry (in valid UTF-8); else error, 0.
int tarnel_check_text(Tcl_Interp* interp, const char* text);
/// tarnel_check_text plus: no "--" and no "-" at the end.
int tarnel_check_comment(Tcl_Interp* interp, const char* text);
/// Appends a new child element tag holding text literally (no entity interpretation).
xmlNodePtr tarnel_add_text_child(xmlNodePtr parent, const char* tag, const char* text);
/// Replaces every child of element by one text node holding text literally.
void tarnel_set_text(TarnelDb* db, xmlNodePtr element, const char* text);

// --- whole-document operations ---
/// A new document: <?xml version="1.0"?> with root <tarnel version="1.0"/>; NULL on failure.
xmlDocPtr tarnel_doc_new();
/// Parses a database file (local entities and DTDs load, no network, entity guards on).
/// NULL with the parser's text in errors on failure.
xmlDocPtr tarnel_doc_read(const char* path, std::string& errors);
/// Writes doc (through the stylesheet when given) beside path and renames it into place,
/// keeping the file's permissions. TCL_OK, or TCL_ERROR with "Cannot write database file."
int tarnel_doc_save(Tcl_Interp* interp, xmlDocPtr doc, const char* path, const char* stylesheet);
/// The `validate` subcommand: TCL_OK or TCL_ERROR with the texts of the DTD check.
int tarnel_doc_validate(TarnelDb* db, const char* dtdName);
/// The `expand` subcommand: XInclude when the root declares the XInclude namespace.
int tarnel_doc_expand(TarnelDb* db);
/// The `text` subcommand: the document (or the stylesheet's result) as the result.
int tarnel_doc_text(TarnelDb* db, const char* stylesheet);

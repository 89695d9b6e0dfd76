// The handle record, its runnable name index, and the shared result and message helpers.
#include "runmgr/tarnel_db.h"

#include <cstring>
#include <memory>

#include "base/rbtree.h"
#include "base/strformat.h"
#include "msg/msg_dispatch.h"
#include "msg/msg_format.h"
#include "runmgr/tarnel_handle.h"
#include "runmgr/tarnel_xml.h"

namespace {

// Manages the life of a database record and turns runnable names into XML elements. A record
// begins in tarnel_db_new, passes to a Tcl command in tarnel_db_create_command, and ends in
// freeRecord, reached through the command's delete procedure or tarnel_db_discard. Name lookups
// try the index first and then the document, and store what the document gives, so code that frees
// elements must drop or forget their entries. Error helpers set the interpreter result and return
// TCL_ERROR, while message helpers format their text for tarnel_report, which tries the callback
// before printing. The counter and both hooks are shared by the whole process.
int g_handleCounter = 1;
tarnel_db_release_fn g_release = nullptr;
tarnel_doc_changed_fn g_docChanged = nullptr;

// An index entry: an owned copy of the name and the runnable of that name (or none).
struct IndexEntry {
    // The tree orders entries by this string, so it must not change while the entry is in the
    // tree.
    std::string name;
    // Borrowed from the document. Null means the name must be looked up in the document again.
    xmlNodePtr element = nullptr;
};

int32_t compareEntry(const void* key, const void* item)
{
    return std::strcmp(static_cast<const char*>(key), static_cast<const IndexEntry*>(item)->name.c_str());
}

// Entries are owned by the tree's items; this takes one back to release it.
void freeEntry(void* item, void*) { std::unique_ptr<IndexEntry> owned(static_cast<IndexEntry*>(item)); }

bool isWithin(xmlNodePtr node, xmlNodePtr ancestor)
{
    for (; node; node = node->parent)
        if (node == ancestor)
            return true;
    return false;
}

// Frees the record once Tcl no longer holds it (Tcl_EventuallyFree).
void freeRecord(char* block)
{
    auto* db = reinterpret_cast<TarnelDb*>(block);
    if (db->doc)
        xmlFreeDoc(db->doc);
    // Cleared before g_release runs, so the hook sees null pointers here instead of freed memory.
    // The index can go after the document because freeEntry never follows an entry's element.
    db->doc = nullptr;
    RBdestroy_with(db->index, freeEntry, nullptr);
    db->index = nullptr;
    // The sandbox, scoreboard and instance tree belong to the module that made them.
    if (g_release)
        g_release(db);
    if (db->msgcb)
        Tcl_DecrRefCount(db->msgcb);
    db->msgcb = nullptr;
    std::unique_ptr<TarnelDb> owned(db);
}

// The handle command's delete procedure.
void tarnel_db_free(ClientData data)
{
    auto* db = static_cast<TarnelDb*>(data);
    // From here tarnel_report no longer runs the callback, even if the record stays alive for a
    // while because a running subcommand holds it with Tcl_Preserve.
    db->deleted = true;
    db->token = nullptr;
    Tcl_EventuallyFree(db, freeRecord);
}

void vreport(TarnelDb* db, const char* severity, const char* fmt, va_list args)
{
    // Measuring the text uses up an argument list, so that pass works on a copy and the original
    // is left for the real formatting.
    va_list copy;
    va_copy(copy, args);
    int n = vformat_length(fmt, copy);
    va_end(copy);
    std::string text(n > 0 ? static_cast<size_t>(n) : 0, '\0');
    if (n > 0)
        vsnprintf_full(text.data(), text.size() + 1, fmt, args);
    // Trailing white space goes because tarnel_report adds its own newline when it prints:
    // "done\n" becomes "done".
    while (!text.empty() && std::strchr(" \t\r\n\f\v", text.back()))
        text.pop_back();
    tarnel_report(db, severity, text.c_str());
}

}  // namespace

int tarnel_next_handle_number() { return g_handleCounter++; }

void tarnel_reset_handle_counter() { g_handleCounter = 1; }

TarnelDb* tarnel_db_new(Tcl_Interp* interp, xmlDocPtr doc)
{
    auto db = std::make_unique<TarnelDb>();
    db->interp = interp;
    db->doc = doc;
    db->index = RBcreate(compareEntry, nullptr, nullptr);
    // From here on the record belongs to its handle command (or tarnel_db_discard).
    return db.release();
}

void tarnel_db_create_command(TarnelDb* db, const char* name)
{
    db->cmdName = name;
    db->token = Tcl_CreateObjCommand(db->interp, name, tarnel_handle_cmd, db, tarnel_db_free);
}

// Frees at once, without Tcl_EventuallyFree. A record that has its command must not come here,
// since deleting the command would free it a second time.
void tarnel_db_discard(TarnelDb* db) { freeRecord(reinterpret_cast<char*>(db)); }

TarnelDb* tarnel_db_lookup(Tcl_Interp* interp, const char* name)
{
    Tcl_CmdInfo info;
    // Tcl finds the command under its current name, so a renamed handle still resolves, while an
    // unrelated command called "tarnel_1" gives null.
    if (!Tcl_GetCommandInfo(interp, name, &info) || info.objProc != tarnel_handle_cmd)
        return nullptr;
    return static_cast<TarnelDb*>(info.objClientData);
}

void tarnel_set_db_release(tarnel_db_release_fn fn) { g_release = fn; }

void tarnel_set_doc_changed(tarnel_doc_changed_fn fn) { g_docChanged = fn; }

void tarnel_doc_changed(TarnelDb* db)
{
    if (g_docChanged)
        g_docChanged(db);
}

void tarnel_index_clear(TarnelDb* db) { RBclear_with(db->index, freeEntry, nullptr); }

void tarnel_index_rebuild(TarnelDb* db)
{
    tarnel_index_clear(db);
    xmlNodePtr root = xmlDocGetRootElement(db->doc);
    if (!root)
        return;
    for (xmlNodePtr r : tarnel_xpath(root, "//tarnel/runnable").nodes) {
        xmlChar* name = xmlGetProp(r, BAD_CAST "name");
        if (name) {
            tarnel_index_set(db, reinterpret_cast<const char*>(name), r);
            xmlFree(name);
        }
    }
}

void tarnel_index_set(TarnelDb* db, const char* name, xmlNodePtr element)
{
    if (auto* entry = static_cast<IndexEntry*>(RBfind(db->index, name))) {
        entry->element = element;
        return;
    }
    auto entry = std::make_unique<IndexEntry>(IndexEntry{name, element});
    // The key is taken before release() empties the pointer. It points into the entry's own
    // string, so it lives as long as the entry does.
    const char* key = entry->name.c_str();
    RBinsert(db->index, key, entry.release());
}

void tarnel_index_remove(TarnelDb* db, const char* name) { freeEntry(RBdelete(db->index, name), nullptr); }

void tarnel_index_forget(TarnelDb* db, xmlNodePtr element)
{
    // Elements are set to null and the entries kept, so the tree does not change shape during the
    // walk. Forgetting a group also clears the entries of runnables nested in it. The parent links
    // must still be intact, as isWithin climbs them.
    RBiter it;
    RBiter_init(&it, db->index);
    while (auto* entry = static_cast<IndexEntry*>(RBiter_next(&it)))
        if (entry->element && isWithin(entry->element, element))
            entry->element = nullptr;
}

xmlNodePtr tarnel_find_runnable(TarnelDb* db, const char* key)
{
    xmlNodePtr root = xmlDocGetRootElement(db->doc);
    if (!root)
        return nullptr;
    // Position keys select by place in the document, which edits change: never cached.
    if (key[0] == '@')
        return tarnel_find_first(root, "//tarnel/runnable", key);
    // An entry whose element was forgotten counts as a miss, and the document search below fills
    // it again. Names that are not found are not stored, so a runnable added later is still seen.
    auto* entry = static_cast<IndexEntry*>(RBfind(db->index, key));
    if (entry && entry->element)
        return entry->element;
    xmlNodePtr found = tarnel_find_first(root, "//tarnel/runnable", key);
    if (found)
        tarnel_index_set(db, key, found);
    return found;
}

int tarnel_mark_dirty(TarnelDb* db)
{
    db->dirty = 1;
    tarnel_doc_changed(db);
    return TCL_OK;
}

int tarnel_readonly_error(Tcl_Interp* interp, int count, int objc, Tcl_Obj* const objv[])
{
    std::string text = "The 'tarnel";
    // Starts at 1 to leave out the handle's name: with count 3, "tarnel_1 add runnable r1 task" is
    // reported as 'tarnel add runnable'.
    for (int i = 1; i < count && i < objc; ++i) {
        text += ' ';
        text += Tcl_GetString(objv[i]);
    }
    text += "' command cannot be used in read-only mode";
    Tcl_SetObjResult(interp, Tcl_NewStringObj(text.c_str(), -1));
    return TCL_ERROR;
}

void tarnel_result_string(Tcl_Interp* interp, const char* text, bool freeXml)
{
    Tcl_SetObjResult(interp, Tcl_NewStringObj(text ? text : "", -1));
    // Tcl_NewStringObj has made its own copy by now, so the XML string can be released.
    if (freeXml && text)
        xmlFree(const_cast<char*>(text));
}

int tarnel_error_text(Tcl_Interp* interp, const char* text)
{
    Tcl_SetObjResult(interp, Tcl_NewStringObj(text, -1));
    return TCL_ERROR;
}

int tarnel_error_format(Tcl_Interp* interp, const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    va_list copy;
    va_copy(copy, args);
    int n = vformat_length(fmt, copy);
    va_end(copy);
    std::string text(n > 0 ? static_cast<size_t>(n) : 0, '\0');
    if (n > 0)
        vsnprintf_full(text.data(), text.size() + 1, fmt, args);
    va_end(args);
    return tarnel_error_text(interp, text.c_str());
}

int tarnel_not_found(Tcl_Interp* interp, const char* kind, const char* name)
{
    return tarnel_error_format(interp, "%s '%s' not found", kind, name);
}

int tarnel_already_exists(Tcl_Interp* interp, const char* kind, const char* name)
{
    return tarnel_error_format(interp, "%s element by the name of '%s' already exists", kind, name);
}

int tarnel_sql_error(Tcl_Interp* interp, const char* what, const char* message, const char* statement)
{
    if (statement)
        return tarnel_error_format(interp, "SQL error (%s): %s [%s]", what, message, statement);
    return tarnel_error_format(interp, "SQL error (%s): %s", what, message);
}

void tarnel_print(uint32_t level, FILE* stream, const char* fmt, ...)
{
    if (!msgIsInitialized())
        msgInitialize();
    va_list args;
    va_start(args, fmt);
    va_list copy;
    va_copy(copy, args);
    int n = vformat_length(fmt, copy);
    va_end(copy);
    std::string text(n > 0 ? static_cast<size_t>(n) : 0, '\0');
    if (n > 0)
        vsnprintf_full(text.data(), text.size() + 1, fmt, args);
    va_end(args);
    // The finished text is passed as an argument, not as the format, so a percent sign in it is
    // printed as it stands.
    msg_fprintf(level, stream, "%s", text.c_str());
}

void tarnel_report(TarnelDb* db, const char* severity, const char* text)
{
    if (db && db->msgcb && db->interp && !db->deleted) {
        Tcl_Interp* interp = db->interp;
        // Works on a duplicate so that the stored prefix does not grow with each message, and so
        // that the callback may replace db->msgcb while it runs. A prefix "log -x" is run as "log
        // -x Error text", with the text as one word.
        Tcl_Obj* cmd = Tcl_DuplicateObj(db->msgcb);
        Tcl_IncrRefCount(cmd);
        Tcl_ListObjAppendElement(nullptr, cmd, Tcl_NewStringObj(severity, -1));
        Tcl_ListObjAppendElement(nullptr, cmd, Tcl_NewStringObj(text, -1));
        // A message can come in the middle of a subcommand, so the interpreter's result is put
        // aside and restored, and whatever the callback returns is dropped.
        Tcl_InterpState state = Tcl_SaveInterpState(interp, TCL_OK);
        Tcl_Preserve(interp);
        int rc = Tcl_EvalObjEx(interp, cmd, TCL_EVAL_GLOBAL);
        Tcl_Release(interp);
        Tcl_RestoreInterpState(interp, state);
        Tcl_DecrRefCount(cmd);
        // A callback that fails does not swallow the message: it goes on to standard error below.
        if (rc == TCL_OK)
            return;
    }
    uint32_t level = MSG_F_NOTE;
    if (std::strcmp(severity, "Error") == 0)
        level = MSG_F_ERROR;
    else if (std::strcmp(severity, "Warning") == 0)
        level = MSG_F_WARNING;
    // The line carries its own severity word: the message system counts it at that level
    // but adds no header of its own.
    tarnel_print(level | MSG_F_NO_HEADER, stderr, "%s: %s\n", severity, text);
}

void tarnel_error(TarnelDb* db, const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    vreport(db, "Error", fmt, args);
    va_end(args);
}

void tarnel_warning(TarnelDb* db, const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    vreport(db, "Warning", fmt, args);
    va_end(args);
}

void tarnel_note(TarnelDb* db, const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    vreport(db, "Note", fmt, args);
    va_end(args);
}

// The `tarnel` command: new, open, save, info, close and the command trace.
#include <cstdio>
#include <cstring>
#include <string>

#include <libxml/parser.h>

#include "runmgr/tarnel_db.h"
#include "runmgr/tarnel_handle.h"
#include "runmgr/tarnel_tree.h"
#include "runmgr/tarnel_xml.h"

namespace {

// Owned by this file: cmdTrace opens it and tarnel_trace_close closes it. Null means tracing is
// off.
FILE* g_trace = nullptr;  // the process-wide command trace, none at start
// Package init runs for each interpreter that loads the package; this keeps the parser set-up to
// the first of them.
bool g_xmlReady = false;

// An empty word counts too: written bare it would leave no mark between the blanks of a trace
// line.
bool needsBraces(const char* word) { return !*word || std::strpbrk(word, " \t\n") != nullptr; }

int cmdNew(Tcl_Interp* interp)
{
    std::string name = "tarnel_" + std::to_string(tarnel_next_handle_number());
    xmlDocPtr doc = tarnel_doc_new();
    if (!doc)
        return tarnel_error_text(interp, "Could not create XML tree");
    TarnelDb* db = tarnel_db_new(interp, doc);
    tarnel_db_create_command(db, name.c_str());
    Tcl_SetObjResult(interp, Tcl_NewStringObj(name.c_str(), -1));
    return TCL_OK;
}

int cmdOpen(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[])
{
    if (objc < 3 || objc > 4) {
        Tcl_WrongNumArgs(interp, 2, objv, "dbFile ?mode?");
        return TCL_ERROR;
    }
    std::string name = "tarnel_" + std::to_string(tarnel_next_handle_number());
    int readOnly = 0;
    // Without a mode word the database opens read-write. The mode must match in full, unlike the
    // subcommands, where Tcl_GetIndexFromObj also takes a unique abbreviation.
    if (objc == 4) {
        const char* mode = Tcl_GetString(objv[3]);
        if (std::strcmp(mode, "ro") == 0)
            readOnly = 1;
        else if (std::strcmp(mode, "rw") != 0)
            return tarnel_error_text(interp, "Bad open mode, should be ro or rw");
    }
    const char* file = Tcl_GetString(objv[2]);
    std::string errors;
    // The file is read before any database record or command is made, so a failure here only has
    // to pass on the reader's text.
    xmlDocPtr doc = tarnel_doc_read(file, errors);
    if (!doc)
        return tarnel_error_text(interp, errors.c_str());
    TarnelDb* db = tarnel_db_new(interp, doc);
    // Remembered so that a later save without a file name writes back to the same place.
    db->fileName = file;
    db->readOnly = readOnly;
    // The index must match the loaded tree before the handle command exists, since scripts can
    // reach the database from then on.
    tarnel_index_rebuild(db);
    tarnel_db_create_command(db, name.c_str());
    Tcl_SetObjResult(interp, Tcl_NewStringObj(name.c_str(), -1));
    return TCL_OK;
}

int cmdTrace(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[])
{
    static const char* const kWords[] = {"off", "on", nullptr};
    if (objc < 3) {
        Tcl_WrongNumArgs(interp, 2, objv, "{on|off} ?traceFile?");
        return TCL_ERROR;
    }
    int which = 0;
    if (Tcl_GetIndexFromObj(interp, objv[2], kWords, "subcommand", 0, &which) != TCL_OK)
        return TCL_ERROR;
    // Checked before the running trace is closed, so "trace on" without a file leaves that trace
    // going.
    if (which == 1 && objc < 4) {
        Tcl_WrongNumArgs(interp, 3, objv, "traceFile");
        return TCL_ERROR;
    }
    // Closes the old trace for "on" as well as "off". If the new file then cannot be opened,
    // tracing stays off.
    tarnel_trace_close();
    if (which == 1) {
        g_trace = std::fopen(Tcl_GetString(objv[3]), "w");
        if (!g_trace)
            return tarnel_error_text(interp, "Cannot open trace file for writing");
    }
    return TCL_OK;
}

TarnelDb* lookupHandle(Tcl_Interp* interp, Tcl_Obj* word)
{
    TarnelDb* db = tarnel_db_lookup(interp, Tcl_GetString(word));
    if (!db)
        tarnel_not_found(interp, "Database handle", Tcl_GetString(word));
    return db;
}

}  // namespace

// Called before tarnel_cmd checks its arguments, so faulty calls are traced too. The words tarnel,
// open and "my runs.xml" give the line: tarnel open {my runs.xml}. A "trace on" call is not in the
// file it opens, while "trace off" is the last line of the one it closes.
void tarnel_trace_args(int objc, Tcl_Obj* const objv[])
{
    if (!g_trace)
        return;
    std::string line;
    for (int i = 0; i < objc; ++i) {
        const char* word = Tcl_GetString(objv[i]);
        if (i)
            line += ' ';
        if (needsBraces(word)) {
            line += '{';
            line += word;
            line += '}';
        } else {
            line += word;
        }
    }
    line += '\n';
    std::fputs(line.c_str(), g_trace);
}

void tarnel_trace_close()
{
    if (g_trace)
        std::fclose(g_trace);
    // Clearing the pointer stops tarnel_trace_args from writing to a closed stream and makes a
    // second call harmless.
    g_trace = nullptr;
}

int tarnel_close(TarnelDb* db, Tcl_Interp* interp)
{
    if (db->dirty)
        return tarnel_error_text(interp, "Database modified, must save before closing");
    // Deleting by token also finds a handle command that a script has renamed. The record is not
    // touched after this line.
    Tcl_DeleteCommandFromToken(db->interp, db->token);
    Tcl_ResetResult(interp);
    return TCL_OK;
}

// Appends to the result instead of setting it, so the caller must reset it first, as tarnel_cmd
// does.
int tarnel_info(TarnelDb* db, Tcl_Interp* interp)
{
    std::string text = "Command token : " + db->cmdName + "\n";
    text += "TARNEL filename : " + db->fileName + "\n";
    text += std::string("Access mode   : ") + (db->readOnly ? "ReadOnly" : "ReadWrite") + "\n";
    text += std::string("Db dirty Flag : ") + (db->dirty ? "1" : "0") + "\n";
    Tcl_AppendResult(interp, text.c_str(), nullptr);
    return TCL_OK;
}

int tarnel_save(TarnelDb* db, Tcl_Interp* interp, const char* fileName, const char* stylesheet)
{
    // A given name replaces the remembered one before the write, so later saves without a name go
    // there.
    if (fileName)
        db->fileName = fileName;
    if (tarnel_doc_save(interp, db->doc, db->fileName.c_str(), stylesheet) != TCL_OK)
        return TCL_ERROR;
    // Cleared only once the file is written: after a failed save tarnel_close still refuses to
    // drop the changes.
    db->dirty = 0;
    Tcl_ResetResult(interp);
    return TCL_OK;
}

int tarnel_cmd(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[])
{
    static const char* const kSubs[] = {"close", "info", "new", "open", "save", "trace", nullptr};
    // Indexes into kSubs, so both lists must keep the same order.
    enum { CLOSE, INFO, NEW, OPEN, SAVE, TRACE };
    tarnel_trace_args(objc, objv);
    if (objc < 2) {
        Tcl_WrongNumArgs(interp, 1, objv, "subcommand ...");
        return TCL_ERROR;
    }
    int sub = 0;
    if (Tcl_GetIndexFromObj(interp, objv[1], kSubs, "subcommand", 0, &sub) != TCL_OK)
        return TCL_ERROR;
    switch (sub) {
    case CLOSE:
    case INFO: {
        if (objc != 3) {
            Tcl_WrongNumArgs(interp, 2, objv, "dbHandle");
            return TCL_ERROR;
        }
        TarnelDb* db = lookupHandle(interp, objv[2]);
        if (!db)
            return TCL_ERROR;
        if (sub == INFO) {
            Tcl_ResetResult(interp);
            return tarnel_info(db, interp);
        }
        return tarnel_close(db, interp);
    }
    case NEW: return cmdNew(interp);
    case OPEN: return cmdOpen(interp, objc, objv);
    case SAVE: {
        if (objc < 3 || objc > 5) {
            Tcl_WrongNumArgs(interp, 2, objv, "dbHandle ?filename?");
            return TCL_ERROR;
        }
        TarnelDb* db = lookupHandle(interp, objv[2]);
        if (!db)
            return TCL_ERROR;
        // Three words mean no file name was given, which is enough only when an earlier open or
        // save left one in the record.
        if (objc == 3 && db->fileName.empty()) {
            Tcl_WrongNumArgs(interp, 2, objv, "dbHandle filename ?stylesheet?");
            return TCL_ERROR;
        }
        if (db->readOnly)
            return tarnel_readonly_error(interp, 3, objc, objv);
        // Holds off a release made through Tcl_EventuallyFree until the save has finished with the
        // record.
        Tcl_Preserve(db);
        int rc = tarnel_save(db, interp, objc > 3 ? Tcl_GetString(objv[3]) : nullptr,
                             objc > 4 ? Tcl_GetString(objv[4]) : nullptr);
        Tcl_Release(db);
        return rc;
    }
    case TRACE: return cmdTrace(interp, objc, objv);
    }
    return TCL_OK;
}

int tarnel_package_init(Tcl_Interp* interp)
{
    tarnel_tree_install();
    Tcl_CreateObjCommand(interp, "tarnel", tarnel_cmd, nullptr, nullptr);
    Tcl_PkgProvide(interp, "tarnel", "1.0");
    if (!g_xmlReady) {
        xmlInitParser();
        g_xmlReady = true;
    }
    return TCL_OK;
}

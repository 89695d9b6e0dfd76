// The scoreboard's SQL tables: an in-memory SQLite database per run-manager database,
// filled from the selected part of the instance tree, updated from event records and
// queried by scripts. Every outside text (names from the tree, event items, query input)
// reaches SQLite as a bound parameter; statement texts are fixed.
#include <sqlite3.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/scope_guard.h"
#include "runmgr/tarnel_covrex.h"
#include "runmgr/tarnel_db.h"
#include "runmgr/tarnel_score.h"
#include "runmgr/tarnel_tree.h"

namespace {

// The nine parameters are bound by position in Filler::insertRow: context, rowname, rowtype,
// junban, runstatus, testname, properties, mergefile, triagefile. Those it does not bind are
// stored as NULL.
const char* const kInsertAction =
    "INSERT INTO actions (context, rowname, rowtype, junban, runstatus, testname, properties, "
    "mergefile, triagefile) VALUES (?,       ?,       ?,       ?,      ?,         ?,        ?,  "
    "        ?,         ?         )";
// Both values are rowids of actions. The target is the action that comes after the origin.
const char* const kInsertArc = "INSERT INTO arcs (target, origin) VALUES (?,      ?     )";

// Column lists of the two tables, "name type" joined by ", ".
std::string actionColumns()
{
    // Same names and order as kColumns in tarnel_score.cpp, after the two integer columns below. A
    // column added here must be added there as well, and to kEventColumns if clearing should reset
    // it.
    static const char* const kText[] = {"context",    "rowname",    "rowtype",     "testname",   "properties",
                                        "runstatus",  "extstatus",  "teststatus",  "datetime",   "launchtime",
                                        "starttime",  "donetime",   "coverage",    "tplancov",   "seed",
                                        "hostname",   "covrexfile", "covrexproxy", "covrexflag", "mergefile",
                                        "triagefile", "timeunit",   "simtime",     "cputime",    "username",
                                        "reason",     "tstime",     "runid",       "event"};
    std::string out = "rowid INTEGER PRIMARY KEY, junban INTEGER";
    for (const char* c : kText)
        out += std::string(", ") + c + " TEXT";
    return out;
}

// The view comes first because the triggers count rows in it. The seven arguments of updateCB are
// the direction, 1 for a row that comes or goes and 0 for an update, the context, the row name,
// the status, whether the status changed, and how often the row is visible. An update reports
// twice: DN with the old values, then UP with the new ones. Rows that are not actions report
// nothing.
const char* const kTriggers[] = {
    "CREATE VIEW IF NOT EXISTS visible AS SELECT * FROM actions",
    "CREATE TRIGGER beforeDelete BEFORE DELETE ON actions WHEN old.rowtype = 'action' BEGIN "
    "SELECT updateCB('DN', 1, old.context, old.rowname, old.runstatus, 1, "
    "(SELECT count(*) FROM visible WHERE rowid = old.rowid)); END",
    "CREATE TRIGGER beforeUpdate BEFORE UPDATE ON actions WHEN old.rowtype = 'action' BEGIN "
    "SELECT updateCB('DN', 0, old.context, old.rowname, old.runstatus, "
    "old.runstatus IS NOT new.runstatus, "
    "(SELECT count(*) FROM visible WHERE rowid = old.rowid)); END",
    "CREATE TRIGGER afterUpdate AFTER UPDATE ON actions WHEN new.rowtype = 'action' BEGIN "
    "SELECT updateCB('UP', 0, new.context, new.rowname, new.runstatus, "
    "old.runstatus IS NOT new.runstatus, "
    "(SELECT count(*) FROM visible WHERE rowid = new.rowid)); END",
    "CREATE TRIGGER afterInsert AFTER INSERT ON actions WHEN new.rowtype = 'action' BEGIN "
    "SELECT updateCB('UP', 1, new.context, new.rowname, new.runstatus, 1, "
    "(SELECT count(*) FROM visible WHERE rowid = new.rowid)); END"};

// Created after the first fill. The first serves ordering and the range moves in slotRows, the
// second the lookups by context and row name.
const char* const kIndexes[] = {"CREATE INDEX junbanIndex ON actions (junban)",
                                "CREATE INDEX actionIndex ON actions (context, rowname)"};

// --- SQL functions ---

const char* textArg(sqlite3_value* v)
{
    return sqlite3_value_type(v) == SQLITE_NULL ? nullptr
                                                : reinterpret_cast<const char*>(sqlite3_value_text(v));
}

void resultText(sqlite3_context* ctx, const std::string& text)
{
    // SQLITE_TRANSIENT makes SQLite take its own copy; the string is often a temporary that is
    // gone when the function returns.
    sqlite3_result_text(ctx, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

void fnCookRunStat(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    const char* r = textArg(argv[0]);
    if (!r)
        return sqlite3_result_null(ctx);
    resultText(ctx, tarnel_cook_run_stat(r));
}

// The first argument only decides whether the result is NULL; the text comes from the second
// alone.
void fnCookExtStat(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    const char* r = textArg(argv[0]);
    const char* e = textArg(argv[1]);
    if (!r || !e)
        return sqlite3_result_null(ctx);
    resultText(ctx, tarnel_cook_ext_stat(e));
}

// A NULL extstatus arrives as a null pointer and leaves out the parenthesised part; only a NULL
// runstatus makes the result NULL.
void fnCookMixStat(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    const char* r = textArg(argv[0]);
    if (!r)
        return sqlite3_result_null(ctx);
    resultText(ctx, tarnel_cook_mix_stat(r, textArg(argv[1])));
}

void fnCookRawStat(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    const char* r = textArg(argv[0]);
    if (!r)
        return sqlite3_result_null(ctx);
    resultText(ctx, tarnel_cook_raw_stat(r, textArg(argv[1])));
}

void fnTimeAsInt(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    // A NULL or unreadable time gives 0, not NULL, so comparisons in SQL treat it as the earliest
    // time.
    sqlite3_result_int64(ctx, tarnel_time_as_int(textArg(argv[0])));
}

void fnTimeAsText(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    resultText(ctx, tarnel_time_as_text(textArg(argv[0]), textArg(argv[1])));
}

// Runs the script callback from inside the triggers, hence in the middle of an SQL statement. A
// failing callback is printed and the statement goes on. Since the callback may issue further
// scoreboard commands, Stmt takes its statement out of the cache and Busy keeps score destroy from
// closing the connection.
void fnUpdateCB(sqlite3_context* ctx, int argc, sqlite3_value** argv)
{
    auto* s = static_cast<TarnelScore*>(sqlite3_user_data(ctx));
    // Set first, so that each early return below also yields NULL.
    sqlite3_result_null(ctx);
    if (argc < 1 || sqlite3_value_type(argv[0]) == SQLITE_NULL || !s->callback || !s->db)
        return;
    Tcl_Interp* interp = s->db->interp;
    // The callback's words are list elements and the seven values are appended as words
    // of their own: nothing is joined into a script text.
    Tcl_Obj* cmd = Tcl_NewStringObj(s->callback->c_str(), -1);
    Tcl_IncrRefCount(cmd);
    int n = 0;
    Tcl_Obj** words = nullptr;
    if (Tcl_ListObjGetElements(interp, cmd, &n, &words) != TCL_OK) {
        std::printf("Error: update callback: '%s'\n", Tcl_GetStringResult(interp));
        std::fflush(stdout);
        Tcl_DecrRefCount(cmd);
        return;
    }
    // A copy of the pointers, because the array from Tcl_ListObjGetElements belongs to cmd and
    // cannot be extended by the arguments.
    std::vector<Tcl_Obj*> objv(words, words + n);
    for (int i = 0; i < argc; ++i) {
        Tcl_Obj* o;
        if (sqlite3_value_type(argv[i]) == SQLITE_INTEGER)
            o = Tcl_NewWideIntObj(sqlite3_value_int64(argv[i]));
        else if (sqlite3_value_type(argv[i]) == SQLITE_NULL)
            o = Tcl_NewObj();
        else
            o = Tcl_NewStringObj(reinterpret_cast<const char*>(sqlite3_value_text(argv[i])), -1);
        objv.push_back(o);
    }
    // Each word gets its own reference, which keeps both the new objects and the list elements
    // alive for as long as the callback runs.
    for (Tcl_Obj* o : objv)
        Tcl_IncrRefCount(o);
    Tcl_Preserve(interp);
    // The callback overwrites the interpreter's result, which may belong to the subcommand that
    // caused the SQL change. It is kept and put back afterwards.
    Tcl_Obj* saved = Tcl_GetObjResult(interp);
    Tcl_IncrRefCount(saved);
    // Evaluated at global level, so the callback does not see or change local variables of the
    // procedure that issued the scoreboard command.
    if (Tcl_EvalObjv(interp, static_cast<int>(objv.size()), objv.data(), TCL_EVAL_GLOBAL) != TCL_OK) {
        std::printf("Error: update callback: '%s'\n", Tcl_GetStringResult(interp));
        std::fflush(stdout);
    }
    Tcl_SetObjResult(interp, saved);
    Tcl_DecrRefCount(saved);
    Tcl_Release(interp);
    for (Tcl_Obj* o : objv)
        Tcl_DecrRefCount(o);
    Tcl_DecrRefCount(cmd);
}

int collate(void*, int alen, const void* a, int blen, const void* b)
{
    // The lengths are passed on because the text SQLite gives to a collation need not end in a
    // zero byte.
    return tarnel_teststatus_compare(static_cast<const char*>(a), alen, static_cast<const char*>(b), blen);
}

int traceCb(unsigned, void*, void* p, void*)
{
    // The expanded text has the bound values filled in. It is null when SQLite cannot build it,
    // and then the text with placeholders is printed. Only the expanded text is ours to free.
    char* text = sqlite3_expanded_sql(static_cast<sqlite3_stmt*>(p));
    const char* sql = text ? text : sqlite3_sql(static_cast<sqlite3_stmt*>(p));
    std::printf("Trace: %s\n", sql ? sql : "");
    std::fflush(stdout);
    sqlite3_free(text);
    return 0;
}

// --- statements ---

// A prepared statement taken from the scoreboard's cache for one use and handed back
// (reset, bindings cleared) when it goes.
class Stmt {
public:
    Stmt(TarnelScore* s, const char* sql) : s_(s), sql_(sql)
    {
        auto it = s->cache.find(sql_);
        if (it != s->cache.end()) {
            stmt_ = it->second;
            // Taken out, not just looked up: a nested use of the same SQL from a callback finds no
            // entry and prepares a second statement. Both are stored later, which is why the cache
            // is a multimap.
            s->cache.erase(it);
        } else if (sqlite3_prepare_v2(s->conn, sql, -1, &stmt_, nullptr) != SQLITE_OK) {
            // A failed prepare leaves the object empty. Callers must test it before binding or
            // stepping; the destructor then does nothing.
            stmt_ = nullptr;
        }
    }
    ~Stmt()
    {
        if (!stmt_)
            return;
        // Reset ends the execution, so a cached statement holds no read open. Clearing the
        // bindings makes parameters that the next user leaves unbound NULL, which insertRow
        // depends on.
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
        // If the scoreboard was closed while this statement was out, there is no cache to go back
        // to, and it is finalized instead.
        if (s_->conn)
            s_->cache.emplace(sql_, stmt_);
        else
            sqlite3_finalize(stmt_);
    }
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;
    explicit operator bool() const { return stmt_ != nullptr; }
    sqlite3_stmt* get() const { return stmt_; }
    void text(int i, const std::string& v)
    {
        sqlite3_bind_text(stmt_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    }
    // An absent value becomes NULL, which the coalesce expressions in the updates rely on; an
    // empty string would count as a value and overwrite.
    void text(int i, const std::optional<std::string>& v)
    {
        if (v)
            text(i, *v);
        else
            sqlite3_bind_null(stmt_, i);
    }
    void integer(int i, int64_t v) { sqlite3_bind_int64(stmt_, i, v); }

private:
    TarnelScore* s_;
    std::string sql_;
    sqlite3_stmt* stmt_ = nullptr;
};

int sqlFail(TarnelScore* s, Tcl_Interp* interp, const char* what)
{
    return tarnel_sql_error(interp, what, s->conn ? sqlite3_errmsg(s->conn) : "no connection", nullptr);
}

// Runs a statement without results; bind fills its parameters.
template <class Bind>
int run(TarnelScore* s, Tcl_Interp* interp, const char* sql, const char* what, Bind bind)
{
    Stmt st(s, sql);
    if (!st)
        return sqlFail(s, interp, what);
    bind(st);
    int rc = sqlite3_step(st.get());
    if (rc != SQLITE_DONE && rc != SQLITE_ROW)
        return sqlFail(s, interp, what);
    return TCL_OK;
}

// Marks SQL work in progress for the duration of one subcommand.
struct Busy {
    TarnelScore* s;
    explicit Busy(TarnelScore* score) : s(score) { ++s->busy; }
    ~Busy() { --s->busy; }
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;
};

// --- filling from the tree ---

struct Filler {
    TarnelDb* db;
    TarnelScore* s;
    Tcl_Interp* interp;
    std::map<TarnelInstance*, TarnelInstance*> lastChild;  // last visited child
    std::vector<TarnelInstance*> made;                     // instances given rows

    std::optional<std::string> param(TarnelInstance* inst, const char* name)
    {
        return tarnel_param_resolve(db, inst, name, std::nullopt, nullptr);
    }

    // Adds one row at the next junban. Structure rows carry a description but no status; action
    // rows start as "pending". The insert fires the afterInsert trigger, so the callback hears of
    // each new action.
    int insertRow(TarnelInstance* inst, const std::optional<std::string>& context, const std::string& rowname,
                  const char* rowtype, bool action, int64_t* rowid)
    {
        Stmt st(s, kInsertAction);
        if (!st)
            return sqlFail(s, interp, "action table INSERT failed");
        st.text(1, context);
        st.text(2, rowname);
        st.text(3, std::string(rowtype));
        st.integer(4, ++s->counter);
        if (action)
            st.text(5, std::string("pending"));
        // The root has no parent and takes no parameters, so these columns stay NULL in its row.
        if (inst->parent) {
            st.text(6, param(inst, "testname"));
            if (!action)
                st.text(7, tarnel_instance_description(inst));
            st.text(8, param(inst, "mergefile"));
            st.text(9, param(inst, "triagefile"));
        }
        if (sqlite3_step(st.get()) != SQLITE_DONE)
            return sqlFail(s, interp, "action table INSERT failed");
        *rowid = sqlite3_last_insert_rowid(s->conn);
        if (action)
            tarnel_tree_action(inst, rowname);
        return TCL_OK;
    }

    int arc(int64_t target, int64_t origin)
    {
        // Without the dependency flag no arcs are stored, and callers need not test for it.
        if (!(s->flags & TS_DEPEND))
            return TCL_OK;
        return run(s, interp, kInsertArc, "arc table INSERT failed", [&](Stmt& st) {
            st.integer(1, target);
            st.integer(2, origin);
        });
    }

    int down(TarnelInstance* inst)
    {
        int64_t id = 0;
        TarnelInstance* parent = inst->parent;
        // The root gets a single row with a NULL context and no actions.
        if (!parent) {
            if (insertRow(inst, std::nullopt, inst->name, "empty", false, &id) != TCL_OK)
                return TCL_ERROR;
            inst->firstId = inst->lastId = id;
            lastChild.erase(inst);
            return TCL_OK;
        }
        std::string ctx = tarnel_instance_path(inst);
        // A group without children has the type "empty", yet it still gets its script actions
        // below, because that test looks only at the flag.
        const char* type = (inst->flags & TI_GROUP) && !inst->children.empty() ? "group"
                           : (inst->flags & TI_TASK)                           ? "task"
                                                                               : "empty";
        // The structure row has the parent's path as context, while the action rows below use the
        // instance's own. For a task t in group g that is context g, name t, and context g/t, name
        // execScript.
        if (insertRow(inst, tarnel_instance_path(parent), inst->name, type, false, &id) != TCL_OK)
            return TCL_ERROR;
        inst->firstId = inst->lastId = id;
        if (inst->flags & TI_GROUP) {
            int64_t pre = 0, post = 0;
            // Both scripts are inserted before the children, because the children need the two
            // rowids for their arcs. The junban of postScript is only provisional; up moves it
            // behind the children.
            if (insertRow(inst, ctx, "preScript", "action", true, &pre) != TCL_OK ||
                insertRow(inst, ctx, "postScript", "action", true, &post) != TCL_OK)
                return TCL_ERROR;
            inst->firstId = pre;
            inst->lastId = post;
            if (arc(post, pre) != TCL_OK)
                return TCL_ERROR;
        } else if (inst->flags & TI_TASK) {
            if (insertRow(inst, ctx, "execScript", "action", true, &id) != TCL_OK)
                return TCL_ERROR;
            inst->firstId = inst->lastId = id;
        }
        lastChild.erase(inst);
        made.push_back(inst);
        // In a sequential group a child waits for the last action of the sibling before it. The
        // first child, and each child of a group that is not sequential, waits for the group's
        // preScript.
        if (parent->flags & TI_GROUP) {
            auto prev = lastChild.find(parent);
            int64_t origin = (parent->flags & TI_SEQUENTIAL) && prev != lastChild.end() ? prev->second->lastId
                                                                                        : parent->firstId;
            if (arc(inst->firstId, origin) != TCL_OK)
                return TCL_ERROR;
        }
        return TCL_OK;
    }

    int up(TarnelInstance* inst)
    {
        TarnelInstance* parent = inst->parent;
        if (!parent)
            return TCL_OK;
        // Gives postScript a new junban now that the children have theirs. With group g holding
        // tasks a and b and no deleteScript rows: root 1, g 2, preScript 3, postScript 4, a 5 and
        // 6, b 7 and 8; then postScript moves from 4 to 9. The unused 4 does no harm, since only
        // the order counts.
        if (inst->flags & TI_GROUP) {
            int64_t post = inst->lastId;
            int rc = run(s, interp, "UPDATE actions SET junban = ? WHERE rowid = ?",
                         "action table UPDATE failed", [&](Stmt& st) {
                             st.integer(1, ++s->counter);
                             st.integer(2, post);
                         });
            if (rc != TCL_OK)
                return rc;
        }
        if (parent->flags & TI_GROUP) {
            auto last = lastChild.find(inst);
            int64_t origin = (parent->flags & TI_SEQUENTIAL) && last != lastChild.end() ? last->second->lastId
                                                                                        : inst->lastId;
            if (arc(parent->lastId, origin) != TCL_OK)
                return TCL_ERROR;
        }
        // The deleteScript waits for the instance's last action. It does not become lastId, so the
        // next sibling does not wait for the deletion.
        if (s->flags & TS_DELETE) {
            int64_t id = 0;
            if (insertRow(inst, tarnel_instance_path(inst), "deleteScript", "action", true, &id) != TCL_OK ||
                arc(id, inst->lastId) != TCL_OK)
                return TCL_ERROR;
        }
        // Recorded only when the instance is complete, so the next sibling finds the one before it
        // and not itself.
        lastChild[parent] = inst;
        return TCL_OK;
    }

    int walk(TarnelInstance* start, bool all)
    {
        return tarnel_tree_walk(db, start, all, [this](TarnelInstance* inst, bool descending) {
            return descending ? down(inst) : up(inst);
        });
    }
};

int exec(TarnelScore* s, Tcl_Interp* interp, const std::string& sql, const char* what, bool plain)
{
    char* err = nullptr;
    if (sqlite3_exec(s->conn, sql.c_str(), nullptr, nullptr, &err) == SQLITE_OK)
        return TCL_OK;
    // SQLite allocates the message, so it is copied into a string before being freed. If there is
    // none, the connection's own message is used.
    std::string msg = err ? err : sqlite3_errmsg(s->conn);
    sqlite3_free(err);
    if (plain)
        return tarnel_error_format(interp, "%s: %s", what, msg.c_str());
    return tarnel_sql_error(interp, what, msg.c_str(), nullptr);
}

int fill(TarnelDb* db, TarnelScore* s, Tcl_Interp* interp);

// Opens and fills the scoreboard; on failure nothing half-filled stays open.
int open(TarnelDb* db, TarnelScore* s, Tcl_Interp* interp)
{
    // The connection is set early in fill, so a callback that issues a scoreboard command during
    // the filling ends here and works on the rows present so far.
    if (s->conn)
        return TCL_OK;
    if (fill(db, s, interp) == TCL_OK)
        return TCL_OK;
    Tcl_Obj* err = Tcl_GetObjResult(interp);
    // Held across the close, so that the error that stopped the filling is the one reported.
    Tcl_IncrRefCount(err);
    tarnel_score_close(s, nullptr);
    Tcl_SetObjResult(interp, err);
    Tcl_DecrRefCount(err);
    return TCL_ERROR;
}

int fill(TarnelDb* db, TarnelScore* s, Tcl_Interp* interp)
{
    sqlite3* conn = nullptr;
    if (sqlite3_open(":memory:", &conn) != SQLITE_OK) {
        tarnel_sql_error(interp, "opening scoreboard database", conn ? sqlite3_errmsg(conn) : "out of memory",
                         nullptr);
        // sqlite3_open can return a handle even when it fails, and that handle must be closed too.
        sqlite3_close(conn);
        return TCL_ERROR;
    }
    // Stored before anything else, because exec and Stmt work through it and because open then
    // closes it when a later step fails.
    s->conn = conn;
    s->opened = true;
    if (s->flags & TS_TRACE)
        sqlite3_trace_v2(conn, SQLITE_TRACE_STMT, traceCb, nullptr);
    const int kText = SQLITE_UTF8;
    sqlite3_create_collation(conn, "teststatus", kText, nullptr, collate);
    sqlite3_create_function(conn, "cookRunStat", 1, kText, nullptr, fnCookRunStat, nullptr, nullptr);
    sqlite3_create_function(conn, "cookExtStat", 2, kText, nullptr, fnCookExtStat, nullptr, nullptr);
    sqlite3_create_function(conn, "cookMixStat", 2, kText, nullptr, fnCookMixStat, nullptr, nullptr);
    sqlite3_create_function(conn, "cookRawStat", 2, kText, nullptr, fnCookRawStat, nullptr, nullptr);
    sqlite3_create_function(conn, "timeAsInt", 1, kText, nullptr, fnTimeAsInt, nullptr, nullptr);
    sqlite3_create_function(conn, "timeAsText", 2, kText, nullptr, fnTimeAsText, nullptr, nullptr);
    // The only function that needs the scoreboard record, passed as user data. The argument count
    // must match the calls in kTriggers.
    sqlite3_create_function(conn, "updateCB", 7, kText, s, fnUpdateCB, nullptr, nullptr);
    // The first row thus gets junban 1, which leaves 0 free to mean "not found" in junbanOf.
    s->counter = 0;
    if (exec(s, interp, "CREATE TABLE actions (" + actionColumns() + ")", "creating actions table", false) !=
            TCL_OK ||
        exec(s, interp, "CREATE TABLE arcs (rowid INTEGER PRIMARY KEY, target INTEGER, origin INTEGER)",
             "creating arcs table", false) != TCL_OK)
        return TCL_ERROR;
    // Installed before the rows are made, so the callback is told of each action while the tree is
    // walked.
    for (const char* t : kTriggers)
        if (exec(s, interp, t, "installing status triggers", true) != TCL_OK)
            return TCL_ERROR;
    Filler f{db, s, interp, {}, {}};
    if (f.walk(&tarnel_tree(db)->root, false) != TCL_OK)
        return TCL_ERROR;
    for (const char* t : kIndexes)
        if (exec(s, interp, t, "indexing actions table", true) != TCL_OK)
            return TCL_ERROR;
    Tcl_ResetResult(interp);
    return TCL_OK;
}

// Splits an action path at its last "/".
bool splitAction(Tcl_Interp* interp, const std::string& path, std::string& ctx, std::string& name)
{
    // The last slash separates the action from its context: "g/t/execScript" gives "g/t" and
    // "execScript".
    size_t cut = path.rfind('/');
    if (cut == std::string::npos) {
        tarnel_error_format(interp, "Action '%s' has no context", path.c_str());
        return false;
    }
    ctx = path.substr(0, cut);
    name = path.substr(cut + 1);
    return true;
}

// Returns 0 for no such action and also when the query fails; SQLite numbers these rows from 1.
// Among rows of the same name the one with the lowest junban wins.
int64_t findAction(TarnelScore* s, const std::string& ctx, const std::string& name)
{
    Stmt st(s,
            "SELECT rowid FROM actions WHERE context = ? AND rowname = ? AND rowtype = 'action' "
            "ORDER BY junban LIMIT 1");
    if (!st)
        return 0;
    st.text(1, ctx);
    st.text(2, name);
    return sqlite3_step(st.get()) == SQLITE_ROW ? sqlite3_column_int64(st.get(), 0) : 0;
}

// --- dynamic actions ---

// A name written so that GLOB matches only itself.
std::string globLiteral(const std::string& text)
{
    // Each special character is put in a bracket set of its own: "a[1]*" becomes "a[[]1][*]". A
    // closing bracket outside a set already stands for itself.
    std::string out;
    for (char c : text) {
        if (c == '*')
            out += "[*]";
        else if (c == '?')
            out += "[?]";
        else if (c == '[')
            out += "[[]";
        else
            out += c;
    }
    return out;
}

// Makes the rows of instances that were not there and moves them to position pos.
int slotRows(TarnelDb* db, TarnelScore* s, Tcl_Interp* interp, TarnelInstance* start, bool own, int64_t pos,
             const std::string& actionName)
{
    int64_t c = s->counter;
    Filler f{db, s, interp, {}, {}};
    if (own) {
        int64_t id = 0;
        if (f.insertRow(start, tarnel_instance_path(start), actionName, "action", true, &id) != TCL_OK)
            return TCL_ERROR;
    } else if (f.walk(start, true) != TCL_OK) {
        return TCL_ERROR;
    }
    // The counter values used, which may exceed the number of rows because a group's postScript
    // takes two. If pos lies beyond the old end, the rows are already in place.
    int64_t n = s->counter - c;
    if (n <= 0 || pos > c)
        return TCL_OK;
    // Example with c 10, n 3 and pos 6: the new rows 11 to 13 drop by 5 to 6 to 8, and the old
    // rows 6 to 10 rise by 3 to 9 to 13. Both halves must be in one statement, since a first shift
    // would make old and new rows indistinguishable.
    return run(s, interp,
               "UPDATE actions SET junban = CASE WHEN junban > ?3 THEN junban - (?3 - ?1 + 1) "
               "ELSE junban + ?2 END WHERE junban >= ?1",
               "moving dynamic actions", [&](Stmt& st) {
                   st.integer(1, pos);
                   st.integer(2, n);
                   st.integer(3, c);
               });
}

int64_t junbanOf(TarnelScore* s, const char* sql, const std::string& a, const std::string& b)
{
    Stmt st(s, sql);
    if (!st)
        return 0;
    st.text(1, a);
    st.text(2, b);
    // An aggregate such as min or max returns a row even when nothing matched, with NULL in it.
    // That counts as not found, just like no row at all.
    if (sqlite3_step(st.get()) != SQLITE_ROW || sqlite3_column_type(st.get(), 0) == SQLITE_NULL)
        return 0;
    return sqlite3_column_int64(st.get(), 0);
}

// The tree has no instance for the path: the event names nothing and does nothing.
int noInstance(Tcl_Interp* interp)
{
    // Removes whatever message the failed lookup may have left, as the call succeeds.
    Tcl_ResetResult(interp);
    return TCL_OK;
}

// Makes the missing rows of an action path from the instance tree. Leaves the row missing
// (no error) when the tree cannot supply it.
int makeDynamic(TarnelDb* db, TarnelScore* s, Tcl_Interp* interp, const std::string& ctx,
                const std::string& name)
{
    std::vector<std::string> comps;
    for (size_t start = 0; start <= ctx.size();) {
        size_t cut = ctx.find('/', start);
        std::string one = ctx.substr(start, cut == std::string::npos ? std::string::npos : cut - start);
        if (!one.empty())
            comps.push_back(one);
        if (cut == std::string::npos)
            break;
        start = cut + 1;
    }
    std::string here;  // the context so far
    // Goes down the path one component at a time, so a missing outer instance gets its rows before
    // an inner one is looked up. Only a missing component with a tilde is created here; any other
    // is passed over.
    for (const std::string& comp : comps) {
        std::string path = here.empty() ? comp : here + "/" + comp;
        bool exists = junbanOf(s, "SELECT junban FROM actions WHERE context = ? AND rowname = ? LIMIT 1",
                               here, comp) != 0;
        size_t tilde = comp.find('~');
        if (!exists && tilde != std::string::npos) {
            // Matches rows whose name has the same part before the tilde and then a literal star:
            // for "iter~3" the pattern is "iter~[*]*". The new instance goes in front of the first
            // such row.
            std::string pattern = globLiteral(comp.substr(0, tilde)) + "~[*]*";
            int64_t pos = junbanOf(s,
                                   "SELECT junban FROM actions WHERE context = ? AND rowname GLOB ? "
                                   "ORDER BY junban LIMIT 1",
                                   here, pattern);
            // Without such a row the new instance goes in front of the postScript of the enclosing
            // context. If that is missing too, nothing is created at this level.
            if (pos == 0)
                pos = junbanOf(s,
                               "SELECT junban FROM actions WHERE context = ? AND rowname = ? "
                               "AND rowtype = 'action' ORDER BY junban LIMIT 1",
                               here, "postScript");
            if (pos != 0) {
                TarnelInstance* inst = tarnel_tree_context(db, path);
                if (!inst)
                    return noInstance(interp);
                if (slotRows(db, s, interp, inst, false, pos, "") != TCL_OK)
                    return TCL_ERROR;
            }
        }
        here = path;
    }
    // The subtree just made may already contain the action. A deleteScript is not added when the
    // scoreboard was configured without them, and its event is then dropped.
    if (findAction(s, ctx, name) || (name == "deleteScript" && !(s->flags & TS_DELETE)))
        return TCL_OK;
    // A further action of an existing context goes before postScript or deleteScript, whichever
    // comes first, so that the closing scripts stay last.
    int64_t pos = junbanOf(s,
                           "SELECT min(junban) FROM actions WHERE context = ? AND rowtype = 'action' "
                           "AND rowname IN ('postScript', ?)",
                           ctx, "deleteScript");
    if (pos == 0) {
        int64_t last =
            junbanOf(s, "SELECT max(junban) FROM actions WHERE context = ? AND rowtype = ?", ctx, "action");
        // Otherwise it follows the last action of the context, or goes to the very end when the
        // context has none. With a last junban of 12 the position is 13.
        pos = last ? last + 1 : s->counter + 1;
    }
    TarnelInstance* inst = tarnel_tree_context(db, ctx);
    if (!inst)
        return noInstance(interp);
    return slotRows(db, s, interp, inst, true, pos, name);
}

// --- events ---

std::string eventTime(const char* text)
{
    unsigned f[6];
    int used = -1;
    if (std::sscanf(text, "%4u%2u%2uT%2u%2u%2u%n", &f[0], &f[1], &f[2], &f[3], &f[4], &f[5], &used) != 6 ||
        used < 0 || text[used] != '\0')
        return "";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", static_cast<int>(f[0]),
                  static_cast<int>(f[1]), static_cast<int>(f[2]), static_cast<int>(f[3]),
                  static_cast<int>(f[4]), static_cast<int>(f[5]));
    return buf;
}

// A record is a Tcl list: time, event word, then for most events the action path and its values.
// Records with fewer than two items and unknown event words are ignored without an error. The
// action's row is found, or made from the tree, before the update for the event is run.
int applyEvent(TarnelDb* db, TarnelScore* s, Tcl_Interp* interp, Tcl_Obj* record)
{
    int n = 0;
    Tcl_Obj** items = nullptr;
    if (Tcl_ListObjGetElements(interp, record, &n, &items) != TCL_OK)
        return TCL_ERROR;
    if (n < 2)
        return TCL_OK;
    static const char* const kEvents[] = {"eligible", "launched", "running",   "done",    "merge",
                                          "begin",    "end",      "suspended", "resumed", nullptr};
    // The smallest number of list items per event, counting the time and the event word. The order
    // is that of kEvents and the enum.
    static const int kMin[] = {3, 3, 4, 4, 7, 2, 2, 3, 3};
    enum { ELIGIBLE, LAUNCHED, RUNNING, DONE, MERGE, BEGIN, END, SUSPENDED, RESUMED };
    int ev = -1;
    for (int i = 0; kEvents[i]; ++i)
        if (std::strcmp(Tcl_GetString(items[1]), kEvents[i]) == 0)
            ev = i;
    if (ev < 0)
        return TCL_OK;
    if (n < kMin[ev]) {
        if (ev == SUSPENDED || ev == RESUMED)
            return tarnel_error_format(interp, "Too few arguments (%d) in 'suspended' or 'resumed' event", n);
        return tarnel_error_format(interp, "Too few arguments (%d) in '%s' event", n, kEvents[ev]);
    }
    std::string when = eventTime(Tcl_GetString(items[0]));
    if (ev == BEGIN) {
        s->begin = when;
        return TCL_OK;
    }
    if (ev == END) {
        s->end = when;
        if (open(db, s, interp) != TCL_OK)
            return TCL_ERROR;
        // Actions that were not reached are removed at the end of the run. Structure rows stay,
        // because their runstatus is NULL and does not equal 'pending'. The delete trigger reports
        // each removed action.
        return run(s, interp, "DELETE FROM actions WHERE runstatus = 'pending'", "deleting pending actions",
                   [](Stmt&) {});
    }
    std::string ctx, name;
    if (!splitAction(interp, Tcl_GetString(items[2]), ctx, name))
        return TCL_ERROR;
    int64_t row = findAction(s, ctx, name);
    if (!row) {
        if (makeDynamic(db, s, interp, ctx, name) != TCL_OK)
            return TCL_ERROR;
        row = findAction(s, ctx, name);
        // The tree could not supply the action either, so the event is passed over without an
        // error.
        if (!row)
            return TCL_OK;
    }
    std::string text = Tcl_GetString(record);
    // An item by its 1-based number; empty or missing items are absent.
    auto item = [&](int k) -> std::optional<std::string> {
        // item(4) is items[3]. A missing item and an empty one both become NULL, so coalesce keeps
        // the value already in the row.
        if (k > n)
            return std::nullopt;
        std::string v = Tcl_GetString(items[k - 1]);
        if (v.empty())
            return std::nullopt;
        return v;
    };
    const char* what = "applying event";
    switch (ev) {
    case ELIGIBLE:
        return run(s, interp,
                   "UPDATE actions SET event = ?1, runstatus = 'eligible', "
                   "testname = coalesce(?2, testname) WHERE rowid = ?3",
                   what, [&](Stmt& st) {
                       st.text(1, text);
                       st.text(2, item(4));
                       st.integer(3, row);
                   });
    case LAUNCHED:
        return run(s, interp,
                   "UPDATE actions SET datetime = ?1, event = ?2, launchtime = ?1, "
                   "runstatus = 'launched' WHERE rowid = ?3",
                   what, [&](Stmt& st) {
                       st.text(1, when);
                       st.text(2, text);
                       st.integer(3, row);
                   });
    case RUNNING:
        return run(s, interp,
                   "UPDATE actions SET datetime = ?1, event = ?2, starttime = ?1, hostname = ?3, "
                   "runstatus = 'running' WHERE rowid = ?4",
                   what, [&](Stmt& st) {
                       st.text(1, when);
                       st.text(2, text);
                       st.text(3, std::string(Tcl_GetString(items[3])));
                       st.integer(4, row);
                   });
    case DONE: {
        std::string status = Tcl_GetString(items[3]);
        // "failed/script" is split into runstatus "failed" and extstatus "script". Without a slash
        // extstatus is set to NULL, which removes one left by an earlier attempt.
        size_t cut = status.find('/');
        std::optional<std::string> ext;
        if (cut != std::string::npos) {
            ext = status.substr(cut + 1);
            status.resize(cut);
        }
        // A host, coverage or tplancov missing from the record keeps its old value, while
        // extstatus, covrexfile, teststatus and seed are overwritten even with NULL. A covrexfile
        // sets covrexflag to 'load', which loadcovrex later turns into 'done'.
        return run(s, interp,
                   "UPDATE actions SET datetime = ?1, donetime = ?1, event = ?2, runstatus = ?3, "
                   "extstatus = ?4, hostname = coalesce(?5, hostname), covrexfile = ?6, "
                   "covrexflag = CASE WHEN ?6 IS NULL THEN NULL ELSE 'load' END, "
                   "teststatus = ?7, seed = ?8, coverage = coalesce(?9, coverage), "
                   "tplancov = coalesce(?10, tplancov) WHERE rowid = ?11",
                   what, [&](Stmt& st) {
                       st.text(1, when);
                       st.text(2, text);
                       st.text(3, status);
                       st.text(4, ext);
                       // Parameters 5 to 10 have the same numbers as the record's items 5 to 10.
                       // Renumbering the SQL parameters breaks this loop.
                       for (int k = 5; k <= 10; ++k)
                           st.text(k, item(k));
                       st.integer(11, row);
                   });
    }
    case MERGE:
        // Coverage figures from a merge only fill gaps; values already in the row are kept. Item 5
        // of the record is not used.
        return run(s, interp,
                   "UPDATE actions SET covrexproxy = ?1, "
                   "coverage = CASE WHEN coverage IS NULL AND ?2 IS NOT NULL THEN ?2 ELSE coverage END, "
                   "tplancov = CASE WHEN tplancov IS NULL AND ?3 IS NOT NULL THEN ?3 ELSE tplancov END "
                   "WHERE rowid = ?4",
                   what, [&](Stmt& st) {
                       st.text(1, std::string(Tcl_GetString(items[3])));
                       st.text(2, item(6));
                       st.text(3, item(7));
                       st.integer(4, row);
                   });
    case SUSPENDED:
    case RESUMED:
        return run(s, interp, "UPDATE actions SET datetime = ?1, runstatus = ?2 WHERE rowid = ?3", what,
                   [&](Stmt& st) {
                       st.text(1, when);
                       // A resumed action is stored as 'running', and these two events leave the
                       // event column alone.
                       st.text(2, std::string(ev == SUSPENDED ? "suspended" : "running"));
                       st.integer(3, row);
                   });
    }
    return TCL_OK;
}

int eventRecord(TarnelDb* db, TarnelScore* s, Tcl_Interp* interp, Tcl_Obj* record)
{
    if (applyEvent(db, s, interp, record) == TCL_OK)
        return TCL_OK;
    // Appended to the message already in interp, so an error in a long event file shows which
    // record caused it.
    Tcl_AppendResult(interp, ", event record: '", Tcl_GetString(record), "'\n", nullptr);
    return TCL_ERROR;
}

// Opens the file before the scoreboard, so a missing file does not trigger a fill. Reading stops
// at the first bad record; the records before it stay applied.
int loadev(TarnelDb* db, TarnelScore* s, Tcl_Interp* interp, const char* file)
{
    Tcl_Channel ch = Tcl_OpenFileChannel(nullptr, file, "r", 0);
    if (!ch)
        return tarnel_not_found(interp, "File", file);
    if (open(db, s, interp) != TCL_OK) {
        Tcl_Close(nullptr, ch);
        return TCL_ERROR;
    }
    Tcl_Obj* line = Tcl_NewObj();
    Tcl_IncrRefCount(line);
    int rc = TCL_OK;
    for (;;) {
        // Tcl_GetsObj appends to the object, so the previous line has to be emptied first.
        Tcl_SetObjLength(line, 0);
        if (Tcl_GetsObj(ch, line) < 0)
            break;
        // A fresh object per record: the list form is computed once and not shared.
        Tcl_Obj* rec = Tcl_DuplicateObj(line);
        Tcl_IncrRefCount(rec);
        rc = eventRecord(db, s, interp, rec);
        Tcl_DecrRefCount(rec);
        if (rc != TCL_OK)
            break;
    }
    Tcl_DecrRefCount(line);
    Tcl_Close(nullptr, ch);
    return rc;
}

// Keeps the SQL type in the Tcl object. Blob and text are built with their byte length, so zero
// bytes inside them survive; NULL becomes an empty object.
Tcl_Obj* columnObj(sqlite3_stmt* st, int i)
{
    switch (sqlite3_column_type(st, i)) {
    case SQLITE_INTEGER: return Tcl_NewWideIntObj(sqlite3_column_int64(st, i));
    case SQLITE_FLOAT: return Tcl_NewDoubleObj(sqlite3_column_double(st, i));
    case SQLITE_BLOB:
        return Tcl_NewByteArrayObj(static_cast<const unsigned char*>(sqlite3_column_blob(st, i)),
                                   sqlite3_column_bytes(st, i));
    case SQLITE_NULL: return Tcl_NewObj();
    default:
        return Tcl_NewStringObj(reinterpret_cast<const char*>(sqlite3_column_text(st, i)),
                                sqlite3_column_bytes(st, i));
    }
}

// Runs the statement once without input, or once per input row with that row's items bound in
// order. The rows of all runs are collected in one list, so an empty input list runs nothing and
// returns an empty list. Only the first statement in the text is compiled.
int query(TarnelScore* s, Tcl_Interp* interp, Tcl_Obj* statement, Tcl_Obj* input)
{
    const char* sql = Tcl_GetString(statement);
    std::vector<Tcl_Obj*> rows;
    int nrows = 1;
    Tcl_Obj** rowv = nullptr;
    if (input && Tcl_ListObjGetElements(interp, input, &nrows, &rowv) != TCL_OK)
        return TCL_ERROR;
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(s->conn, sql, -1, &raw, nullptr) != SQLITE_OK)
        return tarnel_sql_error(interp, "preparing statement", sqlite3_errmsg(s->conn), sql);
    // Owned here and not cached, because the text comes from a script and may differ with each
    // call.
    UniqueStmt st(raw);
    Tcl_Obj* result = Tcl_NewListObj(0, nullptr);
    Tcl_IncrRefCount(result);
    // An empty text or a mere comment prepares without an error but gives a null statement; the
    // loop below is then skipped.
    int nparams = raw ? sqlite3_bind_parameter_count(raw) : 0;
    int rc = TCL_OK;
    for (int r = 0; raw && r < nrows && rc == TCL_OK; ++r) {
        // Parameters can only be bound on a statement that is not running, so it is reset before
        // each input row.
        sqlite3_reset(raw);
        if (input) {
            int nv = 0;
            Tcl_Obj** vals = nullptr;
            if (Tcl_ListObjGetElements(interp, rowv[r], &nv, &vals) != TCL_OK) {
                rc = TCL_ERROR;
                break;
            }
            for (int p = 1; p <= nparams; ++p) {
                int bound;
                // Parameters beyond the row's items are set to NULL, which also removes values
                // left from the row before. Surplus items are ignored. Each value is bound as
                // text.
                if (p <= nv) {
                    int len = 0;
                    const char* v = Tcl_GetStringFromObj(vals[p - 1], &len);
                    bound = sqlite3_bind_text(raw, p, v, len, SQLITE_TRANSIENT);
                } else {
                    bound = sqlite3_bind_null(raw, p);
                }
                if (bound != SQLITE_OK) {
                    rc = tarnel_sql_error(interp, "binding query input values", sqlite3_errmsg(s->conn), sql);
                    break;
                }
            }
            if (rc != TCL_OK)
                break;
        }
        for (;;) {
            int step = sqlite3_step(raw);
            if (step == SQLITE_DONE)
                break;
            if (step != SQLITE_ROW) {
                rc = tarnel_sql_error(interp, "reading database", sqlite3_errmsg(s->conn), sql);
                break;
            }
            int nc = sqlite3_column_count(raw);
            Tcl_Obj* row = Tcl_NewListObj(0, nullptr);
            for (int i = 0; i < nc; ++i)
                Tcl_ListObjAppendElement(nullptr, row, columnObj(raw, i));
            Tcl_ListObjAppendElement(nullptr, result, row);
        }
    }
    // On an error the message in interp stays, and the rows collected so far are thrown away.
    if (rc == TCL_OK)
        Tcl_SetObjResult(interp, result);
    Tcl_DecrRefCount(result);
    return rc;
}

// The columns reset by clear, besides runstatus, which it sets itself. The position, the names,
// testname, properties and the last event text are kept.
const char* const kEventColumns =
    "extstatus = NULL, teststatus = NULL, datetime = NULL, launchtime = NULL, "
    "starttime = NULL, donetime = NULL, coverage = NULL, tplancov = NULL, seed = NULL, "
    "hostname = NULL, covrexfile = NULL, covrexflag = NULL, covrexproxy = NULL, "
    "mergefile = NULL, triagefile = NULL, timeunit = NULL, simtime = NULL, cputime = NULL, "
    "username = NULL, reason = NULL, tstime = NULL, runid = NULL";

// Works only on an open scoreboard; unlike the other subcommands it does not fill one. Rows that
// an end event deleted do not come back, and naming an action that does not exist changes nothing
// without an error.
int clear(TarnelScore* s, Tcl_Interp* interp, Tcl_Obj* action)
{
    if (!s->conn)
        return tarnel_sql_error(interp, "clearing scoreboard", "the scoreboard is not open", nullptr);
    if (!action)
        return run(s, interp,
                   (std::string("UPDATE actions SET runstatus = 'pending', ") + kEventColumns +
                    " WHERE rowtype = 'action'")
                       .c_str(),
                   "clearing scoreboard", [](Stmt&) {});
    std::string ctx, name;
    if (!splitAction(interp, Tcl_GetString(action), ctx, name))
        return TCL_ERROR;
    return run(s, interp,
               (std::string("UPDATE actions SET runstatus = 'pending', ") + kEventColumns +
                " WHERE rowtype = 'action' AND context = ? AND rowname = ?")
                   .c_str(),
               "clearing scoreboard", [&](Stmt& st) {
                   st.text(1, ctx);
                   st.text(2, name);
               });
}

int actions(TarnelScore* s, Tcl_Interp* interp, int64_t index, int64_t count)
{
    Stmt st(s,
            "SELECT context, rowname FROM actions WHERE rowtype = 'action' "
            "ORDER BY junban LIMIT ? OFFSET ?");
    if (!st)
        return sqlFail(s, interp, "listing actions");
    // LIMIT comes before OFFSET in the statement, so the count is bound first. A count of -1, the
    // default, means no limit.
    st.integer(1, count);
    st.integer(2, index);
    Tcl_Obj* list = Tcl_NewListObj(0, nullptr);
    Tcl_IncrRefCount(list);
    int rc;
    while ((rc = sqlite3_step(st.get())) == SQLITE_ROW) {
        const char* c = reinterpret_cast<const char*>(sqlite3_column_text(st.get(), 0));
        const char* r = reinterpret_cast<const char*>(sqlite3_column_text(st.get(), 1));
        std::string path = std::string(c ? c : "") + "/" + (r ? r : "");
        Tcl_ListObjAppendElement(nullptr, list, Tcl_NewStringObj(path.c_str(), -1));
    }
    // The loop also ends on an error, so a list cut short must not be returned as if complete.
    if (rc != SQLITE_DONE) {
        Tcl_DecrRefCount(list);
        return sqlFail(s, interp, "listing actions");
    }
    Tcl_SetObjResult(interp, list);
    Tcl_DecrRefCount(list);
    return TCL_OK;
}

// Imports the test results of a coverage database file into one action row. The file
// is read whole before the row changes, so a file that cannot be read changes nothing.
int loadcovrex(TarnelDb* db, TarnelScore* s, Tcl_Interp* interp, const char* action, const char* file)
{
    if (open(db, s, interp) != TCL_OK)
        return TCL_ERROR;
    std::string ctx, name;
    if (!splitAction(interp, action, ctx, name))
        return TCL_ERROR;
    // Looks only among existing rows; unlike an event, an import does not create missing actions
    // from the tree.
    int64_t row = findAction(s, ctx, name);
    if (!row)
        return tarnel_not_found(interp, "Action", action);
    std::vector<TarnelCovrexValues> records;
    if (tarnel_covrex_read(file, records) != 0)
        return tarnel_error_format(interp, "Opening '%s' for streaming read", file);
    const char* what = "importing COVREX data";
    for (const TarnelCovrexValues& v : records) {
        // The order inside coalesce decides who wins. Coverage, tplancov, testname, teststatus and
        // timeunit keep the first value seen; the others take the latest. Two records with
        // coverage 80 and 90 and seeds 1 and 2 leave coverage 80, if the row had none, and seed 2.
        int rc = run(s, interp,
                     "UPDATE actions SET coverage = coalesce(coverage, ?1), "
                     "tplancov = coalesce(tplancov, ?2), runid = coalesce(?3, runid), "
                     "reason = coalesce(?4, reason), tstime = coalesce(?5, tstime), "
                     "cputime = coalesce(?6, cputime), seed = coalesce(?7, seed), "
                     "simtime = coalesce(?8, simtime), testname = coalesce(testname, ?9), "
                     "teststatus = coalesce(teststatus, ?10), timeunit = coalesce(timeunit, ?11), "
                     "username = coalesce(?12, username), covrexflag = 'done' WHERE rowid = ?13",
                     what, [&](Stmt& st) {
                         st.text(1, v.coverage);
                         st.text(2, v.tplancov);
                         st.text(3, v.runid);
                         st.text(4, v.reason);
                         st.text(5, v.tstime);
                         st.text(6, v.cputime);
                         st.text(7, v.seed);
                         st.text(8, v.simtime);
                         st.text(9, v.testname);
                         st.text(10, v.teststatus);
                         st.text(11, v.timeunit);
                         st.text(12, v.username);
                         st.integer(13, row);
                     });
        if (rc != TCL_OK)
            return rc;
    }
    // A file without records still marks the action as done; otherwise its flag would stay at
    // 'load'.
    if (records.empty())
        return run(s, interp, "UPDATE actions SET covrexflag = 'done' WHERE rowid = ?1", what,
                   [&](Stmt& st) { st.integer(1, row); });
    return TCL_OK;
}

int usage(Tcl_Interp* interp, Tcl_Obj* const objv[], const char* text)
{
    Tcl_WrongNumArgs(interp, 3, objv, text);
    return TCL_ERROR;
}

}  // namespace

int tarnel_score_close(TarnelScore* s, Tcl_Interp* interp)
{
    int rc = TCL_OK;
    // Cached statements must go before the connection, since sqlite3_close refuses while any
    // statement exists. Only the first error is reported, but all statements are finalized.
    for (auto& [sql, st] : s->cache)
        if (sqlite3_finalize(st) != SQLITE_OK && rc == TCL_OK && interp)
            rc = sqlFail(s, interp, "finalizing SQL statement");
    s->cache.clear();
    if (s->conn) {
        // Dropping a table drops its triggers first: no callback runs from here.
        sqlite3_exec(s->conn, "DROP TABLE IF EXISTS actions", nullptr, nullptr, nullptr);
        sqlite3_exec(s->conn, "DROP TABLE IF EXISTS arcs", nullptr, nullptr, nullptr);
        // Refused when a statement is still out, for instance in a running query. sqlite3_close_v2
        // then lets SQLite free the connection once the last statement is finalized.
        if (sqlite3_close(s->conn) != SQLITE_OK) {
            if (rc == TCL_OK && interp)
                rc = sqlFail(s, interp, "closing scoreboard database");
            sqlite3_close_v2(s->conn);
        }
        s->conn = nullptr;
    }
    // The times go with the tables they belong to; the callback and the flags stay in the record.
    s->begin.reset();
    s->end.reset();
    return rc;
}

int tarnel_score_sql(TarnelDb* db, TarnelScore* s, const char* sub, Tcl_Interp* interp, int objc,
                     Tcl_Obj* const objv[])
{
    // Covers the whole subcommand, including the first fill, during which callbacks already run.
    Busy busy(s);
    std::string word = sub;
    if (word == "actions") {
        // An index without a count is refused; giving neither lists all actions.
        if (objc == 4)
            return usage(interp, objv, "?index count?");
        Tcl_WideInt index = 0, count = -1;
        if (objc >= 5 && (Tcl_GetWideIntFromObj(interp, objv[3], &index) != TCL_OK ||
                          Tcl_GetWideIntFromObj(interp, objv[4], &count) != TCL_OK))
            return TCL_ERROR;
        if (open(db, s, interp) != TCL_OK)
            return TCL_ERROR;
        return actions(s, interp, index, count);
    }
    if (word == "clear")
        return clear(s, interp, objc > 3 ? objv[3] : nullptr);
    if (word == "event") {
        if (objc < 4)
            return usage(interp, objv, "<event>");
        if (open(db, s, interp) != TCL_OK)
            return TCL_ERROR;
        return eventRecord(db, s, interp, objv[3]);
    }
    if (word == "loadev") {
        if (objc < 4)
            return usage(interp, objv, "<rmevfile>");
        return loadev(db, s, interp, Tcl_GetString(objv[3]));
    }
    if (word == "loadcovrex") {
        if (objc < 5)
            return usage(interp, objv, "<action> <covrexfile>");
        return loadcovrex(db, s, interp, Tcl_GetString(objv[3]), Tcl_GetString(objv[4]));
    }
    if (word == "query") {
        if (objc < 4)
            return usage(interp, objv, "<statement> [<inputrows>]");
        if (open(db, s, interp) != TCL_OK)
            return TCL_ERROR;
        return query(s, interp, objv[3], objc > 4 ? objv[4] : nullptr);
    }
    return tarnel_error_format(interp, "score %s: unknown subcommand", sub);
}

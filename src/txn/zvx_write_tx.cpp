// Transaction write calls: databases, stream symbols, handles, times and names.
#include "txn/zvx_write_tx.h"

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "txn/tr_engine.h"
#include "txn/tr_kinds.h"
#include "txn/tr_log.h"
#include "txn/tr_trace.h"
#include "txn/tr_typemake.h"
#include "types/tr_common.h"
#include "types/tr_debug.h"
#include "types/tr_types.h"
#include "types/type_desc.h"
#include "types/zvx_alloc.h"
#include "zvx/reader/zvx_lookup.h"
#include "zvx/reader/zvx_path.h"
#include "zvx/reader/zvx_symbol.h"
#include "zvx/writer/zvx_logger.h"
#include "zvx/writer/zvx_trrec.h"
#include "zvx/writer/zvx_wfile.h"
#include "zvx/writer/zvx_write.h"
#include "zvx/writer/zvx_wstate.h"

namespace {

// Turns the public transaction calls into engine calls by way of two kinds of bookkeeping. A
// stream symbol leads through a process-wide link map to a node in a tree, where leaves hold an
// engine stream and arrays hold elements, and the top node leads to the database. Transactions are
// known to callers as integer handles, which a table maps to records owned by the database.
// Layouts and archive numbers are cached per node, marked dirty when the engine reports a change
// and rebuilt from the top on the next read. A database must be opened before streams are created,
// and closing it takes down the engine, links, records and tables in a fixed order.
struct ApiStream;

// One record per handle given out, owned by the database's record map while the handle table keeps
// a plain pointer to it. The parent and child links join only transactions begun with a separate
// begin call; ending one removes it from its parent's chain.
struct HandleRec {
    ApiStream* stream = nullptr;
    TrEngTx* tx = nullptr;
    HandleRec* parent = nullptr;
    HandleRec* child = nullptr;
    int handle = 0;
};

// A node has either an engine stream (leaf) or elements (array). For "s[2][3]" the top node has
// dims {2, 3}, each of its two elements has {3}, and the six leaves have none.
struct ApiStream {
    std::string name;  // base name (top) or "[i]" (element)
    // Set on the top node alone, so code holding an element must go through topOf to reach the
    // database.
    ZvxTxApiDb* db = nullptr;
    ApiStream* up = nullptr;
    std::vector<std::unique_ptr<ApiStream>> elements;
    std::string kindText;
    int interest = 0;
    std::vector<int32_t> dims;  // sizes of the dimensions below this node
    ZvxObj* symbol = nullptr;
    TrEngObj* engine = nullptr;
    // Only the top node's flag decides whether a refresh happens, so a change in a leaf has to be
    // carried up to it.
    bool dirty = true;
    type_desc* type = nullptr;
    // A leaf holds a copy of the engine's numbers; an array holds those of its elements joined in
    // element order.
    std::vector<uint32_t> ans;
    int logState = 1;
    // Set by the two begin calls. Until then announceOnce leaves the stream alone.
    bool used = false;
    ZvxTxLogStateCB callback = nullptr;
    void* callbackData = nullptr;
};

// The stream link of a symbol: the node that made it.
std::unordered_map<ZvxObj*, ApiStream*>& links()
{
    // Shared by all databases and outliving each of them. The node pointers are not owned here, so
    // entries must be erased before their nodes are freed.
    static std::unordered_map<ZvxObj*, ApiStream*> m;
    return m;
}

}  // namespace

// Owns the stream trees and handle records. The file is borrowed and is not closed with the
// database, while the log is closed through the engine.
struct ZvxTxApiDb {
    int32_t kind = 1;
    std::string name;
    ZvxWrtFile* file = nullptr;
    std::vector<std::unique_ptr<ApiStream>> streams;
    TrLog* log = nullptr;
    TrEngObj* engine = nullptr;
    TrHandleTable* handles = nullptr;
    // Must stay in step with the handle table: the table finds a record by number, this map keeps
    // it alive.
    std::unordered_map<int, std::unique_ptr<HandleRec>> records;
    TrRegistry* names = nullptr;
    std::unordered_set<int32_t> recorded;  // name ids whose record is in the file
};

namespace {

// These three adapt the zvx allocator to the signatures the handle table and name registry expect.
// Because the registry's own block comes from here, it can later be released with zvxFree.
void* apiAlloc(void*, size_t size) { return zvxAlloc(size); }
char* apiStrdup(void*, const char* text) { return zvxStrdup(text); }
void apiFree(void* block) { zvxFree(block); }

ApiStream* topOf(ApiStream* n)
{
    while (n && n->up)
        n = n->up;
    return n;
}

// Reports the first missing piece and gives false, so callers can return at once without a message
// of their own.
bool databaseIsValid(ZvxTxApiDb* db)
{
    if (!db) {
        tr_dbg_printf("ERROR - apiDatabaseIsValid(): NULL pointer.\n");
        return false;
    }
    if (!db->log) {
        tr_dbg_printf("ERROR - apiDatabaseIsValid(): Not tied to any log file.\n");
        return false;
    }
    if (!db->engine) {
        tr_dbg_printf("ERROR - apiDatabaseIsValid(): Not tied to the TR engine.\n");
        return false;
    }
    return true;
}

// Quiet lookup: gives null for a null symbol, one outside the compound classes, or one that no
// stream node made. checkStream adds the messages and the database checks.
ApiStream* linkOf(ZvxObj* sym)
{
    if (!sym || !(sym->cls & ZVX_CLASSES_COMPOUND))
        return nullptr;
    auto it = links().find(sym);
    return it == links().end() ? nullptr : it->second;
}

// The stream check of the calls that take a stream symbol.
ApiStream* checkStream(ZvxObj* sym)
{
    if (!sym) {
        tr_dbg_printf("FATAL - invalid stream object.\n");
        return nullptr;
    }
    ApiStream* n = linkOf(sym);
    if (!n) {
        tr_dbg_printf("FATAL - invalid stream API object.\n");
        return nullptr;
    }
    ZvxTxApiDb* db = topOf(n)->db;
    if (!db) {
        tr_dbg_printf("FATAL - NULL database.\n");
        return nullptr;
    }
    if (!db->log) {
        tr_dbg_printf("FATAL - NULL log file.\n");
        return nullptr;
    }
    return n;
}

// Handles of zero or below never reach the table, which lets callers pass 0 as the parent to mean
// none.
HandleRec* recordOf(ZvxTxApiDb* db, int handle)
{
    if (!db || !db->handles || handle <= 0)
        return nullptr;
    return static_cast<HandleRec*>(tr_handle_table_get(db->handles, handle));
}

void refresh(ApiStream* n);

// Works bottom-up, because an array's layout is made from the finished layouts of its elements.
// Two leaves with archive numbers {5} and {6, 7} give their array {5, 6, 7}.
void refreshNode(ApiStream* n)
{
    if (n->engine) {
        type_desc* t = nullptr;
        const int32_t* ans = nullptr;
        int32_t count = 0;
        // When an engine query fails, the type or numbers from the previous refresh stay in place.
        if (trEngStreamGetTD(n->engine, &t) == 0)
            n->type = t;
        if (trEngStreamGetNumANs(n->engine, &count) == 0 && trEngStreamGetANs(n->engine, &ans) == 0)
            n->ans.assign(ans, ans + count);
    } else {
        std::vector<td_member> m;
        // The numbers are appended below, so without this a second refresh would list each of them
        // twice.
        n->ans.clear();
        for (auto& e : n->elements) {
            refreshNode(e.get());
            n->ans.insert(n->ans.end(), e->ans.begin(), e->ans.end());
            td_member x{};
            x.name = e->name.c_str();
            x.type = e->type;
            m.push_back(x);
        }
        if (type_desc* t = trMakeAggregate(TD_TR_STREAM_ARRAY, static_cast<uint32_t>(m.size()), m.data())) {
            // The file releases the layout when it closes (its symbols may use it until then).
            if (ZvxTxApiDb* db = topOf(n)->db)
                zvxiKeepType(db->file, t);
            n->type = t;
        }
    }
    // The symbol was created with an earlier layout, so its value descriptor has to be pointed at
    // the new one. On the first refresh of a new tree there is no symbol yet and this is skipped.
    if (n->symbol && n->type)
        if (ZvxValueDesc* vd = ObjGetValueDesc(n->symbol))
            vd->td = n->type;
    n->dirty = false;
}

// Starts at the top whichever node is asked for, since a changed leaf alters the layout of each
// array above it. Costs little when the top is clean.
void refresh(ApiStream* n)
{
    ApiStream* top = topOf(n);
    if (top && top->dirty)
        refreshNode(top);
}

// Goes up through the parents so that the flag on the top node, which refresh tests, is set as
// well.
void markDirty(ApiStream* n)
{
    for (ApiStream* p = n; p; p = p->up)
        p->dirty = true;
}

// Hands the top symbol to the logger once the stream has been used. Elements are not registered
// separately; the top stands for its whole tree.
void announceOnce(ApiStream* top)
{
    if (!top || !top->used || !top->symbol || !top->db)
        return;
    ZvxWrtChannel* ch = nullptr;
    if (trLogChannel(top->db->log, &ch) == 0)
        zvxLoggerAddObjectOnce(ch, top->symbol);
}

// The engine's changed-callbacks: the layout of the leaf changed.
void changed(TrEngObj*, void* data)
{
    // The data pointer is the leaf registered in buildNode. Nodes are held by unique_ptr, so this
    // address stays good when the vectors around it grow. The layout is only marked here and
    // rebuilt by the next reader.
    auto* leaf = static_cast<ApiStream*>(data);
    markDirty(leaf);
    announceOnce(topOf(leaf));
}

void subtreeDirty(ApiStream* n)
{
    n->dirty = true;
    for (auto& e : n->elements)
        subtreeDirty(e.get());
}

// Recurses one dimension per level and makes an engine stream only when all dimensions are used
// up. "s[2][3]" gives one top node, two elements and six leaves; a dimension of 0 gives an array
// with no elements.
std::unique_ptr<ApiStream> buildNode(ZvxTxApiDb* db, ApiStream* up, const std::string& name,
                                     const std::string& base, const std::vector<int32_t>& dims, size_t level,
                                     int concurrency, bool builtin, const std::string& kindText, int interest)
{
    auto n = std::make_unique<ApiStream>();
    n->name = name;
    n->up = up;
    n->kindText = kindText;
    n->interest = interest;
    // Keeps the dimensions from this level down: with {2, 3}, level 1 keeps {3} and level 2 keeps
    // nothing.
    n->dims.assign(dims.begin() + static_cast<long>(level), dims.end());
    if (level == dims.size()) {
        TrEngObj* es = nullptr;
        // The leaf itself is named "[i]" when it is an element, but the fourth argument comes from
        // the base name, so all leaves of one array pass the same letter.
        if (trEngStreamCreate(db->engine, &es, name.c_str(), base.empty() ? 's' : base[0], concurrency,
                              builtin ? 1 : 0) == 0 &&
            es) {
            n->engine = es;
            trEngStreamSetANsChangedCB(es, changed, n.get());
            trEngStreamSetTdChangedCB(es, changed, n.get());
        }
        return n;
    }
    for (int32_t i = 0; i < dims[level]; ++i)
        n->elements.push_back(buildNode(db, n.get(), "[" + std::to_string(i) + "]", base, dims, level + 1,
                                        concurrency, builtin, kindText, interest));
    return n;
}

// Creates the parent's symbol before those of its elements, which hang below it. The node's type
// must already be set by a refresh. On failure the links made so far remain, and the caller
// removes them with unlinkSymbols.
bool makeSymbols(ApiStream* n, ZvxObj* parent, int32_t secondKind)
{
    n->symbol =
        zvxWrtCreateSignalWithArchiveNumbers(parent, n->name.c_str(), n->type, 0, nullptr, 0, nullptr, 0);
    if (!n->symbol)
        return false;
    // A kind from 1807 to TR_KIND_LAST is stored as given; any other value, 1806 for example,
    // falls back to the symbol's own kind.
    n->symbol->subKind =
        static_cast<int16_t>(secondKind >= 1807 && secondKind <= TR_KIND_LAST ? secondKind : n->symbol->kind);
    links()[n->symbol] = n;
    for (auto& e : n->elements)
        if (!makeSymbols(e.get(), n->symbol, secondKind))
            return false;
    return true;
}

// Must run before the nodes are freed, or the link map would keep pointers to dead nodes. Copes
// with a half-built tree by skipping nodes without a symbol.
void unlinkSymbols(ApiStream* n)
{
    if (n->symbol)
        links().erase(n->symbol);
    for (auto& e : n->elements)
        unlinkSymbols(e.get());
}

// Exact match on direct children only; the first one wins and unnamed children are skipped.
ZvxObj* childNamed(ZvxObj* parent, const std::string& name)
{
    for (ZvxObj* c = ObjFirstChild(parent); c; c = c->next)
        if (c->name && name == c->name)
            return c;
    return nullptr;
}

// Splits "s[2][3]" into "s" and {2, 3}; a name with text after its subscripts, or with
// more than four, is a plain name.
void splitName(const char* name, std::string& base, std::vector<int32_t>& dims)
{
    // The plain-name result is set first, so each way the parse can fail below leaves the full
    // name and no dimensions.
    base = name;
    dims.clear();
    int count = 0;
    int32_t* idx = nullptr;
    const char* rest = nullptr;
    if (name_parse_indices(name, &count, &idx, &rest) && rest && !*rest && count >= 1 && count <= 4) {
        if (char* b = name_base_before_index(name)) {
            base = b;
            zvxFree(b);
            dims.assign(idx, idx + count);
        }
    }
    // Reached on success and failure alike; the indices have been copied into dims by then.
    zvxFree(idx);
}

int32_t logTime(ZvxTxApiDb* db, int64_t* now) { return trLogTime(db->log, now); }

// Ends the record's open children first (deepest first), then the record.
bool endChain(HandleRec* r, int64_t end)
{
    // The child gets the same end time. With C open inside B inside A, ending A at 500 ends C,
    // then B, then A, all at 500. If one fails, those already ended stay ended and the outer ones
    // stay open.
    if (r->child && !endChain(r->child, end))
        return false;
    const int32_t code = trEngTxEnd(r->tx, end);
    if (code) {
        tr_dbg_printf("ERROR %d\n", code);
        return false;
    }
    if (r->parent) {
        // The slot holds only the latest child begun, so it is cleared only if it still points to
        // this record.
        if (r->parent->child == r)
            r->parent->child = nullptr;
        r->parent = nullptr;
    }
    return true;
}

// Erasing the map entry destroys the record, so r must not be used after this call.
void retire(ZvxTxApiDb* db, HandleRec* r)
{
    tr_handle_table_clear(db->handles, r->handle);
    db->records.erase(r->handle);
}

// Follows the child link down first and retires each handle on the way. Transactions that have
// ended have left the chain and are not deleted with their parent.
bool deleteChain(ZvxTxApiDb* db, HandleRec* r)
{
    if (r->child && !deleteChain(db, r->child))
        return false;
    const int32_t code = trEngTxDelete(r->tx);
    if (code) {
        tr_dbg_printf("ERROR %d\n", code);
        return false;
    }
    r->tx = nullptr;
    // Clears the parent's pointer while the record still exists; the retire below frees it.
    if (r->parent && r->parent->child == r)
        r->parent->child = nullptr;
    retire(db, r);
    return true;
}

bool nonEmpty(const char* s) { return s && *s; }

// Corrects begin in place and carries on instead of refusing. With the log at 100, a begin of 150
// becomes 100 and one of -5 becomes 0.
int checkBeginTimes(int64_t now, int64_t& begin)
{
    if (begin > now) {
        tr_dbg_printf("ERROR - start tx in the future.\n");
        begin = now;
    } else if (begin < 0) {
        tr_dbg_printf("ERROR - start tx before time zero.\n");
        begin = 0;
    }
    return 0;
}

// Only a null or empty name stops the transaction; one that breaks the naming rule gets a warning
// and is used as it is.
bool checkTypeName(const char* typeName)
{
    if (!nonEmpty(typeName)) {
        tr_dbg_printf("FATAL - NULL transaction name.\n");
        return false;
    }
    if (!tr_name_is_valid(typeName))
        tr_dbg_printf("WARNING - invalid name for tx: %s\n", typeName);
    return true;
}

// Gives the new handle, or 0 when the table takes no more. In that case the engine transaction is
// deleted, so the caller has nothing to undo.
int addRecord(ZvxTxApiDb* db, ApiStream* n, TrEngTx* tx, HandleRec* parent)
{
    auto r = std::make_unique<HandleRec>();
    r->stream = n;
    r->tx = tx;
    r->parent = parent;
    const int h = tr_handle_table_add(db->handles, r.get(), 6, apiAlloc, apiFree);
    if (h <= 0) {
        if (tx)
            trEngTxDelete(tx);
        return 0;
    }
    r->handle = h;
    // Linked only after the handle exists, so a failed add leaves the parent's chain as it was.
    if (parent)
        parent->child = r.get();
    // Moving the unique_ptr does not move the record, so the pointer already in the table and in
    // the parent stays good.
    db->records[h] = std::move(r);
    return h;
}

const type_desc* getterType(ZvxObj* sym)
{
    ApiStream* n = linkOf(sym);
    if (!n)
        return nullptr;
    refresh(n);
    return n->type;
}

int32_t getterInterest(ZvxObj* sym) { return zvxWrtTxStreamInterest(sym); }
const char* getterKindText(ZvxObj* sym) { return zvxWrtTxStreamKindText(sym); }
int32_t getterNumANs(ZvxObj* sym) { return zvxWrtTxStreamNumANs(sym); }
const uint32_t* getterANs(ZvxObj* sym) { return zvxWrtTxStreamANs(sym); }

// Called at each database open. It stores the same functions each time, so opening several
// databases does no harm.
void installLoggerHooks()
{
    ZvxLoggerStreamHooks* h = zvxLoggerStreamHooks();
    h->interest = getterInterest;
    h->kindText = getterKindText;
    h->type = getterType;
    h->numANs = getterNumANs;
    h->ans = getterANs;
}

// Applies the state to the whole subtree. A node's callback runs only when its state changes,
// while the engine is told each time.
void setNodeLogState(ApiStream* n, int state)
{
    if (n->logState != state) {
        // Stored before the callback runs, so a callback that asks for the state sees the new one.
        n->logState = state;
        if (n->callback)
            n->callback(n->symbol, state, n->callbackData);
    }
    if (n->engine)
        trEngStreamSetLogState(n->engine, state);
    for (auto& e : n->elements)
        setNodeLogState(e.get(), state);
}

// An array counts as logging if it or anything below it is. After switching off "s[2]" and
// switching element [1] back on, the array still gives 1.
int isLogging(ApiStream* n)
{
    if (n->logState)
        return n->logState;
    for (auto& e : n->elements)
        if (int r = isLogging(e.get()))
            return r;
    return 0;
}

}  // namespace

extern "C" {

// A leading backslash allows spaces: "\a b" passes and "a b" does not. Null and empty names fail,
// and a space is the only character tested for.
int tr_name_is_valid(const char* name)
{
    if (!nonEmpty(name))
        return 0;
    return name[0] == '\\' || !std::strchr(name, ' ');
}

// Builds log, engine and tables in that order and on failure undoes what exists so far. The caller
// owns the result and gives it back through zvxWrtTxDatabaseClose.
ZvxTxApiDb* zvxWrtTxDatabaseOpen(ZvxWrtFile* file)
{
    TrTrace t("zvxWrtTxDatabaseOpen");
    if (!file)
        return nullptr;
    TrLog* log = nullptr;
    if (trLogOpen(file, &log) || !log)
        return nullptr;
    TrEngObj* engine = nullptr;
    if (trEngDatabaseCreate(log, &engine) || !engine) {
        // No engine has taken the log yet, so it is closed directly. Further down, destroying the
        // engine closes it.
        trLogClose(log);
        return nullptr;
    }
    auto db = std::make_unique<ZvxTxApiDb>();
    db->file = file;
    db->name = file->path ? file->path : "";
    db->log = log;
    db->engine = engine;
    db->handles = tr_handle_table_create(apiAlloc, apiFree);
    db->names = tr_registry_create(apiAlloc, apiStrdup, apiFree, apiFree);
    if (!db->handles || !db->names) {
        trEngDatabaseDestroy(engine);
        if (db->handles)
            tr_handle_table_destroy(db->handles, apiFree);
        if (db->names) {
            // Clearing empties the registry but leaves its own block, which is released
            // separately.
            tr_registry_clear(db->names);
            zvxFree(db->names);
        }
        return nullptr;
    }
    installLoggerHooks();
    return db.release();
}

void zvxWrtTxDatabaseClose(ZvxTxApiDb* db)
{
    TrTrace t("zvxWrtTxDatabaseClose");
    if (!db)
        return;
    // Takes ownership, so the database object is freed on return, after all the steps below have
    // used it.
    std::unique_ptr<ZvxTxApiDb> owned(db);
    if (db->engine) {
        // Needs to come before the transactions are released and the engine is destroyed.
        trEngDatabaseFlush(db->engine);
        // Transactions the caller never freed are released now (their records go).
        for (auto& [h, r] : db->records)
            if (r->tx) {
                // Must happen while the engine still exists. No end time is supplied here, unlike
                // in zvxWrtTxFree.
                trEngTxFree(r->tx);
                r->tx = nullptr;
            }
        // The stream records of the table of contents are written while the streams can
        // still describe themselves.
        for (auto& s : db->streams) {
            refresh(s.get());
            announceOnce(s.get());
        }
        // Comes after the announcements above, so that whatever they queued on the channels goes
        // out before the log is closed.
        if (db->file)
            zvxiFlushChannels(db->file);
        trEngDatabaseDestroy(db->engine);  // flushes and closes the log
        db->engine = nullptr;
        db->log = nullptr;
    }
    // The link map outlives this database, so its entries go before the nodes are freed with it.
    for (auto& s : db->streams)
        unlinkSymbols(s.get());
    db->records.clear();
    if (db->handles)
        tr_handle_table_destroy(db->handles, apiFree);
    if (db->names) {
        tr_registry_clear(db->names);
        zvxFree(db->names);
    }
}

ZvxObj* zvxWrtTxStreamCreate(ZvxTxApiDb* db, ZvxObj* parent, const char* name, const char* kindText,
                             int concurrency, int interest)
{
    TrTrace t("zvxWrtTxStreamCreate");
    if (!databaseIsValid(db))
        return nullptr;
    if (!nonEmpty(name)) {
        tr_dbg_printf("FATAL - invalid stream name '%s'.\n", name ? name : "<NULL>");
        return nullptr;
    }
    std::string base;
    std::vector<int32_t> dims;
    splitName(name, base, dims);
    // Only a scope can hold a stream. The name has been split by now, but nothing has been
    // created.
    if (!parent || !ObjIsScope(parent))
        return nullptr;
    if (concurrency < 0) {
        tr_dbg_printf("WARNING - zvxWrtTxCreateStream(): negative concurrency specified.\n");
        concurrency = 0;
    }
    if (interest < 0) {
        tr_dbg_printf("WARNING - zvxWrtTxCreateStream(): illegal interest level specified.");
        interest = 0;
    }
    // Asking for an existing stream does not make a second one. A child of that name which no
    // stream node made only draws a warning, and creation goes on.
    if (ZvxObj* found = childNamed(parent, base)) {
        ApiStream* n = (found->kind == 1605 || found->kind == 1616) ? linkOf(found) : nullptr;
        if (!n) {
            tr_dbg_printf("WARNING - zvxWrtTxCreateStream(): attempt to create an existing stream object.\n");
        } else {
            // Equal dimensions mean the same stream again; otherwise the subscripts are read as
            // indices into it. With an existing "s[4]", the name "s[4]" gives the array, "s[2]"
            // gives its element [2], and "s[9]" or plain "s" gives null.
            if (n->dims == dims)
                return n->symbol;
            if (dims.size() != n->dims.size())
                return nullptr;
            ApiStream* at = n;
            for (size_t i = 0; i < dims.size(); ++i) {
                if (dims[i] < 0 || dims[i] >= n->dims[i] ||
                    static_cast<size_t>(dims[i]) >= at->elements.size())
                    return nullptr;
                at = at->elements[static_cast<size_t>(dims[i])].get();
            }
            return at->symbol;
        }
    }
    for (int32_t d : dims)
        if (d < 0)
            return nullptr;
    const int32_t kind = trKindOfName(kindText);
    // True for any kind outside TR_KIND_FIRST to TR_KIND_PLAIN_LAST.
    const bool builtin = kind < TR_KIND_FIRST || kind > TR_KIND_PLAIN_LAST;
    std::unique_ptr<ApiStream> top =
        buildNode(db, nullptr, base, base, dims, 0, concurrency, builtin, kindText ? kindText : "", interest);
    // Has to be set before the refresh, which looks for the database on the top node to hand array
    // layouts to its file.
    top->db = db;
    subtreeDirty(top.get());
    // makeSymbols passes each node's type on, so the layouts must be worked out first.
    refresh(top.get());
    if (!makeSymbols(top.get(), parent, kind)) {
        // The links must go before top leaves scope and frees the nodes.
        unlinkSymbols(top.get());
        return nullptr;
    }
    ApiStream* raw = top.get();
    db->streams.push_back(std::move(top));
    // The tree is clean from the first refresh, which ran before there were symbols. Marking it
    // again makes the refresh below write the types into their value descriptors.
    markDirty(raw);
    announceOnce(raw);
    refresh(raw);
    return raw->symbol;
}

// Splits and follows names as zvxWrtTxStreamCreate does, but creates nothing. It is also more
// lenient: plain "s" finds an existing "s[4]" here, while the create call gives null for it.
int zvxWriteIsStreamPresent(ZvxTxApiDb* db, ZvxObj* parent, const char* name)
{
    TrTrace t("zvxWriteIsStreamPresent");
    if (!databaseIsValid(db) || !nonEmpty(name) || !parent)
        return 0;
    std::string base;
    std::vector<int32_t> dims;
    splitName(name, base, dims);
    ZvxObj* found = childNamed(parent, base);
    ApiStream* n = found && (found->kind == 1605 || found->kind == 1616) ? linkOf(found) : nullptr;
    if (!n)
        return 0;
    if (dims.empty() || dims == n->dims)
        return n->symbol ? 1 : 0;
    if (dims.size() != n->dims.size())
        return 0;
    ApiStream* at = n;
    for (size_t i = 0; i < dims.size(); ++i) {
        if (dims[i] < 0 || static_cast<size_t>(dims[i]) >= at->elements.size())
            return 0;
        at = at->elements[static_cast<size_t>(dims[i])].get();
    }
    return at->symbol ? 1 : 0;
}

// Opens a transaction that is ended later, which only streams with concurrency 0 accept. Gives the
// handle, or 0 on failure.
int zvxWrtTxBegin(ZvxObj* stream, const char* typeName, int64_t begin, int parent)
{
    TrTrace t("zvxWrtTxBegin");
    ApiStream* n = checkStream(stream);
    if (!n)
        return 0;
    ZvxTxApiDb* db = topOf(n)->db;
    // Set on both the node and its top before the other checks, so the stream counts as used even
    // if this call then gives 0.
    n->used = true;
    topOf(n)->used = true;
    int64_t now = 0;
    if (const int32_t r = logTime(db, &now)) {
        tr_dbg_printf("ERROR %d - could not get log file time.\n", r);
        return 0;
    }
    int32_t conc = 0;
    if (const int32_t r = trEngStreamGetConcurrency(n->engine, &conc)) {
        tr_dbg_printf("ERROR %d - could not get stream concurrency.\n", r);
        return 0;
    }
    // Streams with concurrency take only whole transactions, through zvxWrtTxBeginAndEnd.
    if (conc > 0)
        return 0;
    if (!checkTypeName(typeName))
        return 0;
    checkBeginTimes(now, begin);
    // A parent of 0, or one that finds no record, starts the transaction without a parent.
    HandleRec* p = recordOf(db, parent);
    TrEngTx* tx = nullptr;
    if (const int32_t r = trEngTxBegin(n->engine, typeName, begin, p ? p->tx : nullptr, &tx))
        tr_dbg_printf("ERROR - trEngTxBegin() %d\n", r);
    return addRecord(db, n, tx, p);
}

// Records a transaction whose two times are both known. It is the counterpart of zvxWrtTxBegin and
// accepts only streams with concurrency above 0.
int zvxWrtTxBeginAndEnd(ZvxObj* stream, const char* typeName, int64_t begin, int64_t end, int parent)
{
    TrTrace t("zvxWrtTxBegin");
    ApiStream* n = checkStream(stream);
    if (!n)
        return 0;
    ZvxTxApiDb* db = topOf(n)->db;
    n->used = true;
    topOf(n)->used = true;
    int64_t now = 0;
    if (const int32_t r = logTime(db, &now)) {
        tr_dbg_printf("ERROR %d - could not get log file time.\n", r);
        return 0;
    }
    // Array nodes have no engine stream; transactions belong to the leaves.
    if (!n->engine) {
        tr_dbg_printf("ERROR - The stream object appears to be an array and not a leaf stream.\n");
        return 0;
    }
    int32_t conc = 0;
    if (const int32_t r = trEngStreamGetConcurrency(n->engine, &conc)) {
        tr_dbg_printf("ERROR %d - could not get stream concurrency.\n", r);
        return 0;
    }
    if (conc <= 0)
        return 0;
    if (!checkTypeName(typeName))
        return 0;
    checkBeginTimes(now, begin);
    // Begin has been corrected by now, so the two can be compared. With the log at 100 and begin
    // at 40, an end of 150 or of 20 becomes 100.
    if (end > now) {
        tr_dbg_printf("ERROR - end tx in the future.\n");
        end = now;
    } else if (end < 0) {
        tr_dbg_printf("ERROR - end tx before time zero.\n");
        end = 0;
    } else if (end < begin) {
        tr_dbg_printf("ERROR - end tx before it has begin.\n");
        end = now;
    }
    HandleRec* p = recordOf(db, parent);
    TrEngTx* tx = nullptr;
    if (const int32_t r = trEngTxBeginAndEnd(n->engine, typeName, begin, end, p ? p->tx : nullptr, &tx))
        tr_dbg_printf("ERROR - trEngTxBegin() %d\n", r);
    // A whole transaction is finished: it is not linked as its parent's open child.
    return addRecord(db, n, tx, nullptr);
}

// Ends the transaction and its open children but keeps the handle, which stays usable until
// zvxWrtTxFree or zvxWrtTxDelete retires it.
void zvxWrtTxEnd(ZvxTxApiDb* db, int handle, int64_t end)
{
    TrTrace t("zvxWrtTxEnd");
    if (!databaseIsValid(db))
        return;
    HandleRec* r = recordOf(db, handle);
    if (!r) {
        tr_dbg_printf("FATAL - a NULL transaction handle in zvxWrtTxEnd().\n");
        return;
    }
    int64_t now = 0, begin = 0, ended = 0;
    if (logTime(db, &now))
        return;
    if (trEngTxGetBeginTime(r->tx, &begin)) {
        tr_dbg_printf("FATAL - could not get Tx begin time.\n");
        return;
    }
    int32_t conc = 0;
    if (trEngStreamGetConcurrency(r->stream->engine, &conc)) {
        tr_dbg_printf("FATAL - could not get stream concurrency.\n");
        return;
    }
    // Transactions on such streams were complete when recorded, so there is nothing to end.
    if (conc > 0)
        return;
    if (end > now)
        tr_dbg_printf("ERROR - Attempt to end a transaction in the future.\n");
    else if (end < 0)
        tr_dbg_printf("ERROR - Attempt to end a transaction before time zero.\n");
    else if (end < begin)
        tr_dbg_printf("ERROR - trying to end a transaction before it has begun.\n");
    if (trEngTxGetEndTime(r->tx, &ended)) {
        tr_dbg_printf("FATAL - could not get Tx end time.\n");
        return;
    }
    // The engine gives -1 as the end time of a transaction that is still open.
    if (ended != -1) {
        tr_dbg_printf("WARNING - This TX has already been ended.");
        return;
    }
    endChain(r, end);
}

void zvxWrtTxFree(ZvxTxApiDb* db, int handle)
{
    TrTrace t("zvxWrtTxFree");
    if (!databaseIsValid(db))
        return;
    HandleRec* r = recordOf(db, handle);
    if (!r) {
        tr_dbg_printf("FATAL - a NULL transaction handle in zvxWrtTxFree().\n");
        return;
    }
    int64_t now = 0, ended = 0;
    if (logTime(db, &now))
        return;
    if (trEngTxGetEndTime(r->tx, &ended)) {
        tr_dbg_printf("FATAL - could not get Tx end time.\n");
        return;
    }
    // An open transaction is first ended at the current log time, together with its open children,
    // and then freed.
    if (ended == -1) {
        tr_dbg_printf("WARNING - This TX has NOT been ended.\n");
        endChain(r, now);
    }
    if (const int32_t code = trEngTxFree(r->tx)) {
        tr_dbg_printf("ERROR %d\n", code);
        // The record and its handle stay when the engine refuses, so the caller can try again.
        return;
    }
    r->tx = nullptr;
    if (r->parent && r->parent->child == r)
        r->parent->child = nullptr;
    // The child keeps its own handle and lives on, so its pointer to this record must be cleared
    // before the record is freed. A link can still be there when the child was begun under a
    // parent that had already ended.
    if (r->child)
        r->child->parent = nullptr;
    retire(db, r);
}

void zvxWrtTxDelete(ZvxTxApiDb* db, int handle)
{
    TrTrace t("zvxWrtTxDelete");
    if (!databaseIsValid(db))
        return;
    HandleRec* r = recordOf(db, handle);
    if (!r) {
        tr_dbg_printf("FATAL - a NULL transaction handle in zvxWrtTxDelete().\n");
        return;
    }
    int64_t ended = 0;
    if (trEngTxGetEndTime(r->tx, &ended)) {
        tr_dbg_printf("FATAL - could not get Tx end time.\n");
        return;
    }
    // Children still linked are deleted as well, and their handles become invalid along with this
    // one.
    deleteChain(db, r);
}

// Checks handle, type, value and name in turn before the engine sees them, and gives 0 or an error
// code. Types that cannot be logged give TR_ENG_NO_DATABASE, the other refusals here
// TR_ENG_NULL_HANDLE.
int zvxWrtTxAddAttribute(ZvxTxApiDb* db, int handle, type_desc* type, const void* value, const char* name,
                         int flags)
{
    if (!databaseIsValid(db))
        return TR_ENG_NULL_HANDLE;
    HandleRec* r = recordOf(db, handle);
    if (!r) {
        tr_dbg_printf("FATAL - a NULL transaction 'txID' parameter.\n");
        return TR_ENG_NULL_HANDLE;
    }
    if (!r->stream) {
        tr_dbg_printf("FATAL - invalid stream API object.\n");
        return TR_ENG_NULL_HANDLE;
    }
    if (!topOf(r->stream)->db) {
        tr_dbg_printf("FATAL - NULL database.\n");
        return TR_ENG_NULL_HANDLE;
    }
    if (!type) {
        tr_dbg_printf("FATAL - a NULL transaction 'type' parameter.\n");
        return TR_ENG_NULL_HANDLE;
    }
    int reason = 0;
    const char* text = nullptr;
    // Zero from this call means the type cannot be logged; reason 2 only selects the wording of
    // the warning.
    if (!tr_type_unloggable_reason(type, 0, &reason, &text)) {
        if (reason == 2)
            tr_dbg_printf("WARNING - UNSUPPORTED TYPE %s\n", text ? text : td_kind_name(type));
        else
            tr_dbg_printf("WARNING - UNLOGGABLE TYPE %s\n", text ? text : td_kind_name(type));
        return TR_ENG_NO_DATABASE;
    }
    if (!value) {
        tr_dbg_printf("FATAL - a NULL transaction 'value' parameter.\n");
        return TR_ENG_NULL_HANDLE;
    }
    // A null name turns into an empty one, which the validity check below refuses.
    const char* nm = name ? name : "";
    // Compares the 11 characters of the marker, so names that merely start with it are refused
    // too. It has no space in it, and the validity check would let it through.
    if (std::strncmp(nm, "<anonymous>", 11) == 0) {
        tr_dbg_printf("WARNING - an anonymous name.\n");
        return TR_ENG_NULL_HANDLE;
    }
    if (!tr_name_is_valid(nm)) {
        tr_dbg_printf("WARNING - an invalid name: '%s'.\n", nm);
        return TR_ENG_NULL_HANDLE;
    }
    // A begin that the engine refused is only reported and still gets a handle, so a record may
    // have no transaction behind it.
    if (!r->tx) {
        tr_dbg_printf("ERROR %d\n", TR_ENG_NULL_HANDLE);
        return TR_ENG_NULL_HANDLE;
    }
    // The marked flag is passed as its masked bit, while the private and multi flags are reduced
    // to 0 or 1.
    const int32_t code =
        trEngTxAddAttribute(r->tx, nm, type, value, flags & ZVX_TX_ATTR_MARKED,
                            (flags & ZVX_TX_ATTR_PRIVATE) ? 1 : 0, (flags & ZVX_TX_ATTR_MULTI) ? 1 : 0);
    if (code == TR_ENG_TYPE_CLASH)
        tr_dbg_printf("ERROR - an overloaded name: '%s'.\n", nm);
    else if (code)
        tr_dbg_printf("ERROR %d\n", code);
    return code;
}

// Both handles are looked up in the same database, so a relation cannot join transactions of two
// databases.
int zvxWrtTxRecordRelation(ZvxTxApiDb* db, int source, int target, const char* name)
{
    if (!databaseIsValid(db))
        return TR_ENG_NULL_HANDLE;
    HandleRec* s = recordOf(db, source);
    if (!s) {
        tr_dbg_printf("FATAL - a NULL transaction 'srcTxId' parameter.\n");
        return TR_ENG_NULL_HANDLE;
    }
    HandleRec* g = recordOf(db, target);
    if (!g) {
        tr_dbg_printf("FATAL - a NULL transaction 'tgtTxId' parameter.\n");
        return TR_ENG_NULL_HANDLE;
    }
    if (!tr_name_is_valid(name)) {
        tr_dbg_printf("WARNING - an invalid name: '%s'.\n", name ? name : "");
        return TR_ENG_NULL_HANDLE;
    }
    const int32_t code = trEngTxRecordRelation(s->tx, g->tx, name);
    if (code)
        tr_dbg_printf("ERROR %d\n", code);
    return code;
}

// Gives the same id for the same name and writes the name record to the file the first time only.
// The result is 0 on failure.
int zvxWrtTxNameId(ZvxTxApiDb* db, const char* name)
{
    if (!databaseIsValid(db) || !nonEmpty(name))
        return 0;
    if (!db->names)
        db->names = tr_registry_create(apiAlloc, apiStrdup, apiFree, apiFree);
    if (!db->names)
        return 0;
    int created = 0;
    TrRegistryEntry* e = tr_registry_intern(db->names, name, 1, &created);
    if (!e)
        return 0;
    if (!db->recorded.count(e->id)) {
        ZvxWrtChannel* ch = nullptr;
        int32_t code = trLogChannel(db->log, &ch);
        if (!code)
            code = zvxiTrPutNameId(ch, e->name, e->id) ? TR_LOG_NO_CHANNEL : 0;
        if (code) {
            tr_dbg_printf("ERROR %d\n", code);
            return 0;
        }
        // Noted only after the write succeeded, so a failed name record is tried again on the next
        // call.
        db->recorded.insert(e->id);
    }
    return e->id;
}

// Asks the engine directly instead of using the cached numbers. Arrays, and leaves without numbers
// yet, give 0.
int zvxWrtTxStreamFirstAN(ZvxObj* stream)
{
    ApiStream* n = linkOf(stream);
    if (!n || !n->engine)
        return 0;
    const int32_t* ans = nullptr;
    int32_t count = 0;
    if (trEngStreamGetNumANs(n->engine, &count) || count <= 0 || trEngStreamGetANs(n->engine, &ans) || !ans)
        return 0;
    return ans[0];
}

// Applies to this node alone, not to its elements; a null callback switches the notice off.
void zvxWrtTxSetLogStateCB(ZvxObj* stream, ZvxTxLogStateCB callback, void* data)
{
    if (ApiStream* n = linkOf(stream)) {
        n->callback = callback;
        n->callbackData = data;
    }
}

// Any nonzero state counts as 1, so changing from 1 to 5 does not run the callbacks.
void zvxWrtTxStreamSetLogState(ZvxObj* stream, int state)
{
    if (ApiStream* n = linkOf(stream))
        setNodeLogState(n, state ? 1 : 0);
}

int zvxWrtTxStreamIsLogging(ZvxObj* stream)
{
    ApiStream* n = linkOf(stream);
    return n ? isLogging(n) : 0;
}

// Writes the stream's path first, followed by the two texts; zvxWrtTxPutStreamPropertyPathSecond
// puts the path between them.
void zvxWrtTxPutStreamProperty(ZvxObj* stream, const char* text1, const char* text2)
{
    ApiStream* n = checkStream(stream);
    if (!n)
        return;
    ZvxWrtChannel* ch = nullptr;
    int32_t code = trLogChannel(topOf(n)->db->log, &ch);
    if (!code)
        code = zvxiTrPutStreamProperty(ch, ObjGetPath(stream, 0), text1, text2) ? TR_LOG_NO_CHANNEL : 0;
    if (code)
        tr_dbg_printf("ERROR %d\n", code);
}

void zvxWrtTxPutStreamPropertyPathSecond(const char* text1, ZvxObj* stream, const char* text2)
{
    ApiStream* n = checkStream(stream);
    if (!n)
        return;
    ZvxWrtChannel* ch = nullptr;
    int32_t code = trLogChannel(topOf(n)->db->log, &ch);
    if (!code)
        code = zvxiTrPutStreamProperty(ch, text1, ObjGetPath(stream, 0), text2) ? TR_LOG_NO_CHANNEL : 0;
    if (code)
        tr_dbg_printf("ERROR %d\n", code);
}

const type_desc* zvxWrtTxStreamType(ZvxObj* stream)
{
    ApiStream* n = linkOf(stream);
    if (!n)
        return nullptr;
    // Called by the logger while it writes its tree: registering here would change the
    // tree under the walk, so the change handler and the close register instead.
    refresh(n);
    return n->type;
}

// Refreshes before counting, so call it ahead of zvxWrtTxStreamANs, which does not refresh.
int zvxWrtTxStreamNumANs(ZvxObj* stream)
{
    ApiStream* n = linkOf(stream);
    if (!n)
        return 0;
    refresh(n);
    return static_cast<int>(n->ans.size());
}

// Gives the node's own array, or null when it is empty. The pointer holds only until the next
// refresh, which may reallocate it.
const uint32_t* zvxWrtTxStreamANs(ZvxObj* stream)
{
    ApiStream* n = linkOf(stream);
    return n && !n->ans.empty() ? n->ans.data() : nullptr;
}

// The text belongs to the node and goes away when the database is closed.
const char* zvxWrtTxStreamKindText(ZvxObj* stream)
{
    ApiStream* n = linkOf(stream);
    return n ? n->kindText.c_str() : nullptr;
}

int zvxWrtTxStreamInterest(ZvxObj* stream)
{
    ApiStream* n = linkOf(stream);
    if (!n || !stream->file)
        return 0;
    // Reads the first 32-bit word of the file object; the stream's interest level is given only
    // when that word is 2, otherwise 0.
    const int32_t word = *reinterpret_cast<const int32_t*>(stream->file);
    return word == 2 ? n->interest : 0;
}

}  // extern "C"

// Null for an array as well as for an unknown symbol, since only leaves have an engine stream.
TrEngObj* zvxWrtTxEngineStream(ZvxObj* stream)
{
    ApiStream* n = linkOf(stream);
    return n ? n->engine : nullptr;
}

TrEngObj* zvxWrtTxHandleFiber(ZvxTxApiDb* db, int handle)
{
    HandleRec* r = recordOf(db, handle);
    return r && r->tx ? trEngTxFiber(r->tx) : nullptr;
}

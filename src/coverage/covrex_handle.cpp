// The database handle: creation and release, the open modes, the delayed full read,
// writing through a temporary beside the target, closing, and the current database.
#include "coverage/covrex_attr.h"
#include "coverage/covrex_bincount.h"
#include "coverage/covrex_cstore.h"
#include "coverage/covrex_changes.h"
#include "coverage/covrex_db.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/env.h"
#include "base/rbtree.h"
#include "coverage/covrex_error.h"
#include "coverage/covrex_file.h"
#include "coverage/covrex_history.h"
#include "coverage/covrex_items.h"
#include "coverage/covrex_lossless.h"
#include "coverage/covrex_matrix.h"
#include "coverage/covrex_mem.h"
#include "coverage/covrex_ops.h"
#include "coverage/covrex_pertest.h"
#include "coverage/covrex_rollup.h"
#include "coverage/covrex_scope.h"
#include "coverage/covrex_stats.h"
#include "coverage/covrex_stream_write.h"
#include "coverage/covrex_text_io.h"
#include "coverage/covrex_token_io.h"
#include "coverage/covrex_token_records.h"
#include "coverage/covrex_trend.h"
#include "coverage/covrex_util.h"
#include "coverage/covrex_walk_write.h"
#include "platform/errno_text.h"
#include "platform/file_ops.h"
#include "platform/identity.h"

namespace {

// Process-wide state shared by the functions below. It sits apart from the handles because the
// current database, the default compression level and the list of live handles must outlast the
// release of a single handle.
struct HandleState {
    covrexDb* current = nullptr;
    // Made at the first request from the session pool. The two reset functions only forget the
    // pointer, so the next request makes a new text.
    char* apiVersionText = nullptr;
    // Copied into a handle at its creation; a later change of the default leaves existing handles
    // as they are. A negative level is stored as -1.
    int defaultCompression = -1;
    int streamWritten = 0;
    std::vector<covrexDb*> live;  // every valid handle, for unlinking on release
};

// The function-local static is built at the first call, so the state is ready even when another
// translation unit asks for it during its own static initialisation.
HandleState& hs()
{
    static HandleState s;
    return s;
}

dstr* newText(covrexDb* db)
{
    auto* s = static_cast<dstr*>(covrexi_alloc(db, sizeof(dstr)));
    dstrInit(s);
    return s;
}

// Takes the pointer by reference so that the handle's field becomes null and a second call does
// nothing. Only the text is freed; the dstr record itself was taken with covrexi_alloc in newText.
void releaseText(dstr*& s)
{
    if (s) {
        dstrFree(s);
        s = nullptr;
    }
}

/// A file beside target that nobody else uses: "<target>.tmp<pid>_<n>", created empty.
/// Empty string when it cannot be made (errno set).
std::string makeTempBeside(const char* target)
{
    // Counts up on every attempt and is not reset, so no name is tried twice. For target a.db in
    // process 41 the first name is a.db.tmp41_0, and if that exists the next is a.db.tmp41_1.
    static unsigned counter = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name =
            std::string(target) + ".tmp" + std::to_string(plat_pid()) + "_" + std::to_string(counter++);
        int fd = plat_create_exclusive(name.c_str(), 0666);
        if (fd >= 0) {
            // Only the name is claimed here. The empty file keeps it reserved until openOutput
            // opens it again by name.
            plat_close(fd);
            return name;
        }
        // Only a name that is taken is worth another try. A missing directory or a refused
        // permission would fail the same way for each name, and errno is left for the caller.
        if (errno != EEXIST)
            return {};
    }
    return {};
}

void reportOpenFailure(const char* kind, const char* path, const char* how)
{
    // The path may be null, since the writers come here both for a missing path and for a file
    // that could not be made.
    COVREX_REPORT(7, kind, path ? path : "", how);
}

/// Opens db->file for writing on path; 0 or -1 (no report).
int openOutput(covrexDb* db, const char* path)
{
    int error = 0;
    // The handle's compression level is used at this moment, so it has to be set before the file
    // is opened; createHandle keeps that order.
    db->file = covrexi_file_open(path, 1, db->compressionLevel, &error);
    return db->file ? 0 : -1;
}

/// Closes db->file, whose failure the caller has already met or does not care about.
void dropFile(covrexDb* db)
{
    if (db->file) {
        int error = 0;
        covrexi_file_close(db->file, &error);
        db->file = nullptr;
    }
}

// Makes a handle with its defaults and, for a file stream, opens the output and writes the header.
// The handle remembers path, while the bytes go to outputPath; openWriteStream passes its
// temporary there.
covrexDb* createHandle(const char* path, int mode, int32_t clientApiVersion, int outputForm,
                       const char* outputPath)
{
    // The handle record comes from the session pool and its contents from its own pool. That is
    // why covrexi_free_handle can destroy the pool and still reach the record.
    auto* db = static_cast<covrexDb*>(SessionPoolAlloc(sizeof(covrexDb)));
    if (!db)
        return nullptr;
    // Everything not set below starts as zero or null, so only defaults that differ from zero need
    // a line here.
    std::memset(static_cast<void*>(db), 0, sizeof(covrexDb));
    db->clientApiVersion = clientApiVersion;
    db->pool = PoolCreate(COVREX_POOL_NAME, COVREX_POOL_KIND);
    db->path = covrexi_strdup(db, path);
    db->mode = mode;
    // From here on covrexi_handle_ok accepts the handle. Without the magic, covrexi_free_handle
    // would return at once and release nothing.
    db->magic = COVREX_MAGIC;
    db->separator = '/';
    hs().live.push_back(db);
    db->hierName = newText(db);
    db->canonName = newText(db);
    db->fileLayerText = newText(db);
    db->compressionLevel = hs().defaultCompression;
    db->escapedNames = 1;
    // A new handle has no body waiting to be read. covrexi_open_in_memory sets this back to 0 once
    // it has read the header.
    db->loaded = 1;
    db->byteSwap = -1;
    db->knownEmptyCommentSlot = -1;
    db->fileNameCacheNumber = -99;
    db->outputForm = outputForm;
    db->coverTypeSelection = -1;
    db->headerValue = 4;
    db->countTypeMask = ~uint64_t{0};  // every cover type keeps its full counts
    // The index is created with db as the current database, and the earlier one is put back so
    // that making a handle does not change what the caller sees as current.
    covrexT previous = covrexi_set_current_db(db);
    covrexi_history_index_init(db);
    covrexi_set_current_db(previous);
    if (mode == COVREX_MODE_IN_MEMORY)
        db->duplicateCheck = 1;
    covrexi_db_stats(db);
    // The stream modes get their value matrix up front. For an in-memory database covrexi_write_db
    // makes it when it is still missing.
    if (mode == COVREX_MODE_WRITE_STREAM || mode == COVREX_MODE_WRITE_STREAM_CB)
        covrexi_value_matrix(db);
    if (mode == COVREX_MODE_WRITE_STREAM) {
        // The header is written only after the file has opened. The callback mode has no file and
        // skips this whole step.
        if (openOutput(db, outputPath) != 0 || covrexi_write_file_header(db) != 0) {
            // The file is closed and the stream state dropped while db still exists, and the
            // handle goes last. The temporary file stays on disk here; openWriteStream removes it.
            dropFile(db);
            covrexi_stream_forget(db);
            covrexi_free_handle(db);
            return nullptr;
        }
    }
    if (!path)
        db->dbVersion = COVREX_API_VERSION;
    return db;
}

/// Builds the in-memory tree from the records of the body.
int buildTreeCallback(void* userdata, covrexCBDataT* cb)
{
    auto* db = static_cast<covrexDb*>(userdata);
    switch (cb->reason) {
    case COVREX_REASON_DU:
    case COVREX_REASON_SCOPE:
        // Design units and scopes are built by the same call. The bins that follow are attached to
        // db->currentScope.
        if (cb->obj)
            covrexi_build_scope(db, static_cast<const covrexScope*>(cb->obj));
        break;
    case COVREX_REASON_CVBIN:
        if (db->currentItem && db->currentScope) {
            // A negative index means that no item was added, so there is nothing to attach the
            // extras to. The read still goes on, because this callback returns continue in every
            // case.
            int index = covrexi_copy_cover_item(db, db->currentScope, db->currentItem);
            if (index >= 0)
                covrexi_token_copy_item_extras(db, db->currentScope, index);
        }
        break;
    case COVREX_REASON_ENDSCOPE: covrexi_end_scope(db); break;
    default: break;
    }
    return COVREX_SCAN_CONTINUE;
}

/// Reads the header of db->path; -1 after a hard failure.
int readHeader(covrexDb* db, const char* path) { return covrexi_read_db(path, db) == -1 ? -1 : 0; }

// Turns any non-zero result into -1. readHeader differs: there only -1 counts as a failure and
// other results pass.
int readBody(covrexDb* db, const char* path, int oldLayout, covrexCBFuncT cb, void* ud, int newLayout)
{
    return covrexi_read_stream(path, oldLayout, db, cb, ud, newLayout) == 0 ? 0 : -1;
}

/// 1 when every top-level scope (at least one) is a TESTPLAN with only TESTPLAN scopes
/// below it.
bool onlyTestplans(covrexScope* first)
{
    // An empty tree does not count as a testplan, so ucis_Write refuses a database that has no
    // scopes, no history and no trend data.
    if (!first)
        return false;
    // An explicit work list replaces recursion, so a deep tree does not use up the call stack. The
    // order of the visit does not matter, as one wrong scope settles the answer.
    std::vector<covrexScope*> work;
    for (covrexScope* s = first; s; s = s->next)
        work.push_back(s);
    while (!work.empty()) {
        covrexScope* s = work.back();
        work.pop_back();
        if (s->type != COVREX_TESTPLAN)
            return false;
        covrexChildren* ch = covrexi_children_of(s);
        if (!ch)
            continue;
        for (covrexScope* c = ch->first; c; c = c->next)
            work.push_back(c);
        // Children of these kinds hang on their own lists and not on ch->first, so they have to be
        // checked separately. A toggle group index that exists but is empty does not disqualify
        // the scope.
        if (ch->kinds) {
            if (ch->kinds->firstBranch || ch->kinds->firstExpr || ch->kinds->firstCond ||
                ch->kinds->firstFsm || ch->kinds->firstToggle ||
                (ch->kinds->toggleGroupIndex && RBcount(ch->kinds->toggleGroupIndex) > 0))
                return false;
        }
    }
    return true;
}

// Chooses the merge level to store with a written database. A level already in the summary options
// wins, then a database with little history gets 0, and otherwise the MERGELEVEL attribute
// decides.
int mergeLevelFor(covrexDb* db)
{
    // The low two bits hold the level, 0 to 3. covrexi_read_history may have set them from the
    // command of a mergee node.
    int level = static_cast<int>(db->summaryOptions & 3);
    if (level != 0)
        return level;
    // The count stops at 2, since the test below only asks whether there are fewer than two nodes.
    int nodes = covrexi_history_node_count(db, 2);
    // This can be -1 when the tests have not been read and the mode is not in-memory, as during
    // ucis_Write. The test below then treats it like at most one test.
    int tests = covrexi_known_test_count(db);
    if (nodes < 2 && tests <= 1)
        return 0;
    int64_t value = 0;
    // A missing or unreadable attribute counts as level 1. The values 1, 2 and 3 stand for
    // themselves, and another number, say 7, ends as 0.
    if (covrexi_obj_attr_int(db, nullptr, "MERGELEVEL", &value) != 0 || value == 1)
        return 1;
    if (value == 2 || value == 3)
        return static_cast<int>(value);
    return 0;
}

void unlinkHandle(covrexDb* db)
{
    HandleState& s = hs();
    // The handle leaves the list first, so the loop below visits only the others. If B remembers A
    // and C remembers B, releasing B makes C remember A.
    s.live.erase(std::remove(s.live.begin(), s.live.end(), db), s.live.end());
    // Nothing may keep pointing at a released handle: handles that remembered it
    // remember what it remembered instead.
    for (covrexDb* other : s.live)
        if (other->previousCurrent == db)
            other->previousCurrent = db->previousCurrent;
    if (s.current == db)
        s.current = db->previousCurrent;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// versions, current database, checks
// ---------------------------------------------------------------------------------------

const char* covrexi_api_version_text()
{
    HandleState& s = hs();
    if (!s.apiVersionText) {
        s.apiVersionText = static_cast<char*>(SessionPoolAlloc(32));
        std::snprintf(s.apiVersionText, 32, "%d", COVREX_API_VERSION);
    }
    return s.apiVersionText;
}

void covrexi_reset_api_version_text() { hs().apiVersionText = nullptr; }

int64_t covrexi_api_version() { return std::strtoll(covrexi_api_version_text(), nullptr, 10); }

const char* covrexi_db_version_text(covrexT db)
{
    if (!covrexi_handle_ok(db))
        return nullptr;
    // The text is made once and kept with the handle, so it shows dbVersion as it was at the first
    // request. A version of 0 or below is shown as the API version.
    if (!db->dbVersionText) {
        db->dbVersionText = static_cast<char*>(covrexi_alloc(db, 32));
        std::snprintf(db->dbVersionText, 32, "%d", db->dbVersion > 0 ? db->dbVersion : COVREX_API_VERSION);
    }
    return db->dbVersionText;
}

// Returns the earlier current database so that callers can bracket their work with two calls. It
// does not touch previousCurrent, which covrexi_open_in_memory sets itself.
covrexT covrexi_set_current_db(covrexT db)
{
    covrexT previous = hs().current;
    hs().current = db;
    return previous;
}

void covrexi_make_current(covrexT db) { hs().current = db; }

covrexT covrexi_current_db() { return hs().current; }

// The silent check; covrexi_check_db adds report 6804. Null is refused, and covrexi_free_handle
// clears the magic before it releases the memory.
int covrexi_handle_ok(covrexT db) { return db && db->magic == COVREX_MAGIC; }

int covrexi_check_db(covrexT db)
{
    if (covrexi_handle_ok(db))
        return 1;
    COVREX_REPORT(6804);
    return 0;
}

// For calls that need the whole tree. The handle must already have been checked, since it is read
// here at once. Other modes keep no tree and are reported under the caller's name; a delayed body
// is read now.
int covrexi_need_full_tree(covrexT db, const char* callName)
{
    if (db->mode != COVREX_MODE_IN_MEMORY) {
        COVREX_REPORT(6810, callName);
        return 0;
    }
    return covrexi_ensure_loaded(db);
}

int covrexi_stream_written() { return hs().streamWritten; }

void covrexi_set_stream_written(int value) { hs().streamWritten = value; }

int covrexi_default_compression_level() { return hs().defaultCompression; }

// The list of live handles is left alone, so handles that are still open can be unlinked properly
// when they are released.
void covrexi_reset_handle_state()
{
    HandleState& s = hs();
    s.current = nullptr;
    s.apiVersionText = nullptr;
    s.defaultCompression = -1;
    s.streamWritten = 0;
}

// ---------------------------------------------------------------------------------------
// life cycle
// ---------------------------------------------------------------------------------------

covrexT covrexi_create_handle(const char* path, int mode, int32_t clientApiVersion, int outputForm)
{
    // The path is also the output, so a stream made this way writes straight to its target. It has
    // no tempPath, and covrexi_close therefore renames nothing.
    return createHandle(path, mode, clientApiVersion, outputForm, path);
}

void covrexi_free_handle(covrexT db)
{
    if (!covrexi_handle_ok(db))
        return;
    // Done while db->previousCurrent can still be read, because other handles and the current
    // database may have to take it over.
    unlinkHandle(db);
    releaseText(db->hierName);
    releaseText(db->canonName);
    releaseText(db->fileLayerText);
    covrexi_templates_free(db);
    if (db->canonNames) {
        covrexi_name_table_free(db->canonNames);
        db->canonNames = nullptr;
    }
    if (db->changedCovergroups) {
        covrexi_name_table_free(db->changedCovergroups);
        db->changedCovergroups = nullptr;
    }
    covrexi_release_db_stats(db);
    covrexi_coverstore_free(db);
    covrexi_per_test_template_free(db);
    covrexi_free_lists_destroy(db);
    // The pool goes after everything that is released through db's fields. It is copied to a local
    // because PoolDestroy takes the address of the variable, and the magic is cleared before the
    // contents disappear.
    Pool pool = db->pool;
    db->magic = 0;
    PoolDestroy(&pool);
    SessionPoolFree(db);
}

std::string covrexi_file_to_read(const char* path)
{
    if (!path)
        return {};
    // A path that is no file may name a coverstore: its data file is read instead.
    PlatFileInfo info;
    // The file information is looked at only when plat_stat succeeded. A directory counts as no
    // file. When no coverstore matches either, the path is returned unchanged, so a later open
    // fails under the caller's own name.
    if (plat_stat(path, &info) != 0 || !info.is_regular)
        if (std::string mapped = covrexi_coverstore_data_path(path); !mapped.empty())
            return mapped;
    return path;
}

covrexT covrexi_open_in_memory(const char* path, int mode, int32_t clientApiVersion)
{
    std::string mapped;
    if (path) {
        // The handle is created with the resolved name, because the delayed read in
        // covrexi_load_full opens db->path again. The string has to outlive the header read, as
        // path points into it.
        mapped = covrexi_file_to_read(path);
        path = mapped.c_str();
    }
    covrexDb* db = createHandle(path, mode, clientApiVersion, 0, nullptr);
    if (!db)
        return nullptr;
    // The database stays current after a successful open. The earlier one is remembered so that
    // covrexi_close can bring it back.
    db->previousCurrent = covrexi_set_current_db(db);
    if (readHeader(db, path) != 0) {
        covrexi_set_current_db(db->previousCurrent);
        db->previousCurrent = nullptr;
        covrexi_free_handle(db);
        return nullptr;
    }
    // So far only the header has been read. The body follows at the first covrexi_ensure_loaded.
    db->loaded = 0;
    if (plat_env_get("QZT_DISABLE_DELAYED_COVREX_READ")) {
        if (!covrexi_ensure_loaded(db)) {
            // A database whose body cannot be read is not handed out half-built.
            covrexT previous = db->previousCurrent;
            // With the link cleared, the release leaves no current database, and the earlier one
            // is then set directly. It has to be saved before the handle is gone.
            db->previousCurrent = nullptr;
            covrexi_free_handle(db);
            covrexi_set_current_db(previous);
            return nullptr;
        }
    }
    return db;
}

covrexT covrexi_load_full(covrexT db)
{
    if (!covrexi_handle_ok(db))
        return nullptr;
    covrexT previous = covrexi_set_current_db(db);
    // The body is built from the top level, so no scope may be left open from earlier work.
    db->currentScope = nullptr;
    int result = readBody(db, db->path, 0, buildTreeCallback, db, 0);
    if (result == 0)
        covrexi_rollup_after_read(db);
    covrexi_set_current_db(previous);
    // A separator chosen through covrex_SetPathSeparator, perhaps before the delayed read, wins
    // over what the read left in the handle.
    if (db->callerSeparator)
        db->separator = db->callerSeparator;
    return result == 0 ? db : nullptr;
}

int covrexi_ensure_loaded(covrexT db)
{
    if (db->mode != COVREX_MODE_IN_MEMORY || db->loaded)
        return 1;
    // Being set before the read, the flag also stops calls made while reading, such as
    // historyLoad, from starting the read again.
    db->loaded = 1;  // a failing read is not repeated
    return covrexi_load_full(db) ? 1 : 0;
}

covrexT covrexi_open_read_stream(const char* path, int mode, int oldLayoutOption, covrexCBFuncT cb,
                                 void* userdata, int32_t clientApiVersion, int newLayoutOption)
{
    // A copy: the resolver's text lives only until its next use.
    const std::string mapped = covrexi_file_to_read(path);
    const char* readPath = mapped.c_str();
    // Unlike an in-memory open, the handle keeps the caller's path and only the reading uses the
    // resolved one, as nothing is read again later.
    covrexDb* db = createHandle(path, mode, clientApiVersion, 0, nullptr);
    if (!db)
        return nullptr;
    // The database is current only while the header and body are read, which includes the time the
    // callback runs.
    covrexT previous = covrexi_set_current_db(db);
    int result = readHeader(db, readPath);
    if (result == 0)
        result = readBody(db, readPath, oldLayoutOption, cb, userdata, newLayoutOption);
    covrexi_set_current_db(previous);
    if (result != 0) {
        covrexi_free_handle(db);
        return nullptr;
    }
    return db;
}

int covrexi_open_read_stream_alt(const char* path, covrexCBFuncT cb, void* userdata, int32_t clientApiVersion)
{
    if (!path) {
        COVREX_REPORT(6809);
        return -1;
    }
    covrexT db =
        covrexi_open_read_stream(path, COVREX_MODE_READ_STREAM_ALT, 0, cb, userdata, clientApiVersion, 0);
    if (!db)
        return -1;
    // The handle exists only for this call. The callback has already received the records, so
    // nothing remains to be returned but success or failure.
    covrexi_free_handle(db);
    return 0;
}

namespace {

covrexT openWriteStream(const char* path, int32_t clientApiVersion, int outputForm, const char* kind)
{
    // The output is made as a temporary beside the target and renamed over it at close,
    // so that an existing file stays whole until the new one is complete.
    std::string temp = path ? makeTempBeside(path) : std::string();
    // A null path and a temporary that could not be made end in the same report.
    if (temp.empty()) {
        reportOpenFailure(kind, path, "write");
        return nullptr;
    }
    covrexDb* db = createHandle(path, COVREX_MODE_WRITE_STREAM, clientApiVersion, outputForm, temp.c_str());
    if (!db) {
        plat_unlink(temp.c_str());
        return nullptr;
    }
    // Set only after createHandle has succeeded. covrexi_close renames the temporary only when
    // both names are present.
    db->finalPath = covrexi_strdup(db, path);
    db->tempPath = covrexi_strdup(db, temp.c_str());
    hs().streamWritten = 1;
    return db;
}

}  // namespace

covrexT covrexi_open_write_toc(const char* path, int32_t clientApiVersion)
{
    // The form is 1 for the TOC, 2 for the data file and 0 for a plain database. The text serves
    // only the report of a failed open.
    return openWriteStream(path, clientApiVersion, 1, "coverstore TOC");
}

covrexT covrexi_open_write_data(const char* path, int32_t clientApiVersion)
{
    return openWriteStream(path, clientApiVersion, 2, "coverstore data");
}

covrexT covrexi_open_write_stream_cb(covrexCBFuncT cb, void* userdata, int32_t clientApiVersion)
{
    covrexDb* db = createHandle(nullptr, COVREX_MODE_WRITE_STREAM_CB, clientApiVersion, 0, nullptr);
    if (!db)
        return nullptr;
    // The callback can be set after creation because createHandle writes no header in this mode.
    db->streamCallback = cb;
    db->streamUserData = userdata;
    hs().streamWritten = 1;
    return db;
}

int covrexi_finish_write(covrexT db)
{
    int result = 0;
    covrexT previous = covrexi_set_current_db(db);
    // A failed trailer is remembered, but the file is still closed below so that it does not stay
    // open.
    if (covrexi_write_file_trailer(db) != 0)
        result = -1;
    covrexi_set_current_db(previous);
    db->currentItem = nullptr;
    if (db->file) {
        int error = 0;
        // Cleared so that the text reported below belongs to the close and not to an earlier call.
        errno = 0;
        int closed = covrexi_file_close(db->file, &error);
        if (closed != 0) {
            // The final name comes first, because the caller does not know the name of the
            // temporary.
            const char* path = db->finalPath ? db->finalPath : (db->path ? db->path : "");
            if (error == 1) {
                std::string text = plat_errno_text(errno);
                COVREX_REPORT(6824, path, text.c_str());
            } else {
                COVREX_REPORT(6827, path);
            }
            result = -1;
        }
    }
    // Cleared even after a failed close, so the same file is not closed twice.
    db->file = nullptr;
    return result;
}

int covrexi_write_db(const char* path, covrexT db, covrexScopeT scope, int recurse, int64_t coverTypeMask)
{
    auto releaseIo = [db] { covrexi_stream_forget(db); };
    // When the per-test data exists only in the file about to be replaced, it is copied into
    // memory first. After that the old file can be closed.
    if (covrexi_per_test_data_only_in_file(db) && covrexi_paths_same_file(path, db->path)) {
        covrexi_copy_per_test_data(db);
        dropFile(db);
    }
    std::string temp = path ? makeTempBeside(path) : std::string();
    if (temp.empty() || openOutput(db, temp.c_str()) != 0) {
        if (!temp.empty())
            plat_unlink(temp.c_str());
        reportOpenFailure("COVREX", path, "write");
        releaseIo();
        return -1;
    }
    char* savedFinal = db->finalPath;
    // Borrows the caller's string so that covrexi_finish_write can name the target. The saved
    // value is put back before the function returns, as the string does not belong to the handle.
    db->finalPath = const_cast<char*>(path);

    int level = mergeLevelFor(db);
    covrexi_stats_init(covrexi_db_stats(db), 1, nullptr, db, COVREX_STATS_CLEAR, nullptr, nullptr);
    if (!db->valueMatrix)
        covrexi_value_matrix(db);
    // Only the two level bits are replaced. Options 0x14 with level 2 become 0x16.
    if (level != 0)
        db->summaryOptions = (db->summaryOptions & ~3u) | static_cast<uint32_t>(level);

    bool failed = covrexi_write_file_header(db) != 0 || covrexi_write_file_tables(db) != 0 ||
                  covrexi_write_design_units(db) != 0;
    covrexScope* testplan = nullptr;
    if (!failed) {
        // A given scope is written alone, with the caller's recurse. Without one, each top-level
        // tree is written in full and recurse is not used.
        if (scope) {
            failed =
                covrexi_write_scope_tree(db, static_cast<covrexScope*>(scope), recurse, coverTypeMask) != 0;
        } else {
            for (covrexScope* s = db->firstTop; s && !failed; s = s->next) {
                if (!testplan && s->type == COVREX_TESTPLAN)
                    testplan = s;
                failed = covrexi_write_scope_tree(db, s, 1, coverTypeMask) != 0;
            }
        }
    }
    if (!failed && testplan && db->elementTables) {
        int savedMode = db->mode;
        // ucis_Write has switched the mode for writing. The testplan coverage is computed with the
        // in-memory mode set, and the saved mode returns before the trailer is written.
        db->mode = COVREX_MODE_IN_MEMORY;
        int64_t total = 0, covered = 0;
        covrexi_compute_testplan_coverage(db, testplan, &total, &covered);
        db->mode = savedMode;
        db->testplanCovered = covered;
        db->testplanTotal = total;
    }
    // Runs after a failure too, because it is also what closes the file.
    if (covrexi_finish_write(db) != 0)
        failed = true;
    releaseIo();
    db->finalPath = savedFinal;
    // Only a complete file replaces the target; a failed one leaves the old file whole.
    if (failed || plat_replace_durably(temp.c_str(), path) != 0) {
        if (!failed) {
            std::string text = plat_errno_text(errno);
            COVREX_REPORT(6824, path, text.c_str());
        }
        plat_unlink(temp.c_str());
        covrexi_report_dropped_statements(db, nullptr);
        return -1;
    }
    covrexi_report_dropped_statements(db, path);
    return 0;
}

int covrexi_close(covrexT db)
{
    if (!covrexi_check_db(db))
        return -1;
    int result = 0;
    if (db->mode == COVREX_MODE_WRITE_STREAM) {
        // The last pending scope has to reach the file before the trailer does.
        covrexi_stream_flush_scope(db);
        // An object still open after the flush is reported, but the close goes on and its result
        // does not change.
        if (db->writerObject)
            COVREX_REPORT(6848, "ucis_WriteStreamScope");
        if (covrexi_finish_write(db) != 0)
            result = -1;
        covrexi_stream_forget(db);
        if (db->tempPath && db->finalPath) {
            if (result == 0 && plat_replace_durably(db->tempPath, db->finalPath) != 0) {
                std::string text = plat_errno_text(errno);
                COVREX_REPORT(6824, db->finalPath, text.c_str());
                result = -1;
            }
            // Reached for a failed write as well as for a failed rename. The temporary goes and
            // the old target remains.
            if (result != 0)
                plat_unlink(db->tempPath);
        }
    } else if (db->mode == COVREX_MODE_WRITE_STREAM_CB) {
        // The last pending object still reaches the callback.
        covrexi_stream_flush_scope(db);
        covrexi_stream_forget(db);
    } else {
        // An in-memory database is not saved here. Changes that were not written with ucis_Write
        // are lost with the handle.
        dropFile(db);
    }
    // The link stays until the release, which hands it on to any handle that remembered
    // this one.
    if (db->previousCurrent)
        covrexi_make_current(db->previousCurrent);
    // The handle is released whatever the result, so the caller must not use it again even after
    // -1.
    covrexi_free_handle(db);
    return result;
}

// ---------------------------------------------------------------------------------------
// the interface
// ---------------------------------------------------------------------------------------

extern "C" {

covrexT covrex_OpenV(const char* path, int32_t clientApiVersion)
{
    // Without a path a new, empty database is made. Unlike an opened one, it does not become the
    // current database.
    if (!path)
        return covrexi_create_handle(nullptr, COVREX_MODE_IN_MEMORY, clientApiVersion, 0);
    return covrexi_open_in_memory(path, COVREX_MODE_IN_MEMORY, clientApiVersion);
}

covrexT covrex_Open(const char* path) { return covrex_OpenV(path, COVREX_API_VERSION); }

int covrex_OpenReadStreamV(const char* path, covrexCBFuncT cb, void* userdata, int32_t clientApiVersion)
{
    if (!path) {
        COVREX_REPORT(6809);
        return -1;
    }
    covrexT db =
        covrexi_open_read_stream(path, COVREX_MODE_READ_STREAM, 0, cb, userdata, clientApiVersion, 0);
    if (!db)
        return -1;
    covrexi_free_handle(db);
    return 0;
}

int covrex_OpenReadStream(const char* path, covrexCBFuncT cb, void* userdata)
{
    return covrex_OpenReadStreamV(path, cb, userdata, COVREX_API_VERSION);
}

covrexT covrex_OpenWriteStreamV(const char* path, int32_t clientApiVersion)
{
    return openWriteStream(path, clientApiVersion, 0, "COVREX");
}

covrexT covrex_OpenWriteStream(const char* path) { return covrex_OpenWriteStreamV(path, COVREX_API_VERSION); }

int ucis_Write(covrexT db, const char* path, covrexScopeT scope, int recurse, int64_t coverTypeMask)
{
    if (!covrexi_check_db(db))
        return -1;
    if (!covrexi_need_full_tree(db, "ucis_Write"))
        return -1;
    // A limit of 1 is enough to learn whether there is any history node. Without one, only a trend
    // database or a pure testplan tree may be written.
    bool hasTests = covrexi_history_node_count(db, 1) > 0;
    bool trend = covrexi_is_trend_db(db) != 0;
    if (!hasTests && !trend && !onlyTestplans(db->firstTop)) {
        COVREX_REPORT(6807);
        return -1;
    }
    if (!path) {
        COVREX_REPORT(6809);
        return -1;
    }
    // The writers run with the mode set to callback streaming. It is set back right after
    // covrexi_write_db, and no return may be added between the two, or the handle would stop
    // counting as in-memory.
    db->mode = COVREX_MODE_WRITE_STREAM_CB;
    if (covrexi_change_tracking_on())
        covrexi_refresh_summary(db, nullptr, 1 | 2);
    int result = covrexi_write_db(path, db, scope, recurse, coverTypeMask);
    db->mode = COVREX_MODE_IN_MEMORY;
    // After a successful write the handle stands for the new file. A failed write leaves the old
    // name in place.
    if (result == 0)
        db->path = covrexi_strdup(db, path);
    return result;
}

int covrex_Write(covrexT db, const char* path, covrexScopeT scope, int recurse, int64_t coverTypeMask)
{
    return ucis_Write(db, path, scope, recurse, coverTypeMask);
}

int covrex_Close(covrexT db) { return covrexi_close(db); }

int ucis_Close(covrexT db) { return covrexi_close(db); }

int32_t covrex_DBVersion(covrexT db)
{
    if (!covrexi_handle_ok(db))
        return 0;
    return db->dbVersion > 0 ? db->dbVersion : COVREX_API_VERSION;
}

const char* covrex_Filename(covrexT db)
{
    if (!covrexi_check_db(db))
        return nullptr;
    return ucis_GetStringProperty(db, nullptr, -1, 0);
}

int covrex_IsModified(covrexT db)
{
    if (!covrexi_check_db(db))
        return 0;
    return ucis_GetIntProperty(db, nullptr, -1, 0);
}

int covrex_ModifiedSinceSim(covrexT db)
{
    if (!covrexi_check_db(db))
        return 0;
    // The body is read before the property is asked for; covrex_IsModified does without that.
    covrexi_ensure_loaded(db);
    return ucis_GetIntProperty(db, nullptr, -1, 1);
}

int covrex_SetPathSeparator(covrexT db, char separator)
{
    if (!covrexi_check_db(db))
        return -1;
    db->separator = separator;
    // Kept apart from separator so that covrexi_load_full can restore the choice. A zero character
    // counts as no choice there.
    db->callerSeparator = separator;
    return 0;
}

char covrex_GetPathSeparator(covrexT db)
{
    if (!covrexi_check_db(db))
        return 0;
    return db->separator;
}

int covrex_SetCompressionLevel(covrexT db, int level)
{
    if (level < 0)
        level = -1;
    // Without a handle the level becomes the default for handles created later. The stored level
    // is returned, so -5 gives -1.
    if (!db) {
        hs().defaultCompression = level;
        return level;
    }
    if (!covrexi_check_db(db))
        return -1;
    db->compressionLevel = level;
    return level;
}

}  // extern "C"

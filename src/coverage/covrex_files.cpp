// File tables and file handles, and the resolution of recorded source-file names.
#include "coverage/covrex_files.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/rbtree.h"
#include "coverage/covrex_attr.h"
#include "coverage/covrex_db.h"
#include "coverage/covrex_error.h"
#include "coverage/covrex_history.h"
#include "coverage/covrex_mem.h"
#include "coverage/covrex_nav.h"
#include "coverage/covrex_ops.h"
#include "coverage/covrex_scope.h"
#include "coverage/covrex_stream_write.h"
#include "platform/cwd.h"
#include "platform/file_ops.h"

namespace {

// The negative table id is what makes this handle invalid; its file index 0 alone would look like
// a first entry.
constexpr covrexFileHandleT kNullHandle{-1, 0};

/// One registered table under its id's decimal text.
struct RegEntry {
    // Room for any int32_t in decimal: "-2147483648" takes 11 characters and the ending zero.
    char key[16];
    covrexFileTable* table;
};

/// The registry of a database (db->fileTableRegistry) with its caches.
struct Registry {
    // Orders the RegEntry items by key text, so id 10 sorts before id 2; lookups need only a
    // consistent order.
    RBtree* tree;
    RegEntry* cached;                ///< the table looked up last
    // Also supplies the next automatic id, so it does not go down when a table is unregistered.
    int32_t registered;              ///< tables registered so far
    covrexFileTable* resolvedTable;  ///< the handle's last resolved file name
    int32_t resolvedNumber;
    const char* resolvedText;
};

// The tree passes the searched text first and a stored RegEntry second, so the two arguments have
// different types.
int32_t compareKey(const void* key, const void* item)
{
    return std::strcmp(static_cast<const char*>(key), static_cast<const RegEntry*>(item)->key);
}

// Gives the registry of db and makes it on first use when create is set; without create the result
// can be NULL. Fields not set here are later read as zero or NULL, so this counts on covrexi_alloc
// handing out zeroed memory.
Registry* registry(covrexT db, bool create)
{
    auto* r = static_cast<Registry*>(db->fileTableRegistry);
    if (!r && create) {
        r = static_cast<Registry*>(covrexi_alloc(db, sizeof(Registry)));
        // The database is made current around tree calls that can allocate or free, and the
        // previous one is put back, so a caller working on another database is not disturbed.
        covrexT previous = covrexi_set_current_db(db);
        r->tree = RBcreate(compareKey, covrexi_tree_alloc, covrexi_tree_free_noop);
        covrexi_set_current_db(previous);
        // Valid handles have indexes from 0 up, so -1 cannot match one before the first name is
        // resolved.
        r->resolvedNumber = -1;
        db->fileTableRegistry = r;
    }
    return r;
}

void keyOf(int32_t id, char (&key)[16]) { std::snprintf(key, sizeof key, "%d", id); }

void registerTable(covrexT db, covrexFileTable* t)
{
    Registry* r = registry(db, true);
    auto* e = static_cast<RegEntry*>(covrexi_alloc(db, sizeof(RegEntry)));
    keyOf(t->id, e->key);
    e->table = t;
    covrexT previous = covrexi_set_current_db(db);
    // When the id is already registered, the tree gives the address of the present item, and the
    // new entry takes its place. Lookups of that id then give the table registered last.
    if (void** present = RBinsert(r->tree, e->key, e))
        *present = e;
    covrexi_set_current_db(previous);
    r->cached = e;
    ++r->registered;
}

void unregisterTable(covrexT db, covrexFileTable* t)
{
    Registry* r = registry(db, false);
    if (!r)
        return;
    char key[16];
    keyOf(t->id, key);
    auto* e = static_cast<RegEntry*>(RBfind(r->tree, key));
    // Another table may have taken over this id since; its entry must stay, so only an entry that
    // still refers to t is deleted.
    if (!e || e->table != t)
        return;
    covrexT previous = covrexi_set_current_db(db);
    RBdelete(r->tree, key);
    covrexi_set_current_db(previous);
    // covrexi_file_table_lookup asks the cached entry before the tree, so leaving it set would
    // keep the removed table reachable.
    if (r->cached == e)
        r->cached = nullptr;
}

// Scopes of these two types are handled as having no file table: lookups find nothing, and
// appending is refused with 6800. A NULL scope, which stands for the database, gives false.
bool compactScope(const covrexScope* s) { return s && (s->type == COVREX_TOGGLE || s->type == COVREX_GROUP); }

covrexFileTable* ownTable(covrexScope* s)
{
    covrexFullScope* f = covrexi_full(s);
    return f ? static_cast<covrexFileTable*>(f->ownFileTable) : nullptr;
}

/// The table a call uses for a scope argument; design units without a table of their
/// own use the database's where duUsesDb is set.
covrexFileTable* tableFor(covrexT db, covrexScope* scope, bool duUsesDb)
{
    if (!scope)
        return static_cast<covrexFileTable*>(db->fileTable);
    if (compactScope(scope))
        return nullptr;
    // A scope's own table comes first even for a design unit; the database's table is only the
    // fallback.
    if (covrexFileTable* t = ownTable(scope))
        return t;
    if (duUsesDb && covrexi_is_du_type(scope->type))
        return static_cast<covrexFileTable*>(db->fileTable);
    return nullptr;
}

// Relies on numbers rising along the list. Numbers can have gaps after covrex_FileTableRemove, so
// being below count does not prove that an entry exists.
covrexFileEntry* entryByNumber(covrexFileTable* t, int number)
{
    if (!t || number < 0 || number >= t->count)
        return nullptr;
    // Starting at the last hit makes reading in rising order cheap: with the cursor at 5, number 7
    // is reached in two steps, while number 3 starts again from the first entry.
    covrexFileEntry* e = t->cursor && t->cursor->number <= number ? t->cursor : t->first;
    for (; e; e = e->next) {
        if (e->number == number) {
            t->cursor = e;
            return e;
        }
        // Passing the number means it falls in a gap, so the rest of the list need not be walked.
        if (e->number > number)
            break;
    }
    return nullptr;
}

bool isSep(char c) { return c == '/' || c == '\\'; }

/// Absolute in the sense of either system: a drive letter and ':', or two leading
/// separators (a network name).
bool absoluteRemainder(const char* s)
{
    // The second character is read only after the first proved to be a letter or separator, so an
    // empty string is not read past its end.
    if (((s[0] >= 'a' && s[0] <= 'z') || (s[0] >= 'A' && s[0] <= 'Z')) && s[1] == ':')
        return true;
    return isSep(s[0]) && isSep(s[1]);
}

// Wider than absoluteRemainder: a single leading separator is enough here.
bool absoluteName(const char* s) { return s[0] == '/' || s[0] == '\\' || absoluteRemainder(s); }

/// Reduces name against workDir: *name moves past "workDir/" when it begins with it.
/// *dropWorkDir is set when the rest is absolute.
void splitPathPrefix(const char** name, const char* workDir, bool* dropWorkDir)
{
    *dropWorkDir = false;
    if (!workDir || !*workDir || !*name)
        return;
    const char* n = *name;
    const char* w = workDir;
    // '/' and '\\' match each other, all other characters exactly. For workDir "/w/a" and name
    // "/w/a/x.v" the walk stops with n at "/x.v" and w at its end.
    while (*w && *n && (*w == *n || (isSep(*w) && isSep(*n)))) {
        ++w;
        ++n;
    }
    if (*w)
        return;
    // The prefix must end at a folder border. With workDir "/w/a", the name "/w/ab/x.v" also uses
    // up workDir but stops at 'b', so the name stays whole. workDir is not empty here, so w[-1] is
    // inside it.
    if (isSep(w[-1])) {
        // The work directory ended with its own separator.
    } else if (isSep(*n)) {
        ++n;
    } else {
        return;
    }
    *name = n;
    // With workDir "/w", the name "/w/C:/x.v" leaves "C:/x.v", which is complete by itself and
    // must not be joined to the work directory again.
    if (absoluteRemainder(n))
        *dropWorkDir = true;
}

// A name ending in a separator gives an empty base name; one without separators is returned whole.
const char* baseName(const char* s)
{
    const char* b = s;
    for (const char* p = s; *p; ++p)
        if (isSep(*p))
            b = p + 1;
    return b;
}

std::string joined(const char* dir, const char* name)
{
    if (!dir || !*dir)
        return name ? name : "";
    // '/' joins only when one of the parts has a '/' and neither has a '\\'. So "/w" and "x.v"
    // give "/w/x.v", while "work" and "x.v", with no separator to go by, give "work\x.v".
    bool slash = std::strchr(dir, '/') || std::strchr(name, '/');
    bool backslash = std::strchr(dir, '\\') || std::strchr(name, '\\');
    return std::string(dir) + (slash && !backslash ? '/' : '\\') + name;
}

std::string currentDirectory()
{
    std::string cwd;
    // A failure leaves an empty text, which the callers pass on and which then counts as no work
    // directory.
    if (!plat_getcwd(&cwd))
        cwd.clear();
    return cwd;
}

covrexFileHandleT handleOf(const covrexFileTable* t, int number) { return covrexFileHandleT{t->id, number}; }

/// Matching rule of find-or-append: equal base names and equal (split) names or equal
/// joined texts.
bool entryMatches(const covrexFileEntry* e, const char* name, const char* workDir)
{
    // Base names are compared first because this needs no allocation and rules out most entries
    // before the texts are joined.
    if (std::strcmp(baseName(e->name), baseName(name)) != 0)
        return false;
    if (std::strcmp(e->name, name) == 0)
        return true;
    // Finds one file recorded with different splits: "/w" with "src/a.v" and "/w/src" with "a.v"
    // both join to "/w/src/a.v".
    return joined(e->workDir, e->name) == joined(workDir, name);
}

covrexFileEntry* findEntry(covrexFileTable* t, const char* name, const char* workDir)
{
    if (!t)
        return nullptr;
    // The search runs from the cursor to the end and then from the first entry up to the cursor,
    // so each entry is tried once. When several entries match, the result is the next one from the
    // cursor, not necessarily the lowest number.
    covrexFileEntry* start = t->cursor ? t->cursor : t->first;
    for (covrexFileEntry* e = start; e; e = e->next)
        if (entryMatches(e, name, workDir))
            return t->cursor = e;
    for (covrexFileEntry* e = t->first; e && e != start; e = e->next)
        if (entryMatches(e, name, workDir))
            return t->cursor = e;
    return nullptr;
}

// --- resolution ---

std::unordered_map<std::string, std::string>& resolveCache()
{
    // Callers receive pointers into the stored texts. An unordered_map keeps its elements in place
    // when it grows, so these pointers last until the cache is cleared.
    static std::unordered_map<std::string, std::string> cache;
    return cache;
}

bool exists(const std::string& path) { return plat_access(path.c_str(), 0) == 0; }

std::string probeForm(const std::string& s);

/// What the source search learnt once per process: reports resolve the same names many
/// times, often on network file systems, so no answer is asked of the disk twice.
struct SearchMemory {
    std::unordered_set<std::string> missing;           ///< paths known not to exist
    std::vector<std::string> missingPrefixes;          ///< folders known not to exist
    std::unordered_map<std::string, bool> searchDirs;  ///< search folder -> it exists
    // Tells a variable that is not set from one not read yet, since both leave envDir empty.
    bool haveEnvDir = false;
    std::string envDir;  ///< ZNV_WD as first read
};

SearchMemory& searchMemory()
{
    static SearchMemory memory;
    return memory;
}

/// Whether path exists, answered from what earlier calls found missing: a path under a
/// missing folder is not looked for, and a missing path records its first missing folder.
bool existsRemembered(const std::string& path)
{
    SearchMemory& m = searchMemory();
    // Only absence is remembered here. A path that exists is asked of the disk each time, while
    // one created after it was found missing stays missing until covrexi_reset_resolve_cache.
    if (m.missing.count(path))
        return false;
    // The '/' after the prefix is required, so a missing "/p/lib" answers for "/p/lib/a.v" but not
    // for "/p/library/a.v".
    for (const std::string& prefix : m.missingPrefixes)
        if (path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0 &&
            path[prefix.size()] == '/')
            return false;
    if (exists(path))
        return true;
    // Walks from the top folder down and stores the highest one that is missing, which covers the
    // most later paths. For "/p/q/r/a.v" without "/p/q", "/p" is found, "/p/q" is stored and
    // "/p/q/r" is not asked for. Starting at 1 skips the root's own slash.
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        std::string prefix = path.substr(0, slash);
        if (!exists(prefix)) {
            m.missingPrefixes.push_back(std::move(prefix));
            return false;
        }
    }
    // Every folder on the way exists, so only this one path is recorded.
    m.missing.insert(path);
    return false;
}

/// A search folder of the kinds that do not change while the process runs, checked once.
bool searchDirExists(const std::string& dir)
{
    auto& dirs = searchMemory().searchDirs;
    auto it = dirs.find(dir);
    // Both answers are kept, so a folder made later is not noticed before the reset.
    if (it == dirs.end())
        it = dirs.emplace(dir, exists(probeForm(dir))).first;
    return it->second;
}

const std::string& envSearchDir()
{
    SearchMemory& m = searchMemory();
    if (!m.haveEnvDir) {
        const char* wd = std::getenv("ZNV_WD");
        m.envDir = wd ? wd : "";
        m.haveEnvDir = true;
    }
    return m.envDir;
}

/// The probing form of a stored name: separators of the other system become '/'.
std::string probeForm(const std::string& s)
{
    // Works on a copy: the converted text serves disk calls only, and callers are given the name
    // with its recorded separators.
    std::string out = s;
    for (char& c : out)
        if (c == '\\')
            c = '/';
    return out;
}

std::string directoryOf(const char* path)
{
    if (!path)
        return {};
    std::string p = path;
    size_t slash = p.find_last_of("/\\");
    if (slash == std::string::npos)
        return {};
    // A file directly under the root keeps "/" as its folder: "/a.v" gives "/" and "/d/a.v" gives
    // "/d". A bare name gives an empty text, which the source search skips.
    return slash == 0 ? std::string("/") : p.substr(0, slash);
}

}  // namespace

// ---------------------------------------------------------------------------------------
// tables
// ---------------------------------------------------------------------------------------

covrexFileTable* covrexi_file_table_lookup(covrexT db, int32_t id)
{
    Registry* r = registry(db, false);
    if (!r)
        return nullptr;
    char key[16];
    keyOf(id, key);
    // Calls in a row often concern one table, so the last hit is compared before the tree is
    // searched.
    if (r->cached && std::strcmp(r->cached->key, key) == 0)
        return r->cached->table;
    auto* e = static_cast<RegEntry*>(RBfind(r->tree, key));
    if (!e)
        return nullptr;
    r->cached = e;
    return e->table;
}

covrexFileTable* covrexi_new_file_table(covrexT db, int32_t id)
{
    auto* t = static_cast<covrexFileTable*>(covrexi_alloc(db, sizeof(covrexFileTable)));
    Registry* r = registry(db, true);
    // An id of -1 asks for an automatic one: the first table registered gets 0, the next 1. The
    // registry must exist before this, since its counter supplies the value.
    t->id = id == -1 ? r->registered : id;
    registerTable(db, t);
    return t;
}

int32_t covrexi_file_table_id(const void* table)
{
    // -1 for no table is also the table id of the null handle.
    return table ? static_cast<const covrexFileTable*>(table)->id : -1;
}

void covrexi_file_table_set_id(covrexT db, void* table, int32_t id)
{
    auto* t = static_cast<covrexFileTable*>(table);
    if (!t || t->id == id)
        return;
    // The tree key is built from t->id, so the old entry has to be removed before the id changes.
    // Handles made with the old id no longer lead to this table.
    unregisterTable(db, t);
    t->id = id;
    Registry* r = registry(db, true);
    int32_t keep = r->registered;
    registerTable(db, t);
    r->registered = keep;  // a table renamed is not a table added
}

// Fills an entry in its reduced form: "/w/src/a.v" with workDir "/w" is stored as name "src/a.v"
// and workDir "/w", while "/x/a.v" keeps its full name and no work directory. An empty work
// directory becomes NULL and a missing time stamp becomes "". The texts are copied through the
// database; linking the entry into a table is left to the caller.
void covrexi_init_file_entry(covrexT db, covrexFileEntry* e, const char* name, const char* workDir,
                             const char* timeStamp, const char* altName, int32_t number)
{
    bool drop = false;
    splitPathPrefix(&name, workDir, &drop);
    if (drop || absoluteName(name))
        workDir = nullptr;
    e->name = covrexi_strdup(db, name);
    e->workDir = workDir && *workDir ? covrexi_strdup(db, workDir) : nullptr;
    e->timeStamp = covrexi_strdup(db, timeStamp ? timeStamp : "");
    e->altName = covrexi_strdup(db, altName);
    e->number = number;
    e->next = nullptr;
}

// ---------------------------------------------------------------------------------------
// adding and finding
// ---------------------------------------------------------------------------------------

int covrexi_file_append(covrexT db, covrexFileHandleT* fh, covrexScope* scope, const char* name,
                        const char* workDir, const char* timeStamp, const char* altName)
{
    if (!covrexi_check_db(db))
        return -1;
    // Cleared before the checks that follow, so those failures leave an invalid handle and not an
    // old one.
    if (fh)
        *fh = kNullHandle;
    if (compactScope(scope) || (scope && scope->type == 0)) {
        COVREX_REPORT(6800);
        return -1;
    }
    if (!name)
        return -1;
    if (db->mode == COVREX_MODE_IN_MEMORY)
        covrexi_ensure_loaded(db);
    // Asks for the scope's own table without falling back to the database's, so a design unit that
    // adds a file gets a table of its own.
    covrexFileTable* t = scope ? ownTable(scope) : static_cast<covrexFileTable*>(db->fileTable);
    if (!t) {
        t = covrexi_new_file_table(db, -1);
        if (scope) {
            t->owner = scope;
            covrexi_full(scope)->ownFileTable = t;
        } else {
            db->fileTable = t;
        }
    }
    // Without a handle to fill, the call only makes sure that the table exists; no entry is added.
    if (!fh)
        return 0;
    auto* e = static_cast<covrexFileEntry*>(covrexi_alloc(db, sizeof(covrexFileEntry)));
    // The number comes from count, which removals do not lower, so a number is not given twice and
    // the list stays in rising order. Equal names are not looked for here;
    // covrexi_file_handle_by_name does that before it appends.
    covrexi_init_file_entry(db, e, name, workDir, timeStamp, altName, t->count);
    if (t->last)
        t->last->next = e;
    else
        t->first = e;
    t->last = e;
    ++t->count;
    t->cursor = e;
    *fh = handleOf(t, e->number);
    // Only entries of the database's own table are written to the stream at this point. They go
    // out in their reduced form, as stored in the entry.
    if (db->mode == COVREX_MODE_WRITE_STREAM && !scope) {
        covrexi_stream_file_entry(db, e->name, e->workDir, e->timeStamp, e->altName);
    }
    covrexi_mark_db_modified(db, scope, 0);
    return 0;
}

int covrexi_file_table_append(covrexT db, covrexFileHandleT* fh, covrexScope* scope, const char* name,
                              const char* workDir)
{
    return covrexi_file_append(db, fh, scope, name, workDir, nullptr, nullptr);
}

int covrexi_file_table_append_cwd(covrexT db, covrexFileHandleT* fh, covrexScope* scope, const char* name)
{
    std::string cwd = currentDirectory();
    return covrexi_file_append(db, fh, scope, name, cwd.c_str(), nullptr, nullptr);
}

// The entry of the scope's table that a name finds (with altName, also an entry of that
// alternative name and the same base name): 1 with *fh set, 0 when none, -1 for a bad
// database or name.
static int findByName(covrexT db, covrexFileHandleT* fh, covrexScope* scope, const char* name,
                      const char* workDir, const char* altName)
{
    if (!covrexi_check_db(db))
        return -1;
    if (!name)
        return -1;
    if (db->mode == COVREX_MODE_IN_MEMORY)
        covrexi_ensure_loaded(db);
    const char* split = name;
    bool drop = false;
    // The name is reduced as covrexi_init_file_entry reduces it before storing, so that both sides
    // of the comparison have the same form.
    splitPathPrefix(&split, workDir, &drop);
    const char* wd = drop ? nullptr : workDir;
    if (compactScope(scope))
        return 0;
    // A design unit without a table finds nothing here instead of a database entry, so the
    // find-or-append calls add the file to the unit itself.
    covrexFileTable* t = tableFor(db, scope, false);
    if (covrexFileEntry* e = findEntry(t, split, wd)) {
        if (fh)
            *fh = handleOf(t, e->number);
        return 1;
    }
    // A second, looser pass for entries the name did not find: the alternative names must be
    // equal, but only the base names are compared, so the folders may differ.
    for (covrexFileEntry* e = t ? t->first : nullptr; e && altName; e = e->next) {
        if (e->altName && std::strcmp(e->altName, altName) == 0 &&
            std::strcmp(baseName(e->name), baseName(split)) == 0) {
            t->cursor = e;
            if (fh)
                *fh = handleOf(t, e->number);
            return 1;
        }
    }
    return 0;
}

int covrexi_file_find(covrexT db, covrexFileHandleT* fh, covrexScope* scope, const char* name,
                      const char* workDir, const char* altName)
{
    // A bad database or name (-1) counts as not found.
    return findByName(db, fh, scope, name, workDir, altName) > 0 ? 1 : 0;
}

int covrexi_file_handle_by_name(covrexT db, covrexFileHandleT* fh, covrexScope* scope, const char* name,
                                const char* workDir)
{
    const int found = findByName(db, fh, scope, name, workDir, nullptr);
    if (found != 0)
        return found > 0 ? 0 : -1;
    // Reached only for "none found"; errors have returned above. A scope that cannot hold a table
    // also gets here, and covrexi_file_append refuses it.
    return covrexi_file_append(db, fh, scope, name, workDir, nullptr, nullptr);
}

int covrexi_file_handle_by_name_cwd(covrexT db, covrexFileHandleT* fh, covrexScope* scope, const char* name)
{
    std::string cwd = currentDirectory();
    return covrexi_file_handle_by_name(db, fh, scope, name, cwd.c_str());
}

int covrexi_file_handle_by_name_alt(covrexT db, covrexFileHandleT* fh, covrexScope* scope, const char* name,
                                    const char* workDir, const char* altName)
{
    const int found = findByName(db, fh, scope, name, workDir, altName);
    if (found != 0)
        return found > 0 ? 0 : -1;
    // A local handle is used because the append adds no entry without one and the new index is
    // needed for the alternative name, even when the caller wants no handle.
    covrexFileHandleT made = kNullHandle;
    if (covrexi_file_append(db, &made, scope, name, workDir, nullptr, nullptr) != 0)
        return -1;
    if (fh)
        *fh = made;
    covrex_FileTableUpdateName(db, scope, made.fileindex, altName);
    return 0;
}

int covrexi_file_handle_of_entry(covrexT db, covrexFileHandleT* fh, covrexScope* scope, int number)
{
    if (!covrexi_check_db(db) || !fh)
        return -1;
    *fh = kNullHandle;
    if (compactScope(scope)) {
        COVREX_REPORT(6800);
        return -1;
    }
    covrexFileTable* t = scope ? ownTable(scope) : static_cast<covrexFileTable*>(db->fileTable);
    // A number without an entry is no error: the call returns 0 and leaves the null handle, so the
    // caller has to test the handle.
    if (entryByNumber(t, number))
        *fh = handleOf(t, number);
    return 0;
}

int covrexi_file_handle_renumber(covrexT db, covrexFileHandleT* out, const covrexFileHandleT* fh, int number)
{
    if (!covrexi_check_db(db) || !out)
        return -1;
    *out = kNullHandle;
    // fh only says which table is meant. Its file index has to be non-negative but is not looked
    // up.
    if (!fh || fh->tableid < 0 || fh->fileindex < 0)
        return -1;
    covrexFileTable* t = covrexi_file_table_lookup(db, fh->tableid);
    if (!t || t->count < number)
        return -1;
    *out = handleOf(t, number);
    return 0;
}

// ---------------------------------------------------------------------------------------
// entries
// ---------------------------------------------------------------------------------------

static covrexFileEntry* entryOf(covrexT db, covrexScope* scope, int number, bool duUsesDb)
{
    if (!covrexi_check_db(db))
        return nullptr;
    // The contents have to be loaded before the table is fetched, because the scope or database
    // may have no table until then.
    if (db->mode == COVREX_MODE_IN_MEMORY)
        covrexi_ensure_loaded(db);
    return entryByNumber(tableFor(db, scope, duUsesDb), number);
}

int covrexi_scope_file_table_size(covrexT db, covrexScope* scope)
{
    // A NULL scope is refused here, since covrex_FileTableSize would take it to mean the
    // database's table.
    if (!db || !scope)
        return -1;
    return covrex_FileTableSize(db, scope);
}

const char* covrexi_file_table_workdir(covrexT db, covrexScope* scope, int number)
{
    // No fallback to the database for design units, unlike covrex_FileTableName; the time stamp
    // and alternative name calls do the same.
    covrexFileEntry* e = entryOf(db, scope, number, false);
    return e ? e->workDir : nullptr;
}

const char* covrexi_file_table_time(covrexT db, covrexScope* scope, int number)
{
    covrexFileEntry* e = entryOf(db, scope, number, false);
    return e ? e->timeStamp : nullptr;
}

const char* covrexi_file_table_alt_name(covrexT db, covrexScope* scope, int number)
{
    covrexFileEntry* e = entryOf(db, scope, number, false);
    return e ? e->altName : nullptr;
}

int covrexi_file_table_set_entry(covrexT db, covrexScope* scope, int number, const char* name,
                                 const char* workDir)
{
    covrexFileEntry* e = entryOf(db, scope, number, true);
    if (!e)
        return -1;
    // A NULL name keeps the present one, and a new name is stored as given, without being reduced
    // against workDir.
    if (name && std::strcmp(e->name, name) != 0)
        e->name = covrexi_strdup(db, name);
    const char* oldWd = e->workDir ? e->workDir : "";
    const char* newWd = workDir ? workDir : "";
    // Unlike the name, a NULL or empty workDir is a real value: it removes the work directory.
    if (std::strcmp(oldWd, newWd) != 0)
        e->workDir = *newWd ? covrexi_strdup(db, newWd) : nullptr;
    covrexi_mark_db_modified(db, scope, 0);
    return 0;
}

int covrexi_file_table_substitute(covrexT db, covrexScope* scope, int number, const char* oldText,
                                  const char* newText)
{
    covrexFileEntry* e = entryOf(db, scope, number, true);
    if (!e || !e->name || !*e->name || !oldText || !*oldText)
        return -1;
    const std::string from = oldText;
    const std::string to = newText ? newText : "";
    // Replaces the first occurrence only, and leaves *out alone when there is none, so the
    // attempts below can share one result.
    auto replaced = [&](const char* text, std::string* out) {
        std::string s = text ? text : "";
        size_t at = s.find(from);
        if (at == std::string::npos)
            return false;
        s.replace(at, from.size(), to);
        *out = s;
        return true;
    };
    std::string result;
    if (replaced(e->name, &result)) {
        e->name = covrexi_strdup(db, result.c_str());
    } else if (e->workDir && replaced(e->workDir, &result)) {
        e->workDir = covrexi_strdup(db, result.c_str());
    } else if (replaced(joined(e->workDir, e->name).c_str(), &result)) {
        // The old text may span the border between folder and name, so the joined text is tried
        // last and split again at its last separator. With "/old/proj" and "src/a.v", replacing
        // "proj/src" by "p2" gives "/old/p2/a.v", stored as "/old/p2" and "a.v".
        size_t slash = result.find_last_of("/\\");
        if (slash == std::string::npos) {
            e->workDir = nullptr;
            e->name = covrexi_strdup(db, result.c_str());
        } else {
            e->workDir = covrexi_strdup(db, result.substr(0, slash).c_str());
            e->name = covrexi_strdup(db, result.substr(slash + 1).c_str());
        }
    } else {
        return -1;
    }
    covrexi_mark_db_modified(db, scope, 0);
    return 0;
}

int covrexi_set_scope_file_table_id(covrexT db, covrexScope* scope, const covrexFileHandleT* fh)
{
    if (!covrexi_check_db_scope(db, scope))
        return -1;
    covrexFileTable* t = ownTable(scope);
    if (!fh || fh->tableid < 0 || fh->fileindex < 0 || !t)
        return -1;
    // Gives the scope's table the id that fh carries; the file index is only checked for being
    // non-negative.
    covrexi_file_table_set_id(db, t, fh->tableid);
    covrexi_mark_db_modified(db, scope, 0);
    return 0;
}

// ---------------------------------------------------------------------------------------
// the file system
// ---------------------------------------------------------------------------------------

const char* covrexi_resolve_file_path(const char* workDir, const char* name, covrexT db, int noExistenceCheck)
{
    if (!name || !*name)
        return nullptr;
    // Returns the caller's own pointer, so the result lives only as long as name does. The same
    // holds for a relative name found from the current directory below.
    if (name[0] == '/' || name[0] == '\\')
        return name;
    if (!noExistenceCheck && existsRemembered(probeForm(name)))
        return name;
    auto& cache = resolveCache();
    if (auto it = cache.find(name); it != cache.end())
        return it->second.c_str();

    // Tried in this order: the caller's work directory, the ZNV_WD folder, the folder of the
    // database, the RUNCWD attribute of its first test and the folder of that test's physical
    // name. The first folder holding the file wins.
    std::string candidates[5];
    if (workDir)
        candidates[0] = workDir;
    candidates[1] = envSearchDir();
    if (db && covrexi_handle_ok(db)) {
        candidates[2] = directoryOf(db->path);
        covrexObjT first = covrexi_next_test(db, nullptr);
        if (first) {
            if (const covrexAttrValueT* v = covrexi_attr_match(db, first, -1, "RUNCWD");
                v && v->type == COVREX_ATTR_STRING && v->u.svalue)
                candidates[3] = v->u.svalue;
            int32_t kind = 0;
            if (covrexi_history_kind_of(first, &kind) && kind == COVREX_HISTORY_TEST)
                candidates[4] = directoryOf(static_cast<covrexHistoryNode*>(first)->physicalName);
        }
    }
    std::string result = name;
    const std::string* previous = nullptr;
    for (const std::string& dir : candidates) {
        // Skips folders that are not known and one equal to the folder considered just before it,
        // so the same path is not built twice in a row.
        if (dir.empty() || (previous && *previous == dir))
            continue;
        previous = &dir;
        // The folders of the environment, the database and its first test are looked at
        // once per process; the caller's folder goes through the missing-path memory.
        if (&dir != &candidates[0] && !searchDirExists(dir))
            continue;
        // The result keeps the separators as recorded; only the probe uses the converted form.
        std::string path = dir + '/' + name;
        if (existsRemembered(probeForm(path))) {
            result = path;
            break;
        }
    }
    // A name found nowhere is cached as itself, so callers get the recorded text back and the
    // folders are not searched for it again.
    return cache.emplace(name, result).first->second.c_str();
}

void covrexi_reset_resolve_cache()
{
    // This frees the texts that covrexi_resolve_file_path returned out of the cache, so pointers
    // to them must not be used afterwards.
    resolveCache().clear();
    searchMemory() = SearchMemory{};
}

static bool identity(const char* path, uint64_t* dev, uint64_t* ino)
{
    PlatFileInfo st;
    // The outputs are written only on success, so callers must test the result before they read
    // them.
    if (!path || plat_stat(probeForm(path).c_str(), &st) != 0)
        return false;
    *dev = st.dev;
    *ino = st.ino;
    return true;
}

const char* covrexi_file_time_of_path(covrexT db, const char* path)
{
    if (!covrexi_check_db(db))
        return nullptr;
    if (!path) {
        COVREX_REPORT(6809);
        return nullptr;
    }
    uint64_t dev;
    uint64_t ino;
    // Files are compared by device and inode, so path may be spelled differently from the recorded
    // name or reach the file through a link.
    if (!identity(path, &dev, &ino))
        return nullptr;
    auto* t = static_cast<covrexFileTable*>(db->fileTable);
    for (covrexFileEntry* e = t ? t->first : nullptr; e; e = e->next) {
        uint64_t d;
        uint64_t i;
        const char* resolved = covrexi_resolve_file_path(e->workDir, e->name, db, 0);
        if (!identity(resolved, &d, &i) || d != dev || i != ino)
            continue;
        // An empty stamp or "0" counts as no time recorded. The search then goes on, since another
        // entry of the same file may have a usable one.
        if (e->timeStamp && *e->timeStamp && std::strcmp(e->timeStamp, "0") != 0)
            return e->timeStamp;
    }
    return nullptr;
}

static int newerThan(const char* path, const char* stamp)
{
    if (!path || !stamp || !*stamp)
        return 0;
    PlatFileInfo info;
    if (plat_stat(probeForm(path).c_str(), &info) != 0)
        return 0;
    char* end = nullptr;
    long long recorded = std::strtoll(stamp, &end, 10);
    // No digits were converted, so there is no time to compare with. As in the other cases without
    // an answer, the result is 0, the same as for an unchanged file.
    if (end == stamp)
        return 0;
    // Differences of up to two seconds are ignored: for a recorded 1000, a file time of 1002 gives
    // 0 and 1003 gives 1. A file older than its stamp is not reported as changed.
    return info.mtime > recorded + 2 ? 1 : 0;
}

int covrexi_file_changed(covrexT db, const char* path)
{
    return newerThan(path, covrexi_file_time_of_path(db, path));
}

int covrexi_file_entry_changed(covrexT db, const char* path, int number)
{
    // The stamp is taken from the database's table by number, and path only says which file on
    // disk to ask, so the two need not have the same text.
    return newerThan(path, covrexi_file_table_time(db, nullptr, number));
}

// ---------------------------------------------------------------------------------------
// the calls
// ---------------------------------------------------------------------------------------

extern "C" {

int covrex_CreateNullFileHandle(covrexFileHandleT* fh)
{
    if (!fh)
        return -1;
    *fh = kNullHandle;
    return 0;
}

int covrex_IsValidFileHandle(covrexT, const covrexFileHandleT* fh)
{
    // Tests only the signs of both fields; whether the table and the entry exist shows when the
    // handle is looked up.
    return fh && fh->tableid >= 0 && fh->fileindex >= 0 ? 1 : 0;
}

int covrex_GetFileNum(covrexT db, const covrexFileHandleT* fh)
{
    if (!covrexi_check_db(db))
        return -1;
    if (!fh) {
        COVREX_REPORT(6825, 2, "covrex_GetFileNum");
        return -1;
    }
    // The null handle gives 0 here, like a first entry, so validity has to be tested separately.
    return fh->fileindex;
}

covrexScopeT covrex_GetFileTableScope(covrexT db, const covrexFileHandleT* fh)
{
    if (!covrexi_check_db(db) || !covrex_IsValidFileHandle(db, fh))
        return nullptr;
    covrexFileTable* t = covrexi_file_table_lookup(db, fh->tableid);
    // covrexi_file_append sets no owner on a table it makes for the database itself, so a NULL
    // result does not by itself mean a bad handle.
    return t ? t->owner : nullptr;
}

int covrex_FileTableSize(covrexT db, covrexScopeT scope)
{
    if (!covrexi_check_db(db))
        return 0;
    if (db->mode == COVREX_MODE_IN_MEMORY)
        covrexi_ensure_loaded(db);
    covrexFileTable* t = tableFor(db, scope, true);
    // This is the count of numbers given out. After a removal it includes the gap, so a loop over
    // the numbers must expect some without an entry.
    return t ? t->count : 0;
}

const char* covrex_FileTableName(covrexT db, covrexScopeT scope, int number)
{
    covrexFileEntry* e = entryOf(db, scope, number, true);
    return e ? covrexi_resolve_file_path(e->workDir, e->name, db, 0) : nullptr;
}

const char* covrex_GetFileName(covrexT db, const covrexFileHandleT* fh)
{
    if (!covrexi_check_db(db) || !covrex_IsValidFileHandle(db, fh))
        return nullptr;
    if (db->mode == COVREX_MODE_IN_MEMORY)
        covrexi_ensure_loaded(db);
    covrexFileTable* t = covrexi_file_table_lookup(db, fh->tableid);
    if (!t)
        return nullptr;
    Registry* r = registry(db, true);
    // Repeated calls for one handle are answered from the last result, without walking the list or
    // touching the disk.
    if (r->resolvedTable == t && r->resolvedNumber == fh->fileindex && r->resolvedText)
        return r->resolvedText;
    covrexFileEntry* e = entryByNumber(t, fh->fileindex);
    if (!e)
        return nullptr;
    r->resolvedTable = t;
    r->resolvedNumber = fh->fileindex;
    r->resolvedText = covrexi_resolve_file_path(e->workDir, e->name, db, 0);
    return r->resolvedText;
}

const char* covrex_FileInfoToString(covrexT db, const covrexFileHandleT* fh)
{
    if (!covrexi_check_db(db))
        return nullptr;
    if (!fh) {
        COVREX_REPORT(6825, 2, "covrex_FileInfoToString");
        return nullptr;
    }
    return covrex_GetFileName(db, fh);
}

int covrex_FileTableUpdateName(covrexT db, covrexScopeT scope, int number, const char* name)
{
    if (!covrexi_check_db(db))
        return -1;
    if (compactScope(scope))
        return -1;
    covrexFileEntry* e = entryOf(db, scope, number, false);
    if (!e)
        return 0;
    // Setting the present value again, NULL included, succeeds without making another copy.
    if ((e->altName && name && std::strcmp(e->altName, name) == 0) || (!e->altName && !name))
        return 1;
    e->altName = covrexi_strdup(db, name);
    return 1;
}

int covrex_FileTableRemove(covrexT db, covrexScopeT scope, const char* name)
{
    if (!covrexi_need_full_tree(db, "covrex_FileTableRemove"))
        return -1;
    if (!covrexi_scope_ok(scope)) {
        COVREX_REPORT(6800);
        return -1;
    }
    covrexFileTable* t = ownTable(scope);
    if (!t)
        return -1;
    if (name) {
        // link points at the pointer that leads to the current entry, so the first entry is
        // unlinked the same way as a later one. before trails one step behind for the repair of
        // last.
        covrexFileEntry** link = &t->first;
        covrexFileEntry* before = nullptr;
        for (; *link; before = *link, link = &(*link)->next) {
            covrexFileEntry* e = *link;
            const char* resolved = covrexi_resolve_file_path(e->workDir, e->name, db, 0);
            // name is compared with the resolved path, so it has to be given in the form
            // covrex_FileTableName returns.
            if (!resolved || std::strcmp(resolved, name) != 0)
                continue;
            *link = e->next;
            // When the only entry goes, before is NULL and so first and last both end up NULL,
            // which the append takes as an empty list.
            if (t->last == e)
                t->last = before;
            // The cursor and the remembered name would otherwise still refer to an entry that is
            // no longer in the list.
            if (t->cursor == e)
                t->cursor = nullptr;
            if (Registry* r = registry(db, false); r && r->resolvedTable == t)
                r->resolvedTable = nullptr;
            break;
        }
    } else {
        // Without a name the whole table leaves the registry, so handles with its id no longer
        // find it.
        unregisterTable(db, t);
    }
    covrexi_mark_db_modified(db, scope, 0);
    return 0;
}

}  // extern "C"

// ---------------------------------------------------------------------------------------
// hooks
// ---------------------------------------------------------------------------------------

void covrexi_clone_file_table(covrexT dst, covrexScope* dstScope, covrexT src, covrexScope* srcScope)
{
    covrexFileTable* from = ownTable(srcScope);
    covrexFullScope* to = covrexi_full(dstScope);
    if (!from || !to)
        return;
    // The copy gets an automatic id of dst, so a handle taken from the source does not name it;
    // new handles have to be made.
    covrexFileTable* t = covrexi_new_file_table(dst, -1);
    t->owner = dstScope;
    to->ownFileTable = t;
    (void)src;
    for (covrexFileEntry* e = from->first; e; e = e->next) {
        auto* copy = static_cast<covrexFileEntry*>(covrexi_alloc(dst, sizeof(covrexFileEntry)));
        copy->name = covrexi_strdup(dst, e->name);
        copy->workDir = covrexi_strdup(dst, e->workDir);
        copy->timeStamp = covrexi_strdup(dst, e->timeStamp);
        copy->altName = covrexi_strdup(dst, e->altName);
        // Numbers are kept and not counted anew, so that file numbers stored elsewhere mean the
        // same entry in the copy.
        copy->number = e->number;
        if (t->last)
            t->last->next = copy;
        else
            t->first = copy;
        t->last = copy;
    }
    // Copied because the source may have gaps: entries 0 and 2 with count 3 need count 3 here too,
    // or number 2 would be out of range and the next append would repeat it.
    t->count = from->count;
}

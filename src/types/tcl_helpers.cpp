// Conveniences over the Tcl interface, and the per-directory cache of normalised paths.
#include "types/tcl_helpers.h"

#include "base/htab.h"
#include "base/pool.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Wraps Tcl calls for building results and dynamic strings, reading objects and normalising paths.
// The append functions format a number into a small stack buffer or walk a NULL-ended argument
// list, then hand the text to Tcl, which does the list quoting where an element is wanted. Path
// normalisation keeps its state in g_paths: a pool, a hash table whose memory comes from that
// pool, and one shared result string. Pool and table are each created at first use, and
// tcl_path_cache_reset drops the table together with the pool contents it was built from.
constexpr int kTclextPoolKind = 28;

// Formats in two passes: the first measures, the second writes into a string of exactly that size.
// An empty text and a formatting error both come back as an empty string.
std::string vformat(const char* format, va_list args)
{
    // A va_list is used up by the call that reads it, so the measuring pass works on a copy and
    // args stays whole for the second pass.
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (n <= 0)
        return std::string();
    std::string out(static_cast<size_t>(n), '\0');
    // The size passed includes the terminator, which lands on the string's own closing zero;
    // without the + 1 the last character would be cut.
    std::vsnprintf(out.data(), out.size() + 1, format, args);
    return out;
}

tcl_object_id_text_fn g_object_id_text = nullptr;

// --- the path cache ---

struct PathEntry {
    char* dir;         // the directory as given
    char* normalized;  // its normalised form
};

struct PathCache {
    Pool pool = nullptr;
    htab table{};
    // Kept apart from pool because tclext_alloc can create the pool before any path is normalised,
    // and because a reset keeps the pool but forgets the table.
    bool table_ready = false;
    std::string result;  // the shared result text
};
PathCache g_paths;

Pool tclext_pool()
{
    if (!g_paths.pool)
        g_paths.pool = PoolCreate("tclext pool", kTclextPoolKind);
    return g_paths.pool;
}

// Hash and equality both look at dir alone, so a key with a null normalized still finds the stored
// entry.
uint32_t entry_hash(const void* item) { return htab_string_hash(static_cast<const PathEntry*>(item)->dir); }

int entry_equal(const void* a, const void* b)
{
    return std::strcmp(static_cast<const PathEntry*>(a)->dir, static_cast<const PathEntry*>(b)->dir) == 0;
}

void* cache_alloc(void*, size_t size) { return PoolAlloc(tclext_pool(), size); }
void cache_free(void*, void* block) { PoolFree(tclext_pool(), block); }

// The copy includes the closing zero and lives until the pool is reset; NULL when the pool gives
// no block.
char* pool_copy(const std::string& text)
{
    char* copy = static_cast<char*>(PoolAlloc(tclext_pool(), text.size() + 1));
    if (copy)
        std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

// The last '/' or '\' at a position of at least 1, or npos.
size_t last_separator(const std::string& path)
{
    // A separator at position 0 does not count, so "/etc" has no directory part here, while "a/b"
    // gives 1.
    const size_t pos = path.find_last_of("/\\");
    return pos != std::string::npos && pos >= 1 ? pos : std::string::npos;
}

}  // namespace

// --- interpreter results ---

void tcl_result_append_line(Tcl_Interp* interp, ...)
{
    Tcl_Obj* result = Tcl_GetObjResult(interp);
    // Tcl panics on appending to a shared object, so a shared result is first replaced by a
    // private duplicate.
    if (Tcl_IsShared(result)) {
        result = Tcl_DuplicateObj(result);
        Tcl_SetObjResult(interp, result);
    }
    int length = 0;
    Tcl_GetStringFromObj(result, &length);
    if (length > 0)
        Tcl_AppendToObj(result, "\n", 1);
    va_list args;
    va_start(args, interp);
    // The list must end in a null of pointer type; without one, va_arg would read past the
    // arguments passed.
    while (const char* text = va_arg(args, const char*))
        Tcl_AppendToObj(result, text, -1);
    va_end(args);
}

namespace {
void append_number_to_result(Tcl_Interp* interp, const char* text)
{
    const char* current = Tcl_GetStringResult(interp);
    // An empty separator is passed as "" and not as null, since a null would end the argument list
    // before text.
    Tcl_AppendResult(interp, *current ? " " : "", text, static_cast<char*>(nullptr));
}
}  // namespace

void tcl_result_append_long(Tcl_Interp* interp, long value)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%ld", value);
    append_number_to_result(interp, buf);
}

void tcl_result_append_ulong(Tcl_Interp* interp, unsigned long value)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%lu", value);
    append_number_to_result(interp, buf);
}

int tcl_result_int(Tcl_Interp* interp)
{
    int value = 0;
    // The null interpreter keeps Tcl from overwriting the very result being read with an error
    // message.
    if (Tcl_GetIntFromObj(nullptr, Tcl_GetObjResult(interp), &value) != TCL_OK)
        return 0;
    return value;
}

int tcl_result_boolean(Tcl_Interp* interp)
{
    int value = 0;
    if (Tcl_GetBooleanFromObj(interp, Tcl_GetObjResult(interp), &value) != TCL_OK)
        return 0;
    return value;
}

// --- dynamic strings ---

void tcl_dstring_append_line(Tcl_DString* ds, ...)
{
    if (Tcl_DStringLength(ds) > 0)
        Tcl_DStringAppend(ds, "\n", 1);
    va_list args;
    va_start(args, ds);
    while (const char* text = va_arg(args, const char*))
        Tcl_DStringAppend(ds, text, -1);
    va_end(args);
}

void tcl_dstring_append_long(Tcl_DString* ds, long value)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%ld", value);
    Tcl_DStringAppendElement(ds, buf);
}

void tcl_dstring_append_ulong(Tcl_DString* ds, unsigned long value)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%lu", value);
    Tcl_DStringAppendElement(ds, buf);
}

void tcl_set_object_id_text(tcl_object_id_text_fn fn) { g_object_id_text = fn; }

// buf starts as "0", so a null object needs no branch of its own. An installed writer gets the
// whole buffer, and its last byte is then set to zero to bound whatever was written.
void tcl_dstring_append_object_id(Tcl_DString* ds, const void* object, char type)
{
    char buf[64] = "0";
    if (object) {
        if (g_object_id_text)
            g_object_id_text(object, type, buf);
        else
            std::snprintf(buf, sizeof buf, "%c%" PRIxPTR, type, reinterpret_cast<uintptr_t>(object));
        buf[sizeof buf - 1] = '\0';
    }
    Tcl_DStringAppendElement(ds, buf);
}

void tcl_dstring_append_double(Tcl_DString* ds, double value)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%g", value);
    Tcl_DStringAppendElement(ds, buf);
}

void tcl_dstring_append_pair(Tcl_DString* ds, int64_t value)
{
    char buf[48];
    const uint64_t u = static_cast<uint64_t>(value);
    // The blank between the halves makes Tcl brace the text, so it stays one element. For example
    // 0x100000002 gives "1 2" and -1 gives "-1 4294967295".
    std::snprintf(buf, sizeof buf, "%d %u", static_cast<int32_t>(static_cast<uint32_t>(u >> 32)),
                  static_cast<uint32_t>(u));
    Tcl_DStringAppendElement(ds, buf);
}

void tcl_dstring_append_int64(Tcl_DString* ds, int64_t value)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%" PRId64, value);
    Tcl_DStringAppendElement(ds, buf);
}

void tcl_dstring_append_char(Tcl_DString* ds, char c) { Tcl_DStringAppend(ds, &c, 1); }

// Looks at the last character already present to decide on the blank. A null text counts as empty,
// but the separating blank is still added.
void tcl_dstring_append_word(Tcl_DString* ds, const char* text)
{
    const int n = Tcl_DStringLength(ds);
    if (n > 0) {
        const char last = Tcl_DStringValue(ds)[n - 1];
        if (last != ' ' && last != '\t' && last != '\n')
            Tcl_DStringAppend(ds, " ", 1);
    }
    Tcl_DStringAppend(ds, text ? text : "", -1);
}

void tcl_dstring_append_strings(Tcl_DString* ds, ...)
{
    va_list args;
    va_start(args, ds);
    while (const char* text = va_arg(args, const char*))
        Tcl_DStringAppend(ds, text, -1);
    va_end(args);
}

void tcl_dstring_append_elements(Tcl_DString* ds, ...)
{
    va_list args;
    va_start(args, ds);
    while (const char* text = va_arg(args, const char*))
        Tcl_DStringAppendElement(ds, text);
    va_end(args);
}

void tcl_dstring_append_element_printf(Tcl_DString* ds, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const std::string text = vformat(format, args);
    va_end(args);
    Tcl_DStringAppendElement(ds, text.c_str());
}

void tcl_dstring_append_printf(Tcl_DString* ds, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const std::string text = vformat(format, args);
    va_end(args);
    // The length is passed explicitly, so a zero byte produced by "%c" does not end the text
    // early.
    Tcl_DStringAppend(ds, text.data(), static_cast<int>(text.size()));
}

// --- objects ---

int tcl_obj_int(Tcl_Obj* obj)
{
    int value = 0;
    return obj && Tcl_GetIntFromObj(nullptr, obj, &value) == TCL_OK ? value : 0;
}

long tcl_obj_long(Tcl_Obj* obj)
{
    long value = 0;
    return obj && Tcl_GetLongFromObj(nullptr, obj, &value) == TCL_OK ? value : 0;
}

int tcl_obj_boolean(Tcl_Obj* obj)
{
    int value = 0;
    return obj && Tcl_GetBooleanFromObj(nullptr, obj, &value) == TCL_OK ? value : 0;
}

double tcl_obj_double(Tcl_Obj* obj)
{
    double value = 0;
    return obj && Tcl_GetDoubleFromObj(nullptr, obj, &value) == TCL_OK ? value : 0.0;
}

// The array is new but the strings still belong to the objects, so they hold only while those
// objects live unchanged. A count of 0 gives an array holding just the closing NULL, and *out is
// not written on failure.
int tcl_objv_to_argv(Tcl_Interp* interp, int count, Tcl_Obj* const objv[], const char*** out)
{
    if (!out || count < 0)
        return 1;
    auto** argv = reinterpret_cast<const char**>(ckalloc(static_cast<unsigned>((count + 1) * sizeof(char*))));
    for (int i = 0; i < count; ++i) {
        const char* bad = nullptr;
        if (!objv[i])
            bad = "Bad objv value";
        else if (!(argv[i] = Tcl_GetString(objv[i])))
            bad = "Bad argv value";
        if (bad) {
            if (interp)
                Tcl_SetResult(interp, const_cast<char*>(bad), TCL_STATIC);
            // The strings are owned by their objects, so releasing the array alone undoes the work
            // so far.
            ckfree(reinterpret_cast<char*>(argv));
            return 1;
        }
    }
    argv[count] = nullptr;
    *out = argv;
    return 0;
}

void tcl_objv_dump(int count, Tcl_Obj* const objv[])
{
    for (int i = 0; i < count; ++i)
        if (objv[i])
            std::fprintf(stderr, "[%d] \"%s\"\n", i, Tcl_GetString(objv[i]));
}

int tcl_list_reverse(Tcl_Interp* interp, Tcl_Obj* list)
{
    int n = 0;
    Tcl_Obj** items = nullptr;
    const int rc = Tcl_ListObjGetElements(interp, list, &n, &items);
    if (rc != TCL_OK)
        return rc;
    // Swapping inside a shared list would change the value of every other holder.
    if (Tcl_IsShared(list))
        return TCL_ERROR;
    // items is the list's own element array, so swapping pointers reorders it without touching
    // reference counts. With n = 5, positions 0/4 and 1/3 swap and the middle one stays.
    for (int i = 0; i < n / 2; ++i)
        std::swap(items[i], items[n - 1 - i]);
    // A string form cached before the swap would still show the old order.
    Tcl_InvalidateStringRep(list);
    return 0;
}

int tcl_do_one_event(int flags)
{
    // The earlier mode is put back afterwards, so a caller that had event servicing switched off
    // finds it off again.
    const int previous = Tcl_SetServiceMode(TCL_SERVICE_ALL);
    const int result = Tcl_DoOneEvent(flags);
    Tcl_SetServiceMode(previous);
    return result;
}

// --- paths ---

const char* tcl_normalize_path_cached(const char* path)
{
    if (!path)
        return path;
    PathCache& c = g_paths;
    if (!c.table_ready) {
        tclext_pool();
        htab_init(&c.table, entry_hash, entry_equal, cache_alloc, cache_free, nullptr, nullptr, 0);
        c.table_ready = true;
    }
    // Copied first because path may point into c.result, the text returned by an earlier call,
    // which is overwritten below.
    const std::string given = path;
    const size_t sep = last_separator(given);
    if (sep == std::string::npos)
        return path;

    std::string dir = given.substr(0, sep);
    // The lookup key borrows dir's buffer for the search alone; a stored entry gets pool copies
    // instead.
    PathEntry key{dir.data(), nullptr};
    if (const auto* hit = static_cast<const PathEntry*>(htab_find(&c.table, &key))) {
        // The cached directory gets the last element back: once "/a/./b/x.v" has stored "/a/./b"
        // as "/a/b", "/a/./b/y.v" becomes "/a/b/y.v" without asking Tcl.
        c.result = std::string(hit->normalized) + "/" + given.substr(sep + 1);
        return c.result.c_str();
    }

    Tcl_Obj* obj = Tcl_NewStringObj(path, -1);
    Tcl_IncrRefCount(obj);
    Tcl_Obj* normalized = Tcl_FSGetNormalizedPath(nullptr, obj);
    if (!normalized) {
        Tcl_DecrRefCount(obj);
        return path;
    }
    // The normalised object is kept by obj, so its text must be copied before obj is released.
    const std::string full = Tcl_GetString(normalized);
    Tcl_DecrRefCount(obj);
    const size_t nsep = last_separator(full);
    if (nsep == std::string::npos)
        return path;
    c.result = full;
    // A last element "." or ".." is not a file of the directory: its normalised form does
    // not end in the directory's, so it must not be cached as that directory's.
    const std::string file = given.substr(sep + 1);
    if (file == "." || file == "..")
        return c.result.c_str();
    auto* entry = static_cast<PathEntry*>(PoolAlloc(tclext_pool(), sizeof(PathEntry)));
    // Failing to get memory here only means the directory is not cached; the result is already in
    // c.result.
    if (entry) {
        entry->dir = pool_copy(dir);
        entry->normalized = pool_copy(full.substr(0, nsep));
        if (entry->dir && entry->normalized)
            htab_insert(&c.table, entry);
    }
    return c.result.c_str();
}

void tcl_path_cache_reset()
{
    PathCache& c = g_paths;
    if (c.pool)
        PoolOps.reset(c.pool);
    // The table's memory came from the pool just emptied, so the table is blanked rather than
    // freed piece by piece; the next lookup initialises it again.
    c.table = htab{};
    c.table_ready = false;
    c.result.clear();
}

// Shares the pool with the path cache, so tcl_path_cache_reset ends the life of these blocks too.
void* tclext_alloc(size_t size) { return PoolAlloc(tclext_pool(), size); }

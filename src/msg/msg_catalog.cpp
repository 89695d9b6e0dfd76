// Catalog access: the private interpreter, the 128-slot entry cache with write-back, the
// list of held texts, iteration through msgTCLentryPoint, and the external files.
#include "msg/msg_catalog.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <tcl.h>

#include "base/dstr.h"
#include "base/tcl_startup.h"
#include "base/nopool.h"

namespace {

// One Tcl text object on which the catalog holds a reference; the chain always ends in
// one empty record into which the next reference is written.
struct MsgTextRef {
    Tcl_Obj* obj;            // NULL in the empty end record
    MsgCatalogEntry* owner;  // the entry whose src this is, or NULL
    MsgTextRef* next;
};

struct CatalogState {
    Tcl_Interp* interp = nullptr;
    MsgCatalogEntry* cache[MSG_CATALOG_CACHE_SLOTS] = {};
    int insertPos = 0;
    MsgTextRef* refs = nullptr;  // head of the text reference list
    MsgTextRef* tail = nullptr;  // its empty end record
    msg_catalog_iterate_fn callback = nullptr;
    int severityFloor = 0;
    bool loaded = false;
    // The last entry displaced from the cache stays readable until the next displacement,
    // so a caller still handling it is not left with freed memory.
    MsgCatalogEntry* retired = nullptr;
    msg_catalog_init_interp_fn initInterp = nullptr;
    // A load put off until the catalog is first used (msgCatalogDeferLoad), and what
    // runs before it then.
    bool deferred = false;
    void (*prepare)() = nullptr;
    bool preparing = false;
    unsigned loads = 0;        // msgCatalogLoad calls so far
    unsigned loadsBefore = 0;  // ... when the preparation started
};

CatalogState g;

// Runs a deferred load. A use of the catalog while the preparation runs (a start-up
// failure that reports itself) loads it there and then, as it would have been loaded
// had the preparation come first.
void ensureLoaded()
{
    if (g.deferred) {
        g.deferred = false;
        g.preparing = true;
        g.loadsBefore = g.loads;
        if (g.prepare)
            g.prepare();
        g.prepare = nullptr;
        g.preparing = false;
        if (g.loads == g.loadsBefore)
            msgCatalogLoad(0);
    } else if (g.preparing && g.loads == g.loadsBefore) {
        msgCatalogLoad(0);
    }
}

const MsgCatalogEntry kInvalidEntry = {
    const_cast<char*>("Invalid Message Number\n"), const_cast<char*>(""), -1, 0, 0, 0, 0, 232,
};

void ensureTclInitialised()
{
    static bool done = false;
    if (!done) {
        // Sets up Tcl's encodings once per process; the program's own start-up may have
        // done so already, which is harmless.
        Tcl_FindExecutable(nullptr);
        done = true;
    }
}

MsgTextRef* newEmptyRef()
{
    auto* ref = static_cast<MsgTextRef*>(nopool_malloc(sizeof(MsgTextRef)));
    ref->obj = nullptr;
    ref->owner = nullptr;
    ref->next = nullptr;
    return ref;
}

// Holds a private copy of `obj` and records it; returns its text. Always a copy: the
// formatter edits format texts in place, and the catalog array must not see that.
char* holdText(Tcl_Obj* obj, MsgCatalogEntry* owner)
{
    Tcl_Obj* copy = Tcl_DuplicateObj(obj);
    Tcl_IncrRefCount(copy);
    if (!g.refs)
        g.refs = g.tail = newEmptyRef();
    MsgTextRef* end = g.tail;
    end->obj = copy;
    end->owner = owner;
    end->next = newEmptyRef();
    g.tail = end->next;
    return Tcl_GetString(copy);
}

// Drops the reference on the text `src` of an entry and unlinks its record.
void releaseText(const char* text)
{
    MsgTextRef** link = &g.refs;
    while (*link && (*link)->obj) {
        MsgTextRef* ref = *link;
        if (Tcl_GetString(ref->obj) == text) {
            Tcl_DecrRefCount(ref->obj);
            *link = ref->next;
            nopool_free(ref);
            return;
        }
        link = &ref->next;
    }
}

void freeEntry(MsgCatalogEntry* entry)
{
    releaseText(entry->src);
    releaseText(entry->attr);
    nopool_free(entry);
}

int readInt(Tcl_Obj* obj)
{
    Tcl_WideInt value = 0;
    if (Tcl_GetWideIntFromObj(nullptr, obj, &value) != TCL_OK)
        return 0;
    return static_cast<int>(value);
}

// Parses a catalog value list into `entry`; false (entry invalid) when it is not one.
bool parseEntry(Tcl_Obj* list, MsgCatalogEntry* entry, bool owned)
{
    int count = 0;
    Tcl_Obj** elems = nullptr;
    if (Tcl_ListObjGetElements(nullptr, list, &count, &elems) != TCL_OK || count < 9) {
        *entry = kInvalidEntry;
        return false;
    }
    entry->flags = static_cast<uint32_t>(readInt(elems[1]));
    entry->group = readInt(elems[2]);
    entry->exitcode = readInt(elems[3]);
    entry->level = readInt(elems[4]);
    entry->defaultLevel = readInt(elems[5]);
    entry->id = readInt(elems[7]);
    entry->src = holdText(elems[0], owned ? entry : nullptr);
    entry->attr = holdText(elems[6], nullptr);
    return true;
}

// Evaluates a command in the catalog namespace, keeping the interpreter's result and
// errno as they were; on success `*result` holds a new reference to the command's result.
int evalPreserving(const std::string& command, Tcl_Obj** result)
{
    int savedErrno = errno;
    Tcl_Interp* interp = g.interp;
    Tcl_Preserve(interp);
    Tcl_InterpState state = Tcl_SaveInterpState(interp, TCL_OK);
    Tcl_ResetResult(interp);
    int code = Tcl_EvalEx(interp, command.c_str(), static_cast<int>(command.size()), 0);
    if (code == TCL_OK && result) {
        *result = Tcl_GetObjResult(interp);
        Tcl_IncrRefCount(*result);
    }
    Tcl_RestoreInterpState(interp, state);
    Tcl_Release(interp);
    errno = savedErrno;
    return code;
}

// One word of a command, quoted so that a name from outside stays one plain argument.
std::string quoteWord(const char* text)
{
    if (!text)
        text = "";
    int flags = 0;
    int need = Tcl_ScanElement(text, &flags);
    std::string out(static_cast<size_t>(need) + 1, '\0');
    int len = Tcl_ConvertElement(text, out.data(), flags);
    out.resize(static_cast<size_t>(len));
    return out;
}

std::string lookupCommand(int number)
{
    return "namespace eval ::qzt { ::qztmsgcat::mc " + std::to_string(number) + " }";
}

std::string externalCommand(const char* tool, int number)
{
    return "namespace eval ::qzt { ::qztmsgcat::mcExternal " + quoteWord(tool) + " " +
           std::to_string(number) + " }";
}

void applySeverityFloor(MsgCatalogEntry* entry)
{
    int floor = g.severityFloor;
    if (entry->level < floor && !(floor == 3 && entry->level <= 1)) {
        entry->level = floor;
        entry->flags |= 2u;
    }
}

void insertIntoCache(MsgCatalogEntry* entry)
{
    // The position advances before the insert, so the slot after the last insert is
    // the one that is displaced next.
    g.insertPos = (g.insertPos + 1) % MSG_CATALOG_CACHE_SLOTS;
    MsgCatalogEntry* old = g.cache[g.insertPos];
    if (old) {
        msgCatalogWriteBack(old);
        if (g.retired)
            freeEntry(g.retired);
        g.retired = old;
    }
    g.cache[g.insertPos] = entry;
}

// Built-in entries go through the number-keyed cache. External entries never do: the
// cache knows no tool, so it would answer an external number with the built-in entry of
// the same number; they stay owned by the held-text list until the texts are released.
MsgCatalogEntry* lookup(const std::string& command, int number, bool cached = true)
{
    if (cached)
        for (MsgCatalogEntry* slot : g.cache)
            if (slot && slot->id == number)
                return slot;
    if (!g.interp || !g.loaded)
        return nullptr;
    auto* entry = static_cast<MsgCatalogEntry*>(nopool_malloc(sizeof(MsgCatalogEntry)));
    std::memset(entry, 0, sizeof *entry);
    Tcl_Obj* result = nullptr;
    int savedErrno = errno;
    bool valid = false;
    if (evalPreserving(command, &result) == TCL_OK) {
        valid = parseEntry(result, entry, true);
        Tcl_DecrRefCount(result);
    }
    errno = savedErrno;
    if (!valid) {
        nopool_free(entry);
        return nullptr;
    }
    if (cached) {
        applySeverityFloor(entry);
        insertIntoCache(entry);
    }
    return entry;
}

const char* description(const std::string& command)
{
    if (!g.interp || !g.loaded)
        return nullptr;
    int savedErrno = errno;
    Tcl_Obj* result = nullptr;
    const char* text = nullptr;
    if (evalPreserving(command, &result) == TCL_OK) {
        int count = 0;
        Tcl_Obj** elems = nullptr;
        if (Tcl_ListObjGetElements(nullptr, result, &count, &elems) == TCL_OK && count >= 9)
            text = holdText(elems[8], nullptr);
        else
            text = "";
        Tcl_DecrRefCount(result);
    }
    errno = savedErrno;
    return text;
}

int evalPlain(const std::string& command)
{
    return Tcl_EvalEx(g.interp, command.c_str(), static_cast<int>(command.size()), 0);
}

void resetCache()
{
    for (MsgCatalogEntry*& slot : g.cache)
        slot = nullptr;
    g.insertPos = 0;
}

}  // namespace

const MsgCatalogEntry* msgCatalogInvalidEntry() { return &kInvalidEntry; }

void msgCatalogSetSeverityFloor(int floor)
{
    // The load resets the floor: it comes first.
    ensureLoaded();
    g.severityFloor = floor;
}

int msgCatalogGetSeverityFloor() { return g.severityFloor; }

void msgCatalogSetInitInterp(msg_catalog_init_interp_fn fn) { g.initInterp = fn; }

bool msgCatalogIsLoaded() { return g.loaded || g.deferred; }

void msgCatalogDeferLoad(void (*prepare)())
{
    g.deferred = true;
    g.prepare = prepare;
}

void msgCatalogLoad(int fullDescription)
{
    g.deferred = false;
    ++g.loads;
    g.severityFloor = 0;
    ensureTclInitialised();
    if (!g.interp)
        g.interp = Tcl_CreateInterp();
    if (!g.refs)
        g.refs = g.tail = newEmptyRef();
    resetCache();
    g.loaded = false;
    Tcl_Interp* interp = g.interp;

    // The catalog interpreter gets the program's library paths when a Tcl tree was
    // found; a hook set by msgCatalogSetInitInterp takes the place of that start-up.
    int initFailed = 0;
    if (g.initInterp)
        initFailed = g.initInterp(interp);
    else if (tcl_home_dir() != nullptr)
        initFailed = tcl_init_interp(interp);
    if (initFailed != 0) {
        std::fprintf(stderr, "Failed custom init script: %s\n", Tcl_GetStringResult(interp));
        return;
    }
    if (Tcl_EvalEx(interp, msgCatalogScriptText, -1, TCL_EVAL_GLOBAL) != TCL_OK) {
        std::fprintf(stderr, "Failed loading built-in catalog: %s\n", Tcl_GetStringResult(interp));
        return;
    }
    evalPlain("namespace eval ::qzt { ::qztmsgcat::SetFullDesc 1 }");
    Tcl_SetVar2(interp, "::qztmsgcat::newMsgs", nullptr, msgCatalogDatabaseText, TCL_LEAVE_ERR_MSG);
    g.loaded = true;
    if (evalPlain("namespace eval ::qzt { ::qztmsgcat::setMsgs }") != TCL_OK) {
        std::fprintf(stderr, "Failed loading built-in database: %s\n", Tcl_GetStringResult(interp));
        return;
    }
    if (fullDescription != 0)
        evalPlain("namespace eval ::qzt { ::qztmsgcat::SetFullDesc " + std::to_string(fullDescription) +
                  " }");
    Tcl_CreateObjCommand(interp, "msgTCLentryPoint", msgTCLentryPoint, nullptr, nullptr);
    resetCache();
    // The report of a failed allocation must not need a catalog evaluation.
    msgCatalogGet(4);
}

MsgCatalogEntry* msgCatalogGet(int number)
{
    ensureLoaded();
    return lookup(lookupCommand(number), number);
}

const char* msgCatalogGetDescription(int number)
{
    ensureLoaded();
    return description(lookupCommand(number));
}

MsgCatalogEntry* msgCatalogGetExternal(const char* tool, int number)
{
    ensureLoaded();
    return lookup(externalCommand(tool, number), number, false);
}

const char* msgCatalogGetExternalDescription(const char* tool, int number)
{
    ensureLoaded();
    return description(externalCommand(tool, number));
}

int msgCatalogWriteBack(const MsgCatalogEntry* entry)
{
    ensureLoaded();
    if (!g.interp)
        return TCL_ERROR;
    char command[160];
    std::snprintf(command, sizeof command, "namespace eval ::qzt { ::qztmsgcat::mcupdate en %d %d %d %d %d }",
                  static_cast<int>(entry->id), static_cast<int>(entry->flags), static_cast<int>(entry->group),
                  static_cast<int>(entry->exitcode), static_cast<int>(entry->level));
    Tcl_Interp* interp = g.interp;
    Tcl_Preserve(interp);
    Tcl_InterpState state = Tcl_SaveInterpState(interp, TCL_OK);
    int code = Tcl_EvalEx(interp, command, -1, 0);
    Tcl_RestoreInterpState(interp, state);
    Tcl_Release(interp);
    return code;
}

void msgCatalogWriteBackAll()
{
    for (MsgCatalogEntry* slot : g.cache)
        if (slot)
            msgCatalogWriteBack(slot);
}

MsgCatalogEntry* msgCatalogFindCached(int number)
{
    ensureLoaded();
    for (MsgCatalogEntry* slot : g.cache)
        if (slot && slot->id == number)
            return slot;
    return nullptr;
}

int msgCatalogIterate(msg_catalog_iterate_fn callback)
{
    ensureLoaded();
    if (!g.interp)
        return TCL_ERROR;
    g.callback = callback;
    msgCatalogWriteBackAll();
    return evalPlain("namespace eval ::qzt { ::qztmsgcat::iterateMsgs }");
}

int msgCatalogLoadExternal()
{
    ensureLoaded();
    if (!g.interp)
        return 0;
    msgCatalogWriteBackAll();
    return evalPlain("namespace eval ::qzt { ::qztmsgcat::mcloadExternal }") == TCL_OK ? 1 : 0;
}

int msgCatalogIterateExternal(msg_catalog_iterate_fn callback, const char* tool)
{
    ensureLoaded();
    if (!g.interp)
        return TCL_ERROR;
    g.callback = callback;
    msgCatalogWriteBackAll();
    return evalPlain("namespace eval ::qzt { ::qztmsgcat::iterateMsgsExternal " + quoteWord(tool) + "}");
}

int msgTCLentryPoint(void*, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[])
{
    if (objc != 2) {
        Tcl_WrongNumArgs(interp, 1, objv, nullptr);
        return TCL_ERROR;
    }
    // The entry lives on this frame, so its texts are held without owner.
    MsgCatalogEntry entry{};
    if (!parseEntry(objv[1], &entry, false)) {
        if (g.callback)
            g.callback(&entry);
        return TCL_OK;
    }
    if (g.callback)
        g.callback(&entry);
    msgCatalogWriteBack(&entry);
    releaseText(entry.src);
    releaseText(entry.attr);
    return TCL_OK;
}

Tcl_Interp* msgCatalogGetInterp()
{
    ensureLoaded();
    if (g.interp)
        return g.interp;
    ensureTclInitialised();
    return Tcl_CreateInterp();
}

void msgCatalogSetInterp(Tcl_Interp* interp) { g.interp = interp; }

void msgCatalogReleaseTexts()
{
    MsgTextRef* ref = g.refs;
    while (ref) {
        MsgTextRef* next = ref->next;
        if (ref->obj)
            Tcl_DecrRefCount(ref->obj);
        if (ref->owner)
            nopool_free(ref->owner);
        nopool_free(ref);
        ref = next;
    }
    g.refs = g.tail = nullptr;
    g.retired = nullptr;
    resetCache();
    g.loaded = false;
}

void msgCatalogReset()
{
    msgCatalogReleaseTexts();
    if (g.interp) {
        Tcl_DeleteInterp(g.interp);
        g.interp = nullptr;
    }
    g.callback = nullptr;
    g.severityFloor = 0;
    g.deferred = false;
    g.prepare = nullptr;
    g.preparing = false;
}

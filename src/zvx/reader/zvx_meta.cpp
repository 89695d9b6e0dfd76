// The meta-data database: last error, objects and their ownership, the name table,
// records, fields, links, symbol references and lists.
#include "zvx/reader/zvx_meta.h"

#include <climits>
#include <cstring>
#include <new>
#include <unordered_set>

#include "zvx/reader/zvx_meta_internal.h"

namespace {

// The last failure, shared by all databases. Success does not clear it, so it means something only
// after a call has reported failure, or after zvxMetaErrorReset.
struct LastError {
    int code = 0;
    const char* file = nullptr;
    int line = 0;
};
LastError g_error;

// Every registered symbol reference of every database: handles are checked here before
// they are read, so a stray pointer handed in as a reference is never dereferenced.
std::unordered_set<const void*>& registeredRefs()
{
    // Built on first use, so it does not depend on the order in which static objects are
    // initialised. zvxMetaSymbolRef adds to it and zvxMetaDataDestroy removes from it; an entry
    // left behind after its object is freed would make a dead handle look valid.
    static std::unordered_set<const void*> refs;
    return refs;
}

// Indexed directly by error code, so the order must follow the code values: ZVX_META_NO_LOG_FILE
// stands at 4 and ZVX_META_NOT_FOUND at 19. A new code needs its name at the same position.
constexpr const char* kErrorNames[] = {
    "ZVX_META_OK",
    "ZVX_META_UNKNOWN_ERROR",
    "ZVX_META_INTERNAL_ERROR",
    "ZVX_META_ALLOCATION_ERROR",
    "ZVX_META_NO_LOG_FILE",
    "ZVX_META_NO_DATABASE",
    "ZVX_META_UNKNOWN_FILE_KIND",
    "ZVX_META_WRONG_FILE_KIND",
    "ZVX_META_NULL_HANDLE",
    "ZVX_META_UNKNOWN_OBJECT",
    "ZVX_META_WRONG_OBJECT",
    "ZVX_META_NULL_ALLOCATOR",
    "ZVX_META_BAD_NAME",
    "ZVX_META_UNKNOWN_VALUE_KIND",
    "ZVX_META_UNKNOWN_LINK_KIND",
    "ZVX_META_BAD_COUNT",
    "ZVX_META_NULL_VALUE_POINTER",
    "ZVX_META_BAD_SYMBOL",
    "ZVX_META_MIXED_LOG_FILES",
    "ZVX_META_NOT_FOUND",
    "ZVX_META_BAD_SN",
    "ZVX_META_FILE_OPEN_FAILURE",
    "ZVX_META_FILE_READ_FAILURE",
    "ZVX_META_UNEXPECTED_RECORD",
    "ZVX_META_UNEXPECTED_FIELD",
    "ZVX_META_UNEXPECTED_END",
    "ZVX_META_UNEXPECTED_LINK",
    "ZVX_META_UNEXPECTED_TOKEN",
    "ZVX_META_UNKNOWN_TOKEN",
    "ZVX_META_RECORD_COUNT_MISMATCH",
    "ZVX_META_RECORD_NAME_MISMATCH",
    "ZVX_META_FIELD_COUNT_MISMATCH",
    "ZVX_META_FIELD_NAME_MISMATCH",
    "ZVX_META_VALUE_KIND_MISMATCH",
    "ZVX_META_VALUE_MISMATCH",
    "ZVX_META_VALUE_NUMBER_MISMATCH",
    "ZVX_META_LINK_NAME_MISMATCH",
    "ZVX_META_LAST_ERROR",
};

// Indexed by value kind. The first and last entries keep the positions aligned, but
// zvxMetaValueKindName refuses both.
constexpr const char* kValueKindNames[] = {
    "ZVX_META_VALUE_KIND_NONE", "ZVX_META_VALUE_KIND_INTEGER", "ZVX_META_VALUE_KIND_REAL",
    "ZVX_META_VALUE_KIND_PATH", "ZVX_META_VALUE_KIND_STRING",  "ZVX_META_VALUE_KIND_SYMBOL",
    "ZVX_META_VALUE_KIND_TIME", "ZVX_META_VALUE_KIND_LAST",
};

constexpr const char* kLinkKindNames[] = {
    "ZVX_META_LINK_NONE",
    "ZVX_META_LINK_RECORD_TO_SYMBOLS",
    "ZVX_META_LINK_SYMBOL_TO_SYMBOLS",
    "ZVX_META_LINK_LAST",
};

using zvxmeta::checked;
using zvxmeta::fail;

bool hooksOk(const ZvxMetaData* db) { return db->allocHook && db->copyHook && db->release; }

/// The owner rule of each kind; 0 or the error code.
int ownerError(int kind, const ZvxMetaObj* owner)
{
    // The database is the root of every owner chain, so it alone must come without an owner.
    // Records, links and references hang directly on it, fields on a record, and lists on either.
    if (kind == ZVX_META_KIND_DATABASE)
        return owner ? ZVX_META_INTERNAL_ERROR : 0;
    if (!owner)
        return ZVX_META_NULL_HANDLE;
    if (!zvxmeta::validKind(owner->kind))
        return ZVX_META_UNKNOWN_OBJECT;
    switch (kind) {
    case ZVX_META_KIND_RECORD:
    case ZVX_META_KIND_LINK:
    case ZVX_META_KIND_SYMBOL_REF: return owner->kind == ZVX_META_KIND_DATABASE ? 0 : ZVX_META_WRONG_OBJECT;
    case ZVX_META_KIND_FIELD: return owner->kind == ZVX_META_KIND_RECORD ? 0 : ZVX_META_WRONG_OBJECT;
    case ZVX_META_KIND_LIST:
        return owner->kind == ZVX_META_KIND_RECORD || owner->kind == ZVX_META_KIND_DATABASE
                   ? 0
                   : ZVX_META_WRONG_OBJECT;
    default: return ZVX_META_UNKNOWN_OBJECT;
    }
}

/// The one allocator of objects: a zeroed block of the kind's size with the head filled.
template <class T>
T* makeObject(ZvxMetaAllocHook alloc, ZvxMetaFreeHook release, int kind, ZvxMetaObj* owner, int line)
{
    // Nothing is allocated until the hooks and the owner have passed, so these failures leave
    // nothing to undo. The line is the caller's, which makes the recorded error point at the place
    // that asked for the object.
    if (!alloc || !release) {
        fail(ZVX_META_NULL_ALLOCATOR, line);
        return nullptr;
    }
    if (int e = ownerError(kind, owner)) {
        fail(e, line);
        return nullptr;
    }
    void* block = alloc(sizeof(T));
    if (!block) {
        fail(ZVX_META_ALLOCATION_ERROR, line);
        return nullptr;
    }
    std::memset(block, 0, sizeof(T));
    // The block comes from a plain allocation hook, so the constructor must be run by hand to
    // bring the containers of a database, record or list to life. releaseObject is the counterpart
    // that runs the destructor.
    T* obj = ::new (block) T{};
    obj->kind = kind;
    obj->owner = owner;
    // Each object carries its own free hook, so releaseObject can free it without finding the
    // database first.
    obj->release = release;
    obj->filePending = 1;
    obj->exportPending = 1;
    return obj;
}

template <class T>
T* makeIn(ZvxMetaData* db, int kind, ZvxMetaObj* owner, int line)
{
    return makeObject<T>(db->allocHook, db->release, kind, owner, line);
}

// Size of one value as stored in a field. Texts and symbols are held as pointers, so a field of
// three strings takes three pointers plus the separate text copies. An unknown kind gives 0.
size_t valueSize(int kind)
{
    switch (kind) {
    case ZVX_META_VALUE_KIND_INTEGER: return sizeof(int32_t);
    case ZVX_META_VALUE_KIND_REAL: return sizeof(double);
    case ZVX_META_VALUE_KIND_PATH:
    case ZVX_META_VALUE_KIND_STRING: return sizeof(char*);
    case ZVX_META_VALUE_KIND_SYMBOL: return sizeof(ZvxObj*);
    case ZVX_META_VALUE_KIND_TIME: return sizeof(int64_t);
    default: return 0;
    }
}

bool isText(int kind) { return kind == ZVX_META_VALUE_KIND_PATH || kind == ZVX_META_VALUE_KIND_STRING; }

void freeValues(ZvxMetaFreeHook release, int kind, int32_t count, void* values)
{
    if (!values)
        return;
    // The values of a text field are pointers to separately allocated copies, which must go before
    // the array that holds them. Null entries are skipped, so an array that was only partly filled
    // can be passed as well.
    if (isText(kind)) {
        auto** texts = static_cast<char**>(values);
        for (int32_t i = 0; i < count; ++i)
            if (texts[i])
                release(texts[i]);
    }
    release(values);
}

bool registeredIn(const ZvxMetaData* db, const ZvxMetaSymbolRef* ref)
{
    // The order matters: the registry is asked by address first, and only a known reference has
    // its owner read. The owner test then keeps references of another database out of this one's
    // links.
    return ref && zvxmeta::isRegistered(ref) && ref->owner == db;
}

bool emptyName(const char* name) { return !name || !*name; }

/// The checks that every link creator shares, in their order, and the link itself.
ZvxMetaLink* createLink(ZvxMetaData* db, const char* name, int kind, ZvxMetaRecord* record,
                        ZvxMetaSymbolRef* source, int count, ZvxMetaSymbolRef* const* targets)
{
    if (!hooksOk(db)) {
        fail(ZVX_META_NULL_ALLOCATOR, __LINE__);
        return nullptr;
    }
    if (kind != ZVX_META_LINK_RECORD_TO_SYMBOLS && kind != ZVX_META_LINK_SYMBOL_TO_SYMBOLS) {
        fail(ZVX_META_UNKNOWN_LINK_KIND, __LINE__);
        return nullptr;
    }
    if (emptyName(name)) {
        fail(ZVX_META_BAD_NAME, __LINE__);
        return nullptr;
    }
    // The name is interned before the end points are checked, so a link refused further down can
    // still leave its name in the table.
    int32_t id = zvxmeta::intern(db, name);
    if (!id) {
        fail(ZVX_META_INTERNAL_ERROR, __LINE__);
        return nullptr;
    }
    // Each link kind has one valid source: a record for the first, a registered reference for the
    // second. The parameter that does not apply is ignored and stored as null.
    if (kind == ZVX_META_LINK_RECORD_TO_SYMBOLS) {
        if (!checked<ZvxMetaRecord>(record, ZVX_META_KIND_RECORD, __LINE__))
            return nullptr;
    } else if (!registeredIn(db, source)) {
        fail(ZVX_META_BAD_SYMBOL, __LINE__);
        return nullptr;
    }
    if (count < 1) {
        fail(ZVX_META_BAD_COUNT, __LINE__);
        return nullptr;
    }
    if (!targets) {
        fail(ZVX_META_BAD_SYMBOL, __LINE__);
        return nullptr;
    }
    // Every target is checked before anything is allocated, so one bad entry refuses the whole
    // link.
    for (int i = 0; i < count; ++i) {
        if (!registeredIn(db, targets[i])) {
            fail(ZVX_META_BAD_SYMBOL, __LINE__);
            return nullptr;
        }
    }
    // The link keeps its own array, so the caller may drop theirs after the call. Only the
    // pointers are copied; the references still belong to the database.
    auto** copy = static_cast<ZvxMetaSymbolRef**>(
        db->allocHook(sizeof(ZvxMetaSymbolRef*) * static_cast<size_t>(count)));
    if (!copy) {
        fail(ZVX_META_ALLOCATION_ERROR, __LINE__);
        return nullptr;
    }
    std::memcpy(copy, targets, sizeof(ZvxMetaSymbolRef*) * static_cast<size_t>(count));
    auto* link = makeIn<ZvxMetaLink>(db, ZVX_META_KIND_LINK, db, __LINE__);
    // The array is not yet attached to any object here, so it has to be released by hand.
    if (!link) {
        db->release(copy);
        return nullptr;
    }
    link->nameId = id;
    // Records and links draw from the same counter, so a serial is unique across both. It is taken
    // after the last step that can fail, which keeps refused links from using up numbers.
    link->serial = db->nextSerial++;
    link->linkKind = kind;
    link->record = kind == ZVX_META_LINK_RECORD_TO_SYMBOLS ? record : nullptr;
    link->source = kind == ZVX_META_LINK_SYMBOL_TO_SYMBOLS ? source : nullptr;
    link->targetCount = count;
    link->targets = copy;
    // This list is the one zvxMetaDataDestroy releases from; exportObjects refers to the same link
    // a second time without owning it.
    db->objects.push_back(link);
    db->exportObjects.push_back(link);
    db->flags |= ZVX_META_FLAG_MODIFIED;
    return link;
}

/// The checks the public link creators make before anything else.
bool publicLinkArgs(const char* name, int count, ZvxMetaSymbolRef* const* targets)
{
    if (emptyName(name)) {
        fail(ZVX_META_BAD_NAME, __LINE__);
        return false;
    }
    if (count < 1) {
        fail(ZVX_META_BAD_COUNT, __LINE__);
        return false;
    }
    if (!targets) {
        fail(ZVX_META_BAD_SYMBOL, __LINE__);
        return false;
    }
    return true;
}

bool hasFile(const ZvxMetaData* db)
{
    if (db->file)
        return true;
    fail(ZVX_META_NO_LOG_FILE, __LINE__);
    return false;
}

}  // namespace

// ---- Internal helpers ------------------------------------------------------------------------

int zvxmeta::fail(int code, int line) { return zvxMetaSetError(code, kZvxMetaDataSource, line); }

ZvxMetaData* zvxmeta::databaseOf(ZvxMetaObj* object)
{
    // The step limit ends the walk if the owner chain is damaged and runs in a circle. A real
    // chain is short: a field reaches its database by way of its record, in three rounds.
    for (int depth = 0; object && depth < 8; ++depth) {
        if (!validKind(object->kind))
            return nullptr;
        if (!object->owner)
            return object->kind == ZVX_META_KIND_DATABASE ? static_cast<ZvxMetaData*>(object) : nullptr;
        object = object->owner;
    }
    return nullptr;
}

int32_t zvxmeta::nameId(const ZvxMetaData* db, std::string_view text)
{
    // Name ids are positive, so 0 is free to mean that the text is unknown.
    auto it = db->nameIds.find(text);
    return it == db->nameIds.end() ? 0 : it->second;
}

const char* zvxmeta::nameText(const ZvxMetaData* db, int32_t id)
{
    if (id < db->firstNameId)
        return nullptr;
    // Ids run without gaps from firstNameId, so the difference is the index. With a first id of
    // 100, id 102 is names[2]. Id 0, used for no name, is below the first id and gives null.
    size_t index = static_cast<size_t>(id - db->firstNameId);
    return index < db->names.size() ? db->names[index] : nullptr;
}

int32_t zvxmeta::intern(ZvxMetaData* db, const char* text)
{
    // A text that is already known keeps its id, so equal names share one id and can be compared
    // by number.
    if (int32_t id = nameId(db, text))
        return id;
    // Stops before the counter could overflow; 0 tells the caller that no id was given.
    if (db->nextNameId >= INT32_MAX || !db->copyHook)
        return 0;
    char* copy = db->copyHook(text);
    if (!copy)
        return 0;
    int32_t id = db->nextNameId++;
    db->names.push_back(copy);
    // The key is made from the stored copy and not from the caller's text, which may be gone after
    // the call. The copy stays in place until the database is destroyed.
    db->nameIds.emplace(std::string_view(copy), id);
    db->namesForFile.push_back({copy, id});
    db->namesForExport.push_back({copy, id});
    return id;
}

void zvxmeta::setNextNameId(ZvxMetaData* db, int32_t id)
{
    // The start can move only while no name exists, because nameText finds a text by its distance
    // from firstNameId. Both counters change together for the same reason.
    if (db && db->names.empty() && id > 0) {
        db->nextNameId = id;
        db->firstNameId = id;
    }
}

bool zvxmeta::isRegistered(const void* ref) { return ref && registeredRefs().count(ref) != 0; }

void zvxmeta::releaseObject(ZvxMetaObj* object)
{
    if (!object)
        return;
    // Taken out before the destructor runs, since the object must not be read afterwards.
    ZvxMetaFreeHook release = object->release;
    if (!release) {
        fail(ZVX_META_NULL_ALLOCATOR, __LINE__);
        return;
    }
    // The blocks come from a hook, so no delete runs the destructors. What the object points to is
    // not followed here: field values and link targets must be released by the caller first.
    switch (object->kind) {
    case ZVX_META_KIND_DATABASE: static_cast<ZvxMetaData*>(object)->~ZvxMetaData(); break;
    case ZVX_META_KIND_RECORD: static_cast<ZvxMetaRecord*>(object)->~ZvxMetaRecord(); break;
    case ZVX_META_KIND_LIST: static_cast<ZvxMetaList*>(object)->~ZvxMetaList(); break;
    default: break;  // fields, links and references hold no containers
    }
    release(object);
}

ZvxMetaList* zvxmeta::makeList(ZvxMetaData* db, ZvxMetaObj* owner, int line)
{
    return makeIn<ZvxMetaList>(db, ZVX_META_KIND_LIST, owner, line);
}

ZvxMetaObj* zvxmeta::objectBySerial(ZvxMetaData* db, int kind, int32_t serial)
{
    for (ZvxMetaObj* o : db->objects) {
        if (o->kind != kind)
            continue;
        // Every kind other than a record is read as a link, so the function is meant for these two
        // kinds only. The search is linear.
        int32_t s = kind == ZVX_META_KIND_RECORD ? static_cast<ZvxMetaRecord*>(o)->serial
                                                 : static_cast<ZvxMetaLink*>(o)->serial;
        if (s == serial)
            return o;
    }
    return nullptr;
}

// ---- Errors and names ------------------------------------------------------------------------

extern "C" {

int zvxMetaSetError(int code, const char* sourceFile, int line)
{
    // Codes outside the settable range become the unknown error, so the stored code is always a
    // valid index into kErrorNames.
    if (code < 0 || code > ZVX_META_LINK_NAME_MISMATCH)
        code = ZVX_META_UNKNOWN_ERROR;
    g_error.code = code;
    // Only the pointer is kept, so the text must outlive the error; a string constant does.
    g_error.file = sourceFile;
    g_error.line = line;
    return code;
}

int zvxMetaErrorCode(void) { return g_error.code; }
const char* zvxMetaErrorFile(void) { return g_error.file; }
int zvxMetaErrorLine(void) { return g_error.line; }
void zvxMetaErrorReset(void) { g_error = LastError{}; }

const char* zvxMetaErrorName(int code)
{
    // ZVX_META_LAST_ERROR is allowed here although zvxMetaSetError would not store it, because the
    // table has an entry for it.
    if (code < 0 || code > ZVX_META_LAST_ERROR)
        return kErrorNames[ZVX_META_UNKNOWN_ERROR];
    return kErrorNames[code];
}

const char* zvxMetaErrorCodeName(int code) { return zvxMetaErrorName(code); }

const char* zvxMetaValueKindName(int kind)
{
    if (kind < ZVX_META_VALUE_KIND_INTEGER || kind > ZVX_META_VALUE_KIND_TIME) {
        fail(ZVX_META_UNKNOWN_VALUE_KIND, __LINE__);
        return nullptr;
    }
    return kValueKindNames[kind];
}

const char* zvxMetaLinkKindName(int kind)
{
    if (kind != ZVX_META_LINK_RECORD_TO_SYMBOLS && kind != ZVX_META_LINK_SYMBOL_TO_SYMBOLS) {
        fail(ZVX_META_UNKNOWN_LINK_KIND, __LINE__);
        return nullptr;
    }
    return kLinkKindNames[kind];
}

// ---- Database --------------------------------------------------------------------------------

ZvxMetaData* zvxMetaDataCreate(void* file, ZvxMetaAllocHook allocHook, ZvxMetaCopyHook copyHook,
                               ZvxMetaFreeHook freeHook)
{
    if (!file) {
        fail(ZVX_META_NO_LOG_FILE, __LINE__);
        return nullptr;
    }
    if (!allocHook || !copyHook || !freeHook) {
        fail(ZVX_META_NULL_ALLOCATOR, __LINE__);
        return nullptr;
    }
    auto* db = makeObject<ZvxMetaData>(allocHook, freeHook, ZVX_META_KIND_DATABASE, nullptr, __LINE__);
    if (!db)
        return nullptr;
    db->file = file;
    db->allocHook = allocHook;
    db->copyHook = copyHook;
    // Both numberings start at 1, which leaves 0 to mean no name or no object in the functions
    // that return an id.
    db->nextNameId = 1;
    db->firstNameId = 1;
    db->nextSerial = 1;
    // A new database counts as unmodified; records, fields and links set the flag when they are
    // made.
    db->flags = 0;
    db->exportObjects.push_back(db);
    return db;
}

int zvxMetaDataDestroy(ZvxMetaData* db)
{
    if (!checked<ZvxMetaData>(db, ZVX_META_KIND_DATABASE, __LINE__))
        return zvxMetaErrorCode();
    if (!db->file)
        return fail(ZVX_META_NO_LOG_FILE, __LINE__);
    // The file's pointer to its meta data is cleared only if it is this database, so that another
    // one attached in the meantime stays reachable.
    if (void** word = zvxmeta::metaWordOf(db->file); word && *word == db)
        *word = nullptr;
    ZvxMetaFreeHook release = db->release;
    for (char* text : db->names)
        release(text);
    db->names.clear();
    db->nameIds.clear();
    db->addressMap.clear();
    std::vector<ZvxMetaSymbolRef*> refs;
    refs.reserve(db->refs.size());
    for (auto& entry : db->refs)
        refs.push_back(entry.second);
    db->refs.clear();
    for (ZvxMetaSymbolRef* ref : refs) {
        // Each reference leaves the registry before its memory goes. From then on a handle the
        // caller still holds is recognised as unknown instead of being read.
        registeredRefs().erase(ref);
        zvxmeta::releaseObject(ref);
    }
    for (ZvxMetaObj* o : db->objects) {
        if (o->kind == ZVX_META_KIND_RECORD) {
            // Fields are not in db->objects; their record is the way to reach them. They must
            // therefore be released before the record, whose destructor drops the vector that
            // lists them.
            for (ZvxMetaField* f : static_cast<ZvxMetaRecord*>(o)->fields) {
                freeValues(release, f->valueKind, f->count, f->values);
                zvxmeta::releaseObject(f);
            }
        } else if (o->kind == ZVX_META_KIND_LINK) {
            auto* link = static_cast<ZvxMetaLink*>(o);
            // Only the link's own array goes here. The references it pointed to were released
            // above and are not touched again.
            if (link->targets)
                release(link->targets);
        }
        zvxmeta::releaseObject(o);
    }
    db->objects.clear();
    db->namesForFile.clear();
    db->namesForExport.clear();
    db->exportObjects.clear();
    // The database goes last, because the loops above still read its lists.
    zvxmeta::releaseObject(db);
    return 0;
}

void* zvxMetaDataFile(ZvxMetaData* db)
{
    return checked<ZvxMetaData>(db, ZVX_META_KIND_DATABASE, __LINE__) ? db->file : nullptr;
}

ZvxMetaAllocHook zvxMetaDataAllocHook(ZvxMetaData* db)
{
    if (!checked<ZvxMetaData>(db, ZVX_META_KIND_DATABASE, __LINE__))
        return nullptr;
    if (!hooksOk(db)) {
        fail(ZVX_META_NULL_ALLOCATOR, __LINE__);
        return nullptr;
    }
    return db->allocHook;
}

ZvxMetaFreeHook zvxMetaDataFreeHook(ZvxMetaData* db)
{
    if (!checked<ZvxMetaData>(db, ZVX_META_KIND_DATABASE, __LINE__))
        return nullptr;
    if (!hooksOk(db)) {
        fail(ZVX_META_NULL_ALLOCATOR, __LINE__);
        return nullptr;
    }
    return db->release;
}

ZvxMetaCopyHook zvxMetaDataCopyHook(ZvxMetaData* db)
{
    if (!checked<ZvxMetaData>(db, ZVX_META_KIND_DATABASE, __LINE__))
        return nullptr;
    if (!hooksOk(db)) {
        fail(ZVX_META_NULL_ALLOCATOR, __LINE__);
        return nullptr;
    }
    return db->copyHook;
}

int zvxMetaDataIsModified(ZvxMetaData* db)
{
    if (!checked<ZvxMetaData>(db, ZVX_META_KIND_DATABASE, __LINE__))
        return 0;
    return (db->flags & ZVX_META_FLAG_MODIFIED) ? 1 : 0;
}

void zvxMetaDataSetModified(ZvxMetaData* db, int flag)
{
    if (!checked<ZvxMetaData>(db, ZVX_META_KIND_DATABASE, __LINE__))
        return;
    if (flag)
        db->flags |= ZVX_META_FLAG_MODIFIED;
    else
        db->flags &= ~ZVX_META_FLAG_MODIFIED;
}

ZvxMetaData* zvxMetaDataClearModified(ZvxMetaData* db)
{
    if (!checked<ZvxMetaData>(db, ZVX_META_KIND_DATABASE, __LINE__))
        return nullptr;
    db->flags &= ~ZVX_META_FLAG_MODIFIED;
    return db;
}

int zvxMetaDataHasObjects(ZvxMetaData* db)
{
    if (!checked<ZvxMetaData>(db, ZVX_META_KIND_DATABASE, __LINE__))
        return 0;
    // The counter starts at 1 and moves only when a record or link is made. Fields, names and
    // symbol references do not count here.
    return db->nextSerial > 1 ? 1 : 0;
}

int zvxMetaDataLocalNames(ZvxMetaData* db)
{
    if (!checked<ZvxMetaData>(db, ZVX_META_KIND_DATABASE, __LINE__))
        return 0;
    // Both bits must be set; after zvxMetaDataClearLocalMark has cleared 0x4 the answer is 0 even
    // if 0x2 remains.
    return (db->flags & 0x6) == 0x6 ? 1 : 0;
}

void zvxMetaDataClearLocalMark(ZvxMetaData* db)
{
    if (checked<ZvxMetaData>(db, ZVX_META_KIND_DATABASE, __LINE__))
        db->flags &= ~0x4;
}

// ---- Any object ------------------------------------------------------------------------------

void* zvxMetaOwner(void* object) { return object ? static_cast<ZvxMetaObj*>(object)->owner : nullptr; }

ZvxMetaData* zvxMetaDatabaseOf(void* object)
{
    auto* o = static_cast<ZvxMetaObj*>(object);
    if (!o) {
        fail(ZVX_META_NULL_HANDLE, __LINE__);
        return nullptr;
    }
    // Same climb as zvxmeta::databaseOf, but each way to fail records its own error: an unknown
    // kind, or a chain that ends in or never reaches something other than a database.
    for (int depth = 0; depth < 8; ++depth) {
        if (!zvxmeta::validKind(o->kind)) {
            fail(ZVX_META_UNKNOWN_OBJECT, __LINE__);
            return nullptr;
        }
        if (!o->owner) {
            if (o->kind != ZVX_META_KIND_DATABASE) {
                fail(ZVX_META_WRONG_OBJECT, __LINE__);
                return nullptr;
            }
            return static_cast<ZvxMetaData*>(o);
        }
        o = o->owner;
    }
    fail(ZVX_META_WRONG_OBJECT, __LINE__);
    return nullptr;
}

int zvxMetaKind(void* object)
{
    if (!object) {
        fail(ZVX_META_NULL_HANDLE, __LINE__);
        return 0;
    }
    int32_t kind = static_cast<ZvxMetaObj*>(object)->kind;
    if (!zvxmeta::validKind(kind)) {
        fail(ZVX_META_UNKNOWN_OBJECT, __LINE__);
        return 0;
    }
    return kind;
}

int zvxMetaIsKind(void* object, int kind)
{
    // Null counts as kind 0, and so does an object with an unknown kind. Unlike zvxMetaKind this
    // records no error, so it can be used as a plain question.
    if (!object)
        return kind == 0 ? 1 : 0;
    int32_t k = static_cast<ZvxMetaObj*>(object)->kind;
    if (!zvxmeta::validKind(k))
        k = 0;
    return k == kind ? 1 : 0;
}

// ---- Names -----------------------------------------------------------------------------------

const char* zvxMetaNameOfId(ZvxMetaData* db, int32_t id)
{
    if (!checked<ZvxMetaData>(db, ZVX_META_KIND_DATABASE, __LINE__))
        return nullptr;
    return zvxmeta::nameText(db, id);
}

int zvxMetaDefineName(ZvxMetaData* db, const char* text, int32_t id)
{
    if (!checked<ZvxMetaData>(db, ZVX_META_KIND_DATABASE, __LINE__))
        return zvxMetaErrorCode();
    if (emptyName(text))
        return fail(ZVX_META_BAD_NAME, __LINE__);
    if (zvxmeta::nameId(db, text))
        return fail(ZVX_META_INTERNAL_ERROR, __LINE__);
    // Ids cannot be chosen freely; the caller states which one it expects. With nextNameId at 5
    // only id 5 succeeds, so stored names must be defined in rising order without gaps, after
    // setNextNameId has set the start if it is not 1.
    int32_t given = zvxmeta::intern(db, text);
    if (!given || given != id)
        return fail(ZVX_META_INTERNAL_ERROR, __LINE__);
    return 0;
}

// ---- Records and fields ----------------------------------------------------------------------

ZvxMetaRecord* zvxMetaRecordCreate(ZvxMetaData* db, const char* name)
{
    if (!checked<ZvxMetaData>(db, ZVX_META_KIND_DATABASE, __LINE__))
        return nullptr;
    if (emptyName(name)) {
        fail(ZVX_META_BAD_NAME, __LINE__);
        return nullptr;
    }
    if (!hooksOk(db)) {
        fail(ZVX_META_NULL_ALLOCATOR, __LINE__);
        return nullptr;
    }
    // The record is made before its name is interned, so a failed allocation adds no name. If
    // interning fails instead, the record is in no list yet and can simply be released.
    auto* rec = makeIn<ZvxMetaRecord>(db, ZVX_META_KIND_RECORD, db, __LINE__);
    if (!rec)
        return nullptr;
    int32_t id = zvxmeta::intern(db, name);
    if (!id) {
        zvxmeta::releaseObject(rec);
        fail(ZVX_META_INTERNAL_ERROR, __LINE__);
        return nullptr;
    }
    rec->nameId = id;
    // The serial is taken after all steps that can fail, so refused records leave no gaps.
    rec->serial = db->nextSerial++;
    db->objects.push_back(rec);
    db->exportObjects.push_back(rec);
    db->flags |= ZVX_META_FLAG_MODIFIED;
    return rec;
}

ZvxMetaField* zvxMetaFieldCreate(ZvxMetaRecord* record, const char* name, int valueKind, int count,
                                 const void* values)
{
    if (!checked<ZvxMetaRecord>(record, ZVX_META_KIND_RECORD, __LINE__))
        return nullptr;
    if (emptyName(name)) {
        fail(ZVX_META_BAD_NAME, __LINE__);
        return nullptr;
    }
    if (valueKind < ZVX_META_VALUE_KIND_INTEGER || valueKind > ZVX_META_VALUE_KIND_TIME) {
        fail(ZVX_META_UNKNOWN_VALUE_KIND, __LINE__);
        return nullptr;
    }
    if (count <= 0) {
        fail(ZVX_META_BAD_COUNT, __LINE__);
        return nullptr;
    }
    if (!values) {
        fail(ZVX_META_NULL_VALUE_POINTER, __LINE__);
        return nullptr;
    }
    ZvxMetaData* db = zvxmeta::databaseOf(record);
    if (!db) {
        fail(ZVX_META_INTERNAL_ERROR, __LINE__);
        return nullptr;
    }
    if (!hooksOk(db)) {
        fail(ZVX_META_NULL_ALLOCATOR, __LINE__);
        return nullptr;
    }
    // Three integers, for example, need 4 * 3 = 12 bytes. The kind and count were checked above,
    // so neither factor is zero.
    size_t bytes = valueSize(valueKind) * static_cast<size_t>(count);
    void* copy = db->allocHook(bytes);
    if (!copy) {
        fail(ZVX_META_ALLOCATION_ERROR, __LINE__);
        return nullptr;
    }
    if (isText(valueKind)) {
        // Each text is the database's own copy; a NULL text stays NULL.
        auto* from = static_cast<const char* const*>(values);
        auto* to = static_cast<char**>(copy);
        // Clearing the array first lets freeValues run on a partly filled one. If the copy of the
        // second of three texts fails, the first is released and the two null entries are skipped.
        std::memset(to, 0, bytes);
        for (int i = 0; i < count; ++i) {
            if (!from[i])
                continue;
            to[i] = db->copyHook(from[i]);
            if (!to[i]) {
                freeValues(db->release, valueKind, count, copy);
                fail(ZVX_META_ALLOCATION_ERROR, __LINE__);
                return nullptr;
            }
        }
    } else {
        // Numbers and times are copied whole; for symbols only the pointers are, so the objects
        // themselves still belong to someone else.
        std::memcpy(copy, values, bytes);
    }
    auto* field = makeIn<ZvxMetaField>(db, ZVX_META_KIND_FIELD, record, __LINE__);
    if (!field) {
        freeValues(db->release, valueKind, count, copy);
        return nullptr;
    }
    int32_t id = zvxmeta::intern(db, name);
    // The values are not attached to the field yet, so both have to be released separately. Only
    // after this point does the field own the copy.
    if (!id) {
        freeValues(db->release, valueKind, count, copy);
        zvxmeta::releaseObject(field);
        fail(ZVX_META_INTERNAL_ERROR, __LINE__);
        return nullptr;
    }
    field->nameId = id;
    field->valueKind = valueKind;
    field->count = count;
    field->values = copy;
    // The record's list is what leads to the field when the database is destroyed. A field gets no
    // serial and is known by its name and place in the record.
    record->fields.push_back(field);
    db->exportObjects.push_back(field);
    db->flags |= ZVX_META_FLAG_MODIFIED;
    return field;
}

int32_t zvxMetaRecordId(ZvxMetaRecord* record)
{
    // Serials start at 1, so 0 can only mean that the handle was refused.
    return checked<ZvxMetaRecord>(record, ZVX_META_KIND_RECORD, __LINE__) ? record->serial : 0;
}

const char* zvxMetaRecordName(ZvxMetaRecord* record)
{
    if (!checked<ZvxMetaRecord>(record, ZVX_META_KIND_RECORD, __LINE__))
        return nullptr;
    ZvxMetaData* db = zvxmeta::databaseOf(record);
    return db ? zvxmeta::nameText(db, record->nameId) : nullptr;
}

const char* zvxMetaFieldName(ZvxMetaField* field)
{
    if (!checked<ZvxMetaField>(field, ZVX_META_KIND_FIELD, __LINE__))
        return nullptr;
    ZvxMetaData* db = zvxmeta::databaseOf(field);
    return db ? zvxmeta::nameText(db, field->nameId) : nullptr;
}

int zvxMetaFieldKind(ZvxMetaField* field)
{
    return checked<ZvxMetaField>(field, ZVX_META_KIND_FIELD, __LINE__) ? field->valueKind : 0;
}

int zvxMetaFieldCount(ZvxMetaField* field)
{
    return checked<ZvxMetaField>(field, ZVX_META_KIND_FIELD, __LINE__) ? field->count : 0;
}

const void* zvxMetaFieldValues(ZvxMetaField* field)
{
    // Points straight at the field's own storage, valid until the database is destroyed. The
    // caller must read it by zvxMetaFieldKind and zvxMetaFieldCount; text entries may be null.
    return checked<ZvxMetaField>(field, ZVX_META_KIND_FIELD, __LINE__) ? field->values : nullptr;
}

int zvxMetaRecordCheck(ZvxMetaRecord* record)
{
    return checked<ZvxMetaRecord>(record, ZVX_META_KIND_RECORD, __LINE__) ? 0 : zvxMetaErrorCode();
}

// ---- Links -----------------------------------------------------------------------------------

ZvxMetaLink* zvxMetaLinkCreateFromRecord(ZvxMetaData* /*db*/, const char* name, int /*reserved*/,
                                         ZvxMetaRecord* record, int count, ZvxMetaSymbolRef* const* targets)
{
    if (!publicLinkArgs(name, count, targets))
        return nullptr;
    if (!checked<ZvxMetaRecord>(record, ZVX_META_KIND_RECORD, __LINE__))
        return nullptr;
    // The database is taken from the record's owner and the parameter is ignored, so the link
    // always lands beside its record. The targets must belong to that same database.
    ZvxMetaData* db = zvxmeta::databaseOf(record);
    if (!db) {
        fail(ZVX_META_INTERNAL_ERROR, __LINE__);
        return nullptr;
    }
    if (!hasFile(db))
        return nullptr;
    return createLink(db, name, ZVX_META_LINK_RECORD_TO_SYMBOLS, record, nullptr, count, targets);
}

ZvxMetaLink* zvxMetaLinkCreateFromSymbol(ZvxMetaData* db, const char* name, int /*reserved*/,
                                         ZvxMetaSymbolRef* source, int count,
                                         ZvxMetaSymbolRef* const* targets)
{
    if (!publicLinkArgs(name, count, targets))
        return nullptr;
    if (!checked<ZvxMetaData>(db, ZVX_META_KIND_DATABASE, __LINE__))
        return nullptr;
    if (!hasFile(db))
        return nullptr;
    return createLink(db, name, ZVX_META_LINK_SYMBOL_TO_SYMBOLS, nullptr, source, count, targets);
}

ZvxMetaLink* zvxMetaLinkCreateFromRecordId(ZvxMetaData* db, const char* name, int /*reserved*/,
                                           int32_t recordSerial, int count, ZvxMetaSymbolRef* const* targets)
{
    if (!publicLinkArgs(name, count, targets))
        return nullptr;
    if (!checked<ZvxMetaData>(db, ZVX_META_KIND_DATABASE, __LINE__))
        return nullptr;
    if (!hasFile(db))
        return nullptr;
    // All arguments are checked in full, including the serial and each target, so the caller gets
    // a precise error for a bad one. With good arguments the answer is null as well and no error
    // is recorded.
    if (!hooksOk(db)) {
        fail(ZVX_META_NULL_ALLOCATOR, __LINE__);
        return nullptr;
    }
    if (recordSerial <= 0) {
        fail(ZVX_META_BAD_SN, __LINE__);
        return nullptr;
    }
    if (!zvxmeta::objectBySerial(db, ZVX_META_KIND_RECORD, recordSerial)) {
        fail(ZVX_META_NOT_FOUND, __LINE__);
        return nullptr;
    }
    for (int i = 0; i < count; ++i) {
        if (!registeredIn(db, targets[i])) {
            fail(ZVX_META_BAD_SYMBOL, __LINE__);
            return nullptr;
        }
    }
    // Whether this should tie the found record to the targets is open; nothing is made.
    return nullptr;
}

int zvxMetaLinkKind(ZvxMetaLink* link)
{
    return checked<ZvxMetaLink>(link, ZVX_META_KIND_LINK, __LINE__) ? link->linkKind : 0;
}

const char* zvxMetaLinkName(ZvxMetaLink* link)
{
    if (!checked<ZvxMetaLink>(link, ZVX_META_KIND_LINK, __LINE__))
        return nullptr;
    ZvxMetaData* db = zvxmeta::databaseOf(link);
    return db ? zvxmeta::nameText(db, link->nameId) : nullptr;
}

int32_t zvxMetaLinkId(ZvxMetaLink* link)
{
    return checked<ZvxMetaLink>(link, ZVX_META_KIND_LINK, __LINE__) ? link->serial : 0;
}

ZvxMetaRecord* zvxMetaLinkRecord(ZvxMetaLink* link)
{
    // Null for a link that starts at a symbol, without an error; zvxMetaLinkKind tells the two
    // cases apart.
    return checked<ZvxMetaLink>(link, ZVX_META_KIND_LINK, __LINE__) ? link->record : nullptr;
}

ZvxMetaSymbolRef* zvxMetaLinkSource(ZvxMetaLink* link)
{
    return checked<ZvxMetaLink>(link, ZVX_META_KIND_LINK, __LINE__) ? link->source : nullptr;
}

int zvxMetaLinkTargetCount(ZvxMetaLink* link)
{
    return checked<ZvxMetaLink>(link, ZVX_META_KIND_LINK, __LINE__) ? link->targetCount : 0;
}

ZvxMetaSymbolRef* const* zvxMetaLinkTargets(ZvxMetaLink* link)
{
    return checked<ZvxMetaLink>(link, ZVX_META_KIND_LINK, __LINE__) ? link->targets : nullptr;
}

// ---- Symbol references -----------------------------------------------------------------------

namespace {

/// The database a reference of sym lives in; create: made on first use.
ZvxMetaData* refDatabase(ZvxObj* sym, bool create)
{
    if (!sym) {
        fail(ZVX_META_BAD_SYMBOL, __LINE__);
        return nullptr;
    }
    void* file = zvxMetaFileOfSymbol(sym);
    if (!file) {
        fail(ZVX_META_NO_LOG_FILE, __LINE__);
        return nullptr;
    }
    if (!create) {
        // The lookup path must not create anything, so it only reads the file's pointer. A file
        // without meta data gives null and no error.
        void** word = zvxmeta::metaWordOf(file);
        return word ? static_cast<ZvxMetaData*>(*word) : nullptr;
    }
    // A file being read gets its stored meta data first, so that a reference made before
    // anyone asked for the database does not leave the file's own records unread.
    int32_t kind = *static_cast<const int32_t*>(file);
    ZvxMetaData* db =
        (kind == 1 || kind == 3) ? zvxFileGetMetaData(static_cast<ZvxFile*>(file)) : zvxMetaDataGet(file);
    if (!db)
        fail(ZVX_META_NO_DATABASE, __LINE__);
    return db;
}

// Passes a known reference through and records an error for any other pointer, without reading it.
// The accessors below depend on this check before they touch the reference.
ZvxMetaSymbolRef* registeredRef(ZvxMetaSymbolRef* ref)
{
    if (zvxmeta::isRegistered(ref))
        return ref;
    fail(ZVX_META_BAD_SYMBOL, __LINE__);
    return nullptr;
}

}  // namespace

ZvxMetaSymbolRef* zvxMetaSymbolRef(ZvxObj* sym, const char* subPath)
{
    ZvxMetaData* db = refDatabase(sym, true);
    if (!db)
        return nullptr;
    // Id 0 stands for the symbol as a whole. A null and an empty sub-path both lead to it, so they
    // share one reference.
    int32_t id = 0;
    if (subPath && *subPath) {
        id = zvxmeta::intern(db, subPath);
        if (!id) {
            fail(ZVX_META_INTERNAL_ERROR, __LINE__);
            return nullptr;
        }
    }
    auto key = std::make_pair(static_cast<const ZvxObj*>(sym), id);
    // There is one reference per symbol and sub-path, so a second request returns the same pointer
    // and references can be compared by address.
    if (auto it = db->refs.find(key); it != db->refs.end())
        return it->second;
    auto* ref = makeIn<ZvxMetaSymbolRef>(db, ZVX_META_KIND_SYMBOL_REF, db, __LINE__);
    if (!ref)
        return nullptr;
    ref->symbol = sym;
    ref->subPathId = id;
    // References live in this map and not in db->objects, and making one does not set the modified
    // flag. The registry entry must follow, or every later use of the handle would be refused.
    db->refs.emplace(key, ref);
    registeredRefs().insert(ref);
    return ref;
}

ZvxMetaSymbolRef* zvxMetaSymbolRefFind(ZvxObj* sym, const char* subPath)
{
    ZvxMetaData* db = refDatabase(sym, false);
    if (!db)
        return nullptr;
    int32_t id = 0;
    if (subPath && *subPath) {
        // Looks the text up without interning it, so a search leaves the name table unchanged. A
        // text the database has never seen cannot be part of a reference.
        id = zvxmeta::nameId(db, subPath);
        if (!id)
            return nullptr;
    }
    auto it = db->refs.find(std::make_pair(static_cast<const ZvxObj*>(sym), id));
    return it == db->refs.end() ? nullptr : it->second;
}

ZvxObj* zvxMetaSymbolRefObject(ZvxMetaSymbolRef* ref) { return registeredRef(ref) ? ref->symbol : nullptr; }

const char* zvxMetaSymbolRefSubPath(ZvxMetaSymbolRef* ref)
{
    if (!registeredRef(ref))
        return nullptr;
    ZvxMetaData* db = zvxmeta::databaseOf(ref);
    return db ? zvxmeta::nameText(db, ref->subPathId) : nullptr;
}

int32_t zvxMetaSymbolRefSubPathId(ZvxMetaSymbolRef* ref) { return registeredRef(ref) ? ref->subPathId : 0; }

ZvxObj* zvxMetaSymbolRefResolve(void* handle)
{
    // Accepts either a reference or a plain symbol pointer. Being in the registry decides which,
    // by address alone; anything else is handed back unchanged as a symbol, null included.
    if (zvxmeta::isRegistered(handle))
        return static_cast<ZvxMetaSymbolRef*>(handle)->symbol;
    return static_cast<ZvxObj*>(handle);
}

// ---- Lists -----------------------------------------------------------------------------------

void* zvxMetaListFirst(ZvxMetaList* list)
{
    if (!checked<ZvxMetaList>(list, ZVX_META_KIND_LIST, __LINE__))
        return nullptr;
    // The position is kept in the list itself, so two walks over one list disturb each other and a
    // nested walk needs its own list.
    list->cursor = 0;
    return zvxMetaListNext(list);
}

void* zvxMetaListNext(ZvxMetaList* list)
{
    if (!checked<ZvxMetaList>(list, ZVX_META_KIND_LIST, __LINE__))
        return nullptr;
    // The end gives null without recording an error, and further calls keep giving null until
    // zvxMetaListFirst starts again.
    if (list->cursor >= list->items.size())
        return nullptr;
    return list->items[list->cursor++];
}

int zvxMetaListCount(ZvxMetaList* list)
{
    if (!checked<ZvxMetaList>(list, ZVX_META_KIND_LIST, __LINE__))
        return 0;
    return static_cast<int>(list->items.size());
}

int zvxMetaListDestroy(ZvxMetaList* list)
{
    if (!checked<ZvxMetaList>(list, ZVX_META_KIND_LIST, __LINE__))
        return zvxMetaErrorCode();
    // Releases the list alone; the objects it names are left as they are.
    zvxmeta::releaseObject(list);
    return 0;
}

}  // extern "C"

// The reader's side of the class and access-object registry: the hooks and seams that let
// the symbol loader and the value code reach the registry of a file.
#include "txn/rdb_reader.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/dstr.h"
#include "txn/rdb.h"
#include "types/type_desc.h"
#include "zvx/format/zvx_file.h"
#include "zvx/format/zvx_hooks.h"
#include "zvx/reader/zvx_obj.h"
#include "zvx/reader/zvx_sym_seams.h"
#include "zvx/reader/zvx_symbol.h"

namespace {

// One switch for the whole process, not per file. It is written by rdb_set_class_debug_switch and
// read through classDebugHook and rdb_class_debug_switch.
bool g_classDebug = false;

// The file keeps its registry as an untyped pointer, so the hooks and seams here come through this
// cast. A null file gives a null registry.
RDB* registryOf(ZvxFile* file) { return file ? static_cast<RDB*>(file->rdb) : nullptr; }

// ---- hooks of the format layer -----------------------------------------------------------

int enabledHook(ZvxFile*) { return 1; }
int classDebugHook() { return g_classDebug ? 1 : 0; }
void* createHook(const char* name, int flags) { return rdb_create(name, flags); }

// Adapts ObjRelease to the untyped callback that rdb_release_objects expects.
void releaseObject(void* object) { ObjRelease(static_cast<ZvxObj*>(object)); }

void destroyHook(void* registry)
{
    auto* r = static_cast<RDB*>(registry);
    // The held symbols must be released while the registry can still list them; after rdb_destroy
    // there is nothing left to walk. rdb_destroy receives the address of the local copy, so the
    // caller's own pointer is not changed by it.
    rdb_release_objects(r, releaseObject);
    rdb_destroy(&r);
}

void registerResolvedHook(ZvxFile* file, type_desc* type, int32_t typeId, const char* name)
{
    rdb_register_resolved_type(registryOf(file), type, typeId, name, 1);
}

int accessDebugHook(ZvxFile* file) { return rdb_access_debug_enabled(registryOf(file)); }

// Answers 0 only when the node found for the id holds this very symbol. A node alone proves
// nothing, because it may hold another symbol under the same id; with 1 the registry has not taken
// this one.
int manageAccessHook(ZvxFile* file, uint64_t objectId, int32_t, void* symbol)
{
    RDB* r = registryOf(file);
    RdbNode* node = rdb_manage_access_object_id(r, objectId, symbol);
    return node && rdb_node_object(node) == symbol ? 0 : 1;
}

// ---- seams of the symbol tree ------------------------------------------------------------

ZvxObj* findClassByText(ZvxFile* file, const char* text)
{
    // The status and the message text are dropped here, so the symbol tree sees just an object or
    // null and cannot tell why a lookup failed.
    int status = 0;
    return static_cast<ZvxObj*>(rdb_find_class_object_by_text(registryOf(file), text, nullptr, 0, &status));
}

ZvxObj* findAccessByText(ZvxFile* file, const char* text)
{
    int status = 0;
    return static_cast<ZvxObj*>(rdb_find_access_object_by_text(registryOf(file), text, nullptr, 0, &status));
}

ZvxObj* getClassObject(ZvxFile* file, uint64_t id)
{
    return static_cast<ZvxObj*>(rdb_get_class_object(registryOf(file), id));
}

ZvxObj* findAccessObject(ZvxFile* file, uint64_t id)
{
    return static_cast<ZvxObj*>(rdb_find_access_object(registryOf(file), id));
}

// The loader hands over a new class item and does not keep it: what the registry does not
// manage it still holds, so that the symbol goes with the file.
int addClassObject(ZvxFile* file, uint64_t id, ZvxObj* sym)
{
    RDB* r = registryOf(file);
    if (!r || !sym)
        return 1;
    RdbNode* node = rdb_manage_class_item_id(r, id, sym);
    if (node && rdb_node_object(node) == sym)
        return 0;
    // Reached when no node came back or when the node holds another symbol. A return of 1 from
    // here still means that the registry owns the symbol, unlike the 1 for a null registry or
    // symbol above, where nothing was taken over.
    rdb_keep_object(r, sym);
    return 1;
}

// The returned text lives in the caller's buffer and lasts until that buffer is changed or freed.
// Without a registry the answer is an empty string; null comes back only when no buffer is given.
const char* doidToString(ZvxFile* file, uint64_t id, dstr* out)
{
    if (!out)
        return nullptr;
    dstrClear(out);
    RDB* r = registryOf(file);
    if (!r)
        return dstrValue(out);
    // The display name may be a full path of any length.
    const char* name = rdb_entry_display_name(rdb_entry_of_doid(r, id));
    // The name gets 48 extra bytes for the rest of the reference text and the terminator, so a 12
    // character name makes a 60 byte buffer. Appending through c_str stops at the first zero,
    // which keeps the unused tail out of the result.
    std::string buffer(std::strlen(name ? name : "") + 48, '\0');
    rdb_doid_to_string(r, buffer.data(), buffer.size(), id, 0);
    dstrAppend(out, buffer.c_str());
    return dstrValue(out);
}

int registerClassType(ZvxFile* file, type_desc* type, int32_t typeId, const char* typeText)
{
    RDB* r = registryOf(file);
    // A type id of 0 means that there is no id to register under, so the type goes in by its
    // descriptor alone and the text is not used.
    return typeId != 0 ? rdb_register_resolved_type(r, type, typeId, typeText, 1)
                       : rdb_register_type(r, type, 1);
}

const type_desc* findObjectRecord(ZvxFile* file, uint32_t low, uint32_t high)
{
    // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
    // For example high 2 and low 5 give 0x200000005.
    return rdb_type_of_doid(registryOf(file), (uint64_t{high} << 32) | low);
}

// A class item of the type: the first one the registry keeps for it.
ZvxObj* classItemForType(ZvxFile* file, int32_t typeId)
{
    RDB* r = registryOf(file);
    // The id is checked before it is packed into a DOID, so a value outside 1 to RDB_MAX_TYPE_ID
    // never reaches the packing.
    if (!r || typeId <= 0 || typeId > RDB_MAX_TYPE_ID)
        return nullptr;
    // The instance number 1 only completes the DOID; the lookup is after the type's entry, and the
    // loop below then looks at whichever instances exist.
    RdbEntry* e = rdb_entry_of_doid(r, rdb_doid_make(typeId, 1));
    if (!e || rdb_entry_kind(e) == RDB_VH_ACCESS_ENTRY)
        return nullptr;
    // Nodes may carry no object, so the walk goes on to the first one that does.
    for (RdbNode* n = rdb_entry_first_instance(e); n; n = rdb_node_next(n))
        if (void* object = rdb_node_object(n))
            return static_cast<ZvxObj*>(object);
    return nullptr;
}

const char* classNameOf(ZvxFile* file, uint32_t low, uint32_t high)
{
    return rdb_class_name_of_doid(registryOf(file), (uint64_t{high} << 32) | low);
}

}  // namespace

extern "C" {

// Stores plain function pointers in the two tables, so a second call writes the same values again.
// The hooks serve the creation, filling and destruction of a file's registry; the seams serve
// lookups and registrations from the symbol tree.
void rdbReaderRegister()
{
    ZvxReaderHooks* h = zvxiReaderHooks();
    h->rdbEnabled = enabledHook;
    h->rdbTracing = classDebugHook;
    h->rdbCreate = createHook;
    h->rdbDestroy = destroyHook;
    h->registerResolvedType = registerResolvedHook;
    h->rdbAccessDebugEnabled = accessDebugHook;
    h->rdbManageAccessObject = manageAccessHook;
    ZvxSymbolSeams* s = zvxSymbolSeams();
    s->rdbFindClassObjectByText = findClassByText;
    s->rdbFindAccessObjectByText = findAccessByText;
    s->rdbGetClassObject = getClassObject;
    s->rdbFindAccessObject = findAccessObject;
    s->rdbAddClassObject = addClassObject;
    s->rdbDoidToString = doidToString;
    s->rdbRegisterClassType = registerClassType;
    s->rdbFindObjectRecord = findObjectRecord;
    s->rdbClassItemForType = classItemForType;
    s->rdbClassNameOf = classNameOf;
}

void rdb_set_class_debug_switch(int on) { g_classDebug = on != 0; }
int rdb_class_debug_switch() { return g_classDebug ? 1 : 0; }

RDB* rdb_of_file(ZvxFile* file) { return registryOf(file); }

uint64_t rdb_object_doid(const ZvxObj* object)
{
    // The cast is needed because ObjGetValueDesc takes a non-const object. A symbol without a
    // value descriptor yields 0, the same as a null symbol.
    const ZvxValueDesc* vd = object ? ObjGetValueDesc(const_cast<ZvxObj*>(object)) : nullptr;
    return vd ? vd->objectId : 0;
}

// The type argument is ignored: the DOID read from the symbol is what selects the entry.
int rdb_manage_access_object(RDB* registry, type_desc*, ZvxObj* object)
{
    if (!registry || !object)
        return 1;
    RdbNode* node = rdb_manage_access_object_id(registry, rdb_object_doid(object), object);
    return node && rdb_node_object(node) == object ? 0 : 1;
}

int rdb_unmanage_access_object(RDB* registry, ZvxObj* object)
{
    return object ? rdb_unmanage_access_object_id(registry, rdb_object_doid(object)) : 0;
}

int rdb_manage_class_item(RDB* registry, ZvxObj* item)
{
    if (!registry || !item)
        return 1;
    RdbNode* node = rdb_manage_class_item_id(registry, rdb_object_doid(item), item);
    return node && rdb_node_object(node) == item ? 0 : 1;
}

int rdb_unmanage_class_item(RDB* registry, ZvxObj* item)
{
    return item ? rdb_unmanage_class_item_id(registry, rdb_object_doid(item)) : 0;
}

const char* rdb_class_name_of_doid(RDB* registry, uint64_t doid)
{
    RdbEntry* e = rdb_entry_of_doid(registry, doid);
    // Access types share the DOID space with classes, so their entries are turned away here and
    // give null instead of a class name.
    if (!e || rdb_entry_kind(e) == RDB_VH_ACCESS_ENTRY)
        return nullptr;
    return rdb_type_name(rdb_entry_type(e));
}

const char* rdb_object_to_string(RDB* registry, char* buffer, size_t size, const ZvxObj* item)
{
    return rdb_doid_to_string(registry, buffer, size, rdb_object_doid(item), 0);
}

const char* rdb_item_describe(const RdbNode* node)
{
    // Each call overwrites the same buffer. Copy the text before describing another node, and do
    // not call this from two threads at once.
    static char text[160];
    const auto* item = node ? static_cast<const ZvxObj*>(rdb_node_object(node)) : nullptr;
    std::snprintf(text, sizeof text, "RDB item @ %p = [ref_id=%" PRIx64 " class_item=[%p ciid=%" PRIx64 "]]",
                  static_cast<const void*>(node), node ? rdb_node_instance(node) : 0,
                  static_cast<const void*>(item), rdb_object_doid(item));
    return text;
}

const char* rdb_symbol_language(const ZvxObj* sym)
{
    if (!sym)
        return "none";
    // The order of the tests decides the answer. Exact kinds come first, then virtual objects,
    // then classes, and the broad Verilog and VHDL tests come last; moving ObjIsVerilog up could
    // change the word given for a class.
    switch (sym->kind) {
    case 1091:
    case 1092: return "vhdl";
    case 1620:
    case 1627: return "verilog";
    case 1622:
    case 1628: return "spice";
    case 3000: return "cxx";
    default: break;
    }
    if (ObjIsVirtual(sym))
        return "virt";
    if (sym->cls == ZVX_CLASS_SV_CLASS || sym->kind == 66 || sym->kind == 69 || sym->kind == 76)
        return "systemverilog";
    if (ObjIsVerilog(sym))
        return "verilog";
    if (ObjIsVhdlRegion(sym))
        return "vhdl";
    return "none";
}

void rdb_for_each_class_type(RDB* registry, void (*fn)(RDB*, ZvxObj*, void*), void* data)
{
    if (!registry || !fn)
        return;
    // The entry callback is a plain function pointer and its lambda cannot capture, so the
    // registry, the caller's function and its data travel in this struct. It lives on the stack
    // and serves both passes, classes first and then interface classes.
    struct Walk {
        RDB* r;
        void (*fn)(RDB*, ZvxObj*, void*);
        void* data;
    } w{registry, fn, data};
    for (int kind : {RDB_SV_CLASS_ENTRY, RDB_SV_INTERFACE_CLASS_ENTRY})
        rdb_for_each_entry(
            registry, kind,
            [](RdbEntry* e, void* d) {
                auto* walk = static_cast<Walk*>(d);
                walk->fn(walk->r, rdb_entry_class_symbol(e), walk->data);
            },
            &w);
}

int64_t rdb_class_instance_count(int flag, const ZvxObj* classSymbol)
{
    if (!flag || !classSymbol)
        return 0;
    // The registry comes from the symbol's own file, so the caller need not know which file the
    // class belongs to.
    return rdb_entry_instances_now(rdb_entry_of_class_symbol(registryOf(classSymbol->file), classSymbol));
}

}  // extern "C"

// Class and access-object registry of a log file (reader side).
//
// A file that logs class objects and access objects records them as 64-bit object ids
// (DOIDs). The registry gives these ids meaning: it registers the class, interface-class
// and access types of the file under type ids, keeps per type the objects the file has
// announced, and converts between a DOID and its reference text "@TYPE@N".
//
// DOID layout: bits 0-15 the low 16 bits of the type id, bits 16-62 the 47-bit instance
// number, bit 63 bit 16 of the type id. Type ids therefore lie in 1..0x1FFFF; anything
// else is refused at registration.
//
// Single-threaded: a registry must not be used from two threads at once.
#pragma once

#include <cstddef>
#include <cstdint>

struct type_desc;
struct ZvxObj;
struct RDB;
struct RdbEntry;
struct RdbNode;

extern "C" {

/// Entry kinds.
enum {
    RDB_SV_CLASS_ENTRY = 1,
    RDB_SV_INTERFACE_CLASS_ENTRY = 2,
    RDB_VH_ACCESS_ENTRY = 3,
};

/// Statuses of the lookups by text.
enum {
    RDB_STATUS_OK = 0,
    RDB_STATUS_NOT_INITIALIZED = 33,
    RDB_STATUS_NO_CLASS_DEBUG = 34,
    RDB_STATUS_NO_ACCESS_DEBUG = 61,
    RDB_STATUS_ILLEGAL_ID = 100,
    RDB_STATUS_NOT_YET_CREATED = 101,
    RDB_STATUS_DESTROYED = 102,
    RDB_STATUS_ILLEGAL_REFERENCE = 103,
    RDB_STATUS_TYPE_NOT_FOUND = 104,
};

/// Highest type id a DOID can carry.
inline constexpr int32_t RDB_MAX_TYPE_ID = 0x1FFFF;
/// Highest instance number (47 bits).
inline constexpr uint64_t RDB_MAX_INSTANCE = (uint64_t{1} << 47) - 1;

// ---- DOIDs ---------------------------------------------------------------------------

/// The DOID of (type id, instance); the type id is cut to 17 bits, the instance to 47.
uint64_t rdb_doid_make(int32_t typeId, uint64_t instance);
/// Type index (17 bits) and instance number (47 bits) of a DOID.
int32_t rdb_doid_type_index(uint64_t doid);
uint64_t rdb_doid_instance(uint64_t doid);
/// The registry's two key words of a DOID's instance.
uint32_t rdb_doid_key_low(uint64_t doid);
uint32_t rdb_doid_key_high(uint64_t doid);

// ---- Creation --------------------------------------------------------------------------

/// Switches registries off (0) or on (non-zero, the default); rdb_create answers NULL
/// while off.
void rdb_set_enabled(int on);
/// A new registry; flags 8: class instances managed, 0x10: access objects managed.
/// Tracing follows QZT_RDB_TRACE / QZT_RDB_TRACE_FILE read here.
RDB* rdb_create(const char* name, int flags);
/// Frees the registry and everything in it, and clears *registry.
void rdb_destroy(RDB** registry);

// ---- Registration ----------------------------------------------------------------------

/// Unresolved registration of a TD_ACCESS, TD_REF or TD_IREF type: the new type id, or 0.
int32_t rdb_register_type(RDB* registry, type_desc* type, int flag);
/// Registration under a given type id (1..RDB_MAX_TYPE_ID): the type id, or 0 when ignored.
/// sourceName may be NULL.
int32_t rdb_register_resolved_type(RDB* registry, type_desc* type, int32_t typeId, const char* sourceName,
                                   int flag);

// ---- Objects ---------------------------------------------------------------------------

/// Adds an access object of the given DOID under the entry of its type (access debug on):
/// the node, or NULL.
RdbNode* rdb_manage_access_object_id(RDB* registry, uint64_t doid, void* object);
/// Removes the access object of that DOID; 1 when a node was removed, else 0.
int rdb_unmanage_access_object_id(RDB* registry, uint64_t doid);
/// Same for class items (class debug on).
RdbNode* rdb_manage_class_item_id(RDB* registry, uint64_t doid, void* object);
int rdb_unmanage_class_item_id(RDB* registry, uint64_t doid);

// ---- Lookups ---------------------------------------------------------------------------

type_desc* rdb_type_of_doid(RDB* registry, uint64_t doid);
RdbEntry* rdb_entry_of_doid(RDB* registry, uint64_t doid);
/// The object kept under a class (TD_REF/TD_IREF) or access DOID, NULL when none.
void* rdb_get_class_object(RDB* registry, uint64_t doid);
void* rdb_find_access_object(RDB* registry, uint64_t doid);
int rdb_doid_is_valid(RDB* registry, uint64_t doid);
/// Entry by name; kind 0 any kind, else that kind. An ambiguous name gives NULL and sets
/// the flag rdb_name_was_ambiguous() reads.
RdbEntry* rdb_entry_of_name(RDB* registry, const char* name, int kind);
int rdb_name_was_ambiguous();
/// The entry a type is registered under (access types), NULL when none.
RdbEntry* rdb_entry_of_type(RDB* registry, const type_desc* type);

// ---- Texts -----------------------------------------------------------------------------

/// The reference text of a DOID into buffer (size bytes, always terminated when size > 0):
/// "@NAME@N", else "@N" (refuse 0, or a DOID of type index 0), else "<Bad data>".
const char* rdb_doid_to_string(RDB* registry, char* buffer, size_t size, uint64_t doid, int refuse);
/// The DOID of a reference text "@NAME@N"; 0 when malformed, unknown or (mustExist) not
/// registered. N must lie in 1..RDB_MAX_INSTANCE.
uint64_t rdb_doid_of_text(RDB* registry, const char* text, int mustExist, int kind);
/// Lookups by reference text with a status and, when message is given, its message.
void* rdb_find_class_object_by_text(RDB* registry, const char* text, char* message, size_t messageSize,
                                    int* status);
void* rdb_find_access_object_by_text(RDB* registry, const char* text, char* message, size_t messageSize,
                                     int* status);

// ---- Accessors -------------------------------------------------------------------------

const char* rdb_entry_kind_name(int kind);
int rdb_entry_kind(const RdbEntry* entry);
int32_t rdb_entry_type_id(const RdbEntry* entry);
type_desc* rdb_entry_type(const RdbEntry* entry);
/// The resolved name when there is one, else the type name.
const char* rdb_entry_display_name(const RdbEntry* entry);
/// Resolved name (NULL when none).
const char* rdb_entry_resolved_name(const RdbEntry* entry);
/// Instances now and peak, and the number of nodes in the instance list.
int64_t rdb_entry_instances_now(const RdbEntry* entry);
int64_t rdb_entry_instances_peak(const RdbEntry* entry);
int64_t rdb_entry_node_count(const RdbEntry* entry);
/// The instance list, in descending key order: first node, next node, a node's instance
/// number and object.
RdbNode* rdb_entry_first_instance(const RdbEntry* entry);
RdbNode* rdb_node_next(const RdbNode* node);
uint64_t rdb_node_instance(const RdbNode* node);
void* rdb_node_object(const RdbNode* node);
/// Whether the entry's instances are hashed.
int rdb_entry_has_hash(const RdbEntry* entry);
/// "RDB entry @ %p = [name=%s kind=%s type_id=%d max_id=%d members=%d/%d/%d]" (static).
const char* rdb_entry_describe(const RdbEntry* entry);
/// The type name: the access type's name, or the source name a class was registered with.
const char* rdb_type_name(const type_desc* type);

const char* rdb_name(const RDB* registry);
int32_t rdb_type_array_size(const RDB* registry);
int32_t rdb_highest_type_id(const RDB* registry);
int rdb_class_debug_enabled(const RDB* registry);
int rdb_access_debug_enabled(const RDB* registry);
int64_t rdb_managed_now(const RDB* registry);
int64_t rdb_managed_peak(const RDB* registry);
int64_t rdb_managed_total(const RDB* registry);
int32_t rdb_access_type_count(const RDB* registry);
int32_t rdb_class_type_count(const RDB* registry);
/// Registry flags: bit 1 resolved registration made, bit 2 unresolved, bit 6 changed.
uint32_t rdb_flags(const RDB* registry);

/// Holds an object for its owner without managing it; it is handed to the release call
/// of rdb_release_objects with the managed ones.
void rdb_keep_object(RDB* registry, void* object);
/// Calls release(object) once for every object in the instance lists and every kept
/// object, and forgets them (the lists stay, their objects read as NULL).
void rdb_release_objects(RDB* registry, void (*release)(void*));

/// Per-entry figures: instances managed in total, the highest instance key seen, the
/// entry flags (bit 0 the registration flag, bit 3 objects managed).
int64_t rdb_entry_instances_total(const RdbEntry* entry);
uint32_t rdb_entry_highest_instance(const RdbEntry* entry);
uint32_t rdb_entry_flags(const RdbEntry* entry);
/// Class-item and access-object totals, peaks and current counts of the registry.
void rdb_class_counts(const RDB* registry, int64_t* total, int64_t* peak, int64_t* now);
void rdb_access_counts(const RDB* registry, int64_t* total, int64_t* peak, int64_t* now);
/// The full name of a type: the class declaration's path, or the access type's declaring
/// scope path, "/" and its name (a shared buffer, valid until the next call).
const char* rdb_type_full_name(const type_desc* type);
/// Calls fn(entry, data) for every entry of the kind (0: all), oldest first.
void rdb_for_each_entry(RDB* registry, int kind, void (*fn)(RdbEntry*, void*), void* data);

/// Calls fn(registry, access type, data) for every access entry, oldest first.
void rdb_for_each_access_type(RDB* registry, void (*fn)(RDB*, type_desc*, void*), void* data);

// ---- Class hierarchy and noted references -------------------------------------------------

/// The class a class declaration symbol extends (through its member record's base), NULL
/// for a base class.
ZvxObj* rdb_class_super_symbol(const ZvxObj* classSymbol);
/// Builds the derived lists once (each class entry on the list of the class it extends,
/// newest first); every call marks the registry changed.
void rdb_finalize_setup(RDB* registry);
int32_t rdb_entry_derived_count(const RdbEntry* entry);
RdbEntry* rdb_entry_derived_at(const RdbEntry* entry, int32_t index);
/// The class or interface-class entry of a class declaration symbol, and back.
RdbEntry* rdb_entry_of_class_symbol(RDB* registry, const ZvxObj* classSymbol);
ZvxObj* rdb_entry_class_symbol(const RdbEntry* entry);
/// After rdb_finalize_setup: the declaration symbol of a class type id or DOID.
ZvxObj* rdb_class_symbol_of_type_id(RDB* registry, int32_t typeId);
ZvxObj* rdb_class_symbol_of_doid(RDB* registry, uint64_t doid);
/// Calls fn(registry, derived class symbol, user) for each class that extends the class.
void rdb_for_each_derived_class(RDB* registry, ZvxObj* classSymbol, void (*fn)(RDB*, ZvxObj*, void*),
                                void* user);
/// Notes the instance number of the first reference text in text when its type is known
/// and the number lies above the highest instance seen: 1 when noted (or already noted
/// and in range), else 0. Kept ascending without duplicates.
int rdb_note_reference(RDB* registry, const char* text);
int32_t rdb_entry_reference_count(const RdbEntry* entry);
uint64_t rdb_entry_reference_at(const RdbEntry* entry, int32_t index);

}  // extern "C"

// The class and access-object registry as the log reader sees it: one registry per open
// file (made with the file, destroyed with it, holding the class-item and access-object
// symbols it is handed), and the object-level calls over symbols.
#pragma once

#include <cstddef>
#include <cstdint>

struct RDB;
struct RdbNode;
struct ZvxFile;
struct ZvxObj;
struct type_desc;

extern "C" {

/// Fills the reader's registry hooks and seams with this layer's calls. Programs and
/// tests that open log files call it once before opening them.
void rdbReaderRegister();

/// The class-debug switch of new file registries (off by default): when on, a file's
/// registry also manages class items (flags 24 instead of 16).
void rdb_set_class_debug_switch(int on);
int rdb_class_debug_switch();

/// The registry of a file, NULL when it has none.
RDB* rdb_of_file(ZvxFile* file);

/// Adds an access object (a symbol whose value descriptor carries its DOID) under the
/// entry of its type when access debug is on: the node's object is the symbol; 0 when
/// the registry now holds the symbol, 1 when it refused it (the caller keeps it).
int rdb_manage_access_object(RDB* registry, type_desc* type, ZvxObj* object);
/// Removes the access object of the symbol's DOID; 1 when a node was removed.
int rdb_unmanage_access_object(RDB* registry, ZvxObj* object);
/// The same for class items (class debug on).
int rdb_manage_class_item(RDB* registry, ZvxObj* item);
int rdb_unmanage_class_item(RDB* registry, ZvxObj* item);

/// The DOID a class item or access-object symbol carries (0 when none).
uint64_t rdb_object_doid(const ZvxObj* object);
/// The class name of a DOID's type (the class declaration's name), NULL when unknown.
const char* rdb_class_name_of_doid(RDB* registry, uint64_t doid);

/// The reference text of a class item's DOID into buffer (not refusing).
const char* rdb_object_to_string(RDB* registry, char* buffer, size_t size, const ZvxObj* item);
/// "RDB item @ %p = [ref_id=%s class_item=[%p ciid=%s]]" (static buffer).
const char* rdb_item_describe(const RdbNode* node);
/// The language word of a symbol: "vhdl", "verilog", "spice", "virt", "systemverilog",
/// "cxx" or "none".
const char* rdb_symbol_language(const ZvxObj* sym);
/// Calls fn(registry, class declaration symbol, data) for every class and interface class.
void rdb_for_each_class_type(RDB* registry, void (*fn)(RDB*, ZvxObj*, void*), void* data);
/// The current instance count of a class's entry when flag is set, else 0.
int64_t rdb_class_instance_count(int flag, const ZvxObj* classSymbol);

}  // extern "C"

// What the type texts and the type-list reader use of the waveform log reader and writer.
//
// The log reader (symbols, datasets) and writer (id texts, type order) sit above the type
// library, so their services come through this table, which they fill at start-up with
// td_set_log_services. Any slot may stay NULL: a missing symbol service makes the texts
// that need it write nothing, a missing id service leaves class references empty, and a
// missing type order makes the writer's type table fall back to td_compare.
//   the reader symbols and datasets (build_class_decl ... value_length) -> zvxreader,
//     zvxreaderInstall (zvxFileOpen calls it)
//   id_to_ptr -> zvxwriter, zvxLoggerInstall
//   type_compare -> nobody in this suite (td_compare)
#pragma once

#include <cstdint>

struct dstr;
struct type_desc;

/// A symbol of the log reader's symbol tree, as the type texts see it.
using td_symbol = void;

struct td_log_services {
    // --- reader symbols and datasets ---
    /// The class declaration symbol of a class reference type (NULL: none).
    td_symbol* (*build_class_decl)(const type_desc* class_ref);
    /// First child symbol (children expanded on demand) and the next sibling.
    td_symbol* (*obj_first_child)(td_symbol* symbol);
    td_symbol* (*obj_next_sibling)(td_symbol* symbol);
    /// Fields of a symbol: name, parent scope, kind code (504/2105 task, 506/2104
    /// function), flags (0x20000 static).
    const char* (*obj_name)(td_symbol* symbol);
    td_symbol* (*obj_parent)(td_symbol* symbol);
    int (*obj_kind)(td_symbol* symbol);
    uint32_t (*obj_flags)(td_symbol* symbol);
    /// Appends the hierarchical path of a symbol.
    void (*obj_get_path)(td_symbol* symbol, dstr* out);
    /// The type descriptor of a symbol.
    const type_desc* (*obj_get_type_desc)(td_symbol* symbol);
    /// True when the symbol's nearest scope is a Verilog/SystemVerilog region.
    int (*obj_is_verilog)(td_symbol* symbol);
    /// Appends the path relative to the enclosing scope that is not a value element.
    void (*obj_local_path)(td_symbol* symbol, dstr* out);
    /// Appends the symbol's path (nothing for NULL).
    void (*obj_path_checked)(td_symbol* symbol, dstr* out, int flag);
    /// The active dataset, the symbol of a path in it, and its class registry.
    void* (*active_dataset)();
    td_symbol* (*resolve_path)(void* dataset, const char* path);
    void* (*dataset_class_registry)(void* dataset);
    /// Elements in a value of a dynamic container or string type in the reader's memory
    /// form; -1 when the reader does not know the form (the type's range is used).
    int64_t (*value_length)(const type_desc* type, const void* value);

    // --- writer ---
    /// The object of an id text issued by this process for `letter` ('*': any); NULL for
    /// an id it never issued. Never makes a pointer of the text's digits.
    void* (*id_to_ptr)(const char* text, char letter);
    /// Total order of descriptors for the writer's type table.
    int (*type_compare)(const type_desc* a, const type_desc* b);
};

/// Installs the services (copied); NULL clears them all.
void td_set_log_services(const td_log_services* services);
/// The installed services (never NULL; slots may be NULL).
const td_log_services* td_get_log_services();

// Calls from the symbol tree out to layers built apart from it: waveform expressions,
// virtual objects and datasets, virtual children, the meta-data database, value handles
// and the class/access registry.
//
// Each entry is filled by the install call of the library that provides it; an empty
// entry behaves as if the feature were absent: no child, no descriptor, 0 or NULL.
//   metaRecords, buildRefChildren, makeAccessVariableChildren -> zvxreader, zvxreaderInstall
//     (zvxFileOpen calls it)
//   destroyExpr, pathExpr*, pathScanToken, pathGenerateElement, pathMatchDottedRegion,
//     and the virtual objects' virtualValueDesc, virtualChildren, simDataset,
//     virtualRelease (reader code that only expressions need) -> wavexpr, wavexprRegister
//   rdb* -> txn, trReadSideRegister
//   refHolder*, compareMode, bitChildren, elementChildren, valueIdFree, expand*,
//     defaultRadix, libPathResolve -> nobody in this suite (empty)
#pragma once

#include <cstdint>

struct ZvxObj;
struct ZvxFile;
struct ZvxValueDesc;
struct dstr;
struct type_desc;

struct ZvxSymbolSeams {
    // Waveform expressions.
    void (*destroyExpr)(void* expr);
    ZvxObj* (*pathExprFirstChild)(ZvxObj* sym);
    // Path-expression elements before a value read: derive the element's wave (1 done,
    // 0 failure); whether an element is the designated object "all" of an access value
    // (own: its type is an array or record; designated: the access designates an
    // unconstrained array; neither: any such "all").
    int (*pathExprRefresh)(ZvxObj* sym);
    int (*pathExprIsAccessAll)(ZvxObj* sym, int own, int designated);
    // Path tokens for zvxResolvePath: the next component as a heap text (std::free) with
    // the cursor moved past it, NULL at the end (empty: the command tokenizer); the array
    // element a flattened generate name denotes; a top-level region with a dotted name
    // at the start of an absolute path (cursor moved past it).
    char* (*pathScanToken)(const char** cursor, int vhdl);
    ZvxObj* (*pathGenerateElement)(ZvxObj* scope, const char* component);
    ZvxObj* (*pathMatchDottedRegion)(ZvxObj* scope, const char** cursor);
    // Virtual layer: the descriptor of a virtual function or event (kinds 2002, 2004),
    // the simulation dataset's reference-holder list, virtual children.
    ZvxValueDesc* (*virtualValueDesc)(ZvxObj* sym);
    int (*refHolderContains)(ZvxObj* sym);
    void (*refHolderRemove)(ZvxObj* sym);
    void (*refHolderPush)(ZvxObj* sym);
    ZvxFile* (*simDataset)();
    int (*compareMode)();
    ZvxObj* (*virtualChildren)(ZvxObj* sym);
    // What a virtual object holds besides its symbol record (its expression with the
    // references its inputs keep, its side records), given back when the symbol is cleared.
    void (*virtualRelease)(ZvxObj* sym);
    // Children of class references and access variables at a time (the reader calls).
    ZvxObj* (*buildRefChildren)(ZvxObj* sym, type_desc* type, int64_t time, int32_t delta);
    ZvxObj* (*makeAccessVariableChildren)(ZvxObj* sym, int64_t time, int32_t delta);
    // Bit and element children of packed values.
    ZvxObj* (*bitChildren)(ZvxObj* sym);
    ZvxObj* (*elementChildren)(ZvxObj* sym);
    // Meta-data database of a file (0 when none).
    void* (*metaRecords)(ZvxFile* file, const char* name);
    // Value handles of compare records.
    void (*valueIdFree)(void* valueId);
    // Child expansion of the active dataset: fn(dataset, symbol, parentOrNull); busy
    // answers whether an expansion is running.
    void (*expandChildren)(ZvxFile* dataset, ZvxObj* region, ZvxObj* sym);
    int (*expandBusy)(ZvxFile* dataset);
    // The default radix in force (stored in new descriptors; 0 without the entry).
    int (*defaultRadix)();
    // Library path resolution of region information (NULL: keep the name).
    const char* (*libPathResolve)(const char* library);
    // Class and access registry of a file.
    ZvxObj* (*rdbFindClassObjectByText)(ZvxFile* file, const char* text);
    ZvxObj* (*rdbFindAccessObjectByText)(ZvxFile* file, const char* text);
    ZvxObj* (*rdbGetClassObject)(ZvxFile* file, uint64_t id);
    ZvxObj* (*rdbFindAccessObject)(ZvxFile* file, uint64_t id);
    int (*rdbAddClassObject)(ZvxFile* file, uint64_t id, ZvxObj* sym);
    const char* (*rdbDoidToString)(ZvxFile* file, uint64_t id, dstr* out);
    int (*rdbRegisterClassType)(ZvxFile* file, type_desc* type, int32_t typeId, const char* typeText);
    // The registered type record of an object id's type index (NULL for id 0 or an
    // unknown index), the class item of a class type id (a signal-like symbol whose type
    // is the class record), and an id's class name for traces.
    const type_desc* (*rdbFindObjectRecord)(ZvxFile* file, uint32_t low, uint32_t high);
    ZvxObj* (*rdbClassItemForType)(ZvxFile* file, int32_t typeId);
    const char* (*rdbClassNameOf)(ZvxFile* file, uint32_t low, uint32_t high);
};

/// The process-wide table.
ZvxSymbolSeams* zvxSymbolSeams();
/// Empties every entry (tests).
void zvxSymbolSeamsReset();

/// Fills the entries that the symbol tree serves in the format layer's reader hooks
/// (symbol-table release, design-unit scope) and the reader slots of the type library's
/// log services (symbols, paths, the active dataset). zvxFileOpen and test programs call
/// it; other slots of those tables are left as they are.
void zvxSymbolRegisterServices();

// Path expressions: synthetic symbols for the members of whatever a class handle, an
// access value or a virtual interface points to, with one child set per object type.
//
// An element is a symbol of original kind 2020 (the reader's variant-2 record); its
// path-expression record (PathexprData) hangs in the variant's model word. A head is the
// element made for a reference symbol: same name and parent as the reference, not linked
// into the parent, owner of the wave stream that every element below it writes to.
// Elements, child sets, streams and private types are kept per file and released with
// the file (pathexpr_file_release), never before.
#pragma once

#include <cstdint>
#include <vector>

struct ZvxObj;
struct ZvxFile;
struct ZvxValueId;
struct ZvxStream;
struct ZvxWave;
struct type_desc;
struct dstr;

/// The members of one object type as elements (linked through their next words).
struct PathexprChildSet {
    int32_t typeId;
    ZvxObj* children;
    ZvxObj* owner;
    int64_t updatedTime;  // values derived up to here (time, delta)
    int32_t updatedDelta;
    PathexprChildSet* next;
};

/// The path-expression record of an element.
struct PathexprData {
    ZvxValueId* valueId = nullptr;          // handle on the actual while scanning
    ZvxObj* valueIdFor = nullptr;           // the symbol the handle was made for
    PathexprChildSet* childSet = nullptr;   // the set the element belongs to (NULL: head)
    std::vector<int32_t> typeIds;           // reference types: ids seen, declared first
    PathexprChildSet* childSets = nullptr;  // newest first
    ZvxObj* reference = nullptr;            // heads: the reference symbol
    PathexprChildSet* superSet = nullptr;   // "super": the base class's child set
    type_desc* privateType = nullptr;       // unconstrained "all": its own copy of the type
    bool isStatic = false;
    bool packedBuilt = false;  // packed children made from the type
};

/// The record of an element (NULL for other symbols).
PathexprData* pathexpr_data(ZvxObj* sym);
ZvxWave* pathexpr_wave(ZvxObj* sym);
/// The head above an element (the element itself for a head).
ZvxObj* pathexpr_head_of(ZvxObj* element);
ZvxStream* pathexpr_stream_of(ZvxObj* element);

/// Class handle (TD_REF / TD_IREF, not a covergroup or covergroup item).
bool pathexpr_type_is_classref(const type_desc* type);
/// Access that is not a C-type pointer.
bool pathexpr_type_is_access(const type_desc* type);
/// A symbol that can carry path expressions (a class handle of kind 62, an access of
/// kind 1110).
int pathexpr_is_reference(ZvxObj* sym);
/// The kind a member is built and read by: packed aggregates count as TD_BIT (two-state)
/// or TD_REG; -1 for NULL or kinds 53 and above.
int pathexpr_effective_kind(const type_desc* type);
/// SystemVerilog packed aggregate (flags bit 3 or 28, with bit 0).
bool pathexpr_is_packed_aggregate(const type_desc* type);
/// The class id of a class reference type's class record (0 when unknown).
int32_t pathexpr_class_id_of(const type_desc* type);
/// The object type id of an object id.
int32_t pathexpr_type_id_of(uint32_t low, uint32_t high);

ZvxObj* pathexpr_new_element(ZvxObj* parent, PathexprChildSet* set, const char* name, type_desc* type);
ZvxObj* pathexpr_make_expression_head(ZvxObj* reference, const char* name, type_desc* type);
/// Builds a child of owner (into the set when given, else under owner); NULL when the
/// kind is not supported (reported).
ZvxObj* pathexpr_build_child(ZvxObj* owner, PathexprChildSet* set, const char* name, type_desc* type,
                             int isStatic);
PathexprChildSet* pathexpr_build_classref_childset(ZvxObj* element, int32_t typeId);
PathexprChildSet* pathexpr_build_accessref_childset(ZvxObj* element, int32_t typeId);
PathexprChildSet* pathexpr_childset_build(ZvxObj* element, int32_t typeId);
PathexprChildSet* pathexpr_find_childset(ZvxObj* element, int32_t typeId);
ZvxObj* pathexpr_childset_children(ZvxObj* element, int32_t typeId, int build);
/// The children iteration shows (ObjFirstChild of elements).
ZvxObj* pathexpr_children(ZvxObj* sym);
/// Exact name along the siblings, then through a sibling "super".
ZvxObj* pathexpr_find_child(ZvxObj* first, const char* name);
int pathexpr_is_access_all(ZvxObj* sym, int own, int designated);
/// Adds a type id to an element's list unless present; 1 when added.
int pathexpr_add_type_id(ZvxObj* element, int32_t typeId);
/// Appends a built child under an element (compound child list).
void pathexpr_link_child(ZvxObj* parent, ZvxObj* child);
/// A private copy of a type descriptor kept with the file's path expressions.
type_desc* pathexpr_private_type(ZvxFile* file, const type_desc* type);

/// Path-expression texts after a reference.
ZvxObj* pathexpr_create(ZvxObj* reference, const char* text);
ZvxObj* pathexpr_create_expression(ZvxObj* reference, const char* text);
int pathexpr_verify(ZvxObj* reference, const char* text);
ZvxObj* pathexpr_find_expression(ZvxObj* reference, const char* text, dstr* dump);
/// The first reference along a path; *rest gets the text after it (NULL: none found).
ZvxObj* scan_for_ref(ZvxObj* context, const char* text, const char** rest);
/// The head a reference already has (NULL when none).
ZvxObj* pathexpr_existing_head(ZvxObj* reference);

/// Releases every element, child set, stream and private type made for the file.
void pathexpr_file_release(ZvxFile* file);
/// The same for every file (tests).
void pathexpr_release_all();
/// Counters for tests: scans run (reference and member scans).
int64_t pathexpr_scan_count();

// ---- Waves (derived on demand) ----
/// 0 for NULL, else pathexpr_update_waveform.
int pathexpr_refresh_waveform(ZvxObj* sym);
/// Derives the element's wave up to the file's end: 1 done, 0 failure.
int pathexpr_update_waveform(ZvxObj* element);
/// The signal-event callback of every element that receives values (client data: the
/// element).
int pathexpr_event_cb(void* element, int reason);
void pathexpr_update_childset(PathexprChildSet* set, int64_t end, int32_t endDelta);
/// The packed children of a packed aggregate element, made and filled on first use.
ZvxObj* pathexpr_packed_children_of(ZvxObj* element);
/// Child sets are filled in one scan over all object intervals (on by default); off, each
/// interval is scanned on its own. Both give the same waves (tests compare them).
void pathexpr_set_one_pass(int on);
/// Child-set fills done in one scan so far (tests).
int64_t pathexpr_one_pass_count();
/// Destroys the module's scan pack and clears the scan counter (tests).
void pathexpr_reset_scan_pack();

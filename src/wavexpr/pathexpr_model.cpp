// Path-expression elements, heads and child sets: making them, building children from
// type descriptors, finding children, and keeping them per file until the file goes.
#include "wavexpr/pathexpr_model.h"

#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "base/dstr.h"
#include "types/type_desc.h"
#include "types/zvx_alloc.h"
#include "wavexpr/pathexpr_trace.h"
#include "zvx/format/zvx_file.h"
#include "zvx/reader/zvx_construct.h"
#include "zvx/reader/zvx_pack.h"
#include "zvx/reader/zvx_path.h"
#include "zvx/reader/zvx_stream.h"
#include "zvx/reader/zvx_sym_seams.h"
#include "zvx/reader/zvx_symbol.h"

namespace {

// Everything made for one file's path expressions, released together.
struct FileStore {
    // Made by ObjCreate, so they are given back through ObjClear and ObjFree in releaseStore, not
    // by a destructor.
    std::vector<ZvxObj*> elements;  // in creation order
    // Held by pointer so that a record stays at its address while the vector grows: elements keep
    // raw pointers to these records, and the records keep raw pointers to the sets.
    std::vector<std::unique_ptr<PathexprData>> data;
    std::vector<std::unique_ptr<PathexprChildSet>> sets;
    // Type copies that elements' value descriptors may point into, so they must live as long as
    // the elements.
    std::vector<std::unique_ptr<type_desc>> types;
    // Covers references of every class. Compound references also carry a direct link to their
    // head, and release walks this map to find the links it must clear.
    std::map<ZvxObj*, ZvxObj*> heads;  // reference -> head
};

// Keyed by the file's address. pathexpr_file_release has to run before the file goes, or a new
// file at the same address would inherit the old store.
std::map<ZvxFile*, std::unique_ptr<FileStore>>& stores()
{
    static std::map<ZvxFile*, std::unique_ptr<FileStore>> s;
    return s;
}

// Creates the store on first use. Code that only wants to look something up goes through
// stores().find instead, as pathexpr_existing_head does.
FileStore& storeOf(ZvxFile* file)
{
    auto& slot = stores()[file];
    if (!slot)
        slot = std::make_unique<FileStore>();
    return *slot;
}

std::string pathOf(ZvxObj* sym)
{
    if (!sym)
        return "<NULL>";
    dstr d;
    dstrInit(&d);
    ObjPathToDString(sym, &d, 0);
    std::string out = dstrValue(&d) ? dstrValue(&d) : "";
    dstrFree(&d);
    return out;
}

ZvxCompoundObj* compound(ZvxObj* sym) { return ObjAsCompound(sym); }

// Walking to the end keeps the children in the order they were built. The child's next link is
// overwritten, so it must not already sit in another chain.
void appendToSet(PathexprChildSet* set, ZvxObj* child)
{
    child->next = nullptr;
    if (!set->children) {
        set->children = child;
        return;
    }
    ZvxObj* last = set->children;
    while (last->next)
        last = last->next;
    last->next = child;
}

bool isVerilogType(const type_desc* type) { return type && td_is_verilog_type(type); }

// Index 3 gives "[3]" for a Verilog type and "(3)" for others. pathexpr_find_child compares names
// exactly, so a lookup has to use the same spelling.
std::string indexName(const type_desc* arrayType, int64_t index)
{
    const bool verilog = isVerilogType(arrayType);
    return (verilog ? "[" : "(") + std::to_string(index) + (verilog ? "]" : ")");
}

// The element type of an array (the pair record's element for sparse and associative
// arrays).
type_desc* arrayElement(const type_desc* type)
{
    if (!type)
        return nullptr;
    if (type->kind == TD_VL_SPARSE_ARRAY || type->kind == TD_ASSOC) {
        auto* pair = static_cast<td_pair_rec*>(type->u.p);
        return pair ? pair->elem : nullptr;
    }
    return type->u.elem;
}

// The kinds that hold a single value and so get one wave. A net counts only up to width 1; a wider
// one is built as a parent of its bits.
bool isValueKind(int kind, const type_desc* type)
{
    switch (kind) {
    case TD_SCALAR:
    case TD_ENUM:
    case TD_PHYS:
    case TD_FLOAT:
    case TD_ACCESS:
    case TD_TIME:
    case TD_REG:
    case TD_BIT:
    case TD_REAL:
    case TD_VL_ENUM:
    case TD_EVENT:
    case TD_REF:
    case TD_STRING: return true;
    case TD_NET: return type->width <= 1;
    default: return false;
    }
}

// The class record of a class item's type (a record, or a reference to one).
const type_desc* classRecord(const type_desc* type)
{
    if (type && (type->kind == TD_REF || type->kind == TD_IREF))
        return type->u.rec_td;
    return type;
}

// Gives 0 when the record has no declaration or its declaration is not a class, so 0 stands for no
// known class.
int32_t recordClassId(const type_desc* rec)
{
    if (!rec || !rec->high.p)
        return 0;
    auto* decl = static_cast<ZvxObj*>(rec->high.p);
    if (decl->cls != ZVX_CLASS_SV_CLASS)
        return 0;
    return static_cast<ZvxClassObj*>(decl)->typeId;
}

// An "all" element: the designated object of its (non-C) access parent.
bool isAllOfAccess(ZvxObj* sym)
{
    // The name alone is not enough, since a record member may also be called "all"; the parent has
    // to be an access element as well.
    if (!sym || !sym->name || std::strcmp(sym->name, "all") != 0)
        return false;
    ZvxObj* parent = sym->parent;
    return parent && ObjIsPathExpr(parent) && pathexpr_type_is_access(ObjGetTypeDesc(parent));
}

ZvxObj* headOrNull(ZvxObj* element)
{
    // The step limit ends the climb if the parent links ever form a loop; the result is then null,
    // as for an element without a head.
    for (int guard = 0; element && guard < 100000; ++guard) {
        if (!ObjIsPathExpr(element))
            return nullptr;
        if (ObjIsPathExprHead(element))
            return element;
        element = element->parent;
    }
    return nullptr;
}

}  // namespace

// ---- Records and type tests --------------------------------------------------------------
PathexprData* pathexpr_data(ZvxObj* sym)
{
    // Null comes back for a symbol that is not a path expression, and several callers use that as
    // their test.
    if (!ObjIsPathExpr(sym))
        return nullptr;
    ZvxPathExprExt* ext = ObjPathExprExt(sym);
    return ext ? static_cast<PathexprData*>(ext->model) : nullptr;
}

ZvxWave* pathexpr_wave(ZvxObj* sym)
{
    ZvxPathExprExt* ext = ObjIsPathExpr(sym) ? ObjPathExprExt(sym) : nullptr;
    return ext ? static_cast<ZvxWave*>(ext->wave) : nullptr;
}

ZvxObj* pathexpr_head_of(ZvxObj* element) { return headOrNull(element); }

// Only the head holds the stream. An element must therefore be linked to its head through parents
// before children are built under it, or those children get no wave.
ZvxStream* pathexpr_stream_of(ZvxObj* element)
{
    ZvxObj* head = headOrNull(element);
    ZvxPathExprExt* ext = head ? ObjPathExprExt(head) : nullptr;
    return ext ? static_cast<ZvxStream*>(ext->stream) : nullptr;
}

bool pathexpr_type_is_classref(const type_desc* type)
{
    // Either of the two bits in 0x5 rules the type out, even when its kind fits.
    return type && (type->kind == TD_REF || type->kind == TD_IREF) && !(type->sub_flags & 0x5);
}

bool pathexpr_type_is_access(const type_desc* type)
{
    return type && type->kind == TD_ACCESS && !td_is_c_type(type);
}

int pathexpr_is_reference(ZvxObj* sym)
{
    if (!sym)
        return 0;
    const type_desc* type = ObjGetTypeDesc(sym);
    if (pathexpr_type_is_classref(type) && sym->kind == 62)
        return 1;
    if (pathexpr_type_is_access(type) && sym->kind == 1110)
        return 1;
    return 0;
}

bool pathexpr_is_packed_aggregate(const type_desc* type)
{
    // The packed flags count only when TDF_VALID is set as well.
    return type && (type->flags & TDF_VALID) && (type->flags & (TDF_PACKED | TDF_SV_PACKED));
}

int pathexpr_effective_kind(const type_desc* type)
{
    if (!type)
        return -1;
    // A packed aggregate is treated as one vector: two-state gives TD_BIT, otherwise TD_REG. Its
    // declared kind is used only when TDF_SCALARED is set.
    if (pathexpr_is_packed_aggregate(type) && !(type->flags & TDF_SCALARED))
        return (type->flags & TDF_TWO_STATE) ? TD_BIT : TD_REG;
    // Kinds from 53 up give -1 like a null type, which makes pathexpr_build_child refuse them.
    return type->kind >= 53 ? -1 : type->kind;
}

int32_t pathexpr_class_id_of(const type_desc* type)
{
    if (!pathexpr_type_is_classref(type))
        return 0;
    return recordClassId(type->u.rec_td);
}

int32_t pathexpr_type_id_of(uint32_t low, uint32_t high)
{
    // Keeps the low 16 bits and places the top bit of high at bit 16: low 0xABCD1234 with high
    // 0x80000000 gives 0x11234.
    return static_cast<int32_t>((low & 0xFFFFu) | ((high >> 31) << 16));
}

// The file's store owns the copy until the file is released, so the caller must not free it.
type_desc* pathexpr_private_type(ZvxFile* file, const type_desc* type)
{
    if (!type)
        return nullptr;
    auto copy = std::make_unique<type_desc>(*type);
    type_desc* out = copy.get();
    storeOf(file).types.push_back(std::move(copy));
    return out;
}

// Returns 1 only when the id is new. New ids go to the end, so the first one, which
// pathexpr_children expands, stays the declared type.
int pathexpr_add_type_id(ZvxObj* element, int32_t typeId)
{
    PathexprData* d = pathexpr_data(element);
    if (!d)
        return 0;
    for (int32_t id : d->typeIds)
        if (id == typeId)
            return 0;
    d->typeIds.push_back(typeId);
    return 1;
}

void pathexpr_link_child(ZvxObj* parent, ZvxObj* child)
{
    ZvxCompoundObj* c = compound(parent);
    if (!c || !child)
        return;
    child->next = nullptr;
    // ZVX_UNEXPANDED is a marker and not an object, so it counts as an empty chain and is
    // overwritten.
    if (!c->firstChild || c->firstChild == ZVX_UNEXPANDED) {
        c->firstChild = child;
    } else {
        // Relies on lastChild being set whenever there is a real first child. A "super" element
        // breaks that, since it borrows its chain and has a null lastChild, so it must not be
        // passed as the parent.
        c->lastChild->next = child;
    }
    c->lastChild = child;
}

// ---- Elements ------------------------------------------------------------------------------
ZvxObj* pathexpr_new_element(ZvxObj* parent, PathexprChildSet* set, const char* name, type_desc* type)
{
    if (!type)
        return nullptr;
    // A net of several bits shows its bits as children, so it needs the compound record.
    const int cls =
        (td_is_composite(type) || type->kind == TD_VINTERFACE || (type->kind == TD_NET && type->width > 1))
            ? ZVX_CLASS_COMPOUND_SIGNAL
            : ZVX_CLASS_SCALAR_SIGNAL;
    std::string copy = name ? name : "";
    ZvxObj* sym = ObjCreate(parent, copy.data(), 2020, 0, cls);
    if (!sym)
        return nullptr;
    ZvxPathExprExt* ext = ObjPathExprExt(sym);
    // Without the extension there is no place for the model record. The symbol is given back at
    // once, before the store knows of it, so release will not meet it again.
    if (!ext) {
        ObjClear(sym);
        ObjFree(sym);
        return nullptr;
    }
    // A zero kind leaves the 2020 given at creation in place.
    if (const int kind = ObjKindForType(type))
        sym->kind = static_cast<int16_t>(kind);
    if (ZvxValueDesc* vd = ObjGetValueDesc(sym))
        vd->td = type;
    FileStore& store = storeOf(sym->file);
    // From here on the store is responsible for the element, whether or not a caller links it into
    // a chain.
    store.elements.push_back(sym);
    store.data.push_back(std::make_unique<PathexprData>());
    PathexprData* d = store.data.back().get();
    ext->model = d;
    d->childSet = set;
    if (pathexpr_type_is_classref(type)) {
        if (ZvxValueDesc* vd = ObjGetValueDesc(sym))
            vd->objectId = 0;
        // The declared class's id becomes the first entry, the one pathexpr_children expands.
        d->typeIds.push_back(pathexpr_class_id_of(type));
    } else if (pathexpr_type_is_access(type)) {
        if (ZvxValueDesc* vd = ObjGetValueDesc(sym))
            vd->objectId = 0;
        // Access objects name no class: the designated type is the declared one, id 0.
        d->typeIds.push_back(0);
    }
    return sym;
}

ZvxObj* pathexpr_existing_head(ZvxObj* reference)
{
    if (!reference)
        return nullptr;
    // The direct link on compound references is tried first; the map serves references without
    // one.
    if (ZvxCompoundObj* c = (reference->cls & ZVX_CLASSES_COMPOUND) ? compound(reference) : nullptr)
        if (c->pathExprLink)
            return static_cast<ZvxObj*>(c->pathExprLink);
    auto it = stores().find(reference->file);
    if (it == stores().end())
        return nullptr;
    auto h = it->second->heads.find(reference);
    return h == it->second->heads.end() ? nullptr : h->second;
}

// Returns the head already made for the reference if there is one, and then ignores name and type.
// A reference that is itself a path expression is refused, so heads do not nest.
ZvxObj* pathexpr_make_expression_head(ZvxObj* reference, const char* name, type_desc* type)
{
    if (!reference || !type || ObjIsPathExpr(reference))
        return nullptr;
    if (pathexpr_tracing())
        pathexpr_trace("    pathexpr_make_expression_head( ref=%s, name=%s, td=%p )\n",
                       pathOf(reference).c_str(), name ? name : "", static_cast<void*>(type));
    ZvxObj* head = pathexpr_existing_head(reference);
    if (!head) {
        if (pathexpr_tracing())
            pathexpr_trace("        Creating pathexpr head: %s\n", pathOf(reference).c_str());
        // The head is created under the reference's own parent, beside the reference and not below
        // it.
        head = pathexpr_new_element(reference->parent, nullptr, name, type);
        if (!head)
            return nullptr;
        ZvxStream* stream = zvxiStreamCreate();
        ZvxWave* wave = stream ? zvxiStreamAddWave(stream, type) : nullptr;
        ZvxPathExprExt* ext = ObjPathExprExt(head);
        // The head alone records the stream, which is why releaseStore destroys each stream once.
        // The wave added here is the head's own; those of its descendants join the same stream.
        ext->stream = stream;
        ext->wave = wave;
        pathexpr_data(head)->reference = reference;
        if ((reference->cls & ZVX_CLASSES_COMPOUND) && compound(reference))
            compound(reference)->pathExprLink = head;
        // Recorded even when the direct link was set, because release finds the references whose
        // link must be cleared through this map.
        storeOf(head->file).heads[reference] = head;
    }
    if (pathexpr_tracing())
        pathexpr_trace("    pathexpr_make_expression_head() - returning %s\n", pathOf(head).c_str());
    return head;
}

namespace {

ZvxObj* buildValueChild(ZvxObj* owner, PathexprChildSet* set, ZvxObj* linkParent, const char* name,
                        type_desc* type, int kind, bool vinterface)
{
    ZvxStream* stream = pathexpr_stream_of(owner);
    // Without a stream the wave is null and the child is still built, just without events to show.
    ZvxWave* wave = stream ? zvxiStreamAddWave(stream, type) : nullptr;
    if (pathexpr_tracing())
        pathexpr_trace(vinterface ? "    building vinterface [kind=%d wave%-4d] : %s\n"
                                  : "    building scalar     [kind=%d wave%-4d] : %s\n",
                       kind, wave ? wave->number : 0, name);
    ZvxObj* child = pathexpr_new_element(linkParent, set, name, type);
    if (!child)
        return nullptr;
    ObjPathExprExt(child)->wave = wave;
    // The test reads the child's name and parent, so it can run only after the element exists.
    if (isAllOfAccess(child))
        child->kind = 1110;
    return child;
}

}  // namespace

// Builds one child and, by calling itself, everything below it. Nested calls pass a null set, so
// just the topmost child joins the set and the rest hang in their own parent's chain. Null is
// returned for a missing argument or an unsupported kind, and nothing is linked then.
ZvxObj* pathexpr_build_child(ZvxObj* owner, PathexprChildSet* set, const char* name, type_desc* type,
                             int isStatic)
{
    if (!owner || !type || !name)
        return nullptr;
    const int kind = pathexpr_effective_kind(type);
    ZvxObj* child = nullptr;
    // The effective kind sends a packed record here, where it gets one wave, instead of to the
    // record branch with one child per member.
    if (kind >= 0 && isValueKind(kind, type)) {
        child = buildValueChild(owner, set, owner, name, type, kind, false);
    } else if (kind == TD_ARRAY || kind == TD_VL_SPARSE_ARRAY || kind == TD_ASSOC) {
        if (pathexpr_tracing())
            pathexpr_trace("    building array      : %s\n", name);
        child = pathexpr_new_element(owner, set, name, type);
        // Only an array with a direction has bounds to expand. Unconstrained, sparse and
        // associative arrays get an element without children and the kind 1110.
        if (child && type->dir != 0 && kind == TD_ARRAY) {
            // When the array is an access's "all", its elements read as the access's own
            // (ptr(1) rather than ptr.all(1)): their parent link is the access element.
            const bool all = isAllOfAccess(child);
            if (all)
                child->kind = 1110;
            type_desc* elem = arrayElement(type);
            const int64_t count = td_range_count(type);
            int64_t index = type->left.i;
            // Indices follow the declared direction: left 7, dir -1 and a count of 8 give the
            // names for 7 down to 0. A type without an element type ends the loop at once.
            for (int64_t i = 0; i < count && elem; ++i, index += type->dir) {
                const std::string n = indexName(type, index);
                ZvxObj* c = pathexpr_build_child(child, nullptr, n.c_str(), elem, 0);
                // Only the upward link moves; the element stays in the array's child chain. The
                // move has to wait until the build is over, because the build links the element
                // through its owner argument.
                if (c && all)
                    c->parent = owner;
            }
        } else if (child) {
            child->kind = 1110;
        }
    } else if (kind == TD_RECORD) {
        if (pathexpr_tracing())
            pathexpr_trace("    building struct     : %s\n", name);
        child = pathexpr_new_element(owner, set, name, type);
        const uint32_t n = td_member_count(type);
        for (uint32_t i = 0; child && type->u.members && i < n; ++i) {
            const td_member& m = type->u.members[i];
            // Members without a name are left out, since children are found by name.
            if (m.name)
                pathexpr_build_child(child, nullptr, m.name, m.type, 0);
        }
        if (pathexpr_tracing())
            pathexpr_trace("    building struct     : %s - complete.\n", name);
    } else if (kind == TD_NET) {
        if (pathexpr_tracing())
            pathexpr_trace("    building vector net : %s\n", name);
        child = pathexpr_new_element(owner, set, name, type);
        const int64_t count = type->width;
        // Any direction that is not negative counts upward. Width 4 with left 3 and a negative dir
        // gives [3], [2], [1], [0].
        const int step = type->dir < 0 ? -1 : 1;
        int64_t index = type->left.i;
        for (int64_t i = 0; child && i < count; ++i, index += step) {
            const std::string n = "[" + std::to_string(index) + "]";
            pathexpr_build_child(child, nullptr, n.c_str(), td_builtin_verilog_bit(), 0);
        }
    } else if (kind == TD_VINTERFACE) {
        // Unlike the other parents built here, this one gets a wave of its own in addition to its
        // children.
        child = buildValueChild(owner, set, owner, name, type, kind, true);
        if (pathexpr_tracing())
            pathexpr_trace("    building vinterface children : %s\n", name);
        // The interface region's members: the vinterface type keeps its region in high.
        auto* region = static_cast<ZvxObj*>(type->high.p);
        // Without a region the loop does not run and the child stays without members.
        for (ZvxObj* m = region ? ObjFirstChildRaw(region) : nullptr; child && m; m = m->next) {
            if (m->flags & ZVX_OBJ_NO_REFS)
                continue;
            type_desc* mt = ObjGetTypeDesc(m);
            if (mt && m->name)
                pathexpr_build_child(child, nullptr, m->name, mt, 0);
        }
        if (pathexpr_tracing())
            pathexpr_trace("    building vinterface children : %s - complete\n", name);
    } else {
        // Reported as an error, not just traced, and the caller's loop over members or elements
        // carries on with the next one.
        pathexpr_report_error("Unsupported child kind: obj=%s child=%s kind=%d\n", pathOf(owner).c_str(),
                              name, type->kind);
        return nullptr;
    }
    if (!child)
        return nullptr;
    // The mark goes on this child only; the nested calls above pass 0 for their children.
    if (isStatic)
        pathexpr_data(child)->isStatic = true;
    // A child joins exactly one of the two chains, because both use the same next link.
    if (set)
        appendToSet(set, child);
    else
        pathexpr_link_child(owner, child);
    return child;
}

// ---- Child sets ------------------------------------------------------------------------------
namespace {

// The element must be a path expression with a model record, since the record is used without a
// test. The new set goes to the front of the element's list.
PathexprChildSet* newSet(ZvxObj* element, int32_t typeId)
{
    FileStore& store = storeOf(element->file);
    store.sets.push_back(std::make_unique<PathexprChildSet>());
    PathexprChildSet* set = store.sets.back().get();
    *set = PathexprChildSet{};
    set->typeId = typeId;
    set->owner = element;
    PathexprData* d = pathexpr_data(element);
    set->next = d->childSets;
    d->childSets = set;
    return set;
}

}  // namespace

PathexprChildSet* pathexpr_find_childset(ZvxObj* element, int32_t typeId)
{
    PathexprData* d = pathexpr_data(element);
    for (PathexprChildSet* s = d ? d->childSets : nullptr; s; s = s->next)
        if (s->typeId == typeId)
            return s;
    return nullptr;
}

// Builds the children that the element shows when it refers to an object of class typeId: a
// "super" link for the base class, then the members the class adds itself. If the class item or
// its member list cannot be found, it returns null before a set is made.
PathexprChildSet* pathexpr_build_classref_childset(ZvxObj* element, int32_t typeId)
{
    ZvxSymbolSeams* seams = zvxSymbolSeams();
    ZvxFile* file = ObjReaderFile(element);
    ZvxObj* item = seams->rdbClassItemForType && file ? seams->rdbClassItemForType(file, typeId) : nullptr;
    if (!item || !ObjIsValueSymbol(item))
        return nullptr;
    const type_desc* rec = classRecord(ObjGetTypeDesc(item));
    if (!rec || !td_kind_is_record_like(rec->kind) || !rec->u.members)
        return nullptr;
    // The set is registered before the base is looked at. Should the base chain lead back to this
    // class, the lookup finds this set and the recursion ends.
    PathexprChildSet* set = newSet(element, typeId);
    uint32_t first = 0;
    if (auto* base = static_cast<type_desc*>(rec->low.p)) {
        const int32_t baseId = recordClassId(base);
        if (pathexpr_tracing())
            pathexpr_trace("    building \"super\" linked to childset %d\n", baseId);
        // The record is taken to list inherited members first, so they are skipped by count: with
        // 3 base members and 5 in all, only members 3 and 4 are built here. The others are reached
        // through "super".
        if (td_kind_is_record_like(base->kind))
            first = td_member_count(base);
        PathexprChildSet* baseSet = nullptr;
        // A base with the class's own id would make the set its own base, so it gets no "super"
        // child.
        if (baseId != typeId) {
            baseSet = pathexpr_find_childset(element, baseId);
            // The base set is made on the same element, so several sets of one class chain stand
            // side by side and can be found again by id.
            if (!baseSet)
                baseSet = pathexpr_build_classref_childset(element, baseId);
        }
        if (baseSet) {
            ZvxObj* super = pathexpr_new_element(element, set, "super", base);
            if (super) {
                super->kind = 83;
                pathexpr_data(super)->superSet = baseSet;
                if (ZvxCompoundObj* c = compound(super)) {
                    // The chain is borrowed from the base set, not copied. The first child is read
                    // at this moment, so the base set has to be filled beforehand. This sharing is
                    // why release must not free elements by following children.
                    c->firstChild = baseSet->children;
                    c->lastChild = nullptr;
                }
                // Added before the members, so "super" comes first in the set.
                appendToSet(set, super);
            }
        }
    }
    const uint32_t n = td_member_count(rec);
    for (uint32_t i = first; i < n; ++i) {
        const td_member& m = rec->u.members[i];
        if (!td_member_is_visible(&m) || !m.name)
            continue;
        // Left out but traced, whereas members that are hidden or have no name are dropped
        // silently.
        if (!td_member_is_recordable(&m)) {
            if (pathexpr_tracing())
                pathexpr_trace("    ** child skipped--not loggable: %s\n", m.name);
            continue;
        }
        pathexpr_build_child(element, set, m.name, m.type, (m.flags & TD_MEMBER_STATIC) ? 1 : 0);
    }
    if (pathexpr_tracing()) {
        pathexpr_trace("    building classref childset (type_id=0x%x) : complete.\n",
                       static_cast<unsigned>(typeId));
        pathexpr_trace_childsets(element);
    }
    return set;
}

namespace {

// The access never designated anything: its wave is one DNE start and one hold.
bool neverDesignated(ZvxObj* element)
{
    // Answers true for a first event flagged 0x10 that stands alone or is followed by one flagged
    // 0x4. A third event of this wave ends the scan with false, and so does having no stream. With
    // no events at all the answer is also false.
    ZvxWave* wave = pathexpr_wave(element);
    ZvxStream* stream = wave ? wave->stream : nullptr;
    if (!stream)
        return false;
    const ZvxStreamEvent* first = nullptr;
    const ZvxStreamEvent* second = nullptr;
    int count = 0;
    for (const ZvxStreamEvent* e = stream->events; e; e = e->next) {
        // The list mixes the events of all waves in the stream, so only this wave's are counted.
        if (e->wave != wave->number)
            continue;
        if (++count == 1)
            first = e;
        else if (count == 2)
            second = e;
        else
            return false;
    }
    return first && (first->flags & 0x10) && (!second || (second->flags & 0x4));
}

}  // namespace

// The set holds a single child, "all", for the designated object. Null means that the type
// designates nothing or that the wave shows no object was ever designated.
PathexprChildSet* pathexpr_build_accessref_childset(ZvxObj* element, int32_t typeId)
{
    const type_desc* access = ObjGetTypeDesc(element);
    type_desc* designated = access ? access->u.elem : nullptr;
    if (pathexpr_tracing())
        pathexpr_trace("  access obj designated_td for childset: kind=%d\n",
                       designated ? designated->kind : -1);
    if (!designated)
        return nullptr;
    // A head is exempt from this test and gets its set even when its wave holds no object.
    if (!ObjIsPathExprHead(element) && neverDesignated(element))
        return nullptr;
    PathexprChildSet* set = newSet(element, typeId);
    type_desc* allType = designated;
    if (designated->kind == TD_ARRAY && designated->dir != 0) {
        if (pathexpr_tracing())
            pathexpr_trace("    Constrained array type.  Using designated type to create children.\n");
    } else if (designated->kind == TD_ARRAY) {
        if (pathexpr_tracing())
            pathexpr_trace("    Unconstrained array type.  Scanning reference wave to determine children.\n");
        // An unconstrained type gets a copy for this element alone, so that a change made to it
        // leaves the shared declaration as it was.
        allType = pathexpr_private_type(element->file, designated);
    }
    ZvxObj* all = pathexpr_build_child(element, set, "all", allType, 0);
    // True only when the copy above was made; the model then remembers it as this element's own
    // type.
    if (all && allType != designated)
        pathexpr_data(all)->privateType = allType;
    if (pathexpr_tracing())
        pathexpr_trace_childsets(element);
    return set;
}

PathexprChildSet* pathexpr_childset_build(ZvxObj* element, int32_t typeId)
{
    const type_desc* type = ObjGetTypeDesc(element);
    if (pathexpr_type_is_classref(type))
        return pathexpr_build_classref_childset(element, typeId);
    if (pathexpr_type_is_access(type))
        return pathexpr_build_accessref_childset(element, typeId);
    // Other types have no child sets, so this is only traced and null is returned.
    pathexpr_trace("Error in pathexpr_childset_build(): TD kind is %d\n", type ? type->kind : -1);
    return nullptr;
}

// With build 0 this is a pure lookup. Null does not tell a missing set from an empty one;
// pathexpr_find_childset does.
ZvxObj* pathexpr_childset_children(ZvxObj* element, int32_t typeId, int build)
{
    const type_desc* type = ObjGetTypeDesc(element);
    if (!pathexpr_data(element) || !(pathexpr_type_is_classref(type) || pathexpr_type_is_access(type)))
        return nullptr;
    PathexprChildSet* set = pathexpr_find_childset(element, typeId);
    if (!set && build)
        set = pathexpr_childset_build(element, typeId);
    return set ? set->children : nullptr;
}

// Class references and accesses show the set of their first type id, which is built if missing, so
// a simple read may create elements. Packed aggregates other than arrays have their children made
// from the packed value, and everything else shows its own chain.
ZvxObj* pathexpr_children(ZvxObj* sym)
{
    PathexprData* d = pathexpr_data(sym);
    if (!d)
        return nullptr;
    const type_desc* type = ObjGetTypeDesc(sym);
    if (pathexpr_type_is_classref(type) || pathexpr_type_is_access(type)) {
        if (sym->cls != ZVX_CLASS_COMPOUND_SIGNAL || d->typeIds.empty())
            return nullptr;
        return pathexpr_childset_children(sym, d->typeIds.front(), 1);
    }
    if (pathexpr_is_packed_aggregate(type) && type->kind != TD_ARRAY && type->width > 1)
        return pathexpr_packed_children_of(sym);
    return ObjFirstChildRaw(sym);
}

// Each level is searched in full before going on to its "super", so a member of the derived class
// hides a base member of the same name. Asking for "super" returns the link itself.
ZvxObj* pathexpr_find_child(ZvxObj* first, const char* name)
{
    if (!name)
        return nullptr;
    ZvxObj* super = nullptr;
    // The base chain is followed iteratively; a damaged chain that loops is cut off.
    for (int depth = 0; first && depth < 1000; ++depth) {
        super = nullptr;
        for (ZvxObj* c = first; c; c = c->next) {
            if (c->name && std::strcmp(c->name, name) == 0)
                return c;
            if (!super && c->name && std::strcmp(c->name, "super") == 0)
                super = c;
        }
        first = super ? ObjFirstChildRaw(super) : nullptr;
    }
    return nullptr;
}

// With both flags 0 any "all" of an access passes. Otherwise either test is enough: own asks for
// an array or record as the element's type, designated for an unconstrained array as the access's
// declared target.
int pathexpr_is_access_all(ZvxObj* sym, int own, int designated)
{
    if (!ObjIsPathExpr(sym) || !isAllOfAccess(sym))
        return 0;
    const type_desc* type = ObjGetTypeDesc(sym);
    const type_desc* access = ObjGetTypeDesc(sym->parent);
    const type_desc* des = access ? access->u.elem : nullptr;
    if (!own && !designated)
        return 1;
    if (own && type && (type->kind == TD_ARRAY || type->kind == TD_RECORD))
        return 1;
    if (designated && des && des->kind == TD_ARRAY && des->dir == 0)
        return 1;
    return 0;
}

// ---- Release -------------------------------------------------------------------------------------
namespace {

void releaseStore(FileStore& store)
{
    // Children chains are shared between elements ("super" shows its base's set), so no
    // element may release another's chain: every element is cleared alone.
    for (ZvxObj* sym : store.elements) {
        // This first pass detaches every element from records, streams, children and types before
        // the second pass frees any of them. The record has to be read before the model link is
        // cleared.
        PathexprData* d = pathexpr_data(sym);
        // The value handle goes before the streams, while this element's links are still in place.
        if (d && d->valueId)
            zvxValueDestroy(d->valueId);
        ZvxPathExprExt* ext = ObjPathExprExt(sym);
        // Only a head has a stream here. Its waves go with it, and the wave links of the other
        // elements are set to null in the same pass without being followed.
        if (ext && ext->stream)
            zvxiStreamDestroy(static_cast<ZvxStream*>(ext->stream));
        if (ext) {
            ext->stream = nullptr;
            ext->wave = nullptr;
            ext->model = nullptr;
        }
        if (ZvxCompoundObj* c = ObjAsCompound(sym)) {
            c->firstChild = c->lastChild = nullptr;
        }
        // The type belongs to the store or to the file, not to the element, so the link is dropped
        // before the element is cleared.
        if (ZvxValueDesc* vd = ObjGetValueDesc(sym))
            vd->td = nullptr;
    }
    for (ZvxObj* sym : store.elements) {
        // Cuts the sibling link, since the next element has its own turn in this loop.
        sym->next = nullptr;
        ObjClear(sym);
        ObjFree(sym);
    }
    store.elements.clear();
}

}  // namespace

// Does nothing for a file without path expressions. It has to run while the file's own symbols
// still exist, because the loop below writes to the references.
void pathexpr_file_release(ZvxFile* file)
{
    auto it = stores().find(file);
    if (it == stores().end())
        return;
    // The scan pack may still hold registrations on value handles released below.
    pathexpr_reset_scan_pack();
    // References of region classes keep their head in the symbol: forget it first.
    for (auto& [reference, head] : it->second->heads) {
        (void)head;
        if ((reference->cls & ZVX_CLASSES_COMPOUND) && ObjAsCompound(reference))
            ObjAsCompound(reference)->pathExprLink = nullptr;
    }
    // Runs before the erase, because the elements are taken apart with the help of the model
    // records that the store still owns.
    releaseStore(*it->second);
    stores().erase(it);
}

void pathexpr_release_all()
{
    // Starts again from the first entry each time, since each release erases its entry and would
    // leave a loop iterator invalid.
    while (!stores().empty())
        pathexpr_file_release(stores().begin()->first);
}

// Concatenations of signals: the result type (an array when the operands' elements agree,
// a record otherwise), the virtual signal whose children link the operands' elements, and
// the operand text that save and description texts show.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/dstr.h"
#include "types/obj_names.h"
#include "types/td_intern.h"
#include "types/type_desc.h"
#include "types/zvx_alloc.h"
#include "zvx/format/zvx_error.h"
#include "zvx/reader/zvx_lookup.h"
#include "zvx/reader/zvx_path.h"
#include "zvx/reader/zvx_symbol.h"
#include "zvx/reader/zvx_value_desc.h"
#include "zvx/reader/zvx_virtual.h"
#include "zvx/reader/zvx_virtual_internal.h"

namespace {

// Joins operands into one value and can write such a value back as text. zvxBuildConcat checks the
// operands, settles on an array or a record, interns that type and, when the operands are plain
// signals, makes a virtual signal whose links follow the order of the type's positions.
// zvxConcatText recovers the operands from the link targets and the ZVX_VIRT_NOFLATTEN flag, not
// from a stored string, so the order of the links must be kept. Names above the limit here are
// replaced by empty ones in fitName.
constexpr size_t kNameLimit = 5000 - 20;

// Kinds that end the descent in leafElement. Register, net and bit types count as leaves even when
// they are vectors, so such a vector is its own leaf element.
bool scalarKind(int k)
{
    switch (k) {
    case TD_SCALAR:
    case TD_ENUM:
    case TD_INTEGER:
    case TD_PHYS:
    case TD_FLOAT:
    case TD_TIME:
    case TD_REG:
    case TD_NET:
    case TD_BIT:
    case TD_REAL:
    case TD_CELL_NET:
    case TD_VL_ENUM:
    case TD_EVENT: return true;
    default: return false;
    }
}

bool isArray(const type_desc* td)
{
    if (!td)
        return false;
    if (td->kind == TD_ARRAY || td->kind == TD_VL_SPARSE_ARRAY)
        return true;
    // A one-bit register, net or bit type is treated as a scalar.
    return (td->kind == TD_REG || td->kind == TD_NET || td->kind == TD_BIT) && td_range_count(td) > 1;
}

// The element type through nested arrays (NULL when unsupported).
const type_desc* leafElement(const type_desc* td)
{
    // The guard ends the descent after 64 steps. An array of records ends in null as well, because
    // a record is not a scalar kind.
    for (int guard = 0; td && guard < 64; ++guard) {
        if (td->kind == TD_ARRAY || td->kind == TD_VL_SPARSE_ARRAY) {
            td = td_element_type(td);
            continue;
        }
        return scalarKind(td->kind) ? td : nullptr;
    }
    return nullptr;
}

// Counts scalar positions through nested arrays: 4 elements of 8 bits each give 32. Anything that
// is not an array counts as 1.
int64_t elementCount(const type_desc* td)
{
    if (!isArray(td))
        return 1;
    int64_t n = td_range_count(td);
    const type_desc* e = td->kind == TD_ARRAY ? td_element_type(td) : nullptr;
    if (e && isArray(e))
        n *= elementCount(e);
    return n;
}

// Element classes for the array-or-record decision.
enum ElemClass { EC_LOGIC, EC_REG, EC_NET, EC_OTHER };
// Groups element types so that different logic types can still share an array. Types in EC_OTHER
// get a full comparison in the builder, since the class alone says nothing about their equality.
ElemClass classOf(const type_desc* e)
{
    if (!e)
        return EC_OTHER;
    if (e->kind == TD_REG || e->kind == TD_BIT)
        return EC_REG;
    if (e->kind == TD_NET || e->kind == TD_CELL_NET)
        return EC_NET;
    if (td_is_std_ulogic(e) || td_is_logic_like_enum(e))
        return EC_LOGIC;
    return EC_OTHER;
}

std::string childName(ZvxObj* child)
{
    dstr d;
    dstrInit(&d);
    ObjPathInValue(child, &d);
    std::string s = dstrValue(&d);
    dstrFree(&d);
    return s;
}

struct Field {
    std::string name;
    type_desc* type;
    ZvxObj* link;  // the element or operand it stands for (NULL when computed)
};

std::string fitName(std::string s) { return s.size() > kNameLimit ? std::string() : s; }

// Records the failure and answers 0 (the builder's failure value).
int fail(int code, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Returns 0 so that a caller can report and leave in one statement.
int fail(int code, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    zvxReportErrorV(code, format, args);
    va_end(args);
    return 0;
}

}  // namespace

// Returns 1 with the result filled in, or 0 on failure. After a 0 the type may already be set, so
// the return value has to be checked before the result is used. On success a null symbol means
// that only the type could be built.
int zvxBuildConcat(const ZvxConcatOperand* ops, int count, uint32_t flags, int32_t lowIndex, int wrap,
                   ZvxConcatResult* out)
{
    if (!out || (count > 0 && !ops))
        return fail(14, "Corrupted expression sequence in concatenation.");
    *out = ZvxConcatResult{};
    if (count <= 0)
        return fail(14, "Corrupted expression sequence in concatenation.");
    const bool flattenRecords = (flags & 0x2) != 0;
    const bool arraysWhole = (flags & 0x4) != 0;
    const bool ascending = (flags & 0x10) != 0;
    // 1. Operand checks and the array-or-record decision.
    bool record = false;
    bool mixedLogic = false;
    const type_desc* common = nullptr;
    ElemClass commonClass = EC_OTHER;
    bool allConstant = true;
    bool allPlain = true;
    // Every operand is checked before anything is allocated, so the failures in this loop need no
    // cleanup.
    for (int i = 0; i < count; ++i) {
        const type_desc* td = ops[i].type;
        if (!td)
            return fail(14, "Missing type desc in concatenation.");
        const bool recordOperand = td_kind_is_record_like(td->kind);
        const type_desc* e = recordOperand ? nullptr : leafElement(td);
        if (!recordOperand && !e)
            return fail(14, "Signal type is not supported for concatenation");
        if (!ops[i].constant)
            allConstant = false;
        if (ops[i].computed || !ops[i].symbol)
            allPlain = false;
        // Such an operand forces a record by itself and takes no part in choosing the common
        // element type.
        if (recordOperand || (arraysWhole && isArray(td))) {
            record = true;
            continue;
        }
        const ElemClass c = classOf(e);
        // The first remaining operand sets the element type that later ones are compared with.
        if (!common) {
            common = e;
            commonClass = c;
            continue;
        }
        if (c != commonClass) {
            // A register next to a std_ulogic operand stays an array with mixed logic, while a
            // register next to an integer forces a record.
            const bool logicy = (c == EC_LOGIC || c == EC_REG || c == EC_NET) &&
                                (commonClass == EC_LOGIC || commonClass == EC_REG || commonClass == EC_NET);
            if (!logicy)
                record = true;
            else
                mixedLogic = true;
        } else if (c == EC_OTHER) {
            // Two operands outside the logic classes share an array only if their types are equal;
            // two different enumerations make a record.
            if (e->kind != common->kind || !td_equal(e, common, 0))
                record = true;
        }
    }
    (void)mixedLogic;
    out->allConstant = allConstant ? 1 : 0;
    // 2. One plain signal stands for itself.
    if (count == 1 && allPlain && !wrap) {
        // This is the operand's own symbol, not a new object, so the caller must not treat it as a
        // fresh virtual signal. A nonzero wrap forces a new one.
        out->symbol = ops[0].symbol;
        out->type = ops[0].type;
        out->isRecord = td_kind_is_record_like(ops[0].type->kind) ? 1 : 0;
        return 1;
    }
    std::vector<Field> fields;
    int64_t width = 0;
    if (record) {
        // 3. Fields by operand.
        for (int i = 0; i < count; ++i) {
            const ZvxConcatOperand& op = ops[i];
            type_desc* td = op.type;
            const bool recordOperand = td_kind_is_record_like(td->kind);
            // Records are opened up only on request, arrays unless they are to stay whole, and
            // scalars become one field in either case.
            const bool flatten = recordOperand ? flattenRecords : (isArray(td) && !arraysWhole);
            const std::string opName = op.name && *op.name ? op.name : "";
            if (!flatten) {
                char buf[32];
                // Numbered by the fields so far, not by operand: after a first operand that opened
                // into three fields, an unnamed second one becomes field3.
                std::snprintf(buf, sizeof buf, "field%d", static_cast<int>(fields.size()));
                fields.push_back({fitName(opName.empty() ? buf : opName), td, op.symbol});
                continue;
            }
            // Real children are preferred because they supply names and link targets; the fields
            // made from the type alone further down have neither.
            ZvxObj* first = op.symbol && !op.computed ? ObjFirstChild(ObjResolveLink(op.symbol)) : nullptr;
            if (first) {
                for (ZvxObj* c = first; c; c = c->next)
                    fields.push_back(
                        {fitName(childName(ObjResolveLink(c))), ObjGetTypeDesc(ObjResolveLink(c)), c});
                continue;
            }
            const std::string base = opName.empty() ? "anon" : opName;
            if (recordOperand) {
                for (uint32_t m = 0; m < td_member_count(td); ++m)
                    fields.push_back(
                        {fitName(base + "_" + (td->u.members[m].name ? td->u.members[m].name : "")),
                         td->u.members[m].type, nullptr});
            } else {
                const int64_t n = td_range_count(td);
                const int32_t step = td->dir < 0 ? -1 : 1;
                int32_t idx = td->left.i;
                type_desc* et = td_element_type(td);
                // An unnamed operand with left 2, dir below 0 and three elements yields anon_2,
                // anon_1 and anon_0.
                for (int64_t k = 0; k < n; ++k, idx += step)
                    fields.push_back({fitName(base + "_" + std::to_string(idx)), et, nullptr});
            }
        }
        type_desc* rec = td_new_record(static_cast<uint32_t>(fields.size()));
        if (!rec)
            return fail(14, "Failed to make record type descriptor");
        for (size_t i = 0; i < fields.size(); ++i) {
            // The record gets its own copies of the names, because the fields vector is local to
            // this call.
            rec->u.members[i].name = zvxStrdup(fields[i].name.c_str());
            rec->u.members[i].type = fields[i].type;
        }
        // The layout depends on the member types, so it is done after they are filled in and
        // before the type is interned.
        td_layout_vhdl_record(rec);
        rec->flags |= TDF_VALID;
        out->type = td_intern(rec);
        out->isRecord = 1;
        if (!out->type)
            return fail(14, "Failed to make record type descriptor");
    } else {
        // 4. An array of the common element.
        for (int i = 0; i < count; ++i)
            width += elementCount(ops[i].type);
        type_desc* elem = const_cast<type_desc*>(common);
        // Elements of different logic classes cannot keep the first operand's type, so std_logic
        // stands for them all.
        if (classOf(common) != EC_OTHER && mixedLogic)
            elem = td_builtin_std_logic();
        // With lowIndex 0 and operands of 4 and 1 elements, width is 5 and high is 4: the range is
        // 4 down to 0, or 0 to 4 when ascending.
        const int32_t high = static_cast<int32_t>(lowIndex + width - 1);
        type_desc* arr = nullptr;
        if (classOf(elem) == EC_LOGIC) {
            arr = td_new_std_ulogic_vector(static_cast<int32_t>(width));
            if (arr) {
                // The new vector's element type and bounds are replaced before interning, since an
                // interned type is shared and must not change afterwards.
                arr->u.elem = elem;
                if (ascending) {
                    arr->left.i = arr->low.i = lowIndex;
                    arr->right.i = arr->high.i = high;
                    arr->dir = 1;
                } else {
                    arr->left.i = arr->high.i = high;
                    arr->right.i = arr->low.i = lowIndex;
                    arr->dir = -1;
                }
            }
        } else {
            arr = ascending ? td_new_array_of(elem, lowIndex, high) : td_new_array_of(elem, high, lowIndex);
        }
        if (!arr)
            return fail(14, "Unsupported subtype for array");
        out->type = td_intern(arr);
        if (!out->type)
            return fail(14, "Unsupported subtype for array");
    }
    // 5. A virtual signal when every operand is a plain logged signal.
    if (!allPlain)
        return 1;
    ZvxFile* vds = zvxVirtualDataset();
    if (!vds)
        return 0;
    // These links belong to no object until the signal is built, so each failure up to that point
    // has to free them.
    std::vector<ZvxObj*> made;
    const bool verilog = ops[0].symbol && ObjIsVerilog(ObjResolveLink(ops[0].symbol));
    if (record) {
        for (const Field& f : fields) {
            // A field without a link came from an operand that had no children to walk.
            if (!f.link) {
                zvxVirtFreeUnattached(made);
                return fail(14, "Failed to make concatenation children");
            }
            ZvxObj* l = zvxVirtMakeLink(ObjResolveLink(f.link), f.name.c_str());
            if (!l) {
                zvxVirtFreeUnattached(made);
                return fail(14, "Failed to make concatenation children");
            }
            made.push_back(l);
        }
    } else {
        // Starts at the type's left bound, so the first operand takes the leftmost positions. In a
        // range of 4 down to 0, a four-element operand gets 4 to 1 and a scalar after it gets 0.
        int64_t pos = ascending ? lowIndex : lowIndex + width - 1;
        const int step = ascending ? 1 : -1;
        for (int i = 0; i < count; ++i) {
            ZvxObj* s = ObjResolveLink(ops[i].symbol);
            const int64_t n = elementCount(ops[i].type);
            if (n == 1 || !isArray(ops[i].type)) {
                dstr d;
                dstrInit(&d);
                td_format_index(&d, verilog ? 1 : 0, static_cast<int32_t>(pos));
                ZvxObj* l = zvxVirtMakeLink(s, dstrValue(&d));
                dstrFree(&d);
                // Leaving the loop makes the list shorter than width, and the size check after it
                // reports the failure.
                if (!l)
                    break;
                made.push_back(l);
                pos += step;
                continue;
            }
            int64_t linked = 0;
            for (ZvxObj* c = ObjFirstChild(s); c && linked < n; c = c->next, ++linked) {
                dstr d;
                dstrInit(&d);
                td_format_index(&d, verilog ? 1 : 0, static_cast<int32_t>(pos));
                ZvxObj* l = zvxVirtMakeLink(ObjResolveLink(c), dstrValue(&d));
                dstrFree(&d);
                if (!l)
                    break;
                made.push_back(l);
                pos += step;
            }
            // Too few children, or a link that could not be made, leaves linked below n.
            if (linked != n) {
                zvxVirtFreeUnattached(made);
                return fail(14, "Failed to make concatenation children");
            }
        }
        if (static_cast<int64_t>(made.size()) != width) {
            zvxVirtFreeUnattached(made);
            return fail(14, "%s: %d %d\n", "Internal error in MakeConcatChildren",
                        static_cast<int>(made.size()), static_cast<int>(width));
        }
    }
    auto* v = static_cast<ZvxCompoundObj*>(ObjAlloc(ZVX_CLASS_VIRTUAL_SIGNAL, 0));
    ZvxValueDesc* vd = ObjValueDescCreate();
    if (!v || !vd) {
        if (v)
            ObjFree(v);
        ObjValueDescRelease(&vd);
        zvxVirtFreeUnattached(made);
        return fail(14, "Failed to make concatenation children");
    }
    v->kind = v->subKind = 2001;
    v->file = vds;
    vd->td = out->type;
    v->valueDesc = vd;
    zvxVirtInfoNew(v);
    // zvxConcatText reads this flag back to write the matching directive.
    if (arraysWhole)
        v->flags |= ZVX_VIRT_NOFLATTEN;
    for (ZvxObj* c : made) {
        ObjAppendChild(v, c);
        c->refCount++;
    }
    // The children must be attached before gathering. A concatenation that ends up without archive
    // numbers could not be read, so it is discarded.
    if (!zvxValueDescGather(v, 1) || !vd->an) {
        ObjClear(v);
        ObjFree(v);
        return fail(14, "Failed to make value descriptor for the concatenation");
    }
    out->symbol = v;
    return 1;
}

// Writes, for example, &{a, 2{b}} for links to a, b and b. A signal without children gives empty
// braces.
void zvxConcatText(ZvxObj* sym, dstr* out, int withDataset)
{
    if (!sym || !out)
        return;
    // Operands: the children's targets, runs of elements of one parent merged.
    struct Run {
        ZvxObj* parent;  // parent of an element run (NULL: a single operand)
        ZvxObj* first;
        ZvxObj* last;
        int count;
    };
    std::vector<Run> runs;
    for (ZvxObj* c = ObjFirstChild(sym); c; c = c->next) {
        ZvxObj* t = ObjResolveLink(c);
        if (!t)
            continue;
        int32_t idx = 0;
        ZvxObj* p = t->parent;
        const bool element = p && ObjIsValueSymbol(p) && ObjElementIndex(t, &idx);
        // A run grows only when the target is the next sibling of its last element. Elements
        // linked in reverse order, or the same one twice, start new runs.
        if (element && !runs.empty() && runs.back().parent == p && runs.back().last->next == t) {
            runs.back().last = t;
            runs.back().count++;
            continue;
        }
        runs.push_back({element ? p : nullptr, t, t, 1});
    }
    // Operands that share a region are written relative to it under a context directive.
    ZvxObj* common = nullptr;
    for (size_t i = 0; i < runs.size(); ++i) {
        // An element run is represented by its parent signal, since that is the object whose path
        // gets written.
        ZvxObj* operand = runs[i].parent ? runs[i].parent : runs[i].first;
        ZvxObj* region = operand->parent;
        while (region && !(region->cls & ZVX_CLASSES_REGION))
            region = region->parent;
        // Narrows the shared region operand by operand. Once there is no common ancestor, the loop
        // stops and full paths are used.
        common = i == 0 ? region : ObjCommonAncestor(common, region);
        if (!common)
            break;
    }
    // The root has no name a context directive could take.
    if (common && !common->parent)
        common = nullptr;
    auto pathOf = [&](ZvxObj* s) {
        if (!common)
            return std::string(ObjGetPath(s, withDataset));
        dstr d;
        dstrInit(&d);
        ObjPathRelative(s, common, &d, 0);
        std::string out = dstrValue(&d);
        dstrFree(&d);
        return out;
    };
    std::vector<std::string> texts;
    for (const Run& r : runs) {
        std::string text;
        if (!r.parent) {
            text = pathOf(r.first);
        } else {
            text = pathOf(r.parent);
            int64_t total = 0;
            for (ZvxObj* c = ObjFirstChildRaw(r.parent); c; c = c->next)
                ++total;
            // A run consists of distinct consecutive siblings, so equal counts mean the whole
            // signal, and its path stands without a range. For 2 of 4 elements the indices of the
            // first and last are added.
            if (total != r.count) {
                int32_t a = 0, b = 0;
                ObjElementIndex(r.first, &a);
                ObjElementIndex(r.last, &b);
                const bool verilog = ObjIsVerilog(r.parent);
                dstr d;
                dstrInit(&d);
                if (r.count == 1)
                    td_format_index(&d, verilog ? 1 : 0, a);
                else
                    td_format_range(&d, verilog ? 1 : 0, a, b, verilog ? 0 : (a > b ? -1 : 1));
                // A path can end in a backslash, as a VHDL extended identifier does; the space
                // keeps the index apart from it.
                if (!text.empty() && text.back() == '\\')
                    text += ' ';
                text += dstrValue(&d);
                dstrFree(&d);
            }
        }
        texts.push_back(text);
    }
    std::string body;
    if (sym->flags & ZVX_VIRT_NOFLATTEN)
        body += "(concat_noflatten)";
    if (common)
        body += std::string("(context ") + ObjGetPath(common, withDataset) + ")";
    body += "&{";
    for (size_t i = 0; i < texts.size();) {
        size_t j = i + 1;
        // Equal neighbouring texts fold into a count: a, a, a, b becomes 3{a}, b. Equal texts that
        // are not adjacent stay separate, because the order carries meaning.
        while (j < texts.size() && texts[j] == texts[i])
            ++j;
        if (i)
            body += ", ";
        if (j - i > 1)
            body += std::to_string(j - i) + "{" + texts[i] + "}";
        else
            body += texts[i];
        i = j;
    }
    body += "}";
    zvxAppendElement(out, body.c_str());
}

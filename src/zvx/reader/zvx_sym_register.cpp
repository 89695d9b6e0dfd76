// What the symbol tree serves to the layers below it: the format layer's reader hooks and
// the type library's log services.
#include <cstring>

#include "base/dstr.h"
#include "types/hdl_value_ops.h"
#include "types/td_services.h"
#include "zvx/format/zvx_file.h"
#include "zvx/format/zvx_hooks.h"
#include "zvx/reader/zvx_construct.h"
#include "zvx/reader/zvx_dataset.h"
#include "zvx/reader/zvx_dynval.h"
#include "zvx/reader/zvx_lookup.h"
#include "zvx/reader/zvx_meta.h"
#include "zvx/reader/zvx_path.h"
#include "zvx/reader/zvx_meta_links.h"
#include "zvx/reader/zvx_sym_seams.h"
#include "zvx/reader/zvx_symbol.h"

namespace {

// Connects the symbol tree to lower layers that handle symbols as td_symbol pointers. Small
// adapters cast those pointers back to ZvxObj and call the tree's own functions, some of them
// turning null or the unexpanded marker into an empty answer. zvxSymbolRegisterServices puts them
// into the format hooks and the log services table, so it has to run before those layers can reach
// the tree through these slots.
ZvxObj* sym(td_symbol* s) { return static_cast<ZvxObj*>(s); }

int destroyTable(void* root) { return ObjDestroyTree(static_cast<ZvxObj*>(root)); }
void* designUnitScope(void* s) { return ObjFindDesignUnitScope(sym(s)); }

td_symbol* buildClassDecl(const type_desc* ref) { return BuildClassDecl(const_cast<type_desc*>(ref)); }
td_symbol* firstChild(td_symbol* s) { return ObjFirstChild(sym(s)); }
// The next field can hold the ZVX_UNEXPANDED marker in place of a record. It is given out as the
// end of the list, since a caller would otherwise treat the marker as a symbol.
td_symbol* nextSibling(td_symbol* s)
{
    ZvxObj* n = s ? sym(s)->next : nullptr;
    return n == ZVX_UNEXPANDED ? nullptr : n;
}
const char* objName(td_symbol* s) { return ObjGetName(sym(s)); }
td_symbol* objParent(td_symbol* s) { return ObjParent(sym(s)); }
int objKind(td_symbol* s) { return ObjGetKind(sym(s)); }
uint32_t objFlags(td_symbol* s) { return s ? sym(s)->flags : 0; }
void objPath(td_symbol* s, dstr* out) { ObjPathAppend(sym(s), out, 0); }
const type_desc* objType(td_symbol* s) { return ObjGetTypeDesc(sym(s)); }
int objIsVerilog(td_symbol* s) { return ObjIsVerilog(sym(s)) ? 1 : 0; }
void localPath(td_symbol* s, dstr* out) { ObjPathInValue(sym(s), out); }
void pathChecked(td_symbol* s, dstr* out, int flag)
{
    if (s)
        ObjPathAppend(sym(s), out, flag);
}
void* activeDataset() { return zvxGetActiveDataset(); }
td_symbol* resolvePath(void* dataset, const char* path)
{
    auto* file = static_cast<ZvxFile*>(dataset);
    if (!file || !path)
        return nullptr;
    // zvxResolvePath moves the cursor it is given, so it gets a local one; the caller is not told
    // where parsing stopped.
    const char* cursor = path;
    return zvxResolvePath(static_cast<ZvxObj*>(file->topRegion), &cursor, nullptr, 1, 1);
}
void* classRegistry(void* dataset) { return dataset ? static_cast<ZvxFile*>(dataset)->rdb : nullptr; }

}  // namespace

// Elements in a dynamic value held in the reader's memory forms (see zvx_dynval.h).
static int64_t valueLength(const type_desc* type, const void* value)
{
    // -1 means that the type has no length to give or an argument is null; 0 is a real answer for
    // an empty string or container.
    if (!type || !value)
        return -1;
    switch (type->kind) {
    case TD_STRING: {
        SvString s;
        std::memcpy(&s, value, sizeof s);
        return s ? s->length : 0;
    }
    case TD_ASSOC: {
        AssocContainer* c;
        std::memcpy(&c, value, sizeof c);
        return c ? zvxAssocLiveCount(c) : 0;
    }
    case TD_QUEUE:
    case TD_ARRAY: {
        if (type->kind == TD_ARRAY && !td_flag(type, TDF_DYNAMIC))
            return -1;
        const int32_t size = zvxDynMemSize(type->u.elem);
        if (size <= 0)
            return -1;
        // The buffer length is divided by the element size, so 12 with a size of 4 gives 3; the
        // test above keeps a zero size out of the division.
        return zvxDynLength(static_cast<const ZvxDynBuffer*>(value)) / size;
    }
    default: return -1;
    }
}

void zvxSymbolRegisterServices()
{
    ZvxReaderHooks* hooks = zvxiReaderHooks();
    hooks->symbolTableDestroy = destroyTable;
    hooks->findDesignUnitScope = designUnitScope;

    td_log_services s = *td_get_log_services();
    s.build_class_decl = buildClassDecl;
    s.obj_first_child = firstChild;
    s.obj_next_sibling = nextSibling;
    s.obj_name = objName;
    s.obj_parent = objParent;
    s.obj_kind = objKind;
    s.obj_flags = objFlags;
    s.obj_get_path = objPath;
    s.obj_get_type_desc = objType;
    s.obj_is_verilog = objIsVerilog;
    s.obj_local_path = localPath;
    s.obj_path_checked = pathChecked;
    s.active_dataset = activeDataset;
    s.resolve_path = resolvePath;
    s.dataset_class_registry = classRegistry;
    s.value_length = valueLength;
    td_set_log_services(&s);
    // These run after the table is written back; between the read and the write, anything they set
    // in it would be lost to the copy in s.
    zvxMetaRegisterServices();
    zvxMetaLinksRegister();
}

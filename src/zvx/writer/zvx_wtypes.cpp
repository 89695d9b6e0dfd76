// Type constructors and queries of the writer calls. The constructors that take a file
// keep one shared copy of each equal type in the file's type table, so the logger
// writes each type once; the SystemVerilog constructors hand the caller its own copy.
#include <cfloat>
#include <cstdarg>
#include <cstring>
#include <map>
#include <memory>

#include "types/td_ctypes.h"
#include "types/td_intern.h"
#include "types/zvx_alloc.h"
#include "zvx/format/zvx_error.h"
#include "zvx/reader/zvx_symbol.h"
#include "zvx/writer/zvx_write.h"
#include "zvx/writer/zvx_wstate.h"

namespace {

// Builds type descriptors for the writer and answers questions about them. A constructor that
// takes a file fills the process-wide scratch or a fresh descriptor and offers it to that file's
// type table, which answers with the descriptor to use: the offered one or an equal one entered
// earlier. Callers must therefore go on with the returned pointer. The table sits in a per-file
// state held in one process-wide map, made on first use and released by zvxiCallStateDrop. The
// SystemVerilog constructors use neither scratch nor table, and the queries only read a
// descriptor.
std::map<const ZvxWrtFile*, std::unique_ptr<ZvxWrtCallState>>& states()
{
    static std::map<const ZvxWrtFile*, std::unique_ptr<ZvxWrtCallState>> m;
    return m;
}

// The process-wide scratch the Verilog/VHDL constructors fill; handed over to the table
// when it is entered, reused when an equal type was found.
type_desc* g_scratch = nullptr;

// Each call hands out the same descriptor, wiped of what the previous constructor left in it. A
// constructor must pass it to internScratch before anything else asks for the scratch, or its
// contents are lost.
type_desc* scratch()
{
    if (!g_scratch)
        g_scratch = static_cast<type_desc*>(zvxAlloc(sizeof(type_desc)));
    else
        std::memset(g_scratch, 0, sizeof(type_desc));
    return g_scratch;
}

// Creates the file's table on first demand, so a file that never gets a type has none. A null file
// gives null, which the intern helpers take to mean that nothing is shared.
td_type_table* tableOf(ZvxWrtFile* fp)
{
    ZvxWrtCallState* st = zvxiCallState(fp);
    if (!st)
        return nullptr;
    if (!st->types)
        td_table_create(&st->types);
    return st->types;
}

// Offers the filled scratch to the file's table.
type_desc* internScratch(ZvxWrtFile* fp, type_desc* td)
{
    td_type_table* t = tableOf(fp);
    if (!t) {
        // No file: the caller gets the descriptor itself.
        g_scratch = nullptr;
        return td;
    }
    type_desc* got = td_table_intern(t, td);
    // The table now holds the scratch itself. Forgetting the pointer makes the next scratch()
    // allocate anew; otherwise its memset would wipe a type the table has entered.
    if (got == td)
        g_scratch = nullptr;
    return got;
}

// Offers a freshly built descriptor; released when an equal one was entered before.
type_desc* internFresh(ZvxWrtFile* fp, type_desc* td)
{
    // A builder that failed passes its null through, and without a file the caller keeps the fresh
    // descriptor as its own.
    if (!td || !fp)
        return td;
    td_type_table* t = tableOf(fp);
    if (!t)
        return td;
    type_desc* got = td_table_intern(t, td);
    // An equal type was already there, so the new descriptor has no holder and is released here.
    // This is why a process-wide shared descriptor must not be passed in: it would be freed under
    // its other users.
    if (got != td)
        td_free(td);
    return got;
}

// Bounds 7 and 0 give -1, 0 and 7 give 1, and equal bounds count as ascending, so a single-element
// range gives 1.
int dirOf(int32_t left, int32_t right) { return right < left ? -1 : 1; }

// Duplicates each name, with an empty string for a null entry, so the result does not depend on
// the caller's strings. The count must be positive, which zvxWrtTypeEnum checks first.
const char** copyNames(int count, const char** names)
{
    auto** table = static_cast<const char**>(zvxAlloc(sizeof(char*) * static_cast<size_t>(count)));
    if (!table)
        return nullptr;
    for (int i = 0; i < count; ++i)
        table[i] = zvxStrdup(names[i] ? names[i] : "");
    return table;
}

// Unwraps one level only: a SystemVerilog enumeration gives the base type stored by
// zvxWrtTypeSVEnum, and any other descriptor, null included, comes back as it is.
type_desc* baseOf(const type_desc* td)
{
    if (td && td->kind == TD_VL_ENUM && td->u.p)
        return static_cast<td_vl_enum_info*>(td->u.p)->base;
    return const_cast<type_desc*>(td);
}

type_desc* cType(ZvxWrtFile* fp, type_desc* td) { return internFresh(fp, td); }

}  // namespace

// Finds or creates the state, so it returns null only for a null file. The state lives in its own
// heap block, and the pointer stays good while the map grows, until the file is dropped. The key
// is the file's address: a state left behind would be picked up by a later file allocated at the
// same address.
ZvxWrtCallState* zvxiCallState(ZvxWrtFile* fp)
{
    if (!fp)
        return nullptr;
    auto& m = states();
    auto it = m.find(fp);
    if (it != m.end())
        return it->second.get();
    auto st = std::make_unique<ZvxWrtCallState>();
    // Taken before the move, which leaves st empty.
    ZvxWrtCallState* raw = st.get();
    m.emplace(fp, std::move(st));
    return raw;
}

// Does nothing for a file that never had a state. Afterwards the types obtained through this file
// must no longer be used, and a further zvxiCallState for the same pointer would start an empty
// state.
void zvxiCallStateDrop(ZvxWrtFile* fp)
{
    auto& m = states();
    auto it = m.find(fp);
    if (it == m.end())
        return;
    td_table_destroy(&it->second->types);
    // Kept types were registered by zvxiKeepType and not through the table, so each is released on
    // its own.
    for (type_desc* td : it->second->kept)
        td_table_free_type(td);
    m.erase(it);
}

// On true the file's state takes over the descriptor and releases it in zvxiCallStateDrop. On
// false, for a null file or type, nothing changes hands. Duplicates are not looked for, so a
// descriptor must be registered once at most and must not also be in the table.
bool zvxiKeepType(ZvxWrtFile* fp, type_desc* td)
{
    ZvxWrtCallState* st = zvxiCallState(fp);
    if (!st || !td)
        return false;
    st->kept.push_back(td);
    return true;
}

extern "C" {

// ---------------------------------------------------------------------------------------
// Verilog and VHDL types (shared per file)
// ---------------------------------------------------------------------------------------
type_desc* zvxWrtTypeArray(ZvxWrtFile* fp, int32_t left, int32_t right, type_desc* elem)
{
    type_desc* td = scratch();
    if (!td)
        return nullptr;
    td_init_array(td, 0, left, right, dirOf(left, right), elem);
    return internScratch(fp, td);
}

namespace {
type_desc* regType(ZvxWrtFile* fp, int32_t left, int32_t right, int isSigned)
{
    type_desc* td = scratch();
    if (!td)
        return nullptr;
    td_init_vector(td, TD_REG, isSigned, left, right);
    return internScratch(fp, td);
}
}  // namespace

type_desc* zvxWrtTypeReg(ZvxWrtFile* fp, int32_t left, int32_t right) { return regType(fp, left, right, 0); }

// Passes the same arguments as zvxWrtTypeReg, so equal bounds in one file lead to the same shared
// descriptor.
type_desc* zvxWrtTypeUnsignedReg(ZvxWrtFile* fp, int32_t left, int32_t right)
{
    return regType(fp, left, right, 0);
}

type_desc* zvxWrtTypeSignedReg(ZvxWrtFile* fp, int32_t left, int32_t right)
{
    return regType(fp, left, right, 1);
}

// The variable arguments are accepted but not read. The result is a one-element vector descriptor
// of kind TD_REAL, unlike zvxWrtTypeReal, which starts from a floating-point range.
type_desc* zvxWrtTypeVerilogReal(ZvxWrtFile* fp, ...)
{
    type_desc* td = scratch();
    if (!td)
        return nullptr;
    td_init_vector(td, TD_REAL, 0, 1, 1);
    return internScratch(fp, td);
}

type_desc* zvxWrtTypeReal(ZvxWrtFile* fp, ...)
{
    type_desc* td = scratch();
    if (!td)
        return nullptr;
    // The lower bound is DBL_MAX negated, because DBL_MIN is the smallest positive normal double
    // and not the lowest value.
    td_init_float(td, 0xC0A0001, 8, -DBL_MAX, DBL_MAX, 1);
    // Set after the initializer, so that it has the last word on the kind, and before interning,
    // because an entered descriptor is shared and must not change any more.
    td->kind = TD_REAL;
    return internScratch(fp, td);
}

type_desc* zvxWrtTypeNet(ZvxWrtFile* fp, int32_t left, int32_t right, int packed)
{
    type_desc* td = scratch();
    if (!td)
        return nullptr;
    td_init_vector_packed(td, TD_NET, 0, packed, left, right);
    return internScratch(fp, td);
}

type_desc* zvxWrtTypeInteger(ZvxWrtFile* fp, int32_t left, int32_t right)
{
    type_desc* td = scratch();
    if (!td)
        return nullptr;
    td_init_scalar(td, 0, 4, left, right, dirOf(left, right));
    return internScratch(fp, td);
}

// Same as zvxWrtTypeInteger, so both calls share one descriptor for equal bounds in a file.
type_desc* zvxWrtTypeScalar(ZvxWrtFile* fp, int32_t left, int32_t right)
{
    return zvxWrtTypeInteger(fp, left, right);
}

type_desc* zvxWrtTypeRecord(ZvxWrtFile* fp, int count, const char** names, type_desc** types)
{
    // A record without members is allowed and may come with null arrays.
    if (count < 0 || (count > 0 && (!names || !types)))
        return nullptr;
    td_type_table* t = tableOf(fp);
    // Room for at least one member is requested, so a count of 0 does not turn into a zero-byte
    // allocation whose null could pass for a failure.
    auto* members =
        static_cast<td_member*>(zvxAlloc(sizeof(td_member) * static_cast<size_t>(count ? count : 1)));
    if (!members)
        return nullptr;
    for (int i = 0; i < count; ++i) {
        members[i].name = zvxStrdup(names[i] ? names[i] : "");
        // Names are duplicated but member types are kept as pointers, so those types have to live
        // as long as the record.
        members[i].type = types[i];
    }
    if (t)
        return td_table_record(t, static_cast<uint32_t>(count), members);
    // Without a file the record gets a descriptor of its own, not the scratch, and the caller
    // receives it.
    type_desc* td = static_cast<type_desc*>(zvxAlloc(sizeof(type_desc)));
    if (td)
        td_init_vhdl_record(td, 0, static_cast<uint32_t>(count), members);
    return td;
}

type_desc* zvxWrtTypeOfSymbol(ZvxWrtFile* fp, ZvxObj* sym)
{
    ZvxValueDesc* vd = ObjGetValueDesc(sym);
    type_desc* td = vd ? vd->td : nullptr;
    if (!td)
        return nullptr;
    // The descriptor belongs to the symbol's file: the table takes an equal type it holds,
    // never the foreign descriptor itself (both files would release it).
    if (type_desc* same = td_table_find(tableOf(fp), td))
        return same;
    // No equal type is known to this file, so the symbol's own descriptor goes out on loan: the
    // caller must not release it or use it after the symbol's file has let go of it.
    return td;
}

// Passes the caller's array on without duplicating the names here; zvxWrtTypeEnum is the call that
// copies them first.
type_desc* zvxWrtTypeEnumTable(ZvxWrtFile* fp, int count, const char** table)
{
    if (count <= 0 || !table)
        return nullptr;
    if (td_type_table* t = tableOf(fp))
        return td_table_enum(t, count, table);
    type_desc* td = static_cast<type_desc*>(zvxAlloc(sizeof(type_desc)));
    if (td) {
        // Literals are numbered from 0 to count - 1. With 256 of them the highest number is 255,
        // which still fits one byte; 257 literals switch to 4.
        td_init_enum(td, 0, count > 256 ? 4 : 1, 0, count - 1, 1, table);
        // Computed last, since td_bit_width works from the range just stored in the descriptor.
        td->width = td_bit_width(td);
    }
    return td;
}

// The copied table is handed on to zvxWrtTypeEnumTable and not released here, so the caller may
// drop its own names afterwards.
type_desc* zvxWrtTypeEnum(ZvxWrtFile* fp, int count, const char** names)
{
    if (count <= 0 || !names)
        return nullptr;
    const char** table = copyNames(count, names);
    return table ? zvxWrtTypeEnumTable(fp, count, table) : nullptr;
}

// ---------------------------------------------------------------------------------------
// C and SystemC types
// ---------------------------------------------------------------------------------------
type_desc* zvxWrtTypeCArray(ZvxWrtFile* fp, type_desc* elem, int32_t count)
{
    // The mode is not an argument of the builder, so it is set right before the call instead of
    // relying on what an earlier call left.
    td_set_c_type_mode(2);
    return cType(fp, td_new_c_array_type(0, 0, count, 0, elem));
}

type_desc* zvxWrtTypeCPackedDim(ZvxWrtFile* fp, type_desc* elem)
{
    td_set_c_type_mode(2);
    // Same builder as zvxWrtTypeCArray with a fixed count of 1; the 0x10000 argument is what sets
    // this apart from an ordinary one-element array.
    return cType(fp, td_new_c_array_type(0, 0, 1, 0x10000, elem));
}

// Accepts 1 to 14 and adds 10 to get the builder's code, so 6, used for int, becomes 16 and 14,
// used for long double, becomes 24.
type_desc* zvxWrtTypeCBasic(ZvxWrtFile* fp, int index)
{
    if (index < 1 || index > 14)
        return nullptr;
    td_set_c_type_mode(2);
    type_desc* td = td_new_c_basic_type(index + 10);
    // Built-in descriptors bypass the table, because internFresh frees whatever it offers when an
    // equal type is already entered.
    if (td && td_is_builtin(td))
        return td;
    if (index == 1)
        return td;  // the shared boolean
    return cType(fp, td);
}

type_desc* zvxWrtTypeCBool(ZvxWrtFile* fp) { return zvxWrtTypeCBasic(fp, 1); }
type_desc* zvxWrtTypeCChar(ZvxWrtFile* fp) { return zvxWrtTypeCBasic(fp, 2); }
type_desc* zvxWrtTypeCUnsignedChar(ZvxWrtFile* fp) { return zvxWrtTypeCBasic(fp, 3); }
type_desc* zvxWrtTypeCShort(ZvxWrtFile* fp) { return zvxWrtTypeCBasic(fp, 4); }
type_desc* zvxWrtTypeCUnsignedShort(ZvxWrtFile* fp) { return zvxWrtTypeCBasic(fp, 5); }
type_desc* zvxWrtTypeCInt(ZvxWrtFile* fp) { return zvxWrtTypeCBasic(fp, 6); }
type_desc* zvxWrtTypeCUnsignedInt(ZvxWrtFile* fp) { return zvxWrtTypeCBasic(fp, 7); }
type_desc* zvxWrtTypeCLong(ZvxWrtFile* fp) { return zvxWrtTypeCBasic(fp, 8); }
type_desc* zvxWrtTypeCUnsignedLong(ZvxWrtFile* fp) { return zvxWrtTypeCBasic(fp, 9); }
type_desc* zvxWrtTypeCLongLong(ZvxWrtFile* fp) { return zvxWrtTypeCBasic(fp, 10); }
type_desc* zvxWrtTypeCUnsignedLongLong(ZvxWrtFile* fp) { return zvxWrtTypeCBasic(fp, 11); }
type_desc* zvxWrtTypeCFloat(ZvxWrtFile* fp) { return zvxWrtTypeCBasic(fp, 12); }
type_desc* zvxWrtTypeCDouble(ZvxWrtFile* fp) { return zvxWrtTypeCBasic(fp, 13); }
type_desc* zvxWrtTypeCLongDouble(ZvxWrtFile* fp) { return zvxWrtTypeCBasic(fp, 14); }

type_desc* zvxWrtTypeCAggregate(ZvxWrtFile* fp, int index, int count, const char** names, type_desc** types)
{
    if (index < 17 || index > 19 || count < 0 || (count > 0 && (!names || !types)))
        return nullptr;
    // The nodes are temporary and go away when this function returns, so the builder has to take
    // what it needs from them during the call.
    std::unique_ptr<td_c_member_node[]> nodes(new td_c_member_node[static_cast<size_t>(count ? count : 1)]);
    for (int i = 0; i < count; ++i) {
        // Links the array into a list: with three members, node 0 points to 1, 1 to 2, and 2 ends
        // the list with null.
        nodes[static_cast<size_t>(i)] = {names[i], 0, types[i],
                                         i + 1 < count ? &nodes[static_cast<size_t>(i) + 1] : nullptr};
    }
    // For a count of 0 the one allocated node was never filled, so the builder gets a null list
    // instead. The indexes 17 to 19 become codes 27 to 29.
    return cType(fp, td_new_c_record_type(index + 10, 0, 0, 0, count ? nodes.get() : nullptr));
}

type_desc* zvxWrtTypeCEnum(ZvxWrtFile* fp, int count, const char** names, const int64_t* values)
{
    // An empty enumeration is refused, so the list built below has a first node to pass on.
    if (count <= 0 || !names || !values)
        return nullptr;
    std::unique_ptr<td_c_enumerator[]> nodes(new td_c_enumerator[static_cast<size_t>(count)]);
    for (int i = 0; i < count; ++i) {
        nodes[static_cast<size_t>(i)] = {names[i], values[i],
                                         i + 1 < count ? &nodes[static_cast<size_t>(i) + 1] : nullptr};
    }
    td_set_c_type_mode(2);
    return cType(fp, td_new_c_enum_type(nodes.get()));
}

type_desc* zvxWrtTypeCString(ZvxWrtFile* fp)
{
    td_set_c_type_mode(2);
    return cType(fp, td_new_c_string_type());
}

type_desc* zvxWrtTypeScEnum(ZvxWrtFile* fp, int index)
{
    if (index != 20 && index != 21)
        return nullptr;
    td_set_c_type_mode(2);
    type_desc* td = td_sc_enum_type(index + 10);
    // The SystemC enumerations are shared process-wide and never entered or released.
    (void)fp;
    return td;
}

type_desc* zvxWrtTypeScBit(ZvxWrtFile* fp) { return zvxWrtTypeScEnum(fp, 20); }
type_desc* zvxWrtTypeScLogic(ZvxWrtFile* fp) { return zvxWrtTypeScEnum(fp, 21); }

// Indexes 22 to 29 become builder codes 32 to 39. A width of 0 is let through and a negative one
// refused.
type_desc* zvxWrtTypeScVector(ZvxWrtFile* fp, int32_t width, int index)
{
    if (index < 22 || index > 29 || width < 0)
        return nullptr;
    td_set_c_type_mode(2);
    return cType(fp, td_new_sc_vector_type(width, index + 10));
}

// ---------------------------------------------------------------------------------------
// SystemVerilog types (the caller's own copies)
// ---------------------------------------------------------------------------------------
type_desc* zvxWrtTypeSVAtom(int code)
{
    // Indexed by code, with a right bound of 0: code 2 has left 31 and so is a signed 32-bit
    // TD_BIT vector, while code 4 has the same bounds as TD_REG. The last entry only fills the
    // place of code 5, which is built as a scalar below.
    static const struct {
        int kind;
        int32_t left;
        int isSigned;
    } atoms[6] = {{TD_BIT, 7, 1},  {TD_BIT, 15, 1}, {TD_BIT, 31, 1},
                  {TD_BIT, 63, 1}, {TD_REG, 31, 1}, {TD_SCALAR, 0, 0}};
    if (code < 0 || code > 5)
        return nullptr;
    auto* td = static_cast<type_desc*>(zvxAlloc(sizeof(type_desc)));
    if (!td)
        return nullptr;
    if (code == 5) {
        td_init_scalar(td, 0, 4, 0, 0, 1);
    } else {
        td_init_vector(td, atoms[code].kind, atoms[code].isSigned, atoms[code].left, 0);
    }
    // Added after the initializers with an OR, so the flags they set are kept.
    td->flags |= 0x4001;
    return td;
}

// Code 0 gives TD_BIT, while 1 and 2 both give TD_REG; the vector is unsigned in each case.
type_desc* zvxWrtTypeSVVector(int code, int32_t left, int32_t right)
{
    if (code < 0 || code > 2)
        return nullptr;
    auto* td = static_cast<type_desc*>(zvxAlloc(sizeof(type_desc)));
    if (td)
        td_init_vector(td, code == 0 ? TD_BIT : TD_REG, 0, left, right);
    return td;
}

type_desc* zvxWrtTypeSVArray(type_desc* elem, int32_t left, int32_t right)
{
    auto* td = static_cast<type_desc*>(zvxAlloc(sizeof(type_desc)));
    if (!td)
        return nullptr;
    // A null element counts as not packed and takes the plain branch.
    const bool svPacked = elem && td_any_flag(elem, TDF_PACKED | TDF_SV_PACKED);
    if (svPacked && !td_flag(elem, TDF_SCALARED)) {
        // A packed array takes over three flag bits from its element and adds 0x401. A scalared
        // element is left out of this and yields an ordinary array even when it is packed.
        td_init_array(td, (elem->flags & 0x10008008u) | 0x401, left, right, dirOf(left, right), elem);
        // Must follow td_init_array, since it has only the descriptor to work from and needs the
        // bounds and element stored there.
        td_update_packed_size(td);
    } else {
        td_init_array(td, 0, left, right, dirOf(left, right), elem);
    }
    return td;
}

type_desc* zvxWrtTypeSVEnum(type_desc* base, int count, const char** names, const void* values)
{
    if (!base || count < 0 || (count > 0 && (!names || !values)))
        return nullptr;
    auto* td = static_cast<type_desc*>(zvxAlloc(sizeof(type_desc)));
    auto* info = static_cast<td_vl_enum_info*>(zvxAlloc(sizeof(td_vl_enum_info)));
    // One entry more than count, so an enumeration without literals still gets a real allocation.
    // The loop below does not fill the extra entry.
    auto* lits =
        static_cast<td_vl_literal*>(zvxAlloc(sizeof(td_vl_literal) * static_cast<size_t>(count + 1)));
    // The three blocks are checked together, so the caller gets either a complete enumeration or
    // null with nothing left behind.
    if (!td || !info || !lits) {
        zvxFree(td);
        zvxFree(info);
        zvxFree(lits);
        return nullptr;
    }
    td->kind = TD_VL_ENUM;
    td->left = base->left;
    td->right = base->right;
    td->high = base->high;
    td->low = base->low;
    td->width = base->width;
    td->size = base->size;
    td->dir = base->dir;
    td->flags = 0x40009;
    // A base without a positive size gives 0; the literals then get null values and the values
    // array is not read.
    const size_t vsize = base->size > 0 ? static_cast<size_t>(base->size) : 0;
    for (int i = 0; i < count; ++i) {
        lits[i].name = zvxStrdup(names[i] ? names[i] : "");
        void* v = vsize ? zvxAlloc(vsize) : nullptr;
        // Values lie back to back, each as wide as the base: with a base size of 4, literal 2 is
        // read from byte 8.
        if (v)
            std::memcpy(v, static_cast<const unsigned char*>(values) + vsize * static_cast<size_t>(i), vsize);
        lits[i].value = v;
    }
    info->literals = lits;
    // The base is referenced, not copied, so it must outlive the enumeration; zvxiBaseType hands
    // this pointer back.
    info->base = base;
    // A link back to the owner: the descriptor and its info refer to each other.
    info->info = td;
    info->count = count;
    td->u.p = info;
    return td;
}

namespace {
type_desc* svAggregate(int count, const char** names, type_desc** types, int packed, bool isUnion)
{
    // Checked before the allocation, where a negative count cast to size_t would ask for a huge
    // block.
    if (count < 0)
        return nullptr;
    auto* td = static_cast<type_desc*>(zvxAlloc(sizeof(type_desc)));
    auto* members =
        static_cast<td_member*>(zvxAlloc(sizeof(td_member) * static_cast<size_t>(count ? count : 1)));
    if (!td || !members) {
        zvxFree(td);
        zvxFree(members);
        return nullptr;
    }
    const char* call = isUnion ? "zvxWrtTypeSVUnion" : "zvxWrtTypeSVStruct";
    for (int i = 0; i < count; ++i) {
        // A missing name or type is reported and the loop goes on, so one call reports every such
        // member and does not return null because of them.
        if (!names || !names[i])
            zvxReportError(3, "%s: NULL argument: member name", call);
        else
            members[i].name = zvxStrdup(names[i]);
        if (!types || !types[i])
            zvxReportError(3, "%s: NULL argument: member type", call);
        else
            members[i].type = types[i];
    }
    td->kind = TD_RECORD;
    td->dir = 1;
    // The two values differ in bit 0x8, set for packed aggregates only.
    td->flags = packed ? 0x409 : 0x401;
    td->sub_flags = isUnion ? 1 : 0;
    // The count goes into both words of left. It and the member array must be in place before the
    // layout calls, which receive nothing but the descriptor.
    td->left.w[0] = static_cast<uint32_t>(count);
    td->left.w[1] = static_cast<uint32_t>(count);
    td->u.members = members;
    if (isUnion)
        td_layout_union(td);
    else
        td_layout_struct(td);
    // Comes after the layout, so the width is taken from the finished record.
    td->width = td_record_bit_width(td);
    return td;
}
}  // namespace

type_desc* zvxWrtTypeSVStruct(int count, const char** names, type_desc** types, int packed)
{
    return svAggregate(count, names, types, packed, false);
}

type_desc* zvxWrtTypeSVUnion(int count, const char** names, type_desc** types, int packed)
{
    return svAggregate(count, names, types, packed, true);
}

// ---------------------------------------------------------------------------------------
// Queries
// ---------------------------------------------------------------------------------------
int64_t zvxWrtTypeGetProperty(const type_desc* td, int code)
{
    // -1 marks a null type or an unknown code, but it can also be a real answer, such as the
    // direction of a descending range under code 4.
    if (!td)
        return -1;
    switch (code) {
    case 1: return td->right.i;
    case 2: return td->left.i;
    case 3:
    // A type of size 0 reports no elements, whatever its bounds say.
    case 8: return td->size == 0 ? 0 : td_range_count(td);
    case 4: return td->dir;
    case 7: return td->width;
    // For a net the number of bits in its range is reported in place of the stored size.
    case 9: return td->kind == TD_NET ? td_range_count(td) : td->size;
    case 10: return td_flag(td, TDF_SIGNED) ? 1 : 0;
    case 11: return td_value_bit_count(td);
    default: return -1;
    }
}

int zvxWrtTypeKindCode(const type_desc* td, int code)
{
    if (!td)
        return -1;
    if (code == 0) {
        // Tested first, so a string gives 201 whatever its flags are.
        if (td->kind == TD_STRING)
            return 201;
        if (td_flag(td, TDF_WREAL))
            return 46;
        return td->kind;
    }
    if (code == 5 && td->kind == TD_ARRAY) {
        const type_desc* e = td->u.elem;
        // Descends through nested arrays: an array of arrays of TD_REG answers TD_REG. An inner
        // array without an element type ends the walk and is reported as TD_ARRAY.
        while (e && e->kind == TD_ARRAY && e->u.elem)
            e = e->u.elem;
        return e ? e->kind : -1;
    }
    return -1;
}

// Goes down one level only, unlike code 5 of zvxWrtTypeKindCode, and returns the element the array
// itself refers to, not a copy.
type_desc* zvxWrtTypeElement(const type_desc* td, int code)
{
    if (td && code == 6 && td->kind == TD_ARRAY)
        return td->u.elem;
    return nullptr;
}

int zvxWrtTypeEnumLiterals(const type_desc* td, const char*** literals, int* count)
{
    if (!td || td->kind != TD_ENUM)
        return -1;
    // The caller sees the type's own table and must not release or change it. Either output may be
    // null when it is not wanted.
    if (literals)
        *literals = td->u.literals;
    // Literals are numbered from 0, so a right bound of 2 means three of them.
    if (count)
        *count = td->right.i + 1;
    return 0;
}

int zvxWrtTypePhysUnit(const type_desc* td, ZvxWrtPhysUnit* unit, int* size)
{
    if (!td || td->kind != TD_PHYS)
        return -1;
    const auto* u = static_cast<const td_unit*>(td->u.p);
    if (unit) {
        // The name is a fresh copy for the caller to release. A type without a unit still
        // succeeds, with a null name and a value of 0.
        unit->name = u ? zvxStrdup(u->name) : nullptr;
        unit->value = u ? u->scale : 0;
    }
    if (size)
        *size = td->size;
    return 0;
}

int zvxWrtTypeVerilogKind(const type_desc* td)
{
    if (!td)
        return 30;
    if (td->kind == TD_REAL)
        return 282;
    // All three conditions must hold: a signed range 31 to 0 gives 281, while 32 to 1 is just as
    // wide but ends at 1 and gives 30.
    if (td_flag(td, TDF_SIGNED) && td->width == 32 && td->right.i == 0)
        return 281;
    return 30;
}

int zvxTypesMatch(const type_desc* a, const type_desc* b)
{
    // Also covers two null types, which match; a single null does not.
    if (a == b)
        return 1;
    return a && b && td_equal(a, b, 1) ? 1 : 0;
}

int zvxTypesEqual(const type_desc* a, const type_desc* b)
{
    if (!a || !b)
        return a == b ? 1 : 0;
    return td_equal(a, b, 1) ? 1 : 0;
}

}  // extern "C"

type_desc* zvxiBaseType(const type_desc* td) { return baseOf(td); }

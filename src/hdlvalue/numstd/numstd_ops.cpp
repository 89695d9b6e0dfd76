// Adapters from the value-operations table's slots to the packed UX01 and
// numeric-standard routines.
#include "hdlvalue/numstd/numstd_ops.h"

#include "hdlvalue/numstd/numstd.h"
#include "hdlvalue/ux01v.h"
#include "types/hdl_value_ops.h"
#include "types/type_desc.h"

namespace {

// The third argument may be the element vector itself or just its element type; in the
// second case an element vector of the packed vector's length stands in.
void ux01_unpack(const type_desc* type, const void* value, const type_desc* std_ulogic, uint8_t* out)
{
    const type_desc* elems = std_ulogic;
    type_desc made{};
    if (!elems || elems->kind != TD_ARRAY) {
        int32_t n = ux01v_length(type);
        td_init_array(&made, 0, 1, n, 1, td_builtin_std_ulogic());
        elems = &made;
    }
    ux01v_to_codes(type, static_cast<const uint32_t*>(value), elems, out);
}

// The result's descriptor decides the layout, so a two-state result gets words alone.
void fill_x(const type_desc* result_type, void* result)
{
    numstd_packed_fill_x_typed({const_cast<type_desc*>(result_type), static_cast<uint8_t*>(result)});
}

void int_unknown(const type_desc* result_type, void* out)
{
    numstd_int_unknown({const_cast<type_desc*>(result_type), static_cast<uint8_t*>(out)});
}

void packed_resize(const type_desc* source_type, const void* source, void* destination, int32_t bits,
                   int sign, int layout)
{
    numstd_packed_resize(
        {const_cast<type_desc*>(source_type), static_cast<uint8_t*>(const_cast<void*>(source))},
        {nullptr, static_cast<uint8_t*>(destination)}, bits, sign, layout);
}

void* temp_result(int slot, int32_t bits, int layout, const type_desc** type)
{
    numstd_vec t = numstd_temp_result(slot, bits, layout);
    if (type)
        *type = t.td;
    return t.buf;
}

}  // namespace

void numstd_fill_value_ops(hdl_value_ops* ops)
{
    ops->ux01_unpack = ux01_unpack;
    ops->numstd_fill_x = fill_x;
    ops->numstd_int_unknown = int_unknown;
    ops->numstd_packed_resize = packed_resize;
    ops->numstd_temp_result = temp_result;
}

// Fills the type library's table of value-arithmetic operations.
#include "hdlvalue/hdlvalue_ops.h"

#include "base/pool_named.h"
#include "hdlvalue/logic_alias.h"
#include "hdlvalue/msg_handlers.h"
#include "hdlvalue/numstd/numstd_ops.h"
#include "hdlvalue/svstring.h"
#include "hdlvalue/vreg.h"
#include "hdlvalue/vreg_convert.h"
#include "hdlvalue/vreg_slice.h"
#include "hdlvalue/vreg_text.h"
#include "types/hdl_value_ops.h"

// Gathers the value library's routines into one hdl_value_ops table and hands it to the type
// library. hdlvalue_register_ops starts from an empty local table, assigns the entries, lets
// numstd_fill_value_ops add its own through a pointer to the same table, and then installs the
// result. Small adapters stand between some entries and the routines behind them. The tagged
// allocator pair ignores its tag and works on the sim pool, so a block taken from one must go back
// through the other.
void* mem_tagged_alloc(size_t size, int /*tag*/) { return SimPoolAlloc(size); }
void mem_tagged_free(void* block, int /*tag*/)
{
    // A null block stops here and never reaches SimPoolFree.
    if (block)
        SimPoolFree(block);
}

namespace {

// Adapters where the table's argument order differs from the routine's.
void negate_adapter(const uint32_t* vreg, uint32_t bits, uint32_t* result) { vl_negate(result, bits, vreg); }
const char* to_text_adapter(const void* value, const type_desc* type, int letter, int32_t flags)
{
    return vl_format_value(value, type, letter, flags);
}
// Hands out the address of the switch, not its value, so a user of the table reads the current
// setting each time and can change it in place.
int* hex_uppercase_switch() { return &vl_hex_uppercase; }
void from_chars_adapter(uint32_t* vreg, const type_desc* td, const char* text)
{
    vl_from_string(vreg, td, text);
}
void store_adapter(void* value, const type_desc* type, const uint32_t* vreg, const type_desc* vreg_td)
{
    vl_convert(value, type, vreg, vreg_td);
}

}  // namespace

void hdlvalue_register_ops()
{
    // The empty braces value-initialise the table, so a plain pointer entry that nothing below
    // sets is null instead of a stray address.
    hdl_value_ops ops{};

    // vectors and reals
    ops.make_vreg_alloc = make_vreg_alloc;
    ops.vreg_negate = negate_adapter;
    ops.vreg_from_chars = from_chars_adapter;
    ops.vreg_store = store_adapter;
    ops.vreg_to_int64 = vl_to_int64;
    ops.vreg_to_text = to_text_adapter;
    ops.vl_hex_uppercase = hex_uppercase_switch;
    ops.vl_copy_slice = vl_copy_slice;
    ops.vl_enum_literal_index = vl_enum_literal_index;
    ops.vl_get_packed_enum = vl_get_packed_enum;
    ops.vl_strength_text = vl_strength_text;
    ops.real_is_nan = real_is_nan;
    ops.real_bits_equal = real_bits_equal;
    ops.real_special_init = vl_init_real_patterns;

    // memory and string values
    ops.mem_tagged_alloc = mem_tagged_alloc;
    ops.mem_tagged_free = mem_tagged_free;
    ops.svstring_check = svstring_check;
    ops.svstring_alloc = svstring_alloc;
    ops.svstring_make_unique = svstring_make_unique;
    ops.svstring_set_length = svstring_set_length;

    // logic-value spellings and message handlers
    ops.logicClassifyLiteral = logic_char_from_literal;
    ops.logicReplaceNameList = logic_alias_set;
    ops.logic_alias_list = logic_alias_list;
    ops.msgPushStderrHandler = msgPushStderrHandler;

    // packed UX01 and numeric-standard helpers
    numstd_fill_value_ops(&ops);

    // Must stay last: an entry assigned to the local table after this call might not reach the
    // type library.
    hdl_value_ops_install(&ops);
}

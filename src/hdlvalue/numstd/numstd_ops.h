// The slots of the type library's value-operations table that the packed UX01 and
// numeric-standard code fills (ux01_unpack, numstd_fill_x, numstd_int_unknown,
// numstd_packed_resize, numstd_temp_result).
#pragma once

struct hdl_value_ops;

/// Points those slots at their routines; hdlvalue_register_ops calls it.
void numstd_fill_value_ops(hdl_value_ops* ops);

// Names of the simulator access interface's object type codes (Verilog ACC codes and the
// extensions for VHDL, SystemVerilog, SystemC, SPICE, transaction and other objects).
#pragma once

/// The name of a code ("accModule" for 20), or NULL for a code without a row.
const char* acc_type_name(int code);
/// As acc_type_name with six codes named apart (216 "accNetBit", 723 "accAssertionScope",
/// 1608 "accProgramProc", 1611 "accEndpointObj", 1614 "accBindWrapperParent", 1714
/// "accParamProjection"); "<unknown>" for a code without a row.
const char* acc_type_name_ext(int code);
/// acc_type_name without its "acc" ("Module" for 20), or NULL.
const char* acc_type_short_name(int code);

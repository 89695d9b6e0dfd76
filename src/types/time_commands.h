// The Tcl commands on simulation times written as text, the time display switches and
// the path commands, registered in one call.
//
// Times are counts of the default unit (ns) read with time_parse_units and printed with
// time_format_units (types/time_text.h): "addTime {1 us} {500 ns}" gives "1500 ns".
#pragma once

struct Tcl_Interp;

/// Creates addTime, subTime, mulTime, divTime, scaleTime, intToTime, intToReal, eqTime,
/// neqTime, ltTime, gtTime, lteTime, gteTime, validTime, validTimeUnit, getTimeUnit,
/// setTimeFlags, normalizePath and SoftenPath, then log_diagnostic_msg; returns 0.
int time_commands_init(Tcl_Interp* interp);

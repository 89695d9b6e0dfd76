// The bbox and print module subcommands, with the sheet and bin tables of print.
#pragma once

struct FsmCore;
struct Module;

/// A sheet name with its paper size in points.
struct PrintSheet {
    const char* name;
    float width, height;
};
/// A paper source name with its code.
struct PrinterBin {
    const char* name;
    int code;
};

/// Sheets of -postscript and -svg (the first is the default).
extern const PrintSheet fsm_print_sheets[22];
/// Sheets the printer target accepts, with the paper a print file gets for each.
extern const PrintSheet fsm_printer_sheets[24];
extern const PrinterBin fsm_printer_bins[14];

bool FsmCmd_bbox(Module* module, FsmCore* core, int argc, const char** argv);
bool FsmCmd_print(Module* module, FsmCore* core, int argc, const char** argv);

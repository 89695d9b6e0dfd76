// Drives the Verilator model for a few dozen clocks and writes its trace.
#include "Vvl_top.h"
#include "verilated.h"
#ifdef VL_FST
#include "verilated_fst_c.h"
using Trace = VerilatedFstC;
#else
#include "verilated_vcd_c.h"
using Trace = VerilatedVcdC;
#endif

int main(int argc, char** argv)
{
    Verilated::commandArgs(argc, argv);
    Verilated::traceEverOn(true);
    Vvl_top top;
    Trace tr;
    top.trace(&tr, 99);
    tr.open(argc > 1 ? argv[1] : "dump.vcd");
    for (int t = 0; t < 80; ++t) {
        top.clk = t & 1;
        top.eval();
        tr.dump(static_cast<uint64_t>(t) * 5);
    }
    tr.close();
    top.final();
    return 0;
}

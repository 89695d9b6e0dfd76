/*
 * Toggles clk and evaluates the model once per time unit until the simulation finishes, then
 * writes its coverage.
 */
#include "Vtop.h"
#include "verilated.h"
#include "verilated_cov.h"
int main(int argc, char** argv)
{
    VerilatedContext ctx;
    ctx.commandArgs(argc, argv);
    Vtop top{&ctx};
    while (!ctx.gotFinish()) {
        top.clk = !top.clk;
        top.eval();
        ctx.timeInc(1);
    }
    ctx.coveragep()->write("coverage.dat");
    return 0;
}

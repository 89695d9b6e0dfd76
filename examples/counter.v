`timescale 1ns/1ps
// A small design whose value dump is the suite's bundled example: a 4-bit counter with an
// enable, a parity net and a real that doubles, dumped to counter.vcd by a simulator.
module counter_tb;
  reg clk = 0;
  reg en = 0;
  reg [3:0] count = 0;
  wire parity = ^count;
  real scale = 1.0;

  always #5 clk = ~clk;
  always @(posedge clk) if (en) begin
    count <= count + 1;
    scale <= scale * 2.0;
  end

  initial begin
    $dumpfile("counter.vcd");
    $dumpvars(0, counter_tb);
    #12 en = 1;
    #80 en = 0;
    #10 count = 4'bx01z;
    #10 $finish;
  end
endmodule

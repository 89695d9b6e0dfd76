// Small design whose VCD exercises what iverilog writes: dump control, events, reals with
// infinities and NaN, escaped names, a descending range through zero, 2-character codes.
`timescale 1ns/1ps
module top;
  reg clk = 0;
  reg [7:0] cnt = 0;
  reg [3:-4] negr = 0;
  integer i = 0;
  real r = 0.0;
  event ev;
  wire \esc+name = clk;
  wire [1:0] \bus[x] = cnt[1:0];
  genvar k;
  generate for (k = 0; k < 100; k = k + 1) begin : g
    reg b = 0;
    always @(posedge clk) b <= cnt[k % 8];
  end endgenerate
  always #5 clk = ~clk;
  always @(posedge clk) begin
    cnt <= cnt + 1;
    negr <= negr - 3;
    i <= i * 3 + 7;
    -> ev;
  end
  initial begin
    $dumpfile("dump.vcd");
    $dumpvars(0, top);
    r = 1.5;
    #12 r = 1.0 / 0.0;
    #10 r = -1.0 / 0.0;
    #10 r = 0.0 / 0.0;
    #10 r = -2.25e-3;
    #20 $dumpoff;
    #20 $dumpon;
    #10 $dumpall;
    #30 $finish;
  end
endmodule

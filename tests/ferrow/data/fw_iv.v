// A design for ferrow's round trip through iverilog: a scope dumped by two $dumpvars,
// a port alias of another kind, dump control, events, reals with infinities and NaN,
// escaped names and a 130-bit vector with x and z bits.
`timescale 1ns/1ps
module sub(input wire a, output reg [3:0] q);
  initial q = 4'b0;
  always @(a) q = {q[2:0], a};
endmodule

module top;
  reg clk = 0;
  reg [7:0] cnt = 0;
  reg [129:0] wide = 130'bx;
  real r = 0.0;
  event ev;
  integer i = -5;
  wire \odd.name = clk;
  wire [3:0] q;
  reg signed [5:0] s = -6'sd3;
  sub u1(.a(clk), .q(q));
  always #5 clk = ~clk;
  always @(posedge clk) begin
    cnt <= cnt + 1;
    i <= i * 3 + 7;
    s <= s - 6'sd5;
    wide <= {wide[128:0], cnt[1] ? 1'bz : cnt[0]};
    -> ev;
  end
  initial begin
    $dumpfile("dump.vcd");
    $dumpvars(1, top);
    $dumpvars(0, top.u1);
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

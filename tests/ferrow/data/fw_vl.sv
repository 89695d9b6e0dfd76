// A design for ferrow's round trip through Verilator: struct, union and interface scopes,
// an unpacked array of vectors, a 128-bit vector and two instances whose parameters have
// the same value.
interface bus_if;
  logic [7:0] data;
  logic       valid;
endinterface

module leaf #(parameter int W = 4) (input logic clk, input logic [W-1:0] d, output logic [W-1:0] q);
  always_ff @(posedge clk) q <= q ^ d;
endmodule

module top (input logic clk);
  typedef struct packed {
    logic [3:0] hi;
    logic [3:0] lo;
  } pair_t;
  typedef union packed {
    logic [7:0] raw;
    pair_t      pair;
  } word_t;

  bus_if bus ();
  pair_t p;
  word_t w;
  logic [16:0] res [0:1];
  logic [127:0] big;
  logic [31:0] lfsr = 32'h1;
  logic [3:0] q1, q2;

  leaf #(.W(4)) l1 (.clk(clk), .d(lfsr[3:0]), .q(q1));
  leaf #(.W(4)) l2 (.clk(clk), .d(lfsr[7:4]), .q(q2));

  always_ff @(posedge clk) begin
    lfsr <= {lfsr[30:0], lfsr[31] ^ lfsr[21] ^ lfsr[1] ^ lfsr[0]};
    p <= lfsr[7:0];
    w.raw <= lfsr[15:8];
    res[0] <= lfsr[16:0];
    res[1] <= lfsr[20:4];
    big <= {big[126:0], lfsr[0]};
    bus.data <= lfsr[23:16];
    bus.valid <= lfsr[3];
  end
endmodule

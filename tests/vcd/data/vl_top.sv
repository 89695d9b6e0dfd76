// Small design whose traces exercise what Verilator writes: struct, union and interface
// scopes, unpacked arrays, wide vectors and padded declarations.
interface bus_if;
  logic [7:0] data;
  logic       valid;
endinterface

module top (input logic clk);
  typedef struct packed {
    logic [3:0] hi;
    logic [3:0] lo;
  } pair_t;
  typedef enum logic [1:0] {IDLE, BUSY, DONE} state_t;
  typedef union packed {
    logic [7:0] raw;
    pair_t      pair;
  } word_t;

  bus_if bus ();
  pair_t p;
  word_t w;
  logic [16:0] res [0:1];
  logic [99:0] wide;
  int          count;
  state_t      state;
  logic [31:0] lfsr = 32'h1;

  always_ff @(posedge clk) begin
    count <= count + 1;
    state <= state == DONE ? IDLE : state_t'(state + 2'd1);
    lfsr <= {lfsr[30:0], lfsr[31] ^ lfsr[21] ^ lfsr[1] ^ lfsr[0]};
    p <= lfsr[7:0];
    w.raw <= lfsr[15:8];
    res[0] <= lfsr[16:0];
    res[1] <= lfsr[20:4];
    wide <= {wide[98:0], lfsr[0]};
    bus.data <= lfsr[23:16];
    bus.valid <= lfsr[3];
  end
endmodule

module sub(input clk, input [1:0] sel, output reg [3:0] q);
  always @(posedge clk) begin
    if (sel == 2'd0) q <= 4'd1;
    else if (sel == 2'd1) q <= 4'd2;
    else q <= q + 1;
    case (sel)
      2'd2: q <= 4'd7;
      default: ;
    endcase
  end
endmodule

module sub2(input clk, input [1:0] sel, output reg [3:0] q);
  always @(posedge clk) begin
    if (sel == 2'd0) q <= 4'd1;
    else if (sel == 2'd1) q <= 4'd2;
    else q <= q + 1;
    case (sel)
      2'd2: q <= 4'd5;
      default: ;
    endcase
  end
endmodule

module top(input clk);
  reg [1:0] sel = 0;
  wire [3:0] q1, q2;
  integer cycles = 0;
  sub u1(.clk(clk), .sel(sel), .q(q1));
  sub2 u2(.clk(clk), .sel(~sel), .q(q2));
  always @(posedge clk) begin
    sel <= sel + 1;
    cycles <= cycles + 1;
    if (cycles == 10) $finish;
  end
endmodule

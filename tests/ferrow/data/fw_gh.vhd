-- A design for ferrow's round trip through ghdl: nine-valued scalars and vectors, and a
-- run long enough that times in femtoseconds pass 2^32.
library ieee;
use ieee.std_logic_1164.all;

entity top is
end entity;

architecture sim of top is
  signal s  : std_logic := 'U';
  signal v  : std_logic_vector(5 downto 0) := (others => 'U');
  signal w  : std_logic_vector(0 to 2) := "LHW";
  signal n  : integer := 0;
begin
  process
    constant vals : std_logic_vector(0 to 8) := "UX01ZWLH-";
  begin
    for k in 0 to 8 loop
      s <= vals(k);
      v <= vals(k) & vals((k + 1) mod 9) & "0" & vals((k + 4) mod 9) & "1H";
      w <= vals((k + 2) mod 9) & vals(k) & vals((k + 6) mod 9);
      n <= n + 1000;
      wait for 1100 ns;
    end loop;
    wait;
  end process;
end architecture;

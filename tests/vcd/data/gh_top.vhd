-- Small design whose VCD exercises what ghdl writes: nine-valued scalars and vectors,
-- an integer, a boolean, and an enumeration it does not dump.
library ieee;
use ieee.std_logic_1164.all;
use ieee.numeric_std.all;

entity top is
end entity;

architecture sim of top is
  type state_t is (idle, busy, done);
  signal clk   : std_logic := '0';
  signal rst   : std_logic := 'U';
  signal bv    : std_logic_vector(7 downto 0) := (others => 'U');
  signal cnt   : unsigned(3 downto 0) := (others => '0');
  signal n     : integer range 0 to 1000 := 0;
  signal flag  : boolean := false;
  signal state : state_t := idle;
  signal bits  : bit_vector(0 to 3) := "0101";
begin
  clk <= not clk after 5 ns when now < 200 ns;
  process
  begin
    rst <= 'X';
    wait for 3 ns;
    rst <= 'H';
    wait for 7 ns;
    rst <= 'L';
    bv <= "01XZWLH-";
    wait for 10 ns;
    rst <= '0';
    wait;
  end process;
  process (clk)
  begin
    if rising_edge(clk) then
      cnt <= cnt + 1;
      n <= n + 37;
      flag <= not flag;
      bits <= bits(1 to 3) & bits(0);
      if cnt = 5 then
        bv <= std_logic_vector(cnt & cnt);
        state <= busy;
      end if;
    end if;
  end process;
end architecture;
